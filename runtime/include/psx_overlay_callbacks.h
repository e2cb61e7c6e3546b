// The runtime callback table that code loaded at run time (overlay modules, BIOS modules) receives: the
// services a separately built shared object cannot link against. A binary interface: 54 pointer-sized
// slots whose order is fixed by the overlay ABI, so generated code may index it by slot number.
#pragma once

#include "psx_types.h"

// Gives a separately loaded module its way into the runtime as one flat record of function and
// data pointers. The module keeps its own copy, filled by overlay_init, and thin wrappers named
// like the runtime's functions call through it. That copy has to be filled before generated code
// runs, because the wrappers test no slot for null. Cycles flow the other way: the module gathers
// them in a batch and pays them in through the charge slot, usually just before it calls another
// service.
struct CPUState;

// Two tables with equally many slots but another order or other signatures have the same size, so
// of these two numbers only the ABI one can tell them apart.
enum : u32 {
    PSX_OVERLAY_ABI = 34,  // what an overlay module's overlay_abi() must return
    PSX_OVERLAY_CALLBACK_SLOTS = 54,
};

// A slot's byte offset is its number times the pointer size: with 8-byte pointers slot 46 lies at
// 368 and the whole table takes 432 bytes.
struct OverlayCallbacks {
    void (*overlay_dispatch_call_probed)(CPUState* cpu, u32 target, u32 return_pc);             // 0
    void (*overlay_ci_wrapper)(CPUState* cpu);                                                  // 1
    void (*overlay_ci_at_wrapper)(CPUState* cpu, u32 pc);                                       // 2
    // Receives the module's batched cycles. psx_ovl_sync clears the batch before calling here, so
    // a nested sync during the call finds nothing to charge twice.
    void (*overlay_cpu_charge)(u32 cycles, u32 unused);                                         // 3
    void (*gte_execute)(CPUState* cpu, u32 command);                                            // 4
    int (*psx_syscall)(CPUState* cpu, u32 code_field);                                          // 5
    void (*psx_unknown_dispatch)(CPUState* cpu, u32 target, u32 normalised);                    // 6
    // Keeps its place so that the slots from 8 on hold their numbers.
    const void* unused_7;                                                                       // 7, always null
    void (*psx_restore_state_escape)();                                                         // 8
    // Slots 9 to 11 point at variables, not functions: copying the table copies the pointers, so
    // both sides still share the same storage.
    u32* g_psx_call_bail;                                                                       // 9
    u64* g_psx_bail_first;                                                                      // 10
    u64* g_psx_bail_resolved;                                                                   // 11
    u32 (*psx_ws_backdrop_x)(u32 x);                                                            // 12
    int (*psx_ws_x_margin)();                                                                   // 13
    void (*psx_ws_sprite_tag)(CPUState* cpu);                                                   // 14
    u32 (*psx_ws_backdrop_value)(u32 value, int right, s32 extent);                             // 15
    // The last argument is either a resume token that matched no resume point or the address of a
    // word to interpret; for the latter the module sets next_pc to that address first.
    void (*psx_native_bad_entry)(CPUState* cpu, u32 owner, u32 pc);                             // 16
    // Also serves lwl and lwr, which pass the address rounded down to a word and merge the result
    // afterwards: 0x80010006 is read as 0x80010004.
    u32 (*psx_cyc_load_word_slow)(CPUState* cpu, u32 address, u32 dest, u32 mask);              // 17
    u16 (*psx_cyc_load_half_slow)(CPUState* cpu, u32 address, u32 dest, u32 mask);              // 18
    u8 (*psx_cyc_load_byte)(CPUState* cpu, u32 address, u32 dest, u32 mask);                    // 19
    u32 (*psx_cyc_lwc2_read)(CPUState* cpu, u32 address);                                       // 20
    void (*psx_icache_fetch_fn)(CPUState* cpu, u32 pc);                                         // 21
    // The module's psx_muldiv_start drops the returned value.
    u64 (*psx_muldiv_set)(CPUState* cpu, u32 latency);                                          // 22
    void (*psx_muldiv_stall)(CPUState* cpu);                                                    // 23
    // Slots 24 and 25 take no CPU context, and the module calls them without handing its batch
    // over first.
    u32 (*psx_mult_latency_s)(u32 value);                                                       // 24
    u32 (*psx_mult_latency_u)(u32 value);                                                       // 25
    void (*psx_gte_stall)(CPUState* cpu);                                                       // 26
    void (*psx_gte_read)(CPUState* cpu, u32 dest);                                              // 27
    int (*psx_slice_block_impl)(CPUState* cpu, u32 block_pc, u32 count, int force);             // 28
    u32 (*gte_read_data)(CPUState* cpu, u8 reg);                                                // 29
    u32 (*gte_read_ctrl)(CPUState* cpu, u8 reg);                                                // 30
    void (*gte_write_data)(CPUState* cpu, u8 reg, u32 value);                                   // 31
    void (*gte_write_ctrl)(CPUState* cpu, u8 reg, u32 value);                                   // 32
    void (*psx_rfe_mark_escape)();                                                              // 33
    u32 (*psx_ws_player_x_bound)(u32 value);                                                    // 34
    void (*gte_precision_store_word)(u32 address, u32 reg);                                     // 35
    u32 (*psx_ws_depth_bound)(u32 bound);                                                       // 36
    u32 (*psx_ws_plane_nx)(u32 normal);                                                         // 37
    u32 (*psx_ws_xclip_bound)(u32 bound);                                                       // 38
    int (*psx_ws_cull_keep_result)(int guest, int keep);                                        // 39
    u32 (*psx_ws_aspect_cone_result)(u32 address, u32 guest, u32 object, s32 x, s32 z, s32 y);  // 40
    int (*psx_ws_angle_widen)(int angle);                                                       // 41
    int (*psx_game_text_native_ok)(u32 address);                                                // 42
    // Untyped here, so a user must cast it to the layout in devices/pgxp.h; the size check below
    // can't notice a change to that inner table.
    const void* pgxp_hooks_table;             // 43: the PGXP hooks load, store, alu, muldiv, cop2 (devices/pgxp.h)
    u32 (*psx_ws_screen_x_bound)(u32 value);  // 44
    int (*psx_mod_function_entry)(CPUState* cpu, u32 target);                           // 45
    // Written through directly by psx_ovl_note_store with the store's pc, with no call into the
    // runtime.
    u32* g_debug_last_store_pc;                                                         // 46
    int (*psx_ws_masked_reject)(u32 value, u32 mask);                                   // 47
    int (*psx_ws_nclip_branch)(u32 address, u32 expected, u32 nclip_value, int guest);  // 48
    s32 (*psx_ws_cull_scale)(s32 value, int half_extent);                               // 49
    int (*gte_nclip_exact_sign)(s32 native, u32 site);                                  // 50
    void (*psx_mod_instruction)(CPUState* cpu, u32 pc, u32 word);                       // 51
    u32 (*psx_mod_memory_address)(CPUState* cpu, u32 pc, u32 word, u32 address);        // 52
    u32 (*psx_mod_immediate_select)(u32 group);                                         // 53
};
// Catches an added or dropped slot at compile time, but not two swapped ones.
static_assert(sizeof(OverlayCallbacks) == PSX_OVERLAY_CALLBACK_SLOTS * sizeof(void*),
              "every slot of the callback table is one pointer");

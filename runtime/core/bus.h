// The guest's system bus: the six CPUState callbacks, their region decoders and the stores the host
// makes on the guest's behalf. Callers pass naturally aligned addresses (misaligned accesses trap first).
#pragma once

#include "psx_types.h"

// Published markers of the transfer in progress (the DMA controller sets them; the bus
// and render-pass checkpoints read them).
extern int g_dma_exec_depth;    // > 0 while the controller moves words
extern u32 g_dma_initiator_pc;  // store PC that started the transfer being executed
extern int g_dma_cur_ch;        // channel being serviced, -1 when none
extern u32 g_dma_cur_madr;
extern u32 g_dma_cur_bcr;

// Called for every word a transfer or a host store writes, so that PGXP drops its precise shadow of it;
// PGXP installs it as the program loads. Null calls nothing.
extern void (*g_bus_transfer_store_note)(u32 address);

// Called for every store that the guest accesses below take past the RAM fast path: one into the
// kernel's low RAM or a watched page, the scratchpad or I/O, and every one while the fast path is off.
// A tool that watches those regions (the tests' machine recorder) sees their stores without taking a
// callback for every store. Null calls nothing.
extern void (*g_bus_store_watch)(u32 address, u32 value, u32 width);

// Guest accesses, installed as the CPUState callbacks; they run the lockstep and data-shard hooks.
u32 psx_read_word(u32 address);
u16 psx_read_half(u32 address);
u8 psx_read_byte(u32 address);
void psx_write_word(u32 address, u32 value);
void psx_write_half(u32 address, u16 value);
void psx_write_byte(u32 address, u8 value);
// A transfer's word into RAM where the transfer's quiet store takes it (see psx_write_word): false
// stores nothing, and the caller stores through psx_write_word.
bool psx_transfer_store_word(u32 address, u32 value);

// Forwarders for callers outside generated code.
u32 psx_guest_read_word(u32 address);
u16 psx_guest_read_half(u32 address);
u8 psx_guest_read_byte(u32 address);

// Region decoders without hooks.
u32 psx_read_word_raw(u32 address);
u16 psx_read_half_raw(u32 address);
u8 psx_read_byte_raw(u32 address);
void psx_write_word_raw(u32 address, u32 value);
void psx_write_half_raw(u32 address, u16 value);
void psx_write_byte_raw(u32 address, u8 value);
u32 psx_peek_word_untraced(u32 address);

// Stores that runtime services make into guest memory (mods, widescreen, front end).
void psx_host_write_word(u32 address, u32 value);
void psx_host_write_half(u32 address, u16 value);
void psx_host_write_byte(u32 address, u8 value);

// Every store while a render pass runs goes here instead of memory.
void render_pass_store(u32 address, u32 value, u32 size);

// The SCPH-1001 image is active and its kernel code at RAM `ram_phys` still equals ROM `rom_offset`.
bool psx_scph1001_kernel_intact(u32 ram_phys, u32 rom_offset);

extern int g_host_store_depth;
// Nonzero while anything that must see every guest store is active: a data-shard recording, a render
// pass, a DMA transfer or host store in progress, the parity trace, an armed card-data write watch or an
// overlay's pending cycle flush. Kept up to date by psx_store_special_refresh wherever one of those
// changes, so the RAM store fast path tests one word.
extern u32 g_psx_store_special;
void psx_store_special_refresh();
// The special word but for the transfers, which psx_store_special_refresh keeps with it.
extern u32 g_psx_store_special_but_transfer;
// The lockstep mode and the store tracker (g_ls_mode, g_psx_track_last_store) as one word, and the special
// word with them: nonzero while no guest store may go straight into RAM, so that the RAM store fast path
// tests one word for all of them. Kept by psx_store_special_refresh, which the users that switch either
// mode call after the switch.
extern u32 g_psx_store_modes;
extern u32 g_psx_store_special_or_mode;
// The special word again after a change of g_dma_exec_depth alone: everything else in it was kept by
// psx_store_special_refresh as it changed. A busy controller's step enters and leaves at every word.
inline void psx_store_special_transfer_refresh()
{
    g_psx_store_special = g_psx_store_special_but_transfer | static_cast<u32>(g_dma_exec_depth);
    g_psx_store_special_or_mode = g_psx_store_special | g_psx_store_modes;
}
extern u64 g_guest_store_count;
extern u64 g_kseg2_ignored_reads;
extern u64 g_kseg2_ignored_writes;
extern u64 g_render_pass_dropped_writes[6];
extern int g_psx_track_last_store;
extern u32 g_guest_last_store_addr;
extern u32 g_guest_last_store_val;

// Writes to the guest word at physical 0x00079D44, kept for the debug command "d44_ring".
struct D44Record {
    u64 seq;
    u32 new_value;
    u32 old_value;
    u32 store_pc;
    i32 dma_depth;
    u32 dma_channel;
    u32 dma_madr;
    u32 dma_bcr;
    u32 frame;
};
extern D44Record g_d44_ring[32];
extern u64 g_d44_seq;
void d44_note(u32 old_value, u32 new_value);

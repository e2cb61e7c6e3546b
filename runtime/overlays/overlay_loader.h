// The overlay loader runs game code that the disc loads at run time natively from compiled overlays.
#pragma once

#include "psx_types.h"

// Optional hook the loader installs; the bus calls it before every guest store.
extern void (*g_overlay_flush_pending_cycles)();
extern i32 g_call_unit_depth;  // nesting of overlay call units; non-zero blocks snapshots

struct CPUState;
struct OverlayCallbacks;

// The architecture and ABI tag in cache paths ("linux-x64").
const char* overlay_loader_arch_abi();
// The code-generation hash this runtime was built with; cached compiled code must carry the same.
int overlay_loader_codegen_hash();
// Fills the runtime callback table that overlay and BIOS-module code receives, and returns it.
const OverlayCallbacks* overlay_loader_callbacks();
// 1 when a C or C++ compiler (gcc, cc, clang) is on PATH; looked up once.
int autocompile_toolchain_available();

// Runs the RAM-resident function at `address` from a loaded overlay DLL whose ranges still match RAM;
// non-zero when it did (next_pc says where to go on), 0 when the interpreter must run the code.
i32 overlay_loader_dispatch(CPUState* cpu, u32 address);
// The interpreter's call entry: non-zero when the callee ran natively to its end.
i32 overlay_loader_call_native(CPUState* cpu, u32 target);
// The loader's last CRC-32 of a resident overlay; writes 0 to `out` (the address is not used).
u32 psx_overlay_resident_crc_at(u32 physical_address, u32* out);

// The guest address of the overlay function running natively now; 0 when none.
u32 overlay_loader_get_inprogress();
u32 overlay_loader_native_inprogress();

// The self-check freezes overlay loading for a window, so the code in RAM is the same in every replay.
void overlay_loader_set_load_freeze(int frozen);
int overlay_loader_load_frozen();
u32 overlay_loader_registered_count();  // overlay functions registered
void overlay_loader_clear_lazy_miss();  // forgets lazily missed look-ups

void overlay_loader_note_code_write();
void overlay_loader_active_write_check(u32 offset, u32 len);
void overlay_loader_resync_validation_after_restore();
void overlay_loader_shadow_escape_fixup(u64 exception_epoch);
void overlay_loader_shadow_scheduler_escape_fixup();
int overlay_loader_shadow_native_thread_switch_bail();

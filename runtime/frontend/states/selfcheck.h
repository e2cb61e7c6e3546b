// The determinism self-check (PSX_RB_SELFCHECK): every so many frames it takes a raw state image at a
// safe point, records the pad input and the state digests of the next frames (a window), then loads the
// image and replays the window with the recorded input three times, comparing the digests frame by
// frame. A window passes when the second and third replays agree throughout. It can press random
// buttons while it is not replaying and inject a fault to test its own report. Results go to stderr.
// Everything runs on the emulation thread; a load resumes the guest through the scheduler.
#pragma once

#include "psx_types.h"

struct CPUState;
struct PsxNetPad;

// Start-up: reads the settings and arms the first window (needs the HLE thread scheduler).
void psx_selfcheck_init(CPUState* cpu, u32 bios_checksum, u32 entry_pc);

// Phase queries: on at all; a window is being prepared, recorded or replayed; recorded or replayed
// (host output such as SPU output and mouse input is held back by its callers); the window's input is
// being replayed (the pump samples no pads); recorded or replayed (input is locked).
i32 psx_selfcheck_enabled();
int psx_selfcheck_defer_present();
i32 psx_selfcheck_resim_active();
int psx_selfcheck_replay_input();
int psx_selfcheck_input_locked();

// The pad that was sampled for a port this frame (ports 0-7).
void psx_selfcheck_note_pad(u32 port, u16 buttons, u8 a0, u8 a1, u8 a2, u8 a3, u8 type);
// Random input while mashing: 1 when it wrote a button word into the pad record.
int psx_selfcheck_mash_override(PsxNetPad* pad);

// The host pump: once per frame after pad sampling (a non-zero hold postpones a new window), and after
// presenting (a load that waits for the present happens there).
void psx_selfcheck_finish_frame(int hold);
void psx_selfcheck_flush_load();
// The interrupt check's safe point: the window image is taken or loaded here.
void psx_selfcheck_poll(CPUState* cpu, u32 hint);

// The front end's reset after a window image is loaded.
void psx_frontend_on_rb_snap_loaded();

// GPU diagnostics for the debug server, the status displays and the co-simulation tooling: the GP0
// counters, the history of CPU-to-VRAM uploads (GP0 A0) with the guest context that issued them, the
// ring of VRAM-to-CPU reads (GP0 C0), VRAM peeks, the drawing area and a text dump of the registers.
// Written on the emulation thread while GP0 runs; readers take the fields without locks.
#pragma once

#include "psx_types.h"

// ---- fed by the GPU ----

// A CPU-to-VRAM upload of the rectangle begins; each of its data words follows.
void gpu_diag_a0_begin(int x, int y, int w, int h);
void gpu_diag_a0_word(u32 word);
// A VRAM-to-CPU read of the rectangle begins; each GPUREAD word follows, `done` on the last.
void gpu_diag_c0_begin(int x, int y, int w, int h);
void gpu_diag_c0_word(u32 word, int done);

// ---- counters ----

u64 gpu_get_gp0_count();
void gpu_get_gp0_stats(u64* nop, u64* fill, u64* draw, u64* env, u64* copy);
u32 gpu_get_opcode_count(u32 opcode);

// ---- upload history: the first 128 uploads, in order ----

enum : u32 { GPU_A0_HISTORY = 128, GPU_C0_HISTORY = 256 };

u32 gpu_get_a0_count();
// 1 for an index below the count, else 0 with nothing written. Null out pointers are skipped.
int gpu_get_a0_history(u32 index, u16* x, u16* y, u16* w, u16* h, u32* first_word, u32* second_word, u32* words);
int gpu_get_a0_extra(u32 index, u32* func, u32* sp, u32* ra, u32* s1, u32 stack[10]);
int gpu_get_a0_src(u32 index, u32* s2, u32* a0, u32* a1, u32* frame);

// ---- read ring: the last 256 reads; index 0 is the oldest held ----

u64 gpu_get_c0_total();
u32 gpu_get_c0_count();
int gpu_get_c0_history(u32 index, u16* x, u16* y, u16* w, u16* h, u32* func, u32* sp, u32* s1, u32* first_word,
                       u32* second_word, u32* reads);
u32 gpu_get_c0_frame(u32 index);  // 0 for a bad index

// ---- registers and VRAM ----

// left, top, right, bottom, offset x, offset y.
void gpu_get_draw_area(i32 out[6]);
u16 gpu_vram_peek(u32 x, u32 y);  // 0 outside 1024 x 512
// The register file as text: " name value" pieces in lower-case hexadecimal, then a line feed. Cut
// short to fit, always terminated; nothing without a buffer or with a size below 2.
void gpu_cosim_dump(char* buffer, u32 size);

// ---- the ring of raw GP0 words, which this build does not keep ----

// One GP0 command as the ring would keep it.
struct Gp0RingEntry {
    u32 seq;   // command sequence number
    u32 src;   // guest address of the command's first word
    u32 pc;    // guest PC at the write
    u32 func;  // guest function then running
    u32 ra;
    u8 op;   // command byte
    u8 n;    // words in the command
    u16 ot;  // ordering-table position
    u32 w[12];
    u32 bld[6];  // words of the packet that built the command, 0 = none
    u32 csp;     // guest stack pointer then
};

void gpu_gp0_ring_set_frozen(int frozen);
u64 gpu_gp0_ring_total();
u32 gpu_gp0_ring_capacity();
u32 gpu_gp0_ring_max_words();  // 12
// Copies frame `frame`'s entries, at most `capacity`; their number.
u32 gpu_gp0_ring_dump_frame(u32 frame, Gp0RingEntry* out, u32 capacity);
void gpu_gp0_ring_frame_span(u32* oldest, u32* newest);

// Forgets both histories (tests).
void gpu_diag_reset();

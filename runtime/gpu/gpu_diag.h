// GPU diagnostics: the histories of CPU-to-VRAM uploads (GP0 A0) and VRAM-to-CPU reads (GP0 C0) that
// the debug server shows, fed by the transfer set-ups and the words that pass.
#pragma once

#include "psx_types.h"

// A CPU-to-VRAM upload of the rectangle begins; each of its data words follows.
void gpu_diag_a0_begin(int x, int y, int w, int h);
void gpu_diag_a0_word(u32 word);
// A VRAM-to-CPU read of the rectangle begins; each GPUREAD word follows, `done` on the last.
void gpu_diag_c0_begin(int x, int y, int w, int h);
void gpu_diag_c0_word(u32 word, int done);

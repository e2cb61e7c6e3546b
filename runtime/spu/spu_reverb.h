// The reverb unit: reflections, comb taps and two all-pass filters over a ring (the work area) that
// runs from the reverb base to the top of sound RAM. The mixer runs one step per pair of output frames.
#pragma once

#include "psx_types.h"
#include "spu/spu_spans.h"

// The work area's addressing from the registers, worked out once for the steps of a chunk (the registers
// hold still while it renders): its base and size, and each tap's offset from the position, wrapped.
enum : u32 { REVERB_TAPS = 28 };
struct ReverbTaps {
    u32 base, size;
    u32 offset[REVERB_TAPS];
};
ReverbTaps reverb_taps();

// One reverb step on i16-range inputs with the taps of the current registers; `write_enable` (control
// bit 7) lets it write the work area. Leaves the outputs in g_spu.rev_out_l / rev_out_r and advances
// the work-area position.
void reverb_step(const ReverbTaps& taps, s32 in_l, s32 in_r, bool write_enable);

// The reverb's part of `frames` output frames, from each frame's reverb send: the first frame of a pair
// holds its send, the second runs a step on the average of the two, and each frame gets the reverb output
// it hears (the step's output on a pair's second frame is the average of the old and the new). The
// frames version runs without the IRQ address checks, for a stretch in which none of its accesses can
// meet the IRQ address (reverb_spans tells); the frame version checks every access.
void reverb_frames(const ReverbTaps& taps, const s32* send_l, const s32* send_r, u32 frames, bool write_enable,
                   s32* out_l, s32* out_r);
void reverb_frame(const ReverbTaps& taps, s32 send_l, s32 send_r, bool write_enable, s32& out_l, s32& out_r);

// The bytes of sound RAM the next `steps` steps read (every read is IRQ-checked, even the ones write-off
// skips) and, with writes on, write.
void reverb_spans(const ReverbTaps& taps, u32 steps, bool write_enable, SpuSpans& reads, SpuSpans& writes);

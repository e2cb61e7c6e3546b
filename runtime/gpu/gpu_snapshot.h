// The GPU's registers and half-finished transfers as one fixed 288-byte little-endian record: the GPU
// section of a save state (VRAM travels in a section of its own), the co-simulation tooling's copy, and
// the render-pass checkpoints that put the GPU back exactly as a pass found it.
#pragma once

#include "psx_types.h"

enum : u32 { GPU_SNAPSHOT_BYTES = 288 };

u32 gpu_snapshot_bytes();  // 288
// Writes the record; a null buffer writes nothing.
void gpu_snapshot_write(u8* buffer);
// 1 when `data` is a record the reader accepts: exactly 288 bytes whose transfer rectangles and stream
// counts stay inside what the GPU can hold. Changes nothing.
int gpu_snapshot_validate(const u8* data, u32 length);
// Restores the registers from a valid record, then brings the video timing, the widescreen per-frame
// state and the renderer's drawing state (texture window, mask bits, draw offset, drawing area,
// dithering, an open upload) in line with them. 0, with nothing changed, for a record refused above.
int gpu_snapshot_read(const u8* data, u32 length);

// The same record for the co-simulation tooling: 1 written, 0 when the buffer (of `capacity` bytes)
// is too small.
u32 gpu_cosim_snapshot_bytes();
int gpu_cosim_snapshot_write(u8* buffer, u32 capacity);

// Render-pass checkpoints: the record plus the GPUSTAT poll count, the split-screen record and the
// widescreen frame state. Save: 1 (0 when the record would not fit its 512-byte slot). Restore: 0 when
// no checkpoint is held; otherwise it restores, pushes the drawing state to the renderer and consumes
// the checkpoint.
int gpu_pass_checkpoint_save();
int gpu_pass_checkpoint_restore();
// A 64-bit FNV-1a hash of the record with the GPUSTAT poll count folded in last.
u64 gpu_pass_state_hash();

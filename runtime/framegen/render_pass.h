// Render passes re-run guest code under a checkpoint to draw extra views. While one runs, every guest
// store is diverted into the pass's own copy of memory and device reads are gated.
#pragma once

#include "core/service_hooks.h"
#include "psx_types.h"

// The pass's target record (RenderPassTarget), the drop classes (RP_DROP_*) and the flag every store tests
// (g_psx_render_pass_active) are the console's (core/service_hooks.h).

// -1 when the store was written into the pass's memory, handed to the I/O writer or absorbed;
// otherwise the class of the dropped store.
int render_pass_store_to(const RenderPassTarget* target, u32 address, u32 value, u32 size);

// 1 when no pass runs or the register is not one whose read would disturb a device.
int render_pass_mmio_read_allowed(u32 address, u32 size);

// The render-pass write check of a renderer operation that writes VRAM ("fill", "copy", "poke",
// "upload"): non-zero refuses the write.
int pass_refuse_write(const char* operation, int x, int y, int w, int h);

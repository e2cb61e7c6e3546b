// Render passes re-run guest code under a checkpoint to draw extra views. While one runs, every guest
// store is diverted into the pass's own copy of memory and device reads are gated.
#pragma once

#include "psx_types.h"

extern int g_psx_render_pass_active;

// Where a diverted store may go: the pass's RAM and scratchpad, and the I/O writer for the registers a
// pass may touch. With `isolated` set the store is absorbed by the isolated cache.
struct RenderPassTarget {
    u8* ram;
    u32 ram_size;
    u8* scratchpad;
    u32 scratchpad_size;
    int isolated;
    void (*mmio_write)(u32 address, u32 value, u32 size);
};

// Classes of dropped stores, the index of the dropped-write counter they are counted in.
enum : int {
    RP_DROP_SPU = 0,
    RP_DROP_CDROM = 1,
    RP_DROP_TIMERS = 2,
    RP_DROP_DMA_OTHER = 3,
    RP_DROP_GPU_OTHER = 4,
    RP_DROP_OTHER = 5,
    RP_DROP_CLASSES = 6,
};

// -1 when the store was written into the pass's memory, handed to the I/O writer or absorbed;
// otherwise the class of the dropped store.
int render_pass_store_to(const RenderPassTarget* target, u32 address, u32 value, u32 size);

// 1 when no pass runs or the register is not one whose read would disturb a device.
int render_pass_mmio_read_allowed(u32 address, u32 size);

// The render-pass write check of a renderer operation that writes VRAM ("fill", "copy", "poke",
// "upload"): non-zero refuses the write.
int pass_refuse_write(const char* operation, int x, int y, int w, int h);

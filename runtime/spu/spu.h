// The sound processor as the rest of the system sees it: the register window 0x1F801C00-0x1F801DFF
// (and the current-volume block up to 0x1F801E5F), 512 KiB of sound RAM reached by the transfer port and
// DMA channel 4, the CD audio input, and the output ring the host audio pump drains. Rendering is lazy:
// every entry point that touches the SPU first renders the frames owed up to the current guest cycle.
#pragma once

#include "psx_types.h"

enum : u32 {
    SPU_RAM_BYTES = 0x80000,
    SPU_OUTPUT_RING_FRAMES = 16384,
    SPU_CD_RING_FRAMES = 352800,  // 8 seconds at 44,100 Hz
    SPU_CYCLES_PER_FRAME = 768,   // one stereo output frame per 768 guest cycles: 44,100 a second
};

// Zeroes sound RAM, registers, voices, rings, counters and latches; the output clock starts unset.
void spu_init();
// Installs the sound processor's registers (0x1F801C00-0x1F801FFF) in the I/O register table; spu_init
// calls it.
void spu_install_registers();

u32 spu_read(u32 address);
void spu_write(u32 address, u32 value);
// The stored control register, without rendering first; bit 6 is the SPU interrupt enable.
u32 spu_ctrl_read();

// DMA channel 4: one word into sound RAM at the transfer address (returns the new transfer address),
// or one word out of it. Transfers complete at once.
u32 spu_dma_write(u32 word);
u32 spu_dma_read();
int spu_dma_ready();

u8* spu_get_ram();
u8* spu_get_ram_ptr();
u32 spu_get_ram_bytes();
// Copies min(len, 0x80000 - address) bytes; 0 when the address lies past sound RAM or dst is null.
u32 spu_ram_peek(u32 address, u8* dst, u32 len);

// Renders every whole output frame owed since the last call (one per 768 guest cycles).
void spu_catch_up();

// CD audio from the drive: `count` stereo frames (L, R interleaved, 16-bit, 44,100 Hz).
void spu_cd_audio_push(const s16* frames, u32 count);
void spu_cd_audio_reset();

// The output ring: stereo frames, oldest first.
u32 spu_output_available();
u32 spu_output_pop(s16* dst, u32 count);
void spu_output_drop(u32 count);
void spu_output_flush();
u64 spu_output_overflow_drops();

// The plug-in PCM overlay may change each rendered chunk in place; the output gate, when it returns
// non-zero, keeps rendered frames out of the output ring (the SPU still runs). Null removes either.
void spu_set_pcm_overlay(void (*overlay)(s16* frames, u32 count));
void spu_set_output_gate(int (*gate)());

// The SPU event ring: key-ons, key-offs, block ends and interrupts.
enum : u8 {
    SPU_EVENT_KEYON = 1,
    SPU_EVENT_KEYOFF = 2,
    SPU_EVENT_END_STOP = 3,
    SPU_EVENT_END_LOOP = 4,
    SPU_EVENT_IRQ = 5
};
struct SpuEvent {
    u64 seq;
    u32 frame;  // host frame counter when recorded
    u8 kind;
    u8 v;  // voice 0-47; 0xFF for an interrupt
    u16 pitch;
    u32 addr;
    u16 adsr_lo;
    u16 adsr_hi;
    u16 vol_l;
    u16 vol_r;
};
const char* spu_event_kind_text(u8 kind);
// The last 4,096 events, recorded while the debug histories are on (debug_histories_on,
// core/diag_rings.h).
u64 spu_event_total();
// The min(count, recorded, ring size) most recent records, oldest first.
u32 spu_event_get(SpuEvent* out, u32 count);
void spu_event_reset();

// Mixer statistics.
struct SpuMixStats {
    u64 render_frames;
    u64 nonzero_frames;
    i32 last_peak;
    i32 peak;
    u32 cd_frame_count;
    u64 cd_push_frames;
    u64 cd_overflow_frames;
    u64 cd_underflow_frames;
};
void spu_get_mix_stats(SpuMixStats* out);

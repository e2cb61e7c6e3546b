// MDEC decoder: the console's movie decoder. The game sends a command word and its parameters (run-length
// coded, quantised DCT coefficients of macroblocks, or tables) through 0x1F801820 or the MDEC input DMA;
// the MDEC dequantises, runs the inverse DCT, converts YCbCr to RGB and offers the pixels on 0x1F801820
// or the output DMA. A decode runs whole, for all macroblocks of the command, when its last parameter
// arrives; the output then waits in a buffer until it is read.
#pragma once

#include "psx_types.h"

// Power-on state; checks that the fast inverse DCT and colour routines agree with the exact arithmetic.
void mdec_init();
// Installs the MDEC registers (0x1F801820-0x1F801827) in the I/O register table; mdec_init calls it.
void mdec_install_registers();

// Registers: 0x1F801820 data / command-parameter, 0x1F801824 status / control.
u32 mdec_read(u32 address);
void mdec_write(u32 address, u32 value);

// DMA port for the DMA controller (channel 0 in, channel 1 out).
bool mdec_dma_write_ready();
bool mdec_dma_read_ready();
void mdec_dma_write_word(u32 word);
// Takes words until output is pending; returns how many it took.
u32 mdec_dma_write_words(const u32* words, u32 count);
u32 mdec_dma_read_word();
// Reads up to `count` words while output is pending; returns how many it read.
u32 mdec_dma_read_words(u32* out, u32 count);
void mdec_debug_dma_in_start(u32 address);
void mdec_debug_dma_in_end(u32 address, u32 words);
void mdec_debug_dma_out_start(u32 address);
void mdec_debug_dma_out_end(u32 address);

// Movie activity.
extern u32 g_mdec_decode_count;
u32 mdec_get_decode_count();
// A colour decode happened within the last n × 10 ms + 5 ms of guest time.
bool mdec_recently_active(u32 n);
// Guest cycles since the last colour decode; -1 when never or when the clock is behind it.
s64 mdec_color_age_cycles();
// Whether a decode `age` cycles old (as mdec_color_age_cycles gives it) lies within n × 10 ms + 5 ms.
bool mdec_age_within(s64 age, u32 n);

// Save-state section: version 2 is written, versions 1 and 2 are read.
u32 mdec_snapshot_bytes();
void mdec_snapshot_write(u8* out);
bool mdec_snapshot_validate(const u8* data, u32 length);
// Refuses a malformed section and leaves the decoder as it was.
bool mdec_snapshot_read(const u8* data, u32 length);

// Diagnostics.
struct MdecDebugState {
    u32 command, expected_halfwords, input_count, output_size, output_pos;
    u32 depth, output_signed, output_bit15, busy, input_full, dma_in, dma_out;
    u32 last_status;
    u32 decode_macroblocks, decode_blocks, decode_stop_reason, decode_input_pos, decode_input_end;
    u32 dma_in_words, dma_out_words, dma_read_underflows;
};
void mdec_debug_get_state(MdecDebugState* out);
u32 mdec_debug_get_event_total();
u32 mdec_debug_copy_events(void* out, u32 capacity);
void mdec_debug_clear();

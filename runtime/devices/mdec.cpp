/*
 * Emulates the macroblock decoder: 32-bit words go in, and decoded pixels wait in a byte buffer
 * until they are read. A word that arrives while no parameter is missing is a command and fixes
 * how many halfwords follow; the last of them runs the whole command inside that write. A decode
 * relies on the quantisation and scale tables that earlier commands loaded, and takes each block
 * from run-length codes through the inverse DCT to samples. CPU registers and DMA share these
 * paths, and their state lives in the one `mdec` record, which snapshots save and restore.
 */
#include "devices/mdec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cycles.h"
#include "core/io_registers.h"
#include "psx_memory_map.h"

u32 g_mdec_decode_count = 0;

namespace {

// Marks that no colour decode has happened. It is negative so that it cannot be mistaken for a
// real cycle count, which starts at 0.
constexpr s64 kNever = -1000;
constexpr u32 kParamsInitial = 256;   // halfwords
constexpr u32 kOutputInitial = 4096;  // bytes
// The output a save state can carry; a command that would produce more loses its last macroblocks.
constexpr u32 kOutputMax = 0x800000;
constexpr u32 kParamsMaxSaved = 0x400000;
// The most parameters one command asks for: a decode of 0xFFFF words.
constexpr u32 kExpectedMax = 0xFFFF * 2;
// The fixed fields end with the 8-byte age at offset 332, so the parameters start at 340 and the
// output bytes follow them.
constexpr u32 kSnapshotHeader = 340;
constexpr u32 kSnapshotVersion = 2;

// The values are those of command bits 27-28, so the field is stored without translation.
enum : u8 { kDepth4 = 0, kDepth8 = 1, kDepth24 = 2, kDepth15 = 3 };

// Kept a plain record because init and reset clear it with memset. `params` and `output` are heap
// buffers it owns, so whoever clears the record must free or carry over both pointers first.
struct MdecState {
    u32 command;
    u32 expected_halfwords;
    // Halfwords received for the current command. It keeps its value after the command has run,
    // until the next command word sets it to 0.
    u32 input_count;
    u16* params;
    u32 params_cap;  // halfwords
    u8* output;
    u32 output_size;
    u32 output_pos;
    u32 output_cap;  // bytes
    u8 lum_table[64];
    u8 chrom_table[64];
    s16 scale[64];  // transposed: column * 8 + row
    u8 output_bit15, output_signed, output_depth, current_block, busy, input_full, enable_dma_in, enable_dma_out;
    u32 last_status;
    // The stop reason of a colour decode is 1 when the input ends between macroblocks, or 2 plus
    // the index of the block that found no input.
    u32 decode_macroblocks, decode_blocks, decode_stop_reason, decode_input_pos, decode_input_end;
    u32 dma_in_words, dma_out_words, dma_read_underflows;
};
MdecState mdec;
s64 mdec_last_color_decode_cycle = kNever;

// Zigzag index → position in the transposed block: the usual zigzag order with rows and columns swapped.
const u8 zigzag_to_linear[64] = {0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
                                 13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
                                 51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

inline int clamp8(int v) { return v < -128 ? -128 : v > 127 ? 127 : v; }
// Sign-extends the low ten bits: 0x3FF becomes 0x1FF after the XOR and -1 after the subtraction,
// and 0x200 becomes -512.
inline int sign10(u16 h) { return static_cast<int>(static_cast<u32>(h & 0x3FF) ^ 0x200) - 0x200; }
// Keeps nine bits, so a sum outside -256..255 wraps around before it is clamped: 305 becomes -207,
// which clamp8 then turns into -128 and not 127.
inline int wrap9(int v) { return static_cast<int>(static_cast<u32>(v & 0x1FF) ^ 0x100) - 0x100; }
// Pulls a dequantised coefficient 8 towards zero; a zero level stays zero.
inline int round_bias(int v) { return v == 0 ? 0 : v < 0 ? 8 : -8; }

// Sums of 16-bit products in 32-bit arithmetic with wrap-around, as the hardware's multiply-add does.
inline u32 dot8(const s16* a, const s16* b)
{
    // One product of two 16-bit values fits 32 signed bits, but eight of them may not. Adding them
    // unsigned makes the wrap-around well defined.
    u32 sum = 0;
    for (int k = 0; k < 8; k++)
        sum += static_cast<u32>(static_cast<s32>(a[k]) * b[k]);
    return sum;
}
// Adds half of 1 << 15 to round, and the cast keeps the low 16 bits without saturating.
inline s16 pass1_value(u32 sum) { return static_cast<s16>(static_cast<s32>(sum + 0x4000u) >> 15); }
// Multiplying by 256 drops the top eight bits of the sum, so the rounded result is a nine-bit
// signed number before the clamp. A sum of 100 << 15 gives 100, while 256 << 15 wraps to -256 and
// is clamped to -128.
inline s16 pass2_value(u32 sum) { return static_cast<s16>(clamp8(static_cast<s32>(sum * 256u + 0x400000u) >> 23)); }

// The inverse DCT as its two passes define it.
void idct_reference(const s16* B, const s16* S, s16* out)
{
    // B and S are both stored transposed, so each inner sum runs over eight adjacent values. U is
    // written with its indices swapped, which gives the second pass adjacent values too.
    s16 U[64];
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++)
            U[j * 8 + i] = pass1_value(dot8(S + j * 8, B + i * 8));
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            out[i * 8 + j] = pass2_value(dot8(U + i * 8, S + j * 8));
}

bool all_zero(const s16* row)
{
    // Copying the eight samples into two 64-bit words tests them at once without breaking
    // alignment or aliasing rules.
    u64 a, b;
    std::memcpy(&a, row, 8);
    std::memcpy(&b, row + 4, 8);
    return (a | b) == 0;
}

// The inverse DCT used for decoding: a DC-only block takes one multiply per sample, and rows of zeros
// are skipped (they give zeros in both passes). The start-up check proves it equal to the reference.
void idct_fast(const s16* B, const s16* S, s16* out)
{
    // The scan stops at the first nonzero coefficient after the DC, so a dense block loses almost
    // no time here.
    bool dc_only = true;
    for (int i = 1; i < 64 && dc_only; i++)
        dc_only = B[i] == 0;
    if (dc_only) {
        // With the DC alone, each sum of the first pass has one nonzero term, and only the first
        // entry of each row of U can be nonzero; t holds those eight entries. For B[0] = 800 and a
        // scale value of 2896, t is (2316800 + 16384) >> 15 = 71, and the second pass gives
        // (205616 + 16384) >> 15 = 6.
        s16 t[8];
        for (int r = 0; r < 8; r++)
            t[r] = static_cast<s16>(static_cast<s32>(static_cast<u32>(S[r * 8] * B[0]) + 0x4000u) >> 15);
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++)
                out[r * 8 + c] = pass2_value(static_cast<u32>(S[c * 8] * t[r]));
        return;
    }
    s16 U[64];
    // A zero row i of B makes entry i of each row of U zero, because rounding a sum of 0 gives 0.
    // Its eight dot products can be left out.
    bool zero_row[8];
    for (int i = 0; i < 8; i++)
        zero_row[i] = all_zero(B + i * 8);
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++)
            U[j * 8 + i] = zero_row[i] ? 0 : pass1_value(dot8(S + j * 8, B + i * 8));
    for (int i = 0; i < 8; i++) {
        // The same holds in the second pass: 0x400000 >> 23 is 0, so the output row is eight zero
        // samples, or 16 bytes.
        if (all_zero(U + i * 8)) {
            std::memset(out + i * 8, 0, 16);
            continue;
        }
        for (int j = 0; j < 8; j++)
            out[i * 8 + j] = pass2_value(dot8(U + i * 8, S + j * 8));
    }
}

struct Rgb {
    int r, g, b;
};

// One pixel's colour as the formula defines it: signed components, -128..127.
Rgb ycbcr_to_rgb(int y, int cb, int cr)
{
    // The Cb part of green is rounded down to a multiple of 32 before the Cr part is added: cb = 1
    // gives -88, which becomes -96. Rounding after the addition would give other results.
    int g1 = (cb * -88) & ~31;
    // Each sum wraps to nine bits first and is clamped second. With y = 127 and cr = 127 the red
    // term is 45721 >> 8 = 178, the sum 305 wraps to -207, and the result is -128.
    return {clamp8(wrap9(y + ((cr * 359 + 128) >> 8))), clamp8(wrap9(y + ((g1 + cr * -183 + 128) >> 8))),
            clamp8(wrap9(y + ((cb * 454 + 128) >> 8)))};
}

// Unsigned output moves -128..127 to 0..255; signed output stores the two's complement byte, so -1
// becomes 0xFF.
u8 out_byte(int component, bool is_signed) { return static_cast<u8>(is_signed ? component : component + 128); }

// One row of 16 pixels in 24-bit colour: the chroma terms are worked out once per chroma sample, which
// two pixels share.
void convert_row_24(const s16* y, const s16* cb, const s16* cr, bool is_signed, u8* out)
{
    // These terms must stay the same arithmetic as in ycbcr_to_rgb, down to the masking in green:
    // the start-up check compares the two and ends the program on a difference.
    int tr[8], tg[8], tb[8];
    for (int c = 0; c < 8; c++) {
        tr[c] = (cr[c] * 359 + 128) >> 8;
        tg[c] = (((cb[c] * -88) & ~31) + cr[c] * -183 + 128) >> 8;
        tb[c] = (cb[c] * 454 + 128) >> 8;
    }
    const int bias = is_signed ? 0 : 128;
    for (int x = 0; x < 16; x++) {
        int c = x >> 1;
        out[3 * x + 0] = static_cast<u8>(clamp8(wrap9(y[x] + tr[c])) + bias);
        out[3 * x + 1] = static_cast<u8>(clamp8(wrap9(y[x] + tg[c])) + bias);
        out[3 * x + 2] = static_cast<u8>(clamp8(wrap9(y[x] + tb[c])) + bias);
    }
}

// The plain form of the row conversion, computed pixel by pixel; self_check measures
// convert_row_24 against it.
void convert_row_24_reference(const s16* y, const s16* cb, const s16* cr, bool is_signed, u8* out)
{
    for (int x = 0; x < 16; x++) {
        Rgb p = ycbcr_to_rgb(y[x], cb[x / 2], cr[x / 2]);
        out[3 * x + 0] = out_byte(p.r, is_signed);
        out[3 * x + 1] = out_byte(p.g, is_signed);
        out[3 * x + 2] = out_byte(p.b, is_signed);
    }
}

u16 pixel_15(int y, int cb, int cr)
{
    Rgb p = ycbcr_to_rgb(y, cb, cr);
    // Reduces 0..255 to five bits with rounding: 3 gives 4 >> 3 = 0, 4 gives 8 >> 3 = 1, and 128
    // gives 16. 252 and above would reach 32 and spill into the next colour's bits, hence the
    // limit of 31.
    auto five = [](int component) {
        int u = component + 128;
        int v = ((u & ~3) + 4) >> 3;
        return v > 31 ? 31 : v;
    };
    u16 h = static_cast<u16>(five(p.r) | five(p.g) << 5 | five(p.b) << 10);
    // Flips the top bit of each five-bit field (bits 4, 9 and 14), which turns the offset form
    // into two's complement: the middle value 16 becomes 0.
    if (mdec.output_signed)
        h ^= 0x4210;
    if (mdec.output_bit15)
        h |= 0x8000;
    return h;
}

// Cr, Cb, Y1 (top left), Y2 (top right), Y3 (bottom left), Y4 (bottom right) into 16 × 16 pixels.
void emit_macroblock(const s16 (*blk)[64], u8* out)
{
    const s16* cr = blk[0];
    const s16* cb = blk[1];
    for (int row = 0; row < 16; row++) {
        s16 y[16];
        // Rows 0-7 come from blocks 2 and 3, rows 8-15 from blocks 4 and 5. The chroma blocks hold
        // 8 × 8 samples, so two rows and two columns share each of them.
        const s16* left = blk[2 + (row >> 3) * 2];
        const s16* right = blk[3 + (row >> 3) * 2];
        std::memcpy(y, left + (row & 7) * 8, 16);
        std::memcpy(y + 8, right + (row & 7) * 8, 16);
        const s16* cb_row = cb + (row >> 1) * 8;
        const s16* cr_row = cr + (row >> 1) * 8;
        // A row takes 48 bytes in 24-bit colour and 32 bytes in 15-bit colour, which makes the 768
        // and 512 bytes that run_decode reserves for a macroblock.
        if (mdec.output_depth == kDepth24) {
            convert_row_24(y, cb_row, cr_row, mdec.output_signed != 0, out + row * 48);
        } else {
            for (int x = 0; x < 16; x++)
                psx_store_le16(out + row * 32 + x * 2, pixel_15(y[x], cb_row[x >> 1], cr_row[x >> 1]));
        }
    }
}

bool grow_params(u32 halfwords)
{
    if (mdec.params && mdec.params_cap >= halfwords)
        return true;
    // Doubles from the current capacity, so 300 halfwords asked of an empty buffer allocate 512.
    u32 cap = mdec.params_cap ? mdec.params_cap : kParamsInitial;
    while (cap < halfwords)
        cap *= 2;
    // The result goes into a temporary first: when realloc fails, the old block is still valid,
    // and both the pointer and the capacity stay as they were.
    void* p = std::realloc(mdec.params, static_cast<size_t>(cap) * sizeof(u16));
    if (!p)
        return false;
    mdec.params = static_cast<u16*>(p);
    mdec.params_cap = cap;
    return true;
}

bool grow_output(u32 bytes)
{
    if (mdec.output && mdec.output_cap >= bytes)
        return true;
    // Refusing here also bounds the doubling below: from 4096 it reaches 0x800000 exactly, far
    // from overflowing 32 bits.
    if (bytes > kOutputMax)
        return false;
    u32 cap = mdec.output_cap ? mdec.output_cap : kOutputInitial;
    while (cap < bytes)
        cap *= 2;
    void* p = std::realloc(mdec.output, cap);
    if (!p)
        return false;
    mdec.output = static_cast<u8*>(p);
    mdec.output_cap = cap;
    return true;
}

// One block's run-length coded coefficients from the parameters, dequantised and transformed. False
// when no input is left.
bool decode_rle_block(u32& pos, u32 end, const u8* table, s16* out)
{
    if (pos >= end)
        return false;
    // `pos` is the caller's read position and moves across blocks, so the next call goes on where
    // this block ended.
    mdec.decode_blocks++;
    const u16* in = mdec.params;
    s16 blk[64] = {};
    // Skips padding in front of a block. The test on pos + 1 leaves one halfword for the DC read
    // that follows, so that read cannot run past the end.
    while (pos + 1 < end && in[pos] == 0xFE00)
        pos++;
    u16 d = in[pos++];
    // The first halfword carries the block's quantiser scale in its top six bits and the DC level
    // in its low ten. The scale applies to the later coefficients only, not to the DC.
    int q = d >> 10;
    int v = sign10(d);
    // A zero table entry bypasses quantisation. With table[0] = 2 and a level of 100 the result is
    // 3200 - 8 = 3192.
    int c = table[0] == 0 ? v * 32 : table[0] * v * 16 + round_bias(v);
    blk[0] = static_cast<s16>(std::clamp(c, -16384, 16383));
    int k = 0;
    while (pos < end) {
        u16 h = in[pos++];
        if (h == 0xFE00)
            break;
        // The top six bits count the zero coefficients skipped before this one. At k = 0, the
        // halfword 0x0805 has run 2 and level 5, so the level belongs to index 3, which is
        // position 2 of the transposed block.
        k += (h >> 10) + 1;
        // A run past the last coefficient ends the block; its halfword has been consumed and its
        // level is dropped.
        if (k > 63)
            break;
        v = sign10(h);
        // The quantisation table is indexed in zigzag order, as it was loaded, while the
        // coefficient itself is stored at its transposed position.
        int m = table[k] * q;
        // The mask rounds down to a multiple of 8, also for negative products. With m = 10, a
        // level of 5 gives 48 * 2 - 8 = 88, but -5 gives -56 * 2 + 8 = -104.
        c = m == 0 ? v * 32 : ((m * v) & ~7) * 2 + round_bias(v);
        if (c < -16383)
            c = -16384;
        else if (c >= 16383)
            c = 16383;
        blk[zigzag_to_linear[k]] = static_cast<s16>(c);
        // A full block ends without waiting for an end code. If 0xFE00 follows, the padding skip
        // at the start of the next block consumes it.
        if (k == 63)
            break;
    }
    idct_fast(blk, mdec.scale, out);
    return true;
}

void run_decode()
{
    g_mdec_decode_count++;
    // Output still unread from an earlier decode is discarded here, and the statistics start again
    // for this command.
    mdec.output_size = mdec.output_pos = 0;
    mdec.decode_macroblocks = mdec.decode_blocks = mdec.decode_stop_reason = 0;
    mdec.decode_input_pos = mdec.decode_input_end = 0;
    mdec.dma_in_words = mdec.dma_out_words = mdec.dma_read_underflows = 0;
    const u32 end = mdec.input_count;
    mdec.decode_input_end = end;
    u32 pos = 0;
    if (mdec.output_depth == kDepth24 || mdec.output_depth == kDepth15) {
        const u32 mb_bytes = mdec.output_depth == kDepth24 ? 768 : 512;
        s16 blk[6][64];
        for (;;) {
            if (pos >= end) {
                mdec.decode_stop_reason = 1;
                break;
            }
            int failed = -1;
            // The two chroma blocks come first and use their own table. The first block that finds
            // no input ends the loop, and the incomplete macroblock yields no pixels.
            for (int b = 0; b < 6 && failed < 0; b++)
                if (!decode_rle_block(pos, end, b < 2 ? mdec.chrom_table : mdec.lum_table, blk[b]))
                    failed = b;
            if (failed >= 0) {
                mdec.decode_stop_reason = static_cast<u32>(2 + failed);
                break;
            }
            mdec.decode_macroblocks++;
            // When there is no room, the macroblock is dropped but parsing goes on, so the
            // counters and the final input position still cover the whole input.
            if (grow_output(mdec.output_size + mb_bytes)) {
                emit_macroblock(blk, mdec.output + mdec.output_size);
                mdec.output_size += mb_bytes;
            }
        }
        // Stamped once per colour decode, even if no macroblock came out; age_now measures from
        // here.
        mdec_last_color_decode_cycle = static_cast<s64>(psx_cycle_count);
    } else {
        s16 blk[64];
        for (;;) {
            if (pos >= end) {
                mdec.decode_stop_reason = 1;
                break;
            }
            if (!decode_rle_block(pos, end, mdec.lum_table, blk)) {
                mdec.decode_stop_reason = 4;
                break;
            }
            if (grow_output(mdec.output_size + 64)) {
                for (int i = 0; i < 64; i++)
                    mdec.output[mdec.output_size + i] = out_byte(blk[i], mdec.output_signed != 0);
                mdec.output_size += 64;
            }
        }
    }
    mdec.decode_input_pos = pos;
}

// Runs once the parameters are complete, so the fixed reads of 32 or 64 halfwords below stay
// inside what start_command reserved.
void execute_command()
{
    switch (mdec.command >> 29) {
    case 1:
        run_decode();
        break;
    case 2:
        // Each halfword holds two entries, the low byte first. The entries stay in the order they
        // arrive, which is the order decode_rle_block indexes.
        for (u32 i = 0; i < 32; i++) {
            mdec.lum_table[2 * i] = static_cast<u8>(mdec.params[i]);
            mdec.lum_table[2 * i + 1] = static_cast<u8>(mdec.params[i] >> 8);
        }
        // Bit 0 of the command says that a second table follows. Without it the chroma blocks use
        // the luminance table.
        if (mdec.command & 1) {
            for (u32 i = 0; i < 32; i++) {
                mdec.chrom_table[2 * i] = static_cast<u8>(mdec.params[32 + i]);
                mdec.chrom_table[2 * i + 1] = static_cast<u8>(mdec.params[32 + i] >> 8);
            }
        } else {
            std::memcpy(mdec.chrom_table, mdec.lum_table, 64);
        }
        break;
    case 3:
        // Stores the matrix transposed, as the transform reads it: parameter 1 (row 0, column 1)
        // goes to scale[8]. The inner cast makes the shift keep the sign, so 0xA57E (-23170)
        // becomes -2897.
        for (u32 n = 0; n < 64; n++)
            mdec.scale[(n % 8) * 8 + n / 8] = static_cast<s16>(static_cast<s16>(mdec.params[n]) >> 3);
        break;
    default:
        break;
    }
}

void start_command(u32 w)
{
    mdec.command = w;
    // The output format is taken from each command word, whatever its number, so status reads show
    // it at once.
    mdec.output_bit15 = (w >> 25) & 1;
    mdec.output_signed = (w >> 26) & 1;
    mdec.output_depth = (w >> 27) & 3;
    mdec.current_block = 4;
    mdec.input_count = 0;
    mdec.busy = 1;
    switch (w >> 29) {
    case 1:
        // The low 16 bits count words; the decoder counts halfwords.
        mdec.expected_halfwords = (w & 0xFFFF) * 2;
        break;
    case 2:
        mdec.expected_halfwords = (w & 1) ? 64 : 32;
        break;
    case 3:
        mdec.expected_halfwords = 64;
        break;
    default:
        mdec.expected_halfwords = 0;
        break;
    }
    // An unknown command or a decode of zero words ends right here, as does one whose buffer
    // cannot be allocated. Clearing both fields lets the next word be read as a new command.
    if (mdec.expected_halfwords == 0 || !grow_params(mdec.expected_halfwords)) {
        mdec.busy = 0;
        mdec.expected_halfwords = 0;
    }
}

// Decides how the next incoming word is read: as a parameter while this holds, otherwise as a
// command.
bool missing_params() { return mdec.busy && mdec.input_count < mdec.expected_halfwords; }

void take_param_word(u32 w)
{
    // The low half comes first. The count is tested again before the high half, so an odd number
    // of expected halfwords does not write past the reserved buffer.
    mdec.params[mdec.input_count++] = static_cast<u16>(w);
    if (mdec.input_count < mdec.expected_halfwords)
        mdec.params[mdec.input_count++] = static_cast<u16>(w >> 16);
}

void finish_if_complete()
{
    if (mdec.busy && mdec.input_count >= mdec.expected_halfwords) {
        // Cleared before the command runs, so the decoder is already idle when its output appears.
        mdec.busy = 0;
        execute_command();
    }
}

void write_data(u32 w)
{
    if (missing_params()) {
        take_param_word(w);
        finish_if_complete();
        return;
    }
    start_command(w);
}

bool output_pending() { return mdec.output_pos < mdec.output_size; }
// Input waits until the output has been drained; otherwise a new decode would discard what is
// unread.
bool input_acceptable() { return !output_pending() && (!mdec.busy || mdec.input_count < mdec.expected_halfwords); }

u32 build_status()
{
    // The low half holds the missing parameter words minus one, so it reads 0xFFFF when nothing is
    // missing. For 64 missing halfwords it is 65 / 2 - 1 = 31.
    u32 s = 0xFFFF;
    if (missing_params()) {
        u32 missing = mdec.expected_halfwords - mdec.input_count;
        s = ((missing + 1) / 2 - 1) & 0xFFFF;
    }
    s |= static_cast<u32>(mdec.current_block & 7) << 16;
    s |= static_cast<u32>(mdec.output_bit15 & 1) << 23;
    s |= static_cast<u32>(mdec.output_signed & 1) << 24;
    s |= static_cast<u32>(mdec.output_depth & 3) << 25;
    bool pending = output_pending();
    bool accept = input_acceptable();
    // The two DMA request bits appear only while their direction is enabled; the plain state bits
    // below do not depend on the enables.
    if (pending && mdec.enable_dma_out)
        s |= 1u << 27;
    if (accept && mdec.enable_dma_in)
        s |= 1u << 28;
    if (mdec.busy || mdec.output_size - mdec.output_pos > 128)
        s |= 1u << 29;
    if (pending || !accept)
        s |= 1u << 30;
    if (!pending)
        s |= 1u << 31;
    // Kept for snapshots and the debug state; status itself is worked out anew at each read.
    mdec.last_status = s;
    return s;
}

u32 read_data()
{
    // Counts each read of the data port, CPU reads and empty ones included.
    mdec.dma_out_words++;
    if (!output_pending()) {
        mdec.dma_read_underflows++;
        return 0;
    }
    u32 w = 0;
    // Packs the bytes with the first in the low bits. If fewer than four are left, the upper bytes
    // are 0.
    for (int i = 0; i < 4 && mdec.output_pos < mdec.output_size; i++)
        w |= static_cast<u32>(mdec.output[mdec.output_pos++]) << (8 * i);
    // Returning both positions to 0 when the last byte is taken is what lets the decoder accept
    // input again.
    if (mdec.output_pos >= mdec.output_size)
        mdec.output_size = mdec.output_pos = 0;
    return w;
}

void write_control(u32 v)
{
    // Bit 31 resets the decoder: a command in progress and unread output are lost, but the tables,
    // the scale and the two allocated buffers are carried over.
    if (v & 0x80000000u) {
        MdecState kept = mdec;
        std::memset(&mdec, 0, sizeof mdec);
        mdec.params = kept.params;
        mdec.params_cap = kept.params_cap;
        mdec.output = kept.output;
        mdec.output_cap = kept.output_cap;
        std::memcpy(mdec.lum_table, kept.lum_table, 64);
        std::memcpy(mdec.chrom_table, kept.chrom_table, 64);
        std::memcpy(mdec.scale, kept.scale, sizeof mdec.scale);
        mdec.output_depth = kDepth15;
        mdec.current_block = 4;
    }
    // Read after the reset, because the same word can reset the decoder and enable DMA.
    mdec.enable_dma_in = (v >> 30) & 1;
    mdec.enable_dma_out = (v >> 29) & 1;
}

// A deterministic generator for the start-up check.
struct Xorshift {
    // Must not start at 0: the shifts and XORs would then return 0 for ever.
    u32 s;
    u32 next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Both ends are included: range(0, 7) returns eight different values.
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<u32>(hi - lo + 1)); }
};

[[noreturn]] void self_check_failed(const char* what, int n)
{
    std::fprintf(stderr,
                 "kivrel: mdec: start-up check failed: the fast %s disagrees with the exact arithmetic (case %d)\n",
                 what, n);
    std::abort();
}

// Compares the fast paths byte for byte with the plain ones. The seed is fixed, so a failing case
// number stays the same from run to run. It works on local arrays and leaves the decoder state
// alone.
void self_check()
{
    s16 scale[64];
    // A made-up scale with multiples of 256 from -1024 to 1024, so both signs and zero occur.
    for (int i = 0; i < 64; i++)
        scale[i] = static_cast<s16>(((i * 5 + i / 8 * 3) % 9 - 4) * 256);
    Xorshift rng{0x2545F491u};
    for (int n = 0; n < 512; n++) {
        s16 blk[64] = {};
        // The first eight blocks have at most a DC value, from 0 to 700, and so take the
        // single-multiply path.
        if (n < 8) {
            blk[0] = static_cast<s16>(n * 100);
        } else {
            // Coefficients are filled with a chance of 1 to 8 in 8, from sparse blocks to full
            // ones.
            int density = rng.range(1, 8);
            for (int i = 0; i < 64; i++)
                if (rng.range(0, 7) < density)
                    blk[i] = static_cast<s16>(rng.range(-16384, 16383));
            // Leaves the first row only, so the skipping of zero rows is certain to be exercised.
            if (n % 16 == 0)
                std::memset(blk + 8, 0, 56 * sizeof(s16));
        }
        s16 a[64], b[64];
        idct_fast(blk, scale, a);
        idct_reference(blk, scale, b);
        if (std::memcmp(a, b, sizeof a) != 0)
            self_check_failed("inverse DCT", n);
    }
    for (int n = 0; n < 256 + 64; n++) {
        s16 y[16], cb[8], cr[8];
        for (s16& v : y)
            v = static_cast<s16>(rng.range(-128, 127));
        for (int i = 0; i < 8; i++) {
            cb[i] = static_cast<s16>(rng.range(-128, 127));
            cr[i] = static_cast<s16>(rng.range(-128, 127));
        }
        // The first 256 rows check unsigned output, the last 64 signed output.
        bool is_signed = n >= 256;
        u8 a[48], b[48];
        convert_row_24(y, cb, cr, is_signed, a);
        convert_row_24_reference(y, cb, cr, is_signed, b);
        if (std::memcmp(a, b, sizeof a) != 0)
            self_check_failed("colour conversion", n);
    }
}

// Cycles since the last colour decode, or -1 when there was none or when the clock stands before
// the stamp.
s64 age_now()
{
    if (mdec_last_color_decode_cycle == kNever)
        return -1;
    u64 now = psx_get_cycle_count();
    if (mdec_last_color_decode_cycle < 0 || now < static_cast<u64>(mdec_last_color_decode_cycle))
        return -1;
    return static_cast<s64>(now - static_cast<u64>(mdec_last_color_decode_cycle));
}

}  // namespace

void mdec_init()
{
    mdec_install_registers();
    // The buffers must be freed before the memset wipes their pointers. On the first call both are
    // null, which free accepts.
    std::free(mdec.params);
    std::free(mdec.output);
    std::memset(&mdec, 0, sizeof mdec);
    mdec_last_color_decode_cycle = kNever;
    std::memset(mdec.lum_table, 1, 64);
    std::memset(mdec.chrom_table, 1, 64);
    self_check();
    // With a zero scale each block transforms to zeros, whatever its coefficients, until command 3
    // loads a matrix.
    std::memset(mdec.scale, 0, sizeof mdec.scale);
    mdec.output_depth = kDepth15;
    mdec.current_block = 4;
    mdec.output_signed = 0;
}

// Offset 0 is the data port; another offset within the eight bytes reads the status.
u32 mdec_read(u32 address) { return (address & 7) ? build_status() : read_data(); }

void mdec_write(u32 address, u32 value)
{
    if (address & 7)
        write_control(value);
    else
        write_data(value);
}

bool mdec_dma_write_ready() { return input_acceptable(); }
bool mdec_dma_read_ready() { return output_pending(); }
void mdec_dma_write_word(u32 word) { write_data(word); }
u32 mdec_dma_read_word() { return read_data(); }

// Does what repeated single-word writes do, and returns how many words it took. It stops as soon
// as a decode has left output, so the caller must offer the rest again after draining it.
u32 mdec_dma_write_words(const u32* words, u32 count)
{
    u32 taken = 0;
    while (taken < count && !output_pending()) {
        // No parameter is missing, so this word is a command. One without parameters leaves the
        // next word to be a command as well.
        if (!missing_params()) {
            start_command(words[taken++]);
            continue;
        }
        u32 missing = mdec.expected_halfwords - mdec.input_count;
        // Takes what the command still needs or what the caller has left, whichever is less. Both
        // are at least 1 here, so the loop always moves on.
        u32 n = std::min((missing + 1) / 2, count - taken);
        for (u32 i = 0; i < n; i++)
            take_param_word(words[taken + i]);
        taken += n;
        finish_if_complete();
    }
    return taken;
}

u32 mdec_dma_read_words(u32* out, u32 count)
{
    // May return fewer words than asked for, since it ends when the output runs dry; no underflow
    // is counted.
    u32 n = 0;
    while (n < count && output_pending())
        out[n++] = read_data();
    return n;
}

void mdec_debug_dma_in_start(u32) {}
// Input words are added by the caller; output words need no such hook because read_data counts
// them.
void mdec_debug_dma_in_end(u32, u32 words) { mdec.dma_in_words += words; }
void mdec_debug_dma_out_start(u32) {}
void mdec_debug_dma_out_end(u32) {}

u32 mdec_get_decode_count() { return g_mdec_decode_count; }

bool mdec_recently_active(u32 n) { return mdec_age_within(age_now(), n); }

bool mdec_age_within(s64 age, u32 n)
{
    // The limit is inclusive and grows with n: for n = 2 it is 677376 + 169344 = 846720 cycles. A
    // negative age, meaning no decode, does not count as recent.
    return age >= 0 && static_cast<u64>(age) <= static_cast<u64>(n) * 338688u + 169344u;
}

s64 mdec_color_age_cycles() { return age_now(); }

u32 mdec_snapshot_bytes()
{
    // Worked out in 64 bits; a size that does not fit 32 bits is reported as 0.
    u64 n = kSnapshotHeader + 2ull * mdec.input_count + mdec.output_size;
    return n > 0xFFFFFFFFull ? 0 : static_cast<u32>(n);
}

void mdec_snapshot_write(u8* out)
{
    // Bytes 52-59 are not written below, so clearing the header gives them a fixed value.
    std::memset(out, 0, kSnapshotHeader);
    psx_store_le32(out + 0, kSnapshotVersion);
    psx_store_le32(out + 4, mdec.command);
    psx_store_le32(out + 8, mdec.expected_halfwords);
    psx_store_le32(out + 12, mdec.last_status);
    const u32 stats[8] = {mdec.decode_macroblocks, mdec.decode_blocks,      mdec.decode_stop_reason,
                          mdec.decode_input_pos,   mdec.decode_input_end,   mdec.dma_in_words,
                          mdec.dma_out_words,      mdec.dma_read_underflows};
    for (int i = 0; i < 8; i++)
        psx_store_le32(out + 16 + 4 * i, stats[i]);
    psx_store_le32(out + 48, mdec.output_pos);
    const u8 flags[8] = {mdec.output_bit15, mdec.output_signed, mdec.output_depth,  mdec.current_block,
                         mdec.busy,         mdec.input_full,    mdec.enable_dma_in, mdec.enable_dma_out};
    std::memcpy(out + 60, flags, 8);
    std::memcpy(out + 68, mdec.lum_table, 64);
    std::memcpy(out + 132, mdec.chrom_table, 64);
    for (int i = 0; i < 64; i++)
        psx_store_le16(out + 196 + 2 * i, static_cast<u16>(mdec.scale[i]));
    psx_store_le32(out + 324, mdec.input_count);
    psx_store_le32(out + 328, mdec.output_size);
    // Saves an age instead of a cycle number, so the load can place it against its own clock.
    s64 age = age_now();
    std::memcpy(out + 332, &age, 8);
    u8* p = out + kSnapshotHeader;
    // The received parameters are saved too, so a command caught halfway can take the rest of its
    // words after a load.
    for (u32 i = 0; i < mdec.input_count; i++)
        psx_store_le16(p + 2 * i, mdec.params[i]);
    if (mdec.output_size)
        std::memcpy(p + 2 * mdec.input_count, mdec.output, mdec.output_size);
}

bool mdec_snapshot_validate(const u8* data, u32 length)
{
    if (!data || length < kSnapshotHeader)
        return false;
    u32 version = psx_load_le32(data);
    u32 expected = psx_load_le32(data + 8);
    u32 pos = psx_load_le32(data + 48);
    u32 n = psx_load_le32(data + 324);
    u32 m = psx_load_le32(data + 328);
    if (version != 1 && version != 2)
        return false;
    // Bounding both counts and the read position here keeps the copies in mdec_snapshot_read
    // inside the input and the buffers.
    if (n > kParamsMaxSaved || m > kOutputMax || m < pos)
        return false;
    // The parameter count sizes the parameter buffer; no command asks for more than this.
    if (expected > kExpectedMax)
        return false;
    // The 64-bit sum cannot wrap; extra bytes after the image are accepted.
    return length >= kSnapshotHeader + 2ull * n + m;
}

bool mdec_snapshot_read(const u8* in, u32 length)
{
    if (!mdec_snapshot_validate(in, length))
        return false;
    const u32 expected = psx_load_le32(in + 8);
    const u32 n = psx_load_le32(in + 324);
    const u32 m = psx_load_le32(in + 328);
    // Room first: a failure here leaves the decoder as it was (a larger buffer changes nothing it shows).
    if (!grow_params(std::max({n, expected, 1u})) || (m && !grow_output(m)))
        return false;

    u32 version = psx_load_le32(in);
    mdec.command = psx_load_le32(in + 4);
    mdec.expected_halfwords = expected;
    mdec.last_status = psx_load_le32(in + 12);
    // The order must match the array in mdec_snapshot_write, since the fields are stored by
    // position.
    u32* stats[8] = {&mdec.decode_macroblocks, &mdec.decode_blocks,      &mdec.decode_stop_reason,
                     &mdec.decode_input_pos,   &mdec.decode_input_end,   &mdec.dma_in_words,
                     &mdec.dma_out_words,      &mdec.dma_read_underflows};
    for (int i = 0; i < 8; i++)
        *stats[i] = psx_load_le32(in + 16 + 4 * i);
    mdec.output_pos = psx_load_le32(in + 48);
    // The masks bring each flag into its valid range, whatever byte the image holds.
    mdec.output_bit15 = in[60] & 1;
    mdec.output_signed = in[61] & 1;
    mdec.output_depth = in[62] & 3;
    mdec.current_block = in[63] & 7;
    mdec.busy = in[64] ? 1 : 0;
    mdec.input_full = in[65] ? 1 : 0;
    mdec.enable_dma_in = in[66] ? 1 : 0;
    mdec.enable_dma_out = in[67] ? 1 : 0;
    std::memcpy(mdec.lum_table, in + 68, 64);
    std::memcpy(mdec.chrom_table, in + 132, 64);
    for (int i = 0; i < 64; i++)
        mdec.scale[i] = static_cast<s16>(psx_load_le16(in + 196 + 2 * i));
    mdec.input_count = n;
    mdec.output_size = m;
    const u8* p = in + kSnapshotHeader;
    for (u32 i = 0; i < n; i++)
        mdec.params[i] = psx_load_le16(p + 2 * i);
    if (m)
        std::memcpy(mdec.output, p + 2 * n, m);
    // Brings back the rule that a drained buffer has both positions at 0.
    if (mdec.output_pos >= mdec.output_size)
        mdec.output_size = mdec.output_pos = 0;

    s64 age;
    std::memcpy(&age, in + 332, 8);
    u64 now = psx_get_cycle_count();
    // An age beyond the current clock would put the decode before cycle 0, so it counts as no
    // decode. In a version 1 image an age of 1000 is treated the same way.
    if (age == -1 || age < 0 || static_cast<u64>(age) > now || (version == 1 && age == 1000))
        mdec_last_color_decode_cycle = kNever;
    else
        mdec_last_color_decode_cycle = static_cast<s64>(now - static_cast<u64>(age));
    return true;
}

// The initialiser fills the fields by position, so its order must follow the declaration of
// MdecDebugState.
void mdec_debug_get_state(MdecDebugState* out)
{
    if (!out)
        return;
    *out = {mdec.command,
            mdec.expected_halfwords,
            mdec.input_count,
            mdec.output_size,
            mdec.output_pos,
            mdec.output_depth,
            mdec.output_signed,
            mdec.output_bit15,
            mdec.busy,
            mdec.input_full,
            mdec.enable_dma_in,
            mdec.enable_dma_out,
            mdec.last_status,
            mdec.decode_macroblocks,
            mdec.decode_blocks,
            mdec.decode_stop_reason,
            mdec.decode_input_pos,
            mdec.decode_input_end,
            mdec.dma_in_words,
            mdec.dma_out_words,
            mdec.dma_read_underflows};
}

// No event log is kept, so the total is 0 and a copy leaves the caller's buffer untouched.
u32 mdec_debug_get_event_total() { return 0; }
u32 mdec_debug_copy_events(void*, u32) { return 0; }
void mdec_debug_clear() {}

namespace {

u32 mdec_register_read(u32 a, u32 width)
{
    // The mask reduces an address to its register: 0x1F801826 gives 0x1F801824, from whose word
    // the lane is cut. A narrow read of the data port still takes a whole word out of the output.
    return width == 4 ? mdec_read(a) : io_lane_of(mdec_read(a & 0x1F801824), a, width);
}

void mdec_register_write(u32 a, u32 value, u32 width)
{
    if (width == 4) {
        mdec_write(a, value);
        return;
    }
    // The MDEC registers take whole words: merge the lane into the register's current value.
    const u32 reg = a & 0x1F801824;
    mdec_write(reg, io_merge_lane(mdec_read(reg), a, value, width));
}

}  // namespace

void mdec_install_registers()
{
    io_registers_install({"mdec", 0x1F801820, 0x1F801827, mdec_register_read, mdec_register_write});
}

/*
 * Drives the MDEC through its two ports and its DMA entry points and checks pixels, status bits
 * and snapshots. A small encoder turns pictures into the halfword stream the device takes, and
 * Model repeats the decoder's arithmetic, so device output can be compared exactly with the model
 * and loosely with the source picture. Data runs from samples through encode_block, stream and
 * as_words to the device, and what comes out is held against expected. Tests that decode pictures
 * upload the quantiser and scale tables first, and the fixture boots a machine for each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/cycles.h"
#include "devices/mdec.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "support/machine.h"

namespace {

constexpr u32 kData = 0x1F801820, kStatus = 0x1F801824;
// Bit 31 says the output is empty, bits 25-26 hold 3 for 15-bit depth and bits 16-18 hold block 4.
// The low half is the number of words still expected, less one, so 0xFFFF means none.
constexpr u32 kPowerOnStatus = 0x8604FFFF;

using Samples = std::vector<int>;  // signed samples, -128..127, row-major

// ---- A small encoder: forward DCT, quantisation, zigzag and run-length coding ----------------------

// Standard zigzag order: index k → (row, column) of the coefficient, row = vertical frequency.
std::vector<std::pair<int, int>> zigzag_order()
{
    // Each pass of s walks the diagonal where row + column = s. Odd ones go down the rows and even
    // ones up: s = 1 gives (0,1), (1,0) and s = 2 gives (2,0), (1,1), (0,2). Cells outside the 8×8
    // square are skipped.
    std::vector<std::pair<int, int>> order;
    for (int s = 0; s < 15; s++) {
        for (int i = 0; i <= s; i++) {
            int r = s % 2 ? i : s - i;
            int c = s - r;
            if (r < 8 && c < 8)
                order.push_back({r, c});
        }
    }
    return order;
}

double dct_c(int u) { return u == 0 ? 1.0 / std::sqrt(2.0) : 1.0; }

// The scale-table parameters: row u (frequency), column x (position).
std::vector<u16> scale_params()
{
    // Row 0 holds 32768 / sqrt(2) = 23170 throughout. The largest magnitude is 32768 × cos(π/16) =
    // 32138, so every value fits an s16 before it is kept as a u16.
    std::vector<u16> p(64);
    for (int u = 0; u < 8; u++)
        for (int x = 0; x < 8; x++)
            p[u * 8 + x] = static_cast<u16>(
                static_cast<s16>(std::lround(32768.0 * dct_c(u) * std::cos((2 * x + 1) * u * M_PI / 16.0))));
    return p;
}

struct Quant {
    u8 table[64];  // zigzag order
    int q;         // the scale every AC value is coded with
};

// Coefficients of one 8×8 block as the decoder's halfwords. The decoder turns a DC value v into about
// 16 × table[0] × v and an AC value into about 2 × table[k] × q × v, and its transform divides by 16.
std::vector<u16> encode_block(const Samples& f, const Quant& qt)
{
    double F[8][8];
    for (int u = 0; u < 8; u++)
        for (int v = 0; v < 8; v++) {
            double s = 0;
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                    s += f[y * 8 + x] * std::cos((2 * y + 1) * u * M_PI / 16) * std::cos((2 * x + 1) * v * M_PI / 16);
            F[u][v] = 0.25 * dct_c(u) * dct_c(v) * s;
        }
    auto order = zigzag_order();
    std::vector<u16> out;
    // A flat block of 100 has F[0][0] = 800, so table[0] = 2 gives a DC value of 400, and with q =
    // 4 the halfword is 4 << 10 | 400 = 0x1190.
    int dc = static_cast<int>(std::lround(F[0][0] / qt.table[0]));
    out.push_back(static_cast<u16>(qt.q << 10 | (dc & 0x3FF)));
    int run = 0;
    for (int k = 1; k < 64; k++) {
        auto [u, v] = order[k];
        // The factor 8 is the transform's 16 over the 2 of the AC formula: F = 16 with table entry
        // 2 and q = 4 gives level 128 / 8 = 16.
        int level = static_cast<int>(std::lround(8.0 * F[u][v] / (qt.table[k] * qt.q)));
        if (level == 0) {
            run++;
            continue;
        }
        // The level field has ten bits including the sign; a larger level would wrap when masked
        // and decode as another value.
        EXPECT_LE(std::abs(level), 511);
        out.push_back(static_cast<u16>(run << 10 | (level & 0x3FF)));
        run = 0;
    }
    out.push_back(0xFE00);
    return out;
}

// ---- The decoder's arithmetic, written out from its formulas --------------------------------------

int clamp8(int v) { return v < -128 ? -128 : v > 127 ? 127 : v; }
s32 wrap32(s64 v) { return static_cast<s32>(static_cast<u32>(static_cast<u64>(v))); }
int sign10(u16 h) { return (h & 0x200) ? static_cast<int>(h & 0x3FF) - 1024 : h & 0x3FF; }

struct Model {
    s16 S[64];  // scale table as stored: column × 8 + row
    u8 lum[64], chrom[64];

    // Decodes one block and leaves pos just after it, so calls in stream order walk through the
    // macroblocks. Coefficients are scaled and placed first, then the scale table is applied in
    // two passes. A flat block of 100 coded as DC 400 with table[0] = 2 becomes 400 × 2 × 16 - 8 =
    // 12792, then 1131 after the first pass and 100 after the second, the DC scale being 23170 >>
    // 3 = 2896.
    Samples decode_block(const std::vector<u16>& in, size_t& pos, const u8* table) const
    {
        auto order = zigzag_order();
        s16 B[64] = {};
        // End codes in front of a block are padding, such as the halfword stream adds to fill the
        // last word.
        while (in[pos] == 0xFE00)
            pos++;
        u16 d = in[pos++];
        int q = d >> 10, v = sign10(d);
        // Non-zero values are pulled 8 towards zero. When the table entry is zero the value is
        // multiplied by 32 instead, without this bias.
        int bias = v == 0 ? 0 : v < 0 ? 8 : -8;
        int c = table[0] == 0 ? v * 32 : table[0] * v * 16 + bias;
        B[0] = static_cast<s16>(std::max(-16384, std::min(16383, c)));
        for (int k = 0;;) {
            u16 h = in[pos++];
            if (h == 0xFE00)
                break;
            // The upper six bits count the zeros skipped before this value. Running past index 63
            // ends the block without an end code, and the halfword that did so is used up.
            k += (h >> 10) + 1;
            if (k > 63)
                break;
            v = sign10(h);
            bias = v == 0 ? 0 : v < 0 ? 8 : -8;
            int m = table[k] * q;
            c = m == 0 ? v * 32 : ((m * v) & ~7) * 2 + bias;
            c = c < -16383 ? -16384 : c >= 16383 ? 16383 : c;
            auto [r, col] = order[k];
            B[col * 8 + r] = static_cast<s16>(c);  // transposed
        }
        s16 U[64];
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i++) {
                s64 sum = 0;
                for (int k = 0; k < 8; k++)
                    sum += S[j * 8 + k] * B[i * 8 + k];
                // The sum wraps to 32 bits before rounding; adding 0x4000 makes the shift by 15
                // round to nearest.
                U[j * 8 + i] = static_cast<s16>(wrap32(wrap32(sum) + 0x4000) >> 15);
            }
        Samples out(64);
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 8; j++) {
                s64 sum = 0;
                for (int k = 0; k < 8; k++)
                    sum += U[i * 8 + k] * S[j * 8 + k];
                // Multiplying by 256 in 32 bits drops the top eight bits, so this is the same
                // rounding shift by 15 with the result wrapped to nine bits, and the clamp comes
                // afterwards. A result of 256 thus becomes -256 and then -128, not 127.
                out[i * 8 + j] = clamp8(wrap32(static_cast<s64>(wrap32(sum)) * 256 + 0x400000) >> 23);
            }
        return out;
    }
};

struct Rgb {
    int r, g, b;
};

int wrap9(int v)
{
    // 305 becomes 305 - 512 = -207. The wrap comes before the clamp, so a strong overshoot ends at
    // the dark limit instead of the bright one.
    v &= 0x1FF;
    return v >= 256 ? v - 512 : v;
}

Rgb colour(int y, int cb, int cr)
{
    // The Cb share of green is rounded down to a multiple of 32 before the Cr share is added.
    int g1 = (cb * -88) & ~31;
    return {clamp8(wrap9(y + ((cr * 359 + 128) >> 8))), clamp8(wrap9(y + ((g1 + cr * -183 + 128) >> 8))),
            clamp8(wrap9(y + ((cb * 454 + 128) >> 8)))};
}

// One macroblock's planes: Y 16×16, Cb and Cr 8×8.
struct Macroblock {
    Samples y = Samples(256), cb = Samples(64), cr = Samples(64);
};

Samples y_block(const Samples& y, int bx, int by)
{
    Samples b(64);
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            b[r * 8 + c] = y[(by * 8 + r) * 16 + bx * 8 + c];
    return b;
}

std::vector<Rgb> pixels_of(const Macroblock& m)
{
    std::vector<Rgb> p(256);
    for (int row = 0; row < 16; row++)
        for (int x = 0; x < 16; x++)
            p[row * 16 + x] = colour(m.y[row * 16 + x], m.cb[(row / 2) * 8 + x / 2], m.cr[(row / 2) * 8 + x / 2]);
    return p;
}

// A smooth picture, as movie frames mostly are.
Macroblock picture(int seed)
{
    Macroblock m;
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++)
            m.y[r * 16 + c] = static_cast<int>(std::lround(90 * std::sin((r + seed) * 0.21) * std::cos(c * 0.17) - 10));
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            m.cb[r * 8 + c] = static_cast<int>(std::lround(50 * std::cos((c + seed) * 0.3) + 4 * r));
            m.cr[r * 8 + c] = static_cast<int>(std::lround(-40 * std::sin(r * 0.4) + 3 * c - seed));
        }
    return m;
}

class Mdec : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        decodes_before = mdec_get_decode_count();  // counted over the whole process
        for (int i = 0; i < 64; i++) {
            quant.table[i] = static_cast<u8>(2 + (i > 20));  // a coarser step for the higher frequencies
            model.lum[i] = model.chrom[i] = quant.table[i];
        }
        quant.q = 4;
        std::vector<u16> sp = scale_params();
        // The parameters are sent row by row, but the model keeps them by column and without their
        // three low bits, as the decoder stores them: 23170 becomes 2896.
        for (int n = 0; n < 64; n++)
            model.S[(n % 8) * 8 + n / 8] = static_cast<s16>(static_cast<s16>(sp[n]) >> 3);
    }

    void send(const std::vector<u32>& words)
    {
        for (u32 w : words)
            cpu.write32(kData, w);
    }
    // The first halfword goes into the low half. An odd count leaves the last high half 0, which
    // would read as the start of another block, so stream adds an end code beforehand.
    static std::vector<u32> as_words(const std::vector<u16>& h)
    {
        std::vector<u32> w((h.size() + 1) / 2);
        for (size_t i = 0; i < h.size(); i++)
            w[i / 2] |= static_cast<u32>(h[i]) << (16 * (i % 2));
        return w;
    }
    void upload_tables()
    {
        // Two copies of the 64-byte table, luminance then chrominance, make 32 words, and bit 0 of
        // the command announces both. The parameters must be sent in full before the next command,
        // or that command is taken as data.
        std::vector<u16> q(64);
        for (int i = 0; i < 32; i++) {
            q[i] = static_cast<u16>(quant.table[2 * i] | quant.table[2 * i + 1] << 8);
            q[32 + i] = q[i];
        }
        send({0x40000001});
        send(as_words(q));
        send({0x60000000});
        send(as_words(scale_params()));
    }
    // Cr, Cb, Y1-Y4 of each macroblock, padded to whole words.
    std::vector<u16> stream(const std::vector<Macroblock>& mbs)
    {
        std::vector<u16> h;
        for (const Macroblock& m : mbs) {
            for (const Samples* s : {&m.cr, &m.cb}) {
                auto b = encode_block(*s, quant);
                h.insert(h.end(), b.begin(), b.end());
            }
            for (int i = 0; i < 4; i++) {
                auto b = encode_block(y_block(m.y, i % 2, i / 2), quant);
                h.insert(h.end(), b.begin(), b.end());
            }
        }
        if (h.size() % 2)
            h.push_back(0xFE00);
        return h;
    }
    // What the decoder's formulas give for a stream.
    std::vector<std::vector<Rgb>> expected(const std::vector<u16>& h, size_t count)
    {
        std::vector<std::vector<Rgb>> out;
        size_t pos = 0;
        for (size_t n = 0; n < count; n++) {
            Macroblock m;
            m.cr = model.decode_block(h, pos, model.chrom);
            m.cb = model.decode_block(h, pos, model.chrom);
            for (int i = 0; i < 4; i++) {
                Samples b = model.decode_block(h, pos, model.lum);
                for (int r = 0; r < 8; r++)
                    for (int c = 0; c < 8; c++)
                        m.y[((i / 2) * 8 + r) * 16 + (i % 2) * 8 + c] = b[r * 8 + c];
            }
            out.push_back(pixels_of(m));
        }
        return out;
    }
    std::vector<u8> read_output(u32 words)
    {
        std::vector<u8> out;
        for (u32 i = 0; i < words; i++) {
            u32 w = cpu.read32(kData);
            for (int b = 0; b < 4; b++)
                out.push_back(static_cast<u8>(w >> (8 * b)));
        }
        return out;
    }

    u32 decodes() const { return mdec_get_decode_count() - decodes_before; }

    TempDir dir;
    CPUState cpu;
    Quant quant;
    Model model;
    u32 decodes_before = 0;
};

TEST_F(Mdec, PowerOnStatusAndEmptyCommands)
{
    EXPECT_EQ(cpu.read32(kStatus), kPowerOnStatus) << "no output, depth 15-bit, current block 4";
    cpu.write32(kData, 0x20000000);  // a decode of zero words
    EXPECT_EQ(cpu.read32(kStatus) & (1u << 29), 0u) << "not busy";
    EXPECT_EQ(decodes(), 0u);
    EXPECT_EQ(cpu.read32(kData), 0u) << "nothing to read";
    MdecDebugState s;
    mdec_debug_get_state(&s);
    EXPECT_EQ(s.dma_read_underflows, 1u);
}

TEST_F(Mdec, EncodedMacroblocksDecodeTo24BitPixels)
{
    upload_tables();
    std::vector<Macroblock> mbs = {picture(0), picture(5)};
    std::vector<u16> h = stream(mbs);
    std::vector<u32> words = as_words(h);
    // 24-bit, unsigned: depth 2 in bits 27-28.
    cpu.write32(kData, 0x20000000 | 2u << 27 | static_cast<u32>(words.size()));
    u32 status = cpu.read32(kStatus);
    EXPECT_EQ(status & 0xFFFF, words.size() - 1) << "words still expected, less one";
    EXPECT_TRUE(status & (1u << 29)) << "busy";
    EXPECT_EQ((status >> 25) & 3, 2u);
    send(words);

    status = cpu.read32(kStatus);
    EXPECT_EQ(status & 0xFFFF, 0xFFFFu);
    EXPECT_FALSE(status & (1u << 31)) << "output waits";
    EXPECT_TRUE(status & (1u << 30)) << "no input while output waits";
    EXPECT_TRUE(status & (1u << 29)) << "more than 128 bytes remain";
    EXPECT_EQ(decodes(), 1u);
    EXPECT_TRUE(mdec_recently_active(0));

    std::vector<u8> out = read_output(2 * 768 / 4);
    EXPECT_EQ(cpu.read32(kStatus), 0x8404FFFFu) << "all read: idle again, depth 24-bit";
    auto want = expected(h, 2);
    int worst = 0;
    for (size_t n = 0; n < 2; n++) {
        std::vector<Rgb> source = pixels_of(mbs[n]);
        for (int p = 0; p < 256; p++) {
            const u8* px = out.data() + n * 768 + p * 3;
            Rgb w = want[n][p];
            ASSERT_EQ(px[0], w.r + 128) << "macroblock " << n << " pixel " << p;
            ASSERT_EQ(px[1], w.g + 128) << "macroblock " << n << " pixel " << p;
            ASSERT_EQ(px[2], w.b + 128) << "macroblock " << n << " pixel " << p;
            // The exact checks above are against the model; this measures the distance to the
            // picture that was encoded, which would expose a large error shared by model and
            // device.
            worst = std::max(
                {worst, std::abs(w.r - source[p].r), std::abs(w.g - source[p].g), std::abs(w.b - source[p].b)});
        }
    }
    EXPECT_LE(worst, 8) << "the decoded picture is the encoded one, up to quantisation";
}

TEST_F(Mdec, DmaInAndOutWith15BitPixels)
{
    upload_tables();
    cpu.write32(kStatus, 0x60000000);  // both DMA requests
    std::vector<Macroblock> mbs = {picture(2)};
    std::vector<u16> h = stream(mbs);
    std::vector<u32> words = as_words(h);
    // 15-bit with bit 15 set: depth 3, bit 25.
    words.insert(words.begin(), 0x20000000 | 3u << 27 | 1u << 25 | static_cast<u32>(words.size()));
    words.push_back(0x20000000);  // the DMA must stop before the next command while output waits
    EXPECT_TRUE(mdec_dma_write_ready());
    EXPECT_TRUE(cpu.read32(kStatus) & (1u << 28)) << "input DMA request";
    u32 taken = mdec_dma_write_words(words.data(), static_cast<u32>(words.size()));
    EXPECT_EQ(taken, words.size() - 1);
    EXPECT_FALSE(mdec_dma_write_ready());
    ASSERT_TRUE(mdec_dma_read_ready());
    u32 status = cpu.read32(kStatus);
    EXPECT_TRUE(status & (1u << 27)) << "output DMA request";
    EXPECT_FALSE(status & (1u << 28));

    // The buffer is larger than the 128 words that 256 pixels of two bytes fill, so the returned
    // count shows that the read stops at the end of the output.
    std::vector<u32> out(200, 0xDEADBEEF);
    u32 read = mdec_dma_read_words(out.data(), 200);
    EXPECT_EQ(read, 512u / 4);
    EXPECT_FALSE(mdec_dma_read_ready());
    auto want = expected(h, 1)[0];
    // Brings a component to five bits: 0 gives (128 + 4) >> 3 = 16, while 127 gives (252 + 4) >> 3
    // = 32, which is held to 31.
    auto five = [](int component) { return std::min((((component + 128) & ~3) + 4) >> 3, 31); };
    for (int p = 0; p < 256; p++) {
        u16 got = static_cast<u16>(out[p / 2] >> (16 * (p % 2)));
        Rgb w = want[p];
        u16 expect = static_cast<u16>(five(w.r) | five(w.g) << 5 | five(w.b) << 10 | 0x8000);
        ASSERT_EQ(got, expect) << "pixel " << p;
    }
    EXPECT_EQ(mdec_dma_write_words(words.data() + taken, 1), 1u) << "input goes on once the output is read";
}

TEST_F(Mdec, ChromaWrapAndSignedOutput)
{
    // Scale column 0 only, at its largest: a DC value of 511 gives samples of 127 everywhere.
    std::vector<u16> sp(64, 0);
    // 0x7FF8 is stored as 4095. By the model's formulas, 511 with a zero quantiser entry gives 511
    // × 32 = 16352, the two passes give 2044 and 255, and the clamp makes that 127.
    for (int n = 0; n < 8; n++)
        sp[n] = 0x7FF8;
    send({0x60000000});
    send(as_words(sp));
    std::vector<u16> h = {0x01FF, 0xFE00, 0x0000, 0xFE00};  // Cr = 127, Cb = 0
    for (int i = 0; i < 4; i++)
        h.insert(h.end(), {0x01FF, 0xFE00});  // Y = 127
    std::vector<u32> words = as_words(h);

    send({0x20000000 | 2u << 27 | static_cast<u32>(words.size())});
    send(words);
    std::vector<u8> out = read_output(768 / 4);
    Rgb w = colour(127, 0, 127);
    EXPECT_EQ(w.r, -128) << "127 + 178 wraps to -207";
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], w.g + 128);
    EXPECT_EQ(out[2], 0xFF);

    // Bit 26 selects signed output: the same samples without the offset of 128, so -128 comes out
    // as 0x80 and 127 as 0x7F.
    send({0x20000000 | 2u << 27 | 1u << 26 | static_cast<u32>(words.size())});
    send(words);
    out = read_output(768 / 4);
    EXPECT_EQ(out[0], 0x80) << "signed output: -128";
    EXPECT_EQ(out[2], 0x7F);
}

TEST_F(Mdec, ZeroScaleDecodesToMidGreyAndMonochromeBlocks)
{
    std::vector<u16> h;
    // No table is uploaded in this test, so its result depends on the boot in SetUp leaving the
    // scale table at zero.
    for (int i = 0; i < 6; i++)
        h.insert(h.end(), {0x0123, 0xFE00});
    std::vector<u32> words = as_words(h);
    send({0x20000000 | 2u << 27 | static_cast<u32>(words.size())});
    send(words);
    std::vector<u8> out = read_output(768 / 4);
    EXPECT_EQ(out, std::vector<u8>(768, 0x80)) << "a zero scale table gives zero samples";

    // 8-bit monochrome: each block is 64 bytes, signed or offset by 128.
    send({0x20000000 | 1u << 27 | 2});
    // Each word is a full block, with DC halfword 0x0123 in the low half and the end code in the
    // high half.
    send({0xFE000123, 0xFE000123});
    out = read_output(2 * 64 / 4);
    EXPECT_EQ(out, std::vector<u8>(128, 0x80));
    MdecDebugState s;
    mdec_debug_get_state(&s);
    EXPECT_EQ(s.decode_blocks, 2u);
    EXPECT_EQ(s.decode_stop_reason, 1u) << "all input used";
}

TEST_F(Mdec, TablesAsStoredAndTheSaveStateSection)
{
    std::vector<u16> q(32);
    for (int i = 0; i < 32; i++)
        q[i] = static_cast<u16>((2 * i + 1) << 8 | (2 * i));
    send({0x40000000});  // bit 0 clear: one table serves both
    send(as_words(q));
    std::vector<u16> sp(64, 0);
    sp[1] = 0x7FF8;  // row 0, column 1
    send({0x60000000});
    send(as_words(sp));

    ASSERT_EQ(mdec_snapshot_bytes(), 340u + 2 * 64) << "the received parameters travel with the state";
    std::vector<u8> saved(mdec_snapshot_bytes());
    mdec_snapshot_write(saved.data());
    EXPECT_EQ(psx_load_le32(saved.data()), 2u);
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(saved[68 + i], i) << "luminance table";
        EXPECT_EQ(saved[132 + i], i) << "chrominance table, a copy";
    }
    EXPECT_EQ(static_cast<s16>(psx_load_le16(saved.data() + 196 + 2 * 8)), 4095) << "stored transposed, >> 3";

    // A decode half received survives a save and load.
    send({0x20000000 | 2u << 27 | 4, 0xFE000000});
    std::vector<u8> mid(mdec_snapshot_bytes());
    mdec_snapshot_write(mid.data());
    // Initialising the device first means that the half-received decode can come back from the
    // snapshot alone.
    mdec_init();
    ASSERT_TRUE(mdec_snapshot_read(mid.data(), static_cast<u32>(mid.size())));

    // Malformed sections are refused and change nothing.
    std::vector<u8> bad = mid;
    psx_store_le32(bad.data() + 48, 10);  // output position past the output size
    EXPECT_FALSE(mdec_snapshot_read(bad.data(), static_cast<u32>(bad.size())));
    bad = mid;
    psx_store_le32(bad.data(), 3);
    EXPECT_FALSE(mdec_snapshot_validate(bad.data(), static_cast<u32>(bad.size())));
    bad = mid;
    psx_store_le32(bad.data() + 324, 0x400001);
    EXPECT_FALSE(mdec_snapshot_read(bad.data(), static_cast<u32>(bad.size())));
    EXPECT_FALSE(mdec_snapshot_read(mid.data(), 339));
    std::vector<u8> now(mdec_snapshot_bytes());
    mdec_snapshot_write(now.data());
    EXPECT_EQ(now, mid);
    EXPECT_EQ(cpu.read32(kStatus) & 0xFFFF, 2u) << "three words still missing";
}

TEST_F(Mdec, ResetKeepsTablesAndActivityAges)
{
    EXPECT_EQ(mdec_color_age_cycles(), -1) << "never decoded";
    EXPECT_FALSE(mdec_recently_active(100));
    send({0x20000000 | 2u << 27 | 3, 0xFE000000, 0xFE000000});
    EXPECT_TRUE(cpu.read32(kStatus) & (1u << 29));
    // Writing bit 31 to the control port drops the decode that still waits for its third word. The
    // next word sent is then read as a command and not as data.
    cpu.write32(kStatus, 0x80000000);
    EXPECT_EQ(cpu.read32(kStatus), kPowerOnStatus) << "reset: idle, 15-bit, block 4";
    send({0x20000000 | 2u << 27 | 1, 0xFE000000});
    EXPECT_EQ(mdec_color_age_cycles(), 0);
    // 169344 + 338688 = 508032 cycles is the last age at which a window of 1 still counts as
    // active; one cycle more ends it.
    psx_advance_cycles(169344 + 338688);
    cpu.read32(kStatus);
    EXPECT_TRUE(mdec_recently_active(1));
    psx_advance_cycles(1);
    cpu.read32(kStatus);
    EXPECT_FALSE(mdec_recently_active(1));
}

}  // namespace

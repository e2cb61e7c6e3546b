// The screens' packet set-up on the compiled text (and in lockstep with the interpreter): the page table
// copied into the frame, both buffers' dim tiles, mode packets and blocks filled byte for byte as the
// header routines and the fixed fields make them and nothing else, the inner loops' calls in order, the
// registers restored; the entries inside the head, and a resume after the top picture's loop. The header
// routines are rows doing what the graphics library documents (screen_packets.h).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "screen_packets.h"
#include "support/bios_lockstep.h"

namespace KV_TEST_FILE {

using namespace screen;

constexpr u32 kSetUp = 0x801CD068, kHeadRest = 0x801CD124, kLastWord = 0x801CD154;
constexpr u32 kFrame = BiosMachine::kStack - 160;
constexpr u32 kS7 = 23;

// A page table of the test's own, every word different, so that a word read from the wrong place shows.
constexpr u32 kTable[18] = {64, 128, 192, 0xAAA, 0xBBB, 0xCCC, 320, 384, 448, 512, 576, 640, 0, 256, 0, 256, 512, 256};

u8 before(u32 a) { return static_cast<u8>(a * 7 + 0x31); }

// The packets of both buffers and the stack below the caller hold a pattern from before.
void fill_before()
{
    for (u32 a = kBlock; a < kBlock + 2 * kBlockSize; a++)
        psx_write_byte(a, before(a));
    for (u32 a = kDimTile; a < kDimTile + 32; a++)
        psx_write_byte(a, before(a));
    for (u32 a = kDimMode; a < kDimMode + 24; a++)
        psx_write_byte(a, before(a));
    for (u32 a = kFrame - 64; a < BiosMachine::kStack; a++)
        psx_write_byte(a, before(a));
    for (u32 i = 0; i < 18; i++)
        psx_write_word(kPageTable + 4 * i, kTable[i]);
}

void mark_saved_registers(CPUState& cpu)
{
    for (u32 r = kS0; r <= kS7; r++)
        cpu.gpr[r] = 0x5A000000 | r;
    cpu.gpr[kFp] = 0x5A00001E;
}

// The memory the set-up leaves: the pattern with the headers and fixed fields written over it.
struct Image {
    std::vector<u8> bytes;
    u32 lo;
    explicit Image(u32 lo_, u32 size) : bytes(size), lo(lo_)
    {
        for (u32 i = 0; i < size; i++)
            bytes[i] = before(lo + i);
    }
    void byte(u32 a, u32 v) { bytes[a - lo] = static_cast<u8>(v); }
    void half(u32 a, u32 v) { byte(a, v), byte(a + 1, v >> 8); }
    void word(u32 a, u32 v) { half(a, v), half(a + 2, v >> 16); }
    // The first offset that differs from memory, or "".
    std::string faults(GameMachine& m) const
    {
        std::string out;
        for (u32 i = 0; i < bytes.size(); i++)
            if (m.read8(lo + i) != bytes[i])
                out += " +" + std::to_string(i);
        return out;
    }
};

struct Field {
    u32 offset;
    int x, y, u, v, w, h;  // -1: not written
};
const Field kSprites[] = {
    {0, 0, 0, 0, 0, 256, 240},       {20, 256, 0, 0, 0, 256, 240},    {40, 512, 0, 0, 0, 128, 240},
    {84, -1, -1, 0, 0, 256, 30},     {104, -1, -1, 0, 0, 224, 30},    {172, 0, 0, 0, 0, 256, 256},
    {192, 256, 0, 0, 0, 256, 256},   {212, 512, 0, 0, 0, 128, 256},   {232, 0, 256, 0, 0, 256, 240},
    {252, 256, 256, 0, 0, 256, 240}, {272, 512, 256, 0, 0, 128, 240},
};
// Each sprite's page packet and its page: colour mode, table index of x, of y.
struct Page {
    u32 packet, mode, x, y;
};
const Page kPages[] = {{60, 0, 0, 12},  {68, 0, 1, 13},   {76, 0, 2, 14},  {124, 0, 0, 12},
                       {132, 0, 1, 13}, {292, 1, 6, 12},  {300, 1, 7, 13}, {308, 1, 8, 14},
                       {316, 1, 9, 15}, {324, 1, 10, 16}, {332, 1, 11, 17}};

Image expected_block(u32 b)
{
    const u32 base = block_of(b);
    Image img(base, kBlockSize);
    for (const Field& f : kSprites) {
        const u32 s = base + f.offset;
        img.byte(s + 3, 4);
        img.byte(s + 7, 0x64);
        img.half(s + 14, palette_word(0, 480));
        if (f.x >= 0)
            img.half(s + 8, f.x), img.half(s + 10, f.y);
        img.byte(s + 12, f.u), img.byte(s + 13, f.v), img.half(s + 16, f.w), img.half(s + 18, f.h);
    }
    for (const Page& p : kPages) {
        img.byte(base + p.packet + 3, 1);
        img.word(base + p.packet + 4, draw_mode(0, 0, page_word(p.mode, 0, kTable[p.x], kTable[p.y])));
    }
    const u32 c1 = base + 140, c2 = base + 156;
    for (u32 c : {c1, c2})
        img.byte(c + 3, 3), img.byte(c + 7, 0x60);
    img.byte(c1 + 4, 0), img.byte(c1 + 5, 0), img.byte(c1 + 6, 0);
    img.half(c1 + 8, 80), img.half(c1 + 10, 258), img.half(c1 + 12, 480), img.half(c1 + 14, 30);
    img.half(c2 + 10, 255), img.half(c2 + 14, 3);
    return img;
}

Image expected_dim_tile(u32 b)
{
    const u32 t = kDimTile + 16 * b;
    Image img(t, 16);
    img.byte(t + 3, 3), img.byte(t + 7, 0x62);  // semi-transparent
    img.byte(t + 4, 16), img.byte(t + 5, 16), img.byte(t + 6, 16);
    img.half(t + 8, 0), img.half(t + 10, 0), img.half(t + 12, 640), img.half(t + 14, 480);
    return img;
}

Image expected_dim_mode(u32 b)
{
    const u32 p = kDimMode + 12 * b;
    Image img(p, 12);
    img.byte(p + 3, 2);
    img.word(p + 4, draw_mode(1, 0, page_word(0, 2, 640, 0)));
    img.word(p + 8, 0xE2000000);
    return img;
}

// The rows one buffer's pass enters: the dim tile and its mode, three top-picture passes, two banner
// passes with their tiles, six large-picture passes.
std::vector<u32> buffer_rows()
{
    std::vector<u32> rows = {kTileHeader, kSemiTransparent, kPageWord, kModePacket};
    for (int k = 0; k < 11; k++) {
        rows.insert(rows.end(), {kSpriteHeader, kPaletteWord, kPageWord, kPagePacket});
        if (k == 3 || k == 4)
            rows.push_back(kTileHeader);
    }
    return rows;
}

std::vector<u32> physical(std::vector<u32> rows)
{
    for (u32& r : rows)
        r &= 0x1FFFFFFF;
    return rows;
}

struct FrameAtFirstCall {
    u32 sp = 0;
    std::vector<u32> words;  // sp+24 .. sp+119
};

TEST(ScreenSetUp, FillsBothBuffersFromThePageTableAndReturnsWithTheRegistersRestored)
{
    GameMachine m;
    FrameAtFirstCall frame;
    HeaderRows rows(m, [&frame](CPUState& cpu) {
        frame.sp = cpu.gpr[kSp];
        for (u32 off = 24; off < 120; off += 4)
            frame.words.push_back(psx_read_word(cpu.gpr[kSp] + off));
    });
    fill_before();
    mark_saved_registers(m.cpu);
    ASSERT_TRUE(m.call(kSetUp));

    ASSERT_EQ(frame.sp, kFrame) << "the 160-byte frame";
    for (u32 i = 0; i < 18; i++)
        EXPECT_EQ(frame.words[i], kTable[i]) << "frame word sp+" << 24 + 4 * i << " is T[" << i << "]";
    for (u32 off : {96u, 104u, 112u})
        EXPECT_EQ(frame.words[(off - 24) / 4], 0u) << "sp+" << off << " cleared";
    for (u32 off : {100u, 108u, 116u}) {
        const u32 a = kFrame + off;
        EXPECT_EQ(frame.words[(off - 24) / 4],
                  before(a) | before(a + 1) << 8 | before(a + 2) << 16 | static_cast<u32>(before(a + 3)) << 24)
            << "sp+" << off << " untouched";
    }
    for (u32 i = 0; i < 18; i++)
        EXPECT_EQ(m.read32(kPageTable + 4 * i), kTable[i]) << "the table itself unchanged";

    std::vector<u32> order = buffer_rows(), second = buffer_rows();
    order.insert(order.end(), second.begin(), second.end());
    order.push_back(BiosMachine::kReturn);
    EXPECT_EQ(m.row_order(), physical(order)) << "loops of 3, 2 and 6 passes, twice";

    for (u32 b = 0; b < 2; b++) {
        SCOPED_TRACE(b);
        EXPECT_EQ(expected_block(b).faults(m), "") << "the bytes of the block that differ";
        EXPECT_EQ(expected_dim_tile(b).faults(m), "") << "the dim tile";
        EXPECT_EQ(expected_dim_mode(b).faults(m), "") << "the mode packet";
        // The page words asked for, in the loops' order.
        const std::vector<RowCall>& pages = m.calls(kPageWord);
        ASSERT_EQ(pages.size(), 24u);
        const RowCall& dim = pages[12 * b];
        EXPECT_EQ((std::vector<u32>{dim.gpr[kA0], dim.gpr[kA1], dim.gpr[kA2], dim.gpr[kA3]}),
                  (std::vector<u32>{0, 2, 640, 0}));
        for (u32 k = 0; k < 11; k++) {
            const RowCall& c = pages[12 * b + 1 + k];
            const Page& p = kPages[k];
            EXPECT_EQ((std::vector<u32>{c.gpr[kA0], c.gpr[kA1], c.gpr[kA2], c.gpr[kA3]}),
                      (std::vector<u32>{p.mode, 0, kTable[p.x], kTable[p.y]}))
                << "page of sprite " << k;
        }
    }
    EXPECT_EQ(rows.mode_windows, (std::vector<u32>{0, 0})) << "no texture window, at sp+16";
    // Nothing but the packets, the frame and the stack below it is written.
    for (const StoreRecord& s : m.stores()) {
        const u32 a = s.address | 0x80000000;
        const bool packets = (a >= kBlock && a < kBlock + 2 * kBlockSize) || (a >= kDimTile && a < kDimTile + 32) ||
                             (a >= kDimMode && a < kDimMode + 24);
        EXPECT_TRUE(packets || (a >= kFrame && a < BiosMachine::kStack)) << std::hex << a;
    }

    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    for (u32 r = kS0; r <= kS7; r++)
        EXPECT_EQ(m.cpu.gpr[r], 0x5A000000 | r) << "s" << r - kS0 << " restored";
    EXPECT_EQ(m.cpu.gpr[kFp], 0x5A00001Eu);
}

// Entered past the frame's set-up, on a frame and a1 of the test's: only the rest of the head runs, on
// the sp it finds, and the loop starts with its registers.
struct HeadEntry {
    u32 entry;
    std::vector<u32> frame_words_set;  // the offsets the rest writes
};
const HeadEntry kHeadEntries[] = {
    {kHeadRest, {84, 88, 92, 96, 104, 112}},
    {kLastWord, {112}},
};
constexpr u32 kEntryA1 = 0x80120000, kEntrySp = 0x801FE000;

void head_entry_scenario(GameMachine& m, u32 entry)
{
    fill_before();
    for (u32 a = kEntrySp; a < kEntrySp + 160; a++)
        psx_write_byte(a, before(a));
    for (u32 i = 0; i < 6; i++)
        psx_write_word(kEntryA1 + 4 * i, 0xC0DE0000 | i);
    m.stop_at(kTileHeader);
    m.cpu.gpr[kSp] = kEntrySp;
    m.cpu.gpr[kA1] = kEntryA1;
    m.cpu.gpr[22] = 0;  // s6: buffer 0's tile
    m.run_from(entry);
}

TEST(ScreenSetUp, EnteredInsideTheHeadItRunsOnlyItsRestOnTheFrameItFinds)
{
    for (const HeadEntry& c : kHeadEntries) {
        SCOPED_TRACE(c.entry);
        GameMachine m;
        head_entry_scenario(m, c.entry);
        ASSERT_EQ(m.calls(kTileHeader).size(), 1u) << "on to the loop's first call";
        const RowCall& at = m.calls(kTileHeader)[0];
        EXPECT_EQ(at.gpr[kSp], kEntrySp) << "sp not lowered again";
        EXPECT_EQ(at.gpr[kA0], kDimTile) << "buffer 0's tile (s6 = 0)";
        EXPECT_EQ(at.gpr[kRa], 0x801CD16Cu);
        for (u32 off = 0; off < 160; off += 4) {
            const u32 a = kEntrySp + off;
            u32 want = before(a) | before(a + 1) << 8 | before(a + 2) << 16 | static_cast<u32>(before(a + 3)) << 24;
            bool set = false;
            for (u32 s : c.frame_words_set)
                set = set || s == off;
            if (set)
                want = off < 96 ? 0xC0DE0000 | (3 + (off - 84) / 4) : 0;
            EXPECT_EQ(m.read32(a), want) << "sp+" << off;
        }
        if (c.entry == kHeadRest) {
            EXPECT_EQ(at.gpr[kS7], kEntrySp + 24);
            EXPECT_EQ(at.gpr[21], 256u) << "s5";
            EXPECT_EQ(at.gpr[kFp], 240u);
            EXPECT_EQ(at.gpr[22], 0u) << "s6";
        }
    }
}

// A resume after the top picture's loop (0x801CD268) with s0 the block base: the top picture's fields
// are written there and the rest of that buffer's pass and the return follow from the frame.
constexpr u32 kResumeSp = 0x801FE000;
void resume_scenario(GameMachine& m)
{
    fill_before();
    for (u32 a = kResumeSp; a < kResumeSp + 160; a++)
        psx_write_byte(a, before(a));
    for (u32 i = 0; i < 18; i++)
        psx_write_word(kResumeSp + 24 + 4 * i, kTable[i]);
    psx_write_word(kResumeSp + 96, 1);  // buffer 1's pass
    psx_write_word(kResumeSp + 104, kBlockSize);
    psx_write_word(kResumeSp + 112, 12);
    for (u32 r = 0; r < 10; r++)
        psx_write_word(kResumeSp + 120 + 4 * r, 0x5A000000 | (r < 8 ? kS0 + r : 0x1E));
    psx_write_word(kResumeSp + 156, BiosMachine::kReturn);
    m.cpu.gpr[kSp] = kResumeSp;
    m.cpu.gpr[kS0] = block_of(1);
    m.cpu.gpr[21] = 256;  // s5
    m.cpu.gpr[kFp] = 240;
    m.cpu.gpr[22] = 16;  // s6
    m.cpu.gpr[kS7] = kResumeSp + 24;
    m.run_from(0x801CD268);
}

TEST(ScreenSetUp, AResumeAfterTheTopPicturesLoopGoesOnWithTheBlockBaseInS0)
{
    GameMachine m;
    HeaderRows rows(m);
    resume_scenario(m);
    const std::vector<u32> all = buffer_rows();
    std::vector<u32> order(all.begin() + 4 + 12, all.end());  // from the banners on
    order.push_back(BiosMachine::kReturn);
    EXPECT_EQ(m.row_order(), physical(order));
    EXPECT_EQ(m.calls(kSpriteHeader)[0].gpr[kA0], block_of(1) + 84) << "B1 first";
    // The whole block as a full pass leaves it but the top picture's headers and pages, which the
    // resumed run did not make.
    Image img = expected_block(1);
    for (u32 k = 0; k < 3; k++) {
        const u32 s = block_of(1) + 20 * k, p = block_of(1) + 60 + 8 * k;
        for (u32 a : {s + 3, s + 7, s + 14, s + 15, p + 3, p + 4, p + 5, p + 6, p + 7})
            img.byte(a, before(a));
    }
    EXPECT_EQ(img.faults(m), "");
    EXPECT_EQ(m.cpu.gpr[kSp], kResumeSp + 160);
    EXPECT_EQ(m.cpu.gpr[kS0], 0x5A000000u | kS0) << "restored from the frame";
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
}

TEST(ScreenSetUp, CompiledAndInterpretedAgreeInLockstep)
{
    expect_game_lockstep([](GameMachine& m) {
        HeaderRows rows(m);
        fill_before();
        mark_saved_registers(m.cpu);
        m.call(kSetUp);
    });
    for (const HeadEntry& c : kHeadEntries)
        expect_game_lockstep([&c](GameMachine& m) { head_entry_scenario(m, c.entry); });
    expect_game_lockstep([](GameMachine& m) {
        HeaderRows rows(m);
        resume_scenario(m);
    });
}

}  // namespace KV_TEST_FILE

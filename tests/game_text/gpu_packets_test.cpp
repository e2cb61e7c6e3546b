// The GPU library's packet builders on the compiled text, in lockstep with the interpreter too: the 21 initialisers
// (length byte, command byte, a poly-line's terminator, nothing else) and the five packets of two drawing-state
// words, whose words come from the command-word routines of the image.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

// Entry addresses in the image, then guest scratch memory. kRect lies 256 bytes above kPacket, so
// the 64 bytes filled and checked there never touch a rectangle. kLink fits in 24 bits because the
// length shares its word, in the top byte.
constexpr u32 kTextureWindow = 0x801D57C8, kDrawArea = 0x801D5804, kDrawOffset = 0x801D5888;
constexpr u32 kMaskBits = 0x801D58CC, kDrawMode = 0x801D58F8, kTexturedTriangleBytes = 0x801D3F8C;
constexpr u32 kDrawModeWord = 0x801D5DF8, kTextureWindowWord = 0x801D602C;
constexpr u32 kWidthLimit = 0x801DE320, kHeightLimit = 0x801DE322;
constexpr u32 kPacket = 0x80100000, kRect = 0x80100100, kLink = 0x00ABCDEF;
constexpr u32 kTerminator = 0x55555555;

// One entry's expected result. Where a terminator exists it is the packet's last word, so its
// offset is four times the length: length 5 puts it at byte 20.
struct Initialiser {
    u32 entry;
    u8 length, command;
    u32 terminator_at;  // 0: none
};
const Initialiser kInitialisers[] = {
    {0x801D3F74, 4, 0x20, 0},  {0x801D3F88, 7, 0x24, 0},  {0x801D3F9C, 6, 0x30, 0},  {0x801D3FB0, 9, 0x34, 0},
    {0x801D3FC4, 5, 0x28, 0},  {0x801D3FD8, 9, 0x2C, 0},  {0x801D3FEC, 8, 0x38, 0},  {0x801D4000, 12, 0x3C, 0},
    {0x801D4014, 3, 0x74, 0},  {0x801D4028, 3, 0x7C, 0},  {0x801D403C, 4, 0x64, 0},  {0x801D4050, 2, 0x68, 0},
    {0x801D4064, 2, 0x70, 0},  {0x801D4078, 2, 0x78, 0},  {0x801D408C, 3, 0x60, 0},  {0x801D40A0, 3, 0x40, 0},
    {0x801D40B4, 4, 0x50, 0},  {0x801D40C8, 5, 0x48, 20}, {0x801D40E8, 7, 0x58, 28}, {0x801D4108, 6, 0x4C, 24},
    {0x801D4128, 9, 0x5C, 36},
};

// The step of 7 is odd, so no two of the 64 bytes are equal and a stray or shifted write shows up.
u8 pattern(u32 i) { return u8(0x91 + 7 * i); }

// A packet linked into a list, its command byte with both attribute bits set, every other byte a pattern; the
// initialiser, then the packet's 64 bytes.
std::vector<u8> initialise(GameMachine& m, u32 entry, u32 v0 = 0)
{
    for (u32 i = 0; i < 64; i++)
        psx_write_byte(kPacket + i, pattern(i));
    // Little-endian, so the link fills bytes 0 to 2 and 0x0F lands in byte 3. No initialiser in
    // the table has length 15, so a length left unwritten cannot pass.
    psx_write_word(kPacket, 0x0F000000 | kLink);
    // 0x23 has bits 0 and 1 set, while every command in the table has them clear. Merging the
    // command into the old byte, not replacing it, would fail even for 0x20.
    psx_write_byte(kPacket + 7, 0x23);
    m.cpu.gpr[kV0] = v0;
    // EXPECT, because gtest's ASSERT macros need a function returning void.
    EXPECT_TRUE(m.call(entry, {kPacket}));
    std::vector<u8> bytes;
    for (u32 i = 0; i < 64; i++)
        bytes.push_back(m.read8(kPacket + i));
    return bytes;
}

TEST(PacketInitialisers, EachWritesItsLengthCommandAndTerminatorAndNothingElse)
{
    for (const Initialiser& c : kInitialisers) {
        SCOPED_TRACE(testing::Message() << std::hex << c.entry);
        GameMachine m;
        const std::vector<u8> bytes = initialise(m, c.entry);
        EXPECT_EQ(bytes[3], c.length);
        EXPECT_EQ(bytes[7], c.command) << "the attribute bits cleared";
        EXPECT_EQ(m.read32(kPacket) & 0xFFFFFF, kLink) << "still linked";
        // The longest packet, length 12, ends at byte 52, so this also covers bytes past the end.
        // Bytes 0 to 2 are left out because the link check above covers them.
        for (u32 i = 0; i < 64; i++) {
            const bool terminator = c.terminator_at && i >= c.terminator_at && i < c.terminator_at + 4;
            if (i != 3 && i != 7 && !terminator && i > 2) {
                EXPECT_EQ(bytes[i], pattern(i)) << "byte " << i;
            }
        }
        if (c.terminator_at) {
            EXPECT_EQ(m.read32(kPacket + c.terminator_at), kTerminator);
        }
        // The registers left behind are checked too: the command in v0 and, for poly-lines, the
        // terminator in v1.
        EXPECT_EQ(m.cpu.gpr[kV0], c.command);
        if (c.terminator_at) {
            EXPECT_EQ(m.cpu.gpr[kV1], kTerminator);
        }
    }
}

// This entry is 4 bytes, one MIPS instruction, past the table's 0x801D3F88, so the length 7 is not
// loaded. The low byte of the caller's v0 is stored instead: 0x1234 gives 0x34.
TEST(PacketInitialisers, TheTexturedTrianglesSecondEntryTakesTheLengthFromV0)
{
    GameMachine m;
    const std::vector<u8> bytes = initialise(m, kTexturedTriangleBytes, 0x1234);
    EXPECT_EQ(bytes[3], 0x34);
    EXPECT_EQ(bytes[7], 0x24);
}

// ---- the drawing-state packets ------------------------------------------------------------------------

void limits()
{
    // Both limits lie above every corner in kAreaCases, the largest being 335 and 247.
    psx_write_half(kWidthLimit, 1024);
    psx_write_half(kHeightLimit, 512);
}

void linked_packet()
{
    // Twelve bytes cover the link word and both state words. The old length, 7, differs from the 2
    // expected afterwards.
    for (u32 i = 0; i < 12; i++)
        psx_write_byte(kPacket + i, pattern(i));
    psx_write_word(kPacket, 0x07000000 | kLink);
}

// Use after call_saved, which seeds the s0 and s1 values compared here. A MIPS callee must give
// back both, and the stack pointer, unchanged.
void expect_packet(GameMachine& m, u32 first, u32 second)
{
    EXPECT_EQ(m.read32(kPacket), 0x02000000 | kLink) << "length 2, the link kept";
    EXPECT_EQ(m.read32(kPacket + 4), first);
    EXPECT_EQ(m.read32(kPacket + 8), second);
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    EXPECT_EQ(m.cpu.gpr[kS0], 0x5050u);
    EXPECT_EQ(m.cpu.gpr[kS1], 0x5151u);
}

bool call_saved(GameMachine& m, u32 entry, std::initializer_list<u32> args)
{
    m.cpu.gpr[kS0] = 0x5050;
    m.cpu.gpr[kS1] = 0x5151;
    return m.call(entry, args);
}

TEST(StatePackets, TheMaskWordCarriesBothFlagsAndASecondWordOf0)
{
    // Values such as 5 and 9 show that any nonzero argument counts as a flag: check gives bit 1,
    // set gives bit 0.
    const struct {
        u32 check, set, word;
    } cases[] = {{0, 0, 0xE6000000}, {5, 0, 0xE6000002}, {0, 9, 0xE6000001}, {1, 1, 0xE6000003}};
    for (const auto& c : cases) {
        GameMachine m;
        linked_packet();
        ASSERT_TRUE(call_saved(m, kMaskBits, {kPacket, c.check, c.set}));
        expect_packet(m, c.word, 0);
        EXPECT_EQ(m.cpu.gpr[kV0], c.word);
    }
}

// Corners hold y from bit 10 up and x below it. For 16,8 320x240 the last pixel is 16+320-1=335
// and 8+240-1=247.
struct AreaCase {
    s16 x, y, w, h;
    u32 top_left, bottom_right;
};
const AreaCase kAreaCases[] = {
    {16, 8, 320, 240, 0xE3000000 | 8 << 10 | 16, 0xE4000000 | 247 << 10 | 335},
    {10, 20, 0, 0, 0xE3000000 | 20 << 10 | 10, 0xE4000000 | 19 << 10 | 9},  // width 0: x - 1
    {0, 0, 0, 0, 0xE3000000, 0xE4000000},                                   // -1 clamps to 0
};

void area_scenario(GameMachine& m, const AreaCase& c)
{
    limits();
    linked_packet();
    psx_write_half(kRect, u16(c.x));
    psx_write_half(kRect + 2, u16(c.y));
    psx_write_half(kRect + 4, u16(c.w));
    psx_write_half(kRect + 6, u16(c.h));
    ASSERT_TRUE(call_saved(m, kDrawArea, {kPacket, kRect}));
}

TEST(StatePackets, TheDrawAreasCornerIsTheLastPixelInsideBeforeItIsClamped)
{
    for (const AreaCase& c : kAreaCases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        GameMachine m;
        area_scenario(m, c);
        expect_packet(m, c.top_left, c.bottom_right);
        // v0 holds the second word here, whereas the mask, offset and texture window packets
        // return their first.
        EXPECT_EQ(m.cpu.gpr[kV0], c.bottom_right);
    }
}

TEST(StatePackets, TheDrawOffsetTakesBothSignedHalves)
{
    GameMachine m;
    linked_packet();
    psx_write_half(kRect, 100);
    psx_write_half(kRect + 2, u16(-2));
    ASSERT_TRUE(call_saved(m, kDrawOffset, {kPacket, kRect}));
    // Masking y to 11 bits keeps its sign out of the command byte: -2 becomes 0x7FE, and the whole
    // word 0xE53FF064.
    const u32 word = 0xE5000000 | (u32(-2) & 0x7FF) << 11 | 100;
    expect_packet(m, word, 0);
    EXPECT_EQ(m.cpu.gpr[kV0], word);
}

// The words of the command-word routines themselves, called directly.
u32 word_of(GameMachine& m, u32 entry, std::initializer_list<u32> args)
{
    EXPECT_TRUE(m.call(entry, args));
    return m.cpu.gpr[kV0];
}

void window_rect()
{
    psx_write_half(kRect, 32);
    psx_write_half(kRect + 2, 64);
    psx_write_half(kRect + 4, 16);
    psx_write_half(kRect + 6, 8);
}

TEST(StatePackets, TheTextureWindowOf0IsAZeroWordAndARectangleItsWindowWord)
{
    for (u32 rect : {0u, kRect}) {
        GameMachine m;
        window_rect();
        linked_packet();
        // Asked of the image's own routine, so the test pins how the packet is assembled; only the
        // 0xE2 command byte is checked independently. It runs before call_saved because it
        // overwrites v0.
        const u32 want = rect ? word_of(m, kTextureWindowWord, {kRect}) : 0;
        if (rect) {
            EXPECT_EQ(want >> 24, 0xE2u);
        }
        ASSERT_TRUE(call_saved(m, kTextureWindow, {kPacket, rect}));
        expect_packet(m, want, 0);
        EXPECT_EQ(m.cpu.gpr[kV0], want);
    }
}

void mode_scenario(GameMachine& m, u32 page, u32 window)
{
    window_rect();
    linked_packet();
    // The MIPS convention reserves 16 stack bytes for the four register arguments, so the fifth
    // sits just above them and must be written before the call.
    psx_write_word(BiosMachine::kStack + 16, window);  // the fifth argument
    ASSERT_TRUE(call_saved(m, kDrawMode, {kPacket, 1, 1, page}));
}

TEST(StatePackets, TheDrawModeTakesTheLowHalfOfThePageAndTheFifthArgumentsWindow)
{
    for (u32 window : {0u, kRect}) {
        GameMachine m;
        // word_of reads the rectangle below, before mode_scenario writes the same values again.
        window_rect();
        // 0x2345 is the low half of the 0x12345 passed as the page later, so a page not cut to 16
        // bits would have to yield the same word to pass.
        const u32 mode = word_of(m, kDrawModeWord, {1, 1, 0x2345});
        const u32 texture = window ? word_of(m, kTextureWindowWord, {kRect}) : 0;
        mode_scenario(m, 0x12345, window);
        expect_packet(m, mode, texture);
        EXPECT_EQ(m.cpu.gpr[kV0], texture);
    }
}

// Each scenario writes its own packet, rectangle and limits, so none depends on an earlier one.
TEST(StatePackets, CompiledAndInterpretedAgreeInLockstep)
{
    for (const Initialiser& c : kInitialisers)
        expect_game_lockstep([&c](GameMachine& m) { initialise(m, c.entry); });
    expect_game_lockstep([](GameMachine& m) { initialise(m, kTexturedTriangleBytes, 0x1234); });
    expect_game_lockstep([](GameMachine& m) {
        linked_packet();
        m.call(kMaskBits, {kPacket, 5, 0});
        m.call(kMaskBits, {kPacket, 0, 1});
    });
    for (const AreaCase& c : kAreaCases)
        expect_game_lockstep([&c](GameMachine& m) { area_scenario(m, c); });
    expect_game_lockstep([](GameMachine& m) {
        linked_packet();
        // One word fills both halves: x is 0x0064, or 100, and y is 0xFFFE, or -2.
        psx_write_word(kRect, 0xFFFE0064);
        m.call(kDrawOffset, {kPacket, kRect});
        // Replaces the offset's halves before the window calls, which reuse the same packet; the
        // last one takes the null rectangle path.
        window_rect();
        m.call(kTextureWindow, {kPacket, kRect});
        m.call(kTextureWindow, {kPacket, 0});
    });
    for (u32 window : {0u, kRect})
        expect_game_lockstep([window](GameMachine& m) { mode_scenario(m, 0x12345, window); });
}

}  // namespace KV_TEST_FILE

// The GPU library's command words on the compiled text, in lockstep with the interpreter too: the draw
// mode, the draw area's corners with their clamps, the draw offset and the texture window in both field
// layouts, the display's horizontal start of a rectangle, and the GPUSTAT read through its port cell.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "execution/game_text.h"
#include "game_text_decls.h"
#include "psx_cycles.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kDrawMode = 0x801D5DF8, kTopLeft = 0x801D5E50, kBottomRight = 0x801D5F1C;
constexpr u32 kDrawOffset = 0x801D5FE8, kTextureWindow = 0x801D602C, kDisplayStartX = 0x801D60B0;
constexpr u32 kStatus = 0x801D6160;
constexpr u32 kVariant = 0x801DE31C, kMirror = 0x801DE31F, kWidth = 0x801DE320, kHeight = 0x801DE322;
constexpr u32 kGp1Cell = 0x801DE3F0;
constexpr u32 kRect = 0x801F0000;  // a rectangle record in free RAM

void state(u8 variant, u16 width = 1024, u16 height = 512, u8 mirror = 0)
{
    psx_write_byte(kVariant, variant);
    psx_write_half(kWidth, width);
    psx_write_half(kHeight, height);
    psx_write_byte(kMirror, mirror);
}

void rect(s16 x, s16 y, s16 w, s16 h)
{
    psx_write_half(kRect, u16(x));
    psx_write_half(kRect + 2, u16(y));
    psx_write_half(kRect + 4, u16(w));
    psx_write_half(kRect + 6, u16(h));
}

// The draw mode: the standard layout keeps texture-page bits 0-8 and 11, the wide one bits 0-10 and 13.
struct ModeCase {
    u8 variant;
    u32 display, dither, page, word;
};
const ModeCase kModeCases[] = {
    {0, 0, 0, 0xFFFF, 0xE1000000u | 0x9FF}, {3, 1, 1, 0x0800, 0xE1000E00u},          {0, 1, 0, 0x0600, 0xE1000400u},
    {0xFF, 0, 2, 0x0000, 0xE1000200u},      {1, 0, 0, 0xFFFF, 0xE1000000u | 0x27FF}, {2, 1, 1, 0x1800, 0xE1001800u},
    {1, 7, 0, 0x2000, 0xE1003000u},
};

void mode_scenario(GameMachine& m, const ModeCase& c)
{
    state(c.variant);
    m.call(kDrawMode, {c.display, c.dither, c.page});
}

TEST(GpuWords, TheDrawModePlacesTheBitsOfEachLayout)
{
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(testing::Message() << "variant " << int(c.variant) << ", page " << std::hex << c.page);
        GameMachine m;
        mode_scenario(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], c.word);
        const bool wide = c.variant == 1 || c.variant == 2;
        EXPECT_EQ(m.cpu.gpr[kV1], 0xE1000000u | (c.dither ? (wide ? 0x800u : 0x200u) : 0u));
        EXPECT_EQ(m.cpu.gpr[kA2], c.page);
    }
}

// The corners: x and y by their low halves, signed, clamped to 0 .. limit - 1.
struct CornerCase {
    u32 entry;
    u8 variant;
    u16 width, height;
    u32 x, y, word, a1, a3;
};
const CornerCase kCornerCases[] = {
    {kBottomRight, 0, 1024, 512, 2000, 100, 0xE40193FF, 100, 1023},
    {kTopLeft, 0, 1024, 512, 0x0000FFFF, 0xFFFFFFF0, 0xE3000000, 0, 0},
    {kTopLeft, 3, 1024, 512, 0x00010005, 0x00020007, 0xE3001C05, 0x00020007, 0x00010005},
    {kBottomRight, 0, 1024, 512, 1024, 512, 0xE407FFFF, 511, 1023},
    {kTopLeft, 1, 1024, 1024, 1023, 1023, 0xE33FF3FF, 1023, 1023},
    {kBottomRight, 2, 1024, 1024, 5000, 0x8000, 0xE40003FF, 0, 1023},
    {kTopLeft, 2, 4096, 4096, 4000, 3000, 0xE3BB8FA0, 3000, 4000},
    {kBottomRight, 0, 256, 240, 300, 300, 0xE403BCFF, 239, 255},
};

void corner_scenario(GameMachine& m, const CornerCase& c)
{
    state(c.variant, c.width, c.height);
    m.call(c.entry, {c.x, c.y, 0x6666, 0x7777});
}

TEST(GpuWords, TheCornersClampToTheLimitsAndPlaceEachLayoutsFields)
{
    for (const CornerCase& c : kCornerCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.entry << " (" << c.x << ", " << c.y << ") variant "
                                        << int(c.variant));
        GameMachine m;
        corner_scenario(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], c.word);
        EXPECT_EQ(m.cpu.gpr[kA0], c.word & 0xFF000000);
        EXPECT_EQ(m.cpu.gpr[kA1], c.a1);
        EXPECT_EQ(m.cpu.gpr[kA2], u32(s32(s16(c.y))));
        EXPECT_EQ(m.cpu.gpr[kA3], c.a3);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

// The limits and the variant are read on every call.
TEST(GpuWords, TheLimitsAndTheVariantAreReadAgainOnEveryCall)
{
    GameMachine m;
    state(0, 1024, 512);
    m.call(kBottomRight, {2000, 2000});
    EXPECT_EQ(m.cpu.gpr[kV0], 0xE407FFFFu);
    state(1, 1024, 1024);
    m.call(kBottomRight, {2000, 2000});
    EXPECT_EQ(m.cpu.gpr[kV0], 0xE43FF3FFu);
    state(1, 64, 32);
    m.call(kTopLeft, {2000, 2000});
    EXPECT_EQ(m.cpu.gpr[kV0], 0xE301F03Fu);
}

// The draw offset: 11-bit fields in the standard layout, 12-bit in the wide one.
struct OffsetCase {
    u8 variant;
    u32 x, y, word;
};
const OffsetCase kOffsetCases[] = {
    {0, 0xFFFFFFFF, 0xFFFFFFFF, 0xE53FFFFF},
    {2, 0xFFFFFFFF, 0xFFFFFFFF, 0xE5FFFFFF},
    {3, 0xFFFFFFFF, 0xFFFFFFFF, 0xE53FFFFF},
    {9, 100, 200, 0xE5064064},
    {1, 100, 200, 0xE50C8064},
    {0, 0x800, 0x7FF, 0xE53FF800},
};

void offset_scenario(GameMachine& m, const OffsetCase& c)
{
    state(c.variant);
    m.call(kDrawOffset, {c.x, c.y});
}

TEST(GpuWords, TheDrawOffsetCutsItsFieldsToTheLayoutsWidth)
{
    for (const OffsetCase& c : kOffsetCases) {
        SCOPED_TRACE(testing::Message() << "variant " << int(c.variant) << std::hex << " (" << c.x << ", " << c.y
                                        << ")");
        GameMachine m;
        offset_scenario(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], c.word);
        EXPECT_EQ(m.cpu.gpr[kA0], 0xE5000000u);
    }
}

// The texture window: offsets from the low bytes of x and y in 8-pixel units, masks from the negated
// width and height; a null record gives 0 and stores nothing.
struct WindowCase {
    s16 x, y, w, h;
    u32 word;
};
const WindowCase kWindowCases[] = {
    {0, 0, 0, 0, 0xE2000000},   {0, 0, 256, 256, 0xE2000000},  {0, 0, 8, 8, 0xE20003FF},
    {0, 0, 64, 64, 0xE2000318}, {0x0108, 0, 0, 0, 0xE2000400}, {0x10, 0x28, 32, 16, 0xE2028BDC},
};

void window_scenario(GameMachine& m, const WindowCase& c)
{
    rect(c.x, c.y, c.w, c.h);
    m.call(kTextureWindow, {kRect});
}

TEST(GpuWords, TheTextureWindowPlacesOffsetsAndMasks)
{
    for (const WindowCase& c : kWindowCases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.w << ", " << c.h);
        GameMachine m;
        window_scenario(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], c.word);
        const u32 xmask = (u32(-c.w) & 0xFF) >> 3, ymask = (u32(-c.h) & 0xFF) >> 3;
        const u32 xoff = (u32(c.x) & 0xFF) >> 3, yoff = (u32(c.y) & 0xFF) >> 3;
        EXPECT_EQ(m.cpu.gpr[kA2], xmask);
        EXPECT_EQ(m.cpu.gpr[kV1], ymask);
        EXPECT_EQ(m.cpu.gpr[kA0], ymask << 5);
        EXPECT_EQ(m.cpu.gpr[kA1], 0xE2000000u | xoff << 10);
        const u32 frame = BiosMachine::kStack - 16;
        EXPECT_EQ(m.read32(frame), xoff);
        EXPECT_EQ(m.read32(frame + 4), yoff);
        EXPECT_EQ(m.read32(frame + 8), xmask);
        EXPECT_EQ(m.read32(frame + 12), ymask);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

TEST(GpuWords, ANullTextureWindowGivesZeroAndStoresNothing)
{
    GameMachine m;
    m.call(kTextureWindow, {0});
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    for (const StoreRecord& s : m.stores())
        EXPECT_FALSE(s.address >= BiosMachine::kStack - 16 && s.address < BiosMachine::kStack) << std::hex << s.address;
}

// The display's horizontal start for each variant and mirror flag.
struct StartCase {
    u8 variant, mirror;
    s16 x, w;
    u32 start;
};
const StartCase kStartCases[] = {
    {1, 1, 0, 320, 704},
    {1, 0, 37, 320, 37},
    {2, 0, -7, 320, u32(-3)},
    {2, 1, 0, -3, 1025},
    {2, 1, 10, 320, 1024 - 160 - 10},
    {2, 0, 9, 0, 4},
    {0, 1, 100, 320, 100},
    {3, 0, -5, 320, u32(-5)},
    {1, 2, -24, 1000, 48},
};

void start_scenario(GameMachine& m, const StartCase& c)
{
    state(c.variant, 1024, 512, c.mirror);
    rect(c.x, 0, c.w, 240);
    m.call(kDisplayStartX, {kRect});
}

TEST(GpuWords, TheDisplayStartMirrorsAndHalvesByVariant)
{
    for (const StartCase& c : kStartCases) {
        SCOPED_TRACE(testing::Message() << "variant " << int(c.variant) << ", mirror " << int(c.mirror) << ", x " << c.x
                                        << ", w " << c.w);
        GameMachine m;
        start_scenario(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], c.start);
    }
}

// GPUSTAT is read through the cell: moved to a RAM word, the read follows it; nothing is stored.
TEST(GpuWords, TheStatusReadGoesThroughTheGp1Cell)
{
    GameMachine m;
    m.call(kStatus);
    EXPECT_EQ(m.cpu.gpr[kV0], psx_read_word(0x1F801814));
    psx_write_word(0x801F0010, 0x12345678);
    psx_write_word(kGp1Cell, 0x801F0010);
    const size_t stores = m.stores().size();
    m.call(kStatus);
    EXPECT_EQ(m.cpu.gpr[kV0], 0x12345678u);
    EXPECT_EQ(m.stores().size(), stores);
}

// A function that runs on into the next entry calls it natively while that entry's words are the
// compiled ones, and otherwise leaves its address in the next-PC word for the dispatcher.
TEST(GpuWords, AFallThroughIsRefusedOnceTheNextEntryChanges)
{
    const struct {
        void (*from)(CPUState*);
        u32 into;
        u8 variant, mirror;
    } cases[] = {
        {func_801D5EFC, 0x801D5F04, 1, 0}, {func_801D5F1C, 0x801D5F20, 0, 0}, {func_801D60B0, 0x801D60E0, 1, 1},
        {func_801D60E0, 0x801D60F0, 1, 1}, {func_801D6154, 0x801D6158, 0, 0},
    };
    for (const auto& c : cases)
        for (bool changed : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.into << (changed ? " changed" : " intact"));
            GameMachine m;
            m.stop_at(BiosMachine::kReturn);
            m.prepare();
            state(c.variant, 1024, 512, c.mirror);
            rect(0, 0, 320, 240);
            m.cpu.gpr[kA0] = kRect;
            m.cpu.gpr[kV0] = 1;  // the mirror flag, as func_801D60E0 is entered with it
            m.cpu.gpr[kSp] = BiosMachine::kStack - 16;
            m.cpu.gpr[31] = BiosMachine::kReturn;
            if (changed)
                psx_write_word(c.into, psx_read_word(c.into) ^ 0x00010000);
            EXPECT_EQ(psx_game_text_native_ok(c.into), changed ? 0 : 1);
            m.cpu.next_pc = 0;
            c.from(&m.cpu);
            if (changed)
                EXPECT_EQ(m.cpu.next_pc, c.into) << "left for the dispatcher";
            else
                EXPECT_NE(m.cpu.next_pc, c.into) << "the next entry ran natively";
        }
}

TEST(GpuWords, CompiledAndInterpretedAgreeInLockstep)
{
    for (const ModeCase& c : kModeCases)
        expect_game_lockstep([&c](GameMachine& m) { mode_scenario(m, c); });
    for (const CornerCase& c : kCornerCases)
        expect_game_lockstep([&c](GameMachine& m) { corner_scenario(m, c); });
    for (const OffsetCase& c : kOffsetCases)
        expect_game_lockstep([&c](GameMachine& m) { offset_scenario(m, c); });
    for (const WindowCase& c : kWindowCases)
        expect_game_lockstep([&c](GameMachine& m) { window_scenario(m, c); });
    for (const StartCase& c : kStartCases)
        expect_game_lockstep([&c](GameMachine& m) { start_scenario(m, c); });
    expect_game_lockstep([](GameMachine& m) {
        m.call(kStatus);
        m.call(kTextureWindow, {0});
    });
}

}  // namespace KV_TEST_FILE

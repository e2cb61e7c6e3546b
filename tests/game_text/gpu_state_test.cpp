// The GPU library's state on the compiled text, every scenario in lockstep with the interpreter too: the
// reset's full and light modes, the settings (mirror flag, debug level, queue flag, drawing-finished
// hook, display switch, wait) and queries with their reports, and the image's driver table, hook, limits
// and port cells, which are decoded as code too. The driver's routines, the byte fill, the kernel hand-over
// and the console print belong to other groups and are rows that do their work here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bus.h"
#include "psx_cycles.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kReset = 0x801D452C, kSetMirror = 0x801D46B0, kSetLevel = 0x801D47C4, kSetQueue = 0x801D4828;
constexpr u32 kVariantGet = 0x801D48D4, kLevelGet = 0x801D48E4, kSetDrawHook = 0x801D48F4;
constexpr u32 kDisplay = 0x801D4950, kWait = 0x801D49EC;
// Routines of other groups: rows.
constexpr u32 kPrint = 0x801D2464, kByteFill = 0x801D7594, kTableHandover = 0x801D75C0;
constexpr u32 kInterruptsSetUp = 0x801DC5A8, kDmaCallback = 0x801DC608;
constexpr u32 kGp1Write = 0x801D697C, kGp1Shadow = 0x801D69A4, kDriverReset = 0x801D7074, kGpuWait = 0x801D71D0;
// The library's words.
constexpr u32 kTable = 0x801DE2D4, kTableCell = 0x801DE314, kHook = 0x801DE318, kBlock = 0x801DE31C;
constexpr u32 kVariant = 0x801DE31C, kQueueEnable = 0x801DE31D, kLevel = 0x801DE31E, kMirror = 0x801DE31F;
constexpr u32 kWidth = 0x801DE320, kHeight = 0x801DE322, kDrawHook = 0x801DE328, kEnvCopy = 0x801DE32C;
constexpr u32 kDisplayCopy = 0x801DE388, kShadow = 0x801E2904;
// The report formats.
constexpr u32 kTextReset = 0x801CC2E8, kTextLight = 0x801CC308, kTextMirror = 0x801CC31C, kTextLevel = 0x801CC334;
constexpr u32 kTextQueue = 0x801CC360, kTextHook = 0x801CC374, kTextDisplay = 0x801CC390, kTextWait = 0x801CC3A4;
// A hook of the test's own, in the data words at the start of the data area, which are never code.
constexpr u32 kTestHook = 0x801DE100;

u32 phys(u32 a) { return a & 0x1FFFFFFF; }

// What the driver's rows answer and what they were given.
struct Driver {
    u32 variant = 0;        // the driver's reset after a heavy mode
    u32 reset_v0 = 0x5A5A;  // after any other
    u32 wait_v0 = 0;
    std::vector<u32> gp1;  // the words written through the GP1 slot
};

// The byte fill, doing its work: a2 bytes of a1's low byte from a0 on; v0 = -1, a0 past the bytes.
void byte_fill_row(GameMachine& m)
{
    m.replace(kByteFill, [](CPUState& c) {
        for (u32 i = 0; i < c.gpr[kA2]; i++)
            psx_write_byte(c.gpr[kA0] + i, u8(c.gpr[kA1]));
        c.gpr[kA0] += c.gpr[kA2];
        return 0xFFFFFFFFu;
    });
}

void driver_rows(GameMachine& m, Driver& d)
{
    m.replace(kPrint);
    byte_fill_row(m);
    m.replace(kInterruptsSetUp);
    m.replace(kTableHandover);
    m.replace(kDmaCallback);
    m.replace(kDriverReset, [&d](CPUState& c) {
        const u32 mode = c.gpr[kA0] & 7;  // as the driver answers: the probe's variant, the light reset's v0
        return mode == 0 ? d.variant : mode == 1 ? d.reset_v0 : 0u;
    });
    m.replace(kGp1Write, [&d](CPUState& c) {
        const u32 word = c.gpr[kA0];
        d.gp1.push_back(word);
        psx_write_byte(kShadow + (word >> 24), u8(word));
        return word >> 24;
    });
    m.replace(kGp1Shadow, [](CPUState& c) { return u32(psx_read_byte(kShadow + c.gpr[kA0])); });
    m.replace(kGpuWait, [&d](CPUState&) { return d.wait_v0; });
}

std::vector<u8> block_bytes(GameMachine& m)
{
    std::vector<u8> out;
    for (u32 i = 0; i < 128; i++)
        out.push_back(u8(m.cpu.read8(kBlock + i)));
    return out;
}

// The block filled with a pattern, as an earlier run might have left it.
void dirty_block(u8 level)
{
    for (u32 i = 0; i < 128; i++)
        psx_write_byte(kBlock + i, u8(0xA5 ^ i));
    psx_write_byte(kLevel, level);
}

void expect_saved_registers(GameMachine& m)
{
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    EXPECT_EQ(m.cpu.gpr[kRa], BiosMachine::kReturn);
    EXPECT_EQ(m.cpu.gpr[kS0], 0x5050u);
    EXPECT_EQ(m.cpu.gpr[kS1], 0x5151u);
    EXPECT_EQ(m.cpu.gpr[kS2], 0x5252u);
}

void call_saved(GameMachine& m, u32 entry, std::initializer_list<u32> args)
{
    m.cpu.gpr[kS0] = 0x5050;
    m.cpu.gpr[kS1] = 0x5151;
    m.cpu.gpr[kS2] = 0x5252;
    ASSERT_TRUE(m.call(entry, args));
}

struct FullCase {
    u32 mode, variant;
    bool report;
    u16 width, height;
};
const FullCase kFullCases[] = {
    {3, 0, true, 1024, 512},  {5, 0, false, 1024, 512}, {8, 0, true, 1024, 512},
    {0, 1, true, 1024, 1024}, {0, 2, true, 1024, 1024}, {0x100, 4, true, 1024, 512},
};

void full_scenario(GameMachine& m, const FullCase& c)
{
    static Driver d;
    d = Driver{};
    d.variant = c.variant | 0x300;  // only the low byte is the variant
    driver_rows(m, d);
    dirty_block(2);
    call_saved(m, kReset, {c.mode});
}

TEST(GpuReset, AFullResetSetsUpTheBlockForTheVariantTheDriverReturns)
{
    for (const FullCase& c : kFullCases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", variant " << c.variant);
        GameMachine m;
        full_scenario(m, c);
        std::vector<u32> order = {phys(kByteFill),           phys(kInterruptsSetUp), phys(kTableHandover),
                                  phys(kDriverReset),        phys(kByteFill),        phys(kByteFill),
                                  phys(BiosMachine::kReturn)};
        if (c.report)
            order.insert(order.begin(), phys(kPrint));
        EXPECT_EQ(m.row_order(), order);
        if (c.report) {
            const RowCall& print = m.calls(kPrint).at(0);
            EXPECT_EQ(print.gpr[kA0], kTextReset);
            EXPECT_EQ(print.gpr[kA1], kTable);
            EXPECT_EQ(print.gpr[kA2], kBlock);
        }
        EXPECT_EQ(m.calls(kTableHandover).at(0).gpr[kA0], kTable & 0x00FFFFFF);
        EXPECT_EQ(m.calls(kDriverReset).at(0).gpr[kA0], c.mode);
        const std::vector<u8> block = block_bytes(m);
        EXPECT_EQ(block[0], c.variant);
        EXPECT_EQ(block[1], 1) << "the queue enabled";
        EXPECT_EQ(block[2], 0) << "the debug level";
        EXPECT_EQ(block[3], 0) << "the mirror flag";
        EXPECT_EQ(m.cpu.read16(kWidth), c.width);
        EXPECT_EQ(m.cpu.read16(kHeight), c.height);
        for (u32 i = 8; i < 16; i++)
            EXPECT_EQ(block[i], 0) << "byte " << i << ", the drawing-finished hook among them";
        for (u32 i = kEnvCopy - kBlock; i < 128; i++)
            EXPECT_EQ(block[i], 0xFF) << "byte " << i;
        EXPECT_EQ(m.cpu.gpr[kV0], c.variant);
        expect_saved_registers(m);
    }
}

struct LightCase {
    u32 mode, level;
    bool report;
};
const LightCase kLightCases[] = {{1, 0, false}, {2, 2, true}, {4, 2, true}, {6, 1, false}, {0x0F, 0xFF, true}};

void light_scenario(GameMachine& m, const LightCase& c)
{
    static Driver d;
    d = Driver{};
    driver_rows(m, d);
    dirty_block(u8(c.level));
    call_saved(m, kReset, {c.mode});
}

TEST(GpuReset, ALightResetLeavesTheBlockAndReturnsWhatTheDriversResetDoes)
{
    for (const LightCase& c : kLightCases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", level " << c.level);
        GameMachine m;
        dirty_block(u8(c.level));
        const std::vector<u8> before = block_bytes(m);
        light_scenario(m, c);
        std::vector<u32> order = {phys(kDriverReset), phys(BiosMachine::kReturn)};
        if (c.report)
            order.insert(order.begin(), phys(kPrint));
        EXPECT_EQ(m.row_order(), order);
        if (c.report) {
            EXPECT_EQ(m.calls(kPrint).at(0).gpr[kA0], kTextLight);
            EXPECT_EQ(m.calls(kPrint).at(0).gpr[kA1], c.mode);
        }
        EXPECT_EQ(m.calls(kDriverReset).at(0).gpr[kA0], 1u) << "the whole mode word is not passed on";
        EXPECT_EQ(block_bytes(m), before);
        EXPECT_EQ(m.cpu.gpr[kV0], 0x5A5Au);
        expect_saved_registers(m);
    }
}

// The report goes to whatever the hook word holds.
TEST(GpuReset, TheLightReportGoesThroughTheHookWord)
{
    GameMachine m;
    Driver d;
    driver_rows(m, d);
    m.replace(kTestHook);
    psx_write_word(kHook, kTestHook);
    psx_write_byte(kLevel, 2);
    ASSERT_TRUE(m.call(kReset, {2}));
    EXPECT_EQ(m.calls(kTestHook).size(), 1u);
    EXPECT_TRUE(m.calls(kPrint).empty());
}

// The image's words: the driver table, its pointer, the hook, the empty block, the limits and the port
// cells. The text also decodes them as code: the table's slots, the pointer and the hook as byte loads
// from fixed addresses into gp or sp, the block and the limits as shifts of r0.
TEST(GpuState, TheImagesDriverWordsLimitsAndPortCellsDecodeAsHarmlessCode)
{
    const std::vector<u8>& exe = boot_program_exe();
    const auto word = [&exe](u32 a) {
        const size_t at = 2048 + (a - GameMachine::kLoad);
        return u32(exe[at]) | u32(exe[at + 1]) << 8 | u32(exe[at + 2]) << 16 | u32(exe[at + 3]) << 24;
    };
    const u32 table[16] = {0x801CC2B4, 0x801D6A84, 0x801D6AA8, 0x801D6260, 0x801D697C, 0x801D69B8,
                           0x801D6A08, 0x801D66F8, 0x801D64BC, 0x801D6D88, 0x801D69A4, 0x801D6178,
                           0x801D6A54, 0x801D7074, 0x801D6160, 0x801D71D0};
    for (u32 i = 0; i < 16; i++)
        EXPECT_EQ(word(kTable + 4 * i), table[i]) << "slot +" << 4 * i;
    EXPECT_EQ(word(kTableCell), kTable);
    EXPECT_EQ(word(kHook), kPrint);
    for (u32 a = kTable; a < kBlock; a += 4) {
        const u32 w = word(a);
        SCOPED_TRACE(testing::Message() << std::hex << a);
        EXPECT_EQ(w >> 26, 0x20u) << "a byte load";
        EXPECT_EQ(w >> 21 & 31, 0u) << "from r0 plus the offset";
        const u32 rt = w >> 16 & 31;
        EXPECT_TRUE(rt == 28 || rt == 29) << "into gp or sp";
    }
    for (u32 a = kBlock; a < kBlock + 128; a += 4)
        EXPECT_EQ(word(a), 0u);
    const u32 heights[5] = {512, 1024, 1024, 512, 512};
    for (u32 v = 0; v < 5; v++) {
        EXPECT_EQ(word(0x801DE39C + 4 * v), 1024u) << "variant " << v;
        EXPECT_EQ(word(0x801DE3B0 + 4 * v), heights[v]) << "variant " << v;
        for (u32 w : {word(0x801DE39C + 4 * v), word(0x801DE3B0 + 4 * v)})
            EXPECT_EQ(w & 0xFFFF003F, 0u) << "sll r0, r0, n";
    }
    const u32 ports[9] = {0x1F801810, 0x1F801814, 0x1F8010A0, 0x1F8010A4, 0x1F8010A8,
                          0x1F8010E0, 0x1F8010E4, 0x1F8010E8, 0x1F8010F0};
    for (u32 i = 0; i < 9; i++)
        EXPECT_EQ(word(0x801DE3EC + 4 * i), ports[i]);
}

// Each format takes as many values as its routine passes.
TEST(GpuState, EachReportsFormatTakesTheValuesItIsGiven)
{
    GameMachine m;
    const struct {
        u32 text, values;
    } formats[] = {{kTextReset, 2}, {kTextLight, 1}, {kTextMirror, 1},  {kTextLevel, 3},
                   {kTextQueue, 1}, {kTextHook, 1},  {kTextDisplay, 1}, {kTextWait, 1}};
    for (const auto& f : formats) {
        const std::string text = guest_text(m.cpu, f.text);
        SCOPED_TRACE(text);
        u32 conversions = 0;
        for (size_t i = 0; i + 1 < text.size(); i++)
            conversions += text[i] == '%';
        EXPECT_EQ(conversions, f.values);
        EXPECT_EQ(text.back(), '\n');
    }
}

// The debug level: its low byte is kept and the previous one returned; any level but 0 is reported,
// after it is stored, with the variant and the mirror flag.
struct LevelCase {
    u32 before, a0;
    bool report;
    u32 stored;
};
const LevelCase kLevelCases[] = {{2, 0x100, false, 0}, {0, 1, true, 1}, {7, 0, false, 0}, {1, 0x1FF, true, 0xFF}};

void level_scenario(GameMachine& m, const LevelCase& c)
{
    static Driver d;
    d = Driver{};
    driver_rows(m, d);
    psx_write_byte(kLevel, u8(c.before));
    psx_write_byte(kVariant, 3);
    psx_write_byte(kMirror, 9);
    call_saved(m, kSetLevel, {c.a0});
}

TEST(GpuSettings, TheDebugLevelKeepsItsLowByteAndReportsAnyLevelButZero)
{
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(c.a0);
        GameMachine m;
        level_scenario(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], c.before);
        EXPECT_EQ(m.cpu.read8(kLevel), c.stored);
        ASSERT_EQ(m.calls(kPrint).size(), c.report ? 1u : 0u);
        if (c.report) {
            const RowCall& print = m.calls(kPrint)[0];
            EXPECT_EQ(print.gpr[kA0], kTextLevel);
            EXPECT_EQ(print.gpr[kA1], c.stored);
            EXPECT_EQ(print.gpr[kA2], 3u);
            EXPECT_EQ(print.gpr[kA3], 9u);
        }
        expect_saved_registers(m);
    }
}

// Every other setting reports at level 2 and above and stays silent below.
struct ReportCase {
    u32 entry, text, a0;
};
const ReportCase kReportCases[] = {{kSetMirror, kTextMirror, 1},
                                   {kSetQueue, kTextQueue, 0},
                                   {kSetDrawHook, kTextHook, kTestHook},
                                   {kDisplay, kTextDisplay, 1},
                                   {kWait, kTextWait, 0}};

void report_scenario(GameMachine& m, const ReportCase& c, u8 level)
{
    static Driver d;
    d = Driver{};
    driver_rows(m, d);
    psx_write_byte(kLevel, level);
    call_saved(m, c.entry, {c.a0});
}

TEST(GpuSettings, TheSettingsReportAtLevelTwoAndAboveOnly)
{
    for (const ReportCase& c : kReportCases)
        for (u8 level : {0, 1, 2, 200}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.entry << ", level " << int(level));
            GameMachine m;
            report_scenario(m, c, level);
            ASSERT_EQ(m.calls(kPrint).size(), level >= 2 ? 1u : 0u);
            if (level >= 2) {
                EXPECT_EQ(m.calls(kPrint)[0].gpr[kA0], c.text);
                EXPECT_EQ(m.calls(kPrint)[0].gpr[kA1], c.a0);
                EXPECT_EQ(m.row_order().front(), phys(kPrint)) << "before anything else";
            }
            EXPECT_EQ(m.cpu.read8(kLevel), level);
            expect_saved_registers(m);
        }
}

// The mirror flag: the display mode goes out again from its shadow byte, bit 7 exactly as the new flag
// has it, and on variant 2 the wide mode's word follows.
void mirror_scenario(GameMachine& m, Driver& d, u8 variant)
{
    driver_rows(m, d);
    psx_write_byte(kVariant, variant);
    psx_write_byte(kShadow + 8, 0x25);  // the display mode's other bits, as the last GP1 0x08 left them
    for (u32 flag : {1u, 0u, 0x100u, 2u}) {
        call_saved(m, kSetMirror, {flag});
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(GpuSettings, TheMirrorFlagSendsTheModeWithBitSevenExactlyWhenItIsSet)
{
    for (u8 variant : {0, 2, 3}) {
        SCOPED_TRACE(int(variant));
        GameMachine m;
        Driver d;
        mirror_scenario(m, d, variant);
        const u32 second = variant == 2;
        std::vector<u32> words;
        for (u32 flag : {1u, 0u, 0x100u, 2u}) {
            const bool on = (flag & 0xFF) != 0;
            words.push_back(0x08000025u | (on ? 0x80u : 0u));
            if (second)
                words.push_back(on ? 0x20000501u : 0x20000504u);
        }
        EXPECT_EQ(d.gp1, words);
        EXPECT_EQ(m.cpu.read8(kMirror), 2u);
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << "the previous flag, the low byte of 0x100";
        for (const RowCall& shadow : m.calls(kGp1Shadow))
            EXPECT_EQ(shadow.gpr[kA0], 8u);
        expect_saved_registers(m);
    }
}

// The queue flag is compared as a whole word: a change (0x101 against 1 among them) first runs the
// driver's reset with a0 = 1, then detaches the queue's driver from DMA channel 2 with the new byte
// already stored; the same value does nothing.
struct QueueCase {
    u32 before, a0;
    bool change;
    u32 after;
};
const QueueCase kQueueCases[] = {
    {1, 0x101, true, 1}, {1, 1, false, 1}, {1, 0, true, 0}, {0, 0, false, 0}, {0, 1, true, 1}};

void queue_scenario(GameMachine& m, Driver& d, const QueueCase& c, u32& byte_at_detach)
{
    driver_rows(m, d);
    m.replace(kDmaCallback, [&byte_at_detach](CPUState&) {
        byte_at_detach = psx_read_byte(kQueueEnable);
        return 0u;
    });
    psx_write_byte(kQueueEnable, u8(c.before));
    call_saved(m, kSetQueue, {c.a0});
}

TEST(GpuSettings, TheQueueFlagResetsTheQueueAndDetachesItsDriverWhenItChanges)
{
    for (const QueueCase& c : kQueueCases) {
        SCOPED_TRACE(testing::Message() << c.before << " to " << c.a0);
        GameMachine m;
        Driver d;
        u32 byte_at_detach = 0xDEAD;
        queue_scenario(m, d, c, byte_at_detach);
        if (c.change) {
            EXPECT_EQ(m.row_order(),
                      (std::vector<u32>{phys(kDriverReset), phys(kDmaCallback), phys(BiosMachine::kReturn)}));
            EXPECT_EQ(m.calls(kDriverReset)[0].gpr[kA0], 1u);
            EXPECT_EQ(m.calls(kDmaCallback)[0].gpr[kA0], 2u);
            EXPECT_EQ(m.calls(kDmaCallback)[0].gpr[kA1], 0u);
            EXPECT_EQ(byte_at_detach, c.after);
        } else {
            EXPECT_EQ(m.row_order(), (std::vector<u32>{phys(BiosMachine::kReturn)}));
        }
        EXPECT_EQ(m.cpu.read8(kQueueEnable), c.after);
        EXPECT_EQ(m.cpu.gpr[kV0], c.before);
        expect_saved_registers(m);
    }
}

// The queries read their byte and change nothing but v0.
TEST(GpuSettings, TheQueriesReturnTheVariantAndTheLevel)
{
    for (u32 entry : {kVariantGet, kLevelGet}) {
        GameMachine m;
        psx_write_byte(kVariant, 0xC4);
        psx_write_byte(kLevel, 0x93);
        for (u32 r = 1; r < 26; r++)
            m.cpu.gpr[r] = 0x1000 + r;
        ASSERT_TRUE(m.call(entry, {0x1004, 0x1005, 0x1006, 0x1007}));
        EXPECT_EQ(m.cpu.gpr[kV0], entry == kVariantGet ? 0xC4u : 0x93u);
        for (u32 r = 3; r < 26; r++)
            EXPECT_EQ(m.cpu.gpr[r], 0x1000 + r) << "register " << r;
    }
}

// The program with a driver of its own (guest/gpu_small_driver.S), placed in RAM.
GuestImage driver_program()
{
    GuestImage program;
    std::string error;
    EXPECT_TRUE(guest_image_load("gpu_small_driver", &program, &error)) << error;
    guest_image_place_in_ram(program);
    guest_image_mark_as_code(program);
    return program;
}

// The rows of the routines the full reset calls directly, which other groups write: the fill does its
// work, the others have none to do on this GPU for mode 3.
void direct_rows(GameMachine& m)
{
    m.replace(kPrint);
    byte_fill_row(m);
    m.replace(kInterruptsSetUp);
    m.replace(kTableHandover);
    m.replace(kDriverReset);
}

constexpr u32 kGpuStat = 0x1F801814, kDisplayDisabled = 1u << 23, kReverse = 1u << 14;

void start_scenario(GameMachine& m)
{
    static GuestImage program;
    program = driver_program();
    direct_rows(m);
    m.call(program.symbol("gpu_start_display"));
}

// On the project's GPU, through the dispatcher: the program resets the library with mode 3 and turns
// the display on through its own driver; the status it reads back shows the display enabled.
TEST(GpuState, AProgramWithItsOwnDriverTurnsTheDisplayOnAndReadsTheStatusBack)
{
    GameMachine m;
    const GuestImage program = driver_program();
    direct_rows(m);
    m.prepare();
    psx_write_word(kGpuStat, 0x03000001);  // the display off, as the console's reset leaves it
    ASSERT_NE(psx_read_word(kGpuStat) & kDisplayDisabled, 0u);
    ASSERT_TRUE(m.call(program.symbol("gpu_start_display")));
    EXPECT_EQ(m.cpu.gpr[kV0] & kDisplayDisabled, 0u);
    EXPECT_EQ((m.cpu.gpr[kV0] ^ psx_read_word(kGpuStat)) & 0x7FFFFFFF, 0u) << "GPUSTAT, but its line bit";
    EXPECT_EQ(m.read32(kTableCell), program.symbol("gpu_driver_table"));
    EXPECT_EQ(m.cpu.read8(kShadow + 3), 0u) << "the display's GP1 word kept in the shadow";
    EXPECT_EQ(m.cpu.read8(kQueueEnable), 1u);

    // The wait through the program's own: the GPU takes a command word, so it returns 0 at once.
    ASSERT_TRUE(m.call(kWait, {0}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);

    // The mirror flag through the same driver: the GPU's reverse bit follows it both ways.
    for (u32 flag : {1u, 0u, 1u}) {
        ASSERT_TRUE(m.call(kSetMirror, {flag}));
        EXPECT_EQ((psx_read_word(kGpuStat) & kReverse) != 0, flag != 0) << "flag " << flag;
    }
}

// The hook swap returns the old hook and installs the new one, 0 removing it.
void hook_scenario(GameMachine& m)
{
    static Driver d;
    d = Driver{};
    driver_rows(m, d);
    call_saved(m, kSetDrawHook, {kTestHook});
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(m.read32(kDrawHook), kTestHook);
    call_saved(m, kSetDrawHook, {0});
}

TEST(GpuSettings, TheHookSwapReturnsTheOldHookAndZeroRemovesIt)
{
    GameMachine m;
    hook_scenario(m);
    EXPECT_EQ(m.cpu.gpr[kV0], kTestHook);
    EXPECT_EQ(m.read32(kDrawHook), 0u);
    expect_saved_registers(m);
}

// The display switch: off fills the display-setup copy before GP1 0x03000001 goes out; on leaves the
// copy alone. v0 is the GP1 write's answer, a0 its word.
void display_scenario(GameMachine& m, Driver& d, u32 a0)
{
    driver_rows(m, d);
    for (u32 i = 0; i < 20; i++)
        psx_write_byte(kDisplayCopy + i, u8(i));
    call_saved(m, kDisplay, {a0});
}

TEST(GpuSettings, TheDisplaySwitchFillsTheSetupCopyBeforeTurningTheDisplayOff)
{
    for (u32 a0 : {0u, 1u, 0x80000000u}) {
        SCOPED_TRACE(a0);
        GameMachine m;
        Driver d;
        display_scenario(m, d, a0);
        const bool off = a0 == 0;
        EXPECT_EQ(d.gp1, (std::vector<u32>{off ? 0x03000001u : 0x03000000u}));
        std::vector<u32> order = {phys(kGp1Write), phys(BiosMachine::kReturn)};
        if (off)
            order.insert(order.begin(), phys(kByteFill));
        EXPECT_EQ(m.row_order(), order);
        for (u32 i = 0; i < 20; i++)
            EXPECT_EQ(m.cpu.read8(kDisplayCopy + i), off ? 0xFFu : i);
        EXPECT_EQ(m.cpu.gpr[kV0], 3u);
        EXPECT_EQ(m.cpu.gpr[kA0], off ? 0x03000001u : 0x03000000u);
        expect_saved_registers(m);
    }
}

// The wait passes its mode on and returns the driver's answer, a time-out's -1 among them.
void wait_scenario(GameMachine& m, Driver& d, u32 a0, u32 answer)
{
    d.wait_v0 = answer;
    driver_rows(m, d);
    call_saved(m, kWait, {a0});
}

TEST(GpuSettings, TheWaitPassesItsModeOnAndReturnsATimeOutAsMinusOne)
{
    for (u32 a0 : {0u, 1u})
        for (u32 answer : {0u, 0xFFFFFFFFu, 3u}) {
            GameMachine m;
            Driver d;
            wait_scenario(m, d, a0, answer);
            ASSERT_EQ(m.calls(kGpuWait).size(), 1u);
            EXPECT_EQ(m.calls(kGpuWait)[0].gpr[kA0], a0);
            EXPECT_EQ(m.cpu.gpr[kV0], answer);
            expect_saved_registers(m);
        }
}

// The operation table is read afresh for every call: a table of the test's own takes effect at once.
TEST(GpuSettings, ATableReplacedAtRunTimeTakesEffectAtOnce)
{
    GameMachine m;
    Driver d;
    driver_rows(m, d);
    constexpr u32 kOwnTable = 0x801DE140, kOwnWait = 0x801DE104;
    m.replace(kOwnWait, 77);
    psx_write_word(kOwnTable + 60, kOwnWait);
    psx_write_word(kTableCell, kOwnTable);
    ASSERT_TRUE(m.call(kWait, {0}));
    EXPECT_EQ(m.cpu.gpr[kV0], 77u);
    EXPECT_TRUE(m.calls(kGpuWait).empty());
}

TEST(GpuState, CompiledAndInterpretedAgreeInLockstep)
{
    for (const FullCase& c : kFullCases)
        expect_game_lockstep([&c](GameMachine& m) { full_scenario(m, c); });
    for (const LightCase& c : kLightCases)
        expect_game_lockstep([&c](GameMachine& m) { light_scenario(m, c); });
    for (const LevelCase& c : kLevelCases)
        expect_game_lockstep([&c](GameMachine& m) { level_scenario(m, c); });
    for (const ReportCase& c : kReportCases)
        expect_game_lockstep([&c](GameMachine& m) { report_scenario(m, c, 2); });
    for (u8 variant : {0, 2})
        expect_game_lockstep([variant](GameMachine& m) {
            static Driver d;
            d = Driver{};
            mirror_scenario(m, d, variant);
        });
    for (const QueueCase& c : kQueueCases)
        expect_game_lockstep([&c](GameMachine& m) {
            static Driver d;
            static u32 byte;
            d = Driver{};
            queue_scenario(m, d, c, byte);
        });
    expect_game_lockstep([](GameMachine& m) { hook_scenario(m); });
    expect_game_lockstep([](GameMachine& m) { start_scenario(m); });
    for (u32 a0 : {0u, 1u})
        expect_game_lockstep([a0](GameMachine& m) {
            static Driver d;
            d = Driver{};
            display_scenario(m, d, a0);
        });
    expect_game_lockstep([](GameMachine& m) {
        static Driver d;
        d = Driver{};
        wait_scenario(m, d, 0, 0xFFFFFFFF);
    });
}

}  // namespace KV_TEST_FILE

// The GPU library's drawing environments on the compiled text, in lockstep with the interpreter too: the record's
// defaults, both editions of its packet (the background as a fill or a rectangle, the clamps), the apply alone and
// ahead of a list through the driver's queue (the tag, the current copy word by word, the report), the read-back,
// and the report of a record field by field through the hook.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

// Calls the library's routines at their addresses in the image and checks the registers they
// leave, the words they store and the calls they make. The tests follow a record's life: the
// defaults fill its 28 bytes of fields, the packet routines turn fields into command words, and
// the apply builds these in the 64 bytes at +28, queues them and copies all 92 bytes to kCurrent,
// which the read-back returns. Guest RAM is shared by the machines, so a scenario writes what it
// relies on before m.call. m.replace answers for a routine in its place, and m.calls gives the
// registers at each such call.
constexpr u32 kDefaults = 0x801D3B34, kReport = 0x801D4300, kApply = 0x801D5060, kApplyList = 0x801D5164;
constexpr u32 kRead = 0x801D5280, kPacket = 0x801D5950, kPacketApply = 0x801D5B68;
constexpr u32 kVariantGet = 0x801D48D4, kIssue = 0x801D6AA8, kListStart = 0x801D6A08;
constexpr u32 kHook = 0x801DE318, kVariant = 0x801DE31C, kLevel = 0x801DE31E, kWidthLimit = 0x801DE320;
constexpr u32 kHeightLimit = 0x801DE322, kCurrent = 0x801DE32C, kVideoMode = 0x801DF928;
// A hook of the test's own, in data words that are never code; records and packets in free RAM.
constexpr u32 kTestHook = 0x801DE100, kEnv = 0x80100000, kOut = 0x80100100, kPk = 0x80100200;

// Drops the segment bits, so 0x80100000 and 0xA0100000 both compare as 0x00100000.
u32 phys(u32 a) { return a & 0x1FFFFFFF; }

// Sets an argument past the fourth: the calling convention keeps the first 16 bytes at the stack
// pointer for a0 to a3, so the fifth lies at +16. It must be written before the call.
void stack_word(u32 offset, u32 value) { psx_write_word(BiosMachine::kStack + offset, value); }

// A record: clip (x, y, w, h), offset (ox, oy), window, page, the flags and the colour (r 0x11, g 0x22, b 0x33).
void put_env(u32 at, s16 x, s16 y, s16 w, s16 h, s16 ox, s16 oy, u8 background)
{
    const s16 halves[] = {x, y, w, h, ox, oy, 0, 0, 0, 0, 0x0125};
    // The eleven halves fill +0 to +21, the page at +20 being the last; the single bytes from +22
    // on complete the 28 bytes ahead of the packet area.
    for (u32 i = 0; i < 11; i++)
        psx_write_half(at + 2 * i, static_cast<u16>(halves[i]));
    psx_write_byte(at + 22, 1);
    psx_write_byte(at + 23, 0);
    psx_write_byte(at + 24, background);
    psx_write_byte(at + 25, 0x11);
    psx_write_byte(at + 26, 0x22);
    psx_write_byte(at + 27, 0x33);
}

std::vector<u32> words(GameMachine& m, u32 at, u32 n)
{
    std::vector<u32> out;
    for (u32 i = 0; i < n; i++)
        out.push_back(m.read32(at + 4 * i));
    return out;
}

// ---- the defaults ---------------------------------------------------------------------------------------------

TEST(DrawEnvDefaults, TheFlagFollowsTheStandardsLinesAndThePacketAreaStays)
{
    // Each limit is tried at its last passing height and one line over: 256 in mode 0, 288 in mode
    // 1. Mode 2 with 289 is over both. The height compares as signed, so -5 still gives 1.
    const struct {
        u32 mode;
        s32 h;
        u8 on_display;
    } cases[] = {{0, 256, 1}, {0, 257, 0}, {1, 288, 1}, {1, 289, 0}, {2, 289, 0}, {0, -5, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.h);
        // The body runs once compiled and once interpreted, so it has to set up its whole state
        // itself and leave nothing to the run before.
        expect_game_lockstep([&c](GameMachine& m) {
            psx_write_word(kVideoMode, c.mode);
            // 96 bytes are one word more than the 92-byte record, so a store just past its end
            // shows as well.
            for (u32 i = 0; i < 96; i += 4)
                psx_write_word(kEnv + i, 0xC5C5C5C5);
            stack_word(16, static_cast<u32>(c.h));
            // The x of 0x10280 does not fit a half: the record keeps its low 16 bits, 0x0280, both
            // in the clip and in the offset.
            ASSERT_TRUE(m.call(kDefaults, {kEnv, 0x10280, 240, 320}));
            EXPECT_EQ(m.cpu.gpr[kV0], kEnv);
            const u16 halves[] = {0x0280, 240, 320, static_cast<u16>(c.h), 0x0280, 240, 0, 0, 0, 0, 10};
            for (u32 i = 0; i < 11; i++)
                EXPECT_EQ(m.cpu.read16(kEnv + 2 * i), halves[i]) << "half " << i;
            EXPECT_EQ(m.read8(kEnv + 22), 1u);
            EXPECT_EQ(m.read8(kEnv + 23), c.on_display);
            for (u32 i = 24; i < 28; i++)
                EXPECT_EQ(m.read8(kEnv + i), 0u) << i;
            for (u32 i = 28; i < 96; i += 4)
                EXPECT_EQ(m.read32(kEnv + i), 0xC5C5C5C5u) << "the packet area and past it stay, " << i;
        });
    }
}

TEST(DrawEnvDefaults, TheVariantIsAskedAgainExactlyWhenTheFirstAnswerIsNot1)
{
    // The two return addresses tell the call sites apart. An answer of 1 settles the first test
    // and skips the second call; 0 and 2 both reach it. The page half is 10 whichever path is
    // taken.
    for (u8 variant : {0, 1, 2}) {
        GameMachine m;
        m.replace(kVariantGet, variant);
        stack_word(16, 240);
        ASSERT_TRUE(m.call(kDefaults, {kEnv, 0, 0, 320}));
        const std::vector<RowCall>& asked = m.calls(kVariantGet);
        ASSERT_EQ(asked.size(), variant == 1 ? 1u : 2u);
        EXPECT_EQ(asked[0].gpr[kRa], 0x801D3BBCu);
        if (variant != 1) {
            EXPECT_EQ(asked[1].gpr[kRa], 0x801D3BD0u);
        }
        EXPECT_EQ(m.cpu.read16(kEnv + 20), 10u);
    }
}

// ---- the packet -----------------------------------------------------------------------------------------------

struct PacketCase {
    // Positions and sizes are packed with y or h in the high half. In the aligned case x 64 and y
    // 16 give 0x00100040 for the fill, while the rectangle takes 64 - 8 = 56 and 16 - 4 = 12,
    // hence 0x000C0038. A width of 1024 clamps to 1023, which is no multiple of 64, so the apply's
    // edition turns to the rectangle at x -8 (0xFFF8). A width of -8 clamps to 0, which is a
    // multiple, so it stays a fill.
    const char* name;
    s16 x, w;
    u8 background;
    u32 fill_command, fill_position, fill_size;  // the apply's edition
    u32 rect_position, rect_size;                // the other edition
};

// Clip (x, 16, w, 32), offset (8, 4), limits 1024 x 512. The apply's edition fills where x and the clamped
// width are multiples of 64, and takes the rectangle (less the offset) otherwise.
const PacketCase kPacketCases[] = {
    {"no background", 64, 128, 0, 0, 0, 0, 0, 0},
    {"aligned", 64, 128, 1, 0x02332211, 0x00100040, 0x00200080, 0x000C0038, 0x00200080},
    {"unaligned width", 64, 100, 1, 0x60332211, 0x000C0038, 0x00200064, 0x000C0038, 0x00200064},
    {"full width clamps", 0, 1024, 1, 0x60332211, 0x000CFFF8, 0x002003FF, 0x000CFFF8, 0x002003FF},
    {"negative width", 64, -8, 1, 0x02332211, 0x00100040, 0x00200000, 0x000C0038, 0x00200000},
    {"negative x", -64, 128, 1, 0x02332211, 0x0010FFC0, 0x00200080, 0x000CFFB8, 0x00200080},
};

void packet_scenario(GameMachine& m, const PacketCase& c, u32 entry)
{
    // The clamps read these limits from RAM, so they are set here and do not depend on what an
    // earlier test left.
    psx_write_half(kWidthLimit, 1024);
    psx_write_half(kHeightLimit, 512);
    put_env(kEnv, c.x, 16, c.w, 32, 8, 4, c.background);
    // Twelve words of pattern cover the longest packet, a tag and nine words, and two more, so a
    // missing store and one too many are both visible.
    for (u32 i = 0; i < 48; i += 4)
        psx_write_word(kPk + i, 0xA5A5A5A5);
    ASSERT_TRUE(m.call(entry, {kPk, kEnv}));
}

TEST(DrawEnvPacket, BothEditionsWriteTheStateWordsAndTheBackgroundTheyAreMeantTo)
{
    for (const PacketCase& c : kPacketCases)
        for (u32 entry : {kPacketApply, kPacket}) {
            SCOPED_TRACE(testing::Message() << c.name << (entry == kPacket ? " rectangle edition" : " apply's"));
            expect_game_lockstep([&](GameMachine& m) {
                packet_scenario(m, c, entry);
                // Six state words, and three more for the background's command, position and size.
                // The tag itself is not counted.
                const u32 length = c.background ? 9 : 6;
                EXPECT_EQ(m.cpu.gpr[kV0], length);
                EXPECT_EQ(m.read32(kPk), (length << 24) | 0xA5A5A5) << "the link bytes stay";
                // The register left holding the index of the next free word, 7 or 10 with the tag
                // counted; the two editions keep it in different registers.
                EXPECT_EQ(m.cpu.gpr[entry == kPacket ? kA3 : kT0], length + 1);
                EXPECT_EQ(m.read32(kPk + 24), 0xE6000000u);
                // The command packs y from bit 11 up and x in the low bits: 4 << 11 | 8 stands for
                // the offset (8, 4).
                EXPECT_EQ(m.read32(kPk + 12), 0xE5000000u | 4u << 11 | 8u) << "the draw offset";
                EXPECT_EQ(m.read32(kPk + 16) >> 24, 0xE1u);
                if (!c.background) {
                    EXPECT_EQ(words(m, kPk + 28, 5), std::vector<u32>(5, 0xA5A5A5A5)) << "nothing past +28";
                    return;
                }
                // The apply's edition also ends up with a rectangle when its expected command byte
                // is 0x60; its position and size then equal those of the other edition.
                const bool rect = entry == kPacket || c.fill_command >> 24 == 0x60;
                const std::vector<u32> want = {rect ? 0x60332211 : c.fill_command,
                                               rect ? c.rect_position : c.fill_position,
                                               rect ? c.rect_size : c.fill_size};
                EXPECT_EQ(words(m, kPk + 28, 3), want);
                EXPECT_EQ(m.read32(kPk + 40), 0xA5A5A5A5u) << "nothing past the last word";
                // The work rectangle holds the clip corner again: the offsets were added back.
                const u32 sp = BiosMachine::kStack - 64;
                // The routine has returned, but its 64-byte frame is still readable below the
                // stack pointer. The rectangle path subtracts the offset in this work area, so
                // finding the plain corner here proves that the subtraction was undone.
                EXPECT_EQ(m.cpu.read16(sp + 16), static_cast<u16>(c.x));
                EXPECT_EQ(m.cpu.read16(sp + 18), 16u);
            });
        }
}

// ---- the apply ------------------------------------------------------------------------------------------------

// The queue row answers `queue_result`; the copy's loads and stores are those between the queue's return and
// the routine's.
struct ApplyRun {
    GameMachine m;
    explicit ApplyRun(u8 level, u32 queue_result = 0)
    {
        // With the hook and the queue both replaced, nothing is drawn or printed: a test sees only
        // what the apply passed to them.
        m.replace(kTestHook);
        m.replace(kIssue, queue_result);
        psx_write_word(kHook, kTestHook);
        psx_write_byte(kLevel, level);
        // At x 0 the width 320 is 5 * 64, so the packet is a fill of nine words behind its tag.
        put_env(kEnv, 0, 0, 320, 240, 0, 0, 1);
        // Every word of the packet area gets a value of its own, so a copy that skipped or shifted
        // a word could not match. The packet replaces the first ten; the six from +68 on keep the
        // pattern and must be copied too.
        for (u32 i = 28; i < 92; i += 4)
            psx_write_word(kEnv + i, 0x5A000000 | i);
    }
};

TEST(DrawEnvApply, TheTagEndsTheListTheQueueGetsTheAreaAndTheCopyHoldsTheRecord)
{
    for (u8 level : {0, 1, 2}) {
        SCOPED_TRACE(int(level));
        ApplyRun run(level);
        GameMachine& m = run.m;
        // A marker in a register the routine has to save and restore for its caller.
        m.cpu.gpr[kS0] = 0x5050;
        ASSERT_TRUE(m.call(kApply, {kEnv}));
        EXPECT_EQ(m.cpu.gpr[kV0], kEnv);
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5050u);
        // Length 9 in the top byte and the end marker 0xFFFFFF as the link: the packet is a list
        // of its own.
        EXPECT_EQ(m.read32(kEnv + 28), 0x09FFFFFFu);
        EXPECT_EQ(words(m, kCurrent, 23), words(m, kEnv, 23)) << "the current environment, tag included";
        const std::vector<RowCall>& queued = m.calls(kIssue);
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].gpr[kA0], kListStart);
        EXPECT_EQ(queued[0].gpr[kA1], kEnv + 28);
        // The byte count makes the queue take the whole packet area, 92 - 28 = 64 bytes, and not
        // just the ten words in use.
        EXPECT_EQ(queued[0].gpr[kA2], 64u);
        EXPECT_EQ(queued[0].gpr[kA3], 0u);
        EXPECT_EQ(queued[0].gpr[kRa], 0x801D50F4u);
        // The copy's pointers as its loop leaves them: five passes of 16 bytes reach +80, in the
        // record and in kCurrent (0x801DE32C + 0x50 = 0x801DE37C). The last three words, +80 to
        // +91, are copied after the loop without moving them.
        EXPECT_EQ(m.cpu.gpr[kA2], kEnv + 80);
        EXPECT_EQ(m.cpu.gpr[kT0], kEnv + 80);
        EXPECT_EQ(m.cpu.gpr[kA3], 0x801DE37Cu);
        const std::vector<RowCall>& reports = m.calls(kTestHook);
        if (level < 2) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].gpr[kA0], 0x801CC450u);
        EXPECT_EQ(guest_text(m.cpu, 0x801CC450), "DrawEnv: %08x\n");
        EXPECT_EQ(reports[0].gpr[kA1], kEnv);
        EXPECT_EQ(reports[0].gpr[kRa], 0x801D50ACu);
    }
}

TEST(DrawEnvApply, AtLevels0And1TheHookWordIsNotRead)
{
    for (u8 level : {0, 1}) {
        ApplyRun run(level);
        psx_write_word(kHook, 0);  // a call through it would run off to address 0
        ASSERT_TRUE(run.m.call(kApply, {kEnv}));
        // The same record is applied a second time through the list entry, which has its own level
        // test ahead of its own report.
        ASSERT_TRUE(run.m.call(kApplyList, {0x80123450, kEnv}));
        EXPECT_TRUE(run.m.calls(kTestHook).empty());
    }
}

// With the channel busy the queue keeps a copy of the packet area: the list start, run later by the drain,
// draws the packet as it stood at the apply, whatever the record holds by then.
TEST(DrawEnvApply, AQueuedApplyDrawsThePacketAsItWasWhenApplied)
{
    constexpr u32 kGp1Cell = 0x801DE3F0, kChcrCell = 0x801DE3FC, kQueueMode = 0x801DE31D;
    constexpr u32 kFakeGp1 = 0x80110004, kFakeChcr = 0x80110010, kDrain = 0x801D6D88;
    GameMachine m;
    // The driver reaches its registers through pointers kept in these cells. Pointing them at
    // plain RAM lets the test hold the channel busy and release it when it chooses.
    psx_write_word(kGp1Cell, kFakeGp1);
    psx_write_word(kChcrCell, kFakeChcr);
    psx_write_word(kFakeGp1, 0x04000000);   // ready for commands
    psx_write_word(kFakeChcr, 0x01000000);  // the channel busy
    psx_write_byte(kQueueMode, 1);
    m.replace(0x801DC608);  // the DMA callback setter
    m.replace(0x801DC3B4);  // the VSync count under the time-out
    std::vector<u32> drawn;
    u32 drawn_from = 0;
    // Takes the list start's place and notes the address it is given and the ten words found there
    // at that moment, which is when the packet would be drawn.
    m.replace(kListStart, [&](CPUState& cpu) {
        drawn_from = cpu.gpr[kA0];
        for (u32 i = 0; i < 10; i++)
            drawn.push_back(cpu.read32(cpu.gpr[kA0] + 4 * i));
        return 0u;
    });
    put_env(kEnv, 64, 0, 128, 240, 0, 0, 1);
    ASSERT_TRUE(m.call(kApply, {kEnv}));
    EXPECT_TRUE(drawn.empty()) << "queued";
    const std::vector<u32> applied = words(m, kEnv + 28, 10);
    // The record's whole packet area is overwritten while the apply is still waiting; a queue that
    // had kept only a pointer would hand over these words.
    for (u32 i = 28; i < 92; i += 4)
        psx_write_word(kEnv + i, 0xDEAD0000 | i);
    // Clearing the busy bit has to come before the drain, which can then start the waiting entry.
    psx_write_word(kFakeChcr, 0);
    ASSERT_TRUE(m.call(kDrain));
    EXPECT_NE(drawn_from, kEnv + 28) << "a copy of its own";
    EXPECT_EQ(drawn, applied);
}

TEST(DrawEnvApply, TheCopyLoadsFourThenStoresFourInEachPassAndThreeInTheLast)
{
    ApplyRun run(0);
    GameMachine& m = run.m;
    ASSERT_TRUE(m.call(kApply, {kEnv}));
    std::vector<u32> copy;
    for (const StoreRecord& s : m.stores())
        if (phys(s.address) >= phys(kCurrent) && phys(s.address) < phys(kCurrent) + 92) {
            EXPECT_EQ(s.size, 4u);
            copy.push_back(phys(s.address) - phys(kCurrent));
        }
    std::vector<u32> want;
    for (u32 i = 0; i < 92; i += 4)
        want.push_back(i);
    EXPECT_EQ(copy, want) << "23 word stores in the record's order";
}

TEST(DrawEnvApply, AheadOfAListTheLinkIsTheListsLow24BitsAndTheReportNamesBoth)
{
    ApplyRun run(2);
    GameMachine& m = run.m;
    ASSERT_TRUE(m.call(kApplyList, {0x80123450, kEnv}));
    // The top byte of the list's address gives way to the length: 0x80123450 becomes the link
    // 0x123450 under a 9.
    EXPECT_EQ(m.read32(kEnv + 28), 0x09123450u);
    EXPECT_EQ(m.read32(kCurrent + 28), 0x09123450u);
    EXPECT_EQ(words(m, kCurrent, 23), words(m, kEnv, 23));
    // What v0 holds is left over from the copy: the first of the three words loaded after the
    // loop.
    EXPECT_EQ(m.cpu.gpr[kV0], m.read32(kEnv + 80)) << "no result of its own";
    const std::vector<RowCall>& reports = m.calls(kTestHook);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].gpr[kA0], 0x801CC468u);
    EXPECT_EQ(reports[0].gpr[kA1], 0x80123450u);
    EXPECT_EQ(reports[0].gpr[kA2], kEnv);
    EXPECT_EQ(m.calls(kIssue)[0].gpr[kRa], 0x801D5210u);
}

TEST(DrawEnvApply, TheReadBackGivesTheAppliedBytesAndANullRecordNothing)
{
    expect_game_lockstep([](GameMachine& m) {
        m.replace(kIssue);
        put_env(kEnv, 64, 0, 128, 240, 0, 0, 1);
        ASSERT_TRUE(m.call(kApply, {kEnv}));
        ASSERT_TRUE(m.call(kRead, {kOut}));
        EXPECT_EQ(m.cpu.gpr[kV0], kOut);
        EXPECT_EQ(words(m, kOut, 23), words(m, kEnv, 23));
        // Stores from the apply and the first read-back are already in the log, so only those from
        // this index on belong to the null call.
        const size_t before = m.stores().size();
        ASSERT_TRUE(m.call(kRead, {0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        // The last 4 KB of the 2 MB of RAM hold the stack; a write to kCurrent or through the null
        // pointer would fall below that.
        for (size_t i = before; i < m.stores().size(); i++)
            EXPECT_GE(phys(m.stores()[i].address), 0x001FF000u) << "only the frame is written";
    });
}

// ---- the report -----------------------------------------------------------------------------------------------

struct PageCase {
    u16 page;
    u8 variant;
    // The decoded values in the order the last report passes them: a, b and x in a1 to a3, y on
    // the stack.
    u32 a, b, x, y;
};
// The same page reads differently by variant. In variant 0, bit 11 adds 512 to y and bit 4 adds
// 256; 0x0800 gives y 0 in variant 2, and 0x0010 gives y 0 in variant 1. For 0x01E5 the low four
// bits are 5, so x is 5 * 64 = 320, and bits 5 to 8 are all set, so both two-bit fields are 3.
const PageCase kPageCases[] = {
    {0x0800, 0, 0, 0, 0, 512}, {0x0800, 2, 0, 0, 0, 0}, {0x01E5, 0, 3, 3, 320, 0},
    {0x0010, 0, 0, 0, 0, 256}, {0x0010, 1, 0, 0, 0, 0},
};

TEST(DrawEnvReport, SixReportsInOrderTheLastTheDecodedPageAtAnyDebugLevel)
{
    for (const PageCase& c : kPageCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.page << " variant " << int(c.variant));
        expect_game_lockstep([&c](GameMachine& m) {
            m.replace(kTestHook);
            psx_write_word(kHook, kTestHook);
            // Level 0 silences the apply's report; here all six calls must still come.
            psx_write_byte(kLevel, 0);
            psx_write_byte(kVariant, c.variant);
            // The negative x, offset and window half show whether a half is widened with its sign
            // before it is passed on: -3 has to arrive as 0xFFFFFFFD, not 0x0000FFFD.
            put_env(kEnv, -3, 2, 320, 240, 5, -6, 0);
            psx_write_half(kEnv + 12, 0xFFFF);
            psx_write_half(kEnv + 20, c.page);
            ASSERT_TRUE(m.call(kReport, {kEnv}));
            const std::vector<RowCall>& r = m.calls(kTestHook);
            ASSERT_EQ(r.size(), 6u);
            const u32 formats[] = {0x801CC20C, 0x801CC224, 0x801CC234, 0x801CC24C, 0x801CC258, 0x801CC1E4};
            for (u32 i = 0; i < 6; i++)
                EXPECT_EQ(r[i].gpr[kA0], formats[i]) << i;
            EXPECT_EQ(r[0].gpr[kA1], 0xFFFFFFFDu) << "sign-extended";
            EXPECT_EQ(r[0].gpr[kA3], 320u);
            EXPECT_EQ(r[1].gpr[kA2], 0xFFFFFFFAu);
            EXPECT_EQ(r[2].gpr[kA1], 0xFFFFFFFFu);
            EXPECT_EQ(r[3].gpr[kA1], 1u);
            EXPECT_EQ(r[4].gpr[kA1], 0u);
            EXPECT_EQ(r[5].gpr[kA1], c.a);
            EXPECT_EQ(r[5].gpr[kA2], c.b);
            EXPECT_EQ(r[5].gpr[kA3], c.x);
            // Variants 1 and 2 share one decoding branch and its call; variant 0 reports from
            // another.
            EXPECT_EQ(r[5].gpr[kRa], c.variant == 1 || c.variant == 2 ? 0x801D441Cu : 0x801D446Cu);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
        GameMachine m;
        m.replace(kTestHook);
        psx_write_word(kHook, kTestHook);
        psx_write_byte(kVariant, c.variant);
        put_env(kEnv, 0, 0, 0, 0, 0, 0, 0);
        psx_write_half(kEnv + 20, c.page);
        ASSERT_TRUE(m.call(kReport, {kEnv}));
        const RowCall& last = m.calls(kTestHook).back();
        // A call record holds registers, not the stack, so y is read through the saved stack
        // pointer once the routine has returned. This works for the page report because it is the
        // last call, and no later one reuses the slot.
        EXPECT_EQ(psx_read_word(last.gpr[kSp] + 16), c.y) << "the fifth argument";
    }
}

}  // namespace KV_TEST_FILE

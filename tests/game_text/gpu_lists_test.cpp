// The GPU library's packet lists on the compiled text, in lockstep with the interpreter too: the tag reads, links and
// attribute bits, the merge, the ordering-table clears (by the CPU, and by DMA channel 6 through the driver's slot,
// whose own routine is here too), the direct send and the list submission. The driver's routines run as the image has
// them; the VSync count under the driver's time-out is a row. On the emulated GPU: a cleared table walked by channels
// 6 and 2 to its terminator, a packet linked to itself, and a frame a guest program draws through the library, pixel
// for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/bus.h"
#include "devices/dma_gpu_linked_list.h"
#include "library_program.h"
#include "psx_cycles.h"
#include "register_writes.h"
#include "support/bios_lockstep.h"
#include "support/child_run.h"
#include "support/game_machine.h"
#include "support/gpu_scene.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"
#include "support/io_read_recorder.h"

namespace KV_TEST_FILE {

constexpr u32 kNext = 0x801D3E38, kIsLast = 0x801D3E54, kLink = 0x801D3E70, kLinkChain = 0x801D3EAC;
constexpr u32 kSetLink = 0x801D3EE8, kEndList = 0x801D3F0C, kSemi = 0x801D3F24, kRaw = 0x801D3F4C;
constexpr u32 kRawSetSlot = 0x801D3F5C, kMerge = 0x801D42C8;
constexpr u32 kClear = 0x801D4E3C, kClearLast = 0x801D4ED4, kClearReverse = 0x801D4EF4, kSend = 0x801D4F8C;
constexpr u32 kSubmit = 0x801D4FEC, kDmaClear = 0x801D6178;
// The driver's routines the slots hold, and the VSync count under its time-out.
constexpr u32 kIssue = 0x801D6AA8, kWordsSend = 0x801D69B8, kListStart = 0x801D6A08, kDrawSync = 0x801D71D0;
constexpr u32 kTimeOutStart = 0x801D7318, kTimeOutCheck = 0x801D734C, kVsync = 0x801DC3B4;
constexpr u32 kTableCell = 0x801DE314, kHook = 0x801DE318, kLevel = 0x801DE31E, kTerminator = 0x801DE3D8;
constexpr u32 kTextClear = 0x801CC40C, kTextDmaClear = 0x801CC424, kTextSubmit = 0x801CC43C;
constexpr u32 kChcr6Cell = 0x801DE408;
constexpr u32 kGp0 = 0x1F801810, kGp1 = 0x1F801814, kMadr6 = 0x1F8010E0, kBcr6 = 0x1F8010E4, kChcr6 = 0x1F8010E8;
constexpr u32 kMadr2 = 0x1F8010A0, kDpcr = 0x1F8010F0;
// A hook of the test's own, in data words that are never code; packets and tables in free RAM.
constexpr u32 kTestHook = 0x801DE100, kP = 0x80100000, kQ = 0x80100040, kR = 0x80100080;
constexpr u32 kFakeChcr = 0x80110010;

u32 phys(u32 a) { return a & 0x1FFFFFFF; }

void expect_saved(GameMachine& m)
{
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    EXPECT_EQ(m.cpu.gpr[kRa], BiosMachine::kReturn);
    EXPECT_EQ(m.cpu.gpr[kS0], 0x5050u);
    EXPECT_EQ(m.cpu.gpr[kS1], 0x5151u);
}

bool call_saved(GameMachine& m, u32 entry, std::initializer_list<u32> args)
{
    m.cpu.gpr[kS0] = 0x5050;
    m.cpu.gpr[kS1] = 0x5151;
    return m.call(entry, args);
}

// The stores to guest RAM of the runs so far, by physical address.
std::vector<StoreRecord> ram_stores(const GameMachine& m)
{
    std::vector<StoreRecord> out;
    for (StoreRecord s : m.stores()) {
        s.address = phys(s.address);
        if (s.address < 0x00200000)
            out.push_back(s);
    }
    return out;
}

// ---- tags and command bytes -----------------------------------------------------------------------------

TEST(PacketTags, TheNextAddressIsTheLinkInKseg0AndTheEndTestLooksAtTheLinkAlone)
{
    const struct {
        u32 tag, next, last;
    } cases[] = {{0x00FFFFFF, 0x80FFFFFF, 1},
                 {0x07FFFFFF, 0x80FFFFFF, 1},
                 {0x00FFFFFE, 0x80FFFFFE, 0},
                 {0x0912ABCD, 0x8012ABCD, 0},
                 {0x00000000, 0x80000000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.tag);
        GameMachine m;
        psx_write_word(kP, c.tag);
        ASSERT_TRUE(m.call(kNext, {kP}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.next);
        EXPECT_EQ(m.cpu.gpr[kV1], 0x80000000u);
        ASSERT_TRUE(m.call(kIsLast, {kP}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.last);
        EXPECT_EQ(m.cpu.gpr[kV1], 0x00FFFFFFu);
        EXPECT_TRUE(ram_stores(m).empty()) << "reads only";
    }
}

// Links keep both length bytes: q takes p's old link and p points to q.
void link_scenario(GameMachine& m, u32 p_tag, u32 q_tag, u32 q)
{
    psx_write_word(kP, p_tag);
    if (q != kP)
        psx_write_word(q, q_tag);
    ASSERT_TRUE(m.call(kLink, {kP, q}));
}

TEST(PacketLinks, OneLinkKeepsBothLengthsAndAnEmptyTableWordEndsTheLinkedPacket)
{
    const struct {
        u32 p, q, want_p, want_q;
    } cases[] = {
        {0x00FFFFFF, 0x05123456, 0x00100040, 0x05FFFFFF},  // an empty table word: q ends the list
        {0x03100080, 0x0AABCDEF, 0x03100040, 0x0A100080},  // q goes between p and its next packet
    };
    for (const auto& c : cases) {
        GameMachine m;
        link_scenario(m, c.p, c.q, kQ);
        EXPECT_EQ(m.read32(kP), c.want_p);
        EXPECT_EQ(m.read32(kQ), c.want_q);
        EXPECT_EQ(m.cpu.gpr[kV0], c.want_p);
        EXPECT_EQ(m.cpu.gpr[kV1], c.want_q);
        EXPECT_EQ(m.cpu.gpr[kA1], kQ & 0xFFFFFF);
        EXPECT_EQ(m.cpu.gpr[kA2], 0x00FFFFFFu);
        EXPECT_EQ(m.cpu.gpr[kA3], 0xFF000000u);
    }
    // p = q: the second read sees the first store, so the packet points to itself (the caller's error).
    GameMachine m;
    link_scenario(m, 0x04123456, 0, kP);
    EXPECT_EQ(m.read32(kP), 0x04000000u | (kP & 0xFFFFFF));
}

TEST(PacketLinks, AChainGoesBehindPWithItsMiddleUntouchedAndOnePacketChainsAsALink)
{
    GameMachine m;
    psx_write_word(kP, 0x02100200);
    psx_write_word(kQ, 0x06100080);  // first, leading to the middle one
    psx_write_word(kR - 0x20, 0x0BCDCDCD);
    psx_write_word(kR, 0x07FFFFFF);  // last
    ASSERT_TRUE(m.call(kLinkChain, {kP, kQ, kR}));
    EXPECT_EQ(m.read32(kP), 0x02100040u);
    EXPECT_EQ(m.read32(kQ), 0x06100080u);
    EXPECT_EQ(m.read32(kR), 0x07100200u) << "the last packet takes p's link";
    EXPECT_EQ(m.read32(kR - 0x20), 0x0BCDCDCDu);
    EXPECT_EQ(m.cpu.gpr[kV0], 0x02100040u);
    EXPECT_EQ(m.cpu.gpr[kV1], 0x07100200u);
    EXPECT_EQ(m.cpu.gpr[kA1], kQ & 0xFFFFFF);
    EXPECT_EQ(m.cpu.gpr[kA3], 0x00FFFFFFu);
    EXPECT_EQ(m.cpu.gpr[kT0], 0xFF000000u);
    for (const StoreRecord& s : ram_stores(m))
        EXPECT_TRUE(s.address == phys(kP) || s.address == phys(kR)) << std::hex << s.address;

    // The machines share the console's RAM, so each runs on words of its own, one after the other.
    const auto packets_after = [](u32 routine, std::initializer_list<u32> args) {
        GameMachine m;
        psx_write_word(kP, 0x00FFFFFF);
        psx_write_word(kQ, 0x05123456);
        EXPECT_TRUE(m.call(routine, args));
        return std::vector<u32>{m.read32(kP), m.read32(kQ)};
    };
    const std::vector<u32> chained = packets_after(kLinkChain, {kP, kQ, kQ});
    EXPECT_EQ(chained, packets_after(kLink, {kP, kQ}));
    EXPECT_NE(chained, (std::vector<u32>{0x00FFFFFFu, 0x05123456u})) << "the packets were linked";
}

TEST(PacketLinks, SettingAndEndingTheLinkKeepTheLengthByte)
{
    GameMachine m;
    psx_write_word(kP, 0x05123456);
    ASSERT_TRUE(m.call(kSetLink, {kP, 0x80ABCDEF}));
    EXPECT_EQ(m.read32(kP), 0x05ABCDEFu);
    EXPECT_EQ(m.cpu.gpr[kV0], 0x05ABCDEFu);
    EXPECT_EQ(m.cpu.gpr[kV1], 0xFF000000u);
    EXPECT_EQ(m.cpu.gpr[kA1], 0x00ABCDEFu);
    EXPECT_EQ(m.cpu.gpr[kA2], 0x00FFFFFFu);
    ASSERT_TRUE(m.call(kEndList, {kP}));
    EXPECT_EQ(m.read32(kP), 0x05FFFFFFu);
    EXPECT_EQ(m.cpu.gpr[kV0], 0x05FFFFFFu);
    EXPECT_EQ(m.cpu.gpr[kV1], 0x00FFFFFFu);
}

struct AttributeCase {
    u32 entry, flag;
    u8 before, after;
};
const AttributeCase kAttributeCases[] = {
    {kSemi, 0, 0x2E, 0x2C},       {kSemi, 5, 0x2C, 0x2E}, {kSemi, 1, 0x2E, 0x2E}, {kSemi, 0, 0x2C, 0x2C},
    {kRaw, 1, 0x2C, 0x2D},        {kRaw, 0, 0x2D, 0x2C},  {kRaw, 7, 0x2D, 0x2D},  {kRaw, 0, 0x2C, 0x2C},
    {kRawSetSlot, 1, 0x2D, 0x2C},  // the delay slot's entry runs on into the
                                   // clearing path
};

void attribute_scenario(GameMachine& m, const AttributeCase& c)
{
    psx_write_word(kP, 0x04123456);
    psx_write_word(kP + 4, u32(c.before) << 24 | 0x00A1B2C3);
    ASSERT_TRUE(m.call(c.entry, {kP, c.flag}));
}

TEST(PacketAttributes, EachBitSwitchesBothWaysAndTheRestOfThePacketStays)
{
    for (const AttributeCase& c : kAttributeCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.entry << " " << c.flag << " " << int(c.before));
        GameMachine m;
        attribute_scenario(m, c);
        EXPECT_EQ(m.read32(kP + 4), u32(c.after) << 24 | 0x00A1B2C3);
        EXPECT_EQ(m.read32(kP), 0x04123456u);
        EXPECT_EQ(m.cpu.gpr[kV0], c.after);
    }
}

struct MergeCase {
    u8 p_length, q_length;
    u32 v0, v1;
};
const MergeCase kMergeCases[] = {
    {7, 8, 0, 16}, {8, 8, 0xFFFFFFFF, 17}, {0, 0, 0, 1}, {15, 0, 0, 16}, {0xFF, 1, 0xFFFFFFFF, 257}};

void merge_scenario(GameMachine& m, const MergeCase& c)
{
    const u32 q = kP + 4 * (c.p_length + 1);
    psx_write_word(kP, u32(c.p_length) << 24 | 0x00101234);
    psx_write_word(q, u32(c.q_length) << 24 | 0x00105678);
    ASSERT_TRUE(m.call(kMerge, {kP, q}));
}

TEST(PacketMerge, QJoinsPWhileTheJointLengthStaysWithin16Words)
{
    for (const MergeCase& c : kMergeCases) {
        SCOPED_TRACE(testing::Message() << int(c.p_length) << " + " << int(c.q_length));
        GameMachine m;
        merge_scenario(m, c);
        const u32 q = kP + 4 * (c.p_length + 1);
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        EXPECT_EQ(m.cpu.gpr[kV1], c.v1);
        if (c.v0 == 0) {
            EXPECT_EQ(m.read32(kP), c.v1 << 24 | 0x00101234) << "p's link kept";
            EXPECT_EQ(m.read32(q), 0u) << "q's tag a no-op";
        } else {
            EXPECT_TRUE(ram_stores(m).empty()) << "nothing written";
        }
    }
}

// ---- the front-to-back clear ---------------------------------------------------------------------------

struct ClearCase {
    u32 table, n;
    std::vector<u32> words;
};
const ClearCase kClearCases[] = {
    {0x80100000, 3, {0x00100004, 0x00100008, 0x001DE3D8}},
    {0x80100000, 1, {0x001DE3D8}},
    {0x80100010, 0, {}},  // stores nothing and returns the table
};

void clear_scenario(GameMachine& m, const ClearCase& c, u8 level)
{
    m.replace(kTestHook);
    m.replace(kVsync);
    psx_write_word(kHook, kTestHook);
    psx_write_byte(kLevel, level);
    for (u32 i = 0; i < 4; i++)
        psx_write_word(c.table + 4 * i, 0xA5000000 | i);
    ASSERT_TRUE(call_saved(m, kClear, {c.table, c.n}));
}

TEST(TableClear, EachWordLinksToTheNextByAByteThenAWordStoreAndTheLastToTheTerminator)
{
    for (const ClearCase& c : kClearCases) {
        SCOPED_TRACE(c.n);
        GameMachine m;
        clear_scenario(m, c, 0);
        std::vector<StoreRecord> want;
        for (u32 i = 0; i < c.words.size(); i++) {
            EXPECT_EQ(m.read32(c.table + 4 * i), c.words[i]) << "word " << i;
            if (i + 1 < c.words.size())
                want.push_back({phys(c.table + 4 * i + 3), 0, 1, 0});
            want.push_back({phys(c.table + 4 * i), c.words[i], 4, 0});
        }
        EXPECT_EQ(m.read32(c.table + 4 * c.words.size()), 0xA5000000u | u32(c.words.size())) << "past the table";
        std::vector<StoreRecord> got;
        for (const StoreRecord& s : ram_stores(m))
            if (s.address >= phys(c.table) && s.address < phys(c.table) + 16)
                got.push_back(s);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].address, want[i].address) << "store " << i;
            EXPECT_EQ(got[i].value, want[i].value) << "store " << i;
            EXPECT_EQ(got[i].size, want[i].size) << "store " << i;
        }
        const u32 last = c.n ? c.table + 4 * (c.n - 1) : c.table;
        EXPECT_EQ(m.cpu.gpr[kV0], last);
        if (c.n >= 1) {
            EXPECT_EQ(m.cpu.gpr[kV1], 0x00FFFFFFu);
        }
        if (c.n >= 2) {
            EXPECT_EQ(m.cpu.gpr[kA0], last);
            EXPECT_EQ(m.cpu.gpr[kA1], 0x00FFFFFFu);
            EXPECT_EQ(m.cpu.gpr[kA2], 0xFF000000u);
        }
        EXPECT_TRUE(m.calls(kTestHook).empty()) << "level 0 makes no report";
        expect_saved(m);
    }
}

TEST(TableClear, AtDebugLevel2TheClearsAndTheSubmissionReportThroughTheHook)
{
    for (u8 level : {1, 2, 9}) {
        GameMachine m;
        clear_scenario(m, kClearCases[0], level);
        ASSERT_TRUE(m.call(kClearReverse, {0x801F91D8, 4}));
        ASSERT_TRUE(m.call(kSubmit, {0x801F91E4}));
        const std::vector<RowCall>& reports = m.calls(kTestHook);
        if (level < 2) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 3u);
        EXPECT_EQ(guest_text(m.cpu, reports[0].gpr[kA0]), "GPU table: %08x %d\n");
        EXPECT_EQ(reports[0].gpr[kA0], kTextClear);
        EXPECT_EQ(reports[0].gpr[kA1], 0x80100000u);
        EXPECT_EQ(reports[0].gpr[kA2], 3u);
        EXPECT_EQ(reports[0].gpr[kRa], 0x801D4E80u);
        EXPECT_EQ(reports[1].gpr[kA0], kTextDmaClear);
        EXPECT_EQ(reports[1].gpr[kA1], 0x801F91D8u);
        EXPECT_EQ(reports[1].gpr[kA2], 4u);
        EXPECT_EQ(reports[1].gpr[kRa], 0x801D4F3Cu);
        EXPECT_EQ(reports[2].gpr[kA0], kTextSubmit);
        EXPECT_EQ(reports[2].gpr[kA1], 0x801F91E4u);
        EXPECT_EQ(reports[2].gpr[kRa], 0x801D5028u);
    }
}

// Entered at its second function, the clear stores v0 at s0 and returns with what it finds.
TEST(TableClear, EnteredAtTheLastStoreItStoresV0AtS0AndReturns)
{
    GameMachine m;
    m.cpu.gpr[kV0] = 0x00123456;
    m.cpu.gpr[kS0] = kP;
    m.cpu.gpr[kSp] = BiosMachine::kStack - 32;
    psx_write_word(BiosMachine::kStack - 8, BiosMachine::kReturn);
    psx_write_word(BiosMachine::kStack - 12, 0x1111);
    psx_write_word(BiosMachine::kStack - 16, 0x2222);
    m.run_from(kClearLast);
    EXPECT_EQ(m.read32(kP), 0x00123456u);
    EXPECT_EQ(m.cpu.gpr[kV0], kP);
    EXPECT_EQ(m.cpu.gpr[kS0], 0x2222u);
    EXPECT_EQ(m.cpu.gpr[kS1], 0x1111u);
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
}

// ---- the clear by DMA channel 6 -------------------------------------------------------------------------

std::vector<Write> dma6_writes(const GameMachine& m)
{
    std::vector<Write> out;
    for (const Write& w : register_writes(m))
        if (w.address == kDpcr || w.address == kMadr6 || w.address == kBcr6 || w.address == kChcr6)
            out.push_back(w);
    return out;
}

void dma_clear_scenario(GameMachine& m, u32 table, u32 n)
{
    m.replace(kVsync);
    m.cpu.write32(kDpcr, 0x00000B00);
    for (u32 i = 0; i < n + 1; i++)
        psx_write_word(table + 4 * i, 0xA5A5A5A5);
    ASSERT_TRUE(call_saved(m, kDmaClear, {table, n}));
}

TEST(DmaTableClear, TheChannelWritesTheTableFromItsLastWordDownAndReturnsNAtTheFirstCheck)
{
    for (u32 n : {4u, 1u}) {
        SCOPED_TRACE(n);
        GameMachine m;
        m.replace(kTimeOutCheck);
        io_read_recorder_start();
        dma_clear_scenario(m, kP, n);
        const std::vector<u32> reads = io_read_addresses(io_read_recorder_stop());
        EXPECT_EQ(m.cpu.gpr[kV0], n);
        const std::vector<Write> want = {{kDpcr, 0x00000B00} /* the test's */,
                                         {kDpcr, 0x08000B00},
                                         {kChcr6, 0},
                                         {kMadr6, kP + 4 * n - 4},
                                         {kBcr6, n},
                                         {kChcr6, 0x11000002}};
        EXPECT_EQ(dma6_writes(m), want) << "bit 27 set, the other DPCR bits kept";
        EXPECT_EQ(std::count(reads.begin(), reads.end(), kChcr6), 1) << "one check";
        EXPECT_EQ(m.calls(kTimeOutCheck).size(), 0u) << "no poll";
        EXPECT_EQ(m.read32(kP), 0x00FFFFFFu) << "the first word ends the list";
        for (u32 i = 1; i < n; i++)
            EXPECT_EQ(m.read32(kP + 4 * i), (kP + 4 * i - 4) & 0xFFFFFF) << "word " << i;
        EXPECT_EQ(m.read32(kP + 4 * n), 0xA5A5A5A5u) << "past the table";
        expect_saved(m);
    }
}

// A channel that stays busy: the driver's time-out expires at its second check.
void busy_scenario(GameMachine& m, u32& checks)
{
    m.replace(kTimeOutCheck, [&checks](CPUState&) { return ++checks == 2 ? 0xFFFFFFFFu : 0u; });
    psx_write_word(kFakeChcr, 0x01000000);
    psx_write_word(kChcr6Cell, kFakeChcr);
    dma_clear_scenario(m, kP, 4);
}

TEST(DmaTableClear, ATimeOutReturnsMinusOneWithTheSavedRegistersRestored)
{
    GameMachine m;
    u32 checks = 0;
    busy_scenario(m, checks);
    EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu);
    EXPECT_EQ(checks, 2u);
    EXPECT_EQ(m.calls(kTimeOutCheck).back().gpr[kRa], 0x801D6220u);
    expect_saved(m);
}

// ---- the back-to-front clear ----------------------------------------------------------------------------

TEST(TableClearReverse, TheChannelClearsTheTableAndItsFirstWordLinksToTheTerminator)
{
    GameMachine m;
    m.replace(kVsync);
    ASSERT_TRUE(call_saved(m, kClearReverse, {0x801F91D8, 4}));
    const u32 want[] = {0x001DE3D8, 0x001F91D8, 0x001F91DC, 0x001F91E0};
    for (u32 i = 0; i < 4; i++)
        EXPECT_EQ(m.read32(0x801F91D8 + 4 * i), want[i]) << "word " << i;
    EXPECT_EQ(m.cpu.gpr[kV0], 0x801F91D8u);
    EXPECT_EQ(m.cpu.gpr[kV1], 0x001DE3D8u);
    EXPECT_EQ(m.cpu.gpr[kA0], 0x00FFFFFFu);
    expect_saved(m);
}

TEST(TableClearReverse, TheFirstWordIsWrittenEvenWhenTheChannelTimesOut)
{
    GameMachine m;
    m.replace(kDmaClear, 0xFFFFFFFF);
    psx_write_word(0x801F91D8, 0x12345678);
    ASSERT_TRUE(call_saved(m, kClearReverse, {0x801F91D8, 4}));
    ASSERT_EQ(m.calls(kDmaClear).size(), 1u);
    EXPECT_EQ(m.calls(kDmaClear)[0].gpr[kA0], 0x801F91D8u);
    EXPECT_EQ(m.calls(kDmaClear)[0].gpr[kA1], 4u);
    EXPECT_EQ(m.calls(kDmaClear)[0].gpr[kRa], 0x801D4F58u);
    EXPECT_EQ(m.read32(0x801F91D8), 0x001DE3D8u);
    EXPECT_EQ(m.cpu.gpr[kV0], 0x801F91D8u);
    expect_saved(m);
}

// ---- the direct send and the submission -----------------------------------------------------------------

void send_scenario(GameMachine& m, u8 length)
{
    m.replace(kVsync);
    psx_write_word(kP, u32(length) << 24 | 0x00FFFFFF);
    psx_write_word(kP + 4, 0x02000000);  // a fill of nothing: GP0 words the GPU takes at once
    psx_write_word(kP + 8, 0);
    psx_write_word(kP + 12, 0);
    ASSERT_TRUE(call_saved(m, kSend, {kP}));
}

TEST(PacketSend, OnceTheGpuIsIdleTheCommandWordsGoToGp0AndALengthOf0SendsNone)
{
    for (u8 length : {3, 0}) {
        SCOPED_TRACE(int(length));
        GameMachine m;
        send_scenario(m, length);
        std::vector<Write> gpu;
        for (const Write& w : register_writes(m))
            if (w.address == kGp0 || w.address == kGp1)
                gpu.push_back(w);
        std::vector<Write> want = {{kGp1, 0x04000000}};
        for (u32 i = 0; i < length; i++)
            want.push_back({kGp0, m.read32(kP + 4 + 4 * i)});
        EXPECT_EQ(gpu, want) << "the link is not followed";
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        expect_saved(m);
    }
    GameMachine m;
    m.replace(kDrawSync,
              0xFFFFFFFF);  // a time-out of the wait: the words go out all the same
    m.replace(kWordsSend, 7);
    psx_write_word(kP, 0x05FFFFFF);
    ASSERT_TRUE(call_saved(m, kSend, {kP}));
    EXPECT_EQ(m.calls(kDrawSync).at(0).gpr[kA0], 0u);
    EXPECT_EQ(m.calls(kDrawSync).at(0).gpr[kRa], 0x801D4FB8u);
    EXPECT_EQ(m.calls(kWordsSend).at(0).gpr[kA0], kP + 4);
    EXPECT_EQ(m.calls(kWordsSend).at(0).gpr[kA1], 5u);
    EXPECT_EQ(m.calls(kWordsSend).at(0).gpr[kRa], 0x801D4FD4u);
    EXPECT_EQ(m.cpu.gpr[kV0], 7u);
    expect_saved(m);
}

TEST(ListSubmit, TheQueueGetsTheListStartTheListItselfAndNoBytesToCopy)
{
    GameMachine m;
    m.replace(kIssue, 3);
    ASSERT_TRUE(call_saved(m, kSubmit, {0x801F91E4}));
    ASSERT_EQ(m.calls(kIssue).size(), 1u);
    const RowCall& queued = m.calls(kIssue)[0];
    EXPECT_EQ(queued.gpr[kA0], kListStart) << "the word in slot +24";
    EXPECT_EQ(queued.gpr[kA1], 0x801F91E4u);
    EXPECT_EQ(queued.gpr[kA2], 0u);
    EXPECT_EQ(queued.gpr[kA3], 0u);
    EXPECT_EQ(queued.gpr[kRa], 0x801D504Cu);
    EXPECT_EQ(m.cpu.gpr[kV0], 3u);
    expect_saved(m);
}

// ---- lists on the emulated GPU --------------------------------------------------------------------------

// The table cleared back to front and its head handed to channel 2: the walk goes down the table's empty words to the
// terminator, whose four zero words (GP0 no-ops) are the only command words read, and ends there, at the terminator's
// link, the end of a list: five headers and four words, never the node limit.
TEST(ListsOnTheGpu, AClearedTableIsWalkedToTheTerminatorWhoseFourNoOpsAreAllItSends)
{
    GameMachine m;
    m.replace(kVsync);
    gpu_scene_reset();
    ASSERT_TRUE(m.call(kClearReverse, {0x801F91D8, 4}));
    m.cpu.write32(kDpcr, m.cpu.read32(kDpcr) | 0x800);
    ASSERT_TRUE(m.call(kListStart, {0x801F91E4}));
    EXPECT_EQ(m.read32(kTerminator), 0x04FFFFFFu) << "four words and the end of the list";
    for (u32 i = 0; i < 4; i++)
        EXPECT_EQ(m.read32(kTerminator + 4 + 4 * i), 0u) << "the terminator's words are GP0 no-ops";
    EXPECT_FALSE(gpu_linked_list.active);
    EXPECT_FALSE(gpu_linked_list.aborted) << "the list ended at its end marker";
    EXPECT_EQ(gpu_linked_list.node_addr, phys(kTerminator)) << "the last node read";
    EXPECT_EQ(gpu_linked_list.nodes_visited, 5u) << "the table's four words and the terminator";
    EXPECT_EQ(gpu_linked_list.words_read, 9u) << "no other command word";
    EXPECT_EQ(m.cpu.read32(kMadr2), 0xFFFFFFu) << "MADR2 at the end marker";
    EXPECT_EQ(m.cpu.read32(0x1F8010A8) & 0x01000000, 0u) << "channel 2 finished";
}

// The boot program's own frames, from the reset vector through the test disc to the frame loop's end, compiled and
// interpreted: every list the channel walked (a frame's table with its packets at most eleven nodes) ended at an end
// marker, none near the node limit, and both ordering tables of the display double buffer, walked in RAM from their
// heads after the last frame, end at the terminator's link. The walks' longest list is counted from the
// program's start, so the boot runs in a fresh process, after no other test's walks.
TEST(ListsOnTheGpu, TheBootProgramsFrameListsEndAtTheTerminator)
{
    if (!test_in_fresh_process())
        return;
    constexpr u32 kLoopEnd = 0x801CEED8;  // the closing routine, called once the frame loop has left
    constexpr u32 kTableHeads[] = {0x801F91E4, 0x801F91F4};
    for (const GameCode code : {GameCode::Compiled, GameCode::Interpreted}) {
        SCOPED_TRACE(code == GameCode::Compiled ? "compiled" : "interpreted");
        GameMachine m(code);
        gpu_scene_reset();
        m.insert_boot_disc(KV_TEST_DISC_CUE);
        m.stop_at(kLoopEnd);
        GpuOtStats ot_before;
        dma_debug_get_gpu_ot_stats(&ot_before);
        GpuHoldStats hold_before;
        dma_debug_get_gpu_hold(&hold_before, nullptr);
        m.run_from(0xBFC00000, 4000000000ull);
        ASSERT_EQ(m.calls(kLoopEnd).size(), 1u) << "the frame loop ran to its end";
        ASSERT_TRUE(m.calls(GameMachine::kFatalStop).empty());

        GpuOtStats ot;
        dma_debug_get_gpu_ot_stats(&ot);
        GpuHoldStats hold;
        const GpuHoldRecord* ring = nullptr;
        dma_debug_get_gpu_hold(&hold, &ring);
        EXPECT_GT(ot.completes - ot_before.completes, 100u) << "a list a frame";
        EXPECT_LT(ot.nodes_max, 4096u) << "no walk ran on towards the node limit";
        EXPECT_GT(ot.nodes_max, 5u) << "frames whose lists carried packets between the table's words";
        ASSERT_GT(hold.count, hold_before.count);
        ASSERT_LE(hold.count - hold_before.count, u64{GPU_HOLD_RING_SIZE});
        for (u64 seq = hold_before.count; seq < hold.count; seq++) {
            const GpuHoldRecord& r = ring[seq % GPU_HOLD_RING_SIZE];
            EXPECT_EQ(r.madr, 0xFFFFFFu) << "hold " << seq << ": its walk ended at an end marker";
            EXPECT_EQ(r.still_active, 0) << "hold " << seq;
        }
        for (const u32 head : kTableHeads) {
            std::vector<u32> nodes;
            for (u32 at = phys(head); at != 0xFFFFFF && nodes.size() < 4096; at = m.read32(0x80000000 | at) & 0xFFFFFF)
                nodes.push_back(at);
            ASSERT_LT(nodes.size(), 4096u) << std::hex << head << ": the list reached its end marker";
            EXPECT_EQ(nodes.back(), phys(kTerminator)) << std::hex << head << ": the last node is the terminator";
            EXPECT_EQ(nodes.front(), phys(head));
            EXPECT_EQ(std::count(nodes.begin(), nodes.end(), phys(kTerminator)), 1) << std::hex << head;
        }
    }
}

// A packet linked to itself is the caller's error: the walk stops at its node limit, marked aborted, and the list
// start returns.
TEST(ListsOnTheGpu, APacketLinkedToItselfEndsTheWalkAtItsNodeLimit)
{
    GameMachine m;
    gpu_scene_reset();
    psx_write_word(kP, 0x00FFFFFF);
    ASSERT_TRUE(m.call(kLink, {kP, kP}));
    m.cpu.write32(kDpcr, m.cpu.read32(kDpcr) | 0x800);
    ASSERT_TRUE(m.call(kListStart, {kP}));
    EXPECT_TRUE(gpu_linked_list.aborted);
    EXPECT_EQ(gpu_linked_list.nodes_visited, u32(GPU_LL_NODE_LIMIT));
}

// The frame of the guest program gpu_list_picture, called as a function (library_program.h): its pixels (the 64 by
// 64 drawing area at the origin), the cycle count at its end and the results it kept.
struct Frame {
    std::vector<u16> pixels;
    u64 cycles = 0;
    u32 results[3] = {};
};

void draw_frame(GameMachine& m, Frame& f)
{
    GuestImage program;
    run_library_program(m, "gpu_list_picture", program);
    f.pixels = vram_region(0, 0, 64, 64);
    f.cycles = psx_get_cycle_count();
    for (u32 i = 0; i < 3; i++)
        f.results[i] = m.read32(program.symbol("results") + 4 * i);
}

// The picture the rules give: the tile, the quad over it and the triangle on top, over VRAM cleared to 0; the
// directly sent tile as the listed one, 46 rows further down.
std::vector<u16> frame_by_the_rules()
{
    std::vector<u16> want(64 * 64, 0);
    const u16 blue = rgb555(0, 0, 31), orange = rgb555(31, 16, 0), green = rgb555(0, 31, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
            want[(2 + y) * 64 + 2 + x] = want[(48 + y) * 64 + 2 + x] = blue;
    const int qx0[3] = {20, 60, 20}, qy0[3] = {24, 24, 60}, qx1[3] = {60, 20, 60}, qy1[3] = {24, 60, 60};
    const int tx[3] = {30, 62, 30}, ty[3] = {14, 14, 40};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            if (reference_covers(qx0, qy0, x, y) || reference_covers(qx1, qy1, x, y))
                want[y * 64 + x] = orange;
            if (reference_covers(tx, ty, x, y))
                want[y * 64 + x] = green;
        }
    return want;
}

TEST(ListsOnTheGpu, AFrameBuiltThroughTheLibraryDrawsAsTheRulesGiveCompiledAndInterpreted)
{
    GameMachine m;
    Frame compiled;
    draw_frame(m, compiled);
    EXPECT_EQ(compiled.results[0], 0u) << "the submission ran at once";
    EXPECT_EQ(compiled.results[1], 0u) << "the wait ended in time";
    EXPECT_EQ(compiled.results[2], 0u) << "the direct send";
    EXPECT_EQ(picture_differences(compiled.pixels, frame_by_the_rules(), 64, 64), "");
    EXPECT_TRUE(golden_matches("game/gpu_list", compiled.pixels, 64, 64));
    // In lockstep (cycles, stores and RAM compared there), both runs leave the same picture.
    static std::vector<Frame> runs;
    runs.clear();
    expect_game_lockstep([](GameMachine& g) {
        runs.emplace_back();
        draw_frame(g, runs.back());
    });
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].pixels, runs[0].pixels);
    EXPECT_EQ(runs[1].cycles, runs[0].cycles);
    EXPECT_EQ(runs[0].pixels, compiled.pixels);
}

// ---- lockstep ------------------------------------------------------------------------------------------

TEST(GpuLists, CompiledAndInterpretedAgreeInLockstep)
{
    expect_game_lockstep([](GameMachine& m) {
        psx_write_word(kP, 0x0912ABCD);
        m.call(kNext, {kP});
        m.call(kIsLast, {kP});
        m.call(kSetLink, {kP, kQ});
        m.call(kEndList, {kP});
    });
    expect_game_lockstep([](GameMachine& m) { link_scenario(m, 0x03100080, 0x0AABCDEF, kQ); });
    expect_game_lockstep([](GameMachine& m) { link_scenario(m, 0x04123456, 0, kP); });
    expect_game_lockstep([](GameMachine& m) {
        psx_write_word(kP, 0x02100200);
        psx_write_word(kR, 0x07FFFFFF);
        m.call(kLinkChain, {kP, kQ, kR});
    });
    for (const AttributeCase& c : kAttributeCases)
        expect_game_lockstep([&c](GameMachine& m) { attribute_scenario(m, c); });
    for (const MergeCase& c : kMergeCases)
        expect_game_lockstep([&c](GameMachine& m) { merge_scenario(m, c); });
    for (const ClearCase& c : kClearCases)
        for (u8 level : {0, 2})
            expect_game_lockstep([&c, level](GameMachine& m) { clear_scenario(m, c, level); });
    expect_game_lockstep([](GameMachine& m) {
        m.replace(kTimeOutCheck);
        dma_clear_scenario(m, kP, 4);
    });
    expect_game_lockstep([](GameMachine& m) {
        static u32 checks;
        checks = 0;
        busy_scenario(m, checks);
    });
    expect_game_lockstep([](GameMachine& m) {
        m.replace(kVsync);
        m.replace(kIssue);
        m.call(kClearReverse, {0x801F91D8, 4});
        m.call(kSubmit, {0x801F91E4});
    });
    for (u8 length : {3, 0})
        expect_game_lockstep([length](GameMachine& m) { send_scenario(m, length); });
}

}  // namespace KV_TEST_FILE

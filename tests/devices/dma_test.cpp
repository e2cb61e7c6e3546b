/*
 * Drives the DMA controller through its memory-mapped registers and checks the effects on RAM,
 * VRAM, DICR and I_STAT. A typical test enables a channel in DPCR, sets MADR and BCR, and writes
 * CHCR last, because that write begins the transfer. GPU words and ordering-table links move
 * inside the CHCR store, while the end of a GPU, SPU-side or MDEC transfer arrives through
 * psx_advance_cycles, so several tests look both before and after time passes. The controller and
 * i_stat are global state, which is why the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <vector>

#include "core/cycles.h"
#include "core/mmio.h"
#include "devices/device_ports.h"
#include "devices/dma.h"
#include "devices/dma_gpu_linked_list.h"
#include "devices/mdec.h"
#include "gpu/gp0.h"
#include "gpu/gpu_regs.h"
#include "gpu/vram.h"
#include "psx_memory_map.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"

namespace KV_TEST_FILE {

constexpr u32 kDpcr = 0x1F8010F0, kDicr = 0x1F8010F4;
// Channel registers sit 0x10 bytes apart, so channel 6 has MADR at 0x1F8010E0, BCR at 0x1F8010E4
// and CHCR at 0x1F8010E8.
u32 madr(int ch) { return 0x1F801080 + 0x10 * ch; }
u32 bcr(int ch) { return 0x1F801084 + 0x10 * ch; }
u32 chcr(int ch) { return 0x1F801088 + 0x10 * ch; }
// DPCR holds four bits per channel and the top one is the enable: channel 6 gives 1 << 27. Storing
// this value alone also zeroes the other channels' fields.
u32 enable(int ch) { return 1u << (4 * ch + 3); }

constexpr u32 kStart = 0x01000000;
// kFromRam is the direction bit; leaving it out means towards RAM. kBlock puts 1 in the sync field
// that starts at bit 9, so 2u << 9 selects sync 2 and no bits there select sync 0.
constexpr u32 kFromRam = 1, kBlock = 1u << 9;

class Dma : public testing::Test {
protected:
    void SetUp() override
    {
        gpu.boot();
        dma_init();
        // The DMA interrupt is bit 3 of I_STAT, and the tests read it straight from this global,
        // so it must start clear.
        i_stat = 0;
    }
    void TearDown() override
    {
        dma_init();
        gpu_scene_reset();
    }
    void store(u32 address, u32 value) { gpu.cpu.write32(address, value); }
    u32 load(u32 address) { return gpu.cpu.read32(address); }
    bool busy(int ch) { return load(chcr(ch)) & kStart; }
    // An ordering-table clear of `words` words ending at `at`: it completes inside the store.
    void ot_clear(u32 at, u32 words)
    {
        store(madr(6), at);
        store(bcr(6), words);
        // CHCR has to be the last store, since it acts on the MADR and BCR already in place. The
        // value is start (bit 24), bit 28 and the backward step (bit 1).
        store(chcr(6), 0x11000002);
    }
    GpuPorts gpu;
};

TEST_F(Dma, StartWaitsForItsEnableBitAndIsNotRetriedWhenItComes)
{
    // The reset value has digits 0 to 7, so bit 3 of each channel's field is clear and no channel
    // is enabled.
    EXPECT_EQ(load(kDpcr), 0x07654321u);
    EXPECT_EQ(load(kDicr), 0u);
    store(0x1000, 0x12345678);
    ot_clear(0x1000, 1);
    EXPECT_TRUE(busy(6)) << "pending: DPCR enables no channel at reset";
    EXPECT_EQ(load(0x1000), 0x12345678u);
    store(kDpcr, enable(6));
    EXPECT_TRUE(busy(6));
    EXPECT_EQ(load(0x1000), 0x12345678u) << "enabling later does not start it";
    // The start is evaluated on the CHCR write, so repeating the same value with the channel now
    // enabled runs the clear. One word means a list holding just the end marker 0xFFFFFF.
    store(chcr(6), 0x11000002);
    EXPECT_FALSE(busy(6));
    EXPECT_EQ(load(0x1000), 0xFFFFFFu);
}

TEST_F(Dma, OrderingTableClearLinksEachWordToThePreviousOne)
{
    store(kDpcr, enable(6));
    // The fill reaches past both ends of the four words to be cleared, so a word too many in
    // either direction would show.
    for (u32 a = 0xFF0; a < 0x1020; a += 4)
        store(a, 0xAAAAAAAA);
    // Four words ending at 0x1010 cover 0x1004 to 0x1010. The lowest gets the end marker and the
    // others the address of the word below, without the 0x80000000 segment bits of the start
    // address.
    ot_clear(0x80001010, 4);
    EXPECT_EQ(load(0x1004), 0xFFFFFFu);
    EXPECT_EQ(load(0x1008), 0x1004u);
    EXPECT_EQ(load(0x100C), 0x1008u);
    EXPECT_EQ(load(0x1010), 0x100Cu);
    EXPECT_EQ(load(0x1000), 0xAAAAAAAAu);
    EXPECT_EQ(load(0x1014), 0xAAAAAAAAu);
    EXPECT_EQ(load(madr(6)), 0x80001010u) << "MADR is not changed";
    // A block size of 0 is 0x10000 words: 256 KiB below the start.
    ot_clear(0x80100000, 0);
    EXPECT_EQ(load(0x100000), 0xFFFFC);
    // 0x10000 words ending at 0x100000 reach down to 0xC0004, which holds the end marker; 0xC0000,
    // one word lower, must stay zero.
    EXPECT_EQ(load(0x100000 - 4 * 0xFFFF), 0xFFFFFFu);
    EXPECT_EQ(load(0x100000 - 4 * 0x10000), 0u);
}

// ---- DICR ----

struct DicrStep {
    // COMPLETE_6 runs a one-word ordering-table clear to finish channel 6 and ignores value.
    // WRITE_DICR_BYTE stores to the top byte of DICR, where bit n is the flag of channel n.
    enum Kind { WRITE_DICR, WRITE_DICR_BYTE, COMPLETE_6 } kind;
    u32 value;       // the DICR word, or the byte for the lane
    u32 dicr_after;  // read form
    bool raised;     // I_STAT bit 3 newly set by this step
};

TEST_F(Dma, InterruptRegisterFollowsItsRulesStepByStep)
{
    // For channel 6 the enable is bit 22 and the flag bit 30; bit 23 is the master enable, bit 15
    // the force bit and bit 31 the resulting signal. I_STAT is raised when that signal goes from
    // low to high, not on each completion. In the second case the first completion turns
    // 0x00C00000 into 0xC0C00000 and raises; the next finds the signal already high and does not.
    // Writing 0 to a flag keeps it, so dropping the master enable leaves 0x40400000, and restoring
    // it makes a new rising edge.
    const struct {
        const char* what;
        std::vector<DicrStep> steps;
    } cases[] = {
        {"enable without master: no flag, no interrupt",
         {{DicrStep::WRITE_DICR, 1u << 22, 1u << 22, false}, {DicrStep::COMPLETE_6, 0, 1u << 22, false}}},
        {"enable and master: flag, interrupt, bit 31",
         {{DicrStep::WRITE_DICR, 0x00C00000, 0x00C00000, false},
          {DicrStep::COMPLETE_6, 0, 0x80C00000 | 1u << 30, true},
          {DicrStep::COMPLETE_6, 0, 0x80C00000 | 1u << 30, false}}},
        {"writing 1 acknowledges the flag",
         {{DicrStep::WRITE_DICR, 0x00C00000, 0x00C00000, false},
          {DicrStep::COMPLETE_6, 0, 0xC0C00000, true},
          {DicrStep::WRITE_DICR, 0x40C00000, 0x00C00000, false}}},
        {"master enabled over a pending flag raises when the signal was low",
         {{DicrStep::WRITE_DICR, 0x00C00000, 0x00C00000, false},
          {DicrStep::COMPLETE_6, 0, 0xC0C00000, true},
          {DicrStep::WRITE_DICR, 0x00400000, 0x40400000, false},
          {DicrStep::WRITE_DICR, 0x00C00000, 0xC0C00000, true}}},
        {"force raises once and keeps the signal high",
         {{DicrStep::WRITE_DICR, 0x00C08000, 0x80C08000, true},
          {DicrStep::COMPLETE_6, 0, 0xC0C08000, false},
          {DicrStep::WRITE_DICR, 0x00C08000, 0xC0C08000, false}}},
        {"bits 0-6 are stored, 7-14 and 31 are not", {{DicrStep::WRITE_DICR, 0x80007FFF, 0x0000007F, false}}},
        {"a byte written to the flag lane acknowledges only its ones",
         {{DicrStep::WRITE_DICR, 0x00E00000, 0x00E00000, false},
          {DicrStep::COMPLETE_6, 0, 0xC0E00000, true},
          {DicrStep::WRITE_DICR_BYTE, 0x20, 0xC0E00000, false},
          {DicrStep::WRITE_DICR_BYTE, 0x40, 0x00E00000, false}}},
    };
    for (const auto& c : cases) {
        // Flags and the signal level would otherwise carry over from the previous case. The reset
        // also clears the channel enables, hence the DPCR store after it.
        dma_init();
        store(kDpcr, enable(6));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const DicrStep& s = c.steps[i];
            // Clearing before each step makes the check below mean raised by this step, not raised
            // at some time in the case.
            i_stat = 0;
            if (s.kind == DicrStep::WRITE_DICR)
                store(kDicr, s.value);
            else if (s.kind == DicrStep::WRITE_DICR_BYTE)
                gpu.cpu.write8(kDicr + 3, static_cast<u8>(s.value));
            else
                ot_clear(0x1000, 1);
            EXPECT_EQ(load(kDicr), s.dicr_after) << c.what << ", step " << i << std::hex << ": 0x" << load(kDicr);
            EXPECT_EQ((i_stat & 8) != 0, s.raised) << c.what << ", step " << i;
        }
    }
}

// ---- channel 2 block mode ----

TEST_F(Dma, GpuBlockLengthsFollowTheSyncMode)
{
    store(kDpcr, enable(2));
    store(kDicr, 0x00840000);
    // BCR holds the block size in its low half and the block count in its high half. 0x00030005 is
    // therefore 3 blocks of 5, or 15 words, in sync 1, but 5 words in sync 0, which ignores the
    // count.
    struct {
        const char* what;
        u32 bcr, chcr;
        u64 words;
    } const cases[] = {
        {"sync 1 with a zero block count moves nothing", 0x00000010, kStart | kBlock | kFromRam, 0},
        {"sync 1 with a zero block size moves nothing", 0x00100000, kStart | kBlock | kFromRam, 0},
        {"sync 1: size times count", 0x00030005, kStart | kBlock | kFromRam, 15},
        {"sync 0: the block size", 0x00030005, kStart | kFromRam, 5},
        {"sync 0: size 0 is 0x10000", 0x00000000, kStart | kFromRam, 0x10000},
        {"sync 2 towards RAM moves nothing", 0, kStart | 2u << 9, 0},
    };
    for (const auto& c : cases) {
        gpu_init();
        store(madr(2), 0x10000);
        store(bcr(2), c.bcr);
        // The words are counted as a difference around the CHCR store, with no time advanced, so
        // this also shows that they reach GP0 at once and that just the completion is delayed.
        const u64 written = gp0_write_count;
        store(chcr(2), c.chcr);
        EXPECT_EQ(gp0_write_count - written, c.words) << c.what;
        // A transfer with no words must not leave the channel busy. Otherwise MADR has already
        // moved on: 15 words from 0x10000 give 0x1003C.
        if (c.words == 0)
            EXPECT_FALSE(busy(2)) << c.what << ": completes at once";
        else
            EXPECT_EQ(load(madr(2)), (0x10000 + 4 * c.words) & 0x1FFFFC) << c.what << ": MADR after the last word";
        // Long enough for the largest case, 0x10000 words at one cycle a word.
        psx_advance_cycles(0x10000);
        EXPECT_FALSE(busy(2)) << c.what;
    }
}

TEST_F(Dma, BlockTransfersCompleteAfterTheirCost)
{
    store(kDpcr, enable(2) | enable(4));
    store(kDicr, 0x00940000);
    // The same 100 words cost one cycle each on channel 2 and 48 each on channel 4, which gives
    // 100 and 4800.
    for (const auto& [ch, cost] : {std::pair{2, 100u}, std::pair{4, 4800u}}) {
        i_stat = 0;
        store(madr(ch), 0x20000);
        store(bcr(ch), 0x00010064);  // 100 words
        store(chcr(ch), kStart | kBlock | kFromRam);
        EXPECT_TRUE(busy(ch));
        EXPECT_EQ(dma_cycles_to_irq(8), cost);
        EXPECT_EQ(dma_cycles_to_deliverable_irq(8), cost);
        // Stopping one cycle short and then adding one pins the completion to an exact cycle.
        psx_advance_cycles(cost - 1);
        EXPECT_TRUE(busy(ch)) << "channel " << ch;
        EXPECT_EQ(i_stat & 8, 0u);
        psx_advance_cycles(1);
        EXPECT_FALSE(busy(ch)) << "channel " << ch << " completes " << cost << " cycles after its start";
        EXPECT_NE(load(kDicr) & 1u << (24 + ch), 0u);
        EXPECT_NE(i_stat & 8, 0u);
        // Writes 1 to all seven flags while keeping the enables. This drops the signal, so the
        // next channel's completion can raise I_STAT again.
        store(kDicr, 0x00940000 | 0x7F000000);
    }
    // With DICR zero the channel still completes, so dma_cycles_to_irq reports a time, but
    // dma_cycles_to_deliverable_irq returns 0xFFFFFFFF because no interrupt would come of it. MADR
    // and BCR are not rewritten: this start uses what the loop left.
    store(kDicr, 0x00000000);
    store(chcr(4), kStart | kBlock | kFromRam);
    EXPECT_NE(dma_cycles_to_irq(8), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(8), 0xFFFFFFFFu) << "no master enable";
}

TEST_F(Dma, BlockTransfersStepBackwardsAndWrapInsideRam)
{
    store(kDpcr, enable(5));
    // Non-zero filler, so that the zeros read later must have come from the transfer.
    for (u32 a : {0x8u, 0x4u, 0x0u, 0x1FFFFCu})
        store(a, 0x55555555);
    store(madr(5), 0x80000008);
    store(bcr(5), 4);
    store(chcr(5), kStart | 2);  // to RAM, backwards: zeros
    EXPECT_FALSE(busy(5));
    for (u32 a : {0x8u, 0x4u, 0x0u, 0x1FFFFCu})
        EXPECT_EQ(load(a), 0u) << std::hex << a;
    // The four words go to 0x8, 0x4, 0x0 and, after the wrap, 0x1FFFFC. MADR ends one step below
    // that, without its segment bits.
    EXPECT_EQ(load(madr(5)), 0x1FFFF8u);
}

// GP0 A0 set-up, the pixels through channel 2 in block mode, then GP0 C0 and the read-back through
// channel 2 into RAM: the same words come back.
TEST_F(Dma, VramUploadAndReadBackThroughChannelTwoRoundTripBitExact)
{
    const int w = 50, h = 30;
    // Two 16-bit pixels share a word, so 50 by 30 makes 750 words. The count must divide by 10 for
    // the block set-up below: 75 blocks of 10.
    const u32 words = w * h / 2, src = 0x30000, dst = 0x40000;
    // A fixed seed keeps the pixels the same on each run.
    std::mt19937 rng(11);
    std::vector<u32> pixels(words);
    for (u32 i = 0; i < words; ++i) {
        pixels[i] = static_cast<u32>(rng());
        store(src + 4 * i, pixels[i]);
    }
    store(kDpcr, enable(2));
    gpu.gp1(0x04000002);
    gpu.gp0({0xA0000000, gp0_xy(990, 500), gp0_xy(w, h)});
    store(madr(2), src);
    store(bcr(2), 0x00000000 | (words / 10) << 16 | 10);
    store(chcr(2), kStart | kBlock | kFromRam);
    EXPECT_EQ(gp0_state, GP0_IDLE) << "the stream ended with the last word";
    // The rectangle crosses both VRAM edges: its last pixel, at x 1039 and y 529, wraps to x 15
    // and y 17. It comes from the high half of the last word.
    EXPECT_EQ(vram[((500 + 29) & 511) * VRAM_WIDTH + ((990 + 49) & 1023)], static_cast<u16>(pixels.back() >> 16));
    // Lets the upload complete, at a cycle a word, before the channel is started again.
    psx_advance_cycles(words);

    gpu.gp1(0x04000003);
    gpu.gp0({0xC0000000, gp0_xy(990, 500), gp0_xy(w, h)});
    store(madr(2), dst);
    store(bcr(2), (words / 10) << 16 | 10);
    store(chcr(2), kStart | kBlock);
    EXPECT_EQ(gpu.gpustat() & 1u << 27, 0u) << "the read-back drained the rectangle";
    // No time has passed since the CHCR store, so the read-back too places its words in RAM inside
    // that store.
    for (u32 i = 0; i < words; ++i)
        ASSERT_EQ(load(dst + 4 * i), pixels[i]) << "word " << i;
}

// ---- CD-ROM, MDEC and the other channels ----

TEST_F(Dma, CdromTowardsTheDriveJustStops)
{
    store(kDpcr, enable(3));
    store(kDicr, 0x00880000);
    store(chcr(3), kStart | 1u << 28 | kFromRam);
    // The refused start clears both the start bit and bit 28, and although channel 3 and the
    // master are enabled in DICR, it does not count as a completion.
    EXPECT_EQ(load(chcr(3)) & (kStart | 1u << 28), 0u);
    EXPECT_EQ(load(kDicr), 0x00880000u) << "no flag";
    EXPECT_EQ(i_stat & 8, 0u);
}

TEST_F(Dma, ClearingTheStartBitStopsMdecAndCdromTransfersWithoutAFlag)
{
    mdec_init();
    store(kDpcr, enable(0) | enable(1) | enable(3));
    store(kDicr, 0x008B0000);
    // The decoder takes its input a word a cycle; with no picture decoded it has no output, and the
    // drive, reading nothing, has no data: those two wait.
    const u32 modes[4] = {kStart | kBlock | kFromRam, kStart | kBlock, 0, kStart | kBlock};
    for (int ch : {0, 1, 3}) {
        store(bcr(ch), 0x00020010);
        store(chcr(ch), modes[ch]);
        DmaDebugState s;
        dma_debug_get_state(&s);
        EXPECT_EQ(s.ch[ch].active, 1u) << "channel " << ch;
        EXPECT_EQ(s.ch[ch].remaining_words, 32u);
        // Ten cycles leave channel 0 partway through its 32 words (2 blocks of 16). The waiting
        // channels get far more time than 32 words would need, to show that they really make no
        // progress.
        psx_advance_cycles(ch == 0 ? 10 : 1000);
        EXPECT_TRUE(busy(ch)) << "channel " << ch;
        dma_debug_get_state(&s);
        if (ch == 0) {
            EXPECT_GT(s.ch[0].remaining_words, 0u);
            EXPECT_LT(s.ch[0].remaining_words, 32u) << "input moved in the meantime";
        } else {
            EXPECT_EQ(s.ch[ch].remaining_words, 32u);
        }
        store(chcr(ch), modes[ch] & ~kStart);
        dma_debug_get_state(&s);
        EXPECT_EQ(s.ch[ch].active, 0u);
        // Gives a cancelled transfer time to complete late, which would show up as a flag in the
        // checks after the loop.
        psx_advance_cycles(1000);
    }
    EXPECT_EQ(load(kDicr), 0x008B0000u) << "no flag";
    EXPECT_EQ(i_stat & 8, 0u) << "no interrupt";
}

// A drive that always has a word: 1, 2, 3, ...
u32 s_drive_words = 0;
int drive_ready() { return 1; }
// Counting from 1 makes a word's value its position in the transfer, so order and losses can be
// read from the data.
u32 drive_read() { return ++s_drive_words; }

TEST_F(Dma, CdromHistoryKeepsTheFirstAndLastWordsInOrder)
{
    const DmaCdromPort saved = g_device_ports.cdrom;
    g_device_ports.cdrom = {};
    g_device_ports.cdrom.ready = drive_ready;
    g_device_ports.cdrom.read = drive_read;
    // A null argument asks for the total alone. Later totals are compared with this baseline, so
    // records from earlier transfers do no harm.
    u64 transfers = dma_debug_get_cdrom_history(nullptr);
    // Transfers shorter than, as long as and longer than the sixteen kept at each end.
    for (u32 words : {5u, 16u, 17u, 40u}) {
        s_drive_words = 0;
        store(kDpcr, enable(3));
        store(madr(3), 0x80030000);
        store(bcr(3), words);
        store(chcr(3), kStart | 1u << 28);
        psx_advance_cycles(words + 1);
        ASSERT_FALSE(busy(3)) << words << " words";
        EXPECT_EQ(load(0x80030000 + 4 * (words - 1)), words) << "the last word in RAM";
        const CdDmaHistoryRecord* ring = nullptr;
        const u64 total = dma_debug_get_cdrom_history(&ring);
        ASSERT_EQ(total, ++transfers) << "one record a transfer";
        // The total keeps growing while the ring has a fixed size, so the newest record is at
        // total - 1 modulo that size.
        const CdDmaHistoryRecord& r = ring[(total - 1) % CDROM_DMA_HISTORY_SIZE];
        EXPECT_EQ(r.moved_words, words);
        const u32 kept = words < 16 ? words : 16;
        ASSERT_EQ(r.first_count, kept);
        ASSERT_EQ(r.last_count, kept);
        for (u32 i = 0; i < kept; i++) {
            EXPECT_EQ(r.first_words[i], i + 1) << words << " words, first " << i;
            // For 40 words the last sixteen are 25 to 40, with last_words[0] holding 25. For 17
            // words the two ends overlap: 1 to 16 and 2 to 17.
            EXPECT_EQ(r.last_words[i], words - kept + i + 1) << words << " words, last " << i << ", oldest first";
        }
    }
    g_device_ports.cdrom = saved;
}

TEST_F(Dma, MdecInputMovesAWordACycleAndCompletes)
{
    mdec_init();
    store(kDpcr, enable(0));
    store(kDicr, 0x00810000);
    store(madr(0), 0x80020000);
    store(bcr(0), 0x00020010);
    store(chcr(0), kStart | kBlock | kFromRam);
    psx_advance_cycles(31);
    EXPECT_TRUE(busy(0));
    psx_advance_cycles(1);
    EXPECT_FALSE(busy(0)) << "32 words in 32 cycles";
    // 32 words of 4 bytes advance 0x20000 by 0x80, and the segment bits are gone.
    EXPECT_EQ(load(madr(0)), 0x20080u) << "MADR after the last word";
    EXPECT_NE(load(kDicr) & 1u << 24, 0u);
    EXPECT_NE(i_stat & 8, 0u);
}

TEST_F(Dma, AChannelAreaReadOffTheWordGridOrOutsideTheRegistersIsOpenBus)
{
    store(madr(1), 0x1234);
    const u64 open = g_io_openbus_reads;
    EXPECT_EQ(dma_read(madr(1) + 1), 0u);
    EXPECT_EQ(dma_read(0x1F8010F8), 0u);
    // Both the misaligned read and the one past DICR add to the open-bus count.
    EXPECT_EQ(g_io_openbus_reads, open + 2);
    EXPECT_EQ(load(0x1F80108C), 0u) << "the fourth word of a channel reads 0";
    store(0x1F80108C, 0xFFFFFFFF);
    EXPECT_EQ(load(0x1F80108C), 0u);
    // Channel 1's MADR is the word right after the one just written, so it shows that the store
    // did not spill over.
    EXPECT_EQ(load(madr(1)), 0x1234u);
}

TEST_F(Dma, InsaneBlockLengthsHalt)
{
    TempDir crash_dir;
    store(kDpcr, enable(4));
    store(madr(4), 0x80010000);
    // 0x100 blocks of 0x1000 words make 0x100000 words, or 4 MiB, twice the RAM.
    store(bcr(4), 0x01001000);
    // The statement runs in a child process, so neither the exit nor the chdir affects the test
    // runner, and files written to the working directory land in the temporary one. If chdir
    // fails, no transfer starts and the expectation fails.
    EXPECT_EXIT(
        {
            if (chdir(crash_dir.path().c_str()) == 0)
                store(chcr(4), kStart | kBlock | kFromRam);
        },
        testing::ExitedWithCode(1),
        "DMA ch4 insane transfer length 0x100000 words \\(MADR=0x80010000 BCR=0x01001000 CHCR=0x01000201\\)");
}

TEST_F(Dma, HostCdromWritePlacesWordsAndLogsTheSector)
{
    const u32 words[3] = {1, 2, 3};
    const u32 logged = cd_dma_log_get_total();
    EXPECT_FALSE(dma_host_cdrom_write(0x1002, words, 12, 5)) << "misaligned address";
    EXPECT_FALSE(dma_host_cdrom_write(0x1000, words, 10, 5)) << "misaligned length";
    EXPECT_FALSE(dma_host_cdrom_write(0x1000, nullptr, 12, 5));
    EXPECT_TRUE(dma_host_cdrom_write(0x1000, nullptr, 0, 5)) << "nothing to write fits";
    EXPECT_FALSE(dma_host_cdrom_write(0x1FFFFC, words, 12, 5)) << "past the end of RAM";
    // The first word alone would have fitted, but the range is checked as a whole and nothing is
    // written.
    EXPECT_EQ(load(0x1FFFFC), 0u);
    EXPECT_TRUE(dma_host_cdrom_write(0x80001000, words, 12, 77));
    EXPECT_EQ(load(0x1004), 2u);
    // Neither the refused calls nor the empty write is logged. Entries are numbered from 0, so the
    // new one has the old total as its index.
    ASSERT_EQ(cd_dma_log_get_total(), logged + 1);
    i32 lba = 0;
    u32 address = 0, length = 0;
    cd_dma_log_get_entry(logged, &lba, &address, &length);
    EXPECT_EQ(lba, 77);
    EXPECT_EQ(address, 0x1000u);
    EXPECT_EQ(length, 12u);
    cd_dma_log_get_entry(logged + 1, &lba, &address, &length);
    EXPECT_EQ(lba, -1);
    EXPECT_EQ(address, 0x1000u) << "an entry not held leaves the outputs";
}

// ---- save state ----

TEST_F(Dma, SnapshotRestoresEveryChannelAndRefusesABadWalk)
{
    store(kDpcr, enable(2) | enable(4));
    store(kDicr, 0x00940000);
    store(madr(4), 0x20000);
    store(bcr(4), 10);
    store(chcr(4), kStart | kFromRam);
    std::vector<u8> blob(dma_snapshot_bytes());
    ASSERT_EQ(blob.size(), 253u);
    // Taken while channel 4 is still busy: its ten words are counted in MADR, but the completion
    // is 480 cycles away.
    dma_snapshot_write(blob.data());
    dma_init();
    // A wrong length or a null buffer is refused, and the freshly reset channel stays idle.
    EXPECT_FALSE(dma_snapshot_read(blob.data(), 252));
    EXPECT_FALSE(dma_snapshot_read(nullptr, 253));
    EXPECT_FALSE(busy(4));
    ASSERT_TRUE(dma_snapshot_read(blob.data(), 253));
    EXPECT_TRUE(busy(4));
    EXPECT_EQ(load(madr(4)), 0x20028u);
    EXPECT_EQ(dma_cycles_to_irq(8), 480u) << "the delayed completion came back";
    psx_advance_cycles(480);
    EXPECT_NE(load(kDicr) & 1u << 28, 0u);

    std::vector<u8> bad = blob;
    // These offsets follow the snapshot's byte layout, with the walk's fields from byte 146, and
    // must move with it. Each bad blob starts from the good one, so a single altered byte causes
    // the refusal.
    bad[146 + 1] = 4;  // walk phase
    EXPECT_FALSE(dma_snapshot_read(bad.data(), 253));
    bad = blob;
    bad[146 + 4 + 4 * 4] = 1;  // word index past the node's zero words
    EXPECT_FALSE(dma_snapshot_read(bad.data(), 253));
}

}  // namespace KV_TEST_FILE

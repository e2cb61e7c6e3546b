// The CD-ROM library's sector path on DMA channel 3 on the compiled text and in lockstep with the
// interpreter: the DMA wait (idle, running and looked at once, running until the time-out guard ends it
// by the VBlank count or by the poll count, the deadline first) with its report and reset, the sector
// transfer's register writes in their order (a scripted controller whose FIFO holds data,
// support/cd_script.h), and the library's entry points over them. The VBlank count, the prints and the
// DMA-handler service are not written yet and are rows.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/bus.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/cd_script.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kDmaWait = 0x801DAB2C, kTransfer = 0x801DAC98;
constexpr u32 kVolumesEntry = 0x801D959C, kTransferEntry = 0x801D95BC, kCallbackEntry = 0x801D95DC,
              kWaitEntry = 0x801D9600, kVolumes = 0x801DA694, kDmaHandler = 0x801DC608;
constexpr u32 kVsync = 0x801DC3B4, kPrint = 0x801D2464, kPrintPlain = 0x801D3594, kReset = 0x801DA71C;
constexpr u32 kChcrCell = 0x801DE7DC, kLastCommand = 0x801DE4F5, kCommandNames = 0x801DE4F8, kStatusNames = 0x801DE578,
              kCommandStatus = 0x801DE7B0, kDataStatus = 0x801DE7B1;
constexpr u32 kDeadline = 0x801E2A38, kPolls = 0x801E2A3C, kWaiter = 0x801E2A40;
constexpr u32 kDmaWaitName = 0x801CC884, kTimeOutText = 0x801CC77C, kTimeOutFormat = 0x801CC78C;
constexpr u32 kFakeChcr = 0x80120000;  // channel 3's control word, moved into RAM through the cell
constexpr u32 kStart = 1000;

struct DmaWaitCase {
    const char* name;
    u32 mode;
    bool running;
    u32 step;          // the VBlank count's advance a read
    u32 polls_before;  // set into the poll count at the first pass, when not 0
    u32 v0;
    u32 passes;  // the VBlank reads after the guard's
    u32 polls;   // the poll count left
};
const DmaWaitCase kDmaWaits[] = {
    {"idle, waiting", 0, false, 0, 0, 0, 1, 1},
    {"idle, looking once", 7, false, 0, 0, 0, 1, 1},
    {"running, looking once", 1, true, 0, 0, 1, 1, 1},
    {"running past the deadline", 0, true, 100, 0, 0xFFFFFFFF, 10, 9},
    {"running past the poll limit", 0, true, 0, 0x3C0001, 0xFFFFFFFF, 1, 0x3C0002},
    {"both at once: the deadline first", 0, true, 961, 0x3C0001, 0xFFFFFFFF, 1, 0x3C0001},
};

void run_dma_wait(GameMachine& m, const DmaWaitCase& c)
{
    auto reads = std::make_shared<u32>(0);
    m.replace(kVsync, [&c, reads](CPUState& cpu) {
        const u32 n = (*reads)++;
        if (n == 1 && c.polls_before)
            cpu.write32(kPolls, c.polls_before);
        return kStart + c.step * n;
    });
    m.replace(kPrint);
    m.replace(kPrintPlain);
    m.replace(kReset);
    psx_write_word(kChcrCell, kFakeChcr);
    psx_write_word(kFakeChcr, c.running ? 0x01000200 : 0x00000200);
    psx_write_byte(kLastCommand, 6);
    psx_write_byte(kCommandStatus, 3);
    psx_write_byte(kDataStatus, 1);
    m.cpu.gpr[kS0] = 0x5A000001;
    ASSERT_TRUE(m.call(kDmaWait, {c.mode}));
}

TEST(CdTransfer, TheDmaWaitEndsByTheChannelOrTheGuard)
{
    for (const DmaWaitCase& c : kDmaWaits) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        run_dma_wait(m, c);
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        EXPECT_EQ(m.calls(kVsync).size(), 1 + c.passes);
        EXPECT_EQ(m.read32(kPolls), c.polls);
        EXPECT_EQ(m.read32(kDeadline), kStart + 960);
        EXPECT_EQ(m.read32(kWaiter), kDmaWaitName);
        const bool timed_out = c.v0 == 0xFFFFFFFF;
        ASSERT_EQ(m.calls(kPrint).size(), timed_out ? 1u : 0u);
        EXPECT_EQ(m.calls(kPrintPlain).size(), timed_out ? 1u : 0u);
        EXPECT_EQ(m.calls(kReset).size(), timed_out ? 1u : 0u);
        if (timed_out) {
            EXPECT_EQ(m.calls(kPrintPlain)[0].gpr[kA0], kTimeOutText);
            const RowCall& p = m.calls(kPrint)[0];
            EXPECT_EQ(p.gpr[kA0], kTimeOutFormat);
            EXPECT_EQ(p.gpr[kA1], kDmaWaitName);
            EXPECT_EQ(p.gpr[kA2], m.read32(kCommandNames + 6 * 4));
            EXPECT_EQ(p.gpr[kA3], m.read32(kStatusNames + 3 * 4));
            EXPECT_EQ(m.read32(p.gpr[kSp] + 16), m.read32(kStatusNames + 1 * 4));
        }
        EXPECT_EQ(m.read32(kFakeChcr), c.running ? 0x01000200u : 0x200u) << "the channel left alone";
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5A000001u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

TEST(CdTransfer, TheDmaWaitRunsInLockstep)
{
    for (const DmaWaitCase& c : kDmaWaits) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) { run_dma_wait(m, c); });
    }
}

struct Store {
    u32 address, value;
    bool operator==(const Store& o) const { return address == o.address && value == o.value; }
};

// The transfer's writes: bank 0, the data request, the two delays, channel 3 enabled, its address and
// block, then its start once the FIFO holds data, and the common delay back. Channel 3's control word is
// read through the cell from a blank word of the BIOS ROM, so the start is recorded and the channel reads
// as finished.
constexpr u32 kBlankRom = 0xBFC7F000;

void run_transfer(GameMachine& m, u32 count)
{
    ASSERT_EQ(psx_read_word(kBlankRom) & 0x01000000, 0u);
    psx_write_word(kChcrCell, kBlankRom);
    cd_script_start({{}, {}, 0, 0x40});
    ASSERT_TRUE(m.call(kTransfer, {0x80110000, count}));
    cd_script_stop();
}

TEST(CdTransfer, TheSectorTransferProgramsChannelThree)
{
    for (u32 count : {512u, 0u, 0x30200u}) {
        SCOPED_TRACE(count);
        GameMachine m;
        const u32 dpcr = psx_read_word(0x1F8010F0);
        run_transfer(m, count);
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        std::vector<Store> got;
        for (const StoreRecord& s : m.stores())
            if ((s.address & PSX_PHYS_MASK) >= 0x1F800000)
                got.push_back({s.address & PSX_PHYS_MASK, s.value});
        const std::vector<Store> want = {
            {0x1F801800, 0},
            {0x1F801803, 0x80},
            {0x1F801018, 0x20943},
            {0x1F801020, 0x1323},
            {0x1F8010F0, dpcr | 0x8000},
            {0x1F8010B0, 0x80110000},
            {0x1F8010B4, count | 0x10000},
            {kBlankRom & PSX_PHYS_MASK, 0x11000000},
            {0x1F801020, 0x1325},
        };
        EXPECT_EQ(got, want);
    }
}

TEST(CdTransfer, TheSectorTransferRunsInLockstep)
{
    expect_game_lockstep([](GameMachine& m) { run_transfer(m, 512); });
}

// The entry points: the volumes' result is always 1, the transfer's 0 becomes 1 and anything else 0,
// channel 3's routine goes to the DMA-handler service as its second argument, the wait passes through.
TEST(CdTransfer, TheEntryPointsAdaptTheirCallees)
{
    struct EntryCase {
        u32 entry, callee, callee_v0, v0;
        u32 a0 = 0x80110000, a1 = 512;
    };
    const EntryCase cases[] = {
        {kVolumesEntry, kVolumes, 0, 1},
        {kVolumesEntry, kVolumes, 0xFFFFFFFF, 1},
        {kTransferEntry, kTransfer, 0, 1},
        {kTransferEntry, kTransfer, 1, 0},
        {kTransferEntry, kTransfer, 0xFFFFFFFF, 0},
        {kCallbackEntry, kDmaHandler, 0x801D8FB0, 0x801D8FB0},
        {kWaitEntry, kDmaWait, 0xFFFFFFFF, 0xFFFFFFFF},
        {kWaitEntry, kDmaWait, 1, 1},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.entry);
        SCOPED_TRACE(c.callee_v0);
        expect_game_lockstep([&c](GameMachine& m) {
            if (c.callee == kDmaHandler)
                m.replace(c.callee, c.callee_v0);
            else
                m.replace(c.callee, c.callee_v0);
            ASSERT_TRUE(m.call(c.entry, {c.a0, c.a1}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            ASSERT_EQ(m.calls(c.callee).size(), 1u);
            const RowCall& k = m.calls(c.callee)[0];
            EXPECT_EQ(k.gpr[kA0], c.callee == kDmaHandler ? 3u : c.a0);
            EXPECT_EQ(k.gpr[kA1], c.callee == kDmaHandler ? c.a0 : c.a1);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

}  // namespace KV_TEST_FILE

// The reset path of the shipped image: the memory-control registers in their order, every register and
// the coprocessor-0 state cleared around the cache flush, the RAM kernel copied out of the ROM and its
// data cleared, the stack and the RAM-size word, the C program's start-up entered as it expects, and the
// signal and idle loop should that start-up return.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "cdrom/cdrom.h"
#include "psx_memory_map.h"
#include "support/bios_machine.h"
#include "support/check_recorder.h"
#include "support/child_run.h"
#include "support/guest_registers.h"

namespace {

constexpr u32 kCacheFlush = 0xBFC057F0, kStartUp = 0xBFC0912C;
constexpr u32 kKernelImage = 0x1E4D4, kKernelRam = 0x500, kKernelEnd = 0x4BA0, kDataEnd = 0xB15C;

// The shipped image with a pattern in its kernel block, so that the copy can be told from zeros.
const BiosModule& patterned_bios()
{
    static const BiosModule s_module = [] {
        BiosModule m = shipped_bios();
        for (u32 i = 0; i < kKernelEnd - kKernelRam; i++)
            m.image[kKernelImage + i] = static_cast<unsigned char>(0x37 + 11 * i);
        return m;
    }();
    return s_module;
}

u32 image_word(const BiosModule& m, u32 offset) { return psx_load_le32(m.image.data() + offset); }

std::vector<std::pair<u32, u32>> memory_control_writes(const BiosMachine& m)
{
    std::vector<std::pair<u32, u32>> out;
    for (const StoreRecord& s : m.stores())
        if (s.address >= 0x1F801000 && s.address < 0x1F801064) {
            EXPECT_EQ(s.size, 4) << "32-bit stores";
            out.push_back({s.address, s.value});
        }
    return out;
}

TEST(ResetPath, SetsTheHardwareUpCopiesTheKernelAndEntersTheStartUp)
{
    BiosMachine m(patterned_bios());
    m.replace(kCacheFlush);
    m.stop_at(kStartUp);
    std::memset(ram + kKernelRam, 0x5A, kDataEnd + 4 - kKernelRam);  // whatever RAM held before
    for (int r : {3, 5, 6, 7, 9, 11, 13})
        m.cpu.cop0[r] = 0xFFFF0000u | static_cast<u32>(r);
    ASSERT_TRUE(m.run_from(0xBFC00000));

    const std::vector<std::pair<u32, u32>> expected = {
        {0x1F801010, 0x0013243F}, {0x1F801060, 0x00000B88}, {0x1F801020, 0x00031125}, {0x1F801000, 0x1F000000},
        {0x1F801004, 0x1F802000}, {0x1F801008, 0x0013243F}, {0x1F801014, 0x200931E1}, {0x1F801018, 0x00020843},
        {0x1F80100C, 0x00003022}, {0x1F80101C, 0x00080777}, {0x1F801060, 0x00000B88}};
    EXPECT_EQ(memory_control_writes(m), expected) << "the memory-control registers, in their order";

    ASSERT_EQ(m.calls(kCacheFlush).size(), 1u);
    const RowCall& flush = m.calls(kCacheFlush)[0];
    for (int r = 1; r < 31; r++)
        EXPECT_EQ(flush.gpr[r], 0u) << "r" << r << " is cleared before the cache flush";
    EXPECT_EQ(flush.gpr[kRa], 0xBFC002A8u);
    EXPECT_EQ(flush.sr, 0x00400000u) << "the status register is still the power-on one";

    ASSERT_EQ(m.calls(kStartUp).size(), 1u);
    const RowCall& start = m.calls(kStartUp)[0];
    EXPECT_EQ(start.sr, 0x40000000u) << "coprocessor 2 usable, interrupts off";
    EXPECT_EQ(start.gpr[kSp], 0x801FFF00u);
    EXPECT_EQ(start.gpr[kFp], 0x801FFF00u);
    EXPECT_EQ(start.gpr[kRa], 0xBFC00380u);
    EXPECT_EQ(start.gpr[kAt], 0x1F800000u);
    EXPECT_EQ(start.gpr[kT0], 2u);
    EXPECT_EQ(start.gpr[kT1], kDataEnd);
    EXPECT_EQ(start.gpr[kT2], 0xBFC22B74u);
    EXPECT_EQ(start.gpr[kT3], image_word(patterned_bios(), 0x22B70)) << "the last word copied";
    for (int r : {2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28})
        EXPECT_EQ(start.gpr[r], 0u) << "r" << r;
    for (int r : {3, 5, 6, 7, 9, 11, 13})
        EXPECT_EQ(m.cpu.cop0[r], 0u) << "cop0 register " << r << " is cleared";

    EXPECT_EQ(std::memcmp(ram + kKernelRam, patterned_bios().image.data() + kKernelImage, kKernelEnd - kKernelRam), 0)
        << "RAM 0x500-0x4B9F holds the kernel image byte for byte";
    std::vector<u8> zeros(kDataEnd - kKernelEnd, 0);
    EXPECT_EQ(std::memcmp(ram + kKernelEnd, zeros.data(), zeros.size()), 0) << "RAM 0x4BA0-0xB15B is cleared";
    EXPECT_EQ(ram[kDataEnd], 0x5A) << "and nothing beyond it";
    EXPECT_EQ(m.read32(0x60), 2u) << "the RAM-size word";
}

TEST(ResetPath, AStartUpThatReturnsSignalsOnTheExpansionPortAndIdlesCheckingForInterrupts)
{
    BiosMachine m;
    m.replace(kCacheFlush);
    m.replace(kStartUp);
    check_recorder_start();
    ASSERT_TRUE(m.run_for(0xBFC00000, 1200000));
    std::vector<CheckRecord> checks = check_recorder_stop();

    std::vector<std::pair<u32, u32>> bytes;
    for (const StoreRecord& s : m.stores())
        if (s.size == 1)
            bytes.push_back({s.address, s.value});
    EXPECT_EQ(bytes, (std::vector<std::pair<u32, u32>>{{0x1F802080, 10}, {0x1F802081, 10}}));
    size_t idle = 0;
    for (const CheckRecord& c : checks)
        idle += c.pc == 0xBFC00394;
    EXPECT_GT(idle, 1000u) << "every pass of the idle loop checks for interrupts";
    EXPECT_NE(i_stat & 1, 0u) << "the devices keep running: a vertical blank has come";
}

// With nothing standing in, a plain run without a disc goes through the kernel's set-up into the boot
// shell's frames, with no routine missing on the way (a missing one would end the child at once).
TEST(ResetPath, APlainRunReachesTheBootShellsFrames)
{
    TempDir cwd;
    ChildResult r = run_in_child(
        [] {
            BiosMachine m;
            cdrom_init("");
            m.run_for(0xBFC00000, 40000000);
            std::printf("frames=%u\n", m.read32(0x80044DE0));
            return 0;
        },
        cwd.path(), {"PSX_FAIL_FAST_UNKNOWN_DISPATCH"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("unknown dispatch"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tty: Boot shell: console starting"), std::string::npos) << r.err;
    EXPECT_GE(std::stoul(child_reported_values(r.out)["frames"]), 10ul) << r.out;
}

}  // namespace

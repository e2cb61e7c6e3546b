#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "debug/debug_server.h"
#include "execution/traps.h"
#include "execution/unknown_dispatch.h"
#include "psx_memory_map.h"
#include "support/machine.h"

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each trap ends the process with exit code 1 and leaves its message as the crash note, and the
// last-run report, in the working folder.
class Traps : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, boot_dir);
        here = std::filesystem::current_path().string();
        ASSERT_EQ(chdir(crash_dir.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(here.c_str()), 0); }
    std::string note() { return slurp(crash_dir.file("psx_crash.txt")); }
    TempDir boot_dir, crash_dir;
    std::string here;
    CPUState cpu;
};

TEST_F(Traps, BreakWritesItsNoteAndExits)
{
    EXPECT_EXIT(psx_break(&cpu, 0x1C00, 0xBFC01234), testing::ExitedWithCode(1), "");
    EXPECT_EQ(note(), "BREAK @ PC=0xBFC01234, code=0x01C00\n");
    EXPECT_NE(slurp(crash_dir.file("psx_last_run_report.json")).find("\"reason\":\"BREAK @ PC=0xBFC01234"),
              std::string::npos);
}

TEST_F(Traps, MisalignedAccessReportsTheCallbackTable)
{
    cpu.gpr[31] = 0x80012345;
    psx_store_le32(ram + 0xDFEE4, 0xCAFE);
    EXPECT_EXIT(psx_unaligned_access(&cpu, 0x80000102, 0x80010000), testing::ExitedWithCode(1), "");
    std::string text = note();
    EXPECT_EQ(text.rfind("ADEL: addr=0x80000102 PC=0x80010000 ra=0x80012345", 0), 0u) << text;
    EXPECT_NE(text.find("(hit #1)"), std::string::npos);
    EXPECT_NE(text.find(" [1]=0x0000CAFE"), std::string::npos);
}

TEST_F(Traps, FatalHaltRecordsTheFirstReasonOnly)
{
    debug_server_set_cpu(&cpu);
    EXPECT_EXIT(
        {
            psx_write_crash_note("an earlier note");
            psx_fatal_halt("GPU command 0xFF unknown");
        },
        testing::ExitedWithCode(1), "GPU command 0xFF unknown");
    std::string report = slurp(crash_dir.file("psx_last_run_report.json"));
    EXPECT_NE(report.find("\"reason\":\"GPU command 0xFF unknown\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"cpu\":{\"pc\":"), std::string::npos);
    debug_server_set_cpu(nullptr);
}

TEST_F(Traps, UnknownDispatchWithFailFastOffRecordsAndStops)
{
    // The fail-fast switch is read once per process: this case runs in a child of its own.
    EXPECT_EXIT(
        {
            setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
            u64 seq = crash_trace_unknown_seq_get();
            cpu.next_pc = 0x1234;
            psx_unknown_dispatch(&cpu, 0x80004000, 0x00004000);
            bool recorded = cpu.next_pc == 0 && crash_trace_unknown_seq_get() == seq + 1;
            psx_unknown_dispatch(&cpu, 0, 0);  // address 0 stops dispatching without a record
            bool zero_quiet = cpu.next_pc == 0 && crash_trace_unknown_seq_get() == seq + 1;
            std::exit(recorded && zero_quiet ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Traps, UnknownDispatchFollowsAJumpTable)
{
    // lui t1, 0x8000; addiu t1, t1, 0x3000; sll t2, a0, 2; addu t1, t1, t2; lw t1, 0(t1); jr t1
    const u32 words[] = {0x3C098000, 0x25293000, 0x00045080, 0x012A4821, 0x8D290000, 0x01200008};
    for (u32 i = 0; i < 6; i++)
        psx_store_le32(ram + 0x2000 + 4 * i, words[i]);
    psx_store_le32(ram + 0x3008, 0xBFC01000);
    cpu.gpr[4] = 2;
    psx_unknown_dispatch(&cpu, 0x80002000, 0x2000);
    EXPECT_EQ(cpu.next_pc, 0xBFC01000u) << "the table entry for a0";
}

}  // namespace

// The last-run report: escaping, the CPU block and memory windows, the tails, the native stack scan, and
// the fatal-signal path, whose report and fatal freeze dump an outside JSON parser must read.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "debug/debug_server.h"
#include "execution/crash_report.h"
#include "execution/dirty_ram.h"
#include "execution/freeze_watchdog.h"
#include "execution/traps.h"
#include "platform/crash_signals.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/json_query.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// One 8 MiB buffer shared by all the tests; report copies the text out, so earlier results outlive
// the next call.
std::vector<char> s_buffer(8u << 20);

// Formats a report in this process without writing a file. With no fault given, it describes a run
// that ended without a signal context.
std::string report(const char* reason, const PlatformFault* fault = nullptr)
{
    const size_t n = psx_crash_trace_format(reason, fault, s_buffer.data(), s_buffer.size());
    return std::string(s_buffer.data(), n);
}

// SetUp does not hand the CPU to the debug server, so reports have no CPU block until a test asks
// for one. TearDown always withdraws it, because the pointer would otherwise outlive this object.
class CrashReport : public testing::Test {
protected:
    void SetUp() override { test_machine_boot(&cpu, dir); }
    void TearDown() override { debug_server_set_cpu(nullptr); }
    TempDir dir;
    CPUState cpu;
};

TEST_F(CrashReport, ReasonIsEscapedAndAnEmptyOneIsUnknown)
{
    // Quotes and backslashes are escaped, while the line break is dropped, so "word" and "here"
    // end up with just the escaped quote between them.
    EXPECT_NE(report("bad \"word\"\nhere\\").find("  \"reason\":\"bad \\\"word\\\"here\\\\\",\n"), std::string::npos);
    EXPECT_NE(report(nullptr).find("  \"reason\":\"(unknown)\",\n"), std::string::npos);
    const std::string text = report("x");
    EXPECT_NE(text.find("  \"exit_origin\":\""), std::string::npos);
    EXPECT_NE(text.find("  \"dispatch_tail\":{\"total\":0,\"count\":0,\"addrs\":[]},\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
}

// Whether compiled game text ran over its own words shows in the steps the interpreter made in its window.
TEST_F(CrashReport, TheStepsInterpretedInTheTextWindowAreReported)
{
    // The counter is shared by the whole process, so its old value is put back before the check
    // can fail.
    const u64 saved = g_dirty_ram_window_insns;
    g_dirty_ram_window_insns = 1234567;
    const std::string text = report("x");
    g_dirty_ram_window_insns = saved;
    EXPECT_NE(text.find("  \"interp_window_insns\":1234567,\n"), std::string::npos) << text.substr(0, 600);
}

TEST_F(CrashReport, WithoutAContextTheCpuIsNullAndThePeeksAreEmpty)
{
    const std::string text = report("x");
    EXPECT_NE(text.find("  \"cpu\":null,\n"), std::string::npos);
    // A peek that needs a register has length 0 without a CPU, but the scratchpad lies at a fixed
    // address and is still dumped.
    EXPECT_NE(text.find("\"ra\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}"), std::string::npos);
    EXPECT_NE(text.find("\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":1024,"), std::string::npos);
}

TEST_F(CrashReport, TheJalBeforeTheReturnAddressNamesItsTarget)
{
    debug_server_set_cpu(&cpu);
    // A jal returns past its delay slot, so the instruction to decode is 8 bytes earlier, at
    // 0x80012340.
    cpu.gpr[31] = 0x80012348;
    // The low 26 bits are 0x4000. Shifted left by 2 they give 0x10000, and the top four bits of
    // the code address make it 0x80010000.
    psx_store_le32(ram + 0x12340, 0x0C004000);  // jal 0x80010000
    psx_store_le32(ram + 0x10000, 0xDEADBEEF);
    const std::string text = report("x");
    // The bytes are shown in memory order, so the little-endian word 0xDEADBEEF begins with ef.
    EXPECT_NE(text.find("\"jal_target\":{\"addr\":\"0x80010000\",\"len\":64,\"hex\":\"efbeadde"), std::string::npos);
    // The window around the return address starts 32 bytes before it, which takes in the call
    // itself: 0x80012348 - 0x20 = 0x80012328.
    EXPECT_NE(text.find("\"ra\":{\"addr\":\"0x80012328\",\"len\":64,"), std::string::npos);
    EXPECT_NE(text.find("  \"cpu\":{\"pc\":"), std::string::npos);
    // With a nop in that place there is no call to decode, so the target peek is empty rather than
    // a guess.
    psx_store_le32(ram + 0x12340, 0x00000000);
    EXPECT_NE(report("x").find("\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,"), std::string::npos);
}

// Gives an address inside the calling test's code. It must not be inlined, or the builtin would
// return the address the test itself goes back to.
__attribute__((noinline)) uintptr_t return_site() { return reinterpret_cast<uintptr_t>(__builtin_return_address(0)); }

TEST_F(CrashReport, RepeatedCallSitesOnTheStackFormOneRun)
{
    // Volatile, so the compiler keeps the stores although nothing in this function reads the
    // values back.
    volatile uintptr_t words[8];
    const uintptr_t site = return_site();
    for (int i = 0; i < 5; i++)
        words[i] = site;
    // Not an address in the program's code, so it ends the run of five equal words.
    words[5] = 0x1234;
    PlatformFault fault = {};
    fault.signal = SIGSEGV;
    // The stack scan starts at the reported stack pointer, so aiming it at the array makes these
    // words the first it sees.
    fault.sp = reinterpret_cast<uintptr_t>(&words[0]);
    uintptr_t base = 0, lo = 0, hi = 0;
    platform_executable_text(&base, &lo, &hi);
    ASSERT_NE(lo, 0u);
    char rva[40];
    // The program may be loaded at any address, so the report gives offsets from its base. Five
    // equal entries become one with a count of 5.
    std::snprintf(rva, sizeof rva, "{\"rva\":\"0x%lX\",\"n\":5}", static_cast<unsigned long>(site - base));
    const std::string text = report("seh", &fault);
    EXPECT_NE(text.find(std::string("\"frames\":[") + rva), std::string::npos)
        << text.substr(text.find("native_stack"), 300);
    EXPECT_NE(text.find("  \"seh\":{\n    \"signal\":11,"), std::string::npos);
    (void)words[6];
}

// The child gets a working directory of its own, where both files are written. Its return value of
// 3 would show that the write did not end the process.
TEST_F(CrashReport, ANullWriteLeavesAReportAndAFatalDumpThatParse)
{
    TempDir cwd;
    ChildResult r = run_in_child(
        [&] {
            psx_crash_trace_install_handlers();
            debug_server_set_cpu(&cpu);
            cpu.gpr[4] = 0x1234;
            child_write_through_null();
            return 3;
        },
        cwd.path());
    EXPECT_EQ(r.exit_code, -1) << "the signal ends the process";
    const std::string path = cwd.file("psx_last_run_report.json");
    EXPECT_EQ(json_query(path, "d['reason']"), "seh");
    EXPECT_EQ(json_query(path, "d['seh']['signal'], d['seh']['access'], d['seh']['fault_addr']"),
              "(11, 'write', '0x0000000000000000')");
    EXPECT_EQ(json_query(path, "d['cpu']['gpr'][4]"), "0x00001234");
    EXPECT_EQ(json_query(path, "sorted(d['seh']['registers'])"), "['r8', 'r9', 'rax', 'rcx', 'rdx']");
    EXPECT_EQ(json_query(path, "len(d['seh']['stack_scan']) > 0, d['native_stack']['total_frames'] > 0"),
              "(True, True)");
    std::string dump;
    // The dump's name has a part that varies, so it is found by its prefix. The same pass checks
    // that no temporary file was left behind.
    for (const auto& e : fs::directory_iterator(cwd.path())) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << "a temporary file is left: " << name;
        if (name.rfind("psx_freeze_dump_psx-runtime_", 0) == 0)
            dump = e.path().string();
    }
    ASSERT_FALSE(dump.empty());
    // A fatal dump has no samples of the main thread, so both lists are empty but must still be
    // present.
    EXPECT_EQ(json_query(dump, "d['wedge_kind'], d['wedge_kind_name'], d['main_stack'], d['main_stack_samples']"),
              "(4, 'fatal', [], [])");
}

TEST_F(CrashReport, AbortWritesItsSignalAsTheReason)
{
    TempDir cwd;
    ChildResult r = run_in_child(
        [&] {
            psx_crash_trace_install_handlers();
            abort();
            return 3;
        },
        cwd.path());
    EXPECT_EQ(r.exit_code, -1);
    // An abort has no faulting access to describe, so the signal number goes into the reason and
    // the "seh" block is left out.
    EXPECT_EQ(json_query(cwd.file("psx_last_run_report.json"), "d['reason'], 'seh' in d"), "('signal_6', False)");
}

// A run the guest ended by jumping to 0 names that jump in the log when it happens and as the reason of the
// report the exit writes.
TEST_F(CrashReport, AGuestJumpToZeroIsTheReasonAtExit)
{
    TempDir cwd;
    ChildResult r = run_in_child(
        [&] {
            psx_crash_trace_install_handlers();
            // The call returns to its caller with next_pc set to 0 instead of ending the process,
            // and the exit code below carries that to the parent.
            psx_guest_jump_to_zero(&cpu, 0x801DFDD4);
            std::exit(cpu.next_pc == 0 ? 0 : 3);  // a normal exit, with the process's exit handlers
            return 3;
        },
        cwd.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("kivrel: guest jump to 0x00000000 from 0x801DFDD4\n"), std::string::npos) << r.err;
    // The exit handler writes the report later, so the reason has to be remembered from the jump
    // until then.
    EXPECT_EQ(json_query(cwd.file("psx_last_run_report.json"), "d['reason']"),
              "guest jump to 0x00000000 from 0x801DFDD4");
}

TEST_F(CrashReport, SigtermEndsTheRunWithCodeZeroWhileTheMainThreadIsStuck)
{
    TempDir cwd;
    ChildResult r = run_in_child(
        [&] {
            psx_crash_trace_install_handlers();
            // The main thread then waits forever, so the run can't depend on it to notice a
            // request to stop. Code 0 marks an orderly end, and the report keeps the signal as its
            // origin.
            kill(getpid(), SIGTERM);
            for (;;)
                pause();
            return 3;
        },
        cwd.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(json_query(cwd.file("psx_last_run_report.json"), "d['reason'], d['exit_origin']"),
              "('atexit', 'signal_sigterm')");
}

}  // namespace

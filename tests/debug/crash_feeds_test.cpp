// What the debug server gives the crash report and the freeze dump: the frame history section of a real
// freeze dump (empty, then with recorded frames that parse), its entry limit, the call-depth profile's
// bound on its buffer, and the guest's stack pointer before and after a CPU is registered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/cycles.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "debug/crash_feeds.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "execution/freeze_dump.h"
#include "execution/report_text.h"
#include "psx_cpu.h"
#include "psx_guest_position.h"
#include "support/child_run.h"
#include "support/json_query.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The one freeze dump in `folder`.
std::string dump_in(const std::string& folder)
{
    // The first entry whose name begins with the prefix wins, since rfind with position 0 can
    // match only at the start. The empty string stands for no dump, which the callers assert
    // against before they query the file.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0)
            return e.path().string();
    return "";
}

TEST(CrashFeeds, TheFreezeDumpCarriesTheFrameHistory)
{
    // A negative count skips the allocation of the history as well as the recording, so the first
    // two cases tell an absent history from an empty one. Both must still give a list that parses.
    const struct {
        int frames;
        const char* want;
    } cases[] = {
        {-1, "[]"},  // the server never started: no history
        {0, "[]"},   // started, nothing recorded yet
        {10, "(10, 0, 9, '(no tracking)', '0x00001234', -1)"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ChildResult r = run_in_child(
            [&] {
                // Static, so that the pointer handed to the debug server stays valid after this
                // lambda returns.
                static CPUState cpu{};
                // The status register is what each recorded frame reports as "sr", here expected
                // back as 0x00001234.
                cpu.cop0[PSX_COP0_SR] = 0x1234;
                debug_register_console_hooks();
                debug_server_set_cpu(&cpu);
                if (c.frames >= 0)
                    debug_frame_history_allocate();
                // The loop below never moves the counter itself: debug_server_record_frame does,
                // by one a call. Starting from 0, ten calls therefore give frames 0 to 9.
                s_frame_count = 0;
                for (int i = 0; i < c.frames; ++i)
                    debug_server_record_frame();
                FreezeDumpValues v = {};
                v.wall = 5000;
                return freeze_dump_write(4, &v);
            },
            dir.path());
        // The child's exit code is what freeze_dump_write returned, so 1 means the dump was
        // written and is not a failure.
        ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
        const std::string dump = dump_in(dir.path());
        ASSERT_FALSE(dump.empty());
        // Indexing an empty list would fail in the query, so the cases without frames ask for the
        // list itself.
        const std::string expression = c.frames > 0
                                           ? "len(d['frame_history']), d['frame_history'][0]['frame'], "
                                             "d['frame_history'][-1]['frame'], "
                                             "d['frame_history'][0]['last_func'], d['frame_history'][0]['sr'], "
                                             "d['frame_history'][0]['verify']"
                                           : "d['frame_history']";
        EXPECT_EQ(json_query(dump, expression), c.want) << c.frames;
        // Nothing in the child feeds these sections, and each must still be there as an empty list
        // rather than be left out.
        EXPECT_EQ(json_query(dump, "d['wtrace'], d['dirty_block'], d['fn_entry']"), "([], [], [])");
    }
}

// A long session's history is more than a dump holds: the dump takes the newest frames that fit and is
// written whole, never refused for its size.
TEST(CrashFeeds, ALongSessionsDumpIsWrittenWithTheNewestFramesThatFit)
{
    TempDir dir;
    ChildResult r = run_in_child(
        [&] {
            static CPUState cpu{};
            debug_register_console_hooks();
            debug_server_set_cpu(&cpu);
            debug_frame_history_allocate();
            s_frame_count = 0;
            // The frames are numbered 0 to 19999, so 19999 is the newest one and must survive
            // whatever is cut.
            for (int i = 0; i < 20000; ++i)
                debug_server_record_frame();
            FreezeDumpValues v = {};
            v.wall = 5000;
            return freeze_dump_write(4, &v);
        },
        dir.path());
    ASSERT_EQ(r.exit_code, 1) << "the dump is written" << r.out << r.err;
    const std::string dump = dump_in(dir.path());
    ASSERT_FALSE(dump.empty());
    // Comparing with a range from the first kept frame up to 20000 proves the order and the
    // absence of gaps without fixing how many fit. If the first kept were 15000, the list would
    // have to be exactly 15000 to 19999.
    EXPECT_EQ(
        json_query(dump,
                   "len(d['frame_history']) > 1000, d['frame_history'][-1]['frame'], "
                   "[f['frame'] for f in d['frame_history']] == list(range(d['frame_history'][0]['frame'], 20000))"),
        "(True, 19999, True)");
}

TEST(CrashFeeds, TheHistorySectionKeepsTheNewestEntriesUpToItsLimit)
{
    ChildResult r = run_in_child([] {
        static CPUState cpu{};
        debug_server_set_cpu(&cpu);
        debug_frame_history_allocate();
        s_frame_count = 0;
        // Frames 0 to 4 are recorded. A limit of 2 leaves 3 and 4, written oldest first.
        for (int i = 0; i < 5; ++i)
            debug_server_record_frame();
        static char buf[4096];
        // The report text is a buffer, its size and the length used so far. The print below goes
        // by that length and so needs no terminator.
        ReportText t{buf, sizeof buf, 0};
        debug_server_freeze_dump_frame_history_json(&t, 2);
        std::printf("section=%.*s\n", static_cast<int>(t.len), buf);
        // A length of 0 starts the same buffer over, which is fine because the first section has
        // already been printed.
        ReportText none{buf, sizeof buf, 0};
        debug_server_freeze_dump_frame_history_json(&none, 0);
        std::printf("none=%.*s\n", static_cast<int>(none.len), buf);
        return 0;
    });
    const std::string out = r.out;
    EXPECT_NE(out.find("section=[{\"frame\":3,"), std::string::npos) << out;
    EXPECT_NE(out.find("},{\"frame\":4,"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"frame\":2,"), std::string::npos) << "older than the limit";
    EXPECT_NE(out.find("none=[]\n"), std::string::npos);
}

TEST(CrashFeeds, TheCallDepthProfileNeverPassesItsBuffer)
{
    // This runs in the test program itself, not in a child, so the exact text below holds only
    // while no test before it has put anything in the profile.
    char buf[256];
    const int n = ce_profile_json(buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
    EXPECT_EQ(std::string(buf),
              "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,"
              "\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}");
    // Size 1 has room for the terminator alone, so the result must be 0. Size n is one byte short
    // of the whole text, and n + 1 is the exact fit.
    for (int size : {1, 10, n, n + 1}) {
        char small[256];
        // The filler makes a write at small[size] visible, and the length check below relies on
        // the function ending its cut text with a terminator.
        std::memset(small, 'x', sizeof small);
        const int got = ce_profile_json(small, size);
        EXPECT_LT(got, size) << size;
        EXPECT_EQ(got, static_cast<int>(std::strlen(small))) << size;
        EXPECT_EQ(small[size], 'x') << "nothing past the buffer";
    }
    EXPECT_EQ(ce_profile_json(nullptr, 10), 0);
}

TEST(CrashFeeds, TheGuestStackPointerNeedsARegisteredCpu)
{
    // The registration is shared by the whole process, so it is cleared first in case an earlier
    // test left a CPU behind.
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(debug_guest_sp(), 0u);
    EXPECT_EQ(debug_guest_ra(), 0u);
    CPUState cpu{};
    // By the MIPS convention register 29 is the stack pointer and register 31 the return address.
    cpu.gpr[29] = 0x801FFF00;
    cpu.gpr[31] = 0x80012345;
    debug_server_set_cpu(&cpu);
    EXPECT_EQ(debug_guest_sp(), 0x801FFF00u);
    EXPECT_EQ(debug_guest_ra(), 0x80012345u);
    // The CPU is a local of this test, so it is unregistered before its storage goes away.
    debug_server_set_cpu(nullptr);
}

}  // namespace

namespace {

TEST(CrashFeeds, RegisteringTheCpuInstallsTheGuestCycleProfile)
{
    // The bare name leaves the variable without a value and shows the default of 4096. A period of
    // 0 is kept as 0, yet the hook is installed all the same.
    const struct {
        const char* env;
        const char* want;
    } cases[] = {{"PSX_GCP_PERIOD", "period=4096 hooked=1"},
                 {"PSX_GCP_PERIOD=0x100", "period=256 hooked=1"},
                 {"PSX_GCP_PERIOD=0", "period=0 hooked=1"}};
    for (const auto& c : cases) {
        // A fresh process for each case (this test program again): the tests before may have left a CPU
        // registered and the hook set in this one.
        if (test_child_role("cycle-profile")) {
            // The child enters this test from the top and ends in its first pass of the loop, so
            // it never looks at the case: the setting reaches it through the environment alone.
            static CPUState cpu{};
            // Registering no CPU must return 0 and leave the hook unset, so this and the look at
            // the hook come before the real registration.
            const u32 none = debug_server_set_cpu(nullptr);
            const bool hooked_before = psx_cycle_sample_hook != nullptr;
            const u32 period = debug_server_set_cpu(&cpu);
            std::printf("none=%u before=%d period=%u hooked=%d\n", none, hooked_before ? 1 : 0, period,
                        psx_cycle_sample_hook ? 1 : 0);
            std::fflush(nullptr);
            std::exit(0);
        }
        ChildResult r =
            run_test_child_until("cycle-profile", "never written: the child ends by itself", {}, "", {c.env});
        EXPECT_NE(r.out.find(std::string("none=0 before=0 ") + c.want), std::string::npos) << c.env << r.out;
    }
}

}  // namespace

namespace {

TEST(CrashFeeds, BiosCallsAreRingedAndCountedByTableAndIndex)
{
    // A child starts with an empty ring and zero counts, which the exact numbers below need. Each
    // return code from 2 to 5 names the check that failed.
    ChildResult r = run_in_child([] {
        g_debug_current_func_addr = 0x80012340;
        s_frame_count = 3;
        // Index 0x3F is used in two tables, so a count kept by index alone would give 3 where 2
        // and 1 are expected.
        psx_bioscall_record(0xA0, 0x3F, 0xBFC01234, 1, 2, 3, 4, 0x80010008);
        psx_bioscall_record(0xB0, 0x3F, 0xBFC05678, 0, 0, 0, 0, 0);
        psx_bioscall_record(0xA0, 0x3F, 0xBFC01234, 0, 0, 0, 0, 0);
        // Records are fetched by sequence number, so 0 is the very first call. The function
        // address and the frame in it come from the globals set above, not from the arguments.
        BiosCallRecord rec{};
        if (!psx_bioscall_get(0, &rec) || rec.table != 0xA0 || rec.a3 != 4 || rec.ra != 0x80010008 ||
            rec.current_function != 0x80012340 || rec.frame != 3)
            return 2;
        if (psx_bioscall_unique_count() != 2 || psx_bioscall_count(0xA0, 0x3F) != 2 ||
            psx_bioscall_count(0xB0, 0x3F) != 1 || psx_bioscall_count(0xC0, 0) != 0)
            return 3;
        // These calls take sequence numbers 3 to 65538 and fill the ring exactly, which leaves 3
        // as the oldest record still held. The mask spreads them over eight indexes.
        for (u32 i = 0; i < 65536; ++i)
            psx_bioscall_record(0xC0, i & 7, 0, 0, 0, 0, 0, 0);
        if (psx_bioscall_get(0, &rec) || !psx_bioscall_get(3, &rec) || rec.table != 0xC0)
            return 4;  // the first three were overwritten by the ring's wrap
        // The total is 3 + 65536 = 65539. The unique count is 2 + 8 = 10, so it still includes the
        // two calls whose records the ring has lost.
        if (psx_bioscall_seq() != 65539 || psx_bioscall_unique_count() != 10)
            return 5;
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace

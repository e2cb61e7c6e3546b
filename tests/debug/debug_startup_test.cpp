// The switches the debug server reads from the environment when it starts, each case in a child of its
// own (one server a process): the early ones apply even when the port is taken, the late ones only once
// the server listens; and the PC-probe table they fill.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/service_debug.h"
#include "core/service_framegen.h"
#include "debug/debug_output.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/overrides.h"
#include "debug/pc_probe.h"
#include "debug/trace_ranges.h"
#include "platform/loopback_listener.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace {

// Every switch variable, removed unless a case sets it.
std::vector<std::string> switch_env(const std::vector<std::string>& set)
{
    std::vector<std::string> env = {"PSX_DEBUG_INITIAL_PAD_TYPE",
                                    "PSX_RECORD_FRAME",
                                    "PSX_READ_WATCH",
                                    "PSX_ZELQ_INTRO_PROBE",
                                    "PSX_PC_PROBE",
                                    "PSX_CYC_WATCH",
                                    "PSX_CYC_WATCH_N",
                                    "PSX_FNTRACE_ARM",
                                    "PSX_FN_FILTER",
                                    "PSX_WTRACE_BOOT_RANGES",
                                    "PSX_DEBUG_TOKEN"};
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

// Starts the server in a child (on `port`) and reports what the switches left, one name=value a line.
// The child is this test program started again, a fresh process: what the tests before left in this one
// (a probe armed, a hook set) is not what the switches leave.
ChildResult start_and_report(const std::vector<std::string>& set, int port = kDebugServerAnyPort)
{
    constexpr const char* kRole = "debug-startup-report";
    if (test_child_role(kRole)) {
        {
            TempDir writable;
            debug_output_set_folder(writable.path().c_str());
            debug_server_init(std::atoi(std::getenv("KV_REPORT_PORT")));
            int listening = 0, err = 0;
            u32 bound = 0;
            debug_server_get_status(&listening, &bound, &err);
            const DebugTraceRanges& r = g_debug_trace_ranges;
            // A held word without a frame count is not used up by asking.
            std::printf("listening=%d\nerror=%d\nbuttons=%d\naxis_on=%d\npad_type=%d\n", listening, err,
                        debug_server_get_input_override(), debug_server_get_axis_override(nullptr),
                        debug_server_get_pad_type_override());
            CycleWatchStatus w{};
            cycle_watch_status(&w);
            std::printf("cyc_armed=%d\ncyc_max=%u\ncyc_end=0x%08X\n", w.armed, w.max_hits, w.end_phys);
            std::printf("fn_filter=%d\nwtrace=%d\nboot=%d\ntrans=%d\nenv_ranges=%d\nmmio=%d\n",
                        r.fn_trace_active ? 1 : 0, r.wtrace_range_count, r.wtrace_boot_range_count,
                        r.wtrace_trans_range_count, r.wtrace_env_ranges, r.mmio_rtrace_range_count);
            std::printf("probe_armed=%d\nprobe_n=%d\nprobe_max=%u\n", g_pc_probe.pc_probe_armed, g_pc_probe.pc_probe_n,
                        g_pc_probe.pc_probe_sample_max);
            const DebugReadRecording& rec = g_debug_read_recording;
            std::printf("rec_frame=%lld\nwatch=0x%X-0x%X\nwatch_on=%d\n", static_cast<long long>(rec.rec_frame),
                        rec.rwatch_lo, rec.rwatch_hi, g_ram_read_watch_active);
            std::printf("thumbs=%d\n", g_present_image_ring_open);
            std::fflush(stdout);
            debug_server_shutdown();
        }
        std::exit(0);
    }
    std::vector<std::string> env = switch_env(set);
    env.push_back("KV_REPORT_PORT=" + std::to_string(port));
    return run_test_child_until(kRole, "never written: the report ends by itself", {}, "", env);
}

TEST(DebugStartup, StatusBeforeStartUpIsNotListeningOnTheDefaultPort)
{
    int listening = -1, err = -1;
    u32 port = 0;
    debug_server_get_status(&listening, &port, &err);
    EXPECT_EQ(listening, 0);
    EXPECT_EQ(port, 4370u);
    EXPECT_EQ(err, 0);
    debug_server_get_status(nullptr, nullptr, nullptr);  // any pointer may be null
    debug_server_shutdown();                             // and a shutdown without a start does nothing
    EXPECT_EQ(debug_server_get_tcp_stall_ms(), 0u);
}

TEST(DebugStartup, TheColdBootPadTakesOnlyZeroOneOrTwo)
{
    const struct {
        const char* value;
        bool accepted;
    } cases[] = {{"1", true}, {"0x2", true}, {"3", false}, {"-1", false}, {"1 ", false}, {"x", false}};
    for (const auto& c : cases) {
        ChildResult r = start_and_report({std::string("PSX_DEBUG_INITIAL_PAD_TYPE=") + c.value});
        auto v = child_reported_values(r.out);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        if (c.accepted) {
            EXPECT_NE(r.out.find("kivrel: debug cold-boot pad type="), std::string::npos) << c.value;
            EXPECT_EQ(v["buttons"], "65535") << "no button pressed: the word is active low";
            EXPECT_EQ(v["axis_on"], "1");
        } else {
            EXPECT_NE(r.err.find(std::string("kivrel: invalid PSX_DEBUG_INITIAL_PAD_TYPE='") + c.value +
                                 "' (expected 0, 1, or 2)\n"),
                      std::string::npos)
                << c.value << r.err;
            EXPECT_EQ(v["buttons"], "-1") << c.value;
            EXPECT_EQ(v["pad_type"], "-1") << c.value;
        }
    }
}

TEST(DebugStartup, SwitchesSetTheirStateAsTheirTextsSay)
{
    const struct {
        std::vector<std::string> env;
        std::map<std::string, std::string> want;
        const char* says;  // on standard output, or null
    } cases[] = {
        {{"PSX_CYC_WATCH=0x80010000", "PSX_CYC_WATCH_N=0"},
         {{"cyc_armed", "1"}, {"cyc_max", "1"}},
         "kivrel: cyc_watch armed from boot pc=0x80010000 end=0x00000000 n=1\n"},
        {{"PSX_CYC_WATCH=0x80010000-0xA0010100", "PSX_CYC_WATCH_N=5000"},
         {{"cyc_max", "1024"}, {"cyc_end", "0x00010100"}},
         "n=1024\n"},
        {{"PSX_CYC_WATCH=0x80010000"}, {{"cyc_max", "16"}}, nullptr},
        {{"PSX_READ_WATCH=0x100,0x200"}, {{"watch", "0x100-0x200"}, {"watch_on", "1"}}, nullptr},
        {{"PSX_READ_WATCH=0x100,0x100"}, {{"watch", "0x100-0x100"}, {"watch_on", "0"}}, nullptr},  // stored, off
        {{"PSX_READ_WATCH=0x100"}, {{"watch", "0x0-0x0"}, {"watch_on", "0"}}, nullptr},            // no comma
        {{"PSX_RECORD_FRAME=0x20"}, {{"rec_frame", "32"}}, nullptr},
        {{"PSX_RECORD_FRAME=x"}, {{"rec_frame", "0"}}, nullptr},  // no digits: frame 0
        {{}, {{"rec_frame", "-1"}, {"watch_on", "0"}}, nullptr},
        {{"PSX_FN_FILTER=0x80010000-0x80020000"}, {{"fn_filter", "1"}}, nullptr},
        {{"PSX_FN_FILTER=0x80010000 ; 0x80020000"}, {{"fn_filter", "1"}}, nullptr},
        {{"PSX_FN_FILTER=0x80020000-0x80010000"}, {{"fn_filter", "0"}}, nullptr},
        {{"PSX_FN_FILTER=0x80010000/0x80020000"}, {{"fn_filter", "0"}}, nullptr},
        {{}, {{"wtrace", "22"}, {"boot", "1"}, {"trans", "1"}, {"mmio", "2"}, {"env_ranges", "0"}}, nullptr},
        {{"PSX_WTRACE_BOOT_RANGES=10-20,30-40, 50 - 60 ,70-80,90-A0,B0-C0,D0-E0,F0-100"},
         {{"boot", "9"}, {"trans", "9"}, {"env_ranges", "8"}},
         nullptr},
        {{"PSX_WTRACE_BOOT_RANGES=10-20,30-40,50-60,70-80,90-A0,B0-C0,D0-E0,F0-100,110-120"},
         {{"boot", "1"}, {"env_ranges", "0"}},
         "kivrel: PSX_WTRACE_BOOT_RANGES refused (more than 8 ranges); no extra write-ring ranges armed\n"},
        {{"PSX_WTRACE_BOOT_RANGES=10-20,80000100-100"},
         {{"boot", "1"}},
         "refused (range 2: hi must exceed lo (physical))"},
        {{"PSX_WTRACE_BOOT_RANGES=10-20 x"}, {{"boot", "1"}}, "refused (range 2: expected hex lo-hi)"},
        {{"PSX_WTRACE_BOOT_RANGES=10"}, {{"boot", "1"}}, "refused (range 1: expected hex lo-hi)"},
    };
    for (const auto& c : cases) {
        ChildResult r = start_and_report(c.env);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        auto v = child_reported_values(r.out);
        EXPECT_EQ(v["listening"], "1") << r.out;
        EXPECT_EQ(v["thumbs"], "0") << "nothing is read back before a client asks for pictures";
        for (const auto& [name, value] : c.want) {
            EXPECT_EQ(v[name], value) << name << " with " << (c.env.empty() ? "" : c.env[0]);
        }
        if (c.says) {
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        }
    }
}

TEST(DebugStartup, TheEarlySwitchesApplyWhenThePortIsTakenAndTheLateOnesDoNot)
{
    LoopbackListener taken;
    ASSERT_EQ(loopback_listen(&taken, 0, 1), 0);
    ChildResult r = start_and_report({"PSX_DEBUG_INITIAL_PAD_TYPE=1", "PSX_CYC_WATCH=0x80010000",
                                      "PSX_FN_FILTER=0x80010000-0x80020000", "PSX_PC_PROBE=0x80044580"},
                                     taken.port);
    loopback_listener_close(&taken);
    auto v = child_reported_values(r.out);
    EXPECT_EQ(v["listening"], "0");
    EXPECT_EQ(v["error"], std::to_string(EADDRINUSE));
    EXPECT_NE(r.out.find("kivrel: debug server bind(" + std::to_string(taken.port) + ") FAILED"), std::string::npos)
        << r.out;
    EXPECT_EQ(v["pad_type"], "1");
    EXPECT_EQ(v["cyc_armed"], "1");
    EXPECT_EQ(v["probe_armed"], "1");
    EXPECT_EQ(v["fn_filter"], "0") << "a late switch";
    EXPECT_EQ(v["wtrace"], "0") << "the default ranges come only with a listening server";
    EXPECT_EQ(v["thumbs"], "0") << "no client reads presented pictures back";
}

TEST(DebugStartup, AGivenTokenIsUsedOnlyWhenLongEnough)
{
    const std::string good(40, 'k');
    ChildResult r = start_and_report({"PSX_DEBUG_TOKEN=" + good});
    EXPECT_EQ(child_reported_values(r.out)["listening"], "1") << r.out;
    EXPECT_EQ(r.out.find(good), std::string::npos) << "the token is never printed";
    r = start_and_report({"PSX_DEBUG_TOKEN=" + std::string(31, 'k')});
    EXPECT_EQ(child_reported_values(r.out)["listening"], "0");
    EXPECT_NE(r.out.find("kivrel: debug server not started: PSX_DEBUG_TOKEN must be 32 to 255 characters\n"),
              std::string::npos)
        << r.out;
}

TEST(DebugStartup, ProbeSwitchesPickAPresetAndAList)
{
    const struct {
        std::vector<std::string> env;
        const char* armed;
        const char* count;
    } cases[] = {
        {{"PSX_ZELQ_INTRO_PROBE=1"}, "1", "9"},
        {{"PSX_ZELQ_INTRO_PROBE=2"}, "1", "8"},
        {{"PSX_ZELQ_INTRO_PROBE=9"}, "1", "9"},                             // any other number: the intro preset
        {{"PSX_ZELQ_INTRO_PROBE=0", "PSX_PC_PROBE=0x80010000"}, "1", "1"},  // "0" counts as unset
        {{"PSX_ZELQ_INTRO_PROBE=0"}, "0", "0"},
        {{"PSX_PC_PROBE=0,0x80000000"}, "0", "0"},  // nothing but address 0: not armed
        {{"PSX_ZELQ_INTRO_PROBE=2", "PSX_PC_PROBE=0x80044580 0x80099999"}, "1", "9"},
    };
    for (const auto& c : cases) {
        ChildResult r = start_and_report(c.env);
        auto v = child_reported_values(r.out);
        EXPECT_EQ(v["probe_armed"], c.armed) << c.env[0];
        EXPECT_EQ(v["probe_n"], c.count) << c.env[0];
        if (std::string(c.armed) == "1") {
            EXPECT_EQ(v["probe_max"], "48");
            EXPECT_NE(r.out.find(std::string("kivrel: pc_probe armed (") + c.count + " pcs)\n"), std::string::npos);
        }
    }
}

TEST(PcProbe, AddressesShareASlotAcrossSegmentsAndTheTableHoldsSixteen)
{
    pc_probe_reset(32);
    pc_probe_parse_list("0x80044580,0xA0044580 0x00044580\t0 0x80000000 zz");
    EXPECT_EQ(g_pc_probe.pc_probe_n, 1) << "KSEG0, KSEG1 and the physical form are one address; 0 is skipped";
    EXPECT_EQ(g_pc_probe.pc_probe[0].phys, 0x00044580u);

    pc_probe_reset(32);
    std::string list;
    for (int i = 1; i <= 20; ++i)
        list += std::to_string(0x80010000 + 4 * i) + ",";
    pc_probe_parse_list(list.c_str());
    EXPECT_EQ(g_pc_probe.pc_probe_n, 16);
    EXPECT_EQ(g_pc_probe.pc_probe[15].phys, 0x00010000u + 4 * 16) << "the first sixteen are kept";

    pc_probe_reset(48);
    pc_probe_parse_list("0x80044580 0x800440A0 0x80012345");
    pc_probe_arm_zelq_intro_ot_defaults();
    EXPECT_EQ(g_pc_probe.pc_probe_n, 3 + 6) << "a preset after a list adds only the addresses missing";
    EXPECT_EQ(g_pc_probe.pc_probe[3].phys, 0x00044120u);
    EXPECT_EQ(g_pc_probe.pc_probe_sample_max, 48u);
    EXPECT_EQ(g_pc_probe.pc_probe_armed, 0) << "arming is the caller's step";
}

}  // namespace

// The trace and kernel families through the real program: main's path runs headless in a child on the
// tests' session ROM with the debug server, and the test asks as a tool would. Every family refuses a
// request without the token; with it, the server's start-up has loaded the default trace ranges and its
// MMIO rings hold the device register accesses of the running guest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_commands/command_run.h"
#include "debug_commands/session_child.h"

namespace KV_TEST_FILE {

class TraceSession : public DebugSessionChild {};

TEST_F(TraceSession, EveryFamilyNeedsTheTokenAndTheRingsFillFromTheBus)
{
    const char* const commands[] = {
        "fntrace_arm",   "fntrace_dump",  "unknown_dispatch_log", "bioscall_dump",  "guest_tty_dump", "bios_info",
        "evcb_snapshot", "imask_trace",   "card_txn_dump",        "sio_irq_window", "card_handoff",   "watch",
        "wtrace_arm",    "wtrace_ranges", "rtrace_dump",          "gp1_dump",       "freeze_check",   "d44_ring",
        "disp_ring",     "cyc_watch",     "pc_probe_arm",         "mdec_state",     "fmv_state",      "capture_freeze"};
    std::vector<std::string> refused;
    std::string ranges, rstats, reads, info, wdump;
    ChildResult r = run([&](int p) {
        for (const char* cmd : commands)
            refused.push_back(debug_client_request(p, std::string(R"({"cmd":")") + cmd + R"(","id":4})"));
        ranges = ask("wtrace_ranges");
        rstats = ask("rtrace_stats");
        reads = ask("rtrace_dump", R"(,"count":4)");
        info = ask("bios_info");
        wdump = ask("wtrace_dump");
    });
    ASSERT_EQ(refused.size(), std::size(commands)) << r.out << r.err;
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(refused[i], "{\"id\":4,\"ok\":false,\"error\":\"bad token\"}\n") << commands[i];
    EXPECT_EQ(command_member(ranges, "count"), "22") << ranges;
    EXPECT_EQ(command_member(rstats, "ranges"), "2") << rstats;
    EXPECT_NE(command_member(reads, "total"), "0") << "the guest's interrupt status reads: " << reads;
    EXPECT_EQ(command_member(info, "image_id"), "\"SESSIONROM\"") << "the image the session booted: " << info;
    EXPECT_EQ(command_member(info, "match"), "1") << info;
    EXPECT_EQ(command_member(reads, "addr"), "\"0x1F801070\"") << reads.substr(0, 300);
    EXPECT_EQ(command_member(wdump, "recording"), "false") << wdump;
}

}  // namespace KV_TEST_FILE

// The GPU and GTE, dispatch, overlay, disc and freeze families through the real program: main's path runs
// headless in a child on the tests' session ROM with the debug server, and the test asks as a tool would.
// Every family refuses a request without the token; with it, the replies are compared with
// fixtures/debug/machine.jsonl (every key and its order, and the values that do not move from run to run:
// counts, cycles, frames and the guest's registers are masked).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "debug_commands/command_run.h"
#include "debug_commands/session_child.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

class MachineSession : public DebugSessionChild {};

std::string masked(const std::string& reply)
{
    static const std::regex kept("id|ok|error|addr|found|lo|hi|active|filter_lo|filter_hi|entry_capacity|"
                                 "exit_capacity|seq_lo|emitted|max_words|capacity|ratelimit|irq_suppress|count|"
                                 "blocked|event_granularity|open|instant_max_per_frame|overwrites|prev_int|new_int|"
                                 "enabled|freeze_addr|nth|frozen|armed|note|cleared|wedged|autocapture_enabled|"
                                 "file|regions|candidates|frame|backend|started|diff_mode|native_exec");
    std::string out = debug_golden_masked(reply, kept);
    out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
    return out;
}

TEST_F(MachineSession, EveryFamilyNeedsTheTokenAndAnswersAsItsGoldenRepliesSay)
{
    const char* const commands[] = {"gpu_opcodes",     "gpu_frame_dump", "c0_history",      "get_quads",
                                    "gte_state",       "dispatch_stats", "segment_misses",  "fn_filter",
                                    "fn_entry_dump",   "overlay_dump",   "overlay_fp_dump", "overlay_native_block",
                                    "autocompile_run", "runtime_menu",   "disc_select",     "cd_reinsert",
                                    "cd_read_log",     "turbo_loads",    "insn_freeze",     "callret_watch",
                                    "event_ring_dump", "event_ring_tail"};
    const std::vector<DebugGoldenLine> lines = debug_golden_lines("debug/machine.jsonl");
    ASSERT_GE(lines.size(), 20u);
    std::vector<std::string> refused, replies;
    bool outside = true;
    ChildResult r = run([&](int p) {
        for (const char* cmd : commands)
            refused.push_back(debug_client_request(p, std::string(R"({"cmd":")") + cmd + R"(","id":4})"));
        for (const DebugGoldenLine& g : lines)
            replies.push_back(masked(debug_client_request(p, golden_request(g))));
        outside = fs::exists(cwd.file("../e.json")) || fs::exists(cwd.file("e.json"));
    });
    ASSERT_EQ(refused.size(), std::size(commands)) << r.out << r.err;
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(refused[i], "{\"id\":4,\"ok\":false,\"error\":\"bad token\"}\n") << commands[i];
    ASSERT_EQ(replies.size(), lines.size()) << r.out << r.err;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(replies[i], lines[i].reply) << lines[i].request;
    EXPECT_FALSE(outside) << "a path outside the debug folder is refused";
}

}  // namespace KV_TEST_FILE

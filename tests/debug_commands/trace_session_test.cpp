// The trace and kernel families through the real program: main's path runs headless in a child on the
// tests' session ROM with the debug server, and the test asks as a tool would. Every family refuses a
// request without the token; with it, the server's start-up has loaded the default trace ranges and its
// MMIO rings hold the device register accesses of the running guest.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "debug_commands/command_run.h"
#include "debug_commands/session_child.h"
#include "support/disc_fixture.h"
#include "support/guest_image.h"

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

// The project's own BIOS boots the guest program trace_session from a disc of the test's: it prints
// through the kernel, opens an event, writes a card frame, writes GP1 and stores 40 times to the
// watched word. The replies are compared with fixtures/debug/traces.jsonl (every key and its order, and
// the values that do not move from run to run: counts, cycles, frames and addresses the boot moves are
// masked), and what the guest did is looked for in the rings it filled.
class TraceGuestSession : public DebugSessionChild {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(guest_image_load("trace_session", &guest, &error)) << error;
        disc_fixture::ListedTree tree;
        const std::string cnf = "BOOT = cdrom:\\TRACE.EXE;1\r\n";
        tree.files = {{"SYSTEM.CNF", std::vector<u8>(cnf.begin(), cnf.end())}, {"TRACE.EXE", guest_image_exe(guest)}};
        session_args = {"--disc", dir.write("trace.iso", disc_fixture::build_listed_iso(tree))};
        rom_path = KV_BUNDLED_BIOS;
    }
    GuestImage guest;
};

std::string masked(const std::string& reply)
{
    static const std::regex kept("id|ok|error|image_id|size|bundled|match|backend|count|emitted|recording|cap|"
                                 "capacity|ring_cap|entry_count|slot_filter|open|live|cmd|sector|slot|value|addr|"
                                 "old|new|ranges|armed|lo|hi|len|start|end|idx|name|max_hits|region|n_pcs|end_reason|"
                                 "bytes");
    std::string out = debug_golden_masked(reply, kept);
    out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
    return out;
}

TEST_F(TraceGuestSession, TheGuestsCallsShowInTheTracesAsTheirGoldenRepliesSay)
{
    const std::vector<DebugGoldenLine> lines = debug_golden_lines("debug/traces.jsonl");
    ASSERT_GE(lines.size(), 10u);
    std::vector<std::string> replies;
    u32 stage = 0, written = 0, idle = 0;
    std::string tty, info, txns, gp1, watched, events;
    ChildResult r = run([&](int p) {
        stage = guest_word_after(guest.symbol("result_stage"), 5);
        written = guest_word(guest.symbol("result_card_write"));
        idle = guest_word(guest.symbol("result_card_idle"));
        tty = ask("guest_tty_dump", R"(,"tail":100000)");
        info = ask("bios_info");
        txns = ask("card_txn_dump", R"(,"count":64)");
        gp1 = ask("gp1_dump", R"(,"count":64)");
        watched = ask("d44_ring");
        events = ask("evcb_snapshot");
        for (const DebugGoldenLine& g : lines)
            replies.push_back(masked(debug_client_request(p, golden_request(g))));
    });
    ASSERT_EQ(replies.size(), lines.size()) << r.out << r.err;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(replies[i], lines[i].reply) << lines[i].request;
    ASSERT_EQ(stage, 5u) << "the guest's steps: " << r.out << r.err;

    std::string printed;
    for (const char* c = "trace guest 184\n!"; *c; ++c) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(*c));
        printed += two;
    }
    EXPECT_NE(command_member(tty, "hex").find(printed), std::string::npos) << "the guest's text: " << tty;
    EXPECT_EQ(command_member(info, "image_id"), "\"VIDEDOZU\"") << "the project's image: " << info;
    EXPECT_EQ(command_member(info, "match"), "1") << info;
    EXPECT_EQ(written, 1u) << "the driver took the write";
    EXPECT_EQ(idle, 1u) << "and ended it";
    EXPECT_EQ(command_count_of(txns, "\"cmd\":\"0x57\""), 1u) << "one write transaction: " << txns;
    EXPECT_EQ(command_member(txns, "sector"), "\"0x0040\"") << txns;
    EXPECT_EQ(command_member(txns, "end_reason"), "\"success\"") << txns;
    const std::string card = test_read_file(cards.file("card1.mcd"));
    ASSERT_EQ(card.size(), 128u * 1024) << "the card in the first slot";
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(static_cast<u8>(card[64 * 128 + i]), static_cast<u8>(0xC0 ^ i)) << "byte " << i << " of frame 64";
    EXPECT_NE(gp1.find("\"value\":\"0x03000000\""), std::string::npos) << gp1;
    // The boot's own stores to the word come first: the ring keeps the last 32 of the guest's 40.
    EXPECT_EQ(command_count_of(watched, "\"seq\":"), 32u);
    const std::string total = command_member(watched, "total");
    ASSERT_NE(total, "(absent)") << watched.substr(0, 300);
    EXPECT_EQ(command_member(watched, "seq"), std::to_string(std::stoul(total) - 32));
    EXPECT_EQ(command_member(watched, "new"), "\"0xD4400008\"") << "the guest's store 8 first";
    EXPECT_EQ(command_count_of(watched, "\"new\":\"0xD440"), 32u) << watched.substr(0, 300);
    EXPECT_NE(events.find("\"class\":\"0xF0000011\""), std::string::npos) << events.substr(0, 600);
}

}  // namespace KV_TEST_FILE

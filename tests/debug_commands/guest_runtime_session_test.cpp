// The guest-runtime commands through the real program: main's path runs headless in a child on the
// tests' session ROM with the debug server, and the test talks to it as a tool would. Each family's
// replies are compared with fixtures/debug/guest_runtime.jsonl (one line a request and its reply, the
// numbers that move from run to run masked by key); the cycle-profile CSV, guest memory written and
// read back by the guest, the registers of the running guest, a 12 MiB parity dump and the launch
// phases are checked against the run itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "debug_commands/session_child.h"
#include "execution/parity_trace.h"
#include "psx_mod_plugin.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

u32 parity_zero(CPUState*, u32) { return 0; }

// Fills the parity ring with more records than a 12 MiB dump can hold.
void row_parity_fill(int id, const char*)
{
    parity_trace_reset();
    parity_trace_arm(1);
    for (u32 i = 0; i < 40000; ++i)
        parity_trace_record(i % 2 ? 0 : 4, 0x80010000 + i, 0, 0, 0x80020000, parity_zero, nullptr);
    parity_trace_arm(0);
    send_ok(id);
}

// A mod command whose reply holds a quote, a carriage return and a line feed.
int quote_command(const char* argument, char* reply, u32 size)
{
    std::snprintf(reply, size, "say \"%s\"\r\nnext", argument);
    return 2;
}

void row_mod_command(int id, const char*)
{
    psx_mod_register_command("test_quote", quote_command);
    send_ok(id);
}

const DebugCommand kRows[] = {
    {"test_parity_fill", row_parity_fill},
    {"test_mod_command", row_mod_command},
    {nullptr, nullptr},
};

// The values of these keys move from run to run (counts of samples, cycles, times, frames, ranges of
// frames).
std::string masked(const std::string& reply)
{
    static const std::regex volatile_member(
        "\"(frame|cur_frame|samples|interp_samples|interp_share|native_samples|native_share|static_samples|"
        "static_share|gpu_samples|gpu_share|other_samples|other_share|exc_samples|exc_share|samples_total|"
        "interp_total|phase_samples_total|hash_drops|skips|cycles_skipped|last_pc|last_quantum|calls|handled|"
        "total|oldest_frame|newest_frame|oldest_cycle|newest_cycle|now_us|dispatch_miss_total|"
        "dispatch_miss_unique|segment_miss_total)\":(-?[0-9][0-9.]*|\"[^\"]*\")");
    static const std::regex volatile_range("\"(display_ring|gp0_ring)\":\\[[0-9,]*\\]");
    return std::regex_replace(std::regex_replace(reply, volatile_member, "\"$1\":\"*\""), volatile_range,
                              "\"$1\":\"*\"");
}

// The member `key` of a reply as written.
std::string member(const std::string& reply, const std::string& key)
{
    std::smatch m;
    const std::regex pattern("\"" + key + "\":(-?[0-9]+|\"[^\"]*\")");
    return std::regex_search(reply, m, pattern) ? m[1].str() : "(absent)";
}

u64 number(const std::string& reply, const std::string& key)
{
    const std::string text = member(reply, key);
    return text.empty() || text[0] == '(' ? 0 : std::stoull(text);
}

class GuestRuntimeSession : public DebugSessionChild {
protected:
    ChildResult run(const std::function<void(int port)>& talk, const std::vector<std::string>& env = {})
    {
        return DebugSessionChild::run(talk, kRows, env);
    }

    // The frame counter once it has passed `frame` (30 s at most).
    u64 frame_after(u64 frame) const
    {
        u64 now = 0;
        for (int i = 0; i < 600 && (now = number(ask("frame"), "frame")) <= frame; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return now;
    }

    // The golden replies of a fixture, asked in order of the running session once it has run a few frames.
    void expect_golden_replies(const char* fixture, size_t at_least)
    {
        const std::vector<DebugGoldenLine> lines = debug_golden_lines(fixture);
        ASSERT_GE(lines.size(), at_least);
        std::vector<std::string> replies;
        ChildResult r = run([&](int p) {
            frame_after(3);
            for (const DebugGoldenLine& g : lines) {
                replies.push_back(masked(debug_client_request(p, golden_request(g))));
            }
        });
        ASSERT_EQ(replies.size(), lines.size()) << r.out << r.err;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(replies[i], lines[i].reply + "\n") << lines[i].request;
    }
};

TEST_F(GuestRuntimeSession, EveryFamilyAnswersAsItsGoldenRepliesSay)
{
    expect_golden_replies("debug/guest_runtime.jsonl", 20);
}

// The widescreen, mod-command, presentation-ring, display and input families of a headless session: a
// mod command registered in the child answers with its quote and line feed escaped and its carriage
// return dropped; the window commands find no window here.
TEST_F(GuestRuntimeSession, ThePresentationFamiliesAnswerAsTheirGoldenRepliesSay)
{
    expect_golden_replies("debug/presentation.jsonl", 30);
}

TEST_F(GuestRuntimeSession, CommandsOfEveryFamilyNeedTheToken)
{
    const char* commands[] = {"phase_profile",
                              "gcp_ring",
                              "idle_skip",
                              "data_shards",
                              "xlate",
                              "vk_perf",
                              "lockstep",
                              "parity_dump",
                              "xprobe_watch",
                              "read_ram",
                              "write_ram",
                              "get_registers",
                              "gpu_state",
                              "pgxp",
                              "pgxp_shadow",
                              "host_span_ring",
                              "host_launch_timings",
                              "host_key",
                              "host_pause",
                              "menu_host",
                              "capture_mark",
                              "netplay_status",
                              "window_size",
                              "mod_cmd",
                              "ws_margin",
                              "irq_state",
                              "timers_state",
                              "dma_trace_dump",
                              "cdrom_state",
                              "cdrom_trace_clear",
                              "sio_state",
                              "card_buffer_dump",
                              "sio_trace_window",
                              "spu_ram",
                              "audio_wav",
                              "thread_ctx_ring",
                              "sreg_trace_stats",
                              "dirty_ram_stats",
                              "dirty_insn_dump_file"};
    std::vector<std::string> replies;
    ChildResult r = run([&](int p) {
        for (const char* cmd : commands)
            replies.push_back(debug_client_request(p, std::string(R"({"cmd":")") + cmd + R"(","id":4,"addr":"0"})"));
    });
    ASSERT_EQ(replies.size(), std::size(commands)) << r.out << r.err;
    for (size_t i = 0; i < replies.size(); ++i)
        EXPECT_EQ(replies[i], "{\"id\":4,\"ok\":false,\"error\":\"bad token\"}\n") << commands[i];
}

// The CSV rows of the cycle profile: the sum of the weights by the value of column `column`.
std::map<std::string, u64> csv_weights(const std::string& csv, int column, u64* rows, u64* weight)
{
    std::map<std::string, u64> sums;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(cell);
        if (fields.size() != 11)
            continue;
        ++*rows;
        *weight += std::stoull(fields[3]);
        sums[fields[column]] += std::stoull(fields[3]);
    }
    return sums;
}

TEST_F(GuestRuntimeSession, TheCycleProfileAggregatesWhatItsCsvHolds)
{
    std::string csv_reply, ra_reply, fn_reply, refused;
    bool outside = true;
    ChildResult r = run([&](int) {
        const u64 last = frame_after(6) - 2;  // frames whose samples no longer change
        const std::string bounds = ",\"frame_hi\":" + std::to_string(last);
        csv_reply = ask("gcp_ring", ",\"path\":\"gcp.csv\"" + bounds);
        ra_reply = ask("gcp_ring", ",\"key\":\"ra\",\"top\":1000" + bounds);
        fn_reply = ask("gcp_ring", ",\"key\":\"x\",\"top\":1000" + bounds);
        refused = ask("gcp_ring", R"(,"path":"../gcp.csv")");
        outside =
            fs::exists(cards.file("gcp.csv")) || fs::exists(cwd.file("gcp.csv")) || fs::exists(cwd.file("../gcp.csv"));
    });
    EXPECT_EQ(refused, "{\"id\":0,\"ok\":false,\"error\":\"bad path\"}\n");
    EXPECT_FALSE(outside) << "a refused name writes nothing";
    const std::string csv = test_read_file(cards.file("debug/gcp.csv"));
    ASSERT_FALSE(csv.empty()) << csv_reply << r.out << r.err;
    u64 rows = 0, weight = 0;
    const std::map<std::string, u64> by_ra = csv_weights(csv, 8, &rows, &weight);
    u64 fn_rows = 0, fn_weight = 0;
    const std::map<std::string, u64> by_fn = csv_weights(csv, 7, &fn_rows, &fn_weight);
    EXPECT_GT(rows, 0u);
    EXPECT_EQ(rows, number(csv_reply, "rows")) << csv_reply;
    EXPECT_EQ(weight, number(csv_reply, "weight")) << csv_reply;
    EXPECT_EQ(number(ra_reply, "rows"), rows) << ra_reply;
    EXPECT_EQ(member(ra_reply, "key"), "\"ra\"");
    EXPECT_EQ(member(fn_reply, "key"), "\"x\"");
    // Every listed value carries the CSV's sum for it in its column.
    for (const auto& [reply, sums] : {std::pair{ra_reply, by_ra}, std::pair{fn_reply, by_fn}}) {
        const std::regex element(R"re(\{"addr":"(0x[0-9A-F]{8})","weight":(\d+))re");
        size_t listed = 0;
        for (std::sregex_iterator it(reply.begin(), reply.end(), element), end; it != end; ++it, ++listed) {
            const auto found = sums.find((*it)[1].str().substr(2));  // the CSV writes bare hexadecimal
            ASSERT_NE(found, sums.end()) << (*it)[1].str() << " in " << reply;
            EXPECT_EQ(found->second, std::stoull((*it)[2].str())) << (*it)[1].str();
        }
        EXPECT_EQ(listed, sums.size()) << "every distinct value is listed when fewer than the top: " << reply;
    }
}

TEST_F(GuestRuntimeSession, GuestMemoryAndRegistersAreThoseOfTheRunningGuest)
{
    const u32 poke = rom.program.symbol("poke_cell");
    const u32 seen = rom.program.symbol("result_poke_seen");
    char hex[16];
    auto addr = [&hex](u32 a) {
        std::snprintf(hex, sizeof hex, "%08X", a);
        return std::string(hex);
    };
    std::string written, read_back, guest_seen, registers;
    ChildResult r = run([&](int) {
        const u64 now = frame_after(3);
        written = ask("write_ram", ",\"addr\":\"" + addr(poke) + "\",\"val\":\"1FF\"");
        read_back = ask("read_ram", ",\"addr\":\"0x" + addr(poke) + "\",\"len\":4");
        registers = ask("get_registers");
        frame_after(now + 2);
        guest_seen = ask("read_ram", ",\"addr\":\"" + addr(seen) + "\",\"len\":4");
    });
    EXPECT_EQ(written, "{\"id\":0,\"ok\":true}\n") << r.out << r.err;
    EXPECT_EQ(member(read_back, "hex"), "\"ff000000\"") << read_back;
    EXPECT_EQ(member(guest_seen, "hex"), "\"ff000000\"") << "the guest read the byte the tool wrote";
    EXPECT_NE(registers.find("\"gpr\":[\"0x00000000\","), std::string::npos) << registers;
    EXPECT_EQ(member(registers, "i_mask"), "\"0x00000001\"") << "the program lets only VBlank through";
    const std::string sp = registers.substr(registers.find("\"gpr\":[") + 7 + 29 * 13, 12);
    EXPECT_EQ(sp.substr(0, 5), "\"0x80") << "a stack in main RAM: " << registers;
}

// The guest reads poke_cell once a frame in the interpreter; with a read watch over that word, the frame
// armed by record_frame lists those reads with the value the tool wrote.
TEST_F(GuestRuntimeSession, TheReadWatchSeesTheInterpretersLoadsOfTheArmedFrame)
{
    const u32 poke = rom.program.symbol("poke_cell") & 0x1FFFFF;
    char watch[64], addr[16];
    std::snprintf(watch, sizeof watch, "PSX_READ_WATCH=0x%X,0x%X", poke, poke + 4);
    std::snprintf(addr, sizeof addr, "\"0x%08X\"", poke);
    std::string armed, dump;
    ChildResult r = run(
        [&](int) {
            const u64 now = frame_after(3);
            char poke_hex[16];
            std::snprintf(poke_hex, sizeof poke_hex, "%08X", rom.program.symbol("poke_cell"));
            ask("write_ram", ",\"addr\":\"" + std::string(poke_hex) + "\",\"val\":\"5A\"");
            // The frame to record lies far enough ahead that the arming request reaches the server before
            // that frame starts, even on a loaded machine.
            const u64 armed_at = std::max(now, number(ask("frame"), "frame")) + 15;
            armed = ask("record_frame", ",\"frame\":" + std::to_string(armed_at));
            frame_after(armed_at + 1);
            dump = ask("record_reads_dump");
        },
        {watch});
    EXPECT_NE(armed.find("\"ok\":true"), std::string::npos) << armed << r.out << r.err;
    EXPECT_GT(number(dump, "total"), 0u) << "the interpreted loads reach the watch: " << dump;
    EXPECT_NE(dump.find("{\"i\":0,\"addr\":" + std::string(addr) + ",\"val\":\"0x0000005A\""), std::string::npos)
        << dump;
}

TEST_F(GuestRuntimeSession, ALargeParityDumpArrivesWholeAndTheLaunchPhasesAreListed)
{
    std::string dump, launch, stamps;
    ChildResult r = run([&](int) {
        frame_after(3);
        ask("test_parity_fill");
        dump = ask("parity_dump");
        launch = ask("host_launch_timings");
        stamps = ask("frame_wall_ring", R"(,"n":4)");
    });
    ASSERT_GT(dump.size(), 11u << 20) << r.out << r.err;
    EXPECT_LE(dump.size(), 12u << 20);
    EXPECT_EQ(dump.find('\n'), dump.size() - 1) << "one line";
    std::smatch tail;
    ASSERT_TRUE(std::regex_search(dump, tail, std::regex(R"re(\}\],"emitted":(\d+)\}\n$)re")));
    EXPECT_LT(std::stoul(tail[1].str()), 40000u) << "cut at the text's size";
    EXPECT_EQ(member(dump, "count"), "40000");
    EXPECT_NE(launch.find("\"stage\":\"runtime_commit\""), std::string::npos) << launch;
    EXPECT_EQ(member(stamps, "stride"), "6");
    const std::string list = stamps.substr(stamps.find("\"f\":[") + 5);
    EXPECT_EQ(std::count(list.begin(), list.end(), ','), 23) << "four stamps of six: " << stamps;
}

}  // namespace KV_TEST_FILE

// The debug server end to end: the real program runs main's path headless in a child, on the tests'
// session ROM, with PSX_DEBUG_PORT=auto and a private writable folder; the test reads the connection file
// and talks to the server over TCP as a tool would. Rows of the tests' own, registered in the child before
// main's path, hold the emulation thread, count their calls, write large or odd replies and stop the
// server from inside a command.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal_halt.h"
#include "core/frame_count.h"
#include "debug/debug_access.h"
#include "debug/debug_output.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/overrides.h"
#include "debug/phase_sampler.h"
#include "debug_commands/command_run.h"
#include "devices/memcard_protocol.h"
#include "gen_session_rom_decls.h"
#include "gpu/vram.h"
#include "hd_textures/hashes_pack.h"
#include "hd_textures/hd_textures.h"
#include "platform/clock.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/debug_client.h"
#include "support/exe_side.h"
#include "support/fixtures.h"
#include "support/headless_child.h"
#include "support/json_query.h"
#include "support/rom_backend.h"
#include "support/session_rom.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// --- The child's own rows. ---

int s_counted_calls = 0;

// Holds the emulation thread until the test creates "release.now" in the child's folder (30 s at most).
void row_hold(int id, const char*)
{
    for (int i = 0; i < 3000 && access("release.now", F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"held\":true}", id);
}

void row_count(int id, const char*)
{
    ++s_counted_calls;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%d}", id, s_counted_calls);
}

// 70 lines of 1 MiB, then a short one: the reply keeps what fits under its 64 MiB cap.
void row_big(int id, const char*)
{
    const std::string mib(1u << 20, 'x');
    for (int i = 0; i < 70; ++i)
        debug_server_send_line(mib.c_str());
    debug_server_send_fmt("{\"id\":%d,\"end\":true}", id);
}

// 8 MiB unless "kib" says otherwise: more than the sockets between a client and the server hold.
void row_wide(int id, const char* request)
{
    const std::string kib(1023, 'w');
    const long lines = json_get_int(request, "kib", 8192);
    for (long i = 0; i < lines; ++i)
        debug_server_send_line(kib.c_str());
    debug_server_send_fmt("{\"id\":%d,\"end\":true}", id);
}

// The child's memory in kB: resident now and at its peak.
void row_memory(int id, const char*)
{
    long rss = -1, peak = -1;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            std::sscanf(line, "VmRSS: %ld", &rss);
            std::sscanf(line, "VmHWM: %ld", &peak);
        }
        std::fclose(f);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rss_kb\":%ld,\"peak_kb\":%ld}", id, rss, peak);
}

void row_card(int, const char*)
{
    CardTxnRecord txn{};
    txn.txn_seq = 9;
    txn.slot = 1;
    txn.cmd = 0x52;
    txn.sector = -2;
    txn.bytes = 300;
    txn.end_reason = MC_TXN_SUCCESS;
    for (int i = 0; i < 256; ++i) {
        txn.tx[i] = static_cast<u8>(i);
        txn.rx[i] = static_cast<u8>(255 - i);
    }
    emit_card_txn_json(txn, false);
}

// A poll from inside a handler must return at once, not run the request again.
void row_reenter(int id, const char*)
{
    debug_server_poll();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"after_poll\":true}", id);
}

// Stands in for a quit: what is appended before the shutdown reaches the client, nothing after it. The
// process lives on until the test has looked at what the shutdown left ("checked.now").
void row_quit(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"bye\":true}", id);
    debug_server_shutdown();
    debug_server_send_line("{\"after_shutdown\":true}");
    for (int i = 0; i < 2000 && access("checked.now", F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::fprintf(stderr, "debug test: done\n");
}

// Opens a texture pack in the folder "pack" as the mod runtime would, with both switches off.
void row_hd_pack(int id, const char*)
{
    char error[256];
    if (gpu_hd_textures_configure("pack", 0, 0, error, sizeof error))
        send_ok(id);
    else
        send_error(id, error);
}

// The texels of a 16 x 16 texture the row below uploads at VRAM (640, 256), where the session ROM's frames
// never draw (it fills and draws in (0, 0)-(319, 239) every frame, which would take the upload's place).
u16 hd_upload_texel(int i) { return static_cast<u16>(0x1234 + 77 * i); }

// Opens the "Hashes.ini" pack in "hashes" with replacements on and records one upload into it, as a
// game's image transfer would.
void row_hd_upload(int id, const char*)
{
    char error[256];
    if (!gpu_hd_textures_configure("hashes", 1, 0, error, sizeof error)) {
        send_error(id, error);
        return;
    }
    for (int i = 0; i < 256; ++i)
        vram[(256 + i / 16) * 1024 + 640 + i % 16] = hd_upload_texel(i);
    gpu_hd_textures_track_upload(640, 256, 16, 16);
    send_ok(id);
}

// Held states the run must still end from: a handler that keeps the emulation thread (until the test
// creates "release.now", which it never does), and the halt after a guest's fatal error.
// The end of a held state's row: the line on which the test sends SIGTERM, or with "by":"sigint" a
// SIGINT the process sends itself (held until the program takes it, as one from outside would be).
void end_held(const char* request)
{
    if (std::strstr(request, "\"by\":\"sigint\""))
        kill(getpid(), SIGINT);
    else
        std::fprintf(stderr, "debug test: done\n");
}

void row_stall(int, const char* request)
{
    end_held(request);
    for (int i = 0; i < 3000 && access("release.now", F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Keeps the emulation thread busy for good, making no system call, as a command that went round a loop
// would.
void row_spin(int, const char* request)
{
    end_held(request);
    for (std::atomic<unsigned> turns{0};;)
        turns.fetch_add(1, std::memory_order_relaxed);
}

void row_fatal(int, const char* request)
{
    end_held(request);
    psx_fatal_halt("test: a guest fatal");
}

void row_done(int id, const char* request)
{
    end_held(request);
    send_ok(id);
}

// Where the session ROM's program keeps its frame count and its pad word of every frame (frame n at
// n % 1024), set by the test before the child starts; and the frame at which the hold was set.
u32 s_frames_cell = 0, s_pad_log_cell = 0;
u32 s_hold_frame = 0;
constexpr u32 kPadLogFrames = 1024;

u32 guest_word(u32 address) { return psx_load_le32(ram + (address & 0x1FFFFF)); }

// Holds port 1's buttons at 0xFFEF (one button down: the word is active low) for 3 frames, as the input
// command will.
void row_pad_hold(int id, const char*)
{
    const u32 frame = guest_word(s_frames_cell);
    if (frame < 3) {  // not before the guest's pad loop runs
        debug_server_send_fmt("{\"id\":%d,\"ok\":false}", id);
        return;
    }
    s_hold_frame = frame;
    debug_server_set_input_override(0, 0xFFEF, 3);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u}", id, s_hold_frame);
}

// Once 12 frames have passed since the hold, the words the guest read from 3 frames before the hold on.
void row_pad_log(int id, const char*)
{
    const u32 now = guest_word(s_frames_cell);
    const u32 first = s_hold_frame < 3 ? 0 : s_hold_frame - 3;
    if (now < s_hold_frame + 12) {
        debug_server_send_fmt("{\"id\":%d,\"ready\":false}", id);
        return;
    }
    std::string words;
    for (u32 f = first; f < s_hold_frame + 12; ++f)
        words += (words.empty() ? "" : " ") + std::to_string(guest_word(s_pad_log_cell + 4 * (f % kPadLogFrames)));
    debug_server_send_fmt("{\"id\":%d,\"ready\":true,\"lost\":%d,\"words\":\"%s\"}", id,
                          now - first > kPadLogFrames ? 1 : 0, words.c_str());
}

// The guest's scene drawing, entered once a frame.
u32 s_draw_scene = 0;

// Arms the cycle watch from one entry of the drawing to the next: the guest cycles of a frame each.
void row_cyc_arm(int id, const char*)
{
    cycle_watch_arm(s_draw_scene, s_draw_scene, 4);
    send_ok(id);
}

void row_cyc_read(int id, const char*)
{
    CycleWatchStatus w{};
    cycle_watch_status(&w);
    std::string cycles;
    CycleWatchHit h{};
    for (u32 i = 0; cycle_watch_hit(i, &h); ++i)
        cycles += (cycles.empty() ? "" : " ") + std::to_string(h.cycles);
    debug_server_send_fmt("{\"id\":%d,\"armed\":%d,\"hits\":%u,\"cycles\":\"%s\"}", id, w.armed, w.hits,
                          cycles.c_str());
}

// The last whole second's bucket and the top of the interpreted code's hit table.
void row_phase(int id, const char*)
{
    const u64 second = platform_monotonic_ns() / 1000000000u - 1;
    PhaseBucket b{};
    phase_sampler_bucket(static_cast<int>(second % kPhaseBuckets), &b);
    PhaseHotEntry top[3] = {};
    const int n = phase_sampler_hot_top(PHASE_HOT_INTERP, top, 3);
    debug_server_send_fmt("{\"id\":%d,\"current\":%d,\"total\":%u,\"interp\":%u,\"hot\":%d,\"top\":%u}", id,
                          b.second == second ? 1 : 0, b.total, b.interp, n, n ? top[0].address : 0);
}

// The sockets this process holds.
int count_sockets()
{
    int sockets = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
                ++sockets;
        }
        closedir(d);
    }
    return sockets;
}

void row_sockets(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sockets\":%d}", id, count_sockets());
}

const DebugCommand kTestRows[] = {
    {"test_cyc_arm", row_cyc_arm}, {"test_cyc_read", row_cyc_read},   {"test_phase", row_phase},
    {"test_hold", row_hold},       {"test_count", row_count},         {"test_big", row_big},
    {"test_card", row_card},       {"test_reenter", row_reenter},     {"test_quit", row_quit},
    {"test_done", row_done},       {"test_pad_hold", row_pad_hold},   {"test_pad_log", row_pad_log},
    {"test_hd_pack", row_hd_pack}, {"test_hd_upload", row_hd_upload}, {"test_wide", row_wide},
    {"test_stall", row_stall},     {"test_fatal", row_fatal},         {"test_spin", row_spin},
    {"test_memory", row_memory},   {"test_sockets", row_sockets},     {nullptr, nullptr},
};

// Reports the sockets the child holds, on standard error, once the guest has drawn a few frames. Its
// thread starts before the program blocks SIGINT and SIGTERM for its own waiting thread, and blocks them
// itself: a signal the process takes while it still runs would otherwise come here, where the default
// action ends the process on the spot.
void report_sockets_later()
{
    std::thread([] {
        sigset_t soft;
        sigemptyset(&soft);
        sigaddset(&soft, SIGINT);
        sigaddset(&soft, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &soft, nullptr);
        while (frame_count_read() < 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::fprintf(stderr, "debug test: sockets=%d\n", count_sockets());
    }).detach();
}

std::string fixture(const char* name) { return test_read_file(test_fixture_path(std::string("debug/") + name)); }

class DebugServerSession : public testing::Test {
protected:
    DebugServerSession() : bios_cfg("bios.cfg"), disc_cfg("disc.cfg"), settings("settings.toml"), game_toml("game.toml")
    {
    }

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(build_session_rom(&rom, &error, 1000000)) << error;
        rom_path = dir.write("session_rom.bin", rom.rom);
        test_register_rom_backend(rom.rom, "SESSIONROM", gen_session_rom::dispatch_table,
                                  gen_session_rom::dispatch_table_count);
    }

    std::vector<std::string> env(std::vector<std::string> more) const
    {
        std::vector<std::string> all = {"PSX_DEBUG_TOKEN", "PSX_DEBUG_INITIAL_PAD_TYPE",
                                        "PSX_PC_PROBE",    "PSX_ZELQ_INTRO_PROBE",
                                        "PSX_CYC_WATCH",   "PSX_FN_FILTER"};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    // Runs the session in a child until `until` shows on its standard error, while `talk` (on a thread of
    // the test) exchanges requests with its server, and then asks the child to say it is done. The child is
    // this test run again: it reaches this call and runs the session here, in the test's own folders.
    ChildResult run(const std::vector<std::string>& environment,
                    const std::function<void(int port, const std::string& token)>& talk,
                    const char* until = "debug test: done", int line_ms = 0, int reply_ms = 0, int stall_ms = 0)
    {
        if (test_child_role("debug-server-session")) {
            debug_server_add_commands(kTestRows);
            debug_server_set_deadlines(line_ms, reply_ms, stall_ms);
            debug_server_send_line("{\"stray\":true}");  // outside a command: goes nowhere
            report_sockets_later();
            run_headless_session(rom_path, std::getenv("KV_SESSION_CWD"), std::getenv("KV_SESSION_CARDS"));
        }
        std::vector<std::string> child_env = env(environment);
        child_env.push_back("KV_SESSION_CWD=" + cwd.path());
        child_env.push_back("KV_SESSION_CARDS=" + cards.path());
        std::thread client;
        ChildResult r = run_test_child_until(
            "debug-server-session", until,
            [&] {
                if (!talk)
                    return;
                client = std::thread([this, talk] {
                    if (!debug_client_wait_connection(cards.path(), &port, &token)) {
                        ADD_FAILURE() << "no connection file in " << cards.path();
                        return;
                    }
                    talk(port, token);
                    if (!quit)
                        debug_client_request(port, R"({"cmd":"test_done","token":")" + token + "\"}");
                });
            },
            "", child_env);
        if (client.joinable())
            client.join();
        return r;
    }

    std::string with_token(const std::string& cmd, const std::string& more = "") const
    {
        return R"({"cmd":")" + cmd + R"(","token":")" + token + "\"" + more + "}";
    }

    SavedExeSideFile bios_cfg, disc_cfg, settings, game_toml;
    TempDir dir, cwd, cards;
    SessionRom rom;
    std::string rom_path;
    int port = 0;
    std::string token;
    bool quit = false;
};

u64 frame_of(const std::string& reply)
{
    std::smatch m;
    return std::regex_search(reply, m, std::regex(R"("frame":(\d+))")) ? std::stoull(m[1].str()) : 0;
}

// Waits for the session's first presented frame: a sanitized build boots many times slower, and a test
// that compares frame counts over a fixed pause must begin with the frames going.
void wait_for_first_frame(int port)
{
    while (frame_of(debug_client_request(port, R"({"cmd":"frame"})", 5000)) < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST_F(DebugServerSession, PingIsAnsweredWhileTheEmulationThreadIsHeldAndFrameAfterAPoll)
{
    std::string first, second, bare, held, pong, pong_crlf, busy, sockets;
    ChildResult r = run(
        {"PSX_DEBUG_PORT=auto"},
        [&](int p, const std::string&) {
            wait_for_first_frame(p);
            first = debug_client_request(p, R"({"cmd":"frame","id":5})");
            // Until the next frame, however long a loaded machine takes to draw it (two minutes at most).
            for (int i = 0; i < 6000 * kSanitizedWaitScale; ++i) {
                second = debug_client_request(p, "{\"cmd\":\"frame\",\"token\":\"" + token + "\"}\r");
                if (frame_of(second) > frame_of(first))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            bare = debug_client_request(p, "frame   ");
            sockets = debug_client_request(p, with_token("test_sockets"));
            // The hold's client gives up after the reply deadline; the ping that follows is answered by the
            // I/O thread while the handler still holds the emulation thread.
            busy = debug_client_request(p, with_token("test_hold"));
            pong = debug_client_request(p, R"({"cmd":"ping","id":42})");
            pong_crlf = debug_client_request(p, "{\"cmd\":\"ping\"}\r");
            test_write_file(cwd.file("release.now"), "1");
            held = debug_client_request(p, with_token("test_count"));
        },
        "debug test: done", 0, 1500);
    const std::regex frame_reply(R"(^\{"id":(-?\d+),"ok":true,"frame":(\d+)\}\n$)");
    std::smatch a, b, c;
    ASSERT_TRUE(std::regex_match(first, a, frame_reply)) << first << r.out << r.err;
    ASSERT_TRUE(std::regex_match(second, b, frame_reply)) << second;
    ASSERT_TRUE(std::regex_match(bare, c, frame_reply)) << bare;
    EXPECT_EQ(a[1].str(), "5");
    EXPECT_EQ(c[1].str(), "0") << "a bare line has id 0";
    EXPECT_LT(std::stoull(a[2].str()), std::stoull(b[2].str())) << "the frame count grows between two requests";
    EXPECT_EQ(busy, "{\"id\":0,\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    EXPECT_EQ(pong, "{\"id\":42,\"ok\":true,\"pong\":true,\"io_thread\":true}\n") << "the I/O thread echoes the id";
    EXPECT_EQ(pong_crlf, fixture("pong.txt"));
    EXPECT_EQ(pong_crlf.size(), 48u);
    EXPECT_EQ(held, "{\"id\":0,\"ok\":true,\"calls\":1}\n")
        << "the next request runs after the held one, and gets its own reply";
    EXPECT_EQ(r.out.find("stray"), std::string::npos);
    EXPECT_TRUE(std::regex_match(sockets, std::regex(R"(^\{"id":0,"ok":true,"sockets":[1-9]\d*\}\n$)")))
        << "the listener is a socket the child holds: " << sockets;
    EXPECT_NE(r.out.find("kivrel: debug server LISTENING on 127.0.0.1:" + std::to_string(port) + "\n"),
              std::string::npos);
    EXPECT_EQ(r.out.find(token), std::string::npos) << "the token is never printed";
    EXPECT_EQ(r.err.find(token), std::string::npos);
}

TEST_F(DebugServerSession, EveryCommandButPingAndFrameNeedsTheToken)
{
    std::vector<std::string> replies;
    fs::perms folder_mode = fs::perms::none, file_mode = fs::perms::none;
    ChildResult r = run({"PSX_DEBUG_PORT=auto"}, [&](int p, const std::string& t) {
        // The connection file: the folder and the file are the user's alone.
        folder_mode = fs::status(cards.path() + "/debug").permissions() & fs::perms::all;
        file_mode = fs::status(cards.path() + "/debug/debug_server.json").permissions() & fs::perms::all;
        const std::string wrong = t.substr(0, t.size() - 1) + (t.back() == '0' ? "1" : "0");
        const std::vector<std::string> lines = {
            std::string(R"({"cmd":"test_count","id":3})"),
            R"({"cmd":"test_count","id":4,"token":")" + wrong + "\"}",
            R"({"cmd":"test_count","id":5,"token":")" + t.substr(0, 32) + "\"}",
            R"({"cmd":"test_count","id":6,"token":7})",
            R"({"cmd":"test_count","id":7,"note":{"token":")" + t + "\"}}",
            std::string("test_count"),
            R"({"cmd":"no_such","id":8})",
            R"({"cmd":"no_such","id":9,"token":")" + t + "\"}",
            R"({"cmd":"test_count","id":10,"token":")" + t + "\"}",
            R"({"cmd":"ping","id":11,"token":"x"})",
        };
        for (const std::string& line : lines)
            replies.push_back(debug_client_request(p, line));
    });
    ASSERT_EQ(replies.size(), 10u) << r.out << r.err;
    const char* want[] = {
        "{\"id\":3,\"ok\":false,\"error\":\"bad token\"}\n",
        "{\"id\":4,\"ok\":false,\"error\":\"bad token\"}\n",
        "{\"id\":5,\"ok\":false,\"error\":\"bad token\"}\n",
        "{\"id\":6,\"ok\":false,\"error\":\"bad token\"}\n",
        "{\"id\":7,\"ok\":false,\"error\":\"bad token\"}\n",  // a token inside another value is none
        "{\"id\":0,\"ok\":false,\"error\":\"bad token\"}\n",
        "{\"id\":8,\"ok\":false,\"error\":\"bad token\"}\n",  // no table lookup before the token
        "{\"id\":9,\"ok\":false,\"error\":\"unknown command\"}\n",
        "{\"id\":10,\"ok\":true,\"calls\":1}\n",  // the refused requests never ran the handler
    };
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(replies[i], want[i]) << i;
    EXPECT_EQ(replies[9], "{\"id\":11,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    EXPECT_EQ(folder_mode, fs::perms::owner_all);
    EXPECT_EQ(file_mode, fs::perms::owner_read | fs::perms::owner_write);
}

// The texture-pack command reports the session; its switches are checked, steer nothing without a pack,
// and act on the pack the session opened (a client never names a folder).
TEST_F(DebugServerSession, HdTexturesReportsAndSteersOnlyTheOpenPack)
{
    std::vector<std::string> replies;
    ChildResult r = run({"PSX_DEBUG_PORT=auto"}, [&](int p, const std::string&) {
        for (const char* more : {"", R"(,"replacements":2)", R"(,"dump":"yes")", R"(,"dump":1)"})
            replies.push_back(debug_client_request(p, with_token("hd_textures", more)));
        replies.push_back(debug_client_request(p, with_token("test_hd_pack")));
        for (const char* more : {R"(,"dump":1)", R"(,"reload":1)", R"(,"replacements":1)"})
            replies.push_back(debug_client_request(p, with_token("hd_textures", more)));
    });
    ASSERT_EQ(replies.size(), 8u) << r.out << r.err;
    EXPECT_EQ(replies[0].rfind(R"({"id":0,"ok":true,"root":"","active":false,"replacements":false,"dump":false,)"
                               R"("format":0,"backend":"software","replacement_backend_supported":false,)",
                               0),
              0u)
        << replies[0];
    EXPECT_NE(replies[0].find(R"("decoded_bytes":0,"diagnostic":""})"), std::string::npos) << replies[0];
    const std::string bad = "{\"id\":0,\"ok\":false,\"error\":\"replacements and dump must be 0 or 1\"}\n";
    EXPECT_EQ(replies[1], bad);
    EXPECT_EQ(replies[2], bad);
    EXPECT_EQ(replies[3], "{\"id\":0,\"ok\":false,\"error\":\"no texture pack is configured; enable the mod and "
                          "click Play\"}\n");
    EXPECT_EQ(replies[4], "{\"id\":0,\"ok\":true}\n");
    const char* want[] = {
        R"("root":"pack","active":true,"replacements":false,"dump":true,"format":2,)",  // dumping on
        R"("root":"pack","active":true,"replacements":false,"dump":true,"format":2,)",  // reloaded as it was
        R"("root":"pack","active":true,"replacements":true,"dump":true,"format":2,)",   // and with replacements
    };
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(replies[5 + i].find(want[i]), std::string::npos) << i << ": " << replies[5 + i];
    EXPECT_TRUE(fs::is_directory(cwd.file("pack/replacements")));
    EXPECT_TRUE(fs::is_directory(cwd.file("pack/dumps")));
}

// The uploads under a VRAM position: none without a "Hashes.ini" pack (and the position defaults to the
// origin), then the one upload the child recorded, with its checksum and whether the pack replaces it;
// none again once replacements are off.
TEST_F(DebugServerSession, HdUploadsListsTheRecordedUploadsUnderAPosition)
{
    std::vector<u16> texels(256);
    for (int i = 0; i < 256; ++i)
        texels[static_cast<size_t>(i)] = hd_upload_texel(i);
    const u32 crc = hd_texture_crc32_words_le(texels.data(), texels.size());
    char name[32];
    std::snprintf(name, sizeof name, "hashes/%08X-0.png", crc);
    fs::create_directories(cwd.file("hashes"));
    const std::string note = "not decoded: the software renderer replaces nothing";
    cwd.write(name, std::vector<unsigned char>(note.begin(), note.end()));
    std::vector<std::string> replies;
    ChildResult r = run({"PSX_DEBUG_PORT=auto"}, [&](int p, const std::string&) {
        replies.push_back(debug_client_request(p, with_token("hd_uploads")));
        replies.push_back(debug_client_request(p, with_token("test_hd_upload")));
        for (const char* more : {R"(,"x":646,"y":271)", "", R"(,"x":656,"y":256)"})
            replies.push_back(debug_client_request(p, with_token("hd_uploads", more)));
        // The same pack with replacements off keeps its tracking, but replaces nothing.
        replies.push_back(debug_client_request(p, with_token("hd_textures", R"(,"replacements":0)")));
        replies.push_back(debug_client_request(p, with_token("hd_uploads", R"(,"x":646,"y":271)")));
    });
    ASSERT_EQ(replies.size(), 7u) << r.out << r.err;
    const std::string none = "{\"id\":0,\"ok\":true,\"count\":0,\"uploads\":[]}\n";
    EXPECT_EQ(replies[0], none);
    EXPECT_EQ(replies[1], "{\"id\":0,\"ok\":true}\n");
    char want[256];
    std::snprintf(want, sizeof want,
                  "{\"id\":0,\"ok\":true,\"count\":1,\"uploads\":[{\"serial\":1,\"hash\":\"%08x\",\"w\":16,"
                  "\"h\":16,\"rect\":[640,256,16,16],\"src\":[0,0],\"in_pack\":1}]}\n",
                  crc);
    EXPECT_EQ(replies[2], want);
    EXPECT_EQ(replies[3], none) << "no upload at the origin";
    EXPECT_EQ(replies[4], none) << "column 656 lies right of the upload";
    EXPECT_NE(replies[5].find(R"("root":"hashes","active":false,"replacements":false,)"), std::string::npos)
        << replies[5];
    EXPECT_EQ(replies[6], none) << "nothing is replaced";
}

TEST_F(DebugServerSession, BadInputIsAnsweredAndTheNextConnectionServed)
{
    DebugClientReply silent, empty_line;
    std::vector<std::string> replies;
    ChildResult r = run(
        {"PSX_DEBUG_PORT=auto"},
        [&](int p, const std::string& t) {
            replies.push_back(debug_client_request(p, R"({"cmd":"frame")"));
            replies.push_back(debug_client_request(p, R"({"cmd":1,,})"));
            // 8,191 bytes without a line feed are the line; of 9,000 the first 8,191 are.
            std::string exact = R"({"cmd":"test_count","token":")" + t + "\",\"pad\":\"";
            exact += std::string(8191 - exact.size() - 2, 'p') + "\"}";
            replies.push_back(debug_client_exchange(p, exact, 20000).text);
            std::string longer = R"({"cmd":"test_count","token":")" + t + "\"}";
            longer += std::string(8191 - longer.size(), ' ') + std::string(9000 - 8191, 'z');
            replies.push_back(debug_client_exchange(p, longer, 20000).text);
            empty_line = debug_client_exchange(p, "\n", 20000);
            silent = debug_client_exchange(p, R"({"cmd":"frame")", 20000);
            replies.push_back(debug_client_request(p, R"({"cmd":"frame","id":2})"));
        },
        "debug test: done", 1000, 0);
    ASSERT_EQ(replies.size(), 5u) << r.out << r.err;
    EXPECT_EQ(replies[0], fixture("bad_request.txt"));
    EXPECT_EQ(replies[1], fixture("bad_request.txt"));
    EXPECT_EQ(replies[2], "{\"id\":0,\"ok\":true,\"calls\":1}\n");
    EXPECT_EQ(replies[3], "{\"id\":0,\"ok\":true,\"calls\":2}\n") << "the bytes past 8,191 are ignored";
    EXPECT_TRUE(empty_line.closed);
    EXPECT_EQ(empty_line.text, "") << "an empty line is closed with no bytes";
    EXPECT_TRUE(silent.closed) << "a client silent past the line deadline is closed";
    EXPECT_EQ(silent.text, "");
    EXPECT_EQ(replies[4].rfind("{\"id\":2,\"ok\":true,\"frame\":", 0), 0u) << replies[4];
}

// A tool that asks for a large reply and never reads it: the game runs on and other clients are served
// while it holds its connection, and once it has taken nothing for the stall time it is dropped.
TEST_F(DebugServerSession, AClientThatNeverReadsHoldsNeitherTheGameNorOtherClients)
{
    u64 before = 0, during = 0;
    std::string count;
    ChildResult r = run(
        {"PSX_DEBUG_PORT=auto"},
        [&](int p, const std::string&) {
            wait_for_first_frame(p);
            const int stuck = debug_client_open(p, with_token("test_wide") + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            before = frame_of(debug_client_request(p, R"({"cmd":"frame"})", 5000));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            during = frame_of(debug_client_request(p, R"({"cmd":"frame"})", 5000));
            count = debug_client_request(p, with_token("test_count"), 5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            close(stuck);
        },
        "debug test: done", 0, 0, 1500);
    EXPECT_GT(before, 0u) << r.out << r.err;
    EXPECT_GT(during, before) << "frames keep coming while a reply waits for its reader";
    EXPECT_EQ(count, "{\"id\":0,\"ok\":true,\"calls\":1}\n");
    EXPECT_NE(r.out.find("kivrel: debug server dropped a client that did not read its reply ("), std::string::npos)
        << r.out;
}

// Thirty tools that each ask for 8 MiB and never read: the replies held for them together stay within the
// bound, the clients past their share are dropped as soon as they are (each with its line in the log, long
// before the stall time), and a tool that reads is still served.
TEST_F(DebugServerSession, ClientsThatNeverReadShareABoundedReplyMemory)
{
    long before_kb = 0, peak_kb = 0;
    std::string count;
    std::vector<std::string> environment = {"PSX_DEBUG_PORT=auto"};
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer keeps what is freed in a quarantine of 256 MiB before it gives it back, which
    // would count every reply ever made: the child runs without one, so that its peak is what it holds.
    const char* options = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") + ":quarantine_size_mb=0");
#endif
    ChildResult r = run(environment, [&](int p, const std::string&) {
        wait_for_first_frame(p);
        before_kb = std::stol(command_member(debug_client_request(p, with_token("test_memory")), "rss_kb"));
        std::vector<int> stuck;
        for (int i = 0; i < 30; ++i)
            stuck.push_back(debug_client_open(p, with_token("test_wide") + "\n"));
        // Served after the thirty, oldest first.
        count = debug_client_request(p, with_token("test_count"), 20000);
        peak_kb = std::stol(command_member(debug_client_request(p, with_token("test_memory")), "peak_kb"));
        for (int fd : stuck)
            close(fd);
    });
    ASSERT_GT(before_kb, 0) << r.out << r.err;
    // 64 MiB held at most, the reply just handed over and the one being made (16 MiB each, the buffers of
    // 8 MiB replies), and some slack; without the bound the program grew by 256 MiB here. Under the thread
    // sanitizer the memory the program touches has the sanitizer's shadow beside it, which takes it to
    // about two and a half times (255 MiB with the bound held): the bound is taken three times.
#if defined(__SANITIZE_THREAD__)
    constexpr long kShadowed = 3;
#else
    constexpr long kShadowed = 1;
#endif
    EXPECT_LT(peak_kb - before_kb, 112 * 1024 * kShadowed)
        << "the held replies grow the program by at most their bound";
    EXPECT_EQ(count, "{\"id\":0,\"ok\":true,\"calls\":1}\n");
    const size_t drops = command_count_of(r.out, "kivrel: debug server dropped a client past its share of the reply "
                                                 "memory (");
    EXPECT_GE(drops, 10u) << "grew by " << peak_kb - before_kb << " kB\n" << r.out;
    EXPECT_EQ(r.out.find("did not read its reply"), std::string::npos) << "none waited for the stall time";
}

// Every reply carries the id of the request it answers: the I/O thread's own (a ping, the busy reply),
// the transport's refusals, and commands of several families. (A line that is no well-formed object has
// no id to echo: its "bad request" carries 0, BadInputIsAnsweredAndTheNextConnectionServed.)
TEST_F(DebugServerSession, EveryReplyCarriesTheRequestsId)
{
    std::vector<std::string> replies;
    ChildResult r = run(
        {"PSX_DEBUG_PORT=auto"},
        [&](int p, const std::string&) {
            const std::string id = R"(,"id":-7)";
            for (const std::string& line :
                 {std::string(R"({"cmd":"ping","id":-7})"), std::string(R"({"cmd":"frame","id":-7})"),
                  std::string(R"({"cmd":"test_count","id":-7})"), with_token("no_such", id),
                  with_token("test_count", id), with_token("irq_state", id), with_token("video_info", id),
                  with_token("overlay_loader_status", id), with_token("fn_stats", id), with_token("synth_recurse", id),
                  with_token("test_hold", id)})
                replies.push_back(debug_client_request(p, line));
            test_write_file(cwd.file("release.now"), "1");
        },
        "debug test: done", 0, 1500);
    ASSERT_EQ(replies.size(), 11u) << r.out << r.err;
    for (const std::string& reply : replies)
        EXPECT_EQ(reply.rfind("{\"id\":-7,", 0), 0u) << reply;
    EXPECT_EQ(replies.back(), "{\"id\":-7,\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
}

// Commands that have nothing to answer with in this session's state say so, in time, and the server goes
// on: the lazy overlay view before any overlay cache was scanned (whose unbuilt index once sent the walk
// round one row for ever), and the command with nothing to run.
TEST_F(DebugServerSession, CommandsThatCannotBeAnsweredInTheirStateSaySoInTime)
{
    DebugClientReply lazy, synth, frame;
    ChildResult r = run({"PSX_DEBUG_PORT=auto"}, [&](int p, const std::string&) {
        wait_for_first_frame(p);
        lazy = debug_client_exchange(
            p, with_token("overlay_candidates", R"(,"id":3,"pc":"0x80010000","lazy":1)") + "\n", 2000);
        synth = debug_client_exchange(p, with_token("synth_recurse", R"(,"id":4)") + "\n", 2000);
        frame = debug_client_exchange(p, "{\"cmd\":\"frame\",\"id\":5}\n", 2000);
    });
    EXPECT_TRUE(lazy.closed && synth.closed && frame.closed) << "each ends within 2 s\n" << r.out << r.err;
    EXPECT_EQ(lazy.text, "{\"id\":3,\"ok\":false,\"error\":\"the lazy overlay index is not built: no overlay "
                         "cache has been scanned in this session\"}\n");
    EXPECT_EQ(synth.text, "{\"id\":4,\"ok\":false,\"error\":\"synth_recurse does nothing in this build\"}\n");
    EXPECT_EQ(frame.text.rfind("{\"id\":5,\"ok\":true,\"frame\":", 0), 0u) << frame.text;
    EXPECT_EQ(r.exit_code, 0);
}

// A debugger that pauses the game can still talk to it, and resume it: the pause loop serves requests.
TEST_F(DebugServerSession, AHostPauseIsServedAndLiftedOverTheSocket)
{
    std::string on, off;
    u64 paused = 0, still = 0, resumed = 0;
    ChildResult r = run({"PSX_DEBUG_PORT=auto"}, [&](int p, const std::string&) {
        while (frame_of(debug_client_request(p, R"({"cmd":"frame"})", 5000)) < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        on = debug_client_request(p, with_token("host_pause", R"(,"on":1)"), 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        paused = frame_of(debug_client_request(p, R"({"cmd":"frame"})", 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        still = frame_of(debug_client_request(p, R"({"cmd":"frame"})", 5000));
        off = debug_client_request(p, with_token("host_pause", R"(,"on":0)"), 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        resumed = frame_of(debug_client_request(p, R"({"cmd":"frame"})", 5000));
    });
    EXPECT_EQ(on, "{\"id\":0,\"ok\":true,\"depth\":1}\n") << r.err;
    EXPECT_GT(paused, 0u) << "a paused game answers";
    EXPECT_EQ(still, paused) << "no frame passes while paused";
    EXPECT_EQ(off, "{\"id\":0,\"ok\":true,\"depth\":0}\n");
    EXPECT_GT(resumed, still) << "the game runs again";
    EXPECT_EQ(r.exit_code, 0);
}

// SIGTERM or SIGINT ends the run in order, with code 0, whatever holds the game: a pause a client asked
// for, a handler that keeps the emulation thread (asleep, or busy in a loop that never ends), the halt
// after a guest's fatal error.
TEST_F(DebugServerSession, SigtermOrSigintEndsTheRunInOrderInEveryHeldState)
{
    for (const std::string held : {"host_pause", "test_stall", "test_spin", "test_fatal"})
        for (const std::string signal : {"sigterm", "sigint"}) {
            const std::string what = held + " " + signal;
            const std::string by = R"(,"by":")" + signal + "\"";
            fs::remove(cards.path() + "/debug/debug_server.json");
            fs::remove(cwd.file("psx_last_run_report.json"));  // each run's own report, not the last one's
            port = 0;
            ChildResult r = run({"PSX_DEBUG_PORT=auto"}, [&](int p, const std::string&) {
                quit = true;
                // Past the frames of the child's socket report, whose thread takes no part in the signal
                // set-up.
                while (frame_of(debug_client_request(p, R"({"cmd":"frame"})", 5000)) < 8)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (held == "host_pause") {
                    debug_client_request(p, with_token("host_pause", R"(,"on":1)"), 5000);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    debug_client_request(p, with_token("test_done", by), 5000);
                } else {
                    debug_client_request(p, with_token(held, by), 20000);
                }
            });
            EXPECT_EQ(r.exit_code, 0) << what << "\n" << r.err;
            EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << what;
            // The report of a fatal run is the fatal's own; the others say what ended them.
            if (held != "test_fatal") {
                EXPECT_EQ(json_query(cwd.file("psx_last_run_report.json"), "d['exit_origin']"), "signal_" + signal)
                    << what;
            }
            EXPECT_FALSE(fs::exists(cards.path() + "/debug/debug_server.json"))
                << what << ": the connection file is removed";
        }
}

// A long session with the server on, then a guest fatal: its dump is written whole, with the newest frames
// of the history, however many the session has recorded. The session's program only lets its frames pass,
// in a loop of divides whose waits take most of each frame's cycles, so that the 20,000 frames cost the
// host a few seconds rather than the scene program's minute of interpreted polling.
TEST_F(DebugServerSession, AFatalAfterALongSessionIsDumpedWhole)
{
    std::string error;
    ASSERT_TRUE(build_session_rom(&rom, &error, 0, "idle_session")) << error;
    rom_path = dir.write("session_rom.bin", rom.rom);
    test_register_rom_backend(rom.rom, "SESSIONROM", gen_session_rom::dispatch_table,
                              gen_session_rom::dispatch_table_count);
    u64 reached = 0;
    ChildResult r = run({"PSX_DEBUG_PORT=auto"}, [&](int p, const std::string&) {
        quit = true;
        for (int i = 0; i < 1200 * kSanitizedWaitScale && reached < 20000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            reached = frame_of(debug_client_request(p, R"({"cmd":"frame"})", 5000));
        }
        debug_client_request(p, with_token("test_fatal"), 20000);
    });
    ASSERT_GE(reached, 20000u) << r.err;
    // A slow build's long boot may have been dumped as a freeze before: the fatal's dump is the one asked.
    std::string dump;
    for (const auto& e : fs::directory_iterator(cwd.path()))
        if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0 &&
            json_query(e.path().string(), "d['wedge_kind_name']") == "fatal")
            dump = e.path().string();
    ASSERT_FALSE(dump.empty()) << "the fatal is dumped\n" << r.err;
    EXPECT_EQ(json_query(dump, "d['wedge_kind_name'], len(d['frame_history']) > 1000, "
                               "d['frame_history'][-1]['frame'] >= 19999"),
              "('fatal', True, True)");
}

// Connections that never send their line, more than are served at once: a client with the token is
// still answered at once, since the oldest silent one makes room for it. The silent ones are given two
// minutes for their line, so an answer within the test's half minute came before any of them timed out,
// however loaded the machine.
TEST_F(DebugServerSession, SilentConnectionsDoNotHoldOffAClientWithTheToken)
{
    DebugClientReply answered;
    ChildResult r = run(
        {"PSX_DEBUG_PORT=auto"},
        [&](int p, const std::string&) {
            std::vector<int> silent;
            for (int i = 0; i < 70; ++i)
                silent.push_back(debug_client_open(p, ""));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            answered = debug_client_exchange(p, with_token("test_count") + "\n", 30000);
            for (int fd : silent)
                if (fd >= 0)
                    close(fd);
        },
        "debug test: done", 120000);
    EXPECT_TRUE(answered.closed) << "answered before the silent connections' line deadline" << r.err;
    EXPECT_EQ(answered.text, "{\"id\":0,\"ok\":true,\"calls\":1}\n");
}

// A client names its output files, but never the server's own connection file nor a file that was there
// before the session handed its name out; a file it wrote itself it may write again.
TEST_F(DebugServerSession, ClientNamedFilesNeverReplaceTheTokenFileOrAnotherFile)
{
    std::string token_file_before, token_file_after;
    std::vector<std::string> replies;
    ChildResult r = run({"PSX_DEBUG_PORT=auto"}, [&](int p, const std::string&) {
        const std::string folder = cards.path() + "/debug/";
        token_file_before = test_read_file(folder + "debug_server.json");
        test_write_file(folder + "before.json", "the user's");
        for (const char* name : {"debug_server.json", "before.json", "mine.json", "mine.json"})
            replies.push_back(debug_client_request(
                p, with_token("event_ring_dump", std::string(R"(,"path":")") + name + "\""), 5000));
        token_file_after = test_read_file(folder + "debug_server.json");
    });
    ASSERT_EQ(replies.size(), 4u) << r.err;
    const std::string bad = "{\"id\":0,\"ok\":false,\"error\":\"bad path\"}\n";
    EXPECT_EQ(replies[0], bad) << "the connection file";
    EXPECT_EQ(replies[1], bad) << "a file the session did not make";
    EXPECT_NE(replies[2].find("\"ok\":true"), std::string::npos) << replies[2];
    EXPECT_NE(replies[3].find("\"ok\":true"), std::string::npos) << "its own file again: " << replies[3];
    EXPECT_FALSE(token_file_before.empty());
    EXPECT_EQ(token_file_after, token_file_before);
    EXPECT_EQ(test_read_file(cards.path() + "/debug/before.json"), "the user's");
}

// A second program in the same folder, whether its listener binds (an automatic port) or not (the first
// server's port), leaves the first server's connection file alone and says why it has no server.
TEST_F(DebugServerSession, ASecondServerInTheFolderLeavesTheFirstOnesFileAlone)
{
    if (test_child_role("second-debug-server")) {
        // The second program: this test run again, in the first server's folder, while the test's client
        // thread talks to the first.
        debug_output_set_folder(std::getenv("KV_SECOND_CARDS"));
        debug_server_init(std::atoi(std::getenv("KV_SECOND_PORT")));
        debug_server_shutdown();
        std::fflush(nullptr);
        _exit(0);
    }
    std::string before, after;
    ChildResult second[2];
    std::string still;
    ChildResult r = run({"PSX_DEBUG_PORT=auto"}, [&](int p, const std::string&) {
        const std::string file = cards.path() + "/debug/debug_server.json";
        before = test_read_file(file);
        for (int i = 0; i < 2; ++i) {
            const int asked = i == 0 ? kDebugServerAnyPort : p;
            second[i] =
                run_test_child_until("second-debug-server", "never written: the second program ends by itself", {}, "",
                                     {"KV_SECOND_CARDS=" + cards.path(), "KV_SECOND_PORT=" + std::to_string(asked)});
        }
        after = test_read_file(file);
        still = debug_client_request(p, with_token("test_count"), 5000);
    });
    EXPECT_FALSE(before.empty()) << r.err;
    EXPECT_EQ(after, before) << "the first server's file is intact";
    EXPECT_EQ(still, "{\"id\":0,\"ok\":true,\"calls\":1}\n") << "and its server answers";
    EXPECT_NE(second[0].out.find("kivrel: debug server not started: another debug server holds "), std::string::npos)
        << second[0].out;
    EXPECT_NE(second[1].out.find("kivrel: another debug server holds "), std::string::npos) << second[1].out;
}

TEST_F(DebugServerSession, RepliesAreCappedAndHandlersCannotReenterThePoll)
{
    std::string big, card, reenter;
    ChildResult r = run({"PSX_DEBUG_PORT=auto"}, [&](int p, const std::string&) {
        big = debug_client_request(p, with_token("test_big"), 120000);
        card = debug_client_request(p, with_token("test_card"));
        reenter = debug_client_request(p, with_token("test_reenter", ",\"id\":4"));
    });
    const std::string mib_line = std::string(1u << 20, 'x') + "\n";
    size_t lines = 0, at = 0;
    while (big.compare(at, mib_line.size(), mib_line) == 0) {
        ++lines;
        at += mib_line.size();
    }
    EXPECT_EQ(lines, 63u) << "the lines that fit under 64 MiB";
    EXPECT_EQ(big.substr(at), "{\"id\":0,\"end\":true}\n") << "a line that fits after the dropped ones is kept";
    EXPECT_LE(big.size(), 64u << 20);

    std::string joined;
    for (char ch : card)
        if (ch != '\n')
            joined += ch;
    const std::string file = dir.file("card.json");
    test_write_file(file, joined);
    EXPECT_EQ(json_query(file, "d['bytes'], len(d['tx']), len(d['rx']), d['tx'][255], d['rx'][0], d['sector'], "
                               "d['cmd'], d['end_reason'], d['live']"),
              "(300, 256, 256, '0xFF', '0xFF', '0xFFFE', '0x52', 'success', False)")
        << card.substr(0, 400);
    EXPECT_EQ(card.substr(0, fixture("card_txn_head.txt").size()), fixture("card_txn_head.txt"));
    EXPECT_EQ(reenter, "{\"id\":4,\"ok\":true,\"after_poll\":true}\n");
}

TEST_F(DebugServerSession, AShutdownFromAHandlerDeliversTheReplySoFar)
{
    std::string bye;
    bool reachable_after = true, file_after = true;
    ChildResult r = run({"PSX_DEBUG_PORT=auto"}, [&](int p, const std::string&) {
        quit = true;
        bye = debug_client_request(p, with_token("test_quit", ",\"id\":12"));
        // The listener closes once the I/O thread has ended the connection.
        for (int i = 0; i < 500 && (reachable_after || file_after); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            file_after = fs::exists(cards.path() + "/debug/debug_server.json");
            reachable_after = debug_client_port_open(p);
        }
        test_write_file(cwd.file("checked.now"), "1");
    });
    EXPECT_EQ(bye, "{\"id\":12,\"ok\":true,\"bye\":true}\n") << r.out << r.err;
    EXPECT_FALSE(reachable_after) << "the listener is closed";
    EXPECT_FALSE(file_after) << "the connection file is removed";
}

TEST_F(DebugServerSession, EachVblankAdvancesTheFrameCounterOnceAndIsRecorded)
{
    ASSERT_TRUE(build_session_rom(&rom, nullptr, 30)) << "a session of 30 frames";
    rom_path = dir.write("session_rom_30.bin", rom.rom);
    test_register_rom_backend(rom.rom, "SESSIONROM", gen_session_rom::dispatch_table,
                              gen_session_rom::dispatch_table_count);
    for (const char* port : {"PSX_DEBUG_PORT=auto", "PSX_DEBUG_PORT"}) {
        ChildResult r = run_in_child(
            [&] {
                const int code = headless_session_main(rom_path, cwd.path(), cards.path());
                const DebugFrameRecord* last = s_frame_count ? debug_frame_history_get(s_frame_count - 1) : nullptr;
                std::printf("frames=%llu\nvblanks=%u\nhistory=%llu\nlast_held=%d\n",
                            static_cast<unsigned long long>(s_frame_count),
                            psx_load_le32(ram + (rom.program.symbol("vblank_count") & 0x1FFFFF)),
                            static_cast<unsigned long long>(debug_frame_history_count()), last ? 1 : 0);
                return code;
            },
            "", env({port}));
        auto v = child_reported_values(r.out);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_GE(std::stoi("0" + v["vblanks"]), 30) << port << r.out;
        EXPECT_EQ(v["frames"], v["vblanks"]) << port << ": one advance a VBlank, never two";
        EXPECT_EQ(v["history"], v["frames"]) << port;
        EXPECT_EQ(v["last_held"], std::string(port).find('=') != std::string::npos ? "1" : "0")
            << port << ": only a running server keeps a history";
    }
}

TEST_F(DebugServerSession, AHeldButtonWordReachesTheGameForItsFramesThenTheHostPadAgain)
{
    s_frames_cell = rom.program.symbol("result_frames");
    s_pad_log_cell = rom.program.symbol("result_pad_log");
    std::string hold, log;
    ChildResult r = run({"PSX_DEBUG_PORT=auto"}, [&](int p, const std::string&) {
        // Past the guest's first frames, so that its pad loop is reading.
        const std::regex held_at(R"("frame":(\d+)\})");
        for (int i = 0; i < 200; ++i) {
            hold = debug_client_request(p, with_token("test_pad_hold"));
            std::smatch f;
            if (std::regex_search(hold, f, held_at))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (int i = 0; i < 1500; ++i) {
            log = debug_client_request(p, with_token("test_pad_log"));
            if (log.find("\"ready\":true") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex(R"re("lost":(\d),"words":"([0-9 ]+)")re")))
        << hold << log << r.err;
    ASSERT_EQ(m[1].str(), "0") << "the guest's record of the frames is still whole";
    std::vector<u32> words;
    std::istringstream in(m[2].str());
    for (u32 w; in >> w;)
        words.push_back(w);
    ASSERT_EQ(words.size(), 15u) << log;
    int held = 0, first_held = -1, other = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == 0xFFEF) {
            if (first_held < 0)
                first_held = static_cast<int>(i);
            ++held;
        } else if (words[i] != 0xFFFF) {
            ++other;
        }
    }
    EXPECT_EQ(held, 3) << log << ": the word shows for exactly its 3 frames";
    EXPECT_GE(first_held, 3) << log << ": not before the hold was set";
    EXPECT_TRUE(first_held >= 0 && words[first_held + 1] == 0xFFEF && words[first_held + 2] == 0xFFEF)
        << log << ": the 3 frames follow each other";
    EXPECT_EQ(other, 0) << log << ": every other frame has the host's pad, nothing pressed";
}

TEST_F(DebugServerSession, TheCycleWatchTimesTheGuestsFramesFromTheCodeItRunsInRam)
{
    s_draw_scene = rom.program.symbol("draw_scene");
    std::string armed, read;
    ChildResult r = run({"PSX_DEBUG_PORT=auto"}, [&](int p, const std::string&) {
        armed = debug_client_request(p, with_token("test_cyc_arm"));
        for (int i = 0; i < 1500; ++i) {
            read = debug_client_request(p, with_token("test_cyc_read"));
            if (read.find("\"armed\":0") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_EQ(armed, "{\"id\":0,\"ok\":true}\n") << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(read, m, std::regex(R"re("armed":0,"hits":4,"cycles":"(\d+) (\d+) (\d+) (\d+)")re")))
        << read << ": four frames, then the watch disarms at its limit";
    for (int i = 1; i <= 4; ++i) {
        const u64 cycles = std::stoull(m[i].str());
        // An NTSC frame is about 564,000 guest cycles; the guest draws once a VBlank.
        EXPECT_GT(cycles, 400000u) << read;
        EXPECT_LT(cycles, 800000u) << read;
    }
}

TEST_F(DebugServerSession, ThePhaseSamplerSeesTheGuestSpinningInInterpretedCode)
{
    const u32 wait = rom.program.symbol("wait_vblank");
    std::string reply;
    ChildResult r = run({"PSX_DEBUG_PORT=auto"}, [&](int p, const std::string&) {
        // The bucket of a whole second the session spent running.
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        for (int i = 0; i < 100; ++i) {
            reply = debug_client_request(p, with_token("test_phase"));
            if (reply.find("\"current\":1") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(reply, m, std::regex(R"("current":1,"total":(\d+),"interp":(\d+),"hot":(\d+),"top":(\d+))")))
        << reply << r.err;
    const u64 total = std::stoull(m[1].str()), interp = std::stoull(m[2].str());
    EXPECT_GT(total, 0u) << reply;
    EXPECT_GT(interp, 0u) << reply;
    EXPECT_GE(interp * 2, total) << reply << ": the guest spends its time waiting in interpreted code";
    const u32 top = static_cast<u32>(std::stoul(m[4].str()));
    EXPECT_GE(top, wait) << reply << ": the VBlank wait is the hottest code";
    EXPECT_LT(top, wait + 0x40) << reply;
}

TEST_F(DebugServerSession, WithoutTheSwitchOrWithABadOneNothingListens)
{
    for (const char* value : {"", "abc", "0", "65536", "-1"}) {
        const std::string setting = std::string("PSX_DEBUG_PORT") + (value[0] ? std::string("=") + value : "");
        ChildResult r = run({setting}, nullptr, "debug test: sockets=");
        EXPECT_NE(r.err.find("debug test: sockets=0\n"), std::string::npos) << setting << r.err;
        EXPECT_EQ(r.out.find("LISTENING"), std::string::npos) << setting;
        EXPECT_FALSE(fs::exists(cards.path() + "/debug/debug_server.json")) << setting;
        if (value[0]) {
            EXPECT_NE(r.out.find(std::string("kivrel: PSX_DEBUG_PORT='") + value +
                                 "' refused (expected 1..65535 or auto); no debug server started\n"),
                      std::string::npos)
                << setting << r.out;
        }
    }
}

// The connection file the folder holds may be another program's, a stale one or anything: its port is
// read only where the file begins as this server writes it, and never as a number no socket can have.
TEST(DebugAccess, AConnectionFilesPortIsReadOnlyWhereItIsOne)
{
    const struct {
        const char* text;
        unsigned port;
    } cases[] = {
        {"{\"port\":51234,\"token\":\"ab\"}", 51234},
        {"{\"port\":65535,", 65535},
        {"{\"port\":65536,", 0},
        {"{\"port\":-1,", 0},
        {" {\"port\":51234,", 0},
        {"{\"token\":\"ab\",\"port\":51234}", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_access_file_port(c.text), c.port) << c.text;
}

}  // namespace

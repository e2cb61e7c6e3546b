// The commands that drive the game through the real program: main's path runs headless in a child on the
// tests' session ROM with the debug server, and the test talks to it as a tool would. The replies of
// every family are compared with fixtures/debug/control.jsonl (the numbers that move from run to run
// masked by key); the guest, which reads the pad once a frame and keeps every word it read, shows a press
// and a route frame by frame; a save state taken and loaded through the server brings back a RAM word the
// tool changed in between; and quit ends the program with code 0 after the orderly shutdown, the memory
// card and the settings file whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "debug_commands/command_run.h"
#include "debug_commands/session_child.h"
#include "devices/memcard_files.h"
#include "platform/session_lock.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// The values of these keys move from run to run: start frames and counts, the resume point, the
// save-state poll count.
std::string masked(const std::string& reply)
{
    static const std::regex volatile_member("\"(start_frame|count|oldest|newest|valid|oldest_frame|"
                                            "newest_frame|polls|generation|pc|site|safe|host_call_depth)\":"
                                            "(-?[0-9][0-9.]*|\"[^\"]*\"|true|false)");
    return std::regex_replace(reply, volatile_member, "\"$1\":\"*\"");
}

// A little-endian word from a read_ram reply's "hex" text, at byte `at`.
u32 hex_word(const std::string& hex, size_t at)
{
    u32 v = 0;
    for (int b = 3; b >= 0; --b)
        v = v << 8 | static_cast<u32>(std::stoul(hex.substr(1 + 2 * (at + static_cast<size_t>(b)), 2), nullptr, 16));
    return v;
}

class DriveSession : public DebugSessionChild {
protected:
    std::string at(u32 address, u32 len) const
    {
        char args[64];
        std::snprintf(args, sizeof args, ",\"addr\":\"%08X\",\"len\":%u", address, len);
        return args;
    }
    u32 guest_word(const char* symbol) const
    {
        const std::string hex = command_member(ask("read_ram", at(rom.program.symbol(symbol), 4)), "hex");
        return hex.size() == 10 ? hex_word(hex, 0) : 0;
    }
    // The guest's frame count once it has reached `frame` (60 s at most).
    u32 guest_frames_after(u32 frame) const
    {
        u32 now = 0;
        for (int i = 0; i < 1200 && (now = guest_word("result_frames")) < frame; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return now;
    }
    // The pad words the guest read in its frames [first, end).
    std::vector<u32> pad_words(u32 first, u32 end) const
    {
        const std::string hex = command_member(
            ask("read_ram", at(rom.program.symbol("result_pad_log") + 4 * first, 4 * (end - first))), "hex");
        std::vector<u32> words;
        for (u32 i = 0; hex.size() == 2 + 8 * (end - first) && i < end - first; ++i)
            words.push_back(hex_word(hex, 4 * i));
        return words;
    }
    std::string listed(const std::vector<u32>& words) const
    {
        std::string out;
        for (u32 w : words) {
            char one[8];
            std::snprintf(one, sizeof one, "%04X ", w);
            out += one;
        }
        return out;
    }
};

TEST_F(DriveSession, EveryFamilyAnswersAsItsGoldenRepliesSay)
{
    const std::vector<DebugGoldenLine> lines = debug_golden_lines("debug/control.jsonl");
    ASSERT_GE(lines.size(), 40u);
    std::vector<std::string> replies;
    bool outside = true;
    ChildResult r = run([&](int p) {
        guest_frames_after(3);
        for (const DebugGoldenLine& g : lines)
            replies.push_back(masked(debug_client_request(p, golden_request(g))));
        outside = fs::exists(cards.file("x.png")) || fs::exists(cwd.file("x.png")) || fs::exists(cwd.file("../x.png"));
    });
    ASSERT_EQ(replies.size(), lines.size()) << r.out << r.err;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(replies[i], lines[i].reply + "\n") << lines[i].request;
    EXPECT_FALSE(outside) << "a refused name writes nothing";
}

// A press without a count shows in exactly two of the guest's readings, back to back, and is then spent;
// a route of three steps plays its words for their frames in order, then the pad is the host's again.
TEST_F(DriveSession, APressAndARouteReachTheGuestFrameByFrame)
{
    std::string pressed, status, started;
    std::vector<u32> press_words, route_words;
    u32 press_from = 0, route_from = 0;
    ChildResult r = run([&](int) {
        press_from = guest_frames_after(4);
        pressed = ask("press", R"(,"buttons":"0xFFEF")");
        guest_frames_after(press_from + 8);
        status = ask("pad_status");
        press_words = pad_words(press_from - 1, press_from + 8);
        for (const char* step : {R"(,"frames":2,"buttons":65503)", R"(,"frames":3,"buttons":"0xFFBF")",
                                 R"(,"frames":1,"buttons":"0x7FFF")"})
            ask("input_route_append", step);
        route_from = guest_frames_after(press_from + 8);
        started = ask("input_route_start");
        guest_frames_after(route_from + 12);
        route_words = pad_words(route_from - 1, route_from + 12);
    });
    ASSERT_EQ(pressed, "{\"id\":0,\"ok\":true}\n") << r.out << r.err;
    EXPECT_EQ(command_member(status, "override"), "-1") << status;
    const std::string press_text = listed(press_words);
    EXPECT_EQ(press_words.size(), 9u) << press_text;
    EXPECT_NE(press_text.find("FFFF FFEF FFEF FFFF"), std::string::npos) << press_text;
    EXPECT_EQ(std::count(press_words.begin(), press_words.end(), 0xFFEFu), 2) << press_text;
    EXPECT_NE(started.find("\"steps\":3"), std::string::npos) << started;
    const std::string route_text = listed(route_words);
    EXPECT_NE(route_text.find("FFFF FFDF FFDF FFBF FFBF FFBF 7FFF FFFF"), std::string::npos) << route_text;
}

// A state saved through the server and loaded back brings the guest's RAM back as it was at the save: a
// word the tool wrote between the two reads as before.
TEST_F(DriveSession, AQueuedSaveThenLoadRestoresTheRamOfTheSave)
{
    const u32 poke = rom.program.symbol("poke_cell");
    char set_before[64], set_after[64];
    std::snprintf(set_before, sizeof set_before, ",\"addr\":\"%08X\",\"val\":\"34\"", poke);
    std::snprintf(set_after, sizeof set_after, ",\"addr\":\"%08X\",\"val\":\"99\"", poke);
    std::string saved, loaded, save_status, load_status, between, after;
    // The status once the operations finished reach `generation`.
    auto settled = [this](u32 generation) {
        std::string s;
        for (int i = 0; i < 600; ++i) {
            s = ask("savestate_status");
            if (command_member(s, "pending") == "0" && std::stoul(command_member(s, "generation")) >= generation)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return s;
    };
    // Save states need a game whose program they start from: the ROM's own, named by a game.toml.
    char toml[256];
    std::snprintf(toml, sizeof toml,
                  "[game]\nname = \"Session\"\nexe = \"none.exe\"\nload_address = \"%08X\"\n"
                  "entry_pc = \"%08X\"\ntext_size = \"%zX\"\n[recompiler]\nseeds = \"seeds.toml\"\n",
                  rom.program.base, rom.program.symbol("_start"), (rom.program.bytes.size() + 0xFFF) & ~size_t{0xFFF});
    const std::string text(toml);
    session_args = {"--game", dir.write("game.toml", std::vector<unsigned char>(text.begin(), text.end())), "--disc",
                    KV_TEST_DISC_CUE};
    ChildResult r = run([&](int) {
        guest_frames_after(4);
        const u32 g0 = static_cast<u32>(std::stoul(command_member(ask("savestate_status"), "generation")));
        ask("write_ram", set_before);
        saved = ask("savestate", R"(,"slot":3,"op":"save")");
        save_status = settled(g0 + 1);
        ask("write_ram", set_after);
        between = command_member(ask("read_ram", at(poke, 4)), "hex");
        loaded = ask("savestate", R"(,"slot":3,"op":"load")");
        load_status = settled(g0 + 2);
        guest_frames_after(guest_word("result_frames") + 2);
        after = command_member(ask("read_ram", at(poke, 4)), "hex");
    });
    EXPECT_EQ(saved, "{\"id\":0,\"ok\":true,\"op\":\"save\",\"slot\":3}\n") << r.out << r.err;
    EXPECT_EQ(command_member(save_status, "last_ok"), "1") << save_status;
    EXPECT_EQ(between, "\"99000000\"");
    EXPECT_EQ(loaded, "{\"id\":0,\"ok\":true,\"op\":\"load\",\"slot\":3}\n");
    EXPECT_EQ(command_member(load_status, "last_op"), "\"load\"") << load_status;
    EXPECT_EQ(command_member(load_status, "last_ok"), "1") << load_status;
    EXPECT_EQ(after, "\"34000000\"") << "the byte as it was saved";
}

TEST_F(DriveSession, CommandsOfEveryFamilyNeedTheToken)
{
    const char* commands[] = {"set_input",
                              "press",
                              "clear_input",
                              "input_route_append",
                              "pad_status",
                              "savestate",
                              "turbo",
                              "dirty_break_range",
                              "quit",
                              "pause",
                              "history",
                              "get_frame",
                              "read_frame_ram",
                              "set_snapshot",
                              "display_ring_get",
                              "screenshot",
                              "dump_buffer",
                              "host_osd_shot",
                              "present_shot",
                              "video_set",
                              "video_info",
                              "hd_textures",
                              "dynres_force",
                              "dynres_check"};
    std::vector<std::string> replies;
    ChildResult r = run([&](int p) {
        for (const char* cmd : commands)
            replies.push_back(debug_client_request(p, std::string(R"({"cmd":")") + cmd + R"(","id":4,"frame":0})"));
    });
    ASSERT_EQ(replies.size(), std::size(commands)) << r.out << r.err;
    for (size_t i = 0; i < replies.size(); ++i)
        EXPECT_EQ(replies[i], "{\"id\":4,\"ok\":false,\"error\":\"bad token\"}\n") << commands[i];
}

// A card frame written into the card image and not flushed yet, as a writer that flushes later leaves it:
// only the orderly shutdown puts it into the file.
void row_card_pending(int id, const char*)
{
    u8 frame[128];
    for (int i = 0; i < 128; ++i)
        frame[i] = static_cast<u8>(0xA5 ^ i);
    if (memcard_write_sector(0, 65, frame) != 0) {
        send_error(id, "no card");
        return;
    }
    send_ok(id);
}

const DebugCommand kQuitRows[] = {
    {"test_card_pending", row_card_pending},
    {nullptr, nullptr},
};

// The guest program that writes a memory-card frame, for the quit.
class QuitSession : public DebugSessionChild {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(build_session_rom(&rom, &error, 1000000, "device_session")) << error;
        rom_path = dir.write("session_rom.bin", rom.rom);
        test_register_rom_backend(rom.rom, "SESSIONROM", gen_session_rom::dispatch_table,
                                  gen_session_rom::dispatch_table_count);
        session_args = {"--disc", KV_TEST_DISC_CUE};
    }
};

// Names in `folder` that are neither `keep` nor a file the session leaves by design.
std::vector<std::string> leftovers(const fs::path& folder, const std::vector<std::string>& keep)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (std::find(keep.begin(), keep.end(), name) == keep.end())
            out.push_back(name);
    }
    return out;
}

TEST_F(QuitSession, QuitAnswersThenEndsWithCodeZeroAfterTheOrderlyShutdown)
{
    const fs::path settings_path = settings.path;
    std::string set, pending, bye, after_bye, settings_before;
    ChildResult r = run(
        [&](int p) {
            char addr[48];
            std::snprintf(addr, sizeof addr, ",\"addr\":\"%08X\",\"len\":4", rom.program.symbol("result_stage"));
            for (int i = 0; i < 1200 && command_member(ask("read_ram", addr), "hex") != "\"05000000\""; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            set = ask("video_set", R"(,"supersample":1500)");
            pending = ask("test_card_pending");
            settings_before = test_read_file(settings_path.string());
            bye = debug_client_request(p, with_token("quit", ",\"id\":31"));
            after_bye = debug_client_request(p, with_token("frame"));
        },
        kQuitRows);
    EXPECT_EQ(bye, "{\"id\":31,\"ok\":true}\n") << r.out << r.err;
    EXPECT_EQ(after_bye, "") << "the server is gone once it has answered";
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("debug test: session done"), std::string::npos) << "the quit, not the test, ended it";
    EXPECT_NE(set.find("\"supersample\":1500"), std::string::npos) << set;
    // The settings file is the last complete save, and no temporary file of it or of the card is left.
    EXPECT_FALSE(settings_before.empty());
    EXPECT_EQ(test_read_file(settings_path.string()), settings_before);
    EXPECT_NE(settings_before.find("[video]"), std::string::npos) << settings_before;
    for (const fs::directory_entry& e : fs::directory_iterator(settings_path.parent_path()))
        EXPECT_EQ(e.path().filename().string().rfind("settings.toml.", 0), std::string::npos) << e.path();
    const std::string card = test_read_file(cards.file("card1.mcd"));
    ASSERT_GE(card.size(), 131072u);
    std::string frame;
    for (int i = 0; i < 128; ++i)
        frame.push_back(static_cast<char>(i));
    EXPECT_EQ(card.substr(64 * 128, 128), frame) << "the frame the guest wrote is on the card";
    ASSERT_EQ(pending, "{\"id\":0,\"ok\":true}\n");
    std::string unflushed;
    for (int i = 0; i < 128; ++i)
        unflushed.push_back(static_cast<char>(0xA5 ^ i));
    EXPECT_EQ(card.substr(65 * 128, 128), unflushed) << "the frame not flushed before the quit is kept";
    // The session's lock file stays between runs; only the lock on it ends with the session.
    const std::vector<std::string> stray =
        leftovers(cards.path(), {"card1.mcd", "card2.mcd", "debug", kSessionLockFileName});
    EXPECT_TRUE(stray.empty()) << stray.front();
    const std::string report = test_read_file(cwd.file("psx_last_run_report.json"));
    EXPECT_TRUE(std::regex_search(report, std::regex(R"re("exit_origin"\s*:\s*"tcp_quit")re"))) << report;
}

}  // namespace KV_TEST_FILE

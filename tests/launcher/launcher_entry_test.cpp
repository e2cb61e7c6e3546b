// The launcher entry: the window-size file beside config.ini, the netplay hand-off that runs without a
// window and its ".status" reply, the entry's early ends (the picker self-test, a window that cannot
// be opened) that must leave the caller's settings and files alone, and whole runs over a real window.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_records.h"
#include "launcher/netplay_callbacks.h"
#include "launcher/netplay_handoff.h"
#include "launcher/relaunch_path.h"
#include "launcher/ui/launcher_entry.h"
#include "launcher/ui/window_loop.h"
#include "launcher/window_size_file.h"
#include "support/child_run.h"
#include "support/fake_netplay_table.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// A size counts only when both keys carry a whole number from 200 to 16384, with no text after it
// except blanks. Anything else gives the default of 1100 by 880 for both values, never one value
// from the file beside one default.
TEST(LauncherWindowSize, FileTextGivesTheSizeOrTheDefault)
{
    struct Case {
        const char* text;
        i32 width, height;
    } cases[] = {
        {"logical_width=1300\nlogical_height=950\n", 1300, 950},
        {"# Launcher dimensions in logical UI units.\nlogical_width=1300\r\nlogical_height=950\r\n", 1300, 950},
        {"logical_width= 1300\nlogical_height=\t950 \n", 1300, 950},  // the number parser skips leading blanks
        {"logical_width=200\nlogical_height=16384", 200, 16384},
        {"logical_width=1300\n", 1100, 880},  // one key alone
        {"logical_height=950\n", 1100, 880},
        {"logical_width=199\nlogical_height=950\n", 1100, 880},
        {"logical_width=16385\nlogical_height=950\n", 1100, 880},
        {"logical_width=1300px\nlogical_height=950\n", 1100, 880},
        {"logical_width=\nlogical_height=950\n", 1100, 880},
        {"logical_width=99999999999999999999\nlogical_height=950\n", 1100, 880},
        {" logical_width=1300\nlogical_height=950\n", 1100, 880},  // a blank before the key: no key
        {"LOGICAL_WIDTH=1300\nlogical_height=950\n", 1100, 880},
        {"logical_width=1300\nlogical_height=950\nlogical_width=1400\n", 1400, 950},  // the later line wins
        {"logical_width=1300\nlogical_height=950\nlogical_width=12\n", 1100, 880},    // an invalid later line resets
        {"", 1100, 880},
    };
    for (const Case& c : cases) {
        // -1 is no possible result, so an output left unwritten would show.
        i32 w = -1, h = -1;
        const bool used = launcher_window_size_parse(c.text, std::strlen(c.text), &w, &h);
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
        // No row asks for a width of 1100, so that width marks the default, for which the call
        // returns false.
        EXPECT_EQ(used, c.width != 1100) << c.text;
    }
}

TEST(LauncherWindowSize, ALineLongerThanTheReaderHoldsIsCutIntoPieces)
{
    // The key's line is longer than a line read, so its tail is read as a line that begins "logical_width=".
    std::string text = "x" + std::string(254, ' ') + "logical_width=1300\nlogical_height=950\n";
    i32 w = 0, h = 0;
    EXPECT_TRUE(launcher_window_size_parse(text.data(), text.size(), &w, &h));
    EXPECT_EQ(w, 1300);
    // A read takes 255 characters. Above, "x" and 254 blanks fill the first one exactly, so the
    // second starts at the key. Here 301 characters stand before the key, so the second piece
    // begins with 46 blanks, and a key after a blank does not count.
    std::string longer = "x" + std::string(300, ' ') + "logical_width=1300\nlogical_height=950\n";
    EXPECT_FALSE(launcher_window_size_parse(longer.data(), longer.size(), &w, &h));
}

TEST(LauncherWindowSize, TheFileLivesBesideTheConfigurationFile)
{
    // The limit is on the resulting path, at most 1023 characters: 1003 for the folder plus 20 for
    // "/launcher-window.ini" just fits, and 1004 does not. The last separator of either kind ends
    // the folder, which the mixed case checks.
    const std::string long_folder(1004, 'd');
    struct Case {
        std::string config;
        bool has;
        std::string want;
    } cases[] = {
        {"/games/kv/config.ini", true, "/games/kv/launcher-window.ini"},
        {"C:\\games\\kv\\config.ini", true, "C:\\games\\kv\\launcher-window.ini"},
        {"/games\\mixed/config.ini", true, "/games\\mixed/launcher-window.ini"},
        {"config.ini", true, "launcher-window.ini"},
        {"", false, ""},
        {long_folder.substr(0, 1003) + "/config.ini", true, long_folder.substr(0, 1003) + "/launcher-window.ini"},
        {long_folder + "/config.ini", false, ""},
    };
    for (const Case& c : cases) {
        // A refusal must clear the output, so it starts with text that would show if it were kept.
        std::string path = "stale";
        EXPECT_EQ(launcher_window_size_path(c.config.c_str(), &path), c.has) << c.config.size();
        EXPECT_EQ(path, c.want);
    }
    std::string path = "stale";
    EXPECT_FALSE(launcher_window_size_path(nullptr, &path));
    EXPECT_TRUE(path.empty());
}

TEST(LauncherWindowSize, WritesThreeLinesAndReadsThemBack)
{
    TempDir dir;
    const std::string file = dir.file("launcher-window.ini");
    i32 w = 0, h = 0;
    // The file does not exist yet; reading it is no error and gives the default.
    launcher_window_size_read(file, &w, &h);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);
    ASSERT_TRUE(launcher_window_size_write(file, 1300, 950));
    EXPECT_EQ(test_read_file(file),
              "# Launcher dimensions in logical UI units.\nlogical_width=1300\nlogical_height=950\n");
    launcher_window_size_read(file, &w, &h);
    EXPECT_EQ(w, 1300);
    EXPECT_EQ(h, 950);
    // The size is checked before the file is opened for writing; otherwise the refused call could
    // have emptied the good file.
    EXPECT_FALSE(launcher_window_size_write(file, 199, 950));
    EXPECT_FALSE(launcher_window_size_write("", 1300, 950));
    // 43 is the length of the comment line with its newline, so the width line still follows it
    // directly.
    EXPECT_EQ(test_read_file(file).find("logical_width=1300"), 43u) << "a refused size leaves the file";
    std::filesystem::create_directory(dir.file("folder"));
    // w still holds 1300 from the read above, so 1100 can only come from this call.
    launcher_window_size_read(dir.file("folder"), &w, &h);
    EXPECT_EQ(w, 1100) << "a folder in the file's place gives the default";
}

TEST(NetplayHandoffStatus, ReasonIsEscapedIntoOneLineOfJson)
{
    struct Case {
        const char* reason;
        const char* want;
    } cases[] = {
        {"plain", "{\"ok\":false,\"why\":\"plain\"}\n"},
        {"say \"no\"", "{\"ok\":false,\"why\":\"say \\\"no\\\"\"}\n"},
        {"a\\b", "{\"ok\":false,\"why\":\"a\\\\b\"}\n"},
        {"line\nbreak\ttab\x01", "{\"ok\":false,\"why\":\"line break tab \"}\n"},
        {"caf\xc3\xa9", "{\"ok\":false,\"why\":\"caf\xc3\xa9\"}\n"},             // valid UTF-8 is kept
        {"bad\xff\xc3", "{\"ok\":false,\"why\":\"bad\\u00ff\\u00c3\"}\n"},       // invalid bytes are escaped
        {"\xed\xa0\x80", "{\"ok\":false,\"why\":\"\\u00ed\\u00a0\\u0080\"}\n"},  // a surrogate is not UTF-8
        {"", "{\"ok\":false,\"why\":\"\"}\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handoff_status_text(false, c.reason), c.want) << c.reason;
    // A null reason reads as an empty one.
    EXPECT_EQ(handoff_status_text(false, nullptr), "{\"ok\":false,\"why\":\"\"}\n");
    // Success carries no reason, even when one is passed.
    EXPECT_EQ(handoff_status_text(true, "ignored"), "{\"ok\":true}\n");
    // Eleven characters of JSON and the closing newline.
    EXPECT_EQ(handoff_status_text(true, nullptr).size(), 12u);
}

// What the fake mod provider answers; 0 means that the mods could not be cleared. It outlives a
// test, so SetUp puts it back to 1.
i32 s_mod_commit_result = 1;
i32 fake_commit_netplay(void*, const char*) { return s_mod_commit_result; }

// Runs the entry against a faked netplay table. SetUp prepares a hand-off that succeeds, with a
// readable record, a table that settles the match and mods that agree, so each test changes just
// the part it is about.
class NetplayHandoff : public testing::Test {
protected:
    void SetUp() override
    {
        // The game info only points at the table inside fake, so both live in the fixture and last
        // for the whole test.
        game.netplay_callbacks = &fake.table;
        settle(1, 1);
        record = dir.file("match.rec");
        test_write_file(record, "match text");
        settings = std::make_unique<TrenloLauncherCSettings>();
        s_mod_commit_result = 1;
        // Left behind on purpose: the entry has to forget a path recorded before it ran.
        trenlo_launcher_record_relaunch_exe("/stale/exe");
    }
    // Runs the entry with the variable naming `path`; returns its code with the log and the reply kept.
    int run(const TrenloLauncherCGameInfo* info, const std::string& path)
    {
        // The picker self-test would end the entry before the hand-off is looked at, so its
        // variable must be off.
        ScopedEnv picker("TRENLO_UI_PICKER_SELFTEST", nullptr);
        // Set anew on every run, because the entry removes the variable, as checked below.
        setenv("TRENLO_NETPLAY_LAUNCH", path.c_str(), 1);
        // Lets a caller see whether a refused hand-off wrote to the output path.
        std::strcpy(out, "untouched");
        testing::internal::CaptureStderr();
        const int code =
            trenlo_launcher_run_window("t", settings.get(), info, nullptr, "/discs/game.cue", out, sizeof out);
        log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::getenv("TRENLO_NETPLAY_LAUNCH"), nullptr) << "the variable stays for a child";
        // The reply lies beside the record, under its full name plus ".status".
        reply = test_read_file(path + ".status");
        return code;
    }
    ScopedEnv restore{"TRENLO_NETPLAY_LAUNCH", nullptr};
    TempDir dir;
    FakeNetplayTable fake;
    // The match the table settles: its settled word, seat and session, and a last byte that shows a
    // whole copy.
    void settle(int settles, u32 settled, i32 slot = 2, u32 session = 77)
    {
        // Whether the table yields a match at all is separate from the settled word inside it; the
        // hand-off fails on either one.
        fake.has_launch = settles != 0;
        // The record is raw bytes, so the fields are copied to their offsets: the settled word at
        // 0, the seat at 4, the session at 8.
        std::memcpy(fake.launch.bytes, &settled, 4);
        std::memcpy(fake.launch.bytes + 4, &slot, 4);
        std::memcpy(fake.launch.bytes + 8, &session, 4);
        fake.launch.bytes[247] = 0x5a;
    }
    // How often the game was told that its match was taken over; a refused hand-off must leave
    // this at 0.
    int acks() const { return static_cast<int>(std::count(fake.calls.begin(), fake.calls.end(), "ack_launch")); }
    // The record text handed to the game, cut from the logged call: "accept_launch_record " is 21
    // characters long. Only the first such call is returned, so a test with several runs has to
    // clear the log between them. Empty means that the game was not asked.
    std::string seen() const
    {
        for (const std::string& call : fake.calls)
            if (call.rfind("accept_launch_record ", 0) == 0)
                return call.substr(21);
        return {};
    }
    TrenloLauncherCGameInfo game{};
    std::unique_ptr<TrenloLauncherCSettings> settings;
    std::string record, log, reply;
    char out[64];
};

// Without a netplay table nobody can judge the record, so the entry refuses it whatever it holds,
// and says so both in the reply and on stderr.
TEST_F(NetplayHandoff, ThisGameWithoutATableRefusesEveryRecord)
{
    TrenloLauncherCGameInfo own{};  // the game's own info carries no netplay table
    EXPECT_EQ(run(&own, record), TRENLO_LAUNCHER_CLOSED);
    const char* why = "this build of the game cannot start a match it did not negotiate itself; update the game";
    EXPECT_EQ(reply, std::string("{\"ok\":false,\"why\":\"") + why + "\"}\n");
    EXPECT_EQ(log, std::string("netplay handoff: ") + why + "\n");
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(run(nullptr, record), TRENLO_LAUNCHER_CLOSED) << "no game info at all";
    char buffer[32];
    EXPECT_EQ(trenlo_launcher_relaunch_exe(buffer, sizeof buffer), 0) << "the entry forgets the last relaunch";
}

// These records fail before the game is asked. A wrong size and a failed read give different
// reasons, and each reason names the path.
TEST_F(NetplayHandoff, RecordsThatCannotBeReadAreRefusedWithoutBlocking)
{
    const std::string empty = dir.file("empty.rec");
    test_write_file(empty, "");
    const std::string fifo = dir.file("pipe.rec");
    // Opening a pipe for reading normally waits for a writer. None ever comes here, so an entry
    // that simply opened the path would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder.rec");
    std::filesystem::create_directory(folder);
    const std::string big = dir.file("big.rec");
    // The comma expression creates the file first, since resize_file needs an existing one, and
    // then yields its path. The result is one byte over the limit.
    std::filesystem::resize_file((test_write_file(big, "x"), big), k_netplay_record_limit + 1);
    struct Case {
        std::string path;
        std::string why;
    } cases[] = {
        {empty, "the launch record " + empty + " is empty or too large"},
        {big, "the launch record " + big + " is empty or too large"},
        {fifo, "cannot read the launch record " + fifo},
        {folder, "cannot read the launch record " + folder},
        {dir.file("missing.rec"), "cannot read the launch record " + dir.file("missing.rec")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(&game, c.path), TRENLO_LAUNCHER_CLOSED) << c.path;
        EXPECT_EQ(reply, "{\"ok\":false,\"why\":\"" + c.why + "\"}\n");
        EXPECT_EQ(log, "netplay handoff: " + c.why + "\n");
    }
    EXPECT_TRUE(seen().empty()) << "the game never saw a record";
}

// The hand-off goes through the game's acceptance, the settled match and the clearing of the mods,
// and acknowledges the match last. A failure at any step must leave no acknowledgement, no record
// in the settings and no output path.
TEST_F(NetplayHandoff, TheGamesAnswersDecideTheOutcome)
{
    // accept is the game's return value, where 0 accepts and anything else refuses; an empty
    // refuse_reason brings the entry's own wording. settle and settled feed the match, and error
    // is added after a colon when it is not empty. mods is the provider's answer.
    struct Case {
        const char* name;
        int accept;
        const char* refuse_reason;
        int settle;
        u32 settled;
        const char* error;
        i32 mods;
        const char* why;  // null: success
    } cases[] = {
        {"refused with a reason", 5, "slot \"2\" taken\\\nsorry", 1, 1, nullptr, 1, "slot \\\"2\\\" taken\\\\ sorry"},
        {"refused silently", 1, "", 1, 1, nullptr, 1, "the game refused the launch record"},
        {"not settled", 0, "", 0, 1, "peer gone", 1, "the game could not settle the match: peer gone"},
        {"settled word zero", 0, "", 1, 0, "", 1, "the game could not settle the match"},
        {"mods refused", 0, "", 1, 1, nullptr, 0, "the game's mods could not be cleared for the match"},
        {"accepted", 0, "", 1, 1, nullptr, 1, nullptr},
    };
    TrenloLauncherCModProvider mods{};
    mods.commit_netplay = fake_commit_netplay;
    // The fixture's game has no mod provider by default, so the step that clears the mods can fail
    // only once this is set.
    game.mod_provider = &mods;
    for (const Case& c : cases) {
        fake.answer("accept_launch_record", c.accept).text("accept_launch_record", c.refuse_reason);
        settle(c.settle, c.settled);
        fake.text("last_error", c.error);
        s_mod_commit_result = c.mods;
        // seen() takes the first matching call and acks() counts them all, so calls from the
        // previous case would spoil both.
        fake.calls.clear();
        // A record copied by an earlier case must not pass for one copied by this run.
        std::memset(settings.get(), 0, sizeof *settings);
        const int code = run(&game, record);
        // The game gets the text in every case, since each of these failures comes after the
        // record was read.
        EXPECT_EQ(seen(), "match text") << c.name;
        if (!c.why) {
            EXPECT_EQ(code, TRENLO_LAUNCHER_PLAY) << c.name;
            EXPECT_EQ(reply, "{\"ok\":true}\n");
            // Session and slot are the defaults of settle(), read back from offsets 8 and 4 of the
            // record.
            EXPECT_EQ(log, "netplay handoff: " + record + " -> session 77, slot 2\n");
            EXPECT_STREQ(out, "/discs/game.cue");
            EXPECT_EQ(acks(), 1);
            // settle() marks byte 247, so a copy that stopped after the leading fields would be
            // noticed.
            EXPECT_EQ(settings->netplay_launch.bytes[247], 0x5a) << "the whole record is copied";
        } else {
            EXPECT_EQ(code, TRENLO_LAUNCHER_CLOSED) << c.name;
            EXPECT_EQ(reply, std::string("{\"ok\":false,\"why\":\"") + c.why + "\"}\n") << c.name;
            EXPECT_EQ(acks(), 0) << c.name;
            EXPECT_EQ(settings->netplay_launch.bytes[0], 0) << c.name;
            EXPECT_STREQ(out, "untouched") << c.name;
        }
    }
}

// The self-test comes before the hand-off and before any window: the entry returns NOT_RUN and
// leaves the settings and the output path as they were. Only the old relaunch path is dropped, so
// that happens earlier still.
TEST(LauncherEntry, ThePickerSelfTestEndsTheEntryAtOnce)
{
    TempDir dir;
    ScopedEnv env("TRENLO_UI_PICKER_SELFTEST", "1");
    env.set("PATH", dir.path().c_str());  // no desktop dialog program: the self-test answers at once
    // Names a record that does not exist. Had the hand-off run, it would have removed this
    // variable and left a ".status" reply.
    env.set("TRENLO_NETPLAY_LAUNCH", dir.file("never.rec").c_str());
    trenlo_launcher_record_relaunch_exe("/stale/exe");
    auto settings = std::make_unique<TrenloLauncherCSettings>();
    // Any value the entry would not write by itself will do; it must read the same afterwards.
    settings->volume = 42;
    char out[16] = "untouched";
    testing::internal::CaptureStdout();
    EXPECT_EQ(trenlo_launcher_run_window(nullptr, settings.get(), nullptr, nullptr, nullptr, out, sizeof out),
              TRENLO_LAUNCHER_NOT_RUN);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(settings->volume, 42);
    EXPECT_NE(std::getenv("TRENLO_NETPLAY_LAUNCH"), nullptr) << "the hand-off did not run";
    EXPECT_FALSE(std::filesystem::exists(dir.file("never.rec.status")));
    char buffer[16];
    EXPECT_EQ(trenlo_launcher_relaunch_exe(buffer, sizeof buffer), 0);
}

// The whole entry over a real window (SDL's offscreen driver, or an X server of the Xvfb
// registration, whose screen is large enough for 1300 by 950): the size file opens the window and is
// written back from its last size, and the loop's end decides the code, whether the netplay launch
// record the visit agreed reaches the caller, and whether a relaunch path is reported. A record the caller
// held from before never survives the visit.
struct EntryRunCase {
    const char* name;
    i32 action;  // what the window ends with
    int code;
    bool record_kept;      // the visit's record reaches the caller
    const char* relaunch;  // the path reported afterwards; null: none
};

// The loop observer is a plain function, so the test passes it these two values, and gets the
// window's size back, through globals set for each case before the run.
std::string s_build_output;
i32 s_end_action = LAUNCHER_ACTION_NONE;
i32 s_seen_w = 0, s_seen_h = 0;

// Stands in for the user: it is called from the window loop, notes the size, plants a netplay
// record and ends the visit with the action of the case.
void end_window(void*, LauncherPlatform* platform, LauncherModel* model)
{
    s_seen_w = platform->logical_width;
    s_seen_h = platform->logical_height;
    // As the lobby page does when a match is agreed.
    TrenloLauncherCNetplayLaunch& record = model->settings.netplay_launch;
    record.bytes[0] = 0x33;
    // First and last byte are both marked, so a partly copied or partly cleared record shows up.
    record.bytes[sizeof record.bytes - 1] = 0x44;
    // Filled in for every case, so that play and close prove a build path alone is not reported;
    // it takes the relaunch action.
    std::snprintf(model->build_output_path, sizeof model->build_output_path, "%s", s_build_output.c_str());
    model->action = s_end_action;
}

// The window's run ends as the program's does, with SDL shut down: in a fresh process, whose other tests'
// windows it cannot take along.
TEST(LauncherEntryWindow, TheLoopsEndDecidesTheCodeTheNetplayRecordAndTheRelaunchPath)
{
    if (!test_in_fresh_process())
        return;
    // The settings of the surrounding shell must not steer the run. The hand-off or the picker
    // self-test, for instance, would end the entry before a window opened.
    ScopedEnv env;
    for (const char* name : {"ZUZ_SCRIPT", "ZUZ_SMOKE_FRAMES", "ZUZ_FORCE_SCALE", "TRENLO_NETPLAY_LAUNCH",
                             "TRENLO_UI_PICKER_SELFTEST", "PSX_LAUNCHER_BOOT_TIMING", "ZUZ_BOOT_TIMING"})
        env.set(name, nullptr);
    // A driver chosen from outside is kept, which is how the X server run gets its real display.
    // SDL reads the variable when video starts, so it has to be set before the entry runs.
    if (!std::getenv("SDL_VIDEODRIVER"))
        env.set("SDL_VIDEODRIVER", "offscreen");
    // Play and relaunch hand over the visit's record; closing hands over none. Only relaunch
    // reports a path.
    const EntryRunCase cases[] = {
        {"play", LAUNCHER_ACTION_PLAY, TRENLO_LAUNCHER_PLAY, true, nullptr},
        {"relaunch", LAUNCHER_ACTION_RELAUNCH, TRENLO_LAUNCHER_RELAUNCH, true, "/build/relaunch.sh"},
        {"close", LAUNCHER_ACTION_CLOSE, TRENLO_LAUNCHER_CLOSED, false, nullptr},
    };
    for (const EntryRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string config = dir.file("config.ini");
        // The entry is given only the configuration path and works out this name itself, so the
        // two must share a folder.
        const std::string size_file = dir.file("launcher-window.ini");
        test_write_file(size_file, "logical_width=1300\nlogical_height=950\n");
        TrenloLauncherCGameInfo game{};
        game.title = "Entry";
        game.platform_name = "PLAYSTATION";
        game.platform_id = "psx";
        // Only the pointer is stored, so config has to outlive the run.
        game.config_ini_path = config.c_str();
        auto settings = std::make_unique<TrenloLauncherCSettings>();
        // The caller's old record. 0x11 and 0x22 differ both from the visit's 0x33 and 0x44 and
        // from zero, so the bytes read afterwards tell which record came through.
        settings->netplay_launch.bytes[0] = 0x11;
        settings->netplay_launch.bytes[sizeof settings->netplay_launch.bytes - 1] = 0x22;
        s_build_output = "/build/relaunch.sh";
        s_end_action = c.action;
        s_seen_w = s_seen_h = 0;
        trenlo_launcher_record_relaunch_exe("/stale/exe");
        // Must be in place before the run, because end_window is what ends the loop.
        g_launcher_loop_observer = {end_window, nullptr};
        char out[64] = "untouched";
        testing::internal::CaptureStderr();
        const int code =
            trenlo_launcher_run_window("Entry", settings.get(), &game, nullptr, "/games/disc.cue", out, sizeof out);
        const std::string log = testing::internal::GetCapturedStderr();
        // Taken off before the checks and the possible skip below, so that no exit from the test
        // leaves it installed.
        g_launcher_loop_observer = {};
        // Skipping leaves the whole test, not just this case; the captured log goes into the
        // message to tell why no window came up.
        if (code == TRENLO_LAUNCHER_NOT_RUN)
            GTEST_SKIP() << "no SDL window with an OpenGL 3.3 context here: " << log;
        EXPECT_EQ(code, c.code);
        const TrenloLauncherCNetplayLaunch& record = settings->netplay_launch;
        // Closing must give zeros, neither the visit's record nor the caller's old one.
        const u8 first = c.record_kept ? 0x33 : 0, last = c.record_kept ? 0x44 : 0;
        EXPECT_EQ(record.bytes[0], first) << "the netplay launch record";
        EXPECT_EQ(record.bytes[sizeof record.bytes - 1], last);
        // Starts empty, so it equals the expected text when no path is reported.
        char relaunch[64] = "";
        EXPECT_EQ(trenlo_launcher_relaunch_exe(relaunch, sizeof relaunch), c.relaunch ? 1 : 0);
        EXPECT_STREQ(relaunch, c.relaunch ? c.relaunch : "");
        if (c.code != TRENLO_LAUNCHER_CLOSED) {
            EXPECT_STREQ(out, "/games/disc.cue") << "the game to start";
        }
        // The window opens at the file's size where the display has room for it.
        SDL_Rect bounds{};
        // The size is compared only if the bounds can be had and leave 64 units to spare in each
        // direction; a smaller display may force a smaller window.
        if (SDL_GetDisplayUsableBounds(0, &bounds) == 0 && bounds.w >= 1300 + 64 && bounds.h >= 950 + 64) {
            EXPECT_EQ(s_seen_w, 1300);
            EXPECT_EQ(s_seen_h, 950);
        }
        // Compared with the size the loop really saw, so this holds on a small display too, where
        // it is not 1300 by 950.
        EXPECT_EQ(test_read_file(size_file),
                  "# Launcher dimensions in logical UI units.\nlogical_width=" + std::to_string(s_seen_w) +
                      "\nlogical_height=" + std::to_string(s_seen_h) + "\n");
    }
}

}  // namespace KV_TEST_FILE

// The launcher's state at start-up: what it repairs in the game's description and the saved settings,
// how its views switch, and what it hands back and remembers when the user commits.
#include "launcher/launcher_model.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_rewind.h"
#include "platform/host_paths.h"
#include "support/exe_side.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// A model on the heap: the record holds every text of the launcher and is too large for a test's frame.
std::unique_ptr<LauncherModel> build(const TrenloLauncherCSettings* settings, const TrenloLauncherCGameInfo* info,
                                     const char* start_path = nullptr)
{
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), settings, info, start_path);
    return model;
}

// A game password record of twelve digits, its check byte made right unless the test spoils it.
std::vector<unsigned char> password_file(size_t offset, const u8 (&digits)[12], int version = 1, int check_delta = 0,
                                         size_t size = 2048)
{
    // The filler is neither zero nor a valid digit, so a read at the wrong offset can't pass for a
    // record.
    std::vector<unsigned char> bytes(size, 0xEE);
    TrenloLauncherCPassword rec{};
    std::memcpy(rec.magic, k_launcher_password_magic, sizeof rec.magic);
    rec.version = static_cast<u8>(version);
    std::memcpy(rec.digits, digits, sizeof rec.digits);
    // The delta is added after the right check byte has been worked out, so a spoiled record
    // differs from a good one in that byte alone.
    rec.check = static_cast<u8>(launcher_password_check(digits) + check_delta);
    // The caller must leave room for the whole record: offset plus its size may not exceed size.
    std::memcpy(bytes.data() + offset, &rec, sizeof rec);
    return bytes;
}

struct RepairCase {
    const char* rule;
    // Sets only what the rule is about; the info and settings it receives are otherwise all zero.
    std::function<void(TrenloLauncherCGameInfo&, TrenloLauncherCSettings&)> fill;
    std::function<void(const LauncherModel&)> check;
};

// The second slot has a path that is present but empty; the table below has a null one in its
// first slot. Both kinds count as no disc.
const TrenloLauncherCDisc k_two_discs_one_usable[] = {{1, 0, nullptr, "disc1.cue"}, {2, 0, nullptr, ""}};
const TrenloLauncherCDisc k_first_empty[] = {{1, 0, nullptr, nullptr}, {2, 0, nullptr, "disc2.cue"}};
const TrenloLauncherCDisc k_three_discs[] = {
    {1, 0, nullptr, "d1.cue"}, {2, 0, nullptr, "d2.cue"}, {3, 0, nullptr, "d3.cue"}};
int s_job_calls = 0;
// The job cases only compare this function's address with what the model kept.
int job(const char*, char*, int, char*, int, TrenloLauncherCProgressFn, void*) { return ++s_job_calls; }

TEST(LauncherModelInit, RepairsTheGameInfoAndSettingsItIsGiven)
{
    const RepairCase cases[] = {
        {"a rewind depth off the list becomes 50", [](auto&, auto& s) { s.rewind_depth = 75; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.rewind_depth, 50); }},
        {"a listed rewind depth is kept", [](auto&, auto& s) { s.rewind_depth = 150; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.rewind_depth, 150); }},
        {"a rewind interval off the list becomes 15", [](auto&, auto& s) { s.rewind_interval = 5; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.rewind_interval, 15); }},
        {"a rewind interval of 30 is kept", [](auto&, auto& s) { s.rewind_interval = 30; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.rewind_interval, 30); }},
        {"no player count means 2", [](auto& g, auto&) { g.max_players = 0; },
         [](const LauncherModel& m) { EXPECT_EQ(m.player_count, 2); }},
        {"12 players on the console's profile are 8",
         [](auto& g, auto&) {
             g.platform_name = "PLAYSTATION";
             // The request exceeds what the profile allows, and the profile's limit of 8 wins.
             g.max_players = 12;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.player_count, 8); }},
        {"the platform name selects its profile in any case", [](auto& g, auto&) { g.platform_name = "playstation"; },
         [](const LauncherModel& m) {
             // Stops before the dereference below when no profile was found for the lower-case
             // name.
             ASSERT_NE(m.profile, nullptr);
             EXPECT_STREQ(m.profile->id, "psx");
         }},
        {"a game with a BIOS and no platform name is the console's", [](auto& g, auto&) { g.uses_bios = 1; },
         [](const LauncherModel& m) { EXPECT_STREQ(m.profile->id, "psx"); }},
        {"a game with no platform name and no console offer is a cartridge one", [](auto&, auto&) {},
         [](const LauncherModel& m) { EXPECT_STREQ(m.profile->id, "snes"); }},
        {"an alias names its profile", [](auto& g, auto&) { g.platform_name = "Famicom"; },
         [](const LauncherModel& m) { EXPECT_STREQ(m.profile->id, "nes"); }},
        {"an empty second disc path ends the slots",
         [](auto& g, auto&) {
             // The count says two, but the slots end at the first one without a path, so one
             // remains and index 0 is selected.
             g.discs = k_two_discs_one_usable;
             g.disc_count = 2;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.disc_count, 1);
             EXPECT_EQ(m.selected_disc, 0);
         }},
        {"an empty first disc path leaves no slot",
         [](auto& g, auto&) {
             // The second disc has a good path, yet the scan stops at the empty first slot. No
             // slot is left, and the selection is -1 for none.
             g.discs = k_first_empty;
             g.disc_count = 2;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.disc_count, 0);
             EXPECT_EQ(m.selected_disc, -1);
         }},
        {"the disc number past the slots selects the last",
         [](auto& g, auto& s) {
             g.discs = k_three_discs;
             g.disc_count = 3;
             // Disc numbers count from 1 and slots from 0: 5 lies past the three slots, so the
             // last one, index 2, is taken.
             s.disc_number = 5;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.selected_disc, 2); }},
        {"the disc number selects its slot",
         [](auto& g, auto& s) {
             g.discs = k_three_discs;
             g.disc_count = 3;
             s.disc_number = 2;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.selected_disc, 1); }},
        {"a disc count below the array is the limit",
         [](auto& g, auto& s) {
             g.discs = k_three_discs;
             // The array holds three discs but the count admits two. Number 3 is then past the end
             // and falls back to index 1, never reaching the third entry.
             g.disc_count = 2;
             s.disc_number = 3;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.disc_count, 2);
             EXPECT_EQ(m.selected_disc, 1);
         }},
        {"no disc number selects the first", [](auto& g, auto&) { g.discs = k_three_discs, g.disc_count = 3; },
         [](const LauncherModel& m) { EXPECT_EQ(m.selected_disc, 0); }},
        {"a netplay choice without netplay views becomes 0", [](auto&, auto& s) { s.netplay_choice = 3; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.netplay_choice, 0); }},
        {"a negative netplay choice becomes 0", [](auto&, auto& s) { s.netplay_choice = -1; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.netplay_choice, 0); }},
        {"the job group is ignored without a build-tools host",
         [](auto& g, auto&) {
             // The whole group is filled in while build_tools_host stays 0, so each field checked
             // below had something to lose.
             g.generate = job;
             g.prepare_disc = job;
             g.generate_available = 1;
             g.build_required = 1;
             g.toolchain_available = 1;
             g.generate_title = "Generate";
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.generate, nullptr);
             EXPECT_EQ(m.prepare_disc, nullptr);
             EXPECT_FALSE(m.generate_available);
             EXPECT_FALSE(m.build_required);
             EXPECT_FALSE(m.toolchain_available);
             EXPECT_EQ(m.generate_title, nullptr);
             EXPECT_FALSE(m.setup_active) << "only a build-tools host opens the set-up";
         }},
        {"a build-tools host keeps its job group",
         [](auto& g, auto&) {
             // The flag that makes the difference from the case above; with it the job pointer and
             // the switches come through unchanged.
             g.build_tools_host = 1;
             g.generate = job;
             g.generate_available = 1;
             g.build_required = 1;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.generate, &job);
             EXPECT_TRUE(m.generate_available);
             EXPECT_TRUE(m.build_required);
             // A build is required and no disc is loaded, so a host with the tools starts in the
             // set-up.
             EXPECT_TRUE(m.setup_active) << "no disc is loaded";
         }},
        {"fast-forward speed 0 takes the lower bound",
         [](auto& g, auto& s) {
             g.fast_forward_min = 10;
             g.fast_forward_max = 50;
             // 0 stands for a speed that was never saved; it lies below the range of 10 to 50 and
             // is raised to 10.
             s.fast_forward_speed = 0;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.fast_forward_speed, 10); }},
        {"fast-forward speed above the bound is cut",
         [](auto& g, auto& s) {
             g.fast_forward_min = 10;
             g.fast_forward_max = 50;
             s.fast_forward_speed = 99;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.fast_forward_speed, 50); }},
        {"transient patch texts are cleared",
         [](auto&, auto& s) {
             std::strcpy(s.rom_patch_state, "applied");
             std::strcpy(s.rom_patch_hash, "abc");
             // With the rest of the info zeroed the switch is cleared together with the texts, so
             // a saved patch doesn't stay on by itself.
             s.rom_patch_enabled = 1;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.rom_patch_state[0], '\0');
             EXPECT_EQ(m.settings.rom_patch_hash[0], '\0');
             EXPECT_EQ(m.settings.rom_patch_enabled, 0);
         }},
        {"an unset mouse block puts player 1 on the mouse with its defaults",
         [](auto& g, auto&) { g.mouse_source_offered = 1; },
         [](const LauncherModel& m) {
             // The mouse settings are all zero here, which is taken as never saved. The defaults
             // then apply: source 1, mouse on, sensitivity 0.06 and -1 for the binding checked
             // below.
             EXPECT_EQ(m.settings.player_source[0], 1);
             EXPECT_EQ(m.settings.mouse_enabled, 1);
             EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.06f);
             EXPECT_EQ(m.settings.mouse_binds[2], -1);
         }},
        {"a mouse sensitivity above the range is cut",
         [](auto& g, auto& s) {
             g.mouse_source_offered = 1;
             // A sensitivity other than zero marks the block as saved, so it is limited to the
             // range and not replaced by the default.
             s.mouse_sensitivity = 0.9f;
         },
         [](const LauncherModel& m) { EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.5f); }},
        {"player 1's deadzone falls to a multiple of 5 and is player 2's too",
         [](auto& g, auto& s) {
             g.deadzone_offered = 1;
             // 37 goes down to 35, not to the nearest step by rounding up, and the second player's
             // own value of 0 is overwritten with it.
             s.deadzone_pct[0] = 37;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.deadzone_pct[0], 35);
             EXPECT_EQ(m.settings.deadzone_pct[1], 35);
         }},
        {"a window width off the list becomes 960",
         [](auto& g, auto& s) {
             g.window_size_offered = 1;
             // Near 960 but not on the list: widths are matched exactly, and a miss gives the
             // default.
             s.window_size = 1000;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.window_size, 960); }},
        {"a vsync mode off the list becomes 1",
         [](auto& g, auto& s) {
             g.vsync_modes_offered = 1;
             s.vsync = 7;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.vsync, 1); }},
        {"the fast-forward mode is 0 or 1", [](auto&, auto& s) { s.fast_forward_toggle = 5; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.fast_forward_toggle, 1); }},
        {"a renderer past the labels becomes the OpenGL one",
         [](auto& g, auto& s) {
             // Static, because the info keeps only a pointer to the labels and the model is built
             // after this lambda has returned.
             static const char* const labels[] = {"Software", "OpenGL (Recommended)"};
             g.renderer_choice_offered = 1;
             g.renderer_labels = labels;
             g.renderer_count = 2;
             // Two labels allow the values 0 and 1. A 5 is out of range and goes to index 1, the
             // OpenGL entry, not to the first one.
             s.renderer = 5;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.renderer, 1); }},
        {"an unterminated BIOS path ends inside the record",
         [](auto&, auto& s) { std::memset(s.bios_path, 'x', sizeof s.bios_path); },
         [](const LauncherModel& m) { EXPECT_EQ(std::strlen(m.settings.bios_path), sizeof m.settings.bios_path - 1); }},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // Both records start zeroed in each round, so nothing set by one rule reaches the next.
        TrenloLauncherCGameInfo info{};
        TrenloLauncherCSettings settings{};
        c.fill(info, settings);
        // The model is a temporary that lives until the check returns, so a check must not keep a
        // reference to it.
        c.check(*build(&settings, &info));
    }
}

TEST(LauncherModelInit, WithoutAGameInfoDescribesAnUnknownGame)
{
    const auto m = build(nullptr, nullptr);
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_STREQ(m->media_noun, "ROM");
    EXPECT_EQ(m->player_count, 2);
    EXPECT_EQ(m->direct_shortcut_index, -1);
    EXPECT_STREQ(m->profile->id, "snes");
    EXPECT_EQ(m->selected_disc, -1);
    // -1 means that no job is reporting progress, which keeps it apart from a job that stands at
    // 0.
    EXPECT_EQ(m->job_progress, -1.0f);
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_STREQ(m->key_label[0][0][10], "Enter");
    EXPECT_STREQ(m->key_label[0][1][0], "(unbound)");
}

// Setting the process locale would turn every later number the program writes into the user's form (a
// decimal comma in a TOML file); the character-set check must leave it alone.
TEST(LauncherModelInit, LeavesTheProcessLocaleAlone)
{
    // The body runs in a child process, so neither its environment nor a changed locale can touch
    // other tests. A program starts in the "C" locale, so any other name after the call means that
    // init changed it, and the child then exits with 1.
    EXPECT_EXIT(
        {
            setenv("LC_ALL", "C.UTF-8", 1);
            // Held from static storage: the child ends in exit, which frees nothing on the stack.
            static auto* m = new LauncherModel;
            launcher_model_init(m, nullptr, nullptr, nullptr);
            std::exit(std::strcmp(std::setlocale(LC_ALL, nullptr), "C") == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

int s_tpak_calls = 0;
int count_tpak(const char*, const char*, TrenloLauncherCTpakInfo* out)
{
    out->bytes[0] = 1;
    // The count doubles as the result: it is at least 1 after the increment, so each inspection
    // reports success.
    return ++s_tpak_calls;
}

TEST(LauncherModelInit, FourPlayersWithoutMultitapInspectTwoPakPorts)
{
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.max_players = 4;
    // Four ports and four players are offered, but the multitap setting is zero, so only the two
    // ports of the console itself count.
    info.tpak_ports = 4;
    info.tpak_inspect = count_tpak;
    TrenloLauncherCSettings settings{};
    // Each slot gets a cartridge path, so ports three and four stay uninspected because of the
    // port limit and not for want of a file.
    for (auto& rom : settings.tpak_rom)
        std::strcpy(rom, "cart.gb");
    s_tpak_calls = 0;
    const auto m = build(&settings, &info);
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 2);
    EXPECT_EQ(s_tpak_calls, 2);
    // Index 1 is the last port within the limit and index 2 the first one beyond it.
    EXPECT_TRUE(m->tpak_info_valid[1]);
    EXPECT_FALSE(m->tpak_info_valid[2]);
    EXPECT_EQ(launcher_model_pak_ports(nullptr), 0);
}

TEST(LauncherModelInit, ShowsAGamePasswordOnlyFromAWholeValidRecord)
{
    TempDir dir;
    const u8 good[12] = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5};
    // One bad digit at the end here and at the start in the next record. password_file computes a
    // matching check byte for both, so only the digit range of 1 to 8 can refuse them.
    const u8 zero[12] = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 0};
    const u8 nine[12] = {9, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5};
    struct Case {
        const char* rule;
        std::vector<unsigned char> bytes;
        const char* shown;
    };
    const Case cases[] = {
        {"a valid record shows its digits", password_file(100, good), "1234-5678-8765"},
        {"a digit 0 shows none", password_file(100, zero), ""},
        {"a digit 9 shows none", password_file(100, nine), ""},
        {"a wrong version shows none", password_file(100, good, 2), ""},
        {"a wrong check byte shows none", password_file(100, good, 1, 1), ""},
        {"a file shorter than the save size shows none", password_file(100, good, 1, 0, 1024), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // info keeps only a pointer to this text, so the string has to outlive the build below.
        const std::string path = dir.write("save.bin", c.bytes);
        TrenloLauncherCGameInfo info{};
        info.password_save_path = path.c_str();
        info.password_offset = 100;
        EXPECT_STREQ(build(nullptr, &info)->password, c.shown);
    }

    // A record that would run past the end of the file is not read.
    const std::string path = dir.write("short.bin", password_file(2048 - 22, good));
    TrenloLauncherCGameInfo info{};
    info.password_save_path = path.c_str();
    // One byte further on the record would need byte 2049, so nothing is read, although the file
    // has the full save size.
    info.password_offset = 2048 - 21;
    EXPECT_STREQ(build(nullptr, &info)->password, "");
    info.password_offset = 2048 - 22;
    EXPECT_STREQ(build(nullptr, &info)->password, "1234-5678-8765");
    // A negative offset must be refused before it is used as a position in the file.
    info.password_offset = -5;
    EXPECT_STREQ(build(nullptr, &info)->password, "");

    // Without a save file the text file's first line is the password.
    const std::string text = dir.write("password.txt", {'A', 'B', 'C', '\r', '\n', 'D'});
    TrenloLauncherCGameInfo text_info{};
    text_info.password_text_path = text.c_str();
    EXPECT_STREQ(build(nullptr, &text_info)->password, "ABC");
}

int s_activity_calls = 0;
void record_activity(int, int, int) { ++s_activity_calls; }

TEST(LauncherModelView, SwitchesPagesAndKeepsOutOfNetplayWithoutIt)
{
    TrenloLauncherCGameInfo info{};
    info.netplay_offered = 1;  // offered, but without callbacks netplay is not live
    info.netplay_activity = record_activity;
    s_activity_calls = 0;
    const auto m = build(nullptr, &info);
    EXPECT_FALSE(m->netplay_live);
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_SETTINGS);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_SETTINGS);
    launcher_model_set_view(m.get(), 10);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_SETTINGS) << "views above 9 are ignored";
    launcher_model_set_view(m.get(), -1);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_SETTINGS);
    // The ids of the netplay pages. Each request must leave the view on Settings, not send it to
    // the dashboard.
    for (i32 view : {3, 7, 8, 9}) {
        launcher_model_set_view(m.get(), view);
        EXPECT_EQ(m->view, LAUNCHER_VIEW_SETTINGS) << "view " << view;
        EXPECT_FALSE(m->netplay_active);
    }
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_DASHBOARD);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_DASHBOARD);
    // The callback is there to be called, so a count of zero proves that the refused switches
    // never passed for entering netplay.
    EXPECT_EQ(s_activity_calls, 0);
}

struct Activity {
    int entering, view, mode;
};
std::vector<Activity> s_activity;
// The callback has no user pointer, so the calls go to a static list, which the test clears before
// it builds the model.
void log_activity(int entering, int view, int mode) { s_activity.push_back({entering, view, mode}); }

TEST(LauncherModelView, LiveNetplayIsEnteredOnceAndLeftFromTheDashboard)
{
    int table = 0;  // the callbacks' own operations are never called by the model
    TrenloLauncherCGameInfo info{};
    info.netplay_offered = 1;
    // Only the pointer's presence is needed to make netplay live here; nothing may be called
    // through it, as there is no real table behind it.
    info.netplay_callbacks = reinterpret_cast<const TrenloLauncherCNetplayCallbacks*>(&table);
    info.netplay_activity = log_activity;
    // The page is entered during launcher_model_init, so the first record is already in the list
    // when build returns.
    info.netplay_autostart = 1;
    s_activity.clear();
    const auto m = build(nullptr, &info);
    ASSERT_TRUE(m->netplay_live);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_NETPLAY) << "an automatic start opens the netplay page";
    EXPECT_TRUE(m->netplay_start_requested);
    // This move stays inside the netplay area, so it must change the start request but add no
    // record.
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_NETPLAY_MODE);
    EXPECT_FALSE(m->netplay_start_requested) << "leaving the netplay page drops the start request";
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_DASHBOARD);
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_NETPLAY_MORE);
    // The three records are entering view 3 at start-up, leaving for the dashboard, and entering
    // again at view 9. The step from the netplay page to the mode page is the one that adds none.
    ASSERT_EQ(s_activity.size(), 3u) << "moving inside the area tells nothing";
    EXPECT_EQ(s_activity[0].entering, 1);
    EXPECT_EQ(s_activity[0].view, 3);
    EXPECT_EQ(s_activity[0].mode, 0);
    EXPECT_EQ(s_activity[1].entering, 0);
    EXPECT_EQ(s_activity[1].mode, 1);
    EXPECT_EQ(s_activity[2].view, 9);
    EXPECT_EQ(s_activity[2].mode, 1);
}

TEST(LauncherModelRelayErrors, GivesTheTextOfEachCode)
{
    struct Case {
        const char* code;
        bool guest;
        const char* starts;
    };
    const Case cases[] = {
        {"ice_not_connected", false, "Couldn't start: not every player has a connection to the host yet."},
        {"host_relay_unproven", true, "Couldn't start through the host: a guest hasn't proven it can reach you."},
        {"host_relay_spectators", false, "A match carried by the host can't include spectators."},
        {"relay_unavailable", true, "Couldn't start through the host. A guest has no connection to you yet."},
        {"relay_unavailable", false, "Couldn't start through the host. A guest can't reach your port"},
    };
    for (const Case& c : cases) {
        // The guest flag matters for relay_unavailable: a guest is told about the link to the
        // host, and the host about ports and spectators.
        const char* text = launcher_model_relay_error_text(c.code, c.guest);
        ASSERT_NE(text, nullptr) << c.code;
        // rfind with position 0 tests for a prefix: it can match only at the very start, so the
        // text may go on after the expected words.
        EXPECT_EQ(std::string(text).rfind(c.starts, 0), 0u) << text;
    }
    EXPECT_STREQ(launcher_model_relay_error_text("relay_unavailable", false),
                 "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. "
                 "Check port forwarding/UPnP and remove any spectators.");
    // Unknown, empty and null codes all give null, so the caller has to check before it shows the
    // text.
    EXPECT_EQ(launcher_model_relay_error_text("unknown_code", true), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text("", true), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text(nullptr, false), nullptr);
}

// A cartridge game with a ROM in the test's tree, its working folder and executable folder both inside it.
class LauncherModelCommit : public testing::Test {
protected:
    void SetUp() override
    {
        // The working folder and the executable's folder are kept apart, because each gets its own
        // rom.cfg and a test has to tell which of them was written.
        std::filesystem::create_directories(dir.file("work"));
        std::filesystem::create_directories(dir.file("exe"));
        rom = dir.write("game.sfc", std::vector<unsigned char>(1024, 0x42));
        platform_set_executable_folder_override(dir.file("exe"));
    }
    // The override belongs to the process and not to the fixture, so it is set again here, before
    // the member dir goes away with the folder it names.
    void TearDown() override { platform_set_executable_folder_override(""); }

    TempDir dir;
    std::string rom;
};

TEST_F(LauncherModelCommit, CopiesTheSettingsBackWhole)
{
    TrenloLauncherCSettings settings{};
    // 100 and the 30 below are both listed values, so init leaves them alone and the copy can be
    // compared with what was put in.
    settings.rewind_depth = 100;
    settings.rewind_interval = 30;
    std::strcpy(settings.memcard_path[1], "card2.mcr");
    settings.mouse_sensitivity = 0.2f;
    const auto m = build(&settings, nullptr);
    // Changed after init, as the user's edits would be: commit has to hand back the model's
    // present settings and not the ones it was given.
    m->settings.volume = 77;
    std::strcpy(m->settings.shader_path, "crt.glsl");
    TrenloLauncherCSettings out;
    // The output is filled with a pattern first, so any byte that commit failed to write shows up
    // in the comparison of the whole record.
    std::memset(&out, 0xAB, sizeof out);
    EXPECT_TRUE(launcher_model_commit(m.get(), &out));
    EXPECT_EQ(std::memcmp(&out, &m->settings, sizeof out), 0);
    EXPECT_EQ(out.volume, 77);
    EXPECT_EQ(out.rewind_interval, 30) << "a chosen 30 survives the round trip";
}

TEST_F(LauncherModelCommit, RemembersACartridgeRomInBothFolders)
{
    // rom.cfg is looked up in the working folder by its bare name, so the test moves into its own
    // tree; the old folder comes back when cwd goes.
    ScopedCwd cwd(dir.file("work"));
    const auto m = build(nullptr, nullptr, rom.c_str());
    ASSERT_TRUE(m->rom_loaded);
    // A null output record is allowed: the settings aren't copied out, but the ROM is still
    // remembered.
    EXPECT_TRUE(launcher_model_commit(m.get(), nullptr));
    EXPECT_EQ(test_read_file(dir.file("work/rom.cfg")), rom + "\n");
    EXPECT_EQ(test_read_file(dir.file("exe/rom.cfg")), rom + "\n");
    EXPECT_TRUE(test_temporary_files(dir.path()).empty());

    // The next start finds the remembered ROM without a start path.
    const auto again = build(nullptr, nullptr);
    EXPECT_STREQ(again->rom_path, rom.c_str());
}

TEST_F(LauncherModelCommit, ARememberedPathMustNameAFileThatOpensWhole)
{
    ScopedCwd cwd(dir.file("work"));
    TrenloLauncherCGameInfo info{};
    // The game's own cache name is tried before the general rom.cfg, so the two files below are
    // read in that order.
    info.rom_cache_name = "game.cfg";
    test_write_file(dir.file("work/game.cfg"), dir.file("missing.sfc") + "\n");
    // Written with a carriage return as well: if it stayed on the end of the path, the file would
    // not open.
    test_write_file(dir.file("exe/rom.cfg"), rom + "\r\n");
    EXPECT_STREQ(build(nullptr, &info)->rom_path, rom.c_str()) << "a missing file is passed over for the next name";

    // A line longer than a ROM path names the ROM, but cut to fit it would name nothing (or another file).
    std::string long_line = dir.path() + "/";
    // 300 rounds add 600 bytes of "./", which makes the line too long for a ROM path while it
    // still names the same file.
    for (int i = 0; i < 300; ++i)
        long_line += "./";
    long_line += "game.sfc";
    // Proves that the long path really opens, so the empty result below comes from its length and
    // not from a missing file.
    ASSERT_TRUE(std::filesystem::exists(long_line));
    test_write_file(dir.file("work/game.cfg"), long_line + "\n");
    // This fallback names a good ROM and would hide the refusal of the long line.
    std::filesystem::remove(dir.file("exe/rom.cfg"));
    EXPECT_STREQ(build(nullptr, &info)->rom_path, "");
    EXPECT_STREQ(build(nullptr, &info, rom.c_str())->rom_path, rom.c_str()) << "a start path that opens wins";
}

TEST_F(LauncherModelCommit, AMultiDiscGameWritesNoRomCache)
{
    ScopedCwd cwd(dir.file("work"));
    const TrenloLauncherCDisc discs[] = {{1, 0, nullptr, "a.cue"}, {2, 0, nullptr, "b.cue"}};
    TrenloLauncherCGameInfo info{};
    info.discs = discs;
    info.disc_count = 2;
    const auto m = build(nullptr, &info, rom.c_str());
    // Writing nothing counts as success here: a game with several discs has no single ROM to
    // remember.
    EXPECT_TRUE(launcher_model_commit(m.get(), nullptr));
    EXPECT_FALSE(std::filesystem::exists(dir.file("work/rom.cfg")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("exe/rom.cfg")));
}

TEST_F(LauncherModelCommit, AFolderThatCannotTakeTheFileIsReportedAndTheOtherIsWritten)
{
    ScopedCwd cwd(dir.file("work"));
    std::filesystem::create_directories(dir.file("work/rom.cfg"));  // a folder where the file should go
    const auto m = build(nullptr, nullptr, rom.c_str());
    // The message is expected on stderr, so it is captured both to keep it out of the test's
    // output and to check it below.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(launcher_model_commit(m.get(), nullptr));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string(m->error_text).find("could not remember the ROM in rom.cfg"), std::string::npos)
        << m->error_text;
    EXPECT_NE(err.find("kivrel: launcher: could not remember the ROM in rom.cfg"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("work/rom.cfg")));
    // The failure in the working folder must not end the commit early; the result is false, yet
    // the second folder has its file.
    EXPECT_EQ(test_read_file(dir.file("exe/rom.cfg")), rom + "\n");
}

TEST_F(LauncherModelCommit, AWriteCutShortLeavesTheOldFileWhole)
{
    ScopedCwd cwd(dir.file("work"));
    // The old content has to survive, so the new text can't be written straight over this file.
    test_write_file(dir.file("work/rom.cfg"), "old\n");
    const auto m = build(nullptr, nullptr, rom.c_str());
    testing::internal::CaptureStderr();
    {
        // Four bytes are fewer than the path and its newline, so the write fails partway. The
        // limit lasts only for this block and is lifted before the files are checked.
        FileSizeLimit limit(4);
        EXPECT_FALSE(launcher_model_commit(m.get(), nullptr));
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(test_read_file(dir.file("work/rom.cfg")), "old\n");
    // A write that fails has to remove its own temporary file too.
    EXPECT_TRUE(test_temporary_files(dir.path()).empty());
}

TEST(LauncherProfiles, NamesAreComparedWithoutCase)
{
    EXPECT_TRUE(lps_streq_ci("PlayStation", "PLAYSTATION"));
    // A name that is merely the beginning of another is not equal to it.
    EXPECT_FALSE(lps_streq_ci("PLAYSTATION", "PLAYSTATION 2"));
    // Two null names don't count as the same, so a missing name can't match a profile.
    EXPECT_FALSE(lps_streq_ci(nullptr, nullptr));
    // The pointers are compared, not the contents: both names must lead to the same profile
    // record.
    EXPECT_EQ(launcher_profile_by_platform("SEGA GENESIS"), launcher_profile_by_platform("genesis"));
    EXPECT_EQ(launcher_profile_by_platform("DREAMCAST"), nullptr);
    const LauncherSystemProfile* psx = launcher_profile_by_id("psx");
    ASSERT_NE(psx, nullptr);
    // 24 buttons make 23 the last valid index, the one read below.
    EXPECT_EQ(psx->button_count, 24);
    EXPECT_STREQ(psx->buttons[23].name, "R-Stick Right");
    EXPECT_TRUE(psx->disc_based);
    // The disc picker offers every kind the disc readers take.
    std::vector<std::string> patterns(psx->picker_patterns, psx->picker_patterns + psx->picker_pattern_count);
    EXPECT_EQ(patterns, (std::vector<std::string>{"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"}));
}

}  // namespace KV_TEST_FILE

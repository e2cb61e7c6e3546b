/*
 * Tests reading and writing settings.toml through UserSettings. A has_ flag next to a value tells
 * that the file set it: the reader turns it on for a usable key, and the writer goes by it when it
 * puts out keys. save_user_settings lays out a new file in a fixed form but edits an existing one
 * in place, and update_user_settings reads, changes and writes in one step. SettingsFolder gives a
 * test its own folder, with read for text to record and written for record to text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "config/user_settings.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;
using namespace KivrelV4;

namespace {

// The text a new file begins with. The [video] header is part of it, so it is there even when no
// video key follows.
const std::string kHeader = "# kivrel user settings - written by the launcher. Safe to hand-edit.\n"
                            "# Overrides the bundled game.toml; the command line overrides this file.\n"
                            "\n"
                            "[video]\n";

// A temporary folder with one settings file in it. Its methods are const because they change the
// file and no member.
struct SettingsFolder {
    TempDir dir;
    // Built from dir, so dir has to stay declared first: members are initialised in the order of
    // their declaration.
    fs::path path{dir.file("settings.toml")};

    // Replaces the file's content with the text and loads it, so nothing of an earlier text is
    // left.
    UserSettings read(const std::string& text) const
    {
        test_write_file(path.string(), text);
        return load_user_settings(path);
    }
    // The record as a new file holds it, in the fixed layout.
    std::string written(const UserSettings& s) const
    {
        // An existing file would be edited in place and keep its own layout, so it has to go
        // first. Removing a file that isn't there is no error.
        fs::remove(path);
        EXPECT_TRUE(save_user_settings(path, s));
        return test_read_file(path.string());
    }
};

// True if a file name directly in the folder contains .tmp-, the mark of the temporary file a save
// writes before it replaces the old one. Subfolders are not searched.
bool leftovers(const std::string& dir)
{
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp-") != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST(UserSettings, MissingFileGivesTheDefaults)
{
    // The temporary folder lives until the end of this statement, so the folder is there during
    // the load and the file is not.
    UserSettings s = load_user_settings(TempDir().file("settings.toml"));
    EXPECT_TRUE(s == UserSettings{});
    EXPECT_TRUE(load_user_settings("") == UserSettings{});
    // Defaults are values without flags, which is how a setting left out differs from one set to
    // the same value.
    EXPECT_FALSE(s.toml_syntax_error || s.has_renderer || s.has_bios_path || s.has_pad_device[0]);
    // 1 is opengl; 0 is software.
    EXPECT_EQ(s.renderer, 1);
    EXPECT_EQ(s.window_width, 1280);
    EXPECT_EQ(s.fov_scale, 1.0);
    EXPECT_EQ(s.vsync, 1);
    EXPECT_EQ(s.aspect_ratio_w, 4);
    EXPECT_EQ(s.aspect_ratio_h, 3);
    EXPECT_EQ(s.fast_forward_speed, 4.0);
    EXPECT_EQ(s.pad_device, (std::array<std::string, 5>{"keyboard", "none", "none", "none", "none"}));
    // 1 is analog and 2 digital in this field.
    EXPECT_EQ(s.pad_mode, (std::array<i32, 5>{1, 1, 1, 1, 1}));
    EXPECT_EQ(s.pad_deadzone, (std::array<i32, 5>{3277, 3277, 3277, 3277, 3277}));
    EXPECT_EQ(s.deadzone, 3277);
    EXPECT_TRUE(s.low_latency_input && s.multitap && s.multitap_analog && s.enable1 && s.enable2);
    EXPECT_EQ(s.language, "en");
    EXPECT_EQ(s.tolvesk_mode, "stock");
    EXPECT_EQ(s.rewind_pad, 1272);
    EXPECT_EQ(s.save_state_menu_pad, 2040);
    EXPECT_EQ(s.fast_forward_pad, 1528);
}

TEST(UserSettings, AFileThatCannotBeParsedGivesDefaultsWithTheFlag)
{
    SettingsFolder f;
    UserSettings s = f.read("[video]\nrenderer = \"software\"\n[hotkeys\n");
    EXPECT_TRUE(s.toml_syntax_error);
    // Searching at position 0 only makes this a prefix test, since what follows is the parser's
    // own wording.
    EXPECT_EQ(s.toml_syntax_error_text.rfind("TOML syntax error in " + f.path.string() + ": ", 0), 0u)
        << s.toml_syntax_error_text;
    EXPECT_NE(s.toml_syntax_error_text.find(" 3 | [hotkeys"), std::string::npos) << "says where: the line, shown";
    UserSettings expected;
    expected.toml_syntax_error = true;
    expected.toml_syntax_error_text = s.toml_syntax_error_text;
    EXPECT_TRUE(s == expected) << "keys before the error are not used either";

    // The folder takes the name of the file just used, so that file has to go first.
    fs::remove(f.path);
    fs::create_directory(f.path);
    const UserSettings folder = load_user_settings(f.path);
    EXPECT_FALSE(folder.toml_syntax_error) << "a folder named settings.toml is no syntax error";
    // A path that can't be read is reported in its own field, apart from the syntax error.
    EXPECT_EQ(folder.read_error, "cannot read " + f.path.string() + ": not a regular file (a folder)");
}

// The reader leaves out what it cannot use, key by key, and corrects only fullscreen and selected.
TEST(UserSettings, ReaderIsLenientKeyByKey)
{
    // A key that can't be used leaves its flag off and its default in place: volume as the string
    // 95 stays at 100. A fullscreen of 5 becomes 0, and a selected disc of 0 or -3 becomes 1. An
    // unknown pad mode such as turbo counts as set and gives 1. Speeds are rounded to one decimal,
    // 2.34 to 2.3 and 2.35 to 2.4, and 5.01 is refused, not brought back to 5. When p2_mode and
    // p2_analog are both given, p2_mode decides.
    struct Case {
        const char* text;
        std::function<void(const UserSettings&)> check;
    } cases[] = {
        {"[video]\nrenderer = \"OpenGL\"\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_renderer); }},
        {"[video]\nrenderer = \"opengl\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_renderer && s.renderer == 1); }},
        {"[video]\nwindow_width = 639\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_window_width); }},
        {"[video]\nwindow_width = -1\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_window_width); }},
        {"[video]\nwindow_width = 7680\n", [](const UserSettings& s) { EXPECT_EQ(s.window_width, 7680); }},
        {"[video]\nfullscreen = 5\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_fullscreen && s.fullscreen == 0); }},
        {"[video]\nfullscreen = true\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_fullscreen); }},
        {"[video]\nfullscreen = 2\n", [](const UserSettings& s) { EXPECT_EQ(s.fullscreen, 2); }},
        {"[video]\nframe_interpolation_fps = 60\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
        {"[video]\nframe_interpolation_fps = 144\n",
         [](const UserSettings& s) { EXPECT_EQ(s.frame_interpolation_fps, 144); }},
        {"[video]\nframe_interpolation_fps = 0\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_frame_interpolation_fps); }},
        {"[video]\nvsync = \"vsync\"\nfov_scale = 3\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.vsync == 1 && s.has_vsync && s.fov_scale == 3.0); }},
        {"[video]\nfov_scale = \"wide\"\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_fov_scale); }},
        {"[video]\naspect_ratio = \"21:9\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_aspect_ratio && s.aspect_ratio_w == 21); }},
        {"[video]\naspect_ratio = \"5:4\"\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_aspect_ratio); }},
        {"[hotkeys]\nfast_forward_speed = 2.34\n", [](const UserSettings& s) { EXPECT_EQ(s.fast_forward_speed, 2.3); }},
        {"[hotkeys]\nfast_forward_speed = 2.35\n", [](const UserSettings& s) { EXPECT_EQ(s.fast_forward_speed, 2.4); }},
        {"[hotkeys]\nfast_forward_speed = 3\n", [](const UserSettings& s) { EXPECT_EQ(s.fast_forward_speed, 3.0); }},
        {"[hotkeys]\nfast_forward_speed = 5.01\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
        {"[hotkeys]\nfast_forward_speed = 0.5\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
        {"[hotkeys]\nfast_forward_speed = nan\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
        {"[hotkeys]\nfast_forward_mode = \"Toggle\"\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_mode); }},
        {"[hotkeys]\nfast_forward_mode = \"toggle\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.fast_forward_mode); }},
        {"[hotkeys]\nrewind_pad = 2098152\nsave_state_menu_pad = 2098151\n",
         [](const UserSettings& s) { EXPECT_TRUE(!s.has_rewind_pad && s.save_state_menu_pad == 2098151); }},
        {"[rewind]\nenabled = 1\ndepth = 201\ninterval = 60\n",
         [](const UserSettings& s) {
             EXPECT_FALSE(s.has_rewind_enabled) << "not a boolean";
             EXPECT_FALSE(s.has_rewind_depth) << "rewind keeps at most 200 snapshots";
             EXPECT_TRUE(s.has_rewind_interval && s.rewind_interval == 60);
         }},
        {"[rewind]\nenabled = true\ndepth = 100\ninterval = 0\n",
         [](const UserSettings& s) {
             EXPECT_TRUE(s.has_rewind_enabled && s.rewind_enabled);
             EXPECT_EQ(s.rewind_depth, 100);
             EXPECT_FALSE(s.has_rewind_interval);
         }},
        {"[tolvesk_timing]\nmode = \"Medium\"\nextra_late = 61\nextra_early = 60\n",
         [](const UserSettings& s) {
             // Medium is put in lower case before it is matched, unlike the renderer, where OpenGL
             // is refused.
             EXPECT_EQ(s.tolvesk_mode, "medium");
             EXPECT_FALSE(s.has_tolvesk_extra_late);
             EXPECT_EQ(s.tolvesk_extra_early, 60);
         }},
        {"[tolvesk_timing]\nmode = \"hard\"\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_tolvesk_mode); }},
        {"[disc]\nselected = 0\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_disc_selected && s.disc_selected == 1); }},
        {"[disc]\nselected = -3\n", [](const UserSettings& s) { EXPECT_EQ(s.disc_selected, 1); }},
        {"[disc]\nselected = 4\npath = \"\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.disc_selected == 4 && !s.has_disc_path); }},
        {"[netplay]\nplayer_name = \"\"\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_player_name); }},
        {"[controller]\np2_analog = false\np2_mode = \"analog\"\n",
         [](const UserSettings& s) { EXPECT_EQ(s.pad_mode[1], 1); }},
        {"[controller]\np2_analog = false\n", [](const UserSettings& s) { EXPECT_EQ(s.pad_mode[1], 2); }},
        {"[controller]\np3_mode = \"turbo\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_pad_mode[2] && s.pad_mode[2] == 1); }},
        {"[controller]\np1_mode = \"hybrid\"\np1_device = \"\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.pad_mode[0] == 1 && !s.has_pad_device[0]); }},
        {"[controller]\ndeadzone = 5000\np2_deadzone = 100\n",
         [](const UserSettings& s) {
             // The table-wide key fills in each player without a key of their own, so only player
             // two differs.
             EXPECT_EQ(s.pad_deadzone, (std::array<i32, 5>{5000, 100, 5000, 5000, 5000}));
             // The filled-in players count as set too. A later save relies on this to write out
             // their values.
             EXPECT_EQ(s.has_pad_deadzone, (std::array<bool, 5>{true, true, true, true, true}));
         }},
        {"[controller]\np2_deadzone = 100\ndeadzone = 5000\n",
         [](const UserSettings& s) { EXPECT_EQ(s.pad_deadzone[1], 100) << "a player's own key wins in either order"; }},
        {"video = 1\n[launcher]\nskip_launcher = true\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_skip_launcher && !s.toml_syntax_error); }},
        {"[audio]\nvolume = 0\n", [](const UserSettings& s) { EXPECT_TRUE(s.has_volume && s.volume == 0); }},
        {"[audio]\nvolume = 101\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_volume) << s.volume; }},
        {"[audio]\nvolume = \"95\"\n", [](const UserSettings& s) { EXPECT_EQ(s.volume, 100); }},
        {"[video]\nturbo_loads = true\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_turbo_loads && s.turbo_loads); }},
    };
    SettingsFolder f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        c.check(f.read(c.text));
    }
}

TEST(UserSettings, DefaultRecordWritesOnlyTheHeader)
{
    SettingsFolder f;
    EXPECT_EQ(f.written(UserSettings{}), kHeader);
}

TEST(UserSettings, WriterLayoutIsFixed)
{
    SettingsFolder f;
    UserSettings s;
    // Flag and value are set in pairs. A value without its flag would not be written.
    s.has_renderer = true, s.renderer = 0;
    s.has_window_width = true, s.window_width = 1920;
    // Equal to the default, yet written, because the flag decides and not the value.
    s.has_fov_scale = true, s.fov_scale = 1.0;
    s.has_fullscreen = true, s.fullscreen = 1;
    s.has_render_thread = true, s.render_thread = true;
    s.has_vsync = true, s.vsync = -1;
    s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
    s.has_aspect_ratio = true, s.aspect_ratio_w = 16, s.aspect_ratio_h = 9;
    s.has_volume = true, s.volume = 95;
    // Rounded to one decimal on the way out, so 2.25 gives 2.3.
    s.has_fast_forward_speed = true, s.fast_forward_speed = 2.25;
    s.has_fast_forward_mode = true, s.fast_forward_mode = true;
    s.has_rewind_enabled = true, s.rewind_enabled = true;
    s.has_rewind_interval = true, s.rewind_interval = 4;
    s.has_skip_launcher = true, s.skip_launcher = true;
    s.has_player_name = true, s.player_name = "Ann";
    // Lies inside the settings folder and is therefore written as a relative path with forward
    // slashes.
    s.has_bios_path = true, s.bios_path = fs::path(f.dir.path()) / "bios" / "SCPH1001.BIN";
    s.has_disc_path = true, s.disc_path = "/media/games/disc.cue";
    s.has_disc_selected = true, s.disc_selected = 2;
    s.has_memcard_dir = true, s.memcard_dir = "cards";
    s.has_enable2 = true, s.enable2 = false;
    s.has_pad_device[0] = true, s.pad_device[0] = "Pad";
    s.has_pad_mode[1] = true, s.pad_mode[1] = 2;
    // Player one's dead zone also goes out as the table-wide deadzone, though s.deadzone still has
    // its default here.
    s.has_pad_deadzone[0] = true, s.pad_deadzone[0] = 1000;
    s.has_multitap = true, s.multitap = false;
    s.has_language = true, s.language = "fr";
    s.has_tolvesk_extra_late = true, s.tolvesk_extra_late = 7;
    // The one setting here that must not appear in the expected text.
    s.has_turbo_loads = true, s.turbo_loads = true;
    // The spacing around the equals sign differs from key to key and is part of the comparison, as
    // are the order of the tables and the blank line before each new one.
    EXPECT_EQ(f.written(s), kHeader + "renderer          = \"software\"\n"
                                      "window_width      = 1920\n"
                                      "fov_scale         = 1\n"
                                      "fullscreen        = 1\n"
                                      "render_thread = true\n"
                                      "vsync             = \"adaptive\"\n"
                                      "frame_interpolation_fps = 120\n"
                                      "aspect_ratio      = \"16:9\"\n"
                                      "\n[audio]\n"
                                      "volume = 95\n"
                                      "\n[hotkeys]\n"
                                      "fast_forward_speed = 2.3\n"
                                      "fast_forward_mode = \"toggle\"\n"
                                      "\n[rewind]\n"
                                      "enabled  = true\n"
                                      "interval = 4\n"
                                      "\n[launcher]\n"
                                      "skip_launcher = true\n"
                                      "\n[netplay]\n"
                                      "player_name = \"Ann\"\n"
                                      "\n[bios]\n"
                                      "path = \"bios/SCPH1001.BIN\"\n"
                                      "\n[disc]\n"
                                      "path = \"/media/games/disc.cue\"\n"
                                      "selected = 2\n"
                                      "\n[memcard]\n"
                                      "dir     = \"cards\"\n"
                                      "enable2 = false\n"
                                      "\n[controller]\n"
                                      "p1_device = \"Pad\"\n"
                                      "p1_deadzone = 1000\n"
                                      "p2_mode   = \"digital\"\n"
                                      "multitap  = false\n"
                                      "deadzone  = 1000\n"
                                      "\n[localization]\n"
                                      "language = \"fr\"\n"
                                      "\n[tolvesk_timing]\n"
                                      "extra_late = 7\n");
}

TEST(UserSettings, WriterValueSpellings)
{
    SettingsFolder f;
    // Writes a record with vsync alone and cuts off the header, which leaves that one line.
    auto vsync_line = [&](i32 v) {
        UserSettings s;
        s.has_vsync = true, s.vsync = v;
        return f.written(s).substr(kHeader.size());
    };
    EXPECT_EQ(vsync_line(0), "vsync             = \"immediate\"\n");
    // 7 has no name of its own and is written as on, while the negative -5 below becomes adaptive.
    EXPECT_EQ(vsync_line(7), "vsync             = \"on\"\n");
    EXPECT_EQ(vsync_line(2), "vsync             = \"vrr\"\n");
    EXPECT_EQ(vsync_line(-5), "vsync             = \"adaptive\"\n");
    // Speeds are cut to the range 1 to 5 when written, while the reader refuses values outside it.
    auto speed_line = [&](double v) {
        UserSettings s;
        s.has_fast_forward_speed = true, s.fast_forward_speed = v;
        return f.written(s).substr(kHeader.size());
    };
    EXPECT_EQ(speed_line(9), "\n[hotkeys]\nfast_forward_speed = 5\n");
    EXPECT_EQ(speed_line(0), "\n[hotkeys]\nfast_forward_speed = 1\n");
    // NaN compares false with both limits, so clamping can't catch it; it becomes the default 4.
    EXPECT_EQ(speed_line(NAN), "\n[hotkeys]\nfast_forward_speed = 4\n");
    // The flag is on but the text is empty, which the reader would treat as not set anyway.
    UserSettings empty_name;
    empty_name.has_player_name = true;
    EXPECT_EQ(f.written(empty_name), kHeader) << "no [netplay] for an empty name";
}

// Read a hand-edited file, change a few settings, write, read again: the same record, and the user's
// comments and the keys this program does not know are still there.
TEST(UserSettings, RoundTripKeepsEverySettingAndWhatTheUserWrote)
{
    SettingsFolder f;
    UserSettings s = f.read(R"(# my own notes
[video]
renderer = "vulkan"   # fastest here
fov_scale = 1.25
vsync = "vrr"
aspect_ratio = "21:9"
adaptive_view = true
some_future_key = 3

[audio]
volume = 80   # evenings

[hotkeys]
rewind_pad = 1001
fast_forward_speed = 2.34
fast_forward_toggle_pad = 111

[rewind]
enabled = true
depth = 150

[netplay]
player_name = "Ann"
lobby_url = "ws://lobby.example:8765"

[bios]
path = "bios/SCPH1001.BIN"

[disc]
path = "/media/games/disc.cue"
selected = 2

[memcard]
card1 = "cards/one.mcd"
enable1 = false

[controller]
p1_device = "keyboard"
p2_device = "Pad Two"
p2_analog = false
p2_deadzone = 100
deadzone = 5000
jogcon_force_feedback = true

[localization]
language = "de"

[tolvesk_timing]
mode = "Custom"
extra_early = 3

[unknown_table]
x = 1
)");
    ASSERT_FALSE(s.toml_syntax_error);
    // A key the file lacks needs its flag as well; disc_selected and player_name have theirs from
    // the load.
    s.has_window_width = true, s.window_width = 2560;
    s.has_fullscreen = true, s.fullscreen = 2;
    s.disc_selected = 3;
    // The file says p2_analog = false, which was read as 2. The new mode has to win over it after
    // the reload.
    s.pad_mode[1] = 1;
    s.player_name = "Bob";
    s.has_rewind_interval = true, s.rewind_interval = 8;
    ASSERT_EQ(s.volume, 80);
    s.volume = 95;
    ASSERT_TRUE(save_user_settings(f.path, s));
    std::string text = test_read_file(f.path.string());
    // The start of the file shows that the spacing and the comment after renderer are kept.
    EXPECT_EQ(text.rfind("# my own notes\n[video]\nrenderer = \"vulkan\"   # fastest here\n", 0), 0u) << text;
    EXPECT_NE(text.find("some_future_key = 3\n"), std::string::npos);
    EXPECT_NE(text.find("[audio]\nvolume = 95   # evenings\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[unknown_table]\nx = 1\n"), std::string::npos);
    UserSettings again = load_user_settings(f.path);
    EXPECT_TRUE(again == s);
    EXPECT_EQ(again.bios_path, fs::path("bios/SCPH1001.BIN")) << "a relative path stays relative";
    EXPECT_EQ(again.tolvesk_mode, "custom");
    EXPECT_EQ(again.fast_forward_speed, 2.3);
    EXPECT_FALSE(leftovers(f.dir.path())) << "the file is replaced through a temporary file";
}

TEST(UserSettings, TurboLoadsIsReadButNeverWrittenBack)
{
    SettingsFolder f;
    UserSettings s = f.read("[video]\nturbo_loads = true\nfast_boot = true\n");
    ASSERT_TRUE(s.has_turbo_loads);
    EXPECT_EQ(f.written(s), kHeader + "fast_boot         = true\n");
    // In the user's own file the retired key goes with the first change.
    test_write_file(f.path.string(), "[video]\nturbo_loads = true\nfast_boot = true\n");
    // Sets value and flag at once and gives the save something to change.
    s.bios_hle = s.has_bios_hle = true;
    ASSERT_TRUE(save_user_settings(f.path, s));
    // The new line has the fixed layout's padding, while fast_boot keeps the spacing it had.
    EXPECT_EQ(test_read_file(f.path.string()), "[video]\nfast_boot = true\nbios_hle          = true\n");
}

// settings.toml says it is safe to hand-edit: a rewrite changes only the keys whose value changed, and
// a record equal to the file's leaves the file byte for byte as it was.
TEST(UserSettings, ARewriteChangesOnlyTheKeysThatChanged)
{
    SettingsFolder f;
    // Uneven spacing, single quotes and 1.50 would all change if the file were written anew. The
    // [disc] and path lines are text inside a string and must not be taken for a table.
    const std::string hand = "# my settings, by hand\n"
                             "[video]\n"
                             "renderer='software'  # my old card\n"
                             "fov_scale = 1.50\n"
                             "future_key = { a = 1 }\n"
                             "\n"
                             "[controller]\n"
                             "deadzone = 3000   # everyone\n"
                             "\n"
                             "[my_own_table]\n"
                             "note = \"\"\"\n"
                             "[disc]\n"
                             "path = 'inside a string'\"\"\"\n";
    UserSettings s = f.read(hand);
    ASSERT_FALSE(s.toml_syntax_error);
    ASSERT_TRUE(save_user_settings(f.path, s));
    EXPECT_EQ(test_read_file(f.path.string()), hand) << "nothing changed, nothing written";

    s.fov_scale = 2;
    s.has_disc_path = true, s.disc_path = "game.cue";
    ASSERT_TRUE(save_user_settings(f.path, s));
    // The expected text is the user's own with two changes: 1.50 becomes 2, and a real [disc]
    // table is added at the end.
    std::string want = hand;
    want.replace(want.find("1.50"), 4, "2");
    want += "\n[disc]\npath = \"game.cue\"\n";
    EXPECT_EQ(test_read_file(f.path.string()), want);
    EXPECT_TRUE(load_user_settings(f.path) == s);

    // One player's dead zone: the table-wide key implied the others', which are written out so that
    // they keep their value.
    s.pad_deadzone[0] = s.deadzone = 1000;
    // The other four players had 3000 from the table-wide key. With that key at 1000, they need
    // keys of their own or they would read back as 1000.
    ASSERT_TRUE(save_user_settings(f.path, s));
    const UserSettings again = load_user_settings(f.path);
    EXPECT_TRUE(again == s);
    const std::string text = test_read_file(f.path.string());
    EXPECT_NE(text.find("deadzone = 1000   # everyone\n"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("# my settings, by hand\n[video]\nrenderer='software'  # my old card\n", 0), 0u);
}

// Texts are written as TOML basic strings: nothing in a player name can end its string and add keys.
TEST(UserSettings, TextsWithQuotesBackslashesAndControlCharactersRoundTrip)
{
    SettingsFolder f;
    UserSettings s;
    s.has_player_name = true;
    // Quotes, a backslash before a line break, a line that looks like a key, a tab, two control
    // characters and multi-byte UTF-8, all inside one name.
    s.player_name = "Ann \"the\" \\best\\\nskip_launcher = true\n# \t\x01\x7F caf\xC3\xA9 \xF0\x9F\x8E\xAE";
    s.has_lobby_url = true;
    // Would close its string and open a [bios] table if it were written without escapes.
    s.lobby_url = "ws://h/\"]\n[bios]\npath = \"/etc/passwd\"";
    s.has_pad_device[0] = true;
    s.pad_device[0] = "Pad \\\\.\\x";
    s.has_language = true;
    s.language = "x\r\b\f";
    ASSERT_TRUE(save_user_settings(f.path, s));
    UserSettings again = load_user_settings(f.path);
    ASSERT_FALSE(again.toml_syntax_error) << test_read_file(f.path.string());
    EXPECT_TRUE(again == s);
    // This flag and the next would be on if a line inside the texts had been read as a key.
    EXPECT_FALSE(again.has_skip_launcher);
    EXPECT_FALSE(again.has_bios_path);

    // TOML holds only UTF-8: a stray byte becomes U+FFFD and every other setting survives.
    s.player_name = "bad \xFF byte \xC3";
    ASSERT_TRUE(save_user_settings(f.path, s));
    again = load_user_settings(f.path);
    ASSERT_FALSE(again.toml_syntax_error);
    // FF is never valid in UTF-8, and C3 begins a sequence that the end of the text cuts short.
    // Each is replaced by one U+FFFD.
    EXPECT_EQ(again.player_name, "bad \xEF\xBF\xBD byte \xEF\xBF\xBD");
    EXPECT_EQ(again.lobby_url, s.lobby_url);
}

TEST(UserSettings, PathsInsideTheSettingsFolderAreStoredRelative)
{
    SettingsFolder f;
    UserSettings s;
    fs::path folder = f.dir.path();
    s.has_bios_path = true, s.bios_path = folder / "bios" / "x.bin";
    s.has_disc_path = true, s.disc_path = folder.parent_path() / "elsewhere" / "disc.cue";
    // The .. is resolved before the path is stored: cards/../c2.mcd becomes c2.mcd.
    s.has_card2 = true, s.card2 = folder / "cards" / ".." / "c2.mcd";
    ASSERT_TRUE(save_user_settings(f.path, s));
    UserSettings again = load_user_settings(f.path);
    EXPECT_EQ(again.bios_path, fs::path("bios/x.bin"));
    EXPECT_EQ(again.disc_path, s.disc_path) << "outside the folder the path stays absolute";
    EXPECT_EQ(again.card2, fs::path("c2.mcd"));
}

TEST(UserSettings, AFailedSaveSaysSoAndKeepsTheOldFile)
{
    SettingsFolder f;
    UserSettings s;
    s.has_player_name = true, s.player_name = std::string(4096, 'n');
    test_write_file(f.path.string(), "[video]\nrenderer = \"opengl\"\n");
    {
        // The limit ends with this block, before the test writes again. The 4096-character name is
        // far longer than the 64 bytes allowed.
        FileSizeLimit limit(64);
        EXPECT_FALSE(save_user_settings(f.path, s));
    }
    EXPECT_EQ(test_read_file(f.path.string()), "[video]\nrenderer = \"opengl\"\n");
    EXPECT_FALSE(leftovers(f.dir.path()));
    // A regular file used as if it were a folder, so no settings file can be put below it.
    std::string blocker = f.dir.file("file");
    test_write_file(blocker, "x");
    EXPECT_FALSE(save_user_settings(fs::path(blocker) / "settings.toml", s)) << "its folder cannot exist";
}

TEST(UserSettings, UpdatesNeverOverwriteABrokenFile)
{
    SettingsFolder f;
    const std::string broken = "[video\nrenderer = \"opengl\"\n";
    test_write_file(f.path.string(), broken);
    // Shows that the update gives up before it calls the function, so no change is made on top of
    // defaults.
    bool called = false;
    EXPECT_FALSE(update_user_settings(f.path, [&](UserSettings&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(test_read_file(f.path.string()), broken);
    // Saving a whole record is the user's own choice and replaces it.
    UserSettings s;
    s.has_fast_boot = true, s.fast_boot = true;
    ASSERT_TRUE(save_user_settings(f.path, s));
    EXPECT_TRUE(load_user_settings(f.path) == s);
}

// Two writers that read, change and write at the same time lose none of each other's changes.
TEST(UserSettings, ConcurrentUpdatesLoseNothing)
{
    SettingsFolder f;
    constexpr int kRounds = 25;
    // Each thread counts up a key of its own. If one wrote back a record read before the other's
    // save, a count would come out too low.
    auto worker = [&](bool disc) {
        for (int i = 0; i < kRounds; i++) {
            // The function must work from the record it is handed, not from one kept between
            // rounds, as the other thread may have changed the file since.
            bool ok = update_user_settings(f.path, [&](UserSettings& s) {
                if (disc) {
                    s.has_disc_selected = true;
                    s.disc_selected = s.disc_selected + 1;
                } else {
                    // The default is 1272, so the first round looks at the flag and starts from 1.
                    // After 25 rounds the count is 25.
                    s.rewind_pad = s.has_rewind_pad ? s.rewind_pad + 1 : 1;
                    s.has_rewind_pad = true;
                }
            });
            EXPECT_TRUE(ok);
        }
    };
    std::thread a(worker, true), b(worker, false);
    a.join();
    b.join();
    UserSettings s = load_user_settings(f.path);
    // The default is 1 and each of the 25 rounds adds one, which makes 26.
    EXPECT_EQ(s.disc_selected, 1 + kRounds);
    EXPECT_EQ(s.rewind_pad, kRounds);
}

}  // namespace KV_TEST_FILE

// The key stores of the other console profiles and the snes gamepad map in config.ini: what each reads,
// what a change writes, and that every line a change does not own stays as it was.
#include "launcher/binds_stores.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/binds_glue.h"
#include "launcher/config_gamepad_map.h"
#include "launcher/ini_file.h"
#include "launcher/model_input.h"
#include "launcher/pads.h"
#include "support/temp_dir.h"
#include "support/virtual_pad.h"

namespace KV_TEST_FILE {

// The stores keep their bindings in process-wide memory, so a value from an earlier row or test
// could hide a failed file read. The two-player store is cleared by resetting both of its players
// to their defaults instead.
void forget_stores()
{
    tlui_n64_binds_forget();
    tlui_nes_binds_forget();
    tlui_genesis_binds_forget();
    tlui_gb_binds_forget();
    trenloui_keybinds_reset_player(1);
    trenloui_keybinds_reset_player(2);
}

// Holds a folder and clean stores but no model: tests of a store call it directly with a path, and
// those that need a model build one for their own platform.
struct Stores : testing::Test {
    TempDir dir;
    void SetUp() override { forget_stores(); }
    void TearDown() override
    {
        forget_stores();
        g_launcher_config_path.clear();
        g_launcher_keybinds_path.clear();
    }
};

// The lines of `after` that differ from `before`, which must hold as many.
std::vector<std::string> changed_lines(const std::string& before, const std::string& after)
{
    const std::vector<std::string> a = launcher_ini_lines(before), b = launcher_ini_lines(after);
    std::vector<std::string> out;
    // A differing line count fails here without ending the function, so the loop below still has
    // to stop at the shorter list.
    EXPECT_EQ(a.size(), b.size()) << after;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            out.push_back(b[i]);
    return out;
}

// ---- the launcher model end to end, one profile a row ----

struct EndToEnd {
    const char* platform;
    const char* file;                 // beside the key file
    std::string seed;                 // the file before the capture; empty: none, the store writes its own
    i32 input, code;                  // the launcher's input and the key caught
    const char* changed;              // the one line the capture changes
    // A plain function pointer, which the lambdas in the table fit because they capture nothing.
    // They read through the store itself, not the model, so the file alone has to carry the key.
    i32 (*reload)(const char* path);  // the code a fresh load of the file gives
};

TEST_F(Stores, ACapturedKeyLandsInTheProfilesFile)
{
    // Files as the stores write them, with other settings around the bindings where the file is shared.
    N64BindTable n64;
    n64_binds_defaults(&n64);
    // The seeds come from the stores' own writers. A hand-written file could be tidied on the
    // first write, and the test would then see more than the one changed line it asks for.
    const std::string n64_seed = n64_binds_format(n64);
    GenBindTable gen;
    gen_binds_parse("", &gen);
    // Foreign settings stand both before and after the player's section, so a rewrite that drops
    // or moves either one shows up as a changed line.
    const std::string gen_seed =
        gen_binds_rewrite_player("[video]\nscale = 3\n", gen, 0) + "# the sound\n[audio]\nrate = 48000\n";
    GbBindTable gb;
    gb_binds_parse("", &gb);
    const std::string gb_seed = gb_binds_rewrite("[video]\nscale=2\n; the rest\n", gb);
    // The launcher's input numbers are not the stores' button numbers: on the Super Nintendo row
    // input 10 is the store's button 6, start, and on the Game Boy Advance row input 0 is button
    // 8, up. Code 14 is the K key and 17 is N.
    const EndToEnd cases[] = {
        {"NINTENDO 64", "input.cfg", n64_seed, 2, 14, "kb.Z.0=key:14",
         [](const char* p) {
             tlui_n64_binds_init(p);
             i32 kind = 0, value = 0;
             tlui_n64_binds_get(p, 0, 2, 0, &kind, &value);
             // Kind 1 is a key. The -1 matches no code in the table, so a binding that comes back
             // as another kind fails the comparison.
             return kind == 1 ? value : -1;
         }},
        {"NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini", "", 4, 14, "a = K",
         [](const char* p) {
             tlui_nes_binds_init(p);
             return tlui_nes_binds_get(p, 0, 4);
         }},
        {"SEGA GENESIS", "settings.ini", gen_seed, 4, 14, "key.A = 14",
         [](const char* p) {
             tlui_genesis_binds_init(p);
             return tlui_genesis_binds_get_key(p, 0, 4);
         }},
        {"GAME BOY", "runtime_prefs.ini", gb_seed, 6, 17, "keyboard.start.0=key:17",
         [](const char* p) {
             tlui_gb_binds_init(p);
             return tlui_gb_binds_get(p, 6);
         }},
        {"SUPER NINTENDO", "keybinds.ini", "", 10, 14, "start   = K",
         [](const char* p) {
             // Goes back to the defaults before the read, so the caught key can come from nowhere
             // but the file. This store counts players from 1, where the ones above count from 0.
             trenloui_keybinds_reset_player(1);
             trenloui_keybinds_init(p);
             return trenloui_keybinds_get_button(1, 6);
         }},
        {"GAME BOY ADVANCE", "keybinds.ini", "", 0, 14, "up      = K",
         [](const char* p) {
             trenloui_keybinds_reset_player(1);
             trenloui_keybinds_init(p);
             return trenloui_keybinds_get_button(1, 8);
         }},
    };
    for (const EndToEnd& c : cases) {
        SCOPED_TRACE(c.platform);
        // A folder for the row, because three of the platforms use a file called keybinds.ini and
        // would otherwise load each other's.
        TempDir here;
        forget_stores();
        const std::string file = here.file(c.file), keys = here.file("keybinds.ini");
        if (!c.seed.empty())
            test_write_file(file, c.seed);
        TrenloLauncherCGameInfo info{};
        info.platform_name = c.platform;
        info.max_players = 2;
        info.per_player_sources = 1;
        auto model = std::make_unique<LauncherModel>();
        LauncherModel* m = model.get();
        launcher_model_init(m, nullptr, &info, nullptr);
        ASSERT_NE(m->profile, nullptr);
        // Every profile is given the same key path; stores with another file name find theirs in
        // the same folder.
        launcher_binds_load(m, here.file("config.ini").c_str(), keys.c_str());
        EXPECT_TRUE(launcher_binds_offered(m));
        // Read after the load and not before it, because with an empty seed it is the load that
        // writes the default file.
        const std::string before = test_read_file(file);

        // The capture works for the player chosen here, counted from 0. The caught code lands in
        // that player's key settings, and the next call passes it on to the store as player 1.
        m->config_player = 0;
        launcher_model_begin_capture(m, c.input);
        launcher_model_set_captured_key(m, c.code);
        launcher_binds_set_button(m, 1, c.input, m->settings.player_keys[0][c.input]);
        launcher_model_cancel_capture(m);
        EXPECT_FALSE(m->binds_write_failed);
        EXPECT_EQ(m->key_label[0][0][c.input], scancode_label(c.code));

        const std::string after = test_read_file(file);
        const std::vector<std::string> changed = changed_lines(before, after);
        // This must end the test on a mismatch, since the next line reads the first entry.
        ASSERT_EQ(changed.size(), 1u) << after;
        EXPECT_EQ(changed[0], c.changed);
        // Memory is dropped first, so the reload has to take the code from disk.
        forget_stores();
        EXPECT_EQ(c.reload(file.c_str()), c.code);
        EXPECT_EQ(test_read_file(file), after) << "a fresh load rewrites nothing";
    }
}

TEST_F(Stores, AResetThroughTheModelRestoresTheProfilesDefaults)
{
    const struct {
        const char* platform;
        i32 input;
        const char* shown;  // the default key's label
    } cases[] = {{"NINTENDO 64", 2, "Left Shift"}, {"NINTENDO ENTERTAINMENT SYSTEM", 4, "Z"},
                 {"SEGA GENESIS", 4, "Z"},         {"GAME BOY COLOR", 6, "Return"},
                 {"SUPER NINTENDO", 10, "Return"}, {"GAME BOY ADVANCE", 0, "Up"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        TempDir here;
        forget_stores();
        TrenloLauncherCGameInfo info{};
        info.platform_name = c.platform;
        info.max_players = 2;
        auto model = std::make_unique<LauncherModel>();
        LauncherModel* m = model.get();
        launcher_model_init(m, nullptr, &info, nullptr);
        // Neither file exists yet, so the first label checked is the profile's built-in default.
        launcher_binds_load(m, here.file("config.ini").c_str(), here.file("keybinds.ini").c_str());
        EXPECT_STREQ(m->key_label[0][0][c.input], c.shown);
        // 17 is the N key, which is none of the defaults in the table, so both the change and the
        // reset are visible.
        launcher_binds_set_button(m, 1, c.input, 17);
        EXPECT_STREQ(m->key_label[0][0][c.input], "N");
        launcher_binds_reset_player(m, 1);
        EXPECT_STREQ(m->key_label[0][0][c.input], c.shown);
        EXPECT_FALSE(m->binds_write_failed);
        // Slot 1 exists where the store has one; a player the store does not hold changes nothing.
        launcher_binds_set_button_slot(m, 1, c.input, 1, 18);
        const bool two_slots =
            std::strcmp(c.platform, "NINTENDO 64") == 0 || std::strcmp(c.platform, "GAME BOY COLOR") == 0;
        EXPECT_STREQ(m->key_label[0][1][c.input], two_slots ? "O" : "(unbound)");
        launcher_binds_set_button(m, 8, c.input, 18);
        EXPECT_STREQ(m->key_label[7][0][c.input], "(unbound)");
    }
}

TEST_F(Stores, TheConsoleProfileKeepsItsOwnFiles)
{
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.max_players = 2;
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, &info, nullptr);
    launcher_binds_load(model.get(), dir.file("config.ini").c_str(), dir.file("keybinds.ini").c_str());
    launcher_binds_set_button(model.get(), 1, 6, 14);
    // These are the files of the Nintendo 64, Genesis and Game Boy stores. Creating one here would
    // mean that a change went to the wrong profile's store.
    for (const char* other : {"input.cfg", "settings.ini", "runtime_prefs.ini"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(other))) << other;
    EXPECT_NE(test_read_file(dir.file("keybinds.ini")).find("cross"), std::string::npos);
}

TEST_F(Stores, N64PadBindingsGoToTheSharedControllerMap)
{
    TrenloLauncherCGameInfo info{};
    info.platform_name = "NINTENDO 64";
    info.max_players = 4;
    info.per_player_sources = 1;
    auto model = std::make_unique<LauncherModel>();
    LauncherModel* m = model.get();
    launcher_model_init(m, nullptr, &info, nullptr);
    const std::string cfg = dir.file("input.cfg");
    launcher_binds_load(m, dir.file("config.ini").c_str(), dir.file("keybinds.ini").c_str());
    EXPECT_STREQ(m->pad_label[0][3], "Start");
    // Kind 2 is an axis, and SDL's axis 4 is the left trigger. The label says LT whatever the
    // direction, while the file keeps the sign as axis-.
    launcher_binds_set_pad_button(m, 1, 3, 2, 4, -1);
    EXPECT_STREQ(m->pad_label[0][3], "LT");
    launcher_binds_set_pad_button(m, 1, 0, 1, 3, 0);
    EXPECT_STREQ(m->pad_label[0][0], "Y");
    const std::string text = test_read_file(cfg);
    // The leading line feed pins the match to the start of a line, so a commented or longer key
    // cannot satisfy it.
    EXPECT_NE(text.find("\npad.START.0=axis-:4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npad.A.0=button:3\n"), std::string::npos);
    // Player 2 asks for button 5 on the same input. The file has one pad map for all players, so
    // button 3 must survive.
    launcher_binds_set_pad_button(m, 2, 0, 1, 5, 0);
    EXPECT_NE(test_read_file(cfg).find("\npad.A.0=button:3\n"), std::string::npos) << "one map, set from player 1";
    EXPECT_FALSE(m->binds_write_failed);
}

// ---- config.ini's GamepadMap and pad profiles ----

struct SnesMap : Stores {
    TrenloLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    LauncherModel* m = model.get();
    std::string config = dir.file("config.ini");
    void SetUp() override
    {
        // The override hides the base version, so it has to call it, or the stores would keep what
        // an earlier test left in them.
        Stores::SetUp();
        info.platform_name = "SUPER NINTENDO";
        info.max_players = 2;
        info.per_player_sources = 1;
        launcher_model_init(m, nullptr, &info, nullptr);
    }
    // Can be called again within a test after config.ini has been replaced; the table test does so
    // for every row.
    void load() { launcher_binds_load(m, config.c_str(), dir.file("keybinds.ini").c_str()); }
    std::vector<std::string> labels(int p)
    {
        std::vector<std::string> out;
        for (int i = 0; i < k_snes_pad_sources; ++i)
            out.push_back(m->pad_label[p][i]);
        return out;
    }
};

TEST_F(SnesMap, ListsLabelsAndBindings)
{
    struct Case {
        const char* name;
        const char* file;                    // config.ini before ("" none)
        void (*act)(LauncherModel* m);       // after the load
        const char* p1[k_snes_pad_sources];  // player 1's labels, launcher order
        const char* p2_list;                 // ControlsP2 after, or null when it must be absent
    };
    // The launcher's order ends in Start and Back, but the file's list has Back and Start at
    // positions 4 and 5, before the face buttons. Player 2's row binds Start to what it already
    // is, so the written list is the whole set of defaults in file order. The right trigger with a
    // negative direction is refused, and L1 stays.
    const Case cases[] = {
        {"no GamepadMap section",
         "",
         nullptr,
         {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B", "A", "Y", "X", "L1", "R1", "Start", "Back"},
         nullptr},
        {"four items change positions 0 to 3 only",
         "[gamepadmap]\ncontrols = A, B , X,Y # mine\n",
         nullptr,
         {"A", "B", "X", "Y", "B", "A", "Y", "X", "L1", "R1", "Start", "Back"},
         nullptr},
        {"player 2's start to SDL button 6",
         "",
         [](LauncherModel* m) { launcher_binds_set_pad_button(m, 2, 10, 1, 6, 0); },
         {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B", "A", "Y", "X", "L1", "R1", "Start", "Back"},
         "DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb"},
        {"the right trigger with a negative direction",
         "",
         [](LauncherModel* m) { launcher_binds_set_pad_button(m, 1, 8, 2, 5, -1); },
         {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B", "A", "Y", "X", "L1", "R1", "Start", "Back"},
         nullptr},
        {"the left trigger and a cleared input",
         "",
         [](LauncherModel* m) {
             // Axis 4 with direction 0 is taken as the left trigger, shown as L2. Kind 0 on the
             // next line clears the input.
             launcher_binds_set_pad_button(m, 1, 8, 2, 4, 0);
             launcher_binds_set_pad_button(m, 1, 11, 0, 0, 0);
             launcher_binds_set_pad_button(m, 1, 4, 1, 15, 0);  // no such button: nothing
         },
         {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B", "A", "Y", "X", "L2", "R1", "Start", "(unbound)"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A list left by the row before would be read as this row's starting point.
        std::remove(config.c_str());
        if (*c.file)
            test_write_file(config, c.file);
        load();
        if (c.act)
            c.act(m);
        launcher_binds_refresh(m);
        for (int i = 0; i < k_snes_pad_sources; ++i)
            EXPECT_STREQ(m->pad_label[0][i], c.p1[i]) << "button " << i;
        std::string text;
        // In the row without a file or an action the test itself writes no config.ini, so the text
        // starts empty and the search below simply finds nothing.
        launcher_ini_read(config.c_str(), &text);
        const size_t at = text.find("ControlsP2 = ");
        if (c.p2_list) {
            ASSERT_NE(at, std::string::npos) << text;
            // 13 is the length of the searched key with its equals sign and blanks, so the
            // comparison covers just the value up to the line feed.
            EXPECT_EQ(text.substr(at + 13, text.find('\n', at) - at - 13), c.p2_list);
            EXPECT_STREQ(m->pad_label[1][10], "Start");
        } else
            EXPECT_EQ(at, std::string::npos) << text;
    }
    // The keyboard side of the profile reads the two-player key file.
    EXPECT_STREQ(m->key_label[0][0][10], "Return");
}

// A Controls list as the launcher writes it back reads as the same sources, whatever the file held: a
// NUL behind a blank, or a source cut to its field where the cut leaves a blank at its end.
TEST(SnesGamepadOrder, WrittenBackItReadsAsTheSameSources)
{
    // 46 letters, two blanks and a word: a cut shortly after the letters leaves a blank at the
    // end. Kept, it would be trimmed on the next read and the two readings would differ.
    const std::string long_source = std::string(46, 'x') + "  tail";
    // The NUL is added as a single character, because a string built from a literal would end at
    // it and lose the rest of the line.
    const std::string files[] = {
        std::string("[GamepadMap]\nControls = A, B ,0 ") + '\0' + "junk, X\n",
        "[GamepadMap]\nControls = A, " + long_source + ", X\n",
    };
    for (const std::string& file : files) {
        SnesPadSource first[k_snes_pad_sources], again[k_snes_pad_sources];
        snes_gamepad_parse_order(file, 0, first);
        // The joined list is wrapped in a section again and takes the same path as a file, so
        // writing and reading are tested as a pair.
        snes_gamepad_parse_order("[GamepadMap]\nControls = " + snes_gamepad_join(first) + "\n", 0, again);
        for (int i = 0; i < k_snes_pad_sources; ++i)
            EXPECT_STREQ(first[i], again[i]) << "source " << i;
    }
    // The loop shows that the two readings agree; this shows that they agree on the right text,
    // the 46 letters without the blank.
    SnesPadSource cut[k_snes_pad_sources];
    snes_gamepad_parse_order(files[1], 0, cut);
    EXPECT_EQ(std::string(cut[1]), std::string(46, 'x'));
}

TEST_F(SnesMap, PadProfilesApplySaveRenameAndDelete)
{
    // The two profiles cover the edges: one with a deadzone over the limit and a short list, one
    // with an empty deadzone, no name and a list of one.
    test_write_file(config, "[Controller.abc]\nControls = A, B, X, Y\nDeadzone = 250\nName = Blue pad\n"
                            "[Controller.def]\nDeadzone =\nControls = Start\n");
    load();
    launcher_model_set_source(m, 0, LAUNCHER_SOURCE_GAMEPAD, 7, "Pad", "abc");
    launcher_model_set_source(m, 1, LAUNCHER_SOURCE_GAMEPAD, 8, "Pad", "def");
    launcher_binds_apply_snes_pad_profile(m, 1);
    launcher_binds_apply_snes_pad_profile(m, 2);
    EXPECT_EQ(m->settings.deadzone_pct[0], 100) << "250 applies as 100";
    EXPECT_EQ(m->settings.deadzone_pct[1], 10) << "an empty deadzone applies as 10";
    EXPECT_STREQ(m->pad_name[0], "Blue pad");
    // This profile has no name, so the one given with the source stays.
    EXPECT_STREQ(m->pad_name[1], "Pad");
    EXPECT_STREQ(m->pad_label[0][0], "A") << "the profile's list became player 1's";
    // The one-item list replaces position 0 and nothing else is needed for the label to change.
    EXPECT_STREQ(m->pad_label[1][0], "Start");

    // The model call counts from 0 and the save from 1, so both mean player 2.
    launcher_model_set_deadzone(m, 1, 33);
    launcher_binds_save_snes_gamepad(m, 2);
    char value[64];
    EXPECT_EQ(snes_profile_get("DEF", "deadzone", value, sizeof value), 1) << "GUID and key without case";
    EXPECT_STREQ(value, "33");
    launcher_binds_rename_snes_gamepad(m, 2, "Red pad");
    EXPECT_STREQ(m->pad_name[1], "Red pad");
    // Renaming also sets this flag, which marks the name as the user's own.
    EXPECT_EQ(snes_profile_get("def", "NameCustom", value, sizeof value), 1);
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(launcher_binds_snes_profile_exists(m, 2), 1);

    launcher_binds_delete_snes_gamepad(m, 2);
    std::string text = test_read_file(config);
    // Cut at the second profile's header, the last section of the file, so that lines of the first
    // profile cannot satisfy the searches.
    const std::string section = text.substr(text.find("[Controller.def]"));
    for (const char* line : {"Controls = \n", "Name = \n", "Deadzone = \n", "NameCustom = 0\n"})
        EXPECT_NE(section.find(line), std::string::npos) << line << " in\n" << section;
    // The section is still in the file, but with its values emptied it no longer counts as a
    // profile.
    EXPECT_EQ(launcher_binds_snes_profile_exists(m, 2), 0);
    EXPECT_EQ(launcher_binds_snes_profile_exists(m, 1), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(m, 3), 0) << "players 1 and 2 only";
}

TEST_F(SnesMap, AVirtualPadsGuidNamesTheHydratedProfile)
{
    // SDL reads the hint when its joystick subsystem starts, so it has to come first. With the
    // HIDAPI driver off, that driver adds no pads of its own, and the test relies on the virtual
    // one being the sole pad.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    const int index = test_attach_virtual_pad();
    ASSERT_GE(index, 0) << SDL_GetError();
    LauncherPadInfo pads[8];
    const i32 count = launcher_input_poll(pads, 8, 0);
    ASSERT_EQ(count, 1);
    // The GUID becomes part of a section name below, so an empty one would make the rest of the
    // test meaningless.
    ASSERT_NE(pads[0].guid[0], '\0');

    // Written after the poll because the section has to carry the GUID that SDL reports for this
    // pad.
    test_write_file(config, std::string("[Controller.") + pads[0].guid +
                                "]\nName = Couch pad\nControls = Y, X\nDeadzone = 40\n");
    load();
    launcher_model_set_source(m, 0, LAUNCHER_SOURCE_GAMEPAD, 0, "", "");
    launcher_model_set_source(m, 1, LAUNCHER_SOURCE_GAMEPAD, 0, "", "");
    // Both players want a gamepad and have no GUID. The first takes the pad and its profile; the
    // second gets nothing, unlike on the PlayStation profile, where players share the last pad
    // left.
    launcher_binds_hydrate_snes_pad_names(m, pads, count);
    EXPECT_STREQ(m->settings.pad_guid[0], pads[0].guid);
    EXPECT_STREQ(m->pad_name[0], "Couch pad");
    EXPECT_EQ(m->settings.deadzone_pct[0], 40);
    EXPECT_STREQ(m->pad_label[0][0], "Y");
    EXPECT_STREQ(m->settings.pad_guid[1], "") << "player 1 holds the only pad";

    // The launcher lets go of its pads first, then the virtual one is detached, and SDL quits
    // last.
    launcher_input_shutdown();
    SDL_JoystickDetachVirtual(index);
    test_sdl_quit(SDL_INIT_GAMECONTROLLER);
}

// ---- input.cfg ----

TEST_F(Stores, N64FileReadsWritesAndLabels)
{
    const std::string path = dir.file("input.cfg");
    // Good lines are mixed with ones the reader must pass over: blanks around the equals sign, a
    // lower-case input name, an unknown device, a slot past the second and an axis without a
    // direction. Input A therefore keeps its default, key 27, although two lines seem to set it.
    test_write_file(path, "kb.A.0 = key:4\nkb.B.0=key:5\nkb.Z.0=key:6\npad.A.0=joyaxis-:3\nkb.a.0=key:9\n"
                          "kb.B.1=key:7\nmouse.A.0=key:1\nkb.L.2=key:1\nkb.R.0=axis:3\n");
    tlui_n64_binds_init(path.c_str());
    i32 kind = 0, value = 0;
    const struct {
        i32 device, input, slot, kind, value;
        const char* why;
    } reads[] = {
        {0, 0, 0, 1, 27, "blanks around \"=\" skip the line"},
        {0, 1, 0, 1, 5, "a plain line"},
        {0, 1, 1, 1, 7, "slot 1 after its slot 0"},
        {0, 2, 1, 0, -1, "a Z file line for slot 0 only leaves slot 1 none, not Space"},
        {1, 0, 0, 7, 3, "a raw joystick axis"},
        {0, 9, 0, 1, 8, "a field without its word skips the line"},
    };
    for (const auto& r : reads) {
        tlui_n64_binds_get(path.c_str(), r.device, r.input, r.slot, &kind, &value);
        EXPECT_EQ(kind, r.kind) << r.why;
        EXPECT_EQ(value, r.value) << r.why;
    }
    // Device 2 does not exist. The outputs are still written, as kind 0 and value -1, so a caller
    // never keeps the values of an earlier read.
    tlui_n64_binds_get(path.c_str(), 2, 0, 0, &kind, &value);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(value, -1);

    // A slot set to none stays none after a reload, and so does a kind outside the table.
    tlui_n64_binds_set(path.c_str(), 0, 0, 0, 0, -1);
    // Kind 9 has no form in the file. It is stored as none instead of producing a line that could
    // not be read back.
    tlui_n64_binds_set(path.c_str(), 0, 3, 0, 9, 12);
    const std::string text = test_read_file(path);
    EXPECT_EQ(text.rfind("# Pelvoran input bindings - managed by the launcher's\n", 0), 0u);
    EXPECT_NE(text.find("\nkb.A.0=none\n"), std::string::npos);
    EXPECT_NE(text.find("\nkb.START.0=none\n"), std::string::npos);
    // The last keyboard line stands before the first pad line: the writer groups the file by
    // device.
    EXPECT_LT(text.find("kb.STICK_RIGHT.1="), text.find("pad.A.0="));
    // No init follows: the next read loads the file by itself.
    tlui_n64_binds_forget();
    tlui_n64_binds_get(path.c_str(), 0, 0, 0, &kind, &value);
    EXPECT_EQ(kind, 0) << "none reads back as none, not the default key 27";
    tlui_n64_binds_get(path.c_str(), 0, 3, 0, &kind, &value);
    EXPECT_EQ(kind, 0);
    tlui_n64_binds_reset_device(path.c_str(), 0);
    // 44 is Space, the default second key of this input, which the file's lone slot 0 line had
    // cleared earlier.
    tlui_n64_binds_get(path.c_str(), 0, 2, 1, &kind, &value);
    EXPECT_EQ(value, 44);

    // Kinds 2 to 4 are SDL's named buttons and axes, 5 to 7 the raw joystick ones, which show a
    // number. The three bytes are a UTF-8 dash, used for no binding and for an unknown kind alike.
    // Known kinds with an index past the names fall back to a general word.
    const struct {
        i32 kind, value;
        const char* text;
    } labels[] = {{2, 20, "Button"}, {5, 3, "Btn 3"},      {0, 0, "\xE2\x80\x94"}, {12, 1, "\xE2\x80\x94"},
                  {2, 10, "RB"},     {4, 1, "L-Stick Up"}, {3, 9, "Axis+"},        {1, 4, "A"},
                  {1, 0, "Key 0"},   {7, 2, "Axis 2-"}};
    char out[32];
    for (const auto& l : labels) {
        tlui_n64_binds_label(l.kind, l.value, out, sizeof out);
        EXPECT_STREQ(out, l.text) << l.kind << " " << l.value;
    }
    // A buffer of 4 holds three letters and the NUL.
    tlui_n64_binds_label(6, 1, out, 4);
    EXPECT_STREQ(out, "Axi") << "cut to the buffer";
}

// ---- the four-player key store ----

TEST_F(Stores, NesDefaultFileAndCameraKeys)
{
    const std::string path = dir.file("keybinds.ini");
    // The file does not exist yet; this first read creates it with the defaults, which the checks
    // below then look at.
    EXPECT_EQ(tlui_nes_binds_get(path.c_str(), 1, 6), 49);
    const std::string text = test_read_file(path);
    for (const char* section : {"[player1]", "[player2]", "[zapper]", "[camera]", "[gamepad1]", "[gamepad2]"})
        EXPECT_NE(text.find(section), std::string::npos) << section;
    EXPECT_EQ(text.find("[player3]"), std::string::npos);
    EXPECT_NE(text.find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"), std::string::npos);
    EXPECT_NE(text.find("look_up = Keypad 8\n"), std::string::npos);

    // No camera section, then a file with some camera keys.
    test_write_file(path, "[player1]\nup = W\n");
    // Loading is also a write here: a file without the camera section gets one, with all its
    // default keys.
    tlui_nes_binds_init(path.c_str());
    EXPECT_EQ(tlui_nes_binds_get(path.c_str(), 0, 0), 26);
    EXPECT_NE(test_read_file(path).find("[camera]\nlook_up = Keypad 8\n"), std::string::npos);
    EXPECT_NE(test_read_file(path).find("toggle = Keypad 0\n"), std::string::npos);
    test_write_file(path, "[camera]\nlook_up = U\nreset = R\n");
    tlui_nes_binds_init(path.c_str());
    const std::string grown = test_read_file(path);
    // The missing keys join the existing section after its last line, and the two the user set
    // keep their place and value.
    EXPECT_EQ(grown.rfind("[camera]\nlook_up = U\nreset = R\nlook_down = Keypad 2\n", 0), 0u) << grown;
    // The section header and its line feed take 9 characters, so the one allowed look_up starts at
    // 9, and a search from 10 finds a second copy only.
    EXPECT_EQ(grown.find("look_up", 10), std::string::npos) << "only the missing keys";
    EXPECT_EQ(tlui_nes_camera_bind_get(path.c_str(), 0), 24);
    EXPECT_EQ(tlui_nes_camera_bind_get(path.c_str(), 12), 0);
}

TEST_F(Stores, NesSectionsZapperAndMouseKeys)
{
    const std::string path = dir.file("keybinds.ini");
    // Section names must match exactly while key names need not, and a fifth player has no place
    // in the store. So player 1 keeps 82, the Up key, although two lines offer W.
    test_write_file(path, "[Player1]\nup = W\n[player5]\nup = W\n[player2]\nUP = Q\n[zapper]\nmouse = Yes\n"
                          "crosshair = on\n");
    tlui_nes_binds_init(path.c_str());
    EXPECT_EQ(tlui_nes_binds_get(path.c_str(), 0, 0), 82) << "\"[Player1]\" selects nothing";
    EXPECT_EQ(tlui_nes_binds_get(path.c_str(), 1, 0), 20) << "keys without regard to case";
    i32 mouse = -1, crosshair = -1;
    tlui_nes_zapper_get(path.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 1) << "\"Yes\" is on";
    EXPECT_EQ(crosshair, 0) << "\"on\" is off";

    // Mouse buttons are written as "Mouse1".."Mouse5" and read back, not lost as "None".
    tlui_nes_binds_set(path.c_str(), 2, 4, 515);
    EXPECT_NE(test_read_file(path).find("[player3]\na = Mouse3\n"), std::string::npos) << test_read_file(path);
    tlui_nes_binds_forget();
    EXPECT_EQ(tlui_nes_binds_get(path.c_str(), 2, 4), 515);
    tlui_nes_binds_reset(path.c_str(), 2);
    // The third player has no default keys, so a reset means empty, not a copy of another
    // player's.
    EXPECT_EQ(tlui_nes_binds_get(path.c_str(), 2, 4), 0);
    EXPECT_NE(test_read_file(path).find("[player3]\na = None\n"), std::string::npos);

    // Setting the light gun before any load still writes both keys.
    const std::string fresh = dir.file("fresh.ini");
    tlui_nes_binds_forget();
    // Any value but zero counts as on: 5 is written as true. With nothing loaded before, both keys
    // must still appear, and no player sections with them.
    tlui_nes_zapper_set(fresh.c_str(), 0, 5);
    EXPECT_EQ(test_read_file(fresh), "[zapper]\nmouse = false\ncrosshair = true\n");
}

// ---- the sectioned store ----

TEST_F(Stores, GenesisSectionRewrite)
{
    const std::string path = dir.file("settings.ini");
    test_write_file(path, "[input.p1]\nkey.Up = 26\n# key.A = 4\n\n\n[other]\nx = 1\n");
    tlui_genesis_binds_set_key(path.c_str(), 1, 6, 54);
    std::string text = test_read_file(path);
    // The search text is 6 characters long, so the tail begins right after the last line the file
    // had before.
    const std::string tail = text.substr(text.find("x = 1\n") + 6);
    const std::vector<std::string> lines = launcher_ini_lines(tail);
    // One blank line, the header, 12 key lines and 12 pad lines make 26. Button 6 is therefore at
    // 2 + 6 = 8, and the first pad line at 2 + 12 = 14.
    ASSERT_EQ(lines.size(), 26u) << tail;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "[input.p2]");
    EXPECT_EQ(lines[2], "key.Up = 12");
    EXPECT_EQ(lines[8], "key.C = 54");
    EXPECT_EQ(lines[14], "pad.Up = button:11");

    tlui_genesis_binds_set_key(path.c_str(), 0, 0, 82);
    text = test_read_file(path);
    // The missing keys are added below the section's last line, and the commented key.A stays a
    // comment: it is neither read nor filled in.
    EXPECT_EQ(text.rfind("[input.p1]\nkey.Up = 82\n# key.A = 4\nkey.Down = 81\n", 0), 0u) << text;
    EXPECT_NE(text.find("pad.Mode = button:4\n\n\n[other]\nx = 1\n"), std::string::npos)
        << "new lines after the last non-blank line; the blank lines stay before the next section";

    // Axes keep their direction; a lower-case key is not a button.
    test_write_file(path, "[input.p3]\npad.Z = axis:5:-\npad.Y = axis:5\nkey.up = 9\nkey.Up=7\n");
    tlui_genesis_binds_init(path.c_str());
    i32 kind = 0, index = 0, direction = 0;
    // The return value is the direction itself, -1 or 1, also when the caller passes null for the
    // outputs as in the later call.
    EXPECT_EQ(tlui_genesis_binds_get_pad(path.c_str(), 2, 10, &kind, &index, &direction), -1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(tlui_genesis_binds_get_pad(path.c_str(), 2, 9, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(tlui_genesis_binds_get_key(path.c_str(), 2, 0), 7);
    // Changing one key rewrites the player's lines, which lets the test see how the axes are
    // written: the one without a direction now gets an explicit plus.
    tlui_genesis_binds_set_key(path.c_str(), 2, 1, 3);
    text = test_read_file(path);
    EXPECT_NE(text.find("pad.Z = axis:5:-\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pad.Y = axis:5:+\n"), std::string::npos);
    EXPECT_NE(text.find("key.up = 9\n"), std::string::npos) << "not a line of the store";
    tlui_genesis_binds_reset(path.c_str(), 2);
    text = test_read_file(path);
    // For the third player a reset clears the keys to 0 but gives the pad its default buttons
    // back.
    EXPECT_NE(text.find("key.Up = 0\n"), std::string::npos);
    EXPECT_NE(text.find("pad.Z = button:10\n"), std::string::npos);
    EXPECT_EQ(tlui_genesis_binds_get_key(path.c_str(), 4, 0), 0);
}

// ---- runtime_prefs.ini ----

TEST_F(Stores, GbOneSlotAKey)
{
    const std::string path = dir.file("runtime_prefs.ini");
    // A key may sit in one slot only, so a load has to choose when two lines claim it. In the
    // first row 82 is Up's own default, so the changed binding of A keeps it and Up's slot 0 reads
    // 0.
    const struct {
        const char* file;
        i32 button, slot, code;  // the slot that keeps the code
        i32 lost_button, lost_slot;
        const char* why;
    } loads[] = {
        {"keyboard.up.0=key:82\nkeyboard.a.0=key:82\n", 4, 0, 82, 0, 0, "a changed binding wins over a default"},
        {"keyboard.up.1=key:60\nkeyboard.down.0=key:60\n", 1, 0, 60, 0, 1, "slot 0 over slot 1"},
        {"keyboard.a.1=key:61\nkeyboard.b.1=key:61\n", 4, 1, 61, 5, 1, "the lower button"},
    };
    for (const auto& l : loads) {
        test_write_file(path, l.file);
        tlui_gb_binds_init(path.c_str());
        EXPECT_EQ(tlui_gb_binds_get_slot(path.c_str(), l.button, l.slot), l.code) << l.why;
        EXPECT_EQ(tlui_gb_binds_get_slot(path.c_str(), l.lost_button, l.lost_slot), 0) << l.why;
    }

    // Covers what a hand-edited file may hold: a foreign line, blanks around the key, a CR, a
    // commented binding and a last line without a line feed.
    test_write_file(path, "volume = 7\n  keyboard.up.0 =key:5\r\n# keyboard.a.0=key:1\nlast=1");
    tlui_gb_binds_init(path.c_str());
    EXPECT_EQ(tlui_gb_binds_get(path.c_str(), 0), 5);
    // 26 is the W key, the default of Up's slot 1. Binding it to another button takes it away from
    // there.
    tlui_gb_binds_set_slot(path.c_str(), 4, 0, 26);
    EXPECT_EQ(tlui_gb_binds_get_slot(path.c_str(), 0, 1), 0) << "W left up's slot 1";
    tlui_gb_binds_set_slot(path.c_str(), 4, 0, 512);
    EXPECT_EQ(tlui_gb_binds_get(path.c_str(), 4), 26) << "code 512 changes nothing";
    const std::vector<std::string> lines = launcher_ini_lines(test_read_file(path));
    // The file's 4 lines stay, one of them being a binding rewritten in place. Eight buttons with
    // two slots make 16 bindings, so 15 are appended.
    ASSERT_EQ(lines.size(), 4u + 15u);
    EXPECT_EQ(lines[0], "volume = 7");
    EXPECT_EQ(lines[1], "keyboard.up.0=key:5");
    EXPECT_EQ(lines[2], "# keyboard.a.0=key:1");
    EXPECT_EQ(lines[3], "last=1");
    EXPECT_EQ(lines[4], "keyboard.up.1=none");
    // Button 4, slot 0 is binding 8 of 16, or 7 once the line already present is left out: 4 + 7 =
    // 11.
    EXPECT_EQ(lines[11], "keyboard.a.0=key:26");
    EXPECT_EQ(lines[12], "keyboard.a.1=key:13");
    EXPECT_EQ(lines[16], "keyboard.start.1=none");
    tlui_gb_binds_set(nullptr, 0, 4);
    EXPECT_EQ(tlui_gb_binds_get(nullptr, 0), 4) << "no path: memory only";
}

// ---- the two-player keybinds.ini ----

TEST_F(Stores, TwoPlayerFileAndButtonWord)
{
    std::filesystem::create_directory(dir.file("cfg"));
    // Loading prints a message, which is caught here and checked further down.
    testing::internal::CaptureStdout();
    // The name passed in is not the file used: the store keeps its own keybinds.ini in the same
    // folder.
    trenloui_keybinds_init(dir.file("cfg/game.ini").c_str());
    EXPECT_EQ(trenloui_keybinds_path(), dir.file("cfg/keybinds.ini"));
    {
        // Without a separator the file is the working folder's.
        const std::filesystem::path was = std::filesystem::current_path();
        // The working folder belongs to the whole process, so it is put back before the block
        // ends.
        std::filesystem::current_path(dir.path());
        trenloui_keybinds_init("game.ini");
        EXPECT_EQ(trenloui_keybinds_path(), "keybinds.ini");
        EXPECT_TRUE(std::filesystem::exists(dir.file("keybinds.ini")));
        std::filesystem::current_path(was);
    }
    const std::string path = dir.file("cfg/keybinds.ini");
    const std::string written = test_read_file(path);
    EXPECT_NE(written.find("[player1]\na       = X\nb       = Z\n"), std::string::npos) << written;
    EXPECT_NE(written.find("l3      = None\n"), std::string::npos);

    // Player 3 is unknown to this store, blanks and case around START do not matter, and an empty
    // value clears the key. Player 1 is not mentioned and keeps Return, code 40.
    test_write_file(path, "[player3]\nstart = Q\n[player2]\n START = tab \nup=\n");
    trenloui_keybinds_init(path.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Keybinds] Loaded " + path + "\n"), std::string::npos) << out;
    EXPECT_EQ(trenloui_keybinds_get_button(0, 6), 40);
    EXPECT_EQ(trenloui_keybinds_get_button(1, 6), 40) << "player 1 is also 1";
    EXPECT_EQ(trenloui_keybinds_get_button(2, 6), 43);
    EXPECT_EQ(trenloui_keybinds_get_button(2, 8), 0);
    EXPECT_EQ(trenloui_keybinds_get_button(1, 16), 0);
    EXPECT_STREQ(trenloui_keybinds_button_name(16), "?");
    EXPECT_STREQ(trenloui_keybinds_button_name(13), "r2");

    u8 held[512] = {};
    held[82] = 1;
    // Code 82 is the Up key. Up is button 8 in the getter but bit 7 in this mask, 1 << 7 = 128, so
    // the two numberings must not be mixed.
    EXPECT_EQ(trenloui_keybinds_read_player(held, 1), 128u);
    EXPECT_EQ(trenloui_keybinds_read_player(nullptr, 1), 0u);
    // Codes the file or a caller gave past the state array read as not held, never past its end.
    trenloui_keybinds_set_button(1, 0, 515);
    trenloui_keybinds_set_button(1, 1, 600);
    u8 few[100] = {};
    std::memset(few, 1, sizeof few);
    // Twelve bits can be set. All 100 entries are held, so a bit is missing exactly where the
    // key's code is 100 or more: bits 11, 9 and 3, which leaves 4095 - 2568 = 1527.
    EXPECT_EQ(trenloui_keybinds_read_player_n(few, 100, 1), 0xFFFu & ~(1u << 11 | 1u << 9 | 1u << 3))
        << "a (515), b (600) and select (229) lie past the 100 entries";
}

}  // namespace KV_TEST_FILE

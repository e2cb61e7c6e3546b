// config.ini as the settings store of the games that keep their settings there: what the loader takes
// and refuses, that a save rewrites only the changed keys' lines and keeps the rest of the file, that a
// file it cannot read safely stays as it was, and that this console's own game never touches it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/ini_file.h"
#include "launcher/settings_store.h"
#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// The members are built in the order written: the folder first, then the path inside it, and the
// game info keeps a bare pointer into that path's text. A copied or moved Store, or a path given a
// longer text later, could leave that pointer dangling, so each test builds its own and leaves it
// in place.
struct Store {
    TempDir dir;
    std::string path = dir.file("config.ini");
    // The braces zero the whole info, so every capability starts as not offered and its gate is
    // closed. A test that needs such a key read sets the flag before it loads.
    TrenloLauncherCGameInfo game{};
    std::unique_ptr<TrenloLauncherCSettings> settings = std::make_unique<TrenloLauncherCSettings>();
    // Without a platform name that launcher_settings_supported accepts, a load would leave the
    // settings alone and a save would write nothing, and the tests below would have nothing to
    // observe.
    Store()
    {
        game.platform_name = "Super Nintendo";
        game.config_ini_path = path.c_str();
        // All bytes zero gives a known start: a member that is still 0 after a load was either
        // refused or read as 0. Clearing it this way is valid only while the settings hold plain
        // members, without constructors of their own.
        std::memset(settings.get(), 0, sizeof(*settings));
    }
    // Puts the text on disk and loads it over the settings as they stand. Nothing is reset in
    // between, so a value set before the call, or by an earlier load, survives whenever its key is
    // missing or refused. The returned pointer belongs to the Store and is the same on each call.
    TrenloLauncherCSettings* load(const std::string& text)
    {
        test_write_file(path, text);
        launcher_settings_load(settings.get(), &game);
        return settings.get();
    }
};

TEST(LauncherSettingsStore, OnlyTheSuperNintendoSystemUsesIt)
{
    TrenloLauncherCGameInfo game{};
    // Neither a null info nor one whose platform name is null counts as supported, so a caller may
    // ask before anything is filled in.
    EXPECT_EQ(launcher_settings_supported(nullptr), 0);
    EXPECT_EQ(launcher_settings_supported(&game), 0);
    for (const char* name : {"SUPER NINTENDO", "super nintendo", "Super Nintendo"}) {
        game.platform_name = name;
        EXPECT_EQ(launcher_settings_supported(&game), 1) << name;
    }
    // The name has to match whole. One trailing blank is enough to fail, and so is the last word
    // alone.
    for (const char* name : {"PLAYSTATION", "SUPER NINTENDO ", "NINTENDO"}) {
        game.platform_name = name;
        EXPECT_EQ(launcher_settings_supported(&game), 0) << name;
    }
    // The path is still null here, and the platform is the refused "NINTENDO" of the loop's last
    // round: the default name depends on neither. An empty path gets the same default, while one
    // that is set comes back as given.
    EXPECT_STREQ(launcher_settings_path(&game), "config.ini");
    game.config_ini_path = "";
    EXPECT_STREQ(launcher_settings_path(&game), "config.ini");
    game.config_ini_path = "/x/y.ini";
    EXPECT_STREQ(launcher_settings_path(&game), "/x/y.ini");
}

TEST(LauncherSettingsStore, TheLoaderTakesOnlyWholeValuesInRangeUnderTheirSection)
{
    Store s;
    // Two gates are opened, for VSync and Shader. The one for DisplayAspect stays closed, which is
    // why its line below changes nothing although it stands in the right section.
    s.game.vsync_modes_offered = 1;
    s.game.shader_offered = 1;
    // Starting values other than 0 tell a refused key from one that was read as 0.
    s.settings->scale = 3;
    s.settings->volume = 50;
    const std::string long_shader(512, 'a');
    // The sample mixes line ends, letter case and blanks around names and headers, all of which
    // the loader has to take. Its Volume keys come in pairs: a good line, then one without a value
    // that must not disturb it.
    TrenloLauncherCSettings* got = s.load("[graphics]\r\n"
                                          "vsync = Adaptive\r\n"
                                          "WINDOWSCALE=9\n"
                                          "WindowScale = 4x\n"
                                          "Shader = /shaders/crt #1; best.glsl\n"
                                          "OutputMethod = opengl ; the default\n"
                                          "DisplayAspect = 8:7\n"  // gate closed: not read
                                          "  [ Sound ]  \n"
                                          "Volume = 80 ; loud\n"
                                          "AudioFreq = 7999\n"
                                          "EnableAudio = TRUE\n"
                                          "Volume\n"  // no '='
                                          "[Controller]\n"
                                          "SourceP2 = 2\n"
                                          "GuidP1 = 03000000de280000ff11000001000000\n"
                                          "[GamepadMap]\n"
                                          "DeadzoneP2 = 15\n");
    // The names are stored as numbers: "Adaptive" becomes 3 here, and "opengl" becomes 2 below
    // once the blank and the comment after it are cut off.
    EXPECT_EQ(got->vsync, 3);
    EXPECT_EQ(got->scale, 3) << "9 is out of range and \"4x\" does not parse whole";
    EXPECT_STREQ(got->shader_path, "/shaders/crt #1; best.glsl") << "texts are not cut at comment characters";
    EXPECT_EQ(got->output_method, 2);
    EXPECT_EQ(got->aspect, 0);
    // 80 replaces the 50 set above, and the later bare "Volume" line does not undo it. AudioFreq
    // at 7999 is refused as out of range, so the frequency keeps its starting 0.
    EXPECT_EQ(got->volume, 80);
    EXPECT_EQ(got->audio_freq, 0);
    EXPECT_EQ(got->audio_enabled, 1);
    // Players count from 1 in the key names and from 0 in the arrays, so SourceP2 lands in element
    // 1 and GuidP1 in element 0.
    EXPECT_EQ(got->player_source[1], 2);
    EXPECT_STREQ(got->pad_guid[0], "03000000de280000ff11000001000000");
    EXPECT_EQ(got->deadzone_pct[1], 15);

    // A shader path of 512 bytes does not fit its member with its NUL: ignored; 511 fits.
    s.load("[Graphics]\nShader = " + long_shader + "\n");
    // The text is the one from the first load: a value that does not fit is dropped whole, not cut
    // to size, and the old one stays.
    EXPECT_STREQ(got->shader_path, "/shaders/crt #1; best.glsl");
    s.load("[Graphics]\nShader = " + long_shader.substr(1) + "\n");
    EXPECT_EQ(std::strlen(got->shader_path), 511u);
}

TEST(LauncherSettingsStore, ValueNamesReadInAnyCase)
{
    // Each row names its member by byte offset, so that one loop can check settings of different
    // names. Every member listed must be an i32, since the loop copies exactly that many bytes.
    struct Case {
        const char* line;
        size_t offset;
        i32 want;
    };
    // A wanted 9 means the line was refused, as the loop puts 9 into the member first and no
    // accepted row gives that number. The words are not shared between keys: "2" is no name for
    // VSync and "yes" is none for LinearFiltering.
    const Case cases[] = {
        {"VSync = TRUE", offsetof(TrenloLauncherCSettings, vsync), 1},
        {"VSync = 0", offsetof(TrenloLauncherCSettings, vsync), 2},
        {"VSync = False", offsetof(TrenloLauncherCSettings, vsync), 2},
        {"VSync = 2", offsetof(TrenloLauncherCSettings, vsync), 9},  // not a name: unchanged
        {"DisplayAspect = crt", offsetof(TrenloLauncherCSettings, aspect), 0},
        {"DisplayAspect = squarepixels", offsetof(TrenloLauncherCSettings, aspect), 1},
        {"DisplayAspect = 1:1", offsetof(TrenloLauncherCSettings, aspect), 2},
        {"DisplayAspect = 16:9", offsetof(TrenloLauncherCSettings, aspect), 9},
        {"OutputMethod = sdl-software", offsetof(TrenloLauncherCSettings, output_method), 1},
        {"OutputMethod = Vulkan", offsetof(TrenloLauncherCSettings, output_method), 9},
        {"LinearFiltering = false", offsetof(TrenloLauncherCSettings, scaling_filter), 0},
        {"LinearFiltering = 1", offsetof(TrenloLauncherCSettings, scaling_filter), 1},
        {"LinearFiltering = 2", offsetof(TrenloLauncherCSettings, scaling_filter), 9},
        {"LinearFiltering = yes", offsetof(TrenloLauncherCSettings, scaling_filter), 9},
    };
    for (const Case& c : cases) {
        Store s;
        // VSync and DisplayAspect are gated, so both gates are opened for all rows. With a gate
        // closed the rows for that key would stay at 9 whatever they said.
        s.game.vsync_modes_offered = 1;
        s.game.aspect_flag = 1;
        i32 nine = 9;
        // Copying bytes, rather than writing through a cast pointer, keeps the access by offset
        // well defined.
        std::memcpy(reinterpret_cast<char*>(s.settings.get()) + c.offset, &nine, sizeof nine);
        s.load(std::string("[Graphics]\n") + c.line + "\n");
        i32 got = 0;
        std::memcpy(&got, reinterpret_cast<char*>(s.settings.get()) + c.offset, sizeof got);
        EXPECT_EQ(got, c.want) << c.line;
    }
}

TEST(LauncherSettingsStore, KeysOutsideSectionsGatedRowsAndOverlongLinesAreSkipped)
{
    Store s;
    s.settings->volume = 10;
    s.settings->run_ahead = 1;
    // 11 characters and 2100 blanks make a line of 2111. Were it cut or trimmed instead of
    // skipped, it would still read as a valid 90.
    const std::string long_line = "Volume = 90" + std::string(2100, ' ');
    s.load("Volume = 20\n"
           "[General]\nRunAhead = 3\n"
           "[Sound]\n" +
           long_line + "\n" + "[Rewind]\nEnabled = 1\n");
    // Neither 20, which stands before any section header, nor 90 from the overlong line was taken.
    EXPECT_EQ(s.settings->volume, 10);
    EXPECT_EQ(s.settings->run_ahead, 1) << "the run-ahead capability is off";
    // The header and key after the overlong line have no effect either, as the info's offers are
    // all still zero.
    EXPECT_EQ(s.settings->rewind_enabled, 0);
    // Only the flag changes before the same file is loaded again, so the step from 1 to 3 shows
    // that the gate alone had held the key back.
    s.game.run_ahead_offered = 1;
    launcher_settings_load(s.settings.get(), &s.game);
    EXPECT_EQ(s.settings->run_ahead, 3);
}

TEST(LauncherSettingsStore, SavingAChangedVolumeRewritesOnlyItsLine)
{
    Store s;
    // Everything a careless rewrite would damage is here: comments, blank lines, unchanged keys in
    // the same section, and a second Volume under another header.
    const std::string before = "# the game's own settings\n"
                               "[Graphics]\n"
                               "WindowScale = 3\n"
                               "; keep me\n"
                               "\n"
                               "[Sound]\n"
                               "EnableAudio = true\n"
                               "Volume=70   \n"
                               "AudioFreq = 48000\n"
                               "\n"
                               "[Other]\n"
                               "Volume = 1\n";
    s.load(before);
    EXPECT_EQ(s.settings->volume, 70);
    // A save writes the keys whose values differ between the two copies, so the baseline has to be
    // taken after the load and before the change.
    TrenloLauncherCSettings previous = *s.settings;
    s.settings->volume = 85;
    EXPECT_TRUE(launcher_settings_save(s.settings.get(), &previous, &s.game));
    std::string want = before;
    // "Volume=70" and its three blanks are the 12 characters replaced. The new line takes the "Key
    // = value" form and the trailing blanks go with the old one. The other Volume line has blanks
    // around its '=', so the search cannot hit it.
    want.replace(want.find("Volume=70   "), 12, "Volume = 85");
    EXPECT_EQ(test_read_file(s.path), want);
}

TEST(LauncherSettingsStore, AGamepadSourceAlsoWritesItsEnableKey)
{
    Store s;
    s.load("[Controller]\nSourceP1 = 0\n");
    TrenloLauncherCSettings previous = *s.settings;
    s.settings->player_source[0] = 2;
    s.settings->volume = 101;  // out of range: never written
    EXPECT_TRUE(launcher_settings_save(s.settings.get(), &previous, &s.game));
    // SourceP1 is replaced where it stood. The enable key has no section yet, so one is added at
    // the end after an empty line. The refused volume leaves no trace and does not make the save
    // fail.
    EXPECT_EQ(test_read_file(s.path), "[Controller]\nSourceP1 = 2\n\n[GamepadMap]\nEnableGamepad1 = true\n");

    // A fresh baseline takes in the 101 as well, so from here on the volume no longer counts as
    // changed.
    previous = *s.settings;
    s.settings->player_source[0] = 1;
    std::strcpy(s.settings->pad_guid[1], "abc\ndef");  // a line end never reaches the file
    std::strcpy(s.settings->msu1_dir, "/msu");         // gated off
    EXPECT_TRUE(launcher_settings_save(s.settings.get(), &previous, &s.game));
    // Moving the source from 2 to 1 turns the enable key to false on its existing line; no second
    // one is added.
    EXPECT_EQ(test_read_file(s.path), "[Controller]\nSourceP1 = 1\n\n[GamepadMap]\nEnableGamepad1 = false\n");
}

TEST(LauncherSettingsStore, ThisConsolesOwnGameNeverReadsOrWritesConfigIni)
{
    Store s;
    s.game.platform_name = "PLAYSTATION";
    s.settings->volume = 5;
    s.load("[Sound]\nVolume = 80\n");
    EXPECT_EQ(s.settings->volume, 5);
    TrenloLauncherCSettings previous = *s.settings;
    s.settings->volume = 60;
    // A save that has nothing to do for this platform reports success, so a caller need not ask
    // first whether the store is supported. The changed volume is simply not written.
    EXPECT_TRUE(launcher_settings_save(s.settings.get(), &previous, &s.game));
    EXPECT_EQ(test_read_file(s.path), "[Sound]\nVolume = 80\n");

    const std::string absent = s.dir.file("absent.ini");
    s.game.config_ini_path = absent.c_str();
    EXPECT_TRUE(launcher_settings_save(s.settings.get(), &previous, &s.game));
    struct stat st;
    EXPECT_NE(stat(absent.c_str(), &st), 0) << "no file is created for it";
}

TEST(LauncherSettingsStore, AFileThatCannotBeReadSafelyIsLeftAsItWas)
{
    Store s;
    // Both copies start as zeros and nothing is loaded, so the volume of 60 is the one change that
    // each of the three saves below tries to write.
    TrenloLauncherCSettings previous = *s.settings;
    s.settings->volume = 60;

    // A folder at the path, and a file far too large to be the game's settings.
    mkdir(s.path.c_str(), 0755);
    // The refusal is reported on stderr. Capturing it keeps the test log quiet and lets the
    // message be checked.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(launcher_settings_save(s.settings.get(), &previous, &s.game));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not saved"), std::string::npos);
    struct stat st;
    // ASSERT and not EXPECT: when stat fails it leaves st unfilled, and the next line would read
    // garbage.
    ASSERT_EQ(stat(s.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    const std::string big_path = s.dir.file("big.ini");
    // The start is a well-formed section and the rest one line of 5 * 2^20 = 5,242,880 '#'
    // characters, so the size is the sole reason to refuse it.
    const std::string big = "[Sound]\nVolume = 10\n" + std::string(5u << 20, '#');
    test_write_file(big_path, big);
    s.game.config_ini_path = big_path.c_str();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(launcher_settings_save(s.settings.get(), &previous, &s.game));
    // The text is dropped, but the capture still has to be ended, as GoogleTest allows one at a
    // time.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(test_read_file(big_path), big);

    // A missing file is created with the changed keys.
    const std::string fresh = s.dir.file("fresh.ini");
    s.game.config_ini_path = fresh.c_str();
    EXPECT_TRUE(launcher_settings_save(s.settings.get(), &previous, &s.game));
    EXPECT_EQ(test_read_file(fresh), "[Sound]\nVolume = 60\n");
}

// What the target held, and the temporary's text, at the moment the writer was about to rename.
std::string s_target_at_rename, s_temp_at_rename, s_target_path;

TEST(LauncherSettingsStore, TheNewFileIsWholeBesideTheOldOneBeforeItReplacesIt)
{
    Store s;
    s.load("[Sound]\nVolume = 10\nAudioFreq = 48000\n");
    TrenloLauncherCSettings previous = *s.settings;
    s.settings->volume = 20;
    s.settings->audio_freq = 44100;
    // The hook below captures nothing, so the path goes in and the two texts come out through
    // variables at namespace scope. The texts are cleared first, so that a hook that never ran
    // shows up as empty strings.
    s_target_path = s.path;
    s_target_at_rename.clear();
    s_temp_at_rename.clear();
    psx::atomic_write_set_before_rename_hook([](const char* temp) {
        s_target_at_rename = test_read_file(s_target_path);
        s_temp_at_rename = test_read_file(temp);
    });
    // The result is kept and checked only after the hook is removed; otherwise a later atomic
    // write would still run it.
    const bool saved = launcher_settings_save(s.settings.get(), &previous, &s.game);
    psx::atomic_write_set_before_rename_hook(nullptr);
    EXPECT_TRUE(saved);
    EXPECT_EQ(s_target_at_rename, "[Sound]\nVolume = 10\nAudioFreq = 48000\n") << "a crash here keeps the old file";
    EXPECT_EQ(s_temp_at_rename, "[Sound]\nVolume = 20\nAudioFreq = 44100\n") << "both keys in one replacement";
    EXPECT_EQ(test_read_file(s.path), s_temp_at_rename);
}

TEST(LauncherIniFile, OneKeyIsSetInItsSectionAndEveryOtherLineStays)
{
    // The text before, the key to set and the whole text expected after. Comparing entire texts
    // also catches a change to a line the call had no business with.
    struct Case {
        const char* before;
        const char* section;
        const char* key;
        const char* after;
    };
    // The value set is 7 in all rows. A line that is replaced takes the spelling of the key as
    // passed, so "volume\t = 1" becomes "Volume = 7", while a second active line of the same key
    // keeps its 2.
    const Case cases[] = {
        // The first active line of the key, matched without regard to case and with blanks before '='.
        {"[sound]\nvolume\t = 1\nVolume = 2\n", "Sound", "Volume", "[sound]\nVolume = 7\nVolume = 2\n"},
        // A longer key that starts with the same letters is another key.
        {"[Sound]\nVolumeBoost=1\n", "Sound", "Volume", "[Sound]\nVolumeBoost=1\nVolume = 7\n"},
        // A commented line of the key is taken when no active one exists.
        {"[Sound]\n# Volume = 50\nRate = 1\n", "Sound", "Volume", "[Sound]\nVolume = 7\nRate = 1\n"},
        // Added after the section's last non-blank line, before the blank lines and the next section.
        {"[Sound]\nRate = 1\n\n\n[Next]\nVolume = 1\n", "Sound", "Volume",
         "[Sound]\nRate = 1\nVolume = 7\n\n\n[Next]\nVolume = 1\n"},
        // A missing section goes at the end after an empty line; CR before LF is dropped.
        {"[A]\r\nx = 1\r\n", "Sound", "Volume", "[A]\nx = 1\n\n[Sound]\nVolume = 7\n"},
        {"", "Sound", "Volume", "[Sound]\nVolume = 7\n"},
        {"[A]\n\n", "Sound", "Volume", "[A]\n\n[Sound]\nVolume = 7\n"},
        // A key of another section is not touched.
        {"[Graphics]\nVolume = 1\n[Sound]\n", "Sound", "Volume", "[Graphics]\nVolume = 1\n[Sound]\nVolume = 7\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher_ini_set(c.before, c.section, c.key, "7"), c.after) << c.before;

    TempDir dir;
    const std::string path = dir.file("keys.ini");
    // The file does not exist yet: writing a key creates it with the section and that one line.
    EXPECT_TRUE(launcher_ini_kv_write(path.c_str(), "Sound", "Volume", "7"));
    EXPECT_EQ(test_read_file(path), "[Sound]\nVolume = 7\n");
    std::string error;
    // Written as it is, this value would end its line early and the rest would read as a section
    // header. The write is refused before the file changes, and the error text says why.
    EXPECT_FALSE(launcher_ini_kv_write(path.c_str(), "Sound", "Volume", "7\n[Evil]", &error));
    EXPECT_NE(error.find("line end"), std::string::npos) << error;
    EXPECT_EQ(test_read_file(path), "[Sound]\nVolume = 7\n");
}

}  // namespace KV_TEST_FILE

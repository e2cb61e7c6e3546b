#include <gtest/gtest.h>

#include <filesystem>

#include "config/user_settings.h"
#include "startup/settings_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const char* kBroken = "[video]\nrenderer = \"software\"\n[bios\npath = \"bios/x.bin\"\n";

}  // namespace

// A settings.toml that cannot be parsed is kept as settings.toml.bad (or the next free .bad.N, so a second
// broken file never replaces the first backup), the user is told that every setting was ignored, and a
// fresh file appears only when the user saves.
TEST(SettingsFile, BrokenFileIsKeptAsideAndReportedOnce)
{
    TempDir dir;
    fs::path settings = dir.file("settings.toml");
    test_write_file(settings.string(), kBroken);
    test_write_file(dir.file("settings.toml.bad"), "an older backup");
    const KivrelV4::UserSettings broken = KivrelV4::load_user_settings(settings);
    ASSERT_TRUE(broken.toml_syntax_error);
    ASSERT_FALSE(broken.toml_syntax_error_text.empty());

    testing::internal::CaptureStderr();
    std::string text = settings_move_aside_broken(settings, broken.toml_syntax_error_text);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, "
                    "BIOS/disc paths, everything).\n\n" +
                        broken.toml_syntax_error_text + "\n\nThe broken file was preserved as:\n" + settings.string() +
                        ".bad.2\n\nFix the syntax error and restore the file, or set your options again from the "
                        "launcher (a fresh settings.toml will be written).");
    EXPECT_EQ(err, "Settings file ignored: " + text + "\n");
    EXPECT_EQ(test_read_file(dir.file("settings.toml.bad")), "an older backup") << "an older backup is kept";
    EXPECT_EQ(test_read_file(dir.file("settings.toml.bad.2")), kBroken);
    EXPECT_FALSE(fs::exists(settings));

    // Nothing writes a fresh file behind the user's back...
    EXPECT_TRUE(KivrelV4::load_user_settings(settings) == KivrelV4::UserSettings{});
    EXPECT_FALSE(fs::exists(settings));
    // ...until they save.
    KivrelV4::UserSettings chosen;
    chosen.has_renderer = true, chosen.renderer = 0;
    ASSERT_TRUE(KivrelV4::save_user_settings(settings, chosen));
    EXPECT_TRUE(KivrelV4::load_user_settings(settings) == chosen);
    EXPECT_EQ(test_read_file(dir.file("settings.toml.bad.2")), kBroken);
}

TEST(SettingsFile, WhenTheRenameFailsTheTextNamesTheFileWhereItIs)
{
    TempDir dir;
    fs::path settings = dir.file("settings.toml");
    test_write_file(settings.string(), kBroken);
    // Every backup name is taken (the first by a folder): the broken file stays, and no backup changes.
    fs::create_directories(dir.file("settings.toml.bad/keep"));
    for (int n = 2; n <= kSettingsBackupNames; n++)
        test_write_file(dir.file("settings.toml.bad." + std::to_string(n)), "backup " + std::to_string(n));
    testing::internal::CaptureStderr();
    std::string text = settings_move_aside_broken(settings, "");
    testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("The broken file was left at:\n" + settings.string() + "\n\n"), std::string::npos) << text;
    EXPECT_EQ(test_read_file(settings.string()), kBroken);
    EXPECT_TRUE(fs::exists(dir.file("settings.toml.bad/keep")));
    EXPECT_EQ(test_read_file(dir.file("settings.toml.bad.9")), "backup 9");
}

// The BIOS choice and the set-up rules over the game's BIOS check of the test's own: what is adopted,
// refused or staged, what blocks Play and a regeneration, and the set-up files each choice writes.
#include "launcher/model_bios.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model_jobs.h"
#include "launcher/model_media.h"
#include "platform/host_paths.h"
#include "support/exe_side.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

// The check judges a BIOS by its file name: "good" plays, "needs" must be prepared first, anything
// else is refused.
int s_bios_checks = 0;
int name_bios_verify(const char* path, TrenloLauncherCBiosVerify* out)
{
    ++s_bios_checks;
    const std::string name = fs::path(path).filename().string();
    if (name.empty() || name.find("good") != std::string::npos) {
        out->usable = 1;
    } else if (name.find("needs") != std::string::npos) {
        out->needs_prepare = 1;
        std::strcpy(out->message, "Prepare it first.");
    } else {
        std::strcpy(out->message, "Not a BIOS.");
    }
    return 1;
}

int accepting_disc_verify(const char*, TrenloLauncherCDiscVerify* out)
{
    out->verdict = 1;
    out->identified = out->valid = 1;
    std::strcpy(out->name, "Gorvath");
    return 1;
}

int no_job(const char*, char*, int, char*, int, TrenloLauncherCProgressFn, void*) { return 0; }

int s_persist_calls = 0;
std::string s_persist_rom, s_persist_bios;
void record_persist(void*, const char* rom, const char* bios)
{
    ++s_persist_calls;
    s_persist_rom = rom;
    s_persist_bios = bios;
}

struct LauncherBios : testing::Test {
    void SetUp() override
    {
        for (const char* sub : {"work", "exe", "out", "set"})
            fs::create_directories(dir.file(sub));
        platform_set_executable_folder_override(dir.file("exe"));
        disc1 = dir.write("set/Game (Disc 1).bin", {1, 2, 3});
        disc2 = dir.file("set/Game (Disc 2).bin");
        discs[0] = {1, 0, nullptr, disc1.c_str()};
        discs[1] = {2, 0, nullptr, disc2.c_str()};
        info.platform_name = "PLAYSTATION";
        info.uses_bios = 1;
        info.build_tools_host = 1;
        info.bios_verify = name_bios_verify;
        info.disc_verify = accepting_disc_verify;
        info.persist_setup = record_persist;
        s_bios_checks = s_persist_calls = 0;
    }
    void TearDown() override { platform_set_executable_folder_override(""); }

    std::unique_ptr<LauncherModel> build()
    {
        auto model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &info, disc1.c_str());
        return model;
    }

    TempDir dir;
    std::string disc1, disc2;
    TrenloLauncherCDisc discs[2];
    TrenloLauncherCGameInfo info{};
};

TEST_F(LauncherBios, AnImageThatNeedsPreparingWaitsForTheUsersYesOutsideTheWizard)
{
    ScopedCwd cwd(dir.file("work"));
    const auto m = build();
    m->setup_active = false;
    const std::string needs = dir.write("needs.bin", {0});
    launcher_model_request_bios_path(m.get(), needs.c_str());
    EXPECT_TRUE(m->bios_confirm_pending);
    EXPECT_STREQ(m->bios_pending_path, needs.c_str());
    EXPECT_STREQ(m->settings.bios_path, "") << "nothing is adopted before the user agrees";
    EXPECT_STREQ(m->bios_message, "Prepare it first.");

    launcher_model_bios_confirm_cancel(m.get());
    EXPECT_FALSE(m->bios_confirm_pending);
    EXPECT_STREQ(m->bios_pending_path, "");
    EXPECT_STREQ(m->settings.bios_path, "");

    // Accepted with nothing that can prepare it: the staged image is reverted and the wizard reopens.
    launcher_model_request_bios_path(m.get(), needs.c_str());
    launcher_model_bios_confirm_accept(m.get());
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_FALSE(m->bios_uncommitted);
    EXPECT_TRUE(m->setup_active);
    EXPECT_EQ(m->setup_step, 1);

    // Inside the wizard the image is adopted at once, provisionally, with the way back kept.
    const std::string good = dir.write("good.bin", {0});
    launcher_model_set_bios_path(m.get(), good.c_str());
    launcher_model_request_bios_path(m.get(), needs.c_str());
    EXPECT_FALSE(m->bios_confirm_pending);
    EXPECT_STREQ(m->settings.bios_path, needs.c_str());
    EXPECT_TRUE(m->bios_uncommitted);
    EXPECT_STREQ(m->bios_previous_path, good.c_str());
    lm_bios_revert_uncommitted(m.get());
    EXPECT_STREQ(m->settings.bios_path, good.c_str());
}

TEST_F(LauncherBios, TheSamePathChangesNothingAndARefusedFileIsNotAdopted)
{
    ScopedCwd cwd(dir.file("work"));
    const auto m = build();
    const std::string good = dir.write("good.bin", {0});
    launcher_model_request_bios_path(m.get(), good.c_str());
    EXPECT_STREQ(m->settings.bios_path, good.c_str());
    const int checks = s_bios_checks;
    launcher_model_request_bios_path(m.get(), good.c_str());
    EXPECT_EQ(s_bios_checks, checks) << "the same path is not checked again";
    // Letter case tells two files apart on this file system: another case is another file.
    const std::string upper = dir.file("GOOD.bin");
    launcher_model_request_bios_path(m.get(), upper.c_str());
    EXPECT_GT(s_bios_checks, checks);

    const std::string junk = dir.write("junk.bin", {0});
    launcher_model_set_bios_path(m.get(), good.c_str());
    launcher_model_request_bios_path(m.get(), junk.c_str());
    EXPECT_TRUE(m->bios_rejected);
    EXPECT_STREQ(m->bios_message, "Not a BIOS.");
    EXPECT_STREQ(m->settings.bios_path, good.c_str());

    // A relative choice is kept as its full path.
    launcher_model_request_bios_path(m.get(), "../good.bin");
    EXPECT_EQ(fs::path(m->settings.bios_path).lexically_normal(), fs::path(good));
}

TEST_F(LauncherBios, ChoosingTheBuiltInBiosRemovesBiosCfgInEveryFolder)
{
    ScopedCwd cwd(dir.file("work"));
    const auto m = build();
    const std::string good = dir.write("good.bin", {0});
    launcher_model_set_bios_path(m.get(), good.c_str());
    std::strcpy(m->build_output_path, dir.file("out/Kelvarion").c_str());
    const std::string folders[] = {dir.file("work"), dir.file("exe"), dir.file("out")};
    for (const std::string& folder : folders)
        test_write_file(folder + "/bios.cfg", good + "\n");

    launcher_model_request_bios_path(m.get(), nullptr);
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_TRUE(m->bios_ok);
    for (const std::string& folder : folders) {
        EXPECT_FALSE(fs::exists(folder + "/bios.cfg")) << folder;
        EXPECT_EQ(test_read_file(folder + "/rom.cfg"), disc1 + "\n") << folder;
        EXPECT_EQ(test_read_file(folder + "/disc.cfg"), disc1 + "\n") << folder;
    }
    EXPECT_TRUE(test_temporary_files(dir.path()).empty());
    EXPECT_EQ(s_persist_rom, disc1);
    EXPECT_EQ(s_persist_bios, "");
}

TEST_F(LauncherBios, AGameThatKeepsItsOwnSetupFilesIsToldAndNothingIsWritten)
{
    ScopedCwd cwd(dir.file("work"));
    info.host_persists_setup = 1;
    const auto m = build();
    const std::string good = dir.write("good.bin", {0});
    s_persist_calls = 0;
    launcher_model_set_bios_path(m.get(), good.c_str());
    EXPECT_EQ(s_persist_calls, 1);
    EXPECT_EQ(s_persist_rom, disc1);
    EXPECT_EQ(s_persist_bios, good);
    for (const char* folder : {"work", "exe"})
        for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"})
            EXPECT_FALSE(fs::exists(dir.file(std::string(folder) + "/" + name))) << folder << "/" << name;
}

TEST_F(LauncherBios, ASetupFileThatCannotBeWrittenIsReported)
{
    ScopedCwd cwd(dir.file("work"));
    fs::create_directories(dir.file("exe/disc.cfg"));  // a folder where the file should go
    const auto m = build();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(lm_persist_setup_sidecars(m.get()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string(m->error_text).find("kivrel: launcher: could not save disc.cfg in " + dir.file("exe")),
              std::string::npos)
        << m->error_text;
    EXPECT_NE(err.find("could not save disc.cfg"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir.file("exe/disc.cfg")));
    EXPECT_EQ(test_read_file(dir.file("exe/rom.cfg")), disc1 + "\n") << "the other files are still written";
    EXPECT_EQ(test_read_file(dir.file("work/disc.cfg")), disc1 + "\n");
}

TEST_F(LauncherBios, AnUnusableImageBlocksPlayUntilTheBuiltInOneIsChosen)
{
    ScopedCwd cwd(dir.file("work"));
    const auto m = build();
    EXPECT_FALSE(launcher_model_bios_blocks_play(m.get())) << "the built-in BIOS never blocks";
    const std::string junk = dir.write("junk.bin", {0});
    launcher_model_set_bios_path(m.get(), junk.c_str());
    EXPECT_FALSE(m->bios_ok);
    EXPECT_TRUE(launcher_model_bios_blocks_play(m.get()));
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
    launcher_model_bios_play_prompt(m.get());
    EXPECT_TRUE(m->bios_play_prompt);
    launcher_model_bios_play_use_videdozu(m.get());
    EXPECT_FALSE(m->bios_play_prompt);
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_FALSE(launcher_model_bios_blocks_play(m.get()));
    EXPECT_TRUE(launcher_model_can_launch(m.get()));
}

TEST_F(LauncherBios, ASetWithADiscMissingCannotFinishOrRegenerate)
{
    ScopedCwd cwd(dir.file("work"));
    info.discs = discs;
    info.disc_count = 2;
    info.generate = no_job;
    const auto m = build();
    const std::string needs = dir.write("needs.bin", {0});
    launcher_model_set_bios_path(m.get(), needs.c_str());
    ASSERT_TRUE(m->bios_needs_prepare);
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Locate every disc of the set first");
    EXPECT_FALSE(launcher_model_can_start_bios_regen(m.get()));
    EXPECT_FALSE(launcher_model_can_finish_setup(m.get()));

    dir.write("set/Game (Disc 2).bin", {4});
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m.get()), nullptr);
    EXPECT_TRUE(launcher_model_can_start_bios_regen(m.get()));
    launcher_model_set_bios_path(m.get(), nullptr);
    EXPECT_TRUE(launcher_model_can_finish_setup(m.get()));
    launcher_model_finish_setup(m.get());
    EXPECT_FALSE(m->setup_active);
    EXPECT_EQ(test_read_file(dir.file("work/disc.cfg")), disc1 + "\n" + disc2 + "\n");
}

}  // namespace KV_TEST_FILE

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "execution/bios_registry.h"
#include "frontend/present/video_state.h"
#include "startup/bios_resolution.h"
#include "startup/entry_state.h"
#include "support/crc_forge.h"
#include "support/exe_side.h"
#include "support/machine.h"
#include "support/rom_backend.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A retail-like image of the tests' own, described by a registered back end; notices to stderr only.
struct BiosResolution : testing::Test {
    void SetUp() override
    {
        image = test_rom_image();
        backend = test_register_rom_backend(image, "TESTROM");
        saved_headless = video_state().headless;
        saved_allowed = s_videdozu_allowed;
        video_state().headless = true;
        saved_name = s_picker_game_name;
        s_picker_game_name = "Kivrel";
        psx_bios_active = nullptr;
    }
    void TearDown() override
    {
        video_state().headless = saved_headless;
        s_videdozu_allowed = saved_allowed;
        s_picker_game_name = saved_name;
    }
    std::string write_image(const TempDir& dir, const std::string& name) const { return dir.write(name, image); }

    std::vector<unsigned char> image;
    const PsxBiosBackend* backend = nullptr;
    bool saved_headless = false, saved_allowed = true;
    std::string saved_name;
};

std::string captured_stderr_of(const std::function<void()>& body)
{
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST_F(BiosResolution, ModelTokensAndNameMatching)
{
    EXPECT_EQ(KivrelV4::bios_model_token("x/SCPH-1001.bin"), "1001");
    EXPECT_EQ(KivrelV4::bios_model_token("scph1001.bin"), "SCPH1001");
    EXPECT_EQ(KivrelV4::bios_model_token("PSX-SCPH5501.BIN"), "SCPH5501");
    EXPECT_EQ(KivrelV4::bios_model_token("odd-.bin"), "");
    EXPECT_TRUE(KivrelV4::bios_name_matches("PS-1001.BIN", "1001"));
    EXPECT_TRUE(KivrelV4::bios_name_matches("a/1001.rom", "1001"));
    EXPECT_FALSE(KivrelV4::bios_name_matches("PS-1001.img", "1001")) << "only .bin and .rom";
    EXPECT_FALSE(KivrelV4::bios_name_matches("PS-1001.bin", ""));
}

TEST_F(BiosResolution, MissingFileFindsASiblingWithTheSameModelToken)
{
    TempDir dir;
    fs::create_directories(dir.file("dumps/bios"));
    std::string found = write_image(dir, "dumps/bios/PS-1001.BIN");
    fs::path wanted = dir.file("dumps/SCPH-1001.bin");
    EXPECT_EQ(KivrelV4::resolve_bios_rom(wanted), fs::path(found));
    EXPECT_EQ(resolve_bios_path(wanted.c_str(), nullptr), fs::path(found));
    EXPECT_EQ(resolve_bios_path("", nullptr), fs::path());
    EXPECT_EQ(resolve_bios_path(nullptr, nullptr), fs::path());
    EXPECT_EQ(resolve_bios_path(dir.file("none/x.bin").c_str(), nullptr), fs::path(dir.file("none/x.bin")))
        << "an absolute path that names nothing comes back as given";
}

TEST_F(BiosResolution, RelativePathIsFoundAboveTheExecutableFolder)
{
    // The test executable lives two folders below the build folder; a bios folder beside the build
    // folder's tests folder is "above" it.
    fs::path exe_dir = exe_dir_from_argv(nullptr);
    fs::path above = exe_dir.parent_path();
    std::string name = "kv-test-bios-" + std::to_string(getpid());
    fs::create_directories(above / name);
    test_write_file((above / name / "x.bin").string(), "x");
    TempDir elsewhere;
    ScopedCwd cwd(elsewhere.path());
    fs::path got = resolve_bios_path((name + "/x.bin").c_str(), nullptr);
    fs::remove_all(above / name);
    EXPECT_EQ(got, above / name / "x.bin");
}

TEST_F(BiosResolution, BackEndForFileMatchesSizeAndCrc)
{
    TempDir dir;
    u32 crc = 0;
    u64 length = 0;
    EXPECT_EQ(bios_backend_for_file(write_image(dir, "good.bin"), &crc, &length), backend);
    EXPECT_EQ(length, 524288u);
    EXPECT_EQ(crc, backend->image->crc32);

    std::vector<unsigned char> short_image(image.begin(), image.begin() + 1000);
    crc = 0;
    EXPECT_EQ(bios_backend_for_file(dir.write("short.bin", short_image), &crc, &length), nullptr);
    EXPECT_EQ(length, 1000u);
    EXPECT_NE(crc, 0u);
    length = 7;
    EXPECT_EQ(bios_backend_for_file(dir.file("missing.bin"), &crc, &length), nullptr);
    EXPECT_EQ(length, 7u) << "an unreadable file leaves the outputs alone";
}

TEST_F(BiosResolution, AcceptedImagesNeverListTheShippedImage)
{
    std::string accepted = bios_accepted_images();
    EXPECT_NE(accepted.find("TESTROM (512 KB)"), std::string::npos) << accepted;
    EXPECT_EQ(accepted.find("VIDEDOZU"), std::string::npos) << accepted;
}

// A retail image is offered only where its module can be built (its profile is there), and where no module
// can be built the refusal names the cause.
TEST_F(BiosResolution, RetailImagesAreListedOnlyWhenBuildableAndARefusalSaysWhy)
{
    TempDir dir;
    const fs::path toolchain = fs::path(dir.path()) / "overlay_toolchain";
    fs::create_directories(toolchain / "kivrel");
    fs::create_directories(toolchain / "bios_profiles");
    test_write_file((toolchain / "bios_module_build.py").string(), "");
    test_write_file((toolchain / "kivrel" / "kivrel_cli.py").string(), "");
    test_write_file((toolchain / "compiler.txt").string(), "/bin/sh\n");
    test_write_file((toolchain / "bios_profiles" / "SCPH5501.toml").string(), "");
    const std::string saved_dir = s_bios_exe_dir;
    s_bios_exe_dir = dir.path();
    std::string accepted = bios_accepted_images();
    EXPECT_NE(accepted.find("SCPH-5501 (512 KB, built on first use)"), std::string::npos) << accepted;
    EXPECT_EQ(accepted.find("SCPH-1001"), std::string::npos) << "no profile, so none can be built: " << accepted;

    std::vector<unsigned char> retail = image;
    forge_crc32_tail(retail, 0x37157331);  // SCPH-1001
    const std::string path = dir.write("scph1001.bin", retail);
    {
        ScopedEnv no_python("PATH", dir.file("nothing").c_str());
        const std::string err = captured_stderr_of([&] { EXPECT_FALSE(validate_bios_for_launch(path)); });
        EXPECT_NE(err.find("it is SCPH-1001, which runs only as a BIOS module built on this machine, and python3 is "
                           "not on PATH, and the BIOS builder runs under it"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("matches no back end"), std::string::npos) << err;
    }
    s_bios_exe_dir = saved_dir;
}

TEST_F(BiosResolution, ValidationActivatesOrSaysWhy)
{
    TempDir dir;
    EXPECT_TRUE(validate_bios_for_launch(write_image(dir, "good.bin")));
    EXPECT_EQ(psx_bios_active, backend);

    std::vector<unsigned char> wrong(image.begin(), image.begin() + 262144);
    std::string path = dir.write("half.bin", wrong);
    std::string err = captured_stderr_of([&] { EXPECT_FALSE(validate_bios_for_launch(path)); });
    EXPECT_NE(err.find("BIOS Mismatch: That BIOS (262144 bytes, CRC32 "), std::string::npos) << err;
    EXPECT_NE(err.find("This build accepts: TESTROM (512 KB)"), std::string::npos) << err;

    fs::create_directories(dir.file("folder.bin"));
    err = captured_stderr_of([&] { EXPECT_FALSE(validate_bios_for_launch(dir.file("folder.bin"))); });
    EXPECT_EQ(err, "kivrel: BIOS image " + dir.file("folder.bin") + ": not a regular file (a folder)\n")
        << "a folder is said to be one, not read as nothing";
}

TEST_F(BiosResolution, RuntimeChoiceTakesTheUsersImage)
{
    TempDir dir;
    std::string good = write_image(dir, "good.bin");
    EXPECT_EQ(resolve_bios_for_runtime(good.c_str(), nullptr, true), fs::path(good));
    EXPECT_EQ(psx_bios_active, backend);
    EXPECT_EQ(s_bios_exe_dir, exe_dir_from_argv(nullptr).string());
}

TEST_F(BiosResolution, WrongImageWithTheShippedBiosAllowedFallsBackToIt)
{
    TempDir dir;
    std::vector<unsigned char> wrong(1000, 0xAB);
    std::string path = dir.write("wrong.bin", wrong);
    fs::path chosen;
    std::string err = captured_stderr_of([&] { chosen = resolve_bios_for_runtime(path.c_str(), nullptr, true); });
    EXPECT_NE(err.find("BIOS Mismatch: That BIOS (1000 bytes"), std::string::npos) << err;
    EXPECT_EQ(chosen.filename(), "videdozu.bin") << "the image the build installs beside the executable";
    EXPECT_EQ(psx_bios_active, psx_bios_bundled());
    EXPECT_EQ(err.find("Bundled BIOS Missing"), std::string::npos);

    {
        // A bundled image that does not match its back end is said so (the current folder is searched first).
        ScopedCwd in(dir.path());
        fs::create_directories(dir.file("bios"));
        test_write_file(dir.file("bios/videdozu.bin"), "not the image");
        err = captured_stderr_of([&] { EXPECT_EQ(resolve_bios_for_runtime(path.c_str(), nullptr, true), fs::path()); });
    }
    EXPECT_NE(err.find("Bundled BIOS Missing: This build ships its own BIOS (VIDEDOZU), but the bundled image is "
                       "missing or does not match: wrong size (13 bytes; a BIOS image is 524288).\n\nExpected "
                       "next to the executable:\nbios/videdozu.bin\n\nReinstall or rebuild."),
              std::string::npos)
        << err;

    s_videdozu_allowed = false;
    err = captured_stderr_of([&] { EXPECT_EQ(resolve_bios_for_runtime(path.c_str(), nullptr, true), fs::path()); });
    EXPECT_NE(err.find("BIOS Mismatch"), std::string::npos);
    EXPECT_EQ(err.find("Bundled BIOS Missing"), std::string::npos) << "no fallback when the game forbids it";
    EXPECT_EQ(err.find("cannot prompt"), std::string::npos) << "a refused image does not open the picker";
}

TEST_F(BiosResolution, MissingImageIsSaidAndThePickerCannotAskHeadless)
{
    SavedExeSideFile cfg("bios.cfg");
    s_videdozu_allowed = false;
    std::string err = captured_stderr_of(
        [&] { EXPECT_EQ(resolve_bios_for_runtime("/no/such/bios.bin", nullptr, true), fs::path()); });
    EXPECT_NE(err.find("kivrel: BIOS image not found: /no/such/bios.bin\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Kivrel — PlayStation BIOS needed: Kivrel requires a PlayStation BIOS."), std::string::npos);
    EXPECT_NE(err.find("Usually named SCPH1001.BIN and exactly 512 KB."), std::string::npos);
    EXPECT_NE(err.find("kivrel: headless — cannot prompt for 'Kivrel — Step 1 of 2: select PlayStation BIOS ("),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Supply it on the command line:  --bios <path>"), std::string::npos);
}

TEST_F(BiosResolution, CachedChoiceIsUsedWhenTheCommandLineIsSilent)
{
    SavedExeSideFile cfg("bios.cfg");
    TempDir dir;
    std::string good = write_image(dir, "cached.bin");
    test_write_file(cfg.path.string(), good + "\n");
    EXPECT_EQ(resolve_bios_for_runtime("ignored.bin", nullptr, false), fs::path(good));
    EXPECT_EQ(psx_bios_active, backend);
}

TEST_F(BiosResolution, RetailImageNearTheExecutableIsDiscovered)
{
    SavedExeSideFile folder("bios");
    fs::create_directories(folder.path);
    fs::path other = folder.path / "scph1001.bin";
    test_write_file(other.string(), "not a bios");
    EXPECT_EQ(discover_retail_bios_near(nullptr), fs::path()) << "an image no back end describes is not usable";
    fs::path retail = folder.path / "SCPH1001.BIN";
    {
        std::ofstream out(retail, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    EXPECT_EQ(discover_retail_bios_near(nullptr), fs::weakly_canonical(retail));
}

TEST_F(BiosResolution, BundledImageIsFoundWhateverTheCaseOfItsName)
{
    TempDir dir;
    fs::create_directories(dir.file("bios"));
    test_write_file(dir.file("bios/VideDOZU.BIN"), "x");
    EXPECT_EQ(find_file_ignoring_case(dir.file("bios/videdozu.bin")), fs::path(dir.file("bios/VideDOZU.BIN")));
    EXPECT_EQ(find_file_ignoring_case(dir.file("bios/other.bin")), fs::path(dir.file("bios/other.bin")));
    EXPECT_EQ(find_file_ignoring_case(dir.file("nofolder/x.bin")), fs::path(dir.file("nofolder/x.bin")));
    EXPECT_STREQ(psx_expected_bios_label(), "SCPH1001.BIN");
}

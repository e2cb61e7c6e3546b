// A selected mod changes the game: the program finds its mods folder beside its own executable, builds the
// package's derived disc from the stock one with the outside decoder, mounts it, and the BIOS boots the
// modded program from it. A second run reuses the cached disc; a decoder that is missing ends the run
// with the reason before anything boots.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_package_manager.h"
#include "platform/process.h"
#include "support/child_env.h"
#include "support/derived_disc_fixture.h"
#include "support/system_path.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;
namespace ddf = derived_disc_fixture;

struct ProgramRun {
    int code = -1;
    std::string said;  // standard output and error, in the order written
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct ModSessionRun : testing::Test {
    ModSessionRun()
    {
        program = (fs::path(dir.path()) / "Kelvarion").string();
        fs::copy_file(KV_PROGRAM_PATH, program);
        ::chmod(program.c_str(), 0755);
        // The build runs only on the image it ships with, found beside the executable.
        fs::create_directories(fs::path(dir.path()) / "bios");
        bios = (fs::path(dir.path()) / "bios" / "videdozu.bin").string();
        fs::copy_file(KV_BUNDLED_BIOS, bios);
        discs = ddf::write_discs(dir);
    }
    // Writes the package, its patch and a state.toml that selects it into the mods folder beside the copy.
    // Without `encoded` the patch holds bytes no decoder is given (for a run that must stop before it
    // decodes), so that such a test needs no xdelta3 on the machine to encode one.
    void install_package(bool encoded = true)
    {
        const fs::path root = fs::path(dir.path()) / "mods";
        const fs::path folder = root / "installed" / "modded" / "1.0.0";
        fs::create_directories(folder);
        if (encoded)
            ASSERT_TRUE(ddf::make_patch(discs.stock_bin, discs.modded_bin, (folder / "disc.vcdiff").string()));
        else
            test_write_file((folder / "disc.vcdiff").string(), "a patch that is never decoded\n");
        test_write_file((folder / "manifest.toml").string(),
                        "format_version = 11\nid = \"modded\"\nversion = \"1.0.0\"\nname = \"Modded\"\n" +
                            ddf::derived_disc_table("disc.vcdiff", ddf::file_sha256((folder / "disc.vcdiff").string()),
                                                    fs::file_size(discs.modded_bin),
                                                    ddf::file_sha256(discs.modded_bin)) +
                            "[[target]]\ngame_id = \"*\"\n");
        KivrelV4::ModPackageManager manager(root);
        std::string error;
        ASSERT_TRUE(manager.scan(&error)) << error;
        ASSERT_TRUE(manager.set_enabled("modded", true, &error)) << error;
        ASSERT_TRUE(manager.save_state(&error)) << error;
    }
    ProgramRun start(const std::vector<std::string>& extra_env = {})
    {
        std::vector<std::string> env = {"PATH=" + test_system_path(), "HOME=" + dir.path(),
                                        "XDG_DATA_HOME=" + dir.path(), "SDL_VIDEODRIVER=offscreen",
                                        "SDL_AUDIODRIVER=dummy"};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        const std::vector<std::string> argv = {program,  "--no-launcher", "--headless",    "--bios",  KV_BUNDLED_BIOS,
                                               "--disc", discs.stock_cue, "--memcard-dir", dir.path()};
        PlatformChild child;
        ProgramRun r;
        std::string error;
        EXPECT_TRUE(platform_spawn_child(program, argv, test_child_environment(env), dir.path(), true, &child, &error))
            << error;
        // Bounded: a run that never ends is killed after two minutes and fails here.
        r.code = platform_child_wait_draining(&child, 120000, &r.said, 1 << 20);
        platform_child_close(&child);
        return r;
    }
    TempDir dir;
    std::string program, bios;
    ddf::Discs discs;
};

TEST_F(ModSessionRun, TheDerivedDiscIsBuiltMountedAndBootedThenReused)
{
    if (!fs::is_regular_file(ddf::kDecoder))
        GTEST_SKIP() << "the xdelta3 decoder is not installed (" << ddf::kDecoder << "); scripts/setup.sh installs it";
    install_package();
    const ProgramRun first = start();
    const std::string cache = (fs::path(dir.path()) / "mods" / "cache").string();
    EXPECT_TRUE(contains(first.said, "kivrel: building derived disc for modded...\n")) << first.said;
    EXPECT_TRUE(contains(first.said, "kivrel: cached derived disc " + cache + "/")) << first.said;
    EXPECT_TRUE(contains(first.said, "mounting private mod cache " + cache + "/")) << first.said;
    // The program returns through the word the mod changed: the modded value, read from guest RAM at its
    // load address, names where it went.
    EXPECT_TRUE(contains(first.said, "FAIL-FAST unknown dispatch: addr=0x04560000")) << first.said;
    EXPECT_FALSE(contains(first.said, "addr=0x01230000")) << "the stock program did not run";

    const ProgramRun second = start();
    EXPECT_FALSE(contains(second.said, "kivrel: building derived disc")) << second.said;
    EXPECT_TRUE(contains(second.said, "mounting private mod cache " + cache + "/")) << second.said;
    EXPECT_TRUE(contains(second.said, "FAIL-FAST unknown dispatch: addr=0x04560000")) << second.said;
}

TEST_F(ModSessionRun, AMissingDecoderEndsTheRunWithItsReason)
{
    install_package(false);
    const ProgramRun r = start({"KIVREL_XDELTA3=/no/such/xdelta3"});
    EXPECT_EQ(r.code, 1) << r.said;
    EXPECT_TRUE(contains(r.said,
                         "kivrel: cannot launch with selected mods: this mod needs the trusted xdelta3 decoder, "
                         "but it is missing: /no/such/xdelta3\n"))
        << r.said;
    EXPECT_FALSE(contains(r.said, "unknown dispatch")) << "nothing booted";
}

// A mods folder whose selection cannot be read leaves the game running without mods.
TEST_F(ModSessionRun, AnUnreadableSelectionRunsTheStockDisc)
{
    fs::create_directories(fs::path(dir.path()) / "mods");
    test_write_file((fs::path(dir.path()) / "mods" / "state.toml").string(), "[[[ not toml");
    const ProgramRun r = start();
    EXPECT_TRUE(contains(r.said, "kivrel: mods unavailable: ")) << r.said;
    EXPECT_TRUE(contains(r.said, "FAIL-FAST unknown dispatch: addr=0x01230000")) << r.said;
}

}  // namespace KV_TEST_FILE

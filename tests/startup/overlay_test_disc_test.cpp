// The build's test disc with [runtime] overlay_cache = true, as a new user meets it: the first run captures the
// code the BIOS patches into the boot program and the kernel code it runs through KUSEG; the compile of that
// capture is waited for (the runtime's own pipeline, in this process, so that the modules are recorded as a
// session records them); the next run then starts native from every cached module. A module changed by one
// byte is refused in one line and removed, the next compile builds it again, and the run after loads it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/overlay_config_hash.h"
#include "overlays/autocompile.h"
#include "overlays/code_provider.h"
#include "overlays/overlay_loader.h"
#include "overlays/pump_hooks.h"
#include "platform/process.h"
#include "support/child_env.h"
#include "support/system_path.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

constexpr char kGame[] = "SCES_904.18";

struct DiscRun {
    int code = -1;
    std::string said;
    unsigned long long native = 0, loaded = 0;
};

class OverlayTestDisc : public testing::Test {
protected:
    void SetUp() override
    {
        program = root / "Kelvarion";
        fs::copy_file(KV_PROGRAM_PATH, program);
        ::chmod(program.c_str(), 0755);
        fs::create_directories(root / "bios");
        fs::copy_file(KV_BUNDLED_BIOS, root / "bios" / "videdozu.bin");
        fs::copy(KV_TOOLCHAIN_DIR, root / "overlay_toolchain", fs::copy_options::recursive);
        const fs::path cue = KV_TEST_DISC_CUE;
        fs::copy_file(cue, root / cue.filename());
        fs::copy_file(fs::path(cue).replace_extension(".bin"),
                      root / fs::path(cue).replace_extension(".bin").filename());
        disc = root / cue.filename();
        test_write_file((root / "seeds.toml").string(), "");
        test_write_file(game_toml.string(),
                        std::string("[game]\nname = \"Test Disc\"\nid = \"") + kGame +
                            "\"\nexe = \"SCES_904.18\"\nload_address = \"801C8000\"\nentry_pc = \"801CCBB8\"\n"
                            "text_size = \"18800\"\nstack_base = \"801FFF00\"\ndiscs = [\"" +
                            cue.filename().string() +
                            "\"]\n[recompiler]\nseeds = \"seeds.toml\"\n[runtime]\noverlay_cache = true\n");
    }
    void TearDown() override
    {
        autocompile_reset();
        overlay_loader_reset();
    }

    DiscRun start()
    {
        // The compiles are the test's own (compile_and_wait): a run that compiled in the background would
        // add modules that a later frame of it, or the next run, loads as soon as its build is fast enough.
        const std::vector<std::string> env = {"PATH=" + test_system_path(),  "HOME=" + dir.path(),
                                              "XDG_DATA_HOME=" + dir.path(), "SDL_VIDEODRIVER=offscreen",
                                              "SDL_AUDIODRIVER=dummy",       "PSX_OVERLAY_AUTOCOMPILE_OFF=1"};
        const std::vector<std::string> argv = {program.string(), "--no-launcher",    "--headless",
                                               "--game",         game_toml.string(), "--disc",
                                               disc.string(),    "--memcard-dir",    dir.path()};
        PlatformChild child;
        DiscRun r;
        std::string error;
        EXPECT_TRUE(
            platform_spawn_child(program.string(), argv, test_child_environment(env), dir.path(), true, &child, &error))
            << error;
        r.code = platform_child_wait_draining(&child, 180000, &r.said, 1 << 20);
        platform_child_close(&child);
        std::smatch m;
        if (std::regex_search(r.said, m,
                              std::regex("kivrel: overlay session: ([0-9]+) native calls, ([0-9]+) modules loaded"))) {
            r.native = std::stoull(m[1]);
            r.loaded = std::stoull(m[2]);
        }
        return r;
    }

    // The compile a session starts in the background, run to its end: the staged script on the capture,
    // its announced modules prepared and recorded by the publish thread.
    std::string compile_and_wait()
    {
        char config[16];
        std::snprintf(
            config, sizeof config, "%08x",
            static_cast<unsigned>(KivrelV4::overlay_codegen_config_hash(KivrelV4::load_game_config(game_toml))));
        const fs::path toolchain = root / "overlay_toolchain";
        autocompile_reset();
        overlay_loader_init(cache.c_str(), kGame, static_cast<u32>(std::strtoul(config, nullptr, 16)));
        testing::internal::CaptureStdout();
        autocompile_configure_argv({"python3", (toolchain / "compile_overlays.py").string(), "--game", kGame,
                                    "--config", config, "--toolchain", toolchain.string()},
                                   "");
        autocompile_set_cache_paths(cache.c_str(), (root / "overlay_captures.json").c_str());
        code_provider_init(nullptr, 1);
        const PsxCodeProvider* provider = code_provider_active();
        EXPECT_EQ(provider->request(), 1);
        for (int i = 0; i < 600000 && provider->busy(); i++) {
            provider->poll();
            usleep(500);
        }
        testing::internal::GetCapturedStdout();
        char status[8192];
        autocompile_status_json(status, sizeof status);
        autocompile_reset();
        overlay_loader_reset();
        return status;
    }

    std::vector<fs::path> modules() const
    {
        std::vector<fs::path> found;
        std::error_code ec;
        if (!fs::is_directory(cache, ec))
            return found;
        for (const auto& e : fs::recursive_directory_iterator(cache))
            if (e.is_regular_file() && e.path().extension() == ".so")
                found.push_back(e.path());
        return found;
    }

    TempDir dir;
    const fs::path root = dir.path();
    const fs::path cache = root / "cache";
    const fs::path game_toml = root / "game.toml";
    fs::path program, disc;
};

TEST_F(OverlayTestDisc, TheSecondRunStartsNativeAndATamperedModuleIsRefusedRebuiltAndLoaded)
{
    const DiscRun first = start();
    ASSERT_EQ(first.code, 0) << first.said;
    ASSERT_TRUE(fs::exists(root / "overlay_captures.json")) << first.said;

    std::string status = compile_and_wait();
    EXPECT_NE(status.find("\"fails\":0"), std::string::npos) << status;
    const std::vector<fs::path> built = modules();
    // The BIOS's patches inside the boot program and the kernel code run through KUSEG, at least.
    ASSERT_GE(built.size(), 2u) << status;
    bool kuseg = false;
    for (const fs::path& m : built)
        kuseg = kuseg || m.parent_path().filename() == "seg-kuseg";
    EXPECT_TRUE(kuseg) << "code entered through KUSEG is compiled for KUSEG";

    const DiscRun second = start();
    ASSERT_EQ(second.code, 0) << second.said;
    EXPECT_EQ(second.loaded, built.size()) << "every cached module is loaded\n" << second.said;
    EXPECT_GT(second.native, 0u) << second.said;

    // One byte of one module changed: refused in one line, removed, and the rest still load. The module
    // is the kernel's (KUSEG), whose code the BIOS writes once at boot: every run captures the same bytes
    // there, so the compile after the refusal builds that very module again. A region of the boot program
    // may hold other code when a run's capture comes at another moment, as it does in a slower build.
    fs::path spoiled;
    for (const fs::path& m : built)
        if (m.parent_path().filename() == "seg-kuseg")
            spoiled = m;
    ASSERT_FALSE(spoiled.empty());
    {
        std::FILE* f = std::fopen(spoiled.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, static_cast<long>(fs::file_size(spoiled) / 2), SEEK_SET);
        const int c = std::fgetc(f);
        std::fseek(f, static_cast<long>(fs::file_size(spoiled) / 2), SEEK_SET);
        std::fputc(c ^ 0xFF, f);
        std::fclose(f);
    }
    const DiscRun third = start();
    ASSERT_EQ(third.code, 0) << third.said;
    const std::string refusal =
        "kivrel: overlay module " + spoiled.string() + " refused: SHA-256 does not match its record";
    const size_t at = third.said.find(refusal);
    EXPECT_NE(at, std::string::npos) << third.said;
    EXPECT_EQ(third.said.find(refusal, at + 1), std::string::npos) << "said once";
    EXPECT_EQ(third.loaded, built.size() - 1) << third.said;

    // Removed with its records, so the compile builds it again instead of skipping it.
    status = compile_and_wait();
    EXPECT_TRUE(fs::exists(spoiled)) << status;
    const DiscRun fourth = start();
    ASSERT_EQ(fourth.code, 0) << fourth.said;
    EXPECT_EQ(fourth.loaded, built.size()) << fourth.said;
    EXPECT_EQ(fourth.said.find("refused"), std::string::npos) << fourth.said;
}

}  // namespace KV_TEST_FILE

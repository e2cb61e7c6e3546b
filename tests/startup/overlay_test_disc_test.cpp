// The build's test disc with [runtime] overlay_cache = true, as a new user meets it: the first run captures the
// code the BIOS patches into the boot program and the kernel code it runs through KUSEG; the compile of that
// capture is waited for (the runtime's own pipeline, in this process, so that the modules are recorded as a
// session records them); the next run then starts native from every cached module. A module changed by one
// byte is refused in one line and removed, the next compile builds it again, and the run after loads it.
// Then the sessions' own compiles: every captured region ends native, and a publication killed at any
// step is built again.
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
        build_unoptimised(root / "overlay_toolchain");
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
    // The toolchain's compiler, called through a script that turns optimisation off. What these tests follow
    // is the capture, the compile and the cache (a module's place, its records, a refusal, a load, native
    // calls), the same at any level, while an optimised build of the disc's six regions is most of their
    // time. OverlayProduct builds at the toolchain's own level and compares the native run with the
    // interpreter's.
    static void build_unoptimised(const fs::path& toolchain)
    {
        std::string compiler = test_read_file((toolchain / "compiler.txt").string());
        compiler.erase(compiler.find_last_not_of("\r\n") + 1);
        ASSERT_FALSE(compiler.empty());
        const fs::path script = toolchain / "unoptimised-c++";
        // The last -O of a command line is the one that holds.
        test_write_file(script.string(), "#!/bin/sh\nexec '" + compiler + "' \"$@\" -O0\n");
        ::chmod(script.c_str(), 0755);
        test_write_file((toolchain / "compiler.txt").string(), script.string() + "\n");
    }
    void TearDown() override
    {
        autocompile_reset();
        overlay_loader_reset();
    }

    // A session of the game. With `own_compile` its compile is the session's own, in the background as a
    // player's is; without it the compiles are the test's (compile_and_wait), since a run that compiled in
    // the background would add modules that a later frame of it, or the next run, loads as soon as its
    // build is fast enough. `windowed`: in a window (SDL's offscreen driver) rather than headless.
    DiscRun start(bool own_compile = false, bool windowed = false)
    {
        std::vector<std::string> env = {"PATH=" + test_system_path(), "HOME=" + dir.path(),
                                        "XDG_DATA_HOME=" + dir.path(), "SDL_VIDEODRIVER=offscreen",
                                        "SDL_AUDIODRIVER=dummy"};
        if (!own_compile)
            env.push_back("PSX_OVERLAY_AUTOCOMPILE_OFF=1");
        std::vector<std::string> argv = {program.string(), "--no-launcher", "--game",        game_toml.string(),
                                         "--disc",         disc.string(),   "--memcard-dir", dir.path()};
        if (!windowed)
            argv.insert(argv.begin() + 2, "--headless");
        PlatformChild child;
        DiscRun r;
        std::string error;
        EXPECT_TRUE(
            platform_spawn_child(program.string(), argv, test_child_environment(env), dir.path(), true, &child, &error))
            << error;
        // Bounded: a session ends by itself, after its compile at the latest.
        r.code = platform_child_wait_draining(&child, 300000, &r.said, 1 << 20);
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

    // The lines of `text` that begin with `prefix`, in order.
    static std::vector<std::string> lines_with(const std::string& text, const std::string& prefix)
    {
        std::vector<std::string> found;
        for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
            if (at == 0 || text[at - 1] == '\n')
                found.push_back(text.substr(at, text.find('\n', at) - at));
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

// Every captured region ends native without the test compiling anything: a first session in a window
// captures, says so and compiles in the background; when its game ends, the code that ran since that
// capture is captured and compiled too, and the session waits for its compiles, so each later session
// finds nothing left to build, however slow the machine. The log tells the story in order: the capture,
// the compile's start, each module published.
TEST_F(OverlayTestDisc, EveryCapturedRegionIsNativeAfterAWindowedSessionAndTwoHeadlessOnes)
{
    const DiscRun first = start(true, true);
    ASSERT_EQ(first.code, 0) << first.said;
    const std::string capture = "kivrel: overlay capture: ";
    const size_t captured = first.said.find(capture);
    const size_t started = first.said.find("kivrel: overlay compile started: ");
    const size_t published = first.said.find("kivrel: overlay module published: " + cache.string() + "/");
    ASSERT_NE(captured, std::string::npos) << first.said;
    EXPECT_NE(
        first.said.find(" of code written to " + (root / "overlay_captures.json").string() + " (autocap)\n", captured),
        std::string::npos)
        << first.said;
    ASSERT_NE(started, std::string::npos) << first.said;
    ASSERT_NE(published, std::string::npos) << first.said;
    EXPECT_LT(captured, started) << first.said;
    EXPECT_LT(started, published) << first.said;
    // The session's counts stay its last line.
    EXPECT_EQ(first.said.rfind("kivrel: overlay session: "),
              first.said.rfind('\n', first.said.rfind("kivrel: overlay session: ")) + 1)
        << first.said;

    // Each later session, headless, compiles nothing: every region the first captured has its module. It
    // starts native from the regions the disc's code runs in and refuses nothing.
    const size_t built = modules().size();
    for (const char* session : {"second", "third"}) {
        SCOPED_TRACE(session);
        const DiscRun next = start(true);
        ASSERT_EQ(next.code, 0) << next.said;
        EXPECT_TRUE(lines_with(next.said, "kivrel: overlay compile started: ").empty()) << next.said;
        EXPECT_GE(next.loaded, 4u) << next.said;
        EXPECT_GT(next.native, 0u) << next.said;
        EXPECT_EQ(next.said.find("refused"), std::string::npos) << next.said;
    }
    EXPECT_EQ(modules().size(), built) << "nothing was built again";
}

// A session killed during publication leaves the module's files as far as publication had got. Whatever
// step the kill came at, the module is native within two runs: one that finds it without its records
// builds it again over what is there, and the next loads it.
TEST_F(OverlayTestDisc, AKillAtEachStepOfPublicationLeavesTheModuleNativeWithinTwoRuns)
{
    // The first session's capture holds the kernel's code (nothing is native before it): its history copy
    // is the capture each step starts from, and a session built everything of it.
    ASSERT_EQ(start(true).code, 0);
    std::string left;
    for (const auto& e : fs::directory_iterator(root / "overlay_captures.json.d"))
        if (const std::string text = test_read_file(e.path().string());
            text.find("\"load_addr\": \"0x80002000\"") != std::string::npos)
            left = text;
    ASSERT_FALSE(left.empty()) << "the kernel's code was captured";
    test_write_file((root / "overlay_captures.json").string(), left);
    const DiscRun built = start(true);
    ASSERT_EQ(built.code, 0) << built.said;
    const std::vector<fs::path> all = modules();
    fs::path kernel;
    for (const fs::path& m : all)
        if (m.parent_path().filename() == "seg-kuseg")
            kernel = m;
    ASSERT_FALSE(kernel.empty()) << built.said;
    const fs::path manifest = fs::path(kernel).replace_extension(".ranges");
    const fs::path kernel_record = kernel.string() + ".sha256", manifest_record = manifest.string() + ".sha256";
    const fs::path saved = root / "saved";
    fs::create_directories(saved);
    for (const fs::path& f : {kernel, manifest, kernel_record, manifest_record})
        fs::copy_file(f, saved / f.filename());

    struct Step {
        const char* kill;
        std::vector<fs::path> absent;  // the files publication had not put in place yet
        bool rebuilt;
    };
    const Step steps[] = {
        {"after the script wrote its temporary copies", {kernel, manifest, kernel_record, manifest_record}, true},
        {"after the manifest's rename", {kernel, kernel_record, manifest_record}, true},
        {"after the module's rename and its announcement", {kernel_record, manifest_record}, true},
        {"after the manifest's record", {kernel_record}, true},
        {"after both records, before the load", {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.kill);
        for (const fs::path& f : {kernel, manifest, kernel_record, manifest_record})
            fs::copy_file(saved / f.filename(), f, fs::copy_options::overwrite_existing);
        for (const fs::path& f : step.absent)
            fs::remove(f);
        // The script's temporary copies stay where the kill left them.
        fs::copy_file(saved / kernel.filename(), kernel.parent_path() / ".publish_killed",
                      fs::copy_options::overwrite_existing);
        test_write_file((root / "overlay_captures.json").string(), left);

        const DiscRun next = start(true);
        ASSERT_EQ(next.code, 0) << next.said;
        // Counted as not built while anything of its publication is missing, and built again.
        const size_t rebuilt = next.said.find("kivrel: overlay compile started: 1 of the capture's ");
        EXPECT_EQ(rebuilt != std::string::npos, step.rebuilt) << next.said;
        // The run after compiles nothing of its own, so what it loads is what publication left.
        const DiscRun after = start();
        ASSERT_EQ(after.code, 0) << after.said;
        EXPECT_EQ(after.loaded, all.size()) << after.said;
        EXPECT_EQ(modules().size(), all.size());
        EXPECT_EQ(after.said.find("refused"), std::string::npos) << after.said;
        EXPECT_TRUE(fs::exists(kernel_record) && fs::exists(manifest_record));
    }
}

}  // namespace KV_TEST_FILE

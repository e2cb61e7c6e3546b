// The game that ships with the program: the game.toml the build writes beside the executable, read back
// against what the build made (the boot program's EXE, the test disc), and the installation copied to a
// fresh folder and started as a player starts it, with nothing made by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/psx_exe.h"
#include "core/bus.h"
#include "disc/disc_identity.h"
#include "frontend/states/savestate.h"
#include "mods/mod_package_manager.h"
#include "platform/process.h"
#include "support/child_run.h"
#include "support/fixtures.h"
#include "support/launcher_child.h"
#include "support/program_child.h"
#include "support/temp_dir.h"
#include "vblank_hook.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The build's installation in a folder of its own: the program (linked, it is large), the bundled game.toml
// and BIOS image, the assets, the toolchain and the mods folder, as the build lays them out beside it.
struct Installation {
    Installation()
    {
        const fs::path build = fs::path(KV_PROGRAM_PATH).parent_path();
        fs::create_hard_link(KV_PROGRAM_PATH, home() / "Kelvarion");
        fs::copy_file(build / "game.toml", home() / "game.toml");
        fs::create_directories(home() / "bios");
        fs::copy_file(KV_BUNDLED_BIOS, home() / "bios" / "videdozu.bin");
        for (const char* folder : {"assets", "overlay_toolchain", "mods/bundled"}) {
            fs::create_directories(home() / folder);
            fs::copy(build / folder, home() / folder, fs::copy_options::recursive);
        }
    }
    fs::path home() const { return dir.path(); }
    std::string program() const { return (home() / "Kelvarion").string(); }

    // The installed program started with `args` from a clean environment (with `more` added), in a current
    // folder of its own; with `until` it is ended once its standard error holds that text.
    ChildResult start(std::vector<std::string> args, const std::string& until = "",
                      const std::vector<std::string>& more = {}) const
    {
        const std::string exe = program();
        auto body = [exe, args]() mutable {
            std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            return 127;
        };
        const std::vector<std::string> env = program_child_env(more);
        return until.empty() ? run_in_child(body, cwd.path(), env) : run_in_child_until(body, until, cwd.path(), env);
    }

    TempDir dir, cwd;
};

// One source of truth: every value of the shipped file is what the build made, read back from the made
// things themselves.
TEST(BundledGame, TheGameTomlBesideTheProgramDescribesTheGameTheBuildMade)
{
    const fs::path path = fs::path(KV_PROGRAM_PATH).parent_path() / "game.toml";
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    const KivrelV4::GameConfig cfg = KivrelV4::load_game_config(path);
    std::string message;
    const auto exe = Kivrel::PS1ExeParser::parse_file(KV_BOOT_PROGRAM_EXE, message);
    ASSERT_TRUE(exe.has_value()) << message;
    EXPECT_EQ(cfg.exe_path.filename(), "SCES_904.18") << "the program the disc boots, read from the disc";
    EXPECT_EQ(cfg.load_address, exe->header.load_address);
    EXPECT_EQ(cfg.entry_pc, exe->header.initial_pc);
    EXPECT_EQ(cfg.text_size, exe->header.text_size);

    const KivrelV4::DiscIdentity disc = KivrelV4::identify_disc(KV_TEST_DISC_CUE, "", 0, false, false, nullptr);
    ASSERT_FALSE(disc.serial.empty());
    EXPECT_EQ(cfg.game_id, disc.serial);
    EXPECT_EQ(cfg.region, disc.region);
    EXPECT_EQ(cfg.disc_serials, std::vector<std::string>{disc.serial});
    EXPECT_EQ(cfg.game_name, KV_GAME_NAME);
    EXPECT_FALSE(cfg.has_disc_crc) << "a retail disc's CRC has no source in this build";
    EXPECT_TRUE(cfg.disc_sha1.empty());
}

// The copied installation finds its game: with the test disc it skips the shell and boots the game's
// program, with save states in their folder beside the game; without a disc the shell runs and waits for
// one (skipping it could only end in the BIOS's fatal stop).
TEST(BundledGame, TheCopiedInstallationBootsItsGameFromTheDiscAndWaitsInTheShellWithout)
{
    Installation install;
    const ChildResult played = install.start({"--headless", "--no-launcher", "--disc", KV_TEST_DISC_CUE},
                                             "the boot program handed over to the test disc's next program");
    const std::string game_toml = (install.home() / "game.toml").string();
    EXPECT_TRUE(contains(played.out, "kivrel: loaded game config " + game_toml + " (" KV_GAME_NAME ", SCES-90418)\n"))
        << played.out << played.err;
    EXPECT_TRUE(contains(played.out, "bios_boot=HLE (shell skipped)")) << played.out;
    EXPECT_TRUE(contains(played.out, "kivrel: the booted program (disc SCES_904.18) matches the compiled text\n"))
        << played.out;
    EXPECT_TRUE(fs::is_directory(install.home() / "videdozu")) << "the save-state slots of the shipped BIOS";

    const ChildResult waiting = install.start({"--headless", "--no-launcher"}, "tty: Boot shell: console starting\n");
    EXPECT_TRUE(contains(waiting.out, "bios_boot=LLE (real intro)")) << waiting.out << waiting.err;
    EXPECT_FALSE(contains(waiting.err, "system error")) << waiting.err;
}

// Every built-in plug-in ships with the package that switches it on, under the package and feature ids its
// activation reads its options from, and the audit of the shipped mods folder passes.
TEST(BundledGame, TheShippedPackagesSwitchOnEveryBuiltInPlugin)
{
    Installation install;
    const struct {
        const char* package;
        const char* feature;
        const char* plugin;
        std::vector<std::string> options;
    } rows[] = {
        {"psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading", {"uncapped", "multiplier"}},
        {"psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", {"instant", "instant_budget", "multiplier"}},
        {"psx.enhancement.pgxp", "pgxp", "psx.pgxp", {"cpu_mode", "culling"}},
        {"psx.enhancement.bezel", "bezel", "psx.bezel", {}},
        {"psx.enhancement.8mb-ram", "8mb-ram", "psx.8mb-ram", {}},
        {"psx.enhancement.hd-textures", "hd-textures", "psx.hd-textures", {"replacements", "dump"}},
        {"psx.enhancement.crt-filter",
         "crt-filter",
         "psx.crt-filter",
         {"screen_model", "scanlines", "scanline_strength"}},
        {"psx.enhancement.image-filtering",
         "image-filtering",
         "psx.image-filtering",
         {"smoothing", "texture_filtering", "fmv_filtering"}},
        {"psx.enhancement.enhanced-audio", "enhanced-audio", "psx.enhanced-audio", {}},
        {"psx.feature.rewind", "rewind", "psx.rewind", {"buffer", "interval"}},
        {"psx.enhancement.internal-resolution", "internal-resolution", "psx.internal-resolution", {"resolution"}},
    };
    for (const auto& row : rows) {
        KivrelV4::ModPackage package;
        std::string error;
        const fs::path manifest = install.home() / "mods" / "bundled" / row.package / "1.0.0" / "manifest.toml";
        ASSERT_TRUE(KivrelV4::ModPackageManager::read_manifest(manifest, package, &error)) << error;
        ASSERT_EQ(package.plugins.size(), 1u) << row.package;
        EXPECT_EQ(package.plugins[0].id, row.plugin);
        EXPECT_EQ(package.plugins[0].feature, row.feature);
        std::vector<std::string> options;
        for (const KivrelV4::ModOption& o : package.options) {
            EXPECT_EQ(o.feature, row.feature) << row.package << " " << o.id;
            options.push_back(o.id);
        }
        EXPECT_EQ(options, row.options) << row.package;
        ASSERT_EQ(package.features.size(), 1u);
        EXPECT_FALSE(package.features[0].default_enabled) << row.package << ": nothing is switched on for the player";
    }
    KivrelV4::ModPackage hd;
    std::string error;
    ASSERT_TRUE(KivrelV4::ModPackageManager::read_manifest(
        install.home() / "mods/bundled/psx.enhancement.hd-textures/1.0.0/manifest.toml", hd, &error));
    ASSERT_EQ(hd.resources.size(), 1u);
    EXPECT_EQ(hd.resources[0].id, "pack");
    EXPECT_EQ(hd.resources[0].format, "folder");
    EXPECT_EQ(hd.resources[0].file_description, "HD texture pack") << "the Mods page's \"Select Texture Pack Folder\"";

    std::string out;
    EXPECT_EQ(platform_run_capture(install.program().c_str(),
                                   {"--audit-mod-plugins", (install.home() / "mods").string()}, &out),
              0)
        << out;
    EXPECT_TRUE(contains(out, "mod plugin audit: 11 manifest(s), 11 declared id(s), 11 registered id(s)\n")) << out;
    EXPECT_TRUE(contains(out, "mod plugin audit: PASS\n")) << out;
}

// A new player starts the copied installation with no arguments: the launcher's first-run set-up names the
// game, takes the test disc from HOME through its built-in browser, and PLAY boots the game from it. The
// script's window size and the set-up's controls at it are the first-run tests', whose text search reads the
// launcher's built-in font (so this installation leaves out the toolchain, which adds a BIOS step, and the
// font files).
TEST(BundledGame, ANewPlayerOfTheCopiedInstallationMeetsTheGameByNameAndPlaysItsDisc)
{
    Installation install;
    fs::remove_all(install.home() / "overlay_toolchain");
    fs::remove_all(install.home() / "assets" / "fonts");
    TempDir home;
    for (const char* ext : {".cue", ".bin"})
        fs::copy_file(fs::path(KV_TEST_DISC_CUE).replace_extension(ext),
                      fs::path(home.path()) / (std::string("kelvarion_disc") + ext));
    const int size[2] = {960, 700}, browse[2] = {247, 441}, cue_row[2] = {228, 317}, use_selected[2] = {233, 639},
              finish[2] = {293, 623}, play[2] = {830, 638};
    const auto at = [](const char* command, const int(&xy)[2]) {
        return std::string(command) + std::to_string(xy[0]) + "," + std::to_string(xy[1]);
    };
    const std::string first = install.cwd.file("first.png"), dashboard = install.cwd.file("dashboard.png");
    const std::string script = launcher_script({
        "size:" + std::to_string(size[0]) + "x" + std::to_string(size[1]),
        "shot:" + first,
        at("click:", browse),
        "wait:3",
        at("click:", cue_row),
        "wait:2",
        at("click:", use_selected),
        "wait:3",
        at("click:", finish),
        "wait:3",
        "shot:" + dashboard,
        at("click:", play),
        "wait:60",
    });
    const ChildResult r = install.start({}, "the boot program handed over to the test disc's next program",
                                        {"HOME=" + home.path(), "XDG_DATA_HOME=" + home.file(".local/share"),
                                         "XDG_CONFIG_HOME=" + home.file(".config"), "PATH=/usr/bin:/bin",
                                         "PSX_GAME_MODE=1", "ZUZ_TEST_HIDDEN=1", "ZUZ_SCRIPT=" + script});
    const LauncherTheme theme = launcher_theme_by_name("psx");
    UiShot shot;
    ASSERT_TRUE(launcher_shot_read(first, &shot)) << r.out << r.err;
    EXPECT_TRUE(launcher_shot_find(shot, KV_GAME_NAME " needs a playable Disc", theme.text_muted).found)
        << "the set-up names the game, not \"Unknown Game\"";
    ASSERT_TRUE(launcher_shot_read(dashboard, &shot));
    EXPECT_TRUE(launcher_shot_find(shot, "PLAY", theme.on_accent, play[0] - 60, play[1] - 20, 120, 40, 120).found);
    EXPECT_TRUE(contains(r.out, "kivrel: loaded game config " + (install.home() / "game.toml").string())) << r.out;
    EXPECT_TRUE(contains(r.out, "bios_boot=HLE (shell skipped)")) << r.out;
    EXPECT_TRUE(contains(r.err, "the boot program handed over to the test disc's next program")) << r.err;
}

// The shipped HD-texture package switched on as the launcher's Mods page stores the choice (the feature on,
// its pack folder chosen, replacements on) and played on the software renderer, which cannot draw the
// replacements: the session says so in one line and plays on with the console's own textures.
TEST(BundledGame, TheHdTexturePackageOnTheSoftwareRendererSaysOnceThatItNeedsOpenGl)
{
    Installation install;
    TempDir pack;
    fs::create_directories(fs::path(pack.path()) / "replacements");
    test_write_file((install.home() / "mods" / "state.toml").string(),
                    "format_version = 2\n\n[[package]]\nid = \"psx.enhancement.hd-textures\"\nversion = \"1.0.0\"\n\n"
                    "[[feature]]\npackage_id = \"psx.enhancement.hd-textures\"\nid = \"hd-textures\"\nenabled = true\n"
                    "[feature.values]\nreplacements = \"true\"\n[feature.resources]\npack = \"" +
                        pack.path() + "\"\n");
    const ChildResult r = install.start({"--headless", "--no-launcher", "--disc", KV_TEST_DISC_CUE},
                                        "the boot program handed over to the test disc's next program");
    const std::string line = "kivrel: HD texture replacement needs the OpenGL renderer\n";
    const size_t first = r.out.find(line);
    ASSERT_NE(first, std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find(line, first + 1), std::string::npos) << "said once";
    EXPECT_TRUE(contains(r.err, "the boot program handed over to the test disc's next program")) << r.err;
}

// The copied installation, without --game, applies what the player adds beside it: a mod's RAM patch (the
// first store of the guide's frame-tint example) is written when the boot program starts, and a
// translation table in translations/ beside the program replaces the next program's line, in the game's
// full-width letters, once a language is asked for.
TEST(BundledGame, TheCopiedInstallationAppliesAModsRamPatchAndItsTranslationTables)
{
    Installation install;
    const fs::path package = install.home() / "mods" / "installed" / "tint" / "1.0.0";
    fs::create_directories(package);
    test_write_file((package / "manifest.toml").string(),
                    "format_version = 11\nid = \"tint\"\nversion = \"1.0.0\"\nname = \"Tint\"\n"
                    "[[target]]\ngame_id = \"*\"\n"
                    "[[patch]]\ntarget = \"main_exe\"\naddress = 0x801CD5A8\nexpected = \"0600e8a0\"\n"
                    "replace = \"0600e0a0\"\n");
    test_write_file((install.home() / "mods" / "state.toml").string(),
                    "format_version = 2\n\n[[package]]\nid = \"tint\"\nversion = \"1.0.0\"\nenabled = true\n");
    fs::create_directories(install.home() / "translations");
    std::string line_hex;
    for (const unsigned char c :
         std::string("kelvarion: the boot program handed over to the test disc's next program\n")) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        line_hex += two;
    }
    test_write_file((install.home() / "translations" / "next.toml").string(),
                    "[[entry]]\nsrc_hex = \"" + line_hex + "\"\nen = \"Ok\\n\"\n");

    const std::string full_width_ok = "tty: \x82\x6e\x82\x8b\n";
    const ChildResult r =
        install.start({"--headless", "--no-launcher", "--disc", KV_TEST_DISC_CUE}, full_width_ok, {"PSX_LANG=en"});
    EXPECT_TRUE(contains(r.out, "kivrel: applied mod plan ")) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "rejected")) << r.out;
    EXPECT_TRUE(contains(r.err, "[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 "
                                "file(s) in " +
                                    (install.home() / "translations").string() + " (lang=en apply=on)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, full_width_ok)) << r.err;
}

// What the save-state test's child saw, one VBlank at a time: the slot saved once the boot program's first
// picture stands at full brightness (the level of the top picture's first sprite), its thumbnail, then the
// slot loaded back.
constexpr u32 kSpriteColour = 0x801F9230 + 4;
int s_frames = 0, s_asked = 0, s_saved = 0, s_loaded = 0, s_thumb_colours = 0;

void save_then_load()
{
    ++s_frames;
    if (!s_asked && psx_read_byte(kSpriteColour) == 128)
        s_asked = savestate_request_save(1) ? s_frames : 0;
    if (s_asked && !s_saved && !savestate_pending() && savestate_slot_exists(1)) {
        s_saved = s_frames;
        std::vector<u32> thumb(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
        if (savestate_read_thumb(1, thumb.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H))
            s_thumb_colours = static_cast<int>(std::set<u32>(thumb.begin(), thumb.end()).size());
        savestate_request_load(1);
    }
    if (s_saved && !s_loaded && savestate_take_load_completed())
        s_loaded = s_frames;
}

// The bundled game has save states: F7's slots live in the folder of the shipped BIOS beside the game, a
// state saved while the game runs has a thumbnail of its picture, and loading it completes.
TEST(BundledGame, TheGameSavesAStateWithItsThumbnailAndLoadsItBack)
{
    TempDir cwd, cards;
    const std::string game_toml = (fs::path(KV_PROGRAM_PATH).parent_path() / "game.toml").string();
    const ChildResult r = run_in_child(
        [&] {
            startup_test_vblank_hook(save_then_load);
            std::vector<std::string> args = {"Kelvarion",     "--headless", "--no-launcher", "--game",        game_toml,
                                             "--memcard-dir", cards.path(), "--disc",        KV_TEST_DISC_CUE};
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            const int code = kivrel_main(static_cast<int>(args.size()), argv.data());
            std::printf("saved=%d\nloaded=%d\nthumb_colours=%d\nslot_dir=%s\n", s_saved ? 1 : 0, s_loaded ? 1 : 0,
                        s_thumb_colours, savestate_dir());
            return code;
        },
        cwd.path(), program_child_env());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::map<std::string, std::string> v = child_reported_values(r.out);
    EXPECT_EQ(v["saved"], "1") << r.out << r.err;
    EXPECT_EQ(v["loaded"], "1") << r.out << r.err;
    EXPECT_GT(std::atoi(v["thumb_colours"].c_str()), 1) << "the thumbnail shows the game's picture";
    EXPECT_EQ(fs::path(v["slot_dir"]).parent_path(), fs::path(cards.path())) << v["slot_dir"];
}

}  // namespace KV_TEST_FILE

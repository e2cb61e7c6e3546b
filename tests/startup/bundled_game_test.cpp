// The game that ships with the program: the game.toml the build writes beside the executable, read back
// against what the build made (the boot program's EXE, the test disc), and the installation copied to a
// fresh folder and started as a player starts it, with nothing made by hand.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/psx_exe.h"
#include "core/bus.h"
#include "disc/disc_identity.h"
#include "frontend/present/present_shot.h"
#include "frontend/states/savestate.h"
#include "mods/mod_package_manager.h"
#include "platform/host_paths.h"
#include "platform/process.h"
#include "support/child_run.h"
#include "support/copied_installation.h"
#include "support/fixtures.h"
#include "support/launcher_child.h"
#include "support/program_child.h"
#include "support/system_path.h"
#include "support/temp_dir.h"
#include "vblank_hook.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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
    EXPECT_EQ(KivrelV4::game_text_ram_problem(path, cfg.load_address, cfg.text_size, 0x200000), "")
        << "the game runs in the console's 2 MiB";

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
                                         "XDG_CONFIG_HOME=" + home.file(".config"), "PATH=" + test_system_path(),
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

// The shipped HD-texture package's state.toml lines: the feature on, its pack folder chosen, replacements and
// dumping as given.
std::string hd_package_state(const std::string& pack, bool replacements, bool dump)
{
    return std::string(
               "format_version = 2\n\n[[package]]\nid = \"psx.enhancement.hd-textures\"\nversion = \"1.0.0\"\n\n"
               "[[feature]]\npackage_id = \"psx.enhancement.hd-textures\"\nid = \"hd-textures\"\nenabled = true\n"
               "[feature.values]\nreplacements = \"") +
           (replacements ? "true" : "false") + "\"\ndump = \"" + (dump ? "true" : "false") +
           "\"\n[feature.resources]\npack = \"" + pack + "\"\n";
}

// The picture presented a few frames after the boot program's first picture reaches full brightness (the
// level of the top picture's first sprite), as a shot named "picture.png"; the line on standard error then
// ends the run.
int s_shot_frames = 0, s_shot_at = 0;
u32 s_shot_seq = 0;

void shoot_the_full_picture()
{
    ++s_shot_frames;
    if (!s_shot_at && psx_read_byte(kSpriteColour) == 128)
        s_shot_at = s_shot_frames + 4;
    if (s_shot_at && s_shot_frames == s_shot_at) {
        s_shot_seq = present_shot_seq();
        present_shot_request("picture.png");
    }
    if (s_shot_at && s_shot_frames > s_shot_at && present_shot_seq() != s_shot_seq)
        std::fprintf(stderr, "kv-test: picture shot %s\n", present_shot_ok() ? "written" : "failed");
}

// The shipped HD-texture package on the OpenGL renderer, from the copied installation without --game: a
// first run with the package dumping writes the boot program's picture as the pack's texture file; that
// picture at twice its size, one block of it magenta, is then the pack's one replacement, and the second
// run's window shows it: the block where the replacement has it, the picture around it as the console drew
// it, and no magenta in the first run's window.
TEST(BundledGame, TheHdTexturePackageShowsAReplacedTextureOnTheOpenGlRenderer)
{
    Installation install;
    TempDir pack, writable;
    const auto run = [&](bool replacements, bool dump) {
        test_write_file((install.home() / "mods" / "state.toml").string(),
                        hd_package_state(pack.path(), replacements, dump));
        fs::remove_all(fs::path(writable.path()) / "screenshots");
        const fs::path home = install.home();
        return run_program_in_child(
            {"--no-launcher", "--renderer", "opengl", "--memcard-dir", writable.path(), "--disc", KV_TEST_DISC_CUE},
            program_child_env(), install.cwd.path(), "kv-test: picture shot ", [home] {
                platform_set_executable_folder_override(home.string());
                startup_test_vblank_hook(shoot_the_full_picture);
            });
    };
    struct Shot {
        int w = 0, h = 0;
        std::vector<u8> rgb;
    };
    const auto shot = [&] {
        Shot s;
        int n = 0;
        u8* rgb = stbi_load((fs::path(writable.path()) / "screenshots" / "picture.png").c_str(), &s.w, &s.h, &n, 3);
        if (rgb)
            s.rgb.assign(rgb, rgb + static_cast<size_t>(s.w) * s.h * 3);
        stbi_image_free(rgb);
        return s;
    };

    const ChildResult dumped = run(false, true);
    ASSERT_TRUE(contains(dumped.err, "kv-test: picture shot written\n")) << dumped.out << dumped.err;
    const Shot stock = shot();
    // The picture's texture: a 4-bit upload whose replaced region is the whole 640 by 240 picture.
    fs::path dump;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(pack.path()) / "dumps"))
        if (e.path().filename().string().find("-640x240-") != std::string::npos)
            dump = e.path();
    ASSERT_FALSE(dump.empty()) << dumped.out;
    // The replacement: the dumped picture at twice its size, with one block of it magenta.
    int dw = 0, dh = 0, n = 0;
    u8* texels = stbi_load(dump.c_str(), &dw, &dh, &n, 3);
    ASSERT_TRUE(texels && dw == 640 && dh == 240) << dump;
    constexpr int kX = 160, kY = 60, kW = 160, kH = 60;  // the magenta block, in the picture's texels
    std::vector<u8> image(static_cast<size_t>(dw) * 2 * dh * 2 * 3);
    for (int y = 0; y < dh * 2; y++)
        for (int x = 0; x < dw * 2; x++) {
            const bool block = x / 2 >= kX && x / 2 < kX + kW && y / 2 >= kY && y / 2 < kY + kH;
            const u8* from = &texels[(static_cast<size_t>(y / 2) * dw + x / 2) * 3];
            u8* to = &image[(static_cast<size_t>(y) * dw * 2 + x) * 3];
            to[0] = block ? 255 : from[0];
            to[1] = block ? 0 : from[1];
            to[2] = block ? 255 : from[2];
        }
    stbi_image_free(texels);
    ASSERT_TRUE(present_png_write_rgb((fs::path(pack.path()) / "replacements" / dump.filename()).c_str(), image.data(),
                                      dw * 2, dh * 2));

    const ChildResult replaced = run(true, false);
    ASSERT_TRUE(contains(replaced.err, "kv-test: picture shot written\n")) << replaced.out << replaced.err;
    EXPECT_TRUE(contains(replaced.out, "kivrel: texture pack '" + pack.path() + "': 1 replacements")) << replaced.out;
    const Shot hd = shot();
    // The picture fills the 640 by 480 window, one texel a pixel across and two down.
    ASSERT_EQ(stock.w, 640);
    ASSERT_EQ(stock.h, 480);
    ASSERT_EQ(hd.w, stock.w);
    ASSERT_EQ(hd.h, stock.h);
    const auto magenta = [](const Shot& s, int x, int y) {
        const u8* p = &s.rgb[(static_cast<size_t>(y) * s.w + x) * 3];
        return p[0] > 200 && p[1] < 60 && p[2] > 200;
    };
    const auto near = [](const Shot& a, const Shot& b, int x, int y) {
        const size_t i = (static_cast<size_t>(y) * a.w + x) * 3;
        for (int c = 0; c < 3; c++)
            if (std::abs(a.rgb[i + c] - b.rgb[i + c]) > 24)
                return false;
        return true;
    };
    // Two pixels in from the block's edges, where filtering cannot reach across them.
    int block = 0, block_stock = 0, outside = 0, outside_same = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const int tx = x, ty = y / 2;
            const bool inside = tx >= kX + 2 && tx < kX + kW - 2 && ty >= kY + 2 && ty < kY + kH - 2;
            const bool away = tx < kX - 2 || tx >= kX + kW + 2 || ty < kY - 2 || ty >= kY + kH + 2;
            if (inside) {
                block += magenta(hd, x, y);
                block_stock += magenta(stock, x, y);
            } else if (away) {
                outside++;
                outside_same += near(hd, stock, x, y);
            }
        }
    const int block_pixels = (kW - 4) * (kH - 4) * 2;
    EXPECT_EQ(block, block_pixels) << "the replacement's magenta block is on screen";
    EXPECT_EQ(block_stock, 0) << "and not in the console's own texture";
    EXPECT_EQ(outside_same, outside) << "the pixels around the block show the picture as the console drew it";
}

// The guide's example package as a player gets it: the build's frame-tint.zip installed into the copied
// installation's mods folder, then the whole program run on the test disc and its window shot at the boot
// program's full picture. Warm takes the blue out of every pixel and leaves the rest of the picture as it
// was; switched off, the window is the one a run without the package shows.
TEST(BundledGame, TheExampleFrameTintPackageTintsTheWindowAndOffLeavesItStock)
{
    Installation install;
    TempDir writable;
    const fs::path shot_file = fs::path(writable.path()) / "screenshots" / "picture.png";
    const auto shot = [&](const char* what) {
        fs::remove_all(shot_file.parent_path());
        const fs::path home = install.home();
        const ChildResult r =
            run_program_in_child({"--no-launcher", "--memcard-dir", writable.path(), "--disc", KV_TEST_DISC_CUE},
                                 program_child_env(), install.cwd.path(), "kv-test: picture shot ", [home] {
                                     platform_set_executable_folder_override(home.string());
                                     startup_test_vblank_hook(shoot_the_full_picture);
                                 });
        EXPECT_TRUE(contains(r.err, "kv-test: picture shot written\n")) << what << ": " << r.out << r.err;
        int w = 0, h = 0, n = 0;
        std::vector<u8> pixels;
        u8* rgb = stbi_load(shot_file.c_str(), &w, &h, &n, 3);
        if (rgb)
            pixels.assign(rgb, rgb + static_cast<size_t>(w) * h * 3);
        stbi_image_free(rgb);
        return std::make_pair(r, pixels);
    };
    const auto [plain, stock] = shot("without the package");
    ASSERT_FALSE(stock.empty());

    KivrelV4::ModPackageManager manager(install.home() / "mods");
    std::string error, id, version;
    ASSERT_TRUE(manager.scan(&error)) << error;
    ASSERT_TRUE(manager.install_archive(KV_EXAMPLE_FRAME_TINT_ZIP, &id, &version, &error)) << error;
    ASSERT_EQ(id, "example.frame-tint");
    ASSERT_TRUE(manager.set_feature_enabled(id, "tint", true, &error)) << error;
    ASSERT_TRUE(manager.set_feature_option(id, "tint", "colour", "warm", &error)) << error;
    ASSERT_TRUE(manager.save_state(&error)) << error;
    const auto [warm_run, warm] = shot("warm");
    EXPECT_TRUE(contains(warm_run.out, "kivrel: applied mod plan ")) << warm_run.out;
    ASSERT_EQ(warm.size(), stock.size());
    size_t pixels = stock.size() / 3, blue_in_stock = 0, blue_left = 0, kept = 0;
    for (size_t i = 0; i < stock.size(); i += 3) {
        blue_in_stock += stock[i + 2] > 64;
        blue_left += warm[i + 2] > 8;
        kept += std::abs(warm[i] - stock[i]) <= 8 && std::abs(warm[i + 1] - stock[i + 1]) <= 8;
    }
    EXPECT_GT(blue_in_stock, pixels / 4) << "the stock picture has blue to take out";
    EXPECT_EQ(blue_left, 0u) << "the blue is out of every pixel";
    EXPECT_EQ(kept, pixels) << "red and green are the stock picture's";

    ASSERT_TRUE(manager.set_feature_enabled(id, "tint", false, &error)) << error;
    ASSERT_TRUE(manager.save_state(&error)) << error;
    const auto [off_run, off] = shot("off");
    EXPECT_TRUE(off == stock) << "switched off, the window is the stock one";
}

}  // namespace KV_TEST_FILE

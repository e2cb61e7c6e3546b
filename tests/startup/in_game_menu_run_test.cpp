// The in-game menu over a running game, end to end: main's path with the BIOS that ships with the game, a
// game of two discs whose boot program shows four coloured quadrants and counts vertical blanks, the
// OpenGL renderer and a real window under an X server of the test's own (this test program runs
// again on it, KV_MENU_RUN_INNER set). In that inner run a thread presses keys, which the emulation thread
// pushes into the program's event queue as the debug server would, takes the presented pictures as
// screenshots and prints what it reads as name=value lines; this side checks them and finds the menu's texts in the shots. The same run with the
// debug server on shows its window commands acting on the real window.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/host_services.h"
#include "frontend/input/debug_input.h"
#include "frontend/menus/game_menu.h"
#include "frontend/menus/menu_host.h"
#include "frontend/present/host_window.h"
#include "frontend/present/present_shot.h"
#include "frontend/pump/pause_loops.h"
#include "imgui.h"
#include "launcher/launcher_theme.h"
#include "platform/process.h"
#include "psx_memory_map.h"
#include "startup/program_entry.h"
#include "support/child_run.h"
#include "support/debug_client.h"
#include "support/disc_fixture.h"
#include "support/exe_side.h"
#include "support/fixtures.h"
#include "support/guest_image.h"
#include "support/temp_dir.h"
#include "support/ui_text_finder.h"
#include "support/xvfb_child.h"
#include "vblank_hook.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

std::vector<u8> text_bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// ---- the inner run ----

u32 s_count_address = 0;
std::atomic<bool> s_run_ended{false};  // kivrel_main returned: nothing more comes

u32 guest_vblank_count() { return psx_load_le32(ram + (s_count_address & 0x1FFFFF)); }

// Waits for `ready` (polled every few milliseconds) for at most `seconds`, or until the run ended.
bool wait_for(const std::function<bool()>& ready, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
        if (s_run_ended || std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void report(const char* name, long long value) { std::printf("%s=%lld\n", name, value); }

// Borderless fullscreen as the front end makes it: a borderless window over the whole display.
bool window_borderless_fullscreen()
{
    if (!sdl_window || !(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_BORDERLESS))
        return false;
    SDL_Rect bounds{};
    int x = 0, y = 0, w = 0, h = 0;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(sdl_window), &bounds) != 0)
        return false;
    SDL_GetWindowPosition(sdl_window, &x, &y);
    SDL_GetWindowSize(sdl_window, &w, &h);
    return x == bounds.x && y == bounds.y && w == bounds.w && h == bounds.h;
}

// What the driver reads of the session is read on the emulation thread, at each vertical blank and at each
// round of a loop that holds the game, and published here; the keys the driver presses wait in a queue
// that the same look pushes into the program's event queue. The driver never touches the session itself.
std::atomic<u32> s_vblanks{0};
std::atomic<int> s_ovl_on{0}, s_pause_depth{0}, s_savestate_menu{0}, s_game_menu{0}, s_borderless{0};
std::atomic<int> s_window_w{0}, s_window_h{0};
std::mutex s_keys_lock;
std::vector<std::string> s_keys;

void look_in()
{
    s_vblanks = guest_vblank_count();
    s_ovl_on = g_ovl_on != 0;
    s_pause_depth = psx_host_pause_depth();
    s_savestate_menu = savestate_menu_open;
    s_game_menu = psx_runtime_menu_is_open() != 0;
    s_borderless = window_borderless_fullscreen();
    int w = 0, h = 0;
    if (sdl_window)
        SDL_GetWindowSize(sdl_window, &w, &h);
    s_window_w = w;
    s_window_h = h;
    std::vector<std::string> keys;
    {
        std::lock_guard<std::mutex> lock(s_keys_lock);
        keys.swap(s_keys);
    }
    for (const std::string& name : keys) {
        psx_debug_push_host_key(name.c_str(), 1);
        psx_debug_push_host_key(name.c_str(), 0);
    }
}

u32 vblank_count() { return s_vblanks; }

void push_key(const char* name)
{
    std::lock_guard<std::mutex> lock(s_keys_lock);
    s_keys.emplace_back(name);
}

// The next presented picture as a shot in the run's screenshots folder; its size and the colours of the
// picture's four corners (8 pixels in from each edge) are reported under `name`.
bool shot(const std::string& folder, const char* name)
{
    const u32 seq = present_shot_seq();
    const std::string file = std::string(name) + ".png";
    const char* failed = present_shot_request(file.c_str()) != 1                      ? "request"
                         : !wait_for([seq] { return present_shot_seq() != seq; }, 20) ? "no present"
                         : !present_shot_ok()                                         ? "not written"
                                                                                      : nullptr;
    int w = 0, h = 0, n = 0;
    u8* rgb = failed ? nullptr : stbi_load((fs::path(folder) / "writable/screenshots" / file).c_str(), &w, &h, &n, 3);
    if (!rgb) {
        std::printf("%s_failed=%s\n", name, failed ? failed : "unreadable");
        return false;
    }
    // The 4:3 picture centred in the window (a fullscreen window of another shape has bars).
    const int pic_w = std::min(w, h * 4 / 3), pic_h = std::min(h, w * 3 / 4);
    const int left = (w - pic_w) / 2, top = (h - pic_h) / 2, right = left + pic_w - 9, bottom = top + pic_h - 9;
    const int corners[4][2] = {{left + 8, top + 8}, {right, top + 8}, {right, bottom}, {left + 8, bottom}};
    const char* names[4] = {"tl", "tr", "br", "bl"};
    for (int i = 0; i < 4; ++i) {
        const u8* p = rgb + (static_cast<size_t>(corners[i][1]) * w + corners[i][0]) * 3;
        std::printf("%s_%s=%02x%02x%02x\n", name, names[i], p[0], p[1], p[2]);
    }
    std::printf("%s_size=%dx%d\n", name, w, h);
    stbi_image_free(rgb);
    return true;
}

// What the driving thread does once the menu is attached and the guest has drawn.
void drive_menu(const std::string& folder)
{
    report("shot_closed", shot(folder, "closed"));
    push_key("F10");
    report("paused", wait_for([] { return s_pause_depth == 1; }, 20));
    report("pause_depth", s_pause_depth);
    const u32 before = vblank_count();
    report("shot_open", shot(folder, "open") && shot(folder, "open_again"));
    report("vblank_stands", vblank_count() == before);

    // Into the first page (Display), then Right on its first row, Fullscreen.
    push_key("Return");
    push_key("Right");
    report("fullscreen", wait_for([] { return s_borderless != 0; }, 20));

    push_key("Escape");  // back to the page list
    push_key("Escape");  // closes the menu
    report("resumed", wait_for([] { return s_pause_depth == 0; }, 20));
    const u32 closed = vblank_count();
    report("vblank_runs", wait_for([closed] { return vblank_count() > closed + 2; }, 20));
    report("shot_after", shot(folder, "after"));

    push_key("F7");
    report("savestate_menu", wait_for([] { return s_savestate_menu != 0; }, 20));
}

// The runs where the provider must not attach: the guest runs on and the front end's own menu serves.
void drive_without_menu()
{
    const u32 start = vblank_count();
    report("vblank_runs", wait_for([start] { return vblank_count() > start + 30; }, 30));
    report("menu_attached", s_ovl_on);
    // The pump drains the event queue every frame: thirty frames on, F10 has been seen.
    const u32 pushed = vblank_count();
    push_key("F10");
    const bool settled = wait_for([pushed] { return s_game_menu != 0 || vblank_count() > pushed + 30; }, 20);
    report("game_menu", s_game_menu);
    report("still_runs", settled);
}

// The window commands over the debug server the run started, as a tool would send them.
void drive_window_commands(const std::string& folder)
{
    int port = 0;
    std::string token;
    if (!wait_for([&] { return debug_client_read_connection(folder + "/writable", &port, &token); }, 20)) {
        report("server", 0);
        return;
    }
    report("server", 1);
    auto ask = [&](const std::string& more) {
        return debug_client_request(port, R"({"cmd":"window_size","id":3,"token":")" + token + "\"" + more + "}");
    };
    report("resize_ok", ask(R"(,"w":800,"h":600)") == "{\"id\":3,\"ok\":true,\"w\":800,\"h\":600}\n");
    report("resized", wait_for([] { return s_window_w == 800 && s_window_h == 600; }, 20));
    const std::string refused = ask(R"(,"w":63,"h":600)");
    report("narrow_refused", refused.find("\"ok\":false") != std::string::npos);
    report("kept_w", s_window_w);
    report("kept_h", s_window_h);
}

int run_inner()
{
    const std::string folder = std::getenv("KV_MENU_RUN_DIR");
    const std::string mode = std::getenv("KV_MENU_RUN_MODE") ? std::getenv("KV_MENU_RUN_MODE") : "";
    GuestImage program;
    std::string error;
    if (!guest_image_load("menu_quadrants", &program, &error)) {
        std::printf("guest=%s\n", error.c_str());
        return 1;
    }
    s_count_address = program.symbol("vblank_count");
    startup_test_vblank_hook(look_in);
    startup_test_held_hook(look_in);
    std::thread driver([&] {
        const bool started = wait_for([] { return vblank_count() >= 20 || s_ovl_on; }, 120) &&
                             wait_for([] { return vblank_count() >= 20; }, 60);
        report("started", started);
        if (started) {
            if (mode == "menu") {
                report("menu_attached", wait_for([] { return s_ovl_on != 0; }, 5));
                drive_menu(folder);
            } else if (mode == "window") {
                drive_window_commands(folder);
            } else {
                drive_without_menu();
            }
        }
        std::fflush(stdout);
        if (!s_run_ended)
            kill(getpid(), SIGTERM);
    });
    std::vector<std::string> args = {"Kelvarion", "--no-launcher",       "--game",        folder + "/game/game.toml",
                                     "--disc",    folder + "/disc1.iso", "--memcard-dir", folder + "/writable"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = kivrel_main(static_cast<int>(args.size()), argv.data());
    s_run_ended = true;
    driver.join();
    return code;
}

// ---- this side ----

struct InGameMenuRun : testing::Test {
    void SetUp() override
    {
        if (std::getenv("KV_MENU_RUN_INNER")) {
            const int code = run_inner();
            std::fflush(nullptr);
            _exit(code);
        }
        if (!test_x_server_installed())
            GTEST_SKIP() << "Xvfb is not installed";
        saved.emplace();
        GuestImage program;
        std::string error;
        ASSERT_TRUE(guest_image_load("menu_quadrants", &program, &error)) << error;
        entry = program.symbol("_start");
        disc_fixture::ListedTree tree;
        tree.files = {{"SYSTEM.CNF", text_bytes("BOOT = cdrom:\\TEST.EXE;1\r\n")},
                      {"TEST.EXE", guest_image_exe(program)}};
        const std::vector<u8> disc = disc_fixture::build_listed_iso(tree);
        dir.write("disc1.iso", disc);
        dir.write("disc2.iso", disc);
        fs::create_directories(dir.file("game"));
        fs::create_directories(dir.file("writable"));
        // The renderer whose presents carry the provided menu; the picture scaled without smoothing.
        test_write_file(saved->settings.path.string(), "[video]\nrenderer = \"opengl\"\n");
    }

    void game(const std::string& discs)
    {
        char head[256];
        std::snprintf(head, sizeof head,
                      "[game]\nname = \"Quadrants\"\nexe = \"TEST.EXE\"\nload_address = \"80010000\"\n"
                      "entry_pc = \"%08X\"\ntext_size = \"1000\"\nstack_base = \"801FFFF0\"\n",
                      entry);
        test_write_file(dir.file("game/game.toml"),
                        head + ("discs = [" + discs + "]\n[recompiler]\nseeds = \"s.toml\"\n"));
    }

    // The inner run on an X server of its own; its report by name.
    std::map<std::string, std::string> run(const std::string& mode, std::vector<std::string> env = {})
    {
        env.insert(env.end(), {"KV_MENU_RUN_INNER=1", "KV_MENU_RUN_DIR=" + dir.path(), "KV_MENU_RUN_MODE=" + mode,
                               "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy", "PSX_HEADLESS", "PSX_HIDDEN_WINDOW",
                               "PSX_NO_LAUNCHER", "PSX_GAME_MODE", "PSX_NETPLAY"});
        result = run_this_test_under_xvfb(cwd.path(), env);
        return child_reported_values(result.out);
    }

    UiShot load_shot(const char* name) const
    {
        UiShot s;
        int n = 0;
        u8* rgb = stbi_load((fs::path(dir.path()) / "writable/screenshots" / name).c_str(), &s.width, &s.height, &n, 3);
        if (rgb) {
            s.rgb.assign(rgb, rgb + static_cast<size_t>(s.width) * s.height * 3);
            stbi_image_free(rgb);
        }
        return s;
    }

    // The files the start-up reads and writes beside its executable, put aside for the run.
    struct Saved {
        SavedExeSideFile bios_cfg{"bios.cfg"}, disc_cfg{"disc.cfg"}, settings{"settings.toml"}, game_toml{"game.toml"};
    };
    std::optional<Saved> saved;
    u32 entry = 0;
    TempDir dir, cwd;
    ChildResult result;
};

// "rrggbb" as its three channels.
struct Rgb {
    int r = 0, g = 0, b = 0;
};
Rgb rgb(const std::string& hex)
{
    Rgb c;
    if (hex.size() == 6) {
        const unsigned long v = std::stoul(hex, nullptr, 16);
        c = {static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
    }
    return c;
}

// The channel that dominates a quadrant's colour: red 0, green 1, blue 2, yellow (red and green) 3.
int hue(const Rgb& c)
{
    const int low = 40;
    if (c.r > low && c.g > low && c.b * 2 < c.r)
        return 3;
    if (c.r > c.g && c.r > c.b)
        return 0;
    if (c.g > c.r && c.g > c.b)
        return 1;
    return c.b > c.r && c.b > c.g ? 2 : -1;
}

int brightness(const Rgb& c) { return c.r + c.g + c.b; }

// The menu's font (ImGui's default, as the provider draws with it) and its theme's colours, for finding
// its texts in the shots.
struct MenuFont {
    ImGuiContext* ctx = ImGui::CreateContext();
    const ImFont* font = nullptr;
    u8 highlight[3] = {}, text[3] = {};
    MenuFont()
    {
        ImGui::SetCurrentContext(ctx);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        font = ImGui::GetIO().Fonts->Fonts[0];
        const LauncherTheme theme = launcher_theme_by_name("psx");
        const LauncherThemeColor* colours[2] = {&theme.highlight, &theme.text};
        u8* out[2] = {highlight, text};
        for (int i = 0; i < 2; ++i) {
            out[i][0] = static_cast<u8>(colours[i]->r * 255.0f + 0.5f);
            out[i][1] = static_cast<u8>(colours[i]->g * 255.0f + 0.5f);
            out[i][2] = static_cast<u8>(colours[i]->b * 255.0f + 0.5f);
        }
    }
    ~MenuFont() { ImGui::DestroyContext(ctx); }
};

TEST_F(InGameMenuRun, TheMenuPausesOverTheGameGoesFullscreenAndLeavesF7ToTheSaveStates)
{
    game("\"../disc1.iso\", \"../disc2.iso\"");
    std::map<std::string, std::string> v = run("menu");
    const std::string& out = result.out;
    ASSERT_EQ(v["started"], "1") << out << result.err;
    EXPECT_NE(out.find("kivrel: in-game menu ready (trenlo-ui)\n"), std::string::npos) << out;
    EXPECT_EQ(v["menu_attached"], "1");

    // Closed: the four quadrants in their own colours.
    const char* corners[4] = {"tl", "tr", "br", "bl"};
    const int hues[4] = {0, 1, 2, 3};
    ASSERT_EQ(v["shot_closed"], "1") << out;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(hue(rgb(v[std::string("closed_") + corners[i]])), hues[i]) << corners[i] << ": " << out;

    // F10: paused, the guest's count stands, the menu over the dimmed quadrants.
    EXPECT_EQ(v["paused"], "1") << out;
    EXPECT_EQ(v["pause_depth"], "1");
    ASSERT_EQ(v["shot_open"], "1") << out;
    EXPECT_EQ(v["vblank_stands"], "1") << "no VBlank reaches the guest while the menu is open";
    for (int i = 0; i < 4; ++i) {
        const Rgb open = rgb(v[std::string("open_") + corners[i]]);
        const Rgb closed = rgb(v[std::string("closed_") + corners[i]]);
        EXPECT_EQ(hue(open), hues[i]) << corners[i] << ": the hue stays outside the window";
        EXPECT_LT(brightness(open), brightness(closed) * 3 / 4) << corners[i] << ": dimmed by the backdrop";
    }
    const UiShot open = load_shot("open.png");
    ASSERT_GT(open.width, 0);
    const MenuFont menu;
    const int win_w = std::min(open.width - 48, 780), win_h = std::min(open.height - 48, 680);
    const int x0 = (open.width - win_w) / 2, y0 = (open.height - win_h) / 2;
    EXPECT_TRUE(ui_text_find_in(open, menu.font, "Game menu", x0, y0, win_w / 2, 60, menu.highlight).found)
        << "the title at the window's top left";
    for (const char* page : {"Display", "System"})
        EXPECT_TRUE(ui_text_find_in(open, menu.font, page, x0, y0, win_w, win_h, menu.text).found) << page;

    // Enter and Right on Fullscreen: borderless fullscreen at once, no restart.
    EXPECT_EQ(v["fullscreen"], "1") << out;
    EXPECT_EQ(out.find("in-game menu -> frontend loop"), std::string::npos) << out;
    EXPECT_EQ(out.find("relaunch"), std::string::npos) << out;

    // Escape twice: closed, the guest counts again, the quadrants bright and no menu over them.
    EXPECT_EQ(v["resumed"], "1") << out;
    EXPECT_EQ(v["vblank_runs"], "1");
    ASSERT_EQ(v["shot_after"], "1") << out;
    for (int i = 0; i < 4; ++i) {
        const Rgb after = rgb(v[std::string("after_") + corners[i]]);
        EXPECT_EQ(hue(after), hues[i]) << corners[i];
        EXPECT_GE(brightness(after), brightness(rgb(v[std::string("closed_") + corners[i]])) * 9 / 10) << corners[i];
    }
    EXPECT_NE(v["after_size"], v["closed_size"]) << "the shot of the fullscreen window";
    const UiShot after = load_shot("after.png");
    EXPECT_FALSE(ui_text_find_in(after, menu.font, "Game menu", 0, 0, after.width, after.height, menu.highlight).found)
        << "no menu pixels once closed";

    // F7 with the menu closed: the provider leaves it to the save-state menu.
    EXPECT_EQ(v["savestate_menu"], "1") << out;
}

TEST_F(InGameMenuRun, NothingAttachesWhenTheOverlayIsOffOrTheGameHasOneDisc)
{
    // The front end's game menu is the disc menu: a game of one disc has none, and F10 changes nothing.
    const struct {
        const char* name;
        const char* discs;
        std::vector<std::string> env;
        const char* game_menu;
    } cases[] = {
        {"PSX_OVERLAY=0", "\"../disc1.iso\", \"../disc2.iso\"", {"PSX_OVERLAY=0"}, "1"},
        {"one disc, the built-in provider", "\"../disc1.iso\"", {"PSX_OVERLAY"}, "0"},
    };
    for (const auto& c : cases) {
        game(c.discs);
        std::map<std::string, std::string> v = run("none", c.env);
        ASSERT_EQ(v["started"], "1") << c.name << ": " << result.out << result.err;
        EXPECT_EQ(v["vblank_runs"], "1") << c.name;
        EXPECT_EQ(v["menu_attached"], "0") << c.name;
        EXPECT_EQ(v["game_menu"], c.game_menu) << c.name << ": F10 reaches the front end's game menu";
        EXPECT_EQ(v["still_runs"], "1") << c.name << ": the menu opened or the game ran on";
        EXPECT_EQ(result.out.find("in-game menu ready"), std::string::npos) << c.name << ": " << result.out;
    }
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

TEST_F(InGameMenuRun, WindowSizeOverTheDebugServerResizesTheRealWindow)
{
    game("\"../disc1.iso\", \"../disc2.iso\"");
    std::map<std::string, std::string> v = run("window", {"PSX_DEBUG_PORT=auto", "PSX_DEBUG_TOKEN"});
    ASSERT_EQ(v["started"], "1") << result.out << result.err;
    ASSERT_EQ(v["server"], "1") << result.out;
    EXPECT_EQ(v["resize_ok"], "1");
    EXPECT_EQ(v["resized"], "1") << "read back through SDL";
    EXPECT_EQ(v["narrow_refused"], "1");
    EXPECT_EQ(v["kept_w"], "800") << "a refused size leaves the window";
    EXPECT_EQ(v["kept_h"], "600");
}

}  // namespace KV_TEST_FILE

// The host's hotkeys pressed as a player presses them, in the build's installation copied to a fresh
// folder: the game runs in a window of an X server of its own (Xvfb), started through the launcher
// (its script captures the dashboard and clicks PLAY on the test disc), and the keys reach it as the X
// server's own key events, made through the server's XTest extension (libXtst, which the X11 utilities
// scripts/setup.sh installs depend on), never pushed into SDL's queue. The test program runs this case
// again as the child of that server (KV_HOST_KEYS_INNER set), with the installation's folder as the
// program's own; a thread beside the session, once the game's first picture stands, presses F7 and S
// (save), F6, Alt+Return, and F7 and L (load) in turn, each once the one before has shown its effect (F6's
// with its toast), and ends the run with SIGTERM.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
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
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "frontend/input/host_actions.h"
#include "frontend/present/host_window.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/video_settings.h"
#include "frontend/pump/pause_loops.h"
#include "frontend/states/savestate.h"
#include "platform/dynlib.h"
#include "platform/host_paths.h"
#include "platform/process.h"
#include "psx_memory_map.h"
#include "startup/program_entry.h"
#include "support/child_run.h"
#include "support/copied_installation.h"
#include "support/launcher_child.h"
#include "support/temp_dir.h"
#include "support/xvfb_child.h"
#include "vblank_hook.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

constexpr const char* kXTest = "libXtst.so.6";

// The few calls of Xlib and its XTest extension the presser makes, looked up in the libraries SDL's X11
// back end runs on, with the protocol's types and key symbols as they are: an X resource id is an unsigned
// long, a key code a byte.
struct XKeys {
    using Display = void;
    using XId = unsigned long;
    static constexpr XId kF6 = 0xFFC3, kF7 = 0xFFC4, kReturn = 0xFF0D, kAltLeft = 0xFFE9, kL = 0x6C, kS = 0x73;

    Display* (*open)(const char*) = nullptr;
    int (*close)(Display*) = nullptr;
    unsigned char (*keycode)(Display*, XId) = nullptr;
    XId (*root)(Display*) = nullptr;
    int (*query_pointer)(Display*, XId, XId*, XId*, int*, int*, int*, int*, unsigned*) = nullptr;
    int (*focus)(Display*, XId, int, unsigned long) = nullptr;
    int (*sync)(Display*, int) = nullptr;
    int (*fake_motion)(Display*, int, int, int, unsigned long) = nullptr;
    int (*fake_key)(Display*, unsigned, int, unsigned long) = nullptr;
    Display* display = nullptr;

    bool load(std::string* error)
    {
        void* x11 = platform_dynlib_open("libX11.so.6", error);
        void* xtest = x11 ? platform_dynlib_open(kXTest, error) : nullptr;
        if (!xtest)
            return false;
        const auto bind = [](auto& fn, void* library, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(platform_dynlib_symbol(library, name));
            return fn != nullptr;
        };
        const bool bound = bind(open, x11, "XOpenDisplay") && bind(close, x11, "XCloseDisplay") &&
                           bind(keycode, x11, "XKeysymToKeycode") && bind(root, x11, "XDefaultRootWindow") &&
                           bind(query_pointer, x11, "XQueryPointer") && bind(focus, x11, "XSetInputFocus") &&
                           bind(sync, x11, "XSync") && bind(fake_motion, xtest, "XTestFakeMotionEvent") &&
                           bind(fake_key, xtest, "XTestFakeKeyEvent");
        display = bound ? open(nullptr) : nullptr;
        if (!display)
            *error = bound ? "no X display" : "an Xlib or XTest call is missing";
        return display != nullptr;
    }
    // The pointer moved to the point, and the keyboard given to the top window under it, as a click on a
    // window without a window manager would.
    bool focus_window_at(int x, int y)
    {
        fake_motion(display, -1, x, y, 0);
        sync(display, 0);
        XId root_return = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!query_pointer(display, root(display), &root_return, &child, &rx, &ry, &wx, &wy, &mask) || !child)
            return false;
        constexpr int kRevertToParent = 2;
        focus(display, child, kRevertToParent, 0);
        sync(display, 0);
        return true;
    }
    // The keys pressed in order, then released in the reverse order, as fingers do.
    void press(std::initializer_list<XId> keys)
    {
        for (XId k : keys)
            fake_key(display, keycode(display, k), 1, 0);
        for (auto k = std::rbegin(keys); k != std::rend(keys); ++k)
            fake_key(display, keycode(display, *k), 0, 0);
        sync(display, 0);
    }
};

// How far, in a colour channel, the picture after the load may stand from the thumbnail saved with the
// state. Both are the console's display sampled the same way, and the load puts back the video memory they
// are sampled from; but the thumbnail shows the display as the save found it, while the frame the guest
// was drawing then is shown by the first blank after the load. On a standing picture the two are the
// same; a save that a loaded machine makes late, during the fade out, finds them one step of the fade
// apart, which is at most two of the display's 5-bit levels (16 in an 8-bit channel).
constexpr int kPictureTolerance = 16;
constexpr int kPicturePixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;

std::atomic<u32> s_frames{0};
std::atomic<bool> s_ended{false};  // the session returned: no frame comes any more
std::atomic<bool> s_presser_done{false};

// The toasts the session shows, kept as they go on to the on-screen display.
std::mutex s_toasts_lock;
std::string s_toasts;
void (*s_show_toast)(const char*, int) = nullptr;

void keep_toast(const char* text, int duration_ms)
{
    {
        std::lock_guard<std::mutex> lock(s_toasts_lock);
        s_toasts += std::string(text ? text : "") + "\n";
    }
    s_show_toast(text, duration_ms);
}

bool toast_shown(const std::string& text)
{
    std::lock_guard<std::mutex> lock(s_toasts_lock);
    return s_toasts.find(text + "\n") != std::string::npos;
}

// What the presser waits on, read on the emulation thread (at each vertical blank, and in the host
// actions the keys call, routed through here as the toast is) and published for the presser's thread,
// which never reads the running session's state itself.
std::atomic<bool> s_bright{false};  // the window is up and the first picture stands at full brightness
std::atomic<int> s_window_x{0}, s_window_y{0}, s_window_w{0}, s_window_h{0};
std::atomic<bool> s_menu_open{false};
std::atomic<int> s_menu_slot{0};
std::atomic<int> s_scanlines{0};
std::atomic<int> s_fullscreen_mode{0};
std::mutex s_status_lock;
SavestateStatus s_status{};
PsxHostActions s_actions{};

SavestateStatus published_status()
{
    std::lock_guard<std::mutex> lock(s_status_lock);
    return s_status;
}

void publish_menu()
{
    s_menu_open = savestate_menu_open;
    s_menu_slot = savestate_menu_slot;
}

void keep_menu_open(int open, i32 open_key)
{
    s_actions.savestate_menu_set_open(open, open_key);
    publish_menu();
}

int keep_scanlines()
{
    const int on = s_actions.scanlines_toggle();
    s_scanlines = psx_video_get_scanlines(nullptr);
    return on;
}

int keep_fullscreen()
{
    const int result = s_actions.fullscreen_toggle();
    s_fullscreen_mode = psx_window_fullscreen_mode();
    return result;
}

// The console's picture, sampled as a save's thumbnail samples it: at the vertical blank where the
// presser asks for the load (before) and at the first one after the load completed (after).
using Picture = std::vector<u32>;
std::mutex s_pictures_lock;
Picture s_before_load, s_after_load, s_latest;
std::atomic<bool> s_watch_load{false};
u32 s_generation_at_watch = 0;

Picture console_picture()
{
    Picture p(kPicturePixels);
    savestate_thumb_pixels(p.data(), 0xFF000000u);
    return p;
}

// At each vertical blank, where the state the presser waits on is published; at the first, the session's
// toast, save-state menu, scanlines and full-screen slots (filled before the guest starts) are routed
// through the keep_ functions above. Once the presser watches for the load, the pictures are taken here, on the
// emulation's own thread, so that the one after the load is the first frame the loaded state shows.
void count_frame()
{
    if (s_frames.load() == 0) {
        PsxHostActions actions = psx_host_actions();
        s_actions = actions;
        s_show_toast = actions.toast;
        if (s_show_toast)
            actions.toast = keep_toast;
        if (actions.savestate_menu_set_open)
            actions.savestate_menu_set_open = keep_menu_open;
        if (actions.scanlines_toggle)
            actions.scanlines_toggle = keep_scanlines;
        if (actions.fullscreen_toggle)
            actions.fullscreen_toggle = keep_fullscreen;
        psx_host_actions_set(&actions);
    }
    // The first picture's brightness is the level of the top picture's first sprite.
    constexpr u32 kSpriteColour = 0x801F9230 + 4;
    if (sdl_window) {
        int wx = 0, wy = 0, ww = 0, wh = 0;
        SDL_GetWindowPosition(sdl_window, &wx, &wy);
        SDL_GetWindowSize(sdl_window, &ww, &wh);
        s_window_x = wx;
        s_window_y = wy;
        s_window_w = ww;
        s_window_h = wh;
    }
    publish_menu();
    SavestateStatus now{};
    savestate_get_status(&now);
    {
        std::lock_guard<std::mutex> lock(s_status_lock);
        s_status = now;
    }
    std::lock_guard<std::mutex> lock(s_pictures_lock);
    s_latest = console_picture();
    s_bright = s_bright || (sdl_window && ram[kSpriteColour & 0x1FFFFF] == 128);
    s_frames.fetch_add(1);
    if (!s_watch_load)
        return;
    if (s_before_load.empty()) {
        s_before_load = console_picture();
        s_generation_at_watch = now.generation;
    } else if (s_after_load.empty() && now.generation != s_generation_at_watch && now.last_op == 1 && now.last_ok) {
        s_after_load = console_picture();
    }
}

// The number of pixels in which two pictures differ by more than `tolerance` in a colour channel.
int differing_pixels(const Picture& a, const Picture& b, int tolerance)
{
    if (a.size() != b.size())
        return static_cast<int>(std::max(a.size(), b.size()));
    int n = 0;
    for (size_t i = 0; i < a.size(); i++)
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)) >
                tolerance) {
                n++;
                break;
            }
    return n;
}

// Waits for `done`; false when the game ends without it, or after two minutes (longer in a sanitized
// build): a key's effect may wait for the X server and a save for the thread that writes it, which a
// loaded machine delays however many frames the game draws meanwhile.
bool within_frames(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2 * kSanitizedWaitScale);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until || s_ended)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The inner run: the game with its disc in a window; the presser reports each key's effect, then sends
// the process SIGTERM.
int run_with_keys()
{
    XKeys x;
    std::string error;
    if (!x.load(&error)) {
        std::printf("xtest=%s\n", error.c_str());
        return 0;
    }
    startup_test_vblank_hook(count_frame);
    std::thread presser([&] {
        struct DoneOnReturn {
            ~DoneOnReturn() { s_presser_done = true; }
        } done_on_return;
        // The window up and the boot program's first picture at full brightness, its window given the
        // keyboard.
        while (!s_ended && !s_bright)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // A few frames more, so that the picture saved is the one that stands, not the fade's last step.
        const u32 bright = s_frames.load();
        if (!within_frames([bright] { return s_frames.load() > bright + 4; }))
            return;
        if (!x.focus_window_at(s_window_x + s_window_w / 2, s_window_y + s_window_h / 2)) {
            std::printf("window=not under the pointer\n");
        } else {
            // F7 opens the save-state menu, where S saves the selected slot, with a thumbnail of the
            // picture, and closes it.
            x.press({XKeys::kF7});
            std::printf("f7_menu=%d\n", within_frames([] { return s_menu_open.load(); }));
            const int slot = s_menu_slot;
            x.press({XKeys::kS});
            Picture thumb(kPicturePixels);
            std::printf("s_saved=%d\n", within_frames([slot, &thumb] {
                            return !s_menu_open && savestate_slot_exists(slot) &&
                                   savestate_read_thumb(slot, thumb.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H) &&
                                   std::set<u32>(thumb.begin(), thumb.end()).size() > 1;
                        }));
            char path[SAVESTATE_PATH_MAX];
            std::printf("slot_file=%s\n", savestate_slot_path(slot, path, sizeof path) ? path : "");
            x.press({XKeys::kF6});
            std::printf("f6_scanlines=%d\n",
                        within_frames([] { return s_scanlines == 1 && toast_shown("Scanlines on"); }));
            x.press({XKeys::kAltLeft, XKeys::kReturn});
            std::printf("alt_return_fullscreen=%d\n", within_frames([] { return s_fullscreen_mode != 0; }));
            // The game goes on to fade its picture out: the load must bring the saved one back.
            std::printf("moved_on=%d\n", within_frames([&thumb] {
                            std::lock_guard<std::mutex> lock(s_pictures_lock);
                            return differing_pixels(thumb, s_latest, kPictureTolerance) > kPicturePixels / 2;
                        }));
            // F7 again, and L loads the slot back; the picture the game shows by then is taken first.
            const SavestateStatus before = published_status();
            s_watch_load = true;
            within_frames([] {
                std::lock_guard<std::mutex> lock(s_pictures_lock);
                return !s_before_load.empty();
            });
            x.press({XKeys::kF7});
            const bool open = within_frames([] { return s_menu_open.load(); });
            x.press({XKeys::kL});
            std::printf("l_loaded=%d\n", open && within_frames([before] {
                                             const SavestateStatus now = published_status();
                                             return now.generation != before.generation && now.last_op == 1 &&
                                                    now.last_ok == 1;
                                         }));
            within_frames([] {
                std::lock_guard<std::mutex> lock(s_pictures_lock);
                return !s_after_load.empty();
            });
            std::lock_guard<std::mutex> lock(s_pictures_lock);
            std::printf("after_load_taken=%d\n", !s_after_load.empty());
            std::printf("after_load_differs=%d\n", differing_pixels(thumb, s_after_load, kPictureTolerance));
            std::printf("before_load_differs=%d\n", differing_pixels(thumb, s_before_load, kPictureTolerance));
        }
        std::fflush(stdout);
        if (!s_ended)
            kill(getpid(), SIGTERM);
    });
    // The signal ends the process from inside the session, which never comes back here to join the
    // presser: it runs detached, and a session that returns waits for it below.
    presser.detach();
    // The copied installation's folder is the program's own, and PLAY on its launcher starts the game.
    platform_set_executable_folder_override(std::getenv("KV_HOST_KEYS_HOME"));
    std::vector<std::string> args = {"Kelvarion", "--launcher", "--renderer", "software", "--disc", KV_TEST_DISC_CUE};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = kivrel_main(static_cast<int>(args.size()), argv.data());
    s_ended = true;
    while (!s_presser_done)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    x.close(x.display);
    return code;
}

// The launcher's script at the window size of the first-run tests, where PLAY stands in the footer; its
// capture of the dashboard is searched for the header's title, drawn 1.55 times the built-in font's size.
constexpr int kLauncherW = 960, kLauncherH = 700, kPlayX = 830, kPlayY = 638;
constexpr float kTitleScale = 1.55f;

TEST(HostKeys, PlayedFromTheCopiedInstallationsLauncherTheGameAnswersF7F6AndAltReturn)
{
    if (std::getenv("KV_HOST_KEYS_INNER")) {
        const int code = run_with_keys();
        std::fflush(nullptr);
        _exit(code);
    }
    if (!test_x_server_installed())
        GTEST_SKIP() << "Xvfb is not installed";
    std::string error;
    if (!platform_dynlib_open(kXTest, &error))
        GTEST_SKIP() << "the X server's key events need " << kXTest << ": " << error;
    // The installation as the build lays it out, less the font files and the toolchain, as the first-run
    // tests leave them out: the capture's text search reads the launcher's built-in font, and the
    // toolchain adds a BIOS step.
    Installation install;
    fs::remove_all(install.home() / "overlay_toolchain");
    fs::remove_all(install.home() / "assets" / "fonts");
    TempDir home;
    const std::string dashboard = install.cwd.file("dashboard.png");
    const std::string script = launcher_script({
        "size:" + std::to_string(kLauncherW) + "x" + std::to_string(kLauncherH),
        "shot:" + dashboard,
        "click:" + std::to_string(kPlayX) + "," + std::to_string(kPlayY),
        "wait:600",
    });
    ChildResult r = run_this_test_under_xvfb(
        install.cwd.path(),
        {"KV_HOST_KEYS_INNER=1", "KV_HOST_KEYS_HOME=" + install.home().string(), "HOME=" + home.path(),
         "XDG_DATA_HOME=" + home.file(".local/share"), "XDG_CONFIG_HOME=" + home.file(".config"),
         "ZUZ_SCRIPT=" + script, "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy", "PSX_HEADLESS", "PSX_HIDDEN_WINDOW",
         "PSX_NO_LAUNCHER", "PSX_GAME_MODE", "PSX_NETPLAY", "ZUZ_TEST_HIDDEN", "ZUZ_SMOKE_FRAMES", "ZUZ_FORCE_SCALE"});
    std::map<std::string, std::string> v = child_reported_values(r.out);
    EXPECT_EQ(r.exit_code, 0) << "SIGTERM ends the run with 0: " << r.out << r.err;
    EXPECT_EQ(v["xtest"], "") << r.out;
    EXPECT_EQ(v["window"], "") << r.out;

    UiShot shot;
    ASSERT_TRUE(launcher_shot_read(dashboard, &shot)) << r.out << r.err;
    const LauncherTheme theme = launcher_theme_by_name("psx");
    const u8 text[3] = {static_cast<u8>(theme.text.r * 255.0f + 0.5f), static_cast<u8>(theme.text.g * 255.0f + 0.5f),
                        static_cast<u8>(theme.text.b * 255.0f + 0.5f)};
    // Magnified, the title's strokes are smoothed further from the text colour than unscaled text.
    EXPECT_TRUE(
        ui_text_find_in(shot, launcher_builtin_font(), KV_GAME_NAME, 0, 0, shot.width / 2, 100, text, 120, kTitleScale)
            .found)
        << "the header names the game, not \"Unknown Game\"";
    EXPECT_TRUE(r.out.find("kivrel: loaded game config " + (install.home() / "game.toml").string()) !=
                std::string::npos)
        << r.out;

    EXPECT_EQ(v["f7_menu"], "1") << "F7 opens the save-state menu: " << r.out;
    EXPECT_EQ(v["s_saved"], "1") << "S in it saves the slot with a thumbnail of the picture: " << r.out;
    const fs::path slot = v["slot_file"];
    EXPECT_EQ(slot.parent_path(), install.home() / "videdozu") << "the slots of the shipped BIOS beside the game";
    EXPECT_TRUE(fs::is_regular_file(slot)) << slot;
    EXPECT_TRUE(fs::is_regular_file(fs::path(slot).replace_extension(".thumb"))) << slot;
    EXPECT_EQ(v["f6_scanlines"], "1") << "F6 switches the scanlines on and says \"Scanlines on\": " << r.out;
    EXPECT_EQ(v["alt_return_fullscreen"], "1") << "Alt+Return makes the window full screen: " << r.out;
    EXPECT_EQ(v["l_loaded"], "1") << "L in it loads the slot back: " << r.out;
    EXPECT_EQ(v["moved_on"], "1") << "the game fades its picture out after the save: " << r.out;
    EXPECT_GT(std::atoi(v["before_load_differs"].c_str()), kPicturePixels / 2) << r.out;
    EXPECT_EQ(v["after_load_taken"], "1") << r.out;
    EXPECT_EQ(v["after_load_differs"], "0") << "the loaded state shows the picture its thumbnail shows: " << r.out;
}

}  // namespace KV_TEST_FILE

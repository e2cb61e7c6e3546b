// Every setting the launcher shows is kept. For each control of the settings page (and the shortcut keys
// of the Assist Tools page), one launcher visit uses it as a player does: start-up's own visit builds the
// model from the run, the real page is drawn without a window and the control clicked (a combo's entry
// chosen, a key pressed into a capture), and the launcher closes. A second start then reads the files
// afresh, builds the model again and draws the page, which must show the new value; the file that keeps
// it must hold it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/menus/host_osd.h"
#include "frontend/present/video_settings.h"
#include "frontend/pump/display_cadence.h"
#include "imgui.h"
#include "launcher/binds_glue.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/capture.h"
#include "launcher/ui/views.h"
#include "platform/host_paths.h"
#include "startup/launcher_run.h"
#include "startup/session.h"
#include "startup/settings_overrides.h"
#include "support/dialog_recorder.h"
#include "support/exe_side.h"
#include "support/headless_ui.h"
#include "support/saved_run_records.h"
#include "support/temp_dir.h"
#include "support/ui_drawn_text.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

using Draw = std::function<void(LauncherModel*, const LauncherTheme&)>;

// The page a control is on, drawn as the launcher draws its body.
struct Page {
    headless_ui::Ui ui{ImVec2(1100, 1800)};
    LauncherModel* m = nullptr;
    Draw draw;
    std::vector<UiDrawnText> runs;

    void frame()
    {
        ui.frame([&] { draw(m, ui.theme); });
        runs = ui_drawn_texts();
    }
    // Regions whose size follows their contents take a few frames to settle.
    void settle()
    {
        for (int i = 0; i < 6; i++)
            frame();
    }
    // The run reading `text` on the row of `label`, right of it (the control beside the label); with no
    // label, the first run reading `text` in a window whose name holds `window`.
    const UiDrawnText* beside(const std::string& label, const std::string& text, const std::string& window = "")
    {
        for (const UiDrawnText& r : runs) {
            if (r.text != text || (!window.empty() && r.window.find(window) == std::string::npos))
                continue;
            if (label.empty())
                return &r;
            const float mid = (r.min.y + r.max.y) / 2;
            for (const UiDrawnText& row : runs)
                if (row.text == label && r.min.x > row.max.x && mid > row.min.y && mid < row.max.y)
                    return &r;
        }
        return nullptr;
    }
    bool click(const UiDrawnText* at)
    {
        if (!at)
            return false;
        const ImVec2 spot((at->min.x + at->max.x) / 2, (at->min.y + at->max.y) / 2);
        ui.click(spot, [&] { draw(m, ui.theme); });
        frame();
        return true;
    }
    std::string said() const { return ui_drawn_joined(runs); }
};

// One control: where it is, what using it does, what the next start shows and what a file holds.
struct Control {
    const char* name;
    Draw page;
    const char* label;   // the row's label
    const char* before;  // what the control shows first
    const char* choose;  // a combo's entry to choose (null: a click on the control is the change)
    SDL_Scancode key;    // a key pressed into the capture the click started (0: none)
    const char* after;   // what the control shows at the next start
    const char* file;    // the file beside the executable that keeps it
    const char* kept;    // a line of that file
};

void settings_page(LauncherModel* m, const LauncherTheme& t) { draw_settings_view(m, t); }
void assist_page(LauncherModel* m, const LauncherTheme& t) { draw_assist_tools_view(m, t); }

// What one visit of the window does, set by the test: use a control, or read the page.
std::function<void(Page&)> s_visit;

// The launcher window as its entry runs it, without the window: the model built from the records and the
// bindings' files, the visit on the page, the model committed back; the launcher closes.
int page_window(const char*, TrenloLauncherCSettings* settings, const TrenloLauncherCGameInfo* game, const char*,
                const char* rom_path, char*, size_t)
{
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), settings, game, rom_path);
    launcher_binds_load(model.get(), game->config_ini_path, game->keybinds_path);
    {
        Page page;
        page.m = model.get();
        s_visit(page);
    }
    launcher_model_commit(model.get(), settings);
    return TRENLO_LAUNCHER_CLOSED;
}

// The installation is a folder of the test's own: the program's files (settings.toml, config.ini, the
// binding files) are read and written there, as beside an installed executable. The run's working folder
// is one of the test's own too, as the launcher keeps a copy of its set-up choices there.
struct LauncherSettingsKept : testing::Test {
    void SetUp() override
    {
        platform_set_executable_folder_override(install.path());
        saved_window = g_launcher_window;
        g_launcher_window = page_window;
        saved_video = g_session_video;
    }
    void TearDown() override
    {
        platform_set_executable_folder_override("");
        g_launcher_window = saved_window;
        s_visit = nullptr;
    }
    // A start of the program up to its launcher's end: the settings read, the BIOS the launcher opens
    // with, the launcher's visit.
    void start()
    {
        StartupRun run;
        run.argv0 = program.c_str();
        run.run_writable_dir = cards.path();
        testing::internal::CaptureStdout();
        apply_user_settings(run);
        run.launcher_runs = true;
        run.launcher_bios_path = launcher_starting_bios(run);
        run_launcher(run);
        testing::internal::GetCapturedStdout();
    }
    // Back to a first start: no file of an earlier case, the run's values as they were.
    void fresh()
    {
        for (const char* name : {"settings.toml", "config.ini", "keybinds.ini", "input.ini", "bios.cfg", "disc.cfg"})
            fs::remove(fs::path(install.path()) / name);
        g_session_video = saved_video;
        host_volume_set(100);
    }

    std::string file(const char* name) const
    {
        const fs::path path = fs::path(install.path()) / name;
        return fs::exists(path) ? test_read_file(path.string()) : "";
    }

    SavedRunRecords records;
    TempDir install, cards, dir, work;
    ScopedCwd in_work{work.path()};
    std::string program = (fs::path(install.path()) / "Kelvarion").string();
    LauncherWindowFn saved_window = nullptr;
    SessionVideoState saved_video{};
};

TEST_F(LauncherSettingsKept, EveryControlsChangeIsShownAtTheNextStart)
{
    const Control controls[] = {
        {"window size", settings_page, "Window size", "960 \u00d7 720", nullptr, SDL_SCANCODE_UNKNOWN,
         "1280 \u00d7 960", "settings.toml", "window_width      = 1280"},
        {"renderer", settings_page, "Renderer", "OpenGL (Recommended)", "Software", SDL_SCANCODE_UNKNOWN, "Software",
         "settings.toml", "renderer          = \"software\""},
        {"fullscreen", settings_page, "Fullscreen", "Off", "Borderless", SDL_SCANCODE_UNKNOWN, "Borderless",
         "settings.toml", "fullscreen        = 1"},
        {"vsync", settings_page, "VSync", "On", "Off", SDL_SCANCODE_UNKNOWN, "Off", "settings.toml",
         "vsync             = \"immediate\""},
        {"volume", settings_page, "Volume", "-", nullptr, SDL_SCANCODE_UNKNOWN, "95%", "settings.toml", "volume = 95"},
        {"hotkey Fullscreen", settings_page, "Fullscreen", "Alt+Return", nullptr, SDL_SCANCODE_F11, "F11", "config.ini",
         "Fullscreen = F11"},
        {"hotkey Fast-forward", settings_page, "Fast-forward", "Tab", nullptr, SDL_SCANCODE_GRAVE, "`", "config.ini",
         "Turbo = `"},
        {"hotkey Volume up", settings_page, "Volume up", "Keypad +", nullptr, SDL_SCANCODE_PAGEUP, "PageUp",
         "config.ini", "VolumeUp = PageUp"},
        {"hotkey Volume down", settings_page, "Volume down", "Keypad -", nullptr, SDL_SCANCODE_PAGEDOWN, "PageDown",
         "config.ini", "VolumeDown = PageDown"},
        {"hotkey FPS readout", settings_page, "FPS readout", "F", nullptr, SDL_SCANCODE_G, "G", "config.ini",
         "DisplayPerf = G"},
        {"hotkey Rewind", settings_page, "Rewind", "F8", nullptr, SDL_SCANCODE_F5, "F5", "config.ini", "Rewind = F5"},
        {"hotkey Save states menu", settings_page, "Save states menu", "F7", nullptr, SDL_SCANCODE_F4, "F4",
         "config.ini", "SaveStateMenu = F4"},
        {"hotkey Fast-forward toggle", settings_page, "Fast-forward toggle", "F9", nullptr, SDL_SCANCODE_F3, "F3",
         "config.ini", "TurboToggle = F3"},
        {"assist key Rewind", assist_page, "Rewind", "F8", nullptr, SDL_SCANCODE_F2, "F2", "config.ini", "Rewind = F2"},
        {"assist key Fast-forward", assist_page, "Fast-forward", "Tab", nullptr, SDL_SCANCODE_Q, "Q", "config.ini",
         "Turbo = Q"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        fresh();
        bool used = false;
        std::string shown;
        s_visit = [&](Page& page) {
            page.draw = c.page;
            page.settle();
            shown = page.said();
            if (!page.click(page.beside(c.label, c.before)))
                return;
            shown = page.said();
            if (c.choose)
                used = page.click(page.beside("", c.choose, "##Combo"));
            else
                used = true;
            if (c.key) {
                SDL_Event event{};
                event.type = SDL_KEYDOWN;
                event.key.keysym.scancode = c.key;
                event.key.keysym.sym = SDL_SCANCODE_TO_KEYCODE(c.key);
                used = capture_dispatch_event(page.m, event);
                page.settle();
            }
        };
        start();
        ASSERT_TRUE(used) << "no control \"" << c.before << "\" beside \"" << c.label << "\" in:\n" << shown;

        s_visit = [&](Page& page) {
            page.draw = c.page;
            page.settle();
            shown = page.beside(c.label, c.after) ? c.after : page.said();
        };
        start();
        EXPECT_EQ(shown, c.after) << "the next start's page";
        const std::string text = file(c.file);
        EXPECT_NE(text.find(c.kept), std::string::npos) << c.file << ":\n" << text;
    }
}

// The BIOS the player picks on the settings page is the next start's, and settings.toml names it. The
// BIOS row is offered where a BIOS can be chosen: an installation with its overlay toolchain.
TEST_F(LauncherSettingsKept, TheBiosPickedIsTheNextStartsBios)
{
    fresh();
    fs::copy(KV_TOOLCHAIN_DIR, fs::path(install.path()) / "overlay_toolchain", fs::copy_options::recursive);
    const std::string chosen = dir.file("my-bios.bin");
    fs::copy_file(KV_BUNDLED_BIOS, chosen);
    bool picked = false;
    std::string shown;
    s_visit = [&](Page& page) {
        page.draw = settings_page;
        page.settle();
        DialogRecorder zenity("zenity");
        zenity.reply(chosen);
        picked = page.click(page.beside("", "Browse"));
        page.settle();
        shown = page.said();
    };
    start();
    ASSERT_TRUE(picked) << shown;
    ASSERT_NE(shown.find("my-bios.bin"), std::string::npos) << "the page shows the pick:\n" << shown;
    s_visit = [&](Page& page) {
        page.draw = settings_page;
        page.settle();
        shown = page.said();
    };
    start();
    EXPECT_NE(shown.find("my-bios.bin"), std::string::npos) << shown;
    EXPECT_NE(file("settings.toml").find("my-bios.bin"), std::string::npos);
}

}  // namespace KV_TEST_FILE

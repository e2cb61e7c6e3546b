// The launcher window's loop over a real SDL2 window with an OpenGL 3.3 context (SDL's offscreen driver on
// Mesa, or an X server under the Xvfb registration): the frames a smoke run presents, the mod commit
// behind "Preparing game" and a close during it, the idle preparation's rules, the scripted run, the fonts
// and the pointer on a scaled display, gamepad navigation, and the settings page's chosen option and volume
// step. Input arrives as synthetic SDL events; the frames are read back before they are presented.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <stb/stb_image.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/mod_jobs.h"
#include "launcher/model_input.h"
#include "launcher/platform.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/assets.h"
#include "launcher/ui/emoji.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/netplay_browser.h"
#include "launcher/ui/netplay_dialogs.h"
#include "launcher/ui/window_loop.h"
#include "platform/host_paths.h"
#include "support/child_run.h"
#include "support/fake_mod_provider.h"
#include "support/fake_netplay_table.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_text_finder.h"

namespace KV_TEST_FILE {

// A provider whose commit the test controls: its result, its reason, and a latch it waits on.
struct LoopFake {
    std::atomic<int> commits{0}, prepares{0};
    std::atomic<int> commit_result{1};
    const char* error = nullptr;
    int prepare_result = 0;
    std::latch* release = nullptr;
};

i32 loop_commit(void* user, const char*)
{
    LoopFake& f = *static_cast<LoopFake*>(user);
    ++f.commits;
    if (f.release)
        f.release->wait();
    return f.commit_result;
}

const char* loop_error(void* user) { return static_cast<LoopFake*>(user)->error; }

i32 loop_prepare(void* user, const char*, const char*, i32)
{
    LoopFake& f = *static_cast<LoopFake*>(user);
    ++f.prepares;
    return f.prepare_result;
}

u64 loop_token(void*) { return 1; }

// `background`: the provider prepares on the worker (a commit there runs behind "Preparing game");
// `prepares`: it also offers the idle preparation.
TrenloLauncherCModProvider loop_provider(LoopFake& fake, bool background, bool prepares)
{
    TrenloLauncherCModProvider p{};
    p.user = &fake;
    p.commit = loop_commit;
    p.error = loop_error;
    p.background_prepare = background ? 1 : 0;
    if (prepares) {
        p.prepare_request = loop_prepare;
        p.plan_revision = loop_token;
    }
    return p;
}

// The frame about to be presented, as RGB rows from the top (the back buffer, read before the swap).
UiShot read_frame(const LauncherPlatform* platform)
{
    UiShot s;
    s.width = platform->pixel_width;
    s.height = platform->pixel_height;
    std::vector<u8> raw(static_cast<size_t>(s.width) * s.height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, s.width, s.height, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    s.rgb.resize(raw.size());
    const size_t row = static_cast<size_t>(s.width) * 3;
    for (int y = 0; y < s.height; ++y)
        std::memcpy(s.rgb.data() + y * row, raw.data() + static_cast<size_t>(s.height - 1 - y) * row, row);
    return s;
}

void rgb_of(const LauncherThemeColor& c, u8 (&out)[3])
{
    out[0] = static_cast<u8>(c.r * 255.0f + 0.5f);
    out[1] = static_cast<u8>(c.g * 255.0f + 0.5f);
    out[2] = static_cast<u8>(c.b * 255.0f + 0.5f);
}

// Text drawn in the running loop's font inside the rectangle (x, y, w, h) of the frame; the whole frame
// without one.
UiTextHit find_text(const UiShot& shot, const char* text, const LauncherThemeColor& colour, int x = 0, int y = 0,
                    int w = 0, int h = 0, float scale = 1.0f, int tolerance = 60)
{
    u8 rgb[3];
    rgb_of(colour, rgb);
    if (w <= 0 || h <= 0) {
        w = shot.width - x;
        h = shot.height - y;
    }
    return ui_text_find_in(shot, ImGui::GetIO().Fonts->Fonts[0], text, x, y, w, h, rgb, tolerance, scale);
}

// The width of a text in the running loop's font, in pixels of the frame.
float text_width(const char* text)
{
    return ImGui::GetIO().Fonts->Fonts[0]->CalcTextSizeA(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 1e9f, 0.0f, text).x;
}

const u8* pixel(const UiShot& s, int x, int y) { return &s.rgb[(static_cast<size_t>(y) * s.width + x) * 3]; }
int luma(const u8* p) { return p[0] * 3 + p[1] * 6 + p[2]; }
// A pixel within 8 of a colour in each channel.
bool rgb_near(const u8* p, const u8 (&want)[3])
{
    return std::abs(p[0] - want[0]) <= 8 && std::abs(p[1] - want[1]) <= 8 && std::abs(p[2] - want[2]) <= 8;
}

// The pointer moved to (x, y) in window pixels and the left button pressed there, or released: a press held
// over frames, which a click (synth_click) is not.
void push_press(const LauncherPlatform& platform, int x, int y, bool down)
{
    const Uint32 window = SDL_GetWindowID(platform.window);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    SDL_zero(e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// The middle of the frame, where the "Preparing game" window stands.
UiTextHit find_in_middle(const UiShot& shot, const char* text, const LauncherThemeColor& colour)
{
    return find_text(shot, text, colour, shot.width / 2 - 220, shot.height / 2 - 110, 440, 220);
}

// One run of the loop over a window of its own. The test's `on_frame` sees every frame after it is drawn
// and before it is presented; a run that goes on for two minutes (longer in a sanitized build) is failed
// and closed: the frames a loop draws while a job of the worker runs depend on the machine's load.
class LauncherLoop : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"ZUZ_SCRIPT", "ZUZ_SMOKE_FRAMES", "ZUZ_FORCE_SCALE", "ZUZ_NAV_ALWAYS",
                                 "PSX_LAUNCHER_BOOT_TIMING", "ZUZ_BOOT_TIMING", "ZUZ_TEST_HIDDEN"})
            m_env.set(name, nullptr);
        if (!std::getenv("SDL_VIDEODRIVER"))
            m_env.set("SDL_VIDEODRIVER", "offscreen");
        m_game.title = "Kelvarion Test";
        m_game.platform_name = "PLAYSTATION";
        m_game.platform_id = "psx";
        // The build's assets (images, fonts) lie two folders above the test program. The runs read the
        // images from a folder of their own without the fonts: ImGui's built-in font is drawn without
        // smoothing, so the frames' text can be found again in the pixels.
        m_build = platform_executable_folder() + "/../..";
        std::filesystem::create_directories(m_own.file("assets"));
        std::filesystem::copy(m_build + "/assets/img", m_own.file("assets/img"),
                              std::filesystem::copy_options::recursive);
        m_assets = m_own.path();
        // The window's close leaves SDL to the program, whose other tests keep their windows.
        launcher_platform_set_quit_sdl(0);
    }
    void TearDown() override
    {
        platform_set_executable_folder_override("");
        // What the test's windows started of SDL stops again, and nothing more.
        launcher_platform_close(&platform);
        for (; m_sdl_opens > 0; --m_sdl_opens)
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        launcher_platform_set_quit_sdl(1);
    }

    // Opens the window (`env` set first, as the window reads its scale when it opens) and builds the model.
    bool open(int w = 800, int h = 600)
    {
        platform_set_executable_folder_override(m_assets);
        testing::internal::CaptureStderr();
        const bool ok = launcher_platform_open(&platform, "Launcher loop", w, h);
        m_open_log = testing::internal::GetCapturedStderr();
        if (m_open_log.find("SDL_Init failed") == std::string::npos)
            ++m_sdl_opens;
        if (!ok)
            return false;
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &m_game, nullptr);
        return true;
    }
    int run()
    {
        g_launcher_loop_observer = {observe, this};
        testing::internal::CaptureStderr();
        const int result = launcher_backend_run(&platform, model.get(), theme);
        log = testing::internal::GetCapturedStderr();
        g_launcher_loop_observer = {};
        launcher_platform_close(&platform);
        return result;
    }
    static void observe(void* user, LauncherPlatform*, LauncherModel*)
    {
        LauncherLoop& t = *static_cast<LauncherLoop*>(user);
        const int frame = t.frames++;
        if (frame == 0) {
            t.m_limit = std::chrono::steady_clock::now() + std::chrono::minutes(2 * kSanitizedWaitScale);
            t.m_limited = false;
        }
        if (t.m_limited || std::chrono::steady_clock::now() > t.m_limit) {
            if (!t.m_limited)
                ADD_FAILURE() << "the loop ran on for " << 2 * kSanitizedWaitScale << " minutes, " << frame
                              << " frames";
            t.m_limited = true;
            if (t.on_limit)
                t.on_limit();
            t.push_close();
            return;
        }
        if (t.on_frame)
            t.on_frame(frame);
    }
    void push_close()
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = SDL_GetWindowID(platform.window);
        SDL_PushEvent(&e);
    }
    // Makes the model hold a chosen, accepted disc, so that the mods may be prepared for it and PLAY is on.
    void choose_disc()
    {
        model->rom_loaded = true;
        std::strcpy(model->rom_path, "/games/test.cue");
        std::strcpy(model->rom_size_text, "650 MB");
        model->disc_verdict = 1;
        model->uses_bios = false;
    }
    // Clicks PLAY where the frame shows its label; false when the label is not there.
    bool click_play()
    {
        const UiShot shot = read_frame(&platform);
        const UiTextHit play = find_text(shot, "PLAY", theme.on_accent, shot.width / 2, shot.height * 3 / 4,
                                         shot.width / 2, shot.height / 4, 1.0f, 120);
        if (play.found)
            synth_click(&platform, play.x + text_width("PLAY") / 2, static_cast<float>(play.y + 9));
        return play.found;
    }
    // Where the window can be resized under it: SDL's offscreen driver keeps a window's first drawable
    // size, so a window that the platform resizes on a scaled display draws into too small a surface.
    bool resizable_drawable() const { return std::string(SDL_GetCurrentVideoDriver()) != "offscreen"; }

    ScopedEnv m_env;
    TempDir m_own;
    TrenloLauncherCGameInfo m_game{};
    std::string m_build, m_assets, m_open_log;
    int m_sdl_opens = 0;  // the opens that started SDL's subsystems
    LauncherPlatform platform{};
    std::unique_ptr<LauncherModel> model;
    LauncherTheme theme = launcher_theme_by_name("psx");
    std::function<void(int)> on_frame;
    std::function<void()> on_limit;
    int frames = 0;
    std::chrono::steady_clock::time_point m_limit;
    bool m_limited = false;
    std::string log;
};

#define OPEN_OR_SKIP(...)                                                                    \
    do {                                                                                     \
        if (!open(__VA_ARGS__))                                                              \
            GTEST_SKIP() << "no SDL window with an OpenGL 3.3 context here: " << m_open_log; \
    } while (0)

TEST_F(LauncherLoop, ASmokeRunPresentsItsFramesAndClosesOrResumes)
{
    struct Case {
        const char* frames;
        bool in_game;
        int presented, result;
    };
    const Case cases[] = {{"3", false, 3, LAUNCHER_ACTION_CLOSE},
                          {"3", true, 3, LAUNCHER_ACTION_PLAY},
                          {"1", false, 1, LAUNCHER_ACTION_CLOSE}};
    for (const Case& c : cases) {
        ScopedEnv env("ZUZ_SMOKE_FRAMES", c.frames);
        frames = 0;
        OPEN_OR_SKIP();
        model->in_game = c.in_game;
        EXPECT_EQ(run(), c.result) << c.frames << (c.in_game ? " in game" : "");
        EXPECT_EQ(frames, c.presented) << c.frames;
        EXPECT_EQ(g_launch_commit, nullptr) << "the job lives only while the loop runs";
        EXPECT_EQ(g_th, nullptr);
    }
}

TEST_F(LauncherLoop, ACloseDuringACommitWaitsForItAndThenClosesWithoutPlaying)
{
    OPEN_OR_SKIP();
    LoopFake fake;
    std::latch release(1);
    fake.release = &release;
    const TrenloLauncherCModProvider provider = loop_provider(fake, true, false);
    model->mod_provider = &provider;
    choose_disc();
    bool released = false;
    const auto release_once = [&] {
        if (!released)
            release.count_down();
        released = true;
    };
    on_limit = release_once;
    int preparing_frame = -1, closing_frame = -1, released_frame = -1;
    on_frame = [&](int frame) {
        if (frame == 0) {
            // PLAY queues the commit on the worker.
            EXPECT_TRUE(click_play());
            return;
        }
        const UiShot shot = read_frame(&platform);
        if (preparing_frame < 0) {
            if (find_in_middle(shot, "Preparing your game...", theme.text).found) {
                preparing_frame = frame;
                EXPECT_TRUE(find_in_middle(shot, "Checking and preparing your", theme.text).found);
                push_close();
            }
            return;
        }
        if (closing_frame < 0) {
            if (find_in_middle(shot, "Closing when preparation finishes.", theme.text).found) {
                closing_frame = frame;
                EXPECT_FALSE(find_in_middle(shot, "Checking and preparing your", theme.text).found);
            }
            return;
        }
        if (released_frame < 0 && frame >= closing_frame + 3) {
            // The window stayed while the commit ran; now it may end.
            EXPECT_EQ(fake.commits.load(), 1);
            EXPECT_TRUE(g_launch_commit->busy);
            released_frame = frame;
            release_once();
        }
    };
    EXPECT_EQ(run(), LAUNCHER_ACTION_CLOSE) << "closed, not played";
    EXPECT_GT(preparing_frame, 0);
    EXPECT_GT(closing_frame, preparing_frame);
    EXPECT_GT(released_frame, closing_frame);
    EXPECT_GE(frames, released_frame + 1);
}

TEST_F(LauncherLoop, ACommitThatEndsPlaysOrShowsItsReasonOnTheModsView)
{
    struct Case {
        int commit_result;
        const char* error;
        int result;
        const char* status;
        i32 view;
    };
    const Case cases[] = {
        {1, nullptr, LAUNCHER_ACTION_PLAY, "", LAUNCHER_VIEW_DASHBOARD},
        {0, "Missing file: a.bin", LAUNCHER_ACTION_CLOSE, "Missing file: a.bin", LAUNCHER_VIEW_MODS},
        {0, nullptr, LAUNCHER_ACTION_CLOSE, "The mod operation failed.", LAUNCHER_VIEW_MODS},
    };
    for (const Case& c : cases) {
        frames = 0;
        OPEN_OR_SKIP();
        LoopFake fake;
        fake.commit_result = c.commit_result;
        fake.error = c.error;
        const TrenloLauncherCModProvider provider = loop_provider(fake, true, false);
        model->mod_provider = &provider;
        std::strcpy(model->mod_status, "an older line");
        choose_disc();
        int done_frame = -1;
        on_frame = [&](int frame) {
            if (frame == 0)
                EXPECT_TRUE(click_play());
            else if (frame > 2 && done_frame < 0 && !g_launch_commit->busy)
                done_frame = frame;
            else if (done_frame >= 0 && frame == done_frame + 2)
                push_close();  // a failed commit leaves the loop running; the test ends it
        };
        EXPECT_EQ(run(), c.result) << c.commit_result;
        EXPECT_STREQ(model->mod_status, c.status);
        EXPECT_EQ(model->view, c.view);
        EXPECT_EQ(fake.commits.load(), 1);
        if (c.commit_result == 0) {
            EXPECT_GE(frames, done_frame + 3) << "the loop went on after the failure";
        }
    }
}

TEST_F(LauncherLoop, TheModsViewHighlightsTheSelectedPackageAndShowsItsTitleInTheDetails)
{
    OPEN_OR_SKIP();
    FakeModProvider fake;
    fake.has_features = false;
    for (const char* name : {"Alpha Pack", "Beta Pack"}) {
        FakeModPackage k;
        k.id = name;
        k.name = name;
        fake.packages.push_back(k);
    }
    const TrenloLauncherCModProvider table = fake.table();
    model->mod_provider = &table;
    model->mod_selected = 1;
    launcher_model_set_view(model.get(), LAUNCHER_VIEW_MODS);
    ASSERT_EQ(model->view, LAUNCHER_VIEW_MODS);
    UiTextHit title, alpha, beta;
    u8 alpha_bg[3] = {}, beta_bg[3] = {};
    on_frame = [&](int frame) {
        if (frame != 2)
            return;
        const UiShot shot = read_frame(&platform);
        const int list_w = 330;  // the package list is 300 units wide at this window's scale of 1
        alpha = find_text(shot, "Alpha Pack", theme.text, 0, 0, list_w, shot.height);
        beta = find_text(shot, "Beta Pack", theme.text, 0, 0, list_w, shot.height);
        title = find_text(shot, "Beta Pack", theme.highlight, list_w, 0, shot.width - list_w, shot.height);
        if (alpha.found && beta.found) {
            std::memcpy(alpha_bg, pixel(shot, alpha.x + static_cast<int>(text_width("Alpha Pack")) + 12, alpha.y + 4),
                        3);
            std::memcpy(beta_bg, pixel(shot, beta.x + static_cast<int>(text_width("Beta Pack")) + 12, beta.y + 4), 3);
        }
        push_close();
    };
    run();
    ASSERT_TRUE(alpha.found && beta.found) << "both packages are listed";
    EXPECT_TRUE(title.found) << "the selected package's title in the details pane, in the highlight colour";
    u8 selected[3];
    rgb_of(theme.button_hover, selected);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(beta_bg[i], selected[i], 12) << "the selected row is drawn highlighted, channel " << i;
    EXPECT_GT(std::abs(alpha_bg[0] - selected[0]) + std::abs(alpha_bg[1] - selected[1]) +
                  std::abs(alpha_bg[2] - selected[2]),
              30)
        << "and the other row is not";
}

TEST_F(LauncherLoop, ClosingOverARunningGameResumesOnlyOnceItsModsAreCommitted)
{
    OPEN_OR_SKIP();
    LoopFake fake;
    fake.commit_result = 0;
    fake.error = "The pack needs its disc.";
    const TrenloLauncherCModProvider provider = loop_provider(fake, false, false);
    model->mod_provider = &provider;
    model->in_game = true;
    int refused_frame = -1;
    on_frame = [&](int frame) {
        if (frame == 0)
            push_close();
        if (refused_frame < 0 && fake.commits.load() == 1) {
            refused_frame = frame;
            // The window stays, on the mods view with the reason, instead of resuming unmodded.
            EXPECT_EQ(model->view, LAUNCHER_VIEW_MODS);
            EXPECT_STREQ(model->mod_status, "The pack needs its disc.");
            EXPECT_EQ(model->action, LAUNCHER_ACTION_NONE);
            EXPECT_FALSE(platform.request);
        }
        if (refused_frame >= 0 && frame == refused_frame + 2) {
            fake.commit_result = 1;
            push_close();
        }
    };
    EXPECT_EQ(run(), LAUNCHER_ACTION_PLAY);
    EXPECT_EQ(fake.commits.load(), 2);
    EXPECT_GE(refused_frame, 0);
}

TEST_F(LauncherLoop, TheIdlePreparationRunsOnTheDashboardAndItsFailureGoesToTheModsView)
{
    OPEN_OR_SKIP();
    LoopFake fake;
    fake.prepare_result = 2;  // the provider refuses: a failed preparation
    fake.error = "Cannot read the mod pack.";
    const TrenloLauncherCModProvider provider = loop_provider(fake, true, true);
    model->mod_provider = &provider;
    choose_disc();
    on_frame = [&](int frame) {
        if (frame == 4)
            push_close();
    };
    EXPECT_EQ(run(), LAUNCHER_ACTION_CLOSE);
    EXPECT_EQ(fake.prepares.load(), 1) << "prepared once; a failed preparation is not retried for the same disc";
    EXPECT_STREQ(model->mod_status, "Cannot read the mod pack.");
    EXPECT_EQ(model->view, LAUNCHER_VIEW_MODS);
}

// The idle preparation's rule, asked after a frame of a context of the test's own.
TEST(LauncherIdlePreparation, NeverWhileAFieldIsEditedAPopupIsOpenOrANetplayViewShows)
{
    auto model = std::make_unique<LauncherModel>();
    TrenloLauncherCGameInfo game{};
    game.platform_name = "PLAYSTATION";
    LauncherPlatform platform{};
    auto job = std::make_unique<LauncherModPreparation>();
    const auto reset = [&] {
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        model->rom_loaded = true;
        platform.request = false;
        job->busy = false;
    };

    enum Ui { PLAIN, EDITING, POPUP, NESTED_POPUP };
    // Three frames of a page in a fresh context (a field takes the keyboard focus on the first, a popup
    // opens on the first and another inside it on the second), then the question.
    const auto allowed_after = [&](Ui ui) {
        ImGuiContext* ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(400, 300);
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        char text[16] = {};
        for (int frame = 0; frame < 3; ++frame) {
            ImGui::NewFrame();
            ImGui::Begin("page");
            if (ui == EDITING && frame == 0)
                ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##name", text, sizeof(text));
            if (ui >= POPUP && frame == 0)
                ImGui::OpenPopup("confirm");
            if (ImGui::BeginPopup("confirm")) {
                if (ui == NESTED_POPUP && frame == 1)
                    ImGui::OpenPopup("inner");
                if (ImGui::BeginPopup("inner"))
                    ImGui::EndPopup();
                ImGui::EndPopup();
            }
            ImGui::End();
            ImGui::Render();
        }
        const bool allowed = launcher_idle_preparation_allowed(model.get(), &platform, *job);
        ImGui::DestroyContext(ctx);
        return allowed;
    };

    reset();
    EXPECT_TRUE(allowed_after(PLAIN));
    EXPECT_FALSE(allowed_after(EDITING)) << "a text field is being edited";
    EXPECT_FALSE(allowed_after(POPUP));
    EXPECT_FALSE(allowed_after(NESTED_POPUP));

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the netplay view", [&] { model->view = LAUNCHER_VIEW_NETPLAY; }},
        {"the lobby", [&] { model->view = LAUNCHER_VIEW_LOBBY; }},
        {"the netplay mode choice", [&] { model->view = LAUNCHER_VIEW_NETPLAY_MODE; }},
        {"the sign-in view", [&] { model->view = LAUNCHER_VIEW_NETPLAY_MORE; }},
        {"no disc chosen", [&] { model->rom_loaded = false; }},
        {"a set-up job", [&] { model->job_running = true; }},
        {"an action", [&] { model->action = LAUNCHER_ACTION_PLAY; }},
        {"a close", [&] { platform.request = true; }},
        {"a running commit", [&] { job->busy = true; }},
    };
    for (const Case& c : cases) {
        reset();
        c.change();
        EXPECT_FALSE(allowed_after(PLAIN)) << c.what;
    }
    for (i32 view : {LAUNCHER_VIEW_DASHBOARD, LAUNCHER_VIEW_SETTINGS, LAUNCHER_VIEW_CONTROLLER, LAUNCHER_VIEW_MODS,
                     LAUNCHER_VIEW_ASSIST, LAUNCHER_VIEW_CREDITS}) {
        reset();
        model->view = view;
        EXPECT_TRUE(allowed_after(PLAIN)) << "view " << view;
    }
}

TEST_F(LauncherLoop, AtAForcedScaleOfTwoTheAtlasIsTwiceTheSizeAndTextStaysEighteenUnitsHigh)
{
    ScopedEnv env("ZUZ_FORCE_SCALE", "2");
    env.set("ZUZ_SMOKE_FRAMES", "2");
    m_assets = m_build;  // with the fonts (the built-in one where they are not installed)
    OPEN_OR_SKIP(400, 300);
    float atlas_size = 0, global_scale = 0, line = 0;
    ImVec2 display;
    on_frame = [&](int) {
        atlas_size = ImGui::GetIO().Fonts->Fonts[0]->FontSize;
        global_scale = ImGui::GetIO().FontGlobalScale;
        line = ImGui::GetTextLineHeight();
        display = ImGui::GetIO().DisplaySize;
    };
    run();
    EXPECT_FLOAT_EQ(platform.ui_scale, 2.0f);
    EXPECT_FLOAT_EQ(atlas_size, 36.0f);
    EXPECT_FLOAT_EQ(global_scale, 0.5f);
    EXPECT_FLOAT_EQ(line, 18.0f);
    EXPECT_FLOAT_EQ(display.x, static_cast<float>(platform.logical_width)) << "laid out in logical units";
}

TEST_F(LauncherLoop, WithoutFontsAndImagesTheBuiltInFontDrawsAndTheTexturesStayEmpty)
{
    TempDir empty;
    m_assets = empty.path();
    ScopedEnv env("ZUZ_SMOKE_FRAMES", "3");
    OPEN_OR_SKIP();
    bool textures_empty = true, rebuilt = false;
    std::string font_name;
    int vertices = 0;
    on_frame = [&](int frame) {
        // New emoji mark the atlas dirty; the next pass builds the fonts again, which clears the mark.
        if (frame == 0)
            g_emoji_atlas_dirty = true;
        if (frame == 1)
            rebuilt = !g_emoji_atlas_dirty;
        for (const LauncherTexture* t : {&g_boxart, &g_pad_image, &g_brand, &g_verdict_ok, &g_memcard})
            textures_empty = textures_empty && t->name == 0;
        font_name = ImGui::GetIO().Fonts->Fonts[0]->ConfigData[0].Name;
        vertices = ImGui::GetDrawData()->TotalVtxCount;
    };
    EXPECT_EQ(run(), LAUNCHER_ACTION_CLOSE);
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(textures_empty);
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(font_name.rfind("ProggyClean", 0), 0u) << font_name;
    EXPECT_GT(vertices, 0) << "the frame still draws";
    EXPECT_NE(log.find("[tlui] no flag sheet at assets/img/flags.png"), std::string::npos);
}

TEST_F(LauncherLoop, AGamepadPressArmsNavigationOnlyWhileNoCaptureRuns)
{
    struct Case {
        bool capture;
        bool armed;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        frames = 0;
        OPEN_OR_SKIP();
        model->capture_active = c.capture;
        bool before = true, after = false;
        on_frame = [&](int frame) {
            const bool nav = (ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) != 0;
            if (frame == 1) {
                before = nav;
                synth_pad_button(0);
            }
            if (frame == 3) {
                after = nav;
                push_close();
            }
        };
        run();
        EXPECT_FALSE(before) << "navigation starts unarmed";
        EXPECT_EQ(after, c.armed) << (c.capture ? "during a capture" : "without a capture");
        EXPECT_TRUE(ImGui::GetCurrentContext() == nullptr);
    }
}

const char* const k_loop_shortcuts[] = {"Infinite health", "Skip level"};

// The capture in the running window: the listening row is filled with the accent, and a key pressed in the
// window becomes the row's binding, named where the prompt was.
TEST_F(LauncherLoop, AnArmedCaptureListensInTheAccentAndAKeyPressNamesItsKey)
{
    m_game.assist_tools_offered = 1;
    m_game.own_zapper_settings = 1;
    m_game.shortcut_labels = k_loop_shortcuts;
    m_game.shortcut_count = 2;
    OPEN_OR_SKIP(900, 640);
    model->view = LAUNCHER_VIEW_ASSIST;
    launcher_model_begin_assist_capture(model.get(), 1, false);
    UiTextHit prompt, named;
    bool accent_behind = false, still_listening = true;
    u8 accent[3];
    rgb_of(theme.accent, accent);
    on_frame = [&](int frame) {
        const UiShot shot = read_frame(&platform);
        if (frame == 1) {
            prompt = find_text(shot, "[ press a key... ]", theme.text);
            if (prompt.found) {
                // Just left of the label, inside the button's padding.
                const u8* p = pixel(shot, prompt.x - 4, prompt.y + 6);
                accent_behind = std::abs(p[0] - accent[0]) < 24 && std::abs(p[1] - accent[1]) < 24 &&
                                std::abs(p[2] - accent[2]) < 24;
            }
            synth_key(&platform, SDLK_F6);
        }
        if (frame == 3) {
            still_listening = find_text(shot, "[ press a key... ]", theme.text).found;
            if (prompt.found)
                named = find_text(shot, "F6", theme.text, prompt.x - 120, prompt.y - 8, 260, 40);
            push_close();
        }
    };
    run();
    ASSERT_TRUE(prompt.found) << "the listening row's label";
    EXPECT_TRUE(accent_behind) << "the listening button is filled with the accent";
    EXPECT_FALSE(model->capture_active);
    EXPECT_EQ(model->settings.shortcut_keys[1], SDL_SCANCODE_F6);
    EXPECT_FALSE(still_listening);
    EXPECT_TRUE(named.found) << "the row shows the key's name where it listened";
}

// While a capture runs the mouse is the capture's: a click on another row's button neither reaches that
// button nor moves the capture there.
TEST_F(LauncherLoop, AClickDuringACaptureNeverReachesTheInterface)
{
    m_game.assist_tools_offered = 1;
    m_game.own_zapper_settings = 1;
    m_game.shortcut_labels = k_loop_shortcuts;
    m_game.shortcut_count = 2;
    OPEN_OR_SKIP(900, 640);
    model->view = LAUNCHER_VIEW_ASSIST;
    model->settings.shortcut_keys[0] = SDL_SCANCODE_F1;
    launcher_model_begin_assist_capture(model.get(), 1, false);
    UiTextHit other;
    on_frame = [&](int frame) {
        if (frame == 1) {
            other = find_text(read_frame(&platform), "F1", theme.text);
            if (other.found)
                push_press(platform, other.x + 4, other.y + 6, true);
        }
        if (frame == 3 && other.found)
            push_press(platform, other.x + 4, other.y + 6, false);
        if (frame == 6)
            push_close();
    };
    run();
    ASSERT_TRUE(other.found) << "the other row's key";
    EXPECT_TRUE(model->capture_active) << "the capture still waits for a key";
    EXPECT_EQ(model->capture_index, 1) << "the click did not start a capture on the other row";
}

TEST_F(LauncherLoop, ZuzNavAlwaysKeepsTheNavigationCursorShownWhenTheMouseMoves)
{
    struct Case {
        const char* value;
        bool hidden;
    };
    for (const Case c : {Case{nullptr, true}, Case{"1", false}, Case{"0", true}, Case{"yes", true}}) {
        ScopedEnv env("ZUZ_NAV_ALWAYS", c.value);
        frames = 0;
        OPEN_OR_SKIP();
        bool hidden = !c.hidden;
        on_frame = [&](int frame) {
            if (frame == 1)
                push_press(platform, 40, 300, false);  // a move (and a release of nothing)
            if (frame == 3) {
                hidden = ImGui::GetCurrentContext()->NavDisableHighlight;
                push_close();
            }
        };
        run();
        EXPECT_EQ(hidden, c.hidden) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(LauncherLoop, AScriptedRunSwitchesTheViewCapturesItAndEnds)
{
    TempDir dir;
    const std::string png = dir.file("a.png");
    ScopedEnv env("ZUZ_SCRIPT", ("view:settings;shot:" + png + ";quit").c_str());
    OPEN_OR_SKIP();
    bool back = false, settings = true;
    int shot_frame = -1;
    on_frame = [&](int frame) {
        if (shot_frame >= 0 || !std::filesystem::exists(png))
            return;
        // The capture, read back while the loop's font still exists to look for the header's buttons in it.
        shot_frame = frame;
        UiShot shot;
        int channels = 0;
        unsigned char* pixels = stbi_load(png.c_str(), &shot.width, &shot.height, &channels, 3);
        ASSERT_NE(pixels, nullptr);
        shot.rgb.assign(pixels, pixels + static_cast<size_t>(shot.width) * shot.height * 3);
        stbi_image_free(pixels);
        EXPECT_EQ(shot.width, platform.pixel_width);
        back = find_text(shot, "< Back", theme.text, shot.width / 2, 0, shot.width / 2, 100).found;
        settings = find_text(shot, "Settings", theme.text, shot.width / 2, 0, shot.width / 2, 100).found;
    };
    EXPECT_EQ(run(), LAUNCHER_ACTION_CLOSE);
    EXPECT_EQ(model->view, LAUNCHER_VIEW_SETTINGS);
    EXPECT_EQ(shot_frame, 1) << "the view switched on the first frame, the capture taken on the second";
    EXPECT_TRUE(back) << "the settings view's header leads back";
    EXPECT_FALSE(settings) << "the dashboard's Settings button is gone";
}

// A capture right after a resize shows the dashboard laid out at the new size: the picture is the new size,
// PLAY stands in its bottom right, where the footer puts it, and the game panel's columns have taken their
// new widths, so the disc's file name shows whole.
TEST_F(LauncherLoop, ACaptureAfterAResizeShowsTheNewLayout)
{
    TempDir dir;
    const std::string png = dir.file("a.png");
    ScopedEnv env("ZUZ_SCRIPT", ("size:800x600;shot:" + png + ";quit").c_str());
    OPEN_OR_SKIP(1100, 880);
    if (!resizable_drawable())
        GTEST_SKIP() << "SDL's offscreen driver cannot resize the window's drawable";
    choose_disc();
    std::strcpy(model->rom_file_name, "test.cue");
    UiShot shot;
    UiTextHit play, file;
    on_frame = [&](int) {
        if (shot.width > 0 || !std::filesystem::exists(png))
            return;
        int channels = 0;
        unsigned char* pixels = stbi_load(png.c_str(), &shot.width, &shot.height, &channels, 3);
        ASSERT_NE(pixels, nullptr);
        shot.rgb.assign(pixels, pixels + static_cast<size_t>(shot.width) * shot.height * 3);
        stbi_image_free(pixels);
        play = find_text(shot, "PLAY", theme.on_accent, shot.width / 2, shot.height * 3 / 4, shot.width / 2,
                         shot.height / 4, 1.0f, 120);
        file = find_text(shot, "test.cue", theme.text, 0, 0, shot.width, shot.height * 3 / 4);
    };
    EXPECT_EQ(run(), LAUNCHER_ACTION_CLOSE);
    EXPECT_EQ(shot.width, 800);
    EXPECT_EQ(shot.height, 600);
    EXPECT_TRUE(play.found) << "PLAY in the capture's bottom right";
    EXPECT_TRUE(file.found) << "the disc's file name in the game panel";
}

// The settings page in the window, driven by synthetic clicks where its frames show the controls: a chosen
// video option is drawn with the highlight in its open list (the others on the list's own background), and
// the audio page's "+" raises the shown volume by 5.
TEST_F(LauncherLoop, TheSettingsPageShowsTheChosenOptionAndTheVolumeStep)
{
    OPEN_OR_SKIP(800, 600);
    model->view = LAUNCHER_VIEW_SETTINGS;
    model->settings.fullscreen = 1;  // "Borderless"
    model->settings.volume = 50;
    u8 chosen[3] = {}, other[3] = {};
    UiTextHit combo, before, after;
    int opened_frame = -1, plus_frame = -1, plus_x = -1;
    on_frame = [&](int frame) {
        const UiShot shot = read_frame(&platform);
        if (frame == 2) {
            combo = find_text(shot, "Borderless", theme.text, shot.width / 2, 0, shot.width / 2, shot.height / 2);
            if (!combo.found)
                return push_close();
            synth_click(&platform, static_cast<float>(combo.x + 10), static_cast<float>(combo.y + 6));
            opened_frame = frame;
        } else if (opened_frame >= 0 && frame == opened_frame + 3) {
            // The list opens below the combo: "Off", "Borderless" (chosen), "Exclusive".
            const int below = combo.y + 12;
            const UiTextHit off = find_text(shot, "Off", theme.text, combo.x - 40, below, 200, 120);
            const UiTextHit listed = find_text(shot, "Borderless", theme.text, combo.x - 40, below, 200, 120);
            if (!off.found || !listed.found)
                return push_close();
            std::memcpy(chosen, pixel(shot, listed.x - 4, listed.y + 6), 3);
            std::memcpy(other, pixel(shot, off.x - 4, off.y + 6), 3);
            // A click beside the list, on the page's empty left half, closes it without a choice.
            synth_click(&platform, 40.0f, static_cast<float>(shot.height / 2));
        } else if (opened_frame >= 0 && frame == opened_frame + 6) {
            before = find_text(shot, "50%", theme.text, shot.width / 2, 0, shot.width / 2, shot.height);
            if (!before.found)
                return push_close();
            // The "+" button: the first button face right of the value, on the value's row. Its one-glyph
            // label falls between pixels, so the face is what is looked for.
            u8 face[3];
            rgb_of(theme.button, face);
            const int row = before.y + 6;
            for (int x = before.x + static_cast<int>(text_width("50%")) + 2; x < shot.width && plus_x < 0; ++x) {
                const u8* p = pixel(shot, x, row);
                if (std::abs(p[0] - face[0]) <= 4 && std::abs(p[1] - face[1]) <= 4 && std::abs(p[2] - face[2]) <= 4)
                    plus_x = x;
            }
            if (plus_x < 0)
                return push_close();
            synth_click(&platform, static_cast<float>(plus_x + 12), static_cast<float>(row));
            plus_frame = frame;
        } else if (plus_frame >= 0 && frame == plus_frame + 2) {
            push_press(platform, 40, shot.height / 2, false);  // the pointer away, so no tooltip covers the value
        } else if (plus_frame >= 0 && frame == plus_frame + 4) {
            after = find_text(shot, "55%", theme.text, before.x - 20, before.y - 8, 80, 30);
            push_close();
        }
    };
    run();
    ASSERT_TRUE(combo.found) << "the fullscreen combo shows the chosen mode";
    u8 highlight[3], list[3];
    rgb_of(theme.button_hover, highlight);
    rgb_of(theme.panel, list);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(chosen[i], highlight[i], 6) << "the chosen entry's background, channel " << i;
        EXPECT_NEAR(other[i], list[i], 6) << "another entry's background, channel " << i;
    }
    ASSERT_TRUE(before.found) << "the volume shows 50%";
    ASSERT_GE(plus_x, 0) << "the \"+\" button beside it";
    EXPECT_TRUE(after.found) << "a click on \"+\" shows 55%";
    EXPECT_EQ(model->settings.volume, 55);
    EXPECT_EQ(model->settings.fullscreen, 1) << "closing the list chose nothing";
}

// The audio page's device list is SDL's own list of playback devices, here through SDL's dummy driver.
TEST(LauncherWindowLoop, TheAudioDevicesAreSdlsPlaybackDevices)
{
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    std::vector<std::string> want;
    for (int i = 0; i < SDL_GetNumAudioDevices(0) && want.size() < 16; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0); name && *name)
            want.push_back(name);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);

    LauncherModel m{};
    m.audio_device_count = 99;
    launcher_list_audio_devices(&m);
    std::vector<std::string> got(m.audio_devices, m.audio_devices + m.audio_device_count);
    EXPECT_EQ(got, want);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);  // opened for the list only
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "");
}

// The header, the Settings button and PLAY, seen in the frames and clicked with synthetic events; the
// backdrop behind them. Run at the display's own scale and at a forced one of 1.5.
struct PictureCase {
    const char* scale;
    int w, h;
};

class LauncherLoopPicture : public LauncherLoop, public testing::WithParamInterface<PictureCase> {};

TEST_P(LauncherLoopPicture, TheHeaderShowsTheTitleAndAClickOnSettingsSwitchesTheView)
{
    ScopedEnv env("ZUZ_FORCE_SCALE", GetParam().scale);
    OPEN_OR_SKIP(GetParam().w, GetParam().h);
    if (platform.ui_scale != 1.0f && !resizable_drawable())
        GTEST_SKIP() << "a scaled window is resized, which SDL's offscreen driver cannot draw into";
    const float k = platform.ui_scale;
    const int header_h = static_cast<int>(100 * k);
    UiTextHit title, settings;
    u8 button_rest[3] = {}, button_held[3] = {};
    ImVec2 display;
    int pressed_frame = -1;
    on_frame = [&](int frame) {
        if (frame == 1) {
            display = ImGui::GetIO().DisplaySize;
            const UiShot shot = read_frame(&platform);
            // The title is drawn 1.55 times the font's size, magnified and so smoothed: its strokes lie
            // further from the text colour than unscaled text does, while its shape must still match.
            title = find_text(shot, "Kelvarion Test", theme.text, 0, 0, shot.width / 2, header_h, 1.55f, 120);
            settings = find_text(shot, "Settings", theme.text, shot.width / 2, 0, shot.width / 2, header_h);
            if (!settings.found)
                return push_close();
            // A point of the button beside its label, pressed (and held) there.
            std::memcpy(button_rest, pixel(shot, settings.x - static_cast<int>(6 * k), settings.y + 2), 3);
            push_press(platform, settings.x + static_cast<int>(text_width("Settings") / 2),
                       settings.y + static_cast<int>(9 * k), true);
            pressed_frame = frame;
        } else if (pressed_frame >= 0 && frame == pressed_frame + 1) {
            const UiShot shot = read_frame(&platform);
            std::memcpy(button_held, pixel(shot, settings.x - static_cast<int>(6 * k), settings.y + 2), 3);
            EXPECT_EQ(model->view, LAUNCHER_VIEW_DASHBOARD) << "not before the release";
            push_press(platform, settings.x + static_cast<int>(text_width("Settings") / 2),
                       settings.y + static_cast<int>(9 * k), false);
        } else if (pressed_frame >= 0 && frame == pressed_frame + 3) {
            push_close();
        }
    };
    run();
    EXPECT_TRUE(title.found) << "the game's title in the header";
    ASSERT_TRUE(settings.found) << "the Settings button's label";
    EXPECT_EQ(model->view, LAUNCHER_VIEW_SETTINGS);
    u8 accent[3];
    rgb_of(theme.accent, accent);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(button_held[i], accent[i], 12) << "the held button shows the active colour, channel " << i;
    EXPECT_GT(std::abs(button_rest[2] - accent[2]) + std::abs(button_rest[0] - accent[0]), 60) << "and did not before";
    // The layout is in logical units: the window's pixels divided by the scale.
    EXPECT_NEAR(display.x, platform.pixel_width / k, 1.0f);
    EXPECT_NEAR(display.y, platform.pixel_height / k, 1.0f);
}

TEST_P(LauncherLoopPicture, PlayGlowsInTheAccentAndAClickOnItPlays)
{
    ScopedEnv env("ZUZ_FORCE_SCALE", GetParam().scale);
    OPEN_OR_SKIP(GetParam().w, GetParam().h);
    if (platform.ui_scale != 1.0f && !resizable_drawable())
        GTEST_SKIP() << "a scaled window is resized, which SDL's offscreen driver cannot draw into";
    choose_disc();
    // The dashboard's panels fill its body at this size; the credits page is one short card at the top, so the
    // backdrop shows between it and the footer, where PLAY is the same.
    model->view = LAUNCHER_VIEW_CREDITS;
    const float k = platform.ui_scale;
    UiTextHit play;
    int glow_blue = 0, clear_blue = 0, glow_red = 0;
    int foreground_vertices = -1;
    bool darkens = true;
    int middle_luma = 0, bottom_luma = 0;
    on_frame = [&](int frame) {
        if (frame != 1)
            return;
        const UiShot shot = read_frame(&platform);
        foreground_vertices = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
        // The backdrop, at the body's right edge beside the panels, between the header and the footer.
        const int x = shot.width - 2, top = static_cast<int>(0.42f * shot.height) + 2;
        const int bottom = static_cast<int>(0.7f * shot.height);  // above the footer's divider
        for (int y = top + 1; y <= bottom; ++y)
            darkens = darkens && luma(pixel(shot, x, y)) <= luma(pixel(shot, x, y - 1)) + 1;
        middle_luma = luma(pixel(shot, x, top));
        bottom_luma = luma(pixel(shot, x, bottom));
        // At a forced scale the label's glyphs may fall between pixels and come out smoothed; the label is
        // white on the accent, so a wide tolerance still tells its strokes from the button.
        play = find_text(shot, "PLAY", theme.on_accent, shot.width / 2, shot.height * 3 / 4, shot.width / 2,
                         shot.height / 4, 1.0f, 120);
        if (!play.found)
            return push_close();
        // Five units above the button's top edge the glow lies over the backdrop; forty units to the
        // button's left on the same row there is no glow.
        const int label_centre_y = play.y + static_cast<int>(9 * k);
        const int button_top = label_centre_y - static_cast<int>(23 * k);
        const int row = button_top - static_cast<int>(5 * k);
        const int cx = play.x + static_cast<int>(text_width("PLAY") / 2);
        const int left = cx - static_cast<int>(105 * k) - static_cast<int>(40 * k);
        glow_blue = pixel(shot, cx, row)[2];
        glow_red = pixel(shot, cx, row)[0];
        clear_blue = pixel(shot, left, row)[2];
        synth_click(&platform, static_cast<float>(cx), static_cast<float>(label_centre_y));
    };
    EXPECT_EQ(run(), LAUNCHER_ACTION_PLAY) << "a click on PLAY plays";
    ASSERT_TRUE(play.found) << "PLAY's label";
    EXPECT_GT(glow_blue, clear_blue + 6) << "the glow rings are in the accent colour";
    EXPECT_GT(glow_blue, glow_red + 6);
    EXPECT_EQ(foreground_vertices, 0) << "the psx theme draws nothing in the foreground layer";
    EXPECT_TRUE(darkens) << "the backdrop darkens from its middle to the bottom";
    EXPECT_GT(middle_luma, bottom_luma);
}

TEST_F(LauncherLoop, TheLobbyFooterGlowsForTheHostAndPlayCommitsTheComputedDelay)
{
    OPEN_OR_SKIP(900, 640);
    choose_disc();
    // A LAN room over the scripted table: this player hosts, and the other player is 250 ms away.
    FakeNetplayTable net;
    net.answer("is_host", 1).answer("in_lobby", 1).answer("room_max_players", 2).answer("start_match", 0);
    net.members = {fake_member(0, "Ana", true, true), fake_member(1, "Bo")};
    for (auto& member : net.members)
        member.ready = 1;
    net.members[1].latency = 250;
    model->netplay_live = true;
    model->netplay_callbacks = &net.table;
    model->np_in_lan_lobby = true;
    model->view = LAUNCHER_VIEW_LOBBY;
    model->np_rollback = true;
    UiTextHit play, delay;
    int glow_blue = 0, clear_blue = 0, glow_red = 0;
    int clicked_at = -1;
    on_frame = [&](int frame) {
        const UiShot shot = read_frame(&platform);
        if (frame == 1) {
            play = find_text(shot, "PLAY", theme.on_accent, shot.width / 2, shot.height * 3 / 4, shot.width / 2,
                             shot.height / 4, 1.0f, 120);
            if (!play.found)
                return push_close();
            // Five units above PLAY's top edge the glow lies over the backdrop; well to its left it does not.
            const int centre_y = play.y + 9, row = centre_y - 23 - 5;
            const int cx = play.x + static_cast<int>(text_width("PLAY") / 2);
            glow_blue = pixel(shot, cx, row)[2];
            glow_red = pixel(shot, cx, row)[0];
            clear_blue = pixel(shot, cx - 105 - 40, row)[2];
            synth_click(&platform, static_cast<float>(cx), static_cast<float>(centre_y));
            clicked_at = frame;
        } else if (clicked_at >= 0 && frame == clicked_at + 3) {
            model->lobby_settings_open = true;
        } else if (clicked_at >= 0 && frame == clicked_at + 8) {
            // The delay the start computed, in the room's settings.
            delay = find_text(shot, "10", theme.text, 0, 0, shot.width, shot.height * 3 / 4, 1.0f, 140);
            push_close();
        }
    };
    run();
    ASSERT_TRUE(play.found) << "PLAY's label on the host's footer";
    EXPECT_GT(glow_blue, clear_blue + 6) << "the glow rings are in the accent colour";
    EXPECT_GT(glow_blue, glow_red + 6);
    EXPECT_EQ(model->np_input_delay, 10);
    EXPECT_TRUE(delay.found) << "the computed delay in the Lobby Settings dialog";
}

INSTANTIATE_TEST_SUITE_P(Scales, LauncherLoopPicture,
                         testing::Values(PictureCase{nullptr, 900, 640}, PictureCase{"1.5", 600, 420}),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                             return info.param.scale ? "ForcedScale1_5" : "OwnScale";
                         });

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

void push_key(const LauncherPlatform& platform, SDL_Scancode code, SDL_Keycode sym, bool down)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(platform.window);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
}

TEST_F(LauncherLoop, TheBuiltInBrowserTakesDownDownEnterAndShowsTheChosenRowHighlighted)
{
    OPEN_OR_SKIP();
    TempDir games;
    for (const char* name : {"ALPHA.CUE", "BETA.CUE", "GAMMA.CUE"})
        test_write_file(games.file(name), "x");
    std::string answer = "none";
    PickRequest request;
    request.patterns = {"*.cue"};
    request.start_path = games.path();
    request.callback = [&](const char* p) { answer = p ? p : "(cancel)"; };
    open_builtin_picker(model.get(), std::move(request));
    u8 want[3];
    rgb_of(theme.highlight, want);
    bool read = false;
    on_frame = [&](int frame) {
        switch (frame) {
        case 3:
        case 6:
            push_key(platform, SDL_SCANCODE_DOWN, SDLK_DOWN, true);
            break;
        case 4:
        case 7:
            push_key(platform, SDL_SCANCODE_DOWN, SDLK_DOWN, false);
            break;
        case 10: {
            // The rows' text is read while the loop's font is still there.
            const UiShot shot = read_frame(&platform);
            const UiTextHit beta = find_text(shot, "BETA.CUE", theme.text);
            const UiTextHit alpha = find_text(shot, "ALPHA.CUE", theme.text);
            read = beta.found && alpha.found;
            if (read) {
                EXPECT_TRUE(rgb_near(pixel(shot, beta.x - 2, beta.y + 2), want)) << "the chosen row";
                EXPECT_FALSE(rgb_near(pixel(shot, alpha.x - 2, alpha.y + 2), want)) << "the row above it";
            }
            push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN, true);
            break;
        }
        case 11:
            push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN, false);
            break;
        case 14:
            push_close();
            break;
        default:
            break;
        }
    };
    run();
    EXPECT_TRUE(read) << "both rows are in the frame";
    EXPECT_EQ(answer, games.file("BETA.CUE"));
    EXPECT_FALSE(g_picker.open);
    BuiltinPickerState idle;
    g_picker = std::move(idle);
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

// The lobby browser in the window over a scripted netplay table: the selected lobby's row lies in the
// highlight colour, the row beside it does not, and the server chat's last line is drawn.
TEST_F(LauncherLoop, TheLobbyBrowserShowsItsSelectedRowAndTheServerChatsLastLine)
{
    OPEN_OR_SKIP(1000, 700);
    FakeNetplayTable net;
    net.answer("is_connected", 1);
    for (const char* name : {"Alpha Room", "Beta Room"}) {
        TrenloLauncherCNetplayLobby lobby{};
        std::snprintf(lobby.name, sizeof lobby.name, "%s", name);
        lobby.players = 1;
        lobby.max_players = 2;
        lobby.latency_ms = 30;
        net.lobbies.push_back(lobby);
    }
    net.server_chat = {fake_chat_line("Ann", "acc-ann", "first words", 1),
                       fake_chat_line("Bob", "acc-bob", "see you on track", 2)};
    model->netplay_live = true;
    model->netplay_callbacks = &net.table;
    model->np_mode = 2;
    std::snprintf(model->settings.player_name, sizeof model->settings.player_name, "Cy");
    launcher_model_set_view(model.get(), LAUNCHER_VIEW_NETPLAY);
    model->np_list_requested = true;
    model->np_selected_lobby = 1;
    g_np_network_settings_loaded = true;  // this run reads no settings file
    u8 want[3];
    rgb_of(theme.highlight, want);
    bool read = false;
    on_frame = [&](int frame) {
        if (frame != 6)
            return;
        const UiShot shot = read_frame(&platform);
        const UiTextHit beta = find_text(shot, "Beta Room", theme.text);
        const UiTextHit alpha = find_text(shot, "Alpha Room", theme.text);
        const UiTextHit last = find_text(shot, "see you on track", theme.text);
        read = beta.found && alpha.found;
        EXPECT_TRUE(last.found) << "the chat's last line";
        if (read) {
            // Right of the name, inside the row.
            const int after = static_cast<int>(text_width("Beta Room")) + 16;
            EXPECT_TRUE(rgb_near(pixel(shot, beta.x + after, beta.y + 2), want)) << "the selected row";
            EXPECT_FALSE(rgb_near(pixel(shot, alpha.x + after, alpha.y + 2), want)) << "the row above it";
        }
        push_close();
    };
    run();
    EXPECT_TRUE(read) << "both rows are in the frame";
    g_np_network_settings_loaded = false;
}

// Pixels of the rectangle whose colour is no grey: a colour emoji's, not text's or the panel's.
int coloured_pixels(const UiShot& shot, int x, int y, int w, int h)
{
    int n = 0;
    for (int yy = y; yy < y + h && yy < shot.height; yy++)
        for (int xx = x; xx < x + w && xx < shot.width; xx++) {
            const u8* p = pixel(shot, xx, yy);
            if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 80)
                n++;
        }
    return n;
}

// The server chat's field in the window: an emoji pasted in the middle of its text, which this ImGui
// cannot take as a character, arrives as a text event and lands as its sprite with the cursor right
// behind it (the next character typed follows it), and the field shows the sprite's colours.
TEST_F(LauncherLoop, AnEmojiPastedIntoTheChatFieldShowsInColourWithTheCursorBehindIt)
{
    OPEN_OR_SKIP(1000, 700);
    FakeNetplayTable net;
    net.answer("is_connected", 1);
    net.server_chat = {fake_chat_line("Ann", "acc-ann", "first words", 1)};
    model->netplay_live = true;
    model->netplay_callbacks = &net.table;
    model->np_mode = 2;
    std::snprintf(model->settings.player_name, sizeof model->settings.player_name, "Cy");
    launcher_model_set_view(model.get(), LAUNCHER_VIEW_NETPLAY);
    model->np_list_requested = true;
    g_np_network_settings_loaded = true;  // this run reads no settings file
    std::snprintf(model->server_chat_input, sizeof model->server_chat_input, "Hiyo");
    model->server_chat_focus = true;
    const std::string grin = "\xF0\x9F\x98\x80";
    auto push_text = [&](const std::string& text) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(platform.window);
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text.c_str());
        SDL_PushEvent(&e);
    };
    UiTextHit field{};
    int before = -1, after = -1;
    on_frame = [&](int frame) {
        switch (frame) {
        case 3:
        case 5:
        case 7:
            // The cursor to the start, then two to the right: between "Hi" and "yo".
            push_key(platform, frame == 3 ? SDL_SCANCODE_HOME : SDL_SCANCODE_RIGHT, frame == 3 ? SDLK_HOME : SDLK_RIGHT,
                     true);
            break;
        case 4:
        case 6:
        case 8:
            push_key(platform, frame == 4 ? SDL_SCANCODE_HOME : SDL_SCANCODE_RIGHT, frame == 4 ? SDLK_HOME : SDLK_RIGHT,
                     false);
            break;
        case 9: {
            const UiShot shot = read_frame(&platform);
            field = find_text(shot, "Hiyo", theme.text);
            if (field.found)
                before = coloured_pixels(shot, field.x + static_cast<int>(text_width("Hi")), field.y - 3, 24, 24);
            push_text(grin);
            break;
        }
        case 12:
            push_text("!");
            break;
        case 15: {
            const UiShot shot = read_frame(&platform);
            if (field.found)
                after = coloured_pixels(shot, field.x + static_cast<int>(text_width("Hi")), field.y - 3, 24, 24);
            push_close();
            break;
        }
        default:
            break;
        }
    };
    run();
    ASSERT_TRUE(field.found) << "the field's text in the frame";
    char plain[k_emoji_text_max];
    emoji_restore(model->server_chat_input, plain);
    EXPECT_EQ(std::string(plain), "Hi" + grin + "!yo") << "the cursor stood right behind the emoji";
    EXPECT_NE(std::string(model->server_chat_input).find('\xEE'), std::string::npos) << "held as its sprite";
    EXPECT_EQ(before, 0) << "no colour there before the paste";
    EXPECT_GT(after, 20) << "the sprite's colours in the field";
    g_np_network_settings_loaded = false;
}

}  // namespace KV_TEST_FILE

#include "launcher/ui/window_loop.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "backends/imgui_impl_opengl3.h"
#include "backends/imgui_impl_sdl.h"
#include "core/env.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/binds_glue.h"
#include "launcher/boot_timing.h"
#include "launcher/config_gamepad_map.h"
#include "launcher/debug_script.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_jobs.h"
#include "launcher/model_media.h"
#include "launcher/model_text.h"
#include "launcher/moderation.h"
#include "launcher/platform.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/assets.h"
#include "launcher/ui/capture.h"
#include "launcher/ui/crt_background.h"
#include "launcher/ui/emoji.h"
#include "launcher/ui/fonts.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/panel_game.h"
#include "platform/crash_signals.h"

LauncherPadInfo g_pads[LAUNCHER_PAD_SLOTS]{};
int g_pad_count = 0;
LauncherLoopObserver g_launcher_loop_observer{};

namespace {

bool s_pad_nav_armed = false;
bool s_nav_always = false;

// The pointer as the loop last saw it in its events, in logical units. ImGui's SDL2 back end reads SDL's
// own mouse state, which is in window pixels and knows nothing of pushed events, so the loop hands ImGui
// what the events said instead.
ImVec2 s_mouse_pos(-FLT_MAX, -FLT_MAX);
bool s_mouse_held[3] = {};

constexpr int k_event_wait_ms = 16;
// With nothing changing on screen the loop waits for events, a slice at a time so that a SIGTERM is
// seen within one, and draws a frame a second for the clocks and animations; after an event it draws at
// full rate for a while, for the hover and press states to settle.
constexpr int k_idle_wait_ms = 200;
constexpr Uint32 k_idle_frame_ms = 1000;
constexpr Uint32 k_busy_after_event_ms = 750;
constexpr float k_preparing_width = 420.0f;
constexpr float k_preparing_bar_height = 12.0f;

bool capture_in_progress(const LauncherModel* model)
{
    return model->capture_active || model->hotkey_capture_active || model->camera_capture_active;
}

// Mouse coordinates of an event in window pixels, turned into the interface's logical units.
void scale_mouse(SDL_Event& e, float scale)
{
    const auto div = [scale](Sint32 v) { return static_cast<Sint32>(static_cast<float>(v) / scale); };
    switch (e.type) {
    case SDL_MOUSEMOTION:
        e.motion.x = div(e.motion.x);
        e.motion.y = div(e.motion.y);
        e.motion.xrel = div(e.motion.xrel);
        e.motion.yrel = div(e.motion.yrel);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        e.button.x = div(e.button.x);
        e.button.y = div(e.button.y);
        break;
    case SDL_MOUSEWHEEL:
        // The pointer's position; the wheel's steps are not coordinates.
        e.wheel.mouseX = div(e.wheel.mouseX);
        e.wheel.mouseY = div(e.wheel.mouseY);
        break;
    default:
        break;
    }
}

void track_mouse(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_MOUSEMOTION:
        s_mouse_pos = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        s_mouse_pos = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        if (e.button.button >= SDL_BUTTON_LEFT && e.button.button <= SDL_BUTTON_RIGHT) {
            // ImGui numbers the buttons left, right, middle.
            const int index = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
            s_mouse_held[index] = e.type == SDL_MOUSEBUTTONDOWN;
        }
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_LEAVE)
            s_mouse_pos = ImVec2(-FLT_MAX, -FLT_MAX);
        break;
    default:
        break;
    }
}

bool is_close(const SDL_Event& e)
{
    return e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
}

bool is_pad_press(const SDL_Event& e) { return e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN; }

void handle_event(SDL_Event& e, LauncherPlatform* platform, LauncherModel* model, LauncherModPreparation& job)
{
    if (platform->ui_scale != 1.0f && platform->ui_scale > 0.0f)
        scale_mouse(e, platform->ui_scale);
    // A mouse button that a running capture takes must not reach ImGui through the held buttons the loop
    // feeds it either: the press would click whatever lies under the pointer once the capture ends.
    const bool mouse_button = e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
    if (!mouse_button || job.busy || !capture_in_progress(model))
        track_mouse(e);
    if (is_pad_press(e) && !capture_in_progress(model))
        s_pad_nav_armed = true;
    if (is_close(e)) {
        if (job.busy) {
            job.close_requested = true;
            ImGui_ImplSDL2_ProcessEvent(&e);
            return;
        }
        platform->request = true;
    } else if (job.busy) {
        ImGui_ImplSDL2_ProcessEvent(&e);
        return;
    }
    if (e.type == SDL_TEXTINPUT && emoji_take_text_input(e.text.text))
        return;
    if (!capture_dispatch_event(model, e))
        ImGui_ImplSDL2_ProcessEvent(&e);
}

void copy_status(LauncherModel* model, const char* text)
{
    // The status line holds 255 characters; a longer reason is cut there.
    lm_copy_text(model->mod_status, text ? text : "");
}

// A full-width bar whose filled part sweeps across it: how long the preparation takes is not known. (This
// ImGui's progress bar has no such form.)
void indeterminate_bar(float height)
{
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(w, height));
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    list->AddRectFilled(p0, ImVec2(p0.x + w, p0.y + height), ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    const float chunk = w * 0.3f;
    const float t = static_cast<float>(ImGui::GetTime());
    const float phase = t - static_cast<float>(static_cast<int>(t));  // one sweep a second
    const float x0 = p0.x - chunk + (w + chunk) * phase;
    const float a = x0 < p0.x ? p0.x : x0, b = x0 + chunk > p0.x + w ? p0.x + w : x0 + chunk;
    const ImU32 fill = g_th ? launcher_theme_u32(g_th->accent) : ImGui::GetColorU32(ImGuiCol_PlotHistogram);
    if (b > a)
        list->AddRectFilled(ImVec2(a, p0.y), ImVec2(b, p0.y + height), fill, style.FrameRounding);
}

void draw_preparing(const LauncherModPreparation& job)
{
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(k_preparing_width, 0.0f));
    if (g_th)
        ImGui::PushStyleColor(ImGuiCol_WindowBg, launcher_theme_vec4(g_th->bg));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("Preparing game##launch_commit", nullptr, flags)) {
        ImGui::TextUnformatted(launcher_i18n_text("Preparing your game..."));
        indeterminate_bar(k_preparing_bar_height);
        ImGui::TextWrapped("%s", launcher_i18n_text(job.close_requested
                                                        ? "Closing when preparation finishes."
                                                        : "Checking and preparing your selected content. Please "
                                                          "wait."));
    }
    ImGui::End();
    if (g_th)
        ImGui::PopStyleColor();
}

// Hands the state ImGui 1.86's SDL2 back end cannot know to ImGui, after that back end's frame start.
void feed_pointer(const LauncherPlatform* platform)
{
    ImGuiIO& io = ImGui::GetIO();
    if (platform->window && platform->ui_scale != 1.0f && platform->logical_width > 0 && platform->logical_height > 0) {
        if (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED) {
            io.DisplaySize = ImVec2(0, 0);
        } else {
            io.DisplaySize =
                ImVec2(static_cast<float>(platform->logical_width), static_cast<float>(platform->logical_height));
            io.DisplayFramebufferScale = ImVec2(platform->display_scale, platform->display_scale);
        }
    }
    if (s_mouse_pos.x != -FLT_MAX)
        io.MousePos = s_mouse_pos;
    for (int i = 0; i < 3; ++i)
        io.MouseDown[i] = io.MouseDown[i] || s_mouse_held[i];
}

void idle_preparation(LauncherModel* model, LauncherModPreparation& job)
{
    const int r = job.prepare_if_changed(model->mod_provider, model->in_game, launcher_model_effective_rom_path(model));
    if (r == LAUNCHER_MOD_READY) {
        model->mod_status[0] = '\0';
    } else if (r == LAUNCHER_MOD_FAILED) {
        copy_status(model, job.failure_text());
        launcher_model_set_view(model, LAUNCHER_VIEW_MODS);
    }
}

// A finished commit: joined, and its outcome put into the model. True when the loop is to end now.
bool finish_commit(LauncherModel* model, LauncherPlatform* platform, LauncherModPreparation& job)
{
    if (!job.finish())
        return false;
    if (job.close_requested || platform->request) {
        platform->request = true;
    } else if (job.succeeded) {
        model->mod_status[0] = '\0';
        if (job.launch_after)
            model->action = LAUNCHER_ACTION_PLAY;
    } else {
        copy_status(model, job.job_message);
        launcher_model_set_view(model, LAUNCHER_VIEW_MODS);
    }
    job.close_requested = false;
    return platform->request || model->action != LAUNCHER_ACTION_NONE;
}

// The window was closed with no action. Over a running game a close resumes it, but only once its mods
// are committed: a failed commit keeps the window open on the mods view with the reason, rather than
// resuming a game whose mods did not apply. True when the loop may end.
bool settle_close(LauncherModel* model, LauncherPlatform* platform)
{
    if (model->action != LAUNCHER_ACTION_NONE)
        return true;
    if (!model->in_game) {
        model->action = LAUNCHER_ACTION_CLOSE;
        return true;
    }
    if (mod_commit_launch(model)) {
        model->action = LAUNCHER_ACTION_PLAY;
        return true;
    }
    platform->request = false;
    launcher_model_set_view(model, LAUNCHER_VIEW_MODS);
    return false;
}

int smoke_frames()
{
    const char* text = psx_env_value("ZUZ_SMOKE_FRAMES");
    return text ? SDL_atoi(text) : 0;
}

// Whether the screen may change without an event: a job, a capture, a scripted or watched run, text
// being typed, or a netplay page with its server.
bool launcher_animating(const LauncherModel* model, const LauncherModPreparation& job, int smoke)
{
    if (job.busy || model->job_running || capture_in_progress(model) || model->map_all_active || smoke > 0 ||
        launcher_debug_active() || g_launcher_loop_observer.frame || ImGui::GetIO().WantTextInput)
        return true;
    switch (model->view) {
    case LAUNCHER_VIEW_NETPLAY:
    case LAUNCHER_VIEW_LOBBY:
    case LAUNCHER_VIEW_NETPLAY_MODE:
    case LAUNCHER_VIEW_NETPLAY_MORE:
        return true;
    default:
        return false;
    }
}

}  // namespace

const char* launcher_backend_name() { return "Dear ImGui"; }

bool launcher_idle_preparation_allowed(const LauncherModel* model, const LauncherPlatform* platform,
                                       const LauncherModPreparation& job)
{
    if (job.busy || model->action != LAUNCHER_ACTION_NONE || platform->request || !model->rom_loaded ||
        model->job_running)
        return false;
    switch (model->view) {
    case LAUNCHER_VIEW_NETPLAY:
    case LAUNCHER_VIEW_LOBBY:
    case LAUNCHER_VIEW_NETPLAY_MODE:
    case LAUNCHER_VIEW_NETPLAY_MORE:
        return false;
    default:
        break;
    }
    return !ImGui::IsAnyItemActive() &&
           !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

void launcher_list_audio_devices(LauncherModel* model)
{
    if (!model)
        return;
    model->audio_device_count = 0;
    // The audio subsystem is opened just for the list when the game is not already playing sound.
    const bool opened = !SDL_WasInit(SDL_INIT_AUDIO);
    if (opened && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n && model->audio_device_count < 16; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (!name || !*name)
            continue;
        std::snprintf(model->audio_devices[model->audio_device_count], sizeof model->audio_devices[0], "%s", name);
        ++model->audio_device_count;
    }
    if (opened)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme)
{
    if (!platform || !model)
        return 0;
    auto job = std::make_unique<LauncherModPreparation>();
    g_launch_commit = job.get();
    launcher_boot_timing_mark("tlui:backend_run:begin");

    IMGUI_CHECKVERSION();
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    s_pad_nav_armed = false;
    s_mouse_pos = ImVec2(-FLT_MAX, -FLT_MAX);
    std::memset(s_mouse_held, 0, sizeof(s_mouse_held));
    const char* nav_always = psx_env_value("ZUZ_NAV_ALWAYS");
    s_nav_always = nav_always && nav_always[0] == '1';

    g_th = &theme;
    ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("tlui:imgui_gl_ready");

    launcher_images_load(model);
    launcher_list_audio_devices(model);
    launcher_boot_timing_mark("tlui:textures_loaded");
    const LauncherFontPaths fonts = launcher_font_paths();
    launcher_debug_init();
    trenlo_moderation_load(asset("").c_str());
    const int smoke = smoke_frames();

    float font_scale = 0.0f;
    bool presented = false;
    Uint32 last_event = SDL_GetTicks(), last_frame = 0;
    int passes = 0;
    for (;;) {
        // 1. Whether to go on. An action, or a close, waits for a running commit.
        if (model->action != LAUNCHER_ACTION_NONE) {
            if (!job->busy)
                break;
        } else if (platform->request && !job->busy) {
            if (settle_close(model, platform))
                break;
        }
        // 2. A finished commit.
        if (job->busy && finish_commit(model, platform, *job))
            continue;
        // 3. A smoke run closes itself once after its frames, waiting for a commit to finish first.
        if (smoke > 0 && passes <= smoke) {
            if (passes++ == smoke) {
                platform->request = true;
                if (!job->busy)
                    continue;
                job->close_requested = true;
            }
        }
        // 4. Events; held text that no emoji field took goes to ImGui as it is.
        if (const std::string unclaimed = emoji_unclaimed_text_input(); !unclaimed.empty())
            ImGui::GetIO().AddInputCharactersUTF8(unclaimed.c_str());
        SDL_Event event;
        const Uint32 now = SDL_GetTicks();
        const bool idle =
            presented && !launcher_animating(model, *job, smoke) && now - last_event >= k_busy_after_event_ms;
        if (SDL_WaitEventTimeout(&event, idle ? k_idle_wait_ms : k_event_wait_ms)) {
            last_event = SDL_GetTicks();
            handle_event(event, platform, model, *job);
            while (SDL_PollEvent(&event))
                handle_event(event, platform, model, *job);
        }
        // SIGINT or SIGTERM close the window as its close button does, settings saved.
        if (platform_soft_exit_pending()) {
            platform->request = true;
            if (job->busy)
                job->close_requested = true;
        }
        if (idle && !platform->request && last_event < now && SDL_GetTicks() - last_frame < k_idle_frame_ms)
            continue;
        last_frame = SDL_GetTicks();
        // 5, 6. Sizes and scales, and the fonts for them.
        launcher_platform_refresh_metrics(platform);
        if (platform->display_scale != font_scale || g_emoji_atlas_dirty) {
            apply_scale(theme, platform->display_scale, fonts.main.c_str(), fonts.japanese.c_str(),
                        fonts.symbols.c_str(), fonts.emoji.c_str());
            font_scale = platform->display_scale;
            if (!presented)
                launcher_boot_timing_mark("tlui:fonts_built");
        }
        // 7. Gamepads and captures, only while no commit runs.
        if (!job->busy) {
            g_pad_count = launcher_input_poll(g_pads, LAUNCHER_PAD_SLOTS, model->game && model->game->gyro_offered);
            launcher_binds_sync_psx_pad_sources(model, g_pads, g_pad_count);
            launcher_binds_hydrate_snes_pad_names(model, g_pads, g_pad_count);
            capture_poll_frame(model);
        }
        // 8 to 10. The frame starts.
        ImGui_ImplOpenGL3_NewFrame();
        const bool pad_nav = !job->busy && !capture_in_progress(model) && !model->map_all_active && s_pad_nav_armed;
        if (pad_nav)
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        ImGui_ImplSDL2_NewFrame();
        feed_pointer(platform);
        ImGui::NewFrame();
        // This ImGui hides the navigation cursor whenever the mouse moves; it has no switch to keep it.
        if (s_nav_always)
            context->NavDisableHighlight = false;
        // 11, 12. The picture.
        if (job->busy)
            draw_preparing(*job);
        else
            draw_ui(model, theme, platform->logical_width, platform->logical_height);
        ImGui::Render();
        // 13, 14. Background work.
        if (launcher_idle_preparation_allowed(model, platform, *job))
            idle_preparation(model, *job);
        if (job->start_pending) {
            if (platform->request)
                job->close_requested = true;
            job->start();
        }
        // 15. Render.
        glViewport(0, 0, platform->pixel_width, platform->pixel_height);
        glClearColor(theme.bg.r, theme.bg.g, theme.bg.b, theme.bg.a);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // 16. The scripted run, and whoever watches the frames.
        if (job->busy) {
            if (launcher_debug_step_pending(platform))
                job->close_requested = true;
        } else {
            launcher_debug_step(platform, model);
        }
        if (g_launcher_loop_observer.frame)
            g_launcher_loop_observer.frame(g_launcher_loop_observer.user, platform, model);
        // 17. Present.
        launcher_platform_present(platform);
        if (!presented) {
            presented = true;
            launcher_boot_timing_mark("tlui:first_swap");
        }
    }

    launcher_boot_timing_mark("tlui:action_requested");
    launcher_input_shutdown();
    launcher_boot_timing_mark("tlui:input_closed");
    g_artwork.clear();
    launcher_images_free();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context);
    g_th = nullptr;
    launcher_boot_timing_mark("tlui:backend_closed");
    if (model->action == LAUNCHER_ACTION_PLAY || model->action == LAUNCHER_ACTION_RELAUNCH)
        launcher_binds_prepare_psx_launch(model, g_pads, g_pad_count);
    g_launch_commit = nullptr;
    if (job->thread.joinable())
        job->thread.join();
    return model->action;
}

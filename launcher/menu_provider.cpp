// The built-in provider: the standard menu plus the console's own items (render thread, disc choice),
// driven by SDL keys and gamepad buttons and drawn with Dear ImGui into the game's OpenGL frame. One lock
// serialises every entry, because input, drawing and attaching come from different points of the host's
// frame; the model's callbacks run inside the lock their caller took.
#include "launcher/menu_provider.h"

#include <SDL.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "backends/imgui_impl_opengl3.h"
#include "imgui.h"
#include "launcher/runtime_ui.h"
#include "launcher/runtime_ui_standard.h"

namespace {

// The host table layout this provider was written against.
constexpr u32 k_host_version = 2;

// The standard entries the menu asks for. The ids that cb_get, cb_set and cb_action compare
// against belong to these and to s_extra; an id none of them knows gets 0 back.
constexpr u64 k_standard_items = TRENLO_UI_STD_FULLSCREEN | TRENLO_UI_STD_RESUME | TRENLO_UI_STD_PAUSE_IN_MENU |
                                 TRENLO_UI_STD_RETURN_TO_LAUNCHER | TRENLO_UI_STD_QUIT;

// Gamepad buttons as SDL numbers them.
constexpr int k_pad_back = 4;
constexpr int k_pad_left_stick = 7;
// Both bits together, (1 << 4) | (1 << 7) = 0x90, tested against s_pad_held to find the moment the
// two buttons are down at once.
constexpr u32 k_chord = (1u << k_pad_back) | (1u << k_pad_left_stick);

// Not recursive: code running under it must use input, draw and release_gl, since calling a public
// entry again on the same thread would lock it twice. The same holds for the host's functions,
// which are called with it held.
std::mutex s_lock;
TrenloRuntimeUi* s_ui = nullptr;
// Kept as a pointer, not a copy, so the host's table has to stay alive until p_detach. Its
// function pointers are tested before use, so a host may leave some null.
const PsxMenuHost* s_host = nullptr;
// The menu's working copy: read from the host on opening, changed by cb_set and sent back whole
// through video_apply.
PsxHostVideoSettings s_video{};
u8 s_pause_in_menu = 1;
i32 s_disc = 1;
u8 s_paused = 0;
u32 s_restart = 0;  // restart bits of the last video change: a quick restart when the menu closes
char s_subtitle[96] = "";
// One bit per button now down, tracked while the menu is closed too, since the chord has to be
// able to open it.
u32 s_pad_held = 0;
ImGuiContext* s_ctx = nullptr;
u8 s_gl_ready = 0;
u8 s_release_pending = 0;              // a detach without the GL context leaves the release to the next draw
u64 s_last_ticks = 0;                  // performance-counter value of the previous draw
SDL_GLContext s_gl_context = nullptr;  // the context the GL objects were made in

// Order matters: p_attach offers the first entry alone or all three, and raises the upper limit of
// the second to the number of discs.
TrenloRuntimeUiItem s_extra[3] = {
    {"graphics.render_thread", "Graphics", "Render thread", "Use a second CPU thread; restarts when this menu closes.",
     TRENLO_UI_KIND_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.", TRENLO_UI_KIND_NUMBER, 1, 1,
     1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.",
     TRENLO_UI_KIND_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

bool is(const TrenloRuntimeUiItem* item, const char* id) { return item && item->id && std::strcmp(item->id, id) == 0; }

int host_disc_count() { return s_host && s_host->disc_count ? s_host->disc_count() : 0; }

void status(const char* text) { trenlo_runtime_ui_set_status(s_ui, text); }

// The host may refuse a pause by returning 0. s_paused records what really happened, so closing
// the menu resumes only a game that this menu paused.
void set_paused(int paused)
{
    if (!s_host || !s_host->set_paused)
        return;
    if (paused) {
        const int r = s_host->set_paused(1);
        s_paused = r ? 1 : 0;
        if (!r)
            status("Online: the game keeps running");
    } else {
        s_host->set_paused(0);
        s_paused = 0;
    }
}

int cb_get(void*, const TrenloRuntimeUiItem* item, i32* out)
{
    if (!item || !item->id || !out)
        return 0;
    if (is(item, "display.fullscreen"))
        *out = static_cast<i32>(s_video.fullscreen);
    else if (is(item, "graphics.render_thread"))
        *out = static_cast<i32>(s_video.render_thread);
    else if (is(item, "system.pause_in_menu"))
        *out = s_pause_in_menu;
    else if (is(item, "media.disc"))
        *out = s_disc;
    else
        return 0;
    return 1;
}

int cb_set(void*, const TrenloRuntimeUiItem* item, i32 value)
{
    if (is(item, "display.fullscreen") || is(item, "graphics.render_thread")) {
        if (is(item, "display.fullscreen"))
            s_video.fullscreen = static_cast<u32>(value);
        else
            s_video.render_thread = value ? 1u : 0u;
        if (s_host && s_host->video_apply) {
            const int r = s_host->video_apply(&s_video);
            if (r < 0) {
                status("Applies after the match");
            } else {
                // Only the low three bits count and the newest answer replaces the previous one,
                // so a change answered with 0 leaves no restart waiting. A negative answer skips
                // this and keeps what was stored.
                s_restart = static_cast<u32>(r) & 7u;
                if (s_restart)
                    status("Applies with a quick restart when you close the menu");
            }
        }
        return 1;
    }
    if (is(item, "system.pause_in_menu")) {
        s_pause_in_menu = value ? 1 : 0;
        // Makes the option act at once. Switched on in an open menu it pauses the running game;
        // switched off it resumes a paused one. When the state already fits, neither branch runs.
        if (s_pause_in_menu && trenlo_runtime_ui_is_open(s_ui) && !s_paused)
            set_paused(1);
        else if ((!s_pause_in_menu || !trenlo_runtime_ui_is_open(s_ui)) && s_paused)
            set_paused(0);
        return 1;
    }
    if (is(item, "media.disc")) {
        // Discs count from 1, so with two discs 0 and 3 are refused. An accepted value is only
        // remembered; the disc changes when media.insert is activated.
        if (value < 1 || !s_host || !s_host->disc_count || value > s_host->disc_count())
            return 0;
        s_disc = value;
        return 1;
    }
    return 0;
}

// Always 0, so that the model never reports "Done" over what these actions say themselves.
int cb_action(void*, const TrenloRuntimeUiItem* item)
{
    if (!s_host || !item)
        return 0;
    if (is(item, "system.resume")) {
        trenlo_runtime_ui_close(s_ui);
    } else if (is(item, "system.return_to_launcher") || is(item, "system.quit")) {
        trenlo_runtime_ui_close(s_ui);
        // The argument tells the host what comes next: 0 to quit, 1 to go back to the launcher,
        // and 2, sent by cb_visibility, for a restart.
        if (s_host->request_exit)
            s_host->request_exit(is(item, "system.quit") ? 0 : 1);
    } else if (is(item, "media.insert")) {
        // A host without disc_insert counts as a failure through -1. The menu closes only on
        // success, so the message for a refused disc stays in view.
        const int r = s_host->disc_insert ? s_host->disc_insert(s_disc) : -1;
        if (r == 0)
            trenlo_runtime_ui_close(s_ui);
        else
            status(r == 3 ? "Disc changes are unavailable in this game mode." : "That disc could not be inserted.");
    }
    return 0;
}

int cb_enabled(void*, const TrenloRuntimeUiItem* item)
{
    // Only ids starting with the six characters "media." can be greyed out.
    if (!item || !item->id || std::strncmp(item->id, "media.", 6) != 0)
        return 1;
    // Also covers a missing host, for which host_disc_count gives 0, so s_host can be used on the
    // next line without a test.
    if (host_disc_count() < 2)
        return 0;
    return s_host->netplay_active && s_host->netplay_active() ? 0 : 1;
}

void cb_visibility(void*, int open)
{
    if (!s_host)
        return;
    if (open) {
        trenlo_runtime_ui_enter_section(s_ui, 0);
        trenlo_runtime_ui_leave_section(s_ui);
        // Refreshed on each opening, so the toggles show the host's present settings and a later
        // video_apply does not send back old ones.
        if (s_host->video_get)
            s_host->video_get(&s_video);
        s_restart = 0;
        const int mounted = s_host->disc_mounted ? s_host->disc_mounted() : 0;
        // The selection must start at a valid disc, so anything below 2, including 0 when the host
        // cannot tell, becomes disc 1.
        s_disc = mounted >= 2 ? mounted : 1;
        if (host_disc_count() >= 2)
            std::snprintf(s_subtitle, sizeof s_subtitle, "Mounted: Disc %d", mounted);
        else
            s_subtitle[0] = '\0';
        s_paused = 0;
        if (s_pause_in_menu)
            set_paused(1);
        return;
    }
    // The game resumes before a restart is requested, so the host is not asked to exit while still
    // paused by the menu.
    if (s_paused)
        set_paused(0);
    s_paused = 0;
    if (s_restart) {
        // Cleared before the request, so one change cannot ask for a second restart.
        s_restart = 0;
        if (s_host->request_exit)
            s_host->request_exit(2);
    }
}

// Without the lock: the callers hold it.
void input(int event)
{
    if (!s_ui)
        return;
    if (event == TRENLO_UI_INPUT_TOGGLE) {
        if (trenlo_runtime_ui_is_open(s_ui))
            trenlo_runtime_ui_close(s_ui);
        else
            trenlo_runtime_ui_open(s_ui);
        return;
    }
    trenlo_runtime_ui_handle_input(s_ui, event, 1, 0);
}

int pad_event(int button)
{
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
        return TRENLO_UI_INPUT_CONFIRM;
    case SDL_CONTROLLER_BUTTON_B:
        return TRENLO_UI_INPUT_BACK;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return TRENLO_UI_INPUT_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return TRENLO_UI_INPUT_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return TRENLO_UI_INPUT_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return TRENLO_UI_INPUT_RIGHT;
    default:
        return -1;
    }
}

int key_event(SDL_Keycode key)
{
    switch (key) {
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE:
        return TRENLO_UI_INPUT_BACK;
    case SDLK_RETURN:
    case SDLK_SPACE:
    case SDLK_KP_ENTER:
        return TRENLO_UI_INPUT_CONFIRM;
    case SDLK_UP:
        return TRENLO_UI_INPUT_UP;
    case SDLK_DOWN:
        return TRENLO_UI_INPUT_DOWN;
    case SDLK_LEFT:
        return TRENLO_UI_INPUT_LEFT;
    case SDLK_RIGHT:
        return TRENLO_UI_INPUT_RIGHT;
    default:
        return -1;
    }
}

// Returns 1 when the menu has used the event and 0 when it is left to the host. While open, the
// menu also claims keys and buttons it has no use for, so they do not reach the game.
int sdl_event(const SDL_Event* e)
{
    if (!s_ui || !e)
        return 0;
    const bool open = trenlo_runtime_ui_is_open(s_ui) != 0;
    switch (e->type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        // The button number is a byte, and shifting a 32-bit value by 32 or more is undefined,
        // hence the remainder.
        const u32 bit = 1u << (e->cbutton.button % 32);
        const u32 before = s_pad_held;
        if (e->type == SDL_CONTROLLERBUTTONUP) {
            s_pad_held &= ~bit;
            return open ? 1 : 0;
        }
        s_pad_held |= bit;
        // Fires only on the press that completes the chord. With 0x10 held, adding the left stick
        // gives 0x90 and toggles; a third button pressed while both stay down finds the chord
        // already in before and does nothing here.
        if ((before & k_chord) != k_chord && (s_pad_held & k_chord) == k_chord) {
            input(TRENLO_UI_INPUT_TOGGLE);
            return 1;
        }
        if (!open)
            return 0;
        const int event = pad_event(e->cbutton.button);
        if (event >= 0)
            trenlo_runtime_ui_handle_input(s_ui, event, 1, 0);
        return 1;
    }
    case SDL_KEYDOWN: {
        const SDL_Keycode key = e->key.keysym.sym;
        const bool ctrl = (e->key.keysym.mod & (KMOD_LCTRL | KMOD_RCTRL)) != 0;
        // Repeats are left out, or holding the key would open and close the menu over and over.
        if (!e->key.repeat && (key == SDLK_F10 || (key == SDLK_l && ctrl))) {
            input(TRENLO_UI_INPUT_TOGGLE);
            return 1;
        }
        if (!open)
            return 0;
        const int event = key_event(key);
        if (event >= 0)
            trenlo_runtime_ui_handle_input(s_ui, event, 1, e->key.repeat ? 1 : 0);
        return 1;
    }
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERAXISMOTION:
        return open ? 1 : 0;
    default:
        return 0;
    }
}

// On the GL thread with the game's context current. When another context is current by then (the
// session's went and a new one came), the old objects went with their context: deleting their names
// here would delete the new context's objects of the same names, so only the back end's record is
// freed, without the back end's shutdown. The record is plain data (names, locations, sizes) that the
// back end made with Dear ImGui's allocator, so freeing it there is all its shutdown does besides the GL
// calls.
void release_gl()
{
    s_release_pending = 0;
    if (!s_ctx)
        return;
    ImGuiContext* caller = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(s_ctx);
    // The shutdown deletes GL objects by name, which is right only in the context that made them.
    if (s_gl_ready && SDL_GL_GetCurrentContext() == s_gl_context) {
        ImGui_ImplOpenGL3_Shutdown();
    } else if (s_gl_ready) {
        ImGui::MemFree(ImGui::GetIO().BackendRendererUserData);
        ImGui::GetIO().BackendRendererUserData = nullptr;
        ImGui::GetIO().BackendRendererName = nullptr;
    }
    ImGui::DestroyContext(s_ctx);
    // If the caller's context was the one just destroyed, none is made current, so no dangling
    // pointer stays behind.
    ImGui::SetCurrentContext(caller == s_ctx ? nullptr : caller);
    s_ctx = nullptr;
    s_gl_ready = 0;
    s_gl_context = nullptr;
    // Makes the first frame of the next context fall back to the fixed time step.
    s_last_ticks = 0;
}

void draw(int width, int height)
{
    // Comes before the early return, so a release left over from p_detach is carried out even when
    // there is no menu to draw.
    if (s_release_pending)
        release_gl();
    if (!s_ui || (!trenlo_runtime_ui_is_open(s_ui) && !trenlo_runtime_ui_toast_visible(s_ui)) || width <= 0 ||
        height <= 0)
        return;
    // The host may use Dear ImGui itself, so its current context is put back on each way out after
    // this point.
    ImGuiContext* caller = ImGui::GetCurrentContext();
    if (!s_ctx) {
        IMGUI_CHECKVERSION();
        s_ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(s_ctx);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().LogFilename = nullptr;
    }
    ImGui::SetCurrentContext(s_ctx);
    if (!s_gl_ready) {
        // On failure s_ctx is kept and s_gl_ready stays 0, so the next draw tries again.
        if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
            ImGui::SetCurrentContext(caller);
            return;
        }
        s_gl_ready = 1;
        s_gl_context = SDL_GL_GetCurrentContext();
    }
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    // Dear ImGui's value for no mouse; the menu is driven by keys and buttons alone.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    const u64 now = SDL_GetPerformanceCounter();
    const u64 frequency = SDL_GetPerformanceFrequency();
    // Dear ImGui needs a positive step, so the first draw, or a counter that did not advance,
    // counts as 1/60 second. At a frequency of 10,000,000, a difference of 160,000 gives 0.016 s.
    io.DeltaTime = s_last_ticks && s_last_ticks < now && frequency
                       ? static_cast<float>(static_cast<double>(now - s_last_ticks) / static_cast<double>(frequency))
                       : 1.0f / 60.0f;
    s_last_ticks = now;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    trenlo_runtime_ui_render_imgui(s_ui);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(caller);
}

void destroy_menu()
{
    if (!s_ui)
        return;
    trenlo_runtime_ui_close(s_ui);
    trenlo_runtime_ui_destroy(s_ui);
    s_ui = nullptr;
}

int p_attach(void*, SDL_Window*, void*, const PsxMenuHost* host)
{
    std::lock_guard<std::mutex> hold(s_lock);
    // This and the next refusal come before any state is changed, so a menu attached earlier stays
    // as it was.
    if (!host || host->version != k_host_version)
        return 0;
    const int discs = host->disc_count ? host->disc_count() : 0;
    // As the host's default provider it steps in only when there are discs to choose from: one
    // disc is declined, two are accepted. Any other host gets the menu even with one disc, without
    // the disc entries.
    if (host->default_provider && discs < 2)
        return 0;
    s_host = host;
    destroy_menu();
    s_extra[1].max = discs > 1 ? discs : 1;
    s_pad_held = 0;
    s_paused = 0;
    s_restart = 0;
    s_subtitle[0] = '\0';

    TrenloRuntimeUiStandardDesc d{};
    d.base.title = "Game menu";
    // Points at the static buffer that cb_visibility rewrites on each opening.
    d.base.subtitle = s_subtitle;
    d.base.get_value = cb_get;
    d.base.set_value = cb_set;
    d.base.activate = cb_action;
    d.base.is_enabled = cb_enabled;
    d.base.on_visibility = cb_visibility;
    d.base.theme_name = "psx";
    d.base.select_hint = "Enter / Cross";
    d.base.back_hint = "Esc / Circle";
    d.standard_items = k_standard_items;
    d.extra_items = s_extra;
    d.extra_count = discs >= 2 ? 3 : 1;
    s_ui = trenlo_runtime_ui_create_standard(&d);
    if (!s_ui) {
        s_host = nullptr;
        return 0;
    }
    return 1;
}

int p_event(void*, const void* event)
{
    std::lock_guard<std::mutex> hold(s_lock);
    return sdl_event(static_cast<const SDL_Event*>(event));
}

int p_is_open(void*)
{
    std::lock_guard<std::mutex> hold(s_lock);
    return trenlo_runtime_ui_is_open(s_ui);
}

void p_set_open(void*, int open)
{
    std::lock_guard<std::mutex> hold(s_lock);
    if (!s_ui)
        return;
    if (open)
        trenlo_runtime_ui_open(s_ui);
    else
        trenlo_runtime_ui_close(s_ui);
}

void p_draw(void*, int width, int height)
{
    std::lock_guard<std::mutex> hold(s_lock);
    draw(width, height);
}

// The host may detach from a thread where the GL context is not current; the release then waits for the
// next draw on the GL thread, or for trenlo_ui_psx_menu_release_gl.
void p_detach(void*)
{
    std::lock_guard<std::mutex> hold(s_lock);
    // Without GL objects the context can go at once from any thread; with them, only where their
    // own GL context is current.
    if (s_ctx && (!s_gl_ready || SDL_GL_GetCurrentContext() == s_gl_context))
        release_gl();
    else if (s_ctx)
        s_release_pending = 1;
    // Has to precede clearing s_host, because cb_visibility does nothing without a host and could
    // not resume a paused game.
    destroy_menu();
    s_host = nullptr;
    s_pad_held = 0;
}

// Filled by position, so the functions must keep the order of the struct's members.
const PsxMenuProvider s_provider = {1,         "trenlo-ui", nullptr, p_attach, p_event,
                                    p_is_open, p_set_open,  p_draw,  p_detach};

}  // namespace

const PsxMenuProvider* trenlo_ui_psx_menu_provider() { return &s_provider; }

void trenlo_ui_psx_menu_input(int event)
{
    std::lock_guard<std::mutex> hold(s_lock);
    input(event);
}

// Call it on the GL thread while the game's context is still current. The menu model survives, and
// the next draw that has something to show builds the drawing state again.
void trenlo_ui_psx_menu_release_gl()
{
    std::lock_guard<std::mutex> hold(s_lock);
    release_gl();
}

int trenlo_ui_psx_menu_gl_state()
{
    std::lock_guard<std::mutex> hold(s_lock);
    // 0 means no drawing context exists, 1 that one is held, and 2 that it waits for release after
    // a detach.
    return !s_ctx ? 0 : s_release_pending ? 2 : 1;
}

// The lock covers only reading the pointer. The model is destroyed by the next accepted attach or
// by a detach, so it must not be kept beyond either.
TrenloRuntimeUi* trenlo_ui_psx_menu_model()
{
    std::lock_guard<std::mutex> hold(s_lock);
    return s_ui;
}

/*
 * Connects a menu provider to the running game through a table of callbacks. Callbacks that change
 * something mostly leave a request, in records under a mutex or in atomics, and
 * menu_host_pause_service later takes the requests and carries them out. Questions about video and
 * netplay are answered from a snapshot which that service refreshes at its start and before it
 * handles an exit. trenlo_overlay_setup has to attach a provider before the service does anything;
 * trenlo_overlay_shutdown unhooks it and drops the requests still waiting.
 */
#include "frontend/menus/menu_host.h"
#include "frontend/present/video_state.h"
#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/env.h"
#include "execution/crash_report.h"
#include "execution/scheduler.h"
#include "frontend/input/input_config.h"
#include "frontend/input/keybinds.h"
#include "frontend/input/player_devices.h"
#include "frontend/menus/disc_tray.h"
#include "frontend/menus/game_menu.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/host_window.h"
#include "frontend/present/video_settings.h"
#include "launcher/launcher_records.h"
#include "launcher/menu_provider.h"
#include "mods/mod_options.h"
#include "mods/mod_provider.h"
#include "netplay/netplay.h"
#include "platform/install_paths.h"
#include "platform/kept_files.h"

// 1 only between a successful attach and the shutdown; the pause service returns at once while it
// is 0.
i32 g_ovl_on = 0;

namespace {

// One posted mod change. An empty option means the feature itself is switched, and then only the
// value "true" turns it on.
struct OvlModSet {
    std::string package, feature, option, value;
};

const PsxMenuProvider* g_ovl = nullptr;
// Guards the snapshot, the posted video and launcher records with their flags, and the list of mod
// changes. The atomics below are used without it.
std::mutex g_ovl_mu;
PsxHostVideoSettings g_ovl_video_current{};
PsxHostVideoSettings g_ovl_video_boot{};
int g_ovl_netplay = 0;
// A single slot, not a queue: a second post before the service runs replaces the first. Mod
// changes, by contrast, are all kept in order.
PsxHostVideoSettings g_ovl_video_post{};
bool g_ovl_video_pending = false;
TrenloLauncherCSettings g_ovl_ls_post{};
PsxMenuHostLauncherExtras g_ovl_ls_extras{};
bool g_ovl_ls_extras_set = false;
bool g_ovl_ls_pending = false;
std::vector<OvlModSet> g_ovl_mod_posts;
// Only the provider's wish. The pause is taken by the service, and g_ovl_pause_held tells whether
// this code holds one now.
std::atomic<int> g_ovl_pause_wanted{0};
bool g_ovl_pause_held = false;
std::atomic<int> g_ovl_disc_req{0};
std::atomic<int> g_ovl_reload_binds{0};
// 0 means no request; otherwise the requested kind plus 1.
std::atomic<int> g_ovl_exit{0};
// The provider is given c_str() pointers into several of these strings, so they must not be
// changed while it is attached.
std::string g_ovl_name, g_ovl_argv0, g_ovl_keybinds, g_ovl_config, g_ovl_assets;
std::string s_ovl_game_name = "Kivrel";
int g_ovl_argc = 0;
char** g_ovl_argv = nullptr;

const char* const k_renderer_labels[] = {"Software", "OpenGL", "Vulkan"};

// Gathers everything before taking the mutex, so that no lock inside the video or netplay code is
// taken under it. The boot record starts as a copy of the current one, so a field the baseline
// call leaves alone reads as unchanged.
void mh_refresh_snapshot()
{
    PsxHostVideoSettings current;
    psx_video_current(&current);
    PsxHostVideoSettings boot = current;
    psx_video_baseline(&boot);
    const int netplay = psx_netplay_active() ? 1 : 0;
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    g_ovl_video_current = current;
    g_ovl_video_boot = boot;
    g_ovl_netplay = netplay;
}

int netplay_snapshot()
{
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    return g_ovl_netplay;
}

// Which requested changes cannot be applied live (bits 1, 2, 4), and 0x80000000 when netplay holds one
// back until it ends.
int mh_restart_bits(const PsxHostVideoSettings* requested)
{
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    PsxHostVideoSettings boot = g_ovl_video_boot;
    // Starting values for the case that the call writes nothing: 0 lines and 1000 thousandths,
    // which is a factor of 1.
    i32 lines = 0, ss = 1000;
    psx_video_resolution_applied(&lines, &ss, nullptr, nullptr);
    // Resolution and supersampling are compared with what is applied now, not with the boot
    // values, so these two fields are replaced in the local copy only.
    boot.internal_resolution = static_cast<u32>(lines);
    boot.supersampling_milli = static_cast<u32>(ss);
    const u32 backend = psx_host_video_restart_bits_backend(&boot, requested, 0);
    // A bit survives only if both comparisons raise it: 3 from the boot side and 1 from the
    // current side leave 1.
    u32 bits = backend & psx_host_video_restart_bits(&g_ovl_video_current, requested);
    // Bit 2 is put back when the resolution or supersampling differs from the current record, even
    // if the second comparison did not raise it, but never when the boot side did not.
    if (requested->internal_resolution != g_ovl_video_current.internal_resolution ||
        requested->supersampling_milli != g_ovl_video_current.supersampling_milli)
        bits |= backend & 2;
    // Live changes confined to bit 1 are let through during netplay; any other bit marks the
    // request as held back.
    if (g_ovl_netplay && (psx_host_video_live_changes(&g_ovl_video_current, requested) & ~0x01u))
        bits |= 0x80000000u;
    return static_cast<int>(bits);
}

// The video record a launcher-settings record asks for, from the current one; without extras the
// threads and frame generation stay as they run.
PsxHostVideoSettings video_from_launcher(const PsxHostVideoSettings& current, const TrenloLauncherCSettings& ls,
                                         const PsxMenuHostLauncherExtras* extras)
{
    PsxHostVideoSettings r = current;
    // The launcher record is only asked for on or off, so a running full-screen mode is kept: with
    // 2 current, a request of 1 stays 2, while from 0 it becomes 1.
    r.fullscreen = ls.fullscreen == 0 ? 0 : current.fullscreen != 0 ? current.fullscreen : 1;
    r.renderer = static_cast<u32>(ls.renderer);
    if (extras) {
        r.frame_generation = extras->frame_generation != 0;
        r.render_thread = extras->render_thread != 0;
        r.present_thread = extras->present_thread != 0;
    }
    return r;
}

int mh_set_paused(int paused)
{
    // Pausing is refused during netplay, but taking a pause back is accepted at any time.
    if (paused && netplay_snapshot())
        return 0;
    g_ovl_pause_wanted.store(paused != 0 ? 1 : 0);
    return 1;
}

int mh_netplay_active() { return netplay_snapshot(); }

void mh_video_get(PsxHostVideoSettings* out)
{
    if (!out)
        return;
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    *out = g_ovl_video_current;
}

int mh_video_apply(const PsxHostVideoSettings* requested)
{
    if (!requested)
        return 0;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        g_ovl_video_post = *requested;
        g_ovl_video_pending = true;
    }
    // Called after the block above has released the mutex, because mh_restart_bits takes it again
    // and std::mutex is not recursive.
    return mh_restart_bits(requested);
}

int mh_mod_set(const char* package, const char* feature, const char* option, const char* value)
{
    if (!package || !feature || !value)
        return 0;
    const bool has_option = option && *option;
    // During netplay only a named option that psx_mod_option_live_host_only accepts may change;
    // switching a whole feature is refused.
    if (netplay_snapshot() && !(has_option && psx_mod_option_live_host_only(package, feature)))
        return 0;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        g_ovl_mod_posts.push_back(OvlModSet{package, feature, option ? option : "", value});
    }
    // Answers whether the option can take effect live; for a whole feature the answer is 0.
    return has_option ? psx_mod_option_live_capable(package, feature) : 0;
}

// Answers 1 when an earlier reload is still waiting; the two then become one.
int mh_reload_bindings() { return g_ovl_reload_binds.exchange(1); }

int mh_request_exit(int kind)
{
    // Kinds 0 to 2 are stored as 1 to 3, which leaves 0 free for "nothing asked"; any other kind
    // is stored as 1, the plain quit.
    g_ovl_exit.store(kind >= 0 && kind <= 2 ? kind + 1 : 1);
    return kind + 1;
}

int mh_disc_count() { return static_cast<int>(psx_disc_tray_disc_count()); }
int mh_disc_mounted() { return static_cast<int>(psx_disc_tray_mounted_disc()); }
const char* mh_disc_path(int disc) { return psx_disc_tray_disc_path(disc); }

int mh_disc_insert(int disc)
{
    // Discs count from 1, and 0 in g_ovl_disc_req means no request, so 0 must not get through
    // here.
    if (disc <= 0 || disc > static_cast<int>(psx_disc_tray_disc_count()))
        return -1;
    if (netplay_snapshot())
        return 3;
    // 0 means the request was accepted, not that the disc is in: the service does the exchange and
    // reports a failure with a toast.
    g_ovl_disc_req.store(disc);
    return 0;
}

void mh_launcher_game_info(TrenloLauncherCGameInfo* info, PsxMenuHostLauncherExtras* extras)
{
    if (extras) {
        *extras = PsxMenuHostLauncherExtras{};
        extras->model_held_bindings = 1;
        extras->in_game = 1;
        extras->display_aspect_offered = 1;
    }
    if (!info)
        return;
    *info = TrenloLauncherCGameInfo{};
    info->platform_id = "psx";
    info->platform_name = "PLAYSTATION";
    info->media_noun = "Disc";
    // These pointers stay valid because the strings are globals filled before the provider is
    // attached.
    info->title = g_ovl_name.c_str();
    info->keybinds_path = g_ovl_keybinds.c_str();
    info->config_ini_path = g_ovl_config.c_str();
    info->renderer_labels = k_renderer_labels;
    info->renderer_count = 2;  // Vulkan is named but not offered
    info->mod_provider = KivrelV4::mod_runtime_launcher_provider();
    info->renderer_choice_offered = 1;
    info->rewind_offered = 1;
    info->vsync_modes_offered = 1;
}

void mh_launcher_settings_get(TrenloLauncherCSettings* settings, PsxMenuHostLauncherExtras* extras)
{
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    if (settings) {
        // Only these fields are written; the rest of the caller's record keeps what it held.
        settings->fullscreen = static_cast<i32>(g_ovl_video_current.fullscreen);
        settings->renderer = static_cast<i32>(g_ovl_video_current.renderer);
        settings->player_source[0] = g_players[0].source;
    }
    if (extras) {
        extras->frame_generation = static_cast<i32>(g_ovl_video_current.frame_generation);
        extras->render_thread = static_cast<i32>(g_ovl_video_current.render_thread);
        extras->present_thread = static_cast<i32>(g_ovl_video_current.present_thread);
        extras->video_fields_set = 1;
    }
}

int mh_launcher_settings_apply(const TrenloLauncherCSettings* settings, const PsxMenuHostLauncherExtras* extras)
{
    if (!settings)
        return 0;
    // Built here only to answer the restart question. The service derives the record again from
    // the snapshot of that moment, so changes made in between are not undone.
    PsxHostVideoSettings derived;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        derived = video_from_launcher(g_ovl_video_current, *settings, extras);
        g_ovl_ls_post = *settings;
        // Remembers whether extras came with this post, so that the service does not use those of
        // an earlier one.
        g_ovl_ls_extras_set = extras != nullptr;
        if (extras)
            g_ovl_ls_extras = *extras;
        g_ovl_ls_pending = true;
    }
    return mh_restart_bits(&derived);
}

PsxMenuHost s_menu_host = {
    2,
    mh_set_paused,
    mh_netplay_active,
    mh_video_get,
    mh_video_apply,
    mh_mod_set,
    mh_reload_bindings,
    mh_request_exit,
    mh_disc_count,
    mh_disc_mounted,
    mh_disc_path,
    mh_disc_insert,
    mh_launcher_game_info,
    mh_launcher_settings_get,
    mh_launcher_settings_apply,
    nullptr,
    0,
};

int ovl_sink(const void* event, void*) { return g_ovl && g_ovl->event ? g_ovl->event(g_ovl->context, event) : 0; }

void ovl_draw(int width, int height, void*)
{
    if (g_ovl && g_ovl->draw)
        g_ovl->draw(g_ovl->context, width, height);
}

// Answers 0 without a provider or without its is_open, so the service then captures no input and
// holds no pause.
int provider_open() { return g_ovl && g_ovl->is_open ? g_ovl->is_open(g_ovl->context) : 0; }

void provider_set_open(int open)
{
    if (g_ovl && g_ovl->set_open)
        g_ovl->set_open(g_ovl->context, open);
}

// The flag pairs each pop with a push that succeeded, so calling this twice cannot take away a
// pause held by someone else.
void release_pause()
{
    if (g_ovl_pause_held) {
        psx_host_pause_pop();
        g_ovl_pause_held = false;
    }
}

void carry_out_exit(int request)
{
    if (request == 1) {
        // In a match the process is not ended here; netplay is asked to leave and control returns
        // to the service.
        if (psx_netplay_active()) {
            netplay_soft_exit("menu_quit");
            return;
        }
        psx_crash_trace_set_exit_origin("menu_quit");
        platform_stop_runtime();
        std::exit(0);
    }
    if (request == 2) {
        // The wish is cleared, the pause released and the menu closed before leaving, so that the
        // game is not left paused by a menu that is gone.
        g_ovl_pause_wanted.store(0);
        release_pause();
        provider_set_open(0);
        if (psx_netplay_active()) {
            netplay_soft_exit("menu_to_frontend");
            return;
        }
        // Outside a match from the lobby the scheduler's return leads start-up to open the launcher again.
        std::printf("kivrel: in-game menu -> frontend loop%s\n", "");
        psx_request_return_to_lobby();
        return;
    }
    if (request == 3) {
        std::printf("kivrel: in-game menu -> relaunch for restart-only settings\n");
        // Flushed before the relaunch, which may replace the process and lose text still in the
        // buffer.
        std::fflush(stdout);
        psx_crash_trace_set_exit_origin("menu_relaunch");
        platform_stop_runtime();
        std::fprintf(stderr, "kivrel: relaunching\n");
        psx_relaunch_self(g_ovl_argc, g_ovl_argv);
        // Reached only when the relaunch call comes back, which is why errno is read here. The
        // runtime is already stopped by then, so the process ends.
        std::fprintf(stderr, "kivrel: relaunch failed (%s)\n", std::strerror(errno));
        std::exit(0);
    }
}

}  // namespace

const PsxMenuHost& g_menu_host = s_menu_host;

void trenlo_overlay_set_game_name(const std::string& name) { s_ovl_game_name = name; }

void trenlo_overlay_setup(const char* argv0, int argc, char** argv)
{
    const PsxMenuProvider* provider = static_cast<const PsxMenuProvider*>(psx_menu_provider());
    s_menu_host.default_provider = 0;
    if (!provider) {
        // The built-in provider is used only when none is registered.
        provider = trenlo_ui_psx_menu_provider();
        s_menu_host.default_provider = 1;
    }
    // The overlay needs an OpenGL window, since attach receives its context. It also stays off
    // when headless, when already attached, or when PSX_OVERLAY begins with 0.
    if (!provider || g_ovl_on || !video_state().gl_active || video_state().headless ||
        psx_env_begins_with("PSX_OVERLAY", '0'))
        return;
    // A copy, so a later trenlo_overlay_set_game_name does not disturb the text already handed to
    // the provider.
    g_ovl_name = s_ovl_game_name;
    g_ovl_argv0 = argv0 ? argv0 : "";
    g_ovl_argc = argc;
    g_ovl_argv = argv;
    const std::filesystem::path dir = exe_dir_from_argv(argv0);
    g_ovl_keybinds = kept_file_path(argv0, "keybinds.ini").string();
    g_ovl_config = kept_file_path(argv0, "config.ini").string();
    g_ovl_assets = (dir / "assets").string();
    s_menu_host.assets_path = g_ovl_assets.c_str();
    // The provider may call back from inside attach, so the snapshot and the paths are filled in
    // first.
    mh_refresh_snapshot();
    if (!provider->attach || !provider->attach(provider->context, sdl_window, host_window_gl_context(), &s_menu_host))
        return;
    // Set only after attach succeeds and before the sink and the draw callback are installed, as
    // both reach the provider through it.
    g_ovl = provider;
    psx_host_set_input_sink(ovl_sink, nullptr);
    psx_host_overlay_set_draw_cb(ovl_draw, nullptr);
    g_ovl_on = 1;
    psx_runtime_menu_set_fallback_enabled(0);
    std::printf("kivrel: in-game menu ready (%s)\n", provider->name ? provider->name : "provider");
}

void trenlo_overlay_shutdown()
{
    if (!g_ovl_on)
        return;
    release_pause();
    // The hooks go before the detach, so no event or draw reaches a provider that has been
    // detached.
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    if (g_ovl && g_ovl->detach)
        g_ovl->detach(g_ovl->context);
    g_ovl = nullptr;
    g_ovl_on = 0;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        // Requests left over must not be carried out in a later session.
        g_ovl_video_pending = g_ovl_ls_pending = false;
        g_ovl_mod_posts.clear();
    }
    g_ovl_pause_wanted.store(0);
    g_ovl_disc_req.store(0);
    g_ovl_reload_binds.store(0);
    g_ovl_exit.store(0);
    psx_runtime_menu_set_fallback_enabled(1);
}

void menu_host_pause_service()
{
    if (!g_ovl_on)
        return;
    mh_refresh_snapshot();
    // exchange reads and clears in one step, so a request posted meanwhile is either taken now or
    // kept for the next call.
    if (const int disc = g_ovl_disc_req.exchange(0)) {
        const int result = psx_disc_tray_cycle(disc, DISC_TRAY_ORIGIN_MENU);
        if (result != 0) {
            host_osd_push("Disc unavailable. Check files and choose again.", 5000);
            // The menu is opened again so that the player can choose another disc.
            provider_set_open(1);
        }
        std::printf("kivrel: in-game menu disc %d -> %d\n", disc, result);
    }
    const int open = provider_open();
    psx_host_set_ui_capture(open);
    // The pause lasts only while the menu is open: closing it releases the pause even if the wish
    // is still set. A push that fails leaves the flag false and is tried again on the next call.
    if (g_ovl_pause_wanted.load() && open) {
        if (!g_ovl_pause_held)
            g_ovl_pause_held = psx_host_pause_push("overlay") != 0;
    } else {
        release_pause();
    }

    // Take the requests under the lock; apply them after it is released (applying takes the lock of the
    // applied resolution, which must never be taken inside this one by the emulation thread).
    bool video = false, launcher = false;
    PsxHostVideoSettings video_req{}, launcher_req{};
    std::vector<OvlModSet> mods;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        if (g_ovl_video_pending) {
            video_req = g_ovl_video_post;
            g_ovl_video_pending = false;
            video = true;
        }
        if (g_ovl_ls_pending) {
            launcher_req = video_from_launcher(g_ovl_video_current, g_ovl_ls_post,
                                               g_ovl_ls_extras_set ? &g_ovl_ls_extras : nullptr);
            g_ovl_ls_pending = false;
            launcher = true;
        }
        mods = std::move(g_ovl_mod_posts);
        // A moved-from vector is valid but its contents are unspecified, so it is emptied
        // explicitly.
        g_ovl_mod_posts.clear();
    }
    if (video)
        psx_video_apply_live(&video_req);
    if (launcher)
        psx_video_apply_live(&launcher_req);
    for (const OvlModSet& m : mods) {
        if (!m.option.empty()) {
            // An option is both set in the selection and passed to the running mod; a whole
            // feature, below, only has its selection changed.
            psx_mod_feature_set_option(m.package.c_str(), m.feature.c_str(), m.option.c_str(), m.value.c_str());
            psx_mod_set_option_live(m.package.c_str(), m.feature.c_str(), m.option.c_str(), m.value.c_str());
        } else {
            psx_mod_feature_enable(m.package.c_str(), m.feature.c_str(), m.value == "true");
        }
    }
    // Saved once after the whole batch rather than for each change.
    if (!mods.empty())
        psx_mod_save_selection();
    if (g_ovl_reload_binds.exchange(0)) {
        psx_keybinds_init(g_ovl_argv0.c_str());
        load_input_config(g_ovl_argv0.c_str());
    }
    // Taken again so that the provider reads the values just applied instead of those from the
    // start of the call.
    mh_refresh_snapshot();
    // Comes last because an exit may not return; the changes above are applied and the mod
    // selection is saved by then.
    if (const int request = g_ovl_exit.exchange(0))
        carry_out_exit(request);
}

int psx_debug_menu_host_json(char* buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    const PsxMenuProvider* registered = static_cast<const PsxMenuProvider*>(psx_menu_provider());
    // The attached provider's name comes first, then the registered one's, then an empty string,
    // so %s never gets null.
    const char* name = g_ovl && g_ovl->name ? g_ovl->name : registered && registered->name ? registered->name : "";
    PsxHostVideoSettings v;
    int netplay;
    {
        // Copied under the lock and formatted after it, which keeps the provider's is_open call
        // outside the mutex.
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        v = g_ovl_video_current;
        netplay = g_ovl_netplay;
    }
    const int n = std::snprintf(
        buffer, static_cast<size_t>(size),
        "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%d,\"open\":%d,\"paused\":%d,\"pause_depth\":%d,"
        "\"ui_capture\":%d,\"netplay\":%d,\"internal_resolution\":%d,\"fullscreen\":%d,\"render_thread\":%d,"
        "\"frame_generation\":%d,\"disc_count\":%u,\"disc_mounted\":%u",
        name, g_ovl_on, s_menu_host.default_provider, provider_open(), g_ovl_pause_held ? 1 : 0, psx_host_pause_depth(),
        psx_host_ui_capture_active(), netplay, static_cast<i32>(v.internal_resolution), static_cast<i32>(v.fullscreen),
        static_cast<i32>(v.render_thread), static_cast<i32>(v.frame_generation), psx_disc_tray_disc_count(),
        psx_disc_tray_mounted_disc());
    // snprintf returns the length it wanted, so a cut text is reported as what fits: 300 wanted in
    // a buffer of 16 gives 15. An encoding error gives 0.
    return n < 0 ? 0 : n >= size ? size - 1 : n;
}

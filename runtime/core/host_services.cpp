/*
 * Wraps the platform's clock, sleep, fiber and relaunch calls and keeps the host hooks in
 * file-level state. Draw callbacks are built for a setter and a drawing thread running at once: a
 * draw counts itself in flight, and a setter installs the new callback first, then waits for that
 * count to reach zero unless it was called from inside such a draw. The pause stack, input sink,
 * capture flag and menu pointers are plain variables without locking.
 */
#include "core/host_services.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/fiber.h"
#include "platform/process.h"

u64 psx_host_mono_ms() { return platform_monotonic_ns() / 1000000ull; }

void psx_host_sleep_micros(u32 us)
{
    if (us)
        platform_sleep_ns(static_cast<u64>(us) * 1000ull);
}

void psx_host_sleep_ms(u32 ms)
{
    if (ms > 1000000)
        ms = 1000000;
    platform_sleep_ns(static_cast<u64>(ms) * 1000000ull);
}

PlatformFiber* psx_fiber_convert_thread() { return platform_fiber_convert_thread(); }
PlatformFiber* psx_fiber_current() { return platform_fiber_current(); }
PlatformFiber* psx_fiber_create(size_t stack_size, void (*start)(void*), void* parameter)
{
    return platform_fiber_create(stack_size, start, parameter);
}
void psx_fiber_switch(PlatformFiber* fiber) { platform_fiber_switch(fiber); }
void psx_fiber_destroy(PlatformFiber* fiber) { platform_fiber_destroy(fiber); }

// ---- pause stack

static const char* s_pause_reason[8];
static int s_pause_depth = 0;
static int (*s_pause_refuse)(const char*) = nullptr;

// Returns 0 and leaves the stack unchanged when refused or full, so a caller should pop only after
// a 1; otherwise it removes someone else's reason. The pointer is stored, not the text, so the
// string must outlive its entry.
int psx_host_pause_push(const char* reason)
{
    if (!reason)
        reason = "host";
    if ((s_pause_refuse && s_pause_refuse(reason)) || s_pause_depth >= 8)
        return 0;
    s_pause_reason[s_pause_depth++] = reason;
    return 1;
}

void psx_host_pause_pop()
{
    if (s_pause_depth > 0)
        s_pause_depth--;
}

int psx_host_pause_depth() { return s_pause_depth; }
const char* psx_host_pause_reason() { return s_pause_depth ? s_pause_reason[s_pause_depth - 1] : nullptr; }
void psx_host_pause_set_refuse_probe(int (*probe)(const char*)) { s_pause_refuse = probe; }

// ---- draw callbacks

namespace {
struct DrawRecord {
    PsxHostDrawFn fn;
    void* ctx;
};
std::atomic<DrawRecord*> s_draw{nullptr};
std::atomic<int> s_draw_inflight{0};
thread_local bool t_in_overlay_draw = false;

// Guards the HUD function and context as a pair, so a draw never combines one callback with
// another's context.
std::atomic_flag s_hud_lock = ATOMIC_FLAG_INIT;
PsxHostDrawFn s_hud_fn = nullptr;
void* s_hud_ctx = nullptr;
std::atomic<int> s_hud_inflight{0};
thread_local bool t_in_hud_draw = false;

void hud_lock()
{
    while (s_hud_lock.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
}
void hud_unlock() { s_hud_lock.clear(std::memory_order_release); }
}  // namespace

void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* ctx)
{
    // If no record can be allocated, the previous callback stays installed.
    DrawRecord* record = nullptr;
    if (fn) {
        record = new (std::nothrow) DrawRecord{fn, ctx};
        if (!record)
            return;
    }
    // Exchanged before the wait: draws that start later load the new record, so only those already
    // counted can still hold the old one.
    DrawRecord* old = s_draw.exchange(record);
    // A callback that replaces itself must not wait for its own draw; its old record is then kept.
    if (t_in_overlay_draw)
        return;
    while (s_draw_inflight.load() != 0)
        std::this_thread::yield();
    delete old;
}

int psx_host_overlay_has_draw() { return s_draw.load() ? 1 : 0; }

void psx_host_overlay_draw(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    // Counted before the record is loaded. In the other order a setter could see zero and delete
    // the record between the load and the call.
    s_draw_inflight++;
    DrawRecord* record = s_draw.load();
    if (record && record->fn) {
        t_in_overlay_draw = true;
        record->fn(width, height, record->ctx);
        t_in_overlay_draw = false;
    }
    s_draw_inflight--;
}

void psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* ctx)
{
    hud_lock();
    s_hud_fn = fn;
    s_hud_ctx = ctx;
    hud_unlock();
    // A callback that replaces itself is counted in flight, so waiting here would never end.
    if (t_in_hud_draw)
        return;
    while (s_hud_inflight.load() != 0)
        std::this_thread::yield();
}

void psx_host_hud_draw(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    hud_lock();
    PsxHostDrawFn fn = s_hud_fn;
    void* ctx = s_hud_ctx;
    // Raised while the lock is still held, so a setter that takes the lock next sees this draw.
    // The callback then runs unlocked and may call the setter itself.
    s_hud_inflight++;
    hud_unlock();
    if (fn) {
        t_in_hud_draw = true;
        fn(width, height, ctx);
        t_in_hud_draw = false;
    }
    s_hud_inflight--;
}

// ---- input sink

static PsxHostInputSinkFn s_sink_fn = nullptr;
static void* s_sink_ctx = nullptr;
static int s_ui_capture = 0;

void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* ctx)
{
    s_sink_fn = fn;
    s_sink_ctx = ctx;
}

int psx_host_input_sink_dispatch(const void* event)
{
    // Gives 1 only when a sink is set, the event is not null and the sink returns nonzero.
    return s_sink_fn && event && s_sink_fn(event, s_sink_ctx) ? 1 : 0;
}
void psx_host_set_ui_capture(int capture) { s_ui_capture = capture; }
int psx_host_ui_capture_active() { return s_ui_capture; }

// ---- video settings

u32 psx_host_video_live_changes(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b)
{
    if (!a || !b)
        return 0;
    u32 bits = 0;
    if (a->fullscreen != b->fullscreen)
        bits |= 0x01;
    if (a->frame_generation != b->frame_generation)
        bits |= 0x40;
    if (a->internal_resolution != b->internal_resolution || a->supersampling_milli != b->supersampling_milli)
        bits |= 0x80;
    return bits;
}

u32 psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b)
{
    if (!a || !b)
        return 0;
    u32 bits = 0;
    if (a->renderer != b->renderer)
        bits |= 1;
    if (a->scale != b->scale)
        bits |= 2;
    if (a->render_thread != b->render_thread || a->present_thread != b->present_thread)
        bits |= 4;
    return bits;
}

u32 psx_host_video_restart_bits_backend(const PsxHostVideoSettings* active, const PsxHostVideoSettings* requested,
                                        int live_resolution)
{
    u32 bits = psx_host_video_restart_bits(active, requested);
    // Without live resolution, a resolution or supersampling change needs the same restart bit as
    // a scale change. If the render thread differs too, the result is 4 | 2 = 6; with live
    // resolution it stays 4.
    if (active && requested && !live_resolution &&
        (active->internal_resolution != requested->internal_resolution ||
         active->supersampling_milli != requested->supersampling_milli))
        bits |= 2;
    return bits;
}

// ---- command line

size_t psx_win_cmdline_quote(const char* arg, char* out, size_t capacity)
{
    std::string q;
    const char* a = arg ? arg : "";
    // Backslashes alone need no quoting. An empty argument does, or it would vanish from the
    // command line.
    if (*a && !std::strpbrk(a, " \t\n\v\"")) {
        q = a;
    } else {
        q += '"';
        // Backslashes are held back until the next character shows whether they stand before a
        // quote, the only place where they must be doubled.
        size_t backslashes = 0;
        for (const char* p = a;; p++) {
            if (*p == '\\') {
                backslashes++;
                continue;
            }
            if (*p == '\0') {
                q.append(2 * backslashes, '\\');
                break;
            }
            // One backslash before a quote becomes three: two for the backslash itself and one to
            // escape the quote.
            if (*p == '"')
                q.append(2 * backslashes + 1, '\\');
            else
                q.append(backslashes, '\\');
            backslashes = 0;
            q += *p;
        }
        q += '"';
    }
    // Text that does not fit is cut to capacity - 1 bytes and terminated. The full length is still
    // returned, so a result of capacity or more means it was cut.
    if (out && capacity > 0) {
        size_t n = q.size() < capacity - 1 ? q.size() : capacity - 1;
        std::memcpy(out, q.data(), n);
        out[n] = '\0';
    }
    return q.size();
}

char* psx_win_cmdline_join(int argc, char** argv)
{
    std::string joined;
    for (int i = 0; i < argc; i++) {
        // The first call measures, the second fills n + 1 bytes, and the resize drops the
        // terminator so that it does not end up inside the joined line.
        size_t n = psx_win_cmdline_quote(argv[i], nullptr, 0);
        std::string one(n + 1, '\0');
        psx_win_cmdline_quote(argv[i], one.data(), one.size());
        one.resize(n);
        if (i)
            joined += ' ';
        joined += one;
    }
    // Allocated with malloc, so the caller must release it with free.
    char* out = static_cast<char*>(std::malloc(joined.size() + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, joined.c_str(), joined.size() + 1);
    return out;
}

void psx_relaunch_self(int argc, char** argv) { platform_relaunch_self(argc, argv); }

// ---- game mode

int psx_game_mode_detect(const PsxGameModeEnv* env, const char** reason)
{
    // The first source that decides wins, so PSX_GAME_MODE=0 keeps game mode off even in a
    // gamescope session, and a command-line choice overrides both.
    const char* why;
    int on;
    if (!env) {
        on = 0;
        why = "no environment";
    } else if (env->choice == 0 || env->choice == 1) {
        on = env->choice;
        why = env->choice ? "--game-mode" : "--no-game-mode";
    } else if (env->psx_game_mode && *env->psx_game_mode) {
        // Only the exact text "0" means off; "false" turns the mode on.
        on = std::strcmp(env->psx_game_mode, "0") != 0;
        why = "PSX_GAME_MODE";
    } else if ((env->xdg_current_desktop && std::strstr(env->xdg_current_desktop, "gamescope")) ||
               (env->gamescope_wayland_display && *env->gamescope_wayland_display)) {
        on = 1;
        why = "gamescope session";
    } else if (env->steam_gamepad_ui && std::strcmp(env->steam_gamepad_ui, "1") == 0) {
        on = 1;
        why = "Steam gamepad session";
    } else {
        on = 0;
        why = "desktop";
    }
    if (reason)
        *reason = why;
    return on;
}

// ---- menus

static const void* s_provider = nullptr;
static const void* s_disc = nullptr;

int psx_menu_set_provider(const void* provider)
{
    if (provider) {
        u32 version;
        // Copies the version out without assuming the provider's type or alignment. Any version
        // but 1 is refused and the earlier provider stays; null clears it.
        std::memcpy(&version, provider, sizeof version);
        if (version != 1)
            return 0;
    }
    s_provider = provider;
    return 1;
}

const void* psx_menu_provider() { return s_provider; }
void psx_menu_set_disc_ops(const void* ops) { s_disc = ops; }
const void* psx_menu_disc_ops() { return s_disc; }

/*
 * Cuts a ';'-separated text into commands that point into one static copy, and runs at most one of
 * them per step. launcher_debug_load resets and fills the state; both public step functions go
 * through step(), which honours pauses and holds before it hands the next command to run_command.
 * Commands change the model directly, or post synthetic events and platform calls to the window.
 * The state is global and has no lock, so loading and stepping belong on one thread.
 */
#include "debug_script.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/env.h"
#include "launcher/launcher_model.h"
#include "launcher/model_input.h"
#include "launcher/platform.h"

// Holds the bytes that g_cmds points into, so new contents invalidate the old commands;
// launcher_debug_load sets the count to 0 before it writes here.
char g_script[k_launcher_script_max + 1];
const char* g_cmds[k_launcher_script_commands];
i32 g_cmd_count = 0;
i32 g_cmd_index = 0;
i32 g_wait_frames = 0;
bool g_active = false;

namespace {

constexpr size_t k_text_max = 255;
// The last "text:" command's text; the events it became were copied from it.
char s_text[k_text_max + 1];
// Steps still held after a "size:". The frame after a resize is drawn at the new size, but children whose
// height follows their contents take the height they measured on it only one frame later; a shot taken
// earlier shows the old layout, cut off at the new edge.
constexpr i32 k_resize_hold_steps = 2;
i32 s_resize_hold = 0;

struct ViewName {
    const char* name;
    i32 view;
};
// The mods page (4) is left out on purpose: a script cannot open it.
constexpr ViewName k_views[] = {
    {"dashboard", LAUNCHER_VIEW_DASHBOARD},   {"settings", LAUNCHER_VIEW_SETTINGS},
    {"controller", LAUNCHER_VIEW_CONTROLLER}, {"netplay", LAUNCHER_VIEW_NETPLAY},
    {"assist_tools", LAUNCHER_VIEW_ASSIST},   {"credits", LAUNCHER_VIEW_CREDITS},
    {"lobby", LAUNCHER_VIEW_LOBBY},           {"netplay_mode", LAUNCHER_VIEW_NETPLAY_MODE},
};

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The commands run_command can carry out without touching the model. A prefix added here must
// belong to such a command, because `model` is null during the preparation screen.
bool window_level(const char* cmd)
{
    for (const char* prefix : {"size:", "click:", "key:", "text:", "wait:", "shot:"})
        if (starts_with(cmd, prefix))
            return true;
    return std::strcmp(cmd, "quit") == 0;
}

void set_view(LauncherModel* model, const char* name)
{
    for (const ViewName& v : k_views) {
        if (std::strcmp(name, v.name) != 0)
            continue;
        // Cleared before the switch, so the netplay page opens with no start request still set.
        if (v.view == LAUNCHER_VIEW_NETPLAY)
            model->netplay_start_requested = false;
        launcher_model_set_view(model, v.view);
        return;
    }
}

// The longest piece of `text` of at most `limit` bytes that ends on a character boundary.
size_t utf8_cut(const char* text, size_t limit)
{
    size_t n = std::strlen(text);
    if (n <= limit)
        return n;
    // text[n] is the first byte left out. If it is a continuation byte, the cut would split a
    // character, so it moves back: with limit 255 and a two-byte character at bytes 254 and 255,
    // the result is 254.
    n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// Carries out one command; true only for "quit".
bool run_command(LauncherPlatform* platform, LauncherModel* model, const char* cmd)
{
    int a = 0, b = 0;
    float x = 0, y = 0;
    if (starts_with(cmd, "view:")) {
        set_view(model, cmd + 5);
    } else if (starts_with(cmd, "player:")) {
        const i32 n = launcher_debug_parse_int(cmd + 7);
        // Players count from 0 here: "player:9" selects 7 and "player:-1" selects 0.
        model->config_player = n < 0 ? 0 : (n > 7 ? 7 : n);
    } else if (starts_with(cmd, "capbtn:")) {
        launcher_model_begin_capture(model, launcher_debug_parse_int(cmd + 7));
    } else if (starts_with(cmd, "cappad:")) {
        launcher_model_begin_pad_capture(model, launcher_debug_parse_int(cmd + 7));
    } else if (starts_with(cmd, "caphk:")) {
        launcher_model_begin_hk_capture(model, launcher_debug_parse_int(cmd + 6));
    } else if (starts_with(cmd, "padbutton:")) {
        synth_pad_button(launcher_debug_parse_int(cmd + 10));
    } else if (starts_with(cmd, "padaxis:")) {
        if (std::sscanf(cmd + 8, "%d,%d", &a, &b) == 2)
            synth_pad_axis(a, b);
    } else if (starts_with(cmd, "size:")) {
        // Both numbers must be read and be positive; otherwise the command is used up without a
        // resize or a hold.
        if (std::sscanf(cmd + 5, "%dx%d", &a, &b) == 2 && a > 0 && b > 0) {
            launcher_platform_resize(platform, a, b);
            s_resize_hold = k_resize_hold_steps;
        }
    } else if (starts_with(cmd, "click:")) {
        if (std::sscanf(cmd + 6, "%f,%f", &x, &y) == 2)
            synth_click(platform, x, y);
    } else if (starts_with(cmd, "key:")) {
        const char* name = cmd + 4;
        const i32 key = launcher_platform_key_from_name(name);
        if (key != 0)
            synth_key(platform, key);
        else
            std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
    } else if (starts_with(cmd, "text:")) {
        const size_t n = utf8_cut(cmd + 5, k_text_max);
        std::memcpy(s_text, cmd + 5, n);
        s_text[n] = '\0';
        synth_text(platform, s_text);
    } else if (starts_with(cmd, "wait:")) {
        // "wait:3" makes the next three steps return early, and the following command runs on the
        // fourth. Zero or a negative number adds no delay.
        g_wait_frames = launcher_debug_parse_int(cmd + 5);
    } else if (starts_with(cmd, "shot:")) {
        launcher_capture_png(cmd + 5, platform ? platform->pixel_width : 0, platform ? platform->pixel_height : 0);
    } else if (std::strcmp(cmd, "quit") == 0) {
        return true;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
    return false;
}

// True means the script is over, either by "quit" or by a step that finds no command left.
// g_active stays set after that, so a further step without a pending action reports the end again.
bool step(LauncherPlatform* platform, LauncherModel* model)
{
    if (!g_active || (model && model->action != LAUNCHER_ACTION_NONE))
        return false;
    if (g_wait_frames > 0) {
        --g_wait_frames;
        return false;
    }
    if (s_resize_hold > 0) {
        --s_resize_hold;
        return false;
    }
    // Checked after the wait and the hold, so a closing "wait:5" still delays the end by five
    // steps.
    if (g_cmd_index >= g_cmd_count)
        return true;
    const char* cmd = g_cmds[g_cmd_index];
    // The index has not moved yet, so this command is tried again on later steps and holds back
    // those behind it until a model is passed.
    if (!model && !window_level(cmd))
        return false;
    ++g_cmd_index;
    return run_command(platform, model, cmd);
}

}  // namespace

i32 launcher_debug_parse_int(const char* text)
{
    if (!text)
        return 0;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long value = 0;
    // Digits past INT_MAX are skipped but no longer added. The value therefore stays below 22
    // thousand million, which long long holds easily, and is still large enough for the clamp
    // below to notice.
    for (; *text >= '0' && *text <= '9'; ++text)
        if (value <= INT_MAX)
            value = value * 10 + (*text - '0');
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<i32>(value);
}

void launcher_debug_load(const char* text)
{
    g_cmd_count = 0;
    g_cmd_index = 0;
    g_wait_frames = 0;
    s_resize_hold = 0;
    g_active = false;
    g_script[0] = '\0';
    if (!text || !*text)
        return;
    const size_t n = std::strlen(text) < k_launcher_script_max ? std::strlen(text) : k_launcher_script_max;
    std::memcpy(g_script, text, n);
    g_script[n] = '\0';
    char* piece = g_script;
    while (piece && g_cmd_count < k_launcher_script_commands) {
        // The separator is overwritten in place, which makes each piece a C string of its own.
        // "view:lobby; ;quit" gives two commands, as the middle piece is empty once its space is
        // skipped. Trailing spaces stay part of a command.
        char* end = std::strchr(piece, ';');
        if (end)
            *end = '\0';
        while (*piece == ' ')
            ++piece;
        if (*piece)
            g_cmds[g_cmd_count++] = piece;
        piece = end ? end + 1 : nullptr;
    }
    g_active = g_cmd_count > 0;
    if (g_active)
        std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

void launcher_debug_init() { launcher_debug_load(psx_env_value("ZUZ_SCRIPT")); }

bool launcher_debug_active() { return g_active; }

bool launcher_debug_step(LauncherPlatform* platform, LauncherModel* model)
{
    if (!model)
        return launcher_debug_step_pending(platform);
    const bool done = step(platform, model);
    // The close action also stops the script: step() returns false for as long as the model keeps
    // it.
    if (done)
        model->action = LAUNCHER_ACTION_CLOSE;
    return done;
}

// There is no model to carry a close action here, so the return value alone tells the caller that
// the script has ended.
bool launcher_debug_step_pending(LauncherPlatform* platform) { return step(platform, nullptr); }

// How the picture reaches the screen: the geometry coprocessor's widescreen squash, the display aspect,
// the window's size, the scanlines and the present cadence. Every change lasts for the session only;
// nothing here writes the settings file.
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "devices/gte_extensions.h"
#include "framegen/video_telemetry.h"
#include "frontend/diag/debug_getters.h"
#include "frontend/present/mod_presentation.h"

namespace {

void handle_ws_aspect(int id, const char* request)
{
    const long num = json_get_int(request, "num", -1);
    const long den = json_get_int(request, "den", -1);
    if (num <= 0 || den <= 0) {
        send_error(id, "need num>0 den>0 (4 3 = squash off)");
        return;
    }
    gte_set_display_aspect(static_cast<int>(num), static_cast<int>(den));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%ld,\"den\":%ld}", id, num, den);
}

void handle_display_aspect(int id, const char* request)
{
    const long num = json_get_int(request, "num", -1);
    const long den = json_get_int(request, "den", -1);
    const int adaptive = json_get_int(request, "adaptive", 0) != 0 ? 1 : 0;
    if (!psx_debug_display_aspect(static_cast<u32>(num), static_cast<u32>(den), adaptive)) {
        send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%ld,\"den\":%ld,\"adaptive\":%d}", id, num, den, adaptive);
}

void handle_window_size(int id, const char* request)
{
    const long w = json_get_int(request, "w", -1);
    const long h = json_get_int(request, "h", -1);
    if (w < 64 || w > 16384 || h < 64 || h > 16384 ||
        !psx_debug_window_size(static_cast<int>(w), static_cast<int>(h))) {
        send_error(id, "need a window and 64<=w,h<=16384");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%ld,\"h\":%ld}", id, w, h);
}

void handle_scanline(int id, const char* request)
{
    const long on = json_get_int(request, "on", -1);
    const long pct = json_get_int(request, "pct", -1);
    float strength = 0;
    const int current = psx_video_get_scanlines(&strength);
    const int next_on = on < 0 ? current : on != 0 ? 1 : 0;
    const float next_strength = pct >= 0 && pct <= 100 ? static_cast<float>(pct) / 100.0f : strength;
    psx_video_set_scanlines(next_on, next_strength);
    float after = 0;
    const int now_on = psx_video_get_scanlines(&after);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, now_on,
                          static_cast<int>(after * 100.0f + 0.5f));
}

void handle_perf(int id, const char* request)
{
    char text[512] = {};
    const int window_ms = static_cast<int>(json_get_int(request, "window_ms", 0));
    const int reset = json_get_int(request, "reset", 0) != 0 ? 1 : 0;
    text[reply_text_end(psx_video_telemetry_cadence_json(window_ms, reset, text, sizeof text), sizeof text)] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}

const DebugCommand s_present_commands[] = {
    {"ws_aspect", handle_ws_aspect},
    {"display_aspect", handle_display_aspect},
    {"window_size", handle_window_size},
    {"scanline", handle_scanline},
    {"perf", handle_perf},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_present_commands() { return s_present_commands; }

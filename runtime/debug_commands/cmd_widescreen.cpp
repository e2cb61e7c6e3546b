// The widescreen machinery and the mods: one aspect-cone site's counters, the margin override, the HUD
// tag-rectangle mode, the tag and role statistics, the counters mods register and the commands they
// register.
#include <cstring>
#include <string>
#include <vector>

#include "core/frame_count.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "mods/mod_counters.h"
#include "psx_mod_plugin.h"
#include "widescreen/ws_cone_sites.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_tags.h"

namespace {

using ull = unsigned long long;

void handle_ws_aspect_cone_site(int id, const char* request)
{
    u32 address = 0;
    if (!json_get_addr(request, "address", &address)) {
        send_error(id, "missing address");
        return;
    }
    u32 record[18] = {};  // the address, a spare word, then eight u64 counters
    if (!gpu_ws_get_aspect_cone_site_debug(address & 0x1FFFFFFFu, record)) {
        send_error(id, "aspect-cone site not configured");
        return;
    }
    u64 c[8];
    std::memcpy(c, record + 2, sizeof c);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                          "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                          "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                          id, record[0], ull{c[0]}, ull{c[1]}, ull{c[2]}, ull{c[3]}, ull{c[4]}, ull{c[5]}, ull{c[6]},
                          ull{c[7]});
}

void handle_ws_margin(int id, const char* request)
{
    const long value = json_get_int(request, "value", -2);
    if (value < -1) {
        send_error(id, "missing value (>=0 to force, -1 to clear)");
        return;
    }
    gpu_ws_set_margin_override(static_cast<int>(value));
    GpuWsDebug w{};
    gpu_ws_get_debug(&w);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"override\":%ld,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}", id, value,
        w.margin, w.activation_margin, w.active);
}

void handle_ws_hud_mode(int id, const char* request)
{
    const long tag_rects = json_get_int(request, "tag_rects", -1);
    if (tag_rects < 0) {
        send_error(id, "missing tag_rects (0|1)");
        return;
    }
    gpu_ws_set_nw_hud_tag_rects(tag_rects ? 1 : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, tag_rects ? 1 : 0);
}

std::string tag_stats_json(const WsTagStats& s)
{
    std::string text;
    reply_appendf(&text,
                  "{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":%llu,"
                  "\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                  ull{s.tag_calls}, ull{s.rejected}, ull{s.hits}, ull{s.stale}, ull{s.guard_mismatches},
                  s.last_tag_frame, s.last_hit_frame);
    return text;
}

void handle_ws_tag_stats(int id, const char*)
{
    WsTagStats hud{}, background{}, hud_roles{}, world_roles{};
    gpu_ws_get_tag_stats(&hud, &background);
    gpu_ws_get_role_stats(&hud_roles, &world_roles);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"hud\":%s,\"background\":%s,\"hud_roles\":%s,"
                          "\"world_roles\":%s}",
                          id, ull{s_frame_count}, tag_stats_json(hud).c_str(), tag_stats_json(background).c_str(),
                          tag_stats_json(hud_roles).c_str(), tag_stats_json(world_roles).c_str());
}

void handle_mod_counters(int id, const char*)
{
    const char* names[kModCounterCapacity] = {};
    u64 totals[kModCounterCapacity] = {};
    u64 overflow = 0;
    const int registered = psx_mod_counters_snapshot(names, totals, kModCounterCapacity, &overflow);
    const int listed = registered < kModCounterCapacity ? registered : kModCounterCapacity;
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id, ull{s_frame_count});
    for (int i = 0; i < listed; ++i) {
        // The counters keep no frame of their last change, so "last_frame" is always 0.
        reply_appendf(&reply, "%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":0}", i ? "," : "",
                      reply_escape_cut(names[i], 94, true).c_str(), ull{totals[i]});
    }
    reply_appendf(&reply, "],\"overflow\":%llu}", ull{overflow});
    debug_server_send_line(reply.c_str());
}

void handle_mod_cmd(int id, const char* request)
{
    char name[64] = "";
    if (!json_get_str(request, "name", name, sizeof name) || !name[0]) {
        send_error(id, "name required");
        return;
    }
    std::vector<char> args(1024, '\0');
    json_get_str(request, "args", args.data(), static_cast<unsigned>(args.size()));
    std::vector<char> text(1024, '\0');
    const int result = psx_mod_run_command(name, args.data(), text.data(), static_cast<int>(text.size()));
    if (result == -1) {
        send_error(id, "unknown mod command");
        return;
    }
    text.back() = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"result\":%d,\"reply\":\"%s\"}", id, result,
                          reply_escape_cut(text.data(), 2046, true).c_str());
}

const DebugCommand s_widescreen_commands[] = {
    {"ws_aspect_cone_site", handle_ws_aspect_cone_site},
    {"ws_margin", handle_ws_margin},
    {"ws_hud_mode", handle_ws_hud_mode},
    {"ws_tag_stats", handle_ws_tag_stats},
    {"mod_counters", handle_mod_counters},
    {"mod_cmd", handle_mod_cmd},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_widescreen_commands() { return s_widescreen_commands; }

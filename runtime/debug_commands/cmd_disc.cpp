// The disc tray and the CD-ROM loads: the game menu driven as a player would, the tray's event log, a
// disc picked from the roster the session holds (never a path from the request), the lid cycled on the
// mounted disc; the CD DMA log, the drive's instant rate, read bursts and timing statistics, and the
// front end's load acceleration and its transitions.
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "cdrom/cdrom_snapshot.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "devices/dma.h"
#include "execution/fntrace.h"
#include "frontend/audio/audio_output.h"
#include "frontend/audio/audio_step.h"
#include "frontend/menus/disc_tray.h"
#include "frontend/menus/game_menu.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/load_accel.h"
#include "mods/mod_activation.h"

namespace {

using ull = unsigned long long;

// The tail limit lies 64 bytes under the 32,768 of the roster reply and keeps that space for the
// closing members after the disc list.
constexpr size_t kTrayLogBytes = 12 * 1024, kRosterBytes = 32 * 1024, kRosterTail = 32704;
constexpr size_t kPathChars = 2047;

// Runs at most one menu action, then reports the state as it is afterwards. An empty op or
// "status" only reports. An unknown op sets ok to false but still gets the full state. Close and
// input give no result to check, so ok stays true for them.
void handle_runtime_menu(int id, const char* request)
{
    // Zeroed so that a request without an op can be read as an empty string, which the chain below
    // treats like "status".
    char op[32] = {};
    json_get_str(request, "op", op, sizeof op);
    bool ok = true;
    if (!std::strcmp(op, "open"))
        ok = psx_runtime_menu_open() != 0;
    else if (!std::strcmp(op, "close"))
        psx_runtime_menu_close();
    else if (!std::strcmp(op, "select"))
        ok = psx_runtime_menu_select_disc(static_cast<int>(json_get_int(request, "n", 0))) != 0;
    else if (!std::strcmp(op, "insert"))
        ok = psx_runtime_menu_insert() != 0;
    else if (!std::strcmp(op, "input"))
        psx_runtime_menu_input(static_cast<int>(json_get_int(request, "button", -1)), 0);
    else if (op[0] && std::strcmp(op, "status"))
        ok = false;
    const DiscTrayLogEntry* ring = nullptr;
    const u64 events = psx_disc_tray_log(&ring);
    // The newest entry sits at events - 1. The test for zero events comes first, because the
    // unsigned subtraction would otherwise wrap and pick an unrelated slot; with nothing logged
    // the result is 0.
    const int last = events && ring ? ring[(events - 1) % kDiscTrayLogSize].result : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"open\":%s,\"selected\":%d,\"mounted\":%d,\"tray_events\":%llu,"
                          "\"last_result\":%d}",
                          id, reply_bool(ok), reply_bool(psx_runtime_menu_is_open() != 0),
                          psx_runtime_menu_selected_disc(), static_cast<int>(psx_disc_tray_mounted_disc()),
                          static_cast<ull>(events), last);
}

// Sends every entry the ring still holds, oldest first. The reserved size only saves
// reallocations: the loop has no length limit and the string grows if the entries need more.
void handle_disc_tray_log(int id, const char*)
{
    const DiscTrayLogEntry* ring = nullptr;
    const u64 total = psx_disc_tray_log(&ring);
    std::string reply;
    reply.reserve(kTrayLogBytes);
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, static_cast<ull>(total));
    // A null ring shows nothing. Otherwise the smaller of total and ring size is taken, so total -
    // shown cannot drop below zero.
    const u64 shown = ring ? (total < kDiscTrayLogSize ? total : kDiscTrayLogSize) : 0;
    for (u64 seq = total - shown; seq < total; ++seq) {
        const DiscTrayLogEntry& e = ring[seq % kDiscTrayLogSize];
        reply_appendf(&reply,
                      "%s{\"seq\":%llu,\"cycle\":%llu,\"origin\":\"%s\",\"requested\":%d,\"from\":%d,\"to\":%d,"
                      "\"result\":\"%s\",\"rewind_dropped\":%d}",
                      seq == total - shown ? "" : ",", static_cast<ull>(e.sequence), static_cast<ull>(e.cycle),
                      psx_disc_tray_origin_name(e.origin), e.requested, e.before, e.after,
                      psx_disc_tray_result_name(e.result), e.discarded);
    }
    reply += "]}";
    debug_server_send_line(reply.c_str());
}

// With n left out or 0 it only lists the roster; any other n asks the tray to change to that disc
// first. A refused change is not sent as an error: ok turns false and the roster follows as usual.
void handle_disc_select(int id, const char* request)
{
    const long n = json_get_int(request, "n", 0);
    const i32 count = cdrom_disc_roster_count();
    // Checked before the tray is touched, so a request made without a roster changes nothing.
    if (count == 0) {
        send_error(id, "no multi-disc roster registered");
        return;
    }
    bool ok = true;
    if (n != 0)
        ok = psx_disc_tray_cycle(static_cast<int>(n), DISC_TRAY_ORIGIN_DEBUG_SELECT) == DISC_TRAY_OK;
    std::string reply;
    reply.reserve(kRosterBytes);
    reply_appendf(&reply, "{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, reply_bool(ok), count,
                  cdrom_disc_selected());
    // Discs are numbered from 1, matching the n of the request, so the first entry of the list is
    // the one to ask for with n = 1.
    for (i32 i = 1; i <= count && reply.size() < kRosterBytes; ++i) {
        const char* path = cdrom_disc_roster_path(i);
        const std::string escaped = reply_escape_cut(path ? path : "", kPathChars, false);
        // The length is measured after escaping, since escaping can lengthen a path; the 4 covers
        // the comma and both quotes with one to spare. A path that no longer fits ends the list,
        // which a client can tell from a list shorter than count.
        if (reply.size() + escaped.size() + 4 > kRosterTail)
            break;
        reply_appendf(&reply, "%s\"%s\"", i > 1 ? "," : "", escaped.c_str());
    }
    // Read after any change of disc above, so these values describe what is mounted now and not
    // what was mounted when the request came in.
    reply_appendf(&reply, "],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", reply_bool(cdrom_has_disc() != 0),
                  cdrom_mounted_sector_count(), static_cast<int>(cdrom_mounted_track_count()));
    debug_server_send_line(reply.c_str());
}

// Passes 0 in the place where disc_select passes a disc number, a value that disc_select itself
// keeps back for listing. Its own origin code lets the tray log tell the two commands apart.
void handle_cd_reinsert(int id, const char*)
{
    const int result = psx_disc_tray_cycle(0, DISC_TRAY_ORIGIN_DEBUG_REINSERT);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%s}", id, reply_bool(result == DISC_TRAY_OK),
                          reply_bool(cdrom_has_disc() != 0));
}

// Sends the head, each entry and the end in separate calls, so up to 65,536 entries need no buffer
// here. The count in the head is the number examined, fixed before filtering, so the list may be
// shorter.
void handle_cd_read_log(int id, const char* request)
{
    const long tail = json_get_int(request, "tail", 256);
    const long lba_lo = json_get_int(request, "lba_lo", -1);
    const long lba_hi = json_get_int(request, "lba_hi", -1);
    const long max_entries = json_get_int(request, "max_entries", 65536);
    const u32 total = cd_dma_log_get_total();
    // Compared as unsigned: a negative tail examines the whole kept log.
    u32 examined = total;
    if (static_cast<u32>(tail) < examined)
        examined = static_cast<u32>(tail);
    // With a total of 100,000 and a tail of -1, this leaves indexes 34,464 to 99,999. A tail of 0
    // examines nothing.
    if (examined > 65536)
        examined = 65536;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total,
                          static_cast<int>(examined));
    long listed = 0;
    // The walk goes from old to new, so a small max_entries keeps the earliest matches in the
    // examined part, not the latest.
    for (u32 index = total - examined; index < total && listed < max_entries; ++index) {
        i32 lba = -1;
        u32 dest = 0, size = 0;
        cd_dma_log_get_entry(index, &lba, &dest, &size);
        // The defaults of -1 leave both ends open: no remaining sector is below -1, and as
        // unsigned the upper bound becomes 0xFFFFFFFF. The first test drops entries whose sector
        // is negative, including the -1 set before the call.
        if (lba < 0 || lba < lba_lo || static_cast<u32>(lba) > static_cast<u32>(lba_hi))
            continue;
        debug_server_send_fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", listed ? "," : "", lba, dest, size);
        ++listed;
    }
    debug_server_send_line("]}\n");
}

// A missing, zero or negative n changes nothing and only asks. The reply reads the rate back
// through the getter, so it shows the value in force and not the one requested.
void handle_cdrom_instant_rate(int id, const char* request)
{
    const long n = json_get_int(request, "n", 0);
    // Values beyond the 32-bit range are cut to its maximum before the cast, which could otherwise
    // turn a large request into a negative rate.
    if (n > 0)
        cdrom_set_instant_rate(static_cast<i32>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, cdrom_get_instant_rate());
}

// Reports the number of overwrites with the details of the first and the last; those in between
// are present only in the count.
void handle_cd_overwrite(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,"
                          "\"frame\":%u},\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}\n",
                          id, g_cd_overwrite_count, g_cd_overwrite_first_prev, g_cd_overwrite_first_new,
                          g_cd_overwrite_first_frame, g_cd_overwrite_last_prev, g_cd_overwrite_last_new,
                          g_cd_overwrite_last_frame);
}

// The clamp fixes the size of the vector, and the same number is passed as the limit for the copy.
// The total is reported separately, so a client can tell that there were more bursts than it asked
// for.
void handle_cdrom_bursts(int id, const char* request)
{
    const long count = reply_clamp(json_get_int(request, "count", 32), 1, 128);
    std::vector<CdromBurst> bursts(static_cast<size_t>(count));
    const u32 n = cdrom_get_bursts(bursts.data(), static_cast<i32>(count));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                          cdrom_get_burst_total(), cdrom_get_instant_rate());
    // Also bounded by the vector's size, so a returned number larger than the request could not
    // lead past its end.
    for (u32 i = 0; i < n && i < bursts.size(); ++i) {
        const CdromBurst& b = bursts[i];
        // Both frames belong to the burst, hence the + 1: a burst from frame 100 to 104 lasts 5
        // frames, and one that starts and ends in the same frame lasts 1.
        debug_server_send_fmt(
            "%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,"
            "\"divisor\":%u}",
            i ? "," : "", b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
            static_cast<ull>(b.last_tick - b.first_tick), static_cast<u32>(b.sectors), static_cast<u32>(b.rate),
            static_cast<u32>(b.divisor));
    }
    debug_server_send_line("]}\n");
}

void handle_cdrom_timing(int id, const char* request)
{
    // Only a value of exactly 1 resets, and it does so before the statistics are read, so that
    // reply shows the fresh counters. A client that wants the old figures must query them first.
    if (json_get_int(request, "reset", 0) == 1)
        cdrom_timing_reset();
    char members[2048] = {};
    const int n = cdrom_timing_stats_json(members, sizeof members);
    // The writer's returned length and the buffer size together decide where the text ends. The
    // terminator is set there because the members are inserted with %s.
    members[reply_text_end(n, sizeof members)] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, members);
}

// A switch argument "n": 0 or 1 sets it, any other value or none leaves it.
template <typename T>
void set_switch(const char* request, T* cell)
{
    // A negative result means no valid switch value was given. The cell is then left alone, which
    // lets the same command serve as a plain query.
    const int value = reply_switch(request, "n");
    if (value >= 0)
        *cell = static_cast<T>(value);
}

// The switch is applied before the reply is built, so enabled shows the new state. It is sent
// beside the load and game-start flags, which this command only reads.
void handle_turbo_loads(int id, const char* request)
{
    set_switch(request, &g_turbo_loads_enabled);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,"
                          "\"turbo_frames\":%llu}\n",
                          id, g_turbo_loads_enabled, cdrom_load_in_progress(), fntrace_is_game_started(),
                          static_cast<ull>(g_turbo_loads_frames));
}

void handle_turbo_audio_sink(int id, const char* request)
{
    // Works on the field inside the shared video state, so the change is visible to everything
    // else that reads it. Enabled is the setting, while active in the reply is a separate flag
    // that this command does not set.
    set_switch(request, &video_state().turbo_audio_sink_enabled);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n", id,
                          static_cast<int>(video_state().turbo_audio_sink_enabled),
                          static_cast<int>(g_turbo_audio_sink_active), static_cast<ull>(g_turbo_audio_sink_frames));
}

// Lists the newest load edges, oldest first. With a total of 700 and a count of 128 it asks for
// numbers 572 to 699.
void handle_load_transitions(int id, const char* request)
{
    const long count = reply_clamp(json_get_int(request, "count", 128), 1, 512);
    const u64 total = load_transition_total();
    const u64 n = total < static_cast<u64>(count) ? total : static_cast<u64>(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, static_cast<ull>(total));
    bool first = true;
    for (u64 seq = total - n; seq < total; ++seq) {
        LoadTransition t{};
        // A number that can no longer be fetched is passed over. The first flag stays set until
        // something is really sent, so a gap at the start does not leave a leading comma.
        if (!load_transition_get(seq, &t))
            continue;
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
            first ? "" : ",", static_cast<ull>(seq), t.frame, t.ms, t.data_read, t.loading, t.accelerated, t.run);
        first = false;
    }
    debug_server_send_line("]}\n");
}

// Keep the null pair last: the table is handed out without its length.
const DebugCommand s_disc_commands[] = {
    {"runtime_menu", handle_runtime_menu},
    {"disc_tray_log", handle_disc_tray_log},
    {"disc_select", handle_disc_select},
    {"cd_reinsert", handle_cd_reinsert},
    {"cd_read_log", handle_cd_read_log},
    {"cdrom_instant_rate", handle_cdrom_instant_rate},
    {"cd_overwrite", handle_cd_overwrite},
    {"cdrom_bursts", handle_cdrom_bursts},
    {"cdrom_timing", handle_cdrom_timing},
    {"turbo_loads", handle_turbo_loads},
    {"turbo_audio_sink", handle_turbo_audio_sink},
    {"load_transitions", handle_load_transitions},
    {nullptr, nullptr},
};

}  // namespace

// Gives out the constant table by address, so the names and handlers above can stay private to
// these commands.
const DebugCommand* cmd_disc_commands() { return s_disc_commands; }

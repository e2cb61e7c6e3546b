#include "launcher/netplay_handoff.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/launcher_records.h"
#include "launcher/netplay_callbacks.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/utf8.h"

namespace {

constexpr size_t k_reason_size = 512;  // the game's reason buffer, NUL included
constexpr size_t k_status_path_size = 1100;

const char* k_no_table = "this build of the game cannot start a match it did not negotiate itself; update the game";

// The reason goes into the status file cut to the game's reason buffer.
void set_reason(std::string* reason, const std::string& text) { *reason = text.substr(0, k_reason_size - 1); }

// The settled word is the launch record's first u32, its slot the i32 after it; the session id follows.
u32 record_word(const TrenloLauncherCNetplayLaunch& record, size_t offset)
{
    u32 value = 0;
    std::memcpy(&value, record.bytes + offset, sizeof value);
    return value;
}

// 0 accepted and settled; otherwise the reason is in `reason`.
bool run_handoff(const char* path, const TrenloLauncherCGameInfo* game, const char* rom_path,
                 TrenloLauncherCNetplayLaunch* record, std::string* reason)
{
    const TrenloLauncherCNetplayCallbacks* table = game ? game->netplay_callbacks : nullptr;
    if (!table || !table->accept_launch_record || !table->get_launch_record) {
        set_reason(reason, k_no_table);
        return false;
    }
    uint64_t size = 0;
    std::string error;
    // A FIFO, a device or a folder in the record's place is refused without opening it for reading.
    const std::string unreadable = std::string("cannot read the launch record ") + path;
    const std::string bad_size = std::string("the launch record ") + path + " is empty or too large";
    if (!platform_file_size(path, &size, &error)) {
        set_reason(reason, unreadable);
        return false;
    }
    if (size < 1 || size > k_netplay_record_limit) {
        set_reason(reason, bad_size);
        return false;
    }
    std::vector<unsigned char> bytes;
    if (!platform_read_file(path, &bytes, &error, k_netplay_record_limit)) {
        set_reason(reason, unreadable);
        return false;
    }
    if (bytes.empty()) {
        set_reason(reason, bad_size);
        return false;
    }
    bytes.push_back(0);
    char game_reason[k_reason_size] = {};
    if (table->accept_launch_record(table->user, reinterpret_cast<const char*>(bytes.data()), game_reason,
                                    static_cast<int>(sizeof game_reason)) != 0) {
        game_reason[sizeof game_reason - 1] = 0;
        set_reason(reason, game_reason[0] ? game_reason : "the game refused the launch record");
        return false;
    }
    std::memset(record, 0, sizeof *record);
    if (!table->get_launch_record(table->user, record) || record_word(*record, 0) == 0) {
        const char* detail = table->last_error ? table->last_error(table->user) : nullptr;
        const bool has = detail && detail[0];
        set_reason(reason,
                   std::string("the game could not settle the match") + (has ? ": " : "") + (has ? detail : ""));
        return false;
    }
    const TrenloLauncherCModProvider* mods = game->mod_provider;
    if (mods && mods->commit_netplay && !mods->commit_netplay(mods->user, rom_path ? rom_path : "")) {
        set_reason(reason, "the game's mods could not be cleared for the match");
        return false;
    }
    return true;
}

}  // namespace

std::string handoff_status_text(bool ok, const char* reason)
{
    if (ok)
        return "{\"ok\":true}\n";
    std::string out = "{\"ok\":false,\"why\":\"";
    const auto* p = reinterpret_cast<const unsigned char*>(reason ? reason : "");
    size_t left = std::strlen(reinterpret_cast<const char*>(p));
    while (left) {
        const unsigned char c = *p;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x21) {
            out += ' ';
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (size_t n = platform_utf8_sequence_length(p, left)) {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
            left -= n;
            continue;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        }
        ++p;
        --left;
    }
    out += "\"}\n";
    return out;
}

void handoff_status(const char* record_path, bool ok, const char* reason)
{
    if (!record_path || !record_path[0] || std::strlen(record_path) + sizeof ".status" > k_status_path_size)
        return;
    std::string path = record_path;
    path += ".status";
    psx::atomic_write_file(path, handoff_status_text(ok, reason));
}

int launcher_netplay_handoff(const char* record_path, TrenloLauncherCSettings* settings,
                             const TrenloLauncherCGameInfo* game, const char* rom_path, char* out_path,
                             unsigned long out_size)
{
    char path[1024];
    std::snprintf(path, sizeof path, "%s", record_path ? record_path : "");
    std::string reason;
    TrenloLauncherCNetplayLaunch record{};
    if (!run_handoff(path, game, rom_path, &record, &reason)) {
        std::fprintf(stderr, "netplay handoff: %s\n", reason.c_str());
        handoff_status(path, false, reason.c_str());
        return TRENLO_LAUNCHER_CLOSED;
    }
    const TrenloLauncherCNetplayCallbacks* table = game->netplay_callbacks;
    if (table->ack_launch)
        table->ack_launch(table->user);
    if (settings)
        settings->netplay_launch = record;
    if (out_path && out_size)
        std::snprintf(out_path, out_size, "%s", rom_path ? rom_path : "");
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", path, record_word(record, 8),
                 static_cast<int>(record_word(record, 4)));
    handoff_status(path, true, nullptr);
    return TRENLO_LAUNCHER_PLAY;
}

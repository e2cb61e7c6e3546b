/*
 * Holds the declared option cells and the values loaded for them, and moves those values between
 * the file and the running game. Configuring replaces the whole state, reads the file and hands
 * the store sites to the execution side. When the game then stores an option's initial value, the
 * loaded one is substituted; saving reads the cells back from guest memory. It all rests on one
 * file-wide state, so configuring has to come first.
 */
#include "mods/game_options_persist.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "execution/instruction_sites.h"
#include "mods/game_options_values.h"
#include "platform/atomic_file.h"
#include "platform/json_escape.h"
#include "psx_cycles.h"
#include "psx_game_options.h"

namespace {

struct GameOptionsState {
    int count = 0;
    std::string path;
    GameOptionCell cells[kGameOptionCapacity];
    GameOptionValues values;
    bool have_file = false;  // the file gave at least one accepted value
};

GameOptionsState s_options;

u32 cell_value(const GameOptionCell& cell)
{
    // Little-endian: bytes 0x34 then 0x12 give 0x1234. Going byte by byte, the read needs no
    // alignment.
    u32 value = psx_read_byte(cell.address);
    if (cell.size == 2)
        value |= static_cast<u32>(psx_read_byte(cell.address + 1)) << 8;
    return value;
}

}  // namespace

void game_options_configure(const std::string& file, const u32* addresses, const u8* sizes, const std::string* names,
                            const s64* minimums, const s64* maximums, const u32* store_sites, int count)
{
    s_options = GameOptionsState{};
    // Withdrawn before the early return, so a call with no file or no options also leaves no site
    // of the previous set active.
    psx_game_option_set_store_sites(nullptr, 0);
    if (file.empty() || count <= 0 || !addresses || !sizes)
        return;
    const int n = count < kGameOptionCapacity ? count : kGameOptionCapacity;
    s_options.path = file.substr(0, 1023);
    std::vector<u32> sites;
    for (int i = 0; i < n; ++i) {
        GameOptionCell& c = s_options.cells[i];
        c.address = addresses[i];
        // Any size other than 2 is treated as one byte, the only other width cell_value reads.
        c.size = sizes[i] == 2 ? 2 : 1;
        const std::string name = names ? names[i] : "f";
        // Cut to 31 characters. The file is written and matched with this cut name, so a long name
        // still finds its own line.
        std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
        // Without bounds the range is that of a signed 32-bit integer.
        c.minimum = minimums ? minimums[i] : -2147483648LL;
        c.maximum = maximums ? maximums[i] : 2147483647LL;
        if (store_sites && store_sites[i])
            sites.push_back(store_sites[i]);
    }
    s_options.count = n;
    // Needs the names and ranges set above, because each line is matched and checked against them.
    s_options.values = game_options_read_values(s_options.path, s_options.cells, n);
    // A file that opens but yields no accepted value counts as no file, so the game's own initial
    // values stand.
    s_options.have_file = !s_options.values.version_rejected && s_options.values.matched > 0;
    psx_game_option_set_store_sites(sites.data(), static_cast<int>(sites.size()));
}

u32 psx_game_option_store(u32 address, u32 value)
{
    if (!s_options.have_file)
        return value;
    // Addresses are compared without their segment bits, so a store to 0x80010000 matches a cell
    // declared as 0x00010000. An option whose value was missing or out of range keeps what the
    // game stores.
    for (int i = 0; i < s_options.count; ++i)
        if ((s_options.cells[i].address & 0x1FFFFFFF) == (address & 0x1FFFFFFF))
            return s_options.values.valid[i] ? static_cast<u32>(s_options.values.loaded[i]) : value;
    return value;
}

void game_options_save_now()
{
    if (s_options.count <= 0)
        return;
    // A file a newer build wrote is left for that build: this one could only replace it with less.
    if (s_options.values.version_rejected)
        return;
    u32 current[kGameOptionCapacity];
    bool any = false;
    for (int i = 0; i < s_options.count; ++i) {
        current[i] = cell_value(s_options.cells[i]);
        any = any || current[i] != 0;
    }
    // All zeros with nothing loaded may just mean the game never set its options, and saving that
    // would record zeros as choices. After a successful load, zeros are written as real values.
    if (!any && !s_options.have_file)
        return;
    std::string error;
    if (!psx::atomic_write_file(s_options.path, game_options_values_text(s_options.cells, current, s_options.count),
                                &error))
        std::fprintf(stderr, "kivrel: game options not saved: %s\n", error.c_str());
}

int game_options_armed_count() { return s_options.count; }
const std::string& game_options_file() { return s_options.path; }

int game_options_debug_json(char* buffer, int capacity)
{
    std::string path = s_options.path;
    // Changes only this copy; the path used for saving keeps its backslashes.
    for (char& c : path)
        if (c == '\\')
            c = '/';
    const GameOptionValues& v = s_options.values;
    char head[160];
    // The path is left out of this fixed buffer because it can be up to 1023 characters long.
    std::snprintf(head, sizeof head,
                  "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,\"version_rejected\":%d,"
                  "\"format_version\":%d,\"path\":\"",
                  s_options.count, s_options.have_file ? 1 : 0, v.opened ? 1 : 0, v.matched, v.rejected,
                  v.version_rejected ? 1 : 0, kGameOptionsFormatVersion);
    std::string text = head;
    // The path and the names come from files the user edits: escaped, so the reply stays one JSON value.
    json_escape_append(&text, path);
    text += "\",\"fields\":[";
    for (int i = 0; i < s_options.count; ++i) {
        const GameOptionCell& c = s_options.cells[i];
        text += i ? ",{\"name\":\"" : "{\"name\":\"";
        json_escape_append(&text, c.name);
        char field[192];
        std::snprintf(field, sizeof field,
                      "\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%lld,\"max\":%lld,\"loaded\":%u,\"valid\":%d,"
                      "\"cur\":%u}",
                      c.address, c.size, static_cast<long long>(c.minimum), static_cast<long long>(c.maximum),
                      static_cast<u32>(v.loaded[i]), v.valid[i] ? 1 : 0, cell_value(c));
        text += field;
    }
    text += "]}";
    if (buffer && capacity > 0) {
        // One byte is kept for the terminator: with capacity 10, at most 9 characters are copied.
        // A result of capacity or more tells the caller the text was cut.
        const size_t n = text.size() < static_cast<size_t>(capacity) ? text.size() : static_cast<size_t>(capacity) - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(text.size());
}

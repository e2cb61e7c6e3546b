// "[input.pN]" sections of the genesis profile's settings.ini. The file holds other settings too, so a
// change rewrites only the changed player's lines and keeps every other line, comments included.
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/binds_stores.h"
#include "launcher/ini_file.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"

// Keeps one in-memory table of key and pad bindings for the genesis players and mirrors it to ini
// text. Unless init has already run, the first get, set or reset loads the table through
// gen_ensure: defaults first, then the file's lines on top. A change goes into the table, then the
// file is reread and written back with that player's lines replaced, so edits made on disk to
// other lines meanwhile survive. The names below, in button index order, serve both to match lines
// when parsing and to write them.
const char* const kGenKeyName[k_gen_buttons] = {"Up", "Down",  "Left", "Right", "A", "B",
                                                "C",  "Start", "X",    "Y",     "Z", "Mode"};

namespace {

constexpr i32 kGenDefaultKeyP1[k_gen_buttons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr i32 kGenDefaultKeyP2[k_gen_buttons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
constexpr i32 kGenDefaultPad[k_gen_buttons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};  // SDL buttons

// One table serves the whole process, and loaded does not record which path filled it. Passing a
// different path later does not reload; init or forget has to come first.
struct GenStore {
    GenBindTable table;
    bool loaded;
};
GenStore s_gen;

const char* gen_path(const char* path) { return path && *path ? path : "settings.ini"; }

// Players after the second get key 0 for every button, while the pad defaults are the same for
// every player: kind 1 (button) with direction 0.
void gen_reset_player(GenBindTable* t, int p)
{
    for (int b = 0; b < k_gen_buttons; ++b) {
        t->key[p][b] = p == 0 ? kGenDefaultKeyP1[b] : p == 1 ? kGenDefaultKeyP2[b] : 0;
        t->pad[p][b] = {1, kGenDefaultPad[b], 0};
    }
}

// A carriage return counts as blank, so an empty line with a CRLF ending is still seen as empty.
bool gen_blank(const std::string& s) { return s.find_first_not_of(" \t\r") == std::string::npos; }

const char* gen_skip_blanks(const char* s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    return s;
}

// True when `line` sets `token`: the token after leading blanks, then optional blanks and "=".
bool gen_sets(const std::string& line, const std::string& token)
{
    const char* s = gen_skip_blanks(line.c_str());
    if (std::strncmp(s, token.c_str(), token.size()) != 0)
        return false;
    // Demanding "=" right after the token rejects longer names: for "key.A" the line "key.A = 29"
    // matches, but "key.Alt = 29" stops at the "l".
    return *gen_skip_blanks(s + token.size()) == '=';
}

// Produces the text gen_binds_parse reads back: {1, 7, 0} gives "button:7", {2, 3, -1} gives
// "axis:3:-", and a kind other than 1 or 2 gives "none".
std::string gen_pad_field(const GenPadSource& src)
{
    char text[48];
    if (src.kind == 1)
        std::snprintf(text, sizeof text, "button:%d", src.index);
    else if (src.kind == 2)
        std::snprintf(text, sizeof text, "axis:%d:%c", src.index, src.direction >= 0 ? '+' : '-');
    else
        std::snprintf(text, sizeof text, "none");
    return text;
}

void gen_ensure(const char* path)
{
    if (!s_gen.loaded)
        tlui_genesis_binds_init(path);
}

bool gen_in_range(i32 player, i32 button)
{
    return player >= 0 && player < k_gen_players && button >= 0 && button < k_gen_buttons;
}

}  // namespace

// The match is exact and case-sensitive; a null or unknown name gives -1, which callers must test
// before indexing.
i32 gen_button_by_name(const char* name)
{
    for (int b = 0; name && b < k_gen_buttons; ++b)
        if (std::strcmp(name, kGenKeyName[b]) == 0)
            return b;
    return -1;
}

void gen_binds_parse(const std::string& text, GenBindTable* t)
{
    // Defaults go in first, so a button without a line keeps its default. That is why an unbound
    // pad button has to be written as "none" and not left out.
    for (int p = 0; p < k_gen_players; ++p)
        gen_reset_player(t, p);
    int player = -1;
    for (const std::string& raw : launcher_ini_lines(text)) {
        const std::string line = launcher_ini_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos)
                continue;  // not a header: the section stays
            // For "[input.p2]" close is 9, the name is the 8 characters "input.p2", and its last
            // digit gives player 1. Any other section sets player to -1, so its lines are skipped
            // until the next matching header.
            const std::string name = line.substr(1, close - 1);
            player = name.size() == 8 && name.compare(0, 7, "input.p") == 0 && name[7] >= '1' && name[7] <= '4'
                         ? name[7] - '1'
                         : -1;
            continue;
        }
        const size_t eq = line.find('=');
        if (player < 0 || eq == std::string::npos)
            continue;
        const std::string key = launcher_ini_trim(line.substr(0, eq));
        const std::string value = launcher_ini_trim(line.substr(eq + 1));
        if (key.compare(0, 4, "key.") == 0) {
            // The prefix compare has proved four characters are there, so the offset stays inside
            // the string; a bare "key." yields an empty name and -1.
            const int b = gen_button_by_name(key.c_str() + 4);
            if (b >= 0)
                t->key[player][b] = launcher_ini_leading_int(value.c_str());
        } else if (key.compare(0, 4, "pad.") == 0) {
            const int b = gen_button_by_name(key.c_str() + 4);
            if (b < 0)
                continue;
            // A value that is neither "button:" nor "axis:" leaves this zero source, so it unbinds
            // the button instead of keeping the default.
            GenPadSource src = {0, 0, 0};
            if (value.compare(0, 7, "button:") == 0)
                src = {1, launcher_ini_leading_int(value.c_str() + 7), 0};
            else if (value.compare(0, 5, "axis:") == 0) {
                // The sign follows the last colon: "axis:2:-" has it at 6 and reads "-" at 7,
                // giving -1. In "axis:2" the last colon is the one at 4, the next character is
                // "2", and the direction falls back to 1.
                const size_t last = value.rfind(':');
                src = {2, launcher_ini_leading_int(value.c_str() + 5),
                       last + 1 < value.size() && value[last + 1] == '-' ? -1 : 1};
            }
            t->pad[player][b] = src;
        }
    }
}

std::string gen_binds_rewrite_player(const std::string& text, const GenBindTable& t, i32 player)
{
    std::vector<std::string> lines = launcher_ini_lines(text);
    // The two lists run in step: tokens[n] finds the existing line that fresh[n] replaces.
    std::vector<std::string> fresh, tokens;
    char line[96];
    for (int b = 0; b < k_gen_buttons; ++b) {
        std::snprintf(line, sizeof line, "key.%s = %d", kGenKeyName[b], t.key[player][b]);
        fresh.push_back(line);
        tokens.push_back(std::string("key.") + kGenKeyName[b]);
    }
    for (int b = 0; b < k_gen_buttons; ++b) {
        fresh.push_back(std::string("pad.") + kGenKeyName[b] + " = " + gen_pad_field(t.pad[player][b]));
        tokens.push_back(std::string("pad.") + kGenKeyName[b]);
    }
    const std::string header = "[input.p" + std::to_string(player + 1) + "]";
    // lines.size() stands for "not found", and it also ends the search at the first matching
    // header.
    size_t head = lines.size();
    for (size_t i = 0; i < lines.size() && head == lines.size(); ++i)
        if (std::strncmp(gen_skip_blanks(lines[i].c_str()), header.c_str(), header.size()) == 0)
            head = i;
    if (head == lines.size()) {
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        lines.push_back(header);
        lines.insert(lines.end(), fresh.begin(), fresh.end());
    } else {
        // end is one past the section's last line: the next line that opens with "[", or the end
        // of the file.
        size_t end = head + 1;
        while (end < lines.size() && *gen_skip_blanks(lines[end].c_str()) != '[')
            ++end;
        for (size_t n = 0; n < fresh.size(); ++n) {
            size_t at = end;
            for (size_t i = head + 1; i < end && at == end; ++i)
                if (gen_sets(lines[i], tokens[n]))
                    at = i;
            if (at != end) {
                lines[at] = fresh[n];
                continue;
            }
            // A missing setting goes after the last non-blank line of the section, or right under
            // the header if there is none. Blank lines that separate it from the next section stay
            // below it.
            size_t after = head + 1;
            for (size_t i = head + 1; i < end; ++i)
                if (!gen_blank(lines[i]))
                    after = i + 1;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), fresh[n]);
            // The insertion pushed the next section down by one, so the bound must follow or later
            // searches would miss the section's last line.
            ++end;
        }
    }
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

void tlui_genesis_binds_init(const char* path)
{
    std::string text;
    if (!launcher_ini_read(gen_path(path), &text))
        text.clear();
    gen_binds_parse(text, &s_gen.table);
    s_gen.loaded = true;
}

void gen_write_player(const char* path, i32 player)
{
    if (player < 0 || player >= k_gen_players)
        return;
    // When nothing exists at the path, text stays empty and the write creates a file holding just
    // this player's section.
    std::string text;
    // A file that is there but cannot be read is left alone rather than replaced by one section.
    if (!platform_nothing_at(gen_path(path)) && !launcher_ini_read(gen_path(path), &text)) {
        g_binds_store_write_failed = true;
        return;
    }
    g_binds_store_write_failed =
        !psx::atomic_write_file(gen_path(path), gen_binds_rewrite_player(text, s_gen.table, player));
}

i32 tlui_genesis_binds_get_key(const char* path, i32 player, i32 button)
{
    gen_ensure(path);
    return gen_in_range(player, button) ? s_gen.table.key[player][button] : 0;
}

i32 tlui_genesis_binds_get_pad(const char* path, i32 player, i32 button, i32* kind, i32* index, i32* direction)
{
    gen_ensure(path);
    // An index out of range reads as unbound, all zeros, and the out pointers are still filled.
    const GenPadSource src = gen_in_range(player, button) ? s_gen.table.pad[player][button] : GenPadSource{0, 0, 0};
    if (kind)
        *kind = src.kind;
    if (index)
        *index = src.index;
    if (direction)
        *direction = src.direction;
    return src.direction;
}

void tlui_genesis_binds_set_key(const char* path, i32 player, i32 button, i32 code)
{
    // Loading must come before the change; a load afterwards would overwrite the new value with
    // what the file holds.
    gen_ensure(path);
    if (!gen_in_range(player, button))
        return;
    s_gen.table.key[player][button] = code;
    gen_write_player(path, player);
}

void tlui_genesis_binds_set_pad(const char* path, i32 player, i32 button, i32 kind, i32 index, i32 sign)
{
    gen_ensure(path);
    if (!gen_in_range(player, button))
        return;
    // The direction is normalised: an axis gets -1 for a negative sign and 1 otherwise, zero
    // included; other kinds store 0.
    s_gen.table.pad[player][button] = {kind, index, kind == 2 ? (sign < 0 ? -1 : 1) : 0};
    gen_write_player(path, player);
}

void tlui_genesis_binds_reset(const char* path, i32 player)
{
    gen_ensure(path);
    if (player < 0 || player >= k_gen_players)
        return;
    gen_reset_player(&s_gen.table, player);
    gen_write_player(path, player);
}

// Only the flag is cleared; the old table stays until the next accessor reloads it from the path
// it is given.
void tlui_genesis_binds_forget() { s_gen.loaded = false; }

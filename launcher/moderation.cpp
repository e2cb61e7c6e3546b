#include "launcher/moderation.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file_io.h"

namespace {

// Far above 512 entries of 511-character lines: anything larger is not this file.
constexpr uint64_t k_file_max = 1u << 20;
constexpr size_t k_line_max = 511;

TrenloModerationEntry s_entries[k_moderation_capacity];
int s_count = 0;
bool s_loaded = false;
// Something unreadable is at the path (not a missing file): a save would replace the user's list with
// what little is in memory, so it is left alone.
bool s_file_kept = false;
std::string s_path;

const char k_header[] = "# Players you have chosen not to hear from, or not to meet.\n"
                        "#\n"
                        "# The key on the left is an opaque account id from the lobby server.\n"
                        "# The name on the right is only a LABEL, so this file is readable --\n"
                        "# it is never matched on, and it is whatever the player was last\n"
                        "# called. Renaming does not escape this list, and nobody inherits an\n"
                        "# entry by taking a name.\n"
                        "#\n"
                        "#   [ignored]  their chat is hidden\n"
                        "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
                        "#              pair you\n"
                        "#\n"
                        "# Written by the launcher; safe to edit by hand while it is closed.\n";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text between `begin` and `end` without spaces and tabs at either end (and line ends at the end).
std::string trimmed(const char* begin, const char* end)
{
    while (begin < end && is_blank(*begin))
        begin++;
    while (end > begin && (is_blank(end[-1]) || end[-1] == '\r' || end[-1] == '\n'))
        end--;
    return std::string(begin, end);
}

// Cuts `text` to at most `max` bytes without leaving part of a UTF-8 sequence at its end, nor blanks
// that a cut bares (the reader would drop them, so the entry would read back otherwise).
void copy_cut(char* out, const std::string& text, size_t max)
{
    size_t n = text.size() < max ? text.size() : max;
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
        while (n > 0 && (is_blank(text[n - 1]) || text[n - 1] == '\r'))
            n--;
    }
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// What a lobby server may send as an id and still read back from the file: a "=", "#", "[" or a line end
// would change what the line means.
bool id_is_plain(const char* id)
{
    for (const char* p = id; *p; p++) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-'))
            return false;
    }
    return true;
}

// A name as a label on one line: control characters (line ends among them) left out.
std::string plain_name(const char* name)
{
    std::string out;
    for (const char* p = name ? name : ""; *p; p++)
        if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F)
            out += *p;
    return trimmed(out.data(), out.data() + out.size());
}

int find(const char* id)
{
    for (int i = 0; i < s_count; i++)
        if (std::strcmp(s_entries[i].id, id) == 0)
            return i;
    return -1;
}

// One line of the file as the reader sees it: at most 511 characters, ended by a zero byte (ids and
// names are C texts), without blanks at either end.
std::string line_text(const char* begin, const char* end)
{
    if (end - begin > static_cast<std::ptrdiff_t>(k_line_max))
        end = begin + k_line_max;
    if (const void* zero = std::memchr(begin, '\0', static_cast<size_t>(end - begin)))
        end = static_cast<const char*>(zero);
    return trimmed(begin, end);
}

void add_entry(const std::string& line, int section)
{
    const size_t eq = line.find('=');
    const std::string id = trimmed(line.data(), line.data() + (eq == std::string::npos ? line.size() : eq));
    const std::string name =
        eq == std::string::npos ? std::string() : trimmed(line.data() + eq + 1, line.data() + line.size());
    // A second line of the same id would outlive every change made to the first.
    if (id.empty() || id.size() > k_moderation_id_max || find(id.c_str()) >= 0)
        return;
    TrenloModerationEntry& e = s_entries[s_count++];
    copy_cut(e.id, id, k_moderation_id_max);
    copy_cut(e.name, name, k_moderation_name_max);
    e.level = section;
}

void write_section(std::string& out, int level, const char* header)
{
    bool first = true;
    for (int i = 0; i < s_count; i++) {
        if (s_entries[i].level != level)
            continue;
        if (first)
            out += header;
        first = false;
        out += s_entries[i].id;
        out += " = ";
        out += s_entries[i].name;
        out += '\n';
    }
}

}  // namespace

void trenlo_moderation_parse(const char* text, size_t size)
{
    int section = 0;
    const char* end = text + size;
    for (const char* p = text; p < end && s_count < k_moderation_capacity;) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* line_end = nl ? nl : end;
        const std::string line = line_text(p, line_end);
        if (!line.empty() && line[0] == '[')
            section = line == "[ignored]"   ? TRENLO_MODERATION_IGNORED
                      : line == "[blocked]" ? TRENLO_MODERATION_BLOCKED
                                            : 0;
        else if (section != 0 && !line.empty() && line[0] != '#' && line[0] != ';')
            add_entry(line, section);
        p = nl ? nl + 1 : end;
    }
}

void trenlo_moderation_load(const char* folder)
{
    s_count = 0;
    s_loaded = true;
    s_file_kept = false;
    s_path = std::string(folder && folder[0] ? folder : ".") + "/moderation.ini";
    std::vector<unsigned char> bytes;
    if (!platform_read_file(s_path.c_str(), &bytes, nullptr, k_file_max)) {
        s_file_kept = !platform_nothing_at(s_path.c_str());
        return;
    }
    trenlo_moderation_parse(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

int trenlo_moderation_save()
{
    if (!s_loaded || s_file_kept)
        return -1;
    std::string text = k_header;
    write_section(text, TRENLO_MODERATION_IGNORED, "\n[ignored]\n");
    write_section(text, TRENLO_MODERATION_BLOCKED, "\n[blocked]\n");
    return psx::atomic_write_file(s_path, text) ? 0 : -1;
}

int trenlo_moderation_level(const char* id)
{
    if (!id || !id[0])
        return 0;
    const int i = find(id);
    return i < 0 ? 0 : s_entries[i].level;
}

int trenlo_moderation_is_ignored(const char* id) { return trenlo_moderation_level(id) != 0 ? 1 : 0; }

int trenlo_moderation_is_blocked(const char* id)
{
    return trenlo_moderation_level(id) == TRENLO_MODERATION_BLOCKED ? 1 : 0;
}

void trenlo_moderation_set(const char* id, const char* name, int level)
{
    if (!id || !id[0] || level < 0 || level > TRENLO_MODERATION_BLOCKED)
        return;
    char key[40];
    copy_cut(key, id, k_moderation_id_max);
    const int i = find(key);
    if (level == 0) {
        if (i < 0)
            return;
        s_entries[i] = s_entries[--s_count];
        trenlo_moderation_save();
        return;
    }
    if (!id_is_plain(key))
        return;
    const std::string label = plain_name(name);
    if (i >= 0) {
        s_entries[i].level = level;
        if (!label.empty())
            copy_cut(s_entries[i].name, label, k_moderation_name_max);
    } else {
        if (s_count >= k_moderation_capacity)
            return;
        TrenloModerationEntry& e = s_entries[s_count++];
        std::memcpy(e.id, key, sizeof key);
        copy_cut(e.name, label, k_moderation_name_max);
        e.level = level;
    }
    trenlo_moderation_save();
}

int trenlo_moderation_count() { return s_count; }

int trenlo_moderation_get(int index, char* id, size_t id_cap, char* name, size_t name_cap, int* level)
{
    if (index < 0 || index >= s_count)
        return 0;
    const TrenloModerationEntry& e = s_entries[index];
    if (id && id_cap > 0)
        copy_cut(id, e.id, id_cap - 1);
    if (name && name_cap > 0)
        copy_cut(name, e.name, name_cap - 1);
    if (level)
        *level = e.level;
    return 1;
}

size_t trenlo_moderation_blocked_list(char* buf, size_t cap)
{
    size_t total = 0, written = 0;
    bool writing = buf && cap > 0;
    if (writing)
        buf[0] = '\0';
    for (int i = 0; i < s_count; i++) {
        if (s_entries[i].level != TRENLO_MODERATION_BLOCKED)
            continue;
        const size_t sep = total > 0 ? 1 : 0, n = std::strlen(s_entries[i].id);
        total += sep + n;
        if (!writing)
            continue;
        if (written + sep + n + 1 > cap) {
            writing = false;
            continue;
        }
        if (sep)
            buf[written++] = ';';
        std::memcpy(buf + written, s_entries[i].id, n);
        written += n;
        buf[written] = '\0';
    }
    return total;
}

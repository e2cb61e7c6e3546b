/*
 * Edits INI text as a list of lines, so that changing a key touches one line and its neighbours
 * keep their text. The text is split into lines without their line ends, the edits are applied to
 * that list, and the list is joined again with a line feed after each line. The call on a text and
 * the call on a file share this editing step; the file call adds checks before it and an atomic
 * write after it. Edits run in array order on the same list, so a later one sees what the earlier
 * ones did.
 */
#include "ini_file.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file_io.h"

namespace {

// Key stores are a few kilobytes; anything far larger is no INI file to rewrite.
constexpr uint64_t k_ini_max_bytes = uint64_t{4} << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Both texts must hold at least n characters, so callers compare lengths first. The casts are
// needed because std::tolower is undefined for a negative char.
bool iequal_n(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool iequal(const std::string& a, const char* b)
{
    return a.size() == std::strlen(b) && iequal_n(a.c_str(), b, a.size());
}

// The section a header line names, or false for a line that is no header.
bool header_name(const std::string& line, std::string* name)
{
    const std::string t = launcher_ini_trim(line);
    if (t.empty() || t[0] != '[')
        return false;
    // Trimming put the bracket at index 0, so "[ Video ] x" yields "Video". A header without "]"
    // yields an empty name: it still ends the section before it.
    const size_t close = t.find(']');
    *name = close == std::string::npos ? std::string() : launcher_ini_trim(t.substr(1, close - 1));
    return true;
}

// `rest` begins with the key, then optional blanks and tabs, then '=' (or, when `bare_ok`, the line's end).
bool key_line(const char* rest, const char* key, bool bare_ok)
{
    const size_t n = std::strlen(key);
    if (std::strlen(rest) < n || !iequal_n(rest, key, n))
        return false;
    rest += n;
    while (is_blank(*rest))
        ++rest;
    // Requiring "=" after the blanks keeps the key "Up" from matching a line such as "UpAlt = 1".
    return *rest == '=' || (bare_ok && *rest == '\0');
}

const char* skip_blanks(const char* s)
{
    while (is_blank(*s))
        ++s;
    return s;
}

void set_in_lines(std::vector<std::string>& lines, const char* section, const char* key, const char* value)
{
    const std::string entry = std::string(key) + " = " + (value ? value : "");
    // The list's size stands for "not found" and also keeps the loop running, so the first
    // matching header wins and later sections of that name are not looked at.
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size() && header == lines.size(); ++i) {
        std::string name;
        if (header_name(lines[i], &name) && iequal(name, section))
            header = i;
    }
    if (header == lines.size()) {
        if (!lines.empty() && !launcher_ini_trim(lines.back()).empty())
            lines.push_back("");
        lines.push_back(std::string("[") + section + "]");
        lines.push_back(entry);
        return;
    }
    const size_t first = header + 1;
    size_t end = first;
    std::string name;
    // The section ends at the next header of whatever name, so the same key in another section
    // stays untouched.
    while (end < lines.size() && !header_name(lines[end], &name))
        ++end;
    // Active lines are searched through the whole section before commented ones. Otherwise a
    // commented example above the active line would be turned into a second active entry.
    for (size_t i = first; i < end; ++i) {
        if (key_line(skip_blanks(lines[i].c_str()), key, false)) {
            lines[i] = entry;
            return;
        }
    }
    for (size_t i = first; i < end; ++i) {
        const char* t = skip_blanks(lines[i].c_str());
        // "# Volume" and "# Volume = 5" both count as the commented key, but "# Volume of the
        // music" does not, because other text follows the key.
        if (*t == '#' && key_line(skip_blanks(t + 1), key, true)) {
            lines[i] = entry;
            return;
        }
    }
    // For "[A]", "x = 1", an empty line and "[B]", last ends at 2, so the entry lands before the
    // empty line that separates the sections. In a blank section it goes right below the header.
    size_t last = first;
    for (size_t i = first; i < end; ++i)
        if (!launcher_ini_trim(lines[i]).empty())
            last = i + 1;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last), entry);
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

bool has_line_end(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::vector<std::string> launcher_ini_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Every CR before the line feed goes, so that writing a file again never changes it once more.
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        // After a last line without a line feed this passes the text's size, which ends the loop.
        // After a closing line feed it equals the size, so no empty line is added.
        start = end + 1;
    }
    return lines;
}

std::string launcher_ini_trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

std::string launcher_ini_header_text(const std::string& line)
{
    const size_t close = line.find(']');
    // The line must not be empty, since substr throws when its start lies past the end.
    return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

int launcher_ini_leading_int(const char* text, int fallback, bool* digits)
{
    if (digits)
        *digits = false;
    if (!text)
        return fallback;
    while (*text == ' ' || *text == '\t')
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    if (*text < '0' || *text > '9')
        return fallback;
    long long v = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (v < 1LL << 32)
            v = v * 10 + (*text - '0');
    if (negative)
        v = -v;
    if (digits)
        *digits = true;
    return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

std::string launcher_ini_set(const std::string& text, const char* section, const char* key, const char* value)
{
    std::vector<std::string> lines = launcher_ini_lines(text);
    set_in_lines(lines, section, key, value);
    return joined(lines);
}

bool launcher_ini_read(const char* path, std::string* text, std::string* error)
{
    std::vector<unsigned char> bytes;
    if (!path || !platform_read_file(path, &bytes, error, k_ini_max_bytes))
        return false;
    text->assign(bytes.begin(), bytes.end());
    return true;
}

bool launcher_ini_apply(const char* path, const LauncherIniEdit* edits, size_t count, std::string* error)
{
    if (!path || !*path) {
        if (error)
            *error = "no file name";
        return false;
    }
    // All edits are checked before the file is read. A line end inside one would turn into extra
    // lines, even a new section header, on the next read.
    for (size_t i = 0; i < count; ++i) {
        if (has_line_end(edits[i].section) || has_line_end(edits[i].key) || has_line_end(edits[i].value)) {
            if (error)
                *error = "a value holds a line end: " + edits[i].key;
            return false;
        }
    }
    std::string text;
    // Only a file that is not there starts empty: one that cannot be read stays the user's.
    if (!platform_nothing_at(path) && !launcher_ini_read(path, &text, error))
        return false;
    std::vector<std::string> lines = launcher_ini_lines(text);
    for (size_t i = 0; i < count; ++i)
        set_in_lines(lines, edits[i].section.c_str(), edits[i].key.c_str(), edits[i].value.c_str());
    return psx::atomic_write_file(path, joined(lines), error);
}

bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value,
                           std::string* error)
{
    // A null text becomes an empty one, because a std::string must not be built from a null
    // pointer.
    const LauncherIniEdit edit = {section ? section : "", key ? key : "", value ? value : ""};
    return launcher_ini_apply(path, &edit, 1, error);
}

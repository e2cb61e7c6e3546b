/*
 * Turns a window size into a small text file and back, and derives that file's path from the
 * configuration path. Reading passes whatever bytes were loaded to the parser, which cuts them
 * into lines and falls back to the defaults, so a caller gets a usable size even after a failed
 * read. No state is kept between calls.
 */
#include "launcher/window_size_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file_io.h"

namespace {

// Each line is read in pieces of at most this many bytes, ended by LF; a longer line's rest counts as
// a line of its own, which never begins with a key.
constexpr size_t k_size_line_limit = 256;
// With the 19-byte file name appended, the longest path is 1,023 bytes.
constexpr size_t k_size_folder_limit = 1004;
// No honest size file is anywhere near this long.
constexpr uint64_t k_size_file_limit = 64 * 1024;

// Returns 0 for anything unusable, which cannot clash with a real size because the range starts at
// 200.
i32 parse_size_value(const char* begin, const char* end)
{
    std::string digits(begin, end);
    // strtol leaves errno alone on success, so a stale ERANGE would reject a good number.
    errno = 0;
    char* stop = nullptr;
    long value = std::strtol(digits.c_str(), &stop, 10);
    if (stop == digits.c_str() || errno == ERANGE)
        return 0;
    // "900 \r\n" passes, while "900px" gives 0.
    for (const char* p = stop; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            return 0;
    if (value < 200 || value > 16384)
        return 0;
    return static_cast<i32>(value);
}

// True means the key matched, even if its value was invalid and stored as 0.
bool take_size_key(const char* line, const char* end, const char* key, i32* value)
{
    const size_t n = std::strlen(key);
    if (static_cast<size_t>(end - line) < n || std::memcmp(line, key, n) != 0)
        return false;
    *value = parse_size_value(line + n, end);
    return true;
}

}  // namespace

bool launcher_window_size_valid(i32 value) { return value >= 200 && value <= 16384; }

bool launcher_window_size_path(const char* config_path, std::string* out)
{
    out->clear();
    if (!config_path || !config_path[0])
        return false;
    const char* slash = std::strrchr(config_path, '/');
    const char* back = std::strrchr(config_path, '\\');
    // The later separator wins: "a/b\c.ini" keeps "a/b\". Pointers are compared only when both
    // were found.
    const char* last = !slash ? back : (!back ? slash : (slash > back ? slash : back));
    const size_t folder = last ? static_cast<size_t>(last - config_path) + 1 : 0;
    if (folder > k_size_folder_limit)
        return false;
    out->assign(config_path, folder);
    *out += "launcher-window.ini";
    return true;
}

bool launcher_window_size_parse(const char* text, size_t size, i32* width, i32* height)
{
    i32 w = 0, h = 0;
    size_t at = 0;
    while (text && at < size) {
        size_t len = 0;
        // The LF counts towards the piece, so each pass consumes at least one byte and the outer
        // loop ends.
        while (at + len < size && len < k_size_line_limit - 1) {
            if (text[at + len++] == '\n')
                break;
        }
        const char* line = text + at;
        const char* end = line + len;
        // A NUL ends what a line reader sees of the line.
        if (const void* nul = std::memchr(line, '\0', len))
            end = static_cast<const char*>(nul);
        if (!take_size_key(line, end, "logical_width=", &w))
            take_size_key(line, end, "logical_height=", &h);
        at += len;
    }
    // A width of 900 without a valid height is dropped too, giving 1100 x 880.
    const bool used = w != 0 && h != 0;
    *width = used ? w : k_launcher_default_width;
    *height = used ? h : k_launcher_default_height;
    return used;
}

std::string launcher_window_size_format(i32 width, i32 height)
{
    char text[128];
    // Even two 11-character values need only 96 bytes of the buffer.
    std::snprintf(text, sizeof text,
                  "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n", width, height);
    return text;
}

void launcher_window_size_read(const std::string& path, i32* width, i32* height)
{
    std::vector<unsigned char> bytes;
    if (path.empty() || !platform_read_file(path.c_str(), &bytes, nullptr, k_size_file_limit))
        bytes.clear();
    launcher_window_size_parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), width, height);
}

bool launcher_window_size_write(const std::string& path, i32 width, i32 height)
{
    if (path.empty() || !launcher_window_size_valid(width) || !launcher_window_size_valid(height))
        return false;
    return psx::atomic_write_file(path, launcher_window_size_format(width, height));
}

/*
 * Converts configuration texts to checked values and locates the project root above a file. The
 * hex readers form two layers: parse_hex_whole checks the shape of the whole text, then hands it
 * to parse_hex, which does the arithmetic and the 32-bit range check. Failures are reported in
 * different ways: the hex readers throw through throw_bad_hex, the pad mode readers return the
 * caller's fallback for unknown words, and parse_aspect_ratio returns false.
 */
#include "config/config_values.h"

#include <cctype>
#include <stdexcept>

#include "platform/install_paths.h"
#include "psx_hex.h"

namespace fs = std::filesystem;

namespace KivrelV4 {

namespace {

// Folders looked at on the way up from a configuration file: its own and seven ancestors.
constexpr int kProjectRootLevels = 8;

bool entry_exists(const fs::path& p)
{
    std::error_code ec;
    // Any kind of entry counts, a dangling link too; an error reads as absent, so the upward
    // search goes on.
    return fs::exists(fs::symlink_status(p, ec));
}

[[noreturn]] void throw_bad_hex(const std::string& text, const std::string& context, const char* why)
{
    throw std::runtime_error("config field '" + context + "': expected hex string, got '" + text + "' (" + why + ")");
}

bool stoi_whole(const std::string& part, int& out)
{
    try {
        size_t used = 0;
        int v = std::stoi(part, &used, 10);
        // std::stoi stops quietly at the first non-digit, so "9x" is refused by comparing the
        // length used; text without digits or out of int's range throws and is caught below.
        if (used != part.size())
            return false;
        out = v;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string ascii_lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

fs::path find_project_root(const fs::path& file)
{
    std::error_code ec;
    fs::path abs = host_path_is_absolute(file) ? file : fs::absolute(file, ec);
    if (ec)
        abs = file;
    fs::path start = abs.parent_path();
    // Tested before the markers, so an installed game inside a source tree keeps its own folder as
    // root.
    if (entry_exists(start / "licenses" / "kivrel-LICENSE"))
        return start;
    fs::path dir = start;
    for (int level = 0; level < kProjectRootLevels; level++) {
        for (const char* marker : {".gitignore", ".git", "CMakeLists.txt"})
            if (entry_exists(dir / marker))
                return dir;
        fs::path parent = dir.parent_path();
        // At the file system's root the parent is the folder itself, and going on would repeat the
        // same tests.
        if (parent.empty() || parent == dir)
            break;
        dir = parent;
    }
    return start;
}

u32 parse_hex(const std::string& text, const std::string& context)
{
    // The rules of the C library's unsigned conversion with a 32-bit result, computed in 64 bits so that
    // a host whose unsigned long is wider reads every file the same way.
    size_t i = 0, n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        i++;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The prefix is skipped only when a hex digit follows; "0x" alone reads as the digit 0 and
    // stops at the 'x'.
    if (i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && psx_hex_digit(text[i + 2]) >= 0)
        i += 2;
    u64 value = 0;
    size_t digits = 0;
    bool too_big = false;
    for (; i < n && psx_hex_digit(text[i]) >= 0; i++, digits++) {
        value = value * 16 + static_cast<u64>(psx_hex_digit(text[i]));
        // Holding the value at 32 bits keeps the 64-bit product from wrapping on a long text,
        // which could bring it back into range; too_big remembers the overflow.
        if (value > 0xFFFFFFFFull) {
            too_big = true;
            value = 0xFFFFFFFFull;
        }
    }
    if (digits == 0)
        throw_bad_hex(text, context, "no hex digits");
    if (too_big)
        throw_bad_hex(text, context, "value above 0xFFFFFFFF");
    u32 v = static_cast<u32>(value);
    // A minus sign wraps modulo 2^32: "-10" gives 0xFFFFFFF0.
    return negative ? 0u - v : v;
}

u32 parse_hex_whole(const std::string& text, const std::string& context)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        begin++;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        end--;
    size_t digits = begin;
    if (end - begin > 2 && text[begin] == '0' && (text[begin + 1] == 'x' || text[begin + 1] == 'X'))
        digits += 2;
    // A sign fails here as a non-digit, and so does the 'x' of a bare "0x", which is too short to
    // count as a prefix.
    for (size_t i = digits; i < end; i++)
        if (psx_hex_digit(text[i]) < 0)
            throw_bad_hex(text, context, "not a whole hex number");
    if (digits == end)
        throw_bad_hex(text, context, "no hex digits");
    return parse_hex(text, context);
}

std::string derive_out_stem(const std::string& file_name)
{
    if (file_name.size() >= 4) {
        std::string tail = ascii_lower(file_name.substr(file_name.size() - 4));
        if (tail == ".bin" || tail == ".exe")
            return file_name.substr(0, file_name.size() - 4);
    }
    return file_name;
}

int pad_mode_from_string(const std::string& text, int fallback)
{
    std::string mode = ascii_lower(text);
    if (mode == "digital")
        return kPadModeDigital;
    if (mode == "analog")
        return kPadModeAnalog;
    if (mode == "hybrid")
        throw std::runtime_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
            "value. Use \"analog\" or \"digital\" here.");
    return fallback;
}

int pad_mode_from_settings_string(const std::string& text, int fallback)
{
    std::string mode = ascii_lower(text);
    if (mode == "digital")
        return kPadModeDigital;
    if (mode == "analog" || mode == "hybrid")
        return kPadModeAnalog;
    return fallback;
}

const char* pad_mode_to_string(int mode) { return mode == kPadModeDigital ? "digital" : "analog"; }

bool parse_aspect_ratio(const std::string& text, i32& width, i32& height)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    int w = 0, h = 0;
    if (!stoi_whole(text.substr(0, colon), w) || !stoi_whole(text.substr(colon + 1), h))
        return false;
    if (w < 1 || w > 99 || h < 1 || h > 99)
        return false;
    // Cross-multiplied to stay exact in integers, with both ends allowed: 4:3 compares 12 < 12 and
    // passes, 5:4 compares 15 < 16 and is refused.
    if (3 * w < 4 * h || 9 * w > 32 * h)  // narrower than 4:3 or wider than 32:9
        return false;
    width = w;
    height = h;
    return true;
}

}  // namespace KivrelV4

/*
 * Parses and orders versions, judges links, archive names and hexadecimal text, and reads and
 * hashes whole files. The version functions build on each other: version_satisfies strips the
 * operator of a range and leaves the ordering to compare_semver, which splits both texts with
 * parse_semver. The byte tests at the top are ASCII-only, so the locale has no say in a verdict.
 * The functions need no order of calls, and results travel through return values and out
 * parameters.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/sha256.h"
#include "mods/mod_versions.h"
#include "platform/file_io.h"

namespace KivrelV4 {

namespace {

// One run of ASCII digits that fits a signed 64-bit number; advances `pos` past it.
bool read_version_number(const std::string& text, size_t& pos, s64& out)
{
    const size_t start = pos;
    u64 value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        const u64 digit = static_cast<u64>(text[pos] - '0');
        // Tested before the multiplication, so value * 10 + digit cannot pass INT64_MAX. After
        // 922337203685477580 a digit 7 is taken, while 8 lowers the bound to 922337203685477579
        // and is refused.
        if (value > (static_cast<u64>(INT64_MAX) - digit) / 10)
            return false;
        value = value * 10 + digit;
        pos++;
    }
    out = static_cast<s64>(value);
    // False when there was no digit at all, which is how "1..2" fails at its second number.
    return pos > start;
}

int compare_bytes(const std::string& left, const std::string& right)
{
    // std::string compares its characters as unsigned bytes.
    const int c = left.compare(right);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool is_hex_digit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

u8 hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<u8>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<u8>(c - 'a' + 10);
    return static_cast<u8>(c - 'A' + 10);
}

// The characters a URI may hold, less the single quote: a link goes to the launcher, which hands it on.
bool is_uri_character(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminating NUL of the list, hence the separate test for c.
    return std::strchr("-._~:/?#[]@!$&()*+,;=%", c) != nullptr && c != 0;
}

}  // namespace

std::optional<Semver> parse_semver(const std::string& text)
{
    Semver v;
    // The first dash splits the text, so "1.0.0-rc-1" gives the core "1.0.0" and the pre-release
    // "rc-1".
    const size_t dash = text.find('-');
    const std::string core = dash == std::string::npos ? text : text.substr(0, dash);
    if (dash != std::string::npos)
        v.prerelease = text.substr(dash + 1);
    size_t pos = 0;
    // The bound is tested before core[pos++] reads, and that same read steps over the dot to the
    // next number.
    if (!read_version_number(core, pos, v.major) || pos >= core.size() || core[pos++] != '.')
        return std::nullopt;
    if (!read_version_number(core, pos, v.minor) || pos >= core.size() || core[pos++] != '.')
        return std::nullopt;
    if (!read_version_number(core, pos, v.patch) || pos != core.size())
        return std::nullopt;
    return v;
}

int compare_semver(const std::string& left, const std::string& right)
{
    const std::optional<Semver> a = parse_semver(left), b = parse_semver(right);
    // One unparsable side is enough to compare both as plain bytes.
    if (!a || !b)
        return compare_bytes(left, right);
    if (a->major != b->major)
        return a->major < b->major ? -1 : 1;
    if (a->minor != b->minor)
        return a->minor < b->minor ? -1 : 1;
    if (a->patch != b->patch)
        return a->patch < b->patch ? -1 : 1;
    // True when just one side has a pre-release: "1.0.0-rc" sorts before "1.0.0".
    if (a->prerelease.empty() != b->prerelease.empty())
        return a->prerelease.empty() ? 1 : -1;
    // Digits inside a pre-release have no numeric weight, so "rc10" sorts before "rc9".
    return compare_bytes(a->prerelease, b->prerelease);
}

bool version_satisfies(const std::string& version, const std::string& range)
{
    if (range.empty() || range == "*")
        return true;
    // The two-character operators come first; otherwise ">=1.0.0" would be taken as ">" followed
    // by "=1.0.0".
    if (range.rfind(">=", 0) == 0)
        return compare_semver(version, range.substr(2)) >= 0;
    if (range.rfind("<=", 0) == 0)
        return compare_semver(version, range.substr(2)) <= 0;
    if (range[0] == '>')
        return compare_semver(version, range.substr(1)) > 0;
    if (range[0] == '<')
        return compare_semver(version, range.substr(1)) < 0;
    if (range[0] == '^') {
        const std::string rest = range.substr(1);
        const std::optional<Semver> want = parse_semver(rest), have = parse_semver(version);
        // "^1.2.0" takes 1.10.0, but neither 2.0.0 nor 1.2.0-rc, which sorts below 1.2.0. Both
        // sides must parse here; there is no fallback to byte order for the major number.
        return want && have && want->major == have->major && compare_semver(version, rest) >= 0;
    }
    return version == range;
}

bool valid_web_url(const std::string& text)
{
    size_t scheme = 0;
    if (text.rfind("https://", 0) == 0)
        scheme = 8;
    else if (text.rfind("http://", 0) == 0)
        scheme = 7;
    else
        return false;
    for (size_t i = 0; i < text.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!is_uri_character(c))
            return false;
        // An escape needs two hexadecimal digits after the percent sign, so a link ending in "%4"
        // is refused.
        if (c == '%' && !(i + 2 < text.size() && is_hex_digit(text[i + 1]) && is_hex_digit(text[i + 2])))
            return false;
    }
    // The host: what follows any user part of the authority, before a port.
    const size_t authority_end = text.find_first_of("/?#", scheme);
    std::string host =
        text.substr(scheme, authority_end == std::string::npos ? std::string::npos : authority_end - scheme);
    // The user part goes first, since it may hold a colon that would otherwise be taken for the
    // start of the port.
    const size_t at = host.rfind('@');
    if (at != std::string::npos)
        host = host.substr(at + 1);
    std::string port;
    // A bracketed host holds colons of its own: "[::1]:8080" gives the host "::1" and the port
    // ":8080".
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos || close == 1)
            return false;
        port = host.substr(close + 1);
        if (!port.empty() && port[0] != ':')
            return false;
        host = host.substr(1, close - 1);
    } else {
        const size_t colon = host.find(':');
        if (colon != std::string::npos) {
            port = host.substr(colon);
            host = host.substr(0, colon);
        }
        if (host.find_first_of("[]") != std::string::npos)
            return false;
    }
    // Starts at 1 because port keeps its colon. A colon with no digits passes, and the number's
    // range is not checked.
    for (size_t i = 1; i < port.size(); i++)
        if (port[i] < '0' || port[i] > '9')
            return false;
    return !host.empty();
}

bool safe_archive_name(const std::string& text)
{
    if (text.empty() || text.size() > 512 || text[0] == '/' || text[0] == '\\')
        return false;
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (text.size() >= 2 && ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) && text[1] == ':')
        return false;
    // Backslashes become slashes before normalising, so "a\..\..\b" is seen as "../b" and refused
    // on every platform.
    std::string generic = text;
    for (char& c : generic)
        if (c == '\\')
            c = '/';
    const std::filesystem::path normal = std::filesystem::path(generic).lexically_normal();
    if (normal.empty())
        return false;
    // Normalising has already resolved inner steps: "a/b/../c" passes as "a/c", while "a/.."
    // becomes "." and fails. A trailing slash leaves an empty last element, so the caller removes
    // it from a folder's name first.
    for (const std::filesystem::path& element : normal) {
        const std::string e = element.string();
        if (e.empty() || e == "." || e == "..")
            return false;
    }
    return true;
}

bool parse_hex_bytes(const std::string& text, std::vector<u8>& out)
{
    std::string digits;
    for (char c : text)
        if (c != '_' && !std::strchr(" \t\n\v\f\r", c))
            digits += c;
    if (digits.size() % 2 != 0)
        return false;
    // An odd count returns before this and leaves out untouched; a bad digit later leaves the
    // bytes decoded so far. Use out only after true.
    out.clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        if (!is_hex_digit(digits[i]) || !is_hex_digit(digits[i + 1]))
            return false;
        out.push_back(static_cast<u8>(hex_value(digits[i]) << 4 | hex_value(digits[i + 1])));
    }
    return true;
}

bool read_file(const std::filesystem::path& path, std::vector<u8>& out, std::string* error)
{
    const std::string name = path.string();
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    FILE* f = platform_open_regular_file(name.c_str());
    if (!f)
        return fail("cannot open " + name);
    // The size is taken before anything is read, and no more than that is read: a file that grows while
    // it is read cannot pass the limit.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || st.st_size < 0 || static_cast<u64>(st.st_size) > kModReadFileMaxBytes) {
        std::fclose(f);
        return fail("archive is too large");
    }
    const size_t size = static_cast<size_t>(st.st_size);
    out.resize(size);
    size_t total = 0;
    // fread may deliver less than asked, so it is repeated until the size is reached or nothing
    // more comes. An empty file skips the loop and succeeds.
    while (total < size) {
        const size_t n = std::fread(out.data() + total, 1, size - total, f);
        if (n == 0)
            break;
        total += n;
    }
    // A file that shrank since its size was taken ends early without a stream error; the count
    // catches it.
    const bool failed = std::ferror(f) != 0 || total != size;
    std::fclose(f);
    if (failed)
        return fail("cannot read " + name);
    return true;
}

namespace {

std::string sha256_hex(const void* data, size_t size)
{
    u8 digest[32];
    psx_sha256_compute(data, size, digest);
    return psx_digest_hex(digest, sizeof digest);
}

}  // namespace

std::string fingerprint_text(const std::vector<u8>& bytes) { return sha256_hex(bytes.data(), bytes.size()); }

std::string fingerprint_text(const std::string& bytes) { return sha256_hex(bytes.data(), bytes.size()); }

bool parse_canonical_int64(const std::string& text, s64& out)
{
    try {
        size_t used = 0;
        out = std::stoll(text, &used, 10);
        // stoll accepts leading space, '+' and leading zeros, so the number is printed again and
        // compared: "007" comes back as "7" and fails. out has been written by then.
        return used == text.size() && std::to_string(out) == text;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace KivrelV4

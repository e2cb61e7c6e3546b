/*
 * Makes the disc image that a mod derives from the stock disc through an xdelta3 patch, and keeps
 * the results in a cache folder under the plan's fingerprint. build_or_reuse_derived_disc drives
 * this: an intact cached image is returned at once, otherwise a child process decodes the patch
 * into a temporary file, which gets its cached name only after its size and SHA-256 match.
 * Failures come back as an empty path or false, with the reason in the error string. Separately,
 * build_disc_index files the plan's disc writes and overlays by sector in the shared mod state.
 */
#include "mods/derived_disc.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/env.h"
#include "core/sha256.h"
#include "mods/mod_runtime.h"
#include "platform/atomic_file.h"
#include "platform/process.h"

// POSIX leaves this declaration to the program; run_xdelta_decode copies the list so that the
// decoder gets this process's environment.
extern char** environ;

namespace KivrelV4 {

namespace fs = std::filesystem;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The file name a CUE line names after its FILE keyword; false for any other line, and for a quoted name
// whose closing quote is missing.
bool cue_file_name(const std::string& line, std::string& name)
{
    size_t at = 0;
    while (at < line.size() && is_blank(line[at]))
        at++;
    // At least one character must follow the keyword, which also keeps the four reads below inside
    // the line.
    if (line.size() - at <= 4)
        return false;
    for (size_t k = 0; k < 4; k++)
        if (std::toupper(static_cast<unsigned char>(line[at + k])) != "FILE"[k])
            return false;
    at += 4;
    while (at < line.size() && is_blank(line[at]))
        at++;
    // A quoted name may hold blanks: FILE "Disc 1.bin" BINARY gives Disc 1.bin, where the unquoted
    // form would stop at Disc.
    if (at < line.size() && line[at] == '"') {
        size_t close = line.find('"', at + 1);
        if (close == std::string::npos)
            return false;
        name = line.substr(at + 1, close - at - 1);
    } else {
        size_t end = at;
        while (end < line.size() && !is_blank(line[end]))
            end++;
        name = line.substr(at, end - at);
    }
    // FILE "" names nothing, so the caller goes on to the next line.
    return !name.empty();
}

std::string lower_extension(const fs::path& image)
{
    std::string extension = image.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

}  // namespace

// An image that is not a CUE comes back unchanged and unopened. For a CUE the first usable FILE
// line wins, its name taken relative to the sheet's own folder; an absolute name replaces that
// folder.
fs::path raw_image_path(const fs::path& image, std::string& error)
{
    if (lower_extension(image) != ".cue")
        return image;
    std::ifstream sheet(image, std::ios::binary);
    if (!sheet) {
        error = "cannot open disc CUE: " + image.string();
        return {};
    }
    std::string line, name;
    while (std::getline(sheet, line)) {
        // The sheet is read in binary, so a CRLF line still ends in a carriage return, which would
        // otherwise become part of an unquoted name at the line's end.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (cue_file_name(line, name))
            return (image.parent_path() / name).lexically_normal();
    }
    error = "disc CUE has no source file: " + image.string();
    return {};
}

bool disc_image_is_chd(const fs::path& image) { return lower_extension(image) == ".chd"; }

// Compares the size alone, so it is cheap but says nothing of the content; cached_disc_intact adds
// the hash. A negative expected size is refused first, since the unsigned cast would turn it into
// a huge number.
bool valid_cached_disc(const fs::path& file, const ModResolution::DerivedDisc& disc)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || ec || disc.output_size < 0)
        return false;
    const std::uintmax_t size = fs::file_size(file, ec);
    return !ec && size == static_cast<std::uintmax_t>(disc.output_size);
}

// Follows the Windows argument rules, where backslashes are literal unless a quote comes after
// them. The run of backslashes is therefore counted and written only once the next character is
// known.
std::wstring quote_windows_argument(const std::wstring& argument)
{
    if (argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            backslashes++;
        } else if (c == L'"') {
            // Each pending backslash is doubled and one more escapes the quote: one backslash
            // before a quote becomes 2 * 1 + 1 = 3.
            quoted.append(2 * backslashes + 1, L'\\');
            quoted.push_back(c);
            backslashes = 0;
        } else {
            quoted.append(backslashes, L'\\');
            quoted.push_back(c);
            backslashes = 0;
        }
    }
    // Trailing backslashes now stand before the closing quote, so they are doubled, or the last
    // one would escape it.
    quoted.append(2 * backslashes, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

namespace {

constexpr const char* kSystemDecoder = "/usr/bin/xdelta3";

// Both paths are resolved first, so symbolic links and ".." cannot hide where the file really
// lies. Comparing whole components keeps /mods/ab from counting as inside /mods/a, as a text
// prefix test would have it.
bool inside_folder(const fs::path& folder, const fs::path& file)
{
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    const fs::path target = fs::weakly_canonical(file, ec);
    if (ec)
        return false;
    auto b = base.begin();
    auto t = target.begin();
    for (; b != base.end(); ++b, ++t)
        if (t == target.end() || *t != *b)
            return false;
    // The folder itself does not count: something must be left after its components.
    return t != target.end();
}

fs::path absolute_path(const fs::path& path)
{
    std::error_code ec;
    fs::path out = fs::absolute(path, ec);
    return ec ? path : out.lexically_normal();
}

}  // namespace

// A path set in the environment is returned without a look at the disk. When neither the copy
// beside the mods folder nor the system one exists, the first is returned, so the caller's error
// names the place to put it.
fs::path derived_disc_decoder(const fs::path& mods_root)
{
    if (const char* chosen = psx_env_value("KIVREL_XDELTA3"); chosen && chosen[0])
        return chosen;
    const fs::path beside = absolute_path(mods_root).parent_path() / "xdelta3";
    std::error_code ec;
    if (fs::is_regular_file(beside, ec) || !fs::is_regular_file(kSystemDecoder, ec))
        return beside;
    return kSystemDecoder;
}

// The options mean: overwrite the output, skip xdelta3's own checksums, decode, and take the next
// argument as the source. With those checksums off, the caller has to check the output itself, as
// build_or_reuse_derived_disc does by SHA-256.
bool run_xdelta_decode(const fs::path& decoder, const fs::path& source, const fs::path& patch, const fs::path& output,
                       std::string& error, long timeout_ms)
{
    // Absolute paths: a name that starts with '-' is then never read as an option.
    const std::vector<std::string> argv = {decoder.string(),
                                           "-f",
                                           "-n",
                                           "-d",
                                           "-s",
                                           absolute_path(source).string(),
                                           absolute_path(patch).string(),
                                           absolute_path(output).string()};
    std::vector<std::string> envp;
    for (char** e = environ; e && *e; e++)
        envp.emplace_back(*e);
    PlatformChild child;
    std::string reason;
    // Cleared so that the message below cannot report an errno left by an earlier call.
    errno = 0;
    if (!platform_spawn_child(absolute_path(decoder).string(), argv, envp, "", true, &child, &reason)) {
        error = "cannot start trusted xdelta3 decoder (errno " + std::to_string(errno) + ")";
        return false;
    }
    std::string said;
    int code = platform_child_wait_draining(&child, timeout_ms, &said, 4096);
    // Closed before the result is looked at, so every return below leaves no open child behind.
    platform_child_close(&child);
    if (code == 0)
        return true;
    // What the decoder says of its failure goes to the log; the user's message stays the one line below.
    if (!said.empty())
        std::fprintf(stderr, "kivrel: xdelta3: %s%s", said.c_str(), said.back() == '\n' ? "" : "\n");
    if (code == -2) {
        error = "trusted xdelta3 decoder did not finish in time and was stopped";
        return false;
    }
    // Without this, a code of -1 would go through the u32 cast below and be reported as
    // 4294967295.
    if (code < 0)
        code = 1;  // ended by a signal: no exit code to read
    error = "trusted xdelta3 decoder failed with exit code " + std::to_string(static_cast<u32>(code));
    return false;
}

// The size test comes first and spares hashing a whole image that cannot match. The digest is
// compared as text, so both sides must use the same letter case.
bool cached_disc_intact(const fs::path& file, const ModResolution::DerivedDisc& disc)
{
    if (!valid_cached_disc(file, disc))
        return false;
    u8 bytes[32];
    return psx_sha256_file(file.string().c_str(), bytes) == 0 && psx_digest_hex(bytes, 32) == disc.output_sha256;
}

namespace {

// 64 hex digits and ".bin" make 68 characters. Temporary files have longer names and fail this, so
// pruning never deletes one that another process is still writing.
bool cached_disc_name(const std::string& name)
{
    return name.size() == 68 && name.compare(64, 4, ".bin") == 0 && mod_valid_sha256_text(name.substr(0, 64));
}

// Marks `current` as the image in use now, then removes every other cached image except the one used
// last before it: a selection switched back and forth costs no rebuild, and no older copy stays.
void prune_derived_disc_cache(const fs::path& cache, const fs::path& current)
{
    std::error_code ec;
    // The write time serves as the time of last use. After A, B and A again, building C must keep
    // A; without this touch B would look newer and A would go.
    fs::last_write_time(current, fs::file_time_type::clock::now(), ec);
    std::vector<std::pair<fs::file_time_type, fs::path>> others;
    for (auto it = fs::directory_iterator(cache, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        if (it->path() == current || !cached_disc_name(it->path().filename().string()) ||
            !it->is_regular_file(entry_ec))
            continue;
        others.emplace_back(it->last_write_time(entry_ec), it->path());
    }
    std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The list runs newest first and entry 0 is the one kept, so removal starts at 1; with no
    // other image or just one, nothing is removed.
    for (size_t i = 1; i < others.size(); i++) {
        std::error_code ignored;
        fs::remove(others[i].second, ignored);
    }
}

}  // namespace

fs::path build_or_reuse_derived_disc(const fs::path& mods_root, const fs::path& stock_disc,
                                     const std::string& fingerprint, const fs::path& package_root,
                                     const ModResolution::DerivedDisc& disc, std::string& error)
{
    // The fingerprint becomes a file name, so only SHA-256 text is accepted; it must also fit
    // cached_disc_name for pruning to find the image later.
    if (!mod_valid_sha256_text(fingerprint)) {
        error = disc.package + ": derived disc has no plan fingerprint to be cached under";
        return {};
    }
    if (!inside_folder(package_root, disc.patch)) {
        error = disc.package + ": derived-disc patch path is unsafe";
        return {};
    }
    if (stock_disc.empty()) {
        error = disc.package + ": a derived disc is made from the stock disc, and no disc is chosen";
        return {};
    }
    const fs::path cache = absolute_path(mods_root / "cache");
    const fs::path cached = cache / (fingerprint + ".bin");
    // A cached image is taken only while its bytes are still the ones checked when it was built: a
    // changed copy of the right size is built again, never mounted.
    if (cached_disc_intact(cached, disc)) {
        prune_derived_disc_cache(cache, cached);
        return cached;
    }
    std::error_code ec;
    // The return value is false for a folder that already exists, so only the error code tells a
    // failure.
    fs::create_directories(cache, ec);
    if (ec) {
        error = "cannot create derived-disc cache: " + ec.message();
        return {};
    }
    const fs::path decoder = derived_disc_decoder(mods_root);
    if (!fs::is_regular_file(decoder, ec)) {
        error = "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string();
        return {};
    }
    const fs::path source = raw_image_path(stock_disc, error);
    if (source.empty())
        return {};
    // In the cache folder itself, so that publishing is a rename within one file system; the
    // process id keeps two running instances from writing the same file.
    const fs::path work = cache / (fingerprint + ".tmp." + std::to_string(static_cast<long>(getpid())));
    fs::remove(work, ec);
    std::printf("kivrel: building derived disc for %s...\n", disc.package.c_str());
    std::fflush(stdout);
    auto discard = [&work] {
        std::error_code ignored;
        fs::remove(work, ignored);
    };
    if (!run_xdelta_decode(decoder, source, disc.patch, work, error)) {
        discard();
        return {};
    }
    if (!valid_cached_disc(work, disc)) {
        discard();
        error = disc.package + ": derived disc has the wrong output size";
        return {};
    }
    u8 bytes[32];
    if (psx_sha256_file(work.string().c_str(), bytes) != 0 || psx_digest_hex(bytes, 32) != disc.output_sha256) {
        discard();
        error = disc.package + ": derived disc checksum failed";
        return {};
    }
    // The rename replaces an older file in one step, after the data is on disk, so a crash never leaves a
    // half-written file under the cached name.
    std::string why;
    if (!psx::atomic_publish_file(work.string(), cached.string(), &why)) {
        discard();
        error = "cannot publish derived-disc cache: " + why;
        return {};
    }
    std::printf("kivrel: cached derived disc %s\n", cached.string().c_str());
    std::fflush(stdout);
    prune_derived_disc_cache(cache, cached);
    return cached;
}

// The lists hold positions in the plan's vectors, in plan order, so this must run again after the
// vectors change.
void build_disc_index()
{
    RuntimeMods& m = mod_runtime_state();
    m.raw_write_index.clear();
    m.user_write_index.clear();
    m.raw_overlay_index.clear();
    m.user_overlay_index.clear();
    for (u64 i = 0; i < m.plan.writes.size(); i++) {
        const ModResolution::Write& w = m.plan.writes[i];
        // A disc write never crosses a sector: the manifest reader refuses one that would.
        if (w.target == ModPatchTarget::disc_raw)
            m.raw_write_index[static_cast<u32>(w.address / kModDiscRawSectorBytes)].push_back(i);
        else if (w.target == ModPatchTarget::disc_user)
            m.user_write_index[static_cast<u32>(w.address / kModDiscUserSectorBytes)].push_back(i);
    }
    for (u64 i = 0; i < m.plan.overlays.size(); i++) {
        const ModResolution::Overlay& o = m.plan.overlays[i];
        // With no data at offset 0, the last byte's position below would wrap around and the loop
        // would run over an enormous range.
        if (o.data.empty())
            continue;
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const u64 size = raw ? kModDiscRawSectorBytes : kModDiscUserSectorBytes;
        auto& index = raw ? m.raw_overlay_index : m.user_overlay_index;
        const u64 first = o.offset / size;
        // Taken from the last byte, not the end: with 2048-byte sectors, 16 bytes at offset 2040
        // end at byte 2055 and fall in sectors 0 and 1, while 8 bytes there stay in sector 0.
        const u64 last = (o.offset + o.data.size() - 1) / size;
        for (u64 sector = first; sector <= last; sector++)
            index[static_cast<u32>(sector)].push_back(i);
    }
}

}  // namespace KivrelV4

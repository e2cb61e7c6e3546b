/*
 * Builds the index of a texture pack from a folder and answers lookups in it. Creation resolves
 * the root, chooses between two folder layouts, reads the optional names, and turns each numeric
 * PNG name into a 64-bit key with one entry; a second file for a key marks that entry ambiguous.
 * The key set is then hashed into the pack's identity. Lookups hand out pointers into the pack's
 * own strings, so their results last no longer than the pack.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>

#include "core/env.h"
#include "hd_textures/hashes_pack_record.h"
#include "platform/file_io.h"
#include "platform/real_paths.h"

namespace fs = std::filesystem;

namespace {

using hashes_pack::EntryRecord;

// "Hashes.ini" holds one line a key; a file far larger than any pack's is not a names file.
constexpr u64 k_names_file_max_bytes = 16ull << 20;
const char* const k_names_file = "Hashes.ini";
// Kept in lower case because folder names are lowered before they are compared with it.
const char* const k_nested_suffix = "-texture-replacements";

std::string trim(const std::string& text)
{
    size_t begin = 0, end = text.size();
    // The cast matters here and in the other character tests: the <cctype> functions are undefined
    // for negative values, which a plain char can hold for bytes above 127.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        begin++;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        end--;
    return text.substr(begin, end - begin);
}

void write_error(char* buffer, size_t size, const std::string& message)
{
    // snprintf cuts the message to the buffer and always terminates it.
    if (buffer && size)
        std::snprintf(buffer, size, "%s", message.c_str());
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool parse_hex32(const std::string& text, u32* value)
{
    // Eight hex digits fill 32 bits exactly, so the limit keeps the sum below from overflowing.
    // Signs, spaces and a "0x" prefix are refused, and `value` is written on success alone.
    if (text.empty() || text.size() > 8)
        return false;
    u32 v = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        // "1A" gives 1, then 1 * 16 + 10 = 26.
        v = v * 16 +
            static_cast<u32>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    *value = v;
    return true;
}

bool is_regular_entry(const fs::path& path)
{
    std::error_code ec;
    // status() follows links, so a link to a regular file passes. A missing path or an error gives
    // false instead of an exception.
    return fs::is_regular_file(fs::status(path, ec));
}

bool is_folder(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(fs::status(path, ec));
}

// The numeric PNGs of a folder; false when the listing fails. Links are followed only to what lies inside
// the pack: a link leading out would let a pack read any file the user can.
bool list_numeric_pngs(const fs::path& dir, const std::string& real_root, std::vector<fs::path>* out)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return false;
    // A failed increment sets `ec` and turns the iterator into the end, so the loop stops and the
    // final return reports the failure. What was found before it stays in `out`.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        u32 first, second;
        // The numbers are discarded here, as the parse serves as a name filter; build_index parses
        // the names again for the keys. It comes first so that other files cost no file system
        // calls.
        if (hashes_pack::parse_png_filename(path.filename().string(), &first, &second) && is_regular_entry(path) &&
            platform_real_path_within(path.string(), real_root))
            out->push_back(path.lexically_normal());
    }
    return !ec;
}

bool has_numeric_png(const fs::path& dir, const std::string& real_root)
{
    std::vector<fs::path> found;
    list_numeric_pngs(dir, real_root, &found);
    return !found.empty();
}

// Key names from "Hashes.ini": "KEY = name" lines; "#" and "[" lines, lines without "=" and keys that do not
// parse are passed over, and a later line for a key replaces the earlier name. A missing or unreadable
// file gives no names.
std::map<u64, std::string> read_names(const fs::path& path)
{
    std::map<u64, std::string> names;
    std::vector<unsigned char> bytes;
    if (!platform_read_file(path.c_str(), &bytes, nullptr, k_names_file_max_bytes))
        return names;
    size_t start = 0;
    while (start < bytes.size()) {
        // The last line needs no newline, since the scan also stops at the end of the data.
        size_t end = start;
        while (end < bytes.size() && bytes[end] != '\n')
            end++;
        std::string line(bytes.begin() + start, bytes.begin() + end);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == '[')
            continue;
        const size_t eq = line.find('=');
        // The split is at the first "=", so a name may contain more of them: "1A-index = Wall =
        // left" names the key "Wall = left".
        if (eq == std::string::npos)
            continue;
        u32 first, second;
        if (!hashes_pack::parse_key_text(trim(line.substr(0, eq)), &first, &second))
            continue;
        const std::string value = trim(line.substr(eq + 1));
        // A line with an empty name is passed over and leaves an earlier name in place.
        if (!value.empty())
            names[hashes_pack::make_key(first, second)] = value;
    }
    return names;
}

// 32-bit FNV-1a over the sorted keys, each as its 8 bytes low first: the same key set always gives the
// same identity, whatever the files are called.
u32 key_set_identity(const HdTexturePack& pack)
{
    std::vector<u64> keys;
    keys.reserve(pack.entries.size());
    for (const auto& [key, entry] : pack.entries)
        keys.push_back(key);
    // The entries come out of a hash table in no fixed order, and FNV-1a depends on order, so the
    // keys are sorted first. Ambiguous keys are part of the set too.
    std::sort(keys.begin(), keys.end());
    u32 hash = 0x811C9DC5u;
    for (u64 key : keys)
        for (int i = 0; i < 8; i++) {
            // Taking the bytes by shifting gives the same hash whatever the machine's byte order.
            hash ^= static_cast<u8>(key >> (8 * i));
            hash *= 0x01000193u;
        }
    // 0 is what a null pack reports, so a hash of 0 is moved to 1.
    return hash ? hash : 1;
}

// Fills the pack from its root, or returns the message of the first failure.
const char* build_index(HdTexturePack& pack, const std::string& root_text)
{
    std::error_code ec;
    // The failure messages returned from here on are string literals, so the caller may use them
    // after the pack is freed.
    const fs::path root = fs::absolute(fs::path(root_text), ec).lexically_normal();
    if (ec || !is_folder(root))
        return "HD asset root is not a directory";
    // The root with its links resolved is the boundary that image files and the nested folder are
    // checked against.
    const std::string real_root = platform_real_path(root.string());
    if (real_root.empty())
        return "HD asset root is not a directory";
    pack.root = root.string();

    fs::path replacement_dir;
    fs::path names_file;
    // Two layouts are accepted. PNGs directly in the root make it the replacement folder, with the
    // names file taken from it or else from root.parent_path(); that file may be missing.
    // Otherwise the root must hold the names file and one nested replacement folder.
    if (has_numeric_png(root, real_root)) {
        replacement_dir = root;
        names_file = is_regular_entry(root / k_names_file) ? root / k_names_file : root.parent_path() / k_names_file;
    } else {
        if (!is_regular_entry(root / k_names_file))
            return "no numeric PNGs or Hashes.ini + replacement directory found";
        std::vector<fs::path> nested;
        fs::directory_iterator it(root, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = lower(it->path().filename().string());
            const size_t suffix = std::char_traits<char>::length(k_nested_suffix);
            if (name.size() >= suffix && name.compare(name.size() - suffix, suffix, k_nested_suffix) == 0 &&
                is_folder(it->path()) && platform_real_path_within(it->path().string(), real_root))
                nested.push_back(it->path());
        }
        // With none or several there is no telling which folder to use, so the pack is refused
        // rather than one being picked.
        if (nested.size() != 1)
            return "pack root must contain exactly one *-texture-replacements directory";
        replacement_dir = nested[0].lexically_normal();
        names_file = root / k_names_file;
    }
    pack.replacement_dir = replacement_dir.string();

    const std::map<u64, std::string> names = read_names(names_file);
    std::vector<fs::path> files;
    if (!list_numeric_pngs(replacement_dir, real_root, &files))
        return "failed to scan replacement directory";
    // Directory order is unspecified. Sorting fixes which of several files with one key supplies
    // the entry's path.
    std::sort(files.begin(), files.end());
    if (files.empty())
        return "replacement directory has no numeric PNGs";

    pack.entries.max_load_factor(1.0f);
    pack.first_numbers.max_load_factor(1.0f);
    for (const fs::path& file : files) {
        u32 first = 0, second = 0;
        hashes_pack::parse_png_filename(file.filename().string(), &first, &second);
        pack.image_file_count++;
        const u64 key = hashes_pack::make_key(first, second);
        auto found = pack.entries.find(key);
        // Different names can give one key, such as "1A-index.png" and "001a-INDEX.png". Three
        // such files add 3 to `image_file_count` but 1 to `ambiguous_count`, which counts keys and
        // so rises just when the flag is first set.
        if (found != pack.entries.end()) {
            if (!found->second.ambiguous)
                pack.ambiguous_count++;
            found->second.ambiguous = true;
            continue;
        }
        EntryRecord entry;
        entry.first = first;
        entry.second = second;
        entry.path = file.string();
        const auto name = names.find(key);
        if (name != names.end())
            entry.name = name->second;
        pack.entries.emplace(key, std::move(entry));
        pack.first_numbers.insert(first);
    }
    pack.named_key_count = names.size();
    pack.identity = key_set_identity(pack);
    return nullptr;
}

}  // namespace

namespace hashes_pack {

// Accepts exactly one dash, so "1A-2-3" is refused. The outputs are written after both halves have
// parsed and stay untouched on failure.
bool parse_key_text(const std::string& text, u32* first, u32* second)
{
    const size_t dash = text.find('-');
    if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos)
        return false;
    u32 a, b;
    if (!parse_hex32(text.substr(0, dash), &a))
        return false;
    const std::string rest = text.substr(dash + 1);
    // "index" is accepted in any letter case and stands for the any-palette value, so a file that
    // spells that value out in hex gets the same key.
    if (lower(rest) == "index")
        b = ANY_PALETTE;
    else if (!parse_hex32(rest, &b))
        return false;
    *first = a;
    *second = b;
    return true;
}

bool parse_png_filename(const std::string& path, u32* first, u32* second)
{
    const std::string name = fs::path(path).filename().string();
    // The extension is matched in any letter case, and a bare ".png" has no key and is refused.
    if (name.size() <= 4 || lower(name.substr(name.size() - 4)) != ".png")
        return false;
    return parse_key_text(name.substr(0, name.size() - 4), first, second);
}

// Ambiguous entries are returned as well, so callers must test the flag before using the path. The
// pointer leads into the pack's table and must not outlive it.
const EntryRecord* find_entry(const HdTexturePack& pack, u32 first, u32 second)
{
    const auto found = pack.entries.find(make_key(first, second));
    return found == pack.entries.end() ? nullptr : &found->second;
}

}  // namespace hashes_pack

extern "C" {

int hd_texture_pack_create(const char* root, HdTexturePack** out_pack, char* error, size_t error_size)
{
    if (error && error_size)
        error[0] = 0;
    if (!out_pack) {
        write_error(error, error_size, "out_pack is null");
        return 0;
    }
    *out_pack = nullptr;
    if (!root || !*root)
        root = psx_env_value("KIVREL_HD_TEXTURE_ROOT");
    if (!root || !*root) {
        write_error(error, error_size, "HD asset root is unset (KIVREL_HD_TEXTURE_ROOT)");
        return 0;
    }
    // Exceptions must not cross the C interface, so each one becomes an error message and 0. Until
    // release() the unique_ptr owns the pack and frees a half-built one on any failure.
    try {
        auto pack = std::make_unique<HdTexturePack>();
        if (const char* failure = build_index(*pack, root)) {
            write_error(error, error_size, failure);
            return 0;
        }
        *out_pack = pack.release();
        return 1;
    } catch (const std::exception& e) {
        write_error(error, error_size, e.what());
    } catch (...) {
        write_error(error, error_size, "HD texture pack creation failed");
    }
    return 0;
}

// The pack's destructor joins the decode worker, so this can wait for a decode in progress.
// Deleting null does nothing.
void hd_texture_pack_destroy(HdTexturePack* pack) { delete pack; }

void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* out)
{
    if (!out)
        return;
    *out = {};
    if (!pack)
        return;
    out->root = pack->root.c_str();
    out->replacement_dir = pack->replacement_dir.c_str();
    out->image_file_count = pack->image_file_count;
    // The table holds one entry for each key, ambiguous ones included: 10 keys of which 2 are
    // ambiguous give 8 replacements.
    out->replacements = pack->entries.size() - pack->ambiguous_count;
    out->ambiguous_count = pack->ambiguous_count;
    out->named_key_count = pack->named_key_count;
}

int hd_texture_pack_lookup(const HdTexturePack* pack, u32 first, u32 second, HdTexturePackEntry* out)
{
    if (out)
        *out = {};
    if (!pack)
        return -1;
    const EntryRecord* entry = hashes_pack::find_entry(*pack, first, second);
    if (!entry)
        return 0;
    if (entry->ambiguous)
        return 2;
    if (out) {
        // Reached for an unambiguous entry alone; in the other cases the record keeps the zeros
        // set above.
        out->first = entry->first;
        out->second = entry->second;
        out->path = entry->path.c_str();
        out->name = entry->name.c_str();
    }
    return 1;
}

u32 hd_texture_pack_identity(const HdTexturePack* pack) { return pack ? pack->identity : 0; }

int hd_texture_pack_has_texture(const HdTexturePack* pack, u32 checksum)
{
    // Tests the image checksum whatever the palette, so 1 does not promise a usable entry: a
    // checksum whose keys are all ambiguous is found too.
    return pack && pack->first_numbers.count(checksum) ? 1 : 0;
}
}

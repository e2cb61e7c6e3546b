/*
 * Builds a FolderTexturePack from a folder on disk and reports its figures. Creation gathers image
 * files with scan, sorts them, parses each name into a key and passes it to add_entry, the one
 * place that stores entries and keeps the three indexes in step with them. The configuration is
 * read after the files, so an alias can see which keys already have one. A bad name or option
 * becomes a note and the work goes on, while a scan failure or an exceeded entry limit makes
 * creation fail. The pack is released to the caller only when every step has succeeded.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>

#include "hd_textures/folder_pack_record.h"
#include "platform/file_io.h"
#include "platform/real_paths.h"

namespace fs = std::filesystem;

FolderTexturePack::FolderTexturePack()
{
    // The maps inside page groups do not exist yet, so add_entry sets the same load factor on them
    // as it makes each group.
    for (auto& map : upload_index)
        map.max_load_factor(1.0f);
    for (auto& map : page_index)
        map.max_load_factor(1.0f);
    name_index.max_load_factor(1.0f);
    // Everything is zeroed first, so just the options with a default other than 0 or false are
    // listed below. The configuration later overwrites single fields, and options it leaves out
    // keep these values.
    config = {};
    config.dump_texture_width_threshold = 16;
    config.dump_texture_height_threshold = 16;
    config.dump_vram_write_width_threshold = 128;
    config.dump_vram_write_height_threshold = 128;
    config.dump_vram_write_force_alpha_channel = true;
    config.reduce_palette_range = true;
}

namespace folder_pack {

namespace {

// The match is case-sensitive and makes a file no more than a candidate: creation still parses the
// full name and notes those it rejects.
const char* const k_prefixes[] = {"texupload-", "texpage-", "vram-write-"};

// Counting '\r' as blank lets files with CRLF line ends work, since read_config splits at '\n'
// alone. Text of blanks gives an empty string; otherwise a last non-blank exists and the length
// cannot underflow: "  a b \r" has its first at 2 and its last at 4, so 3 characters are kept.
std::string trim_config(const std::string& text)
{
    const char* const blanks = " \t\r\n";
    const size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// Quotes around a whole value are taken off and nothing else is done to it; an unquoted value loses a
// trailing " #" comment.
std::string unquote(const std::string& text)
{
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one. Because quotes are tested before the comment, "a #b.png" in quotes keeps its " #b.png".
    std::string value = trim_config(text);
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        return value.substr(1, value.size() - 2);
    const size_t comment = value.find(" #");
    if (comment != std::string::npos)
        value = trim_config(value.substr(0, comment));
    return value;
}

// Changes A to Z and leaves other bytes alone, so the result does not depend on the locale and
// UTF-8 sequences survive.
std::string ascii_lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The message goes through "%s" because it can hold file names or system text with percent signs.
// A long one is cut and still terminated; a null or zero-sized buffer is skipped.
void set_error(char* buffer, size_t size, const std::string& message)
{
    if (buffer && size)
        std::snprintf(buffer, size, "%s", message.c_str());
}

bool starts_with_prefix(const std::string& name)
{
    // Searching backwards from position 0 can match at the start of the name and nowhere else, so
    // this is a prefix test without a search through the rest.
    for (const char* prefix : k_prefixes)
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// The image files of the replacements folder, bounded in entries, depth and files.
// Links are followed only to what the pack holds, so that a pack cannot make the program read any file
// the user can; folders behind links are not entered.
const char* scan(FolderTexturePack& pack, const fs::path& dir, const std::string& real_root,
                 std::vector<fs::path>* files, std::string* message)
{
    // Null means success, including a folder that does not exist, which yields an empty pack. On
    // failure the returned text may point into *message, so the caller must use it before changing
    // that string.
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    if (!fs::is_directory(status)) {
        if (ec && ec != std::errc::no_such_file_or_directory) {
            *message = "cannot inspect replacement directory: " + ec.message();
            return message->c_str();
        }
        return nullptr;
    }
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    u64 visited = 0;
    // The error_code overloads report a failed step through ec instead of throwing; the loop then
    // stops and the check after it turns the error into a failure.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Counts everything met, directories and unrelated files too, so a huge tree with few
        // images is also stopped.
        if (++visited > MAX_SCAN_ENTRIES)
            return "texture replacement directory scan limit exceeded";
        const fs::directory_entry& entry = *it;
        // Direct children of the folder have depth 0. A directory at the limit is not entered, but
        // a file there still goes on to the checks below; each entry at this depth adds a note.
        if (it.depth() >= MAX_NESTING) {
            note(pack, "replacement nesting exceeds 16 levels");
            std::error_code type_ec;
            if (entry.is_directory(type_ec) && !entry.is_symlink(type_ec))
                it.disable_recursion_pending();
        }
        std::error_code type_ec;
        if (!entry.is_regular_file(type_ec))
            continue;
        const std::string name = entry.path().filename().string();
        if (!starts_with_prefix(name))
            continue;
        // The regular-file test above follows links, so it accepts a link to a file anywhere. This
        // check drops one whose real target lies outside the pack's root; a target elsewhere in
        // the pack, beside the replacements folder, is allowed.
        if (entry.is_symlink(type_ec) && !platform_real_path_within(entry.path().string(), real_root))
            continue;
        if (!image_extension(name)) {
            note(pack, "unsupported replacement image format");
            continue;
        }
        if (files->size() >= MAX_FILES)
            return "texture replacement file limit (262144) exceeded";
        files->push_back(entry.path());
    }
    if (ec) {
        *message = "cannot scan replacement directory: " + ec.message();
        return message->c_str();
    }
    return nullptr;
}

// Leaves *out untouched for an unknown word, so a misspelt boolean keeps the option's earlier
// value.
bool read_bool(const std::string& value, bool* out)
{
    const std::string v = ascii_lower(value);
    if (v == "1" || v == "true" || v == "yes" || v == "on")
        *out = true;
    else if (v == "0" || v == "false" || v == "no" || v == "off")
        *out = false;
    else
        return false;
    return true;
}

// A limit given in mebibytes; 64 and above are 64 MiB.
u64 mebibyte_limit(u32 value) { return value < 64 ? u64{value} * 1048576 : DEFAULT_BUDGET; }

// Looks the key up by exact, case-sensitive name, first among the numbers, then the booleans, then
// the cache limits. Each table row points into pack.config, so a match is written straight to its
// field, and an option given twice ends with the later valid value.
void set_option(FolderTexturePack& pack, const std::string& key, const std::string& value)
{
    FolderTexturePackConfig& c = pack.config;
    const struct {
        const char* key;
        u16* option;
    } numbers[] = {
        {"MaxVRAMWriteSplits", &c.max_vram_write_splits},
        {"MaxVRAMWriteCoalesceWidth", &c.max_vram_write_coalesce_width},
        {"MaxVRAMWriteCoalesceHeight", &c.max_vram_write_coalesce_height},
        {"DumpTextureWidthThreshold", &c.dump_texture_width_threshold},
        {"DumpTextureHeightThreshold", &c.dump_texture_height_threshold},
        {"DumpVRAMWriteWidthThreshold", &c.dump_vram_write_width_threshold},
        {"DumpVRAMWriteHeightThreshold", &c.dump_vram_write_height_threshold},
    };
    const struct {
        const char* key;
        bool* option;
    } bools[] = {
        {"DumpTexturePages", &c.dump_texture_pages},
        {"DumpFullTexturePages", &c.dump_full_texture_pages},
        {"DumpTextureForceAlphaChannel", &c.dump_texture_force_alpha_channel},
        {"DumpVRAMWriteForceAlphaChannel", &c.dump_vram_write_force_alpha_channel},
        {"DumpC16Textures", &c.dump_c16_textures},
        {"ReducePaletteRange", &c.reduce_palette_range},
        {"ConvertCopiesToWrites", &c.convert_copies_to_writes},
        {"ReplacementScaleLinearFilter", &c.replacement_scale_linear_filter},
    };
    for (const auto& n : numbers)
        if (key == n.key) {
            if (!number(value, n.option, 10))
                note(pack, "invalid config.yaml integer: " + key);
            return;
        }
    for (const auto& b : bools)
        if (key == b.key) {
            if (!read_bool(value, b.option))
                note(pack, "invalid config.yaml boolean: " + key);
            return;
        }
    if (key == "MaxHashCacheEntries" || key == "MaxHashCacheVRAMUsageMB" || key == "MaxReplacementCacheVRAMUsage") {
        u32 v;
        if (!number(value, &v, 10)) {
            note(pack, "invalid config.yaml cache limit: " + key);
            return;
        }
        // The entry count is clamped to its maximum rather than refused, so an oversized value
        // still takes effect as the largest allowed.
        if (key == "MaxHashCacheEntries")
            pack.hash_cache_entries = std::min<u64>(v, MAX_HASH_CACHE_ENTRIES);
        else if (key == "MaxHashCacheVRAMUsageMB")
            pack.snapshot_budget = mebibyte_limit(v);
        else
            pack.decode_budget = mebibyte_limit(v);
        return;
    }
    note(pack, "unsupported config.yaml option: " + key);
}

// Judges the text alone, without touching the disk; links are left to add_alias.
bool safe_alias_path(const std::string& value)
{
    if (value.empty())
        return false;
    const fs::path path(value);
    // Joining a rooted path to the replacements folder would discard that folder. On Windows
    // "C:a.png" and "\a.png" are not absolute yet still have a root, hence the two extra tests.
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory())
        return false;
    // Compares whole components: "../a.png" is refused while "a..b.png" passes.
    for (const fs::path& part : path)
        if (part == "..")
            return false;
    return image_extension(value);
}

void add_alias(FolderTexturePack& pack, const FolderTextureKey& key, const std::string& value)
{
    if (!safe_alias_path(value)) {
        note(pack, "unsupported alias path");
        return;
    }
    // Alias targets are relative to the replacements folder, not to the pack's root where the
    // configuration lies.
    const fs::path target = fs::path(pack.replacements_dir) / value;
    std::error_code ec;
    // The target is followed through links only to what the pack holds.
    if (!fs::is_regular_file(fs::status(target, ec)) ||
        !platform_real_path_within(target.string(), platform_real_path(pack.root))) {
        note(pack, "alias target missing");
        return;
    }
    // An existing entry wins silently, whether it came from a file or from an earlier alias.
    // Without this test add_entry would take the alias for a duplicate and mark the entry
    // ambiguous.
    if (pack.name_index.count(stem(key)))
        return;
    // Since duplicates were dealt with above, this fails just at the entry limit. The exception
    // passes up through the configuration reader to folder_texture_pack_create, which turns it
    // into its error text and returns 0.
    std::string error;
    if (!add_entry(pack, key, target.string(), &error))
        throw std::length_error(error);
}

// The "config.yaml" beside the replacements: missing is no configuration, too large a note.
void load_config(FolderTexturePack& pack)
{
    const std::string path = (fs::path(pack.root) / "config.yaml").string();
    if (platform_nothing_at(path.c_str()))
        return;
    uint64_t size = 0;
    std::string error;
    if (!platform_file_size(path.c_str(), &size, &error)) {
        // A file that vanished since the test above counts as no configuration and adds no note.
        if (errno != ENOENT)
            note(pack, "config.yaml exceeds 1 MiB");
        return;
    }
    if (size > MAX_CONFIG_BYTES) {
        note(pack, "config.yaml exceeds 1 MiB");
        return;
    }
    std::vector<unsigned char> bytes;
    // The limit is passed again because the file may have grown since its size was taken.
    if (!platform_read_file(path.c_str(), &bytes, nullptr, MAX_CONFIG_BYTES))
        return;
    read_config(pack, std::string(bytes.begin(), bytes.end()));
}

}  // namespace

// The count goes up even when the text is no longer stored, so it stays exact. The size is tested
// before appending, so the stored text may pass the limit by the last note added.
void note(FolderTexturePack& pack, const std::string& text)
{
    pack.notes_count++;
    if (pack.notes.size() > MAX_NOTES_STORED)
        return;
    if (!pack.notes.empty())
        pack.notes += "; ";
    pack.notes += text;
}

// Returns false just at the entry limit; a duplicate is a success that stores nothing. Two files
// in different subfolders with the same key leave one entry, holding the first path, and raise
// ambiguous_count by 1; a third changes nothing more.
bool add_entry(FolderTexturePack& pack, const FolderTextureKey& key, const std::string& path, std::string* error)
{
    const std::string name = stem(key);
    const auto known = pack.name_index.find(name);
    if (known != pack.name_index.end()) {
        Entry& first = pack.entries[known->second];
        if (!first.ambiguous) {
            first.ambiguous = true;
            pack.ambiguous_count++;
        }
        return true;
    }
    if (pack.entries.size() >= MAX_ENTRIES) {
        *error = "texture replacement entry limit (262144) exceeded";
        return false;
    }
    // The indexes hold positions, not pointers, because the entries may move as their vector
    // grows. This value is right only if the push_back below is the next one made, and the public
    // decode handle is this position plus 1.
    const u64 position = pack.entries.size();
    pack.name_index.emplace(name, position);
    if (key.page) {
        // Page entries are grouped by mode and rectangle, then by hash, so one group serves all
        // the textures replacing the same region. Its rectangle fields are rewritten with equal
        // values whenever another entry joins.
        PageGroup& group = pack.page_index[key.mode][page_rect_key(key.x, key.y, key.region_width, key.region_height)];
        group.entries.max_load_factor(1.0f);
        group.x = key.x;
        group.y = key.y;
        group.region_width = key.region_width;
        group.region_height = key.region_height;
        group.entries[key.texture_hash].push_back(position);
    } else {
        pack.upload_index[key.mode][key.texture_hash].push_back(position);
    }
    pack.entries.push_back({key, path, false});
    return true;
}

// Reads a small line-based subset of YAML: top-level options, and one level of indented entries
// under "Aliases". Lines are split up front because a block value takes the line after its key. A
// bad line costs a note and is skipped.
void read_config(FolderTexturePack& pack, const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    bool in_aliases = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& raw = lines[i];
        const std::string line = trim_config(raw);
        // Blank and comment lines are passed over before the indentation is looked at, so they do
        // not end the alias section.
        if (line.empty() || line[0] == '#')
            continue;
        if (raw.size() > MAX_CONFIG_LINE) {
            note(pack, "oversized config.yaml line");
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            note(pack, "unsupported config.yaml syntax");
            continue;
        }
        const std::string key = unquote(line.substr(0, colon));
        std::string value = unquote(line.substr(colon + 1));
        // Indentation is read from the raw line, as trimming has removed it from the other; raw
        // cannot be empty here because its trimmed form is not.
        if (raw[0] == ' ' || raw[0] == '\t') {
            if (!in_aliases) {
                note(pack, "unsupported nested config.yaml option: " + key);
                continue;
            }
            FolderTextureKey parsed;
            if (!folder_texture_parse_name(key.c_str(), &parsed)) {
                note(pack, "invalid alias key");
                continue;
            }
            // A block marker takes its path from the next line, which needs at least 4 blanks of
            // indentation: "|" followed by "    sub/a.png" gives "sub/a.png". A next line of 4 or
            // more blanks is accepted here too, but its empty value is then refused as an alias
            // path.
            if (value == "|" || value == "|-" || value == ">" || value == ">-") {
                const std::string next = i + 1 < lines.size() ? lines[i + 1] : std::string();
                const size_t indent = next.find_first_not_of(" \t");
                if (i + 1 >= lines.size() || (indent != std::string::npos && indent < 4) ||
                    (indent == std::string::npos && next.size() < 4)) {
                    note(pack, "unsupported alias block");
                    continue;
                }
                value = trim_config(next);
                // Skips the line just used as the value. When the block is refused this is not
                // reached, and that line is read as an entry of its own.
                i++;
            }
            add_alias(pack, parsed, value);
            continue;
        }
        if (key == "Aliases") {
            in_aliases = true;
            continue;
        }
        // Any other top-level key closes the section, so indented lines after it are noted as
        // unsupported until "Aliases" appears again.
        in_aliases = false;
        set_option(pack, key, value);
    }
}

}  // namespace folder_pack

extern "C" {

int folder_texture_pack_create(const char* root, FolderTexturePack** out, char* error, size_t error_size)
{
    using namespace folder_pack;
    // Both outputs are cleared before any check, so every failure leaves *out null and no stale
    // text in the buffer.
    if (error && error_size)
        error[0] = 0;
    if (out)
        *out = nullptr;
    if (!out || !root || !*root) {
        set_error(error, error_size, "texture pack root is unset");
        return 0;
    }
    try {
        // Owned here until release, so each early return and each exception frees the half-built
        // pack.
        auto pack = std::make_unique<FolderTexturePack>();
        std::error_code ec;
        fs::path base = fs::absolute(fs::path(root), ec).lexically_normal();
        if (ec) {
            set_error(error, error_size, "texture pack root is not a directory");
            return 0;
        }
        // A trailing slash survives normalisation as an empty last component. Taking it off lets
        // the name test below see "replacements" in "game/replacements/".
        if (base.has_filename() == false && base.has_parent_path())
            base = base.parent_path();
        const fs::file_status status = fs::status(base, ec);
        if (fs::exists(status) && !fs::is_directory(status)) {
            set_error(error, error_size, "texture pack root is not a directory");
            return 0;
        }
        fs::path replacements = base / "replacements";
        // Given "/packs/game/Replacements", the root becomes "/packs/game" and the dumps go to
        // "/packs/game/dumps", just as if the parent had been named.
        if (ascii_lower(base.filename().string()) == "replacements") {
            replacements = base;
            base = base.parent_path();
        }
        pack->root = base.string();
        pack->replacements_dir = replacements.string();
        pack->dumps_dir = (base / "dumps").string();

        std::vector<fs::path> files;
        std::string message;
        // The real path of the pack's root, not of the replacements folder, is the boundary for
        // links.
        if (const char* failure = scan(*pack, replacements, platform_real_path(base.string()), &files, &message)) {
            set_error(error, error_size, failure);
            return 0;
        }
        // Directory iteration has no fixed order. Sorting makes entry numbers, and which of two
        // duplicates comes first, the same on each run over an unchanged folder.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            FolderTextureKey key;
            if (!folder_texture_parse_name(file.filename().string().c_str(), &key)) {
                note(*pack, "invalid or unsupported replacement filename");
                continue;
            }
            if (!add_entry(*pack, key, file.string(), &message)) {
                set_error(error, error_size, message);
                return 0;
            }
        }
        // Must follow the files, or an alias would enter the index first and the file of the same
        // key would make it ambiguous.
        load_config(*pack);
        // Copied after the configuration, which may have changed the budget.
        pack->worker->decode_budget = pack->decode_budget;
        *out = pack.release();
        return 1;
    } catch (const std::bad_alloc&) {
        // No exception may leave a function with C linkage that C callers use, so each kind ends
        // as an error text and a return of 0.
        set_error(error, error_size, "texture pack allocation failed");
    } catch (const std::exception& e) {
        set_error(error, error_size, e.what());
    } catch (...) {
        set_error(error, error_size, "texture pack allocation failed");
    }
    return 0;
}

void folder_texture_pack_destroy(FolderTexturePack* pack)
{
    // Every observed dump is written before the pack goes; decodes still queued are dropped.
    if (pack)
        folder_texture_pack_flush_dumps(pack, nullptr, 0);
    // The flush result is not looked at, so a failed dump does not keep the pack alive. Deleting
    // null does nothing.
    delete pack;
}

void folder_texture_pack_get_info(FolderTexturePack* pack, FolderTexturePackInfo* out)
{
    if (!out)
        return;
    *out = {};
    if (!pack)
        return;
    // The text is rebuilt in the pack because the caller gets a bare pointer to it; the next call
    // replaces it, and destroying the pack ends both it and the root pointer.
    pack->info_text = pack->notes;
    if (!pack->tracking_error.empty())
        pack->info_text += "; " + pack->tracking_error;
    out->root = pack->root.c_str();
    out->notes = pack->info_text.c_str();
    out->replacements = pack->entries.size();
    out->ambiguous = pack->ambiguous_count;
    // Counts notes whose text was dropped as well, so it can exceed the number readable in the
    // text.
    out->ignored = pack->notes_count;
    out->dumped_textures = pack->dumped_textures;
    out->snapshot_bytes = pack->snapshot_bytes;
    for (const std::shared_ptr<folder_pack::Source>& source : pack->sources)
        if (source->pending) {
            ++out->pending_dump_sources;
            out->pending_dump_records += source->observations.size();
        }
    {
        // The worker shares these figures, so they are read under its lock and belong to one
        // moment.
        std::lock_guard<std::mutex> guard(pack->worker->mutex);
        out->decoded_images = pack->worker->decoded_images;
        out->decode_evictions = pack->worker->decode_evictions;
        out->decoded_bytes = pack->worker->decoded_bytes;
    }
}

// A null pack gives all zeros and false, not the constructor's defaults: the texture width
// threshold is then 0, not 16.
void folder_texture_pack_get_config(const FolderTexturePack* pack, FolderTexturePackConfig* out)
{
    if (!out)
        return;
    *out = pack ? pack->config : FolderTexturePackConfig{};
}

int folder_texture_pack_linear_filter(const FolderTexturePack* pack)
{
    return pack && pack->config.replacement_scale_linear_filter ? 1 : 0;
}

u64 folder_texture_pack_revision(const FolderTexturePack* pack) { return pack ? pack->revision : 0; }
}

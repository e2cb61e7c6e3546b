/*
 * Reads the translation files and fills g_xlate from them. load_tables_locked empties the old
 * tables, walks the folder in name order, parses each file and hands the document to one reader
 * per kind of record. Readers drop a record that fails their checks and go on with the next, so
 * one bad entry does not cost the file. At the end the loader sets the pending counters, the apply
 * switch and the dispatch slot, all while its caller holds the mutex.
 */
#include "mods/text_xlate_tables.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <toml.hpp>

#include "platform/file_io.h"
#include "platform/toml_text.h"
#include "psx_hex.h"

XlateState g_xlate;

namespace {

namespace fs = std::filesystem;

// A table file is written by hand: far below this, and nested only a few levels deep.
constexpr uint64_t kTableFileMaxBytes = 64ull << 20;
constexpr size_t kTableMaxNesting = 64;

// For an empty language or these two names entries still load, but labels, VRAM patches and
// separators do not, and apply_armed ends up false.
bool language_active(const std::string& lang) { return !lang.empty() && lang != "off" && lang != "jp"; }

// A key of the wrong kind counts as absent.
const toml::value* find_key(const toml::table& t, const std::string& key)
{
    auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}
std::string text_or(const toml::table& t, const std::string& key, const std::string& fallback)
{
    const toml::value* v = find_key(t, key);
    return v && v->is_string() ? v->as_string().str : fallback;
}
bool has_text(const toml::table& t, const std::string& key)
{
    const toml::value* v = find_key(t, key);
    return v && v->is_string();
}
// On failure `out` keeps what it held, so a caller can preload a default. Only the low 32 bits are
// kept: -1 becomes 0xFFFFFFFF.
bool integer_of(const toml::table& t, const std::string& key, u32* out)
{
    const toml::value* v = find_key(t, key);
    if (!v || !v->is_integer())
        return false;
    *out = static_cast<u32>(static_cast<u64>(v->as_integer()));
    return true;
}
// The text for the language in force: its own key when present (even empty), else "en"'s.
std::string translation_of(const toml::table& t, const std::string& lang, const std::string& suffix = "")
{
    if (has_text(t, lang + suffix))
        return text_or(t, lang + suffix, "");
    return text_or(t, "en" + suffix, "");
}

// Anything not recognised, mixed case such as "Ffff" included, means NUL.
u32 term_mode(const std::string& term)
{
    if (term == "ffff" || term == "FFFF")
        return XLATE_TERM_FFFF;
    if (term == "none")
        return XLATE_TERM_NONE;
    return XLATE_TERM_NUL;
}

// The array of tables under `key`, or null when the root has none (or something else there).
const toml::array* tables_under(const toml::value& doc, const char* key)
{
    if (!doc.is_table())
        return nullptr;
    const toml::value* v = find_key(doc.as_table(), key);
    return v && v->is_array() ? &v->as_array() : nullptr;
}

// Calls `read` with each table of the array under `key`; elements of another kind are skipped.
template <typename Read>
void for_each_table(const toml::value& doc, const char* key, Read read)
{
    if (const toml::array* list = tables_under(doc, key))
        for (const toml::value& element : *list)
            if (element.is_table())
                read(element.as_table());
}

struct LoadCounts {
    size_t entries = 0, labels = 0, patches = 0, files = 0;
};

void read_entries(const toml::value& doc, const std::string& lang, LoadCounts& counts)
{
    for_each_table(doc, "entry", [&](const toml::table& t) {
        std::vector<u8> source = hex_to_bytes(text_or(t, "src_hex", ""));
        std::string text = translation_of(t, lang);
        if (source.empty() || text.empty())
            return;
        const u32 term = term_mode(text_or(t, "term", "nul"));
        // A later entry with the same source bytes replaces this one, yet both are counted. The
        // text is copied because an in-place message may still need it below.
        g_xlate.table[xlate_string_hash(source.data(), source.size())] = TableEntry{text, term};
        ++counts.entries;
        u32 ram_addr = 0;
        if (integer_of(t, "ram_addr", &ram_addr) && ram_addr != 0)
            g_xlate.msg_inplace.push_back(MsgInplace{ram_addr, std::move(source), std::move(text), term, false});
    });
}

void read_glyph_labels(const toml::value& doc, const std::string& lang, LoadCounts& counts)
{
    for_each_table(doc, "glyph_label", [&](const toml::table& t) {
        u32 addr = 0;
        if (!integer_of(t, "addr", &addr) || addr == 0 || !has_text(t, "src_hex"))
            return;
        std::vector<u8> expected = hex_to_bytes(text_or(t, "src_hex", ""));
        std::string text = translation_of(t, lang);
        // Without a width key the label is as wide as its source bytes; a given width may be
        // larger but not smaller.
        u32 width = static_cast<u32>(expected.size());
        integer_of(t, "width", &width);
        if (expected.empty() || text.empty() || width == 0 || width < expected.size())
            return;
        g_xlate.glyph_labels.push_back(GlyphLabel{addr, width, std::move(expected), std::move(text), false});
        ++counts.labels;
    });
}

void read_vram_patches(const toml::value& doc, const std::string& lang, LoadCounts& counts)
{
    for_each_table(doc, "vram_patch", [&](const toml::table& t) {
        if (!has_text(t, "src_hex"))
            return;
        // A missing x or y becomes -1 and a missing w or h 0, so an incomplete rectangle fails the
        // range check below.
        u32 ux = static_cast<u32>(-1), uy = static_cast<u32>(-1), uw = 0, uh = 0;
        integer_of(t, "x", &ux);
        integer_of(t, "y", &uy);
        integer_of(t, "w", &uw);
        integer_of(t, "h", &uh);
        const i32 x = static_cast<i32>(ux), y = static_cast<i32>(uy), w = static_cast<i32>(uw),
                  h = static_cast<i32>(uh);
        // VRAM is 1024 by 512 halfwords: x 1000 with w 24 just fits, w 25 does not. The sum is
        // 64-bit, so a huge w cannot wrap past the check.
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || static_cast<int64_t>(x) + w > 1024 ||
            static_cast<int64_t>(y) + h > 512)
            return;
        std::vector<u16> expected = hex_to_halfwords(text_or(t, "src_hex", ""));
        std::vector<u16> replacement = hex_to_halfwords(translation_of(t, lang, "_hex"));
        const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
        // vram_patches_apply_locked indexes both vectors by w and h with no check of its own, so
        // the sizes must be exact here.
        if (expected.size() != pixels || replacement.size() != pixels)
            return;
        g_xlate.vram_patches.push_back(VramPatch{x, y, w, h, std::move(expected), std::move(replacement), 0});
        ++counts.patches;
    });
}

void read_separators(const toml::value& doc)
{
    for_each_table(doc, "msg_sep", [&](const toml::table& t) {
        u32 addr = 0;
        if (integer_of(t, "addr", &addr) && addr != 0)
            g_xlate.msg_seps.push_back(NulSep{addr, false});
    });
}

// One table file: false when it cannot be read or is not TOML, and then nothing of it is kept.
bool parse_table_file(const fs::path& path, toml::value* doc)
{
    std::vector<unsigned char> bytes;
    if (!platform_read_file(path.string().c_str(), &bytes, nullptr, kTableFileMaxBytes))
        return false;
    if (!platform_toml_text_check(bytes.data(), bytes.size(), kTableMaxNesting, nullptr))
        return false;
    // The document is assigned only after parsing succeeds; a syntax error throws and is turned
    // into false, so one bad file does not stop the load.
    try {
        std::istringstream stream(std::string(bytes.begin(), bytes.end()));
        *doc = toml::parse(stream, path.string());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

// Loader and lookups must agree on this function, since the keys of `inv` are tested against those
// of `table`. No bytes at all give the seed.
u64 xlate_string_hash(const u8* bytes, size_t n)
{
    u64 h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= bytes[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

// Thus "814" gives 0x81 alone, while "81 40" gives nothing, because its second pair starts with a
// space.
std::vector<u8> hex_to_bytes(std::string_view text)
{
    std::vector<u8> out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = psx_hex_digit(text[i]), lo = psx_hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        out.push_back(static_cast<u8>(hi << 4 | lo));
    }
    return out;
}

// "40813412" gives 0x8140 and 0x1234; three bytes give nothing.
std::vector<u16> hex_to_halfwords(std::string_view text)
{
    const std::vector<u8> bytes = hex_to_bytes(text);
    if (bytes.empty() || bytes.size() % 2)
        return {};
    std::vector<u16> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<u16>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

void load_tables_locked()
{
    XlateState& x = g_xlate;
    x.table.clear();
    x.table.max_load_factor(1.0f);
    x.glyph_labels.clear();
    x.vram_patches.clear();
    x.msg_inplace.clear();
    x.msg_seps.clear();
    x.glyph_pending = x.msg_inplace_pending = x.msg_sep_pending = 0;
    x.vram_patch_n = 0;
    // Captures outlive a reload; only their flags are recomputed. They are cleared here already
    // because the return below skips the second pass.
    for (auto& [hash, captured] : x.inv)
        captured.translated = false;

    std::error_code ec;
    if (x.dir.empty() || !fs::exists(fs::status(x.dir, ec))) {
        x.apply_armed = false;
        // Refreshed on this path too, or the slot would go on matching the switches as they stood
        // before.
        xlate_dispatch_slot_refresh();
        return;
    }
    const bool active = language_active(x.lang);

    std::vector<fs::path> files;
    // An error ends the walk with the files found so far. The type query has its own error code,
    // so one entry that cannot be examined does not stop the rest.
    for (fs::directory_iterator it(x.dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->path().extension() == ".toml" && it->is_regular_file(type_ec))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());

    LoadCounts counts;
    for (const fs::path& path : files) {
        toml::value doc;
        if (!parse_table_file(path, &doc))
            continue;
        // Entries are read even for an inactive language, so that captured strings can still be
        // marked as translated.
        read_entries(doc, x.lang, counts);
        if (active) {
            read_glyph_labels(doc, x.lang, counts);
            read_vram_patches(doc, x.lang, counts);
            read_separators(doc);
        }
        ++counts.files;
    }

    // Everything starts as pending; each sweep then recounts.
    x.glyph_pending = static_cast<i32>(x.glyph_labels.size());
    x.vram_patch_n = static_cast<i32>(x.vram_patches.size());
    x.msg_inplace_pending = static_cast<i32>(x.msg_inplace.size());
    x.msg_sep_pending = static_cast<i32>(x.msg_seps.size());
    x.apply_armed = active && (!x.table.empty() || !x.glyph_labels.empty() || !x.vram_patches.empty() ||
                               !x.msg_inplace.empty() || !x.msg_seps.empty());
    for (auto& [hash, captured] : x.inv)
        captured.translated = x.table.count(hash) != 0;
    // Comes after apply_armed is stored, because the slot is set from that switch.
    xlate_dispatch_slot_refresh();
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) "
                 "in %s (lang=%s apply=%s)\n",
                 counts.entries, counts.labels, counts.patches, x.msg_inplace.size(), counts.files, x.dir.c_str(),
                 x.lang.c_str(), x.apply_armed ? "on" : "off");
}

// The ligatures of a colour emoji font: a skin-toned hand, a family joined by U+200D, a flag's two regional
// indicators or a keycap is one picture in the font, reached through its glyph substitution table ("GSUB")
// from the glyphs of the sequence's characters. Only the ligature lookups of the features that compose
// characters are applied, in the table's order, which is what such fonts need; the table comes from a font
// file, so every read is checked against its size and a bad offset ends the part of the walk it belongs to.
#include <algorithm>

#include "launcher/ui/emoji.h"

namespace {

constexpr u16 k_lookup_ligature = 4;
constexpr u16 k_lookup_extension = 7;

struct Table {
    const u8* p;
    size_t n;

    bool has(size_t at, size_t len) const { return at <= n && len <= n - at; }
    // A big-endian 16-bit word, or 0 with `ok` cleared when it lies outside the table.
    u16 u16_at(size_t at, bool* ok) const
    {
        if (!has(at, 2)) {
            *ok = false;
            return 0;
        }
        return static_cast<u16>(p[at] << 8 | p[at + 1]);
    }
    u32 u32_at(size_t at, bool* ok) const
    {
        const u32 high = u16_at(at, ok);
        return high << 16 | u16_at(at + 2, ok);
    }
};

// The glyph's index in a coverage table, or -1 when the table does not cover it.
long coverage_index(const Table& t, size_t at, u32 glyph)
{
    bool ok = true;
    const u16 format = t.u16_at(at, &ok);
    const u16 count = t.u16_at(at + 2, &ok);
    if (!ok)
        return -1;
    if (format == 1) {
        // Glyphs in ascending order: a binary search, which an unsorted table only makes miss.
        long lo = 0, hi = static_cast<long>(count) - 1;
        while (lo <= hi) {
            const long mid = (lo + hi) / 2;
            const u16 g = t.u16_at(at + 4 + static_cast<size_t>(mid) * 2, &ok);
            if (!ok)
                return -1;
            if (g == glyph)
                return mid;
            if (g < glyph)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return -1;
    }
    if (format == 2) {
        for (size_t i = 0; i < count; i++) {
            const size_t range = at + 4 + i * 6;
            const u16 first = t.u16_at(range, &ok), last = t.u16_at(range + 2, &ok);
            const u16 start_index = t.u16_at(range + 4, &ok);
            if (!ok)
                return -1;
            if (glyph >= first && glyph <= last)
                return static_cast<long>(start_index) + static_cast<long>(glyph - first);
        }
    }
    return -1;
}

// One ligature subtable at the glyph at `pos`: the first ligature of the glyph's set whose other components
// follow it replaces them all. True when one did.
bool ligature_at(const Table& t, size_t sub, std::vector<u32>* glyphs, size_t pos)
{
    bool ok = true;
    const u16 format = t.u16_at(sub, &ok);
    const u16 coverage = t.u16_at(sub + 2, &ok);
    const u16 set_count = t.u16_at(sub + 4, &ok);
    if (!ok || format != 1)
        return false;
    const long index = coverage_index(t, sub + coverage, (*glyphs)[pos]);
    if (index < 0 || index >= set_count)
        return false;
    const size_t set = sub + t.u16_at(sub + 6 + static_cast<size_t>(index) * 2, &ok);
    const u16 ligature_count = t.u16_at(set, &ok);
    for (size_t i = 0; ok && i < ligature_count; i++) {
        const size_t lig = set + t.u16_at(set + 2 + i * 2, &ok);
        const u16 result = t.u16_at(lig, &ok);
        const u16 components = t.u16_at(lig + 2, &ok);
        if (!ok || components == 0 || pos + components > glyphs->size())
            continue;
        bool match = true;
        for (size_t c = 1; match && c < components; c++)
            match = t.u16_at(lig + 4 + (c - 1) * 2, &ok) == (*glyphs)[pos + c] && ok;
        if (!match)
            continue;
        (*glyphs)[pos] = result;
        glyphs->erase(glyphs->begin() + static_cast<long>(pos) + 1,
                      glyphs->begin() + static_cast<long>(pos) + components);
        return true;
    }
    return false;
}

// The lookups that the character-composing features name ("ccmp", "liga", "clig", "rlig"), in ascending
// order, each once.
std::vector<u16> composing_lookups(const Table& t, size_t features)
{
    std::vector<u16> lookups;
    bool ok = true;
    const u16 count = t.u16_at(features, &ok);
    for (size_t i = 0; ok && i < count; i++) {
        const size_t record = features + 2 + i * 6;
        if (!t.has(record, 6))
            break;
        const u8* tag = t.p + record;
        const bool composing = std::equal(tag, tag + 4, "ccmp") || std::equal(tag, tag + 4, "liga") ||
                               std::equal(tag, tag + 4, "clig") || std::equal(tag, tag + 4, "rlig");
        const size_t feature = features + t.u16_at(record + 4, &ok);
        if (!composing || !ok)
            continue;
        const u16 n = t.u16_at(feature + 2, &ok);
        for (size_t k = 0; ok && k < n; k++) {
            const u16 lookup = t.u16_at(feature + 4 + k * 2, &ok);
            if (ok)
                lookups.push_back(lookup);
        }
    }
    std::sort(lookups.begin(), lookups.end());
    lookups.erase(std::unique(lookups.begin(), lookups.end()), lookups.end());
    return lookups;
}

}  // namespace

size_t emoji_apply_ligatures(const u8* table, size_t size, std::vector<u32>* glyphs)
{
    if (!table || !glyphs)
        return 0;
    const Table t{table, size};
    bool ok = true;
    const u16 major = t.u16_at(0, &ok);
    const size_t features = t.u16_at(6, &ok), lookup_list = t.u16_at(8, &ok);
    if (!ok || major != 1)
        return 0;
    const u16 lookup_count = t.u16_at(lookup_list, &ok);
    size_t formed = 0;
    for (const u16 index : composing_lookups(t, features)) {
        if (index >= lookup_count)
            break;
        ok = true;
        const size_t lookup = lookup_list + t.u16_at(lookup_list + 2 + static_cast<size_t>(index) * 2, &ok);
        const u16 type = t.u16_at(lookup, &ok);
        const u16 sub_count = t.u16_at(lookup + 4, &ok);
        if (!ok || (type != k_lookup_ligature && type != k_lookup_extension))
            continue;
        // The subtables, each resolved through its extension record when the lookup is one.
        std::vector<size_t> subtables;
        for (size_t s = 0; ok && s < sub_count; s++) {
            size_t sub = lookup + t.u16_at(lookup + 6 + s * 2, &ok);
            if (type == k_lookup_extension) {
                const u16 inner = t.u16_at(sub + 2, &ok);
                const u32 offset = t.u32_at(sub + 4, &ok);
                if (!ok || inner != k_lookup_ligature || offset > size)
                    continue;
                sub += offset;
            }
            if (ok)
                subtables.push_back(sub);
        }
        // One pass over the glyphs: at each place the first subtable that forms a ligature wins.
        for (size_t pos = 0; pos < glyphs->size(); pos++)
            for (const size_t sub : subtables)
                if (ligature_at(t, sub, glyphs, pos)) {
                    formed++;
                    break;
                }
    }
    return formed;
}

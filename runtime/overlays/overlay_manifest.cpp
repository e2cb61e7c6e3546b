#include "overlays/overlay_manifest.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "platform/file_io.h"
#include "psx_hex.h"
#include "psx_memory_map.h"

namespace {

constexpr size_t kMaxLine = 128;   // characters before the first CR, or of the whole line
constexpr size_t kHeldLine = 159;  // what the reader holds of a line; a longer one is an error
// The loader holds at most 32,768 candidates; that many functions, each an "F" line with 16 "R" lines of
// about 20 characters as the generator writes them, come to some 11 MiB. A larger file was not written
// for a module and is refused unread.
constexpr uint64_t kManifestMaxBytes = 16u << 20;
const char kProvenance[] = "# kivrel overlay provenance ";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// The next field of bare hex digits (1 to `max_digits`); false when there is none or it is malformed.
bool hex_field(const char*& p, int max_digits, u64* value)
{
    while (blank(*p))
        p++;
    u64 v = 0;
    int n = 0;
    for (; *p && !blank(*p); p++, n++) {
        const int d = psx_hex_digit(*p);
        if (d < 0)
            return false;
        v = v * 16 + static_cast<u64>(d);
        if (n + 1 > max_digits)
            return false;
    }
    if (n == 0)
        return false;
    *value = v;
    return true;
}

bool at_end(const char* p)
{
    while (blank(*p))
        p++;
    return *p == 0;
}

bool line_within_limits(const std::string& line)
{
    for (unsigned char c : line)
        if (c == 0 || c >= 0x80)
            return false;
    const size_t cr = line.find('\r');
    return (cr == std::string::npos ? line.size() : cr) <= kMaxLine;
}

// One keyword line; false on a line error.
bool parse_line(const std::string& line, OverlayManifest* m, bool* seen_segment, bool* seen_function)
{
    const char* p = line.c_str();
    while (blank(*p))
        p++;
    const char key = *p;
    if (!key || !std::strchr("SPFR", key) || (p[1] && !blank(p[1])))
        return true;  // not a keyword line: ignored
    p++;
    u64 a = 0, b = 0;
    switch (key) {
    case 'S':
        if (*seen_segment || *seen_function || !hex_field(p, 8, &a) || !at_end(p))
            return false;
        if (a != 0 && a != 0x80000000u && a != 0xA0000000u)
            return false;
        *seen_segment = true;
        m->segment = static_cast<u32>(a);
        return true;
    case 'P':
        if (m->has_pair || !hex_field(p, 16, &a) || !at_end(p))
            return false;
        m->has_pair = true;
        m->pair_id = a;
        return true;
    case 'F': {
        if (!hex_field(p, 8, &a) || !hex_field(p, 8, &b) || !at_end(p))
            return false;
        if ((static_cast<u32>(a) & 0xE0000000u) != m->segment)
            return false;
        OverlayManifestFunction f = {};
        f.entry = static_cast<u32>(a);
        f.crc = static_cast<u32>(b);
        f.present = 1;
        m->functions.push_back(f);
        *seen_function = true;
        return true;
    }
    default: {  // 'R'
        if (m->functions.empty())
            return true;  // a range before any function is ignored
        if (!hex_field(p, 8, &a) || !hex_field(p, 8, &b) || !at_end(p) || b == 0)
            return false;
        OverlayManifestFunction& f = m->functions.back();
        if (f.count >= static_cast<i32>(OVERLAY_MANIFEST_MAX_RANGES))
            return false;
        f.starts[f.count] = static_cast<u32>(a);
        f.lengths[f.count] = static_cast<u32>(b);
        f.count++;
        return true;
    }
    }
}

}  // namespace

int man_structurally_valid(const OverlayManifestFunction* f)
{
    if (!f || !f->present || f->count < 1 || f->count > static_cast<i32>(OVERLAY_MANIFEST_MAX_RANGES))
        return 0;
    const u32 seg = f->entry & 0xE0000000u;
    if ((seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) || (f->entry & 0x1F800000u) || (f->entry & 3))
        return 0;
    bool entry_inside = false;
    const u64 entry_off = f->entry & (PSX_RAM_BUFFER_SIZE - 1);
    for (i32 i = 0; i < f->count; i++) {
        // In 64 bits: a length near 4 GiB would otherwise wrap the end of its range back into RAM.
        const u32 s = f->starts[i];
        const u64 n = f->lengths[i];
        if (s < 0x80000000u || s > 0x807FFFFFu || (s & 3) || n < 4 || (n & 3) ||
            (s & (PSX_RAM_BUFFER_SIZE - 1)) + n > PSX_RAM_BUFFER_SIZE)
            return 0;
        const u64 lo = s & (PSX_RAM_BUFFER_SIZE - 1);
        for (i32 j = 0; j < i; j++) {
            const u64 lo2 = f->starts[j] & (PSX_RAM_BUFFER_SIZE - 1);
            if (lo < lo2 + f->lengths[j] && lo2 < lo + n)
                return 0;
        }
        if (entry_off >= lo && entry_off <= lo + n - 4)
            entry_inside = true;
    }
    return entry_inside ? 1 : 0;
}

bool parse_manifest(const char* path, OverlayManifest* out)
{
    // Read whole through the platform layer: a FIFO or a device at the path is refused, never waited on.
    std::vector<unsigned char> bytes;
    if (!path || !platform_read_file(path, &bytes, nullptr, kManifestMaxBytes))
        return false;
    return parse_manifest_bytes(bytes, out);
}

bool parse_manifest_bytes(const std::vector<unsigned char>& bytes, OverlayManifest* out)
{
    if (bytes.size() > kManifestMaxBytes)
        return false;
    OverlayManifest m;
    bool error = false, seen_segment = false, seen_function = false;
    std::string line;
    bool too_long = false;
    for (size_t at = 0;; at++) {
        const int c = at < bytes.size() ? bytes[at] : -1;
        if (c >= 0 && c != '\n') {
            if (line.size() < kHeldLine)
                line.push_back(static_cast<char>(c));
            else
                too_long = true;
            continue;
        }
        if (c < 0 && line.empty() && !too_long)
            break;
        if (line.rfind(kProvenance, 0) == 0) {
            std::string value = line.substr(sizeof kProvenance - 1);
            if (!value.empty() && value.back() == '\r')
                value.pop_back();
            m.provenance = m.provenance != 0 ? -1 : value == "hosted-v1" ? 1 : value == "orphan-v1" ? 2 : -1;
        }
        if (too_long || !line_within_limits(line) || !parse_line(line, &m, &seen_segment, &seen_function))
            error = true;
        line.clear();
        too_long = false;
        if (c < 0)
            break;
    }
    if (error || m.functions.empty() || !man_structurally_valid(&m.functions.back()))
        return false;
    // The last record is held to the structural check above; the others only to what keeps them inside
    // RAM's window. One that fails the structural check is left out when it is registered, so one bad
    // record does not cost its module every other function.
    for (size_t i = 0; i < m.functions.size(); i++) {
        const OverlayManifestFunction& f = m.functions[i];
        if (!f.present || f.count < 1)
            return false;
        const u32 entry = f.entry & 0x1FFFFFFFu;
        bool entry_inside = false;
        for (i32 r = 0; r < f.count; r++) {
            const u64 start = f.starts[r] & 0x1FFFFFFFu, length = f.lengths[r];
            if (start > PSX_RAM_BUFFER_SIZE - 1 || length > PSX_RAM_BUFFER_SIZE - start)
                return false;
            if (entry >= start && entry < start + length)
                entry_inside = true;
        }
        if (!entry_inside)
            return false;
        for (size_t j = 0; j < i; j++)
            if ((m.functions[j].entry & 0x1FFFFFFFu) == entry)
                return false;
    }
    *out = std::move(m);
    return true;
}

namespace {

// Branches and jumps whose delay slot the check follows; 2 for a word that makes the check fail at once
// (a branch-likely, a coprocessor branch, an REGIMM form the interpreter does not take), 0 otherwise.
int branch_kind(u32 word)
{
    const u32 op = word >> 26;
    if (op == 0) {
        const u32 fn = word & 0x3F;
        return fn == 8 || fn == 9 ? 1 : 0;
    }
    if (op == 1) {
        const u32 rt = (word >> 16) & 0x1F;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17 ? 1 : 2;
    }
    if (op >= 2 && op <= 7)
        return 1;
    if (op >= 0x14 && op <= 0x17)
        return 2;
    if ((word & 0xF3E00000u) == 0x41000000u)
        return 2;
    return 0;
}

bool range_fits_ram(u32 start, u32 length)
{
    const u32 phys = start & 0x1FFFFFFFu;
    return (start & 3) == 0 && length >= 4 && (length & 3) == 0 && phys <= PSX_RAM_BUFFER_SIZE - 1 &&
           length <= g_psx_ram_size - (phys & g_psx_ram_mask);
}

}  // namespace

int ranges_delay_slots_hashed(const u32* starts, const u32* lengths, i32 count)
{
    const u8* base = memory_get_ram_ptr();
    if (count < 1 || count > static_cast<i32>(OVERLAY_MANIFEST_MAX_RANGES) || !base || !starts || !lengths)
        return 0;
    for (i32 i = 0; i < count; i++)
        if (!range_fits_ram(starts[i], lengths[i]))
            return 0;
    auto word_at = [&](u32 phys) {
        u32 w;
        std::memcpy(&w, base + (phys & g_psx_ram_mask), 4);
        return w;
    };
    for (i32 i = 0; i < count; i++) {
        const u32 lo = starts[i] & 0x1FFFFFFFu;
        for (u32 at = lo; at < lo + lengths[i]; at += 4) {
            const int kind = branch_kind(word_at(at));
            if (kind == 2)
                return 0;
            if (kind == 0)
                continue;
            const u32 slot = at + 4;
            if (slot > PSX_RAM_BUFFER_SIZE - 4)
                return 0;
            bool covered = false;
            for (i32 j = 0; j < count && !covered; j++) {
                const u32 s = starts[j] & 0x1FFFFFFFu;
                covered = slot >= s && slot <= s + lengths[j] - 4;
            }
            // A slot that is a branch itself has no defined effect on this CPU, and neither form of the
            // generated code follows it.
            if (!covered || branch_kind(word_at(slot)) != 0)
                return 0;
        }
    }
    return 1;
}

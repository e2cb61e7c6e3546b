// GTE precision scopes: speculative replays that record nothing, the timeline invalidation, the
// geometry-correction half of the render-pass checkpoint, the GTE's precision entry points and the
// frame-generation source table that remembers which GTE call produced each screen position.
#include "devices/gte_precision.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/frame_count.h"
#include "devices/gte_extensions.h"
#include "devices/pgxp.h"

using Kivrel::GTE::GTEState;

// Keeps precision data consistent when GTE work is replayed, rolled back or invalidated, and
// records which GTE call produced a screen position. Speculative scopes nest by depth and put off
// the generation advance until the outermost one ends. A checkpoint logs each geometry cell before
// its first change, and rollback restores the cells, the scope state and, if nothing was lost, the
// generation. The source table is separate: fgsrc_note writes records to a ring and their ids to a
// cell for each screen position, and gte_fg_source_lookup follows those ids back.
static int s_speculative_depth = 0;
static int s_speculative_timeline_invalidated = 0;

// Only the outermost begin clears the pending invalidation, so a nested scope cannot lose one
// noted earlier. Each begin needs its own end, because PGXP suppression is entered at every level.
int gte_precision_speculative_begin()
{
    if (s_speculative_depth++ == 0)
        s_speculative_timeline_invalidated = 0;
    return pgxp_suppress_begin();
}

void gte_precision_speculative_end()
{
    // An unmatched end must not reach pgxp_suppress_end, which would unbalance the suppression.
    if (s_speculative_depth == 0)
        return;
    pgxp_suppress_end();
    if (--s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
        gte_geometry_advance_generation();
        s_speculative_timeline_invalidated = 0;
    }
}

int gte_precision_speculative_active() { return s_speculative_depth > 0; }

// PGXP is invalidated at once, but inside a scope the generation advance waits for the outermost
// end, where several requests become a single advance.
void gte_precision_timeline_invalidate()
{
    pgxp_invalidate_all();
    if (s_speculative_depth > 0)
        s_speculative_timeline_invalidated = 1;
    else
        gte_geometry_advance_generation();
}

void gte_precision_tracking_set(int on) { pgxp_set_enabled(on); }
void gte_precision_invalidate_word() {}

int gte_precision_load_word(u32 address, u32 word, float* x, float* y, float* z)
{
    if (s_speculative_depth > 0)
        return 0;
    return pgxp_load_precise_word(address, word, x, y, z);
}

// ---- the geometry-correction checkpoint ----

namespace {

struct CellLogEntry {
    GeometryCorrectionCell* cell;
    u32 index;
    GeometryCorrectionCell before;
};

// One bit per cell index, so indices must stay below 0x400000.
constexpr u32 kCellBitsBytes = 0x80000;
constexpr u32 kFirstCellLog = 0x4000;

int s_gck_depth = 0;
u8* s_gck_bits = nullptr;
CellLogEntry* s_gck_log = nullptr;
u32 s_gck_n = 0, s_gck_cap = 0;
u32 s_gck_generation = 0;
GeometryCorrectionCell* s_gck_cache = nullptr;
int s_gck_spec_depth = 0, s_gck_spec_invalidated = 0;
int s_gck_lossy = 0;

}  // namespace

// Has to run before the cell is written, since it copies the current contents. The bit makes later
// writes to the same index skip the log, so the entry keeps the value from before the pass. Index
// 13 uses bit 5 of byte 1.
void gte_geometry_checkpoint_note(void* cell, u32 index)
{
    if (s_gck_depth == 0 || s_gck_lossy)
        return;
    // Logged pointers refer to the table seen at begin. If it was replaced, or first allocated
    // during the pass, the log cannot describe it and the pass is marked lossy.
    if (!s_gck_bits || gte_geometry_correction_table() != s_gck_cache) {
        s_gck_lossy = 1;
        return;
    }
    const u8 mask = static_cast<u8>(1u << (index & 7));
    if (s_gck_bits[index >> 3] & mask)
        return;
    if (s_gck_n == s_gck_cap) {
        const u32 cap = s_gck_cap ? s_gck_cap * 2 : kFirstCellLog;
        // The result goes to a temporary so that a failed realloc leaves the old log intact for
        // the rollback.
        auto* grown = static_cast<CellLogEntry*>(std::realloc(s_gck_log, sizeof(CellLogEntry) * cap));
        if (!grown) {
            s_gck_lossy = 1;
            return;
        }
        s_gck_log = grown;
        s_gck_cap = cap;
    }
    auto* c = static_cast<GeometryCorrectionCell*>(cell);
    s_gck_log[s_gck_n++] = {c, index, *c};
    s_gck_bits[index >> 3] |= mask;
}

// Only the outermost call takes the snapshot, while PGXP is told of every level. If the bit array
// cannot be allocated, begin still returns 1 and the first noted cell marks the pass lossy.
int gte_precision_checkpoint_begin()
{
    pgxp_checkpoint_begin();
    if (s_gck_depth++ > 0)
        return 1;
    if (gte_geometry_correction_table() && !s_gck_bits)
        s_gck_bits = static_cast<u8*>(std::calloc(kCellBitsBytes, 1));
    s_gck_n = 0;
    s_gck_generation = gte_geometry_generation();
    s_gck_cache = gte_geometry_correction_table();
    s_gck_spec_depth = s_speculative_depth;
    s_gck_spec_invalidated = s_speculative_timeline_invalidated;
    return 1;
}

int gte_precision_checkpoint_rollback()
{
    if (s_gck_depth > 0 && --s_gck_depth == 0) {
        for (u32 i = s_gck_n; i-- > 0;) {
            *s_gck_log[i].cell = s_gck_log[i].before;
            // Clearing just the logged bits leaves the map empty for the next pass without wiping
            // all 512 KiB.
            s_gck_bits[s_gck_log[i].index >> 3] &= static_cast<u8>(~(1u << (s_gck_log[i].index & 7)));
        }
        s_gck_n = 0;
        // The pass may have opened or closed speculative scopes, so their depth and pending flag
        // return to what they were at begin.
        s_speculative_depth = s_gck_spec_depth;
        s_speculative_timeline_invalidated = s_gck_spec_invalidated;
        // If the generation was 7 at begin and 9 now, it goes back to 7 and records stamped 7
        // compare as current again. After a loss it advances instead, so that older stamps no
        // longer match.
        if (!s_gck_lossy && gte_geometry_correction_table() == s_gck_cache &&
            gte_geometry_generation() >= s_gck_generation) {
            gte_geometry_set_generation(s_gck_generation);
        } else {
            // Nothing the pass recorded can be trusted.
            s_gck_lossy = 0;
            gte_geometry_advance_generation();
        }
    }
    return pgxp_checkpoint_rollback();
}

// ---- frame-generation sources ----

namespace {

// stamp holds twice the frame number, with bit 0 set once the cell has too many sources. An id of
// 0 means no source.
struct FgCell {
    u32 newest, second, stamp;
};
struct GteFgSourceRecord {
    u32 id, hash, site;
    i32 view[3];
    i32 h;
};
static_assert(sizeof(GteFgSourceRecord) == 28);

// A power of two, because ids are masked into the ring. A record is overwritten 131072 notes
// later.
constexpr u32 kFgRing = 0x20000;
FgCell* s_fgsrc = nullptr;
GteFgSourceRecord* s_fgsrc_ring = nullptr;
u32 s_fgsrc_seq = 0;

bool in_screen(i32 sx, i32 sy) { return sx >= -1024 && sx <= 1023 && sy >= -1024 && sy <= 1023; }
u32 fg_index(i32 sx, i32 sy) { return static_cast<u32>(sy + 1024) * 2048u + static_cast<u32>(sx + 1024); }

// The stored id tells whether the slot still holds the wanted record or a later one that reused
// it.
const GteFgSourceRecord* valid_record(u32 id)
{
    if (id == 0)
        return nullptr;
    const GteFgSourceRecord& r = s_fgsrc_ring[id & (kFgRing - 1)];
    return r.id == id ? &r : nullptr;
}

// Two units of difference per axis still count as the same source, which absorbs small rounding
// differences.
bool near(const GteFgSourceRecord& a, const i32 view[3])
{
    for (int i = 0; i < 3; ++i) {
        const s64 d = static_cast<s64>(a.view[i]) - view[i];
        if (d < -2 || d > 2)
            return false;
    }
    return true;
}

}  // namespace

// Both buffers exist or neither does: if one allocation fails, control falls through to the frees.
// Switching on again while enabled keeps the contents.
void gte_fg_source_set(int on)
{
    if (on) {
        if (!s_fgsrc)
            s_fgsrc = static_cast<FgCell*>(std::calloc(2048u * 2048u, sizeof(FgCell)));
        if (!s_fgsrc_ring)
            s_fgsrc_ring = static_cast<GteFgSourceRecord*>(std::calloc(kFgRing, sizeof(GteFgSourceRecord)));
        if (s_fgsrc && s_fgsrc_ring)
            return;
    }
    std::free(s_fgsrc);
    std::free(s_fgsrc_ring);
    s_fgsrc = nullptr;
    s_fgsrc_ring = nullptr;
}

int gte_fg_source_enabled() { return s_fgsrc != nullptr; }

void fgsrc_note(const GTEState& g, u32 sxy, u32 call_site, const s16 v[3])
{
    if (!s_fgsrc)
        return;
    const i32 sx = static_cast<s16>(sxy & 0xFFFF), sy = static_cast<s16>(sxy >> 16);
    if (!in_screen(sx, sy))
        return;
    u8 bytes[16];
    const u32 words[4] = {call_site, static_cast<u16>(v[0]), static_cast<u16>(v[1]), static_cast<u16>(v[2])};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            bytes[4 * w + b] = static_cast<u8>(words[w] >> (8 * b));
    // FNV-1a over the call site and the three vertex coordinates. The bytes are laid out low first
    // by shifts, so the hash does not depend on the host's byte order.
    u32 hash = 0x811C9DC5u;
    for (u8 b : bytes)
        hash = (hash ^ b) * 0x01000193u;
    if (hash == 0)
        hash = 1;
    // Id 0 is skipped when the counter wraps, as it stands for an empty entry.
    if (++s_fgsrc_seq == 0)
        s_fgsrc_seq = 1;
    const u32 id = s_fgsrc_seq;
    GteFgSourceRecord& r = s_fgsrc_ring[id & (kFgRing - 1)];
    r.id = id;
    r.hash = hash;
    r.site = call_site;
    const s64 tr[3] = {g.TRX, g.TRY, g.TRZ};
    // Rotation plus translation in 64 bits before the shift: with RT = 4096 on the diagonal, TRX =
    // 50 and v[0] = 100, view[0] is 150.
    for (int i = 0; i < 3; ++i)
        r.view[i] = static_cast<i32>(
            (tr[i] * 4096 + s64{g.RT[3 * i]} * v[0] + s64{g.RT[3 * i + 1]} * v[1] + s64{g.RT[3 * i + 2]} * v[2]) >> 12);
    r.h = static_cast<i32>(gte_scaled_h(g.H));

    FgCell& c = s_fgsrc[fg_index(sx, sy)];
    // The added 1 keeps frame 0 apart from a zeroed cell, and the 31-bit mask leaves room to
    // double the value: frame 10 gives f = 11 and stamp 22.
    const u32 f = static_cast<u32>(s_frame_count + 1) & 0x7FFFFFFF;
    if ((c.stamp >> 1) != f) {
        c = {id, 0, 2 * f};
        return;
    }
    if (const GteFgSourceRecord* newest = valid_record(c.newest); newest && near(*newest, r.view)) {
        // Among near-equal sources the smaller hash wins, so the choice does not depend on drawing
        // order.
        if (hash < newest->hash)
            c.newest = id;
        return;
    }
    if (c.second == 0) {
        c.second = id;
        return;
    }
    const GteFgSourceRecord* second = valid_record(c.second);
    if (!second || !near(*second, r.view))
        c.stamp |= 1;  // more than two sources: no answer for this cell
    else if (hash < second->hash)
        c.second = id;
}

int gte_fg_source_lookup(u32 sxy, GteFgSource out[2])
{
    if (!s_fgsrc)
        return 0;
    const i32 sx = static_cast<s16>(sxy & 0xFFFF), sy = static_cast<s16>(sxy >> 16);
    if (!in_screen(sx, sy))
        return 0;
    const FgCell& c = s_fgsrc[fg_index(sx, sy)];
    // Cells stay readable for four frames: stamp 22 from frame 10 gives an age of 4 at frame 14
    // and is refused at 15. A stamp ahead of the current frame wraps to a huge age and is refused
    // too.
    if (c.newest == 0 || (c.stamp & 1) || ((static_cast<u32>(s_frame_count) - c.stamp / 2 + 1) & 0x7FFFFFFF) > 4)
        return 0;
    int n = 0;
    // Ids whose records were overwritten are skipped, so out[0] may hold the second source and the
    // count may be 0.
    for (u32 id : {c.newest, c.second})
        if (const GteFgSourceRecord* r = valid_record(id))
            out[n++] = {r->hash, r->site, {r->view[0], r->view[1], r->view[2]}, r->h};
    return n;
}

// ---- diagnostic rings the GTE does not keep ----

u64 gte_rtp_ring_total() { return 0; }
u64 gte_latch_total() { return 0; }
u64 gte_intpl_ring_total() { return 0; }

// The buffer becomes an empty string if it has room for the terminator, and the reported length is
// 0.
static int empty_dump(char* buffer, u32 capacity)
{
    if (buffer && capacity)
        buffer[0] = '\0';
    return 0;
}

int gte_rtp_ring_dump_json(char* buffer, u32 capacity) { return empty_dump(buffer, capacity); }
int gte_latch_dump_json(char* buffer, u32 capacity) { return empty_dump(buffer, capacity); }
int gte_intpl_ring_dump_json(char* buffer, u32 capacity) { return empty_dump(buffer, capacity); }
int gte_fstat_dump_json(char* buffer, u32 capacity) { return empty_dump(buffer, capacity); }

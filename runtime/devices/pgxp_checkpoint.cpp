// The PGXP checkpoint: while a render pass replays guest code, every shadow slot it changes is logged
// once (a bit per slot says whether it already is), and the rollback puts the logged slots, the register
// stores and the generation back. Also the capture and restore of single word shadows.
#include <cstdlib>
#include <cstring>

#include "core/mod_arenas.h"
#include "devices/gte_precision.h"
#include "devices/pgxp.h"
#include "devices/pgxp_stores.h"
#include "psx_memory_map.h"

namespace {

struct LogEntry {
    PGXPValue* slot;
    u32 bit;
    PGXPValue before;
};

// One bit per slot: 0x88020 bytes cover bit numbers 0 to 0x4400FF, so the numbers from pgxp_slot
// must stay in that range.
constexpr u32 kBitsBytes = 0x88020;
constexpr u32 kFirstLog = 0x10000;

int s_ck_depth = 0;
u8* s_ck_bits = nullptr;
LogEntry* s_ck_log = nullptr;
u32 s_ck_n = 0;
u32 s_ck_cap = 0;
PGXPValue* s_ck_ram = nullptr;
PGXPValue s_ck_gpr[34], s_ck_gte[32], s_ck_gtc[32];
PgxpScalar s_ck_gpr_s[34], s_ck_gte_s[32], s_ck_gtc_s[32];
u32 s_ck_gen = 0;
int s_ck_suppress = 0;
int s_ck_deferred = 0;
// Set once the log no longer covers every change; logging then stops, restores are refused and the
// outermost rollback invalidates everything.
int s_ck_lossy = 0;

bool in_shadowed_area(u32 address)
{
    const u32 p = address & 0x1FFFFFFF;
    return p <= 0x7FFFFF || (address & 0x1FFFFC00) == 0x1F800000 || psx_mod_gpu_dma_memory_contains(address, 4);
}

u32 canonical(u32 address)
{
    // Folds RAM mirrors but keeps the top three address bits: with a RAM mask of 0x1FFFFF,
    // 0x80200010 becomes 0x80000010, which still differs from 0x00000010.
    const u32 p = address & 0x1FFFFFFF;
    if (p <= 0x7FFFFF)
        return (address & 0xE0000000) | (p & g_psx_ram_mask);
    return address;
}

bool acceptable(u32 address) { return (address & 3) == 0 && address <= 0xBFFFFFFF && in_shadowed_area(address); }

}  // namespace

int pgxp_checkpoint_open() { return s_ck_depth > 0; }
void pgxp_checkpoint_mark_lossy() { s_ck_lossy = 1; }

// Must run before the slot is changed, since it copies the slot as it stands. Later calls for the
// same bit return early, so the entry keeps the value from before the pass.
void pgxp_checkpoint_note(PGXPValue* slot, u32 bit)
{
    if (s_ck_depth == 0 || s_ck_lossy)
        return;
    if (!s_ck_bits || g_pgxp_ram != s_ck_ram) {
        s_ck_lossy = 1;
        return;
    }
    const u8 mask = static_cast<u8>(1u << (bit & 7));
    if (s_ck_bits[bit >> 3] & mask)
        return;
    if (s_ck_n == s_ck_cap) {
        const u32 cap = s_ck_cap ? s_ck_cap * 2 : kFirstLog;
        auto* grown = static_cast<LogEntry*>(std::realloc(s_ck_log, sizeof(LogEntry) * cap));
        // A failed realloc leaves the old log valid, so the entries already made can still be
        // undone.
        if (!grown) {
            s_ck_lossy = 1;
            return;
        }
        s_ck_log = grown;
        s_ck_cap = cap;
    }
    s_ck_log[s_ck_n++] = {slot, bit, *slot};
    s_ck_bits[bit >> 3] |= mask;
}

int pgxp_checkpoint_begin()
{
    // Nested begins only count; the outermost one takes the snapshot, and only its rollback
    // restores it.
    if (s_ck_depth++ > 0)
        return 1;
    if (!s_ck_bits) {
        // Allocated once and kept; it needs no clearing here because the rollback takes back each
        // logged bit.
        s_ck_bits = static_cast<u8*>(std::calloc(kBitsBytes, 1));
        if (!s_ck_bits)
            s_ck_lossy = 1;
    }
    s_ck_ram = g_pgxp_ram;
    s_ck_n = 0;
    std::memcpy(s_ck_gpr, g_pgxp_gpr, sizeof s_ck_gpr);
    std::memcpy(s_ck_gte, g_pgxp_gte, sizeof s_ck_gte);
    std::memcpy(s_ck_gtc, g_pgxp_gtc, sizeof s_ck_gtc);
    std::memcpy(s_ck_gpr_s, g_pgxp_gpr_s, sizeof s_ck_gpr_s);
    std::memcpy(s_ck_gte_s, g_pgxp_gte_s, sizeof s_ck_gte_s);
    std::memcpy(s_ck_gtc_s, g_pgxp_gtc_s, sizeof s_ck_gtc_s);
    s_ck_gen = g_pgxp_gen;
    s_ck_suppress = g_pgxp_suppress;
    s_ck_deferred = g_pgxp_deferred_invalidate;
    return 1;
}

int pgxp_checkpoint_rollback()
{
    if (s_ck_depth == 0)
        return 0;
    if (--s_ck_depth > 0)
        return 1;
    // Runs for a lossy checkpoint too: a bit left set would keep that slot's next change out of
    // the next log.
    for (u32 i = s_ck_n; i-- > 0;) {
        *s_ck_log[i].slot = s_ck_log[i].before;
        s_ck_bits[s_ck_log[i].bit >> 3] &= static_cast<u8>(~(1u << (s_ck_log[i].bit & 7)));
    }
    s_ck_n = 0;
    std::memcpy(g_pgxp_gpr, s_ck_gpr, sizeof s_ck_gpr);
    std::memcpy(g_pgxp_gte, s_ck_gte, sizeof s_ck_gte);
    std::memcpy(g_pgxp_gtc, s_ck_gtc, sizeof s_ck_gtc);
    std::memcpy(g_pgxp_gpr_s, s_ck_gpr_s, sizeof s_ck_gpr_s);
    std::memcpy(g_pgxp_gte_s, s_ck_gte_s, sizeof s_ck_gte_s);
    std::memcpy(g_pgxp_gtc_s, s_ck_gtc_s, sizeof s_ck_gtc_s);
    const u32 pass_gen = g_pgxp_gen;
    g_pgxp_gen = s_ck_gen;
    g_pgxp_suppress = s_ck_suppress;
    g_pgxp_deferred_invalidate = s_ck_deferred;
    // g_pgxp_enabled is not in the snapshot, so a switch made during the pass holds and the
    // combined flag is worked out again.
    g_pgxp_active = g_pgxp_suppress == 0 && g_pgxp_enabled;
    if (s_ck_lossy || g_pgxp_ram != s_ck_ram) {
        // What the pass recorded cannot be told apart any more: nothing of it is trusted. The pass may
        // have written shadows under generations past the saved one, so the next generation must lie
        // beyond all of them, not one past the saved one.
        s_ck_lossy = 0;
        // With 5 saved and 9 reached, counting on from 5 would later bring leftovers stamped 9
        // back to life.
        if (pass_gen > g_pgxp_gen)
            g_pgxp_gen = pass_gen;
        pgxp_invalidate_all_now();
    }
    return 1;
}

// Returns 1 for an acceptable address even without a live shadow: a record with live 0 says there
// was none, and restoring it clears the slot.
int pgxp_capture_word_shadow(u32 address, u32 word, PGXPWordShadow* out)
{
    if (!out || !acceptable(address))
        return 0;
    std::memset(out, 0, sizeof *out);
    out->address = canonical(address);
    out->word = word;
    out->generation = g_pgxp_gen;
    const PGXPValue* slot = pgxp_slot(address);
    if (g_pgxp_enabled && slot && pgxp_live(*slot) && slot->value == word) {
        out->live = 1;
        out->x = slot->x;
        out->y = slot->y;
        out->z = slot->z;
        out->flags = slot->flags;
        out->projection = slot->projection;
    }
    return 1;
}

static int restore_word_shadow(u32 address, u32 word, const PGXPWordShadow& saved, bool relocated)
{
    // Writes only while a working log can undo it, and only from a record stamped with the
    // generation saved at begin. The relocated form drops just the demand that both addresses
    // match; the word must still be the same.
    if (s_ck_depth == 0 || s_ck_lossy || !acceptable(address) || !acceptable(saved.address) ||
        canonical(saved.address) != saved.address || (!relocated && canonical(address) != saved.address) ||
        word != saved.word || saved.live > 1 || saved.generation != s_ck_gen || (saved.live && !g_pgxp_enabled))
        return 0;
    u32 bit;
    PGXPValue* slot = pgxp_slot(address, &bit);
    // Without a slot there is nothing to clear, so a dead record counts as restored and a live one
    // as failed.
    if (!slot)
        return saved.live == 0;
    pgxp_checkpoint_note(slot, bit);
    // The note itself may have turned the checkpoint lossy, and a write now could not be undone.
    if (s_ck_lossy)
        return 0;
    if (saved.live) {
        slot->x = saved.x;
        slot->y = saved.y;
        slot->z = saved.z;
        slot->flags = saved.flags;
        slot->projection = saved.projection;
        slot->value = word;
        // Takes the current generation, not the saved one: an invalidation during the pass may
        // have moved it on, and the old stamp would be dead.
        slot->generation = g_pgxp_gen;
    } else {
        std::memset(slot, 0, sizeof *slot);
    }
    return 1;
}

int pgxp_restore_word_shadow(u32 address, u32 word, const PGXPWordShadow* saved)
{
    return saved ? restore_word_shadow(address, word, *saved, false) : 0;
}

int pgxp_restore_relocated_word_shadow(u32 address, u32 word, const PGXPWordShadow* saved)
{
    return saved ? restore_word_shadow(address, word, *saved, true) : 0;
}

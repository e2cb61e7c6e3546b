// The PGXP CPU hooks: shadows travel with the values the guest CPU moves through registers and memory,
// and in CPU mode precise results follow the arithmetic the game does on GTE results. Also the GPU's
// queries for the precise position of a vertex word.
#include <cmath>
#include <cstring>

#include "devices/gte_extensions.h"
#include "devices/pgxp.h"
#include "devices/pgxp_stores.h"
#include "psx_cpu.h"

// Each hook is handed the native result the CPU already computed (value, result, or hi and lo) and
// only updates shadow state from it. None of them changes guest registers or memory, and each
// returns at once while g_pgxp_active is off.
const PgxpHooksTable g_pgxp_hooks_table = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv, psx_pgxp_cop2};

// Must stay a power of two, because word_miss picks the entry with s_miss_seq & (kMissRingSize -
// 1).
static constexpr u32 kMissRingSize = 8192;
static PgxpMissRecord s_miss_ring[kMissRingSize];
// Counts every miss ever recorded and never wraps to the ring size, so it serves both as the next
// sequence number and, masked, as the next write position.
static u64 s_miss_seq = 0;

namespace {

inline u32 rs_of(u32 w) { return (w >> 21) & 31; }
inline u32 rt_of(u32 w) { return (w >> 16) & 31; }
inline u32 rd_of(u32 w) { return (w >> 11) & 31; }
inline u32 low(u32 w) { return w & 0xFFFF; }
inline u32 high(u32 w) { return w >> 16; }
// True when bits 16 to 31 repeat bit 15: 0xFFFF8000 passes, 0x00008000 does not. is_16bit also
// takes the zero-extended form, so it accepts both.
inline bool is_sext16(u32 w) { return static_cast<u32>(static_cast<i32>(static_cast<s16>(w))) == w; }
inline bool is_16bit(u32 w) { return is_sext16(w) || w <= 0xFFFF; }

// Generation 0 marks a dead scalar, which relies on g_pgxp_gen not being 0 while shadows are in
// use.
inline void kill(PgxpScalar& s) { s.generation = 0; }
// A scalar counts only if it was written in the current generation and for exactly this native
// word, so one left behind by an untracked register change is ignored rather than applied to the
// wrong value.
inline bool scalar_live(const PgxpScalar& s, u32 native) { return s.generation == g_pgxp_gen && s.native == native; }
inline void set_scalar(PgxpScalar& s, double v, u32 native)
{
    s.value = v;
    s.native = native;
    s.generation = g_pgxp_gen;
}

// The precise value of a whole register: its scalar, or a 16-bit vertex coordinate held exactly.
bool scalar_of_shadow(const PGXPValue& v, const PgxpScalar& s, u32 w, double* out)
{
    if (scalar_live(s, w)) {
        *out = s.value;
        return true;
    }
    // The fallback needs the whole register to be one small number: both halves valid, the tracked
    // word equal to w, and y exactly the high half with no fraction. A packed X/Y pair therefore
    // fails unless its high half is mere sign or zero extension.
    if (pgxp_live(v) && v.value == w && (v.flags & 3) == 3 && is_16bit(w) &&
        static_cast<u32>(v.y) == (w & 0xFFFF0000)) {
        *out = v.x / 65536.0 + ((w >= 0x8000 && w <= 0xFFFF) ? 65536.0 : 0.0);
        return true;
    }
    return false;
}

// Register 0 is constant and has no scalar. On failure *out is left alone, so callers may preload
// it with the native value.
bool scalar_of(u32 r, u32 w, double* out)
{
    if (r == 0 || r >= 34)
        return false;
    return scalar_of_shadow(g_pgxp_gpr[r], g_pgxp_gpr_s[r], w, out);
}

// Copies a live shadow after validating it against the native word; native-only otherwise.
void copy_or_native(PGXPValue* dst, PGXPValue* src, u32 word)
{
    // The source itself is validated, not just the copy, so its shadow may change too. A null src
    // stands for register 0 or an untracked address and gives a native-only result.
    if (src && pgxp_live(*src)) {
        pgxp_validate(src, word);
        if (dst != src)
            *dst = *src;
    } else {
        pgxp_native_only(dst, word);
    }
}

// Only the low half has to match the native word, so X stays usable after the high half has
// diverged. usable_y does the same for the high half.
bool usable_x(const PGXPValue& v, u32 w)
{
    return pgxp_live(v) && (v.flags & PGXP_X_VALID) && !(v.flags & PGXP_UNCLAMPED) && low(v.value) == low(w);
}

bool usable_y(const PGXPValue& v, u32 w)
{
    return pgxp_live(v) && (v.flags & PGXP_Y_VALID) && !(v.flags & PGXP_UNCLAMPED) && high(v.value) == high(w);
}

// LW and SW always move four bytes. On this little-endian CPU, LWL and SWL do so only at byte
// offset 3, and LWR and SWR only at offset 0; at other offsets they touch part of the word and the
// shadow can't simply be copied.
bool whole_word(u32 op, u32 address)
{
    return op == 0x23 || op == 0x2B || ((op == 0x22 || op == 0x2A) && (address & 3) == 3) ||
           ((op == 0x26 || op == 0x2E) && (address & 3) == 0);
}

// GTE data registers 14 and 15 show the same newest screen coordinate, so after a write to either
// one the other must receive the same shadow.
void screen_mirror(u32 reg)
{
    if (reg == 15)
        g_pgxp_gte[14] = g_pgxp_gte[15];
    else if (reg == 14)
        g_pgxp_gte[15] = g_pgxp_gte[14];
}

// ---- the vector part of ALU operations ----

// One half of an operand carried into a bitwise result: the game may set or clear flag bits above bit
// 10 without disturbing the precise value.
bool carry_half(const PGXPValue& a, u32 av, u32 w, int half, i32* out, u16* loose)
{
    const u16 valid = half ? PGXP_Y_VALID : PGXP_X_VALID;
    if (!pgxp_live(a) || (a.flags & PGXP_UNCLAMPED) || !(a.flags & valid))
        return false;
    const u32 ah = half ? high(av) : low(av);
    if ((half ? high(a.value) : low(a.value)) != ah)
        return false;
    const i32 comp = half ? a.y : a.x;
    const u16 lbit = half ? PGXP_Y_LOOSE : PGXP_X_LOOSE;
    // The position test of the acceptance rule on this one axis.
    const s16 native = static_cast<s16>(ah);
    // The distance between precise and native, in 16.16. A loose half may lie strictly between -1
    // and +2 pixels from the native integer; a strict one must have exactly that integer part.
    const s64 d = static_cast<s64>(comp) - static_cast<s64>(native) * 65536;
    if (a.flags & lbit) {
        if (d < -0xFFFF || d > 0x1FFFF)
            return false;
    } else if ((comp >> 16) != native) {
        return false;
    }
    const u32 wh = half ? high(w) : low(w);
    if ((wh & 0x7FF) != (ah & 0x7FF))
        return false;
    // Shifts the precise value by the change in the native half and so keeps its fraction. A half
    // going from 0x0005 to 0x0805 turns 5.25 into 2053.25. The sum is done in 64 bits because a
    // changed top bit can push it out of i32 range.
    const s64 moved = comp + (static_cast<s64>(static_cast<s16>(wh)) - native) * 65536;
    if (moved < INT32_MIN || moved > INT32_MAX)
        return false;
    *out = static_cast<i32>(moved);
    *loose = (a.flags & lbit) ? lbit : 0;
    return true;
}

bool live_depth(const PGXPValue* v) { return v && pgxp_live(*v) && (v->flags & PGXP_Z_VALID) && v->z != 0; }

// Builds the result one half at a time, taking each from the first operand whose half survives
// carry_half. Typical packing, a masked X ORed with a shifted Y, thus draws its halves from
// different operands. A null operand is an immediate or register 0.
void bitwise(PGXPValue* dst, const PGXPValue* a, u32 av, const PGXPValue* b, u32 bv, u32 w)
{
    const PGXPValue ca = a ? *a : PGXPValue{};
    const PGXPValue cb = b ? *b : PGXPValue{};
    const PGXPValue* pa = a ? &ca : nullptr;
    const PGXPValue* pb = b ? &cb : nullptr;
    // The operand with depth goes first, so when both could supply a half the real vertex wins
    // over a plain constant. The native words must be swapped along with the shadows.
    if (!live_depth(pa) && live_depth(pb)) {
        std::swap(pa, pb);
        std::swap(av, bv);
    }
    pgxp_native_only(dst, w);
    int from_x = -1, from_y = -1;  // 0 operand A, 1 operand B
    i32 c;
    u16 loose;
    if (pa && carry_half(*pa, av, w, 0, &c, &loose)) {
        dst->x = c, dst->flags |= PGXP_X_VALID | loose, from_x = 0;
    } else if (pb && carry_half(*pb, bv, w, 0, &c, &loose)) {
        dst->x = c, dst->flags |= PGXP_X_VALID | loose, from_x = 1;
    } else if (low(w) == 0) {
        // A zero half is exact even when no operand supplied it, for example after masking, so it
        // can be marked valid without a precise source.
        dst->x = 0, dst->flags |= PGXP_X_VALID;
    }
    if (pa && carry_half(*pa, av, w, 1, &c, &loose)) {
        dst->y = c, dst->flags |= PGXP_Y_VALID | (loose ? PGXP_Y_LOOSE : 0), from_y = 0;
    } else if (pb && carry_half(*pb, bv, w, 1, &c, &loose)) {
        dst->y = c, dst->flags |= PGXP_Y_VALID | (loose ? PGXP_Y_LOOSE : 0), from_y = 1;
    } else if (w <= 0xFFFF) {
        dst->y = 0, dst->flags |= PGXP_Y_VALID;
    }
    // Depth belongs to one vertex, so it is kept only when both halves came from the same operand
    // and the other has no depth of its own. A word mixed from two vertices gets none.
    if (from_x >= 0 && from_x == from_y) {
        const PGXPValue* src = from_x == 0 ? pa : pb;
        const PGXPValue* other = from_x == 0 ? pb : pa;
        if (live_depth(src) && !live_depth(other)) {
            dst->z = src->z;
            dst->flags |= PGXP_Z_VALID;
        }
    }
}

// ADD/ADDU/SUB/SUBU in CPU mode: halves add without carry, so each precise half adds on its own.
void add_sub(PGXPValue* dst, const PGXPValue& rs, u32 a, const PGXPValue& rt, u32 b, u32 w, bool sub, bool is_add)
{
    const u32 lo_sum = sub ? low(a) - low(b) : low(a) + low(b);
    // A carry or borrow between the halves would make the per-half sums disagree with the native
    // word. 0x0001FFFF + 1 has a low sum of 0x10000, so it falls back to native-only, as does a
    // subtraction where low(a) < low(b).
    const bool fits =
        (sub ? low(a) >= low(b) : lo_sum < 0x10000) && low(w) == (lo_sum & 0xFFFF) && w == (sub ? a - b : a + b);
    const bool ax = usable_x(rs, a), ay = usable_y(rs, a), bx = usable_x(rt, b), by = usable_y(rt, b);
    if (!fits || !(ax || ay || bx || by)) {
        pgxp_native_only(dst, w);
        return;
    }
    // An operand half without a usable precise value joins in as its native signed integer in
    // 16.16, so one precise operand is enough.
    const s64 x1 = ax ? rs.x : static_cast<s64>(static_cast<s16>(low(a))) * 65536;
    const s64 x2 = bx ? rt.x : static_cast<s64>(static_cast<s16>(low(b))) * 65536;
    const s64 y1 = ay ? rs.y : static_cast<s64>(static_cast<s16>(high(a))) * 65536;
    const s64 y2 = by ? rt.y : static_cast<s64>(static_cast<s16>(high(b))) * 65536;
    const s64 x = sub ? x1 - x2 : x1 + x2;
    const s64 y = sub ? y1 - y2 : y1 + y2;
    // The no-carry test does not rule out signed overflow: 0x7FFF + 1 gives no carry, yet 32768.0
    // in 16.16 is 2^31 and does not fit in an i32.
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) {
        pgxp_native_only(dst, w);
        return;
    }
    // The result is loose on an axis if a precise half that went into it was loose.
    u16 flags = 3;
    if (ax)
        flags |= rs.flags & PGXP_X_LOOSE;
    if (bx)
        flags |= rt.flags & PGXP_X_LOOSE;
    if (ay)
        flags |= rs.flags & PGXP_Y_LOOSE;
    if (by)
        flags |= rt.flags & PGXP_Y_LOOSE;
    u16 z = 0;
    // Depth passes through only from an operand whose whole word matches and only if the other has
    // no live depth, which fits a vertex plus an offset. For subtraction the second operand is
    // never a source.
    auto depth_from = [](const PGXPValue& v, u32 vw, const PGXPValue& o) -> u16 {
        if (usable_x(v, vw) && (v.flags & PGXP_Y_VALID) && v.value == vw && (v.flags & PGXP_Z_VALID) && !live_depth(&o))
            return v.z;
        return 0;
    };
    z = depth_from(rs, a, rt);
    if (!z && is_add)
        z = depth_from(rt, b, rs);
    dst->x = static_cast<i32>(x);
    dst->y = static_cast<i32>(y);
    dst->z = z;
    dst->flags = static_cast<u16>(flags | (z ? PGXP_Z_VALID : 0));
    dst->value = w;
    dst->generation = g_pgxp_gen;
}

}  // namespace

// ---- loads and stores ----

void psx_pgxp_load(CPUState*, u32 word, u32 address, u32 value)
{
    if (!g_pgxp_active)
        return;
    const u32 rt = rt_of(word);
    if (rt == 0)
        return;
    // The register is overwritten, so its old scalar must go. A precise scalar for a loaded value
    // is derived again from the shadow by scalar_of when needed.
    kill(g_pgxp_gpr_s[rt]);
    const u32 op = word >> 26;
    PGXPValue& r = g_pgxp_gpr[rt];
    u32 bit;
    PGXPValue* slot = pgxp_slot(address, &bit);
    if (whole_word(op, address)) {
        if (slot && pgxp_live(*slot)) {
            // The note is taken before pgxp_validate, which works on the slot in memory and not on
            // the register's copy.
            pgxp_checkpoint_note(slot, bit);
            pgxp_validate(slot, value);
            r = *slot;
        } else {
            pgxp_native_only(&r, value);
        }
        return;
    }
    // LH and LHU put the chosen memory half into the register's low half, so either a vertex X or
    // a vertex Y ends up in r.x. r.y records the sign or zero extension exactly, which lets
    // scalar_of read the register as a single number.
    if (op == 0x21 || op == 0x25) {
        pgxp_native_only(&r, value);
        r.y = static_cast<i32>(value & 0xFFFF0000);
        r.flags = PGXP_Y_VALID;
        const int h = (address >> 1) & 1;
        const u16 valid = h ? PGXP_Y_VALID : PGXP_X_VALID;
        if (slot && pgxp_live(*slot) && !(slot->flags & PGXP_UNCLAMPED) && (slot->flags & valid) &&
            (h ? high(slot->value) : low(slot->value)) == low(value)) {
            r.x = h ? slot->y : slot->x;
            r.flags = 3 | ((slot->flags & (h ? PGXP_Y_LOOSE : PGXP_X_LOOSE)) ? PGXP_X_LOOSE : 0);
        }
        return;
    }
    // Byte loads and partial LWL/LWR carry no usable half, so only the native word is kept.
    pgxp_native_only(&r, value);
}

void psx_pgxp_store(CPUState*, u32 word, u32 address, u32 value)
{
    if (!g_pgxp_active)
        return;
    u32 bit;
    PGXPValue* slot = pgxp_slot(address, &bit);
    if (!slot)
        return;
    // Noted before any change to the slot; all the branches below can modify it.
    pgxp_checkpoint_note(slot, bit);
    const u32 op = word >> 26;
    const u32 rt = rt_of(word);
    PGXPValue* src = rt ? &g_pgxp_gpr[rt] : nullptr;
    if (whole_word(op, address)) {
        copy_or_native(slot, src, value);
        double s;
        // In CPU mode a scalar that fits a signed halfword replaces the copied shadow, so a
        // computed coordinate reaches memory with its fraction. It must lie strictly between -1
        // and +2 of the native value.
        if (g_pgxp_cpu_mode_on && rt != 0 && is_sext16(value) && scalar_of(rt, value, &s)) {
            const double d = s - static_cast<i32>(value);
            if (d > -1.0 && d < 2.0) {
                slot->x = static_cast<i32>(std::floor(s * 65536.0));
                slot->y = static_cast<i32>(value & 0xFFFF0000);
                slot->z = 0;
                // 100.75 stored as 100 has the same floor and gets 3, both halves valid. 101.5
                // stored as 100 is still in range but has another integer part, so bit 0x10 is
                // added to mark X loose.
                slot->flags = std::floor(s) == static_cast<i32>(value) ? 3 : 19;
                slot->value = value;
                slot->generation = g_pgxp_gen;
            }
        }
        pgxp_store_ring_add(43, static_cast<u8>(rt), address, value, src, slot);
        return;
    }
    if (op == 0x29) {
        const int h = (address >> 1) & 1;
        const u32 v = low(value);
        const u32 shift = h ? 16 : 0;
        // With no live slot the other half is recorded as zero and gets no valid bit from this
        // store.
        if (!pgxp_live(*slot))
            pgxp_native_only(slot, v << shift);
        slot->value = (slot->value & ~(0xFFFFu << shift)) | (v << shift);
        // Drops the valid and loose bits of the overwritten half along with the depth, projection
        // and unclamped bits, which described the old word as a whole. The untouched half keeps
        // its own bits.
        slot->flags &= h ? 0xFF91 : 0xFFA2;
        slot->z = 0;
        const u16 valid = h ? PGXP_Y_VALID : PGXP_X_VALID;
        const u16 loose = h ? PGXP_Y_LOOSE : PGXP_X_LOOSE;
        i32& comp = h ? slot->y : slot->x;
        double s;
        // The scalar is compared with the signed half. A register holding 0xFFF0 with scalar
        // 65520.0 differs from -16 by 65536, so this branch is refused and the register's own x,
        // already signed, is used below.
        if (g_pgxp_cpu_mode_on && rt != 0 && scalar_of(rt, value, &s) && low(value) == v &&
            s - static_cast<s16>(v) > -1.0 && s - static_cast<s16>(v) < 2.0) {
            comp = static_cast<i32>(std::floor(s * 65536.0));
            slot->flags |= valid | (std::floor(s) != static_cast<s16>(v) ? loose : 0);
        } else if (src && usable_x(*src, value) && low(src->value) == v) {
            comp = src->x;
            slot->flags |= valid | ((src->flags & PGXP_X_LOOSE) ? loose : 0);
        }
        pgxp_store_ring_add(41, static_cast<u8>(rt), address, value, src, slot);
        return;
    }
    // A byte can't carry a coordinate. The tracked word is patched so that it still matches memory
    // and the half containing the byte loses its validity; a dead slot stays dead.
    if (op == 0x28) {
        if (pgxp_live(*slot)) {
            const u32 shift = (address & 3) * 8;
            slot->value = (slot->value & ~(0xFFu << shift)) | ((value & 0xFF) << shift);
            slot->flags &= (address & 2) ? 0xFF91 : 0xFFA2;
            slot->z = 0;
        }
        return;
    }
    // What remains is a partial SWL or SWR, which changes a varying number of bytes, so the slot
    // is dropped altogether.
    slot->generation = 0;
}

// ---- COP2 moves ----

void psx_pgxp_cop2(CPUState*, u32 word, u32 value, u32 address)
{
    if (!g_pgxp_active)
        return;
    const u32 op = word >> 26;
    const u32 r = rt_of(word);
    if (op == 0x32 || op == 0x3A) {
        u32 bit;
        PGXPValue* slot = pgxp_slot(address, &bit);
        if (op == 0x3A) {
            if (!slot)
                return;
            pgxp_checkpoint_note(slot, bit);
            copy_or_native(slot, &g_pgxp_gte[r], value);
            pgxp_store_ring_add(58, static_cast<u8>(r), address, value, &g_pgxp_gte[r], slot);
            return;
        }
        // An LWC2 also validates the slot in place, so a live one is noted first. A dead slot is
        // not written and needs no note.
        if (slot && pgxp_live(*slot))
            pgxp_checkpoint_note(slot, bit);
        copy_or_native(&g_pgxp_gte[r], slot, value);
        kill(g_pgxp_gte_s[r]);
        screen_mirror(r);
        return;
    }
    const u32 g = rd_of(word);
    const bool cpu = g_pgxp_cpu_mode_on != 0;
    switch (rs_of(word)) {
    case 0:  // MFC2
        if (r == 0)
            return;
        copy_or_native(&g_pgxp_gpr[r], &g_pgxp_gte[g], value);
        // The scalar moves along only if it was recorded for exactly the word the CPU received;
        // otherwise the old scalar of the target register is killed.
        if (cpu && scalar_live(g_pgxp_gte_s[g], value))
            g_pgxp_gpr_s[r] = g_pgxp_gte_s[g];
        else
            kill(g_pgxp_gpr_s[r]);
        return;
    case 2:  // CFC2
        if (r == 0)
            return;
        // Control registers are tracked precisely only in CPU mode. Outside it both CFC2 and CTC2
        // reduce them to native words.
        if (cpu) {
            copy_or_native(&g_pgxp_gpr[r], &g_pgxp_gtc[g], value);
            if (scalar_live(g_pgxp_gtc_s[g], value))
                g_pgxp_gpr_s[r] = g_pgxp_gtc_s[g];
            else
                kill(g_pgxp_gpr_s[r]);
        } else {
            pgxp_native_only(&g_pgxp_gpr[r], value);
            kill(g_pgxp_gpr_s[r]);
        }
        return;
    case 4: {  // MTC2
        copy_or_native(&g_pgxp_gte[g], r ? &g_pgxp_gpr[r] : nullptr, value);
        kill(g_pgxp_gte_s[g]);
        double s;
        // Scalars are kept only for data registers 8 to 15, and only for sign-extended 16-bit
        // values; for other registers or values the kill above stands.
        if (cpu && g >= 8 && g <= 15 && r != 0 && is_sext16(value) && scalar_of(r, value, &s))
            set_scalar(g_pgxp_gte_s[g], s, value);
        screen_mirror(g);
        return;
    }
    case 6: {  // CTC2
        if (cpu) {
            copy_or_native(&g_pgxp_gtc[g], r ? &g_pgxp_gpr[r] : nullptr, value);
            double s;
            if (scalar_of(r, value, &s))
                set_scalar(g_pgxp_gtc_s[g], s, value);
            else
                kill(g_pgxp_gtc_s[g]);
        } else {
            pgxp_native_only(&g_pgxp_gtc[g], value);
            kill(g_pgxp_gtc_s[g]);
        }
        return;
    }
    default:
        return;
    }
}

// Copies the register's shadow as it is, with no native word to check it against. If the register
// or the address isn't tracked, the slot stays unchanged.
void pgxp_store_gte_reg(u32 address, u32 reg)
{
    if (!g_pgxp_active)
        return;
    u32 bit;
    PGXPValue* slot = pgxp_slot(address, &bit);
    const PGXPValue& v = g_pgxp_gte[reg & 31];
    if (!slot || !pgxp_live(v))
        return;
    pgxp_checkpoint_note(slot, bit);
    *slot = v;
    ++g_pgxp_stats.swc2_stores;
}

// Stores screen register reg for a game that changed its word from c to d by altering only bits
// above bit 10 of each half. Returns 1 if the slot was written, or 0 if any check failed.
int pgxp_store_flagged_gte_sxy(u32 address, u32 reg, u32 c, u32 d)
{
    if (!g_pgxp_active || (address & 3) || reg < 12 || reg > 15 || ((c ^ d) & 0x07FF07FF))
        return 0;
    const PGXPValue& v = g_pgxp_gte[reg];
    if (!pgxp_live(v) || v.value != c || v.z == 0 || (v.flags & 7) != 7)
        return 0;
    u32 bit;
    PGXPValue* slot = pgxp_slot(address, &bit);
    if (!slot)
        return 0;
    // Moves each coordinate by the native change and keeps the fraction, as carry_half does. A low
    // half going from 0x0010 to 0x0810 adds 2048.0 to x. Range is checked before the slot is
    // touched, so a refusal leaves it unchanged.
    const s64 x = v.x + (static_cast<s64>(static_cast<s16>(low(d))) - static_cast<s16>(low(c))) * 65536;
    const s64 y = v.y + (static_cast<s64>(static_cast<s16>(high(d))) - static_cast<s16>(high(c))) * 65536;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
        return 0;
    pgxp_checkpoint_note(slot, bit);
    *slot = v;
    slot->value = d;
    slot->x = static_cast<i32>(x);
    slot->y = static_cast<i32>(y);
    return 1;
}

// ---- multiplies, divides and ALU operations ----

void psx_pgxp_muldiv(CPUState*, u32 word, u32 hi, u32 lo, u32 rs_value, u32 rt_value)
{
    if (!g_pgxp_active)
        return;
    // HI and LO are reset first, so each early return below leaves them with correct native words
    // and no stale scalar.
    pgxp_native_only(&g_pgxp_gpr[PGXP_GPR_HI], hi);
    pgxp_native_only(&g_pgxp_gpr[PGXP_GPR_LO], lo);
    kill(g_pgxp_gpr_s[PGXP_GPR_HI]);
    kill(g_pgxp_gpr_s[PGXP_GPR_LO]);
    if (!g_pgxp_cpu_mode_on)
        return;
    const u32 funct = word & 0x3F;
    const bool is_unsigned = funct == 0x19 || funct == 0x1B;
    const i32 a_native = static_cast<i32>(rs_value), b_native = static_cast<i32>(rt_value);
    // Operands are handled as signed numbers, which is wrong for an unsigned operation once bit 31
    // is set, so those cases stay native.
    if (is_unsigned && (a_native < 0 || b_native < 0))
        return;
    // Both start as native values and scalar_of overwrites them only on success, so one precise
    // operand is enough.
    double a = a_native, b = b_native;
    const bool sa = scalar_of(rs_of(word), rs_value, &a);
    const bool sb = scalar_of(rt_of(word), rt_value, &b);
    if (!sa && !sb)
        return;
    if (funct == 0x18 || funct == 0x19) {
        // LO must hold the entire signed product. 0x10000 * 0x10000 leaves LO at 0, while the real
        // product is 2^32, so no scalar is set.
        if (static_cast<s64>(a_native) * b_native == static_cast<i32>(lo))
            set_scalar(g_pgxp_gpr_s[PGXP_GPR_LO], a * b, lo);
    } else if (funct == 0x1A || funct == 0x1B) {
        // Skips division by zero and 0x80000000 / -1, whose native results aren't the real
        // quotient. The precise divisor is tested separately because it can differ from the native
        // one. 7 / 2 gives scalar 3.5 beside LO = 3; HI gets no scalar.
        if (b_native != 0 && b != 0.0 && !(rs_value == 0x80000000u && b_native == -1))
            set_scalar(g_pgxp_gpr_s[PGXP_GPR_LO], a / b, lo);
    }
}

void psx_pgxp_alu(CPUState*, u32 word, u32 result, u32 op1, u32 op2)
{
    if (!g_pgxp_active)
        return;
    const u32 op = word >> 26;
    const u32 funct = word & 0x3F;
    const u32 rs = rs_of(word), rt = rt_of(word);
    const bool special = op == 0;
    const bool cpu = g_pgxp_cpu_mode_on != 0;
    const bool is_shift = special && funct <= 7;
    const bool mthilo = special && (funct == 0x11 || funct == 0x13);
    // Register-type instructions write rd and immediates write rt, while MTHI and MTLO name no
    // destination register and are sent to the HI and LO shadows.
    u32 dest = special ? rd_of(word) : rt;
    if (mthilo)
        dest = funct == 0x11 ? PGXP_GPR_HI : PGXP_GPR_LO;
    if (dest == 0)
        return;
    // Copies of the sources: the destination may be one of them.
    const PGXPValue s_rs = g_pgxp_gpr[rs], s_rt = g_pgxp_gpr[rt];
    PGXPValue* d = &g_pgxp_gpr[dest];
    PgxpScalar& ds = g_pgxp_gpr_s[dest];

    // Scalar part.
    if (cpu) {
        // This part must run before the vector part, since scalar_of still reads the source's
        // shadow from g_pgxp_gpr. With an instruction such as addiu t0, t0, 1 the vector part
        // overwrites that very entry.
        double a, b;
        bool set = false;
        double v = 0;
        if (!special && (op == 0x08 || op == 0x09) && rs != 0) {
            if (scalar_of(rs, op1, &a) && result == op1 + op2)
                v = a + static_cast<i32>(op2), set = true;
        } else if (is_shift && rt != 0 && funct != 1 && funct != 5) {
            // For shifts op1 is the rt value and op2 the amount. Shifting right keeps the bits the
            // CPU drops, so 5 >> 1 gives 2.5. A logical right shift of a negative word is skipped,
            // because zero fill makes it a different number.
            const u32 k = op2 & 31;
            const bool left = funct == 0 || funct == 4;
            const bool logical_right = funct == 2 || funct == 6;
            if (scalar_of(rt, op1, &a)) {
                if (left && result == (op1 << k))
                    v = std::ldexp(a, static_cast<int>(k)), set = true;
                else if (!left && !(logical_right && static_cast<i32>(op1) < 0))
                    v = std::ldexp(a, -static_cast<int>(k)), set = true;
            }
        } else if (special && (funct == 0x10 || funct == 0x12)) {
            const PgxpScalar& src = g_pgxp_gpr_s[funct == 0x10 ? PGXP_GPR_HI : PGXP_GPR_LO];
            if (scalar_live(src, result))
                v = src.value, set = true;
        } else if (mthilo) {
            if (scalar_of(rs, op1, &a))
                v = a, set = true;
        } else if (special && funct >= 0x20 && funct <= 0x23) {
            // One precise operand is enough; the other takes part as its signed native value. The
            // result is checked against 32-bit wrapping arithmetic.
            const bool sub = funct >= 0x22;
            const bool ha = scalar_of(rs, op1, &a), hb = scalar_of(rt, op2, &b);
            if (!ha)
                a = static_cast<i32>(op1);
            if (!hb)
                b = static_cast<i32>(op2);
            if ((ha || hb) && result == (sub ? op1 - op2 : op1 + op2))
                v = sub ? a - b : a + b, set = true;
        } else if (special && funct == 0x25 && (rs == 0 || rt == 0)) {
            // OR with register 0 is the usual register move, so the scalar is passed on unchanged.
            const u32 other = rs == 0 ? rt : rs;
            if (scalar_of(other, other == rs ? op1 : op2, &a))
                v = a, set = true;
        }
        // Either a new scalar is set or the old one is killed, so the destination never keeps the
        // scalar of its former value. For MTHI and MTLO the value moved is op1.
        if (set)
            set_scalar(ds, v, mthilo ? op1 : result);
        else
            kill(ds);
    }

    // Vector part.
    if (mthilo) {
        if (cpu && rs != 0 && pgxp_live(s_rs))
            *d = s_rs;
        else
            pgxp_native_only(d, op1);
        return;
    }
    if (is_shift) {
        pgxp_native_only(d, result);
        // Only a shift by exactly 16 moves one half cleanly into the other; other amounts remain
        // native-only.
        if (!cpu || (op2 & 31) != 16 || !pgxp_live(s_rt))
            return;
        if (funct == 0 || funct == 4) {
            // Shifting left by 16 moves X into Y and leaves an exact zero in X: 0x00120034 becomes
            // 0x00340000. The loose mark changes axis with the value.
            if (usable_x(s_rt, op1)) {
                d->y = s_rt.x;
                d->x = 0;
                d->flags = 3 | ((s_rt.flags & PGXP_X_LOOSE) ? PGXP_Y_LOOSE : 0);
            } else {
                d->x = 0;
                d->flags = PGXP_X_VALID;
            }
        } else {
            // Shifting right by 16 moves Y into X. The new high half is taken from the result,
            // which already holds zeros for a logical shift and sign bits for an arithmetic one.
            if (usable_y(s_rt, op1)) {
                d->x = s_rt.y;
                d->y = static_cast<i32>(result & 0xFFFF0000);
                d->flags = 3 | ((s_rt.flags & PGXP_Y_LOOSE) ? PGXP_X_LOOSE : 0);
            } else {
                d->y = static_cast<i32>(result & 0xFFFF0000);
                d->flags = PGXP_Y_VALID;
            }
        }
        return;
    }
    if (special && (funct == 0x10 || funct == 0x12)) {
        const PGXPValue& src = g_pgxp_gpr[funct == 0x10 ? PGXP_GPR_HI : PGXP_GPR_LO];
        if (cpu && pgxp_live(src))
            *d = src;
        else
            pgxp_native_only(d, result);
        return;
    }
    if (special && funct >= 0x20 && funct <= 0x23) {
        const bool sub = funct >= 0x22;
        PGXPValue a = s_rs, b = s_rt;
        // Adding or subtracting register 0 is a move and keeps the full shadow, depth included,
        // even outside CPU mode. 0 - rt negates, so it isn't treated as a move.
        if (rt == 0) {
            copy_or_native(d, rs ? &a : nullptr, result);
        } else if (rs == 0 && !sub) {
            copy_or_native(d, &b, result);
        } else if (cpu) {
            add_sub(d, s_rs, op1, s_rt, op2, result, sub, !sub);
        } else {
            pgxp_native_only(d, result);
        }
        return;
    }
    if (special && funct >= 0x24 && funct <= 0x27) {
        if (funct == 0x25 && (rs == 0 || rt == 0)) {
            PGXPValue src = rs == 0 ? s_rt : s_rs;
            copy_or_native(d, (rs == 0 ? rt : rs) ? &src : nullptr, result);
            return;
        }
        bitwise(d, &s_rs, op1, &s_rt, op2, result);
        return;
    }
    if (!special && op >= 0x0C && op <= 0x0E) {
        bitwise(d, rs ? &s_rs : nullptr, op1, nullptr, op2, result);
        // Finishes a LUI/ORI constant. With 0x00120000 | 0x0034 the low half changed from 0, so
        // bitwise found no source for X, but the immediate itself is exact: x becomes 52.0.
        if (op == 0x0D && low(op1) == 0 && !(d->flags & PGXP_X_VALID)) {
            d->x = static_cast<i32>(low(op2) << 16);
            d->flags |= PGXP_X_VALID;
        }
        return;
    }
    if (!special && op == 0x0F) {
        pgxp_native_only(d, result);
        d->y = static_cast<i32>(result & 0xFFFF0000);
        d->flags = 3;
        return;
    }
    if (!special && (op == 0x08 || op == 0x09)) {
        const i32 imm = static_cast<i32>(op2);
        if (imm == 0) {
            PGXPValue src = s_rs;
            copy_or_native(d, rs ? &src : nullptr, result);
            return;
        }
        const bool ux = usable_x(s_rs, op1), uy = usable_y(s_rs, op1);
        // The immediate may change only the low half. 0x00100005 - 1 keeps its high half and moves
        // x by -1.0, whereas 0x00100005 - 6 borrows from Y and falls back to native-only.
        const bool no_carry = high(result) == high(op1) && result == op1 + op2;
        if (cpu && rs != 0 && no_carry && pgxp_live(s_rs) && (ux || uy)) {
            const s64 x =
                (ux ? s_rs.x : static_cast<s64>(static_cast<s16>(low(op1))) * 65536) + static_cast<s64>(imm) * 65536;
            if (x >= INT32_MIN && x <= INT32_MAX) {
                const bool unclamped = (s_rs.flags & PGXP_UNCLAMPED) != 0;
                // Depth survives a constant X offset only if X, Y and depth are all valid and the
                // whole tracked word equals the operand.
                const bool carry_z = (s_rs.flags & 7) == 7 && s_rs.value == op1;
                d->x = static_cast<i32>(x);
                d->y = uy ? s_rs.y : static_cast<i32>(result & 0xFFFF0000);
                d->flags = 3;
                if (!unclamped && uy)
                    d->flags |= s_rs.flags & PGXP_Y_LOOSE;
                d->z = carry_z ? s_rs.z : 0;
                if (carry_z)
                    d->flags |= PGXP_Z_VALID;
                d->value = result;
                d->generation = g_pgxp_gen;
                return;
            }
        }
        pgxp_native_only(d, result);
        return;
    }
    // Comparisons and other remaining operations yield values with no precise counterpart.
    pgxp_native_only(d, result);
}

// ---- precise vertices ----

int pgxp_accept(i32 x16, i32 y16, i32 gpu_x, i32 gpu_y, u32 word, u16 flags)
{
    const bool preserve = pgxp_preserve_projection() != 0;
    const s64 dx = static_cast<s64>(x16) - static_cast<s64>(gpu_x) * 65536;
    const s64 dy = static_cast<s64>(y16) - static_cast<s64>(gpu_y) * 65536;
    auto position_ok = [&](i32 precise, i32 gpu, s64 d, u32 half, bool loose) {
        if (loose)
            return d >= -0xFFFF && d <= 0x1FFFF;
        const bool sign = gpu < 0;
        // The wider window, strictly between -4 and +5 pixels, applies only if bits 11 and 12
        // repeat the sign and the coordinate is off the GTE's saturation limits of -1024 and 1023.
        // Otherwise the integer parts must match: with gpu = 10, 10.99 passes and 11.0 fails.
        const u32 bits = (half >> 11) & 3;
        const bool bits_match = sign ? bits == 3 : bits == 0;
        if (!preserve || gpu < -1023 || gpu > 1022 || !bits_match)
            return (precise >> 16) == gpu;
        return d >= -0x3FFFF && d <= 0x4FFFF;
    };
    const bool lx = flags & PGXP_X_LOOSE, ly = flags & PGXP_Y_LOOSE;
    // An unclamped position may lie far from the saturated native one, so with projection
    // preserved it skips this test. The tolerance below still applies.
    if (!((flags & PGXP_UNCLAMPED) && preserve)) {
        if (!position_ok(x16, gpu_x, dx, low(word), lx) || !position_ok(y16, gpu_y, dy, high(word), ly))
            return 1;
    }
    const float t = pgxp_tolerance();
    // A negative or NaN tolerance turns the distance limit off.
    if (t < 0 || std::isnan(t))
        return 0;
    // A loose value is measured from the interval 0 to 1 instead of from 0, so an offset of 1.5
    // counts as 0.5.
    auto exceeds = [t](s64 d, bool loose) {
        const double e = static_cast<double>(d) / 65536.0;
        if (!loose)
            return std::fabs(e) > t;
        if (e < 0)
            return -e > t;
        if (e > 1)
            return e - 1 > t;
        return false;
    };
    return exceeds(dx, lx) || exceeds(dy, ly) ? 2 : 0;
}

// Tries the slot at the address first, then the lookup by word value, then the GPU's own integers,
// returning 2, 1 or 0 accordingly. With probe set it touches no counters and no output pointers,
// which may then be null.
static int precise_vertex(u32 address, u32 word, i32 gpu_x, i32 gpu_y, i32* x16, i32* y16, float* z, bool probe)
{
    PgxpStats& st = g_pgxp_stats;
    if (!probe)
        ++st.lookups;
    bool have = false;
    i32 cx = 0, cy = 0;
    u16 cz = 0, cflags = 0;
    int result = 0;
    bool fallback = pgxp_position_fallback() != 0;
    // Address 0xFFFFFFFF skips the slot, leaving only the lookup by value.
    if (address != 0xFFFFFFFFu && g_pgxp_enabled) {
        const PGXPValue* slot = pgxp_slot(address);
        if (slot && pgxp_live(*slot) && (slot->flags & 3)) {
            if ((slot->flags & 3) == 3 && slot->value == word) {
                have = true;
                cx = slot->x, cy = slot->y;
                cz = (slot->flags & PGXP_Z_VALID) ? slot->z : 0;
                cflags = slot->flags;
                result = 2;
            } else {
                // The slot is live but holds another word or only one valid half. Its depth isn't
                // used either, since cz is still 0 on this path.
                if (!probe)
                    ++st.value_mismatch;
                if (!fallback)
                    goto native;
            }
        }
    }
    if (!have) {
        if (!fallback)
            goto native;
        const int found = probe ? gte_geometry_correction_lookup_probe(word, &cx, &cy)
                                : gte_geometry_correction_lookup(word, &cx, &cy);
        if (!found)
            goto native;
        have = true;
        result = 1;
    }
    {
        // The GPU wraps coordinates to 11 bits: follow a wrapped native half.
        const i32 hx = static_cast<s16>(low(word)), hy = static_cast<s16>(high(word));
        // Example: a half of 0x0410 is 1040 as 16 bits but -1008 once wrapped to 11. If the GPU
        // drew at -1008, the precise value moves by -2048.0 to follow it.
        const i32 wx = (static_cast<i32>(low(word) << 21)) >> 21, wy = (static_cast<i32>(high(word) << 21)) >> 21;
        if (gpu_x == wx && gpu_x != hx)
            cx = static_cast<i32>(cx + static_cast<s64>(gpu_x - hx) * 65536);
        if (gpu_y == wy && gpu_y != hy)
            cy = static_cast<i32>(cy + static_cast<s64>(gpu_y - hy) * 65536);
        // Only a dataflow hit has flags of its own. A value from the lookup is judged with 0, so
        // neither the loose nor the unclamped allowance applies to it.
        const int verdict = pgxp_accept(cx, cy, gpu_x, gpu_y, word, result == 2 ? cflags : 0);
        if (verdict == 0) {
            if (!probe) {
                ++(result == 2 ? st.dataflow_hit : st.fallback_hit);
                if (cz)
                    ++st.w_valid;
                *x16 = cx, *y16 = cy, *z = cz;
            }
            return result;
        }
        // A failed position test means the shadow doesn't describe this vertex, so its depth goes
        // too. After a tolerance reject the depth is kept and returned with the native position.
        if (verdict == 1) {
            if (!probe)
                ++st.trunc_reject;
            cz = 0;
        } else if (!probe) {
            ++st.tolerance_reject;
            if (cz)
                ++st.depth_only;
        }
    }
native:
    // Reached by the early jumps and by falling through after a reject; cz is nonzero only after a
    // tolerance reject of a slot that had depth.
    if (!probe) {
        ++st.native;
        *x16 = gpu_x * 65536;
        *y16 = gpu_y * 65536;
        *z = cz;
    }
    return 0;
}

int pgxp_get_precise_vertex(u32 address, u32 word, i32 gpu_x, i32 gpu_y, i32* x16, i32* y16, float* z)
{
    return precise_vertex(address, word, gpu_x, gpu_y, x16, y16, z, false);
}

int pgxp_probe_precise_vertex(u32 address, u32 word, i32 gpu_x, i32 gpu_y)
{
    return precise_vertex(address, word, gpu_x, gpu_y, nullptr, nullptr, nullptr, true);
}

// Counts the miss and logs it. reason must be 1 to 4, since entry 0 of the counter table is null.
// It returns 0 so that callers can return its result directly.
static int word_miss(u32 address, u32 word, const PGXPValue* slot, u8 reason)
{
    PgxpStats& st = g_pgxp_stats;
    u64* counters[] = {nullptr, &st.word_untracked, &st.word_mismatch, &st.word_partial, &st.word_no_z};
    ++*counters[reason];
    PgxpMissRecord& r = s_miss_ring[s_miss_seq & (kMissRingSize - 1)];
    r = {s_miss_seq++,
         address,
         word,
         slot ? slot->value : 0,
         static_cast<u8>(slot ? slot->flags & 0xFF : 0),
         static_cast<u8>(slot && pgxp_live(*slot)),
         reason,
         0};
    return 0;
}

int pgxp_load_precise_word(u32 address, u32 word, float* x, float* y, float* z)
{
    if (!g_pgxp_enabled)
        return 0;
    ++g_pgxp_stats.word_lookups;
    const PGXPValue* slot = pgxp_slot(address);
    if (!slot || !pgxp_live(*slot))
        return word_miss(address, word, slot, 1);
    if (slot->value != word)
        return word_miss(address, word, slot, 2);
    // Up to this point a miss leaves x, y and z unwritten. A miss for lack of depth comes after
    // they are filled in, so the caller then has a position despite the return value of 0.
    if ((slot->flags & 3) != 3)
        return word_miss(address, word, slot, 3);
    *x = slot->x / 65536.0f;
    *y = slot->y / 65536.0f;
    *z = (slot->flags & PGXP_Z_VALID) ? slot->z : 0.0f;
    if ((slot->flags & PGXP_Z_VALID) && slot->z != 0) {
        ++g_pgxp_stats.word_hit;
        return 1;
    }
    return word_miss(address, word, slot, 4);
}

// Returns the running total, which can exceed the capacity. The newest record is at (total - 1) &
// (capacity - 1), and the ring holds at most the last 8192. The pointer refers to the live ring,
// so later misses overwrite its entries.
u64 pgxp_word_miss_ring(const PgxpMissRecord** records, u32* capacity)
{
    if (records)
        *records = s_miss_ring;
    if (capacity)
        *capacity = kMissRingSize;
    return s_miss_seq;
}

i32 pgxp_get_unclamped_depth(u32 address, u32 word)
{
    if (!g_pgxp_active || !pgxp_preserve_projection())
        return 0;
    const PGXPValue* slot = pgxp_slot(address);
    // Both bits of 0x44, valid depth and unclamped, must be set. A return of 0 means there is no
    // such depth.
    if (!slot || !pgxp_live(*slot) || slot->value != word || (slot->flags & 0x44) != 0x44)
        return 0;
    i32 depth;
    // Copies the raw 32 bits of projection.z without converting them.
    std::memcpy(&depth, &slot->projection.z, 4);
    return depth;
}

int pgxp_load_projection(u32 address, u32 word, PgxpProjection* out)
{
    const PGXPValue* slot = pgxp_slot(address);
    // 0x0B asks for valid X and Y plus the projection bit, which a halfword or byte store to the
    // slot clears. *out is written only on success.
    if (!out || !slot || !g_pgxp_enabled || !pgxp_projection_tracking() || !pgxp_live(*slot) || slot->value != word ||
        (slot->flags & 0x0B) != 0x0B)
        return 0;
    *out = slot->projection;
    return 1;
}

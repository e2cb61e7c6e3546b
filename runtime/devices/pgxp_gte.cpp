// PGXP shadows of the GTE registers: projected vertices push precise screen shadows into the SXY FIFO,
// register writes replace them with native-only ones, commands drop the scalars they overwrite, and
// MVMVA computes precise scalar results in CPU mode. The SXYP shadow always equals the SXY2 shadow.
#include <cstring>

#include "devices/pgxp.h"
#include "devices/pgxp_stores.h"

namespace {

enum : u32 { kIr0 = 8, kIr1 = 9, kSxy0 = 12, kSxy1, kSxy2, kSxyp, kMac0 = 24, kMac1 = 25 };

inline void kill(PgxpScalar& s) { s.generation = 0; }
inline void mirror() { g_pgxp_gte[kSxyp] = g_pgxp_gte[kSxy2]; }

// A 16-bit operand held in one half of a shadowed word, when its precise value is close to it.
bool half_precise(const PGXPValue& v, u32 word, int half, s16 element, double* out)
{
    // Half 0 is the low 16 bits. Unless the loose flag is set, the precise value must round down
    // to the element: 1.5 (0x18000) serves element 1 but not 2, while a loose 1.5 serves 2 as
    // well, lying only 0.5 below it.
    const u16 valid = half ? PGXP_Y_VALID : PGXP_X_VALID;
    const u16 loose = half ? PGXP_Y_LOOSE : PGXP_X_LOOSE;
    if (!pgxp_live(v) || !(v.flags & valid))
        return false;
    const u32 h = half ? word >> 16 : word & 0xFFFF;
    if (static_cast<s16>(h) != element || (half ? v.value >> 16 : v.value & 0xFFFF) != (h & 0xFFFF))
        return false;
    const i32 comp = half ? v.y : v.x;
    const double p = comp / 65536.0;
    if (v.flags & loose) {
        if (!(p - element > -1.0 && p - element < 2.0))
            return false;
    } else if ((comp >> 16) != element) {
        return false;
    }
    *out = p;
    return true;
}

// An IR-like register: its scalar, else its vector shadow when both halves are valid and y is exact.
bool ir_precise(const PGXPValue& v, const PgxpScalar& s, u32 native, double* out)
{
    if (s.generation == g_pgxp_gen && s.native == native) {
        *out = s.value;
        return true;
    }
    // For native 5, y must be 0, and an x of 0x58000 then gives 5.5.
    if (pgxp_live(v) && (v.flags & 3) == 3 && static_cast<u32>(v.y) == (native & 0xFFFF0000)) {
        *out = v.x / 65536.0;
        return true;
    }
    return false;
}

}  // namespace

void pgxp_gte_push_sxy(i32 x16, i32 y16, u16 z, u32 word)
{
    if (!g_pgxp_active)
        return;
    ++g_pgxp_stats.produced;
    // Shifts from the oldest entry on; copying SXY2 down first would lose SXY1.
    g_pgxp_gte[kSxy0] = g_pgxp_gte[kSxy1];
    g_pgxp_gte[kSxy1] = g_pgxp_gte[kSxy2];
    PGXPValue& v = g_pgxp_gte[kSxy2];
    v.x = x16;
    v.y = y16;
    v.z = z;
    // 7 marks x, y and z valid; 3 leaves z out when the depth is 0. Assigning the whole field also
    // drops the previous vertex's projection and unclamped bits, so pgxp_gte_mark_unclamped and
    // pgxp_gte_set_projection have to come after the push.
    v.flags = z != 0 ? 7 : 3;
    v.value = word;
    v.generation = g_pgxp_gen;
    mirror();
}

void pgxp_gte_mark_unclamped(i32 depth)
{
    if (!g_pgxp_active)
        return;
    PGXPValue& v = g_pgxp_gte[kSxy2];
    v.flags |= PGXP_UNCLAMPED;
    // Puts the integer's bits into the float field, so they must be read back as bits.
    // pgxp_gte_set_projection writes the same field, and the later call wins.
    std::memcpy(&v.projection.z, &depth, 4);
    mirror();
}

void pgxp_gte_set_projection(const PgxpProjection* projection)
{
    if (!projection || !g_pgxp_active || !pgxp_projection_tracking())
        return;
    PGXPValue& v = g_pgxp_gte[kSxy2];
    v.projection = *projection;
    v.flags |= PGXP_PROJECTION;
    mirror();
}

void pgxp_gte_reg_written(u32 reg, u32 value)
{
    // Tests suppression rather than g_pgxp_active, so a register write replaces the old shadow
    // even while PGXP is switched off.
    if (reg > 31 || g_pgxp_suppress > 0)
        return;
    if (reg == kSxyp) {
        // A write to SXYP pushes the FIFO, while writes to SXY0, SXY1 and SXY2 replace in place.
        g_pgxp_gte[kSxy0] = g_pgxp_gte[kSxy1];
        g_pgxp_gte[kSxy1] = g_pgxp_gte[kSxy2];
        pgxp_native_only(&g_pgxp_gte[kSxy2], value);
        mirror();
        return;
    }
    pgxp_native_only(&g_pgxp_gte[reg], value);
    if (reg == kSxy2)
        mirror();
}

void pgxp_gte_op_end(u32 command_number)
{
    kill(g_pgxp_gte_s[kMac0]);
    // For these four the scalars of IR0 to IR3 and MAC1 to MAC3 stay, so any recorded for such a
    // command survive this call.
    if (command_number == 0x06 || command_number == 0x12 || command_number == 0x2D || command_number == 0x2E)
        return;
    for (u32 r = kIr0; r <= kIr0 + 3; ++r)
        kill(g_pgxp_gte_s[r]);
    for (u32 r = kMac1; r <= kMac1 + 2; ++r)
        kill(g_pgxp_gte_s[r]);
}

void pgxp_gte_mvmva(const PgxpMvmvaOperands& o)
{
    if (!g_pgxp_active)
        return;
    auto drop_results = [&o]() {
        for (int i = 0; i < 3; ++i) {
            pgxp_native_only(&g_pgxp_gte[kIr1 + i], static_cast<u32>(o.ir[i]));
            pgxp_native_only(&g_pgxp_gte[kMac1 + i], static_cast<u32>(o.mac[i]));
            kill(g_pgxp_gte_s[kIr1 + i]);
            kill(g_pgxp_gte_s[kMac1 + i]);
        }
    };
    // kBase has no entry for mx 3, so this test also guards the lookup below.
    if (!g_pgxp_cpu_mode_on || o.mx == 3 || o.cv == 2) {
        drop_results();
        return;
    }
    static constexpr u32 kBase[3] = {0, 8, 16};
    bool any = false;
    double m[9];
    for (int e = 0; e < 9; ++e) {
        m[e] = o.m[e];
        // Two elements share a control register, the even one in the low half: with mx 1, element
        // 5 is the high half of register 10.
        const u32 reg = kBase[o.mx] + static_cast<u32>(e / 2);
        const PGXPValue& v = g_pgxp_gtc[reg];
        double p;
        if (half_precise(v, v.value, e & 1, o.m[e], &p))
            m[e] = p, any = true;
    }
    double vec[3] = {static_cast<double>(o.x), static_cast<double>(o.y), static_cast<double>(o.z)};
    if (o.v < 3) {
        const PGXPValue& xy = g_pgxp_gte[2 * o.v];
        const PGXPValue& vz = g_pgxp_gte[2 * o.v + 1];
        double p;
        if (half_precise(xy, xy.value, 0, o.x, &p))
            vec[0] = p, any = true;
        if (half_precise(xy, xy.value, 1, o.y, &p))
            vec[1] = p, any = true;
        if (half_precise(vz, vz.value, 0, o.z, &p))
            vec[2] = p, any = true;
    } else {
        const s16 native[3] = {o.x, o.y, o.z};
        for (int i = 0; i < 3; ++i) {
            double p;
            // Sign-extended, because ir_precise compares all 32 bits of the native word.
            const u32 w = static_cast<u32>(static_cast<i32>(native[i]));
            if (ir_precise(g_pgxp_gte[kIr1 + i], g_pgxp_gte_s[kIr1 + i], w, &p))
                vec[i] = p, any = true;
        }
    }
    double t[3] = {static_cast<double>(o.t[0]), static_cast<double>(o.t[1]), static_cast<double>(o.t[2])};
    if (o.cv == 0 || o.cv == 1) {
        const u32 first = o.cv == 0 ? 5 : 13;
        for (int i = 0; i < 3; ++i) {
            // o.t is already scaled by 0x1000: dividing gives back the register's value for the
            // comparison, and the precise value is scaled up again.
            const u32 native = static_cast<u32>(o.t[i] / 0x1000);
            double p;
            if (ir_precise(g_pgxp_gtc[first + i], g_pgxp_gtc_s[first + i], native, &p))
                t[i] = p * 4096.0, any = true;
        }
    }
    // Must wait until the inputs are read: with v 3 the vector comes from IR1 to IR3, the very
    // shadows replaced here.
    drop_results();
    if (!any)
        return;
    static constexpr u32 kMacFlags[3] = {(1u << 30) | (1u << 27), (1u << 29) | (1u << 26), (1u << 28) | (1u << 25)};
    static constexpr u32 kIrFlags[3] = {1u << 24, 1u << 23, 1u << 22};
    const double unit = o.shift == 12 ? 4096.0 : 1.0;
    for (int i = 0; i < 3; ++i) {
        if (o.flag & kMacFlags[i])
            continue;
        // Redoes the integer sum as a cross-check: if it does not yield the reported MAC, the
        // result stays native. With shift 12, M11 4096, x 1 (precise 1.5) and the rest 0, the sum
        // 4096 gives MAC1 1 and p 1.5.
        const s64 native = o.t[i] + s64{o.m[3 * i]} * o.x + s64{o.m[3 * i + 1]} * o.y + s64{o.m[3 * i + 2]} * o.z;
        if (static_cast<i32>(native >> o.shift) != o.mac[i])
            continue;
        const double p = (t[i] + m[3 * i] * vec[0] + m[3 * i + 1] * vec[1] + m[3 * i + 2] * vec[2]) / unit;
        PgxpScalar& mac = g_pgxp_gte_s[kMac1 + i];
        mac = {p, static_cast<u32>(o.mac[i]), g_pgxp_gen};
        // A clamped IR differs from its MAC, so the unclamped p must not be recorded for it.
        if (!(o.flag & kIrFlags[i]) && o.ir[i] == o.mac[i])
            g_pgxp_gte_s[kIr1 + i] = {p, static_cast<u32>(o.ir[i]), g_pgxp_gen};
    }
}

int pgxp_get_gte_sxy_checked(int index, u32 word, int check, i32* x16, i32* y16)
{
    if (!g_pgxp_active || index < 0 || index > 3)
        return 0;
    // Index 3 reads the SXYP mirror of SXY2.
    const PGXPValue& v = g_pgxp_gte[kSxy0 + index];
    if (!pgxp_live(v) || (v.flags & 3) != 3 || (check && v.value != word))
        return 0;
    *x16 = v.x;
    *y16 = v.y;
    return 1;
}

int pgxp_get_gte_sxy(int index, i32* x16, i32* y16) { return pgxp_get_gte_sxy_checked(index, 0, 0, x16, y16); }

int pgxp_get_gte_projection(int index, u32 word, PgxpProjection* out)
{
    // Tests g_pgxp_enabled, not g_pgxp_active, so a projection can still be read inside a
    // suppression scope.
    if (!g_pgxp_enabled || !pgxp_projection_tracking() || index < 0 || index > 3 || !out)
        return 0;
    const PGXPValue& v = g_pgxp_gte[kSxy0 + index];
    if (!pgxp_live(v) || v.value != word || (v.flags & 0x0B) != 0x0B)
        return 0;
    *out = v.projection;
    return 1;
}

int pgxp_gte_nclip_precise(u32 sxy0, u32 sxy1, u32 sxy2, s64* out)
{
    if (!g_pgxp_active)
        return 0;
    const u32 words[3] = {sxy0, sxy1, sxy2};
    // All three vertices must qualify, so precise and native positions never mix in one product.
    // Factors in 16.16 give 32 fraction bits: (0,0), (1,0), (0,1) yield 65536 * 65536 = 2^32, one
    // square pixel, which already needs 64 bits.
    s64 x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        const PGXPValue& v = g_pgxp_gte[kSxy0 + i];
        if (!pgxp_live(v) || (v.flags & 3) != 3 || v.value != words[i])
            return 0;
        const i32 nx = static_cast<s16>(words[i] & 0xFFFF), ny = static_cast<s16>(words[i] >> 16);
        if (pgxp_accept(v.x, v.y, nx, ny, words[i], v.flags) != 0)
            return 0;
        x[i] = v.x;
        y[i] = v.y;
    }
    *out = (y[2] - y[0]) * (x[1] - x[0]) + (x[0] - x[2]) * (y[1] - y[0]);
    ++g_pgxp_stats.nclip_precise;
    return 1;
}

#include "devices/gte_commands.h"

#include <algorithm>
#include <array>
#include <bit>

#include "devices/device_ports.h"
#include "devices/gte.h"
#include "devices/gte_extensions.h"
#include "devices/gte_nclip_precise.h"
#include "devices/pgxp.h"

namespace Kivrel::GTE {

namespace {

// The MAC1..MAC3 accumulators are 44 bits wide on the console.
constexpr s64 kMacMax = 0x7FFFFFFFFFF;
constexpr s64 kMacMin = -0x80000000000;

// The divider's reciprocal table, built on the first projection.
u8 s_gte_div_table[257];
bool s_gte_div_table_init = false;

void gte_build_div_table()
{
    for (int i = 0; i <= 256; ++i) {
        int e = ((0x40000 / (i + 0x100)) + 1) / 2 - 0x101;
        s_gte_div_table[i] = static_cast<u8>(e > 0 ? e : 0);
    }
    s_gte_div_table_init = true;
}

// One command in progress: the record, the shift and the IR lower bound of its command word.
struct Op {
    GTEState& g;
    int s;
    bool lm;
    Op(GTEState& state, u32 command) : g(state), s((command & GTE_CMD_SF) ? 12 : 0), lm((command & GTE_CMD_LM) != 0)
    {
        g.FLAG = 0;
    }
    u32 finish()
    {
        if (g.FLAG & GTE_FLAG_ERROR_MASK)
            g.FLAG |= GTE_FLAG_ERROR;
        return g.FLAG;
    }
};

// Component i (1, 2, 3) of the MAC, IR and colour flag groups.
inline u32 flag_mac_pos(int i) { return GTE_FLAG_MAC1_POS >> (i - 1); }
inline u32 flag_mac_neg(int i) { return GTE_FLAG_MAC1_NEG >> (i - 1); }
inline u32 flag_ir(int i) { return GTE_FLAG_IR1 >> (i - 1); }
inline u32 flag_colour(int i) { return GTE_FLAG_COLOUR_R >> (i - 1); }

inline i32& mac(GTEState& g, int i) { return i == 1 ? g.MAC1 : i == 2 ? g.MAC2 : g.MAC3; }
inline s16& ir(GTEState& g, int i) { return i == 1 ? g.IR1 : i == 2 ? g.IR2 : g.IR3; }

inline s64 truncate44(s64 sum) { return (sum << 20) >> 20; }

// The overflow test of the 44-bit accumulator; the sum continues as its low 44 bits.
s64 mac_check(GTEState& g, int i, s64 sum)
{
    if (sum > kMacMax)
        g.FLAG |= flag_mac_pos(i);
    else if (sum < kMacMin)
        g.FLAG |= flag_mac_neg(i);
    return truncate44(sum);
}

// T + m0 x + m1 y + m2 z, one product at a time, each partial sum overflow-tested.
s64 accumulate(GTEState& g, int i, s64 t, const s16* row, s64 x, s64 y, s64 z)
{
    s64 sum = mac_check(g, i, t + row[0] * x);
    sum = mac_check(g, i, sum + row[1] * y);
    return mac_check(g, i, sum + row[2] * z);
}

inline s64 clamp_flag(GTEState& g, s64 v, s64 lo, s64 hi, u32 flag)
{
    if (v < lo || v > hi)
        g.FLAG |= flag;
    return std::clamp(v, lo, hi);
}

inline s64 ir_low(const Op& op) { return op.lm ? 0 : -0x8000; }

// Lm_B: IRi from MACi. Inlined so that a constant i picks its registers and flag without a test.
[[gnu::always_inline]] inline void saturate_ir(Op& op, int i)
{
    ir(op.g, i) = static_cast<s16>(clamp_flag(op.g, mac(op.g, i), ir_low(op), 0x7FFF, flag_ir(i)));
}

// MAC1..MAC3 := the three sums shifted by s (kept as their low 32 bits), then IR1..IR3 by Lm_B. In line, as
// it is most of a short command's work.
[[gnu::always_inline]] inline void set_mac_ir(Op& op, const s64 sums[3])
{
    op.g.MAC1 = static_cast<i32>(sums[0] >> op.s);
    op.g.MAC2 = static_cast<i32>(sums[1] >> op.s);
    op.g.MAC3 = static_cast<i32>(sums[2] >> op.s);
    saturate_ir(op, 1);
    saturate_ir(op, 2);
    saturate_ir(op, 3);
}

void mac0_check(GTEState& g, s64 v)
{
    if (v > 0x7FFFFFFF)
        g.FLAG |= GTE_FLAG_MAC0_POS;
    else if (v < -0x80000000LL)
        g.FLAG |= GTE_FLAG_MAC0_NEG;
}

// Lm_D: a depth clamped to [0, 0xFFFF].
u16 saturate_depth(GTEState& g, s64 v) { return static_cast<u16>(clamp_flag(g, v, 0, 0xFFFF, GTE_FLAG_SZ3_OTZ)); }

void colour_push(GTEState& g)
{
    u32 c[3];
    for (int i = 1; i <= 3; ++i)
        c[i - 1] = static_cast<u32>(clamp_flag(g, mac(g, i) >> 4, 0, 0xFF, flag_colour(i)));
    g.RGB0 = g.RGB1;
    g.RGB1 = g.RGB2;
    g.RGB2 = static_cast<u32>(g.RGBC[3]) << 24 | c[2] << 16 | c[1] << 8 | c[0];
}

inline s16 sxy_x(u32 w) { return static_cast<s16>(w & 0xFFFF); }
inline s16 sxy_y(u32 w) { return static_cast<s16>(w >> 16); }

const s16* vertex(const GTEState& g, u32 n) { return n == 0 ? g.V0 : n == 1 ? g.V1 : g.V2; }

// ---- Perspective projection ----

// Unsigned Newton-Raphson division, H / SZ3 in 16.16, as the console's divider computes it.
u32 gte_divide(u32 h, u32 sz3)
{
    if (!s_gte_div_table_init)
        gte_build_div_table();
    int z = std::countl_zero(static_cast<u16>(sz3));
    s64 d = static_cast<s64>(sz3) << z;
    s64 m = static_cast<s64>(h) << z;
    s64 u = s_gte_div_table[((d & 0x7FC0) + 0x40) >> 7] + 0x101;
    s64 d2 = (0x2000080 - d * u) >> 8;
    s64 d3 = (0x80 + d2 * u) >> 8;
    s64 n = (m * d3 + 0x8000) >> 16;
    return static_cast<u32>(n < 0x1FFFF ? n : 0x1FFFF);
}

void rtp_vertex(Op& op, const s16* v, bool last)
{
    GTEState& g = op.g;
    s64 tr[3] = {g.TRX, g.TRY, g.TRZ};
    i32 view[3];
    if (gte_projection_view_offset(view))
        for (int i = 0; i < 3; ++i)
            tr[i] += view[i];
    s64 sums[3];
    for (int i = 1; i <= 3; ++i)
        sums[i - 1] = accumulate(g, i, tr[i - 1] << 12, &g.RT[3 * (i - 1)], v[0], v[1], v[2]);
    if (gte_projection_pose(sums))
        for (int i = 1; i <= 3; ++i)
            sums[i - 1] = mac_check(g, i, sums[i - 1]);
    for (int i = 1; i <= 3; ++i)
        mac(g, i) = static_cast<i32>(sums[i - 1] >> op.s);
    saturate_ir(op, 1);
    saturate_ir(op, 2);
    // IR3 saturates silently; its flag reports whether the depth itself fits 16 bits, whatever sf is.
    s64 depth = sums[2] >> 12;
    g.IR3 = static_cast<s16>(std::clamp<s64>(g.MAC3, ir_low(op), 0x7FFF));
    if (depth < -0x8000 || depth > 0x7FFF)
        g.FLAG |= GTE_FLAG_IR3;

    g.SZ0 = g.SZ1;
    g.SZ1 = g.SZ2;
    g.SZ2 = g.SZ3;
    g.SZ3 = saturate_depth(g, depth);

    // The field of view scales H for the division; depth cueing keeps the console's quotient.
    const u32 hs = gte_scaled_h(g.H);
    u32 n;
    if (hs < 2u * g.SZ3) {
        n = gte_divide(hs, g.SZ3);
    } else {
        n = 0x1FFFF;
        g.FLAG |= GTE_FLAG_DIVIDE;
    }

    const GteProjectionInput in = {{sums[0], sums[1], sums[2]}, op.s, op.lm};
    GteProjectionState st;
    gte_projection_screen(g, in, n, &st);
    mac0_check(g, st.x);
    mac0_check(g, st.y);
    s64 sx = clamp_flag(g, st.x >> 16, -0x400, 0x3FF, GTE_FLAG_SX2);
    s64 sy = clamp_flag(g, st.y >> 16, -0x400, 0x3FF, GTE_FLAG_SY2);
    g.SXY0 = g.SXY1;
    g.SXY1 = g.SXY2;
    g.SXY2 = g.SXYP = static_cast<u32>(sy) << 16 | (static_cast<u32>(sx) & 0xFFFF);
    g_device_ports.gpu.note_gte_sxy(static_cast<int>(sx), static_cast<int>(sy));
    gte_projection_after(g, in, st);

    if (last) {
        // Depth cueing from the quotient; IR0 comes from the 64-bit product, not from MAC0.
        s64 p = static_cast<s64>(n) * g.DQA + g.DQB;
        mac0_check(g, p);
        g.MAC0 = static_cast<i32>(p);
        g.IR0 = static_cast<s16>(clamp_flag(g, static_cast<i32>(p >> 12), 0, 0x1000, GTE_FLAG_IR0));
    }
}

// ---- Lighting stages ----

void light_transform(Op& op, const s16* v)
{
    s64 sums[3];
    for (int i = 1; i <= 3; ++i) {
        const s16* row = &op.g.L[3 * (i - 1)];
        sums[i - 1] = mac_check(op.g, i, s64{row[0]} * v[0] + s64{row[1]} * v[1] + s64{row[2]} * v[2]);
    }
    set_mac_ir(op, sums);
}

void light_colour(Op& op)
{
    GTEState& g = op.g;
    const i32 bk[3] = {g.RBK, g.GBK, g.BBK};
    const s64 x = g.IR1, y = g.IR2, z = g.IR3;
    s64 sums[3];
    for (int i = 1; i <= 3; ++i)
        sums[i - 1] = accumulate(g, i, static_cast<s64>(bk[i - 1]) << 12, &g.LR[3 * (i - 1)], x, y, z);
    set_mac_ir(op, sums);
}

// The vertex colour (RGBC) scaled by IR1..IR3, in the units of the depth cue's inputs.
void colour_times_ir(const GTEState& g, s64 a[3])
{
    a[0] = (s64{g.RGBC[0]} * g.IR1) << 4;
    a[1] = (s64{g.RGBC[1]} * g.IR2) << 4;
    a[2] = (s64{g.RGBC[2]} * g.IR3) << 4;
}

void colour_output(Op& op)
{
    s64 a[3];
    colour_times_ir(op.g, a);
    set_mac_ir(op, a);
    colour_push(op.g);
}

// Interpolation of a1..a3 towards the far colour by IR0.
void depth_cue(Op& op, const s64 a[3])
{
    GTEState& g = op.g;
    const i32 fc[3] = {g.RFC, g.GFC, g.BFC};
    for (int i = 1; i <= 3; ++i) {
        // The distance to the far colour passes through the 32-bit MAC register before it saturates, as
        // every other result does; then it saturates as a signed IR whatever lm says.
        s64 t = static_cast<i32>(mac_check(g, i, (static_cast<s64>(fc[i - 1]) << 12) - a[i - 1]) >> op.s);
        s64 distance = clamp_flag(g, t, -0x8000, 0x7FFF, flag_ir(i));
        mac(g, i) = static_cast<i32>(truncate44(a[i - 1] + distance * g.IR0) >> op.s);
        saturate_ir(op, i);
    }
    colour_push(g);
}

void depth_cue_of_colour_times_ir(Op& op)
{
    s64 a[3];
    colour_times_ir(op.g, a);
    depth_cue(op, a);
}

void depth_cue_of_colour(Op& op, u32 rgb)
{
    const s64 a[3] = {s64(rgb & 0xFF) << 16, s64((rgb >> 8) & 0xFF) << 16, s64((rgb >> 16) & 0xFF) << 16};
    depth_cue(op, a);
}

void ncs_vertex(Op& op, const s16* v)
{
    light_transform(op, v);
    light_colour(op);
    colour_push(op.g);
}

void nccs_vertex(Op& op, const s16* v)
{
    light_transform(op, v);
    light_colour(op);
    colour_output(op);
}

void ncds_vertex(Op& op, const s16* v)
{
    light_transform(op, v);
    light_colour(op);
    depth_cue_of_colour_times_ir(op);
}

// A per-vertex lighting stage on V0, or on V0, V1 and V2 in turn.
u32 light_vertices(GTEState& g, u32 command, void (*stage)(Op&, const s16*), u32 count)
{
    Op op(g, command);
    for (u32 n = 0; n < count; ++n)
        stage(op, vertex(g, n));
    return op.finish();
}

// MAC0 := the scaled depth sum; OTZ from the whole sum, not from the stored MAC0.
u32 average_z(GTEState& g, u32 command, s64 sum)
{
    Op op(g, command);
    mac0_check(g, sum);
    g.MAC0 = static_cast<i32>(sum);
    g.OTZ = saturate_depth(g, sum >> 12);
    return op.finish();
}

u32 rgbc_word(const GTEState& g)
{
    return u32{g.RGBC[0]} | u32{g.RGBC[1]} << 8 | u32{g.RGBC[2]} << 16 | u32{g.RGBC[3]} << 24;
}

}  // namespace

u32 gte_rtps(GTEState& g, u32 command)
{
    Op op(g, command);
    rtp_vertex(op, g.V0, true);
    return op.finish();
}

u32 gte_rtpt(GTEState& g, u32 command)
{
    Op op(g, command);
    rtp_vertex(op, g.V0, false);
    rtp_vertex(op, g.V1, false);
    rtp_vertex(op, g.V2, true);
    return op.finish();
}

u32 gte_nclip(GTEState& g, u32 command)
{
    Op op(g, command);
    s64 x0 = sxy_x(g.SXY0), y0 = sxy_y(g.SXY0);
    s64 x1 = sxy_x(g.SXY1), y1 = sxy_y(g.SXY1);
    s64 x2 = sxy_x(g.SXY2), y2 = sxy_y(g.SXY2);
    s64 area = x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1);
    mac0_check(g, area);
    g.MAC0 = gte_nclip_extend(g, static_cast<i32>(area));
    return op.finish();
}

u32 gte_op(GTEState& g, u32 command)
{
    Op op(g, command);
    const s64 d1 = g.RT[0], d2 = g.RT[4], d3 = g.RT[8];
    const s64 sums[3] = {d2 * g.IR3 - d3 * g.IR2, d3 * g.IR1 - d1 * g.IR3, d1 * g.IR2 - d2 * g.IR1};
    set_mac_ir(op, sums);
    return op.finish();
}

u32 gte_sqr(GTEState& g, u32 command)
{
    Op op(g, command);
    const s64 sums[3] = {s64{g.IR1} * g.IR1, s64{g.IR2} * g.IR2, s64{g.IR3} * g.IR3};
    set_mac_ir(op, sums);
    return op.finish();
}

u32 gte_avsz3(GTEState& g, u32 command) { return average_z(g, command, s64{g.ZSF3} * (s64{g.SZ1} + g.SZ2 + g.SZ3)); }

u32 gte_avsz4(GTEState& g, u32 command)
{
    return average_z(g, command, s64{g.ZSF4} * (s64{g.SZ0} + g.SZ1 + g.SZ2 + g.SZ3));
}

u32 gte_ncs(GTEState& g, u32 command) { return light_vertices(g, command, ncs_vertex, 1); }
u32 gte_nct(GTEState& g, u32 command) { return light_vertices(g, command, ncs_vertex, 3); }
u32 gte_nccs(GTEState& g, u32 command) { return light_vertices(g, command, nccs_vertex, 1); }
u32 gte_ncct(GTEState& g, u32 command) { return light_vertices(g, command, nccs_vertex, 3); }
u32 gte_ncds(GTEState& g, u32 command) { return light_vertices(g, command, ncds_vertex, 1); }
u32 gte_ncdt(GTEState& g, u32 command) { return light_vertices(g, command, ncds_vertex, 3); }

u32 gte_cc(GTEState& g, u32 command)
{
    Op op(g, command);
    light_colour(op);
    colour_output(op);
    return op.finish();
}

u32 gte_cdp(GTEState& g, u32 command)
{
    Op op(g, command);
    light_colour(op);
    depth_cue_of_colour_times_ir(op);
    return op.finish();
}

u32 gte_dpcs(GTEState& g, u32 command)
{
    Op op(g, command);
    depth_cue_of_colour(op, rgbc_word(g));
    return op.finish();
}

u32 gte_dpct(GTEState& g, u32 command)
{
    Op op(g, command);
    // Each round reads RGB0, which the previous round's push has advanced.
    for (int k = 0; k < 3; ++k)
        depth_cue_of_colour(op, g.RGB0);
    return op.finish();
}

u32 gte_dpcl(GTEState& g, u32 command)
{
    Op op(g, command);
    depth_cue_of_colour_times_ir(op);
    return op.finish();
}

u32 gte_intpl(GTEState& g, u32 command)
{
    Op op(g, command);
    const s64 a[3] = {s64{g.IR1} << 12, s64{g.IR2} << 12, s64{g.IR3} << 12};
    depth_cue(op, a);
    return op.finish();
}

namespace {

// Row i of the short form: stands for accumulate, whose overflow tests cannot fire there.
[[gnu::always_inline]] inline s64 mvmva_short_row(s64 t, const s16* row, const s16* v)
{
    return t + row[0] * s64{v[0]} + row[1] * s64{v[1]} + row[2] * s64{v[2]};
}

}  // namespace

u32 gte_mvmva(GTEState& g, u32 command)
{
    Op op(g, command);
    const u32 mx = gte_mvmva_mx(command), vn = gte_mvmva_v(command), cv = gte_mvmva_cv(command);

    s16 m[9];
    if (mx == 3) {
        // The reserved matrix: garbage on the console, but a fixed garbage.
        const s16 r = static_cast<s16>(g.RGBC[0] << 4);
        const s16 rows[9] = {static_cast<s16>(-r), r, g.IR0, g.RT[2], g.RT[2], g.RT[2], g.RT[4], g.RT[4], g.RT[4]};
        std::copy(rows, rows + 9, m);
    } else {
        const s16* src = mx == 0 ? g.RT : mx == 1 ? g.L : g.LR;
        std::copy(src, src + 9, m);
    }

    s16 v[3];
    if (vn == 3) {
        v[0] = g.IR1;
        v[1] = g.IR2;
        v[2] = g.IR3;
    } else {
        const s16* src = vertex(g, vn);
        std::copy(src, src + 3, v);
    }

    // Only the selected translation is read: the record may carry nothing else (devices/gte.cpp moves
    // just the operands of MVMVA).
    i32 tr[3] = {0, 0, 0};
    if (cv == 0) {
        tr[0] = g.TRX, tr[1] = g.TRY, tr[2] = g.TRZ;
    } else if (cv == 1) {
        tr[0] = g.RBK, tr[1] = g.GBK, tr[2] = g.BBK;
    } else if (cv == 2) {
        tr[0] = g.RFC, tr[1] = g.GFC, tr[2] = g.BFC;
    }
    s64 t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = static_cast<s64>(tr[i]) << 12;

    const bool short_form = gte_mvmva_cannot_overflow(cv, tr);

    s64 sums[3];
    for (int i = 1; i <= 3; ++i) {
        const s16* row = &m[3 * (i - 1)];
        if (short_form) {
            sums[i - 1] = mvmva_short_row(t[i - 1], row, v);
        } else if (cv == 2) {
            // The far-colour column only reaches the flags: its sum is computed, tested and dropped.
            s64 first = mac_check(g, i, t[i - 1] + row[0] * s64{v[0]}) >> op.s;
            if (first < -0x8000 || first > 0x7FFF)
                g.FLAG |= flag_ir(i);
            sums[i - 1] = truncate44(row[1] * s64{v[1]} + row[2] * s64{v[2]});
        } else {
            sums[i - 1] = accumulate(g, i, t[i - 1], row, v[0], v[1], v[2]);
        }
    }
    set_mac_ir(op, sums);
    u32 flag = op.finish();

    // The precise shadows are kept only while they are on (pgxp_gte_mvmva tests the same word first).
    if (g_pgxp_active && !gte_replay_sandbox_active()) {
        PgxpMvmvaOperands ops{};
        ops.mx = static_cast<i32>(mx);
        ops.v = static_cast<i32>(vn);
        ops.cv = static_cast<i32>(cv);
        ops.shift = op.s;
        std::copy(m, m + 9, ops.m);
        ops.x = v[0];
        ops.y = v[1];
        ops.z = v[2];
        std::copy(t, t + 3, ops.t);
        ops.mac[0] = g.MAC1;
        ops.mac[1] = g.MAC2;
        ops.mac[2] = g.MAC3;
        ops.ir[0] = g.IR1;
        ops.ir[1] = g.IR2;
        ops.ir[2] = g.IR3;
        ops.flag = flag;
        pgxp_gte_mvmva(ops);
    }
    return flag;
}

u32 gte_gpf(GTEState& g, u32 command)
{
    Op op(g, command);
    const s64 sums[3] = {s64{g.IR1} * g.IR0, s64{g.IR2} * g.IR0, s64{g.IR3} * g.IR0};
    set_mac_ir(op, sums);
    colour_push(g);
    return op.finish();
}

u32 gte_gpl(GTEState& g, u32 command)
{
    Op op(g, command);
    // Accumulates onto the previous MAC values; no overflow flag is raised here.
    const s64 sums[3] = {
        (s64{g.MAC1} << op.s) + s64{g.IR1} * g.IR0,
        (s64{g.MAC2} << op.s) + s64{g.IR2} * g.IR0,
        (s64{g.MAC3} << op.s) + s64{g.IR3} * g.IR0,
    };
    set_mac_ir(op, sums);
    colour_push(g);
    return op.finish();
}

namespace {

constexpr std::array<GteCommandFn, 64> gte_command_table()
{
    std::array<GteCommandFn, 64> t{};
    t[GTE_RTPS] = gte_rtps;
    t[GTE_NCLIP] = gte_nclip;
    t[GTE_OP] = gte_op;
    t[GTE_DPCS] = gte_dpcs;
    t[GTE_INTPL] = gte_intpl;
    t[GTE_MVMVA] = gte_mvmva;
    t[GTE_NCDS] = gte_ncds;
    t[GTE_CDP] = gte_cdp;
    t[GTE_NCDT] = gte_ncdt;
    t[GTE_NCCS] = gte_nccs;
    t[GTE_CC] = gte_cc;
    t[GTE_NCS] = gte_ncs;
    t[GTE_NCT] = gte_nct;
    t[GTE_SQR] = gte_sqr;
    t[GTE_DPCL] = gte_dpcl;
    t[GTE_DPCT] = gte_dpct;
    t[GTE_AVSZ3] = gte_avsz3;
    t[GTE_AVSZ4] = gte_avsz4;
    t[GTE_RTPT] = gte_rtpt;
    t[GTE_GPF] = gte_gpf;
    t[GTE_GPL] = gte_gpl;
    t[GTE_NCCT] = gte_ncct;
    return t;
}

constexpr std::array<GteCommandFn, 64> s_gte_commands = gte_command_table();

}  // namespace

GteCommandFn gte_command_for(u32 command_number) { return s_gte_commands[command_number & 0x3F]; }

}  // namespace Kivrel::GTE

#include "devices/gte.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/fatal_halt.h"
#include "core/load_timing.h"
#include "devices/device_ports.h"
#include "devices/gte_commands.h"
#include "devices/gte_nclip_precise.h"
#include "devices/gte_precision.h"
#include "devices/pgxp.h"

using Kivrel::GTE::GTEState;

int (*g_psx_projection_command)(CPUState* cpu, u32 command) = nullptr;

static u8 s_gte_replay_sandbox = 0;

namespace {

constexpr u32 kCtrl = 32;  // control register n is cop2 word 32 + n

// The read rules of psx_gte.h name the registers by number.
static_assert(GTE_FLAG == 31 && Kivrel::GTE::GTE_FLAG_ERROR_MASK == kPsxGteFlagErrorMask, "the FLAG write rule");
static_assert(GTE_VZ0 == 1 && GTE_VZ1 == 3 && GTE_VZ2 == 5 && GTE_OTZ == 7 && GTE_IR0 == 8 && GTE_IR1 == 9 &&
                  GTE_IR2 == 10 && GTE_IR3 == 11 && GTE_SXY0 == 12 && GTE_SXY1 == 13 && GTE_SXY2 == 14 &&
                  GTE_SXYP == 15 && GTE_SZ0 == 16 && GTE_SZ3 == 19 && GTE_IRGB == 28 && GTE_ORGB == 29 &&
                  GTE_LZCS == 30 && GTE_LZCR == 31,
              "the register numbers the read and write rules use");

inline u32 zext16(u32 w) { return w & 0xFFFF; }
inline s16 low_half(u32 w) { return static_cast<s16>(w & 0xFFFF); }

// The file from words of any form: the words that hold a 16-bit value, the SXYP mirror and the two derived
// reads. Only a state load needs it: from power-on every writer keeps the file canonical (a register move
// writes its word and the words derived from it, a command writes canonical words), so a move or a command
// leaves the whole file canonical without passing over it.
void canonicalize(u32* w)
{
    u32* d = w;
    u32* c = w + kCtrl;
    d[GTE_OTZ] = zext16(d[GTE_OTZ]);
    d[GTE_SZ0] = zext16(d[GTE_SZ0]);
    d[GTE_SZ1] = zext16(d[GTE_SZ1]);
    d[GTE_SZ2] = zext16(d[GTE_SZ2]);
    d[GTE_SZ3] = zext16(d[GTE_SZ3]);
    d[GTE_VZ0] = psx_gte_sext16(d[GTE_VZ0]);
    d[GTE_VZ1] = psx_gte_sext16(d[GTE_VZ1]);
    d[GTE_VZ2] = psx_gte_sext16(d[GTE_VZ2]);
    d[GTE_IR0] = psx_gte_sext16(d[GTE_IR0]);
    d[GTE_IR1] = psx_gte_sext16(d[GTE_IR1]);
    d[GTE_IR2] = psx_gte_sext16(d[GTE_IR2]);
    d[GTE_IR3] = psx_gte_sext16(d[GTE_IR3]);
    static_assert(kPsxGteCtrl16BitMask == (1u << GTE_RT33 | 1u << GTE_L33 | 1u << GTE_LB3 | 1u << GTE_H |
                                           1u << GTE_DQA | 1u << GTE_ZSF3 | 1u << GTE_ZSF4),
                  "the 16-bit control registers canonicalize writes out");
    c[GTE_RT33] = psx_gte_sext16(c[GTE_RT33]);
    c[GTE_L33] = psx_gte_sext16(c[GTE_L33]);
    c[GTE_LB3] = psx_gte_sext16(c[GTE_LB3]);
    c[GTE_H] = psx_gte_sext16(c[GTE_H]);
    c[GTE_DQA] = psx_gte_sext16(c[GTE_DQA]);
    c[GTE_ZSF3] = psx_gte_sext16(c[GTE_ZSF3]);
    c[GTE_ZSF4] = psx_gte_sext16(c[GTE_ZSF4]);
    d[GTE_SXYP] = d[GTE_SXY2];
    d[GTE_IRGB] = d[GTE_ORGB] = psx_gte_packed_colour_of_words(d);
    d[GTE_LZCR] = psx_gte_leading_bits(d[GTE_LZCS]);
}

// A host as little-endian as the guest lays the halves of a matrix's five words and of a vertex's two words
// out in their elements' order, low half first: their bytes are the elements.
static_assert(std::endian::native == std::endian::little, "the unpacks read a register's halves as its bytes");

void unpack_matrix(s16* m, const u32* c) { std::memcpy(m, c, 9 * sizeof *m); }

// The packs copy the halves the same way; the word of a matrix's last element and of a vertex's Z holds
// that element sign-extended.
void pack_matrix(u32* c, const s16* m)
{
    std::memcpy(c, m, 8 * sizeof *m);
    c[4] = psx_gte_sext16(static_cast<u16>(m[8]));
}

void unpack_vertex(s16* v, const u32* d, u32 xy_reg) { std::memcpy(v, d + xy_reg, 3 * sizeof *v); }

void pack_vertex(u32* d, const s16* v, u32 xy_reg)
{
    std::memcpy(d + xy_reg, v, 2 * sizeof *v);
    d[xy_reg + 1] = psx_gte_sext16(static_cast<u16>(v[2]));
}

// Three consecutive 32-bit registers (TR, BK, FC, MAC1..MAC3).
void load_triple(const u32* w, i32& a, i32& b, i32& c)
{
    a = static_cast<i32>(w[0]);
    b = static_cast<i32>(w[1]);
    c = static_cast<i32>(w[2]);
}

void store_triple(u32* w, i32 a, i32 b, i32 c)
{
    w[0] = static_cast<u32>(a);
    w[1] = static_cast<u32>(b);
    w[2] = static_cast<u32>(c);
}

// The screen and depth FIFOs into the record; SXYP is the SXY2 word.
void load_fifos(GTEState& g, const u32* d)
{
    g.SXY0 = d[GTE_SXY0];
    g.SXY1 = d[GTE_SXY1];
    g.SXY2 = g.SXYP = d[GTE_SXY2];
    g.SZ0 = static_cast<u16>(d[GTE_SZ0]);
    g.SZ1 = static_cast<u16>(d[GTE_SZ1]);
    g.SZ2 = static_cast<u16>(d[GTE_SZ2]);
    g.SZ3 = static_cast<u16>(d[GTE_SZ3]);
}

// The working record from the register file. FLAG loses its summary bit, which the command recomputes.
void load_record(GTEState& g, const u32* w)
{
    const u32* d = w;
    const u32* c = w + kCtrl;
    unpack_vertex(g.V0, d, GTE_VXY0);
    unpack_vertex(g.V1, d, GTE_VXY1);
    unpack_vertex(g.V2, d, GTE_VXY2);
    load_fifos(g, d);
    for (int k = 0; k < 4; ++k)
        g.RGBC[k] = static_cast<u8>(d[GTE_RGBC] >> (8 * k));
    g.RGB0 = d[GTE_RGB0];
    g.RGB1 = d[GTE_RGB1];
    g.RGB2 = d[GTE_RGB2];
    g.RES1 = d[GTE_RES1];
    g.IR0 = low_half(d[GTE_IR0]);
    g.IR1 = low_half(d[GTE_IR1]);
    g.IR2 = low_half(d[GTE_IR2]);
    g.IR3 = low_half(d[GTE_IR3]);
    g.MAC0 = static_cast<i32>(d[GTE_MAC0]);
    load_triple(d + GTE_MAC1, g.MAC1, g.MAC2, g.MAC3);
    g.OTZ = static_cast<u16>(d[GTE_OTZ]);
    g.LZCS = static_cast<i32>(d[GTE_LZCS]);
    g.LZCR = static_cast<i32>(psx_gte_leading_bits(d[GTE_LZCS]));

    unpack_matrix(g.RT, c + GTE_RT11RT12);
    load_triple(c + GTE_TRX, g.TRX, g.TRY, g.TRZ);
    unpack_matrix(g.L, c + GTE_L11L12);
    load_triple(c + GTE_RBK, g.RBK, g.GBK, g.BBK);
    unpack_matrix(g.LR, c + GTE_LR1LR2);
    load_triple(c + GTE_RFC, g.RFC, g.GFC, g.BFC);
    g.OFX = static_cast<i32>(c[GTE_OFX]);
    g.OFY = static_cast<i32>(c[GTE_OFY]);
    g.H = static_cast<u16>(c[GTE_H]);
    g.DQA = low_half(c[GTE_DQA]);
    g.DQB = static_cast<i32>(c[GTE_DQB]);
    g.ZSF3 = low_half(c[GTE_ZSF3]);
    g.ZSF4 = low_half(c[GTE_ZSF4]);
    g.FLAG = c[GTE_FLAG] & 0x7FFFF000;
}

// The record's data registers back into canonical backing words.
void store_data_record(u32* d, const GTEState& g)
{
    pack_vertex(d, g.V0, GTE_VXY0);
    pack_vertex(d, g.V1, GTE_VXY1);
    pack_vertex(d, g.V2, GTE_VXY2);
    d[GTE_RGBC] = u32{g.RGBC[0]} | u32{g.RGBC[1]} << 8 | u32{g.RGBC[2]} << 16 | u32{g.RGBC[3]} << 24;
    d[GTE_OTZ] = g.OTZ;
    d[GTE_IR0] = psx_gte_sext16(static_cast<u16>(g.IR0));
    d[GTE_IR1] = psx_gte_sext16(static_cast<u16>(g.IR1));
    d[GTE_IR2] = psx_gte_sext16(static_cast<u16>(g.IR2));
    d[GTE_IR3] = psx_gte_sext16(static_cast<u16>(g.IR3));
    d[GTE_SXY0] = g.SXY0;
    d[GTE_SXY1] = g.SXY1;
    d[GTE_SXY2] = g.SXY2;
    d[GTE_SXYP] = g.SXYP;
    d[GTE_SZ0] = g.SZ0;
    d[GTE_SZ1] = g.SZ1;
    d[GTE_SZ2] = g.SZ2;
    d[GTE_SZ3] = g.SZ3;
    d[GTE_RGB0] = g.RGB0;
    d[GTE_RGB1] = g.RGB1;
    d[GTE_RGB2] = g.RGB2;
    d[GTE_RES1] = g.RES1;
    d[GTE_MAC0] = static_cast<u32>(g.MAC0);
    store_triple(d + GTE_MAC1, g.MAC1, g.MAC2, g.MAC3);
    d[GTE_IRGB] = d[GTE_ORGB] = psx_gte_packed_colour(g.IR1, g.IR2, g.IR3);
    d[GTE_LZCS] = static_cast<u32>(g.LZCS);
    d[GTE_LZCR] = static_cast<u32>(g.LZCR);
}

// The record back into canonical backing words.
void store_record(u32* w, const GTEState& g)
{
    store_data_record(w, g);
    u32* c = w + kCtrl;
    pack_matrix(c + GTE_RT11RT12, g.RT);
    store_triple(c + GTE_TRX, g.TRX, g.TRY, g.TRZ);
    pack_matrix(c + GTE_L11L12, g.L);
    store_triple(c + GTE_RBK, g.RBK, g.GBK, g.BBK);
    pack_matrix(c + GTE_LR1LR2, g.LR);
    store_triple(c + GTE_RFC, g.RFC, g.GFC, g.BFC);
    c[GTE_OFX] = static_cast<u32>(g.OFX);
    c[GTE_OFY] = static_cast<u32>(g.OFY);
    c[GTE_H] = psx_gte_sext16(g.H);
    c[GTE_DQA] = psx_gte_sext16(static_cast<u16>(g.DQA));
    c[GTE_DQB] = static_cast<u32>(g.DQB);
    c[GTE_ZSF3] = psx_gte_sext16(static_cast<u16>(g.ZSF3));
    c[GTE_ZSF4] = psx_gte_sext16(static_cast<u16>(g.ZSF4));
    c[GTE_FLAG] = g.FLAG;
}

// MVMVA reads one matrix, one vector and one translation (the reserved matrix also RGBC, IR0 and RT)
// and writes MAC1..MAC3, IR1..IR3 and FLAG, so only those words move. On a canonical file this stands
// for load_record and store_record, which move the whole file in and out.
void load_mvmva_operands(GTEState& g, const u32* w, u32 command)
{
    const u32* d = w;
    const u32* c = w + kCtrl;
    const u32 mx = Kivrel::GTE::gte_mvmva_mx(command);
    const u32 vn = Kivrel::GTE::gte_mvmva_v(command);
    const u32 cv = Kivrel::GTE::gte_mvmva_cv(command);
    if (mx == 1) {
        unpack_matrix(g.L, c + GTE_L11L12);
    } else if (mx == 2) {
        unpack_matrix(g.LR, c + GTE_LR1LR2);
    } else {
        unpack_matrix(g.RT, c + GTE_RT11RT12);
        if (mx == 3) {
            g.RGBC[0] = static_cast<u8>(d[GTE_RGBC]);
            g.IR0 = low_half(d[GTE_IR0]);
        }
    }
    if (vn == 0) {
        unpack_vertex(g.V0, d, GTE_VXY0);
    } else if (vn == 1) {
        unpack_vertex(g.V1, d, GTE_VXY1);
    } else if (vn == 2) {
        unpack_vertex(g.V2, d, GTE_VXY2);
    } else {
        g.IR1 = low_half(d[GTE_IR1]);
        g.IR2 = low_half(d[GTE_IR2]);
        g.IR3 = low_half(d[GTE_IR3]);
    }
    if (cv == 0)
        load_triple(c + GTE_TRX, g.TRX, g.TRY, g.TRZ);
    else if (cv == 1)
        load_triple(c + GTE_RBK, g.RBK, g.GBK, g.BBK);
    else if (cv == 2)
        load_triple(c + GTE_RFC, g.RFC, g.GFC, g.BFC);
}

[[gnu::always_inline]] inline void store_mvmva_results(u32* w, const GTEState& g)
{
    u32* d = w;
    store_triple(d + GTE_MAC1, g.MAC1, g.MAC2, g.MAC3);
    d[GTE_IR1] = psx_gte_sext16(static_cast<u16>(g.IR1));
    d[GTE_IR2] = psx_gte_sext16(static_cast<u16>(g.IR2));
    d[GTE_IR3] = psx_gte_sext16(static_cast<u16>(g.IR3));
    d[GTE_IRGB] = d[GTE_ORGB] = psx_gte_packed_colour(g.IR1, g.IR2, g.IR3);
    w[kCtrl + GTE_FLAG] = g.FLAG;
}

// MVMVA's other forms through its operands in the record; apart, so that the short form does not set up
// the record's frame.
[[gnu::noinline]] void run_mvmva_long(u32* w, u32 command)
{
    GTEState g;  // gte_mvmva reads only what load_mvmva_operands fills
    load_mvmva_operands(g, w, command);
    Kivrel::GTE::gte_mvmva(g, command);
    store_mvmva_results(w, g);
}

[[noreturn]] void gte_undefined_command(u32 command)
{
    // The halt keeps the reason for the crash report, so it must outlive this call.
    static char reason[96];
    std::snprintf(reason, sizeof reason, "GTE command 0x%02X is undefined (command word 0x%08X)", command & 0x3F,
                  command);
    psx_fatal_halt(reason);
}

// Every command but MVMVA, through the whole record. Kept out of gte_run, so that MVMVA's path does not
// set up the frame of the record, the saved pose and the hooks.
[[gnu::noinline]] void gte_run_on_record(CPUState* cpu, u32 command, u32 number)
{
    Kivrel::GTE::GteCommandFn fn = Kivrel::GTE::gte_command_for(number);
    if (!fn)
        gte_undefined_command(command);
    const bool projects = number == Kivrel::GTE::GTE_RTPS || number == Kivrel::GTE::GTE_RTPT;

    // A projection hook may swap in another rotation and translation for this one command.
    u32 saved_pose[8];
    bool hook_acted = false;
    const bool hooked = projects && g_psx_projection_command;
    if (hooked) {
        std::memcpy(saved_pose, cpu->cop2 + kCtrl, sizeof saved_pose);
        hook_acted = g_psx_projection_command(cpu, command) != 0;
    }

    GTEState g;
    load_record(g, cpu->cop2);
    if (projects && !s_gte_replay_sandbox)
        g_device_ports.gpu.note_gte_project(number == Kivrel::GTE::GTE_RTPS ? 1 : 3);
    gte_nclip_forget_zero_safe();

    fn(g, command);
    pgxp_gte_op_end(number);

    if (projects && !s_gte_replay_sandbox) {
        const u32 site = cpu->gpr[31] & 0x1FFFFFFF;
        if (number == Kivrel::GTE::GTE_RTPT) {
            fgsrc_note(g, g.SXY0, site, g.V0);
            fgsrc_note(g, g.SXY1, site, g.V1);
            fgsrc_note(g, g.SXY2, site, g.V2);
        } else {
            fgsrc_note(g, g.SXY2, site, g.V0);
        }
    }

    // A command changes no control register but FLAG, so on the canonical file the rest of the control
    // words would be stored back as they are; a projection hook may have written them, and they go
    // through the record as well.
    if (hooked) {
        store_record(cpu->cop2, g);
    } else {
        store_data_record(cpu->cop2, g);
        cpu->cop2[kCtrl + GTE_FLAG] = g.FLAG;
    }
    if (hook_acted)
        std::memcpy(cpu->cop2 + kCtrl, saved_pose, sizeof saved_pose);
}

// NCLIP, AVSZ3 and AVSZ4, which follow each projection in a game's polygon loop, read the screen FIFO,
// the depth FIFO, H (the precise culling's) and the averages' scales, and write MAC0, OTZ and FLAG: as for
// MVMVA, only those words move. On a canonical file this stands for gte_run_on_record. Apart, as that is,
// so that MVMVA's path does not set up the record's frame.
[[gnu::noinline]] void gte_run_on_depths(CPUState* cpu, u32 command, u32 number, Kivrel::GTE::GteCommandFn fn)
{
    u32* d = cpu->cop2;
    u32* c = d + kCtrl;
    GTEState g;  // the three commands read only what is filled here
    load_fifos(g, d);
    g.OTZ = static_cast<u16>(d[GTE_OTZ]);
    g.H = static_cast<u16>(c[GTE_H]);
    g.ZSF3 = low_half(c[GTE_ZSF3]);
    g.ZSF4 = low_half(c[GTE_ZSF4]);
    gte_nclip_forget_zero_safe();
    fn(g, command);
    pgxp_gte_op_end(number);
    d[GTE_MAC0] = static_cast<u32>(g.MAC0);
    d[GTE_OTZ] = g.OTZ;
    c[GTE_FLAG] = g.FLAG;
}

// Charges a command's latency. Stands for psx_gte_set, which commits the batch first, where generated
// code runs on the batch and the GTE is idle: the command's ready cycle counts from the clock with the
// batch added, as the multiply unit's start does there (psx_muldiv_start). Time then runs unscaled, so the
// latency is charged as it is.
[[gnu::always_inline]] inline void gte_charge(CPUState* cpu, u32 latency)
{
    if (psx_gen_muldiv_in_batch()) {
        const u64 now = psx_cycle_count + g_psx_cyc_batch;
        if (cpu->gte_ready_cycle <= now) {
            cpu->gte_ready_cycle = now + latency;
            return;
        }
    }
    psx_gte_set(cpu, latency);
}

// ---- MVMVA's common form on the words ----

// A matrix's five words and a vertex's two read in place as their halves, low half first (as unpack_matrix
// and unpack_vertex copy them).
using RegisterHalf [[gnu::may_alias]] = s16;
inline const RegisterHalf* halves_of(const u32* words) { return reinterpret_cast<const RegisterHalf*>(words); }

// Lm_B of the short form's rare case: one IR from its MAC, with its flag.
[[gnu::always_inline]] inline i32 saturate_ir_word(i32 mac, i32 low, u32 flag_bit, u32& flag)
{
    if (mac < low || mac > 0x7FFF)
        flag |= flag_bit;
    return std::clamp(mac, low, 0x7FFF);
}

// MVMVA straight on the canonical words, where the accumulator cannot overflow: reads the matrix (mx 0..2),
// vector and translation the command selects and writes MAC1..MAC3, IR1..IR3, IRGB, ORGB and FLAG as
// gte_mvmva does through the record. False, with nothing written, for the reserved matrix, the far colour
// and a translation component of 2^30 or more. Inlined where the command word is a constant, it keeps only
// the code of the operands, shift and lower bound that word selects.
[[gnu::always_inline]] inline bool mvmva_short(u32* w, u32 command)
{
    using namespace Kivrel::GTE;
    const u32 mx = gte_mvmva_mx(command), vn = gte_mvmva_v(command), cv = gte_mvmva_cv(command);
    if (mx == 3 || cv == 2)
        return false;
    u32* d = w;
    u32* c = w + kCtrl;
    static_assert(GTE_L11L12 == GTE_RT11RT12 + 8 && GTE_LR1LR2 == GTE_L11L12 + 8 && GTE_RBK == GTE_TRX + 8,
                  "RT, L and LR lie eight control registers apart, and so do TR and BK");
    i32 tr[3] = {0, 0, 0};
    if (cv != 3)
        load_triple(c + GTE_TRX + 8 * cv, tr[0], tr[1], tr[2]);
    if (!gte_mvmva_cannot_overflow(cv, tr))
        return false;
    const RegisterHalf* m = halves_of(c + GTE_RT11RT12 + 8 * mx);
    s64 x, y, z;
    if (vn == 3) {
        x = low_half(d[GTE_IR1]);
        y = low_half(d[GTE_IR2]);
        z = low_half(d[GTE_IR3]);
    } else {
        const RegisterHalf* v = halves_of(d + GTE_VXY0 + 2 * vn);
        x = v[0];
        y = v[1];
        z = v[2];
    }
    const int s = (command & GTE_CMD_SF) ? 12 : 0;
    const i32 mac1 = static_cast<i32>(((s64{tr[0]} << 12) + m[0] * x + m[1] * y + m[2] * z) >> s);
    const i32 mac2 = static_cast<i32>(((s64{tr[1]} << 12) + m[3] * x + m[4] * y + m[5] * z) >> s);
    const i32 mac3 = static_cast<i32>(((s64{tr[2]} << 12) + m[6] * x + m[7] * y + m[8] * z) >> s);

    // Lm_B for the three rows at once: the span of IR's range (0xFFFF, or 0x7FFF under lm) is one less
    // than a power of two, so the three distances from its bottom fit it exactly when their OR does.
    const i32 low = (command & GTE_CMD_LM) ? 0 : -0x8000;
    const u32 bottom = static_cast<u32>(low), span = static_cast<u32>(0x7FFF - low);
    i32 ir1 = mac1, ir2 = mac2, ir3 = mac3;
    u32 flag = 0;
    if (((static_cast<u32>(mac1) - bottom) | (static_cast<u32>(mac2) - bottom) | (static_cast<u32>(mac3) - bottom)) >
        span) [[unlikely]] {
        ir1 = saturate_ir_word(mac1, low, GTE_FLAG_IR1, flag);
        ir2 = saturate_ir_word(mac2, low, GTE_FLAG_IR2, flag);
        ir3 = saturate_ir_word(mac3, low, GTE_FLAG_IR3, flag);
        if (flag & GTE_FLAG_ERROR_MASK)
            flag |= GTE_FLAG_ERROR;
    }
    // An IR inside its 16-bit range is its own sign-extended word.
    store_triple(d + GTE_IR1, ir1, ir2, ir3);
    d[GTE_IRGB] = d[GTE_ORGB] =
        psx_gte_packed_colour(static_cast<s16>(ir1), static_cast<s16>(ir2), static_cast<s16>(ir3));
    store_triple(d + GTE_MAC1, mac1, mac2, mac3);
    c[GTE_FLAG] = flag;
    return true;
}

// The common command of transform loops, without the projection hooks the general path carries. The
// precise shadows, which only gte_mvmva feeds, take the record.
[[gnu::always_inline]] inline void gte_run_mvmva(CPUState* cpu, u32 command)
{
    g_gte_nclip_zero_safe = 0;
    if (g_pgxp_active || !mvmva_short(cpu->cop2, command)) [[unlikely]]
        run_mvmva_long(cpu->cop2, command);
    pgxp_gte_op_end(Kivrel::GTE::GTE_MVMVA);
}

[[gnu::always_inline]] inline void gte_run(CPUState* cpu, u32 command)
{
    const u32 number = Kivrel::GTE::gte_command_number(command);
    if (number == Kivrel::GTE::GTE_MVMVA)
        gte_run_mvmva(cpu, command);
    else if (number == Kivrel::GTE::GTE_NCLIP)
        gte_run_on_depths(cpu, command, number, Kivrel::GTE::gte_nclip);
    else if (number == Kivrel::GTE::GTE_AVSZ3)
        gte_run_on_depths(cpu, command, number, Kivrel::GTE::gte_avsz3);
    else if (number == Kivrel::GTE::GTE_AVSZ4)
        gte_run_on_depths(cpu, command, number, Kivrel::GTE::gte_avsz4);
    else
        gte_run_on_record(cpu, command, number);
}

// The command word of a form (psx_gte_mvmva_form).
constexpr u32 mvmva_form_command(u32 form) { return (form & 0x7F) << 13 | (form & 0x80) << 3 | Kivrel::GTE::GTE_MVMVA; }
static_assert(psx_gte_mvmva_form(mvmva_form_command(0xFF)) == 0xFF &&
                  mvmva_form_command(0xFF) ==
                      (Kivrel::GTE::GTE_CMD_LM | Kivrel::GTE::GTE_CMD_SF | 0x7Fu << 13 | Kivrel::GTE::GTE_MVMVA),
              "the form index keeps every bit that chooses the form");

// MVMVA's latency, which its table fixes for good.
const u32 s_mvmva_latency = psx_gte_cmd_latency(Kivrel::GTE::GTE_MVMVA);

// gte_execute of every command but MVMVA; apart, so that MVMVA's path has no frame to set up.
[[gnu::noinline]] void execute_other(CPUState* cpu, u32 command)
{
    gte_run(cpu, command);
    gte_charge(cpu, psx_gte_cmd_latency(command));
}

// An MVMVA's way through the record and its latency outside the batch, apart so that the functions of the
// forms need no frame.
[[gnu::noinline]] void execute_mvmva_on_record(CPUState* cpu, u32 command)
{
    run_mvmva_long(cpu->cop2, command);
    pgxp_gte_op_end(Kivrel::GTE::GTE_MVMVA);
    gte_charge(cpu, s_mvmva_latency);
}

[[gnu::noinline]] void charge_mvmva_outside_batch(CPUState* cpu)
{
    pgxp_gte_op_end(Kivrel::GTE::GTE_MVMVA);
    psx_gte_set(cpu, s_mvmva_latency);
}

// gte_execute of one form of MVMVA. Where the latency only moves the ready cycle (gte_charge's batch
// case), the precise shadows' end of the command comes after it; elsewhere it comes first, as on every
// other path, before psx_gte_set runs the clock.
template <u32 Form>
void execute_mvmva_form(CPUState* cpu)
{
    constexpr u32 command = mvmva_form_command(Form);
    g_gte_nclip_zero_safe = 0;
    if (g_pgxp_active || !mvmva_short(cpu->cop2, command)) [[unlikely]] {
        execute_mvmva_on_record(cpu, command);
        return;
    }
    if (psx_gen_muldiv_in_batch()) {
        const u64 now = psx_cycle_count + g_psx_cyc_batch;
        if (cpu->gte_ready_cycle <= now) [[likely]] {
            cpu->gte_ready_cycle = now + s_mvmva_latency;
            pgxp_gte_op_end(Kivrel::GTE::GTE_MVMVA);
            return;
        }
    }
    charge_mvmva_outside_batch(cpu);
}

// The same without the latency: the command alone.
template <u32 Form>
void run_mvmva_form(CPUState* cpu)
{
    constexpr u32 command = mvmva_form_command(Form);
    gte_run_mvmva(cpu, command);
}

template <std::size_t... Form>
constexpr std::array<void (*)(CPUState* cpu), sizeof...(Form)> mvmva_forms(std::index_sequence<Form...>)
{
    return {&execute_mvmva_form<Form>...};
}

template <std::size_t... Form>
constexpr std::array<void (*)(CPUState* cpu), sizeof...(Form)> mvmva_uncharged_forms(std::index_sequence<Form...>)
{
    return {&run_mvmva_form<Form>...};
}

}  // namespace

// A function per form, so that a command decodes its word by one table read: the fields are the
// function's constants.
constexpr std::array<void (*)(CPUState* cpu), 256> g_gte_mvmva_forms = mvmva_forms(std::make_index_sequence<256>());
constexpr std::array<void (*)(CPUState* cpu), 256> g_gte_mvmva_uncharged_forms =
    mvmva_uncharged_forms(std::make_index_sequence<256>());

void gte_execute(CPUState* cpu, u32 command)
{
    if (Kivrel::GTE::gte_command_number(command) == Kivrel::GTE::GTE_MVMVA)
        gte_execute_mvmva(cpu, command);
    else
        execute_other(cpu, command);
}

void psx_hle_gte_execute(CPUState* cpu, u32 command) { gte_run(cpu, command); }

u32 psx_gte_read_data_at(CPUState* cpu, u8 reg) { return psx_gte_read_data_word(cpu->cop2, reg); }

u32 psx_gte_read_ctrl_at(CPUState* cpu, u8 reg) { return psx_gte_read_ctrl_word(cpu->cop2 + kCtrl, reg); }

void gte_note_screen_write(u8 reg, u32 value)
{
    if (!s_gte_replay_sandbox)
        pgxp_gte_reg_written(reg, value);
}

void gte_canonicalize_cpu_state(CPUState* cpu)
{
    canonicalize(cpu->cop2);
    gte_precision_timeline_invalidate();
}

void gte_precision_store_word(u32 address, u32 reg)
{
    if (reg >= GTE_SXY0 && reg <= GTE_SXYP && !s_gte_replay_sandbox)
        pgxp_store_gte_reg(address, reg);
}

int gte_replay_side_effects_begin()
{
    if (s_gte_replay_sandbox)
        return 0;
    s_gte_replay_sandbox = 1;
    pgxp_suppress_begin();
    return 1;
}

void gte_replay_side_effects_end()
{
    if (!s_gte_replay_sandbox)
        return;
    pgxp_suppress_end();
    s_gte_replay_sandbox = 0;
}

bool gte_replay_sandbox_active() { return s_gte_replay_sandbox != 0; }

u64 gte_get_exec_count() { return 0; }

namespace Kivrel::GTE {

// The record-level moves go through a register file of their own, so both forms share one set of rules.
void gte_mtc2(GTEState& g, u32 reg, u32 value)
{
    if (reg >= 32)
        return;
    u32 w[64];
    store_record(w, g);
    const u32 flag = g.FLAG;
    psx_gte_store_data_word(w, reg, value);
    load_record(g, w);
    g.FLAG = flag;
}

u32 gte_mfc2(const GTEState& g, u32 reg)
{
    u32 w[64];
    store_record(w, g);
    return psx_gte_read_data_word(w, reg);
}

void gte_ctc2(GTEState& g, u32 reg, u32 value)
{
    if (reg >= 32)
        return;
    u32 w[64];
    store_record(w, g);
    psx_gte_store_ctrl_word(w + kCtrl, reg, value);
    load_record(g, w);
    g.FLAG = w[kCtrl + GTE_FLAG];
}

u32 gte_cfc2(const GTEState& g, u32 reg)
{
    u32 w[64];
    store_record(w, g);
    return psx_gte_read_ctrl_word(w + kCtrl, reg);
}

}  // namespace Kivrel::GTE

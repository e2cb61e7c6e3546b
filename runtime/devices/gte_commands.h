// GTE commands on a working copy of the register file: one command reads and writes a GTEState, and
// the caller moves the record in and out of the CPU context (devices/gte.h).
#pragma once

#include "psx_types.h"

namespace Kivrel::GTE {

// The register file in the widths the arithmetic uses. It has no IRGB or ORGB field: both are derived
// from IR1..IR3 whenever the record is written back.
struct GTEState {
    s16 V0[3], V1[3], V2[3];     // X, Y, Z
    u32 SXY0, SXY1, SXY2, SXYP;  // X in the low half, Y in the high half, both signed
    u16 SZ0, SZ1, SZ2, SZ3;
    u8 RGBC[4];                  // R, G, B, CODE
    u32 RGB0, RGB1, RGB2, RES1;  // the colour FIFO holds bytes R, G, B, CODE from low to high
    s16 RT[9];                   // rotation matrix RT11, RT12, RT13, RT21 ... RT33
    i32 TRX, TRY, TRZ;
    s16 L[9];  // light matrix
    i32 RBK, GBK, BBK;
    s16 LR[9];  // light colour matrix LR1, LR2, LR3, LG1 ... LB3
    i32 RFC, GFC, BFC;
    i32 OFX, OFY;
    u16 H;
    s16 DQA;
    i32 DQB;
    s16 ZSF3, ZSF4;
    s16 IR0, IR1, IR2, IR3;
    i32 MAC0, MAC1, MAC2, MAC3;
    u16 OTZ;
    i32 LZCS, LZCR;
    u32 FLAG;
};

// Command numbers: the low 6 bits of a command word.
inline constexpr u32 GTE_RTPS = 0x01;
inline constexpr u32 GTE_NCLIP = 0x06;
inline constexpr u32 GTE_OP = 0x0C;
inline constexpr u32 GTE_DPCS = 0x10;
inline constexpr u32 GTE_INTPL = 0x11;
inline constexpr u32 GTE_MVMVA = 0x12;
inline constexpr u32 GTE_NCDS = 0x13;
inline constexpr u32 GTE_CDP = 0x14;
inline constexpr u32 GTE_NCDT = 0x16;
inline constexpr u32 GTE_NCCS = 0x1B;
inline constexpr u32 GTE_CC = 0x1C;
inline constexpr u32 GTE_NCS = 0x1E;
inline constexpr u32 GTE_NCT = 0x20;
inline constexpr u32 GTE_SQR = 0x28;
inline constexpr u32 GTE_DPCL = 0x29;
inline constexpr u32 GTE_DPCT = 0x2A;
inline constexpr u32 GTE_AVSZ3 = 0x2D;
inline constexpr u32 GTE_AVSZ4 = 0x2E;
inline constexpr u32 GTE_RTPT = 0x30;
inline constexpr u32 GTE_GPF = 0x3D;
inline constexpr u32 GTE_GPL = 0x3E;
inline constexpr u32 GTE_NCCT = 0x3F;

// Command word fields.
inline constexpr u32 GTE_CMD_LM = 1u << 10;  // IR results saturate at 0 instead of -0x8000
inline constexpr u32 GTE_CMD_SF = 1u << 19;  // MAC results are shifted right by 12
constexpr u32 gte_command_number(u32 word) { return word & 0x3F; }
constexpr u32 gte_mvmva_cv(u32 word) { return (word >> 13) & 3; }  // translation: TR, BK, FC, none
constexpr u32 gte_mvmva_v(u32 word) { return (word >> 15) & 3; }   // vector: V0, V1, V2, IR1..IR3
constexpr u32 gte_mvmva_mx(u32 word) { return (word >> 17) & 3; }  // matrix: RT, L, LR, reserved

// FLAG bits; bit 31 summarises the error bits.
inline constexpr u32 GTE_FLAG_ERROR = 1u << 31;
inline constexpr u32 GTE_FLAG_ERROR_MASK = 0x7F87E000;
inline constexpr u32 GTE_FLAG_MAC1_POS = 1u << 30;
inline constexpr u32 GTE_FLAG_MAC2_POS = 1u << 29;
inline constexpr u32 GTE_FLAG_MAC3_POS = 1u << 28;
inline constexpr u32 GTE_FLAG_MAC1_NEG = 1u << 27;
inline constexpr u32 GTE_FLAG_MAC2_NEG = 1u << 26;
inline constexpr u32 GTE_FLAG_MAC3_NEG = 1u << 25;
inline constexpr u32 GTE_FLAG_IR1 = 1u << 24;
inline constexpr u32 GTE_FLAG_IR2 = 1u << 23;
inline constexpr u32 GTE_FLAG_IR3 = 1u << 22;
inline constexpr u32 GTE_FLAG_COLOUR_R = 1u << 21;
inline constexpr u32 GTE_FLAG_COLOUR_G = 1u << 20;
inline constexpr u32 GTE_FLAG_COLOUR_B = 1u << 19;
inline constexpr u32 GTE_FLAG_SZ3_OTZ = 1u << 18;
inline constexpr u32 GTE_FLAG_DIVIDE = 1u << 17;
inline constexpr u32 GTE_FLAG_MAC0_POS = 1u << 16;
inline constexpr u32 GTE_FLAG_MAC0_NEG = 1u << 15;
inline constexpr u32 GTE_FLAG_SX2 = 1u << 14;
inline constexpr u32 GTE_FLAG_SY2 = 1u << 13;
inline constexpr u32 GTE_FLAG_IR0 = 1u << 12;

// One function per command: each clears FLAG, computes, sets bit 31 from the error bits and returns FLAG.
u32 gte_rtps(GTEState& g, u32 command);
u32 gte_rtpt(GTEState& g, u32 command);
u32 gte_nclip(GTEState& g, u32 command);
u32 gte_op(GTEState& g, u32 command);
u32 gte_sqr(GTEState& g, u32 command);
u32 gte_avsz3(GTEState& g, u32 command);
u32 gte_avsz4(GTEState& g, u32 command);
u32 gte_ncs(GTEState& g, u32 command);
u32 gte_nct(GTEState& g, u32 command);
u32 gte_nccs(GTEState& g, u32 command);
u32 gte_ncct(GTEState& g, u32 command);
u32 gte_ncds(GTEState& g, u32 command);
u32 gte_ncdt(GTEState& g, u32 command);
u32 gte_cc(GTEState& g, u32 command);
u32 gte_cdp(GTEState& g, u32 command);
u32 gte_dpcs(GTEState& g, u32 command);
u32 gte_dpct(GTEState& g, u32 command);
u32 gte_dpcl(GTEState& g, u32 command);
u32 gte_intpl(GTEState& g, u32 command);
u32 gte_mvmva(GTEState& g, u32 command);
// Three products of 16-bit terms stay below 2^32 in magnitude, so with a translation below 2^30 no partial
// sum of MVMVA comes near the 44-bit limits: the accumulator's overflow tests could not fire. The
// far-colour column (cv 2) takes its own way.
inline constexpr i32 GTE_MVMVA_NO_OVERFLOW_TRANSLATION = 1 << 30;

[[gnu::always_inline]] inline bool gte_mvmva_cannot_overflow(u32 cv, const i32* tr)
{
    constexpr i32 bound = GTE_MVMVA_NO_OVERFLOW_TRANSLATION;
    return cv != 2 && tr[0] > -bound && tr[0] < bound && tr[1] > -bound && tr[1] < bound && tr[2] > -bound &&
           tr[2] < bound;
}
u32 gte_gpf(GTEState& g, u32 command);
u32 gte_gpl(GTEState& g, u32 command);

// The command of a command number, or null for a number that is no command.
using GteCommandFn = u32 (*)(GTEState& g, u32 command);
GteCommandFn gte_command_for(u32 command_number);

// Register moves on the record by the same rules as the CPU-context moves of psx_gte.h (minus the
// precise-shadow notifications, which belong to the context): an IRGB write sets IR1..IR3, ORGB and
// LZCR writes are ignored, IRGB and ORGB reads compute the packed colour, numbers above 31 read 0.
void gte_mtc2(GTEState& g, u32 reg, u32 value);
u32 gte_mfc2(const GTEState& g, u32 reg);
void gte_ctc2(GTEState& g, u32 reg, u32 value);
u32 gte_cfc2(const GTEState& g, u32 reg);

}  // namespace Kivrel::GTE

// The geometry coprocessor (COP2) as generated code reaches it: its commands and register moves, and the
// precise shadow a SWC2 store carries into memory.
#pragma once

#include <array>

#include "psx_cpu.h"
#include "psx_types.h"

// A command: runs one command word and charges its latency; an undefined command number ends the run
// through the fatal halt.
void gte_execute(CPUState* cpu, u32 command);

// MVMVA where its command word is known as the code is compiled (generated code's): the bits that choose
// its form (lm, bit 10; cv, v and mx, bits 13-18; sf, bit 19) pick the function of that form from
// gte_execute's own table, so the call skips gte_execute's decode. The same as gte_execute in all else.
constexpr u32 psx_gte_mvmva_form(u32 command) { return ((command >> 13) & 0x7F) | ((command >> 3) & 0x80); }
extern const std::array<void (*)(CPUState* cpu), 256> g_gte_mvmva_forms;
[[gnu::always_inline]] inline void gte_execute_mvmva(CPUState* cpu, u32 command)
{
    g_gte_mvmva_forms[psx_gte_mvmva_form(command)](cpu);
}

// gte_execute and gte_execute_mvmva without the command's latency, for generated code that charged it
// itself (psx_gen_gte_started); an undefined command number ends the run the same way.
void psx_hle_gte_execute(CPUState* cpu, u32 command);
extern const std::array<void (*)(CPUState* cpu), 256> g_gte_mvmva_uncharged_forms;
[[gnu::always_inline]] inline void gte_execute_mvmva_uncharged(CPUState* cpu, u32 command)
{
    g_gte_mvmva_uncharged_forms[psx_gte_mvmva_form(command)](cpu);
}

// The read rules of the registers, from the words of the file (data registers 0-31, control registers
// 32-63 of CPUState::cop2): a 16-bit register reads its low half extended (VZ0..VZ2, IR0..IR3 and
// RT33, L33, LB3, H, DQA, ZSF3, ZSF4 by sign, OTZ and SZ0..SZ3 by zero), SXYP reads SXY2, IRGB and ORGB
// the packed colour of IR1..IR3, LZCR the leading-bit count of LZCS. Inline, so that a move of a
// register number known where it is compiled reads its word with its one rule.
[[gnu::always_inline]] inline u32 psx_gte_sext16(u32 w)
{
    return static_cast<u32>(static_cast<i32>(static_cast<s16>(w & 0xFFFF)));
}

// Leading bits equal to the sign bit; 32 for 0 and for 0xFFFFFFFF.
[[gnu::always_inline]] inline u32 psx_gte_leading_bits(u32 x)
{
    x = (x & 0x80000000u) ? ~x : x;
    return x ? static_cast<u32>(__builtin_clz(x)) : 32u;
}

// One channel of the 5:5:5 colour IRGB and ORGB read, by the top nine bits of its IR value: the value /
// 0x80 held to 0..31 (0 for every negative value). A table read, without a branch or a clamp.
inline constexpr std::array<u8, 512> kPsxGteColourChannel = [] {
    std::array<u8, 512> t{};
    for (u32 top = 0; top < 256; ++top)
        t[top] = static_cast<u8>(top < 31 ? top : 31);
    return t;
}();

// The 5:5:5 colour of three IR values.
[[gnu::always_inline]] inline u32 psx_gte_packed_colour(s16 ir1, s16 ir2, s16 ir3)
{
    auto c = [](s16 v) -> u32 { return kPsxGteColourChannel[static_cast<u16>(v) >> 7]; };
    return c(ir1) | c(ir2) << 5 | c(ir3) << 10;
}

[[gnu::always_inline]] inline u32 psx_gte_packed_colour_of_words(const u32* d)
{
    return psx_gte_packed_colour(static_cast<s16>(d[9] & 0xFFFF), static_cast<s16>(d[10] & 0xFFFF),
                                 static_cast<s16>(d[11] & 0xFFFF));
}

[[gnu::always_inline]] inline u32 psx_gte_read_data_word(const u32* d, u32 reg)
{
    switch (reg) {
    case 3:  // VZ0, VZ1, VZ2
    case 1:
    case 5:
    case 8:  // IR0..IR3
    case 9:
    case 10:
    case 11:
        return psx_gte_sext16(d[reg]);
    case 7:  // OTZ, SZ0..SZ3
    case 16:
    case 17:
    case 18:
    case 19:
        return d[reg] & 0xFFFF;
    case 15:  // SXYP
        return d[14];
    case 28:  // IRGB, ORGB
    case 29:
        return psx_gte_packed_colour_of_words(d);
    case 31:  // LZCR
        return psx_gte_leading_bits(d[30]);
    default:
        return reg < 32 ? d[reg] : 0;
    }
}

// Control registers 4, 12, 20, 26, 27, 29 and 30 hold a signed 16-bit value.
constexpr u32 kPsxGteCtrl16BitMask = 0x6C101010;

[[gnu::always_inline]] inline u32 psx_gte_read_ctrl_word(const u32* c, u32 reg)
{
    if (reg >= 32)
        return 0;
    return ((kPsxGteCtrl16BitMask >> reg) & 1) ? psx_gte_sext16(c[reg]) : c[reg];
}

// Register moves. Reads of numbers above 31 return 0; writes to them do nothing. The reads are inline for
// a register number known where the code is compiled (generated code's moves), which then reads its word
// with its one rule.
[[gnu::always_inline]] inline u32 gte_read_data(CPUState* cpu, u8 reg)  // MFC2, and the read half of SWC2
{
    return psx_gte_read_data_word(cpu->cop2, reg);
}
[[gnu::always_inline]] inline u32 gte_read_ctrl(CPUState* cpu, u8 reg)  // CFC2
{
    return psx_gte_read_ctrl_word(cpu->cop2 + 32, reg);
}
// The same reads for a number known only as the code runs (the interpreter's, the callback table's): one
// copy of the rules, out of line, so that a caller's own code does not carry their switch.
u32 psx_gte_read_data_at(CPUState* cpu, u8 reg);
u32 psx_gte_read_ctrl_at(CPUState* cpu, u8 reg);
// The write rules of the data registers onto the canonical words (psx_gte_read_data_word reads them back):
// a 16-bit register keeps its low half extended, SXY2 is mirrored into SXYP, an SXYP write pushes the
// screen FIFO, IR1..IR3 refresh IRGB and ORGB, an IRGB write expands into IR1..IR3, ORGB and LZCR writes
// only recompute, LZCS sets LZCR. Inline, so that a move of a register number known where it is compiled
// stores its word with its one rule.
[[gnu::always_inline]] inline void psx_gte_store_data_word(u32* d, u32 reg, u32 value)
{
    switch (reg) {
    case 1:  // VZ0, VZ1, VZ2, IR0
    case 3:
    case 5:
    case 8:
        d[reg] = psx_gte_sext16(value);
        break;
    case 9:  // IR1..IR3
    case 10:
    case 11:
        d[reg] = psx_gte_sext16(value);
        d[28] = d[29] = psx_gte_packed_colour_of_words(d);
        break;
    case 7:  // OTZ, SZ0..SZ3
    case 16:
    case 17:
    case 18:
    case 19:
        d[reg] = value & 0xFFFF;
        break;
    case 14:  // SXY2
        d[14] = d[15] = value;
        break;
    case 15:  // SXYP
        d[12] = d[13];
        d[13] = d[14];
        d[14] = d[15] = value;
        break;
    case 28:  // IRGB
        d[9] = (value & 0x1F) * 0x80;
        d[10] = ((value >> 5) & 0x1F) * 0x80;
        d[11] = ((value >> 10) & 0x1F) * 0x80;
        d[28] = d[29] = value & 0x7FFF;
        break;
    case 29:  // ORGB
        d[28] = d[29] = psx_gte_packed_colour_of_words(d);
        break;
    case 30:  // LZCS
        d[30] = value;
        d[31] = psx_gte_leading_bits(value);
        break;
    case 31:  // LZCR
        break;
    default:
        if (reg < 32)
            d[reg] = value;
        break;
    }
}

// Whether the last NCLIP's zero result counts as front-facing (devices/gte_nclip_precise.cpp); every
// command and register write forgets it.
extern u8 g_gte_nclip_zero_safe;
// The precise shadow's note of a write of SXY0..SXYP (outside the replay sandbox).
void gte_note_screen_write(u8 reg, u32 value);

// MTC2, and the write half of LWC2. Registers above 31 are not written.
[[gnu::always_inline]] inline void gte_write_data(CPUState* cpu, u8 reg, u32 value)
{
    if (reg >= 32)
        return;
    g_gte_nclip_zero_safe = 0;
    psx_gte_store_data_word(cpu->cop2, reg, value);
    if (reg >= 12 && reg <= 15)
        gte_note_screen_write(reg, value);
}

// FLAG's error bits, whose summary is bit 31.
constexpr u32 kPsxGteFlagErrorMask = 0x7F87E000;

// The write rules of the control registers: a 16-bit register keeps its low half sign-extended, FLAG keeps
// bits 12-30 and sets bit 31 from its error bits, the others are stored as written.
[[gnu::always_inline]] inline void psx_gte_store_ctrl_word(u32* c, u32 reg, u32 value)
{
    if (reg >= 32)
        return;
    if (reg == 31)
        c[reg] = (value & 0x7FFFF000) | ((value & kPsxGteFlagErrorMask) ? 0x80000000u : 0);
    else
        c[reg] = ((kPsxGteCtrl16BitMask >> reg) & 1) ? psx_gte_sext16(value) : value;
}

// CTC2. Registers above 31 are not written.
[[gnu::always_inline]] inline void gte_write_ctrl(CPUState* cpu, u8 reg, u32 value)
{
    if (reg >= 32)
        return;
    g_gte_nclip_zero_safe = 0;
    psx_gte_store_ctrl_word(cpu->cop2 + 32, reg, value);
}

// Generated code stored data register `reg` to `address` with SWC2 through the bus; the precise
// shadow of a screen coordinate (SXY0..SXYP) follows it into memory.
void gte_precision_store_word(u32 address, u32 reg);

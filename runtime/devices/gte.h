// The geometry coprocessor (COP2). Its 64 registers are the `cop2` words of the CPU context: data
// registers 0-31, then control registers 32-63. Every word holds what a read of its register returns,
// and every writer keeps it so; a command copies the file into a working record, runs on it and writes
// back what it changes (the commonest commands move only the words they read and write).
#pragma once

#include "psx_cpu.h"
#include "psx_gte.h"
#include "psx_types.h"

// Data register numbers (MFC2, MTC2, LWC2, SWC2).
enum : u8 {
    GTE_VXY0 = 0,
    GTE_VZ0,
    GTE_VXY1,
    GTE_VZ1,
    GTE_VXY2,
    GTE_VZ2,
    GTE_RGBC,
    GTE_OTZ,
    GTE_IR0,
    GTE_IR1,
    GTE_IR2,
    GTE_IR3,
    GTE_SXY0,
    GTE_SXY1,
    GTE_SXY2,
    GTE_SXYP,
    GTE_SZ0,
    GTE_SZ1,
    GTE_SZ2,
    GTE_SZ3,
    GTE_RGB0,
    GTE_RGB1,
    GTE_RGB2,
    GTE_RES1,
    GTE_MAC0,
    GTE_MAC1,
    GTE_MAC2,
    GTE_MAC3,
    GTE_IRGB,
    GTE_ORGB,
    GTE_LZCS,
    GTE_LZCR,
};

// Control register numbers (CFC2, CTC2).
enum : u8 {
    GTE_RT11RT12 = 0,
    GTE_RT13RT21,
    GTE_RT22RT23,
    GTE_RT31RT32,
    GTE_RT33,
    GTE_TRX,
    GTE_TRY,
    GTE_TRZ,
    GTE_L11L12,
    GTE_L13L21,
    GTE_L22L23,
    GTE_L31L32,
    GTE_L33,
    GTE_RBK,
    GTE_GBK,
    GTE_BBK,
    GTE_LR1LR2,
    GTE_LR3LG1,
    GTE_LG2LG3,
    GTE_LB1LB2,
    GTE_LB3,
    GTE_RFC,
    GTE_GFC,
    GTE_BFC,
    GTE_OFX,
    GTE_OFY,
    GTE_H,
    GTE_DQA,
    GTE_DQB,
    GTE_ZSF3,
    GTE_ZSF4,
    GTE_FLAG,
};

// After a save-state or rewind load: puts the register file back into its canonical form and drops
// every precise shadow, which no longer matches the restored values.
void gte_canonicalize_cpu_state(CPUState* cpu);

// The replay sandbox: while it is on, commands change the registers and nothing else (no precise
// shadows, statistics, correction tables, frame-generation records or published projection).
// begin returns 1 when it turned the sandbox on, 0 when it was already on.
int gte_replay_side_effects_begin();
void gte_replay_side_effects_end();
bool gte_replay_sandbox_active();

// Commands are not counted: always 0.
u64 gte_get_exec_count();

// Consulted before RTPS and RTPT when set (projection capture and replay). A non-zero result means
// the hook changed the context for this command only: the rotation and translation it may have
// written are put back afterwards.
extern int (*g_psx_projection_command)(CPUState* cpu, u32 command);

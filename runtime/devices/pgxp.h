// PGXP: precise shadows of guest values.
#pragma once

#include "psx_types.h"

struct CPUState;

// The CPU hooks: each carries shadows along with the value the instruction moved. Callers skip them
// while g_pgxp_active is 0.
extern int g_pgxp_active;
void psx_pgxp_load(CPUState* cpu, u32 word, u32 address, u32 value);
void psx_pgxp_store(CPUState* cpu, u32 word, u32 address, u32 value);
void psx_pgxp_alu(CPUState* cpu, u32 word, u32 result, u32 operand1, u32 operand2);
void psx_pgxp_muldiv(CPUState* cpu, u32 word, u32 hi, u32 lo, u32 rs_value, u32 rt_value);
void psx_pgxp_cop2(CPUState* cpu, u32 word, u32 value, u32 address);

// A store that did not come from the CPU (DMA, host) made the shadow of this word stale.
void pgxp_invalidate_word(u32 physical_address);

// Suppression scopes: while one is open no shadow is written. Both return the new depth.
int pgxp_suppress_begin();
int pgxp_suppress_end();

// Shadows of the GTE registers.
// A register move wrote SXY0..SXYP (data register 12 to 15).
void pgxp_gte_reg_written(u32 reg, u32 value);
// A GTE command finished: the scalar shadows it overwrote are no longer live.
void pgxp_gte_op_end(u32 command_number);
// Generated code stored GTE data register `reg` (SXY0..SXYP) to `address` with SWC2.
void pgxp_store_gte_reg(u32 address, u32 reg);

// What MVMVA hands over: its operands and its results.
struct PgxpMvmvaOperands {
    i32 mx, v, cv, shift;
    s16 m[9];   // M11, M12, M13, M21 ... M33
    s16 x, y, z;
    s64 t[3];   // translation terms, already multiplied by 0x1000; 0 without translation
    i32 mac[3]; // MAC1..MAC3
    i32 ir[3];  // IR1..IR3
    u32 flag;   // the final FLAG
};
void pgxp_gte_mvmva(const PgxpMvmvaOperands& operands);

// PGXP on or off (the GPU re-derives it from its precision switches).
void pgxp_set_enabled(int on);
// Projection tracking (the projections of RTPS/RTPT kept with their screen words).
void pgxp_set_projection_tracking(int on);
// A projective scope: while open, projections are kept for projective drawing. Begin returns 0 when the
// record is already open or the scope cannot be had.
struct PgxpProjectiveScope {
    i32 open;
    u32 generation;
};
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void pgxp_projective_scope_end(PgxpProjectiveScope* scope);

// The precise position (16.16) and depth of the GPU vertex `word` from `address` (0xFFFFFFFF unknown),
// drawn at (gpu_x, gpu_y): 0 native (outputs untouched), 1 from the geometry-correction table, 2 from a
// shadow. The probe gives the same answer without outputs or counters.
int pgxp_get_precise_vertex(u32 address, u32 word, i32 gpu_x, i32 gpu_y, i32* x16, i32* y16, float* z);
int pgxp_probe_precise_vertex(u32 address, u32 word, i32 gpu_x, i32 gpu_y);
// The depth of the word's projection before it was clamped to 0xFFFF; 0 when none.
i32 pgxp_get_unclamped_depth(u32 address, u32 word);
// Statistics: how many of a triangle's vertices were precise, and the triangle's identity.
void pgxp_note_triangle(int precise_vertices);
void pgxp_note_triangle_detail(u32 frame, u32 source_address, u32 opcode);
// A sprite-form textured quad: 1 drawn as triangles because all four vertices were precise, 0 partly.
void pgxp_note_rect_bypass(int all_precise);

// PGXP: precise shadows of the guest values that become screen vertices. The GTE pushes every projected
// vertex at sub-pixel precision into a shadow of its screen registers; the CPU hooks carry shadows
// through registers and memory as the game moves the words; the GPU asks for the shadow of each vertex
// word it draws. A shadow is live only while its generation is the current one, so invalidating every
// shadow is one increment.
#pragma once

#include "psx_types.h"

struct CPUState;

// A homogeneous form of a projected vertex: the screen position is (x / z, y / z) in pixels.
struct PgxpProjection {
    float x, y, z, w;
};

// Flag bits of a shadow.
inline constexpr u16 PGXP_X_VALID = 0x01;
inline constexpr u16 PGXP_Y_VALID = 0x02;
inline constexpr u16 PGXP_Z_VALID = 0x04;
inline constexpr u16 PGXP_PROJECTION = 0x08;
inline constexpr u16 PGXP_X_LOOSE = 0x10;  // x may lie anywhere in (native - 1, native + 2)
inline constexpr u16 PGXP_Y_LOOSE = 0x20;
inline constexpr u16 PGXP_UNCLAMPED = 0x40;  // from a saturated projection; projection.z holds the depth

// The shadow of one 32-bit value: x and y are the precise halves in 16.16, z the vertex depth (0 none).
struct PGXPValue {
    i32 x;
    i32 y;
    u16 z;
    u16 flags;
    u32 value;       // the native word this shadow describes
    u32 generation;  // live while this equals the current generation
    PgxpProjection projection;
};
static_assert(sizeof(PGXPValue) == 36);

// The precise value of a whole 32-bit integer while the CPU computes with it (CPU mode).
struct PgxpScalar {
    double value;
    u32 native;
    u32 generation;
};
static_assert(sizeof(PgxpScalar) == 16);

// Brings a live shadow in line with the native word now found where it is kept: a changed half loses
// its component, the depth and the projection.
void pgxp_validate(PGXPValue* v, u32 word);

// ---- switches ----
extern int g_pgxp_active;  // on and not suppressed: every hook tests only this
void pgxp_set_enabled(int on);
int pgxp_enabled();
int pgxp_active();
void pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode();
void pgxp_set_projection_tracking(int on);
int pgxp_projection_tracking();
void pgxp_set_tolerance(float pixels);
float pgxp_tolerance();
void pgxp_set_position_fallback(int on);
int pgxp_position_fallback();
void pgxp_set_preserve_projection(int on);
int pgxp_preserve_projection();
void pgxp_set_culling(int on);
int pgxp_culling();

// ---- invalidation and scopes ----
void pgxp_invalidate_all();
// A store that PGXP did not see (DMA, host) made the shadow of this word stale.
void pgxp_invalidate_word(u32 address);
// Suppression scopes: while one is open no shadow is written and invalidation waits for the last end.
int pgxp_suppress_begin();
int pgxp_suppress_end();
// A projective scope turns PGXP and CPU mode on while the GPU renders projectively. Begin returns 0
// for a null or already open record.
struct PgxpProjectiveScope {
    i32 was_enabled;
    i32 saved_cpu_mode;
    i32 open;
};
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void pgxp_projective_scope_end(PgxpProjectiveScope* scope);

// ---- plug-in request and session set-up ----
int pgxp_mod_request(int on, int cpu, int cull);
int pgxp_mod_requested(int* cpu, int* cull);
int pgxp_mod_request_take(int* cpu, int* cull);
void psx_pgxp_session_reset();

struct PgxpSessionSettings {
    i32 geometry_correction;
    i32 perspective_texturing;
    i32 cpu_mode;
    float tolerance;
    i32 position_fallback;
    i32 tolerance_set;
    i32 position_fallback_set;
    i32 preserve_projection;
    i32 mod_only;
    i32 netplay;  // 1 while a netplay session is configured
};
struct PgxpSessionPlan {
    i32 geometry, texture, cpu, culling;
};
struct PgxpSessionDiag {
    i32 geometry_setting, texture_setting, cpu_setting;
    i32 geometry_override, texture_override, cpu_override, culling_override;  // -1 unset
    i32 requested, request_cpu, request_cull, mod_only, netplay;
};
// Decides the session's PGXP switches from the settings, the PSX_* overrides and a plug-in's request,
// and applies them.
void psx_pgxp_session_arm(PgxpSessionPlan* plan, const PgxpSessionSettings& settings, PgxpSessionDiag* diag);

// ---- statistics and rings (the debug server) ----
struct PgxpStats {
    u64 lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject, tolerance_reject, depth_only,
        w_valid, produced, swc2_stores, ppp_produced, ppp_window_fallback, tri_precise, tri_mixed, tri_native,
        rect_bypass, rect_partial, nclip_precise, nclip_disagree, nclip_corrected, word_lookups, word_hit,
        word_untracked, word_mismatch, word_partial, word_no_z;
};
static_assert(sizeof(PgxpStats) == 27 * 8);
void pgxp_get_stats(PgxpStats* out);
void pgxp_note_rect_bypass(int all_precise);
void pgxp_note_nclip(int disagree, int corrected);
// A precise projection was accepted against its native screen word, or refused.
void pgxp_note_precise_projection(int accepted);
void pgxp_note_triangle(int precise_vertices);
// One 80-byte triangle-ring record: sequence u64, frame u32, source address u32, opcode u8, then a
// byte set while a PGXP checkpoint is open.
void pgxp_note_triangle_detail(u32 frame, u32 source_address, u32 opcode);

struct PgxpStoreRecord {
    u64 sequence;
    u32 frame, pc, address, value;
    u8 opcode, reg, source_live, reserved;
    u16 source_flags, destination_flags;
    i32 x, y;
};
static_assert(sizeof(PgxpStoreRecord) == 40);
struct PgxpMissRecord {
    u64 sequence;
    u32 address, word, shadow_value;
    u8 shadow_flags, live, reason, pad;  // reason: 1 untracked, 2 mismatch, 3 partial, 4 no_z
};
static_assert(sizeof(PgxpMissRecord) == 24);
void pgxp_set_trace_sources(const u32* pc, const u32* frame);
u64 pgxp_store_ring(const PgxpStoreRecord** records, u32* capacity);
u64 pgxp_tri_ring(const u8** records, u32* capacity);  // 80-byte records
u64 pgxp_word_miss_ring(const PgxpMissRecord** records, u32* capacity);
// Space 0 guest address, 1 general register (32 HI, 33 LO), 2 GTE data register.
int pgxp_debug_shadow(int space, u32 key, int* live, u32* value, u16* flags, i32* x, i32* y, u16* z);

// ---- CPU hooks (interpreter and overlay libraries); callers skip them while g_pgxp_active is 0 ----
void psx_pgxp_load(CPUState* cpu, u32 word, u32 address, u32 value);
void psx_pgxp_store(CPUState* cpu, u32 word, u32 address, u32 value);
void psx_pgxp_alu(CPUState* cpu, u32 word, u32 result, u32 operand1, u32 operand2);
void psx_pgxp_muldiv(CPUState* cpu, u32 word, u32 hi, u32 lo, u32 rs_value, u32 rt_value);
void psx_pgxp_cop2(CPUState* cpu, u32 word, u32 value, u32 address);
// Generated code stored GTE data register `reg` (SXY0..SXYP) to `address` with SWC2.
void pgxp_store_gte_reg(u32 address, u32 reg);
int pgxp_store_flagged_gte_sxy(u32 address, u32 reg, u32 reg_value, u32 stored_word);

// The hook table handed to overlay libraries, in this order.
struct PgxpHooksTable {
    void (*load)(CPUState*, u32, u32, u32);
    void (*store)(CPUState*, u32, u32, u32);
    void (*alu)(CPUState*, u32, u32, u32, u32);
    void (*muldiv)(CPUState*, u32, u32, u32, u32, u32);
    void (*cop2)(CPUState*, u32, u32, u32);
};
extern const PgxpHooksTable g_pgxp_hooks_table;

// ---- precise vertices (the GPU's primitive preparation) ----
// The precise position (16.16) and depth of vertex `word` read from `address` (0xFFFFFFFF unknown),
// drawn at (gpu_x, gpu_y): 0 native, 1 from the geometry-correction table, 2 from a shadow. The probe
// gives the same answer without outputs or counters.
int pgxp_get_precise_vertex(u32 address, u32 word, i32 gpu_x, i32 gpu_y, i32* x16, i32* y16, float* z);
int pgxp_probe_precise_vertex(u32 address, u32 word, i32 gpu_x, i32 gpu_y);
// 0 accept, 1 refused by the position test, 2 refused by the tolerance.
int pgxp_accept(i32 x16, i32 y16, i32 gpu_x, i32 gpu_y, u32 word, u16 flags);
// 1 when a complete precise vertex with depth (x, y in pixels) is stored for the word at `address`.
int pgxp_load_precise_word(u32 address, u32 word, float* x, float* y, float* z);
i32 pgxp_get_unclamped_depth(u32 address, u32 word);
int pgxp_load_projection(u32 address, u32 word, PgxpProjection* out);

// ---- shadows of the GTE registers ----
void pgxp_gte_push_sxy(i32 x16, i32 y16, u16 z, u32 word);
void pgxp_gte_mark_unclamped(i32 depth);
void pgxp_gte_set_projection(const PgxpProjection* projection);
// A register move wrote SXY0..SXYP (data register 12 to 15).
void pgxp_gte_reg_written(u32 reg, u32 value);
// A GTE command finished: the scalar shadows it overwrote are no longer live.
void pgxp_gte_op_end(u32 command_number);
struct PgxpMvmvaOperands {
    i32 mx, v, cv, shift;
    s16 m[9];  // M11, M12, M13, M21 ... M33
    s16 x, y, z;
    s64 t[3];  // translation terms, already multiplied by 0x1000; 0 without translation
    i32 mac[3];
    i32 ir[3];
    u32 flag;  // the final FLAG
};
void pgxp_gte_mvmva(const PgxpMvmvaOperands& operands);
// The cross product of the three precise screen shadows (unit 2^-32 square pixels) when all three hold
// the native words and pass the acceptance test.
int pgxp_gte_nclip_precise(u32 sxy0, u32 sxy1, u32 sxy2, s64* out);
int pgxp_get_gte_sxy(int index, i32* x16, i32* y16);
int pgxp_get_gte_sxy_checked(int index, u32 word, int check, i32* x16, i32* y16);
int pgxp_get_gte_projection(int index, u32 word, PgxpProjection* out);

// ---- for tests ----
void pgxp_test_seed_gte_sxy(int index, u32 value, i32 x16, i32 y16, u16 z, int live);
void pgxp_test_get_gte_sxy(int index, u32* value, i32* x16, i32* y16, u16* z, int* live);
u32 pgxp_test_generation();
void pgxp_test_set_generation(u32 generation);
int pgxp_test_suppress_depth();
int pgxp_test_active();

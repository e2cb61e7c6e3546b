#include "devices/pgxp.h"

// Stand-in until precise shadows land: no word has a shadow, so there is nothing to drop, copy or
// compute, and a suppression scope only counts its depth.
static int s_suppress = 0;
int g_pgxp_active = 0;

void psx_pgxp_load(CPUState*, u32, u32, u32) {}
void psx_pgxp_store(CPUState*, u32, u32, u32) {}
void psx_pgxp_alu(CPUState*, u32, u32, u32, u32) {}
void psx_pgxp_muldiv(CPUState*, u32, u32, u32, u32, u32) {}
void psx_pgxp_cop2(CPUState*, u32, u32, u32) {}

void pgxp_invalidate_word(u32) {}

int pgxp_suppress_begin() { return ++s_suppress; }

int pgxp_suppress_end()
{
    if (s_suppress > 0)
        --s_suppress;
    return s_suppress;
}

void pgxp_gte_reg_written(u32, u32) {}
void pgxp_gte_op_end(u32) {}
void pgxp_store_gte_reg(u32, u32) {}
void pgxp_gte_mvmva(const PgxpMvmvaOperands&) {}

void pgxp_set_enabled(int) {}
void pgxp_set_projection_tracking(int) {}

int pgxp_projective_scope_begin(PgxpProjectiveScope* scope)
{
    if (!scope || scope->open)
        return 0;
    scope->open = 1;
    return 1;
}

void pgxp_projective_scope_end(PgxpProjectiveScope* scope)
{
    if (scope)
        scope->open = 0;
}

int pgxp_get_precise_vertex(u32, u32, i32, i32, i32*, i32*, float*) { return 0; }
int pgxp_probe_precise_vertex(u32, u32, i32, i32) { return 0; }
i32 pgxp_get_unclamped_depth(u32, u32) { return 0; }
void pgxp_note_triangle(int) {}
void pgxp_note_triangle_detail(u32, u32, u32) {}
void pgxp_note_rect_bypass(int) {}

// The PGXP value model: the shadow stores, the switches, invalidation by generation, suppression and
// projective scopes, the session's arming, and the statistics and rings that the debug server reads.
#include "devices/pgxp.h"

#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/env.h"
#include "core/execution_hooks.h"
#include "devices/device_ports.h"
#include "devices/gte_extensions.h"
#include "devices/pgxp_stores.h"
#include "psx_memory_map.h"

PGXPValue* g_pgxp_ram = nullptr;
PGXPValue g_pgxp_scratch[PGXP_SCRATCH_SLOTS];
PGXPValue g_pgxp_gpr[34];
PGXPValue g_pgxp_gte[32];
PGXPValue g_pgxp_gtc[32];
PgxpScalar g_pgxp_gpr_s[34];
PgxpScalar g_pgxp_gte_s[32];
PgxpScalar g_pgxp_gtc_s[32];

u32 g_pgxp_gen = 1;
int g_pgxp_enabled = 0;
int g_pgxp_suppress = 0;
int g_pgxp_deferred_invalidate = 0;
int g_pgxp_cpu_mode_on = 0;
int g_pgxp_active = 0;
PgxpStats g_pgxp_stats = {};

static int s_projection_tracking = 0;
static int s_preserve_projection = 0;
static int s_culling = 0;
static float s_tolerance = 0.5f;
static int s_position_fallback = 1;
static int s_mod_request = 0;
static int s_mod_request_cpu = 0;
static int s_mod_request_cull = 0;

static constexpr u32 kStoreRingSize = 0x40000;
static constexpr u32 kTriRingSize = 65536;
static constexpr u32 kTriRecordSize = 80;
static PgxpStoreRecord* s_store_ring = nullptr;
static u64 s_store_seq = 0;
static u8* s_tri_ring = nullptr;
static u64 s_tri_seq = 0;
static const u32* s_trace_pc = nullptr;
static const u32* s_trace_frame = nullptr;

// Test hook: makes the next shadow-store allocation fail as it would under a memory limit.
int g_pgxp_test_fail_allocation = 0;

// ---- stores ----

PGXPValue* pgxp_slot(u32 address, u32* bit)
{
    const u32 p = address & 0x1FFFFFFF;
    u32 index;
    if ((address & 0x1FFFFC00) == 0x1F800000) {
        index = (address >> 2) & 0xFF;
        if (bit)
            *bit = PGXP_RAM_SLOTS + index;
        return &g_pgxp_scratch[index];
    }
    if (!g_pgxp_ram)
        return nullptr;
    if (p <= 0x7FFFFF)
        index = (p & g_psx_ram_mask) >> 2;
    else if (p >= 0x800000 && p <= 0xFFFFFF)
        index = 0x200000 + ((p - 0x800000) >> 2);
    else if (p >= 0x1F000000 && p <= 0x1F0FFFFF)
        index = 0x400000 + ((p - 0x1F000000) >> 2);
    else
        return nullptr;
    if (bit)
        *bit = index;
    return &g_pgxp_ram[index];
}

void pgxp_validate(PGXPValue* v, u32 word)
{
    if (word != v->value)
        v->flags &= static_cast<u16>(~(PGXP_PROJECTION | PGXP_UNCLAMPED));
    if ((v->flags & PGXP_X_VALID) && ((word ^ v->value) & 0xFFFF))
        v->flags &= static_cast<u16>(~(PGXP_X_VALID | PGXP_Z_VALID | PGXP_X_LOOSE));
    if ((v->flags & PGXP_Y_VALID) && ((word ^ v->value) >> 16))
        v->flags &= static_cast<u16>(~(PGXP_Y_VALID | PGXP_Z_VALID | PGXP_Y_LOOSE));
    v->value = word;
}

void pgxp_clear_stores()
{
    if (g_pgxp_ram)
        std::memset(g_pgxp_ram, 0, sizeof(PGXPValue) * PGXP_RAM_SLOTS);
    std::memset(g_pgxp_scratch, 0, sizeof g_pgxp_scratch);
    std::memset(g_pgxp_gpr, 0, sizeof g_pgxp_gpr);
    std::memset(g_pgxp_gte, 0, sizeof g_pgxp_gte);
    std::memset(g_pgxp_gtc, 0, sizeof g_pgxp_gtc);
    std::memset(g_pgxp_gpr_s, 0, sizeof g_pgxp_gpr_s);
    std::memset(g_pgxp_gte_s, 0, sizeof g_pgxp_gte_s);
    std::memset(g_pgxp_gtc_s, 0, sizeof g_pgxp_gtc_s);
}

void pgxp_invalidate_all_now()
{
    if (g_pgxp_suppress > 0) {
        g_pgxp_deferred_invalidate = 1;
        return;
    }
    if (++g_pgxp_gen == 0) {
        // Only a wrap clears memory: every old generation could otherwise come back to life.
        if (pgxp_checkpoint_open())
            pgxp_checkpoint_mark_lossy();
        pgxp_clear_stores();
        g_pgxp_gen = 1;
    }
}

void pgxp_invalidate_all() { pgxp_invalidate_all_now(); }

void pgxp_invalidate_word(u32 address)
{
    if (!g_pgxp_active)
        return;
    u32 bit;
    PGXPValue* slot = pgxp_slot(address, &bit);
    if (!slot)
        return;
    pgxp_checkpoint_note(slot, bit);
    slot->generation = 0;
}

namespace {
// Every word a transfer or a host store writes reaches PGXP through the bus, from the first store on.
const bool s_pgxp_store_note_installed = (g_bus_transfer_store_note = pgxp_invalidate_word, true);
}  // namespace

// ---- switches ----

static void update_active()
{
    g_pgxp_active = g_pgxp_enabled && g_pgxp_suppress == 0;
    core_execution_interpreter_special_refresh();
}

void pgxp_set_enabled(int on)
{
    on = on != 0;
    bool allocated = false;
    if (on && !g_pgxp_ram) {
        if (!s_store_ring && !g_pgxp_test_fail_allocation)
            s_store_ring = static_cast<PgxpStoreRecord*>(std::calloc(kStoreRingSize, sizeof(PgxpStoreRecord)));
        // Zeroed memory is never cleared again: generations invalidate.
        if (!g_pgxp_test_fail_allocation)
            g_pgxp_ram = static_cast<PGXPValue*>(std::calloc(PGXP_RAM_SLOTS, sizeof(PGXPValue)));
        if (!g_pgxp_ram)
            return;
        allocated = true;
    }
    if (on == g_pgxp_enabled && !allocated)
        return;
    g_pgxp_enabled = on;
    pgxp_invalidate_all_now();
    update_active();
}

int pgxp_enabled() { return g_pgxp_enabled; }
int pgxp_active() { return g_pgxp_active; }
void pgxp_set_cpu_mode(int on) { g_pgxp_cpu_mode_on = on != 0; }
int pgxp_cpu_mode() { return g_pgxp_cpu_mode_on; }

void pgxp_set_projection_tracking(int on)
{
    on = on != 0;
    if (on == s_projection_tracking)
        return;
    s_projection_tracking = on;
    pgxp_invalidate_all_now();
}

int pgxp_projection_tracking() { return s_projection_tracking; }
void pgxp_set_tolerance(float pixels) { s_tolerance = pixels; }
float pgxp_tolerance() { return s_tolerance; }
void pgxp_set_position_fallback(int on) { s_position_fallback = on != 0; }
int pgxp_position_fallback() { return s_position_fallback; }
void pgxp_set_preserve_projection(int on) { s_preserve_projection = on != 0; }
int pgxp_preserve_projection() { return s_preserve_projection; }
void pgxp_set_culling(int on) { s_culling = on != 0; }
int pgxp_culling() { return s_culling; }

// ---- scopes ----

int pgxp_suppress_begin()
{
    ++g_pgxp_suppress;
    g_pgxp_active = 0;
    core_execution_interpreter_special_refresh();
    return g_pgxp_suppress;
}

int pgxp_suppress_end()
{
    if (g_pgxp_suppress == 0)
        return 0;
    if (--g_pgxp_suppress > 0)
        return g_pgxp_suppress;
    if (g_pgxp_deferred_invalidate) {
        g_pgxp_deferred_invalidate = 0;
        pgxp_invalidate_all_now();
    }
    update_active();
    return g_pgxp_active;
}

int pgxp_projective_scope_begin(PgxpProjectiveScope* scope)
{
    if (!scope || scope->open)
        return 0;
    scope->was_enabled = g_pgxp_enabled;
    scope->saved_cpu_mode = g_pgxp_cpu_mode_on;
    if (!g_pgxp_enabled) {
        pgxp_set_enabled(1);
        if (!g_pgxp_enabled) {
            g_pgxp_cpu_mode_on = scope->saved_cpu_mode;
            return 0;
        }
    }
    g_pgxp_cpu_mode_on = 1;
    scope->open = 1;
    return 1;
}

void pgxp_projective_scope_end(PgxpProjectiveScope* scope)
{
    if (!scope || !scope->open)
        return;
    g_pgxp_cpu_mode_on = scope->saved_cpu_mode;
    if (!scope->was_enabled && g_pgxp_enabled) {
        g_pgxp_enabled = 0;
        pgxp_invalidate_all_now();
        g_pgxp_active = 0;
        core_execution_interpreter_special_refresh();
    }
    scope->open = 0;
}

// ---- plug-in request and session set-up ----

int pgxp_mod_request(int on, int cpu, int cull)
{
    s_mod_request = on != 0;
    s_mod_request_cpu = s_mod_request && cpu;
    s_mod_request_cull = s_mod_request && cull;
    return s_mod_request;
}

int pgxp_mod_requested(int* cpu, int* cull)
{
    if (cpu)
        *cpu = s_mod_request_cpu;
    if (cull)
        *cull = s_mod_request_cull;
    return s_mod_request;
}

int pgxp_mod_request_take(int* cpu, int* cull)
{
    const int requested = pgxp_mod_requested(cpu, cull);
    pgxp_mod_request(0, 0, 0);
    return requested;
}

void psx_pgxp_session_reset() { pgxp_mod_request(0, 0, 0); }

// -1 unset, else 1 when the first character is neither NUL nor '0'.
static int env_override(const char* name)
{
    const char* v = psx_env_value(name);
    if (!v)
        return -1;
    return v[0] != '\0' && v[0] != '0';
}

void psx_pgxp_session_arm(PgxpSessionPlan* plan, const PgxpSessionSettings& s, PgxpSessionDiag* diag)
{
    const int o_geometry = env_override("PSX_GEOMETRY_CORRECTION");
    const int o_texture = env_override("PSX_PERSPECTIVE_TEXTURING");
    const int o_cpu = env_override("PSX_PGXP_CPU_MODE");
    const int o_culling = env_override("PSX_PGXP_CULLING");
    int req_cpu = 0, req_cull = 0;
    const int requested = pgxp_mod_request_take(&req_cpu, &req_cull);
    const int geometry_setting = s.geometry_correction != 0;
    const int texture_setting = s.perspective_texturing != 0;
    const int cpu_setting = s.cpu_mode != 0;
    const int mod_only = s.mod_only != 0;

    PgxpSessionPlan p;
    p.geometry = o_geometry >= 0 ? o_geometry : ((geometry_setting && !mod_only) || requested);
    p.texture = o_texture >= 0 ? o_texture : mod_only ? requested : (texture_setting || requested);
    p.cpu = o_cpu >= 0 ? o_cpu : ((requested && req_cpu) || (cpu_setting && !mod_only));
    if (s.netplay || !p.geometry)
        p.culling = 0;
    else
        p.culling = o_culling >= 0 ? o_culling : (requested && req_cull);

    pgxp_set_tolerance(s.tolerance_set ? s.tolerance : 0.5f);
    pgxp_set_position_fallback(s.position_fallback_set ? s.position_fallback : 1);
    pgxp_set_preserve_projection(s.preserve_projection);
    pgxp_set_culling(p.culling);
    gte_geometry_correction_set(p.geometry);
    g_device_ports.gpu.texture_correction_set(p.texture);
    pgxp_set_cpu_mode(p.cpu);

    if (plan)
        *plan = p;
    if (diag)
        *diag = {geometry_setting, texture_setting, cpu_setting, o_geometry, o_texture, o_cpu,
                 o_culling,        requested,       req_cpu,     req_cull,   mod_only,  s.netplay != 0};
}

// ---- statistics and rings ----

void pgxp_get_stats(PgxpStats* out)
{
    if (out)
        *out = g_pgxp_stats;
}

void pgxp_note_rect_bypass(int all_precise)
{
    if (all_precise)
        ++g_pgxp_stats.rect_bypass;
    else
        ++g_pgxp_stats.rect_partial;
}

void pgxp_note_nclip(int disagree, int corrected)
{
    if (disagree)
        ++g_pgxp_stats.nclip_disagree;
    if (corrected)
        ++g_pgxp_stats.nclip_corrected;
}

void pgxp_note_precise_projection(int accepted)
{
    if (accepted)
        ++g_pgxp_stats.ppp_produced;
    else
        ++g_pgxp_stats.ppp_window_fallback;
}

void pgxp_note_triangle(int precise_vertices)
{
    if (precise_vertices >= 3)
        ++g_pgxp_stats.tri_precise;
    else if (precise_vertices <= 0)
        ++g_pgxp_stats.tri_native;
    else
        ++g_pgxp_stats.tri_mixed;
}

void pgxp_note_triangle_detail(u32 frame, u32 source_address, u32 opcode)
{
    if (!s_tri_ring) {
        s_tri_ring = static_cast<u8*>(std::calloc(kTriRingSize, kTriRecordSize));
        if (!s_tri_ring)
            return;
    }
    u8* r = s_tri_ring + (s_tri_seq & (kTriRingSize - 1)) * kTriRecordSize;
    std::memset(r, 0, kTriRecordSize);
    std::memcpy(r, &s_tri_seq, 8);
    std::memcpy(r + 8, &frame, 4);
    std::memcpy(r + 12, &source_address, 4);
    r[16] = static_cast<u8>(opcode);
    r[17] = pgxp_checkpoint_open() ? 1 : 0;
    ++s_tri_seq;
}

u64 pgxp_tri_ring(const u8** records, u32* capacity)
{
    if (records)
        *records = s_tri_ring;
    if (capacity)
        *capacity = s_tri_ring ? kTriRingSize : 0;
    return s_tri_seq;
}

void pgxp_set_trace_sources(const u32* pc, const u32* frame)
{
    s_trace_pc = pc;
    s_trace_frame = frame;
}

void pgxp_store_ring_add(u8 opcode, u8 reg, u32 address, u32 value, const PGXPValue* source, const PGXPValue* dest)
{
    if (!s_store_ring)
        return;
    PgxpStoreRecord& r = s_store_ring[s_store_seq & (kStoreRingSize - 1)];
    r.sequence = s_store_seq++;
    r.frame = s_trace_frame ? *s_trace_frame : 0;
    r.pc = s_trace_pc ? *s_trace_pc : 0;
    r.address = address;
    r.value = value;
    r.opcode = opcode;
    r.reg = reg;
    r.source_live = source && pgxp_live(*source);
    r.reserved = 0;
    r.source_flags = source ? source->flags : 0;
    r.destination_flags = dest ? dest->flags : 0;
    r.x = dest ? dest->x : 0;
    r.y = dest ? dest->y : 0;
}

u64 pgxp_store_ring(const PgxpStoreRecord** records, u32* capacity)
{
    if (records)
        *records = s_store_ring;
    if (capacity)
        *capacity = s_store_ring ? kStoreRingSize : 0;
    return s_store_ring ? s_store_seq : 0;
}

int pgxp_debug_shadow(int space, u32 key, int* live, u32* value, u16* flags, i32* x, i32* y, u16* z)
{
    const PGXPValue* v = nullptr;
    if (space == 0)
        v = pgxp_slot(key);
    else if (space == 1 && key < 34)
        v = &g_pgxp_gpr[key];
    else if (space == 2 && key < 32)
        v = &g_pgxp_gte[key];
    if (!v)
        return 0;
    if (live)
        *live = pgxp_live(*v);
    if (value)
        *value = v->value;
    if (flags)
        *flags = v->flags;
    if (x)
        *x = v->x;
    if (y)
        *y = v->y;
    if (z)
        *z = v->z;
    return 1;
}

// ---- for tests ----

void pgxp_test_seed_gte_sxy(int index, u32 value, i32 x16, i32 y16, u16 z, int live)
{
    if (index < 0 || index > 3)
        return;
    PGXPValue& v = g_pgxp_gte[12 + index];
    v.x = x16;
    v.y = y16;
    v.z = z;
    v.value = value;
    v.flags = z != 0 ? 7 : 3;
    v.generation = live ? g_pgxp_gen : 0;
}

void pgxp_test_get_gte_sxy(int index, u32* value, i32* x16, i32* y16, u16* z, int* live)
{
    if (index < 0 || index > 3)
        return;
    const PGXPValue& v = g_pgxp_gte[12 + index];
    if (value)
        *value = v.value;
    if (x16)
        *x16 = v.x;
    if (y16)
        *y16 = v.y;
    if (z)
        *z = v.z;
    if (live)
        *live = pgxp_live(v) && (v.flags & 3) != 0;
}

u32 pgxp_test_generation() { return g_pgxp_gen; }
void pgxp_test_set_generation(u32 generation) { g_pgxp_gen = generation; }
int pgxp_test_suppress_depth() { return g_pgxp_suppress; }
int pgxp_test_active() { return g_pgxp_active; }

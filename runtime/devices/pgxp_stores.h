// The PGXP shadow stores, shared by the files of PGXP (the value model, the CPU hooks, the GTE register
// shadows and the checkpoints); nothing outside devices/pgxp*.cpp and the precision checkpoints reads them.
#pragma once

#include "devices/pgxp.h"
#include "psx_types.h"

inline constexpr u32 PGXP_RAM_SLOTS = 0x440000;  // main RAM, then the mods' GPU packet and memory arenas
inline constexpr u32 PGXP_SCRATCH_SLOTS = 256;
inline constexpr u32 PGXP_GPR_HI = 32;
inline constexpr u32 PGXP_GPR_LO = 33;

extern PGXPValue* g_pgxp_ram;  // PGXP_RAM_SLOTS, null until the first enable
extern PGXPValue g_pgxp_scratch[PGXP_SCRATCH_SLOTS];
extern PGXPValue g_pgxp_gpr[34];
extern PGXPValue g_pgxp_gte[32];
extern PGXPValue g_pgxp_gtc[32];
extern PgxpScalar g_pgxp_gpr_s[34];
extern PgxpScalar g_pgxp_gte_s[32];
extern PgxpScalar g_pgxp_gtc_s[32];

extern u32 g_pgxp_gen;
extern int g_pgxp_enabled;
extern int g_pgxp_suppress;
extern int g_pgxp_deferred_invalidate;
extern int g_pgxp_cpu_mode_on;
extern PgxpStats g_pgxp_stats;

// The memory slot of a guest address, with its index among the checkpoint's bits (RAM slots first,
// then the scratchpad at PGXP_RAM_SLOTS + i); null for an address without a shadow.
PGXPValue* pgxp_slot(u32 address, u32* bit = nullptr);
inline bool pgxp_live(const PGXPValue& v) { return v.generation == g_pgxp_gen; }
inline void pgxp_native_only(PGXPValue* v, u32 word)
{
    v->x = 0;
    v->y = 0;
    v->z = 0;
    v->flags = 0;
    v->value = word;
    v->generation = g_pgxp_gen;
}

// A memory slot is about to change: an open checkpoint logs it first.
void pgxp_checkpoint_note(PGXPValue* slot, u32 bit);
// Whether a PGXP checkpoint is open, and marking it lossy (its log can no longer restore everything).
int pgxp_checkpoint_open();
void pgxp_checkpoint_mark_lossy();
// Zero-fills every store (a generation wrap).
void pgxp_clear_stores();
// Invalidation with the suppression rule; also used by the checkpoint rollback.
void pgxp_invalidate_all_now();
void pgxp_store_ring_add(u8 opcode, u8 reg, u32 address, u32 value, const PGXPValue* source, const PGXPValue* dest);

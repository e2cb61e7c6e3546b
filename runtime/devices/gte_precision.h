// GTE precision scopes, checkpoints and frame-generation sources. Render passes run guest code again to
// draw extra views; the precise state the GTE builds as a side effect (PGXP shadows, the geometry-
// correction table) is either kept out of such a replay or rolled back after it.
#pragma once

#include "devices/gte_commands.h"
#include "devices/pgxp.h"
#include "psx_types.h"

// Speculative scopes: nothing precise is recorded or answered while one is open.
int gte_precision_speculative_begin();
void gte_precision_speculative_end();
int gte_precision_speculative_active();

// The precise state no longer matches the registers (a state load): drop all shadows and start a new
// geometry-correction generation (after the speculative scope, when one is open).
void gte_precision_timeline_invalidate();
void gte_precision_tracking_set(int on);
void gte_precision_invalidate_word();
// The precise vertex (x, y in pixels, depth) stored for the GPU vertex `word` at `address`; 0 inside
// a speculative scope or when none is stored.
int gte_precision_load_word(u32 address, u32 word, float* x, float* y, float* z);

// Checkpoints around one extra view: both the PGXP and the geometry-correction halves.
int gte_precision_checkpoint_begin();
int gte_precision_checkpoint_rollback();
int pgxp_checkpoint_begin();
int pgxp_checkpoint_rollback();
// A geometry-correction cell (16 bytes) is about to change: an open checkpoint logs it first.
void gte_geometry_checkpoint_note(void* cell, u32 index);

// The saved shadow of one memory word.
struct PGXPWordShadow {
    u32 address;  // canonical: main RAM addresses reduced by the RAM mask
    u32 word;
    u32 generation;
    u32 live;
    i32 x, y;
    u16 z, flags;
    PgxpProjection projection;
};
static_assert(sizeof(PGXPWordShadow) == 44);
int pgxp_capture_word_shadow(u32 address, u32 word, PGXPWordShadow* out);
int pgxp_restore_word_shadow(u32 address, u32 word, const PGXPWordShadow* saved);
int pgxp_restore_relocated_word_shadow(u32 address, u32 word, const PGXPWordShadow* saved);

// Frame-generation sources: which GTE call produced each screen position in the last frames.
struct GteFgSource {
    u32 hash;
    u32 call_site;
    i32 view[3];  // view-space X, Y, Z
    i32 h;        // the scaled projection distance
};
static_assert(sizeof(GteFgSource) == 24);
// RTPS or RTPT projected vertex `v` to the screen word `sxy`, called from `call_site`.
void fgsrc_note(const Kivrel::GTE::GTEState& g, u32 sxy, u32 call_site, const s16 v[3]);
void gte_fg_source_set(int on);
int gte_fg_source_enabled();
// The current frame's sources of the screen word: 0, 1 or 2 records written to `out`.
int gte_fg_source_lookup(u32 sxy, GteFgSource out[2]);

// Diagnostic rings the GTE does not keep: totals 0 and empty dumps.
u64 gte_rtp_ring_total();
u64 gte_latch_total();
u64 gte_intpl_ring_total();
int gte_rtp_ring_dump_json(char* buffer, u32 capacity);
int gte_latch_dump_json(char* buffer, u32 capacity);
int gte_intpl_ring_dump_json(char* buffer, u32 capacity);
int gte_fstat_dump_json(char* buffer, u32 capacity);

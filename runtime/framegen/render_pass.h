// Render passes re-run guest code under a checkpoint to draw extra views. While one runs, every guest
// store is diverted here (RAM and the scratchpad, which the checkpoint restores, and the few registers of
// checkpointed devices), reads of the devices the checkpoint does not cover abort the pass, and VRAM
// writes outside the pass rectangle are journalled so that they can be undone, or refused.
#pragma once

#include "core/service_framegen.h"
#include "psx_types.h"

// The pass's target record (RenderPassTarget), the drop classes (RP_DROP_*) and the flag every store tests
// (g_psx_render_pass_active) are the console's (core/service_framegen.h).

// -1 when the store was written into the pass's memory, handed to the I/O writer or absorbed;
// otherwise the class of the dropped store.
int render_pass_store_to(const RenderPassTarget* target, u32 address, u32 value, u32 size);
// The same classification of an I/O register store, applying nothing.
int render_pass_mmio_class(u32 address, u32 value, u32 size);

// 1 to let the read go on. A read of a device the checkpoint does not cover (serial ports, CD-ROM,
// MDEC, SPU) while a pass runs is refused: it aborts the pass when the transaction armed the abort, and
// returns 0 otherwise.
int render_pass_mmio_read_allowed(u32 address, u32 size);

// The render-pass write check of a renderer operation that writes VRAM ("fill", "copy", "poke",
// "upload"): 0 when the write may go ahead (inside the pass, or journalled), 1 to skip it.
int pass_refuse_write(const char* operation, int x, int y, int w, int h);

// ---- the VRAM journal ----

constexpr int kRenderPassJournalEntries = 64;
// The CPU mirror's rectangles that journalled writes were about to change, as they were before.
struct RenderPassJournal {
    i32 count;
    i32 x[kRenderPassJournalEntries], y[kRenderPassJournalEntries];
    i32 w[kRenderPassJournalEntries], h[kRenderPassJournalEntries];
    u16* pixels[kRenderPassJournalEntries];
    u32 capacity[kRenderPassJournalEntries];  // in pixels; grown, freed only by render_pass_journal_free
};
// The one journal of the running pass.
RenderPassJournal* render_pass_journal();

enum : int { RP_VRAM_ALLOW = 0, RP_VRAM_JOURNAL = 1, RP_VRAM_REFUSE = 2 };
// Clips the write rectangle to the VRAM in place and decides: inside the pass rectangle or an earlier
// entry → allow; room in the journal → journal it (the 64th entry is widened to the whole VRAM, so the
// last one saves everything); else refuse.
int render_pass_vram_policy(const RenderPassJournal* journal, int pass_x, int pass_y, int pass_w, int pass_h,
                            int vram_w, int vram_h, int allow_journal, int* x, int* y, int* w, int* h);
// Saves the mirror's rectangle as a new entry; its index, or -1 (empty, full, no memory).
int render_pass_journal_add(RenderPassJournal* journal, const u16* mirror, int stride, int x, int y, int w, int h);
// Puts every entry back, newest first (so the oldest pixels win where entries overlap), and empties it.
void render_pass_journal_rollback(RenderPassJournal* journal, u16* mirror, int stride);
void render_pass_journal_free(RenderPassJournal* journal);

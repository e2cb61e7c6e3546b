/*
 * Keeps copies of VRAM rectangles that a render pass is about to overwrite outside its own area,
 * so that they can be put back afterwards. The policy clips a store and classifies it; on
 * RP_VRAM_JOURNAL the clipped rectangle has to go to the add function before the store happens,
 * and the rollback later copies the entries back. One static journal is handed out to callers, and
 * its pixel buffers outlive a rollback until they are freed.
 */
#include <cstdlib>
#include <cstring>

#include "framegen/render_pass.h"

namespace {
RenderPassJournal s_journal;

bool inside(int x, int y, int w, int h, int ox, int oy, int ow, int oh)
{
    return x >= ox && y >= oy && x + w <= ox + ow && y + h <= oy + oh;
}
}  // namespace

RenderPassJournal* render_pass_journal() { return &s_journal; }

int render_pass_vram_policy(const RenderPassJournal* journal, int pass_x, int pass_y, int pass_w, int pass_h,
                            int vram_w, int vram_h, int allow_journal, int* x, int* y, int* w, int* h)
{
    if (*w <= 0 || *h <= 0)
        return RP_VRAM_ALLOW;
    if (*x < 0) {
        *w += *x;
        *x = 0;
    }
    if (*y < 0) {
        *h += *y;
        *y = 0;
    }
    if (*x + *w > vram_w)
        *w = vram_w - *x;
    if (*y + *h > vram_h)
        *h = vram_h - *y;
    // Clipping leaves nothing of a store that lies wholly outside VRAM, so there is nothing to
    // save. A store at x -4 of width 10 becomes x 0, width 6.
    if (*w <= 0 || *h <= 0)
        return RP_VRAM_ALLOW;
    if (inside(*x, *y, *w, *h, pass_x, pass_y, pass_w, pass_h))
        return RP_VRAM_ALLOW;
    if (!allow_journal)
        return RP_VRAM_REFUSE;
    const int count = journal ? journal->count : 0;
    if (count == 0)
        return RP_VRAM_JOURNAL;
    for (int i = 0; i < count; i++)
        if (inside(*x, *y, *w, *h, journal->x[i], journal->y[i], journal->w[i], journal->h[i]))
            return RP_VRAM_ALLOW;
    if (count >= kRenderPassJournalEntries)
        return RP_VRAM_REFUSE;
    // The last free entry is widened to all of VRAM. Once it is added, later stores are found
    // inside it, so the journal does not run out in mid-pass.
    if (count == kRenderPassJournalEntries - 1) {
        *x = 0;
        *y = 0;
        *w = vram_w;
        *h = vram_h;
    }
    return RP_VRAM_JOURNAL;
}

int render_pass_journal_add(RenderPassJournal* journal, const u16* mirror, int stride, int x, int y, int w, int h)
{
    if (!journal || !mirror || w <= 0 || h <= 0 || journal->count >= kRenderPassJournalEntries)
        return -1;
    const int i = journal->count;
    const u32 need = static_cast<u32>(w) * static_cast<u32>(h);
    // Capacity counts pixels and only grows here. If realloc fails, the old buffer and the count
    // are untouched.
    if (journal->capacity[i] < need) {
        u16* grown = static_cast<u16*>(std::realloc(journal->pixels[i], need * sizeof(u16)));
        if (!grown)
            return -1;
        journal->pixels[i] = grown;
        journal->capacity[i] = need;
    }
    for (int row = 0; row < h; row++)
        std::memcpy(journal->pixels[i] + static_cast<size_t>(row) * w,
                    mirror + static_cast<size_t>(y + row) * stride + x, static_cast<size_t>(w) * sizeof(u16));
    journal->x[i] = x;
    journal->y[i] = y;
    journal->w[i] = w;
    journal->h[i] = h;
    journal->count = i + 1;
    return i;
}

void render_pass_journal_rollback(RenderPassJournal* journal, u16* mirror, int stride)
{
    if (!journal)
        return;
    // Newest first, because entries may overlap: if entry 1 was copied after a store into entry
    // 0's area, it holds changed pixels there, and entry 0 must be written last to bring back the
    // oldest ones.
    for (int i = journal->count - 1; i >= 0; i--) {
        if (!mirror)
            break;
        for (int row = 0; row < journal->h[i]; row++)
            std::memcpy(mirror + static_cast<size_t>(journal->y[i] + row) * stride + journal->x[i],
                        journal->pixels[i] + static_cast<size_t>(row) * journal->w[i],
                        static_cast<size_t>(journal->w[i]) * sizeof(u16));
    }
    journal->count = 0;
}

void render_pass_journal_free(RenderPassJournal* journal)
{
    if (!journal)
        return;
    for (int i = 0; i < kRenderPassJournalEntries; i++) {
        std::free(journal->pixels[i]);
        journal->pixels[i] = nullptr;
        journal->capacity[i] = 0;
    }
    journal->count = 0;
}

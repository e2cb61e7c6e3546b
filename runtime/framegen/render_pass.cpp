/*
 * Sorts the side effects of guest code re-run in a pass into those that may happen and those that
 * are dropped. A store is reduced to a physical address, tried against RAM, scratchpad and I/O in
 * that order, and answered with -1 or a drop class. Device reads are refused while the pass flag
 * is set. A VRAM write outside the pass rectangle goes ahead once its old pixels are in the
 * journal.
 */
#include "framegen/render_pass.h"

#include <cstdio>

#include "framegen/transaction.h"
#include "gpu/renderer_passes.h"

namespace {

// Registers a pass may write: the interrupt controller and the DMA channels that feed the GPU, whose
// state the checkpoint restores.
bool allowed_register(u32 p)
{
    return (p >= 0x1F801070 && p <= 0x1F801077) || (p >= 0x1F8010F0 && p <= 0x1F8010F7) ||
           (p >= 0x1F8010A0 && p <= 0x1F8010AF) || (p >= 0x1F8010E0 && p <= 0x1F8010EF);
}

int dropped_class(u32 p)
{
    // The range spans the whole DMA block, but register_class tests allowed_register first, so the
    // permitted channels do not end up here.
    if (p >= 0x1F801080 && p <= 0x1F8010FF)
        return RP_DROP_DMA_OTHER;
    if (p >= 0x1F801C00 && p <= 0x1F801FFF)
        return RP_DROP_SPU;
    if (p >= 0x1F801800 && p <= 0x1F801803)
        return RP_DROP_CDROM;
    if (p >= 0x1F801100 && p <= 0x1F80112F)
        return RP_DROP_TIMERS;
    return RP_DROP_OTHER;
}

// -1 when the register store may be applied, else its class.
int register_class(u32 p, u32 value, u32 size)
{
    // The top byte selects the command: 0x04000002 gives 0x04 and passes, while 0x00000000 is
    // dropped, as is a store narrower than a word.
    if (p == 0x1F801814) {
        const u32 command = value >> 24;
        return size == 4 && (command == 0x04 || command == 0x10) ? -1 : RP_DROP_GPU_OTHER;
    }
    if (p == 0x1F801810)
        return size == 4 ? -1 : RP_DROP_GPU_OTHER;
    return allowed_register(p) ? -1 : dropped_class(p);
}

void store_bytes(u8* base, u32 offset, u32 limit, u32 value, u32 size)
{
    // The limit is tested for each byte, so a word two bytes before the end writes just its low
    // half.
    for (u32 i = 0; i < size; i++)
        if (offset + i < limit)
            base[offset + i] = static_cast<u8>(value >> (8 * i));
}

}  // namespace

int render_pass_store_to(const RenderPassTarget* target, u32 address, u32 value, u32 size)
{
    // Must precede the 29-bit mask, which would fold 0xFFFE0130 onto 0x1FFE0130.
    if (address > 0xBFFFFFFFu)
        return RP_DROP_OTHER;
    if (!target || target->isolated)
        return -1;
    u32 p = address & 0x1FFFFFFFu;
    // Mirrors wrap by masking, which needs a power-of-two RAM size: with 2 MB, 0x200010 becomes
    // 0x10.
    if (p < 0x800000 && target->ram_size)
        p &= target->ram_size - 1;
    if (p < target->ram_size) {
        store_bytes(target->ram, p, target->ram_size, value, size);
        return -1;
    }
    if (p < 0x1F800000)
        return RP_DROP_OTHER;
    if (p < 0x1F800000 + target->scratchpad_size) {
        store_bytes(target->scratchpad, p - 0x1F800000, target->scratchpad_size, value, size);
        return -1;
    }
    if (p < 0x1F801000 || p > 0x1F803FFF)
        return RP_DROP_OTHER;
    const int cls = register_class(p, value, size);
    if (cls < 0 && target->mmio_write)
        target->mmio_write(address, value, size);
    return cls;
}

// The address is not masked here, so it has to be physical: 0xBF801814 would match no range and
// count as RP_DROP_OTHER.
int render_pass_mmio_class(u32 address, u32 value, u32 size) { return register_class(address, value, size); }

int render_pass_mmio_read_allowed(u32 address, u32 size)
{
    if (!g_psx_render_pass_active)
        return 1;
    const bool device =
        (address >= 0x1F801040 && address <= 0x1F80105F) || (address >= 0x1F801800 && address <= 0x1F801803) ||
        (address >= 0x1F801820 && address <= 0x1F801827) || (address >= 0x1F801C00 && address <= 0x1F801FFF);
    if (!device)
        return 1;
    transaction_device_read_refused(address, size);  // does not return while the abort is armed
    return 0;
}

int pass_refuse_write(const char* operation, int x, int y, int w, int h)
{
    int px = 0, py = 0, pw = 0, ph = 0;
    if (!g_renderer_passes->pass_rect(&px, &py, &pw, &ph))
        return 0;
    RenderPassJournal* journal = render_pass_journal();
    const int policy = render_pass_vram_policy(journal, px, py, pw, ph, 1024, 512, 1, &x, &y, &w, &h);
    if (policy == RP_VRAM_ALLOW)
        return 0;
    if (policy == RP_VRAM_JOURNAL && journal->count < kRenderPassJournalEntries) {
        const int index = journal->count;
        u16* mirror = g_renderer_passes->render_pass_journal_prepare(index, x, y, w, h);
        // The entry counts only when the old pixels were saved under the prepared index and the
        // renderer captured its own images; otherwise the write is refused.
        if (mirror && render_pass_journal_add(journal, mirror, 1024, x, y, w, h) == index &&
            g_renderer_passes->render_pass_journal_capture(index))
            return 0;
        if (journal->count > index)
            journal->count = index;  // the entry without its images would restore only half the write
    }
    if (g_renderer_passes->pass_note_leak() <= 8)
        std::fprintf(stderr, "kivrel: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n", operation, x, y, w, h,
                     px, py, pw, ph);
    return 1;
}

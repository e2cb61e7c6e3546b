// The fixed-address side of translation: labels and messages the game keeps at known addresses, the
// separators inside them, and font glyphs in VRAM. Each is written only over the bytes or pixels the
// table expects, so a patch never lands on something else that happens to sit there.
#include <cstring>

#include "core/code_tracking.h"
#include "gpu/gr_backend.h"
#include "mods/sjis_transcode.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_tables.h"
#include "psx_memory_map.h"

namespace {

// Callers check the span first, because an address outside main RAM reads as 0 and could match
// expected zero bytes. An empty vector matches anything.
bool ram_holds(u32 address, const std::vector<u8>& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        if (xlate_ram_byte(address + static_cast<u32>(i)) != bytes[i])
            return false;
    return true;
}

// Written text counts as the game's own from now on, so the compiled code over it keeps running.
void bless_written(u32 address, u32 len)
{
    const u32 offset = (address & PSX_PHYS_MASK) & g_psx_ram_mask;
    dirty_ram_text_bless(offset, ram + offset, len);
}

void write_and_bless(u32 address, const u8* bytes, u32 len)
{
    xlate_ram_write(address, bytes, len);
    // The bless is handed a pointer to the bytes in RAM, so it follows the write; the other way
    // round it would be given the old text.
    bless_written(address, len);
}

// Bits 23 to 28 must be clear at both ends: 0x80123456 passes, 0x80800000 fails on bit 23. The
// segment bits above them are ignored.
bool outside_first_8mib(u32 first, u32 last) { return ((first & 0x1F800000) | (last & 0x1F800000)) != 0; }

}  // namespace

// Tries each label that is not yet written. Success is one-way: a written label is skipped until
// load_tables_locked rebuilds the list, while a failed one stays pending for the next sweep.
void xlate_glyph_labels_sweep_locked()
{
    i32 pending = 0;
    for (GlyphLabel& label : g_xlate.glyph_labels) {
        if (label.applied || label.text.empty() || label.width == 0)
            continue;
        if (outside_first_8mib(label.addr, label.addr + label.width - 1) || label.expected.size() > label.width ||
            !xlate_ram_span_ok(label.addr, label.width) || !ram_holds(label.addr, label.expected)) {
            ++pending;
            continue;
        }
        const std::vector<u8> bytes = sjis_label(label.text, label.width);
        if (bytes.empty()) {
            ++pending;
            continue;
        }
        write_and_bless(label.addr, bytes.data(), static_cast<u32>(bytes.size()));
        label.applied = true;
    }
    g_xlate.glyph_pending = pending;
}

void xlate_msg_inplace_sweep_locked()
{
    i32 pending = 0;
    for (MsgInplace& m : g_xlate.msg_inplace) {
        if (m.applied || m.text.empty() || m.source.empty())
            continue;
        const u32 n = static_cast<u32>(m.source.size());
        if (outside_first_8mib(m.addr, m.addr + n - 1) || !xlate_ram_span_ok(m.addr, n) ||
            !ram_holds(m.addr, m.source)) {
            ++pending;
            continue;
        }
        std::vector<u8> bytes = sjis_message(m.text);
        // Cuts in steps of two so that no two-byte code is halved: with a 7-byte source, 10 bytes
        // go to 8, then to 6.
        while (bytes.size() > n)
            bytes.resize(bytes.size() - 2);
        // 0x40 0x81 is the full-width blank, low byte first; it covers what is left of the source
        // text. Four bytes in a 9-byte source grow to 8, which leaves one byte for a NUL.
        if (m.term != XLATE_TERM_NONE)
            while (bytes.size() + 2 <= n) {
                bytes.push_back(0x40);
                bytes.push_back(0x81);
            }
        // The terminator goes only where the source's own bytes were: a message padded to the whole
        // source keeps the terminator that already follows it.
        const u32 len = static_cast<u32>(bytes.size());
        if (m.term == XLATE_TERM_NUL && len + 1 <= n)
            bytes.push_back(0x00);
        else if (m.term == XLATE_TERM_FFFF && len + 2 <= n)
            bytes.insert(bytes.end(), {0xFF, 0xFF});
        // With no text and no padding nothing is written, but the message still counts as applied
        // and is not retried.
        if (len > 0)
            write_and_bless(m.addr, bytes.data(), static_cast<u32>(bytes.size()));
        m.applied = true;
    }
    g_xlate.msg_inplace_pending = pending;
}

void msg_seps_patch_locked()
{
    i32 pending = 0;
    static const u8 kTerminator[2] = {0xFF, 0xFF};
    for (NulSep& sep : g_xlate.msg_seps) {
        if (sep.applied)
            continue;
        // The first address has bits 23 to 28 clear, so adding one can only carry into bit 23, as
        // from 0x807FFFFF to 0x80800000; testing that bit is enough.
        if ((sep.addr & 0x1F800000) != 0 || ((sep.addr + 1) & 0x800000) != 0 || !xlate_ram_span_ok(sep.addr, 2) ||
            xlate_ram_byte(sep.addr) != 0x40 || xlate_ram_byte(sep.addr + 1) != 0x81) {
            ++pending;
            continue;
        }
        write_and_bless(sep.addr, kTerminator, 2);
        sep.applied = true;
    }
    g_xlate.msg_sep_pending = pending;
}

int vram_patches_apply_locked(int x, int y, int w, int h, bool force)
{
    int written = 0;
    for (VramPatch& p : g_xlate.vram_patches) {
        // Without `force` a patch must lie wholly inside the upload: for x 640 and w 64, a patch
        // at 650 with w 16 ends at 666, within 704. The 64-bit sums cannot overflow.
        if (!force && !(p.x >= x && p.y >= y && static_cast<int64_t>(p.x) + p.w <= static_cast<int64_t>(x) + w &&
                        static_cast<int64_t>(p.y) + p.h <= static_cast<int64_t>(y) + h))
            continue;
        bool matches = true;
        for (int j = 0; j < p.h && matches; ++j)
            for (int i = 0; i < p.w; ++i)
                if (gr_vram_read(p.x + i, p.y + j) != p.expected[static_cast<size_t>(j) * p.w + i]) {
                    matches = false;
                    break;
                }
        if (!matches)
            continue;
        for (int j = 0; j < p.h; ++j)
            for (int i = 0; i < p.w; ++i)
                gr_vram_write(p.x + i, p.y + j, p.replacement[static_cast<size_t>(j) * p.w + i]);
        // A count, not a flag: the same patch is written again whenever its expected pixels come
        // back.
        ++p.applied;
        ++written;
    }
    return written;
}

void text_xlate_vram_upload(int x, int y, int w, int h)
{
    // Read without the lock so that uploads stay cheap when there is nothing to patch; the list
    // itself is walked only under the mutex.
    if (g_xlate.vram_patch_n.load(std::memory_order_relaxed) <= 0 ||
        !g_xlate.apply_armed.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(g_xlate.mtx);
    vram_patches_apply_locked(x, y, w, h, false);
}

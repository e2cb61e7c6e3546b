/*
 * Records VRAM transfers together with the guest registers at their start, and hands out copies of
 * those records, the GP0 counters and the register file. A begin call opens an entry and names it
 * in a capture slot; the word calls that follow add to that entry, so the order of calls decides
 * which transfer a word is credited to. Uploads fill a list that stops when full, which keeps the
 * earliest, while reads go round a ring, which keeps the latest. The getters select an entry by
 * index and return 0 for an index out of range.
 */
#include "gpu/gpu_diag.h"

#include <cstdio>
#include <cstring>

#include "core/frame_count.h"
#include "core/guest_position.h"
#include "gpu/gp0.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"

namespace {

// Only the first min(words, 4) elements of first hold data, since words goes on counting after the
// array is full. The registers and the stack stay zero if there was no CPU state at the start.
struct A0Entry {
    u16 x, y, w, h;
    u32 first[4];
    u32 words;
    u32 func, sp, ra, s1, s2, a0, a1;
    u32 frame;
    u32 stack[10];
};
// 8 bytes of rectangle, 16 of data, 4 of count, 28 of function and registers, 4 of frame and 40 of
// stack, with no padding.
static_assert(sizeof(A0Entry) == 100, "an upload entry is 100 bytes");

struct C0Entry {
    u16 x, y, w, h;
    u32 func, sp, s1;
    u32 first[4];
    u32 reads;
    u32 frame;
};
static_assert(sizeof(C0Entry) == 44, "a read entry is 44 bytes");

// MIPS register numbers, used as indices into gpr.
enum { kS1 = 17, kS2 = 18, kA0 = 4, kA1 = 5, kSp = 29, kRa = 31 };

}  // namespace

static A0Entry a0_history[GPU_A0_HISTORY];
static u32 a0_history_count = 0;
// -1 while no upload is being recorded; arriving words are then dropped.
static i32 a0_capture_slot = -1;
static C0Entry c0_history_fwd[GPU_C0_HISTORY];
// Counts on past the ring's size; its low bits give the slot that the next read overwrites.
static u64 c0_history_count_fwd = 0;
static i32 c0_capture_slot_fwd = -1;

// ---- fed by the GPU ----

void gpu_diag_a0_begin(int x, int y, int w, int h)
{
    // Closed before the test for a full history: otherwise the words of a 129th upload would be
    // added to entry 127.
    a0_capture_slot = -1;
    if (a0_history_count >= GPU_A0_HISTORY)
        return;
    A0Entry& e = a0_history[a0_history_count];
    e = A0Entry{};
    e.x = static_cast<u16>(x);
    e.y = static_cast<u16>(y);
    e.w = static_cast<u16>(w);
    e.h = static_cast<u16>(h);
    e.func = g_debug_current_func_addr;
    e.frame = static_cast<u32>(s_frame_count);
    if (const CPUState* cpu = debug_cpu_ptr) {
        e.sp = cpu->gpr[kSp];
        e.ra = cpu->gpr[kRa];
        e.s1 = cpu->gpr[kS1];
        e.s2 = cpu->gpr[kS2];
        e.a0 = cpu->gpr[kA0];
        e.a1 = cpu->gpr[kA1];
        // The stack pointer is reduced to an offset into RAM, and the loop stops at the end of
        // RAM. With 0x200000 bytes of RAM and a base of 0x1FFFF0, four words are read and the
        // other six stay zero.
        const u32 base = e.sp & g_psx_ram_mask & 0x7FFFFF;
        for (u32 k = 0; k < 10 && base + 4 * (k + 1) <= g_psx_ram_size; k++)
            e.stack[k] = psx_load_le32(ram + base + 4 * k);
    }
    // The slot stays open until the next begin or a reset, as no call marks the last word of an
    // upload.
    a0_capture_slot = static_cast<i32>(a0_history_count++);
}

void gpu_diag_a0_word(u32 word)
{
    if (a0_capture_slot < 0)
        return;
    A0Entry& e = a0_history[a0_capture_slot];
    if (e.words < 4)
        e.first[e.words] = word;
    e.words++;
}

void gpu_diag_c0_begin(int x, int y, int w, int h)
{
    // The mask works as a modulo only while GPU_C0_HISTORY is a power of two. Read number 256,
    // counting from 0, lands in slot 0 and replaces the oldest entry.
    const u32 slot = static_cast<u32>(c0_history_count_fwd & (GPU_C0_HISTORY - 1));
    C0Entry& e = c0_history_fwd[slot];
    e = C0Entry{};
    e.frame = static_cast<u32>(s_frame_count);
    e.x = static_cast<u16>(x);
    e.y = static_cast<u16>(y);
    e.w = static_cast<u16>(w);
    e.h = static_cast<u16>(h);
    e.func = g_debug_current_func_addr;
    if (const CPUState* cpu = debug_cpu_ptr) {
        e.sp = cpu->gpr[kSp];
        e.s1 = cpu->gpr[kS1];
    }
    c0_history_count_fwd++;
    c0_capture_slot_fwd = static_cast<i32>(slot);
}

void gpu_diag_c0_word(u32 word, int done)
{
    // Words that come after the one marked done, or before any begin, belong to no entry.
    if (c0_capture_slot_fwd < 0)
        return;
    C0Entry& e = c0_history_fwd[c0_capture_slot_fwd];
    if (e.reads < 4)
        e.first[e.reads] = word;
    e.reads++;
    // Closed after the last word has been counted, so that word is included in reads.
    if (done)
        c0_capture_slot_fwd = -1;
}

// ---- counters ----

u64 gpu_get_gp0_count() { return gp0_write_count; }

void gpu_get_gp0_stats(u64* nop, u64* fill, u64* draw, u64* env, u64* copy)
{
    if (nop)
        *nop = gp0_nop_count;
    if (fill)
        *fill = gp0_fill_count;
    if (draw)
        *draw = gp0_draw_count;
    if (env)
        *env = gp0_env_count;
    if (copy)
        *copy = gp0_copy_count;
}

// The mask keeps any argument inside the 256 counters.
u32 gpu_get_opcode_count(u32 opcode) { return gp0_opcode_count[opcode & 0xFF]; }

// ---- upload history ----

template <class T>
static void store_out(T* out, T value)
{
    // Both parameters must give the same T, so an out pointer of a different width from the field
    // does not compile.
    if (out)
        *out = value;
}

u32 gpu_get_a0_count() { return a0_history_count; }

int gpu_get_a0_history(u32 index, u16* x, u16* y, u16* w, u16* h, u32* first_word, u32* second_word, u32* words)
{
    if (index >= a0_history_count)
        return 0;
    const A0Entry& e = a0_history[index];
    store_out(x, e.x);
    store_out(y, e.y);
    store_out(w, e.w);
    store_out(h, e.h);
    store_out(first_word, e.first[0]);
    store_out(second_word, e.first[1]);
    store_out(words, e.words);
    return 1;
}

int gpu_get_a0_extra(u32 index, u32* func, u32* sp, u32* ra, u32* s1, u32 stack[10])
{
    if (index >= a0_history_count)
        return 0;
    const A0Entry& e = a0_history[index];
    store_out(func, e.func);
    store_out(sp, e.sp);
    store_out(ra, e.ra);
    store_out(s1, e.s1);
    // The array parameter is really a pointer, so its size goes unchecked: the caller must provide
    // room for ten words.
    if (stack)
        std::memcpy(stack, e.stack, sizeof e.stack);
    return 1;
}

int gpu_get_a0_src(u32 index, u32* s2, u32* a0, u32* a1, u32* frame)
{
    if (index >= a0_history_count)
        return 0;
    const A0Entry& e = a0_history[index];
    store_out(s2, e.s2);
    store_out(a0, e.a0);
    store_out(a1, e.a1);
    store_out(frame, e.frame);
    return 1;
}

// ---- read ring ----

static const C0Entry* c0_entry(u32 index)
{
    // Maps an age, 0 being the oldest held, to a slot. Until the ring has wrapped the two are
    // equal. After 300 reads, index 0 gives (300 + 0) & 255 = 44, the slot the next read will
    // overwrite, and index 255 gives 43, the newest.
    const u64 total = c0_history_count_fwd;
    if (index >= gpu_get_c0_count())
        return nullptr;
    const u64 slot = total <= GPU_C0_HISTORY ? index : (total + index) & (GPU_C0_HISTORY - 1);
    return &c0_history_fwd[slot];
}

u64 gpu_get_c0_total() { return c0_history_count_fwd; }
u32 gpu_get_c0_count()
{
    // The number of entries that can be read, at most 256, whereas gpu_get_c0_total goes on
    // growing.
    return c0_history_count_fwd < GPU_C0_HISTORY ? static_cast<u32>(c0_history_count_fwd) : GPU_C0_HISTORY;
}

int gpu_get_c0_history(u32 index, u16* x, u16* y, u16* w, u16* h, u32* func, u32* sp, u32* s1, u32* first_word,
                       u32* second_word, u32* reads)
{
    const C0Entry* e = c0_entry(index);
    if (!e)
        return 0;
    store_out(x, e->x);
    store_out(y, e->y);
    store_out(w, e->w);
    store_out(h, e->h);
    store_out(func, e->func);
    store_out(sp, e->sp);
    store_out(s1, e->s1);
    store_out(first_word, e->first[0]);
    store_out(second_word, e->first[1]);
    store_out(reads, e->reads);
    return 1;
}

u32 gpu_get_c0_frame(u32 index)
{
    const C0Entry* e = c0_entry(index);
    // A 0 can also be the real frame number of a valid entry, so the index has to be checked
    // against the count to tell them apart.
    return e ? e->frame : 0;
}

// ---- registers and VRAM ----

void gpu_get_draw_area(i32 out[6])
{
    if (!out)
        return;
    out[0] = draw_area_left;
    out[1] = draw_area_top;
    out[2] = draw_area_right;
    out[3] = draw_area_bottom;
    out[4] = draw_offset_x;
    out[5] = draw_offset_y;
}

u16 gpu_vram_peek(u32 x, u32 y)
{
    // Being unsigned, the coordinates need no test for negatives: -1 arrives as a huge value and
    // fails the comparison.
    return x < 1024 && y < 512 ? gr_vram_read(static_cast<int>(x), static_cast<int>(y)) : 0;
}

namespace {

// Appends pieces while at least two bytes remain, so that the text is cut short but terminated.
struct DumpText {
    char* buffer;
    u32 size;
    // Characters written so far, without the terminator. It stays below size, so size - used
    // cannot wrap round.
    u32 used = 0;
    bool failed = false;
    template <class... A>
    void piece(const char* format, A... args)
    {
        if (failed || size - used < 2)
            return;
        const int n = std::snprintf(buffer + used, size - used, format, args...);
        if (n < 0) {
            failed = true;
            buffer[0] = 0;
            return;
        }
        // snprintf returns the length the whole piece would have had. With 4 bytes left and a
        // piece of 7 characters, 3 are stored and used becomes size - 1; the one byte then left
        // makes every later piece return at once.
        used += static_cast<u32>(n) < size - used ? static_cast<u32>(n) : size - used - 1;
    }
    void field(const char* name, i32 value)
    {
        // Going through u32 first keeps a negative value to eight digits: -1 prints as ffffffff,
        // not as sixteen f's.
        piece(" %s %llx", name, static_cast<unsigned long long>(static_cast<u32>(value)));
    }
    void field(const char* name, u32 value) { piece(" %s %llx", name, static_cast<unsigned long long>(value)); }
    void field(const char* name, u16 value) { piece(" %s %llx", name, static_cast<unsigned long long>(value)); }
};

}  // namespace

void gpu_cosim_dump(char* buffer, u32 size)
{
    // Checked here because the next statement writes a terminator, and piece relies on a real
    // buffer.
    if (!buffer || size < 2)
        return;
    buffer[0] = 0;
    DumpText t{buffer, size};
    t.field("texpage_x", texpage_x);
    t.field("texpage_y", texpage_y);
    t.field("semi_transparency", semi_transparency);
    t.field("texpage_colors", texpage_colors);
    t.field("dither_enabled", dither_enabled);
    t.field("draw_to_display", draw_to_display);
    t.field("texture_disable", texture_disable);
    t.field("texture_window_value", texture_window_value);
    t.field("set_mask_bit", set_mask_bit);
    t.field("check_mask_bit", check_mask_bit);
    t.field("interlace_field", interlace_field);
    t.field("reverse_flag", reverse_flag);
    t.field("draw_area_left", draw_area_left);
    t.field("draw_area_top", draw_area_top);
    t.field("draw_area_right", draw_area_right);
    t.field("draw_area_bottom", draw_area_bottom);
    t.field("draw_offset_x", draw_offset_x);
    t.field("draw_offset_y", draw_offset_y);
    t.field("hres1", hres1);
    t.field("hres2", hres2);
    t.field("vres", vres);
    t.field("video_mode", video_mode);
    t.field("display_depth", display_depth);
    t.field("vertical_interlace", vertical_interlace);
    t.field("display_disabled", display_disabled);
    t.field("irq1_flag", irq1_flag);
    t.field("dma_direction", dma_direction);
    t.field("lcf", lcf);
    t.field("display_area_x", display_area_x);
    t.field("display_area_y", display_area_y);
    t.field("h_display_x1", h_display_x1);
    t.field("h_display_x2", h_display_x2);
    t.field("v_display_y1", v_display_y1);
    t.field("v_display_y2", v_display_y2);
    t.field("gpuread_latch", gpuread_latch);
    t.field("gp0_state", gp0_state);
    // The buffer words are padded to eight digits, unlike the other fields, and the index in the
    // name is decimal.
    for (int i = 0; i < 16; i++)
        t.piece(" gp0_cmd_buf%d %08x", i, gp0_cmd_buf[i]);
    t.field("gp0_words_collected", gp0_words_collected);
    t.field("gp0_words_needed", gp0_words_needed);
    t.field("gp0_next_source_addr", gp0_next_source_addr);
    t.field("gp0_cmd_source_addr", gp0_cmd_source_addr);
    t.field("polyline_color", polyline_color);
    t.field("polyline_prev_x", polyline_prev_x);
    t.field("polyline_prev_y", polyline_prev_y);
    t.field("polyline_prev_c", polyline_prev_c);
    t.field("polyline_semi_trans", polyline_semi_trans);
    t.field("polyline_has_prev", polyline_has_prev);
    t.field("vram_write_x", vram_write_x);
    t.field("vram_write_y", vram_write_y);
    t.field("vram_write_w", vram_write_w);
    t.field("vram_write_h", vram_write_h);
    t.field("vram_write_col", vram_write_col);
    t.field("vram_write_row", vram_write_row);
    t.field("vram_write_remaining", vram_write_remaining);
    t.field("vram_read_active", vram_read_active);
    t.field("vram_read_x", vram_read_x);
    t.field("vram_read_y", vram_read_y);
    t.field("vram_read_w", vram_read_w);
    t.field("vram_read_h", vram_read_h);
    t.field("vram_read_col", vram_read_col);
    t.field("vram_read_row", vram_read_row);
    // This goes through piece as well, so a dump that was cut short ends without the line feed.
    t.piece("\n");
}

// ---- the GP0 word ring: not kept ----

void gpu_gp0_ring_set_frozen(int) {}
u64 gpu_gp0_ring_total() { return 0; }
u32 gpu_gp0_ring_capacity() { return 0; }
// Matches the length of w in Gp0RingEntry, although no entries are ever delivered.
u32 gpu_gp0_ring_max_words() { return 12; }
u32 gpu_gp0_ring_dump_frame(u32, Gp0RingEntry*, u32) { return 0; }

void gpu_gp0_ring_frame_span(u32* oldest, u32* newest)
{
    if (oldest)
        *oldest = 0;
    if (newest)
        *newest = 0;
}

void gpu_diag_reset()
{
    // Resetting the counts is enough to hide the old entries, since each begin clears its entry
    // before filling it. Closing the slots keeps words of a transfer already under way out of the
    // emptied histories.
    a0_history_count = 0;
    a0_capture_slot = -1;
    c0_history_count_fwd = 0;
    c0_capture_slot_fwd = -1;
}

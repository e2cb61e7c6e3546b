/*
 * Moves the GPU's register globals to and from a packed little-endian record. capture fills a
 * GpuRecord from the globals and encode turns it into bytes; on the way back decode rebuilds a
 * GpuRecord and commit stores it, and one shared field walk keeps both directions in the same
 * order. A save-state load also range-checks the record first, then resets the widescreen frame
 * state and pushes the drawing state to the renderer. The render-pass checkpoint holds one record
 * in a static slot beside a copy of the widescreen state, so a save has to come before a restore.
 */
#include "gpu/gpu_snapshot.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/frame_count.h"
#include "devices/video_timing.h"
#include "gpu/gp0.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_linked_list.h"
#include "widescreen/ws_scene.h"
#include "widescreen/ws_screen_masks.h"
#include "widescreen/ws_tags.h"

namespace {

// Every register the record carries, in record order; the reader fills one of these first and the
// registers change only once it is whole.
struct GpuRecord {
    // Adding a field here means adding it to code_fields, capture and commit as well, and it
    // changes the record size that GPU_SNAPSHOT_BYTES fixes.
    i32 texpage_x, texpage_y, semi_transparency, texpage_colors, dither_enabled, draw_to_display, texture_disable;
    u32 texture_window_value;
    i32 set_mask_bit, check_mask_bit, interlace_field, reverse_flag;
    i32 draw_area_left, draw_area_top, draw_area_right, draw_area_bottom, draw_offset_x, draw_offset_y;
    i32 hres1, hres2, vres, video_mode, display_depth, vertical_interlace, display_disabled, irq1_flag;
    i32 dma_direction, lcf, display_area_x, display_area_y, h_display_x1, h_display_x2, v_display_y1, v_display_y2;
    u32 gpuread_latch;
    i32 gp0_state;
    u32 gp0_cmd_buf[16];
    i32 gp0_words_collected, gp0_words_needed;
    u32 gp0_next_source_addr, gp0_cmd_source_addr;
    u16 polyline_color;
    i32 polyline_prev_x, polyline_prev_y;
    u16 polyline_prev_c;
    i32 polyline_semi_trans, polyline_has_prev;
    u16 vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
    i32 vram_write_remaining;
    i32 vram_read_active;
    u16 vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
    i32 d24_upload_x1;
    u32 present_flags;
    i32 d24_prev_disp_h;
};

// The present flags: bits 0-7 the 24-bit present hold, bit 8 the skip of the current frame, bit 9 set
// when bit 8 is meaningful (older records lack it).
constexpr u32 kPresentSkip = 0x100, kPresentSkipValid = 0x200;

// Walks the record's fields in order for a coder that moves each one between the record and bytes.
template <class Coder, class Record>
void code_fields(Coder& c, Record& r)
{
    // The order of these calls is the byte layout: 65 words and 14 halfwords make 65 * 4 + 14 * 2
    // = 288 bytes. A different total is refused by the length check when an old record is loaded,
    // but two swapped fields of equal size would load into each other's registers unnoticed.
    c.word(r.texpage_x);
    c.word(r.texpage_y);
    c.word(r.semi_transparency);
    c.word(r.texpage_colors);
    c.word(r.dither_enabled);
    c.word(r.draw_to_display);
    c.word(r.texture_disable);
    c.word(r.texture_window_value);
    c.word(r.set_mask_bit);
    c.word(r.check_mask_bit);
    c.word(r.interlace_field);
    c.word(r.reverse_flag);
    c.word(r.draw_area_left);
    c.word(r.draw_area_top);
    c.word(r.draw_area_right);
    c.word(r.draw_area_bottom);
    c.word(r.draw_offset_x);
    c.word(r.draw_offset_y);
    c.word(r.hres1);
    c.word(r.hres2);
    c.word(r.vres);
    c.word(r.video_mode);
    c.word(r.display_depth);
    c.word(r.vertical_interlace);
    c.word(r.display_disabled);
    c.word(r.irq1_flag);
    c.word(r.dma_direction);
    c.word(r.lcf);
    c.word(r.display_area_x);
    c.word(r.display_area_y);
    c.word(r.h_display_x1);
    c.word(r.h_display_x2);
    c.word(r.v_display_y1);
    c.word(r.v_display_y2);
    c.word(r.gpuread_latch);
    c.word(r.gp0_state);
    // The sixteen words are stored whatever gp0_words_collected says, which keeps the record at a
    // fixed size.
    for (auto& w : r.gp0_cmd_buf)
        c.word(w);
    c.word(r.gp0_words_collected);
    c.word(r.gp0_words_needed);
    c.word(r.gp0_next_source_addr);
    c.word(r.gp0_cmd_source_addr);
    // Halfwords and words mix from here on without padding: this one takes bytes 224-225, so
    // polyline_prev_x starts at byte 226. The coders move single bytes, so the missing alignment
    // does no harm.
    c.half(r.polyline_color);
    c.word(r.polyline_prev_x);
    c.word(r.polyline_prev_y);
    c.half(r.polyline_prev_c);
    c.word(r.polyline_semi_trans);
    c.word(r.polyline_has_prev);
    c.half(r.vram_write_x);
    c.half(r.vram_write_y);
    c.half(r.vram_write_w);
    c.half(r.vram_write_h);
    c.half(r.vram_write_col);
    c.half(r.vram_write_row);
    c.word(r.vram_write_remaining);
    c.word(r.vram_read_active);
    c.half(r.vram_read_x);
    c.half(r.vram_read_y);
    c.half(r.vram_read_w);
    c.half(r.vram_read_h);
    c.half(r.vram_read_col);
    c.half(r.vram_read_row);
    c.word(r.d24_upload_x1);
    c.word(r.present_flags);
    c.word(r.d24_prev_disp_h);
}

// Without a buffer it only adds up the size; with one it writes each field while it fits.
struct Writer {
    u8* at;
    u8* end;
    u32 size = 0;
    bool ok = true;
    void put(u32 v, u32 n)
    {
        // Counted before the fit check, so in a buffer that is too small the size still runs to
        // the full record; encode drops it when ok is false.
        size += n;
        if (!at)
            return;
        // ok never returns to true. After the first field that does not fit, a shorter one that
        // would fit is skipped too, so the buffer holds an unbroken start of the record.
        if (!ok || static_cast<size_t>(end - at) < n) {
            ok = false;
            return;
        }
        // Shifting makes the layout independent of the host's byte order: 0x12345678 is stored as
        // 78 56 34 12.
        for (u32 i = 0; i < n; i++)
            *at++ = static_cast<u8>(v >> (8 * i));
    }
    template <class T>
    void word(const T& v)
    {
        // Signed fields travel as their 32-bit pattern, so a drawing offset of -1 becomes FF FF FF
        // FF and the cast in Reader::word turns it back into -1.
        put(static_cast<u32>(v), 4);
    }
    void half(const u16& v) { put(v, 2); }
};

// Has the same word and half names as Writer, which is what lets code_fields drive either one.
// Once the input runs short, the remaining fields read as 0, so ok must be tested before the
// record is used.
struct Reader {
    const u8* at;
    const u8* end;
    bool ok = true;
    u32 get(u32 n)
    {
        if (!ok || static_cast<size_t>(end - at) < n) {
            ok = false;
            return 0;
        }
        u32 v = 0;
        for (u32 i = 0; i < n; i++)
            v |= static_cast<u32>(*at++) << (8 * i);
        return v;
    }
    template <class T>
    void word(T& v)
    {
        v = static_cast<T>(get(4));
    }
    void half(u16& v) { v = static_cast<u16>(get(2)); }
};

// Takes the record from the live globals without changing them, so sizing, hashing and saving can
// all call it freely.
GpuRecord capture()
{
    // Not initialised, so each field has to be assigned below; one left out would put an
    // indeterminate value into the save state and make the pass hash unstable.
    GpuRecord r;
    r.texpage_x = texpage_x;
    r.texpage_y = texpage_y;
    r.semi_transparency = semi_transparency;
    r.texpage_colors = texpage_colors;
    r.dither_enabled = dither_enabled;
    r.draw_to_display = draw_to_display;
    r.texture_disable = texture_disable;
    r.texture_window_value = texture_window_value;
    r.set_mask_bit = set_mask_bit;
    r.check_mask_bit = check_mask_bit;
    r.interlace_field = interlace_field;
    r.reverse_flag = reverse_flag;
    r.draw_area_left = draw_area_left;
    r.draw_area_top = draw_area_top;
    r.draw_area_right = draw_area_right;
    r.draw_area_bottom = draw_area_bottom;
    r.draw_offset_x = draw_offset_x;
    r.draw_offset_y = draw_offset_y;
    r.hres1 = hres1;
    r.hres2 = hres2;
    r.vres = vres;
    r.video_mode = video_mode;
    r.display_depth = display_depth;
    r.vertical_interlace = vertical_interlace;
    r.display_disabled = display_disabled;
    r.irq1_flag = irq1_flag;
    r.dma_direction = dma_direction;
    r.lcf = lcf;
    r.display_area_x = display_area_x;
    r.display_area_y = display_area_y;
    r.h_display_x1 = h_display_x1;
    r.h_display_x2 = h_display_x2;
    r.v_display_y1 = v_display_y1;
    r.v_display_y2 = v_display_y2;
    r.gpuread_latch = gpuread_latch;
    r.gp0_state = gp0_state;
    std::memcpy(r.gp0_cmd_buf, gp0_cmd_buf, sizeof r.gp0_cmd_buf);
    r.gp0_words_collected = gp0_words_collected;
    r.gp0_words_needed = gp0_words_needed;
    r.gp0_next_source_addr = gp0_next_source_addr;
    r.gp0_cmd_source_addr = gp0_cmd_source_addr;
    r.polyline_color = polyline_color;
    r.polyline_prev_x = polyline_prev_x;
    r.polyline_prev_y = polyline_prev_y;
    r.polyline_prev_c = polyline_prev_c;
    r.polyline_semi_trans = polyline_semi_trans;
    r.polyline_has_prev = polyline_has_prev;
    r.vram_write_x = vram_write_x;
    r.vram_write_y = vram_write_y;
    r.vram_write_w = vram_write_w;
    r.vram_write_h = vram_write_h;
    r.vram_write_col = vram_write_col;
    r.vram_write_row = vram_write_row;
    r.vram_write_remaining = vram_write_remaining;
    r.vram_read_active = vram_read_active;
    r.vram_read_x = vram_read_x;
    r.vram_read_y = vram_read_y;
    r.vram_read_w = vram_read_w;
    r.vram_read_h = vram_read_h;
    r.vram_read_col = vram_read_col;
    r.vram_read_row = vram_read_row;
    i32 hold = 0, skip = 0;
    gpu_depth24_snapshot_get(&r.d24_upload_x1, &hold, &skip);
    // The hold is masked to eight bits so that it cannot spill into the skip bits. A hold of 3
    // with the skip set gives 0x003 | 0x200 | 0x100 = 0x303, and without the skip 0x203.
    r.present_flags = (static_cast<u32>(hold) & 0xFF) | kPresentSkipValid | (skip ? kPresentSkip : 0);
    r.d24_prev_disp_h = s_d24_prev_disp_h;
    return r;
}

// Stores the record without checking it; gpu_snapshot_read runs plausible beforehand. The
// renderer's own copy of the drawing state is not touched here, so callers follow up with
// push_draw_state.
void commit(const GpuRecord& r)
{
    texpage_x = r.texpage_x;
    texpage_y = r.texpage_y;
    semi_transparency = r.semi_transparency;
    texpage_colors = r.texpage_colors;
    dither_enabled = r.dither_enabled;
    draw_to_display = r.draw_to_display;
    texture_disable = r.texture_disable;
    texture_window_value = r.texture_window_value;
    set_mask_bit = r.set_mask_bit;
    check_mask_bit = r.check_mask_bit;
    interlace_field = r.interlace_field;
    reverse_flag = r.reverse_flag;
    draw_area_left = r.draw_area_left;
    draw_area_top = r.draw_area_top;
    draw_area_right = r.draw_area_right;
    draw_area_bottom = r.draw_area_bottom;
    draw_offset_x = r.draw_offset_x;
    draw_offset_y = r.draw_offset_y;
    hres1 = r.hres1;
    hres2 = r.hres2;
    vres = r.vres;
    video_mode = r.video_mode;
    display_depth = r.display_depth;
    vertical_interlace = r.vertical_interlace;
    display_disabled = r.display_disabled;
    irq1_flag = r.irq1_flag;
    dma_direction = r.dma_direction;
    lcf = r.lcf;
    // GPUSTAT is served from a cached word, which would go on showing the bits from before the
    // restore. The call only raises a flag, so the stores after it are covered too, as nothing
    // reads GPUSTAT in between.
    gpu_status_changed();
    display_area_x = r.display_area_x;
    display_area_y = r.display_area_y;
    h_display_x1 = r.h_display_x1;
    h_display_x2 = r.h_display_x2;
    v_display_y1 = r.v_display_y1;
    v_display_y2 = r.v_display_y2;
    gpuread_latch = r.gpuread_latch;
    gp0_state = r.gp0_state;
    // The size is that of the live buffer, while capture uses that of the record's array; the two
    // must stay equally long or one of the copies overruns.
    std::memcpy(gp0_cmd_buf, r.gp0_cmd_buf, sizeof gp0_cmd_buf);
    gp0_words_collected = r.gp0_words_collected;
    gp0_words_needed = r.gp0_words_needed;
    gp0_next_source_addr = r.gp0_next_source_addr;
    gp0_cmd_source_addr = r.gp0_cmd_source_addr;
    polyline_color = r.polyline_color;
    polyline_prev_x = r.polyline_prev_x;
    polyline_prev_y = r.polyline_prev_y;
    polyline_prev_c = r.polyline_prev_c;
    polyline_semi_trans = r.polyline_semi_trans;
    polyline_has_prev = r.polyline_has_prev;
    vram_write_x = r.vram_write_x;
    vram_write_y = r.vram_write_y;
    vram_write_w = r.vram_write_w;
    vram_write_h = r.vram_write_h;
    vram_write_col = r.vram_write_col;
    vram_write_row = r.vram_write_row;
    vram_write_remaining = r.vram_write_remaining;
    vram_read_active = r.vram_read_active;
    vram_read_x = r.vram_read_x;
    vram_read_y = r.vram_read_y;
    vram_read_w = r.vram_read_w;
    vram_read_h = r.vram_read_h;
    vram_read_col = r.vram_read_col;
    vram_read_row = r.vram_read_row;
    // Records written before bit 9 existed say only whether anything was held.
    const u32 flags = r.present_flags;
    const i32 hold = static_cast<i32>(flags & 0xFF);
    // Flags of 0x203 give hold 3 and no skip, 0x303 gives hold 3 with the skip. A record without
    // bit 9 falls back to testing bits 0-8 together: 0x003 gives skip 1 and 0x000 gives skip 0.
    const i32 skip = (flags & kPresentSkipValid) ? ((flags & kPresentSkip) ? 1 : 0) : ((flags & 0x1FF) ? 1 : 0);
    gpu_depth24_snapshot_set(r.d24_upload_x1, hold, skip);
    s_d24_prev_disp_h = r.d24_prev_disp_h;
}

// Returns the record's size, or 0 when it does not fit, in which case the leading fields have
// already been written. With a null buffer the capacity is ignored and nothing is stored, which is
// how callers ask for the size.
u32 encode(const GpuRecord& r, u8* buffer, u32 capacity)
{
    Writer w{buffer, buffer ? buffer + capacity : nullptr};
    code_fields(w, r);
    return w.ok ? w.size : 0;
}

// Reads into a local and copies it out only when all fields were there, so a short input leaves
// *out as it was. Surplus bytes at the end are not reported; the save-state functions insist on
// the exact length themselves.
bool decode(const u8* data, u32 length, GpuRecord* out)
{
    Reader rd{data, data + length};
    GpuRecord r{};
    code_fields(rd, r);
    if (!rd.ok)
        return false;
    *out = r;
    return true;
}

// What the GPU can hold: a transfer never exceeds VRAM (the upload's rectangle sizes its staging copy),
// the stream state is one the GP0 port knows and the command counts stay inside the command buffer.
bool plausible(const GpuRecord& r)
{
    // The cursor's row may equal the height, one past the last row, but its column must lie inside
    // the width: a 64 by 32 transfer accepts columns 0-63 and rows 0-32. Width 0 skips the column
    // test, which no column could pass.
    const auto rect_ok = [](u16 w, u16 h, u16 col, u16 row) {
        return w <= 1024 && h <= 512 && (w == 0 || col < w) && row <= h;
    };
    // The state test is a plain range between two constants, so a new stream state outside them
    // would be refused. The limit on the words left to upload is the whole of VRAM: 1024 * 512
    // pixels at two per word, 262,144 words.
    return r.gp0_state >= GP0_IDLE && r.gp0_state <= GP0_SHADED_POLYLINE && r.gp0_words_collected >= 0 &&
           r.gp0_words_collected <= 16 && r.gp0_words_needed >= 0 && r.gp0_words_needed <= 16 &&
           rect_ok(r.vram_write_w, r.vram_write_h, r.vram_write_col, r.vram_write_row) &&
           rect_ok(r.vram_read_w, r.vram_read_h, r.vram_read_col, r.vram_read_row) && r.vram_write_remaining >= 0 &&
           r.vram_write_remaining <= 1024 * 512 / 2 && r.d24_upload_x1 >= 0 && r.d24_upload_x1 <= 1024;
}

// The drawing state the renderer keeps of its own, set from the registers. A polyline that was open
// goes on drawing with its own blending.
void push_draw_state()
{
    // These setters go to whichever back end is selected now. The texture window and blending
    // setters also refresh the values the HD-texture hooks keep, so those follow the restored
    // registers as well.
    gr_set_texture_window(texture_window_value);
    gr_set_draw_area(draw_area_left, draw_area_top, draw_area_right, draw_area_bottom);
    gr_set_draw_offset(draw_offset_x, draw_offset_y);
    gr_set_mask_bits(set_mask_bit, check_mask_bit);
    gr_set_dither(dither_enabled);
    if (gp0_state == GP0_POLYLINE || gp0_state == GP0_SHADED_POLYLINE)
        gr_set_semi_transparency(polyline_semi_trans, semi_transparency);
}

// ---- render-pass checkpoints ----

constexpr u32 kPassSlotBytes = 512;

// One slot, so checkpoints do not nest: a second save replaces the first.
u8 s_pass_regs[kPassSlotBytes];
// Non-zero exactly while a checkpoint is held; the save sets it and the restore clears it.
u32 s_pass_regs_len = 0;
u32 s_pass_poll_count = 0;
SplitTraceRecord s_pass_split_this = {};

// The widescreen frame state a pass may disturb. The tag tables travel through their own copy; the
// rest is the state the widescreen files keep in the open.
struct PassPresentation {
    // Owned heap block, resized by presentation_ready and kept from one checkpoint to the next.
    u8* tags;  // ws_tag_checkpoint_bytes()
    u32 tags_bytes;
    // Only the first prepass_count items and node_count nodes are meaningful; what lies behind
    // them may be left from an earlier save.
    WsUiItem prepass[WS_UI_ITEMS];
    WsUiNode nodes[WS_UI_NODES];
    u32 prepass_count, node_count, prepass_gen;
    u16 prepass_rank;
    i32 ui_dense, shared_ui_copy;
    i32 last_tag_stamp;
    u32 bg_phase_frame;
    i32 bg_phase_over;
    i32 gte_frame, gte_count, gte_prev_verts;
    i32 last_gte_stamp, last_world3d_stamp, sust_world3d_stamp;
    i32 last_3d_stamp, last_ovh_stamp, sust_ovh_stamp, ovh_frame, ovh_count, ovh_prev;
    u8 split_left_age, split_right_age;
    s16 split_display_w, split_display_h;
    WsBackdropTracker backdrop;
};
// Allocated at the first save and reused by later ones.
PassPresentation* s_pass_presentation = nullptr;

// Makes sure the save area exists and is as large as the tag tables need now. The save calls it
// before it writes anything, so running out of memory leaves an earlier checkpoint usable.
bool presentation_ready()
{
    if (!s_pass_presentation) {
        // Zeroed memory matters: tags starts null and tags_bytes 0, so the first pass through the
        // size test below allocates the block, realloc of a null pointer acting as malloc.
        s_pass_presentation = static_cast<PassPresentation*>(std::calloc(1, sizeof(PassPresentation)));
        if (!s_pass_presentation)
            return false;
    }
    PassPresentation& p = *s_pass_presentation;
    const u32 need = ws_tag_checkpoint_bytes();
    if (p.tags_bytes != need) {
        // The result goes into a local first because a failed realloc returns null and leaves the
        // old block allocated; assigning it straight to p.tags would lose that block.
        u8* grown = static_cast<u8*>(std::realloc(p.tags, need));
        if (!grown)
            return false;
        p.tags = grown;
        p.tags_bytes = need;
    }
    return true;
}

void presentation_save(PassPresentation& p)
{
    ws_tag_checkpoint_save(p.tags);
    // Clamped so that the copies below stay inside the fixed arrays even if a live counter stands
    // higher. The restore then puts back the clamped count, which matches the entries that were
    // copied.
    p.prepass_count = std::min<u32>(ws_ui_prepass_count, WS_UI_ITEMS);
    p.node_count = std::min<u32>(ws_ui_prepass_node_count, WS_UI_NODES);
    std::memcpy(p.prepass, ws_ui_prepass, p.prepass_count * sizeof(WsUiItem));
    std::memcpy(p.nodes, ws_ui_prepass_nodes, p.node_count * sizeof(WsUiNode));
    p.prepass_gen = ws_ui_prepass_gen;
    p.prepass_rank = ws_ui_prepass_rank;
    p.ui_dense = ws_auto_ui_dense;
    p.shared_ui_copy = ws_shared_ui_copy;
    p.last_tag_stamp = ws_last_tag_stamp;
    p.bg_phase_frame = s_bg_phase_frame;
    p.bg_phase_over = s_bg_phase_over;
    p.gte_frame = ws_gte_frame;
    p.gte_count = ws_gte_count;
    p.gte_prev_verts = ws_gte_prev_verts;
    p.last_gte_stamp = ws_last_gte_stamp;
    p.last_world3d_stamp = ws_last_world3d_stamp;
    p.sust_world3d_stamp = ws_sust_world3d_stamp;
    p.last_3d_stamp = ws_last_3d_stamp;
    p.last_ovh_stamp = ws_last_ovh_stamp;
    p.sust_ovh_stamp = ws_sust_ovh_stamp;
    p.ovh_frame = ws_ovh_frame;
    p.ovh_count = ws_ovh_count;
    p.ovh_prev = ws_ovh_prev;
    p.split_left_age = split_recent_left_age;
    p.split_right_age = split_recent_right_age;
    p.split_display_w = split_recent_display_w;
    p.split_display_h = split_recent_display_h;
    p.backdrop = ws_bdx;
}

// The counterpart of presentation_save, field by field. A value added to one must be added to the
// other, or what a pass did to it outlives the restore.
void presentation_restore(const PassPresentation& p)
{
    ws_tag_checkpoint_restore(p.tags);
    // Entries behind the saved count keep whatever the pass wrote; the restored count leaves them
    // out.
    std::memcpy(ws_ui_prepass, p.prepass, p.prepass_count * sizeof(WsUiItem));
    std::memcpy(ws_ui_prepass_nodes, p.nodes, p.node_count * sizeof(WsUiNode));
    ws_ui_prepass_count = p.prepass_count;
    ws_ui_prepass_node_count = p.node_count;
    ws_ui_prepass_gen = p.prepass_gen;
    ws_ui_prepass_rank = p.prepass_rank;
    ws_auto_ui_dense = p.ui_dense;
    ws_shared_ui_copy = p.shared_ui_copy;
    ws_last_tag_stamp = p.last_tag_stamp;
    s_bg_phase_frame = p.bg_phase_frame;
    s_bg_phase_over = p.bg_phase_over;
    ws_gte_frame = p.gte_frame;
    ws_gte_count = p.gte_count;
    ws_gte_prev_verts = p.gte_prev_verts;
    ws_last_gte_stamp = p.last_gte_stamp;
    ws_last_world3d_stamp = p.last_world3d_stamp;
    ws_sust_world3d_stamp = p.sust_world3d_stamp;
    ws_last_3d_stamp = p.last_3d_stamp;
    ws_last_ovh_stamp = p.last_ovh_stamp;
    ws_sust_ovh_stamp = p.sust_ovh_stamp;
    ws_ovh_frame = p.ovh_frame;
    ws_ovh_count = p.ovh_count;
    ws_ovh_prev = p.ovh_prev;
    split_recent_left_age = p.split_left_age;
    split_recent_right_age = p.split_right_age;
    split_recent_display_w = p.split_display_w;
    split_recent_display_h = p.split_display_h;
    ws_bdx = p.backdrop;
}

// Hashes are comparable only between runs that use these same two values.
constexpr u64 kFnvPrime = 0x100000001B3ull, kHashSeed = 0x14650FB0739D0383ull;

}  // namespace

u32 gpu_snapshot_bytes() { return encode(capture(), nullptr, 0); }

// Takes no capacity, so the caller must provide at least GPU_SNAPSHOT_BYTES bytes.
void gpu_snapshot_write(u8* buffer)
{
    if (buffer)
        encode(capture(), buffer, GPU_SNAPSHOT_BYTES);
}

int gpu_snapshot_validate(const u8* data, u32 length)
{
    GpuRecord r;
    // The order of the tests matters: the pointer and length are checked before decode reads from
    // them, and plausible looks at r only after decode has filled it.
    return data && length == GPU_SNAPSHOT_BYTES && decode(data, length, &r) && plausible(r) ? 1 : 0;
}

int gpu_snapshot_read(const u8* data, u32 length)
{
    GpuRecord r;
    // All refusals come before commit, the first step that changes anything.
    if (!data || length != GPU_SNAPSHOT_BYTES || !decode(data, length, &r) || !plausible(r))
        return 0;
    commit(r);
    // Reads the video_mode that commit has just stored, so it cannot move above it.
    psx_video_timing_set_pal(video_mode);
    // Tags and per-frame notes describe the frames before the load; none of them may match what the
    // loaded state draws.
    ws_scene_reset_frame_state(static_cast<u32>(s_frame_count));
    ws_tag_tables_clear();
    push_draw_state();
    // A save taken in the middle of an upload resumes streaming its pixels, so the back end is
    // told that the upload is open; with any other state this closes one that was open before the
    // load.
    gr_vram_upload_set_open(gp0_state == GP0_STREAMING);
    ws_nw_sync_target();
    return 1;
}

u32 gpu_cosim_snapshot_bytes() { return gpu_snapshot_bytes(); }

int gpu_cosim_snapshot_write(u8* buffer, u32 capacity)
{
    // encode returns the size only when the whole record fitted. A capacity of 100 stores the
    // first 25 words, then gives 0, so a refused buffer may still have been partly written.
    return buffer && encode(capture(), buffer, capacity) == GPU_SNAPSHOT_BYTES ? 1 : 0;
}

int gpu_pass_checkpoint_save()
{
    const GpuRecord r = capture();
    const u32 n = encode(r, nullptr, 0);
    // All that can fail is tested here, before the slot is touched.
    if (n == 0 || n > kPassSlotBytes || !presentation_ready())
        return 0;
    encode(r, s_pass_regs, kPassSlotBytes);
    // From here on the checkpoint counts as held.
    s_pass_regs_len = n;
    s_pass_poll_count = gpustat_poll_count;
    s_pass_split_this = split_trace_current();
    presentation_save(*s_pass_presentation);
    return 1;
}

int gpu_pass_checkpoint_restore()
{
    // A non-zero length also proves that s_pass_presentation was allocated, since the save sets
    // the length only after presentation_ready succeeded; the dereference below rests on that.
    if (s_pass_regs_len == 0)
        return 0;
    GpuRecord r;
    // The slot was filled by encode from live registers, so the range checks meant for outside
    // data are not repeated.
    if (decode(s_pass_regs, s_pass_regs_len, &r))
        commit(r);
    // The poll count and the split-screen record are not part of the GPU record and come back from
    // their own copies.
    gpustat_poll_count = s_pass_poll_count;
    split_trace_set_current(s_pass_split_this);
    presentation_restore(*s_pass_presentation);
    // Has to follow commit, because it reads the restored globals.
    push_draw_state();
    ws_nw_sync_target();
    s_pass_regs_len = 0;
    return 1;
}

// Covers the registers, the transfer state and the poll count, but neither VRAM nor the widescreen
// state. 0 also stands for a record that does not fit the scratch buffer.
u64 gpu_pass_state_hash()
{
    u8 scratch[kPassSlotBytes];
    const GpuRecord r = capture();
    const u32 n = encode(r, nullptr, 0);
    if (n == 0 || n > sizeof scratch)
        return 0;
    encode(r, scratch, sizeof scratch);
    u64 h = kHashSeed;
    for (u32 i = 0; i < n; i++)
        h = (h ^ scratch[i]) * kFnvPrime;
    // The count goes in as one 32-bit value in a single round, not byte by byte like the record.
    return (h ^ gpustat_poll_count) * kFnvPrime;
}

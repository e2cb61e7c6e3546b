/*
 * Decodes the stream of words written to the GPU's GP0 port and carries out the commands.
 * gpu_write_gp0 is a state machine: an idle word opens a command, fixed-length commands are
 * collected in gp0_cmd_buf and then executed, while polylines and CPU-to-VRAM uploads consume
 * words as they arrive. gp0_execute_command does the counting and widescreen bookkeeping, and
 * gp0_dispatch_command picks the handler. Handlers update the shared GPU registers and pass the
 * work to the gr_ back end. An upload writes into vram pixel by pixel and reaches the back end as
 * one rectangle on commit.
 */
#include "gpu/gp0.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/code_tracking.h"
#include "core/execution_hooks.h"
#include "core/fatal_halt.h"
#include "core/frame_count.h"
#include "core/service_framegen.h"
#include "core/service_mods.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_draw_commands.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "gpu/vram_dirty.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_census.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_linked_list.h"
#include "widescreen/ws_scene.h"
#include "widescreen/ws_screen_masks.h"
#include "widescreen/ws_tags.h"
#include "widescreen/ws_view.h"

i32 gp0_state = GP0_IDLE;
// The longest fixed command takes 12 words, so 16 entries hold any of them.
u32 gp0_cmd_buf[16] = {};
i32 gp0_words_collected = 0, gp0_words_needed = 0;
u32 gp0_next_source_addr = 0xFFFFFFFF;
u32 gp0_cmd_source_addr = 0xFFFFFFFF;

u16 polyline_color = 0, polyline_prev_c = 0;
i32 polyline_prev_x = 0, polyline_prev_y = 0;
i32 polyline_semi_trans = 0;
// Progress within a polyline. Flat: 0 no vertex, 1 one vertex, 2 two or more. Shaded: 0 first
// vertex due, 1 colour due, 2 vertex due, 3 colour or end word due.
i32 polyline_has_prev = 0;

u16 vram_write_x = 0, vram_write_y = 0, vram_write_w = 0, vram_write_h = 0, vram_write_col = 0, vram_write_row = 0;
i32 vram_write_remaining = 0;
// Sized for the largest transfer, 1024 x 512, so a commit never overruns it.
u16 vram_write_pixels[1024 * 512];

u64 gp0_write_count = 0, gp0_nop_count = 0, gp0_fill_count = 0, gp0_draw_count = 0, gp0_env_count = 0,
    gp0_copy_count = 0;
u32 gp0_opcode_count[256] = {};

namespace {

// The end of a polyline: a word with 5 in the top nibble of both halves.
inline bool polyline_end_word(u32 word) { return (word & 0xF000F000u) == 0x50005000u; }

// Shifting left by 21 drops the bits above bit 10, so callers need not mask. 0x7FF gives -1 and
// 0x400 gives -1024.
inline i32 sign_extend_11(u32 v) { return static_cast<i32>(v << 21) >> 21; }

[[noreturn]] void gp0_fatal(const char* what, u32 opcode, u32 word)
{
    char message[96];
    std::snprintf(message, sizeof message, "GPU GP0 %s command 0x%02X (word 0x%08X)", what, opcode, word);
    psx_fatal_halt(message);
}

// A polyline vertex: the decoded position plus the draw offset.
void polyline_vertex(u32 word, i32* x, i32* y)
{
    parse_vertex(word, x, y);
    *x += draw_offset_x;
    *y += draw_offset_y;
}

// The GPU skips a line whose ends are more than 1023 apart across or 511 down. The callers still
// take the new vertex as the start of the next segment.
inline bool segment_drawable(i32 x0, i32 y0, i32 x1, i32 y1)
{
    return std::abs(x1 - x0) <= 1023 && std::abs(y1 - y0) <= 511;
}

// Polylines have no fixed length and bypass gp0_execute_command, so the draw and opcode counts are
// raised here.
void polyline_start(u32 word)
{
    const u32 op = word >> 24;
    polyline_semi_trans = (word >> 25) & 1;
    polyline_color = polyline_prev_c = gp0_bgr555(word);
    polyline_has_prev = 0;
    gr_set_semi_transparency(polyline_semi_trans, semi_transparency);
    gp0_state = (word & (1u << 28)) ? GP0_SHADED_POLYLINE : GP0_POLYLINE;
    gp0_draw_count++;
    gp0_opcode_count[op]++;
}

void polyline_word(u32 word)
{
    // The end word is recognised only after two vertices; before that the same bits are taken as a
    // position.
    if (polyline_has_prev == 2 && polyline_end_word(word)) {
        gp0_state = GP0_IDLE;
        return;
    }
    i32 x, y;
    polyline_vertex(word, &x, &y);
    if (polyline_has_prev != 0 && segment_drawable(polyline_prev_x, polyline_prev_y, x, y))
        gr_draw_line(polyline_prev_x, polyline_prev_y, x, y, polyline_color);
    polyline_prev_x = x;
    polyline_prev_y = y;
    polyline_has_prev = polyline_has_prev == 0 ? 1 : 2;
}

void shaded_polyline_word(u32 word)
{
    switch (polyline_has_prev) {
    case 0: {
        polyline_vertex(word, &polyline_prev_x, &polyline_prev_y);
        // The first vertex takes its colour from the command word itself, so no colour word comes
        // before it.
        polyline_prev_c = polyline_color;
        polyline_has_prev = 1;
        break;
    }
    case 2: {
        i32 x, y;
        polyline_vertex(word, &x, &y);
        if (segment_drawable(polyline_prev_x, polyline_prev_y, x, y))
            gr_draw_shaded_line(polyline_prev_x, polyline_prev_y, polyline_prev_c, x, y, polyline_color);
        polyline_prev_x = x;
        polyline_prev_y = y;
        // The colour moves along with the position, so the next segment starts with the shade this
        // one ended on.
        polyline_prev_c = polyline_color;
        polyline_has_prev = 3;
        break;
    }
    default:  // 1 and 3: a colour is expected; in 3 the end word may come instead
        if (polyline_has_prev == 3 && polyline_end_word(word)) {
            gp0_state = GP0_IDLE;
            break;
        }
        polyline_color = gp0_bgr555(word);
        polyline_has_prev = 2;
        break;
    }
}

// One streamed pixel; returns true when it was the rectangle's last (the stream is then committed).
bool stream_pixel(u16 pixel)
{
    // Both coordinates wrap at the edges of VRAM: an upload 8 wide at x 1020 fills 1020 to 1023,
    // then 0 to 3.
    const int x = (vram_write_x + vram_write_col) & 1023, y = (vram_write_y + vram_write_row) & 511;
    if (!(check_mask_bit && (gr_vram_read(x, y) & 0x8000))) {
        vram[y * VRAM_WIDTH + x] = set_mask_bit ? static_cast<u16>(pixel | 0x8000) : pixel;
        gpu_vram_dirty_mark_row(y);
    }
    // A pixel skipped by the mask check still advances the position, or the rest of the picture
    // would shift.
    if (++vram_write_col >= vram_write_w) {
        vram_write_col = 0;
        if (++vram_write_row >= vram_write_h) {
            gp0_commit_cpu_to_vram();
            return true;
        }
    }
    return false;
}

void stream_word(u32 word)
{
    gpu_diag_a0_word(word);
    // The low half is the first pixel. If it completes the rectangle, the || keeps the high half
    // from being written, as it is only padding.
    if (stream_pixel(static_cast<u16>(word)) || stream_pixel(static_cast<u16>(word >> 16)))
        return;
    if (--vram_write_remaining <= 0)
        gp0_commit_cpu_to_vram();
}

// The rectangle of a transfer command: position from word 1, size from word 2 (0 means the whole span).
void transfer_rect(u16* x, u16* y, u16* w, u16* h)
{
    *x = gp0_cmd_buf[1] & 1023;
    *y = (gp0_cmd_buf[1] >> 16) & 511;
    // The masks turn a full 1024 or 512 into 0, which is why 0 stands for the whole span.
    const u32 wd = gp0_cmd_buf[2] & 1023, ht = (gp0_cmd_buf[2] >> 16) & 511;
    *w = static_cast<u16>(wd ? wd : 1024);
    *h = static_cast<u16>(ht ? ht : 512);
}

// Word 1 holds the source, word 2 the destination and word 3 the size, with 0 again meaning the
// whole span.
void exec_copy_rect()
{
    const u32 w = gp0_cmd_buf[3] & 1023, h = (gp0_cmd_buf[3] >> 16) & 511;
    gr_copy_rect(gp0_cmd_buf[1] & 1023, (gp0_cmd_buf[1] >> 16) & 511, gp0_cmd_buf[2] & 1023,
                 (gp0_cmd_buf[2] >> 16) & 511, w ? w : 1024, h ? h : 512);
}

void exec_cpu_to_vram()
{
    transfer_rect(&vram_write_x, &vram_write_y, &vram_write_w, &vram_write_h);
    gr_vram_upload_begin(vram_write_x, vram_write_y, vram_write_w, vram_write_h);
    gpu_diag_a0_begin(vram_write_x, vram_write_y, vram_write_w, vram_write_h);
    vram_write_col = vram_write_row = 0;
    // Two pixels a word, rounded up: a 3 x 3 upload has 9 pixels and takes 5 words.
    vram_write_remaining = (vram_write_w * vram_write_h + 1) / 2;
    gp0_state = GP0_STREAMING;
}

// Only sets up the read and marks it active; no pixel is copied here.
void exec_vram_to_cpu()
{
    transfer_rect(&vram_read_x, &vram_read_y, &vram_read_w, &vram_read_h);
    gpu_diag_c0_begin(vram_read_x, vram_read_y, vram_read_w, vram_read_h);
    vram_read_col = vram_read_row = 0;
    vram_read_active = 1;
    // Called once the read is marked active, so that the status is worked out from the new state.
    gpu_status_changed();
}

void exec_texture_window()
{
    texture_window_value = gp0_cmd_buf[0] & 0xFFFFF;
    gr_set_texture_window(texture_window_value);
}

void exec_mask_bits()
{
    set_mask_bit = gp0_cmd_buf[0] & 1;
    check_mask_bit = (gp0_cmd_buf[0] >> 1) & 1;
    gpu_status_changed();
    gr_set_mask_bits(set_mask_bit, check_mask_bit);
}

// Polygons reaching well past the 4:3 edges, counted per frame for the scene classification.
void note_overhang(u32 op)
{
    // Above 0x3F come lines and rectangles, which are not counted, and neither are tagged
    // primitives.
    if (op > 0x3F || psx_ws_prim_is_tagged())
        return;
    i32 lo, hi;
    prim_sx_extent(op, &lo, &hi);
    const i32 w = gpu_ws_display_width();
    if (lo >= -24 && hi <= w + 24)
        return;
    const i32 frame = static_cast<i32>(ws_frame());
    if (ws_ovh_frame != frame) {
        // The old count is kept only if it belongs to the frame just before; after a gap the
        // previous count is 0.
        ws_ovh_prev = ws_ovh_frame == frame - 1 ? ws_ovh_count : 0;
        ws_ovh_frame = frame;
        ws_ovh_count = 1;
        return;
    }
    // A frame qualifies from its fourth such polygon, so a few stray ones do not count.
    if (++ws_ovh_count < 4)
        return;
    // Compared before the stamp is overwritten: if frames 10 and 11 both reach four, frame 11 is
    // stamped as sustained.
    if (ws_last_ovh_stamp == frame - 1)
        ws_sust_ovh_stamp = frame;
    ws_last_ovh_stamp = frame;
}

// Rectangles and quads that a split screen shares between its halves are dispatched once per half.
bool shared_ui_candidate(u32 op)
{
    const bool shape = (op >= 0x60 && op <= 0x7F) || (op >= 0x28 && op <= 0x2F) || (op >= 0x38 && op <= 0x3F);
    return shape && ws_local_viewport_cfg && ws_mode != 2 && split_screen_recent();
}

}  // namespace

// Returns the length including the command word, -1 for a polyline, which runs to its end word,
// and 0 for an unknown opcode (0xF0 to 0xFE).
int gp0_command_word_count(u32 opcode)
{
    const u32 op = opcode & 0xFF;
    if (op <= 0x01)
        return 1;
    if (op == 0x02)
        return 3;
    if (op <= 0x1F)
        return 1;
    if (op <= 0x3F) {
        static const int kPolygon[8] = {4, 7, 5, 9, 6, 9, 8, 12};
        // Each entry covers four opcodes. 0x2C gives index 3, so 9 words: the colour word, four
        // positions and four texture words.
        return kPolygon[(op - 0x20) >> 2];
    }
    if (op <= 0x47)
        return 3;
    if (op <= 0x4F)
        return -1;
    if (op <= 0x57)
        return 4;
    if (op <= 0x5F)
        return -1;
    if (op <= 0x7F) {
        static const int kRect[8] = {3, 4, 2, 3, 2, 3, 2, 3};
        // Same grouping: 0x64 gives index 1, so 4 words for colour, position, texture and size.
        return kRect[(op - 0x60) >> 2];
    }
    if (op <= 0x9F)
        return 4;
    if (op <= 0xDF)
        return 3;
    if (op <= 0xEF)
        return 1;
    return op == 0xFF ? 1 : 0;
}

int gpu_gp0_command_word_count(u32 opcode) { return gp0_command_word_count(opcode); }

void gpu_set_gp0_source(u32 guest_address) { gp0_next_source_addr = guest_address; }

void gpu_set_gp0_linked_list_node(u32, u32 word_count)
{
    // Only nodes without words raise the rank.
    if (word_count == 0)
        gp0_ot_rank++;
}

// Returns the decoder to idle and forgets the source addresses. Polyline and upload positions are
// left for gp0_reset_transfers.
void gp0_reset_stream()
{
    gp0_state = GP0_IDLE;
    gp0_words_collected = gp0_words_needed = 0;
    std::memset(gp0_cmd_buf, 0, sizeof gp0_cmd_buf);
    gp0_next_source_addr = gp0_cmd_source_addr = 0xFFFFFFFF;
}

void gp0_reset_transfers()
{
    polyline_color = polyline_prev_c = 0;
    polyline_prev_x = polyline_prev_y = 0;
    polyline_semi_trans = polyline_has_prev = 0;
    vram_write_x = vram_write_y = vram_write_w = vram_write_h = vram_write_col = vram_write_row = 0;
    vram_write_remaining = 0;
}

// Drops a half-collected command, polyline or upload. An upload cut short is not committed, though
// the pixels already streamed stay in vram.
void gp0_abort_command()
{
    gp0_state = GP0_IDLE;
    gp0_words_collected = gp0_words_needed = 0;
    vram_write_remaining = 0;
}

void gpu_write_gp0(u32 word)
{
    // The phase is restored at the end, so the caller's own phase survives the write.
    const u32 saved_phase = g_exec_phase;
    g_exec_phase = 4;
    gp0_write_count++;
    switch (gp0_state) {
    case GP0_IDLE: {
        const u32 op = word >> 24;
        const int count = gp0_command_word_count(op);
        if (count == 0)
            gp0_fatal("unknown", op, word);
        if (count < 0) {
            polyline_start(word);
            break;
        }
        gp0_cmd_buf[0] = word;
        // Latched with the first word, so later gpu_set_gp0_source calls do not change the address
        // recorded for this command.
        gp0_cmd_source_addr = gp0_next_source_addr;
        gp0_words_collected = 1;
        gp0_words_needed = count;
        if (count == 1)
            gp0_execute_command();
        else
            gp0_state = GP0_COLLECTING;
        break;
    }
    case GP0_COLLECTING:
        // The mask keeps the index inside the 16 entries.
        gp0_cmd_buf[gp0_words_collected++ & 15] = word;
        if (gp0_words_collected >= gp0_words_needed) {
            // Must come before the execution: a CPU-to-VRAM command sets GP0_STREAMING itself, and
            // going idle afterwards would make its pixels decode as commands.
            gp0_state = GP0_IDLE;
            gp0_execute_command();
        }
        break;
    case GP0_STREAMING:
        stream_word(word);
        break;
    case GP0_POLYLINE:
        polyline_word(word);
        break;
    case GP0_SHADED_POLYLINE:
        shaded_polyline_word(word);
        break;
    default:
        gp0_state = GP0_IDLE;
        break;
    }
    g_exec_phase = saved_phase;
}

// Reads the rectangle back from vram instead of keeping the incoming words, so the back end gets
// the pixels as stored, with mask bits set and protected pixels unchanged. Rows and columns wrap
// as in stream_pixel.
void gp0_commit_cpu_to_vram()
{
    const int x = vram_write_x, y = vram_write_y, w = vram_write_w, h = vram_write_h;
    for (int j = 0; j < h; ++j) {
        const u16* row = vram + ((y + j) & 511) * VRAM_WIDTH;
        u16* out = vram_write_pixels + j * w;
        for (int i = 0; i < w; ++i)
            out[i] = row[(x + i) & 1023];
    }
    gr_vram_upload_commit(x, y, w, h, vram_write_pixels);
    gpu_depth24_note_upload(x, w);
    // Ends the stream, so the next word is decoded as a command.
    gp0_state = GP0_IDLE;
    vram_write_remaining = 0;
    core_service_mod_text_vram_upload(x, y, w, h);
}

void gp0_execute_command()
{
    const u32 op = gp0_cmd_buf[0] >> 24;
    gp0_opcode_count[op]++;
    ws_bg_phase_note(op);
    // Runs before the dispatch, so the view is prepared when the command draws.
    if (ws_view_configured() || g_bg2d_host_size != 0)
        ws_view_prepare_command(op);
    if (op >= 0x20 && op <= 0x7F) {
        if (ws_census_on)
            ws_census_record(op);
        note_overhang(op);
        if (ws_mode == 2 && ws_nw_configured_offset() > 0)
            ws_bdx_track_command(op);
        gp0_draw_count++;
        // Dispatched twice but counted once, as the counters are raised above. ws_shared_ui_copy
        // tells which copy is being drawn, and goes back to -1 so that later commands are not
        // taken for one.
        if (shared_ui_candidate(op) && ws_shared_ui_dispatch_count(op) == 2) {
            ws_shared_ui_copy = 0;
            gp0_dispatch_command(op);
            ws_shared_ui_copy = 1;
            gp0_dispatch_command(op);
            ws_shared_ui_copy = -1;
            return;
        }
    } else if (op <= 0x01) {
        gp0_nop_count++;
    } else if (op == 0x02) {
        gp0_fill_count++;
    } else if (op >= 0x80 && op <= 0xDF) {
        gp0_copy_count++;
    } else if (op >= 0xE1 && op <= 0xE6) {
        gp0_env_count++;
    }
    gp0_dispatch_command(op);
}

void gp0_dispatch_command(u32 opcode)
{
    const u32 op = opcode & 0xFF;
    if (op >= 0x20 && op <= 0x7F) {
        // gpu_write_gp0 sends polylines to their own states, so they get here only through a
        // direct call.
        if ((op >= 0x48 && op <= 0x4F) || (op >= 0x58 && op <= 0x5F))
            gp0_fatal("unimplemented", op, gp0_cmd_buf[0]);
        gp0_draw_command(op);
        return;
    }
    switch (op) {
    case 0x02:
        gp0_exec_fill_rect();
        return;
    case 0x1F:
        // gp0_fatal does not return, so this case cannot fall into the next.
        gp0_fatal("unimplemented", op, gp0_cmd_buf[0]);
    case 0xE1:
        gp0_exec_draw_mode();
        return;
    case 0xE2:
        exec_texture_window();
        return;
    case 0xE3:
        gp0_exec_draw_area_tl();
        return;
    case 0xE4:
        gp0_exec_draw_area_br();
        return;
    case 0xE5:
        gp0_exec_draw_offset();
        return;
    case 0xE6:
        exec_mask_bits();
        return;
    default:
        break;
    }
    if (op >= 0x80 && op <= 0x9F)
        exec_copy_rect();
    else if (op >= 0xA0 && op <= 0xBF)
        exec_cpu_to_vram();
    else if (op >= 0xC0 && op <= 0xDF)
        exec_vram_to_cpu();
    // Everything else (0x00-0x01, 0x03-0x1E, 0xE0, 0xE7-0xEF, 0xFF) does nothing.
}

// Fills work in steps of 16 pixels: x is rounded down and the width up, so x 20 becomes 16 and
// width 20 becomes 32. Unlike in transfers, a size of 0 stays 0.
void gp0_exec_fill_rect()
{
    const i32 x = gp0_cmd_buf[1] & 0x3F0, y = (gp0_cmd_buf[1] >> 16) & 511;
    const i32 w = ((gp0_cmd_buf[2] & 1023) + 15) & ~15, h = (gp0_cmd_buf[2] >> 16) & 511;
    const u16 colour = gp0_bgr555(gp0_cmd_buf[0]);
    gr_fill_rect(x, y, w, h, colour);
    core_service_gpu_timeline_note(GPU_TL_FILL, static_cast<u32>(y) << 16 | static_cast<u32>(x),
                                   static_cast<u32>(h) << 16 | static_cast<u32>(w));
    if (ws_mode != 2 || gpu_ws_present_native_43())
        return;
    // The wide picture is cleared too when the fill starts at the x of a listed framebuffer.
    // Failing that, it must start at the local viewport's left edge while a valid drawing area
    // overlaps that viewport.
    bool wide = std::find(ws_fb_base, ws_fb_base + ws_fb_n, x) != ws_fb_base + ws_fb_n;
    i32 vx = 0, vw = 0;
    if (!wide && ws_local_viewport_layout(&vx, &vw, nullptr, nullptr) && vw > 0) {
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        wide = info.height > 0 && draw_area_right >= vx && draw_area_left < vx + vw &&
               draw_area_bottom >= draw_area_top && x == vx;
    }
    if (wide)
        gr_wide_clear(x, y, h, colour);
}

void gp0_exec_draw_mode()
{
    const u32 w = gp0_cmd_buf[0];
    texpage_x = w & 15;
    texpage_y = (w >> 4) & 1;
    semi_transparency = (w >> 5) & 3;
    texpage_colors = (w >> 7) & 3;
    dither_enabled = (w >> 9) & 1;
    gr_set_dither(dither_enabled);
    draw_to_display = (w >> 10) & 1;
    texture_disable = (w >> 11) & 1;
    // Comes after the last field is stored, so the status does not mix old and new mode bits.
    gpu_status_changed();
}

void gp0_exec_draw_area_tl()
{
    draw_area_left = gp0_cmd_buf[0] & 0x3FF;
    draw_area_top = (gp0_cmd_buf[0] >> 10) & 0x3FF;
    split_trace_note_draw_area();
    // Each corner has its own command, but the back end takes the whole rectangle, so the other
    // corner is sent with its last value.
    gr_set_draw_area(draw_area_left, draw_area_top, draw_area_right, draw_area_bottom);
    ws_nw_sync_target();
    core_service_gpu_timeline_note(GPU_TL_DRAW_AREA, static_cast<u32>(draw_area_left), static_cast<u32>(draw_area_top));
}

void gp0_exec_draw_area_br()
{
    draw_area_right = gp0_cmd_buf[0] & 0x3FF;
    draw_area_bottom = (gp0_cmd_buf[0] >> 10) & 0x3FF;
    split_trace_note_draw_area();
    gr_set_draw_area(draw_area_left, draw_area_top, draw_area_right, draw_area_bottom);
    ws_nw_sync_target();
}

void gp0_exec_draw_offset()
{
    draw_offset_x = sign_extend_11(gp0_cmd_buf[0]);
    // Y occupies bits 11 to 21; the shift moves it to the bottom and sign_extend_11 drops the
    // rest.
    draw_offset_y = sign_extend_11(gp0_cmd_buf[0] >> 11);
    // The first offset of a count sets both minimum and maximum, whatever old values they hold.
    // The counter must therefore rise only after both tests.
    if (g_doff_cnt_cur == 0 || draw_offset_y < g_doff_min_cur)
        g_doff_min_cur = draw_offset_y;
    if (g_doff_cnt_cur == 0 || draw_offset_y > g_doff_max_cur)
        g_doff_max_cur = draw_offset_y;
    ++g_doff_cnt_cur;
    gr_set_draw_offset(draw_offset_x, draw_offset_y);
}

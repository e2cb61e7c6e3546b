/*
 * Holds the GPU's register state and carries out GP1 commands, GPUSTAT and GPUREAD reads and the
 * guest's accesses to the two ports. A GP1 write changes the global fields and marks the status as
 * changed; gpu_read_gpustat packs those fields into a word only when its cached copy is stale, so
 * code that changes a reported field must also call gpu_status_changed. GPUREAD returns VRAM
 * pixels while a transfer is active and a latched word otherwise. gpu_init installs the port
 * handlers and then resets the state, while a static initialiser publishes the GPU's entry points
 * to the devices.
 */
#include "gpu/gpu_regs.h"

#include <cstdio>
#include <cstring>

#include "core/bus.h"
#include "core/diag_rings.h"
#include "core/env.h"
#include "core/fatal_halt.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/io_registers.h"
#include "core/mod_arenas.h"
#include "core/service_framegen.h"
#include "devices/device_ports.h"
#include "devices/interrupts.h"
#include "devices/video_timing.h"
#include "gpu/gp0.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gr_backend.h"
#include "gpu/vblank.h"
#include "gpu/vram.h"
#include "gpu/vram_dirty.h"
#include "platform/zero_pages.h"
#include "psx_cpu.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_linked_list.h"
#include "widescreen/ws_scene.h"
#include "widescreen/ws_tags.h"

i32 texpage_x = 0, texpage_y = 0, semi_transparency = 0, texpage_colors = 0;
i32 dither_enabled = 0, draw_to_display = 0, texture_disable = 0;
i32 set_mask_bit = 0, check_mask_bit = 0;
i32 interlace_field = 0, reverse_flag = 0, hres1 = 0, vres = 0, video_mode = 0, display_depth = 0;
i32 vertical_interlace = 0, hres2 = 0, display_disabled = 1, irq1_flag = 0, dma_direction = 0, lcf = 0;
i32 display_area_x = 0, display_area_y = 0;
i32 h_display_x1 = 512, h_display_x2 = 3072, v_display_y1 = 16, v_display_y2 = 256;
i32 draw_area_left = 0, draw_area_top = 0, draw_area_right = 0, draw_area_bottom = 0;
i32 draw_offset_x = 0, draw_offset_y = 0;
i32 g_doff_min_cur = 0, g_doff_max_cur = 0;
u32 g_doff_cnt_cur = 0;
i32 g_doff_min_last = 0, g_doff_max_last = 0;
u32 g_doff_cnt_last = 0;
u32 texture_window_value = 0;
u32 gpuread_latch = 0;
u32 gpustat_poll_count = 0;
bool g_gpustat_stale = true;
u64 g_pollhack_vblank_count = 0;

i32 vram_read_active = 0;
u16 vram_read_x = 0, vram_read_y = 0, vram_read_w = 0, vram_read_h = 0, vram_read_col = 0, vram_read_row = 0;

// Distinct display start columns, oldest first, of which the first ws_fb_n are valid.
i32 ws_fb_base[4] = {};
i32 ws_fb_n = 0;
// Height of the last non-empty vertical range; 0 means none yet, which suppresses the
// height-change report.
i32 s_d24_prev_disp_h = 0;

// Kept apart from video_mode because a reset sets that to 0 and gpu_init then has to bring this
// choice back.
static int s_power_on_video_mode = 0;
// -1 means the environment has not been consulted yet; after that it holds 0 or 1.
static int s_pollhack = -1;
static u32 s_gpustat = 0;

namespace {

void set_video_mode(int pal)
{
    // The field, the status mark and the video timing move together here; assigning video_mode
    // directly would leave the timing on the old standard.
    video_mode = pal != 0;
    gpu_status_changed();
    psx_video_timing_set_pal(video_mode);
}

[[noreturn]] void gp1_unknown(u32 command, u32 word)
{
    char message[96];
    std::snprintf(message, sizeof message, "GPU GP1 unknown command 0x%02X (word 0x%08X)", command, word);
    psx_fatal_halt(message);
}

// One pixel of the VRAM-to-CPU rectangle, advancing the cursor; ends the transfer after the last.
u16 read_next_pixel()
{
    // Coordinates wrap at 1024 columns and 512 rows, so a rectangle starting at x 1020 continues
    // at column 0 after four pixels.
    const u16 p = gr_vram_read((vram_read_x + vram_read_col) & 1023, (vram_read_y + vram_read_row) & 511);
    if (++vram_read_col >= vram_read_w) {
        vram_read_col = 0;
        if (++vram_read_row >= vram_read_h) {
            vram_read_active = 0;
            gpu_status_changed();
        }
    }
    return p;
}

void note_display_start(i32 x)
{
    // A start already listed keeps its place, and a fifth distinct one pushes out the oldest: 0,
    // 320, 640, 512 followed by 256 leaves 320, 640, 512, 256.
    for (int i = 0; i < ws_fb_n; ++i)
        if (ws_fb_base[i] == x)
            return;
    if (ws_fb_n == 4) {
        std::memmove(ws_fb_base, ws_fb_base + 1, 3 * sizeof ws_fb_base[0]);
        ws_fb_base[3] = x;
    } else {
        ws_fb_base[ws_fb_n++] = x;
    }
}

void gp1_display_range_v(u32 word)
{
    const i32 y1 = word & 0x3FF, y2 = (word >> 10) & 0x3FF;
    // An inverted range counts as height 0; 16 to 256 gives 240. Only a range of positive height
    // is remembered below, so an empty one in between does not replace the height compared next
    // time.
    const i32 h = y2 < y1 ? 0 : y2 - y1;
    if (display_depth && s_d24_prev_disp_h != 0 && s_d24_prev_disp_h != h)
        gpu_depth24_note_height_change();
    v_display_y1 = y1;
    v_display_y2 = y2;
    if (y2 > y1)
        s_d24_prev_disp_h = h;
}

void gp1_display_mode(u32 word)
{
    hres1 = word & 3;
    vres = (word >> 2) & 1;
    set_video_mode((word >> 3) & 1);
    const i32 depth = (word >> 4) & 1;
    // The comparison needs the old depth, so it comes before the assignment.
    if (depth != display_depth)
        gpu_depth24_upload_span_reset();
    display_depth = depth;
    vertical_interlace = (word >> 5) & 1;
    if (!vertical_interlace)
        interlace_field = 0;
    hres2 = (word >> 6) & 1;
    reverse_flag = (word >> 7) & 1;
}

void gp1_gpu_info(u32 word)
{
    switch (word & 15) {
    case 2:
        gpuread_latch = texture_window_value;
        break;
    case 3:
        gpuread_latch = static_cast<u32>(draw_area_top) << 10 | static_cast<u32>(draw_area_left);
        break;
    case 4:
        gpuread_latch = static_cast<u32>(draw_area_bottom) << 10 | static_cast<u32>(draw_area_right);
        break;
    case 5:
        // The offsets are signed, so each is cut to 11 bits: an x of -1 becomes 0x7FF, and a y of
        // -2 becomes 0x3FF000 after the shift. Without the masks the sign bits of x would
        // overwrite y.
        gpuread_latch = (static_cast<u32>(draw_offset_y) << 11 & 0x3FF800) | (static_cast<u32>(draw_offset_x) & 0x7FF);
        break;
    case 7:
        gpuread_latch = 2;  // GPU version
        break;
    case 8:
        gpuread_latch = 0;
        break;
    default:
        break;  // 0, 1, 6, 9-15 leave the latch
    }
}

}  // namespace

void gpu_reset_state(int clear_vram)
{
    const u32 frame = static_cast<u32>(s_frame_count);
    ws_scene_reset_frame_state(frame);
    // GP1 00 passes 0 and so skips this clearing, while gpu_init passes 1. The zeroing writes the
    // array directly, so all of VRAM is marked dirty afterwards.
    if (clear_vram) {
        platform_zero_pages(vram, sizeof vram);
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);
    gp0_reset_stream();
    ws_tag_tables_clear();
    gp0_reset_transfers();
    vram_read_active = 0;
    vram_read_x = vram_read_y = vram_read_w = vram_read_h = vram_read_col = vram_read_row = 0;

    texpage_x = texpage_y = semi_transparency = texpage_colors = 0;
    dither_enabled = 0;
    gr_set_dither(0);
    draw_to_display = texture_disable = 0;
    set_mask_bit = check_mask_bit = 0;
    interlace_field = reverse_flag = hres1 = vres = 0;
    // A reset falls back to video mode 0 whatever the power-on choice, which is why gpu_init sets
    // the mode again after calling this.
    set_video_mode(0);
    display_depth = vertical_interlace = hres2 = 0;
    display_disabled = 1;
    irq1_flag = dma_direction = lcf = 0;
    display_area_x = display_area_y = 0;
    h_display_x1 = 512, h_display_x2 = 3072;
    v_display_y1 = 16, v_display_y2 = 256;
    draw_area_left = draw_area_top = draw_area_right = draw_area_bottom = 0;
    draw_offset_x = draw_offset_y = 0;
    texture_window_value = 0;
    gpuread_latch = 0;
    gpustat_poll_count = 0;
    // Marked again because fields set since the call inside set_video_mode also appear in GPUSTAT.
    gpu_status_changed();

    split_trace_reset();
    ws_scene_reset_hold();
    gpu_depth24_reset();
    s_d24_prev_disp_h = 0;
}

void gpu_init()
{
    gpu_install_registers();
    gpu_reset_state(1);
    // A console just powered on has shown no frame yet; a reset (GP1 00) keeps the starts a game used.
    std::memset(ws_fb_base, 0, sizeof ws_fb_base);
    ws_fb_n = 0;
    set_video_mode(s_power_on_video_mode);
}

void gpu_set_power_on_video_mode(int pal)
{
    s_power_on_video_mode = pal != 0;
    set_video_mode(s_power_on_video_mode);
}

namespace {

u32 gpustat_build()
{
    // Each field is masked to its width so that a larger value cannot spill into a neighbour. With
    // the values gpu_reset_state leaves, only bits 23, 26 and 28 are set, giving 0x14800000.
    u32 s = static_cast<u32>(texpage_x & 15);
    s |= static_cast<u32>(texpage_y & 1) << 4;
    s |= static_cast<u32>(semi_transparency & 3) << 5;
    s |= static_cast<u32>(texpage_colors & 3) << 7;
    s |= static_cast<u32>(dither_enabled & 1) << 9;
    s |= static_cast<u32>(draw_to_display & 1) << 10;
    s |= static_cast<u32>(set_mask_bit & 1) << 11;
    s |= static_cast<u32>(check_mask_bit & 1) << 12;
    s |= static_cast<u32>(interlace_field & 1) << 13;
    s |= static_cast<u32>(reverse_flag & 1) << 14;
    s |= static_cast<u32>(texture_disable & 1) << 15;
    s |= static_cast<u32>(hres2 & 1) << 16;
    s |= static_cast<u32>(hres1 & 3) << 17;
    s |= static_cast<u32>(vres & 1) << 19;
    s |= static_cast<u32>(video_mode & 1) << 20;
    s |= static_cast<u32>(display_depth & 1) << 21;
    s |= static_cast<u32>(vertical_interlace & 1) << 22;
    s |= static_cast<u32>(display_disabled & 1) << 23;
    s |= static_cast<u32>(irq1_flag & 1) << 24;
    s |= (dma_direction != 0 ? 1u : 0u) << 25;
    s |= 1u << 26;  // ready for a command word: the GPU never reports itself busy
    s |= (vram_read_active ? 1u : 0u) << 27;
    s |= 1u << 28;  // ready for a DMA block
    s |= static_cast<u32>(dma_direction & 3) << 29;
    s |= static_cast<u32>(lcf & 1) << 31;
    return s;
}

}  // namespace

u32 gpu_read_gpustat()
{
    // Counts reads since the counter was last zeroed; reaching 1000 restarts it even when the
    // option is off.
    if (++gpustat_poll_count >= 1000) {
        gpustat_poll_count = 0;
        // For a guest that polls GPUSTAT for the frame's end without ever seeing a VBlank.
        if (s_pollhack < 0)
            s_pollhack = psx_env_begins_with("PSX_POLLHACK_VBLANK", '1') ? 1 : 0;
        // Flipping lcf and marking the status changed ahead of the rebuild below lets this very
        // read return the new bit 31; the VBlank interrupt is raised as well.
        if (s_pollhack) {
            g_pollhack_vblank_count++;
            lcf ^= 1;
            gpu_status_changed();
            psx_irq_raise(PSX_IRQ_VBLANK, 0);
            event_ring_record_aux(10, 16, 0xFFFFFFFF);
        }
    }
    if (g_gpustat_stale) {
        s_gpustat = gpustat_build();
        g_gpustat_stale = false;
    }
    return s_gpustat;
}

u32 gpu_read_gpuread()
{
    if (!vram_read_active)
        return gpuread_latch;
    // The first pixel goes in the low half. The second read is skipped when the first ended the
    // transfer, so a 3 by 1 rectangle yields two words, the last with a zero high half. That last
    // word stays in the latch for later reads.
    u32 word = read_next_pixel();
    if (vram_read_active)
        word |= static_cast<u32>(read_next_pixel()) << 16;
    gpu_diag_c0_word(word, !vram_read_active);
    gpuread_latch = word;
    return word;
}

void gpu_write_gp1(u32 word)
{
    // Bits 30 and 31 are ignored, so 0x45 acts as 0x05.
    const u32 command = (word >> 24) & 0x3F;
    // Marking before the field changes is enough, since the rebuild waits for the next GPUSTAT
    // read.
    gpu_status_changed();  // most commands set a field GPUSTAT reports
    switch (command) {
    case 0x00:
        gpu_reset_state(0);
        break;
    case 0x01:
        // Tested before the abort, while gp0_state still tells whether an upload was streaming.
        if (gp0_state == GP0_STREAMING)
            gr_vram_upload_set_open(0);
        gp0_abort_command();
        break;
    case 0x02:
        irq1_flag = 0;
        break;
    case 0x03: {
        const i32 blank = word & 1;
        // Runs only on the change from shown to blank, so display_disabled has to be tested before
        // it is assigned. The margins are cleared at each start column that GP1 05 has noted and
        // the list still holds.
        if (blank && !display_disabled && ws_clear_reveal && ws_mode == 2 && ws_fb_n > 0)
            for (int i = 0; i < ws_fb_n; ++i)
                gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
        display_disabled = blank;
        break;
    }
    case 0x04:
        dma_direction = word & 3;
        break;
    case 0x05:
        display_area_x = word & 0x3FF;
        display_area_y = (word >> 10) & 0x1FF;
        note_display_start(display_area_x);
        core_service_gpu_timeline_note(GPU_TL_DISPLAY_START, static_cast<u32>(display_area_x),
                                       static_cast<u32>(display_area_y));
        break;
    case 0x06:
        h_display_x1 = word & 0xFFF;
        h_display_x2 = (word >> 12) & 0xFFF;
        break;
    case 0x07:
        gp1_display_range_v(word);
        break;
    case 0x08:
        gp1_display_mode(word);
        break;
    default:
        // 0x10 to 0x1F all go to the information query, which looks at the word's low four bits;
        // any other command left over, such as 0x09 or 0x20, halts the program.
        if (command >= 0x10 && command <= 0x1F)
            gp1_gpu_info(word);
        else
            gp1_unknown(command, word);
        break;
    }
}

u16* gpu_get_vram() { return vram; }
u16* gpu_get_vram_ptr() { return vram; }
u32 gpu_get_vram_bytes() { return sizeof vram; }

namespace {

constexpr u32 kGp0Port = 0x1F801810;
constexpr u32 kGp1Port = 0x1F801814;

void gp0_port_write(u32 value)
{
    // The SCPH-1001 kernel feeds GP0 from a packet whose address is in a0; tell the GPU which one.
    CPUState* cpu = debug_cpu_ptr;
    // The store's address alone could match other code loaded there, so the kernel check must pass
    // too. The source is set before each word is processed, so no port write runs under an earlier
    // one's source.
    if (cpu && g_debug_last_store_pc == 0x80050B1C && psx_scph1001_kernel_intact(0x50B1C, 0x38B1C))
        gpu_set_gp0_source(psx_gpu_packet_key(cpu->gpr[4] - 4));
    else
        gpu_set_gp0_source(kGp0Port);
    gpu_write_gp0(value);
}

// GPUREAD/GP0 and GPUSTAT/GP1 take word accesses only, at their own addresses.
u32 gpu_register_read(u32 a, u32 width)
{
    if (width == 4 && a == kGp0Port)
        return gpu_read_gpuread();
    if (width == 4 && a == kGp1Port)
        return gpu_read_gpustat();
    return io_unassigned_read();
}

// GPUSTAT and GPUREAD change with the GPU's commands and at VBlank, never with the cycles in between.
bool gpu_register_read_between_events(u32 a, u32 width, u32, u32* value)
{
    *value = gpu_register_read(a, width);
    // The read above is the real one, with the cursor advance and poll count it causes, so a guest
    // load must not repeat it.
    return true;
}

void gpu_register_write(u32 a, u32 value, u32 width)
{
    if (width == 4 && a == kGp0Port)
        gp0_port_write(value);
    else if (width == 4 && a == kGp1Port)
        gpu_write_gp1(value);
    else
        io_unassigned_write();
}

}  // namespace

void gpu_install_registers()
{
    // The range ends at the last byte of the GP1 word, 0x1F801817, so narrower accesses within the
    // two ports also belong to these handlers, which pass them on as unassigned.
    io_registers_install(
        {"gpu", kGp0Port, kGp1Port + 3, gpu_register_read, gpu_register_write, gpu_register_read_between_events});
}

namespace {

// The GPU's port in the devices' table (devices/device_ports.h), filled as the program loads: DMA channel
// 2, its list walk, the GTE, PGXP and the interrupt controller sit below the GPU and reach it only there.
const bool s_gpu_port_filled = (g_device_ports.gpu =
                                    {
                                        gpu_set_gp0_source,
                                        gpu_write_gp0,
                                        gpu_read_gpuread,
                                        gpu_set_gp0_linked_list_node,
                                        gpu_ws_begin_linked_list,
                                        gpu_ws_end_linked_list,
                                        gpu_ws_prepass_linked_list,
                                        gpu_ws_restore_linked_list_rank,
                                        gpu_ws_validate_linked_list_header,
                                        gpu_ws_validate_linked_list_node,
                                        gpu_vblank_tick,
                                        psx_ws_note_gte_project,
                                        gpu_ws_note_gte_sxy,
                                        gpu_ws_present_native_43,
                                        gpu_ws_precise_nclip_enabled,
                                        gpu_render_projective_enabled,
                                        gpu_pgxp_rederive_enable,
                                        gpu_texture_correction_set,
                                    },
                                true);

}  // namespace

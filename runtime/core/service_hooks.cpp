/*
 * Holds one table with a group for each optional service (debug, mods, overlays, frame generation,
 * HD textures) and the plain globals that other code tests directly. An install call copies a
 * service's group over its own member and leaves the others alone. The wrappers then test one slot
 * and either forward their arguments unchanged or answer with a default that suits an absent
 * service. Some setters also call a refresh in another module after storing, so the values they
 * own must be changed through them. No lock guards the table.
 */
#include "core/service_hooks.h"

#include "core/bus.h"
#include "core/execution_hooks.h"
#include "platform/process.h"
#include "psx_cpu.h"

// Stays null until other code points it at a CPU; the two register readers below allow for that.
CPUState* debug_cpu_ptr = nullptr;
u32 g_debug_last_store_pc = 0;
u32 g_debug_current_func_addr = 0;
u32 g_psx_mod_guest_functions = 0;
// This pointer has no wrapper here, unlike the table's slots, so code that calls through it must
// test for null itself. The same goes for g_overlay_flush_pending_cycles.
int (*g_psx_func_override_hook)(CPUState*, u32) = nullptr;
int g_ram_read_watch_active = 0;
int g_debug_dispatch_watch = 0;
int g_psx_render_pass_active = 0;
// The two functions below that write this keep it at 0 unless both overlay slots, dispatch and
// call_native, are filled: the setter turns down a 1 without them, and an install that lacks
// either clears it.
u8 g_overlay_loader_live = 0;
u8 g_present_image_ring_open = 0;
void (*g_overlay_flush_pending_cycles)() = nullptr;
i32 g_call_unit_depth = 0;
// Written together with the function-entry count by core_service_set_mod_hook_counts; a direct
// write would skip the refresh that goes with them.
i32 g_psx_mod_instruction_hooks = 0;
i32 g_psx_mod_function_entry_hooks = 0;

CoreServiceHooks g_core_service_hooks = {};

// By the MIPS calling convention register 31 holds the return address and register 29 the stack
// pointer. With no CPU set both readers answer 0, which cannot be told from a register that really
// holds 0.
u32 debug_guest_ra() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
u32 debug_guest_sp() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }

void core_service_install_debug(const CoreDebugHooks* hooks)
{
    // A copy is kept, so the caller's struct may be temporary. A null argument puts back a group
    // of null slots, after which the debug wrappers give their defaults again.
    g_core_service_hooks.debug = hooks ? *hooks : CoreDebugHooks{};
}

void core_service_install_framegen(const CoreFramegenHooks* hooks)
{
    // The group may be partly filled, since each wrapper tests only its own slot. The defaults
    // differ from one wrapper to the next (-1, 0, 1, RP_DROP_OTHER or the argument), so a new
    // wrapper needs its own choice of what absence means.
    g_core_service_hooks.framegen = hooks ? *hooks : CoreFramegenHooks{};
}

void core_service_install_hd_textures(const CoreHdTextureHooks* hooks)
{
    g_core_service_hooks.hd_textures = hooks ? *hooks : CoreHdTextureHooks{};
}

void core_service_install_overlays(const CoreOverlayHooks* hooks)
{
    // The new group goes in before the live flag is looked at, so the test sees the new slots.
    // With dispatch set but call_native null, a flag of 1 drops to 0. A full group does not raise
    // the flag: it stays as it was until core_service_set_overlay_loader_live sets it.
    g_core_service_hooks.overlays = hooks ? *hooks : CoreOverlayHooks{};
    // The dispatches test the live flag alone before they call the loader.
    if (!g_core_service_hooks.overlays.dispatch || !g_core_service_hooks.overlays.call_native)
        g_overlay_loader_live = 0;
}

// Install the overlay group first: a request made while either slot is empty is stored as 0 and
// not remembered for later.
void core_service_set_overlay_loader_live(u8 live)
{
    // The whole && chain is the condition of the ?:, so any non-zero `live` is reduced to 1. For
    // example, live = 4 with both slots filled stores 1, and with call_native null it stores 0.
    g_overlay_loader_live =
        live && g_core_service_hooks.overlays.dispatch && g_core_service_hooks.overlays.call_native ? 1 : 0;
}

void core_service_install_mods(const CoreModHooks* hooks)
{
    // This has to be a copy. A reference would see the group already overwritten by the next line,
    // the comparison would find no difference, and the refresh would never run.
    const CoreModHooks before = g_core_service_hooks.mods;
    // The assignment comes before the refresh so that the refresh finds the new slots. Pointers
    // are compared, not just whether they are set: swapping one function for another refreshes
    // too, while installing the same two again does not.
    g_core_service_hooks.mods = hooks ? *hooks : CoreModHooks{};
    // The dispatcher watches the two per-dispatch slots through one word, refreshed where either switches.
    if (before.function_dispatched != g_core_service_hooks.mods.function_dispatched ||
        before.text_dispatched != g_core_service_hooks.mods.text_dispatched)
        core_execution_direct_watch_refresh();
}

void core_service_thread_event(u32 kind, CPUState* cpu, u32 from_tcb, u32 to_tcb, u32 pc)
{
    if (g_core_service_hooks.debug.thread_event)
        g_core_service_hooks.debug.thread_event(kind, cpu, from_tcb, to_tcb, pc);
}

u64 core_service_tcp_send_stall_ms()
{
    return g_core_service_hooks.debug.tcp_send_stall_ms ? g_core_service_hooks.debug.tcp_send_stall_ms() : 0;
}

u64 core_service_tcp_clients_dropped()
{
    return g_core_service_hooks.debug.tcp_clients_dropped ? g_core_service_hooks.debug.tcp_clients_dropped() : 0;
}

// Any waiting is done inside the hook; with the slot empty this returns at once and the caller
// runs on.
void core_service_debug_wait_if_paused()
{
    if (g_core_service_hooks.debug.wait_if_paused)
        g_core_service_hooks.debug.wait_if_paused();
}

// The pointers may be null when no hook is installed. With a hook they are handed over as they
// came, so whether null is accepted then depends on the hook.
void core_service_debug_status(int* listening, u32* port, int* last_error)
{
    if (g_core_service_hooks.debug.get_status) {
        // The return that follows keeps the zeros below from overwriting what the hook has just
        // filled in.
        g_core_service_hooks.debug.get_status(listening, port, last_error);
        return;
    }
    // Without the service the caller still gets defined values, not whatever its variables held.
    // Each output is tested separately, so a caller may ask for just one, such as the port.
    if (listening)
        *listening = 0;
    if (port)
        *port = 0;
    if (last_error)
        *last_error = 0;
}

// The result of 1 says only that the hook was called, not that it wrote anything into `out`. On 0
// the report text has not been touched.
int core_service_freeze_dump_section(ReportText* out, const char* section, u32 limit)
{
    if (!g_core_service_hooks.debug.freeze_dump_section)
        return 0;
    g_core_service_hooks.debug.freeze_dump_section(out, section, limit);
    return 1;
}

// Without the hook no guest code runs here and `cpu` is left as it was; the 0 tells the caller so.
int core_service_dispatch_guest_function(CPUState* cpu, u32 pc)
{
    return g_core_service_hooks.mods.dispatch_guest_function
               ? g_core_service_hooks.mods.dispatch_guest_function(cpu, pc)
               : 0;
}

// An amount added while the slot is empty is lost, not saved up for a group installed later.
void core_service_counter_add(const char* name, u32 amount)
{
    if (g_core_service_hooks.mods.counter_add)
        g_core_service_hooks.mods.counter_add(name, amount);
}

void core_service_set_mod_hook_counts(i32 instruction_hooks, i32 function_entry_hooks)
{
    // Both counts are stored before the refresh, which takes no arguments and so can learn of them
    // only through these globals. They are totals, not increments: a call with (2, 0) followed by
    // one with (0, 1) leaves 0 and 1.
    g_psx_mod_instruction_hooks = instruction_hooks;
    g_psx_mod_function_entry_hooks = function_entry_hooks;
    core_execution_interpreter_special_refresh();
}

int core_service_mod_function_entry_active()
{
    return g_core_service_hooks.mods.function_entry_active ? g_core_service_hooks.mods.function_entry_active() : 0;
}

u32 core_service_mod_disc_extent_start()
{
    return g_core_service_hooks.mods.disc_extent_start ? g_core_service_hooks.mods.disc_extent_start() : 0;
}

u32 core_service_mod_disc_sector_count(u32 disc_sector_count)
{
    // The default here is the argument and not 0, which would make the disc look empty. With no
    // hook, 300000 sectors in gives 300000 back.
    return g_core_service_hooks.mods.disc_sector_count ? g_core_service_hooks.mods.disc_sector_count(disc_sector_count)
                                                       : disc_sector_count;
}

int core_service_mod_read_disc_extent(u32 lba, int raw, u8* buffer, u32 length)
{
    // On the fallback's 0 nothing has been written to `buffer`, so its contents must not be taken
    // for sector data.
    return g_core_service_hooks.mods.read_disc_extent
               ? g_core_service_hooks.mods.read_disc_extent(lba, raw, buffer, length)
               : 0;
}

// The buffer is both input and output: it already holds the sector when this is called. Without
// the hook its bytes stay as they were read.
int core_service_mod_patch_disc_sector(u32 lba, int raw, u8* buffer, u32 bytes)
{
    return g_core_service_hooks.mods.patch_disc_sector
               ? g_core_service_hooks.mods.patch_disc_sector(lba, raw, buffer, bytes)
               : 0;
}

int core_service_mod_cdda_track_count()
{
    return g_core_service_hooks.mods.cdda_track_count ? g_core_service_hooks.mods.cdda_track_count() : 0;
}

// The track number is not checked here. Without mods the track count is 0 as well, so a loop over
// that count never asks for a start.
u32 core_service_mod_cdda_track_start(int track)
{
    return g_core_service_hooks.mods.cdda_track_start ? g_core_service_hooks.mods.cdda_track_start(track) : 0;
}

// The fallback leaves both `buffer` and `redirect_lba` unwritten. A caller should set the redirect
// beforehand or read it only after a non-zero result.
int core_service_mod_read_cdda_sector(u32 lba, u8* buffer, u32 length, u32* redirect_lba)
{
    return g_core_service_hooks.mods.read_cdda_sector
               ? g_core_service_hooks.mods.read_cdda_sector(lba, buffer, length, redirect_lba)
               : 0;
}

void core_service_mod_on_vblank()
{
    if (g_core_service_hooks.mods.on_vblank)
        g_core_service_hooks.mods.on_vblank();
}

u32 core_service_mod_texture_packet_bank(u32 packet_address, const u32* words, u32 word_count)
{
    return g_core_service_hooks.mods.texture_packet_bank
               ? g_core_service_hooks.mods.texture_packet_bank(packet_address, words, word_count)
               : 0;
}

// Neither `out` nor `scratch` is written when the slot is empty, so they mean nothing after the
// fallback's 0.
int core_service_mod_texture_packet_precision(u32 packet_address, ModTexturePrecision* out, u32* scratch)
{
    return g_core_service_hooks.mods.texture_packet_precision
               ? g_core_service_hooks.mods.texture_packet_precision(packet_address, out, scratch)
               : 0;
}

// With no hook the answer is 0, not batchable, whatever the three flags say.
int core_service_mod_texture_bank_batchable(int bank_selected, int mask_check, int semi)
{
    return g_core_service_hooks.mods.texture_bank_batchable
               ? g_core_service_hooks.mods.texture_bank_batchable(bank_selected, mask_check, semi)
               : 0;
}

void core_service_mod_text_vram_upload(int x, int y, int w, int h)
{
    if (g_core_service_hooks.mods.text_vram_upload)
        g_core_service_hooks.mods.text_vram_upload(x, y, w, h);
}

void core_service_set_render_pass_active(int active)
{
    // The flag is stored first because the refresh takes no argument and has only the global to go
    // by. In the reverse order the stores' switch word would still match the previous state when a
    // pass begins or ends. The value is kept as given, so readers should test for non-zero and not
    // for 1.
    g_psx_render_pass_active = active;
    psx_store_special_refresh();
}

int core_service_render_pass_store_to(const RenderPassTarget* target, u32 address, u32 value, u32 size)
{
    // RP_DROP_OTHER is 5, a valid index below RP_DROP_CLASSES (6), so a caller that counts drops
    // by class stays within its counters. A fallback of -1 would wrongly claim that the store had
    // been dealt with.
    return g_core_service_hooks.framegen.render_pass_store_to
               ? g_core_service_hooks.framegen.render_pass_store_to(target, address, value, size)
               : RP_DROP_OTHER;
}

int core_service_render_pass_mmio_read_allowed(u32 address, u32 size)
{
    // This default is 1 where most are 0: an answer of 0 would block device reads when there is no
    // pass to protect.
    return g_core_service_hooks.framegen.render_pass_mmio_read_allowed
               ? g_core_service_hooks.framegen.render_pass_mmio_read_allowed(address, size)
               : 1;
}

int core_service_pass_refuse_write(const char* operation, int x, int y, int w, int h)
{
    // Zero means the write may go ahead, so drawing is unaffected when the slot is empty.
    return g_core_service_hooks.framegen.pass_refuse_write
               ? g_core_service_hooks.framegen.pass_refuse_write(operation, x, y, w, h)
               : 0;
}

bool core_service_video_telemetry_present(bool swap_result)
{
    // Returning the argument lets a caller wrap its swap in this call: a failed swap gives false
    // in and false out, so the failure is not hidden.
    return g_core_service_hooks.framegen.video_telemetry_present
               ? g_core_service_hooks.framegen.video_telemetry_present(swap_result)
               : swap_result;
}

int core_service_fg_frame_append(FgFrame* frame, u16 op, u16 flags, const void* payload, u32 bytes)
{
    // Failure is -1 here but 0 in the convert and raw-add wrappers below, so the three results
    // cannot be tested in the same way.
    return g_core_service_hooks.framegen.fg_frame_append
               ? g_core_service_hooks.framegen.fg_frame_append(frame, op, flags, payload, bytes)
               : -1;
}

void core_service_fg_frame_restart(FgFrame* frame, const FgDrawState& state)
{
    if (g_core_service_hooks.framegen.fg_frame_restart)
        g_core_service_hooks.framegen.fg_frame_restart(frame, state);
}

int core_service_fg_frame_convert(FgFrame* frame, const FgRawPrim* raw, int count)
{
    return g_core_service_hooks.framegen.fg_frame_convert
               ? g_core_service_hooks.framegen.fg_frame_convert(frame, raw, count)
               : 0;
}

void core_service_fg_frame_free(FgFrame* frame)
{
    if (g_core_service_hooks.framegen.fg_frame_free)
        g_core_service_hooks.framegen.fg_frame_free(frame);
}

int core_service_fg_raw_add(FgRawList* list, u16 op, const u32* payload, u32 command_index,
                            const FgTriangleExtras& extras)
{
    return g_core_service_hooks.framegen.fg_raw_add
               ? g_core_service_hooks.framegen.fg_raw_add(list, op, payload, command_index, extras)
               : 0;
}

void core_service_fg_raw_free(FgRawList* list)
{
    if (g_core_service_hooks.framegen.fg_raw_free)
        g_core_service_hooks.framegen.fg_raw_free(list);
}

// Settings sent while the slot is empty are not kept. The rates, the flip interval and the method
// must be sent again after a group is installed.
void core_service_fg_set_rates(double refresh_hz, double guest_hz)
{
    if (g_core_service_hooks.framegen.fg_set_rates)
        g_core_service_hooks.framegen.fg_set_rates(refresh_hz, guest_hz);
}

void core_service_fg_set_flip_vblanks(int vblanks)
{
    if (g_core_service_hooks.framegen.fg_set_flip_vblanks)
        g_core_service_hooks.framegen.fg_set_flip_vblanks(vblanks);
}

void core_service_fg_set_method(int reprojection)
{
    if (g_core_service_hooks.framegen.fg_set_method)
        g_core_service_hooks.framegen.fg_set_method(reprojection);
}

void core_service_fg_note_real_frame(double cpu_s, double gpu_s)
{
    if (g_core_service_hooks.framegen.fg_note_real_frame)
        g_core_service_hooks.framegen.fg_note_real_frame(cpu_s, gpu_s);
}

void core_service_fg_note_swap(double seconds)
{
    if (g_core_service_hooks.framegen.fg_note_swap)
        g_core_service_hooks.framegen.fg_note_swap(seconds);
}

// The time is in nanoseconds, while core_service_fg_pace_frame_boundary takes seconds: two seconds
// is 2000000000 here and 2.0 there. Both types convert silently, so the compiler will not catch a
// mix-up.
void core_service_fg_hold(u64 until_ns, const char* reason)
{
    if (g_core_service_hooks.framegen.fg_hold)
        g_core_service_hooks.framegen.fg_hold(until_ns, reason);
}

void core_service_fg_pace_frame_boundary(double now_s)
{
    if (g_core_service_hooks.framegen.fg_pace_frame_boundary)
        g_core_service_hooks.framegen.fg_pace_frame_boundary(now_s);
}

int core_service_fg_slots(double period_s, double refresh_hz)
{
    return g_core_service_hooks.framegen.fg_slots ? g_core_service_hooks.framegen.fg_slots(period_s, refresh_hz) : 0;
}

// The 0 or 1 is made here, from whether the slot is filled. On 0 `out` has not been written, so
// the caller sets it up first or checks the result.
int core_service_fg_plan_counters(FgPlanCounters* out)
{
    if (!g_core_service_hooks.framegen.fg_plan_counters)
        return 0;
    g_core_service_hooks.framegen.fg_plan_counters(out);
    return 1;
}

int core_service_fg_take_late()
{
    return g_core_service_hooks.framegen.fg_take_late ? g_core_service_hooks.framegen.fg_take_late() : 0;
}

// A result of 1 means that the planner was asked, not that it chose to generate frames; the
// decision itself is in `out`.
int core_service_fg_plan_present(const FgPresentInputs* in, FgPlanResult* out)
{
    if (!g_core_service_hooks.framegen.fg_plan_present)
        return 0;
    g_core_service_hooks.framegen.fg_plan_present(in, out);
    return 1;
}

void core_service_fg_sequence_end()
{
    if (g_core_service_hooks.framegen.fg_sequence_end)
        g_core_service_hooks.framegen.fg_sequence_end();
}

// On 0 the parameters are still unset and must not be passed on to core_service_fg_cam_fit.
int core_service_fg_cam_defaults(FgCamParams* params)
{
    if (!g_core_service_hooks.framegen.fg_cam_defaults)
        return 0;
    g_core_service_hooks.framegen.fg_cam_defaults(params);
    return 1;
}

// The fallback writes neither `fit` nor `classes`. core_service_fg_cam_place takes both, so it
// should be called only after a fit that returned non-zero.
int core_service_fg_cam_fit(const FgPrimList* first, const FgPrimList* other, const FgCamParams* params, FgFit* fit,
                            FgVertexClass* classes)
{
    return g_core_service_hooks.framegen.fg_cam_fit
               ? g_core_service_hooks.framegen.fg_cam_fit(first, other, params, fit, classes)
               : 0;
}

// `fit` is not const here, so the hook may change it, and a caller should not count on it being
// the same afterwards. Without the hook `sx`, `sy` and `gaps` keep their earlier contents.
void core_service_fg_cam_place(const FgPrimList* list, FgFit* fit, const FgVertexClass* classes, double phase,
                               float* sx, float* sy, float* gaps)
{
    if (g_core_service_hooks.framegen.fg_cam_place)
        g_core_service_hooks.framegen.fg_cam_place(list, fit, classes, phase, sx, sy, gaps);
}

void core_service_fg_hud_lerp(const FgPrimList* a, const FgPrimList* b, double phase, float* sx, float* sy,
                              float tolerance)
{
    if (g_core_service_hooks.framegen.fg_hud_lerp)
        g_core_service_hooks.framegen.fg_hud_lerp(a, b, phase, sx, sy, tolerance);
}

int core_service_hd_textures_dump_enabled()
{
    return g_core_service_hooks.hd_textures.dump_enabled ? g_core_service_hooks.hd_textures.dump_enabled() : 0;
}

int core_service_hd_textures_replacements_enabled()
{
    // A reference avoids copying the whole group of pointers just to test one of them.
    const CoreHdTextureHooks& hooks = g_core_service_hooks.hd_textures;
    return hooks.replacements_enabled ? hooks.replacements_enabled() : 0;
}

void core_service_hd_textures_set_vram(u16* vram)
{
    if (g_core_service_hooks.hd_textures.set_vram)
        g_core_service_hooks.hd_textures.set_vram(vram);
}

void core_service_hd_textures_bind_vram(u16* vram)
{
    if (g_core_service_hooks.hd_textures.bind_vram)
        g_core_service_hooks.hd_textures.bind_vram(vram);
}

void core_service_hd_textures_invalidate(int x, int y, int w, int h)
{
    if (g_core_service_hooks.hd_textures.invalidate)
        g_core_service_hooks.hd_textures.invalidate(x, y, w, h);
}

void core_service_hd_textures_begin_upload(int x, int y, int w, int h)
{
    if (g_core_service_hooks.hd_textures.begin_upload)
        g_core_service_hooks.hd_textures.begin_upload(x, y, w, h);
}

void core_service_hd_textures_track_upload(int x, int y, int w, int h)
{
    if (g_core_service_hooks.hd_textures.track_upload)
        g_core_service_hooks.hd_textures.track_upload(x, y, w, h);
}

void core_service_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    if (g_core_service_hooks.hd_textures.begin_copy)
        g_core_service_hooks.hd_textures.begin_copy(src_x, src_y, dst_x, dst_y, w, h);
}

// This takes no arguments, so whatever the hook needs to know about the rectangles has to come
// from the core_service_hd_textures_begin_copy call before it.
void core_service_hd_textures_end_copy()
{
    if (g_core_service_hooks.hd_textures.end_copy)
        g_core_service_hooks.hd_textures.end_copy();
}

void core_service_hd_textures_restage()
{
    if (g_core_service_hooks.hd_textures.restage)
        g_core_service_hooks.hd_textures.restage();
}

void core_service_hd_textures_observe_draw(int page, int clut_x, int clut_y, const i32 uv_rect[4], u32 texture_window,
                                           int semi)
{
    if (g_core_service_hooks.hd_textures.observe_draw)
        g_core_service_hooks.hd_textures.observe_draw(page, clut_x, clut_y, uv_rect, texture_window, semi);
}

u32 core_service_overlay_resident_crc_at(u32 physical_address, u32* out)
{
    if (g_core_service_hooks.overlays.resident_crc_at)
        return g_core_service_hooks.overlays.resident_crc_at(physical_address, out);
    // The fallback accepts a null `out`. Otherwise it is zeroed together with the result, so no
    // stale value is left behind for the caller to read as a checksum.
    if (out)
        *out = 0;
    return 0;
}

void core_service_overlay_note_code_write()
{
    if (g_core_service_hooks.overlays.note_code_write)
        g_core_service_hooks.overlays.note_code_write();
}

void core_service_overlay_active_write_check(u32 offset, u32 len)
{
    if (g_core_service_hooks.overlays.active_write_check)
        g_core_service_hooks.overlays.active_write_check(offset, len);
}

void core_service_overlay_resync_validation_after_restore()
{
    if (g_core_service_hooks.overlays.resync_validation_after_restore)
        g_core_service_hooks.overlays.resync_validation_after_restore();
}

void core_service_overlay_scheduler_escape_fixup()
{
    if (g_core_service_hooks.overlays.scheduler_escape_fixup)
        g_core_service_hooks.overlays.scheduler_escape_fixup();
}

int core_service_overlay_thread_switch_bail()
{
    return g_core_service_hooks.overlays.thread_switch_bail ? g_core_service_hooks.overlays.thread_switch_bail() : 0;
}

void core_service_overlay_capture_before_dma(u32 ram_address, u32 length)
{
    if (g_core_service_hooks.overlays.capture_before_dma)
        g_core_service_hooks.overlays.capture_before_dma(ram_address, length);
}

// Unlike core_service_overlay_capture_before_dma, this also passes a host pointer, which is handed
// on without a null or length check.
void core_service_overlay_capture_on_dma(u32 ram_address, u32 length, const u8* host)
{
    if (g_core_service_hooks.overlays.capture_on_dma)
        g_core_service_hooks.overlays.capture_on_dma(ram_address, length, host);
}

const OverlayCallbacks* core_service_overlay_callbacks()
{
    // Callers must test the result: null is the normal answer when the overlay service is absent.
    return g_core_service_hooks.overlays.callbacks ? g_core_service_hooks.overlays.callbacks() : nullptr;
}

const char* core_service_overlay_arch_abi()
{
    // The fallback is a string literal and not null, so the result can be given to string
    // functions without a test, and there is nothing to free.
    return g_core_service_hooks.overlays.arch_abi ? g_core_service_hooks.overlays.arch_abi() : "";
}

int core_service_overlay_toolchain_available()
{
    return g_core_service_hooks.overlays.toolchain_available ? g_core_service_hooks.overlays.toolchain_available() : 0;
}

int core_service_codegen_host_apply(TrenloLauncherCGameInfo* info, const CodegenHostConfig* config)
{
    return g_core_service_hooks.overlays.codegen_host_apply
               ? g_core_service_hooks.overlays.codegen_host_apply(info, config)
               : 0;
}

// Not meant to return to the caller, so anything that must be saved or closed has to be dealt with
// before the call.
void core_service_codegen_host_relaunch_or_exit(const char* disc_path)
{
    if (g_core_service_hooks.overlays.codegen_host_relaunch_or_exit)
        g_core_service_hooks.overlays.codegen_host_relaunch_or_exit(disc_path);
    // Reached both when the slot is empty and when the hook comes back, for instance because it
    // could not relaunch. The process then ends with status 1, by convention a failure.
    platform_exit(1);
}

// In contrast to the relaunch above, coming back from here is normal: with no hook, or one that
// returns, the caller's start-up carries on.
void core_service_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc, char** argv)
{
    if (g_core_service_hooks.overlays.codegen_host_forward_if_built)
        g_core_service_hooks.overlays.codegen_host_forward_if_built(config, argc, argv);
}

void core_service_hd_textures_set_renderer_ops(const HdTextureRendererOps* ops)
{
    // Only the slot is tested, not `ops`: a null table is a meaningful value and still has to
    // reach the hook.
    if (g_core_service_hooks.hd_textures.set_renderer_ops)
        g_core_service_hooks.hd_textures.set_renderer_ops(ops);
}

int core_service_hd_textures_acquire_gl_draw(u16 texpage, u16 clut_x, u16 clut_y, const i32 uv_rect[4],
                                             u32 texture_window, int semi, GpuHdTextureImage* image)
{
    // As with the other lookups, a 0 from the fallback leaves the output, here `image`, unwritten.
    return g_core_service_hooks.hd_textures.acquire_gl_draw
               ? g_core_service_hooks.hd_textures.acquire_gl_draw(texpage, clut_x, clut_y, uv_rect, texture_window,
                                                                  semi, image)
               : 0;
}

void core_service_hd_textures_release_image(GpuHdTextureImage* image)
{
    if (g_core_service_hooks.hd_textures.release_image)
        g_core_service_hooks.hd_textures.release_image(image);
}

void core_service_hd_textures_note_applied()
{
    if (g_core_service_hooks.hd_textures.note_applied)
        g_core_service_hooks.hd_textures.note_applied();
}

void core_service_hd_textures_note_gl_cache(int evicted)
{
    if (g_core_service_hooks.hd_textures.note_gl_cache)
        g_core_service_hooks.hd_textures.note_gl_cache(evicted);
}

// The switch is not remembered here, so one sent while the slot is empty has no effect on a group
// installed later.
void core_service_hd_textures_suppress_dumps(int on)
{
    if (g_core_service_hooks.hd_textures.suppress_dumps)
        g_core_service_hooks.hd_textures.suppress_dumps(on);
}

// The pixel pointer and both sizes are left alone when the slot is empty, so the caller must check
// for non-zero before using any of the three.
int core_service_mod_texture_bank_pixels(u32 bank, const u16** pixels, int* width, int* height)
{
    return g_core_service_hooks.mods.texture_bank_pixels
               ? g_core_service_hooks.mods.texture_bank_pixels(bank, pixels, width, height)
               : 0;
}

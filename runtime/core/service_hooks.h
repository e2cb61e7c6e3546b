// What the console shares with the services above it (the debug server, the mods, frame generation, the
// HD-texture service, the overlay loader): the guest position and the switches they read and set, the
// records they are handed, and a table of their routines, one group per service, that each service
// installs when the program starts. The console calls only through the table, and an empty slot does
// nothing and answers 0 (or hands back what it was given), so the console runs the same with no service.
#pragma once

#include "core/bus.h"
#include "psx_guest_position.h"
#include "psx_types.h"

struct CPUState;
struct FgDrawState;
struct FgCamParams;
struct FgFit;
struct FgFrame;
struct FgPlanCounters;
struct FgPlanResult;
struct FgPlanState;
struct FgPresentInputs;
struct FgPrimList;
struct FgRawList;
struct FgRawPrim;
struct FgTriangleExtras;
struct FgVertexClass;
struct OverlayCallbacks;
struct ReportText;
struct TrenloLauncherCGameInfo;

extern CPUState* debug_cpu_ptr;        // the running guest's registers, once registered
extern u32 g_debug_current_func_addr;  // guest function being executed

extern u32 g_psx_mod_guest_functions;  // active mod guest-function plug-ins
// Filled by the mods: non-zero when a function override handled the call at the physical address.
extern int (*g_psx_func_override_hook)(CPUState* cpu, u32 phys);

u32 debug_guest_ra();  // the running guest's ra, 0 before a CPU is registered
u32 debug_guest_sp();  // the running guest's sp, 0 before a CPU is registered

// The debug server's group.
struct CoreDebugHooks {
    void (*trace_dispatch)(u32 address);
    void (*thread_event)(u32 kind, CPUState* cpu, u32 from_tcb, u32 to_tcb, u32 pc);
    u64 (*tcp_send_stall_ms)();
    u64 (*tcp_clients_dropped)();
    void (*trace_mmio_read)(u32 address, u32 value, u32 size);
    void (*trace_mmio_write)(u32 address, u32 value, u32 size);
    void (*trace_ram_read_watch)(u32 offset, u32 value);  // only while g_ram_read_watch_active
    void (*poll)();                                       // serves at most one pending request
    void (*wait_if_paused)();                             // holds the emulation while a debugger paused it
    // One dispatch into RAM code, only while g_debug_dispatch_watch is set; 1 when the break fired.
    int (*dispatch_watch)(u32 address, CPUState* cpu);
    void (*restore_event)(u32 kind, u32 pc, u32 value);
    void (*get_status)(int* listening, u32* port, int* last_error);  // last_error: an errno, 0 for none
    // One section of the freeze dump, named by its key, as one JSON value of at most `limit` entries;
    // written into the dump's text, without allocating (the fatal dump runs in a signal handler).
    void (*freeze_dump_section)(ReportText* out, const char* section, u32 limit);
};

// The mods' function-entry context, saved and restored around guest exceptions.
struct ModFunctionEntryContext {
    u8 bytes[32];
};
// Precise x and y of a mod packet's three vertices and their perspective weights, carried by its trailer.
struct ModTexturePrecision {
    float x[3], y[3];
    float w[3];
};

// The mods' group.
struct CoreModHooks {
    int (*dispatch_guest_function)(CPUState* cpu, u32 pc);  // 1 when a plug-in ran the function at pc
    void (*function_dispatched)(u32 target);                // the mod plan's trigger addresses
    void (*text_dispatched)(CPUState* cpu, u32 target);     // the text translator
    void (*counter_add)(const char* name, u32 amount);      // the mods' named statistics counters
    // Guest execution: called only while their counts (below) are non-zero.
    void (*instruction)(CPUState* cpu, u32 pc, u32 word);
    u32 (*memory_address)(CPUState* cpu, u32 pc, u32 word, u32 address);
    int (*function_entry)(CPUState* cpu, u32 target);  // non-zero when a plug-in handled the call
    int (*function_entry_active)();                    // a guest-function call or override is running
    void (*function_entry_context_save)(ModFunctionEntryContext* out);
    void (*function_entry_context_restore)(const ModFunctionEntryContext* ctx);  // null clears it
    // What a mod plan adds to the mounted disc (disc/mounted_disc.h folds it in).
    u32 (*disc_extent_start)();
    u32 (*disc_sector_count)(u32 disc_sector_count);
    int (*read_disc_extent)(u32 lba, int raw, u8* buffer, u32 length);
    int (*patch_disc_sector)(u32 lba, int raw, u8* buffer, u32 bytes);
    int (*cdda_track_count)();
    u32 (*cdda_track_start)(int track);
    int (*read_cdda_sector)(u32 lba, u8* buffer, u32 length, u32* redirect_lba);
    // The value a game option's declared initialising store stores (the saved one, or `value`).
    u32 (*game_option_store)(u32 address, u32 value);
    // The GPU's VBlank, the packets mods build in their arenas, and the game-text translator's uploads.
    void (*on_vblank)();
    u32 (*texture_packet_bank)(u32 packet_address, const u32* words, u32 word_count);
    int (*texture_packet_precision)(u32 packet_address, ModTexturePrecision* out, u32* scratch);
    int (*texture_bank_batchable)(int bank_selected, int mask_check, int semi);
    // A registered texture bank's 16-bit texels (width x height, rows packed): 1, or 0 for no such bank.
    int (*texture_bank_pixels)(u32 bank, const u16** pixels, int* width, int* height);
    void (*text_vram_upload)(int x, int y, int w, int h);
};

// Where a render pass's diverted store may go: the pass's RAM and scratchpad, and the I/O writer for the
// registers a pass may touch. With `isolated` set the store is absorbed by the isolated cache.
struct RenderPassTarget {
    u8* ram;
    u32 ram_size;
    u8* scratchpad;
    u32 scratchpad_size;
    int isolated;
    void (*mmio_write)(u32 address, u32 value, u32 size);
};

// Classes of a render pass's dropped stores, the index of the dropped-write counter they are counted in.
enum : int {
    RP_DROP_SPU = 0,
    RP_DROP_CDROM = 1,
    RP_DROP_TIMERS = 2,
    RP_DROP_DMA_OTHER = 3,
    RP_DROP_GPU_OTHER = 4,
    RP_DROP_OTHER = 5,
    RP_DROP_CLASSES = 6,
};

// The GPU timeline's events (VBlank, display start, drawing area, list start and end, presents, fills).
enum GpuTimelineKind : u8 {
    GPU_TL_VBLANK = 1,           // value: lcf
    GPU_TL_DISPLAY_START = 2,    // x, y
    GPU_TL_DRAW_AREA = 3,        // left, top
    GPU_TL_LIST_START = 4,       // head address, 0
    GPU_TL_LIST_END = 5,         // nodes visited, words read
    GPU_TL_PRESENT = 6,          // path (2 VRAM, 1 wide, 3 software, 4 held image), x | y << 16
    GPU_TL_PRESENT_SKIP = 7,     // path, x | y << 16
    GPU_TL_DISPLAY_CAPTURE = 8,  // 0, y << 16 | x
    GPU_TL_FILL = 9,             // y << 16 | x, h << 16 | w
};

// Frame generation's group: render passes, the GPU timeline and present telemetry.
struct CoreFramegenHooks {
    // -1 when the store was written into the pass's memory, handed to the I/O writer or absorbed; otherwise
    // the class of the dropped store.
    int (*render_pass_store_to)(const RenderPassTarget* target, u32 address, u32 value, u32 size);
    int (*render_pass_mmio_read_allowed)(u32 address, u32 size);  // 0 when the read would disturb a device
    // A renderer operation's VRAM write ("fill", "copy", "poke", "upload"): non-zero refuses it.
    int (*pass_refuse_write)(const char* operation, int x, int y, int w, int h);
    void (*gpu_timeline_note)(u8 kind, u32 value, u32 value2);
    // The calling thread replays what the emulation queued (1) or no longer does (0): its timeline notes
    // then never read the cycle counter, which the emulation thread moves.
    void (*gpu_timeline_set_replay_thread)(int replays);
    bool (*video_telemetry_present)(bool swap_result);  // a finished present; passes the result on
    // The capture of real frames into frame generation's records (framegen/fg_capture.h), which the render
    // thread's replay drives.
    int (*fg_frame_append)(FgFrame* frame, u16 op, u16 flags, const void* payload, u32 bytes);
    void (*fg_frame_restart)(FgFrame* frame, const FgDrawState& state);
    int (*fg_frame_convert)(FgFrame* frame, const FgRawPrim* raw, int count);
    void (*fg_frame_free)(FgFrame* frame);
    int (*fg_raw_add)(FgRawList* list, u16 op, const u32* payload, u32 command_index, const FgTriangleExtras& extras);
    void (*fg_raw_free)(FgRawList* list);
    // The planning of generated frames (framegen/fg_plan.h): the rates, the method, the hold, the averages
    // and the late note that the renderer feeds it, and the figures its report and share read.
    void (*fg_set_rates)(double refresh_hz, double guest_hz);
    void (*fg_set_flip_vblanks)(int vblanks);
    void (*fg_set_method)(int reprojection);
    void (*fg_note_real_frame)(double cpu_s, double gpu_s);
    void (*fg_note_swap)(double seconds);
    void (*fg_hold)(u64 until_ns, const char* reason);
    void (*fg_pace_frame_boundary)(double now_s);
    int (*fg_slots)(double period_s, double refresh_hz);
    void (*fg_plan_counters)(FgPlanCounters* out);
    int (*fg_take_late)();
    // The decision of one real present on the render thread's planner.
    void (*fg_plan_present)(const FgPresentInputs* in, FgPlanResult* out);
    void (*fg_sequence_end)();  // the sequence that plan started is over
    // The camera fit between two captured frames (framegen/fg_camera.h).
    void (*fg_cam_defaults)(FgCamParams* params);
    int (*fg_cam_fit)(const FgPrimList* first, const FgPrimList* other, const FgCamParams* params, FgFit* fit,
                      FgVertexClass* classes);
    void (*fg_cam_place)(const FgPrimList* list, FgFit* fit, const FgVertexClass* classes, double phase, float* sx,
                         float* sy, float* gaps);
    void (*fg_hud_lerp)(const FgPrimList* a, const FgPrimList* b, double phase, float* sx, float* sy, float tolerance);
    // The sequence of generated frames on the render thread's planner, which the tick advances, and the
    // schedule's arithmetic (framegen/fg_plan.h).
    FgPlanState* (*fg_plan_state)();
    double (*fg_clock_phase)(u64 since_real_ns, u64 step_ns, u64 period_ns);
    u64 (*fg_next_due)(u64 due_ns, u64 now_ns, u64 step_ns);
    void (*fg_trip_behind)(double now_s);  // the tick found the render thread behind a running sequence
    void (*fg_cost_cold)(int samples);     // fresh GPU resources: the next samples are no measure
    int (*fg_view_affine)(const FgFit* fit, int view, double phase, float m[9], float t[3]);
    int (*fg_view_affine_older)(const FgFit* fit, int view, double phase, float m[9], float t[3]);
    void (*fg_hud_match)(const FgPrimList* a, const FgPrimList* b, float tolerance, u8* flags);
    void (*latency_mark)(int mark);  // 2 before a swap, 3 after it
    // The geometry of the present about to be made (framegen/video_telemetry.h).
    void (*video_telemetry_compose)(i32 path, i32 scale, i32 first_w, i32 first_h, i32 output_w, i32 output_h,
                                    i32 second_w, i32 second_h);
    // The present-image ring (framegen/present_image_ring.h): 1 when it would keep a picture now, and one
    // whole picture of 0xAARRGGBB words for it to reduce and keep.
    int (*present_image_accepting)();
    void (*present_image_push_argb)(int frame, const u32* pixels, int width, int height, int row_step);
    int (*openxr_session_running)();  // non-zero while a headset session runs
    void (*openxr_shutdown)();        // the headset back end's reset as the OpenGL renderer shuts down
    // The renderer's interpolation timing (framegen/interp_timing.h): its flip tracker and present schedule.
    void (*interp_timing_reset)();
    u32 (*interp_timing_vblank)(int new_frame, double* lo, double* hi);
    u32 (*interp_timing_vblanks_per_flip)();
    int (*interp_timing_begin)(u64 now, u64 frequency, double source_hz, double target_hz, double lo, double hi);
    int (*interp_timing_next)(u64 now, u64* due, float* weight);
    u64 (*interp_timing_end)();
    int (*interp_timing_schedule)(double* next_present, double* period, double* interval_end);
    int (*interp_timing_due)(u64 now, double limit, u64* due);
    void (*interp_timing_consume)();
};

// The HD-texture service's records (hd_textures/hd_textures.h), passed through untouched.
struct GpuHdTextureImage;
struct HdTextureRendererOps;

// The HD-texture service's group: told what was drawn, written, copied and uploaded into VRAM, and shown the
// textured draws it may dump; the OpenGL renderer asks it for replacements and hands it its own table.
struct CoreHdTextureHooks {
    int (*active)();               // non-zero while a session replaces or dumps textures
    int (*dump_enabled)();         // non-zero while the session dumps textures
    void (*set_vram)(u16* vram);   // binds the session to a VRAM array, dropping its cache
    void (*bind_vram)(u16* vram);  // another array holding the same VRAM (the render thread's split)
    void (*invalidate)(int x, int y, int w, int h);
    void (*begin_upload)(int x, int y, int w, int h);
    void (*track_upload)(int x, int y, int w, int h);
    void (*begin_copy)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
    void (*end_copy)();
    void (*restage)();  // VRAM was replaced wholesale (a save state, a rewind snapshot)
    // uv_rect is u min, v min, u max, v max (inclusive).
    void (*observe_draw)(int page, int clut_x, int clut_y, const i32 uv_rect[4], u32 texture_window, int semi);
    void (*set_renderer_ops)(const HdTextureRendererOps* ops);  // null empties the session's renderer table
    int (*acquire_gl_draw)(u16 texpage, u16 clut_x, u16 clut_y, const i32 uv_rect[4], u32 texture_window, int semi,
                           GpuHdTextureImage* image);
    void (*release_image)(GpuHdTextureImage* image);
    void (*note_applied)();
    void (*note_gl_cache)(int evicted);
    void (*suppress_dumps)(int on);  // while generated frames are drawn: they are not the game's
    int (*replacements_enabled)();   // non-zero while the session replaces textures
};

// The game build's code-generation descriptor, which the game text's glue hands the code-generation host:
// fourteen texts, in this order. An absent or empty text takes the host's default; a descriptor without
// CMake target or executable base name counts as none.
struct CodegenHostConfig {
    const char* display_name;
    const char* project_root_env;  // environment variable naming the project root
    const char* build_dir_env;     // environment variable naming the build folder
    const char* force_setup_env;   // environment variable that forces the set-up
    const char* generator_tool;    // the code generator, relative to the project root
    const char* root_marker;       // a file that marks the project root
    const char* config_file;       // the game's configuration, relative to the project root
    const char* dispatch_marker;   // a generated file whose absence means the sources are missing
    const char* build_dir_name;
    const char* cmake_target;
    const char* exe_basename;
    const char* build_hint;          // not read by the host
    const char* rebuild_hint;        // hint of the generate-and-rebuild action
    const char* generate_only_hint;  // hint of the generate-only action
};

// The overlay loader's group, with overlay capture and the code-generation host beside it.
struct CoreOverlayHooks {
    // The RAM-resident function at `address` from a loaded module: non-zero when it ran (next_pc says where
    // to go on). Called only while g_overlay_loader_live is set.
    i32 (*dispatch)(CPUState* cpu, u32 address);
    i32 (*call_native)(CPUState* cpu, u32 target);  // the interpreter's call entry, likewise
    u32 (*resident_crc_at)(u32 physical_address, u32* out);
    u32 (*inprogress)();  // the guest address of the overlay function running natively now
    void (*note_code_write)();
    void (*active_write_check)(u32 offset, u32 len);
    void (*resync_validation_after_restore)();
    void (*escape_fixup)(u64 exception_epoch);  // an escape left module code without its exit
    void (*scheduler_escape_fixup)();
    int (*thread_switch_bail)();  // non-zero when a thread switch inside native code must bail
    // The call fingerprint log: whether it is on; the registers a run starts from (CORE_FP_REGS words);
    // the record of a run, with those and the context after it.
    int (*fp_enabled)();
    void (*fp_regs_snap)(u32* out, const CPUState* cpu);
    u32 (*fp_log)(u32 address, const u32* in_regs, const CPUState* cpu, u32 native);
    void (*capture_before_dma)(u32 ram_address, u32 length);
    void (*capture_on_dma)(u32 ram_address, u32 length, const u8* host);
    const OverlayCallbacks* (*callbacks)();  // the table overlay and BIOS modules receive
    const char* (*arch_abi)();               // the architecture and ABI tag in cache paths
    int (*toolchain_available)();            // 1 when a C or C++ compiler is on PATH
    int (*codegen_host_apply)(TrenloLauncherCGameInfo* info, const CodegenHostConfig* config);
    void (*codegen_host_relaunch_or_exit)(const char* disc_path);  // does not return
    void (*codegen_host_forward_if_built)(const CodegenHostConfig* config, int argc, char** argv);
};

struct CoreServiceHooks {
    CoreDebugHooks debug;
    CoreModHooks mods;
    CoreFramegenHooks framegen;
    CoreHdTextureHooks hd_textures;
    CoreOverlayHooks overlays;
};
extern CoreServiceHooks g_core_service_hooks;

// Each service installs its own group with these, leaving the others' as they are; null empties it.
void core_service_install_debug(const CoreDebugHooks* hooks);
void core_service_install_mods(const CoreModHooks* hooks);
void core_service_install_framegen(const CoreFramegenHooks* hooks);
void core_service_install_hd_textures(const CoreHdTextureHooks* hooks);
void core_service_install_overlays(const CoreOverlayHooks* hooks);

// State of the console that a service sets. The bus tests the read watch's flag (also read by the
// contract's load fast path, include/psx_cycles.h) and calls the debug group only while it is set.
extern int g_ram_read_watch_active;  // a RAM read watch is armed
inline void core_service_set_ram_read_watch(int active) { g_ram_read_watch_active = active; }
inline void core_service_set_debug_cpu(CPUState* cpu) { debug_cpu_ptr = cpu; }
// Set while the debug server's cycle watch or dirty-RAM break is armed: the RAM-code loop then reports
// each dispatch into RAM code through the debug group, and tests only this flag otherwise.
extern int g_debug_dispatch_watch;
inline void core_service_set_dispatch_watch(int armed) { g_debug_dispatch_watch = armed; }
// Non-zero while a render pass runs: every guest store is diverted and device reads are gated. Set through
// core_service_set_render_pass_active, which also refreshes the stores' switch word.
extern int g_psx_render_pass_active;
void core_service_set_render_pass_active(int active);
// 1 while the overlay loader is active and holds a candidate function, which it refreshes wherever either
// changes. Every dispatch and interpreted call gives the loader its turn, and almost always it has nothing.
// It is set only while the loader's group is installed, so the turn is the flag's test alone.
extern u8 g_overlay_loader_live;
void core_service_set_overlay_loader_live(u8 live);
// The cycle flush of the module whose code runs now, which the bus calls before every guest store; null
// outside module code. The setter refreshes the stores' switch word.
extern void (*g_overlay_flush_pending_cycles)();
inline void core_service_set_overlay_flush(void (*flush)())
{
    g_overlay_flush_pending_cycles = flush;
    psx_store_special_refresh();
}
extern i32 g_call_unit_depth;  // nesting of overlay call units; non-zero blocks snapshots
// Counts of the mods' registered instruction and function-entry hooks; 0 means the interpreter and the
// RAM-code loop skip the calls. Set through core_service_set_mod_hook_counts, which also refreshes the
// interpreter's switch word.
extern i32 g_psx_mod_instruction_hooks;
extern i32 g_psx_mod_function_entry_hooks;
void core_service_set_mod_hook_counts(i32 instruction_hooks, i32 function_entry_hooks);

// The table's routines as plain functions, for callers and for the generated code's slot table. Those
// on a hot path (every dispatch, I/O access, watched load and interrupt delivery, the interrupt check's
// polls, every draw) test their slot in place.
inline void core_service_trace_dispatch(u32 address)
{
    if (g_core_service_hooks.debug.trace_dispatch)
        g_core_service_hooks.debug.trace_dispatch(address);
}
void core_service_thread_event(u32 kind, CPUState* cpu, u32 from_tcb, u32 to_tcb, u32 pc);
u64 core_service_tcp_send_stall_ms();
u64 core_service_tcp_clients_dropped();
inline void core_service_trace_mmio_read(u32 address, u32 value, u32 size)
{
    if (g_core_service_hooks.debug.trace_mmio_read)
        g_core_service_hooks.debug.trace_mmio_read(address, value, size);
}
inline void core_service_trace_mmio_write(u32 address, u32 value, u32 size)
{
    if (g_core_service_hooks.debug.trace_mmio_write)
        g_core_service_hooks.debug.trace_mmio_write(address, value, size);
}
inline void core_service_trace_ram_read_watch(u32 offset, u32 value)
{
    if (g_core_service_hooks.debug.trace_ram_read_watch)
        g_core_service_hooks.debug.trace_ram_read_watch(offset, value);
}
inline void core_service_debug_poll()
{
    if (g_core_service_hooks.debug.poll)
        g_core_service_hooks.debug.poll();
}
void core_service_debug_wait_if_paused();
inline int core_service_debug_dispatch_watch(u32 address, CPUState* cpu)
{
    return g_core_service_hooks.debug.dispatch_watch ? g_core_service_hooks.debug.dispatch_watch(address, cpu) : 0;
}
inline void core_service_debug_restore_event(u32 kind, u32 pc, u32 value)  // at every interrupt's return
{
    if (g_core_service_hooks.debug.restore_event)
        g_core_service_hooks.debug.restore_event(kind, pc, value);
}
// Without the server: not listening, port 0 and no error. Any output may be null.
void core_service_debug_status(int* listening, u32* port, int* last_error);
// The debug server's freeze-dump section `section` added to `out`: 1 when the server's hook wrote it, 0
// without one (the dump then writes the empty list itself).
int core_service_freeze_dump_section(ReportText* out, const char* section, u32 limit);
int core_service_dispatch_guest_function(CPUState* cpu, u32 pc);
// Every dispatch passes these two: their empty slots are tested in place.
inline void core_service_function_dispatched(u32 target)
{
    if (g_core_service_hooks.mods.function_dispatched)
        g_core_service_hooks.mods.function_dispatched(target);
}
inline void core_service_text_dispatched(CPUState* cpu, u32 target)
{
    if (g_core_service_hooks.mods.text_dispatched)
        g_core_service_hooks.mods.text_dispatched(cpu, target);
}
// `name` must stay valid for the process (a string literal): the counter keeps the pointer.
void core_service_counter_add(const char* name, u32 amount);
// The mods' guest-execution hooks, which the callers call only while the counts above say some are
// registered. Without the mods a load or store keeps its address.
inline void core_service_mod_instruction(CPUState* cpu, u32 pc, u32 word)
{
    if (g_core_service_hooks.mods.instruction)
        g_core_service_hooks.mods.instruction(cpu, pc, word);
}
inline u32 core_service_mod_memory_address(CPUState* cpu, u32 pc, u32 word, u32 address)
{
    return g_core_service_hooks.mods.memory_address ? g_core_service_hooks.mods.memory_address(cpu, pc, word, address)
                                                    : address;
}
inline int core_service_mod_function_entry(CPUState* cpu, u32 target)
{
    return g_core_service_hooks.mods.function_entry ? g_core_service_hooks.mods.function_entry(cpu, target) : 0;
}
inline u32 core_service_game_option_store(u32 address, u32 value)
{
    return g_core_service_hooks.mods.game_option_store ? g_core_service_hooks.mods.game_option_store(address, value)
                                                       : value;
}
int core_service_mod_function_entry_active();
// Every interrupt delivery saves and restores the context. Without the mods the saved context is all zero.
inline void core_service_mod_entry_context_save(ModFunctionEntryContext* out)
{
    if (g_core_service_hooks.mods.function_entry_context_save)
        g_core_service_hooks.mods.function_entry_context_save(out);
    else
        *out = {};
}
inline void core_service_mod_entry_context_restore(const ModFunctionEntryContext* ctx)
{
    if (g_core_service_hooks.mods.function_entry_context_restore)
        g_core_service_hooks.mods.function_entry_context_restore(ctx);
}
// Without the mods no extent is appended (the disc keeps its own sector count), and there is no CD audio
// and no patch.
u32 core_service_mod_disc_extent_start();
u32 core_service_mod_disc_sector_count(u32 disc_sector_count);
int core_service_mod_read_disc_extent(u32 lba, int raw, u8* buffer, u32 length);
int core_service_mod_patch_disc_sector(u32 lba, int raw, u8* buffer, u32 bytes);
int core_service_mod_cdda_track_count();
u32 core_service_mod_cdda_track_start(int track);
int core_service_mod_read_cdda_sector(u32 lba, u8* buffer, u32 length, u32* redirect_lba);
void core_service_mod_on_vblank();
u32 core_service_mod_texture_packet_bank(u32 packet_address, const u32* words, u32 word_count);
int core_service_mod_texture_packet_precision(u32 packet_address, ModTexturePrecision* out, u32* scratch);
int core_service_mod_texture_bank_batchable(int bank_selected, int mask_check, int semi);
int core_service_mod_texture_bank_pixels(u32 bank, const u16** pixels, int* width, int* height);
void core_service_mod_text_vram_upload(int x, int y, int w, int h);
// Frame generation's hooks. Without it no pass runs: a store a pass would divert is dropped (of no class),
// every read is allowed, no VRAM write is refused, and a present's result is passed on.
int core_service_render_pass_store_to(const RenderPassTarget* target, u32 address, u32 value, u32 size);
int core_service_render_pass_mmio_read_allowed(u32 address, u32 size);
int core_service_pass_refuse_write(const char* operation, int x, int y, int w, int h);
inline void core_service_gpu_timeline_note(u8 kind, u32 value, u32 value2)
{
    if (g_core_service_hooks.framegen.gpu_timeline_note)
        g_core_service_hooks.framegen.gpu_timeline_note(kind, value, value2);
}
inline void core_service_gpu_timeline_set_replay_thread(int replays)
{
    if (g_core_service_hooks.framegen.gpu_timeline_set_replay_thread)
        g_core_service_hooks.framegen.gpu_timeline_set_replay_thread(replays);
}
bool core_service_video_telemetry_present(bool swap_result);
// Without frame generation nothing is captured: no command is appended (-1), no frame converts (0).
int core_service_fg_frame_append(FgFrame* frame, u16 op, u16 flags, const void* payload, u32 bytes);
void core_service_fg_frame_restart(FgFrame* frame, const FgDrawState& state);
int core_service_fg_frame_convert(FgFrame* frame, const FgRawPrim* raw, int count);
void core_service_fg_frame_free(FgFrame* frame);
int core_service_fg_raw_add(FgRawList* list, u16 op, const u32* payload, u32 command_index,
                            const FgTriangleExtras& extras);
void core_service_fg_raw_free(FgRawList* list);
// Without frame generation the planning is told nothing, spans no slots (0) and leaves the figures as the
// caller set them (0 is returned; 1 when they were filled).
void core_service_fg_set_rates(double refresh_hz, double guest_hz);
void core_service_fg_set_flip_vblanks(int vblanks);
void core_service_fg_set_method(int reprojection);
void core_service_fg_note_real_frame(double cpu_s, double gpu_s);
void core_service_fg_note_swap(double seconds);
void core_service_fg_hold(u64 until_ns, const char* reason);
void core_service_fg_pace_frame_boundary(double now_s);
int core_service_fg_slots(double period_s, double refresh_hz);
int core_service_fg_plan_counters(FgPlanCounters* out);
int core_service_fg_take_late();
// Without frame generation nothing is planned (0; the result as the caller set it) and no fit succeeds.
int core_service_fg_plan_present(const FgPresentInputs* in, FgPlanResult* out);
void core_service_fg_sequence_end();
int core_service_fg_cam_defaults(FgCamParams* params);
int core_service_fg_cam_fit(const FgPrimList* first, const FgPrimList* other, const FgCamParams* params, FgFit* fit,
                            FgVertexClass* classes);
void core_service_fg_cam_place(const FgPrimList* list, FgFit* fit, const FgVertexClass* classes, double phase,
                               float* sx, float* sy, float* gaps);
void core_service_fg_hud_lerp(const FgPrimList* a, const FgPrimList* b, double phase, float* sx, float* sy,
                              float tolerance);
// Without frame generation there is no planner (null), no phase (0: no room), the next due time is one
// step on, and trips and cold samples go nowhere.
inline FgPlanState* core_service_fg_plan_state()
{
    return g_core_service_hooks.framegen.fg_plan_state ? g_core_service_hooks.framegen.fg_plan_state() : nullptr;
}
inline double core_service_fg_clock_phase(u64 since_real_ns, u64 step_ns, u64 period_ns)
{
    return g_core_service_hooks.framegen.fg_clock_phase
               ? g_core_service_hooks.framegen.fg_clock_phase(since_real_ns, step_ns, period_ns)
               : 0.0;
}
inline u64 core_service_fg_next_due(u64 due_ns, u64 now_ns, u64 step_ns)
{
    return g_core_service_hooks.framegen.fg_next_due
               ? g_core_service_hooks.framegen.fg_next_due(due_ns, now_ns, step_ns)
               : now_ns + step_ns;
}
inline void core_service_fg_trip_behind(double now_s)
{
    if (g_core_service_hooks.framegen.fg_trip_behind)
        g_core_service_hooks.framegen.fg_trip_behind(now_s);
}
inline void core_service_fg_cost_cold(int samples)
{
    if (g_core_service_hooks.framegen.fg_cost_cold)
        g_core_service_hooks.framegen.fg_cost_cold(samples);
}
inline int core_service_fg_view_affine(const FgFit* fit, int view, double phase, float m[9], float t[3])
{
    return g_core_service_hooks.framegen.fg_view_affine
               ? g_core_service_hooks.framegen.fg_view_affine(fit, view, phase, m, t)
               : 0;
}
inline int core_service_fg_view_affine_older(const FgFit* fit, int view, double phase, float m[9], float t[3])
{
    return g_core_service_hooks.framegen.fg_view_affine_older
               ? g_core_service_hooks.framegen.fg_view_affine_older(fit, view, phase, m, t)
               : 0;
}
// Without the hook the flags are left as they are.
inline void core_service_fg_hud_match(const FgPrimList* a, const FgPrimList* b, float tolerance, u8* flags)
{
    if (g_core_service_hooks.framegen.fg_hud_match)
        g_core_service_hooks.framegen.fg_hud_match(a, b, tolerance, flags);
}
inline void core_service_video_telemetry_compose(i32 path, i32 scale, i32 first_w, i32 first_h, i32 output_w,
                                                 i32 output_h, i32 second_w, i32 second_h)
{
    if (g_core_service_hooks.framegen.video_telemetry_compose)
        g_core_service_hooks.framegen.video_telemetry_compose(path, scale, first_w, first_h, output_w, output_h,
                                                              second_w, second_h);
}
inline void core_service_latency_mark(int mark)
{
    if (g_core_service_hooks.framegen.latency_mark)
        g_core_service_hooks.framegen.latency_mark(mark);
}
// 1 while a reader keeps the history of presented pictures (the debug server) and the present-image ring
// takes them: a present otherwise costs this one test. 0 at start; the ring clears it once it is off for
// the run (switched off, or its block could not be had).
extern u8 g_present_image_ring_open;
inline void core_service_set_present_image_ring_open(int open)
{
    __atomic_store_n(&g_present_image_ring_open, static_cast<u8>(open ? 1 : 0), __ATOMIC_RELAXED);
}
// 1 when the ring would keep the picture about to be presented.
inline int core_service_present_image_wanted()
{
    return __atomic_load_n(&g_present_image_ring_open, __ATOMIC_RELAXED) &&
                   g_core_service_hooks.framegen.present_image_accepting &&
                   g_core_service_hooks.framegen.present_image_accepting()
               ? 1
               : 0;
}
inline void core_service_present_image_push_argb(int frame, const u32* pixels, int width, int height, int row_step)
{
    if (g_core_service_hooks.framegen.present_image_push_argb)
        g_core_service_hooks.framegen.present_image_push_argb(frame, pixels, width, height, row_step);
}
// Without the service no headset session runs.
inline int core_service_openxr_session_running()
{
    return g_core_service_hooks.framegen.openxr_session_running ? g_core_service_hooks.framegen.openxr_session_running()
                                                                : 0;
}
inline void core_service_openxr_shutdown()
{
    if (g_core_service_hooks.framegen.openxr_shutdown)
        g_core_service_hooks.framegen.openxr_shutdown();
}
// The HD-texture service's hooks. The GPU asks whether a session is active at every draw and transfer,
// so that one tests its slot in place. Without the service no session is active or dumping.
inline int core_service_hd_textures_active()
{
    return g_core_service_hooks.hd_textures.active ? g_core_service_hooks.hd_textures.active() : 0;
}
int core_service_hd_textures_dump_enabled();
int core_service_hd_textures_replacements_enabled();
void core_service_hd_textures_set_vram(u16* vram);
void core_service_hd_textures_bind_vram(u16* vram);
void core_service_hd_textures_invalidate(int x, int y, int w, int h);
void core_service_hd_textures_begin_upload(int x, int y, int w, int h);
void core_service_hd_textures_track_upload(int x, int y, int w, int h);
void core_service_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void core_service_hd_textures_end_copy();
void core_service_hd_textures_restage();
void core_service_hd_textures_observe_draw(int page, int clut_x, int clut_y, const i32 uv_rect[4], u32 texture_window,
                                           int semi);
void core_service_hd_textures_set_renderer_ops(const HdTextureRendererOps* ops);
int core_service_hd_textures_acquire_gl_draw(u16 texpage, u16 clut_x, u16 clut_y, const i32 uv_rect[4],
                                             u32 texture_window, int semi, GpuHdTextureImage* image);
void core_service_hd_textures_release_image(GpuHdTextureImage* image);
void core_service_hd_textures_note_applied();
void core_service_hd_textures_note_gl_cache(int evicted);
void core_service_hd_textures_suppress_dumps(int on);
// The overlay loader's hooks. Its turn at every dispatch and interpreted call is the flag's test in place.
// Without the loader nothing runs natively and nothing is captured; BIOS modules get no callback table,
// the cache paths no architecture tag, and no compiler is found.
inline i32 core_service_overlay_dispatch(CPUState* cpu, u32 address)
{
    return g_overlay_loader_live ? g_core_service_hooks.overlays.dispatch(cpu, address) : 0;
}
inline i32 core_service_overlay_call_native(CPUState* cpu, u32 target)
{
    return g_overlay_loader_live ? g_core_service_hooks.overlays.call_native(cpu, target) : 0;
}
u32 core_service_overlay_resident_crc_at(u32 physical_address, u32* out);  // writes 0 to `out` without the loader
inline u32 core_service_overlay_inprogress()                               // every interrupt delivery's record asks
{
    return g_core_service_hooks.overlays.inprogress ? g_core_service_hooks.overlays.inprogress() : 0;
}
void core_service_overlay_note_code_write();
void core_service_overlay_active_write_check(u32 offset, u32 len);
void core_service_overlay_resync_validation_after_restore();
inline void core_service_overlay_escape_fixup(u64 exception_epoch)  // at every interrupt's return
{
    if (g_core_service_hooks.overlays.escape_fixup)
        g_core_service_hooks.overlays.escape_fixup(exception_epoch);
}
void core_service_overlay_scheduler_escape_fixup();
int core_service_overlay_thread_switch_bail();
// The call fingerprint log of interpreted runs: r0 to r31, hi and lo before the run, a record after it.
constexpr int CORE_FP_REGS = 34;
inline int core_service_overlay_fp_enabled()
{
    return g_core_service_hooks.overlays.fp_enabled ? g_core_service_hooks.overlays.fp_enabled() : 0;
}
inline void core_service_overlay_fp_snap(u32 out[CORE_FP_REGS], const CPUState* cpu)
{
    g_core_service_hooks.overlays.fp_regs_snap(out, cpu);
}
inline void core_service_overlay_fp_log(u32 address, const u32 in_regs[CORE_FP_REGS], const CPUState* cpu)
{
    g_core_service_hooks.overlays.fp_log(address, in_regs, cpu, 0);
}
void core_service_overlay_capture_before_dma(u32 ram_address, u32 length);
void core_service_overlay_capture_on_dma(u32 ram_address, u32 length, const u8* host);
const OverlayCallbacks* core_service_overlay_callbacks();  // null without the loader
const char* core_service_overlay_arch_abi();               // "" without the loader
int core_service_overlay_toolchain_available();
int core_service_codegen_host_apply(TrenloLauncherCGameInfo* info, const CodegenHostConfig* config);
// Without the host there is no build to start: the run ends as failed (exit code 1).
[[noreturn]] void core_service_codegen_host_relaunch_or_exit(const char* disc_path);
void core_service_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc, char** argv);

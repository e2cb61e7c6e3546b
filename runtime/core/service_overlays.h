// The overlay loader's group of the console's service table, with overlay capture and the code-generation
// host beside it: the routines the console calls into the loader, which it installs when the program starts,
// and the switches it sets that the console's hot paths test. Each service's group is its own object in its
// own header, with no aggregate of them all, so a file that reaches the loader sees and rebuilds for no other
// service's group. An empty slot does nothing and answers 0, so the console runs the same without the loader.
#pragma once

#include "core/bus.h"
#include "psx_types.h"

struct CPUState;
struct OverlayCallbacks;
struct TrenloLauncherCGameInfo;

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
extern CoreOverlayHooks g_core_service_overlays;

// The loader installs its group with this, leaving the other services' as they are; null empties it.
void core_service_install_overlays(const CoreOverlayHooks* hooks);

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

// The group's routines as plain functions, for callers and for the generated code's slot table. The
// loader's turn at every dispatch and interpreted call is the flag's test in place. Without the loader
// nothing runs natively and nothing is captured; BIOS modules get no callback table, the cache paths no
// architecture tag, and no compiler is found.
inline i32 core_service_overlay_dispatch(CPUState* cpu, u32 address)
{
    return g_overlay_loader_live ? g_core_service_overlays.dispatch(cpu, address) : 0;
}
inline i32 core_service_overlay_call_native(CPUState* cpu, u32 target)
{
    return g_overlay_loader_live ? g_core_service_overlays.call_native(cpu, target) : 0;
}
u32 core_service_overlay_resident_crc_at(u32 physical_address, u32* out);  // writes 0 to `out` without the loader
inline u32 core_service_overlay_inprogress()                               // every interrupt delivery's record asks
{
    return g_core_service_overlays.inprogress ? g_core_service_overlays.inprogress() : 0;
}
void core_service_overlay_note_code_write();
void core_service_overlay_active_write_check(u32 offset, u32 len);
void core_service_overlay_resync_validation_after_restore();
inline void core_service_overlay_escape_fixup(u64 exception_epoch)  // at every interrupt's return
{
    if (g_core_service_overlays.escape_fixup)
        g_core_service_overlays.escape_fixup(exception_epoch);
}
void core_service_overlay_scheduler_escape_fixup();
int core_service_overlay_thread_switch_bail();
// The call fingerprint log of interpreted runs: r0 to r31, hi and lo before the run, a record after it.
constexpr int CORE_FP_REGS = 34;
inline int core_service_overlay_fp_enabled()
{
    return g_core_service_overlays.fp_enabled ? g_core_service_overlays.fp_enabled() : 0;
}
inline void core_service_overlay_fp_snap(u32 out[CORE_FP_REGS], const CPUState* cpu)
{
    g_core_service_overlays.fp_regs_snap(out, cpu);
}
inline void core_service_overlay_fp_log(u32 address, const u32 in_regs[CORE_FP_REGS], const CPUState* cpu)
{
    g_core_service_overlays.fp_log(address, in_regs, cpu, 0);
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

#include "startup/session_end.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <SDL.h>

#include "core/env.h"
#include "core/frame_count.h"
#include "core/host_services.h"
#include "debug/debug_server.h"
#include "devices/memcard_files.h"
#include "execution/dirty_ram.h"
#include "execution/fntrace.h"
#include "execution/precise_slice.h"
#include "execution/scheduler.h"
#include "execution/traps.h"
#include "frontend/audio/audio_output.h"
#include "frontend/input/mouse_policy.h"
#include "frontend/input/player_devices.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_settings.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "gpu/renderer_coherence.h"
#include "mods/mod_netplay_plans.h"
#include "netplay/netplay.h"
#include "netplay/netplay_host.h"
#include "netplay/netplay_session.h"
#include "overlays/autocompile.h"
#include "overlays/overlay_autocapture.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_diagnostics.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_state.h"
#include "overlays/pump_hooks.h"
#include "platform/crash_signals.h"
#include "platform/process.h"
#include "renderer_sw/sw_renderer.h"
#include "startup/entry_state.h"
#include "startup/session.h"
#include "startup/session_video.h"

namespace {

constexpr u64 kExitTraceTail = 128;
constexpr int kStackWords = 40;
// How long a session that ended on its own waits for its overlay compile.
constexpr u64 kCompileFinishMs = 5 * 60 * 1000;

u64 ms_until(u64 deadline)
{
    const u64 now = psx_host_mono_ms();
    return deadline > now ? deadline - now : 0;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

}  // namespace

std::string exit_trace_json(const CPUState* cpu)
{
    u32 sp = cpu->gpr[29];
    std::string out =
        format("{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
               "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
               cpu->next_pc, cpu->gpr[31], sp, static_cast<unsigned long long>(g_fntrace_seq));
    u64 n = g_fntrace_seq < kExitTraceTail ? g_fntrace_seq : kExitTraceTail;
    for (u64 k = g_fntrace_seq - n; k < g_fntrace_seq; k++) {
        const PsxFnTraceEntry& e = g_fntrace_ring[k & (kPsxFnTraceRingEntries - 1)];
        out += format("    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                      "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                      static_cast<unsigned long long>(k), e.frame, e.target, e.ra, e.sp, e.a0, e.a1,
                      k + 1 < g_fntrace_seq ? "," : "");
    }
    out += "  ],\n  \"stack\": [\n";
    u32 base = (sp & ~3u) - 64;
    for (int i = 0; i < kStackWords; i++) {
        u32 address = base + 4u * static_cast<u32>(i);
        u32 value = cpu->read32 ? cpu->read32(address) : 0;
        out +=
            format("    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", address, value, i + 1 < kStackWords ? "," : "");
    }
    out += "  ]\n}\n";
    return out;
}

void write_exit_trace(const CPUState* cpu)
{
    std::string text = exit_trace_json(cpu);
    std::FILE* f = std::fopen("psx_cps_exit_trace.json", "wb");
    if (!f)
        return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

void register_runtime_stop() { platform_set_runtime_stop(shutdown_runtime); }

void shutdown_runtime()
{
    psx_local_mouse_clear();
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    memcard_flush_all();
    // A compile run is stopped first, so that nothing it publishes races the last capture writes.
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    overlay_loader_shutdown();
    audio_output_close();
    close_player(local_player(0));
    debug_server_shutdown();
}

int session_end_normal(const CPUState* cpu)
{
    write_exit_trace(cpu);
    if (psx_env_on("PSX_EXIT_HALT"))
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
    std::printf("kivrel runtime: execution completed, PC=0x%08X\n", cpu->next_pc);
    std::printf("kivrel runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
                "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
                static_cast<unsigned long long>(g_slice_fired), static_cast<unsigned long long>(g_slice_irq_taken),
                static_cast<unsigned long long>(g_dirty_ram_insns_run), g_slice_exit_pc, g_slice_exit_reason,
                g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text,
                g_slice_exit_want);
    // The session's overlay counts, said last: after a compile still running has ended and the last
    // capture is written.
    std::string overlay_lines;
    OverlayLoaderStatus overlays = {};
    overlay_loader_get_status(&overlays, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
    if (overlays.active) {
        const OverlayLoaderCounters& c = overlay_loader_counters();
        overlay_lines =
            format("kivrel: overlay session: %llu native calls, %llu modules loaded, %llu blocks captured\n",
                   static_cast<unsigned long long>(c.native_calls), static_cast<unsigned long long>(c.dlls_loaded),
                   static_cast<unsigned long long>(c.captured_blocks));
        if (const char* last = overlay_loader_last_msg(); last && last[0])
            overlay_lines += format("kivrel: overlay loader: %s\n", last);
    }
    std::fflush(stdout);
    // The game ended on its own, not at the player's or a signal's word: a compile still running may end,
    // then the code that ran since the last capture is captured and compiled too, so that the next run
    // finds it all built. One bound covers every wait.
    const u64 deadline = psx_host_mono_ms() + kCompileFinishMs;
    const PsxCodeProvider* provider = code_provider_active();
    while (autocompile_finish(ms_until(deadline)) && !platform_soft_exit_pending() &&
           overlay_autocapture_game_ended(provider, frame_count_read())) {
    }
    shutdown_runtime();
    std::fputs(overlay_lines.c_str(), stdout);
    std::fflush(stdout);
    session_host_teardown();
    return 0;
}

bool session_lobby_route_due() { return psx_return_to_lobby_requested() && g_netplay_from_lobby; }

void teardown_game_session_keep_lobby()
{
    // A session that presented without vsync for the match waits for it again (the netplay end has
    // usually done this already).
    if (g_netplay_vsync_forced_off) {
        g_netplay_vsync_forced_off = 0;
        netplay_host_apply_present_cadence();
    }
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    memcard_flush_all();
    audio_output_close();
    close_player(local_player(0));
    // The renderer, the in-game menu and the windows go before the lobby hears of the end; SDL stays up
    // until the lobby has been left.
    session_host_close();
    g_session_video.netplay_sw_gpu_locked = g_session_video.netplay_gl_present =
        g_session_video.netplay_sim_native_scale = 0;
    g_renderer_coherence->set_cpu_auth_dual(0);
    sw_set_faithful_authority(0);
    psx_lobby_set_ready(0);
    psx_lobby_clear_launch_pending();
    psx_clear_return_to_lobby();
}

bool session_launcher_route_due() { return psx_return_to_lobby_requested() && !g_netplay_from_lobby; }

int session_end_for_launcher(int argc, char** argv)
{
    psx_clear_return_to_lobby();
    std::fflush(stdout);
    shutdown_runtime();
    session_host_teardown();
    std::vector<char*> args(argv, argv + (argc > 0 ? argc : 0));
    // Without arguments the program is named by its own link, so that the option does not become argv[0].
    static char s_self[] = "/proc/self/exe";
    if (args.empty())
        args.push_back(s_self);
    static char s_launcher[] = "--launcher";
    if (std::none_of(args.begin() + 1, args.end(), [](const char* a) { return std::strcmp(a, s_launcher) == 0; }))
        args.push_back(s_launcher);
    std::fprintf(stderr, "kivrel: returning to the launcher\n");
    psx_relaunch_self(static_cast<int>(args.size()), args.data());
    std::fprintf(stderr, "kivrel: cannot start the launcher again: %s\n", std::strerror(errno));
    return 1;
}

int session_end_for_lobby()
{
    teardown_game_session_keep_lobby();
    KivrelV4::mod_runtime_end_netplay();
    psx_lobby_disconnect();
    SDL_Quit();
    return 0;
}

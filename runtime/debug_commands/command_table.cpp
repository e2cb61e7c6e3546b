/*
 * Gathers the rows of every command family into one ordered list and registers them with the debug
 * server. Each family function returns a table that ends in a null row, and debug_command_families
 * pairs it with a title. debug_commands_install walks that list in order and hands each table to
 * the server, so the position of a family decides which row is kept when two share a name. A
 * static flag remembers whether the registration succeeded.
 */
#include "debug_commands/command_table.h"

#include "debug/debug_request.h"
#include "debug_commands/cmd_tables.h"
#include "debug_commands/hd_texture_commands.h"

namespace {

// These two handlers are defined elsewhere; only their rows stand here, closed by the null row.
const DebugCommand s_commands[] = {
    {"ping", handle_ping},
    {"frame", handle_frame},
    {nullptr, nullptr},
};

}  // namespace

// `count` may be null for a caller that wants only the pointer. The array is static, so the
// pointer stays valid after the return.
const DebugCommandFamily* debug_command_families(int* count)
{
    // Filled on the first call, when the family functions run. Moving an entry can change which
    // handler answers a name that appears twice.
    static const DebugCommandFamily s_families[] = {
        {"Liveness: answered without the token", s_commands},
        {"HD textures: the texture pack's session, its uploads and dumps", hd_texture_commands()},
        {"Guest profiling", cmd_profile_commands()},
        {"Runtime switches and statistics", cmd_runtime_commands()},
        {"Lockstep and parity traces", cmd_lockstep_commands()},
        {"The machine: registers, RAM, fingerprints and the frame recorder", cmd_machine_commands()},
        {"The GPU and PGXP", cmd_gpu_commands()},
        {"Host timing", cmd_host_commands()},
        {"Host input, the host pause and the game menu's host", cmd_input_commands()},
        {"The display and presentation", cmd_present_commands()},
        {"Widescreen and mods", cmd_widescreen_commands()},
        {"Guest memory, VRAM and code inspection", cmd_vram_commands()},
        {"The renderer's rings, reports and switches", cmd_renderer_commands()},
        {"Stereo and OpenXR", cmd_stereo_commands()},
        {"Interrupts, timers and DMA", cmd_device_commands()},
        {"The CD-ROM drive", cmd_cdrom_commands()},
        {"The serial port and memory cards", cmd_sio_commands()},
        {"The SPU and host audio", cmd_audio_commands()},
        {"The guest's thread contexts and the dirty-RAM interpreter", cmd_guest_commands()},
        {"The function trace, unknown dispatches and kernel calls", cmd_fntrace_commands()},
        {"The guest's console, the BIOS image, the high-level hook's calls, the event blocks and the mask writes",
         cmd_kernel_commands()},
        {"Memory-card transactions, card reads and data stores, serial interrupts and card hand-offs",
         cmd_card_trace_commands()},
        {"The watch slots, the trace range tables and the trace rings", cmd_wtrace_commands()},
        {"The freeze check and the exception, DMA-hold, stack and dispatch rings", cmd_diag_ring_commands()},
        {"The cycle watch and the PC probes", cmd_watch_commands()},
        {"The MDEC decoder, the FMV settings, the CD-ROM sector timing and the capture freeze frame",
         cmd_mdec_commands()},
        {"The GPU's command records, the shaded-quad capture, the GTE registers and its trace rings",
         cmd_gpu_gte_commands()},
        {"The dispatcher's statistics and segment misses, and the function-trace filter", cmd_dispatch_commands()},
        {"The overlay loader's state, dumps and switches, and the autocompile pipeline", cmd_overlay_commands()},
        {"The game menu and disc tray, disc selection, and the CD-ROM load log, bursts and acceleration",
         cmd_disc_commands()},
        {"The instruction freeze, the register and call/return watches and the event ring", cmd_freeze_commands()},
        {"Pad overrides and the input route", cmd_pad_commands()},
        {"Save states, turbo, the dirty-RAM break and quit", cmd_control_commands()},
        {"The frame history and the display ring", cmd_history_commands()},
        {"Screenshots and image dumps", cmd_image_commands()},
        {"The video settings and dynamic resolution", cmd_video_commands()},
    };
    // Derived from the array itself, so a new family needs no second edit.
    if (count)
        *count = static_cast<int>(sizeof s_families / sizeof s_families[0]);
    return s_families;
}

// After a fully successful run, further calls return at once.
void debug_commands_install()
{
    static bool s_installed = false;
    if (s_installed)
        return;
    int count = 0;
    const DebugCommandFamily* families = debug_command_families(&count);
    // Starts the flag at true so the loop can combine the results into it.
    s_installed = true;
    // The call stands left of &&, so a refused family does not keep the later ones from being
    // registered. If the second of three is refused, the flag goes true, false, false while the
    // third is still added; ending false, it lets a later call go through the list again.
    for (int i = 0; i < count; ++i)
        s_installed = debug_server_add_commands(families[i].rows) && s_installed;
}

#include "debug_commands/command_table.h"

#include "debug/debug_request.h"
#include "debug_commands/cmd_tables.h"
#include "debug_commands/hd_texture_commands.h"

namespace {

const DebugCommand s_commands[] = {
    {"ping", handle_ping},
    {"frame", handle_frame},
    {nullptr, nullptr},
};

}  // namespace

void debug_commands_install()
{
    static bool s_installed = false;
    if (!s_installed)
        s_installed =
            debug_server_add_commands(s_commands) && debug_server_add_commands(hd_texture_commands()) &&
            debug_server_add_commands(cmd_profile_commands()) && debug_server_add_commands(cmd_runtime_commands()) &&
            debug_server_add_commands(cmd_lockstep_commands()) && debug_server_add_commands(cmd_machine_commands()) &&
            debug_server_add_commands(cmd_gpu_commands()) && debug_server_add_commands(cmd_host_commands()) &&
            debug_server_add_commands(cmd_input_commands()) && debug_server_add_commands(cmd_present_commands()) &&
            debug_server_add_commands(cmd_widescreen_commands()) && debug_server_add_commands(cmd_vram_commands()) &&
            debug_server_add_commands(cmd_renderer_commands()) && debug_server_add_commands(cmd_stereo_commands()) &&
            debug_server_add_commands(cmd_device_commands()) && debug_server_add_commands(cmd_cdrom_commands()) &&
            debug_server_add_commands(cmd_sio_commands()) && debug_server_add_commands(cmd_audio_commands()) &&
            debug_server_add_commands(cmd_guest_commands()) && debug_server_add_commands(cmd_fntrace_commands()) &&
            debug_server_add_commands(cmd_kernel_commands()) && debug_server_add_commands(cmd_card_trace_commands()) &&
            debug_server_add_commands(cmd_wtrace_commands()) && debug_server_add_commands(cmd_diag_ring_commands()) &&
            debug_server_add_commands(cmd_watch_commands()) && debug_server_add_commands(cmd_mdec_commands()) &&
            debug_server_add_commands(cmd_gpu_gte_commands()) && debug_server_add_commands(cmd_dispatch_commands()) &&
            debug_server_add_commands(cmd_overlay_commands()) && debug_server_add_commands(cmd_disc_commands()) &&
            debug_server_add_commands(cmd_freeze_commands()) && debug_server_add_commands(cmd_pad_commands()) &&
            debug_server_add_commands(cmd_control_commands()) && debug_server_add_commands(cmd_history_commands()) &&
            debug_server_add_commands(cmd_image_commands()) && debug_server_add_commands(cmd_video_commands());
}

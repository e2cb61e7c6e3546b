#include "debug_commands/command_table.h"

#include "core/frame_count.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug_commands/hd_texture_commands.h"
#include "execution/segment_miss.h"
#include "execution/unknown_dispatch.h"

namespace {

void handle_ping(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
                          "\"dispatch_miss_unique\":%d,\"segment_miss_total\":%llu}",
                          id, static_cast<unsigned long long>(s_frame_count),
                          static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
                          static_cast<int>(crash_trace_unknown_unique_count()),
                          static_cast<unsigned long long>(psx_segment_miss_total()));
}

void handle_frame(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, static_cast<unsigned long long>(s_frame_count));
}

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
        s_installed = debug_server_add_commands(s_commands) && debug_server_add_commands(hd_texture_commands());
}

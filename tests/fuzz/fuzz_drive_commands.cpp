// A request for the commands that drive the game from the fuzzer: the first byte picks a command of the
// pad, run-control, history, image and video tables, the rest are the request's arguments, run as the
// server runs a row once the token is checked. The clamps, the route's bounds, the memory windows, the
// buffer rows and the level lists must hold for any value. Three rows stay out: quit ends the process,
// video_set writes the user's settings file, and the wide surface's shot takes 256 MiB a run.
#include <cstring>
#include <vector>

#include "debug_commands/cmd_tables.h"
#include "fuzz_command_row.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static std::vector<const DebugCommand*> rows;
    if (rows.empty())
        for (const DebugCommand* table : {cmd_pad_commands(), cmd_control_commands(), cmd_history_commands(),
                                          cmd_image_commands(), cmd_video_commands()})
            for (const DebugCommand* row = table; row->name; ++row)
                if (std::strcmp(row->name, "quit") != 0 && std::strcmp(row->name, "video_set") != 0 &&
                    std::strcmp(row->name, "screenshot_wide_hires") != 0)
                    rows.push_back(row);
    fuzz_run_command_row(&rows, {}, data, size);
    return 0;
}

}  // namespace KV_TEST_FILE

// Every debug command from the fuzzer, through the command table the server looks rows up in: the first
// two bytes pick a row of all the families, the rest are the request's arguments, run as the server runs
// a row once the token is checked. The session is a console as a session build leaves it before the guest
// runs (the tests' ROM loaded, the CPU powered on and registered with the server, the devices and the GPU
// at their boot state), with nothing else set up: no disc, no overlay cache scanned, no renderer context,
// the recorders empty, and the debug folder in the scratch folder for the commands that write files.
// Whatever the arguments and whatever earlier inputs left, each row answers with the request's id, in
// time (libFuzzer's time-out is a hang).
// Three rows stay out: quit ends the process, video_set writes the user's settings file, and the wide
// surface's shot takes 256 MiB a run.
#include <cstring>
#include <vector>

#include "core/diag_rings.h"
#include "debug/debug_output.h"
#include "debug/debug_server.h"
#include "debug_commands/command_table.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz_command_row.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static std::vector<const DebugCommand*> rows;
    if (rows.empty()) {
        static TempDir rom_folder;
        static CPUState cpu;
        test_machine_boot(&cpu, rom_folder);
        debug_server_set_cpu(&cpu);
        // Where a session's server puts its files and the core's named outputs (the event ring's dump).
        debug_output_set_folder(fuzz_scratch_folder().c_str());
        diag_rings_set_output_folder(fuzz_scratch_folder().c_str());
        int count = 0;
        const DebugCommandFamily* families = debug_command_families(&count);
        for (int i = 0; i < count; ++i)
            for (const DebugCommand* row = families[i].rows; row->name; ++row)
                if (std::strcmp(row->name, "quit") != 0 && std::strcmp(row->name, "video_set") != 0 &&
                    std::strcmp(row->name, "screenshot_wide_hires") != 0)
                    rows.push_back(row);
    }
    fuzz_run_command_row(&rows, {}, data, size);
    return 0;
}

}  // namespace KV_TEST_FILE

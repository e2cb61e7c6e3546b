// A trace or kernel request from the fuzzer: the first byte picks a command of the trace tables, the
// rest are the request's arguments, run as the server runs a row once the token is checked. The clamps,
// the sequence windows, the range tables, the probe lists and the guest RAM reads must hold for any value.
#include <vector>

#include "debug_commands/cmd_tables.h"
#include "fuzz_command_row.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static std::vector<const DebugCommand*> rows;
    fuzz_run_command_row(&rows,
                         {cmd_fntrace_commands(), cmd_kernel_commands(), cmd_card_trace_commands(),
                          cmd_wtrace_commands(), cmd_diag_ring_commands(), cmd_watch_commands(), cmd_mdec_commands()},
                         data, size);
    return 0;
}

}  // namespace KV_TEST_FILE

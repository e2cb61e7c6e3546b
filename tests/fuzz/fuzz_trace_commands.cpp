// A trace or kernel request from the fuzzer: the first byte picks a command of the trace tables, the
// rest are the request's arguments, run as the server runs a row once the token is checked. The clamps,
// the sequence windows, the range tables, the probe lists and the guest RAM reads must hold for any value.
#include <string>
#include <vector>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static std::vector<const DebugCommand*> rows;
    if (rows.empty())
        for (const DebugCommand* table :
             {cmd_fntrace_commands(), cmd_kernel_commands(), cmd_card_trace_commands(), cmd_wtrace_commands(),
              cmd_diag_ring_commands(), cmd_watch_commands(), cmd_mdec_commands()})
            for (const DebugCommand* row = table; row->name; ++row)
                rows.push_back(row);
    if (size < 1)
        return 0;
    const DebugCommand& row = *rows[data[0] % rows.size()];
    // The server hands a handler at most 8,191 bytes of request.
    const std::string args(reinterpret_cast<const char*>(data + 1), size - 1 < 4096 ? size - 1 : 4096);
    const std::string request = std::string("{\"cmd\":\"") + row.name + "\",\"id\":1" + args + "}";
    std::string reply;
    debug_server_run_row(row, request.c_str(), &reply);
    return 0;
}

// A command run in this process as the server runs it once the token is checked, for the handler tests.
#pragma once

#include <string>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug_commands/command_table.h"

// The reply of command `name` to a request with id 7 and the members `args` (each ",\"key\":value").
inline std::string command_run(const char* name, const std::string& args = "")
{
    debug_commands_install();
    const DebugCommand* row = debug_command_find(name);
    if (!row)
        return std::string("no row ") + name;
    const std::string request = std::string("{\"cmd\":\"") + name + "\",\"id\":7" + args + "}";
    std::string reply;
    if (!debug_server_run_row(*row, request.c_str(), &reply))
        return "not run";
    return reply;
}

// The debug server's commands: one table of rows (name, handler) that start-up registers with the server.
#pragma once

#include "debug/debug_request.h"

// Registers the command table; start-up calls it while it builds the session, before the server starts.
void debug_commands_install();

// The command families in the order they are registered (the first row of a name wins): a one-line title
// and the family's rows. docs/DEBUG_COMMANDS.md lists them, and a test keeps that list true.
struct DebugCommandFamily {
    const char* title;
    const DebugCommand* rows;
};
// The families; `count` receives how many there are.
const DebugCommandFamily* debug_command_families(int* count);

// The debug server's commands: one table of rows (name, handler) that start-up registers with the server.
#pragma once

// Registers the command table; start-up calls it while it builds the session, before the server starts.
void debug_commands_install();

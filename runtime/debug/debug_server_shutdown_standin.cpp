// Stand-in until the debug server is started by anything: with no server running there is nothing to stop.
#include "debug/debug_server.h"

void debug_server_shutdown() {}

// Planted by the link test into a copy of the machine state's library: the console calling the debug
// server above it by name instead of through its group of the service table.
void debug_server_poll();

void planted_core_call() { debug_server_poll(); }

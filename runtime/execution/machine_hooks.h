// Execution's side of the machine's table (core/execution_hooks.h): the calls the bus, the clock and
// the devices make up into execution. Start-up fills it first of all, before the guest runs.
#pragma once

// Fills every slot of g_core_execution_hooks; calling it again changes nothing.
void execution_register_machine_hooks();

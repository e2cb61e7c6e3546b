// Compiled into every test, benchmark and fuzz program (not into the support library, whose objects join a
// link only when named): before main, execution fills the machine's table of calls up into it, as the
// program's start-up fills it. The machine and the devices sit below execution and cannot name it.
#include "execution/machine_hooks.h"

namespace {
const bool s_machine_hooks_registered = (execution_register_machine_hooks(), true);
}  // namespace

// Compiled into every test, benchmark and fuzz program that links all the services (not into the console's
// own test programs, which link some or none): before main, each service's table of what it asks of the
// others is filled, and the host services hold the runtime's orderly stop, as the program's start-up fills
// them first of all. No service names another, and nothing below start-up names start-up.
#include "startup/console_services.h"
#include "startup/session_end.h"

namespace {
const bool s_service_calls_registered = (register_service_calls(), register_runtime_stop(), true);
}  // namespace

// Compiled into every test, benchmark and fuzz program that links all the services (not into the console's
// own test programs, which link some or none): before main, each service's table of what it asks of the
// others is filled, as the program's start-up fills it first of all. No service names another.
#include "startup/console_services.h"

namespace {
const bool s_service_calls_registered = (register_service_calls(), true);
}  // namespace

// Compiled into every test program (kv_folder_tests): the tests, and the programs they start, reach no
// D-Bus session bus. Without one, the D-Bus library that SDL's video set-up loads would start a bus for
// the session by forking the program while its threads run (under a sanitizer the fork's child waits for
// good on an allocator lock another thread held, and the run waits for that child) and leave the bus
// running after the test; with a desktop's bus, the tests would reach the user's session. An address where
// nothing listens makes each connection fail at once, as on a machine without a session.
#include <cstdlib>

namespace {
const bool s_no_session_bus =
    (setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvarion-tests-have-no-session-bus", 1), true);
}  // namespace

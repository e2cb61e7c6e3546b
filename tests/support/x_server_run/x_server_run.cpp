// Runs a test program on an X server of its own, for the test registrations that run a whole program on
// one: `kv_x_server_run [--screen WIDTHxHEIGHTxDEPTH] <program> <argument>...`. The server is the tests'
// own TestXServer, on a display no other run's server can take, and it ends when the program does; the
// exit code is the program's, or 1 with a line saying why when the server or the program did not start.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/x_server.h"

int main(int argc, char** argv)
{
    int first = 1;
    std::string screen = "1280x1024x24";
    if (argc > 2 && std::strcmp(argv[1], "--screen") == 0) {
        screen = argv[2];
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: kv_x_server_run [--screen WIDTHxHEIGHTxDEPTH] <program> <argument>...\n");
        return 2;
    }
    TestXServer x(false, screen);
    if (x.display() < 0) {
        std::fprintf(stderr, "kv_x_server_run: the X server did not start\n");
        return 1;
    }
    setenv("DISPLAY", x.name().c_str(), 1);
    // The server keeps no list of who may connect: no cookie is needed, and none of another display's used.
    unsetenv("XAUTHORITY");
    unsetenv("WAYLAND_DISPLAY");
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("kv_x_server_run: fork");
        return 1;
    }
    if (child == 0) {
        // The program ends with this run, however it is ended (a test's time-out kills this process).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "kv_x_server_run: cannot run %s: %s\n", argv[first], std::strerror(errno));
        _exit(1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

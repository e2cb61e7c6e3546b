#include "platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

void platform_exit(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

void platform_relaunch_self(int argc, char** argv)
{
    static char self[] = "/proc/self/exe";
    std::vector<char*> args;
    if (argc <= 0)
        args.push_back(self);
    for (int i = 0; i < argc; i++)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    std::fflush(nullptr);
    execv("/proc/self/exe", args.data());
}

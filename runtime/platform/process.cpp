#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

void platform_exit(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

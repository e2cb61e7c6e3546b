// The launcher's relaunch path: kept from the job that closed the launcher until start-up asks for it.
#include "launcher/relaunch_path.h"

#include <cstdio>

namespace {
char s_relaunch_exe[512];
}  // namespace

int trenlo_launcher_relaunch_exe(char* buffer, int size)
{
    if (!buffer || size <= 0 || !s_relaunch_exe[0])
        return 0;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", s_relaunch_exe);
    return 1;
}

void trenlo_launcher_record_relaunch_exe(const char* path)
{
    std::snprintf(s_relaunch_exe, sizeof s_relaunch_exe, "%s", path ? path : "");
}

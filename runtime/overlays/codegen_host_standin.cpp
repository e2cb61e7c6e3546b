// Stand-in for the rest of the code-generation host until it is built: nothing is generated or rebuilt, so
// apply leaves the launcher's record as it was, and a relaunch, which has no build to start, ends the run
// as failed.
#include "overlays/codegen_host.h"

#include <cstdio>

#include "platform/process.h"

int kivrel_codegen_host_apply(TrenloLauncherCGameInfo*, const CodegenHostConfig*) { return 0; }

void kivrel_codegen_host_relaunch_or_exit(const char*)
{
    std::fprintf(stderr, "kivrel-codegen: relaunch requested but no path\n");
    platform_exit(1);
}

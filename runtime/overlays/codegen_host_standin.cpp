// Stand-in for the rest of the code-generation host until it is built: nothing is generated or rebuilt, so
// apply leaves the launcher's record as it was, a relaunch, which has no build to start, ends the run as
// failed, and no toolchain is resolved, so none is ready.
#include "overlays/codegen_host.h"
#include "overlays/codegen_host_toolchain.h"

#include <cstdio>

#include "platform/process.h"

char g_tc_repair_note[320];

int kivrel_codegen_host_apply(TrenloLauncherCGameInfo*, const CodegenHostConfig*) { return 0; }

void kivrel_codegen_host_relaunch_or_exit(const char*)
{
    std::fprintf(stderr, "kivrel-codegen: relaunch requested but no path\n");
    platform_exit(1);
}

bool host_toolchain_is_ready() { return false; }

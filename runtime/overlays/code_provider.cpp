// The compiler tier and the code provider. The one provider serves both tiers: the tier only decides
// which command start-up configures. tcc builds no C++ and the modules are C++, so on the tcc tier no
// command is found and overlay gaps go to the interpreter.
#include "overlays/code_provider.h"

#include <cstdio>
#include <cstring>

#include "core/env.h"
#include "overlays/autocompile.h"
#include "overlays/pump_hooks.h"

namespace {

const PsxCodeProvider s_gcc = {"gcc",
                               autocompile_configured,
                               autocompile_request,
                               autocompile_busy,
                               autocompile_poll_main,
                               autocompile_clean_runs};

int s_active = 0;
char s_resolution[256];

int wanted(const char* name)
{
    if (!name)
        return OVERLAY_BACKEND_AUTO;
    if (std::strcmp(name, "gcc") == 0)
        return OVERLAY_BACKEND_GCC;
    if (std::strcmp(name, "tcc") == 0)
        return OVERLAY_BACKEND_TCC;
    if (std::strcmp(name, "auto-no-gcc") == 0)
        return OVERLAY_BACKEND_AUTO_NO_GCC;
    if (std::strcmp(name, "auto") == 0)
        return OVERLAY_BACKEND_AUTO;
    return 0;
}

void backend_log(const char* want, const char* effective, int gcc_toolchain)
{
    std::snprintf(s_resolution, sizeof s_resolution, "backend resolved: want=%s effective=%s (gcc_toolchain=%d)", want,
                  effective, gcc_toolchain ? 1 : 0);
}

}  // namespace

const char* overlay_backend_name(int backend)
{
    switch (backend) {
    case OVERLAY_BACKEND_GCC:
        return "gcc";
    case OVERLAY_BACKEND_TCC:
        return "tcc";
    case OVERLAY_BACKEND_AUTO_NO_GCC:
        return "auto-no-gcc";
    default:
        return "auto";
    }
}

int overlay_backend_resolve(const char* configured, int gcc_toolchain)
{
    int want = wanted(psx_env_value("PSX_OVERLAY_BACKEND"));
    const char* override_text = psx_env_value("PSX_OVERLAY_BACKEND");
    if (!override_text || !override_text[0] || want == 0) {
        want = wanted(configured);
        if (want == 0)
            want = OVERLAY_BACKEND_AUTO;  // an unknown name is automatic
    }
    int result = want;
    if (want == OVERLAY_BACKEND_AUTO)
        result = gcc_toolchain ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC;
    else if (want == OVERLAY_BACKEND_AUTO_NO_GCC)
        result = OVERLAY_BACKEND_TCC;
    s_active = result;
    backend_log(overlay_backend_name(want), overlay_backend_name(result), gcc_toolchain);
    return result;
}

int overlay_backend_active() { return s_active; }

const char* overlay_backend_resolution() { return s_resolution; }

int code_provider_init(const char* configured, int gcc_toolchain)
{
    return overlay_backend_resolve(configured, gcc_toolchain);
}

const PsxCodeProvider* code_provider_active() { return &s_gcc; }

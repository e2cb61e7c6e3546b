// The plug-ins' call that opens an HD texture pack: the folder is the calling plug-in's own resource of
// the committed plan, never a path the plug-in passes, so a plug-in reaches only what the user selected.
#include <cstdio>
#include <string>

#include "mods/mod_runtime.h"
#include "mods/mod_service_calls.h"
#include "psx_mod_plugin.h"

using KivrelV4::mod_runtime_state;
using KivrelV4::RuntimeMods;

namespace {

constexpr size_t kResourcePathBytes = 4096;

// The path of the running plug-in's resource `resource`, as the plan committed it; empty when there is
// no running plug-in, no committed plan, no such resource or a path too long for the pack's buffers.
std::string running_plugin_resource_path(const char* resource)
{
    const RuntimeMods& m = mod_runtime_state();
    if (!resource || !*resource || !m.plan.ok || !m.ready || !m.running_plugin)
        return {};
    for (const KivrelV4::ModResolution::Resource& r : m.plan.resources) {
        if (r.package != m.running_plugin->package || r.feature != m.running_plugin->feature || r.id != resource)
            continue;
        std::string path = r.path.string();
        return path.size() < kResourcePathBytes ? path : std::string();
    }
    return {};
}

}  // namespace

extern "C" int psx_mod_set_hd_texture_pack(const char* resource, int replacements, int dumping)
{
    const std::string path = running_plugin_resource_path(resource);
    if (path.empty()) {
        std::fputs("kivrel: HD textures require a selected pack folder\n", stderr);
        return 0;
    }
    char error[512] = {};
    if (!g_mod_service_calls.hd_configure(path.c_str(), replacements, dumping, error, sizeof error)) {
        std::fprintf(stderr, "kivrel: HD textures: %s\n", error);
        return 0;
    }
    std::printf("kivrel: HD textures: %s (replacements %s, dumping %s)\n", path.c_str(), replacements ? "on" : "off",
                dumping ? "on" : "off");
    return 1;
}

// A committed plan that holds only the plug-ins a test names, as live options and plug-in calls find it
// while a game runs; the tests of live options and of the built-in plug-ins share it.
#pragma once

#include <string>

#include "mods/mod_options.h"
#include "mods/mod_runtime.h"

// An empty usable plan and no live option values.
inline void running_plan_start()
{
    KivrelV4::RuntimeMods& m = KivrelV4::mod_runtime_state();
    m.plan = KivrelV4::ModResolution{};
    m.plan.ok = true;
    m.ready = true;
    KivrelV4::reset_live_option_overrides();
}

inline void running_plan_add_plugin(const std::string& id, const std::string& package, const std::string& feature)
{
    KivrelV4::ModResolution::Plugin p;
    p.id = id;
    p.package = package;
    p.feature = feature;
    KivrelV4::mod_runtime_state().plan.plugins.push_back(p);
}

// The mod runtime as a run without a mods folder leaves it.
inline void running_plan_end() { KivrelV4::mod_runtime_initialize({}, "", 0, {}, nullptr); }

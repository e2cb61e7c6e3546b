// Mod options while a game runs: live option values that plug-ins take at once (rolled back when none
// accepts), the option and resource reads of a running plug-in, and the selection edits of the in-game
// menu and the launcher, which re-resolve the preview plan and report through the runtime's error text.
#include "mods/mod_options.h"
#include "mods/mod_service_calls.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "mods/mod_activation.h"
#include "mods/mod_netplay_profile.h"
#include "mods/mod_runtime.h"
#include "psx_mod_plugin.h"

namespace KivrelV4 {

namespace {

// Callbacks by plug-in id. The map is built on first use, so registering works even from another
// file's static initialiser.
std::map<std::string, PsxModOptionChangedCallback>& option_changed_plugins()
{
    static std::map<std::string, PsxModOptionChangedCallback> callbacks;
    return callbacks;
}

// Values set while the game runs, by live_option_key. An entry here hides the plan's own value
// until it is rolled back or reset_live_option_overrides drops it.
std::map<std::string, std::string>& live_option_values()
{
    static std::map<std::string, std::string> values;
    return values;
}

int s_vsync_forced_off = 0;  // a plug-in turned vsync off this process

std::set<std::string>& vsync_forced_features()
{
    static std::set<std::string> features;
    return features;
}

// 0x1F cannot appear in an id, so "a" + "b/c" and "a/b" + "c" never share a key.
std::string live_option_key(const std::string& package, const std::string& feature, const std::string& option)
{
    return package + '\x1F' + feature + '\x1F' + option;
}

bool plan_usable(const RuntimeMods& m) { return m.ready && m.plan.ok; }

// Copies `text` with its terminator when it fits; the buffer keeps an empty text otherwise.
int copy_out(const std::string& text, char* out, u32 size)
{
    // The terminator needs room too: a size of 4 takes "abc" but not "abcd". An empty text returns
    // 0 just like one that does not fit, and nothing is ever cut short.
    if (text.empty() || text.size() + 1 > size)
        return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

// True when the feature stands for its whole package, so edits go through the manager's
// package-level calls. An unknown feature gives false and takes the feature-level call, whose
// error is then reported.
bool whole_package_feature(const RuntimeMods& m, const std::string& package, const std::string& feature)
{
    const ModFeature* f = m.manager.selected_feature(package, feature);
    return f && f->legacy;
}

}  // namespace

// Works out the preview again after an edit; the plan in force, m.plan, is not touched. It also
// clears m.error, so a failing edit has to return before reaching this, or its message would be
// lost.
void refresh_preview(RuntimeMods& m)
{
    m.manager.check_packages(m.game_id);
    // With no disc path there is nothing to resolve against, so the preview becomes an empty
    // resolution.
    m.preview =
        m.disc_path.empty() ? ModResolution{} : m.manager.resolve(m.game_id, m.image_sha256, m.disc_digest, true);
    m.error.clear();
}

// Plug-ins are not told: their callbacks are not called when the overrides go.
void reset_live_option_overrides() { live_option_values().clear(); }

bool mod_feature_forced_vsync_off(const std::string& package, const std::string& feature)
{
    return vsync_forced_features().count(package + "/" + feature) != 0;
}

// Edits the selection and refreshes the preview. On failure the reason goes to m.error, the
// preview stays as it was and 0 is returned.
int feature_enable_impl(const char* package, const char* feature, int enable)
{
    if (!package || !feature)
        return 0;
    RuntimeMods& m = mod_runtime_state();
    std::string error;
    bool ok = true;
    const ModPackage* selected = m.manager.selected_package(package);
    // Only switching on is checked, so a feature whose textures fail the check can still be
    // switched off.
    if (enable && selected)
        ok = texture_install_check(*selected, feature, error, false);
    if (ok)
        ok = whole_package_feature(m, package, feature)
                 ? m.manager.set_enabled(package, enable != 0, &error)
                 : m.manager.set_feature_enabled(package, feature, enable != 0, &error);
    if (!ok) {
        m.error = error;
        return 0;
    }
    refresh_preview(m);
    return 1;
}

int feature_set_option_impl(const char* package, const char* feature, const char* option, const char* value)
{
    if (!package || !feature || !option || !value)
        return 0;
    RuntimeMods& m = mod_runtime_state();
    std::string error;
    bool ok = true;
    if (whole_package_feature(m, package, feature)) {
        ok = m.manager.set_option(package, option, value, &error);
    } else {
        // Turning replacements on first validates the texture folder of each resource of this
        // feature that names a texture game id. The first failure stops the loop and its message
        // becomes the error, with the option left unset. Other values of this option skip the
        // check.
        if (std::strcmp(option, "replacements") == 0 && std::strcmp(value, "true") == 0) {
            if (const ModPackage* selected = m.manager.selected_package(package)) {
                for (const ModResource& r : selected->resources) {
                    if (r.feature != feature || r.texture_game_id.empty())
                        continue;
                    const std::string folder = m.manager.feature_resource_path(package, feature, r.id).string();
                    char path[4096] = {}, message[1024] = {};
                    if (!g_mod_service_calls.hd_validate_install(folder.c_str(), r.texture_game_id.c_str(), path,
                                                                 sizeof path, message, sizeof message)) {
                        error = message;
                        ok = false;
                        break;
                    }
                }
            }
        }
        if (ok)
            ok = m.manager.set_feature_option(package, feature, option, value, &error);
    }
    if (!ok) {
        m.error = error;
        return 0;
    }
    refresh_preview(m);
    return 1;
}

}  // namespace KivrelV4

using namespace KivrelV4;

int psx_mod_register_option_changed_plugin(const char* id, PsxModOptionChangedCallback callback)
{
    if (!id || !id[0] || !callback)
        return 0;
    // One callback per id; a later registration replaces the earlier one.
    option_changed_plugins()[id] = callback;
    return 1;
}

int psx_mod_option_live_capable(const char* package, const char* feature)
{
    if (!package || !feature)
        return 0;
    const RuntimeMods& m = mod_runtime_state();
    // Looks at the plan in force, not the preview: a feature just enabled in the menu does not
    // count until it is in that plan.
    for (const ModResolution::Plugin& p : m.plan.plugins)
        if (p.package == package && p.feature == feature && option_changed_plugins().count(p.id))
            return 1;
    return 0;
}

int psx_mod_option_live_host_only(const char* package, const char* feature)
{
    if (!package || !feature)
        return 0;
    bool any = false;
    for (const ModResolution::Plugin& p : mod_runtime_state().plan.plugins) {
        if (p.package != package || p.feature != feature)
            continue;
        // One plug-in of the feature that is not host-only is enough for 0; a feature with no
        // plug-in in the plan gives 0 as well.
        if (!p.netplay_host_only)
            return 0;
        any = true;
    }
    return any ? 1 : 0;
}

// Returns 1 when a plug-in took the value, -1 when a netplay session forbids the change, and 0 for
// every other refusal.
int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value)
{
    if (!package || !feature || !option || !value)
        return 0;
    // In a netplay session only a feature that runs on the host alone may change: the peers' games
    // would part otherwise.
    if (psx_mod_netplay_session_active() && !psx_mod_option_live_host_only(package, feature))
        return -1;
    RuntimeMods& m = mod_runtime_state();
    if (!plan_usable(m) || !psx_mod_option_live_capable(package, feature))
        return 0;
    const std::string key = live_option_key(package, feature, option);
    std::map<std::string, std::string>& values = live_option_values();
    const auto old = values.find(key);
    const bool had = old != values.end();
    // Copied before the store below, which overwrites the text that `old` points at.
    const std::string old_value = had ? old->second : std::string();
    // Stored before the callbacks run, so a plug-in that reads the option from inside its callback
    // already sees the new value.
    values[key] = value;
    bool accepted = false;
    for (const ModResolution::Plugin& p : m.plan.plugins) {
        if (p.package != package || p.feature != feature)
            continue;
        const auto callback = option_changed_plugins().find(p.id);
        if (callback == option_changed_plugins().end())
            continue;
        ModPluginCallScope scope(&p, nullptr);
        // The callback stands left of the ||, so each registered plug-in of the feature is called
        // even after one has accepted; swapped round, the later ones would miss the change.
        accepted = callback->second(option, value) != 0 || accepted;
    }
    if (accepted)
        return 1;
    // Nobody accepted: the earlier override comes back, or the entry goes, so that reads fall
    // through to the plan's value again.
    if (had)
        values[key] = old_value;
    else
        values.erase(key);
    return 0;
}

int psx_mod_option_value(const char* package, const char* feature, const char* option, char* out, u32 size)
{
    // Cleared before any check, so a caller that ignores the result reads an empty text, not old
    // bytes.
    if (out && size)
        out[0] = '\0';
    const RuntimeMods& m = mod_runtime_state();
    if (!out || !size || !package || !feature || !option || !plan_usable(m))
        return 0;
    // A live override wins over the plan. One holding an empty text still wins, and the call then
    // returns 0.
    const auto live = live_option_values().find(live_option_key(package, feature, option));
    const std::string value = live != live_option_values().end()
                                  ? live->second
                                  : m.manager.feature_option_value(m.plan, package, feature, option);
    return copy_out(value, out, size);
}

int psx_mod_current_option_value(const char* option, char* out, int size)
{
    if (out && size > 0)
        out[0] = '\0';
    const RuntimeMods& m = mod_runtime_state();
    // Answers only while a plug-in is running, as the package and feature come from it. The sign
    // is tested before the cast below, where -1 would become 4294967295.
    if (!m.running_plugin || size <= 0)
        return 0;
    return psx_mod_option_value(m.running_plugin->package.c_str(), m.running_plugin->feature.c_str(), option, out,
                                static_cast<u32>(size));
}

int psx_mod_current_resource_path(const char* resource_id, char* out, u32 size)
{
    if (out && size)
        out[0] = '\0';
    const RuntimeMods& m = mod_runtime_state();
    if (!resource_id || !resource_id[0] || !out || !size || !plan_usable(m) || !m.running_plugin)
        return 0;
    // Package and feature must match the running plug-in too, so the same resource id in another
    // mod is not found.
    for (const ModResolution::Resource& r : m.plan.resources)
        if (r.package == m.running_plugin->package && r.feature == m.running_plugin->feature && r.id == resource_id)
            return copy_out(r.path.string(), out, size);
    return 0;
}

int psx_mod_set_hd_texture_dump(int enable)
{
    GpuHdTextureDiag diag = {};
    g_mod_service_calls.hd_get_diag(&diag);
    // Without a texture root the switch is left alone and 0 is returned.
    if (!diag.root || !diag.root[0])
        return 0;
    g_mod_service_calls.hd_set_dump_enabled(enable);
    return 1;
}

int psx_mod_reload_hd_texture_pack()
{
    char error[512] = {};
    const int result = g_mod_service_calls.hd_reload(error, sizeof error);
    if (!result)
        std::fprintf(stderr, "kivrel: HD textures: %s\n", error);
    return result;
}

int psx_mod_save_selection()
{
    const RuntimeMods& m = mod_runtime_state();
    if (!m.ready)
        return 0;
    std::string error;
    if (!m.manager.save_state(&error)) {
        std::fprintf(stderr, "kivrel: mods: could not save state.toml: %s\n", error.c_str());
        return 0;
    }
    return 1;
}

int psx_mod_feature_enable(const char* package, const char* feature, int enable)
{
    return feature_enable_impl(package, feature, enable);
}

int psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value)
{
    return feature_set_option_impl(package, feature, option, value);
}

int mod_runtime_vsync_forced_off() { return s_vsync_forced_off; }

void mod_runtime_note_vsync_forced_off()
{
    s_vsync_forced_off = 1;
    const RuntimeMods& m = mod_runtime_state();
    const ModResolution::Plugin* p = m.running_plugin;
    if (!p || p->package.empty() || p->feature.empty())
        return;
    const std::string key = p->package + "/" + p->feature;
    // insert reports whether the key is new, so the notice below is printed at most once per
    // feature in a process.
    if (!vsync_forced_features().insert(key).second)
        return;
    const ModFeature* f = m.manager.selected_feature(p->package, p->feature);
    // A feature whose manifest declares it stays silent, but it is already in the set, so
    // mod_feature_forced_vsync_off still reports it.
    if (f && f->vsync_off)
        return;
    std::printf("kivrel: mod %s forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; the "
                "launcher can show that only from now on, not before the first session\n",
                key.c_str());
}

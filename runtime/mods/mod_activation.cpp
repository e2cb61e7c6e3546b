/*
 * Turns a committed plan into running behaviour. Activation clears the previous session, arms
 * overrides, runs the plug-in callbacks and then builds the hook tables and the audio mix, while
 * main-executable writes wait for the dispatch of the trigger address. Savestate loads, vblanks,
 * audio mixing and disc requests also enter here, and they share one RuntimeMods state. A guard
 * that fails at the trigger sets a rejection flag, which keeps these paths off until
 * mod_runtime_main_writes_reset clears it.
 */
#include "mods/mod_activation.h"
#include "mods/mod_service_calls.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/code_tracking.h"
#include "core/execution_hooks.h"
#include "core/host_services.h"
#include "core/memory.h"
#include "core/service_mods.h"
#include "execution/instruction_sites.h"
#include "mods/func_override.h"
#include "mods/mod_gpu_hooks.h"
#include "mods/mod_hooks.h"
#include "mods/mod_netplay_profile.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "mods/pump_hooks.h"
#include "platform/launch_timing.h"
#include "spu/spu.h"
#include "widescreen/ws_scene.h"

using namespace KivrelV4;

int g_mod_load_wall_multiplier = -1;
int g_mod_load_release_frames = -1;
int g_mod_disc_speed_divisor = -1;
int g_mod_disc_instant_rate = -1;
int g_mod_texfilter = -1;
int g_mod_native_vblank_rate = 0;
int g_turbo_loads_enabled = 0;
int g_turbo_load_wall_multiplier = 0;
int g_turbo_load_release_frames = 6;
// Counts even when no plan is live, because the hook increments it before its own checks.
u64 g_mod_vblanks = 0;

namespace {

// Pairs a callback with the plug-in whose call context it must run under.
struct ActivePcmHook {
    ModPcmCallback callback = nullptr;
    u32 plugin = 0;  // index into the committed plan's plug-ins
};

// Filled by activation in plan order; the SPU overlay is set by this code only while the list has
// entries.
std::vector<ActivePcmHook> s_pcm_hooks;
// Backs the pointer that mod_runtime_activation_error returns, so that pointer holds only until
// the next activation clears the text.
std::string s_override_activation_error;
// A plan whose executable guard failed is never written, whatever loads follow, until a plan is installed.
bool s_main_writes_rejected = false;

// A failed arming sets plan.ok to false, so the paths that ask this stop together.
bool plan_live(const RuntimeMods& m) { return m.ready && m.plan.ok; }

bool plan_writes_main_exe(const RuntimeMods& m)
{
    for (const ModResolution::Write& w : m.plan.writes)
        if (w.target == ModPatchTarget::main_exe)
            return true;
    return false;
}

// Clears both records of arming, the package entries of the override table and the armed flag of
// each plug-in override.
void disarm_override_plugins()
{
    func_override_reset_package_armed();
    for (FunctionOverridePlugin& p : function_override_plugins())
        p.armed = false;
}

void clear_pcm_hooks()
{
    // An empty list means activation set no overlay, so the SPU is left alone. Otherwise the
    // overlay goes first, and the SPU no longer points at a mixer without hooks.
    if (!s_pcm_hooks.empty())
        spu_set_pcm_overlay(nullptr);
    s_pcm_hooks.clear();
}

// The trigger check runs at every dispatch, so its slot is filled only while writes of the main executable
// wait for the trigger: a plan without any (no mods, or only disc and plug-in changes) costs the dispatch
// nothing, and a run whose trigger is never dispatched (a disc started with no game entry) does not pay
// for it on every call to the end.
void refresh_dispatch_slot()
{
    const RuntimeMods& m = mod_runtime_state();
    void (*const slot)(u32) =
        plan_live(m) && plan_writes_main_exe(m) && !m.main_writes_applied && !s_main_writes_rejected
            ? mod_runtime_on_dispatch
            : nullptr;
    if (g_core_service_mods.function_dispatched == slot)
        return;
    // The whole table is copied and one member changed, so the other service hooks survive the
    // reinstall.
    CoreModHooks hooks = g_core_service_mods;
    hooks.function_dispatched = slot;
    core_service_install_mods(&hooks);
}

void write_main_range(u32 address, const std::vector<u8>& bytes)
{
    for (size_t i = 0; i < bytes.size(); i++)
        psx_host_write_byte(address + static_cast<u32>(i), bytes[i]);
    // The mask drops the segment bits: 0x80010000 is marked as 0x00010000. The mark follows the
    // bytes, so code tracking learns that instructions in this range have changed.
    dirty_ram_mark_executable_range(address & 0x1FFFFFFF, static_cast<u32>(bytes.size()));
}

void apply_main_write(const ModResolution::Write& w)
{
    const u32 address = static_cast<u32>(w.address);
    // With fields present only their bytes are written and the gaps keep what memory holds. For an
    // address of 0x80010000, a field at offset 4 lands at 0x80010004.
    if (w.fields.empty()) {
        write_main_range(address, w.bytes);
        return;
    }
    for (const ModResolution::Write::Field& f : w.fields)
        write_main_range(address + static_cast<u32>(f.offset), f.bytes);
}

// Applies every main-executable write; false when the plan has none.
bool apply_main_writes(const RuntimeMods& m)
{
    bool any = false;
    for (const ModResolution::Write& w : m.plan.writes)
        if (w.target == ModPatchTarget::main_exe) {
            apply_main_write(w);
            any = true;
        }
    return any;
}

// What of a plan took effect before its RAM patches' guard failed, in the player's words; empty when
// nothing did, and only then does the session boot unmodified.
std::string applied_before_rejection(const RuntimeMods& m)
{
    std::string parts;
    // The separator goes in only before a second part, so an empty result still means that nothing
    // took effect.
    auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
    if (!m.effective_disc_path.empty() && !m.plan.derived_discs.empty())
        add("the derived disc of " + m.plan.derived_discs.front().package);
    if (m.disc_sectors_patched > 0)
        add("disc patches on " + std::to_string(m.disc_sectors_patched) + " sector read(s)");
    return parts;
}

// A plan that cannot be written does not run half: its overrides, hooks, audio mix and disc changes go
// for the rest of the session; what it changed before (a mounted derived disc, sectors already read)
// stays, and the message says so.
void drop_plan_for_session(RuntimeMods& m)
{
    disarm_override_plugins();
    clear_function_entry_hooks();
    clear_pcm_hooks();
    m.disc_patches_enabled = false;
    m.disc_patching_disabled = true;
    // Provider and owner go together, since the provider is called under its owner's context.
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
}

void mix_plugin_pcm(s16* samples, u32 count)
{
    RuntimeMods& m = mod_runtime_state();
    // The hooks share one buffer in plan order, so a later plug-in hears and changes what the
    // earlier ones left.
    for (const ActivePcmHook& hook : s_pcm_hooks) {
        // The index was taken at activation; one beyond the present plan is skipped instead of
        // read out of range.
        if (hook.plugin >= m.plan.plugins.size())
            continue;
        ModPluginCallScope scope(&m.plan.plugins[hook.plugin], nullptr);
        hook.callback(samples, count);
    }
}

}  // namespace

int invoke_package_override(CPUState* cpu, int (*handler)(CPUState* cpu), void* plugin)
{
    // The pointer is the one given at registration and leads into the plan's plug-in vector. It
    // dangles once that vector is replaced, which is why the overrides must be disarmed before the
    // plan changes.
    ModPluginCallScope scope(static_cast<const ModResolution::Plugin*>(plugin), cpu);
    return handler(cpu);
}

void mod_runtime_activate_plugins()
{
    RuntimeMods& m = mod_runtime_state();
    HostLaunchTimingScope span(HOST_LAUNCH_PLUGIN_ACTIVATION, nullptr, nullptr);
    // These resets run without a live plan too, so a session with no mods does not inherit the HUD
    // callback, disc provider or scene predicate of the one before.
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    mod_reset_plugin_sessions();
    s_override_activation_error.clear();
    disarm_override_plugins();
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
    g_mod_service_calls.projection_reset_session();
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_ram_reset_size_request();
    g_mod_service_calls.hd_shutdown();

    if (plan_live(m)) {
        // Emptied before the callbacks run, so activating the same plan again starts from empty
        // lists.
        m.disc_extents.clear();
        m.audio_tracks.clear();
        m.extent_base = 0;
        for (FunctionOverridePlugin& o : function_override_plugins()) {
            const ModResolution::Plugin* owner = nullptr;
            for (const ModResolution::Plugin& p : m.plan.plugins)
                if (p.id == o.plugin_id) {
                    owner = &p;
                    break;
                }
            // An override whose plug-in is not in the plan stays disarmed and is no error.
            if (!owner)
                continue;
            // In a netplay view plan an override would change what both machines simulate.
            const int code = m.netplay_view
                                 ? 2
                                 : func_override_add_package_scoped(o.name.c_str(), o.address, o.handler,
                                                                    o.guard_count ? o.guard : nullptr, o.guard_count,
                                                                    o.credit, invoke_package_override,
                                                                    const_cast<ModResolution::Plugin*>(owner));
            // One failure ends the whole activation, and overrides armed by earlier rounds are
            // disarmed again. The 2 chosen for a netplay view takes this path too and gives the
            // text "(registration error 2)".
            if (code != 0) {
                s_override_activation_error =
                    "Cannot arm function override " + o.name + " (registration error " + std::to_string(code) + ")";
                m.error = s_override_activation_error;
                m.plan.ok = false;
                disarm_override_plugins();
                clear_function_entry_hooks();
                clear_pcm_hooks();
                refresh_dispatch_slot();
                return;
            }
            o.armed = true;
        }
        // Reached only when every override of the plan's plug-ins was registered, so a partly
        // armed set is never installed.
        func_override_install();

        // The flag and the immediate bracket enclose just the callbacks; both are closed before
        // any hook table is built.
        m.activating = true;
        psx_mod_immediate_begin_activation();
        for (const ModResolution::Plugin& p : m.plan.plugins) {
            HostLaunchTimingScope callback(HOST_LAUNCH_PLUGIN_CALLBACK, p.package.c_str(), p.feature.c_str());
            {
                // The inner block ends the call context before the timing entry is marked as
                // succeeded.
                ModPluginCallScope scope(&p, nullptr);
                mod_invoke_activation_plugin(p.id);
            }
            callback.entry.ok = 1;
        }
        psx_mod_immediate_end_activation();
        m.activating = false;
    }

    // What the callbacks registered becomes live only now, after every one of them ran.
    clear_function_entry_hooks();
    clear_pcm_hooks();
    if (plan_live(m)) {
        build_function_entry_hooks();
        // The index is stored because the mixer needs the plug-in again for its call context.
        for (u32 i = 0; i < m.plan.plugins.size(); i++)
            if (ModPcmCallback callback = mod_pcm_callback(m.plan.plugins[i].id))
                s_pcm_hooks.push_back({callback, i});
        if (!s_pcm_hooks.empty())
            spu_set_pcm_overlay(mix_plugin_pcm);
    }
    // Runs without a live plan as well, which empties a slot left by the previous one.
    refresh_dispatch_slot();
    span.entry.ok = 1;
}

const char* mod_runtime_activation_error()
{
    return s_override_activation_error.empty() ? nullptr : s_override_activation_error.c_str();
}

void mod_runtime_enable_disc_patches()
{
    RuntimeMods& m = mod_runtime_state();
    // After a rejection the request is ignored, so a late call cannot bring back the disc patches
    // that drop_plan_for_session switched off.
    if (!s_main_writes_rejected)
        m.disc_patches_enabled = true;
}

void mod_runtime_main_writes_reset()
{
    s_main_writes_rejected = false;
    // With the flag cleared, writes still waiting for the trigger need the dispatch slot again.
    refresh_dispatch_slot();
}

// Touches only what points into the plan; the plan itself and the disc state are left to the
// caller.
void mod_runtime_drop_plan_plugins()
{
    disarm_override_plugins();
    clear_function_entry_hooks();
    clear_pcm_hooks();
}

int mod_runtime_main_writes_rejected() { return s_main_writes_rejected ? 1 : 0; }

void mod_runtime_on_dispatch(u32 target)
{
    RuntimeMods& m = mod_runtime_state();
    // The target is compared without its segment bits, so 0x80010000 and 0xA0010000 both match a
    // trigger of 0x00010000. The trigger itself must be held in that stripped form.
    if (!m.ready || m.main_writes_applied || s_main_writes_rejected || (target & 0x1FFFFFFF) != m.main_write_trigger)
        return;
    // Every guard is checked before the first byte is written, so a mismatch in the last write
    // still leaves RAM untouched.
    for (const ModResolution::Write& w : m.plan.writes) {
        if (w.target != ModPatchTarget::main_exe)
            continue;
        for (size_t i = 0; i < w.expected.size(); i++) {
            const u32 address = static_cast<u32>(w.address) + static_cast<u32>(i);
            if (psx_read_byte(address) != w.expected[i]) {
                const std::string applied = applied_before_rejection(m);
                if (applied.empty())
                    std::fprintf(stderr,
                                 "kivrel: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting "
                                 "unmodified)\n",
                                 m.plan.fingerprint.c_str(), address);
                else
                    std::fprintf(stderr,
                                 "kivrel: mod plan %s rejected at 0x%08X (expected-byte guard failed; no RAM patch "
                                 "is written and the plan's plug-ins and disc patches stop here; already applied: "
                                 "%s)\n",
                                 m.plan.fingerprint.c_str(), address, applied.c_str());
                // Must be set before the slot is refreshed, since the refresh reads it to take
                // this function off the dispatch path.
                s_main_writes_rejected = true;
                drop_plan_for_session(m);
                refresh_dispatch_slot();
                return;
            }
        }
    }
    // Set even when the plan has no writes; the trigger then counts as handled and is not checked
    // again.
    m.main_writes_applied = true;
    if (!m.plan.writes.empty()) {
        apply_main_writes(m);
        std::printf("kivrel: applied mod plan %s\n", m.plan.fingerprint.c_str());
    }
    refresh_dispatch_slot();
}

// A load replaces RAM, so the writes are made again even if they had been applied before.
void mod_runtime_on_savestate_loaded()
{
    RuntimeMods& m = mod_runtime_state();
    if (!plan_live(m) || m.netplay_view || s_main_writes_rejected)
        return;  // a rejected plan is never written, whatever memory a load brings
    // A plan not yet applied is guarded against the loaded memory, which may hold the plan's own bytes.
    if (!m.main_writes_applied) {
        // Final byte per address. Writes are entered in plan order, so where two overlap the later
        // one wins, just as when they are applied.
        std::map<u32, u8> planned;
        for (const ModResolution::Write& w : m.plan.writes) {
            if (w.target != ModPatchTarget::main_exe)
                continue;
            const u32 address = static_cast<u32>(w.address);
            if (w.fields.empty())
                for (size_t i = 0; i < w.bytes.size(); i++)
                    planned[address + static_cast<u32>(i)] = w.bytes[i];
            for (const ModResolution::Write::Field& f : w.fields)
                for (size_t j = 0; j < f.bytes.size(); j++)
                    planned[address + static_cast<u32>(f.offset + j)] = f.bytes[j];
        }
        for (const ModResolution::Write& w : m.plan.writes) {
            if (w.target != ModPatchTarget::main_exe)
                continue;
            for (size_t i = 0; i < w.expected.size(); i++) {
                const u32 address = static_cast<u32>(w.address) + static_cast<u32>(i);
                const u8 now = psx_read_byte(address);
                const auto own = planned.find(address);
                // A byte passes as the original or as the plan's own. With 0x10 expected and 0x20
                // planned, both are accepted and 0x30 is refused.
                if (now != w.expected[i] && (own == planned.end() || own->second != now)) {
                    std::fprintf(stderr,
                                 "kivrel: mod plan %s rejected after savestate restore at 0x%08X (expected-byte "
                                 "guard failed)\n",
                                 m.plan.fingerprint.c_str(), address);
                    return;
                }
            }
        }
    }
    const bool applied = apply_main_writes(m);
    m.main_writes_applied = true;
    refresh_dispatch_slot();
    // The callbacks run after the patches are back, so a plug-in sees patched memory.
    for (const ModResolution::Plugin& p : m.plan.plugins) {
        m.running_plugin = &p;
        mod_invoke_savestate_plugin(p.id);
        m.running_plugin = nullptr;
    }
    if (applied)
        std::printf("kivrel: reapplied mod plan %s after savestate restore\n", m.plan.fingerprint.c_str());
}

void mod_runtime_on_vblank()
{
    g_mod_vblanks++;
    RuntimeMods& m = mod_runtime_state();
    if (!plan_live(m) || m.netplay_view || s_main_writes_rejected)
        return;
    for (const ModResolution::Plugin& p : m.plan.plugins) {
        ModPluginCallScope scope(&p, nullptr);
        mod_invoke_vblank_plugin(p.id);
    }
}

// Returns the provider's answer unchanged, or 0 when there is no index to fill or no mod may
// answer at this moment.
int mod_runtime_disc_request(int* index)
{
    if (!index)
        return 0;
    *index = -1;  // what the pump reads when no mod asks
    RuntimeMods& m = mod_runtime_state();
    if (!g_disc_request_provider || !plan_live(m) || m.netplay_view || psx_mod_netplay_session_active() ||
        !fntrace_is_game_started() || s_main_writes_rejected)
        return 0;
    ModPluginCallScope scope(g_disc_request_owner, nullptr);
    return g_disc_request_provider(index);
}

// The mod session: one process-wide record of the packages found, the plan committed for the coming game
// session, the stock disc it was measured against and the derived disc that replaces it. Start-up opens
// the session and commits the user's selection; the launcher commits through its mod provider; the
// emulation hooks read the record once a commit has finished. The record has no lock: whoever commits
// keeps every other mod operation off it until the commit returns.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package_manager.h"
#include "mods/mod_plan.h"
#include "psx_types.h"

struct CPUState;

namespace KivrelV4 {

struct RuntimeMods {
    // Data sectors a plug-in appends after the effective disc: 2336-byte Mode 2 sectors.
    struct DiscExtent {
        u32 start_lba = 0;
        u32 count = 0;
        std::vector<u8> sectors;
    };
    // A replacement CD audio track: raw 2352-byte audio sectors copied from a resource, or a track of the
    // effective disc itself, from `source_lba`.
    struct AudioTrack {
        u32 start_lba = 0;
        u32 count = 0;
        u32 source_lba = 0;
        bool from_disc = false;
        std::vector<u8> pcm;
    };

    std::vector<DiscExtent> disc_extents;
    std::vector<AudioTrack> audio_tracks;
    u32 extent_base = 0;
    bool activating = false;  // only while activation callbacks run
    ModPackageManager manager;
    ModResolution plan;     // `ok` tells that a usable plan is committed
    ModResolution preview;  // the latest plan offered, also one that then failed
    // Indexes into plan.writes / plan.overlays by the sector they touch (2352-byte raw, 2048-byte user).
    std::map<u32, std::vector<u64>> raw_write_index;
    std::map<u32, std::vector<u64>> user_write_index;
    std::map<u32, std::vector<u64>> raw_overlay_index;
    std::map<u32, std::vector<u64>> user_overlay_index;
    std::string game_id;
    std::string error;         // the last failure's message
    std::string image_sha256;  // of the image given at start-up; empty when unreadable
    std::string disc_digest;   // of disc_path, measured by a commit; empty when unreadable
    std::filesystem::path disc_path;
    std::filesystem::path effective_disc_path;  // empty: the stock disc is played
    u32 main_write_trigger = 0;                 // physical address
    bool ready = false;
    bool committed = false;
    bool main_writes_applied = false;
    bool disc_patches_enabled = false;
    bool disc_patching_disabled = false;
    u64 disc_sectors_patched = 0;  // sector reads that took a write or an overlay since initialisation
    bool netplay_view = false;
    const ModResolution::Plugin* running_plugin = nullptr;
    CPUState* running_cpu = nullptr;
    bool finish_requested = false;
};

// The one record, created on first use.
RuntimeMods& mod_runtime_state();

// The plug-in call context for one call into plug-in code (which plug-in, its CPU context, no finish
// request yet), put back when the call returns or unwinds, so calls nest.
struct ModPluginCallScope {
    RuntimeMods& m;
    const ModResolution::Plugin* plugin;
    CPUState* cpu;
    bool finish;
    ModPluginCallScope(const ModResolution::Plugin* p, CPUState* c)
        : m(mod_runtime_state()), plugin(m.running_plugin), cpu(m.running_cpu), finish(m.finish_requested)
    {
        m.running_plugin = p;
        m.running_cpu = c;
        m.finish_requested = false;
    }
    ~ModPluginCallScope()
    {
        m.running_plugin = plugin;
        m.running_cpu = cpu;
        m.finish_requested = finish;
    }
    ModPluginCallScope(const ModPluginCallScope&) = delete;
    ModPluginCallScope& operator=(const ModPluginCallScope&) = delete;
};

// The callbacks start-up and plug-ins installed; null when none.
extern void (*g_progress_hook)();
extern const char* (*g_mounted_disc_path)();
extern int (*g_mounted_disc_index)();
extern int (*g_disc_request_provider)(i32* index);
extern const ModResolution::Plugin* g_disc_request_owner;

// Opens a mod session over `mods_root` for the game; `image` is fingerprinted for the plan's targets (an
// unreadable image leaves the fingerprint empty and is no error). False when the catalog or state.toml
// cannot be read: the message is in `error` (when not null) and the session runs without mods.
// `shipped_root` is the installation's mods folder when `mods_root` is kept elsewhere (the manager's
// set_root); a `mods_root` that cannot be written keeps the choices for this run only.
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, u32 main_write_trigger,
                            const std::filesystem::path& image, std::string* error,
                            const std::filesystem::path& shipped_root = {});

// Empty before a session was opened.
const std::filesystem::path& mod_runtime_root();
const std::string& mod_runtime_fingerprint();  // of the committed plan
// The derived disc of the committed plan; empty when the session mounts the stock disc.
const std::filesystem::path& mod_runtime_effective_disc_path();
bool mod_runtime_netplay_view_active();

// Commits the selection for `disc_image`: measures the disc, prepares media, resolves and installs the
// plan. `local` is true for the user's own selection (state.toml is written). On false the message is in
// `error` and the previous commit stays in force.
bool mod_runtime_commit(const std::filesystem::path& disc_image, std::string* error, bool local);
// The same for the launcher, with `progress` (fraction, or -1 when unknown; false cancels) on this thread.
bool mod_runtime_prepare_for_launcher(const std::filesystem::path& disc_image, std::string* error,
                                      const std::function<bool(float, const std::string&)>& progress);
bool mod_runtime_try_prepare_cached(const std::filesystem::path& disc_image);  // there is no such path: false
// Runs the media preparers of the enabled features (the commit does so first).
bool mod_runtime_prepare_resources(const std::filesystem::path& disc_image, std::string* error);

// Makes `plan` the committed one once everything it relies on outside its package was proven: texture
// packs, the stock bytes its overlays replace and its derived disc. False leaves the committed plan.
bool install_plan(ModResolution plan, bool save_selection, bool verify_session, std::string* error);
// Before anything replaces the committed plan: what points into it goes (the disc-change request, the
// running plug-in, its hooks and overrides, the sectors and audio its plug-ins added, live option values).
void release_committed_plan(RuntimeMods& m);

// SHA-256 of a disc image as 64 lowercase hex digits: a CHD over its decoded raw sectors, anything else
// over the file that holds its data track. An empty path succeeds with an empty digest.
bool sha256_file(const std::filesystem::path& image, std::string& digest, std::string* error);
// sha256_file, timed and counted as "startup.disc_hash".
bool measured_disc_digest(const std::filesystem::path& image, std::string& digest, std::string* error);
// Whether the texture packs of `feature` validate; a verdict is kept per pack folder unless `force`.
bool texture_install_check(const ModPackage& package, const std::string& feature, std::string& error, bool force);
// The kept verdict of the texture-pack check for one texture game id and pack path, made when there is
// none or `force`: whether the pack passed, with the check's message.
bool texture_pack_verdict(const std::string& texture_game_id, const std::filesystem::path& path, std::string& message,
                          bool force);
// Any feature of the package enabled in the selection.
bool package_has_enabled_feature(const ModPackage& package);
// Drops every kept texture-pack verdict (the user chose another pack folder).
void mod_runtime_forget_texture_verdicts();
// Calls this thread's progress function, if any; false with "Preparation canceled." when it says stop.
bool preparation_continues(float fraction, const std::string& message, std::string* error);

// The plan fingerprint a netplay session agreed on; empty outside such a session.
const std::string& mod_runtime_session_plan_fp();
void mod_runtime_set_session_plan_fp(const std::string& fp);
// A netplay plan's resources must each carry verified bytes and a 64-digit SHA-256.
bool netplay_resources_verified(const ModResolution& plan, std::string* error);
// Whether the plan this machine resolves to is the one the netplay session agreed on (none: yes).
bool mod_runtime_verify_session_plan_fp(std::string* error);
// The fingerprint the current selection resolves to, when every resource of it is verified; else empty.
std::string mod_runtime_plan_fingerprint_portable();
// The content scope save states of this session are kept under: "" shared, else 64 hex digits. False
// when the mods are unavailable or nothing was committed, with the reason in `error`.
bool mod_runtime_savestate_scope(std::string& scope, std::string& error);

// Rebuilds the committed plan's disc index.
void build_disc_index();

void mod_runtime_set_netplay_content_negotiation(bool on);
bool mod_runtime_netplay_content_negotiation();
// Re-resolves the preview plan for the disc of the last commit (none: an empty plan) and clears `error`,
// after a selection edit succeeded.
void refresh_preview(RuntimeMods& m);
// After a refused commit, for a run without the launcher: which packages to switch off, in which file and
// by which key. Names the packages the install checks blame, else every package that is on; empty when
// none is.
std::string mod_runtime_switch_off_hint();

}  // namespace KivrelV4

// The mounted disc as the mod runtime asks for it: its roster path and its 1-based number (null removes).
void mod_runtime_set_mounted_disc_resolver(const char* (*path_fn)(), int (*number_fn)());
// A heartbeat for long disc-file reads of plug-ins (null removes it).
void mod_runtime_set_progress_hook(void (*hook)());
// A plug-in's disc-change request; stored only while a committed plan's plug-in activates outside netplay.
void psx_mod_set_disc_request_provider(int (*provider)(i32* index));

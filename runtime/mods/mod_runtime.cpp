#include "mods/mod_runtime.h"

#include <cstdio>
#include <system_error>

#include "mods/mod_activation.h"
#include "mods/mod_netplay_plans.h"
#include "mods/mod_netplay_profile.h"
#include "platform/kept_files.h"

namespace KivrelV4 {

namespace fs = std::filesystem;

void (*g_progress_hook)() = nullptr;
const char* (*g_mounted_disc_path)() = nullptr;
int (*g_mounted_disc_index)() = nullptr;
int (*g_disc_request_provider)(i32* index) = nullptr;
const ModResolution::Plugin* g_disc_request_owner = nullptr;

namespace {

bool s_netplay_content_negotiation = false;

// The texture-pack folder of a game: every byte outside ASCII letters, digits, '-' and '_' becomes '_', so
// the name is one path component whatever the id holds.
std::string texture_folder_name(const std::string& game_id)
{
    std::string name = game_id;
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool keep =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!keep)
            c = '_';
    }
    return name.empty() ? "game" : name;
}

bool targets_game(const ModPackage& package, const std::string& game_id)
{
    for (const ModTarget& target : package.targets)
        if (target.game_id == game_id || target.game_id == "*")
            return true;
    return false;
}

// Gives every texture-pack plug-in entry of the game's packages (switched on or not, so the folder is
// there when the user turns it on) that has no pack folder yet the generated one under "texture-packs",
// with its "replacements" and "dumps" folders made. Failures are reported and skipped: a missing pack
// folder is the texture check's to refuse, not start-up's.
void prepare_texture_pack_folders(RuntimeMods& m)
{
    const std::string folder = texture_folder_name(m.game_id);
    for (const auto& [id, versions] : m.manager.catalog) {
        (void)versions;
        const ModPackage* manifest = m.manager.selected_package(id);
        if (!manifest || !targets_game(*manifest, m.game_id))
            continue;
        for (const ModPlugin& plugin : manifest->plugins) {
            if (plugin.id != "psx.hd-textures")
                continue;
            if (!m.manager.feature_resource_path(id, plugin.feature, "pack").empty())
                continue;
            const ModResource* pack = nullptr;
            for (const ModResource& r : manifest->resources)
                if (r.feature == plugin.feature && r.id == "pack" &&
                    (r.format == "folder" || r.format == "directory")) {
                    pack = &r;
                    break;
                }
            if (!pack)
                continue;
            std::string error;
            if (!m.manager.set_generated_feature_resource_default(id, plugin.feature, "pack",
                                                                  fs::path("texture-packs") / folder, &error)) {
                std::fprintf(stderr, "kivrel: texture pack folder: %s\n", error.c_str());
                continue;
            }
            // A mods folder that cannot be written gets no folders; the pack's path still stands.
            if (!m.manager.state_kept)
                continue;
            const fs::path path = m.manager.feature_resource_path(id, plugin.feature, "pack");
            for (const char* sub : {"replacements", "dumps"}) {
                std::error_code ec;
                fs::create_directories(path / sub, ec);
                if (ec) {
                    std::fprintf(stderr, "kivrel: texture pack folder: %s\n", ec.message().c_str());
                    break;
                }
            }
        }
    }
}

}  // namespace

RuntimeMods& mod_runtime_state()
{
    static RuntimeMods value;
    return value;
}

bool mod_runtime_initialize(const fs::path& mods_root, const std::string& game_id, u32 main_write_trigger,
                            const fs::path& image, std::string* error, const fs::path& shipped_root)
{
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
    g_mounted_disc_path = nullptr;
    g_mounted_disc_index = nullptr;
    psx_mod_netplay_set_active(false);
    psx_mod_netplay_set_options_identity("");
    mod_netplay_forget_saved_selection();

    RuntimeMods& m = mod_runtime_state();
    mod_runtime_set_session_plan_fp("");
    m.manager.set_root({});
    m.disc_extents.clear();
    m.audio_tracks.clear();
    m.extent_base = 0;
    m.running_plugin = nullptr;
    m.running_cpu = nullptr;
    m.finish_requested = false;
    mod_runtime_drop_plan_plugins();
    m.plan = ModResolution{};
    m.committed = false;
    m.preview = ModResolution{};
    m.raw_write_index.clear();
    m.user_write_index.clear();
    m.raw_overlay_index.clear();
    m.user_overlay_index.clear();
    m.game_id.clear();
    m.error.clear();
    m.image_sha256.clear();
    m.disc_digest.clear();
    m.disc_path.clear();
    m.effective_disc_path.clear();
    m.main_write_trigger = 0;
    m.ready = false;
    m.main_writes_applied = false;
    mod_runtime_main_writes_reset();
    m.disc_patches_enabled = false;
    m.disc_patching_disabled = false;
    m.disc_sectors_patched = 0;
    m.netplay_view = false;

    m.manager.set_root(mods_root, shipped_root);
    m.manager.state_kept = mods_root.empty() || platform_folder_writable(mods_root);
    m.manager.excluded_package_ids.clear();
    m.game_id = game_id;
    m.main_write_trigger = main_write_trigger & 0x1FFFFFFFu;
    // What an install that never ended left behind goes before anything reads the folder.
    m.manager.remove_abandoned_staging();

    if (!m.manager.scan(&m.error) || !m.manager.load_state(&m.error)) {
        if (error)
            *error = m.error;
        // The session runs without mods: with no root the save-state scope is the shared one, where a
        // root left behind would refuse the session for a catalog that never loaded.
        m.manager.set_root({});
        return false;
    }
    m.manager.check_packages(game_id);
    for (const std::string& warning : m.manager.scan_warnings)
        std::fprintf(stderr, "kivrel: mod manifest ignored: %s\n", warning.c_str());
    for (const std::string& id : m.manager.dormant_selections())
        std::printf("kivrel: mod selection kept but inactive: %s is not in this build's mod catalog\n", id.c_str());

    prepare_texture_pack_folders(m);

    if (!sha256_file(image, m.image_sha256, &m.error)) {
        m.image_sha256.clear();
        m.error.clear();
    }
    m.ready = true;
    return true;
}

const fs::path& mod_runtime_root() { return mod_runtime_state().manager.root; }
const std::string& mod_runtime_fingerprint() { return mod_runtime_state().plan.fingerprint; }
const fs::path& mod_runtime_effective_disc_path() { return mod_runtime_state().effective_disc_path; }

bool package_has_enabled_feature(const ModPackage& package)
{
    const RuntimeMods& m = mod_runtime_state();
    for (const ModFeature& feature : package.features)
        if (m.manager.feature_enabled(package.id, feature.id))
            return true;
    return false;
}

void mod_runtime_set_netplay_content_negotiation(bool on) { s_netplay_content_negotiation = on; }
bool mod_runtime_netplay_content_negotiation() { return s_netplay_content_negotiation; }

}  // namespace KivrelV4

void mod_runtime_set_mounted_disc_resolver(const char* (*path_fn)(), int (*number_fn)())
{
    KivrelV4::g_mounted_disc_path = path_fn;
    KivrelV4::g_mounted_disc_index = number_fn;
}

void mod_runtime_set_progress_hook(void (*hook)()) { KivrelV4::g_progress_hook = hook; }

void psx_mod_set_disc_request_provider(int (*provider)(i32* index))
{
    using namespace KivrelV4;
    if (!provider) {
        g_disc_request_provider = nullptr;
        g_disc_request_owner = nullptr;
        return;
    }
    const RuntimeMods& m = mod_runtime_state();
    if (!m.ready || !m.plan.ok || !m.activating || !m.running_plugin || m.netplay_view ||
        psx_mod_netplay_session_active())
        return;
    g_disc_request_provider = provider;
    g_disc_request_owner = m.running_plugin;
}

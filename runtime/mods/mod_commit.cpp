// Committing the user's selection: the disc measured, media prepared, the plan resolved and installed;
// the disc fingerprint, the texture-pack check, the fingerprints two machines compare and the save-state
// scope that keeps states of different content apart.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <system_error>

#include "core/sha256.h"
#include "disc/disc_path.h"
#include "disc/iso_reader.h"
#include "execution/instruction_sites.h"
#include "mods/derived_disc.h"
#include "mods/host_sha256.h"
#include "mods/mod_counters.h"
#include "mods/mod_runtime.h"
#include "mods/mod_service_calls.h"
#include "platform/launch_timing.h"

namespace KivrelV4 {

namespace fs = std::filesystem;

namespace {

using Progress = std::function<bool(float, const std::string&)>;
// Points at the caller's callback while mod_runtime_prepare_for_launcher runs. It is per thread,
// so a commit on another thread neither reports to it nor is canceled by it.
thread_local const Progress* active_prepare_progress = nullptr;

// Holds the host's plan fingerprint; empty means there is nothing to compare with.
std::string& session_plan_fp()
{
    static std::string fp;
    return fp;
}

struct TextureVerdict {
    bool ok = false;
    std::string message;
};
// Keyed by texture game id and path. A verdict stays until it is forced or forgotten, even if the
// files change meanwhile.
std::map<std::string, TextureVerdict> texture_install_status;

// Returns false so that a caller can report and leave in one statement; a null error is allowed.
bool fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

// Where media preparers write what they import: the user's data folder, never the shared temporary
// folder, which any local user can write into. Made, private to the user, only when a selected package
// has a preparer to run.
fs::path imports_folder(const ModPackageManager& manager)
{
    // XDG_DATA_HOME comes first, then HOME, then the account's home folder, and an empty variable
    // counts as unset. HOME=/home/user gives /home/user/.local/share/kivrel/imports.
    fs::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0])
        base = data;
    else if (const char* home = std::getenv("HOME"); home && home[0])
        base = fs::path(home) / ".local" / "share";
    else if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && user->pw_dir[0])
        base = fs::path(user->pw_dir) / ".local" / "share";
    else
        return {};
    const fs::path folder = base / "kivrel" / "imports";
    bool needed = false;
    for (const auto& [id, versions] : manager.catalog) {
        (void)versions;
        const ModPackage* package = manager.selected_package(id);
        needed = needed || (package && !package->prepare.empty());
    }
    // An existing folder keeps its mode through create_directories, so the mode is set each time.
    // The path is returned even when the folder was not made.
    if (needed) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        ::chmod(folder.c_str(), 0700);
    }
    return folder;
}

}  // namespace

bool preparation_continues(float fraction, const std::string& message, std::string* error)
{
    // With no callback there is nobody to cancel, so the work goes on.
    if (!active_prepare_progress || !*active_prepare_progress)
        return true;
    if ((*active_prepare_progress)(fraction, message))
        return true;
    return fail(error, "Preparation canceled.");
}

bool sha256_file(const fs::path& image, std::string& digest, std::string* error)
{
    // Cleared first, so every failure leaves an empty digest. An empty image path also gives an
    // empty digest, but counts as success.
    digest.clear();
    if (image.empty())
        return true;
    const DiscPathResolution resolved = resolve_disc_path(image);
    u8 bytes[32];
    // A CHD is hashed by its decoded sectors of 2352 bytes in disc order, so the digest follows
    // the content and not the way it was compressed. Other images are hashed as the bytes of their
    // data file.
    if (disc_image_is_chd(resolved.mount_path)) {
        PS1::ISOReader reader;
        if (!reader.Open(resolved.mount_path.string()))
            return fail(error, "cannot decode image fingerprint: " + reader.GetLastError());
        PsxSha256Context ctx;
        psx_sha256_init(&ctx);
        std::vector<u8> sector(2352);
        const u32 count = reader.GetSectorCount();
        for (u32 lba = 0; lba < count; lba++) {
            // One unreadable sector fails the whole digest; a digest of a partial disc would
            // identify nothing.
            if (!reader.ReadRawSector(lba, sector.data()))
                return fail(error, "cannot finish decoding image fingerprint: " + resolved.mount_path.string());
            psx_sha256_update(&ctx, sector.data(), sector.size());
        }
        psx_sha256_final(&ctx, bytes);
    } else {
        const int result = psx_sha256_file(resolved.data_path.string().c_str(), bytes);
        if (result == 1)
            return fail(error, "cannot fingerprint image: " + resolved.data_path.string());
        if (result != 0)
            return fail(error, "cannot finish fingerprinting image: " + resolved.data_path.string());
    }
    // 32 bytes become 64 hex characters, the length the resource checks below also require.
    digest = psx_digest_hex(bytes, 32);
    return true;
}

bool measured_disc_digest(const fs::path& image, std::string& digest, std::string* error)
{
    HostLaunchTimingScope stage(HOST_LAUNCH_DISC_HASH, nullptr, nullptr);
    // Only a real image is counted, while the timing entry is made in both cases.
    if (!image.empty())
        psx_mod_counter_add("startup.disc_hash", 1);
    const bool ok = sha256_file(image, digest, error);
    stage.entry.ok = ok ? 1 : 0;
    return ok;
}

bool texture_pack_verdict(const std::string& texture_game_id, const fs::path& path, std::string& message, bool force)
{
    // The newline keeps the two parts apart in the key.
    const std::string key = texture_game_id + "\n" + path.string();
    auto cached = texture_install_status.find(key);
    if (cached == texture_install_status.end() || force) {
        // The validator needs room for the pack's path, but only its result and status text are
        // kept.
        std::vector<char> pack_path(4096);
        char status[1024] = {};
        const int ok = g_mod_service_calls.hd_validate_install(
            path.string().c_str(), texture_game_id.c_str(), pack_path.data(), pack_path.size(), status, sizeof status);
        // Replaces an older verdict when forced and leaves the iterator on the new one for the
        // reads below.
        cached = texture_install_status.insert_or_assign(key, TextureVerdict{ok != 0, status}).first;
    }
    message = cached->second.message;
    return cached->second.ok;
}

bool texture_install_check(const ModPackage& package, const std::string& feature, std::string& error, bool force)
{
    const RuntimeMods& m = mod_runtime_state();
    // Replacements switched off need no pack, so the feature passes unchecked. Any other value,
    // also an unset one, leads to the check.
    if (m.manager.feature_option_value(package.id, feature, "replacements") == "false")
        return true;
    for (const ModResource& resource : package.resources) {
        if (resource.feature != feature || resource.texture_game_id.empty())
            continue;
        const fs::path path = m.manager.feature_resource_path(package.id, feature, resource.id);
        std::string message;
        // Stops at the first pack that fails, and only then writes the error.
        if (!texture_pack_verdict(resource.texture_game_id, path, message, force)) {
            error = message;
            return false;
        }
    }
    return true;
}

void mod_runtime_forget_texture_verdicts() { texture_install_status.clear(); }

bool mod_runtime_prepare_resources(const fs::path& disc_image, std::string* error)
{
    HostLaunchTimingScope stage(HOST_LAUNCH_PREPARE_RESOURCES, nullptr, nullptr);
    RuntimeMods& m = mod_runtime_state();
    // Without a ready mod runtime there is nothing to prepare, which counts as success.
    if (!m.ready) {
        stage.entry.ok = 1;
        return true;
    }
    // Measured again only for another image or when no digest is held, because hashing reads the
    // whole disc.
    if (!disc_image.empty() && (disc_image != m.disc_path || m.disc_digest.empty())) {
        std::string digest;
        if (!measured_disc_digest(disc_image, digest, &m.error))
            return fail(error, m.error);
        // Path and digest are stored together and only after success, so the pair stays matched.
        m.disc_path = disc_image;
        m.disc_digest = digest;
    }
    const fs::path imports = imports_folder(m.manager);
    const Progress progress = active_prepare_progress ? *active_prepare_progress : Progress{};
    if (!m.manager.prepare_resources(m.game_id, disc_image, imports, &m.error, false, progress))
        return fail(error, m.error);
    stage.entry.ok = 1;
    return true;
}

// The order is fixed: the digest is needed by resolution, preparation may still fail or be
// canceled, and the plan is replaced only at the end. Leaving early therefore keeps the earlier
// plan installed.
bool mod_runtime_commit(const fs::path& disc_image, std::string* error, bool local)
{
    HostLaunchTimingScope stage(HOST_LAUNCH_COMMIT, nullptr, nullptr);
    RuntimeMods& m = mod_runtime_state();
    m.netplay_view = false;
    if (!m.ready) {
        stage.entry.ok = 1;
        return true;
    }
    if (!preparation_continues(-1.0f, "Checking selected content", error))
        return false;
    // A local commit of the same image reuses its digest; any other commit measures again.
    if (!local || disc_image != m.disc_path) {
        std::string digest;
        // A failure is not reported here. The digest stays empty, so mod_runtime_prepare_resources
        // measures once more and returns the error.
        if (!measured_disc_digest(disc_image, digest, nullptr))
            digest.clear();
        m.disc_path = disc_image;
        m.disc_digest = digest;
    }
    if (!mod_runtime_prepare_resources(disc_image, error))
        return false;
    // A package the install checks found unable to run is named with its fix, every problem at once,
    // before resolution reports the first of them in its own terms.
    m.manager.check_packages(m.game_id);
    if (const std::string problems = m.manager.blocking_problems_text(); !problems.empty()) {
        m.error = problems;
        if (error)
            *error = problems;
        return false;
    }
    ModResolution plan;
    {
        HostLaunchTimingScope resolving(HOST_LAUNCH_RESOLVE, nullptr, nullptr);
        plan = m.manager.resolve(m.game_id, m.image_sha256, m.disc_digest, false);
        resolving.entry.ok = plan.ok ? 1 : 0;
    }
    // A plan that failed to resolve is handed over as well, and install_plan's answer is the
    // result of the commit.
    const bool ok = install_plan(std::move(plan), local, !local, error);
    stage.entry.ok = ok ? 1 : 0;
    return ok;
}

std::string mod_runtime_switch_off_hint()
{
    RuntimeMods& m = mod_runtime_state();
    if (!m.ready)
        return {};
    std::vector<std::string> ids = m.manager.blocking_packages();
    // When no package is known to block, each package with at least one enabled feature is offered
    // instead.
    if (ids.empty())
        for (const auto& [id, versions] : m.manager.catalog) {
            (void)versions;
            const ModPackage* p = m.manager.selected_package(id);
            bool on = false;
            // A missing package gives an empty list here, so the loop does not run and the package
            // stays off the list.
            for (const ModFeature& f : p ? p->features : std::vector<ModFeature>{})
                on = on || m.manager.feature_enabled(id, f.id);
            if (on)
                ids.push_back(id);
        }
    // A feature that was never switched has no table in the file yet: the lines to write are given whole.
    std::string hint;
    for (const std::string& id : ids) {
        const ModPackage* p = m.manager.selected_package(id);
        if (!p)
            continue;
        hint += "kivrel: to play without " + id + ", switch it off on the launcher's Mods page, or set in " +
                (m.manager.root / "state.toml").string() + " (adding the table where it is missing):\n";
        // A legacy package is switched off as a whole. Any other gets one table per enabled
        // feature, so two enabled features give two tables.
        if (mod_is_legacy_package(*p)) {
            hint += "[[package]]\nid = \"" + id + "\"\nenabled = false\n";
            continue;
        }
        for (const ModFeature& f : p->features)
            if (m.manager.feature_enabled(id, f.id))
                hint += "[[feature]]\npackage_id = \"" + id + "\"\nid = \"" + f.id + "\"\nenabled = false\n";
    }
    return hint;
}

bool mod_runtime_prepare_for_launcher(const fs::path& disc_image, std::string* error, const Progress& progress)
{
    // The destructor puts the previous callback back on every way out, so the thread's pointer
    // never outlives the progress object of this call.
    struct Restore {
        const Progress* previous;
        ~Restore() { active_prepare_progress = previous; }
    } restore{active_prepare_progress};
    active_prepare_progress = &progress;
    return mod_runtime_commit(disc_image, error, true);
}

bool mod_runtime_try_prepare_cached(const fs::path&) { return false; }

const std::string& mod_runtime_session_plan_fp() { return session_plan_fp(); }
void mod_runtime_set_session_plan_fp(const std::string& fp) { session_plan_fp() = fp; }

// Stops at the first resource without content or a digest of 64 characters and names it in the
// error.
bool netplay_resources_verified(const ModResolution& plan, std::string* error)
{
    for (const ModResolution::Resource& r : plan.resources)
        if (!r.content || r.content->empty() || r.sha256.size() != 64)
            return fail(error, r.package + "/" + r.feature +
                                   ": netplay requires a verified size and SHA-256 for resource " + r.id);
    return true;
}

std::string mod_runtime_plan_fingerprint_portable()
{
    const RuntimeMods& m = mod_runtime_state();
    if (!m.ready)
        return {};
    // Resolves afresh from the current selection instead of reading the installed plan, and
    // installs nothing.
    const ModResolution plan = m.manager.resolve(m.game_id, m.image_sha256, m.disc_digest, false);
    if (!plan.ok)
        return {};
    // One resource that cannot be identified by its digest makes the fingerprint useless to
    // another machine, so the result is empty.
    for (const ModResolution::Resource& r : plan.resources)
        if (!r.content || r.sha256.size() != 64)
            return {};
    return plan.fingerprint;
}

bool mod_runtime_verify_session_plan_fp(std::string* error)
{
    const std::string& host = session_plan_fp();
    if (host.empty())
        return true;
    // Empty when this machine cannot produce a comparable plan, which is refused like a
    // difference.
    const std::string here = mod_runtime_plan_fingerprint_portable();
    if (!here.empty() && here == host)
        return true;
    std::string message = "this machine resolves the session's mods differently from the host";
    // Only the first 16 characters are shown; the comparison above used the full text.
    if (!here.empty())
        message += " (host " + host.substr(0, 16) + ", here " + here.substr(0, 16) + ")";
    return fail(error, message);
}

// An empty scope with a true result means that states are not kept apart by content.
bool mod_runtime_savestate_scope(std::string& scope, std::string& error)
{
    scope.clear();
    error.clear();
    const RuntimeMods& m = mod_runtime_state();
    if (!m.ready) {
        // No mods folder was set, so states need no scope; a folder whose catalog is not ready is
        // an error.
        if (m.manager.root.empty())
            return true;
        error = "Save-state mod catalog is unavailable";
        return false;
    }
    if (!m.committed) {
        error = "Save-state content plan has not been committed";
        return false;
    }
    for (const ModPackage* package : m.plan.packages) {
        if (!package || package->save_compatibility != "isolated")
            continue;
        // The scope is the fingerprint of the whole plan, so the first isolated package settles it
        // and the loop can stop.
        if (m.plan.ok && mod_valid_sha256_text(m.plan.fingerprint) && netplay_resources_verified(m.plan, &error)) {
            scope = m.plan.fingerprint;
            break;
        }
        // The resource check may already have written a more exact reason, which is kept.
        if (error.empty())
            error = "Isolated save states require a verified content plan";
        return false;
    }
    if (!g_psx_mod_immediate_live)
        return true;
    // The scope found so far goes into the text, so isolation by plan survives the hashing.
    std::string text = "kivrel/fixed-immediates/v1\n" + scope + "\n";
    // The comma keeps neighbouring values apart: without it, 1 then 12 and 11 then 2 would read
    // the same.
    for (u32 slot = 0; slot < 64; slot++)
        text += std::to_string(psx_mod_immediate_select(slot)) + ",";
    u8 digest[32];
    // Both ways give the same digest, so a state's scope does not depend on which provider was
    // available.
    if (!host_sha256_bytes(text.data(), text.size(), digest))
        psx_sha256_compute(text.data(), text.size(), digest);
    scope = psx_digest_hex(digest, 32);
    return true;
}

}  // namespace KivrelV4

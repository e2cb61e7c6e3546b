// Netplay mod plans: the vanilla reset, the guest's reproduction of the host's plan, direct play's pinned
// plan, the player's own-view features, the title profile's fixed plan with its settings fingerprint, and
// the user's selection put back after the session.
#include "mods/mod_netplay_plans.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "core/sha256.h"
#include "mods/feature_csv.h"
#include "mods/func_override.h"
#include "mods/mod_netplay_profile.h"
#include "mods/mod_options.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"

// Chooses and installs the mod plan for a netplay session, and afterwards gives the user's choices
// back. A title profile takes precedence and leads to mod_runtime_commit_netplay; otherwise a
// matched host record is reproduced on a copy of the package manager, and with no record the local
// plan is committed and its fingerprint pinned. Plans live in the shared RuntimeMods state, while
// s_offline_manager keeps the choices that the first successful commit displaced.
// mod_runtime_end_netplay swaps those back, so it has to follow the session. This pointer supplies
// the match record and may stay null, which counts as no match.
const PsxLobbyMatchCaps* (*g_mod_netplay_match_source)() = nullptr;

namespace KivrelV4 {

namespace fs = std::filesystem;

namespace {

// The user's choices as they stood before the first netplay commit that changed them.
std::optional<ModPackageManager> s_offline_manager;

// Upper bound for plan_count, checked before plan_entries is indexed. The message in
// mod_netplay_match_valid spells the number out as text, so the two must change together.
constexpr int kMaxPlanEntries = 12;
// Stops align_with_host if requirements keep switching features back and forth and no pass comes
// out quiet.
constexpr int kMaxSwitchPasses = 8;

// Returns false so that callers can report and leave in one statement; a null error drops the
// message.
bool fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

// The choices a netplay commit changes; the catalog stays where it is, so the committed plan's pointers
// into it stay valid whichever side holds the choices.
void swap_choices(ModPackageManager& a, ModPackageManager& b)
{
    // A swap undoes itself, so callers call this a second time with the same pair to roll back.
    // Both managers must share equal catalogs, as a copy and its source do, because the swapped
    // choices refer to packages by id.
    std::swap(a.selections, b.selections);
    std::swap(a.generated_resource_defaults, b.generated_resource_defaults);
    std::swap(a.quick_visibility, b.quick_visibility);
    std::swap(a.sources, b.sources);
}

template <size_t N>
bool terminated(const char (&text)[N])
{
    // strnlen looks at no more than N bytes and returns N when it finds no terminator. In an
    // 8-byte array, seven characters and a null give 7 and pass, while eight characters give 8 and
    // fail.
    return strnlen(text, N) < N;
}

bool hex64(const char* text)
{
    // strlen needs a terminated text, so the caller tests terminated() first. Either letter case
    // is accepted here.
    if (std::strlen(text) != 64)
        return false;
    for (int i = 0; i < 64; i++) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// The match record when it is there, matched and sound; `refused` tells a record that failed its checks
// apart from one that is missing.
const PsxLobbyMatchCaps* matched_record(std::string* error, bool& refused)
{
    refused = false;
    const PsxLobbyMatchCaps* match = g_mod_netplay_match_source ? g_mod_netplay_match_source() : nullptr;
    // An unmatched record counts as a missing one: refused stays false and error is not touched,
    // so the caller goes on without a host plan.
    if (!match || !match->matched)
        return nullptr;
    if (!mod_netplay_match_valid(*match, error)) {
        refused = true;
        return nullptr;
    }
    return match;
}

const PsxLobbyMatchCaps::PlanEntry* plan_entry(const PsxLobbyMatchCaps& match, const std::string& package)
{
    // plan_count is trusted as the bound, so the record must have passed mod_netplay_match_valid.
    // If a package is listed twice, the first entry wins.
    for (int i = 0; i < match.plan_count; i++)
        if (package == match.plan_entries[i].package_id)
            return &match.plan_entries[i];
    return nullptr;
}

// One pass of switching the local selection towards the host's plan; false with `error` set when an
// enable was refused. `changed` tells whether any switch was applied.
bool switch_pass(ModPackageManager& manager, const PsxLobbyMatchCaps& match, bool& changed, std::string* error)
{
    changed = false;
    for (const auto& [id, versions] : manager.catalog) {
        const ModPackage* package = manager.selected_package(id);
        if (!package)
            continue;
        // A null entry means that the host does not run this package, which makes every feature of
        // it unwanted below and so switches it off.
        const PsxLobbyMatchCaps::PlanEntry* entry = plan_entry(match, id);
        std::string why;
        // A legacy package is one switch: being listed in the plan turns it on, whatever the
        // entry's feature text says.
        if (mod_is_legacy_package(*package)) {
            const bool wanted = entry != nullptr;
            if (wanted == package_has_enabled_feature(*package))
                continue;
            if (manager.set_enabled(id, wanted, &why))
                changed = true;
            else if (wanted)
                return fail(error, why);
            continue;
        }
        for (const ModFeature& f : package->features) {
            // Features marked host_only are left as the local user has them, here and in
            // align_with_host.
            if (f.host_only)
                continue;
            const bool wanted = entry && feat_csv_wants(entry->features, f.id);
            if (wanted == manager.feature_enabled(id, f.id))
                continue;
            // A refused enable ends the pass, since the host's plan could not be reproduced. A
            // refused disable is passed over and does not set changed, so it cannot keep the
            // passes going by itself.
            if (manager.set_feature_enabled(id, f.id, wanted, &why))
                changed = true;
            else if (wanted)
                return fail(error, why);
        }
    }
    return true;
}

// Aligns `manager` with the host's plan: versions, switching until it settles, then every entry applied.
bool align_with_host(ModPackageManager& manager, const PsxLobbyMatchCaps& match, std::string* error)
{
    // Versions come first because selected_package, and with it the feature list that the later
    // steps walk, depends on the version chosen. Entries without an id or a version are skipped
    // here.
    for (int i = 0; i < match.plan_count; i++) {
        const PsxLobbyMatchCaps::PlanEntry& e = match.plan_entries[i];
        if (!e.package_id[0] || !e.version[0])
            continue;
        std::string why;
        if (!manager.select_version(e.package_id, e.version, &why))
            return fail(error, !why.empty() ? why : std::string(e.package_id) + " " + e.version + " is not installed");
    }
    // A switch may pull in or push out another through requirements; the passes stop once nothing moves.
    for (int pass = 0; pass < kMaxSwitchPasses; pass++) {
        bool changed = false;
        if (!switch_pass(manager, match, changed, error))
            return false;
        if (!changed)
            break;
    }
    // The switching passes walk the local catalog and would never notice a listed package that is
    // not installed; this loop walks the host's entries instead and fails on one.
    for (int i = 0; i < match.plan_count; i++) {
        const PsxLobbyMatchCaps::PlanEntry& e = match.plan_entries[i];
        if (!e.package_id[0])
            continue;
        const std::string id = e.package_id;
        const ModPackage* package = manager.selected_package(id);
        if (!package)
            return fail(error, id + " is not installed");
        if (mod_is_legacy_package(*package)) {
            if (!manager.set_enabled(id, true, error))
                return false;
            continue;
        }
        const std::string_view list = e.features;
        size_t start = 0;
        // Looks up every listed name, as feat_csv_wants is asked only about features that exist
        // here and an unknown one would go unnoticed. Allowing start to equal the size means a
        // trailing comma still yields a last, empty token: for "a," the second round starts at 2
        // and takes substr(2), which is valid.
        while (!list.empty() && start <= list.size()) {
            const size_t comma = list.find(',', start);
            const std::string_view token =
                list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            std::string name, options;
            feat_token_split(token, name, options);
            if (!find_feature(*package, name))
                return fail(error, id + ": unknown netplay feature " + name);
            if (comma == std::string_view::npos)
                break;
            start = comma + 1;
        }
        for (const ModFeature& f : package->features) {
            if (f.host_only)
                continue;
            const bool wanted = feat_csv_wants(list, f.id);
            std::string why;
            // Repeats the switch for each feature so that a wanted one that still cannot be
            // enabled is reported, and then applies the option values that the host's list carries
            // for it.
            if (!manager.set_feature_enabled(id, f.id, wanted, &why) && wanted)
                return fail(error, why);
            if (wanted && !feat_csv_apply_options(manager, id, f.id, list, error))
                return false;
        }
    }
    return true;
}

void print_cleared() { std::printf("kivrel: mods cleared for netplay (vanilla session)\n"); }

}  // namespace

bool mod_netplay_match_valid(const PsxLobbyMatchCaps& match, std::string* error)
{
    // The checks build on each other: the count is bounded before entries are indexed, and the
    // texts are known to be terminated before hex64 measures one. Entries beyond plan_count are
    // not looked at.
    if (match.plan_count < 0 || match.plan_count > kMaxPlanEntries)
        return fail(error, "Netplay mod plan has " + std::to_string(match.plan_count) + " entries (at most 12).");
    if (!terminated(match.plan_fingerprint))
        return fail(error, "Netplay mod plan fingerprint is not terminated.");
    for (int i = 0; i < match.plan_count; i++) {
        const PsxLobbyMatchCaps::PlanEntry& e = match.plan_entries[i];
        if (!terminated(e.package_id) || !terminated(e.version) || !terminated(e.features))
            return fail(error, "Netplay mod plan entry " + std::to_string(i + 1) + " holds an unterminated text.");
    }
    // An empty fingerprint passes here; mod_runtime_commit_for_netplay refuses it separately when
    // there is a plan to reproduce.
    if (match.plan_count > 0 && match.plan_fingerprint[0] && !hex64(match.plan_fingerprint))
        return fail(error, "Netplay mod plan fingerprint is not 64 hexadecimal digits.");
    return true;
}

bool mod_runtime_clear_for_netplay(std::string* error)
{
    // Plugin sessions and the profile's active flag and identity are reset even when the runtime
    // is not ready. The function itself leaves the user's choices and the pinned session
    // fingerprint alone, so callers deal with those.
    mod_reset_plugin_sessions();
    psx_mod_netplay_set_active(false);
    psx_mod_netplay_set_options_identity("");
    RuntimeMods& m = mod_runtime_state();
    if (error)
        error->clear();
    if (!m.ready)
        return true;
    // Runs while m.plan still holds the outgoing plan, so it has to stay ahead of the assignment
    // below. The write and overlay indexes are then emptied with the plan they were built for.
    release_committed_plan(m);
    m.plan = ModResolution{};
    m.committed = true;
    m.preview = ModResolution{};
    m.raw_write_index.clear();
    m.user_write_index.clear();
    m.raw_overlay_index.clear();
    m.user_overlay_index.clear();
    m.effective_disc_path.clear();
    m.main_writes_applied = false;
    m.disc_patches_enabled = false;
    m.disc_patching_disabled = false;
    m.netplay_view = false;
    m.error.clear();
    func_override_reset_package_armed();
    print_cleared();
    return true;
}

bool mod_runtime_commit_for_netplay(const fs::path& disc_image, std::string* error)
{
    // A title profile overrides everything else, including a matched record. After that a refused
    // record fails, a missing one falls through to direct play, a matched one without entries
    // keeps only the host-only own features, and one with entries is reproduced.
    if (psx_mod_netplay_profile())
        return mod_runtime_commit_netplay(disc_image, error);
    bool refused = false;
    const PsxLobbyMatchCaps* match = matched_record(error, refused);
    if (refused)
        return false;
    if (!match)
        return mod_runtime_commit_for_direct_netplay(disc_image, error);
    if (match->plan_count < 1) {
        mod_runtime_set_session_plan_fp("");
        // The outcome is not passed on: if the own features cannot be installed the session runs
        // vanilla, and this still returns true.
        commit_netplay_own_features(disc_image, error, true);
        return true;
    }
    if (!match->plan_fingerprint[0])
        return fail(error, "Netplay mod plan is missing its fingerprint.");

    RuntimeMods& m = mod_runtime_state();
    const std::string previous_fp = mod_runtime_session_plan_fp();
    // The host's plan is worked out on a copy; the copy's choices take the manager's place only for the
    // commit, so a refusal on the way changes nothing.
    ModPackageManager session = m.manager;
    if (m.ready && !align_with_host(session, *match, error))
        return false;
    std::string host_fp = match->plan_fingerprint;
    // hex64 lets both cases through, so the pin is brought to lower case; "AB12" at the start
    // becomes "ab12".
    for (char& c : host_fp)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    mod_runtime_set_session_plan_fp(host_fp);
    // From here the manager holds the host's choices and session holds the previous ones, until
    // the commit succeeds or the swap is undone.
    swap_choices(m.manager, session);
    if (!mod_runtime_commit(disc_image, error, false)) {
        swap_choices(m.manager, session);
        mod_runtime_set_session_plan_fp(previous_fp);
        // The preview has to be worked out again after the choices are swapped back, so that it
        // describes the restored selection.
        m.preview = m.ready ? m.manager.resolve(m.game_id, m.image_sha256, m.disc_digest, true) : ModResolution{};
        return false;
    }
    // Only the first commit saves. On a later one session already holds netplay choices, and
    // storing them would lose the user's own.
    if (!s_offline_manager)
        s_offline_manager = std::move(session);
    return true;
}

bool mod_runtime_commit_for_direct_netplay(const fs::path& disc_image, std::string* error)
{
    if (psx_mod_netplay_profile())
        return mod_runtime_commit_netplay(disc_image, error);
    RuntimeMods& m = mod_runtime_state();
    if (!m.ready) {
        mod_runtime_set_session_plan_fp("");
        return true;
    }
    ModPackageManager saved = m.manager;
    const std::string previous_fp = mod_runtime_session_plan_fp();
    // The commit runs with no pin, and the fingerprint of the plan it produces becomes the new
    // pin. The earlier value is kept for the failure paths.
    mod_runtime_set_session_plan_fp("");
    if (!mod_runtime_commit(disc_image, error, false)) {
        swap_choices(m.manager, saved);
        mod_runtime_set_session_plan_fp(previous_fp);
        return false;
    }
    const std::string fp = mod_runtime_plan_fingerprint_portable();
    // A fingerprint of any other length, an empty one included, cannot be pinned, so the call
    // fails.
    if (fp.size() != 64) {
        // The plan just committed stays; only the choices and the pin go back.
        swap_choices(m.manager, saved);
        mod_runtime_set_session_plan_fp(previous_fp);
        return fail(error, "LAN mods did not produce a verified content fingerprint.");
    }
    mod_runtime_set_session_plan_fp(fp);
    if (!s_offline_manager)
        s_offline_manager = std::move(saved);
    return true;
}

void mod_runtime_end_netplay()
{
    // A title profile session never saves a manager, so it is cleared through the active flag
    // rather than through s_offline_manager.
    if (psx_mod_netplay_is_active())
        mod_runtime_clear_for_netplay(nullptr);
    if (!s_offline_manager)
        return;
    // Drops the session's plan before the choices change underneath it. Only the preview is
    // resolved again afterwards; the user's plan is not installed here and needs a commit of its
    // own.
    mod_runtime_clear_for_netplay(nullptr);
    RuntimeMods& m = mod_runtime_state();
    swap_choices(m.manager, *s_offline_manager);
    s_offline_manager.reset();
    mod_runtime_set_session_plan_fp("");
    m.preview = m.manager.resolve(m.game_id, m.image_sha256, m.disc_digest, true);
}

// After this mod_runtime_end_netplay has nothing to put back, so the choices then in the manager
// stay.
void mod_netplay_forget_saved_selection() { s_offline_manager.reset(); }

std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan)
{
    std::map<std::string, bool> marks;
    for (const ModResolution::Plugin& p : plan.plugins) {
        const bool view = p.netplay_local_view || p.netplay_input || p.netplay_host_output || p.netplay_host_only;
        const std::string key = p.package + "/" + p.feature;
        auto [at, inserted] = marks.emplace(key, view);
        // One feature may own several plugins and all of them must be of a local kind. If the
        // first is a view plugin and the second is not, true && false leaves the feature out for
        // good.
        if (!inserted)
            at->second = at->second && view;
    }
    // A write or overlay overrules whatever the plugins said, so these loops must follow the
    // plugin loop.
    for (const ModResolution::Write& w : plan.writes)
        marks[w.package + "/" + w.feature] = false;
    for (const ModResolution::Overlay& o : plan.overlays)
        marks[o.package + "/" + o.feature] = false;
    for (const ModResolution::DerivedDisc& d : plan.derived_discs)
        marks[d.package + "/*"] = false;
    std::vector<std::string> keys;
    for (const auto& [key, view] : marks)
        if (view && !marks.count(key.substr(0, key.find('/')) + "/*"))
            keys.push_back(key);
    return keys;
}

bool mod_runtime_feature_host_only(const std::string& package, const std::string& feature)
{
    const RuntimeMods& m = mod_runtime_state();
    if (!m.ready)
        return false;
    const ModPackage* selected = m.manager.selected_package(package);
    const ModFeature* f = selected ? find_feature(*selected, feature) : nullptr;
    return f && f->host_only;
}

void commit_netplay_own_features(const fs::path& disc_image, std::string* error, bool host_only_filter)
{
    std::string local;
    // Starts from a vanilla state, and the early returns below simply keep it. They also leave the
    // caller's error as it was.
    mod_runtime_clear_for_netplay(&local);
    RuntimeMods& m = mod_runtime_state();
    if (!m.ready)
        return;
    // The disc is hashed again only when the path differs from the last one. A failed hash leaves
    // an empty digest rather than the digest of the previous disc.
    if (disc_image != m.disc_path) {
        std::string digest;
        if (!sha256_file(disc_image, digest, nullptr))
            digest.clear();
        m.disc_digest = digest;
        m.disc_path = disc_image;
    }
    // Resolved from the user's full selection to learn which features qualify, and never installed
    // itself.
    const ModResolution full = m.manager.resolve(m.game_id, m.image_sha256, m.disc_digest, false);
    if (!full.ok)
        return;
    std::vector<std::string> keys = mod_runtime_netplay_view_features(full);
    if (host_only_filter)
        std::erase_if(keys, [](const std::string& key) {
            // Splits the key at its first slash: "pack/hud" becomes package "pack" and feature
            // "hud".
            const size_t slash = key.find('/');
            return !mod_runtime_feature_host_only(key.substr(0, slash), key.substr(slash + 1));
        });
    if (keys.empty())
        return;
    ModSelections own = m.manager.selections;
    for (const auto& [id, versions] : m.manager.catalog) {
        const ModPackage* package = m.manager.selected_package(id);
        if (!package)
            continue;
        for (const ModFeature& f : package->features) {
            if (f.legacy || std::find(keys.begin(), keys.end(), id + "/" + f.id) != keys.end())
                continue;
            // operator[] creates the entry if the user has none, so a feature without a stored
            // choice is switched off explicitly too.
            ModFeatureSelection& s = own[id].features[f.id];
            s.enabled = false;
            s.enabled_set = true;
        }
    }
    // The reduced selection is lent to the manager for one resolve and taken back at once. The
    // user's choices are therefore in place again before install_plan, whether that succeeds or
    // not.
    std::swap(m.manager.selections, own);
    ModResolution plan = m.manager.resolve(m.game_id, m.image_sha256, m.disc_digest, false);
    std::swap(m.manager.selections, own);
    if (install_plan(std::move(plan), false, false, &local)) {
        // Set after the install because the clear at the start reset it; the two queries below
        // depend on it.
        m.netplay_view = true;
        for (const std::string& key : keys)
            std::printf("kivrel: netplay keeps %s for this player's own view only\n", key.c_str());
        if (error)
            error->clear();
        return;
    }
    std::fprintf(stderr, "kivrel: netplay own-view mods unavailable (%s)\n", local.c_str());
    // Falls back to vanilla. The clear also empties the caller's error, so the reason appears only
    // on stderr.
    mod_runtime_clear_for_netplay(error);
}

bool mod_runtime_commit_netplay_view(const fs::path& disc_image, std::string* error)
{
    if (psx_mod_netplay_profile())
        return mod_runtime_commit_netplay(disc_image, error);
    commit_netplay_own_features(disc_image, error, false);
    return true;
}

bool mod_runtime_netplay_view_active()
{
    const RuntimeMods& m = mod_runtime_state();
    // The flag alone is not enough: the plan must have resolved and must still hold a plugin.
    return m.plan.ok && m.netplay_view && !m.plan.plugins.empty();
}

bool mod_runtime_netplay_input_active()
{
    const RuntimeMods& m = mod_runtime_state();
    if (!m.netplay_view || !m.plan.ok)
        return false;
    for (const ModResolution::Plugin& p : m.plan.plugins)
        if (p.netplay_input)
            return true;
    return false;
}

bool prepare_profile_settings(const DADUziNetplayProfile& profile, const PsxLobbyMatchCaps* match, ModResolution& plan,
                              std::string& fingerprint, std::string* error)
{
    const RuntimeMods& m = mod_runtime_state();
    if (!m.ready)
        return fail(error, "Title netplay settings catalog is not initialized");
    // Left empty when the profile has no settings package, which mod_runtime_commit_netplay reads
    // as having no settings identity.
    fingerprint.clear();
    if (!profile.settings_package)
        return true;
    const std::string package_id = profile.settings_package;
    const std::string feature_id = profile.settings_feature;
    const ModPackage* package = m.manager.selected_package(package_id);
    if (!package || !find_feature(*package, feature_id))
        return fail(error, "Title netplay settings feature is not installed");
    // Options are set and validated on a copy, so the user's stored choices stay as they are
    // whatever the host offers.
    ModPackageManager copy = m.manager;
    if (!copy.set_feature_enabled(package_id, feature_id, true, error))
        return false;
    const bool offer = match && match->matched && match->plan_count != 0;
    if (offer && !mod_netplay_match_valid(*match, error))
        return false;
    const PsxLobbyMatchCaps::PlanEntry* entry = offer ? &match->plan_entries[0] : nullptr;
    // The offer must be exactly one entry with the same package and the same version, since a
    // fingerprint over other option definitions could not agree.
    if (offer && (match->plan_count != 1 || package_id != entry->package_id || package->version != entry->version))
        return fail(error, "Title netplay profile accepts only its declared settings package");
    std::string offered_feature, offered_options;
    if (offer) {
        feat_token_split(entry->features, offered_feature, offered_options);
        // The first token must be the settings feature, and a comma anywhere would mean a second
        // one.
        if (offered_feature != feature_id || std::strchr(entry->features, ','))
            return fail(error, "Title netplay profile accepts only its declared settings feature");
    }
    for (const ModOption& o : package->options) {
        if (o.feature != feature_id)
            continue;
        // With an offer every option starts from its declared default, so a local choice cannot
        // leak into the session: with default "1" and a local "3", the starting value is "1". The
        // host's values are laid over that afterwards. Without an offer the user's own values are
        // used.
        const std::string value =
            offer ? o.default_value : m.manager.feature_option_value(package_id, feature_id, o.id);
        if (!copy.set_feature_option(package_id, feature_id, o.id, value, error))
            return false;
    }
    if (offer && !feat_csv_apply_options(copy, package_id, feature_id, entry->features, error))
        return false;

    ModSelection selection;
    selection.version = package->version;
    ModFeatureSelection& chosen = selection.features[feature_id];
    chosen.enabled = true;
    chosen.enabled_set = true;
    for (const ModOption& o : package->options)
        if (o.feature == feature_id)
            chosen.values[o.id] = copy.feature_option_value(package_id, feature_id, o.id);
    // The values in key order (the map's), so the declaration order of the options does not matter.
    std::string text = "psx-trusted-settings-v1\n" + package_id + "\n" + package->version + "\n" + feature_id + "\n";
    // Each option adds a line such as "speed=2". Both sides must build the same bytes, so any
    // change to this text changes the fingerprint and breaks agreement with builds that lack it.
    for (const auto& [key, value] : chosen.values)
        text += key + "=" + value + "\n";
    // chosen refers into selection, so the move has to wait until the text is complete.
    plan.selections[package_id] = std::move(selection);
    u8 digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    fingerprint = psx_digest_hex(digest, 32);
    return true;
}

bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps* match, std::string& fingerprint,
                                              std::string* error)
{
    const DADUziNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile || !profile->settings_package || !match || !match->matched || match->plan_count != 1)
        return fail(error, "Title netplay settings offer is missing");
    // The plan is thrown away; the caller wants just the fingerprint for this offer.
    ModResolution scratch;
    return prepare_profile_settings(*profile, match, scratch, fingerprint, error);
}

bool mod_runtime_commit_netplay(const fs::path& disc_image, std::string* error)
{
    // Clearing first means that each refusal below leaves a vanilla session rather than the
    // previous plan. Without a profile that cleared state is the successful result.
    mod_runtime_clear_for_netplay(error);
    const DADUziNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile)
        return true;
    RuntimeMods& m = mod_runtime_state();
    if (!m.ready || !mod_plugin_registered(profile->sim_plugin))
        return fail(error, "Title netplay simulation plugin is not registered");
    bool refused = false;
    const PsxLobbyMatchCaps* match = matched_record(error, refused);
    if (refused)
        return false;
    ModResolution plan;
    std::string settings_fp;
    if (!prepare_profile_settings(*profile, match, plan, settings_fp, error))
        return false;
    const bool offer = match && match->plan_count != 0;
    // The guest recomputes the fingerprint from its own installed package and the offered values,
    // so differing content is refused here even when ids and version agree.
    if (profile->settings_package && offer && settings_fp != match->plan_fingerprint)
        return fail(error, "Title netplay settings fingerprint does not match the host offer");
    // The option is read from the plan just prepared, so a host's offered value decides rather
    // than the user's stored one.
    const bool renderer_option_on =
        profile->renderer_option &&
        m.manager.feature_option_value(plan, profile->settings_package, profile->settings_feature,
                                       profile->renderer_option) == profile->renderer_option_value;
    bool with_renderer = false;
    // Either a non-zero aspect or the option asks for the renderer. A profile without a renderer
    // plugin ignores the request, while one that names an unregistered plugin fails.
    if ((psx_mod_netplay_aspect() != 0 || renderer_option_on) && profile->renderer_plugin) {
        if (!mod_plugin_registered(profile->renderer_plugin))
            return fail(error, "Title netplay renderer plugin is not registered");
        with_renderer = true;
    }
    if (offer && !profile->settings_package)
        return fail(error, "Title netplay profile does not accept package mod plans");
    if (!psx_mod_netplay_set_options_identity(settings_fp.c_str()))
        return fail(error, "Title netplay settings identity is invalid");
    plan.ok = true;
    plan.fingerprint = profile->version;
    if (!settings_fp.empty()) {
        char identity[65];
        if (psx_mod_netplay_content_identity("", identity))
            plan.fingerprint = identity;
    }
    ModResolution::Plugin sim;
    sim.id = profile->sim_plugin;
    // The profile's pointers may be null, and a std::string must not be assigned from a null
    // pointer, so they become empty strings.
    sim.package = profile->settings_package ? profile->settings_package : "";
    sim.feature = profile->settings_feature ? profile->settings_feature : "";
    plan.plugins.push_back(sim);
    if (with_renderer) {
        ModResolution::Plugin renderer;
        renderer.id = profile->renderer_plugin;
        plan.plugins.push_back(renderer);
    }
    // The disc and its digest change together: a later local commit of this path must not reuse the
    // digest of another disc.
    if (disc_image != m.disc_path) {
        std::string digest;
        if (!measured_disc_digest(disc_image, digest, nullptr))
            digest.clear();
        m.disc_digest = digest;
    }
    m.disc_path = disc_image;
    // The new plan is put in place once every check that can refuse has passed.
    m.plan = std::move(plan);
    m.committed = true;
    reset_live_option_overrides();
    mod_runtime_set_session_plan_fp("");
    // m.manager was never changed on this path, so nothing is saved for later; this flag is what
    // tells mod_runtime_end_netplay to clear the session.
    psx_mod_netplay_set_active(true);
    std::printf("kivrel: title netplay profile %s (%s)\n", profile->version, profile->sim_plugin);
    return true;
}

}  // namespace KivrelV4

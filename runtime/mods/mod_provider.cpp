// The launcher's mod provider. Texts from manifests are untrusted, so every copy into a fixed record is
// cut to the field with a NUL; reading callbacks never write the runtime's error text, and the changing
// ones re-resolve the preview plan only when the manager's operation succeeded.
#include "mods/mod_provider.h"
#include "mods/mod_service_calls.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "mods/mod_netplay_plans.h"
#include "mods/mod_netplay_profile.h"
#include "mods/mod_options.h"
#include "mods/mod_runtime.h"
#include "platform/launch_timing.h"

namespace KivrelV4 {

namespace fs = std::filesystem;

namespace {

// One callback at a time over the mod runtime, whichever launcher thread calls.
std::mutex s_provider_lock;

// The array reference supplies the field's size. At most N - 1 bytes are copied, so 10 bytes into
// a field of 8 keep 7 and the NUL. The bytes after the NUL are not touched, which is why the
// callers reset the whole record first. The cut counts bytes, not characters.
template <size_t N>
void copy_cut(char (&out)[N], const std::string& text)
{
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Serves the package and the feature record alike, which both have room for eight links. The count
// written is the number copied, so a package with ten links reports 8 and the launcher never reads
// past the array.
template <typename Record>
void copy_author_links(Record& out, const ModPackage& package)
{
    const size_t count = package.author_links.size() < 8 ? package.author_links.size() : 8;
    for (size_t i = 0; i < count; ++i) {
        copy_cut(out.author_links[i].name, package.author_links[i].name);
        copy_cut(out.author_links[i].url, package.author_links[i].url);
    }
    out.author_link_count = static_cast<i32>(count);
}

// A feature counts when it is enabled directly or implicitly. The result keeps the package pages
// from offering a version in use for removal.
bool package_in_use(const RuntimeMods& m, const ModPackage& package)
{
    for (const ModFeature& feature : package.features)
        if (m.manager.feature_enabled(package.id, feature.id) ||
            m.manager.feature_implicitly_enabled(package.id, feature.id))
            return true;
    return false;
}

// Reads the value from the manager's stored selections, not from the preview plan. A package
// without a stored selection is read through an empty one.
std::string selected_value(const RuntimeMods& m, const ModPackage& package, const ModOption& option)
{
    const ModSelection& selection = mod_selection_or_empty(m.manager.selections, package.id);
    return effective_option_value(package, selection, option.feature, option.id);
}

// True while the option named by `disabled_by`, looked up in the same feature, has the value
// "true". A name that finds no option leaves this one usable.
bool option_is_disabled(const RuntimeMods& m, const ModPackage& package, const ModOption& option)
{
    if (option.disabled_by.empty())
        return false;
    const ModOption* control = find_option(package, option.feature, option.disabled_by);
    return control && selected_value(m, package, *control) == "true";
}

// The positions in this list are the indices the feature callbacks use, so counting and fetching
// must both go through it. With options A and C in one feature and B between them in another, C
// has index 1 here but index 2 in the package's own list. The pointers lead into the package and
// must not outlive the lock.
std::vector<const ModOption*> feature_options(const ModPackage& package, const std::string& feature)
{
    std::vector<const ModOption*> options;
    for (const ModOption& option : package.options)
        if (option.feature == feature)
            options.push_back(&option);
    return options;
}

// The caller supplies the value, because the package callbacks read it through selected_value and
// the feature callbacks through the manager's feature_option_value.
void fill_option(const RuntimeMods& m, const ModPackage& package, const ModOption& option, const std::string& value,
                 TrenloLauncherCModOption* out)
{
    *out = TrenloLauncherCModOption{};
    copy_cut(out->id, option.id);
    copy_cut(out->label, option.label);
    copy_cut(out->description, option.description);
    copy_cut(out->group, option.group);
    copy_cut(out->value, value);
    copy_cut(out->default_value, option.default_value);
    out->type = static_cast<i32>(option.type);
    out->min = option.min;
    out->max = option.max;
    out->step = option.step;
    out->choice_count = static_cast<i32>(option.choices.size());
    out->disabled = option_is_disabled(m, package, option) ? 1 : 0;
}

// Accepts a null option, so a failed find_option can be passed straight in. An option without
// choices gives 0 for each index.
i32 fill_choice(const ModOption* option, i32 index, TrenloLauncherCModChoice* out)
{
    if (!option || index < 0 || static_cast<size_t>(index) >= option->choices.size())
        return 0;
    *out = TrenloLauncherCModChoice{};
    copy_cut(out->value, option->choices[static_cast<size_t>(index)].value);
    copy_cut(out->label, option->choices[static_cast<size_t>(index)].label);
    return 1;
}

// A diagnostic about two features is shown at both of them, whichever side it was recorded for.
bool diagnostic_matches(const ModResolution::Diagnostic& d, const std::string& package, const std::string& feature)
{
    return (d.package == package && d.feature == feature) || (d.other_package == package && d.other_feature == feature);
}

// The install checks' problems of the selected version that concern `feature` (the whole package's and its
// own), shown before the plan's diagnostics.
std::vector<const ModPackageProblem*> feature_problems(const RuntimeMods& m, const std::string& package,
                                                       const std::string& feature)
{
    // The pointers lead into the selected package, so they are good only while the lock is held
    // and the catalog is unchanged.
    std::vector<const ModPackageProblem*> found;
    if (const ModPackage* p = m.manager.selected_package(package))
        for (const ModPackageProblem& problem : p->problems)
            if (problem.feature.empty() || problem.feature == feature)
                found.push_back(&problem);
    return found;
}

// A plan diagnostic that says again what an install problem of the same feature says.
bool said_by_problem(const std::vector<const ModPackageProblem*>& problems, const ModResolution::Diagnostic& d,
                     const std::string& package, const std::string& feature)
{
    // Only a diagnostic recorded for this feature itself can be a repeat. The test for an empty
    // resource matters: without it, a diagnostic that names no resource would be swallowed by any
    // problem that names none.
    if (d.package != package || d.feature != feature || d.resource.empty())
        return false;
    for (const ModPackageProblem* problem : problems)
        if (problem->resource == d.resource)
            return true;
    return false;
}

// Hidden resources are dropped before indices are given out, so the count and get callbacks agree
// and the launcher sees no gaps.
std::vector<const ModResource*> visible_resources(const ModPackage& package, const std::string& feature)
{
    std::vector<const ModResource*> resources;
    for (const ModResource& resource : package.resources)
        if (resource.feature == feature && !resource.hidden)
            resources.push_back(&resource);
    return resources;
}

bool resource_present(const fs::path& path, const std::string& format)
{
    if (path.empty())
        return false;
    // The overloads with an error code do not throw for a path that cannot be examined; such a
    // path counts as not present.
    std::error_code ec;
    const bool folder = format == "folder" || format == "directory";
    const bool present = folder ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec);
    return present && !ec;
}

// A change the user made on the pages is kept at once, so closing the launcher loses nothing; a save that
// fails leaves the previous state.toml whole and says so.
i32 saved(RuntimeMods& m, i32 changed)
{
    // With 0 nothing is written and the runtime's error text stays as it was.
    if (!changed)
        return 0;
    std::string error;
    if (!m.manager.save_state(&error)) {
        m.error = "the change is made but could not be saved: " + error;
        return 0;
    }
    return 1;
}

// The end of every selection change: the preview follows a success, which is saved; a failure keeps it
// and says why.
i32 finish_change(RuntimeMods& m, bool ok, const std::string& error)
{
    if (!ok) {
        m.error = error;
        return 0;
    }
    // The preview is resolved before the save, so it matches the selections in memory even when
    // writing them fails. A success does not clear an older error text; the commit callbacks do
    // that.
    refresh_preview(m);
    return saved(m, 1);
}

// The table is filled by position, so its order must follow the fields of the struct. Entries with
// the same signature, such as provider_package_count and provider_feature_count, could be swapped
// without an error from the compiler. The callbacks ignore their first argument and take their
// state from mod_runtime_state().
TrenloLauncherCModProvider s_provider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    nullptr,  // the launcher's own archive extension and description apply
    nullptr,
    provider_commit_netplay,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    provider_load_failure_count,
    provider_load_failure_get,
    0,
    0,
    nullptr,  // no background preparation: the launcher commits when the user launches
    nullptr,
    nullptr,
    provider_install_progress,
    provider_install_cancel,
};

}  // namespace

TrenloLauncherCModProvider* mod_runtime_launcher_provider()
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    // This entry is set by name instead of by position in the initialiser above. The table is
    // static, so every call returns the same address and the caller must not free it.
    s_provider.feature_set_quick = provider_feature_set_quick;
    return &s_provider;
}

void mod_runtime_set_hide_hidden_features(bool hide)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    // Only tells the launcher what to do. The feature callbacks go on counting and returning
    // hidden features, marked by their `hidden` field, so the indices do not shift.
    s_provider.hide_hidden_features = hide ? 1 : 0;
}

i32 provider_package_count(void*)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    // Counts package ids; an id with several versions counts once.
    return static_cast<i32>(mod_runtime_state().manager.catalog.size());
}

i32 provider_package_get(void*, i32 index, TrenloLauncherCModPackage* out)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    const RuntimeMods& m = mod_runtime_state();
    if (index < 0 || !out || static_cast<size_t>(index) >= m.manager.catalog.size())
        return 0;
    auto entry = m.manager.catalog.begin();
    // The index is a position in the catalog's order, so it holds only until an install or a
    // removal changes the catalog.
    std::advance(entry, index);
    const ModPackage* package = m.manager.selected_package(entry->first);
    // An id without a selected version is still counted by provider_package_count, so a caller
    // must be ready for 0 at an index below that count.
    if (!package)
        return 0;
    *out = TrenloLauncherCModPackage{};
    copy_cut(out->id, package->id);
    copy_cut(out->version, package->version);
    copy_cut(out->name, package->name);
    copy_cut(out->author, package->author);
    copy_author_links(*out, *package);
    copy_cut(out->description, package->description);
    copy_cut(out->license, package->license);
    copy_cut(out->source_name, package->source_name);
    copy_cut(out->source_url, package->source_url);
    out->has_enabled_feature = package_has_enabled_feature(*package) ? 1 : 0;
    out->option_count = static_cast<i32>(package->options.size());
    // Removal is offered only for a package that was installed and has no feature in use.
    out->removable = package->origin == ModPackageOrigin::installed && !package_in_use(m, *package) ? 1 : 0;
    return 1;
}

i32 provider_option_get(void*, const char* package, i32 index, TrenloLauncherCModOption* out)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package || !out || index < 0)
        return 0;
    const RuntimeMods& m = mod_runtime_state();
    const ModPackage* selected = m.manager.selected_package(package);
    // The index runs over all options of the package, whichever feature they belong to, and
    // matches `option_count` of the package record.
    if (!selected || static_cast<size_t>(index) >= selected->options.size())
        return 0;
    const ModOption& option = selected->options[static_cast<size_t>(index)];
    fill_option(m, *selected, option, selected_value(m, *selected, option), out);
    return 1;
}

i32 provider_choice_get(void*, const char* package, const char* option, i32 index, TrenloLauncherCModChoice* out)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package || !option || !out)
        return 0;
    const ModPackage* selected = mod_runtime_state().manager.selected_package(package);
    if (!selected)
        return 0;
    // Searches by option id alone and takes the first match in the package;
    // provider_feature_choice_get narrows the search to one feature.
    for (const ModOption& o : selected->options)
        if (o.id == option)
            return fill_choice(&o, index, out);
    return 0;
}

i32 provider_version_count(void*, const char* package)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package)
        return 0;
    const ModCatalog& catalog = mod_runtime_state().manager.catalog;
    const auto entry = catalog.find(package);
    // An unknown package has no versions, which is reported as 0 and not as an error.
    return entry == catalog.end() ? 0 : static_cast<i32>(entry->second.size());
}

i32 provider_version_get(void*, const char* package, i32 index, TrenloLauncherCModVersion* out)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package || !out || index < 0)
        return 0;
    const RuntimeMods& m = mod_runtime_state();
    const auto entry = m.manager.catalog.find(package);
    if (entry == m.manager.catalog.end() || static_cast<size_t>(index) >= entry->second.size())
        return 0;
    auto version = entry->second.begin();
    // Versions are numbered in the order in which the catalog holds them; the index is checked
    // against their number first, since advancing past the end would be undefined.
    std::advance(version, index);
    const ModPackage* selected = m.manager.selected_package(package);
    const bool is_selected = selected && selected->version == version->first;
    *out = TrenloLauncherCModVersion{};
    copy_cut(out->version, version->first);
    out->selected = is_selected ? 1 : 0;
    // Only the selected version can be in use, so the other versions need nothing but an installed
    // origin to be removable.
    if (is_selected && package_in_use(m, *selected))
        out->removable = 0;
    else
        out->removable = version->second.origin == ModPackageOrigin::installed ? 1 : 0;
    return 1;
}

namespace {

// The running install, which the launcher reads and stops from its window thread without the provider's
// lock: the install itself runs unlocked, so the window keeps drawing.
std::atomic<bool> s_installing{false};
// Set by the window thread and polled by the running install through its control.
std::atomic<bool> s_install_cancel{false};
// Two independent values: a reader may briefly see a new `written` beside an older `total`, so
// they serve to show progress and not to decide whether the install has finished.
std::atomic<u64> s_install_written{0}, s_install_total{0};

}  // namespace

// Works in three steps: copy the settings under the lock, unpack without it, then take it again to
// rescan and select the new version. Anything that touches the runtime's manager must stay in the
// first or last step, because other callbacks may run during the second.
i32 provider_install(void*, const char* archive_path)
{
    if (!archive_path)
        return 0;
    RuntimeMods& m = mod_runtime_state();
    // The archive is unpacked and published by a manager of its own over the same folder, which touches only
    // the disk; the runtime's catalog is rescanned under the lock afterwards.
    ModPackageManager installer;
    {
        std::lock_guard<std::mutex> lock(s_provider_lock);
        // The separate manager needs the same roots and the same developer setting to install into
        // the same folder under the same rules.
        installer.root = m.manager.root;
        installer.shipped_root = m.manager.shipped_root;
        installer.allow_developer_features = m.manager.allow_developer_features;
    }
    // The flag and the counters are reset before `s_installing` is raised, so the window thread
    // cannot see the previous install's numbers as this one's. It also means that a cancel sent
    // while nothing was running does not stop this install.
    s_install_cancel = false;
    s_install_written = 0;
    s_install_total = 0;
    s_installing = true;
    ModInstallControl control;
    // The lambdas capture nothing and reach the install's state through the atomics above, so
    // their context argument goes unused.
    control.progress = [](void*, u64 written, u64 total) {
        s_install_written = written;
        s_install_total = total;
    };
    control.cancelled = [](void*) { return s_install_cancel.load(); };
    std::string id, version, error;
    // The launcher's text is read as UTF-8. A path built from plain char would be read in the
    // platform's narrow encoding, which differs on Windows.
    bool ok = installer.install_archive(fs::path(reinterpret_cast<const char8_t*>(archive_path)), &id, &version, &error,
                                        &control);
    // Cleared before the lock is requested, so the progress display ends even if this thread then
    // has to wait for another callback.
    s_installing = false;
    std::lock_guard<std::mutex> lock(s_provider_lock);
    // The order matters: the runtime's catalog learns of the new version only through the scan,
    // and only then can it be selected. The chain stops at the first failure, so `error` keeps
    // that step's message.
    ok = ok && m.manager.scan(&error) && m.manager.select_version(id, version, &error);
    return finish_change(m, ok, error);
}

i32 provider_install_progress(void*, u64* written, u64* total)
{
    // 0 means that no install is running, and then the outputs are left untouched. Either output
    // pointer may be null.
    if (!s_installing)
        return 0;
    if (written)
        *written = s_install_written;
    if (total)
        *total = s_install_total;
    return 1;
}

// Only raises the flag and returns at once; the install stops when it next asks its control.
void provider_install_cancel(void*) { s_install_cancel = true; }

// The manifests the last scan refused, each with its reason first and its path beside it.
i32 provider_load_failure_count(void*)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    return static_cast<i32>(mod_runtime_state().manager.scan_warnings.size());
}

i32 provider_load_failure_get(void*, i32 index, TrenloLauncherCModDiagnostic* out)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    const std::vector<std::string>& warnings = mod_runtime_state().manager.scan_warnings;
    if (!out || index < 0 || static_cast<size_t>(index) >= warnings.size())
        return 0;
    const std::string& warning = warnings[static_cast<size_t>(index)];
    // The separator is seven characters long. In "a/manifest.toml: bad id" the message starts
    // after it, at "bad id", and the code keeps its first five characters, giving
    // "a/manifest.toml".
    const size_t split = warning.find(".toml: ");
    *out = TrenloLauncherCModDiagnostic{};
    out->severity = 2;
    // A warning without that separator is shown whole, with an empty code.
    if (split == std::string::npos) {
        copy_cut(out->message, warning);
    } else {
        copy_cut(out->message, warning.substr(split + 7));
        copy_cut(out->code, warning.substr(0, split + 5));
    }
    return 1;
}

i32 provider_remove(void*, const char* package, const char* version)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    // A null argument returns 0 without writing an error text, so provider_error may still give
    // the message of an earlier failure. The other changing callbacks that test their arguments do
    // the same.
    if (!package || !version)
        return 0;
    RuntimeMods& m = mod_runtime_state();
    std::string error;
    const bool ok = m.manager.remove_version(package, version, &error);
    return finish_change(m, ok, error);
}

i32 provider_enable(void*, const char* package, i32 enabled)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package)
        return 0;
    RuntimeMods& m = mod_runtime_state();
    std::string error;
    // Any value but 0 enables the package.
    const bool ok = m.manager.set_enabled(package, enabled != 0, &error);
    return finish_change(m, ok, error);
}

i32 provider_select(void*, const char* package, const char* version)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package || !version)
        return 0;
    RuntimeMods& m = mod_runtime_state();
    std::string error;
    // Selecting another version changes which features and options the index-based callbacks list,
    // so a launcher has to fetch them again after a success.
    const bool ok = m.manager.select_version(package, version, &error);
    return finish_change(m, ok, error);
}

i32 provider_set_option(void*, const char* package, const char* option, const char* value)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package || !option || !value)
        return 0;
    RuntimeMods& m = mod_runtime_state();
    std::string error;
    // The value is passed as text whatever the option's type, and without a feature name;
    // provider_feature_set_option is the call that names one.
    const bool ok = m.manager.set_option(package, option, value, &error);
    return finish_change(m, ok, error);
}

i32 provider_commit(void*, const char* disc_path)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    HostLaunchTimingScope stage(HOST_LAUNCH_PROVIDER_COMMIT, nullptr, nullptr);
    RuntimeMods& m = mod_runtime_state();
    std::string error;
    // A null path becomes an empty one, so the commit also runs without a disc. The text is read
    // as UTF-8.
    const fs::path disc = disc_path ? fs::path(reinterpret_cast<const char8_t*>(disc_path)) : fs::path();
    if (!mod_runtime_prepare_for_launcher(disc, &error, {})) {
        m.error = error;
        return 0;
    }
    // A successful commit removes the message of any earlier failure, so that it is not shown
    // beside a launch that works.
    m.error.clear();
    // Set on the success path only, and before the return, because the timing scope ends there.
    stage.entry.ok = 1;
    return 1;
}

const char* provider_error(void*)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    // The pointer leads into the runtime's own string, and the lock is released on return. The
    // caller has to use or copy the text before the next callback that writes or clears it.
    return mod_runtime_state().error.c_str();
}

i32 provider_feature_count(void*)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    const RuntimeMods& m = mod_runtime_state();
    // Features are numbered through all selected packages as one flat list. This loop and the one
    // in provider_feature_get must skip the same packages, or the indices would not match the
    // count.
    size_t count = 0;
    for (const auto& entry : m.manager.catalog)
        if (const ModPackage* package = m.manager.selected_package(entry.first))
            count += package->features.size();
    return static_cast<i32>(count);
}

i32 provider_feature_get(void*, i32 index, TrenloLauncherCModFeature* out)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (index < 0 || !out)
        return 0;
    const RuntimeMods& m = mod_runtime_state();
    size_t left = static_cast<size_t>(index);
    for (const auto& entry : m.manager.catalog) {
        const ModPackage* package = m.manager.selected_package(entry.first);
        if (!package)
            continue;
        // Turns the flat index into a package and a position. With packages of 3 and 2 features,
        // index 4 passes the first and leaves 1, which is the second feature of the second
        // package.
        if (left >= package->features.size()) {
            left -= package->features.size();
            continue;
        }
        const ModFeature& feature = package->features[left];
        *out = TrenloLauncherCModFeature{};
        copy_cut(out->id, feature.id);
        copy_cut(out->package_id, package->id);
        copy_cut(out->version, package->version);
        copy_cut(out->package_name, package->name);
        copy_cut(out->name, feature.name);
        // A feature without an author of its own shows the package's author.
        copy_cut(out->author, feature.author.empty() ? package->author : feature.author);
        copy_author_links(*out, *package);
        copy_cut(out->description, feature.description);
        copy_cut(out->source_name, package->source_name);
        copy_cut(out->source_url, package->source_url);
        copy_cut(out->group, feature.group);
        out->hidden = feature.hidden ? 1 : 0;
        // The unsigned cast turns a negative value into a large one, so the single test below
        // sends everything outside 0 to 2 to channel 0.
        const u32 channel = static_cast<u32>(feature.channel);
        out->channel = channel <= 2 ? static_cast<i32>(channel) : 0;
        out->quick = m.manager.quick_visible(package->id, feature.id) ? 1 : 0;
        // Reports direct enabling only. A feature that is enabled implicitly shows 0 here,
        // although package_in_use counts it.
        out->enabled = m.manager.feature_enabled(package->id, feature.id) ? 1 : 0;
        out->vsync_off = feature.vsync_off || mod_feature_forced_vsync_off(package->id, feature.id) ? 1 : 0;
        out->option_count = static_cast<i32>(feature_options(*package, feature.id).size());
        // The record has room for one message, so the first install problem wins over the plan's
        // diagnostics; provider_diagnostic_get gives the whole list.
        const std::vector<const ModPackageProblem*> problems = feature_problems(m, package->id, feature.id);
        if (!problems.empty()) {
            out->has_diagnostic = 1;
            copy_cut(out->diagnostic, problems.front()->message);
            return 1;
        }
        for (const ModResolution::Diagnostic& d : m.preview.diagnostics) {
            if (!diagnostic_matches(d, package->id, feature.id))
                continue;
            out->has_diagnostic = 1;
            copy_cut(out->diagnostic, d.message);
            // Only the first matching diagnostic is kept, in the order of the preview plan.
            break;
        }
        return 1;
    }
    return 0;
}

i32 provider_feature_option_get(void*, const char* package, const char* feature, i32 index,
                                TrenloLauncherCModOption* out)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package || !feature || !out || index < 0)
        return 0;
    const RuntimeMods& m = mod_runtime_state();
    const ModPackage* selected = m.manager.selected_package(package);
    if (!selected)
        return 0;
    // The index counts this feature's options only, matching `option_count` of the feature record.
    // An unknown feature gives an empty list, so every index is refused.
    const std::vector<const ModOption*> options = feature_options(*selected, feature);
    if (static_cast<size_t>(index) >= options.size())
        return 0;
    const ModOption& option = *options[static_cast<size_t>(index)];
    fill_option(m, *selected, option, m.manager.feature_option_value(package, feature, option.id), out);
    return 1;
}

i32 provider_feature_choice_get(void*, const char* package, const char* feature, const char* option, i32 index,
                                TrenloLauncherCModChoice* out)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package || !feature || !option || !out)
        return 0;
    const ModPackage* selected = mod_runtime_state().manager.selected_package(package);
    // A feature or option that is not found reaches fill_choice as null and gives 0.
    return selected ? fill_choice(find_option(*selected, feature, option), index, out) : 0;
}

i32 provider_feature_enable(void*, const char* package, const char* feature, i32 enabled)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    // Does not pass through finish_change: feature_enable_impl reports its own result, and the
    // state is written only when that is not 0.
    return saved(mod_runtime_state(), feature_enable_impl(package, feature, enabled));
}

i32 provider_feature_set_option(void*, const char* package, const char* feature, const char* option, const char* value)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    // Follows the same path as enabling a feature: the result decides whether the state is saved,
    // and a failed save turns a success into 0.
    return saved(mod_runtime_state(), feature_set_option_impl(package, feature, option, value));
}

i32 provider_diagnostic_count(void*, const char* package, const char* feature)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package || !feature)
        return 0;
    const RuntimeMods& m = mod_runtime_state();
    // Counts what provider_diagnostic_get will list, so both must apply the same two filters. Two
    // problems and three matching diagnostics, one of which repeats a problem, give 4.
    const std::vector<const ModPackageProblem*> problems = feature_problems(m, package, feature);
    i32 count = static_cast<i32>(problems.size());
    for (const ModResolution::Diagnostic& d : m.preview.diagnostics)
        if (diagnostic_matches(d, package, feature) && !said_by_problem(problems, d, package, feature))
            ++count;
    return count;
}

i32 provider_diagnostic_get(void*, const char* package, const char* feature, i32 index,
                            TrenloLauncherCModDiagnostic* out)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package || !feature || !out || index < 0)
        return 0;
    const RuntimeMods& m = mod_runtime_state();
    const std::vector<const ModPackageProblem*> problems = feature_problems(m, package, feature);
    // The install problems take the first indices; the plan's diagnostics follow after them.
    if (static_cast<size_t>(index) < problems.size()) {
        const ModPackageProblem& problem = *problems[static_cast<size_t>(index)];
        *out = TrenloLauncherCModDiagnostic{};
        out->severity = 2;
        copy_cut(out->code, problem.resource);
        copy_cut(out->message, problem.message);
        copy_cut(out->related_package, problem.other_package);
        copy_cut(out->related_feature, problem.other_feature);
        return 1;
    }
    i32 left = index - static_cast<i32>(problems.size());
    for (const ModResolution::Diagnostic& d : m.preview.diagnostics) {
        // The decrement stands last, so only diagnostics that pass both filters use up a position.
        // With two problems and index 3, `left` starts at 1: the first accepted diagnostic is
        // skipped and lowers it to 0, and the second is returned.
        if (!diagnostic_matches(d, package, feature) || said_by_problem(problems, d, package, feature) || left-- > 0)
            continue;
        *out = TrenloLauncherCModDiagnostic{};
        out->severity = 2;
        copy_cut(out->code, d.resource);
        copy_cut(out->message, d.message);
        // The related feature is the other side as seen from the one asked about. If the match
        // came through the diagnostic's other side, the feature it was recorded for is the related
        // one.
        const bool own = d.package == package && d.feature == feature;
        copy_cut(out->related_package, own ? d.other_package : d.package);
        copy_cut(out->related_feature, own ? d.other_feature : d.feature);
        return 1;
    }
    return 0;
}

i32 provider_commit_netplay(void*, const char* disc_path)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    HostLaunchTimingScope stage(HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT, nullptr, nullptr);
    RuntimeMods& m = mod_runtime_state();
    std::string error;
    const fs::path disc = disc_path ? fs::path(reinterpret_cast<const char8_t*>(disc_path)) : fs::path();
    bool ok = true;
    // Three ways to start a netplay session. With a netplay profile, its own commit runs. Without
    // one, and without content negotiation, the mods are cleared and `ok` stays true. With
    // negotiation, the commit for netplay decides.
    if (psx_mod_netplay_profile())
        ok = mod_runtime_commit_netplay(disc, &error);
    else if (!mod_runtime_netplay_content_negotiation())
        mod_runtime_clear_for_netplay(&error);
    else
        ok = mod_runtime_commit_for_netplay(disc, &error);
    // A failure leaves its text for provider_error and returns before the timing entry is marked
    // as successful.
    if (!ok) {
        m.error = error;
        return 0;
    }
    m.error.clear();
    stage.entry.ok = 1;
    return 1;
}

i32 provider_feature_resource_count(void*, const char* package, const char* feature)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package || !feature)
        return 0;
    const ModPackage* selected = mod_runtime_state().manager.selected_package(package);
    // Uses the same filter as provider_feature_resource_get, so every index below this count finds
    // a resource there.
    return selected ? static_cast<i32>(visible_resources(*selected, feature).size()) : 0;
}

i32 provider_feature_resource_get(void*, const char* package, const char* feature, i32 index,
                                  TrenloLauncherCModResource* out)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package || !feature || !out || index < 0)
        return 0;
    const RuntimeMods& m = mod_runtime_state();
    const ModPackage* selected = m.manager.selected_package(package);
    if (!selected)
        return 0;
    const std::vector<const ModResource*> resources = visible_resources(*selected, feature);
    if (static_cast<size_t>(index) >= resources.size())
        return 0;
    const ModResource& resource = *resources[static_cast<size_t>(index)];
    // The path comes from the manager and may be empty when nothing has been chosen; the presence
    // check and the status text both allow for that.
    const fs::path path = m.manager.feature_resource_path(package, feature, resource.id);
    const bool present = resource_present(path, resource.format);
    *out = TrenloLauncherCModResource{};
    copy_cut(out->id, resource.id);
    copy_cut(out->label, resource.label);
    copy_cut(out->description, resource.description);
    const std::u8string utf8 = path.u8string();
    copy_cut(out->path, std::string(utf8.begin(), utf8.end()));
    // No path reads "Not selected", an existing one "Selected", and one that was chosen but is
    // gone or of the wrong kind "Selected path is missing".
    copy_cut(out->status, path.empty() ? "Not selected" : present ? "Selected" : "Selected path is missing");
    copy_cut(out->file_patterns, resource.file_patterns);
    copy_cut(out->file_description, resource.file_description);
    out->required = resource.required ? 1 : 0;
    out->ok = present ? 1 : 0;
    copy_cut(out->format, resource.format);
    // For a texture pack the existence of the path is not enough: the verdict replaces both `ok`
    // and the status set above, so this block has to come after them.
    if (!resource.texture_game_id.empty()) {
        std::string message;
        out->ok = texture_pack_verdict(resource.texture_game_id, path, message, false) ? 1 : 0;
        copy_cut(out->status, message);
    }
    return 1;
}

i32 provider_feature_resource_set_path(void*, const char* package, const char* feature, const char* resource,
                                       const char* path)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package || !feature || !resource || !path)
        return 0;
    RuntimeMods& m = mod_runtime_state();
    std::string chosen = path;
    const ModPackage* selected = m.manager.selected_package(package);
    // An empty path skips the validation and goes straight to the manager, as does a package
    // without a selected version.
    if (selected && !chosen.empty()) {
        for (const ModResource& r : selected->resources) {
            if (r.feature != feature || r.id != resource || r.texture_game_id.empty())
                continue;
            // Dropped before anything is decided, so the next request for the resource judges the
            // pack afresh instead of repeating an earlier verdict.
            mod_runtime_forget_texture_verdicts();
            // While the feature's "replacements" option is "false", the pack is not validated and
            // the path is stored as chosen.
            if (m.manager.feature_option_value(package, feature, "replacements") == "false")
                continue;
            // The service writes into buffers owned by this function, 4096 bytes for the folder
            // and 1024 for the message, and is told both sizes.
            std::vector<char> folder(4096);
            char message[1024] = {};
            if (!g_mod_service_calls.hd_validate_install(chosen.c_str(), r.texture_game_id.c_str(), folder.data(),
                                                         folder.size(), message, sizeof message)) {
                m.error = message;
                // Returns before the manager is called, so a refused pack leaves the earlier path
                // selected.
                return 0;
            }
            // The folder the service reports replaces the user's choice, so that folder is the
            // path stored below.
            chosen = folder.data();
        }
    }
    std::string error;
    const bool ok = m.manager.set_feature_resource_path(
        package, feature, resource, fs::path(reinterpret_cast<const char8_t*>(chosen.c_str())), &error);
    return finish_change(m, ok, error);
}

i32 provider_feature_set_quick(void*, const char* package, const char* feature, i32 visible)
{
    std::lock_guard<std::mutex> lock(s_provider_lock);
    if (!package || !feature)
        return 0;
    RuntimeMods& m = mod_runtime_state();
    std::string error;
    // Does not pass through finish_change, so the preview plan is not resolved again; a failure
    // still leaves its text for provider_error.
    if (!m.manager.set_quick_visible(package, feature, visible != 0, &error)) {
        m.error = error;
        return 0;
    }
    return 1;
}

}  // namespace KivrelV4

/*
 * Serves the launcher's C callback table from the vectors of a FakeModProvider. table() stores the
 * object's address as the user pointer, and each callback turns that pointer back into the
 * provider before it reads or changes anything. Getters copy one entry into the caller's
 * fixed-size record and return 1, or return 0 for an index or id they can't find. Callbacks that
 * change something write their log line first and only then look for the target and ask whether
 * they must fail, so a refused call still shows in the log. The provider has to outlive the table
 * and stay at the same address.
 */
#include "support/fake_mod_provider.h"

#include <cstring>

namespace {

// The cast holds only because table() sets the user pointer to a FakeModProvider.
FakeModProvider& fake(void* user) { return *static_cast<FakeModProvider*>(user); }

// N is deduced from the destination, so this takes real char arrays and a plain pointer doesn't
// compile.
template <size_t N>
void put(char (&out)[N], const std::string& text)
{
    // Clearing the whole field first supplies the terminator, since the copy stops at N - 1 bytes.
    // A 10-character text in an 8-byte field keeps 7 characters and a zero.
    std::memset(out, 0, N);
    std::memcpy(out, text.data(), text.size() < N - 1 ? text.size() : N - 1);
}

// A template because packages and features go out in different record types that share the names
// author_links and author_link_count.
template <typename Record>
void put_links(Record* out, const std::vector<std::pair<std::string, std::string>>& links)
{
    int n = 0;
    for (const auto& [name, url] : links) {
        // Links past the eighth are dropped, and the count tells what was copied: ten links give
        // an author_link_count of 8.
        if (n == 8)
            break;
        put(out->author_links[n].name, name);
        put(out->author_links[n].url, url);
        ++n;
    }
    out->author_link_count = n;
}

// The record carries just the number of choices; their values and labels are fetched one at a time
// through put_choice.
void put_option(const FakeModOption& o, TrenloLauncherCModOption* out)
{
    std::memset(out, 0, sizeof *out);
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->description, o.help);
    put(out->group, o.group);
    put(out->value, o.value);
    out->type = o.type;
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    out->choice_count = static_cast<i32>(o.choices.size());
    out->disabled = o.disabled ? 1 : 0;
}

// The result points into the packages vector, so it is good only until a package is added or
// removed. With duplicate ids the first one wins.
FakeModPackage* package(FakeModProvider& f, const char* id)
{
    for (FakeModPackage& k : f.packages)
        if (k.id == id)
            return &k;
    return nullptr;
}

// Takes the option list itself, so packages and features share one lookup.
FakeModOption* option_of(std::vector<FakeModOption>& options, const char* id)
{
    for (FakeModOption& o : options)
        if (o.id == id)
            return &o;
    return nullptr;
}

// The fail set works only for callbacks that ask here; among the getters that is feature_get
// alone. The names are the ones the callbacks pass, not always the slot's:
// feature_resource_set_path listens to "set_path" and feature_set_quick to "set_quick".
bool fails(FakeModProvider& f, const char* op) { return f.fail.count(op) != 0; }

i32 fake_package_count(void* user) { return static_cast<i32>(fake(user).packages.size()); }

i32 fake_package_get(void* user, i32 index, TrenloLauncherCModPackage* out)
{
    FakeModProvider& f = fake(user);
    // Cleared before the range check, so a refused index leaves a blank record and not the
    // caller's old bytes.
    std::memset(out, 0, sizeof *out);
    if (index < 0 || index >= static_cast<i32>(f.packages.size()))
        return 0;
    const FakeModPackage& k = f.packages[index];
    put(out->id, k.id);
    put(out->version, k.version);
    put(out->name, k.name);
    put(out->author, k.author);
    put_links(out, k.links);
    put(out->description, k.description);
    put(out->license, k.license);
    put(out->source_name, k.source_name);
    put(out->source_url, k.source_url);
    // Taken from the package's own flag; enabling an entry in `features` does not change it.
    out->has_enabled_feature = k.enabled ? 1 : 0;
    out->option_count = static_cast<i32>(k.options.size());
    out->removable = k.removable ? 1 : 0;
    return 1;
}

// The record is cleared inside put_option, so a refused call leaves `out` as the caller had it.
i32 fake_option_get(void* user, const char* id, i32 index, TrenloLauncherCModOption* out)
{
    FakeModPackage* k = package(fake(user), id);
    if (!k || index < 0 || index >= static_cast<i32>(k->options.size()))
        return 0;
    put_option(k->options[index], out);
    return 1;
}

// A null option counts as not found, which lets both choice getters pass their lookup result
// straight in.
i32 put_choice(FakeModOption* o, i32 index, TrenloLauncherCModChoice* out)
{
    std::memset(out, 0, sizeof *out);
    if (!o || index < 0 || index >= static_cast<i32>(o->choices.size()))
        return 0;
    put(out->value, o->choices[index].first);
    put(out->label, o->choices[index].second);
    return 1;
}

i32 fake_choice_get(void* user, const char* id, const char* option, i32 index, TrenloLauncherCModChoice* out)
{
    FakeModPackage* k = package(fake(user), id);
    return put_choice(k ? option_of(k->options, option) : nullptr, index, out);
}

i32 fake_version_count(void* user, const char* id)
{
    FakeModPackage* k = package(fake(user), id);
    return k ? static_cast<i32>(k->versions.size()) : 0;
}

i32 fake_version_get(void* user, const char* id, i32 index, TrenloLauncherCModVersion* out)
{
    std::memset(out, 0, sizeof *out);
    FakeModPackage* k = package(fake(user), id);
    if (!k || index < 0 || index >= static_cast<i32>(k->versions.size()))
        return 0;
    put(out->version, k->versions[index]);
    // Compared by text with the version in use. If that version is not in the list, no entry is
    // marked as selected.
    out->selected = k->versions[index] == k->version ? 1 : 0;
    return 1;
}

// Only logs and reports success or failure; the package list does not grow, so a test that expects
// a new package adds it itself.
i32 fake_install(void* user, const char* path)
{
    FakeModProvider& f = fake(user);
    f.log.push_back(std::string("install ") + path);
    return fails(f, "install") ? 0 : 1;
}

// The version goes into the log but plays no part in the match: the whole package is removed
// whichever version is named. Features that carry its id stay in `features`.
i32 fake_remove(void* user, const char* id, const char* version)
{
    FakeModProvider& f = fake(user);
    f.log.push_back(std::string("remove ") + id + " " + version);
    if (fails(f, "remove"))
        return 0;
    for (size_t i = 0; i < f.packages.size(); ++i)
        if (f.packages[i].id == id) {
            // Erasing shifts the later packages down by one and ends the loop at once, as pointers
            // and indices past this point no longer fit.
            f.packages.erase(f.packages.begin() + static_cast<long>(i));
            return 1;
        }
    return 0;
}

i32 fake_enable(void* user, const char* id, i32 on)
{
    FakeModProvider& f = fake(user);
    f.log.push_back(std::string("enable ") + id + " " + std::to_string(on));
    FakeModPackage* k = package(f, id);
    if (!k || fails(f, "enable"))
        return 0;
    // The log keeps the number as it was passed while the flag keeps only its truth: 2 is logged
    // as "2" and stored as true.
    k->enabled = on != 0;
    return 1;
}

i32 fake_select(void* user, const char* id, const char* version)
{
    FakeModProvider& f = fake(user);
    f.log.push_back(std::string("select ") + id + " " + version);
    FakeModPackage* k = package(f, id);
    if (!k || fails(f, "select"))
        return 0;
    // Accepts a version that is not among the installed ones, after which fake_version_get marks
    // none as selected.
    k->version = version;
    return 1;
}

i32 fake_set_option(void* user, const char* id, const char* option, const char* value)
{
    FakeModProvider& f = fake(user);
    f.log.push_back(std::string("set_option ") + id + "/" + option + " " + value);
    FakeModPackage* k = package(f, id);
    FakeModOption* o = k ? option_of(k->options, option) : nullptr;
    if (!o || fails(f, "set_option"))
        return 0;
    // Stored as given, without a look at the option's type, range or choices.
    o->value = value;
    return 1;
}

// The text belongs to the provider, so the pointer holds only until `error` is changed or the
// provider goes.
const char* fake_error(void* user) { return fake(user).error.c_str(); }

i32 fake_feature_count(void* user) { return static_cast<i32>(fake(user).features.size()); }

i32 fake_feature_get(void* user, i32 index, TrenloLauncherCModFeature* out)
{
    FakeModProvider& f = fake(user);
    std::memset(out, 0, sizeof *out);
    // A forced failure leaves fake_feature_count as it is, so a test can present features that are
    // counted but can't be read.
    if (index < 0 || index >= static_cast<i32>(f.features.size()) || fails(f, "feature_get"))
        return 0;
    const FakeModFeature& x = f.features[index];
    put(out->id, x.id);
    put(out->package_id, x.package_id);
    put(out->version, x.version);
    put(out->package_name, x.package_name);
    put(out->name, x.name);
    put(out->author, x.author);
    put_links(out, x.links);
    put(out->description, x.description);
    put(out->source_name, x.source_name);
    put(out->source_url, x.source_url);
    put(out->group, x.group);
    put(out->diagnostic, x.diagnostic);
    out->enabled = x.enabled ? 1 : 0;
    out->option_count = static_cast<i32>(x.options.size());
    // A flag of its own, tied neither to the diagnostic text nor to the length of the diagnostics
    // list.
    out->has_diagnostic = x.has_diagnostic ? 1 : 0;
    out->hidden = x.hidden ? 1 : 0;
    out->channel = x.channel;
    out->quick = x.quick ? 1 : 0;
    return 1;
}

// A feature is found by package id and feature id together, so two packages may use the same
// feature id.
i32 fake_feature_option_get(void* user, const char* package_id, const char* id, i32 index,
                            TrenloLauncherCModOption* out)
{
    FakeModFeature* x = fake(user).feature(package_id, id);
    if (!x || index < 0 || index >= static_cast<i32>(x->options.size()))
        return 0;
    put_option(x->options[index], out);
    return 1;
}

i32 fake_feature_choice_get(void* user, const char* package_id, const char* id, const char* option, i32 index,
                            TrenloLauncherCModChoice* out)
{
    FakeModFeature* x = fake(user).feature(package_id, id);
    return put_choice(x ? option_of(x->options, option) : nullptr, index, out);
}

i32 fake_feature_enable(void* user, const char* package_id, const char* id, i32 on)
{
    FakeModProvider& f = fake(user);
    f.log.push_back(std::string("feature_enable ") + package_id + "/" + id + " " + std::to_string(on));
    // The counter moves before the checks, so refused calls take a number too. With
    // fail_feature_enable_at = 1 the first call may succeed, the second is refused and the third
    // may succeed again; -1 matches no call.
    const int call = f.feature_enable_calls++;
    FakeModFeature* x = f.feature(package_id, id);
    if (!x || fails(f, "feature_enable") || call == f.fail_feature_enable_at)
        return 0;
    x->enabled = on != 0;
    return 1;
}

i32 fake_feature_set_option(void* user, const char* package_id, const char* id, const char* option, const char* value)
{
    FakeModProvider& f = fake(user);
    f.log.push_back(std::string("feature_set_option ") + package_id + "/" + id + "/" + option + " " + value);
    FakeModFeature* x = f.feature(package_id, id);
    FakeModOption* o = x ? option_of(x->options, option) : nullptr;
    if (!o || fails(f, "feature_set_option"))
        return 0;
    o->value = value;
    return 1;
}

i32 fake_diagnostic_count(void* user, const char* package_id, const char* id)
{
    FakeModFeature* x = fake(user).feature(package_id, id);
    return x ? static_cast<i32>(x->diagnostics.size()) : 0;
}

i32 fake_diagnostic_get(void* user, const char* package_id, const char* id, i32 index,
                        TrenloLauncherCModDiagnostic* out)
{
    std::memset(out, 0, sizeof *out);
    FakeModFeature* x = fake(user).feature(package_id, id);
    if (!x || index < 0 || index >= static_cast<i32>(x->diagnostics.size()))
        return 0;
    const FakeModDiagnostic& d = x->diagnostics[index];
    out->severity = d.severity;
    // The record has no field filled from a name of its own here: `code` carries the diagnostic's
    // resource string.
    put(out->code, d.resource);
    put(out->message, d.message);
    put(out->related_package, d.other_package);
    put(out->related_feature, d.other_feature);
    return 1;
}

i32 fake_resource_count(void* user, const char* package_id, const char* id)
{
    FakeModFeature* x = fake(user).feature(package_id, id);
    return x ? static_cast<i32>(x->resources.size()) : 0;
}

i32 fake_resource_get(void* user, const char* package_id, const char* id, i32 index, TrenloLauncherCModResource* out)
{
    std::memset(out, 0, sizeof *out);
    FakeModFeature* x = fake(user).feature(package_id, id);
    if (!x || index < 0 || index >= static_cast<i32>(x->resources.size()))
        return 0;
    const FakeModResource& r = x->resources[index];
    put(out->id, r.id);
    put(out->label, r.label);
    put(out->description, r.description);
    put(out->path, r.path);
    put(out->status, r.status);
    put(out->file_patterns, r.patterns);
    put(out->file_description, r.file_description);
    put(out->format, r.format);
    out->required = r.required ? 1 : 0;
    out->ok = r.ok ? 1 : 0;
    return 1;
}

// Setting a path leaves the resource's status and ok flag alone; a test that wants them to follow
// changes them itself.
i32 fake_resource_set_path(void* user, const char* package_id, const char* id, const char* resource, const char* path)
{
    FakeModProvider& f = fake(user);
    f.log.push_back(std::string("set_path ") + package_id + "/" + id + "/" + resource + " " + path);
    FakeModFeature* x = f.feature(package_id, id);
    if (!x || fails(f, "set_path"))
        return 0;
    for (FakeModResource& r : x->resources)
        if (r.id == resource) {
            r.path = path;
            return 1;
        }
    return 0;
}

i32 fake_failure_count(void* user) { return static_cast<i32>(fake(user).failures.size()); }

i32 fake_failure_get(void* user, i32 index, TrenloLauncherCModDiagnostic* out)
{
    FakeModProvider& f = fake(user);
    // The severity and the related names are not filled in below, so they read as zero and empty.
    std::memset(out, 0, sizeof *out);
    if (index < 0 || index >= static_cast<i32>(f.failures.size()))
        return 0;
    put(out->message, f.failures[index].first);
    put(out->code, f.failures[index].second);
    return 1;
}

i32 fake_set_quick(void* user, const char* package_id, const char* id, i32 visible)
{
    FakeModProvider& f = fake(user);
    f.log.push_back(std::string("set_quick ") + package_id + "/" + id + " " + std::to_string(visible));
    FakeModFeature* x = f.feature(package_id, id);
    if (!x || fails(f, "set_quick"))
        return 0;
    x->quick = visible != 0;
    return 1;
}

}  // namespace

TrenloLauncherCModProvider FakeModProvider::table()
{
    // Value-initialised, so the slots that the flags below skip are null.
    TrenloLauncherCModProvider t{};
    // The flags are read once, here, and a change to them needs a new table. The lists, the fail
    // set and the error text are read at each call, so changes to those show through a table
    // already handed out.
    t.user = this;
    t.package_count = fake_package_count;
    t.package_get = fake_package_get;
    t.option_get = fake_option_get;
    t.choice_get = fake_choice_get;
    t.version_count = fake_version_count;
    t.version_get = fake_version_get;
    t.install = fake_install;
    t.remove = fake_remove;
    t.enable = fake_enable;
    t.select = fake_select;
    t.set_option = fake_set_option;
    t.error = has_error ? fake_error : nullptr;
    // This flag also governs the diagnostic slots and feature_set_quick, not just the slots with
    // feature data.
    if (has_features) {
        t.feature_count = fake_feature_count;
        t.feature_get = fake_feature_get;
        t.feature_option_get = fake_feature_option_get;
        t.feature_choice_get = fake_feature_choice_get;
        t.feature_enable = fake_feature_enable;
        t.feature_set_option = fake_feature_set_option;
        t.diagnostic_count = fake_diagnostic_count;
        t.diagnostic_get = fake_diagnostic_get;
        t.feature_set_quick = fake_set_quick;
    }
    if (has_resources) {
        t.feature_resource_count = fake_resource_count;
        t.feature_resource_get = fake_resource_get;
        t.feature_resource_set_path = fake_resource_set_path;
    }
    if (has_failures) {
        t.load_failure_count = fake_failure_count;
        t.load_failure_get = fake_failure_get;
    }
    return t;
}

// Matches from the start of the line, so "enable" does not pick up "feature_enable" lines, while
// "set_" picks up set_option, set_path and set_quick. An empty prefix returns the whole log.
std::vector<std::string> FakeModProvider::calls(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    return out;
}

// Like package(), this returns the first match as a pointer into the vector, to be dropped once
// `features` is resized.
FakeModFeature* FakeModProvider::feature(const std::string& package_id, const std::string& id)
{
    for (FakeModFeature& x : features)
        if (x.package_id == package_id && x.id == id)
            return &x;
    return nullptr;
}

// The manifest reader's frame (reading the file, the ways a key is read, the order of the sections) and the
// sections that describe the package as a whole: identity, links, targets, dependencies, conflicts.
#include <algorithm>
#include <sstream>
#include <vector>

#include <toml.hpp>

#include "mods/mod_manifest_read.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_versions.h"
#include "platform/file_io.h"
#include "platform/toml_text.h"

namespace KivrelV4 {

namespace {

// A manifest is a page of text; this bounds what a hostile one costs to read and parse.
constexpr u64 kManifestMaxBytes = 16u << 20;
// No manifest nests tables or arrays anywhere near this; the parser recurses once per level.
constexpr size_t kManifestMaxNesting = 64;

// Every failure here leaves as an exception, which read_manifest turns into its error text. The
// path is handed to the parser only as the name to show in its messages; the text parsed is the
// bytes already read.
toml::value parse_manifest_file(const std::filesystem::path& path)
{
    std::vector<unsigned char> bytes;
    std::string error;
    if (!platform_read_file(path.string().c_str(), &bytes, &error, kManifestMaxBytes))
        mod_manifest_fail("cannot read manifest: " + error);
    std::string fault;
    // Has to come before toml::parse: the nesting limit protects the parser's recursion, so
    // checking afterwards would be too late for a file nested deep enough to exhaust the stack.
    if (!platform_toml_text_check(bytes.data(), bytes.size(), kManifestMaxNesting, &fault))
        mod_manifest_fail("[error] toml::parse: " + fault);
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    return toml::parse(stream, path.string());
}

// Runs before the other sections because it sets format_version, which mod_gated_section compares
// against. Optional keys that are absent keep the values a fresh ModPackage has, and the checks
// further down apply to those values as well.
void read_identity(ModManifestReader& r)
{
    const toml::value& doc = r.doc;
    ModPackage& p = r.package;
    const s64 format = mod_required_int(doc, "format_version");
    p.id = mod_required_string(doc, "id");
    p.version = mod_required_string(doc, "version");
    p.name = mod_required_string(doc, "name");
    mod_optional_string(doc, "author", p.author);
    if (const toml::array* links = mod_section_tables(doc, "author_link")) {
        std::unordered_set<std::string> names;
        for (const toml::value& t : *links) {
            ModAuthorLink link;
            link.name = mod_required_string(t, "name");
            link.url = mod_required_string(t, "url");
            // insert() reports false for a name already in the set, so the second of two links
            // called "Forum" fails the whole manifest. The comparison is exact, so "forum" would
            // be a different name.
            if (link.name.empty() || !names.insert(link.name).second)
                mod_manifest_fail("empty or duplicate author link name");
            if (!valid_web_url(link.url))
                mod_manifest_fail("author link URL must use http or https");
            p.author_links.push_back(std::move(link));
        }
    }
    mod_optional_string(doc, "description", p.description);
    mod_optional_string(doc, "license", p.license);
    mod_optional_string(doc, "source_name", p.source_name);
    mod_optional_string(doc, "source_url", p.source_url);
    if (!p.source_url.empty()) {
        if (!valid_web_url(p.source_url))
            mod_manifest_fail("source URL must use http or https");
        // The label is filled in only beside a URL; a source_name given without a source_url stays
        // as it was read.
        if (p.source_name.empty())
            p.source_name = "Project page";
    }
    mod_optional_string(doc, "resolver", p.resolver);
    mod_optional_string(doc, "save_compatibility", p.save_compatibility);
    std::string channel;
    if (mod_optional_string(doc, "channel", channel) && !mod_channel_from_name(channel, p.channel))
        mod_manifest_fail("channel must be stable, experimental or developer");

    // The range is tested on the 64-bit value before it is narrowed. Cast first, 4294967297 would
    // become 1 and pass as a supported format.
    if (format < 1 || format > 11)
        mod_manifest_fail("unsupported format_version");
    p.format_version = static_cast<u32>(format);
    if (!mod_valid_id(p.id))
        mod_manifest_fail("invalid package id");
    if (!parse_semver(p.version))
        mod_manifest_fail("invalid semantic version");
    if (p.name.empty())
        mod_manifest_fail("package name is empty");
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    if (p.resolver != "declarative" && p.resolver.rfind("builtin:", 0) != 0)
        mod_manifest_fail("resolver must be declarative or builtin:<id>");
    if (p.save_compatibility != "shared" && p.save_compatibility != "isolated")
        mod_manifest_fail("save_compatibility must be shared or isolated");

    // Read leniently, so a value that is no string counts as no preparer. A non-empty string is
    // held to both rules: at format_version 8 even a valid id is refused.
    p.prepare = mod_lenient_string(doc, "prepare", "");
    if (!p.prepare.empty() && (p.format_version < 9 || !mod_valid_id(p.prepare)))
        mod_manifest_fail("media preparation requires format_version 9 and a valid provider id");
}

// An absent section and an empty array both end in the final check, so a package that was read has
// at least one target. The game_id "*" needs no special case here; package_problems accepts it for
// every game.
void read_targets(ModManifestReader& r)
{
    if (const toml::array* targets = mod_section_tables(r.doc, "target"))
        for (const toml::value& t : *targets) {
            ModTarget target;
            target.game_id = mod_required_string(t, "game_id");
            mod_optional_string(t, "exe_sha256", target.exe_sha256);
            mod_optional_string(t, "disc_sha256", target.disc_sha256);
            if (target.game_id.empty())
                mod_manifest_fail("target game_id is empty");
            r.package.targets.push_back(std::move(target));
        }
    if (r.package.targets.empty())
        mod_manifest_fail("package has no [[target]] entries");
}

void read_dependencies(ModManifestReader& r)
{
    if (const toml::array* deps = mod_section_tables(r.doc, "dependency"))
        for (const toml::value& t : *deps) {
            ModRequirement dep;
            dep.id = mod_required_string(t, "id");
            mod_optional_string(t, "version", dep.version);
            if (!mod_valid_id(dep.id))
                mod_manifest_fail("invalid dependency id");
            r.package.dependencies.push_back(std::move(dep));
        }
    // The list is converted in one step, so a single element that is no string raises a type error
    // before any id is checked.
    if (r.doc.contains("conflicts")) {
        r.package.conflicts = toml::find<std::vector<std::string>>(r.doc, "conflicts");
        for (const std::string& id : r.package.conflicts)
            if (!mod_valid_id(id))
                mod_manifest_fail("invalid conflict id");
    }
}

// The order matters: feature_style must be set before any section calls owner(), and read_identity
// must come before the sections gated by format. `out` is cleared once the file has parsed, so a
// fault in a later section leaves it partly filled; use it only after success.
void read_package(const std::filesystem::path& manifest, ModPackage& out)
{
    const toml::value doc = parse_manifest_file(manifest);
    out = ModPackage{};
    ModManifestReader r{doc, out};
    r.feature_style = doc.contains("feature");
    read_identity(r);
    // The root is the folder the manifest was read from. During an install that is the staging
    // folder, and install_archive sets it again after the rename.
    out.root = manifest.parent_path();
    read_targets(r);
    read_dependencies(r);
    mod_read_features(r);
    mod_read_options(r);
    mod_read_resources(r);
    mod_read_constraints(r);
    mod_read_requirements(r);
    mod_read_patches(r);
    mod_read_overlays(r);
    mod_read_plugins(r);
    mod_read_derived_discs(r);
    mod_apply_host_only_rule(r);
}

}  // namespace

// Without the separator, feature "ab" with id "c" and feature "a" with id "bc" would both give
// "abc" and share one index entry.
std::string mod_pair_key(const std::string& feature, const std::string& id)
{
    // '/' never appears in an id, so the pair is one key.
    return feature + "/" + id;
}

// The index holds a position in package.options, so options already indexed must keep their
// places. Null means that this feature has no such option; an option of the same id under another
// feature isn't found.
const ModOption* ModManifestReader::option(const std::string& feature, const std::string& id) const
{
    auto it = option_index.find(mod_pair_key(feature, id));
    return it == option_index.end() ? nullptr : &package.options[it->second];
}

const ModResource* ModManifestReader::resource(const std::string& feature, const std::string& id) const
{
    auto it = resource_index.find(mod_pair_key(feature, id));
    return it == resource_index.end() ? nullptr : &package.resources[it->second];
}

// A manifest without a `feature` key has everything filed under the one name "legacy". With it,
// each table must name its feature, and a missing name raises an error instead of falling back.
std::string ModManifestReader::owner(const toml::value& table) const
{
    return feature_style ? mod_required_string(table, "feature") : std::string("legacy");
}

// A missing key or a value of another type throws from toml::find, and read_manifest reports it.
// An empty string passes, so callers that need text test for it themselves, as read_targets does
// with game_id.
std::string mod_required_string(const toml::value& table, const char* key)
{
    return toml::find<std::string>(table, key);
}

s64 mod_required_int(const toml::value& table, const char* key) { return toml::find<toml::integer>(table, key); }

// Absence is the only thing forgiven: `out` is then left untouched, while a value of the wrong
// type still throws. True means the key was there, even with an empty string.
bool mod_optional_string(const toml::value& table, const char* key, std::string& out)
{
    if (!table.contains(key))
        return false;
    out = toml::find<std::string>(table, key);
    return true;
}

// Differs from mod_optional_string in that a value of the wrong type yields the fallback instead
// of an error.
std::string mod_lenient_string(const toml::value& table, const char* key, const std::string& fallback)
{
    if (!table.contains(key))
        return fallback;
    const toml::value& v = table.at(key);
    return v.is_string() ? v.as_string().str : fallback;
}

// TOML keeps integers and floats apart, so 2.0 gives the fallback, not 2.
s64 mod_lenient_int(const toml::value& table, const char* key, s64 fallback)
{
    if (!table.contains(key))
        return fallback;
    const toml::value& v = table.at(key);
    return v.is_integer() ? v.as_integer() : fallback;
}

bool mod_lenient_bool(const toml::value& table, const char* key, bool fallback)
{
    if (!table.contains(key))
        return fallback;
    const toml::value& v = table.at(key);
    return v.is_boolean() ? v.as_boolean() : fallback;
}

// Null means the key is absent; an empty array comes back as a valid pointer. The pointer leads
// into `doc` and is good only while that lives. A key written as a single [table] is no array and
// raises a type error.
const toml::array* mod_section_tables(const toml::value& doc, const char* key)
{
    if (!doc.contains(key))
        return nullptr;
    const toml::array& tables = toml::find(doc, key).as_array();
    for (const toml::value& t : tables)
        t.as_table();  // raises the type error for an element that is no table
    return &tables;
}

const toml::array* mod_gated_section(const ModManifestReader& reader, const char* key, u32 min_format,
                                     const char* message)
{
    if (!reader.doc.contains(key))
        return nullptr;
    // Only a section that is present is refused: with min_format 5, a format 4 manifest passes
    // without the key and fails with it, even if the array is empty.
    if (reader.package.format_version < min_format)
        mod_manifest_fail(message);
    return mod_section_tables(reader.doc, key);
}

void mod_check_known_keys(const toml::value& table, std::initializer_list<const char*> known, const std::string& prefix)
{
    std::vector<std::string> keys;
    for (const auto& entry : table.as_table())
        keys.push_back(entry.first);
    // The parsed table has no dependable order. Sorting makes the reported key the same on every
    // run: with "zeta" and "alpha" both unknown, "alpha" is named.
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys)
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; }))
            mod_manifest_fail(prefix + key);
}

// No exception from the reading gets past this method. install_archive relies on that: it removes
// its staging folder only when it sees false, and an exception would skip that step.
bool ModPackageManager::read_manifest(const std::filesystem::path& manifest, ModPackage& out, std::string* error)
{
    std::string message;
    try {
        read_package(manifest, out);
        return true;
    } catch (const ModManifestFault& fault) {
        message = fault.message;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unreadable manifest";
    }
    // manifest_fault_text in the installer looks for this exact shape, the manifest's path, a
    // colon and a space, to move the reason to the front. Change both together.
    if (error)
        *error = manifest.string() + ": " + message;
    return false;
}

}  // namespace KivrelV4

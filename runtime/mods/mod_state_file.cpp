// state.toml: the user's selections, quick-mod choices and shared source bindings, written by hand in a
// fixed order and read back with the TOML library. The file is replaced atomically: on any failure the
// previous one stays byte for byte.
#include "mods/mod_state_file.h"

#include <sstream>
#include <system_error>

#include <toml.hpp>

#include "mods/mod_package_manager.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/toml_text.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;

namespace KivrelV4 {

namespace {

// The version that is written; load_state also accepts 1.
constexpr s64 kStateFormatVersion = 2;
// A state file is a few lines a package; this bounds what a damaged one costs to read.
constexpr u64 kStateMaxBytes = 16u << 20;
constexpr size_t kStateMaxNesting = 64;

bool is_utf8(const std::string& text)
{
    // The offset of the first invalid byte equals the length when there is none.
    return platform_utf8_invalid_offset(reinterpret_cast<const unsigned char*>(text.data()), text.size()) ==
           text.size();
}

// The text of the file; a text that TOML cannot hold (not UTF-8: a POSIX file name may be any bytes)
// makes the save fail with `unwritable` naming what holds it.
class StateText {
public:
    void line(const std::string& text) { out += text + "\n"; }
    void blank_header(const char* header)
    {
        out += "\n";
        line(header);
    }
    std::string quote(const std::string& text, const std::string& owner)
    {
        // Only the first offender is remembered. Quoting goes on regardless, so callers need no
        // check on each line; save_state tests `unwritable` once at the end.
        if (!is_utf8(text) && unwritable.empty())
            unwritable = owner;
        return quote_toml(text);
    }
    void entry(const std::string& key, const std::string& value, const std::string& owner)
    {
        line(quote(key, owner) + " = " + quote(value, owner));
    }

    std::string out;
    std::string unwritable;
};

const char* bool_text(bool value) { return value ? "true" : "false"; }

// Not derived from std::exception, so load_state catches its own faults and those of the TOML
// library in separate handlers.
struct StateFault {
    std::string message;
};
[[noreturn]] void state_fail(const char* message) { throw StateFault{message}; }

// A scalar of the file as option value text: booleans and integers in their usual spelling.
std::string scalar_text(const toml::value& v, const char* message)
{
    // Lets a value be written by hand with or without quotes: 3 and "3" both become the text 3.
    // Floats, dates, arrays and tables end in state_fail.
    if (v.is_boolean())
        return bool_text(v.as_boolean());
    if (v.is_integer())
        return std::to_string(v.as_integer());
    if (v.is_string())
        return v.as_string().str;
    state_fail(message);
}

void read_values(const toml::value& table, std::map<std::string, std::string>& out, const char* message)
{
    if (!table.contains("values"))
        return;
    for (const auto& [key, value] : toml::find<toml::table>(table, "values"))
        out[key] = scalar_text(value, message);
}

// Lenient: a missing key or another type reads as false. The `enabled` of a feature is read
// strictly instead, in load_state.
bool read_bool(const toml::value& table, const char* key)
{
    return table.contains(key) && table.at(key).is_boolean() && table.at(key).as_boolean();
}

}  // namespace

std::string quote_toml(const std::string& text) { return platform_toml_quote(text); }

bool ModPackageManager::save_state(std::string* error) const
{
    StateText t;
    // Must come before any header, because TOML assigns a key to the last table opened above it.
    t.line("format_version = " + std::to_string(kStateFormatVersion));
    if (!quick_visibility.empty()) {
        t.blank_header("[quick_mods]");
        for (const auto& [key, visible] : quick_visibility)
            t.line(t.quote(key, "quick mod " + key) + " = " + bool_text(visible));
    }
    if (!sources.empty()) {
        t.blank_header("[sources]");
        for (const auto& [id, path] : sources)
            t.entry(id, path.string(), "shared source " + id);
    }
    for (const auto& [id, selection] : selections) {
        t.blank_header("[[package]]");
        t.line("id = " + t.quote(id, "package " + id));
        if (!selection.version.empty())
            t.line("version = " + t.quote(selection.version, "package " + id));
        // Null when the designated version is not installed; the block then holds only the id and,
        // when one is set, the version. Feature-style packages also get no switch or values here,
        // as theirs go into the feature blocks below.
        const ModPackage* p = find_selected(catalog, id, selection);
        if (p && mod_is_legacy_package(*p)) {
            t.line(std::string("enabled = ") + bool_text(selection.enabled));
            if (!selection.values.empty()) {
                // Belongs to the [[package]] element opened last. The id, version and switch have
                // to be written before it, or they would be read as option values.
                t.line("[package.values]");
                for (const auto& [option, value] : selection.values)
                    t.entry(option, value, "package " + id);
            }
        }
    }
    // Features form one flat array beside the packages, and each names its package through
    // package_id.
    for (const auto& [id, selection] : selections) {
        const ModPackage* p = find_selected(catalog, id, selection);
        for (const auto& [feature, chosen] : selection.features) {
            const std::string owner = "feature " + id + "/" + feature;
            bool enabled = chosen.enabled;
            // The file has no spelling for "not chosen", and load_state marks each feature it
            // reads as chosen. The default is therefore written out: a feature that is on by
            // default and has only a stored option value gets true, where the raw flag would turn
            // it off at the next load.
            if (!chosen.enabled_set && p)
                if (const ModFeature* f = find_feature(*p, feature))
                    enabled = f->default_enabled;
            t.blank_header("[[feature]]");
            t.line("package_id = " + t.quote(id, owner));
            t.line("id = " + t.quote(feature, owner));
            t.line(std::string("enabled = ") + bool_text(enabled));
            if (!chosen.values.empty()) {
                t.line("[feature.values]");
                for (const auto& [option, value] : chosen.values)
                    t.entry(option, value, owner);
            }
            if (!chosen.resources.empty()) {
                t.line("[feature.resources]");
                for (const auto& [resource, path] : chosen.resources)
                    t.entry(resource, path, owner);
            }
        }
    }
    // With `state_kept` off, the save succeeds without touching the disk.
    if (!state_kept)
        return true;
    const fs::path target = root / "state.toml";
    // Tested before the directory is created, so a text that cannot be stored changes nothing on
    // disk.
    if (!t.unwritable.empty()) {
        if (error)
            *error = "cannot write " + target.string() + ": the " + t.unwritable + " holds a name that is not UTF-8";
        return false;
    }
    std::error_code ec;
    // A directory that already exists is no error.
    fs::create_directories(root, ec);
    if (ec) {
        if (error)
            *error = "cannot create mods directory: " + ec.message();
        return false;
    }
    std::string why;
    // The text is complete by now and is handed over in one piece. The start of `why` chooses the
    // wording, telling a failed replacement from a failed write.
    if (!psx::atomic_write_file(target.string(), t.out, &why)) {
        if (error)
            *error = (why.rfind("atomic replace failed", 0) == 0 ? "cannot publish state: " : "cannot write ") +
                     target.string() + ": " + why;
        return false;
    }
    return true;
}

bool ModPackageManager::load_state(std::string* error)
{
    // Emptied first, so nothing from an earlier load mixes with this one. When no state file
    // exists, the load succeeds with everything left empty.
    selections.clear();
    quick_visibility.clear();
    sources.clear();
    fs::path path = root / "state.toml";
    std::error_code ec;
    bool present = fs::exists(path, ec);
    // The shipped file serves only while the user's own is known to be absent; an error in looking
    // for it is reported instead. Saves go to `root`, so after the first one the user's file takes
    // over.
    if (!ec && !present && !shipped_root.empty()) {
        path = shipped_root / "state.toml";
        present = fs::exists(path, ec);
    }
    if (ec) {
        if (error)
            *error = path.string() + ": " + ec.message();
        return false;
    }
    if (!present)
        return true;
    try {
        std::vector<unsigned char> bytes;
        std::string fault;
        // The size limit applies while reading, and the nesting check below runs before the parser
        // gets the text.
        if (!platform_read_file(path.string().c_str(), &bytes, &fault, kStateMaxBytes))
            throw StateFault{fault};
        if (!platform_toml_text_check(bytes.data(), bytes.size(), kStateMaxNesting, &fault))
            throw StateFault{"[error] toml::parse: " + fault};
        std::istringstream stream(std::string(bytes.begin(), bytes.end()));
        const toml::value doc = toml::parse(stream, path.string());
        // Throws when the key is missing or not an integer, so a file without a version is refused
        // through the std::exception handler.
        const s64 format = toml::find<toml::integer>(doc, "format_version");
        if (format != 1 && format != 2)
            state_fail("unsupported state format_version");
        if (doc.contains("quick_mods"))
            for (const auto& [key, value] : toml::find<toml::table>(doc, "quick_mods"))
                if (value.is_boolean())
                    quick_visibility[key] = value.as_boolean();
        if (doc.contains("sources"))
            for (const auto& [id, value] : toml::find<toml::table>(doc, "sources")) {
                if (!mod_valid_id(id) || !value.is_string())
                    state_fail("invalid shared source binding");
                sources[id] = fs::path(value.as_string().str);
            }
        if (doc.contains("package"))
            for (const toml::value& t : toml::find<toml::array>(doc, "package")) {
                const std::string id = toml::find<std::string>(t, "id");
                if (!mod_valid_id(id))
                    state_fail("invalid state package id");
                ModSelection selection;
                selection.enabled = read_bool(t, "enabled");
                if (t.contains("version") && t.at("version").is_string())
                    selection.version = t.at("version").as_string().str;
                read_values(t, selection.values, "state option values must be scalar");
                // Replaces the whole selection, so the last of two blocks with the same id wins.
                // It would also drop stored features, which is why the feature blocks are read
                // after all packages.
                selections[id] = std::move(selection);
            }
        // Feature blocks count only in format 2; in a format 1 file they are ignored.
        if (format == 2 && doc.contains("feature"))
            for (const toml::value& t : toml::find<toml::array>(doc, "feature")) {
                const std::string package = toml::find<std::string>(t, "package_id");
                const std::string id = toml::find<std::string>(t, "id");
                if (!mod_valid_id(package) || !mod_valid_id(id))
                    state_fail("invalid state feature identity");
                ModFeatureSelection chosen;
                // Throws when the key is missing or not a boolean, so a feature block must state
                // its switch.
                chosen.enabled = toml::find<bool>(t, "enabled");
                chosen.enabled_set = true;
                read_values(t, chosen.values, "state feature option values must be scalar");
                if (t.contains("resources"))
                    for (const auto& [resource, value] : toml::find<toml::table>(t, "resources")) {
                        if (!mod_valid_id(resource))
                            state_fail("invalid state feature resource id");
                        if (!value.is_string())
                            state_fail("state feature resource paths must be strings");
                        chosen.resources[resource] = value.as_string().str;
                    }
                // Creates the package's selection when the file has a feature block but no package
                // block for it; the version is then empty.
                selections[package].features[id] = std::move(chosen);
            }
    } catch (const StateFault& f) {
        if (error)
            *error = path.string() + ": " + f.message;
        return false;
    } catch (const std::exception& e) {
        if (error)
            *error = path.string() + ": " + e.what();
        return false;
    }
    return true;
}

}  // namespace KivrelV4

// What the sections of the manifest reader share: the document being read, the package it fills, fast
// lookups of what has been read so far, and the ways a key is read. Only the mod_manifest*.cpp files
// include it; it brings in the TOML library.
#pragma once

#include <map>
#include <string>
#include <toml.hpp>
#include <unordered_map>
#include <unordered_set>

#include "mods/mod_package.h"

namespace KivrelV4 {

// A fault that ends the read: the message after the manifest path.
struct ModManifestFault {
    std::string message;
};
[[noreturn]] inline void mod_manifest_fail(std::string message) { throw ModManifestFault{std::move(message)}; }

struct ModManifestReader {
    ModManifestReader(const toml::value& d, ModPackage& p) : doc(d), package(p) {}

    const toml::value& doc;
    ModPackage& package;
    bool feature_style = false;
    // Indexes of what has been read, so that a manifest of many entries is not checked in quadratic time.
    std::unordered_set<std::string> feature_ids;
    std::unordered_map<std::string, size_t> option_index;    // feature "/" option -> index in options
    std::unordered_map<std::string, size_t> resource_index;  // feature "/" resource -> index in resources

    bool has_feature(const std::string& id) const { return feature_ids.count(id) != 0; }
    const ModOption* option(const std::string& feature, const std::string& id) const;
    const ModResource* resource(const std::string& feature, const std::string& id) const;
    // The owning feature of an entry: "feature" in a package with features, "legacy" in one without.
    std::string owner(const toml::value& table) const;
};

std::string mod_pair_key(const std::string& feature, const std::string& id);

// The three ways a key is read. Required: the library's own text when absent or of another type.
// Optional: the library's type text when present with another type. Lenient: the default when absent
// or of another type.
std::string mod_required_string(const toml::value& table, const char* key);
s64 mod_required_int(const toml::value& table, const char* key);
bool mod_optional_string(const toml::value& table, const char* key, std::string& out);
std::string mod_lenient_string(const toml::value& table, const char* key, const std::string& fallback);
s64 mod_lenient_int(const toml::value& table, const char* key, s64 fallback);
bool mod_lenient_bool(const toml::value& table, const char* key, bool fallback);

// The tables of a repeated section, or null when the key is absent. A value that is no array, or an
// element that is no table, raises the library's type error.
const toml::array* mod_section_tables(const toml::value& doc, const char* key);
// The same for a section that needs a format version: a present key in an older manifest fails with
// `message` before its value is looked at.
const toml::array* mod_gated_section(const ModManifestReader& reader, const char* key, u32 min_format,
                                     const char* message);
// Fails with `prefix` followed by the first key (in byte order) of the table that is not among `known`.
void mod_check_known_keys(const toml::value& table, std::initializer_list<const char*> known,
                          const std::string& prefix);

// Option conditions of an entry of `feature`: "when_option"/"when_value" and the "when" table, merged and
// checked against the feature's options. `section` starts each message.
void read_conditions(const ModManifestReader& reader, const toml::value& table, const std::string& feature,
                     std::map<std::string, std::string>& out, const std::string& section);

// The sections in reading order.
void mod_read_features(ModManifestReader& reader);
void mod_read_options(ModManifestReader& reader);
void mod_read_resources(ModManifestReader& reader);
void mod_read_constraints(ModManifestReader& reader);
void mod_read_requirements(ModManifestReader& reader);
void mod_read_patches(ModManifestReader& reader);
void mod_read_overlays(ModManifestReader& reader);
void mod_read_plugins(ModManifestReader& reader);
void mod_read_derived_discs(ModManifestReader& reader);
void mod_apply_host_only_rule(ModManifestReader& reader);

}  // namespace KivrelV4

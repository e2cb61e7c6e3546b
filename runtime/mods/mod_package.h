// One mod package version as its manifest.toml describes it, after every check: the records the manifest
// reader fills and the catalog, the selection and the plan read, with the small lookups they share.
// Every record is a plain value. Texts are UTF-8 bytes; paths are filesystem paths.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "psx_types.h"

namespace KivrelV4 {

enum class ModChannel : u32 { stable = 0, experimental = 1, developer = 2 };
enum class ModPackageOrigin : u32 { bundled = 0, installed = 1 };
enum class ModOptionType : u32 { boolean = 0, choice = 1, integer = 2 };
enum class ModConstraintKind : u32 { ordered_integer = 0, requires_feature = 1 };
enum class ModOrderDirection : u32 { nondecreasing = 0, nonincreasing = 1 };
enum class ModPatchTarget : u32 { main_exe = 0, disc_raw = 1, disc_user = 2 };
enum class ModValueEncoding : u32 { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : u32 { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };

// Sector sizes of the two disc views a patch or an overlay addresses.
constexpr u64 kModDiscRawSectorBytes = 2352;
constexpr u64 kModDiscUserSectorBytes = 2048;

struct ModAuthorLink {
    std::string name;  // non-empty, unique within the package
    std::string url;   // http or https
};

struct ModTarget {
    std::string game_id;
    std::string exe_sha256;   // empty: any executable
    std::string disc_sha256;  // empty: any disc image
};

// A package this one needs, with a version range ("*" by default).
struct ModRequirement {
    std::string id;
    std::string version = "*";
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    ModChannel channel = ModChannel::stable;
    bool default_enabled = false;
    bool hidden = false;
    bool legacy = false;  // only the feature a package without features is given
    bool quick = false;
    bool host_only = false;  // owns only netplay host_only plug-ins
    bool vsync_off = false;
};

struct ModChoice {
    std::string value;
    std::string label;
};

struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionType type = ModOptionType::boolean;
    std::string default_value;  // option value text
    s64 min = 0;
    s64 max = 0;
    s64 step = 1;
    std::vector<ModChoice> choices;
    std::string disabled_by;  // a boolean option of the same feature; empty: none
};

struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModOrderDirection direction = ModOrderDirection::nondecreasing;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

// A feature's need of a feature of another package, while its conditions hold.
struct ModFeatureRequirement {
    std::string feature;
    std::string package;
    std::string version = "*";
    std::string requires_feature;
    std::map<std::string, std::string> conditions;
};

// One sparse field of a patch: literal (`replace`) or driven by an integer option (`option`).
struct ModPatchField {
    s64 offset = 0;
    std::vector<u8> replace;
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    s64 addend = 0;
};

struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    u64 address = 0;  // guest address (main_exe) or byte offset into the disc view
    std::vector<u8> expected;
    std::vector<u8> replace;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
    s64 replace_from_offset = 0;
    s64 replace_from_addend = 0;
    bool omit_when_default = false;
    std::string when_option;  // the first condition, in key order
    std::string when_value;
    std::map<std::string, std::string> conditions;
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    s64 when_integer_value = 0;
    std::vector<ModPatchField> fields;
    s64 order = 0;
};

struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    u64 offset = 0;
    std::filesystem::path file;  // empty for an overlay taken from a resource
    std::string resource;
    u64 resource_offset = 0;
    std::string sha256;           // of the payload
    std::string expected_sha256;  // of the disc range it replaces; empty: unchecked
    u64 size = 0;
    std::map<std::string, std::string> conditions;
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    bool when_feature_enabled = false;
    s64 order = 0;
};

struct ModPlugin {
    std::string feature;
    std::string id;
    std::map<std::string, std::string> conditions;
    s64 order = 0;
    bool netplay_local_view = false;
    bool netplay_input = false;
    bool netplay_host_output = false;
    bool netplay_host_only = false;
};

struct ModResource {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string texture_game_id;
    std::string format = "file";  // "file", "folder", "directory", "psx-disc" or "n64-rom"
    bool required = false;
    u64 size = 0;        // verified media: the exact size; 0 otherwise
    std::string sha256;  // verified media: the digest; empty otherwise
    std::string shared_source;
    bool input_only = false;
    bool hidden = false;
    std::string default_path;  // package-relative
};

// A delta that turns the user's disc into another image (packages without features only).
struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    s64 output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    std::map<std::string, std::string> conditions;
};

// Something that keeps an installed package from running for this game, in the launcher's words: the
// whole package (`feature` empty) or one feature.
struct ModPackageProblem {
    std::string feature;
    std::string message;
    std::string resource;  // as a plan diagnostic names the same fault ("requirement:q/g"), else empty
    std::string other_package;
    std::string other_feature;
};

struct ModPackage {
    u32 format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string prepare;
    std::string save_compatibility = "shared";
    ModChannel channel = ModChannel::stable;
    ModPackageOrigin origin = ModPackageOrigin::installed;
    bool shadows_bundled = false;
    std::filesystem::path root;  // the folder of manifest.toml
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModFeatureRequirement> requirements;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
    // Found by the install checks (mod_install_checks.cpp) against the game and the catalog; not read
    // from the manifest.
    std::vector<ModPackageProblem> problems;
};

// The width in bytes of an encoded value and the largest value it holds.
u32 mod_encoding_width(ModValueEncoding encoding);
u64 mod_encoding_max(ModValueEncoding encoding);
// The encoding a manifest names ("u8", "u16le", "u32le", "mips_lui_ori_u32"); false for any other text.
bool mod_encoding_from_name(const std::string& name, ModValueEncoding& out);

// Every id of a package (package, feature, option, resource, plug-in, dependency, conflict, preparer,
// shared source): 1 to 96 bytes of a-z, 0-9, '-', '.' and '_', neither first nor last byte '.'.
bool mod_valid_id(const std::string& id);
// Exactly 64 lower-case hexadecimal digits.
bool mod_valid_sha256_text(const std::string& text);

// Linear searches in declaration order; the first match or null.
const ModFeature* find_feature(const ModPackage& package, const std::string& feature);
const ModOption* find_option(const ModPackage& package, const std::string& feature, const std::string& option);
const ModResource* find_resource(const ModPackage& package, const std::string& feature, const std::string& resource);

// Whether the text is a value the option can hold: "true"/"false", one of the choices' values byte for
// byte, or canonical decimal text on the option's grid (min, max, step).
bool valid_option_value(const ModOption& option, const std::string& value);

// "experimental" for 1, "developer" for 2, "stable" for anything else.
const char* mod_channel_name(ModChannel channel);
// Exactly "stable", "experimental" or "developer"; false otherwise, `out` untouched.
bool mod_channel_from_name(const std::string& text, ModChannel& out);

// Option id to value text, for the constraint checks.
using ModValueLookup = std::function<std::string(const std::string& option)>;
// Whether an ordered_integer constraint holds for the values the lookup gives; when it does not, the
// reason in `message` (when not null). A requires_feature constraint answers false: its callers decide it.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint, const ModValueLookup& lookup,
                          std::string* message);

}  // namespace KivrelV4

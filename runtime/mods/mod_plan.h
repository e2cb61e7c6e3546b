// A mod plan: what the user's selection means for one game executable and one disc, worked out so the
// mod runtime applies it without reading manifests again. Plain values; copies share resource contents.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_selection.h"

namespace KivrelV4 {

struct ModResolution {
    // One guarded byte write: every byte of `expected` is checked before `bytes` (the whole range) or
    // each field (sparse) is written.
    struct Write {
        struct Field {
            u64 offset = 0;  // from `address`, inside `expected`
            std::vector<u8> bytes;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        u64 address = 0;
        std::vector<u8> expected;
        std::vector<u8> bytes;
        std::vector<Field> fields;  // sorted, not overlapping; empty for a whole-range write
        std::string package;
        std::string feature;
    };
    // A disc byte range replaced by a verified payload.
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        u64 offset = 0;
        std::vector<u8> data;
        std::string sha256;
        std::string expected_sha256;  // of the replaced range; empty: unchecked
        std::string package;
        std::string feature;
    };
    struct DerivedDisc {
        std::string kind = "vcdiff";
        std::filesystem::path patch;
        std::string patch_sha256;
        s64 output_size = 0;
        std::string output_sha256;
        std::string package;
    };
    struct Plugin {
        std::string id;
        std::string package;
        std::string feature;
        bool netplay_local_view = false;
        bool netplay_input = false;
        bool netplay_host_output = false;
        bool netplay_host_only = false;
    };
    struct Resource {
        std::string package;
        std::string feature;
        std::string id;
        std::filesystem::path path;
        std::string format;
        std::string sha256;
        std::shared_ptr<const std::vector<u8>> content;  // verified media only; shared by every copy
    };
    // A conflict between two sides, or a requirement that cannot be met; its message is in `errors` too.
    struct Diagnostic {
        std::string message;
        std::string resource;
        std::string package;
        std::string feature;
        std::string other_package;
        std::string other_feature;
    };
    // A feature switched on only because an enabled feature of another package requires it.
    struct ImplicitFeature {
        std::string package;
        std::string feature;
        std::string required_by_package;
        std::string required_by_feature;
    };

    bool ok = false;
    std::string fingerprint;
    std::vector<const ModPackage*> packages;  // into the resolving manager's catalog
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    ModSelections selections;
    std::vector<std::string> errors;
};

// "main_exe", "disc_raw" or "disc_user" (any other value).
const char* mod_target_name(ModPatchTarget target);
// The location of one byte in messages and diagnostics: "disc_user:0x802-0x803"; also where an overlay
// meets a byte its plan's derived disc changed (plan_install.cpp).
std::string byte_resource(ModPatchTarget target, u64 address);

// What a built-in resolver sees of the resolution in progress; valid only during its call.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage*>* packages = nullptr;
    const ModSelections* selections = nullptr;
};

}  // namespace KivrelV4

// A mod package's manifest.toml from the fuzzer, in a package folder that holds one payload file. A
// package the reader takes must keep the promises the rest of the mod system relies on: every entry
// belongs to a feature of the package, every option it names is there with the right type, every default
// is a value its option can hold, every digest is lower-case SHA-256 and every file lies in the package.
#include <cstdlib>
#include <filesystem>

#include "fuzz/fuzz_scratch.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_versions.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

bool inside(const ModPackage& p, const std::filesystem::path& file)
{
    const std::filesystem::path relative = file.lexically_normal().lexically_relative(p.root.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

void require_option(const ModPackage& p, const std::string& feature, const std::string& id, bool integer)
{
    const ModOption* o = find_option(p, feature, id);
    require(o != nullptr);
    require(!integer || o->type == ModOptionType::integer);
}

void check_package(const ModPackage& p)
{
    require(p.format_version >= 1 && p.format_version <= 11);
    require(mod_valid_id(p.id) && parse_semver(p.version) && !p.name.empty() && !p.targets.empty());
    require(!p.features.empty());
    for (const ModOption& o : p.options) {
        require(find_feature(p, o.feature) != nullptr);
        require(valid_option_value(o, o.default_value));
        if (!o.disabled_by.empty())
            require(find_option(p, o.feature, o.disabled_by)->type == ModOptionType::boolean);
    }
    for (const ModResource& r : p.resources) {
        require(find_feature(p, r.feature) != nullptr);
        require(r.size == 0 || mod_valid_sha256_text(r.sha256));
        require(r.default_path.empty() || safe_archive_name(r.default_path));
    }
    for (const ModConstraint& c : p.constraints)
        for (const std::string& id : c.options)
            require_option(p, c.feature, id, true);
    for (const ModPatch& patch : p.patches) {
        require(find_feature(p, patch.feature) != nullptr && !patch.expected.empty());
        require(patch.replace.empty() || patch.replace.size() == patch.expected.size());
        if (!patch.replace_from_option.empty())
            require_option(p, patch.feature, patch.replace_from_option, true);
        for (const ModPatchField& f : patch.fields) {
            require(f.offset >= 0 && static_cast<u64>(f.offset) < patch.expected.size());
            if (!f.option.empty())
                require_option(p, patch.feature, f.option, true);
        }
        for (const auto& [id, value] : patch.conditions)
            require(valid_option_value(*find_option(p, patch.feature, id), value));
        if (patch.has_when_integer)
            require_option(p, patch.feature, patch.when_integer_option, true);
    }
    for (const ModOverlay& o : p.overlays) {
        require(find_feature(p, o.feature) != nullptr && mod_valid_sha256_text(o.sha256) && o.size > 0);
        require(o.file.empty() || inside(p, o.file));
    }
    for (const ModPlugin& plugin : p.plugins)
        require(find_feature(p, plugin.feature) != nullptr && mod_valid_id(plugin.id));
    for (const ModDerivedDisc& d : p.derived_discs)
        require(inside(p, d.patch) && mod_valid_sha256_text(d.output_sha256) && d.output_size > 0);
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    // The payload that the seeds' overlays and derived discs name: sha256 of "payload" is
    // 239f59ed55e737c77147cf55ad0c1b030b6d7ee748a7426952f9b852d5a935e5.
    static const std::string payload = fuzz_scratch_write("payload.bin", "payload", 7);
    const std::string path = fuzz_scratch_write("manifest.toml", data, size);
    ModPackage package;
    std::string error;
    if (ModPackageManager::read_manifest(path, package, &error))
        check_package(package);
    else
        require(error.rfind(path + ": ", 0) == 0);
    return 0;
}

}  // namespace KV_TEST_FILE

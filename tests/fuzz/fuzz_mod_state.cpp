// A mod selection's state.toml from the fuzzer. A file the reader takes holds only valid ids, and what
// it read survives a save and a second load unchanged: the file the next start reads is the one this
// start wrote. (A package's switch and options are written only for a package in the catalog, which
// this target has none of, so they are left out of the comparison.)
#include <cstdlib>
#include <filesystem>

#include "fuzz/fuzz_scratch.h"
#include "mods/mod_package_manager.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

bool same_features(const ModSelection& a, const ModSelection& b)
{
    if (a.version != b.version || a.features.size() != b.features.size())
        return false;
    for (const auto& [id, f] : a.features) {
        const auto other = b.features.find(id);
        if (other == b.features.end() || other->second.enabled != f.enabled || !other->second.enabled_set ||
            other->second.values != f.values || other->second.resources != f.resources)
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = fuzz_scratch_write("state.toml", data, size);
    ModPackageManager m(std::filesystem::path(path).parent_path());
    std::string error;
    if (!m.load_state(&error)) {
        require(error.rfind(path + ": ", 0) == 0);
        return 0;
    }
    for (const auto& [id, selection] : m.selections) {
        require(mod_valid_id(id));
        for (const auto& [feature, chosen] : selection.features) {
            require(mod_valid_id(feature) && chosen.enabled_set);
            for (const auto& [resource, where] : chosen.resources)
                require(mod_valid_id(resource));
        }
    }
    for (const auto& [id, where] : m.sources)
        require(mod_valid_id(id));

    require(m.save_state(&error));
    ModPackageManager back(m.root);
    require(back.load_state(&error));
    require(back.quick_visibility == m.quick_visibility && back.sources == m.sources);
    require(back.selections.size() == m.selections.size());
    for (const auto& [id, selection] : m.selections) {
        const auto other = back.selections.find(id);
        require(other != back.selections.end() && same_features(selection, other->second));
    }
    return 0;
}

}  // namespace KV_TEST_FILE

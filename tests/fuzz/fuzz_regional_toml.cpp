// The regional files from the fuzzer: the same bytes are the catalog (regional-launch.toml) and the
// selection record (europe-selection.toml) of a package folder in which this program is "Kelvarion". A
// catalog that loads lists only back ends inside the package, this program among them, each with a
// usable disc identity; a bad one is refused with an exception.
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "fuzz/fuzz_scratch.h"
#include "startup/regional.h"

namespace fs = std::filesystem;
namespace regional = KivrelV4::regional;

namespace KV_TEST_FILE {

bool inside_package(const fs::path& backend)
{
    const fs::path relative = backend.lexically_relative(regional::root);
    return !relative.empty() && *relative.begin() != "..";
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static const bool package = [] {
        fuzz_scratch_write("Kelvarion", "", 0);
        regional::self = fs::weakly_canonical(fs::path(fuzz_scratch_folder()) / "Kelvarion");
        return true;
    }();
    (void)package;
    regional::profiles.clear();
    regional::root.clear();
    regional::disc_selection_locked = false;
    const std::string catalog = fuzz_scratch_write("regional-launch.toml", data, size);
    fuzz_scratch_write("europe-selection.toml", data, size);

    bool loaded = false;
    try {
        regional::load_catalog(catalog);
        loaded = true;
    } catch (const std::exception&) {
    }
    if (loaded) {
        bool self_listed = false;
        for (const regional::Profile& p : regional::profiles) {
            if (p.id.empty() || p.sha256.size() != 64 || p.size == 0 || !inside_package(p.backend))
                std::abort();
            std::error_code ec;
            self_listed |= fs::equivalent(p.backend, regional::self, ec);
        }
        if (!self_listed)
            std::abort();
    }
    (void)regional::selection_record_disc();
    return 0;
}

}  // namespace KV_TEST_FILE

// A mod archive from the fuzzer (the seeds are real ZIP files), installed as the Mods page installs one
// into a mods folder of the scratch folder: the archive checked whole, its entries unpacked into a
// staging folder, the manifest read there and the folder published with one rename. Whatever the bytes,
// nothing is written outside the mods folder, a failed install leaves no staging folder and no installed
// version behind and says why, and a package it reports installed is there with its manifest. The same
// entries are unpacked once more with the toolchain's rule (executable bits kept) into a folder of their
// own, which must stay inside it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_zip.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// The names directly in `folder`, but for the ones listed.
size_t entries_in(const fs::path& folder, std::initializer_list<const char*> but)
{
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        bool listed = false;
        for (const char* name : but)
            listed = listed || it->path().filename() == name;
        n += listed ? 0 : 1;
    }
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    using namespace KivrelV4;
    const fs::path scratch = fuzz_scratch_folder();
    const fs::path mods = scratch / "mods", unpacked = scratch / "unpacked";
    std::error_code ec;
    fs::remove_all(mods, ec);
    fs::remove_all(unpacked, ec);
    fs::create_directories(mods, ec);
    const std::string archive = fuzz_scratch_write("mod.zip", data, size);

    ModPackageManager manager(mods);
    std::string id, version, error;
    if (manager.install_archive(archive, &id, &version, &error)) {
        require(!id.empty() && !version.empty());
        require(fs::is_regular_file(manager.installed_root() / id / version / "manifest.toml"));
    } else {
        require(!error.empty());
        require(entries_in(manager.installed_root(), {}) == 0);
    }
    require(entries_in(mods / ".staging", {".lock"}) == 0);
    // Nothing but the archive, the mods folder and the folder below.
    require(entries_in(scratch, {"mod.zip", "mods"}) == 0);

    const std::vector<u8> bytes(data, data + size);
    std::vector<ZipEntry> entries;
    if (!read_zip_directory(bytes, entries, error))
        return 0;
    fs::create_directories(unpacked, ec);
    error.clear();
    if (!extract_zip_entries(bytes, entries, unpacked, true, error, nullptr))
        require(!error.empty());
    require(entries_in(scratch, {"mod.zip", "mods", "unpacked"}) == 0);
    return 0;
}

}  // namespace KV_TEST_FILE

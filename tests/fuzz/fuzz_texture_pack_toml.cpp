// A texture pack's "texture-pack.toml" from the fuzzer, in a pack folder picked for the install check.
// Whatever the text, the check answers with a status and never an install (the pack holds no image):
// either the manifest names the game and the empty pack is reported as no pack, or the check refuses.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fuzz/fuzz_scratch.h"
#include "hd_textures/hd_textures.h"

namespace KV_TEST_FILE {

const std::string& pack_folder()
{
    static const std::string folder = [] {
        const std::string path = fuzz_scratch_folder() + "/pack";
        std::filesystem::create_directories(path + "/replacements");
        return path;
    }();
    return folder;
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string& folder = pack_folder();
    fuzz_scratch_write("pack/texture-pack.toml", data, size);
    char path[4096], status[1024];
    if (gpu_hd_textures_validate_install(folder.c_str(), "SLUS-01234", path, sizeof path, status, sizeof status))
        std::abort();
    if (path[0] || !status[0])
        std::abort();
    if (std::strcmp(status, "No texture pack installed") != 0 && !starts_with(status, "Not installed - "))
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

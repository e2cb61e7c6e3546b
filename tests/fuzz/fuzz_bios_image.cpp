// A BIOS file from the fuzzer (fuzz_bios_file.h), checked as start-up checks the image a user names.
// Exactly the described image is taken, and the checks never leave a back end active for any other file.
#include <cstdlib>
#include <vector>

#include "execution/bios_module.h"
#include "frontend/present/video_state.h"
#include "fuzz/fuzz_bios_file.h"
#include "fuzz/fuzz_scratch.h"
#include "startup/bios_resolution.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const FuzzBiosImage& f = fuzz_bios_image();
    video_state().headless = 1;  // notices on standard error only, never a message box
    const std::vector<unsigned char> file = fuzz_bios_file(data, size);
    const std::string path = fuzz_scratch_write("SCPH1001.BIN", file.data(), file.size());
    const bool same = file == f.image;

    u32 crc = 0;
    u64 length = 0;
    if ((bios_backend_for_file(path, &crc, &length) == f.backend) != same || length != file.size())
        std::abort();
    psx_bios_active = nullptr;
    if (validate_bios_for_launch(path) != same || (psx_bios_active == f.backend) != same)
        std::abort();
    psx_bios_active = nullptr;
    // The module path reads the image for its own size and CRC; this one is no known retail image.
    char message[256] = "";
    if (psx_bios_module_is_cached(path.c_str(), fuzz_scratch_folder().c_str()) ||
        psx_bios_module_acquire(path.c_str(), fuzz_scratch_folder().c_str(), 0, message, sizeof message))
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

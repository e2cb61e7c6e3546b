// A BIOS file from the fuzzer, checked as start-up checks the image a user names. The bytes after the
// first are XORed over the start of an image that a registered back end describes (zero bytes keep it,
// so the image itself is one input); an odd first byte makes the file those bytes alone, a file of
// another size. Exactly the described image is taken, and the checks never leave a back end active for
// any other file.
#include <cstdlib>
#include <vector>

#include "execution/bios_module.h"
#include "execution/bios_registry.h"
#include "frontend/present/host_video.h"
#include "fuzz/fuzz_scratch.h"
#include "startup/bios_resolution.h"
#include "support/machine.h"
#include "support/rom_backend.h"

namespace {

struct Fixture {
    std::vector<unsigned char> image = test_rom_image();
    const PsxBiosBackend* backend = test_register_rom_backend(image, "FUZZROM");
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static const Fixture f;
    g_headless = 1;  // notices on standard error only, never a message box
    std::vector<unsigned char> file;
    if (size > 0 && (data[0] & 1)) {
        file.assign(data + 1, data + size);
    } else {
        file = f.image;
        for (size_t i = 1; i < size && i - 1 < file.size(); i++)
            file[i - 1] ^= data[i];
    }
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

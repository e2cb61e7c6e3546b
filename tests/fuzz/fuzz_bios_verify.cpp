// A BIOS file from the fuzzer, checked as the launcher checks the image a user picks: its size, its CRC-32
// and whether a back end or the module cache can run it. The bytes after the first are XORed over the
// start of an image that a registered back end describes (zero bytes keep it, so the image itself is one
// input); an odd first byte makes the file those bytes alone, a file of another size. Whatever the file,
// the check says one line, and only a file of exactly 512 KiB can be usable.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "execution/bios_registry.h"
#include "frontend/present/host_video.h"
#include "fuzz/fuzz_scratch.h"
#include "startup/launcher_adapters.h"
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
    g_headless = 1;
    std::vector<unsigned char> file;
    if (size > 0 && (data[0] & 1)) {
        file.assign(data + 1, data + size);
    } else {
        file = f.image;
        for (size_t i = 1; i < size && i - 1 < file.size(); i++)
            file[i - 1] ^= data[i];
    }
    const std::string path = fuzz_scratch_write("SCPH1001.BIN", file.data(), file.size());
    TrenloLauncherCBiosVerify out;
    if (yorn_bios_verify(path.c_str(), &out) != 1)
        std::abort();
    const size_t length = strnlen(out.message, sizeof out.message);
    if (length == 0 || length == sizeof out.message)
        std::abort();
    if (file.size() != 512 * 1024 && (out.usable || std::strncmp(out.message, "BIOS must be exactly", 20) != 0))
        std::abort();
    return 0;
}

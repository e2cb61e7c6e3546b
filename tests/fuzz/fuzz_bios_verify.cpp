// A BIOS file from the fuzzer (fuzz_bios_file.h), checked as the launcher checks the image a user picks:
// its size, its CRC-32 and whether a back end or the module cache can run it. Whatever the file, the check
// says one line, and only a file of exactly 512 KiB can be usable.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/present/video_state.h"
#include "fuzz/fuzz_bios_file.h"
#include "fuzz/fuzz_scratch.h"
#include "startup/launcher_adapters.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    fuzz_bios_image();
    video_state().headless = 1;
    const std::vector<unsigned char> file = fuzz_bios_file(data, size);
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

}  // namespace KV_TEST_FILE

// bios.cfg and disc.cfg, the remembered paths beside the executable, from the fuzzer.
#include "fuzz/fuzz_scratch.h"
#include "platform/install_paths.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static const std::string argv0 = fuzz_scratch_folder() + "/Kelvarion";
    fuzz_scratch_write("bios.cfg", data, size);
    (void)read_cached_path(argv0.c_str(), "bios.cfg");
    return 0;
}

}  // namespace KV_TEST_FILE

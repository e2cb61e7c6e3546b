// A toolchain pack's version file from the fuzzer, read as the code-generation host reads one it
// downloaded or found: a version read is non-empty, fits its buffer and holds no quote, and comparing it
// with itself or any minimum never fails to end.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_scratch.h"
#include "overlays/codegen_host_toolchain.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    fuzz_scratch_write("dorvik-toolchain.json", data, size);
    char version[64];
    if (read_pack_version(fuzz_scratch_folder().c_str(), version, sizeof version)) {
        const size_t length = std::strlen(version);
        if (length == 0 || length >= sizeof version || std::strchr(version, '"'))
            std::abort();
        if (!pack_meets_min_version(version, version) && std::strpbrk(version, "0123456789") == version)
            std::abort();
        pack_meets_min_version(version, "1.0.14");
        pack_meets_min_version("1.0.14", version);
    }
    return 0;
}

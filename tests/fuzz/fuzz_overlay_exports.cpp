// An overlay module's bytes from the fuzzer, as the loader reads its exports from them: whatever the
// headers say, the reader stays inside the bytes (the sanitizers watch), and every name it gives is
// a string of the bytes' own symbol table.
#include <cstdlib>
#include <string>
#include <vector>

#include "overlays/overlay_elf_exports.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::vector<unsigned char> bytes(data, data + size);
    std::vector<std::string> names;
    if (!overlay_elf_export_names(bytes, &names))
        return 0;
    const std::string all(bytes.begin(), bytes.end());
    for (const std::string& name : names)
        if (name.size() >= size || all.find(name + '\0') == std::string::npos)
            std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

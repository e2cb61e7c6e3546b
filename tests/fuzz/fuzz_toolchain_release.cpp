// A toolchain pack's version file and a release query's answer from the fuzzer, read as the
// code-generation host reads what it downloaded or found: a version or tag read is non-empty, fits its
// buffer (a version holds no quote), comparing it with itself or any minimum never fails to end, a tag is
// never newer than itself, and the install folder named after either stays one plain name.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "overlays/codegen_host_install.h"
#include "overlays/codegen_host_toolchain.h"

namespace KV_TEST_FILE {

void check_install_tag(const char* version)
{
    const std::string tag = host_toolchain_install_tag(version);
    if (tag.empty() || tag.size() > 63 || tag[0] == '.')
        std::abort();
    for (char c : tag)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_'))
            std::abort();
}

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
        check_install_tag(version);
    }

    char tag[80];
    if (host_release_tag_scan(reinterpret_cast<const char*>(data), size, tag, sizeof tag)) {
        const size_t length = std::strlen(tag);
        if (length == 0 || length >= sizeof tag)
            std::abort();
        if (host_toolchain_tag_is_newer(tag, tag))
            std::abort();
        host_toolchain_tag_is_newer(tag, "1.0.14");
        host_toolchain_tag_is_newer("1.0.14", tag);
        check_install_tag(tag);
    }
    return 0;
}

}  // namespace KV_TEST_FILE

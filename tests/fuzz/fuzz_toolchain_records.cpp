// The overlay toolchain's small records from the fuzzer, each reader given the same bytes: a cached
// module's file name ("<region>_<crc>[_<third>].so", as the cache scan meets it), the staged toolchain's
// codegen hash header (include/overlay_codegen_hash.h) and its compiler.txt, which the BIOS module builder
// reads beside the executable. A name taken has the form's length and its hexadecimal words; the hash
// check refuses only a header that names another hash, and says why; a compiler taken is one line that
// names a file.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "execution/bios_module_builder.h"
#include "fuzz/fuzz_scratch.h"
#include "overlays/autocompile.h"
#include "overlays/overlay_loader.h"

namespace KV_TEST_FILE {

constexpr u32 kRuntimeHash = 0x5EED1234u;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// The folders the records lie in, made once: the toolchain beside a made-up executable folder, with the
// builder's two scripts present so that the probe goes on to compiler.txt.
const std::string& exe_folder()
{
    static const std::string folder = [] {
        const std::string exe = fuzz_scratch_folder() + "/exe";
        for (const std::string& dir :
             {exe, exe + "/overlay_toolchain", exe + "/overlay_toolchain/include", exe + "/overlay_toolchain/kivrel"})
            mkdir(dir.c_str(), 0755);
        for (const char* script :
             {"/overlay_toolchain/bios_module_build.py", "/overlay_toolchain/kivrel/kivrel_cli.py"})
            if (std::FILE* f = std::fopen((exe + script).c_str(), "wb"))
                std::fclose(f);
        return exe;
    }();
    return folder;
}

void write_file(const std::string& path, const unsigned char* data, size_t size)
{
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    u32 region = 0, crc = 0;
    if (psx_overlay_cache_name_parse(text.c_str(), &region, &crc)) {
        const size_t n = std::strlen(text.c_str());
        require((n == 20 || n == 29) && std::strcmp(text.c_str() + n - 3, ".so") == 0);
        char again[24];
        std::snprintf(again, sizeof again, "%08X_%08X", region, crc);
        require(strncasecmp(again, text.c_str(), 17) == 0);
    }

    const std::string toolchain = exe_folder() + "/overlay_toolchain";
    write_file(toolchain + "/include/overlay_codegen_hash.h", data, size);
    autocompile_reset();
    if (autocompile_check_toolchain_hash((toolchain + "/include").c_str(), kRuntimeHash) == 0) {
        const char* why = autocompile_degraded_reason();
        require(why && std::strstr(why, "stale overlay toolchain"));
    } else {
        require(!autocompile_degraded_reason());
    }

    write_file(toolchain + "/compiler.txt", data, size);
    PsxBiosModuleToolchain found;
    probe_toolchain(exe_folder().c_str(), &found);
    if (found.gcc[0]) {
        struct stat st;
        require(!std::strchr(found.gcc, '\n') && stat(found.gcc, &st) == 0 && S_ISREG(st.st_mode));
    }
    return 0;
}

}  // namespace KV_TEST_FILE

// The booted program found as start-up finds it on a whole disc from the fuzzer (fuzz_disc_image.h):
// the boot file SYSTEM.CNF names, or the program's own name, read off the disc; and the SYSTEM.CNF
// reader on the fuzzer's bytes as they are. A program found has text past its 2,048-byte header and at
// most 8 MiB of it, and says where it came from.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_disc_image.h"
#include "fuzz/fuzz_scratch.h"
#include "startup/apply_game_config.h"

namespace KV_TEST_FILE {

void expect_program(bool found, const std::vector<u8>& exe, const std::string& origin)
{
    if (found && (exe.size() <= 2048 || exe.size() > (8u << 20) + 2048 || origin.empty()))
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string named = boot_file_from_system_cnf(std::string(reinterpret_cast<const char*>(data), size));
    if (named.size() > 65 || named.find_first_of("/\\") != std::string::npos)
        std::abort();

    const fuzz_disc::Disc disc = fuzz_disc::disc_from_input(data, size);
    const std::string path =
        fuzz_scratch_write(disc.raw ? "disc.bin" : "disc.iso", disc.image.data(), disc.image.size());
    const std::string missing = fuzz_scratch_folder() + "/none/MAIN.EXE";
    for (const std::string& program : {std::string(), missing}) {
        std::vector<u8> exe;
        std::string origin;
        expect_program(read_boot_program(program, path, &exe, &origin), exe, origin);
    }
    return 0;
}

}  // namespace KV_TEST_FILE

// game_options.toml from the fuzzer.
#include <exception>

#include "config/game_options_file.h"
#include "fuzz/fuzz_scratch.h"

namespace KV_TEST_FILE {

// Loads the fuzzer's bytes through a scratch file; a std::exception from the loader is an accepted
// refusal, while anything else thrown ends the run.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = fuzz_scratch_write("game_options.toml", data, size);
    try {
        KivrelV4::GameOptions options = KivrelV4::load_game_options(path);
        (void)options;
    } catch (const std::exception&) {
    }
    return 0;
}

}  // namespace KV_TEST_FILE

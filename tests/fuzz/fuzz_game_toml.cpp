// game.toml from the fuzzer: every table reader; a fault ends the load with its message.
#include <exception>

#include "config/game_config.h"
#include "fuzz/fuzz_scratch.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = fuzz_scratch_write("game.toml", data, size);
    try {
        KivrelV4::GameConfig cfg = KivrelV4::load_game_config(path);
        (void)cfg;
    } catch (const std::exception&) {
    }
    return 0;
}

}  // namespace KV_TEST_FILE

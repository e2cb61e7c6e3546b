// keybinds.ini from the fuzzer, then the bindings it leaves read back.
#include "frontend/input/keybinds.h"
#include "fuzz/fuzz_scratch.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    psx_keybinds_init_file(fuzz_scratch_write("keybinds.ini", data, size));
    u8 keys[512] = {};
    keys[4] = keys[40] = 1;
    for (int player = 0; player < 5; player++) {
        (void)psx_keybinds_pad_word(keys, player);
        u8 sticks[4] = {};
        psx_keybinds_sticks(keys, player, sticks);
    }
    return 0;
}

}  // namespace KV_TEST_FILE

// config.ini, the host key map, from the fuzzer; every action's label is formed from what it read.
#include "frontend/input/hotkeys.h"
#include "fuzz/fuzz_scratch.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    host_keymap_load(fuzz_scratch_write("config.ini", data, size).c_str());
    char label[64];
    for (u32 action = 0; action < HOST_KEY_ACTIONS; action++)
        host_keymap_label(action, label, sizeof label);
    return 0;
}

}  // namespace KV_TEST_FILE

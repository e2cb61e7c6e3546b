// input.ini from the fuzzer, read from its folder as start-up reads it.
#include "frontend/input/input_config.h"
#include "fuzz/fuzz_scratch.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    fuzz_scratch_write("input.ini", data, size);
    load_input_config_in(fuzz_scratch_folder());
    return 0;
}

}  // namespace KV_TEST_FILE

// A game configuration from the fuzzer, read for its field-of-view scale alone. Whatever the file holds,
// the scale is one the projection can use: above 0 and at most 8.
#include <cstdlib>

#include "config/projection_scale.h"
#include "fuzz/fuzz_scratch.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = fuzz_scratch_write("game.toml", data, size);
    const double scale = psx_projection_scale_load_config(path.c_str());
    if (!(scale > 0.0 && scale <= 8.0))
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

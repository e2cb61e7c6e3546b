// The "<name>.options" values file from the fuzzer, read against options of both widths, with and
// without bounds, one of them named twice.
#include <cstdio>

#include "fuzz/fuzz_scratch.h"
#include "mods/game_options_values.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = fuzz_scratch_write("game.options", data, size);
    GameOptionCell cells[4];
    const char* names[4] = {"volume", "speed", "a_name_cut_to_thirty_one_bytes_", "volume"};
    for (int i = 0; i < 4; ++i) {
        cells[i].address = 0x800A0000 + 4 * static_cast<u32>(i);
        cells[i].size = static_cast<u8>(i % 2 + 1);
        std::snprintf(cells[i].name, sizeof cells[i].name, "%s", names[i]);
        cells[i].minimum = i == 1 ? -2147483648LL : 0;
        cells[i].maximum = i == 1 ? 2147483647LL : 255;
    }
    const GameOptionValues values = game_options_read_values(path, cells, 4);
    u32 current[4];
    for (int i = 0; i < 4; ++i)
        current[i] = values.valid[i] ? static_cast<u32>(values.loaded[i]) : 0;
    const std::string text = game_options_values_text(cells, current, 4);
    (void)text;
    return 0;
}

}  // namespace KV_TEST_FILE

// The colour font's ligature table as the fuzzer's bytes: the first byte says how many glyphs follow as
// 16-bit words, the rest is the table. Forming ligatures reads nothing outside the table and never makes
// the run longer.
#include <cstdlib>
#include <vector>

#include "launcher/ui/emoji.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t count = data[0] % 32;
    if (size < 1 + count * 2)
        return 0;
    std::vector<u32> glyphs;
    for (size_t i = 0; i < count; i++)
        glyphs.push_back(static_cast<u32>(data[1 + i * 2] << 8 | data[2 + i * 2]));
    // A copy of its own, so that a read past the table's end is one past an allocation.
    const std::vector<u8> table(data + 1 + count * 2, data + size);
    emoji_apply_ligatures(table.data(), table.size(), &glyphs);
    if (glyphs.size() > count)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

// The emoji scan over the fuzzer's bytes as a chat line: every run it finds lies inside the text, after the
// point the scan started from, and is not empty; scanning on from each run's end walks the whole text.
#include <cstdlib>

#include "launcher/ui/emoji.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    size_t at = size > 0 ? data[0] % 8 : 0, offset = 0, length = 0;
    while (trenlo_emoji_scan(text, size, at, &offset, &length)) {
        if (offset < at || length == 0 || offset + length > size)
            std::abort();
        at = offset + length;
    }
    return 0;
}

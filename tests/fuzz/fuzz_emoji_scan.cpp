// The emoji scan over the fuzzer's bytes as a chat line: every run it finds lies inside the text, after the
// point the scan started from, and is not empty; scanning on from each run's end walks the whole text. The
// same line in display form and back: the display form fits its buffer and is never longer than the line,
// and turning it back gives the line again (unless the line holds sprite characters of its own).
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/ui/emoji.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    size_t at = size > 0 ? data[0] % 8 : 0, offset = 0, length = 0;
    while (trenlo_emoji_scan(text, size, at, &offset, &length)) {
        if (offset < at || length == 0 || offset + length > size)
            std::abort();
        at = offset + length;
    }

    // Sprites rendered small from the colour font, when it is installed; without it every emoji stays as
    // its bytes, which must round-trip all the same.
    g_emoji_px = 8;
    const std::string line(text, strnlen(text, size < 1000 ? size : 1000));
    static char shown[k_emoji_text_max], back[k_emoji_text_max];
    const size_t capacity = size > 0 ? 1 + data[size - 1] % sizeof shown : sizeof shown;
    emoji_display(line.c_str(), shown, capacity);
    const size_t shown_len = std::strlen(shown);
    if (shown_len >= capacity || shown_len > line.size())
        std::abort();
    emoji_restore(shown, back);
    if (capacity == sizeof shown && line.find('\xEE') == std::string::npos && line != back)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

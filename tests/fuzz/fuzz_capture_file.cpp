// A capture file's history copy from the fuzzer, read as an addendum line carries it. A text the reader
// takes comes back with no white space outside its strings, and reading that again changes nothing; a text
// it refuses ends inside a string, so it holds a quote.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_scratch.h"
#include "overlays/overlay_capture_file.h"

namespace KV_TEST_FILE {

// Whether `text` has a white-space byte outside its strings.
bool spaced(const std::string& text)
{
    bool in_string = false;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                i++;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            return true;
        }
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = fuzz_scratch_write("0123456789ABCDEF.json", data, size);
    std::string compact, error;
    if (!overlay_capture_read_compact(path, &compact, &error)) {
        if (error.empty() || !std::memchr(data, '"', size))
            std::abort();
        return 0;
    }
    if (compact.size() > size || spaced(compact))
        std::abort();
    std::string again;
    if (!overlay_capture_compact_json(compact.data(), compact.size(), &again) || again != compact)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

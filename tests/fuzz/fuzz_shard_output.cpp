// A compile command's output from the fuzzer, as the autocompile pipeline reads it: each line through the
// result-line and pending-line grammars, and the whole as the final scan of the output tail reads it.
// Whatever the bytes, the readers stay inside them (the sanitizers watch), and a line read as a result or
// pending line begins as one.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "overlays/autocompile.h"
#include "overlays/autocompile_state.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    while (start <= size) {
        const char* end = static_cast<const char*>(std::memchr(text + start, '\n', size - start));
        const size_t length = end ? static_cast<size_t>(end - (text + start)) : size - start;
        u32 ok = 0, failed = 0, skipped = 0;
        if (autocompile_parse_result_line(text + start, length, &ok, &failed, &skipped) &&
            (length < 20 || std::memcmp(text + start, "PSX_SHARD_RESULT ok=", 20) != 0))
            std::abort();
        u32 pending = 0, total = 0;
        if (autocompile_parse_pending_line(text + start, length, &pending, &total) &&
            (length < 20 || std::memcmp(text + start, "PSX_SHARD_PENDING n=", 20) != 0))
            std::abort();
        start += length + 1;
    }
    AutocompileState& a = g_autocompile;
    a.section_ready = true;
    {
        std::lock_guard<std::mutex> hold(a.section);
        a.tail_len = std::min(size, sizeof a.tail);
        std::memcpy(a.tail, data + (size - a.tail_len), a.tail_len);
        a.result_seen = 0;
    }
    if (parse_shard_result() && !a.result_seen)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

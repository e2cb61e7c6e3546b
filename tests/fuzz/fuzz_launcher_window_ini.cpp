// launcher-window.ini and the netplay hand-off's ".status" reply, from the fuzzer. The size read from any
// text is either both values in range or the default, and writing it and reading it back gives it again.
// The reply for any reason is one line of valid UTF-8 with no control byte, whose reason has no unescaped
// quote, and which ends the JSON object.
#include <cstdlib>
#include <string>

#include "launcher/netplay_handoff.h"
#include "launcher/window_size_file.h"
#include "platform/utf8.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    i32 w = 0, h = 0;
    const bool used = launcher_window_size_parse(text, size, &w, &h);
    if (used && (!launcher_window_size_valid(w) || !launcher_window_size_valid(h)))
        std::abort();
    if (!used && (w != k_launcher_default_width || h != k_launcher_default_height))
        std::abort();
    const std::string again = launcher_window_size_format(w, h);
    i32 w2 = 0, h2 = 0;
    if (!launcher_window_size_parse(again.data(), again.size(), &w2, &h2) || w2 != w || h2 != h)
        std::abort();

    const std::string reason(text, size);
    const std::string reply = handoff_status_text(false, reason.c_str());
    const std::string head = "{\"ok\":false,\"why\":\"";
    if (reply.compare(0, head.size(), head) != 0 || reply.size() < head.size() + 3 ||
        reply.compare(reply.size() - 3, 3, "\"}\n") != 0)
        std::abort();
    const auto* bytes = reinterpret_cast<const unsigned char*>(reply.data());
    if (platform_utf8_invalid_offset(bytes, reply.size()) != reply.size())
        std::abort();
    bool escaped = false;
    for (size_t i = head.size(); i + 3 < reply.size(); i++) {
        const unsigned char c = bytes[i];
        if (c < 0x20 || (c == '"' && !escaped))
            std::abort();
        escaped = c == '\\' && !escaped;
    }
    if (escaped)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

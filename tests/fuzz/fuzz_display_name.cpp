// A DISPLAY value read from the environment, over the fuzzer's bytes: whatever the text, its reading ends
// without an exception, and a name it takes is one a connection could be made to: a number of at most five
// digits, and a display on another host (never one named "unix", this machine's own) reached over TCP.
#include <cstdlib>
#include <string>

#include "platform/display_probe.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    PlatformDisplayName name;
    if (!platform_display_parse(text, &name))
        return 0;
    if (name.number < 0 || name.number > 99999)
        std::abort();
    if (!name.host.empty() && (!name.tcp || name.host == "unix"))
        std::abort();
    if (text.find(':') == std::string::npos)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

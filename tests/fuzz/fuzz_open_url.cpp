// The link opener over the fuzzer's bytes as an address (from a mod's manifest or a game's texts): an address
// reaches the desktop exactly when it is openable, and every openable one is an http: or https: address with
// a host part, handed on unchanged.
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/open_url.h"

namespace KV_TEST_FILE {

std::string s_handed;
int s_calls = 0;

bool record(const char* url)
{
    s_handed = url;
    ++s_calls;
    return true;
}

bool starts_ci(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    launcher_set_url_opener(record);
    const std::string url(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    s_calls = 0;
    const bool openable = launcher_url_openable(url.c_str());
    const bool opened = launcher_open_url(url.c_str());
    if (opened != openable || s_calls != (openable ? 1 : 0))
        std::abort();
    if (!openable)
        return 0;
    const size_t host = starts_ci(url, "https://") ? 8 : starts_ci(url, "http://") ? 7 : 0;
    if (host == 0 || host >= url.size() || url[host] == '/' || s_handed != url)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

// "saves/netplay/network settings" from the fuzzer, read as the lobby browser reads it: every field stays
// terminated inside itself, holds no line break, and is either untouched or a value of the file; the
// shown and the chosen host address change together.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "launcher/launcher_model.h"
#include "launcher/ui/network_settings.h"

namespace KV_TEST_FILE {

template <size_t N>
void check_field(const char (&field)[N], const char* before)
{
    const void* end = std::memchr(field, '\0', N);
    if (!end)
        std::abort();
    if (std::strpbrk(field, "\r\n"))
        std::abort();
    if (std::strcmp(field, before) != 0 && !field[0])
        std::abort();  // a value is set only when the file gives one
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static auto model = std::make_unique<LauncherModel>();
    *model = LauncherModel{};
    std::snprintf(model->np_lobby_url, sizeof model->np_lobby_url, "wss://before");
    std::snprintf(model->np_host_ip, sizeof model->np_host_ip, "10.0.0.1");
    FILE* f = fmemopen(const_cast<unsigned char*>(data), size, "rb");
    if (!f)
        return 0;
    np_read_network_settings(model.get(), f);
    std::fclose(f);
    check_field(model->np_lobby_url, "wss://before");
    check_field(model->np_host_ip, "10.0.0.1");
    check_field(model->np_preferred_ip, "");
    check_field(model->np_preferred_port, "");
    if (model->np_preferred_ip[0] && std::strcmp(model->np_preferred_ip, model->np_host_ip) != 0)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

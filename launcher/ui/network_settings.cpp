#include "launcher/ui/network_settings.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/launcher_model.h"
#include "platform/atomic_file.h"

namespace {

// One line's value: the text up to a line break or the field's end.
std::string one_line(const char* text, size_t capacity)
{
    size_t n = 0;
    while (n < capacity && text[n] && text[n] != '\n' && text[n] != '\r')
        ++n;
    return std::string(text, n);
}

}  // namespace

void np_save_network_settings(const LauncherModel* model)
{
    if (!model)
        return;
    std::error_code ec;
    std::filesystem::create_directories("saves/netplay", ec);
    const char* preferred = model->np_preferred_ip[0] ? model->np_preferred_ip : model->np_host_ip;
    const size_t preferred_size = model->np_preferred_ip[0] ? sizeof model->np_preferred_ip : sizeof model->np_host_ip;
    const std::string text = "lobby_url=" + one_line(model->np_lobby_url, sizeof model->np_lobby_url) + "\n" +
                             "preferred_ip=" + one_line(preferred, preferred_size) + "\n" +
                             "preferred_port=" + one_line(model->np_preferred_port, sizeof model->np_preferred_port) +
                             "\n";
    psx::atomic_write_file(kNpNetworkSettingsPath, text);
}

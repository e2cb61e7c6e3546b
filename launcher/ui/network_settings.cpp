/*
 * Keeps the netplay address settings in a text file of "name=value" lines and moves them between
 * that file and the model. Reading goes character by character into a fixed buffer and hands each
 * non-empty line to apply_line, which picks the model field by name. Saving builds the whole text
 * in memory and then replaces the file.
 */
#include "launcher/ui/network_settings.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/launcher_model.h"
#include "launcher/model_text.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"

namespace {

// One line's value: the text up to a line break or the field's end.
std::string one_line(const char* text, size_t capacity)
{
    // Stops at the capacity as well as at a terminator, so an unterminated field is not read past
    // its end.
    size_t n = 0;
    while (n < capacity && text[n] && text[n] != '\n' && text[n] != '\r')
        ++n;
    return std::string(text, n);
}

// With the terminator this makes a buffer of 320 characters.
constexpr size_t k_line_max = 319;

template <size_t N>
void set_value(char (&field)[N], const char* value)
{
    // An empty value leaves the field as it was, so a bare "lobby_url=" does not erase the model's
    // address.
    if (value[0])
        lm_copy_text(field, value);
}

void apply_line(LauncherModel* m, char* line)
{
    // The first equals sign splits the line and later ones stay in the value: "lobby_url=a=b"
    // gives "a=b".
    char* equals = std::strchr(line, '=');
    if (!equals)
        return;
    *equals = '\0';
    const char* value = equals + 1;
    if (std::strcmp(line, "lobby_url") == 0) {
        set_value(m->np_lobby_url, value);
    } else if (std::strcmp(line, "preferred_ip") == 0) {
        set_value(m->np_host_ip, value);
        set_value(m->np_preferred_ip, value);
    } else if (std::strcmp(line, "preferred_port") == 0) {
        set_value(m->np_preferred_port, value);
    }
}

}  // namespace

void np_read_network_settings(LauncherModel* model, FILE* f)
{
    if (!model || !f)
        return;
    char line[k_line_max + 1];
    size_t n = 0;
    bool cut = false;  // the rest of an overlong line is passed over
    for (int c = std::fgetc(f);; c = std::fgetc(f)) {
        // The end of the file closes a line just as a line break does, so a last line without a
        // break still counts.
        if (c == EOF || c == '\n') {
            line[n] = '\0';
            if (n)
                apply_line(model, line);
            if (c == EOF)
                return;
            n = 0;
            cut = false;
        } else if (c == '\r' || cut) {
            continue;
        } else if (n == k_line_max) {
            cut = true;
        } else {
            // A NUL inside a line ends its text there, as a C string would.
            line[n++] = static_cast<char>(c);
        }
    }
}

bool np_load_network_settings(LauncherModel* model)
{
    if (!model)
        return false;
    FILE* f = platform_open_regular_file(kNpNetworkSettingsPath);
    if (!f)
        return false;
    np_read_network_settings(model, f);
    std::fclose(f);
    return true;
}

void np_save_network_settings(const LauncherModel* model)
{
    if (!model)
        return;
    std::error_code ec;
    // The error is not looked at here; without the folder the write below cannot succeed either.
    std::filesystem::create_directories("saves/netplay", ec);
    const char* preferred = model->np_preferred_ip[0] ? model->np_preferred_ip : model->np_host_ip;
    // The size has to follow the same choice as the pointer, since it bounds the read in one_line.
    const size_t preferred_size = model->np_preferred_ip[0] ? sizeof model->np_preferred_ip : sizeof model->np_host_ip;
    const std::string text = "lobby_url=" + one_line(model->np_lobby_url, sizeof model->np_lobby_url) + "\n" +
                             "preferred_ip=" + one_line(preferred, preferred_size) + "\n" +
                             "preferred_port=" + one_line(model->np_preferred_port, sizeof model->np_preferred_port) +
                             "\n";
    psx::atomic_write_file(kNpNetworkSettingsPath, text);
}

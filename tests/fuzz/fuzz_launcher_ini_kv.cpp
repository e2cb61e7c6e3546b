// launcher_ini_kv_write over an existing file, from the fuzzer: the first bytes pick the section and key
// (the hotkeys' "KeyMap" names among them), the rest is the file. The write succeeds, the file then holds
// the key's line, and a second write of the same value changes nothing.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "launcher/ini_file.h"

namespace KV_TEST_FILE {

const char* const k_sections[] = {"KeyMap", "keymap", "Controls", "GamepadMap"};
const char* const k_keys[] = {"Fullscreen", "Controls", "ControlsP2", "Reset", "a"};

std::string read_text(const std::string& path)
{
    std::string text;
    if (!launcher_ini_read(path.c_str(), &text))
        std::abort();
    return text;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 1)
        return 0;
    const char* section = k_sections[data[0] % 4];
    const char* key = k_keys[(data[0] >> 2) % 5];
    const std::string path = fuzz_scratch_write("config.ini", data + 1, size - 1);
    if (!launcher_ini_kv_write(path.c_str(), section, key, "Alt+Return"))
        std::abort();
    const std::string once = read_text(path);
    if (once.find(std::string(key) + " = Alt+Return\n") == std::string::npos)
        std::abort();
    if (!launcher_ini_kv_write(path.c_str(), section, key, "Alt+Return") || read_text(path) != once)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

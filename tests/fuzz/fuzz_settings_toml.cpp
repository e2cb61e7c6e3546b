// settings.toml from the fuzzer, read as start-up reads it, then rewritten as the launcher rewrites it:
// one key changed and one added, edited into the fuzzed text in place.
#include "config/user_settings.h"
#include "fuzz/fuzz_scratch.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = fuzz_scratch_write("settings.toml", data, size);
    KivrelV4::UserSettings s = KivrelV4::load_user_settings(path);
    s.has_window_width = true;
    s.window_width = s.window_width == 1280 ? 1600 : 1280;
    s.has_language = true;
    s.language = s.language == "fr" ? "en" : "fr";
    KivrelV4::save_user_settings(path, s);
    return 0;
}

}  // namespace KV_TEST_FILE

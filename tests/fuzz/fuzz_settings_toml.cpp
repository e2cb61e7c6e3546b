// settings.toml from the fuzzer, read as start-up reads it.
#include "config/user_settings.h"
#include "fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = fuzz_scratch_write("settings.toml", data, size);
    KivrelV4::UserSettings s = KivrelV4::load_user_settings(path);
    (void)s;
    return 0;
}

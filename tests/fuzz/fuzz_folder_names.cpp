// A folder-format replacement file name from the fuzzer. A name the parser takes gives a valid key,
// formats to a canonical name no longer than a name may be, and that name parses back to the same key;
// a name it refuses leaves the key as it was.
#include <cstdlib>
#include <cstring>
#include <string>

#include "hd_textures/folder_names.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    FolderTextureKey key;
    std::memset(&key, 0x5A, sizeof key);
    const FolderTextureKey untouched = key;
    if (!folder_texture_parse_name(name.c_str(), &key)) {
        if (std::memcmp(&key, &untouched, sizeof key) != 0)
            std::abort();
        return 0;
    }
    if (!folder_pack::valid_key(key))
        std::abort();
    char text[folder_pack::MAX_NAME_BYTES + 1];
    if (!folder_texture_format_name(&key, text, sizeof text) || std::strlen(text) > folder_pack::MAX_NAME_BYTES)
        std::abort();
    FolderTextureKey again;
    if (!folder_texture_parse_name(text, &again) || std::memcmp(&again, &key, sizeof key) != 0)
        std::abort();
    if (folder_pack::stem(key) != text)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

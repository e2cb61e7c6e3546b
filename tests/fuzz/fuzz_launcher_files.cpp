// A file from the fuzzer read as the launcher reads the files beside it: the font check in front of the
// font atlas, and a picture (its header, the guard and the decode) as the icon and the artwork load it.
// A font is usable only when it starts like a TrueType or OpenType font or a collection of them; a picture
// decoded has the size its header gave. The decoder is compiled with coverage in stb_image_decoder.cpp.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_scratch.h"
#include "launcher/platform.h"
#include "launcher/ui/fonts.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = fuzz_scratch_write("file.bin", data, size);
    const bool font = launcher_font_file_usable(path.c_str());
    const auto starts = [&](const char* tag) { return size >= 4 && std::memcmp(data, tag, 4) == 0; };
    const bool sfnt = starts("\x00\x01\x00\x00") || starts("true") || starts("typ1") || starts("OTTO") ||
                      starts("1\0\0\0") || (starts("ttcf") && size >= 12);
    if (font && !sfnt)
        std::abort();

    i32 width = -1, height = -1;
    u8* pixels = launcher_image_load_rgba(path.c_str(), &width, &height);
    if (pixels && (width < 1 || height < 1))
        std::abort();
    if (!pixels && (width != -1 || height != -1))
        std::abort();
    launcher_image_free(pixels);
    return 0;
}

}  // namespace KV_TEST_FILE

#include "launcher/memcard_format.h"

#include <string>
#include <vector>

#include "devices/memcard_files.h"
#include "platform/atomic_file.h"

int trenloui_memcard_format_file(const char* path)
{
    if (!path || !path[0])
        return -1;
    std::vector<u8> image(MEMCARD_IMAGE_BYTES);
    memcard_format_image(image.data());
    // The image goes to a temporary file beside the card and is published only when whole, so a full disk
    // never leaves a partial card in the way of the next attempt.
    return psx::atomic_create_file(path, image.data(), image.size()) == 1 ? 0 : -1;
}

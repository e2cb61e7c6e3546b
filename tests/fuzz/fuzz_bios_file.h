// The BIOS file the BIOS targets check, from the fuzzer's bytes: the bytes after the first are XORed over
// the start of an image that a registered back end describes (zero bytes keep it, so the image itself is
// one input); an odd first byte makes the file those bytes alone, a file of another size.
#pragma once

#include <vector>

#include "execution/bios_registry.h"
#include "support/machine.h"
#include "support/rom_backend.h"

struct FuzzBiosImage {
    std::vector<unsigned char> image = test_rom_image();
    const PsxBiosBackend* backend = test_register_rom_backend(image, "FUZZROM");
};

// The image, registered once for the process.
inline const FuzzBiosImage& fuzz_bios_image()
{
    static const FuzzBiosImage f;
    return f;
}

inline std::vector<unsigned char> fuzz_bios_file(const unsigned char* data, size_t size)
{
    if (size > 0 && (data[0] & 1))
        return std::vector<unsigned char>(data + 1, data + size);
    std::vector<unsigned char> file = fuzz_bios_image().image;
    for (size_t i = 1; i < size && i - 1 < file.size(); i++)
        file[i - 1] ^= data[i];
    return file;
}

// Stand-in until the BIOS-module builder lands: see bios_module.h.
#include "core/bios_module.h"

#include <cstdio>
#include <vector>

#include "core/bios_registry.h"
#include "core/crc32.h"
#include "platform/file_io.h"

// A file matches a row only when both its CRC-32 and its size agree; 524288 bytes is 512 KiB.
const PsxKnownBiosImage psx_known_bios_images[] = {
    {"SCPH1001", "SCPH-1001", 0x37157331, 524288},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8C, 524288},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4, 524288},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9, 524288},
};
// Bounds the lookup loop, so it must change together with the rows above.
const int psx_known_bios_image_count = 4;

namespace {
void put_message(char* message, size_t size, const char* text)
{
    // The buffer is optional; longer text is cut to size - 1 characters plus the terminator.
    if (message && size)
        std::snprintf(message, size, "%s", text);
}
}  // namespace

int psx_bios_module_supported(const char*) { return 0; }

const char* psx_bios_module_known_id(u32 crc32, u32 size)
{
    for (int i = 0; i < psx_known_bios_image_count; i++)
        if (psx_known_bios_images[i].crc32 == crc32 && psx_known_bios_images[i].size == size)
            return psx_known_bios_images[i].label;
    return nullptr;
}

int psx_bios_module_is_cached(const char*, const char*) { return 0; }

const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char*, int, char* message,
                                              size_t message_size)
{
    std::vector<unsigned char> bytes;
    // A null path takes the same exit as a failed read, before the reader is called.
    if (!bios_path || !platform_read_file(bios_path, &bytes, nullptr, 8u << 20)) {
        put_message(message, message_size, "cannot read the BIOS file");
        return nullptr;
    }
    u32 crc = crc32_compute(bytes.data(), bytes.size());
    // The walk has no count to go by: it ends at the first index that yields null.
    for (int i = 0;; i++) {
        const PsxBiosBackend* b = psx_bios_registry_at(i);
        if (!b)
            break;
        // Registered back ends are tried before the known-image table, so an image absent from
        // that table can still be acquired.
        if (b->image->crc32 == crc && b->image->size == bytes.size())
            return b;
    }
    // From here the result is null either way; this test only chooses which message the caller
    // gets.
    if (!psx_bios_module_known_id(crc, static_cast<u32>(bytes.size()))) {
        put_message(message, message_size, "no shipped profile matches this image (size/CRC)");
        return nullptr;
    }
    put_message(message, message_size, "no overlay toolchain beside the executable (or no compiler)");
    return nullptr;
}

/*
 * Wraps a tracking image in a header that ties it to one VRAM content and one pack, and unwraps it
 * only if both still match. Writing copies the payload into a new block; reading returns a pointer
 * into the caller's record, which must outlive it.
 */
#include "hd_textures/hd_residency_record.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hd_textures/hashes_pack.h"

namespace {

// Stored low byte first, so the bytes read "PHDR" in order.
constexpr u32 kResidencyMagic = 0x52444850;  // "PHDR"
constexpr u32 kResidencyVersion = 2;
constexpr size_t kResidencyHeader = 16;

void put_u32_le(u8* at, u32 v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<u8>(v >> (8 * i));
}

u32 get_u32_le(const u8* at) { return u32{at[0]} | u32{at[1]} << 8 | u32{at[2]} << 16 | u32{at[3]} << 24; }

}  // namespace

int hd_residency_record_write(const void* payload, size_t payload_size, u32 vram_crc, u32 identity, void** record,
                              size_t* record_size)
{
    // The last test keeps the size sum from wrapping into too small an allocation.
    if (!record || !record_size || (payload_size && !payload) || payload_size > SIZE_MAX - kResidencyHeader)
        return 0;
    *record = nullptr;
    *record_size = 0;
    u8* bytes = static_cast<u8*>(std::malloc(payload_size + kResidencyHeader));
    if (!bytes)
        return 0;
    put_u32_le(bytes, kResidencyMagic);
    put_u32_le(bytes + 4, kResidencyVersion);
    put_u32_le(bytes + 8, vram_crc);
    put_u32_le(bytes + 12, identity);
    if (payload_size)
        std::memcpy(bytes + kResidencyHeader, payload, payload_size);
    *record = bytes;
    *record_size = payload_size + kResidencyHeader;
    return 1;
}

int hd_residency_record_payload(const void* record, size_t size, u32 vram_crc, u32 identity, const void** payload,
                                size_t* payload_size)
{
    if (!record || size < kResidencyHeader || !payload || !payload_size)
        return 0;
    const u8* bytes = static_cast<const u8*>(record);
    // Tracking describes particular VRAM words, so a different checksum makes it useless.
    if (get_u32_le(bytes) != kResidencyMagic || get_u32_le(bytes + 4) != kResidencyVersion ||
        get_u32_le(bytes + 12) != identity || get_u32_le(bytes + 8) != vram_crc)
        return 0;
    // The outputs are set only after this check passes.
    if (!hd_texture_pack_tracking_state_check(bytes + kResidencyHeader, size - kResidencyHeader))
        return 0;
    *payload = bytes + kResidencyHeader;
    *payload_size = size - kResidencyHeader;
    return 1;
}

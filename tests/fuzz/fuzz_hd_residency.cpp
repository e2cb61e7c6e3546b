// A save state's ".hdres" companion from the fuzzer: the residency record around a tracking image. The
// record is judged against the VRAM checksum and pack identity its own header names, so the fuzzer gets
// past the header; a record it takes hands out a payload inside its bytes that the tracking check accepts
// and that writes back into the same record. Any other VRAM or pack refuses it.
#include <cstdlib>
#include <cstring>

#include "hd_textures/hashes_pack.h"
#include "hd_textures/hd_residency_record.h"

namespace KV_TEST_FILE {

u32 u32_at(const unsigned char* at) { return u32{at[0]} | u32{at[1]} << 8 | u32{at[2]} << 16 | u32{at[3]} << 24; }

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const u32 crc = size >= 16 ? u32_at(data + 8) : 0;
    const u32 identity = size >= 16 ? u32_at(data + 12) : 0;
    const void* payload = nullptr;
    size_t payload_size = 0;
    if (!hd_residency_record_payload(data, size, crc, identity, &payload, &payload_size))
        return 0;
    if (payload != data + 16 || payload_size != size - 16 ||
        !hd_texture_pack_tracking_state_check(payload, payload_size))
        std::abort();
    if (hd_residency_record_payload(data, size, crc ^ 1, identity, &payload, &payload_size) ||
        hd_residency_record_payload(data, size, crc, identity ^ 1, &payload, &payload_size))
        std::abort();
    void* record = nullptr;
    size_t record_size = 0;
    if (!hd_residency_record_write(data + 16, size - 16, crc, identity, &record, &record_size) || record_size != size ||
        std::memcmp(record, data, size) != 0)
        std::abort();
    std::free(record);
    return 0;
}

}  // namespace KV_TEST_FILE

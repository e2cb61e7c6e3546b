/* guest-base: 0x80010000
 * Example guest program: a word sum and a bytewise CRC-32, the same code the host test computes natively. */
#include "guest.h"

GUEST_RESULT u32 result_sum;
GUEST_RESULT u32 result_crc;
GUEST_RESULT u32 input_words[8] = {1, 2, 3, 0x80000000u, 0xFFFFFFFFu, 0x12345678u, 0, 42};

static u32 crc32_bytes(const u8* p, u32 n)
{
    u32 crc = 0xFFFFFFFFu;
    for (u32 i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

int main(void)
{
    u32 sum = 0;
    for (u32 i = 0; i < 8; i++)
        sum += input_words[i];
    result_sum = sum;
    result_crc = crc32_bytes((const u8*)"123456789", 9);
    return 0;
}

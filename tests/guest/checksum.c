/* guest-base: 0x80010000
 * Example guest program: a word sum and a bytewise CRC-32, the same code the host test computes natively. */
#include "guest.h"

GUEST_RESULT u32 result_sum;
GUEST_RESULT u32 result_crc;
GUEST_RESULT u32 input_words[8] = {1, 2, 3, 0x80000000u, 0xFFFFFFFFu, 0x12345678u, 0, 42};

int main(void)
{
    u32 sum = 0;
    for (u32 i = 0; i < 8; i++)
        sum += input_words[i];
    result_sum = sum;
    result_crc = guest_crc32((const u8*)"123456789", 9);
    return 0;
}

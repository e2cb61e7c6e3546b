// The digests the launcher identifies media by: CRC-32 (the zlib and PNG form), SHA-256 and SHA-1, each
// over a whole buffer in one call, and the hexadecimal text of a SHA-1 digest. Every entry may be called
// from several threads at once: nothing is built at run time.
#pragma once

#include <cstddef>

#include "psx_types.h"

// CRC-32 with the reflected polynomial 0xEDB88320, initial value and final complement all ones; 0 for
// no bytes.
u32 trenloui_crc32_compute(const void* data, size_t length);
// The SHA-256 digest, its first state word's most significant byte first.
void trenloui_sha256_compute(const void* data, size_t length, u8 out[32]);
// The SHA-1 digest in its standard byte order.
void trenloui_sha1_compute(const void* data, size_t length, u8 out[20]);
// SHA-1's compression of one 64-byte block into the five state words.
void sha1_block(u32 state[5], const u8 block[64]);
// The 40 lower-case hexadecimal digits of a SHA-1 digest, high half of each byte first, and a NUL.
void trenloui_sha1_hex(const u8 digest[20], char out[41]);

// SHA-256 (FIPS 180-4) for image and content digests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "psx_types.h"

struct PsxSha256Context {
    u32 state[8];
    u64 total_bytes;
    u8 block[64];
    u64 block_bytes;
};

void psx_sha256_init(PsxSha256Context* ctx);
void psx_sha256_update(PsxSha256Context* ctx, const void* data, size_t length);
void psx_sha256_final(PsxSha256Context* ctx, u8 digest[32]);  // big-endian digest bytes
void psx_sha256_compute(const void* data, size_t length, u8 digest[32]);
// SHA-256 of a whole file, such as a disc image of several hundred megabytes: through the system's hash
// provider, else computed here. Only a regular file of at most `max_bytes` is hashed, and a FIFO or a
// device is never waited on. 0 with the digest written; 1 when the file cannot be opened, is not a
// regular file or holds more than `max_bytes`; 2 when it cannot be read to its end (the digest is then
// left alone).
int psx_sha256_file(const char* path, u8 digest[32], u64 max_bytes = UINT64_MAX);
// A digest as lower-case hexadecimal text, two digits a byte.
std::string psx_digest_hex(const u8* digest, size_t length);

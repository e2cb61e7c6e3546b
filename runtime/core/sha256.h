// SHA-256 (FIPS 180-4) for image and content digests.
#pragma once

#include <cstddef>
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
// provider, else computed here. 0 with the digest written; 1 when the file cannot be opened; 2 when it
// cannot be read to its end (the digest is then left alone).
int psx_sha256_file(const char* path, u8 digest[32]);
// A digest as lower-case hexadecimal text, two digits a byte.
std::string psx_digest_hex(const u8* digest, size_t length);

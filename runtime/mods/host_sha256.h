// SHA-256 of bytes in memory through the system's hash provider, for the mod runtime's large digests.
#pragma once

#include "psx_types.h"

namespace KivrelV4 {

// True with the standard digest of `length` bytes at `data` in `digest`; false when the system's provider is
// unavailable or fails, and the caller then computes it with psx_sha256_compute (the same digest).
bool host_sha256_bytes(const void* data, u64 length, u8 digest[32]);

}  // namespace KivrelV4

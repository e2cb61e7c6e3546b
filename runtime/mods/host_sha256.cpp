/*
 * Wraps the platform hash call, whose zero result means success, as a bool.
 */
#include "mods/host_sha256.h"

#include "platform/sha256_native.h"

namespace KivrelV4 {

bool host_sha256_bytes(const void* data, u64 length, u8 digest[32])
{
    return platform_sha256_bytes(data, length, digest) == 0;
}

}  // namespace KivrelV4

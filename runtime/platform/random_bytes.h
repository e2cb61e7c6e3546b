// Bytes from the system's cryptographic random source, for secrets such as access tokens.
#pragma once

#include <cstddef>

// Fills `size` bytes; false when the source fails (the bytes are then not to be used).
bool platform_random_bytes(void* out, size_t size);

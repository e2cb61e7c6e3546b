/*
 * Fills the caller's buffer from getrandom, repeating until it is full or a call fails.
 */
#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

bool platform_random_bytes(void* out, size_t size)
{
    unsigned char* bytes = static_cast<unsigned char*>(out);
    size_t filled = 0;
    while (filled < size) {
        const ssize_t n = getrandom(bytes + filled, size - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A call may return less than asked: 256 of 300 leaves 44 for the next.
        filled += static_cast<size_t>(n);
    }
    return true;
}

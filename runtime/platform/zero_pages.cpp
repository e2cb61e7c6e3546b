/*
 * Rounds a buffer inwards to whole pages and passes those to madvise, either to drop them so that
 * they read as zeros or to back them in advance.
 */
#include "platform/zero_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// The whole pages inside `size` bytes at `p`: [first, last), empty when first >= last.
struct WholePages {
    uintptr_t first;
    uintptr_t last;
};

WholePages whole_pages(void* p, size_t size)
{
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    // The masks need a page size that is a power of two. With 4096-byte pages, 10000 bytes at
    // address 1000 give [4096, 8192); 100 bytes at 5000 give first 8192 and last 4096, so no whole
    // page.
    return {(begin + page - 1) & ~(page - 1), (begin + size) & ~(page - 1)};
}

}  // namespace

void platform_zero_pages(void* p, size_t size)
{
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    const uintptr_t end = begin + size;
    const auto [first, last] = whole_pages(p, size);
    if (first >= last || madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
        std::memset(p, 0, size);
        return;
    }
    // The partial pages at both ends may hold neighbouring data, so only the buffer's own bytes
    // are cleared: 3096 before and 2808 after in the example above.
    std::memset(p, 0, first - begin);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

bool platform_populate_pages(void* p, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    const auto [first, last] = whole_pages(p, size);
    return first < last && madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0;
#else
    (void)p;
    (void)size;
    return false;
#endif
}

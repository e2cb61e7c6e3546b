#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/zero_pages.h"

namespace KV_TEST_FILE {

// Larger than a few pages, so that whole pages lie inside the wider ranges below.
constexpr size_t kBytes = 5 * 65536;
alignas(65536) unsigned char s_static_buffer[kBytes];

// Fills the buffer, zeroes [begin, end) and checks every byte: zero inside, the fill outside.
void expect_zeroed_range(unsigned char* buffer, size_t begin, size_t end)
{
    std::memset(buffer, 0xA5, kBytes);
    platform_zero_pages(buffer + begin, end - begin);
    size_t wrong_inside = 0, wrong_outside = 0;
    for (size_t i = 0; i < kBytes; i++) {
        if (i >= begin && i < end)
            wrong_inside += buffer[i] != 0;
        else
            wrong_outside += buffer[i] != 0xA5;
    }
    EXPECT_EQ(wrong_inside, 0u) << "range " << begin << ".." << end;
    EXPECT_EQ(wrong_outside, 0u) << "range " << begin << ".." << end;
}

}  // namespace KV_TEST_FILE

using namespace KV_TEST_FILE;

TEST(ZeroPages, ZeroesExactlyTheRangeInStaticAndHeapMemoryAlike)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto heap = std::make_unique<unsigned char[]>(kBytes);
    for (unsigned char* buffer : {s_static_buffer, heap.get()}) {
        expect_zeroed_range(buffer, 0, kBytes);
        expect_zeroed_range(buffer, 3, kBytes - 5);           // both edges inside pages
        expect_zeroed_range(buffer, page, 3 * page);          // whole pages only
        expect_zeroed_range(buffer, page - 1, 2 * page + 1);  // one byte either side of two pages
        expect_zeroed_range(buffer, 17, page - 9);            // within one page: no whole page inside
        expect_zeroed_range(buffer, 40, 40);                  // nothing
    }
}

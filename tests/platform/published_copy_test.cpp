// A record published by one thread and copied by another while it is rewritten: the reader gets one
// whole record, every word of it from the same publication, and never an older one than it had.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/published_copy.h"

namespace {

// Larger than a cache line many times over, so that a copy torn by a write would show.
struct Stamped {
    u64 words[300];
    u32 tail;
};

Stamped stamped(u64 n)
{
    Stamped s;
    for (u64& w : s.words)
        w = n;
    s.tail = static_cast<u32>(n);
    return s;
}

TEST(PublishedCopy, AReaderGetsOneWholeRecordWhileTheWriterPublishes)
{
    static PublishedCopy<Stamped> copy;
    Stamped out;
    EXPECT_FALSE(copy.read(&out)) << "nothing published yet";

    constexpr u64 kPublications = 20000;
    std::atomic<bool> done{false};
    std::atomic<u64> torn{0}, backwards{0}, reads{0};
    std::thread reader([&] {
        u64 last = 0;
        while (!done.load()) {
            Stamped r;
            if (!copy.read(&r))
                continue;
            reads++;
            for (u64 w : r.words)
                if (w != r.words[0])
                    torn++;
            if (r.tail != static_cast<u32>(r.words[0]))
                torn++;
            if (r.words[0] < last)
                backwards++;
            last = r.words[0];
        }
    });
    for (u64 n = 1; n <= kPublications; n++) {
        copy.publish(stamped(n));
        // Some publications meet a copy in progress; let the reader in between them.
        if (n % 64 == 0)
            std::this_thread::yield();
    }
    // The reader goes on until it has copied at least once after the last publication.
    while (reads.load() == 0)
        std::this_thread::yield();
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_EQ(backwards.load(), 0u);
    ASSERT_TRUE(copy.read(&out));
    EXPECT_EQ(out.words[0], kPublications);
    EXPECT_EQ(out.words[299], kPublications);

    copy.clear();
    EXPECT_FALSE(copy.read(&out)) << "forgotten";
}

}  // namespace

// A record that one thread rewrites while other threads copy it out, under a sequence count: the writer
// makes the count odd, writes the record and makes it even again; a copy that began and ended on the same
// even count is whole, any other is thrown away and taken again. Every word moves by an atomic access
// (the writer's release stores and the reader's acquire loads are plain moves on x86-64), so a copy that a
// write tore is never a data race, and neither side waits for the other or takes a lock: safe in a
// signal handler.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "psx_types.h"

// A word of a record's storage, which may be any trivially copyable type.
typedef u64 __attribute__((__may_alias__)) published_word;

// Writes `words` words of `from` into `to` under `seq`. One writer at a time.
inline void published_words_store(std::atomic<u32>* seq, published_word* to, const u64* from, size_t words)
{
    const u32 s = seq->load(std::memory_order_relaxed);
    seq->store(s | 1u, std::memory_order_relaxed);
    // Each word's release store keeps the odd count before it: a reader that sees a new word sees the count
    // move when it looks again.
    for (size_t i = 0; i < words; i++)
        __atomic_store_n(&to[i], from[i], __ATOMIC_RELEASE);
    seq->store((s | 1u) + 1u, std::memory_order_release);
}

// Copies `words` words of `from` into `to`; false when the writer was writing or wrote during the copy.
inline bool published_words_load(const std::atomic<u32>* seq, const published_word* from, u64* to, size_t words)
{
    const u32 before = seq->load(std::memory_order_acquire);
    if (before & 1u)
        return false;
    for (size_t i = 0; i < words; i++)
        to[i] = __atomic_load_n(&from[i], __ATOMIC_ACQUIRE);
    return seq->load(std::memory_order_relaxed) == before;
}

// A record of type T published whole by one thread and read by any: two copies, the newest whole one
// named by `latest_`, so that a reader finds a whole record even when the writer stopped inside a write.
template <typename T>
class PublishedCopy {
    static_assert(std::is_trivially_copyable_v<T>, "a published record is copied word by word");

public:
    void publish(const T& value)
    {
        u64 words[kWords] = {};
        std::memcpy(words, &value, sizeof(T));
        const u32 next = latest_.load(std::memory_order_relaxed) ^ 1u;
        published_words_store(&slots_[next].seq, slots_[next].words, words, kWords);
        latest_.store(next, std::memory_order_release);
        ever_.store(1, std::memory_order_release);
    }
    // The newest whole record; false while none was published.
    bool read(T* out) const
    {
        if (!ever_.load(std::memory_order_acquire))
            return false;
        u64 words[kWords];
        for (;;) {
            const u32 index = latest_.load(std::memory_order_acquire);
            const Slot& slot = slots_[index];
            // A reader held up after taking the index can find its slot rewritten by a later publication
            // than the one the index names: whole, but newer than the other slot, where its next copy could
            // go. The copy stands only while the index still names its slot, so no copy is older than one
            // before it.
            if (published_words_load(&slot.seq, slot.words, words, kWords) &&
                latest_.load(std::memory_order_acquire) == index)
                break;
        }
        std::memcpy(out, words, sizeof(T));
        return true;
    }
    // Forgets what was published (tests, a new session).
    void clear() { ever_.store(0, std::memory_order_release); }

private:
    static constexpr size_t kWords = (sizeof(T) + 7) / 8;
    struct Slot {
        std::atomic<u32> seq{0};
        published_word words[kWords] = {};
    };
    Slot slots_[2];
    std::atomic<u32> latest_{0};
    std::atomic<int> ever_{0};
};

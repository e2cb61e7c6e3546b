/*
 * Keeps copies of the blocks that disc DMA delivers, and saves executed code pages before a
 * transfer replaces them. overlay_capture_before_dma has to run ahead of the write and
 * overlay_capture_on_dma after it: the first reads the outgoing RAM and bitmaps and then clears
 * the evidence for those pages, the second reads the new bytes. Snapshots own full copies, so they
 * can pass through a short queue to the writer thread, where a digest of 0 means failure and leads
 * to a retry. The block table has no lock and stays on the emulation thread, while queue, flags
 * and counters share one mutex.
 */
#include "overlays/overlay_capture.h"
#include "overlays/overlay_service_calls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "core/code_tracking.h"
#include "core/crc32.h"
#include "core/memory.h"
#include "debug/host_timeline.h"
#include "execution/dirty_ram.h"
#include "execution/fntrace.h"
#include "overlays/overlay_capture_file.h"
#include "overlays/overlay_loader.h"
#include "platform/thread_priority.h"
#include "psx_memory_map.h"

namespace {

constexpr u32 kPageShift = 12;
constexpr u32 kPageBytes = 1u << kPageShift;
// Each 4 KiB page takes 32 map words (32 words * 32 bits * 4 bytes = 4096), so page * 32 is the
// index of a page's first map word throughout.
constexpr u32 kMapWords = 2048 * 32;  // one bit per word of 8 MiB
constexpr size_t kPathMax = 768;
constexpr int kSpanAfterDma = 7, kSpanBeforeDma = 8;

// One block the CD-ROM DMA wrote, as it arrived.
struct CaptureEntry {
    u32 load_address;  // RAM offset
    u32 length;
    std::unique_ptr<u8[]> copy;
};

// The entry table and the started latch belong to the emulation thread.
CaptureEntry s_entries[OVERLAY_CAPTURE_MAX_ENTRIES];
int s_entry_count = 0;
bool s_started = false;
std::atomic<bool> s_enabled{false};
std::atomic<u64> s_sequence{0};

struct OverlayPreserveItem {
    std::unique_ptr<OverlayCaptureSnapshot> snapshot;
    // Travels with the item through the queue, so retries keep counting against the same snapshot.
    u32 failures = 0;
};

// The preserve queue and its writer, guarded by `mutex`. Made once and never destroyed: the writer may
// still wait on it while the process ends.
struct PreserveWriter {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<OverlayPreserveItem> queue;
    std::thread thread;
    // Set once the thread exists and cleared only after it was joined. Assigning to a std::thread
    // that is still joinable ends the program, so `thread` must not be assigned in between.
    bool running = false;
    bool stop = false;
    bool hold = false;
    OverlayCaptureStatus status = {};
};
PreserveWriter& s_writer = *new PreserveWriter;

// Null instead of an exception when memory runs out. The elements are left uninitialised, so a
// caller must fill or clear the buffer before reading it.
template <typename T>
std::unique_ptr<T[]> allocate(size_t count)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// The first three failures wait 100, 200 and 300 ms, later ones 1000 ms. A snapshot given up at
// its sixth failure has therefore caused 100 + 200 + 300 + 1000 + 1000 = 2600 ms of waiting.
std::chrono::milliseconds retry_delay(u32 failures)
{
    return std::chrono::milliseconds(failures < 4 ? 100 * failures : 1000);
}

// Takes snapshots from the front of the queue and puts a failed one at the back. A stop does not
// end the loop until the queue is empty, so shutdown still works through what is waiting.
void preserve_writer_main()
{
    platform_thread_lower_priority();
    std::unique_lock<std::mutex> lock(s_writer.mutex);
    for (;;) {
        // A stop overrides the hold; otherwise a held queue would never drain and the join at
        // shutdown would hang.
        s_writer.wake.wait(lock, [] {
            return (!s_writer.queue.empty() && (!s_writer.hold || s_writer.stop)) ||
                   (s_writer.stop && s_writer.queue.empty());
        });
        if (s_writer.queue.empty())
            break;
        OverlayPreserveItem item = std::move(s_writer.queue.front());
        s_writer.queue.pop_front();
        // The commit runs without the lock, so the emulation thread can go on queueing. The item
        // has already left the queue and no other thread can reach it.
        lock.unlock();
        const u64 digest = capture_snapshot_commit(item.snapshot.get(), "preserve-outgoing");
        lock.lock();
        if (digest) {
            s_writer.status.preserved++;
            continue;
        }
        s_writer.status.failed_attempts++;
        item.failures++;
        // While stopping, the fifth failure is final instead of the sixth, which shortens the
        // retries that the join has to wait for.
        if (s_writer.stop && item.failures > 4) {
            std::fprintf(stderr, "kivrel: ERROR: outgoing overlay snapshot could not be retained after shutdown "
                                 "retries\n");
            s_writer.status.abandoned++;
            continue;
        }
        // A disk that stays full must not keep a snapshot of RAM alive, and retried, for ever.
        if (item.failures >= OVERLAY_PRESERVE_MAX_ATTEMPTS) {
            std::fprintf(stderr, "kivrel: ERROR: outgoing overlay snapshot could not be retained after %u attempts\n",
                         static_cast<unsigned>(item.failures));
            s_writer.status.abandoned++;
            continue;
        }
        const auto delay = retry_delay(item.failures);
        // A retried snapshot goes behind newer ones. Its sequence number, taken when it was
        // created, still records its place.
        s_writer.queue.push_back(std::move(item));
        // A stop that arrives during the wait begins the shutdown retries at once.
        const bool stopped = s_writer.stop;
        // The pause holds up the whole writer: a newly queued snapshot's notify finds the
        // predicate false and the wait goes on. If stop was already set beforehand the predicate
        // stays false, so shutdown retries keep their full delay.
        s_writer.wake.wait_for(lock, delay, [stopped] { return s_writer.stop && !stopped; });
    }
}

// Queues a snapshot for the writer. With the queue full its oldest snapshot is written here and now, so
// memory stays bounded however fast overlays arrive; false when the snapshot could not be queued.
bool preserve_enqueue(std::unique_ptr<OverlayCaptureSnapshot> snapshot)
{
    std::unique_lock<std::mutex> lock(s_writer.mutex);
    if (s_writer.queue.size() >= OVERLAY_PRESERVE_QUEUE_MAX) {
        // Moved out before unlocking, so the writer cannot take the same snapshot while it is
        // committed here.
        OverlayPreserveItem oldest = std::move(s_writer.queue.front());
        s_writer.queue.pop_front();
        lock.unlock();
        const u64 digest = capture_snapshot_commit(oldest.snapshot.get(), "preserve-outgoing");
        lock.lock();
        if (digest) {
            s_writer.status.written_in_place++;
        } else {
            std::fprintf(stderr, "kivrel: ERROR: outgoing overlay snapshot dropped: the preserve queue is full and "
                                 "the snapshot could not be written\n");
            s_writer.status.dropped++;
        }
    }
    try {
        // If the push throws, the snapshot has already moved into the temporary item and is freed
        // with it, so after false only live RAM can still be written.
        s_writer.queue.push_back(OverlayPreserveItem{std::move(snapshot), 0});
    } catch (const std::bad_alloc&) {
        return false;
    }
    s_writer.wake.notify_one();
    return true;
}

bool any_word_set(const u32* map, u32 first, u32 count)
{
    for (u32 i = first; i < first + count; i++)
        if (map[i])
            return true;
    return false;
}

// The interpreter's evidence of pages [first_page, last_page] is about to describe other code.
void clear_page_evidence(u32 first_page, u32 last_page)
{
    // Pages 3 to 4 give first = 96 and count = 64 map words, which is 256 bytes in each plane.
    const u32 first = first_page * 32, count = (last_page - first_page + 1) * 32;
    std::memset(&g_dirty_ram_exec_pc_bitmap[first], 0, count * 4);
    std::memset(&g_dirty_ram_dispatch_pc_bitmap[first], 0, count * 4);
    for (auto& plane : g_dirty_ram_dispatch_seg_bitmap)
        std::memset(&plane[first], 0, count * 4);
    dirty_ram_forget_page_runs(first_page, last_page);
}

}  // namespace

int preserve_writer_start()
{
    // Held while the thread is created, so two callers cannot both start one, and the new writer
    // blocks on its first lock until `running` is set.
    std::lock_guard<std::mutex> lock(s_writer.mutex);
    if (s_writer.running)
        return 1;
    try {
        s_writer.thread = std::thread(preserve_writer_main);
    } catch (const std::system_error&) {
        return 0;
    }
    s_writer.running = true;
    return 1;
}

int overlay_capture_set_path(const char* path)
{
    if (!path || !*path)
        path = "overlay_captures.json";
    const size_t n = std::strlen(path);
    if (n >= kPathMax) {
        std::fprintf(stderr, "kivrel: overlay capture path is too long (%zu bytes)\n", n);
        return 0;
    }
    overlay_capture_file_set_path(path);
    // The result is not needed here, because the start is tried again before a snapshot is queued.
    preserve_writer_start();
    return 1;
}

int overlay_capture_set_out_dir(const char* folder)
{
    std::string path = std::string(folder ? folder : ".") + "/overlay_captures.json";
    if (path.size() >= kPathMax)
        path.resize(kPathMax - 1);
    overlay_capture_file_set_path(path);
    return preserve_writer_start();
}

int overlay_capture_init(const char* folder) { return overlay_capture_set_out_dir(folder); }

void overlay_capture_set_enabled(int enabled) { s_enabled = enabled != 0; }

// Assigning an empty entry frees its copy. Queued snapshots and the sequence number are left
// alone, so a snapshot still waiting counts into the cleared status.
void overlay_capture_reset()
{
    for (int i = 0; i < s_entry_count; i++)
        s_entries[i] = CaptureEntry{};
    s_entry_count = 0;
    s_started = false;
    std::lock_guard<std::mutex> lock(s_writer.mutex);
    s_writer.status = {};
}

int overlay_capture_count() { return s_entry_count; }

int overlay_capture_started() { return s_started ? 1 : 0; }

int overlay_capture_preserve(std::unique_ptr<OverlayCaptureSnapshot> snapshot)
{
    if (!snapshot || !preserve_writer_start())
        return 0;
    return preserve_enqueue(std::move(snapshot)) ? 1 : 0;
}

void overlay_capture_on_dma(u32 ram_address, u32 length, const u8* host)
{
    // These exits come before the host span is opened; each later exit has to close it.
    if (length == 0 || !host || !s_enabled)
        return;
    const u64 span = g_overlay_service_calls.host_span_begin();
    if (!s_started) {
        if (!fntrace_is_game_started()) {
            g_overlay_service_calls.host_span_end(kSpanAfterDma, span, static_cast<int>(ram_address));
            return;
        }
        s_started = true;
    }
    CaptureEntry* row = nullptr;
    // Matches the exact start address. A block that overlaps a kept one but starts elsewhere gets
    // its own row.
    for (int i = 0; i < s_entry_count; i++)
        if (s_entries[i].load_address == ram_address) {
            row = &s_entries[i];
            break;
        }
    bool kept = false;
    // The length is compared first, so memcmp never reads past the kept copy.
    if (row && row->length == length && std::memcmp(row->copy.get(), host, length) == 0) {
        // The same block again: nothing new to tell the loader.
    } else if (row || s_entry_count < OVERLAY_CAPTURE_MAX_ENTRIES) {
        // Allocated before the row is touched: on failure a known row keeps its old bytes and
        // length, and no empty row is added.
        auto copy = allocate<u8>(length);
        if (copy) {
            std::memcpy(copy.get(), host, length);
            if (!row)
                row = &s_entries[s_entry_count++];
            row->load_address = ram_address;
            row->length = length;
            row->copy = std::move(copy);
            kept = true;
        }
    }
    if (kept)
        overlay_loader_check_cache(ram_address, length, host);
    g_overlay_service_calls.host_span_end(kSpanAfterDma, span, static_cast<int>(ram_address));
}

void overlay_capture_before_dma(u32 ram_address, u32 length)
{
    if (length == 0 || !s_enabled || !s_started)
        return;
    const u32 offset = ram_address & g_psx_ram_mask & 0x7FFFFFu;
    const u32 ram = g_psx_ram_size;
    if (offset >= ram)
        return;
    const u64 span = g_overlay_service_calls.host_span_begin();
    // Added in 64 bits so that a large length cannot wrap, then cut to the end of RAM. Offset
    // 0x1F00 with length 0x300 ends at 0x2200, which gives pages 1 and 2 and the range 0x1000 to
    // 0x3000.
    const u64 end = std::min<u64>(u64{offset} + length, ram);
    const u32 first_page = offset >> kPageShift, last_page = static_cast<u32>((end - 1) >> kPageShift);
    // Pages on which nothing ran need no snapshot, which spares ordinary data loads a copy of all
    // RAM.
    if (!any_word_set(g_dirty_ram_exec_pc_bitmap, first_page * 32, (last_page - first_page + 1) * 32)) {
        g_overlay_service_calls.host_span_end(kSpanBeforeDma, span, static_cast<int>(offset));
        return;
    }
    const u32 range_start = first_page * kPageBytes, range_end = (last_page + 1) * kPageBytes;
    bool queued = false;
    if (preserve_writer_start()) {
        auto snapshot = capture_snapshot_create(range_start, range_end);
        if (snapshot)
            queued = preserve_enqueue(std::move(snapshot));
    }
    // Runs before the DMA writes, so live RAM still holds the outgoing code. It widens by a page,
    // as the snapshot does.
    if (!queued && !overlay_capture_write_current("preserve-sync-fallback", range_start, range_end, 1))
        std::fprintf(stderr, "kivrel: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
    // Must follow the snapshot or the fallback, which read these bitmaps. It happens even when
    // both failed, since old bits would mark the incoming bytes as executed.
    clear_page_evidence(first_page, last_page);
    g_overlay_service_calls.host_span_end(kSpanBeforeDma, span, static_cast<int>(offset));
}

u32 overlay_capture_get_region_crc(u32 offset, u32 size)
{
    auto buffer = allocate<u8>(size ? size : 1);
    if (!buffer)
        return 0;
    std::memset(buffer.get(), 0, size);
    for (int i = 0; i < s_entry_count; i++) {
        const CaptureEntry& e = s_entries[i];
        // Testing the lower bound first keeps the subtraction from wrapping. With offset 0x1000
        // and size 0x800, a block at 0x1600 of length 0x400 lands at 0x600 and is cut to 0x200
        // bytes.
        if (e.load_address < offset || e.load_address - offset >= size)
            continue;
        const u32 at = e.load_address - offset;
        std::memcpy(buffer.get() + at, e.copy.get(), std::min(e.length, size - at));
    }
    return crc32_compute(buffer.get(), size);
}

// Widening grows the range searched, not the result: 0x3000 to 0x4000 searches pages 2 to 4, and a
// neighbour is marked only if code ran on it. An empty range leaves `out` all zero.
void capture_executed_pages(u32* out, u32 words, const u32* executed_pcs, u32 start, u32 end, int widen)
{
    std::memset(out, 0, size_t{words} * 4);
    const u32 ram = g_psx_ram_size;
    end = std::min(end, ram);
    if (start >= end)
        return;
    u32 first = start >> kPageShift, last = (end - 1) >> kPageShift;
    if (widen) {
        if (first > 0)
            first--;
        if (last + 1 < ram >> kPageShift)
            last++;
    }
    for (u32 p = first; p <= last; p++)
        if ((p >> 5) < words && any_word_set(executed_pcs, p * 32, 32))
            out[p >> 5] |= 1u << (p & 31);
}

// Atomic, so numbers stay unique whichever thread asks.
u64 overlay_capture_next_sequence() { return ++s_sequence; }

std::unique_ptr<OverlayCaptureSnapshot> capture_snapshot_create(u32 start, u32 end)
{
    auto s = std::unique_ptr<OverlayCaptureSnapshot>(new (std::nothrow) OverlayCaptureSnapshot);
    if (!s)
        return nullptr;
    const u32 ram = g_psx_ram_size;
    s->page_words = dirty_ram_get_bitmap_word_count();
    s->ram = allocate<u8>(ram);
    s->dispatch_entry = allocate<u32>(kMapWords);
    s->dispatch_segment = allocate<u32>(3 * kMapWords);
    s->executed_pcs = allocate<u32>(kMapWords);
    s->executed_pages = allocate<u32>(s->page_words);
    // Returning here frees whatever was allocated, since the snapshot owns its buffers.
    if (!s->ram || !s->dispatch_entry || !s->dispatch_segment || !s->executed_pcs || !s->executed_pages)
        return nullptr;
    std::memcpy(s->ram.get(), memory_get_ram_ptr(), ram);
    std::memcpy(s->dispatch_entry.get(), g_dirty_ram_dispatch_pc_bitmap, kMapWords * 4);
    std::memcpy(s->dispatch_segment.get(), g_dirty_ram_dispatch_seg_bitmap, 3 * kMapWords * 4);
    std::memcpy(s->executed_pcs.get(), g_dirty_ram_exec_pc_bitmap, kMapWords * 4);
    capture_executed_pages(s->executed_pages.get(), s->page_words, s->executed_pcs.get(), start, end, 1);
    s->sequence = overlay_capture_next_sequence();
    return s;
}

// Borrows the snapshot without freeing it, so the caller can commit it again after a 0, under the
// same sequence number.
u64 capture_snapshot_commit(OverlayCaptureSnapshot* s, const char* reason)
{
    s->result = write_and_commit_snapshot(s->page_words, s->executed_pages.get(), s->dispatch_entry.get(),
                                          s->dispatch_segment.get(), s->executed_pcs.get(), s->ram.get(), reason,
                                          s->sequence, s->hold);
    return s->result;
}

// Copies neither RAM nor bitmaps, so they must not change until the commit returns.
u64 overlay_capture_write_current(const char* reason, u32 start, u32 end, int widen)
{
    if (!s_started)
        return 0;
    const u32 words = dirty_ram_get_bitmap_word_count();
    auto pages = allocate<u32>(words);
    if (!pages)
        return 0;
    capture_executed_pages(pages.get(), words, g_dirty_ram_exec_pc_bitmap, start, end, widen);
    const u64 sequence = overlay_capture_next_sequence();
    return write_and_commit_snapshot(words, pages.get(), g_dirty_ram_dispatch_pc_bitmap,
                                     &g_dirty_ram_dispatch_seg_bitmap[0][0], g_dirty_ram_exec_pc_bitmap,
                                     memory_get_ram_ptr(), reason, sequence);
}

u64 overlay_capture_write_json() { return overlay_capture_write_current("shutdown-or-manual", 0, g_psx_ram_size, 0); }

void overlay_capture_wait_pending()
{
    {
        std::lock_guard<std::mutex> lock(s_writer.mutex);
        if (!s_writer.running)
            return;
        s_writer.stop = true;
    }
    s_writer.wake.notify_all();
    // Joined without the mutex, which the writer needs to finish. `running` stays true meanwhile,
    // so preserve_writer_start does not create a second thread.
    s_writer.thread.join();
    std::lock_guard<std::mutex> lock(s_writer.mutex);
    s_writer.running = false;
    s_writer.stop = false;
}

OverlayCaptureStatus overlay_capture_status()
{
    std::lock_guard<std::mutex> lock(s_writer.mutex);
    OverlayCaptureStatus status = s_writer.status;
    // Counted at the time of the call. A snapshot being committed at that moment is not in the
    // queue and so not included.
    status.queued = static_cast<u32>(s_writer.queue.size());
    return status;
}

void overlay_capture_hold_writer(int hold)
{
    {
        std::lock_guard<std::mutex> lock(s_writer.mutex);
        s_writer.hold = hold != 0;
    }
    // Releasing the hold changes the writer's wait condition without a push, so it has to be woken
    // to look again.
    s_writer.wake.notify_all();
}

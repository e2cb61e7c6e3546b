// The CD-ROM DMA hooks of overlay capture on a console whose RAM and interpreter bitmaps the tests set:
// which blocks are kept, when outgoing code is preserved and what evidence is cleared, the preserve
// writer's bounded queue and retries, and the capture path's limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/code_tracking.h"
#include "core/crc32.h"
#include "core/memory.h"
#include "execution/dirty_ram.h"
#include "execution/fntrace.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_capture_file.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_state.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/json_query.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

constexpr u32 kRam = 0x200000;

void set_bit(u32* map, u32 index) { map[index >> 5] |= 1u << (index & 31); }
bool bit(const u32* map, u32 index) { return (map[index >> 5] >> (index & 31)) & 1; }

// The word at `offset` ran in the interpreter and was entered by the dispatcher through KSEG0.
void ran_at(u32 offset)
{
    set_bit(g_dirty_ram_exec_pc_bitmap, offset >> 2);
    dirty_ram_mark_page_run(offset);
    set_bit(g_dirty_ram_dispatch_pc_bitmap, offset >> 2);
    set_bit(g_dirty_ram_dispatch_seg_bitmap[1], offset >> 2);
}

struct Evidence {
    std::vector<u32> exec, page, dispatch, segments;
    bool operator==(const Evidence&) const = default;
};
Evidence evidence()
{
    Evidence e;
    e.exec.assign(std::begin(g_dirty_ram_exec_pc_bitmap), std::end(g_dirty_ram_exec_pc_bitmap));
    e.page.assign(std::begin(g_dirty_ram_exec_page_bitmap), std::end(g_dirty_ram_exec_page_bitmap));
    e.dispatch.assign(std::begin(g_dirty_ram_dispatch_pc_bitmap), std::end(g_dirty_ram_dispatch_pc_bitmap));
    for (const auto& plane : g_dirty_ram_dispatch_seg_bitmap)
        e.segments.insert(e.segments.end(), std::begin(plane), std::end(plane));
    return e;
}

void clear_evidence()
{
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
}

u64 blocks_told() { return overlay_loader_counters().captured_blocks; }

class OverlayCapture : public testing::Test {
protected:
    void SetUp() override
    {
        g_psx_ram_size = kRam;
        g_psx_ram_mask = kRam - 1;
        ram = memory_get_ram_ptr();
        std::memset(ram, 0, kRam);
        clear_evidence();
        overlay_capture_reset();
        overlay_capture_configure_history(0, nullptr, nullptr);
        ASSERT_EQ(overlay_capture_set_path(capture.c_str()), 1);
        overlay_capture_set_enabled(1);
        fntrace_restore_game_started(1);
    }
    void TearDown() override
    {
        overlay_capture_hold_writer(0);
        overlay_capture_wait_pending();
        overlay_capture_set_enabled(0);
        overlay_capture_reset();
        fntrace_restore_game_started(saved_started);
        clear_evidence();
        g_psx_ram_size = saved_size;
        g_psx_ram_mask = saved_mask;
    }
    // A block arrives from the disc at `offset`, as the DMA hooks see it.
    void load(u32 offset, const std::vector<u8>& bytes)
    {
        overlay_capture_before_dma(offset, static_cast<u32>(bytes.size()));
        std::memcpy(ram + offset, bytes.data(), bytes.size());
        overlay_capture_on_dma(offset, static_cast<u32>(bytes.size()), ram + offset);
    }
    // The first transfer after the game's start, which sets the started latch.
    void start_capture() { load(0x1F0000, {1, 2, 3, 4}); }

    TempDir dir;
    const std::string capture = dir.file("overlay_captures.json");
    u8* ram = nullptr;
    const u32 saved_size = g_psx_ram_size, saved_mask = g_psx_ram_mask;
    const int saved_started = fntrace_is_game_started();
};

// Before the game runs, with capture off, or for an empty transfer, nothing is kept, nothing preserved and
// no evidence cleared.
TEST_F(OverlayCapture, TransfersThatMustNotCountChangeNothing)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        u32 length;
    };
    const Case cases[] = {
        {"an empty transfer", [] {}, 0},
        {"before the game has started", [] { fntrace_restore_game_started(0); }, 8},
        {"with capture off", [] { overlay_capture_set_enabled(0); }, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        overlay_capture_reset();
        c.arrange();
        ran_at(0xA0000);
        const Evidence before = evidence();
        const u64 told = blocks_told();
        overlay_capture_before_dma(0xA0000, c.length);
        overlay_capture_on_dma(0xA0000, c.length, ram + 0xA0000);
        overlay_capture_before_dma(0xA0000, c.length);
        EXPECT_EQ(overlay_capture_count(), 0);
        EXPECT_EQ(blocks_told(), told);
        EXPECT_TRUE(evidence() == before);
        EXPECT_EQ(overlay_capture_write_json(), 0u) << "nothing is written before the first capture";
        EXPECT_FALSE(fs::exists(capture));
        overlay_capture_set_enabled(1);
        fntrace_restore_game_started(1);
    }
}

// Each load address keeps one block: the same bytes again change nothing and are not told twice,
// other bytes replace the copy; with the table full, new addresses are ignored and known ones still update.
TEST_F(OverlayCapture, EachAddressKeepsItsLatestBlock)
{
    const std::vector<u8> a = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, b = {0x99, 0xAA, 0xBB, 0xCC};
    const u64 told = blocks_told();
    load(0xA0000, a);
    load(0xA0000, a);
    EXPECT_EQ(overlay_capture_count(), 1);
    EXPECT_EQ(blocks_told(), told + 1) << "the loader hears of the block once";
    EXPECT_EQ(overlay_capture_get_region_crc(0xA0000, 8), crc32_compute(a.data(), a.size()));
    load(0xA0000, b);
    EXPECT_EQ(overlay_capture_count(), 1);
    EXPECT_EQ(blocks_told(), told + 2);
    const u8 region[8] = {0x99, 0xAA, 0xBB, 0xCC, 0, 0, 0, 0};
    EXPECT_EQ(overlay_capture_get_region_crc(0xA0000, 8), crc32_compute(region, 8)) << "the copy is replaced";

    for (u32 i = 1; i < OVERLAY_CAPTURE_MAX_ENTRIES; i++)
        load(0x100000 + 4 * i, {1, 2, 3, 4});
    ASSERT_EQ(overlay_capture_count(), OVERLAY_CAPTURE_MAX_ENTRIES);
    const u64 full = blocks_told();
    load(0x1FFFF0, {5, 6, 7, 8});
    EXPECT_EQ(overlay_capture_count(), OVERLAY_CAPTURE_MAX_ENTRIES);
    EXPECT_EQ(blocks_told(), full) << "a new address is not kept";
    EXPECT_EQ(overlay_capture_get_region_crc(0x1FFFF0, 4), crc32_compute("\0\0\0\0", 4));
    load(0xA0000, a);
    EXPECT_EQ(blocks_told(), full + 1) << "a known address still updates";
    EXPECT_EQ(overlay_capture_get_region_crc(0xA0000, 8), crc32_compute(a.data(), a.size()));
}

// A transfer over pages where code ran preserves that code first and clears its evidence; over pages
// where nothing ran it does neither. Its range is clipped at the end of RAM.
TEST_F(OverlayCapture, OutgoingCodeIsPreservedBeforeItIsOverwritten)
{
    start_capture();
    overlay_capture_wait_pending();
    const OverlayCaptureStatus start = overlay_capture_status();

    // No code ran on the pages: no snapshot, and the dispatch marks there stay.
    set_bit(g_dirty_ram_dispatch_pc_bitmap, 0xB0000 >> 2);
    const Evidence quiet = evidence();
    overlay_capture_before_dma(0xB0000, 0x2000);
    overlay_capture_wait_pending();
    EXPECT_TRUE(evidence() == quiet);
    EXPECT_EQ(overlay_capture_status().preserved, start.preserved);
    EXPECT_FALSE(fs::exists(capture));

    // Code ran on the second of two pages being overwritten, and next to them.
    std::memcpy(ram + 0xA1000, "\x08\x00\xE0\x03", 4);
    ran_at(0xA1000);
    ran_at(0xA2000);
    ran_at(0xA3000);
    overlay_capture_before_dma(0xA0800, 0x1000);  // pages 0xA0 and 0xA1
    overlay_capture_wait_pending();
    EXPECT_EQ(overlay_capture_status().preserved, start.preserved + 1);
    EXPECT_EQ(json_query(capture, "[(r['load_addr'], r['executed_pcs']) for r in d]"),
              "[('0x800A1000', ['0x800A1000', '0x800A2000'])]")
        << "the overwritten pages and one page each side";
    EXPECT_FALSE(bit(g_dirty_ram_exec_pc_bitmap, 0xA1000 >> 2));
    EXPECT_FALSE(bit(g_dirty_ram_dispatch_pc_bitmap, 0xA1000 >> 2));
    EXPECT_FALSE(bit(g_dirty_ram_dispatch_seg_bitmap[1], 0xA1000 >> 2));
    EXPECT_FALSE(bit(g_dirty_ram_exec_page_bitmap, 0xA1));
    EXPECT_TRUE(bit(g_dirty_ram_exec_pc_bitmap, 0xA2000 >> 2)) << "a page the transfer does not reach keeps its marks";
    EXPECT_TRUE(bit(g_dirty_ram_exec_page_bitmap, 0xA2));

    // Past the end of RAM: clipped to the last page; a start past it (the mask leaves one only when the
    // mask is wider than RAM) ends the hook.
    ran_at(kRam - 4);
    overlay_capture_before_dma(kRam - 0x800, 0x4000);
    overlay_capture_wait_pending();
    EXPECT_FALSE(bit(g_dirty_ram_exec_pc_bitmap, (kRam - 4) >> 2));
    EXPECT_EQ(json_query(capture, "[(r['load_addr'], r['guard_bytes']) for r in d]"), "[('0x801FF000', 0)]");
    ran_at(kRam - 4);
    g_psx_ram_mask = 0x7FFFFF;
    const Evidence before = evidence();
    overlay_capture_before_dma(kRam + 0x1000, 0x1000);
    EXPECT_TRUE(evidence() == before);
}

// The executed pages of a range, widened by a page each way but never past RAM's first or last page.
TEST_F(OverlayCapture, WideningStaysInsideRam)
{
    struct Case {
        const char* name;
        u32 start, end;
        int widen;
        std::vector<u32> pages;
    };
    for (u32 p : {0u, 1u, 2u, 0x1FDu, 0x1FEu, 0x1FFu})
        ran_at(p << 12);
    const Case cases[] = {
        {"page 0 does not grow below", 0, 0x1000, 1, {0, 1}},
        {"page 1 grows to both sides", 0x1000, 0x2000, 1, {0, 1, 2}},
        {"not widened", 0x1000, 0x2000, 0, {1}},
        {"the last page does not grow past RAM", kRam - 0x1000, kRam, 1, {0x1FE, 0x1FF}},
        {"an end past RAM is clipped", kRam - 0x1000, kRam + 0x10000, 0, {0x1FF}},
        {"an empty range", 0x2000, 0x2000, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u32> out(16, 0xFFFFFFFF);
        capture_executed_pages(out.data(), 16, g_dirty_ram_exec_pc_bitmap, c.start, c.end, c.widen);
        std::vector<u32> got;
        for (u32 p = 0; p < 16 * 32; p++)
            if (bit(out.data(), p))
                got.push_back(p);
        EXPECT_EQ(got, c.pages);
    }
}

// The preserve queue holds at most four snapshots: a fifth writes the oldest at once; when that cannot
// be written either it is dropped with a message. A snapshot whose commits keep failing is given up.
TEST_F(OverlayCapture, ThePreserveQueueIsBounded)
{
    start_capture();
    overlay_capture_hold_writer(1);
    const OverlayCaptureStatus start = overlay_capture_status();
    for (u32 i = 0; i < OVERLAY_PRESERVE_QUEUE_MAX + 1; i++) {
        ran_at(0x100000 + 0x10000 * i);
        overlay_capture_before_dma(0x100000 + 0x10000 * i, 0x800);
        EXPECT_LE(overlay_capture_status().queued, u32{OVERLAY_PRESERVE_QUEUE_MAX});
    }
    OverlayCaptureStatus s = overlay_capture_status();
    EXPECT_EQ(s.queued, u32{OVERLAY_PRESERVE_QUEUE_MAX});
    EXPECT_EQ(s.written_in_place, start.written_in_place + 1);
    EXPECT_EQ(json_query(capture, "[r['load_addr'] for r in d]"), "['0x80100000']") << "the oldest, written at once";
    overlay_capture_hold_writer(0);
    overlay_capture_wait_pending();
    s = overlay_capture_status();
    EXPECT_EQ(s.preserved, start.preserved + OVERLAY_PRESERVE_QUEUE_MAX);
    EXPECT_EQ(s.queued, 0u);
    EXPECT_EQ(json_query(capture, "[r['load_addr'] for r in d]"), "['0x80140000']") << "the newest wins";

    // Commits fail (a folder stands where the capture file goes): the full queue's oldest is dropped.
    TempDir blocked;
    const std::string target = blocked.file("overlay_captures.json");
    fs::create_directory(target);
    ASSERT_EQ(overlay_capture_set_path(target.c_str()), 1);
    overlay_capture_hold_writer(1);
    testing::internal::CaptureStderr();
    for (u32 i = 0; i < OVERLAY_PRESERVE_QUEUE_MAX + 1; i++) {
        ran_at(0x100000 + 0x10000 * i);
        overlay_capture_before_dma(0x100000 + 0x10000 * i, 0x800);
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("kivrel: ERROR: outgoing overlay snapshot dropped: the preserve queue is full and the "
                        "snapshot could not be written\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(overlay_capture_status().dropped, start.dropped + 1);
    // The disk recovers before the writer takes the rest: they are all kept.
    fs::remove(target);
    overlay_capture_hold_writer(0);
    overlay_capture_wait_pending();
    EXPECT_EQ(overlay_capture_status().preserved, start.preserved + 2 * OVERLAY_PRESERVE_QUEUE_MAX);
    EXPECT_EQ(json_query(target, "[r['load_addr'] for r in d]"), "['0x80140000']");
}

// A snapshot whose commits keep failing is given up after a bounded number of attempts while the game
// runs, and after five at shutdown, each time with a message and counted.
TEST_F(OverlayCapture, AFailingSnapshotIsGivenUp)
{
    start_capture();
    TempDir blocked;
    const std::string target = blocked.file("overlay_captures.json");
    fs::create_directory(target);
    ASSERT_EQ(overlay_capture_set_path(target.c_str()), 1);
    const OverlayCaptureStatus start = overlay_capture_status();
    testing::internal::CaptureStderr();
    ran_at(0x100000);
    overlay_capture_before_dma(0x100000, 0x800);
    // Bounded so that a writer that never gives up fails the test instead of hanging it.
    for (int i = 0; i < 12000 * kSanitizedWaitScale && overlay_capture_status().abandoned == start.abandoned; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    OverlayCaptureStatus s = overlay_capture_status();
    EXPECT_EQ(s.abandoned, start.abandoned + 1);
    EXPECT_EQ(s.failed_attempts, start.failed_attempts + OVERLAY_PRESERVE_MAX_ATTEMPTS);
    EXPECT_EQ(s.queued, 0u);

    overlay_capture_hold_writer(1);
    ran_at(0x110000);
    overlay_capture_before_dma(0x110000, 0x800);
    overlay_capture_wait_pending();
    std::string said = testing::internal::GetCapturedStderr();
    s = overlay_capture_status();
    EXPECT_EQ(s.abandoned, start.abandoned + 2);
    EXPECT_EQ(s.failed_attempts, start.failed_attempts + OVERLAY_PRESERVE_MAX_ATTEMPTS + 5);
    EXPECT_NE(said.find("kivrel: ERROR: outgoing overlay snapshot could not be retained after 6 attempts\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("kivrel: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n"),
              std::string::npos)
        << said;
    EXPECT_TRUE(fs::is_directory(target));
}

// The capture path holds 767 bytes at most; a longer one is refused and the old path stays.
TEST_F(OverlayCapture, TheCapturePathHasALimit)
{
    const std::string at_limit = dir.path() + "/" + std::string(767 - dir.path().size() - 1, 'c');
    ASSERT_EQ(at_limit.size(), 767u);
    EXPECT_EQ(overlay_capture_set_path(at_limit.c_str()), 1);
    EXPECT_EQ(overlay_capture_file_path(), at_limit);
    testing::internal::CaptureStderr();
    EXPECT_EQ(overlay_capture_set_path((at_limit + "c").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kivrel: overlay capture path is too long (768 bytes)\n");
    EXPECT_EQ(overlay_capture_file_path(), at_limit);
    EXPECT_EQ(overlay_capture_set_path(nullptr), 1);
    EXPECT_EQ(overlay_capture_file_path(), "overlay_captures.json");
    EXPECT_EQ(overlay_capture_set_out_dir(dir.path().c_str()), 1);
    EXPECT_EQ(overlay_capture_file_path(), capture);
}

}  // namespace KV_TEST_FILE

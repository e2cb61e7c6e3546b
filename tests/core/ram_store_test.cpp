// The RAM store fast path (psx_ram_store.h) that generated code and the interpreter store through: a
// store into a page that something watches still takes the bus and every one of its hooks; only a store
// that none of them would act on goes straight into RAM.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/diag_rings.h"
#include "execution/dirty_ram.h"
#include "execution/lockstep.h"
#include "execution/parity_trace.h"
#include "psx_code_tracking.h"
#include "psx_codegen.h"
#include "psx_memory_map.h"
#include "psx_ram_store.h"
#include "support/machine.h"

namespace {

constexpr u32 kPlain = 0x80150000, kExecuted = 0x80160000, kWatched = 0x80170000, kText = 0x80180000,
              kKernel = 0x8000C000;

class RamStore : public testing::Test {
protected:
    void SetUp() override { test_machine_boot(&cpu, dir); }
    TempDir dir;
    CPUState cpu;
};

u32 page_of(u32 address) { return (address & PSX_PHYS_MASK) >> 12; }
bool executed(u32 a) { return (g_dirty_ram_exec_page_bitmap[page_of(a) >> 5] >> (page_of(a) & 31)) & 1; }
bool text_modified(u32 a) { return (dirty_ram_text_modified_bitmap_word(page_of(a) >> 5) >> (page_of(a) & 31)) & 1; }

// Each watched kind of page, the state that watches it, and what its hook leaves behind.
struct WatchedPage {
    const char* what;
    u32 address;
    void (*watch)(u32 address);
    bool (*hook_acted)(u32 address);
};
std::vector<u8> s_watched_text(0x1000, 0);
const WatchedPage kWatchedPages[] = {
    {"a page the interpreter ran code in", kExecuted, [](u32 a) { dirty_ram_mark_page_run(a & PSX_PHYS_MASK); },
     [](u32 a) { return !executed(a); }},
    {"a page the overlay loader watches", kWatched, [](u32 a) { overlay_watch_set_range(a & PSX_PHYS_MASK, 4); },
     [](u32 a) { return overlay_watch_pagegen_sum(a & PSX_PHYS_MASK, 4) == 1; }},
    {"the game text compiled code is checked against", kText,
     [](u32 a) {
         dirty_ram_register_text_image(a & PSX_PHYS_MASK, s_watched_text.data(),
                                       static_cast<u32>(s_watched_text.size()));
     },
     [](u32 a) { return text_modified(a); }},
    {"the kernel's low memory, with its patch ranges", kKernel, [](u32) {},
     [](u32 a) { return dirty_ram_is_dirty(a) == 1; }},
};

TEST_F(RamStore, AStoreIntoAWatchedPageTakesEveryHook)
{
    for (const WatchedPage& c : kWatchedPages) {
        SCOPED_TRACE(c.what);
        c.watch(c.address);
        ASSERT_FALSE(c.hook_acted(c.address)) << "nothing had touched the page yet";
        const u64 stores = g_guest_store_count;
        psx_store_word(&cpu, c.address, 0x12345678);
        EXPECT_TRUE(c.hook_acted(c.address)) << "the bus's hook for the page ran";
        EXPECT_EQ(cpu.read32(c.address), 0x12345678u);
        EXPECT_EQ(g_guest_store_count, stores + 1);
        psx_store_half(&cpu, c.address + 4, 0xBEEF);
        psx_store_byte(&cpu, c.address + 6, 0x5A);
        EXPECT_EQ(cpu.read32(c.address + 4), 0x005ABEEFu);
    }
}

// A transfer's store (the controller moving a disc's sectors into RAM) takes its own short way while no
// other switch is on: the page hooks still act on it, and the transfer's note hears of every word.
std::vector<u32> s_transfer_notes;
TEST_F(RamStore, ATransferStoreTakesEveryHookOfItsPageAndTheTransferNote)
{
    void (*const saved_note)(u32) = g_bus_transfer_store_note;
    g_bus_transfer_store_note = [](u32 off) { s_transfer_notes.push_back(off); };
    g_dma_exec_depth++;
    psx_store_special_refresh();
    for (const WatchedPage& c : kWatchedPages) {
        SCOPED_TRACE(c.what);
        c.watch(c.address);
        ASSERT_FALSE(c.hook_acted(c.address));
        s_transfer_notes.clear();
        const u64 stores = g_guest_store_count;
        psx_write_word(c.address, 0x12345678);
        EXPECT_TRUE(c.hook_acted(c.address));
        psx_write_half(c.address + 4, 0xBEEF);
        psx_write_byte(c.address + 6, 0x5A);
        EXPECT_EQ(g_guest_store_count, stores + 3);
        const u32 off = c.address & PSX_PHYS_MASK;
        EXPECT_EQ(s_transfer_notes, (std::vector<u32>{off, off + 4, off + 6}));
        EXPECT_EQ(psx_read_word_raw(c.address), 0x12345678u);
        EXPECT_EQ(psx_read_word_raw(c.address + 4), 0x005ABEEFu);
    }
    // A plain page too: the note alone acts there.
    s_transfer_notes.clear();
    psx_write_word(kPlain, 7);
    EXPECT_EQ(s_transfer_notes, std::vector<u32>{kPlain & PSX_PHYS_MASK});
    EXPECT_EQ(psx_read_word_raw(kPlain), 7u);
    g_dma_exec_depth--;
    psx_store_special_refresh();
    g_bus_transfer_store_note = saved_note;
}

// The bus gives a store into the game text to its guard alone only when no other hook watches it: a
// page that is also executed or overlay-watched, or an armed watch of every store, still sees the store.
TEST_F(RamStore, AStoreIntoTheGameTextReachesEveryOtherHookThatWatchesIt)
{
    static std::vector<u8> s_text(0x4000, 0);
    dirty_ram_register_text_image(kText & PSX_PHYS_MASK, s_text.data(), static_cast<u32>(s_text.size()));
    struct Case {
        const char* what;
        void (*watch)(u32 address);
        bool (*hook_acted)(u32 address);
    } cases[] = {
        {"alone", [](u32) {}, [](u32) { return true; }},
        {"on a page the interpreter ran code in", [](u32 a) { dirty_ram_mark_page_run(a & PSX_PHYS_MASK); },
         [](u32 a) { return !executed(a); }},
        {"on a page the overlay loader watches", [](u32 a) { overlay_watch_set_range(a & PSX_PHYS_MASK, 4); },
         [](u32 a) { return overlay_watch_pagegen_sum(a & PSX_PHYS_MASK, 4) == 1; }},
        // Another test in the same process may have left records behind: the count starts from none.
        {"while a card-data write watch is armed",
         [](u32) {
             card_data_writes_reset();
             card_data_writes_arm(0x78, 1, 2, 0);
         },
         [](u32) {
             u64 total = 0;
             card_data_writes_get(nullptr, &total, nullptr);
             return total == 1;
         }},
    };
    u32 address = kText;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.watch(address);
        ASSERT_FALSE(text_modified(address));
        psx_store_word(&cpu, address, 0x12345678);
        EXPECT_TRUE(text_modified(address)) << "the text's guard saw the store";
        EXPECT_TRUE(c.hook_acted(address)) << "the other hook saw it too";
        EXPECT_EQ(cpu.read32(address), 0x12345678u);
        address += 0x1000;
    }
    card_data_writes_reset();
}

// The bus's watches are kept per page for the fast path: a page the text reference covers only in part
// still stores beside the text straight into RAM, and the end of an overlay watch leaves a page that
// something else watches (the kernel's, the text's) watched.
TEST_F(RamStore, PageWatchesKeepEachPageWatchedExactlyAsLongAsSomethingLooksAtIt)
{
    static std::vector<u8> s_text(0x200, 0);
    const u32 text = kText + 0x100;  // the reference ends in the middle of its page
    dirty_ram_register_text_image(text & PSX_PHYS_MASK, s_text.data(), static_cast<u32>(s_text.size()));
    EXPECT_NE(psx_ram_plain_store_at(kText), nullptr) << "before the text, in its page";
    EXPECT_NE(psx_ram_plain_store_at(text + 0x200), nullptr) << "after the text, in its page";
    EXPECT_EQ(psx_ram_plain_store_at(text + 0x1FC), nullptr) << "the text's last word";
    psx_store_word(&cpu, text + 0x1FC, 0x12345678);
    EXPECT_TRUE(text_modified(text)) << "the text's guard saw the store";

    const struct {
        const char* what;
        u32 address;
        bool plain_after;
    } cases[] = {
        {"a plain page", kPlain, true},
        {"the kernel's low memory", kKernel, false},
        {"the game text", text, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        overlay_watch_set_range(c.address & PSX_PHYS_MASK, 4);
        EXPECT_EQ(psx_ram_plain_store_at(c.address), nullptr) << "watched by the overlay loader";
        overlay_watch_clear_range(c.address & PSX_PHYS_MASK, 4);
        EXPECT_EQ(psx_ram_plain_store_at(c.address) != nullptr, c.plain_after);
    }
}

// A page that ran takes every store to the bus until a store into it forgets the run, whatever other watch
// comes and goes meanwhile; then stores go straight into RAM again, until its code runs again.
TEST_F(RamStore, APageThatRanIsWatchedUntilAStoreForgetsTheRun)
{
    const u32 off = kExecuted & PSX_PHYS_MASK;
    ASSERT_NE(psx_ram_plain_store_at(kExecuted), nullptr);
    dirty_ram_mark_page_run(off);
    EXPECT_EQ(psx_ram_plain_store_at(kExecuted + 0x800), nullptr);
    overlay_watch_set_range(off, 4);
    overlay_watch_clear_range(off, 4);
    EXPECT_EQ(psx_ram_plain_store_at(kExecuted), nullptr) << "the end of the overlay watch leaves the run's";
    psx_store_word(&cpu, kExecuted + 0x800, 1);
    EXPECT_FALSE(executed(kExecuted));
    EXPECT_NE(psx_ram_plain_store_at(kExecuted), nullptr) << "nothing watches the page any more";
    dirty_ram_mark_page_run(off + 0xFFC);
    EXPECT_EQ(psx_ram_plain_store_at(kExecuted), nullptr);
    psx_store_byte(&cpu, kExecuted + 3, 1);
    EXPECT_NE(psx_ram_plain_store_at(kExecuted), nullptr);
}

// The switches that must see every store, turned on and off as their owners do: while one is on, a store
// into a plain page goes to the bus; once it is off again, straight into RAM.
TEST_F(RamStore, EverySwitchThatSeesAllStoresSendsAPlainStoreToTheBusWhileOn)
{
    static PsxCycleWindowSave s_save;
    struct Case {
        const char* what;
        void (*on)();
        void (*off)();
    } cases[] = {
        {"the parity trace", [] { parity_trace_arm(1); }, [] { parity_trace_arm(0); }},
        {"an armed card-data write watch", [] { card_data_writes_arm(0x5A, 1, 2, 0); },
         [] { card_data_writes_reset(); }},
        {"a render pass", [] { ASSERT_EQ(psx_cycle_freeze_begin(&s_save, ~0ull, nullptr), 1); },
         [] { psx_cycle_freeze_end(&s_save); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(psx_ram_plain_store_at(kPlain), nullptr);
        c.on();
        EXPECT_EQ(psx_ram_plain_store_at(kPlain), nullptr);
        c.off();
        EXPECT_NE(psx_ram_plain_store_at(kPlain), nullptr);
    }
}

// Generated code owes the cycles of a RAM access that no hook sees, as it owes its steps', and pays them
// before an access the bus takes, so that the bus's hooks see the clock as the interpreter leaves it.
TEST_F(RamStore, GeneratedCodeOwesWhatStaysInRamAndPaysBeforeTheBus)
{
    u32 owed = 3;
    const u64 start = psx_get_cycle_count();
    psx_gen_store_word(&cpu, kPlain, 7, owed);
    EXPECT_EQ(owed, 3u);
    EXPECT_EQ(psx_get_cycle_count(), start);
    overlay_watch_set_range(kWatched & PSX_PHYS_MASK, 4);
    psx_gen_store_half(&cpu, kWatched, 7, owed);
    EXPECT_EQ(owed, 0u);
    EXPECT_EQ(psx_get_cycle_count(), start + 3);
    EXPECT_EQ(overlay_watch_pagegen_sum(kWatched & PSX_PHYS_MASK, 4), 1u) << "the bus's hook ran";

    // A RAM load right after a non-load owes 1 + 7 and leaves its destination pending; a load outside
    // RAM pays first, then charges its own cycles.
    std::memset(cpu.load_countdown, 0, sizeof cpu.load_countdown);
    cpu.load_source = 0;
    cpu.load_pending_reg = PSX_LOAD_REG_NONE;
    EXPECT_EQ(psx_gen_load_word(&cpu, kPlain, 9, 1u << 4, owed), 7u);
    EXPECT_EQ(owed, 8u);
    EXPECT_EQ(cpu.load_pending_reg, 9u);
    EXPECT_EQ(psx_get_cycle_count(), start + 3);
    (void)psx_gen_load_word(&cpu, 0x1F801070, 10, 1u << 4, owed);
    EXPECT_EQ(owed, 0u);
    EXPECT_GT(psx_get_cycle_count(), start + 3 + 8);
}

// A quiet copy's later store test trusts only the page an earlier one passed for. A function's stores start
// from no page, so the first one tests its page even where the test bit came from the caller: a store into
// the kernel's low memory (kuseg page 0, which a page of 0 would have matched) of any size takes the bus.
TEST_F(RamStore, AQuietStoreTestTrustsOnlyThePageATestPassedFor)
{
    ASSERT_EQ(psx_ram_plain_store_at(0x00000100), nullptr) << "the kernel's low memory is watched";
    const struct {
        u32 address, size;
    } kernel[] = {{0x00000100, 4}, {0x00000102, 2}, {0x00000101, 1}, {0x00000000, 4}};
    u32 page = kPsxGenNoPlainPage;
    for (const auto& c : kernel)
        EXPECT_FALSE(psx_gen_store_folds_again(c.address, 1, c.size, page)) << std::hex << c.address;
    EXPECT_EQ(page, kPsxGenNoPlainPage);
    EXPECT_FALSE(psx_gen_store_folds(&cpu, kPlain + 6, 1, 4, page)) << "unaligned";
    EXPECT_FALSE(psx_gen_store_folds(&cpu, kPlain + 7, 1, 2, page)) << "unaligned";
    EXPECT_EQ(page, kPsxGenNoPlainPage);
    ASSERT_TRUE(psx_gen_store_folds(&cpu, kPlain + 8, 1, 4, page));
    EXPECT_TRUE(psx_gen_store_folds_again(kPlain + 0xFFC, 1, 4, page)) << "the same page";
    EXPECT_FALSE(psx_gen_store_folds_again(kPlain + 0xFFE, 1, 4, page)) << "unaligned";
    EXPECT_TRUE(psx_gen_store_folds_again(kPlain + 0xFFF, 1, 1, page));
    for (const auto& c : kernel)
        EXPECT_FALSE(psx_gen_store_folds_again(c.address, 1, c.size, page)) << std::hex << c.address;
}

// Data the game keeps beside its code in the text: once a store has marked its block (no compiled code
// there, no byte watched), the guard has nothing left to note and a single store goes straight into RAM.
// A block that is covered, or comes to be, or holds a watched byte, takes the bus at every store; the
// page as a whole stays watched for a run of stores that tests it once.
TEST_F(RamStore, AStoreBesideTheCodeInTheGameTextTakesTheFastPathOnceItsBlockIsMarked)
{
    static std::vector<u8> s_text(0x1000, 0);
    dirty_ram_register_text_image(kText & PSX_PHYS_MASK, s_text.data(), static_cast<u32>(s_text.size()));
    text_guard_cover_clear();
    text_guard_cover_range(kText + 0x40, 0x40);
    const u32 code = kText + 0x40, data = kText + 0x80, kept = kText + 0xC0;
    EXPECT_EQ(psx_ram_plain_word_at(data), nullptr) << "the block's first store is the guard's";
    psx_store_word(&cpu, data, 1);
    EXPECT_TRUE(text_modified(data));
    EXPECT_NE(psx_ram_plain_word_at(data), nullptr) << "marked, and no code there";
    EXPECT_EQ(psx_ram_plain_store_at(data), nullptr) << "the page still holds code";
    u32 owed = 3;
    psx_gen_store_word(&cpu, data + 4, 2, owed);
    psx_gen_store_half(&cpu, data + 8, 3, owed);
    psx_gen_store_byte(&cpu, data + 10, 4, owed);
    EXPECT_EQ(owed, 3u) << "stored as into a plain page, nothing paid";
    EXPECT_EQ(cpu.read32(data + 4), 2u);
    EXPECT_EQ(cpu.read32(data + 8), 0x00040003u);

    // Every differing store into code moves the text epoch, the block covered later too, and a new
    // cover or every block covered again guards the block until its next marking store.
    const struct {
        const char* what;
        u32 address;
        void (*cover)(u32 address);
        bool epoch_moves;
    } cases[] = {
        {"a covered block", code, [](u32) {}, true},
        {"a quiet block covered now", data, [](u32 a) { text_guard_cover_range(a, 4); }, true},
        {"every block covered", data,
         [](u32) {
             text_guard_cover_clear();
             text_guard_cover_all();
         },
         true},
        {"a new cover without it", data, [](u32) { text_guard_cover_clear(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.cover(c.address);
        for (u32 value : {5u, 6u}) {
            if (!c.epoch_moves && value == 6u) {
                EXPECT_NE(psx_ram_plain_word_at(c.address), nullptr) << "quiet again after one store";
                continue;
            }
            EXPECT_EQ(psx_ram_plain_word_at(c.address), nullptr);
            const u32 epoch = g_text_check_epoch;
            psx_store_word(&cpu, c.address, value);
            EXPECT_EQ(g_text_check_epoch != epoch, c.epoch_moves);
            EXPECT_EQ(cpu.read32(c.address), value);
        }
    }

    // A kept refusal watches the block's differing byte: the store that writes the reference's value
    // back must reach the guard, which works every kept answer out again.
    psx_store_word(&cpu, kept, 0x11);
    ASSERT_NE(psx_ram_plain_word_at(kept), nullptr);
    const u32 range[] = {kept & PSX_PHYS_MASK, 4};
    ASSERT_EQ(dirty_ram_text_ranges_refused_kept(range, 1), 1);
    EXPECT_EQ(psx_ram_plain_word_at(kept), nullptr) << "a watched byte";
    const u32 gen = g_dirty_ram_code_gen;
    psx_store_word(&cpu, kept, 0);
    EXPECT_NE(g_dirty_ram_code_gen, gen);
    text_guard_cover_all();  // as before any cover, for the tests after this one
}

// A store into the I/O window reaches its register's device, and still every switch or watch of the bus
// that sees all stores.
TEST_F(RamStore, AnIoStoreReachesItsDeviceAndEveryWatchOfTheBus)
{
    static std::vector<u32> s_watched;
    s_watched.clear();
    const u64 stores = g_guest_store_count;
    psx_store_word(&cpu, 0x1F801074, 0x5);
    EXPECT_EQ(cpu.read32(0x1F801074), 0x5u) << "the interrupt mask";
    EXPECT_EQ(g_guest_store_count, stores + 1);
    g_bus_store_watch = [](u32 address, u32 value, u32) { s_watched.push_back(address ^ value); };
    psx_store_half(&cpu, 0x1F801074, 0x3);
    g_bus_store_watch = nullptr;
    EXPECT_EQ(s_watched, std::vector<u32>{0x1F801074u ^ 0x3u});
    EXPECT_EQ(cpu.read32(0x1F801074), 0x3u);
    // A replayed run's store reaches the recorder alone, not the device.
    ls_set_window(0, 0xFFFFFFFF);
    g_ls_mode = LS_MODE_REPLAY;
    psx_store_special_refresh();
    psx_store_word(&cpu, 0x1F801074, 0x7);
    g_ls_mode = LS_MODE_OFF;
    psx_store_special_refresh();
    ls_set_window(0, 0);
    EXPECT_EQ(cpu.read32(0x1F801074), 0x3u);
}

TEST_F(RamStore, OnlyAStoreNoHookWouldActOnGoesStraightIntoRam)
{
    const u32 gen = g_dirty_ram_code_gen;
    const u64 stores = g_guest_store_count;
    psx_store_word(&cpu, kPlain, 0xCAFEF00D);
    psx_store_half(&cpu, kPlain + 4, 0x1234);
    psx_store_byte(&cpu, kPlain + 7, 0x99);
    EXPECT_EQ(cpu.read32(kPlain), 0xCAFEF00Du);
    EXPECT_EQ(cpu.read32(kPlain + 4), 0x99001234u);
    EXPECT_EQ(g_guest_store_count, stores + 3) << "every store is counted as the bus counts it";
    EXPECT_EQ(g_dirty_ram_code_gen, gen) << "a data page is not code";

    // While the lockstep recorder runs, a plain page's store goes to the bus too, which records it.
    ls_set_window(0, 0xFFFFFFFF);
    g_ls_mode = LS_MODE_RECORD;
    psx_store_special_refresh();
    EXPECT_EQ(psx_ram_plain_store_at(kPlain), nullptr);
    g_ls_mode = LS_MODE_OFF;
    psx_store_special_refresh();
    ls_set_window(0, 0);
    EXPECT_NE(psx_ram_plain_store_at(kPlain), nullptr);

    // A CPU whose callbacks are not the bus's gets every store through them.
    static std::vector<u32> s_seen;
    s_seen.clear();
    cpu.write32 = [](u32 address, u32) { s_seen.push_back(address); };
    psx_store_word(&cpu, kPlain, 1);
    EXPECT_EQ(s_seen, std::vector<u32>{kPlain});
    EXPECT_EQ(psx_load_le32(ram + (kPlain & g_psx_ram_mask)), 0xCAFEF00Du);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/cycles.h"
#include "core/service_debug.h"
#include "core/service_framegen.h"
#include "devices/dma.h"
#include "devices/dma_gpu_linked_list.h"
#include "execution/dispatcher.h"
#include "gpu/gp0.h"
#include "gpu/gpu_regs.h"
#include "gpu/vram.h"
#include "psx_memory_map.h"
#include "support/gpu_ports.h"
#include "support/gpu_recorder.h"
#include "support/gpu_scene.h"
#include "support/guest_image.h"

namespace KV_TEST_FILE {

// The guest cycles tests/guest/gpu_self_linked_list.c takes in the interpreter, from its start to its return, as
// the walk stepped one node at a time has always charged them: the walk's 262,151 and the program's own.
constexpr u64 kSelfLinkedProgramCycles = 262341;

// ---- the generic walk over a memory of its own ----

struct WalkMemory {
    std::map<u32, u32> words;
    std::vector<std::pair<u32, u32>> emitted;  // address, word
    std::vector<std::pair<u32, u32>> nodes;    // address, word count
    int completions = 0;
    bool aborted = false;
};

u32 mem_read(void* ctx, u32 address) { return static_cast<WalkMemory*>(ctx)->words[address]; }
bool mem_begin(void* ctx, u32 address, u32 count)
{
    static_cast<WalkMemory*>(ctx)->nodes.push_back({address, count});
    return true;
}
void mem_emit(void* ctx, u32 address, u32 word) { static_cast<WalkMemory*>(ctx)->emitted.push_back({address, word}); }
void mem_complete(void* ctx, bool aborted)
{
    auto* m = static_cast<WalkMemory*>(ctx);
    m->completions++;
    m->aborted = aborted;
}
const GpuListWalkOps kMemOps = {nullptr, mem_read, nullptr, mem_begin, mem_emit, mem_complete};

// Advances one cycle at a time; returns the cycles the walk took to end.
u32 cycles_to_finish(GpuListWalk* walk, WalkMemory* m, u32 limit = 1000)
{
    u32 n = 0;
    while (walk->active && n < limit) {
        dma_gpu_ll_advance(walk, 1, &kMemOps, m);
        ++n;
    }
    return n;
}

TEST(GpuListWalk, EmptyEndNodeCompletesAfterOneCycle)
{
    WalkMemory m;
    m.words[0x100] = 0x00FFFFFF;
    GpuListWalk walk;
    dma_gpu_ll_start(&walk, 0x100, GPU_LL_NODE_LIMIT);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&walk), 1u);
    EXPECT_EQ(cycles_to_finish(&walk, &m), 1u);
    EXPECT_EQ(walk.ot_rank, 0);
    EXPECT_EQ(walk.nodes_visited, 1u);
    EXPECT_EQ(m.completions, 1);
    EXPECT_FALSE(m.aborted);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&walk), 0xFFFFFFFFu);
}

TEST(GpuListWalk, NodeOfThreeWordsTakesFourCyclesAndEmitsWithAddresses)
{
    WalkMemory m;
    m.words[0x200] = 0x03FFFFFF;
    m.words[0x204] = 0xA, m.words[0x208] = 0xB, m.words[0x20C] = 0xC;
    GpuListWalk walk;
    dma_gpu_ll_start(&walk, 0x200, GPU_LL_NODE_LIMIT);
    EXPECT_EQ(cycles_to_finish(&walk, &m), 4u);
    EXPECT_EQ(m.emitted, (std::vector<std::pair<u32, u32>>{{0x204, 0xA}, {0x208, 0xB}, {0x20C, 0xC}}));
    EXPECT_EQ(m.nodes, (std::vector<std::pair<u32, u32>>{{0x200, 3}}));
    EXPECT_EQ(walk.words_read, 4u);
}

TEST(GpuListWalk, ListOfNNodesAndWWordsTakesNPlusWCyclesAtOnceOrInPieces)
{
    WalkMemory m;
    // 0x800000 has bit 23 set but is not the end marker: the walk goes on there.
    m.words[0x10] = 0x00800000;
    m.words[0x800000] = 0x02000030;
    m.words[0x800004] = 1, m.words[0x800008] = 2;
    m.words[0x30] = 0x00000040;
    m.words[0x40] = 0x01FFFFFF;
    m.words[0x44] = 3;
    GpuListWalk walk;
    dma_gpu_ll_start(&walk, 0x10, GPU_LL_NODE_LIMIT);
    EXPECT_EQ(cycles_to_finish(&walk, &m), 4u + 3u);
    EXPECT_EQ(walk.ot_rank, 1) << "two empty nodes from -1";
    EXPECT_EQ(m.emitted.size(), 3u);

    WalkMemory again = m;
    again.emitted.clear();
    dma_gpu_ll_start(&walk, 0x10, GPU_LL_NODE_LIMIT);
    dma_gpu_ll_advance(&walk, 6, &kMemOps, &again);
    EXPECT_TRUE(walk.active);
    EXPECT_EQ(walk.countdown, 1u) << "a running walk returns owing one cycle";
    dma_gpu_ll_advance(&walk, 100, &kMemOps, &again);
    EXPECT_FALSE(walk.active);
    EXPECT_EQ(again.emitted, m.emitted);
}

TEST(GpuListWalk, ListLinkingToItselfAbortsAtTheNodeLimit)
{
    WalkMemory m;
    m.words[0x300] = 0x00000300;
    GpuListWalk walk;
    dma_gpu_ll_start(&walk, 0x300, GPU_LL_NODE_LIMIT);
    dma_gpu_ll_advance(&walk, 0xFFFFFFFF, &kMemOps, &m);
    EXPECT_FALSE(walk.active);
    EXPECT_TRUE(m.aborted);
    EXPECT_EQ(walk.nodes_visited, GPU_LL_NODE_LIMIT);
    EXPECT_EQ(walk.node_addr, 0x300u);
}

TEST(GpuListWalk, WithoutAReaderNothingHappens)
{
    GpuListWalk walk;
    dma_gpu_ll_start(&walk, 0x300, 4);
    const GpuListWalkOps none = {};
    dma_gpu_ll_advance(&walk, 100, &none, nullptr);
    dma_gpu_ll_advance(&walk, 100, nullptr, nullptr);
    EXPECT_TRUE(walk.active);
    EXPECT_EQ(walk.nodes_visited, 0u);
}

// ---- channel 2 ----

constexpr u32 kDpcr = 0x1F8010F0, kDicr = 0x1F8010F4;
constexpr u32 kMadr2 = 0x1F8010A0, kBcr2 = 0x1F8010A4, kChcr2 = 0x1F8010A8;
constexpr u32 kMadr6 = 0x1F8010E0, kBcr6 = 0x1F8010E4, kChcr6 = 0x1F8010E8;

class ListChannel : public testing::Test {
protected:
    void SetUp() override
    {
        gpu.boot();
        dma_init();
        gpu_recorder_install();
        gpu_reset_state(0);
        gpu_recorder_clear();
    }
    void TearDown() override
    {
        psx_in_device_service = 0;
        g_psx_render_pass_active = 0;
        dma_init();
        gpu_recorder_remove();
        gpu_scene_reset();
    }
    void store(u32 address, u32 value) { gpu.cpu.write32(address, value); }
    u32 load(u32 address) { return gpu.cpu.read32(address); }
    // A list in RAM: nodes at the given addresses, each with its words, linked in order.
    void build_list(const std::vector<std::pair<u32, std::vector<u32>>>& nodes)
    {
        for (size_t i = 0; i < nodes.size(); ++i) {
            const u32 next = i + 1 < nodes.size() ? nodes[i + 1].first : 0xFFFFFF;
            const auto& words = nodes[i].second;
            store(nodes[i].first, static_cast<u32>(words.size()) << 24 | next);
            for (size_t k = 0; k < words.size(); ++k)
                store(nodes[i].first + 4 * static_cast<u32>(k + 1), words[k]);
        }
    }
    // A guest program's _start run in the interpreter from RAM until it returns, with I_STAT cleared first.
    void run_in_interpreter(const GuestImage& image)
    {
        guest_image_place_in_ram(image);
        guest_image_mark_as_code(image);
        i_stat = 0;
        constexpr u32 kStop = 0x80001000;
        gpu.cpu.gpr[29] = 0x801FFF00;
        gpu.cpu.gpr[31] = kStop;
        psx_dispatch_call(&gpu.cpu, image.symbol("_start"), kStop);
    }
    GpuPorts gpu;
};

TEST_F(ListChannel, StartFromAGuestStoreHoldsTheCpuUntilTheListIsDone)
{
    build_list({{0x1000, {}}, {0x2000, {0x200000F8, gp0_xy(0, 0), gp0_xy(4, 0), gp0_xy(0, 4)}}, {0x1004, {}}});
    store(kDpcr, 0x07654321 | 0x800);
    store(kDicr, 0x00840000);
    store(kMadr2, 0x80001000);
    i_stat = 0;
    const u64 before = psx_cycle_count;
    GpuHoldStats hold_before;
    dma_debug_get_gpu_hold(&hold_before, nullptr);
    store(kChcr2, 0x01000401);
    EXPECT_EQ(load(kChcr2) & 0x01000000, 0u) << "the list was done when the store returned";
    EXPECT_EQ(psx_cycle_count - before, 3u + 4u) << "three headers and four payload words";
    EXPECT_EQ(load(kMadr2), 0xFFFFFFu);
    EXPECT_EQ(load(kDicr), 0x80840000u | 1u << 26);
    EXPECT_NE(i_stat & 8, 0u);
    EXPECT_EQ(gpu_recorded({"draw_"}), (std::vector<std::string>{"draw_flat_triangle(0, 0, 4, 0, 0, 4, 31)"}));
    EXPECT_EQ(gp0_cmd_source_addr, 0x2004u) << "each word carries the address it came from";
    GpuHoldStats hold;
    const GpuHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(&hold, &ring);
    EXPECT_EQ(hold.count, hold_before.count + 1);
    const GpuHoldRecord& r = ring[hold_before.count % GPU_HOLD_RING_SIZE];
    EXPECT_EQ(r.held_cycles, 7u);
    EXPECT_EQ(r.words, 7u);
    EXPECT_EQ(r.madr, 0xFFFFFFu);
    EXPECT_EQ(r.still_active, 0);
}

TEST_F(ListChannel, SelfLinkedListAbortsButStillCompletesWithTheUnreadNodeInMadr)
{
    build_list({{0x1000, {}}});
    store(0x1000, 0x00001000);
    store(kDpcr, 0x800);
    store(kDicr, 0x00840000);
    store(kMadr2, 0x1000);
    store(kChcr2, 0x01000401);
    EXPECT_EQ(load(kChcr2) & 0x01000000, 0u);
    EXPECT_EQ(load(kMadr2), 0x1000u);
    EXPECT_NE(load(kDicr) & 1u << 26, 0u);
    EXPECT_EQ(gpu_linked_list.nodes_visited, GPU_LL_NODE_LIMIT);
    EXPECT_EQ(gpu_linked_list.aborted, 1);
}

// The cycle sampler's calls: (cycle, periods).
std::vector<std::pair<u64, u32>> s_samples;
void record_sample(u64 cycle, u32 periods) { s_samples.push_back({cycle, periods}); }

// A held walk that loops on one empty node (after nodes with and without words) runs to its abort in
// stretches of time, and ends as the walk brought on one cycle at a time does: on the same cycle, with the
// same nodes and ranks, the unread node in MADR2 and the channel completed; the cycle sampler is still
// called at each of its sample cycles, one period at a time.
TEST_F(ListChannel, AHeldWalkLoopingOnAnEmptyNodeEndsAsOneStepByStepDoes)
{
    struct End {
        u64 held;
        u32 nodes, words, madr, dicr, hold_steps;
        i32 rank;
        std::vector<std::pair<u64, u32>> samples;  // from the walk's start
    };
    constexpr u32 kPeriod = 5000;
    auto run = [&](bool step_by_step) {
        s_samples.clear();
        build_list({{0x1000, {0, 0}}, {0x1040, {}}, {0x1080, {}}, {0x1100, {}}});
        store(0x1100, 0x00801100);  // links to itself through the high address the channel reduces
        store(kDpcr, 0x800);
        store(kDicr, 0x00840000);
        store(kMadr2, 0x1000);
        const i32 conservative = std::exchange(g_event_step_conservative, step_by_step);
        GpuHoldStats before;
        dma_debug_get_gpu_hold(&before, nullptr);
        const u64 start = psx_cycle_count;
        const u32 period = std::exchange(psx_cycle_sample_period, kPeriod);
        const auto hook = std::exchange(psx_cycle_sample_hook, record_sample);
        store(kChcr2, 0x01000401);
        psx_cycle_sample_period = period;
        psx_cycle_sample_hook = hook;
        g_event_step_conservative = conservative;
        const GpuHoldRecord* ring = nullptr;
        GpuHoldStats after;
        dma_debug_get_gpu_hold(&after, &ring);
        End e = {psx_cycle_count - start,
                 gpu_linked_list.nodes_visited,
                 gpu_linked_list.words_read,
                 load(kMadr2),
                 load(kDicr),
                 ring[before.count % GPU_HOLD_RING_SIZE].steps,
                 gpu_linked_list.ot_rank,
                 {}};
        for (const auto& [cycle, periods] : s_samples)
            e.samples.push_back({cycle - start, periods});
        store(kDicr, 0x7F000000);  // acknowledge for the next run
        return e;
    };
    const End steps = run(true), stretches = run(false);
    EXPECT_EQ(steps.nodes, GPU_LL_NODE_LIMIT);
    EXPECT_EQ(steps.held, 2u + GPU_LL_NODE_LIMIT + 1u) << "two payload words, the headers and the abort";
    EXPECT_EQ(stretches.held, steps.held);
    EXPECT_EQ(stretches.nodes, steps.nodes);
    EXPECT_EQ(stretches.words, steps.words);
    EXPECT_EQ(stretches.rank, steps.rank);
    EXPECT_EQ(stretches.madr, 0x1100u);
    EXPECT_EQ(stretches.madr, steps.madr);
    EXPECT_NE(stretches.dicr & 1u << 26, 0u);
    EXPECT_EQ(stretches.dicr, steps.dicr);
    EXPECT_GT(steps.hold_steps, GPU_LL_NODE_LIMIT);
    EXPECT_LT(stretches.hold_steps, GPU_LL_NODE_LIMIT / 100) << "the loop was run in stretches";
    ASSERT_GE(stretches.samples.size(), 2u);
    EXPECT_EQ(stretches.samples.size(), steps.samples.size());
    for (size_t i = 0; i < stretches.samples.size(); i++) {
        EXPECT_EQ(stretches.samples[i].second, 1u) << "sample " << i;
        if (i > 0) {
            EXPECT_EQ(stretches.samples[i].first - stretches.samples[i - 1].first, kPeriod) << "sample " << i;
        }
    }
}

// The walk record and the GPU's ordering-table rank after each slice of time.
struct WalkState {
    GpuListWalk walk;
    u16 gp0_rank;
    u32 madr;
    u64 completes;  // since the walk's start
    bool operator==(const WalkState& o) const
    {
        return std::memcmp(&walk, &o.walk, sizeof walk) == 0 && gp0_rank == o.gp0_rank && madr == o.madr &&
               completes == o.completes;
    }
};
std::ostream& operator<<(std::ostream& os, const WalkState& w)
{
    return os << "{phase " << int(w.walk.phase) << " active " << int(w.walk.active) << " aborted "
              << int(w.walk.aborted) << " node " << w.walk.node_addr << " nodes " << w.walk.nodes_visited << " words "
              << w.walk.words_read << " rank " << w.walk.ot_rank << " countdown " << w.walk.countdown << " gp0 rank "
              << w.gp0_rank << " madr " << w.madr << " completes " << w.completes << "}";
}

// Channel 2's walk of a list that loops on an empty node, brought on by slices of time as the device service
// gives them: taking the loop's repeats at once leaves after every slice the same walk record (nodes, words,
// rank, countdown, the abort at the node limit), the same rank on the GPU's side and the same completion as
// stepping them one by one, which an armed RAM read watch makes the walk do. The slices end before, at and
// inside the loop's first repeats, carry the rank past 16 bits, and stop one cycle short of the abort, at it
// and past it.
TEST_F(ListChannel, RepeatsOfALoopTakenAtOnceLeaveTheWalkAsSteppingThemDoes)
{
    constexpr u32 kAll = 2 + GPU_LL_NODE_LIMIT + 1;  // two words, the headers, the abort
    const std::vector<std::vector<u32>> cases = {
        {1, 1, 1, 1, 1, 1, 1, 1}, {4, 1, 2, 3}, {5, 100, 1},   {3, 70000, 70000, 1}, {kAll - 1, 1},
        {kAll - 2, 1, 1},         {kAll},       {262100, 100}, {0xFFFFFFFF},
    };
    auto run = [&](const std::vector<u32>& slices, bool watched) {
        dma_init();
        build_list({{0x1000, {0, 0}}, {0x1040, {}}, {0x1100, {}}});
        store(0x1100, 0x00801100);  // links to itself through the high address the channel reduces
        store(kDpcr, 0x800);
        store(kDicr, 0x00840000);
        store(kMadr2, 0x1000);
        psx_in_device_service = 1;  // started from the device service: no hold, time brings it on
        store(kChcr2, 0x01000401);
        psx_in_device_service = 0;
        const int watch = std::exchange(g_ram_read_watch_active, watched ? 1 : 0);
        GpuOtStats start;
        dma_debug_get_gpu_ot_stats(&start);
        std::vector<WalkState> states;
        for (const u32 cycles : slices) {
            dma_gpu_ll_advance(&gpu_linked_list, cycles, &gpu_ll_ops, nullptr);
            GpuOtStats ot;
            dma_debug_get_gpu_ot_stats(&ot);
            states.push_back({gpu_linked_list, gp0_ot_rank, load(kMadr2), ot.completes - start.completes});
        }
        g_ram_read_watch_active = watch;
        store(kDicr, 0x7F000000);
        return states;
    };
    for (const auto& slices : cases) {
        std::string name;
        for (const u32 c : slices)
            name += std::to_string(c) + " ";
        SCOPED_TRACE(name);
        const std::vector<WalkState> stepped = run(slices, true), taken = run(slices, false);
        ASSERT_EQ(taken.size(), stepped.size());
        for (size_t i = 0; i < taken.size(); i++)
            EXPECT_EQ(taken[i], stepped[i]) << "after slice " << i;
        u64 total = 0;
        for (const u32 c : slices)
            total += c;
        EXPECT_EQ(taken.back().walk.aborted, total >= kAll ? 1 : 0) << "the abort comes on the walk's last cycle";
        EXPECT_EQ(taken.back().walk.active, total >= kAll ? 0 : 1);
    }
}

// The RAM read watch of the debug server, armed on the looping node: it sees every header read the walk makes of it,
// held step by step or in stretches, for an armed watch has the repeats stepped one by one.
u32 s_watched_reads = 0;
void count_watched_read(u32 offset, u32)
{
    if (offset == 0x1100)
        s_watched_reads++;
}

TEST_F(ListChannel, AnArmedRamReadWatchSeesEveryRepeatOfALoop)
{
    auto run = [&](bool step_by_step) {
        build_list({{0x1000, {0, 0}}, {0x1040, {}}, {0x1100, {}}});
        store(0x1100, 0x00001100);
        store(kDpcr, 0x800);
        store(kDicr, 0x00840000);
        store(kMadr2, 0x1000);
        CoreDebugHooks hooks = {};
        hooks.trace_ram_read_watch = count_watched_read;
        core_service_install_debug(&hooks);
        core_service_set_ram_read_watch(1);
        s_watched_reads = 0;
        const i32 conservative = std::exchange(g_event_step_conservative, step_by_step);
        store(kChcr2, 0x01000401);
        g_event_step_conservative = conservative;
        core_service_set_ram_read_watch(0);
        core_service_install_debug(nullptr);
        store(kDicr, 0x7F000000);
        EXPECT_EQ(gpu_linked_list.nodes_visited, GPU_LL_NODE_LIMIT);
        return s_watched_reads;
    };
    const u32 steps = run(true), stretches = run(false);
    EXPECT_EQ(steps, GPU_LL_NODE_LIMIT - 2) << "every header read but the first two nodes'";
    EXPECT_GE(stretches, steps) << "the same reads, and the checks of the loop that set each stretch";
    EXPECT_LT(stretches - steps, 1000u);
}

TEST_F(ListChannel, StartWhileAWalkRunsIsDroppedAndClearingTheStartBitCancels)
{
    build_list({{0x1000, {0, 0, 0}}, {0x1100, {0, 0}}});
    store(kDpcr, 0x800);
    store(kDicr, 0x00840000);
    store(kMadr2, 0x1000);
    psx_in_device_service = 1;  // as when started from the device service: the walk goes on in time
    GpuOtStats before;
    dma_debug_get_gpu_ot_stats(&before);
    dma_write(kChcr2, 0x01000401);
    ASSERT_TRUE(dma_gpu_linked_list_active());
    dma_advance(2);
    const GpuListWalk snapshot = gpu_linked_list;
    store(kMadr2, 0x1100);
    dma_write(kChcr2, 0x01000401);
    GpuOtStats s;
    dma_debug_get_gpu_ot_stats(&s);
    EXPECT_EQ(s.starts_dropped, before.starts_dropped + 1);
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(gpu_linked_list.words_read, snapshot.words_read) << "the running walk is left as it was";
    EXPECT_EQ(gpu_linked_list.head_addr, 0x1000u);
    dma_read(kChcr2);
    dma_read(kChcr2);
    dma_write(kChcr2, 0x00000401);
    dma_debug_get_gpu_ot_stats(&s);
    EXPECT_EQ(s.cancels, before.cancels + 1);
    const GpuOtCancelRecord& c = s.cancel_ring[before.cancel_ring_count % 8];
    EXPECT_EQ(c.words, 2u);
    EXPECT_EQ(c.polls, 2u);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(load(kMadr2), 0x1100u) << "a cancel leaves MADR2";
    EXPECT_EQ(load(kDicr) & 0x7F000000, 0u) << "and does not complete the channel";
    dma_advance(1000);
    EXPECT_EQ(load(kDicr) & 0x7F000000, 0u);
}

TEST_F(ListChannel, WalkStartedFromTheDeviceServiceGoesOnThroughTime)
{
    build_list({{0x1000, {0, 0}}});
    store(kDpcr, 0x800);
    store(kMadr2, 0x1000);
    psx_in_device_service = 1;
    dma_write(kChcr2, 0x01000401);
    psx_in_device_service = 0;
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    EXPECT_EQ(dma_cycles_to_irq(0), 0xFFFFFFFFu) << "I_MASK bit 3 clear";
    EXPECT_EQ(dma_cycles_to_irq(8), 1u);
    dma_advance(2);
    EXPECT_TRUE(dma_gpu_linked_list_active());
    dma_advance(1);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(load(kChcr2) & 0x01000000, 0u);
}

TEST_F(ListChannel, RenderPassWalksTheWholeListInsideTheStartWithoutCharging)
{
    build_list({{0x1000, {0xE1000001}}, {0x1100, {0xE1000002}}});
    dma_write(kDpcr, 0x800);
    dma_write(kMadr2, 0x1000);
    g_psx_render_pass_active = 1;
    const u64 before = psx_cycle_count;
    dma_write(kChcr2, 0x01000401);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(texpage_x, 2);
    EXPECT_EQ(psx_cycle_count, before);
}

// ---- the guest program's frame ----

u32 image_word(const GuestImage& image, const std::string& symbol, u32 index)
{
    return psx_load_le32(image.bytes.data() + (image.symbol(symbol) - image.base) + 4 * index);
}

// tests/guest/gpu_ordering_table.c clears an ordering table with channel 6, links its packets into the
// slots and sends the table with channel 2. The stores it makes, made here through the CPU's bus
// callbacks in the same order, draw the packets in the table's order and complete both channels.
TEST_F(ListChannel, GuestFrameClearsLinksAndSendsItsOrderingTable)
{
    GuestImage image;
    std::string error;
    ASSERT_TRUE(guest_image_load("gpu_ordering_table", &image, &error)) << error;
    guest_image_place_in_ram(image);
    const u32 ot = image.symbol("ot"), packets = image.symbol("packets");
    constexpr u32 kSlots = 8, kPackets = 4;

    i_stat = 0;
    store(kDpcr, load(kDpcr) | 0x08000800);
    store(kDicr, 0x00C40000);
    store(kMadr6, ot + 4 * (kSlots - 1));
    store(kBcr6, kSlots);
    store(kChcr6, 0x11000002);
    ASSERT_EQ(load(kChcr6) & 0x01000000, 0u);
    EXPECT_EQ(load(ot), 0xFFFFFFu) << "the last slot ends the list";
    EXPECT_EQ(load(ot + 4 * 5), (ot + 4 * 4) & 0xFFFFFF);
    EXPECT_EQ(load(kMadr6), ot + 4 * (kSlots - 1)) << "the clear leaves MADR";
    for (u32 i = 0; i < kPackets; ++i) {
        const u32 slot = ot + 4 * image_word(image, "packet_slot", i);
        const u32 packet = packets + 4 * image_word(image, "packet_offset", i);
        store(packet, (load(packet) & 0xFF000000) | (load(slot) & 0xFFFFFF));
        store(slot, (load(slot) & 0xFF000000) | (packet & 0xFFFFFF));
    }
    store(0x1F801814, 0x04000002);
    store(kMadr2, ot + 4 * (kSlots - 1));
    store(kBcr2, 0);
    store(kChcr2, 0x01000401);
    ASSERT_EQ(load(kChcr2) & 0x01000000, 0u);
    const u32 result_dicr = load(kDicr);
    store(image.symbol("result_dicr"), result_dicr);

    EXPECT_EQ(result_dicr, 0x80C40000u | 1u << 26 | 1u << 30) << "both channels flagged";
    EXPECT_NE(i_stat & 8, 0u) << "the DMA interrupt was raised";
    EXPECT_EQ(gpu_recorded({"draw_", "set_draw_area"}), (std::vector<std::string>{
                                                            "set_draw_area(0, 0, 0, 0)",
                                                            "set_draw_area(0, 0, 63, 63)",
                                                            "draw_flat_rect(8, 8, 32, 32, 31744)",
                                                            "draw_flat_rect(40, 40, 8, 8, 992)",
                                                            "draw_flat_triangle(12, 12, 48, 12, 12, 48, 31)",
                                                        }))
        << "slot 7 first; slot 2's packets in the reverse order of linking";
    auto px = [](int x, int y) { return vram[y * VRAM_WIDTH + x]; };
    EXPECT_EQ(px(8, 8), rgb555(0, 0, 31));
    EXPECT_EQ(px(20, 20), rgb555(31, 0, 0)) << "the triangle is drawn over the blue rectangle";
    EXPECT_EQ(px(39, 39), rgb555(0, 0, 31));
    EXPECT_EQ(px(44, 44), rgb555(0, 31, 0));
    EXPECT_EQ(px(47, 47), rgb555(0, 31, 0)) << "the triangle does not reach the green rectangle's corner";
    EXPECT_EQ(px(50, 50), 0);
}

// The same frame, with the program itself running in the interpreter: the primitives reach the back end
// in the table's order and both channels complete with the DMA interrupt.
TEST_F(ListChannel, GuestProgramRunsItsFrameInTheInterpreter)
{
    GuestImage image;
    std::string error;
    ASSERT_TRUE(guest_image_load("gpu_ordering_table", &image, &error)) << error;
    run_in_interpreter(image);
    EXPECT_EQ(gpu.cpu.next_pc, 0u) << "the program returned";
    EXPECT_EQ(load(image.symbol("result_dicr")), 0x80C40000u | 1u << 26 | 1u << 30);
    EXPECT_NE(i_stat & 8, 0u) << "the DMA interrupt was raised";
    EXPECT_EQ(gpu_recorded({"draw_"}), (std::vector<std::string>{
                                           "draw_flat_rect(8, 8, 32, 32, 31744)",
                                           "draw_flat_rect(40, 40, 8, 8, 992)",
                                           "draw_flat_triangle(12, 12, 48, 12, 12, 48, 31)",
                                       }));
    EXPECT_EQ(vram[20 * VRAM_WIDTH + 20], rgb555(31, 0, 0));
}

// tests/guest/gpu_self_linked_list.c ends its list on purpose in an empty node linked to itself, and runs in the
// interpreter twice: with the devices brought on one cycle at a time, and as a session runs it, the held walk
// taking the loop in stretches. Both stop the walk at the node limit on the same guest cycle, the cycle the
// program has always ended on: the packet drawn, the walk aborted with the looping node unread in MADR2 and
// channel 2 completed with its interrupt.
TEST_F(ListChannel, AProgramsListEndingInASelfLinkedNodeStopsAtTheNodeLimitOnTheSameCycle)
{
    struct End {
        u64 cycles, walk_cycles;
        u32 nodes, words, dicr, madr, hold_steps;
        i32 rank;
        bool aborted;
        u16 pixel;
    };
    GuestImage image;
    std::string error;
    ASSERT_TRUE(guest_image_load("gpu_self_linked_list", &image, &error)) << error;
    auto run = [&](bool step_by_step) {
        gpu.boot();
        dma_init();
        gpu_reset_state(0);
        const i32 conservative = std::exchange(g_event_step_conservative, step_by_step);
        GpuHoldStats before;
        dma_debug_get_gpu_hold(&before, nullptr);
        const u64 start = psx_cycle_count;
        run_in_interpreter(image);
        g_event_step_conservative = conservative;
        EXPECT_EQ(gpu.cpu.next_pc, 0u) << "the program returned";
        EXPECT_NE(i_stat & 8, 0u) << "the DMA interrupt was raised";
        GpuOtStats ot;
        dma_debug_get_gpu_ot_stats(&ot);
        const GpuHoldRecord* ring = nullptr;
        dma_debug_get_gpu_hold(nullptr, &ring);
        return End{psx_cycle_count - start,
                   ot.cycles_last,
                   gpu_linked_list.nodes_visited,
                   gpu_linked_list.words_read,
                   load(image.symbol("result_dicr")),
                   load(image.symbol("result_madr")),
                   ring[before.count % GPU_HOLD_RING_SIZE].steps,
                   gpu_linked_list.ot_rank,
                   gpu_linked_list.aborted != 0,
                   vram[10 * VRAM_WIDTH + 10]};
    };
    const End steps = run(true), stretches = run(false);
    for (const End* e : {&steps, &stretches}) {
        const char* form = e == &steps ? "step by step" : "in stretches";
        EXPECT_EQ(e->cycles, kSelfLinkedProgramCycles) << form;
        EXPECT_EQ(e->walk_cycles, 1u + 6u + GPU_LL_NODE_LIMIT) << form << ": the packet, the headers, the abort";
        EXPECT_EQ(e->nodes, u32(GPU_LL_NODE_LIMIT)) << form;
        EXPECT_EQ(e->words, 6u + GPU_LL_NODE_LIMIT) << form;
        EXPECT_EQ(e->rank, i32(GPU_LL_NODE_LIMIT) - 2) << form << ": every header but the packet's, from -1";
        EXPECT_TRUE(e->aborted) << form;
        EXPECT_EQ(e->madr, image.symbol("last_node") & 0xFFFFFF) << form << ": the node that was not read";
        EXPECT_NE(e->dicr & 1u << 26, 0u) << form << ": channel 2 flagged";
        EXPECT_EQ(e->pixel, rgb555(0, 0, 31)) << form << ": the packet was drawn";
    }
    EXPECT_GT(steps.hold_steps, GPU_LL_NODE_LIMIT);
    EXPECT_LT(stretches.hold_steps, GPU_LL_NODE_LIMIT / 100) << "the loop was run in stretches";
}

}  // namespace KV_TEST_FILE

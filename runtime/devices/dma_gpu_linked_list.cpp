#include "devices/dma_gpu_linked_list.h"

#include <algorithm>

#include "core/bus.h"
#include "core/cycles.h"
#include "core/diag_rings.h"
#include "core/execution_hooks.h"
#include "core/frame_count.h"
#include "core/interrupt_state.h"
#include "core/mod_arenas.h"
#include "core/service_debug.h"
#include "core/service_framegen.h"
#include "devices/device_ports.h"
#include "devices/dma.h"
#include "platform/clock.h"
#include "psx_guest_position.h"

u16 gp0_ot_rank = 0xFFFF;

GpuListWalk gpu_linked_list = {};

static GpuOtStats gpu_ot_stats = {};
static u32 gpu_ot_polls_this_walk = 0;
static u64 gpu_ot_start_cycle = 0;
static GpuHoldStats s_hold_stats = {};
static GpuHoldRecord s_hold_ring[GPU_HOLD_RING_SIZE];

// ---- the generic walk ----

namespace {

// Channel 2's loops taken at once (below): the header steps of an empty node linked to itself that `cycles`
// pay for, or 0 where the walk is another or is not at such a node.
u32 gpu_ll_take_repeats(GpuListWalk* walk, const GpuListWalkOps* ops, u32 cycles);

u32 resolve(const GpuListWalkOps* ops, void* ctx, u32 address)
{
    return ops->resolve_address ? ops->resolve_address(ctx, address) : address;
}

void finish(GpuListWalk* walk, const GpuListWalkOps* ops, void* ctx, bool aborted)
{
    walk->aborted = aborted;
    walk->active = 0;
    walk->phase = 0;
    walk->countdown = 0;
    if (ops->complete)
        ops->complete(ctx, aborted);
}

// One step; returns the cost of the step that follows it.
u32 step(GpuListWalk* walk, const GpuListWalkOps* ops, void* ctx)
{
    switch (walk->phase) {
    case GPU_LL_HEADER: {
        if (walk->nodes_visited >= walk->node_limit) {
            finish(walk, ops, ctx, true);
            return 0;
        }
        walk->node_addr = resolve(ops, ctx, walk->node_addr);
        const u32 header = ops->read_word(ctx, walk->node_addr);
        if (ops->observe_header)
            ops->observe_header(ctx, walk->node_addr, header);
        walk->node_words = header >> 24;
        walk->next_addr = header & 0xFFFFFF;
        walk->word_index = 0;
        walk->nodes_visited++;
        walk->words_read++;
        if (walk->node_words != 0) {
            walk->phase = GPU_LL_BEGIN_NODE;
            return 0;
        }
        walk->ot_rank++;
        walk->emit = ops->begin_node ? ops->begin_node(ctx, walk->node_addr, 0) : true;
        if (walk->next_addr == GPU_LL_END) {
            finish(walk, ops, ctx, false);
            return 0;
        }
        walk->node_addr = resolve(ops, ctx, walk->next_addr);
        return 1;
    }
    case GPU_LL_BEGIN_NODE:
        walk->emit = ops->begin_node ? ops->begin_node(ctx, walk->node_addr, walk->node_words) : true;
        walk->phase = GPU_LL_PAYLOAD;
        return 1;
    case GPU_LL_PAYLOAD: {
        const u32 address = resolve(ops, ctx, walk->node_addr + 4 * (walk->word_index + 1));
        if (walk->emit) {
            const u32 word = ops->read_word(ctx, address);
            if (ops->emit_word)
                ops->emit_word(ctx, address, word);
        }
        walk->word_index++;
        walk->words_read++;
        if (walk->word_index < walk->node_words)
            return 1;
        if (walk->next_addr == GPU_LL_END) {
            finish(walk, ops, ctx, false);
            return 0;
        }
        walk->node_addr = resolve(ops, ctx, walk->next_addr);
        walk->phase = GPU_LL_HEADER;
        return 1;
    }
    default:
        finish(walk, ops, ctx, true);
        return 0;
    }
}

}  // namespace

void dma_gpu_ll_start(GpuListWalk* walk, u32 head, u32 node_limit)
{
    *walk = {};
    walk->active = 1;
    walk->phase = GPU_LL_HEADER;
    walk->head_addr = walk->node_addr = head;
    walk->countdown = 1;
    walk->node_limit = node_limit;
    walk->ot_rank = -1;
}

void dma_gpu_ll_cancel(GpuListWalk* walk) { *walk = {}; }

u32 dma_gpu_ll_cycles_to_event(const GpuListWalk* walk)
{
    if (!walk->active)
        return 0xFFFFFFFF;
    return std::max<u32>(walk->countdown, 1);
}

void dma_gpu_ll_advance(GpuListWalk* walk, u32 cycles, const GpuListWalkOps* ops, void* ctx)
{
    if (!ops || !ops->read_word || cycles == 0 || !walk->active)
        return;
    if (cycles < walk->countdown) {
        walk->countdown -= cycles;
        return;
    }
    for (;;) {
        cycles -= walk->countdown;
        // The countdown just paid is the first repeat's cycle, each further one costs one more.
        if (const u32 repeats = gpu_ll_take_repeats(walk, ops, cycles)) {
            cycles -= repeats - 1;
            walk->countdown = 1;
            if (cycles < 1)
                break;
            continue;
        }
        const u32 next = step(walk, ops, ctx);
        walk->countdown = next;
        if (!walk->active)
            return;
        if (cycles < next)
            break;  // a free step runs even with no cycles left
    }
    walk->countdown = 1;
}

// ---- channel 2 ----

namespace {

// The last header channel 2's walk read: where, and the word.
u32 s_last_header_addr = 0xFFFFFFFF, s_last_header = 0;

u32 gpu_ll_resolve_address(void*, u32 address) { return psx_mod_gpu_dma_resolve_address(address); }
u32 gpu_ll_read_word(void*, u32 address) { return psx_read_word(address); }
void gpu_ll_observe_header(void*, u32 address, u32 header)
{
    s_last_header_addr = address;
    s_last_header = header;
    g_device_ports.gpu.list_header_seen(address, header);
}

bool gpu_ll_begin_node(void*, u32 address, u32 word_count)
{
    g_device_ports.gpu.list_node_seen(address, word_count);
    g_device_ports.gpu.list_node(address, word_count);
    return true;
}

void gpu_ll_emit_word(void*, u32 address, u32 word)
{
    g_device_ports.gpu.gp0_source(address);
    g_device_ports.gpu.gp0_write(word);
}

void note_walk_end()
{
    GpuOtStats& s = gpu_ot_stats;
    s.nodes_last = gpu_linked_list.nodes_visited;
    s.words_last = gpu_linked_list.words_read;
    s.cycles_last = psx_cycle_count - gpu_ot_start_cycle;
    s.nodes_max = std::max(s.nodes_max, s.nodes_last);
    s.words_max = std::max(s.words_max, s.words_last);
    s.cycles_max = std::max(s.cycles_max, s.cycles_last);
}

void gpu_ll_complete(void*, bool aborted)
{
    gpu_ot_stats.completes++;
    note_walk_end();
    core_service_gpu_timeline_note(GPU_TL_LIST_END, gpu_linked_list.nodes_visited, gpu_linked_list.words_read);
    // After an abort MADR2 holds the header that was not read.
    channels[2].madr = aborted ? gpu_linked_list.node_addr : GPU_LL_END;
    g_device_ports.gpu.list_end();
    dma_complete_transfer(2);
    dma_post_deadline();
}

bool hold_may_continue()
{
    return gpu_linked_list.active && (channels[2].chcr & DMA_CHCR_START) && (dpcr & (1u << 11));
}

// Set while a hold brings the devices on through time in the ordinary way (not step by step, not
// replayed): then a walk that loops may be run in stretches.
bool s_hold_strides = false;

// Service the device deadline once the counter has reached it.
void service_if_due()
{
    if (!psx_in_device_service && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
        psx_devices_deadline_reached();
}

// The CPU waits at the store that started the channel while guest time runs the walk to its end.
void hold()
{
    const u64 start_cycle = psx_cycle_count;
    const u64 start_ns = platform_monotonic_ns();
    const u32 start_words = gpu_linked_list.words_read;
    const bool in_exc = psx_get_in_exception() != 0;
    u64 steps = 0;
    s_hold_strides = !g_event_step_conservative && !g_ls_replay_active;
    dma_post_deadline();  // the walk's next event now counts its stretches
    while (hold_may_continue()) {
        const u32 words_before = gpu_linked_list.words_read;
        u32 step_cycles = dma_gpu_ll_channel_cycles_to_event();
        if (step_cycles > gpu_linked_list.countdown) {
            // A stretch goes no further than the deadline, so the cycle sampler still finds each of its
            // sample cycles reached by a service of its own; cycles still batched go one step first.
            const u64 now = psx_cycle_count, due = psx_next_service_cycle;
            step_cycles = due > now && !g_psx_cyc_batch ? static_cast<u32>(std::min<u64>(step_cycles, due - now))
                                                        : gpu_linked_list.countdown;
        }
        if (g_psx_cyc_batch) {
            const u32 batch = g_psx_cyc_batch;
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
            if (u64{step_cycles} + batch > 0xFFFFFFFFull) {
                psx_cycle_count += batch;
                service_if_due();
            } else {
                step_cycles += batch;
            }
        }
        if (g_event_step_conservative || g_ls_replay_active) {
            psx_advance_cycles_slow(step_cycles);
        } else {
            psx_cycle_count += step_cycles;
            service_if_due();
        }
        psx_devices_service_to_now();
        steps++;
        if (gpu_linked_list.active && gpu_linked_list.words_read == words_before)
            break;
    }
    s_hold_strides = false;
    dma_post_deadline();
    if (gpu_linked_list.active)
        psx_devices_recompute_deadline();  // the last one may have counted on a stretch
    const u64 held = psx_cycle_count - start_cycle;
    const u64 host_us = (platform_monotonic_ns() - start_ns) / 1000;
    const u32 words = gpu_linked_list.words_read - start_words;
    GpuHoldRecord& r = s_hold_ring[s_hold_stats.count % GPU_HOLD_RING_SIZE];
    r.seq = s_hold_stats.count;
    r.cycle = start_cycle;
    r.held_cycles = static_cast<u32>(std::min<u64>(held, 0xFFFFFFFF));
    r.words = words;
    r.steps = static_cast<u32>(std::min<u64>(steps, 0xFFFFFFFF));
    r.host_us = static_cast<u32>(std::min<u64>(host_us, 0xFFFFFFFF));
    r.frame = static_cast<u32>(s_frame_count);
    r.kick_pc = g_debug_last_store_pc;
    r.madr = channels[2].madr;
    r.in_exc = in_exc;
    r.still_active = gpu_linked_list.active;
    s_hold_stats.count++;
    s_hold_stats.held_cycles += held;
    s_hold_stats.host_us += host_us;
    s_hold_stats.words += words;
    s_hold_stats.steps += steps;
    if (in_exc) {
        s_hold_stats.exc_count++;
        s_hold_stats.exc_held_cycles += held;
        s_hold_stats.exc_host_us += host_us;
    }
}

}  // namespace

const GpuListWalkOps gpu_ll_ops = {
    gpu_ll_resolve_address, gpu_ll_read_word, gpu_ll_observe_header,
    gpu_ll_begin_node,      gpu_ll_emit_word, gpu_ll_complete,
};

namespace {

// The header at `address` is of an empty node whose link leads back to `address` itself.
bool gpu_ll_empty_self_link(u32 address, u32 header)
{
    const u32 link = header & 0xFFFFFF;
    return (header >> 24) == 0 && link != GPU_LL_END && gpu_ll_resolve_address(nullptr, link) == address;
}

// Channel 2's walk back at the empty node whose header it read last, linking to itself: the header steps up
// to the node limit would each read the same word and do the same with it, for none of its callbacks writes
// RAM, so the ones `cycles` pays for are taken in one go (the first of them paid already). The word is read
// again here, for another device may have written it since the step that read it. What the callbacks saw of
// each repeat they see once for the run: the header observed and the node begun at its address, the ordering
// -table rank then brought on by the others; the reads and the address resolutions, which change nothing,
// are not made. A lockstep replay (whose reads are recorded ones) and an armed RAM read watch (which sees
// every read) step the repeats one by one.
u32 gpu_ll_take_repeats(GpuListWalk* walk, const GpuListWalkOps* ops, u32 cycles)
{
    if (walk != &gpu_linked_list || ops != &gpu_ll_ops || walk->phase != GPU_LL_HEADER || walk->node_words != 0 ||
        s_last_header_addr != walk->node_addr || walk->nodes_visited >= walk->node_limit)
        return 0;
    if (g_ls_mode == LS_MODE_REPLAY || g_ram_read_watch_active)
        return 0;
    const u32 address = walk->node_addr, header = s_last_header;
    const u32 link = header & 0xFFFFFF;
    if (!gpu_ll_empty_self_link(address, header) || psx_read_word_raw(address) != header)
        return 0;
    const u32 repeats = static_cast<u32>(std::min<u64>(u64{cycles} + 1, walk->node_limit - walk->nodes_visited));
    gpu_ll_observe_header(nullptr, address, header);
    walk->next_addr = link;
    walk->word_index = 0;
    walk->nodes_visited += repeats;
    walk->words_read += repeats;
    walk->ot_rank += static_cast<i32>(repeats);
    walk->emit = gpu_ll_begin_node(nullptr, address, 0);
    gp0_ot_rank = static_cast<u16>(gp0_ot_rank + (repeats - 1));
    return repeats;
}

}  // namespace

u32 dma_gpu_ll_channel_cycles_to_event()
{
    const GpuListWalk& w = gpu_linked_list;
    const u32 next = dma_gpu_ll_cycles_to_event(&w);
    if (!s_hold_strides || !w.active || w.phase != GPU_LL_HEADER || w.nodes_visited >= w.node_limit)
        return next;
    // An empty node that links to itself: until the next device event nothing writes this header (the CPU is
    // held, and the host's hooks run only at events, which end a stretch), so every header step up to the
    // node limit reads the same word and does the same with it. The walk's next change of course is the
    // abort, one step after the last of them.
    const u32 address = gpu_ll_resolve_address(nullptr, w.node_addr);
    if (!gpu_ll_empty_self_link(address, psx_read_word_raw(address)))
        return next;
    return static_cast<u32>(std::min<u64>(u64{next} + (w.node_limit - w.nodes_visited), 0xFFFFFFFEu));
}

void dma_gpu_ll_hold_abandoned()
{
    s_hold_strides = false;
    dma_post_deadline();
}

void dma_gpu_ll_channel_start()
{
    s_hold_strides = false;  // only the hold below, of this walk, runs it in stretches
    if (gpu_linked_list.active) {
        gpu_ot_stats.starts_dropped++;
        return;
    }
    s_last_header_addr = 0xFFFFFFFF;
    const u32 head = psx_mod_gpu_dma_resolve_address(channels[2].madr);
    g_device_ports.gpu.list_begin();
    g_device_ports.gpu.list_prepass(head);
    dma_gpu_ll_start(&gpu_linked_list, head, GPU_LL_NODE_LIMIT);
    // The walk may hold the CPU from here on: the scheduler must know of it before any cycle passes.
    dma_post_deadline();
    core_service_gpu_timeline_note(GPU_TL_LIST_START, head, 0);
    event_ring_record_aux(8, 2, channels[2].chcr);
    gpu_ot_stats.starts++;
    gpu_ot_start_cycle = psx_cycle_count;
    gpu_ot_polls_this_walk = 0;
    // A render pass re-runs guest code without charging time: the whole list is drawn at once.
    while (gpu_linked_list.active && g_psx_render_pass_active)
        dma_gpu_ll_advance(&gpu_linked_list, 0xFFFFFFFF, &gpu_ll_ops, nullptr);
    if (psx_in_device_service || g_ls_replay_active || g_psx_guest_time_frozen)
        return;
    hold();
}

void dma_gpu_ll_channel_cancel()
{
    if (!gpu_linked_list.active)
        return;
    note_walk_end();
    GpuOtStats& s = gpu_ot_stats;
    s.cancel_ring[s.cancel_ring_count % 8] = {g_debug_last_store_pc,
                                              channels[2].chcr,
                                              s.nodes_last,
                                              s.words_last,
                                              static_cast<u32>(std::min<u64>(s.cycles_last, 0xFFFFFFFF)),
                                              gpu_ot_polls_this_walk};
    s.cancel_ring_count++;
    s.cancels++;
    g_device_ports.gpu.list_end();
    dma_gpu_ll_cancel(&gpu_linked_list);
}

void dma_gpu_ll_note_chcr_read()
{
    gpu_ot_stats.reads_total++;
    if (gpu_linked_list.active) {
        gpu_ot_stats.reads_in_walk++;
        gpu_ot_polls_this_walk++;
    }
}

void dma_gpu_ll_after_restore(bool was_running)
{
    s_hold_strides = false;
    s_last_header_addr = 0xFFFFFFFF;
    if (was_running)
        g_device_ports.gpu.list_end();
    if (gpu_linked_list.active) {
        g_device_ports.gpu.list_begin();
        g_device_ports.gpu.list_prepass(gpu_linked_list.head_addr);
        g_device_ports.gpu.list_restore_rank(gpu_linked_list.ot_rank);
    }
}

void dma_debug_get_gpu_ot_stats(GpuOtStats* out)
{
    if (!out)
        return;
    *out = gpu_ot_stats;
    out->active = gpu_linked_list.active;
    out->initiator_pc = dma_initiator_pc(2);
}

void dma_debug_get_gpu_hold(GpuHoldStats* stats, const GpuHoldRecord** ring)
{
    if (stats)
        *stats = s_hold_stats;
    if (ring)
        *ring = s_hold_ring;
}

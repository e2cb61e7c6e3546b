// The GPU linked-list walker: DMA channel 2 in linked-list mode walks an ordering table in RAM, one guest
// cycle per header or payload word, and feeds the payload words to GP0. A node is a header word whose
// top 8 bits count the payload words that follow and whose low 24 bits link the next node; the link
// 0xFFFFFF ends the list. The walker itself is generic (six callbacks); the channel-2 glue below gives
// it the GPU, completes the channel and holds the CPU while a walk a guest store started runs.
#pragma once

#include "psx_types.h"

// ---- the generic walk ----

enum : u8 { GPU_LL_HEADER = 1, GPU_LL_BEGIN_NODE = 2, GPU_LL_PAYLOAD = 3 };
enum : u32 { GPU_LL_END = 0xFFFFFF, GPU_LL_NODE_LIMIT = 0x40000 };

struct GpuListWalk {
    u8 active;
    u8 phase;
    u8 emit;     // the node's words are forwarded
    u8 aborted;  // stopped at the node limit or on an unknown phase
    u32 head_addr;
    u32 node_addr;   // the current header, resolved
    u32 next_addr;   // its low 24 bits
    u32 node_words;  // its top 8 bits
    u32 word_index;  // payload words of the node processed
    u32 countdown;   // guest cycles owed before the next step
    u32 nodes_visited;
    u32 node_limit;
    u32 words_read;  // headers plus payload words
    i32 ot_rank;     // empty nodes passed, from -1
};

// Each callback receives the caller's context first. All but read_word may be absent: no resolver
// leaves addresses as they are, no begin_node counts as true.
struct GpuListWalkOps {
    u32 (*resolve_address)(void* ctx, u32 address);
    u32 (*read_word)(void* ctx, u32 address);
    void (*observe_header)(void* ctx, u32 address, u32 header);
    bool (*begin_node)(void* ctx, u32 address, u32 word_count);
    void (*emit_word)(void* ctx, u32 address, u32 word);
    void (*complete)(void* ctx, bool aborted);
};

void dma_gpu_ll_start(GpuListWalk* walk, u32 head, u32 node_limit);
void dma_gpu_ll_cancel(GpuListWalk* walk);
u32 dma_gpu_ll_cycles_to_event(const GpuListWalk* walk);  // 0xFFFFFFFF when idle, else at least 1
// Spends `cycles` on steps: a header or payload word costs 1, beginning a non-empty node 0. Channel 2's
// walk takes the repeats of an empty node linked to itself in one go, at the same cost.
void dma_gpu_ll_advance(GpuListWalk* walk, u32 cycles, const GpuListWalkOps* ops, void* ctx);

// ---- channel 2 ----

extern GpuListWalk gpu_linked_list;
extern const GpuListWalkOps gpu_ll_ops;

// Channel 2 started in linked-list mode from RAM: the walk starts (a start while one runs is dropped)
// and, from a guest store, the CPU is held until the list is done.
void dma_gpu_ll_channel_start();
// Channel 2's CHCR written with the start bit clear while a walk runs: it stops without completing.
void dma_gpu_ll_channel_cancel();
// Cycles to channel 2's next event: the walk's next step, or, while a held CPU waits on a walk that loops
// on one empty node, the step that aborts it at the node limit (the steps between repeat one header).
u32 dma_gpu_ll_channel_cycles_to_event();
// A hold left without its end (the run loop's escape): the walk it leaves is not run in stretches. A reset
// leaves no walk, and every walk's start clears the mark as well.
void dma_gpu_ll_hold_abandoned();
// A guest read of CHCR2.
void dma_gpu_ll_note_chcr_read();
// A save state restored the walk record; the widescreen list bookkeeping follows.
void dma_gpu_ll_after_restore(bool was_running);

// ---- statistics ----

struct GpuOtCancelRecord {
    u32 pc, chcr, nodes, words, cycles, polls;
};
struct GpuOtStats {
    u64 starts, starts_dropped, completes, cancels;
    u32 nodes_last, nodes_max, words_last, words_max;
    u64 cycles_last, cycles_max;
    u8 active;                       // the copy only: a walk runs
    u64 reads_total, reads_in_walk;  // CHCR2 reads
    u32 initiator_pc;                // the copy only
    u32 cancel_ring_count;
    GpuOtCancelRecord cancel_ring[8];
};
struct GpuHoldStats {
    u64 count, held_cycles, host_us, words, steps, exc_count, exc_held_cycles, exc_host_us;
};
struct GpuHoldRecord {
    u64 seq;
    u64 cycle;
    u32 held_cycles, words, steps, host_us, frame, kick_pc, madr;
    u8 in_exc, still_active;
};
enum : u32 { GPU_HOLD_RING_SIZE = 4096 };

void dma_debug_get_gpu_ot_stats(GpuOtStats* out);
void dma_debug_get_gpu_hold(GpuHoldStats* stats, const GpuHoldRecord** ring);

// The ordering-table rank the GPU counts: empty nodes passed in the list being walked. The walk moves it
// on by the repeats of a self-linked node it takes at once.
extern u16 gp0_ot_rank;  // ordering-table rank: empty nodes passed in the list being walked

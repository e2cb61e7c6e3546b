// A small ring of owned save-state images keyed by a frame tick. When full, a new tick replaces the entry
// with the smallest tick. The ring frees every image it holds when the entry is replaced, dropped,
// cleared or destroyed. Every function tolerates a null ring.
#pragma once

#include "psx_types.h"

struct RbeSnapEntry {
    u32 used;
    u32 tick;
    void* image;  // malloc'd, owned
    u64 len;
};

struct rbe_snap_ring {
    RbeSnapEntry* entries;
    u32 depth;
    u32 count;
    u32 next;  // where the search for a free entry starts
};

// Save asks for an image of a tick; load is handed the stored one.
struct RbeSnapCallbacks {
    void* user;
    int (*save)(void* user, u32 tick, void** image, u64* len);
    int (*load)(void* user, u32 tick, const void* image, u64 len);
};

enum : u32 { RBE_SNAP_RING_DEFAULT_DEPTH = 40, RBE_SNAP_RING_MAX_DEPTH = 512 };

rbe_snap_ring* rbe_snap_ring_create(u32 depth);  // 0: 40; at most 512
void rbe_snap_ring_destroy(rbe_snap_ring* ring);
void rbe_snap_ring_clear(rbe_snap_ring* ring);
u32 rbe_snap_ring_depth(const rbe_snap_ring* ring);
u32 rbe_snap_ring_count(const rbe_snap_ring* ring);
int rbe_snap_ring_has(const rbe_snap_ring* ring, u32 tick);
// Takes ownership of `image` (also when it fails, 0); a null image or zero length takes nothing.
int rbe_snap_ring_store(rbe_snap_ring* ring, u32 tick, void* image, u64 len);
const void* rbe_snap_ring_peek(const rbe_snap_ring* ring, u32 tick, u64* len);
int rbe_snap_ring_save(rbe_snap_ring* ring, u32 tick, const RbeSnapCallbacks* callbacks);
int rbe_snap_ring_load(rbe_snap_ring* ring, u32 tick, const RbeSnapCallbacks* callbacks);
int rbe_snap_ring_drop_tick(rbe_snap_ring* ring, u32 tick);
u32 rbe_snap_ring_drop_after(rbe_snap_ring* ring, u32 tick);  // frees every entry with a greater tick
u32 rbe_snap_ring_oldest_tick(const rbe_snap_ring* ring);     // 0 when empty
u32 rbe_snap_ring_newest_tick(const rbe_snap_ring* ring);

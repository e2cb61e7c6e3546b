/*
 * Keeps state images in an array of fixed size, each under its own tick. Storing hands an image to
 * the ring, which frees it when it is replaced, evicted, dropped or cleared, so it must come from
 * malloc. Saving and loading go through callbacks: save makes an image that is then stored, and
 * load is given a kept one.
 */
#include "frontend/states/snap_ring.h"

#include <cstdlib>

namespace {

// A null ring finds nothing, so callers can pass one on unchecked. A tick has at most one entry,
// since storing replaces a match.
RbeSnapEntry* find(const rbe_snap_ring* ring, u32 tick)
{
    if (!ring)
        return nullptr;
    for (u32 i = 0; i < ring->depth; i++)
        if (ring->entries[i].used && ring->entries[i].tick == tick)
            return &ring->entries[i];
    return nullptr;
}

// For used entries only, or count would go wrong. The reset clears used and so frees the slot.
void release(rbe_snap_ring* ring, RbeSnapEntry& e)
{
    std::free(e.image);
    e = RbeSnapEntry{};
    ring->count--;
}

}  // namespace

rbe_snap_ring* rbe_snap_ring_create(u32 depth)
{
    if (depth == 0)
        depth = RBE_SNAP_RING_DEFAULT_DEPTH;
    if (depth > RBE_SNAP_RING_MAX_DEPTH)
        depth = RBE_SNAP_RING_MAX_DEPTH;
    rbe_snap_ring* ring = static_cast<rbe_snap_ring*>(std::calloc(1, sizeof(rbe_snap_ring)));
    if (!ring)
        return nullptr;
    // calloc leaves used at 0 in each entry, so the new ring is empty.
    ring->entries = static_cast<RbeSnapEntry*>(std::calloc(depth, sizeof(RbeSnapEntry)));
    if (!ring->entries) {
        std::free(ring);
        return nullptr;
    }
    ring->depth = depth;
    return ring;
}

void rbe_snap_ring_destroy(rbe_snap_ring* ring)
{
    if (!ring)
        return;
    rbe_snap_ring_clear(ring);
    std::free(ring->entries);
    std::free(ring);
}

void rbe_snap_ring_clear(rbe_snap_ring* ring)
{
    if (!ring)
        return;
    for (u32 i = 0; i < ring->depth; i++) {
        std::free(ring->entries[i].image);
        ring->entries[i] = RbeSnapEntry{};
    }
    ring->count = 0;
    ring->next = 0;
}

u32 rbe_snap_ring_depth(const rbe_snap_ring* ring) { return ring ? ring->depth : 0; }
u32 rbe_snap_ring_count(const rbe_snap_ring* ring) { return ring ? ring->count : 0; }
int rbe_snap_ring_has(const rbe_snap_ring* ring, u32 tick) { return find(ring, tick) ? 1 : 0; }

int rbe_snap_ring_store(rbe_snap_ring* ring, u32 tick, void* image, u64 len)
{
    if (!image || len == 0)
        return 0;
    if (!ring) {
        std::free(image);
        return 0;
    }
    if (RbeSnapEntry* same = find(ring, tick)) {
        std::free(same->image);
        same->image = image;
        same->len = len;
        return 1;
    }
    long at = -1;
    if (ring->count < ring->depth) {
        for (u32 k = 0; k < ring->depth && at < 0; k++) {
            // The search starts at next and wraps: with depth 4 and next 3, the slots are tried as
            // 3, 0, 1, 2.
            const u32 i = (ring->next + k) % ring->depth;
            if (!ring->entries[i].used)
                at = i;
        }
        if (at >= 0)
            ring->count++;
    } else {
        // A full ring gives up its lowest tick: with 10, 20 and 30 held, storing 40 drops 10, and
        // count stays 3.
        for (u32 i = 0; i < ring->depth; i++)
            if (ring->entries[i].used && (at < 0 || ring->entries[i].tick <= ring->entries[at].tick))
                at = i;
        if (at >= 0)
            std::free(ring->entries[at].image);
    }
    if (at < 0) {
        std::free(image);
        return 0;
    }
    ring->entries[at] = RbeSnapEntry{1, tick, image, len};
    ring->next = static_cast<u32>(at + 1) % ring->depth;
    return 1;
}

// The image still belongs to the ring; the pointer is valid only until its entry is replaced,
// evicted or dropped.
const void* rbe_snap_ring_peek(const rbe_snap_ring* ring, u32 tick, u64* len)
{
    const RbeSnapEntry* e = find(ring, tick);
    if (len)
        *len = e ? e->len : 0;
    return e ? e->image : nullptr;
}

int rbe_snap_ring_save(rbe_snap_ring* ring, u32 tick, const RbeSnapCallbacks* callbacks)
{
    if (!ring || !callbacks || !callbacks->save)
        return 0;
    void* image = nullptr;
    u64 len = 0;
    if (!callbacks->save(callbacks->user, tick, &image, &len) || !image || len == 0) {
        // rbe_snap_ring_store does not free an image of length 0, so that is done here.
        std::free(image);
        return 0;
    }
    return rbe_snap_ring_store(ring, tick, image, len);
}

int rbe_snap_ring_load(rbe_snap_ring* ring, u32 tick, const RbeSnapCallbacks* callbacks)
{
    const RbeSnapEntry* e = find(ring, tick);
    if (!e || !callbacks || !callbacks->load)
        return 0;
    return callbacks->load(callbacks->user, tick, e->image, e->len);
}

int rbe_snap_ring_drop_tick(rbe_snap_ring* ring, u32 tick)
{
    RbeSnapEntry* e = find(ring, tick);
    if (!e)
        return 0;
    release(ring, *e);
    return 1;
}

// The given tick itself stays: with 10, 20 and 30 held, 20 drops only 30.
u32 rbe_snap_ring_drop_after(rbe_snap_ring* ring, u32 tick)
{
    if (!ring)
        return 0;
    u32 dropped = 0;
    for (u32 i = 0; i < ring->depth; i++)
        if (ring->entries[i].used && ring->entries[i].tick > tick) {
            release(ring, ring->entries[i]);
            dropped++;
        }
    return dropped;
}

// An empty ring also gives 0; the count tells it from a real tick 0.
u32 rbe_snap_ring_oldest_tick(const rbe_snap_ring* ring)
{
    bool any = false;
    u32 best = 0;
    for (u32 i = 0; ring && i < ring->depth; i++)
        if (ring->entries[i].used && (!any || ring->entries[i].tick < best)) {
            best = ring->entries[i].tick;
            any = true;
        }
    return best;
}

u32 rbe_snap_ring_newest_tick(const rbe_snap_ring* ring)
{
    u32 best = 0;
    for (u32 i = 0; ring && i < ring->depth; i++)
        if (ring->entries[i].used && ring->entries[i].tick > best)
            best = ring->entries[i].tick;
    return best;
}

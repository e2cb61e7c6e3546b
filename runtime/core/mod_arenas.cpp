/*
 * Hands out guest memory from two fixed host arrays, maps guest and DMA addresses to arena or RAM
 * addresses, and saves and restores the arenas' contents. Allocation only moves the two used
 * counters up; the snapshot, address and hash functions take those counters as the limit of valid
 * data. Code that changes arena bytes during a render pass has to call mod_arenas_journal_range
 * first, so that the rollback can copy the old pages back. One journal and one bit map serve both
 * arenas.
 */
#include "core/mod_arenas.h"

#include <cstdlib>
#include <cstring>

#include "core/service_framegen.h"
#include "psx_memory_map.h"

alignas(64) u8 mod_memory[PSX_MOD_MEMORY_SIZE];
alignas(64) u8 mod_gpu_dma_memory[PSX_MOD_GPU_DMA_MEMORY_SIZE];
u32 mod_memory_used = 0;
u32 mod_gpu_dma_memory_used = 0;

u64 g_render_pass_mod_pages = 0;

namespace {

constexpr u32 kPage = 4096;
constexpr u32 kMemoryPages = PSX_MOD_MEMORY_SIZE / kPage;                      // bits 0-255
// One bit numbering covers both arenas: page 3 of the GPU-packet arena is bit 256 + 3 = 259, which
// is bit 3 of word 4.
constexpr u32 kAllPages = kMemoryPages + PSX_MOD_GPU_DMA_MEMORY_SIZE / kPage;  // 2304 bits
constexpr u32 kBlobHeader = 16;

struct RpModEntry {
    u8* page;
    u32 bit;
    u8 bytes[kPage];
};

RpModEntry* s_rp_mod_log = nullptr;
u32 s_rp_mod_n = 0;
u32 s_rp_mod_cap = 0;
u64 s_rp_mod_bits[kAllPages / 64];

// Rounds the used count up to the alignment, checks the room, then advances. With 10 bytes used,
// size 32 and align 8, the block starts at 16 and the count becomes 48. A refused request leaves
// the count as it was.
u32 arena_alloc(u8* base, u32* used, u32 capacity, u32 guest_base, u32 size, u32 align)
{
    if (size == 0 || align > 4096 || (align != 0 && (align & (align - 1)) != 0))
        return 0;
    if (align == 0)
        align = 1;
    u64 offset = (static_cast<u64>(*used) + align - 1) & ~static_cast<u64>(align - 1);
    if (offset > capacity || capacity - offset < size)
        return 0;
    std::memset(base + offset, 0, size);
    *used = static_cast<u32>(offset) + size;
    return guest_base + static_cast<u32>(offset);
}

bool journal_grow()
{
    u32 cap = s_rp_mod_cap ? s_rp_mod_cap * 2 : 64;
    // On failure realloc leaves the old block valid, so the pages already saved can still be
    // rolled back.
    void* grown = std::realloc(s_rp_mod_log, static_cast<size_t>(cap) * sizeof(RpModEntry));
    if (!grown)
        return false;
    s_rp_mod_log = static_cast<RpModEntry*>(grown);
    s_rp_mod_cap = cap;
    return true;
}

// The size and both used counts must equal the present ones, so a blob loads only while the arenas
// are filled as far as when it was written. With both empty the expected size is 0 and no blob
// matches.
bool blob_header_matches(const u8* buffer, u32 size)
{
    if (!buffer || size <= 15 || size != psx_mod_memory_snapshot_bytes())
        return false;
    return psx_load_le32(buffer) == 1 && psx_load_le32(buffer + 4) == 0x00800000 &&
           psx_load_le32(buffer + 8) == mod_memory_used && psx_load_le32(buffer + 12) == mod_gpu_dma_memory_used;
}

}  // namespace

u32 psx_mod_memory_alloc(u32 size, u32 align)
{
    return arena_alloc(mod_memory, &mod_memory_used, PSX_MOD_MEMORY_SIZE, PSX_MOD_MEMORY_GUEST_BASE, size, align);
}

u32 psx_mod_gpu_dma_memory_alloc(u32 size, u32 align)
{
    return arena_alloc(mod_gpu_dma_memory, &mod_gpu_dma_memory_used, PSX_MOD_GPU_DMA_MEMORY_SIZE,
                       PSX_MOD_GPU_DMA_GUEST_BASE, size, align);
}

// A word of the GPU-packet arena at DMA offset `word` (bit 23 set) that lies wholly in its used part.
static bool gpu_arena_word_used(u32 word)
{
    if (mod_gpu_dma_memory_used > PSX_MOD_GPU_DMA_MEMORY_SIZE)
        return false;
    // Below the arena the subtraction wraps to a huge offset and fails the test. With 6 bytes
    // used, offset 0 passes, while offset 4 leaves only 2 bytes and fails.
    u32 offset = word - PSX_GPU_DMA_ARENA_PHYS;
    return offset <= mod_gpu_dma_memory_used && mod_gpu_dma_memory_used - offset >= 4;
}

u32 psx_mod_gpu_dma_resolve_address(u32 dma_address)
{
    u32 word = dma_address & 0xFFFFFC;
    if ((dma_address & 0x800000) && gpu_arena_word_used(word))
        return word;
    return dma_address & g_psx_ram_mask & 0x7FFFFC;
}

u32 psx_gpu_packet_key(u32 address)
{
    u32 word = address & 0xFFFFFC;
    // Compares bits 23-28, not bit 23 alone as the DMA version does: a full address such as
    // 0x1F800000 also has bit 23 set. Segment bits 29-31 drop out, so one location has the same
    // key through each segment.
    if ((address & 0x1F800000) == PSX_GPU_DMA_ARENA_PHYS && gpu_arena_word_used(word))
        return word;
    return address & g_psx_ram_mask & 0x7FFFFC;
}

int psx_mod_gpu_dma_memory_contains(u32 address, u32 length)
{
    if (length == 0 || (address & 0x1F800000) != PSX_GPU_DMA_ARENA_PHYS)
        return 0;
    u32 offset = (address & 0xFFFFFF) - PSX_GPU_DMA_ARENA_PHYS;
    return offset <= mod_gpu_dma_memory_used && length <= mod_gpu_dma_memory_used - offset;
}

u32 psx_mod_memory_snapshot_bytes()
{
    if (mod_memory_used == 0 && mod_gpu_dma_memory_used == 0)
        return 0;
    return kBlobHeader + mod_memory_used + mod_gpu_dma_memory_used;
}

u32 psx_mod_memory_layout_cookie()
{
    if (mod_memory_used == 0 && mod_gpu_dma_memory_used == 0)
        return 0;
    return (mod_memory_used * 16777619u) ^ mod_gpu_dma_memory_used ^ 0x4D4F4402u;
}

void psx_mod_memory_snapshot_write(u8* buffer)
{
    if (!buffer || psx_mod_memory_snapshot_bytes() == 0)
        return;
    psx_store_le32(buffer, 1);
    psx_store_le32(buffer + 4, 0x00800000);
    psx_store_le32(buffer + 8, mod_memory_used);
    psx_store_le32(buffer + 12, mod_gpu_dma_memory_used);
    std::memcpy(buffer + kBlobHeader, mod_memory, mod_memory_used);
    std::memcpy(buffer + kBlobHeader + mod_memory_used, mod_gpu_dma_memory, mod_gpu_dma_memory_used);
}

int psx_mod_memory_snapshot_validate(const u8* buffer, u32 size) { return blob_header_matches(buffer, size) ? 1 : 0; }

int psx_mod_memory_snapshot_read(const u8* buffer, u32 size)
{
    if (!blob_header_matches(buffer, size))
        return 0;
    // A pass that loads a snapshot must be able to roll the arenas back afterwards.
    if (g_psx_render_pass_active) {
        // Both ranges are journaled before either is copied, so a journal that cannot grow refuses
        // the load with the arenas unchanged.
        if (mod_memory_used && !mod_arenas_journal_range(MOD_ARENA_MEMORY, 0, mod_memory_used))
            return 0;
        if (mod_gpu_dma_memory_used && !mod_arenas_journal_range(MOD_ARENA_GPU_DMA, 0, mod_gpu_dma_memory_used))
            return 0;
    }
    std::memcpy(mod_memory, buffer + kBlobHeader, mod_memory_used);
    std::memcpy(mod_gpu_dma_memory, buffer + kBlobHeader + mod_memory_used, mod_gpu_dma_memory_used);
    return 1;
}

int mod_arenas_journal_range(int arena, u32 offset, u32 length)
{
    if (length == 0)
        return 1;
    u8* base = arena == MOD_ARENA_MEMORY ? mod_memory : mod_gpu_dma_memory;
    u32 first_bit = arena == MOD_ARENA_MEMORY ? 0 : kMemoryPages;
    u32 capacity = arena == MOD_ARENA_MEMORY ? PSX_MOD_MEMORY_SIZE : PSX_MOD_GPU_DMA_MEMORY_SIZE;
    if (offset >= capacity)
        return 1;
    // The end is clamped without forming a sum that could wrap. Offset 4000 with length 200 ends
    // at byte 4199, so pages 0 and 1 are saved.
    u32 last = (length > capacity - offset ? capacity - 1 : offset + length - 1) / kPage;
    for (u32 page = offset / kPage; page <= last; page++) {
        u32 bit = first_bit + page;
        u64 m = 1ull << (bit & 63);
        // A page saved earlier is skipped: its bytes may have changed since, and the journal must
        // keep the first copy.
        if (s_rp_mod_bits[bit >> 6] & m)
            continue;
        if (s_rp_mod_n == s_rp_mod_cap && !journal_grow())
            return 0;
        // Marked only once the entry has room; a bit set without an entry would make later calls
        // skip a page that was never saved.
        s_rp_mod_bits[bit >> 6] |= m;
        RpModEntry& e = s_rp_mod_log[s_rp_mod_n++];
        e.page = base + page * kPage;
        e.bit = bit;
        std::memcpy(e.bytes, e.page, kPage);
        g_render_pass_mod_pages++;
    }
    return 1;
}

void render_pass_mod_arenas_rollback()
{
    while (s_rp_mod_n > 0) {
        RpModEntry& e = s_rp_mod_log[--s_rp_mod_n];
        std::memcpy(e.page, e.bytes, kPage);
        // Clearing the bit lets the next pass save this page anew; the log keeps its allocation
        // for reuse.
        s_rp_mod_bits[e.bit >> 6] &= ~(1ull << (e.bit & 63));
    }
}

// FNV-1a steps over the used bytes of both arenas, in a fixed order; bytes beyond the counts take
// no part.
u64 render_pass_mod_arenas_hash()
{
    u64 h = 0x14650FB0739D0383ull;
    auto mix = [&h](const u8* p, u32 n) {
        for (u32 i = 0; i < n; i++) {
            h ^= p[i];
            h *= 0x100000001B3ull;
        }
    };
    mix(mod_memory, mod_memory_used);
    mix(mod_gpu_dma_memory, mod_gpu_dma_memory_used);
    return h;
}

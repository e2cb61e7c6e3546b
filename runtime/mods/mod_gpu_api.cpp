// What plug-ins call to take part in the picture: widescreen tags forwarded to the GPU's widescreen
// machinery, VRAM uploads made on the GPU's ports as the console library makes them, and the texture
// banks their triangles draw from. Banks are defined on the emulation thread and read by the renderer,
// which may run on its own thread, so a bank is filled first and published whole with a release store;
// definitions and resolver calls each take a lock.
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "core/mod_arenas.h"
#include "gpu/gp0.h"
#include "gpu/gpu_regs.h"
#include "mods/mod_gpu_hooks.h"
#include "psx_memory_map.h"
#include "psx_mod_output.h"
#include "psx_mod_plugin.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_screen_masks.h"
#include "widescreen/ws_tags.h"
#include "widescreen/ws_view.h"

namespace {

constexpr u32 kPhysMask = 0x1FFFFFFF;
constexpr u32 kBankCount = 0x10000;
constexpr u64 kBankBytesCap = 0x10000000;  // 256 MiB over all banks
constexpr u32 kMaxArenas = 16;
constexpr u32 kPacketBytes = 36;         // the nine command words
constexpr u32 kTrailerPacketBytes = 76;  // the command words and the trailer
constexpr u32 kTrailerTag = 0x48545031;  // "1PTH" in memory order
constexpr float kMaxPosition = 2048.0f;

struct TextureBank {
    std::atomic<const u16*> pixels{nullptr};  // published last, with release
    u32 width = 0, height = 0;
};

struct TexturePacketArena {
    u32 start;  // physical
    u32 length;
};

TextureBank s_banks[kBankCount];
std::mutex s_define_lock;  // definitions and s_bank_bytes
u64 s_bank_bytes = 0;
std::mutex s_resolve_lock;  // one resolver call at a time
std::atomic<PsxModTextureBankResolver> s_resolver{nullptr};
thread_local bool s_resolving = false;  // the resolver runs on this thread; it may look banks up itself
std::atomic<bool> s_bank_batching{false};

// Written and read on the emulation thread only.
TexturePacketArena s_arenas[kMaxArenas];
u32 s_arena_count = 0;

bool in_scope() { return psx_mod_host_output_scope() != 0; }

// [address, address + bytes) inside active RAM, any segment below 0xC0000000.
bool in_active_ram(u32 address, u64 bytes)
{
    if (address >= 0xC0000000)
        return false;
    const u32 p = address & kPhysMask;
    return p < g_psx_ram_size && bytes <= g_psx_ram_size - p;
}

const TexturePacketArena* arena_holding(u32 packet_address, u32 min_length, u32 packet_bytes)
{
    const u32 p = packet_address & kPhysMask;
    for (u32 i = 0; i < s_arena_count; ++i) {
        const TexturePacketArena& a = s_arenas[i];
        if (a.length >= min_length && a.length >= packet_bytes && a.start <= p &&
            p - a.start <= a.length - packet_bytes)
            return &a;
    }
    return nullptr;
}

float read_float(u32 address)
{
    const u32 word = psx_mod_read_word(address);
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

}  // namespace

extern "C" {

int psx_mod_widescreen_x_margin() { return psx_ws_x_margin(); }
int psx_mod_widescreen_view_x_margin() { return gpu_ws_configured_x_reveal(); }
void psx_mod_set_widescreen_view_anchor(int enable, int anchor) { gpu_ws_set_manual_view_anchor(enable, anchor); }
void psx_mod_tag_hud_primitive(u32 packet, int side) { gpu_ws_tag_hud_primitive(packet, side); }
void psx_mod_anchor_hud_primitive(u32 packet, int anchor) { gpu_ws_tag_hud_prim(packet, anchor); }
void psx_mod_anchor_hud_primitive_projected(u32 packet, int anchor) { gpu_ws_tag_hud_prim_projected(packet, anchor); }
void psx_mod_tag_world_primitive(u32 packet, int flag) { gpu_ws_tag_world_primitive(packet, flag); }
void psx_mod_tag_screen_mask_quad(u32 packet) { gpu_ws_tag_screen_mask_quad(packet); }
void psx_mod_tag_radial_screen_mask_quad(u32 packet, float factor)
{
    gpu_ws_tag_radial_screen_mask_quad(packet, factor);
}
void psx_mod_tag_feedback_rect(u32 packet) { gpu_ws_tag_feedback_rect(packet); }
int psx_mod_set_gte_sxy_tracking(int enable)
{
    gpu_ws_set_gte_sxy_tracking(enable ? 1 : 0);
    return enable ? 1 : 0;
}
int psx_mod_gte_sxy_recent(int x, int y) { return gpu_ws_gte_sxy_recent(x, y); }
void psx_mod_set_adaptive_backdrop_preload(int enable) { gpu_ws_set_adaptive_backdrop_preload(enable); }

int psx_mod_psyq_load_image(u32 x, u32 y, u32 width, u32 height, u32 guest)
{
    if (in_scope() || (guest & 3) || guest > 0xBFFFFFFF)
        return 0;
    // Also refuses a width or height of 0, whose one less is all ones.
    if ((x | (width - 1)) >= 1024 || (y | (height - 1)) >= 512)
        return 0;
    const u64 pixels = static_cast<u64>(width) * height;
    const u64 words = (pixels + 1) / 2;
    if (!in_active_ram(guest, words * 4))
        return 0;
    gpu_set_gp0_source(guest);
    gpu_write_gp1(0x04000000);  // DMA off
    gpu_write_gp0(0x01000000);  // clear the texture cache
    gpu_write_gp0(0xA0000000);  // copy rectangle, CPU to VRAM
    gpu_write_gp0(x | y << 16);
    gpu_write_gp0(width + (height << 16));
    for (u64 i = 0; i < words; ++i) {
        const u32 address = guest + static_cast<u32>(4 * i);
        gpu_set_gp0_source(address);
        gpu_write_gp0(psx_mod_read_word(address));
    }
    // The library leaves the port set for a DMA transfer after an image too large for the FIFO.
    if (pixels > 30)
        gpu_write_gp1(0x04000002);
    return 1;
}

int psx_mod_define_texture_bank(u32 bank, u32 width, u32 height, const u16* pixels)
{
    const u32 id = bank & 0xFFFF;
    if (height == 0 || height > 512 || width == 0 || width > 1024 || id == 0 || !pixels)
        return 0;
    const u64 size = static_cast<u64>(width) * height * 2;
    std::lock_guard<std::mutex> lock(s_define_lock);
    TextureBank& b = s_banks[id];
    if (const u16* held = b.pixels.load(std::memory_order_relaxed))
        return b.width == width && b.height == height && std::memcmp(held, pixels, size) == 0 ? 1 : 0;
    if (s_bank_bytes + size > kBankBytesCap)
        return 0;
    u16* copy = new (std::nothrow) u16[size / 2];
    if (!copy)
        return 0;
    std::memcpy(copy, pixels, size);
    b.width = width;
    b.height = height;
    s_bank_bytes += size;
    b.pixels.store(copy, std::memory_order_release);
    return 1;
}

void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver)
{
    s_resolver.store(resolver, std::memory_order_release);
}

void psx_mod_set_texture_bank_batching(int enable) { s_bank_batching.store(enable != 0, std::memory_order_relaxed); }

u32 psx_mod_alloc_texture_packet_memory(u32 length, u32 alignment)
{
    if (in_scope() || length < 40 || s_arena_count >= kMaxArenas)
        return 0;
    const u32 address = psx_mod_gpu_dma_memory_alloc(length, alignment);
    if (!address)
        return 0;
    s_arenas[s_arena_count++] = {address & kPhysMask, length};
    return address;
}

}  // extern "C"

u32 mod_texture_packet_bank(u32 packet_address, const u32* words, u32 word_count)
{
    if (word_count != 9 || !words)
        return 0;
    const u32 command = words[0] >> 24;
    if (command < 0x34 || command > 0x37)
        return 0;
    if (!arena_holding(packet_address, 0, kPacketBytes))
        return 0;
    return (words[6] >> 24) << 8 | words[3] >> 24;
}

int mod_texture_packet_precision(u32 packet_address, float* perspective, float* positions)
{
    if (!perspective || !positions || !arena_holding(packet_address, 80, kTrailerPacketBytes))
        return 0;
    const u32 trailer = packet_address + kPacketBytes;
    if (psx_mod_read_word(trailer) != kTrailerTag)
        return 0;
    for (u32 i = 0; i < 3; ++i) {
        const float w = read_float(trailer + 4 + 4 * i);
        if (!std::isfinite(w) || w <= 0.0f || w > 1.0f)
            return 0;
        perspective[i] = w;
    }
    for (u32 i = 0; i < 6; ++i) {
        const float c = read_float(trailer + 16 + 4 * i);
        if (!std::isfinite(c) || c < -kMaxPosition || c > kMaxPosition)
            return 0;
        positions[i] = c;
    }
    return 1;
}

int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi)
{
    return s_bank_batching.load(std::memory_order_relaxed) && bank_selected && !mask_check &&
                   (semi == 0 || semi == 1 || semi == 3)
               ? 1
               : 0;
}

const u16* mod_texture_bank_pixels(u64 key, int* width, int* height)
{
    const u32 id = static_cast<u32>(key & 0xFFFF);
    if (!width || !height || id == 0)
        return nullptr;
    TextureBank& b = s_banks[id];
    const u16* pixels = b.pixels.load(std::memory_order_acquire);
    if (!pixels && !s_resolving && s_resolver.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(s_resolve_lock);
        // Another thread's resolver may have defined it while this one waited.
        pixels = b.pixels.load(std::memory_order_acquire);
        const PsxModTextureBankResolver resolver = s_resolver.load(std::memory_order_acquire);
        if (!pixels && resolver) {
            s_resolving = true;
            resolver(key, width, height);
            s_resolving = false;
            pixels = b.pixels.load(std::memory_order_acquire);
        }
    }
    *width = pixels ? static_cast<int>(b.width) : 0;
    *height = pixels ? static_cast<int>(b.height) : 0;
    return pixels;
}

void mod_texture_banks_reset_for_tests()
{
    std::lock_guard<std::mutex> lock(s_define_lock);
    for (TextureBank& b : s_banks) {
        delete[] b.pixels.exchange(nullptr);
        b.width = b.height = 0;
    }
    s_bank_bytes = 0;
    s_resolver.store(nullptr);
    s_bank_batching.store(false);
    s_arena_count = 0;
}

// Replacement textures on the card and texture banks: the GL cache of textures made from HD replacement
// images, the HD texture mode switch, and the banks of 16-bit texels that mods register.
#include "renderer_gl/gl_hd_cache.h"

#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "core/service_hd_textures.h"
#include "core/service_mods.h"
#include "hd_textures/hd_textures.h"
#include "renderer_gl/gl_batch.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_fg.h"
#include "renderer_gl/gl_hiwin.h"
#include "renderer_gl/gl_render_thread.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"
#include "renderer_gl/gl_state.h"

namespace {

// Indices into this table are stored plus one in an s16, so the largest stored value is 4096 and
// must stay below 32,768 if the table grows.
constexpr int kCacheEntries = 4096;
constexpr int kHintSlots = 8192;
constexpr int kBanks = 65536;
constexpr int kEvictSite = 3627;

// One cached texture. A slot is free exactly when texture is 0, so clearing the struct releases
// it; key and generation together name the image revision it holds.
struct HdGlEntry {
    u64 generation;
    u64 key;
    u64 last_use;
    GLuint texture;  // 0: free
    u64 bytes;
    i32 width, height;
};

HdGlEntry s_hd_gl_cache[kCacheEntries];
// Cache index plus one for each hint slot, so the zeroed array means no hint. A hint may go stale
// after an eviction; find_entry checks the entry before it uses one.
s16 s_hd_gl_hint[kHintSlots];
u64 s_hd_gl_cache_bytes = 0;
u64 s_hd_gl_cache_clock = 0;

u8 s_hd_authority_pending = 0;

// Indexed by bank number, 0 for a bank not uploaded yet. Slot 0 stays empty because bank 0 means
// sampling VRAM.
GLuint s_bank_tex[kBanks];
GLuint s_selected_bank_tex = 0;
i32 s_selected_bank_live_clut = 0;

int hint_slot(u64 key, u64 generation)
{
    // The shift keeps the top 13 bits of the 64-bit product, 0 to 8191, which is the range of
    // kHintSlots; changing one means changing the other.
    return static_cast<int>((((generation * 0x9E3779B97F4A7C15ull) ^ key) * 0xD6E8FEB86659FD93ull) >> 51);
}

bool entry_matches(const HdGlEntry& e, u64 key, u64 generation)
{
    return e.texture && e.key == key && e.generation == generation;
}

int find_entry(u64 key, u64 generation)
{
    const int slot = hint_slot(key, generation);
    const int hinted = s_hd_gl_hint[slot] - 1;
    if (hinted >= 0 && entry_matches(s_hd_gl_cache[hinted], key, generation))
        return hinted;
    // A missing or stale hint costs a scan of the whole table. A find repairs the hint, and two
    // keys that share a slot merely overwrite each other's.
    for (int i = 0; i < kCacheEntries; ++i)
        if (entry_matches(s_hd_gl_cache[i], key, generation)) {
            s_hd_gl_hint[slot] = static_cast<s16>(i + 1);
            return i;
        }
    return -1;
}

// Waiting draws refer to textures by GL name, so they are issued before a cached texture is
// deleted and before the authority changes.
void flush_pending_draws(int site)
{
    batch_site_note(0, site);
    batch_site_note(1, site);
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    hiw_flush_queue();
}

// Frees the least recently used entry; false when nothing is cached.
bool evict_oldest()
{
    // Each use takes a new clock value, so no two entries tie and the smallest last_use is the one
    // to go.
    int oldest = -1;
    for (int i = 0; i < kCacheEntries; ++i)
        if (s_hd_gl_cache[i].texture && (oldest < 0 || s_hd_gl_cache[i].last_use < s_hd_gl_cache[oldest].last_use))
            oldest = i;
    if (oldest < 0)
        return false;
    flush_pending_draws(kEvictSite);
    HdGlEntry& e = s_hd_gl_cache[oldest];
    glDeleteTextures(1, &e.texture);
    s_hd_gl_cache_bytes -= e.bytes;
    e = {};
    core_service_hd_textures_note_gl_cache(1);
    return true;
}

int free_entry()
{
    for (int i = 0; i < kCacheEntries; ++i)
        if (!s_hd_gl_cache[i].texture)
            return i;
    return -1;
}

// Uploads on unit 2, where the textured draw samples replacements, and leaves unit 0 active. On a
// GL error the texture is deleted and 0 returned, so the caller has nothing to cache.
GLuint upload(const GpuHdTextureImage& image)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (g_gl.shading.tex_aniso > 1)
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(g_gl.shading.tex_aniso));
    // Rows are tightly packed: the caller has checked that stride is width times 4.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels);
    if (p_glGenerateMipmap)
        p_glGenerateMipmap(GL_TEXTURE_2D);
    p_glActiveTexture(GL_TEXTURE0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

bool banks_allowed() { return g_gl.mode.raster_ok && !g_gl.mode.hd_native_authority && !g_gl.mode.dual_raster; }

void session_sync(const char* tag) { gl_renderer_render_thread_sync(tag); }
int session_cached(u64 key, u64 generation, i32* width, i32* height)
{
    return gl_renderer_hd_texture_cached(key, generation, width, height);
}

}  // namespace

u64 hd_gl_cache_budget_for(const char* text)
{
    if (!text)
        return 2048ull << 20;
    long mib = std::atol(text);
    // Text that is not a number reads as 0 and so gives the minimum of 64 MiB; "100" gives
    // 104,857,600 bytes.
    mib = mib < 64 ? 64 : mib > 16384 ? 16384 : mib;
    return static_cast<u64>(mib) << 20;
}

u64 hd_gl_cache_budget()
{
    static const u64 budget = hd_gl_cache_budget_for(psx_env_value("PSX_HD_GL_CACHE_MIB"));
    return budget;
}

// A query only: last_use stays as it was, so asking does not protect an entry from eviction.
// Either output may be null, and a miss writes neither.
int gl_renderer_hd_texture_cached(u64 key, u64 generation, i32* width, i32* height)
{
    const int found = find_entry(key, generation);
    if (found < 0)
        return 0;
    if (width)
        *width = s_hd_gl_cache[found].width;
    if (height)
        *height = s_hd_gl_cache[found].height;
    return 1;
}

GLuint gl_hd_texture_for(const GpuHdTextureImage& image)
{
    const int found = find_entry(image.key, image.revision);
    if (found >= 0) {
        s_hd_gl_cache[found].last_use = ++s_hd_gl_cache_clock;
        return s_hd_gl_cache[found].texture;
    }
    // The budget counts stride times height: a 1024 by 1024 image with a stride of 4096 counts as
    // 4 MiB.
    const u64 bytes = u64{static_cast<u32>(image.stride)} * static_cast<u32>(image.height);
    const i32 max_dim = g_gl.scale.max_dim > 0 ? g_gl.scale.max_dim : 8192;
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.stride != image.width * 4 ||
        image.width > max_dim || image.height > max_dim || bytes > hd_gl_cache_budget())
        return 0;
    int target = free_entry();
    // The loop ends because bytes is within the budget: at worst the cache empties, leaving free
    // slots and a total of 0.
    while (target < 0 || s_hd_gl_cache_bytes + bytes > hd_gl_cache_budget()) {
        if (!evict_oldest())
            return 0;
        target = free_entry();
    }
    // Nothing is recorded until the upload has succeeded, so a failure leaves the slot free and
    // the total unchanged.
    const GLuint texture = upload(image);
    if (!texture)
        return 0;
    HdGlEntry& e = s_hd_gl_cache[target];
    e.generation = image.revision;
    e.key = image.key;
    e.last_use = ++s_hd_gl_cache_clock;
    e.texture = texture;
    e.bytes = bytes;
    e.width = image.width;
    e.height = image.height;
    s_hd_gl_cache_bytes += bytes;
    s_hd_gl_hint[hint_slot(image.key, image.revision)] = static_cast<s16>(target + 1);
    core_service_hd_textures_note_gl_cache(0);
    return texture;
}

void gl_renderer_clear_hd_texture_cache()
{
    gl_rth_acquire("clear_hd_texture_cache");
    flush_pending_draws(kEvictSite);
    // Names are deleted only while a context exists; the table, the hints and the total are
    // cleared either way.
    for (HdGlEntry& e : s_hd_gl_cache)
        if (e.texture && g_gl.ctx.gl_context)
            glDeleteTextures(1, &e.texture);
    std::memset(s_hd_gl_cache, 0, sizeof s_hd_gl_cache);
    std::memset(s_hd_gl_hint, 0, sizeof s_hd_gl_hint);
    s_hd_gl_cache_bytes = 0;
    g_gl.batch.tb_hd_tex = 0;
}

void gl_renderer_set_hd_texture_mode(int mode)
{
    gl_rth_acquire("set_hd_texture_mode");
    // Each call replaces a deferred request, so switching off while one waits cancels it.
    s_hd_authority_pending = 0;
    // Switching on while a recorded VRAM upload is open would split the upload between two authorities:
    // the recording side switches again when it closes.
    if (!g_gl.mode.hd_native_authority && g_gl.mode.raster_ok && g_gl.rt.rth_a0_open && mode) {
        s_hd_authority_pending = 1;
        return;
    }
    const i32 on = mode != 0;
    if (on == g_gl.mode.hd_native_authority)
        return;
    if (g_gl.mode.raster_ok) {
        // Draws and uploads are settled under the old authority before the copies are exchanged
        // and the flag flips.
        flush_pending_draws(kEvictSite);
        flush_cpu_upload();
        if (!on) {
            // The CPU mirror was the truth: both card copies take it.
            gl_renderer_restage_vram_after_savestate();
        } else {
            ensure_cpu();
        }
    }
    g_gl.mode.hd_native_authority = on;
    // Captured frames were drawn under the other authority; frame generation starts its history again.
    gl_fg_capture_reset();
    // After the exchange neither side has changes left to send, so both dirty records are dropped.
    g_gl.coh.gpu_dirty = 0;
    g_gl.coh.cpu_dirty.valid = 0;
    // Banks are refused in HD mode, so a selection must not outlive the switch.
    if (on)
        s_selected_bank_tex = 0;
}

int gl_hd_authority_pending() { return s_hd_authority_pending; }

int gl_renderer_texture_banks_supported() { return banks_allowed() ? 1 : 0; }

int gl_renderer_select_texture_bank(u32 bank)
{
    gl_rth_acquire("select_texture_bank");
    // Cleared first, so only gl_renderer_select_texture_bank_live_clut can leave it set.
    s_selected_bank_live_clut = 0;
    // Only the low 16 bits count: 0x10005 selects bank 5, and the index stays inside s_bank_tex.
    const u32 number = bank & 0xFFFF;
    if (number == 0) {
        s_selected_bank_tex = 0;
        return 1;
    }
    if (!banks_allowed())
        return 0;
    // Uploaded at the first selection and reused until gl_hd_banks_free.
    if (!s_bank_tex[number]) {
        const u16* pixels = nullptr;
        int width = 0, height = 0;
        if (!core_service_mod_texture_bank_pixels(number, &pixels, &width, &height) || !pixels || width <= 0 ||
            height <= 0)
            return 0;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Integer textures cannot be filtered; a linear filter would leave this one incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        GLint alignment = 4, row_length = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
        // A row of 16-bit texels need not fill whole 4-byte units: a width of 3 is 6 bytes, which
        // an alignment of 4 would step over as 8. The earlier unpack state is put back afterwards.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, width, height, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, pixels);
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &texture);
            return 0;
        }
        s_bank_tex[number] = texture;
    }
    s_selected_bank_tex = s_bank_tex[number];
    return 1;
}

int gl_renderer_select_texture_bank_live_clut(u32 bank)
{
    gl_rth_acquire("select_texture_bank_live_clut");
    if (!gl_renderer_select_texture_bank(bank))
        return 0;
    // Set after the call above, which clears it; bank 0 keeps it at 0.
    s_selected_bank_live_clut = (bank & 0xFFFF) ? 1 : 0;
    return 1;
}

GLuint gl_selected_bank_texture() { return s_selected_bank_tex; }
int gl_selected_bank_live_clut() { return s_selected_bank_live_clut; }

void gl_hd_banks_free()
{
    for (int i = 1; i < kBanks; ++i)
        if (s_bank_tex[i]) {
            glDeleteTextures(1, &s_bank_tex[i]);
            s_bank_tex[i] = 0;
        }
    s_selected_bank_tex = 0;
    s_selected_bank_live_clut = 0;
}

void gl_hd_install_session_ops(int on)
{
    const HdTextureRendererOps ops = {session_sync, gl_renderer_clear_hd_texture_cache, gl_renderer_set_hd_texture_mode,
                                      session_cached};
    // A null table withdraws the renderer's calls.
    core_service_hd_textures_set_renderer_ops(on ? &ops : nullptr);
}

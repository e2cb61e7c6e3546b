// The session's side of the GPU: uploads, copies and writes reach both packs' tracking, and each textured
// draw is offered for replacement and answered with a lease on decoded pixels.
#include <memory>
#include <new>
#include <vector>

#include "core/service_hd_textures.h"
#include "hd_textures/hd_session.h"

// Ownership behind one answered draw. At most one member is filled, by whichever acquire path
// succeeded; when the GL cache already has the image, all three stay empty and the lease is only a
// token. The shared composition keeps its pixels alive even if a tracking reset drops it from the
// session meanwhile.
struct GpuHdTextureLease {
    HdTexturePixels hashes = {};
    FolderTexturePixels folder = {};
    std::shared_ptr<const Composition> composition;
};

namespace {

// Limits the number of remembered rectangles; remember_upload limits their total area separately.
constexpr size_t kMaxUploads = 256;

HdSession* live_session() { return g_hd_session.session.get(); }

// The texel range a draw samples once the texture window has folded it: every coordinate keeps the bits
// outside the mask and takes the offset's bits inside it.
void window_range(int first, int last, u32 mask, u32 offset, u8* lo, u8* hi)
{
    // Mask and offset count in steps of 8 texels. With mask 1 and offset 1, keep clears bit 3 and
    // set is 8, so columns 0 to 15 fold onto 8 to 15.
    const u32 keep = ~(mask * 8);
    const u32 set = (offset & mask) * 8;
    // The result is the span between the extremes, not the exact set. With mask 2 and offset 0,
    // columns 12 to 20 fold to 12-15 and 0-4, giving 0 to 15 although 5 to 11 are not sampled. The
    // caller guarantees first <= last within 0 to 255, so the loop runs and both ends fit a byte.
    u32 low = 255, high = 0;
    for (int t = first; t <= last; ++t) {
        const u32 mapped = (static_cast<u32>(t) & keep) | set;
        low = mapped < low ? mapped : low;
        high = mapped > high ? mapped : high;
    }
    *lo = static_cast<u8>(low);
    *hi = static_cast<u8>(high);
}

// Turns the raw draw state into the form both packs match. False means the draw cannot be matched
// and stays with VRAM: no VRAM bound, no rectangle, or the reserved colour mode 3.
bool build_query(u16 texpage, u16 clut_x, u16 clut_y, const i32* uv, u32 window, HdTextureDrawQuery* query)
{
    const u32 mode = (texpage >> 7) & 3;
    if (!g_hd_session.native_vram || !uv || mode == 3)
        return false;
    // The order is u0, v0, u1, v1 with inclusive ends. Reversed or out-of-page ranges are refused
    // here because window_range relies on this check.
    if (uv[0] < 0 || uv[0] > uv[2] || uv[2] > 255 || uv[1] < 0 || uv[1] > uv[3] || uv[3] > 255)
        return false;
    *query = {};
    query->page_x = static_cast<u16>((texpage & 0xF) * 64);
    query->page_y = (texpage & 0x10) ? 256 : 0;
    query->mode = static_cast<u8>(mode);
    // The window word packs four 5-bit fields: mask x in bits 0-4, mask y in 5-9, offset x in
    // 10-14 and offset y in 15-19.
    window_range(uv[0], uv[2], window & 0x1F, (window >> 10) & 0x1F, &query->u_min, &query->u_max);
    window_range(uv[1], uv[3], (window >> 5) & 0x1F, (window >> 15) & 0x1F, &query->v_min, &query->v_max);
    query->clut_x = clut_x;
    query->clut_y = clut_y;
    query->vram = g_hd_session.native_vram;
    query->vram_words = kHdVramWords;
    return true;
}

// The dump switch stays on after a failure, so both fields are needed to know whether draws are
// still being dumped.
bool session_dumping(const HdSession& s) { return s.dump && !s.dump_failed; }

// Keeps the list that a restage replays, oldest first. A rectangle already listed keeps its place,
// so repeated uploads neither grow the list nor renew an entry.
void remember_upload(HdSession& s, u16 x, u16 y, u16 w, u16 h)
{
    const std::array<u16, 4> rect = {x, y, w, h};
    for (const auto& entry : s.uploads)
        if (entry == rect)
            return;
    s.uploads.push_back(rect);
    // Drops the oldest entries until both limits hold, recounting the area after each removal. Two
    // 1024x256 uploads exactly fill the 524288-word limit, so adding a 64x64 one removes the
    // first. The newest entry survives in every case.
    for (;;) {
        u64 words = 0;
        for (const auto& entry : s.uploads)
            words += u64{entry[2]} * entry[3];
        if (s.uploads.size() < 2 || (s.uploads.size() <= kMaxUploads && words <= kHdVramWords))
            break;
        s.uploads.erase(s.uploads.begin());
    }
}

// Gives back whatever the lease holds. Both pixel releases run without checking which pack
// answered, so an unfilled member has to stay in its initial empty state; the delete drops the
// composition share.
void release_lease(GpuHdTextureLease* lease)
{
    if (!lease)
        return;
    hd_texture_pixels_release(&lease->hashes);
    folder_texture_pixels_release(&lease->folder);
    delete lease;
}

// A draw offered to the folder pack for dumping, unless generated frames are being drawn. Dumping stops
// at the first failure, with the reason in the diagnostics, until it is switched on again.
void offer_for_dump(HdSession& s, const HdTextureDrawQuery& query, int semi)
{
    if (!session_dumping(s) || g_hd_session.dumps_suppressed)
        return;
    char message[256] = {};
    // Only a negative result is a failure. Setting dump_failed makes session_dumping refuse later
    // draws, while replacements carry on.
    if (folder_texture_pack_dump_draw(s.folder_pack, &query, semi, message, sizeof message) < 0) {
        s.last_error = message;
        s.dump_failed = 1;
    }
}

// The "Hashes.ini" pack's answer: the whole matched upload as the source rectangle in the draw's texels.
bool acquire_hashes(HdSession& s, const HdTextureDrawQuery& query, GpuHdTextureLease& lease, GpuHdTextureImage* image)
{
    HdTexturePackMatch match = {};
    if (hd_texture_pack_match(s.hashes_pack, &query, &match) != 1)
        return false;
    // Counted before the pixels are known to be decoded, so matched_draws can run ahead of
    // ready_draws.
    ++s.statistics.matched_draws;
    // The request comes before the attempt to acquire, so a match without pixels yet still gets
    // its decode asked for; this draw then falls back to VRAM and a later one can succeed.
    hd_texture_pack_request_decode(s.hashes_pack, match.first, match.second);
    if (hd_texture_pack_acquire_decoded(s.hashes_pack, match.first, match.second, &lease.hashes) != 1)
        return false;
    // Gives 4, 2 or 1 for modes 0, 1 and 2. Uploads are measured in words but draws in texels, so
    // horizontal values from the match are scaled by it.
    const i32 m = 4 >> query.mode;  // texels per VRAM word
    image->pixels = lease.hashes.pixels;
    image->width = static_cast<i32>(lease.hashes.width);
    image->height = static_cast<i32>(lease.hashes.height);
    image->stride = static_cast<i32>(lease.hashes.stride);
    image->src_w = m * match.upload_width;
    image->src_h = match.upload_height;
    // The match places the draw's first word inside the upload, so u_min is first rounded down to
    // a word boundary. In mode 0 with u_min 37 and source_x 3 this gives 36 - 12 = 24. The result
    // is negative when the upload begins left of the page.
    image->src_x = (query.u_min & ~(m - 1)) - m * match.source_x;
    image->src_y = query.v_min - match.source_y;
    // Both 32-bit halves go into the key, so one texture under two palettes gives two cached
    // images. An all-ones second half marks the entry that serves any palette.
    image->key = (u64{match.first} << 32) | match.second;
    image->kind = match.second == 0xFFFFFFFFu ? 5 : 1;
    return true;
}

// A draw covered by several parts, or by one only in part: one image composed of its VRAM texels and the
// parts decoded so far, cached by what decides its pixels.
bool acquire_composition(HdSession& s, const HdTextureDrawQuery& query, const FolderTextureMatch* parts, u64 count,
                         GpuHdTextureLease& lease, GpuHdTextureImage* image)
{
    const std::vector<u64> signature = composition_signature(s, query, parts, count);
    // One bit per part, so 3 parts give 7. At the part limit the mask is written out as all ones,
    // because shifting a 64-bit value by 64 is undefined.
    const u64 full = count >= kMaxCompositionParts ? ~u64{0} : (u64{1} << count) - 1;
    std::shared_ptr<const Composition> found = find_composition(s, signature, full);
    if (!found) {
        DecodedParts decoded;
        bool any = false;
        for (u64 k = 0; k < count; ++k) {
            folder_texture_pack_request_decode(s.folder_pack, parts[k].handle);
            // The non-short-circuiting |= matters: each part is requested and tried even after an
            // earlier one succeeded, so one pass gathers whatever is decoded.
            any |= folder_texture_pack_acquire_decoded(s.folder_pack, parts[k].handle, &decoded.slots[k]) == 1;
        }
        // With no part decoded the image would hold nothing but VRAM texels, so the ordinary draw
        // is used instead.
        if (!any)
            return false;
        found = compose(s, query, parts, count, decoded, signature);
        if (!found)
            return false;
    }
    // The lease takes its own share before the raw pixel pointer is handed out, as the image
    // itself owns nothing.
    lease.composition = found;
    image->pixels = found->pixels.data();
    image->width = static_cast<i32>(found->width);
    image->height = static_cast<i32>(found->height);
    image->stride = static_cast<i32>(found->width) * 4;
    // The image spans exactly the texels the draw samples. The maxima are inclusive, hence the +
    // 1: columns 8 to 15 make a width of 8.
    image->src_x = query.u_min;
    image->src_y = query.v_min;
    image->src_w = query.u_max - query.u_min + 1;
    image->src_h = query.v_max - query.v_min + 1;
    image->key = found->key;
    image->kind = 4;
    return true;
}

// The folder pack's answer: the one replacement that covers the whole draw, or else a composition.
bool acquire_folder(HdSession& s, const HdTextureDrawQuery& query, int semi, bool gl, GpuHdTextureLease& lease,
                    GpuHdTextureImage* image)
{
    FolderTextureMatch parts[kMaxCompositionParts];
    u64 count = 0;
    if (folder_texture_pack_match_parts(s.folder_pack, &query, semi, parts, kMaxCompositionParts, &count) != 1 ||
        count == 0)
        return false;
    ++s.statistics.matched_draws;
    const FolderTextureMatch& part = parts[0];
    // A lone part can serve directly only if its target rectangle contains the whole sampled
    // range. Its far edge is exclusive: target_x 0 with width 64 covers u_max 63 but not 64.
    const bool covers = count == 1 && part.target_x <= query.u_min && part.target_y <= query.v_min &&
                        query.u_max < part.target_x + part.target_width &&
                        query.v_max < part.target_y + part.target_height;
    if (!covers)
        return acquire_composition(s, query, parts, count, lease, image);
    // If the GL renderer already has this handle for the current generation, its size is enough:
    // pixels stays null and no decode is requested. Other callers need real pixels and skip this
    // shortcut.
    i32 width = 0, height = 0;
    if (gl && g_hd_session.renderer.cached &&
        g_hd_session.renderer.cached(part.handle, g_hd_session.generation, &width, &height)) {
        image->width = width;
        image->height = height;
    } else {
        folder_texture_pack_request_decode(s.folder_pack, part.handle);
        if (folder_texture_pack_acquire_decoded(s.folder_pack, part.handle, &lease.folder) != 1)
            return false;
        image->pixels = lease.folder.pixels;
        image->width = static_cast<i32>(lease.folder.width);
        image->height = static_cast<i32>(lease.folder.height);
        image->stride = static_cast<i32>(lease.folder.stride);
    }
    // Coverage was judged on the target rectangle, but the image is mapped through the source
    // rectangle, so the two must not be swapped.
    image->src_x = part.source_x;
    image->src_y = part.source_y;
    image->src_w = part.source_width;
    image->src_h = part.source_height;
    image->key = part.handle;
    image->kind = part.key.semi_transparent ? 3 : 2;
    return true;
}

// Shared path of both acquire calls. It returns 1 with a lease that must go back through
// gpu_hd_textures_release_image, or 0 with the image cleared and the draw left to VRAM.
int acquire_image(u16 texpage, u16 clut_x, u16 clut_y, const i32* uv, u32 window, int semi, GpuHdTextureImage* image,
                  bool gl)
{
    if (!image)
        return 0;
    *image = {};
    HdSession* s = live_session();
    if (!s)
        return 0;
    ++s->statistics.draw_queries;
    HdTextureDrawQuery query;
    if (!build_query(texpage, clut_x, clut_y, uv, window, &query))
        return 0;
    // Comes before the replacements test, so a session that only dumps still sees the draw.
    offer_for_dump(*s, query, semi);  // the OpenGL renderer observes its own draws here
    if (!s->replacements)
        return 0;
    auto* lease = new (std::nothrow) GpuHdTextureLease;
    if (!lease)
        return 0;
    bool ready = false;
    // The lease is a raw pointer and the callers are C entry points, so an exception, such as a
    // failed allocation while composing, has to end here and become a plain miss.
    try {
        ready = s->hashes_pack ? acquire_hashes(*s, query, *lease, image)
                               : acquire_folder(*s, query, semi, gl, *lease, image);
    } catch (const std::exception&) {
        ready = false;
    }
    if (!ready) {
        release_lease(lease);
        *image = {};
        return 0;
    }
    // The generation changes whenever a session is installed or cleared, so a cached image from an
    // earlier pack cannot pass for this one under the same key.
    image->revision = g_hd_session.generation;
    image->lease = lease;
    ++s->statistics.ready_draws;
    return 1;
}

}  // namespace

extern "C" {

// New VRAM makes the tracked uploads meaningless, so tracking starts over.
// gpu_hd_textures_bind_vram moves the pointer alone and keeps tracking.
void gpu_hd_textures_set_vram(u16* vram)
{
    g_hd_session.native_vram = vram;
    if (HdSession* s = live_session())
        hd_session_reset_tracking(*s);
}

void gpu_hd_textures_bind_vram(u16* vram) { g_hd_session.native_vram = vram; }

// Tells both packs that a rectangle was overwritten. Empty rectangles are ignored, and one larger
// than VRAM resets everything. Origins wrap, so x of 1030 becomes 6 and -1 becomes 1023.
void gpu_hd_textures_invalidate(int x, int y, int w, int h)
{
    HdSession* s = live_session();
    if (!s || w <= 0 || h <= 0)
        return;
    if (w > 1024 || h > 512) {
        hd_session_reset_tracking(*s);
        return;
    }
    hd_texture_pack_invalidate(s->hashes_pack, x & 0x3FF, y & 0x1FF, w, h);
    folder_texture_pack_invalidate(s->folder_pack, static_cast<u32>(x & 0x3FF), static_cast<u32>(y & 0x1FF),
                                   static_cast<u32>(w), static_cast<u32>(h));
}

void gpu_hd_textures_begin_upload(int x, int y, int w, int h) { gpu_hd_textures_invalidate(x, y, w, h); }

// Records an upload after its words are in VRAM, because the contents are read back from there.
void gpu_hd_textures_track_upload(int x, int y, int w, int h)
{
    HdSession* s = live_session();
    const u16* vram = g_hd_session.native_vram;
    if (!s || !vram || w < 1 || w > 1024 || h < 1 || h > 512)
        return;
    // An upload of all of VRAM is treated as a wholesale replacement: tracking is reset and the
    // upload itself is not recorded.
    if (w == 1024 && h == 512) {
        hd_session_reset_tracking(*s);
        return;
    }
    std::vector<u16> words;
    try {
        words.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    } catch (const std::bad_alloc&) {
        // Without the copy the upload cannot be tracked, and older entries may no longer match
        // VRAM, so everything is dropped.
        hd_session_reset_tracking(*s);
        return;
    }
    // Packs the rectangle into consecutive rows, wrapping at the edges: x 1020 with width 8 reads
    // columns 1020 to 1023, then 0 to 3.
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            words[static_cast<size_t>(i) * w + j] = vram[((y + i) & 0x1FF) * 1024 + ((x + j) & 0x3FF)];
    const int mx = x & 0x3FF, my = y & 0x1FF;
    u32 checksum = 0;
    hd_texture_pack_track_upload(s->hashes_pack, mx, my, w, h, words.data(), words.size(), &checksum);
    folder_texture_pack_track_upload(s->folder_pack, static_cast<u32>(mx), static_cast<u32>(my), static_cast<u32>(w),
                                     static_cast<u32>(h), vram, kHdVramWords);
    // Only uploads the pack has a texture for are remembered, since a restage would skip the
    // others anyway.
    if (s->hashes_pack && hd_texture_pack_has_texture(s->hashes_pack, checksum))
        remember_upload(*s, static_cast<u16>(mx), static_cast<u16>(my), static_cast<u16>(w), static_cast<u16>(h));
}

// First half of a copy: the folder pack sees VRAM here and again in gpu_hd_textures_end_copy, and
// copy_pending links the two calls.
void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    HdSession* s = live_session();
    const u16* vram = g_hd_session.native_vram;
    if (!s || !vram)
        return;
    // Cleared first so that an unfinished earlier copy cannot be completed by this copy's end
    // call.
    s->copy_pending = 0;
    if (w < 1 || w > 1024 || h < 1 || h > 512) {
        hd_session_reset_tracking(*s);
        return;
    }
    const u32 dx = static_cast<u32>(dst_x & 0x3FF), dy = static_cast<u32>(dst_y & 0x1FF);
    // The hashes pack does not follow copies; its tracking of the destination is simply dropped.
    hd_texture_pack_invalidate(s->hashes_pack, static_cast<int>(dx), static_cast<int>(dy), w, h);
    const int tracked =
        folder_texture_pack_begin_copy(s->folder_pack, static_cast<u32>(src_x & 0x3FF), static_cast<u32>(src_y & 0x1FF),
                                       dx, dy, static_cast<u32>(w), static_cast<u32>(h), vram, kHdVramWords);
    // If the folder pack does not take up the copy, the destination is invalidated so that its old
    // tracking does not outlive the overwrite.
    if (tracked > 0)
        s->copy_pending = 1;
    else
        folder_texture_pack_invalidate(s->folder_pack, dx, dy, static_cast<u32>(w), static_cast<u32>(h));
}

void gpu_hd_textures_end_copy()
{
    HdSession* s = live_session();
    // A tracking reset between the two halves clears the flag, so this call then does nothing.
    if (!s || !s->copy_pending)
        return;
    s->copy_pending = 0;
    folder_texture_pack_end_copy(s->folder_pack, g_hd_session.native_vram, kHdVramWords);
}

// Dump-only route for draws that do not pass through acquire_image, which makes the same offer
// itself; sending a draw through both would offer and count it twice.
void gpu_hd_textures_observe_draw(int page, int clut_x, int clut_y, const i32 uv_rect[4], u32 texture_window, int semi)
{
    HdSession* s = live_session();
    if (!s || !session_dumping(*s))
        return;
    HdTextureDrawQuery query;
    if (!build_query(static_cast<u16>(page), static_cast<u16>(clut_x), static_cast<u16>(clut_y), uv_rect,
                     texture_window, &query))
        return;
    ++s->statistics.draw_queries;
    offer_for_dump(*s, query, semi);
}

// The flag belongs to the global state rather than the session, so it survives a reload.
void gpu_hd_textures_suppress_dumps(int on) { g_hd_session.dumps_suppressed = on != 0; }

// Passing true allows an answer with null pixels when the renderer's cache holds the image.
// gpu_hd_textures_acquire_draw passes false and gets pixels with each success.
int gpu_hd_textures_acquire_gl_draw(u16 texpage, u16 clut_x, u16 clut_y, const i32 uv_rect[4], u32 texture_window,
                                    int semi, GpuHdTextureImage* image)
{
    return acquire_image(texpage, clut_x, clut_y, uv_rect, texture_window, semi, image, true);
}

int gpu_hd_textures_acquire_draw(u16 texpage, u16 clut_x, u16 clut_y, const i32 uv_rect[4], u32 texture_window,
                                 int semi, GpuHdTextureImage* image)
{
    return acquire_image(texpage, clut_x, clut_y, uv_rect, texture_window, semi, image, false);
}

// Clearing the image also clears its lease pointer, so releasing the same image again does
// nothing.
void gpu_hd_textures_release_image(GpuHdTextureImage* image)
{
    if (!image)
        return;
    release_lease(image->lease);
    *image = {};
}
}

void hd_textures_register_console_hooks()
{
    CoreHdTextureHooks hooks = {};
    hooks.active = gpu_hd_textures_active;
    hooks.dump_enabled = gpu_hd_textures_dump_enabled;
    hooks.replacements_enabled = gpu_hd_textures_replacements_enabled;
    hooks.set_vram = gpu_hd_textures_set_vram;
    hooks.bind_vram = gpu_hd_textures_bind_vram;
    hooks.invalidate = gpu_hd_textures_invalidate;
    hooks.begin_upload = gpu_hd_textures_begin_upload;
    hooks.track_upload = gpu_hd_textures_track_upload;
    hooks.begin_copy = gpu_hd_textures_begin_copy;
    hooks.end_copy = gpu_hd_textures_end_copy;
    hooks.restage = gpu_hd_textures_restage;
    hooks.observe_draw = gpu_hd_textures_observe_draw;
    hooks.set_renderer_ops = gpu_hd_textures_set_renderer_ops;
    hooks.acquire_gl_draw = gpu_hd_textures_acquire_gl_draw;
    hooks.release_image = gpu_hd_textures_release_image;
    hooks.note_applied = gpu_hd_textures_note_applied;
    hooks.note_gl_cache = gpu_hd_textures_note_gl_cache;
    hooks.suppress_dumps = gpu_hd_textures_suppress_dumps;
    core_service_install_hd_textures(&hooks);
}

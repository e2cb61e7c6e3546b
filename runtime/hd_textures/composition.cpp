// Composed replacement images: a draw covered by several folder-format replacements, or by one that
// covers it only in part, gets one RGBA image of its own VRAM texels with the decoded parts drawn over
// them at the replacements' scale. Compositions are cached by a signature of everything that decides
// their pixels, at most 256 of them and 64 MiB, least recently used first out.
#include <algorithm>
#include <cmath>

#include "hd_textures/folder_names.h"
#include "hd_textures/hd_session.h"

namespace {

// One composition may fill the whole byte budget, but no more: 4096 by 4096 RGBA is exactly 64 MiB
// and still passes, while a side of 8192 leaves at most 2048 for the other.
constexpr size_t kMaxCompositions = 256;
constexpr u64 kCompositionBytes = 64ull << 20;
constexpr u64 kMaxCompositionSide = 8192;

// The draw's CLUT: 16 words in 4-bit mode, 256 in 8-bit, none in 15-bit.
std::vector<u16> clut_words(const HdTextureDrawQuery& q)
{
    const u32 n = q.mode == 0 ? 16 : q.mode == 1 ? 256 : 0;
    std::vector<u16> words(n);
    const u32 row = (q.clut_y & 0x1FFu) * 1024;
    // The column wraps inside the same VRAM row: a 4-bit CLUT at clut_x 1020 takes columns 1020 to
    // 1023, then 0 to 11.
    for (u32 i = 0; i < n; ++i)
        words[i] = q.vram[row + ((q.clut_x + i) & 0x3FF)];
    return words;
}

// Fixed-point c5 * 255 / 31, rounded to nearest: 31 gives 255, and 16 gives 132 (131.6 before
// rounding).
u8 channel8(u32 c5) { return static_cast<u8>((c5 * 4312815u + 253695u) >> 19); }

// A part's texel with the alpha rules of its mark: 0 dropped, 128 semi-transparent, 255 opaque.
int alpha_class(const u8* texel, bool marked)
{
    const bool black = texel[0] == 0 && texel[1] == 0 && texel[2] == 0;
    // In a marked part, black with alpha 0 or above 242 is dropped, while black with alpha 1 to
    // 242 stays as semi-transparent black. Any other colour is kept, even at alpha 0.
    if (marked) {
        if (black && texel[3] == 0)
            return 0;
        if (texel[3] > 242)
            return black ? 0 : 255;
        return 128;
    }
    return texel[3] >= 128 ? 255 : 0;
}

// Both pointers are borrowed from the caller's parts and decoded slots, so a PartImage must not
// outlive the compose call that made it.
struct PartImage {
    const FolderTextureMatch* part;
    const FolderTexturePixels* pixels;
};

void draw_part(const PartImage& p, const HdTextureDrawQuery& q, bool linear, u32 out_w, u32 out_h, u8* out)
{
    const FolderTextureMatch& m = *p.part;
    const FolderTexturePixels& img = *p.pixels;
    const double tex_w = q.u_max - q.u_min + 1, tex_h = q.v_max - q.v_min + 1;
    const auto clamp_to = [](double v, u32 n) { return static_cast<u32>(std::clamp(v, 0.0, static_cast<double>(n))); };
    // The pixel range is rounded outwards and clamped to the image. With 64 texels drawn 128 wide
    // from u_min 0, a target at 10 of width 5 covers columns 20 to 29.
    const u32 c0 = clamp_to(std::floor((m.target_x - q.u_min) * out_w / tex_w), out_w);
    const u32 c1 = clamp_to(std::ceil((m.target_x + m.target_width - q.u_min) * out_w / tex_w), out_w);
    const u32 r0 = clamp_to(std::floor((m.target_y - q.v_min) * out_h / tex_h), out_h);
    const u32 r1 = clamp_to(std::ceil((m.target_y + m.target_height - q.v_min) * out_h / tex_h), out_h);
    const bool marked = m.key.semi_transparent != 0;
    const long long iw = img.width, ih = img.height;
    // Coordinates past an edge repeat the edge texel, so the bilinear taps below may step one
    // texel outside the image.
    const auto texel = [&](long long x, long long y) {
        x = std::clamp<long long>(x, 0, iw - 1);
        y = std::clamp<long long>(y, 0, ih - 1);
        return img.pixels + static_cast<size_t>(y) * img.stride + static_cast<size_t>(x) * 4;
    };
    for (u32 r = r0; r < r1; ++r)
        for (u32 c = c0; c < c1; ++c) {
            const double X = (c + 0.5) * tex_w / out_w + q.u_min;
            const double Y = q.v_min + (r + 0.5) * tex_h / out_h;
            // The outward rounding can include pixels whose centre lies outside the target. The
            // test is half-open, so two parts that touch never both claim the same centre.
            if (X < m.target_x || X >= m.target_x + m.target_width || Y < m.target_y ||
                Y >= m.target_y + m.target_height)
                continue;
            // The whole image spans the source rectangle: an image 32 wide with source_x 8 and
            // source_width 8 maps X 10.25 to 32 * 2.25 / 8 = 9. compose has already skipped parts
            // with a zero source size.
            const double fx = iw * (X - m.source_x) / m.source_width;
            const double fy = ih * (Y - m.source_y) / m.source_height;
            const u8* nearest = texel(static_cast<long long>(std::floor(fx)), static_cast<long long>(std::floor(fy)));
            u8* o = out + (static_cast<size_t>(r) * out_w + c) * 4;
            // The nearest texel alone decides the alpha, even when filtering, so the result stays
            // one of 0, 128 and 255 and is never a blend between them.
            const int cls = alpha_class(nearest, marked);
            // A dropped texel clears the pixel instead of leaving it: the VRAM texel or earlier
            // part underneath must not show through.
            if (cls == 0) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            o[3] = static_cast<u8>(cls);
            if (!linear) {
                o[0] = nearest[0], o[1] = nearest[1], o[2] = nearest[2];
                continue;
            }
            // Texel centres sit at half positions, hence the shift: fx 9.0 becomes 8.5, which
            // weighs texels 8 and 9 equally.
            const double bx = fx - 0.5, by = fy - 0.5;
            const long long x0 = static_cast<long long>(std::floor(bx)), y0 = static_cast<long long>(std::floor(by));
            const double ax = bx - x0, ay = by - y0;
            double sum[3] = {0, 0, 0}, weight = 0;
            for (int k = 0; k < 4; ++k) {
                const long long nx = x0 + (k & 1), ny = y0 + (k >> 1);
                const double w = ((k & 1) ? ax : 1 - ax) * ((k >> 1) ? ay : 1 - ay);
                const u8* t = texel(nx, ny);
                // Neighbours of another alpha class are left out, so the colour of dropped texels
                // does not bleed into visible edges. Dividing by the remaining weight restores the
                // brightness.
                if (w <= 0 || alpha_class(t, marked) != cls)
                    continue;
                for (int ch = 0; ch < 3; ++ch)
                    sum[ch] += w * t[ch];
                weight += w;
            }
            // The nearest texel is itself one of the four taps and carries at least a quarter of
            // the weight.
            for (int ch = 0; ch < 3; ++ch)
                o[ch] = weight > 0 ? static_cast<u8>(std::clamp(sum[ch] / weight + 0.5, 0.0, 255.0)) : nearest[ch];
        }
}

}  // namespace

DecodedParts::~DecodedParts()
{
    for (FolderTexturePixels& slot : slots)
        folder_texture_pixels_release(&slot);
}

// Two draws with equal signatures and equal decoded masks share one image, so any new input that
// changes composed pixels must be added here as well.
std::vector<u64> composition_signature(const HdSession& session, const HdTextureDrawQuery& q,
                                       const FolderTextureMatch* parts, u64 count)
{
    // Texels per VRAM word as a shift: 2 for 4-bit, 1 for 8-bit, 0 for 15-bit. The mode must not
    // exceed 2, or the subtraction wraps.
    const u32 shift = 2u - q.mode;
    std::vector<u64> sig;
    sig.reserve(5 + 10 * count);
    sig.push_back(u64{q.mode} << 32 | u64{q.page_y} << 16 | q.page_x);
    sig.push_back(u64{q.u_min} | u64{q.v_min} << 8 | u64{q.u_max} << 16 | u64{q.v_max} << 24);
    const u32 x0 = q.page_x + (q.u_min >> shift);
    // Whole words are hashed: in 4-bit mode u 5 to 10 covers words 1 and 2. A change to a
    // neighbouring texel in those words can cause a needless rebuild, but not a stale hit.
    sig.push_back(folder_texture_hash_rect(q.vram, q.vram_words, x0, q.page_y + q.v_min,
                                           (q.u_max >> shift) - (q.u_min >> shift) + 1, q.v_max - q.v_min + 1));
    const std::vector<u16> clut = clut_words(q);
    sig.push_back(folder_texture_hash_words_le(clut.data(), clut.size()));
    sig.push_back(folder_texture_pack_linear_filter(session.folder_pack) ? 1 : 0);
    for (u64 i = 0; i < count; ++i) {
        // The order of the parts counts, because later parts are drawn over earlier ones. Signed
        // positions go through u32 so that a negative one does not fill the upper half of the
        // word.
        const FolderTextureMatch& p = parts[i];
        for (const u64 word :
             {p.handle, u64{static_cast<u32>(p.source_x)}, u64{static_cast<u32>(p.source_y)}, u64{p.source_width},
              u64{p.source_height}, u64{static_cast<u32>(p.target_x)}, u64{static_cast<u32>(p.target_y)},
              u64{p.target_width}, u64{p.target_height}, u64{p.key.semi_transparent}})
            sig.push_back(word);
    }
    return sig;
}

std::shared_ptr<const Composition> find_composition(HdSession& session, const std::vector<u64>& signature,
                                                    u64 decoded_mask)
{
    // The mask is compared along with the signature because a draw may be composed while some
    // parts are still undecoded. Once another part arrives the mask differs and a fuller image is
    // built.
    for (const std::shared_ptr<Composition>& c : session.compositions)
        if (c->decoded_mask == decoded_mask && c->signature == signature) {
            ++session.statistics.composition_hits;
            c->last_use = ++session.use_clock;
            return c;
        }
    return nullptr;
}

std::shared_ptr<const Composition> compose(HdSession& session, const HdTextureDrawQuery& q,
                                           const FolderTextureMatch* parts, u64 count, const DecodedParts& decoded,
                                           const std::vector<u64>& signature)
{
    const u32 shift = 2u - q.mode;
    // Texels are read without wrapping, so a draw that leaves the 1024 by 512 VRAM is refused. At
    // page_x 960 with u_max 255, 4-bit mode ends at column 1023 and passes, but 8-bit would reach
    // 1087.
    if (q.page_x + (q.u_max >> shift) > 1023 || q.page_y + q.v_max > 511)
        return nullptr;
    u64 mask = 0;
    double sx = 1, sy = 1;
    std::vector<PartImage> images;
    // Bit k of the mask stands for slot k. A part without pixels is skipped, and the draw's own
    // VRAM texels stay visible there.
    for (u64 k = 0; k < count && k < kMaxCompositionParts; ++k) {
        const FolderTexturePixels& px = decoded.slots[k];
        if (!px.pixels || parts[k].source_width == 0 || parts[k].source_height == 0)
            continue;
        mask |= u64{1} << k;
        // The most detailed part sets the scale for the whole image, separately per axis and never
        // below 1: an image 32 wide for 8 source texels gives 4.
        sx = std::max(sx, static_cast<double>(px.width) / parts[k].source_width);
        sy = std::max(sy, static_cast<double>(px.height) / parts[k].source_height);
        images.push_back({&parts[k], &px});
    }
    if (auto cached = find_composition(session, signature, mask))
        return cached;
    const u32 tex_w = q.u_max - q.u_min + 1u, tex_h = q.v_max - q.v_min + 1u;
    const u64 out_w = static_cast<u64>(std::ceil(sx * tex_w)), out_h = static_cast<u64>(std::ceil(sy * tex_h));
    const u64 bytes = out_w * out_h * 4;
    // Checked before eviction, so an oversized request does not cost any cached image.
    if (out_w > kMaxCompositionSide || out_h > kMaxCompositionSide || bytes > kCompositionBytes)
        return nullptr;
    auto& cache = session.compositions;
    // An empty cache ends the loop, and by then the size check above guarantees that the new image
    // fits.
    while (!cache.empty() &&
           (cache.size() >= kMaxCompositions || session.composition_bytes + bytes > kCompositionBytes)) {
        auto oldest = std::min_element(cache.begin(), cache.end(),
                                       [](const auto& a, const auto& b) { return a->last_use < b->last_use; });
        // The bytes must be subtracted before the erase invalidates the iterator. Callers that
        // still hold the composition keep it alive.
        session.composition_bytes -= (*oldest)->pixels.size();
        cache.erase(oldest);
    }
    auto made = std::make_shared<Composition>();
    made->signature = signature;
    made->pixels.assign(bytes, 0);
    made->width = static_cast<u32>(out_w);
    made->height = static_cast<u32>(out_h);
    made->decoded_mask = mask;
    ++session.statistics.composition_builds;
    session.statistics.composition_pixels += out_w * out_h;

    const std::vector<u16> clut = clut_words(q);
    u8* out = made->pixels.data();
    for (u64 r = 0; r < out_h; ++r) {
        // Samples at pixel centres in integers: 2 texel rows drawn as 5 give rows 0, 0, 1, 1, 1.
        // The result stays below tex_h.
        const u64 row = ((2 * r + 1) * tex_h) / (2 * out_h);
        const u16* vram_row = q.vram + (row + q.v_min + q.page_y) * 1024;
        for (u64 c = 0; c < out_w; ++c) {
            const u32 tx = static_cast<u32>(((2 * c + 1) * tex_w) / (2 * out_w)) + q.u_min;
            const u16 word = vram_row[q.page_x + (tx >> shift)];
            // The leftmost texel is in the lowest bits: in 4-bit mode tx 6 reads bits 8 to 11 of
            // word 1.
            const u16 colour = q.mode == 0   ? clut[(word >> ((tx & 3) * 4)) & 0xF]
                               : q.mode == 1 ? clut[(word >> ((tx & 1) * 8)) & 0xFF]
                                             : word;
            u8* o = out + (r * out_w + c) * 4;
            o[0] = channel8(colour & 31);
            o[1] = channel8((colour >> 5) & 31);
            o[2] = channel8((colour >> 10) & 31);
            // Only the all-zero word is transparent; 0x8000 is black with the top bit set and
            // becomes semi-transparent. These are the same three alpha values that alpha_class
            // gives.
            o[3] = colour == 0 ? 0 : (colour & 0x8000) ? 128 : 255;
        }
    }
    const bool linear = folder_texture_pack_linear_filter(session.folder_pack) != 0;
    for (const PartImage& p : images)
        draw_part(p, q, linear, made->width, made->height, out);

    // Each build takes a new serial, so a composition rebuilt after eviction does not reuse its
    // former key.
    made->key = ++g_hd_session.composition_serial | (u64{1} << 63);
    made->last_use = ++session.use_clock;
    session.composition_bytes += bytes;
    cache.push_back(made);
    return made;
}

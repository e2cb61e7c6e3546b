/*
 * Turns RGB pixels into PNG bytes and puts them on disk. png_write_rgb lays the chunks out on an
 * open stream, png_encode points it at a memory stream, and png_save_rgb and png_create_rgb pass
 * the finished image to the atomic file layer, so neither touches its target until the encoding
 * has succeeded. write_wide_png feeds the same path with the back end's wide surface, once it has
 * checked that there is one to show.
 */
#include "debug/png_writer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/crc32.h"
#include "debug/debug_output.h"
#include "gpu/gpu_display.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_coherence.h"
#include "platform/atomic_file.h"
#include "platform/output_names.h"
#include "widescreen/ws_config.h"

namespace {

// The length field of a stored deflate block has 16 bits, so one block carries at most this many
// bytes.
constexpr size_t kStoredBlock = 65535;
// The widest wide surface a back end may hand back, in picture columns before scaling: a back end writes
// whole surface rows, so the buffer's rows are never narrower than this, whatever the frame's width.
constexpr u64 kWideRowMax = 4096;

// PNG integers and the Adler-32 trailer are stored high byte first: 258 becomes 00 00 01 02.
void put_be32(u8* p, u32 v)
{
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

// The zlib stream's checksum: two running sums modulo 65,521, reduced at least every 5,552 bytes so that
// the 32-bit sums cannot overflow.
u32 adler32(const u8* data, size_t n)
{
    // The first sum starts at 1, not 0: the single byte 01 gives a = 2 and b = 2, so the result is
    // 0x00020002.
    u32 a = 1, b = 0;
    while (n > 0) {
        size_t run = n < 5552 ? n : 5552;
        n -= run;
        while (run--) {
            a += *data++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return b << 16 | a;
}

}  // namespace

void png_chunk(FILE* file, const char type[4], const u8* data, u32 length)
{
    u8 head[8];
    put_be32(head, length);
    std::memcpy(head + 4, type, 4);
    std::fwrite(head, 1, 8, file);
    // The CRC register starts at all ones and is inverted only when it is written. Type and data
    // run through it in one pass, and the length stays outside.
    u32 crc = crc32_update(0xFFFFFFFFu, type, 4);
    if (length) {
        std::fwrite(data, 1, length, file);
        crc = crc32_update(crc, data, length);
    }
    u8 tail[4];
    put_be32(tail, ~crc);
    std::fwrite(tail, 1, 4, file);
}

int png_write_rgb(FILE* file, const u8* rgb, u32 width, u32 height)
{
    // Sizes in 64 bits: width x height x 3 overflows 32 bits long before the pixel limit.
    if (!file || !rgb || width == 0 || height == 0 || static_cast<u64>(width) * height > kPngMaxPixels)
        return 0;
    // Each row gains one filter byte. A 2 x 2 image has rows of 7 bytes, 14 filtered bytes and one
    // block, so the stream is 2 (zlib header) + 14 + 5 (block header) + 4 (Adler-32) = 25 bytes.
    // The writes below must add up to exactly this size, because the buffer has no slack.
    const u64 row = static_cast<u64>(width) * 3 + 1;
    const u64 filtered = row * height;
    const u64 blocks = (filtered + kStoredBlock - 1) / kStoredBlock;
    const u64 stream = 2 + filtered + blocks * 5 + 4;
    static const u8 kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::fwrite(kSignature, 1, 8, file);
    u8 ihdr[13];
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // RGB
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering
    ihdr[12] = 0;  // no interlace
    png_chunk(file, "IHDR", ihdr, 13);

    std::unique_ptr<u8[]> raw(new (std::nothrow) u8[filtered]);
    std::unique_ptr<u8[]> z(new (std::nothrow) u8[stream]);
    // The signature and IHDR are already on the stream here, so a result of 0 can leave a partial
    // image behind. png_encode discards its memory buffer in that case.
    if (!raw || !z)
        return 0;
    for (u64 y = 0; y < height; ++y) {
        raw[y * row] = 0;  // filter: none
        std::memcpy(&raw[y * row + 1], rgb + y * (row - 1), row - 1);
    }
    u64 at = 0, out = 0;
    // The zlib header: deflate with a 32 KB window. The two bytes read as one big-endian number,
    // 0x7801, must be a multiple of 31.
    z[out++] = 0x78;
    z[out++] = 0x01;
    do {
        const u64 n = filtered - at < kStoredBlock ? filtered - at : kStoredBlock;
        // Only the last block carries the final flag. With 65,536 filtered bytes the first block
        // takes 65,535 with flag 0 and the second takes 1 with flag 1. Length and inverted length
        // follow, low byte first, unlike the PNG fields.
        z[out++] = at + n == filtered ? 1 : 0;
        z[out++] = static_cast<u8>(n);
        z[out++] = static_cast<u8>(n >> 8);
        z[out++] = static_cast<u8>(~n);
        z[out++] = static_cast<u8>(~n >> 8);
        std::memcpy(&z[out], &raw[at], n);
        out += n;
        at += n;
    } while (at < filtered);
    // The checksum covers the filtered bytes, including the filter byte of each row, but not the
    // block headers.
    put_be32(&z[out], adler32(raw.get(), filtered));
    out += 4;
    // The cast loses nothing: at the pixel limit the worst shape is one pixel wide, with 4
    // filtered bytes a row, about 2^30 in all.
    png_chunk(file, "IDAT", z.get(), static_cast<u32>(out));
    png_chunk(file, "IEND", nullptr, 0);
    return std::ferror(file) ? 0 : 1;
}

namespace {

// The PNG of the image in memory (freed by the caller with std::free); null with the reason in `why`.
char* png_encode(const u8* rgb, u32 width, u32 height, size_t* size, const char** why)
{
    char* image = nullptr;
    *size = 0;
    FILE* f = open_memstream(&image, size);
    if (!f) {
        *why = "alloc failed";
        return nullptr;
    }
    const int encoded = png_write_rgb(f, rgb, width, height);
    // The stream's buffer and size are final only after the close, so the close comes before
    // either is used and its failure counts as an encoding failure.
    const bool closed = std::fclose(f) == 0;
    if (!encoded || !closed) {
        std::free(image);
        *why = "png encode failed";
        return nullptr;
    }
    return image;
}

}  // namespace

bool png_save_rgb(const std::string& path, const u8* rgb, u32 width, u32 height, std::string* error)
{
    auto fail = [error](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    // The target is checked first, so a refused path costs no encoding.
    if (!platform_output_target_allowed(path.c_str()))
        return fail("bad path");
    size_t image_size = 0;
    const char* why = nullptr;
    char* image = png_encode(rgb, width, height, &image_size, &why);
    if (!image)
        return fail(why);
    std::string reason;
    const bool ok = psx::atomic_write_file(path, image, image_size, &reason);
    std::free(image);
    if (!ok)
        return fail("cannot write file");
    return true;
}

int png_create_rgb(const std::string& path, const u8* rgb, u32 width, u32 height, std::string* error)
{
    size_t image_size = 0;
    const char* why = nullptr;
    char* image = png_encode(rgb, width, height, &image_size, &why);
    if (!image) {
        if (error)
            *error = why;
        return -1;
    }
    // The three-way result of the atomic layer goes straight to the caller, and that layer gets
    // `error` directly, so it may be null here too.
    const int made = psx::atomic_create_file(path, image, image_size, error);
    std::free(image);
    return made;
}

const char* write_wide_png(const char* name, u32* width, u32* height)
{
    std::string path;
    if (!debug_output_path(name, &path, nullptr))
        return "bad path";
    g_renderer_coherence->sync_cpu();
    if (!gr_wide_supported())
        return "active backend has no wide compositor";
    const int extra = ws_nw_extra();
    if (extra < 1)
        return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.blanked || info.width <= 0 || info.height <= 0)
        return "display disabled";
    const u64 scale = gr_scale() < 1 ? 1 : static_cast<u64>(gr_scale());
    // The wide picture is the display width plus the extra columns: 320 + 106 at scale 2 gives w =
    // 852. A netplay viewport, when set, replaces both the width and the left edge.
    u64 source_width = static_cast<u64>(extra) + static_cast<u64>(info.width);
    int source_x = info.x;
    if (gpu_ws_netplay_local_viewport_width() > 0) {
        source_width = static_cast<u64>(gpu_ws_netplay_local_viewport_width());
        source_x = gpu_ws_netplay_local_viewport_base_x();
    }
    const u64 w = scale * source_width, h = scale * static_cast<u64>(info.height);
    if (source_width > kWideRowMax || static_cast<u64>(ws_nw_present_width()) > kWideRowMax || w * h > kPngMaxPixels)
        return "png encode failed";
    const u64 pitch = scale * kWideRowMax;  // pixels a row of the back end's buffer
    // The buffer is sized by the back end's widest row, not by w, and starts zeroed, so pixels the
    // back end leaves alone come out black.
    std::unique_ptr<u32[]> argb(new (std::nothrow) u32[pitch * h]());
    std::unique_ptr<u8[]> rgb(new (std::nothrow) u8[w * h * 3]);
    if (!argb || !rgb)
        return "alloc failed";
    if (gr_render_wide_display(argb.get(), static_cast<int>(pitch * 4), source_x, info.y, info.height) < 1)
        return "no wide surface for displayed buffer";
    for (u64 y = 0; y < h; ++y)
        for (u64 x = 0; x < w; ++x) {
            // Rows are `pitch` pixels apart in the source but w apart in the result. The top byte
            // of each pixel is dropped, and red, green and blue follow from high to low.
            const u32 p = argb[y * pitch + x];
            u8* out = &rgb[(y * w + x) * 3];
            out[0] = static_cast<u8>(p >> 16);
            out[1] = static_cast<u8>(p >> 8);
            out[2] = static_cast<u8>(p);
        }
    if (!png_save_rgb(path, rgb.get(), static_cast<u32>(w), static_cast<u32>(h), nullptr))
        return "png encode failed";
    if (width)
        *width = static_cast<u32>(w);
    if (height)
        *height = static_cast<u32>(h);
    return nullptr;
}

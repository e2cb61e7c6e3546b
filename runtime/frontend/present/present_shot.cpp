#include "frontend/present/present_shot.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "frontend/present/host_video.h"
#include "platform/atomic_file.h"
#include "platform/output_names.h"

namespace {

std::mutex s_present_shot_mtx;
std::string s_shot_folder;  // <writable>/screenshots, empty until set
char s_present_shot_path[512];
bool s_present_shot_pending = false;
std::atomic<int> s_present_shot_ok{0};
std::atomic<u32> s_present_shot_seq{0};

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

int request_shot(const char* name, size_t max_name)
{
    if (!name || !name[0] || g_headless || g_vk_active)
        return 0;
    if (std::strlen(name) >= max_name || !platform_bare_file_name(name)) {
        std::fprintf(stderr, "kivrel: screenshot name refused (a bare file name is required): %.64s\n", name);
        return 0;
    }
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(s_present_shot_mtx);
        folder = s_shot_folder;
    }
    if (folder.empty() || !platform_ensure_plain_folder(folder)) {
        std::fprintf(stderr, "kivrel: screenshot folder unavailable: %s\n", folder.empty() ? "(none)" : folder.c_str());
        return 0;
    }
    const std::string path = folder + "/" + name;
    if (path.size() >= sizeof(s_present_shot_path) || !platform_output_target_allowed(path.c_str())) {
        std::fprintf(stderr, "kivrel: screenshot target refused: %s\n", path.c_str());
        return 0;
    }
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    std::memcpy(s_present_shot_path, path.c_str(), path.size() + 1);
    s_present_shot_pending = true;
    return 1;
}

}  // namespace

void present_shot_set_folder(const char* writable_dir)
{
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    s_shot_folder = writable_dir && writable_dir[0] ? std::string(writable_dir) + "/screenshots" : std::string();
}

int present_shot_request(const char* name) { return request_shot(name, sizeof(s_present_shot_path)); }

int psx_video_telemetry_capture(const char* name) { return request_shot(name, 512); }

int present_shot_take(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending)
        return 0;
    s_present_shot_pending = false;
    const size_t n = std::strlen(s_present_shot_path);
    if (n >= static_cast<size_t>(size)) {
        // A cut path would name another file: the request fails instead, and its requester stops waiting.
        s_present_shot_ok.store(0, std::memory_order_relaxed);
        s_present_shot_seq.fetch_add(1, std::memory_order_release);
        return 0;
    }
    std::memcpy(buffer, s_present_shot_path, n + 1);
    return 1;
}

void present_shot_done(int ok)
{
    s_present_shot_ok.store(ok != 0 ? 1 : 0, std::memory_order_relaxed);
    s_present_shot_seq.fetch_add(1, std::memory_order_release);
}

u32 present_shot_seq() { return s_present_shot_seq.load(std::memory_order_acquire); }
int present_shot_ok() { return s_present_shot_ok.load(std::memory_order_relaxed); }

void png_chunk(FILE* file, const char type[4], const u8* data, u32 length)
{
    u8 head[8];
    put_be32(head, length);
    std::memcpy(head + 4, type, 4);
    std::fwrite(head, 1, 8, file);
    u32 crc = crc32_update(0xFFFFFFFFu, type, 4);
    if (length) {
        std::fwrite(data, 1, length, file);
        crc = crc32_update(crc, data, length);
    }
    u8 tail[4];
    put_be32(tail, ~crc);
    std::fwrite(tail, 1, 4, file);
}

bool present_png_write_rgb(const char* path, const u8* rgb, int w, int h)
{
    if (!path || !rgb || w <= 0 || h <= 0)
        return false;
    const size_t row = static_cast<size_t>(w) * 3 + 1;
    std::vector<u8> raw(row * h);
    for (int y = 0; y < h; ++y) {
        raw[y * row] = 0;  // filter: none
        std::memcpy(&raw[y * row + 1], rgb + static_cast<size_t>(y) * w * 3, row - 1);
    }
    std::vector<u8> z;
    z.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
    z.push_back(0x78);
    z.push_back(0x01);
    size_t at = 0;
    do {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<u8>(n));
        z.push_back(static_cast<u8>(n >> 8));
        z.push_back(static_cast<u8>(~n));
        z.push_back(static_cast<u8>(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    u8 sum[4];
    put_be32(sum, adler32(raw.data(), raw.size()));
    z.insert(z.end(), sum, sum + 4);

    if (!platform_output_target_allowed(path))
        return false;
    char* image = nullptr;
    size_t image_size = 0;
    FILE* f = open_memstream(&image, &image_size);
    if (!f)
        return false;
    static const u8 signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::fwrite(signature, 1, 8, f);
    u8 ihdr[13];
    put_be32(ihdr, static_cast<u32>(w));
    put_be32(ihdr + 4, static_cast<u32>(h));
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // RGB
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering
    ihdr[12] = 0;  // no interlace
    png_chunk(f, "IHDR", ihdr, 13);
    png_chunk(f, "IDAT", z.data(), static_cast<u32>(z.size()));
    png_chunk(f, "IEND", nullptr, 0);
    bool ok = std::ferror(f) == 0;
    ok = std::fclose(f) == 0 && ok;
    ok = ok && psx::atomic_write_file(path, image, image_size);
    std::free(image);
    return ok;
}

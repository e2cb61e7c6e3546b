/*
 * Hands one screenshot path from a requesting thread to the presenter through a single
 * mutex-guarded slot, and hands the outcome back through two atomics. A request checks the name
 * and folder, builds the full path and marks it pending; the presenter takes it, writes the image
 * and reports completion. A requester should read the sequence before asking, since a change from
 * that value is what tells it the result is ready.
 */
#include "frontend/present/present_shot.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "debug/png_writer.h"
#include "frontend/present/video_state.h"
#include "platform/output_names.h"

namespace {

// Guards the folder, the path and the pending flag; the result and sequence are atomics read
// without it.
std::mutex s_present_shot_mtx;
std::string s_shot_folder;  // <writable>/screenshots, empty until set
char s_present_shot_path[512];
bool s_present_shot_pending = false;
std::atomic<int> s_present_shot_ok{0};
std::atomic<u32> s_present_shot_seq{0};

int request_shot(const char* name, size_t max_name)
{
    if (!name || !name[0] || video_state().headless || video_state().vk_active)
        return 0;
    if (std::strlen(name) >= max_name || !platform_bare_file_name(name)) {
        std::fprintf(stderr, "kivrel: screenshot name refused (a bare file name is required): %.64s\n", name);
        return 0;
    }
    // The folder is copied out so that the file system checks below run without the lock, which
    // the presenter also takes.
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
    // The longest path accepted is 511 characters, leaving one byte for the terminator: a
    // 500-character folder, the slash and an 11-character name make 512 and are refused.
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
    // Cleared before the length check, so a path that does not fit is reported once and not taken
    // again by the next present.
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

int present_shot_pending()
{
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    return s_present_shot_pending ? 1 : 0;
}

void present_shot_done(int ok)
{
    // The result is stored before the release increment, so a reader whose acquire load sees the
    // new sequence also sees this result.
    s_present_shot_ok.store(ok != 0 ? 1 : 0, std::memory_order_relaxed);
    s_present_shot_seq.fetch_add(1, std::memory_order_release);
}

u32 present_shot_seq() { return s_present_shot_seq.load(std::memory_order_acquire); }
int present_shot_ok() { return s_present_shot_ok.load(std::memory_order_relaxed); }

bool present_png_write_rgb(const char* path, const u8* rgb, int w, int h)
{
    // Sizes are checked while still signed, because -1 cast to u32 would become 4294967295.
    if (!path || !rgb || w <= 0 || h <= 0)
        return false;
    return png_save_rgb(path, rgb, static_cast<u32>(w), static_cast<u32>(h), nullptr);
}

int present_png_create_rgb(const char* path, const u8* rgb, int w, int h)
{
    if (!path || !path[0] || !rgb || w <= 0 || h <= 0)
        return -1;
    return png_create_rgb(path, rgb, static_cast<u32>(w), static_cast<u32>(h), nullptr);
}

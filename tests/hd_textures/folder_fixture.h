// A folder-format pack that a test writes (replacement files named by keys the test builds from its own
// VRAM), and that VRAM.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hd_test_images.h"
#include "hd_textures/folder_pack.h"
#include "hd_textures/folder_pack_record.h"

namespace folder_test {

struct Vram {
    std::vector<u16> words = std::vector<u16>(1024 * 512, 0);

    // Fills a rectangle with a pattern of its own.
    void fill(u32 x, u32 y, u32 w, u32 h, u16 seed)
    {
        for (u32 r = 0; r < h; r++)
            for (u32 c = 0; c < w; c++)
                words[((y + r) & 511) * 1024 + ((x + c) & 1023)] = static_cast<u16>(seed * 977 + r * 31 + c);
    }
    u64 hash(u32 x, u32 y, u32 w, u32 h) const
    {
        return folder_texture_hash_rect(words.data(), words.size(), x, y, w, h);
    }
    u64 palette(u32 clut_x, u32 clut_y, u32 n) const
    {
        return folder_texture_hash_words_le(words.data() + clut_y * 1024 + clut_x, n);
    }
};

// An upload key of C16 texels over a whole w x h upload.
inline FolderTextureKey upload_key(u64 hash, u16 w, u16 h)
{
    FolderTextureKey k = {};
    k.texture_hash = hash;
    k.width = w;
    k.height = h;
    k.region_width = w;
    k.region_height = h;
    k.mode = 2;
    return k;
}

inline std::string name_of(const FolderTextureKey& key) { return folder_pack::stem(key) + ".png"; }

struct Pack {
    TempDir dir;
    FolderTexturePack* pack = nullptr;

    explicit Pack(const std::vector<std::string>& files, const std::string& config = "")
    {
        for (const std::string& f : files)
            hd_test::write(dir.file("pack/replacements/" + f), {1});
        std::filesystem::create_directories(dir.file("pack/replacements"));
        if (!config.empty())
            hd_test::write_text(dir.file("pack/config.yaml"), config);
        char error[256];
        EXPECT_EQ(folder_texture_pack_create(dir.file("pack").c_str(), &pack, error, sizeof error), 1) << error;
    }
    ~Pack() { folder_texture_pack_destroy(pack); }
};

inline HdTextureDrawQuery query(const Vram& vram, u8 mode, u16 page_x, u16 page_y, u8 u_min, u8 u_max, u8 v_min,
                                u8 v_max, u16 clut_x = 0, u16 clut_y = 0)
{
    HdTextureDrawQuery q = {};
    q.page_x = page_x;
    q.page_y = page_y;
    q.mode = mode;
    q.u_min = u_min;
    q.u_max = u_max;
    q.v_min = v_min;
    q.v_max = v_max;
    q.clut_x = clut_x;
    q.clut_y = clut_y;
    q.vram = vram.words.data();
    q.vram_words = vram.words.size();
    return q;
}

// Stands in for a pack's worker thread until released: jobs and requests queue up and none is served, so
// a test sees the queues as the real worker would find them. Release ends the stand-in and starts the
// real worker on what is queued.
struct HeldWorker {
    folder_pack::Worker& w;
    bool released = false;

    explicit HeldWorker(FolderTexturePack* pack) : w(*pack->worker)
    {
        std::lock_guard<std::mutex> guard(w.mutex);
        w.thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(w.mutex);
            w.wake.wait(lock, [this] { return released || w.stop; });
        });
    }
    ~HeldWorker()
    {
        if (!released)
            release();
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> guard(w.mutex);
            released = true;
        }
        w.wake.notify_all();
        w.thread.join();
        std::lock_guard<std::mutex> guard(w.mutex);
        folder_pack::start_worker(w);
    }
    // A dump job of a w x h image of one byte value, as finalizing a record queues it; with the mutex held.
    void queue_job(const std::string& path, u32 width, u32 height, u8 value = 0x5A)
    {
        auto image = std::make_shared<folder_pack::Image>();
        image->width = width;
        image->height = height;
        image->pixels.assign(static_cast<size_t>(width) * height * 4, value);
        w.queued_dump_bytes += image->pixels.size();
        w.dump_queue.push_back({path, std::move(image)});
    }
    // Takes the oldest job off the queue as the worker would, without writing it; with the mutex held.
    void serve_one()
    {
        w.queued_dump_bytes -= w.dump_queue.front().image->pixels.size();
        w.dump_queue.pop_front();
        w.wake.notify_all();
    }
};

}  // namespace folder_test

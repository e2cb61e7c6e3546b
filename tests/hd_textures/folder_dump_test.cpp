// Texture dumping in a folder-format pack: which draws are recorded, what the written PNG holds and is
// named, and how a failed write stops dumping until it is reset.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "folder_fixture.h"

namespace {

namespace fs = std::filesystem;
using folder_test::query;

// A pack with the given "config.yaml" over a VRAM the tests fill and upload.
struct DumpPack {
    folder_test::Pack pack;
    folder_test::Vram vram;

    explicit DumpPack(const std::string& config = "") : pack({}, config) {}

    void upload(u32 x, u32 y, u32 w, u32 h)
    {
        ASSERT_EQ(folder_texture_pack_track_upload(pack.pack, x, y, w, h, vram.words.data(), vram.words.size()), 1);
    }

    int offer(const HdTextureDrawQuery& q, int semi = 0)
    {
        char message[256] = {};
        const int result = folder_texture_pack_dump_draw(pack.pack, &q, semi, message, sizeof message);
        last_message = message;
        return result;
    }

    int flush()
    {
        char message[256] = {};
        const int result = folder_texture_pack_flush_dumps(pack.pack, message, sizeof message);
        last_message = message;
        return result;
    }

    std::vector<std::string> dumps() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(pack.dir.file("pack/dumps"), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The pixels of a dump, as RGBA.
    std::vector<u8> pixels(const std::string& name, int* w, int* h) const
    {
        int channels = 0;
        unsigned char* data = stbi_load(pack.dir.file("pack/dumps/" + name).c_str(), w, h, &channels, 4);
        std::vector<u8> out;
        if (data)
            out.assign(data, data + static_cast<size_t>(*w) * *h * 4);
        stbi_image_free(data);
        return out;
    }

    std::string last_message;
};

TEST(FolderDump, ADrawIsRecordedOnceForEachNewRegionOrSemiTransparency)
{
    DumpPack p;
    p.vram.fill(0, 0, 16, 16, 3);  // P4 texels: 64 x 16
    p.upload(0, 0, 16, 16);
    EXPECT_EQ(p.offer(query(p.vram, 0, 0, 0, 0, 63, 0, 15, 8, 300)), 0) << "a CLUT column off the 16 grid";
    const HdTextureDrawQuery q = query(p.vram, 0, 0, 0, 0, 63, 0, 15, 16, 300);
    EXPECT_EQ(p.offer(q), 1);
    EXPECT_EQ(p.offer(q), 0) << "nothing new";
    EXPECT_EQ(p.offer(q, 1), 1) << "now also semi-transparent";
    EXPECT_EQ(p.offer(query(p.vram, 0, 0, 0, 0, 31, 0, 7, 16, 300)), 0) << "inside the recorded region";
    EXPECT_EQ(p.flush(), 1) << p.last_message;
    ASSERT_EQ(p.dumps().size(), 1u);
    FolderTextureKey key;
    ASSERT_EQ(folder_texture_parse_name(p.dumps()[0].c_str(), &key), 1) << p.dumps()[0];
    EXPECT_EQ(key.mode, 0);
    EXPECT_EQ(key.region_width, 64);
    EXPECT_EQ(key.semi_transparent, 1);
    EXPECT_EQ(key.texture_hash, p.vram.hash(0, 0, 16, 16));
    EXPECT_EQ(p.flush(), 1) << "flushing with nothing queued";
}

TEST(FolderDump, AlphaFollowsTheColourWordAndTheDrawsSemiTransparency)
{
    struct Case {
        const char* config;
        int semi;
        u8 alpha_zero, alpha_top_bit, alpha_plain;
        bool named_st;
    } cases[] = {
        {"DumpC16Textures: true\n", 1, 0, 143, 255, true},
        {"DumpC16Textures: true\n", 0, 0, 255, 255, false},
        {"DumpC16Textures: true\nDumpTextureForceAlphaChannel: true\n", 1, 255, 255, 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config + std::to_string(c.semi));
        DumpPack p(c.config);
        for (u32 i = 0; i < 16 * 16; ++i)
            p.vram.words[(i / 16) * 1024 + i % 16] = i % 3 == 0 ? 0x0000 : i % 3 == 1 ? 0x8000 : 0x7C1F;
        p.upload(0, 0, 16, 16);
        ASSERT_EQ(p.offer(query(p.vram, 2, 0, 0, 0, 15, 0, 15), c.semi), 1);
        ASSERT_EQ(p.flush(), 1) << p.last_message;
        ASSERT_EQ(p.dumps().size(), 1u);
        const std::string name = p.dumps()[0];
        EXPECT_EQ(name.find("-ST") != std::string::npos || name.find("STC16") != std::string::npos, c.named_st) << name;
        int w = 0, h = 0;
        const std::vector<u8> px = p.pixels(name, &w, &h);
        ASSERT_EQ(w, 16);
        ASSERT_EQ(h, 16);
        EXPECT_EQ(px[3], c.alpha_zero);
        EXPECT_EQ(px[4 + 3], c.alpha_top_bit);
        EXPECT_EQ((std::vector<u8>(px.begin() + 8, px.begin() + 12)), (std::vector<u8>{255, 0, 255, c.alpha_plain}));
    }
}

TEST(FolderDump, AReducedPaletteNamesTheIndicesUsedAndHashesFromEntryZero)
{
    DumpPack p;
    for (u32 r = 0; r < 16; ++r)
        for (u32 c = 0; c < 16; ++c)
            p.vram.words[r * 1024 + c] = static_cast<u16>(0x3333 + ((c + r) % 3) * 0x1111);  // indices 3 to 5
    for (u32 i = 0; i < 16; ++i)
        p.vram.words[300 * 1024 + 16 + i] = static_cast<u16>(0x100 + i);
    p.upload(0, 0, 16, 16);
    ASSERT_EQ(p.offer(query(p.vram, 0, 0, 0, 0, 63, 0, 15, 16, 300)), 1);
    ASSERT_EQ(p.flush(), 1);
    ASSERT_EQ(p.dumps().size(), 1u);
    FolderTextureKey key;
    ASSERT_EQ(folder_texture_parse_name(p.dumps()[0].c_str(), &key), 1);
    EXPECT_NE(p.dumps()[0].find("-P3-5"), std::string::npos) << p.dumps()[0];
    EXPECT_EQ(key.palette_hash, p.vram.palette(16, 300, 3));
}

TEST(FolderDump, TexturePagesAreCapturedOncePerPaletteAndShareOneForC16)
{
    DumpPack p("DumpTexturePages: true\nDumpC16Textures: true\n");
    p.vram.fill(0, 0, 256, 256, 8);
    p.vram.fill(16, 300, 256, 2, 9);  // two palettes that differ
    for (const u16 clut_y : {300, 301})
        EXPECT_EQ(p.offer(query(p.vram, 1, 0, 0, 0, 63, 0, 63, 16, clut_y)), 1) << clut_y;
    EXPECT_EQ(p.pack.pack->page_sources.size(), 2u) << "one page source for each CLUT";
    EXPECT_EQ(p.offer(query(p.vram, 1, 0, 0, 0, 31, 0, 31, 16, 300)), 0) << "inside what the first recorded";
    for (const u8 u_max : {63, 127})
        EXPECT_EQ(p.offer(query(p.vram, 2, 0, 0, 0, u_max, 0, 63)), 1);
    EXPECT_EQ(p.pack.pack->page_sources.size(), 3u) << "C16 draws of one page share its source";
    ASSERT_EQ(p.flush(), 1) << p.last_message;
    ASSERT_EQ(p.dumps().size(), 3u);
    for (const std::string& name : p.dumps())
        EXPECT_EQ(name.rfind("texpage-", 0), 0u) << name;
}

// A game that uploads a new texture to one place each frame and draws it: every texture is dumped once,
// however often it is drawn. 15-bit textures only when the pack's config.yaml asks for them.
TEST(FolderDump, ANewTextureDrawnEachFrameIsDumpedOncePerTexture)
{
    struct Kind {
        const char* name;
        std::string config;
        u8 mode;
        u32 words;  // of one 128-texel row
        size_t dumps;
    } kinds[] = {
        {"15-bit, asked for", "DumpC16Textures: true\n", 2, 128, 12},
        {"15-bit, by default", "", 2, 128, 0},
        {"8-bit", "", 1, 64, 12},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        DumpPack p(k.config);
        p.vram.fill(0, 300, 256, 1, 7);  // the 8-bit texture's palette
        for (u16 frame = 0; frame < 12; ++frame) {
            p.vram.fill(512, 0, k.words, 128, static_cast<u16>(100 + frame));
            p.upload(512, 0, k.words, 128);
            for (int draw = 0; draw < 3; ++draw)
                p.offer(query(p.vram, k.mode, 512, 0, 0, 127, 0, 127, 0, 300));
        }
        ASSERT_EQ(p.flush(), 1) << p.last_message;
        EXPECT_EQ(p.dumps().size(), k.dumps);
        EXPECT_EQ(p.pack.pack->dumped_textures, k.dumps);
    }
}

TEST(FolderDump, RegionsBelowTheThresholdAreNotDumped)
{
    DumpPack p("DumpC16Textures: true\n");
    p.vram.fill(0, 0, 15, 16, 4);
    p.upload(0, 0, 15, 16);
    EXPECT_EQ(p.offer(query(p.vram, 2, 0, 0, 0, 14, 0, 15)), 1) << "recorded";
    EXPECT_EQ(p.flush(), 1);
    EXPECT_TRUE(p.dumps().empty()) << "15 texels wide, under the threshold of 16";
}

TEST(FolderDump, AFailedWriteStopsDumpingUntilAReset)
{
    DumpPack p("DumpC16Textures: true\n");
    fs::remove_all(p.pack.dir.file("pack/dumps"));
    hd_test::write_text(p.pack.dir.file("pack/dumps"), "a file where the folder should be");
    p.vram.fill(0, 0, 16, 16, 5);
    p.upload(0, 0, 16, 16);
    ASSERT_EQ(p.offer(query(p.vram, 2, 0, 0, 0, 15, 0, 15)), 1);
    EXPECT_EQ(p.flush(), -1);
    EXPECT_EQ(p.last_message.rfind("cannot create texture dump directory: ", 0), 0u) << p.last_message;
    EXPECT_EQ(p.offer(query(p.vram, 2, 0, 0, 0, 15, 0, 15), 1), -1) << "every draw answers the failure";

    fs::remove(p.pack.dir.file("pack/dumps"));
    folder_texture_pack_reset_dump(p.pack.pack);
    EXPECT_EQ(p.offer(query(p.vram, 2, 0, 0, 0, 15, 0, 15), 1), 1);
    EXPECT_EQ(p.flush(), 1) << p.last_message;
    EXPECT_EQ(p.dumps().size(), 1u);
}

TEST(FolderDump, AnExistingFileIsKeptAndDestroyingThePackWritesWhatWasObserved)
{
    auto p = std::make_unique<DumpPack>("DumpC16Textures: true\n");
    const std::string dumps = p->pack.dir.file("pack/dumps");
    for (u32 i = 0; i < 3; ++i) {
        p->vram.fill(32 * i, 0, 16, 16, static_cast<u16>(6 + i));
        p->upload(32 * i, 0, 16, 16);
        ASSERT_EQ(p->offer(query(p->vram, 2, 0, 0, static_cast<u8>(32 * i), static_cast<u8>(32 * i + 15), 0, 15)), 1);
    }
    ASSERT_EQ(p->flush(), 1);
    const std::vector<std::string> names = p->dumps();
    ASSERT_EQ(names.size(), 3u);
    // A repainted file under a dump's name stays as it is when the same texture is dumped again.
    hd_test::write_text(dumps + "/" + names[0], "repainted");
    folder_texture_pack_reset_dump(p->pack.pack);
    // Dumped again after the reset: the first as before (its name is taken by the repainted file), the
    // others semi-transparently now, under new names.
    for (u32 i = 0; i < 3; ++i)
        ASSERT_EQ(p->offer(query(p->vram, 2, 0, 0, static_cast<u8>(32 * i), static_cast<u8>(32 * i + 15), 0, 15),
                           i == 0 ? 0 : 1),
                  1);
    folder_texture_pack_destroy(p->pack.pack);
    p->pack.pack = nullptr;
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(dumps))
        after.push_back(e.path().filename().string());
    EXPECT_EQ(after.size(), 5u) << "two more, written before the pack went";
    std::FILE* f = std::fopen((dumps + "/" + names[0]).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, 9, f), 9u);
    std::fclose(f);
    EXPECT_STREQ(text, "repainted");
}

// Finalizing waits for room behind the worker: at most 8 jobs and 32 MiB queued. With the worker held,
// the ninth job, or one that would take the queue past 32 MiB, is queued only once a job is served;
// the eighth, or one that brings the queue to 32 MiB exactly, at once.
TEST(FolderDump, TheNinthJobOrOneBeyond32MiBQueuedWaitsForTheWorker)
{
    constexpr u32 kJobBytes = 16 * 16 * 4;  // the draw's dump
    struct Case {
        const char* what;
        u32 held_jobs, held_width, held_height;
        bool waits;
    } cases[] = {
        {"the ninth job", 8, 1, 1, true},
        {"the eighth job", 7, 1, 1, false},
        {"beyond 32 MiB", 1, 2048, 4096, true},
        {"32 MiB exactly", 1, 1, ((32u << 20) - kJobBytes) / 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DumpPack p("DumpC16Textures: true\n");
        p.vram.fill(0, 0, 16, 16, 5);
        p.upload(0, 0, 16, 16);
        FolderTexturePack* pack = p.pack.pack;
        folder_test::HeldWorker held(pack);
        folder_pack::Worker& w = held.w;
        {
            std::lock_guard<std::mutex> guard(w.mutex);
            for (u32 i = 0; i < c.held_jobs; ++i)
                held.queue_job(p.pack.dir.file("pack/dumps/held-" + std::to_string(i) + ".png"), c.held_width,
                               c.held_height);
        }
        ASSERT_EQ(p.offer(query(p.vram, 2, 0, 0, 0, 15, 0, 15)), 1);
        int checkpoint = 0;
        std::thread dumper([&] { checkpoint = folder_texture_pack_checkpoint_dumps(pack, nullptr, 0); });
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            if (c.waits) {
                // Only a served job lets a waiting finalization on: a short look for it going on anyway.
                EXPECT_FALSE(
                    w.wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return pack->dumped_textures > 0; }));
                EXPECT_EQ(w.dump_queue.size(), c.held_jobs);
                held.serve_one();
            }
            // The bound only keeps a finalization that never goes on from hanging the test: it is then
            // let go with a worker failure.
            if (!w.wake.wait_for(lock, std::chrono::seconds(20), [&] { return pack->dumped_textures == 1; })) {
                ADD_FAILURE() << "the job was never queued";
                w.worker_error = "given up";
                w.wake.notify_all();
                lock.unlock();
                dumper.join();
                return;
            }
            EXPECT_EQ(w.dump_queue.back().path.rfind(p.pack.dir.file("pack/dumps/texupload-C16-"), 0), 0u)
                << w.dump_queue.back().path;
            while (w.dump_queue.size() > 1)
                held.serve_one();  // the held jobs are never written
        }
        dumper.join();
        EXPECT_EQ(checkpoint, 1);
        held.release();
        EXPECT_EQ(p.flush(), 1) << p.last_message;
        ASSERT_EQ(p.dumps().size(), 1u);
        EXPECT_EQ(p.dumps()[0].rfind("texupload-C16-", 0), 0u) << p.dumps()[0];
    }
}

// A dumped name is not dumped again while it is among the last 8,192 names queued: after 8,193 the
// first may be dumped again, after 8,192 not yet. The names in between are the test's own, put straight
// into the pack's history.
TEST(FolderDump, TheFirstNameMayBeDumpedAgainAfter8193Names)
{
    struct Case {
        size_t between;
        bool again;
    } cases[] = {{8190, false}, {8191, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        DumpPack p("DumpC16Textures: true\n");
        p.vram.fill(0, 0, 16, 16, 5);
        p.vram.fill(32, 0, 16, 16, 6);
        p.upload(0, 0, 16, 16);
        p.upload(32, 0, 16, 16);
        const HdTextureDrawQuery first = query(p.vram, 2, 0, 0, 0, 15, 0, 15);
        const HdTextureDrawQuery other = query(p.vram, 2, 0, 0, 32, 47, 0, 15);
        ASSERT_EQ(p.offer(first), 1);
        ASSERT_EQ(p.flush(), 1) << p.last_message;
        ASSERT_EQ(p.dumps().size(), 1u);
        const std::string first_file = p.pack.dir.file("pack/dumps/" + p.dumps()[0]);
        fs::remove(first_file);
        ASSERT_EQ(p.offer(first), 1);
        ASSERT_EQ(p.flush(), 1);
        EXPECT_FALSE(fs::exists(first_file)) << "a name is dumped once";

        folder_pack::DumpHistory& history = *p.pack.pack->dump_history;
        for (size_t i = 0; i < c.between; ++i) {
            const std::string name = "between-" + std::to_string(i);
            history.names.insert(name);
            history.order.push_back(name);
        }
        ASSERT_EQ(p.offer(other), 1);
        ASSERT_EQ(p.flush(), 1);
        EXPECT_EQ(p.dumps().size(), 1u) << "the other texture";
        ASSERT_EQ(p.offer(first), 1);
        ASSERT_EQ(p.flush(), 1);
        EXPECT_EQ(fs::exists(first_file), c.again);
        EXPECT_EQ(history.names.size(), 8192u);
    }
}

}  // namespace

// Folder-format source tracking: snapshots of uploads, writes that cut or drop them, coalescing of
// strips, the bounds, copies, and carrying the tracking to a reopened pack.
#include <gtest/gtest.h>

#include "folder_fixture.h"

namespace KV_TEST_FILE {

using folder_pack::Rect;
using folder_test::Pack;
using folder_test::Vram;

// Drives the folder pack's tracking calls with a block of 16-bit words laid out 1024 to a row,
// then reads the pack's own fields to see what was kept. An accepted upload becomes a record in
// `uploads` that points at a hashed snapshot in `sources`, and `snapshot_bytes` holds the total
// size of the snapshots. Writes, copies and the bounds then cut, replace or drop records, and a
// snapshot goes once no record holds it. The revision is the outward sign that tracking changed,
// so several tests read it before and after a call.
const u16* kNoVram = nullptr;

std::vector<Rect> records(const FolderTexturePack* pack)
{
    std::vector<Rect> out;
    for (const auto& u : pack->uploads)
        out.push_back(u.rect);
    return out;
}

bool same(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// Compares position by position, so the order of the records counts as well as their rectangles.
void expect_records(const FolderTexturePack* pack, const std::vector<Rect>& want)
{
    const std::vector<Rect> got = records(pack);
    // A failed ASSERT_EQ returns from this helper only, and the calling test carries on. Stopping
    // here keeps `want[i]` in range below.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_TRUE(same(got[i], want[i]))
            << "record " << i << ": " << got[i].x << "," << got[i].y << " " << got[i].w << "x" << got[i].h;
}

TEST(FolderTracking, UploadsAreSnapshotsAndRefusedOnesChangeNothing)
{
    Pack p({});
    Vram vram;
    vram.fill(100, 50, 64, 32, 1);
    ASSERT_EQ(folder_texture_pack_track_upload(p.pack, 100, 50, 64, 32, vram.words.data(), vram.words.size()), 1);
    ASSERT_EQ(p.pack->sources.size(), 1u);
    EXPECT_EQ(p.pack->sources[0]->hash, vram.hash(100, 50, 64, 32));
    // Two bytes for each 16-bit word: 64 * 32 * 2 = 4096.
    EXPECT_EQ(p.pack->snapshot_bytes, 64u * 32 * 2);
    const u64 revision = folder_texture_pack_revision(p.pack);
    // Refused in turn: a zero width, a right edge at 1000 + 25 = 1025 when a row ends at 1024,
    // null words, a word count one short even though the rectangle lies in the first four rows,
    // and a null pack.
    EXPECT_EQ(folder_texture_pack_track_upload(p.pack, 0, 0, 0, 4, vram.words.data(), vram.words.size()), 0);
    EXPECT_EQ(folder_texture_pack_track_upload(p.pack, 1000, 0, 25, 4, vram.words.data(), vram.words.size()), 0);
    EXPECT_EQ(folder_texture_pack_track_upload(p.pack, 0, 0, 4, 4, kNoVram, vram.words.size()), 0);
    EXPECT_EQ(folder_texture_pack_track_upload(p.pack, 0, 0, 4, 4, vram.words.data(), vram.words.size() - 1), 0);
    EXPECT_EQ(folder_texture_pack_track_upload(nullptr, 0, 0, 4, 4, vram.words.data(), vram.words.size()), 0);
    EXPECT_EQ(folder_texture_pack_revision(p.pack), revision) << "nothing tracked was touched";
    EXPECT_EQ(p.pack->uploads.size(), 1u);

    // An invalidation that touches nothing keeps the revision; one that does raises it once.
    folder_texture_pack_invalidate(p.pack, 500, 400, 10, 10);
    EXPECT_EQ(folder_texture_pack_revision(p.pack), revision);
    // One word at the upload's corner is enough: with no splits configured the whole 64x32 record
    // goes, not just the word written.
    folder_texture_pack_invalidate(p.pack, 100, 50, 1, 1);
    EXPECT_EQ(folder_texture_pack_revision(p.pack), revision + 1);
    EXPECT_TRUE(p.pack->uploads.empty());
    EXPECT_TRUE(p.pack->sources.empty()) << "a source nothing holds is retired";
    EXPECT_EQ(p.pack->snapshot_bytes, 0u);
}

TEST(FolderTracking, AWrappingWriteTouchesAllFourCorners)
{
    Pack p({});
    Vram vram;
    // The write below starts at 1000,500 and is 48x24, so it covers columns 1000-1023 and 0-23 and
    // rows 500-511 and 0-11. Each rectangle here is one of the four areas that result.
    const Rect corners[] = {{1000, 500, 24, 12}, {0, 500, 24, 12}, {1000, 0, 24, 12}, {0, 0, 24, 12}};
    for (const Rect& r : corners)
        ASSERT_EQ(folder_texture_pack_track_upload(p.pack, r.x, r.y, r.w, r.h, vram.words.data(), vram.words.size()),
                  1);
    // Near misses: the first starts at column 24, just past the wrapped columns, and the second
    // ends at row 499, just above the write. Both must survive, which catches a wrap that reaches
    // one too far.
    const Rect beside[] = {{24, 0, 8, 12}, {1000, 488, 24, 12}};
    for (const Rect& r : beside)
        ASSERT_EQ(folder_texture_pack_track_upload(p.pack, r.x, r.y, r.w, r.h, vram.words.data(), vram.words.size()),
                  1);
    folder_texture_pack_invalidate(p.pack, 1000, 500, 48, 24);
    expect_records(p.pack, {beside[0], beside[1]});

    // A write wider than VRAM resets everything, raising the revision once.
    const u64 revision = folder_texture_pack_revision(p.pack);
    folder_texture_pack_invalidate(p.pack, 0, 0, 1025, 1);
    EXPECT_TRUE(p.pack->uploads.empty());
    EXPECT_TRUE(p.pack->sources.empty());
    EXPECT_EQ(folder_texture_pack_revision(p.pack), revision + 1);
}

TEST(FolderTracking, WriteSplitsFollowTheOption)
{
    for (u16 splits : {0, 1}) {
        Pack p({}, "MaxVRAMWriteSplits: " + std::to_string(splits) + "\n");
        Vram vram;
        ASSERT_EQ(folder_texture_pack_track_upload(p.pack, 0, 0, 64, 64, vram.words.data(), vram.words.size()), 1);
        folder_texture_pack_invalidate(p.pack, 10, 20, 1, 1);
        if (splits == 0) {
            EXPECT_TRUE(p.pack->uploads.empty()) << "a write that touches a record drops it";
            continue;
        }
        // The pieces come in the order above, below, left, right. The full-width bands take rows
        // 0-19 and 21-63, and row 20 keeps columns 0-9 and 11-63. That is 1280 + 2752 + 10 + 53 =
        // 4095 words, all but the one written.
        expect_records(p.pack, {{0, 0, 64, 20}, {0, 21, 64, 43}, {0, 20, 10, 1}, {11, 20, 53, 1}});
        for (const auto& u : p.pack->uploads)
            EXPECT_EQ(u.splits, 1u);
        EXPECT_EQ(p.pack->sources.size(), 1u) << "the pieces share the one snapshot";
        // The count is kept per record and inherited by its pieces, so this piece has reached the
        // limit of 1 and is dropped whole. The other three are not touched by the write and stay.
        folder_texture_pack_invalidate(p.pack, 5, 5, 1, 1);  // inside the first piece, already split once
        expect_records(p.pack, {{0, 21, 64, 43}, {0, 20, 10, 1}, {11, 20, 53, 1}});
    }
}

TEST(FolderTracking, AdjacentStripsCoalesceUnlessADrawSampledThem)
{
    for (bool sampled : {false, true}) {
        Pack p({}, "MaxVRAMWriteCoalesceWidth: 64\n");
        Vram vram;
        vram.fill(0, 0, 128, 32, 3);
        ASSERT_EQ(folder_texture_pack_track_upload(p.pack, 0, 0, 64, 32, vram.words.data(), vram.words.size()), 1);
        if (sampled) {
            HdTextureDrawQuery q = folder_test::query(vram, 2, 0, 0, 0, 63, 0, 31);
            FolderTextureMatch parts[4];
            u64 count = 0;
            // The query matches no part, yet asking is enough to keep the two strips apart
            // afterwards.
            EXPECT_EQ(folder_texture_pack_match_parts(p.pack, &q, 0, parts, 4, &count), 0);
        }
        ASSERT_EQ(folder_texture_pack_track_upload(p.pack, 64, 0, 64, 32, vram.words.data(), vram.words.size()), 1);
        if (!sampled) {
            // The merged record is 128 wide, so the option's 64 does not limit the width of the
            // result. One new snapshot over both strips replaces the two separate ones.
            expect_records(p.pack, {{0, 0, 128, 32}});
            EXPECT_EQ(p.pack->uploads[0].source->hash, vram.hash(0, 0, 128, 32));
            EXPECT_EQ(p.pack->sources.size(), 1u);
            EXPECT_EQ(p.pack->snapshot_bytes, 128u * 32 * 2);
        } else {
            expect_records(p.pack, {{0, 0, 64, 32}, {64, 0, 64, 32}});
        }
    }
    // Without the option nothing coalesces.
    Pack plain({});
    Vram vram;
    ASSERT_EQ(folder_texture_pack_track_upload(plain.pack, 0, 0, 64, 32, vram.words.data(), vram.words.size()), 1);
    ASSERT_EQ(folder_texture_pack_track_upload(plain.pack, 64, 0, 64, 32, vram.words.data(), vram.words.size()), 1);
    EXPECT_EQ(plain.pack->uploads.size(), 2u);
}

TEST(FolderTracking, TheOldestSnapshotsMakeRoom)
{
    Pack p({});
    Vram vram;
    // Fills rows 0 to 7 with single words, 8 * 1024 = 8192 of them, no two at the same place, so
    // no upload overlaps an earlier one.
    for (u32 i = 0; i < 8192; i++)
        ASSERT_EQ(
            folder_texture_pack_track_upload(p.pack, i % 1024, i / 1024, 1, 1, vram.words.data(), vram.words.size()),
            1);
    ASSERT_EQ(p.pack->uploads.size(), 8192u);
    // Row 100 is clear of the filled rows, so the only reason for a record to leave is the limit
    // on their number.
    ASSERT_EQ(folder_texture_pack_track_upload(p.pack, 0, 100, 1, 1, vram.words.data(), vram.words.size()), 1);
    EXPECT_EQ(p.pack->uploads.size(), 8192u);
    EXPECT_EQ(p.pack->sources.size(), 8192u);
    EXPECT_EQ(p.pack->uploads.front().rect.x, 1u) << "the oldest went with its record";
    EXPECT_EQ(p.pack->uploads.back().rect.y, 100u);

    // The byte budget: a snapshot larger than all of it is refused with the message.
    Pack tight({}, "MaxHashCacheVRAMUsageMB: 1\n");
    // 1024 * 512 * 2 bytes is exactly 1 MB, so a snapshot that fills the budget to the last byte
    // is still accepted.
    EXPECT_EQ(folder_texture_pack_track_upload(tight.pack, 0, 0, 1024, 512, vram.words.data(), vram.words.size()), 1);
    Pack none({}, "MaxHashCacheVRAMUsageMB: 0\n");
    EXPECT_EQ(folder_texture_pack_track_upload(none.pack, 0, 0, 1, 1, vram.words.data(), vram.words.size()), 0);
    EXPECT_EQ(none.pack->tracking_error, "upload snapshot exceeds bounded authoring budget");
    FolderTexturePackInfo info;
    folder_texture_pack_get_info(none.pack, &info);
    EXPECT_STREQ(info.notes, "; upload snapshot exceeds bounded authoring budget");
}

TEST(FolderTracking, CopiesReCaptureTheUploadTheyWriteInto)
{
    for (bool convert : {true, false}) {
        Pack p({}, convert ? "ConvertCopiesToWrites: true\n" : "");
        Vram vram;
        vram.fill(0, 0, 256, 256, 5);
        vram.fill(512, 0, 32, 32, 9);
        ASSERT_EQ(folder_texture_pack_track_upload(p.pack, 0, 0, 256, 256, vram.words.data(), vram.words.size()), 1);
        ASSERT_EQ(folder_texture_pack_begin_copy(p.pack, 512, 0, 16, 16, 32, 32, vram.words.data(), vram.words.size()),
                  1);
        // The test moves the words itself, between begin and end: the pack only tracks the copy,
        // and `end_copy` has to be given the words as they are afterwards.
        for (u32 r = 0; r < 32; r++)
            std::copy_n(vram.words.begin() + r * 1024 + 512, 32, vram.words.begin() + (16 + r) * 1024 + 16);
        // Read after `begin_copy`, so the single step checked below belongs to `end_copy` alone.
        const u64 revision = folder_texture_pack_revision(p.pack);
        ASSERT_EQ(folder_texture_pack_end_copy(p.pack, vram.words.data(), vram.words.size()), 1);
        EXPECT_EQ(folder_texture_pack_revision(p.pack), revision + 1);
        if (convert) {
            expect_records(p.pack, {{0, 0, 256, 256}});
            EXPECT_EQ(p.pack->uploads[0].source->hash, vram.hash(0, 0, 256, 256)) << "the words after the copy";
            // The re-captured snapshot stands last in `sources`, as a fresh upload's would.
            EXPECT_EQ(p.pack->sources.back(), p.pack->uploads[0].source);
        } else {
            EXPECT_TRUE(p.pack->uploads.empty()) << "cut like any write";
        }
        // The first `end_copy` used up the pending copy, so a second one has nothing to finish.
        EXPECT_EQ(folder_texture_pack_end_copy(p.pack, vram.words.data(), vram.words.size()), 0) << "no begin";
    }
    Pack p({});
    Vram vram;
    EXPECT_EQ(folder_texture_pack_end_copy(p.pack, vram.words.data(), vram.words.size()), 0);
    // The source would end at column 1032, past the row's 1024. Unlike an invalidation, a copy is
    // refused here rather than wrapped.
    EXPECT_EQ(folder_texture_pack_begin_copy(p.pack, 1000, 0, 0, 0, 32, 1, vram.words.data(), vram.words.size()), 0);
    EXPECT_EQ(folder_texture_pack_begin_copy(p.pack, 0, 0, 0, 0, 1, 1, kNoVram, vram.words.size()), 0);
}

TEST(FolderTracking, TrackingCarriesOverToAReopenedPack)
{
    Pack p({}, "MaxVRAMWriteSplits: 4\n");
    Vram vram;
    vram.fill(0, 0, 64, 64, 2);
    ASSERT_EQ(folder_texture_pack_track_upload(p.pack, 0, 0, 64, 64, vram.words.data(), vram.words.size()), 1);
    // Cuts the upload into several records over one snapshot, so the carry-over has sharing to
    // preserve.
    folder_texture_pack_invalidate(p.pack, 10, 10, 4, 4);
    FolderTexturePack* again = nullptr;
    ASSERT_EQ(folder_texture_pack_create(p.dir.file("pack").c_str(), &again, nullptr, 0), 1);
    ASSERT_EQ(folder_texture_pack_copy_tracking(again, p.pack), 1);
    ASSERT_EQ(again->uploads.size(), p.pack->uploads.size());
    EXPECT_EQ(again->sources.size(), 1u) << "pieces of one snapshot still share one clone";
    // The clone must be a separate object owned by the new pack, so that neither pack depends on
    // the other's snapshots.
    EXPECT_NE(again->sources[0].get(), p.pack->sources[0].get());
    EXPECT_EQ(again->sources[0]->owner, again);
    EXPECT_EQ(again->sources[0]->hash, p.pack->sources[0]->hash);
    EXPECT_EQ(again->snapshot_bytes, p.pack->snapshot_bytes);
    for (const auto& u : again->uploads)
        EXPECT_EQ(u.source.get(), again->sources[0].get());
    // Copying a pack onto itself succeeds.
    EXPECT_EQ(folder_texture_pack_copy_tracking(again, again), 1);
    EXPECT_EQ(folder_texture_pack_copy_tracking(nullptr, p.pack), 0);
    // A target whose budget cannot hold the snapshots keeps its own tracking.
    again->snapshot_budget = 16;
    // Emptied first, so any record found after the failed copy could only be a partial carry-over.
    // The snapshot needs 64 * 64 * 2 = 8192 bytes against a budget of 16.
    folder_texture_pack_reset_tracking(again);
    EXPECT_EQ(folder_texture_pack_copy_tracking(again, p.pack), 0);
    EXPECT_TRUE(again->uploads.empty());
    // `again` was created directly rather than through a `Pack`, so the test destroys it itself.
    folder_texture_pack_destroy(again);
}

}  // namespace KV_TEST_FILE

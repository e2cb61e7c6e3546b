// Upload tracking: checksums, VRAM wrapping, overwrites cutting uploads into fragments, and the serials.
#include <gtest/gtest.h>
#include <zlib.h>

#include "hd_pack_fixture.h"

namespace KV_TEST_FILE {

using hashes_pack::Fragment;

// Returns a copy, so the list a test holds does not change when a later upload or invalidation
// cuts the pack's own. `at` throws for a missing index instead of reading past the end.
std::vector<Fragment> fragments_of(const HdTexturePack* pack, size_t index)
{
    return pack->uploads.at(index).fragments;
}

bool same(const Fragment& a, const Fragment& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.source_x == b.source_x && a.source_y == b.source_y;
}

// Compares in order, so the order in which pieces are cut is part of what the tests fix. The size
// check comes first because a shorter `want` would be indexed past its end; when it fails, it
// returns from this helper and the calling test goes on.
void expect_fragments(const std::vector<Fragment>& got, const std::vector<Fragment>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_TRUE(same(got[i], want[i])) << "fragment " << i << ": " << got[i].x << "," << got[i].y << " " << got[i].w
                                           << "x" << got[i].h << " src " << got[i].source_x << "," << got[i].source_y;
}

TEST(HdTextureChecksums, WordsLowByteFirstAsZlibComputesThem)
{
    std::vector<u16> words(5000);
    // The product is taken before the shift, so each word is bits 7 to 22 of it. High and low
    // bytes vary independently enough that swapped bytes would show in the checksum.
    for (size_t i = 0; i < words.size(); i++)
        words[i] = static_cast<u16>(i * 2654435761u >> 7);
    std::vector<unsigned char> bytes;
    // The bytes are split by hand, low byte first, so the expected value does not depend on the
    // byte order of the host.
    for (u16 w : words) {
        bytes.push_back(static_cast<unsigned char>(w));
        bytes.push_back(static_cast<unsigned char>(w >> 8));
    }
    // 255, 256 and 257 words lie on both sides of a 256-word boundary, and 5000 is the whole
    // array. zlib counts bytes, hence twice the word count.
    for (size_t count : {size_t(1), size_t(255), size_t(256), size_t(257), words.size()})
        EXPECT_EQ(hd_texture_crc32_words_le(words.data(), count), crc32(0, bytes.data(), static_cast<uInt>(2 * count)))
            << count;
    // Null data and a zero count both give 0, which is also zlib's CRC-32 of no bytes.
    EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 4), 0u);
    EXPECT_EQ(hd_texture_crc32_words_le(words.data(), 0), 0u);
}

TEST(HdTextureChecksums, PaletteWrapsWithinItsRow)
{
    std::vector<u16> vram(1024 * 512);
    // The step of 7 is odd, so values repeat only after 65536 words. The same column one row down
    // differs by 7168, and a palette read that ran on into the next row would be noticed.
    for (size_t i = 0; i < vram.size(); i++)
        vram[i] = static_cast<u16>(i * 7 + 3);
    const u16* row = vram.data() + 300 * 1024;
    // A mode 0 palette has 16 entries: from column 1020, four fit before the edge and the other
    // twelve come from columns 0 to 11 of row 300. Reading straight on would take them from row
    // 301.
    std::vector<u16> expect(row + 1020, row + 1024);
    expect.insert(expect.end(), row, row + 12);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 1020, 300, 0),
              hd_texture_crc32_words_le(expect.data(), 16));
    // Coordinates are masked to VRAM: column 1020 + 1024, row 300 + 512 read the same words.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 2044, 812, 0),
              hd_texture_crc32_words_le(expect.data(), 16));
    // Mode 1 reads 256 entries, here columns 256 to 511 of row 10, with no wrap.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 256, 10, 1),
              hd_texture_crc32_words_le(vram.data() + 10 * 1024 + 256, 256));
    // Mode 2 has no palette, an array one word short of VRAM is not read, and neither is a null
    // one: each gives 0.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 0, 2), 0u);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size() - 1, 0, 0, 0), 0u);
    EXPECT_EQ(hd_texture_hash_clut(nullptr, vram.size(), 0, 0, 0), 0u);
}

TEST(HashesPackTracking, AnUploadWrapsIntoFragmentsWithTheirSourceOffsets)
{
    hd_test::Pack p({"1-1"});
    std::vector<u16> words(48 * 20, 0x1234);
    u32 checksum = 0;
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 1000, 100, 48, 20, words.data(), words.size(), &checksum), 1);
    EXPECT_EQ(checksum, hd_texture_crc32_words_le(words.data(), words.size()));
    // 1000 + 48 passes the edge at 1024 by 24 columns. The second piece starts at column 0 and
    // holds the image from its column 24 on.
    expect_fragments(fragments_of(p.pack, 0), {{1000, 100, 24, 20, 0, 0}, {0, 100, 24, 20, 24, 0}});
    // The bounds are a single box round all fragments. Pieces at columns 1000 to 1023 and 0 to 23
    // stretch it over the full 1024 columns, so a hit on the bounds is not yet a hit on a
    // fragment.
    EXPECT_EQ(p.pack->uploads[0].bounds.x, 0u);
    EXPECT_EQ(p.pack->uploads[0].bounds.w, 1024u);

    // Both edges at once: the four pieces, each knowing where it starts in the image.
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 1020, 510, 8, 4, words.data(), words.size(), nullptr), 1);
    expect_fragments(fragments_of(p.pack, 1),
                     {{1020, 510, 4, 2, 0, 0}, {0, 510, 4, 2, 4, 0}, {1020, 0, 4, 2, 0, 2}, {0, 0, 4, 2, 4, 2}});
    // Coordinates above the edges wrap as the GPU's do.
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 1024 + 200, 512 + 300, 8, 8, words.data(), words.size(), nullptr),
              1);
    expect_fragments(fragments_of(p.pack, 2), {{200, 300, 8, 8, 0, 0}});
}

TEST(HashesPackTracking, OverwritesCutUploadsAndDropThemWhenNothingIsLeft)
{
    hd_test::Pack p({"1-1"});
    std::vector<u16> words(64 * 64, 0x4321);
    // Equal words throughout give both uploads of this rectangle the same checksum.
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 100, 100, 64, 64, words.data(), words.size(), nullptr), 1);
    EXPECT_EQ(p.pack->uploads[0].serial, 1u);
    // The same pixels to the same place replace the upload, under the next serial.
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 100, 100, 64, 64, words.data(), words.size(), nullptr), 1);
    ASSERT_EQ(hd_texture_pack_tracking_upload_count(p.pack), 1u);
    EXPECT_EQ(p.pack->uploads[0].serial, 2u);

    // A write in the middle leaves the bands above and below and the pieces left and right.
    hd_texture_pack_invalidate(p.pack, 110, 120, 10, 5);
    expect_fragments(
        fragments_of(p.pack, 0),
        {{100, 100, 64, 20, 0, 0}, {100, 125, 64, 39, 0, 25}, {100, 120, 10, 5, 0, 20}, {120, 120, 44, 5, 20, 20}});
    // The bands above and below still span the full width, so the bounds do not shrink.
    EXPECT_EQ(p.pack->uploads[0].bounds.w, 64u);
    // A write that misses everything changes nothing; one over what is left drops the upload.
    hd_texture_pack_invalidate(p.pack, 500, 400, 10, 10);
    EXPECT_EQ(fragments_of(p.pack, 0).size(), 4u);
    hd_texture_pack_invalidate(p.pack, 90, 90, 100, 100);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(p.pack), 0u);
    // The overall bounds, the cells and the serial map have to be emptied along with the last
    // upload, or they would still refer to one that is gone.
    EXPECT_EQ(p.pack->tracked_bounds.w, 0u);
    for (const auto& cell : p.pack->cells)
        EXPECT_TRUE(cell.empty());
    EXPECT_TRUE(p.pack->serial_map.empty());

    // A write that wraps reaches an upload at the left edge.
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 0, 0, 16, 16, words.data(), words.size(), nullptr), 1);
    hd_texture_pack_invalidate(p.pack, 1016, 0, 16, 16);  // wraps onto columns 0..7
    expect_fragments(fragments_of(p.pack, 0), {{8, 0, 8, 16, 8, 0}});
}

TEST(HashesPackTracking, RefusedUploadsLeaveTheStateAlone)
{
    hd_test::Pack p({"1-1"});
    std::vector<u16> words(1025 * 2, 1);
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 0, 0, 4, 4, words.data(), words.size(), nullptr), 1);
    // One row for each reason to refuse: 15 words for 16 texels, a zero side, a side beyond 1024
    // or 512, null data. The oversized rows come with enough words, so it is the size that refuses
    // them.
    const struct {
        int w, h;
        u64 count;
        const u16* data;
    } refused[] = {{4, 4, 15, words.data()}, {0, 1, 10, words.data()},     {1025, 1, 2000, words.data()},
                   {1, 0, 10, words.data()}, {1, 513, 1000, words.data()}, {4, 4, 16, nullptr}};
    for (const auto& r : refused) {
        // 99 is no result of a refusal, so reading 0 afterwards proves that the call wrote the
        // checksum.
        u32 checksum = 99;
        EXPECT_EQ(hd_texture_pack_track_upload(p.pack, 0, 0, r.w, r.h, r.data, r.count, &checksum), 0);
        EXPECT_EQ(checksum, 0u);
        ASSERT_EQ(hd_texture_pack_tracking_upload_count(p.pack), 1u);
        EXPECT_EQ(p.pack->uploads[0].fragments.size(), 1u);
        // A refused upload uses up no serial, and the upload already at 0,0 is not cut by it.
        EXPECT_EQ(p.pack->next_upload_serial, 2u);
    }
    u32 checksum = 99;
    EXPECT_EQ(hd_texture_pack_track_upload(nullptr, 0, 0, 4, 4, words.data(), words.size(), &checksum), 0);
    EXPECT_EQ(checksum, 0u);
    // Invalidation ignores sizes that tracking refuses.
    hd_texture_pack_invalidate(p.pack, 0, 0, 0, 4);
    hd_texture_pack_invalidate(p.pack, 0, 0, 1025, 4);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(p.pack), 1u);
    hd_texture_pack_invalidate(nullptr, 0, 0, 4, 4);
}

TEST(HashesPackTracking, SerialsKeepCountingAfterAReset)
{
    hd_test::Pack p({"1-1"});
    std::vector<u16> words(16, 1);
    // Uploads 4 wide at columns 0, 8 and 16 do not overlap, so all three stay and take serials 1
    // to 3.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(hd_texture_pack_track_upload(p.pack, i * 8, 0, 4, 4, words.data(), words.size(), nullptr), 1);
    hd_texture_pack_reset_tracking(p.pack);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(p.pack), 0u);
    EXPECT_EQ(p.pack->tracked_bounds.w, 0u);
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 0, 0, 4, 4, words.data(), words.size(), nullptr), 1);
    // The reset does not restart the count at 1, so a serial noted before it cannot name an upload
    // made after it.
    EXPECT_EQ(p.pack->uploads[0].serial, 4u);
    hd_texture_pack_reset_tracking(nullptr);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(nullptr), 0u);
}

TEST(HashesPackTracking, DebugListingNamesTheUploadsAtAPixel)
{
    std::vector<u16> words(48 * 4, 7);
    const u32 crc = hd_texture_crc32_words_le(words.data(), words.size());
    hd_test::Pack p({hd_test::hex(crc) + "-0"});
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 1000, 8, 48, 4, words.data(), words.size(), nullptr), 1);
    // Takes the first four words, and cuts columns 0 and 1 of rows 9 and 10 out of the wrapped
    // piece of the first upload.
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 0, 9, 2, 2, words.data(), words.size(), nullptr), 1);
    char text[512], mine[16];
    std::snprintf(mine, sizeof mine, "%08x", crc);
    // Pixel 3,10 lies right of that cut. The piece starts at column 2, row 9; the wrapped part
    // began at image column 24, so its source is 24 + 2 = 26, and row 9 - 8 = 1.
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.pack, 3, 10, text, sizeof text), 1);
    EXPECT_STREQ(text, (std::string("{\"serial\":1,\"hash\":\"") + mine +
                        "\",\"w\":48,\"h\":4,\"rect\":[2,9,22,2],\"src\":[26,1],\"in_pack\":1}")
                           .c_str());
    char other[16];
    std::snprintf(other, sizeof other, "%08x", hd_texture_crc32_words_le(words.data(), 4));
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.pack, 1, 10, text, sizeof text), 1);
    EXPECT_STREQ(text, (std::string("{\"serial\":2,\"hash\":\"") + other +
                        "\",\"w\":2,\"h\":2,\"rect\":[0,9,2,2],\"src\":[0,0],\"in_pack\":0}")
                           .c_str());
    // Only whole objects are counted when the buffer is short.
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.pack, 3, 10, text, 40), 0);
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.pack, 500, 500, text, sizeof text), 0);
    // A pixel without uploads still ends the text, so what the previous call left in the buffer
    // does not show.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(nullptr, 0, 0, text, sizeof text), 0);
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.pack, 1, 10, nullptr, 10), 0);
}

}  // namespace KV_TEST_FILE

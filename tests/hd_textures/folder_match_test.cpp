// Folder-format draw matching: the parts that cover a draw, their order, the semi-transparency mark, the
// palette range, ambiguity, the part limits and the two caches.
#include <gtest/gtest.h>

#include "folder_fixture.h"

namespace KV_TEST_FILE {

using folder_test::name_of;
using folder_test::Pack;
using folder_test::upload_key;
using folder_test::Vram;

// Checks which replacement images cover a draw by running the matcher against a simulated VRAM. A
// test fills VRAM, hashes the filled rectangles into keys, opens a pack whose file names spell
// those keys, and sends draw queries through match. Upload keys also need track once the pack
// exists, with the seed of the first fill, because another seed would change the words and so the
// hash. Page keys match without a tracked upload. Queries point into the Vram words, so that
// object must outlive them.
struct Result {
    int code = 0;
    std::vector<FolderTextureMatch> parts;
};

// The array has 64 slots whatever capacity says, so a test can claim less room than there is, but
// a capacity above 64 would let the callee write past the end. Trimming to the reported count
// makes parts.size() the number of parts found.
Result match(FolderTexturePack* pack, const HdTextureDrawQuery& q, int semi = 0, u64 capacity = 64)
{
    Result r;
    r.parts.resize(64);
    u64 count = 0;
    r.code = folder_texture_pack_match_parts(pack, &q, semi, r.parts.data(), capacity, &count);
    r.parts.resize(count);
    return r;
}

// Writes the pattern before reporting the upload, so the pack sees the words the upload left
// behind. The function returns void because ASSERT_EQ needs that; a failure leaves this helper but
// not the test that called it.
void track(FolderTexturePack* pack, Vram& vram, u32 x, u32 y, u32 w, u32 h, u16 seed)
{
    vram.fill(x, y, w, h, seed);
    ASSERT_EQ(folder_texture_pack_track_upload(pack, x, y, w, h, vram.words.data(), vram.words.size()), 1);
}

// A texture-page key of C16 texels for the region at the page's corner.
FolderTextureKey page_key_c16(u64 hash, u16 region_width, u16 region_height)
{
    FolderTextureKey k = {};
    k.page = 1;
    k.mode = 2;
    k.width = 256;
    k.height = 256;
    k.region_width = region_width;
    k.region_height = region_height;
    k.texture_hash = hash;
    return k;
}

void expect_rect(const FolderTextureMatch& m, i32 x, i32 y, int w, int h)
{
    EXPECT_EQ(m.target_x, x);
    EXPECT_EQ(m.target_y, y);
    EXPECT_EQ(m.target_width, w);
    EXPECT_EQ(m.target_height, h);
}

TEST(FolderMatch, OneUploadOneImageCoversTheSampledBox)
{
    Vram vram;
    vram.fill(64, 0, 32, 32, 1);
    const FolderTextureKey key = upload_key(vram.hash(64, 0, 32, 32), 32, 32);
    Pack p({name_of(key)});
    track(p.pack, vram, 64, 0, 32, 32, 1);
    const HdTextureDrawQuery q = folder_test::query(vram, 2, 64, 0, 4, 20, 2, 9);
    const Result r = match(p.pack, q);
    ASSERT_EQ(r.code, 1);
    ASSERT_EQ(r.parts.size(), 1u);
    EXPECT_EQ(r.parts[0].handle, 1u);
    EXPECT_EQ(r.parts[0].source_x, 0);
    EXPECT_EQ(r.parts[0].source_width, 32);
    // Both ends of the box count, so u 4 to 20 gives 20 - 4 + 1 = 17 and v 2 to 9 gives 8. The
    // target is the upload cut to the box, while the source fields still describe the whole
    // 32-texel image.
    expect_rect(r.parts[0], 4, 2, 17, 8);
    FolderTextureMatch one;
    EXPECT_EQ(folder_texture_pack_match(p.pack, &q, &one), 1);
    EXPECT_EQ(one.key.texture_hash, key.texture_hash);
    // A box outside the upload finds nothing.
    EXPECT_EQ(match(p.pack, folder_test::query(vram, 2, 64, 0, 40, 50, 2, 9)).code, 0);
    // Unusable queries.
    HdTextureDrawQuery bad = q;
    bad.page_x = 65;
    EXPECT_EQ(match(p.pack, bad).code, 0);
    bad = q;
    bad.u_min = 30;
    bad.u_max = 20;
    EXPECT_EQ(match(p.pack, bad).code, 0);
    u64 count = 9;
    EXPECT_EQ(folder_texture_pack_match_parts(nullptr, &q, 0, nullptr, 0, &count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(folder_texture_pack_match_parts(p.pack, &q, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(folder_texture_pack_match(p.pack, &q, nullptr), -1);
}

// Page column 64 puts the uploads at u 0 to 15 and, since 80 - 64 = 16, at u 16 to 47. The smaller
// one is named and tracked first, so neither order explains the larger one leading the answer.
TEST(FolderMatch, TwoUploadsGiveAdjacentPartsLargestFirst)
{
    Vram vram;
    vram.fill(64, 0, 16, 32, 1);
    vram.fill(80, 0, 32, 32, 2);
    Pack p(
        {name_of(upload_key(vram.hash(64, 0, 16, 32), 16, 32)), name_of(upload_key(vram.hash(80, 0, 32, 32), 32, 32))});
    track(p.pack, vram, 64, 0, 16, 32, 1);
    track(p.pack, vram, 80, 0, 32, 32, 2);
    const HdTextureDrawQuery q = folder_test::query(vram, 2, 64, 0, 0, 47, 0, 15);
    const Result r = match(p.pack, q);
    ASSERT_EQ(r.code, 1);
    ASSERT_EQ(r.parts.size(), 2u);
    expect_rect(r.parts[0], 16, 0, 32, 16);  // the larger image first, the smaller drawn over it
    expect_rect(r.parts[1], 0, 0, 16, 16);
    EXPECT_EQ(r.parts[0].source_x, 16);
    FolderTextureMatch one;
    EXPECT_EQ(folder_texture_pack_match(p.pack, &q, &one), 0) << "no single part covers the whole box";
}

TEST(FolderMatch, TheSemiTransparencyMarkFollowsTheDraw)
{
    Vram vram;
    vram.fill(0, 0, 32, 32, 1);
    FolderTextureKey plain = upload_key(vram.hash(0, 0, 32, 32), 32, 32);
    FolderTextureKey marked = plain;
    marked.semi_transparent = 1;
    const HdTextureDrawQuery q = folder_test::query(vram, 2, 0, 0, 0, 31, 0, 31);
    {
        Pack both({name_of(plain), name_of(marked)});
        track(both.pack, vram, 0, 0, 32, 32, 1);
        const Result opaque = match(both.pack, q, 0), semi = match(both.pack, q, 1);
        ASSERT_EQ(opaque.parts.size(), 1u);
        ASSERT_EQ(semi.parts.size(), 1u);
        EXPECT_EQ(opaque.parts[0].key.semi_transparent, 0);
        EXPECT_EQ(semi.parts[0].key.semi_transparent, 1);
    }
    // With one image in the pack the mark is a preference, not a filter: both kinds of draw accept
    // it.
    for (const FolderTextureKey& lone : {plain, marked}) {
        Pack one({name_of(lone)});
        track(one.pack, vram, 0, 0, 32, 32, 1);
        for (int semi : {0, 1}) {
            const Result r = match(one.pack, q, semi);
            ASSERT_EQ(r.parts.size(), 1u);
            EXPECT_EQ(r.parts[0].key.semi_transparent, lone.semi_transparent);
        }
    }
}

// Both keys have the same hash and the same 32x32 area, so size cannot settle the order; being a
// page key does.
TEST(FolderMatch, APagePartComesFirstAndAnUploadPartIsDrawnOverIt)
{
    Vram vram;
    vram.fill(128, 0, 32, 32, 4);
    const FolderTextureKey page = page_key_c16(vram.hash(128, 0, 32, 32), 32, 32);
    Pack p({name_of(upload_key(vram.hash(128, 0, 32, 32), 32, 32)), name_of(page)});
    track(p.pack, vram, 128, 0, 32, 32, 4);
    const Result r = match(p.pack, folder_test::query(vram, 2, 128, 0, 0, 31, 0, 31));
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[0].key.page, 1);
    EXPECT_EQ(r.parts[1].key.page, 0);
}

// The two files share a stem and differ in folder and extension, so neither is chosen. The matcher
// reports 2 and no parts.
TEST(FolderMatch, AnAmbiguousCandidateSpoilsTheWholeAnswer)
{
    Vram vram;
    vram.fill(0, 0, 32, 32, 1);
    const std::string name = folder_pack::stem(upload_key(vram.hash(0, 0, 32, 32), 32, 32));
    Pack p({name + ".png", "other/" + name + ".webp"});
    track(p.pack, vram, 0, 0, 32, 32, 1);
    const Result r = match(p.pack, folder_test::query(vram, 2, 0, 0, 0, 31, 0, 31));
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.parts.empty());
}

TEST(FolderMatch, SixtyFourPartsAtMost)
{
    Vram vram;
    std::vector<std::string> names;
    for (u32 x = 0; x < 65; x++) {
        // Seeds 1 to 65 give the single words 977 to 63505, all below 65536, so no two uploads
        // hold the same word.
        vram.fill(x, 0, 1, 1, static_cast<u16>(x + 1));
        names.push_back(name_of(upload_key(vram.hash(x, 0, 1, 1), 1, 1)));
    }
    Pack p(names);
    for (u32 x = 0; x < 65; x++)
        track(p.pack, vram, x, 0, 1, 1, static_cast<u16>(x + 1));
    EXPECT_EQ(match(p.pack, folder_test::query(vram, 2, 0, 0, 0, 63, 0, 0)).parts.size(), 64u);
    // u 0 to 64 is 65 texels and so 65 parts; the answer is refused whole rather than cut to the
    // first 64.
    const Result over = match(p.pack, folder_test::query(vram, 2, 0, 0, 0, 64, 0, 0));
    EXPECT_EQ(over.code, -1);
    EXPECT_TRUE(over.parts.empty());
}

TEST(FolderMatch, PalettesAreHashedFromTheClutsFirstEntry)
{
    Vram vram;
    vram.fill(0, 480, 1024, 1, 7);  // every CLUT of row 480
    vram.fill(0, 0, 16, 4, 1);
    FolderTextureKey p4 = {};
    p4.mode = 0;
    p4.width = 16;
    p4.height = 4;
    p4.region_width = 64;
    p4.region_height = 4;
    p4.palette_first = 1;
    // The range 1 to 3 sets how many entries are hashed, 3 - 1 + 1 = 3, but not where they start:
    // the hash covers entries 0, 1 and 2.
    p4.palette_last = 3;
    p4.texture_hash = vram.hash(0, 0, 16, 4);
    p4.palette_hash = vram.palette(0, 480, 3);
    Pack p({name_of(p4)});
    track(p.pack, vram, 0, 0, 16, 4, 1);
    const HdTextureDrawQuery q = folder_test::query(vram, 0, 0, 0, 0, 63, 0, 3, 0, 480);
    EXPECT_EQ(match(p.pack, q).code, 1);
    vram.words[480 * 1024 + 3] ^= 1;  // the fourth entry is not the key's
    // The word was changed without an upload, so the pack has to be told; otherwise a kept answer
    // could hide what the new palette gives.
    folder_texture_pack_invalidate(p.pack, 3, 480, 1, 1);
    EXPECT_EQ(match(p.pack, q).code, 1);
    vram.words[480 * 1024 + 0] ^= 1;  // the first entry is hashed even though the range starts at 1
    folder_texture_pack_invalidate(p.pack, 0, 480, 1, 1);
    EXPECT_EQ(match(p.pack, q).code, 0);

    // A whole 8-bit palette at column 896 hashes the 128 entries up to the edge; a partial one past it
    // is refused.
    vram.fill(0, 8, 32, 4, 2);
    FolderTextureKey p8 = {};
    p8.mode = 1;
    p8.width = 32;
    p8.height = 4;
    p8.region_width = 64;
    p8.region_height = 4;
    p8.palette_last = 255;
    p8.texture_hash = vram.hash(0, 8, 32, 4);
    p8.palette_hash = vram.palette(896, 480, 128);
    FolderTextureKey partial = p8;
    // Entries 0 to 200 would end at column 896 + 201 = 1097, past 1024. The hash stays that of the
    // same 128 words, so the range is the sole reason for refusal.
    partial.palette_last = 200;
    partial.palette_hash = vram.palette(896, 480, 128);
    for (const FolderTextureKey& key : {p8, partial}) {
        Pack pack({name_of(key)});
        track(pack.pack, vram, 0, 8, 32, 4, 2);
        EXPECT_EQ(match(pack.pack, folder_test::query(vram, 1, 0, 0, 0, 63, 8, 11, 896, 480)).code,
                  key.palette_last == 255 ? 1 : 0);
    }
}

TEST(FolderMatch, TheCachesAnswerUntilVramChanges)
{
    Vram vram;
    vram.fill(0, 0, 32, 32, 1);
    const FolderTextureKey page = page_key_c16(vram.hash(0, 0, 32, 32), 32, 32);
    for (const char* config : {"", "MaxHashCacheEntries: 0\n"}) {
        Pack p({name_of(page)}, config);
        const HdTextureDrawQuery q = folder_test::query(vram, 2, 0, 0, 0, 31, 0, 31);
        ASSERT_EQ(match(p.pack, q).code, 1);
        EXPECT_EQ(p.pack->match_cache.size(), 1u);
        EXPECT_EQ(p.pack->rect_hash_cache.size(), *config ? 0u : 1u);
        ASSERT_EQ(match(p.pack, q).code, 1);
        EXPECT_EQ(p.pack->match_cache.size(), 1u) << "the second answer came from the cache";
        // An upload over the sampled area: the caches forget it, and the page no longer hashes the same.
        track(p.pack, vram, 0, 0, 8, 8, 9);
        EXPECT_TRUE(p.pack->match_cache.empty());
        EXPECT_TRUE(p.pack->rect_hash_cache.empty());
        EXPECT_EQ(match(p.pack, q).code, 0);
        // Puts back the words the key was hashed from, since the next round opens a new pack with
        // the same key.
        vram.fill(0, 0, 32, 32, 1);
    }
}

TEST(FolderMatch, TooSmallAnArrayIsRefusedButTheAnswerIsKept)
{
    Vram vram;
    std::vector<std::string> names;
    for (u32 x = 0; x < 5; x++) {
        vram.fill(x * 2, 0, 2, 2, static_cast<u16>(x + 1));
        names.push_back(name_of(upload_key(vram.hash(x * 2, 0, 2, 2), 2, 2)));
    }
    Pack p(names);
    for (u32 x = 0; x < 5; x++)
        track(p.pack, vram, x * 2, 0, 2, 2, static_cast<u16>(x + 1));
    const HdTextureDrawQuery q = folder_test::query(vram, 2, 0, 0, 0, 9, 0, 1);
    // Five parts do not fit in the three slots claimed. Asking again with room succeeds, and the
    // cache still holds a single answer for the query.
    EXPECT_EQ(match(p.pack, q, 0, 3).code, -1);
    const Result r = match(p.pack, q, 0, 64);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.parts.size(), 5u);
    EXPECT_EQ(p.pack->match_cache.size(), 1u);
}

}  // namespace KV_TEST_FILE

// The "HDT1" tracking-state image: what it accepts, what it refuses, and a save that loads back exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "hd_pack_fixture.h"

namespace KV_TEST_FILE {

using hashes_pack::Fragment;
using hd_test::Bytes;

// Builds tracking-state images byte by byte, apart from the library's own writer, so that both
// valid and broken ones can be offered to the check and the load. The two must give the same
// verdict, and a refused load must leave the pack's uploads and serial counter as they were.
// Saving applies the same limits, and a saved pack is compared with its reloaded copy down to its
// derived bounds and cells. Some tests edit the pack's fields directly to reach states that
// tracking does not produce.
struct StateUpload {
    u64 serial;
    u32 checksum;
    u16 width, height;
    std::vector<Fragment> fragments;
};

// Low byte first whatever the host's byte order, so the expected bytes are the same everywhere.
void put32(Bytes& b, u32 v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put16(Bytes& b, u32 v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

// The header is 24 bytes, an upload 20 and a fragment 12, so one upload with two fragments takes
// 24 + 20 + 24 = 68 bytes. The values are written unchecked, which lets the tests build images
// that must be refused.
Bytes state_image(u64 next_serial, const std::vector<StateUpload>& uploads)
{
    Bytes b = {'H', 'D', 'T', '1'};
    put32(b, 1);
    put32(b, static_cast<u32>(next_serial));
    put32(b, static_cast<u32>(next_serial >> 32));
    put32(b, static_cast<u32>(uploads.size()));
    put32(b, 0);
    for (const StateUpload& u : uploads) {
        put32(b, static_cast<u32>(u.serial));
        put32(b, static_cast<u32>(u.serial >> 32));
        put32(b, u.checksum);
        put16(b, u.width);
        put16(b, u.height);
        put32(b, static_cast<u32>(u.fragments.size()));
        for (const Fragment& f : u.fragments)
            for (u32 v : {f.x, f.y, f.w, f.h, f.source_x, f.source_y})
                put16(b, v);
    }
    return b;
}

int check(const Bytes& b) { return hd_texture_pack_tracking_state_check(b.data(), b.size()); }

TEST(HashesPackState, TheEmptyImageIsValidAndEmptiesAPack)
{
    // Spelled out by hand to pin the format itself: comparing it with state_image first shows that
    // the helper can be relied on in the other tests.
    const Bytes empty = {0x48, 0x44, 0x54, 0x31, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(state_image(1, {}), empty);
    EXPECT_EQ(check(empty), 1);
    hd_test::Pack p({"1-1"});
    std::vector<u16> words(16, 3);
    // Uses up serials 1 to 3, so that the later check for 1 proves the load took the counter from
    // the image.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(hd_texture_pack_track_upload(p.pack, i * 4, 0, 4, 4, words.data(), words.size(), nullptr), 1);
    ASSERT_EQ(hd_texture_pack_tracking_state_load(p.pack, empty.data(), empty.size()), 1);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(p.pack), 0u);
    EXPECT_EQ(p.pack->next_upload_serial, 1u);
    // Width 0 marks empty bounds, so no area is left over from the dropped uploads.
    EXPECT_EQ(p.pack->tracked_bounds.w, 0u);

    // A null pack saves the same empty image and only validates on load.
    void* bytes = nullptr;
    size_t size = 0;
    ASSERT_EQ(hd_texture_pack_tracking_state_save(nullptr, &bytes, &size), 1);
    // The bytes are copied into a vector for the comparison. The block itself belongs to the
    // caller, who releases it with std::free.
    EXPECT_EQ(Bytes(static_cast<u8*>(bytes), static_cast<u8*>(bytes) + size), empty);
    std::free(bytes);
    EXPECT_EQ(hd_texture_pack_tracking_state_load(nullptr, empty.data(), empty.size()), 1);
    EXPECT_EQ(hd_texture_pack_tracking_state_save(nullptr, nullptr, &size), 0);
    EXPECT_EQ(hd_texture_pack_tracking_state_save(nullptr, &bytes, nullptr), 0);
}

TEST(HashesPackState, MalformedImagesAreRefusedAndLeaveThePackAlone)
{
    // Two halves, columns 0 to 31 and 32 to 63, that touch without overlapping. Serial 5 is just
    // below the next serial 6.
    const StateUpload good = {5, 0xABCD, 64, 32, {{0, 0, 32, 32, 0, 0}, {32, 0, 32, 32, 32, 0}}};
    const Bytes valid = state_image(6, {good});
    ASSERT_EQ(check(valid), 1);

    // Each call changes a fresh copy of the good upload, so a case is wrong in the one respect its
    // text names.
    auto with = [&](auto change) {
        StateUpload u = good;
        u64 next = 6;
        change(u, next);
        return state_image(next, {u});
    };
    Bytes trailing = valid;
    trailing.push_back(0);
    Bytes cut = valid;
    cut.pop_back();
    Bytes bad_magic = valid;
    // The offsets follow the header: the magic at 0, the version at 4, the upload count at 16 and
    // the reserved word at 20.
    bad_magic[3] = '2';
    Bytes bad_version = valid;
    bad_version[4] = 2;
    Bytes reserved = valid;
    reserved[20] = 1;
    Bytes count_high = valid;
    count_high[16] = 2;  // says two uploads, holds one
    // The limits are missed narrowly where possible: source 33 + 32 = 65 exceeds the width 64, and
    // moving the second half to column 31 shares one column with the first. At column 1000 a width
    // of 32 would end at 1032, past 1024.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"a trailing byte", trailing},
        {"a byte short", cut},
        {"magic", bad_magic},
        {"version", bad_version},
        {"reserved word", reserved},
        {"upload count above the records", count_high},
        {"next serial 0", with([](StateUpload&, u64& next) { next = 0; })},
        {"serial equal to the next", with([](StateUpload&, u64& next) { next = 5; })},
        {"serial 0", with([](StateUpload& u, u64&) { u.serial = 0; })},
        {"width 0", with([](StateUpload& u, u64&) { u.width = 0; })},
        {"width 1025", with([](StateUpload& u, u64&) { u.width = 1025; })},
        {"height 513", with([](StateUpload& u, u64&) { u.height = 513; })},
        {"no fragments", with([](StateUpload& u, u64&) { u.fragments.clear(); })},
        {"source x + w beyond the width", with([](StateUpload& u, u64&) { u.fragments[1].source_x = 33; })},
        {"source y beyond the height", with([](StateUpload& u, u64&) { u.fragments[1].source_y = 32; })},
        {"past the right edge", with([](StateUpload& u, u64&) { u.fragments[1].x = 1000; })},
        {"fragment width 0", with([](StateUpload& u, u64&) { u.fragments[1].w = 0; })},
        {"overlapping fragments", with([](StateUpload& u, u64&) { u.fragments[1].x = 31; })},
    };
    hd_test::Pack p({"1-1"});
    std::vector<u16> words(16, 3);
    // Gives the pack something to lose: one upload with serial 1 and the next serial at 2, which
    // must survive every refused load.
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 8, 8, 4, 4, words.data(), words.size(), nullptr), 1);
    for (const auto& c : cases) {
        EXPECT_EQ(check(c.bytes), 0) << c.what;
        EXPECT_EQ(hd_texture_pack_tracking_state_load(p.pack, c.bytes.data(), c.bytes.size()), 0) << c.what;
        // Stops the test if the upload is gone, since the next line reads element 0.
        ASSERT_EQ(hd_texture_pack_tracking_upload_count(p.pack), 1u) << c.what;
        EXPECT_EQ(p.pack->uploads[0].serial, 1u) << c.what;
        EXPECT_EQ(p.pack->next_upload_serial, 2u) << c.what;
    }
    EXPECT_EQ(hd_texture_pack_tracking_state_check(nullptr, 24), 0);

    // Repeated serials across uploads are refused; overlapping fragments of different uploads are not.
    StateUpload other = good;
    // Both uploads carry serial 5. A serial identifies an upload, so it may appear once in an
    // image.
    EXPECT_EQ(check(state_image(6, {good, other})), 0);
    other.serial = 4;
    // Serial 4 follows 5 here, so uploads need not be stored in rising order. Their fragments
    // cover the same VRAM, and that is allowed between uploads.
    EXPECT_EQ(check(state_image(6, {good, other})), 1);
}

// Compares the check's verdict with a plain test of every pair of rectangles, on small random
// layouts where that costs little.
TEST(HashesPackState, OverlapVerdictsAgreeWithComparingEveryPair)
{
    // A fixed seed, and plain remainders instead of library distributions, give the same layouts
    // on every run and platform.
    std::mt19937 random(137);
    int overlapping = 0;
    for (int round = 0; round < 400; round++) {
        StateUpload u = {1, 0, 64, 64, {}};
        const int count = 2 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; i++) {
            Fragment f;
            f.w = 1 + random() % 12;
            f.h = 1 + random() % 12;
            // Keeps the rectangle inside 64 x 64: with a width of 12 the last start is 52.
            f.x = random() % (64 - f.w + 1);
            f.y = random() % (64 - f.h + 1);
            // With the source equal to the position, each fragment also lies within the 64 x 64
            // upload, so overlap is the one reason left for a refusal.
            f.source_x = f.x;
            f.source_y = f.y;
            u.fragments.push_back(f);
        }
        bool pairwise = false;
        for (size_t i = 0; i < u.fragments.size(); i++)
            for (size_t j = 0; j < i; j++) {
                const Fragment &a = u.fragments[i], &b = u.fragments[j];
                // The edges are half-open: a fragment ending at column 4 and another starting
                // there do not overlap.
                pairwise |= a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
            }
        overlapping += pairwise;
        EXPECT_EQ(check(state_image(2, {u})), pairwise ? 0 : 1) << "round " << round;
    }
    // Guards the test itself: if nearly every round gave one verdict, agreement would prove
    // little.
    EXPECT_GT(overlapping, 50);
    EXPECT_LT(overlapping, 350);
}

TEST(HashesPackState, TheLargestImagesAreCheckedWhole)
{
    // 262,144 fragments of one pixel tile a 1024 x 256 upload.
    StateUpload u = {1, 0, 1024, 256, {}};
    for (u32 y = 0; y < 256; y++)
        for (u32 x = 0; x < 1024; x++)
            u.fragments.push_back({x, y, 1, 1, x, y});
    // Exactly at the cap and without a gap, so neighbours that touch on every side are accepted.
    EXPECT_EQ(check(state_image(2, {u})), 1);
    // The last one moved onto the first: the only overlap, and the sweep still finds it.
    u.fragments.back() = {0, 0, 1, 1, 0, 0};
    EXPECT_EQ(check(state_image(2, {u})), 0);
    // One fragment more than the cap.
    u.fragments.back() = {1023, 255, 1, 1, 1023, 255};
    // Row 300 lies below the tiled rows 0 to 255, so the extra pixel overlaps nothing in VRAM.
    u.fragments.push_back({0, 300, 1, 1, 0, 0});
    u.height = 512;
    EXPECT_EQ(check(state_image(2, {u})), 0);
}

// A save fails instead of writing an image that the load would turn down, so the same rules are
// tried here on a live pack.
TEST(HashesPackState, SavingRefusesWhatCannotBeLoaded)
{
    hd_test::Pack p({"1-1"});
    std::vector<u16> words(16, 3);
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 0, 0, 4, 4, words.data(), words.size(), nullptr), 1);
    void* bytes = nullptr;
    size_t size = 0;
    // The fragment is 4 wide, so 1 + 4 = 5 passes the upload's width of 4.
    p.pack->uploads[0].fragments[0].source_x = 1;  // source x + w beyond the width
    EXPECT_EQ(hd_texture_pack_tracking_state_save(p.pack, &bytes, &size), 0);
    // The outputs are still null and 0, so a failed save leaves the caller nothing to free.
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    p.pack->uploads[0].fragments[0].source_x = 0;
    // The source was mended first, so the serial alone is wrong now: it has to be below the next
    // one, not equal to it.
    p.pack->uploads[0].serial = p.pack->next_upload_serial;
    EXPECT_EQ(hd_texture_pack_tracking_state_save(p.pack, &bytes, &size), 0);

    // 8,193 uploads are one too many; 8,192 are saved.
    p.pack->uploads.assign(8192, p.pack->uploads[0]);
    // Serials must differ within an image, so the copies are numbered 1 to 8192.
    for (size_t i = 0; i < p.pack->uploads.size(); i++)
        p.pack->uploads[i].serial = i + 1;
    // Leaves room above 8193, so the upload added below has a valid serial and is refused for the
    // count.
    p.pack->next_upload_serial = 9000;
    ASSERT_EQ(hd_texture_pack_tracking_state_save(p.pack, &bytes, &size), 1);
    // One fragment per upload makes 32 bytes each, 262,168 bytes with the header.
    EXPECT_EQ(size, 24u + 8192 * (20 + 12));
    std::free(bytes);
    p.pack->uploads.push_back(p.pack->uploads[0]);
    p.pack->uploads.back().serial = 8193;
    EXPECT_EQ(hd_texture_pack_tracking_state_save(p.pack, &bytes, &size), 0);
}

TEST(HashesPackState, ASaveLoadsBackIntoAFreshPackExactly)
{
    hd_test::Pack p({"1-1"});
    std::vector<u16> words(64 * 64);
    // Different pixels give the uploads content of their own. The buffer fits the 64 x 64 upload,
    // and the smaller ones pass it with words to spare.
    for (size_t i = 0; i < words.size(); i++)
        words[i] = static_cast<u16>(i);
    // Runs over both edges: 1000 + 48 is 24 columns past the right one and 500 + 24 is 12 rows
    // past the bottom. An image refuses a fragment beyond the right edge, so this upload has to be
    // kept in pieces.
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 1000, 500, 48, 24, words.data(), words.size(), nullptr), 1);
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 200, 100, 64, 64, words.data(), words.size(), nullptr), 1);
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 300, 300, 8, 8, words.data(), words.size(), nullptr), 1);
    // Cuts a hole inside the second upload, which leaves several fragments with source positions
    // of their own to carry over.
    hd_texture_pack_invalidate(p.pack, 210, 110, 10, 10);
    hd_texture_pack_invalidate(p.pack, 300, 300, 8, 8);  // drops the third upload; its serial stays used
    void* bytes = nullptr;
    size_t size = 0;
    ASSERT_EQ(hd_texture_pack_tracking_state_save(p.pack, &bytes, &size), 1);

    HdTexturePack* fresh = nullptr;
    ASSERT_EQ(hd_texture_pack_create(p.dir.file("pack").c_str(), &fresh, nullptr, 0), 1);
    ASSERT_EQ(hd_texture_pack_tracking_state_load(fresh, bytes, size), 1);
    std::free(bytes);
    // Two uploads are left but the counter is 4: it is stored, not derived from the count, so a
    // used serial is not given out again.
    EXPECT_EQ(fresh->next_upload_serial, 4u);
    ASSERT_EQ(fresh->uploads.size(), p.pack->uploads.size());
    // Compared by index, so the order of uploads and fragments must survive as well as their
    // values.
    for (size_t i = 0; i < fresh->uploads.size(); i++) {
        const auto &a = fresh->uploads[i], &b = p.pack->uploads[i];
        EXPECT_EQ(a.serial, b.serial);
        EXPECT_EQ(a.checksum, b.checksum);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        ASSERT_EQ(a.fragments.size(), b.fragments.size());
        for (size_t j = 0; j < a.fragments.size(); j++) {
            EXPECT_EQ(a.fragments[j].x, b.fragments[j].x);
            EXPECT_EQ(a.fragments[j].y, b.fragments[j].y);
            EXPECT_EQ(a.fragments[j].w, b.fragments[j].w);
            EXPECT_EQ(a.fragments[j].h, b.fragments[j].h);
            EXPECT_EQ(a.fragments[j].source_x, b.fragments[j].source_x);
            EXPECT_EQ(a.fragments[j].source_y, b.fragments[j].source_y);
        }
        // Bounds are not part of the image. The load has to work them out again from the
        // fragments, as it does for the pack-wide bounds and the cells below.
        EXPECT_EQ(a.bounds.x, b.bounds.x);
        EXPECT_EQ(a.bounds.w, b.bounds.w);
    }
    EXPECT_EQ(fresh->tracked_bounds.x, p.pack->tracked_bounds.x);
    EXPECT_EQ(fresh->tracked_bounds.y, p.pack->tracked_bounds.y);
    EXPECT_EQ(fresh->tracked_bounds.w, p.pack->tracked_bounds.w);
    EXPECT_EQ(fresh->tracked_bounds.h, p.pack->tracked_bounds.h);
    // The fresh pack's cells must equal those the original reached through tracking and
    // invalidating, so a rebuild may not leave marks for areas that are no longer covered, nor
    // miss any.
    for (u32 c = 0; c < hashes_pack::CELL_COUNT; c++)
        EXPECT_EQ(fresh->cells[c], p.pack->cells[c]) << "cell " << c;
    hd_texture_pack_destroy(fresh);
}

}  // namespace KV_TEST_FILE

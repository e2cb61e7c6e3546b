#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/sha256.h"
#include "platform/sha256_native.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace {

u32 crc32_bitwise(const u8* p, size_t n)
{
    u32 crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string sha256_hex(const std::string& msg)
{
    u8 d[32];
    psx_sha256_compute(msg.data(), msg.size(), d);
    return psx_digest_hex(d, 32);
}

}  // namespace

TEST(Crc32, StandardCheckValueAndEmptyInput)
{
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute("", 0), 0u);
}

TEST(Crc32, SlicedFormEqualsBytewiseAndChains)
{
    std::mt19937 rng(1234);
    // Past 64 bytes whole 16-byte blocks are folded and the rest goes through the tables: lengths on both
    // sides of each step of the fold.
    for (size_t len : {1u, 7u, 8u, 9u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 1000u, 4099u, 1048583u}) {
        std::vector<u8> buf(len);
        for (auto& b : buf)
            b = static_cast<u8>(rng());
        u32 whole = crc32_compute(buf.data(), len);
        EXPECT_EQ(whole, crc32_bitwise(buf.data(), len)) << len;
        // Unaligned starts exercise the eight-byte loop from any address.
        if (len > 3) {
            EXPECT_EQ(crc32_compute(buf.data() + 3, len - 3), crc32_bitwise(buf.data() + 3, len - 3)) << len;
        }
        size_t half = len / 2;
        u32 chained = ~crc32_update(crc32_update(0xFFFFFFFFu, buf.data(), half), buf.data() + half, len - half);
        EXPECT_EQ(chained, whole) << len;
    }
}

TEST(Sha256, FipsExamples)
{
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// An empty vector's data() may be null: hashing nothing from it is the empty digest, with no copy from null
// (the sanitizer build catches one).
TEST(Sha256, NothingFromANullPointerIsTheEmptyDigest)
{
    u8 d[32];
    psx_sha256_compute(nullptr, 0, d);
    EXPECT_EQ(psx_digest_hex(d, 32), sha256_hex(""));
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, "ab", 2);
    psx_sha256_update(&ctx, nullptr, 0);
    psx_sha256_update(&ctx, "c", 1);
    psx_sha256_final(&ctx, d);
    EXPECT_EQ(psx_digest_hex(d, 32), sha256_hex("abc"));
}

TEST(Sha256, PaddingBoundariesAndSplitUpdatesAgree)
{
    // 55 bytes pad in one block, 56 and 63 need a second, 64 is a whole block.
    const char* expect[] = {
        "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318",  // 55 x 'a'
        "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a",  // 56
        "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34",  // 63
        "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb",  // 64
    };
    size_t lengths[] = {55, 56, 63, 64};
    for (int i = 0; i < 4; i++) {
        std::string msg(lengths[i], 'a');
        EXPECT_EQ(sha256_hex(msg), expect[i]) << lengths[i];
        for (size_t cut : {size_t(1), size_t(13), lengths[i] - 1}) {
            PsxSha256Context ctx;
            psx_sha256_init(&ctx);
            psx_sha256_update(&ctx, msg.data(), cut);
            psx_sha256_update(&ctx, msg.data() + cut, msg.size() - cut);
            u8 d[32];
            psx_sha256_final(&ctx, d);
            EXPECT_EQ(psx_digest_hex(d, 32), expect[i]) << lengths[i] << " split at " << cut;
        }
    }
}

TEST(Sha256, WholeFilesThroughTheSystemProviderAgreeWithOurOwn)
{
    TempDir dir;
    u8 digest[32] = {};
    EXPECT_EQ(psx_sha256_file(dir.file("missing").c_str(), digest), 1);
    EXPECT_EQ(psx_digest_hex(digest, 32), std::string(64, '0')) << "a failure leaves the digest alone";

    test_write_file(dir.file("empty"), "");
    EXPECT_EQ(psx_sha256_file(dir.file("empty").c_str(), digest), 0);
    EXPECT_EQ(psx_digest_hex(digest, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // Past one 1 MiB block, so the block loop is crossed.
    std::string big((3u << 20) / 2 + 7, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = static_cast<char>(i * 131 + (i >> 11));
    test_write_file(dir.file("big"), big);
    EXPECT_EQ(psx_sha256_file(dir.file("big").c_str(), digest), 0);
    EXPECT_EQ(psx_digest_hex(digest, 32), sha256_hex(big));
    u8 native[32] = {};
    EXPECT_EQ(platform_sha256_file(dir.file("big").c_str(), native), 0);
    EXPECT_EQ(psx_digest_hex(native, 32), sha256_hex(big));
}

// A disc's data file is hashed whole, and it may be several hundred megabytes: only a regular file is
// read, never a FIFO or a device that could keep the caller waiting, and never more than the caller's
// limit (the size it expects), so a file that is not the one expected costs nothing.
TEST(Sha256, OnlyARegularFileWithinTheLimitIsHashed)
{
    TempDir dir;
    test_write_file(dir.file("nine"), "123456789");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        u64 limit;
        int result;
    } cases[] = {
        {dir.file("nine"), 9, 0},          {dir.file("nine"), 8, 1},    {dir.file("nine"), 0, 1},
        {dir.file("fifo"), UINT64_MAX, 1}, {dir.path(), UINT64_MAX, 1}, {"/dev/zero", UINT64_MAX, 1},
    };
    for (const Case& c : cases) {
        // In a child with an alarm: an open that waits on the FIFO (nothing ever writes to it) ends the
        // child instead of the test run.
        ChildResult r = run_in_child([&] {
            alarm(10);
            u8 native[32] = {}, ours[32] = {};
            const int a = platform_sha256_file(c.path.c_str(), native, c.limit);
            const int b = psx_sha256_file(c.path.c_str(), ours, c.limit);
            std::printf("%d %d %s", a, b, psx_digest_hex(ours, 32).c_str());
            return 0;
        });
        ASSERT_EQ(r.exit_code, 0) << c.path << ": the open waited";
        const std::string digest = c.result == 0 ? sha256_hex("123456789") : std::string(64, '0');
        EXPECT_EQ(r.out, std::to_string(c.result) + " " + std::to_string(c.result) + " " + digest)
            << c.path << " limit " << c.limit;
    }
}

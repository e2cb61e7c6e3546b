// The launcher's digests against the published check values, at the lengths where the padding takes one
// final block or two, and the SHA-1 text form.
#include "launcher/checksums.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/sha256.h"

namespace KV_TEST_FILE {

TEST(LauncherChecksums, Crc32GivesTheStandardCheckValue)
{
    // With a length of 0 the pointer may be null, and the result is 0, the same as for an empty
    // string.
    EXPECT_EQ(trenloui_crc32_compute(nullptr, 0), 0u);
    EXPECT_EQ(trenloui_crc32_compute("", 0), 0u);
    EXPECT_EQ(trenloui_crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(trenloui_crc32_compute("a", 1), 0xE8B7BE43u);
}

// Both threads run the checksum over the same bytes, so any setup it does on first use may happen
// in both at the same time.
TEST(LauncherChecksums, TwoFirstUsesAtOnceAgree)
{
    std::vector<unsigned char> bytes(1 << 16);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 31 + 7);
    // Each thread writes its own variable, and both are read only after the joins, so the test
    // itself has no data race.
    u32 a = 0, b = 0;
    std::thread one([&] { a = trenloui_crc32_compute(bytes.data(), bytes.size()); });
    std::thread two([&] { b = trenloui_crc32_compute(bytes.data(), bytes.size()); });
    one.join();
    two.join();
    EXPECT_EQ(a, b);
    // A third run on one thread catches the case where both threads agree on a wrong value.
    EXPECT_EQ(a, trenloui_crc32_compute(bytes.data(), bytes.size()));
}

TEST(LauncherChecksums, ShaDigestsMatchThePublishedValues)
{
    struct Case {
        std::string input;
        const char* sha1;
        const char* sha256;
    };
    // Padding adds one byte and an 8-byte length to the message: 55 + 9 = 64 fills one block
    // exactly, 56 + 9 = 65 does not fit. At 64 bytes the message fills a block and the padding
    // gets one of its own.
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"a", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8",
         "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"},
        // 55 bytes: the length still fits the one final block.
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a",
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        // 56 bytes: the length needs a second block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d",
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const Case& c : cases) {
        u8 sha1[20], sha256[32];
        char hex[41];
        trenloui_sha1_compute(c.input.data(), c.input.size(), sha1);
        trenloui_sha1_hex(sha1, hex);
        EXPECT_STREQ(hex, c.sha1) << c.input.size() << " bytes";
        trenloui_sha256_compute(c.input.data(), c.input.size(), sha256);
        EXPECT_EQ(psx_digest_hex(sha256, 32), c.sha256) << c.input.size() << " bytes";
    }
}

TEST(LauncherChecksums, Sha1HexIsLowerCaseHighNibbleFirst)
{
    u8 digest[20];
    // The bytes run from 0xA0 to 0xB3, so swapped nibbles would show at once, as "1a" instead of
    // "a1".
    for (int i = 0; i < 20; ++i)
        digest[i] = static_cast<u8>(0xA0 + i);
    // One byte more than the 40 digits and the terminator need. The fill shows a missing
    // terminator at 40 and a write past the end at 41.
    char out[42];
    std::memset(out, 'x', sizeof out);
    trenloui_sha1_hex(digest, out);
    EXPECT_EQ(std::string(out, 40), "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3");
    EXPECT_EQ(out[40], '\0');
    EXPECT_EQ(out[41], 'x');
}

}  // namespace KV_TEST_FILE

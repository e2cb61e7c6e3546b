// The system's SHA-256 of bytes in memory agrees with the runtime's own, whatever the size and however the
// data is cut into pieces for the provider.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sha256.h"
#include "mods/host_sha256.h"
#include "platform/sha256_native.h"

namespace KV_TEST_FILE {

using KivrelV4::host_sha256_bytes;

std::vector<u8> pattern(size_t length)
{
    std::vector<u8> bytes(length);
    for (size_t i = 0; i < length; i++)
        bytes[i] = static_cast<u8>(i * 131 + (i >> 9));
    return bytes;
}

std::string own_digest(const std::vector<u8>& bytes)
{
    u8 digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    return psx_digest_hex(digest, 32);
}

TEST(HostSha256, EqualsTheRuntimesOwnDigest)
{
    for (size_t length : {size_t(0), size_t(3), size_t(64), size_t(3u << 20) + 7}) {
        std::vector<u8> bytes = pattern(length);
        u8 digest[32] = {};
        ASSERT_TRUE(host_sha256_bytes(bytes.data(), bytes.size(), digest)) << length;
        EXPECT_EQ(psx_digest_hex(digest, 32), own_digest(bytes)) << length;
    }
    u8 digest[32] = {};
    ASSERT_TRUE(host_sha256_bytes(nullptr, 0, digest)) << "no data needs no pointer";
    EXPECT_EQ(psx_digest_hex(digest, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    ASSERT_TRUE(host_sha256_bytes("abc", 3, digest));
    EXPECT_EQ(psx_digest_hex(digest, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HostSha256, DataFedInSeveralPiecesGivesTheOnePassDigest)
{
    // Pieces that do not divide the length, one that does, and pieces larger than the data.
    std::vector<u8> bytes = pattern(100000);
    const std::string expected = own_digest(bytes);
    for (uint64_t piece : {uint64_t(1), uint64_t(7), uint64_t(4096), uint64_t(100000), uint64_t(1) << 30}) {
        unsigned char digest[32] = {};
        ASSERT_EQ(platform_sha256_bytes(bytes.data(), bytes.size(), digest, piece), 0) << piece;
        EXPECT_EQ(psx_digest_hex(digest, 32), expected) << piece;
    }
    unsigned char untouched[32] = {};
    EXPECT_EQ(platform_sha256_bytes(bytes.data(), bytes.size(), untouched, 0), 3) << "no piece size feeds nothing";
    EXPECT_EQ(psx_digest_hex(untouched, 32), std::string(64, '0')) << "a refusal leaves the digest alone";
}

}  // namespace KV_TEST_FILE

// Folder-format replacement names: one table of names and verdicts, the round trip of every accepted
// name, and the XXH3-64 hashes of words and VRAM rectangles.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>

#include "hd_textures/folder_names.h"

namespace KV_TEST_FILE {

// Pins down which file names the parser accepts as replacement keys, and how those keys and their
// hashes are made. Each table row goes through folder_texture_parse_name, and an accepted one also
// goes out through folder_texture_format_name and back, so the parser and the formatter check each
// other. The later tests take the pieces apart: the fields of one key, the number and size
// readers, and the hashes, which are compared with XXH3 run over bytes built here. This constant
// is a P4 upload name and the base of the rows that vary the extension or add a folder.
const char* const k_example = "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-15";

std::string padded_to(size_t length)
{
    // Leading zeros in the x field keep the name valid at any length.
    const std::string head = "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x64-";
    const std::string tail = "-0-256x64-P0-15.png";
    // The fixed text is 53 + 19 = 72 characters, so a length of 192 puts 120 zeros in the x field,
    // and the count includes the extension. A length below 72 would wrap the unsigned subtraction,
    // so callers must stay above it.
    return head + std::string(length - head.size() - tail.size(), '0') + tail;
}

TEST(FolderTextureNames, NamesAndVerdicts)
{
    // The size before the offsets counts VRAM words, and the region after them counts texels: 64
    // words hold 256 texels in P4, 128 in P8 and 64 in C16. Region x and width must fall on whole
    // words, so P4 refuses x 2 and width 254, as neither is a multiple of 4, and P8 refuses x 1. A
    // region ending on the edge is accepted (252 + 4 = 256) but one starting at 256 is not. The
    // last palette index stops at 15 for P4 and 255 for P8.
    const struct {
        std::string name;
        bool ok;
    } cases[] = {
        {k_example, true},
        {std::string(k_example) + ".png", true},
        {std::string(k_example) + ".PNG", true},
        {std::string(k_example) + ".Jpeg", true},
        {std::string(k_example) + ".jpg", true},
        {std::string(k_example) + ".webp", true},
        {std::string(k_example) + ".bmp", false},
        {std::string(k_example) + ".png.txt", false},
        {"a.b.png", false},
        {"dir/" + std::string(k_example), false},
        {"dir\\" + std::string(k_example), false},
        {padded_to(192), true},
        {padded_to(193), false},
        // The semi-transparency mark, and the words compared with their letter case.
        {"texupload-STP4-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-15", true},
        {"texupload-ST-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-15", false},
        {"texupload-stP4-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-15", false},
        {"Texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-15", false},
        {"texupload-p4-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-15", false},
        {"texupload-P16-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-15", false},
        // Field counts of each mode.
        {"texupload-C16-0123456789ABCDEF-64x64-0-0-64x64", true},
        {"texupload-STC16-0123456789ABCDEF-64x64-0-0-64x64", true},
        {"texupload-C16-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-64x64-P0-15", false},
        {"texupload-P4-0123456789ABCDEF-64x64-0-0-256x64", false},
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-15-", false},
        // Hashes: 16 digits exactly, either case.
        {"texupload-C16-0123456789ABCDE-64x64-0-0-64x64", false},
        {"texupload-C16-0123456789ABCDEF0-64x64-0-0-64x64", false},
        {"texupload-C16-0123456789abcdef-64x64-0-0-64x64", true},
        {"texupload-C16-0123456789ABCDEG-64x64-0-0-64x64", false},
        // Dimensions.
        {"texupload-C16-0123456789ABCDEF-0x64-0-0-64x64", false},
        {"texupload-C16-0123456789ABCDEF-64x0-0-0-64x64", false},
        {"texupload-C16-0123456789ABCDEF-64X64-0-0-64x64", false},
        {"texupload-C16-0123456789ABCDEF-64x64-0-0-65x64", false},
        {"texupload-C16-0123456789ABCDEF-1025x1-0-0-1x1", false},
        {"texupload-C16-0123456789ABCDEF-1x513-0-0-1x1", false},
        {"texupload-C16-0123456789ABCDEF-64x64-+1-0-1x1", false},
        {"texupload-C16-0123456789ABCDEF-64x64- 1-0-1x1", false},
        {"texupload-C16-0123456789ABCDEF-64x64--0-1x1", false},
        {"texupload-C16-0123456789ABCDEF-64x64-70000-0-1x1", false},
        // Palettes.
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-256x64-P0-16", false},
        {"texupload-P8-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-128x64-P0-255", true},
        {"texupload-P8-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-128x64-P0-256", false},
        {"texupload-P8-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-128x64-P256-255", false},
        {"texupload-P8-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-128x64-P9-8", false},
        {"texupload-P8-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-128x64-Q0-8", false},
        // Texture pages and the texel grid of each mode.
        {"texpage-P8-0123456789ABCDEF-FEDCBA9876543210-128x256-0-0-128x64-P0-255", true},
        {"texpage-P8-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-128x64-P0-255", false},
        {"texpage-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-252-0-4x4-P0-15", true},
        {"texpage-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-256-0-4x4-P0-15", false},
        {"texpage-C16-0123456789ABCDEF-256x256-0-0-256x256", true},
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x64-2-0-252x64-P0-15", false},
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x64-0-0-254x64-P0-15", false},
        {"texupload-P8-0123456789ABCDEF-FEDCBA9876543210-64x64-1-0-2x2-P0-15", false},
        {"vram-write-0123456789ABCDEF-64x64.png", false},
        {"readme.png", false},
        {"", false},
    };
    for (const auto& c : cases) {
        FolderTextureKey key;
        // Fills every byte, padding included, with a known value, so the memcmp below catches a
        // refused name that wrote even part of the key.
        std::memset(&key, 0xA5, sizeof key);
        const FolderTextureKey before = key;
        EXPECT_EQ(folder_texture_parse_name(c.name.c_str(), &key), c.ok ? 1 : 0) << c.name;
        if (!c.ok) {
            EXPECT_EQ(std::memcmp(&key, &before, sizeof key), 0) << c.name << ": a refused name wrote the key";
            continue;
        }
        // Every accepted name formats to a name that parses to the same key.
        char text[folder_pack::MAX_NAME_BYTES];
        // The formatted name has no extension and no leading zeros, so the 192-character row comes
        // out far shorter than it went in.
        ASSERT_EQ(folder_texture_format_name(&key, text, sizeof text), 1) << c.name;
        FolderTextureKey again;
        ASSERT_EQ(folder_texture_parse_name(text, &again), 1) << text;
        // The two keys start from different memory, so comparing them byte for byte also relies on
        // the parser setting every byte of an accepted key.
        EXPECT_EQ(std::memcmp(&key, &again, sizeof key), 0) << c.name;
    }
    EXPECT_EQ(folder_texture_parse_name(nullptr, nullptr), 0);
}

TEST(FolderTextureNames, TheExampleReadsAndFormatsBackIdentically)
{
    FolderTextureKey key;
    ASSERT_EQ(folder_texture_parse_name((std::string(k_example) + ".png").c_str(), &key), 1);
    EXPECT_EQ(key.texture_hash, 0x0123456789ABCDEFull);
    EXPECT_EQ(key.palette_hash, 0xFEDCBA9876543210ull);
    EXPECT_EQ(key.width, 64);
    EXPECT_EQ(key.height, 64);
    EXPECT_EQ(key.region_width, 256);
    EXPECT_EQ(key.region_height, 64);
    EXPECT_EQ(key.page, 0);
    EXPECT_EQ(key.mode, 0);
    EXPECT_EQ(key.semi_transparent, 0);
    EXPECT_EQ(key.palette_last, 15);
    EXPECT_EQ(folder_pack::stem(key), k_example);

    const size_t length = std::strlen(k_example);
    // One buffer has room for the name and its terminator, the other lacks one byte; the formatter
    // returns 0 for it instead of reporting a shortened name as success.
    std::vector<char> exact(length + 1), short_one(length);
    EXPECT_EQ(folder_texture_format_name(&key, exact.data(), exact.size()), 1);
    EXPECT_EQ(folder_texture_format_name(&key, short_one.data(), short_one.size()), 0);
    EXPECT_EQ(folder_texture_format_name(&key, nullptr, 100), 0);
    EXPECT_EQ(folder_texture_format_name(nullptr, exact.data(), exact.size()), 0);

    // Lower-case digits and leading zeros read the same key, which formats the canonical way.
    ASSERT_EQ(folder_texture_parse_name("texupload-STC16-0123456789abcdef-064x64-0-00-64x64", &key), 1);
    EXPECT_EQ(folder_pack::stem(key), "texupload-STC16-0123456789ABCDEF-64x64-0-0-64x64");
    key.palette_hash = 1;  // a C16 key has none: not valid, no name
    EXPECT_EQ(folder_pack::stem(key), "");
}

TEST(FolderTextureNames, NumbersAndDimensions)
{
    u16 a = 7, b = 7;
    u32 c = 7;
    u64 d = 7;
    // The type behind the pointer sets the limit: 65535 fits a u16 and 65536 does not. Leading
    // zeros add no value, so thirteen characters can still fit a u32.
    EXPECT_TRUE(folder_pack::number("65535", &a, 10));
    EXPECT_EQ(a, 65535);
    EXPECT_FALSE(folder_pack::number("65536", &a, 10));
    EXPECT_TRUE(folder_pack::number("0004294967295", &c, 10));
    EXPECT_FALSE(folder_pack::number("4294967296", &c, 10));
    EXPECT_TRUE(folder_pack::number("FFFFFFFFFFFFFFFF", &d, 16));
    EXPECT_EQ(d, ~0ull);
    EXPECT_FALSE(folder_pack::number("1FFFFFFFFFFFFFFFF", &d, 16));
    for (const char* bad : {"", "-1", "+1", " 1", "1 ", "0x1", "1a"})
        EXPECT_FALSE(folder_pack::number(bad, &c, 10)) << bad;
    EXPECT_TRUE(folder_pack::dimensions("3x4", &a, &b));
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    for (const char* bad : {"3X4", "0x4", "3x0", "3x", "x4", "3x4x5", "70000x1"})
        EXPECT_FALSE(folder_pack::dimensions(bad, &a, &b)) << bad;
    // The extension is taken from the last path component, so the dot in dir.x does no harm and
    // a.png/b has none.
    for (const char* ok : {"a.png", "a.PNG", "a.Jpeg", "a.jpg", "a.WEBP", "dir.x/a.png"})
        EXPECT_TRUE(folder_pack::image_extension(ok)) << ok;
    for (const char* bad : {"a.bmp", "a", "a.png/b", "a.pn", "a.dds"})
        EXPECT_FALSE(folder_pack::image_extension(bad)) << bad;
}

TEST(FolderTextureHashes, EqualXxh3OverTheLittleEndianWords)
{
    std::vector<u16> vram(1024 * 512);
    // An odd multiplier modulo 65536 repeats no value within 65536 words, so shifted or swapped
    // words change the input.
    for (size_t i = 0; i < vram.size(); i++)
        vram[i] = static_cast<u16>(i * 40503u + 17);
    // Splits each word low byte first by shifting, which gives the same bytes on a host of either
    // byte order.
    auto bytes_of = [](const u16* words, size_t count) {
        std::vector<u8> bytes;
        for (size_t i = 0; i < count; i++) {
            bytes.push_back(static_cast<u8>(words[i]));
            bytes.push_back(static_cast<u8>(words[i] >> 8));
        }
        return bytes;
    };
    for (size_t count : {size_t(0), size_t(1), size_t(1024), size_t(1025), size_t(3000), vram.size()}) {
        const std::vector<u8> bytes = bytes_of(vram.data(), count);
        EXPECT_EQ(folder_texture_hash_words_le(vram.data(), count), XXH3_64bits(bytes.data(), bytes.size())) << count;
    }
    // Hashing no words is valid even with a null pointer and gives the hash of empty input. Null
    // with a count, or more words than VRAM holds, gives 0, which callers must read as failure.
    EXPECT_EQ(folder_texture_hash_words_le(nullptr, 0), XXH3_64bits(nullptr, 0));
    EXPECT_EQ(folder_texture_hash_words_le(nullptr, 1), 0u);
    EXPECT_EQ(folder_texture_hash_words_le(vram.data(), vram.size() + 1), 0u);

    // A rectangle is its rows one after another, without wrapping.
    std::vector<u16> rows;
    for (u32 y = 500; y < 512; y++)
        rows.insert(rows.end(), vram.begin() + y * 1024 + 1000, vram.begin() + y * 1024 + 1024);
    const u64 expect = folder_texture_hash_words_le(rows.data(), rows.size());
    EXPECT_EQ(folder_texture_hash_rect(vram.data(), vram.size(), 1000, 500, 24, 12), expect);
    // This width and the height after it run one past the edge, since 1000 + 25 = 1025 and 500 +
    // 13 = 513. They are refused, not wrapped.
    EXPECT_EQ(folder_texture_hash_rect(vram.data(), vram.size(), 1000, 500, 25, 12), 0u);
    EXPECT_EQ(folder_texture_hash_rect(vram.data(), vram.size(), 1000, 500, 24, 13), 0u);
    EXPECT_EQ(folder_texture_hash_rect(vram.data(), vram.size(), 0, 0, 0, 1), 0u);
    // The buffer must hold the whole VRAM, even for a single word at the origin that a shorter one
    // would cover.
    EXPECT_EQ(folder_texture_hash_rect(vram.data(), vram.size() - 1, 0, 0, 1, 1), 0u);
    EXPECT_EQ(folder_texture_hash_rect(nullptr, vram.size(), 0, 0, 1, 1), 0u);
    EXPECT_EQ(folder_texture_hash_rect(vram.data(), vram.size(), 0, 0, 1024, 512),
              folder_texture_hash_words_le(vram.data(), vram.size()));
}

}  // namespace KV_TEST_FILE

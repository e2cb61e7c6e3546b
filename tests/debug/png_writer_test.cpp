// The PNG encoder, read back as any tool would: the chunk layout, every chunk's CRC-32 and the zlib
// stream's Adler-32 against zlib's own, the stored blocks at their size limit, and the pixels as stb_image
// decodes them; a refused or failed image never leaves a partial file. The wide shot's refusals.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "debug/debug_output.h"
#include "debug/png_writer.h"
#include "gpu/gr_backend.h"
#include "renderer_sw/sw_renderer.h"
#include "support/temp_dir.h"

namespace {

// Reads four bytes most significant first. Each goes through u8 because plain char may be signed:
// a byte of 0xFB would otherwise widen to 0xFFFFFFFB and spoil the bits above it.
u32 be32(const std::string& s, size_t at)
{
    return static_cast<u32>(static_cast<u8>(s[at])) << 24 | static_cast<u32>(static_cast<u8>(s[at + 1])) << 16 |
           static_cast<u32>(static_cast<u8>(s[at + 2])) << 8 | static_cast<u8>(s[at + 3]);
}

struct Chunk {
    std::string type;
    std::string data;
    bool crc_ok;
};

// The file's chunks after the signature, each with its CRC checked against zlib's crc32.
std::vector<Chunk> read_chunks(const std::string& png)
{
    std::vector<Chunk> chunks;
    // The first chunk starts after the 8-byte signature, which the one-pixel test compares on its
    // own.
    size_t at = 8;
    // A chunk is 12 bytes plus its data: length, type and CRC of 4 bytes each. An empty chunk of
    // exactly 12 bytes at the end of the file still passes this test.
    while (at + 12 <= png.size()) {
        const u32 length = be32(png, at);
        // A length that runs past the end stops the walk before the reads below. `at` then stays
        // short of the file size, so the check after the loop reports it.
        if (at + 12 + length > png.size())
            break;
        Chunk c{png.substr(at + 4, 4), png.substr(at + 8, length), false};
        // The CRC covers the type and the data but not the length field, hence the start at `at +
        // 4` and the count of `length + 4`.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
        c.crc_ok = crc == be32(png, at + 8 + length);
        chunks.push_back(c);
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size()) << "nothing after the last chunk";
    return chunks;
}

// Encodes into memory and returns the whole file as a string. Callers must pass at least w * h * 3
// bytes of pixels.
std::string encode(const std::vector<u8>& rgb, u32 w, u32 h)
{
    char* bytes = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&bytes, &size);
    EXPECT_EQ(png_write_rgb(f, rgb.data(), w, h), 1);
    // open_memstream sets `bytes` and `size` reliably only after a flush or close, so the close
    // comes before the copy. The buffer then belongs to the caller and is freed here.
    std::fclose(f);
    std::string out(bytes, size);
    std::free(bytes);
    return out;
}

// The filtered rows: a 0 before each row of 3 bytes a pixel.
std::string filtered(const std::vector<u8>& rgb, u32 w, u32 h)
{
    std::string out;
    for (u32 y = 0; y < h; ++y) {
        out.push_back('\0');
        // A row takes 1 + 3 * w bytes: a 3 x 2 image gives 2 * 10 = 20, the block length its test
        // case expects.
        out.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<size_t>(y) * w * 3, w * 3);
    }
    return out;
}

// Decodes to 3 channels and compares size and pixels. The ASSERT on a null result leaves this
// helper alone, so the calling test continues after it.
void expect_decodes_to(const std::string& png, const std::vector<u8>& rgb, u32 w, u32 h)
{
    int dw = 0, dh = 0, channels = 0;
    u8* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()), &dw,
                                       &dh, &channels, 3);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(static_cast<u32>(dw), w);
    EXPECT_EQ(static_cast<u32>(dh), h);
    // stb_image reports the channel count of the file here, not the 3 that were asked for, so this
    // shows the PNG itself is RGB.
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(std::vector<u8>(pixels, pixels + static_cast<size_t>(w) * h * 3), rgb);
    stbi_image_free(pixels);
}

TEST(PngWriter, AOnePixelImageIsSignatureHeaderOneStoredBlockAndEnd)
{
    const std::vector<u8> rgb = {0x12, 0x34, 0x56};
    const std::string png = encode(rgb, 1, 1);
    ASSERT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1A\n"), 0);
    const std::vector<Chunk> chunks = read_chunks(png);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // The expected bytes contain NULs, so the length is passed; a string built from the bare
    // literal would end at the first one.
    EXPECT_EQ(chunks[0].data, std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
    EXPECT_EQ(chunks[1].type, "IDAT");
    const std::string& z = chunks[1].data;
    // 2 bytes of zlib header, 5 of block header, 4 of data (the filter byte and one pixel) and 4
    // of checksum make 15.
    ASSERT_EQ(z.size(), 15u) << "header, one stored block of 4 bytes, Adler-32";
    EXPECT_EQ(z.substr(0, 7), std::string("\x78\x01\x01\x04\x00\xFB\xFF", 7));
    EXPECT_EQ(z.substr(7, 4), std::string("\0\x12\x34\x56", 4));
    // The checksum runs over the filtered bytes alone, starting from 1, and is stored big-endian,
    // unlike the little-endian block lengths.
    EXPECT_EQ(be32(z, 11), adler32(1, reinterpret_cast<const Bytef*>(z.data() + 7), 4));
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_EQ(chunks[2].data, "");
    for (const Chunk& c : chunks)
        EXPECT_TRUE(c.crc_ok) << c.type;
    expect_decodes_to(png, rgb, 1, 1);
}

TEST(PngWriter, ImagesDecodePixelForPixelAcrossTheStoredBlockLimit)
{
    // The sizes are chosen around the 65535-byte limit. 1456 x 15 gives 15 * 4369 = 65535, 21845 x
    // 1 gives 1 + 65535 = 65536, and 400 x 300 gives 300 * 1201 = 360300, which is five full
    // blocks and 32625.
    const struct {
        u32 w, h;
        std::vector<u32> blocks;  // the stored blocks' lengths
    } cases[] = {
        {3, 2, {20}},
        {1456, 15, {65535}},     // a filtered size of exactly one block
        {21845, 1, {65535, 1}},  // one byte more: a second block of 1 byte
        {400, 300, {65535, 65535, 65535, 65535, 65535, 32625}},
    };
    for (const auto& c : cases) {
        std::vector<u8> rgb(static_cast<size_t>(c.w) * c.h * 3);
        // Neighbouring bytes differ by 7 or 8, so a byte lost or repeated at a block boundary
        // shows up in the comparison.
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<u8>(i * 7 + i / 3);
        const std::string png = encode(rgb, c.w, c.h);
        const std::vector<Chunk> chunks = read_chunks(png);
        ASSERT_EQ(chunks.size(), 3u);
        for (const Chunk& chunk : chunks)
            EXPECT_TRUE(chunk.crc_ok) << chunk.type << " " << c.w << "x" << c.h;
        const std::string& z = chunks[1].data;
        std::vector<u32> blocks;
        size_t at = 2;
        std::string data;
        // Walks the stored blocks until one has its final bit set. The 5-byte bound keeps the
        // header reads and the substr start inside the stream.
        for (bool last = false; !last && at + 5 <= z.size();) {
            last = z[at] & 1;
            const u32 n = static_cast<u8>(z[at + 1]) | static_cast<u8>(z[at + 2]) << 8;
            const u32 inverse = static_cast<u8>(z[at + 3]) | static_cast<u8>(z[at + 4]) << 8;
            EXPECT_EQ(n ^ 0xFFFF, inverse);
            blocks.push_back(n);
            // substr shortens a block that is cut off, but `at` still moves by the stated length,
            // so the size check after the loop fails.
            data += z.substr(at + 5, n);
            at += 5 + n;
        }
        EXPECT_EQ(blocks, c.blocks) << c.w << "x" << c.h;
        // Exactly the 4 checksum bytes must remain. This is an ASSERT because be32 reads them
        // below.
        ASSERT_EQ(at + 4, z.size());
        EXPECT_EQ(data, filtered(rgb, c.w, c.h));
        EXPECT_EQ(be32(z, at), adler32(1, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        expect_decodes_to(png, rgb, c.w, c.h);
    }
}

TEST(PngWriter, ImagesOfNoPixelsOrBeyondThePixelLimitAreRefusedWithoutAFile)
{
    TempDir dir;
    const std::string path = dir.file("shot.png");
    test_write_file(path, "the old picture");
    // Two pixels are enough for the 2 x 1 save at the end. The refused sizes claim far more, so a
    // refusal must come before the pixels are read.
    const std::vector<u8> rgb(3 * 2, 0x80);
    // 16384 * 16384 + 1 is one pixel too many in a single column. The last size multiplies to
    // 2^62, which is 0 in 32 bits, so a product kept in u32 would miss it.
    const struct {
        u32 w, h;
    } cases[] = {{0, 1}, {1, 0}, {16385, 16384}, {1, 16384 * 16384 + 1}, {0x80000000u, 0x80000000u}};
    for (const auto& c : cases) {
        char* bytes = nullptr;
        size_t size = 0;
        FILE* f = open_memstream(&bytes, &size);
        EXPECT_EQ(png_write_rgb(f, rgb.data(), c.w, c.h), 0) << c.w << "x" << c.h;
        std::fclose(f);
        EXPECT_EQ(size, 0u) << "refused before anything is written";
        std::free(bytes);
        std::string error;
        EXPECT_FALSE(png_save_rgb(path, rgb.data(), c.w, c.h, &error));
        EXPECT_EQ(error, "png encode failed");
        EXPECT_EQ(test_read_file(path), "the old picture") << "a failed image leaves the old file whole";
    }
    // A refused save must not leave its temporary file beside the target either.
    EXPECT_EQ(test_temporary_files(dir.path()), std::vector<std::string>{});
    // The same path now takes a valid image, replacing the old text, and a null error pointer is
    // accepted.
    ASSERT_TRUE(png_save_rgb(path, rgb.data(), 2, 1, nullptr));
    expect_decodes_to(test_read_file(path), rgb, 2, 1);
}

}  // namespace

namespace {

// The create-only form writes where nothing is and leaves whatever stands at the path alone: a file, a
// link (not followed) or a folder; an image it cannot encode writes nothing.
TEST(PngWriter, TheCreateOnlyFormNeverReplacesWhatIsThere)
{
    TempDir dir;
    const u8 rgb[6] = {255, 0, 0, 0, 0, 255};
    std::FILE* f = std::fopen(dir.file("taken.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("kept", f);
    std::fclose(f);
    // The link dangles: target.png is never created, so its existence later would mean the encoder
    // wrote through the link.
    std::filesystem::create_symlink(dir.file("target.png"), dir.file("link.png"));
    std::filesystem::create_directory(dir.file("folder.png"));
    // The results are 1 for written, 0 for something already at the path and -1 for an image that
    // cannot be encoded.
    const struct {
        const char* name;
        u32 w;
        int result;
    } cases[] = {
        {"new.png", 2, 1}, {"taken.png", 2, 0}, {"link.png", 2, 0}, {"folder.png", 2, 0}, {"empty.png", 0, -1},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(png_create_rgb(dir.file(c.name), rgb, c.w, 1, &why), c.result) << c.name << ": " << why;
    }
    int w = 0, h = 0, channels = 0;
    unsigned char* made = stbi_load(dir.file("new.png").c_str(), &w, &h, &channels, 3);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(made[0], 255);
    EXPECT_EQ(made[5], 255);
    stbi_image_free(made);
    f = std::fopen(dir.file("taken.png").c_str(), "rb");
    // Eight zeroed bytes keep the four that are read terminated for the string comparison.
    char text[8] = {};
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(text, 1, 4, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(text, "kept");
    EXPECT_FALSE(std::filesystem::exists(dir.file("target.png"))) << "the link was not followed";
    // The width of 0 is refused without creating even an empty file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.png")));
}

TEST(WideShot, RefusalsNameWhatIsMissingAndWriteNoFile)
{
    TempDir writable;
    // The output folder is process-wide state, so the end of the test sets it back to empty.
    debug_output_set_folder(writable.path().c_str());
    // The name is checked before the back end: both calls get "bad path" while the software
    // renderer has nothing wide to show.
    EXPECT_STREQ(write_wide_png("../wide.png", nullptr, nullptr), "bad path");
    EXPECT_STREQ(write_wide_png("sub/wide.png", nullptr, nullptr), "bad path");

    // A back end whose wide slot is empty has nothing to compose.
    GrBackend no_wide = SW_BACKEND;
    no_wide.render_wide_display = nullptr;
    // The back end is a local copy handed over by address. It must be replaced before it goes out
    // of scope, and the check in between is an EXPECT so that the line restoring SW_BACKEND still
    // runs.
    gr_set_software_backend(&no_wide);
    EXPECT_STREQ(write_wide_png("wide.png", nullptr, nullptr), "active backend has no wide compositor");
    gr_set_software_backend(&SW_BACKEND);
    // The software renderer composes wide surfaces, but a 4:3 frame has no wide part.
    EXPECT_STREQ(write_wide_png("wide.png", nullptr, nullptr),
                 "native-wide not engaged (extra=0; need a wide game frame)");
    EXPECT_FALSE(std::filesystem::exists(writable.path() + "/debug/wide.png"));
    debug_output_set_folder("");
}

}  // namespace

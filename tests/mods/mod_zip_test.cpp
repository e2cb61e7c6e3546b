// The mod archive reader: the end record and the central directory with each of their checks, every
// entry's bytes located, inflated and checked, the reader's limits (entries, expanded size, a stream
// that expands past what it declares) and the Huffman code builder on its own.
#include <gtest/gtest.h>

#include "mods/mod_zip.h"
#include "support/temp_dir.h"
#include "zip_fixture.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// Bits least significant first, as deflate packs them; a Huffman code goes most significant bit first.
class Bits {
public:
    // Writes plain fields such as block types and counts, lowest bit first: put(14, 4) sends 0, 1,
    // 1, 1.
    void put(u32 value, int count)
    {
        for (int i = 0; i < count; i++)
            bit((value >> i) & 1);
    }
    // Writes a Huffman code, highest bit first: code(2, 2) sends 1, 0, where put(2, 2) would send
    // 0, 1. Mixing up the two gives a stream that is still full of bits but means something else.
    void code(u32 value, int length)
    {
        for (int i = length - 1; i >= 0; i--)
            bit((value >> i) & 1);
    }
    // Tests read this directly and may append whole bytes to it, but just after the last bit: an
    // append does not advance `used`, so later bits would land in the wrong byte.
    std::vector<u8> bytes;

private:
    void bit(u32 b)
    {
        // A new byte is opened when the previous one is full, and the unused high bits of the last
        // byte stay 0. For example put(1, 1) then put(2, 2) sets bits 0 and 2 of the first byte,
        // which makes 5.
        if (used % 8 == 0)
            bytes.push_back(0);
        bytes.back() |= static_cast<u8>(b << (used % 8));
        used++;
    }
    int used = 0;
};

// Returns "" when the directory is accepted, else the reader's message, so one comparison covers
// both outcomes.
std::string directory_fault(const std::vector<u8>& archive)
{
    std::vector<ZipEntry> entries;
    std::string error;
    return read_zip_directory(archive, entries, error) ? "" : error;
}

// The one entry of an archive of `item`, read through the directory: "" and its bytes, or the fault.
std::string entry_fault(const ZipItem& item, std::vector<u8>* bytes = nullptr)
{
    const std::vector<u8> archive = zip_build({item});
    std::vector<ZipEntry> entries;
    std::string error;
    // The prefix keeps the two stages apart: an entry case that expects a plain message fails if
    // the directory was what refused the archive.
    if (!read_zip_directory(archive, entries, error))
        return "directory: " + error;
    std::vector<u8> out;
    if (!read_zip_entry_data(archive, entries.at(0), out, error))
        return error;
    // The bytes are handed over on success alone, so after a fault the caller's vector still holds
    // what it held before.
    if (bytes)
        *bytes = out;
    return "";
}

// Numbered names keep the entries distinct and valid, so a test that uses them fails for their
// count or sizes and not for a name.
std::vector<ZipItem> empty_entries(size_t count)
{
    std::vector<ZipItem> items(count);
    for (size_t i = 0; i < count; i++)
        items[i].name = "f" + std::to_string(i);
    return items;
}

TEST(ModZip, TheDirectoryIsCheckedRecordByRecord)
{
    const std::string long_name(513, 'n');
    // Unsafe names are quoted after backslashes became slashes, so "\\evil" is reported as
    // "/evil". Flags 0xFFFE set each bit except bit 0, the one that marks encryption. The external
    // field holds the Unix mode in its upper 16 bits, where 0120000 is the type of a symbolic link
    // and 0100000 that of a plain file.
    struct Case {
        const char* what;
        std::vector<u8> archive;
        std::string fault;
    } cases[] = {
        {"21 bytes", std::vector<u8>(21, 0), "not a ZIP archive"},
        {"no end record", std::vector<u8>(100, 0), "ZIP end record is missing"},
        {"the empty archive", zip_build({}), ""},
        {"method 9", zip_build({{.name = "a", .method = 9}}), "ZIP compression method is not supported"},
        {"method 12", zip_build({{.name = "a", .method = 12}}), "ZIP compression method is not supported"},
        {"method 14", zip_build({{.name = "a", .method = 14}}), "ZIP compression method is not supported"},
        {"encrypted and stored", zip_build({{.name = "a", .method = 0, .flags = 1}}),
         "encrypted ZIP entries are not supported"},
        {"other flags", zip_build({{.name = "a", .method = 8, .flags = 0xFFFE}}), ""},
        {"a leading backslash", zip_build({{.name = "\\evil"}}), "unsafe ZIP path: /evil"},
        {"an absolute path", zip_build({{.name = "/etc/x"}}), "unsafe ZIP path: /etc/x"},
        {"a drive", zip_build({{.name = "C:x"}}), "unsafe ZIP path: C:x"},
        {"up and out", zip_build({{.name = "a/../../x"}}), "unsafe ZIP path: a/../../x"},
        {"up", zip_build({{.name = ".."}}), "unsafe ZIP path: .."},
        {"a folder up", zip_build({{.name = "../"}}), "unsafe ZIP path: ../"},
        {"an empty name", zip_build({{.name = ""}}), "unsafe ZIP path: "},
        {"513 bytes", zip_build({{.name = long_name}}), "unsafe ZIP path: " + long_name},
        {"512 bytes", zip_build({{.name = long_name.substr(1)}}), ""},
        {"a symbolic link", zip_build({{.name = "l", .data = zip_text("/etc"), .external = 0120777u << 16}}),
         "ZIP entry is a link: l"},
        {"a plain file's mode", zip_build({{.name = "f", .external = 0100644u << 16}}), ""},
        {"4,096 entries", zip_build(empty_entries(4096)), ""},
        {"4,097 entries", zip_build(empty_entries(4097)), "ZIP central directory is invalid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(directory_fault(c.archive), c.fault) << c.what;
}

TEST(ModZip, BrokenRecordsAreRefusedWithTheirOwnText)
{
    const std::vector<u8> good = zip_build({{.name = "name.txt", .data = zip_text("x")}});
    // An end record without a comment is 22 bytes long and comes last, so its start is counted
    // back from the end.
    const size_t end = good.size() - 22;
    // The directory's offset is a four-byte little-endian field at 16. Two bytes are enough here
    // because the archive is tiny.
    const size_t central = good[end + 16] | (good[end + 17] << 8);
    // Works on a copy, so each check below sees exactly one changed byte.
    auto patched = [&](size_t at, u8 value) {
        std::vector<u8> copy = good;
        copy[at] = value;
        return copy;
    };
    // The directory's offset past the end, a wrong record signature, a name longer than what is left.
    EXPECT_EQ(directory_fault(patched(end + 17, 0x7F)), "ZIP central directory is invalid");
    // This clears the first signature byte of the one directory record.
    EXPECT_EQ(directory_fault(patched(central, 0)), "ZIP entry record is invalid");
    // Byte 29 is the upper half of the name length, so 0x7F there claims more than 32,000 bytes in
    // an archive of about a hundred.
    EXPECT_EQ(directory_fault(patched(central + 29, 0x7F)), "ZIP entry name is truncated");
    // The walk follows the entry count, not the directory size field.
    std::vector<u8> count_two = patched(end + 10, 2);
    // The count says 2 but there is one record. The second step lands on the end record, whose
    // signature is not that of an entry, so the walk stops with an error instead of ending
    // quietly.
    EXPECT_EQ(directory_fault(count_two), "ZIP entry record is invalid");
}

TEST(ModZip, TheEndRecordIsFoundBehindAComment)
{
    const std::vector<ZipItem> one = {{.name = "a", .data = zip_text("a")}};
    std::vector<ZipEntry> entries;
    std::string error;
    // 65,535 is the longest comment the format's 16-bit length can state, so this is the farthest
    // from the end that the record can lie.
    ASSERT_TRUE(read_zip_directory(zip_build(one, std::vector<u8>(65535, 'c')), entries, error)) << error;
    EXPECT_EQ(entries.size(), 1u);

    std::vector<u8> too_far = zip_build(one, std::vector<u8>(65535, 'c'));
    // One byte more pushes the record out of the range that is searched, although it is itself
    // unchanged.
    too_far.push_back('c');
    EXPECT_EQ(directory_fault(too_far), "ZIP end record is missing");

    // A comment that holds an end record of its own: the later one is taken, and it says 0 entries.
    std::vector<u8> inner = {0x50, 0x4B, 0x05, 0x06};
    // A signature and 18 zero bytes form a complete end record with no entries and no comment.
    inner.resize(22, 0);
    ASSERT_TRUE(read_zip_directory(zip_build(one, inner), entries, error)) << error;
    EXPECT_TRUE(entries.empty());
}

TEST(ModZip, NamesTurnBackslashesIntoSlashesAndMarkFolders)
{
    std::vector<ZipEntry> entries;
    std::string error;
    // The second name ends in a backslash and still marks a folder, so the slashes must be turned
    // before the last character is looked at.
    ASSERT_TRUE(read_zip_directory(zip_build({{.name = "dir\\file.txt"}, {.name = "dir\\sub\\"}}), entries, error));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "dir/file.txt");
    EXPECT_FALSE(entries[0].is_directory);
    EXPECT_EQ(entries[1].name, "dir/sub/");
    EXPECT_TRUE(entries[1].is_directory);
}

TEST(ModZip, DeclaredSizesAddUpToAtMost256MiB)
{
    std::vector<ZipItem> items = empty_entries(16);
    // The items have no data; just the declared size is raised. 16 entries of 0x1000000 bytes (16
    // MiB) add up to exactly 256 MiB, which is still allowed, and the directory is refused or
    // accepted without inflating anything.
    for (ZipItem& item : items)
        item.uncompressed_size = 0x1000000;
    items.push_back({.name = "folder/", .uncompressed_size = 0});
    EXPECT_EQ(directory_fault(zip_build(items)), "");
    items.back().uncompressed_size = 1;  // a folder's size counts too
    EXPECT_EQ(directory_fault(zip_build(items)), "expanded archive exceeds the size limit");
}

TEST(ModZip, EntryBytesAreLocatedInflatedAndChecked)
{
    const std::vector<u8> text = zip_text(std::string(300, 'q') + "the end");
    // The first three bytes of a good stream: it begins properly and then runs out of input.
    std::vector<u8> cut = zip_deflate(text);
    cut.resize(3);
    std::vector<u8> bytes;
    EXPECT_EQ(entry_fault({.name = "s", .data = text}, &bytes), "");
    EXPECT_EQ(bytes, text);
    // Cleared between the reads, since the expected bytes are the same each time and left-over
    // ones would hide a read that returned nothing.
    bytes.clear();
    EXPECT_EQ(entry_fault({.name = "d", .data = text, .method = 8}, &bytes), "");
    EXPECT_EQ(bytes, text);
    bytes.clear();
    // A data descriptor: the local header's sizes and CRC are 0 and are never read.
    EXPECT_EQ(entry_fault({.name = "dd", .data = text, .method = 8, .flags = 8}, &bytes), "");
    EXPECT_EQ(bytes, text);
    EXPECT_EQ(entry_fault({.name = "empty"}), "");

    // Each item overrides one or two header fields and leaves the rest to the builder, so a single
    // check is provoked. The text is 307 bytes long, so the deflated cases declare 308 and 306: a
    // stream must fill its declared size exactly, neither less nor more.
    struct Case {
        const char* what;
        ZipItem item;
        std::string fault;
    } cases[] = {
        {"stored sizes 10 and 12",
         {.name = "s", .data = std::vector<u8>(10, 1), .compressed_size = 10, .uncompressed_size = 12},
         "stored ZIP entry has inconsistent size"},
        {"a wrong CRC", {.name = "c", .data = text, .method = 8, .crc = 1}, "ZIP entry checksum failed: c"},
        {"a stored wrong CRC", {.name = "c", .data = text, .crc = 1}, "ZIP entry checksum failed: c"},
        {"one byte short of the declared size",
         {.name = "short", .data = text, .method = 8, .uncompressed_size = static_cast<u32>(text.size() + 1)},
         "cannot inflate ZIP entry: short"},
        {"one byte past the declared size",
         {.name = "long", .data = text, .method = 8, .uncompressed_size = static_cast<u32>(text.size() - 1)},
         "cannot inflate ZIP entry: long"},
        {"a payload past the end",
         {.name = "p", .data = text, .compressed_size = 0x7FFFFFFF},
         "ZIP entry payload is invalid"},
        {"a stream cut short",
         {.name = "cut", .data = text, .method = 8, .payload = cut},
         "cannot inflate ZIP entry: cut"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entry_fault(c.item), c.fault) << c.what;

    std::vector<u8> archive = zip_build({{.name = "a", .data = text}});
    std::vector<ZipEntry> entries;
    std::string error;
    ASSERT_TRUE(read_zip_directory(archive, entries, error));
    ZipEntry moved = entries[0];
    // Ten bytes before the end there is no room for a local header, which takes 30 bytes before
    // its name.
    moved.local_header_offset = static_cast<u32>(archive.size() - 10);
    EXPECT_FALSE(read_zip_entry_data(archive, moved, bytes, error));
    EXPECT_EQ(error, "ZIP local entry is invalid");
    // At offset 1 there is room enough, but the bytes there do not begin with a local header's
    // signature.
    moved.local_header_offset = 1;
    EXPECT_FALSE(read_zip_entry_data(archive, moved, bytes, error));
    EXPECT_EQ(error, "ZIP local entry is invalid");
}

TEST(ModZip, HandBuiltStreams)
{
    // Fixed codes: a match of length 3 at distance 1 before any byte was written.
    Bits before_start;
    // The final-block flag; the next line gives block type 1, the fixed codes.
    before_start.put(1, 1);
    before_start.put(1, 2);
    before_start.code(1, 7);  // 257: length 3
    before_start.code(0, 5);  // distance 1
    before_start.code(0, 7);  // end of block
    std::vector<u8> out;
    // The declared size of 3 is what the match would yield, so the distance that reaches before
    // the start is the one thing left to refuse.
    EXPECT_FALSE(inflate_deflate(before_start.bytes.data(), before_start.bytes.size(), 3, out));

    // A dynamic block whose distance code is one code of length 1 (incomplete): "a", then 3 more "a".
    Bits dynamic;
    dynamic.put(1, 1);
    // Block type 2, which brings its own code tables. The three counts that follow are stored less
    // their minimum: 257 + 1, 1 + 0 and 4 + 14.
    dynamic.put(2, 2);
    dynamic.put(1, 5);   // 258 literal/length lengths
    dynamic.put(0, 5);   // 1 distance length
    dynamic.put(14, 4);  // 18 code-length lengths
    // In the code-length order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: 0 gets 1 bit, 1 and 2 get 2.
    const int order_lengths[18] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (const int length : order_lengths)
        dynamic.put(static_cast<u32>(length), 3);
    // Writes one code length with the codes just defined: 0 as the bit 0, 1 as 10 and 2 as 11. It
    // handles no other length.
    auto length_symbol = [&](int length) {
        if (length == 0)
            dynamic.code(0, 1);
        else
            dynamic.code(length == 1 ? 2 : 3, 2);
    };
    // 'a' (97) gets a length of 1, and 256 and 257 get 2, which makes the codes 0 for 'a', 10 for
    // end of block and 11 for a match of length 3. The data below is written with these.
    for (int symbol = 0; symbol < 258; symbol++)
        length_symbol(symbol == 97 ? 1 : (symbol >= 256 ? 2 : 0));
    length_symbol(1);    // the distance code
    dynamic.code(0, 1);  // 'a'
    dynamic.code(3, 2);  // 257: length 3
    dynamic.code(0, 1);  // distance 1
    dynamic.code(2, 2);  // end of block
    // One literal and a match of 3 give the declared 4 bytes. The match is longer than its
    // distance, so it must be copied byte by byte, reading bytes it has itself just written.
    ASSERT_TRUE(inflate_deflate(dynamic.bytes.data(), dynamic.bytes.size(), 4, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "aaaa");
    // Bytes after the final block are ignored.
    dynamic.bytes.push_back(0xEE);
    EXPECT_TRUE(inflate_deflate(dynamic.bytes.data(), dynamic.bytes.size(), 4, out));
}

// A dynamic block of literals only may give every distance length 0: valid deflate, which zlib
// decodes and so does the reader.
TEST(ModZip, ABlockWithoutDistancesMayLeaveTheDistanceCodeEmpty)
{
    Bits bits;
    bits.put(1, 1);
    bits.put(2, 2);
    bits.put(0, 5);   // 257 literal/length lengths
    bits.put(0, 5);   // 1 distance length
    bits.put(14, 4);  // 18 code-length lengths: 0 and 1 get 1 bit each
    // Position 3 is symbol 0 and position 17 is symbol 1; with one bit each, their codes are 0 and
    // 1.
    for (int i = 0; i < 18; i++)
        bits.put(i == 3 || i == 17 ? 1 : 0, 3);
    // 'a' and the end of block, 256, get length 1 and the rest 0, so in the data 'a' is the bit 0
    // and the end is the bit 1.
    for (int symbol = 0; symbol < 257; symbol++)
        bits.code(symbol == 'a' || symbol == 256 ? 1 : 0, 1);
    bits.code(0, 1);  // the one distance length: 0
    bits.code(0, 1);  // 'a'
    bits.code(0, 1);  // 'a'
    bits.code(1, 1);  // end of block
    std::vector<u8> out;
    ASSERT_TRUE(inflate_deflate(bits.bytes.data(), bits.bytes.size(), 2, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "aa");
}

TEST(ModZip, AStreamThatExpandsPastItsDeclaredSizeStopsOneBytePast)
{
    // 100 MiB of zeros shrink to a small stream, which says nothing about its size until it is
    // inflated.
    const std::vector<u8> huge(100u << 20, 0);
    const std::vector<u8> bomb = zip_deflate(huge);
    std::vector<u8> out;
    EXPECT_FALSE(inflate_deflate(bomb.data(), bomb.size(), 1024, out));
    // The capacity is checked and not the size, because memory that was reserved and then given up
    // would not show in the size.
    EXPECT_LE(out.capacity(), 1025u) << "the output never grew past the declared size and one byte";
    // The same stream through the archive path: the 1,024 bytes of data set the declared size,
    // while the payload is what gets inflated.
    EXPECT_EQ(entry_fault({.name = "bomb", .data = std::vector<u8>(1024, 0), .method = 8, .payload = bomb}),
              "cannot inflate ZIP entry: bomb");
}

TEST(ModZip, HuffmanCodesAreBuiltInCanonicalOrder)
{
    DeflateHuffman code;
    // Symbols are sorted by code length and then by number: symbol 1 has length 1, symbol 0 length
    // 2, and 2 and 3 have length 3, which gives the codes 0, 10, 110 and 111.
    ASSERT_TRUE(build_huffman({2, 1, 3, 3}, code));
    EXPECT_EQ(code.counts[0], 0);
    EXPECT_EQ(code.counts[1], 1);
    EXPECT_EQ(code.counts[2], 1);
    EXPECT_EQ(code.counts[3], 2);
    EXPECT_EQ(code.symbols, (std::vector<u16>{1, 0, 2, 3}));

    ASSERT_TRUE(build_huffman({0, 1, 0}, code)) << "an incomplete code is accepted";
    // counts[0] holds the number of symbols without a code; these are left out of the symbol list.
    EXPECT_EQ(code.counts[0], 2);
    EXPECT_EQ(code.symbols, (std::vector<u16>{1}));

    // One bit offers two codes, so three symbols of length 1 cannot fit. A table without any code
    // is refused here, so the block with an empty distance code above has to be let through
    // elsewhere. Deflate codes are at most 15 bits long.
    struct Case {
        std::vector<u8> lengths;
        const char* what;
    } refused[] = {
        {{1, 1, 1}, "over-subscribed"},
        {{0, 0, 0}, "all lengths 0"},
        {{}, "no lengths"},
        {{16, 1}, "a length above 15"},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(build_huffman(c.lengths, code)) << c.what;
}

TEST(ModZip, ArchivesThatPythonWritesAreRead)
{
    TempDir dir;
    const std::string path = dir.file("real.zip");
    // An archive from an independent writer guards against the reader and the test's own builder
    // sharing the same misreading of the format.
    ASSERT_EQ(python_zip(path, "zf.writestr('stored.txt', 'plain', zipfile.ZIP_STORED)\n"
                               "zf.writestr('deep/deflated.bin', bytes(range(256)) * 40, zipfile.ZIP_DEFLATED)\n"
                               "zf.writestr('deep/', '')\n"
                               "zf.comment = b'a comment'\n"),
              "");
    const std::vector<u8> archive = zip_text(test_read_file(path));
    std::vector<ZipEntry> entries;
    std::string error;
    ASSERT_TRUE(read_zip_directory(archive, entries, error)) << error;
    ASSERT_EQ(entries.size(), 3u);
    std::vector<u8> bytes;
    ASSERT_TRUE(read_zip_entry_data(archive, entries[0], bytes, error)) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "plain");
    ASSERT_TRUE(read_zip_entry_data(archive, entries[1], bytes, error)) << error;
    // Makes sure that the entry really was deflated; if it had been stored, the size and byte
    // checks would pass without touching the inflater.
    EXPECT_EQ(entries[1].method, 8);
    ASSERT_EQ(bytes.size(), 256u * 40);
    // The data repeats the values 0 to 255, so index 257 is the second byte of the second round
    // and holds 1.
    EXPECT_EQ(bytes[257], 1);
    EXPECT_TRUE(entries[2].is_directory);
}

}  // namespace KV_TEST_FILE

/*
 * Builds PS-X EXE images in memory and checks how they are parsed, validated and cut to an
 * analysis bound, including the text of the faults. ExeBuilder turns its fields into a 2048-byte
 * header followed by the payload; parse_buffer and parse_file take those bytes, while header_of
 * extracts the header for the functions that need nothing else. Tests start from a builder that
 * parses and change the fields they are about. A message string is often reused within a test, so
 * a check on it has to follow the call it belongs to.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "config/psx_exe.h"
#include "psx_memory_map.h"
#include "support/guest_image.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using namespace Kivrel;

namespace {

// A PS-X EXE file image built field by field at the header's offsets.
struct ExeBuilder {
    // The entry equals the load address, so an unchanged builder starts inside its own image. A
    // bss_size of 0 means there is no BSS to check.
    u32 pc = 0x80010000, load = 0x80010000, text_size = 0, bss = 0, bss_size = 0;
    std::vector<u8> payload;
    const char* magic = "PS-X EXE";
    bool guard = false;
    u32 guard_bytes = 0;

    // The default image is the single word 0x03E00008, jr ra, in little-endian order. text_size
    // starts as the size of the image but is a field of its own, so a test can make the header
    // disagree with the payload.
    explicit ExeBuilder(std::vector<u8> image = {0x08, 0x00, 0xE0, 0x03}) : text_size(u32(image.size())), payload(image)
    {
    }

    std::vector<u8> bytes() const
    {
        // Fields not written below stay zero. With the default payload the result is 2052 bytes,
        // the smallest size the parser accepts.
        std::vector<u8> out(2048 + payload.size(), 0);
        // Copies exactly eight characters without the terminator, so a replacement magic needs at
        // least eight.
        std::memcpy(out.data(), magic, 8);
        psx_store_le32(out.data() + 0x10, pc);
        psx_store_le32(out.data() + 0x18, load);
        psx_store_le32(out.data() + 0x1C, text_size);
        psx_store_le32(out.data() + 0x28, bss);
        psx_store_le32(out.data() + 0x2C, bss_size);
        psx_store_le32(out.data() + 0x30, 0x801FFFF0);
        // The text is exactly 48 characters long, so its terminator is not copied.
        std::memcpy(out.data() + 0x4C, "Sony Computer Entertainment Inc. for Europe area", 48);
        if (guard) {
            // The tag and the count after it sit in the last 32 bytes of the header, before the
            // payload at 0x800.
            std::memcpy(out.data() + 0x7E0, "KIVRGRD1", 8);
            psx_store_le32(out.data() + 0x7E8, guard_bytes);
        }
        // An empty vector may return a null pointer, which memcpy should not be given.
        if (!payload.empty())
            std::memcpy(out.data() + 2048, payload.data(), payload.size());
        return out;
    }
};

std::string parse_error(const ExeBuilder& b)
{
    std::string message;
    auto exe = PS1ExeParser::parse_buffer(b.bytes(), message);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_FALSE(exe.has_value());
    return message;
}

PS1ExeHeader header_of(const ExeBuilder& b)
{
    PS1ExeHeader h;
    // The temporary vector lives until the end of this statement, so its pointer stays valid
    // during the copy.
    std::memcpy(&h, b.bytes().data(), sizeof h);
    return h;
}

}  // namespace

TEST(PsxExe, SmallestFileParsesWithItsOneWordPayload)
{
    TempDir dir;
    std::string path = dir.write("MAIN.EXE", ExeBuilder().bytes());
    // Preset so that a write on the success path would show.
    std::string message = "untouched";
    auto exe = PS1ExeParser::parse_file(path, message);
    ASSERT_TRUE(exe) << message;
    EXPECT_EQ(message, "untouched") << "a clean parse leaves the text alone";
    EXPECT_EQ(exe->payload, (std::vector<u8>{0x08, 0x00, 0xE0, 0x03}));
    EXPECT_EQ(exe->header.load_address, 0x80010000u);
    EXPECT_EQ(exe->header.initial_pc, 0x80010000u);
    EXPECT_EQ(exe->header.stack_base, 0x801FFFF0u);
    EXPECT_EQ(exe->analysis_guard_bytes, 0u);
}

TEST(PsxExe, GuestProgramWrappedInAHeaderParses)
{
    GuestImage image;
    std::string error;
    ASSERT_TRUE(guest_image_load("checksum", &image, &error)) << error;
    // A real linked program replaces the hand-made word; load, entry and BSS then come from its
    // own layout. The BSS end is exclusive, so the size is a plain difference.
    ExeBuilder b(image.bytes);
    b.load = image.base;
    b.pc = image.symbol("_start");
    b.bss = image.bss_start;
    b.bss_size = image.bss_end - image.bss_start;
    TempDir dir;
    std::string message;
    auto exe = PS1ExeParser::parse_file(dir.write("checksum.exe", b.bytes()), message);
    ASSERT_TRUE(exe) << message;
    EXPECT_EQ(exe->payload, image.bytes);
    EXPECT_EQ(exe->header.initial_pc, image.base);
    EXPECT_EQ(exe->header.text_size, image.bytes.size());
    EXPECT_EQ(psx_load_le32(exe->payload.data()), 0x27BDFFF8u) << "addiu sp, sp, -8 opens the entry";
}

TEST(PsxExe, FileSizeFaults)
{
    TempDir dir;
    std::string message;
    // 2052 bytes less one is 2051. The same bytes go through both entry points, whose messages
    // differ only in naming a file or a buffer.
    std::vector<u8> short_file = ExeBuilder().bytes();
    short_file.pop_back();
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.write("short.exe", short_file), message));
    EXPECT_EQ(message, "File too small: 2051 bytes (minimum 2052 bytes)");
    EXPECT_FALSE(PS1ExeParser::parse_buffer(short_file, message));
    EXPECT_EQ(message, "Buffer too small: 2051 bytes (minimum 2052 bytes)");

    ExeBuilder beyond;
    beyond.text_size = 8;  // the header promises more than the file holds
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.write("cut.exe", beyond.bytes()), message));
    EXPECT_EQ(message, "File size mismatch: header specifies 2056 bytes total (2048 + 8), got 2052");

    EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("missing.exe"), message));
    EXPECT_EQ(message, "Failed to open file: " + dir.file("missing.exe"));

    // A disc image picked by mistake: refused from its size, before anything is read.
    std::string huge = dir.file("disc.bin");
    int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, so the file need not take up 4 GiB on file systems
    // with sparse files. The LL matters, since 4 << 30 overflows an int. The size does not fit 32
    // bits and would read as 0 if narrowed. The limit in the message is 8 MiB plus the header:
    // 8388608 + 2048 = 8390656.
    ASSERT_EQ(ftruncate(fd, 4LL << 30), 0);
    close(fd);
    EXPECT_FALSE(PS1ExeParser::parse_file(huge, message));
    EXPECT_EQ(message, "File too large: 4294967296 bytes (maximum 8390656 bytes)");
}

TEST(PsxExe, HeaderFaultsEachGiveTheirMessage)
{
    // The sizes sit just past their limits: 0x800004 is four bytes over 8 MiB, and 0x80010000 +
    // 0x7F0004 ends at 0x80800004. In the 0x80800000 row the entry is still 0x80010000, so the
    // load address is reported before the two segments are compared.
    struct Case {
        std::function<void(ExeBuilder&)> change;
        const char* message;
    } cases[] = {
        {[](ExeBuilder& b) { b.magic = "PS-X EXF"; }, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'"},
        {[](ExeBuilder& b) { b.load = b.pc = 0x20000000; },
         "Invalid load address 0x20000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {[](ExeBuilder& b) { b.load = 0x80800000; }, "Invalid load address 0x80800000. Must be in main RAM: KUSEG "
                                                     "0x00000000-0x007FFFFF, KSEG0 0x80000000-0x807FFFFF or KSEG1 "
                                                     "0xA0000000-0xA07FFFFF"},
        {[](ExeBuilder& b) { b.text_size = 0; }, "Invalid file size: 0 bytes"},
        {[](ExeBuilder& b) { b.text_size = 0x800004; },
         "Suspicious file size: 8388612 bytes (> 8 MiB main-RAM window)"},
        {[](ExeBuilder& b) { b.text_size = 0x7F0004; },
         "Load region overflows RAM: 0x80010000-0x80800004 (beyond 0x80800000)"},
        {[](ExeBuilder& b) { b.pc = 0x1F000000; },
         "Invalid entry point 0x1F000000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
        {[](ExeBuilder& b) { b.load = 0x00010000; },
         "Entry point 0x80010000 (KSEG0) and load address 0x00010000 (KUSEG) are in different segments; an image has "
         "one link segment"},
    };
    for (const Case& c : cases) {
        ExeBuilder b;
        c.change(b);
        std::string message;
        EXPECT_FALSE(PS1ExeParser::validate_header(header_of(b), message));
        EXPECT_EQ(message, c.message);
        // The payload is still four bytes, so the rows with a huge text_size also show that header
        // faults are reported before the size of the buffer is compared.
        EXPECT_EQ(parse_error(b), c.message);
    }
    ExeBuilder fits;
    // 0x80010000 + 0x7F0000 is exactly 0x80800000, and the end is exclusive, so this is the
    // largest text that fits at that address. Only the header is validated, as the payload has
    // four bytes.
    fits.text_size = 0x7F0000;
    std::string message;
    EXPECT_TRUE(PS1ExeParser::validate_header(header_of(fits), message)) << message;
}

TEST(PsxExe, EntryOutsideTheImageIsValidWithAWarning)
{
    ExeBuilder b;
    // The image covers four bytes, which makes 0x80010004 the first address outside it.
    b.pc = 0x80010004;
    std::string message;
    auto exe = PS1ExeParser::parse_buffer(b.bytes(), message);
    // Success can come with a non-empty message, so callers have to judge by the result and not by
    // the text.
    ASSERT_TRUE(exe);
    EXPECT_EQ(message, "Warning: Entry point 0x80010004 is outside loaded range [0x80010000, 0x80010004). This may "
                       "indicate overlay-based loading.");
}

TEST(PsxExe, BssMayStartInsideTheImageOnlyOverTrailingZeros)
{
    ExeBuilder zeros({1, 2, 3, 4, 0, 0, 0, 0});
    // Offset 4 is the first of the four zero bytes; the data 1, 2, 3, 4 lies before it.
    zeros.bss = 0x80010004;
    zeros.bss_size = 0x100;  // reaches past the image; only the image's own bytes are checked
    std::string message;
    EXPECT_TRUE(PS1ExeParser::parse_buffer(zeros.bytes(), message)) << message;

    ExeBuilder kseg1_alias = zeros;
    // Passing here means that the overlap is worked out on addresses without their segment.
    kseg1_alias.bss = 0xA0010004;  // the same place through another segment
    EXPECT_TRUE(PS1ExeParser::parse_buffer(kseg1_alias.bytes(), message)) << message;

    // The 9 at offset 5 falls within the BSS range, where clearing it at start-up would destroy
    // data.
    ExeBuilder data({1, 2, 3, 4, 0, 9, 0, 0});
    data.bss = 0x80010004;
    data.bss_size = 4;
    EXPECT_EQ(parse_error(data),
              "BSS section [0x80010004, 0x80010008) overlaps non-zero code/data [0x80010000, 0x80010008)");

    // This range ends at 0x8000F010, well short of the image, and is refused all the same: the BSS
    // may not start below the code.
    ExeBuilder below;
    below.bss = 0x8000F000;
    below.bss_size = 0x10;
    EXPECT_EQ(parse_error(below), "BSS section [0x8000F000, 0x8000F010) begins before code [0x80010000, 0x80010004)");

    PS1Executable exe = *PS1ExeParser::parse_buffer(ExeBuilder().bytes(), message);
    // The parser cannot produce this state, so the executable is altered afterwards and validated
    // again: five payload bytes against a header that says four.
    exe.payload.push_back(0);
    EXPECT_FALSE(exe.validate(message));
    EXPECT_EQ(message, "Code data size mismatch: header specifies 4 bytes, got 5");
}

TEST(PsxExe, AnalysisGuardCountNeedsTagRangeAndRoom)
{
    // 4100 is 4096 + 4: the largest guard count used here plus one instruction word.
    ExeBuilder b(std::vector<u8>(4100, 0));
    b.guard = true;
    // A count is used only if it is a nonzero multiple of 4 that leaves at least one word of text:
    // 8 of 12 passes, but 8 of 11 leaves three bytes and gives 0. An unusable count reads as 0 and
    // is not an error.
    struct Case {
        u32 count, text_size, expected;
    } cases[] = {
        {0, 4100, 0}, {4097, 8192, 0}, {6, 4100, 0}, {4096, 4100, 4096}, {4096, 4099, 0}, {8, 12, 8}, {8, 11, 0},
    };
    for (const Case& c : cases) {
        b.guard_bytes = c.count;
        EXPECT_EQ(decode_analysis_guard_bytes(header_of(b), c.text_size), c.expected) << c.count << " " << c.text_size;
    }
    b.guard_bytes = 4096;
    std::string message;
    auto exe = PS1ExeParser::parse_buffer(b.bytes(), message);
    ASSERT_TRUE(exe) << message;
    EXPECT_EQ(exe->analysis_guard_bytes, 4096u);
    b.guard = false;
    EXPECT_EQ(decode_analysis_guard_bytes(header_of(b), 4100), 0u) << "no tag, no count";
}

TEST(PsxExe, StaticAnalysisBoundAcceptsThePageRoundedSizeAndCutsOnlyOnPages)
{
    // Dereferences the parse result unchecked, so it may be given only sizes that parse. The
    // nonzero guard count lets a later check see that cutting clears it.
    auto exe_of_size = [](u32 size) {
        ExeBuilder b(std::vector<u8>(size, 0x11));
        b.guard = true;
        b.guard_bytes = 16;
        std::string message;
        return *PS1ExeParser::parse_buffer(b.bytes(), message);
    };
    std::string message;
    PS1Executable small = exe_of_size(0x1234);
    // 0x1234 rounded up to the next 4 KiB page is 0x2000, so this bound is read as the same size
    // and nothing is cut. 0x3000 below is a page multiple too, but not the next one, and is
    // refused.
    EXPECT_TRUE(apply_static_analysis_bound(small, 0x2000, message));
    EXPECT_EQ(small.payload.size(), 0x1234u) << "a page-rounded reservation changes nothing";
    EXPECT_TRUE(apply_static_analysis_bound(small, 0x1234, message));
    EXPECT_FALSE(apply_static_analysis_bound(small, 0x3000, message));
    EXPECT_EQ(message, "game.text_size 0x3000 exceeds PS-X EXE size 0x1234 and is not its canonical page-rounded "
                       "reservation");

    PS1Executable big = exe_of_size(0x3000);
    // A bound below the size is a real cut and must fall on a page. The refusal has to leave big
    // whole, because the next call cuts the same object.
    EXPECT_FALSE(apply_static_analysis_bound(big, 0x2800, message));
    EXPECT_EQ(message, "truncated game.text_size 0x2800 must be 4 KiB page-aligned");
    ASSERT_TRUE(apply_static_analysis_bound(big, 0x2000, message));
    EXPECT_EQ(big.payload.size(), 0x2000u);
    // Header and payload shrink together, keeping the equality that validate demands.
    EXPECT_EQ(big.header.text_size, 0x2000u);
    EXPECT_EQ(big.analysis_guard_bytes, 0u);

    // Each bound breaks more than one rule, so the messages fix the order of the checks. 0x1002 is
    // off a page as well as off a word, and alignment to a word is reported. 0x7F1000 also exceeds
    // the image, but its end at 0x80801000 past RAM is reported.
    struct Fault {
        u32 bound;
        const char* message;
    } faults[] = {
        {0, "game.text_size must be nonzero"},
        {0x1002, "game.text_size 0x1002 is not instruction-aligned"},
        {0x7F1000, "game.text_size 0x7F1000 extends past PS1 RAM"},
    };
    for (const Fault& f : faults) {
        // A fresh executable for each bound keeps one row from affecting the next.
        PS1Executable e = exe_of_size(0x3000);
        EXPECT_FALSE(apply_static_analysis_bound(e, f.bound, message));
        EXPECT_EQ(message, f.message);
    }
    PS1Executable late_entry = exe_of_size(0x3000);
    // With the load address at 0x80010000, a bound of 0x2000 ends at 0x80012000, so this entry is
    // the first address cut off.
    late_entry.header.initial_pc = 0x80012000;
    EXPECT_FALSE(apply_static_analysis_bound(late_entry, 0x2000, message));
    EXPECT_EQ(message, "game.text_size 0x2000 excludes entry_pc 0x80012000");
    PS1Executable short_payload = exe_of_size(0x3000);
    // The payload drops to 10240 bytes while the header still says 12288. The bound of 0x2000
    // would fit both, but the two must agree before a cut is made.
    short_payload.payload.resize(0x2800);
    EXPECT_FALSE(apply_static_analysis_bound(short_payload, 0x2000, message));
    EXPECT_EQ(message, "cannot apply analysis bound: EXE payload is 10240 bytes, header is 12288");
}

}  // namespace KV_TEST_FILE

// Versions, ranges and the small text and file checks of the mod package manager.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mods/mod_versions.h"
#include "support/temp_dir.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

TEST(ModSemver, ParsesThreeNumbersAndKeepsThePrereleaseUnchecked)
{
    // The prerelease is whatever follows the first hyphen, "+b" included, and may be empty.
    // Without a hyphen nothing may follow the third number, so "1.2.3+b" fails. Leading zeros
    // pass, and the two long numbers sit on either side of the s64 limit.
    struct Case {
        const char* text;
        bool parses;
        s64 major, minor, patch;
        const char* prerelease;
    } cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"01.2.3", true, 1, 2, 3, ""},
        {"1.2.3-rc.1+b", true, 1, 2, 3, "rc.1+b"},
        {"1.2.3-", true, 1, 2, 3, ""},
        {"9223372036854775807.0.0", true, INT64_MAX, 0, 0, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"1.2.3.", false, 0, 0, 0, ""},
        {"1.2.3+b", false, 0, 0, 0, ""},
        {"1..3", false, 0, 0, 0, ""},
        {" 1.2.3", false, 0, 0, 0, ""},
        {"9223372036854775808.0.0", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const auto v = parse_semver(c.text);
        // This has to be an ASSERT: the lines below read through the optional, which must not
        // happen when it is empty.
        ASSERT_EQ(v.has_value(), c.parses) << c.text;
        if (!c.parses)
            continue;
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->prerelease, c.prerelease) << c.text;
    }
}

TEST(ModSemver, OrdersNumbersNumericallyAndPrereleasesByBytes)
{
    // A version with a prerelease orders before the same numbers without one, but an empty
    // prerelease counts as none, so "1.2.3-" equals "1.2.3". When either side does not parse, the
    // raw texts are compared.
    struct Case {
        const char* left;
        const char* right;
        int sign;
    } cases[] = {
        {"1.10.0", "1.9.0", 1},      {"1.0.0-alpha", "1.0.0", -1},
        {"1.0.0", "1.0.0-alpha", 1}, {"1.0.0-rc.10", "1.0.0-rc.9", -1},  // bytes, not dot-separated numbers
        {"1.2.3-", "1.2.3", 0},      {"01.2.3", "1.2.3", 0},
        {"2.0.0", "10.0.0", -1},     {"abc", "1.0.0", 1},  // no version: the bytes decide ('a' after '1')
        {"1.0", "1.0.0", -1},                              // a prefix orders first
        {"1.0.0", "1.0.0", 0},
    };
    for (const Case& c : cases) {
        const int got = compare_semver(c.left, c.right);
        // Just the sign of the result is promised, so it is reduced to -1, 0 or 1 first: a result
        // of 5 gives 1 - 0 = 1, and -5 gives 0 - 1 = -1.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.left << " vs " << c.right;
    }
}

TEST(ModSemver, RangesHaveNoEqualsOperatorAndSkipNoSpaces)
{
    // A caret accepts the same major number from the given version up: ^2.0.0 takes 2.1.0 but
    // neither 1.5.0 nor 3.0.0. It needs a real version on both sides, while the comparison
    // operators fall back to bytes. "=1.0.0" has no known operator, so it is compared as a version
    // text and matches nothing here.
    struct Case {
        const char* version;
        const char* range;
        bool satisfied;
    } cases[] = {
        {"2.0.0", ">=1.0.0", true},
        {"2.0.0", "^2.0.0", true},
        {"2.0.0", "*", true},
        {"2.0.0", "", true},
        {"1.5.0", "^2.0.0", false},
        {"2.1.0", "^2.0.0", true},
        {"3.0.0", "^2.0.0", false},
        {"1.0.0", "1.0.0", true},
        {"1.0.0", "=1.0.0", false},
        {"1.0.0", "<=1.0.0", true},
        {"1.0.0", "<1.0.0", false},
        {"1.0.1", ">1.0.0", true},
        {"0.9.0", "<1.0.0", true},
        {"1.0.0", "^x", false},
        {"x", "^1.0.0", false},
        // ">= 1.0.0" compares with " 1.0.0", which is no version: the bytes decide ('2' after ' ').
        {"2.0.0", ">= 1.0.0", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(version_satisfies(c.version, c.range), c.satisfied) << c.version << " in " << c.range;
}

TEST(ModTextChecks, WebLinksAreHttpOrHttpsWithAHostAndNothingToBreakOut)
{
    // The scheme must be in lower case. User, port and a bracketed IPv6 host are allowed, but a
    // port without a host is not. Quotes, backslashes, blanks and bytes outside ASCII are refused
    // wherever they stand, and a percent sign needs two hex digits after it.
    struct Case {
        const char* url;
        bool valid;
    } cases[] = {
        {"https://example.org", true},
        {"http://example.org/path?q=1&r=2#frag", true},
        {"https://user@example.org:8080/a%20b", true},
        {"https://[::1]:8080/", true},
        {"HTTPS://example.org", false},
        {"ftp://example.org", false},
        {"javascript:alert(1)", false},
        {"https://", false},  // no host
        {"https:///path", false},
        {"https://:80/", false},
        {"https://exa mple.org", false},
        {"https://example.org/\"onclick", false},
        {"https://example.org/'x'", false},
        {"https://example.org/\\x", false},
        {"https://example.org/\nx", false},
        {"https://example.org/%zz", false},
        {"https://example.org:8o/", false},
        {"https://example.org/\xC3\xA9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valid_web_url(c.url), c.valid) << c.url;
}

TEST(ModTextChecks, ArchiveNamesStayRelativeAndInsideAfterNormalising)
{
    // A name is judged by where it ends up: "a/../b" becomes "b" and passes, "a/../../x" becomes
    // "../x" and fails, and "a/.." is refused because no file name is left. Backslashes count as
    // separators, and a trailing slash is refused since it names a folder.
    struct Case {
        std::string name;
        bool safe;
    } cases[] = {
        {"a", true},
        {"./a", true},
        {"a/../b", true},
        {"dir/file.bin", true},
        {"dir\\file.bin", true},
        {"a//b", true},
        {std::string(512, 'x'), true},
        {std::string(513, 'x'), false},
        {"", false},
        {"C:x", false},
        {"c:", false},
        {"/a", false},
        {"\\a", false},
        {"..", false},
        {"../x", false},
        {"a/..", false},
        {"a/../../x", false},
        {"a\\..\\..\\x", false},
        {"dir/", false},
        {".", false},
    };
    // The name is cut to 40 bytes in the message, with its size beside it, so the 512 and 513 byte
    // cases stay readable.
    for (const Case& c : cases)
        EXPECT_EQ(safe_archive_name(c.name), c.safe) << c.name.substr(0, 40) << " (" << c.name.size() << " bytes)";
}

TEST(ModTextChecks, HexBytesIgnoreUnderscoresAndWhiteSpace)
{
    // Separators may fall anywhere, since just the digits are paired: "DE ad_BE ef" is read as
    // DEADBEEF, four bytes. An odd number of digits fails, and so does "0x12", because x is no
    // digit.
    struct Case {
        const char* text;
        bool parses;
        std::vector<u8> bytes;
    } cases[] = {
        {"DE ad_BE ef", true, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"00\tff\r\n", true, {0x00, 0xFF}},
        {"", true, {}},
        {"_ _", true, {}},
        {"abc", false, {}},
        {"zz", false, {}},
        {"0x12", false, {}},
    };
    for (const Case& c : cases) {
        // The stray 0x55 shows that the output is replaced and not appended to; the cases that
        // expect no bytes would fail if it stayed.
        std::vector<u8> out{0x55};
        ASSERT_EQ(parse_hex_bytes(c.text, out), c.parses) << c.text;
        if (c.parses) {
            EXPECT_EQ(out, c.bytes) << c.text;
        }
    }
}

TEST(ModTextChecks, CanonicalIntegersPrintBackAsTheSameText)
{
    // A text passes if printing its value gives the same text again. "01" would print as "1" and
    // "-0" as "0", so both are refused although they have a value. The lowest s64 is accepted, and
    // one past the highest is refused.
    struct Case {
        const char* text;
        bool canonical;
        s64 value;
    } cases[] = {
        {"0", true, 0},
        {"-12", true, -12},
        {"4294967295", true, 4294967295LL},
        {"-9223372036854775808", true, INT64_MIN},
        {"", false, 0},
        {"+1", false, 0},
        {"01", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"-0", false, 0},
        {"1e3", false, 0},
        {"9223372036854775808", false, 0},
        {"abc", false, 0},
    };
    for (const Case& c : cases) {
        s64 out = 0;
        ASSERT_EQ(parse_canonical_int64(c.text, out), c.canonical) << c.text;
        // After a refusal the output is not looked at, so the test makes no promise about what it
        // holds then.
        if (c.canonical) {
            EXPECT_EQ(out, c.value) << c.text;
        }
    }
}

TEST(ModTextChecks, FingerprintIsLowerCaseSha256Hex)
{
    EXPECT_EQ(fingerprint_text(std::string()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(fingerprint_text(std::string("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The string and the byte vector overloads must agree on the same bytes, or a fingerprint
    // would depend on how the caller happened to hold the data.
    EXPECT_EQ(fingerprint_text(std::vector<u8>{'a', 'b', 'c'}), fingerprint_text(std::string("abc")));
}

TEST(ModReadFile, ReadsWholeFilesAndRefusesLargeOnesFromTheirSize)
{
    TempDir dir;
    // Filled beforehand, so that reading the empty file has to clear it; an empty vector would
    // pass even if nothing were done.
    std::vector<u8> out{1, 2, 3};
    std::string error = "(untouched)";

    const std::string empty = dir.write("empty.bin", {});
    ASSERT_TRUE(read_file(empty, out, &error));
    EXPECT_TRUE(out.empty());
    // A successful read leaves the message alone, so callers must go by the return value and not
    // by whether the text is empty.
    EXPECT_EQ(error, "(untouched)");

    const std::string small = dir.write("small.bin", {9, 8, 7});
    // The error pointer may be null.
    ASSERT_TRUE(read_file(small, out, nullptr));
    EXPECT_EQ(out, (std::vector<u8>{9, 8, 7}));

    EXPECT_FALSE(read_file(dir.file("missing.bin"), out, &error));
    EXPECT_EQ(error, "cannot open " + dir.file("missing.bin"));
    EXPECT_FALSE(read_file(dir.path(), out, &error)) << "a folder is no file";
    EXPECT_EQ(error, "cannot open " + dir.path());

    // Sparse files: the limit itself is allowed, one byte more is refused before anything is read.
    const std::string huge = dir.file("huge.bin");
    const int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data, so the test costs little disk space. The
    // cast comes before the + 1, so the sum is made in off_t.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kModReadFileMaxBytes) + 1), 0);
    close(fd);
    // A new vector is needed, because the one used above may keep its capacity from earlier reads
    // and the check for 0 would then say nothing about this call.
    std::vector<u8> untouched;
    EXPECT_FALSE(read_file(huge, untouched, &error));
    EXPECT_EQ(error, "archive is too large");
    EXPECT_EQ(untouched.capacity(), 0u) << "nothing may be allocated for a file that is refused";
}

}  // namespace KV_TEST_FILE

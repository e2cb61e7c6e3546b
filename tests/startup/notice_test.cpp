#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "startup/notice.h"

namespace {

// Every line of a wrapped text fits the columns, and joined again at the breaks it is the text itself.
TEST(Notice, AMessageBoxTextIsWrappedToItsColumnsAndLosesNothing)
{
    struct Case {
        std::string text, wrapped;
    };
    const Case cases[] = {
        {"short one", "short one"},
        {"one two three four", "one two\nthree four"},
        {"one two\n\nthree", "one two\n\nthree"},
        {"abcdefghijklmnopqrst", "abcdefghij\nklmnopqrst"},
        {"see /a/very/long/path/name", "see\n/a/very/lo\nng/path/na\nme"},
        {"\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94 dashes",
         "\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\ndashes"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(notice_wrapped(c.text, 10), c.wrapped) << c.text;

    // The BIOS-mismatch box's text: 170 characters on its first line before.
    const std::string mismatch =
        "That BIOS (1000 bytes, CRC32 1A2B3C4D) is not an image this build was compiled from: wrong size (1000 "
        "bytes; a BIOS image is 524288).\n\nThis build accepts: VIDEDOZU (512 KB)\n\nThe compiled-in code would "
        "execute against mismatched data and crash.";
    const std::string wrapped = notice_wrapped(mismatch, kNoticeColumns);
    std::istringstream lines(wrapped);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), kNoticeColumns) << line;
    // Broken at spaces only: with every line end a space again, both texts are the same.
    auto spaced = [](std::string t) {
        std::replace(t.begin(), t.end(), '\n', ' ');
        return t;
    };
    EXPECT_EQ(spaced(wrapped), spaced(mismatch));
}

}  // namespace

// Finding emoji in player names and chat lines: which byte strings are one element (modifiers, selectors,
// keycaps, flags, tag runs), how joiners make runs, and that bytes of no UTF-8 are passed over.
#include <gtest/gtest.h>

#include <string>

#include "launcher/ui/emoji.h"

namespace KV_TEST_FILE {

// UTF-8 of one code point.
std::string u8(u32 cp)
{
    // Encodes by range without checking the value, so a test can also build text no editor would
    // type. For 0x1F600 the last branch gives F0 9F 98 80: nothing from the top bits, then 0x1F,
    // 0x18 and 0x00, each with 0x80 added.
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // The shift binds tighter than the bitwise or, so this is 0xC0 | (cp >> 6); 0x00A9 becomes
        // C2 A9.
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | cp >> 18);
        s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string u8(std::initializer_list<u32> cps)
{
    // A braced list such as u8({kMan, kJoiner}) picks this overload, while the call in the loop
    // passes a plain u32 and so reaches the one above.
    std::string s;
    for (u32 cp : cps)
        s += u8(cp);
    return s;
}

// Sizes matter in the expected lengths below: the selector, the joiner and the keycap mark take
// three bytes, the other constants here four.
constexpr u32 kGrin = 0x1F600, kThumbsUp = 0x1F44D, kTone = 0x1F3FD, kSelector = 0xFE0F, kJoiner = 0x200D;
constexpr u32 kMan = 0x1F468, kWoman = 0x1F469, kGirl = 0x1F467, kKeycap = 0x20E3, kCancelTag = 0xE007F;

// Every run the scan finds from the start, as (offset, length).
std::vector<std::pair<size_t, size_t>> runs(const std::string& text)
{
    std::vector<std::pair<size_t, size_t>> out;
    size_t offset = 0, length = 0;
    // Offsets and lengths are in bytes, and the next scan starts right behind the last run, so the
    // runs found cannot overlap.
    for (size_t at = 0; trenlo_emoji_scan(text.data(), text.size(), at, &offset, &length); at = offset + length) {
        // Recorded before the length is tested, so an empty run shows up in the comparison. The
        // break after it is needed because `at` would stop advancing and the loop would not end.
        out.emplace_back(offset, length);
        if (length == 0)
            break;
    }
    return out;
}

TEST(EmojiScan, ElementsAndRunsOfOneTable)
{
    using Runs = std::vector<std::pair<size_t, size_t>>;
    // Five code points of four bytes each, so the full flag is 4 + 20 + 4 = 28 bytes. Without the
    // cancel tag only the 4 bytes of the base emoji count.
    const std::string tags = u8({0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067});
    // Expected pairs are byte positions. The family is 4 + 3 + 4 + 3 + 4 = 18 bytes, and a keycap
    // with its selector is 1 + 3 + 3 = 7. In the row with a stray byte after a joiner, the emoji
    // ends at 4, the joiner takes 4 to 6, the stray byte sits at 7, and so the next run starts at
    // 8.
    struct Case {
        const char* what;
        std::string text;
        Runs expected;
    } const cases[] = {
        {"an emoji between letters", "a" + u8(kGrin) + "b", {{1, 4}}},
        {"a skin tone joins its emoji", u8({kThumbsUp, kTone}), {{0, 8}}},
        {"a lone skin tone is an emoji", u8(kTone), {{0, 4}}},
        {"two skin tones are two", u8({kTone, 0x1F3FB}), {{0, 4}, {4, 4}}},
        {"an emoji with its selector and tone", u8({kThumbsUp, kSelector, kTone}), {{0, 11}}},
        {"a heart without its selector is text", u8(0x2764), {}},
        {"a heart with its selector", u8({0x2764, kSelector}), {{0, 6}}},
        {"the copyright sign with its selector", u8({0x00A9, kSelector}), {{0, 5}}},
        {"a text-default sign with selector and tone", u8({0x261D, kSelector, kTone}), {{0, 10}}},
        {"a keycap with its selector", "1" + u8({kSelector, kKeycap}), {{0, 7}}},
        {"a keycap without", "1" + u8(kKeycap), {{0, 4}}},
        {"a keycap of # and of *", "#" + u8(kKeycap) + "*" + u8(kKeycap), {{0, 4}, {4, 4}}},
        {"a digit alone", "1", {}},
        {"# before a letter", "#x", {}},
        {"a digit with a selector but no keycap", "1" + u8(kSelector), {}},
        {"two regional indicators are a flag", u8({0x1F1EF, 0x1F1F5}), {{0, 8}}},
        {"one regional indicator", u8(0x1F1EF) + "x", {{0, 4}}},
        {"three regional indicators", u8({0x1F1EF, 0x1F1F5, 0x1F1EB}), {{0, 8}, {8, 4}}},
        {"a family joined twice", u8({kMan, kJoiner, kWoman, kJoiner, kGirl}), {{0, 18}}},
        {"a joiner at the end is left out", u8({kMan, kJoiner}), {{0, 4}}},
        {"a joiner before a letter is left out", u8({kMan, kJoiner}) + "a", {{0, 4}}},
        {"a joined emoji keeps its tone", u8({kMan, kTone, kJoiner, 0x1F680}), {{0, 15}}},
        {"a subdivision flag with its cancel tag", u8(0x1F3F4) + tags + u8(kCancelTag), {{0, 28}}},
        {"the tag run without its cancel tag", u8(0x1F3F4) + tags, {{0, 4}}},
        {"the tag run ended by a letter", u8(0x1F3F4) + tags + "x", {{0, 4}}},
        {"a lone cancel tag", u8({0x1F3F4, kCancelTag}), {{0, 4}}},
        {"a stray continuation byte between emoji", u8(kGrin) + "\x80" + u8(kGrin), {{0, 4}, {5, 4}}},
        {"a stray byte after a joiner", u8({kGrin, kJoiner}) + "\x80" + u8(kGrin), {{0, 4}, {8, 4}}},
        {"an emoji cut short is no emoji", std::string("\xF0\x9F\x98") + "a" + u8(kGrin), {{4, 4}}},
        {"the first of the emoji ranges and the last", u8({0x231A, 0x1FAFF}), {{0, 3}, {3, 4}}},
        {"a code point between the ranges", u8(0x1F650), {}},
        {"plain text", "hello, world", {}},
    };
    for (const Case& c : cases) {
        // The check below does not stop the loop, so the trace tells which row a failure belongs
        // to.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runs(c.text), c.expected);
    }
}

TEST(EmojiScan, StartsWhereAskedAndRefusesMissingOutputs)
{
    // Ten bytes: the first emoji at 0 to 3, the letters at 4 and 5, the second emoji from 6.
    const std::string text = u8(kGrin) + "ab" + u8(kThumbsUp);
    // 99 is no possible result for this text, so the 6 and the 4 below must have been written by
    // the call.
    size_t offset = 99, length = 99;
    ASSERT_EQ(trenlo_emoji_scan(text.data(), text.size(), 1, &offset, &length), 1);
    EXPECT_EQ(offset, 6u) << "from inside the first emoji, its later bytes are passed over";
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(trenlo_emoji_scan(text.data(), text.size(), text.size(), &offset, &length), 0);
    // A start beyond the end has to give 0, like a start exactly at the end, and must not wrap
    // round when the rest of the text is worked out.
    EXPECT_EQ(trenlo_emoji_scan(text.data(), text.size(), text.size() + 5, &offset, &length), 0);
    EXPECT_EQ(trenlo_emoji_scan(text.data(), 5, 0, &offset, &length), 1) << "the length bounds the scan";
    EXPECT_EQ(trenlo_emoji_scan(text.data(), 3, 0, &offset, &length), 0) << "an emoji cut by the length";
    // The length is 4 here, so it is the null text and not an empty range that gives 0. The two
    // calls after it use a text with an emoji at the start, so their 0 comes from the null output.
    EXPECT_EQ(trenlo_emoji_scan(nullptr, 4, 0, &offset, &length), 0);
    EXPECT_EQ(trenlo_emoji_scan(text.data(), text.size(), 0, nullptr, &length), 0);
    EXPECT_EQ(trenlo_emoji_scan(text.data(), text.size(), 0, &offset, nullptr), 0);
}

}  // namespace KV_TEST_FILE

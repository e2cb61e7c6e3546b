// The character, text and string-scanning services, called through their A0 slots by a program in
// lockstep with the interpreter, table-driven from their edge cases: results, the registers they
// leave, and what they write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
// The two texts lie 0x1000 bytes apart, far more than the 64 bytes that run() fills at each, so a
// service that writes past one text cannot disturb the other.
constexpr u32 kText = 0x80060000, kOther = 0x80061000;  // a0's and a1's texts
// The tokenizer's memory between calls, a word in low RAM: the address where the next call with a0
// = 0 resumes, or 0 once the text has run out.
constexpr u32 kTokenPosition = 0x854C;

// A slot's case: a0 and a1 are the texts when the strings are given, else the raw values.
struct Case {
    const char* what;
    u32 slot;
    std::string text, other;
    u32 a0, a1, a2;
    // With in_text the offset is stored plus one, which leaves 0 free to mean a null result: 2
    // stands for kText + 1.
    u32 v0;  // the result, or an offset into a0's text when `in_text`
    bool in_text;
    // An 0xEE at the end of these bytes shows that the service stopped writing there.
    std::string text_after;  // a0's bytes afterwards, when given
};

const std::string kNone;
// Takes ints so that values such as 0xE9 can be listed without a narrowing error, and keeps zero
// bytes, which a plain literal would end at.
std::string bytes(std::initializer_list<int> b) { return std::string(b.begin(), b.end()); }

// Lays out one case and calls its slot, returning v0 unchecked, so that the tokenizer test can use
// it for its set-up and make its own checks. Both texts stay in RAM for a further call on the same
// machine.
u32 run(BiosMachine& m, const Case& c)
{
    L::place(m);
    L::place_a0_table(m);
    // The fill comes before the texts: written afterwards it would wipe them, and without it a
    // missing terminator or a byte too many could go unseen.
    for (u32 i = 0; i < 64; i++) {
        m.cpu.write8(kText + i, 0xEE);  // what lies beyond the texts
        m.cpu.write8(kOther + i, 0xEE);
    }
    u32 a0 = c.a0, a1 = c.a1;
    // An empty text with in_text still gives a0 the buffer's address, as the copy cases need:
    // their target holds only the fill. Without in_text, an empty text leaves a0 as the raw value.
    if (c.in_text || !c.text.empty()) {
        for (size_t i = 0; i < c.text.size(); i++)
            m.cpu.write8(kText + static_cast<u32>(i), static_cast<u8>(c.text[i]));
        a0 = kText + c.a0;
    }
    if (!c.other.empty()) {
        for (size_t i = 0; i < c.other.size(); i++)
            m.cpu.write8(kOther + static_cast<u32>(i), static_cast<u8>(c.other[i]));
        a1 = kOther;
    }
    // The A0 vector finds the service by the number in t1, so t1 is set before the call.
    m.cpu.gpr[kT1] = c.slot;
    EXPECT_TRUE(m.call(kernel::A0_VECTOR, {a0, a1, c.a2}));
    return m.cpu.gpr[kV0];
}

void expect_case(const Case& c)
{
    SCOPED_TRACE(c.what);
    expect_lockstep([&c](BiosMachine& m) {
        const u32 v0 = run(m, c);
        // A v0 of 4 for the last b in "abcb" becomes kText + 3, while 0 stays a null address and
        // is not moved into the text.
        EXPECT_EQ(v0, c.in_text ? (c.v0 == 0 ? 0 : kText + c.v0 - 1) : c.v0);
        for (size_t i = 0; i < c.text_after.size(); i++)
            EXPECT_EQ(m.read8(kText + static_cast<u32>(i)), static_cast<u8>(c.text_after[i])) << "byte " << i;
    });
}

// Results that are addresses in a0's text are given as offset + 1 (0 for none).
TEST(TextServices, CharacterAndTextServices)
{
    const std::string ab = std::string("ab\0", 3);
    // The edges worth knowing: the byte search compares unsigned bytes with the whole of a1, so
    // 0x1FF does not match 0xFF, while the character search sign-extends and finds 0xE9 only as
    // 0xFFFFFFE9. It does not find the terminator either. Comparisons return the difference of
    // signed bytes: 0x80 against 0x7F is -128 - 127 = -255, or 0xFFFFFF01, and "a" against "ab" is
    // 0 - 98. The bounded copy pads with zeros up to its count, but writes no terminator when the
    // count is used up.
    const Case cases[] = {
        {"upper-casing a", 0x25, kNone, kNone, 0x61, 0, 0, 0x41, false, kNone},
        {"{ stays", 0x25, kNone, kNone, 0x7B, 0, 0, 0x7B, false, kNone},
        {"0x161 stays", 0x25, kNone, kNone, 0x161, 0, 0, 0x161, false, kNone},
        {"lower-casing Z", 0x26, kNone, kNone, 0x5A, 0, 0, 0x7A, false, kNone},
        {"byte search for 0x1FF", 0x2E, bytes({0x80, 0xFF, 0x01}), kNone, 0, 0x1FF, 3, 0, true, kNone},
        {"byte search for 0x80", 0x2E, bytes({0x01, 0x80, 0xFF}), kNone, 0, 0x80, 3, 2, true, kNone},
        {"byte search of 0 bytes", 0x2E, bytes({0x80}), kNone, 0, 0x80, 0, 0, true, kNone},
        {"first 0xE9 as a byte", 0x1C, bytes({'x', 0xE9, 0}), kNone, 0, 0xE9, 0, 0, true, kNone},
        {"first 0xE9 sign-extended", 0x1E, bytes({'x', 0xE9, 0}), kNone, 0, 0xFFFFFFE9, 0, 2, true, kNone},
        {"first 0 finds nothing", 0x1C, std::string("ab\0", 3), kNone, 0, 0, 0, 0, true, kNone},
        {"last b", 0x1F, std::string("abcb\0", 5), kNone, 0, 'b', 0, 4, true, kNone},
        {"length", 0x1B, std::string("hello\0", 6), kNone, 0, 0, 0, 5, false, kNone},
        {"append", 0x15, std::string("ab\0", 3), std::string("xyz\0", 4), 0, 0, 0, 1, true, std::string("abxyz\0", 6)},
        {"copy", 0x19, kNone, std::string("xyz\0", 4), 0, 0, 0, 1, true, std::string("xyz\0\xEE", 5)},
        {"bounded copy of ab to 5", 0x1A, kNone, ab, 0, 0, 5, 1, true, std::string("ab\0\0\0\xEE", 6)},
        {"bounded copy of ab to 2", 0x1A, kNone, ab, 0, 0, 2, 1, true, std::string("ab\xEE", 3)},
        {"bounded copy to 0", 0x1A, kNone, ab, 0, 0, 0, 1, true, std::string("\xEE", 1)},
        {"bounded append of xyz to ab by 2", 0x16, ab, std::string("xyz\0", 4), 0, 0, 2, 1, true,
         std::string("abxy\0\xEE", 6)},
        {"a against ab", 0x17, std::string("a\0", 2), ab, 0, 0, 0, 0xFFFFFF9E, false, kNone},
        {"0x80 against 0x7F", 0x17, bytes({0x80, 0}), bytes({0x7F, 0}), 0, 0, 0, 0xFFFFFF01, false, kNone},
        {"equal texts", 0x17, ab, ab, 0, 0, 0, 0, false, kNone},
        {"bounded compare of 0 bytes", 0x18, std::string("a\0", 2), std::string("b\0", 2), 0, 0, 0, 0, false, kNone},
        {"bounded compare of 2 of abc and abd", 0x18, std::string("abc\0", 4), std::string("abd\0", 4), 0, 0, 2, 0,
         false, kNone},
        {"bounded compare of 3 of abc and abd", 0x18, std::string("abc\0", 4), std::string("abd\0", 4), 0, 0, 3,
         0xFFFFFFFF, false, kNone},
        {"bc in abc", 0x24, std::string("abc\0", 4), std::string("bc\0", 3), 0, 0, 0, 2, true, kNone},
        {"the empty text in abc", 0x24, std::string("abc\0", 4), std::string("\0", 1), 0, 0, 0, 1, true, kNone},
        {"the empty text in the empty text", 0x24, std::string("\0", 1), std::string("\0", 1), 0, 0, 0, 0, true, kNone},
        {"cd not in abc", 0x24, std::string("abc\0", 4), std::string("cd\0", 3), 0, 0, 0, 0, true, kNone},
    };
    for (const Case& c : cases)
        expect_case(c);
}

TEST(TextServices, DigitAndAbsoluteValues)
{
    // The digit service lower-cases a letter in a0 only when it is a hexadecimal digit: C becomes
    // c and gives 12, but G stays and gives 9999999. 0x130 is refused rather than cut down to the
    // byte '0'. The absolute value of a negative number is its complement plus one, and a0 keeps
    // the complement: -5 leaves 4 and returns 5. 0x80000000 has no positive counterpart and comes
    // back as itself.
    struct Value {
        u32 slot, a0, v0, v1, a0_after;
    } const cases[] = {
        {0x0A, '7', 7, 1, '7'},       {0x0A, 'c', 12, 0, 'c'},
        {0x0A, 'C', 12, 0, 'c'},      {0x0A, 'G', 9999999, 0, 'G'},
        {0x0A, '/', 9999999, 0, '/'}, {0x0A, 0x130, 9999999, 0, 0x130},
        {0x0E, 0xFFFFFFFB, 5, 0, 4},  {0x0F, 0x80000000, 0x80000000, 0, 0x7FFFFFFF},
    };
    for (const Value& c : cases) {
        SCOPED_TRACE(c.a0);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m);
            L::place_a0_table(m);
            m.cpu.gpr[kT1] = c.slot;
            ASSERT_TRUE(m.call(kernel::A0_VECTOR, {c.a0}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.cpu.gpr[kA0], c.a0_after);
            // Only the digit service's v1 is checked, 1 for a decimal digit and 0 otherwise; the 0
            // in the absolute-value rows is a filler.
            if (c.slot == 0x0A) {
                EXPECT_EQ(m.cpu.gpr[kV1], c.v1);
            }
        });
    }
}

TEST(TextServices, SetScans)
{
    const std::string text = std::string("ab12abc3\0", 9), set = std::string("abc\0", 4);
    // The runs are the longest anywhere in the text, not those at its start as in C's strspn and
    // strcspn. In "ab12abc3" the run inside the set is "abc", 3 long, where strspn would stop
    // after "ab" with 2; the run outside is "12", where strcspn would give 0.
    const Case cases[] = {
        {"longest run inside", 0x21, text, set, 0, 0, 0, 3, false, kNone},
        {"longest run outside", 0x22, text, set, 0, 0, 0, 2, false, kNone},
        {"an empty text", 0x21, std::string("\0", 1), set, 0, 0, 0, 0, false, kNone},
        {"first in the set", 0x20, std::string("12c3\0", 5), set, 0, 0, 0, 3, true, kNone},
        {"none in the set", 0x20, std::string("123\0", 4), set, 0, 0, 0, 0, true, kNone},
        {"an empty set", 0x20, text, std::string("\0", 1), 0, 0, 0, 0, true, kNone},
        {"an empty text searched", 0x20, std::string("\0", 1), set, 0, 0, 0, 0, true, kNone},
    };
    for (const Case& c : cases)
        expect_case(c);
}

TEST(TextServices, TheTokenizerEndsTokensAtDelimitersAndKeepsTheirAddress)
{
    expect_lockstep([](BiosMachine& m) {
        // Only the slot and the two texts count here: run() does not look at the expected result,
        // and the checks below replace it.
        run(m, {"a,b", 0x23, std::string("a,b\0", 4), std::string(",\0", 2), 0, 0, 0, 0, false, kNone});
        EXPECT_EQ(m.cpu.gpr[kV0], kText) << "the text, now a";
        EXPECT_EQ(m.read8(kText + 1), 0u) << "the comma became a zero byte";
        EXPECT_EQ(m.read32(kTokenPosition), kText + 1) << "the delimiter's address, not the byte after it";
        m.cpu.gpr[kT1] = 0x23;
        // A null a0 continues from the kept address. Since that is the zeroed comma itself, the
        // scan meets the end at once: the b is not returned, and the position is cleared to 0.
        ASSERT_TRUE(m.call(kernel::A0_VECTOR, {0, kOther}));
        EXPECT_EQ(m.cpu.gpr[kV0], kText + 1) << "an empty token at the zero byte";
        EXPECT_EQ(m.read32(kTokenPosition), 0u);
    });
    // Leading delimiters are not skipped, unlike in C's strtok: the comma at offset 0 ends a token
    // of no characters.
    expect_lockstep([](BiosMachine& m) {
        run(m, {",x", 0x23, std::string(",x\0", 3), std::string(",\0", 2), 0, 0, 0, 0, false, kNone});
        EXPECT_EQ(m.cpu.gpr[kV0], kText) << "an empty token at the start";
        EXPECT_EQ(m.read8(kText), 0u);
    });
}

}  // namespace KV_TEST_FILE

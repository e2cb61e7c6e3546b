// The start-up configuration's setting reader and the boot's small text routines, in lockstep with the
// interpreter: the first line that starts with the key decides, hexadecimal digits in either case, a
// value's end, and what is stored and printed; white space, the bounded compare, copy and append.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc_rows.h"
#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using namespace disc_rows;
using L = KernelLayout;
// Writes texts into guest memory, calls one boot routine at its address and checks the result, the
// registers and the memory around it. The setting reader takes its text from the fixed address
// kConfigText and gets only the result's address and the key; its print is replaced, so the
// arguments can be read from the recorded call. The text routines work on kKey, kOther and
// kResult, which lie 0x1000 apart. Marker values are placed before the calls, so that a word or
// register left alone can be told from one that was written.
constexpr u32 kSettingRead = 0xBFC06AE4, kIsSpace = 0xBFC0699C, kCompare = 0xBFC069B8;
constexpr u32 kCopy = 0xBFC06A8C, kAppend = 0xBFC06AA8, kPrint = 0xBFC04F64;
constexpr u32 kConfigText = 0x8598, kResult = 0x80060000, kKey = 0x80061000, kOther = 0x80062000;
constexpr u32 kUntouched = 0xEEEEEEEE;

// With found false, value is not used: the result word must still hold kUntouched, v0 must be 0
// and nothing may be printed.
struct SettingCase {
    const char* what;
    std::string text;  // the configuration text; its NUL follows
    bool found;
    u32 value;
};

TEST(SettingRead, TheFirstLineWithTheKeyDecides)
{
    // Digits build up a 32-bit value, so in 123456789 the leading 1 is pushed out and 0x23456789
    // stays. The text with a NUL inside is given its length of 8, as a plain literal would end
    // after "TCB" and the 77 behind it would not reach guest memory. In the TCBX case the good
    // second line is there to show that it is not reached.
    const SettingCase cases[] = {
        {"at the buffer's start", "TCB=4", true, 4},
        {"after CR LF", "X = 1\r\nTCB = 4\r\n", true, 4},
        {"spaces around '='", "TCB   =   4\n", true, 4},
        {"eight digits", "TCB=801FFF00", true, 0x801FFF00},
        {"lower-case digits", "TCB=801fff00", true, 0x801FFF00},
        {"more than eight keep the last eight", "TCB=123456789", true, 0x23456789},
        {"white space after a digit ends it", "TCB= 4 5", true, 4},
        {"no digit reads 0", "TCB=\n", true, 0},
        {"the key at the text's end reads 0, not what lies past it", std::string("TCB\0 77\n", 8), true, 0},
        {"the key begins a longer word: the search ends", "TCBX=5\nTCB=4\n", false, 0},
        {"a value ended by ';'", "TCB=4;\n", false, 0},
        {"a byte that is no digit", "TCB=4G\n", false, 0},
        {"no such key", "EVENT=4\n", false, 0},
        {"the key later in a line", "X TCB=4\n", false, 0},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            for (size_t i = 0; i < c.text.size(); i++)
                m.cpu.write8(kConfigText + static_cast<u32>(i), static_cast<u8>(c.text[i]));
            m.cpu.write8(kConfigText + static_cast<u32>(c.text.size()), 0);
            L::write_text(m, kKey, "TCB");
            m.cpu.write32(kResult, kUntouched);
            // The reader passes the print's result on as its own, so the 0x66 given here must turn
            // up in v0.
            m.replace(kPrint, 0x66);
            ASSERT_TRUE(m.call(kSettingRead, {kResult, kKey}));
            EXPECT_EQ(m.read32(kResult), c.found ? c.value : kUntouched);
            EXPECT_EQ(m.cpu.gpr[kV0], c.found ? 0x66u : 0u) << "the print's result, or 0";
            ASSERT_EQ(m.calls(kPrint).size(), c.found ? 1u : 0u);
            if (c.found) {
                const RowCall& p = m.calls(kPrint)[0];
                EXPECT_EQ(text_at(m.cpu, p.gpr[kA0]), "%s = %x\n");
                EXPECT_EQ(p.gpr[kA1], kKey);
                EXPECT_EQ(p.gpr[kA2], c.value);
            }
        });
    }
}

TEST(BootText, WhiteSpaceIsASpaceOr9To13)
{
    expect_lockstep([](BiosMachine& m) {
        // The values sit on both sides of each bound; 0xFFFFFFA0 is the byte 0xA0 sign-extended,
        // as a signed load would give it.
        const u32 bytes[] = {0x20, 0x09, 0x0A, 0x0D, 0x08, 0x0E, 0x00, 0x21, 0xFFFFFFA0};
        for (u32 b : bytes) {
            SCOPED_TRACE(b);
            ASSERT_TRUE(m.call(kIsSpace, {b}));
            EXPECT_EQ(m.cpu.gpr[kV0], b == 0x20 || (b >= 9 && b <= 13) ? 1u : 0u);
            // A space is settled before a0 changes; any other value has 9 taken off. 0x0D leaves
            // 4, 0x0E leaves 5 and 0x08 wraps to 0xFFFFFFFF, so one unsigned bound is enough to
            // tell 9 to 13 from the rest.
            EXPECT_EQ(m.cpu.gpr[kA0], b == 0x20 ? b : b - 9) << "a0 as it is left";
        }
    });
}

struct CompareCase {
    std::string one, two;
    u32 count, v0;
};

TEST(BootText, TheBoundedCompare)
{
    // The result is the difference of the first two bytes that differ: 'd' - 'X' is 12, and 0x80
    // against 0x01 is -128 - 1 = -129. A shorter text differs at its terminator, 0 - 'c' = -99. A
    // count of 3 stops before the 'd' is looked at.
    const CompareCase cases[] = {
        {"abcd", "abcX", 3, 0},
        {"abcd", "abcX", 4, static_cast<u32>('d' - 'X')},
        {"ab", "ab", 10, 0},
        {"ab", "ab", 0, 0},
        {"abc", "abd", 0xFFFFFFFF, 0xFFFFFFFF},       // a negative count is no bound
        {"\x80", "\x01", 1, static_cast<u32>(-129)},  // signed bytes
        {"ab", "abc", 5, static_cast<u32>(-'c')},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.one + " / " + c.two);
        expect_lockstep([&c](BiosMachine& m) {
            L::write_text(m, kKey, c.one);
            L::write_text(m, kOther, c.two);
            m.cpu.gpr[9] = 0x9999;  // t1: not the compare's
            ASSERT_TRUE(m.call(kCompare, {kKey, kOther, c.count}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.cpu.gpr[kA0], kKey);
            EXPECT_EQ(m.cpu.gpr[kA1], kOther);
            EXPECT_EQ(m.cpu.gpr[9], 0x9999u);
        });
    }
}

TEST(BootText, CopyAndAppend)
{
    expect_lockstep([](BiosMachine& m) {
        L::write_text(m, kOther, "abc");
        L::write_text(m, kKey, "");
        // "abc" and its terminator fill kKey to kKey + 3, so this word starts at the first byte
        // the append must not touch. The check on it has to come before the second append, which
        // runs over it.
        m.cpu.write32(kKey + 4, 0xEEEEEEEE);
        m.cpu.gpr[kV1] = 0x3333;
        ASSERT_TRUE(m.call(kAppend, {kKey, kOther}));
        EXPECT_EQ(text_at(m.cpu, kKey), "abc") << "an append to an empty text is a copy";
        EXPECT_EQ(m.read8(kKey + 4), 0xEEu);
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.cpu.gpr[kV1], 0x3333u) << "v1 is kept, as the boot's entry needs";
        ASSERT_TRUE(m.call(kAppend, {kKey, kOther}));
        EXPECT_EQ(text_at(m.cpu, kKey), "abcabc");
        ASSERT_TRUE(m.call(kCopy, {kResult, kKey}));
        EXPECT_EQ(text_at(m.cpu, kResult), "abcabc");
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.cpu.gpr[kV1], 0x3333u);
    });
}

}  // namespace KV_TEST_FILE

// The text-to-integer conversion and the decimal parses built on it, called through their A0 slots
// in lockstep with the interpreter, table-driven from their edge cases: the value, the end of the scan
// and the two error words.
#include <gtest/gtest.h>

#include <string>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using L = KernelLayout;
// kEnd is the word that receives the end of the scan, and kLocation the word that the pointer at
// kErrorLocation is made to name.
constexpr u32 kText = 0x80060000, kEnd = 0x80061000, kLocation = 0x80061100;
constexpr u32 kError = 0x4C74, kErrorLocation = 0x4B88;
// A pattern that none of the expected values equals, so a word still holding it was not written.
constexpr u32 kUntouched = 0xDDDDDDDD;

// Prepares the text and marks every output word, so that each test can tell a written word from
// one left alone. The error goes to two places, kError itself and the word reached through
// kErrorLocation, so that pointer has to be set before the call.
void setup(BiosMachine& m, const std::string& text)
{
    L::place(m);
    L::place_a0_table(m);
    L::write_text(m, kText, text);
    m.cpu.write32(kEnd, kUntouched);
    m.cpu.write32(kError, kUntouched);
    m.cpu.write32(kErrorLocation, kLocation);
    m.cpu.write32(kLocation, kUntouched);
}

TEST(TextToInteger, ValuesEndsAndErrors)
{
    struct Case {
        std::string text;
        u32 base, value;
        // The scan ends one past the character that stopped it: "123" stops at the terminator at
        // offset 3 and gives 4, and "5 6" stops at the space and gives 2.
        int end;    // the end word minus the text, or -1 for untouched
        u32 error;  // 0 for none
    } const cases[] = {
        {"123", 10, 123, 4, 0},
        {" \t-42;", 10, 0xFFFFFFD6, 6, 0},
        {"5 6", 10, 5, 2, 0},
        {"+-5", 10, 0, 2, 0},
        {"", 10, 0, 1, 0},
        {"12k", 10, 120, 4, 0},
        {"12ab", 10, 1091, 5, 0},
        {"a", 16, 0x7FFFFFFF, 1, 34},
        {"0x1A", 0, 6, 5, 0},
        {"0x1f", 16, 3339, 5, 0},
        {"017", 0, 15, 4, 0},
        {"019", 0, 1, 3, 0},
        {"00x10", 0, 16, 6, 0},
        {"-0x10", 0, 0xFFFFFFF0, 6, 0},
        {"0X10", 0, 0, 2, 0},
        {"2147483646", 10, 0x7FFFFFFE, 11, 0},
        {"2147483647", 10, 0x7FFFFFFF, 10, 34},
        {"-2147483647", 10, 0x80000000, 11, 34},
        {"zz", 36, 15 * 36 + 15, 3, 0},  // z is worth 15
        {"12", 37, 0, -1, 22},
        {"12", 1, 0, -1, 22},
        {"12", 0xFFFFFFFF, 0, -1, 22},
        {std::string("4\x80", 2), 10, 4, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " base " + std::to_string(c.base));
        expect_lockstep([&c](BiosMachine& m) {
            setup(m, c.text);
            m.cpu.gpr[kT1] = 0x0D;
            ASSERT_TRUE(m.call(kernel::A0_VECTOR, {kText, kEnd, c.base}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.value);
            // A refused base returns before the end word is stored; an overflow still stores it.
            EXPECT_EQ(m.read32(kEnd), c.end < 0 ? kUntouched : kText + static_cast<u32>(c.end));
            EXPECT_EQ(m.read32(kError), c.error ? c.error : kUntouched);
            EXPECT_EQ(m.read32(kLocation), c.error ? c.error : kUntouched) << "the error location's word";
        });
    }
}

TEST(TextToInteger, WithoutAnEndWordNothingButTheErrorIsWritten)
{
    expect_lockstep([](BiosMachine& m) {
        setup(m, "99999999999");
        // Slot 0x0C, not the 0x0D of the table above, shows the same limit and the same error. The
        // 0 passed for a1 must suppress the store of the end.
        m.cpu.gpr[kT1] = 0x0C;
        ASSERT_TRUE(m.call(kernel::A0_VECTOR, {kText, 0, 10}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0x7FFFFFFFu);
        EXPECT_EQ(m.read32(kError), 34u);
        EXPECT_EQ(m.read32(kEnd), kUntouched);
    });
}

TEST(TextToInteger, TheDecimalParsesGoThroughTheConversion)
{
    for (u32 slot : {0x10u, 0x11u}) {
        SCOPED_TRACE(slot);
        expect_lockstep([slot](BiosMachine& m) {
            // The x is worth 13, too much for base 10, so the scan stops there with -12.
            setup(m, "-12x");
            m.cpu.gpr[kT1] = slot;
            ASSERT_TRUE(m.call(kernel::A0_VECTOR, {kText, kEnd}));
            EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFF4u);
            // The base left in a2 shows that these slots pass 10 on to the conversion. They are
            // handed kEnd in a1 as well, which they must ignore.
            EXPECT_EQ(m.cpu.gpr[kA2], 10u);
            EXPECT_EQ(m.read32(kEnd), kUntouched) << "no end word";
        });
    }
    // Slot 0x12 swaps the two outputs: the value is stored at a1 and the end is returned. The scan
    // stops at the space at offset 4, hence kText + 5.
    expect_lockstep([](BiosMachine& m) {
        setup(m, "  77 ");
        m.cpu.gpr[kT1] = 0x12;
        ASSERT_TRUE(m.call(kernel::A0_VECTOR, {kText, kEnd}));
        EXPECT_EQ(m.read32(kEnd), 77u) << "the value at a1";
        EXPECT_EQ(m.cpu.gpr[kV0], kText + 5) << "the end of the scan";
    });
}

}  // namespace KV_TEST_FILE

// The BIOS's own small formatted print: what reaches the character port (the guest console ring) for
// each directive it knows, an unknown one and the width of "s", where it takes its arguments from,
// and what it keeps, compiled and interpreted alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/guest_tty.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kPrint = 0xBFC091EC, kFormat = 0x80020000, kText = 0x80021000;
constexpr u32 kStack = BiosMachine::kStack;

std::string console_ring()
{
    char buffer[4096];
    const u32 n = psx_guest_tty_snapshot(buffer, sizeof buffer, nullptr);
    return std::string(buffer, n);
}

void put_text(BiosMachine& m, u32 address, const std::string& text)
{
    for (size_t i = 0; i < text.size(); i++)
        m.cpu.write8(address + u32(i), u8(text[i]));
    m.cpu.write8(address + u32(text.size()), 0);
}

// Prints `format` with the argument words: the first three in a1-a3, the rest the caller's stack words
// from its sp + 16. Gives what reached the port.
std::string print(BiosMachine& m, const std::string& format, std::vector<u32> args = {})
{
    psx_guest_tty_reset();
    put_text(m, kFormat, format);
    args.resize(std::max<size_t>(args.size(), 3));
    for (size_t i = 3; i < args.size(); i++)
        m.cpu.write32(kStack + 16 + 4 * u32(i - 3), args[i]);
    EXPECT_TRUE(m.call(kPrint, {kFormat, args[0], args[1], args[2]}));
    return console_ring();
}

const std::string kMarker = "[unknown conversion: %";

struct Case {
    const char* format;
    std::vector<u32> args;
    std::string out;
};

TEST(ConsolePrint, EachDirectiveWritesItsText)
{
    const u32 s_abcd = kText, s_a = kText + 8, s_empty = kText + 16;
    const std::vector<Case> cases = {
        {"", {}, ""},
        {"plain text\n", {}, "plain text\n"},
        {"%d|%i|%d|%i|%d", {0, u32(-1), 0x80000000, 12345, 7}, "0|-1|-2147483648|12345|7"},
        {"%u %u %u", {0xFFFFFFFF, 10, 9}, "4294967295 10 9"},
        {"%x %x %x %x", {0x10, 0, 0xDEADBEEF, 0x0F000000}, "10 0 DEADBEEF F000000"},
        {"%p %p", {0, 0x1234ABCD}, "0x00000000 0x1234ABCD"},
        {"%5d|%5x|%5c|%5p|%5u", {7, 0x1F, 'Q', 1, 3}, "7|1F|Q|0x00000001|3"},
        {"%c%c", {0x141, 0x7A}, "Az"},
        {"%3s|%3s|%4s|%s|%2s|%0s", {s_abcd, s_a, 0, s_empty, s_empty, s_a}, "abcd|  a|    ||  |a"},
        {"%4294967299s|%4294967295s|%4294967295s", {s_a, s_a, 0}, "  a|a|"},  // widths 3, -1, -1 (wrapped)
        {"%%|%d|%%", {5}, "%|5|%"},
        {"abc%", {}, "abc%"},
        {"abc%12", {}, "abc%"},
        {"%d%", {3}, "3%"},
        {"%ld|%d", {6}, kMarker + "l]d|6"},
        {"%Z%\x80%", {}, kMarker + "Z]" + kMarker + "\x80]%"},
        {"%d %d %d %d %d %s", {1, 2, 3, 4, 5, s_a}, "1 2 3 4 5 a"},
    };
    expect_lockstep([&](BiosMachine& m) {
        put_text(m, s_abcd, "abcd");
        put_text(m, s_a, "a");
        put_text(m, s_empty, "");
        for (const Case& c : cases)
            EXPECT_EQ(print(m, c.format, c.args), c.out) << c.format;
    });
}

// A null format writes nothing but the argument home words; every call keeps s0-s7, sp and ra, and
// writes no guest memory but its frame (and the run writer's below it) and those words.
TEST(ConsolePrint, KeepsTheCallersRegistersAndWritesOnlyItsFrame)
{
    expect_lockstep([](BiosMachine& m) {
        put_text(m, kText, "xy");
        put_text(m, kFormat, "%s%x%d%p%q%5s");
        m.cpu.write32(kStack + 16, 0xFFFFFFFF);
        m.cpu.write32(kStack + 20, 0);
        for (const u32 format : {0u, kFormat}) {
            SCOPED_TRACE(format);
            psx_guest_tty_reset();
            for (int r = 0; r < 8; r++)
                m.cpu.gpr[kS0 + r] = 0x5050 + u32(r);
            const size_t before = m.stores().size();
            ASSERT_TRUE(m.call(kPrint, {format, kText, 0xAB, 0x80000000}));
            EXPECT_EQ(console_ring(), format ? "xyAB-21474836480xFFFFFFFF" + kMarker + "q]     " : "");
            for (int r = 0; r < 8; r++)
                EXPECT_EQ(m.cpu.gpr[kS0 + r], 0x5050 + u32(r)) << "s" << r;
            EXPECT_EQ(m.cpu.gpr[kSp], kStack);
            EXPECT_EQ(m.cpu.gpr[kRa], BiosMachine::kReturn);
            EXPECT_EQ(m.read32(kStack + 4), kText) << "a1-a3 in the caller's home words";
            EXPECT_EQ(m.read32(kStack + 8), 0xABu);
            EXPECT_EQ(m.read32(kStack + 12), 0x80000000u);
            for (size_t i = before; i < m.stores().size(); i++) {
                const u32 a = m.stores()[i].address & 0x1FFFFFFF;
                if (a == 0x1F802080)
                    continue;  // the port
                EXPECT_TRUE(a >= (kStack & 0x1FFFFFFF) - 104 - 32 && a < (kStack & 0x1FFFFFFF) + 16) << std::hex << a;
            }
        }
    });
}

}  // namespace KV_TEST_FILE

// The formatting engine as its callers use it: a format and an argument array in, the pieces it hands
// a recording output routine out (their bytes, the order and the context word), and its result.
// Directive parsing, the field output's padding and the conversions' texts, compiled and interpreted
// alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bios_lockstep.h"
#include "support/bios_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kEngine = 0xBFC088F0, kPadText = 0xBFC1E278, kDirectiveText = 0xBFC09F00;
constexpr u32 kSink = 0x80130000, kArgs = 0x80120000, kFormat = 0x80121000, kText = 0x80122000;
constexpr u32 kContext = 0xC0C0;

struct Piece {
    u32 address;
    std::string bytes;
};

struct Output {
    u32 result = 0;
    std::vector<Piece> pieces;
    std::string out() const
    {
        std::string s;
        for (const Piece& p : pieces)
            s += p.bytes;
        return s;
    }
};

void write_bytes(BiosMachine& m, u32 address, const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); i++)
        m.cpu.write8(address + u32(i), u8(bytes[i]));
}

// Runs the engine on `format` (its terminating 0 added) and the argument words; every piece the output
// routine gets is recorded, with a check of the context word and the count.
Output format(BiosMachine& m, const std::string& text, std::vector<u32> args = {})
{
    Output run;
    write_bytes(m, kFormat, text + '\0');
    for (size_t i = 0; i < args.size(); i++)
        m.cpu.write32(kArgs + 4 * u32(i), args[i]);
    m.serve(kSink, [&run](CPUState& cpu) -> u32 {
        EXPECT_EQ(cpu.gpr[kA2], kContext);
        EXPECT_GE(cpu.gpr[kA1], 1u) << "never an empty piece";
        Piece p{cpu.gpr[kA0], {}};
        for (u32 i = 0; i < cpu.gpr[kA1] && i < 4096; i++)
            p.bytes += char(cpu.read8(cpu.gpr[kA0] + i));
        run.pieces.push_back(p);
        cpu.gpr[kA0] = cpu.gpr[kA1] = cpu.gpr[kA2] = 0x5A5A;  // the routine may change its arguments
        return 0x77;
    });
    EXPECT_TRUE(m.call(kEngine, {kSink, kContext, kFormat, kArgs}));
    run.result = m.cpu.gpr[kV0];
    return run;
}

TEST(FormatEngine, LiteralRunsAndALoneFinalPercent)
{
    {
        BiosMachine m;
        const Output r = format(m, "");
        EXPECT_EQ(r.result, 0u);
        EXPECT_TRUE(r.pieces.empty());
    }
    {
        BiosMachine m;
        const Output r = format(m, "abc");
        EXPECT_EQ(r.result, 3u);
        ASSERT_EQ(r.pieces.size(), 1u);
        EXPECT_EQ(r.pieces[0].address, kFormat) << "the run is handed over where it lies";
        EXPECT_EQ(r.pieces[0].bytes, "abc");
    }
    {
        BiosMachine m;
        const Output r = format(m, "abc%");
        EXPECT_EQ(r.result, 0xFFFFFFFFu);
        ASSERT_EQ(r.pieces.size(), 2u);
        EXPECT_EQ(r.pieces[0].bytes, "abc");
        EXPECT_EQ(r.pieces[1].address, kDirectiveText);
        EXPECT_EQ(r.pieces[1].bytes, "%");
    }
    {
        BiosMachine m;
        const Output r = format(m, "a%%b%dc", {42});
        EXPECT_EQ(r.out(), "a%b42c");
        EXPECT_EQ(r.result, 6u);
    }
}

TEST(FormatEngine, KeepsTheCallersRegisters)
{
    BiosMachine m;
    const u32 sentinel[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    for (u32 i = 0; i < 8; i++)
        m.cpu.gpr[kS0 + i] = sentinel[i];
    m.cpu.gpr[kFp] = 0x1E;
    write_bytes(m, kText, std::string("xyzw") + '\0');
    const Output r = format(m, "%=9.3s|%-4d|%v", {kText, u32(-12), kText});
    for (u32 i = 0; i < 8; i++)
        EXPECT_EQ(m.cpu.gpr[kS0 + i], sentinel[i]) << "s" << i;
    EXPECT_EQ(m.cpu.gpr[kFp], 0x1Eu);
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    EXPECT_EQ(r.result, u32(r.out().size()));
}

// Each case: the format, its argument words (a text argument is kText, which holds "abcdef"), and the
// characters handed over in all.
struct Case {
    const char* format;
    std::vector<u32> args;
    std::string want;
};

void expect_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        BiosMachine m;
        write_bytes(m, kText, std::string("abcdef") + '\0');
        const Output r = format(m, c.format, c.args);
        EXPECT_EQ(r.out(), c.want);
        EXPECT_EQ(r.result, u32(c.want.size())) << "the count is what was handed over";
    }
}

TEST(FormatEngine, IntegersSignsPrecisionAndZeroFill)
{
    expect_cases({
        {"%d", {u32(-5)}, "-5"},
        {"%+d", {u32(-5)}, "-5"},
        {"%+d", {5}, "+5"},
        {"% d", {5}, " 5"},
        {"%+ d", {5}, "+5"},
        {"%u", {u32(-1)}, "4294967295"},
        {"% u", {5}, "5"},  // an unsigned conversion has no sign
        {"%d", {0x80000000}, "-2147483648"},
        {"%.4d", {7}, "0007"},
        {"%.0d", {0}, "0"},
        {"%06d", {u32(-7)}, "-00007"},
        {"%-05d", {7}, "00007"},
        {"%05.2d", {7}, "00007"},  // the fill raises a smaller precision
        {"%x|%X|%b|%o", {0xBEEF, 0xBEEF, 5, 8}, "beef|BEEF|101|10"},
        {"%#x|%#X|%#o|%#o", {255, 255, 8, 0}, "0xff|0XFF|010|0"},
        {"%#x", {0}, "0x0"},
        {"%#.3o", {8}, "010"},  // no second leading zero
        {"%ld|%lx", {5, 0x1F}, "5|1f"},
        {"%D|%U|%O|%i", {u32(-3), u32(-3), 9, 4}, "-3|4294967293|11|4"},
        {"%p", {0x1234}, "  0x1234"},
        {"%-20p|", {0x1234}, "0x1234  |"},  // the width is always 8
    });
}

TEST(FormatEngine, OrdinalsTakeTheirEndings)
{
    expect_cases({
        {"%N %N %N %N", {1, 2, 3, 4}, "1st 2nd 3rd 4th"},
        {"%N %N %N", {11, 12, 13}, "11th 12th 13th"},
        {"%N %N %N %N %N", {21, 22, 111, 0, 1013}, "21st 22nd 111th 0th 1013th"},
        {"%N", {u32(-1)}, "4294967295th"},
        {"%.4N", {1}, "01st"},  // the ending counts toward the precision
        {"%6N|", {2}, "   2nd|"},
    });
}

TEST(FormatEngine, WidthPrecisionAndTheirArguments)
{
    expect_cases({
        {"%95d", {1}, std::string(89, ' ') + "1"},
        {"%.75d", {1}, std::string(59, '0') + "1"},
        {"%*d|", {u32(-5), 7}, "7    |"},
        {"%=*d|", {u32(-5), 7}, "7    |"},  // a negative width argument left-aligns whatever "=" says
        {"%*d", {4, 7}, "   7"},
        {"%.*d", {3, 7}, "007"},
        {"%.*d", {u32(-3), 7}, "007"},                          // the absolute value, not "no precision"
        {"%*d|%-*d|", {0x80000000, 7, 0x80000000, 8}, "7|8|"},  // stays negative: no padding
        {"%2147483648d|%2147483747d|", {7, 8}, "7|8|"},         // digits that wrap negative: none either
        {"%=10s|", {kText}, "  abcdef  |"},
        {"%=9.3s|", {kText}, "   abc   |"},
        {"%=10.3s|", {kText}, "   abc    |"},  // the larger half behind
        {"%-8s|%8s", {kText, kText}, "abcdef  |  abcdef"},
        {"%3s", {kText}, "abcdef"},
        {"%-=8.2s|", {kText}, "   ab   |"},  // centre wins over "-"
        {"%0-+ #=5d|", {3}, "+0003|"},       // flags repeat and mix
    });
}

TEST(FormatEngine, PaddingComesInPiecesOf52)
{
    BiosMachine m;
    const Output r = format(m, "%60c", {'x'});
    ASSERT_EQ(r.pieces.size(), 3u);
    EXPECT_EQ(r.pieces[0].address, kPadText);
    EXPECT_EQ(r.pieces[0].bytes.size(), 52u);
    EXPECT_EQ(r.pieces[1].address, kPadText);
    EXPECT_EQ(r.pieces[1].bytes, std::string(7, ' '));
    EXPECT_EQ(r.pieces[2].bytes, "x");
    EXPECT_EQ(r.result, 60u);

    BiosMachine back;
    const Output b = format(back, "%-90c|", {'y'});
    ASSERT_EQ(b.pieces.size(), 4u);
    EXPECT_EQ(b.pieces[0].bytes, "y");
    EXPECT_EQ(b.pieces[1].bytes.size(), 52u);
    EXPECT_EQ(b.pieces[2].bytes.size(), 37u);
    EXPECT_EQ(b.result, 91u);

    BiosMachine centred;
    const Output c = format(centred, "%=90c", {'z'});
    ASSERT_EQ(c.pieces.size(), 3u);
    EXPECT_EQ(c.pieces[0].bytes.size(), 44u);
    EXPECT_EQ(c.pieces[1].bytes, "z");
    EXPECT_EQ(c.pieces[2].bytes.size(), 45u);
}

TEST(FormatEngine, CharactersStringsAndTheCount)
{
    expect_cases({
        {"%c%c", {'a', 0x142}, "aB"},
        {"%.3c|%.0c|", {'a', 'b'}, "aaa||"},
        {"%3c|%-3c|%=3c|", {'a', 'b', 'c'}, "  a|b  | c |"},
        {"%rxy", {}, "xy"},  // the format's next byte, not printed again
        {"%.2rq|", {}, "qq|"},
        {"%3%|%-3%|", {}, "  %|%  |"},
        {"%s|%.3s|%s", {kText, kText, 0}, "abcdef|abc|<NULL>"},
        {"%.2s", {0}, "<N"},
        {"%s%e%d", {kText, 0, 0, 0, 7}, "abcdefabcdef7"},  // eight bytes skipped, the text left shown
    });
    BiosMachine m;
    write_bytes(m, kText, "abcd");
    const Output r = format(m, "ab%ncd%n", {kText, kText + 4});
    EXPECT_EQ(r.out(), "abcd");
    EXPECT_EQ(m.read32(kText), 2u);
    EXPECT_EQ(m.read32(kText + 4), 4u);
}

// The count is a guest store through the bus like any other: a mirror of RAM reaches the RAM word
// behind it, a store where nothing is mapped is dropped as the bus drops it, and the format goes on.
TEST(FormatEngine, TheCountGoesThroughTheBusToWhateverItsPointerNames)
{
    struct Case {
        const char* where;
        u32 pointer;
        bool reaches_ram;  // the word at kText
    };
    const Case cases[] = {
        {"uncached", kText | 0x20000000, true},
        {"user segment", kText & 0x1FFFFFFF, true},
        {"the RAM's next 2 MiB mirror", kText + 0x200000, true},
        {"nothing mapped", (kText & 0x1FFFFFFF) | 0x9E000000, false},
        {"the segment above the cached and uncached ones", (kText & 0x1FFFFFFF) | 0xC0000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        BiosMachine m;
        m.cpu.write32(kText, 0x5EED);
        const Output r = format(m, "abc%nde", {c.pointer});
        EXPECT_EQ(r.out(), "abcde");
        EXPECT_EQ(r.result, 5u);
        EXPECT_EQ(m.read32(kText), c.reaches_ram ? 3u : 0x5EEDu);
        size_t made = 0;
        for (const StoreRecord& st : m.stores())
            made += st.address == c.pointer && st.value == 3 && st.size == 4;
        EXPECT_EQ(made, 1u) << "one word stored at the pointer as the guest gave it";
        if (!c.reaches_ram) {
            EXPECT_EQ(m.read32(c.pointer), 0u) << "nothing there to read back";
        }
    }
}

TEST(FormatEngine, VisibleStringsSpellOutTheirControlBytes)
{
    BiosMachine m;
    write_bytes(m, kText, std::string("A\x01\x7F\x9F ~\x1B", 7) + '\0');
    const Output r = format(m, "%v|%.2v|%6.3v|", {kText, kText, kText});
    EXPECT_EQ(r.out(), "A^A^_^_ ~^[|A^|   A^A|");

    // The text stops at 99 bytes or more: 98 plain bytes and a control byte give 100.
    BiosMachine longer;
    write_bytes(longer, kText, std::string(98, 'v') + "\x02zz" + '\0');
    const Output l = format(longer, "%v", {kText});
    EXPECT_EQ(l.out(), std::string(98, 'v') + "^B");
    BiosMachine plain;
    write_bytes(plain, kText, std::string(120, 'w') + '\0');
    EXPECT_EQ(format(plain, "%v", {kText}).out(), std::string(99, 'w'));
}

TEST(FormatEngine, MissingConversionsWriteTheDirectiveBack)
{
    {
        // The first directive: two bytes of the directive text, then the padding of an empty text.
        BiosMachine m;
        const Output r = format(m, "%5q|");
        ASSERT_GE(r.pieces.size(), 2u);
        EXPECT_EQ(r.pieces[0].address, kDirectiveText);
        EXPECT_EQ(r.out(), "%?     |");
        EXPECT_EQ(r.result, 8u);
    }
    {
        // Later it writes the text the latest conversion left as well.
        BiosMachine m;
        write_bytes(m, kText, "xyz");
        m.cpu.write8(kText + 3, 0);
        const Output r = format(m, "%s%q", {kText});
        EXPECT_EQ(r.out(), "xyz%?xyz");
    }
    {
        // ".-": the "-" ends the precision and is the conversion character.
        BiosMachine m;
        const Output r = format(m, "%.-|");
        EXPECT_EQ(r.out(), "%?|");
    }
    {
        // Two "l": the second is the conversion character.
        BiosMachine m;
        const Output r = format(m, "%lld", {5});
        EXPECT_EQ(r.out(), "%?d");
    }
    {
        // A "%-" at the end: one byte of the directive text, and the format ends there.
        BiosMachine m;
        const Output r = format(m, "ab%-");
        EXPECT_EQ(r.out(), "ab%");
        EXPECT_EQ(r.result, 3u);
    }
    {
        // A kind of 13 or more converts nothing: the text left, with the field's padding.
        BiosMachine m;
        const Output r = format(m, "%4z|");
        EXPECT_EQ(r.out(), "    |");
    }
}

TEST(FormatEngine, RunsAlikeCompiledAndInterpreted)
{
    const std::vector<Case> scenarios = {
        {"ab%=9.3s|%-5d|%+06d|%#x|%#o|%p", {kText, u32(-12), 42, 255, 0, 0x1234}, ""},
        {"%N %N %N %.4N %60c%-60c|", {1, 12, 23, 1, 'x', 'y'}, ""},
        {"%*d|%.*s|%v|%n%3%%q%c%rz", {u32(-4), 7, 2, kText, kText, kArgs + 64, 'k'}, ""},
        {"%lld%e%4z%-", {1, 2, 3}, ""},
    };
    for (const Case& c : scenarios) {
        SCOPED_TRACE(c.format);
        expect_lockstep([&c](BiosMachine& m) {
            write_bytes(m, kText, std::string("ab\x01\x7F") + '\0');
            write_bytes(m, kFormat, std::string(c.format) + '\0');
            for (size_t i = 0; i < c.args.size(); i++)
                m.cpu.write32(kArgs + 4 * u32(i), c.args[i]);
            m.stand_in(kSink);
            m.call(kEngine, {kSink, kContext, kFormat, kArgs});
        });
    }
}

}  // namespace KV_TEST_FILE

// The formatted print into a buffer and the byte copy it moves each piece with, on the compiled text in
// lockstep with the interpreter: a C program's variadic calls (tests/guest/buffer_print_calls.c); a table of formats (literals, '%%', the flags, width and precision, every
// handler, the ends of the print), each into a buffer whose far side holds a canary and with every store
// inside the buffer, the frame or the count's cell, so that a long precision never reaches below the
// frame; the flags as the width step finds them in the record; the byte copy's two directions; and the
// frame of the compiled functions: the shared body resumed at its points whatever handler began the
// print, every entry run from its first word, the fall-throughs refused once the next entry's words
// change. The string length and byte search it calls are not written yet and are rows.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "core/bus.h"
#include "execution/game_text.h"
#include "game_text_decls.h"
#include "psx_dispatch.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kPrint = 0x801D2CCC, kCopy = 0x801D3528, kWidthStep = 0x801D2DF4;
constexpr u32 kStringLength = 0x801D2C9C, kByteSearch = 0x801D2B88;
constexpr u32 kFormat = 0x80100000;  // the format, then the strings the cases name
constexpr u32 kLongText = 0x80100800, kShortText = 0x80100820, kCountedText = 0x80100840;
constexpr u32 kCountCell = 0x80100900;
constexpr u32 kBuffer = 0x80120000;
constexpr u32 kCanary = 0xA5, kCanaryBytes = 8;
constexpr u32 kFrame = BiosMachine::kStack - 584;  // the print's lowered sp

void place_bytes(u32 address, const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); i++)
        psx_write_byte(address + u32(i), u8(bytes[i]));
}

// The string routines the string handler calls, done by the test.
void serve_string_routines(GameMachine& m)
{
    m.replace(kStringLength, [](CPUState& cpu) {
        u32 n = 0;
        for (u32 at = cpu.gpr[kA0]; at && cpu.read8(at); at++)
            n++;
        return n;
    });
    m.replace(kByteSearch, [](CPUState& cpu) {
        for (u32 i = 0; i < cpu.gpr[kA2]; i++)
            if (cpu.read8(cpu.gpr[kA0] + i) == u8(cpu.gpr[kA1]))
                return cpu.gpr[kA0] + i;
        return 0u;
    });
}

void place_texts()
{
    place_bytes(kLongText, std::string("abcdefghij", 11));
    place_bytes(kShortText, std::string("ab", 3));
    place_bytes(kCountedText, std::string("\x05hello, world", 14));
    psx_write_word(kCountCell, 0xFFFFFFFF);
}

// One print through the dispatcher: the values in a2, a3 and the caller's stack words from sp+16.
bool print(GameMachine& m, const std::string& format, const std::vector<u32>& values)
{
    place_bytes(kFormat, format + '\0');
    for (size_t i = 2; i < values.size(); i++)
        psx_write_word(BiosMachine::kStack + 16 + 4 * u32(i - 2), values[i]);
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    return m.call(kPrint, {kBuffer, kFormat, values.size() > 0 ? values[0] : 0, values.size() > 1 ? values[1] : 0});
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

struct PrintCase {
    const char* rule;
    std::string format;
    std::vector<u32> values;
    std::string text;  // the buffer before its zero byte
    s32 count = -1;    // v0; -1: the text's length
};

std::vector<PrintCase> print_cases()
{
    return {
        {"an empty format", "", {}, ""},
        {"a format without '%' is copied", "plain text.", {}, "plain text."},
        {"'%%' is one '%'", "a%%b", {}, "a%b"},
        {"flags, width and precision change nothing for '%%'", "[%-08.3%]", {}, "[%]"},
        {"a trailing '%' ends the print", "ab%", {}, "ab"},
        {"a '%' and flags at the end", "ab%-+ #0", {}, "ab"},
        {"a character below 'L' ends the print", "x%Ky", {}, "x"},
        {"a character above 'x' ends the print", "x%zy", {}, "x"},
        {"a character the table sends to the percent handler", "x%qy", {}, "x"},
        {"a '*' width below zero pads right", "[%*d]", {u32(-5), 42}, "[42   ]"},
        {"a '*' precision below zero is none", "[%.*d]", {u32(-1), 7}, "[7]"},
        {"'-' with '0' pads spaces right", "[%-05d]", {42}, "[42   ]"},
        {"three characters in width 5", "[%5.3s]", {kLongText}, "[  abc]"},
        {"spaces after with '-'", "[%-5.3s]", {kLongText}, "[abc  ]"},
        {"a width not above the length", "[%2.3s]", {kLongText}, "[abc]"},
        {"the count includes padding and pieces", "%3d|%-4x|%c", {1, 0xab, 'z'}, "  1|ab  |z"},
        {"the least signed number", "%d", {0x80000000}, "-2147483648"},
        {"zero", "%d", {0}, "0"},
        {"zero with precision 0", "[%.0d]", {0}, "[]"},
        {"zero with precision 0 and '+'", "[%+.0d]", {0}, "[+]"},
        {"'0' and width 6 of -42", "[%06d]", {u32(-42)}, "[-00042]"},
        {"' ' 5", "%  d", {5}, " 5"},
        {"' ' and '+' 5", "% +d", {5}, "+5"},
        {"'+' -5", "%+i", {u32(-5)}, "-5"},
        {"unsigned ignores '+' and ' '", "%+u % u", {5, 6}, "5 6"},
        {"unsigned 0xFFFFFFFF", "%u", {0xFFFFFFFF}, "4294967295"},
        {"half-word signed", "%hd", {0x00018000}, "-32768"},
        {"half-word unsigned", "%hu", {0x00018000}, "32768"},
        {"long and third modifiers change nothing", "%ld %Lx", {7, 0x1F}, "7 1f"},
        {"octal 8", "%o", {8}, "10"},
        {"octal 8 with '#'", "%#o", {8}, "010"},
        {"octal 0 with '#'", "%#o", {0}, "0"},
        {"octal '0' width 5", "%05o %#05o", {8, 8}, "00010 00010"},
        {"hexadecimal 0 with '#'", "%#x %#X", {0, 0}, "0x0 0X0"},
        {"hexadecimal '#', '0', width 6 of 1", "%#06x", {1}, "0x0001"},
        {"hexadecimal digits", "%x %X %hx", {0xBEEF, 0xBEEF, 0x1234ABCD}, "beef BEEF abcd"},
        {"a pointer is eight digits whatever the precision", "%p %.2p", {0x1234, 0xABCDEF}, "00001234 00ABCDEF"},
        {"a character of 0 is a zero byte", "a%cb", {0}, std::string("a\0b", 3)},
        {"a character is the low byte", "%c", {0x141}, "A"},
        {"a string to its precision", "%.3s", {kLongText}, "abc"},
        {"a short string to its end", "[%.3s]", {kShortText}, "[ab]"},
        {"a whole string", "%s!", {kLongText}, "abcdefghij!"},
        {"a counted string", "%#s", {kCountedText}, "hello"},
        {"a counted string with precision 2", "%#.2s", {kCountedText}, "he"},
        {"the count store prints nothing", "abcdef%n|", {kCountCell}, "abcdef|"},
        {"the count store as a half-word", "abcdef%hn|", {kCountCell}, "abcdef|"},
        {"values from the caller's stack", "%d %d %d %d %d", {1, 2, 3, 4, 5}, "1 2 3 4 5"},
        // A precision beyond the work area is capped to it: the piece fills the 512 bytes at most.
        {"a precision of 600", "%.600d", {5}, repeat('0', 510) + "5"},
        {"a precision of 600 with a sign", "%+.600d", {5}, "+" + repeat('0', 510) + "5"},
        {"an octal precision of 600", "%.600o", {8}, repeat('0', 510) + "10"},
        {"a precision of 520 with a prefix", "%#.520x", {1}, "0x" + repeat('0', 509) + "1"},
        {"a zero-filled width of 600", "%0600d", {7}, repeat(' ', 89) + repeat('0', 510) + "7"},
    };
}

TEST(BufferPrint, WritesEachFormatAsTheTableHasItAndStoresNowhereElse)
{
    for (const PrintCase& c : print_cases()) {
        SCOPED_TRACE(c.rule);
        expect_game_lockstep([&c](GameMachine& m) {
            serve_string_routines(m);
            place_texts();
            for (u32 i = 0; i < c.text.size() + 1 + kCanaryBytes; i++)
                psx_write_byte(kBuffer + i, u8(kCanary));
            ASSERT_TRUE(print(m, c.format, c.values));
            EXPECT_EQ(s32(m.cpu.gpr[kV0]), c.count < 0 ? s32(c.text.size()) : c.count);
            std::string got;
            for (u32 i = 0; i < c.text.size(); i++)
                got += char(m.read8(kBuffer + i));
            EXPECT_EQ(got, c.text);
            const u32 end = kBuffer + u32(c.text.size());
            EXPECT_EQ(m.read8(end), 0u) << "the terminating zero";
            for (u32 i = 1; i <= kCanaryBytes; i++)
                EXPECT_EQ(m.read8(end + i), kCanary) << "the canary " << i << " bytes past the zero";
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            for (const StoreRecord& s : m.stores()) {
                const bool buffer = s.address >= kBuffer && s.address <= end;
                const bool frame = s.address >= kFrame + 16 && s.address < BiosMachine::kStack + 16;
                const bool cell = s.address == kCountCell;
                EXPECT_TRUE(buffer || frame || cell) << "a store to 0x" << std::hex << s.address;
            }
        });
    }
}

TEST(BufferPrint, KeepsTheNegativeStarPrecisionAndStoresTheCountAsItsModifierSays)
{
    expect_game_lockstep([](GameMachine& m) {
        serve_string_routines(m);
        place_texts();
        ASSERT_TRUE(print(m, "[%.*c]", {u32(-3), 'q'}));
        EXPECT_EQ(m.read8(kBuffer + 1), u8('q'));
        EXPECT_EQ(m.read32(kFrame + 536), u32(-3)) << "the record keeps the precision the value gave";
        EXPECT_EQ(m.read8(kFrame + 528) & 0x10, 0u) << "and no precision flag";
        ASSERT_TRUE(print(m, "abcdef%n|", {kCountCell}));
        EXPECT_EQ(m.read32(kCountCell), 6u);
        psx_write_word(kCountCell, 0xFFFFFFFF);
        ASSERT_TRUE(print(m, "abcdef%hn|", {kCountCell}));
        EXPECT_EQ(m.read32(kCountCell), 0xFFFF0006u) << "a half-word, the other half untouched";
        EXPECT_EQ(m.calls(kStringLength).size() + m.calls(kByteSearch).size(), 0u);
        ASSERT_TRUE(print(m, "%s|%.4s|%.40s", {kShortText, kLongText, kShortText}));
        ASSERT_EQ(m.calls(kStringLength).size(), 1u);
        EXPECT_EQ(m.calls(kStringLength)[0].gpr[kA0], kShortText);
        EXPECT_EQ(m.calls(kStringLength)[0].gpr[kRa], 0x801D33C8u);
        ASSERT_EQ(m.calls(kByteSearch).size(), 2u);
        for (const RowCall& call : m.calls(kByteSearch)) {
            EXPECT_EQ(call.gpr[kA1], 0u);
            EXPECT_EQ(call.gpr[kRa], 0x801D33DCu);
        }
        EXPECT_EQ(m.calls(kByteSearch)[0].gpr[kA2], 4u);
        EXPECT_EQ(m.calls(kByteSearch)[1].gpr[kA2], 40u);
    });
}

// A C program's calls through the dispatcher, each into a buffer of its own that it fills with a canary
// first: the text, its zero byte, the untouched canary after it and the result.
TEST(BufferPrint, AProgramsVariadicCallsGiveTheirTexts)
{
    struct Expected {
        std::string text;
    } const expected[] = {
        {""},
        {"no conversions"},
        {"-42|17|4294967295"},
        {"[  abc][abc  ][ab]"},
        {"010 0xff 0XFF 00001234"},
        {"[   7][9  ][005]"},
        {"kvr"},
        {"+5  5 -0042 3    |"},
        {"-32768 32768 77"},
        {"abcd %"},
        {"hello|he"},
        {"1 2 3 4 5 6"},
        {"stop"},
        {"end"},
    };
    constexpr u32 kRoom = 48;
    GuestImage program;
    std::string error;
    ASSERT_TRUE(guest_image_load("buffer_print_calls", &program, &error)) << error;
    expect_game_lockstep([&](GameMachine& m) {
        serve_string_routines(m);
        guest_image_place_in_ram(program);
        guest_image_mark_as_code(program);
        m.cpu.gpr[kSp] = BiosMachine::kStack;
        ASSERT_TRUE(m.call(program.symbol("_start"), {}, 20000000));
        ASSERT_EQ(m.read32(program.symbol("result_count")), u32(std::size(expected)));
        for (u32 i = 0; i < std::size(expected); i++) {
            SCOPED_TRACE(expected[i].text);
            const u32 buffer = program.symbol("buffers") + kRoom * i;
            const std::string& text = expected[i].text;
            std::string got;
            for (u32 k = 0; k < text.size(); k++)
                got += char(m.read8(buffer + k));
            EXPECT_EQ(got, text);
            EXPECT_EQ(m.read8(buffer + u32(text.size())), 0u);
            for (u32 k = u32(text.size()) + 1; k < kRoom; k++)
                ASSERT_EQ(m.read8(buffer + k), kCanary) << "byte " << k;
            EXPECT_EQ(m.read32(program.symbol("results") + 4 * i), u32(text.size()));
        }
        EXPECT_EQ(m.read32(program.symbol("stored_count")), 2u);
    });
}

// After the flags the width step is entered with v0 = '*', a1 the next character, the format pointer on
// it and the flag bits and the sign character in the record.
TEST(BufferPrint, TheFlagsReachTheWidthStepInTheRecord)
{
    struct Case {
        const char* format;
        u32 flags, sign, index;  // index: of the character after the flags
    } const cases[] = {
        {"%-5d", 0x01, 0, 2},       {"%+d", 0x02, 0, 2},         {"%#x", 0x04, 0, 2},
        {"%0d", 0x08, 0, 2},        {"% d", 0x00, 0x20, 2},      {"ab%0#+-x", 0x0F, 0, 7},
        {"%--++##00x", 0x0F, 0, 9}, {"%#0 -+ s", 0x0F, 0x20, 7}, {"%", 0x00, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        expect_game_lockstep([&c](GameMachine& m) {
            m.stop_at(kWidthStep);
            print(m, c.format, {});
            ASSERT_EQ(m.calls(kWidthStep).size(), 1u);
            const RowCall& at = m.calls(kWidthStep)[0];
            EXPECT_EQ(at.gpr[kSp], kFrame);
            EXPECT_EQ(at.gpr[kV0], 0x2Au);
            EXPECT_EQ(at.gpr[kA1], u32(u8(c.format[c.index])));
            EXPECT_EQ(m.read32(kFrame + 588), kFormat + c.index);
            EXPECT_EQ(m.read8(kFrame + 528), c.flags);
            EXPECT_EQ(m.read8(kFrame + 529), c.sign);
            EXPECT_EQ(m.read32(kFrame + 532), 0u);
            EXPECT_EQ(m.read32(kFrame + 536), 0u);
            EXPECT_EQ(m.read32(kFrame + 544), BiosMachine::kStack + 8) << "the argument pointer";
            EXPECT_EQ(at.gpr[kS3], kBuffer);
        });
    }
}

TEST(ByteCopy, CopiesInTheDirectionThatKeepsTheSourceAndReturnsItsEnd)
{
    constexpr u32 kAt = 0x80010000;
    struct Case {
        const char* rule;
        u32 dest, source;
        s32 count;
        u32 result;
    } const cases[] = {
        {"count 0", kAt + 0x40, kAt + 0x80, 0, kAt + 0x40},
        {"a negative count", kAt + 0x40, kAt + 0x80, -3, kAt + 0x40},
        {"one above the source, backward", kAt + 0x81, kAt + 0x80, 4, kAt + 0x81},
        {"one below the source, forward", kAt + 0x7F, kAt + 0x80, 4, kAt + 0x83},
        {"equal pointers go backward", kAt + 0x80, kAt + 0x80, 4, kAt + 0x80},
        {"a forward copy of 5", kAt, kAt + 0x80, 5, kAt + 5},
        {"a backward copy of 5", kAt + 0x100, kAt + 0x80, 5, kAt + 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        expect_game_lockstep([&c](GameMachine& m) {
            for (u32 i = 0; i < 0x200; i++)
                psx_write_byte(kAt + i, u8(i * 7 + 1));
            std::vector<u8> source;
            for (s32 i = 0; i < c.count; i++)
                source.push_back(m.read8(c.source + u32(i)));
            ASSERT_TRUE(m.call(kCopy, {c.dest, c.source, u32(c.count)}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.result);
            for (s32 i = 0; i < c.count; i++)
                EXPECT_EQ(m.read8(c.dest + u32(i)), source[size_t(i)]) << "byte " << i;
            EXPECT_EQ(m.stores().size(), size_t(c.count > 0 ? c.count : 0)) << "a byte store a byte";
            for (const StoreRecord& s : m.stores())
                EXPECT_EQ(s.size, 1u);
        });
    }
}

// The state of a print stopped at `index` of its format, as the flag loop leaves it: the frame set up,
// the record reset, the format pointer on the character in a1.
void enter_mid_print(GameMachine& m, const std::string& format, u32 index, u32 value)
{
    place_bytes(kFormat, format + '\0');
    for (u32 i = 0; i < 584; i += 4)
        psx_write_word(kFrame + i, 0);
    psx_write_word(kFrame + 580, BiosMachine::kReturn);
    psx_write_word(kFrame + 588, kFormat + index);
    psx_write_word(kFrame + 592, value);
    psx_write_word(kFrame + 544, kFrame + 592);
    m.cpu.gpr[kSp] = kFrame;
    m.cpu.gpr[kS3] = kBuffer;
    m.cpu.gpr[kS2] = 0;
    m.cpu.gpr[kS4] = 0x20;
    m.cpu.gpr[kS5] = 0x2D;
    m.cpu.gpr[kS6] = 0x2B;
    m.cpu.gpr[kS1] = kFrame + 528;
    m.cpu.gpr[kA2] = 0x23;
    m.cpu.gpr[kV1] = 0x30;
    m.cpu.gpr[kA1] = u8(format[index]);
}

// A resume row inside the shared body, routed to the half-word handler's forwarder, goes on at its point
// in the body whatever handler last began it; the print then ends as a whole print would.
TEST(BufferPrintRows, AResumeOfTheFirstHandlerContinuesTheBodyAtItsPoint)
{
    struct Case {
        u32 point;
        const char* format;
        u32 index, v0, value;
        const char* text;
    } const cases[] = {
        {0x801D2D7C, "%-5d|", 1, 0, 42, "42   |"},          // the '-' flag
        {0x801D2E50, "%12d|", 1, 0, 42, "          42|"},   // the width's digits
        {0x801D2FB8, "%hd|", 1, 0x20, 0x18000, "-32768|"},  // the modifiers' common step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        const PsxGameDispatchEntry* row = game_text_row(c.point);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->resume_pc, c.point);
        EXPECT_EQ(row->function, &func_801D2F94);
        GameMachine m;
        m.prepare();
        enter_mid_print(m, c.format, c.index, c.value);
        m.cpu.gpr[kV0] = c.v0;
        g_psx_last_fn_entry = 0x801D3244;  // another handler began the body last
        const i32 defer = g_psx_cyc_bb_defer;
        ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, c.point), 1);
        EXPECT_EQ(g_psx_last_fn_entry, 0x801D2F94u) << "the forwarder of the row";
        EXPECT_EQ(g_psx_cyc_bb_defer, defer) << "the body leaves the nesting as it found it";
        EXPECT_EQ(m.cpu.next_pc, 0x801D2FD8u) << "the body ran to the table jump for 'd'";
        ASSERT_TRUE(m.run_from(m.cpu.next_pc));
        EXPECT_EQ(m.row_order().back(), BiosMachine::kReturn & PSX_PHYS_MASK);
        EXPECT_EQ(m.cpu.gpr[kV0], u32(std::string(c.text).size()));
        std::string got;
        for (u32 i = 0; i <= std::string(c.text).size(); i++)
            got += char(m.read8(kBuffer + i));
        EXPECT_EQ(got, std::string(c.text) + '\0');
        EXPECT_FALSE(words_interpreted(0x801D2CCC, 0x801D3594));
    }
}

// Entered at its first word (the next-PC word 0), each function makes its first store where its first
// steps say.
TEST(BufferPrintRows, EveryEntryRunsFromItsFirstWord)
{
    constexpr u32 kArguments = kFrame + 544, kRecord = kFrame + 528;
    struct Case {
        u32 entry;
        u32 a1, v0;
        u32 store;  // the address of its first store
        u32 v1 = kFrame + 30 * 4, width = 0;
    } const cases[] = {
        {0x801D2CCC, 0, 0, BiosMachine::kStack + 4},          // a1 into the caller's home slot
        {0x801D2CD8, 0, 0, BiosMachine::kStack - 584 + 564},  // s3 saved
        {0x801D2D2C, '%', 0x25, kRecord},                     // the record reset
        {0x801D2D5C, 0, 0, kFrame + 588},                     // the format pointer advanced
        {0x801D2DE4, 0, 0, kRecord},                          // the '0' flag
        {0x801D2DF4, '*', 0x2A, kArguments},                  // a width from the values
        {0x801D2F94, 0, 0, kRecord},                          // the three modifiers
        {0x801D2FA0, 0, 0, kRecord},
        {0x801D2FAC, 0, 0, kRecord},
        {0x801D2FD8, 0, 0, kArguments},  // each handler of a value takes it first
        {0x801D2FE0, 0, 0, kArguments, kFrame + 592},
        {0x801D3028, 0, 0, kArguments},
        {0x801D3140, 0, 0, kArguments},
        {0x801D3230, 0, 0, kFrame + 536},  // the pointer's eight digits
        {0x801D3244, 0, 0, kArguments},
        {0x801D3254, 0, 0, kArguments},
        {0x801D334C, 0, 0, kArguments},
        {0x801D336C, 0, 0, kArguments},
        {0x801D33F0, 0, 0, kArguments},
        {0x801D3424, '%', 0, kBuffer},                 // '%' as itself
        {0x801D3430, 'q', kBuffer + 3, kBuffer + 3},   // a literal
        {0x801D343C, 0, 0, kBuffer, kFrame + 120, 2},  // a space before the piece
        {0x801D34D0, 0, 0, kFrame + 588},              // the next format character
        {0x801D34F0, 0, 0, kBuffer},                   // the zero byte at the end
        {0x801D3528, 0, 0, kBuffer + 3},               // a backward byte copy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        GameMachine m;
        m.stop_at(BiosMachine::kReturn);
        m.prepare();
        enter_mid_print(m, "%0d", 1, kCountCell);
        m.cpu.gpr[kA1] = c.a1;
        m.cpu.gpr[kV0] = c.v0;
        m.cpu.gpr[kV1] = c.v1;
        psx_write_word(kFrame + 532, c.width);
        if (c.entry == 0x801D2CD8 || c.entry == 0x801D2CCC) {
            m.cpu.gpr[kSp] = BiosMachine::kStack;
            m.cpu.gpr[kA0] = kBuffer;
            m.cpu.gpr[kA1] = kFormat;
        }
        if (c.entry == 0x801D3528) {
            m.cpu.gpr[kA0] = kBuffer;
            m.cpu.gpr[kA1] = kFormat;
            m.cpu.gpr[kA2] = 4;
        }
        m.cpu.next_pc = 0;
        const size_t before = m.stores().size();
        ASSERT_EQ(psx_dispatch_game_compiled(&m.cpu, c.entry), 1);
        ASSERT_GT(m.stores().size(), before);
        EXPECT_EQ(m.stores()[before].address, c.store) << std::hex << m.stores()[before].address;
    }
}

// A function that runs on into the next entry calls it natively while its words are the compiled
// ones, and otherwise leaves the next entry's address in the next-PC word for the dispatcher.
TEST(BufferPrintRows, AFallThroughIsRefusedOnceTheNextEntryChanges)
{
    struct Case {
        void (*from)(CPUState*);
        u32 into, resume, a1;
        const char* format;
        u32 index;  // where the format pointer stands
    } const cases[] = {
        {func_801D2CCC, 0x801D2CD8, 0, kFormat, "%0d", 0},
        {func_801D2CD8, 0x801D2D2C, 0, kFormat, "%0d", 0},
        {func_801D2D2C, 0x801D2D5C, 0, '%', "%d", 0},
        {func_801D2D5C, 0x801D2DE4, 0, 0, "%0d", 0},           // the '0' flag
        {func_801D2DF4, 0x801D2FE0, 0x801D2FD8, 0, "%0d", 2},  // the signed decimal's first step
    };
    for (const Case& c : cases) {
        for (bool changed : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.into << (changed ? " changed" : " intact"));
            GameMachine m;
            m.stop_at(BiosMachine::kReturn);
            m.prepare();
            enter_mid_print(m, c.format, c.index, 5);
            if (c.from == func_801D2CCC || c.from == func_801D2CD8) {
                m.cpu.gpr[kSp] = BiosMachine::kStack;
                m.cpu.gpr[kA0] = kBuffer;
            }
            m.cpu.gpr[kA1] = c.a1;
            m.cpu.gpr[kV0] = 0x25;
            if (c.from == func_801D2DF4)
                m.cpu.gpr[kV1] = kFrame + 592;
            if (changed)
                psx_write_word(c.into, psx_read_word(c.into) ^ 0x00010000);
            EXPECT_EQ(psx_game_text_native_ok(c.into), changed ? 0 : 1);
            m.cpu.next_pc = c.resume;
            c.from(&m.cpu);
            if (changed)
                EXPECT_EQ(m.cpu.next_pc, c.into) << "left for the dispatcher";
            else
                EXPECT_NE(m.cpu.next_pc, c.into) << "the next entry ran natively";
        }
    }
}

}  // namespace KV_TEST_FILE

// The conversion handlers of the formatting engine, each entered as the engine's dispatch enters it
// (its working registers set, the frame in place) and stopped where it continues into the field output:
// the text it leaves in s0 and s2, the arguments it consumed, and what it stored.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/bios_lockstep.h"
#include "support/bios_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

namespace {

constexpr u32 kMissing = 0xBFC08C58, kSkip8 = 0xBFC08F38, kStoreCount = 0xBFC08F4C, kPercent = 0xBFC08F64,
              kChar = 0xBFC08F80, kString = 0xBFC08FD4;
// Every run ends at one of these three addresses, and which one it reaches is part of what the
// tests check: kEmitField takes its text from s0 and s2, while kEmitOne and kEmitLeft follow a
// single character placed at sp + 16.
constexpr u32 kEmitField = 0xBFC08E3C, kEmitLeft = 0xBFC090A0, kEmitOne = 0xBFC090B0;
constexpr u32 kSink = 0x80130000, kArgs = 0x80120000, kFormat = 0x80121000, kText = 0x80122000;
constexpr u32 kFrame = 0x801FFE00;  // the engine's sp

// Adds no terminator, so a caller whose text must end in a zero byte appends '\0' itself.
void write_bytes(BiosMachine& m, u32 address, const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); i++)
        m.cpu.write8(address + u32(i), u8(bytes[i]));
}

std::string read_bytes(BiosMachine& m, u32 address, u32 count)
{
    std::string s;
    for (u32 i = 0; i < count; i++)
        s += char(m.read8(address + i));
    return s;
}

// The working registers as the dispatch leaves them: no precision, right-aligned, kind 0.
void enter(BiosMachine& m, u32 conversion)
{
    // The stops have to be in place before run_from, because field() reads the registers recorded
    // on arrival at them.
    for (u32 stop : {kEmitField, kEmitLeft, kEmitOne})
        m.stop_at(stop);
    m.cpu.gpr[kSp] = kFrame;
    m.cpu.gpr[kV1] = conversion;
    m.cpu.gpr[kS1] = kFormat;
    m.cpu.gpr[kS3] = kArgs;
    m.cpu.gpr[kS4] = kSink;
    // a0 carries the precision, with -1 for none. Tests that need other values write them after
    // enter(), which would overwrite them.
    m.cpu.gpr[kA0] = u32(-1);
    m.cpu.gpr[kS6] = 0;
    // Nonzero on purpose: the store-count test can then see the handler clear the width to 0.
    m.cpu.gpr[kS7] = 5;
    m.cpu.gpr[kT8] = 0;
    // fp is the running count of characters put out. Starting at 10, it makes %n store 10 and lets
    // the missing-conversion test see 12 or 11 after two or one bytes.
    m.cpu.gpr[kFp] = 10;
    m.cpu.write32(kFrame + 188, 0x5C);  // the context word
}

// A missing or repeated arrival is reported without ending the test. With no arrival the static
// empty row is returned, so the caller's remaining checks run without indexing an empty list.
const RowCall& field(BiosMachine& m, u32 at = kEmitField)
{
    EXPECT_EQ(m.calls(at).size(), 1u) << "continued at 0x" << std::hex << at;
    static RowCall none{};
    return m.calls(at).empty() ? none : m.calls(at)[0];
}

std::string text(BiosMachine& m, const RowCall& c) { return read_bytes(m, c.gpr[kS0], c.gpr[kS2]); }

TEST(FormatConvString, CutsToThePrecisionAndNamesANullString)
{
    // The precision is an upper limit, so 60 still gives the six characters of "abcdef". The
    // replacement for a null pointer is cut the same way: precision 2 leaves "<N".
    struct Case {
        u32 pointer;
        s32 precision;
        const char* want;
    } const cases[] = {
        {kText, -1, "abcdef"}, {kText, 3, "abc"}, {kText, 6, "abcdef"}, {kText, 60, "abcdef"},
        {kText, 0, ""},        {0, -1, "<NULL>"}, {0, 2, "<N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        BiosMachine m;
        enter(m, 's');
        write_bytes(m, kText, std::string("abcdef") + '\0');
        m.cpu.write32(kArgs, c.pointer);
        m.cpu.gpr[kA0] = u32(c.precision);
        ASSERT_TRUE(m.run_from(kString));
        const RowCall& f = field(m);
        EXPECT_EQ(text(m, f), c.want);
        EXPECT_EQ(f.gpr[kS3], kArgs + 4) << "one argument consumed";
    }
}

TEST(FormatConvChar, TakesTheArgumentForKindSevenElseTheNextFormatByte)
{
    // The precision selects the exit: zero or more repeats the character that many times and goes
    // to kEmitField, none at all gives one character through kEmitOne.
    struct Case {
        u32 kind;
        s32 precision;
        u32 exit;
        const char* want;
        u32 args_used, format_step;
    } const cases[] = {
        {7, 3, kEmitField, "aaa", 4, 0}, {7, 0, kEmitField, "", 4, 0}, {7, -1, kEmitOne, "a", 4, 0},
        {2, 2, kEmitField, "zz", 0, 1},  {2, -1, kEmitOne, "z", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        BiosMachine m;
        enter(m, 'c');
        // s1 still points at the conversion letter, so the next format byte is the 'z' at kFormat
        // + 1 and s1 moves on by one.
        write_bytes(m, kFormat, "cz");
        m.cpu.write32(kArgs, 0x161);  // only the low byte counts
        m.cpu.gpr[kT8] = c.kind;
        m.cpu.gpr[kA0] = u32(c.precision);
        ASSERT_TRUE(m.run_from(kChar));
        const RowCall& f = field(m, c.exit);
        EXPECT_EQ(f.gpr[kS3], kArgs + c.args_used);
        EXPECT_EQ(f.gpr[kS1], kFormat + c.format_step);
        // The character is stored even when precision 0 makes the field empty, hence the fallback
        // to 'a' or 'z' for an empty want.
        EXPECT_EQ(char(m.read8(kFrame + 16)), c.want[0] ? c.want[0] : (c.kind == 7 ? 'a' : 'z'));
        if (c.exit == kEmitField) {
            EXPECT_EQ(text(m, f), c.want);
        }
        // The byte looked at is sp + 19 for "aaa", sp + 17 for precision 0 and sp + 18 for no
        // precision. It relies on the frame reading zero before the run.
        EXPECT_EQ(m.read8(kFrame + 16 + u32(strlen(c.want)) + (c.precision > 0 ? 0 : 1)), 0u)
            << "nothing stored past the copies";
    }
}

TEST(FormatConvPercent, IsAOneCharacterFieldLeftOrRight)
{
    for (u32 left : {0u, 1u}) {
        BiosMachine m;
        enter(m, '%');
        m.cpu.gpr[kS6] = left;
        ASSERT_TRUE(m.run_from(kPercent));
        const RowCall& f = field(m, left ? kEmitLeft : kEmitOne);
        EXPECT_EQ(m.read8(kFrame + 16), '%');
        EXPECT_EQ(f.gpr[kS3], kArgs) << "no argument consumed";
    }
}

TEST(FormatConvSkipAndCount, SkipEightBytesAlignedAndStoreTheCount)
{
    for (u32 pointer : {kArgs, kArgs + 4}) {
        BiosMachine m;
        enter(m, 'q');
        m.cpu.gpr[kS3] = pointer;
        ASSERT_TRUE(m.run_from(kSkip8));
        // The pointer is rounded up to a multiple of eight, then moved by eight: kArgs gives kArgs
        // + 8, and kArgs + 4 rounds to kArgs + 8 and ends at kArgs + 16.
        EXPECT_EQ(field(m).gpr[kS3], kArgs + 16 - (pointer == kArgs ? 8 : 0));
    }
    BiosMachine m;
    enter(m, 'n');
    m.cpu.write32(kArgs, kText);
    ASSERT_TRUE(m.run_from(kStoreCount));
    const RowCall& f = field(m);
    EXPECT_EQ(m.read32(kText), 10u) << "the count so far";
    EXPECT_EQ(f.gpr[kS3], kArgs + 4);
    EXPECT_EQ(f.gpr[kS2], 0u) << "an empty text";
    EXPECT_EQ(f.gpr[kS7], 0u) << "no width";
}

TEST(FormatConvMissing, HandsOverTheDirectiveTextAndStepsBackAtTheEnd)
{
    for (u32 conversion : {u32('q'), 0u}) {
        SCOPED_TRACE(conversion);
        BiosMachine m;
        enter(m, conversion);
        // Preset so the checks below can show that the handler keeps s0 and s2 across its call to
        // the output routine.
        m.cpu.gpr[kS0] = kText;
        m.cpu.gpr[kS2] = 3;
        std::string handed;
        u32 context = 0;
        // Stands at the address enter() put in s4 and receives the text in a0, its length in a1
        // and the context word in a2.
        m.serve(kSink, [&](CPUState& cpu) -> u32 {
            for (u32 i = 0; i < cpu.gpr[kA1]; i++)
                handed += char(cpu.read8(cpu.gpr[kA0] + i));
            context = cpu.gpr[kA2];
            cpu.gpr[kV1] = 0x777;  // the output routine may change v1
            return 0;
        });
        ASSERT_TRUE(m.run_from(kMissing));
        const RowCall& f = field(m);
        EXPECT_EQ(handed, conversion ? "%?" : "%") << "bytes of the directive text in ROM";
        EXPECT_EQ(context, 0x5Cu);
        EXPECT_EQ(f.gpr[kFp], conversion ? 12u : 11u);
        EXPECT_EQ(f.gpr[kS1], conversion ? kFormat : kFormat - 1);
        EXPECT_EQ(f.gpr[kV1], conversion);
        EXPECT_EQ(f.gpr[kS0], kText) << "the text left in s0 and s2";
        EXPECT_EQ(f.gpr[kS2], 3u);
        // The frame holds the real letter, "%q", although "%?" was handed over. For conversion 0
        // the compared string is two bytes long, the second being zero.
        EXPECT_EQ(read_bytes(m, kFrame + 16, 2), std::string("%") + char(conversion));
    }
}

TEST(FormatHandlers, RunAlikeCompiledAndInterpreted)
{
    expect_lockstep([](BiosMachine& m) {
        enter(m, 'c');
        write_bytes(m, kFormat, "cz");
        m.cpu.gpr[kA0] = 4;
        m.cpu.gpr[kT8] = 2;
        m.run_from(kChar);
    });
    expect_lockstep([](BiosMachine& m) {
        enter(m, 's');
        write_bytes(m, kText, std::string("abcdef") + '\0');
        m.cpu.write32(kArgs, kText);
        m.cpu.gpr[kA0] = 4;
        m.run_from(kString);
    });
    // The handler calls through s4, so something must answer at kSink here too.
    expect_lockstep([](BiosMachine& m) {
        enter(m, 'q');
        m.stand_in(kSink);
        m.run_from(kMissing);
    });
}

}  // namespace

namespace {

// The dispatch's data agrees with the handlers: every kind a descriptor names has a handler, kind 7 is
// the argument character, kind 12 the ordinal, integer conversions name a base and digits, and the
// alternate-form prefixes read back as "0x", "0X" and "0".
TEST(FormatTables, NameAHandlerForEveryConversion)
{
    // A descriptor is 24 bytes: the letter at 0, base at 4, digits pointer at 8, prefix pointer at
    // 16 and kind at 20.
    constexpr u32 kHandlers = 0xBFC1E244, kDescriptors = 0xBFC1E2B0;
    BiosMachine m;
    std::string names;
    for (u32 i = 0; i < 22; i++) {
        const u32 d = kDescriptors + 24 * i;
        const char c = char(m.read32(d));
        const u32 base = m.read32(d + 4), digits = m.read32(d + 8), prefix = m.read32(d + 16), kind = m.read32(d + 20);
        SCOPED_TRACE(std::string(1, c));
        names += c;
        // The handler table has 13 words before the run of spaces at 0xBFC1E278, so a kind of 13
        // or more must not index it. Such entries also skip the prefix and kind checks.
        if (kind >= 13)
            continue;
        const u32 handler = m.read32(kHandlers + 4 * kind);
        if (handler == 0xBFC08C9C) {
            EXPECT_GE(base, 2u);
            // Checks just the last digit the base can use: '1' for base 2, '7' for 8, '9' for 10,
            // and 'f' or 'F' for 16.
            EXPECT_EQ(char(m.read8(digits + base - 1)), base == 16 ? (c == 'X' ? 'F' : 'f') : char('0' + base - 1));
        } else {
            EXPECT_NE(handler, 0xBFC08C58u) << "a named conversion reaches a real handler";
        }
        if (prefix != 0) {
            std::string reading;
            // Prefixes are stored backwards with a zero at the end. Inserting each byte at the
            // front turns a stored "x0" into "0x".
            for (u32 a = prefix; m.read8(a); a++)
                reading.insert(reading.begin(), char(m.read8(a)));
            EXPECT_EQ(reading, c == 'o' || c == 'O' ? "0" : c == 'X' ? "0X" : "0x");
        }
        EXPECT_EQ(kind == 7, c == 'c');
        EXPECT_EQ(kind == 12, c == 'N');
    }
    // Pins the order of all 22 descriptors as well as their letters.
    EXPECT_EQ(names, "diuoxXpbDUONcrsvn%efgz");
    EXPECT_EQ(read_bytes(m, 0xBFC1E278, 52), std::string(52, ' '));
    EXPECT_EQ(read_bytes(m, 0xBFC1E4C0, 16), "0123456789ABCDEF");
}

}  // namespace

}  // namespace KV_TEST_FILE

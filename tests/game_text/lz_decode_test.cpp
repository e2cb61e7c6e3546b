// The LZ decoders on the compiled text and in lockstep with the interpreter: the whole decoder and the
// budgeted one on the same streams (one call, the whole stream at once, a budget a call), the budgeted
// stream's calls, its counter and its state across calls, the reset, and the packer's streams
// (game_text/lz_pack.py) unpacked by both.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bus.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

constexpr u32 kWhole = 0x801CEF30, kBudgeted = 0x801CF024, kReset = 0x801CF014, kResultThenReset = 0x801CF010;
constexpr u32 kCalls = 0x801DE084, kStateStart = 0x801E01E8, kStateEnd = 0x801E0214;
constexpr u32 kSource = 0x80100000, kOther = 0x80108000, kOutput = 0x80110000, kOtherOutput = 0x80140000;
constexpr u8 kUntouched = 0xEE;

using Bytes = std::vector<u8>;

Bytes repeat(u8 value, size_t n) { return Bytes(n, value); }

void put(u32 address, const Bytes& bytes)
{
    for (size_t i = 0; i < bytes.size(); i++)
        psx_write_byte(address + u32(i), bytes[i]);
}

// The output area with a pattern the decoders never write, far enough past the expected end.
void clear_output(u32 address, size_t n)
{
    for (size_t i = 0; i < n + 16; i++)
        psx_write_byte(address + u32(i), kUntouched);
}

Bytes read(GameMachine& m, u32 address, size_t n)
{
    Bytes out(n);
    for (size_t i = 0; i < n; i++)
        out[i] = m.read8(address + u32(i));
    return out;
}

u16 calls_counted(GameMachine& m) { return u16(m.read32(kCalls)); }  // the half-word at the word's start

Bytes state(GameMachine& m) { return read(m, kStateStart, kStateEnd - kStateStart); }

u32 whole(GameMachine& m, u32 source, u32 output)
{
    EXPECT_TRUE(m.call(kWhole, {source, output}));
    return m.cpu.gpr[kV0];
}

u32 budgeted(GameMachine& m, u32 source, u32 output, u32 budget)
{
    EXPECT_TRUE(m.call(kBudgeted, {source, output, budget}));
    return m.cpu.gpr[kV0];
}

// Runs the budgeted decoder from a new stream until it reports the end: each call but the last produces
// exactly the budget, the counter counts the calls, and the output is the stream's.
void expect_budgeted(GameMachine& m, const Bytes& stream, const Bytes& expected, u32 budget)
{
    SCOPED_TRACE("budget " + std::to_string(budget));
    put(kSource, stream);
    clear_output(kOutput, expected.size());
    size_t produced = 0;
    for (u32 call = 1;; call++) {
        const u32 v0 = budgeted(m, kSource, kOutput, budget);
        const u32 end = m.read32(kStateStart + 12);  // the saved output cursor
        const size_t now = end - kOutput;
        if (v0 == 1) {
            EXPECT_LE(now - produced, budget);
            EXPECT_EQ(calls_counted(m), 0u) << "no stream in progress after the end";
            break;
        }
        ASSERT_EQ(v0, 0u);
        ASSERT_EQ(now - produced, budget) << "call " << call;
        ASSERT_EQ(calls_counted(m), call);
        ASSERT_LT(now, expected.size() + 1) << "runs past the stream's output";
        produced = now;
    }
    EXPECT_EQ(read(m, kOutput, expected.size()), expected);
    EXPECT_EQ(m.read8(kOutput + u32(expected.size())), kUntouched);
}

// Both decoders on one stream: whole, budgeted with 0 (whole, the state untouched), with a budget that
// covers it in one call, and with small budgets.
void expect_stream(GameMachine& m, const Bytes& stream, const Bytes& expected)
{
    put(kSource, stream);
    clear_output(kOutput, expected.size());
    EXPECT_EQ(whole(m, kSource, kOutput), kOutput + expected.size()) << "the end of the output";
    EXPECT_EQ(read(m, kOutput, expected.size()), expected);
    EXPECT_EQ(m.read8(kOutput + u32(expected.size())), kUntouched);

    clear_output(kOutput, expected.size());
    const Bytes before = state(m);
    const u16 counted = calls_counted(m);
    EXPECT_EQ(budgeted(m, kSource, kOutput, 0), 1u);
    EXPECT_EQ(read(m, kOutput, expected.size()), expected);
    EXPECT_EQ(state(m), before) << "budget 0 keeps the saved stream";
    EXPECT_EQ(calls_counted(m), counted);

    for (u32 budget : {u32(expected.size() + 1), 5u, 1u})
        if (expected.size() / budget < 200)
            expect_budgeted(m, stream, expected, budget);
}

struct StreamCase {
    const char* name;
    Bytes stream, expected;
};

const std::vector<StreamCase>& stream_cases()
{
    static const std::vector<StreamCase> cases = {
        {"one literal", {0x0C, 0x03, 0x41, 0x00}, {0x41}},
        {"a literal repeated by distance 1, count 0 = 16", {0x0C, 0x05, 0x41, 0x00, 0x01, 0x00}, repeat(0x41, 17)},
        {"first flag byte 0", {0x0C, 0x00}, {}},
        {"a flag byte of the stop marker alone", {0x0C, 0x01, 0x03, 0x42, 0x00}, {0x42}},
        {"seven literals, then a second flag byte",
         {0x0C, 0xFF, 1, 2, 3, 4, 5, 6, 7, 0x07, 8, 9, 0x00},
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"distance 3 count 5 overlaps", {0x0C, 0x17, 1, 2, 3, 0x50, 0x03, 0x00}, {1, 2, 3, 1, 2, 3, 1, 2}},
        // N = 1: the distance field 0 stands for 2, the count is W >> 1.
        {"distance 0 = 1 << N", {0x01, 0x0B, 7, 8, 0x00, 0x06, 0x00}, {7, 8, 7, 8, 7}},
        // N = 0: the distance is always 1, the count field 0 stands for 1 << 16.
        {"N = 0, count 0 = 65,536", {0x00, 0x05, 0x5A, 0x00, 0x00, 0x00}, repeat(0x5A, 65537)},
        {"N = 0, count 3", {0x00, 0x05, 0x5A, 0x00, 0x03, 0x00}, repeat(0x5A, 4)},
        // N = 16: the mask takes the whole word, the count is always 1 << 0.
        {"N = 16, distance 2, count 1", {0x10, 0x0B, 7, 8, 0x00, 0x02, 0x00}, {7, 8, 7}},
        // N = 44 shifts by its low five bits, 12, and 16 - 44 by 4: as N = 12.
        {"N = 44 as N = 12", {0x2C, 0x05, 0x41, 0x00, 0x01, 0x00}, repeat(0x41, 17)},
    };
    return cases;
}

TEST(LzDecode, BothDecodersUnpackEachStream)
{
    for (const StreamCase& c : stream_cases()) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        expect_stream(m, c.stream, c.expected);
    }
}

TEST(LzDecode, BothDecodersAgreeInLockstep)
{
    for (const StreamCase& c : stream_cases()) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) { expect_stream(m, c.stream, c.expected); });
    }
}

// The seventeen bytes at 5 a call: 1 + 4, 5, 5 and 2 bytes, results 0, 0, 0, 1, counter 1, 2, 3, 0; a
// call after the stream's first ignores its own arguments.
void budget_of_five(GameMachine& m)
{
    put(kSource, {0x0C, 0x05, 0x41, 0x00, 0x01, 0x00});
    clear_output(kOutput, 17);
    const u32 results[] = {0, 0, 0, 1}, counters[] = {1, 2, 3, 0}, ends[] = {5, 10, 15, 17};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const u32 v0 = i == 0 ? budgeted(m, kSource, kOutput, 5) : budgeted(m, kOther, kOtherOutput, 99);
        EXPECT_EQ(v0, results[i]);
        EXPECT_EQ(calls_counted(m), counters[i]);
        EXPECT_EQ(read(m, kOutput, ends[i]), repeat(0x41, ends[i]));
        EXPECT_EQ(m.read8(kOutput + ends[i]), kUntouched);
    }
    EXPECT_EQ(m.read8(kOtherOutput), 0u) << "the later calls' output argument is not used";
}

// A budget met exactly as the last item ends: that call reports more to come, the next one reads the
// zero flag byte alone. A first flag byte 0 ends the stream in the first call.
void exact_budget(GameMachine& m)
{
    put(kSource, {0x0C, 0x03, 0x41, 0x00});
    clear_output(kOutput, 1);
    EXPECT_EQ(budgeted(m, kSource, kOutput, 1), 0u);
    EXPECT_EQ(calls_counted(m), 1u);
    EXPECT_EQ(budgeted(m, kSource, kOutput, 1), 1u);
    EXPECT_EQ(calls_counted(m), 0u);
    EXPECT_EQ(m.read32(kStateStart + 12), kOutput + 1) << "nothing more written";
    EXPECT_EQ(m.read8(kOutput + 1), kUntouched);

    put(kOther, {0x0C, 0x00});
    EXPECT_EQ(budgeted(m, kOther, kOtherOutput, 4), 1u);
    EXPECT_EQ(calls_counted(m), 0u);
    EXPECT_EQ(m.read32(kStateStart + 4), 0u) << "back to reading a flag byte";
}

// Budget 0 in the middle of a stream unpacks the other source whole and leaves the stream and its
// counter as they were; the stream then goes on.
void whole_in_between(GameMachine& m)
{
    put(kSource, {0x0C, 0x05, 0x41, 0x00, 0x01, 0x00});
    put(kOther, {0x0C, 0x17, 1, 2, 3, 0x50, 0x03, 0x00});
    clear_output(kOutput, 17);
    clear_output(kOtherOutput, 8);
    EXPECT_EQ(budgeted(m, kSource, kOutput, 5), 0u);
    const Bytes saved = state(m);
    EXPECT_EQ(budgeted(m, kOther, kOtherOutput, 0), 1u);
    EXPECT_EQ(read(m, kOtherOutput, 9), Bytes({1, 2, 3, 1, 2, 3, 1, 2, kUntouched}));
    EXPECT_EQ(state(m), saved);
    EXPECT_EQ(calls_counted(m), 1u);
    while (budgeted(m, kSource, kOutput, 5) == 0) {
    }
    EXPECT_EQ(read(m, kOutput, 18), [] {
        Bytes b = repeat(0x41, 17);
        b.push_back(kUntouched);
        return b;
    }());
}

// The seventeen bytes of 0x41 at kSource and one 0x42 at kOther, their outputs cleared.
void two_streams()
{
    put(kSource, {0x0C, 0x05, 0x41, 0x00, 0x01, 0x00});
    put(kOther, {0x0C, 0x03, 0x42, 0x00});
    clear_output(kOutput, 17);
    clear_output(kOtherOutput, 1);
}

// The counter is 16 bits: the 65,536th partial call leaves it 0, and the next call starts the stream its
// own arguments give. The counter is set as the 65,534 calls before would have left it.
void counter_wraps(GameMachine& m)
{
    two_streams();
    EXPECT_EQ(budgeted(m, kSource, kOutput, 1), 0u);
    psx_write_half(kCalls, 0xFFFE);
    EXPECT_EQ(budgeted(m, kSource, kOutput, 1), 0u);
    EXPECT_EQ(calls_counted(m), 0xFFFFu);
    EXPECT_EQ(budgeted(m, kSource, kOutput, 1), 0u);
    EXPECT_EQ(calls_counted(m), 0u) << "wrapped";
    EXPECT_EQ(read(m, kOutput, 4), Bytes({0x41, 0x41, 0x41, kUntouched}));
    EXPECT_EQ(budgeted(m, kOther, kOtherOutput, 8), 1u) << "a new stream, whole within the budget";
    EXPECT_EQ(read(m, kOtherOutput, 2), Bytes({0x42, kUntouched}));
    EXPECT_EQ(m.read8(kOutput + 3), kUntouched) << "the old stream is not taken up again";
}

// The reset abandons a stream and changes no register but at; entered one word earlier it also sets v0
// to a1, the whole decoder's result.
void reset(GameMachine& m)
{
    two_streams();
    EXPECT_EQ(budgeted(m, kSource, kOutput, 5), 0u);
    ASSERT_TRUE(m.call(kReset, {0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(calls_counted(m), 0u);
    EXPECT_EQ(m.cpu.gpr[kA0], 0x11u);
    EXPECT_EQ(m.cpu.gpr[kA1], 0x22u);
    EXPECT_EQ(m.cpu.gpr[kAt], 0x801E0000u);
    EXPECT_EQ(budgeted(m, kOther, kOtherOutput, 5), 1u) << "a new stream from this call's arguments";
    EXPECT_EQ(read(m, kOtherOutput, 2), Bytes({0x42, kUntouched}));

    EXPECT_EQ(budgeted(m, kSource, kOutput, 5), 0u);
    ASSERT_TRUE(m.call(kResultThenReset, {0, 0x80123456}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0x80123456u);
    EXPECT_EQ(calls_counted(m), 0u);
}

TEST(LzBudgeted, CallsCounterStateAndReset)
{
    struct Case {
        const char* name;
        void (*run)(GameMachine&);
    } cases[] = {{"budget of five", budget_of_five},
                 {"budget met at an item's end", exact_budget},
                 {"budget 0 in between", whole_in_between},
                 {"counter wraps", counter_wraps},
                 {"reset", reset}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            GameMachine m;
            c.run(m);
        }
        expect_game_lockstep(c.run);
    }
}

// The packer's streams, from game_text/lz_pack.py run as the disc script runs it.
Bytes packed(const TempDir& dir, const Bytes& data, int width)
{
    const std::string input = dir.write("input.bin", data), output = dir.file("output.lz");
    std::string command = std::string(KV_PYTHON) + " " + KV_LZ_PACK + " " + input + " " + output;
    if (width >= 0)
        command += " --width " + std::to_string(width);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string text = test_read_file(output);
    return Bytes(text.begin(), text.end());
}

TEST(LzPacker, ItsStreamsUnpackThroughBothDecoders)
{
    Bytes mixed;
    u32 seed = 12345;
    for (int i = 0; i < 3000; i++) {
        seed = seed * 1103515245 + 12345;
        mixed.push_back(i % 700 < 300 ? u8(seed >> 24) : u8("picture row "[i % 12]));
    }
    const struct Case {
        Bytes data;
        int width;  // -1: the packer's choice
    } cases[] = {{mixed, -1}, {mixed, 4}, {mixed, 12}, {repeat(0x33, 5000), 0}, {mixed, 16}, {{}, -1}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const Bytes stream = packed(dir, c.data, c.width);
        ASSERT_FALSE(stream.empty());
        if (c.width >= 0) {
            EXPECT_EQ(stream[0], c.width);
        }
        expect_game_lockstep([&](GameMachine& m) {
            put(kSource, stream);
            clear_output(kOutput, c.data.size());
            EXPECT_EQ(whole(m, kSource, kOutput), kOutput + c.data.size());
            EXPECT_EQ(read(m, kOutput, c.data.size()), c.data);
            expect_budgeted(m, stream, c.data, 256);
        });
    }
}

}  // namespace KV_TEST_FILE

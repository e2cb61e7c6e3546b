// The request conventions every debug command shares: the strict reader of a request object and its
// argument rules, the command name and id, the trace-range parser and the word-array writer.
#include <gtest/gtest.h>

#include <string>

#include "debug/debug_request.h"

namespace {

// One request and what reading its "addr" member must give. The value is compared only when the
// member is present.
struct AddrCase {
    const char* request;
    bool present;
    u32 value;
};

TEST(DebugRequest, AddressesReadBareDecimalsAsDecimalAndTextAsHexadecimal)
{
    const AddrCase cases[] = {
        {R"({"addr":4096})", true, 0x1000},      // a bare decimal keeps its value
        {R"({"addr":"1000"})", true, 0x1000},    // quoted digits are hexadecimal
        {R"({"addr":"0x1000"})", true, 0x1000},  // so is a quoted 0x form
        {R"({"addr":"4096"})", true, 0x4096},    // ... which is why quoted 4096 is 0x4096
        {R"({"addr": 4096 })", true, 0x1000},    // blanks around the value
        {R"({"cmd":"x"})", false, 0},            // absent
        {R"({"label":"addr"})", false, 0},       // the key's name inside another value is no key
        {R"({"note":"\"addr\":5"})", false, 0},  // nor is a whole member written inside a string
        {R"({"o":{"addr":7}})", false, 0},       // nor a member of a nested object
        {R"({"addr":1,"addr":2})", true, 0x1},   // the first of two
    };
    for (const AddrCase& c : cases) {
        // No case expects this start value, so a reader that reports success without storing
        // anything is caught.
        u32 v = 0xDEAD;
        EXPECT_EQ(json_get_addr(c.request, "addr", &v), c.present) << c.request;
        if (c.present) {
            EXPECT_EQ(v, c.value) << c.request;
        }
    }
}

TEST(DebugRequest, StringsComeDecodedAndOtherValuesAsWritten)
{
    // One buffer serves each call in turn, so every result is checked before the next call
    // overwrites it.
    char buf[32];
    // The bare decimal comes back as hexadecimal text, so code that later reads the text as
    // hexadecimal still gets 4096.
    EXPECT_STREQ(json_get_str(R"({"addr":4096})", "addr", buf, sizeof buf), "0x1000");
    EXPECT_STREQ(json_get_str(R"({"addr":"4096"})", "addr", buf, sizeof buf), "4096") << "quoted: never rewritten";
    EXPECT_STREQ(json_get_str(R"({"p":"a\"b\\c\u00e9"})", "p", buf, sizeof buf), "a\"b\\c\xC3\xA9");
    EXPECT_STREQ(json_get_str(R"({"n":-12})", "n", buf, sizeof buf), "-12");
    EXPECT_STREQ(json_get_str(R"({"n":true})", "n", buf, sizeof buf), "true");
    EXPECT_STREQ(json_get_str(R"({"n":[1, 2]})", "n", buf, sizeof buf), "[1, 2]") << "nested values as raw text";
    EXPECT_STREQ(json_get_str(R"({"n":{"a":1}})", "n", buf, sizeof buf), "{\"a\":1}");
    // A size of 8 leaves seven characters and the terminator.
    EXPECT_STREQ(json_get_str(R"({"s":"0123456789abcdefghij"})", "s", buf, 8), "0123456") << "cut at size - 1";
    // An empty string is a member that was found, so the result is the buffer and not null.
    EXPECT_STREQ(json_get_str(R"({"s":""})", "s", buf, sizeof buf), "");
    EXPECT_EQ(json_get_str("frame", "cmd", buf, sizeof buf), nullptr) << "a bare line has no members";
    // The member itself is complete and only the closing brace is missing: the whole object has to
    // parse before any member is handed out.
    EXPECT_EQ(json_get_str(R"({"s":"x")", "s", buf, sizeof buf), nullptr) << "a broken object has none either";
}

TEST(DebugRequest, IdsAndIntegersFollowTheIntegerRule)
{
    // Quoted and bare numbers both count as ids, and "0x10" reads as 16. A missing, null or
    // non-numeric id falls back to 0, so a reply cannot tell these from a request that sent 0.
    const struct {
        const char* request;
        int id;
    } cases[] = {
        {R"({"cmd":"frame","id":7})", 7},
        {R"({"cmd":"frame","id":"7"})", 7},
        {R"({"cmd":"frame","id":"0x10"})", 16},
        {R"({"cmd":"frame","id":-3})", -3},
        {R"({"cmd":"frame"})", 0},
        {R"({"cmd":"frame","id":"x"})", 0},
        {R"({"cmd":"frame","id":null})", 0},
        {"frame", 0},
        {R"({"tag":"\"id\":9"})", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_request_id(c.request), c.id) << c.request;
    // The last argument is the fallback, which the next check gets back because "abc" is no
    // number.
    EXPECT_EQ(json_get_int(R"({"n":"010"})", "n", 5), 8) << "a leading 0 is octal, as strtol base 0 reads it";
    EXPECT_EQ(json_get_int(R"({"n":"abc"})", "n", 5), 5);
}

TEST(DebugRequest, TheCommandNameIsTheCmdMemberOrTheBareLine)
{
    // Blanks and a carriage return after a bare name are dropped. In the last case 70 digits meet
    // a buffer of 64, so 63 of them and the terminator remain.
    const struct {
        const char* request;
        const char* name;
    } cases[] = {
        {R"({"cmd":"frame","id":1})", "frame"},
        {"frame", "frame"},
        {"frame   \r", "frame"},
        {"ping", "ping"},
        {R"({"id":1})", R"({"id":1})"},  // no "cmd": the text itself, which names no command
        {"0123456789012345678901234567890123456789012345678901234567890123456789",
         "012345678901234567890123456789012345678901234567890123456789012"},
    };
    for (const auto& c : cases) {
        char name[64];
        debug_request_command(c.request, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.request;
    }
}

TEST(DebugRequest, OnlyAWholeWellFormedObjectParses)
{
    // The second flag says whether the text sets out to be an object, even when it then fails to
    // parse. It separates a broken object from a bare command line such as "frame", which fails to
    // parse as well.
    const struct {
        const char* request;
        bool ok, object;
    } cases[] = {
        {R"({"cmd":"frame"})", true, true},
        {R"(  {"cmd":"frame"}  )", true, true},
        {R"({})", true, true},
        {R"({"a":[1,{"b":null}],"c":-1.5e3})", true, true},
        {R"({"cmd":"frame")", false, true},
        {R"({"cmd":1,,})", false, true},
        {R"({"cmd":"frame"} x)", false, true},
        {R"({"cmd":0x10})", false, true},
        {R"({"cmd":'x'})", false, true},
        {"{\"cmd\":\"a\x01\"}", false, true},  // a raw control byte in a string
        {R"({"cmd":"\q"})", false, true},
        {"frame", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        // Starting from the opposite of the expected answer makes the test fail if the parser
        // leaves the flag unwritten.
        bool object = !c.object;
        EXPECT_EQ(debug_request_parse_ok(c.request, &object), c.ok) << c.request;
        EXPECT_EQ(object, c.object) << c.request;
    }
    // The brackets are balanced, so nothing but the depth, 40 arrays inside one object, can be the
    // reason for the refusal. The null pointer also shows that the flag is optional.
    std::string deep(40, '[');
    deep = "{\"a\":" + deep + std::string(40, ']') + "}";
    EXPECT_FALSE(debug_request_parse_ok(deep.c_str(), nullptr)) << "nesting deeper than any tool sends is refused";
}

TEST(DebugRequest, TraceRangesAreMaskedAndBounded)
{
    u32 ranges[4][2] = {};
    // The result is the number of ranges. Masking drops the segment bits, so 0x80010000 and
    // 0xA0020000 are stored as 0x00010000 and 0x00020000, and blanks around the numbers and
    // separators are allowed.
    EXPECT_EQ(psx_debug_parse_trace_ranges(" 0x80010000 , 0x80010100 ; 0xA0020000,0xA0020010 ", ranges, 4), 2);
    EXPECT_EQ(ranges[0][0], 0x00010000u);
    EXPECT_EQ(ranges[0][1], 0x00010100u);
    EXPECT_EQ(ranges[1][0], 0x00020000u);
    EXPECT_EQ(ranges[1][1], 0x00020010u);
    // A result of -1 means malformed text and -2 more ranges than the capacity, while blank text
    // is a valid list of none. The two bounds are compared after masking, which is why 0x80000100
    // and 0x100 count as equal.
    const struct {
        const char* text;
        int capacity;
        int result;
    } cases[] = {
        {"", 4, 0},
        {"  \t", 4, 0},
        {"0x100,0x100", 4, -1},              // equal bounds
        {"0x80000100,0x100", 4, -1},         // equal once masked
        {"0x100,0x200;", 4, -1},             // a trailing ";"
        {"0x100,0x200;0x300,0x400", 1, -2},  // more than the capacity
        {"-1,5", 4, -1},
        {"1,x", 4, -1},
        {"1 2", 4, -1},
        {"0x1FFFFFFFFF,1", 4, -1},  // beyond 32 bits
        {"010,020", 4, 1},          // octal
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, ranges, c.capacity), c.result) << c.text;
    // The array is filled as the text is read, so after an error it may hold the ranges before it.
    // A caller has to go by the result and not by what the array contains.
    u32 one[1][2] = {};
    EXPECT_EQ(psx_debug_parse_trace_ranges("0x10,0x20;0x30,0x40", one, 1), -2);
    EXPECT_EQ(one[0][0], 0x10u) << "ranges stored before the error stay";
    // Null text is an error, unlike empty text, which gives 0.
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, ranges, 4), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", ranges, -1), -1);
}

TEST(DebugRequest, FunctionDumpArgumentsTakeTheirDefaultsAndClamps)
{
    // The start values differ from the defaults, so each default below is seen to be written and
    // not merely left in place.
    u64 seq_lo = 1, seq_hi = 1;
    u32 lo = 1, hi = 1;
    int count = 0;
    fn_dump_parse(R"({"cmd":"fn_entry_dump"})", &seq_lo, &seq_hi, &lo, &hi, &count);
    EXPECT_EQ(seq_lo, 0u);
    EXPECT_EQ(seq_hi, 0u);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0xFFFFFFFFu);
    EXPECT_EQ(count, 256);
    // The quoted "80010000" is hexadecimal without a prefix, while the bare 4096 stays decimal.
    // The count of 99999 is cut to the upper limit of 2048.
    fn_dump_parse(R"({"seq_lo":100,"seq_hi":"0x200","addr_lo":"80010000","addr_hi":4096,"count":99999})", &seq_lo,
                  &seq_hi, &lo, &hi, &count);
    EXPECT_EQ(seq_lo, 100u) << "a bare decimal keeps its value";
    EXPECT_EQ(seq_hi, 0x200u);
    EXPECT_EQ(lo, 0x80010000u);
    EXPECT_EQ(hi, 4096u);
    EXPECT_EQ(count, 2048);
    // A count of 0 is raised to 1 and does not select the default of 256, which applies only when
    // the member is absent.
    fn_dump_parse(R"({"count":0})", &seq_lo, &seq_hi, &lo, &hi, &count);
    EXPECT_EQ(count, 1);
}

TEST(DebugRequest, WordArraysStopBeforeTheBufferEnds)
{
    const u32 words[] = {0x1, 0xDEADBEEF, 0x80010000};
    char buf[64];
    u64 pos = 0;
    append_word_array(buf, sizeof buf, &pos, words, 3);
    EXPECT_STREQ(buf, R"(["0x00000001","0xDEADBEEF","0x80010000"])");
    // The position is where writing starts and is moved on to the end of the text, not counting
    // the terminator, so that further text can follow.
    EXPECT_EQ(pos, std::string(buf).size());
    char small[40];
    // The position still holds 40 from the first buffer and must go back to 0 before another one
    // is written.
    pos = 0;
    // Each quoted word takes 12 characters, so three with two commas and the brackets make 40, and
    // the terminator would be byte 41. Two words take 27, and the closing bracket is still written
    // after the cut, so the array stays well formed.
    append_word_array(small, sizeof small, &pos, words, 3);
    EXPECT_STREQ(small, R"(["0x00000001","0xDEADBEEF"])") << "a word that no longer fits is left out";
}

}  // namespace

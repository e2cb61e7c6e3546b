// The package record's shared lookups: option values, the id rule, the channel names and the searches.
#include <gtest/gtest.h>

#include "mods/mod_package.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// Fills in just the fields that the integer check needs. Feature, id and label stay empty, since a
// value is judged without them.
ModOption integer_option(s64 min, s64 max, s64 step)
{
    ModOption o;
    o.type = ModOptionType::integer;
    o.min = min;
    o.max = max;
    o.step = step;
    return o;
}

TEST(ModOptionValue, IntegersAreCanonicalAndOnTheGrid)
{
    const ModOption o = integer_option(-5, 5, 5);
    // The grid is -5, 0 and 5. For 1 the distance from min is 6, which leaves 1 when divided by 5.
    // 10 and -10 fit the step but lie outside the range. "05", "+5", " 5" and "-0" stand for
    // numbers on the grid and still fail, because a number has just one accepted spelling.
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"-5", true},  {"0", true},   {"5", true},   {"1", false},  {"05", false},
                 {"+5", false}, {" 5", false}, {"-0", false}, {"10", false}, {"-10", false}};
    for (const Case& c : cases)
        EXPECT_EQ(valid_option_value(o, c.text), c.valid) << c.text;

    // The grid is measured from min as an unsigned difference, so the ends of the 64-bit range work.
    const ModOption wide = integer_option(INT64_MIN, INT64_MAX, 2);
    // The distance from min is 2^64 - 2, which is even and so fits a step of 2. The maximum itself
    // lies at 2^64 - 1, which is odd. Neither distance fits a signed 64-bit number.
    EXPECT_TRUE(valid_option_value(wide, "9223372036854775806"));
    EXPECT_FALSE(valid_option_value(wide, "9223372036854775807"));
    // The value lies inside the range, so the step alone refuses it; a remainder by 0 would be
    // undefined.
    EXPECT_FALSE(valid_option_value(integer_option(0, 10, 0), "0")) << "a step of 0 selects nothing";
}

TEST(ModOptionValue, BooleansAndChoicesMatchByteForByte)
{
    ModOption b;
    b.type = ModOptionType::boolean;
    for (const char* text : {"true", "false"})
        EXPECT_TRUE(valid_option_value(b, text)) << text;
    for (const char* text : {"True", "FALSE", "1", "0", ""})
        EXPECT_FALSE(valid_option_value(b, text)) << text;

    ModOption c;
    c.type = ModOptionType::choice;
    // The first string is the stored value and the second is the label shown to the user.
    c.choices = {{"fast", "Fast"}, {"slow", "Slow"}};
    EXPECT_TRUE(valid_option_value(c, "slow"));
    EXPECT_FALSE(valid_option_value(c, "Slow")) << "the label is no value";
    EXPECT_FALSE(valid_option_value(c, "FAST"));
    EXPECT_FALSE(valid_option_value(c, ""));
}

TEST(ModIds, FollowOneRule)
{
    struct Case {
        // A std::string, so that an id can carry a zero byte. The case built with an explicit
        // length of 3 keeps all of a, zero, b; from a plain literal it would end at "a", which is
        // a valid id.
        std::string id;
        bool valid;
    } cases[] = {{"a", true},
                 {"my-mod_2.0", true},
                 {std::string(96, 'a'), true},
                 {"", false},
                 {std::string(97, 'a'), false},
                 {".a", false},
                 {"a.", false},
                 {"A", false},
                 {"a b", false},
                 {"a/b", false},
                 {std::string("a\0b", 3), false},
                 {"a\x01", false},
                 {"\xC3\xA9", false}};
    // The limit is 96 characters. A dot is fine inside an id but not at either end, and a
    // non-ASCII letter fails because its UTF-8 bytes are outside the allowed set.
    for (const Case& c : cases)
        EXPECT_EQ(mod_valid_id(c.id), c.valid) << c.id;
}

TEST(ModChannels, NamesAreExactAndUnknownValuesReadAsStable)
{
    EXPECT_STREQ(mod_channel_name(ModChannel::stable), "stable");
    EXPECT_STREQ(mod_channel_name(ModChannel::experimental), "experimental");
    EXPECT_STREQ(mod_channel_name(ModChannel::developer), "developer");
    // Naming a channel has to return some text, so an unknown number falls back to "stable". The
    // other direction can fail, and reports an unknown name instead of guessing.
    EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(7)), "stable");

    ModChannel out = ModChannel::developer;
    EXPECT_TRUE(mod_channel_from_name("experimental", out));
    EXPECT_EQ(out, ModChannel::experimental);
    for (const char* text : {"Stable", "EXPERIMENTAL", "", "beta"}) {
        // Set again in each round to a value that the fallback would not give, so a write on the
        // failure path would show.
        out = ModChannel::developer;
        EXPECT_FALSE(mod_channel_from_name(text, out)) << text;
        EXPECT_EQ(out, ModChannel::developer) << "a refused name leaves the output alone";
    }
}

TEST(ModLookups, MatchFeatureAndIdTogether)
{
    ModPackage p;
    p.features = {ModFeature{}, ModFeature{}};
    p.features[0].id = "one";
    p.features[1].id = "two";
    ModOption a;
    a.feature = "one";
    a.id = "speed";
    // The copy keeps the id "speed" under another feature. A search by id alone would stop at
    // options[0] and miss this one.
    ModOption b = a;
    b.feature = "two";
    b.label = "second";
    p.options = {a, b};
    ModResource r;
    r.feature = "two";
    r.id = "pack";
    p.resources = {r};

    ASSERT_NE(find_feature(p, "two"), nullptr);
    // The searches return pointers into the package's own lists, so a result is good only while
    // those lists stay unchanged.
    EXPECT_EQ(find_feature(p, "two"), &p.features[1]);
    EXPECT_EQ(find_feature(p, "three"), nullptr);
    EXPECT_EQ(find_option(p, "two", "speed"), &p.options[1]);
    EXPECT_EQ(find_option(p, "three", "speed"), nullptr);
    EXPECT_EQ(find_resource(p, "two", "pack"), &p.resources[0]);
    EXPECT_EQ(find_resource(p, "one", "pack"), nullptr) << "the id under another feature is not this resource";
}

TEST(ModEncodings, WidthsLimitsAndNames)
{
    struct Case {
        const char* name;
        ModValueEncoding encoding;
        // Width is counted in bytes. The mips_lui_ori_u32 form takes 8 because the value is split
        // over two 4-byte instructions that carry 16 bits each, so its maximum is still that of 32
        // bits.
        u32 width;
        u64 max;
    } cases[] = {{"u8", ModValueEncoding::u8, 1, 255},
                 {"u16le", ModValueEncoding::u16le, 2, 65535},
                 {"u32le", ModValueEncoding::u32le, 4, 0xFFFFFFFF},
                 {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32, 8, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        ModValueEncoding e = ModValueEncoding::u8;
        ASSERT_TRUE(mod_encoding_from_name(c.name, e)) << c.name;
        EXPECT_EQ(e, c.encoding);
        EXPECT_EQ(mod_encoding_width(e), c.width) << c.name;
        EXPECT_EQ(mod_encoding_max(e), c.max) << c.name;
    }
    // Left unset on purpose, as the two calls below are judged by their return value alone.
    ModValueEncoding e;
    EXPECT_FALSE(mod_encoding_from_name("U8", e));
    EXPECT_FALSE(mod_encoding_from_name("u64le", e));
}

}  // namespace KV_TEST_FILE

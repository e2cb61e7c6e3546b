// A package's patches made into a plan's writes: which apply, in which order, and the bytes of the
// literal, option-driven and sparse forms.
#include <gtest/gtest.h>

#include "mods/mod_plugin_registry.h"
#include "plan_fixture.h"

using namespace KivrelV4;
using Write = ModResolution::Write;

namespace KV_TEST_FILE {

// EXPECT records a malformed hex literal as a failure and lets the caller go on with whatever was
// parsed, since ASSERT needs a void function.
std::vector<u8> bytes_of(const std::string& hex)
{
    std::vector<u8> out;
    EXPECT_TRUE(parse_hex_bytes(hex, out)) << hex;
    return out;
}

// The plan of one package "p" with `tables`; the stored option values are set before resolving.
ModResolution plan_of(const std::string& tables, const std::map<std::string, std::string>& values = {})
{
    ModsFolder mods;
    mods.add("installed", "p", "1.0.0", plan_feature("f") + tables);
    ModPackageManager m = mods.manager();
    // Values go straight into the selection map and not through set_feature_option, so it is
    // resolve_plan that judges them.
    for (const auto& [option, value] : values)
        m.selections["p"].features["f"].values[option] = value;
    // The plan is returned by value and resolved while the folder and the manager still exist;
    // both are gone when the caller looks at it.
    return resolve_plan(m);
}

// Addresses rise in manifest order from 0x1000 to 0x1004, while the expected order is 0x1003,
// 0x1001, 0x1002, 0x1000. Sorting by address or keeping plain manifest order would therefore both
// fail.
TEST(ModPlanWrites, PatchesApplyInOrderThenManifestOrder)
{
    const ModResolution plan =
        plan_of(plan_patch("00", "replace = \"05\"\norder = 5\n", "f", plan_at(0x1000)) +
                plan_patch("00", "replace = \"01\"\norder = 1\n", "f", plan_at(0x1001)) +
                plan_patch("00", "replace = \"aa\"\norder = 1\n", "f", plan_at(0x1002)) +
                plan_patch("00", "replace = \"ff\"\norder = -1\n", "f", plan_at(0x1003)) +
                plan_patch("00", "replace = \"11\"\n", "g", plan_at(0x1004)) + plan_feature("g", ""));
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    std::vector<std::vector<u8>> order;
    for (const Write& w : plan.writes)
        order.push_back(w.bytes);
    EXPECT_EQ(order, (std::vector<std::vector<u8>>{{0xFF}, {0x01}, {0xAA}, {0x05}}))
        << "-1, 1, 1 (manifest order), 5; a feature that is off adds nothing";
    EXPECT_EQ(plan.writes[0].package, "p");
    EXPECT_EQ(plan.writes[0].feature, "f");
    // Order -1 belongs to the fourth patch, at 0x1003, so the first write has to carry that
    // address.
    EXPECT_EQ(plan.writes[0].address, 0x1003u);
}

TEST(ModPlanWrites, ConditionsAndIntegerPredicatesChooseThePatches)
{
    // The first patch needs n to equal the text 2, the second needs the number n to be below 3. So
    // 0 passes only the second, 2 passes both, and 3 passes neither because lt is strict.
    const std::string tables =
        plan_int_option("f", "n", 0, 9, 0) +
        plan_patch("00", "replace = \"01\"\nwhen = { n = \"2\" }\n", "f", plan_at(0x1000)) +
        plan_patch("00", "replace = \"02\"\nwhen_integer = { option = \"n\", op = \"lt\", value = 3 }\n", "f",
                   plan_at(0x1001));
    struct Case {
        std::string value;
        std::vector<u8> written;
    } cases[] = {{"0", {0x02}}, {"2", {0x01, 0x02}}, {"3", {}}};
    for (const Case& c : cases) {
        const ModResolution plan = plan_of(tables, {{"n", c.value}});
        ASSERT_TRUE(plan.ok) << plan_errors(plan);
        std::vector<u8> written;
        // Each patch writes one distinct byte, so the first byte of a write is enough to tell
        // which patch it came from.
        for (const Write& w : plan.writes)
            written.push_back(w.bytes[0]);
        EXPECT_EQ(written, c.written) << "n = " << c.value;
    }
}

TEST(ModPlanWrites, AnOptionValueIsEncodedIntoTheGuard)
{
    const std::string u16 =
        plan_int_option("f", "n", 0, 1000, 0) +
        plan_patch("00000000", "replace_from = { option = \"n\", encoding = \"u16le\", offset = 2 }\n");
    ModResolution plan = plan_of(u16, {{"n", "258"}});
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    ASSERT_EQ(plan.writes.size(), 1u);
    // 258 is 0x0102, stored little-endian as 02 01 at offset 2. The write still covers the whole
    // four-byte guard, with the two bytes before the offset taken from it unchanged.
    EXPECT_EQ(plan.writes[0].bytes, bytes_of("00000201"));

    // 0 encodes to 00 00, which is what the guard already holds, so the write is dropped.
    plan = plan_of(u16, {{"n", "0"}});
    EXPECT_TRUE(plan.writes.empty()) << "a value that changes nothing writes nothing";

    const std::string omit = "replace_from = { option = \"n\", encoding = \"u8\", omit_when_default = true }\n";
    plan = plan_of(plan_int_option("f", "n", 0, 9, 0) + plan_patch("00", omit), {{"n", "0"}});
    EXPECT_TRUE(plan.writes.empty()) << "the default with omit_when_default";
    // With omit_when_default the value is measured against the default and not against the guard.
    // Here 0 differs from the default 5, so the write stays although 00 is already there; in the
    // u16le case above, without the flag, such a write was dropped.
    plan = plan_of(plan_int_option("f", "n", 0, 9, 5) + plan_patch("00", omit), {{"n", "0"}});
    ASSERT_EQ(plan.writes.size(), 1u) << "a value other than the default, even one that equals the guard";
    EXPECT_EQ(plan.writes[0].bytes, bytes_of("00"));

    // LUI v0, upper / ORI v0, v0, lower: only the two immediates change.
    plan = plan_of(
        plan_int_option("f", "n", 0, 100000, 0) +
            plan_patch("0000023c00004234", "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n"),
        {{"n", "65538"}});
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    ASSERT_EQ(plan.writes.size(), 1u);
    // 65538 is 0x00010002, so the upper half 0x0001 lands as 01 00 at offset 0 and the lower half
    // 0x0002 as 02 00 at offset 4. The opcode and register bytes 02 3c and 42 34 stay. ORI
    // zero-extends its immediate, so the upper half needs no carry correction.
    EXPECT_EQ(plan.writes[0].bytes, bytes_of("0100023c02004234"));
}

TEST(ModPlanWrites, AValueTheEncodingCannotHoldFailsThePlan)
{
    ModsFolder mods;
    mods.add("installed", "p", "1.0.0",
             plan_feature("f") + plan_int_option("f", "n", 0, 255, 0) +
                 plan_patch("00", "replace_from = { option = \"n\", encoding = \"u8\" }\n"));
    ModPackageManager m = mods.manager();
    // The installed copy's option is widened past what its encoding holds and its default spoilt, so that
    // only the encoder stands in the way (a stored value the option cannot hold is refused before).
    ModOption& n = m.catalog["p"]["1.0.0"].options[0];
    // The range now lets -1 and 256 through the option's own check, while u8 holds only 0 to 255.
    // n is a reference into the catalog, so these edits are what resolve_plan sees.
    n.min = -10;
    n.max = 300;
    // The text 07 meets two different checks: as a stored value it is refused as invalid for the
    // option, as a default it gets as far as the encoder and fails there.
    struct Case {
        const char* stored;  // null: the default
        const char* default_value;
        std::string error;
    } cases[] = {
        {"-1", "0", "p/f: could not encode replace_from option n"},
        {"256", "0", "p/f: could not encode replace_from option n"},
        {nullptr, "07", "p/f: could not encode replace_from option n"},
        {"07", "0", "p/f: invalid value for n"},
    };
    for (const Case& c : cases) {
        // Clearing drops the value of the previous case, so the case with a null stored value
        // really falls back to the default.
        m.selections.clear();
        if (c.stored)
            m.selections["p"].features["f"].values["n"] = c.stored;
        n.default_value = c.default_value;
        const ModResolution plan = resolve_plan(m);
        EXPECT_FALSE(plan.ok);
        // Comparing the whole list also proves that one bad value gives one error and not a chain
        // of them.
        EXPECT_EQ(plan.errors, std::vector<std::string>{c.error}) << (c.stored ? c.stored : c.default_value);
    }
}

TEST(ModPlanWrites, SparseFieldsWriteOnlyWhatTheyChange)
{
    // The default 0x22 equals the guard byte at offset 1, and the literal 11 equals the one at
    // offset 0. Only offset 3 changes, from 44 to 55.
    const std::string tables = plan_int_option("f", "n", 0, 255, 0x22) +
                               plan_patch("11223344", "fields = [ { offset = 0, replace = \"11\" }, "
                                                      "{ offset = 1, option = \"n\", encoding = \"u8\" }, "
                                                      "{ offset = 3, replace = \"55\" } ]\n");
    ModResolution plan = plan_of(tables);
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    ASSERT_EQ(plan.writes.size(), 1u);
    const Write& w = plan.writes[0];
    // A sparse write carries its content in fields and leaves bytes empty, so a reader of
    // plan.writes has to look at both.
    EXPECT_TRUE(w.bytes.empty());
    ASSERT_EQ(w.fields.size(), 1u) << "the literal and dynamic pieces that equal the guard are dropped";
    EXPECT_EQ(w.fields[0].offset, 3u);
    EXPECT_EQ(w.fields[0].bytes, bytes_of("55"));

    // The same patch without its third field: both remaining pieces match the guard, and a write
    // left with no fields is not kept.
    plan = plan_of(plan_int_option("f", "n", 0, 255, 0x22) +
                   plan_patch("11223344", "fields = [ { offset = 0, replace = \"11\" }, "
                                          "{ offset = 1, option = \"n\", encoding = \"u8\" } ]\n"));
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    EXPECT_TRUE(plan.writes.empty()) << "a sparse patch that writes the guard's own bytes yields no write";

    plan = plan_of(plan_int_option("f", "n", 0, 100000, 0) + plan_patch("0000023c00004234",
                                                                        "fields = [ { offset = 0, option = \"n\", "
                                                                        "encoding = \"mips_lui_ori_u32\" } ]\n"),
                   {{"n", "7"}});
    ASSERT_TRUE(plan.ok) << plan_errors(plan);
    ASSERT_EQ(plan.writes.size(), 1u);
    ASSERT_EQ(plan.writes[0].fields.size(), 1u) << "only the lower half changed";
    // 7 has the upper half 0x0000, already in the guard, so that piece is dropped. The lower half
    // goes to offset 4 as 07 00: one field given at offset 0 is split into two separate two-byte
    // pieces.
    EXPECT_EQ(plan.writes[0].fields[0].offset, 4u);
    EXPECT_EQ(plan.writes[0].fields[0].bytes, bytes_of("0700"));
}

TEST(ModPlanWrites, ABuiltInResolverWritesForItsPackage)
{
    // Resolvers have a table of their own that outlives a test and takes an id once, so it is
    // emptied before use and again at the end.
    mod_clear_builtin_resolvers_for_tests();
    ASSERT_TRUE(mod_register_builtin_resolver("kv.test", [](const ModPackage& p, const ModSelection&,
                                                            const ModBuiltinResolverContext& context,
                                                            std::vector<Write>& writes, std::vector<std::string>&) {
        Write w;
        w.address = 0x1000;
        // The guard is two bytes and the replacement one. The resolver itself returns true,
        // because p is in the context's packages, so the error expected for p comes from the check
        // of its write.
        w.expected = {0x00, 0x00};
        w.bytes = {0x01};  // shorter than its guard
        w.package = p.id;
        w.feature = "f";
        writes.push_back(w);
        return context.packages->count(p.id) == 1;
    }));
    // This resolver reports failure without adding a message, so the text expected for q is
    // supplied by the plan.
    ASSERT_TRUE(mod_register_builtin_resolver("kv.fails", [](const ModPackage&, const ModSelection&,
                                                             const ModBuiltinResolverContext&, std::vector<Write>&,
                                                             std::vector<std::string>&) { return false; }));
    ModsFolder mods;
    // The declared patch would be valid on its own; it is there to show that it neither replaces
    // nor joins the resolver's write.
    mods.add("installed", "p", "1.0.0", plan_feature("f") + plan_patch("00", "replace = \"01\"\n"),
             "resolver = \"builtin:kv.test\"\n");
    mods.add("installed", "q", "1.0.0", plan_feature("f"), "resolver = \"builtin:kv.fails\"\n");
    ModPackageManager m = mods.manager();
    // The order counts too: q's failed resolver is listed ahead of p's bad write.
    EXPECT_EQ(resolve_plan(m).errors,
              (std::vector<std::string>{"q: built-in resolver failed", "p/f: resolver emitted invalid write"}));
    // With its only feature off, q no longer adds its failure, while p's error stays as it was.
    ASSERT_TRUE(m.set_feature_enabled("q", "f", false));
    EXPECT_EQ(resolve_plan(m).errors, std::vector<std::string>{"p/f: resolver emitted invalid write"})
        << "the declared patches of a package with a resolver are not used";
    mod_clear_builtin_resolvers_for_tests();
}

}  // namespace KV_TEST_FILE

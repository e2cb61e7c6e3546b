// What a package brings, as its manifest declares it: resources, patches with their value encodings,
// disc overlays with their payloads, plug-ins and derived discs, and the host-only rule.
#include <gtest/gtest.h>

#include <filesystem>

#include "manifest_fixture.h"
#include "mods/mod_versions.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// The feature that the tables below name as their owner. Tests for feature-style packages put it
// first. Leaving it out makes the package a legacy one, where resources and patches fall under the
// feature "legacy".
const std::string kFeatureA = "[[feature]]\nid = \"a\"\nname = \"A\"\n";
// Has the right shape for a lowercase SHA-256 but is not the hash of the payloads written here, so
// it passes format checks and fails content checks. Rows that need a badly shaped hash use 64
// uppercase letters instead.
const std::string kSha = std::string(64, 'b');

// The body goes last because TOML keys belong to the most recent table header, so whatever a case
// adds lands inside this [[resource]].
std::string resource(const std::string& body)
{
    return "[[resource]]\nfeature = \"a\"\nid = \"r\"\nlabel = \"R\"\n" + body;
}

TEST(ModManifestResources, EachResourceFaultHasItsMessage)
{
    // Size and hash together make a resource verified. Rows append one more key to this valid
    // pair, so the added key is what gets refused.
    const std::string verified = "size = 100\nsha256 = \"" + kSha + "\"\n";
    // An empty message means the manifest loads. The size limit is inclusive: 536870912 (2^29)
    // passes, one more byte fails, and so does zero. A verified resource, an archive or an
    // input_only resource may not carry a default path, and these share one message with the
    // "../x" path that leaves the package.
    struct Case {
        int format;
        // Top-level keys such as prepare are kept apart from the body because TOML reads a key
        // placed after a table header as part of that table.
        std::string top;
        std::string body;
        const char* message;
    } cases[] = {
        {4, "", "", "resources require format_version 5"},
        {5, "", "", ""},
        {8, "", "size = 536870912\nsha256 = \"" + kSha + "\"\n", ""},
        {8, "", "size = 536870913\nsha256 = \"" + kSha + "\"\n", "invalid verified media identity or format"},
        {8, "", "size = 0\nsha256 = \"" + kSha + "\"\n", "invalid verified media identity or format"},
        {8, "", "size = 100\nsha256 = \"" + std::string(64, 'B') + "\"\n", "invalid verified media identity or format"},
        {8, "", verified + "format = \"folder\"\n", "invalid verified media identity or format"},
        {7, "", verified, "verified media requires format_version 8"},
        {7, "", "format = \"psx-disc\"\n", "verified media requires format_version 8"},
        {8, "", "default = \"../x\"\n", "resource default must be a safe package-relative file or folder"},
        {8, "", verified + "default = \"x.bin\"\n", "resource default must be a safe package-relative file or folder"},
        {8, "", "format = \"archive\"\ndefault = \"x\"\n",
         "resource default must be a safe package-relative file or folder"},
        {8, "", "hidden = true\n", "source bindings require format_version 9"},
        {9, "", "hidden = true\n", ""},
        {9, "", "shared_source = \"disc\"\n", "shared_source requires an input resource and valid id"},
        {9, "prepare = \"tool\"\n", "input_only = true\nshared_source = \"Disc\"\n",
         "shared_source requires an input resource and valid id"},
        {9, "", "input_only = true\n", "source inputs require a trusted preparer"},
        {9, "", "input_only = true\ndefault = \"x\"\n",
         "resource default must be a safe package-relative file or folder"},
        {9, "prepare = \"tool\"\n", "input_only = true\nshared_source = \"disc\"\n", ""},
        {5, "", "format = \"archive\"\n", "unsupported resource format"},
    };
    // One folder serves the whole table. Each call passes a complete manifest text, so a row does
    // not build on the keys of the row before it.
    ManifestFolder f;
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(manifest_text(c.format, c.top, kFeatureA + resource(c.body))), c.message) << c.body;

    // These rows supply the whole table text, because the errors depend on how tables relate or on
    // which check answers first. The last row has both an empty label and a format that is refused
    // at version 5, and the label message wins.
    struct Order {
        std::string tables;
        const char* message;
    } order[] = {
        {kFeatureA + "[[resource]]\nfeature = \"zz\"\nid = \"r\"\nlabel = \"R\"\n",
         "resource references unknown feature"},
        {kFeatureA + resource("") + resource(""), "invalid or duplicate resource id"},
        {kFeatureA + "[[resource]]\nfeature = \"a\"\nid = \"r\"\nlabel = \"\"\nformat = \"archive\"\n",
         "resource label is empty"},
    };
    for (const Order& c : order)
        EXPECT_EQ(f.fault(manifest_text(5, "", c.tables)), c.message) << c.tables;

    // A bare integer stands where an array of tables belongs. It is passed as a top-level key,
    // ahead of the [[feature]] header, so that it is really named "resource" at the root.
    EXPECT_EQ(f.fault(manifest_text(4, "resource = 5\n", kFeatureA)), "resources require format_version 5")
        << "the format gate comes before the value is looked at";

    // At format 8 a psx-disc resource must also give its size. Only a fragment of the message is
    // matched, so the wording around the key name may change without breaking this test.
    const std::string missing = f.fault(manifest_text(8, "", kFeatureA + resource("format = \"psx-disc\"\n")));
    EXPECT_NE(missing.find("\"size\" not found"), std::string::npos) << missing;
}

// With no [[feature]] table the feature key is not checked: "zz" loads here and is stored as
// "legacy", while the same key beside a declared feature "a" is refused as unknown.
TEST(ModManifestResources, ALegacyResourceBelongsToTheLegacyFeature)
{
    ManifestFolder f;
    ASSERT_EQ(f.fault(manifest_text(5, "",
                                    "[[resource]]\nfeature = \"zz\"\nid = \"r\"\nlabel = \"R\"\ndefault = \"pack\"\n")),
              "");
    // ASSERT rather than EXPECT, because the lines below index element 0 and would read out of
    // bounds on an empty list.
    ASSERT_EQ(f.package.resources.size(), 1u);
    EXPECT_EQ(f.package.resources[0].feature, "legacy");
    EXPECT_EQ(f.package.resources[0].default_path, "pack");
    // The manifest gives no format, so this pins the default.
    EXPECT_EQ(f.package.resources[0].format, "file");
}

// ---- patches

std::string option_n(int min, int max, int step = 1)
{
    return "[[option]]\nfeature = \"a\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = " + std::to_string(min) +
           "\nmax = " + std::to_string(max) + "\nstep = " + std::to_string(step) +
           "\ndefault = " + std::to_string(min) + "\n";
}

// Leaves target, position, guard and replacement to the caller, so that a row can drop or break
// any of them.
std::string patch(const std::string& body) { return "[[patch]]\nfeature = \"a\"\n" + body; }

// LUI r2, 0 then ORI r2, r2, 0, and the same with ORI r3, r2 and with LUI r0.
const char* const kLinkedPair = "0000023C 00004234";
// 0x34430000 reads r2 but writes r3, so the full 32-bit value would not end up in the register
// that LUI loaded.
const char* const kOriOtherRegister = "0000023C 00004334";
// The registers match here, but r0 is hardwired to zero on MIPS and would drop the value, so
// matching registers alone are not enough.
const char* const kLuiR0 = "0000003C 00000034";

TEST(ModManifestPatches, PlacementAndFormsHaveTheirMessages)
{
    // Declares n as 0 to 255 so that the condition rows have a real option to refer to. The
    // placement rows ignore it.
    const std::string base = kFeatureA + option_n(0, 255);
    // Limits are tested from both sides. In disc_user, 2040 + 8 bytes ends exactly at 2048 and
    // loads, while 9 bytes cross the sector. In disc_raw, 2348 + 5 = 2353 passes the 2352-byte
    // sector. In main_exe, 0xFFFFFFFC + 4 ends exactly at 2^32 and loads, while a fifth byte does
    // not. Offset 0x80000000000 is 2^43, which divided by 2048 gives sector 2^32, too large for
    // the index.
    struct Case {
        // Mostly 1, the lowest version used here. The row with fields uses 4, because sparse
        // fields below that version are refused for their version instead.
        int format;
        std::string body;
        // The condition rows at the end pin three rules: when_option needs when_value beside it,
        // the pair form and the when table may not give n two different values (1 and 2), and a
        // value must be one the option can take, so 256 fails for 0 to 255.
        const char* message;
    } cases[] = {
        {1, "target = \"disc_user\"\noffset = 2040\nexpected = \"0011223344556677\"\nreplace = \"0011223344556677\"\n",
         ""},
        {1,
         "target = \"disc_user\"\noffset = 2040\nexpected = \"001122334455667788\"\nreplace = \"001122334455667788\"\n",
         "disc patch may not cross a sector boundary"},
        {1, "target = \"disc_raw\"\noffset = 2348\nexpected = \"0011223344\"\nreplace = \"0011223344\"\n",
         "disc patch may not cross a sector boundary"},
        {1, "target = \"main_exe\"\naddress = 0xFFFFFFFC\nexpected = \"00112233\"\nreplace = \"00112233\"\n", ""},
        {1, "target = \"main_exe\"\naddress = 0xFFFFFFFC\nexpected = \"0011223344\"\nreplace = \"0011223344\"\n",
         "main_exe patch exceeds 32-bit guest address space"},
        {1, "target = \"main_exe\"\naddress = 0x100000000\nexpected = \"00\"\nreplace = \"00\"\n",
         "main_exe patch exceeds 32-bit guest address space"},
        {1, "target = \"disc_user\"\noffset = 0x80000000000\nexpected = \"00\"\nreplace = \"00\"\n",
         "disc patch LBA exceeds runtime index range"},
        {1, "target = \"main_exe\"\naddress = -1\nexpected = \"00\"\nreplace = \"00\"\n", "patch address is negative"},
        {1, "target = \"disc\"\noffset = -1\nexpected = \"00\"\nreplace = \"00\"\n", "patch offset is negative"},
        {1, "target = \"ram\"\naddress = 0\nexpected = \"00\"\nreplace = \"00\"\n",
         "patch target must be main_exe, disc_raw, or disc_user"},
        {1, "target = \"main_exe\"\naddress = 0\nexpected = \"\"\nreplace = \"00\"\n",
         "patch expected must be non-empty hex"},
        {1, "target = \"main_exe\"\naddress = 0\nexpected = \"0g\"\nreplace = \"00\"\n",
         "patch expected must be non-empty hex"},
        // Both forms are refused before either is parsed.
        {4, "target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"zz\"\nfields = 5\n",
         "patch requires exactly one of replace, replace_from, or fields"},
        {1, "target = \"main_exe\"\naddress = 0\nexpected = \"00\"\n",
         "patch requires exactly one of replace, replace_from, or fields"},
        {1, "target = \"main_exe\"\naddress = 0\nexpected = \"0000\"\nreplace = \"00\"\n",
         "patch expected/replace must be equal-length non-empty hex"},
        {1, "target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"00\"\nwhen_option = \"n\"\n",
         "patch condition requires both when_option and when_value"},
        {1,
         "target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"00\"\nwhen_option = \"n\"\n"
         "when_value = \"1\"\nwhen = { n = \"2\" }\n",
         "patch has conflicting conditions for n"},
        {1, "target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"00\"\nwhen = { n = \"256\" }\n",
         "patch condition has invalid option value"},
    };
    ManifestFolder f;
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(manifest_text(c.format, "", base + patch(c.body))), c.message) << c.body;
    EXPECT_EQ(
        f.fault(manifest_text(1, "",
                              "[[patch]]\nfeature = \"zz\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\n"
                              "replace = \"01\"\n")),
        "")
        << "a legacy package's patch feature key is not read";
}

// A patch accepts "disc" as another name for disc_raw. Overlays are stricter and refuse that name.
TEST(ModManifestPatches, ALegacyPatchOnTheDiscAliasLoads)
{
    ManifestFolder f;
    // The guard is in uppercase hex and the replacement in lowercase, so both cases are shown to
    // parse. Only the second patch sets order, which leaves the first to show the default.
    ASSERT_EQ(f.fault(manifest_text(1, "",
                                    "[[patch]]\ntarget = \"disc\"\noffset = 16\nexpected = \"AB\"\nreplace = \"cd\"\n"
                                    "[[patch]]\ntarget = \"main_exe\"\naddress = 4\nexpected = \"00\"\n"
                                    "replace = \"01\"\norder = 9\n")),
              "");
    // Both patches are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(f.package.patches.size(), 2u);
    const ModPatch& p = f.package.patches[0];
    EXPECT_EQ(p.feature, "legacy");
    EXPECT_EQ(p.target, ModPatchTarget::disc_raw);
    EXPECT_EQ(p.address, 16u);
    EXPECT_EQ(p.expected, (std::vector<u8>{0xAB}));
    EXPECT_EQ(p.replace, (std::vector<u8>{0xCD}));
    // No order key was given for this patch, so 0 is the default.
    EXPECT_EQ(p.order, 0);
    EXPECT_EQ(f.package.patches[1].order, 9);
}

// The bytes come from the option's value at run time, so loading has to prove that the whole range
// fits the encoding and that the encoded bytes stay inside the guard.
TEST(ModManifestPatches, ReplaceFromFitsTheOptionIntoTheGuard)
{
    // main_exe patches are placed by address and disc patches by offset, so the key changes with
    // the target. Address 0x100 is a multiple of 4, which keeps alignment from being the reason a
    // MIPS row fails.
    auto from = [](const std::string& expected, const std::string& fields, const std::string& target = "main_exe") {
        return patch("target = \"" + target + "\"\n" + (target == "main_exe" ? "address = 0x100\n" : "offset = 0\n") +
                     "expected = \"" + expected + "\"\nreplace_from = { option = \"n\", " + fields + " }\n");
    };
    // The addend is applied to both ends of the range before the fit is judged. For u8, 0 to 255
    // with addend 1 reaches 256 and fails, 1 to 255 with addend -1 becomes 0 to 254 and loads, and
    // 0 to 255 with addend -1 starts at -1 and fails. A u16le at offset 1 of a two-byte guard
    // would end at byte 3, past its end.
    struct Case {
        int format;
        // Separate from the patch text because several rows differ only in the option's range, and
        // one swaps the integer for a boolean to show that the option's type is checked.
        std::string options;
        std::string tables;
        const char* message;
    } cases[] = {
        {2, option_n(0, 255), from("00", "encoding = \"u8\""), ""},
        {1, option_n(0, 255), from("00", "encoding = \"u8\""), "replace_from requires format_version 2"},
        {2, option_n(0, 300), from("00", "encoding = \"u8\""),
         "replace_from option range/addend does not fit encoding"},
        {2, option_n(0, 255), from("00", "encoding = \"u8\", addend = 1"),
         "replace_from option range/addend does not fit encoding"},
        {2, option_n(1, 255), from("00", "encoding = \"u8\", addend = -1"), ""},
        {2, option_n(0, 255), from("00", "encoding = \"u8\", addend = -1"),
         "replace_from option range/addend does not fit encoding"},
        {2, option_n(0, 255), from("0000", "encoding = \"u16le\", offset = 1"),
         "replace_from value exceeds expected byte range"},
        {2, option_n(0, 255), from("0000", "encoding = \"u8\", offset = -1"),
         "replace_from offset must not be negative"},
        {2, option_n(0, 255), from("00", "encoding = \"u64le\""), "replace_from encoding is unsupported"},
        {2, option_n(0, 255), from("00", "encoding = \"u8\", bits = 3"), "replace_from has unknown field: bits"},
        {2, option_n(0, 255), from("00", "encoding = \"u8\", omit_when_default = true"),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {2, option_n(0, 255), from(kLinkedPair, "encoding = \"mips_lui_ori_u32\""),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {3, option_n(0, 255), from(kLinkedPair, "encoding = \"mips_lui_ori_u32\""), ""},
        {3, option_n(0, 255), from(kOriOtherRegister, "encoding = \"mips_lui_ori_u32\""),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {3, option_n(0, 255), from(kLuiR0, "encoding = \"mips_lui_ori_u32\""),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {3, option_n(0, 255), from(kLinkedPair, "encoding = \"mips_lui_ori_u32\"", "disc_raw"),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an "
         "addend"},
        {3, option_n(0, 255), from(kLinkedPair, "encoding = \"mips_lui_ori_u32\", addend = 1"),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an "
         "addend"},
        {2, "[[option]]\nfeature = \"a\"\nid = \"n\"\nlabel = \"N\"\ntype = \"boolean\"\n",
         from("00", "encoding = \"u8\""), "replace_from must reference a same-feature integer option"},
    };
    ManifestFolder f;
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(manifest_text(c.format, "", kFeatureA + c.options + c.tables)), c.message) << c.tables;
}

// One guard covers the whole span, while the fields name just the parts to be rewritten. The
// fields may touch but not share a byte.
TEST(ModManifestPatches, SparseFieldsCoverTheirBytesOnly)
{
    // The list is pasted into a TOML array of inline tables, so callers write the braces and the
    // commas between fields. An empty list gives fields = [], which is refused.
    auto fields = [](const std::string& expected, const std::string& list) {
        return patch("target = \"main_exe\"\naddress = 0x100\nexpected = \"" + expected + "\"\nfields = [" + list +
                     "]\n");
    };
    // Although it spans the eight-byte pair, this field claims only the two immediates, bytes 0-1
    // and 4-5. That is why a literal at offset 2 can sit beside it, while one at offset 4
    // overlaps.
    const std::string mips = "{ offset = 0, option = \"n\", encoding = \"mips_lui_ori_u32\" }";
    // A literal and an option encoding exclude each other, and an addend counts towards the option
    // form, so addend with replace is refused. In the nine-byte guard the linked pair starts at
    // byte 1, which puts it at address 0x101 and fails on alignment, although the instructions
    // themselves are linked.
    struct Case {
        int format;
        std::string tables;
        const char* message;
    } cases[] = {
        {4, fields(kLinkedPair, mips + ", { offset = 2, replace = \"0000\" }"), ""},
        {4, fields(kLinkedPair, mips + ", { offset = 4, replace = \"00\" }"), "sparse patch fields overlap"},
        {4, fields("0000", "{ offset = 0, replace = \"00\" }, { offset = 1, option = \"n\", encoding = \"u8\" }"), ""},
        {4, fields("0000", "{ offset = 0, replace = \"0000\" }, { offset = 1, replace = \"00\" }"),
         "sparse patch fields overlap"},
        {3, fields("00", "{ replace = \"00\" }"), "sparse patch fields require format_version 4"},
        {4, fields("00", ""), "sparse patch fields must not be empty"},
        {4, fields("00", "{ offset = 0 }"),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {4, fields("00", "{ addend = 1, replace = \"00\" }"),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {4, fields("00", "{ replace = \"00\", width = 1 }"), "sparse patch field has unknown field: width"},
        {4, fields("00", "{ offset = -1, replace = \"00\" }"), "sparse patch field offset must not be negative"},
        {4, fields("00", "{ option = \"n\" }"), "sparse dynamic field requires option and encoding"},
        {4, fields("00", "{ option = \"n\", encoding = \"u7\" }"), "sparse dynamic field encoding is unsupported"},
        {4, fields("00", "{ option = \"m\", encoding = \"u8\" }"),
         "sparse dynamic field must reference a same-feature integer option"},
        {4, fields("00", "{ option = \"n\", encoding = \"u8\", addend = 1 }"),
         "sparse dynamic field option range/addend does not fit encoding"},
        {4, fields(std::string("00") + kLinkedPair, "{ offset = 1, option = \"n\", encoding = \"mips_lui_ori_u32\" }"),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {4, fields("00", "{ replace = \"\" }"), "sparse patch literal field must be non-empty hex"},
        {4, fields("00", "{ replace = \"0000\" }"), "sparse patch field exceeds expected guard"},
        {4, fields("0000", "{ offset = 1, option = \"n\", encoding = \"u16le\" }"),
         "sparse patch field exceeds expected guard"},
    };
    ManifestFolder f;
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(manifest_text(c.format, "", kFeatureA + option_n(0, 255) + c.tables)), c.message) << c.tables;

    // Loads the accepted combination again with a non-zero literal, so the stored bytes can be
    // told apart from zero-filled ones.
    ASSERT_EQ(
        f.fault(manifest_text(
            4, "", kFeatureA + option_n(0, 255) + fields(kLinkedPair, mips + ", { offset = 2, replace = \"ff01\" }"))),
        "");
    ASSERT_EQ(f.package.patches.size(), 1u);
    // Refers into f.package, which fault() fills, so do not load another manifest before the last
    // use of fs.
    const auto& fs = f.package.patches[0].fields;
    ASSERT_EQ(fs.size(), 2u);
    EXPECT_EQ(fs[0].option, "n");
    EXPECT_EQ(fs[0].encoding, ModValueEncoding::mips_lui_ori_u32);
    // The fields are kept in manifest order, and offsets count from the start of the guard, not
    // from the end of the previous field.
    EXPECT_EQ(fs[1].offset, 2);
    EXPECT_EQ(fs[1].replace, (std::vector<u8>{0xFF, 0x01}));
}

// Unlike the text conditions, this compares numbers, so an ordering may use a threshold that the
// option itself can never take.
TEST(ModManifestPatches, WhenIntegerComparesWithASameFeatureOption)
{
    auto when = [](const std::string& table) {
        return patch(
            "target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_integer = " + table + "\n");
    };
    // The option runs from 0 to 10 in steps of 5, so it can be 0, 5 or 10. Testing eq or ne
    // against 3 could never vary and is refused, lt 3 still separates 0 from 5 and loads, and 11
    // lies beyond the maximum whatever the operator.
    struct Case {
        int format;
        std::string tables;
        const char* message;
    } cases[] = {
        {4, when("{ option = \"n\", op = \"eq\", value = 3 }"), "when_integer equality value is not selectable"},
        {4, when("{ option = \"n\", op = \"ne\", value = 3 }"), "when_integer equality value is not selectable"},
        {4, when("{ option = \"n\", op = \"lt\", value = 3 }"), ""},
        {4, when("{ option = \"n\", op = \"eq\", value = 5 }"), ""},
        {4, when("{ option = \"n\", op = \"gt\", value = 11 }"), "when_integer value is outside option bounds"},
        {4, when("{ option = \"n\", op = \"~\", value = 5 }"), "when_integer op must be eq, ne, lt, le, gt, or ge"},
        {4, when("{ option = \"m\", op = \"eq\", value = 5 }"),
         "when_integer must reference a same-feature integer option"},
        {4, when("{ option = \"n\", op = \"eq\", value = 5, note = 1 }"), "when_integer has unknown field: note"},
        {3, when("{ option = \"n\", op = \"eq\", value = 5 }"), "when_integer requires format_version 4"},
    };
    ManifestFolder f;
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(manifest_text(c.format, "", kFeatureA + option_n(0, 10, 5) + c.tables)), c.message)
            << c.tables;
    // Uses ge, with a value on a step, to check that the operator and the number reach the loaded
    // patch.
    ASSERT_EQ(f.fault(manifest_text(
                  4, "", kFeatureA + option_n(0, 10, 5) + when("{ option = \"n\", op = \"ge\", value = 5 }"))),
              "");
    const ModPatch& p = f.package.patches[0];
    // A separate flag marks the predicate as present, since 0 would be a valid comparison value
    // and cannot mean "none".
    EXPECT_TRUE(p.has_when_integer);
    EXPECT_EQ(p.when_integer_op, ModIntegerPredicateOp::ge);
    EXPECT_EQ(p.when_integer_value, 5);
}

// ---- overlays, plug-ins, derived discs

std::string overlay(const std::string& body, const std::string& feature = "a")
{
    return "[[overlay]]\nfeature = \"" + feature + "\"\ntarget = \"disc_user\"\noffset = 0\n" + body;
}

TEST(ModManifestOverlays, FileOverlaysAreVerifiedAgainstTheirPayload)
{
    ManifestFolder f;
    f.put("data/payload.bin", "payload bytes");
    // Computed from the same text that was written to the file, so the matching hash follows if
    // the payload is ever changed.
    const std::string sha = fingerprint_text(std::string("payload bytes"));
    // The hash format is checked for both keys, so a malformed expected_sha256 fails even though
    // the first row loads without one. A well-formed hash that does not match fails later, once
    // the payload has been read.
    struct Case {
        int format;
        std::string body;
        // Part of the case because overlays also depend on the target: the same valid overlay
        // loads with an exact disc hash and is refused without one.
        std::string target;
        // A std::string rather than a literal, because the row for the absent file builds its
        // message from the temporary folder's path.
        std::string message;
    } cases[] = {
        {1, "file = \"data/payload.bin\"\nsha256 = \"" + sha + "\"\n", kExactTarget, ""},
        {1, "file = \"data/payload.bin\"\nsha256 = \"" + sha + "\"\n", kPlainTarget,
         "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        {1, "file = \"data/payload.bin\"\nsha256 = \"" + kSha + "\"\n", kExactTarget,
         "overlay payload checksum failed"},
        {1, "file = \"data/missing.bin\"\nsha256 = \"" + kSha + "\"\n", kExactTarget,
         "cannot open " + f.path() + "/data/missing.bin"},
        {1, "file = \"data/payload.bin\"\nsha256 = \"" + std::string(64, 'B') + "\"\n", kExactTarget,
         "overlay hashes must be lowercase SHA-256"},
        {1, "file = \"data/payload.bin\"\nsha256 = \"" + sha + "\"\nexpected_sha256 = \"x\"\n", kExactTarget,
         "overlay hashes must be lowercase SHA-256"},
        {1, "file = \"../payload.bin\"\nsha256 = \"" + sha + "\"\n", kExactTarget, "overlay file path is unsafe"},
        {1, "sha256 = \"" + sha + "\"\n", kExactTarget, "overlay requires exactly one file or resource"},
        {1, "file = \"data/payload.bin\"\nresource = \"r\"\nsha256 = \"" + sha + "\"\n", kExactTarget,
         "overlay requires exactly one file or resource"},
        {3,
         "file = \"data/payload.bin\"\nsha256 = \"" + sha +
             "\"\nwhen_feature = { package = \"x\", feature = \"y\", enabled = true }\n",
         kExactTarget, "overlay when_feature requires format_version 4"},
        {4,
         "file = \"data/payload.bin\"\nsha256 = \"" + sha +
             "\"\nwhen_feature = { package = \"x\", feature = \"Y\", enabled = true }\n",
         kExactTarget, "overlay when_feature references an invalid id"},
        {4,
         "file = \"data/payload.bin\"\nsha256 = \"" + sha +
             "\"\nwhen_feature = { package = \"x\", feature = \"y\", on = true }\n",
         kExactTarget, "overlay when_feature has unknown field: on"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(manifest_text(c.format, "", kFeatureA + overlay(c.body), c.target)), c.message) << c.body;

    f.put("empty.bin", "");
    // The hash given is not that of empty content either, so this also shows that the empty check
    // answers before the checksum does.
    EXPECT_EQ(f.fault(manifest_text(1, "", kFeatureA + overlay("file = \"empty.bin\"\nsha256 = \"" + kSha + "\"\n"),
                                    kExactTarget)),
              "overlay payload is empty");

    // Package "x" and feature "y" are not defined anywhere in this test, yet the manifest loads.
    // Only the form of the ids is checked at this stage, which is why the uppercase "Y" above
    // fails.
    ASSERT_EQ(f.fault(manifest_text(
                  4, "",
                  kFeatureA + overlay("file = \"data/payload.bin\"\nsha256 = \"" + sha +
                                      "\"\nwhen_feature = { package = \"x\", feature = \"y\", enabled = true }\n"),
                  kExactTarget)),
              "");
    const ModOverlay& o = f.package.overlays[0];
    // The manifest states no size for a file overlay. It is taken from the payload, and "payload
    // bytes" is 13 characters long.
    EXPECT_EQ(o.size, 13u);
    // The relative path from the manifest has been joined to the package folder, so later users
    // need not know where the package lies.
    EXPECT_EQ(o.file, std::filesystem::path(f.path()) / "data/payload.bin");
    EXPECT_TRUE(o.has_when_feature);
    EXPECT_TRUE(o.when_feature_enabled);
}

// The folder holds no file for this resource, and the first row still loads. The slice is
// therefore judged against the size the resource declares, not against real data.
TEST(ModManifestOverlays, ResourceOverlaysSliceAVerifiedFile)
{
    const std::string res =
        "[[resource]]\nfeature = \"a\"\nid = \"disc\"\nlabel = \"Disc\"\nsize = 100\nsha256 = \"" + kSha + "\"\n";
    // A slice of a resource needs both hashes, while a packaged file may leave out
    // expected_sha256. One row below drops it to show the difference.
    const std::string hashes = "sha256 = \"" + kSha + "\"\nexpected_sha256 = \"" + kSha + "\"\n";
    // The arguments are signed so that a case can ask for a negative offset.
    auto slice = [&](int at, int size) {
        return overlay("resource = \"disc\"\nresource_offset = " + std::to_string(at) +
                       "\nsize = " + std::to_string(size) + "\n" + hashes);
    };
    // With 100 bytes declared, offset 90 and size 10 end exactly at 100 and load, while 91 + 10 =
    // 101 does not. The rows with offset -5 and feature "zz" name no source at all and still get
    // their own messages, so those checks run before the source is examined.
    struct Case {
        int format;
        std::string tables;
        const char* message;
    } cases[] = {
        {10, res + slice(90, 10), ""},
        {10, res + slice(91, 10), "overlay resource slice is out of bounds"},
        {10, res + slice(0, 0), "overlay resource slice is out of bounds"},
        {10, res + slice(-1, 1), "overlay resource slice is out of bounds"},
        {9, res + slice(0, 1), "resource overlays require format_version 10"},
        {10, "[[resource]]\nfeature = \"a\"\nid = \"disc\"\nlabel = \"Disc\"\nformat = \"folder\"\n" + slice(0, 1),
         "overlay requires a verified same-feature file resource"},
        {10, "[[resource]]\nfeature = \"a\"\nid = \"disc\"\nlabel = \"Disc\"\n" + slice(0, 1),
         "overlay requires a verified same-feature file resource"},
        {10, res + overlay("resource = \"disc\"\nsize = 1\nsha256 = \"" + kSha + "\"\n"),
         "resource overlay requires expected_sha256"},
        {10,
         res + "[[overlay]]\nfeature = \"a\"\ntarget = \"disc\"\noffset = 0\nresource = \"disc\"\nsize = 1\n" + hashes,
         "overlay target must be disc_raw or disc_user"},
        {10, res + "[[overlay]]\nfeature = \"a\"\ntarget = \"disc_raw\"\noffset = -5\n", "overlay offset is negative"},
        {10, res + "[[overlay]]\nfeature = \"zz\"\ntarget = \"disc_raw\"\noffset = 0\n",
         "overlay references unknown feature"},
        {10, res + overlay("resource = \"disc\"\nsize = 10\n" + hashes + "when = { q = \"1\" }\n"),
         "overlay references unknown option"},
    };
    ManifestFolder f;
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(manifest_text(c.format, "", kFeatureA + c.tables, kExactTarget)), c.message) << c.tables;

    // Verified by size and hash like the resource above, but marked input_only, which alone rules
    // it out as an overlay source.
    const std::string input =
        "[[resource]]\nfeature = \"a\"\nid = \"disc\"\nlabel = \"Disc\"\nsize = 100\nsha256 = \"" + kSha +
        "\"\ninput_only = true\n";
    // The prepare key is needed because an input_only resource without it is refused for that
    // reason, and the overlay rule would not be reached.
    EXPECT_EQ(f.fault(manifest_text(10, "prepare = \"tool\"\n", kFeatureA + input + slice(0, 1), kExactTarget)),
              "overlay requires a verified same-feature file resource");
    // The table is empty on purpose: the ownership rule has to answer before any key is read.
    // Overlays have no fallback to the "legacy" feature.
    EXPECT_EQ(f.fault(manifest_text(10, "", "[[overlay]]\n", kExactTarget)),
              "disc overlays require explicit [[feature]] ownership");
}

TEST(ModManifestPlugins, RolesFormatsAndTheHostOnlyRule)
{
    // The id contains a dot, which is allowed, while the row with "Tool" shows that an uppercase
    // letter is not. An empty body leaves netplay unset.
    auto plugin = [](const std::string& body, const std::string& feature = "a") {
        return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"tool.view\"\n" + body;
    };
    // Options are the exception to the host-only rule: one of these beside a host_only plug-in
    // loads, while a patch, a resource or a plug-in of another kind does not.
    const std::string option = "[[option]]\nfeature = \"a\"\nid = \"x\"\nlabel = \"X\"\ntype = \"boolean\"\n";
    const std::string host_only_message =
        "feature a: a netplay = \"host_only\" plugin's feature may contribute nothing but host_only plugins";
    // The format gates come in two stages: plug-ins need version 5 and the host_only value needs
    // 11. Rows about the host-only rule therefore use 11, so that no version message can hide it.
    // The boolean option also refuses "maybe" as a condition value.
    struct Case {
        int format;
        std::string tables;
        std::string message;
    } cases[] = {
        {5, plugin("netplay = \"input\"\n"), ""},
        {4, plugin(""), "plugins require format_version 5"},
        {10, plugin("netplay = \"host_only\"\n"), "plugin netplay = \"host_only\" requires format_version 11"},
        {11, plugin("netplay = \"spectator\"\n"),
         "plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\""},
        {5, "[[plugin]]\nfeature = \"a\"\nid = \"Tool\"\n", "invalid plugin id"},
        {5, "[[plugin]]\nfeature = \"zz\"\nid = \"tool\"\n", "plugin references unknown feature"},
        {11, option + plugin("netplay = \"host_only\"\n"), ""},
        {11, option + plugin("netplay = \"host_only\"\n") + plugin(""), host_only_message},
        {11,
         option + plugin("netplay = \"host_only\"\n") +
             "[[patch]]\nfeature = \"a\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n",
         host_only_message},
        {11, plugin("netplay = \"host_only\"\n") + "[[resource]]\nfeature = \"a\"\nid = \"r\"\nlabel = \"R\"\n",
         host_only_message},
        {5, option + plugin("when_option = \"x\"\nwhen_value = \"maybe\"\n"),
         "plugin condition has invalid option value"},
    };
    ManifestFolder f;
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(manifest_text(c.format, "", kFeatureA + c.tables)), c.message) << c.tables;

    ASSERT_EQ(f.fault(manifest_text(11, "", kFeatureA + option + plugin("netplay = \"host_only\"\n"))), "");
    // The feature table has no key for this. The flag is worked out from the feature's plug-ins.
    EXPECT_TRUE(f.package.features[0].host_only);
    EXPECT_TRUE(f.package.plugins[0].netplay_host_only);
    // As with overlays, an empty table without any [[feature]] is refused for its ownership,
    // before its absent id is noticed.
    EXPECT_EQ(f.fault(manifest_text(5, "", "[[plugin]]\n")), "plugins require explicit [[feature]] ownership");
}

TEST(ModManifestDerivedDiscs, LegacyDeltasMustBeThereAndNamedSafely)
{
    ManifestFolder f;
    // The content does not match the patch_sha256 used below, and the first row still loads, so
    // loading checks that the file is there and that the hash is well formed, not that the two
    // agree.
    f.put("delta/game.vcdiff", "delta");
    // The extra keys follow the required ones inside the same table, which lets a row add a kind
    // or a condition without repeating the rest.
    auto disc = [&](const std::string& patch, const std::string& extra = "") {
        return "[[derived_disc]]\npatch = \"" + patch + "\"\npatch_sha256 = \"" + kSha +
               "\"\noutput_size = 1000\noutput_sha256 = \"" + kSha + "\"\n" + extra;
    };
    // Has no feature key, unlike the options above, because these packages declare no features.
    const std::string option = "[[option]]\nid = \"x\"\nlabel = \"X\"\ntype = \"boolean\"\n";
    // The path "delta" exists but is a folder, and it is reported as missing just like a name that
    // is not there. The two rows written out in full change a required key, which the helper keeps
    // fixed.
    struct Case {
        std::string tables;
        std::string message;
    } cases[] = {
        {disc("delta/game.vcdiff"), ""},
        {disc("delta/other.vcdiff"), "derived_disc patch asset is missing: delta/other.vcdiff"},
        {disc("delta"), "derived_disc patch asset is missing: delta"},
        {disc("../game.vcdiff"), "derived_disc patch path is unsafe"},
        {disc("delta/game.vcdiff", "kind = \"bsdiff\"\n"), "derived_disc kind must be vcdiff"},
        {"[[derived_disc]]\npatch = \"delta/game.vcdiff\"\npatch_sha256 = \"x\"\noutput_size = 1\noutput_sha256 = \"" +
             kSha + "\"\n",
         "derived_disc hashes must be lowercase SHA-256"},
        {"[[derived_disc]]\npatch = \"delta/game.vcdiff\"\npatch_sha256 = \"" + kSha +
             "\"\noutput_size = 0\noutput_sha256 = \"" + kSha + "\"\n",
         "derived_disc output_size must be positive"},
        {option + disc("delta/game.vcdiff", "when_option = \"x\"\n"),
         "derived_disc condition requires both when_option and when_value"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.fault(manifest_text(1, "", c.tables)), c.message) << c.tables;

    // The condition is written as a when table here, and the checks below find it in the same two
    // fields that when_option and when_value would name.
    ASSERT_EQ(f.fault(manifest_text(1, "", option + disc("delta/game.vcdiff", "when = { x = \"true\" }\n"))), "");
    const ModDerivedDisc& d = f.package.derived_discs[0];
    // No kind was given, so vcdiff is the default as well as the only accepted value.
    EXPECT_EQ(d.kind, "vcdiff");
    EXPECT_EQ(d.patch, std::filesystem::path(f.path()) / "delta/game.vcdiff");
    EXPECT_EQ(d.when_option, "x");
    EXPECT_EQ(d.when_value, "true");
    // The derived disc is the one that loaded above. Adding a [[feature]] table is what turns the
    // package into a feature-style one and gets it refused.
    EXPECT_EQ(f.fault(manifest_text(1, "", kFeatureA + disc("delta/game.vcdiff"))),
              "derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
}

}  // namespace KV_TEST_FILE

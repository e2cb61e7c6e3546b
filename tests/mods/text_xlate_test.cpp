// Text translation: the table files, strings replaced at guest calls, the fixed-address patches, the
// VRAM glyph patches and the diagnostic text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu/gr_backend.h"
#include "mods/sjis_transcode.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_session.h"
#include "mods/text_xlate_tables.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

using Bytes = std::vector<u8>;

// Guest addresses the tests use: strings well away from the scratch copies below the stack pointer.
constexpr u32 kString = 0x80100000;
// Lies 0x800 bytes above kString, so even the 512-byte strings put at kString, with their
// terminator, end well before it.
constexpr u32 kString2 = 0x80100800;
constexpr u32 kSp = 0x801FFF00;
// Where the tests expect the first copy of a call: 0x801FFF00 - 2304 = 0x801FF600. The figure has
// to match the scratch area that the dispatch hook takes below the stack pointer, otherwise the
// copy checks look at the wrong bytes.
constexpr u32 kScratch = kSp - 2304;

// Lower-case digits, two per byte with a leading zero, so 0x0A gives "0a". The buffer of three
// holds the two digits and the NUL.
std::string hex(const Bytes& b)
{
    std::string out;
    char two[3];
    for (u8 v : b) {
        std::snprintf(two, sizeof two, "%02x", v);
        out += two;
    }
    return out;
}

// "ひらがな" and "カタカナ" in Shift-JIS: kana the capture takes for Japanese text.
const Bytes kHiragana = {0x82, 0xD0, 0x82, 0xE7, 0x82, 0xAA, 0x82, 0xC8};
// Like kHiragana it holds eight bytes and no terminator. A test that puts either string in guest
// RAM has to add the end itself, and the table key is the hash of just these bytes.
const Bytes kKatakana = {0x83, 0x4A, 0x83, 0x5E, 0x83, 0x4A, 0x83, 0x69};

// Fixture around the one global translation state, g_xlate. That state outlives each test in the
// process, so counters such as hits and refused are compared with a value read beforehand, and the
// tables are emptied after each test.
struct TextXlate : testing::Test {
    CPUState cpu = {};
    TempDir dir;

    void SetUp() override
    {
        // PSX_LANG overrides the language given to load(), so a value from the developer's shell
        // would change which texts are loaded.
        unsetenv("PSX_LANG");
        unsetenv("PSX_XLATE_CAPTURE");
        test_machine_boot(&cpu, dir);
        // Register 29 is the stack pointer. It is set after the boot, so kScratch holds whatever
        // the boot left there. Tests that want no replacement lower it again.
        cpu.gpr[29] = kSp;
        g_xlate.capture_on = false;
    }
    void TearDown() override
    {
        // Later tests start from no tables.
        std::lock_guard<std::mutex> lock(g_xlate.mtx);
        // An empty folder name followed by a load leaves no entries, and g_xlate no longer points
        // into the temporary folder, which goes away with the fixture. Both steps happen under the
        // one lock.
        g_xlate.dir.clear();
        load_tables_locked();
    }
    // Writes one file into the translations folder under the temporary one. It may be called
    // several times in a test, since creating an existing folder is no error, but the files count
    // only from the next load.
    void table(const std::string& name, const std::string& text)
    {
        fs::create_directories(dir.file("translations"));
        test_write_file(dir.file("translations/" + name), text);
    }
    // Loads the tables for `lang`; the summary line it printed.
    std::string load(const std::string& lang = "en")
    {
        testing::internal::CaptureStderr();
        {
            std::lock_guard<std::mutex> lock(g_xlate.mtx);
            // Forgets the language of an earlier load. The lock ends with this inner block, so
            // text_xlate_init runs without it; std::mutex is not recursive, and holding it here
            // would deadlock if the callee took it too.
            g_xlate.lang = "";
        }
        text_xlate_init(dir.path(), lang);
        return testing::internal::GetCapturedStderr();
    }
    static void put(u32 address, const Bytes& bytes)
    {
        // The first mask turns a segment address into a physical one, 0x80100000 into 0x00100000,
        // and the second keeps it inside RAM. Masking each byte apart makes a run that crosses the
        // end of RAM wrap instead of leaving the array.
        for (size_t i = 0; i < bytes.size(); ++i)
            ram[((address + i) & 0x1FFFFFFF) & g_psx_ram_mask] = bytes[i];
    }
    static Bytes peek(u32 address, size_t n)
    {
        Bytes out(n);
        for (size_t i = 0; i < n; ++i)
            out[i] = ram[((address + i) & 0x1FFFFFFF) & g_psx_ram_mask];
        return out;
    }
    // A call with a0 = `a0` (and a1 when given); the sweeps do not run on it.
    void call(u32 a0, u32 a1 = 0)
    {
        // The sweeps belong to a call that finds the counter at a multiple of 512. Stepping 1024
        // to 1025 keeps fixed-address patches out of tests that look only at the arguments.
        if (g_xlate.calls % 512 == 0)
            g_xlate.calls++;
        // Registers 4 and 5 are the first two arguments. A replaced string shows as a changed
        // pointer in the same register after the call, which is how the tests read the result.
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        text_xlate_on_dispatch(&cpu, 0x80020000);
    }
    // The next call runs the sweeps.
    void sweep_call()
    {
        // Rounds up to the next multiple of 512: 1025 becomes 1536, while 1024 stays. The argument
        // registers are cleared, so this call carries no string and only the sweeps have an
        // effect.
        g_xlate.calls = (g_xlate.calls + 511) / 512 * 512;
        cpu.gpr[4] = cpu.gpr[5] = cpu.gpr[6] = cpu.gpr[7] = 0;
        text_xlate_on_dispatch(&cpu, 0x80020000);
    }
    // Runs one diagnostic query and returns its text. The query returns the length of the whole
    // text even when the buffer was too small, so a return value equal to the length found in the
    // buffer shows that it fitted.
    std::string json(const char* sub, int size = 1 << 20)
    {
        std::string buf(static_cast<size_t>(size), '\0');
        const int n = text_xlate_debug_json(sub, buf.data(), size);
        buf.resize(std::strlen(buf.c_str()));
        EXPECT_EQ(n, static_cast<int>(buf.size())) << "nothing was cut";
        return buf;
    }
};

// One [[entry]] table in TOML. The text goes in unescaped, so a caller writes "A\\nB" in C++ to
// hand the TOML parser the escape \n. Further keys, one per line, go in `extra`.
std::string entry(const Bytes& src, const std::string& en, const std::string& extra = "")
{
    return "[[entry]]\nsrc_hex = \"" + hex(src) + "\"\nen = \"" + en + "\"\n" + extra + "\n";
}

// --- Conversion ---

TEST(SjisTranscode, FullWidthFormsOfEveryCharacterKind)
{
    struct Case {
        const char* what;
        std::string text;
        Bytes high_first;
    } cases[] = {
        {"a capital letter", "A", {0x82, 0x60}},
        {"a small letter and a digit", "z0", {0x82, 0x9A, 0x82, 0x4F}},
        {"the full-width capital A folds to the letter", "\xEF\xBC\xA1", {0x82, 0x60}},
        {"the ideographic space is a blank", "\xE3\x80\x80", {0x81, 0x40}},
        {"an accented letter is a blank", "\xC3\xA9", {0x81, 0x40}},
        {"punctuation of the table", "!?@_", {0x81, 0x49, 0x81, 0x48, 0x81, 0x97, 0x81, 0x51}},
        {"signs without a form are blanks", "#~", {0x81, 0x40, 0x81, 0x40}},
        {"a four-byte form reads as four blanks", "\xF0\x9F\x98\x80", Bytes(8, 0)},
        {"line breaks stay single bytes", "A\nB\r\f", {0x82, 0x60, 10, 0x82, 0x61, 13, 12}},
    };
    for (Case& c : cases) {
        // Eight zero bytes in a row of the table only mark the four-blank case; the real
        // expectation, 0x81 0x40 four times, is put in here. This is why the loop variable is not
        // const.
        if (c.high_first == Bytes(8, 0))
            c.high_first = {0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40};
        EXPECT_EQ(sj_transcode(c.text, false), c.high_first) << c.what;
    }
    EXPECT_EQ(sj_transcode("A", true), (Bytes{0x60, 0x82})) << "low byte first";
}

// Labels and messages are made with the low byte first: A is 0x8260 and is stored as 60 82. A
// label's width counts bytes, and a character takes two.
TEST(SjisTranscode, LabelsFillTheirWidthWithWholeCharacters)
{
    EXPECT_EQ(sjis_label("ABCD", 7), (Bytes{0x60, 0x82, 0x61, 0x82, 0x62, 0x82})) << "a width of 7 takes three";
    EXPECT_EQ(sjis_label("A", 6), (Bytes{0x60, 0x82, 0x40, 0x81, 0x40, 0x81})) << "padded with blanks";
    EXPECT_EQ(sjis_label("A\n", 4), (Bytes{0x60, 0x82, 0x40, 0x81})) << "a line feed is a blank in a label";
    EXPECT_TRUE(sjis_label("A", 1).empty());
    // A message turns line breaks into two-byte codes of the game: \n becomes 0xFFFE, \r 0xFC10
    // and \f 0xFC30, each stored low byte first.
    EXPECT_EQ(sjis_message("A\nB\r\f"), (Bytes{0x60, 0x82, 0xFE, 0xFF, 0x61, 0x82, 0x10, 0xFC, 0x30, 0xFC}));
}

TEST(HexFields, PairsOfDigitsOrNothing)
{
    // The digits are read in pairs. A lone last digit is dropped, so "82a0F" gives 82 A0, but one
    // pair that is not two hex digits empties the whole result: "82 60" fails at the pair of blank
    // and 6.
    struct Case {
        const char* text;
        Bytes bytes;
    } cases[] = {
        {"8260", {0x82, 0x60}}, {"82a0F", {0x82, 0xA0}}, {"82 60", {}}, {"0x82", {}}, {"8", {}}, {"", {}}, {"8g", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex_to_bytes(c.text), c.bytes) << c.text;
    // Two bytes make one halfword, the first being the low one: 01 02 gives 0x0201.
    EXPECT_EQ(hex_to_halfwords("01020304"), (std::vector<u16>{0x0201, 0x0403}));
    EXPECT_TRUE(hex_to_halfwords("010203").empty()) << "an odd number of bytes";
    EXPECT_TRUE(hex_to_halfwords("").empty());
}

// --- Loading ---

TEST_F(TextXlate, TheLaterFileOfTwoWinsAndBothAreCounted)
{
    // Written in the reverse of name order, so a loader that took the files as they were created
    // would end with "First". Both entries count in the summary though they share one key in the
    // table.
    table("b.toml", entry(kHiragana, "Second"));
    table("a.toml", entry(kHiragana, "First"));
    const std::string line = load();
    EXPECT_EQ(line, "[xlate] loaded 2 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 2 file(s) in " +
                        dir.file("translations") + " (lang=en apply=on)\n");
    const auto it = g_xlate.table.find(xlate_string_hash(kHiragana.data(), kHiragana.size()));
    ASSERT_NE(it, g_xlate.table.end());
    EXPECT_EQ(it->second.text, "Second") << "files are read in name order";
}

TEST_F(TextXlate, EntryFieldsAndWhatDropsAnEntry)
{
    // Seven entries, of which four load as French: "English", "Cinq", "Deux" and "Rien". An empty
    // fr, a source with a blank in it and a source that is a number each drop their entry. "Rien"
    // also has a ram_addr, which makes it the one in-place message. The stray entry_count key does
    // no harm.
    table("t.toml", "[[entry]]\nsrc_hex = \"82d082e7\"\nen = \"Kept\"\nfr = \"\"\n"     // fr present but empty
                    "[[entry]]\nsrc_hex = \"82e782aa\"\nen = \"English\"\n"             // no fr: en
                    "[[entry]]\nsrc_hex = \"82aa8\"\nfr = \"Cinq\"\nterm = \"Ffff\"\n"  // five digits
                    "[[entry]]\nsrc_hex = \"82aa 82c8\"\nfr = \"Blank\"\n"              // a blank inside
                    "[[entry]]\nsrc_hex = \"82c882d0\"\nfr = \"Deux\"\nterm = \"ffff\"\n"
                    "[[entry]]\nsrc_hex = \"82c882e7\"\nfr = \"Rien\"\nterm = \"none\"\nram_addr = 0x80100000\n"
                    "[[entry]]\nsrc_hex = 5\nfr = \"Wrong type\"\n"
                    "entry_count = 3\n");
    const std::string line = load("fr");
    EXPECT_NE(line.find("loaded 4 entries + 0 glyph-labels + 0 vram-patches + 1 msg-inplace from 1 file(s)"),
              std::string::npos)
        << line;
    // Finds an entry by the hash of its source bytes and gives its terminator mode: 0 for none, 1
    // for NUL, which is also the default, 2 for ffff, and -1 when the entry was dropped.
    auto term_of = [](const Bytes& src) -> int {
        const auto it = g_xlate.table.find(xlate_string_hash(src.data(), src.size()));
        return it == g_xlate.table.end() ? -1 : static_cast<int>(it->second.term);
    };
    EXPECT_EQ(term_of({0x82, 0xD0, 0x82, 0xE7}), -1) << "the language's key is present but empty";
    EXPECT_EQ(term_of({0x82, 0xE7, 0x82, 0xAA}), 1) << "\"en\" stands in for an absent key";
    EXPECT_EQ(term_of({0x82, 0xAA}), 1) << "five digits give two bytes; \"Ffff\" is no ffff";
    EXPECT_EQ(term_of({0x82, 0xC8, 0x82, 0xD0}), 2);
    EXPECT_EQ(term_of({0x82, 0xC8, 0x82, 0xE7}), 0);
    ASSERT_EQ(g_xlate.msg_inplace.size(), 1u);
    EXPECT_EQ(g_xlate.msg_inplace[0].addr, 0x80100000u);
}

TEST_F(TextXlate, GlyphLabelsVramPatchesAndSeparators)
{
    // A patch 30 wide and 2 high has 60 pixels of four hex digits each, so 240 digits.
    const std::string pixels30(30 * 2 * 4, '0');
    // Only the first label loads: the second has a width of 3 for a source of 4 bytes, and the
    // third has address 0. Of the patches only the one at x 994 loads, as 994 + 30 = 1024 just
    // reaches the right edge of VRAM; the last has one replacement pixel for 60. The separator at
    // address 0 is dropped as well.
    table("t.toml", "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"82d082e7\"\nen = \"HP\"\n"
                    "[[glyph_label]]\naddr = 0x80100100\nsrc_hex = \"82d082e7\"\nen = \"HP\"\nwidth = 3\n"
                    "[[glyph_label]]\naddr = 0\nsrc_hex = \"82d0\"\nen = \"HP\"\n"
                    "[[vram_patch]]\nx = 1000\ny = 0\nw = 30\nh = 2\nsrc_hex = \"" +
                        pixels30 + "\"\nen_hex = \"" + pixels30 +
                        "\"\n"
                        "[[vram_patch]]\nx = 994\ny = 0\nw = 30\nh = 2\nsrc_hex = \"" +
                        pixels30 + "\"\nen_hex = \"" + pixels30 +
                        "\"\n"
                        "[[vram_patch]]\nx = 0\ny = 0\nw = 30\nh = 2\nsrc_hex = \"" +
                        pixels30 + "\"\nen_hex = \"0000\"\n" +
                        "[[msg_sep]]\naddr = 0x80100200\n[[msg_sep]]\naddr = 0\n");
    const std::string line = load();
    EXPECT_NE(line.find("loaded 0 entries + 1 glyph-labels + 1 vram-patches + 0 msg-inplace"), std::string::npos)
        << line;
    ASSERT_EQ(g_xlate.glyph_labels.size(), 1u);
    EXPECT_EQ(g_xlate.glyph_labels[0].width, 4u) << "a label without width takes the source's length";
    ASSERT_EQ(g_xlate.vram_patches.size(), 1u);
    EXPECT_EQ(g_xlate.vram_patches[0].x, 994) << "x 1000 with w 30 leaves VRAM";
    EXPECT_EQ(g_xlate.msg_seps.size(), 1u);
    EXPECT_EQ(g_xlate.glyph_pending, 1);
    EXPECT_EQ(g_xlate.msg_sep_pending, 1);
}

TEST_F(TextXlate, AnInactiveLanguageLoadsStringsAndArmsNothing)
{
    // The same file holds a string and a label, which shows the difference: the string is still
    // read into the table for "jp", while the label is skipped.
    table("t.toml", entry(kHiragana, "Text") + "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"82d0\"\nen = \"HP\"\n");
    table("broken.toml", "[[entry]\nsrc_hex = ");
    table("notes.txt", entry(kKatakana, "Not a table"));
    const std::string line = load("jp");
    EXPECT_EQ(line, "[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s) in " +
                        dir.file("translations") + " (lang=jp apply=off)\n")
        << "the broken file and the text file are not counted";
    EXPECT_FALSE(g_xlate.apply_armed);
    EXPECT_EQ(g_xlate.table.size(), 1u);
    EXPECT_TRUE(g_xlate.glyph_labels.empty());
}

TEST_F(TextXlate, NoFolderPrintsNothingAndArmsNothing)
{
    EXPECT_EQ(load(), "");
    EXPECT_FALSE(g_xlate.apply_armed);
    EXPECT_EQ(text_xlate_dispatch_slot(), nullptr) << "the dispatches pay nothing";
    // The link exists but its target does not, so a check that looked at the link itself would
    // take it for a folder.
    fs::create_symlink(dir.file("gone"), dir.file("translations"));
    EXPECT_EQ(load(), "") << "a link to nothing is no folder either";
}

TEST_F(TextXlate, TheEnvironmentsLanguageWinsAndAChangeReloads)
{
    // The entry has neither "fr" nor "en" to fall back on, so it loads for German and is dropped
    // for French. The count in the summary therefore tells which language the tables were read
    // for.
    table("t.toml", "[[entry]]\nsrc_hex = \"" + hex(kHiragana) + "\"\nde = \"Deutsch\"\n");
    setenv("PSX_LANG", "de", 1);
    const std::string first = load("en");
    EXPECT_NE(first.find("loaded 1 entries"), std::string::npos) << first;
    EXPECT_NE(first.find("(lang=de apply=on)"), std::string::npos) << first;
    testing::internal::CaptureStderr();
    text_xlate_set_language("fr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "PSX_LANG still wins: nothing changes";
    unsetenv("PSX_LANG");
    testing::internal::CaptureStderr();
    // With PSX_LANG gone the argument counts, and the change from de to fr reads the tables again.
    // No entry is left for French, so nothing is armed.
    text_xlate_set_language("fr");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("loaded 0 entries"), std::string::npos);
    EXPECT_FALSE(g_xlate.apply_armed);
}

// --- Replacement at calls ---

TEST_F(TextXlate, ATranslationTakesTheGameStringsTerminatorKind)
{
    // The first two sources get the same translation, "A", a line feed and "B", so any difference
    // between their copies comes from how the game's string ends.
    const Bytes ffff_ended = {0x82, 0xD0, 0x82, 0xE7, 0xFF, 0xFF};
    const Bytes nul_ended = {0x82, 0xAA, 0x82, 0xC8, 0x00};
    // A line the boot program prints through the console's printf, line feed and all.
    const std::string line = "pad: buffers set up\n";
    const Bytes printed(line.begin(), line.end());
    table("t.toml", entry({0x82, 0xD0, 0x82, 0xE7}, "A\\nB") + entry({0x82, 0xAA, 0x82, 0xC8}, "A\\nB") +
                        entry(kKatakana, "C", "term = \"none\"") + entry(printed, "Pads\\n"));
    load();
    struct Case {
        const char* what;
        Bytes string;
        Bytes copy;
    } cases[] = {
        {"ended by 0xFF 0xFF: the line feed is the game's",
         ffff_ended,
         {0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF}},
        {"ended by NUL: the line feed stays one", nul_ended, {0x82, 0x60, 10, 0x82, 0x61, 0x00}},
        {"a printed line: its translation, ended as a line",
         [&] {
             Bytes b = printed;
             b.push_back(0);
             return b;
         }(),
         {0x82, 0x6F, 0x82, 0x81, 0x82, 0x84, 0x82, 0x93, 10, 0x00}},
        {"\"none\" still ends with a NUL",
         {0x83, 0x4A, 0x83, 0x5E, 0x83, 0x4A, 0x83, 0x69, 0xFF, 0xFF},
         {0x82, 0x62, 0x00}},
    };
    for (const Case& c : cases) {
        // Each case starts from the same surroundings: a zero before the string and 0xEE over the
        // scratch area. Without the filler, a copy left by the case before could pass for a new
        // one.
        put(kString - 1, {0});
        put(kString, c.string);
        put(kScratch, Bytes(16, 0xEE));
        const u64 hits = g_xlate.hits;
        // One string in the call, so its copy goes to the start of the scratch area each time and
        // a0 is moved there.
        call(kString);
        EXPECT_EQ(cpu.gpr[4], kScratch) << c.what;
        EXPECT_EQ(peek(kScratch, c.copy.size()), c.copy) << c.what;
        EXPECT_EQ(peek(kString, c.string.size()), c.string) << "the game's own string stays: " << c.what;
        EXPECT_EQ(g_xlate.hits, hits + 1) << c.what;
        // The copy is in the scratch ring now: a later call with the copy leaves it.
        call(kScratch);
        EXPECT_EQ(cpu.gpr[4], kScratch) << c.what;
    }
}

TEST_F(TextXlate, TwoArgumentsOfOneCallGetCopiesOfTheirOwn)
{
    table("t.toml", entry(kHiragana, "One") + entry(kKatakana, "Two"));
    load();
    // The kana constants have no end of their own; the NUL is put right behind each of them. Both
    // strings must be in place before the call, since one call looks at both arguments.
    put(kString, kHiragana);
    put(kString + kHiragana.size(), {0});
    put(kString2, kKatakana);
    put(kString2 + kKatakana.size(), {0});
    call(kString, kString2);
    EXPECT_NE(cpu.gpr[4], cpu.gpr[5]);
    // Three letters take six bytes, high byte first here, and the seventh is the NUL: "One" is
    // 0x826E, 0x828E, 0x8285.
    EXPECT_EQ(peek(cpu.gpr[4], 7), (Bytes{0x82, 0x6E, 0x82, 0x8E, 0x82, 0x85, 0x00}));
    EXPECT_EQ(peek(cpu.gpr[5], 7), (Bytes{0x82, 0x73, 0x82, 0x97, 0x82, 0x8F, 0x00}));
}

// A translation is never translated again: a string inside any of the last copies' slots is left alone.
TEST_F(TextXlate, StringsInsideARecentCopyAreLeftAlone)
{
    table("t.toml", entry(kHiragana, "One") + entry(kKatakana, "Two"));
    load();
    put(kString, kHiragana);
    put(kString + 8, {0});
    call(kString);
    ASSERT_EQ(cpu.gpr[4], kScratch);
    // A slot is 516 bytes long, so offset 515 is its last byte and 516 the first one outside. The
    // katakana string has an entry in the table, so only its place can keep it from being
    // replaced.
    for (u32 inside : {kScratch + 100, kScratch + 515}) {
        put(inside, kKatakana);
        put(inside + 8, {0});
        call(inside);
        EXPECT_EQ(cpu.gpr[4], inside) << std::hex << inside;
    }
    put(kScratch + 516, kKatakana);
    put(kScratch + 524, {0});
    call(kScratch + 516);
    EXPECT_NE(cpu.gpr[4], kScratch + 516) << "past the slot";
}

TEST_F(TextXlate, WhatAStringMustBeToBeReplaced)
{
    // 511 characters and a NUL fill exactly the 512 bytes that the scan reads. One character more
    // moves the NUL to offset 512, out of reach.
    Bytes long_text;
    for (int i = 0; i < 511; ++i)
        long_text.push_back(static_cast<u8>('a' + i % 26));
    Bytes unterminated = long_text;
    unterminated.push_back('z');
    const Bytes with_bell = {0x82, 0xD0, 0x07, 0x82, 0xE7, 0x82, 0xAA};
    const Bytes with_0x10 = {0x82, 0xD0, 0x10, 0x82, 0xE7, 0x82, 0xAA};
    const Bytes short_text = {'a', 'b'};
    // Every string here has an entry, also those that must be left alone, so a pointer that stays
    // shows the string was turned down and not merely unknown.
    table("t.toml", entry(long_text, "Long") + entry(unterminated, "Unterminated") + entry(with_bell, "Bell") +
                        entry(with_0x10, "Sixteen") + entry(short_text, "Short"));
    load();
    struct Case {
        const char* what;
        Bytes string;
        bool replaced;
    } cases[] = {
        {"511 bytes and a NUL", long_text, true},
        {"512 bytes without a terminator in reach", unterminated, false},
        {"a 0x07 byte in a NUL-ended string", with_bell, false},
        {"a 0x10 byte is a control code of the game's", with_0x10, true},
        {"two characters are too few", short_text, false},
    };
    for (const Case& c : cases) {
        put(kString, c.string);
        put(kString + static_cast<u32>(c.string.size()), {0});
        if (!c.replaced && c.string == unterminated)
            put(kString + 512, {0});  // a NUL past the 512 bytes the scan reads
        call(kString);
        EXPECT_EQ(cpu.gpr[4] != kString, c.replaced) << c.what;
    }
}

TEST_F(TextXlate, ALowStackPointerReplacesNothingButCaptureGoesOn)
{
    table("t.toml", entry(kHiragana, "Text"));
    load();
    g_xlate.capture_on = true;
    put(kString - 1, {0});
    put(kString, kHiragana);
    put(kString + 8, {0});
    // Too low for a scratch area below it. The dispatch still looks the string up, so the capture
    // record can say that a translation exists although a0 keeps pointing at the game's text.
    cpu.gpr[29] = 0x80000FF8;
    call(kString);
    EXPECT_EQ(cpu.gpr[4], kString);
    // The capture map uses the same key as the table, the hash of the bytes without their
    // terminator. The recorded pc is the target that call() passes.
    const auto it = g_xlate.inv.find(xlate_string_hash(kHiragana.data(), kHiragana.size()));
    ASSERT_NE(it, g_xlate.inv.end());
    EXPECT_TRUE(it->second.translated);
    EXPECT_EQ(it->second.term, 1u);
    EXPECT_EQ(it->second.pc, 0x80020000u);
}

TEST_F(TextXlate, ATranslationWithNoRoomIsNotWrittenAndIsCounted)
{
    // 300 letters become 600 bytes in full-width form. The whole translation is refused, not cut:
    // a0 stays, and the marker bytes in the scratch area show that not even a part was written.
    table("t.toml", entry(kHiragana, std::string(300, 'x')));
    load();
    put(kString, kHiragana);
    put(kString + 8, {0});
    put(kScratch, Bytes(4, 0xEE));
    const u64 refused = g_xlate.refused;
    call(kString);
    EXPECT_EQ(cpu.gpr[4], kString) << "600 bytes do not fit a slot of 516";
    EXPECT_EQ(peek(kScratch, 4), Bytes(4, 0xEE));
    EXPECT_EQ(g_xlate.refused, refused + 1);
}

// The two switches are read once per process, at their first use, so each case runs in a fresh process of
// this program (a fork would keep what the parent's earlier tests read): the outer run starts it with
// KV_XLATE_SWITCH_CASE set and checks its exit code.
TEST_F(TextXlate, TheByteOrderAndNulSwitches)
{
    const Bytes with_bell = {0x82, 0xD0, 0x07, 0x82, 0xE7, 0x82, 0xAA};
    table("t.toml", entry(kHiragana, "A") + entry(with_bell, "B"));
    // The inner run. The table was written above, before this branch, because the new process has
    // its own fixture and folder. It leaves through _exit with its answer as the code.
    if (std::getenv("KV_XLATE_SWITCH_CASE")) {
        load();
        put(kString, kHiragana);
        put(kString + 8, {0});
        call(kString);
        // A is 60 82 with the low byte first. Were the string not replaced, a0 would still point
        // at 82 D0 and this would be false.
        const bool low_first = peek(cpu.gpr[4], 2) == Bytes{0x60, 0x82};
        put(kString, with_bell);
        put(kString + 7, {0});
        call(kString);
        // _exit does not flush the C streams, so without this line buffered output would be
        // missing from the message of a failing case.
        std::fflush(nullptr);
        // Bit 0 says the low byte came first, bit 1 that the string with the 0x07 byte was
        // replaced. The outer run compares the whole code, so each switch must also leave the
        // other behaviour alone.
        _exit((low_first ? 1 : 0) | (cpu.gpr[4] != kString ? 2 : 0));
    }
    struct Case {
        const char* env;
        int code;
    } cases[] = {{"PSX_XLATE_LE=1", 1}, {"PSX_XLATE_ALLOW_NUL=1x", 2}, {"PSX_XLATE_LE=0", 0}};
    for (const Case& c : cases) {
        const ChildResult r = run_in_child(
            [] {
                // The filter has to name this very test. After a rename no test would match, the
                // inner run would end with 0, and the "PSX_XLATE_LE=0" case would pass without
                // checking anything.
                const char* argv[] = {"mods_tests", "--gtest_filter=TextXlate.TheByteOrderAndNulSwitches", nullptr};
                execv("/proc/self/exe", const_cast<char* const*>(argv));
                // Reached only when execv fails; 127 is none of the expected codes.
                return 127;
            },
            "", {c.env, "KV_XLATE_SWITCH_CASE=1"});
        EXPECT_EQ(r.exit_code, c.code) << c.env << "\n" << r.out << r.err;
    }
}

TEST_F(TextXlate, TheCaptureMapStopsAtSixtyThousandStrings)
{
    // Runs in a child, so the filled map goes away with it and later tests in this process do not
    // find it full.
    ChildResult r = run_in_child([this] {
        g_xlate.capture_on = true;
        cpu.gpr[29] = 0x80000FF8;
        // Earlier tests may have left strings in the map. The loop makes one string more than the
        // room that remains.
        const size_t before = g_xlate.inv.size();
        // Distinct kana strings: four kana of 0x82 0x9F-0xF1 and a kanji (lead 0x88) count.
        u32 made = 0;
        for (u32 n = 0; made < kXlateCaptureMax + 1 - before; ++n) {
            // n is spread over three second bytes in base 80, from 0x9F to 0xEE, which gives 80 *
            // 80 * 80 = 512000 different strings, far more than the loop needs.
            const Bytes s = {0x82, static_cast<u8>(0x9F + n % 80),        0x82, static_cast<u8>(0x9F + n / 80 % 80),
                             0x88, static_cast<u8>(0x9F + n / 6400 % 80), 0x82, 0xA0,
                             0x00};
            put(kString, s);
            call(kString);
            ++made;
        }
        if (g_xlate.inv.size() != kXlateCaptureMax)
            return 1;
        // A string already in the map keeps counting.
        const CapturedString& any = g_xlate.inv.begin()->second;
        Bytes again(any.sample, any.sample + any.sample_len);
        again.push_back(0);
        // `any` refers to the live record in the map, so the old count must be copied before the
        // call raises it.
        const u64 count = any.count;
        put(kString, again);
        call(kString);
        return any.count == count + 1 ? 0 : 2;
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// --- Fixed-address patches ---

TEST_F(TextXlate, GlyphLabelsAreWrittenWithinTheirWidth)
{
    // The sources are four bytes each and the widths 7, 6, 6 and, by default, 4. The labels thus
    // take three, three, three and two characters.
    table("t.toml", "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"82d082e7\"\nen = \"ABCD\"\nwidth = 7\n"
                    "[[glyph_label]]\naddr = 0x80100010\nsrc_hex = \"82d082e7\"\nen = \"ABCDE\"\nwidth = 6\n"
                    "[[glyph_label]]\naddr = 0x80100020\nsrc_hex = \"82d082e7\"\nen = \"A\"\nwidth = 6\n"
                    "[[glyph_label]]\naddr = 0x80100030\nsrc_hex = \"82d082e7\"\nen = \"Later\"\n");
    load();
    // The 0x55 bytes behind each source show where the writing stops. A label may go past its
    // source up to its width, but not past that.
    for (u32 a : {0x80100000u, 0x80100010u, 0x80100020u})
        put(a, {0x82, 0xD0, 0x82, 0xE7, 0x55, 0x55, 0x55, 0x55});
    put(0x80100030, {0, 0, 0, 0});
    sweep_call();
    EXPECT_EQ(peek(0x80100000, 8), (Bytes{0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x55, 0x55})) << "the seventh byte stays";
    EXPECT_EQ(peek(0x80100010, 8), (Bytes{0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x55, 0x55})) << "cut";
    EXPECT_EQ(peek(0x80100020, 8), (Bytes{0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0x55, 0x55})) << "padded";
    EXPECT_EQ(g_xlate.glyph_pending, 1) << "the label whose bytes are not there yet";
    // A pending label is looked at again by each sweep, so it is written once the game has loaded
    // its bytes. With a width of 4, "Later" is cut to "La": 0x826B, 0x8281.
    put(0x80100030, {0x82, 0xD0, 0x82, 0xE7});
    sweep_call();
    EXPECT_EQ(peek(0x80100030, 4), (Bytes{0x6B, 0x82, 0x81, 0x82}));
    EXPECT_EQ(g_xlate.glyph_pending, 0);
}

TEST_F(TextXlate, InPlaceMessagesStayWithinTheirSource)
{
    // Four in-place messages, one per rule: no padding, padding, cutting, and a source that is not
    // there yet. The room is the length of the source: 8, 8, 6 and 4 bytes.
    table("t.toml", entry(kHiragana, "AB", "term = \"none\"\nram_addr = 0x80100000") +
                        entry(kKatakana, "A", "term = \"ffff\"\nram_addr = 0x80100010") +
                        entry({0x82, 0xD0, 0x82, 0xE7, 0x82, 0xAA}, "ABCDEF", "ram_addr = 0x80100020") +
                        entry({0x83, 0x4A, 0x83, 0x5E}, "X", "ram_addr = 0x80100030"));
    load();
    put(0x80100000, kHiragana);
    put(0x80100010, kKatakana);
    put(0x80100018, {0x33, 0x33});
    put(0x80100020, {0x82, 0xD0, 0x82, 0xE7, 0x82, 0xAA, 0x77});
    put(0x80100030, {0x11, 0x11, 0x11, 0x11});
    sweep_call();
    // Only the four bytes of "AB" are written; the last four are still the game's own.
    EXPECT_EQ(peek(0x80100000, 8), (Bytes{0x60, 0x82, 0x61, 0x82, 0x82, 0xAA, 0x82, 0xC8}))
        << "mode none: no padding, no terminator";
    EXPECT_EQ(peek(0x80100010, 10), (Bytes{0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x33, 0x33}))
        << "padded to the whole source, with no terminator past it";
    EXPECT_EQ(peek(0x80100020, 7), (Bytes{0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x77}))
        << "cut to the source; the byte after it stays";
    EXPECT_EQ(g_xlate.msg_inplace_pending, 1) << "the changed source waits";
    put(0x80100030, {0x83, 0x4A, 0x83, 0x5E, 0x00});
    sweep_call();
    EXPECT_EQ(peek(0x80100030, 5), (Bytes{0x77, 0x82, 0x40, 0x81, 0x00}));
    EXPECT_EQ(g_xlate.msg_inplace_pending, 0);
}

TEST_F(TextXlate, SeparatorsBecomeTerminatorsOnceTheBlankIsThere)
{
    // The separator lies at an odd address, so the two bytes have to be compared one by one and
    // not as an aligned halfword.
    table("t.toml",
          "[[msg_sep]]\naddr = 0x80100001\n[[glyph_label]]\naddr = 0x80100100\nsrc_hex = \"8140\"\nen = \"A\"\n");
    load();
    // At 0x80100001 this reads 40 82, which is not the blank 40 81, so the separator waits.
    // Putting 0x81 at the next address completes it, and only those two bytes become FF FF.
    put(0x80100000, {0x00, 0x40, 0x82, 0x00});
    sweep_call();
    EXPECT_EQ(g_xlate.msg_sep_pending, 1);
    put(0x80100002, {0x81});
    sweep_call();
    EXPECT_EQ(peek(0x80100000, 4), (Bytes{0x00, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(g_xlate.msg_sep_pending, 0);
}

TEST_F(TextXlate, VramPatchesNeedTheWholeGlyphInTheUpload)
{
    // In the source and the replacement alike both bytes of a pixel are equal, so the expected
    // values read the same in either byte order.
    const std::string glyph = "11112222333344445555666677778888";  // 4x2 pixels
    table("t.toml", "[[vram_patch]]\nx = 100\ny = 10\nw = 4\nh = 2\nsrc_hex = \"" + glyph +
                        "\"\nen_hex = \"aaaabbbbccccddddeeeeffff00000101\"\n");
    load();
    const std::vector<u16> expected = hex_to_halfwords(glyph);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            gr_vram_write(100 + i, 10 + j, expected[static_cast<size_t>(j * 4 + i)]);
    // Covers x 100 and 101 only, while the glyph reaches to 103. The pixels themselves are all in
    // VRAM already, so it is the rectangle that holds the patch back.
    text_xlate_vram_upload(100, 10, 2, 2);
    EXPECT_EQ(gr_vram_read(100, 10), 0x1111) << "half the glyph was uploaded";
    // The vpatch query is no mere report: it tries the patches at once, without an upload, and
    // this is what draws the replacement checked below.
    EXPECT_NE(
        json("vpatch").find("{\"applied_now\":1,\"patches\":[{\"x\":100,\"y\":10,\"w\":4,\"h\":2,\"applied\":1}]}"),
        std::string::npos);
    EXPECT_EQ(gr_vram_read(100, 10), 0xAAAA);
    EXPECT_EQ(gr_vram_read(103, 11), 0x0101);
    text_xlate_vram_upload(0, 0, 1024, 512);
    EXPECT_EQ(g_xlate.vram_patches[0].applied, 1u) << "a glyph showing the replacement no longer matches";
    for (int i = 0; i < 4; ++i)
        gr_vram_write(100 + i, 10, expected[static_cast<size_t>(i)]);
    for (int i = 0; i < 4; ++i)
        gr_vram_write(100 + i, 11, expected[static_cast<size_t>(4 + i)]);
    // The rectangle spans x 96 to 103 and y 8 to 15. It contains the glyph whole, with its right
    // edge exactly on the last column. The original pixels are back, so the patch applies a second
    // time.
    text_xlate_vram_upload(96, 8, 8, 8);
    EXPECT_EQ(g_xlate.vram_patches[0].applied, 2u) << "the game uploaded the glyph again";
}

// --- Diagnostics ---

TEST_F(TextXlate, StatsAfterAReloadShowTheLabelsPendingAgain)
{
    table("t.toml", "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"82d0\"\nen = \"A\"\n");
    load();
    put(0x80100000, {0x82, 0xD0});
    sweep_call();
    EXPECT_NE(json("stats").find("\"glyph_labels\":1,\"glyph_patched\":1,\"glyph_pending\":0"), std::string::npos);
    testing::internal::CaptureStderr();
    // The reload reads the labels anew and forgets that one was written. RAM still holds the
    // replacement and not the source bytes, so the label stays pending. "entries" counts strings
    // only, hence 0 with one label loaded.
    EXPECT_EQ(json("reload"), "{\"reloaded\":true,\"entries\":0}");
    testing::internal::GetCapturedStderr();
    const std::string stats = json(nullptr);
    // rfind with position 0 tests for a prefix. It also shows that a null query name gives the
    // stats.
    EXPECT_EQ(stats.rfind("{\"lang\":\"en\",\"apply\":true,\"capture\":false,\"table_entries\":0,", 0), 0u) << stats;
    EXPECT_NE(stats.find("\"glyph_labels\":1,\"glyph_patched\":0,\"glyph_pending\":1"), std::string::npos) << stats;
}

TEST_F(TextXlate, TextsInTheDiagnosticsAreEscaped)
{
    table("t.toml", "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"82d0\"\nen = \"a\\\"b\\\\c\\n\\u0001\"\n");
    load();
    EXPECT_EQ(json("glyph"),
              "[{\"addr\":\"80100000\",\"width\":2,\"patched\":false,\"en\":\"a\\\"b\\\\c\\n\\u0001\"}]");
}

TEST_F(TextXlate, ASmallBufferIsFilledToItsSizeAndNoFurther)
{
    g_xlate.capture_on = true;
    cpu.gpr[29] = 0x80000FF8;
    // Eight strings that differ in their second byte, from 0xA0 to 0xA7. None has an entry in the
    // tables, so they are listed with "xl" false.
    for (u8 n = 0; n < 8; ++n) {
        put(kString, {0x82, static_cast<u8>(0xA0 + n), 0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x00});
        call(kString);
    }
    const std::string full = json("all");
    EXPECT_NE(full.find("\"len\":8,\"count\":1,\"term\":\"nul\",\"xl\":false,\"hex\":\"82a082a082a282a4\"}"),
              std::string::npos)
        << full;
    std::vector<char> buf(700, '#');
    // The list leaves room for a whole object: in 700 bytes only the objects begun within 188 of the start.
    const int listed = text_xlate_debug_json("all", buf.data(), 700);
    EXPECT_LT(listed, 700);
    // A list cut short is still closed: whole objects as in the full text, then "]". The last
    // character is therefore compared apart from the rest.
    EXPECT_EQ(std::string(buf.data()), full.substr(0, static_cast<size_t>(listed - 1)) + "]");
    // A text that does not fit is cut at the size, the NUL inside it.
    const std::string stats = json("stats");
    buf.assign(700, '#');
    // Stats, unlike a list, is cut in mid-text, and the return value is the length of the full
    // text, so a caller can see that something was lost. 100 bytes hold 99 characters and the NUL.
    EXPECT_EQ(text_xlate_debug_json("stats", buf.data(), 100), static_cast<int>(stats.size()));
    EXPECT_EQ(std::string(buf.data()), stats.substr(0, 99));
    EXPECT_EQ(std::string(buf.begin() + 100, buf.end()), std::string(600, '#')) << "nothing past the size";
    buf.assign(700, '#');
    // One byte has room for the NUL alone. The byte after it must keep its filler.
    EXPECT_EQ(text_xlate_debug_json("all", buf.data(), 1), 2) << "\"[]\" would take two";
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '#');
    // A null buffer or a size of 0 gives 0, not the length that would be needed.
    EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 10), 0);
    EXPECT_EQ(text_xlate_debug_json("stats", buf.data(), 0), 0);
}

}  // namespace KV_TEST_FILE

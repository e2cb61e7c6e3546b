// The lobby's ignore and block list over moderation.ini: what the reader takes from files a person may
// have edited, the file the launcher writes back after every change, the ids and names from the lobby
// server that could otherwise forge lines, and files that are no regular file.
#include "launcher/moderation.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "support/child_run.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using Entry = std::tuple<std::string, std::string, int>;

// The text a saved file is expected to start with, compared byte for byte. The files the tests
// load do not have it, so finding it afterwards shows that the launcher rewrote the file. It ends
// with a line end, and each section that follows brings its own blank line before its heading.
const std::string k_header =
    "# Players you have chosen not to hear from, or not to meet.\n#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n# entry by taking a name.\n#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n#              pair you\n#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// Reads the list back by index through count and get, so a comparison checks the order of the
// entries as well as their content. The list belongs to the process and not to an object: the
// result reflects the last load and the changes made since.
std::vector<Entry> entries()
{
    std::vector<Entry> out;
    for (int i = 0; i < trenlo_moderation_count(); i++) {
        // Room for the longest stored texts and their terminators: 39 characters of id and 63 of
        // name. Smaller buffers would make get cut the texts and hide where the reader itself cut
        // them.
        char id[40], name[64];
        int level = -1;
        EXPECT_EQ(trenlo_moderation_get(i, id, sizeof id, name, sizeof name, &level), 1);
        out.emplace_back(id, name, level);
    }
    return out;
}

// The list loaded from a moderation.ini holding `text` in a folder of its own.
struct ModerationFile {
    // Declared as a member so that the folder exists before a constructor body writes to it or
    // loads from it. The load also decides where later changes are saved, which is why file() sees
    // them.
    TempDir dir;
    explicit ModerationFile(const std::string& text)
    {
        test_write_file(dir.file("moderation.ini"), text);
        trenlo_moderation_load(dir.path().c_str());
    }
    // Loads from a folder without a moderation.ini: the list starts empty, yet later changes have
    // a place to be written to.
    ModerationFile() { trenlo_moderation_load(dir.path().c_str()); }
    std::string file() const { return test_read_file(dir.file("moderation.ini")); }
};

// Each case loads a fresh file and compares the whole list, so an entry taken by mistake fails as
// surely as one missed. Level 1 stands for [ignored] and level 2 for [blocked].
TEST(LauncherModeration, TheReaderTakesTheEntriesOfTheTwoSectionsOnly)
{
    const std::string long_name(70, 'n');
    // The lengths are chosen to sit on the limits. "a = " and 507 letters make 511 characters, so
    // "evil = x" begins just where the line is cut. 62 letters and a two-byte UTF-8 character make
    // 64 bytes, one over 63, so the whole character goes and not half of it. The last text is
    // given its length, 31, because a plain literal would end at its first zero byte.
    struct Case {
        const char* what;
        std::string text;
        std::vector<Entry> expected;
    } const cases[] = {
        {"plain and indented entries with trailing blanks",
         "[ignored]\nabc = Alice\n  \tdef=Bob  \t\n",
         {{"abc", "Alice", 1}, {"def", "Bob", 1}}},
        {"a header with a capital letter", "[Ignored]\nabc = Alice\n", {}},
        {"a header with more on its line", "[ignored] x\nabc = Alice\n", {}},
        {"an indented header, then the blocked ones",
         "  [ignored]  \nabc = A\n[blocked]\nxyz = Z\n",
         {{"abc", "A", 1}, {"xyz", "Z", 2}}},
        {"entries before the first section and in others",
         "abc = A\n[friends]\ndef = D\n[blocked]\nghi = G\n",
         {{"ghi", "G", 2}}},
        {"comments, blank lines and CR LF line ends",
         "# x = y\r\n\r\n[blocked]\r\n; a = b\r\nab = A B\r\n",
         {{"ab", "A B", 2}}},
        {"no name, an empty id, and the first = splitting",
         "[ignored]\nlone\n = nobody\nk = a = b\n",
         {{"lone", "", 1}, {"k", "a = b", 1}}},
        {"an id of 40 characters, then one of 39",
         "[ignored]\n" + std::string(40, 'x') + " = forty\n" + std::string(39, 'y') + " = thirty-nine\n",
         {{std::string(39, 'y'), "thirty-nine", 1}}},
        {"a long name cut to 63 characters",
         "[ignored]\nabc = " + long_name + "\n",
         {{"abc", std::string(63, 'n'), 1}}},
        {"a name cut where a character ends",
         "[ignored]\nabc = " + std::string(62, 'n') + "\xC3\xA9\n",
         {{"abc", std::string(62, 'n'), 1}}},
        {"a line over 511 characters: its tail is no line of its own",
         "[ignored]\na = " + std::string(507, 'n') + "evil = x\nb = B\n",
         {{"a", std::string(63, 'n'), 1}, {"b", "B", 1}}},
        {"the same id twice: the first line holds", "[ignored]\nabc = A\n[blocked]\nabc = B\n", {{"abc", "A", 1}}},
        {"no line end at the end", "[blocked]\nabc = A", {{"abc", "A", 2}}},
        {"a zero byte ends a line's text", std::string("[ignored]\0x\nabc = A\0B\n\0xyz = C\n", 31), {{"abc", "A", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModerationFile f(c.text);
        EXPECT_EQ(entries(), c.expected);
    }
}

// Writes five entries more than the list holds. Ids count from 0, so with "id511" taken and
// "id512" not, the list holds exactly 512; a change of the capacity needs these two ids changed as
// well.
TEST(LauncherModeration, TheReaderStopsAtTheListsCapacity)
{
    std::string text = "[ignored]\n";
    for (int i = 0; i < k_moderation_capacity + 5; i++)
        text += "id" + std::to_string(i) + " = p\n";
    ModerationFile f(text);
    EXPECT_EQ(trenlo_moderation_count(), k_moderation_capacity);
    EXPECT_EQ(trenlo_moderation_level("id511"), 1);
    EXPECT_EQ(trenlo_moderation_level("id512"), 0);
    trenlo_moderation_set("newcomer", "N", 2);
    EXPECT_EQ(trenlo_moderation_level("newcomer"), 0) << "a full list takes no new id";
    EXPECT_EQ(f.file(), text) << "and saves nothing";
}

// Blocked includes ignored: level 2 answers 1 to both questions, level 1 only to the first. Ids
// are matched with their case, so "Quiet" is not "quiet", and an empty or null id is simply not on
// the list.
TEST(LauncherModeration, LevelsAnswerForIgnoredAndBlockedIds)
{
    ModerationFile f("[ignored]\nquiet = Q\n[blocked]\ngone = G\n");
    struct Case {
        const char* id;
        int level, ignored, blocked;
    } const cases[] = {
        {"quiet", 1, 1, 0},  {"gone", 2, 1, 1}, {"Quiet", 0, 0, 0},
        {"nobody", 0, 0, 0}, {"", 0, 0, 0},     {nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id ? c.id : "(null)");
        EXPECT_EQ(trenlo_moderation_level(c.id), c.level);
        EXPECT_EQ(trenlo_moderation_is_ignored(c.id), c.ignored);
        EXPECT_EQ(trenlo_moderation_is_blocked(c.id), c.blocked);
    }
}

TEST(LauncherModeration, EveryChangeRewritesTheFileWithBothSections)
{
    ModerationFile f("[ignored]\nabc = Alice\ndef = Bob\n");
    // An empty name keeps the stored one, so a caller that knows only the id can change the level
    // without losing the label.
    trenlo_moderation_set("abc", "", 2);
    EXPECT_EQ(f.file(), k_header + "\n[ignored]\ndef = Bob\n\n[blocked]\nabc = Alice\n")
        << "blocked, under [blocked], keeping its name";
    trenlo_moderation_set("def", "Robert", 1);
    trenlo_moderation_set("ghi", "Gil", 1);
    EXPECT_EQ(f.file(), k_header + "\n[ignored]\ndef = Robert\nghi = Gil\n\n[blocked]\nabc = Alice\n");
    // Level 0 removes the entry, and no name is needed for that.
    trenlo_moderation_set("abc", nullptr, 0);
    trenlo_moderation_set("def", nullptr, 0);
    trenlo_moderation_set("ghi", nullptr, 0);
    EXPECT_EQ(f.file(), k_header) << "no section without entries";
    // Looks for leftovers in the folder after the six saves.
    EXPECT_TRUE(test_temporary_files(f.dir.path()).empty());
}

// Removal does not keep the order: with first, second and third stored, taking out index 0 puts
// third there and leaves second at index 1. An index held across a removal may therefore name
// another entry.
TEST(LauncherModeration, RemovingAnEntryMovesTheLastIntoItsPlace)
{
    ModerationFile f("[ignored]\nfirst = 1\nsecond = 2\nthird = 3\n");
    trenlo_moderation_set("first", nullptr, 0);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"third", "3", 1}, {"second", "2", 1}}));
    const std::string before = f.file();
    trenlo_moderation_set("absent", nullptr, 0);
    EXPECT_EQ(entries().size(), 2u);
    EXPECT_EQ(f.file(), before);
}

// Ids and names come from the lobby server: a line end in a name, or an id holding "=", "#" or a section,
// must not put lines into the file that read back as other entries.
TEST(LauncherModeration, TheServersTextsCannotForgeLines)
{
    ModerationFile f;
    // Control characters are dropped from a name and the rest is kept, so the pieces close up into
    // one line: "Eve", "[blocked]" and "victim = x". Brackets and "=" do no harm there, as a line
    // is split at its first "=".
    trenlo_moderation_set("eve", "Eve\n[blocked]\nvictim = x\r\t\x7F", 1);
    // An id with a character outside the accepted ones is refused whole and not cleaned like a
    // name: "bad\nvictim" without its line end would be a different id.
    for (const char* id : {"a=b", "#x", "[blocked]", "a b", "bad\nvictim", "semi;colon"})
        trenlo_moderation_set(id, "Mallory", 2);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"eve", "Eve[blocked]victim = x", 1}}));
    trenlo_moderation_set("Ok_id.1-2", "fine", 2);
    const std::string text = f.file();
    // Loading the saved file again is the real check: whatever the memory holds, the two entries
    // must come back from the text as they were, with nothing added.
    trenlo_moderation_load(f.dir.path().c_str());
    EXPECT_EQ(entries(), (std::vector<Entry>{{"eve", "Eve[blocked]victim = x", 1}, {"Ok_id.1-2", "fine", 2}})) << text;
    trenlo_moderation_set("eve", nullptr, 7);
    EXPECT_EQ(trenlo_moderation_level("eve"), 1) << "no level but 0, 1 and 2";
    // A long id is cut and not refused: 45 letters are stored as the first 39, the most the reader
    // accepts as well.
    trenlo_moderation_set(std::string(45, 'z').c_str(), "long", 1);
    EXPECT_EQ(trenlo_moderation_level(std::string(39, 'z').c_str()), 1) << "an id cut to 39 characters";
}

// The return value is the length of the full joined text, whatever the buffer holds, so a caller
// can compare it with its size. Ids are added whole or not at all: "ab;cd" needs 6 bytes with its
// terminator, 5 bytes leave only "ab", and 2 bytes have no room even for that.
TEST(LauncherModeration, TheBlockedListJoinsWhatFitsAndTellsTheWholeLength)
{
    ModerationFile f("[ignored]\nquiet = Q\n[blocked]\nab = A\ncd = C\n");
    struct Case {
        size_t cap;
        const char* text;
    } const cases[] = {{5, "ab"}, {6, "ab;cd"}, {3, "ab"}, {2, ""}, {1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        char buf[16];
        // Filled with a visible letter so that a missing terminator shows up in the comparison.
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(trenlo_moderation_blocked_list(buf, c.cap), 5u);
        EXPECT_STREQ(buf, c.text);
    }
    EXPECT_EQ(trenlo_moderation_blocked_list(nullptr, 0), 5u);
    // This load replaces the list of the whole process, so from here on the entries of f are gone
    // although f still exists.
    ModerationFile empty("[ignored]\nquiet = Q\n");
    char buf[4] = "XXX";
    EXPECT_EQ(trenlo_moderation_blocked_list(buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
}

TEST(LauncherModeration, GetCutsToTheBuffersAndRefusesIndexesOutside)
{
    ModerationFile f("[blocked]\nabcdef = Alice\n");
    // Sizes below the stored texts: 4 bytes take "abc" and a terminator, 3 bytes take "Al" and a
    // terminator.
    char id[4], name[3];
    int level = 0;
    EXPECT_EQ(trenlo_moderation_get(0, id, sizeof id, name, sizeof name, &level), 1);
    EXPECT_STREQ(id, "abc");
    EXPECT_STREQ(name, "Al");
    EXPECT_EQ(level, 2);
    // Each output may be left out with a null pointer; the return value still tells that the index
    // exists.
    EXPECT_EQ(trenlo_moderation_get(0, nullptr, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(trenlo_moderation_get(1, id, sizeof id, name, sizeof name, &level), 0);
    EXPECT_EQ(trenlo_moderation_get(-1, id, sizeof id, name, sizeof name, &level), 0);
}

// In a process of its own, where nothing was loaded yet.
// Before any load: in a fresh process (this test program again), in the test's folder.
TEST(LauncherModeration, SavingBeforeAnyLoadWritesNothing)
{
    // The child process enters here and leaves through exit, so it never reaches the part below.
    // Exit code 1 means that save did not fail as it must, 2 that the change was lost from memory.
    if (test_child_role("moderation-unloaded")) {
        if (trenlo_moderation_save() != -1)
            std::exit(1);
        trenlo_moderation_set("abc", "A", 1);
        std::exit(trenlo_moderation_level("abc") == 1 ? 0 : 2);
    }
    TempDir dir;
    // The list is shared by the whole process and other tests may have loaded it already, so only
    // a new process can show the state before any load. The child runs in the empty folder, where
    // a stray file would be seen.
    const ChildResult r =
        run_test_child_until("moderation-unloaded", "never written: the child ends by itself", {}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no moderation.ini made";
}

// Something at the path that is no regular file is read as nothing, at once, and stays as it is: the
// change a later set makes is kept in memory only.
TEST(LauncherModeration, AFifoOrAFolderLoadsNothingAndIsLeftAlone)
{
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        TempDir dir;
        const std::string path = dir.file("moderation.ini");
        // Opening a FIFO for reading normally waits for a writer, and there is none here: a reader
        // that opened it that way would hang the test instead of failing it.
        if (fifo)
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else
            std::filesystem::create_directory(path);
        trenlo_moderation_load(dir.path().c_str());
        EXPECT_EQ(trenlo_moderation_count(), 0);
        trenlo_moderation_set("abc", "A", 1);
        EXPECT_EQ(trenlo_moderation_level("abc"), 1);
        EXPECT_EQ(trenlo_moderation_save(), -1);
        // After the set and the explicit save, the object must still be of its own kind: replacing
        // it with a regular file would count as a failure.
        EXPECT_EQ(std::filesystem::is_fifo(path), fifo);
        EXPECT_EQ(std::filesystem::is_directory(path), !fifo);
    }
}

TEST(LauncherModeration, AMissingFolderGivesAnEmptyListThatCannotBeSaved)
{
    TempDir dir;
    // The folder was not created, and the failed save below shows that saving does not create it
    // either.
    trenlo_moderation_load(dir.file("gone").c_str());
    EXPECT_EQ(trenlo_moderation_count(), 0);
    trenlo_moderation_set("abc", "A", 2);
    EXPECT_EQ(trenlo_moderation_is_blocked("abc"), 1) << "the change is kept in memory";
    EXPECT_EQ(trenlo_moderation_save(), -1);
}

}  // namespace KV_TEST_FILE

/*
 * Tests toml_edit_keys, which changes single keys inside TOML text and leaves the rest of it
 * alone. Each edit names a table, a key and either a new value or nothing, which means removal;
 * set and drop build them. One table of rows compares the whole text after the edits, the other
 * checks that a refusal returns false and changes nothing.
 */
#include <gtest/gtest.h>

#include "config/toml_line_edit.h"

namespace KV_TEST_FILE {

using namespace KivrelV4;

// Makes an edit that carries the new text twice: the bare value, for a key already in place, and
// the full line, for a key that has to be added. The value is raw TOML, so a string needs its own
// quotes.
TomlKeyEdit set(const char* table, const char* key, const char* value)
{
    return {table, key, std::string(value), std::string(key) + " = " + value};
}
// An empty optional marks the key for removal, so no line text is needed.
TomlKeyEdit drop(const char* table, const char* key) { return {table, key, std::nullopt, {}}; }

// Only the spans of the edited keys change: the value between "=" and the comment, the whole line of a
// removed key, a line added after a table's last key or a table added at the end.
TEST(TomlLineEdit, EditsOnlyTheKeysItIsGiven)
{
    // Holds traps for a reader that goes line by line: a bracket in a string that doesn't end the
    // array, and a [bios] header and a path key that are just text inside a multi-line string.
    const std::string hand = "# my notes\n"
                             "[video]\n"
                             "renderer   =  \"opengl\"   # the fast one\n"
                             "future_key = [ 1, # a comment in an array\n"
                             "  \"]\" ]\n"
                             "text = \"\"\"\n"
                             "[bios]\n"
                             "path = 'not a key'\"\"\"\n"
                             "\n"
                             "# about the disc\n"
                             "[disc]\n"
                             "selected = 2\n";
    // The edits of one row are applied together to one text, so a row can drop a key and add
    // another.
    struct Case {
        const char* name;
        std::string text;
        std::vector<TomlKeyEdit> edits;
        std::string want;
    } cases[] = {
        {"a value replaced keeps the padding and the comment",
         hand,
         {set("video", "renderer", "\"software\"")},
         "# my notes\n[video]\nrenderer   =  \"software\"   # the fast one\n" + hand.substr(hand.find("future_key"))},
        {"a key added after the table's last key, past a multi-line string",
         hand,
         {set("video", "fast_boot", "true")},
         hand.substr(0, hand.find("\n# about")) + "fast_boot = true\n\n# about the disc\n[disc]\nselected = 2\n"},
        {"a key inside a multi-line string is no key",
         hand,
         {set("bios", "path", "\"b.bin\"")},
         hand + "\n[bios]\npath = \"b.bin\"\n"},
        {"a removed key takes its line only",
         hand,
         {drop("disc", "selected"), set("disc", "path", "\"d.cue\"")},
         hand.substr(0, hand.find("selected")) + "path = \"d.cue\"\n"},
        {"a table emptied of its keys goes with its blank line",
         "[video]\nx = 1\n\n[disc]\nselected = 2\n",
         {drop("disc", "selected")},
         "[video]\nx = 1\n"},
        {"a table with a comment stays",
         "[disc]\n# mine\nselected = 2\n",
         {drop("disc", "selected")},
         "[disc]\n# mine\n"},
        {"a last line without a newline",
         "[disc]\nselected = 2",
         {set("disc", "path", "\"d\""), set("a", "b", "1")},
         "[disc]\nselected = 2\npath = \"d\"\n\n[a]\nb = 1\n"},
        {"a dotted key at the top level is edited where it is",
         "disc.selected = 2 # two\n",
         {set("disc", "selected", "3")},
         "disc.selected = 3 # two\n"},
        {"CRLF lines stay CRLF",
         "[disc]\r\nselected = 2\r\n",
         {set("disc", "path", "\"d\"")},
         "[disc]\r\nselected = 2\r\npath = \"d\"\r\n"},
        {"an empty file gets the table", "", {set("disc", "selected", "2")}, "[disc]\nselected = 2\n"},
    };
    for (const Case& c : cases) {
        // Worked on as a copy because toml_edit_keys changes its argument.
        std::string text = c.text;
        ASSERT_TRUE(toml_edit_keys(text, c.edits)) << c.name;
        EXPECT_EQ(text, c.want) << c.name;
    }
}

// A key this cannot change in place is refused and the text left as it was, so the caller can choose.
TEST(TomlLineEdit, RefusesWhatItCannotEditInPlace)
{
    // With [[disc]] a table and key don't name one single element, so the edit has no clear
    // target.
    struct Case {
        const char* name;
        std::string text;
        TomlKeyEdit edit;
    } cases[] = {
        {"an inline table", "disc = { selected = 2 }\n", set("disc", "selected", "3")},
        {"a table defined by dotted keys", "disc.selected = 2\n", set("disc", "path", "\"d\"")},
        {"a key of an array of tables", "[[disc]]\nselected = 2\n", set("disc", "selected", "3")},
        {"an unterminated string", "[disc]\npath = \"d\n", set("disc", "selected", "3")},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_FALSE(toml_edit_keys(text, {c.edit})) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

}  // namespace KV_TEST_FILE

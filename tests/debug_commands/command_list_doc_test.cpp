// docs/DEBUG_COMMANDS.md is the command table as a reader sees it: every command the server answers, one
// line each, under its family's title, in the order the server looks them up. The list is made from the
// table here; a table that changes without the list fails this test, and KV_WRITE_COMMAND_LIST=1 writes the
// list anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "debug_commands/command_table.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

std::string command_list()
{
    std::string text =
        "# Debug server commands\n\n"
        "Every command the debug server answers, by family, in the order the server looks them up (the first row "
        "of a name wins). Each is one request line: `{\"cmd\":\"<name>\",\"id\":N,\"token\":\"...\", ...}`, its "
        "arguments as further members; README.md's \"Debug server\" section shows one exchange. This list is "
        "made from the command table (`runtime/debug_commands/command_table.cpp`) by "
        "`tests/debug_commands/command_list_doc_test.cpp`: run it with KV_WRITE_COMMAND_LIST=1 to write it "
        "anew.\n";
    int count = 0;
    const DebugCommandFamily* families = debug_command_families(&count);
    std::set<std::string> seen;
    for (int i = 0; i < count; ++i) {
        text += std::string("\n## ") + families[i].title + "\n\n";
        for (const DebugCommand* row = families[i].rows; row && row->name; ++row)
            if (seen.insert(row->name).second)
                text += std::string("- `") + row->name + "`\n";
    }
    return text;
}

TEST(CommandListDoc, TheDocumentedListIsTheCommandTable)
{
    const std::string path = test_fixture_path("../../docs/DEBUG_COMMANDS.md");
    const std::string made = command_list();
    if (const char* write = std::getenv("KV_WRITE_COMMAND_LIST"); write && write[0] == '1')
        test_write_file(path, made);
    EXPECT_EQ(test_read_file(path), made)
        << "docs/DEBUG_COMMANDS.md is not the command table: run this test with KV_WRITE_COMMAND_LIST=1";
}

}  // namespace

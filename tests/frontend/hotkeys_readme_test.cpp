// The README's hotkey table is made from the host's key map itself: its default bindings, its [KeyMap]
// names and what each action does. KV_WRITE_README=1 rewrites the table in the README from the code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frontend/input/hotkeys.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

const char* const kBegin = "<!-- hotkeys: made from runtime/frontend/input/hotkeys.cpp by tests/frontend -->\n";
const char* const kEnd = "<!-- end of hotkeys -->\n";

std::string hotkey_table()
{
    host_keymap_load(nullptr);  // the built-in defaults
    std::string table = "| Keys | What it does | config.ini [KeyMap] |\n|---|---|---|\n";
    for (u32 a = 0; a < HOST_KEY_ACTIONS; a++) {
        const HostKeyAction& action = host_keymap_actions()[a];
        std::string keys;
        for (int i = 0; i < action.count; i++)
            keys += (i ? ", " : "") + host_keymap_binding_label(action.bindings[i]);
        table += "| " + keys + " | " + host_keymap_action_words(a) + " | `" + host_keymap_action_name(a) + "` |\n";
    }
    return table;
}

TEST(HotkeysReadme, TheReadmesTableIsTheKeyMapsOwn)
{
    std::string readme = test_read_file(KV_README);
    const size_t begin = readme.find(kBegin);
    const size_t end = readme.find(kEnd);
    ASSERT_NE(begin, std::string::npos) << "README.md has no hotkey table";
    ASSERT_NE(end, std::string::npos);
    ASSERT_LT(begin, end);
    const size_t from = begin + std::string(kBegin).size();
    const std::string want = hotkey_table();
    if (const char* write = std::getenv("KV_WRITE_README"); write && std::string(write) == "1") {
        test_write_file(KV_README, readme.replace(from, end - from, want));
        return;
    }
    EXPECT_EQ(readme.substr(from, end - from), want) << "run this test with KV_WRITE_README=1 to make the table again";
}

}  // namespace KV_TEST_FILE

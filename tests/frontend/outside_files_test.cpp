// The files of bindings, hotkeys and save-state slots when something other than a regular file stands at
// their path: each reader names it, none waits on it, and nothing is written over it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "frontend/input/hotkeys.h"
#include "frontend/input/input_config.h"
#include "frontend/input/keybinds.h"
#include "frontend/states/savestate.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Uses lstat, so a symbolic link at the path counts as something else instead of being followed.
// The strings are the same as in kinds, which lets the test compare them directly.
std::string kind_at(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "nothing";
    return S_ISFIFO(st.st_mode) ? "a FIFO" : S_ISDIR(st.st_mode) ? "a folder" : "something else";
}

// Points the savestate module at root and returns the file of slot 1, or an empty string when no
// path is given. The configuration stays in place afterwards, and the slot reader's calls depend
// on it.
std::string slot_one_path(const std::string& root)
{
    savestate_configure(root.c_str(), 0xB105C4EC, 0x80010000, "scph1001", 0);
    char p[SAVESTATE_PATH_MAX];
    return savestate_slot_path(1, p, sizeof p) ? p : "";
}

}  // namespace

TEST(OutsideFiles, AFifoOrAFolderAtTheirPathIsNamedNeverWaitedOnAndLeftAlone)
{
    // Each reader runs in a forked child, which only a process without other threads may make.
    if (!test_in_fresh_process())
        return;
    struct Reader {
        const char* name;
        const char* says;  // the start of the line on standard error
        std::string (*path)(const TempDir&);
        bool (*read_then_write)(const std::string& path);  // true when anything was written
    } readers[] = {
        {"keybinds.ini", "kivrel: keybinds: ", [](const TempDir& d) { return d.file("keybinds.ini"); },
         [](const std::string& p) {
             psx_keybinds_init_file(p);
             return psx_keybinds_save();
         }},
        {"input.ini", "kivrel: input: ", [](const TempDir& d) { return d.file("input.ini"); },
         [](const std::string& p) {
             load_input_config_in(fs::path(p).parent_path());
             return save_input_config(p);
         }},
        {"config.ini", "kivrel: hotkeys: ", [](const TempDir& d) { return d.file("config.ini"); },
         [](const std::string& p) {
             host_keymap_load(p.c_str());
             return host_keymap_save(p.c_str());
         }},
        {"slot", "savestate: ", [](const TempDir& d) { return slot_one_path(d.file("states")); },
         [](const std::string& p) {
             // The slot file sits one folder below the root, so two parent steps lead from it back
             // to the root.
             slot_one_path(fs::path(p).parent_path().parent_path().string());
             void* image = nullptr;
             size_t len = 0;
             // A successful read counts as a failure too, and the write is tried only when the
             // read gave nothing.
             const bool read = savestate_read_slot(1, &image, &len) != 0;
             const char data[] = "state";
             return read || savestate_write_slot(1, data, sizeof data) != 0;
         }},
    };
    const char* kinds[] = {"a FIFO", "a folder"};
    for (const Reader& r : readers) {
        for (const char* kind : kinds) {
            TempDir dir;
            const std::string path = r.path(dir);
            ASSERT_FALSE(path.empty()) << r.name;
            // Only the parent is created: mkfifo fails on an existing name, and create_directory
            // returns false for one.
            fs::create_directories(fs::path(path).parent_path());
            if (std::string(kind) == "a FIFO")
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
            else
                ASSERT_TRUE(fs::create_directory(path)) << path;
            ChildResult child = run_in_child([&] {
                // Opening a FIFO for reading normally blocks until a writer appears, and none does
                // here; SIGALRM then ends the child instead of letting the test hang.
                alarm(10);
                return r.read_then_write(path) ? 3 : 0;
            });
            EXPECT_EQ(child.exit_code, 0) << r.name << " in " << kind << ": waited or wrote\n" << child.err;
            EXPECT_NE(child.err.find(std::string(r.says) + path + ": not a regular file (" + kind + ")"),
                      std::string::npos)
                << r.name << "\n"
                << child.err;
            // Catches a writer that renames a new file over the path: a regular file there would
            // read as something else.
            EXPECT_EQ(kind_at(path), kind) << r.name;
        }
    }
}

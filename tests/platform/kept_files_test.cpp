// Where the program keeps what it writes back: beside the executable while that folder takes files, in the
// writable folder the player named when it does not, and there first once something was kept there. Each
// case runs in a child whose read-only folders are really read-only (support/read_only_folder.h).
#include "platform/kept_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/host_paths.h"
#include "support/child_run.h"
#include "support/read_only_folder.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

struct KeptCase {
    const char* name;
    bool program_writable, writable_writable;
    const char* in_program;   // the program folder's settings.toml, or null for none
    const char* in_writable;  // the writable folder's, or null
    const char* kept_in;      // "program" or "writable"
    const char* kept_text;    // what the kept path holds then (null: nothing is there)
};

const KeptCase kKeptCases[] = {
    {"a writable installation keeps its own file", true, true, "own", nullptr, "program", "own"},
    {"a file kept in the writable folder once wins", true, true, "own", "kept", "writable", "kept"},
    {"and wins over a read-only installation's", false, true, "own", "kept", "writable", "kept"},
    {"a read-only installation's file is copied over first", false, true, "own", nullptr, "writable", "own"},
    {"with nothing to copy the writable folder starts empty", false, true, nullptr, nullptr, "writable", nullptr},
    {"where nothing takes files the installation's is read", false, false, "own", nullptr, "program", "own"},
};

TEST(KeptFiles, TheFileIsKeptWhereItCanBeWrittenAndReadThereFirst)
{
    for (const KeptCase& c : kKeptCases) {
        SCOPED_TRACE(c.name);
        TempDir program, writable;
        if (c.in_program)
            test_write_file(program.file("settings.toml"), c.in_program);
        if (c.in_writable)
            test_write_file(writable.file("settings.toml"), c.in_writable);
        std::optional<ReadOnlyFolderBits> program_bits, writable_bits;
        if (!c.program_writable)
            program_bits.emplace(program.path());
        if (!c.writable_writable)
            writable_bits.emplace(writable.path());
        const ChildResult r = run_in_child([&] {
            for (const auto& [folder, keep] :
                 {std::pair(program.path(), c.program_writable), std::pair(writable.path(), c.writable_writable)}) {
                if (keep)
                    continue;
                const std::string why = test_make_read_only_here(folder);
                if (!why.empty()) {
                    std::fprintf(stderr, "%s\n", why.c_str());
                    return kReadOnlyUnavailableExit;
                }
            }
            platform_set_executable_folder_override(program.path());
            kept_files_set_writable_folder(writable.path());
            const fs::path kept = kept_file_path(nullptr, "settings.toml");
            const std::string expected = std::string(c.kept_in) == "program" ? program.path() : writable.path();
            std::printf("kept=%s\n", kept.parent_path() == expected ? "expected" : kept.c_str());
            std::error_code ec;
            std::printf("text=%s\n", fs::exists(kept, ec) ? test_read_file(kept.string()).c_str() : "(none)");
            return 0;
        });
        if (r.exit_code == kReadOnlyUnavailableExit)
            GTEST_SKIP() << "no folder can be made read-only here: " << r.err;
        ASSERT_EQ(r.exit_code, 0) << r.err;
        auto values = child_reported_values(r.out);
        EXPECT_EQ(values["kept"], "expected");
        EXPECT_EQ(values["text"], c.kept_text ? c.kept_text : "(none)");
    }
}

// Without a writable folder, or with the program's own named as one, everything stays beside the
// executable, whatever the folder takes.
TEST(KeptFiles, WithoutAWritableFolderEverythingIsBesideTheExecutable)
{
    TempDir program;
    platform_set_executable_folder_override(program.path());
    for (const std::string& writable : {std::string(), program.path(), program.path() + "/."}) {
        kept_files_set_writable_folder(writable);
        EXPECT_EQ(kept_file_path(nullptr, "mods"), fs::path(program.path()) / "mods") << writable;
    }
    kept_files_set_writable_folder({});
    platform_set_executable_folder_override("");
}

// The try makes and removes a file: nothing is left, a folder still to be made counts as its nearest
// existing parent, and a plain file is no folder.
TEST(KeptFiles, AFolderTakesFilesWhenATryAtOneWorks)
{
    TempDir dir;
    EXPECT_TRUE(platform_folder_writable(dir.path()));
    EXPECT_TRUE(platform_folder_writable(dir.file("not/yet/made")));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "the try leaves nothing behind";
    test_write_file(dir.file("plain"), "x");
    EXPECT_FALSE(platform_folder_writable(dir.file("plain")));
    const ReadOnlyFolderBits bits(dir.path());
    const ChildResult r = run_in_child([&] {
        const std::string why = test_make_read_only_here(dir.path());
        if (!why.empty())
            return kReadOnlyUnavailableExit;
        return platform_folder_writable(dir.path()) || platform_folder_writable(dir.file("not/yet")) ? 1 : 0;
    });
    if (r.exit_code == kReadOnlyUnavailableExit)
        GTEST_SKIP() << "no folder can be made read-only here";
    EXPECT_EQ(r.exit_code, 0) << "a read-only folder, and one that would be made in it, take no files";
}

}  // namespace KV_TEST_FILE

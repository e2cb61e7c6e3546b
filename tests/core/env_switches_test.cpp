// The registry of environment switches against the tree and the environment: every PSX_ name the program's
// sources spell is a row and every row is read somewhere, a read of a name outside it stops the program,
// and a PSX_ variable the registry does not know is named once. docs/ENVIRONMENT.md is the registry as a
// reader sees it; KV_WRITE_ENV_LIST=1 writes it anew.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "core/env.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Quoted PSX_ words of the sources that are not variables: lines and keys of other programs' output.
const std::map<std::string, const char*> kNotSwitches = {
    {"PSX_BIOS_MODULE_PUBLISHED", "a step of the BIOS module build's progress"},
    {"PSX_OVERLAY_CODEGEN_HASH", "a word of the overlay toolchain's header"},
    {"PSX_SHARD_", "the prefix of the overlay compiler's result lines"},
    {"PSX_SHARD_RESULT", "the overlay compiler's result line"},
};

// Every quoted PSX_ word of the program's sources, with the first file that spells it.
std::map<std::string, std::string> source_names(const fs::path& root)
{
    static const std::regex quoted("\"(PSX_[A-Z0-9_]+)\"");
    std::map<std::string, std::string> names;
    for (const char* top : {"runtime", "startup", "launcher", "launcher_stub", "bios", "mods", "tools"}) {
        if (!fs::is_directory(root / top))
            continue;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / top)) {
            const fs::path& p = e.path();
            if (!e.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h") ||
                p.filename() == "env_switches.cpp")
                continue;
            const std::string text = test_read_file(p.string());
            for (std::sregex_iterator m(text.begin(), text.end(), quoted), end; m != end; ++m)
                names.emplace((*m)[1].str(), fs::relative(p, root).string());
        }
    }
    return names;
}

std::string captured(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

std::string env_list_doc()
{
    std::string text = "# Environment switches\n\n"
                       "Every PSX_ environment variable the program reads, with the kind of value it takes, what "
                       "holds while it is unset (\"setting\" or \"game.toml\": that file's value) and what it does. "
                       "`Kelvarion --help-env` prints the same list, and a PSX_ variable that is not in it is named "
                       "in the log at start-up. This page is made from the registry "
                       "(`runtime/core/env_switches.cpp`) by `tests/core/env_switches_test.cpp`: run it with "
                       "KV_WRITE_ENV_LIST=1 to write it anew.\n\n"
                       "| switch | type | default | what it does |\n|---|---|---|---|\n";
    for (const PsxEnvSwitch& s : psx_env_switches())
        text += "| `" + std::string(s.name) + "` | " + psx_env_type_name(s.type) + " | " + std::string(s.fallback) +
                " | " + std::string(s.line) + " |\n";
    return text;
}

TEST(EnvSwitches, EverySwitchTheSourcesNameIsRegisteredAndEveryRowIsRead)
{
    const std::map<std::string, std::string> names = source_names(test_fixture_path("../.."));
    ASSERT_FALSE(names.empty()) << "the sources were not found";
    for (const auto& [name, file] : names)
        EXPECT_TRUE(psx_env_find(name) || kNotSwitches.count(name))
            << name << " (" << file << ") is not in runtime/core/env_switches.cpp";
    for (const PsxEnvSwitch& s : psx_env_switches()) {
        EXPECT_TRUE(names.count(std::string(s.name))) << s.name << " is registered but nothing reads it";
        EXPECT_FALSE(s.line.empty()) << s.name;
        EXPECT_FALSE(s.fallback.empty()) << s.name;
    }
}

TEST(EnvSwitches, ReadingAnUnregisteredSwitchStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* fault = "kivrel: environment switch PSX_NOT_A_SWITCH is read but not registered";
    EXPECT_DEATH(psx_env_value("PSX_NOT_A_SWITCH"), fault);
    EXPECT_DEATH(psx_env_on("PSX_NOT_A_SWITCH"), fault);
    EXPECT_DEATH(psx_env_on_or("PSX_NOT_A_SWITCH", true), fault);
    EXPECT_DEATH(psx_env_begins_with("PSX_NOT_A_SWITCH", '1'), fault);

    // A registered switch and a variable of another family read as the environment holds them.
    ASSERT_EQ(setenv("PSX_LANG", "fr", 1), 0);
    ASSERT_EQ(setenv("KV_ENV_TEST_OTHER", "0", 1), 0);
    EXPECT_STREQ(psx_env_value("PSX_LANG"), "fr");
    EXPECT_TRUE(psx_env_begins_with("PSX_LANG", 'f'));
    EXPECT_FALSE(psx_env_on_or("KV_ENV_TEST_OTHER", true));
    unsetenv("PSX_LANG");
    unsetenv("KV_ENV_TEST_OTHER");
    EXPECT_EQ(psx_env_value("PSX_LANG"), nullptr);
    EXPECT_TRUE(psx_env_on_or("PSX_LANG", true));
}

TEST(EnvSwitches, AnUnknownPsxVariableIsNamedOnceAndNothingElseIs)
{
    char* environment[] = {const_cast<char*>("PSX_HEADLESS=1"), const_cast<char*>("PSX_HEADLES=1"),
                           const_cast<char*>("HOME=/home/x"),   const_cast<char*>("XPSX_FOO=1"),
                           const_cast<char*>("PSX_LANG"),       const_cast<char*>("PSX_FOO=PSX_BAR=1"),
                           const_cast<char*>("psx_headless=1"), nullptr};
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(psx_env_report_unknown(environment, out), 2);
    EXPECT_EQ(captured(out), "kivrel: unknown environment switch PSX_HEADLES (Kelvarion --help-env lists them)\n"
                             "kivrel: unknown environment switch PSX_FOO (Kelvarion --help-env lists them)\n");
    std::fclose(out);
}

TEST(EnvSwitches, TheHelpListHasOneLinePerSwitch)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    psx_env_write_list(out);
    const std::string text = captured(out);
    std::fclose(out);
    for (const PsxEnvSwitch& s : psx_env_switches()) {
        const std::regex row("\\n  " + std::string(s.name) + " +" + psx_env_type_name(s.type) + " +\\S");
        EXPECT_TRUE(std::regex_search(text, row)) << s.name;
        EXPECT_NE(text.find(std::string(s.line) + "\n"), std::string::npos) << s.name;
    }
}

TEST(EnvSwitches, TheDocumentedListIsTheRegistry)
{
    const std::string path = test_fixture_path("../../docs/ENVIRONMENT.md");
    const std::string made = env_list_doc();
    if (const char* write = std::getenv("KV_WRITE_ENV_LIST"); write && write[0] == '1')
        test_write_file(path, made);
    EXPECT_EQ(test_read_file(path), made)
        << "docs/ENVIRONMENT.md is not the registry: run this test with KV_WRITE_ENV_LIST=1";
}

}  // namespace

// The registry of environment switches against the tree and the environment: every name of the program's
// own families the program's sources spell is a row and every row is read somewhere, no source reads one of
// them past the registry, a read of a name outside it stops the program, and a PSX_ variable the registry
// does not know is named once. docs/ENVIRONMENT.md is the registry as a reader sees it; KV_WRITE_ENV_LIST=1
// writes it anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/env.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Quoted words of the program's families in the sources that are no variables it reads: lines and keys of
// other programs' output, and what it sets for the programs it starts.
const std::map<std::string, const char*> kNotSwitches = {
    {"PSX_BIOS_MODULE_PUBLISHED", "a step of the BIOS module build's progress"},
    {"PSX_OVERLAY_CODEGEN_HASH", "a word of the overlay toolchain's header"},
    {"PSX_SHARD_", "the prefix of the overlay compiler's result lines"},
    {"PSX_SHARD_RESULT", "the overlay compiler's result line"},
    {"TRENLO_LAUNCHER_PREGAME", "set by --launcher for the programs it starts"},
};

// The platform's variables the program's sources read directly, where they are used: no switches of the
// program's, so the registry does not list them.
const std::set<std::string> kPlatformVariables = {
    "APPIMAGE", "DISPLAY", "HOME", "PATH", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "XDG_CACHE_HOME", "XDG_DATA_HOME"};

// The program's source files: every C and C++ file of its folders.
std::vector<fs::path> program_sources(const fs::path& root)
{
    std::vector<fs::path> files;
    for (const char* top : {"runtime", "startup", "launcher", "launcher_stub", "bios", "game_text", "mods", "tools"}) {
        if (!fs::is_directory(root / top))
            continue;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / top)) {
            const fs::path& p = e.path();
            if (e.is_regular_file() && (p.extension() == ".cpp" || p.extension() == ".h" || p.extension() == ".c"))
                files.push_back(p);
        }
    }
    return files;
}

// Every quoted word of the sources that names a variable of the program's families or a registered one,
// with the first file that spells it.
std::map<std::string, std::string> source_names(const fs::path& root)
{
    static const std::regex quoted("\"([A-Z][A-Z0-9_]*)\"");
    std::map<std::string, std::string> names;
    for (const fs::path& p : program_sources(root)) {
        if (p.filename() == "env_switches.cpp" || p.filename() == "env.cpp")  // the registry and its readers
            continue;
        const std::string text = test_read_file(p.string());
        for (std::sregex_iterator m(text.begin(), text.end(), quoted), end; m != end; ++m) {
            const std::string word = (*m)[1].str();
            if (psx_env_is_project_name(word) || psx_env_find(word))
                names.emplace(word, fs::relative(p, root).string());
        }
    }
    return names;
}

// The reads of `text` that go past the registry, one "line N: call" each: a getenv or secure_getenv of
// anything but a quoted platform variable. A name held in a variable cannot be told, so it is refused too.
std::vector<std::string> raw_reads(const std::string& text)
{
    static const std::regex call("\\b(?:secure_)?getenv\\s*\\(\\s*([^)]*?)\\s*\\)");
    static const std::regex literal("^\"([A-Za-z_][A-Za-z0-9_]*)\"$");
    std::vector<std::string> found;
    for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
        const std::string argument = (*m)[1].str();
        std::smatch name;
        if (std::regex_match(argument, name, literal) && kPlatformVariables.count(name[1].str()) &&
            !psx_env_find(name[1].str()))
            continue;
        const auto line = 1 + std::count(text.begin(), text.begin() + m->position(0), '\n');
        found.push_back("line " + std::to_string(line) + ": " + m->str());
    }
    return found;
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
                       "Every environment variable of its own the program reads (PSX_, the launcher's ZUZ_ and "
                       "TRENLO_, the code-generation set-up's KIVREL_, KELVARION_, DORVIK_ and the toolchain "
                       "folders), with the kind of value it takes, what holds while it is unset (\"setting\" or "
                       "\"game.toml\": that file's value) and what it does. The platform's variables (HOME, PATH, "
                       "XDG_CACHE_HOME, XDG_DATA_HOME, DISPLAY, ...) mean what the system says and are not listed. "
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
    std::set<std::string> older_names;  // read in place of the row that names them
    for (const PsxEnvSwitch& s : psx_env_switches())
        if (!s.older_name.empty())
            older_names.emplace(s.older_name);
    for (const PsxEnvSwitch& s : psx_env_switches()) {
        EXPECT_TRUE(names.count(std::string(s.name)) || older_names.count(std::string(s.name)))
            << s.name << " is registered but nothing reads it";
        EXPECT_FALSE(s.line.empty()) << s.name;
        EXPECT_FALSE(s.fallback.empty()) << s.name;
    }
}

TEST(EnvSwitches, NoSourceReadsAVariableOfTheProgramPastTheRegistry)
{
    const struct {
        const char* text;
        size_t faults;
    } cases[] = {
        {"const char* v = std::getenv(\"ZUZ_SCRIPT\");", 1},
        {"if (::getenv( \"KIVREL_XDELTA3\" ))", 1},
        {"secure_getenv(\"TRENLO_DISC_HINT\")", 1},
        {"std::getenv(\"PYTHON\")", 1},  // registered though it has no family prefix
        {"std::getenv(name)", 1},
        {"std::getenv(\"HOME\");\nstd::getenv(\"XDG_DATA_HOME\")", 0},
        {"psx_env_value(\"ZUZ_SCRIPT\"); my_getenv(\"ZUZ_SCRIPT\")", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raw_reads(c.text).size(), c.faults) << c.text;

    const fs::path root = test_fixture_path("../..");
    size_t files = 0;
    for (const fs::path& p : program_sources(root)) {
        if (p == root / "runtime/core/env.cpp")
            continue;
        files++;
        for (const std::string& fault : raw_reads(test_read_file(p.string())))
            ADD_FAILURE() << fs::relative(p, root).string() << " " << fault
                          << ": read it with psx_env_value (core/env.h), or list a platform variable here";
    }
    EXPECT_GT(files, 100u) << "the sources were not found";
}

TEST(EnvSwitches, ReadingAnUnregisteredSwitchStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* fault = "kivrel: environment switch PSX_NOT_A_SWITCH is read but not registered";
    EXPECT_DEATH(psx_env_value("PSX_NOT_A_SWITCH"), fault);
    EXPECT_DEATH(psx_env_on("PSX_NOT_A_SWITCH"), fault);
    EXPECT_DEATH(psx_env_on_or("PSX_NOT_A_SWITCH", true), fault);
    EXPECT_DEATH(psx_env_begins_with("PSX_NOT_A_SWITCH", '1'), fault);
    EXPECT_DEATH(psx_env_value("ZUZ_NOT_A_SWITCH"), "ZUZ_NOT_A_SWITCH is read but not registered");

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

TEST(EnvSwitches, ASwitchWithAnOlderNameReadsItWhileUnsetOrEmpty)
{
    const struct {
        const char* own;  // null: unset
        const char* older;
        const char* read;
    } cases[] = {
        {nullptr, nullptr, nullptr}, {nullptr, "1", "1"}, {"", "1", "1"}, {"0", "1", "0"}, {"1", nullptr, "1"},
    };
    for (const auto& c : cases) {
        for (const auto& [name, value] : {std::pair{"PSX_LAUNCHER_BOOT_TIMING", c.own}, {"ZUZ_BOOT_TIMING", c.older}})
            value ? setenv(name, value, 1) : unsetenv(name);
        const char* read = psx_env_value("PSX_LAUNCHER_BOOT_TIMING");
        EXPECT_EQ(read ? std::string(read) : "unset", c.read ? std::string(c.read) : "unset")
            << (c.own ? c.own : "unset") << " / " << (c.older ? c.older : "unset");
    }
    unsetenv("PSX_LAUNCHER_BOOT_TIMING");
    unsetenv("ZUZ_BOOT_TIMING");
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

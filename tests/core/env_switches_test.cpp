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

// The sources are scanned by hand rather than with std::regex: the test programs are built unoptimised,
// and the regex templates then took seconds over the tree (twice, since the folder's tests run again
// under the deadline check).
bool upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool word_char(char c) { return upper_or_digit(c) || (c >= 'a' && c <= 'z'); }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The quoted words of `text` that are upper-case names ("[A-Z][A-Z0-9_]*" between quotes), in order; a
// closing quote opens nothing.
std::vector<std::string> quoted_names(const std::string& text)
{
    std::vector<std::string> found;
    for (size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 1)) {
        size_t end = at + 1;
        if (end >= text.size() || text[end] < 'A' || text[end] > 'Z')
            continue;
        while (end < text.size() && upper_or_digit(text[end]))
            end++;
        if (end < text.size() && text[end] == '"') {
            found.push_back(text.substr(at + 1, end - at - 1));
            at = end;
        }
    }
    return found;
}

// Every quoted word of the sources that names a variable of the program's families or a registered one,
// with the first file that spells it.
std::map<std::string, std::string> source_names(const fs::path& root)
{
    std::map<std::string, std::string> names;
    for (const fs::path& p : program_sources(root)) {
        if (p.filename() == "env_switches.cpp" || p.filename() == "env.cpp")  // the registry and its readers
            continue;
        for (const std::string& word : quoted_names(test_read_file(p.string())))
            if (psx_env_is_project_name(word) || psx_env_find(word))
                names.emplace(word, fs::relative(p, root).string());
    }
    return names;
}

// A call of getenv or secure_getenv in a source (not of a function whose name ends in one, such as
// my_getenv): where it starts, the call as written up to its first ')' and its argument without the
// blanks around it.
struct GetenvCall {
    size_t at;
    std::string call, argument;
};

std::vector<GetenvCall> getenv_calls(const std::string& text)
{
    static const std::string name = "getenv", secure = "secure_";
    std::vector<GetenvCall> calls;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        size_t start = at;
        if (at >= secure.size() && text.compare(at - secure.size(), secure.size(), secure) == 0)
            start = at - secure.size();
        if (start > 0 && word_char(text[start - 1]))
            continue;
        size_t i = at + name.size();
        while (i < text.size() && blank(text[i]))
            i++;
        if (i >= text.size() || text[i] != '(')
            continue;
        i++;
        while (i < text.size() && blank(text[i]))
            i++;
        const size_t close = text.find(')', i);
        if (close == std::string::npos)
            continue;
        size_t last = close;
        while (last > i && blank(text[last - 1]))
            last--;
        calls.push_back({start, text.substr(start, close + 1 - start), text.substr(i, last - i)});
        at = close;  // the next call is looked for past this one, as a search that goes on would
    }
    return calls;
}

// The name that `argument` quotes when it is a quoted identifier alone, else "".
std::string quoted_identifier(const std::string& argument)
{
    if (argument.size() < 3 || argument.front() != '"' || argument.back() != '"')
        return "";
    const std::string name = argument.substr(1, argument.size() - 2);
    if (!(name[0] == '_' || (name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
        return "";
    for (char c : name)
        if (!word_char(c))
            return "";
    return name;
}

// The reads of `text` that go past the registry, one "line N: call" each: a getenv or secure_getenv of
// anything but a quoted platform variable. A name held in a variable cannot be told, so it is refused too.
std::vector<std::string> raw_reads(const std::string& text)
{
    std::vector<std::string> found;
    for (const GetenvCall& c : getenv_calls(text)) {
        const std::string name = quoted_identifier(c.argument);
        if (!name.empty() && kPlatformVariables.count(name) && !psx_env_find(name))
            continue;
        const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(c.at), '\n');
        found.push_back("line " + std::to_string(line) + ": " + c.call);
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
    // A row: two spaces, the name, spaces, the type, spaces and then its text.
    auto has_row = [&](const std::string& name, const std::string& type) {
        const std::string head = "\n  " + name + " ";
        for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
            size_t i = at + head.size();
            while (i < text.size() && text[i] == ' ')
                i++;
            if (text.compare(i, type.size(), type) != 0 || i + type.size() >= text.size() ||
                text[i + type.size()] != ' ')
                continue;
            i += type.size();
            while (i < text.size() && text[i] == ' ')
                i++;
            if (i < text.size() && !blank(text[i]))
                return true;
        }
        return false;
    };
    for (const PsxEnvSwitch& s : psx_env_switches()) {
        EXPECT_TRUE(has_row(std::string(s.name), psx_env_type_name(s.type))) << s.name;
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

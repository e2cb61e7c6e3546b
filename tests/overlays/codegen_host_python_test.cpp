// The code-generation host's choice of Python and of the toolchain pack it finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "overlays/codegen_host_fixture.h"

namespace fs = std::filesystem;

// Each half gives one variable something that is not a regular file, first a folder, then a
// missing path, and the other variable the real file. find_python() has to pass over the bad name
// and leave the good one in g_python. With the roles swapped between the halves, neither variable
// can be ignored without a failure.
TEST(CodegenHostPython, NamedInterpreterMustBeAFile)
{
    TempDir tmp;
    HostEnv host(tmp);
    const std::string named = tmp.file("py/python3");
    make_file(named);
    fs::create_directories(tmp.file("folder"));
    host.env.set("DORVIK_PYTHON", tmp.file("folder").c_str());
    host.env.set("PYTHON", named.c_str());
    ASSERT_EQ(find_python(), 1);
    EXPECT_EQ(std::string(g_python), named);

    host.env.set("DORVIK_PYTHON", named.c_str());
    host.env.set("PYTHON", tmp.file("missing").c_str());
    ASSERT_EQ(find_python(), 1);
    EXPECT_EQ(std::string(g_python), named);
}

TEST(CodegenHostPython, PackPythonThenPath)
{
    TempDir tmp;
    HostEnv host(tmp);
    const std::string pack = make_pack(tmp.file("pack"), true);
    host.env.set("TOOLCHAIN_DIR", pack.c_str());
    ASSERT_EQ(find_python(), 1);
    EXPECT_EQ(std::string(g_python), pack + "/python/bin/python3");

    // A pack without its own Python leaves the machine's, which reports its full path.
    const std::string bare = make_pack(tmp.file("bare"), false);
    host.env.set("TOOLCHAIN_DIR", bare.c_str());
    ASSERT_EQ(find_python(), 1);
    // The machine's interpreter differs from one machine to the next, so the checks ask just for a
    // full path with "python" in it.
    EXPECT_TRUE(fs::path(g_python).is_absolute()) << g_python;
    EXPECT_NE(std::string(g_python).find("python"), std::string::npos) << g_python;
}

TEST(CodegenHostPython, FirstLineOfAChild)
{
    char line[1100];
    // The child writes two lines. The result ends at the first line feed, without the carriage
    // return before it.
    ASSERT_EQ(capture_cmd_first_line({"/bin/sh", "-c", "printf 'one\\r\\ntwo\\n'"}, line), 1);
    EXPECT_STREQ(line, "one");
    // No output gives 0 although the child exits with 0: the result says whether a line was read,
    // not how the child ended. A program that cannot be started gives the same 0.
    EXPECT_EQ(capture_cmd_first_line({"/bin/sh", "-c", "true"}, line), 0);
    EXPECT_EQ(capture_cmd_first_line({"/nonexistent/program"}, line), 0);
    // A line without its line feed still counts once the child ends.
    ASSERT_EQ(capture_cmd_first_line({"/bin/sh", "-c", "printf tail"}, line), 1);
    EXPECT_STREQ(line, "tail");
}

TEST(CodegenHostToolchain, ResolutionOrder)
{
    TempDir tmp;
    HostEnv host(tmp);
    const std::string first = make_pack(tmp.file("first"), false);
    const std::string second = make_pack(tmp.file("second"), false);
    char bin[1400];
    EXPECT_EQ(resolve_toolchain_bin(bin, sizeof bin), 0);

    host.env.set("ZUK_TOOLCHAIN_DIR", second.c_str());
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(std::string(bin), second + "/bin");
    // ZUK_TOOLCHAIN_DIR still names the second pack here, so the change of result shows that
    // TOOLCHAIN_DIR goes before it.
    host.env.set("TOOLCHAIN_DIR", first.c_str());
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(std::string(bin), first + "/bin");

    // A pack one level down, in a version-named folder, is found too; a folder without cmake is not a pack.
    HostEnv clean(tmp);
    const std::string versioned = make_pack(tmp.file("cache/kivrel/toolchain/latest/1.0.14"), false);
    ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
    EXPECT_EQ(std::string(bin), versioned + "/bin");
    fs::create_directories(tmp.file("empty/bin"));
    EXPECT_EQ(resolve_toolchain_bin_under(tmp.file("empty").c_str(), bin, sizeof bin), 0);
}

TEST(CodegenHostToolchain, MinimumVersion)
{
    struct Case {
        const char* installed;
        const char* minimum;
        int meets;
    };
    // Components are compared as numbers from the left: 1.2 meets 1.0.14 because 2 exceeds 0 in
    // the second place. A leading v or V does not count, and 1.0 ranks below 1.0.0 because it
    // lacks a component. An empty or null minimum is met even by an empty version, and a number
    // too long for an integer still has to rank high instead of wrapping round.
    const Case cases[] = {
        {"1.0.14", "1.0.14", 1},
        {"v1.0.14", "1.0.14", 1},
        {"1.0.15", "V1.0.14", 1},
        {"1.2", "1.0.14", 1},
        {"1.0.14-rc", "1.0.14", 1},
        {"1.0", "1.0.0", 0},
        {"1.0.13", "1.0.14", 0},
        {"0.9", "1", 0},
        {"", "1.0", 0},
        {nullptr, "1.0", 0},
        {"1.0", "", 1},
        {"", nullptr, 1},
        {"99999999999999999999999.0", "1.0", 1},
        {"beta", "1.0", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pack_meets_min_version(c.installed, c.minimum), c.meets)
            << (c.installed ? c.installed : "(null)") << " vs " << (c.minimum ? c.minimum : "(null)");
}

TEST(CodegenHostToolchain, PackVersionFile)
{
    TempDir tmp;
    struct Case {
        const char* text;
        const char* version;  // null: none read
    };
    const Case cases[] = {
        {"{\"name\": \"pack\", \"version\": \"1.0.14 beta\"}", "1.0.14 beta"},
        {"{\"version\":\"v2\"}", "v2"},
        {"{\"version\": \"\"}", nullptr},
        {"{\"version\": 3}", nullptr},
        {"{\"name\": \"pack\"}", nullptr},
        {"{\"version\": \"unterminated", nullptr},
    };
    char version[64];
    EXPECT_EQ(read_pack_version(tmp.path().c_str(), version, sizeof version), 0);  // no file
    for (const Case& c : cases) {
        test_write_file(tmp.file("dorvik-toolchain.json"), c.text);
        const int found = read_pack_version(tmp.path().c_str(), version, sizeof version);
        EXPECT_EQ(found, c.version ? 1 : 0) << c.text;
        if (c.version) {
            EXPECT_STREQ(version, c.version) << c.text;
        }
    }
    // The length is given because a string built from the bare literal would end at the first zero
    // byte. The value starts with such a byte, so it counts as no version.
    test_write_file(tmp.file("dorvik-toolchain.json"), std::string("{\"version\": \"\0\0x\"}", 17));
    EXPECT_EQ(read_pack_version(tmp.path().c_str(), version, sizeof version), 0);
    char small[4];
    test_write_file(tmp.file("dorvik-toolchain.json"), "{\"version\": \"1.0.14\"}");
    // Four bytes hold three characters and the end mark, so 1.0.14 is cut to 1.0 and the call
    // still returns 1.
    ASSERT_EQ(read_pack_version(tmp.path().c_str(), small, sizeof small), 1);
    EXPECT_STREQ(small, "1.0");
}

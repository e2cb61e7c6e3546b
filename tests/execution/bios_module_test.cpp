// BIOS modules: which images can have one, the builder run with an argument vector and its line
// protocol, the digest recorded at build time and checked before every load (a changed module never
// runs), each check of the loader with its message, and private cache folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "execution/bios_module.h"
#include "execution/bios_module_builder.h"
#include "overlays/console_hooks.h"
#include "platform/process.h"
#include "support/child_run.h"
#include "support/crc_forge.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// An image is recognised by its CRC and size alone, so contents forged to this CRC stand in for
// the retail BIOS.
constexpr u32 kScph5501 = 0x8D8CB7E4;

// Records every argument vector it is started with, prints the line protocol, copies the module named
// by KV_FAKE_BUILD_MODULE to --out and exits with KV_FAKE_BUILD_EXIT.
const char* kFakeBuilder = R"py(import json, os, shutil, sys
with open(os.environ["KV_FAKE_BUILD_LOG"], "a") as f:
    f.write(json.dumps(sys.argv) + "\n")
print("  compile: g++ -c part0.cpp")
print("emit: 12 functions")
print("a line of its own")
print("skipped opcode 0x2F at 0")
out = sys.argv[sys.argv.index("--out") + 1]
module = os.environ.get("KV_FAKE_BUILD_MODULE", "")
if module:
    shutil.copyfile(module, out)
    print("PSX_BIOS_MODULE_PUBLISHED " + out)
sys.exit(int(os.environ.get("KV_FAKE_BUILD_EXIT", "0")))
)py";

// Each variant is a small shared object built beside the tests: "good" loads, "marker" leaves a
// file when loaded, and the others each fail one check of the loader.
std::string fake_module(const char* variant)
{
    return std::string(KV_FAKE_MODULE_DIR) + "/fake_bios_module_" + variant + ".so";
}

// Lays out a program folder with a toolchain whose builder is the Python script above, and a BIOS
// image with a known CRC. Tests call acquire to run a whole lookup, build and load in a child,
// then inspect its output, the builder's log and the cache folder.
class BiosModule : public testing::Test {
protected:
    void SetUp() override
    {
        // Modules get the overlay loader's callback table, and the builder its architecture tag and compiler.
        overlays_register_console_hooks();
        exe = dir.path() + "/package";
        fs::create_directories(exe + "/overlay_toolchain/kivrel");
        // These three files make up the toolchain the probe looks for. Without the script or a
        // usable compiler, acquiring a module ends with the no-toolchain message.
        test_write_file(exe + "/overlay_toolchain/bios_module_build.py", kFakeBuilder);
        test_write_file(exe + "/overlay_toolchain/kivrel/kivrel_cli.py", "");
        // The named compiler has to exist, but the fake builder compiles nothing, so the Python
        // interpreter can take its place.
        test_write_file(exe + "/overlay_toolchain/compiler.txt", platform_find_program("python3") + "\n");
        bios = dir.write("scph5501.bin", forged_crc32_image(kScph5501));
        char path[1400];
        // Asks the code under test for the path, so the tests can tamper with the cached file
        // without repeating its naming rule. The architecture tag in it comes from the hooks
        // registered above.
        ASSERT_TRUE(psx_bios_module_cache_path(exe.c_str(), "SCPH5501", kScph5501, path, sizeof path));
        cached = path;
    }

    // Acquires `bios` in a child process, so every run starts with the registry a program starts with.
    // The child prints the result's message or "loaded <image id>".
    ChildResult acquire(const char* module_variant, int exit_code = 0, const std::string& bios_path = "")
    {
        // The log and marker paths are in this fixture's folder, so they gather results over
        // several children of one test.
        std::vector<std::string> env = {"KV_FAKE_BUILD_LOG=" + dir.file("builds.log"),
                                        "KV_FAKE_BUILD_EXIT=" + std::to_string(exit_code),
                                        "KV_MODULE_MARKER=" + dir.file("marker")};
        // An empty value makes the fake builder copy nothing and print no published line, while it
        // can still exit with 0.
        env.push_back(std::string("KV_FAKE_BUILD_MODULE=") + (module_variant ? fake_module(module_variant) : ""));
        // A fresh process (this test program again): the registry of this one holds what earlier tests
        // registered, and a module's back end needs a free slot.
        constexpr const char* kRole = "bios-module-acquire";
        // Both processes come through this function. The child takes this branch and exits in it,
        // so it never reaches the assertions of the test; the parent goes on to start the child.
        if (test_child_role(kRole)) {
            char message[512] = {};
            // The paths come from the environment because the child's own fixture has a folder of
            // its own, and the cache under test is the parent's.
            const PsxBiosBackend* b = psx_bios_module_acquire(
                std::getenv("KV_ACQUIRE_IMAGE"), std::getenv("KV_ACQUIRE_EXE"), 1, message, sizeof message);
            std::printf("result: %s\n", b ? (std::string("loaded ") + b->image->image_id).c_str() : message);
            std::fflush(nullptr);
            std::exit(b ? 0 : 1);
        }
        env.push_back("KV_ACQUIRE_IMAGE=" + (bios_path.empty() ? bios : bios_path));
        env.push_back("KV_ACQUIRE_EXE=" + exe);
        return run_test_child_until(kRole, "never written: the child ends by itself", {}, "", env);
    }

    // The builder appends one JSON line each time it starts. JSON escapes line breaks inside
    // arguments, so the newline count is the number of builds, and it is 0 when there is no log.
    int builds() const
    {
        const std::string log = test_read_file(dir.file("builds.log"));
        int n = 0;
        for (char c : log)
            n += c == '\n';
        return n;
    }

    TempDir dir;
    // `exe` is the program's folder, not a file; `cached` is where the module for `bios` is
    // expected.
    std::string exe, bios, cached;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(BiosModuleRows, KnownImagesAndTheCachePath)
{
    overlays_register_console_hooks();  // the cache path's architecture tag is the overlay loader's
    EXPECT_STREQ(psx_bios_module_known_id(0x37157331, 0x80000), "SCPH-1001");
    EXPECT_STREQ(psx_bios_module_known_id(kScph5501, 0x80000), "SCPH-5501");
    // The CRC is right but the size is twice that of a known image, so it has no id.
    EXPECT_EQ(psx_bios_module_known_id(kScph5501, 0x100000), nullptr);
    char path[200];
    // The folder name holds 1bf58ed4, the host's codegen hash in the loader's messages, so modules
    // made by different generators don't share a folder.
    ASSERT_EQ(psx_bios_module_cache_path("/opt/kv", "SCPH1001", 0x37157331, path, sizeof path), 1);
    EXPECT_STREQ(path, "/opt/kv/cache/bios/linux-x64/bm3_1bf58ed4_f0/SCPH1001_37157331.so");
    // The path is 65 characters long and the limit is 40. The call fails instead of giving back a
    // shortened path that could name another file.
    EXPECT_EQ(psx_bios_module_cache_path("/opt/kv", "SCPH1001", 0x37157331, path, 40), 0) << "it does not fit";
}

// Nothing here gets as far as loading a module, so the calls can run in this process without using
// up registry slots.
TEST_F(BiosModule, OnlyKnownRetailImagesGetAModule)
{
    // The second image has the right CRC and the wrong size. The last one is known, but building
    // is not allowed and the cache is empty, so the answer differs from that for an unknown image.
    struct Case {
        std::string image, message;
        int allow_build;
    } cases[] = {
        {dir.write("other.bin", forged_crc32_image(0x12345678)), "no shipped profile matches this image (size/CRC)", 1},
        {dir.write("big.bin", forged_crc32_image(kScph5501, 0x100000)),
         "no shipped profile matches this image (size/CRC)", 1},
        {dir.file("missing.bin"), "cannot read the BIOS file", 1},
        {bios, "not built yet", 0},
    };
    for (const Case& c : cases) {
        char message[256] = {};
        EXPECT_EQ(psx_bios_module_acquire(c.image.c_str(), exe.c_str(), c.allow_build, message, sizeof message),
                  nullptr);
        EXPECT_STREQ(message, c.message.c_str()) << c.image;
    }
    // The image is still known and building is allowed, so the missing script is the one thing
    // left to stop it.
    fs::remove(exe + "/overlay_toolchain/bios_module_build.py");
    char message[256] = {};
    EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), exe.c_str(), 1, message, sizeof message), nullptr);
    EXPECT_STREQ(message, "no overlay toolchain beside the executable (or no compiler)");
    EXPECT_EQ(psx_bios_module_supported(exe.c_str()), 0);
}

TEST_F(BiosModule, ABuildGetsTheImagePathAsOneArgumentAndRecordsTheModulesDigest)
{
    // Holds spaces, both kinds of quotes, a command substitution and a semicolon, so a command
    // line put together as text would split it or run part of it.
    const std::string odd = dir.path() + "/it's a \"bios\" $(touch pwned); rm x.bin";
    fs::copy_file(bios, odd);
    ChildResult r = acquire("good", 0, odd);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "result: loaded FAKE-MODULE\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "psx_bios_module: building SCPH5501 backend from " + odd +
                                    " with gcc (one-time; this can take a while)\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "psx_bios_module: loaded " + cached + " (FAKE-MODULE, CRC 8D8CB7E4)\n")) << r.out;
    // The log is JSON, so the double quotes in the file name appear there with a backslash before
    // them.
    const std::string log = test_read_file(dir.file("builds.log"));
    EXPECT_TRUE(contains(log, "[\"" + exe + "/overlay_toolchain/bios_module_build.py\", \"--dump\", \"" +
                                  std::string(dir.path()) +
                                  "/it's a \\\"bios\\\" $(touch pwned); rm x.bin\", "
                                  "\"--toolchain\", \"" +
                                  exe + "/overlay_toolchain\", \"--stem\", \"SCPH5501\""))
        << log;
    EXPECT_TRUE(
        contains(log, "\"--flavor\", \"0\", \"--arch-abi\", \"linux-x64\", \"--compiler\", \"gcc\", \"--gcc\""));
    EXPECT_FALSE(fs::exists(dir.path() + "/pwned")) << "no shell ever saw the path";
    EXPECT_TRUE(fs::exists(cached + ".sha256"));
    // Walks from the module's folder up to, but not including, the program folder: the hash
    // folder, the architecture, "bios" and "cache". Each must be open to its owner alone.
    for (fs::path p = fs::path(cached).parent_path(); p != fs::path(exe); p = p.parent_path()) {
        struct stat st;
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    // Asks with the plain file name although the build used the odd one: the cache goes by the
    // image's contents and not by its path.
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), exe.c_str()), 1);

    // The next run loads the cache and never starts the builder.
    ChildResult again = acquire("good");
    EXPECT_EQ(again.exit_code, 0) << again.out;
    EXPECT_FALSE(contains(again.out, "building")) << again.out;
    EXPECT_EQ(builds(), 1);
}

// All steps share one cache folder. Every rejection ends in a rebuild that puts a good module
// back, so the next step again starts from a valid cache.
TEST_F(BiosModule, AChangedCachedModuleIsRejectedBeforeItLoadsAndRebuilt)
{
    ASSERT_EQ(acquire("good").exit_code, 0);
    struct Case {
        const char* what;
        bool flip;  // else the file is replaced by a module that leaves a marker when it is loaded
    } cases[] = {{"a flipped byte", true}, {"another module", false}};
    int expected_builds = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.flip) {
            // One bit in the middle changes while the file keeps its length, so a check of the
            // size would not notice it.
            std::string bytes = test_read_file(cached);
            bytes[bytes.size() / 2] ^= 0x40;
            test_write_file(cached, bytes);
        } else {
            // Loading this module would create the marker file, so its absence shows that the
            // digest is compared before the module's code can run.
            fs::copy_file(fake_module("marker"), cached, fs::copy_options::overwrite_existing);
        }
        // A rejected cache entry is not an error for the caller: the child rebuilds, loads the new
        // module and exits with 0.
        ChildResult r = acquire("good");
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "psx_bios_module: cached module " + cached +
                                        " rejected: SHA-256 does not match its build manifest (rebuilding)\n"))
            << r.out;
        EXPECT_EQ(builds(), ++expected_builds) << "rebuilt";
        EXPECT_FALSE(fs::exists(dir.file("marker"))) << "the changed module never ran";
    }
    // A module without its recorded digest can't be checked, so it is treated like a changed one
    // and rebuilt.
    fs::remove(cached + ".sha256");
    ChildResult r = acquire("good");
    EXPECT_TRUE(contains(r.out, "rejected: no build manifest (rebuilding)")) << r.out;

    // A module that passes the digest but carries another code-generation hash is rejected by the loader.
    fs::copy_file(fake_module("wrong_hash"), cached, fs::copy_options::overwrite_existing);
    char message[256] = {};
    // Records the digest of the replaced file. Without this the SHA-256 message would come first
    // and the hash check would not be reached.
    ASSERT_TRUE(psx_bios_module_record_manifest(cached.c_str(), message, sizeof message)) << message;
    r = acquire("good");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(contains(r.out, "psx_bios_module: cached module " + cached +
                                    " rejected: codegen hash 12345678 != host 1bf58ed4 (rebuilding)\n"))
        << r.out;
}

// A module that fails straight after its build is not built again: the child reports the failed
// check and exits with 1, unlike a rejected cache entry, which gets a rebuild.
TEST_F(BiosModule, EachCheckOfTheLoaderHasItsMessage)
{
    struct Case {
        const char* variant;
        std::string message;
    } cases[] = {
        {"wrong_abi", "freshly built module rejected: ABI tag 00000002 != host 00000003"},
        {"wrong_hash", "freshly built module rejected: codegen hash 12345678 != host 1bf58ed4"},
        {"no_backend", "freshly built module rejected: not a BIOS module (exports missing)"},
        {"refuses", "freshly built module rejected: module init refused the callback tables"},
        {"incomplete", "freshly built module rejected: module descriptor incomplete"},
    };
    for (const Case& c : cases) {
        ChildResult r = acquire(c.variant);
        EXPECT_EQ(r.exit_code, 1) << c.variant;
        EXPECT_TRUE(contains(r.out, "result: " + c.message + "\n")) << r.out;
    }
    test_write_file(dir.file("not_elf.so"), "not a shared object");
    // Calls the loader directly, with no builder, in a child that leaves this process's registry
    // alone.
    ChildResult r = run_in_child([&] {
        char message[512] = {};
        fs::create_directories(dir.path() + "/plain");
        // Mode 0700, like the cache's own folders, so that the folder's permissions are not what
        // stops the load.
        fs::permissions(dir.path() + "/plain", fs::perms::owner_all);
        fs::copy_file(dir.file("not_elf.so"), dir.path() + "/plain/m.so");
        // Gives the text file a matching digest, so the load gets as far as dlopen. Its message is
        // overwritten by that of the load below.
        psx_bios_module_record_manifest((dir.path() + "/plain/m.so").c_str(), message, sizeof message);
        psx_bios_module_load((dir.path() + "/plain/m.so").c_str(), message, sizeof message);
        std::printf("result: %s\n", message);
        return 0;
    });
    // Only the start is compared, because the rest of the text comes from the system's dynamic
    // loader.
    EXPECT_TRUE(contains(r.out, "result: dlopen failed: ")) << r.out;
}

TEST_F(BiosModule, BuilderFailuresAndItsProgressLines)
{
    // The fake builder copies a good module and prints the published line before it exits with 3,
    // so this shows that the exit code outweighs a finished file.
    ChildResult failed = acquire("good", 3);
    EXPECT_TRUE(contains(failed.out, "result: bios_module_build.py exited 3 (see log above)\n")) << failed.out;
    EXPECT_TRUE(contains(failed.out, "  compile: g++ -c part0.cpp\n")) << "the builder's output is echoed";
    // The opposite case: exit code 0 with no module at the output path.
    ChildResult none = acquire(nullptr);
    EXPECT_TRUE(contains(none.out, "result: builder reported success but wrote no module\n")) << none.out;

    struct Seen {
        std::vector<std::pair<float, std::string>> lines;
    } seen;
    // The callback is a plain function pointer, so the lambda captures nothing and reaches `seen`
    // through the context argument.
    psx_bios_module_set_progress(
        [](void* ctx, float f, const char* text) {
            static_cast<Seen*>(ctx)->lines.push_back({f, text});
        },
        &seen);
    // Seven lines give five reports: the skipped-opcode line and the empty one are dropped. The
    // trailing carriage return is removed, and an unknown line is passed on with -1 for its
    // fraction.
    for (const char* line : {"  compile: g++ x.cpp", "dump: 512 KiB", "a line of its own\r", "skipped opcode 0x2F", "",
                             "self-check: ok", "PSX_BIOS_MODULE_PUBLISHED /x.so"})
        bios_module_report_line(line);
    // `seen` is local to this test, so the callback must not stay registered after it.
    psx_bios_module_set_progress(nullptr, nullptr);
    // Each fraction depends on its own line and not on earlier ones, which is why 0.05 may follow
    // 0.30 here.
    const std::vector<std::pair<float, std::string>> want = {
        {0.30f, "Compiling the BIOS backend (this is the long step)\u2026"},
        {0.05f, "dump: 512 KiB"},
        {-1.0f, "a line of its own"},
        {0.90f, "Checking the built backend\u2026"},
        {1.0f, "BIOS backend ready."},
    };
    EXPECT_EQ(seen.lines, want);
}

TEST_F(BiosModule, CacheFoldersOthersCanWriteAreRefused)
{
    fs::create_directories(exe + "/cache/bios");
    // Set with chmod because the mode of a newly created folder depends on the process's umask.
    chmod((exe + "/cache/bios").c_str(), 0777);
    ChildResult r = acquire("good");
    EXPECT_TRUE(contains(r.out, "result: cache folder " + exe + "/cache/bios is group- or world-writable\n")) << r.out;
    // The folder check comes before the builder starts, not just before the load.
    EXPECT_EQ(builds(), 0) << "nothing is built into such a folder";
}

TEST_F(BiosModule, WithoutAUsableCompilerThereIsNoToolchain)
{
    test_write_file(exe + "/overlay_toolchain/compiler.txt", dir.file("no-such-g++") + "\n");
    // PATH is cut down to a folder with nothing but a link to Python. The interpreter is still
    // found, so the lack of a compiler alone decides the result.
    const std::string bin = dir.path() + "/bin";
    fs::create_directories(bin);
    fs::create_symlink(platform_find_program("python3"), bin + "/python3");
    // The changed PATH applies to the child, so other tests keep theirs.
    ChildResult r = run_in_child(
        [&] {
            PsxBiosModuleToolchain t;
            const int found = probe_toolchain(exe.c_str(), &t);
            std::printf("probe=%d gcc=%u tcc=%u\n", found, t.has_gcc, t.has_tcc);
            return 0;
        },
        "", {"PATH=" + bin});
    EXPECT_TRUE(contains(r.out, "probe=0 gcc=0 tcc=0\n")) << r.out << "tcc builds no C++, so nothing is left";
}

}  // namespace

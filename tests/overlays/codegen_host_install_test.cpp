// Installing the code generator's toolchain pack: downloads from a feed on the loopback interface (a real
// HTTP server the test starts), checked against the pin list before anything is unpacked, and zips the
// player picked, unpacked safely into the shared cache.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "mods/mod_zip.h"
#include "mods/zip_fixture.h"
#include "overlays/codegen_host_fixture.h"
#include "overlays/codegen_host_install.h"
#include "platform/process.h"

namespace fs = std::filesystem;

// Drives the toolchain installer through its public calls and judges it by return value, message
// text and the folders left in a temporary cache. A test builds stub packs as zips, usually writes
// packs.toml, the pin list the installer is pointed at, then installs from a zip path or from a
// child-process feed server. InstallEnv must exist before an installer call, since it sets the
// environment variables and the global project root that the installer works from. Those globals
// are shared by the tests in the process, so a test that changes one affects what runs after it
// unless it is set again.
extern char** environ;

namespace {

const std::string kSlug = "ZanvoPortingToolKit/ZanvoPorting-Toolchains";

// The feed server of tests/support, on a free port of 127.0.0.1, serving the files of one folder.
struct FeedServer {
    PlatformChild child;
    // Stays 0 when the server could not be started or printed no number, so a test asserts that it
    // is above 0 before using an address.
    int port = 0;

    explicit FeedServer(const std::string& folder)
    {
        const std::string python = platform_find_program("python3");
        std::vector<std::string> envp;
        // The child is given a copy of this process's environment; environ ends with a null
        // pointer, which stops the loop.
        for (char** e = environ; *e; e++)
            envp.emplace_back(*e);
        if (!platform_spawn_child(python, {python, KV_FEED_SERVER, folder}, envp, "", false, &child))
            return;
        std::string line;
        char c = 0;
        pollfd ready{child.out_fd, POLLIN, 0};
        // The server announces its port as a line of text on its output. Reading one byte at a
        // time stops exactly at the newline, and the poll allows 30 seconds for each byte, so a
        // silent server ends the loop instead of hanging the test. Output "8123\n" leaves "8123"
        // in the line; end of output or 16 characters also end it.
        while (line.size() < 16 && poll(&ready, 1, 30000) > 0 && read(child.out_fd, &c, 1) == 1 && c != '\n')
            line += c;
        // An empty line converts to 0, the same value as a server that never started.
        port = std::atoi(line.c_str());
    }
    ~FeedServer()
    {
        // The kill has to come first: nothing else here tells the server to stop, so the wait
        // would otherwise run to its limit. The handles are closed last because both earlier calls
        // still need the child.
        platform_child_kill_group(child);
        platform_child_wait(&child, 5000);
        platform_child_close(&child);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

ZipItem zip_file(const std::string& name, const std::string& text, u32 mode = 0100644)
{
    // Method 8 is deflate. The upper 16 bits of a ZIP entry's external attributes hold the Unix
    // mode, file type included, hence the shift; 0100755 is a regular file with rwxr-xr-x.
    return {.name = name, .data = zip_text(text), .method = 8, .external = mode << 16};
}

// A pack of stub programs in a zip, below `top` ("" for the zip's top level).
std::vector<ZipItem> pack_items(const std::string& top, const char* version)
{
    // The modes are chosen to differ from what an install should leave: 0104755 carries the
    // set-user-id bit and 0100600 hides the readme from other users.
    std::vector<ZipItem> items = {
        zip_file(top + "bin/cmake", "#!/bin/sh\nexit 0\n", 0100755),
        zip_file(top + "bin/c++", kStubCompiler, 0104755),  // set-user-id: never kept
        zip_file(top + "share/readme.txt", "pack", 0100600),
    };
    // A null version leaves the version file out, which makes a pack that cannot name itself.
    if (version)
        items.push_back(zip_file(top + "dorvik-toolchain.json", std::string("{\"version\": \"") + version + "\"}"));
    return items;
}

std::string write_zip(const TempDir& tmp, const std::string& name, const std::vector<ZipItem>& items)
{
    // The name may contain folders, such as "files/pack.zip", and these must exist before the zip
    // is written.
    fs::create_directories(fs::path(tmp.file(name)).parent_path());
    return tmp.write(name, zip_build(items));
}

std::string sha256_of(const std::string& path)
{
    u8 digest[32];
    EXPECT_EQ(psx_sha256_file(path.c_str(), digest), 0) << path;
    return psx_digest_hex(digest, sizeof digest);
}

void write_pins(const std::string& path, const std::string& version, const std::string& zip)
{
    // The version is a quoted TOML key because its dots would otherwise split it into nested
    // tables, and a space would not parse. Size and digest are read from the zip on disk, so it
    // must be complete before this call; "file" holds the bare name without its folder.
    test_write_file(path, "[packs.\"" + version + "\"]\nfile = \"" + fs::path(zip).filename().string() + "\"\nsize = " +
                              std::to_string(fs::file_size(zip)) + "\nsha256 = \"" + sha256_of(zip) + "\"\n");
}

// Escapes spaces alone, which is enough for the tags used here: "1.0.14 beta" becomes
// "1.0.14%20beta". Other characters with a meaning in a URL pass through unchanged.
std::string quoted(const std::string& tag)
{
    std::string out;
    for (char c : tag)
        out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

// The host's environment for one test, with a project root and the feed pointed at `server`.
struct InstallEnv {
    HostEnv host;
    // Where the tests expect installs to appear: one folder for each version, plus the "latest"
    // link and, during an install, ".staging-host".
    std::string cache;
    explicit InstallEnv(const TempDir& tmp) : host(tmp), cache(tmp.file("cache/kivrel/toolchain"))
    {
        // Values set in the shell that runs the tests would otherwise steer the installer, for
        // instance to another feed or to skipped updates.
        for (const char* name : {"KIVREL_TOOLCHAIN_FEED_WEB", "KIVREL_TOOLCHAIN_FEED_API", "KIVREL_TOOLCHAIN_PACKS",
                                 "KIVREL_TOOLCHAIN_DOWNLOAD_SECONDS", "DORVIK_TOOLCHAIN_SKIP_UPDATE"})
            host.env.set(name, nullptr);
        // Only the path is set here. A test that needs pins, or an empty list, writes the file
        // itself.
        host.env.set("KIVREL_TOOLCHAIN_PACKS", tmp.file("packs.toml").c_str());
        make_file(tmp.file("project/game.toml"), "");
        make_file(tmp.file("project/kivrel/kivrel_cli.py"), "");
        // The project root is a global, so it must be filled for each test; one test below empties
        // it on purpose.
        std::snprintf(g_project_root, sizeof g_project_root, "%s", tmp.file("project").c_str());
    }
    // Points both feed addresses at the same tag. The mode is part of the web address only, so it
    // selects how the download behaves while the API answer stays the same.
    void feed(const FeedServer& server, const std::string& mode, const std::string& tag)
    {
        host.env.set("KIVREL_TOOLCHAIN_FEED_WEB", server.url("/web/" + mode + "/" + quoted(tag)).c_str());
        host.env.set("KIVREL_TOOLCHAIN_FEED_API", server.url("/api/" + quoted(tag)).c_str());
    }
};

// The result includes the set-user-id, set-group-id and sticky bits, so comparing it with 0755
// also fails on 04755. Symlinks are followed.
fs::perms mode_of(const std::string& path) { return fs::status(path).permissions(); }

// A stub pack of `version` below `top` in the zip files/`name`, which packs.toml pins.
std::string pinned_zip(const TempDir& tmp, const std::string& name, const std::string& top, const char* version)
{
    const std::string zip = write_zip(tmp, "files/" + name, pack_items(top, version));
    write_pins(tmp.file("packs.toml"), version, zip);
    return zip;
}

}  // namespace

TEST(CodegenHostInstall, PinnedPackIsDownloadedVerifiedAndInstalled)
{
    // Locals are destroyed in reverse order: the server stops first, then the environment goes,
    // and the temporary folder both depend on goes last.
    TempDir tmp;
    InstallEnv env(tmp);
    // The space in the version exercises two conversions at once: "%20" in the feed addresses and
    // "_" in the install folder's name.
    pinned_zip(tmp, "cmake-clang-v1-linux-x64.zip", "pack/", "1.0.14 beta");
    // Only the "files" folder is served; the pin list lies one level above it.
    FeedServer server(tmp.file("files"));
    ASSERT_GT(server.port, 0);
    env.feed(server, "good", "1.0.14 beta");

    std::vector<std::string> steps;
    // The lambda captures nothing, so it converts to the plain function pointer the installer
    // takes; the list of steps travels through the context pointer instead.
    auto record = [](void* context, float, const char* text) {
        static_cast<std::vector<std::string>*>(context)->push_back(text);
    };
    // Starts with text so that the later check for an empty message proves a successful install
    // clears the buffer.
    char message[512] = "unchanged";
    ASSERT_EQ(host_download_and_install_toolchain(record, &steps, message, sizeof message), 1) << message;
    EXPECT_STREQ(message, "");
    const std::string install = env.cache + "/1.0.14_beta";
    EXPECT_TRUE(fs::is_regular_file(install + "/bin/cmake"));
    EXPECT_TRUE(fs::is_regular_file(install + "/" + kToolchainInstallMarker));
    EXPECT_EQ(mode_of(install + "/bin/cmake"), static_cast<fs::perms>(0755));
    // Packed as 0104755 and the readme as 0600, yet they come out as 0755 and 0644: the installer
    // sets its own modes instead of copying those in the zip.
    EXPECT_EQ(mode_of(install + "/bin/c++"), static_cast<fs::perms>(0755));
    EXPECT_EQ(mode_of(install + "/share/readme.txt"), static_cast<fs::perms>(0644));
    EXPECT_TRUE(fs::is_symlink(env.cache + "/latest"));
    EXPECT_TRUE(fs::equivalent(env.cache + "/latest", install));
    // The file in the project ends with a newline, while the global copy of the same path has
    // none.
    EXPECT_EQ(test_read_file(tmp.file("project/toolchain/.kivrel-bin")), install + "/bin\n");
    EXPECT_EQ(std::string(g_cli_toolchain_bin), install + "/bin");
    EXPECT_FALSE(fs::exists(env.cache + "/.staging-host"));
    const std::vector<std::string> expected = {"Downloading portable cmake/clang…", "Extracting portable cmake/clang…",
                                               "Installing into shared toolchain cache…", "Activating toolchain…",
                                               "Removing older toolchain installs…"};
    // The whole list is compared, so a step that is missing, repeated or out of order fails the
    // test.
    EXPECT_EQ(steps, expected);

    // Now a ready toolchain is there: ensuring one downloads nothing, an update installs it anew.
    make_file(install + "/stale.txt", "old");
    ASSERT_EQ(host_ensure_toolchain_with_progress(kToolchainEnsureDownload, nullptr, message, sizeof message, nullptr,
                                                  nullptr),
              1)
        << message;
    EXPECT_TRUE(fs::exists(install + "/stale.txt"));
    ASSERT_EQ(
        host_ensure_toolchain_with_progress(kToolchainEnsureUpdate, nullptr, message, sizeof message, nullptr, nullptr),
        1)
        << message;
    EXPECT_FALSE(fs::exists(install + "/stale.txt"));
    EXPECT_TRUE(fs::is_regular_file(install + "/bin/cmake"));
    // Only the web address is cleared; the API address is still set, and the update must fail all
    // the same although a ready pack is installed.
    env.host.env.set("KIVREL_TOOLCHAIN_FEED_WEB", nullptr);
    EXPECT_EQ(
        host_ensure_toolchain_with_progress(kToolchainEnsureUpdate, nullptr, message, sizeof message, nullptr, nullptr),
        0);
    EXPECT_NE(std::string(message).find("set KIVREL_TOOLCHAIN_FEED_WEB"), std::string::npos) << message;
}

TEST(CodegenHostInstall, RefusedDownloadsLeaveTheInstalledPack)
{
    TempDir tmp;
    InstallEnv env(tmp);
    pinned_zip(tmp, "pack.zip", "", "1.0.14");
    FeedServer server(tmp.file("files"));
    ASSERT_GT(server.port, 0);
    env.feed(server, "good", "1.0.14");
    char message[512];
    ASSERT_EQ(host_download_and_install_toolchain(nullptr, nullptr, message, sizeof message), 1) << message;
    // Reference state after one good install. Each refusal below must leave the cache tree with
    // this same digest.
    const std::string installed = tree_digest(env.cache);
    // The stalled feed is tried four times; the pauses between the tries would only make the test wait.
    g_toolchain_download_retry_pause_s = 0;

    struct Case {
        const char* mode;
        const char* tag;
        const char* seconds;  // KIVREL_TOOLCHAIN_DOWNLOAD_SECONDS
        const char* said;
    };
    // Four cases damage or stall the download of the pinned 1.0.14. The last one serves a sound
    // answer for 1.0.15, which packs.toml does not list, so it is refused for lack of a pin.
    const Case cases[] = {
        {"corrupt", "1.0.14", nullptr, "digest mismatch"},
        {"oversized", "1.0.14", nullptr, "larger than the"},
        {"undeclared", "1.0.14", nullptr, "larger than the"},
        {"stalled", "1.0.14", "1", "timed out"},
        {"good", "1.0.15", nullptr, "update published; this build cannot verify it"},
    };
    for (const Case& c : cases) {
        env.feed(server, c.mode, c.tag);
        // Set in every round, so the one-second limit of the stalled case does not carry over to
        // the next case, where null removes it again.
        env.host.env.set("KIVREL_TOOLCHAIN_DOWNLOAD_SECONDS", c.seconds);
        // Cleared so that text from the round before cannot satisfy the check; two neighbouring
        // cases expect the same words.
        message[0] = '\0';
        EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, message, sizeof message), 0) << c.mode;
        EXPECT_NE(std::string(message).find(c.said), std::string::npos) << c.mode << ": " << message;
        EXPECT_EQ(tree_digest(env.cache), installed) << c.mode;
    }
    // The pause is a global, so the zero would otherwise remain in force for later tests in this
    // process.
    g_toolchain_download_retry_pause_s = 2;

    // Without the feed's address, or with a plain-HTTP one elsewhere than the loopback, nothing is asked.
    struct Address {
        const char* web;
        const char* said;
    };
    const Address addresses[] = {
        {nullptr, "set KIVREL_TOOLCHAIN_FEED_WEB"},
        {"http://example.invalid", "must be an https:// address"},
        {"http://127.0.0.1.example.invalid", "must be an https:// address"},
        {"ftp://127.0.0.1", "must be an https:// address"},
    };
    for (const Address& a : addresses) {
        env.host.env.set("KIVREL_TOOLCHAIN_FEED_WEB", a.web);
        EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, message, sizeof message), 0);
        EXPECT_NE(std::string(message).find(a.said), std::string::npos) << message;
    }
    EXPECT_EQ(tree_digest(env.cache), installed);
}

TEST(CodegenHostInstall, UpdateQuery)
{
    TempDir tmp;
    InstallEnv env(tmp);
    FeedServer server(tmp.path());
    ASSERT_GT(server.port, 0);
    struct Case {
        const char* installed;  // the active pack's version
        const char* api_tag;    // what the release record names ("none": no record, the redirect answers)
        const char* web_tag;
        const char* skip;  // DORVIK_TOOLCHAIN_SKIP_UPDATE
        int newer;
        const char* latest;  // the tag reported
    };
    // 1.0.0 counts as newer than 1.0 because it has more parts. A leading "v" is ignored in the
    // comparison but kept in the reported tag. For skipping, "1" takes effect while "0" and an
    // empty value do not.
    const Case cases[] = {
        {"1.0", "1.0.0", "1.0.0", nullptr, 1, "1.0.0"},
        {"1.0.14", "1.0.14", "1.0.14", nullptr, 0, "1.0.14"},
        {"1.0.14", "v1.0.15", "v1.0.15", nullptr, 1, "v1.0.15"},
        {"1.0.14", "none", "1.0.16", nullptr, 1, "1.0.16"},
        {"1.0.14", "1.0.15", "1.0.15", "1", 0, ""},
        {"1.0.14", "1.0.15", "1.0.15", "0", 1, "1.0.15"},
        {"1.0.14", "1.0.15", "1.0.15", "", 1, "1.0.15"},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets a folder of its own (pack0, pack1 and so on), so no version file from an
        // earlier case is reused.
        const std::string pack =
            make_pack(tmp.file("pack" + std::to_string(index++)), false, kStubCompiler, c.installed);
        env.host.env.set("TOOLCHAIN_DIR", pack.c_str());
        env.host.env.set("KIVREL_TOOLCHAIN_FEED_API", server.url(std::string("/api/") + c.api_tag).c_str());
        env.host.env.set("KIVREL_TOOLCHAIN_FEED_WEB", server.url(std::string("/web/good/") + c.web_tag).c_str());
        env.host.env.set("DORVIK_TOOLCHAIN_SKIP_UPDATE", c.skip);
        char installed[64], latest[64];
        EXPECT_EQ(host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), c.newer)
            << c.installed << " / " << c.api_tag;
        EXPECT_STREQ(latest, c.latest) << c.installed << " / " << c.api_tag;
        // A skipped query blanks the installed version as well as the latest one. The pointer is
        // tested before its first character because most cases pass null.
        EXPECT_STREQ(installed, c.skip && c.skip[0] == '1' ? "" : c.installed);
    }
}

TEST(CodegenHostInstall, TagsAndVersions)
{
    struct Scan {
        std::string answer;
        const char* tag;  // null: none
    };
    // The two strings with an explicit length contain a NUL, at which the usual constructor would
    // stop. The 34 bytes hold the 30 up to "1.2", the NUL, ".3" and the literal's own terminator,
    // and the tag must end at the first NUL. In the other, a NUL before the JSON means no tag is
    // found.
    const Scan scans[] = {
        {"{\"tag_name\": \"v1.0.15\", \"name\": \"x\"}", "v1.0.15"},
        {"{\"tag_name\":\"1.0.14 beta\"}", "1.0.14 beta"},
        {"{\"tag_name\": 3}", nullptr},
        {"https://127.0.0.1:9/o/r/releases/tag/1.0.16?x=1", "1.0.16"},
        {"https://h/o/r/releases/tag/1.0.16#notes", "1.0.16"},
        {"https://h/o/r/releases/tag/", nullptr},
        {"https://h/o/r/releases/latest", nullptr},
        {std::string("https://h/o/r/releases/tag/1.2\0.3", 34), "1.2"},
        {std::string("\0{\"tag_name\": \"1\"}", 18), nullptr},
        {"", nullptr},
    };
    for (const Scan& s : scans) {
        char tag[32];
        EXPECT_EQ(host_release_tag_scan(s.answer.data(), s.answer.size(), tag, sizeof tag), s.tag ? 1 : 0) << s.answer;
        if (s.tag) {
            EXPECT_STREQ(tag, s.tag) << s.answer;
        }
    }
    char small[4];
    // The length 22 is that of the JSON text without its terminator. A 4-byte buffer holds three
    // characters and the NUL, so "1.0.14" is cut to "1.0" and the scan still reports success.
    ASSERT_EQ(host_release_tag_scan("{\"tag_name\": \"1.0.14\"}", 22, small, sizeof small), 1);
    EXPECT_STREQ(small, "1.0");

    struct Newer {
        const char* latest;
        const char* current;
        int newer;
    };
    // The first differing part decides, so 2 beats 1.9.9, and with equal parts the longer version
    // wins: 1.0.0 over 1.0 but not the reverse. An empty string on either side gives 0. The
    // unnumbered "beta" is never newer than 1.0, while 1.0 is newer than "beta".
    const Newer newers[] = {
        {"1.0.0", "1.0", 1},     {"1.0.14", "1.0.14", 0}, {"1.0.15", "1.0.14", 1}, {"v1.0.15", "1.0.14", 1},
        {"1.0.13", "1.0.14", 0}, {"1.0", "1.0.0", 0},     {"2", "1.9.9", 1},       {"", "1.0", 0},
        {"1.0", "", 0},          {"beta", "1.0", 0},      {"1.0", "beta", 1},
    };
    for (const Newer& n : newers)
        EXPECT_EQ(host_toolchain_tag_is_newer(n.latest, n.current), n.newer) << n.latest << " vs " << n.current;

    struct Folder {
        const char* version;
        const char* tag;
    };
    // The tag becomes a folder name in the cache. "latest" in either case is turned away because
    // the cache uses that name for its link. Separators and spaces become "_", but only a leading
    // dot is replaced, so ".." gives "_." and the dots in 1.0 stay.
    const Folder folders[] = {
        {"1.0.14 beta", "1.0.14_beta"}, {"", "offline"},       {nullptr, "offline"},
        {"latest", "offline"},          {"LATEST", "offline"}, {"..", "_."},
        {".hidden", "_hidden"},         {"a/b\\c", "a_b_c"},   {"v1.0-rc_2", "v1.0-rc_2"},
    };
    for (const Folder& f : folders)
        EXPECT_EQ(host_toolchain_install_tag(f.version), f.tag) << (f.version ? f.version : "(null)");
    // A long version is cut to 63 characters instead of being refused.
    EXPECT_EQ(host_toolchain_install_tag(std::string(100, '7').c_str()), std::string(63, '7'));
}

TEST(CodegenHostInstall, PickedZips)
{
    TempDir tmp;
    InstallEnv env(tmp);
    // With nothing pinned, every zip in the table counts as unverified.
    test_write_file(tmp.file("packs.toml"), "# no pins\n");
    struct Case {
        const char* name;
        std::vector<ZipItem> items;
        const char* said;     // in the message
        const char* install;  // the folder it installs into; null: none
    };
    std::vector<ZipItem> with_link = pack_items("", "1.0.14");
    // The file type 0120000 marks a symbolic link, and the entry's data is its target.
    with_link.push_back(zip_file("bin/ld.lld", "/usr/bin/ld", 0120777));
    std::vector<ZipItem> escaping = pack_items("", "1.0.14");
    // Unpacked literally, this entry would land beside the staging folder instead of inside it.
    escaping.push_back(zip_file("../escaped.txt", "out"));
    // A pack may lie at the top of the zip or one folder down. Two and three levels down both
    // fail, but with different messages. The first two cases both install into "offline", so the
    // second must replace the first one's folder.
    const Case cases[] = {
        {"top", pack_items("", nullptr), "unverified", "offline"},
        {"named-latest", pack_items("p/", "latest"), "unverified", "offline"},
        {"one-down", pack_items("cmake-clang-v1/", "1.0.14"), "unverified", "1.0.14"},
        {"two-down", pack_items("a/b/", "1.0.14"), "Extracted toolchain but cmake was not found.", nullptr},
        {"three-down", pack_items("a/b/c/", "1.0.14"), "Toolchain zip missing bin/cmake.", nullptr},
        {"link", with_link, "ZIP entry is a link: bin/ld.lld", nullptr},
        {"escaping", escaping, "unsafe ZIP path: ../escaped.txt", nullptr},
    };
    for (const Case& c : cases) {
        const std::string zip = write_zip(tmp, std::string("zips/") + c.name + ".zip", c.items);
        char message[512] = "";
        // Unverified and not confirmed: refused before anything is unpacked.
        EXPECT_EQ(host_install_toolchain_from_zip(zip.c_str(), 0, nullptr, nullptr, message, sizeof message), 0);
        EXPECT_NE(std::string(message).find("not a pack this build can verify"), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(env.cache + "/.staging-host")) << c.name;

        // The same zip again, now with the player's confirmation. A successful install still
        // returns a message, which warns that the pack is unverified.
        const int done = host_install_toolchain_from_zip(zip.c_str(), 1, nullptr, nullptr, message, sizeof message);
        EXPECT_EQ(done, c.install ? 1 : 0) << c.name << ": " << message;
        EXPECT_NE(std::string(message).find(c.said), std::string::npos) << c.name << ": " << message;
        if (c.install) {
            EXPECT_TRUE(fs::is_regular_file(env.cache + "/" + c.install + "/bin/cmake")) << c.name;
        }
        // Staging must be gone after failures too, not just after a finished install.
        EXPECT_FALSE(fs::exists(env.cache + "/.staging-host")) << c.name;
        // The two places checked are the parent of the staging folder, where "../" leads, and the
        // folder above the cache.
        EXPECT_FALSE(fs::exists(env.cache + "/escaped.txt"));
        EXPECT_FALSE(fs::exists(tmp.file("cache/kivrel/escaped.txt")));
    }

    // A zip whose size and digest are pinned needs no confirmation.
    const std::string pinned = write_zip(tmp, "zips/pinned.zip", pack_items("", "1.0.20"));
    // Must follow the writing of the zip, whose size and digest it records.
    write_pins(tmp.file("packs.toml"), "1.0.20", pinned);
    char message[512];
    ASSERT_EQ(host_install_toolchain_from_zip(pinned.c_str(), 0, nullptr, nullptr, message, sizeof message), 1)
        << message;
    EXPECT_STREQ(message, "");
    EXPECT_TRUE(fs::exists(env.cache + "/1.0.20/bin/cmake"));
}

TEST(CodegenHostInstall, InstallReplacesOnlyTheInstallersFolders)
{
    TempDir tmp;
    InstallEnv env(tmp);
    test_write_file(tmp.file("packs.toml"), "");
    // An older install of the installer's, a pack the player keeps in the cache folder, and a file of theirs.
    const std::string older = make_pack(env.cache + "/1.0.13", false, kStubCompiler, "1.0.13");
    // This marker is what makes the folder the installer's own. The player's pack below has the
    // same kind of contents but no marker, and that alone decides which of them may be deleted.
    make_file(older + "/" + kToolchainInstallMarker, "kivrel\n");
    const std::string players = make_pack(env.cache + "/my-pack", false, kStubCompiler, "9");
    make_file(env.cache + "/notes.txt", "mine");
    // "latest" and the project's "toolchain" lead to the older install, and must follow the new one.
    fs::create_directory_symlink(older, env.cache + "/latest");
    fs::create_directory_symlink(older, tmp.file("project/toolchain"));
    // A folder of the player's where the new version would go is not replaced.
    const std::string same = make_pack(env.cache + "/1.0.14", false, kStubCompiler, "1.0.14");
    const std::string zip = write_zip(tmp, "pack.zip", pack_items("", "1.0.14"));
    char message[512];
    // Confirming an unverified zip does not give leave to overwrite a folder without the marker.
    EXPECT_EQ(host_install_toolchain_from_zip(zip.c_str(), 1, nullptr, nullptr, message, sizeof message), 0);
    EXPECT_NE(std::string(message).find("the installer did not make it"), std::string::npos) << message;
    // The refusal must not claim the folder either: a marker added here would let the next install
    // delete it.
    EXPECT_FALSE(fs::exists(same + "/" + kToolchainInstallMarker));

    fs::remove_all(same);
    ASSERT_EQ(host_install_toolchain_from_zip(zip.c_str(), 1, nullptr, nullptr, message, sizeof message), 1) << message;
    // The older marked install is removed once the new one is in place.
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::equivalent(env.cache + "/latest", env.cache + "/1.0.14"));
    EXPECT_TRUE(fs::equivalent(tmp.file("project/toolchain"), env.cache + "/1.0.14"));
    // Read through the project's link, which shows that the link leads to the new pack and that
    // the file was written anew.
    EXPECT_EQ(test_read_file(tmp.file("project/toolchain/.kivrel-bin")), env.cache + "/1.0.14/bin\n");
    EXPECT_TRUE(fs::exists(players + "/bin/cmake"));
    EXPECT_EQ(test_read_file(env.cache + "/notes.txt"), "mine");

    // Installing the same version again replaces the installer's own folder whole.
    make_file(env.cache + "/1.0.14/stale.txt", "old");
    ASSERT_EQ(host_install_toolchain_from_zip(zip.c_str(), 1, nullptr, nullptr, message, sizeof message), 1) << message;
    EXPECT_FALSE(fs::exists(env.cache + "/1.0.14/stale.txt"));
    EXPECT_TRUE(fs::exists(env.cache + "/1.0.14/bin/cmake"));
    // No copy of the replaced folder may be left behind under its temporary name.
    EXPECT_FALSE(fs::exists(env.cache + "/.previous-1.0.14"));
}

// With no pack to be had (no feed, an empty pin list) the toolchain the generator finds on PATH serves, as
// the generator's own ensure-toolchain says; without one the message names both causes.
TEST(CodegenHostInstall, WithNoPackToHaveTheSystemToolchainServes)
{
    TempDir tmp;
    InstallEnv env(tmp);
    test_write_file(tmp.file("packs.toml"), "");
    // InstallEnv put a stub generator here. It is exchanged for a link to the real one in the
    // source tree, because this test needs the generator's own search of PATH.
    fs::remove_all(tmp.file("project/kivrel"));
    fs::create_directory_symlink(KV_SOURCE_DIR "/kivrel", tmp.file("project/kivrel"));
    // Emptied after the exchange so that no generator path from before it remains in the global.
    g_cli_path[0] = '\0';
    const std::string path = tmp.file("path");
    std::string python;
    {
        // Python is looked up with a known PATH, which the end of this block gives up again before
        // the test sets its own.
        ScopedEnv system_path("PATH", "/usr/bin:/bin");
        python = platform_find_program("python3");
    }
    ASSERT_FALSE(python.empty());
    fs::create_directories(path);
    // Resolving the path first makes the link lead straight to the real program instead of through
    // other links.
    fs::create_symlink(fs::canonical(python), path + "/python3");
    make_file(path + "/cmake");
    make_file(path + "/c++", kStubCompiler);
    // PATH now holds this one folder, so a cmake or compiler installed on the machine cannot be
    // found and change the result.
    env.host.env.set("PATH", path.c_str());
    // A compiler named in the caller's environment could otherwise be chosen instead of the stub
    // on PATH.
    env.host.env.set("CXX", nullptr);
    std::vector<std::string> said;
    const auto note = [](void* context, float, const char* text) {
        static_cast<std::vector<std::string>*>(context)->push_back(text);
    };
    char message[512];
    ASSERT_EQ(
        host_ensure_toolchain_with_progress(kToolchainEnsureDownload, nullptr, message, sizeof message, note, &said), 1)
        << message;
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "The toolchain is ready: " + path + "/cmake and " + path + "/c++");
    EXPECT_TRUE(host_toolchain_is_ready()) << "the self-check's answer agrees";

    // Only cmake is taken away; python3 and the compiler stay, so the message can name cmake as
    // the missing part.
    fs::remove(path + "/cmake");
    g_python[0] = '\0';
    EXPECT_EQ(host_ensure_toolchain_with_progress(kToolchainEnsureDownload, nullptr, message, sizeof message, nullptr,
                                                  nullptr),
              0);
    EXPECT_STREQ(message, "No toolchain is ready: no cmake on PATH; and no portable pack can be downloaded: the "
                          "toolchain feed is not configured: set KIVREL_TOOLCHAIN_FEED_WEB. Install cmake and a C++ "
                          "compiler, or pick a toolchain zip.");
    EXPECT_FALSE(host_toolchain_is_ready());
}

TEST(CodegenHostInstall, EnsureWithoutDownloadOrProject)
{
    TempDir tmp;
    InstallEnv env(tmp);
    test_write_file(tmp.file("packs.toml"), "");
    char message[512];
    EXPECT_EQ(host_ensure_toolchain_with_progress(kToolchainEnsureNoDownload, nullptr, message, sizeof message, nullptr,
                                                  nullptr),
              0);
    EXPECT_STREQ(message, "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or "
                          "set DORVIK_TOOLCHAIN_DIR.");
    const std::string zip = write_zip(tmp, "pack.zip", pack_items("", "1.0.14"));
    // Naming a zip is not a confirmation: in this mode an unpinned zip is refused, and the
    // ZipUnverified mode below accepts the same file.
    EXPECT_EQ(host_ensure_toolchain_with_progress(kToolchainEnsureNoDownload, zip.c_str(), message, sizeof message,
                                                  nullptr, nullptr),
              0);
    EXPECT_NE(std::string(message).find("not a pack this build can verify"), std::string::npos) << message;
    EXPECT_EQ(host_ensure_toolchain_with_progress(kToolchainEnsureZipUnverified, zip.c_str(), message, sizeof message,
                                                  nullptr, nullptr),
              1)
        << message;
    EXPECT_NE(std::string(message).find("unverified"), std::string::npos) << message;

    // The call before this one installed a pack, so the failure comes from the missing project
    // root and not from a missing toolchain.
    g_project_root[0] = '\0';
    EXPECT_EQ(host_ensure_toolchain_with_progress(kToolchainEnsureDownload, nullptr, message, sizeof message, nullptr,
                                                  nullptr),
              0);
    EXPECT_STREQ(message, "Project root is not available.");
}

TEST(CodegenHostInstall, PackMayHoldMoreFilesThanAMod)
{
    TempDir tmp;
    InstallEnv env(tmp);
    test_write_file(tmp.file("packs.toml"), "");
    std::vector<ZipItem> items = pack_items("", "1.0.14");
    // The pack's own four entries come on top of these, so the zip holds kZipMaxEntries + 4 files,
    // more than the limit by itself allows.
    for (u32 i = 0; i < KivrelV4::kZipMaxEntries; i++)
        items.push_back({.name = "lib/f" + std::to_string(i), .data = zip_text("x")});
    const std::string zip = write_zip(tmp, "big.zip", items);
    char message[512];
    ASSERT_EQ(host_install_toolchain_from_zip(zip.c_str(), 1, nullptr, nullptr, message, sizeof message), 1) << message;
    // lib/f4095 is the 4096th of the added files, so finding it shows that unpacking did not stop
    // part of the way through.
    EXPECT_TRUE(fs::is_regular_file(env.cache + "/1.0.14/lib/f4095"));
}

// Installing a mod archive and removing a package version: what an install publishes, that every
// failure leaves the installed tree as it was and no staging folder behind, the archive's limits as an
// install meets them, and which versions removal refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "core/crc32.h"
#include "manifest_fixture.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_versions.h"
#include "plan_fixture.h"
#include "support/child_run.h"
#include "support/temp_dir.h"
#include "zip_fixture.h"

using namespace KivrelV4;
namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// The manifest most tests share: package p 1.0.0 with one feature that is off. Its length enters
// the byte totals of the progress and size tests.
const std::string kManifest = package_text("p", "1.0.0", 11, "", plan_feature("f", ""));

// Must name the folder just as the installer does: the archive's CRC-32 in decimal. The same
// archive therefore meets its own leftover again, and a different one gets a folder of its own.
std::string staging_folder(const std::string& mods, const std::vector<u8>& archive)
{
    return mods + "/.staging/install-" + std::to_string(crc32_compute(archive.data(), archive.size()));
}

// No install folder below the staging root (its lock file may stay).
bool staging_empty(const std::string& mods)
{
    // With the error code a missing staging root does not throw; the loop is skipped and the root
    // counts as empty.
    std::error_code ec;
    for (auto it = fs::directory_iterator(mods + "/.staging", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->path().filename() != ".lock")
            return false;
    return true;
}

// The order of the members matters: m is made from mods, so mods must come first. Downloads lie in
// a folder of their own, so a digest of the mods folder never includes the archive.
struct Install {
    ModsFolder mods;
    TempDir downloads;
    ModPackageManager m = mods.manager();
    std::string id, version, error;

    // The file name matters to the caller, since an error in the manifest quotes it in place of
    // the staging path.
    std::string write(const std::vector<u8>& archive, const std::string& name = "mod.zip") const
    {
        return downloads.write(name, archive);
    }
    bool run(const std::string& path) { return m.install_archive(path, &id, &version, &error); }
};

TEST(ModInstall, AnArchiveBecomesAnInstalledVersionInTheCatalog)
{
    Install t;
    const std::string path = t.downloads.file("python.zip");
    // Python's zipfile writes this archive, so the reader is also tested on one the fixture's own
    // zip_build did not make. It mixes deflated and stored entries, a bare folder entry, and a
    // name with a backslash that must come out as notes/readme.txt. An empty result means the
    // script ran.
    ASSERT_EQ(python_zip(path, "zf.writestr('manifest.toml', '''" + kManifest +
                                   "''', zipfile.ZIP_DEFLATED)\n"
                                   "zf.writestr('data/', '')\n"
                                   "zf.writestr('data/table.bin', bytes(range(256)) * 64, zipfile.ZIP_DEFLATED)\n"
                                   "zf.writestr('notes\\\\readme.txt', 'hello', zipfile.ZIP_STORED)\n"),
              "");
    ASSERT_TRUE(t.run(path)) << t.error;
    EXPECT_EQ(t.id, "p");
    EXPECT_EQ(t.version, "1.0.0");
    const fs::path target = fs::path(t.mods.path()) / "installed/p/1.0.0";
    ASSERT_EQ(t.m.catalog.count("p"), 1u);
    const ModPackage& package = t.m.catalog.at("p").at("1.0.0");
    EXPECT_EQ(package.root, target) << "the published folder, not the staging one the manifest was read in";
    EXPECT_EQ(package.origin, ModPackageOrigin::installed);
    EXPECT_FALSE(package.shadows_bundled);
    // 256 byte values repeated 64 times are 16,384 bytes once inflated.
    EXPECT_EQ(test_read_file((target / "data/table.bin").string()).size(), 256u * 64);
    EXPECT_EQ(test_read_file((target / "notes/readme.txt").string()), "hello");
    EXPECT_TRUE(staging_empty(t.mods.path()));
    EXPECT_TRUE(t.m.selections.empty()) << "install selects nothing";

    // A rescan finds the same package where install put it.
    ModPackageManager again = t.mods.manager();
    EXPECT_EQ(again.catalog.at("p").at("1.0.0").root, target);
}

TEST(ModInstall, PayloadPathsNameThePublishedFiles)
{
    Install t;
    // The manifest carries the fingerprint of the very bytes packed below, so the two texts have
    // to change together.
    const std::string sha = fingerprint_text(std::string("payload bytes"));
    const std::string manifest = package_text("p", "1.0.0", 11, "",
                                              plan_feature("f", "") +
                                                  "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\n"
                                                  "file = \"data/payload.bin\"\nsha256 = \"" +
                                                  sha + "\"\n",
                                              kExactTarget);
    ASSERT_TRUE(t.run(t.write(zip_build({{.name = "manifest.toml", .data = zip_text(manifest)},
                                         {.name = "data/payload.bin", .data = zip_text("payload bytes")}}))))
        << t.error;
    const ModPackage& package = t.m.catalog.at("p").at("1.0.0");
    ASSERT_EQ(package.overlays.size(), 1u);
    // The manifest gives the path relative to the package and the catalog holds it in full. It was
    // read while the package lay in staging, so a path left as it was then would name a folder
    // that no longer exists.
    EXPECT_EQ(package.overlays[0].file, fs::path(t.mods.path()) / "installed/p/1.0.0/data/payload.bin");
    EXPECT_EQ(test_read_file(package.overlays[0].file.string()), "payload bytes");
}

TEST(ModInstall, ArchivesWithoutARootManifestMakeNoFolder)
{
    // The manifest has to be a file at the root: one inside a folder does not count, nor does a
    // folder of that name.
    struct Case {
        const char* what;
        std::vector<ZipItem> items;
    } cases[] = {
        {"no entries", {}},
        {"in a folder", {{.name = "pkg/manifest.toml", .data = zip_text(kManifest)}}},
        {"a folder of that name", {{.name = "manifest.toml/"}}},
    };
    for (const Case& c : cases) {
        Install t;
        EXPECT_FALSE(t.run(t.write(zip_build(c.items)))) << c.what;
        EXPECT_EQ(t.error, "archive root does not contain manifest.toml") << c.what;
        // No staging root at all shows that this check runs before anything is unpacked.
        EXPECT_FALSE(fs::exists(t.mods.path() + "/.staging")) << c.what;
    }
}

TEST(ModInstall, AFailureAfterStagingLeavesNoTraceInTheInstalledTree)
{
    // Method 8 is deflate. The manifest comes first and is sound in the cases that share it, so
    // the install gets as far as unpacking before the bad entry stops it.
    const ZipItem manifest = {.name = "manifest.toml", .data = zip_text(kManifest), .method = 8};
    // Each case goes wrong at a different step: crc = 7 records a false checksum, the payload ff
    // ff begins with a reserved deflate block type, and two entries need the file "a" to be a
    // folder. An empty fault marks the manifest case, whose message is checked in pieces.
    struct Case {
        const char* what;
        std::vector<ZipItem> items;
        std::string fault;
    } cases[] = {
        {"a wrong checksum",
         {manifest, {.name = "a.bin", .data = zip_text("payload"), .method = 8, .crc = 7}},
         "ZIP entry checksum failed: a.bin"},
        {"a stream that does not inflate",
         {manifest, {.name = "b.bin", .data = zip_text("xy"), .method = 8, .payload = zip_text("\xff\xff")}},
         "cannot inflate ZIP entry: b.bin"},
        {"a file where a folder is wanted",
         {manifest, {.name = "a", .data = zip_text("file")}, {.name = "a/b", .data = zip_text("below")}},
         "cannot create archive parent directory: Not a directory"},
        {"a file where a folder entry is",
         {manifest, {.name = "a", .data = zip_text("file")}, {.name = "a/b/"}},
         "cannot create archive directory: Not a directory"},
        {"a manifest the reader refuses", {{.name = "manifest.toml", .data = zip_text("format_version = 11\n")}}, ""},
    };
    for (const Case& c : cases) {
        Install t;
        // A second package gives the digest something to protect. The manager is made again below
        // because the first one scanned the folder before this was added.
        t.mods.add("installed", "other", "2.0.0", plan_feature("g"));
        t.m = t.mods.manager();
        const std::string before = tree_digest(t.mods.path() + "/installed");
        const std::vector<u8> archive = zip_build(c.items);
        EXPECT_FALSE(t.run(t.write(archive))) << c.what;
        if (!c.fault.empty())
            EXPECT_EQ(t.error, c.fault) << c.what;
        else {
            // The reason first, and the archive's name where the reader named the hidden staging folder.
            EXPECT_EQ(t.error.rfind("[error] key \"id\" not found", 0), 0u) << c.what << ": " << t.error;
            EXPECT_TRUE(t.error.ends_with(" (in mod.zip/manifest.toml)")) << t.error;
            EXPECT_EQ(t.error.find(staging_folder(t.mods.path(), archive)), std::string::npos) << t.error;
        }
        EXPECT_EQ(tree_digest(t.mods.path() + "/installed"), before) << c.what;
        EXPECT_TRUE(staging_empty(t.mods.path())) << c.what;
        // The one entry left is "other"; the failed package must not be listed.
        EXPECT_EQ(t.m.catalog.size(), 1u) << c.what;
        EXPECT_TRUE(t.id.empty() && t.version.empty()) << c.what;
    }
}

TEST(ModInstall, ALinkInTheArchiveIsRefusedBeforeAnythingIsWritten)
{
    Install t;
    // The upper 16 bits of the external attributes hold the Unix mode, and 0120777 is a symbolic
    // link. If it were created, the entry after it would be written through the link into /etc and
    // not into the staging folder.
    const std::vector<u8> archive = zip_build({{.name = "manifest.toml", .data = zip_text(kManifest)},
                                               {.name = "escape", .data = zip_text("/etc"), .external = 0120777u << 16},
                                               {.name = "escape/passwd", .data = zip_text("root")}});
    EXPECT_FALSE(t.run(t.write(archive)));
    EXPECT_EQ(t.error, "ZIP entry is a link: escape");
    EXPECT_FALSE(fs::exists(t.mods.path() + "/.staging"));
    EXPECT_FALSE(fs::exists(t.mods.path() + "/installed/p"));
}

TEST(ModInstall, NamesThatCouldHideAFileRefuseTheWholeArchive)
{
    const ZipItem manifest = {.name = "manifest.toml", .data = zip_text(kManifest)};
    // The second manifest has a different id, so if it were ever the one read, "evil" would appear
    // in the catalog and not p.
    const std::string hidden = package_text("evil", "6.6.6", 11, "", plan_feature("f", ""));
    // Names are compared after cleaning: backslashes become slashes, "." parts drop out and a
    // folder's closing slash is ignored, so data\.\a.bin equals data/a.bin. Control bytes are
    // refused and shown as \x00 or \x7f, which keeps the message printable. The first name is
    // built with its length, 13 + 1 + 1 = 15, because a plain literal would end at the NUL.
    struct Case {
        const char* what;
        std::vector<ZipItem> items;
        std::string fault;
    } cases[] = {
        {"a NUL after the manifest's name",
         {manifest, {.name = std::string("manifest.toml\0x", 15), .data = zip_text(hidden)}},
         "unsafe ZIP path: manifest.toml\\x00x"},
        {"a line break in a name", {manifest, {.name = "notes\nmore.txt"}}, "unsafe ZIP path: notes\\x0amore.txt"},
        {"an escape byte in a folder's name", {manifest, {.name = "a\x1b[2J/"}}, "unsafe ZIP path: a\\x1b[2J/"},
        {"a DEL byte", {manifest, {.name = "x\x7f"}}, "unsafe ZIP path: x\\x7f"},
        {"the manifest twice",
         {manifest, {.name = "manifest.toml", .data = zip_text(hidden)}},
         "duplicate ZIP path: manifest.toml"},
        {"one path in two spellings",
         {manifest, {.name = "data/a.bin"}, {.name = "data\\.\\a.bin"}},
         "duplicate ZIP path: data/./a.bin"},
        {"a folder and a file of one name",
         {manifest, {.name = "data/"}, {.name = "data"}},
         "duplicate ZIP path: data"},
    };
    for (const Case& c : cases) {
        Install t;
        t.mods.add("installed", "other", "2.0.0", plan_feature("g"));
        t.m = t.mods.manager();
        // Taken over the whole mods folder and not just the installed part, so a staging root left
        // behind would show as well.
        const std::string before = tree_digest(t.mods.path());
        EXPECT_FALSE(t.run(t.write(zip_build(c.items)))) << c.what;
        EXPECT_EQ(t.error, c.fault) << c.what;
        EXPECT_EQ(tree_digest(t.mods.path()), before) << c.what << ": the mods folder is as it was";
        EXPECT_EQ(t.m.catalog.count("p") + t.m.catalog.count("evil"), 0u) << c.what;
    }
}

// An installed version is never overwritten. Id and version alone decide, so an archive with other
// contents is refused too.
TEST(ModInstall, TheSameVersionTwiceIsRefusedAndChangesNothing)
{
    Install t;
    const std::vector<u8> archive = zip_build({{.name = "manifest.toml", .data = zip_text(kManifest)}});
    ASSERT_TRUE(t.run(t.write(archive))) << t.error;
    const std::string before = tree_digest(t.mods.path() + "/installed");
    const ModCatalog catalog = t.m.catalog;
    // Another archive of the same id and version: a staging folder of its own, made and deleted.
    const std::vector<u8> other =
        zip_build({{.name = "manifest.toml", .data = zip_text(kManifest)}, {.name = "extra.txt"}});
    EXPECT_FALSE(t.run(t.write(other, "other.zip")));
    EXPECT_EQ(t.error, "package version is already installed");
    EXPECT_EQ(tree_digest(t.mods.path() + "/installed"), before);
    EXPECT_TRUE(staging_empty(t.mods.path()));
    // The size is compared with the copy taken after the first install, so the refusal added no
    // package.
    EXPECT_EQ(t.m.catalog.size(), catalog.size());
}

TEST(ModInstall, ALeftoverStagingFolderIsClearedByTheNextInstallOrStart)
{
    Install t;
    const std::vector<u8> archive = zip_build({{.name = "manifest.toml", .data = zip_text(kManifest)}});
    // Planted under the exact name the coming install will use, so it has to clear the folder
    // before it can unpack there.
    const std::string leftover = staging_folder(t.mods.path(), archive);
    // Only the last part of the path, since put takes a path below the mods folder.
    const std::string name = leftover.substr(leftover.rfind('/') + 1);
    t.mods.put(".staging/" + name + "/half.txt", "half");
    ASSERT_TRUE(t.run(t.write(archive))) << t.error;
    EXPECT_TRUE(staging_empty(t.mods.path()));
    EXPECT_TRUE(fs::exists(t.mods.path() + "/installed/p/1.0.0/manifest.toml"));

    // Start-up clears what an ended install left, but never the folder of an install that still runs.
    t.mods.put(".staging/install-7/half.txt", "half");
    {
        // Opened without O_CREAT, so it relies on the install above having left the lock file.
        const int fd = ::open((t.mods.path() + "/.staging/.lock").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        // Stands in for a running install. The lock belongs to this open file and not to the
        // process, so it blocks an exclusive lock taken through another open even in the same
        // process; closing the file lets it go, and the second cleanup then succeeds.
        ASSERT_EQ(::flock(fd, LOCK_SH), 0);
        t.m.remove_abandoned_staging();
        EXPECT_TRUE(fs::exists(t.mods.path() + "/.staging/install-7/half.txt")) << "held by a running install";
        ::close(fd);
    }
    t.m.remove_abandoned_staging();
    EXPECT_TRUE(staging_empty(t.mods.path()));
}

TEST(ModInstall, AKillAnywhereInALargeInstallLeavesNoHalfPackage)
{
    // 200 MiB in twenty entries; each child is killed once its install has written a chosen number of bytes
    // (from the first piece to the very last, then in the manifest read and the publish that follow).
    constexpr u64 kEntryBytes = 10u << 20;
    const std::vector<u8> block(kEntryBytes, 0x5A);
    // Deflated once and shared by all twenty entries, so the large archive is quick to build and
    // small on disk.
    const std::vector<u8> payload = zip_deflate(block);
    std::vector<ZipItem> items = {{.name = "manifest.toml", .data = zip_text(kManifest)}};
    for (int i = 0; i < 20; i++)
        items.push_back({.name = "big/" + std::to_string(i) + ".bin", .data = block, .method = 8, .payload = payload});
    Install t;
    const std::string path = t.write(zip_build(items));
    // Frees the twenty 10 MiB copies before the children are started.
    items.clear();
    // Progress counts expanded bytes, manifest included, so this is the value of the last report.
    const u64 total = 20 * kEntryBytes + kManifest.size();

    // A fixed seed gives the same kill points on each run, so a failing point can be repeated.
    std::mt19937_64 random(206);
    // Static, so that the callback can read it without a capture and still convert to a plain
    // function pointer.
    static u64 kill_at;
    for (int point = 0; point < 20; point++) {
        // The random points lie between 1 and total. The last point is total itself, the moment
        // when everything is written and nothing has been published.
        kill_at = point == 19 ? total : 1 + random() % total;
        const ChildResult child = run_in_child([&] {
            ModPackageManager m = t.mods.manager();
            ModInstallControl control;
            // Reports come piece by piece, so the kill falls on the first one at or past the
            // chosen byte.
            control.progress = [](void*, u64 written, u64) {
                if (written >= kill_at)
                    ::raise(SIGKILL);
            };
            std::string error;
            // Both endings give an exit code of 0 or more, so the -1 below can only mean that the
            // signal ended the child.
            return m.install_archive(path, nullptr, nullptr, &error, &control) ? 0 : 3;
        });
        EXPECT_EQ(child.exit_code, -1) << "point " << point << ": killed, not ended: " << child.err;
        EXPECT_FALSE(fs::exists(t.mods.path() + "/installed/p")) << "point " << point;
        // A new manager scans the folder as the next start would, so this also covers a half
        // package that only the catalog would show.
        EXPECT_EQ(t.mods.manager().catalog.count("p"), 0u) << "point " << point;
        size_t leftovers = 0;
        for (const auto& entry : fs::directory_iterator(t.mods.path() + "/.staging"))
            leftovers += entry.path().filename() != ".lock";
        // All children install the same archive and so use the same folder name, which is why
        // leftovers do not pile up.
        EXPECT_LE(leftovers, 1u) << "point " << point << ": each install clears the one before it";
    }
    // After twenty killed attempts an ordinary install must still succeed and clear the last
    // leftover.
    ASSERT_TRUE(t.run(path)) << t.error;
    EXPECT_EQ(fs::file_size(t.mods.path() + "/installed/p/1.0.0/big/19.bin"), kEntryBytes);
    EXPECT_TRUE(staging_empty(t.mods.path()));
}

TEST(ModInstall, ACancelStopsTheInstallAndLeavesNothing)
{
    // 9 MiB, so that the cancel past 4 MiB comes in the middle of this entry and not between two
    // entries.
    const std::vector<u8> block(9u << 20, 1);
    Install t;
    const std::string path = t.write(zip_build(
        {{.name = "manifest.toml", .data = zip_text(kManifest)}, {.name = "big.bin", .data = block, .method = 8}}));
    struct Seen {
        std::vector<u64> written;
        u64 total = 0;
    } seen;
    ModInstallControl control;
    control.user = &seen;
    control.progress = [](void* user, u64 written, u64 total) {
        static_cast<Seen*>(user)->written.push_back(written);
        static_cast<Seen*>(user)->total = total;
    };
    // Reads the last report, so it needs at least one progress call before the first question.
    control.cancelled = [](void* user) { return static_cast<Seen*>(user)->written.back() > (4u << 20); };
    EXPECT_FALSE(t.m.install_archive(path, nullptr, nullptr, &t.error, &control));
    EXPECT_EQ(t.error, "install cancelled");
    // The total is the expanded size, 9 MiB plus the manifest, and not the much smaller deflated
    // one.
    EXPECT_EQ(seen.total, block.size() + kManifest.size());
    EXPECT_FALSE(fs::exists(t.mods.path() + "/installed/p"));
    EXPECT_TRUE(staging_empty(t.mods.path()));

    // The callback may be null. The same manager and archive are used again, so the cancelled
    // attempt must not have left anything in the way.
    control.cancelled = nullptr;
    seen.written.clear();
    ASSERT_TRUE(t.m.install_archive(path, nullptr, nullptr, &t.error, &control)) << t.error;
    EXPECT_EQ(seen.written.back(), seen.total) << "the last report is the whole archive";
}

TEST(ModInstall, DeveloperOnlyPackagesNeedTheDeveloperBuild)
{
    // Its one feature is on the developer channel, which is what makes the whole package
    // developer-only.
    const std::string dev = package_text("d", "1.0.0", 11, "", plan_feature("f", "channel = \"developer\"\n"));
    const std::vector<u8> archive = zip_build({{.name = "manifest.toml", .data = zip_text(dev)}});
    Install refused;
    // The flag belongs to the manager, so a test can act as the other kind of build. The second
    // manager below keeps its default, which admits the package.
    refused.m.allow_developer_features = false;
    EXPECT_FALSE(refused.run(refused.write(archive)));
    EXPECT_EQ(refused.error,
              "this package contains only developer-channel features, which are not available in this build");
    EXPECT_TRUE(staging_empty(refused.mods.path()));
    EXPECT_FALSE(fs::exists(refused.mods.path() + "/installed/d"));

    Install allowed;
    EXPECT_TRUE(allowed.run(allowed.write(archive))) << allowed.error;
}

TEST(ModInstall, TheExpandedSizeLimitHoldsAtTheByte)
{
    // 4,096 entries of 64 KiB each add up to exactly the limit: the manifest padded with a comment, and
    // 4,095 blocks that share one small deflate stream.
    std::string manifest = kManifest + "# ";
    // Fills the manifest to 65,536 bytes: what is there, then x up to one short, then the line
    // end. The "# " added before makes it all one TOML comment.
    manifest += std::string(65536 - manifest.size() - 1, 'x') + "\n";
    const std::vector<u8> block(65536, 'z');
    const std::vector<u8> payload = zip_deflate(block);
    std::vector<ZipItem> items = {{.name = "manifest.toml", .data = zip_text(manifest), .method = 8}};
    // With the manifest these make 4,096 x 65,536 = 268,435,456 bytes, or 256 MiB expanded.
    for (int i = 1; i < 4096; i++)
        items.push_back({.name = "blocks/" + std::to_string(i), .data = block, .method = 8, .payload = payload});

    Install fits;
    ASSERT_TRUE(fits.run(fits.write(zip_build(items)))) << fits.error;
    EXPECT_EQ(fs::file_size(fits.mods.path() + "/installed/p/1.0.0/blocks/4095"), 65536u);

    // One byte more in the last block takes the sum to 268,435,457. The stream is made again to
    // match, so that the size is the only thing wrong.
    items.back().data.push_back('z');
    items.back().payload = zip_deflate(items.back().data);
    Install over;
    EXPECT_FALSE(over.run(over.write(zip_build(items))));
    EXPECT_EQ(over.error, "expanded archive exceeds the size limit");
    EXPECT_FALSE(fs::exists(over.mods.path() + "/.staging")) << "refused before anything was written";
}

// Removal.

struct Removal {
    ModsFolder mods;
    // Empty at first. A manager scans the folder when it is made, so each test adds its packages
    // and only then assigns this one.
    ModPackageManager m;
    std::string error;

    // Gives the refusal's text, or an empty string when the version was removed, so one comparison
    // checks both.
    std::string fault(const std::string& id, const std::string& version)
    {
        return m.remove_version(id, version, &error) ? "" : error;
    }
};

TEST(ModRemove, VersionsInUseAreRefused)
{
    Removal r;
    // a/x is off by default, switched on only because b/f requires it; c is on and depends on d ^1.
    r.mods.add("installed", "a", "1.0.0", plan_feature("x", ""));
    r.mods.add("installed", "b", "1.0.0",
               plan_feature("f") + "[[requirement]]\nfeature = \"f\"\npackage = \"a\"\nversion = \"*\"\n"
                                   "requires_feature = \"x\"\n");
    // The range ^1.0.0 takes in 1.2.0 and 1.9.0 but not 2.0.0 or 3.0.0, which is what the refusals
    // below turn on.
    r.mods.add("installed", "c", "1.0.0", plan_feature("g"), "[[dependency]]\nid = \"d\"\nversion = \"^1.0.0\"\n");
    r.mods.add("installed", "d", "1.2.0", plan_feature("h", ""));
    r.mods.add("installed", "d", "2.0.0", plan_feature("h", ""));
    r.mods.add("bundled", "e", "1.0.0", plan_feature("k", ""));
    r.m = r.mods.manager();

    // Package a is active as well, but being required is the reason given, and it names the
    // feature that has to be switched off first.
    EXPECT_EQ(r.fault("a", "1.0.0"), "cannot remove a version required by b/f");
    EXPECT_EQ(r.fault("b", "1.0.0"), "cannot remove an active package version");
    EXPECT_EQ(r.fault("d", "1.2.0"), "cannot remove a version required by c");
    EXPECT_EQ(r.fault("d", "1.9.0"), "cannot remove a version required by c")
        << "inside an active package's range counts before whether it is installed";
    // Outside c's range, so the check gets as far as asking whether the version exists.
    EXPECT_EQ(r.fault("d", "3.0.0"), "package version is not installed");
    EXPECT_EQ(r.fault("zz", "1.0.0"), "package version is not installed");
    EXPECT_EQ(r.fault("e", "1.0.0"), "cannot remove a bundled package; it ships with the game");
    EXPECT_TRUE(fs::exists(r.mods.path() + "/bundled/e/1.0.0/manifest.toml"));
    // The catalog is keyed by id, so both versions of d count once: a, b, c, d and e.
    EXPECT_EQ(r.m.catalog.size(), 5u) << "no refusal touched the catalog";

    // A package with nothing on is not consulted for its dependencies.
    ASSERT_TRUE(r.m.set_feature_enabled("c", "g", false, &r.error)) << r.error;
    EXPECT_EQ(r.fault("d", "2.0.0"), "");
}

TEST(ModRemove, RemovalDeletesTheFolderAndTheEntryAndKeepsTheSelections)
{
    Removal r;
    r.mods.add("installed", "p", "1.0.0", plan_feature("f", ""));
    r.mods.add("installed", "p", "2.0.0", plan_feature("f", ""));
    r.m = r.mods.manager();
    // Chooses the older version on purpose, to show that a selection alone does not protect a
    // version while its feature is off.
    ASSERT_TRUE(r.m.select_version("p", "1.0.0", &r.error)) << r.error;

    EXPECT_EQ(r.fault("p", "1.0.0"), "") << "selected but with nothing on, so not active";
    EXPECT_FALSE(fs::exists(r.mods.path() + "/installed/p/1.0.0"));
    EXPECT_EQ(r.m.catalog.at("p").count("1.0.0"), 0u);
    // Removal does not fall back to 2.0.0 on its own, although that version is still installed
    // here.
    EXPECT_EQ(r.m.selections.at("p").version, "1.0.0") << "the plan reports the missing version";

    EXPECT_EQ(r.fault("p", "2.0.0"), "");
    EXPECT_EQ(r.m.catalog.count("p"), 0u) << "the last version takes its id along";
    // Only version folders are deleted; the id's folder stays on disk even when the catalog no
    // longer lists the id.
    EXPECT_TRUE(fs::is_directory(r.mods.path() + "/installed/p"));
}

TEST(ModRemove, APackageWithoutFeaturesIsActiveOnlyWhileSwitchedOn)
{
    Removal r;
    r.mods.add("installed", "l", "1.0.0", "");
    r.mods.add("installed", "l", "2.0.0", "");
    r.m = r.mods.manager();
    // The rest of the test depends on this: with no feature to switch, the package's own switch
    // decides whether it is active.
    ASSERT_TRUE(mod_is_legacy_package(r.m.catalog.at("l").at("2.0.0")));
    // No version is chosen, so the selection designates the newest, 2.0.0. That one is then
    // refused, and 1.0.0 can go while the package is on.
    ASSERT_TRUE(r.m.set_enabled("l", true, &r.error)) << r.error;
    EXPECT_EQ(r.fault("l", "2.0.0"), "cannot remove an active package version");
    EXPECT_EQ(r.fault("l", "1.0.0"), "") << "not the version the selection designates";
    ASSERT_TRUE(r.m.set_enabled("l", false, &r.error)) << r.error;
    EXPECT_EQ(r.fault("l", "2.0.0"), "");
    EXPECT_EQ(r.m.catalog.count("l"), 0u);
}

}  // namespace KV_TEST_FILE

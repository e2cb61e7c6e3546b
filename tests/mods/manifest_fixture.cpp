/*
 * Builds small package manifests as text, writes them into temporary folders and has the package
 * manager read them back. A single manifest goes through ManifestFolder, which turns the outcome
 * into one string, empty for success. A tree of package versions goes through ModsFolder, whose
 * manager is built and scanned on request, so the packages have to be written before that. Both
 * folders share one helper for writing files.
 */
#include "manifest_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mods/mod_package_manager.h"

std::string manifest_text(int format, const std::string& top, const std::string& tables, const std::string& target)
{
    return package_text("demo", "1.0.0", format, top, tables, target);
}

// The order is significant: in TOML a key after a section header belongs to that section, so `top`
// has to come before `tables`. The id and version go between quotes without escaping, which lets a
// case put faulty text there.
std::string package_text(const std::string& id, const std::string& version, int format, const std::string& top,
                         const std::string& tables, const std::string& target)
{
    return "format_version = " + std::to_string(format) + "\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"Demo\"\n" + top + "\n" + tables + "\n" + target;
}

namespace {

std::string write_below(const std::string& root, const std::string& name, const std::string& bytes)
{
    const std::filesystem::path file = std::filesystem::path(root) / name;
    // The name may contain folders, such as "bundled/demo/1.0.0/manifest.toml", which have to
    // exist before the file can be opened.
    std::filesystem::create_directories(file.parent_path());
    test_write_file(file.string(), bytes);
    return file.string();
}

}  // namespace

std::string ManifestFolder::put(const std::string& name, const std::string& bytes) const
{
    return write_below(dir.path(), name, bytes);
}

std::string ManifestFolder::fault(const std::string& text)
{
    test_write_file(manifest_path(), text);
    // A marker that shows whether a successful read touched the error text.
    std::string error = "(untouched)";
    package = KivrelV4::ModPackage{};
    if (KivrelV4::ModPackageManager::read_manifest(manifest_path(), package, &error)) {
        EXPECT_EQ(error, "(untouched)") << "the error text is written only on failure";
        return "";
    }
    const std::string prefix = manifest_path() + ": ";
    // rfind with position 0 can match nowhere but at the start, so this checks that the message
    // begins with the path.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    // Without the prefix the whole message is returned, so the failing case shows what was really
    // said.
    return error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
}

std::string ModsFolder::add(const std::string& tree, const std::string& id, const std::string& version,
                            const std::string& tables, const std::string& top, int format,
                            const std::string& target) const
{
    // Relative to the root, as put() expects; the return value is the full path of the same
    // folder.
    const std::string folder = tree + "/" + id + "/" + version;
    put(folder + "/manifest.toml", package_text(id, version, format, top, tables, target));
    return dir.file(folder);
}

std::string ModsFolder::put(const std::string& name, const std::string& bytes) const
{
    return write_below(dir.path(), name, bytes);
}

KivrelV4::ModPackageManager ModsFolder::manager() const
{
    KivrelV4::ModPackageManager m(dir.path());
    std::string error;
    EXPECT_TRUE(m.scan(&error)) << error;
    // Each warning is a failure of its own, so the test log names them all.
    for (const std::string& w : m.scan_warnings)
        ADD_FAILURE() << "scan warning: " << w;
    return m;
}

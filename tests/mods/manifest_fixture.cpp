#include "manifest_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mods/mod_package_manager.h"

std::string manifest_text(int format, const std::string& top, const std::string& tables, const std::string& target)
{
    return "format_version = " + std::to_string(format) + "\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n" +
           top + "\n" + tables + "\n" + target;
}

std::string ManifestFolder::put(const std::string& name, const std::string& bytes) const
{
    const std::filesystem::path file = std::filesystem::path(dir.path()) / name;
    std::filesystem::create_directories(file.parent_path());
    test_write_file(file.string(), bytes);
    return file.string();
}

std::string ManifestFolder::fault(const std::string& text)
{
    test_write_file(manifest_path(), text);
    std::string error = "(untouched)";
    package = KivrelV4::ModPackage{};
    if (KivrelV4::ModPackageManager::read_manifest(manifest_path(), package, &error)) {
        EXPECT_EQ(error, "(untouched)") << "the error text is written only on failure";
        return "";
    }
    const std::string prefix = manifest_path() + ": ";
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    return error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
}

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kRootVariable = "KV_TEST_TEMP_ROOT";

// One folder holds every TempDir of a test process and of the processes it starts: a death test's child
// or a forked child ends without running destructors, so the folders it made are removed with the root
// when the process that made the root ends, whether its tests passed or failed.
struct TempRoot {
    std::string path;
    pid_t owner = 0;

    TempRoot()
    {
        if (const char* inherited = std::getenv(kRootVariable)) {
            std::error_code ec;
            if (std::filesystem::is_directory(inherited, ec)) {
                path = inherited;
                return;
            }
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvarion-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        path = pattern;
        owner = getpid();
        setenv(kRootVariable, path.c_str(), 1);
    }
    ~TempRoot()
    {
        // A forked child that exits normally runs this too; only the process that made the root removes it.
        if (owner != 0 && owner == getpid()) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};

const std::string& temp_root()
{
    static TempRoot root;
    return root.path;
}

}  // namespace

TempDir::TempDir()
{
    const std::string& root = temp_root();
    std::string pattern = root.empty() ? "" : root + "/dir-XXXXXX";
    if (root.empty() || !mkdtemp(pattern.data())) {
        // A test without its folder would name files from the file system's root ("/bin" for "bin"): a full
        // disk once left an empty "zenity" in /usr/bin that way. The process ends here instead.
        std::fprintf(stderr, "cannot create a temporary folder under '%s': %s\n", root.c_str(), std::strerror(errno));
        std::abort();
    }
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::write(const std::string& name, const std::vector<unsigned char>& bytes) const
{
    std::string p = file(name);
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        ADD_FAILURE() << "cannot write " << p;
    return p;
}

std::string test_read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void test_write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

std::map<std::string, std::string> test_folder_files(const std::string& folder, const std::string& extension)
{
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == extension)
            out[e.path().filename().string()] = test_read_file(e.path().string());
    return out;
}

std::vector<std::string> test_temporary_files(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(".tmp") != std::string::npos || name.find(".json.") != std::string::npos ||
            name.find(".toml.") != std::string::npos)
            out.push_back(name);
    }
    return out;
}

#include "support/system_path.h"

#include <filesystem>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The programs the tests stand in for; the code under test finds a dialog by these names.
constexpr const char* kLeftOut[] = {"zenity", "kdialog"};

bool left_out(const std::string& name)
{
    for (const char* p : kLeftOut)
        if (name == p)
            return true;
    return false;
}

std::string linked_system_programs()
{
    // Never destroyed: a forked child that exits must not remove its parent's folder; the temporary root
    // goes with the process that made it. Held by a static, so that the leak check sees it kept on purpose.
    static const TempDir* const dir = new TempDir;
    const std::string bin = dir->file("system-bin");
    fs::create_directory(bin);
    for (const char* folder : {"/usr/bin", "/bin"}) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code link_ec;
            // The first folder's program wins, as on the system's own PATH.
            if (!left_out(name) && !fs::exists(fs::symlink_status(bin + "/" + name)))
                fs::create_symlink(it->path(), bin + "/" + name, link_ec);
        }
    }
    return bin;
}

}  // namespace

const std::string& test_system_path()
{
    static const std::string path = linked_system_programs();
    return path;
}

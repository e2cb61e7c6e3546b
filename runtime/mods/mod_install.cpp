// Installing a mod archive as a new package version and removing one. An install checks the whole
// archive in memory, unpacks it into a private staging folder, reads the manifest there and publishes
// the folder with one rename, so the installed tree never holds half a package, whenever the process ends. Inside staging nothing
// is written through a link: folders are made one element at a time without following one, files are
// opened with O_NOFOLLOW, and every joined path is checked to stay under staging.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/crc32.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_selection.h"
#include "mods/mod_versions.h"
#include "mods/mod_zip.h"

namespace fs = std::filesystem;

namespace KivrelV4 {

namespace {

std::string errno_text(int code) { return std::system_category().message(code); }

// Makes every folder of `relative` below `base`, never following a link: an element that exists must be
// a real folder. 0, or the errno of the first failure.
int make_folders(const fs::path& base, const fs::path& relative)
{
    fs::path at = base;
    for (const fs::path& element : relative) {
        at /= element;
        if (::mkdir(at.c_str(), 0755) == 0)
            continue;
        if (errno != EEXIST)
            return errno;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0)
            return errno;
        if (!S_ISDIR(st.st_mode))
            return ENOTDIR;
    }
    return 0;
}

// Whether `path`, with whatever already exists of it resolved, still lies in `root` (canonical).
bool stays_under(const fs::path& path, const fs::path& root)
{
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const fs::path relative = real.lexically_relative(root);
    return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

// Written between two looks at the install's control: a cancel waits for at most this much.
constexpr size_t kWritePiece = 4u << 20;

// The bytes an extraction has written, told to the install's control.
struct ExtractProgress {
    const ModInstallControl* control = nullptr;
    u64 written = 0;
    u64 total = 0;

    // False when the user asked to stop.
    bool advance(u64 bytes)
    {
        written += bytes;
        if (!control)
            return true;
        if (control->progress)
            control->progress(control->user, written, total);
        return !control->cancelled || !control->cancelled(control->user);
    }
};

enum class WriteResult { ok, failed, cancelled };

WriteResult write_entry(const fs::path& path, const std::vector<u8>& bytes, mode_t mode, ExtractProgress& progress)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return WriteResult::failed;
    // The mode is set whole, whatever the archive or the umask say: no set-id or sticky bit ever arrives.
    if (::fchmod(fd, mode) != 0) {
        ::close(fd);
        return WriteResult::failed;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t piece = std::min(bytes.size() - done, kWritePiece);
        size_t written = 0;
        while (written < piece) {
            const ssize_t n = ::write(fd, bytes.data() + done + written, piece - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(fd);
                return WriteResult::failed;
            }
            written += static_cast<size_t>(n);
        }
        done += piece;
        if (!progress.advance(piece)) {
            ::close(fd);
            return WriteResult::cancelled;
        }
    }
    return ::close(fd) == 0 ? WriteResult::ok : WriteResult::failed;
}

}  // namespace

bool extract_zip_entries(const std::vector<u8>& archive, const std::vector<ZipEntry>& entries, const fs::path& staging,
                         bool keep_executable, std::string& error, const ModInstallControl* control)
{
    std::error_code ec;
    const fs::path root = fs::canonical(staging, ec);
    if (ec)
        return mod_fail(&error, "cannot create staging directory: " + ec.message());
    ExtractProgress progress{control};
    for (const ZipEntry& entry : entries)
        progress.total += entry.is_directory ? 0 : entry.uncompressed_size;
    std::vector<u8> bytes;
    for (const ZipEntry& entry : entries) {
        if (!progress.advance(0))
            return mod_fail(&error, "install cancelled");
        const fs::path relative = fs::path(entry.name).lexically_normal();
        const fs::path target = root / relative;
        if (entry.is_directory) {
            const int code = make_folders(root, relative);
            if (code != 0)
                return mod_fail(&error, "cannot create archive directory: " + errno_text(code));
            if (!stays_under(target, root))
                return mod_fail(&error, "unsafe ZIP path: " + entry.name);
            continue;
        }
        if (!read_zip_entry_data(archive, entry, bytes, error))
            return false;
        const int code = make_folders(root, relative.parent_path());
        if (code != 0)
            return mod_fail(&error, "cannot create archive parent directory: " + errno_text(code));
        const WriteResult written =
            stays_under(target, root)
                ? write_entry(target, bytes, keep_executable && (entry.unix_mode & 0111) ? 0755 : 0644, progress)
                : WriteResult::failed;
        if (written == WriteResult::cancelled)
            return mod_fail(&error, "install cancelled");
        if (written == WriteResult::failed)
            return mod_fail(&error, "cannot extract archive entry: " + entry.name);
    }
    return true;
}

namespace {

void remove_tree(const fs::path& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Whether anything (a link included) is at `path`; a status that cannot be taken is an error.
bool something_at(const fs::path& path, std::error_code& ec)
{
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec == std::errc::no_such_file_or_directory) {
        ec.clear();
        return false;
    }
    return !ec && fs::exists(status);
}

// The staging root's lock: every running install holds it shared; clearing what ended installs left takes
// it exclusively and only when it can have it at once. The kernel drops a lock with its process, so a folder
// found while holding it exclusively belongs to no install that still runs, whichever process made it.
class StagingLock {
public:
    explicit StagingLock(const fs::path& staging_root)
        : fd(::open((staging_root / ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644))
    {
    }
    ~StagingLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    StagingLock(const StagingLock&) = delete;
    StagingLock& operator=(const StagingLock&) = delete;

    bool opened() const { return fd >= 0; }
    bool try_exclusive() { return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0; }
    bool shared()
    {
        int rc;
        do
            rc = ::flock(fd, LOCK_SH);
        while (rc != 0 && errno == EINTR);
        return rc == 0;
    }

private:
    int fd;
};

// Removes every install folder below the staging root; the caller holds its lock exclusively.
void clear_staging(const fs::path& staging_root)
{
    std::error_code ec;
    for (auto it = fs::directory_iterator(staging_root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->path().filename().string().rfind("install-", 0) == 0)
            remove_tree(it->path());
}

// The reader made the payload and delta paths absolute under the folder it read; after the move they
// must name the same files in the published folder, not in the staging folder that is gone.
void move_package_paths(ModPackage& package, const fs::path& from, const fs::path& to)
{
    auto move = [&](fs::path& path) {
        const fs::path relative = path.lexically_relative(from);
        if (!path.empty() && !relative.empty() && *relative.begin() != "..")
            path = to / relative;
    };
    for (ModOverlay& overlay : package.overlays)
        move(overlay.file);
    for (ModDerivedDisc& disc : package.derived_discs)
        move(disc.patch);
}

// The reader names the staging folder, a hidden path that means nothing to the user and fills the line
// before the reason: the archive's own name stands in for it, and the reason comes first.
std::string manifest_fault_text(std::string message, const fs::path& staging, const fs::path& archive)
{
    const std::string hidden = staging.string();
    const std::string shown = archive.filename().string();
    for (size_t at = message.find(hidden); at != std::string::npos; at = message.find(hidden, at + shown.size()))
        message.replace(at, hidden.size(), shown);
    const std::string where = shown + "/manifest.toml";
    if (message.rfind(where + ": ", 0) == 0)
        message = message.substr(where.size() + 2) + " (in " + where + ")";
    return message;
}

}  // namespace

void ModPackageManager::remove_abandoned_staging()
{
    const fs::path staging_root = root / ".staging";
    std::error_code ec;
    if (root.empty() || !fs::is_directory(staging_root, ec))
        return;
    StagingLock lock(staging_root);
    if (lock.try_exclusive())
        clear_staging(staging_root);
}

bool ModPackageManager::install_archive(const fs::path& archive_path, std::string* package_id, std::string* version,
                                        std::string* error, const ModInstallControl* control)
{
    std::vector<u8> archive;
    std::string message;
    if (!read_file(archive_path, archive, &message))
        return mod_fail(error, message);
    std::vector<ZipEntry> entries;
    if (!read_zip_directory(archive, entries, message))
        return mod_fail(error, message);
    bool has_manifest = false;
    for (const ZipEntry& entry : entries)
        has_manifest = has_manifest || (!entry.is_directory && entry.name == "manifest.toml");
    if (!has_manifest)
        return mod_fail(error, "archive root does not contain manifest.toml");

    const fs::path staging_root = root / ".staging";
    std::error_code ec;
    fs::create_directories(staging_root, ec);
    if (ec)
        return mod_fail(error, "cannot create install staging root: " + ec.message());
    // An install that was killed or crashed left its folder; it is cleared here, unless another install
    // runs at this moment, so that the same archive installs again without the user's help.
    StagingLock lock(staging_root);
    if (!lock.opened())
        return mod_fail(error, "cannot create install staging root: " + errno_text(errno));
    if (lock.try_exclusive())
        clear_staging(staging_root);
    if (!lock.shared())
        return mod_fail(error, "cannot create install staging root: " + errno_text(errno));
    const fs::path staging =
        staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
    const bool leftover = something_at(staging, ec);
    if (ec)
        return mod_fail(error, "cannot create staging directory: " + ec.message());
    if (leftover)
        return mod_fail(error, "this archive is being installed by another process: " + staging.string());
    if (::mkdir(staging.c_str(), 0755) != 0) {
        const int code = errno;
        if (code != EEXIST)
            remove_tree(staging);
        return mod_fail(error, "cannot create staging directory: " + errno_text(code));
    }
    auto abandon = [&](std::string text) {
        remove_tree(staging);
        return mod_fail(error, std::move(text));
    };

    if (!extract_zip_entries(archive, entries, staging, false, message, control))
        return abandon(message);
    archive.clear();
    archive.shrink_to_fit();
    ModPackage package;
    if (!read_manifest(staging / "manifest.toml", package, &message))
        return abandon(manifest_fault_text(message, staging, archive_path));
    if (!allow_developer_features && !strip_developer_features(package))
        return abandon("this package contains only developer-channel features, which are not available in this build");
    const fs::path target = installed_root() / package.id / package.version;
    const bool installed = something_at(target, ec);
    if (ec)
        return abandon("cannot create package directory: " + ec.message());
    if (installed)
        return abandon("package version is already installed");
    fs::create_directories(target.parent_path(), ec);
    if (ec)
        return abandon("cannot create package directory: " + ec.message());
    fs::rename(staging, target, ec);
    if (ec)
        return abandon("cannot publish installed package: " + ec.message());

    move_package_paths(package, staging, target);
    package.root = target;
    package.origin = ModPackageOrigin::installed;
    if (package_id)
        *package_id = package.id;
    if (version)
        *version = package.version;
    catalog[package.id][package.version] = std::move(package);
    return true;
}

bool ModPackageManager::remove_version(const std::string& package_id, const std::string& version, std::string* error)
{
    std::vector<ModResolution::ImplicitFeature> implicit;
    const ModSelections effective = effective_selections(&implicit, nullptr, nullptr);
    auto in_effect = [&](const std::string& id) -> const ModPackage* {
        const ModPackage* selected = find_selected(catalog, id, mod_selection_or_empty(effective, id));
        if (!selected)
            return nullptr;
        const ModSelection& selection = mod_selection_or_empty(effective, id);
        for (const ModFeature& feature : selected->features)
            if (mod_feature_effective_state(*selected, selection, feature))
                return selected;
        return nullptr;
    };

    const ModPackage* own = in_effect(package_id);
    if (own && own->version == version) {
        for (const ModResolution::ImplicitFeature& record : implicit)
            if (record.package == package_id)
                return mod_fail(error, "cannot remove a version required by " + record.required_by_package + "/" +
                                           record.required_by_feature);
        return mod_fail(error, "cannot remove an active package version");
    }
    for (const auto& [id, versions] : catalog) {
        if (id == package_id)
            continue;
        const ModPackage* other = in_effect(id);
        if (!other)
            continue;
        for (const ModRequirement& dependency : other->dependencies)
            if (dependency.id == package_id && version_satisfies(version, dependency.version))
                return mod_fail(error, "cannot remove a version required by " + id);
    }

    const auto versions = catalog.find(package_id);
    if (versions == catalog.end() || !versions->second.count(version))
        return mod_fail(error, "package version is not installed");
    const ModPackage& package = versions->second.at(version);
    if (package.origin == ModPackageOrigin::bundled)
        return mod_fail(error, "cannot remove a bundled package; it ships with the game");
    std::error_code ec;
    fs::remove_all(package.root, ec);
    if (ec)
        return mod_fail(error, "cannot remove package version: " + ec.message());
    versions->second.erase(version);
    if (versions->second.empty())
        catalog.erase(versions);
    return true;
}

}  // namespace KivrelV4

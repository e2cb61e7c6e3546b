// Publication of compiled modules into the running loader. The compile run is an outside program: it may
// announce any path, so nothing it says is taken on trust. Prepare opens the announced file without
// following a link, requires a regular file of this user whose final path lies inside the cache root,
// hashes it and its manifest through their open descriptors and records those digests (the only place at
// run time an overlay record is written), and maps the module from the same descriptor. A file put in the
// cache without an announcement has no record and is never loaded; one swapped after prepare is not
// what runs.
#include "overlays/overlay_publish.h"
#include "overlays/overlay_service_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/netplay_queries.h"
#include "core/sha256.h"
#include "debug/host_timeline.h"
#include "execution/verified_library.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loading.h"
#include "overlays/overlay_state.h"
#include "platform/atomic_file.h"

struct PreparedOverlay {
    char path[768];
    OverlayPinnedModule module;
};

namespace {

constexpr int kHostSpanCommit = 3;

std::mutex s_root_lock;
char s_root[1024];
bool s_root_ready = false;

void publish_refuse(const char* path, const char* why)
{
    loader_log("publication of %s refused: %s", path, why);
    std::fprintf(stderr, "kivrel: overlay publication of %s refused: %s\n", path, why);
}

// The canonical cache root, worked out on first use; false (and tried again next time) when it fails.
bool canonical_root(std::string* root)
{
    std::lock_guard<std::mutex> hold(s_root_lock);
    if (!s_root_ready) {
        if (!overlay_path_canonicalize(g_overlay_loader.root, s_root, sizeof s_root)) {
            loader_log("publication rejected: cache root %s does not canonicalize", g_overlay_loader.root);
            return false;
        }
        size_t n = std::strlen(s_root);
        while (n > 1 && s_root[n - 1] == '/')
            s_root[--n] = 0;
        s_root_ready = true;
    }
    *root = s_root;
    return true;
}

// Inside the root, past a separator, and named as a module.
bool canonical_inside(const std::string& root, const char* canonical)
{
    const size_t n = root.size();
    if (std::strncmp(canonical, root.c_str(), n) != 0 || canonical[n] != '/')
        return false;
    const char* name = std::strrchr(canonical, '/') + 1;
    u32 region, crc;
    return psx_overlay_cache_name_parse(name, &region, &crc) != 0;
}

// Opens a file of the cache for pinning: no link followed, a regular file of this user.
int open_pinned(const char* path, const char** why)
{
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = "it cannot be opened (missing, or a symbolic link)";
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        *why = "it is not a regular file of this user";
        return -1;
    }
    return fd;
}

// Reads the whole file behind `fd` and records its SHA-256 beside `path`.
bool read_and_record(int fd, const std::string& path, std::vector<unsigned char>* bytes)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > (256 << 20))
        return false;
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t n = pread(fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    u8 digest[32];
    psx_sha256_compute(bytes->data(), bytes->size(), digest);
    return psx::atomic_write_file(verified_library_record_path(path), psx_digest_hex(digest, sizeof digest) + "\n",
                                  nullptr);
}

}  // namespace

int overlay_path_canonicalize_handle(int fd, char* out, size_t capacity)
{
    if (fd < 0 || !out || capacity < 2)
        return 0;
    char link[64], target[1024];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 1 || n > 1023 || static_cast<size_t>(n) >= capacity)
        return 0;
    std::memcpy(out, target, static_cast<size_t>(n));
    out[n] = 0;
    return 1;
}

int overlay_path_canonicalize(const char* path, char* out, size_t capacity)
{
    if (!path || !path[0])
        return 0;
    const int fd = open(path, O_PATH | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const int ok = overlay_path_canonicalize_handle(fd, out, capacity);
    close(fd);
    return ok;
}

void overlay_publish_reset_root()
{
    std::lock_guard<std::mutex> hold(s_root_lock);
    s_root_ready = false;
    s_root[0] = 0;
}

int published_path_valid(const char* path, char* canonical)
{
    if (!path || !path[0] || !g_overlay_loader.active)
        return 0;
    std::string root;
    if (!canonical_root(&root))
        return 0;
    char resolved[768];
    if (!overlay_path_canonicalize(path, resolved, sizeof resolved) || !canonical_inside(root, resolved))
        return 0;
    if (canonical)
        std::snprintf(canonical, 768, "%s", resolved);
    return 1;
}

PreparedOverlay* overlay_loader_prepare_published(const char* path)
{
    char canonical[768];
    if (!published_path_valid(path, canonical)) {
        publish_refuse(path ? path : "(null)", "not a module inside the overlay cache");
        return nullptr;
    }
    const char* why = nullptr;
    const int fd = open_pinned(canonical, &why);
    if (fd < 0) {
        publish_refuse(canonical, why);
        return nullptr;
    }
    // The descriptor's own final path: a file moved between the check and the open is checked again.
    std::string root;
    char pinned_path[768];
    if (!overlay_path_canonicalize_handle(fd, pinned_path, sizeof pinned_path) || !canonical_root(&root) ||
        !canonical_inside(root, pinned_path)) {
        close(fd);
        publish_refuse(canonical, "the opened file lies outside the overlay cache");
        return nullptr;
    }
    const std::string module = pinned_path;
    const std::string folder = verified_library_folder_problem(verified_library_folder(module));
    if (!folder.empty()) {
        close(fd);
        publish_refuse(pinned_path, folder.c_str());
        return nullptr;
    }
    auto* prepared = new PreparedOverlay{};
    std::snprintf(prepared->path, sizeof prepared->path, "%s", pinned_path);
    const std::string manifest = overlay_manifest_path_of(module);
    const int manifest_fd = open_pinned(manifest.c_str(), &why);
    std::vector<unsigned char> module_bytes;
    bool recorded = manifest_fd >= 0 && read_and_record(manifest_fd, manifest, &prepared->module.manifest_bytes) &&
                    read_and_record(fd, module, &module_bytes);
    if (manifest_fd >= 0)
        close(manifest_fd);
    else
        publish_refuse(manifest.c_str(), why);
    if (recorded) {
        VerifiedLibraryError error = VERIFIED_LIBRARY_OK;
        std::string detail;
        prepared->module.library = verified_library_open_fd(module, fd, &error, &detail, &prepared->module.bytes);
        if (!prepared->module.library) {
            publish_refuse(pinned_path, detail.empty() ? "the module does not open" : detail.c_str());
            recorded = false;
        }
    } else if (manifest_fd >= 0) {
        publish_refuse(pinned_path, "its digests cannot be recorded");
    }
    close(fd);
    if (!recorded) {
        delete prepared;
        return nullptr;
    }
    return prepared;
}

void overlay_loader_discard_prepared(PreparedOverlay* prepared)
{
    if (!prepared)
        return;
    if (prepared->module.library)
        verified_library_close(prepared->module.library);
    delete prepared;
}

int overlay_loader_commit_published(PreparedOverlay* prepared)
{
    if (!prepared)
        return 0;
    const u64 span = g_overlay_service_calls.host_span_begin();
    int result = 0;
    char canonical[768];
    if (overlay_loader_load_frozen() || netplay_query_is_resimulating()) {
        result = 0;
    } else if (!published_path_valid(prepared->path, canonical) || std::strcmp(canonical, prepared->path) != 0) {
        result = 0;
    } else if (overlay_loader_path_loaded(prepared->path)) {
        result = 0;
    } else {
        result = load_one_dll_pinned(prepared->path, &prepared->module);
    }
    overlay_loader_discard_prepared(prepared);
    g_overlay_service_calls.host_span_end(kHostSpanCommit, span, result);
    return result;
}

// The cache scan: every module of the game's cache folders becomes a row of the cache index, read from
// its name and folder alone; the lazy index is then rebuilt from the rows' manifests. Resident shards
// load at once, and a thread may read the small start-up shards' pages ahead of their loads.
#include "overlays/overlay_cache.h"
#include "overlays/overlay_service_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/env.h"
#include "core/netplay_queries.h"
#include "debug/host_timeline.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_lazy.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loading.h"
#include "overlays/overlay_state.h"
#include "platform/clock.h"
#include "platform/thread_priority.h"

// Rows below g_overlay_cache_idx_count are live. They are appended and not moved, so a row number
// holds until overlay_cache_reset, and the same number picks the row's slot in
// g_overlay_image_warm_state.
OverlayCacheEntry g_overlay_cache_idx[OVERLAY_CACHE_IDX_CAP];
i32 g_overlay_cache_idx_count = 0;
std::atomic<int> g_overlay_image_warm_state[OVERLAY_CACHE_IDX_CAP];
// Pending counts the rows handed to the warm-up thread that it has not yet passed; loaded counts
// the rows whose slot stands at 2.
std::atomic<int> g_overlay_image_warm_pending{0}, g_overlay_image_warm_loaded{0};

namespace {

constexpr char kResidentText[] = "kivrel bios resident shard v1";
// Never destroyed: a program that ends while the thread still waits must not end in std::terminate,
// which a joinable std::thread's destructor calls; a reset joins it.
std::thread* s_warm_thread = nullptr;
std::atomic<bool> s_warm_stop{false};  // a reset ends the thread's wait and its list

// Names of the plain files, or of the directories, in a folder; one that cannot be opened gives an
// empty list. lstat does not follow links, so a symbolic link counts as neither kind. Sorting
// makes the row order independent of the order readdir happens to give.
std::vector<std::string> folder_entries(const std::string& folder, bool directories)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        struct stat st;
        const std::string path = folder + "/" + e->d_name;
        if (lstat(path.c_str(), &st) != 0 || (directories ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)))
            continue;
        names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The folder name of this build's modules: a code-generation hash of 0x1a2b with a config hash of
// 0x3c gives "cg18_00001a2b_gc0000003c_f0".
std::string tag()
{
    char text[64];
    std::snprintf(text, sizeof text, "cg18_%08x_gc%08x_f0", static_cast<unsigned>(overlay_loader_codegen_hash()),
                  static_cast<unsigned>(g_overlay_loader.config_hash));
    return text;
}

// Reads every page of each listed file once, so that the load that follows finds them in memory. No
// module is opened here: opening one runs its code, which only a load does, after its checks.
void overlay_image_warm_main(std::vector<std::pair<i32, std::string>> work, u64 not_before_ms)
{
    platform_thread_lower_priority();
    // Waits in steps of 10 ms rather than in one sleep, so that a stop request is noticed soon and
    // the join in overlay_image_warm_stop stays short.
    while (!s_warm_stop.load() && platform_monotonic_ns() / 1000000 < not_before_ms)
        platform_sleep_ns(10000000);
    for (const auto& [row, path] : work) {
        // Set afresh for each row, because a failed compare_exchange_strong overwrites it with the
        // value it found.
        int queued = 1;
        if (!s_warm_stop.load() && g_overlay_image_warm_state[row].load() == 1) {
            bool read = false;
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd >= 0) {
                struct stat st;
                if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                    char buffer[65536];
                    // The bytes are thrown away; reading them is enough to bring the file into the
                    // system's page cache.
                    while (::read(fd, buffer, sizeof buffer) > 0) {
                    }
                    read = true;
                }
                close(fd);
            }
            // A load may have claimed the row during the read. The exchange then finds 3 instead
            // of 1, leaves it alone, and the row is not counted as loaded.
            if (g_overlay_image_warm_state[row].compare_exchange_strong(queued, read ? 2 : -1) && read)
                g_overlay_image_warm_loaded++;
        }
        // Lowered for skipped rows too, and for those passed over after a stop, so the count is
        // back to zero once the list is done.
        g_overlay_image_warm_pending--;
    }
}

}  // namespace

void overlay_image_warm_stop()
{
    s_warm_stop = true;
    if (s_warm_thread) {
        s_warm_thread->join();
        delete s_warm_thread;
        s_warm_thread = nullptr;
    }
    // Cleared only after the join: earlier, the thread could miss the request and go on waiting.
    // Left set, it would end the next thread's work at once.
    s_warm_stop = false;
}

void overlay_cache_reset()
{
    // The thread must be gone before the slots and counters are zeroed, or it could still write to
    // them afterwards.
    overlay_image_warm_stop();
    g_overlay_cache_idx_count = 0;
    for (auto& slot : g_overlay_image_warm_state)
        slot.store(0);
    g_overlay_image_warm_pending = 0;
    g_overlay_image_warm_loaded = 0;
}

i32 overlay_cache_find(const char* path)
{
    // Compares whole path strings, so the same module name in two folders is two different rows. A
    // null path ends the loop at once and gives -1.
    for (i32 i = 0; path && i < g_overlay_cache_idx_count; i++)
        if (std::strcmp(g_overlay_cache_idx[i].path, path) == 0)
            return i;
    return -1;
}

int cache_path_is_bios_resident(const char* module_path)
{
    std::string marker = module_path ? module_path : "";
    const size_t dot = marker.rfind(".so");
    if (dot == std::string::npos)
        return 0;
    // Cuts at the last ".so" and puts the new ending there: "dir/a.so" becomes "dir/a.resident".
    marker = marker.substr(0, dot) + ".resident";
    char head[256] = {};
    // O_NONBLOCK keeps the open from hanging if the name belongs to a pipe; the S_ISREG test then
    // leaves it unread.
    const int fd = open(marker.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct stat st;
    ssize_t got = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        got = ::read(fd, head, 255);
    close(fd);
    if (got <= 0)
        return 0;
    const size_t n = static_cast<size_t>(got), want = sizeof kResidentText - 1;
    // The text may start anywhere in what was read. It is 29 bytes long without its terminator, so
    // with 255 bytes read the last start tried is 226; a shorter file than the text makes no pass.
    for (size_t at = 0; at + want <= n; at++)
        if (std::memcmp(head + at, kResidentText, want) == 0)
            return 1;
    return 0;
}

// Appends a row for each new module of one folder. Known paths are skipped, so a rescan only adds:
// existing rows keep their number, time and warm-up slot.
void scan_one_cache_dir(const char* folder, u8 tier)
{
    const u32 segment = overlay_folder_segment(folder);
    for (const std::string& name : folder_entries(folder, false)) {
        u32 region = 0, crc = 0;
        if (!psx_overlay_cache_name_parse(name.c_str(), &region, &crc))
            continue;
        // Tested after the name is parsed, so that only a file with a module's name can raise the
        // warning.
        if (g_overlay_cache_idx_count >= OVERLAY_CACHE_IDX_CAP) {
            loader_log("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED \u2014 their regions will run "
                       "interpreted. Raise CACHE_IDX_CAP.",
                       static_cast<int>(OVERLAY_CACHE_IDX_CAP), folder);
            return;
        }
        const std::string path = std::string(folder) + "/" + name;
        // The path needs room for its terminator in the fixed array, so its length must stay below
        // the array's size.
        if (path.size() >= sizeof g_overlay_cache_idx[0].path || overlay_cache_find(path.c_str()) >= 0)
            continue;
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            continue;
        OverlayCacheEntry& e = g_overlay_cache_idx[g_overlay_cache_idx_count];
        e = {};
        e.region = region;
        e.crc = crc;
        e.segment = segment;
        e.mtime = static_cast<u64>(st.st_mtim.tv_sec) * 1000000000u + static_cast<u64>(st.st_mtim.tv_nsec);
        e.tier = tier;
        // No loaded-path count equals -1, so the cached "already loaded" answer starts out as not
        // worked out.
        e.loaded_at = -1;
        std::memcpy(e.path, path.c_str(), path.size() + 1);
        g_overlay_image_warm_state[g_overlay_cache_idx_count].store(0);
        g_overlay_cache_idx_count++;
    }
}

void scan_tier_cache_dirs(const char* tier_name, u8 tier)
{
    // The guest's three views of the same memory: cached kernel, user and uncached kernel
    // addresses. Each has its own folder, and the folder decides the segment stored in the row.
    for (u32 segment : {0x80000000u, 0x00000000u, 0xA0000000u}) {
        const std::string folder = overlay_loader_cache_folder(tier_name, segment);
        if (folder.empty())
            continue;
        scan_one_cache_dir(folder.c_str(), tier);
        abi_preflight_sweep(folder.c_str());
    }
}

void warn_on_cgtag_mismatch(const char* tier_name)
{
    if (!g_overlay_loader.root[0] || !g_overlay_loader.game[0])
        return;
    const std::string base = std::string(g_overlay_loader.root) + "/" + g_overlay_loader.game + "/" + tier_name + "/" +
                             overlay_loader_arch_abi();
    const std::string ours = tag();
    // Looks one level above the folder the scan reads, for sibling "cg" folders of another tag.
    // The first in name order that holds a module is reported, and one message per tier is enough.
    for (const std::string& name : folder_entries(base, true)) {
        if (name.compare(0, 2, "cg") != 0 || name == ours)
            continue;
        bool holds_module = false;
        for (const std::string& file : folder_entries(base + "/" + name, false)) {
            u32 x, y;
            holds_module = holds_module || psx_overlay_cache_name_parse(file.c_str(), &x, &y);
        }
        if (!holds_module)
            continue;
        loader_log("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
                   "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL overlays "
                   "run INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include to match "
                   "THIS build's framework.",
                   tier_name, ours.c_str(), tier_name, name.c_str());
        return;
    }
}

void scan_cache_dir()
{
    // The higher tier goes first, so its modules get their rows before the index can fill up; a
    // lookup by range also prefers the larger tier number.
    scan_tier_cache_dirs("gcc", 2);
    scan_tier_cache_dirs("tcc", 1);
    for (i32 i = 0; i < g_overlay_cache_idx_count; i++)
        g_overlay_cache_idx[i].resident = cache_path_is_bios_resident(g_overlay_cache_idx[i].path);
    overlay_lazy_index_build();
    // The mismatch is looked for only when neither tier gave a row, since a single indexed module
    // shows that the tag matches somewhere.
    if (g_overlay_cache_idx_count == 0) {
        warn_on_cgtag_mismatch("gcc");
        warn_on_cgtag_mismatch("tcc");
    }
    if (psx_env_on("PSX_OVERLAY_CACHE_INVENTORY")) {
        std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n",
                     g_overlay_cache_idx_count, overlay_loader_arch_abi());
        for (i32 i = 0; i < g_overlay_cache_idx_count; i++) {
            const OverlayCacheEntry& e = g_overlay_cache_idx[i];
            const char* slash = std::strrchr(e.path, '/');
            std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, slash ? slash + 1 : e.path, e.region,
                         e.functions, e.resident ? ", BIOS-resident" : "");
        }
        std::fflush(stderr);
    }
}

void load_bios_resident_shards()
{
    int shards = 0, candidates = 0;
    for (i32 i = 0; i < g_overlay_cache_idx_count; i++) {
        const OverlayCacheEntry& e = g_overlay_cache_idx[i];
        // A shard qualifies only when each of its functions got a lazy row: 5 functions with 4
        // indexed is passed over. The loaded-path test lets a rescan call this again without
        // loading a shard twice.
        if (!e.resident || e.functions <= 0 || e.functions != e.indexed || e.suppressed ||
            overlay_loader_path_loaded(e.path))
            continue;
        const int got = load_one_dll(e.path);
        if (got > 0) {
            shards++;
            candidates += got;
        }
    }
    if (shards > 0)
        loader_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", shards, candidates);
}

void overlay_loader_check_cache(u32, u32, const u8*) { g_overlay_loader.counters.captured_blocks++; }

void overlay_loader_rescan()
{
    if (!g_overlay_loader.active || g_overlay_loader.load_freeze || netplay_query_is_resimulating())
        return;
    const u64 span =
        g_overlay_service_calls.host_span_begin();  // a rescan is a span of the host timeline, with the rows it found
    scan_cache_dir();
    // Must follow the scan, which sets the resident marks and rebuilds the lazy index whose counts
    // this tests.
    load_bios_resident_shards();
    overlay_lazy_clear_checked();
    overlay_loader_advance_loader_gen();
    overlay_loader_refresh_live();
    g_overlay_service_calls.host_span_end(4, span, g_overlay_cache_idx_count);
}

void overlay_image_warm_start(u64 not_before_ms)
{
    const char* v = psx_env_value("PSX_OVERLAY_IMAGE_WARM");
    if (v && (*v == '0' || *v == 'n' || *v == 'N'))
        return;
    // With the candidate table full, cand_register refuses new functions, so reading ahead would
    // gain nothing. A finished thread still counts as present until overlay_image_warm_stop
    // deletes it.
    if (g_overlay_loader.counters.candidate_overflow || g_overlay_cand_n >= OVERLAY_CAND_CAP || s_warm_thread)
        return;
    std::vector<std::pair<i32, std::string>> work;
    for (i32 i = 0; i < g_overlay_cache_idx_count; i++) {
        const OverlayCacheEntry& e = g_overlay_cache_idx[i];
        // Dropping the segment bits makes 0x80010000 and 0xA0010000 both compare as 0x00010000.
        // Only modules of 1 to 8 functions are taken.
        if ((e.region & 0x1FFFFFFFu) != 0x00010000 || e.suppressed || e.functions < 1 || e.functions > 8)
            continue;
        int none = 0;
        // Takes only rows at 0; one already queued, read, claimed or failed keeps its state.
        if (!g_overlay_image_warm_state[i].compare_exchange_strong(none, 1))
            continue;
        work.emplace_back(i, e.path);
        g_overlay_image_warm_pending++;
    }
    if (work.empty())
        return;
    try {
        // The thread gets its own copy of the list, paths included, so it does not read the index
        // rows, and the list here is still whole if the start throws.
        s_warm_thread = new std::thread(overlay_image_warm_main, work, not_before_ms);
    } catch (...) {
        // No thread runs, so the rows go back to 0 and can be queued by a later call.
        for (const auto& item : work) {
            g_overlay_image_warm_state[item.first].store(0);
            g_overlay_image_warm_pending--;
        }
    }
}

void overlay_image_warm_claim(i32 row)
{
    if (row < 0 || row >= OVERLAY_CACHE_IDX_CAP)
        return;
    int queued = 1;
    // Moves 1 to 3 and nothing else: a row already read stays at 2 and remains in the loaded count
    // until it is released.
    g_overlay_image_warm_state[row].compare_exchange_strong(queued, 3);
}

void overlay_image_warm_release(i32 row)
{
    if (row < 0 || row >= OVERLAY_CACHE_IDX_CAP)
        return;
    // The exchange returns the old state in the same step, so a row leaves the loaded count
    // exactly when it leaves state 2. At 0 it can be queued again.
    const int was = g_overlay_image_warm_state[row].exchange(0);
    if (was == 2)
        g_overlay_image_warm_loaded--;
}

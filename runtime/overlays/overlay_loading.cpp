// Loading one overlay module: its manifest read and checked against its folder, the module opened only
// when it and its manifest hash to their records, its exports checked, and each function the manifest
// ties to RAM bytes registered as a candidate.
#include "overlays/overlay_loading.h"
#include "overlays/overlay_service_calls.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debug/host_timeline.h"
#include "execution/verified_library.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_callbacks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_elf_exports.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_state.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "psx_memory_map.h"
#include "psx_overlay_callbacks.h"

void (*g_overlay_dll_flush[OVERLAY_LOADED_CAP])() = {};
i32 g_overlay_ndlls = 0;

namespace {

using GuestFn = void (*)(CPUState*);
using FlushFn = void (*)();

constexpr int kHostSpanModuleLoad = 5;
// A module without its record is one whose publication never finished (or that this runtime never
// published): it counts as not built, and the compile builds it again over it.
constexpr char kNoRecordReason[] =
    "it has no recorded SHA-256 (its publication did not finish), so it counts as not built: the next compile of "
    "its capture builds it again";

struct LoadedPair {
    u64 pair_id;
    std::vector<OverlayManifestFunction> records;
    u8 tier;
    i32 provenance;
};

std::vector<std::string> s_loaded_paths;  // every path whose load returned non-zero
// The modules this start-up loaded, and those earlier ones loaded: a reset keeps them mapped (their code
// may still be on a stack), and the dynamic loader hands the same mapping back for the same file, so a
// later start-up takes them over from here once their bytes still match their records.
std::vector<std::pair<std::string, void*>> s_libraries, s_mapped;
std::vector<LoadedPair> s_loaded_pairs;
std::vector<std::string> s_refusals_said;  // this start-up's refusals, each said once
bool s_cand_table_full_seen = false;
u64 s_load_us_total = 0, s_load_us_max = 0, s_load_us_last = 0;

std::string module_base_name(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens a module through the integrity checks, saying why it was refused; null then, with `refused` set
// when the checks (not the dynamic loader) turned it away.
void* open_verified(const std::string& path, std::vector<unsigned char>* bytes, bool* refused = nullptr)
{
    VerifiedLibraryError error = VERIFIED_LIBRARY_OK;
    std::string detail;
    void* library = verified_library_open(path, &error, &detail, bytes);
    if (library)
        return library;
    if (refused)
        *refused = error == VERIFIED_LIBRARY_NO_RECORD || error == VERIFIED_LIBRARY_MISMATCH ||
                   error == VERIFIED_LIBRARY_FOLDER;
    switch (error) {
    case VERIFIED_LIBRARY_NO_RECORD:
        overlay_refuse_module(path, kNoRecordReason);
        break;
    case VERIFIED_LIBRARY_MISMATCH:
        overlay_refuse_module(path, "SHA-256 does not match its record" + overlay_discard_module(path));
        break;
    case VERIFIED_LIBRARY_FOLDER:
        overlay_refuse_module(path, detail);
        break;
    case VERIFIED_LIBRARY_OPEN_FAILED:
        loader_log("LoadLibrary(%s) failed: %s", path.c_str(), detail.c_str());
        break;
    default:
        loader_log("module %s is missing", path.c_str());
        break;
    }
    return nullptr;
}

i32 mapped_index(const std::string& path)
{
    for (size_t i = 0; i < s_mapped.size(); i++)
        if (s_mapped[i].first == path)
            return static_cast<i32>(i);
    return -1;
}

// A module an earlier start-up loaded is still mapped: taken over when its bytes still match their
// record, its bytes read for the export walk. Any other is opened through the integrity checks.
void* open_module(const std::string& path, std::vector<unsigned char>* bytes)
{
    const i32 i = mapped_index(path);
    if (i < 0)
        return open_verified(path, bytes);
    std::string why;
    if (!verified_file_matches_record(path, &why, bytes)) {
        const bool differs = why.find("does not match") != std::string::npos;
        overlay_refuse_module(path, why + (differs ? overlay_discard_module(path) : ""));
        return nullptr;
    }
    void* library = s_mapped[static_cast<size_t>(i)].second;
    s_mapped.erase(s_mapped.begin() + i);
    return library;
}

bool records_match(const OverlayManifestFunction& a, const OverlayManifestFunction& b)
{
    if (a.entry != b.entry || a.crc != b.crc || a.present != b.present || a.count != b.count)
        return false;
    for (i32 r = 0; r < a.count; r++)
        if ((a.starts[r] & 0x1FFFFFFFu) != (b.starts[r] & 0x1FFFFFFFu) || a.lengths[r] != b.lengths[r])
            return false;
    return true;
}

void finish_timer(u64 start_ns)
{
    const u64 us = (platform_monotonic_ns() - start_ns) / 1000;
    s_load_us_total += us;
    s_load_us_last = us;
    if (us > s_load_us_max)
        s_load_us_max = us;
}

}  // namespace

// A refusal on the integrity checks is said aloud too, in full, once a start-up (a rescan meets the same
// module again): the user should know that cached code was set aside.
void overlay_refuse_module(const std::string& path, const std::string& why)
{
    const std::string text = "overlay module " + path + " refused: " + why + " -- its code stays interpreted";
    loader_log("%s", text.c_str());
    if (std::find(s_refusals_said.begin(), s_refusals_said.end(), text) != s_refusals_said.end())
        return;
    s_refusals_said.push_back(text);
    std::fprintf(stderr, "kivrel: %s\n", text.c_str());
}

std::string overlay_record_problem(const std::string& why)
{
    if (why.find("no recorded") != std::string::npos)
        return why + " (its publication did not finish), so it counts as not built: the next compile of its "
                     "capture builds it again";
    return why;
}

std::string overlay_discard_module(const std::string& path)
{
    // Only the cache's own files: the module, its manifest and their records, all named from the path.
    bool removed = false;
    for (const std::string& file : {path, overlay_manifest_path_of(path)})
        for (const std::string& name : {file, verified_library_record_path(file)})
            removed = (::unlink(name.c_str()) == 0) || removed;
    return removed ? "; removed from the cache, so the next compile builds it again" : "";
}

std::string overlay_manifest_path_of(const std::string& module)
{
    const size_t dot = module.rfind(".so");
    return (dot == std::string::npos ? module : module.substr(0, dot)) + ".ranges";
}

u8 overlay_path_tier(const char* path)
{
    bool tcc = false;
    std::string p = path ? path : "";
    size_t at = 0;
    while (at <= p.size()) {
        size_t end = p.find('/', at);
        if (end == std::string::npos)
            end = p.size();
        const std::string part = p.substr(at, end - at);
        if (strcasecmp(part.c_str(), "gcc") == 0)
            return 2;
        if (strcasecmp(part.c_str(), "tcc") == 0)
            tcc = true;
        at = end + 1;
    }
    return tcc ? 1 : 0;
}

u32 overlay_folder_segment(const char* folder)
{
    const std::string name = module_base_name(folder ? folder : "");
    if (name.size() == 9 && strcasecmp(name.c_str(), "seg-kuseg") == 0)
        return 0x00000000;
    if (name.size() == 9 && strcasecmp(name.c_str(), "seg-kseg1") == 0)
        return 0xA0000000;
    return 0x80000000;
}

i32 loaded_pair_find(u8 tier, i32 provenance, u64 pair_id, const OverlayManifestFunction* records, i32 count)
{
    if (provenance == -1)
        return -1;
    for (size_t i = 0; i < s_loaded_pairs.size(); i++) {
        const LoadedPair& p = s_loaded_pairs[i];
        if (p.tier != tier || p.provenance != provenance || p.pair_id != pair_id ||
            static_cast<i32>(p.records.size()) != count)
            continue;
        bool same = true;
        for (i32 r = 0; r < count && same; r++)
            same = records_match(p.records[static_cast<size_t>(r)], records[r]);
        if (same)
            return static_cast<i32>(i);
    }
    return -1;
}

void loaded_pair_commit(u8 tier, i32 provenance, u64 pair_id, const OverlayManifestFunction* records, i32 count)
{
    if (provenance == -1 || count <= 0 || s_loaded_pairs.size() >= OVERLAY_LOADED_CAP ||
        loaded_pair_find(tier, provenance, pair_id, records, count) >= 0)
        return;
    s_loaded_pairs.push_back(
        {pair_id, std::vector<OverlayManifestFunction>(records, records + count), tier, provenance});
}

int overlay_loader_path_loaded(const char* path)
{
    for (const std::string& p : s_loaded_paths)
        if (p == path)
            return 1;
    return 0;
}

i32 overlay_loaded_path_count() { return static_cast<i32>(s_loaded_paths.size()); }

void overlay_loading_reset()
{
    s_refusals_said.clear();
    s_loaded_paths.clear();
    s_loaded_pairs.clear();
    s_mapped.insert(s_mapped.end(), s_libraries.begin(), s_libraries.end());
    s_libraries.clear();
    for (auto& flush : g_overlay_dll_flush)
        flush = nullptr;
    g_overlay_ndlls = 0;
    s_cand_table_full_seen = false;
    s_load_us_total = s_load_us_max = s_load_us_last = 0;
}

void overlay_loader_load_times(u64* total, u64* max, u64* last)
{
    if (total)
        *total = s_load_us_total;
    if (max)
        *max = s_load_us_max;
    if (last)
        *last = s_load_us_last;
}

namespace {

int load_one_dll_timed(const char* path_text, OverlayPinnedModule* pinned);

}  // namespace

// A span of the host timeline around each load, with the candidates it registered.
int load_one_dll(const char* path_text)
{
    const u64 span = g_overlay_service_calls.host_span_begin();
    const int result = load_one_dll_timed(path_text, nullptr);
    g_overlay_service_calls.host_span_end(kHostSpanModuleLoad, span, result);
    return result;
}

int load_one_dll_pinned(const char* path, OverlayPinnedModule* pinned)
{
    const u64 span = g_overlay_service_calls.host_span_begin();
    const int result = load_one_dll_timed(path, pinned);
    // A pinned module the load did not take is closed here, on every early refusal alike.
    if (pinned && pinned->library) {
        verified_library_close(pinned->library);
        pinned->library = nullptr;
    }
    g_overlay_service_calls.host_span_end(kHostSpanModuleLoad, span, result);
    return result;
}

namespace {

// The checks a module passes before it is opened: its name, its folder and its manifest's record. The
// manifest's bytes are those the record was checked against (a pinned module's, as it was pinned).
bool admissible(const std::string& path, const std::string& manifest_path, const OverlayPinnedModule* pinned,
                std::string* folder, std::vector<unsigned char>* manifest_bytes)
{
    u32 region, crc;
    if (!psx_overlay_cache_name_parse(module_base_name(path).c_str(), &region, &crc)) {
        overlay_refuse_module(path, "not the name of an overlay module");
        return false;
    }
    *folder = verified_library_folder(path);
    const std::string folder_problem = verified_library_folder_problem(*folder);
    if (!folder_problem.empty()) {
        overlay_refuse_module(path, folder_problem);
        return false;
    }
    // The manifest decides which RAM bytes the code may run on, so it is held to its record as the module is.
    std::string detail;
    if (pinned)
        *manifest_bytes = pinned->manifest_bytes;
    else if (!verified_file_matches_record(manifest_path, &detail, manifest_bytes)) {
        overlay_refuse_module(path, "its manifest " + overlay_record_problem(detail));
        return false;
    }
    return true;
}

// A module of the cache's index that the candidate table has no room for is suppressed, and the warm
// images let go (all of them, the first time the table runs short): false when it is not loaded.
bool room_for_candidates(i32 row, i32 count, const std::string& path)
{
    OverlayLoaderCounters& k = g_overlay_loader.counters;
    const i32 free_slots = OVERLAY_CAND_CAP - g_overlay_cand_n;
    OverlayCacheEntry& e = g_overlay_cache_idx[row];
    i32 expected = count;
    if (free_slots <= 0)
        expected = e.indexed > 0 ? e.indexed : e.functions > 0 ? e.functions : 1;
    if (e.suppressed)
        return false;
    if (free_slots >= expected)
        return true;
    overlay_image_warm_release(row);
    if (!s_cand_table_full_seen) {
        s_cand_table_full_seen = true;
        for (i32 i = 0; i < g_overlay_cache_idx_count; i++)
            overlay_image_warm_release(i);
    }
    e.suppressed = 1;
    k.candidate_overflow += static_cast<u64>(expected);
    loader_log("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); "
               "native coverage is falling back to the interpreter",
               static_cast<int>(OVERLAY_CAND_CAP), path.c_str(), expected, free_slots);
    return false;
}

// The entry points an opened module must export, as its manifest describes it.
struct ModuleEntries {
    void (*init)(const OverlayCallbacks*);
    FlushFn flush;
};

// Why the module's exports do not match this runtime and its manifest; empty when they do, with its
// entry points in *entries.
std::string exports_problem(void* library, const OverlayManifest& m, const std::string& path, ModuleEntries* entries)
{
    using AbiFn = int (*)();
    using PairFn = u64 (*)();
    using InitFn = void (*)(const OverlayCallbacks*);
    auto abi = reinterpret_cast<AbiFn>(platform_dynlib_symbol(library, "overlay_abi"));
    const int dll_abi = abi ? abi() : 0;
    if (dll_abi != static_cast<int>(PSX_OVERLAY_ABI)) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X \u2014 rejecting without "
                      "pathname deletion",
                      path.c_str(), static_cast<unsigned>(dll_abi), static_cast<unsigned>(PSX_OVERLAY_ABI));
        return text;
    }
    auto pair = reinterpret_cast<PairFn>(platform_dynlib_symbol(library, "overlay_pair_id"));
    if ((pair != nullptr) != m.has_pair || (pair && pair() != m.pair_id))
        return "DLL/manifest pair mismatch in " + path +
               " -- rejecting without deleting (publication may be "
               "in progress)";
    entries->init = reinterpret_cast<InitFn>(platform_dynlib_symbol(library, "overlay_init"));
    if (!entries->init)
        return "no overlay_init in " + path;
    for (const OverlayManifestFunction& f : m.functions) {
        char name[16];
        std::snprintf(name, sizeof name, "func_%08X", f.entry);
        if (!platform_dynlib_symbol(library, name))
            return "manifest/export mismatch in " + path + ": missing " + name + " -- rejecting whole DLL";
    }
    entries->flush = reinterpret_cast<FlushFn>(platform_dynlib_symbol(library, "overlay_flush_cycles"));
    if (!entries->flush)
        return "no ABI-v11 cycle flush export in " + path;
    return std::string();
}

// What registering a module's exported functions came to.
struct Registered {
    int candidates;
    u32 no_manifest;  // exports the manifest has no record of
};

// Every exported function the manifest has a record of becomes a candidate of `owner`.
Registered register_exports(void* library, const std::vector<std::string>& names, const OverlayManifest& m, i32 owner,
                            u8 tier)
{
    Registered r = {0, 0};
    for (const std::string& name : names) {
        if (name.size() != 13 || name.compare(0, 5, "func_") != 0)
            continue;
        u32 entry = 0;
        if (!parse_hex8(name.c_str() + 5, &entry) || entry == 0)
            continue;
        const OverlayManifestFunction* record = nullptr;
        for (const OverlayManifestFunction& f : m.functions)
            if (f.entry == entry)
                record = &f;
        if (!record || record->count < 1) {
            r.no_manifest++;
            continue;
        }
        auto fn = reinterpret_cast<GuestFn>(platform_dynlib_symbol(library, name.c_str()));
        r.candidates += fn ? cand_register(entry & PSX_PHYS_MASK, fn, record, owner, tier) : 0;
    }
    return r;
}

int load_one_dll_timed(const char* path_text, OverlayPinnedModule* pinned)
{
    if (!path_text)
        return 0;
    const std::string path = path_text;
    if (s_loaded_paths.size() >= OVERLAY_LOADED_CAP) {
        loader_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
                   "MAX_LOADED_DLLS.",
                   static_cast<int>(OVERLAY_LOADED_CAP), path.c_str());
        return 0;
    }
    const i32 row = overlay_cache_find(path.c_str());
    const u8 tier = row >= 0 ? g_overlay_cache_idx[row].tier : overlay_path_tier(path.c_str());
    const std::string manifest_path = overlay_manifest_path_of(path);
    std::string folder;
    std::vector<unsigned char> manifest_bytes;
    if (!admissible(path, manifest_path, pinned, &folder, &manifest_bytes))
        return 0;
    const u64 start_ns = platform_monotonic_ns();
    OverlayManifest m;
    if (!parse_manifest_bytes(manifest_bytes, &m)) {
        loader_log("no/empty manifest %s \u2014 DLL left to interpreter", manifest_path.c_str());
        return 0;
    }
    const i32 count = static_cast<i32>(m.functions.size());
    const u32 dir_segment = overlay_folder_segment(folder.c_str());
    if (m.segment != dir_segment) {
        loader_log("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter",
                   manifest_path.c_str(), m.segment, dir_segment);
        return 0;
    }
    const i32 duplicate = m.has_pair ? loaded_pair_find(tier, m.provenance, m.pair_id, m.functions.data(), count) : -1;
    OverlayLoaderCounters& k = g_overlay_loader.counters;
    if (row >= 0 && duplicate < 0 && !room_for_candidates(row, count, path))
        return 0;
    std::vector<unsigned char> bytes;
    void* library = nullptr;
    if (pinned) {
        library = pinned->library;
        pinned->library = nullptr;
        bytes.swap(pinned->bytes);
    } else {
        library = open_module(path, &bytes);
    }
    if (!library) {
        finish_timer(start_ns);
        return 0;
    }
    auto fail = [&](const std::string& text) {
        loader_log("%s", text.c_str());
        verified_library_close(library);
        finish_timer(start_ns);
        return 0;
    };
    ModuleEntries entries = {};
    if (const std::string problem = exports_problem(library, m, path, &entries); !problem.empty())
        return fail(problem);
    if (duplicate >= 0) {
        k.pair_aliases++;
        fail("validated duplicate overlay pair in " + path + " -- reusing canonical candidate bundle");
        s_loaded_paths.push_back(path);
        overlay_loader_advance_loader_gen();
        return -1;
    }
    if (g_overlay_ndlls >= OVERLAY_LOADED_CAP)
        return fail("overlay DLL owner table full for " + path);
    if (OVERLAY_CAND_CAP - g_overlay_cand_n < count) {
        k.candidate_overflow += static_cast<u64>(count);
        char text[600];
        std::snprintf(text, sizeof text,
                      "*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native "
                      "coverage is falling back to the interpreter",
                      static_cast<int>(OVERLAY_CAND_CAP), path.c_str(), count);
        return fail(text);
    }
    std::vector<std::string> names;
    if (!overlay_elf_export_names(bytes, &names))
        return fail("no export dir in " + path);
    const i32 owner = g_overlay_ndlls;
    entries.init(overlay_loader_callbacks());
    g_overlay_dll_flush[owner] = entries.flush;
    const u64 overflow_before = k.candidate_overflow;
    const Registered got = register_exports(library, names, m, owner, tier);
    const int registered = got.candidates;
    const u32 no_manifest = got.no_manifest;
    if (m.has_pair && registered == count)
        loaded_pair_commit(tier, m.provenance, m.pair_id, m.functions.data(), count);
    if (k.candidate_overflow == overflow_before)
        loader_log("loaded %s -> %d candidates (%u no-manifest)", path.c_str(), registered, no_manifest);
    else
        loader_log("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is "
                   "falling back to the interpreter. Raise CAND_CAP.",
                   static_cast<int>(OVERLAY_CAND_CAP), path.c_str(), registered,
                   static_cast<unsigned long long>(k.candidate_overflow - overflow_before));
    if (registered == 0) {
        g_overlay_dll_flush[owner] = nullptr;
        verified_library_close(library);
        finish_timer(start_ns);
        return 0;
    }
    finish_timer(start_ns);
    overlay_loader_advance_loader_gen();
    k.dlls_loaded++;
    if (overlay_loader_path_loaded(path.c_str()))
        k.dlls_reloaded++;
    k.no_manifest_exports += no_manifest;
    s_loaded_paths.push_back(path);
    s_libraries.emplace_back(path, library);
    g_overlay_ndlls++;
    overlay_loader_refresh_live();
    return registered;
}

}  // namespace

void abi_preflight_sweep(const char* folder)
{
    if (!folder || !verified_library_folder_problem(folder).empty())
        return;  // not a folder code may be loaded from: its modules are refused, with the reason, at load
    char marker[600];
    std::snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", folder, static_cast<unsigned>(PSX_OVERLAY_ABI));
    if (access(marker, F_OK) == 0)
        return;
    int kept = 0, rejected = 0;
    const std::string dir = folder;
    for (i32 i = 0; i < g_overlay_cache_idx_count;) {
        const std::string path = g_overlay_cache_idx[i].path;
        if (verified_library_folder(path) != dir || overlay_loader_path_loaded(path.c_str()) ||
            mapped_index(path) >= 0) {
            if (verified_library_folder(path) == dir)
                kept++;
            i++;
            continue;
        }
        // Opening a module runs its constructors: only one whose bytes match its record is opened. One the
        // checks refuse is said so on its own and set aside; only a module that answers another ABI is stale.
        int answer = 0;
        bool refused = false;
        if (void* library = open_verified(path, nullptr, &refused)) {
            auto abi = reinterpret_cast<int (*)()>(platform_dynlib_symbol(library, "overlay_abi"));
            answer = abi ? abi() : 0;
            verified_library_close(library);
        }
        if (answer == static_cast<int>(PSX_OVERLAY_ABI)) {
            kept++;
            i++;
            continue;
        }
        if (!refused)
            rejected++;
        g_overlay_cache_idx_count--;
        // The warm-up thread knows rows by index: both slots are released, so it leaves them alone.
        overlay_image_warm_release(i);
        overlay_image_warm_release(g_overlay_cache_idx_count);
        if (i != g_overlay_cache_idx_count)
            g_overlay_cache_idx[i] = g_overlay_cache_idx[g_overlay_cache_idx_count];
    }
    if (rejected)
        loader_log("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept, folder);
    const int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
}

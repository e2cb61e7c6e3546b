#include "overlays/overlay_loader.h"

#include <dirent.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/code_tracking.h"
#include "core/crc32.h"
#include "core/data_shards.h"
#include "core/verified_library.h"
#include "overlays/overlay_callbacks.h"
#include "overlays/overlay_manifest.h"
#include "platform/dynlib.h"
#include "platform/process.h"
#include "psx_bios_module.h"
#include "psx_cpu.h"
#include "psx_hex.h"
#include "psx_memory_map.h"
#include "psx_overlay_callbacks.h"

namespace {

constexpr int kCodegenVersion = 18;
constexpr int kFlavor = 0;
constexpr size_t kMaxRootChars = 511, kMaxGameChars = 63;
constexpr size_t kMaxLoadedModules = 4096;
constexpr size_t kMaxCandidates = 32768;
constexpr int kMaxNativeChain = 4096;  // native functions one interpreter call runs before it looks again
constexpr u32 kRamSpan = 0x800000;

using GuestFn = void (*)(CPUState*);
using FlushFn = void (*)();

struct Module {
    std::string path;
    void* library;
    FlushFn flush;
};

// A registered function: its record, where its host code is, and whether RAM held its bytes when last
// looked at (keyed by the code-write generations of its pages).
struct Candidate {
    u32 phys;  // the entry's low 29 bits
    u32 segment;
    GuestFn fn;
    int module;
    OverlayManifestFunction record;
    bool checked;
    bool valid;
    bool self_modifying;
    u32 checked_gen;
};

bool s_active = false;
std::string s_root, s_game;
u32 s_config_hash = 0;
char s_last_msg[256];
std::vector<Module> s_modules;
std::vector<Candidate> s_candidates;  // sorted by phys
u32 s_inprogress = 0;
u32 s_interpret_once = 0;  // an address whose word module code left to the interpreter
u32 s_last_crc = 0;
u32 s_code_write_generation = 0;
u64 s_native = 0, s_interpreted = 0, s_stale_blocked = 0;

// g_overlay_loader_live from the two it stands for, wherever either changes.
void refresh_live() { core_service_set_overlay_loader_live(s_active && !s_candidates.empty() ? 1 : 0); }

void loader_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void loader_log(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(s_last_msg, sizeof s_last_msg, format, ap);
    va_end(ap);
}

// A refusal on the integrity checks is said aloud too, in full: the user should know that cached code was
// set aside.
void refuse(const char* path, const char* why)
{
    const std::string text =
        std::string("overlay module ") + path + " refused: " + why + " -- its code stays interpreted";
    loader_log("%s", text.c_str());
    std::fprintf(stderr, "kivrel: %s\n", text.c_str());
}

std::string manifest_path_of(const std::string& module)
{
    const size_t dot = module.rfind(".so");
    return (dot == std::string::npos ? module : module.substr(0, dot)) + ".ranges";
}

std::string base_name(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The segment a folder holds: "seg-kuseg" and "seg-kseg1" name theirs, every other folder holds KSEG0.
u32 folder_segment(const std::string& folder)
{
    const std::string name = base_name(folder);
    if (name.size() == 9 && strcasecmp(name.c_str(), "seg-kuseg") == 0)
        return 0x00000000;
    if (name.size() == 9 && strcasecmp(name.c_str(), "seg-kseg1") == 0)
        return 0xA0000000;
    return 0x80000000;
}

bool parse_hex8(const char* text, u32* value)
{
    u32 v = 0;
    for (int i = 0; i < 8; i++) {
        const int d = psx_hex_digit(text[i]);
        if (d < 0)
            return false;
        v = v * 16 + static_cast<u32>(d);
    }
    *value = v;
    return true;
}

// The CRC-32 of a record's ranges as RAM holds them now.
u32 ranges_crc(const OverlayManifestFunction& r)
{
    u32 crc = 0xFFFFFFFFu;
    for (i32 i = 0; i < r.count; i++)
        crc = crc32_update(crc, ram + (r.starts[i] & (kRamSpan - 1)), r.lengths[i]);
    return ~crc;
}

u32 ranges_generation(const OverlayManifestFunction& r)
{
    u32 sum = s_code_write_generation;
    for (i32 i = 0; i < r.count; i++)
        sum += overlay_watch_pagegen_sum(r.starts[i] & (kRamSpan - 1), r.lengths[i]);
    return sum;
}

bool ranges_in_ram(const OverlayManifestFunction& r)
{
    for (i32 i = 0; i < r.count; i++)
        if ((r.starts[i] & (kRamSpan - 1)) + r.lengths[i] > g_psx_ram_size)
            return false;
    return true;
}

// Still the bytes it was compiled from? Checked by CRC again only when one of its pages was written.
bool candidate_valid(Candidate& c)
{
    if (c.self_modifying || !ranges_in_ram(c.record))
        return false;
    const u32 gen = ranges_generation(c.record);
    if (c.checked && c.checked_gen == gen)
        return c.valid;
    s_last_crc = ranges_crc(c.record);
    c.valid = s_last_crc == c.record.crc;
    c.checked = true;
    c.checked_gen = gen;
    return c.valid;
}

bool in_record(const OverlayManifestFunction& r, u32 phys)
{
    for (i32 i = 0; i < r.count; i++) {
        const u32 lo = r.starts[i] & PSX_PHYS_MASK;
        if (phys >= lo && phys - lo < r.lengths[i])
            return true;
    }
    return false;
}

// The candidate whose entry is `phys`, else the nearest one below whose ranges hold it.
Candidate* find_candidate(u32 phys)
{
    auto it = std::upper_bound(s_candidates.begin(), s_candidates.end(), phys,
                               [](u32 a, const Candidate& c) { return a < c.phys; });
    if (it == s_candidates.begin())
        return nullptr;
    Candidate& c = *(it - 1);
    return c.phys == phys || in_record(c.record, phys) ? &c : nullptr;
}

void register_candidates(const OverlayManifest& m, void* library, int module)
{
    std::vector<Candidate> added;
    for (const OverlayManifestFunction& f : m.functions) {
        char name[16];
        std::snprintf(name, sizeof name, "func_%08X", f.entry);
        Candidate c = {};
        c.phys = f.entry & PSX_PHYS_MASK;
        c.segment = f.entry & 0xE0000000u;
        c.fn = reinterpret_cast<GuestFn>(platform_dynlib_symbol(library, name));
        c.module = module;
        c.record = f;
        added.push_back(c);
        for (i32 i = 0; i < f.count; i++)
            overlay_watch_set_range(f.starts[i] & (kRamSpan - 1), f.lengths[i]);
    }
    for (Candidate& c : added) {
        auto at = std::lower_bound(s_candidates.begin(), s_candidates.end(), c.phys,
                                   [](const Candidate& x, u32 a) { return x.phys < a; });
        if (at != s_candidates.end() && at->phys == c.phys)
            *at = c;  // the newer module replaces the older one's function
        else
            s_candidates.insert(at, c);
    }
    refresh_live();
}

void load_folder(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        u32 x, y;
        if (psx_overlay_cache_name_parse(e->d_name, &x, &y))
            names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        load_one_dll((folder + "/" + name).c_str());
}

}  // namespace

void overlay_loader_init(const char* cache_root, const char* game_id, u32 config_hash)
{
    overlay_loader_reset();
    s_root = std::string(cache_root ? cache_root : "").substr(0, kMaxRootChars);
    s_game = std::string(game_id ? game_id : "").substr(0, kMaxGameChars);
    s_config_hash = config_hash;
    ds_init(cache_root ? s_root.c_str() : nullptr, s_game.c_str());
    overlay_loader_callbacks();
    if (!s_root.empty() && !s_game.empty())
        for (const char* tier : {"gcc", "tcc"})
            for (u32 segment : {0x80000000u, 0x00000000u, 0xA0000000u})
                load_folder(overlay_loader_cache_folder(tier, segment));
    s_active = true;
    refresh_live();
}

void overlay_loader_reset()
{
    s_active = false;
    s_candidates.clear();
    refresh_live();
    s_modules.clear();
    s_inprogress = 0;
    s_interpret_once = 0;
    s_native = s_interpreted = s_stale_blocked = 0;
    s_last_msg[0] = 0;
}

const char* overlay_loader_arch_abi() { return "linux-x64"; }

int overlay_loader_codegen_hash() { return static_cast<int>(PSX_CODEGEN_HASH); }

std::string overlay_loader_cache_folder(const char* tier, u32 segment)
{
    if (s_root.empty() || s_game.empty() || !tier)
        return "";
    char tail[64];
    std::snprintf(tail, sizeof tail, "cg%d_%08x_gc%08x_f%d", kCodegenVersion, static_cast<unsigned>(PSX_CODEGEN_HASH),
                  static_cast<unsigned>(s_config_hash), kFlavor);
    std::string folder = s_root + "/" + s_game + "/" + tier + "/" + overlay_loader_arch_abi() + "/" + tail;
    if (segment == 0x00000000)
        folder += "/seg-kuseg";
    else if (segment == 0xA0000000)
        folder += "/seg-kseg1";
    return folder;
}

int psx_overlay_cache_name_parse(const char* name, u32* x, u32* y)
{
    if (!name)
        return 0;
    const size_t n = std::strlen(name);
    if ((n != 20 && n != 29) || std::strcmp(name + n - 3, ".so") != 0)
        return 0;
    u32 a, b, c;
    if (!parse_hex8(name, &a) || name[8] != '_' || !parse_hex8(name + 9, &b))
        return 0;
    if (n == 29 && (name[17] != '_' || !parse_hex8(name + 18, &c)))
        return 0;
    if (x)
        *x = a;
    if (y)
        *y = b;
    return 1;
}

bool overlay_loader_record_module(const char* module_path, std::string* error)
{
    if (!module_path)
        return false;
    return verified_library_record(module_path, error) && verified_library_record(manifest_path_of(module_path), error);
}

int load_one_dll(const char* path_text)
{
    if (!path_text)
        return 0;
    const std::string path = path_text;
    if (s_modules.size() >= kMaxLoadedModules) {
        loader_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted.",
                   static_cast<int>(kMaxLoadedModules), path.c_str());
        return 0;
    }
    for (const Module& m : s_modules)
        if (m.path == path)
            return 0;
    u32 region, crc;
    if (!psx_overlay_cache_name_parse(base_name(path).c_str(), &region, &crc)) {
        refuse(path.c_str(), "not the name of an overlay module");
        return 0;
    }
    // The manifest decides which RAM bytes the code may run on, so it is held to its record as the module is.
    const std::string manifest_path = manifest_path_of(path);
    VerifiedLibraryError error = VERIFIED_LIBRARY_OK;
    std::string detail;
    const std::string folder_problem = verified_library_folder_problem(verified_library_folder(path));
    if (!folder_problem.empty()) {
        refuse(path.c_str(), folder_problem.c_str());
        return 0;
    }
    if (!verified_file_matches_record(manifest_path, &detail)) {
        refuse(path.c_str(), ("its manifest " + detail).c_str());
        return 0;
    }
    OverlayManifest m;
    if (!parse_manifest(manifest_path.c_str(), &m)) {
        loader_log("no/empty manifest %s -- DLL left to interpreter", manifest_path.c_str());
        return 0;
    }
    const u32 dir_segment = folder_segment(verified_library_folder(path));
    if (m.segment != dir_segment) {
        loader_log("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter",
                   manifest_path.c_str(), m.segment, dir_segment);
        return 0;
    }
    if (s_candidates.size() + m.functions.size() > kMaxCandidates) {
        loader_log("*** CANDIDATE TABLE SHORTFALL (%d): rejecting %s (%d manifest candidates)",
                   static_cast<int>(kMaxCandidates), path.c_str(), static_cast<int>(m.functions.size()));
        return 0;
    }
    void* library = verified_library_open(path, &error, &detail);
    if (!library) {
        switch (error) {
        case VERIFIED_LIBRARY_NO_RECORD:
            refuse(path.c_str(), "no recorded SHA-256 (not published by this runtime)");
            break;
        case VERIFIED_LIBRARY_MISMATCH:
            refuse(path.c_str(), "SHA-256 does not match its record");
            break;
        case VERIFIED_LIBRARY_FOLDER:
            refuse(path.c_str(), detail.c_str());
            break;
        case VERIFIED_LIBRARY_OPEN_FAILED:
            loader_log("dlopen(%s) failed: %s", path.c_str(), detail.c_str());
            break;
        default:
            loader_log("module %s is missing", path.c_str());
            break;
        }
        return 0;
    }
    auto fail = [&](const std::string& text) {
        loader_log("%s", text.c_str());
        verified_library_close(library);
        return 0;
    };
    using AbiFn = int (*)();
    using InitFn = void (*)(const OverlayCallbacks*);
    auto abi = reinterpret_cast<AbiFn>(platform_dynlib_symbol(library, "overlay_abi"));
    const int dll_abi = abi ? abi() : 0;
    if (dll_abi != static_cast<int>(PSX_OVERLAY_ABI)) {
        char text[400];
        std::snprintf(text, sizeof text, "ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X", path.c_str(),
                      static_cast<unsigned>(dll_abi), static_cast<unsigned>(PSX_OVERLAY_ABI));
        return fail(text);
    }
    const bool exports_pair = platform_dynlib_symbol(library, "overlay_pair_id") != nullptr;
    if (exports_pair != m.has_pair ||
        (m.has_pair && reinterpret_cast<u64 (*)()>(platform_dynlib_symbol(library, "overlay_pair_id"))() != m.pair_id))
        return fail("DLL/manifest pair mismatch in " + path);
    auto init = reinterpret_cast<InitFn>(platform_dynlib_symbol(library, "overlay_init"));
    if (!init)
        return fail("no overlay_init in " + path);
    for (const OverlayManifestFunction& f : m.functions) {
        char name[16];
        std::snprintf(name, sizeof name, "func_%08X", f.entry);
        if (!platform_dynlib_symbol(library, name))
            return fail("manifest/export mismatch in " + path + ": missing " + name);
    }
    auto flush = reinterpret_cast<FlushFn>(platform_dynlib_symbol(library, "overlay_flush_cycles"));
    if (!flush)
        return fail("no cycle flush export in " + path);
    init(overlay_loader_callbacks());
    s_modules.push_back({path, library, flush});
    register_candidates(m, library, static_cast<int>(s_modules.size() - 1));
    loader_log("loaded %s -> %d candidates", path.c_str(), static_cast<int>(m.functions.size()));
    return static_cast<int>(m.functions.size());
}

const char* overlay_loader_last_msg() { return s_last_msg; }

u32 overlay_loader_registered_count() { return static_cast<u32>(s_candidates.size()); }

// The self-check freezes loading while it records a window, so that a module appearing mid-window cannot
// make the replay run other code than the recording did. Loads happen only at set-up here, so the freeze
// is remembered for the self-check's report; no look-up is cached lazily, so there is none to forget.
static int s_load_freeze = 0;
void overlay_loader_set_load_freeze(int frozen) { s_load_freeze = frozen != 0; }
int overlay_loader_load_frozen() { return s_load_freeze; }
void overlay_loader_clear_lazy_miss() {}

i32 overlay_loader_dispatch_full(CPUState* cpu, u32 address)
{
    if (!s_active || s_candidates.empty())
        return 0;
    const u32 phys = address & PSX_PHYS_MASK;
    if (phys >= kRamSpan || (address & 3))
        return 0;
    if (s_interpret_once && address == s_interpret_once) {
        s_interpret_once = 0;
        s_interpreted++;
        return 0;
    }
    Candidate* c = find_candidate(phys);
    if (!c || (address & 0xE0000000u) != c->segment)
        return 0;
    if (!candidate_valid(*c)) {
        s_stale_blocked++;
        return 0;
    }
    const Module& module = s_modules[static_cast<size_t>(c->module)];
    const u32 saved_next = cpu->next_pc;
    const u32 saved_inprogress = s_inprogress;
    FlushFn const saved_hook = g_overlay_flush_pending_cycles;
    cpu->next_pc = phys == c->phys ? 0 : address;  // an address inside is the function's resume token
    g_native_bad_entry = 0;
    s_inprogress = c->record.entry;
    core_service_set_overlay_flush(module.flush);
    c->fn(cpu);
    module.flush();
    core_service_set_overlay_flush(saved_hook);
    s_inprogress = saved_inprogress;
    if (g_native_bad_entry) {
        g_native_bad_entry = 0;
        if (cpu->next_pc == 0) {  // no resume point there: nothing ran
            cpu->next_pc = saved_next;
            s_interpreted++;
            return 0;
        }
        s_interpret_once = cpu->next_pc;  // a word that traps: the interpreter raises it
    }
    s_native++;
    return 1;
}

i32 overlay_loader_call_native_full(CPUState* cpu, u32 target)
{
    const u32 return_pc = cpu->gpr[31];
    if (!overlay_loader_dispatch_full(cpu, target))
        return 0;
    for (int i = 0; i < kMaxNativeChain && cpu->next_pc && cpu->next_pc != return_pc; i++)
        if (!overlay_loader_dispatch(cpu, cpu->next_pc))
            break;
    return 1;
}

u32 psx_overlay_resident_crc_at(u32, u32* out)
{
    if (out)
        *out = 0;
    return s_last_crc;
}

void overlay_loader_get_counters(u64* native, u64* interpreted, u64* stale_blocked)
{
    if (native)
        *native = s_native;
    if (interpreted)
        *interpreted = s_interpreted;
    if (stale_blocked)
        *stale_blocked = s_stale_blocked;
}

u32 overlay_loader_get_inprogress() { return s_inprogress; }
u32 overlay_loader_native_inprogress() { return s_inprogress; }

void overlay_loader_note_code_write() { s_code_write_generation++; }

void overlay_loader_active_write_check(u32 offset, u32 len)
{
    if (!s_inprogress)
        return;
    Candidate* c = find_candidate(s_inprogress & PSX_PHYS_MASK);
    if (!c || c->self_modifying)
        return;
    for (i32 i = 0; i < c->record.count; i++) {
        const u32 lo = c->record.starts[i] & (kRamSpan - 1);
        if (offset < lo + c->record.lengths[i] && lo < offset + len) {
            c->self_modifying = true;
            loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c->record.entry, offset);
            return;
        }
    }
}

void overlay_loader_resync_validation_after_restore()
{
    for (Candidate& c : s_candidates)
        c.checked = false;
}

// An escape (an exception handler's, or a thread switch's) left module code without its exit: the
// cycles it batched are handed over now, and nothing runs natively any more.
void overlay_loader_shadow_escape_fixup(u64)
{
    if (FlushFn flush = g_overlay_flush_pending_cycles) {
        core_service_set_overlay_flush(nullptr);
        flush();
    }
    s_inprogress = 0;
}

void overlay_loader_shadow_scheduler_escape_fixup() { overlay_loader_shadow_escape_fixup(0); }

// No shadow comparison runs here, so a thread switch inside native code needs no bail.
int overlay_loader_shadow_native_thread_switch_bail() { return 0; }

int autocompile_toolchain_available()
{
    static int s_available = -1;
    if (s_available < 0)
        s_available = !platform_find_program("gcc").empty() || !platform_find_program("cc").empty() ||
                              !platform_find_program("clang").empty()
                          ? 1
                          : 0;
    return s_available;
}

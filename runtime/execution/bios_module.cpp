/*
 * Finds, builds, checks and registers the back end of a BIOS image compiled into a shared object.
 * psx_bios_module_acquire drives it: the image's CRC and size pick a row of the known table, then
 * a registered back end, the cached module and a new build are tried in that order. Cached and new
 * modules both pass through psx_bios_module_load, which checks them, hands them the host's
 * callback tables and registers them. A failed build leaves a marker beside the module path, which
 * psx_bios_module_known_to_fail reads back. The progress callback and the last note are file-wide
 * state that the builder also reaches through bios_module_progress and bios_module_note.
 */
#include "execution/bios_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/crc32.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/service_debug.h"
#include "core/service_mods.h"
#include "core/service_overlays.h"
#include "execution/bios_hle.h"
#include "execution/bios_module_builder.h"
#include "execution/bios_registry.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/fntrace.h"
#include "execution/game_text.h"
#include "execution/interrupt_check.h"
#include "execution/segment_miss.h"
#include "execution/traps.h"
#include "execution/verified_library.h"
#include "platform/atomic_file.h"
#include "platform/dynlib.h"
#include "platform/file_io.h"
#include "psx_bios_module.h"
#include "psx_memory_map.h"

// The id is part of the cached module's path and of its profile's file name, so changing one makes
// the modules already cached under it unreachable.
const PsxKnownBiosImage psx_known_bios_images[] = {
    {"SCPH1001", "SCPH-1001", 0x37157331, 0x80000},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8C, 0x80000},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4, 0x80000},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9, 0x80000},
};
// Must equal the number of rows above: known_row stops at this count, so a row added without
// raising it is not matched.
const int psx_known_bios_image_count = 4;

namespace {

// 512 KiB; acquire turns away an image of another size before it looks at the table.
constexpr u32 kImageSize = 0x80000;
// 8 MiB, sixteen times the expected size, so a file of a wrong size can still be read and then
// refused for its size.
constexpr size_t kMaxImageRead = 8u << 20;
// Counts characters without the terminating null, which is why the path buffers have one more.
constexpr size_t kMaxCachePath = 1399;
constexpr size_t kMaxFolderPrefix = 1200;
constexpr int kCacheFolderLevels = 4;  // cache, bios, the tag, the ABI folder

PsxBiosModuleProgressFn s_progress_fn = nullptr;
void* s_progress_ctx = nullptr;
char s_last_msg[512];

// Declared apart from its body to carry the attribute, with which the compiler checks the
// arguments from the fourth on against the format in the third.
void put(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void put(char* out, size_t size, const char* format, ...)
{
    // Lets a caller that wants no message pass null or size 0; otherwise the text is cut to size -
    // 1 characters and terminated.
    if (!out || size == 0)
        return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(out, size, format, ap);
    va_end(ap);
}

// stat follows symbolic links, so a link to a regular file counts; null gives false.
bool regular_file(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

const PsxKnownBiosImage* known_row(u32 crc, u32 size)
{
    for (int i = 0; i < psx_known_bios_image_count; i++)
        if (psx_known_bios_images[i].crc32 == crc && psx_known_bios_images[i].size == size)
            return &psx_known_bios_images[i];
    return nullptr;
}

// Writes crc and size only on success. An empty file counts as unreadable, and the read limit
// keeps the length well within 32 bits.
bool read_image(const char* path, u32* crc, u32* size)
{
    std::vector<unsigned char> bytes;
    if (!path || !platform_read_file(path, &bytes, nullptr, kMaxImageRead) || bytes.empty())
        return false;
    *crc = crc32_compute(bytes.data(), bytes.size());
    *size = static_cast<u32>(bytes.size());
    return true;
}

// The folders of the cache path below the executable's folder, each made private as it is created.
void create_cache_folders(const std::string& path)
{
    if (path.size() >= kMaxFolderPrefix)
        return;
    // Makes each prefix that ends before a separator: "/a/cache/x.so" gives "/a" and "/a/cache",
    // and the file name itself is never made. Starting at 1 skips the empty name before a leading
    // slash. mkdir's result is ignored because it also fails for folders that exist;
    // cache_folders_problem examines the result afterwards.
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/' || path[i] == '\\')
            mkdir(path.substr(0, i).c_str(), 0700);
}

// Climbs from the module's own folder up to "cache" and returns the first problem found, or ""
// when all four levels pass. The folder that holds "cache" is not examined.
std::string cache_folders_problem(const std::string& dll_path)
{
    std::string folder = verified_library_folder(dll_path);
    for (int level = 0; level < kCacheFolderLevels; level++) {
        std::string problem = verified_library_folder_problem(folder);
        if (!problem.empty())
            return problem;
        folder = verified_library_folder(folder);
    }
    return "";
}

// Slots ending in ADDR receive the address of a host variable, the others a function. A slot not
// set here stays null from the memset, so the size has to be written after it.
void fill_host_callbacks(PsxBiosModuleHostCallbacks* h)
{
    std::memset(h, 0, sizeof *h);
    h->size = PSX_BIOS_MODULE_HOST_CALLBACKS_SIZE;
    const void** s = h->slots;
    s[PSX_HOST_ARITH_OVERFLOW] = reinterpret_cast<const void*>(&psx_arith_overflow);
    s[PSX_HOST_BREAK] = reinterpret_cast<const void*>(&psx_break);
    s[PSX_HOST_UNALIGNED_ACCESS] = reinterpret_cast<const void*>(&psx_unaligned_access);
    s[PSX_HOST_RFE_ESCAPE_CHECK] = reinterpret_cast<const void*>(&psx_rfe_escape_check);
    s[PSX_HOST_DIRTY_RAM_DISPATCH] = reinterpret_cast<const void*>(&dirty_ram_dispatch);
    s[PSX_HOST_DIRTY_RAM_IS_DIRTY] = reinterpret_cast<const void*>(&dirty_ram_is_dirty);
    s[PSX_HOST_DIRTY_RAM_TEXT_NATIVE_OK] = reinterpret_cast<const void*>(&dirty_ram_text_native_ok);
    s[PSX_HOST_KERNEL_BLESS_DISPATCHABLE] = reinterpret_cast<const void*>(&psx_kernel_bless_dispatchable);
    s[PSX_HOST_GAME_ADDRESS_IN_TEXT] = reinterpret_cast<const void*>(&psx_game_address_in_text);
    s[PSX_HOST_FNTRACE_IS_GAME_STARTED] = reinterpret_cast<const void*>(&fntrace_is_game_started);
    s[PSX_HOST_FNTRACE_RECORD] = reinterpret_cast<const void*>(&fntrace_record);
    s[PSX_HOST_DEBUG_TRACE_DISPATCH] = reinterpret_cast<const void*>(&core_service_trace_dispatch);
    s[PSX_HOST_DEBUG_LOG_PROBE] = nullptr;  // the debug server here keeps no probe log
    s[PSX_HOST_SEGMENT_MISS_RECORD_KIND] = reinterpret_cast<const void*>(&psx_segment_miss_record_kind);
    // The address of the hook pointer, not its value: the hook can be set or cleared after the
    // module is loaded, and the module has to read the current one.
    s[PSX_HOST_BIOS_HLE_HOOK_ADDR] = &g_psx_bios_hle_hook;
    s[PSX_HOST_DISPATCH_DEPTH_ADDR] = &g_psx_dispatch_depth;
    s[PSX_HOST_DISPATCH_STATIC_HITS_ADDR] = &g_dispatch_static_hits;
    s[PSX_HOST_CURRENT_FUNC_ADDR_ADDR] = &g_debug_current_func_addr;
    s[PSX_HOST_BAIL_FLATTENED_ADDR] = &g_psx_bail_flattened;
    s[PSX_HOST_RAM_MASK_ADDR] = &g_psx_ram_mask;
    s[PSX_HOST_FRAME_COUNT_ADDR] = &s_frame_count;
    s[PSX_HOST_MOD_GUEST_FUNCTIONS_ADDR] = &g_psx_mod_guest_functions;
    s[PSX_HOST_MOD_DISPATCH_GUEST_FUNCTION] = reinterpret_cast<const void*>(&core_service_dispatch_guest_function);
}

// Finds a back end by its image's CRC and size. The loop has no bound of its own and ends at the
// first null the registry returns; entries without an image are passed over.
const PsxBiosBackend* registered_for(u32 crc)
{
    for (int i = 0;; i++) {
        const PsxBiosBackend* b = psx_bios_registry_at(i);
        if (!b)
            return nullptr;
        if (b->image && b->image->crc32 == crc && b->image->size == kImageSize)
            return b;
    }
}

}  // namespace

// Formats into the shared buffer first and prints from there, so the log and
// psx_bios_module_last_message show the same text, cut at 511 characters.
void bios_module_note(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(s_last_msg, sizeof s_last_msg, format, ap);
    va_end(ap);
    std::printf("psx_bios_module: %s\n", s_last_msg);
    std::fflush(stdout);
}

// Without a callback the report is dropped, so a build can run with no one watching.
void bios_module_progress(float fraction, const char* text)
{
    if (s_progress_fn)
        s_progress_fn(s_progress_ctx, fraction, text);
}

// The context is stored as it is and handed back at each report, so it must stay valid until
// another callback, or null, is set.
void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void* context)
{
    s_progress_fn = fn;
    s_progress_ctx = context;
}

// Points at the shared buffer, which the next note overwrites; copy the text to keep it. Empty
// before the first note.
const char* psx_bios_module_last_message() { return s_last_msg; }

// Probes the toolchain anew at each call, so a compiler or Python installed meanwhile is noticed.
int psx_bios_module_supported(const char* exe_dir)
{
    PsxBiosModuleToolchain t;
    return psx_bios_bundled() && probe_toolchain(exe_dir, &t) ? 1 : 0;
}

const char* psx_bios_module_known_id(u32 crc32, u32 size)
{
    const PsxKnownBiosImage* row = known_row(crc32, size);
    return row ? row->label : nullptr;
}

// The module ABI and the generator's hash are part of the folder name, so a program with other
// values looks in another folder and does not meet modules built for this one. For SCPH1001 the
// file is "SCPH1001_37157331.so".
int psx_bios_module_cache_path(const char* root, const char* cache_id, u32 crc32, char* out, size_t size)
{
    if (!root || !cache_id || !out || size == 0)
        return 0;
    const int n = std::snprintf(out, size, "%s/cache/bios/%s/bm%d_%08x_f%d/%s_%08X.so", root,
                                core_service_overlay_arch_abi(), static_cast<int>(PSX_BIOS_MODULE_ABI),
                                static_cast<unsigned>(PSX_CODEGEN_HASH), 0, cache_id, crc32);
    // snprintf returns the length the whole path needs, so a larger n means the text in out was
    // cut. With a 1400-byte buffer, 1399 characters pass and 1400 fail.
    return n >= 1 && static_cast<size_t>(n) <= size - 1 && static_cast<size_t>(n) <= kMaxCachePath ? 1 : 0;
}

namespace {

// What a build's outcome depends on besides the image (whose CRC names the module): the builder, the
// image's profile, the compiler it names and the code generator's hash.
std::string build_stamp(const char* exe_dir, const char* cache_id)
{
    const std::string folder = std::string(exe_dir) + "/overlay_toolchain";
    std::string stamp = "kivrel bios build " + std::to_string(static_cast<unsigned long>(PSX_CODEGEN_HASH));
    // Each file adds its size and modification time, not its contents, so merely touching one
    // changes the stamp. A missing file adds " none", so its later arrival changes the stamp too.
    for (const std::string& file : {folder + "/bios_module_build.py", folder + "/bios_profiles/" + cache_id + ".toml",
                                    folder + "/compiler.txt"}) {
        struct stat st;
        if (stat(file.c_str(), &st) == 0)
            stamp += " " + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                     std::to_string(st.st_mtim.tv_nsec);
        else
            stamp += " none";
    }
    return stamp;
}

// Lies in the module's own cache folder, so it too is bound to the ABI and the generator's hash.
std::string failure_marker(const std::string& module_path) { return module_path + ".failed"; }

// The reason a build with this stamp failed before, or "" when none did.
std::string known_failure(const std::string& module_path, const std::string& stamp)
{
    // A marker that is missing or cannot be read counts as no known failure, which at worst
    // announces a build that fails again.
    std::vector<unsigned char> bytes;
    if (!platform_read_file(failure_marker(module_path).c_str(), &bytes, nullptr, 4096))
        return "";
    const std::string text(bytes.begin(), bytes.end());
    const size_t end = text.find('\n');
    // Compares the whole first line with the whole stamp; a stamp that merely begins the same does
    // not match.
    if (end == std::string::npos || text.compare(0, end, stamp) != 0)
        return "";
    std::string reason = text.substr(end + 1);
    while (!reason.empty() && reason.back() == '\n')
        reason.pop_back();
    // "" means no failure to the callers, so a marker without a reason still has to yield some
    // text.
    return reason.empty() ? "the build failed" : reason;
}

}  // namespace

// Starts no build and changes nothing. An unreadable or unknown image, or a path that is too long,
// gives 0, the same as no recorded failure.
int psx_bios_module_known_to_fail(const char* bios_path, const char* exe_dir)
{
    u32 crc = 0, size = 0;
    if (!exe_dir || !read_image(bios_path, &crc, &size))
        return 0;
    const PsxKnownBiosImage* row = known_row(crc, size);
    char path[kMaxCachePath + 1];
    // The order matters: row is tested before its id is used, and path is filled before the marker
    // is looked up.
    return row && psx_bios_module_cache_path(exe_dir, row->id, crc, path, sizeof path) &&
                   !known_failure(path, build_stamp(exe_dir, row->id)).empty()
               ? 1
               : 0;
}

// Looks for the same profile file that build_stamp includes in its stamp.
int psx_bios_module_has_profile(const char* exe_dir, const char* cache_id)
{
    return exe_dir && cache_id &&
                   regular_file(
                       (std::string(exe_dir) + "/overlay_toolchain/bios_profiles/" + cache_id + ".toml").c_str())
               ? 1
               : 0;
}

std::string psx_bios_module_unsupported_reason(const char* exe_dir)
{
    if (!psx_bios_bundled())
        return "this program has no bundled BIOS back end";
    return bios_module_toolchain_problem(exe_dir);
}

// Tests that the file exists, not its digest or exports, so acquire may still reject such a module
// and need a build.
int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir)
{
    u32 crc = 0, size = 0;
    if (!exe_dir || !read_image(bios_path, &crc, &size))
        return 0;
    const PsxKnownBiosImage* row = known_row(crc, size);
    char path[kMaxCachePath + 1];
    return row && psx_bios_module_cache_path(exe_dir, row->id, crc, path, sizeof path) && regular_file(path) ? 1 : 0;
}

// Call it once the module is completely written and before psx_bios_module_load, which refuses a
// module without a record.
bool psx_bios_module_record_manifest(const char* dll_path, char* message, size_t message_size)
{
    std::string error;
    if (!verified_library_record(dll_path, &error)) {
        put(message, message_size, "cannot record the module's digest: %s", error.c_str());
        return false;
    }
    return true;
}

const PsxBiosBackend* psx_bios_module_load(const char* dll_path, char* message, size_t message_size)
{
    VerifiedLibraryError error = VERIFIED_LIBRARY_OK;
    std::string detail;
    void* library = verified_library_open(dll_path, &error, &detail);
    if (!library) {
        // Only two cases use detail, where the library gives a reason of its own; the default also
        // covers a file that is not there.
        switch (error) {
        case VERIFIED_LIBRARY_FOLDER:
            put(message, message_size, "%s", detail.c_str());
            break;
        case VERIFIED_LIBRARY_NO_RECORD:
            put(message, message_size, "no build manifest");
            break;
        case VERIFIED_LIBRARY_MISMATCH:
            put(message, message_size, "SHA-256 does not match its build manifest");
            break;
        case VERIFIED_LIBRARY_OPEN_FAILED:
            put(message, message_size, "dlopen failed: %s", detail.c_str());
            break;
        default:
            put(message, message_size, "module file missing");
            break;
        }
        return nullptr;
    }
    using AbiFn = u32 (*)();
    using InitFn = int (*)(const OverlayCallbacks*, const PsxBiosModuleHostCallbacks*);
    using BackendFn = const PsxBiosBackend* (*)();
    auto abi = reinterpret_cast<AbiFn>(platform_dynlib_symbol(library, "psx_bios_module_abi"));
    auto hash = reinterpret_cast<AbiFn>(platform_dynlib_symbol(library, "psx_bios_module_codegen_hash"));
    auto init = reinterpret_cast<InitFn>(platform_dynlib_symbol(library, "psx_bios_module_init"));
    auto backend_fn = reinterpret_cast<BackendFn>(platform_dynlib_symbol(library, "psx_bios_module_backend"));
    // For failures after the library is open: writes the message, closes the library and yields
    // null. It must not be used once registration has succeeded, since the registry then holds a
    // pointer into the library. Formats without conversions ignore the two numbers.
    auto fail = [&](const char* format, u32 a, u32 b) {
        put(message, message_size, format, a, b);
        verified_library_close(library);
        return nullptr;
    };
    if (!abi || !hash || !init || !backend_fn)
        return fail("not a BIOS module (exports missing)", 0, 0);
    // The tags are compared before init runs, because init is the first call that depends on both
    // sides agreeing on the layout of the callback tables.
    if (abi() != PSX_BIOS_MODULE_ABI)
        return fail("ABI tag %08x != host %08x", abi(), PSX_BIOS_MODULE_ABI);
    if (hash() != PSX_CODEGEN_HASH)
        return fail("codegen hash %08x != host %08x", hash(), PSX_CODEGEN_HASH);
    // The table lives on this stack frame, so a module must copy what it needs from it during
    // init.
    PsxBiosModuleHostCallbacks host;
    fill_host_callbacks(&host);
    if (!init(core_service_overlay_callbacks(), &host))
        return fail("module init refused the callback tables", 0, 0);
    const PsxBiosBackend* backend = backend_fn();
    // The image is read below and by registered_for, so a descriptor without one is refused before
    // it reaches the registry.
    if (!backend || !backend->image || !backend->dispatch || !backend->dispatch_call)
        return fail("module descriptor incomplete", 0, 0);
    if (!psx_bios_register(backend))
        return fail("backend registry full", 0, 0);
    bios_module_note("loaded %s (%s, CRC %08X)", dll_path, backend->image->image_id ? backend->image->image_id : "?",
                     backend->image->crc32);
    // The library stays open from here on: the descriptor, its strings and its dispatch functions
    // lie inside it.
    return backend;
}

const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int allow_build,
                                              char* message, size_t message_size)
{
    if (!psx_bios_bundled()) {
        put(message, message_size, "no bundled backend (setup host)");
        return nullptr;
    }
    u32 crc = 0, size = 0;
    if (!read_image(bios_path, &crc, &size)) {
        put(message, message_size, "cannot read the BIOS file");
        return nullptr;
    }
    // Size and CRC must both fit, so a patched or cut image ends here even if a toolchain is
    // present.
    const PsxKnownBiosImage* row = size == kImageSize ? known_row(crc, size) : nullptr;
    if (!row) {
        put(message, message_size, "no shipped profile matches this image (size/CRC)");
        return nullptr;
    }
    // Saves loading the same module a second time; message is left untouched on this path.
    if (const PsxBiosBackend* registered = registered_for(crc))
        return registered;
    char path[kMaxCachePath + 1];
    if (!exe_dir || !psx_bios_module_cache_path(exe_dir, row->id, crc, path, sizeof path)) {
        put(message, message_size, "cache path too long");
        return nullptr;
    }
    // A rejected module is deleted together with its digest record, and control falls through to
    // the build. With allow_build 0 the caller then gets "not built yet" and the cached file is
    // gone; the reason for the rejection is in the note.
    if (regular_file(path)) {
        char reason[400] = {};
        if (const PsxBiosBackend* cached = psx_bios_module_load(path, reason, sizeof reason))
            return cached;
        bios_module_note("cached module %s rejected: %s (rebuilding)", path, reason);
        unlink(path);
        unlink(verified_library_record_path(path).c_str());
    }
    if (!allow_build) {
        put(message, message_size, "not built yet");
        return nullptr;
    }
    PsxBiosModuleToolchain t;
    if (!probe_toolchain(exe_dir, &t)) {
        put(message, message_size, "no overlay toolchain beside the executable (or no compiler)");
        return nullptr;
    }
    // The folders must exist before they can be examined, and both steps come before the build so
    // that it does not spend its time on a module the load would refuse.
    create_cache_folders(path);
    const std::string folders = cache_folders_problem(path);
    if (!folders.empty()) {
        put(message, message_size, "%s", folders.c_str());
        return nullptr;
    }
    // The build runs again (what it needs from PATH may have come since), but a failure is remembered, so
    // that start-up does not announce it as a build about to happen while nothing it reads has changed.
    const std::string stamp = build_stamp(exe_dir, row->id);
    // The stamp was taken before the build started, so a profile or builder edited while it runs
    // leaves a marker that no longer matches. The marker holds the stamp on its first line and the
    // reason after it, as known_failure expects.
    if (!build_module(t, bios_path, row->id, path, message, message_size)) {
        psx::atomic_write_file(failure_marker(path), stamp + "\n" + message + "\n");
        return nullptr;
    }
    // Done before the module is recorded and loaded, so a failure in either of those steps leaves
    // no marker and is not reported as a known build failure.
    unlink(failure_marker(path).c_str());
    char reason[400] = {};
    // The load looks for the digest record, so it has to be written first, from the file the
    // builder has just produced.
    if (!psx_bios_module_record_manifest(path, reason, sizeof reason)) {
        put(message, message_size, "freshly built module rejected: %s", reason);
        return nullptr;
    }
    const PsxBiosBackend* fresh = psx_bios_module_load(path, reason, sizeof reason);
    if (!fresh)
        put(message, message_size, "freshly built module rejected: %s", reason);
    return fresh;
}

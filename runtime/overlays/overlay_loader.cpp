/*
 * Holds the state the overlay code shares and takes it through start-up, the console's boot and
 * reset. overlay_loader_init resets everything, stores the cache root, game and configuration
 * hash, scans the cache, reads the environment switches and only then marks the loader active. The
 * other functions build and parse cache names, record modules and report counters. Two generation
 * numbers in g_overlay_loader move on when code is written or the loader's view changes, and both
 * skip 0.
 */
#include "overlays/overlay_loader.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/env.h"
#include "execution/data_shards.h"
#include "execution/verified_library.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_callbacks.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_lazy.h"
#include "overlays/overlay_loading.h"
#include "overlays/overlay_publish.h"
#include "overlays/overlay_shadow.h"
#include "overlays/overlay_state.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "psx_bios_module.h"
#include "psx_hex.h"

OverlayLoaderState g_overlay_loader;

namespace {

constexpr int kCodegenVersion = 18;
constexpr int kFlavor = 0;
constexpr u64 kWarmDelayMs = 5000;  // the start-up shards' pages are read once the boot has had its turn

// Holds the latest message only: each loader_log call replaces it, and text past 255 characters is
// cut.
char s_last_msg[256];

// An empty variable counts as unset, so callers test for null alone.
const char* env_text(const char* name)
{
    const char* v = psx_env_value(name);
    return v && *v ? v : nullptr;
}

// Base 0 takes the form from the prefix: "0x10" is 16, "010" is 8 and "10" is 10. Text that is no
// number gives 0.
u32 env_number(const char* text) { return static_cast<u32>(std::strtoul(text, nullptr, 0)); }

void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// The switches start-up reads, in order; each that acts leaves its message.
void read_switches()
{
    OverlayLoaderState& s = g_overlay_loader;
    // Numbers are separated by blanks, tabs or commas. "0x80010000, foo 0" adds one address: the
    // word is skipped and the zero ignored.
    if (const char* list = env_text("PSX_NATIVE_BLOCK")) {
        int seeded = 0;
        const char* p = list;
        while (*p) {
            while (*p == ' ' || *p == '\t' || *p == ',')
                p++;
            if (!*p)
                break;
            char* end = nullptr;
            const unsigned long v = std::strtoul(p, &end, 0);
            if (end == p) {  // not a number: skip the word
                while (*p && *p != ' ' && *p != '\t' && *p != ',')
                    p++;
                continue;
            }
            p = end;
            if (v == 0)
                continue;
            // An address counts as seeded only when the add returns more than the list held just
            // before, so one that is already there is not counted twice.
            const int before = overlay_loader_native_block_list(nullptr, 0);
            if (overlay_loader_native_block_add(static_cast<u32>(v)) > before)
                seeded++;
        }
        loader_log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", seeded, seeded == 1 ? "y" : "ies", list);
    }
    if (psx_env_on("PSX_OVERLAY_NATIVE_OFF")) {
        overlay_loader_set_native_exec(0);
        loader_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    // Full suppression wins: the rate limit is read only when this switch is off. Both set
    // irq_suppress, and irq_rate_limit tells them apart, 0 standing for no checks.
    if (psx_env_on("PSX_OVERLAY_IRQ_SUPPRESS")) {
        s.irq_suppress = 1;
        s.irq_rate_limit = 0;
        overlay_irq_counters_reset();
        loader_log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (const char* rate = env_text("PSX_OVERLAY_IRQ_RATELIMIT")) {
        s.irq_suppress = 1;
        s.irq_rate_limit = env_number(rate);
        // A rate of 0, or text that is no number, would read as full suppression, so it becomes a
        // check on every call.
        if (s.irq_rate_limit == 0)
            s.irq_rate_limit = 1;
        loader_log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", s.irq_rate_limit);
    }
    if (const char* budget = env_text("PSX_OVERLAY_IRQ_BUDGET")) {
        s.irq_budget = env_number(budget);
        s.irq_last_check_cycle = 0;
        loader_log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", s.irq_budget);
    }
    if (psx_env_on("PSX_OVERLAY_IRQ_NO_CDROM")) {
        s.irq_no_cdrom = 1;
        loader_log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (psx_env_on("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        s.irq_defer_cdrom = 1;
        loader_log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (psx_env_on("PSX_OVERLAY_IRQ_POST_PUMP")) {
        s.irq_post_pump = 1;
        s.irq_last_check_cycle = 0;
        loader_log("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
    if (psx_env_on("PSX_OVERLAY_DIFF")) {
        s.shadow_diff = 1;
        loader_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    // Narrows the diff to one address but does not switch it on; PSX_OVERLAY_DIFF does that.
    if (const char* addr = env_text("PSX_OVERLAY_DIFF_ADDR")) {
        s.shadow_diff_addr = env_number(addr);
        loader_log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", s.shadow_diff_addr);
    }
}

}  // namespace

void loader_log(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(s_last_msg, sizeof s_last_msg, format, ap);
    va_end(ap);
}

// Live means active with at least one candidate or lazy row. The flag is pushed from here, so code
// that changes one of the three must call this again.
void overlay_loader_refresh_live()
{
    core_service_set_overlay_loader_live(
        g_overlay_loader.active && (g_overlay_cand_n > 0 || overlay_lazy_count() > 0) ? 1 : 0);
}

// When the number wraps to 0, entries kept in the miss cache could meet their old number again, so
// the cache is emptied and counting restarts at 1.
void overlay_loader_advance_code_write_gen()
{
    if (++g_overlay_loader.code_write_gen == 0) {
        overlay_miss_cache_clear();
        g_overlay_loader.code_write_gen = 1;
    }
}

void overlay_loader_advance_loader_gen()
{
    if (++g_overlay_loader.loader_gen == 0) {
        overlay_miss_cache_clear();
        g_overlay_loader.loader_gen = 1;
    }
}

void overlay_loader_init(const char* cache_root, const char* game_id, u32 config_hash)
{
    // Comes first because it wipes the whole state, the fields filled in below included.
    overlay_loader_reset();
    OverlayLoaderState& s = g_overlay_loader;
    s.perf_diag = psx_env_on("PSX_RUNTIME_PERF_DIAG") ? 1 : 0;
    copy_text(s.root, sizeof s.root, cache_root);
    copy_text(s.game, sizeof s.game, game_id);
    s.config_hash = config_hash;
    ds_init(cache_root ? s.root : nullptr, s.game);
    overlay_loader_callbacks();
    // Without both a root and a game no cache folder can be named, so nothing is scanned; the
    // loader still becomes active. The configuration hash is set earlier because the folder names
    // contain it.
    if (s.root[0] && s.game[0]) {
        scan_cache_dir();
        load_bios_resident_shards();
    }
    // The start time is in milliseconds of the monotonic clock: at 2,000,000,000 ns it is 2000 +
    // 5000 = 7000.
    overlay_image_warm_start(platform_monotonic_ns() / 1000000 + kWarmDelayMs);
    read_switches();
    s.active = true;
    // Must follow the line above: a refresh during the scan still saw the loader inactive and
    // pushed 0.
    overlay_loader_refresh_live();
}

// Only the warming is stopped; the loader's state stays until overlay_loader_reset.
void overlay_loader_shutdown() { overlay_image_warm_stop(); }

// Sets the watches again on candidates and lazy rows and moves both generations on, without
// scanning the cache again. Before overlay_loader_init it does nothing.
void overlay_loader_rearm_after_boot()
{
    if (!g_overlay_loader.active)
        return;
    overlay_candidates_watch_all();
    overlay_lazy_watch_all();
    overlay_lazy_clear_checked();
    overlay_loader_advance_loader_gen();
    overlay_loader_advance_code_write_gen();
}

void overlay_loader_reset()
{
    g_overlay_loader.active = false;
    overlay_cache_reset();
    overlay_candidates_reset();
    overlay_lazy_reset();
    overlay_publish_reset_root();
    overlay_loading_reset();
    overlay_dispatch_reset();
    overlay_shadow_reset();
    overlay_ci_diag_reset();
    OverlayLoaderState& s = g_overlay_loader;
    // Clears root, game, switches and counters at once; the fields after it are those whose
    // starting value is not zero.
    s = {};
    s.native_exec = 1;
    s.code_write_gen = 1;
    s.loader_gen = 1;
    overlay_loader_refresh_live();
    s_last_msg[0] = 0;
}

const char* overlay_loader_arch_abi() { return "linux-x64"; }

int overlay_loader_codegen_hash() { return static_cast<int>(PSX_CODEGEN_HASH); }

std::string overlay_loader_cache_folder(const char* tier, u32 segment)
{
    const OverlayLoaderState& s = g_overlay_loader;
    if (!s.root[0] || !s.game[0] || !tier)
        return "";
    // A configuration hash of 0x1234 ends the tail in "_gc00001234_f0". A change to any of these
    // parts leads to another folder, so modules built for other settings are not found.
    char tail[64];
    std::snprintf(tail, sizeof tail, "cg%d_%08x_gc%08x_f%d", kCodegenVersion, static_cast<unsigned>(PSX_CODEGEN_HASH),
                  static_cast<unsigned>(s.config_hash), kFlavor);
    std::string folder = std::string(s.root) + "/" + s.game + "/" + tier + "/" + overlay_loader_arch_abi() + "/" + tail;
    // Only these two segments have a subfolder; any other value, 0x80000000 among them, gives the
    // folder itself.
    if (segment == 0x00000000)
        folder += "/seg-kuseg";
    else if (segment == 0xA0000000)
        folder += "/seg-kseg1";
    return folder;
}

// Reads exactly eight digits and ignores what follows, so callers check the next character
// themselves. On failure the value is left untouched.
int parse_hex8(const char* text, u32* value)
{
    u32 v = 0;
    for (int i = 0; i < 8; i++) {
        const int d = psx_hex_digit(text[i]);
        if (d < 0)
            return 0;
        v = v * 16 + static_cast<u32>(d);
    }
    *value = v;
    return 1;
}

int psx_overlay_cache_name_parse(const char* name, u32* x, u32* y)
{
    if (!name)
        return 0;
    const size_t n = std::strlen(name);
    // 8 + 1 + 8 digits and separator plus ".so" make 20 characters, as in "80010000_1234ABCD.so";
    // a further "_" and eight digits make 29. That third number must be valid but is not handed
    // back.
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
    // The module comes first, and if its record fails the manifest is not tried. True means both
    // are recorded.
    return verified_library_record(module_path, error) &&
           verified_library_record(overlay_manifest_path_of(module_path), error);
}

const char* overlay_loader_last_msg() { return s_last_msg; }

u32 overlay_loader_registered_count() { return static_cast<u32>(g_overlay_loader.counters.valid_count); }

// The self-check freezes loading while it records a window, so that a module appearing mid-window cannot
// make the replay run other code than the recording did.
void overlay_loader_set_load_freeze(int frozen) { g_overlay_loader.load_freeze = frozen != 0; }
int overlay_loader_load_frozen() { return g_overlay_loader.load_freeze; }

// Moves the loader generation on instead of emptying the miss cache, which happens only when the
// number wraps.
void overlay_loader_clear_lazy_miss()
{
    overlay_loader_advance_loader_gen();
    overlay_lazy_clear_checked();
}

void overlay_loader_get_counters(u64* dlls_loaded, u64* invalidations, u64* no_manifest_exports, u64* native,
                                 u64* interpreted, u64* stale_blocked, u32* self_mod_pc, u32* self_mod_address,
                                 u32* self_mod_size, u64* dlls_reloaded, u64* revalidations)
{
    const OverlayLoaderCounters& k = g_overlay_loader.counters;
    const OverlaySelfModRecord self_mod = overlay_loader_last_self_mod();
    // The two arrays are paired by position, so a counter added to one needs its pointer at the
    // same place in the other. A null pointer means the caller does not want that value.
    const u64 wide[] = {k.dlls_loaded,       k.invalidations,          k.no_manifest_exports,
                        k.native_dispatches, k.interpreted_dispatches, k.stale_blocked,
                        k.dlls_reloaded,     k.revalidations};
    u64* const wide_out[] = {dlls_loaded, invalidations, no_manifest_exports, native,
                             interpreted, stale_blocked, dlls_reloaded,       revalidations};
    for (size_t i = 0; i < sizeof wide / sizeof wide[0]; i++)
        if (wide_out[i])
            *wide_out[i] = wide[i];
    if (self_mod_pc)
        *self_mod_pc = self_mod.store_pc;
    if (self_mod_address)
        *self_mod_address = self_mod.address;
    if (self_mod_size)
        *self_mod_size = self_mod.size;
}

const OverlayLoaderCounters& overlay_loader_counters() { return g_overlay_loader.counters; }

void overlay_loader_note_code_write() { overlay_loader_advance_code_write_gen(); }

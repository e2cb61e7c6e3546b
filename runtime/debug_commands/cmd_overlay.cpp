// The run-time overlay machinery as a tool sees and steers it: the RAM regions the game loaded code into
// (written to files in the debug folder), the loader's status, candidates, native-call ring, shadow
// runs, fingerprints and call-path probe, the capture file and the cache rescan; the switches of native
// overlay code (interrupt-check suppression, event granularity, the shadow diff, native execution, the
// block list) and the autocompile pipeline, whose compile only the overlay subsystem's own request starts.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/code_tracking.h"
#include "core/crc32.h"
#include "core/memory.h"
#include "debug/debug_output.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "execution/interrupt_diag.h"
#include "overlays/autocompile.h"
#include "overlays/overlay_autocapture.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_diagnostics.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_fingerprint.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_shadow.h"
#include "overlays/pump_hooks.h"
#include "platform/atomic_file.h"
#include "psx_cycles.h"

namespace {

using ull = unsigned long long;

// Unit of the dirty bitmap, one bit a page. Page numbers become RAM offsets by multiplying with
// it, so the default start page 0x98 stands for offset 0x98000.
constexpr u32 kPage = 4096;
constexpr u32 kDefaultDumpPage = 0x98;
// The first value limits the region list in the overlay_dump reply. The second only presizes the
// status string and is no limit, because a std::string grows past its reserve.
constexpr size_t kRegionsBytes = 64 * 1024, kStatusBytes = 4096;
// Both are array sizes that are also passed to the loader as capacity. The loops over the results
// test them again, so a reported count above the array size cannot cause a read past its end.
constexpr int kCheckedMax = 8, kBlockMax = 64;
constexpr u64 kWedgedMs = 30000;

// These buffers have static storage because they are too large to place on a stack without risk. A
// dump command overwrites its buffer and sends the text before returning, so two commands sharing
// a buffer must not run at the same time.
char s_candidates_text[64 * 1024];
char s_native_ring_text[2 * 1024 * 1024];
char s_shadow_text[256 * 1024];
char s_shadow_detail_text[8 * 1024];

// The bitmap holds 32 pages a word, lowest page in the lowest bit. Page 0x98 (152) is bit 24 of
// word 4. The page must lie below the bitmap's word count times 32; the callers here check that
// first.
bool page_dirty(u32 page) { return (dirty_ram_get_bitmap_word(page / 32) >> (page % 32)) & 1u; }

// Each maximal run of dirty pages from the start page on, written whole under its CRC's name in a bare
// sub-folder of the debug folder.
void handle_overlay_dump(int id, const char* request)
{
    // "lo" is a string holding a byte offset, not a page number. Base 0 accepts hex and decimal,
    // and the division rounds down to a page: "0x98FFF" starts at page 0x98. Text that is no
    // number gives 0, so the scan starts at page 0.
    char text[32] = {};
    const u32 start = json_get_str(request, "lo", text, sizeof text)
                          ? static_cast<u32>(std::strtoul(text, nullptr, 0)) / kPage
                          : kDefaultDumpPage;
    char dir[512] = {};
    // An empty "dir" counts as absent, so both end up in the default sub-folder.
    if (!json_get_str(request, "dir", dir, sizeof dir) || !dir[0])
        std::strcpy(dir, "overlays");
    std::string folder, error;
    // The folder is settled before RAM is scanned, so a refused name ends the command with an
    // error and no region file written.
    if (!debug_output_folder(dir, &folder, &error)) {
        send_error(id, error.c_str());
        return;
    }
    const u32 pages = dirty_ram_get_bitmap_word_count() * 32;
    const u8* ram = memory_get_ram_ptr();
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"regions\":[", id);
    bool first = true;
    // There is no step in the loop header: a clean page advances by one, a dirty run jumps to its
    // end. A start page at or past the last one skips the loop and the reply carries an empty
    // list.
    for (u32 page = start; page < pages;) {
        if (!page_dirty(page)) {
            ++page;
            continue;
        }
        // The end is exclusive. With pages 0x98 to 0x9A dirty and 0x9B clean it stops at 0x9B,
        // giving address 0x98000 and size 0x3000. The bound is tested before the bit, so a run
        // reaching the last page does not read past the bitmap.
        u32 end = page;
        while (end < pages && page_dirty(end))
            ++end;
        const u32 address = page * kPage, size = (end - page) * kPage;
        // The file name comes from the contents alone. Dumping unchanged bytes again gives the
        // same name, and two regions with equal bytes share one, so the address is found only in
        // the reply.
        const u32 crc = crc32_compute(ram + address, size);
        char name[16];
        std::snprintf(name, sizeof name, "%08X.bin", crc);
        psx::atomic_write_file(folder + "/" + name, ram + address, size);
        char element[128];
        const int n = std::snprintf(element, sizeof element,
                                    "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}",
                                    first ? "" : ",", address, size, crc, name);
        // The 4 spare bytes leave room for the closing "]}" with its newline and one more. A
        // region that does not fit is left out of the list although its file was handled above,
        // and a shorter element after it may still fit. Clearing the first flag only on an append
        // keeps the commas right.
        if (reply.size() + static_cast<size_t>(n) + 4 <= kRegionsBytes) {
            reply += element;
            first = false;
        }
        // The end is above the current page here, because that page was dirty, so the scan moves
        // forward.
        page = end;
    }
    reply += "]}\n";
    debug_server_send_line(reply.c_str());
}

// The reply is one JSON object built in pieces. The first piece leaves the brace open, the later
// ones start with a comma, and the image_warm piece closes it. A new field has to go before that
// last piece and bring its own leading comma.
void handle_overlay_loader_status(int id, const char*)
{
    OverlayLoaderStatus st{};
    char root[512] = {}, game[64] = {};
    u32 checked[kCheckedMax] = {};
    i32 copied = 0;
    overlay_loader_get_status(&st, root, sizeof root, game, sizeof game, checked, kCheckedMax, &copied);
    std::string reply;
    reply.reserve(kStatusBytes);
    // Paths and messages can hold quotes or backslashes, which would break the JSON, so they are
    // escaped and cut first. The temporaries behind the c_str() calls live until the full call
    // ends, which is long enough for the formatting.
    reply_appendf(
        &reply,
        "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
        "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
        id, st.active, static_cast<int>(st.valid_count), static_cast<int>(st.recovered_count), st.last_crc,
        st.lazy_found_file, reply_escape_cut(root, 767, false).c_str(), reply_escape_cut(game, 63, false).c_str(),
        reply_escape_cut(overlay_loader_last_msg(), 511, false).c_str());
    // The "checked" key is missing, not empty, when the loader copied no CRC, so a client has to
    // treat it as optional.
    if (copied > 0) {
        reply += ",\"checked\":[";
        for (i32 i = 0; i < copied && i < kCheckedMax; ++i)
            reply_appendf(&reply, "%s\"0x%08X\"", i ? "," : "", checked[i]);
        reply += "]";
    }
    u64 dlls = 0, invalidations = 0, no_manifest = 0, native = 0, interpreted = 0, stale = 0, reloaded = 0,
        revalidations = 0;
    u32 write_pc = 0, write_addr = 0, write_size = 0;
    overlay_loader_get_counters(&dlls, &invalidations, &no_manifest, &native, &interpreted, &stale, &write_pc,
                                &write_addr, &write_size, &reloaded, &revalidations);
    // The dlls counter feeds both "regions" and "loads". Counters printed with %u are cut to 32
    // bits and wrap at 4294967296, while the dispatch counters keep all 64 bits. The casts must
    // match the format, since a variadic call does not convert the arguments.
    reply_appendf(&reply,
                  ",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%u,"
                  "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
                  "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
                  static_cast<int>(dlls), static_cast<u32>(dlls), static_cast<u32>(invalidations),
                  static_cast<u32>(revalidations), static_cast<u32>(no_manifest), static_cast<ull>(native),
                  static_cast<ull>(interpreted), static_cast<ull>(stale), write_pc, write_addr, write_size);
    u64 valid = 0, self_mods = 0, rehashes = 0, rehash_misses = 0;
    i32 candidates = 0, loaded = 0;
    u32 crc = 0, crc_again = 0;
    overlay_loader_get_reload_debug(&valid, &self_mods, &candidates, &loaded, &crc, &rehashes, &rehash_misses,
                                    &crc_again);
    // The r0_fn_lo and r0_fn_hi keys are filled from the candidates and loaded values, printed as
    // eight hex digits. A loaded value of 18 appears as "0x00000012".
    reply_appendf(
        &reply,
        ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
        "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\","
        "\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
        "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,"
        "\"segment_alias_interp\":%llu,\"segment_native\":%llu",
        static_cast<int>(valid), static_cast<u32>(self_mods), static_cast<u32>(candidates), static_cast<u32>(loaded),
        crc, static_cast<u32>(rehashes), static_cast<u32>(rehash_misses), crc_again,
        static_cast<ull>(overlay_loader_gen_fastpath()), static_cast<int>(overlay_loader_range_link_count()),
        overlay_loader_range_index_overflow(), static_cast<int>(overlay_loader_lazy_manifest_count()),
        overlay_loader_lazy_manifest_overflow(), static_cast<ull>(overlay_loader_candidate_overflow()),
        static_cast<ull>(overlay_loader_pair_aliases()), static_cast<ull>(overlay_loader_segment_alias_interp()),
        static_cast<ull>(overlay_loader_segment_native()));
    // This group comes from the interrupt delivery code, the ci_skip group after it from the
    // loader. Both are read later than the counters above, so the reply is not one atomic snapshot
    // if other threads are counting.
    u64 defer = 0, need = 0, none = 0, sr = 0, cooldown = 0, nested = 0;
    psx_interrupt_delivery_diag(&defer, &need, &none, &sr, &cooldown, &nested);
    reply_appendf(&reply,
                  ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
                  "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
                  static_cast<ull>(defer), static_cast<ull>(need), static_cast<ull>(none), static_cast<ull>(sr),
                  static_cast<ull>(cooldown), static_cast<ull>(nested));
    OverlayCiDiag ci{};
    overlay_loader_get_ci_skip_diag(&ci);
    reply_appendf(&reply,
                  ",\"ci_skip_unit\":%llu,\"ci_skip_supp\":%llu,\"ci_skip_none\":%llu,\"ci_skip_sr\":%llu,"
                  "\"ci_skip_deliv\":%llu,\"ci_enter\":%llu,\"call_unit_depth\":%d",
                  static_cast<ull>(ci.unit), static_cast<ull>(ci.suppressed), static_cast<ull>(ci.none_pending),
                  static_cast<ull>(ci.status_register), static_cast<ull>(ci.not_deliverable),
                  static_cast<ull>(ci.entered), static_cast<int>(overlay_loader_call_unit_depth()));
    // The two atomics are loaded one after the other, so their sum can be briefly off while
    // another thread changes them.
    reply_appendf(&reply, ",\"image_warm_loaded\":%ld,\"image_warm_pending\":%ld}\n",
                  static_cast<long>(g_overlay_image_warm_loaded.load()),
                  static_cast<long>(g_overlay_image_warm_pending.load()));
    debug_server_send_line(reply.c_str());
}

// Three listings share one buffer: without "pc" the full list, with it the candidates at that
// address, and with a nonzero "lazy" as well the lazy index entries there. A "lazy" without "pc"
// is ignored.
void handle_overlay_candidates(int id, const char* request)
{
    u32 pc = 0;
    const bool at_pc = json_get_addr(request, "pc", &pc);
    const bool lazy = at_pc && json_get_int(request, "lazy", 0) != 0;
    // An index that was never built is answered with an error, so that a client does not take it
    // for an address without entries.
    if (lazy && !overlay_loader_lazy_index_built()) {
        send_error(id, "the lazy overlay index is not built: no overlay cache has been scanned in this session");
        return;
    }
    if (!at_pc)
        overlay_loader_dump_candidates(s_candidates_text, sizeof s_candidates_text);
    else if (lazy)
        overlay_loader_dump_lazy_at(pc, s_candidates_text, sizeof s_candidates_text);
    else
        overlay_loader_dump_candidates_at(pc, s_candidates_text, sizeof s_candidates_text);
    // The listing is pasted in as raw JSON, so an empty text has to become "[]" or the reply would
    // not parse.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}\n", id,
                          s_candidates_text[0] ? s_candidates_text : "[]");
}

// The command stays in the table so that a client gets a reason; it reads no state and its answer
// is the same for any request.
void handle_overlay_static_entries(int id, const char*)
{
    send_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

void handle_overlay_native_ring(int id, const char*)
{
    const size_t length = overlay_loader_dump_native_ring(s_native_ring_text, sizeof s_native_ring_text);
    std::string reply;
    // The ring text can approach 2 MiB, so the memory is asked for up front and a refusal is
    // answered with a short error that needs no such string. The extra 128 bytes cover the id, the
    // wrapper text and the closing brace.
    if (!reply_reserve(&reply, (length > 0 ? length : 0) + 128)) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
        return;
    }
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"ring\":", id);
    reply += length > 0 ? s_native_ring_text : "{}";
    reply += "}";
    debug_server_send_line(reply.c_str());
}

void handle_overlay_shadow_dump(int id, const char*)
{
    overlay_loader_dump_shadow(s_shadow_text, sizeof s_shadow_text);
    // Here the replacement for an empty text is "{}", as the value is an object and not a list;
    // the detail command below does the same.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"shadow\":%s}\n", id, s_shadow_text[0] ? s_shadow_text : "{}");
}

void handle_overlay_shadow_detail(int id, const char*)
{
    overlay_loader_dump_shadow_detail(s_shadow_detail_text, sizeof s_shadow_detail_text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"detail\":%s}\n", id,
                          s_shadow_detail_text[0] ? s_shadow_detail_text : "{}");
}

// The loader's fingerprint records, to a bare name in the debug folder (a name the writer cannot make,
// such as one already there, answers "entries" -1).
void handle_overlay_fp_dump(int id, const char* request)
{
    // The preset is the default name. It relies on json_get_str leaving the buffer alone when
    // "path" is absent.
    char name[512] = "overlay_fp.json";
    json_get_str(request, "path", name, sizeof name);
    std::string path, error;
    // The full path built here is not used further. The call serves to refuse a bad name with its
    // error text, and the writer is then given the bare name.
    if (!debug_output_path(name, &path, &error)) {
        send_error(id, error.c_str());
        return;
    }
    const long written = overlay_loader_write_fp_file(name);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id,
                          reply_escape_cut(name, 511, false).c_str(), static_cast<int>(written));
}

// With "addr" the probe is set first and then read; without it the command only reads, so a client
// can arm once and poll afterwards without setting the probe again.
void handle_overlay_cps_probe(int id, const char* request)
{
    u32 address = 0;
    if (json_get_addr(request, "addr", &address))
        overlay_loader_cps_probe_set(address & 0x1FFFFFFFu);
    const OverlayCallPathProbe p = overlay_loader_cps_probe_get();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\","
                          "\"ci\":%d,\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
                          id, p.armed, static_cast<ull>(p.count), p.found_address, p.candidate, p.ranges, p.in_range,
                          p.matched, p.outcome);
}

void handle_overlay_capture_dump(int id, const char*)
{
    // Writes the capture file first; the count is read after that and is the capture's entry
    // count, not a result of the write.
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}\n", id, overlay_capture_count());
}

void handle_overlay_rescan(int id, const char*)
{
    overlay_loader_rescan();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_overlay_irq_suppress_on(int id, const char*)
{
    // The second argument is the rate that overlay_irq_ratelimit sets. Passing 0 here means that
    // switching suppression on also replaces a rate set earlier.
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void handle_overlay_irq_suppress_off(int id, const char*)
{
    int on = 0;
    u32 rate = 0;
    u64 suppressed = 0;
    // The counter is read before the switch is changed, so the reply holds the total as it stood
    // while the old setting was in force. The on flag and rate are fetched only because the call
    // returns all three.
    overlay_loader_get_irq_suppress(&on, &rate, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id,
                          static_cast<ull>(suppressed));
}

// This command also turns suppression on; there is no need to send overlay_irq_suppress_on first,
// and sending it afterwards would put the rate back to 0.
void handle_overlay_irq_ratelimit(int id, const char* request)
{
    long n = json_get_int(request, "n", 1);
    if (n < 2)
        n = 1;
    // The upper limit keeps the value within the int that the reply prints. An absent, zero or
    // negative "n" has already become 1 by this point, so the rate passed on lies between 1 and
    // 0x7FFFFFFF.
    if (n > 0x7FFFFFFF)
        n = 0x7FFFFFFF;
    overlay_loader_set_irq_suppress(1, static_cast<u32>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, static_cast<int>(n));
}

void handle_overlay_native_event_granularity(int id, const char* request)
{
    char mode[32] = {};
    if (!json_get_str(request, "mode", mode, sizeof mode)) {
        send_error(id, "missing mode (conservative|normal)");
        return;
    }
    // Only the exact, case-sensitive word "conservative" selects that mode. Any other text,
    // "Conservative" included, selects normal without an error, so the mode echoed in the reply is
    // the way to notice a misspelling.
    g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

void handle_overlay_diff_on(int id, const char*)
{
    // As with the native_exec pair below, the reply states the value that was requested and does
    // not read it back from the loader.
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}

void handle_overlay_diff_off(int id, const char*)
{
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

void handle_overlay_native_on(int id, const char*)
{
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}

void handle_overlay_native_off(int id, const char*)
{
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

void handle_overlay_native_block(int id, const char* request)
{
    // Clearing comes before adding, so one request with both "clear" and "addr" replaces the whole
    // list by that address. A request with neither changes nothing and just reports the list.
    if (json_get_int(request, "clear", 0) != 0)
        overlay_loader_native_block_clear();
    u32 address = 0;
    // Addresses are stored without their segment bits, as for the probe, so a block given as
    // 0x80098000 is listed as 0x00098000.
    if (json_get_addr(request, "addr", &address))
        overlay_loader_native_block_add(address & 0x1FFFFFFFu);
    u32 listed[kBlockMax] = {};
    const int count = overlay_loader_native_block_list(listed, kBlockMax);
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, count,
                  static_cast<ull>(overlay_loader_native_block_hits()));
    // The printed count is the loader's own figure, while at most 64 addresses are listed; a
    // client should not take the count for the length of "blocked".
    for (int i = 0; i < count && i < kBlockMax; ++i)
        reply_appendf(&reply, "%s\"0x%08X\"", i ? "," : "", listed[i]);
    reply += "]}\n";
    debug_server_send_line(reply.c_str());
}

// Only gathers state: the capture side through several getters, the compile side as ready-made
// JSON. Nothing is started or reset here.
void handle_autocompile_status(int id, const char*)
{
    int enabled = 0;
    u32 triggers = 0, multiplier = 0, futile = 0;
    u64 pressure = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    overlay_autocapture_get_futility(&multiplier, &futile);
    int started = 0, write_state = 0, job_pending = 0, provider_pending = 0;
    u32 job_attempts = 0, provider_attempts = 0;
    overlay_autocapture_get_gates(&started, &write_state, &job_pending, &job_attempts, &provider_pending,
                                  &provider_attempts);
    const u64 since = overlay_autocapture_ms_since_sample();
    char compile[4096] = {};
    const int n = autocompile_status_json(compile, sizeof compile);
    // The terminator goes where reply_text_end places it for the returned length and the buffer
    // size, so the text can be tested for emptiness and printed with %s whatever length was
    // returned.
    compile[reply_text_end(n, sizeof compile)] = '\0';
    const u64 insns = overlay_autocapture_last_insns_delta();
    // A warning sign derived here, not a state of the capture code: enabled, but without a sample
    // for more than 30 seconds. At 30000 ms it is still 0, at 30001 it is 1, and with capture
    // disabled it stays 0.
    const int wedged = enabled && since > kWedgedMs ? 1 : 0;
    // The value under "capture_active" is the started flag from the gates call. The compile text
    // goes in unquoted as an object, hence the "{}" for an empty one.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,"
                          "\"backoff_mult\":%u,\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{"
                          "\"wedged\":%d,\"gate\":\"%s\",\"ms_since_sample\":%llu,\"capture_active\":%d,"
                          "\"write_state\":%d,\"write_job_pending\":%d,\"write_job_attempts\":%u,"
                          "\"provider_pending\":%d,\"provider_attempts\":%u},\"compile\":%s}\n",
                          id, enabled, triggers, futile, multiplier, static_cast<ull>(pressure),
                          static_cast<ull>(insns), wedged, overlay_autocapture_gate_name(), static_cast<ull>(since),
                          started, write_state, job_pending, job_attempts, provider_pending, provider_attempts,
                          compile[0] ? compile : "{}");
}

// The compile starts only through the provider's own request, which runs what the user configured.
void handle_autocompile_run(int id, const char*)
{
    const PsxCodeProvider* provider = code_provider_active();
    // Without an active provider, or with one that has no request function, nothing is started.
    // The reply still says ok, with "started":0, so a client must look at that field and not at
    // "ok".
    const int started = provider && provider->request ? provider->request() : 0;
    // A null name is swapped for "" before it reaches the escaping, and a missing provider reports
    // its backend the same way.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started,
                          reply_escape_cut(provider && provider->name ? provider->name : "", 63, false).c_str());
}

// Each row ties a request name to its handler. The null row marks the end for code that walks the
// table through a bare pointer, so new rows belong above it.
const DebugCommand s_overlay_commands[] = {
    {"overlay_dump", handle_overlay_dump},
    {"overlay_loader_status", handle_overlay_loader_status},
    {"overlay_candidates", handle_overlay_candidates},
    {"overlay_static_entries", handle_overlay_static_entries},
    {"overlay_native_ring", handle_overlay_native_ring},
    {"overlay_shadow_dump", handle_overlay_shadow_dump},
    {"overlay_shadow_detail", handle_overlay_shadow_detail},
    {"overlay_fp_dump", handle_overlay_fp_dump},
    {"overlay_cps_probe", handle_overlay_cps_probe},
    {"overlay_capture_dump", handle_overlay_capture_dump},
    {"overlay_rescan", handle_overlay_rescan},
    {"overlay_irq_suppress_on", handle_overlay_irq_suppress_on},
    {"overlay_irq_suppress_off", handle_overlay_irq_suppress_off},
    {"overlay_irq_ratelimit", handle_overlay_irq_ratelimit},
    {"overlay_native_event_granularity", handle_overlay_native_event_granularity},
    {"overlay_diff_on", handle_overlay_diff_on},
    {"overlay_diff_off", handle_overlay_diff_off},
    {"overlay_native_on", handle_overlay_native_on},
    {"overlay_native_off", handle_overlay_native_off},
    {"overlay_native_block", handle_overlay_native_block},
    {"autocompile_status", handle_autocompile_status},
    {"autocompile_run", handle_autocompile_run},
    {nullptr, nullptr},
};

}  // namespace

// The handlers have internal linkage, so this table is how they are reached from outside. It has
// static storage and the pointer stays valid for the whole run.
const DebugCommand* cmd_overlay_commands() { return s_overlay_commands; }

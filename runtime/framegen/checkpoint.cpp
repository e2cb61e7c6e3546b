/*
 * Takes a copy of the emulated machine, puts it back, and hashes the live machine so that two
 * moments can be compared. One static checkpoint, s_cp, serves saving, restoring and the nesting
 * checks, so a successful save must come before the others mean anything. CPU, memory, timers, DMA
 * and the runtime's nesting words are copied into it, while the GPU and GTE precision modules keep
 * their own checkpoints, driven from the same two calls. The cycle limit for a render pass is also
 * read here, and an overrun is passed to the transaction.
 */
#include "framegen/checkpoint.h"
#include "framegen/framegen_service_calls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom_snapshot.h"
#include "core/bus.h"
#include "core/clock_scale.h"
#include "core/env.h"
#include "core/guest_position.h"
#include "core/mmio.h"
#include "core/mod_arenas.h"
#include "core/service_mods.h"
#include "core/service_overlays.h"
#include "devices/dma.h"
#include "devices/gte_extensions.h"
#include "devices/gte_precision.h"
#include "devices/interrupts.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/interpreter.h"
#include "execution/interrupt_diag.h"
#include "execution/precise_slice.h"
#include "execution/span_runs.h"
#include "framegen/transaction.h"
#include "gpu/gpu_snapshot.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_direct_call.h"
#include "psx_guest_position.h"
#include "psx_interp_status.h"
#include "psx_load_timing.h"
#include "psx_memory_map.h"
#include "spu/spu_snapshot.h"

namespace {

// The state of the three root counters as parallel arrays, in the order the timer snapshot calls
// take them.
struct TimerParts {
    u16 value[3];
    u32 mode[3];
    u16 target[3];
    u32 toggle[3];
    u32 fraction[3];
};

// The words the runtime's nesting bookkeeping keeps; an aborted pass can leave any of them changed.
struct NestingWords {
    i32 call_unit_depth;
    i32 dma_exec_depth;
    i32 dma_cur_ch;
    i32 host_store_depth;
    u32 dma_cur_madr, dma_cur_bcr, dma_initiator_pc;
    i32 dirty_interp_active;
    u32 exec_phase;
    i32 precise_mode;
    u32 dirty_safe_resume_pc;
    DirtyRamLdDelay ld_delay;
    i32 overlay_depth;
    u32 overlay_inprogress;
    void (*overlay_flush)();
    ModFunctionEntryContext mod_entry;
    i32 host_call_depth;
    GteRenderPose pose;
    u32 span_lo, span_hi;
};

// The ram and dma buffers are owned here and kept between saves until checkpoint_free.
// ram_capacity and dma_bytes are the allocated sizes; ram_saved and dma_saved are how many bytes
// the last full save filled, and only these bound a restore.
struct RenderPassCheckpoint {
    CPUState cpu;
    u8* ram;
    u32 ram_capacity;
    u8 scratchpad[PSX_SCRATCHPAD_SIZE];
    u32 icache_tv[1024];
    u32 i_stat, i_mask;
    u32 cycles_since_vblank;
    TimerParts timers;
    u8* dma;
    u32 dma_bytes;
    u64 guest_store_count, mmio_access_count;
    u32 last_store_pc, current_func, dispatch_depth, call_bail;
    u32 dma_saved, ram_saved;
    NestingWords nesting;
};

RenderPassCheckpoint s_cp;
// Points at string literals, so it needs no freeing; it is empty after a successful save.
const char* s_failure = "";
u32 s_ram_copied;

void read_nesting(NestingWords* n)
{
    // Zeroing the whole structure gives padding and bytes a getter leaves alone a fixed value; the
    // memcmp calls on mod_entry and ld_delay would otherwise see differences that mean nothing.
    std::memset(n, 0, sizeof *n);
    n->call_unit_depth = g_call_unit_depth;
    n->dma_exec_depth = g_dma_exec_depth;
    n->dma_cur_ch = g_dma_cur_ch;
    n->host_store_depth = g_host_store_depth;
    n->dma_cur_madr = g_dma_cur_madr;
    n->dma_cur_bcr = g_dma_cur_bcr;
    n->dma_initiator_pc = g_dma_initiator_pc;
    n->dirty_interp_active = g_dirty_interp_active;
    n->exec_phase = g_exec_phase;
    n->precise_mode = g_precise_mode;
    n->dirty_safe_resume_pc = g_dirty_safe_resume_pc;
    dirty_ram_ld_delay_save(&n->ld_delay);
    int depth = 0;
    g_framegen_service_calls.overlay_native_nesting(&depth, &n->overlay_inprogress);
    n->overlay_depth = depth;
    n->overlay_flush = g_overlay_flush_pending_cycles;
    core_service_mod_entry_context_save(&n->mod_entry);
    n->host_call_depth = psx_snapshot_host_call_depth();
    gte_render_pose_get(&n->pose);
    dirty_ram_span_get(&n->span_lo, &n->span_hi);
}

// An FNV-1a style hash: xor in a unit, then multiply. A unit may be a byte or a whole 64-bit word,
// so the same data gives different results through bytes() and words(); changing one call changes
// every hash.
struct Fnv {
    u64 h = 0x14650FB0739D0383ull;
    void unit(u64 v)
    {
        h ^= v;
        h *= 0x100000001B3ull;
    }
    void bytes(const void* p, size_t n)
    {
        const u8* b = static_cast<const u8*>(p);
        for (size_t i = 0; i < n; i++)
            unit(b[i]);
    }
    // Twelve bytes become one word unit and four byte units. Taking eight bytes per multiplication
    // keeps hashing all of RAM affordable.
    void words(const void* p, size_t n)  // n bytes as u64 words, the tail bytes singly
    {
        const u8* b = static_cast<const u8*>(p);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            u64 w;
            // Copying avoids a misaligned read. The word's value follows the host's byte order, so
            // hashes compare only between hosts of the same order.
            std::memcpy(&w, b + i, 8);
            unit(w);
        }
        bytes(b + i, n - i);
    }
};

// Hashes a device through its serialised form, so the writer must fill all the bytes its size
// function announces. A size of 0 adds nothing.
void hash_snapshot(Fnv* f, u32 (*size)(), void (*write)(u8*))
{
    const u32 n = size();
    if (n == 0)
        return;
    u8* buffer = static_cast<u8*>(std::malloc(n));
    if (!buffer)
        return;
    write(buffer);
    f->words(buffer, n);
    std::free(buffer);
}

void spu_write_for_hash(u8* out) { spu_snapshot_write(out); }

}  // namespace

// Returns 1 on success, or 0 with the reason in checkpoint_failure. A nonzero `reuse` is the
// caller's word that the machine still matches the last full save; nothing here compares the two.
int checkpoint_save(CPUState* cpu, int reuse)
{
    s_failure = "";
    s_ram_copied = 0;
    const u32 ram_size = g_psx_ram_size;
    const u32 dma_bytes = dma_snapshot_bytes();
    // Reuse needs buffers whose saved sizes equal today's; otherwise the call falls through to a
    // full save. On reuse just the GPU and GTE checkpoints are taken again, and
    // checkpoint_ram_copied reports 0.
    if (reuse && s_cp.ram && s_cp.dma && s_cp.ram_saved == ram_size && s_cp.dma_saved == dma_bytes) {
        if (!gpu_pass_checkpoint_save()) {
            s_failure = "checkpoint_gpu";
            return 0;
        }
        gte_precision_checkpoint_begin();
        return 1;
    }
    if (s_cp.ram_capacity < ram_size) {
        // The result goes to a temporary because a failed realloc leaves the old block allocated:
        // s_cp.ram must go on owning it.
        u8* grown = static_cast<u8*>(std::realloc(s_cp.ram, ram_size));
        if (!grown) {
            s_failure = "checkpoint_ram";
            return 0;
        }
        s_cp.ram = grown;
        s_cp.ram_capacity = ram_size;
    }
    if (!s_cp.dma || s_cp.dma_bytes < dma_bytes) {
        // Asks for at least one byte, since realloc with size 0 may return null, which would be
        // read as a failure here and as "no DMA saved" later.
        u8* grown = static_cast<u8*>(std::realloc(s_cp.dma, dma_bytes ? dma_bytes : 1));
        if (!grown) {
            s_failure = "checkpoint_dma";
            return 0;
        }
        s_cp.dma = grown;
        s_cp.dma_bytes = dma_bytes;
    }
    // The last step that can fail comes before the first copy, so a failed save leaves the
    // previously saved CPU, RAM and device fields as they were.
    if (!gpu_pass_checkpoint_save()) {
        s_failure = "checkpoint_gpu";
        return 0;
    }
    s_cp.cpu = *cpu;
    std::memcpy(s_cp.ram, ram, ram_size);
    s_ram_copied = ram_size;
    std::memcpy(s_cp.scratchpad, scratchpad, sizeof s_cp.scratchpad);
    std::memcpy(s_cp.icache_tv, g_psx_icache_tv, sizeof s_cp.icache_tv);
    s_cp.i_stat = i_stat;
    s_cp.i_mask = i_mask;
    s_cp.cycles_since_vblank = interrupts_get_cycles_since_vblank();
    TimerParts& t = s_cp.timers;
    timers_get_snapshot(t.value, t.mode, t.target, t.toggle, t.fraction);
    dma_snapshot_write(s_cp.dma);
    s_cp.guest_store_count = g_guest_store_count;
    s_cp.mmio_access_count = g_mmio_access_count;
    s_cp.last_store_pc = g_debug_last_store_pc;
    s_cp.current_func = g_debug_current_func_addr;
    s_cp.dispatch_depth = g_psx_dispatch_depth;
    s_cp.call_bail = g_psx_call_bail;
    // The sizes are recorded in the same run as the copies they describe; the reuse test above and
    // the restore below rely on them.
    s_cp.dma_saved = dma_bytes;
    s_cp.ram_saved = ram_size;
    read_nesting(&s_cp.nesting);
    gte_precision_checkpoint_begin();
    return 1;
}

// Needs an earlier successful save. Null tests guard just the two heap buffers; the other fields
// are written back whatever they hold. s_cp itself is not changed.
void checkpoint_restore(CPUState* cpu)
{
    gpu_pass_checkpoint_restore();
    if (s_cp.dma)
        dma_snapshot_read(s_cp.dma, s_cp.dma_saved);
    const TimerParts& t = s_cp.timers;
    timers_set_snapshot(t.value, t.mode, t.target, t.toggle, t.fraction);
    interrupts_set_cycles_since_vblank(s_cp.cycles_since_vblank);
    i_stat = s_cp.i_stat;
    i_mask = s_cp.i_mask;
    if (s_cp.ram)
        std::memcpy(ram, s_cp.ram, s_cp.ram_saved);
    std::memcpy(scratchpad, s_cp.scratchpad, sizeof s_cp.scratchpad);
    std::memcpy(g_psx_icache_tv, s_cp.icache_tv, sizeof s_cp.icache_tv);
    *cpu = s_cp.cpu;
    // Must follow both the interrupt registers and the CPU copy: that copy replaces the COP0
    // registers, so a Cause bit refreshed earlier would be overwritten.
    psx_irq_refresh_cause_ip2();
    g_guest_store_count = s_cp.guest_store_count;
    g_mmio_access_count = s_cp.mmio_access_count;
    g_debug_last_store_pc = s_cp.last_store_pc;
    // Relaxed order makes the store atomic but publishes none of the other restored state to
    // another thread.
    g_debug_current_func_addr.store(s_cp.current_func, std::memory_order_relaxed);
    g_psx_dispatch_depth = s_cp.dispatch_depth;
    g_psx_call_bail = s_cp.call_bail;
    const NestingWords& n = s_cp.nesting;
    g_call_unit_depth = n.call_unit_depth;
    g_dma_exec_depth = n.dma_exec_depth;
    g_dma_cur_ch = n.dma_cur_ch;
    g_host_store_depth = n.host_store_depth;
    g_dma_cur_madr = n.dma_cur_madr;
    g_dma_cur_bcr = n.dma_cur_bcr;
    g_dma_initiator_pc = n.dma_initiator_pc;
    g_dirty_interp_active = n.dirty_interp_active;
    g_exec_phase = n.exec_phase;
    g_precise_mode = n.precise_mode;
    g_dirty_safe_resume_pc = n.dirty_safe_resume_pc;
    dirty_ram_ld_delay_restore(&n.ld_delay);
    g_framegen_service_calls.overlay_set_native_nesting(n.overlay_depth, n.overlay_inprogress);
    core_service_set_overlay_flush(n.overlay_flush);
    core_service_mod_entry_context_restore(&n.mod_entry);
    psx_snapshot_host_call_restore(n.host_call_depth);
    gte_render_pose_set(&n.pose);
    dirty_ram_span_set(n.span_lo, n.span_hi);
    render_pass_mod_arenas_rollback();
    // Undoes to the point marked by gte_precision_checkpoint_begin, which both successful paths of
    // checkpoint_save call last.
    gte_precision_checkpoint_rollback();
}

const char* checkpoint_failure() { return s_failure; }
u32 checkpoint_ram_copied() { return s_ram_copied; }

// Can be called twice, because free accepts null. Clearing the pointers and sizes makes the next
// save allocate again and take a full copy even when reuse is asked for.
void checkpoint_free()
{
    std::free(s_cp.ram);
    std::free(s_cp.dma);
    s_cp.ram = nullptr;
    s_cp.dma = nullptr;
    s_cp.ram_capacity = s_cp.dma_bytes = s_cp.ram_saved = s_cp.dma_saved = 0;
}

// The order and width of the units are part of the result, so compare only hashes made by the same
// sequence. Of CPUState it covers the general registers, hi, lo, COP0 and COP2, and no other
// field.
u64 state_hash(const CPUState* cpu)
{
    Fnv f;
    f.words(cpu->gpr, sizeof cpu->gpr);
    f.bytes(&cpu->hi, 4);
    f.bytes(&cpu->lo, 4);
    f.words(cpu->cop0, sizeof cpu->cop0);
    f.words(cpu->cop2, sizeof cpu->cop2);
    f.words(ram, g_psx_ram_size);
    f.words(scratchpad, PSX_SCRATCHPAD_SIZE);
    f.unit(render_pass_mod_arenas_hash());
    f.words(g_psx_icache_tv, sizeof(u32) * 1024);
    f.bytes(&i_stat, 4);
    f.bytes(&i_mask, 4);
    const u32 since = interrupts_get_cycles_since_vblank();
    f.bytes(&since, 4);
    f.unit(psx_cycle_count);
    u32 scale[3];
    psx_guest_cycle_scale_snapshot(scale);
    f.bytes(scale, sizeof scale);
    TimerParts t;
    timers_get_snapshot(t.value, t.mode, t.target, t.toggle, t.fraction);
    // The arrays are hashed one by one because TimerParts has padding: three u16 values take 6
    // bytes and the u32 array after them starts at 8. Hashing the whole structure would take in
    // those undefined bytes.
    f.bytes(t.value, sizeof t.value);
    f.bytes(t.mode, sizeof t.mode);
    f.bytes(t.target, sizeof t.target);
    f.bytes(t.toggle, sizeof t.toggle);
    f.bytes(t.fraction, sizeof t.fraction);
    if (s_cp.dma)
        hash_snapshot(&f, dma_snapshot_bytes, dma_snapshot_write);
    f.unit(gpu_pass_state_hash());
    hash_snapshot(&f, cdrom_snapshot_bytes, cdrom_snapshot_write);
    hash_snapshot(&f, spu_snapshot_bytes, spu_write_for_hash);
    hash_snapshot(&f, sio_snapshot_bytes, sio_snapshot_write);
    hash_snapshot(&f, mdec_snapshot_bytes, mdec_snapshot_write);
    return f.h;
}

namespace {
int s_watchdog_read;
u64 s_watchdog = 8000000;
}  // namespace

// The environment is read on the first call and the result kept until watchdog_reread clears the
// flag.
u64 watchdog_cycles()
{
    if (s_watchdog_read)
        return s_watchdog;
    s_watchdog_read = 1;
    // Setting the default again matters on a reread: if the variable has since been removed or
    // made invalid, the earlier lowered limit must not survive.
    s_watchdog = 8000000;
    const char* text = psx_env_value("PSX_RENDER_PASS_WATCHDOG");
    if (text && *text) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(text, &end, 10);
        // The whole text must be a decimal number in range, so the variable can lower the limit
        // but not raise it: 5000 is taken, while 5000x, 999 and 8000000 leave the default.
        if (end && *end == '\0' && v >= 1000 && v <= 7999999) {
            s_watchdog = v;
            std::fprintf(stderr,
                         "kivrel: render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n", v);
        }
    }
    return s_watchdog;
}

void watchdog_reread() { s_watchdog_read = 0; }

void watchdog_overrun(u64) { transaction_watchdog_fired(); }

// Compares a chosen part of the nesting words. The current DMA channel and its registers, the
// resume PC, the pending load, the overlay progress word and the render pose may differ and the
// result is still 1.
int nesting_balanced()
{
    NestingWords now;
    read_nesting(&now);
    const NestingWords& cp = s_cp.nesting;
    return now.call_unit_depth == cp.call_unit_depth && now.dma_exec_depth == cp.dma_exec_depth &&
           now.host_store_depth == cp.host_store_depth && now.dirty_interp_active == cp.dirty_interp_active &&
           now.exec_phase == cp.exec_phase && now.precise_mode == cp.precise_mode &&
           now.overlay_depth == cp.overlay_depth && now.overlay_flush == cp.overlay_flush &&
           now.span_lo == cp.span_lo && now.span_hi == cp.span_hi &&
           std::memcmp(&now.mod_entry, &cp.mod_entry, sizeof now.mod_entry) == 0 &&
           now.host_call_depth == cp.host_call_depth;
}

namespace {

// Builds a comma-separated list in a fixed buffer of `cap` bytes, terminator included; `len` stays
// below `cap`.
struct Detail {
    char* text;
    size_t cap;
    size_t len;
    int items;
    void add(const char* format, long long a = 0, long long b = 0)
    {
        char item[64];
        // Both numbers are always passed; formats that use one or none ignore the rest. Text
        // beyond 63 characters is cut.
        std::snprintf(item, sizeof item, format, a, b);
        const int n = std::snprintf(text + len, cap - len, "%s%s", items ? ", " : "", item);
        // snprintf returns the length it wanted, not what fitted. With cap 100 and len 90, a
        // 20-character item sets len to 99, and later items then write just the terminator.
        if (n > 0)
            len = len + static_cast<size_t>(n) < cap ? len + static_cast<size_t>(n) : cap - 1;
        items++;
    }
};

}  // namespace

// Writes what differs from the checkpoint into the transaction's abort detail and returns the
// number of differences, counting items cut for space. 0 leaves an empty string.
int nesting_describe(i32 saved_cycle_deferral)
{
    NestingWords now;
    read_nesting(&now);
    const NestingWords& cp = s_cp.nesting;
    Detail d = {transaction_abort_detail(), kRenderPassAbortDetail, 0, 0};
    d.text[0] = '\0';
    // The deferral is not among the nesting words, so the caller supplies the value it saved.
    if (g_psx_cyc_bb_defer != saved_cycle_deferral)
        d.add("cycle deferral %+lld", static_cast<long long>(g_psx_cyc_bb_defer) - saved_cycle_deferral);
    // Signed changes are shown as now minus saved: a depth of 3 against a saved 1 reads "call unit
    // +2". Widening first keeps the subtraction from overflowing.
    if (now.call_unit_depth != cp.call_unit_depth)
        d.add("call unit %+lld", static_cast<long long>(now.call_unit_depth) - cp.call_unit_depth);
    if (now.overlay_depth != cp.overlay_depth)
        d.add("shard stack %+lld", static_cast<long long>(now.overlay_depth) - cp.overlay_depth);
    if (now.overlay_flush != cp.overlay_flush)
        d.add("shard cycle hook");
    if (now.dma_exec_depth != cp.dma_exec_depth)
        d.add("DMA depth %+lld", static_cast<long long>(now.dma_exec_depth) - cp.dma_exec_depth);
    if (now.host_store_depth != cp.host_store_depth)
        d.add("host store depth %+lld", static_cast<long long>(now.host_store_depth) - cp.host_store_depth);
    if (now.dirty_interp_active != cp.dirty_interp_active)
        d.add("interpreter flag");
    if (now.precise_mode != cp.precise_mode)
        d.add("precise flag");
    if (now.exec_phase != cp.exec_phase)
        d.add("exec phase %lld->%lld", now.exec_phase, cp.exec_phase);
    // A pending load is reported here although nesting_balanced does not test it, so it can appear
    // beside the difference that caused the call.
    if (std::memcmp(&now.ld_delay, &cp.ld_delay, sizeof now.ld_delay) != 0)
        d.add("pending load");
    // The mod entry context is opaque here: its first word is the entry depth, then the owner and the
    // completion context.
    i32 depth_now, depth_cp;
    // Copied out because the context is a plain byte array with no promise of alignment for an
    // i32.
    std::memcpy(&depth_now, now.mod_entry.bytes, 4);
    std::memcpy(&depth_cp, cp.mod_entry.bytes, 4);
    if (depth_now != depth_cp)
        d.add("mod entries %+lld", static_cast<long long>(depth_now) - depth_cp);
    if (std::memcmp(now.mod_entry.bytes + 8, cp.mod_entry.bytes + 8, 8) != 0)
        d.add("mod owner");
    // The offsets used here reach byte 31, so a change to the context's layout must be carried
    // over to these comparisons.
    if (std::memcmp(now.mod_entry.bytes + 16, cp.mod_entry.bytes + 16, 16) != 0)
        d.add("mod completion context");
    if (now.host_call_depth != cp.host_call_depth)
        d.add("host adapter depth %llu->%llu", static_cast<u32>(cp.host_call_depth),
              static_cast<u32>(now.host_call_depth));
    if (now.span_lo != cp.span_lo || now.span_hi != cp.span_hi)
        d.add("guest span");
    return d.items;
}

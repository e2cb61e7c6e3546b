#include "core/bus.h"

#include <cstring>

#include "core/bios_image.h"
#include "core/code_tracking.h"
#include "core/device_trace.h"
#include "core/diag_rings.h"
#include "core/env.h"
#include "core/execution_hooks.h"
#include "core/frame_count.h"
#include "core/interrupt_state.h"
#include "core/load_timing.h"
#include "core/memory.h"
#include "core/mmio.h"
#include "core/mod_arenas.h"
#include "core/service_debug.h"
#include "core/service_framegen.h"
#include "core/service_overlays.h"
#include "psx_guest_position.h"
#include "psx_memory_map.h"
#include "psx_ram_store.h"

int g_dma_exec_depth = 0;
u32 g_dma_initiator_pc = 0;
int g_dma_cur_ch = -1;
u32 g_dma_cur_madr = 0;
u32 g_dma_cur_bcr = 0;
void (*g_bus_transfer_store_note)(u32) = nullptr;
void (*g_bus_store_watch)(u32, u32, u32) = nullptr;
int g_host_store_depth = 0;
u32 g_psx_store_special = 0;
u32 g_psx_store_modes = 0;
u32 g_psx_store_special_or_mode = 0;
u64 g_guest_store_count = 0;
u64 g_kseg2_ignored_reads = 0;
u64 g_kseg2_ignored_writes = 0;
u64 g_render_pass_dropped_writes[6];
int g_psx_track_last_store = 0;
u32 g_guest_last_store_addr = 0;
u32 g_guest_last_store_val = 0;
D44Record g_d44_ring[32];
u64 g_d44_seq = 0;

static int s_ls_op_active = 0;
static int s_vrek_evcb_protect = -1;
u32 g_psx_store_special_but_transfer = 0;

namespace {

constexpr u32 kSrIsolateCache = 1u << 16;
constexpr u32 kGpuArenaEnd = 0x01000000;

template <unsigned W>
inline u32 load_w(const u8* p)
{
    if constexpr (W == 4)
        return psx_load_le32(p);
    else if constexpr (W == 2)
        return psx_load_le16(p);
    else
        return *p;
}

template <unsigned W>
inline void store_w(u8* p, u32 v)
{
    if constexpr (W == 4)
        psx_store_le32(p, v);
    else if constexpr (W == 2)
        psx_store_le16(p, static_cast<u16>(v));
    else
        *p = static_cast<u8>(v);
}

// The access [offset, offset + width) lies wholly below the arena's used size.
inline bool arena_fits(u32 offset, u32 width, u32 used) { return offset <= used && used - offset >= width; }

inline bool transfer_or_host_store() { return g_dma_exec_depth > 0 || g_host_store_depth > 0; }

inline bool cache_isolated() { return sr_ptr && (*sr_ptr & kSrIsolateCache) && !transfer_or_host_store(); }

// With the data cache isolated a store reaches only the cache: the instruction-cache model sees it, and
// when the scratchpad is mapped but the cache is not (cache_ctrl bits 7 and 0), the scratchpad bytes.
void isolated_cache_store(u32 address, u32 value, u32 width)
{
    if (g_ls_mode == LS_MODE_RECORD)
        core_execution_lockstep_unreplayable();
    psx_icache_isc_store(cache_ctrl, address, value);
    if ((cache_ctrl & 0x81) == 0x80)
        for (u32 i = 0; i < width; i++)
            scratchpad[(address + i) & 0x3FF] = static_cast<u8>(value >> (8 * i));
}

inline u32 ram_word(u32 offset) { return psx_load_le32(ram + (offset & g_psx_ram_mask)); }

template <unsigned W>
u32 read_outside_ram(u32 p)
{
    // The I/O window first: a wait loop polls its registers thousands of times a frame.
    if (p >= PSX_IO_BASE && p <= PSX_IO_END) {
        if constexpr (W == 4)
            return mmio_read32(p);
        else if constexpr (W == 2)
            return mmio_read16(p);
        else
            return mmio_read8(p);
    }
    if (p < kGpuArenaEnd) {
        u32 off = p - PSX_GPU_DMA_ARENA_PHYS;
        return arena_fits(off, W, mod_gpu_dma_memory_used) ? load_w<W>(mod_gpu_dma_memory + off) : 0;
    }
    if ((p & 0x1F800000) == PSX_EXP1_BASE) {
        u32 off = p - PSX_EXP1_BASE;
        if (arena_fits(off, W, mod_memory_used))
            return load_w<W>(mod_memory + off);
        return W == 4 ? 0xFFFFFFFFu : W == 2 ? 0xFFFFu : 0xFFu;
    }
    if ((p & 0x1FFFFC00) == PSX_SCRATCHPAD_BASE)
        return load_w<W>(scratchpad + (p & 0x3FF));
    if ((p & 0x1FF80000) == PSX_BIOS_BASE)
        return load_w<W>(bios_rom + (p & (PSX_BIOS_ROM_SIZE - 1)));
    return 0;
}

template <unsigned W>
inline u32 read_raw(u32 address)
{
    if constexpr (W == 4)
        if (address == PSX_CACHE_CTRL_ADDR)
            return cache_ctrl;
    if (address >= PSX_KSEG2_BASE) {
        g_kseg2_ignored_reads++;
        return 0;
    }
    u32 p = address & PSX_PHYS_MASK;
    if (p < PSX_RAM_BUFFER_SIZE) {
        u32 off = p & g_psx_ram_mask;
        u32 v = load_w<W>(ram + off);
        if constexpr (W == 4)
            if (g_ram_read_watch_active)
                core_service_trace_ram_read_watch(off, v);
        return v;
    }
    return read_outside_ram<W>(p);
}

// Stores the recompiled retail kernel makes into low memory after the game has started that would
// clobber what the game keeps there.
bool low_memory_store_guarded(u32 off)
{
    if (off >= 16 || !fntrace_is_game_started())
        return false;
    u32 pc = g_debug_last_store_pc;
    if (pc == 0x00000F00 && psx_scph1001_kernel_intact(0x00F00, 0x10A00))
        return true;
    if (off != 0)
        return false;
    switch (pc) {
    case 0x80012434:
    case 0x800125AC:
    case 0xBFC04E90:
    case 0xBFC04EF0:
    case 0xBFC05164:
    case 0xBFC0D634:
        return true;
    case 0x80056EB4:
        return psx_scph1001_kernel_intact(0x56EB4, 0x3EEB4);
    case 0x800585E4:
        return psx_scph1001_kernel_intact(0x585E4, 0x405E4);
    case 0x80058788:
        return psx_scph1001_kernel_intact(0x58788, 0x40788);
    case 0x80059C50:
        return psx_scph1001_kernel_intact(0x59C50, 0x41C50);
    default:
        return false;
    }
}

// Keeps an already delivered memory-card event from being set back to active: the words around the
// target are the class, status, mode and spec words of a kernel event control block.
bool card_event_store_guarded(u32 t, u32 value)
{
    if (s_vrek_evcb_protect < 0)
        s_vrek_evcb_protect = psx_env_begins_with("PSX_VREK_CARD_EVCB_PROTECT", '1') ? 1 : 0;
    if (!s_vrek_evcb_protect || value != 0x2000 || t < 4 || t > 0x7FFFF7)
        return false;
    if (!fntrace_is_game_started() || g_debug_last_store_pc != 0x00001CE4 ||
        !psx_scph1001_kernel_intact(0x01CE4, 0x117E4))
        return false;
    if (ram_word(t - 4) != 0xF0000011 || ram_word(t) != 0x4000 || ram_word(t + 8) != 0x2000)
        return false;
    u32 spec = ram_word(t + 4);
    return spec == 0x0004 || spec == 0x0100 || spec == 0x0200 || spec == 0x2000 || spec == 0x8000;
}

// An executed or overlay-watched page holds the byte at `off`.
inline bool ram_page_watched(u32 off)
{
    const u32 page = off >> 12;
    return ((g_dirty_ram_exec_page_bitmap[page >> 5] | g_overlay_watch_bitmap[page >> 5]) >> (page & 31)) & 1;
}

void ram_store_hooks(u32 off, u32 value, u32 width)
{
    // Stands for the calls below while no trace, card watch, transfer or host store is on (the special
    // word): only the kernel's pages, the game-text guard and the page watches can act then, and the
    // watches' page is tested once before their work.
    if (g_psx_store_special == 0) {
        if (off <= 0xFFFF)
            dirty_ram_mark_kernel_write(off);
        text_guard_note_write(off, value, width);
        if (ram_page_watched(off))
            overlay_watch_note_write(off, width);
        return;
    }
    u32 pc = (g_dma_exec_depth > 0 && g_dma_initiator_pc != 0) ? g_dma_initiator_pc : g_debug_last_store_pc;
    core_execution_parity_write(off, width, pc);
    card_data_writes_check(off, value, width);
    dirty_ram_mark_kernel_write(off);
    text_guard_note_write(off, value, width);
    overlay_watch_note_write(off, width);
    if (transfer_or_host_store() && g_bus_transfer_store_note)
        g_bus_transfer_store_note(off);
}

template <unsigned W>
inline void io_store(u32 p, u32 value)
{
    if constexpr (W == 4)
        mmio_write32(p, value);
    else if constexpr (W == 2)
        mmio_write16(p, static_cast<u16>(value));
    else
        mmio_write8(p, static_cast<u8>(value));
}

template <unsigned W>
void write_outside_ram(u32 p, u32 value)
{
    if (p < kGpuArenaEnd) {
        u32 off = p - PSX_GPU_DMA_ARENA_PHYS;
        if (arena_fits(off, W, mod_gpu_dma_memory_used))
            store_w<W>(mod_gpu_dma_memory + off, value);
        return;
    }
    if ((p & 0x1F800000) == PSX_EXP1_BASE) {
        u32 off = p - PSX_EXP1_BASE;
        if (arena_fits(off, W, mod_memory_used))
            store_w<W>(mod_memory + off, value);
        return;
    }
    if ((p & 0x1FFFFC00) == PSX_SCRATCHPAD_BASE) {
        if (transfer_or_host_store() && g_bus_transfer_store_note)
            g_bus_transfer_store_note(p);
        store_w<W>(scratchpad + (p & 0x3FF), value);
        return;
    }
    if (p >= PSX_IO_BASE && p <= PSX_IO_END)
        io_store<W>(p, value);
}

template <unsigned W>
void write_raw(u32 address, u32 value)
{
    g_guest_store_count++;
    if (g_psx_track_last_store) {
        g_guest_last_store_addr = W == 4 ? address : 0xFFFFFFFFu;
        if constexpr (W == 4)
            g_guest_last_store_val = value;
    }
    if (cache_isolated()) {
        isolated_cache_store(address, value, W);
        return;
    }
    if (address >= PSX_KSEG2_BASE) {
        if (W == 4 && address == PSX_CACHE_CTRL_ADDR)
            cache_ctrl = value;
        else
            g_kseg2_ignored_writes++;
        return;
    }
    u32 p = address & PSX_PHYS_MASK;
    if (p >= PSX_RAM_BUFFER_SIZE) {
        write_outside_ram<W>(p, value);
        return;
    }
    u32 off = p & g_psx_ram_mask;
    if constexpr (W == 4) {
        if (low_memory_store_guarded(off) || card_event_store_guarded(off, value))
            return;
        if (off == 0x00079D44)
            d44_note(psx_load_le32(ram + off), value);
    }
    ram_store_hooks(off, value, W);
    store_w<W>(ram + off, value);
}

// A guest store while nothing that hooked_write and write_raw test is on (psx_ram_stores_plain: no overlay
// flush pending, render pass, lockstep run, shard recording, transfer, trace, store tracker or isolated
// cache): what those two would do then, their tests made once. Into RAM past its first 16 bytes and off
// the debugger's word, where the word is not the card event's guarded value: the page hooks stay (the
// kernel's pages, the game text's guard, the executed and overlay-watched pages), so the guest sees the
// same. Into the I/O window, while no test watches the bus: straight to the register's device, which
// brings the devices up first as every I/O access does (an interrupt's acknowledge, the GPU's ports, the
// transfer and serial registers are stored to many times a frame).
template <unsigned W>
inline bool store_quiet(u32 address, u32 value)
{
    if (!psx_ram_stores_plain() || address >= PSX_KSEG2_BASE)
        return false;
    const u32 p = address & PSX_PHYS_MASK;
    if (p >= PSX_RAM_BUFFER_SIZE) {
        if (p - PSX_IO_BASE > PSX_IO_END - PSX_IO_BASE || g_bus_store_watch)
            return false;
        g_guest_store_count++;
        io_store<W>(p, value);
        return true;
    }
    // write_raw's own guards act only on the first 16 bytes, on the card event's value and on the
    // debugger's word.
    const u32 off = p & g_psx_ram_mask;
    if (off < 16 || (W == 4 && (value == 0x2000u || off == 0x00079D44)))
        return false;
    // A test's watch of the bus sees the kernel's pages and the debugger's word page, as it sees I/O.
    const bool kernel = off <= 0xFFFF;
    if ((kernel || (off >> 12) == 0x79) && g_bus_store_watch)
        return false;
    g_guest_store_count++;
    if (kernel)
        dirty_ram_mark_kernel_write(off);
    text_guard_note_store<W>(off, value);
    if (ram_page_watched(off))
        overlay_watch_note_write(off, W);
    store_w<W>(ram + off, value);
    return true;
}

// A transfer's store into RAM while nothing else that hooked_write_full and write_raw test is on (the
// special word holds the transfer alone; no lockstep run, store tracker or bus watch): what those two and
// ram_store_hooks would do then, their tests made once. The guards of write_raw and the debugger's word
// take the long way, as in store_quiet. A disc's sectors reach RAM this way, a word at a time.
template <unsigned W>
inline bool transfer_store_quiet(u32 address, u32 value)
{
    if (g_psx_store_special_but_transfer != 0 || g_dma_exec_depth <= 0 || (g_ls_mode | g_psx_track_last_store) != 0 ||
        g_bus_store_watch || address >= PSX_KSEG2_BASE)
        return false;
    const u32 p = address & PSX_PHYS_MASK;
    if (p >= PSX_RAM_BUFFER_SIZE)
        return false;
    const u32 off = p & g_psx_ram_mask;
    if (off < 16 || (W == 4 && (value == 0x2000u || off == 0x00079D44)))
        return false;
    g_guest_store_count++;
    if (off <= 0xFFFF)
        dirty_ram_mark_kernel_write(off);
    text_guard_note_store<W>(off, value);
    if (ram_page_watched(off))
        overlay_watch_note_write(off, W);
    if (g_bus_transfer_store_note)
        g_bus_transfer_store_note(off);
    store_w<W>(ram + off, value);
    return true;
}

inline bool lockstep_records_access()
{
    return g_ls_mode == LS_MODE_RECORD && !s_ls_op_active && !g_ls_suppress_record && g_dma_exec_depth == 0;
}

// A read while a lockstep run or a data-shard capture watches the bus. Out of line, so that the plain read
// below takes no stack frame for it.
template <unsigned W>
[[gnu::noinline]] u32 hooked_read_watched(u32 address)
{
    if (g_ls_mode == LS_MODE_REPLAY)
        return core_execution_lockstep_read(address, W, 0);
    if (W != 1 && g_ds_recording && g_dma_exec_depth == 0 && !psx_get_in_exception())
        core_execution_shard_read(address, W);
    if (!lockstep_records_access())
        return read_raw<W>(address);
    s_ls_op_active = 1;
    u32 v = read_raw<W>(address);
    s_ls_op_active = 0;
    if (!psx_get_in_exception())
        core_execution_lockstep_read(address, W, v);
    return v;
}

// With neither watching, the read as it stands, in one test: a wait loop polls its I/O registers this
// way some 2,000 times a frame.
template <unsigned W>
inline u32 hooked_read(u32 address)
{
    if ((g_ls_mode | g_ds_recording) == 0) [[likely]]
        return read_raw<W>(address);
    return hooked_read_watched<W>(address);
}

// Every store that store_quiet does not take. Out of line, so that the quiet store saves and restores
// none of the registers this path needs.
template <unsigned W>
[[gnu::noinline]] void hooked_write_full(u32 address, u32 value)
{
    if (transfer_store_quiet<W>(address, value))
        return;
    if (g_bus_store_watch) [[unlikely]]
        g_bus_store_watch(address, value, W);
    if (g_overlay_flush_pending_cycles)
        g_overlay_flush_pending_cycles();
    if (g_psx_render_pass_active) {
        render_pass_store(address, value, W);
        return;
    }
    if (g_ls_mode == LS_MODE_REPLAY) {
        core_execution_lockstep_write(address, W, value);
        return;
    }
    if (W != 1 && g_ds_recording) {
        if (g_dma_exec_depth > 0)
            core_execution_shard_dma_write();
        else if (!psx_get_in_exception())
            core_execution_shard_write(address, W);
    }
    if (!lockstep_records_access()) {
        write_raw<W>(address, value);
        return;
    }
    if (!psx_get_in_exception())
        core_execution_lockstep_write(address, W, value);
    s_ls_op_active = 1;
    write_raw<W>(address, value);
    s_ls_op_active = 0;
}

template <unsigned W>
inline void hooked_write(u32 address, u32 value)
{
    if (!store_quiet<W>(address, value))
        hooked_write_full<W>(address, value);
}

}  // namespace

bool psx_scph1001_kernel_intact(u32 ram_phys, u32 rom_offset)
{
    return psx_bios_image.crc32 == PSX_BIOS_CRC32_SCPH1001 &&
           ram_word(ram_phys) == psx_load_le32(bios_rom + (rom_offset & (PSX_BIOS_ROM_SIZE - 4)));
}

u32 psx_read_word(u32 address) { return hooked_read<4>(address); }
u16 psx_read_half(u32 address) { return static_cast<u16>(hooked_read<2>(address)); }
u8 psx_read_byte(u32 address) { return static_cast<u8>(hooked_read<1>(address)); }
void psx_write_word(u32 address, u32 value) { hooked_write<4>(address, value); }
bool psx_transfer_store_word(u32 address, u32 value) { return transfer_store_quiet<4>(address, value); }
void psx_write_half(u32 address, u16 value) { hooked_write<2>(address, value); }
void psx_write_byte(u32 address, u8 value) { hooked_write<1>(address, value); }

u32 psx_guest_read_word(u32 address) { return psx_read_word(address); }
u16 psx_guest_read_half(u32 address) { return psx_read_half(address); }
u8 psx_guest_read_byte(u32 address) { return psx_read_byte(address); }

u32 psx_read_word_raw(u32 address) { return read_raw<4>(address); }
u16 psx_read_half_raw(u32 address) { return static_cast<u16>(read_raw<2>(address)); }
u8 psx_read_byte_raw(u32 address) { return static_cast<u8>(read_raw<1>(address)); }
void psx_write_word_raw(u32 address, u32 value) { write_raw<4>(address, value); }
void psx_write_half_raw(u32 address, u16 value) { write_raw<2>(address, value); }
void psx_write_byte_raw(u32 address, u8 value) { write_raw<1>(address, value); }
u32 psx_peek_word_untraced(u32 address) { return psx_read_word_raw(address); }

void psx_store_special_refresh()
{
    g_psx_store_special_but_transfer = static_cast<u32>(g_ds_recording | g_psx_render_pass_active | g_host_store_depth |
                                                        g_parity_trace_armed | g_card_data_writes_armed) |
                                       (g_overlay_flush_pending_cycles != nullptr);
    g_psx_store_modes = static_cast<u32>(g_ls_mode | g_psx_track_last_store);
    psx_store_special_transfer_refresh();
}

static void host_store_enter()
{
    g_host_store_depth++;
    psx_store_special_refresh();
}

static void host_store_leave()
{
    g_host_store_depth--;
    psx_store_special_refresh();
}

void psx_host_write_word(u32 address, u32 value)
{
    host_store_enter();
    psx_write_word(address, value);
    host_store_leave();
}

void psx_host_write_half(u32 address, u16 value)
{
    host_store_enter();
    psx_write_half(address, value);
    host_store_leave();
}

void psx_host_write_byte(u32 address, u8 value)
{
    host_store_enter();
    psx_write_byte(address, value);
    host_store_leave();
}

void d44_note(u32 old_value, u32 new_value)
{
    D44Record& r = g_d44_ring[g_d44_seq & 31];
    r.seq = g_d44_seq;
    r.new_value = new_value;
    r.old_value = old_value;
    r.store_pc = g_debug_last_store_pc;
    r.dma_depth = g_dma_exec_depth;
    r.dma_channel = static_cast<u32>(g_dma_cur_ch);
    r.dma_madr = g_dma_cur_madr;
    r.dma_bcr = g_dma_cur_bcr;
    r.frame = static_cast<u32>(s_frame_count);
    g_d44_seq++;
}

// Writes the bytes of a store straight into an arena page after journalling it for the rollback.
// When the journal cannot grow the store is dropped.
static void render_pass_arena_store(int arena, u8* base, u32 off, u32 value, u32 size)
{
    if (!mod_arenas_journal_range(arena, off, size))
        return;
    for (u32 i = 0; i < size; i++)
        base[off + i] = static_cast<u8>(value >> (8 * i));
}

void render_pass_store(u32 address, u32 value, u32 size)
{
    if (address < PSX_KSEG2_BASE) {
        u32 p = address & PSX_PHYS_MASK;
        if (p >= PSX_RAM_BUFFER_SIZE) {  // neither RAM nor its mirrors
            if (p < kGpuArenaEnd && arena_fits(p - PSX_GPU_DMA_ARENA_PHYS, size, mod_gpu_dma_memory_used)) {
                render_pass_arena_store(MOD_ARENA_GPU_DMA, mod_gpu_dma_memory, p - PSX_GPU_DMA_ARENA_PHYS, value, size);
                return;
            }
            if ((p & 0x1F800000) == PSX_EXP1_BASE && arena_fits(p - PSX_EXP1_BASE, size, mod_memory_used)) {
                render_pass_arena_store(MOD_ARENA_MEMORY, mod_memory, p - PSX_EXP1_BASE, value, size);
                return;
            }
        }
    }
    RenderPassTarget target = {ram, g_psx_ram_size, scratchpad, PSX_SCRATCHPAD_SIZE, 0, render_pass_mmio_write};
    if (cache_isolated()) {
        target.isolated = 1;
        isolated_cache_store(address, value, size);
    }
    int cls = core_service_render_pass_store_to(&target, address, value, size);
    if (cls >= 0 && cls < RP_DROP_CLASSES)
        g_render_pass_dropped_writes[cls]++;
}

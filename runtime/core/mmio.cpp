#include "core/mmio.h"

#include "cdrom/cdrom.h"
#include "core/bus.h"
#include "core/cycles.h"
#include "core/guest_tty.h"
#include "core/interrupt_check.h"
#include "core/mod_arenas.h"
#include "core/service_hooks.h"
#include "devices/dma.h"
#include "devices/interrupts.h"
#include "devices/mdec.h"
#include "devices/memcard_protocol.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "gpu/gp0.h"
#include "gpu/gpu_regs.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "spu/spu.h"

u64 g_mmio_access_count = 0;
u64 g_shadow_mmio_hits = 0;
i32 g_shadow_mmio_watch = 0;
u64 g_io_openbus_reads = 0;
u64 g_io_openbus_writes = 0;
u64 g_vblank_ack_count = 0;

static ImaskTraceRecord imask_trace[IMASK_TRACE_SIZE];
static u32 imask_trace_idx = 0;
static u32 imask_trace_count = 0;
static u64 imask_bit7_set_count = 0;
static u64 imask_bit7_clear_count = 0;

namespace {

// The byte register of expansion region 2 that the BIOS writes its console characters to.
constexpr u32 kCharacterPort = 0x1F802080;

inline bool in_range(u32 a, u32 lo, u32 hi) { return a >= lo && a <= hi; }

// Bit position of the lane an access of width W at `a` occupies in its 32-bit register.
template <unsigned W>
inline u32 lane_shift(u32 a)
{
    return W == 4 ? 0 : W == 2 ? 8 * (a & 2) : 8 * (a & 3);
}

template <unsigned W>
inline u32 lane_mask(u32 a)
{
    return W == 4 ? 0xFFFFFFFFu : (W == 2 ? 0xFFFFu : 0xFFu) << lane_shift<W>(a);
}

template <unsigned W>
inline u32 lane_of(u32 word, u32 a)
{
    return W == 4 ? word : (word >> lane_shift<W>(a)) & (W == 2 ? 0xFFFFu : 0xFFu);
}

inline u32 open_bus_read()
{
    g_io_openbus_reads++;
    return 0;
}

inline void open_bus_write() { g_io_openbus_writes++; }

template <unsigned W>
u32 decode_read(u32 a)
{
    if (a <= 0x1F80103F)
        return lane_of<W>(mem_ctrl[(a - PSX_IO_BASE) >> 2], a);
    if (in_range(a, 0x1F801040, 0x1F80104F))
        return W == 1 ? sio_read(a & 0x1F803FFC) : sio_read(a);
    if (in_range(a, 0x1F801050, 0x1F80105F))
        return W == 1 ? open_bus_read() : sio_read(a);
    if (in_range(a, 0x1F801060, 0x1F801063))
        return lane_of<W>(ram_size_reg, a);
    if (in_range(a, 0x1F801070, 0x1F801073)) {
        // Polling I_STAT is how the guest waits for the serial port, so the poll moves the transfer on.
        if (!g_psx_render_pass_active)
            sio_tick(0);
        return lane_of<W>(i_stat, a);
    }
    if (in_range(a, 0x1F801074, 0x1F801077))
        return lane_of<W>(i_mask, a);
    if (in_range(a, 0x1F801080, 0x1F8010FF))
        return W == 4 ? dma_read(a) : lane_of<W>(dma_read(a & 0x1F8010FC), a);
    if (in_range(a, 0x1F801100, 0x1F80112F))
        return W == 1 ? open_bus_read() : timers_read(a);
    if (in_range(a, 0x1F801800, 0x1F801803))
        return W == 2 ? open_bus_read() : cdrom_read(a);
    if (a == 0x1F801810)
        return W == 4 ? gpu_read_gpuread() : open_bus_read();
    if (a == 0x1F801814)
        return W == 4 ? gpu_read_gpustat() : open_bus_read();
    if (in_range(a, 0x1F801820, 0x1F801827))
        return W == 4 ? mdec_read(a) : lane_of<W>(mdec_read(a & 0x1F801824), a);
    if (in_range(a, 0x1F801C00, 0x1F801FFF))
        return W == 1 ? open_bus_read() : spu_read(a);
    if (in_range(a, 0x1F802000, 0x1F802FFF))
        return W == 2 ? open_bus_read() : 0;
    return open_bus_read();
}

template <unsigned W>
u32 io_read(u32 a)
{
    if (g_psx_render_pass_active && !core_service_render_pass_mmio_read_allowed(a, W))
        return 0;
    psx_devices_mmio_sync();
    g_mmio_access_count++;
    g_shadow_mmio_hits += static_cast<u64>(static_cast<s64>(g_shadow_mmio_watch));
    u32 v = decode_read<W>(a);
    core_service_trace_mmio_read(a, v, W);
    return v;
}

// A 0 written to one of bits 0-10 acknowledges that request; 1 bits and bits 11-31 change nothing.
void interrupt_acknowledge(u32 v, u32 m)
{
    u32 old = i_stat;
    i_stat = old & (v | ~m | 0xFFFFF800u);
    if ((old & 1) && !(i_stat & 1))
        g_vblank_ack_count++;
    psx_irq_refresh_cause_ip2();
}

void gp0_port_write(u32 value)
{
    // The SCPH-1001 kernel feeds GP0 from a packet whose address is in a0; tell the GPU which one.
    CPUState* cpu = debug_cpu_ptr;
    if (cpu && g_debug_last_store_pc == 0x80050B1C && psx_scph1001_kernel_intact(0x50B1C, 0x38B1C))
        gpu_set_gp0_source(psx_gpu_packet_key(cpu->gpr[4] - 4));
    else
        gpu_set_gp0_source(0x1F801810);
    gpu_write_gp0(value);
}

template <unsigned W>
void decode_write(u32 a, u32 value)
{
    const u32 m = lane_mask<W>(a);
    const u32 v = W == 4 ? value : value << lane_shift<W>(a);
    if (a <= 0x1F80103F) {
        u32& r = mem_ctrl[(a - PSX_IO_BASE) >> 2];
        r = (r & ~m) | (v & m);
    } else if (in_range(a, 0x1F801040, 0x1F80105F)) {
        sio_write(W == 1 ? a & 0x1F80105C : a, value);
    } else if (in_range(a, 0x1F801060, 0x1F801063)) {
        ram_size_reg = (ram_size_reg & ~m) | (v & m);
    } else if (in_range(a, 0x1F801070, 0x1F801073)) {
        interrupt_acknowledge(v, m);
    } else if (in_range(a, 0x1F801074, 0x1F801077)) {
        interrupt_write_mask_masked(v, m, static_cast<u8>(W * 8));
    } else if (in_range(a, 0x1F801080, 0x1F8010FF)) {
        if (W == 4)
            dma_write(a, value);
        else
            dma_write_masked(a & 0x1F8010FC, v, m);
    } else if (in_range(a, 0x1F801100, 0x1F80112F)) {
        if (W == 1) {
            u32 reg = a & 0x1F80113C;
            timers_write(reg, (timers_read(reg) & ~m) | (v & m));
        } else {
            timers_write(a, value);
        }
    } else if (in_range(a, 0x1F801800, 0x1F801803)) {
        if (W == 2)
            open_bus_write();
        else
            cdrom_write(a, value);
    } else if (a == 0x1F801810) {
        if (W == 4)
            gp0_port_write(value);
        else
            open_bus_write();
    } else if (a == 0x1F801814) {
        if (W == 4)
            gpu_write_gp1(value);
        else
            open_bus_write();
    } else if (in_range(a, 0x1F801820, 0x1F801827)) {
        if (W == 4) {
            mdec_write(a, value);
        } else {
            // The MDEC registers take whole words: merge the lane into the register's current value.
            u32 reg = a & 0x1F801824;
            mdec_write(reg, (mdec_read(reg) & ~m) | (v & m));
        }
    } else if (in_range(a, 0x1F801C00, 0x1F801FFF)) {
        if (W == 1)
            open_bus_write();
        else
            spu_write(a, value);
    } else if (in_range(a, 0x1F802000, 0x1F802FFF)) {
        if (W == 2)
            open_bus_write();
        else if (W == 1 && a == kCharacterPort)
            psx_guest_tty_putchar(static_cast<int>(value & 0xFF));
    } else {
        open_bus_write();
    }
}

template <unsigned W>
void io_write(u32 a, u32 value)
{
    if (in_range(a, 0x1F801070, 0x1F801073))
        psx_devices_mmio_sync_acknowledge();
    else
        psx_devices_mmio_sync();
    g_mmio_access_count++;
    g_shadow_mmio_hits += static_cast<u64>(static_cast<s64>(g_shadow_mmio_watch));
    core_service_trace_mmio_write(a, value, W);
    decode_write<W>(a, value);
    // A register write can schedule a device event (a timer mode, a drive command): the deadline taken
    // before the write may now be too late. An I_STAT acknowledge schedules none and no device's next
    // event reads I_STAT, so the deadline the sync above took still stands.
    if (!g_psx_guest_time_frozen && !in_range(a, 0x1F801070, 0x1F801073))
        psx_devices_recompute_deadline();
}

}  // namespace

u32 mmio_read32(u32 address) { return io_read<4>(address); }
u16 mmio_read16(u32 address) { return static_cast<u16>(io_read<2>(address)); }
u8 mmio_read8(u32 address) { return static_cast<u8>(io_read<1>(address)); }
void mmio_write32(u32 address, u32 value) { io_write<4>(address, value); }
void mmio_write16(u32 address, u16 value) { io_write<2>(address, value); }
void mmio_write8(u32 address, u8 value) { io_write<1>(address, value); }

void render_pass_mmio_write(u32 address, u32 value, u32 size)
{
    if (size == 2)
        mmio_write16(address, static_cast<u16>(value));
    else if (size == 4)
        mmio_write32(address, value);
    else
        mmio_write8(address, static_cast<u8>(value));
}

void interrupt_write_mask_masked(u32 value, u32 lane, u8 width)
{
    u32 old = i_mask;
    u32 now = ((old & ~lane) | (value & lane)) & 0x7FF;
    i_mask = now;
    ImaskTraceRecord& r = imask_trace[imask_trace_idx];
    r.old_mask = old;
    r.new_mask = now;
    r.func_addr = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.width_bits = width;
    r.bit7_enabled = (lane & 0x80) && (value & 0x80) && !(old & 0x80);
    r.bit7_cleared = (old & 0x80) && !(now & 0x80);
    r.in_exception = psx_get_in_exception();
    imask_trace_idx = (imask_trace_idx + 1) % IMASK_TRACE_SIZE;
    imask_trace_count++;
    imask_bit7_set_count += r.bit7_enabled;
    imask_bit7_clear_count += r.bit7_cleared;
    sio_card_handoff_on_imask(old, now);
    psx_irq_refresh_cause_ip2();
}

const ImaskTraceRecord* memory_get_imask_trace(u32* next_index, u32* count)
{
    if (next_index)
        *next_index = imask_trace_idx;
    if (count)
        *count = imask_trace_count;
    return imask_trace;
}

u64 memory_get_imask_bit7_set_count() { return imask_bit7_set_count; }
u64 memory_get_imask_bit7_clear_count() { return imask_bit7_clear_count; }

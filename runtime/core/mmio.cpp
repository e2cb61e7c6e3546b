#include "core/mmio.h"

#include "core/cycles.h"
#include "core/device_deadlines.h"
#include "core/execution_hooks.h"
#include "core/guest_tty.h"
#include "core/interrupt_state.h"
#include "core/io_registers.h"
#include "core/service_debug.h"
#include "core/service_framegen.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"

u64 g_mmio_access_count = 0;
u64 g_shadow_mmio_hits = 0;
i32 g_shadow_mmio_watch = 0;

namespace {

// The byte register of expansion region 2 that the BIOS writes its console characters to.
constexpr u32 kCharacterPort = 0x1F802080;
constexpr u32 kIStat = 0x1F801070;

inline bool is_i_stat(u32 a) { return a >= kIStat && a <= kIStat + 3; }

template <unsigned W>
u32 io_read(u32 a)
{
    if (g_psx_render_pass_active && !core_service_render_pass_mmio_read_allowed(a, W))
        return 0;
    const IoRegisterRange* r = io_registers_find(a);
    u32 v = 0, behind = 0;
    const bool answered =
        r && r->read_between_events && psx_devices_between_events(&behind) && r->read_between_events(a, W, behind, &v);
    if (!answered)
        psx_devices_mmio_sync();
    g_mmio_access_count++;
    g_shadow_mmio_hits += static_cast<u64>(static_cast<s64>(g_shadow_mmio_watch));
    if (!answered)
        v = r ? r->read(a, W) : io_unassigned_read();
    core_service_trace_mmio_read(a, v, W);
    return v;
}

// The write after the sync: counted, told to a lockstep record, traced and handed to its register. Returns
// the range written, null for none.
template <unsigned W>
[[gnu::always_inline]] inline const IoRegisterRange* io_write_register(u32 a, u32 value)
{
    g_mmio_access_count++;
    g_shadow_mmio_hits += static_cast<u64>(static_cast<s64>(g_shadow_mmio_watch));
    // A replay only compares writes: what a device did with this one would not happen again.
    if (g_shadow_mmio_watch && g_ls_mode == LS_MODE_RECORD)
        core_execution_lockstep_unreplayable();
    core_service_trace_mmio_write(a, value, W);
    const IoRegisterRange* r = io_registers_find(a);
    if (r)
        r->write(a, value, W);
    else
        io_unassigned_write();
    return r;
}

template <unsigned W>
void io_write(u32 a, u32 value)
{
    // An I_STAT acknowledge, a write at every interrupt, schedules no event and no device's next event
    // reads I_STAT, so the slots and the deadline its sync takes still stand after it: the write ends it.
    if (is_i_stat(a)) {
        psx_devices_mmio_sync_acknowledge();
        io_write_register<W>(a, value);
        return;
    }
    psx_devices_mmio_sync();
    const IoRegisterRange* r = io_write_register<W>(a, value);
    // A register write can schedule a device event (a timer mode, a drive command, a transfer that
    // feeds another device): the devices whose next event it can move (the range's own, every one unless
    // it says fewer) post it anew, and the deadline taken before the write may now be too late; a write
    // that reaches no register moves none.
    device_deadlines_repost(r ? r->write_reposts : 0);
    if (!g_psx_guest_time_frozen)
        psx_devices_recompute_deadline();
}

// ---- the registers the machine owns ----

u32 memory_control_read(u32 a, u32 width) { return io_lane_of(mem_ctrl[(a - PSX_IO_BASE) >> 2], a, width); }
void memory_control_write(u32 a, u32 value, u32 width)
{
    u32& word = mem_ctrl[(a - PSX_IO_BASE) >> 2];
    word = io_merge_lane(word, a, value, width);
}

u32 ram_size_read(u32 a, u32 width) { return io_lane_of(ram_size_reg, a, width); }
void ram_size_write(u32 a, u32 value, u32 width) { ram_size_reg = io_merge_lane(ram_size_reg, a, value, width); }

// Expansion region 2: word and byte accesses are dropped silently, halfwords count as unassigned.
u32 expansion2_read(u32, u32 width) { return width == 2 ? io_unassigned_read() : 0; }
void expansion2_write(u32 a, u32 value, u32 width)
{
    if (width == 2)
        io_unassigned_write();
    else if (width == 1 && a == kCharacterPort)
        psx_guest_tty_putchar(static_cast<int>(value & 0xFF));
}

}  // namespace

void mmio_install_core_registers()
{
    static const IoRegisterRange kRanges[] = {
        // None of them reaches a device.
        {"memory control", 0x1F801000, 0x1F80103F, memory_control_read, memory_control_write, nullptr, 0},
        {"RAM size", 0x1F801060, 0x1F801063, ram_size_read, ram_size_write, nullptr, 0},
        {"expansion 2", 0x1F802000, 0x1F802FFF, expansion2_read, expansion2_write, nullptr, 0},
    };
    for (const IoRegisterRange& r : kRanges)
        io_registers_install(r);
}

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

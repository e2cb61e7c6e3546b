#include "devices/interrupts.h"

#include "core/clock_scale.h"
#include "core/cycles.h"
#include "core/device_deadlines.h"
#include "core/device_trace.h"
#include "core/diag_rings.h"
#include "core/env.h"
#include "core/guest_position.h"
#include "core/interrupt_state.h"
#include "core/io_registers.h"
#include "core/service_framegen.h"
#include "devices/device_ports.h"
#include "devices/dma.h"
#include "devices/memcard_protocol.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "psx_memory_map.h"

u64 g_vblank_ack_count = 0;
u64 g_vblank_raise_count = 0;
i32 dispatch_count = 0;

u32* g_psx_irq_cause = nullptr;
static u32 cycles_since_vblank = 0;
static u32 last_sio_seq_seen = 0;
static u64 last_sio_progress_cycle = 0;
static void (*s_midframe_audio_pump)() = nullptr;
static int s_spu_sample_events = -1;

u64 g_spu_sample_deadline_queries, g_spu_sample_mode_rejects, g_spu_sample_pump_null_rejects, g_spu_sample_ctrl_rejects,
    g_spu_sample_enabled_queries, g_spu_sample_service_checks, g_spu_sample_enabled_services,
    g_spu_sample_raw_boundaries, g_spu_sample_deferred_mismatches, g_spu_sample_service_pumps;
u32 g_spu_sample_last_query_phase, g_spu_sample_last_query_delta, g_spu_sample_last_service_phase;

namespace {
constexpr u32 kSpuSampleCycles = 768;

[[gnu::noinline]] void read_spu_sample_events_setting()
{
    const char* v = psx_env_value("PSX_SPU_SAMPLE_EVENTS");
    s_spu_sample_events = (v && v[0] == '0' && v[1] == '\0') ? 0 : 1;
}

// Asked at every device step and event query: the setting is read once.
inline bool spu_sample_events_on()
{
    if (s_spu_sample_events < 0)
        read_spu_sample_events_setting();
    return s_spu_sample_events != 0;
}
}  // namespace

void psx_irq_set_cause_ptr(u32* cause)
{
    g_psx_irq_cause = cause;
    if (cause)
        psx_irq_refresh_cause_ip2();
}

static ImaskTraceRecord imask_trace[IMASK_TRACE_SIZE];
static u32 imask_trace_idx = 0;
static u32 imask_trace_count = 0;
static u64 imask_bit7_set_count = 0;
static u64 imask_bit7_clear_count = 0;

namespace {

constexpr u32 kIStat = 0x1F801070;
constexpr u32 kIMask = 0x1F801074;

u32 i_stat_read(u32 a, u32 width)
{
    // Polling I_STAT is how the guest waits for the serial port, so the poll moves the transfer on.
    if (!g_psx_render_pass_active)
        sio_tick(0);
    return io_lane_of(i_stat, a, width);
}

// A 0 written to one of bits 0-10 acknowledges that request; 1 bits and bits 11-31 change nothing.
void i_stat_write(u32 a, u32 value, u32 width)
{
    const u32 m = io_lane_mask(a, width);
    const u32 v = value << io_lane_shift(a, width);
    u32 old = i_stat;
    i_stat = old & (v | ~m | 0xFFFFF800u);
    if ((old & 1) && !(i_stat & 1))
        g_vblank_ack_count++;
    psx_irq_refresh_cause_ip2();
}

u32 i_mask_read(u32 a, u32 width) { return io_lane_of(i_mask, a, width); }
void i_mask_write(u32 a, u32 value, u32 width)
{
    interrupt_write_mask_masked(value << io_lane_shift(a, width), io_lane_mask(a, width), static_cast<u8>(width * 8));
}

void post_vblank() { device_deadline_post_in(DEVICE_DEADLINE_VBLANK, interrupts_cycles_to_vblank()); }

u32 spu_samples_cycles_to() { return g_spu_sample_events_armed ? psx_spu_sample_event_cycles_to_next() : 0xFFFFFFFF; }

// The interrupt controller has no start-up of its own: its registers, its two slots and its part of the
// device step are installed as the program loads, and its slots are posted anew by whoever moves the frame's cycle count or the sample switch.
struct InstallSlots {
    InstallSlots()
    {
        device_deadlines_install(DEVICE_DEADLINE_VBLANK, "vblank", interrupts_cycles_to_vblank, post_vblank);
        device_deadlines_install(DEVICE_DEADLINE_SPU_SAMPLES, "spu samples", spu_samples_cycles_to,
                                 psx_spu_sample_event_repost);
        io_registers_install({"I_STAT", kIStat, kIStat + 3, i_stat_read, i_stat_write});
        // A mask write can hand a memory-card exchange over, which moves the serial port's event.
        io_registers_install(
            {"I_MASK", kIMask, kIMask + 3, i_mask_read, i_mask_write, nullptr, 1u << DEVICE_DEADLINE_SIO});
        device_steps_install(DEVICE_STEP_INTERRUPTS, "interrupts", interrupts_advance_cycles);
        g_device_steps.serve_scheduled = interrupts_service_scheduled_events;
        g_device_steps.sample_service = psx_spu_sample_event_service;
        g_device_steps.note_sio_progress = interrupts_note_sio_progress;
        g_device_steps.sio_progress_unseen = interrupts_sio_progress_unseen;
    }
} s_install_slots;

}  // namespace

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

void psx_set_midframe_audio_pump(void (*pump)())
{
    s_midframe_audio_pump = pump;
    g_spu_sample_events_armed = pump && spu_sample_events_on() ? 1 : 0;
    psx_spu_sample_event_repost();
}

void psx_spu_sample_event_repost()
{
    // An event on every sample boundary of the guest clock while the pump is armed and the SPU is on.
    const bool on = g_spu_sample_events_armed && (device_port_spu_ctrl() & 0x40);
    device_deadline_post_every(DEVICE_DEADLINE_SPU_SAMPLES, on ? kSpuSampleCycles : 0);
}

void interrupts_reset_sio_progress()
{
    last_sio_seq_seen = sio_get_seq();
    last_sio_progress_cycle = psx_get_cycle_count();
}

void interrupts_sio_progress_get(u32* cycles_since, u32* unseen)
{
    const u64 since = psx_get_cycle_count() - last_sio_progress_cycle;
    *cycles_since = since > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(since);
    *unseen = sio_get_seq() != last_sio_seq_seen ? 1 : 0;
}

void interrupts_sio_progress_set(u32 cycles_since, u32 unseen)
{
    const u64 now = psx_get_cycle_count();
    last_sio_progress_cycle = cycles_since > now ? 0 : now - cycles_since;
    last_sio_seq_seen = sio_get_seq() - (unseen ? 1 : 0);
    // Progress left to note is something the scheduled events must see: what was worked out from the
    // slots is looked at again.
    post_vblank();
}

bool interrupts_sio_progress_unseen() { return sio_get_seq() != last_sio_seq_seen; }

void interrupts_note_sio_progress()
{
    u32 seq = sio_get_seq();
    if (seq != last_sio_seq_seen) {
        last_sio_seq_seen = seq;
        last_sio_progress_cycle = psx_get_cycle_count();
    }
}

void interrupts_service_scheduled_events()
{
    // Stands for the service while it has no progress to note and no VBlank to raise, as at almost
    // every device step.
    if (sio_get_seq() == last_sio_seq_seen && (in_exception || cycles_since_vblank < g_psx_vblank_cycles))
        return;
    interrupts_note_sio_progress();
    // No VBlank while the guest is inside a handler: it comes at the first call after the handler returns.
    if (in_exception)
        return;
    while (cycles_since_vblank >= g_psx_vblank_cycles) {
        // A memory-card transfer that keeps progressing holds VBlank back, for up to ten frames.
        if (sio_card_protocol_active() && psx_get_cycle_count() - last_sio_progress_cycle < 10ull * g_psx_vblank_cycles)
            return;
        cycles_since_vblank -= g_psx_vblank_cycles;
        dispatch_count = 0;
        event_ring_record_aux(10, 16, static_cast<u32>(psx_get_cycle_count()));
        event_ring_record_aux(9, 16, static_cast<u32>(psx_get_cycle_count() + g_psx_vblank_cycles));
        i_stat |= 1;
        psx_irq_refresh_cause_ip2();
        device_trace_note(0, 0);
        g_vblank_raise_count++;
        event_ring_record(3, 0);
        g_device_ports.gpu.vblank_tick();
        psx_guest_cycle_scale_vblank();
        if (s_midframe_audio_pump)
            s_midframe_audio_pump();
        post_vblank();
        // The front end's per-frame work may have written RAM that a list walk the controller holds reads.
        device_deadline_repost(DEVICE_DEADLINE_DMA);
    }
}

void interrupts_advance_cycles(u32 cycles)
{
    cycles_since_vblank += cycles;
    interrupts_service_scheduled_events();
}

u32 interrupts_cycles_to_vblank()
{
    return cycles_since_vblank >= g_psx_vblank_cycles ? 0 : g_psx_vblank_cycles - cycles_since_vblank;
}

u32 interrupts_get_cycles_since_vblank() { return cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(u32 cycles)
{
    cycles_since_vblank = cycles;
    post_vblank();
}

u32 psx_spu_sample_event_cycles_to_next()
{
    g_spu_sample_deadline_queries++;
    if (!spu_sample_events_on()) {
        g_spu_sample_mode_rejects++;
        return 0xFFFFFFFF;
    }
    if (!s_midframe_audio_pump) {
        g_spu_sample_pump_null_rejects++;
        return 0xFFFFFFFF;
    }
    if (!(device_port_spu_ctrl() & 0x40)) {
        g_spu_sample_ctrl_rejects++;
        return 0xFFFFFFFF;
    }
    g_spu_sample_enabled_queries++;
    u32 phase = static_cast<u32>(psx_get_cycle_count() % kSpuSampleCycles);
    g_spu_sample_last_query_phase = phase;
    g_spu_sample_last_query_delta = kSpuSampleCycles - phase;
    return kSpuSampleCycles - phase;
}

void psx_spu_sample_event_service()
{
    g_spu_sample_service_checks++;
    if (!spu_sample_events_on() || !s_midframe_audio_pump)
        return;
    bool enabled = (device_port_spu_ctrl() & 0x40) != 0;
    u64 c = psx_cycle_count;
    const u32 phase = static_cast<u32>(c % kSpuSampleCycles);
    if (enabled) {
        g_spu_sample_enabled_services++;
        g_spu_sample_last_service_phase = phase;
    }
    const u64 now = psx_get_cycle_count();
    bool now_on_boundary = now == c ? phase == 0 : now % kSpuSampleCycles == 0;
    if (phase == 0) {
        g_spu_sample_raw_boundaries++;
        if (!now_on_boundary)
            g_spu_sample_deferred_mismatches++;
    }
    if (enabled && now_on_boundary) {
        g_spu_sample_service_pumps++;
        s_midframe_audio_pump();
    }
}

u64 interrupts_cosim_hash(u64 seed)
{
    u64 h = seed;
    auto mix = [&h](u64 v, int bytes) {
        for (int i = 0; i < bytes; i++) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    };
    mix(cycles_since_vblank, 4);
    mix(last_sio_progress_cycle, 8);
    mix(in_exception, 1);
    return h;
}

void interrupts_cosim_dump(u32* a, u32* b)
{
    if (a)
        *a = cycles_since_vblank;
    if (b)
        *b = in_exception;
}

void interrupts_snapshot_write(u8* out)
{
    psx_store_le32(out, i_stat);
    psx_store_le32(out + 4, i_mask);
    psx_store_le32(out + 8, cycles_since_vblank);
}

int interrupts_snapshot_read(const u8* in, u32 size)
{
    if (!in || size != INTERRUPTS_SNAPSHOT_BYTES)
        return 0;
    i_stat = psx_load_le32(in) & 0x7FF;
    i_mask = psx_load_le32(in + 4) & 0x7FF;
    cycles_since_vblank = psx_load_le32(in + 8);
    post_vblank();
    psx_irq_refresh_cause_ip2();
    return 1;
}

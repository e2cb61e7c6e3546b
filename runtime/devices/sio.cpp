#include "devices/sio.h"

#include <cstring>

#include "core/cycles.h"
#include "core/device_deadlines.h"
#include "core/device_steps.h"
#include "core/diag_rings.h"
#include "core/env.h"
#include "core/guest_position.h"
#include "core/interrupt_state.h"
#include "core/io_registers.h"
#include "core/memory.h"
#include "core/service_debug.h"
#include "devices/interrupts.h"
#include "devices/memcard_protocol.h"
#include "devices/pads.h"
#include "devices/sio_port.h"
#include "psx_memory_map.h"

SioPort g_sio;
int g_sio_timing_active = 0;

u32 g_sio_trace_seq = 0;

namespace {

constexpr u32 kShiftCycles = 1088;  // one byte on the wire
constexpr u32 kAckDelay = 170;      // the device's acknowledge after the byte
constexpr u32 kSyncAckCycles = kShiftCycles + kAckDelay;

enum : int { kOwnerNone = 0, kOwnerCard = 1, kOwnerPad = 2, kOwnerOther = 3 };

// Byte pacing: the byte on the wire, the one waiting behind it and the acknowledge to come.
struct SioPacing {
    int shift_active;
    u8 shift_byte;
    u32 shift_remaining;
    int shift_ack_irq_en;
    int tx_buffered;
    u8 tx_buffer;
    int tx_buffer_ack_irq_en;
    int pending_ack;
    u32 ack_remaining;
    int pending_ack_irq_en;
    int ack_visible_reads;
    int bus_owner;
    int bus_byte_index;
    // Acknowledge countdown of older versions, counted in register accesses; only a state load sets it.
    int irq_pending;
    int irq_countdown;
    // Interrupt diagnostics of the last acknowledge.
    u8 irq_src, irq_slot, irq_delay, irq_card_state;
    u32 ack_byte_seq;
};
SioPacing s_pace;

struct SioCounters {
    u64 accesses;
    u64 tx_writes, tx_gated, tx_buffered, tx_dropped;
    u64 promotions, promotions_in_card, shift_done, ack_irqs, pad_bytes_in_card_data;
    u64 advance_called, advance_with_work;
    u16 last_ctrl_on_tx;
};
SioCounters s_count;

SioTraceRecord sio_trace_buf[SIO_TRACE_RING];
u32 s_irq_seq = 0;
SioIrqRecord sio_irq_buf[SIO_IRQ_RING];
SioArmAudit s_arm_audit[3];
int s_card_arm_countdown_after = 0;

int s_pad_sync_rx = -1;

bool pad_sync_rx()
{
    if (s_pad_sync_rx < 0) {
        const char* v = psx_env_value("PSX_SIO_PAD_SYNC_RX");
        s_pad_sync_rx = v && v[0] == '1' && v[1] == '\0';
    }
    return s_pad_sync_rx != 0;
}

u8 guest_counter_7514() { return ram[0x7514]; }

void clear_pacing()
{
    s_pace.shift_active = 0;
    s_pace.shift_remaining = 0;
    s_pace.shift_byte = 0;
    s_pace.shift_ack_irq_en = 0;
    s_pace.tx_buffered = 0;
    s_pace.tx_buffer = 0;
    s_pace.tx_buffer_ack_irq_en = 0;
    s_pace.pending_ack = 0;
    s_pace.ack_remaining = 0;
    s_pace.pending_ack_irq_en = 0;
}

void clear_routing()
{
    s_pace.bus_owner = kOwnerNone;
    s_pace.bus_byte_index = 0;
}

void record_irq(u32 i_stat_before, u8 src)
{
    // Only the debug server reads the ring; without it the record is filled for the pacing state below.
    SioIrqRecord unkept;
    SioIrqRecord& r = debug_histories_on() ? sio_irq_buf[s_irq_seq % SIO_IRQ_RING] : unkept;
    r.seq = s_irq_seq++;
    r.byte_seq = s_pace.ack_byte_seq;
    r.i_stat_before = i_stat_before;
    r.i_stat_after = i_stat;
    r.mc_state = static_cast<u32>(g_mc.regs.state);
    r.active_device = static_cast<u32>(g_sio.active_device);
    r.ctrl = g_sio.ctrl;
    r.func = g_debug_current_func_addr;
    r.counter_7514 = guest_counter_7514();
    r.src = src;
    r.slot = static_cast<u8>(g_sio.selected_slot);
    r.delay = kAckDelay;
    s_pace.irq_src = src;
    s_pace.irq_slot = r.slot;
    s_pace.irq_delay = kAckDelay;
    s_pace.irq_card_state = static_cast<u8>(g_mc.regs.state);
}

void raise_ack_irq(u32 detail)
{
    u32 before = i_stat;
    g_sio.stat |= SIO_STAT_IRQ;
    psx_irq_raise(PSX_IRQ_SIO, detail);
    event_ring_record_aux(10, 28, detail);
    bool card = g_sio.active_device == SIO_DEVICE_CARD;
    record_irq(before, card ? 1 : 2);
    mc_handoff_on_irq(card);
    s_count.ack_irqs++;
}

void ack_event()
{
    s_pace.pending_ack = 0;
    g_sio.stat |= SIO_STAT_ACK;
    s_pace.ack_visible_reads = 2;
    if (s_pace.pending_ack_irq_en || (g_sio.ctrl & SIO_CTRL_ACK_IRQ)) {
        s_pace.pending_ack_irq_en = 0;
        raise_ack_irq(0);
    }
}

void sio_process_byte(u8 b);

void schedule_ack(u32 cycles, int irq_en)
{
    s_pace.pending_ack = 1;
    s_pace.ack_remaining = cycles;
    s_pace.pending_ack_irq_en = irq_en;
    s_pace.ack_byte_seq = g_sio_trace_seq;
}

void shift_end()
{
    sio_process_byte(s_pace.shift_byte);
    s_pace.shift_active = 0;
    s_count.shift_done++;
    if (g_sio.stat & SIO_STAT_ACK)
        schedule_ack(kAckDelay, s_pace.shift_ack_irq_en);
    if (s_pace.tx_buffered) {
        s_pace.tx_buffered = 0;
        s_pace.shift_active = 1;
        s_pace.shift_byte = s_pace.tx_buffer;
        s_pace.shift_remaining = kShiftCycles;
        s_pace.shift_ack_irq_en = s_pace.tx_buffer_ack_irq_en;
        s_pace.bus_byte_index++;
        s_count.promotions++;
        if (g_sio.active_device == SIO_DEVICE_CARD)
            s_count.promotions_in_card++;
        g_sio.stat = static_cast<u16>((g_sio.stat & ~SIO_STAT_ACK) | SIO_STAT_RX_READY | SIO_STAT_TX_IDLE);
    } else {
        g_sio.stat =
            static_cast<u16>((g_sio.stat & ~SIO_STAT_ACK) | SIO_STAT_TX_READY | SIO_STAT_RX_READY | SIO_STAT_TX_IDLE);
    }
}

// Runs the shift end and the acknowledge that fall within `cycles`, each at its own cycle.
void sio_pace_walk(u32 cycles)
{
    u32 budget = cycles;
    for (;;) {
        bool shift = s_pace.shift_active && s_pace.shift_remaining <= budget;
        bool ack = s_pace.pending_ack && s_pace.ack_remaining <= budget;
        if (!shift && !ack) {
            if (s_pace.shift_active)
                s_pace.shift_remaining -= budget;
            if (s_pace.pending_ack)
                s_pace.ack_remaining -= budget;
            break;
        }
        // An acknowledge at the same cycle as the shift end comes after it, unless it was already due.
        bool ack_first = ack && (!shift || s_pace.ack_remaining < s_pace.shift_remaining || s_pace.ack_remaining == 0);
        u32 step = ack_first ? s_pace.ack_remaining : s_pace.shift_remaining;
        if (s_pace.shift_active)
            s_pace.shift_remaining -= step;
        if (s_pace.pending_ack)
            s_pace.ack_remaining -= step;
        budget -= step;
        if (ack_first)
            ack_event();
        else
            shift_end();
    }
    if (!s_pace.shift_active && !s_pace.pending_ack)
        g_sio_timing_active = 0;
}

void legacy_countdown()
{
    if (!s_pace.irq_pending || s_pace.irq_countdown <= 0)
        return;
    if (--s_pace.irq_countdown > 0)
        return;
    g_sio.stat |= SIO_STAT_TX_READY | SIO_STAT_TX_IDLE | SIO_STAT_ACK | SIO_STAT_IRQ;
    s_pace.irq_pending = 0;
    s_pace.ack_visible_reads = 2;
    u32 before = i_stat;
    psx_irq_raise(PSX_IRQ_SIO, 1);
    event_ring_record_aux(10, 28, 1);
    record_irq(before, g_sio.active_device == SIO_DEVICE_CARD ? 1 : 2);
}

void trace_byte(u8 tx, int mc_pre, int dev_pre, bool aborted)
{
    if (!debug_histories_on()) {
        g_sio_trace_seq++;  // a progress marker others read; only the debug server reads the records
        return;
    }
    SioTraceRecord& r = sio_trace_buf[g_sio_trace_seq % SIO_TRACE_RING];
    r.seq = g_sio_trace_seq;
    r.tx = tx;
    r.rx = g_sio.rx_data;
    r.mc_pre = static_cast<u8>(mc_pre);
    r.mc_post = static_cast<u8>(g_mc.regs.state);
    r.dev_pre = static_cast<u8>(dev_pre);
    r.dev_post = static_cast<u8>(g_sio.active_device);
    r.ctrl = g_sio.ctrl;
    r.func = g_debug_current_func_addr;
    r.abort = aborted;
    r.irq_cd = static_cast<u8>(s_pace.irq_countdown < 0 ? 0 : s_pace.irq_countdown > 255 ? 255 : s_pace.irq_countdown);
    r.in_exc = psx_get_in_exception();
    r.ctr = guest_counter_7514();
    r.sr = memory_get_sr();
    r.slot0 = static_cast<u8>(g_mc.slots[0].state);
    r.slot1 = static_cast<u8>(g_mc.slots[1].state);
    g_sio_trace_seq++;
}

int slot_of_ctrl() { return (g_sio.ctrl & SIO_CTRL_PORT2) ? 1 : 0; }

void start_pad(u8 b)
{
    g_sio.active_device = SIO_DEVICE_PAD;
    pad_process_byte(b);
}

// Hands one byte to the device that owns the transfer, or picks the device its first byte addresses.
void sio_process_byte(u8 b)
{
    const int mc_pre = g_mc.regs.state;
    const int dev_pre = g_sio.active_device;
    const int aborts = sio_get_mc_abort_count();
    switch (g_sio.active_device) {
    case SIO_DEVICE_CARD:
        if (g_mc.regs.state != 0 || b == 0x81) {
            mc_process_byte(b);
        } else {
            g_sio.selected_slot = slot_of_ctrl();
            g_sio.active_device = SIO_DEVICE_NONE;
            if (b == 0x01)
                start_pad(b);
            else
                sio_no_answer();
        }
        break;
    case SIO_DEVICE_PAD:
        if (g_mc.regs.state >= 10 && g_mc.regs.state <= 12)
            s_count.pad_bytes_in_card_data++;
        pad_process_byte(b);
        break;
    default:
        g_sio.selected_slot = slot_of_ctrl();
        if (b == 0x81) {
            mc_select_probe(b);
        } else if (b == 0x01) {
            mc_select_pad_handoff();
            start_pad(b);
        } else if (!mc_select_resume(b)) {
            sio_no_answer();
        }
        break;
    }
    trace_byte(b, mc_pre, dev_pre, sio_get_mc_abort_count() != aborts);
    starvation_ring_record(b, g_sio.rx_data);
}

SioArmAudit& audit_for_device()
{
    switch (g_sio.active_device) {
    case SIO_DEVICE_CARD:
        return s_arm_audit[0];
    case SIO_DEVICE_PAD:
        return s_arm_audit[1];
    default:
        return s_arm_audit[2];
    }
}

// Pad traffic answered at once: RX holds the answer right after the write, the acknowledge follows as
// it would after the byte had shifted.
void tx_synchronous(u8 b)
{
    clear_pacing();
    s_pace.bus_owner = kOwnerPad;
    s_pace.bus_byte_index++;
    g_sio_timing_active = 0;
    u16 ctrl_before = g_sio.ctrl, stat_before = g_sio.stat;
    sio_process_byte(b);
    SioArmAudit& a = audit_for_device();
    a.tx_total++;
    a.ctrl_before = ctrl_before;
    a.stat_before = stat_before;
    bool acked = g_sio.stat & SIO_STAT_ACK;
    if (acked && (g_sio.ctrl & SIO_CTRL_ACK_IRQ)) {
        g_sio.stat &= static_cast<u16>(~(SIO_STAT_TX_READY | SIO_STAT_TX_IDLE | SIO_STAT_ACK));
        schedule_ack(kSyncAckCycles, 1);
        g_sio_timing_active = 1;
        a.armed++;
        if (&a == &s_arm_audit[0])
            s_card_arm_countdown_after = s_pace.irq_countdown;
    } else {
        g_sio.stat |= SIO_STAT_TX_READY | SIO_STAT_TX_IDLE;
        if (!acked)
            a.no_ack++;
        else
            a.no_ackirqen++;
    }
    a.ctrl_after = g_sio.ctrl;
    a.stat_after = g_sio.stat;
}

void tx_write(u8 b)
{
    s_count.tx_writes++;
    s_count.last_ctrl_on_tx = g_sio.ctrl;
    g_sio.tx_data = b;
    mc_handoff_on_tx(b, g_sio.ctrl);
    if (!(g_sio.ctrl & SIO_CTRL_TX_ENABLE)) {
        s_count.tx_gated++;
        return;
    }
    if (pad_sync_rx() && g_sio.active_device != SIO_DEVICE_CARD &&
        (b == 0x01 || g_sio.active_device == SIO_DEVICE_PAD || s_pace.bus_owner == kOwnerPad)) {
        tx_synchronous(b);
        return;
    }
    if (s_pace.bus_byte_index == 0)
        s_pace.bus_owner = b == 0x81 ? kOwnerCard : b == 0x01 ? kOwnerPad : kOwnerOther;
    s_pace.bus_byte_index++;
    if (!s_pace.shift_active) {
        s_pace.shift_active = 1;
        s_pace.shift_byte = b;
        s_pace.shift_remaining = kShiftCycles;
        s_pace.shift_ack_irq_en = (g_sio.ctrl & SIO_CTRL_ACK_IRQ) != 0;
        g_sio.stat &= static_cast<u16>(~(SIO_STAT_TX_READY | SIO_STAT_TX_IDLE));
        g_sio_timing_active = 1;
    } else if (!s_pace.tx_buffered) {
        s_pace.tx_buffered = 1;
        s_pace.tx_buffer = b;
        s_pace.tx_buffer_ack_irq_en = (g_sio.ctrl & SIO_CTRL_ACK_IRQ) != 0;
        g_sio.stat &= static_cast<u16>(~SIO_STAT_TX_IDLE);
        s_count.tx_buffered++;
    } else {
        s_count.tx_dropped++;
    }
}

void end_transfer()
{
    pads_protocol_idle();
    g_sio.active_device = SIO_DEVICE_NONE;
    clear_pacing();
    clear_routing();
    g_sio_timing_active = 0;
}

void ctrl_write(u16 v)
{
    u16 o = g_sio.ctrl;
    g_sio.ctrl = v;
    if (v & SIO_CTRL_ACK) {
        g_sio.stat &= static_cast<u16>(~(SIO_STAT_ACK | SIO_STAT_IRQ));
        s_pace.ack_visible_reads = 0;
    }
    if (v & SIO_CTRL_RESET) {
        mc_ctrl_reset();
        g_sio.stat = SIO_STAT_TX_READY | SIO_STAT_TX_IDLE;
        g_sio.mode = g_sio.ctrl = g_sio.baud = 0;
        end_transfer();
        s_pace.irq_pending = 0;
        s_pace.irq_countdown = 0;
        s_pace.ack_visible_reads = 0;
        return;
    }
    if (!(o & SIO_CTRL_SELECT) && (v & SIO_CTRL_SELECT))
        clear_routing();
    if ((o & SIO_CTRL_TX_ENABLE) && !(v & SIO_CTRL_TX_ENABLE) &&
        (s_pace.shift_active || s_pace.tx_buffered || s_pace.pending_ack)) {
        clear_pacing();
        if (!(v & SIO_CTRL_SELECT))
            clear_routing();
        g_sio_timing_active = 0;
        g_sio.stat |= SIO_STAT_TX_READY | SIO_STAT_TX_IDLE;
    }
    if ((o & SIO_CTRL_SELECT) && !(v & SIO_CTRL_SELECT)) {
        mc_deselect(g_sio.active_device == SIO_DEVICE_CARD);
        end_transfer();
        g_sio.stat |= SIO_STAT_TX_READY | SIO_STAT_TX_IDLE;
    }
}

u8 rx_read()
{
    u8 v = g_sio.rx_data;
    g_sio.stat &= static_cast<u16>(~SIO_STAT_RX_READY);
    if (g_sio.active_device == SIO_DEVICE_CARD && g_mc.regs.state >= 10 && g_mc.regs.state <= 12)
        card_data_writes_arm(v, static_cast<u16>(g_mc.regs.state), static_cast<u8>(g_mc.regs.data_idx),
                             static_cast<u8>(g_mc.slot));
    return v;
}

u16 stat_read()
{
    u16 v = g_sio.stat;
    if (s_pace.ack_visible_reads > 0 && --s_pace.ack_visible_reads == 0)
        g_sio.stat &= 0x7F;
    return v;
}

void count_access()
{
    if ((++s_count.accesses & 1023) == 0)
        core_service_debug_poll();
}

}  // namespace

void sio_device_answer(u8 rx, bool ack)
{
    g_sio.rx_data = rx;
    g_sio.stat = static_cast<u16>((g_sio.stat & ~SIO_STAT_ACK) | SIO_STAT_TX_READY | SIO_STAT_RX_READY |
                                  SIO_STAT_TX_IDLE | (ack ? SIO_STAT_ACK : 0));
}

void sio_no_answer()
{
    g_sio.rx_data = 0xFF;
    g_sio.stat = static_cast<u16>((g_sio.stat & ~SIO_STAT_ACK) | SIO_STAT_TX_READY | SIO_STAT_TX_IDLE);
}

void sio_init()
{
    sio_install_registers();
    g_sio = {};
    g_sio.rx_data = 0xFF;
    g_sio.stat = SIO_STAT_TX_READY | SIO_STAT_TX_IDLE;
    s_pace = {};
    s_count = {};
    std::memset(s_arm_audit, 0, sizeof s_arm_audit);
    s_card_arm_countdown_after = 0;
    g_sio_timing_active = 0;
    g_sio_trace_seq = 0;
    s_irq_seq = 0;
    pads_reset();
    mc_reset();
    // The port's count of processed bytes starts over, so whatever the scheduled events had seen of the
    // last machine's is gone too: left, a second boot in one process would count its port's progress as
    // unseen until the count caught up, and step the devices at every status poll until then.
    interrupts_reset_sio_progress();
    sio_post_deadline();
}

u32 sio_read(u32 address)
{
    count_access();
    sio_tick(0);
    switch (address - 0x1F801040) {
    case 0x0:
        return rx_read();
    case 0x4:
        return stat_read();
    case 0x8:
        return g_sio.mode;
    case 0xA:
        return g_sio.ctrl;
    case 0xE:
        return g_sio.baud;
    default:
        return 0;
    }
}

void sio_write(u32 address, u32 value)
{
    count_access();
    switch (address - 0x1F801040) {
    case 0x0: {
        bool was_active = g_sio_timing_active;
        tx_write(static_cast<u8>(value));
        // A byte now on the wire must be serviced at its shift end, not at the next routine deadline.
        sio_post_deadline();
        if (g_sio_timing_active && !was_active && !g_psx_guest_time_frozen)
            psx_devices_recompute_deadline();
        break;
    }
    case 0x8:
        g_sio.mode = static_cast<u16>(value);
        break;
    case 0xA:
        ctrl_write(static_cast<u16>(value));
        break;
    case 0xE:
        g_sio.baud = static_cast<u16>(value);
        break;
    default:
        break;
    }
    sio_tick(0);
}

void sio_tick(u32 cycles)
{
    if (cycles > 0)
        sio_pace_walk(cycles);
    legacy_countdown();
    sio_post_deadline();
}

void sio_advance(u32 elapsed)
{
    s_count.advance_called++;
    if (!g_sio_timing_active) {
        // The request of an older exchange counts the port's accesses, not cycles: it stays as far ahead of
        // the devices' clock as it was.
        if (s_pace.irq_pending)
            sio_post_deadline();
        return;
    }
    s_count.advance_with_work++;
    // A step short of the shift's end and of the acknowledge, with no older request waiting, only counts
    // them down: the cycle the port posted last is still its next event, so the post would leave it.
    const bool shift_on = s_pace.shift_active != 0, ack_on = s_pace.pending_ack != 0;
    if ((shift_on || ack_on) && !s_pace.irq_pending && (!shift_on || s_pace.shift_remaining > elapsed) &&
        (!ack_on || s_pace.ack_remaining > elapsed)) {
        if (shift_on)
            s_pace.shift_remaining -= elapsed;
        if (ack_on)
            s_pace.ack_remaining -= elapsed;
        return;
    }
    sio_pace_walk(elapsed);
    sio_post_deadline();
}

namespace {
// The clock advances the serial port at every device step, first of every step, from the first step on: it is installed as the
// program loads, not at the device's start.
const bool s_sio_step_installed = device_steps_install(DEVICE_STEP_SIO, "serial port", sio_advance);
}  // namespace

// The port's next event as its counters stand: a quiet port has none; a shift and an acknowledge count
// down with the device steps, each of which posts it again while one runs, and every access posts it
// after what the access did. The same cycle posted again is left as it stands, so that an answer worked out
// from the slots (a poll of the status register between events) still holds.
void sio_post_deadline()
{
    // A quiet port's step does nothing; every change that paces it again posts before the next step.
    device_steps_set_idle(DEVICE_STEP_SIO, !g_sio_timing_active && !s_pace.irq_pending);
    const u32 cycles = sio_cycles_to_irq(0xFFFFFFFF);
    device_deadline_post_at_if_moved(DEVICE_DEADLINE_SIO, cycles == DEVICE_DEADLINE_NO_EVENT
                                                              ? kDeviceDeadlineNone
                                                              : g_device_deadlines.devices_now + cycles);
}

u32 sio_cycles_to_irq(u32 imask)
{
    if (!(imask & 0x80))
        return 0xFFFFFFFF;
    u32 e = 0xFFFFFFFF;
    if (s_pace.irq_pending && s_pace.irq_countdown > 0)
        e = static_cast<u32>(s_pace.irq_countdown);
    if (g_sio_timing_active) {
        if (s_pace.pending_ack && s_pace.ack_remaining > 0 && s_pace.ack_remaining < e)
            e = s_pace.ack_remaining;
        if (s_pace.shift_active && s_pace.shift_remaining > 0 && s_pace.shift_remaining < e)
            e = s_pace.shift_remaining;
    }
    return e;
}

u16 sio_peek_stat() { return g_sio.stat; }
u16 sio_peek_ctrl() { return g_sio.ctrl; }
u8 sio_peek_rx_data() { return g_sio.rx_data; }
int sio_peek_ack_visible_reads() { return s_pace.ack_visible_reads; }

void sio_get_freeze_diag(int* legacy_pending, int* legacy_countdown, u16* stat, u16* ctrl, int* card_active)
{
    if (legacy_pending)
        *legacy_pending = s_pace.irq_pending;
    if (legacy_countdown)
        *legacy_countdown = s_pace.irq_countdown;
    if (stat)
        *stat = g_sio.stat;
    if (ctrl)
        *ctrl = g_sio.ctrl;
    if (card_active)
        *card_active = sio_card_protocol_active();
}

u32 sio_get_trace(const SioTraceRecord** ring, u32* index)
{
    if (ring)
        *ring = sio_trace_buf;
    if (index)
        *index = g_sio_trace_seq % SIO_TRACE_RING;
    return g_sio_trace_seq;
}

u32 sio_get_irq_ring(const SioIrqRecord** ring, u32* index)
{
    if (ring)
        *ring = sio_irq_buf;
    if (index)
        *index = s_irq_seq % SIO_IRQ_RING;
    return s_irq_seq;
}

void sio_get_pace_state(SioPaceState* out)
{
    if (!out)
        return;
    u64* v = out->v;
    v[0] = 1;
    v[1] = 64;
    v[2] = static_cast<u64>(s_pace.shift_active);
    v[3] = s_pace.shift_remaining;
    v[4] = static_cast<u64>(s_pace.tx_buffered);
    v[5] = static_cast<u64>(s_pace.pending_ack);
    v[6] = s_pace.ack_remaining;
    v[7] = static_cast<u64>(s_pace.bus_owner);
    v[8] = static_cast<u64>(s_pace.bus_byte_index);
    v[9] = s_count.tx_buffered;
    v[10] = s_count.tx_dropped;
    v[11] = 0;
    v[12] = s_count.promotions;
    v[13] = s_count.promotions_in_card;
    v[14] = s_count.pad_bytes_in_card_data;
    v[15] = 0;
}

void sio_get_burst_stats(SioBurstStats* out)
{
    if (out)
        *out = {};
}

u64 sio_get_advance_called() { return s_count.advance_called; }
u64 sio_get_advance_with_work() { return s_count.advance_with_work; }
u64 sio_get_tx_writes() { return s_count.tx_writes; }
u64 sio_get_tx_gated() { return s_count.tx_gated; }
u16 sio_get_last_ctrl_on_tx() { return s_count.last_ctrl_on_tx; }

const SioArmAudit* sio_get_card_arm_audit(int kind) { return kind >= 0 && kind < 3 ? &s_arm_audit[kind] : nullptr; }
int sio_get_card_arm_countdown_after() { return s_card_arm_countdown_after; }

// ---- Save-state section -----------------------------------------------------------------------------

namespace {

constexpr u32 kSection537 = 537, kSection545 = 545, kSection547 = 547;

bool accepted_length(u32 n)
{
    return n == kSection537 || n == kSection545 || n == kSection547 || n == SIO_SNAPSHOT_BYTES;
}

void put_slot_record(u8* p, const McProtocolSlot& r)
{
    psx_store_le32(p, static_cast<u32>(r.state));
    p[4] = r.command;
    psx_store_le16(p + 5, r.sector);
    p[7] = r.sector_msb;
    p[8] = r.sector_lsb;
    std::memcpy(p + 9, r.data, 128);
    psx_store_le32(p + 137, static_cast<u32>(r.data_idx));
    p[141] = r.checksum;
    p[142] = r.flag;
}

void get_slot_record(const u8* p, McProtocolSlot& r)
{
    r.state = static_cast<i32>(psx_load_le32(p));
    r.command = p[4];
    r.sector = psx_load_le16(p + 5);
    r.sector_msb = p[7];
    r.sector_lsb = p[8];
    std::memcpy(r.data, p + 9, 128);
    r.data_idx = static_cast<i32>(psx_load_le32(p + 137));
    r.checksum = p[141];
    r.flag = p[142];
}

}  // namespace

u32 sio_snapshot_bytes() { return SIO_SNAPSHOT_BYTES; }

void sio_snapshot_section_ends(u32 ends[5])
{
    const u32 e[5] = {10, 34, 471, 529, 549};
    std::memcpy(ends, e, sizeof e);
}

void sio_snapshot_write(u8* out)
{
    std::memset(out, 0, SIO_SNAPSHOT_BYTES);
    out[0] = g_sio.tx_data;
    out[1] = g_sio.rx_data;
    psx_store_le16(out + 2, g_sio.stat);
    psx_store_le16(out + 4, g_sio.mode);
    psx_store_le16(out + 6, g_sio.ctrl);
    psx_store_le16(out + 8, g_sio.baud);

    const PadState& p = g_pad;
    out[10] = p.type;
    out[11] = p.connected;
    psx_store_le32(out + 12, static_cast<u32>(p.state));
    psx_store_le32(out + 16, static_cast<u32>(g_sio.selected_slot));
    std::memcpy(out + 20, p.response, 8);
    out[28] = p.response_len;
    out[29] = p.response_idx;
    out[30] = p.current_cmd;
    out[31] = p.in_config;
    psx_store_le16(out + 32, p.type_req == 0xFF ? 0xFFFF : p.type_req);

    const McProtocol& m = g_mc;
    psx_store_le32(out + 34, static_cast<u32>(m.regs.state));
    psx_store_le32(out + 38, static_cast<u32>(m.slot));
    out[42] = m.regs.command;
    psx_store_le16(out + 43, m.regs.sector);
    out[45] = m.regs.sector_msb;
    out[46] = m.regs.sector_lsb;
    std::memcpy(out + 47, m.regs.data, 128);
    psx_store_le32(out + 175, static_cast<u32>(m.regs.data_idx));
    out[179] = m.regs.checksum;
    out[180] = m.regs.flag;
    put_slot_record(out + 181, m.slots[0]);
    put_slot_record(out + 324, m.slots[1]);

    psx_store_le32(out + 467, static_cast<u32>(g_sio.active_device));
    psx_store_le32(out + 471, static_cast<u32>(g_sio_timing_active));
    psx_store_le32(out + 475, static_cast<u32>(s_pace.shift_active));
    out[479] = s_pace.shift_byte;
    psx_store_le32(out + 480, s_pace.shift_remaining);
    psx_store_le32(out + 484, static_cast<u32>(s_pace.tx_buffered));
    out[488] = s_pace.tx_buffer;
    psx_store_le32(out + 489, static_cast<u32>(s_pace.shift_ack_irq_en));
    psx_store_le32(out + 493, static_cast<u32>(s_pace.tx_buffer_ack_irq_en));
    psx_store_le32(out + 497, static_cast<u32>(s_pace.pending_ack));
    psx_store_le32(out + 501, s_pace.ack_remaining);
    psx_store_le32(out + 505, static_cast<u32>(s_pace.pending_ack_irq_en));
    psx_store_le32(out + 509, static_cast<u32>(s_pace.bus_owner));
    psx_store_le32(out + 513, static_cast<u32>(s_pace.bus_byte_index));
    psx_store_le32(out + 517, static_cast<u32>(s_pace.irq_pending));
    psx_store_le32(out + 521, static_cast<u32>(s_pace.irq_countdown));
    psx_store_le32(out + 525, static_cast<u32>(s_pace.ack_visible_reads));
    out[529] = s_pace.irq_src;
    out[530] = s_pace.irq_slot;
    out[531] = s_pace.irq_delay;
    out[532] = s_pace.irq_card_state;
    psx_store_le32(out + 533, s_pace.ack_byte_seq);

    std::memcpy(out + 537, p.rumble_map, 6);
    out[543] = p.rumble_small;
    out[544] = p.rumble_large;
    out[545] = static_cast<u8>(p.jogcon_last_steering);
    out[546] = p.jogcon_motor_command;
    out[547] = p.mode_locked;
    out[548] = p.analog_device;
}

bool sio_snapshot_validate(const u8* data, u32 length)
{
    if (!data || !accepted_length(length))
        return false;
    // The card slot indexes the two slot records.
    return psx_load_le32(data + 38) <= 1;
}

bool sio_snapshot_read(const u8* in, u32 length)
{
    if (!sio_snapshot_validate(in, length))
        return false;
    // Everything is read into copies first; the running state changes only once the whole section is taken.
    SioPort port = g_sio;
    PadState pad = g_pad;
    McProtocol mc = g_mc;
    SioPacing pace = s_pace;

    port.tx_data = in[0];
    port.rx_data = in[1];
    port.stat = psx_load_le16(in + 2);
    port.mode = psx_load_le16(in + 4);
    port.ctrl = psx_load_le16(in + 6);
    port.baud = psx_load_le16(in + 8);

    pad.type = in[10] < 4 ? in[10] : PAD_DIGITAL;
    pad.connected = in[11] & 1;
    pad.state = static_cast<int>(psx_load_le32(in + 12));
    port.selected_slot = static_cast<int>(psx_load_le32(in + 16));
    std::memcpy(pad.response, in + 20, 8);
    pad.response_len = in[28];
    pad.response_idx = in[29];
    pad.current_cmd = in[30];
    pad.in_config = in[31] ? 1 : 0;
    s16 req = static_cast<s16>(psx_load_le16(in + 32));
    pad.type_req = req >= 0 && req < 4 ? static_cast<u8>(req) : 0xFF;
    pad.active_logical = port.selected_slot >= 0 && port.selected_slot < 2 ? port.selected_slot : -1;
    if (pad.response_len > 8) {
        pad.state = 0;
        pad.response_len = pad.response_idx = pad.current_cmd = 0;
    }

    mc.regs.state = static_cast<int>(psx_load_le32(in + 34));
    mc.slot = static_cast<int>(psx_load_le32(in + 38));
    mc.regs.command = in[42];
    mc.regs.sector = psx_load_le16(in + 43);
    mc.regs.sector_msb = in[45];
    mc.regs.sector_lsb = in[46];
    std::memcpy(mc.regs.data, in + 47, 128);
    mc.regs.data_idx = static_cast<int>(psx_load_le32(in + 175));
    mc.regs.checksum = in[179];
    mc.regs.flag = in[180];
    get_slot_record(in + 181, mc.slots[0]);
    get_slot_record(in + 324, mc.slots[1]);

    port.active_device = static_cast<int>(psx_load_le32(in + 467));
    int timing = psx_load_le32(in + 471) != 0;
    pace.shift_active = psx_load_le32(in + 475) != 0;
    pace.shift_byte = in[479];
    pace.shift_remaining = psx_load_le32(in + 480);
    pace.tx_buffered = psx_load_le32(in + 484) != 0;
    pace.tx_buffer = in[488];
    pace.shift_ack_irq_en = psx_load_le32(in + 489) != 0;
    pace.tx_buffer_ack_irq_en = psx_load_le32(in + 493) != 0;
    pace.pending_ack = psx_load_le32(in + 497) != 0;
    pace.ack_remaining = psx_load_le32(in + 501);
    pace.pending_ack_irq_en = psx_load_le32(in + 505) != 0;
    pace.bus_owner = static_cast<int>(psx_load_le32(in + 509));
    pace.bus_byte_index = static_cast<int>(psx_load_le32(in + 513));
    pace.irq_pending = psx_load_le32(in + 517) != 0;
    pace.irq_countdown = static_cast<int>(psx_load_le32(in + 521));
    pace.ack_visible_reads = static_cast<int>(psx_load_le32(in + 525));
    pace.irq_src = in[529];
    pace.irq_slot = in[530];
    pace.irq_delay = in[531];
    pace.irq_card_state = in[532];
    pace.ack_byte_seq = psx_load_le32(in + 533);

    if (length >= kSection545) {
        std::memcpy(pad.rumble_map, in + 537, 6);
        pad.rumble_small = in[543];
        pad.rumble_large = in[544];
    } else {
        const u8 map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(pad.rumble_map, map, 6);
        pad.rumble_small = pad.rumble_large = 0;
    }
    if (length >= kSection547) {
        pad.jogcon_last_steering = static_cast<s8>(in[545]);
        pad.jogcon_motor_command = in[546] & 0x0F;
    } else {
        pad.jogcon_last_steering = 0;
        pad.jogcon_motor_command = 0;
        pad.jogcon_motor_strength = 0;
    }
    if (length >= SIO_SNAPSHOT_BYTES) {
        pad.mode_locked = in[547] ? 1 : 0;
        pad.analog_device = in[548] == PAD_JOGCON ? PAD_JOGCON : PAD_ANALOG;
    } else {
        pad.mode_locked = 0;
        pad.analog_device = pad.type == PAD_JOGCON ? PAD_JOGCON : PAD_ANALOG;
    }

    g_sio = port;
    g_pad = pad;
    g_mc = mc;
    s_pace = pace;
    g_sio_timing_active = timing;
    g_sio_trace_seq = pace.ack_byte_seq;
    sio_post_deadline();
    return true;
}

namespace {

// Port 1's registers take no byte reads; a byte read of port 0 reads its word-aligned register. The read
// posts the port's event after its countdown (sio_tick); what the register's read then changes (the
// received byte taken, the acknowledge's visible reads) moves no countdown, shift or acknowledge.
u32 sio_register_read(u32 a, u32 width)
{
    if (width == 1 && a >= 0x1F801050)
        return io_unassigned_read();
    return sio_read(width == 1 ? a & 0x1F803FFC : a);
}

// The status, mode, control and baud registers with the devices `behind` cycles short of now, as the read
// brought up would see them. They change only at the port's events (a shift's end, an acknowledge), which
// its slot holds, and by its own accesses, which count accesses, not cycles: a read between events sees
// what it would have seen, and the slot it posts names the same cycle. A countdown already at 0 (which only
// a state load leaves) goes off at the next device step, however short, and an older exchange's request
// counts accesses into a raise: both are brought up first, as is the data register, whose read moves the
// card's exchange on.
bool sio_register_read_between_events(u32 a, u32 width, u32, u32* value)
{
    const u32 reg = width == 1 ? a & 0x1F803FFC : a;
    if (reg == 0x1F801040 || reg >= 0x1F801050 || s_pace.irq_pending ||
        (s_pace.shift_active && s_pace.shift_remaining == 0) || (s_pace.pending_ack && s_pace.ack_remaining == 0))
        return false;
    *value = sio_register_read(a, width);
    return true;
}

u32 sio_cycles_to_any_irq() { return sio_cycles_to_irq(0xFFFFFFFF); }

void sio_register_write(u32 a, u32 value, u32 width) { sio_write(width == 1 ? a & 0x1F80105C : a, value); }

}  // namespace

void sio_install_registers()
{
    // A write moves the port's own event alone.
    io_registers_install({"serial port", 0x1F801040, 0x1F80105F, sio_register_read, sio_register_write,
                          sio_register_read_between_events, 1u << DEVICE_DEADLINE_SIO});
    device_deadlines_install(DEVICE_DEADLINE_SIO, "serial port", sio_cycles_to_any_irq, sio_post_deadline);
}

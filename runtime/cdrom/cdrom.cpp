#include "cdrom/cdrom.h"

#include <algorithm>
#include <cstring>

#include "cdrom/cdrom_debug.h"
#include "cdrom/cdrom_drive.h"
#include "core/device_deadlines.h"
#include "core/device_steps.h"
#include "core/diag_rings.h"
#include "devices/dma.h"
#include "devices/interrupts.h"
#include "psx_cycles.h"

namespace {

constexpr u32 kRegBase = 0x1F801800;
constexpr u64 kPresentDelay = 5000;
constexpr u64 kLidOpenCycles = 67737600;

// The shell: while open the drive has no disc; the latch keeps the shell-open status bit until a GetStat
// after the lid closed has reported it.
struct CdromLid {
    u64 close_cycle;
    u8 open;
    u8 shell_latch;
};

CdromDrive power_on_state()
{
    CdromDrive d{};
    d.irq_enable = 0x1F;
    d.stat_reg = CDROM_STAT_SHELL_OPEN;
    d.s_setloc_lba = -1;
    d.last_sector_lba = -1;
    d.cd_pending_vol[0] = d.cd_pending_vol[3] = 0x80;
    d.cd_decode_vol[0] = d.cd_decode_vol[3] = 0x80;
    d.xa_stream_file = d.xa_stream_channel = d.xa_stream_coding = 0xFF;
    d.pending_dataready_slot = 0;
    return d;
}

}  // namespace

CdromDrive g_cdrom = power_on_state();

static CdromLid s_lid = {};
static u8 s_lid_irq_pending = 0;

namespace {

u64 now() { return psx_cycle_count; }

void present_lid_open_irq_if_ready()
{
    CdromDrive& d = g_cdrom;
    if (!s_lid_irq_pending || d.irq_flag != 0)
        return;
    d.stat_reg = CDROM_STAT_SHELL_OPEN | CDROM_STAT_ERROR;
    const u8 answer[2] = {d.stat_reg, 0x08};
    cdrom_respond(answer, 2);
    set_irq(CDROM_INT_ERROR);
    present_cdrom_irq();
    s_lid_irq_pending = 0;
}

void lid_step()
{
    present_lid_open_irq_if_ready();
    if (!s_lid.open || s_lid_irq_pending || now() < s_lid.close_cycle)
        return;
    s_lid.open = 0;
    s_lid.close_cycle = 0;
    CdromDrive& d = g_cdrom;
    d.stat_reg = static_cast<u8>((d.stat_reg & 0x0E) | CDROM_STAT_SHELL_OPEN | (d.iso_handle ? CDROM_STAT_MOTOR : 0));
    trace_cdrom('w', 0, d.iso_handle ? 1 : 0, 0);
}

void run_queued_command()
{
    CdromDrive& d = g_cdrom;
    if (!d.queued_cmd.valid || d.irq_flag != 0)
        return;
    const int n = d.queued_cmd.count < 16 ? d.queued_cmd.count : 16;
    std::memcpy(d.param_fifo, d.queued_cmd.params, static_cast<size_t>(n));
    d.param_count = n;
    const u8 cmd = d.queued_cmd.cmd;
    d.queued_cmd = {};
    exec_command(cmd);
}

void queue_command(u8 cmd)
{
    CdromDrive& d = g_cdrom;
    const int n = d.param_count < 16 ? d.param_count : 16;
    d.queued_cmd.cmd = cmd;
    std::memcpy(d.queued_cmd.params, d.param_fifo, static_cast<size_t>(n));
    d.queued_cmd.count = n;
    d.queued_cmd.valid = 1;
    d.param_count = 0;
    trace_cdrom('Q', 0, cmd, 0);
    record_command_history(CDROM_HISTORY_QUEUED, cmd, d.queued_cmd.params, n);
    cd_bisect_cmd_log("QUEUE", cmd, d.queued_cmd.params, n);
}

void acknowledge(u8 v)
{
    CdromDrive& d = g_cdrom;
    const u8 old = d.irq_flag;
    d.irq_flag = static_cast<u8>(old & (~v | 0xE0));
    if ((old & 0x1F) && !(d.irq_flag & 0x1F)) {
        d.cdrom_intc_request_latched = 0;
        present_lid_open_irq_if_ready();
    }
    if (v & 0x40)
        d.param_count = 0;
    if (d.pending_dataready && d.pending_present_due == 0)
        d.pending_present_due = now() + 500;
    process_pending();
    run_queued_command();
}

}  // namespace

u32 cdrom_cycles_until(u64 due)
{
    const u64 n = now();
    if (due <= n)
        return 0;
    const u64 left = due - n;
    return left > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<u32>(left);
}

void cdrom_respond(const u8* bytes, int count)
{
    CdromDrive& d = g_cdrom;
    if (count > 16)
        count = 16;
    std::memcpy(d.response_fifo, bytes, static_cast<size_t>(count));
    d.response_read = 0;
    d.response_count = count;
}

void cdrom_respond_stat() { cdrom_respond(&g_cdrom.stat_reg, 1); }

void set_irq(u8 type)
{
    CdromDrive& d = g_cdrom;
    d.cdrom_irq_generation++;
    d.irq_flag = type;
    d.cdrom_intc_request_latched = 0;
    d.cdrom_irq_present_due = now() + kPresentDelay;
    event_ring_record_aux(10, 19, type);
    trace_cdrom((type & d.irq_enable & 7) ? 'I' : 'f', 0, (type & d.irq_enable & 7) ? type : d.irq_flag, 0);
}

void present_cdrom_irq()
{
    CdromDrive& d = g_cdrom;
    if (d.cdrom_irq_present_due != 0 && now() < d.cdrom_irq_present_due)
        return;
    if (!(d.irq_flag & d.irq_enable & 7) || d.cdrom_intc_request_latched)
        return;
    psx_irq_raise(PSX_IRQ_CDROM, d.irq_flag);
    d.cdrom_intc_request_latched = 1;
    d.cdrom_intc_latched_generation = d.cdrom_irq_generation;
    event_ring_record(3, 2);
    trace_cdrom('F', 0, d.irq_flag, 0);
    if (d.irq_flag == CDROM_INT_DATA_READY)
        cd_timing_mark_exposed();
}

bool cdrom_lid_is_open() { return s_lid.open != 0; }

bool cdrom_lid_take_shell_latch()
{
    if (s_lid.open || !s_lid.shell_latch)
        return false;
    s_lid.shell_latch = 0;
    return true;
}

void cdrom_lid_close_at_once()
{
    s_lid.open = 0;
    s_lid.close_cycle = 0;
    s_lid_irq_pending = 0;
    cdrom_post_deadline();
}

void cdrom_lid_restore_from_status(u8 stat)
{
    if (!g_cdrom.iso_handle || !(stat & CDROM_STAT_SHELL_OPEN))
        return;
    s_lid.shell_latch = 1;
    if (stat & CDROM_STAT_ERROR) {
        s_lid.open = 1;
        s_lid.close_cycle = now() + kLidOpenCycles;
    }
    cdrom_post_deadline();
}

bool cdrom_disc_present() { return g_cdrom.iso_handle && !s_lid.open; }

u32 cdrom_elapsed_since(u64 start, u32 elapsed)
{
    const u64 since = now() - start;
    return since < elapsed ? static_cast<u32>(since) : elapsed;
}

int cdrom_has_disc() { return cdrom_disc_present() ? 1 : 0; }

namespace {

u32 register_read(u32 address)
{
    CdromDrive& d = g_cdrom;
    switch (address - kRegBase) {
    case 0: {
        u8 v = d.index_reg;
        if (d.param_count == 0)
            v |= 0x08;
        if (d.param_count < 16)
            v |= 0x10;
        if (d.response_read < d.response_count)
            v |= 0x20;
        if (cdrom_data_available())
            v |= 0x40;
        if (d.queued_cmd.valid)
            v |= 0x80;
        cdrom_note_ring_starvation();
        return v;
    }
    case 1:
        return d.response_read < d.response_count ? d.response_fifo[d.response_read++] : 0;
    case 2:
        cdrom_note_ring_starvation();
        return cdrom_data_fifo_read_byte();
    default:
        return (d.index_reg & 1) ? (d.irq_flag | 0xE0u) : d.irq_enable;
    }
}

}  // namespace

u32 cdrom_read(u32 address)
{
    if (address < kRegBase || address > kRegBase + 3)
        return 0;
    const u32 value = register_read(address);
    trace_cdrom('R', static_cast<i32>(address), static_cast<i32>(value), 1);
    return value;
}

void cdrom_write(u32 address, u32 value)
{
    if (address < kRegBase || address > kRegBase + 3)
        return;
    CdromDrive& d = g_cdrom;
    const u8 v = static_cast<u8>(value);
    const u32 offset = address - kRegBase;
    trace_cdrom('W', static_cast<i32>(address), static_cast<i32>(v), 1);
    if (offset == 0) {
        d.index_reg = v & 3;
        return;
    }
    switch (offset * 4 + d.index_reg) {
    case 4:  // command
        if (d.irq_flag == 0)
            exec_command(v);
        else
            queue_command(v);
        break;
    case 7:
        d.cd_pending_vol[3] = v;
        break;
    case 8:  // parameter
        if (d.param_count < 16)
            d.param_fifo[d.param_count++] = v;
        break;
    case 9:
        d.irq_enable = v & 0x1F;
        break;
    case 10:
        d.cd_pending_vol[0] = v;
        break;
    case 11:
        d.cd_pending_vol[2] = v;
        break;
    case 12:  // request
        d.request_reg = v;
        if (v & 0x80)
            load_data_fifo(1);
        else
            cdrom_data_fifo_empty();
        break;
    case 13:
        acknowledge(v);
        break;
    case 14:
        d.cd_pending_vol[1] = v;
        break;
    case 15:
        if (v & 0x20)
            std::memcpy(d.cd_decode_vol, d.cd_pending_vol, 4);
        break;
    default:
        break;
    }
}

namespace {

// A drive with no lid change, command, response or play in flight and no interrupt left to present, but
// perhaps reading: every part of a step but the read's returns at its first test.
[[gnu::always_inline]] inline bool drive_idle_but_read()
{
    const CdromDrive& d = g_cdrom;
    if (s_lid_irq_pending || s_lid.open || d.pending.active || d.queued_cmd.valid || d.pending_present_due != 0)
        return false;
    if (d.cdda_playing || d.cdda_data_end_pending || d.xa_data_end_pending)
        return false;
    return !(d.irq_flag & d.irq_enable & 7) || d.cdrom_intc_request_latched;
}

// The same with no read either: every part of a step returns at its first test.
[[gnu::always_inline]] inline bool drive_idle() { return !g_cdrom.reading && drive_idle_but_read(); }

// The drive's next event as a cycle of a clock that stands at `now`: the interrupt to present, the command
// due (or due at once once the guest has acknowledged), the held data-ready's present, and the next sector
// of a read and of CD-DA play. The dues are absolute; the two sector countdowns run with the devices'
// steps, so they count from `now`. Once the interrupt controller has the raised interrupt there is
// nothing left to present, so a latched interrupt asks for no service (stepping the devices cycle by
// cycle until the guest acknowledges would change nothing).
u64 next_event_cycle(u64 now)
{
    const CdromDrive& d = g_cdrom;
    u64 at = kDeviceDeadlineNone;
    if ((d.irq_flag & d.irq_enable & 7) && !d.cdrom_intc_request_latched)
        at = d.cdrom_irq_present_due == 0 ? now : d.cdrom_irq_present_due;
    if (d.pending.active) {
        if (d.pending.due > now)
            at = std::min(at, d.pending.due);
        else if (d.irq_flag == 0)
            at = std::min(at, now);
    }
    if (d.pending_present_due != 0)
        at = std::min(at, d.pending_present_due);
    if (d.reading && d.read_delay > 0 && !cdrom_warm_route_holds())
        at = std::min(at, now + static_cast<u64>(d.read_delay));
    // CD-DA sectors land on their own cycle too, so the SPU's CD input is fed without gaps.
    if (d.cdda_playing && d.cdda_delay > 0)
        at = std::min(at, now + static_cast<u64>(d.cdda_delay));
    return at;
}

// A busy drive posts the cycle of its next event, from its state after every step and every change of
// that state (a register access, a host's read, a lid or speed change, the DMA channel that drains it
// starting or stopping). While busy its holds count the cycles of each step and its lid closes at the
// first step past the closing cycle, so where the steps fall matters: it keeps the devices synced. A read's
// countdown runs with the steps, so a step short of the next sector posts the cycle posted last.
void post_drive_deadline()
{
    const bool idle = drive_idle();
    device_steps_set_idle(DEVICE_STEP_CDROM, idle);  // an idle drive's step does nothing
    device_deadline_keep_synced(DEVICE_DEADLINE_CDROM, !idle);
    device_deadline_post_at_if_moved(DEVICE_DEADLINE_CDROM,
                                     idle ? kDeviceDeadlineNone : next_event_cycle(g_device_deadlines.devices_now));
}

}  // namespace

// Off the drive's step, the channel that drains the data FIFO posts again too: it waits on the FIFO
// being ready. (In a step the controller comes after the drive and posts itself.)
void cdrom_post_deadline()
{
    post_drive_deadline();
    if (dma_cdrom_transfer_active())
        device_deadline_repost(DEVICE_DEADLINE_DMA);
}

u32 cdrom_cycles_to_next_event()
{
    return drive_idle() ? DEVICE_DEADLINE_NO_EVENT
                        : device_deadline_cycles_until(next_event_cycle(g_device_deadlines.devices_now));
}

namespace {

// lid_step and present_cdrom_irq where they would do something: a lid open or its interrupt waiting, an
// interrupt the controller does not have yet. A reading drive steps with neither almost every time.
[[gnu::always_inline]] inline void lid_and_present_step()
{
    const CdromDrive& d = g_cdrom;
    if (s_lid_irq_pending || s_lid.open)
        lid_step();
    if ((d.irq_flag & d.irq_enable & 7) && !d.cdrom_intc_request_latched)
        present_cdrom_irq();
}

// The next event of a drive with nothing in flight but its read (drive_idle_but_read), as next_event_cycle
// gives it then: the read's next sector, none while a warm route holds the read.
u64 read_event_cycle(u64 now)
{
    const CdromDrive& d = g_cdrom;
    return d.read_delay > 0 && !cdrom_warm_route_holds() ? now + static_cast<u64>(d.read_delay) : kDeviceDeadlineNone;
}

// What a step does after the read's part: CD-DA play, the data ends, the interrupt to present, the post.
void step_after_read(u32 cycles)
{
    CdromDrive& d = g_cdrom;
    cdda_advance(cycles);
    deliver_cdda_data_end();
    if (d.xa_data_end_pending && d.irq_flag == 0) {
        d.xa_data_end_pending = 0;
        cdrom_respond_stat();
        set_irq(CDROM_INT_DATA_END);
    }
    lid_and_present_step();
    post_drive_deadline();
}

// The step of a drive that only reads (drive_idle_but_read), the usual case while a sector drains by DMA
// a word a step: the read's part alone, as every other part returns at its first test before the read
// and, while the read comes to no sector and so changes nothing else, after it; the post is then the
// read's next sector (still busy, so still kept synced).
[[gnu::noinline]] void read_only_step(u32 cycles)
{
    if (!cdrom_read_stream_step(cycles)) {
        device_deadline_keep_synced(DEVICE_DEADLINE_CDROM, true);
        device_deadline_post_at_if_moved(DEVICE_DEADLINE_CDROM, read_event_cycle(g_device_deadlines.devices_now));
        return;
    }
    step_after_read(cycles);
}

// The step of a drive with more than a read in flight.
[[gnu::noinline]] void busy_step(u32 cycles)
{
    CdromDrive& d = g_cdrom;
    lid_and_present_step();
    process_pending();
    run_queued_command();
    if (d.pending_present_due != 0 && now() >= d.pending_present_due) {
        d.pending_present_due = 0;
        if (d.pending_dataready && d.irq_flag == 0)
            cdrom_raise_held_dataready();
    }
    cdrom_read_stream_step(cycles);
    step_after_read(cycles);
}

}  // namespace

void cdrom_advance(u32 cycles)
{
    // An idle drive's full step changes nothing, and one that only reads takes the read's part alone.
    if (!drive_idle_but_read())
        busy_step(cycles);
    else if (g_cdrom.reading)
        read_only_step(cycles);
}

namespace {
// The clock advances the drive at every device step, after the serial port, from the first step on: it is installed as the
// program loads, not at the device's start.
const bool s_cdrom_step_installed = device_steps_install(DEVICE_STEP_CDROM, "cdrom", cdrom_advance);
}  // namespace

u32 cdrom_cycles_to_irq(u32 mask)
{
    if (!(mask & (1u << PSX_IRQ_CDROM)))
        return 0xFFFFFFFF;
    const u64 at = next_event_cycle(now());
    return at == kDeviceDeadlineNone ? 0xFFFFFFFF : cdrom_cycles_until(at);
}

void cdrom_init(const char* path)
{
    cdrom_install_registers();
    CdromDrive& d = g_cdrom;
    IsoHandle disc = d.iso_handle;
    u8 pending_vol[4], decode_vol[4];
    std::memcpy(pending_vol, d.cd_pending_vol, 4);
    std::memcpy(decode_vol, d.cd_decode_vol, 4);
    d = power_on_state();
    // The CD volume matrix belongs to the guest's audio set-up and survives a drive reset.
    std::memcpy(d.cd_pending_vol, pending_vol, 4);
    std::memcpy(d.cd_decode_vol, decode_vol, 4);
    s_lid = {};
    s_lid_irq_pending = 0;
    cdrom_read_stream_init();
    cdrom_timing_init();
    cdrom_audio_init();
    if (path) {
        iso_close(disc);
        disc = iso_open(path);
    }
    d.iso_handle = disc;
    d.stat_reg = cdrom_disc_present() ? CDROM_STAT_MOTOR : CDROM_STAT_SHELL_OPEN;
    trace_cdrom('N', 0, cdrom_disc_present() ? 1 : 0, 0);
    cdrom_post_deadline();
}

void debug_force_cd_reinsert()
{
    CdromDrive& d = g_cdrom;
    cdrom_stop_reading();
    cdrom_stop_play();
    d.stat_reg &= static_cast<u8>(~CDROM_STAT_PLAY);
    cdrom_reset_xa();
    cdrom_empty_cd_audio();
    d.stat_reg = CDROM_STAT_SHELL_OPEN | CDROM_STAT_ERROR;
    s_lid.close_cycle = now() + kLidOpenCycles;
    s_lid.open = 1;
    s_lid.shell_latch = 1;
    s_lid_irq_pending = 1;
    trace_cdrom('O', 0, static_cast<i32>(kLidOpenCycles), 0);
    present_lid_open_irq_if_ready();
    cdrom_post_deadline();
}

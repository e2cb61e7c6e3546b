/*
 * Runs the card as a state machine: g_mc.regs holds the working registers, and mc_select_probe or
 * mc_select_resume loads them from the selected slot's record before the first byte reaches
 * mc_process_byte. That function picks the reply and the next state, passes the reply to
 * sio_device_answer, then has txn_after_byte log the exchange. Sector data meets the card image
 * once per command: a read fetches it on the second address byte, a write stores and flushes it on
 * the checksum byte. The transaction and hand-off records only observe and never alter a reply.
 */
#include "devices/memcard_protocol.h"

#include <cstring>

#include "core/cycles.h"
#include "core/diag_rings.h"
#include "core/guest_position.h"
#include "devices/memcard_files.h"
#include "devices/sio.h"
#include "devices/sio_port.h"
#include "psx_memory_map.h"

McProtocol g_mc;

namespace {

struct McCounters {
    int probes, probe_acks, cmd_bytes, read_cmds, reads_done;
    u32 last_caller;
    int aborts, abort_state, abort_ctrl, max_state;
};
McCounters s_count;

CardTxnRecord s_txn_ring[MC_TXN_RING];
CardTxnRecord s_txn_live;
u32 s_txn_idx = 0;
// Goes on counting while the ring is not written, so it does not tell how many ring entries are
// filled.
u32 s_txn_closed = 0;
int s_txn_open = 0;
u32 s_txn_seq = 0;

CardHandoffRecord s_card_handoff[MC_HANDOFF_RING];
u32 s_handoff_idx = 0;
u32 s_handoff_count = 0;
// Stays set until mc_reset once a probe or a lost read has armed it.
int s_handoff_armed = 0;

int s_hold_armed = 0;
u32 s_hold_seq = 0;
u64 s_hold_cycle = 0;

// Ten NTSC frames of guest time.
constexpr u64 kHoldCycles = 5644800;

constexpr u8 kGood = 0x47;  // "G"
constexpr u8 kBad = 0x4E;   // "N"

void handoff_record(u8 kind, u8 byte)
{
    CardHandoffRecord& r = s_card_handoff[s_handoff_idx];
    r.kind = kind;
    r.byte = byte;
    r.imask = static_cast<u16>(i_mask & 0x7FF);
    r.pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.ctrl = g_sio.ctrl;
    r.stat = g_sio.stat;
    r.card_state = static_cast<u32>(g_mc.regs.state);
    r.cyc = psx_get_cycle_count();
    s_handoff_idx = (s_handoff_idx + 1) % MC_HANDOFF_RING;
    s_handoff_count++;
}

// Leaves an open transaction running, since s_txn_live holds just one. Sector -1 means that no
// complete address has arrived yet.
void txn_open()
{
    if (s_txn_open)
        return;
    CardTxnRecord& t = s_txn_live;
    std::memset(&t, 0, sizeof t);
    t.txn_seq = s_txn_seq++;
    t.start_byte_seq = t.end_byte_seq = sio_get_seq();
    t.start_func = t.end_func = g_debug_current_func_addr;
    t.slot = static_cast<u8>(g_mc.slot);
    t.sector = -1;
    s_txn_open = 1;
}

// Without an open transaction this does nothing, so a deselect after a finished command adds no
// second record. Callers pass the state and close before they clear it, because handoff_record
// also reads g_mc.regs.state.
void txn_close(McTxnEnd reason, int terminal_state)
{
    if (!s_txn_open)
        return;
    CardTxnRecord& t = s_txn_live;
    t.end_reason = reason;
    t.terminal_state = static_cast<u8>(terminal_state);
    if (debug_histories_on()) {  // only the debug server reads the ring
        s_txn_ring[s_txn_idx] = t;
        s_txn_idx = (s_txn_idx + 1) % MC_TXN_RING;
    }
    s_txn_closed++;
    s_txn_open = 0;
    // A read that stopped right after its command byte is what a lost hand-off looks like.
    if (reason == MC_TXN_ABORT_OTHER && t.bytes == 3 && t.tx[0] == 0x81 && t.tx[1] == 0x52) {
        s_handoff_armed = 1;
        handoff_record(1, 0x52);
    }
}

void txn_after_byte(int pre, u8 tx, u8 rx, bool ack)
{
    if (!s_txn_open)
        return;
    CardTxnRecord& t = s_txn_live;
    if (t.bytes < 256) {
        t.tx[t.bytes] = tx;
        t.rx[t.bytes] = rx;
    }
    if (t.bytes < 0xFFFF)
        t.bytes++;
    t.end_byte_seq = sio_get_seq();
    t.end_func = g_debug_current_func_addr;
    // At state 0 the command register may still hold an earlier command, so it counts only from
    // state 1 on.
    if (!t.cmd && g_mc.regs.command && pre >= 1)
        t.cmd = g_mc.regs.command;
    if (g_mc.regs.state >= 6 && g_mc.regs.state <= 18)
        t.sector = static_cast<s16>(g_mc.regs.sector);
    if (pre == 0 && tx == 0x81 && ack)
        t.acks++;
    // A first byte never closes the transaction here: a probe of an absent card stays open until a
    // deselect, reset or reselect closes it.
    if (g_mc.regs.state != 0 || pre == 0)
        return;
    // States 12, 18 and 22 are the last of a read, a write and an identification. Success means
    // the exchange reached its last byte, even if the end status was "N" or 0xFF.
    if (pre == 1)
        txn_close(MC_TXN_ABORT_BAD_CMD, pre);
    else if (pre == 12 || pre == 18 || pre == 22)
        txn_close(MC_TXN_SUCCESS, pre);
    else
        txn_close(MC_TXN_ABORT_OTHER, pre);
}

void load_slot(int s) { g_mc.regs = g_mc.slots[s]; }

void save_slot(int s) { g_mc.slots[s] = g_mc.regs; }

// Must run before the state is cleared. Reselects and CTRL resets count here; a deselect does not.
void count_abort(u16 ctrl)
{
    s_count.aborts++;
    s_count.abort_state = g_mc.regs.state;
    s_count.abort_ctrl = ctrl;
}

// Covers both address bytes and all 128 data bytes. Sector 0x0012 filled with zeros gives 0x00 ^
// 0x12 = 0x12.
u8 data_checksum()
{
    u8 x = g_mc.regs.sector_msb ^ g_mc.regs.sector_lsb;
    for (u8 b : g_mc.regs.data)
        x ^= b;
    return x;
}

void load_read_sector()
{
    g_mc.regs.sector = static_cast<u16>(g_mc.regs.sector_msb << 8 | g_mc.regs.sector_lsb);
    // An MSB of 4 or more means sector 0x400 or above, past the last frame 0x3FF. The 128 bytes of
    // 0xFF cancel out in the XOR, so sector 0x0412 gets checksum 0x04 ^ 0x12 = 0x16.
    if (g_mc.regs.sector_msb >= 4 || memcard_read_sector(g_mc.slot, g_mc.regs.sector, g_mc.regs.data) != 0)
        std::memset(g_mc.regs.data, 0xFF, sizeof g_mc.regs.data);
    g_mc.regs.checksum = data_checksum();
}

// The end status of a write whose data and checksum byte have arrived.
u8 finish_write(u8 received_checksum)
{
    // The range is tested first, so a bad address answers 0xFF whether or not the checksum
    // matches.
    if (g_mc.regs.sector >= 0x400)
        return 0xFF;
    if (data_checksum() != received_checksum)
        return kBad;
    if (memcard_write_sector(g_mc.slot, g_mc.regs.sector, g_mc.regs.data) != 0)
        return kBad;
    // "G" is reported only after the flush result reads 0, so both a failed and a refused flush
    // reach the guest as "N".
    memcard_flush(g_mc.slot);
    return memcard_last_flush_result(g_mc.slot) != 0 ? kBad : kGood;
}

}  // namespace

// The FLAG bytes must be set after the memset, which would otherwise leave them 0. Old ring
// entries stay in memory; zeroed indexes and counts mark them as gone.
void mc_reset()
{
    std::memset(&g_mc, 0, sizeof g_mc);
    g_mc.slots[0].flag = 0x08;
    g_mc.slots[1].flag = 0x08;
    g_mc.regs.flag = 0x08;
    s_count = {};
    s_txn_idx = s_txn_closed = s_txn_seq = 0;
    s_txn_open = 0;
    s_handoff_idx = s_handoff_count = 0;
    s_handoff_armed = 0;
    s_hold_armed = 0;
}

// The acknowledge stays on unless a state drops it: on a refused byte and on the last byte of a
// command. A full read takes 140 bytes (states 0-9, 128 in state 10, then 11 and 12); a full write
// takes 138.
void mc_process_byte(u8 b)
{
    McProtocolSlot& m = g_mc.regs;
    const int pre = m.state;
    u8 reply = 0xFF;
    bool ack = true;
    int next = pre;
    switch (pre) {
    case 0:
        if (b != 0x81) {
            ack = false;
            break;
        }
        txn_open();
        s_count.probes++;
        s_count.last_caller = g_debug_current_func_addr;
        if (memcard_is_present(g_mc.slot)) {
            s_count.probe_acks++;
            next = 1;
        } else {
            ack = false;
        }
        break;
    case 1:
        s_count.cmd_bytes++;
        // Stored before the check so that the transaction record also shows a rejected command.
        m.command = b;
        if (b == 0x52 || b == 0x57 || b == 0x53) {
            if (b == 0x52)
                s_count.read_cmds++;
            reply = m.flag;
            next = 2;
        } else {
            ack = false;
            next = 0;
        }
        break;
    case 2:
        reply = 0x5A, next = 3;
        break;
    case 3:
        reply = 0x5D, next = m.command == 0x53 ? 19 : 4;
        break;
    case 4:
        m.sector_msb = b;
        reply = 0x00, next = 5;
        break;
    case 5:
        m.sector_lsb = b;
        m.sector = static_cast<u16>(m.sector_msb << 8 | b);
        if (m.command == 0x52) {
            // Data and checksum must be ready here, as states 10 and 11 only send them out.
            load_read_sector();
            reply = 0x00, next = 6;
        } else {
            reply = m.sector_msb, next = 13;
            m.data_idx = 0;
        }
        break;
    case 6:
        reply = 0x5C, next = 7;
        break;
    case 7:
        reply = 0x5D, next = 8;
        break;
    case 8:
        reply = m.sector_msb, next = 9;
        break;
    case 9:
        reply = m.sector_lsb, next = 10;
        m.data_idx = 0;
        break;
    case 10:
        reply = m.data[m.data_idx & 127];
        // Indexes 0 to 127 are sent from this state; the 128th byte moves on to the checksum.
        if (++m.data_idx >= 128)
            next = 11;
        break;
    case 11:
        reply = m.checksum, next = 12;
        break;
    case 12:
        reply = m.sector < 0x400 ? kGood : 0xFF;
        ack = false, next = 0;
        s_count.reads_done++;
        card_read_summary_record(static_cast<u8>(g_mc.slot), m.command, m.sector, m.checksum,
                                 static_cast<u8>(m.data_idx), m.data);
        break;
    case 13:
        // The first data byte arrives while the address LSB is still being echoed, so state 14
        // takes the other 127.
        m.data[0] = b;
        m.data_idx = 1;
        reply = m.sector_lsb, next = 14;
        break;
    case 14:
        m.data[m.data_idx & 127] = b;
        reply = 0x00;
        if (++m.data_idx >= 128)
            next = 15;
        break;
    case 15:
        // From here to state 18 the checksum register carries the end status, two bytes before it
        // is sent.
        m.checksum = finish_write(b);
        reply = 0x00, next = 16;
        break;
    case 16:
        reply = 0x5C, next = 17;
        break;
    case 17:
        reply = 0x5D, next = 18;
        break;
    case 18:
        reply = m.checksum;
        // Changes the working copy only; mc_deselect copies it to the slot record, from which the
        // next probe loads it.
        m.flag = 0;
        ack = false, next = 0;
        break;
    case 19:
        reply = 0x04, next = 20;
        break;
    case 20:
        reply = 0x00, next = 21;
        break;
    case 21:
        reply = 0x00, next = 22;
        break;
    case 22:
        reply = 0x80;
        ack = false, next = 0;
        break;
    default:
        ack = false, next = 0;
        break;
    }
    // Must precede txn_after_byte, which detects the end of a command by state 0.
    m.state = next;
    if (next > s_count.max_state)
        s_count.max_state = next;
    sio_device_answer(reply, ack);
    txn_after_byte(pre, b, reply, ack);
}

// The slot record replaces the working registers, so a nonzero state here is a command saved by
// mc_select_pad_handoff. The new 0x81 abandons it, and its transaction is closed before
// mc_process_byte opens another.
void mc_select_probe(u8 byte)
{
    int s = g_sio.selected_slot;
    load_slot(s);
    if (g_mc.regs.state != 0) {
        count_abort(g_sio.ctrl);
        txn_close(MC_TXN_ABORT_RESELECT, g_mc.regs.state);
        g_mc.regs.state = 0;
    }
    g_sio.active_device = SIO_DEVICE_CARD;
    g_mc.slot = s;
    mc_process_byte(byte);
}

// The transaction stays open, so a resumed command continues in the same record.
void mc_select_pad_handoff()
{
    if (g_mc.regs.state == 0)
        return;
    save_slot(g_mc.slot);
    g_mc.regs.state = 0;
}

// Resumes only if the saved command belongs to the slot last probed, since g_mc.slot also names
// the image that sectors go to.
bool mc_select_resume(u8 byte)
{
    int s = g_sio.selected_slot;
    load_slot(s);
    if (g_mc.regs.state != 0 && s == g_mc.slot) {
        g_sio.active_device = SIO_DEVICE_CARD;
        mc_process_byte(byte);
        return true;
    }
    if (g_mc.regs.state != 0)
        txn_close(MC_TXN_ABORT_SLOT, g_mc.regs.state);
    g_mc.regs.state = 0;
    return false;
}

// The close comes first because it records the state that is cleared below. The loop spares flag
// and data, so FLAG outlasts the selection.
void mc_deselect(bool card_was_active)
{
    if (card_was_active) {
        txn_close(MC_TXN_ABORT_OTHER, g_mc.regs.state);
        g_mc.slots[g_mc.slot].flag = g_mc.regs.flag;
    }
    g_mc.regs.state = 0;
    for (McProtocolSlot& r : g_mc.slots) {
        r.state = 0;
        r.command = 0;
        r.sector = 0;
        r.sector_msb = r.sector_lsb = 0;
        r.data_idx = 0;
        r.checksum = 0;
    }
}

// The close is not tied to the state, so an unanswered probe, which leaves state 0, is closed too.
void mc_ctrl_reset()
{
    if (g_mc.regs.state != 0)
        count_abort(g_sio.ctrl);
    txn_close(MC_TXN_ABORT_RESET, g_mc.regs.state);
    g_mc.regs.state = 0;
    g_mc.slots[0].state = 0;
    g_mc.slots[1].state = 0;
}

bool sio_card_protocol_active() { return g_mc.regs.state != 0 || g_mc.slots[0].state != 0 || g_mc.slots[1].state != 0; }

// Each new byte sequence number restarts the wait. If it stands still for 5,644,800 cycles (10
// frames of 564,480), the hold ends and stays off until the number changes, so a stalled command
// cannot freeze the picture.
bool sio_hold_present_for_card()
{
    if (!sio_card_protocol_active()) {
        s_hold_armed = 0;
        return false;
    }
    u64 now = psx_get_cycle_count();
    if (s_hold_armed && sio_get_seq() == s_hold_seq)
        return now - s_hold_cycle < kHoldCycles;
    s_hold_armed = 1;
    s_hold_seq = sio_get_seq();
    s_hold_cycle = now;
    return true;
}

// Bit 7 of I_MASK is the controller and memory card interrupt. Only its changes are recorded, not
// writes that leave it as it was.
void sio_card_handoff_on_imask(u32 old_mask, u32 new_mask)
{
    if (!s_handoff_armed)
        return;
    if (!(old_mask & 0x80) && (new_mask & 0x80))
        handoff_record(2, 0);
    else if ((old_mask & 0x80) && !(new_mask & 0x80))
        handoff_record(3, 0);
}

// Arming comes before recording, so the 0x81 that arms the log is also its first entry.
void mc_handoff_on_tx(u8 byte, u16 ctrl)
{
    if ((ctrl & SIO_CTRL_SELECT) && byte == 0x81)
        s_handoff_armed = 1;
    if (s_handoff_armed && (byte == 0x81 || byte == 0x52 || byte == 0x53 || byte == 0x57))
        handoff_record(4, byte);
}

void mc_handoff_on_irq(bool from_card)
{
    if (s_handoff_armed && (from_card || g_sio.active_device == SIO_DEVICE_CARD))
        handoff_record(5, 0);
}

int sio_get_mc_probe_count() { return s_count.probes; }
int sio_get_mc_ack_count() { return s_count.probe_acks; }
int sio_get_mc_cmd_count() { return s_count.cmd_bytes; }
int sio_get_mc_read_count() { return s_count.read_cmds; }
int sio_get_mc_read_done() { return s_count.reads_done; }
u32 sio_get_mc_last_caller() { return s_count.last_caller; }
int sio_get_mc_abort_count() { return s_count.aborts; }
int sio_get_mc_abort_state() { return s_count.abort_state; }
int sio_get_mc_abort_ctrl() { return s_count.abort_ctrl; }
int sio_get_mc_max_state() { return s_count.max_state; }

// Any out pointer may be null. The index is the next entry to be written, not the latest one.
u32 sio_get_card_txns(const CardTxnRecord** ring, u32* index, int* open)
{
    if (ring)
        *ring = s_txn_ring;
    if (index)
        *index = s_txn_idx;
    if (open)
        *open = s_txn_open;
    return s_txn_closed;
}

// The record is reused by the next transaction, so a caller that keeps it must copy it.
const CardTxnRecord* sio_get_card_txn_live() { return s_txn_open ? &s_txn_live : nullptr; }

// The count does not wrap: after 300 records the index is 44, which is then also the oldest of the
// 256 kept.
const CardHandoffRecord* sio_get_card_handoff(u32* index, u32* count)
{
    if (index)
        *index = s_handoff_idx;
    if (count)
        *count = s_handoff_count;
    return s_card_handoff;
}

u32 sio_card_handoff_cap() { return MC_HANDOFF_RING; }
int sio_card_handoff_armed() { return s_handoff_armed; }

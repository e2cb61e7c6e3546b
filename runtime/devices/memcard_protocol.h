// Memory-card protocol: the card side of a serial exchange. After the guest selects a port and sends
// 0x81, the card answers a read (0x52), write (0x57) or identification (0x53) command byte by byte, with
// 128-byte sectors of the card image, an XOR checksum, the FLAG byte and an end status. A per-slot record
// lets a command survive a pad exchange on the same selection.
#pragma once

#include "psx_types.h"

// A command's registers, as they run and as each slot keeps them while another device has the line.
struct McProtocolSlot {
    i32 state;  // 0-22
    u8 command;
    u16 sector;
    u8 sector_msb;
    u8 sector_lsb;
    u8 data[128];
    i32 data_idx;
    u8 checksum;  // of a read, or the end status of a write
    u8 flag;      // bit 3: not written since power-on
};

// The command in progress and both slot records, in one record so a save state can be checked in a copy.
struct McProtocol {
    McProtocolSlot regs;  // the registers of the command in progress
    int slot;             // 0 or 1
    McProtocolSlot slots[2];
};
extern McProtocol g_mc;

// Power-on: both slot records cleared with FLAG 0x08; the rings and counters emptied.
void mc_reset();
// One byte while the card owns the transfer.
void mc_process_byte(u8 byte);

// Selection rules for the first byte of a transfer that no device owns. mc_select_probe handles 0x81;
// mc_select_pad_handoff saves an interrupted command before a 0x01 goes to the pad; mc_select_resume
// lets any other byte continue a command cut short on this slot (true when the card took the byte).
void mc_select_probe(u8 byte);
void mc_select_pad_handoff();
bool mc_select_resume(u8 byte);

// End of a transfer by deselection (the addressed card keeps its FLAG) or by a CTRL reset.
void mc_deselect(bool card_was_active);
void mc_ctrl_reset();

// A command is in progress (the current one or one saved in a slot record).
bool sio_card_protocol_active();
// Whether the presenter should hold the frame while a card command keeps moving.
bool sio_hold_present_for_card();

// Hand-off diagnostics: I_MASK writes, TX writes and card interrupts while armed.
void sio_card_handoff_on_imask(u32 old_mask, u32 new_mask);
void mc_handoff_on_tx(u8 byte, u16 ctrl);
void mc_handoff_on_irq(bool from_card);

struct CardTxnRecord {
    u32 txn_seq;
    u32 start_byte_seq, end_byte_seq;
    u32 start_func, end_func;
    u8 slot;
    u8 cmd;
    s16 sector;
    u16 acks;
    u8 terminal_state;
    u8 end_reason;  // McTxnEnd
    u16 bytes;
    u8 tx[256];
    u8 rx[256];
};
enum McTxnEnd : u8 {
    MC_TXN_OPEN = 0,
    MC_TXN_SUCCESS = 1,
    MC_TXN_ABORT_RESELECT = 2,
    MC_TXN_ABORT_RESET = 3,
    MC_TXN_ABORT_SLOT = 4,
    MC_TXN_ABORT_BAD_CMD = 5,
    MC_TXN_ABORT_OTHER = 6,
};
struct CardHandoffRecord {
    u8 kind;  // 1 probe_abort, 2 b7_set, 3 b7_clear, 4 tx, 5 card_ack
    u8 byte;
    u16 imask;
    u32 pc;
    u32 func;
    u32 ctrl;
    u32 stat;
    u32 card_state;
    u64 cyc;
};
// The transaction ring (34 MiB) is written while the debug histories are on (debug_histories_on,
// core/diag_rings.h); the closed count goes on in every session.
enum : u32 { MC_TXN_RING = 65536, MC_HANDOFF_RING = 256 };

// Diagnostics.
int sio_get_mc_probe_count();
int sio_get_mc_ack_count();
int sio_get_mc_cmd_count();
int sio_get_mc_read_count();
int sio_get_mc_read_done();
u32 sio_get_mc_last_caller();
int sio_get_mc_abort_count();
int sio_get_mc_abort_state();
int sio_get_mc_abort_ctrl();
int sio_get_mc_max_state();
u32 sio_get_card_txns(const CardTxnRecord** ring, u32* index, int* open);
const CardTxnRecord* sio_get_card_txn_live();
const CardHandoffRecord* sio_get_card_handoff(u32* index, u32* count);
u32 sio_card_handoff_cap();
int sio_card_handoff_armed();

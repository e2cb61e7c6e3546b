// What the serial port shares with the devices on it (pad and memory card): the registers they answer
// through and the routing of the transfer in progress. Only those devices include this.
#pragma once

#include "psx_types.h"

enum : int { SIO_DEVICE_NONE = 0, SIO_DEVICE_PAD = 1, SIO_DEVICE_CARD = 2 };

enum : u16 {
    SIO_STAT_TX_READY = 1 << 0,
    SIO_STAT_RX_READY = 1 << 1,
    SIO_STAT_TX_IDLE = 1 << 2,
    SIO_STAT_ACK = 1 << 7,
    SIO_STAT_IRQ = 1 << 9,
};

enum : u16 {
    SIO_CTRL_TX_ENABLE = 1 << 0,
    SIO_CTRL_SELECT = 1 << 1,
    SIO_CTRL_ACK = 1 << 4,
    SIO_CTRL_RESET = 1 << 6,
    SIO_CTRL_ACK_IRQ = 1 << 12,
    SIO_CTRL_PORT2 = 1 << 13,
};

struct SioPort {
    u8 tx_data;
    u8 rx_data;
    u16 stat;
    u16 mode;
    u16 ctrl;
    u16 baud;
    int active_device;  // SIO_DEVICE_*
    int selected_slot;  // CTRL bit 13 when the transfer's first byte was processed
};
extern SioPort g_sio;

// A device's answer to one byte: RX data, STAT bits 0-2, and bit 7 when it acknowledges (it expects more).
void sio_device_answer(u8 rx, bool ack);
// No device answers: 0xFF, STAT bits 0 and 2, no acknowledge.
void sio_no_answer();

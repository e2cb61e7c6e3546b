// The serial port's pad set-up calls as the start-up and the pad bridge make them.
// Stand-in until the serial port's pads land: the calls store the values they are given in one record
// (pad 0 only, as the port serves it) and nothing answers the guest from it yet.
#pragma once

#include "psx_types.h"

void sio_init();
int sio_pad_on_multitap(int pad);  // 0 in this system
int sio_get_multitap_analog();
int sio_set_multitap_analog(int on);  // returns the stored value
void sio_set_multitap_port(int second_port);
void sio_set_legacy_cfg(int on);
void sio_set_pad_connected(int port, int connected);
void sio_set_pad_analog(int port, int analog, u8 lx, u8 ly, u8 rx, u8 ry);
void sio_set_pad_config_capable(int pad, int capable);
void sio_set_pad_state_slot(int pad, u16 buttons);
void sio_set_pad_sticks(int pad, u8 lx, u8 ly, u8 rx, u8 ry);
void sio_set_pad_negcon(int pad, u8 i, u8 ii, u8 l);
void sio_request_pad_type(int pad, unsigned type);
int sio_netplay_canonicalize_session_pads(int flag);

// What pad 0 was last told.
struct SioPadStandin {
    int connected;
    int analog;
    int config_capable;
    u16 buttons;
    u8 sticks[4];  // left X, left Y, right X, right Y
    u8 negcon[3];  // I, II, L
    unsigned requested_type;
    int multitap_analog;
    int legacy_cfg;
    u32 calls;  // every setter call for pad 0 counts one
};
extern SioPadStandin g_sio_pad_standin;

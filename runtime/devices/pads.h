// Controller pads: the controller in port 1 as the console sees it through the serial port (a digital
// pad, an analog pad, a JogCon or a neGcon). The front end stores the pad's state once a frame through
// the setters; the serial port hands every byte of a pad exchange to pad_process_byte. Only port 1 (port
// index 0) holds a pad: setters for other ports are ignored and getters report an empty pad.
#pragma once

#include "psx_types.h"

constexpr u8 PAD_DIGITAL = 0, PAD_ANALOG = 1, PAD_JOGCON = 2, PAD_NEGCON = 3;

// One pad's state for one frame, as the host samples it and netplay, the self-check and mods pass it on.
struct PsxNetPad {
    u16 buttons;   // PS1 button word, active low (a clear bit is a pressed button)
    u8 analog[4];  // left X, left Y, right X, right Y, as sio_set_pad_sticks takes them (0x80 = centre);
                   // a JogCon's dial first; a neGcon's twist, L, I, II
    u8 type;       // 0 digital, 1 analog, 2 JogCon, 3 neGcon
    u8 normalized;
};

// The pad's state and its protocol, kept in one record so a save state can be checked in a copy.
struct PadState {
    u16 buttons;       // active low: 0xFFFF = nothing pressed
    u8 stick[4];       // LX, LY, RX, RY; 0x80 centre
    u8 negcon[3];      // I, II, L
    u8 type;           // PAD_*
    u8 analog_device;  // the type analog mode selects: PAD_ANALOG or PAD_JOGCON
    u8 type_req;       // pending type change, 0xFF none
    u8 supports_config;
    u8 in_config;
    u8 mode_locked;
    u8 connected;      // bit 0 = port 1
    u8 rumble_map[6];  // per motor byte of a poll: 0 small motor, 1 large motor, 0xFF none
    u8 rumble_small, rumble_large;
    s8 jogcon_last_steering;
    u8 jogcon_motor_command;   // 4 bits
    u8 jogcon_motor_strength;  // 4 bits
    // Protocol: 0 idle, 1 command expected, 2 replying.
    int state;
    u8 response[8];
    u8 response_len;
    u8 response_idx;
    u8 current_cmd;
    int active_logical;  // the port of the transfer, -1 none
};
extern PadState g_pad;
extern int g_pad_legacy_cfg;

// Power-on state: no pad connected, digital, sticks centred, nothing pressed, configuration capable.
void pads_reset();
// Back to idle between transfers; configuration mode and the lock persist.
void pads_protocol_idle();
// One byte of a pad exchange; answers through the serial port's RX data and STAT.
void pad_process_byte(u8 byte);

// Setters (port 0 only).
void sio_set_pad_state_slot(int port, u16 buttons);
void sio_set_pad_state(u16 buttons);
void sio_set_pad_sticks(int port, u8 lx, u8 ly, u8 rx, u8 ry);
void sio_set_pad_negcon(int port, u8 i, u8 ii, u8 l);
// Queues a type change for the next transfer; a type of 4 or more counts as digital.
void sio_request_pad_type(int port, int type);
void sio_set_pad_type(int port, int type, u8 lx, u8 ly, u8 rx, u8 ry);
void sio_set_pad_analog(int port, int analog, u8 lx, u8 ly, u8 rx, u8 ry);
void sio_set_pad_config_capable(int port, int flag);
void sio_set_pad_connected(int port, int flag);
void sio_connect_pad(int port);
void sio_set_legacy_cfg(int flag);
void sio_netplay_canonicalize_session_pads();

// Getters.
u16 sio_get_pad_buttons();
u16 sio_get_pad_buttons_slot(int port);
int sio_get_pad_connected(int port);
int sio_get_pad_analog(int port);
void sio_get_pad_sticks(int port, u8 out[4]);
void sio_get_pad_negcon(int port, u8 out[3]);
int sio_get_pad_mode_locked(int port);
int sio_get_legacy_cfg();
// Motor values the game last sent, for host rumble; 0 unless port 1 is connected.
void sio_get_pad_rumble(int port, u8* small, u8* large);
void sio_get_pad_jogcon_motor(int port, u8* command, u8* strength);

// Multitap: not built; the interface answers as a console without one.
void sio_set_multitap(int flag);
void sio_set_multitap_port(int port);
int sio_get_multitap();
int sio_get_multitap_port();
int sio_pad_on_multitap(int player);
int sio_set_multitap_analog(int flag);
int sio_get_multitap_analog();

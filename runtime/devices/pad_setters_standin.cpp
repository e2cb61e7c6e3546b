// Stand-in until the serial port's pads land: see pad_setters_standin.h.
#include "devices/pad_setters_standin.h"

SioPadStandin g_sio_pad_standin = {0, 0, 1, 0xFFFF, {0x80, 0x80, 0x80, 0x80}, {0, 0, 0}, 0, 1, 0, 0};

void sio_init()
{
    g_sio_pad_standin = {0, 0, 1, 0xFFFF, {0x80, 0x80, 0x80, 0x80}, {0, 0, 0}, 0,
                         g_sio_pad_standin.multitap_analog, g_sio_pad_standin.legacy_cfg, 0};
}

int sio_pad_on_multitap(int) { return 0; }
int sio_get_multitap_analog() { return g_sio_pad_standin.multitap_analog; }
int sio_set_multitap_analog(int on) { return g_sio_pad_standin.multitap_analog = on ? 1 : 0; }
void sio_set_multitap_port(int) {}
void sio_set_legacy_cfg(int on) { g_sio_pad_standin.legacy_cfg = on ? 1 : 0; }

void sio_set_pad_connected(int port, int connected)
{
    if (port != 0)
        return;
    g_sio_pad_standin.connected = connected ? 1 : 0;
    g_sio_pad_standin.calls++;
}

void sio_set_pad_analog(int port, int analog, u8 lx, u8 ly, u8 rx, u8 ry)
{
    if (port != 0)
        return;
    g_sio_pad_standin.analog = analog ? 1 : 0;
    g_sio_pad_standin.sticks[0] = lx;
    g_sio_pad_standin.sticks[1] = ly;
    g_sio_pad_standin.sticks[2] = rx;
    g_sio_pad_standin.sticks[3] = ry;
    g_sio_pad_standin.calls++;
}

void sio_set_pad_config_capable(int pad, int capable)
{
    if (pad != 0)
        return;
    g_sio_pad_standin.config_capable = capable ? 1 : 0;
    g_sio_pad_standin.calls++;
}

void sio_set_pad_state_slot(int pad, u16 buttons)
{
    if (pad != 0)
        return;
    g_sio_pad_standin.buttons = buttons;
    g_sio_pad_standin.calls++;
}

void sio_set_pad_sticks(int pad, u8 lx, u8 ly, u8 rx, u8 ry)
{
    if (pad != 0)
        return;
    g_sio_pad_standin.sticks[0] = lx;
    g_sio_pad_standin.sticks[1] = ly;
    g_sio_pad_standin.sticks[2] = rx;
    g_sio_pad_standin.sticks[3] = ry;
    g_sio_pad_standin.calls++;
}

void sio_set_pad_negcon(int pad, u8 i, u8 ii, u8 l)
{
    if (pad != 0)
        return;
    g_sio_pad_standin.negcon[0] = i;
    g_sio_pad_standin.negcon[1] = ii;
    g_sio_pad_standin.negcon[2] = l;
    g_sio_pad_standin.calls++;
}

void sio_request_pad_type(int pad, unsigned type)
{
    if (pad != 0)
        return;
    g_sio_pad_standin.requested_type = type > 3 ? 0 : type;
    g_sio_pad_standin.calls++;
}

int sio_netplay_canonicalize_session_pads(int)
{
    g_sio_pad_standin.buttons = 0xFFFF;
    for (u8& b : g_sio_pad_standin.sticks)
        b = 0x80;
    g_sio_pad_standin.requested_type = 0;
    g_sio_pad_standin.config_capable = 1;
    g_sio_pad_standin.connected = 1;
    return 1;
}

#include "devices/pad_port.h"

// Stand-in until the serial port's pad setters land: plain storage for port 0's pad, no pad protocol. The
// definitions are weak so that the real ones take their place as soon as they are linked.
namespace {

struct PadPortState {
    u16 buttons = 0xFFFF;
    u8 sticks[4] = {0x80, 0x80, 0x80, 0x80};
    u32 type = 0;
    bool connected = true;
    int config_capable = 1;
};

PadPortState s_pad;

u32 pad_type_value(u32 type) { return type > 3 ? 0 : type; }

}  // namespace

#define KV_STANDIN __attribute__((weak))

KV_STANDIN void sio_set_pad_state_slot(int slot, u16 buttons)
{
    if (slot == 0)
        s_pad.buttons = buttons;
}

KV_STANDIN void sio_set_pad_sticks(int port, u8 lx, u8 ly, u8 rx, u8 ry)
{
    if (port != 0)
        return;
    s_pad.sticks[0] = lx, s_pad.sticks[1] = ly, s_pad.sticks[2] = rx, s_pad.sticks[3] = ry;
}

KV_STANDIN void sio_set_pad_type(int port, u32 type, u8 lx, u8 ly, u8 rx, u8 ry)
{
    if (port != 0)
        return;
    s_pad.type = pad_type_value(type);
    if (s_pad.type == 2)
        s_pad.config_capable = 1;
    sio_set_pad_sticks(port, lx, ly, rx, ry);
}

KV_STANDIN void sio_request_pad_type(int port, unsigned type)
{
    if (port != 0)
        return;
    s_pad.type = pad_type_value(type);
    if (s_pad.type == 2)
        s_pad.config_capable = 1;
}

KV_STANDIN void sio_set_pad_connected(int port, bool connected)
{
    if (port == 0)
        s_pad.connected = connected;
}

KV_STANDIN void sio_set_pad_config_capable(int port, int capable)
{
    if (port == 0)
        s_pad.config_capable = capable ? 1 : 0;
}

KV_STANDIN int sio_get_pad_analog(int slot) { return slot == 0 ? static_cast<int>(s_pad.type) : 0; }
KV_STANDIN u16 sio_get_pad_buttons_slot(unsigned slot) { return slot == 0 ? s_pad.buttons : 0xFFFF; }
KV_STANDIN void sio_get_pad_sticks(int slot, u8* out)
{
    if (!out)
        return;
    for (int i = 0; i < 4; ++i)
        out[i] = slot == 0 ? s_pad.sticks[i] : 0x80;
}

KV_STANDIN int sio_get_pad_connected(int slot) { return slot == 0 && s_pad.connected ? 1 : 0; }

KV_STANDIN u8 sio_get_pad_jogcon_motor(int, u8* command, u8* strength)
{
    // No game talks to this pad, so it never received a motor command.
    if (command)
        *command = 0;
    if (strength)
        *strength = 0;
    return 0;
}

KV_STANDIN int sio_pad_on_multitap(int) { return 0; }
KV_STANDIN int sio_get_multitap_analog() { return 1; }

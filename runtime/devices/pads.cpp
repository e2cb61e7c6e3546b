#include "devices/pads.h"

#include <cstring>
#include <initializer_list>

#include "devices/sio_port.h"

PadState g_pad;
int g_pad_legacy_cfg = 0;
static int s_multitap_analog = 0;

namespace {

enum : int { kIdle = 0, kCommand = 1, kReplying = 2 };

void clear_jogcon(PadState& p)
{
    p.jogcon_last_steering = 0;
    p.jogcon_motor_command = 0;
    p.jogcon_motor_strength = 0;
}

void stop_motors(PadState& p)
{
    p.rumble_small = 0;
    p.rumble_large = 0;
}

// Moving into or out of neGcon changes the whole protocol: configuration, lock and motors start over.
void reset_for_negcon_change(PadState& p)
{
    p.in_config = 0;
    p.mode_locked = 0;
    std::memset(p.rumble_map, 0xFF, sizeof p.rumble_map);
    stop_motors(p);
}

void apply_type(PadState& p, u8 type, bool negcon_reset)
{
    u8 old = p.type;
    if (type != old)
        clear_jogcon(p);
    if (negcon_reset)
        reset_for_negcon_change(p);
    if (type == PAD_ANALOG || type == PAD_JOGCON)
        p.analog_device = type;
    p.type = type;
    p.type_req = 0xFF;
}

bool changes_negcon(u8 from, u8 to) { return (from == PAD_NEGCON) != (to == PAD_NEGCON); }

u8 identifier(const PadState& p)
{
    if (p.type == PAD_NEGCON)
        return 0x23;
    if (p.in_config)
        return 0xF3;
    switch (p.type) {
    case PAD_ANALOG:
        return 0x73;
    case PAD_JOGCON:
        return 0xE3;
    default:
        return 0x41;
    }
}

void set_reply(PadState& p, std::initializer_list<u8> bytes)
{
    std::memset(p.response, 0, sizeof p.response);
    u8 n = 0;
    for (u8 b : bytes)
        p.response[n++] = b;
    p.response_len = n;
}

// The bytes after the button word of an analog-style poll: sticks, or the JogCon's steering and motor.
void analog_tail(PadState& p, u8* out)
{
    if (p.type == PAD_JOGCON) {
        s16 steering = static_cast<s16>(p.stick[0] - 128);
        u8 d = static_cast<u8>(p.jogcon_motor_command << 4);
        if (steering > p.jogcon_last_steering)
            d |= 1;
        else if (steering < p.jogcon_last_steering)
            d |= 2;
        p.jogcon_last_steering = static_cast<s8>(steering);
        out[0] = static_cast<u8>(steering & 0xFF);
        out[1] = p.stick[0] < 128 ? 0xFF : 0x00;
        out[2] = d;
        out[3] = 0;
    } else {
        out[0] = p.stick[2];
        out[1] = p.stick[3];
        out[2] = p.stick[0];
        out[3] = p.stick[1];
    }
}

// The poll reply with identifier `id`: four bytes for a digital pad outside configuration mode.
void build_poll(PadState& p, u8 id)
{
    std::memset(p.response, 0, sizeof p.response);
    p.response[0] = id;
    p.response[1] = 0x5A;
    p.response[2] = static_cast<u8>(p.buttons & 0xFF);
    p.response[3] = static_cast<u8>(p.buttons >> 8);
    if (p.type == PAD_NEGCON) {
        p.response[4] = p.stick[0];
        std::memcpy(p.response + 5, p.negcon, 3);
        p.response_len = 8;
    } else if (p.type == PAD_DIGITAL && !p.in_config) {
        p.response_len = 4;
    } else {
        analog_tail(p, p.response + 4);
        p.response_len = 8;
    }
}

void end_exchange(u8 rx)
{
    g_pad.state = kIdle;
    sio_device_answer(rx, false);
}

void start_reply(PadState& p, u8 cmd)
{
    p.current_cmd = cmd;
    p.state = kReplying;
    p.response_idx = 1;
    sio_device_answer(p.response[0], true);
}

// The configuration-mode answers; `legacy` is the behaviour of pads that answer them in any mode.
bool build_config_reply(PadState& p, u8 c, bool legacy)
{
    u8 t = p.type != PAD_DIGITAL ? 1 : 0;
    bool jog = p.type == PAD_JOGCON && !legacy;
    switch (c) {
    case 0x44:
        if (legacy)
            return false;
        set_reply(p, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
        return true;
    case 0x45:
        if (jog)
            set_reply(p, {0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00});
        else
            set_reply(p, {0xF3, 0x5A, 0x03, t, 0x01, 0x02, 0x01, 0x00});
        return true;
    case 0x46:
        if (jog)
            set_reply(p, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
        else
            set_reply(p, {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A});
        return true;
    case 0x47:
        set_reply(p, {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00});
        return true;
    case 0x4C:
        if (jog)
            set_reply(p, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
        else
            set_reply(p, {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00});
        return true;
    case 0x4D:
        set_reply(p, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
        if (!legacy)
            std::memcpy(p.response + 2, p.rumble_map, 6);
        return true;
    case 0x4F:
        if (legacy)
            return false;
        set_reply(p, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
        return true;
    default:
        return false;
    }
}

void command_byte(PadState& p, u8 c)
{
    if (p.active_logical != 0 || !(p.connected & 1)) {
        end_exchange(0xFF);
        return;
    }
    u8 id = identifier(p);
    if (p.type == PAD_NEGCON) {
        if (c == 0x42) {
            build_poll(p, id);
            start_reply(p, c);
        } else {
            end_exchange(0x23);
        }
        return;
    }
    if (c == 0x42) {
        build_poll(p, id);
        start_reply(p, c);
        return;
    }
    if (c == 0x43 && p.supports_config) {
        if (g_pad_legacy_cfg || p.in_config)
            set_reply(p, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
        else
            build_poll(p, id);
        start_reply(p, c);
        return;
    }
    if (!p.supports_config) {
        end_exchange(p.type == PAD_DIGITAL ? id : 0xFF);
        return;
    }
    if (g_pad_legacy_cfg || p.in_config) {
        if (build_config_reply(p, c, g_pad_legacy_cfg != 0))
            start_reply(p, c);
        else
            end_exchange(0xFF);
        return;
    }
    end_exchange(0xFF);
}

// What a parameter byte of the game does, at reply index i.
void parameter_byte(PadState& p, u8 c, u8 i, u8 v)
{
    if (p.active_logical != 0)
        return;
    if (c == 0x42 && i >= 2 && i <= 7 && p.type != PAD_NEGCON) {
        u8 m = p.rumble_map[i - 2];
        if (p.type == PAD_JOGCON && m == 0) {
            p.jogcon_motor_command = v >> 4;
            p.jogcon_motor_strength = v & 0x0F;
        } else if (m == 0) {
            p.rumble_small = v;
        } else if (m == 1) {
            p.rumble_large = v;
        }
    }
    if (c == 0x4D && i >= 2 && i <= 7)
        p.rumble_map[i - 2] = v;
    if (p.type == PAD_JOGCON && i == 2) {
        if (c == 0x46) {
            if (v == 1)
                std::memcpy(p.response + 4, "\x01\x01\x01\x14", 4);
            else if (v == 0)
                std::memcpy(p.response + 4, "\x01\x02\x00\x0A", 4);
        } else if (c == 0x47 && v != 0) {
            std::memset(p.response + 4, 0, 4);
        } else if (c == 0x4C) {
            if (v == 1)
                p.response[4] = 3;
            else if (v == 0)
                p.response[5] = 4;
        }
    }
    if (g_pad_legacy_cfg)
        return;
    if (c == 0x43 && i == 2)
        p.in_config = v == 1;
    if (c == 0x44 && i == 2) {
        p.type = v == 1 ? p.analog_device : PAD_DIGITAL;
        p.type_req = 0xFF;
    }
    if (c == 0x44 && i == 3) {
        if (v == 2)
            p.mode_locked = 0;
        else if (v == 3)
            p.mode_locked = 1;
    }
}

void apply_pending_type(PadState& p)
{
    if (p.type_req == 0xFF || p.in_config)
        return;
    u8 to = p.type_req;
    if (p.mode_locked && !changes_negcon(p.type, to))
        return;
    apply_type(p, to, changes_negcon(p.type, to));
}

}  // namespace

void pads_protocol_idle()
{
    g_pad.state = kIdle;
    g_pad.response_len = 0;
    g_pad.response_idx = 0;
    g_pad.current_cmd = 0;
    g_pad.active_logical = -1;
}

void pads_reset()
{
    PadState& p = g_pad;
    std::memset(&p, 0, sizeof p);
    p.buttons = 0xFFFF;
    std::memset(p.stick, 0x80, sizeof p.stick);
    p.analog_device = PAD_ANALOG;
    p.type_req = 0xFF;
    p.supports_config = 1;
    std::memset(p.rumble_map, 0xFF, sizeof p.rumble_map);
    g_pad_legacy_cfg = 0;
    s_multitap_analog = 0;
    pads_protocol_idle();
}

void pad_process_byte(u8 byte)
{
    PadState& p = g_pad;
    switch (p.state) {
    case kIdle: {
        apply_pending_type(p);
        int slot = g_sio.selected_slot;
        if (byte == 0x01 && (slot == 0 || slot == 1) && (p.connected >> slot & 1)) {
            p.active_logical = slot;
            p.state = kCommand;
            sio_device_answer(0xFF, true);
        } else {
            sio_device_answer(0xFF, false);
        }
        return;
    }
    case kCommand:
        command_byte(p, byte);
        return;
    case kReplying: {
        u8 i = p.response_idx;
        if (i >= p.response_len) {
            end_exchange(0xFF);
            return;
        }
        parameter_byte(p, p.current_cmd, i, byte);
        u8 rx = p.response[i];
        p.response_idx = ++i;
        if (i >= p.response_len)
            end_exchange(rx);
        else
            sio_device_answer(rx, true);
        return;
    }
    default:
        end_exchange(0xFF);
    }
}

void sio_set_pad_state_slot(int port, u16 buttons)
{
    if (port == 0)
        g_pad.buttons = buttons;
}

void sio_set_pad_state(u16 buttons) { g_pad.buttons = buttons; }

void sio_set_pad_sticks(int port, u8 lx, u8 ly, u8 rx, u8 ry)
{
    if (port != 0)
        return;
    g_pad.stick[0] = lx;
    g_pad.stick[1] = ly;
    g_pad.stick[2] = rx;
    g_pad.stick[3] = ry;
}

void sio_set_pad_negcon(int port, u8 i, u8 ii, u8 l)
{
    if (port != 0)
        return;
    g_pad.negcon[0] = i;
    g_pad.negcon[1] = ii;
    g_pad.negcon[2] = l;
}

void sio_request_pad_type(int port, int type)
{
    if (port != 0)
        return;
    u8 t = type >= 0 && type < 4 ? static_cast<u8>(type) : PAD_DIGITAL;
    if (t == PAD_JOGCON)
        g_pad.supports_config = 1;
    g_pad.type_req = t == g_pad.type ? 0xFF : t;
}

void sio_set_pad_type(int port, int type, u8 lx, u8 ly, u8 rx, u8 ry)
{
    if (port != 0)
        return;
    u8 t = type >= 0 && type < 4 ? static_cast<u8>(type) : PAD_DIGITAL;
    if (t == PAD_JOGCON)
        g_pad.supports_config = 1;
    apply_type(g_pad, t, changes_negcon(g_pad.type, t));
    sio_set_pad_sticks(0, lx, ly, rx, ry);
}

void sio_set_pad_analog(int port, int analog, u8 lx, u8 ly, u8 rx, u8 ry)
{
    if (port != 0)
        return;
    u8 t = analog ? PAD_ANALOG : PAD_DIGITAL;
    apply_type(g_pad, t, g_pad.type == PAD_NEGCON);
    sio_set_pad_sticks(0, lx, ly, rx, ry);
}

void sio_set_pad_config_capable(int port, int flag)
{
    if (port != 0)
        return;
    g_pad.supports_config = flag ? 1 : 0;
    if (!flag) {
        g_pad.in_config = 0;
        stop_motors(g_pad);
    }
}

void sio_set_pad_connected(int port, int flag)
{
    if (port != 0)
        return;
    if (flag) {
        g_pad.connected |= 1;
    } else {
        g_pad.connected &= ~1u;
        stop_motors(g_pad);
        clear_jogcon(g_pad);
    }
}

void sio_connect_pad(int port) { sio_set_pad_connected(port, 1); }

void sio_set_legacy_cfg(int flag)
{
    g_pad_legacy_cfg = flag ? 1 : 0;
    g_pad.in_config = 0;
}

void sio_netplay_canonicalize_session_pads()
{
    pads_protocol_idle();
    if (g_sio.active_device == SIO_DEVICE_PAD)
        g_sio.active_device = SIO_DEVICE_NONE;
    g_sio.selected_slot = 0;
    PadState& p = g_pad;
    p.type = PAD_DIGITAL;
    std::memset(p.stick, 0x80, sizeof p.stick);
    p.buttons = 0xFFFF;
    p.supports_config = 1;
    p.analog_device = PAD_ANALOG;
    std::memset(p.rumble_map, 0xFF, sizeof p.rumble_map);
    stop_motors(p);
    clear_jogcon(p);
    p.connected |= 1;
    p.in_config = 0;
    p.mode_locked = 0;
    p.type_req = 0xFF;
}

u16 sio_get_pad_buttons() { return g_pad.buttons; }
u16 sio_get_pad_buttons_slot(int port) { return port == 0 ? g_pad.buttons : 0xFFFF; }
int sio_get_pad_connected(int port) { return port == 0 ? (g_pad.connected & 1) : 0; }
int sio_get_pad_analog(int port) { return port == 0 ? g_pad.type : 0; }

void sio_get_pad_sticks(int port, u8 out[4])
{
    if (port == 0)
        std::memcpy(out, g_pad.stick, 4);
    else
        std::memset(out, 0x80, 4);
}

void sio_get_pad_negcon(int port, u8 out[3])
{
    if (port == 0)
        std::memcpy(out, g_pad.negcon, 3);
    else
        std::memset(out, 0, 3);
}

int sio_get_pad_mode_locked(int port) { return port == 0 ? g_pad.mode_locked : 0; }
int sio_get_legacy_cfg() { return g_pad_legacy_cfg; }

void sio_get_pad_rumble(int port, u8* small, u8* large)
{
    bool on = port == 0 && (g_pad.connected & 1);
    if (small)
        *small = on ? g_pad.rumble_small : 0;
    if (large)
        *large = on ? g_pad.rumble_large : 0;
}

void sio_get_pad_jogcon_motor(int port, u8* command, u8* strength)
{
    bool on = port == 0 && (g_pad.connected & 1) && g_pad.type == PAD_JOGCON;
    if (command)
        *command = on ? g_pad.jogcon_motor_command : 0;
    if (strength)
        *strength = on ? g_pad.jogcon_motor_strength : 0;
}

void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}
int sio_get_multitap() { return 0; }
int sio_get_multitap_port() { return 0; }
int sio_pad_on_multitap(int) { return 0; }

int sio_set_multitap_analog(int flag)
{
    s_multitap_analog = flag ? 1 : 0;
    return s_multitap_analog;
}

int sio_get_multitap_analog() { return s_multitap_analog; }

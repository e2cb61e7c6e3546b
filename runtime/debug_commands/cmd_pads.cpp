// Pad buttons pressed for the game: a held or counted override a port, the analog sticks and triggers,
// the host-side pad layer, port 1's input route of timed steps, and the report of what the serial port
// sees with the overrides beside it. The commands only set the override state; the pad sampling consumes
// it once a frame (a counted press or a route step lasts that many readings).
#include <climits>
#include <cstring>

#include "core/frame_count.h"
#include "debug/debug_server.h"
#include "debug/overrides.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "devices/pads.h"

namespace {

// Every axis byte is 0x80 (128), the same value stick_arguments gives an absent axis.
constexpr u32 kStickCentre = 0x80808080u;
// The order fixes the packing: the index here is the byte number in the axes word, and the axis
// lambda in handle_pad_status unpacks in the same order.
const char* const kStickKeys[4] = {"lx", "ly", "rx", "ry"};

// "connected": -1 when absent or no number; false after answering when it is a number but not -1, 0 or 1.
bool connected_argument(int id, const char* request, i32* out)
{
    // LONG_MIN stands for "absent", because -1 is itself a valid value. It must be let through
    // before the range test, which would otherwise refuse it.
    const long value = json_get_int(request, "connected", LONG_MIN);
    if (value != LONG_MIN && (value < -1 || value > 1)) {
        send_error(id, "connected must be -1 (automatic), 0, or 1");
        return false;
    }
    *out = value == LONG_MIN ? -1 : static_cast<i32>(value);
    return true;
}

// Absent and -1 mean the same here, so no separate marker is needed. As with the connected check,
// false means the error has been sent and the caller must return without a second reply.
bool pad_type_argument(int id, const char* request, i32* out)
{
    const long value = json_get_int(request, "pad_type", -1);
    if (value < -1 || value > 2) {
        send_error(id, "pad_type must be -1 (automatic), 0, 1, or 2");
        return false;
    }
    *out = static_cast<i32>(value);
    return true;
}

// The four stick bytes (left X in the low byte): an absent or negative argument centres its axis, a
// larger one is held at 255. True when any stick argument was 0 or more.
bool stick_arguments(const char* request, u32* axes)
{
    bool any = false;
    *axes = 0;
    for (int i = 0; i < 4; ++i) {
        const long value = json_get_int(request, kStickKeys[i], -1);
        any = any || value >= 0;
        // With lx 0, ly 300 and the others absent, the bytes are 0x00, 0xFF, 0x80 and 0x80, packed
        // as 0x8080FF00. The lx of 0 is a real position, so it counts as given.
        const u32 byte = value < 0 ? 128u : static_cast<u32>(reply_clamp(value, 0, 255));
        *axes |= byte << (8 * i);
    }
    return any;
}

// Only exactly 2 selects the second port; an absent port or any other number falls to port 1
// without an error.
bool port_two(const char* request) { return json_get_int(request, "port", 1) == 2; }

// A request without stick arguments turns the axis override off, so a later set_input or press
// also releases sticks set by an earlier one.
void set_port1_sticks(const char* request)
{
    u32 axes = 0;
    const bool on = stick_arguments(request, &axes);
    debug_server_set_axis_override(on ? 1 : 0, axes);
}

// Replaces the host layer as a whole: buttons left out become 0xFFFF, the word clear_port1 uses as
// well, sticks are centred and triggers go to 0. Earlier host values are not merged in.
void set_host_layer(const char* request)
{
    u32 word = 0xFFFF;
    const bool given = json_get_addr(request, "buttons", &word);
    u32 axes = 0;
    stick_arguments(request, &axes);
    const long lt = json_get_int(request, "lt", -1), rt = json_get_int(request, "rt", -1);
    debug_server_set_host_pad(1, static_cast<u16>(given ? word & 0xFFFF : 0xFFFF), axes,
                              static_cast<u8>(lt < 0 ? 0 : reply_clamp(lt, 0, 255)),
                              static_cast<u8>(rt < 0 ? 0 : reply_clamp(rt, 0, 255)));
}

// All checks come before the first setter, so a refused request leaves the overrides as they were.
// On port 2 only the connection and the buttons are applied; pad type is still checked there, but
// it, the sticks and the triggers are not used.
void handle_set_input(int id, const char* request)
{
    i32 connected = -1;
    if (!connected_argument(id, request, &connected))
        return;
    char layer[16] = "";
    json_get_str(request, "layer", layer, sizeof layer);
    // The host layer branches off before "buttons" is demanded, so it is optional there.
    // "connected" has been checked by now but is not applied, and port and pad type are not looked
    // at.
    if (std::strcmp(layer, "host") == 0) {
        set_host_layer(request);
        send_ok(id);
        return;
    }
    u32 word = 0;
    if (!json_get_addr(request, "buttons", &word)) {
        send_error(id, "missing buttons");
        return;
    }
    i32 pad_type = -1;
    if (!pad_type_argument(id, request, &pad_type))
        return;
    if (port_two(request)) {
        debug_server_set_pad_connected_override(1, connected);
        // The mask keeps the word between 0 and 0xFFFF, so it cannot be mistaken for the -1 that
        // removes an override. The last argument is the count, and 0 stands for a held press.
        debug_server_set_input_override(1, static_cast<i32>(word & 0xFFFF), 0);
        send_ok(id);
        return;
    }
    debug_server_set_pad_type_override(pad_type);
    debug_server_set_pad_connected_override(0, connected);
    debug_server_set_input_override(0, static_cast<i32>(word & 0xFFFF), 0);
    set_port1_sticks(request);
    const long lt = json_get_int(request, "lt", -1), rt = json_get_int(request, "rt", -1);
    // One trigger is enough to switch the override on for both, the missing one being clamped from
    // -1 to 0: "lt" 200 alone gives 200 and 0. With neither, the override is switched off.
    debug_server_set_trigger_override(lt >= 0 || rt >= 0 ? 1 : 0, static_cast<i32>(reply_clamp(lt, 0, 255)),
                                      static_cast<i32>(reply_clamp(rt, 0, 255)));
    send_ok(id);
}

void handle_press(int id, const char* request)
{
    i32 connected = -1;
    if (!connected_argument(id, request, &connected))
        return;
    const long buttons = json_get_int(request, "buttons", -1);
    if (buttons < 0) {
        send_error(id, "missing buttons");
        return;
    }
    i32 pad_type = -1;
    if (!pad_type_argument(id, request, &pad_type))
        return;
    // Two frames is the default. The clamp makes the cast to i32 exact, and a "frames" of 0 passes
    // the same count that set_input uses for a held press. Trigger overrides are left as they are
    // by this command.
    const long frames = reply_clamp(json_get_int(request, "frames", 2), INT_MIN, INT_MAX);
    const i32 word = static_cast<i32>(buttons & 0xFFFF);
    if (port_two(request)) {
        debug_server_set_pad_connected_override(1, connected);
        debug_server_set_input_override(1, word, static_cast<i32>(frames));
        send_ok(id);
        return;
    }
    debug_server_set_pad_type_override(pad_type);
    debug_server_set_pad_connected_override(0, connected);
    debug_server_set_input_override(0, word, static_cast<i32>(frames));
    set_port1_sticks(request);
    send_ok(id);
}

void clear_port2()
{
    debug_server_set_pad_connected_override(1, -1);
    debug_server_set_input_override(1, -1, 0);
}

// Port 1's manual override, the stick values kept.
void reset_port1_manual()
{
    // The current state is read first because the axis setter takes the switch and the values
    // together; passing the old axes back turns the override off without losing them.
    DebugInputOverrideStatus now{};
    debug_server_input_override_status(&now);
    debug_server_set_input_override(0, -1, 0);
    debug_server_set_axis_override(0, now.axes);
    debug_server_set_pad_type_override(-1);
    debug_server_set_pad_connected_override(0, -1);
}

// Everything of port 1 but the trigger override, which the next set_input sets anew.
void clear_port1()
{
    debug_server_input_route_stop(true);
    reset_port1_manual();
    // The reset just above kept the stick values, so a full clear has to centre them separately.
    debug_server_set_axis_override(0, kStickCentre);
    debug_server_set_host_pad(0, 0xFFFF, kStickCentre, 0, 0);
}

void handle_clear_input(int id, const char* request)
{
    const long port = json_get_int(request, "port", LONG_MIN);
    // No port, or port 0, clears both. Any number other than 0 and 2 clears port 1, so an unknown
    // port is not refused.
    if (port == LONG_MIN || port == 0) {
        clear_port2();
        clear_port1();
    } else if (port == 2) {
        clear_port2();
    } else {
        clear_port1();
    }
    send_ok(id);
}

void handle_input_route_clear(int id, const char*)
{
    debug_server_input_route_clear();
    send_ok(id);
}

void handle_input_route_append(int id, const char* request)
{
    const long frames = json_get_int(request, "frames", -1);
    const long buttons = json_get_int(request, "buttons", -1);
    DebugInputRouteStatus route{};
    debug_server_input_route_status(&route);
    // Steps can only be added while the route is not running. The status is taken before the
    // append, which is why the reply adds 1 to its step count.
    if (route.active) {
        send_error(id, "input route is active");
        return;
    }
    if (frames <= 0) {
        send_error(id, "frames must be positive");
        return;
    }
    // Out-of-range words are refused here, where set_input and press would mask them: 0x10000 is
    // an error for a route step but becomes 0 in a press. An absent word arrives as -1 and fails
    // the same test.
    if (buttons < 0 || buttons > 0xFFFF) {
        send_error(id, "buttons must be a 16-bit pad word");
        return;
    }
    if (!debug_server_input_route_append(static_cast<u32>(reply_clamp(frames, 1, 0xFFFFFFFFL)),
                                         static_cast<u16>(buttons))) {
        send_error(id, "input route is full");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}", id, route.steps + 1);
}

void handle_input_route_start(int id, const char* request)
{
    DebugInputRouteStatus route{};
    debug_server_input_route_status(&route);
    if (route.steps == 0) {
        send_error(id, "input route is empty");
        return;
    }
    const long at = json_get_int(request, "at_frame", -1);
    const u64 now = frame_count_read();
    // The sign is tested before the cast, since a negative frame would turn into a huge unsigned
    // one. At frame 1000, "at_frame" 1200 is passed on as is; 900 is passed as 0 and the reply
    // gives 1000 as the start.
    const bool later = at > 0 && static_cast<u64>(at) > now;
    // Port 1's buttons, sticks, pad type and connection overrides are dropped before the route
    // takes over. The host layer and the trigger override are not touched.
    reset_port1_manual();
    debug_server_input_route_start(later ? static_cast<u64>(at) : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%llu}", id, route.steps,
                          static_cast<unsigned long long>(later ? static_cast<u64>(at) : now));
}

void handle_input_route_stop(int id, const char*)
{
    debug_server_input_route_stop();
    send_ok(id);
}

void handle_input_route_status(int id, const char*)
{
    DebugInputRouteStatus route{};
    debug_server_input_route_status(&route);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}", id,
                          reply_bool(route.active), route.steps, route.index, route.remaining);
}

// One port's values gathered before any text is formatted. The analog value is printed twice, as a
// true or false flag and as the number under "type".
struct PadSlotView {
    u16 buttons;
    int connected, analog, locked;
    u8 sticks[4], negcon[3];
};

// Ports count from 0 here, so slot 0 is the port that requests call 1.
PadSlotView pad_slot(int port)
{
    PadSlotView v{};
    v.buttons = sio_get_pad_buttons_slot(port);
    v.connected = sio_get_pad_connected(port);
    v.analog = sio_get_pad_analog(port);
    sio_get_pad_sticks(port, v.sticks);
    sio_get_pad_negcon(port, v.negcon);
    v.locked = sio_get_pad_mode_locked(port);
    return v;
}

// The text ends in a comma, so another field has to follow it; in handle_pad_status the override
// fields do.
void append_slot(std::string* out, const char* name, const PadSlotView& v)
{
    reply_appendf(out,
                  "\"%s\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],"
                  "\"negcon\":[%u,%u,%u],\"mode_locked\":%s},",
                  name, v.buttons, reply_bool(v.connected != 0), reply_bool(v.analog != 0), v.analog, v.sticks[0],
                  v.sticks[1], v.sticks[2], v.sticks[3], v.negcon[0], v.negcon[1], v.negcon[2],
                  reply_bool(v.locked != 0));
}

void handle_pad_status(int id, const char*)
{
    const PadSlotView slot0 = pad_slot(0), slot1 = pad_slot(1);
    DebugInputOverrideStatus o{};
    debug_server_input_override_status(&o);
    std::string reply;
    reply_appendf(&reply, "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",", id, slot0.buttons);
    append_slot(&reply, "slot0", slot0);
    append_slot(&reply, "slot1", slot1);
    // Undoes the packing of stick_arguments: for 0x8080FF00, index 1 gives 255 and index 2 gives
    // 128.
    auto axis = [](u32 axes, int i) { return (axes >> (8 * i)) & 0xFFu; };
    reply_appendf(&reply,
                  "\"override\":%d,\"override_frames\":%d,\"override_pad_type\":%d,\"override_p2\":%d,"
                  "\"override_p2_frames\":%d,\"override_axes\":[%u,%u,%u,%u],\"override_axes_valid\":%s,"
                  "\"host_layer\":%s,\"host_buttons\":\"0x%04X\",\"host_axes\":[%u,%u,%u,%u],\"host_lt\":%u,"
                  "\"host_rt\":%u}",
                  o.buttons, o.frames, o.pad_type, o.buttons_p2, o.frames_p2, axis(o.axes, 0), axis(o.axes, 1),
                  axis(o.axes, 2), axis(o.axes, 3), reply_bool(o.axis_on != 0), reply_bool(o.host_layer != 0),
                  o.host_buttons, axis(o.host_axes, 0), axis(o.host_axes, 1), axis(o.host_axes, 2),
                  axis(o.host_axes, 3), o.host_lt, o.host_rt);
    debug_server_send_line(reply.c_str());
}

// The null row ends the table and has to stay last.
const DebugCommand s_pad_commands[] = {
    {"set_input", handle_set_input},
    {"press", handle_press},
    {"clear_input", handle_clear_input},
    {"input_route_clear", handle_input_route_clear},
    {"input_route_append", handle_input_route_append},
    {"input_route_start", handle_input_route_start},
    {"input_route_stop", handle_input_route_stop},
    {"input_route_status", handle_input_route_status},
    {"pad_status", handle_pad_status},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_pad_commands() { return s_pad_commands; }

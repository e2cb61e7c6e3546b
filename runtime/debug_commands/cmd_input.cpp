// The host side as a user at the keyboard, mouse or gamepad would drive it: key, button and mouse
// events into the program's own event queue, the host pause stack, the developer toggle keys and the
// in-game menu host's state.
#include <cstdio>
#include <string>

#include "core/host_services.h"
#include "debug/debug_server.h"
#include "debug_commands/cmd_tables.h"
#include "frontend/diag/debug_getters.h"
#include "frontend/input/debug_input.h"
#include "frontend/menus/menu_host.h"

namespace {

const char* json_bool(bool value) { return value ? "true" : "false"; }

// One push when "down" is 0 or more, else a tap: a press and, when it was queued, its release.
template <typename Push>
void push_press(int id, const char* request, Push push)
{
    char name[64] = "";
    json_get_str(request, "name", name, sizeof name);
    const long down = json_get_int(request, "down", -1);
    bool ok = false;
    if (down >= 0)
        ok = push(name, down ? 1 : 0) != 0;
    else
        ok = push(name, 1) != 0 && push(name, 0) != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, json_bool(ok));
}

void handle_host_key(int id, const char* request) { push_press(id, request, psx_debug_push_host_key); }
void handle_host_button(int id, const char* request) { push_press(id, request, psx_debug_push_host_button); }

void handle_host_mouse(int id, const char* request)
{
    const float x = static_cast<float>(json_get_int(request, "x", 0));
    const float y = static_cast<float>(json_get_int(request, "y", 0));
    const int wheel = static_cast<int>(json_get_int(request, "wheel", 0));
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, json_bool(psx_debug_push_host_mouse(x, y, wheel) != 0));
}

void handle_host_pause(int id, const char* request)
{
    const long on = json_get_int(request, "on", -1);
    bool ok = true;
    if (on == 1)
        ok = psx_host_pause_push("debug") != 0;
    else if (on == 0)
        psx_host_pause_pop();
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, json_bool(ok), psx_host_pause_depth());
}

void handle_debug_key(int id, const char* request)
{
    const long key = json_get_int(request, "key", -1);
    int code = -1;
    if (key >= 0 && key <= 9)
        code = static_cast<int>('0' + key);
    else if (key >= 110 && key <= 112)
        code = static_cast<int>(key - 12);
    char state[256] = {};
    bool ok = false;
    if (code >= 0) {
        const char name[2] = {static_cast<char>(code), '\0'};
        ok = psx_debug_toggle_key(name, state, sizeof state) != 0;
        state[sizeof state - 1] = '\0';
    }
    for (char& c : state)
        if (c == '"' || c == '\\')
            c = '\'';
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", id, json_bool(ok), state);
}

void handle_menu_host(int id, const char*)
{
    char text[768] = {};
    psx_debug_menu_host_json(text, sizeof text);
    text[sizeof text - 1] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}

const DebugCommand s_input_commands[] = {
    {"host_key", handle_host_key},
    {"host_button", handle_host_button},
    {"host_mouse", handle_host_mouse},
    {"host_pause", handle_host_pause},
    {"debug_key", handle_debug_key},
    {"menu_host", handle_menu_host},
    {nullptr, nullptr},
};

}  // namespace

const DebugCommand* cmd_input_commands() { return s_input_commands; }

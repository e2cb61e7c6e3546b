// Stand-in until the input mapping lands: see input_settings_standin.h.
#include "frontend/input_settings_standin.h"

#include "devices/pads.h"

i32 g_hotkey_pad_rewind = 1272;
i32 g_hotkey_pad_save_state_menu = 2040;
i32 g_hotkey_pad_fast_forward = 1528;
i32 g_hotkey_pad_fast_forward_toggle = 0;
float g_fast_forward_preference = 4.0f;
bool g_fast_forward_toggle_mode = false;

int g_jogcon_ffb = 0;
int g_jogcon_ffb_invert = 0;
int controller_deadzone = 3277;
int controller_anti_deadzone = 0;
int g_offline_pad_count = 0;

int g_mod_controller_mode_override = -1;
int g_direct_shortcut_allowed = 0;
u32 g_p1_claimed_buttons = 0;

std::array<PsxButtonMap, 24> controller_map = {{
    {0x0010, "up", {}, 0},          {0x0040, "down", {}, 0},     {0x0080, "left", {}, 0},
    {0x0020, "right", {}, 0},       {0x4000, "cross", {}, 0},    {0x2000, "circle", {}, 0},
    {0x8000, "square", {}, 0},      {0x1000, "triangle", {}, 0}, {0x0400, "l1", {}, 0},
    {0x0800, "r1", {}, 0},          {0x0100, "l2", {}, 0},       {0x0200, "r2", {}, 0},
    {0x0002, "l3", {}, 0},          {0x0004, "r3", {}, 0},       {0x0008, "start", {}, 0},
    {0x0001, "select", {}, 0},      {0, "ls_up", {}, 0x0010},    {0, "ls_down", {}, 0x0040},
    {0, "ls_left", {}, 0x0080},     {0, "ls_right", {}, 0x0020}, {0, "rs_up", {}, 0},
    {0, "rs_down", {}, 0},          {0, "rs_left", {}, 0},       {0, "rs_right", {}, 0},
}};

PsxPlayerSlot g_players[kPsxPlayers] = {
    {1, "", 1, 3277, -1}, {0, "", 1, 3277, -1}, {0, "", 1, 3277, -1}, {0, "", 1, 3277, -1}, {0, "", 1, 3277, -1},
};

void load_input_config(const char*) {}
void refresh_player_devices() {}
void close_player(int) {}

int effective_player_mode_for_sio(int player)
{
    if (player < 0 || player >= kPsxPlayers)
        return 2;
    if (sio_pad_on_multitap(player) && !sio_get_multitap_analog())
        return 2;
    return g_players[player].mode;
}

int dev_any_input_enabled() { return 0; }
void host_keymap_load(const char*) {}
void psx_local_mouse_clear() {}
void psx_keybinds_clear_session_players() {}

// The starting values of the entry's shared state (entry_state.h). They are set before main runs.
#include "startup/entry_state.h"

#include "startup/command_line.h"

int g_main_argc = 0;
char** g_main_argv = nullptr;

bool g_hidden_window = false;
const char* g_active_config_path = nullptr;

std::string s_picker_game_name = "Kivrel";
std::string s_bundled_bios_rel = kBundledBiosRel;
std::string s_bios_exe_dir;
bool s_videdozu_allowed = true;

namespace {
template <typename Map>
Map empty_map()
{
    Map map;
    map.max_load_factor(1.0f);
    return map;
}
}  // namespace

std::unordered_map<std::string, std::string> g_disc_serials = empty_map<std::unordered_map<std::string, std::string>>();
std::unordered_map<std::string, std::string> g_disc_netplay_fps =
    empty_map<std::unordered_map<std::string, std::string>>();
KivrelV4::NetplayDiscExpect g_netplay_disc_expect;
i32 g_netplay_local_viewport = 0;
i32 g_netplay_local_viewport_aspect = 0;
i32 g_netplay_local_viewport_projection = 0;
bool g_netplay_content_negotiation = false;
i32 g_ws_auto_ui_proportional_cfg = 0;

std::string g_lnch_argv0;
std::string g_lnch_expected_serial;
u32 g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;
bool g_lnch_can_regen = false;
std::string g_lnch_settings_path;
std::string g_overlay_settings_path;
std::string g_lnch_lobby_url;
bool g_netplay_from_lobby = false;

// Stand-in until the mod runtime lands: see mod_session.h.
#include "mods/mod_session.h"

namespace KivrelV4 {

namespace {
// A function-local static is built on first use, so it does not depend on the initialisation order
// of other globals. The functions that set, clear and return the fingerprint share this one
// string.
std::string& session_plan_fp()
{
    static std::string fp;
    return fp;
}
}  // namespace

bool mod_runtime_initialize(const std::string&, const std::string&, u32, const std::string&, std::string& error)
{
    // A fingerprint left from an earlier session must not survive a new start.
    session_plan_fp().clear();
    error.clear();
    return true;
}

bool mod_runtime_commit(const std::string&, std::string& error, bool)
{
    error.clear();
    return true;
}

std::string mod_runtime_effective_disc_path() { return {}; }
void mod_runtime_set_hide_hidden_features(bool) {}
void mod_runtime_set_netplay_content_negotiation(bool) {}

bool mod_runtime_savestate_scope(std::string& scope, std::string& error)
{
    // Success with an empty scope is a real answer, that no mod changes the game; failure would be
    // told by the return value.
    scope.clear();
    error.clear();
    return true;
}

bool mod_runtime_netplay_view_active() { return false; }

// Returns a reference to the shared string, so a later set or initialize changes what the holder
// sees; copy it to keep it.
const std::string& mod_runtime_session_plan_fp() { return session_plan_fp(); }
void mod_runtime_set_session_plan_fp(const std::string& fp) { session_plan_fp() = fp; }
void mod_runtime_end_netplay() {}

}  // namespace KivrelV4

void mod_runtime_set_mounted_disc_resolver(const char* (*)(), int (*)()) {}
void mod_runtime_set_progress_hook(void (*)()) {}
void mod_runtime_activate_plugins() {}
const char* mod_runtime_activation_error() { return nullptr; }
void mod_runtime_enable_disc_patches() {}
void func_override_install() {}

int g_mod_load_wall_multiplier = -1;
int g_mod_load_release_frames = -1;
int g_mod_disc_speed_divisor = -1;
int g_mod_disc_instant_rate = -1;
int g_mod_texfilter = -1;
int g_mod_native_vblank_rate = 0;
static int s_vsync_forced_off = 0;

// A one-way latch: nothing resets the flag, so it holds until the process ends.
void mod_runtime_note_vsync_forced_off() { s_vsync_forced_off = 1; }
int mod_runtime_vsync_forced_off() { return s_vsync_forced_off; }
int g_turbo_loads_enabled = 0;
int g_turbo_load_wall_multiplier = 0;
int g_turbo_load_release_frames = 6;

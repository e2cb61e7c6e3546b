// Stand-in until the mod runtime lands: see mod_netplay_profile.h.
#include "mods/mod_netplay_profile.h"

static const PsxModNetplayProfile* s_profile = nullptr;

const PsxModNetplayProfile* psx_mod_netplay_profile() { return s_profile; }
void psx_mod_netplay_register_profile(const PsxModNetplayProfile* profile) { s_profile = profile; }

int psx_mod_netplay_rollback_supported() { return s_profile ? (s_profile->rollback ? 1 : 0) : 1; }
int psx_mod_netplay_aspect() { return s_profile ? s_profile->aspect : 0; }

int psx_mod_netplay_renderer_allowed(int renderer)
{
    return !s_profile || !s_profile->requires_opengl || renderer == 1 ? 1 : 0;
}

int psx_mod_netplay_requires_texture_banks() { return s_profile && s_profile->requires_texture_banks ? 1 : 0; }

int psx_mod_netplay_has_state_digest() { return s_profile && s_profile->state_digest ? 1 : 0; }
unsigned psx_mod_netplay_state_digest() { return psx_mod_netplay_has_state_digest() ? s_profile->state_digest() : 0; }

int psx_mod_netplay_session_active() { return 0; }

namespace KivrelV4 {
void mod_runtime_end_netplay() {}
}  // namespace KivrelV4

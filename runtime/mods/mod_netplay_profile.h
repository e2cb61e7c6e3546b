// The title netplay profile that a mod plug-in may register: what a netplay session of this title needs
// (fast boot, a fixed display aspect, a renderer, retained texture banks) and whether it allows rollback.
// Stand-in until the mod runtime lands: no plug-in registers a profile, so every answer is the one for
// "no profile"; tests register a profile of their own to see the callers follow it.
#pragma once

struct PsxModNetplayProfile {
    int requires_fast_boot;
    int fixed_aspect;  // the display aspect is fixed to `aspect`
    int aspect;        // 0 4:3, 1 16:9, 2 21:9
    int declares_settings_package;
    int rollback;
    int requires_opengl;
    int requires_texture_banks;
    unsigned (*state_digest)();  // the title's own 32-bit state digest, or null
};

// The registered profile, or null. A null argument removes it.
const PsxModNetplayProfile* psx_mod_netplay_profile();
void psx_mod_netplay_register_profile(const PsxModNetplayProfile* profile);

int psx_mod_netplay_rollback_supported();  // 1 without a profile, else the profile's rollback flag
int psx_mod_netplay_aspect();
int psx_mod_netplay_renderer_allowed(int renderer);  // renderer: 0 software, 1 opengl, 2 vulkan
int psx_mod_netplay_requires_texture_banks();
// Whether the profile has a state digest of its own, and that digest (0 without one).
int psx_mod_netplay_has_state_digest();
unsigned psx_mod_netplay_state_digest();

// Whether a netplay session is running; a plug-in's disc requests are refused during one. This build
// never starts one: 0.
int psx_mod_netplay_session_active();

namespace KivrelV4 {
// Ends the mods' part of a netplay session (its own-view plan); nothing to end here.
void mod_runtime_end_netplay();
}  // namespace KivrelV4

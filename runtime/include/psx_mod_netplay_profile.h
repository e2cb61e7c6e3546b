// The title netplay profile a title plug-in registers: which trusted plug-in runs the shared simulation,
// which renderer plug-in and settings package belong to it, the display aspects it supports, and whether
// rollback, save states and a title state digest are available. The record crosses between separately
// built parts, so its layout is binding: 88 bytes, little-endian, 64-bit pointers, NUL-terminated texts.
// The runtime keeps the pointer: the record and its texts stay valid and unchanged while registered.
#pragma once

#include <stddef.h>

#include "psx_types.h"

struct DADUziNetplayProfile {
    const char* sim_plugin;  // required, non-empty
    const char* version;     // 1 to 63 characters
    u32 rollback;
    u32 savestates;
    u32 boot_skip;                // boot with the BIOS intro skipped and without the high-level kernel-call tier
    u32 aspects;                  // bit 0 4:3, bit 1 16:9, bit 2 21:9; 0: the profile does not handle aspects
    const char* renderer_plugin;  // null or non-empty
    u32 (*state_digest)();        // mixed into the netplay state check; may be null
    u32 texture_banks;            // needs the OpenGL renderer's retained texture banks
    u8 reserved[4];
    const char* settings_package;  // given together with settings_feature
    const char* settings_feature;
    const char* renderer_option;  // given with renderer_option_value; needs renderer_plugin and settings_package
    const char* renderer_option_value;
};
static_assert(sizeof(DADUziNetplayProfile) == 88, "the profile record is a boundary format");
static_assert(offsetof(DADUziNetplayProfile, version) == 8);
static_assert(offsetof(DADUziNetplayProfile, rollback) == 16);
static_assert(offsetof(DADUziNetplayProfile, aspects) == 28);
static_assert(offsetof(DADUziNetplayProfile, renderer_plugin) == 32);
static_assert(offsetof(DADUziNetplayProfile, state_digest) == 40);
static_assert(offsetof(DADUziNetplayProfile, texture_banks) == 48);
static_assert(offsetof(DADUziNetplayProfile, settings_package) == 56);
static_assert(offsetof(DADUziNetplayProfile, settings_feature) == 64);
static_assert(offsetof(DADUziNetplayProfile, renderer_option) == 72);
static_assert(offsetof(DADUziNetplayProfile, renderer_option_value) == 80);

extern "C" {
// Once per process: true for a valid record when none is registered yet or when it is the one already
// registered; false for an invalid record or a second, different one (nothing changes).
bool psx_mod_register_netplay_profile(const DADUziNetplayProfile* profile);
const DADUziNetplayProfile* psx_mod_netplay_profile();
const char* psx_mod_netplay_version(const char* fallback);
bool psx_mod_netplay_rollback_supported();  // true without a profile
bool psx_mod_netplay_savestates_supported();
void psx_mod_netplay_set_active(bool active);  // active only with a registered profile
bool psx_mod_netplay_is_active();
u32 psx_mod_netplay_session_id(u32 base);
// The settings fingerprint of the current title session: 64 hex digits (a profile with a settings
// package needed), or "" to clear it.
bool psx_mod_netplay_set_options_identity(const char* identity);
// `identity` empty or 64 hex digits; `out` receives 64 lowercase digits and a NUL (65 bytes).
bool psx_mod_netplay_content_identity(const char* identity, char* out);
bool psx_mod_netplay_set_aspect(u32 aspect);  // 0 4:3, 1 16:9, 2 21:9, among the profile's `aspects`
u32 psx_mod_netplay_aspect();
bool psx_mod_netplay_has_state_digest();
u32 psx_mod_netplay_state_digest();  // 0 unless has_state_digest
bool psx_mod_netplay_requires_texture_banks();
bool psx_mod_netplay_renderer_allowed(int renderer);  // renderer: 0 software, 1 OpenGL, 2 Vulkan
}

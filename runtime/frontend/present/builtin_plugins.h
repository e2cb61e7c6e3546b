// The trusted plug-ins compiled into the game: a package that names one switches on fast loading, drive
// speed, precise geometry, bezel artwork, 8 MiB of RAM, HD textures, the CRT look, image filtering,
// enhanced audio, rewind or an internal resolution. Each registers itself before the program's entry
// runs; its activation turns its package's options into the host's settings or into the host
// enhancement requests (mods/host_enh.h), and the CRT look, image filtering and the internal resolution
// also take a changed option while the game runs.
#pragma once

#include "psx_types.h"

// The registrations, each through the plug-in registry (and the option-changed registry for the three
// live ones); a static initialiser of this file runs them all.
void psx_register_builtin_speed_plugins();  // "psx.fast-loading", "psx.cd-speed"
void psx_register_builtin_pgxp_plugin();
void psx_register_builtin_bezel_plugin();
void psx_register_builtin_ram_plugins();  // "psx.8mb-ram"
void psx_register_builtin_hd_textures_plugin();
void psx_register_builtin_crt_filter_plugin();
void psx_register_builtin_image_filtering_plugin();
void psx_register_builtin_enhanced_audio_plugin();
void psx_register_builtin_rewind_plugin();
void psx_register_builtin_internal_resolution_plugin();

// Start-up calls it so that the archive link keeps this file, whose registrations nothing else names.
void builtin_plugins_keep_linked();

// The option texts, a null text giving "no preference" (-1, or the default named).
i32 psx_host_enh_parse_screen_kind(const char* text);          // "crt" 1, "composite" 2, "trinitron" 3
i32 psx_host_enh_parse_tristate(const char* text);             // "on" 1, "off" 0
i32 psx_host_enh_parse_strength(const char* text);             // 1..100 percent, else 50
i32 psx_host_enh_parse_smoothing(const char* text);            // "smooth" 1, "sharp" 0
i32 psx_host_enh_parse_texture_filter(const char* text);       // "nearest" 0, "bilinear" 1, "xbr" 3
i32 psx_host_enh_parse_fmv_filter(const char* text);           // "nearest" 0, "bilinear" 1, "sharp" 2, "bicubic" 3
i32 psx_host_enh_parse_rewind_depth(const char* text);         // a depth the launcher offers, else 50
i32 psx_host_enh_parse_rewind_interval(const char* text);      // an interval the launcher offers, else 15
i32 psx_host_enh_parse_internal_resolution(const char* text);  // a preset key's value; 0 the title's own
// A positive decimal count (a speed multiplier or an instant-read budget), else `fallback`.
u32 psx_builtin_parse_count(const char* text, u32 fallback);

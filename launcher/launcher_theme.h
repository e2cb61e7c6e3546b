// The look the launcher window and the in-game menu share: one record of colours and metrics per console
// family, chosen by a short platform name such as "psx".
#pragma once

#include "psx_types.h"

struct LauncherThemeColor {
    float r, g, b, a;  // 0..1
};

struct LauncherTheme {
    LauncherThemeColor bg, bg_alt, panel, panel_hover, button, button_hover, border, accent, accent_active, on_accent,
        highlight, text, text_muted, ok, warn, focus, scanline;
    float space_xs, space_s, space_m, space_l, radius_s, radius_l, row_height, font_size, size_large, size_small,
        focus_width;
    i32 scanlines;  // 1: the launcher lays scanlines over its background
};

// Looks at the first two or three characters only (letters in any case); null, empty or unknown names
// give the default theme.
LauncherTheme launcher_theme_by_name(const char* name);
LauncherTheme launcher_theme_n64();
LauncherTheme launcher_theme_nes();
LauncherTheme launcher_theme_gbc();
LauncherTheme launcher_theme_gb();
LauncherTheme launcher_theme_genesis();

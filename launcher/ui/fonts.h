// The launcher's text: the main font with the Japanese and symbol fonts merged into it, the colour emoji
// sprites as extra glyphs, and the ImGui style from the running theme. This ImGui build has no rasteriser
// density, so a scaled display gets an atlas rasterised at the font size times the scale, drawn back at
// the font size through the global font scale: text stays `font_size` logical pixels high and sharp.
#pragma once

#include <string>

struct LauncherTheme;

// The font files the window looks for, as `asset` resolves them.
struct LauncherFontPaths {
    std::string main, japanese, symbols, emoji;
};

inline constexpr const char* k_launcher_font_main = "assets/fonts/LatoLatin-Regular.ttf";
inline constexpr const char* k_launcher_font_japanese = "assets/fonts/NotoSansJP-Subset.ttf";
inline constexpr const char* k_launcher_font_symbols = "assets/fonts/NotoSansSymbols2-Regular.ttf";
inline constexpr const char* k_launcher_font_emoji = "assets/fonts/OpenMoji-black-glyf.ttf";

// The four paths beside the executable.
LauncherFontPaths launcher_font_paths();

// Whether the file is a font the atlas can read: a regular file that opens, starting like a TrueType or
// OpenType font or a collection of them (whose first font is used). ImGui stops the program on a font
// it cannot place, so anything else is left out.
bool launcher_font_file_usable(const char* path);

// Rebuilds the font atlas (and the GL font texture when the OpenGL back end runs), the emoji glyphs and
// the style for `content_scale` (0 or less counts as 1). A missing or unreadable main font gives ImGui's
// built-in font at the theme's size; a missing merged font is left out. Needs a current ImGui context;
// runs between frames.
void apply_scale(const LauncherTheme& theme, float content_scale, const char* main_font, const char* japanese_font,
                 const char* symbols_font, const char* emoji_font);

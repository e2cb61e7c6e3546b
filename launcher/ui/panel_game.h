// The dashboard's game panel: the cover gallery (or the console's box art), the disc verdict or the ROM
// headline, the file facts, the Browse button with the built-in browser as fallback, the BIOS notice, the
// MSU-1 offer and the save row. Its drawing helpers serve the set-up wizard too.
#pragma once

#include <string>
#include <vector>

#include "launcher/platform.h"

struct LauncherModel;
struct LauncherTheme;

// The covers of the current disc, rebuilt when its serial changes.
struct ArtworkGallery {
    std::string key;  // the serial the gallery was built for
    std::vector<std::string> files;
    std::vector<LauncherTexture> textures;
    unsigned index = 0;  // the cover shown
    bool open = false;   // the enlarged cover's window
    // Frees every texture and starts again empty at the first cover, popup closed.
    void clear();
};

extern ArtworkGallery g_artwork;
// The covers' decoded pixels are capped at this sum; further covers are freed and skipped.
inline constexpr unsigned long long k_gallery_pixel_budget = 0x2000000;
// How covers are loaded and freed: the platform's texture loader, replaced by tests without a GL context.
extern LauncherTexture (*g_cover_texture_load)(const char* path);
extern void (*g_cover_texture_free)(LauncherTexture* texture);

void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width);
// The texture fitted into `width` x `height` and centred, or a cartridge-like placeholder when it is missing.
void hero_boxart_centered(const LauncherTexture& texture, float height, float width);
// The texture fitted and centred; true when it was clicked.
bool artwork_image_button(const LauncherTexture& texture, float width, float height, const char* id);
// A check mark (ok) or a cross in a square of the text line's height.
void state_mark(bool ok, const LauncherTheme& theme);
// One row of a three-column table: the translated label, the value and, with `show_mark`, a `state_mark`.
void kv_row(const char* label, const char* value, const LauncherTheme& theme, bool show_mark, bool ok);
// The game password's row and the battery save's row.
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);

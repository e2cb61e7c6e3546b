// Finds a text in a screenshot of an ImGui picture: the text is laid out on the CPU with the same font
// atlas the picture was drawn with, and that glyph mask is matched against the shot near the expected
// place. A match needs the glyphs' own pixels in the text colour and the gaps between them not, so a patch
// of the right colour is no text.
#pragma once

#include <vector>

#include "psx_types.h"

struct ImFont;

// RGB rows, top row first (a glReadPixels read flipped, or a decoded PNG).
struct UiShot {
    int width = 0, height = 0;
    std::vector<u8> rgb;
};

struct UiTextHit {
    bool found = false;
    int x = 0, y = 0;  // where the text's line box starts
};

// Looks for `text` drawn with `font` at its own size (times `scale`, as a window's font scale draws it; an
// oversampled font is matched too) whose line box starts within `slack` pixels of (x, y), in a colour within
// `tolerance` (per channel) of `colour`.
UiTextHit ui_text_find(const UiShot& shot, const ImFont* font, const char* text, int x, int y, int slack,
                       const u8 (&colour)[3], int tolerance = 48, float scale = 1.0f);
// Looks for the text anywhere in the rectangle (x, y, w, h); the hit nearest its top-left corner.
UiTextHit ui_text_find_in(const UiShot& shot, const ImFont* font, const char* text, int x, int y, int w, int h,
                          const u8 (&colour)[3], int tolerance = 48, float scale = 1.0f);

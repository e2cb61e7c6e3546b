// Game-text translation: translated glyphs patched into VRAM as the game uploads its font.
#pragma once

// A CPU-to-VRAM upload of the rectangle finished; glyph patches inside it are applied.
void text_xlate_vram_upload(int x, int y, int w, int h);

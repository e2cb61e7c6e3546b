// Stand-in until colour emoji land: the display form is the text itself, cut at a whole character; no
// renderer and no flag sheet exist, so no sprite is ever made and flags fall back to the (absent) provider.
#include <cstdlib>

#include "launcher/ui/emoji.h"
#include "launcher/ui/utf8_text.h"

void emoji_display(const char* src, char* dst, size_t capacity) { ui_copy_utf8(dst, capacity, src); }

int trenlo_emoji_render(const char*, int, int, TrenloEmojiBitmap* out)
{
    if (out)
        *out = TrenloEmojiBitmap{};
    return 0;
}

void trenlo_emoji_free(TrenloEmojiBitmap* bitmap)
{
    if (!bitmap)
        return;
    std::free(bitmap->pixels);
    *bitmap = TrenloEmojiBitmap{};
}

const char* trenlo_emoji_backend_name() { return "none"; }

int trenlo_emoji_flags_load(const char*) { return 0; }

int trenlo_emoji_flags_available() { return 0; }

std::vector<EmojiSprite> g_emoji_sprites;
int g_emoji_px = 0;
long long g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;
ImFont* g_emoji_font = nullptr;

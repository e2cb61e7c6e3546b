// Stand-in until colour emoji land: the display form is the text itself, cut at a whole UTF-8 character so
// that what is drawn stays valid text; no renderer exists, so no sprite is ever made.
#include <cstdlib>
#include <cstring>

#include "launcher/ui/emoji.h"

void emoji_display(const char* src, char* dst, size_t capacity)
{
    if (!dst || capacity == 0)
        return;
    dst[0] = '\0';
    if (!src)
        return;
    size_t n = std::strlen(src);
    if (n >= capacity) {
        n = capacity - 1;
        // Step back over continuation bytes so that a multibyte character is never split.
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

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

std::vector<EmojiSprite> g_emoji_sprites;
int g_emoji_px = 0;
long long g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;
ImFont* g_emoji_font = nullptr;

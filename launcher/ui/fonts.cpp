/*
 * Builds the ImGui font atlas for a theme and display scale, then sets the matching style.
 * apply_scale clears the atlas, adds the text fonts, reserves a rectangle for each usable emoji
 * sprite, lets ImGui pack and rasterise, and copies the sprite pixels into the finished RGBA image
 * before it is uploaded to GL. The order matters, because a rectangle has no position until the
 * build. The sprites, their pixel size and the font that carries them are globals shared with the
 * emoji code.
 */
#include "launcher/ui/fonts.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "backends/imgui_impl_opengl3.h"
#include "imgui.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/assets.h"
#include "launcher/ui/emoji.h"

namespace {

// Inclusive first/last pairs ended by a zero. ImGui keeps the pointer instead of copying the
// ranges, so the arrays must live until the atlas is built.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
// The emoji font's glyphs lie above U+FFFF, which this ImGui build's 16-bit characters cannot hold, so
// that font is never merged; colour emoji arrive as sprite glyphs instead.

bool s_logged = false;

// Adds the fonts to the cleared atlas; the main font, or null when even the built-in one failed.
ImFont* add_fonts(ImFontAtlas* atlas, float pixels, bool merges, const char* main, const char* japanese,
                  const char* symbols)
{
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    ImFont* font = nullptr;
    if (launcher_font_file_usable(main))
        font = atlas->AddFontFromFileTTF(main, pixels, &cfg, kRanges);
    if (!font) {
        // ImGui's own settings for its pixel font: no oversampling, whole-pixel advances.
        ImFontConfig builtin;
        builtin.SizePixels = pixels;
        builtin.OversampleH = builtin.OversampleV = 1;
        builtin.PixelSnapH = true;
        font = atlas->AddFontDefault(&builtin);
    }
    if (!font || !merges)
        return font;
    ImFontConfig merge = cfg;
    // Merged glyphs go into the font added just before, built-in or not. A character that font
    // already has keeps its glyph, so the main font wins where ranges overlap.
    merge.MergeMode = true;
    if (launcher_font_file_usable(japanese))
        atlas->AddFontFromFileTTF(japanese, pixels, &merge, atlas->GetGlyphRangesJapanese());
    // Set after the Japanese font is added, so whole-pixel advances apply to the symbols but not
    // to Japanese text.
    merge.PixelSnapH = true;
    if (launcher_font_file_usable(symbols))
        atlas->AddFontFromFileTTF(symbols, pixels, &merge, kSymbolRanges);
    return font;
}

// Renders the sprites again for a new pixel size, within the budget.
void render_sprites(int px)
{
    g_emoji_px = px;
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite& sprite : g_emoji_sprites) {
        sprite.ready = false;
        sprite.pixels.clear();
        sprite.pixels.shrink_to_fit();
        // Tested before rendering, so a sprite that carries the total over the budget is kept.
        // Skipping with continue instead of leaving the loop still clears the old pixels of the
        // sprites that follow.
        if (g_emoji_sprite_bytes > k_emoji_sprite_budget)
            continue;
        emoji_sprite_render(&sprite, px);
    }
}

// Reserves a glyph rectangle for each ready sprite that a 16-bit character can name.
void reserve_sprite_glyphs(ImFontAtlas* atlas, ImFont* font, float pixels)
{
    for (EmojiSprite& sprite : g_emoji_sprites) {
        // Indices from before the atlas was cleared are stale, so each sprite starts at -1, which
        // copy_sprites_into_atlas skips.
        sprite.rect = -1;
        if (!font || !sprite.ready || sprite.codepoint > IM_UNICODE_CODEPOINT_MAX)
            continue;
        // Centres the sprite in the line: at 32 pixels a sprite 28 high is moved down by 2. The
        // advance below leaves one pixel after it.
        const ImVec2 offset(0.0f, (pixels - static_cast<float>(sprite.height)) * 0.5f);
        sprite.rect = atlas->AddCustomRectFontGlyph(font, static_cast<ImWchar>(sprite.codepoint), sprite.width,
                                                    sprite.height, static_cast<float>(sprite.width + 1), offset);
    }
}

// Needs a built atlas. It writes into the RGBA buffer that the atlas owns and the later GL upload
// reads, so no separate emoji texture is needed.
void copy_sprites_into_atlas(ImFontAtlas* atlas)
{
    bool any = false;
    for (const EmojiSprite& sprite : g_emoji_sprites)
        any = any || (sprite.ready && sprite.rect >= 0);
    if (!any)
        return;
    unsigned char* atlas_pixels = nullptr;
    int atlas_w = 0, atlas_h = 0;
    atlas->GetTexDataAsRGBA32(&atlas_pixels, &atlas_w, &atlas_h);
    if (!atlas_pixels)
        return;
    for (const EmojiSprite& sprite : g_emoji_sprites) {
        if (!sprite.ready || sprite.rect < 0)
            continue;
        const ImFontAtlasCustomRect* rect = atlas->GetCustomRectByIndex(sprite.rect);
        // ImGui leaves X at 0xFFFF for a rectangle it could not pack; using it as a position would
        // write outside the image.
        if (!rect || rect->X == 0xFFFF)
            continue;
        const int w = sprite.width < rect->Width ? sprite.width : rect->Width;
        // Rows are copied one by one because the strides differ: sprite.width pixels in the
        // source, atlas_w in the atlas, four bytes each.
        for (int i = 0; i < sprite.height && i < rect->Height; ++i) {
            unsigned char* dst = atlas_pixels + (static_cast<size_t>(rect->Y + i) * atlas_w + rect->X) * 4;
            std::memcpy(dst, sprite.pixels.data() + static_cast<size_t>(i) * sprite.width * 4,
                        static_cast<size_t>(w) * 4);
        }
    }
}

void apply_style(const LauncherTheme& th)
{
    // Starts from a fresh style, so values not set here return to ImGui's defaults instead of
    // surviving from an earlier theme.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(th.space_l, th.space_l);
    style.WindowRounding = th.radius_l;
    style.ChildRounding = th.radius_l;
    style.FrameRounding = th.radius_s;
    style.GrabRounding = th.radius_s;
    style.FramePadding = ImVec2(th.space_m, th.space_s);
    style.ItemSpacing = ImVec2(th.space_m, th.space_s);
    style.ChildBorderSize = 1.0f;
    style.FrameBorderSize = 1.0f;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = launcher_theme_vec4(th.text);
    c[ImGuiCol_TextDisabled] = launcher_theme_vec4(th.text_muted);
    c[ImGuiCol_WindowBg] = launcher_theme_vec4(th.bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = launcher_theme_vec4(th.panel);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = launcher_theme_vec4(th.button);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
        c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] =
            launcher_theme_vec4(th.button_hover);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = launcher_theme_vec4(th.border);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = launcher_theme_vec4(th.accent);
    // This ImGui has no link colour; its navigation highlight is the navigation cursor.
    c[ImGuiCol_NavHighlight] = launcher_theme_vec4(th.focus);
    ImGui::GetStyle() = style;
}

}  // namespace

bool launcher_font_file_usable(const char* path)
{
    if (!path || !path[0])
        return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    unsigned char head[12] = {};
    const size_t n = std::fread(head, 1, sizeof(head), f);
    std::fclose(f);
    // A directory that opens, as on Linux, yields no bytes and is turned away here with files too
    // short for a tag.
    if (n < 4)
        return false;
    // Compares four raw bytes, since some tags contain zeros that would end a string comparison.
    const auto tag = [&](const char* t) { return std::memcmp(head, t, 4) == 0; };
    if (tag("\x00\x01\x00\x00") || tag("true") || tag("typ1") || tag("OTTO") || tag("1\0\0\0"))
        return true;
    if (!tag("ttcf") || n < 12)
        return false;
    const bool version_known = head[4] == 0 && (head[5] == 1 || head[5] == 2) && head[6] == 0 && head[7] == 0;
    // The font count is big-endian: bytes 0, 0, 0, 2 give 2. A collection with a count of zero is
    // refused.
    const unsigned fonts = (unsigned{head[8]} << 24) | (unsigned{head[9]} << 16) | (unsigned{head[10]} << 8) | head[11];
    return version_known && fonts >= 1;
}

LauncherFontPaths launcher_font_paths()
{
    return {asset(k_launcher_font_main), asset(k_launcher_font_japanese), asset(k_launcher_font_symbols),
            asset(k_launcher_font_emoji)};
}

void apply_scale(const LauncherTheme& theme, float content_scale, const char* main_font, const char* japanese_font,
                 const char* symbols_font, const char* emoji_font)
{
    (void)emoji_font;  // never merged: its glyphs lie above U+FFFF
    if (!ImGui::GetCurrentContext())
        return;
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = io.Fonts;
    // A NaN scale also fails this comparison and becomes 1.
    const float density = content_scale > 0.0f ? content_scale : 1.0f;
    const float pixels = theme.font_size * density;

    atlas->Clear();
    ImFont* font = add_fonts(atlas, pixels, true, main_font, japanese_font, symbols_font);
    g_emoji_font = font;

    const int px = static_cast<int>(pixels + 0.5f);
    // Sprites depend on the rounded size alone, so a rebuild at the same size, say for new theme
    // colours, reuses them.
    if (px != g_emoji_px)
        render_sprites(px);
    reserve_sprite_glyphs(atlas, font, pixels);

    if (!atlas->Build()) {
        // A font file that looked right but that the rasteriser refused: the built-in font alone.
        atlas->Clear();
        // Clear also dropped the reserved rectangles and freed the font, so the font pointer and
        // the sprite glyphs are set up again.
        font = add_fonts(atlas, pixels, false, nullptr, nullptr, nullptr);
        g_emoji_font = font;
        reserve_sprite_glyphs(atlas, font, pixels);
        atlas->Build();
    }
    copy_sprites_into_atlas(atlas);
    io.FontDefault = font;
    // Undoes the enlarged rasterising: a font size of 16 at scale 2 is built at 32 pixels and
    // drawn at 0.5.
    io.FontGlobalScale = 1.0f / density;

    g_emoji_atlas_dirty = false;
    if (!s_logged) {
        s_logged = true;
        std::fprintf(stderr, "[tlui] color emoji backend: %s; flags: %s\n", trenlo_emoji_backend_name(),
                     trenlo_emoji_flags_available() ? "bundled sheet" : "provider");
    }

    // Set once a renderer back end is initialised. The texture is replaced after the sprite copy,
    // so the upload includes the emoji.
    if (io.BackendRendererUserData) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    apply_style(theme);
}

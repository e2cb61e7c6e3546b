// The launcher's fonts and style: the atlas rasterised at the display's scale while text keeps its logical
// size, the built-in font when the font files are missing or are no fonts, the merged fonts each adding their
// own characters, and the style taken from the theme.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imgui.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/emoji.h"
#include "launcher/ui/fonts.h"
#include "platform/host_paths.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// The fonts the build copied beside the program (from Debian's font packages); empty when that one is missing.
std::string built_font(const char* name)
{
    const std::string path = platform_executable_folder() + "/../../assets/fonts/" + name;
    return std::filesystem::exists(path) ? path : std::string();
}

// An ImGui context of the test's own, without a renderer: the atlas is built on the CPU.
struct Context {
    ImGuiContext* ctx = ImGui::CreateContext();
    Context()
    {
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().DisplaySize = ImVec2(400, 300);
    }
    ~Context() { ImGui::DestroyContext(ctx); }
    // The height of a line of text in a frame, in logical units. A new window shows from its second
    // frame on, so two are drawn; the draw data of the second stays.
    float line_height()
    {
        float h = 0.0f;
        for (int frame = 0; frame < 2; ++frame) {
            ImGui::NewFrame();
            h = ImGui::CalcTextSize("Hg").y;
            ImGui::Begin("text");
            ImGui::TextUnformatted("Launcher text");
            ImGui::End();
            ImGui::Render();
        }
        return h;
    }
};

const ImFont* main_font() { return ImGui::GetIO().Fonts->Fonts[0]; }
bool has_glyph(ImWchar c) { return main_font()->FindGlyphNoFallback(c) != nullptr; }

TEST(LauncherFonts, AScaledDisplayRasterisesLargerWhileTextKeepsItsLogicalSize)
{
    const std::string lato = built_font("LatoLatin-Regular.ttf");
    const LauncherTheme theme = launcher_theme_by_name("psx");
    struct Case {
        float scale;
        float atlas_size;
    };
    const Case cases[] = {{1.0f, 18.0f}, {2.0f, 36.0f}, {1.5f, 27.0f}, {0.0f, 18.0f}, {-1.0f, 18.0f}};
    for (const char* main : {lato.c_str(), ""}) {
        for (const Case& c : cases) {
            Context ctx;
            apply_scale(theme, c.scale, main, "", "", "");
            EXPECT_FLOAT_EQ(main_font()->FontSize, c.atlas_size) << c.scale << " " << main;
            EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 18.0f / c.atlas_size) << c.scale;
            EXPECT_FLOAT_EQ(ctx.line_height(), 18.0f) << c.scale << " " << main;
        }
    }
    if (lato.empty())
        GTEST_SKIP() << "fonts-lato is not installed: only the built-in font was scaled";
}

TEST(LauncherFonts, WithoutUsableFontFilesTheBuiltInFontDrawsAtTheThemesSize)
{
    TempDir dir;
    const std::string not_a_font = dir.write("LatoLatin-Regular.ttf", {'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string empty = dir.write("empty.ttf", {});
    const std::string missing = dir.file("missing.ttf");
    const LauncherTheme theme = launcher_theme_by_name("psx");
    for (const std::string& path : {missing, not_a_font, empty, dir.path()}) {
        Context ctx;
        testing::internal::CaptureStderr();
        apply_scale(theme, 1.0f, path.c_str(), path.c_str(), path.c_str(), path.c_str());
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1) << path;
        EXPECT_EQ(std::string(main_font()->ConfigData[0].Name).rfind("ProggyClean", 0), 0u) << path;
        EXPECT_EQ(main_font()->ConfigDataCount, 1) << path << ": nothing merged";
        EXPECT_FLOAT_EQ(ctx.line_height(), 18.0f) << path;
        EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0) << path << ": the text still draws";
    }
}

TEST(LauncherFonts, EachMergedFontAddsItsCharactersAndAMissingOneOnlyItsOwn)
{
    const std::string lato = built_font("LatoLatin-Regular.ttf");
    const std::string japanese = built_font("NotoSansJP-Subset.ttf");
    const std::string symbols = built_font("NotoSansSymbols2-Regular.ttf");
    if (lato.empty() || japanese.empty() || symbols.empty())
        GTEST_SKIP() << "needs fonts-lato, fonts-noto-core and fonts-noto-cjk";
    const LauncherTheme theme = launcher_theme_by_name("psx");
    struct Case {
        const char* what;
        std::string japanese, symbols;
        bool kana, symbol;
    };
    const Case cases[] = {
        {"all three", japanese, symbols, true, true},
        {"without the symbols font", japanese, "", true, false},
        {"without the Japanese font", "", symbols, false, true},
    };
    for (const Case& c : cases) {
        Context ctx;
        apply_scale(theme, 1.0f, lato.c_str(), c.japanese.c_str(), c.symbols.c_str(), "");
        EXPECT_EQ(std::string(main_font()->ConfigData[0].Name).rfind("LatoLatin-Regular.ttf", 0), 0u) << c.what;
        EXPECT_TRUE(has_glyph(L'\u00e9')) << c.what << ": the main font's own range";
        EXPECT_TRUE(has_glyph(0x2014)) << c.what;
        EXPECT_EQ(has_glyph(0x3042), c.kana) << c.what << ": a kana";
        EXPECT_EQ(has_glyph(0x2605), c.symbol) << c.what << ": a star from the symbols font";
        EXPECT_FLOAT_EQ(ctx.line_height(), 18.0f) << c.what;
    }
}

TEST(LauncherFonts, ANewPixelSizeRendersTheSpritesAgainAndTheBuildClearsTheDirtyMark)
{
    const LauncherTheme theme = launcher_theme_by_name("psx");
    Context ctx;
    TempDir dir;
    // The renderer off (its font missing), so that a sprite rendered again shows in what it holds.
    trenlo_emoji_set_font_path(dir.file("missing.ttf").c_str());
    emoji_sprites_clear();
    g_emoji_px = 0;  // as before the process's first build
    EmojiSprite sprite{};
    sprite.text = "\xF0\x9F\x98\x80";
    sprite.codepoint = 0xF0000;
    sprite.width = sprite.height = 4;
    sprite.pixels.assign(64, 255);
    sprite.ready = true;
    sprite.rect = 3;
    g_emoji_sprites.push_back(sprite);
    struct Case {
        float scale;
        int px;
        bool rendered_again;
    };
    // The sprites follow the atlas's pixel size; an unchanged size keeps what they hold.
    const Case cases[] = {{1.0f, 18, true}, {1.0f, 18, false}, {2.0f, 36, true}};
    for (const Case& c : cases) {
        g_emoji_sprites[0].ready = true;
        g_emoji_sprites[0].pixels.assign(64, 255);
        g_emoji_atlas_dirty = true;
        apply_scale(theme, c.scale, "", "", "", "");
        EXPECT_EQ(g_emoji_px, c.px) << c.scale;
        EXPECT_FALSE(g_emoji_atlas_dirty) << c.scale;
        // Without a renderer a sprite rendered again is left without pixels or a glyph.
        EXPECT_EQ(g_emoji_sprites[0].ready, !c.rendered_again) << c.scale;
        EXPECT_EQ(g_emoji_sprites[0].pixels.empty(), c.rendered_again) << c.scale;
        EXPECT_EQ(g_emoji_sprites[0].rect, -1) << c.scale << ": no 16-bit character names U+F0000";
        EXPECT_EQ(g_emoji_font, ImGui::GetIO().Fonts->Fonts[0]);
    }
    emoji_sprites_clear();
    g_emoji_px = 0;
    trenlo_emoji_set_font_path(nullptr);
}

TEST(LauncherFonts, TheStyleComesFromTheTheme)
{
    Context ctx;
    ImGui::GetStyle().Alpha = 0.5f;  // replaced as a whole: a default again afterwards
    const LauncherTheme th = launcher_theme_by_name("gba");
    apply_scale(th, 1.0f, "", "", "", "");
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(s.Alpha, 1.0f);
    EXPECT_EQ(s.WindowPadding.x, th.space_l);
    EXPECT_EQ(s.WindowPadding.y, th.space_l);
    EXPECT_EQ(s.WindowRounding, th.radius_l);
    EXPECT_EQ(s.ChildRounding, th.radius_l);
    EXPECT_EQ(s.FrameRounding, th.radius_s);
    EXPECT_EQ(s.GrabRounding, th.radius_s);
    EXPECT_EQ(s.FramePadding.x, th.space_m);
    EXPECT_EQ(s.FramePadding.y, th.space_s);
    EXPECT_EQ(s.ItemSpacing.x, th.space_m);
    EXPECT_EQ(s.ItemSpacing.y, th.space_s);
    EXPECT_EQ(s.ChildBorderSize, 1.0f);
    EXPECT_EQ(s.FrameBorderSize, 1.0f);
    struct Case {
        ImGuiCol col;
        LauncherThemeColor want;
    };
    const Case cases[] = {
        {ImGuiCol_Text, th.text},
        {ImGuiCol_TextDisabled, th.text_muted},
        {ImGuiCol_WindowBg, th.bg},
        {ImGuiCol_ChildBg, th.panel},
        {ImGuiCol_PopupBg, th.panel},
        {ImGuiCol_ScrollbarBg, th.panel},
        {ImGuiCol_FrameBg, th.button},
        {ImGuiCol_Button, th.button},
        {ImGuiCol_FrameBgHovered, th.button_hover},
        {ImGuiCol_FrameBgActive, th.button_hover},
        {ImGuiCol_ScrollbarGrabHovered, th.button_hover},
        {ImGuiCol_ButtonHovered, th.button_hover},
        {ImGuiCol_Header, th.button_hover},
        {ImGuiCol_HeaderHovered, th.button_hover},
        {ImGuiCol_Border, th.border},
        {ImGuiCol_ScrollbarGrab, th.border},
        {ImGuiCol_Separator, th.border},
        {ImGuiCol_CheckMark, th.accent},
        {ImGuiCol_ButtonActive, th.accent},
        {ImGuiCol_HeaderActive, th.accent},
        {ImGuiCol_NavHighlight, th.focus},
    };
    for (const Case& c : cases) {
        const ImVec4 got = s.Colors[c.col], want = launcher_theme_vec4(c.want);
        EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z && got.w == want.w)
            << ImGui::GetStyleColorName(c.col);
    }
    // Colours the theme does not name keep ImGui's dark defaults.
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    EXPECT_EQ(s.Colors[ImGuiCol_TitleBg].x, dark.Colors[ImGuiCol_TitleBg].x);
    EXPECT_EQ(s.Colors[ImGuiCol_SliderGrab].z, dark.Colors[ImGuiCol_SliderGrab].z);
}

}  // namespace KV_TEST_FILE

// The launcher's backdrop: the three gradients in the background layer, the scanlines in the foreground
// layer only for the themes that ask for them, and the gradient read back from a real GL context.
#include <gtest/gtest.h>

#include <SDL_opengl.h>

#include <cstdlib>
#include <vector>

#include "backends/imgui_impl_opengl3.h"
#include "imgui.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/crt_background.h"
#include "launcher/ui/frame.h"
#include "support/gl_test_context.h"

namespace KV_TEST_FILE {

// A headless ImGui context with one launcher theme installed in g_th. The members are initialised
// in the order written, so the context exists before the constructor body touches ImGui's state.
// CreateContext makes the new context current only if none was, so two of these must not be alive
// at once.
struct Backdrop {
    ImGuiContext* ctx = ImGui::CreateContext();
    LauncherTheme theme;
    explicit Backdrop(const char* theme_name) : theme(launcher_theme_by_name(theme_name))
    {
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither reads nor writes its settings file, so no earlier run
        // can affect a test.
        io.IniFilename = nullptr;
        unsigned char* pixels;
        int w, h;
        // Asking for the pixels builds the font atlas, which NewFrame needs when no renderer
        // backend is set up. The pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        g_th = &theme;
    }
    ~Backdrop()
    {
        // g_th points into this object, so it is reset before the theme goes away.
        g_th = nullptr;
        ImGui::DestroyContext(ctx);
    }
    // Runs one complete frame. The vertices stay in the draw lists until the next NewFrame, so a
    // test can read them after this returns.
    void frame(ImVec2 pos, ImVec2 size)
    {
        ImGui::GetIO().DisplaySize = ImVec2(640, 480);
        ImGui::NewFrame();
        draw_crt_background(pos, size);
        ImGui::Render();
    }
};

struct Corner {
    float x, y;
    ImU32 colour;
};

// The four corners of the n-th rectangle of a draw list, in ImGui's order (upper left, upper right, lower
// right, lower left).
std::vector<Corner> rect(const ImDrawList* list, int n)
{
    std::vector<Corner> out;
    // A rectangle takes four vertices, so number 2 covers vertices 8 to 11. A list that ends too
    // early gives fewer corners, which the callers must check before indexing.
    for (int i = n * 4; i < n * 4 + 4 && i < list->VtxBuffer.Size; ++i)
        out.push_back({list->VtxBuffer[i].pos.x, list->VtxBuffer[i].pos.y, list->VtxBuffer[i].col});
    return out;
}

TEST(LauncherCrtBackground, ThreeGradientsLieBehindEveryWindowInTheirOrder)
{
    Backdrop b("psx");
    const LauncherTheme& th = b.theme;
    struct Case {
        float y0, h;
    };
    // A viewport shorter than the glow band still gets the whole band; one of height 0 degenerate rectangles.
    for (const Case c : {Case{0, 480}, Case{20, 60}, Case{5, 0}}) {
        b.frame(ImVec2(10, c.y0), ImVec2(300, c.h));
        const ImDrawList* back = ImGui::GetBackgroundDrawList();
        ASSERT_EQ(back->VtxBuffer.Size, 12) << c.h;
        // The two large gradients meet 42 % down: at height 60 from y 20 that is 45.2. The glow
        // band still ends at 110 there, below the viewport's bottom edge at 80.
        const float ym = c.y0 + 0.42f * c.h;
        struct Want {
            float top, bottom;
            ImU32 top_colour, bottom_colour;
        };
        // The order is the painting order: the translucent glow comes last, so it blends over the
        // two opaque halves.
        const Want want[] = {
            {c.y0, ym, launcher_theme_u32(th.bg), launcher_theme_u32(th.bg_alt)},
            {ym, c.y0 + c.h, launcher_theme_u32(th.bg_alt), launcher_theme_u32(th.bg)},
            {c.y0, c.y0 + 90, launcher_theme_u32(th.accent, 0.1f), launcher_theme_u32(th.accent, 0.0f)},
        };
        for (int n = 0; n < 3; ++n) {
            const std::vector<Corner> r = rect(back, n);
            ASSERT_EQ(r.size(), 4u);
            EXPECT_FLOAT_EQ(r[0].x, 10);
            EXPECT_FLOAT_EQ(r[1].x, 310);
            EXPECT_FLOAT_EQ(r[0].y, want[n].top) << "rectangle " << n << ", height " << c.h;
            EXPECT_FLOAT_EQ(r[2].y, want[n].bottom) << "rectangle " << n << ", height " << c.h;
            EXPECT_EQ(r[0].colour, want[n].top_colour) << "rectangle " << n;
            EXPECT_EQ(r[1].colour, want[n].top_colour) << "rectangle " << n;
            EXPECT_EQ(r[2].colour, want[n].bottom_colour) << "rectangle " << n;
            EXPECT_EQ(r[3].colour, want[n].bottom_colour) << "rectangle " << n;
        }
        EXPECT_EQ(ImGui::GetForegroundDrawList()->VtxBuffer.Size, 0) << "the psx theme draws no scanlines";
    }
}

TEST(LauncherCrtBackground, ScanlinesEveryThreeUnitsOnlyForThemesThatAskForThem)
{
    struct Case {
        const char* theme;
        float h;
        int lines;  // -1: the theme has none
    };
    // The lines start at y 100 and must begin above the bottom edge. Height 10 gives 100, 103, 106
    // and 109; height 9 ends at 109 and loses the last one. Height 480 gives 480 / 3 = 160.
    const Case cases[] = {
        {"psx", 480, -1},  {"gba", 480, -1},  {"default", 10, 4},  // y0, +3, +6, +9
        {"default", 9, 3},                                         // +9 is the bottom edge, not inside
        {"nes", 480, 160}, {"genesis", 1, 1}, {"default", 0, 0},
    };
    for (const Case& c : cases) {
        Backdrop b(c.theme);
        // Checks the theme's own switch first, so a changed theme table fails here and not as a
        // puzzling vertex count.
        ASSERT_EQ(b.theme.scanlines != 0, c.lines >= 0) << c.theme;
        b.frame(ImVec2(4, 100), ImVec2(200, c.h));
        const ImDrawList* front = ImGui::GetForegroundDrawList();
        const int lines = c.lines < 0 ? 0 : c.lines;
        ASSERT_EQ(front->VtxBuffer.Size, lines * 4) << c.theme << " " << c.h;
        for (int n = 0; n < lines; ++n) {
            const std::vector<Corner> r = rect(front, n);
            EXPECT_FLOAT_EQ(r[0].y, 100.0f + 3.0f * n) << c.theme;
            EXPECT_FLOAT_EQ(r[2].y, 101.0f + 3.0f * n) << c.theme << ": one unit thick";
            EXPECT_FLOAT_EQ(r[0].x, 4);
            EXPECT_FLOAT_EQ(r[2].x, 204);
            EXPECT_EQ(r[0].colour, launcher_theme_u32(b.theme.scanline))
                << c.theme << ": the scanline colour with its own alpha";
        }
    }
}

TEST(LauncherCrtBackground, NothingIsDrawnWithoutARunningTheme)
{
    Backdrop b("default");
    // Only the theme is removed; the context and the viewport stay valid, so the empty lists come
    // from the missing theme alone.
    g_th = nullptr;
    b.frame(ImVec2(0, 0), ImVec2(100, 100));
    EXPECT_EQ(ImGui::GetBackgroundDrawList()->VtxBuffer.Size, 0);
    EXPECT_EQ(ImGui::GetForegroundDrawList()->VtxBuffer.Size, 0);
}

// Brightness in whole numbers, weighted 3 : 6 : 1 for red, green and blue. It runs from 0 to 2550
// and serves only to compare rows.
int luma(const u8* p) { return p[0] * 3 + p[1] * 6 + p[2]; }

TEST(LauncherCrtBackground, TheGradientReadBackLightensToItsMiddleAndDarkensToTheBottom)
{
    if (!gl_test_start(1))
        GTEST_SKIP() << "no OpenGL 3.3 context here";
    constexpr int w = 32, h = 200;
    Backdrop b("psx");
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
    ASSERT_NE(gl_test_present_window(w, h), nullptr);
    // With the display as large as the viewport, one ImGui unit is one pixel and row numbers can
    // be used as y positions.
    ImGui::GetIO().DisplaySize = ImVec2(w, h);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    draw_crt_background(ImVec2(0, 0), ImVec2(w, h));
    ImGui::Render();
    glViewport(0, 0, w, h);
    // White is the brightest value there is, so a row the backdrop failed to cover would break the
    // darkening check below.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    const std::vector<u8> rgb = gl_test_window_rgb(w, h);
    gl_test_present_window_done();
    // The backend keeps its data in the ImGui context, so it is shut down before the Backdrop
    // destroys that context.
    ImGui_ImplOpenGL3_Shutdown();

    // The middle pixel of row y, at three bytes a pixel: row 84 starts at (84 * 32 + 16) * 3 =
    // 8112.
    const auto at = [&](int y) { return &rgb[(static_cast<size_t>(y) * w + w / 2) * 3]; };
    const auto near = [](const u8* p, const LauncherThemeColor& c, int tol) {
        return std::abs(p[0] - static_cast<int>(c.r * 255 + 0.5f)) <= tol &&
               std::abs(p[1] - static_cast<int>(c.g * 255 + 0.5f)) <= tol &&
               std::abs(p[2] - static_cast<int>(c.b * 255 + 0.5f)) <= tol;
    };
    const LauncherTheme& th = b.theme;
    // 0.42 * 200 is row 84, where the gradients meet. The glow reaches down to 90 and has an alpha
    // below 0.007 left here, which the tolerance of 2 absorbs.
    EXPECT_TRUE(near(at(84), th.bg_alt, 2)) << "the middle, 42 % down";
    EXPECT_TRUE(near(at(h - 1), th.bg, 2)) << "the bottom edge";
    EXPECT_GT(at(0)[2], static_cast<int>(th.bg.b * 255 + 0.5f) + 10) << "the accent's glow along the top";
    // Neighbouring rows may round to the same byte, so equality is allowed here; the strict
    // comparison after the loop rules out a flat colour.
    for (int y = 85; y < h; ++y)
        EXPECT_LE(luma(at(y)), luma(at(y - 1))) << "row " << y << ": darker towards the bottom";
    EXPECT_LT(luma(at(h - 1)), luma(at(84)));
}

}  // namespace KV_TEST_FILE

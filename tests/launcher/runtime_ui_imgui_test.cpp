/*
 * Runs the in-game menu through Dear ImGui and judges it by pixels read back from an OpenGL
 * window, by the number of vertices drawn, or by the menu's own state. Menu owns both the menu
 * under test and the ImGui context it draws in. Tests that look at pixels call start_gl first and
 * then shot, which runs a frame, draws it over plain grey and returns the picture; the others step
 * frames with no renderer. Input goes to the menu's model or to ImGui's mouse state, and its
 * effect on the picture shows in the next frame.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstring>

#include "backends/imgui_impl_opengl3.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_theme.h"
#include "launcher/runtime_ui.h"
#include "launcher/runtime_ui_standard.h"
#include "support/gl_test_context.h"
#include "support/ui_text_finder.h"

namespace KV_TEST_FILE {

// Both rows belong to the "Graphics" section, the toggle first and the text row second, an order
// the editing test relies on. They are static, so pointers to them stay valid for as long as a
// menu lives.
const TrenloRuntimeUiItem k_extra[] = {
    {"graphics.render_thread", "Graphics", "Render thread", "Use a second CPU thread.", TRENLO_UI_KIND_TOGGLE, 0, 1, 1,
     nullptr, 0, nullptr},
    {"player.name", "Graphics", "Name", nullptr, TRENLO_UI_KIND_TEXT, 0, 0, 0, nullptr, 0, nullptr},
};

// Reports success with the value 0 for whichever item is asked about, so the tests do not depend
// on stored settings.
int get_value(void*, const TrenloRuntimeUiItem*, i32* out)
{
    *out = 0;
    return 1;
}

// The in-game menu's own set of items, in a context of the test's.
struct Menu {
    TrenloRuntimeUi* ui = nullptr;
    ImGuiContext* ctx = nullptr;
    // True only once the OpenGL backend has started. It decides whether frame and the destructor
    // may call into that backend.
    bool gl = false;
    Menu()
    {
        TrenloRuntimeUiStandardDesc d{};
        d.base.title = "Game menu";
        d.base.get_value = get_value;
        d.base.theme_name = "psx";
        d.base.select_hint = "Enter / Cross";
        d.base.back_hint = "Esc / Circle";
        d.standard_items = TRENLO_UI_STD_FULLSCREEN | TRENLO_UI_STD_RESUME | TRENLO_UI_STD_PAUSE_IN_MENU |
                           TRENLO_UI_STD_RETURN_TO_LAUNCHER | TRENLO_UI_STD_QUIT;
        d.extra_items = k_extra;
        d.extra_count = 2;
        ui = trenlo_runtime_ui_create_standard(&d);
        // The 0.5 is the dimming that backdrop() below works its expected grey out from.
        trenlo_runtime_ui_set_backdrop(ui, 0.5f, 1.0f);
        ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx);
        // Without a settings file, window positions saved by an earlier run cannot shift the
        // layout.
        ImGui::GetIO().IniFilename = nullptr;
        unsigned char* pixels;
        int w, h;
        // The pixels are not used; the call builds the font atlas, which ImGui needs before
        // NewFrame when no renderer backend is there to do it.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~Menu()
    {
        // The backend keeps its data in the ImGui context, so it has to shut down before the
        // context is destroyed.
        if (gl)
            ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(ctx);
        trenlo_runtime_ui_destroy(ui);
    }
    bool start_gl()
    {
        if (!gl_test_start(1))
            return false;
        // Needs the GL context from the line above as well as the ImGui context the constructor
        // made current.
        gl = ImGui_ImplOpenGL3_Init("#version 330 core");
        return gl;
    }
    // One frame at w x h; the draw lists stay for the caller to look at.
    void frame(float w, float h, float dt = 1.0f / 60.0f)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = dt;
        if (gl)
            ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        trenlo_runtime_ui_render_imgui(ui);
        ImGui::Render();
    }
    // A frame drawn over a grey game picture and read back.
    UiShot shot(int w, int h)
    {
        // Without a window the shot comes back empty with width 0, which is why tests check the
        // width before they read pixels.
        UiShot s;
        if (!gl_test_present_window(w, h))
            return s;
        // Building the draw lists touches no pixels, so the clear and the drawing can follow it.
        frame(static_cast<float>(w), static_cast<float>(h));
        glViewport(0, 0, w, h);
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        s.width = w;
        s.height = h;
        // Read back before the window is released by the call that follows.
        s.rgb = gl_test_window_rgb(w, h);
        gl_test_present_window_done();
        return s;
    }
};

void rgb_of(const LauncherThemeColor& c, u8 (&out)[3])
{
    // Adding 0.5 rounds to the nearest step: 0.5 becomes trunc(128.0) = 128. Components are
    // expected between 0 and 1.
    out[0] = static_cast<u8>(c.r * 255.0f + 0.5f);
    out[1] = static_cast<u8>(c.g * 255.0f + 0.5f);
    out[2] = static_cast<u8>(c.b * 255.0f + 0.5f);
}

// Three bytes per pixel, row by row without padding. Nothing checks x and y, so they must lie
// inside the shot.
const u8* pixel(const UiShot& s, int x, int y) { return &s.rgb[(static_cast<size_t>(y) * s.width + x) * 3]; }

// The grey game picture under the backdrop: 128 dimmed by black at alpha trunc(0.5 x 255 + 0.5) = 128.
bool backdrop(const UiShot& s, int x, int y)
{
    const u8* p = pixel(s, x, y);
    // 128 x 127 + 127 is 16383, and over 255 that gives 64. Two steps either way allow for
    // rounding in the blend, so 62 to 66 pass.
    const int want = (128 * (255 - 128) + 127) / 255;
    for (int i = 0; i < 3; i++)
        if (p[i] < want - 2 || p[i] > want + 2)
            return false;
    return true;
}

TEST(RuntimeUiImgui, WindowPanesAndTextWhereTheLayoutPutsThem)
{
    Menu m;
    ASSERT_TRUE(m.start_gl()) << "an OpenGL 3.3 context on Mesa";
    const LauncherTheme theme = launcher_theme_by_name("psx");
    u8 high[3], text[3];
    rgb_of(theme.highlight, high);
    rgb_of(theme.text, text);
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    trenlo_runtime_ui_open(m.ui);

    // The window keeps 24 pixels clear above and below: 480 - 48 = 432 and 720 - 48 = 672. On the
    // small display the width follows the same rule, 640 - 48 = 592, while the large one gets 780
    // and room for two panes.
    const struct {
        int w, h, win_w, win_h;
        bool two_panes;
    } cases[] = {{640, 480, 592, 432, false}, {1280, 720, 780, 672, true}};
    for (const auto& c : cases) {
        const UiShot s = m.shot(c.w, c.h);
        ASSERT_EQ(s.width, c.w);
        const int x0 = (c.w - c.win_w) / 2, y0 = (c.h - c.win_h) / 2;
        const int mid_y = c.h / 2, mid_x = c.w / 2;
        EXPECT_TRUE(backdrop(s, 4, 4)) << c.w << ": the game is dimmed outside the window";
        // Each edge is pinned by two samples: just outside, the dimmed grey must be untouched, and
        // just inside, it must have changed.
        EXPECT_TRUE(backdrop(s, x0 - 2, mid_y)) << c.w << ": left of the window";
        EXPECT_FALSE(backdrop(s, x0 + 2, mid_y)) << c.w << ": the window's left edge";
        EXPECT_TRUE(backdrop(s, x0 + c.win_w + 1, mid_y)) << c.w;
        EXPECT_FALSE(backdrop(s, x0 + c.win_w - 3, mid_y)) << c.w << ": the window's right edge";
        EXPECT_TRUE(backdrop(s, mid_x, y0 - 2)) << c.w;
        EXPECT_FALSE(backdrop(s, mid_x, y0 + 2)) << c.w;
        EXPECT_TRUE(backdrop(s, mid_x, y0 + c.win_h + 1)) << c.w;

        const int pad = static_cast<int>(theme.space_l);
        const UiTextHit title = ui_text_find(s, font, "Game menu", x0 + pad, y0 + pad, 3, high);
        EXPECT_TRUE(title.found) << c.w << ": the title in the highlight colour at the window's padding";
        // The page list: inside the 190-pixel list with two panes, in the one pane otherwise.
        const int list_w = c.two_panes ? 190 : c.win_w - 2 * pad;
        // Starts above the screen so that the first page passes; after that each page must lie
        // lower than the one before.
        int last_y = -1;
        for (const char* page : {"Display", "System", "Graphics"}) {
            const UiTextHit hit = ui_text_find_in(s, font, page, x0 + pad, y0 + pad, list_w, c.win_h - 2 * pad, text);
            EXPECT_TRUE(hit.found) << c.w << ": page " << page;
            EXPECT_GT(hit.y, last_y) << page << " below the page before it";
            EXPECT_FALSE(ui_text_find(s, font, "Game menu", hit.x, hit.y, 2, text).found)
                << "a text in the right colour is not every text: the glyphs' shape decides";
            last_y = hit.y;
        }
        const UiTextHit item = ui_text_find_in(s, font, "Fullscreen", x0, y0, c.win_w, c.win_h, text, 60);
        EXPECT_EQ(item.found, c.two_panes) << c.w << ": the rows stand beside the list only with two panes";
        if (item.found) {
            EXPECT_GE(item.x, x0 + pad + 190);
        }
    }
}

TEST(RuntimeUiImgui, TheSelectedRowCarriesTheHighlightAndResumeCloses)
{
    Menu m;
    ASSERT_TRUE(m.start_gl());
    const LauncherTheme theme = launcher_theme_by_name("psx");
    u8 high[3], text[3];
    rgb_of(theme.highlight, high);
    rgb_of(theme.text, text);
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    trenlo_runtime_ui_open(m.ui);
    ASSERT_TRUE(trenlo_runtime_ui_open_section(m.ui, "System"));
    // Opening the section only selects it. The confirm moves the cursor into its rows, which the
    // two asserts below verify.
    trenlo_runtime_ui_handle_input(m.ui, TRENLO_UI_INPUT_CONFIRM, 1, 0);
    ASSERT_EQ(m.ui->in_section, 1u);
    ASSERT_EQ(m.ui->row, 0u);

    // The same rectangle as in the layout test: (1280 - 780) / 2 = 250 and (720 - 672) / 2 = 24.
    const int x0 = 250, y0 = 24, w = 780, h = 672;
    UiShot s = m.shot(1280, 720);
    const UiTextHit first = ui_text_find_in(s, font, "OPEN", x0, y0, w, h, high);
    ASSERT_TRUE(first.found) << "the selected action row's value in the highlight colour";
    EXPECT_FALSE(ui_text_find_in(s, font, "On", x0, y0, w, h, high).found);

    trenlo_runtime_ui_handle_input(m.ui, TRENLO_UI_INPUT_DOWN, 1, 0);
    s = m.shot(1280, 720);
    const UiTextHit second = ui_text_find_in(s, font, "Off", x0, y0, w, h, high);
    ASSERT_TRUE(second.found) << "after Down the next row (Pause in menu) carries the highlight";
    EXPECT_GT(second.y, first.y + 20) << "one row further down";
    // The first row's value must have lost the colour too, or two rows would look selected.
    EXPECT_FALSE(ui_text_find_in(s, font, "OPEN", x0, y0, w, h, high).found);

    const UiTextHit resume = ui_text_find_in(s, font, "Resume", 1280 / 2, 720 - 120, 1280 / 2 - 200, 100, text);
    ASSERT_TRUE(resume.found) << "the Resume button at the footer's right";
    ImGuiIO& io = ImGui::GetIO();
    // The hit is the text's top left corner, so a small step right and down puts the pointer on
    // the word itself.
    io.MousePos = ImVec2(static_cast<float>(resume.x + 10), static_cast<float>(resume.y + 6));
    // An ImGui button reacts when the mouse is released over it, so the press needs one frame and
    // the release another.
    io.MouseDown[0] = true;
    m.frame(1280, 720);
    io.MouseDown[0] = false;
    m.frame(1280, 720);
    EXPECT_FALSE(trenlo_runtime_ui_is_open(m.ui)) << "a click on Resume closes the menu";
}

TEST(RuntimeUiImgui, AClosedMenuDrawsOnlyItsToast)
{
    Menu m;
    ASSERT_TRUE(m.start_gl());
    const LauncherTheme theme = launcher_theme_by_name("psx");
    u8 high[3];
    rgb_of(theme.highlight, high);
    trenlo_runtime_ui_set_toast(m.ui, "Disc 2", "Inserted");
    m.frame(640, 480);  // a window that sizes itself to its text is measured on its first frame, then shown
    const UiShot s = m.shot(640, 480);
    ASSERT_EQ(s.width, 640);
    // A point away from both menu and toast. It keeps the clear colour of 128, where an open
    // menu's backdrop would give about 64.
    const u8* corner = pixel(s, 4, 470);
    EXPECT_EQ(corner[0], 128) << "no backdrop under a closed menu";
    EXPECT_FALSE(ui_text_find_in(s, ImGui::GetIO().Fonts->Fonts[0], "Game menu", 0, 0, 640, 480, high).found);
    EXPECT_TRUE(ui_text_find_in(s, ImGui::GetIO().Fonts->Fonts[0], "Disc 2", 200, 0, 240, 80, high).found)
        << "the toast's title at the top centre";
}

TEST(RuntimeUiImgui, AZeroAreaDisplayDrawsNothing)
{
    // GL is not started here: counting vertices in the draw data is enough to tell whether
    // anything was drawn.
    Menu m;
    trenlo_runtime_ui_open(m.ui);
    trenlo_runtime_ui_set_toast(m.ui, "Title", "Body");
    for (const ImVec2 size : {ImVec2(0, 480), ImVec2(640, 0)}) {
        m.frame(size.x, size.y);
        EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0) << "not even the toast";
    }
    // The same open menu at a normal size must draw, which shows that the zeros above came from
    // the display size alone.
    m.frame(640, 480);
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
}

TEST(RuntimeUiImgui, TheStatusLastsThreeSecondsAtAnyFrameRate)
{
    for (const int rate : {30, 144}) {
        Menu m;
        trenlo_runtime_ui_open(m.ui);
        trenlo_runtime_ui_set_status(m.ui, "Saved");
        // 180 ticks are 3 seconds at 60 a second, so ticks have to follow elapsed time and not the
        // number of frames: 3 seconds are 90 frames at 30 fps and 432 at 144.
        ASSERT_EQ(m.ui->status_ticks, 180u);
        const int frames = 3 * rate;
        for (int i = 0; i < frames - 1; i++)
            m.frame(640, 480, 1.0f / static_cast<float>(rate));
        EXPECT_NE(m.ui->status_ticks, 0u) << rate << " fps: still shown a frame before 3 s";
        m.frame(640, 480, 1.0f / static_cast<float>(rate));
        // One frame more than the exact count, since adding up 1 / rate in floats may fall
        // slightly short of 3 seconds.
        m.frame(640, 480, 1.0f / static_cast<float>(rate));
        EXPECT_EQ(m.ui->status_ticks, 0u) << rate << " fps: gone after 3 s";
    }
}

TEST(RuntimeUiImgui, ImguiNavigatesOnlyWhileATextRowIsEdited)
{
    Menu m;
    trenlo_runtime_ui_open(m.ui);
    // The window exists in ImGui only after it has been drawn once, so the lookup by name needs
    // this frame first.
    m.frame(1280, 720);
    ImGuiWindow* window = ImGui::FindWindowByName("##trenlo-runtime-ui");
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->Flags & ImGuiWindowFlags_NoNavInputs, 0) << "the model's input moves the cursor";
    ASSERT_TRUE(trenlo_runtime_ui_open_section(m.ui, "Graphics"));
    // Confirm enters the section on its first row, Down moves to "Name", and the second confirm
    // starts the edit.
    trenlo_runtime_ui_handle_input(m.ui, TRENLO_UI_INPUT_CONFIRM, 1, 0);
    trenlo_runtime_ui_handle_input(m.ui, TRENLO_UI_INPUT_DOWN, 1, 0);
    trenlo_runtime_ui_handle_input(m.ui, TRENLO_UI_INPUT_CONFIRM, 1, 0);
    ASSERT_EQ(m.ui->text_active, 1u) << "the Name row is edited";
    // The flags are those of the last time the window was begun, so the change shows only after
    // another frame. The window pointer stays valid, as ImGui keeps its windows until the context
    // goes.
    m.frame(1280, 720);
    EXPECT_EQ(window->Flags & ImGuiWindowFlags_NoNavInputs, 0) << "ImGui's navigation serves the text field";
}

}  // namespace KV_TEST_FILE

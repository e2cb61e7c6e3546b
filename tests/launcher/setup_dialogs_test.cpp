// The first-run set-up, its pieces and the confirmation dialogs in a real Dear ImGui context without a window,
// over a model the test fills in. What a dialog said is read back from the frame's draw lists: every glyph is a
// quad whose texture corner names it in the font atlas, so the text, its colour and its window (a tooltip is a
// window of its own) come back together; ImGui's text log cannot serve, as it stops at the first popup's end.
// What a button did is read from the model.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/open_url.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/setup_pieces.h"

namespace KV_TEST_FILE {

constexpr float k_w = 1100.0f, k_h = 880.0f;

// One line of text as drawn: the glyphs of one colour on one baseline, with the gaps between them as spaces.
struct DrawnRun {
    std::string text;
    ImU32 colour = 0;
    ImVec2 min, max;     // the glyph quads' box
    std::string window;  // the drawing window's name
};

void append_utf8(std::string& out, unsigned c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Every run of text in the last rendered frame, in drawing order.
std::vector<DrawnRun> drawn_runs()
{
    std::vector<DrawnRun> runs;
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
    for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible)
            by_corner[{g.U0, g.V0}] = &g;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data)
        return runs;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        const ImVector<ImDrawVert>& v = list->VtxBuffer;
        float pen = 0.0f;  // where the next glyph of the current run would start
        for (int i = 0; i + 3 < v.Size;) {
            auto found = by_corner.find({v[i].uv.x, v[i].uv.y});
            if (found == by_corner.end() || v[i + 1].uv.x != found->second->U1 || v[i + 2].uv.y != found->second->V1) {
                ++i;
                continue;
            }
            const ImFontGlyph& g = *found->second;
            const float origin = v[i].pos.x - g.X0;
            const float top = v[i].pos.y - g.Y0;
            DrawnRun* run = runs.empty() ? nullptr : &runs.back();
            const bool same_line = run && run->window == list->_OwnerName && run->colour == v[i].col &&
                                   std::abs((run->min.y) - top) < 1.0f && origin >= pen - 1.0f &&
                                   origin < pen + 4 * font->FallbackAdvanceX;
            if (!same_line) {
                runs.push_back(DrawnRun{"", v[i].col, ImVec2(v[i].pos.x, top), v[i + 2].pos, list->_OwnerName});
                run = &runs.back();
            } else if (origin > pen + 1.0f) {
                run->text += ' ';
            }
            append_utf8(run->text, g.Codepoint);
            run->max = ImVec2(std::max(run->max.x, v[i + 2].pos.x), std::max(run->max.y, v[i + 2].pos.y));
            pen = origin + g.AdvanceX;
            i += 4;
        }
    }
    return runs;
}

struct Ui {
    ImGuiContext* ctx = nullptr;
    LauncherTheme theme = launcher_theme_by_name("psx");
    std::vector<DrawnRun> runs;  // the last frame's text
    std::string text;            // the same, one run a line

    Ui()
    {
        ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(k_w, k_h);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(999)));
        g_th = &theme;
    }
    ~Ui()
    {
        ImGui::DestroyContext(ctx);
        g_th = nullptr;
    }
    // One frame of `draw` at the top level, where the launcher's modals are drawn; returns its text.
    template <typename Draw>
    const std::string& frame(Draw&& draw)
    {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        runs = drawn_runs();
        text.clear();
        for (const DrawnRun& r : runs)
            text += r.text + "\n";
        return text;
    }
    // Moves the pointer there, presses and releases: a click lands on the release's frame.
    template <typename Draw>
    void click(ImVec2 at, Draw&& draw)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = false;
        frame(draw);
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
    }
    // The first run that holds `what` (in a window whose name starts with `window`, when given), or null.
    const DrawnRun* find(const char* what, const char* window = nullptr) const
    {
        for (const DrawnRun& r : runs)
            if (r.text.find(what) != std::string::npos && (!window || r.window.rfind(window, 0) == 0))
                return &r;
        return nullptr;
    }
    // Whether the open tooltip says `what`.
    bool tooltip_says(const char* what) const { return find(what, "##Tooltip") != nullptr; }
    // The middle of the run that holds `what`; a button's label is its middle.
    ImVec2 centre_of(const char* what) const
    {
        const DrawnRun* r = find(what);
        EXPECT_NE(r, nullptr) << what;
        return r ? ImVec2((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2) : ImVec2(-100, -100);
    }
    // Rests the pointer on `what` for two frames (a tooltip shows on the second).
    template <typename Draw>
    void hover(const char* what, Draw&& draw)
    {
        ImGui::GetIO().MousePos = centre_of(what);
        frame(draw);
        frame(draw);
    }
};

bool contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// ---- Links ----

std::vector<std::string> s_opened;

bool record_url(const char* url)
{
    s_opened.emplace_back(url);
    return true;
}

struct UrlRecorder {
    LauncherUrlOpener old = launcher_set_url_opener(record_url);
    UrlRecorder() { s_opened.clear(); }
    ~UrlRecorder() { launcher_set_url_opener(old); }
};

TEST(LauncherOpenUrl, OnlyWebAddressesReachTheDesktop)
{
    UrlRecorder recorder;
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.org/docs", true},
        {"http://example.org", true},
        {"HTTPS://example.org/", true},  // a scheme is case-insensitive
        {"https://", false},             // nothing after the scheme
        {"https:///etc/passwd", false},  // no host
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"httpsx://example.org", false},
        {"/usr/bin/xterm", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        s_opened.clear();
        EXPECT_EQ(launcher_url_openable(c.url), c.opens) << (c.url ? c.url : "(null)");
        EXPECT_EQ(launcher_open_url(c.url), c.opens) << (c.url ? c.url : "(null)");
        ASSERT_EQ(s_opened.size(), c.opens ? 1u : 0u) << (c.url ? c.url : "(null)");
        if (c.opens) {
            EXPECT_EQ(s_opened[0], c.url);
        }
    }
}

// The link drawn in a window at the top left; its text box is where the cursor starts.
struct LinkPage {
    const char* label;
    const char* url;
    bool clicked = false;
    void operator()()
    {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 200));
        ImGui::Begin("links", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted("Before");
        clicked = setup_url_link(label, url) || clicked;
        ImGui::End();
    }
};

TEST(LauncherSetupLink, ShowsTheLabelOpensTheAddressOnClickAndTipsItOnHover)
{
    UrlRecorder recorder;
    Ui ui;
    LinkPage page{"Open the manual", "https://example.org/manual"};
    const std::string& text = ui.frame(page);
    ASSERT_NE(ui.find("Open the manual"), nullptr);
    EXPECT_EQ(ui.find("Open the manual")->colour, launcher_theme_u32(ui.theme.accent));
    EXPECT_FALSE(contains(text, "example.org"));  // the address is not part of the text
    EXPECT_FALSE(ui.tooltip_says("example.org"));

    // Hovering shows the address as the tooltip; nothing opens yet.
    ui.hover("Open the manual", page);
    EXPECT_TRUE(ui.tooltip_says("https://example.org/manual"));
    EXPECT_TRUE(s_opened.empty());

    ui.click(ui.centre_of("Open the manual"), page);
    EXPECT_TRUE(page.clicked);
    ASSERT_EQ(s_opened.size(), 1u);
    EXPECT_EQ(s_opened[0], "https://example.org/manual");
}

TEST(LauncherSetupLink, AClickOnANonWebAddressOpensNothing)
{
    UrlRecorder recorder;
    Ui ui;
    LinkPage page{"Local file", "file:///etc/passwd"};
    ui.frame(page);
    ui.click(ui.centre_of("Local file"), page);
    EXPECT_TRUE(page.clicked);
    EXPECT_TRUE(s_opened.empty());
}

}  // namespace KV_TEST_FILE

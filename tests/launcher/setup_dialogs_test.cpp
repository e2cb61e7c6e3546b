// The first-run set-up, its pieces and the confirmation dialogs in a real Dear ImGui context without a window,
// over a model the test fills in. What a dialog said is read back from the frame's draw lists: every glyph is a
// quad whose texture corner names it in the font atlas, so the text, its colour and its window (a tooltip is a
// window of its own) come back together; ImGui's text log cannot serve, as it stops at the first popup's end.
// What a button did is read from the model.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/model_bios.h"
#include "launcher/model_jobs.h"
#include "launcher/model_media.h"
#include "launcher/model_text.h"
#include "launcher/open_url.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/setup_pieces.h"
#include "launcher/ui/setup_wizard.h"
#include "support/dialog_recorder.h"
#include "support/temp_dir.h"
#include "support/ui_drawn_text.h"

namespace KV_TEST_FILE {

// The pretend screen's size. It leaves room for the wizard at its wider 720 as well as for the
// tooltips beside it.
constexpr float k_w = 1100.0f, k_h = 880.0f;

// Holds one ImGui context for its own lifetime and sets two globals, the current context and g_th,
// which points at its theme member. It must therefore stay where it was built, and two of them
// must not be alive at once. Most tests with a table build one per row, so no open popup or
// pointer position carries over.
struct Ui {
    ImGuiContext* ctx = nullptr;
    LauncherTheme theme = launcher_theme_by_name("psx");
    // Replaced by each call of frame. The pointers that find and label return lead into this
    // vector, so they have to be used before the next frame is drawn.
    std::vector<UiDrawnText> runs;  // the last frame's text
    std::string text;               // the same, one run a line

    Ui()
    {
        ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx);
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither reads nor stores window positions, so no run can
        // influence the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(k_w, k_h);
        // ImGui wants a positive time step. A fixed one keeps the frames the same on any machine.
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels;
        int w, h;
        // There is no renderer to build the font atlas, so asking for its pixels does it here. It
        // has to happen before the first NewFrame.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // Any id other than zero will do, as nothing samples the texture; the draw lists only
        // carry it along.
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(999)));
        g_th = &theme;
    }
    ~Ui()
    {
        ImGui::DestroyContext(ctx);
        // The theme dies with this object, so the pointer to it is cleared.
        g_th = nullptr;
    }
    // One frame of `draw` at the top level, where the launcher's modals are drawn; returns its text.
    template <typename Draw>
    const std::string& frame(Draw&& draw)
    {
        // The draw lists are complete only after Render and stay valid until the next NewFrame, so
        // the text is read back right here, between the two.
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        runs = ui_drawn_texts();
        // With this environment variable set, each frame prints its runs with window, colour and
        // position, which shows what a failed lookup had to choose from.
        if (std::getenv("KV_DUMP_RUNS"))
            for (const UiDrawnText& r : runs)
                std::printf("[%s] %08x (%.0f,%.0f) %s\n", r.window.c_str(), r.colour, r.min.x, r.min.y, r.text.c_str());
        text.clear();
        for (const UiDrawnText& r : runs)
            text += r.text + "\n";
        // A reference to the member and not a copy: the next frame overwrites what the caller
        // holds.
        return text;
    }
    // Moves the pointer there, presses and releases: a click lands on the release's frame.
    template <typename Draw>
    void click(ImVec2 at, Draw&& draw)
    {
        // ImGui sees a press or a release as a change from the frame before, so each state gets
        // its own frame. The first one, with the button up, lets the item under the pointer become
        // hovered. Effects of the click are thus there when the call returns, but windows may need
        // a further frame to follow.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = false;
        frame(draw);
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
    }
    // The first run that holds `what` (in a window whose name starts with `window`, when given), or null; with
    // `whole`, only a run that is `what` and nothing else (a button's label). `what` is matched as the font
    // draws it: a character the font lacks is its fallback glyph.
    const UiDrawnText* find(const char* what, const char* window = nullptr, bool whole = false) const
    {
        const std::string drawn = ui_drawn_form(what);
        for (const UiDrawnText& r : runs) {
            // An empty `what` without `whole` matches any run. One test uses that to ask whether a
            // tooltip was drawn at all.
            const bool match = whole ? r.text == drawn : r.text.find(drawn) != std::string::npos;
            // rfind from position 0 is a test for the start of the name; a prefix is enough
            // because ImGui adds to the names of tooltip and child windows.
            if (match && (!window || r.window.rfind(window, 0) == 0))
                return &r;
        }
        return nullptr;
    }
    // Needed where the words also occur in longer text: a button reading "OK" or "Needed" must not
    // be confused with a sentence that contains it.
    const UiDrawnText* label(const char* what) const { return find(what, nullptr, true); }
    // Whether the open tooltip says `what`.
    bool tooltip_says(const char* what) const { return find(what, "##Tooltip") != nullptr; }
    // The middle of the label `what`.
    ImVec2 centre_of(const char* what) const
    {
        // A missing label is reported as a failure and gives a point outside the screen, so the
        // click that follows hits nothing instead of some other button.
        const UiDrawnText* r = label(what);
        EXPECT_NE(r, nullptr) << what;
        return r ? ImVec2((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2) : ImVec2(-100, -100);
    }
    // Clicks the label `what` once the layout has settled (an auto-sized dialog moves a frame after it grows).
    template <typename Draw>
    void press(const char* what, Draw&& draw)
    {
        frame(draw);
        frame(draw);
        // The position is taken from the second of the two frames, because an auto-sized window is
        // hidden and still being measured in its first.
        click(centre_of(what), draw);
    }
    // Rests the pointer on `what` for two frames (a tooltip shows on the second).
    template <typename Draw>
    void hover(const char* what, Draw&& draw)
    {
        frame(draw);
        frame(draw);
        // The pointer stays here after the call, so the item remains hovered in later frames until
        // another press or hover moves it.
        ImGui::GetIO().MousePos = centre_of(what);
        frame(draw);
        frame(draw);
    }
};

// Searches for the bytes as given, without turning them into the form the font draws as find does.
// That is enough for plain ASCII.
bool contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// ---- Links ----

std::vector<std::string> s_opened;

// Takes the place of the desktop's opener, so a test never starts a browser. It keeps its own copy
// of the address and reports success.
bool record_url(const char* url)
{
    s_opened.emplace_back(url);
    return true;
}

// Swaps the opener for as long as it lives. The destructor puts the old one back even when a
// failed ASSERT leaves the test early, so a later test does not record into this list.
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
    // What counts is a web scheme in any case followed by a host. The refused rows come close to
    // that: a scheme alone, an empty host before a path, a longer scheme that starts with "http",
    // a bare path, an empty text and null.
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
        // The check and the opening are asked separately and have to agree on each row. The null
        // row needs its own wording in the message, as a null text cannot be printed.
        EXPECT_EQ(launcher_url_openable(c.url), c.opens) << (c.url ? c.url : "(null)");
        EXPECT_EQ(launcher_open_url(c.url), c.opens) << (c.url ? c.url : "(null)");
        // ASSERT, since the first element is read next.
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
    // Set by a click and then kept, as a press spans several frames and only one of them reports
    // it.
    bool clicked = false;
    // A call operator lets the page itself be passed as the draw function. The helpers take it by
    // reference, so `clicked` is set on the test's own object and not on a copy.
    void operator()()
    {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 200));
        ImGui::Begin("links", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted("Before");
        // The link stands on the left of the || so that it is drawn each frame; the other way
        // round it would be skipped once `clicked` is true.
        clicked = setup_url_link(label, url) || clicked;
        ImGui::End();
    }
};

// The width of what the last frame drew in `colour` without a glyph (a line is drawn with the atlas's white
// pixel); 0 when nothing.
float underline_width(const LauncherThemeColor& colour)
{
    // The colour alone would also match the label's glyphs, which are drawn in the same accent;
    // the texture position tells the two apart.
    const ImU32 want = launcher_theme_u32(colour);
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    // The limits start crossed over. If they are still crossed at the end, no vertex matched and
    // the width is 0.
    float min_x = 1e9f, max_x = -1e9f;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.col == want && v.uv.x == white.x && v.uv.y == white.y) {
                min_x = std::min(min_x, v.pos.x);
                max_x = std::max(max_x, v.pos.x);
            }
    return max_x < min_x ? 0.0f : max_x - min_x;
}

TEST(LauncherSetupLink, ShowsTheLabelOpensTheAddressOnClickAndTipsItOnHover)
{
    UrlRecorder recorder;
    Ui ui;
    LinkPage page{"Open the manual", "https://example.org/manual"};
    const std::string& text = ui.frame(page);
    ASSERT_NE(ui.find("Open the manual"), nullptr);
    // The label is drawn in the accent, the colour that the underline is searched for in below.
    EXPECT_EQ(ui.find("Open the manual")->colour, launcher_theme_u32(ui.theme.accent));
    EXPECT_FALSE(contains(text, "example.org"));  // the address is not part of the text
    EXPECT_FALSE(ui.tooltip_says("example.org"));

    // The pointer has not been placed over the page yet, so the label has no line under it.
    EXPECT_EQ(underline_width(ui.theme.accent), 0.0f);

    // Hovering underlines the label and shows the address as the tooltip; nothing opens yet.
    ui.hover("Open the manual", page);
    EXPECT_TRUE(ui.tooltip_says("https://example.org/manual"));
    const UiDrawnText* label = ui.label("Open the manual");
    ASSERT_NE(label, nullptr);
    // Under the whole label: its glyphs, and the last one's advance past them.
    EXPECT_GE(underline_width(ui.theme.accent), label->max.x - label->min.x);
    // One font height is a generous allowance for the advance of the last glyph; a line running on
    // past the label would exceed it.
    EXPECT_LE(underline_width(ui.theme.accent), label->max.x - label->min.x + ImGui::GetFontSize());
    EXPECT_TRUE(s_opened.empty());

    ui.press("Open the manual", page);
    EXPECT_TRUE(page.clicked);
    // Exactly one entry: the press spans several frames, but the address is opened once.
    ASSERT_EQ(s_opened.size(), 1u);
    EXPECT_EQ(s_opened[0], "https://example.org/manual");
}

TEST(LauncherSetupLink, AClickOnANonWebAddressOpensNothing)
{
    UrlRecorder recorder;
    Ui ui;
    LinkPage page{"Local file", "file:///etc/passwd"};
    ui.frame(page);
    ui.press("Local file", page);
    // The link reports the click in any case. Whether the address may be opened is decided further
    // on, and nothing reaches the recorder.
    EXPECT_TRUE(page.clicked);
    EXPECT_TRUE(s_opened.empty());
}

// ---- The model the dialogs draw ----

ImU32 colour_of(const LauncherThemeColor& c) { return launcher_theme_u32(c); }
// A disabled item is drawn at the style's disabled alpha.
bool faded(const UiDrawnText* run) { return run && ((run->colour >> IM_COL32_A_SHIFT) & 0xFF) < 200; }

// Never does any work. The tests assign it to make the model's generator non-null, which is what
// enables the generate buttons; returning 0 would count as a failed run.
int fake_generate(const char*, char*, int, char*, int, TrenloLauncherCProgressFn, void*) { return 0; }

// A game of the console's own kind on a build-tools host, its set-up asked for, its files kept by the game (the
// test writes no set-up files into the working folder).
struct Game {
    // The model is initialised with a pointer to this info, so the two are kept together, the info
    // declared first and destroyed last.
    TrenloLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    explicit Game(const char* platform = "PLAYSTATION")
    {
        info.platform_name = platform;
        // The initialisation comes first, since the assignments below replace parts of what it set
        // up.
        launcher_model_init(m.get(), nullptr, &info, nullptr);
        std::strcpy(m->title, "The Game");
        std::strcpy(m->media_noun, "Disc");
        m->host_persists_setup = true;
        m->build_tools_host = true;
        m->setup_active = true;
        m->setup_step = 1;
        m->uses_bios = true;
        // With no BIOS path chosen, an accepted BIOS means the bundled one. Tests that need a bad
        // or missing BIOS lower this flag.
        m->bios_ok = true;
        std::strcpy(m->platform_name, platform);
    }
    // A disc that was measured and accepted.
    void good_disc()
    {
        // Fills in the result directly, without measuring anything: no file exists at that path.
        // Leaving out the verdict and the valid flag gives a disc that is loaded but not
        // identified, which is what one wizard test sets up by hand.
        m->rom_loaded = true;
        std::strcpy(m->rom_path, "/discs/game.cue");
        std::strcpy(m->rom_size_text, "650 MB");
        m->disc_verdict = 1;
        m->disc_valid = true;
    }
};

// ---- Pieces ----

TEST(LauncherSetupPieces, CaseBlindEqualityIsWholeStringAndAsciiOnly)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // The two accented letters differ only in their second byte, 0x89 against 0xA9. That is the
    // same distance of 0x20 as between 'A' and 'a', so a comparison that folds by that bit without
    // checking for a letter would wrongly call them equal. A null on one side is unequal to any
    // text.
    const Case cases[] = {
        {".CUE", ".cue", true},
        {".cue", ".cue", true},
        {"Disc.Bin", "disc.bIN", true},
        {".cue", ".cu", false},
        {".cu", ".cue", false},  // a string and its prefix
        {"", "", true},
        {"", "x", false},
        {".cue", nullptr, false},
        {nullptr, ".cue", false},
        {"\xc3\x89", "\xc3\xa9", false},  // É and é: only A to Z fold
    };
    for (const Case& c : cases)
        EXPECT_EQ(lps_streq_ci(c.a, c.b), c.equal) << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)");
}

// The status block's lines: the runs of the status colour in the progress dialog.
std::vector<std::string> status_lines(const Ui& ui, const LauncherThemeColor& colour)
{
    std::vector<std::string> lines;
    // True only when the accent itself is asked for. The first accent run is then passed over,
    // which relies on the heading being drawn before the status; for the warning colour nothing is
    // skipped.
    bool heading = colour.r == ui.theme.accent.r && colour.g == ui.theme.accent.g && colour.b == ui.theme.accent.b;
    for (const UiDrawnText& r : ui.runs)
        if (r.window.rfind("Setup progress", 0) == 0 && r.window.find("##") == std::string::npos &&
            r.colour == colour_of(colour)) {
            if (heading) {
                heading = false;  // the dialog's heading is drawn in the accent too
                continue;
            }
            lines.push_back(r.text);
        }
    return lines;
}

TEST(LauncherSetupProgress, TheStatusShowsWholeOrCutToTwoLinesOnACharacter)
{
    std::string many_lines;
    // Twelve sentences make 446 characters with plenty of blanks to wrap at, more than two lines
    // can hold. The accented text below has no blank at all, so it has to be cut between
    // characters.
    for (int i = 0; i < 12; ++i)
        many_lines += "Compiling generated sources, part " + std::to_string(i) + ". ";
    std::string accented;  // two bytes a character: a cut must not split one
    for (int i = 0; i < 150; ++i)
        accented += "\xc3\xa9";
    struct Case {
        std::string status;
        size_t lines;
        bool cut;
    };
    const Case cases[] = {
        {"Reading track 1", 1, false},
        {many_lines, 2, true},
        {accented, 2, true},
    };
    for (const Case& c : cases) {
        Ui ui;
        Game g;
        g.m->job_running = true;
        // The copy is limited to the size of the model's buffer, so a long status cannot run past
        // its end.
        lm_copy_n(g.m->status_text, sizeof g.m->status_text, c.status.c_str());
        // Two frames, because the dialog sizes itself in the first and its text shows from the
        // second.
        ui.frame([&] { draw_setup_progress_modal(g.m.get(), ui.theme); });
        ui.frame([&] { draw_setup_progress_modal(g.m.get(), ui.theme); });
        const std::vector<std::string> lines = status_lines(ui, ui.theme.accent);
        // ASSERT because an empty list has no last line to look at.
        ASSERT_EQ(lines.size(), c.lines) << c.status;
        const std::string& last = lines.back();
        // If the font has no such glyph, its fallback is drawn instead. Converting the character
        // the same way as the drawn text lets both cases compare equal.
        const std::string ellipsis = ui_drawn_form("\xe2\x80\xa6");
        const size_t tail = ellipsis.size();
        // The length is compared first: for a line shorter than the ellipsis the subtraction would
        // wrap around. Both outcomes are checked, so a short status must not end in one either.
        EXPECT_EQ(last.size() >= tail && last.compare(last.size() - tail, tail, ellipsis) == 0, c.cut) << last;
        if (c.status == accented) {
            // Every glyph before the "…" is an é: a split character would have drawn another glyph.
            for (const std::string& line : lines) {
                // Only the last line carries the ellipsis. `last` refers to an element of the same
                // vector, so comparing addresses finds it even if two lines read alike.
                const std::string body = line.substr(0, line.size() - (&line == &last ? tail : 0));
                for (size_t i = 0; i + 1 < body.size(); i += 2)
                    EXPECT_EQ(body.substr(i, 2), "\xc3\xa9") << line;
            }
        }
        if (!c.cut) {
            EXPECT_EQ(last, c.status);
        }
    }
}

TEST(LauncherSetupProgress, WarningsAreDrawnInTheWarningColour)
{
    // The words may lead the status or come later in it, and in either case of letters, as the
    // second and third rows show.
    const char* const warnings[] = {"WARNING: the disc image has no .cue", "Writing files. Do not close the window",
                                    "DO NOT unplug the drive"};
    for (const char* status : warnings) {
        Ui ui;
        Game g;
        g.m->job_running = true;
        lm_copy_n(g.m->status_text, sizeof g.m->status_text, status);
        ui.frame([&] { draw_setup_progress_modal(g.m.get(), ui.theme); });
        ui.frame([&] { draw_setup_progress_modal(g.m.get(), ui.theme); });
        EXPECT_FALSE(status_lines(ui, ui.theme.warn).empty()) << status;
        // The heading is still drawn in the accent, but status_lines leaves it out, so an empty
        // list means that no part of the status kept the normal colour.
        EXPECT_TRUE(status_lines(ui, ui.theme.accent).empty()) << status;
    }
}

// The filled part of the progress bar as a share of the bar: the histogram colour's box over the frame's.
float bar_fill(float content_width)
{
    // The bar is drawn as plain boxes, so its length has to be measured from the vertices. The
    // widest span of this colour is the filled part; an empty bar draws none and gives 0.
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
    float min_x = 1e9f, max_x = -1e9f;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.col == fill) {
                min_x = std::min(min_x, v.pos.x);
                max_x = std::max(max_x, v.pos.x);
            }
    return max_x < min_x ? 0.0f : (max_x - min_x) / content_width;
}

TEST(LauncherSetupProgress, TheBarShowsTheStepWhenKnownElseTheWholeJob)
{
    struct Case {
        float progress, step, shown;
    };
    // A negative step means that it is not known, and the bar falls back to the job's 0.5. A step
    // of 0 is known, so the bar is empty although the whole job stands at 0.8.
    const Case cases[] = {{0.5f, -1.0f, 0.5f}, {0.5f, 0.25f, 0.25f}, {0.8f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        Ui ui;
        Game g;
        g.m->job_running = true;
        g.m->job_progress = c.progress;
        g.m->job_step_progress = c.step;
        ui.frame([&] { draw_setup_progress_modal(g.m.get(), ui.theme); });
        ui.frame([&] { draw_setup_progress_modal(g.m.get(), ui.theme); });
        ImGuiWindow* w = ImGui::FindWindowByName("Setup progress");
        ASSERT_NE(w, nullptr);
        // The fill lies inside the frame's border, so the border is taken off both ends before the
        // two widths are compared.
        const float inner = w->ContentRegionRect.GetWidth() - 2 * ImGui::GetStyle().FrameBorderSize;
        // The tolerance of 3 percent absorbs rounding and is still far smaller than the gap
        // between the step's share and the job's.
        EXPECT_NEAR(bar_fill(inner), c.shown, 0.03f) << c.progress << " " << c.step;
    }
}

// A game of three discs, of which two have files on disk. The info points at the `discs` array,
// and the file names are built from the folder, so the order of the members and a fixed place in
// memory both matter.
struct DiscSet {
    TempDir dir;
    std::string one = dir.file("Game (Disc 1).cue"), two = dir.file("Game (Disc 2).cue");
    // The third entry's path does not exist and is never replaced here, which is what makes its
    // slot the missing one.
    TrenloLauncherCDisc discs[3] = {{1, 0, "Disc 1", "/nowhere/Game (Disc 1).cue"},
                                    {2, 0, "Disc 2", "/nowhere/Game (Disc 2).cue"},
                                    {3, 0, "Disc 3", "/nowhere/Game (Disc 3).cue"}};
    Game g;
    DiscSet()
    {
        test_write_file(one, "FILE \"a.bin\" BINARY\n");
        test_write_file(two, "FILE \"b.bin\" BINARY\n");
        g.info.discs = discs;
        g.info.disc_count = 3;
        // Game's own constructor has already initialised the model, but before the discs were
        // known. It is done again now that the info lists them, and the flag below is then set
        // once more.
        launcher_model_init(g.m.get(), nullptr, &g.info, nullptr);
        g.m->host_persists_setup = true;
        // The slots count from 0, so these are discs 1 and 2; slot 2 keeps the path that does not
        // exist.
        launcher_model_set_disc_path(g.m.get(), 0, one.c_str());
        launcher_model_set_disc_path(g.m.get(), 1, two.c_str());
    }
};

TEST(LauncherSetupDiscFrame, TwoOfThreeLocatedAsksForTheRestAndACancelKeepsTheSlot)
{
    // With no dialog program to be had, Browse falls back to the built-in browser, whose state the
    // test can read.
    DialogRecorder no_dialog(nullptr);
    DiscSet set;
    LauncherModel& m = *set.g.m;
    ASSERT_EQ(launcher_model_disc_count(&m), 3);
    Ui ui;
    const char* const patterns[] = {"*.cue", "*.bin"};
    auto page = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 400));
        ImGui::Begin("discs", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // The slot's label is put in place of %s, which gives "Select Disc 3 (.cue)" as the
        // browser's title below.
        draw_setup_disc_frame(&m, ui.theme, patterns, 2, "Disc image", "Select %s (.cue)");
        ImGui::End();
    };
    ui.frame(page);
    const UiDrawnText* count = ui.find("2 of 3 located");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->colour, colour_of(ui.theme.warn));
    ASSERT_NE(ui.find("Find other discs"), nullptr);
    EXPECT_FALSE(faded(ui.find("Find other discs")));
    // The missing slot names the file to look for.
    EXPECT_NE(ui.find("Game (Disc 3).cue"), nullptr);

    // Browse on the third slot opens the built-in browser (no dialog program here); its cancel changes nothing.
    const UiDrawnText* third = ui.find("Disc 3");
    ASSERT_NE(third, nullptr);
    // All slots have a button named "Browse", and a search by label would give the first. The
    // right one is the one whose middle is within 6 pixels of the height of the "Disc 3" text.
    float y = (third->min.y + third->max.y) / 2, x = 0;
    for (const UiDrawnText& r : ui.runs)
        if (r.text == "Browse" && std::abs((r.min.y + r.max.y) / 2 - y) < 6)
            x = (r.min.x + r.max.x) / 2;
    ASSERT_GT(x, 0);
    ui.click(ImVec2(x, y), page);
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select Disc 3 (.cue)");
    // Finishing with null is the cancel. The slot keeps the path it had, and stays not ready.
    builtin_picker_finish(nullptr);
    EXPECT_STREQ(launcher_model_disc_path(&m, 2), "/nowhere/Game (Disc 3).cue");
    EXPECT_FALSE(launcher_model_disc_ready(&m, 2));
    // The slot's answer, as the browser would give it, is the slot's image.
    setup_disc_slot_chosen(&m, 2, set.one.c_str());
    EXPECT_STREQ(launcher_model_disc_path(&m, 2), set.one.c_str());
    ui.frame(page);
    // The first slot has the same image, and the count still rises to 3: a slot counts as located
    // when it has its file. With none missing there is nothing left to find, so the search button
    // is disabled.
    ASSERT_NE(ui.find("3 of 3 located"), nullptr);
    EXPECT_EQ(ui.find("3 of 3 located")->colour, colour_of(ui.theme.ok));
    EXPECT_TRUE(faded(ui.find("Find other discs")));
}

TEST(LauncherSetupPieces, TheFileAnswersIgnoreACancel)
{
    Game g;
    LauncherModel& m = *g.m;
    // The old path and both texts of a failed install are filled in, so that an unwanted change or
    // a missing clean-up is visible.
    std::strcpy(m.toolchain_zip_path, "/old/tc.zip");
    std::strcpy(m.job_detail, "checksum mismatch");
    std::strcpy(m.error_text, "Toolchain install failed.");
    setup_toolchain_zip_chosen(&m, nullptr);
    EXPECT_STREQ(m.toolchain_zip_path, "/old/tc.zip");
    EXPECT_STREQ(m.job_detail, "checksum mismatch");
    // A new zip makes the last failure out of date, so both its message and its detail are cleared
    // along with storing the path. The cancel above touched neither.
    setup_toolchain_zip_chosen(&m, "/new/cmake-clang-v1-linux.zip");
    EXPECT_STREQ(m.toolchain_zip_path, "/new/cmake-clang-v1-linux.zip");
    EXPECT_STREQ(m.job_detail, "");
    EXPECT_STREQ(m.error_text, "");
    setup_raw_disc_chosen(&m, nullptr);
    // Cancelling the choice of a raw disc must not start a job.
    EXPECT_FALSE(m.job_running);
}

// ---- Dialogs ----

// Every confirmation dialog as the frame draws them.
void draw_dialogs(LauncherModel* m, const LauncherTheme& theme)
{
    // All of them are called on each frame and show only while their own flag in the model is set.
    // A test raises one flag and can then also see that the dialog goes away when it drops.
    draw_bios_switch_modal(m, theme);
    draw_bios_play_modal(m, theme);
    draw_bios_prepare_failed_modal(m, theme);
    draw_fmv_optimize_modal(m, theme);
    draw_fmv_timing_modal(m, theme);
    draw_builtin_picker_modal(m, theme);
    draw_skip_confirm_modal(m, theme);
    draw_restore_defaults_modal(m, theme);
}

TEST(LauncherBiosSwitchDialog, TheRebuildButtonSaysWhatItLacks)
{
    struct Case {
        const char* why;
        bool generator;
        bool disc;
        const char* tooltip;  // null: enabled
    };
    // When both are missing the reason about the generator wins, as choosing a disc would not help
    // without one.
    const Case cases[] = {
        {"no disc", true, false, "Select a disc image first"},
        {"no project or toolchain", false, true, "Generate is unavailable (project/SDK not found)."},
        {"neither", false, false, "Generate is unavailable (project/SDK not found)."},
        {"both", true, true, nullptr},
    };
    for (const Case& c : cases) {
        Ui ui;
        Game g;
        LauncherModel& m = *g.m;
        // The wizard is switched off, so these dialogs are seen on their own.
        m.setup_active = false;
        m.generate = c.generator ? fake_generate : nullptr;
        if (c.disc)
            g.good_disc();
        // The flag opens the dialog and the pending path is the BIOS that it asks about; until the
        // player decides, the one in the settings stays in force.
        m.bios_confirm_pending = true;
        std::strcpy(m.bios_pending_path, "/bios/retail.bin");
        auto draw = [&] { draw_dialogs(&m, ui.theme); };
        ui.frame(draw);
        ui.frame(draw);
        ASSERT_NE(ui.find("Switch BIOS?"), nullptr) << c.why;
        EXPECT_NE(ui.find("/bios/retail.bin"), nullptr) << c.why;
        const UiDrawnText* button = ui.find("Generate & rebuild\xe2\x80\xa6");
        ASSERT_NE(button, nullptr) << c.why;
        // The button is disabled exactly when the row expects a reason for it.
        EXPECT_EQ(faded(button), c.tooltip != nullptr) << c.why;
        ui.hover("Generate & rebuild\xe2\x80\xa6", draw);
        if (c.tooltip) {
            EXPECT_TRUE(ui.tooltip_says(c.tooltip)) << c.why;
        } else {
            // The empty text matches any run, so null means that no tooltip was drawn at all.
            EXPECT_EQ(ui.find("", "##Tooltip"), nullptr) << c.why;
        }
        if (c.tooltip && !c.generator) {
            EXPECT_TRUE(ui.tooltip_says("Launch from Zanvo Launcher")) << c.why;  // the second line
        }
    }
}

TEST(LauncherBiosSwitchDialog, UseVidedozuDropsThePendingBiosAndSelectsTheBundledOne)
{
    TempDir dir;
    const std::string old_bios = dir.file("mine.bin");
    // A file of 512 KiB, 524,288 bytes, so that the old setting names an image that really exists
    // and could be kept.
    test_write_file(old_bios, std::string(512 * 1024, '\0'));
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    m.setup_active = false;
    std::strcpy(m.settings.bios_path, old_bios.c_str());
    m.bios_confirm_pending = true;
    std::strcpy(m.bios_pending_path, "/bios/retail.bin");
    auto draw = [&] { draw_dialogs(&m, ui.theme); };
    ui.frame(draw);
    ui.frame(draw);
    ui.press("Use VideDOZU", draw);
    // The button takes neither the pending BIOS nor the old one: both paths end up empty, and an
    // empty path in the settings selects the bundled BIOS.
    EXPECT_FALSE(m.bios_confirm_pending);
    EXPECT_STREQ(m.bios_pending_path, "");
    EXPECT_STREQ(m.settings.bios_path, "");
    ui.frame(draw);
    EXPECT_EQ(ui.find("Switch BIOS?"), nullptr) << "the dialog closes with its flag";
}

TEST(LauncherBiosDialogs, APreparationErrorStaysUntilTheModelClearsIt)
{
    // The same checks run over two dialogs, the question about switching and the prompt before
    // playing, which share the model's error text.
    for (int dialog = 0; dialog < 2; ++dialog) {
        Ui ui;
        Game g;
        LauncherModel& m = *g.m;
        m.setup_active = false;
        std::strcpy(m.settings.bios_path, "/bios/retail.bin");
        std::strcpy(m.bios_pending_path, "/bios/retail.bin");
        (dialog == 0 ? m.bios_confirm_pending : m.bios_play_prompt) = true;
        std::strcpy(m.error_text, "BIOS prepare failed: the image is not a BIOS.");
        auto draw = [&] { draw_dialogs(&m, ui.theme); };
        ui.frame(draw);  // an auto-sized dialog shows from its second frame
        // Several frames in a row: a message shown for one frame and then cleared by the drawing
        // code would pass a single look.
        for (int frame = 0; frame < 4; ++frame) {
            ui.frame(draw);
            const UiDrawnText* error = ui.find("BIOS prepare failed");
            ASSERT_NE(error, nullptr) << dialog << " frame " << frame;
            EXPECT_EQ(error->colour, colour_of(ui.theme.warn));
        }
        EXPECT_NE(ui.find(dialog == 0 ? "Selected:" : "Current selection:"), nullptr);
        // Emptying the text removes the message alone. The dialog itself depends on its flag and
        // stays open.
        m.error_text[0] = '\0';
        ui.frame(draw);
        EXPECT_EQ(ui.find("BIOS prepare failed"), nullptr) << dialog;
        EXPECT_NE(ui.find(dialog == 0 ? "Switch BIOS?" : "BIOS not ready to Play"), nullptr);
    }
}

// The builder's answer for a BIOS it has no profile for.
int unprofiled_bios_prepare(const char*, char* message, int size, TrenloLauncherCProgressFn progress, void* user)
{
    // The callback may be null, so it is tested first. Its line is only a progress report; the
    // reason that has to stay on screen is the message below.
    if (progress)
        progress(user, 0.1f, "error: no profile for SCPH5501");
    // The message buffer is the caller's, and its size bounds what is written. Returning 0 reports
    // the failure.
    std::snprintf(message, static_cast<size_t>(size),
                  "Could not build a backend for this BIOS: no profile for SCPH5501 (bios_module_build.py exited 3)");
    return 0;
}

// Prepare BIOS for an image that cannot be prepared: the reason stays on screen, frame after frame, until the
// player closes it; the old BIOS stays in use, and Settings says why the chosen one is not.
TEST(LauncherBiosDialogs, ABiosThatCannotBePreparedKeepsItsReasonUntilClosedAndSettingsSaysWhy)
{
    TempDir dir;
    const std::string old_bios = dir.file("mine.bin"), retail = dir.file("scph5501.bin");
    test_write_file(old_bios, std::string(512 * 1024, '\0'));
    // Filled with another byte than the old image, so the two files differ in content as well as
    // in name.
    test_write_file(retail, std::string(512 * 1024, '\1'));
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    m.setup_active = false;
    m.bios_prepare = unprofiled_bios_prepare;
    std::strcpy(m.settings.bios_path, old_bios.c_str());
    m.bios_confirm_pending = true;
    std::strcpy(m.bios_pending_path, retail.c_str());
    // The job runs beside the frames, and its result reaches the model only through the poll, so
    // polling is part of what is drawn. Without it job_running would never drop.
    auto draw = [&] {
        launcher_model_poll_prepare_disc(&m);
        draw_dialogs(&m, ui.theme);
    };
    ui.press("Prepare BIOS", draw);
    // Waits at most 20,000 rounds of half a millisecond, about ten seconds, so a job that hangs
    // fails the check below and does not block the test run.
    for (int i = 0; i < 20000 && m.job_running; i++) {
        ui.frame(draw);
        usleep(500);
    }
    ASSERT_FALSE(m.job_running);
    EXPECT_STREQ(m.settings.bios_path, old_bios.c_str()) << "the old BIOS stays in use";
    // Sixty frames are one second of the launcher's time, long enough to catch a message that
    // fades or is overwritten by a later poll.
    for (int frame = 0; frame < 60; ++frame) {
        ui.frame(draw);
        if (frame == 0)
            continue;  // an auto-sized dialog shows from its second frame
        ASSERT_NE(ui.find("BIOS Not Prepared"), nullptr) << "frame " << frame;
        const UiDrawnText* why = ui.find("no profile for SCPH5501");
        ASSERT_NE(why, nullptr) << "frame " << frame;
        EXPECT_EQ(why->colour, colour_of(ui.theme.warn));
    }
    EXPECT_NE(ui.find("scph5501.bin"), nullptr) << ui.text;
    EXPECT_NE(ui.find("mine.bin"), nullptr) << "the dialog names the BIOS still in use\n" << ui.text;
    // The reason is gone only because the button was pressed; nothing before that closed the
    // dialog.
    ui.press("Close", draw);
    ui.frame(draw);
    EXPECT_EQ(ui.find("BIOS Not Prepared"), nullptr) << "closed by the player";

    // Settings > System: the old BIOS, and why the chosen one is not in use.
    auto system = [&] { panel_system_draw(&m, ui.theme); };
    ui.frame(system);
    ui.frame(system);
    EXPECT_NE(ui.find("mine.bin"), nullptr) << ui.text;
    const UiDrawnText* note = ui.find("Not in use:");
    ASSERT_NE(note, nullptr) << ui.text;
    EXPECT_EQ(note->colour, colour_of(ui.theme.warn));
    // The note gives the file, the fact that it failed and the builder's own reason, so a player
    // who closed the dialog can still find out what happened.
    for (const char* part :
         {"scph5501.bin", "could not be prepared: Could not build a backend", "no profile for SCPH5501"})
        EXPECT_TRUE(contains(ui.text, part)) << part << "\n" << ui.text;
    // Another choice of the player's ends the note.
    launcher_model_request_bios_path(&m, "");
    // An empty path asks for the bundled BIOS, and that request alone is enough to end the note.
    ui.frame(system);
    ui.frame(system);
    EXPECT_EQ(ui.find("Not in use:"), nullptr) << ui.text;
}

TEST(LauncherSkipDialog, NamesWhereThisGameKeepsTheChoiceAndAsksTheModel)
{
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    m.skip_confirm_pending = true;
    auto draw = [&] { draw_dialogs(&m, ui.theme); };
    ui.frame(draw);
    // `text` refers to the frame's own buffer, so the checks on it come before the next press.
    const std::string& text = ui.frame(draw);
    EXPECT_TRUE(contains(text, "\"--launcher\"")) << text;
    EXPECT_TRUE(contains(text, "settings.toml")) << text;
    EXPECT_TRUE(contains(text, "skip_launcher")) << text;
    EXPECT_TRUE(contains(text, "[launcher]")) << text;
    // The dialog has to name the file and key that apply to this kind of game, so those of the
    // other store must be absent too.
    EXPECT_FALSE(contains(text, "config.ini")) << "this game never reads config.ini";
    EXPECT_FALSE(contains(text, "SkipLauncher")) << text;
    ui.press("Skip on Boot", draw);
    // The choice is stored and the flag is lowered by the same click; the dialog is gone from the
    // next frame on.
    EXPECT_EQ(m.settings.skip_launcher, 1);
    EXPECT_FALSE(m.skip_confirm_pending);
    ui.frame(draw);
    EXPECT_EQ(ui.find("Skip on Boot"), nullptr);
}

TEST(LauncherConfirmDialogs, EachButtonCallsItsOperationAndTheDialogCloses)
{
    // The pointer to member lets each row say which flag opens its dialog, so one loop can raise
    // it and check that it drops.
    struct Case {
        const char* title;
        const char* button;
        bool LauncherModel::*flag;
    };
    const Case cases[] = {
        {"Skip the launcher on boot?", "Cancel", &LauncherModel::skip_confirm_pending},
        {"Restore default settings?", "Cancel", &LauncherModel::restore_confirm_pending},
        {"Restore default settings?", "Restore Defaults", &LauncherModel::restore_confirm_pending},
        {"Optimize FMV Playback?", "Cancel", &LauncherModel::pgo_confirm},
        {"Apply FMV Timing Opt?", "Cancel", &LauncherModel::fmv_timing_confirm},
        {"BIOS not ready to Play", "Cancel", &LauncherModel::bios_play_prompt},
        {"Switch BIOS?", "Cancel", &LauncherModel::bios_confirm_pending},
    };
    for (const Case& c : cases) {
        Ui ui;
        Game g;
        LauncherModel& m = *g.m;
        m.setup_active = false;
        m.has_default_settings = true;
        m.default_settings = m.settings;
        // 17 against the current 80 tells whether the defaults were taken: only the row with
        // "Restore Defaults" may end at 17, and a Cancel has to leave 80.
        m.default_settings.volume = 17;
        m.settings.volume = 80;
        m.*c.flag = true;
        auto draw = [&] { draw_dialogs(&m, ui.theme); };
        ui.frame(draw);
        // The dialog is not visible before its second frame, so the title is looked for after this
        // one.
        ui.frame(draw);
        ASSERT_NE(ui.find(c.title), nullptr) << c.title;
        ui.press(c.button, draw);
        EXPECT_FALSE(m.*c.flag) << c.title << " / " << c.button;
        EXPECT_EQ(m.settings.volume, std::strcmp(c.button, "Restore Defaults") == 0 ? 17 : 80) << c.title;
        ui.frame(draw);
        EXPECT_EQ(ui.find(c.title), nullptr) << c.title;
    }
}

TEST(LauncherPickerModal, IsNotDrawnWhileTheWizardDrawsThePicker)
{
    DialogRecorder no_dialog(nullptr);
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    // The wizard is drawn before the dialogs. Once it has the browser open inside itself, the
    // picker's own modal has to leave it alone; otherwise the same browser would be drawn twice.
    auto draw = [&] {
        draw_setup_wizard_modal(&m, ui.theme);
        draw_dialogs(&m, ui.theme);
    };
    ui.frame(draw);
    ui.frame(draw);
    ui.press("Browse Disc", draw);
    ASSERT_TRUE(g_picker.open);
    // The flag records that the wizard draws the browser, and it is what separates this half of
    // the test from the second.
    EXPECT_TRUE(g_picker.embedded);
    ui.frame(draw);
    ImGuiWindow* modal = ImGui::FindWindowByName("##builtin_picker_modal");
    // ImGui knows no window by that name until it was first begun, and keeps it afterwards as
    // inactive; both mean that it is not shown.
    EXPECT_TRUE(!modal || !modal->Active) << "the picker's own modal stays closed";
    ImGuiWindow* wizard = ImGui::FindWindowByName("First-run setup");
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(wizard->Active);
    EXPECT_FLOAT_EQ(wizard->Size.x, 720.0f) << "the wizard widens for the browser";
    // The browser's state is global, so it is closed before the second request and again at the
    // end, where it would otherwise stay open for the next test.
    builtin_picker_finish(nullptr);
    // A pick that is not the wizard's gets the picker's own modal.
    PickRequest request;
    request.title = "Select file";
    open_builtin_picker(&m, std::move(request));
    // With the set-up over, the wizard no longer draws, and the request just made is left to the
    // separate modal.
    m.setup_active = false;
    ui.frame(draw);
    ui.frame(draw);
    modal = ImGui::FindWindowByName("##builtin_picker_modal");
    ASSERT_NE(modal, nullptr);
    EXPECT_TRUE(modal->Active);
    builtin_picker_finish(nullptr);
}

// ---- The wizard ----

TEST(LauncherSetupWizard, TheConsoleKindComesFromAnyPartOfThePlatformName)
{
    struct Case {
        const char* platform;
        SetupConsoleKind kind;
        const char* bios_heading;
    };
    // The match is a search inside the name without regard to case: "my PS1 port" is enough. "Play
    // Station" with a blank is not, and neither is "GAME BOY" without the rest. The kind decides
    // the heading of the BIOS section, including whether it is called optional or required.
    const Case cases[] = {
        {"PLAYSTATION", SETUP_CONSOLE_PLAYSTATION, "1. PlayStation BIOS (optional)"},
        {"Sony playStation 1", SETUP_CONSOLE_PLAYSTATION, "1. PlayStation BIOS (optional)"},
        {"psx", SETUP_CONSOLE_PLAYSTATION, "1. PlayStation BIOS (optional)"},
        {"my PS1 port", SETUP_CONSOLE_PLAYSTATION, "1. PlayStation BIOS (optional)"},
        {"GAME BOY ADVANCE", SETUP_CONSOLE_GBA, "1. GBA BIOS (required)"},
        {"nintendo gba", SETUP_CONSOLE_GBA, "1. GBA BIOS (required)"},
        {"SUPER NINTENDO", SETUP_CONSOLE_SNES, "1. BIOS"},
        {"SNES", SETUP_CONSOLE_SNES, "1. BIOS"},
        // Shorter lookalikes only, or no name: the other kind.
        {"NES", SETUP_CONSOLE_OTHER, "1. BIOS"},
        {"GAME BOY", SETUP_CONSOLE_OTHER, "1. BIOS"},
        {"PS2", SETUP_CONSOLE_OTHER, "1. BIOS"},
        {"Play Station", SETUP_CONSOLE_OTHER, "1. BIOS"},
        {"GB", SETUP_CONSOLE_OTHER, "1. BIOS"},
        {"", SETUP_CONSOLE_OTHER, "1. BIOS"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setup_console_kind(c.platform), c.kind) << c.platform;
        Ui ui;
        Game g(c.platform);
        ui.frame([&] { draw_setup_wizard_modal(g.m.get(), ui.theme); });
        ui.frame([&] { draw_setup_wizard_modal(g.m.get(), ui.theme); });
        EXPECT_NE(ui.find(c.bios_heading), nullptr) << c.platform;
        if (c.kind == SETUP_CONSOLE_SNES) {
            EXPECT_NE(ui.find("Super Nintendo"), nullptr) << c.platform;
        }
    }
    // Null is asked for outside the table because Game copies the name into the model and cannot
    // take one.
    EXPECT_EQ(setup_console_kind(nullptr), SETUP_CONSOLE_OTHER);
}

TEST(LauncherSetupWizard, TheBundledBiosIsShownAsSelected)
{
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    auto draw = [&] { draw_setup_wizard_modal(&m, ui.theme); };
    ui.frame(draw);
    ui.frame(draw);
    ASSERT_NE(ui.find("First-run setup"), nullptr);
    EXPECT_NE(ui.find("Setup required"), nullptr);
    // The whole run has to match, since the button beside it contains the same word.
    const UiDrawnText* row = ui.label("VideDOZU");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->colour, colour_of(ui.theme.text_muted));
    const UiDrawnText* badge = ui.label("OK");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->colour, colour_of(ui.theme.ok));
    EXPECT_LT(badge->min.x, row->min.x) << "the badge leads the row";
    // The bundled BIOS is in use already, so the button would change nothing. It is disabled, and
    // the tooltip gives that as the reason.
    EXPECT_TRUE(faded(ui.find("Use VideDOZU")));
    ui.hover("Use VideDOZU", draw);
    EXPECT_TRUE(ui.tooltip_says("VideDOZU is already selected."));

    // A BIOS that failed its check reads "Needed".
    m.bios_ok = false;
    // The flag is read anew on each frame, so one more is enough for the badge to change.
    ui.frame(draw);
    ASSERT_NE(ui.label("Needed"), nullptr);
    EXPECT_EQ(ui.label("Needed")->colour, colour_of(ui.theme.warn));
}

TEST(LauncherSetupWizard, AnUnidentifiedDiscIsNeededAndCannotBeGeneratedFrom)
{
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    m.generate = fake_generate;
    m.build_required = true;  // the sources are missing: the generate step is offered
    m.generate_uses_selected_media = true;
    // The disc is loaded, but its verdict and valid flag are left as the initialisation set them:
    // a file was chosen and could not be identified. That must not pass for a usable disc.
    m.rom_loaded = true;
    std::strcpy(m.rom_path, "/discs/unreadable.cue");
    std::strcpy(m.rom_size_text, "--");
    auto draw = [&] { draw_setup_wizard_modal(&m, ui.theme); };
    ui.frame(draw);
    ui.frame(draw);
    const UiDrawnText* needed = ui.label("Needed");
    ASSERT_NE(needed, nullptr);
    EXPECT_EQ(needed->colour, colour_of(ui.theme.warn));
    const UiDrawnText* generate = ui.find("Prepare disc");
    ASSERT_NE(generate, nullptr);
    EXPECT_TRUE(faded(generate));
    ui.hover("Prepare disc\xe2\x80\xa6", draw);
    EXPECT_TRUE(ui.tooltip_says("Select a verified Disc first"));
    // The button is pressed although it is disabled: being drawn faint is not enough, the click
    // must not start a job either.
    ui.press("Prepare disc\xe2\x80\xa6", draw);
    EXPECT_FALSE(m.job_running);
}

TEST(LauncherSetupWizard, AGeneratedBuildClosesTheWizardByItselfUnlessItRelaunches)
{
    struct Case {
        i32 action;
        bool built;
        bool closes;
    };
    // Closing takes a finished build and no relaunch under way. The first row has a good disc but
    // no build, so the wizard stays; the last has the build, but the window is about to close
    // anyway.
    const Case cases[] = {
        {LAUNCHER_ACTION_NONE, false, false},     // set-up cannot finish before the generation
        {LAUNCHER_ACTION_NONE, true, true},       // finishes as soon as it can
        {LAUNCHER_ACTION_RELAUNCH, true, false},  // not while the window closes for the rebuilt program
    };
    for (const Case& c : cases) {
        Ui ui;
        Game g;
        LauncherModel& m = *g.m;
        m.generate = fake_generate;
        m.build_required = true;
        g.good_disc();
        m.build_succeeded = c.built;
        // The action is set before the first frame, so the wizard sees it when it decides whether
        // to finish.
        m.action = c.action;
        auto draw = [&] { draw_setup_wizard_modal(&m, ui.theme); };
        ui.frame(draw);
        ui.frame(draw);
        EXPECT_EQ(ui.find("Continue to launcher"), nullptr) << "nothing to confirm";
        EXPECT_EQ(m.setup_active, !c.closes) << c.action << " " << c.built;
        // The wizard lowers the flag while it is being drawn, so its text can still be in that
        // frame; the next one shows whether it is gone.
        ui.frame(draw);
        EXPECT_EQ(ui.find("First-run setup") == nullptr, c.closes) << c.action << " " << c.built;
    }
}

TEST(LauncherSetupWizard, ContinueFinishesTheSetupAndQuitAsksToClose)
{
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    auto draw = [&] { draw_setup_wizard_modal(&m, ui.theme); };
    ui.frame(draw);
    ui.frame(draw);
    // No disc has been chosen yet, so the set-up cannot be finished, and the tooltip names what is
    // missing.
    EXPECT_TRUE(faded(ui.find("Continue to launcher")));
    ui.hover("Continue to launcher", draw);
    EXPECT_TRUE(ui.tooltip_says("Select a Disc first"));
    ui.press("Quit", draw);
    EXPECT_EQ(m.action, LAUNCHER_ACTION_CLOSE);
    EXPECT_TRUE(m.setup_active) << "quitting leaves the set-up unfinished";

    // The request to close is taken back, so the second half tests finishing the set-up without a
    // pending quit.
    m.action = LAUNCHER_ACTION_NONE;
    g.good_disc();
    ui.frame(draw);
    EXPECT_FALSE(faded(ui.find("Continue to launcher")));
    ui.press("Continue to launcher", draw);
    EXPECT_FALSE(m.setup_active);
    ui.frame(draw);
    EXPECT_EQ(ui.find("First-run setup"), nullptr);
}

TEST(LauncherSetupWizard, ATrackImageIsWarnedAboutWithItsOwnExtension)
{
    struct Case {
        const char* path;
        const char* warning;  // null: none
    };
    // The extension is read from the end of the path and shown as the player's file has it, so
    // ".BIN" stays in capitals. In the last row ".bin" belongs to a folder name and gives no
    // warning, as the file itself is a .cue.
    const Case cases[] = {
        {"/discs/Game (Track 1).BIN", "You picked a track image (.BIN)."},
        {"/discs/game.img", "You picked a track image (.img)."},
        {"/discs/game.cue", nullptr},
        {"/discs/game.bin.d/disc.cue", nullptr},
    };
    for (const Case& c : cases) {
        Ui ui;
        Game g;
        g.good_disc();
        std::strcpy(g.m->rom_path, c.path);
        ui.frame([&] { draw_setup_wizard_modal(g.m.get(), ui.theme); });
        ui.frame([&] { draw_setup_wizard_modal(g.m.get(), ui.theme); });
        // Looks for the start of the sentence without the extension, so the rows that expect no
        // warning would catch one about any extension.
        const UiDrawnText* warning = ui.find("You picked a track image");
        if (!c.warning) {
            EXPECT_EQ(warning, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(warning, nullptr) << c.path;
        EXPECT_NE(warning->text.find(c.warning), std::string::npos) << warning->text;
        EXPECT_EQ(warning->colour, colour_of(ui.theme.warn));
    }
}

// A toolchain install that waits for the test to let it end, so that the job is still running when the frame
// is looked at.
std::mutex s_tc_lock;
// Woken once by the test after it has set the flag.
std::condition_variable s_tc_cv;
// Read and written only under the lock while a job is running. A test that uses the held install
// sets it to false before it starts.
bool s_tc_release = false;

int held_toolchain_ensure(int, const char*, char*, int, TrenloLauncherCProgressFn, void*)
{
    std::unique_lock<std::mutex> lock(s_tc_lock);
    // The condition is checked before waiting and after each wake-up, so neither a release that
    // came first nor a spurious wake-up can upset the order. The 1 returned afterwards reports a
    // successful install.
    s_tc_cv.wait(lock, [] { return s_tc_release; });
    return 1;
}

// Assigned as the model's own check, so asking again whether the tools are present still gives no.
int toolchain_missing() { return 0; }

// Sets up the first page of the wizard: tools are needed, none are present, and a pack can be
// downloaded, with that choice ticked. Step 0 is this page, and step 1, which Game starts on, is
// the main one.
void toolchain_game(Game& g)
{
    LauncherModel& m = *g.m;
    m.toolchain_available = true;
    m.toolchain_pack_offered = true;
    m.toolchain_auto_download = true;
    m.toolchain_ready = false;
    m.toolchain_is_ready = toolchain_missing;
    m.toolchain_ensure = held_toolchain_ensure;
    m.setup_step = 0;
}

// No pack can be had: no download is shown, the page says what to install, and Next stays open.
TEST(LauncherSetupWizard, WithoutAPackToHaveTheDownloadIsNotShown)
{
    Ui ui;
    Game g;
    toolchain_game(g);
    LauncherModel& m = *g.m;
    // With no pack on offer the ticked download is turned off too, leaving the page with neither a
    // download nor a chosen zip.
    m.toolchain_pack_offered = false;
    m.toolchain_auto_download = false;
    auto draw = [&] { draw_setup_wizard_modal(&m, ui.theme); };
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_EQ(ui.find("Download latest portable toolchain"), nullptr);
    EXPECT_NE(ui.find("1. Build tools on this machine"), nullptr);
    EXPECT_NE(ui.find("Browse zip"), nullptr);
    ASSERT_NE(ui.find("Next"), nullptr);
    EXPECT_FALSE(faded(ui.find("Next"))) << "Next checks the system's toolchain again";
}

TEST(LauncherSetupWizard, AutomaticDownloadHidesTheZipSection)
{
    Ui ui;
    Game g;
    toolchain_game(g);
    LauncherModel& m = *g.m;
    auto draw = [&] { draw_setup_wizard_modal(&m, ui.theme); };
    ui.frame(draw);
    ui.frame(draw);
    ASSERT_NE(ui.find("Build tools"), nullptr);
    ASSERT_TRUE(m.toolchain_auto_download);
    EXPECT_EQ(ui.find("Toolchain zip"), nullptr);
    EXPECT_EQ(ui.find("Browse zip"), nullptr);
    // The label belongs to the checkbox, so clicking the text toggles it.
    ui.press("Download latest portable toolchain", draw);
    EXPECT_FALSE(m.toolchain_auto_download);
    ui.frame(draw);
    EXPECT_NE(ui.find("Toolchain zip"), nullptr);
    EXPECT_NE(ui.find("Browse zip"), nullptr);
    EXPECT_NE(ui.find("(none selected)"), nullptr);
    // With the download unticked a zip is the only source left, and none is chosen, so there is
    // nothing Next could install.
    EXPECT_TRUE(faded(ui.find("Next"))) << "no download and no zip";
    // Stands for the message a failed attempt would leave behind, so that its removal can be seen.
    std::strcpy(m.error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    ui.press("Download latest portable toolchain", draw);
    EXPECT_TRUE(m.toolchain_auto_download);
    EXPECT_STREQ(m.error_text, "") << "ticking it clears the last error";
    ui.frame(draw);
    EXPECT_EQ(ui.find("Toolchain zip"), nullptr);
}

TEST(LauncherSetupWizard, AJobStartedFromTheToolchainPageShowsProgressInTheSameFrame)
{
    // An earlier use may have left the flag set, and the install would then end before the frames
    // below could be looked at.
    s_tc_release = false;
    Ui ui;
    Game g;
    toolchain_game(g);
    LauncherModel& m = *g.m;
    auto draw = [&] { draw_setup_wizard_modal(&m, ui.theme); };
    ui.frame(draw);
    ui.frame(draw);
    // The last frame of the press is the one in which the click takes effect, so what follows
    // looks at the very frame that started the job.
    ui.press("Next", draw);
    EXPECT_TRUE(m.job_running);
    // In the click's frame the wizard's popup closed and the progress dialog was begun (an auto-sized window
    // shows from its second frame).
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
    ASSERT_NE(GImGui->OpenPopupStack[0].Window, nullptr);
    // The popup is looked up in ImGui's internal stack because its text is not drawn yet in this
    // frame. The single entry also shows that the wizard is not still open beneath it.
    EXPECT_STREQ(GImGui->OpenPopupStack[0].Window->Name, "Setup progress");
    EXPECT_TRUE(GImGui->OpenPopupStack[0].Window->Active);
    ui.frame(draw);
    EXPECT_EQ(ui.find("First-run setup"), nullptr);
    EXPECT_NE(ui.find("Setup progress"), nullptr);
    EXPECT_NE(ui.find("Installing build tools"), nullptr);
    {
        std::lock_guard<std::mutex> lock(s_tc_lock);
        s_tc_release = true;
    }
    // The flag was set under the lock, which is free again by now, so the woken worker can go on
    // at once.
    s_tc_cv.notify_all();
    // After the join the worker has surely ended, yet the model still counts the job as running
    // until a frame polls for the result.
    launcher_jobs_join();
    ui.frame(draw);  // the poll takes the result: the main page comes back
    EXPECT_FALSE(m.job_running);
    // The successful install moves the set-up on from the toolchain page without another click.
    EXPECT_EQ(m.setup_step, 1);
    // The wizard is opened anew here, and like any auto-sized window it needs a second frame to
    // show its text.
    ui.frame(draw);
    EXPECT_NE(ui.find("First-run setup"), nullptr);
    EXPECT_EQ(ui.find("Setup progress"), nullptr);
}

TEST(LauncherSetupWizard, EveryPickOfTheWizardOpensInsideIt)
{
    struct Case {
        const char* platform;
        bool toolchain;
        const char* button;
        const char* title;
    };
    // The title depends on the kind of console and on the page. The row with the zip needs the
    // toolchain page and is marked for it; the other rows use the main page.
    const Case cases[] = {
        {"PLAYSTATION", false, "Browse BIOS", "Select PlayStation BIOS (SCPH1001.BIN)"},
        {"GAME BOY ADVANCE", false, "Browse BIOS", "Select GBA BIOS (gba_bios.bin)"},
        {"NES", false, "Browse BIOS", "Select BIOS file"},
        {"PLAYSTATION", false, "Browse Disc", "Select Disc (.cue/.bin/.img/.iso/.car/.chd)"},
        {"NES", false, "Browse Disc", "Select Disc"},
        {"PLAYSTATION", true, "Browse zip\xe2\x80\xa6", "Select cmake-clang-v1 toolchain zip"},
    };
    DialogRecorder no_dialog(nullptr);
    for (const Case& c : cases) {
        Ui ui;
        Game g(c.platform);
        LauncherModel& m = *g.m;
        if (c.toolchain) {
            toolchain_game(g);
            // The zip button is drawn only while the automatic download is off.
            m.toolchain_auto_download = false;
        }
        auto draw = [&] { draw_setup_wizard_modal(&m, ui.theme); };
        ui.press(c.button, draw);
        ASSERT_TRUE(g_picker.open) << c.button;
        EXPECT_TRUE(g_picker.embedded) << c.button;
        EXPECT_STREQ(g_picker.title, c.title);
        ui.frame(draw);
        // The lookup is limited to the wizard's window, so a browser drawn in a modal of its own
        // would not be found.
        EXPECT_NE(ui.find(c.title, "First-run setup"), nullptr) << "drawn inside the wizard";
        builtin_picker_finish(nullptr);
        // All three paths are checked after each cancel, so a pick that answers to the wrong
        // member would show up too.
        EXPECT_STREQ(m.settings.bios_path, "") << "a cancel changes nothing";
        EXPECT_FALSE(m.rom_loaded);
        EXPECT_STREQ(m.toolchain_zip_path, "");
    }
}

TEST(LauncherSetupWizard, ABiosTheBuildLacksOffersTheRebuildOrVidedozu)
{
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    std::strcpy(m.settings.bios_path, "/bios/retail.bin");
    m.bios_ok = false;
    // A BIOS that needs preparing is a different state from one that is merely bad: it changes the
    // page's heading and puts a rebuild in the place of Continue, although the disc is fine.
    m.bios_needs_prepare = true;
    std::strcpy(m.bios_message, "This retail BIOS is not compiled into the current build.");
    g.good_disc();
    auto draw = [&] { draw_setup_wizard_modal(&m, ui.theme); };
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_NE(ui.find("Rebuild required for this BIOS"), nullptr);
    EXPECT_EQ(ui.find("Continue to launcher"), nullptr);
    const UiDrawnText* message = ui.find("not compiled into the current build");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->colour, colour_of(ui.theme.warn));
    // Without the game's generator the rebuild cannot run, and says why.
    const UiDrawnText* rebuild = ui.label("Generate & rebuild");
    ASSERT_NE(rebuild, nullptr);
    // The disc is accepted, so the missing generator is the only thing that keeps this button
    // disabled.
    EXPECT_TRUE(faded(rebuild));
    ui.hover("Generate & rebuild", draw);
    EXPECT_TRUE(ui.tooltip_says("Generate is unavailable (project/SDK not found)"));
    // The bundled BIOS is one click away: the set-up can then finish.
    ui.press("Use VideDOZU", draw);
    // Choosing the bundled BIOS clears the path and the need to prepare it together. With either
    // left behind, the page would go on asking for a rebuild and Continue would not come back.
    EXPECT_STREQ(m.settings.bios_path, "");
    EXPECT_FALSE(m.bios_needs_prepare);
    ui.frame(draw);
    EXPECT_NE(ui.find("Setup required"), nullptr);
    EXPECT_NE(ui.label("Continue to launcher"), nullptr);
}

}  // namespace KV_TEST_FILE

// The launcher frame in a real Dear ImGui context without a window: a CPU-built font atlas, the display size
// set, clicks through the mouse position and button, textures as fake names with sizes. What the frame drew is
// read back from the draw lists (image sizes, vertex colours); what it did, from the model.
#include "launcher/ui/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/mod_jobs.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/assets.h"
#include "launcher/ui/neon_cta.h"
#include "launcher/ui/panel_text.h"
#include "launcher/ui/utf8_text.h"

namespace KV_TEST_FILE {

// Drives the launcher's drawing code through real ImGui frames and checks the model and the
// vertices those frames leave behind. Ui owns the context and sends clicks, Game holds a model
// that is ready to play, and the rectangle helpers turn draw data back into positions a test can
// click or measure. The helpers read the last rendered frame, so a frame must be drawn before a
// control can be located. Theme, brand image and launch preparation reach the frame through
// globals that Ui's destructor clears, and the table-driven frame tests build a new Ui and Game
// for each case.
constexpr float k_w = 1100.0f, k_h = 880.0f;

// One ImGui context of the test's own; the frame's globals are put back when it goes.
struct Ui {
    ImGuiContext* ctx = nullptr;
    // g_th points at this member for as long as the context lives, so a Ui must stay where it was
    // built and not be copied or moved.
    LauncherTheme theme = launcher_theme_by_name("psx");

    Ui()
    {
        ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx);
        ImGuiIO& io = ImGui::GetIO();
        // With no ini file ImGui neither loads nor saves window positions, so one run can't shift
        // the layout of the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(k_w, k_h);
        // ImGui requires a positive time step between frames; a fixed one keeps the frames
        // independent of the real clock.
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels;
        int w, h;
        // Asking for the pixels builds the font atlas, which NewFrame requires. The pixels
        // themselves are never uploaded anywhere.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // Text and plain shapes are drawn with the atlas's texture, so its name must differ from
        // the 77 and 0 that the brand test searches for.
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(999)));  // no image uses it
        g_th = &theme;
    }
    ~Ui()
    {
        ImGui::DestroyContext(ctx);
        g_th = nullptr;
        // One test points this at a local preparation. Clearing it here keeps a later test's frame
        // from following a pointer to an object that is gone.
        g_launch_commit = nullptr;
        g_brand = g_wordmark = LauncherTexture{};
    }
    void begin() { ImGui::NewFrame(); }
    // Render closes the frame and builds the draw data that texture_rect and colour_rect read;
    // that data stays valid until the next NewFrame.
    void end() { ImGui::Render(); }
    void frame(LauncherModel& m)
    {
        begin();
        draw_ui(&m, theme, static_cast<int>(k_w), static_cast<int>(k_h));
        end();
    }
    // Moves the mouse there, presses and releases: a click lands on the release's frame.
    void click(LauncherModel& m, ImVec2 at)
    {
        ImGuiIO& io = ImGui::GetIO();
        // The mouse stays here after the click, so the last frame still hovers the control and a
        // test can look for its tooltip straight afterwards.
        io.MousePos = at;
        // The first frame runs with the button up, so ImGui sees the pointer over the control
        // before the press, and the next frame is a real change from up to down even after an
        // earlier click.
        io.MouseDown[0] = false;
        frame(m);
        io.MouseDown[0] = true;
        frame(m);
        io.MouseDown[0] = false;
        frame(m);
    }
};

// A PS1 game whose disc is loaded, sized and accepted: PLAY is enabled.
struct Game {
    // Declared before the model so that it is destroyed after it. The header button test changes
    // it after launcher_model_init and expects the frame to notice, so it has to live as long as
    // the model.
    TrenloLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    explicit Game(const char* platform = "PLAYSTATION")
    {
        info.platform_name = platform;
        // Settings and start path are null; the fields below are then written over the result, so
        // no disc file has to exist on the machine.
        launcher_model_init(m.get(), nullptr, &info, nullptr);
        std::strcpy(m->title, "The Game");
        std::strcpy(m->media_noun, "Disc");
        m->rom_loaded = true;
        std::strcpy(m->rom_path, "/discs/game.cue");
        // The text matters to PLAY: "--" in its place means the disc was read but not identified,
        // and PLAY is then disabled.
        std::strcpy(m->rom_size_text, "650 MB");
        // 1 is the accepted verdict; the hint test shows that 0 (unchecked) and 3 (refused) both
        // keep PLAY from starting.
        m->disc_verdict = 1;
        m->uses_bios = false;
        m->view = LAUNCHER_VIEW_DASHBOARD;
    }
};

// The screen rectangle of every vertex a draw command of `texture` uses.
bool texture_rect(ImTextureID texture, ImVec2& min, ImVec2& max)
{
    // min and max are written only once a vertex matches, so they mean something only when this
    // returns true. Clip rectangles are not applied: the result is the size drawn, not the part
    // left visible.
    bool found = false;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // A command with a user callback carries no geometry to measure.
            if (cmd.TextureId != texture || cmd.UserCallback)
                continue;
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                // Indices are relative to their command: IdxOffset finds the command's run of
                // indices and VtxOffset shifts each one. With IdxOffset 6, VtxOffset 0 and i = 2,
                // entry 8 of the index buffer is read, and a 5 there means vertex 5.
                const ImVec2 p = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos;
                if (!found)
                    min = max = p;
                min = ImVec2(std::min(min.x, p.x), std::min(min.y, p.y));
                max = ImVec2(std::max(max.x, p.x), std::max(max.y, p.y));
                found = true;
            }
        }
    }
    return found;
}

// The bounding box of the vertices of exactly `colour`.
bool colour_rect(ImU32 colour, ImVec2& min, ImVec2& max)
{
    bool found = false;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            // The match is on the whole packed colour, alpha included. The outer edge vertices of
            // an antialiased shape are transparent, so they don't match and the box ends slightly
            // inside the shape.
            if (v.col != colour)
                continue;
            if (!found)
                min = max = v.pos;
            min = ImVec2(std::min(min.x, v.pos.x), std::min(min.y, v.pos.y));
            max = ImVec2(std::max(max.x, v.pos.x), std::max(max.y, v.pos.y));
            found = true;
        }
    return found;
}

bool has_colour(ImU32 colour)
{
    ImVec2 a, b;
    return colour_rect(colour, a, b);
}

// The centre of the PLAY button: its body is the one rectangle in the accent's pressed colour (faded while
// it is disabled).
ImVec2 play_centre(Ui& ui)
{
    ImVec2 min, max;
    // The full colour is tried first and the faded one only if that is missing. If neither was
    // drawn, the corners stay at zero, the expectation below reports it, and the test goes on with
    // the point (0, 0).
    const bool drawn =
        colour_rect(launcher_theme_u32(ui.theme.accent_active), min, max) ||
        colour_rect(launcher_theme_u32(ui.theme.accent_active, ImGui::GetStyle().DisabledAlpha), min, max);
    EXPECT_TRUE(drawn) << "PLAY is drawn";
    return ImVec2((min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f);
}

// A provider whose commit answers as the case says.
struct CommitFake {
    int result = 1;
    const char* error = nullptr;
    // Counts the calls, so that a case can prove that no commit was attempted at all.
    int commits = 0;
};
i32 fake_commit(void* user, const char*)
{
    // user is whatever the provider record carries in its own user field; the tests put the
    // address of a CommitFake there.
    auto* f = static_cast<CommitFake*>(user);
    ++f->commits;
    return f->result;
}
const char* fake_error(void* user) { return static_cast<CommitFake*>(user)->error; }
// Answers 0 without doing any work; the queued case then expects the preparation to stay busy
// after the click.
i32 fake_prepare_later(void*, const char*, const char*, i32) { return 0; }
// A constant revision, so the mod plan never seems to change between the frames of a click.
u64 fake_token(void*) { return 1; }

TEST(LauncherFrame, PlayRunsTheLaunchStepsInOrder)
{
    // WITH_PREPARATION makes the test put a LauncherModPreparation in g_launch_commit; otherwise
    // the global stays null and the frame has only the provider to commit through.
    enum Commit { NO_PREPARATION, WITH_PREPARATION };
    struct Case {
        const char* name;
        void (*setup)(LauncherModel&);
        bool provider;
        int commit_result;
        Commit commit;
        bool background;
        int action, view;
        // The status starts as "stale" in each case, so "stale" here means the launch left it
        // alone, "" that it was cleared, and the error text that a failed commit was reported.
        const char* mod_status;
        bool bios_prompt;
    } cases[] = {
        {"ready: play", nullptr, false, 1, NO_PREPARATION, false, LAUNCHER_ACTION_PLAY, 0, "stale", false},
        {"mods committed: play", nullptr, true, 1, NO_PREPARATION, false, LAUNCHER_ACTION_PLAY, 0, "stale", false},
        {"a failed commit shows the mods view and never starts", nullptr, true, 0, NO_PREPARATION, false,
         LAUNCHER_ACTION_NONE, LAUNCHER_VIEW_MODS, "Conflict in mods", false},
        {"preparation ready: play", nullptr, true, 1, WITH_PREPARATION, false, LAUNCHER_ACTION_PLAY, 0, "", false},
        {"preparation failed: its text on the mods view", nullptr, true, 0, WITH_PREPARATION, false,
         LAUNCHER_ACTION_NONE, LAUNCHER_VIEW_MODS, "Conflict in mods", false},
        {"preparation queued: the loop finishes it", nullptr, true, 1, WITH_PREPARATION, true, LAUNCHER_ACTION_NONE, 0,
         "stale", false},
        {"the chosen BIOS blocks play: the prompt only",
         [](LauncherModel& m) {
             // Three conditions meet here: the game uses a BIOS, the BIOS isn't ready, and a
             // chosen file still needs preparing. PLAY must answer with the prompt and commit
             // nothing, although a provider is present.
             m.uses_bios = true;
             m.bios_ok = false;
             m.bios_needs_prepare = true;
             std::strcpy(m.settings.bios_path, "/bios/retail.bin");
         },
         true, 1, NO_PREPARATION, false, LAUNCHER_ACTION_NONE, 0, "stale", true},
        {"a failed ROM patch shows the mods view",
         [](LauncherModel& m) {
             // A patch is offered, switched on and points at a file that isn't there. The commit
             // would succeed, so the patch alone is what stops the start and opens the mods view.
             m.rom_patch_offered = true;
             m.settings.rom_patch_enabled = 1;
             std::strcpy(m.settings.rom_patch_path, "/patches/missing.ips");
         },
         true, 1, NO_PREPARATION, false, LAUNCHER_ACTION_NONE, LAUNCHER_VIEW_MODS, "stale", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built first and so destroyed last, after the preparation below. No frame is drawn in
        // between, so g_launch_commit is never followed once its target has gone.
        Ui ui;
        Game g;
        LauncherModel& m = *g.m;
        std::strcpy(m.mod_status, "stale");
        CommitFake fake;
        fake.result = c.commit_result;
        // The error text is set in the successful cases too, so showing it after a good commit
        // would fail the status check.
        fake.error = "Conflict in mods";
        TrenloLauncherCModProvider provider{};
        provider.user = &fake;
        provider.commit = fake_commit;
        provider.error = fake_error;
        if (c.background) {
            // These three fields together offer background preparation. Without them the
            // preparation cases have only the plain commit callback to use.
            provider.background_prepare = 1;
            provider.prepare_request = fake_prepare_later;
            provider.plan_revision = fake_token;
        }
        m.mod_provider = c.provider ? &provider : nullptr;
        if (c.setup)
            c.setup(m);
        // Built in each case, even where the global doesn't point at it, so that the busy check
        // below holds for all of them: an unused one stays idle.
        LauncherModPreparation prep;
        if (c.commit == WITH_PREPARATION)
            g_launch_commit = &prep;

        // play_centre finds the button in the last frame's vertices, so one frame has to be drawn
        // before the click.
        ui.frame(m);
        ui.click(m, play_centre(ui));
        EXPECT_EQ(m.action, c.action);
        EXPECT_EQ(m.view, c.view);
        EXPECT_STREQ(m.mod_status, c.mod_status);
        EXPECT_EQ(m.bios_play_prompt, c.bios_prompt);
        EXPECT_EQ(prep.busy, c.background) << "only a queued commit leaves the preparation busy";
        if (c.bios_prompt) {
            EXPECT_EQ(fake.commits, 0) << "the prompt comes before any commit";
        }
    }
}

TEST(LauncherFrame, ADisabledPlayExplainsItselfAndIgnoresClicks)
{
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    std::strcpy(m.rom_size_text, "--");  // read, but not identified
    ui.frame(m);
    // PLAY is disabled here, so the button is found through play_centre's second, faded colour.
    const ImVec2 play = play_centre(ui);
    ui.click(m, play);
    EXPECT_EQ(m.action, LAUNCHER_ACTION_NONE);
    // ImGui gives its first tooltip window this internal name. The lookup gives null if no tooltip
    // was ever opened, and Active tells whether it was part of the latest frame.
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr) << "hovering the disabled PLAY opens its tooltip";
    EXPECT_TRUE(tooltip->Active);

    char hint[256];
    launcher_play_hint(&m, hint, sizeof hint);
    EXPECT_STREQ(hint, "Select a valid Disc first");
}

TEST(LauncherFrame, ThePlayHintNamesTheFirstThingMissing)
{
    struct Case {
        const char* name;
        void (*setup)(LauncherModel&);
        const char* hint;
    } cases[] = {
        {"BIOS", [](LauncherModel& m) { m.uses_bios = true, m.bios_ok = false; },
         "Select a valid BIOS first (or Use VideDOZU when this build allows it)."},
        {"no disc", [](LauncherModel& m) { m.rom_loaded = false; }, "Select a valid Disc first"},
        {"unidentified", [](LauncherModel& m) { std::strcpy(m.rom_size_text, "--"); }, "Select a valid Disc first"},
        {"no noun", [](LauncherModel& m) { m.rom_loaded = false, m.media_noun[0] = '\0'; }, "Select a valid ROM first"},
        {"refused disc", [](LauncherModel& m) { m.disc_verdict = 3; }, "Select a verified Disc first"},
        {"unchecked disc", [](LauncherModel& m) { m.disc_verdict = 0; }, "Select a verified Disc first"},
        {"job", [](LauncherModel& m) { m.job_running = true; }, "Wait for the current setup job to finish"},
        {"nothing else", nullptr, "Select a valid Disc first"},
    };
    // Each case but the last spoils one thing in a Game that could otherwise start, so the hint
    // has to name that one. With nothing spoiled the text falls back to the disc request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game g;
        if (c.setup)
            c.setup(*g.m);
        char hint[256];
        launcher_play_hint(g.m.get(), hint, sizeof hint);
        EXPECT_STREQ(hint, c.hint);
    }
    // The ROM's own status, under its one-line headline.
    Game g;
    std::strcpy(g.m->rom_message, "Header checksum differs.");
    char hint[256];
    launcher_play_hint(g.m.get(), hint, sizeof hint);
    // The newline is part of the search, which proves that the status starts a line of its own
    // instead of being run into the headline.
    EXPECT_NE(std::strstr(hint, "\nHeader checksum differs."), nullptr) << hint;
}

TEST(LauncherFrame, ResumeOverARunningGameAndQuitEndsIt)
{
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    m.in_game = true;
    ui.frame(m);
    // PLAY's centre is the anchor for its neighbour: 105 to its left edge, 12 for the gap and 85
    // to the middle of QUIT GAME, 202 in all.
    const ImVec2 play = play_centre(ui);
    // QUIT GAME stands 12 units left of PLAY: 170 wide, 46 high, on PLAY's row.
    ui.click(m, ImVec2(play.x - 105.0f - 12.0f - 85.0f, play.y));
    EXPECT_EQ(m.action, LAUNCHER_ACTION_CLOSE);
    // Cleared so that the second click has to set an action itself and can't pass on the first
    // one's.
    m.action = LAUNCHER_ACTION_NONE;
    ui.click(m, play);
    EXPECT_EQ(m.action, LAUNCHER_ACTION_PLAY);
}

TEST(LauncherFrame, TheBrandIsFittedToItsBox)
{
    struct Case {
        const char* name;
        const char* platform;  // psx names a brand image of its own, snes none
        i32 w, h;
        // The sizes fit a box of 130 x 32 for a named brand and 44 x 33 for the others, with the
        // proportions kept. 400 x 100 at width 130 would be 32.5 high, so the height limits it to
        // 128 x 32; 30 x 40 shrinks to 33 high and 24.75 wide.
        float drawn_w, drawn_h;
    } cases[] = {
        {"wide named brand", "PLAYSTATION", 400, 100, 128.0f, 32.0f},
        {"very wide named brand", "PLAYSTATION", 1000, 100, 130.0f, 13.0f},
        {"unnamed brand, wide", "SUPER NINTENDO", 400, 100, 44.0f, 11.0f},
        {"unnamed brand, tall", "SUPER NINTENDO", 30, 40, 24.75f, 33.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ui ui;
        Game g(c.platform);
        // 77 is an arbitrary texture name that nothing else in the frame uses, so each vertex
        // found under it belongs to the brand image.
        g_brand = {77, c.w, c.h};
        ui.frame(*g.m);
        ImVec2 min, max;
        ASSERT_TRUE(texture_rect(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(77)), min, max));
        EXPECT_NEAR(max.x - min.x, c.drawn_w, 0.01f);
        EXPECT_NEAR(max.y - min.y, c.drawn_h, 0.01f);
    }
    // A texture without a name draws nothing.
    Ui ui;
    Game g;
    g_brand = {0, 400, 100};
    ui.frame(*g.m);
    ImVec2 min, max;
    EXPECT_FALSE(texture_rect(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0)), min, max));
}

TEST(LauncherFrame, TheDashboardsHeaderButtonsStartFourWidthsAndThreeGapsFromTheRight)
{
    struct Case {
        int index;  // 0 Settings, 1 Mods, 2 Assist Tools, 3 Credits
        int view;
    } cases[] = {
        {0, LAUNCHER_VIEW_SETTINGS}, {1, LAUNCHER_VIEW_MODS}, {2, LAUNCHER_VIEW_ASSIST}, {3, LAUNCHER_VIEW_CREDITS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Ui ui;
        Game g;
        LauncherModel& m = *g.m;
        TrenloLauncherCModProvider provider{};
        m.mod_provider = &provider;
        // Both fields are set in each case, because Assist Tools and Credits have to be present
        // for the row to be four buttons wide and start where the sums below expect.
        g.info.assist_tools_offered = 1;
        g.info.credits_text = "Made by us";
        const float right = k_w - ImGui::GetStyle().WindowPadding.x;
        // Four buttons of 110 and three gaps of 6 make 458, and one step is 110 + 6 = 116. Assist
        // Tools, index 2, therefore starts 458 - 232 = 226 left of the right edge.
        const float left = right - 458.0f + 116.0f * static_cast<float>(c.index);
        const float y = ImGui::GetStyle().WindowPadding.y + 6.0f + 17.0f;
        ui.click(m, ImVec2(left + 2.0f, y));
        EXPECT_EQ(m.view, c.view);
        // The click above opened another view; the second half needs the dashboard's own header
        // row again.
        launcher_model_set_view(&m, LAUNCHER_VIEW_DASHBOARD);
        // Three units left of a button is inside the gap of 6, or left of the whole row for
        // Settings, so a hit here would mean the button is too wide or out of place.
        ui.click(m, ImVec2(left - 3.0f, y));
        EXPECT_EQ(m.view, LAUNCHER_VIEW_DASHBOARD) << "nothing just left of the button";
    }
}

TEST(LauncherFrame, TheModsButtonWaitsForAValidDisc)
{
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    TrenloLauncherCModProvider provider{};
    m.mod_provider = &provider;
    m.disc_verdict = 3;
    // The row is 2 x 110 + 6 = 226 wide and Mods is its second button, so Mods starts 110 from the
    // right edge.
    const float right = k_w - ImGui::GetStyle().WindowPadding.x;
    const float y = ImGui::GetStyle().WindowPadding.y + 6.0f + 17.0f;
    // Settings and Mods: the row starts two widths and one gap from the right.
    ui.click(m, ImVec2(right - 110.0f + 2.0f, y));
    EXPECT_EQ(m.view, LAUNCHER_VIEW_DASHBOARD);
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->Active);
    // Only the verdict changes between the two clicks at the same point, so the verdict is what
    // opens the button.
    m.disc_verdict = 1;
    ui.click(m, ImVec2(right - 110.0f + 2.0f, y));
    EXPECT_EQ(m.view, LAUNCHER_VIEW_MODS);
}

TEST(LauncherFrame, BackLeavesTheSignInPageForTheNetplayModeAndOtherViewsForTheDashboard)
{
    struct Case {
        int from, to;
    } cases[] = {{LAUNCHER_VIEW_NETPLAY_MORE, LAUNCHER_VIEW_NETPLAY_MODE},
                 {LAUNCHER_VIEW_NETPLAY, LAUNCHER_VIEW_NETPLAY_MODE},
                 {LAUNCHER_VIEW_SETTINGS, LAUNCHER_VIEW_DASHBOARD},
                 {LAUNCHER_VIEW_CREDITS, LAUNCHER_VIEW_DASHBOARD},
                 {LAUNCHER_VIEW_NETPLAY_MODE, LAUNCHER_VIEW_DASHBOARD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Ui ui;
        Game g;
        LauncherModel& m = *g.m;
        m.netplay_live = true;  // the netplay views are entered only with live netplay
        launcher_model_set_view(&m, c.from);
        // Stops here if the switch was refused, since the click would then test Back on some other
        // page.
        ASSERT_EQ(m.view, c.from);
        const float right = k_w - ImGui::GetStyle().WindowPadding.x;
        // 55 from the right edge is the middle of a button 110 wide at the end of the header row.
        ui.click(m, ImVec2(right - 55.0f, ImGui::GetStyle().WindowPadding.y + 6.0f + 17.0f));
        EXPECT_EQ(m.view, c.to);
    }
}

TEST(LauncherFrame, TheFrameFollowsTheLanLobby)
{
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    m.netplay_live = true;
    m.np_in_lan_lobby = true;
    // Set to true beforehand so that the frame's reset shows; the same is done again before the
    // lobby is left.
    g_lobby_settings_synced = true;
    ui.frame(m);
    EXPECT_EQ(m.view, LAUNCHER_VIEW_LOBBY);
    EXPECT_FALSE(g_lobby_settings_synced);
    m.np_in_lan_lobby = false;
    // Leaving the lobby must drop these three as well, so all of them start as true.
    m.lobby_settings_open = m.lobby_mods_open = m.np_list_requested = true;
    g_lobby_settings_synced = true;
    ui.frame(m);
    EXPECT_EQ(m.view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_FALSE(m.lobby_settings_open || m.lobby_mods_open || m.np_list_requested);
    EXPECT_FALSE(g_lobby_settings_synced);
    // Without live netplay the flag is not followed.
    m.netplay_live = false;
    m.view = LAUNCHER_VIEW_DASHBOARD;
    m.np_in_lan_lobby = true;
    ui.frame(m);
    EXPECT_EQ(m.view, LAUNCHER_VIEW_DASHBOARD);
}

TEST(LauncherFrame, TheSkipCheckBoxAsksBeforeItTurnsOn)
{
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    ui.frame(m);
    const ImVec2 play = play_centre(ui);
    // The check box stands at the window's left padding on PLAY's row; 6 units further in is
    // inside the box.
    const ImVec2 box(ImGui::GetStyle().WindowPadding.x + 6.0f, play.y);
    ui.click(m, box);
    EXPECT_TRUE(m.skip_confirm_pending) << "turning it on opens the question";
    EXPECT_EQ(m.settings.skip_launcher, 0);
    // The question is put away by hand, without an answer, so that the second click starts from a
    // plain state.
    m.skip_confirm_pending = false;
    m.settings.skip_launcher = 1;
    ui.click(m, box);
    EXPECT_EQ(m.settings.skip_launcher, 0) << "turning it off needs no question";
    EXPECT_FALSE(m.skip_confirm_pending);
}

// The child regions drawn in the last frame whose name is `name` (ImGui names a child "<parent>/<name>_<id>").
bool child_drawn(const char* name)
{
    // The slash and the underscore pin the whole name, so a region whose name merely begins the
    // same way doesn't match.
    const std::string part = std::string("/") + name + "_";
    // ImGui keeps a window in this list after it stops being drawn, so Active has to be checked
    // along with the name.
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string(w->Name).find(part) != std::string::npos)
            return true;
    return false;
}

TEST(LauncherFrame, TheDashboardDrawsTheChildRegionsOfItsLayout)
{
    struct Case {
        const char* name;
        // 819 and 820 stand on both sides of the width at which the dashboard splits into a left
        // and a right region.
        float width;
        int players;
        bool left, right, scrolling;
    } cases[] = {
        {"narrow", 819.0f, 2, false, false, false},
        {"wide", 820.0f, 2, true, true, false},
        {"four players on a multitap", 1100.0f, 4, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ui ui;
        Game g;
        g.m->player_count = c.players;
        g.m->settings.multitap = c.players > 2;
        // Ui starts at 1100 wide; the display has to agree with the width passed to draw_ui below.
        ImGui::GetIO().DisplaySize = ImVec2(c.width, k_h);
        ui.begin();
        draw_ui(g.m.get(), ui.theme, static_cast<int>(c.width), static_cast<int>(k_h));
        EXPECT_EQ(child_drawn("dash_l"), c.left);
        EXPECT_EQ(child_drawn("dash_r"), c.right);
        EXPECT_EQ(child_drawn("dash_ctrl"), c.scrolling);
        EXPECT_TRUE(child_drawn("body"));
        // NewFrame itself opens one fallback window, so a balanced draw leaves exactly one on the
        // stack. This is read before end(), which closes that one as well.
        EXPECT_EQ(GImGui->CurrentWindowStack.Size, 1)
            << "every child region was ended; only the frame's own window is left";
        ui.end();
    }
}

TEST(LauncherFrame, EveryViewDrawsAWholeFrame)
{
    for (int view = 0; view <= 10; ++view) {
        SCOPED_TRACE(view);
        Ui ui;
        Game g;
        g.m->netplay_live = true;
        g.m->np_in_lan_lobby = view == LAUNCHER_VIEW_LOBBY;  // the lobby view lasts while a lobby is joined
        // Assigned directly because launcher_model_set_view ignores ids above 9, and the loop goes
        // to 10.
        g.m->view = view;
        ui.begin();
        draw_ui(g.m.get(), ui.theme, static_cast<int>(k_w), static_cast<int>(k_h));
        EXPECT_EQ(GImGui->CurrentWindowStack.Size, 1);
        EXPECT_EQ(g.m->view, view) << "drawing alone changes no view";
        ui.end();
        // A glowing button everywhere but the netplay mode choice and the lobby, whose footer needs the game's
        // netplay table: PLAY, or the lobby browser's Host Lobby.
        const bool play = view != LAUNCHER_VIEW_NETPLAY_MODE && view != LAUNCHER_VIEW_LOBBY;
        // Checked after end(), because the draw data of this frame doesn't exist before Render.
        EXPECT_EQ(has_colour(launcher_theme_u32(ui.theme.accent_active)), play);
    }
}

TEST(LauncherFrame, RestoreDefaultsOnTheSettingsViewAsksFirst)
{
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    m.view = LAUNCHER_VIEW_SETTINGS;
    ui.frame(m);
    const ImVec2 play = play_centre(ui);
    // 150 x 34 at the footer row's left, 6 below its top: PLAY's row is 46 high.
    const ImVec2 button(ImGui::GetStyle().WindowPadding.x + 75.0f, play.y - 23.0f + 6.0f + 17.0f);
    ui.click(m, button);
    EXPECT_FALSE(m.restore_confirm_pending) << "no defaults of the game's: no button";
    m.has_default_settings = true;
    ui.click(m, button);
    EXPECT_TRUE(m.restore_confirm_pending);
    EXPECT_EQ(m.view, LAUNCHER_VIEW_SETTINGS);
}

TEST(LauncherFrame, NetplayIsReachedFromTheFooterAndThePlayerNameButtonOpensItsPrompt)
{
    Ui ui;
    Game g;
    LauncherModel& m = *g.m;
    m.netplay_live = true;
    ui.frame(m);
    const ImVec2 play = play_centre(ui);
    ui.click(m, ImVec2(play.x - 105.0f - 12.0f - 85.0f, play.y));
    // The rest of the test clicks in this view's header, so it stops if the view wasn't reached.
    ASSERT_EQ(m.view, LAUNCHER_VIEW_NETPLAY_MODE) << "NETPLAY stands where QUIT GAME would";

    std::strcpy(m.settings.player_name, "Ana");
    std::strcpy(m.name_prompt_note, "old note");
    const float right = k_w - ImGui::GetStyle().WindowPadding.x;
    // The button stands left of Back: 110 for Back, 6 for the gap and 85 to its own middle put the
    // click 201 from the right edge.
    ui.click(m, ImVec2(right - 110.0f - 6.0f - 85.0f, ImGui::GetStyle().WindowPadding.y + 6.0f + 17.0f));
    EXPECT_TRUE(m.name_prompt_open);
    EXPECT_STREQ(m.name_edit, "Ana");
    // Opening the prompt copies the saved name into the edit field and drops the note of an
    // earlier attempt.
    EXPECT_STREQ(m.name_prompt_note, "");
    EXPECT_EQ(m.view, LAUNCHER_VIEW_NETPLAY_MODE);
}

// A provider over a fixed list of features, for the lobby's mods line.
std::vector<TrenloLauncherCModFeature> s_features;
// The callbacks ignore their user pointer and read the shared list, so a test must fill s_features
// before it hands out the provider.
i32 features_count(void*) { return static_cast<i32>(s_features.size()); }
i32 features_get(void*, i32 i, TrenloLauncherCModFeature* out)
{
    *out = s_features[static_cast<size_t>(i)];
    return 1;
}
TrenloLauncherCModFeature named(const char* name, bool enabled, bool hidden = false)
{
    TrenloLauncherCModFeature f{};
    std::strcpy(f.name, name);
    f.enabled = enabled;
    f.hidden = hidden;
    return f;
}

TEST(LauncherFrame, TheLobbyHeaderNamesTheRoomsMods)
{
    TrenloLauncherCModProvider p{};
    p.feature_count = features_count;
    p.feature_get = features_get;
    // Makes the hidden "Secret" disappear from the count: A, B and C remain, which reads as the
    // first name and two more.
    p.hide_hidden_features = 1;
    struct Case {
        const char* name;
        std::vector<TrenloLauncherCModFeature> features;
        const char* summary;
    } cases[] = {
        {"one", {named("Widescreen", true), named("Off", false)}, "Mods: Widescreen"},
        {"three",
         {named("A", true), named("B", true), named("Secret", true, true), named("C", true)},
         "Mods: A +2 more"},
        {"none enabled", {named("A", false)}, "Mods: vanilla match"},
        {"none", {}, "Mods: vanilla match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_features = c.features;
        char summary[192];
        launcher_lobby_mods_summary(&p, summary, sizeof summary);
        EXPECT_STREQ(summary, c.summary);
    }
    char summary[192];
    // No provider at all gives the plain heading, while one without callbacks counts as a room
    // with no mods.
    launcher_lobby_mods_summary(nullptr, summary, sizeof summary);
    EXPECT_STREQ(summary, "LOBBY");
    TrenloLauncherCModProvider bare{};
    launcher_lobby_mods_summary(&bare, summary, sizeof summary);
    EXPECT_STREQ(summary, "Mods: vanilla match");
    s_features.clear();
}

// neon_cta alone in a window of its own, with the mouse at `mouse`.
struct Cta {
    Ui ui;
    // Collected over the frames with |=, because neon_cta reports a press for one frame and a
    // plain assignment would lose it on the next.
    bool clicked = false;
    void frame(bool enabled, ImVec2 mouse, bool down)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ui.begin();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        ImGui::Begin("cta", nullptr, ImGuiWindowFlags_NoDecoration);
        // Together with the size below this puts the button at 100 to 300 across and 50 to 96
        // down, so (200, 73) is its centre and (20, 20) is in the window but off the button.
        ImGui::SetCursorScreenPos(ImVec2(100, 50));
        clicked |= neon_cta("##go", "GO", ImVec2(200, 46), enabled, true);
        ImGui::End();
        ui.end();
    }
    void click(bool enabled, ImVec2 at)
    {
        frame(enabled, at, false);
        frame(enabled, at, true);
        frame(enabled, at, false);
    }
};

TEST(LauncherNeonCta, AHoveredButtonGlowsStrongerAndADisabledOneNeverClicks)
{
    Cta cta;
    const LauncherTheme& t = cta.ui.theme;
    const ImVec2 inside(200, 73), outside(20, 20);

    cta.frame(true, outside, false);
    EXPECT_TRUE(has_colour(launcher_theme_u32(t.accent, 0.5f))) << "the resting border";
    EXPECT_TRUE(has_colour(launcher_theme_u32(t.accent, 0.10f))) << "the resting innermost glow";
    EXPECT_FALSE(has_colour(launcher_theme_u32(t.accent, 0.9f)));

    cta.frame(true, inside, false);
    EXPECT_TRUE(has_colour(launcher_theme_u32(t.accent, 0.9f))) << "the hovered border";
    EXPECT_TRUE(has_colour(launcher_theme_u32(t.accent, 0.16f))) << "the hovered innermost glow";
    // The glow fades outwards: the outermost layer has a sixth of the innermost one's alpha, 0.16
    // / 6 or about 0.027.
    EXPECT_TRUE(has_colour(launcher_theme_u32(t.accent, 0.16f / 6.0f))) << "the outermost glow layer";
    ImVec2 min, max;
    ASSERT_TRUE(colour_rect(launcher_theme_u32(t.accent_active), min, max));
    EXPECT_FLOAT_EQ(min.x, 100.0f);
    EXPECT_FLOAT_EQ(max.x, 300.0f);
    EXPECT_NEAR(max.y - min.y, 46.0f, 0.5f) << "the rounded body's antialiased edge lies half a pixel in";

    cta.click(false, inside);
    EXPECT_FALSE(cta.clicked) << "a disabled button never reports a press";
    // A disabled button keeps its resting look even under the mouse, with each alpha multiplied by
    // this factor, so the resting 0.5 must appear faded and the hovered 0.9 must not appear at
    // all.
    const float faded = ImGui::GetStyle().DisabledAlpha;
    EXPECT_TRUE(has_colour(launcher_theme_u32(t.accent, 0.5f * faded))) << "disabled: not hovered, faded";
    EXPECT_FALSE(has_colour(launcher_theme_u32(t.accent, 0.9f * faded)));

    cta.click(true, inside);
    EXPECT_TRUE(cta.clicked);
}

TEST(LauncherPanelText, AnEyebrowIsItsGlyphsWithTrackingAndTheBar)
{
    Ui ui;
    for (const char* text : {"SAVES", "MEMORY CARD 1", "W", ""}) {
        SCOPED_TRACE(text);
        ui.begin();
        ImGui::Begin("card");
        eyebrow_tracked(text);
        const float width = ImGui::GetItemRectSize().x;
        float glyphs = 0.0f;
        const size_t n = std::strlen(text);
        // Measured one byte at a time, which works because the texts are plain ASCII. Summing
        // single glyphs leaves the tracking to be added on its own below.
        for (size_t i = 0; i < n; ++i)
            glyphs += ImGui::CalcTextSize(text + i, text + i + 1).x;
        ImGui::End();
        ui.end();
        // 2.2 follows each character, the last one too, and the bar takes 10: five letters add 11
        // + 10 = 21 to their glyphs, and an empty text is 10 wide.
        EXPECT_NEAR(width, glyphs + static_cast<float>(n) * 2.2f + 10.0f, 0.001f);
    }
}

bool valid_utf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: 0xE3 shifted right by 4 is 14, so three bytes. A
        // continuation byte in the lead position matches nothing, gives 0 and is refused.
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!len || i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k)
            if (!ui_utf8_continuation(s[i + k]))
                return false;
        i += len;
    }
    return true;
}

TEST(LauncherPanelText, LeftElisionKeepsTheEndOfAPathInWholeCharacters)
{
    Ui ui;
    // Measuring text needs a current font, which ImGui sets in NewFrame, so the whole test runs
    // inside one open frame.
    ui.begin();
    const std::string ellipsis = "\xE2\x80\xA6";
    auto width = [](const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; };
    char out[320];

    EXPECT_STREQ(elide_left("short", 500.0f, out, sizeof out), "short");
    EXPECT_STREQ(elide_left("", 10.0f, out, sizeof out), "");
    EXPECT_STREQ(elide_left(nullptr, 10.0f, out, sizeof out), "");

    const std::string path = "/home/player/games/saves/memcards/slot1_card.mcd";
    // The half unit absorbs rounding but is too little for another character, so the tail has to
    // stop exactly after the slash.
    const float limit = width(ellipsis + "slot1_card.mcd") + 0.5f;
    const std::string kept = elide_left(path.c_str(), limit, out, sizeof out);
    EXPECT_EQ(kept, ellipsis + "slot1_card.mcd") << "the longest tail that fits";
    EXPECT_LE(width(kept), limit);

    EXPECT_EQ(std::string(elide_left("abcdef", width(ellipsis + "f") - 0.5f, out, sizeof out)), ellipsis)
        << "narrower than the ellipsis and one character";
    EXPECT_EQ(std::string(elide_left("x", 0.5f, out, sizeof out)), ellipsis);

    // Names of several bytes a character: every result is valid text and ends like the path.
    const std::string multibyte = "/home/\xE3\x83\x97\xE3\x83\xAC\xE3\x82\xA4\xE3\x83\xA4\xE3\x83\xBC/"
                                  "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.mcd";
    // Steps of three units from almost nothing to more than the full width move the cut across the
    // three-byte characters, where a cut by bytes would leave broken text.
    for (float w = 5.0f; w < width(multibyte) + 10.0f; w += 3.0f) {
        const std::string r = elide_left(multibyte.c_str(), w, out, sizeof out);
        ASSERT_TRUE(valid_utf8(r)) << "at " << w;
        // The whole path and the bare ellipsis are both allowed results, and neither has a
        // shortened tail to compare.
        if (r == multibyte || r == ellipsis)
            continue;
        ASSERT_EQ(r.compare(0, ellipsis.size(), ellipsis), 0);
        const std::string tail = r.substr(ellipsis.size());
        EXPECT_EQ(multibyte.compare(multibyte.size() - tail.size(), tail.size(), tail), 0) << "at " << w;
    }

    // A path longer than any fixed buffer still keeps its end.
    const std::string deep = std::string(600, 'd') + "/file.bin";
    const std::string r = elide_left(deep.c_str(), width(ellipsis + "d/file.bin") + 0.5f, out, sizeof out);
    EXPECT_EQ(r, ellipsis + "d/file.bin");

    // A small buffer cuts at a whole character.
    char small[6];
    EXPECT_STREQ(elide_left("\xE3\x83\x97\xE3\x83\xAC", 1000.0f, small, sizeof small), "\xE3\x83\x97");
    ui.end();
}

}  // namespace KV_TEST_FILE

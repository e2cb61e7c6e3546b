// The dashboard's game panel in a real Dear ImGui context without a window: what it wrote is read back from
// the draw lists' glyphs (spaces are not drawn), which images it drew from their fake texture names, and
// covers come through a fake texture loader that counts what it decoded.
#include "launcher/ui/panel_game.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/model_media.h"
#include "launcher/ui/assets.h"
#include "launcher/ui/dashboard.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/pickers.h"
#include "support/dialog_recorder.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

// Cover sizes by file name; every load and free is counted.
std::map<std::string, std::pair<int, int>> s_sizes;
int s_loads = 0, s_frees = 0;
// Texture names count up from 500, apart from the names the tests give their icons and from the
// font's 999, so a name found in the draw lists has one possible source.
u32 s_next_name = 500;

LauncherTexture fake_load(const char* path)
{
    // Counted before the lookup, so a load that fails counts as an attempt too. A file missing
    // from s_sizes returns an empty texture.
    ++s_loads;
    const auto it = s_sizes.find(fs::path(path).filename().string());
    if (it == s_sizes.end())
        return {};
    return {s_next_name++, it->second.first, it->second.second};
}

void fake_free(LauncherTexture* t)
{
    // Freeing an empty texture is not counted. The texture is cleared afterwards, so a second free
    // of it does not count either.
    if (t->name)
        ++s_frees;
    *t = {};
}

// One ImGui context with the panel's globals pointed at fakes, and the ways to draw the panel and
// read the result. The destructor puts the globals back, because they outlive the test.
struct Ui {
    ImGuiContext* ctx = ImGui::CreateContext();
    LauncherTheme theme = launcher_theme_by_name("psx");
    // Makes a desktop picker available, so the panel does not offer its built-in fallback unless a
    // test asks for it.
    DialogRecorder zenity{"zenity"};
    std::map<std::pair<float, float>, char> glyphs;  // by their atlas corner

    Ui()
    {
        ImGuiIO& io = ImGui::GetIO();
        // No settings file is read or written, so window state cannot carry over from one run to
        // another.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1100, 880);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels;
        int w, h;
        // Asking for the pixels builds the font atlas. There is no renderer backend to do it, and
        // NewFrame needs it built; the pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(999)));
        // A glyph's upper left corner in the atlas identifies it, which lets text() turn vertices
        // back into letters. Blanks and everything outside printable ASCII are left out.
        for (const ImFontGlyph& g : io.Fonts->Fonts[0]->Glyphs)
            if (g.Codepoint > ' ' && g.Codepoint < 127)
                glyphs[{g.U0, g.V0}] = static_cast<char>(g.Codepoint);
        // Points into this object, so the destructor has to clear it before the theme goes.
        g_th = &theme;
        g_cover_texture_load = fake_load;
        g_cover_texture_free = fake_free;
        // Room enough for every row and the hero. Tests about height set their own value after
        // this.
        g_game_visible_h = 2000;
        g_game_fill_h = false;
        g_native_picker_failed = false;
        s_loads = s_frees = 0;
        s_next_name = 500;
    }
    ~Ui()
    {
        // The gallery goes while the fake free is still installed; its texture names are made up
        // and must not reach the real one.
        g_artwork.clear();
        ImGui::DestroyContext(ctx);
        g_th = nullptr;
        g_cover_texture_load = launcher_texture_load;
        g_cover_texture_free = launcher_texture_free;
        g_boxart = g_verdict_ok = g_verdict_warn = g_verdict_bad = g_verdict_none = LauncherTexture{};
        g_native_picker_failed = false;
    }
    void frame(LauncherModel& m)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(520, 860));
        // The host is 520 by 860 with no title bar, scrollbar or resizing, so the panel's room is
        // the same in each test.
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
        panel_game_draw(&m, theme);
        ImGui::End();
        // Builds the draw data that text() and image() read; nothing is put on a screen. It stays
        // valid until the next NewFrame.
        ImGui::Render();
    }
    // Two frames, so that sizes settled in the first are drawn in the second.
    void frames(LauncherModel& m)
    {
        frame(m);
        frame(m);
    }
    // Every glyph drawn, in order.
    std::string text() const
    {
        std::string out;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList* list = data->CmdLists[l];
            // A glyph is four vertices, and just the first carries the upper left corner, so each
            // letter is added once. The result is in drawing order, which need not be reading
            // order.
            for (int v = 0; v < list->VtxBuffer.Size; ++v) {
                const auto it = glyphs.find({list->VtxBuffer[v].uv.x, list->VtxBuffer[v].uv.y});
                if (it != glyphs.end())
                    out += it->second;
            }
        }
        return out;
    }
    // Blanks are taken out of the wanted words as they are missing from text(). The search is for
    // a substring: "Browse For Disc" is also found in "Browse For Disc 2", and words may run
    // across neighbouring labels.
    bool shows(const char* words) const
    {
        std::string packed;
        for (const char* c = words; *c; ++c)
            if (*c != ' ')
                packed += *c;
        return text().find(packed) != std::string::npos;
    }
    // The screen rectangle of an image drawn with texture `name`; false when none was.
    bool image(u32 name, ImVec2* min = nullptr, ImVec2* max = nullptr) const
    {
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList* list = data->CmdLists[l];
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.TextureId != reinterpret_cast<ImTextureID>(static_cast<intptr_t>(name)) || !cmd.ElemCount)
                    continue;
                // The box starts inside out, so the first vertex sets all four sides and the
                // others can only widen it.
                ImVec2 a(1e9f, 1e9f), b(-1e9f, -1e9f);
                for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                    // Indices count from the command's own VtxOffset, not from the start of the
                    // vertex buffer.
                    const ImVec2 p = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos;
                    a = ImVec2(std::min(a.x, p.x), std::min(a.y, p.y));
                    b = ImVec2(std::max(b.x, p.x), std::max(b.y, p.y));
                }
                if (min)
                    *min = a;
                if (max)
                    *max = b;
                return true;
            }
        }
        return false;
    }
    // The panel's child window.
    ImGuiWindow* panel() const
    {
        // ImGui names a child window after its parent, a slash, its own name and an ID, hence the
        // search for "/game_".
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::strstr(w->Name, "/game_"))
                return w;
        return nullptr;
    }
    // Move, press and release each get a frame of their own: a button has to be hovered before the
    // press, and it fires on release while the mouse is still over it.
    void click(LauncherModel& m, ImVec2 at)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame(m);
        io.MouseDown[0] = true;
        frame(m);
        io.MouseDown[0] = false;
        frame(m);
    }
};

// A model and the game info behind it. covers() changes info after the model was initialised and
// the panel still sees the change, so info has to stay in place for as long as the model is in
// use.
struct Game {
    TrenloLauncherCGameInfo info{};
    TrenloLauncherCDisc discs[2] = {{1, 0, "Disc 1", "/nonexistent/d1.cue"}, {2, 0, "Disc 2", "/nonexistent/d2.cue"}};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    TempDir dir;
    explicit Game(const char* platform = "PLAYSTATION", bool two_discs = false)
    {
        info.platform_name = platform;
        // A null noun stands for the platforms without discs in these tests.
        info.media_noun = std::strcmp(platform, "PLAYSTATION") == 0 ? "Disc" : nullptr;
        if (two_discs) {
            info.discs = discs;
            info.disc_count = 2;
        }
        info.regional_artwork_path = nullptr;
        // Comes last because the model is set up from the platform, noun and disc list filled in
        // above.
        launcher_model_init(m.get(), nullptr, &info, nullptr);
    }
    // Cover files of the serial under the test's artwork root.
    void covers(const char* serial, std::vector<std::pair<std::string, std::pair<int, int>>> files)
    {
        const fs::path root = dir.file("artwork");
        fs::create_directories(root / serial);
        // Sizes are looked up by file name alone, so those of an earlier serial must not answer
        // for this one.
        s_sizes.clear();
        for (const auto& f : files) {
            // The files have to exist for the gallery to find them, but their contents do not
            // matter: the fake loader takes the size from s_sizes.
            test_write_file((root / serial / f.first).string(), "image");
            s_sizes[f.first] = f.second;
        }
        // info keeps a bare pointer, so the text must outlive this call. It is shared by all Game
        // objects, and a later covers() call changes the path for an earlier one as well.
        static std::string root_text;
        root_text = root.string();
        info.regional_artwork_path = root_text.c_str();
        // The serial is the gallery's key; a new one makes the next frame build the gallery again.
        std::snprintf(m->disc_serial, sizeof m->disc_serial, "%s", serial);
    }
};

// Beside a save panel the game panel is as tall as what it holds: neither a sliver that scrolls its
// contents nor the column's whole height with empty space under its last row.
TEST(LauncherGamePanel, WithoutFillThePanelIsAsTallAsItsContents)
{
    Ui ui;
    Game game;
    g_game_visible_h = 600;
    ui.frames(*game.m);
    ImGuiWindow* panel = ui.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->ScrollMax.y, 0.0f) << "nothing is scrolled out of sight";
    // The cursor after the last row keeps one item spacing.
    EXPECT_NEAR(panel->Size.y, panel->ContentSize.y + 2 * ImGui::GetStyle().WindowPadding.y,
                ImGui::GetStyle().ItemSpacing.y + 1.0f);
    EXPECT_LT(panel->Size.y, 600.0f) << "no empty space under the last row";
    // The host window is 860 high, so a panel above 800 has taken the column rather than the
    // height of its rows.
    g_game_fill_h = true;
    ui.frames(*game.m);
    EXPECT_GT(ui.panel()->Size.y, 800.0f) << "filling, it takes the column";
}

TEST(LauncherGamePanel, TooLittleHeightDrawsNoHeroAndNoSpacing)
{
    Ui ui;
    Game game;
    g_boxart = {77, 200, 300};
    ui.frames(*game.m);
    ASSERT_TRUE(ui.image(77)) << "with room the box art is the hero";
    ImGuiWindow* panel = ui.panel();
    ASSERT_NE(panel, nullptr);
    // Where the panel's contents begin. It is used again below, when the verdict should have moved
    // up to this place.
    const float hero_top = panel->DC.CursorStartPos.y;

    // The rows below the hero are counted as 372 pixels and 95 are left over, so the smallest hero
    // takes 96.
    g_game_visible_h = 372 + 2 * ImGui::GetStyle().WindowPadding.y + 95;  // one pixel short of a hero
    ui.frames(*game.m);
    EXPECT_FALSE(ui.image(77));
    EXPECT_TRUE(ui.shows("No disc selected"));
    // The verdict line is the first thing in the panel.
    ImVec2 a, b;
    // The line gets an icon so that its position can be read from the draw lists; text() gives
    // letters without places.
    g_verdict_none = {78, 10, 10};
    ui.frames(*game.m);
    ASSERT_TRUE(ui.image(78, &a, &b));
    EXPECT_LT(a.y - hero_top, ImGui::GetTextLineHeight()) << "no spacing before the verdict";
}

TEST(LauncherGamePanel, OneCoverHasNoArrowsAndThreeWrapAround)
{
    Ui ui;
    Game game;
    game.covers("SLUS-00001", {{"front.png", {300, 300}}});
    ui.frames(*game.m);
    EXPECT_FALSE(ui.shows("1 / 1"));
    ImVec2 a, b;
    // 500 is the first name the fake loader hands out, so this is the single cover.
    ASSERT_TRUE(ui.image(500, &a, &b));
    const float w = ui.panel()->ContentRegionRect.GetWidth();
    EXPECT_NEAR(b.x - a.x, std::min(w, 368.0f), 1.0f) << "without arrows the cover may use the whole width";

    game.covers("SLUS-00002", {{"front.png", {300, 300}}, {"back.png", {300, 300}}, {"disc.png", {300, 300}}});
    ui.frames(*game.m);
    EXPECT_TRUE(ui.shows("1 / 3"));
    EXPECT_EQ(g_artwork.textures.size(), 3u);
    const ImRect content = ui.panel()->ContentRegionRect;
    const float f = ImGui::GetFrameHeight();
    // The arrows are squares of one frame height at the two edges, their tops at half of the 368
    // high cover area. Half a frame height further in and down is the middle of the left one.
    ui.click(*game.m, ImVec2(content.Min.x + f / 2, content.Min.y + 368 / 2 + f / 2));
    EXPECT_EQ(g_artwork.index, 2u) << "previous from the first shows the third";
    EXPECT_TRUE(ui.shows("3 / 3"));
    // From index 2 the next cover is index 0 again, the wrap in the other direction.
    ui.click(*game.m, ImVec2(content.Max.x - f / 2, content.Min.y + 368 / 2 + f / 2));
    EXPECT_EQ(g_artwork.index, 0u);

    // Another disc rebuilds the gallery at its first cover.
    g_artwork.index = 1;
    game.covers("SLUS-00003", {{"front.png", {300, 300}}});
    ui.frames(*game.m);
    EXPECT_EQ(g_artwork.index, 0u);
    EXPECT_EQ(g_artwork.key, "SLUS-00003");
}

TEST(LauncherGamePanel, TheGalleryStopsDecodingAtItsPixelBudget)
{
    Ui ui;
    Game game;
    // In pixels, front is 16,777,216, back 20,000,000, disc 16,000,000 and zz 2,000,000. front and
    // disc make 32,777,216 and fit; front with back would make 36,777,216, and zz on top of the
    // two kept would make 34,777,216, both too much.
    game.covers("SLUS-00001", {{"front.png", {4096, 4096}},
                               {"back.png", {5000, 4000}},
                               {"disc.png", {4000, 4000}},
                               {"zz.png", {2000, 1000}},
                               {"broken.png", {0, 0}}});
    ui.frames(*game.m);
    ASSERT_EQ(g_artwork.files.size(), 2u);
    EXPECT_EQ(fs::path(g_artwork.files[0]).filename(), "front.png");
    EXPECT_EQ(fs::path(g_artwork.files[1]).filename(), "disc.png") << "a smaller later cover still fits";
    // Each of the five files is decoded once although two frames were drawn.
    EXPECT_EQ(s_loads, 5) << "the gallery is built once, not every frame";
    EXPECT_EQ(s_frees, 2);
}

TEST(LauncherGamePanel, TheChooserNamesTheSelectedDiscUnlessTheDiscIsLocked)
{
    Ui ui;
    Game game("PLAYSTATION", true);
    // The index counts from 0, so this selects the second disc, which the button calls Disc 2.
    launcher_model_select_disc(game.m.get(), 1);
    ui.frames(*game.m);
    EXPECT_TRUE(ui.shows("Browse For Disc 2")) << ui.text();
    EXPECT_TRUE(ui.shows("Disc Selection"));

    game.m->rom_path_fixed = true;
    ui.frames(*game.m);
    EXPECT_FALSE(ui.shows("Browse For"));
    EXPECT_FALSE(ui.shows("Disc Selection"));
    EXPECT_TRUE(ui.shows("This disc was chosen before the game started."));

    // One slot: no number, no combo.
    Game single;
    ui.frames(*single.m);
    EXPECT_TRUE(ui.shows("Browse For Disc"));
    // Needed beside the line above, which a numbered label would satisfy as well.
    EXPECT_FALSE(ui.shows("Browse For Disc 1"));
    EXPECT_FALSE(ui.shows("Disc Selection"));
}

TEST(LauncherGamePanel, TheFallbackButtonAppearsWhenTheDesktopPickerFailedOrIsMissing)
{
    Ui ui;
    Game game;
    ui.frames(*game.m);
    EXPECT_FALSE(ui.shows("(built-in)"));
    g_native_picker_failed = true;
    ui.frames(*game.m);
    EXPECT_TRUE(ui.shows("The desktop file picker could not run."));
    EXPECT_TRUE(ui.shows("Browse For Disc (built-in)"));
    g_native_picker_failed = false;
    // Takes the place of the recorder in Ui for the rest of the test and offers no picker program.
    // The failure flag was cleared first, so the message must come from the missing program.
    DialogRecorder none(nullptr);
    ui.frames(*game.m);
    EXPECT_TRUE(ui.shows("No desktop file picker (zenity/kdialog) found."));
}

TEST(LauncherGamePanel, CartridgesShowRegionWhenTheyHaveOneAndNeverTheDiscVerdict)
{
    Ui ui;
    struct Case {
        const char* platform;
        const char* subtitle;
        bool region;
        bool disc;
    };
    const Case cases[] = {
        {"SUPER NINTENDO", "", false, false},
        {"SUPER NINTENDO", "USA", true, false},
        {"PLAYSTATION", "USA", true, true},  // the disc's own Region row
    };
    for (const Case& c : cases) {
        // A new model for each row, so no region or message is left over from the one before.
        Game game(c.platform);
        std::snprintf(game.m->subtitle, sizeof game.m->subtitle, "%s", c.subtitle);
        // Set for the disc platform too: its row shows that the message and its copy button belong
        // to the cartridge layout.
        std::snprintf(game.m->rom_message, sizeof game.m->rom_message, "Checksum differs");
        ui.frames(*game.m);
        SCOPED_TRACE(std::string(c.platform) + " / " + c.subtitle);
        EXPECT_EQ(ui.shows("Region"), c.region);
        EXPECT_TRUE(ui.shows("File"));
        EXPECT_EQ(ui.shows("No disc selected"), c.disc);
        EXPECT_EQ(ui.shows("Copy details"), !c.disc);
    }
}

TEST(LauncherGamePanel, TheVerdictLineFollowsTheDiscCheck)
{
    Ui ui;
    Game game;
    g_verdict_ok = {601, 32, 32};
    g_verdict_warn = {602, 32, 32};
    g_verdict_bad = {603, 32, 32};
    g_verdict_none = {604, 32, 32};
    struct Case {
        bool loaded;
        int verdict;
        const char* text;
        u32 icon;
    };
    // The first row has a passing verdict but no disc loaded, so the verdict must be ignored. 7 is
    // no known verdict and reads like 0, as not recognized.
    const Case cases[] = {
        {false, 1, "No disc selected", 604},        {true, 1, "Disc verified", 601},
        {true, 2, "Disc verified (warnings)", 602}, {true, 3, "Disc verification failed", 603},
        {true, 0, "Disc not recognized", 604},      {true, 7, "Disc not recognized", 604},
    };
    for (const Case& c : cases) {
        game.m->rom_loaded = c.loaded;
        game.m->disc_verdict = c.verdict;
        ui.frames(*game.m);
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(ui.shows(c.text));
        // Exactly one of the four icons may be drawn, so a leftover from the preceding row would
        // show.
        for (u32 icon : {601u, 602u, 603u, 604u})
            EXPECT_EQ(ui.image(icon), icon == c.icon) << icon;
        // Nothing in this test marks the ISO header as found, so the row says Mismatch even beside
        // a verified disc. Without a disc, or after a failed check, the row is not drawn.
        EXPECT_EQ(ui.shows("Mismatch"), c.loaded && c.verdict != 3) << "the ISO header row";
    }
    // Without icons the check mark stands in, and the text is still there.
    g_verdict_ok = g_verdict_warn = g_verdict_bad = g_verdict_none = LauncherTexture{};
    game.m->disc_verdict = 3;
    ui.frames(*game.m);
    EXPECT_TRUE(ui.shows("Disc verification failed"));
}

// What the game's check says of a file it cannot use: the game's own serial and region as labels, the
// header not found, the failure and its reason.
int failing_check(const char* path, TrenloLauncherCDiscVerify* out)
{
    *out = {};
    std::snprintf(out->serial, sizeof out->serial, "SCES-90418");
    std::snprintf(out->region, sizeof out->region, "PAL");
    const std::string bytes = test_read_file(path);
    // ISO-9660 puts its first volume descriptor in sector 16, at 16 * 2048 = 0x8000, with the
    // letters CD001 one byte in. The size is tested first because compare throws when the position
    // lies past the end of the string.
    const bool iso = bytes.size() > 0x8006 && bytes.compare(0x8001, 5, "CD001") == 0;
    out->identified = iso ? 1 : 0;
    out->verdict = iso ? 1 : 3;
    if (!iso)
        std::snprintf(out->message, sizeof out->message, "%s holds no ISO-9660 file system.",
                      fs::path(path).filename().c_str());
    // The result is 1 for a bad file too; pass or fail is told by the verdict alone.
    return 1;
}

// A disc that failed its check shows the failure and its reason, and no verdict beside it: no serial, no
// region, no header row with their marks, which would read as half a pass.
TEST(LauncherGamePanel, AFailedDiscCheckShowsOnlyTheFailure)
{
    Ui ui;
    Game game;
    // The model was initialised in Game's constructor, before there was a check, so the function
    // is set both in the info and in the model.
    game.info.disc_verify = failing_check;
    game.m->disc_verify = failing_check;
    // 0x9000 zero bytes reach well past the descriptor's letters. The replace puts five characters
    // in place of five, so the length stays.
    std::string iso(0x9000, '\0');
    iso.replace(0x8001, 5, "CD001");
    struct Case {
        const char* name;
        std::string bytes;
        bool passes;
    } cases[] = {
        {"empty.iso", "", false},
        {"notes.iso", "these are notes, not a disc\n", false},
        {"good.iso", iso, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = game.dir.file(c.name);
        test_write_file(path, c.bytes);
        // Choosing the file runs the check, which fills in the verdict, message, serial and region
        // that the frames then draw.
        launcher_model_set_rom(game.m.get(), path.c_str());
        ui.frames(*game.m);
        EXPECT_EQ(ui.shows("Disc verification failed"), !c.passes);
        EXPECT_EQ(ui.shows("holds no ISO-9660 file system."), !c.passes) << "the reason";
        // The check reports serial and region for the bad files too, so their absence here is the
        // panel's doing.
        for (const char* row : {"Serial", "SCES-90418", "Region", "PAL", "ISO header"})
            EXPECT_EQ(ui.shows(row), c.passes) << row;
        EXPECT_TRUE(ui.shows(c.name)) << "the file is named";
    }
}

}  // namespace KV_TEST_FILE

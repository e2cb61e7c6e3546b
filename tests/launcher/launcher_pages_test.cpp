// The launcher's settings pages, smaller panels and save panel in a real Dear ImGui context without a
// window. What a page said is read from ImGui's text log (every label, preview and tooltip it rendered, in
// order); where it put its regions, from the child windows; what a click did, from the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <SDL.h>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/binds_glue.h"
#include "launcher/key_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/memcard_format.h"
#include "launcher/model_cards.h"
#include "launcher/model_input.h"
#include "launcher/model_settings.h"
#include "launcher/pad_binds.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/bind_tables.h"
#include "launcher/ui/capture.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/page_audio.h"
#include "launcher/ui/page_video.h"
#include "launcher/ui/panel_registry.h"
#include "launcher/ui/panel_text.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/pickers.h"
#include "launcher/ui/save_layout.h"
#include "launcher/ui/shader_presets.h"
#include "launcher/ui/views.h"
#include "launcher/ui/window_loop.h"
#include "platform/host_paths.h"
#include "support/headless_ui.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

using namespace headless_ui;

// Each object owns a fresh directory under /tmp, and the destructor deletes it with everything
// below it. Anything that still uses a path inside must therefore finish before the object goes
// out of scope.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array; a string literal could not be passed here.
        char tmpl[] = "/tmp/kv_pages_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        // The error_code overload reports a failed removal instead of throwing. An exception
        // leaving a destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// ---- Save panel ----

TEST(LauncherSavePanel, CardsFillColumnsOf300UnlessTheColumnIsNarrower)
{
    // The first two fields are the input and the last two the expected grid. The gap passed to
    // save_grid_for is 8 in every case.
    struct Case {
        float width;
        int cards;
        int columns;
        float card_w;
    };
    // Two cards need 300 + 8 + 300 = 608 and three need 3 * 300 + 2 * 8 = 916. So 620 holds two,
    // 928 holds three, and 607 falls back to one column that stays 300 wide. Below 300 the card
    // shrinks with the column, as at 280.
    const Case cases[] = {
        {620, 3, 2, 300},  // two memory cards and the quick-mods card: two columns, the third on a new row
        {620, 2, 2, 300}, {928, 3, 3, 300},  // room for three: all on one row
        {280, 3, 1, 280},                    // narrower than a card: one column as wide as the column
        {300, 2, 1, 300}, {607, 3, 1, 300},  // one pixel short of two cards and the gap
    };
    for (const Case& c : cases) {
        const SaveGrid g = save_grid_for(c.width, 8, c.cards);
        EXPECT_EQ(g.columns, c.columns) << c.width;
        EXPECT_FLOAT_EQ(g.card_w, c.card_w) << c.width;
    }
}

// Replaces the model's inspection callback so the block usage is known in advance. It returns 0
// for a null or missing path and 1 for a file that exists; the record is zeroed first, so a
// refused path leaves it empty rather than half filled.
int fake_inspect(const char* path, TrenloLauncherCMemcard* out)
{
    // A card this test formatted reads as formatted; its blocks in use come from the file name.
    std::memset(out, 0, sizeof *out);
    if (!path || !fs::exists(path))
        return 0;
    out->formatted = 1;
    out->bytes_read = static_cast<i32>(fs::file_size(path));
    // block_used counts from zero while the panel counts blocks from one: indexes 0, 2 and 5 are
    // blocks 1, 3 and 6. That gives the "3 / 15" text and the lit squares the grid test looks for.
    if (std::strstr(path, "used136"))
        out->block_used[0] = out->block_used[2] = out->block_used[5] = 1;
    return 1;
}

TEST(LauncherSavePanel, TheGridNamesGaugesAndFadesTheCards)
{
    TempDir dir;
    Game g;
    g.m->memcard_inspect = fake_inspect;
    const std::string used = (dir.path / "used136.mcd").string();
    // The file has to exist on disk, because fake_inspect returns 0 for a path that does not. Its
    // name carries "used136", which selects the three used blocks.
    ASSERT_GE(launcher_model_new_memcard(g.m.get(), 0, used.c_str()), 0);
    // The second slot covers two cases at once: an empty path, which must fall back to the slot's
    // name, and a disabled card, whose gauge must be faded.
    g.m->settings.memcard_path[1][0] = '\0';
    g.m->settings.memcard_enabled[0] = 1;
    g.m->settings.memcard_enabled[1] = 0;
    g.m->quick_mods_card = true;
    Ui ui(ImVec2(620, 900));
    // The gap is fixed here because the positions below depend on it: the second card starts 300 +
    // 8 = 308 to the right of the first, and 620 leaves no room for a third.
    ui.theme.space_s = 8;
    const std::string text = ui.settled([&] { panel_save_draw(g.m.get(), ui.theme); });

    ImGuiWindow *c0 = child("mcc0"), *c1 = child("mcc1"), *c2 = child("mcc2");
    ASSERT_TRUE(c0 && c1 && c2);
    EXPECT_FLOAT_EQ(c0->Size.x, 300);
    EXPECT_FLOAT_EQ(c0->Pos.y, c1->Pos.y);
    EXPECT_FLOAT_EQ(c1->Pos.x - c0->Pos.x, 308);
    EXPECT_GT(c2->Pos.y, c0->Pos.y + c0->Size.y);  // the quick-mods card on a second row
    EXPECT_FLOAT_EQ(c2->Size.y, 250);

    EXPECT_TRUE(contains(text, "used136.mcd"));
    EXPECT_TRUE(contains(text, "Memory Card 2"));  // an empty path names the slot
    EXPECT_TRUE(contains(text, "3 / 15"));
    EXPECT_TRUE(contains(text, "0 / 15"));

    // The gauge of the first card: accent squares at blocks 1, 3 and 6 only.
    ImGuiWindow* card = child("mcp0");
    ASSERT_NE(card, nullptr);
    const ImVec2 origin = card->ContentRegionRect.Min;
    const float cw = card->ContentRegionRect.GetWidth();
    // The gauge is 15 squares with 14 gaps of 4 between them, hence the 56. A square is at most 18
    // wide, which needs a region of 15 * 18 + 56 = 326; in a region of 281 it is (281 - 56) / 15 =
    // 15. These numbers have to follow the panel's own layout.
    const float l = std::min(18.0f, (cw - 56.0f) / 15.0f);
    const float gauge_y = origin.y + 108.0f + 14.0f;
    const ImU32 accent = launcher_theme_u32(ui.theme.accent);
    std::vector<int> lit;
    for (int j = 0; j < 15; ++j) {
        // Square j starts j * (l + 4) from the left edge. With l = 15, block 3 is j = 2, so its
        // centre lies 2 * 19 + 7.5 = 45.5 from the origin.
        const ImVec2 centre(origin.x + j * (l + 4.0f) + l / 2, gauge_y + l / 2);
        // A square counts as lit when an accent vertex lies within it, with half a pixel of
        // tolerance for rounding. The break records a square once although several of its vertices
        // match.
        for (const ImDrawVert& v : card->DrawList->VtxBuffer)
            if (v.col == accent && std::abs(v.pos.x - centre.x) <= l / 2 + 0.5f &&
                std::abs(v.pos.y - centre.y) <= l / 2 + 0.5f) {
                lit.push_back(j + 1);
                break;
            }
    }
    EXPECT_EQ(lit, (std::vector<int>{1, 3, 6}));

    // The disabled second card draws its gauge outlines at 40 % of the border's alpha.
    ImGuiWindow* off = child("mcp1");
    ASSERT_NE(off, nullptr);
    // The second argument scales the alpha, so this is the border colour at 40 %. Vertices carry
    // packed colours, which is why the comparison is made on the packed value.
    const ImU32 faded = launcher_theme_u32(ui.theme.border, 0.4f);
    const ImU32 full = launcher_theme_u32(ui.theme.border);
    const float off_gauge_y = off->ContentRegionRect.Min.y + 108.0f + 14.0f;
    bool saw_faded = false, saw_full = false;
    // Only vertices in the gauge's own height, plus one pixel on each side, are examined.
    // Border-coloured vertices elsewhere in the card would otherwise decide the result. The square
    // size l is taken over from the first card, as both cards are equally wide.
    for (const ImDrawVert& v : off->DrawList->VtxBuffer)
        if (v.pos.y >= off_gauge_y - 1 && v.pos.y <= off_gauge_y + l + 1) {
            saw_faded |= v.col == faded;
            // If the theme's border packs to the same value at both alphas, the two cannot be told
            // apart, so full strength is then not counted as seen.
            saw_full |= v.col == full && faded != full;
        }
    EXPECT_TRUE(saw_faded);
    EXPECT_FALSE(saw_full);
}

TEST(LauncherSavePanel, NewMakesAFormattedCardAndRefusesAnExistingName)
{
    TempDir dir;
    Game g;
    const std::string path = (dir.path / "fresh.mcd").string();
    EXPECT_GE(save_new_card(g.m.get(), 1, path.c_str()), 0);
    EXPECT_EQ(fs::file_size(path), 128u * 1024u);
    EXPECT_STREQ(g.m->settings.memcard_path[1], path.c_str());
    {
        // Opening with both in and out keeps the existing contents. With out alone the file would
        // be truncated, and the later checks on its size and marker would fail for a reason
        // unrelated to save_new_card.
        std::ofstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(0x2000);
        f.write("SAVE", 4);
    }
    // Emptied so that the file name found in the text below must come from the refused second call
    // and not from the first.
    g.m->error_text[0] = '\0';
    EXPECT_EQ(save_new_card(g.m.get(), 1, path.c_str()), LAUNCHER_MEMCARD_FORMAT_FAILED);
    EXPECT_TRUE(contains(g.m->error_text, "fresh.mcd"));
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), 128u * 1024u);
    EXPECT_EQ(bytes.substr(0x2000, 4), "SAVE");  // the second press left the card as it was
}

// "New" proposes a card beside the slot's card named by the game id, and the built-in browser offers that
// name: never the disc's own path, which it used to fill in as the card's file name.
TEST(LauncherSavePanel, NewProposesACardNamedByTheGameNeverTheDisc)
{
    TempDir dir;
    Game g;
    const std::string disc = (dir.path / "game.cue").string();
    std::ofstream(disc) << "FILE \"game.bin\" BINARY\n";
    std::snprintf(g.m->rom_path, sizeof g.m->rom_path, "%s", disc.c_str());
    // Slot 0 has a card in "cards" while slot 1 has none, yet slot 1 is the one asked for. The
    // proposal must then take its folder from the other slot's card.
    std::snprintf(g.m->settings.memcard_path[0], sizeof g.m->settings.memcard_path[0], "%s",
                  (dir.path / "cards" / "card1.mcd").string().c_str());
    g.m->settings.memcard_path[1][0] = '\0';
    fs::create_directories(dir.path / "cards");
    EXPECT_EQ(save_new_card_proposal(g.m.get(), 1), (dir.path / "cards" / "card2.mcd").string()) << "no disc known";
    // The serial becomes a prefix of the file name: "card2.mcd" turns into "SLUS-00001_card2.mcd".
    // The 2 is the slot index 1 counted from one.
    std::snprintf(g.m->disc_serial, sizeof g.m->disc_serial, "SLUS-00001");
    const std::string proposal = save_new_card_proposal(g.m.get(), 1);
    EXPECT_EQ(proposal, (dir.path / "cards" / "SLUS-00001_card2.mcd").string());

    // The first round starts from the full proposal, so the browser opens in its folder and keeps
    // the whole path as the file name. The second starts with no path: the browser opens in the
    // disc's folder, but the file name must stay empty.
    for (const std::string& start : {proposal, std::string()}) {
        PickRequest request;
        request.kind = PICK_SAVE_FILE;
        request.start_path = start;
        open_builtin_picker(g.m.get(), std::move(request));
        EXPECT_EQ(std::string(g_picker.file_name), start) << "the disc's path is no card name";
        EXPECT_EQ(fs::path(g_picker.directory), start.empty() ? dir.path : dir.path / "cards");
        // The picker is global state that outlives the loop, so it is put back to its defaults
        // before the next round and the tests that follow.
        g_picker = {};
    }
}

TEST(LauncherSavePanel, CardNamesAndBlockCounts)
{
    char name[40];
    save_card_name("", 0, name, sizeof name);
    EXPECT_STREQ(name, "Memory Card 1");
    save_card_name(nullptr, 1, name, sizeof name);
    EXPECT_STREQ(name, "Memory Card 2");
    // Both separators end a folder part, whatever the host uses: the name is what follows the last
    // backslash here and the last slash below. A null or empty path gives the slot's name, counted
    // from one.
    save_card_name("C:\\cards\\epsxe000.mcr", 0, name, sizeof name);
    EXPECT_STREQ(name, "epsxe000.mcr");
    save_card_name("/cards/a.mcd", 1, name, sizeof name);
    EXPECT_STREQ(name, "a.mcd");
    EXPECT_EQ(save_blocks_used(0), 0);
    EXPECT_EQ(save_blocks_used((1u << 1) | (1u << 3) | (1u << 6)), 3);
    EXPECT_EQ(save_blocks_used(0xFFFFu), 15);  // bit 0 is no block
}

// Tells whether every character is complete. The lead byte gives the length: 0xE2 >> 4 is 14, so
// three bytes follow that pattern, and each later byte must have the form 10xxxxxx. A continuation
// byte in lead position, such as 0x82, yields length 0 and fails.
bool valid_utf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Besides a bad lead byte this catches a character cut off at the end of the string, and
        // it keeps the loop below from reading past the end.
        if (!n || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

TEST(LauncherSavePanel, ASaveNameIsCutAtItsEndInWholeCharacters)
{
    Ui ui;
    // The widths are measured inside a frame because CalcTextSize needs the current font, which
    // ImGui sets when a frame begins.
    ui.frame([&] {
        const std::string ellipsis = "\xE2\x80\xA6";
        char out[160];
        EXPECT_STREQ(elide_right("game.srm", 500.0f, out, sizeof out), "game.srm");
        // Half a pixel more than "game" with the ellipsis: enough to absorb rounding but not to
        // fit another character, so exactly four letters must remain.
        const float limit = ImGui::CalcTextSize(("game" + ellipsis).c_str()).x + 0.5f;
        EXPECT_EQ(std::string(elide_right("game_save_long.srm", limit, out, sizeof out)), "game" + ellipsis);
        // When not even the ellipsis fits, it is still returned alone, although it is wider than
        // the limit.
        EXPECT_EQ(std::string(elide_right("abc", 0.5f, out, sizeof out)), ellipsis);
        // A name of three-byte characters: every width gives valid text that starts like the name.
        const std::string name = "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.srm";
        // The widths run from far too narrow to just past the whole name in steps of two pixels,
        // so many cuts would fall inside a three-byte character if the function counted bytes.
        for (float w = 2.0f; w < ImGui::CalcTextSize(name.c_str()).x + 6.0f; w += 2.0f) {
            const std::string r = elide_right(name.c_str(), w, out, sizeof out);
            ASSERT_TRUE(valid_utf8(r)) << "at " << w;
            // A bare ellipsis has no prefix to compare and the whole name has no ellipsis. For all
            // other results the bytes before the ellipsis must equal the start of the name.
            if (r != ellipsis && r != name) {
                EXPECT_EQ(name.compare(0, r.size() - ellipsis.size(), r, 0, r.size() - ellipsis.size()), 0);
            }
        }
    });
}

// ---- Settings view ----

float two_column_threshold(const LauncherTheme& theme)
{
    // Each half must hold the gaps, the widest label and a 150-wide control.
    const float t = ImGui::CalcTextSize("Affine background smoothing").x;
    // Two halves plus the gap between them. With space_m = 12 and a label 180 wide, each half
    // needs 36 + 180 + 150 = 366, and the threshold is 2 * 366 + 12 = 744.
    return 2.0f * (3.0f * theme.space_m + t + 150.0f) + theme.space_m;
}

TEST(LauncherSettingsView, TwoColumnsFromExactlyTheWidestRowOneBelow)
{
    Game g;
    for (int less : {0, 1}) {
        // The threshold depends on the font and theme, so a throwaway interface runs one empty
        // frame to make them measurable. The real window can then be created at the exact width
        // under test.
        Ui probe;
        probe.frame([] {});
        const float a = two_column_threshold(probe.theme) - static_cast<float>(less);
        Ui ui(ImVec2(a, 2000));
        ui.settled([&] { draw_settings_view(g.m.get(), ui.theme); });
        ImGuiWindow *l = child("set_l"), *r = child("set_r");
        ASSERT_TRUE(l && r);
        // At the threshold the panels sit side by side, one gap apart and level at the top. One
        // pixel less and the same gap separates them vertically, with equal left edges.
        if (less == 0) {
            EXPECT_TRUE(g_settings_two_col);
            EXPECT_FLOAT_EQ(l->Pos.y, r->Pos.y);
            EXPECT_FLOAT_EQ(r->Pos.x, l->Pos.x + l->Size.x + ui.theme.space_m);
        } else {
            EXPECT_FALSE(g_settings_two_col);
            EXPECT_FLOAT_EQ(l->Pos.x, r->Pos.x);
            EXPECT_FLOAT_EQ(r->Pos.y, l->Pos.y + l->Size.y + ui.theme.space_m);
        }
    }
}

TEST(LauncherSettingsView, ThePsxPanelsStackUnderAudioAndACoreGameGetsFixedPanels)
{
    Game g("PLAYSTATION", [](TrenloLauncherCGameInfo& i) { i.uses_bios = 1; });
    g.m->uses_bios = true;
    g.m->player_count = 4;
    Ui ui(ImVec2(1200, 3000));
    ui.settled([&] { draw_settings_view(g.m.get(), ui.theme); });
    ASSERT_TRUE(g_settings_two_col);
    ImGuiWindow *l = child("set_l"), *r = child("set_r");
    ASSERT_TRUE(l && r);
    // This game offers nothing beyond the window scale, and the audio page nothing beyond the volume.
    EXPECT_FLOAT_EQ(l->Size.y, 240);
    EXPECT_FLOAT_EQ(r->Size.y, 240);
    // Carries the bottom edge of the previous panel down the right column. Each panel must start
    // one space_m below it, so the check covers the order as well as the gaps.
    float below = r->Pos.y + r->Size.y;
    for (const char* id : {"set_r_input", "set_r_system", "set_r_hotkeys"}) {
        ImGuiWindow* w = child(id);
        // The input panel depends on the game, so the registry is asked whether it is available.
        // When it is not, the panel is skipped and "below" stays put, which means the next one
        // must close the gap.
        if (!std::strcmp(id, "set_r_input") && !launcher_panel_available(launcher_panel_find("input"), g.m.get()))
            continue;
        ASSERT_NE(w, nullptr) << id;
        EXPECT_FLOAT_EQ(w->Pos.x, r->Pos.x) << id;
        EXPECT_FLOAT_EQ(w->Pos.y, below + ui.theme.space_m) << id;
        below = w->Pos.y + w->Size.y;
    }
}

// ---- Smaller panels ----

TEST(LauncherSmallPanels, TheSystemPanelWithoutAChosenBios)
{
    Game g;
    g.m->settings.bios_path[0] = '\0';
    Ui ui(ImVec2(600, 800));
    std::string text = ui.settled([&] { panel_system_draw(g.m.get(), ui.theme); });
    EXPECT_TRUE(contains(text, "VideDOZU"));
    EXPECT_TRUE(contains(text, "Use VideDOZU"));
    // The disabled button still explains itself: find it and rest the pointer on it.
    bool explained = false;
    ImGuiWindow* panel = child("system");
    ASSERT_NE(panel, nullptr);
    // The button's height is not known to the test, so the pointer moves down the panel in steps
    // of 4 until the tooltip appears. Its x lies 10 pixels past the "BIOS" label and the label
    // gap, over the control.
    for (float y = panel->Pos.y; y < panel->Pos.y + panel->Size.y && !explained; y += 4) {
        ImGui::GetIO().MousePos =
            ImVec2(panel->ContentRegionRect.Min.x + ImGui::CalcTextSize("BIOS").x + ui.theme.space_m + 10, y);
        ui.frame([&] { panel_system_draw(g.m.get(), ui.theme); });
        explained = tooltip_says("VideDOZU is already selected.");
    }
    EXPECT_TRUE(explained);
}

TEST(LauncherSmallPanels, ARefusedBiosPickKeepsTheOldOneAndSaysWhyInWarn)
{
    Game g;
    // This is the state a refused pick leaves behind: the old path and its valid flag remain, with
    // the rejection flag and message beside them. Drawing must show both and change neither.
    std::strcpy(g.m->settings.bios_path, "/bios/usable.bin");
    g.m->bios_ok = true;
    g.m->bios_rejected = true;
    std::strcpy(g.m->bios_message, "kivrel: launcher: that file is not a BIOS image");
    Ui ui(ImVec2(600, 800));
    const std::string text = ui.settled([&] { panel_system_draw(g.m.get(), ui.theme); });
    EXPECT_TRUE(contains(text, "/bios/usable.bin"));
    EXPECT_TRUE(contains(text, "that file is not a BIOS image"));
    EXPECT_STREQ(g.m->settings.bios_path, "/bios/usable.bin");
    const ImU32 warn = launcher_theme_u32(ui.theme.warn);
    // The text log holds no colours, so the warning is recognised by any vertex of the panel that
    // carries the theme's warn colour.
    bool warned = false;
    for (const ImDrawVert& v : child("system")->DrawList->VtxBuffer)
        warned |= v.col == warn;
    EXPECT_TRUE(warned);
}

TEST(LauncherSmallPanels, ThePsxHotkeysAreExactlyItsEight)
{
    Game g;
    std::vector<std::string> names;
    // Bit i of the mask stands for hotkey i. Collecting the names of all set bits, instead of
    // testing for the expected ones, makes an extra hotkey fail the comparison too.
    const unsigned mask = launcher_hotkeys_shown(g.m.get());
    for (int i = 0; i < 18; ++i)
        if (mask & (1u << i))
            names.push_back(launcher_hotkey_name(i));
    EXPECT_EQ(names, (std::vector<std::string>{"Fullscreen", "Fast-forward", "Volume up", "Volume down", "FPS readout",
                                               "Rewind", "Save states menu", "Fast-forward toggle"}));
    Ui ui(ImVec2(900, 800));
    const std::string text = ui.settled([&] { panel_hotkeys_draw(g.m.get(), ui.theme); });
    // Each search starts where the last name ended, so the panel must list the names in this
    // order. It also keeps the later "Fast-forward toggle" from being satisfied by the earlier
    // "Fast-forward" row.
    size_t last = 0;
    for (const std::string& n : names) {
        const size_t p = text.find(n, last);
        ASSERT_NE(p, std::string::npos) << n;
        last = p + n.size();
    }
    EXPECT_FALSE(contains(text, "Reset"));
    EXPECT_FALSE(contains(text, "Toggle renderer"));

    // Without a profile: hotkeys 0 to 10; a solar game adds its three.
    g.m->profile = nullptr;
    // 0x7FF has bits 0 to 10 set, and 0x3800 adds bits 11, 12 and 13.
    EXPECT_EQ(launcher_hotkeys_shown(g.m.get()), 0x7FFu);
    g.info.solar_offered = 1;
    EXPECT_EQ(launcher_hotkeys_shown(g.m.get()), 0x7FFu | 0x3800u);
}

// ---- Video page ----

TEST(LauncherVideoPage, OnlyIntegerScalingGivesTheCompactPage)
{
    Game g("PLAYSTATION", [](TrenloLauncherCGameInfo& i) { i.integer_scale_offered = 1; });
    g.m->settings.scale = 0;
    Ui ui(ImVec2(700, 1200));
    const std::string text = ui.settled([&] { draw_display_controls(g.m.get(), ui.theme); });
    ASSERT_NE(at(text, "Window scale"), std::string::npos);
    EXPECT_LT(at(text, "Window scale"), at(text, "Fullscreen"));
    EXPECT_LT(at(text, "Fullscreen"), at(text, "Integer scaling"));
    // Searching from the row's label onward keeps a "1x" printed earlier on the page from
    // satisfying the check.
    EXPECT_NE(text.find("1x", at(text, "Window scale")), std::string::npos);  // 0 previews as 1x
    for (const char* absent : {"Window size", "Renderer", "Internal resolution", "Supersampling"})
        EXPECT_FALSE(contains(text, absent)) << absent;
}

TEST(LauncherVideoPage, AntialiasingOffShowsNearestForVideoAndTwoXRestoresIt)
{
    Game g("PLAYSTATION", [](TrenloLauncherCGameInfo& i) {
        i.aa_offered = 1;
        i.fmv_filter_offered = 1;
    });
    Ui ui(ImVec2(700, 1200));
    g.m->settings.aa = 0;
    // The stored filter stays 3 throughout. With antialiasing off the page shows "Nearest" in its
    // place, and once antialiasing is 2 the stored choice must be visible again.
    g.m->settings.fmv_filter = 3;
    std::string text = ui.settled([&] { draw_display_controls(g.m.get(), ui.theme); });
    EXPECT_NE(text.find("Nearest", at(text, "FMV filtering")), std::string::npos);
    g.m->settings.aa = 2;
    text = ui.settled([&] { draw_display_controls(g.m.get(), ui.theme); });
    const std::string own = launcher_model_fmv_filter_label(g.m.get());
    EXPECT_NE(text.find(own, at(text, "FMV filtering")), std::string::npos);
    // The expected label comes from the model. If that label were "Nearest" itself, its absence
    // could not be demanded, so the second check applies only to a different one.
    if (own != "Nearest") {
        EXPECT_EQ(text.find("Nearest", at(text, "FMV filtering")), std::string::npos);
    }
}

TEST(LauncherVideoPage, TheFirstRendererHidesInterpolation)
{
    Game g("PLAYSTATION", [](TrenloLauncherCGameInfo& i) { i.frame_interp_offered = 1; });
    Ui ui(ImVec2(700, 1200));
    for (int renderer : {0, 1}) {
        g.m->settings.renderer = renderer;
        // Interpolation is switched on in both rounds, so the rows disappear because of renderer 0
        // and not because the setting is off.
        g.m->settings.frame_interp = 1;
        const std::string text = ui.settled([&] { draw_display_controls(g.m.get(), ui.theme); });
        EXPECT_EQ(contains(text, "Frame interpolation"), renderer != 0) << renderer;
        EXPECT_EQ(contains(text, "Presentation target"), renderer != 0) << renderer;
    }
}

// A mod provider with one enabled feature that needs vsync off.
i32 one_feature(void*) { return 1; }
// The index is ignored because one_feature reports a single feature. A return of 1 tells the
// caller that the record was filled in.
i32 vsync_feature(void*, i32, TrenloLauncherCModFeature* out)
{
    std::strcpy(out->id, "flicker_fix");
    std::strcpy(out->name, "Flicker fix");
    out->enabled = 1;
    out->vsync_off = 1;
    return 1;
}

TEST(LauncherVideoPage, AModForcingVsyncOffLocksTheRowInBothVariants)
{
    // Value-initialised, so the callbacks not set here are null. It lives outside the loop because
    // the model of each round keeps a pointer to it.
    TrenloLauncherCModProvider provider{};
    provider.feature_count = one_feature;
    provider.feature_get = vsync_feature;
    for (int full : {0, 1}) {
        // Neither lambda captures anything, so both convert to one function pointer type and can
        // share a conditional expression. A capture in either of them would stop this from
        // compiling.
        Game g("PLAYSTATION", full ? [](TrenloLauncherCGameInfo& i) {
            i.vsync_modes_offered = 1;
            i.skip_fmv_offered = 1;
        }
                                   : [](TrenloLauncherCGameInfo& i) { i.vsync_modes_offered = 1; });
        g.m->mod_provider = &provider;
        Ui ui(ImVec2(700, 1200));
        const std::string text = ui.settled([&] { draw_display_controls(g.m.get(), ui.theme); });
        EXPECT_TRUE(contains(text, "Off while this mod is on: Flicker fix")) << full;
        EXPECT_EQ(child("##vsync_mode"), nullptr);
    }
}

TEST(LauncherVideoPage, EveryControlKeepsItsMinimumAndTheLabelGapWhenNarrow)
{
    Ui ui(ImVec2(200, 600));
    // In a window 200 wide the first request, 40, is raised to 150, while the second, 300, is
    // reduced for lack of room and stops at 150. The wide window further down shows that 300 is
    // granted when it fits.
    float widths[3] = {};
    ui.frame([&] {
        widths[0] = settings_control_width("Affine background smoothing", ui.theme, 40);
        widths[1] = settings_control_width("VSync", ui.theme, 300);
        widths[2] = vsync_combo_w(ui.theme);
    });
    EXPECT_FLOAT_EQ(widths[0], 150);
    EXPECT_FLOAT_EQ(widths[1], 150);  // a wide one shrinks to the room left, but not below 150
    EXPECT_FLOAT_EQ(widths[2], 150);
    // The control then starts at least the label gap after its label.
    float label_end = 0, control_x = 0;
    // The label's end is computed from the cursor before the row begins, and the control's start
    // is read from the cursor after it. The final comparison allows 0.01 for floating-point
    // rounding.
    ui.frame([&] {
        const float x0 = ImGui::GetCursorScreenPos().x;
        label_end = x0 + ImGui::CalcTextSize("Affine background smoothing").x;
        row_label_right("Affine background smoothing", ui.theme, 150);
        control_x = ImGui::GetCursorScreenPos().x;
        ImGui::NewLine();
    });
    EXPECT_GE(control_x - label_end, ui.theme.space_m - 0.01f);

    Ui wide(ImVec2(700, 600));
    float roomy = 0;
    wide.frame([&] { roomy = settings_control_width("VSync", wide.theme, 300); });
    EXPECT_FLOAT_EQ(roomy, 300);
}

// ---- Audio page ----

TEST(LauncherAudioPage, ThePsxPageStartsWithVolumeOthersWithTheRate)
{
    Game psx;
    Ui ui(ImVec2(700, 800));
    std::string text = ui.settled([&] { draw_audio_controls(psx.m.get(), ui.theme); });
    EXPECT_FALSE(contains(text, "Sample rate"));
    // Comparing with the first character that is neither a space nor a line break proves that
    // nothing at all is printed before the volume row.
    EXPECT_EQ(at(text, "Volume"), text.find_first_not_of(" \n"));  // the first row under the heading
    EXPECT_FALSE(contains(text, "LOCALIZATION"));                  // no languages, no heading

    Game other("SUPER NINTENDO");
    text = ui.settled([&] { draw_audio_controls(other.m.get(), ui.theme); });
    ASSERT_NE(at(text, "Sample rate"), std::string::npos);
    EXPECT_LT(at(text, "Sample rate"), at(text, "Volume"));
}

TEST(LauncherAudioPage, TheRateCyclesThroughItsFourAndAnUnlistedOneStepsTo32000)
{
    Game g("SUPER NINTENDO");
    struct Case {
        i32 from, to;
    };
    // The four listed rates form the ring 44100, 48000, 32040, 32000 and back to 44100. A rate
    // outside the ring, such as 22050, enters it at 32000.
    for (const Case& c :
         {Case{44100, 48000}, Case{48000, 32040}, Case{32040, 32000}, Case{32000, 44100}, Case{22050, 32000}}) {
        g.m->settings.audio_freq = c.from;
        launcher_model_cycle_freq(g.m.get());
        EXPECT_EQ(g.m->settings.audio_freq, c.to) << c.from;
    }
}

// Rests on the volume row's "+" or "-" and clicks it; the row's buttons are 32 wide at its right end.
void click_volume(Ui& ui, LauncherModel* m, bool plus)
{
    // The window "pg" can be looked up only after a frame has drawn it, hence the frame before the
    // lookup.
    ImGuiWindow* pg = nullptr;
    ui.frame([&] { draw_audio_controls(m, ui.theme); });
    pg = ImGui::FindWindowByName("pg");
    const float right = pg->Pos.x + pg->Size.x;
    // The control is 150 wide with a button of 32 at each end, so a button's centre is 16 from its
    // edge. With the right edge at 600, plus is at 584 and minus at 600 - 150 + 16 = 466.
    const float x = plus ? right - 16 : right - 150 + 16;
    // The volume row is the first row after the heading on this console.
    for (float y = 0; y < 200; y += 3) {
        // Moves the pointer down in steps of 3 and clicks the first item that reports itself as
        // hovered. This relies on the volume row being the topmost interactive one at that x;
        // another control above it would be clicked instead.
        ImGui::GetIO().MousePos = ImVec2(x, y);
        ui.frame([&] { draw_audio_controls(m, ui.theme); });
        if (GImGui->HoveredId != 0) {
            ui.click(ImVec2(x, y), [&] { draw_audio_controls(m, ui.theme); });
            return;
        }
    }
    ADD_FAILURE() << "no volume button found";
}

TEST(LauncherAudioPage, TheVolumeButtonsStepByFiveWithinZeroToHundred)
{
    struct Case {
        i32 from;
        bool plus;
        i32 to;
    };
    // The first two cases sit at the limits: 0 - 5 stays at 0, and 98 + 5 = 103 is held at 100.
    // The other two show the plain step of 5 in each direction.
    for (const Case& c : {Case{0, false, 0}, Case{98, true, 100}, Case{50, true, 55}, Case{50, false, 45}}) {
        Game g;
        g.m->settings.volume = c.from;
        Ui ui(ImVec2(600, 600));
        click_volume(ui, g.m.get(), c.plus);
        EXPECT_EQ(g.m->settings.volume, c.to) << c.from << (c.plus ? " +" : " -");
    }
}

TEST(LauncherAudioPage, TheDeviceComboListsTheModelsDevicesAfterTheDefault)
{
    Game g;
    std::strcpy(g.m->audio_devices[0], "Speakers");
    // An empty name between two real ones. Because it must be left out, the items are the default,
    // Speakers and Headset; if it were listed, the third item would no longer be Headset.
    g.m->audio_devices[1][0] = '\0';
    std::strcpy(g.m->audio_devices[2], "Headset");
    g.m->audio_device_count = 3;
    Ui ui(ImVec2(600, 600));
    std::string text = ui.settled([&] { draw_audio_controls(g.m.get(), ui.theme); });
    EXPECT_TRUE(contains(text, "Output device"));
    EXPECT_TRUE(contains(text, "(system default)"));  // the preview for an empty choice
    // Open the combo and pick its third item: the default, then the devices in order, the empty name left out.
    ImGuiWindow* pg = ImGui::FindWindowByName("pg");
    const float x = pg->Pos.x + pg->Size.x - 20;
    // The combo's own id is compared during the sweep, so other controls in the same column, such
    // as the volume buttons, are passed over without a click.
    const ImGuiID combo = pg->GetID("##audiodev");
    ImGuiWindow* popup = nullptr;
    for (float y = 0; y < 300 && !popup; y += 3) {
        ImGui::GetIO().MousePos = ImVec2(x, y);
        ui.frame([&] { draw_audio_controls(g.m.get(), ui.theme); });
        if (GImGui->HoveredId != combo)
            continue;
        ui.click(ImVec2(x, y), [&] { draw_audio_controls(g.m.get(), ui.theme); });
        if (!GImGui->OpenPopupStack.empty())
            popup = GImGui->OpenPopupStack.back().Window;
    }
    ASSERT_NE(popup, nullptr);
    // A popup sizes itself on a hidden first frame.
    ui.frame([&] { draw_audio_controls(g.m.get(), ui.theme); });
    ui.frame([&] { draw_audio_controls(g.m.get(), ui.theme); });
    // An item takes a text line plus the item spacing. With a line of 13 and a spacing of 4 a row
    // is 17, so the click lands 2 * 17 + 8.5 - 2 = 40.5 below the popup's padding, inside the
    // third item, which spans 34 to 51.
    const float row = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 third(popup->Pos.x + 20, popup->Pos.y + ImGui::GetStyle().WindowPadding.y + 2 * row + row / 2 - 2);
    ui.click(third, [&] { draw_audio_controls(g.m.get(), ui.theme); });
    EXPECT_STREQ(g.m->settings.audio_device, "Headset");
}

// ---- Shader presets ----

class ShaderTree : public ::testing::Test {
protected:
    TempDir exe;
    fs::path shaders;
    void SetUp() override
    {
        // Makes the temporary directory count as the executable's folder, so the preset functions
        // scan this tree and resolve relative paths against it instead of the real assets.
        platform_set_executable_folder_override(exe.path.string());
        shaders = exe.path / "assets" / "shaders";
        fs::create_directories(shaders);
    }
    void TearDown() override { platform_set_executable_folder_override(""); }
    // Parent folders are created first because ofstream does not create them and would fail
    // silently. The contents are a placeholder: these tests depend on names and paths.
    void write(const fs::path& relative)
    {
        fs::create_directories((shaders / relative).parent_path());
        std::ofstream(shaders / relative) << "// preset\n";
    }
    // Rescans the folder and returns the names in the order of g_shader_presets, so comparing the
    // whole vector also checks the sorting.
    std::vector<std::string> names()
    {
        refresh_shader_presets();
        std::vector<std::string> out;
        for (const ShaderPresetEntry& e : g_shader_presets)
            out.push_back(e.name);
        return out;
    }
};

TEST_F(ShaderTree, NamesComeFromThePathAndHiddenFoldersAreSkippedAtAnyDepth)
{
    // Folder and file name join into one label: slashes, dashes and underscores become spaces and
    // each word starts with a capital, while existing capitals stay. The extension matches in
    // either case. Names starting with a dot or an underscore are left out, as is the .txt file.
    write("CRT/Geom-Deluxe.GLSLP");
    write("crt-royale.glslp");
    write("handheld/lcd_grid.glsl");
    write("_drafts/wip.glsl");
    write("deep/er/_drafts/wip.glsl");
    write("deep/.git/hooks.glsl");
    write(".hidden.glslp");
    write("notes.txt");
    EXPECT_EQ(names(), (std::vector<std::string>{"CRT Geom Deluxe", "Crt Royale", "Handheld Lcd Grid"}));
    EXPECT_EQ(g_shader_presets[0].path, (shaders / "CRT/Geom-Deluxe.GLSLP").string());
}

TEST_F(ShaderTree, AMissingFolderOrALinkLoopEndsTheWalkCleanly)
{
    write("loop/a.glsl");
    // The link points back at its own parent, so a walk that followed it would go down
    // loop/again/again without end. The file must be listed once.
    fs::create_directory_symlink(shaders / "loop", shaders / "loop" / "again");
    EXPECT_EQ(names(), (std::vector<std::string>{"Loop A"}));
    fs::remove_all(shaders);
    EXPECT_TRUE(names().empty());
}

TEST_F(ShaderTree, TwoSpellingsOfOneFileBothMatch)
{
    write("crt.glslp");
    const std::string real = (shaders / "crt.glslp").string();
    fs::create_symlink(shaders / "crt.glslp", shaders / "alias.glslp");
    // The folder must exist for "sub/.." to resolve on disk; the system cannot step back out of a
    // directory that is not there.
    fs::create_directory(shaders / "sub");
    EXPECT_TRUE(shader_path_matches(real, (shaders / "sub/../crt.glslp").string().c_str()));
    EXPECT_TRUE(shader_path_matches(real, "assets/shaders/crt.glslp"));  // relative to the executable's folder
    EXPECT_TRUE(shader_path_matches((shaders / "alias.glslp").string(), real.c_str()));
    EXPECT_FALSE(shader_path_matches(real, ""));
    EXPECT_FALSE(shader_path_matches(real, "assets/shaders/gone.glslp"));
    refresh_shader_presets();
    // Counts how many listed presets match one stored path. The real file and its alias are
    // separate entries but the same file, so the count is 2, not 1.
    int selected = 0;
    for (const ShaderPresetEntry& e : g_shader_presets)
        selected += shader_path_matches(e.path, real.c_str());
    EXPECT_EQ(selected, 2);  // both entries show as selected
}

TEST_F(ShaderTree, APickedPresetIsStoredAgainstTheExecutableAndHoldsFromAnotherFolder)
{
    write("crt.glslp");
    refresh_shader_presets();
    ASSERT_EQ(g_shader_presets.size(), 1u);
    const std::string stored = shader_preset_stored_path(g_shader_presets[0].path);
    EXPECT_EQ(stored, "assets/shaders/crt.glslp");
    TempDir elsewhere;
    const fs::path before = fs::current_path();
    // The working folder is moved away from the executable's, so the stored relative path can
    // match only if it is resolved against the executable's folder.
    fs::current_path(elsewhere.path);
    EXPECT_TRUE(shader_path_matches(g_shader_presets[0].path, stored.c_str()));
    // A value stored relative to the working folder by an older start still matches from there.
    fs::create_directories(elsewhere.path / "old");
    std::ofstream(elsewhere.path / "old" / "w.glsl") << "x";
    EXPECT_TRUE(shader_path_matches((elsewhere.path / "old" / "w.glsl").string(), "old/w.glsl"));
    // The working folder belongs to the whole process. It is restored before "elsewhere" is
    // destroyed, because later code would otherwise run in a deleted directory.
    fs::current_path(before);
    // A preset outside the executable's folder is kept as it is.
    EXPECT_EQ(shader_preset_stored_path("/elsewhere/x.glsl"), "/elsewhere/x.glsl");
}

TEST_F(ShaderTree, AnEmptyFolderWithAStoredCustomPathPreviewsCustom)
{
    Game g("PLAYSTATION", [](TrenloLauncherCGameInfo& i) { i.shader_offered = 1; });
    // No preset file exists, so the stored path matches no entry and the row has to say "Custom".
    // Once the path is cleared, the same empty list must give "None".
    std::strcpy(g.m->settings.shader_path, "/shaders/mine.glsl");
    Ui ui(ImVec2(700, 600));
    const std::string text = ui.settled([&] { draw_shader_row(g.m.get(), ui.theme); });
    EXPECT_NE(text.find("Custom", at(text, "Shader")), std::string::npos);
    g.m->settings.shader_path[0] = '\0';
    const std::string none = ui.settled([&] { draw_shader_row(g.m.get(), ui.theme); });
    EXPECT_TRUE(contains(none, "None"));
    EXPECT_FALSE(contains(none, "Custom"));
}

// ---- Binding tables ----

// Centres of the glyphs drawn in `colour` in the last rendered frame (a glyph is a quad of four vertices of
// one colour), top to bottom.
std::vector<ImVec2> glyphs_in(ImU32 colour)
{
    std::vector<ImVec2> out;
    // Null until a frame has been rendered; the loop condition checks for that and the result is
    // then an empty list.
    ImDrawData* d = ImGui::GetDrawData();
    for (int l = 0; d && l < d->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = d->CmdLists[l]->VtxBuffer;
        for (int i = 0; i + 3 < v.Size;) {
            // Four neighbouring vertices of the colour are taken as one quad, and the centre is
            // the midpoint of opposite corners 0 and 2. Other shapes have other vertex counts, so
            // without a match the scan moves on by one vertex to find the next quad. A plain
            // filled rectangle has four vertices as well and is counted too.
            if (v[i].col == colour && v[i + 1].col == colour && v[i + 2].col == colour && v[i + 3].col == colour) {
                out.push_back(ImVec2((v[i].pos.x + v[i + 2].pos.x) / 2, (v[i].pos.y + v[i + 2].pos.y) / 2));
                i += 4;
            } else {
                ++i;
            }
        }
    }
    std::sort(out.begin(), out.end(), [](ImVec2 a, ImVec2 b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
    return out;
}

// The printable characters a window drew, in order, without spaces or line breaks, each with its centre: the
// text is read back from the glyphs' places in the font atlas (the page's text log leaves tooltips out and
// says nothing of where a text stands).
struct Glyphs {
    std::string text;
    // Grows in step with the text, one centre for each character, so an offset found in the text
    // is also the index here.
    std::vector<ImVec2> at;
    // The centre of the first glyph of `word` (no spaces), or (-1, -1).
    ImVec2 find(const char* word) const
    {
        const size_t i = text.find(word);
        return i == std::string::npos ? ImVec2(-1, -1) : at[i];
    }
};

// Reads a window's text back from its vertices. A missing window, or one not active in the last
// frame, gives an empty result; its old draw list would otherwise be mistaken for current text.
Glyphs glyphs_of(ImGuiWindow* window)
{
    Glyphs out;
    if (!window || !window->Active)
        return out;
    ImFont* font = ImGui::GetFont();
    const ImVector<ImDrawVert>& v = window->DrawList->VtxBuffer;
    for (int i = 0; i + 3 < v.Size;) {
        char found = 0;
        for (char c = '!'; c <= '~' && !found; ++c) {
            // The variant without fallback returns null for a character the font lacks. The
            // ordinary lookup would return the replacement glyph, and that could be taken for the
            // wrong character.
            const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
            // Exact comparison of floats works because drawing copies the glyph's atlas
            // coordinates into the vertices unchanged. Corners 0 and 2 are the top left and the
            // bottom right of the quad.
            if (g && g->U0 == v[i].uv.x && g->V0 == v[i].uv.y && g->U1 == v[i + 2].uv.x && g->V1 == v[i + 2].uv.y)
                found = c;
        }
        if (found) {
            out.text += found;
            out.at.push_back(ImVec2((v[i].pos.x + v[i + 2].pos.x) / 2, (v[i].pos.y + v[i + 2].pos.y) / 2));
        }
        i += found ? 4 : 1;
    }
    return out;
}

// Looks up ImGui's first tooltip window by its internal name. The result has no spaces, and it is
// empty while no tooltip is showing.
std::string tooltip_glyphs() { return glyphs_of(ImGui::FindWindowByName("##Tooltip_00")).text; }

// A game with its own key and config files in a temporary directory. Binding state kept outside
// the model is dropped before loading and again at the end, so one test's bindings do not reach
// the next.
struct BindPage {
    TempDir dir;
    Game g;
    // Members are initialised in the order they are declared, so this has to come after g, and the
    // two paths below after dir.
    LauncherModel* m = g.m.get();
    std::string keys = (dir.path / "keybinds.ini").string();
    std::string config = (dir.path / "config.ini").string();
    explicit BindPage(const char* key_file = "")
    {
        tlui_psx_binds_forget();
        tlui_pad_binds_release_all();
        // Without text no key file is written at all, so the page then loads from a path that does
        // not exist yet.
        if (key_file[0])
            std::ofstream(keys) << key_file;
        launcher_binds_load(m, config.c_str(), keys.c_str());
    }
    ~BindPage()
    {
        tlui_psx_binds_forget();
        tlui_pad_binds_release_all();
        g_launcher_config_path.clear();
        g_launcher_keybinds_path.clear();
    }
};

TEST(LauncherBindTables, AKeyBoundTwiceIsWarnedAboutOnBothCellsAndTheTooltipNamesTheOther)
{
    // The stick directions share the d-pad's keys by default; here they are unbound so that only K repeats.
    BindPage page("[player1]\ncross = K\ncircle = S, K\nls_up = None\nls_down = None\nls_left = None\n"
                  "ls_right = None\n");
    Ui ui(ImVec2(1100, 700));
    const auto draw = [&] { draw_binding_tables(page.m, ui.theme, 0); };
    const std::string text = ui.settled(draw);
    EXPECT_TRUE(contains(text, "KEYBOARD BINDINGS - PLAYER 1"));
    const std::vector<ImVec2> warned = glyphs_in(launcher_theme_u32(ui.theme.warn));
    // K is Cross's primary key and Circle's alternate, so exactly two glyphs may be in the warn
    // colour. Circle's other key, S, is used once and must stay plain.
    ASSERT_EQ(warned.size(), 2u) << "the K of Cross and the K of Circle's alternate, nothing else";
    EXPECT_LT(warned[0].y, warned[1].y) << "Cross sits above Circle";

    // Hovering Cross's K lists Circle, which holds the same key.
    ImGui::GetIO().MousePos = warned[0];
    ui.settled(draw);  // a tooltip takes its size on its first frame
    // Searching backwards from position 0 makes this a test of how the text begins. The expected
    // string has no spaces because glyphs_of drops them.
    EXPECT_EQ(tooltip_glyphs().rfind("Primarybind:KAlsoboundto:CircleClicktorebind", 0), 0u) << tooltip_glyphs();

    // A right click clears the alternate; then the warning goes.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = warned[1];
    // The button is held for one frame and released in the next, since ImGui recognises a click
    // from the change between frames.
    io.MouseDown[1] = true;
    ui.frame(draw);
    io.MouseDown[1] = false;
    ui.frame(draw);
    EXPECT_STREQ(page.m->key_label[0][1][5], "(unbound)");
    // The label array is indexed by player, slot, input, whereas this getter takes player, input,
    // slot. Both lines speak of player 0, input 5 (Circle), slot 1 (the alternate).
    EXPECT_EQ(tlui_psx_binds_get_slot(page.keys.c_str(), 0, 5, 1), 0);
    ui.frame(draw);
    EXPECT_TRUE(glyphs_in(launcher_theme_u32(ui.theme.warn)).empty());
}

TEST(LauncherBindTables, AnUnboundAlternateReadsADashAndAnUnboundPrimaryUnbound)
{
    BindPage page("[player1]\ncross = None\ncircle = S\n");
    Ui ui(ImVec2(1100, 700));
    const std::string text = ui.settled([&] { draw_binding_tables(page.m, ui.theme, 0); });
    EXPECT_TRUE(contains(text, "| Cross [ (unbound) ] [ - ] |")) << text;
    EXPECT_TRUE(contains(text, "| Circle [ S ] [ - ] |")) << text;
}

TEST(LauncherBindTables, APromptSaysWhatTheCaptureWantsAndTheListeningCellIsInTheAccent)
{
    BindPage page;
    Ui ui(ImVec2(1100, 700));
    const auto draw = [&] { draw_binding_tables(page.m, ui.theme, 0); };
    ui.settled(draw);
    // The page already draws some things in the accent colour, so the count before a capture is
    // the baseline; a listening cell must raise it.
    const size_t accent_before = glyphs_in(launcher_theme_u32(ui.theme.accent)).size();
    // Each case starts one kind of capture and names the prompt and the cell it must produce.
    // Input 6 is Cross and 5 is Circle; the last argument picks the primary slot 0 or the
    // alternate 1.
    const struct {
        const char* rule;
        void (*start)(LauncherModel*);
        const char* prompt;
        const char* cell;
    } cases[] = {
        {"a primary key", [](LauncherModel* m) { launcher_model_begin_capture_slot(m, 6, 0); },
         "Map a key to Cross (Esc cancels, Backspace unbinds)", "| Cross [ [ press... ] ] [ - ] |"},
        {"an alternate", [](LauncherModel* m) { launcher_model_begin_capture_slot(m, 5, 1); },
         "Map an alternate key / mouse button to Circle (Esc cancels, Backspace unbinds)",
         "| Circle [ S ] [ [ press... ] ] |"},
        {"the map-all walk", [](LauncherModel* m) { launcher_model_begin_map_all(m); },
         "Map a key to Up (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All", "| Up [ [ press... ] ] [ - ] |"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // Ends the capture left by the previous case, so each prompt belongs to the capture just
        // started.
        launcher_model_cancel_capture(page.m);
        c.start(page.m);
        const std::string text = ui.frame(draw);
        EXPECT_TRUE(contains(text, c.prompt)) << text;
        EXPECT_TRUE(contains(text, c.cell)) << text;
        EXPECT_GT(glyphs_in(launcher_theme_u32(ui.theme.accent)).size(), accent_before)
            << "the listening button is filled with the accent";
    }
    launcher_model_cancel_capture(page.m);
    EXPECT_FALSE(contains(ui.frame(draw), "Esc cancels"));
}

TEST(LauncherBindTables, AGamepadPlayerGetsThePadTableAndItsReleasePrompt)
{
    BindPage page;
    launcher_model_set_source(page.m, 0, LAUNCHER_SOURCE_GAMEPAD, 7, "Pad", "03aa");
    Ui ui(ImVec2(1100, 700));
    const auto draw = [&] { draw_binding_tables(page.m, ui.theme, 0); };
    EXPECT_TRUE(contains(ui.settled(draw), "GAMEPAD BINDINGS - PLAYER 1"));
    launcher_model_begin_pad_capture(page.m, 6);
    std::string text = ui.frame(draw);
    EXPECT_TRUE(contains(text, "Map an input to Cross (Esc cancels, Backspace unbinds)")) << text;
    EXPECT_TRUE(contains(text, "| Cross [ [ press a button... ] ] |")) << text;
    // The flag is set directly to reach the state in which the walk waits for a button to be let
    // go. The capture stays on Cross, and only the wording changes from pressing to releasing.
    page.m->map_all_pad_wait = true;
    text = ui.frame(draw);
    EXPECT_TRUE(contains(text, "Release Button (Esc cancels, Backspace unbinds)")) << text;
    EXPECT_TRUE(contains(text, "| Cross [ [ release button... ] ] |")) << text;
}

// A console whose table has a fixed grid of 3 columns x 6 rows, listed column by column.
const LauncherButton k_grid_buttons[] = {
    {"A", 0},           {"B", 1},           {"Z", 2},
    {"Start", 3},       {"D-Pad Up", 4},    {"D-Pad Down", 5},
    {"D-Pad Left", 6},  {"D-Pad Right", 7}, {"L", 8},
    {"R", 9},           {"C-Up", 10},       {"C-Down", 11},
    {"C-Left", 12},     {"C-Right", 13},    {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17},
};
// Positions in k_grid_buttons, one column of six after another. 4, 5, 6, 7, 0, 1 puts the D-pad, A
// and B in the first column; the second begins with 2 (Z) and the third with 10 (C-Up), so the top
// row reads D-Pad Up, Z, C-Up.
const i32 k_grid_order[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// The profile holds pointers to the two arrays above, which exist for the whole run, so returning
// it by value is fine. Columns times rows, 3 * 6, must equal the 18 buttons.
LauncherSystemProfile grid_profile()
{
    LauncherSystemProfile p{};
    p.id = "n64";
    p.platform_name = "GRID";
    p.buttons = k_grid_buttons;
    p.button_count = 18;
    p.key_slots = 1;
    p.has_pad_bindings = 1;
    p.bind_grid_order = k_grid_order;
    p.bind_grid_columns = 3;
    p.bind_grid_rows = 6;
    return p;
}

// Zeroed first so that no field is left undefined. Scancode and key symbol are both filled in, as
// a real key press would carry both.
SDL_Event key_down(SDL_Scancode scancode, SDL_Keycode sym)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    return e;
}

TEST(LauncherBindTables, AGridProfileListsAndWalksItsInputsColumnByColumnUntilEscape)
{
    BindPage page;
    const LauncherSystemProfile profile = grid_profile();
    page.m->profile = &profile;
    // BindPage has already loaded the bindings for its original profile. They are loaded again
    // because the inputs and their count are different now.
    launcher_binds_load(page.m, page.config.c_str(), page.keys.c_str());
    Ui ui(ImVec2(1100, 700));
    const auto draw = [&] { draw_binding_tables(page.m, ui.theme, 0); };
    std::string text = ui.settled(draw);
    EXPECT_TRUE(contains(text, "INPUT BINDINGS - PLAYER 1")) << text;
    const size_t first_row = at(text, "| D-Pad Up [");
    ASSERT_NE(first_row, std::string::npos) << text;
    const std::string row = text.substr(first_row, text.find('\n', first_row) - first_row);
    EXPECT_LT(at(row, "| Z ["), at(row, "| C-Up [")) << row;
    // A missing C-Up would give npos, the largest value there is, and the order check above would
    // pass by accident. This line rules that out.
    EXPECT_NE(at(row, "| C-Up ["), std::string::npos) << row;

    // Auto Map All: each key binds the cell and the walk moves on down the column.
    ui.click(glyphs_of(child("cfg_binds")).find("AutoMapAll"), draw);
    std::vector<int> visited;
    // One step takes two frames and a key: the first frame starts the capture, the second shows
    // that the walk stays on it, and the key then binds the input. The same key serves every step,
    // as only the order of inputs matters.
    for (int step = 0; step < 6; ++step) {
        ui.frame(draw);
        ASSERT_TRUE(page.m->capture_active) << "step " << step;
        visited.push_back(page.m->capture_index);
        text = ui.frame(draw);  // the walk waits for its capture
        if (step == 0) {
            EXPECT_TRUE(contains(text, "Auto Map 1/18 - press D-Pad Up")) << text;
        }
        EXPECT_TRUE(capture_dispatch_event(page.m, key_down(SDL_SCANCODE_K, SDLK_k)));
    }
    // The first column of k_grid_order from top to bottom. Walking along the rows would have
    // visited 4, 2, 10 instead.
    EXPECT_EQ(visited, (std::vector<int>{4, 5, 6, 7, 0, 1}));
    ui.frame(draw);
    ASSERT_TRUE(page.m->capture_active);
    EXPECT_TRUE(capture_dispatch_event(page.m, key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)));
    ui.frame(draw);
    text = ui.frame(draw);
    EXPECT_FALSE(page.m->capture_active) << "Escape ends the walk, not only its capture";
    EXPECT_TRUE(contains(text, "Auto Map All")) << text;
    EXPECT_FALSE(contains(text, "Auto Map 7/18")) << text;
}

// The keyboard table's 24 inputs take as many of their three columns as the width holds: at every width
// each input's label is drawn whole inside the table's region (a cut-off column would lose its glyphs), and
// the table goes from three columns to one as the window narrows.
TEST(LauncherBindTables, EveryInputIsDrawnWholeAsTheColumnsWrapToTheWidth)
{
    BindPage page;
    // A table row in the page's text: "| Up [ Up ] [ - ] | Cross [ X ] [ - ] |", a cell for each column.
    const auto cells_of = [](const std::string& row) {
        std::vector<std::string> labels;
        // The first cell begins at "| " and each later one at " | ", which is why the label starts
        // 2 or 3 characters on. In "| Up [ Up ] [ - ] | Cross [ X ] [ - ] |" this yields Up and
        // Cross; the closing bar has no space after it and starts no cell.
        for (size_t at = row.find("| "); at != std::string::npos; at = row.find(" | ", at + 1)) {
            const size_t from = row.compare(at, 2, "| ") == 0 ? at + 2 : at + 3;
            const size_t to = row.find(" [", from);
            if (to == std::string::npos)
                break;
            labels.push_back(row.substr(from, to - from));
        }
        return labels;
    };
    std::vector<std::string> inputs;
    std::vector<size_t> columns;
    for (const float width : {1400.0f, 960.0f, 720.0f, 420.0f}) {
        SCOPED_TRACE(width);
        Ui ui(ImVec2(width, 2000));
        const std::string text = ui.settled([&] { draw_binding_tables(page.m, ui.theme, 0); });
        std::vector<std::string> labels;
        size_t first_row = 0;
        // Table rows are the lines that begin with a bar. The search includes the preceding line
        // break, so line + 1 is the row's first character.
        for (size_t line = text.find("\n| "); line != std::string::npos; line = text.find("\n| ", line + 1)) {
            const std::vector<std::string> row = cells_of(text.substr(line + 1, text.find('\n', line + 1) - line - 1));
            if (labels.empty())
                first_row = row.size();
            labels.insert(labels.end(), row.begin(), row.end());
        }
        columns.push_back(first_row);
        // The reading order changes with the number of columns, so the labels are sorted before
        // they are compared with those of the first, widest window.
        std::sort(labels.begin(), labels.end());
        if (inputs.empty())
            inputs = labels;
        EXPECT_EQ(labels, inputs) << "every input once, at every width";
        const std::string drawn = glyphs_of(child("cfg_binds")).text;
        for (std::string label : inputs) {
            // Glyph text contains no spaces, so the label has to lose its own before it can be
            // found there.
            label.erase(std::remove(label.begin(), label.end(), ' '), label.end());
            EXPECT_NE(drawn.find(label), std::string::npos) << label << " is not drawn whole";
        }
    }
    EXPECT_EQ(inputs.size(), 24u);
    EXPECT_EQ(columns.front(), 3u);
    EXPECT_EQ(columns.back(), 1u);
    // Read from the narrowest width to the widest the counts must not fall, so equal counts at
    // neighbouring widths are allowed.
    EXPECT_TRUE(std::is_sorted(columns.rbegin(), columns.rend())) << "fewer columns as the window narrows";
}

// "Save Profile" stores the keyboard bindings and says so for two and a half seconds of the interface's time.
TEST(LauncherBindTables, SavingTheKeyboardProfileSaysSoForAWhile)
{
    BindPage page;
    Ui ui(ImVec2(1100, 700));
    const auto draw = [&] { draw_binding_tables(page.m, ui.theme, 0); };
    EXPECT_FALSE(contains(ui.settled(draw), "Input Profile Saved!"));
    ui.click(glyphs_of(child("cfg_binds")).find("SaveProfile"), draw);
    EXPECT_TRUE(contains(ui.frame(draw), "Input Profile Saved!"));
    // The page began without a key file, so a file containing the player's section can only have
    // come from the button.
    std::ifstream f(page.keys);
    const std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(file.find("[player1]"), std::string::npos) << "the key file is written";
    // The interface's clock is the frames' own: five frames of half a second each.
    ImGui::GetIO().DeltaTime = 0.5f;
    // Four frames of 0.5 s make 2.0 s, still within the 2.5 s. The fifth frame uses up the rest,
    // and the one after it must no longer show the message.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(contains(ui.frame(draw), "Input Profile Saved!")) << "after " << (i + 1) * 0.5 << " s";
    ui.frame(draw);
    EXPECT_FALSE(contains(ui.frame(draw), "Input Profile Saved!"));
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
}

// A game that keeps the bindings in its settings shows their codes: pad codes by their labels, keys by SDL's
// names, one key per input.
TEST(LauncherBindTables, BindingsInTheSettingsShowTheirCodes)
{
    Game g("SEGA GENESIS", [](TrenloLauncherCGameInfo& i) { i.own_zapper_settings = 1; });
    LauncherModel* m = g.m.get();
    ASSERT_TRUE(m->profile && std::strcmp(m->profile->id, "genesis") == 0);
    m->settings.player_keys[0][0] = SDL_SCANCODE_W;
    // A stored key of 0 is shown as unbound.
    m->settings.player_keys[0][1] = 0;
    m->settings.player_pads[0][0] = 103;
    // A code of 1000 and up is a chord: 1000 plus one bit for each button. 16 is bit 4 and 64 is
    // bit 6, shown as "select + start". The smaller code 103 above stands for a single input,
    // shown as "lefty+".
    m->settings.player_pads[0][1] = 1000 + 16 + 64;
    Ui ui(ImVec2(1100, 700));
    const auto draw = [&] { return ui.settled([&] { draw_binding_tables(m, ui.theme, 0); }); };
    std::string text = draw();
    EXPECT_TRUE(contains(text, "INPUT BINDINGS - PLAYER 1")) << text;
    EXPECT_TRUE(contains(text, "| Up [ W ] |")) << text;
    EXPECT_TRUE(contains(text, "| Down [ (unbound) ] |")) << text;
    launcher_model_set_source(m, 0, LAUNCHER_SOURCE_GAMEPAD, 7, "Pad", "03aa");
    text = draw();
    EXPECT_TRUE(contains(text, "| Up [ lefty+ ] |")) << text;
    EXPECT_TRUE(contains(text, "| Down [ select + start ] |")) << text;
}

const char* const k_assist_actions[] = {"Infinite health", "Skip level", "Slow motion"};

// Turns on the assist tools and lists three named actions. The count must match the array, which
// exists for the whole run because the info keeps a pointer to it.
void assist_game(TrenloLauncherCGameInfo& info)
{
    info.assist_tools_offered = 1;
    info.shortcut_labels = k_assist_actions;
    info.shortcut_count = 3;
}

TEST(LauncherBindTables, TheSpeedFieldClampsWhatIsTypedToTheSliderRange)
{
    Game g("PLAYSTATION", assist_game);
    LauncherModel* m = g.m.get();
    // Speeds are stored as multiples of one over the divisor: 20 / 10 shows as 2.0x and the range
    // 10 to 50 is 1.0x to 5.0x. Typing 7 would mean 70 and is held at 50.
    m->fast_forward_divisor = 10;
    m->fast_forward_min = 10;
    m->fast_forward_max = 50;
    m->settings.fast_forward_speed = 20;
    Ui ui(ImVec2(1100, 700));
    const auto draw = [&] { draw_assist_binds(m, ui.theme); };
    EXPECT_TRUE(contains(ui.settled(draw), "2.0x"));
    const ImVec2 label = glyphs_of(child("cfg_assist_binds")).find("Speed");
    // The glyph search returns -1 for text it cannot find; stopping here prevents a click at a
    // meaningless position.
    ASSERT_GE(label.x, 0.0f);
    // On the text of the 120-wide field left of its label, clear of its step buttons at its right end.
    ui.click(ImVec2(label.x - 110.0f, label.y), draw);
    ImGui::GetIO().AddInputCharacter('7');
    ui.frame(draw);
    EXPECT_EQ(m->settings.fast_forward_speed, 50) << "7 is past the 5.0x at the top";
    // A click elsewhere ends the editing, so the field goes back to showing the stored value as
    // "5.0x" rather than the typed digit.
    ui.click(ImVec2(5, 5), draw);
    EXPECT_TRUE(contains(ui.frame(draw), "5.0x"));
}

// ---- Assist tools and credits ----

TEST(LauncherAssistView, OnlyWholeMultipleSpeedsGetTheSlider)
{
    // The slider needs a divisor of 1 and a real range. Divisor 10 allows fractions of a speed,
    // and 3 to 3 leaves nothing to choose, so both go without it.
    const struct {
        int divisor, min, max;
        bool slider;
    } cases[] = {{1, 2, 5, true}, {10, 10, 50, false}, {1, 3, 3, false}};
    for (const auto& c : cases) {
        Game g("PLAYSTATION", assist_game);
        g.m->fast_forward_divisor = c.divisor;
        g.m->fast_forward_min = c.min;
        g.m->fast_forward_max = c.max;
        Ui ui(ImVec2(900, 900));
        const std::string text = ui.settled([&] { draw_assist_tools_view(g.m.get(), ui.theme); });
        EXPECT_EQ(contains(text, "FAST-FORWARD SPEED"), c.slider) << c.divisor << " " << c.min << " " << c.max;
    }
}

TEST(LauncherAssistView, TheControllerColumnNeedsPlayerOnesConnectedPad)
{
    Game g("PLAYSTATION", assist_game);
    LauncherModel* m = g.m.get();
    Ui ui(ImVec2(900, 900));
    const auto draw = [&] { return ui.settled([&] { draw_assist_tools_view(m, ui.theme); }); };
    std::string text = draw();
    EXPECT_TRUE(contains(text, "| Action | Keyboard |\n")) << text;
    EXPECT_TRUE(contains(text, "Controller shortcuts hidden: set Player 1's input source to a gamepad."));

    launcher_model_set_source(m, 0, LAUNCHER_SOURCE_GAMEPAD, 7, "Pad", "03aa");
    text = draw();
    EXPECT_TRUE(contains(text, "Controller shortcuts hidden: Player 1's gamepad is not connected.")) << text;

    g_pads[0] = LauncherPadInfo{};
    // Must equal the device id given to launcher_model_set_source above; that match is what makes
    // player 1's gamepad count as connected.
    g_pads[0].device_id = 7;
    g_pad_count = 1;
    m->settings.shortcut_pads[0] = 4;     // one button: fires with Select held
    // 1005 is 1000 + 1 + 4, so bits 0 and 2, which are a and x. As a chord it is shown as it is,
    // while the single button above gets "select +" in front.
    m->settings.shortcut_pads[1] = 1005;  // a chord of a and x
    m->settings.shortcut_keys[2] = SDL_SCANCODE_F3;
    text = draw();
    // The pad list is global, so it is emptied as soon as the text has been taken; the checks
    // below work on that text alone.
    g_pad_count = 0;
    EXPECT_TRUE(contains(text, "| Action | Keyboard | Controller |\n")) << text;
    EXPECT_TRUE(contains(text, "[ select + y ]")) << text;
    EXPECT_TRUE(contains(text, "[ a + x ]")) << text;
    EXPECT_FALSE(contains(text, "select + a + x")) << text;
    EXPECT_TRUE(contains(text, "Single-button shortcuts fire with Select held")) << text;
    EXPECT_FALSE(contains(text, "Controller shortcuts hidden"));
}

TEST(LauncherAssistView, OnlyTheCapturingRowListens)
{
    Game g("PLAYSTATION", assist_game);
    LauncherModel* m = g.m.get();
    m->settings.shortcut_keys[0] = SDL_SCANCODE_F1;
    m->settings.shortcut_keys[2] = SDL_SCANCODE_F3;
    launcher_model_begin_assist_capture(m, 1, false);
    Ui ui(ImVec2(900, 900));
    const std::string text = ui.settled([&] { draw_assist_tools_view(m, ui.theme); });
    EXPECT_TRUE(contains(text, "| Skip level | [ [ press a key... ] ] |")) << text;
    EXPECT_TRUE(contains(text, "| Infinite health | [ F1 ] |")) << text;
    EXPECT_TRUE(contains(text, "| Slow motion | [ F3 ] |")) << text;
    // The first and the last occurrence are at the same place, so exactly one row is listening.
    EXPECT_EQ(text.find("press a key"), text.rfind("press a key"));
    EXPECT_TRUE(contains(text, "Listening... (Esc cancels, Backspace unbinds)"));
}

TEST(LauncherCreditsView, ShowsTheGamesTextOrSaysThereIsNone)
{
    // A null pointer and an empty text both lead to the same fallback sentence; other text is
    // shown as given.
    const struct {
        const char* credits;
        const char* shown;
    } cases[] = {
        {nullptr, "Credits have not been supplied for this title."},
        {"", "Credits have not been supplied for this title."},
        {"Music by the band", "Music by the band"},
    };
    for (const auto& c : cases) {
        Game g;
        // Works on a copy of the game's info in which only the credits differ, so the original
        // record stays unchanged.
        TrenloLauncherCGameInfo info = *g.m->game;
        info.credits_text = c.credits;
        g.m->game = &info;
        Ui ui(ImVec2(700, 500));
        EXPECT_TRUE(contains(ui.settled([&] { draw_credits_view(g.m.get(), ui.theme); }), c.shown));
    }
}

}  // namespace KV_TEST_FILE

// The dashboard's controller panel, the Transfer Pak cards and the controller configuration view in a real
// Dear ImGui context without a window. The pad list comes from SDL's virtual gamepads as the launcher polls
// them; the pads the binding store knows from an input.ini in a temporary folder. Which picture a card drew is
// read from the draw commands' fake texture names; where a control lies is found by hovering over it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds_glue.h"
#include "launcher/model_cards.h"
#include "launcher/model_input.h"
#include "launcher/pad_binds.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/assets.h"
#include "launcher/ui/pak_cards.h"
#include "launcher/ui/panel_controller.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/view_controller.h"
#include "launcher/ui/views.h"
#include "launcher/ui/window_loop.h"
#include "support/headless_ui.h"
#include "support/temp_dir.h"
#include "support/virtual_pad.h"

namespace KV_TEST_FILE {

using namespace headless_ui;

// The names only have to differ from one another. The five cartridge pictures take 20 to 24,
// counted up from k_cart_tex, so k_tpak_tex at 30 stays clear of them and a test can tell from the
// number which picture was drawn.
constexpr u32 k_analog_tex = 11, k_digital_tex = 12, k_cart_tex = 20, k_tpak_tex = 30;

// The pictures as fake textures, and the binding files in a folder of the test's own.
struct Scene {
    TempDir dir;
    // This initializer runs before the constructor's body, so it still catches the path that was
    // set before the scene overwrites it; the destructor puts that path back.
    std::string saved_keys = g_launcher_keybinds_path;
    // Textures, pad count and binding path are globals shared by the tests in this process.
    // Declare the scene before Ui and Game: locals die in reverse order, so the globals stay set
    // until those two are gone.
    Scene()
    {
        g_pad_analog = {k_analog_tex, 120, 78};
        g_pad_digital = {k_digital_tex, 120, 78};
        for (u32 k = 0; k < 5; ++k)
            g_cart[k] = {k_cart_tex + k, 28, 28};
        g_tpak = {k_tpak_tex, 88, 112};
        // Released before the path is switched, here and in the destructor, so that bindings held
        // for one folder are not carried over to the next.
        tlui_pad_binds_release_all();
        g_launcher_keybinds_path = dir.file("keybinds.ini");
        g_pad_count = 0;
    }
    ~Scene()
    {
        g_pad_analog = g_pad_digital = g_tpak = {};
        for (LauncherTexture& t : g_cart)
            t = {};
        tlui_pad_binds_release_all();
        g_launcher_keybinds_path = saved_keys;
        g_pad_count = 0;
    }
};

// ImGui keeps a child window in its list after it stops being drawn and merely clears Active.
// Finding the window therefore proves nothing about the last frame; both conditions are needed,
// for instance when a tab change replaces one card with another.
bool active_child(const char* name)
{
    ImGuiWindow* w = child(name);
    return w && w->Active;
}

// Reads the draw list of the last frame, in which each command carries a single texture. Commands
// without elements put nothing on the screen and are skipped. A window that was not found counts
// as not having drawn the picture.
bool drew_texture(const ImGuiWindow* w, u32 name)
{
    if (!w)
        return false;
    for (const ImDrawCmd& cmd : w->DrawList->CmdBuffer)
        if (cmd.ElemCount && cmd.TextureId == reinterpret_cast<ImTextureID>(static_cast<intptr_t>(name)))
            return true;
    return false;
}

// Hovers down the column at `x` from `top` to `bottom` until the item `id` is hovered; its point, or -1.
template <typename Draw>
float hover_down(Ui& ui, ImGuiID id, float x, float top, float bottom, Draw draw)
{
    // Steps of 2 units are finer than the height of the rows and buttons looked for, so none is
    // jumped over. A whole frame is drawn at each step because ImGui works out the hovered item
    // while items are submitted. On success the mouse is left at the point returned.
    for (float y = top; y < bottom; y += 2.0f) {
        ImGui::GetIO().MousePos = ImVec2(x, y);
        ui.frame(draw);
        if (GImGui->HoveredId == id)
            return y;
    }
    // Callers pass window positions that are not negative, so -1 cannot be mistaken for a point;
    // they assert y >= 0 before clicking.
    return -1.0f;
}

// The id of item `label` drawn inside ImGui::PushID(scope) of window `w`.
ImGuiID scoped_id(ImGuiWindow* w, int scope, const char* label)
{
    // Repeats what ImGui does itself: PushID(int) hashes the bytes of the int with the window's id
    // as seed, and the label is then hashed on top of that. The scope must be an int of the same
    // size, and the item must not sit inside a further PushID.
    const ImGuiID seed = ImHashData(&scope, sizeof scope, w->ID);
    return ImHashStr(label, 0, seed);
}

// The model points at its game's description, so the game is made in place, never copied.
void make_psx(Game& g, int players)
{
    // The game description is filled in before launcher_model_init receives its address. The
    // multitap is a setting of the model, so it is switched on after the init, which could
    // otherwise overwrite it; without it a third or fourth player gets no tab.
    g.info.max_players = players;
    g.info.per_player_sources = 1;
    g.info.pad_mode_offered = 1;
    launcher_model_init(g.m.get(), nullptr, &g.info, nullptr);
    g.m->settings.multitap = 1;
}

// ---- Controller panel ----

TEST(LauncherControllerPanel, TabsShowFromTwoPlayersAndAFallingCountSelectsPlayerOne)
{
    Scene scene;
    for (int players : {1, 2}) {
        Ui ui;
        Game g;
        make_psx(g, players);
        const std::string text = ui.settled([&] { panel_controller_draw(g.m.get(), ui.theme); });
        EXPECT_EQ(contains(text, "PLAYER 1"), players == 2) << players << " players";
        EXPECT_EQ(contains(text, "PLAYER 2"), players == 2) << players << " players";
        EXPECT_TRUE(active_child("player0")) << "the card is player 1's";
    }

    Ui ui;
    Game g;
    make_psx(g, 3);
    auto draw = [&] { panel_controller_draw(g.m.get(), ui.theme); };
    ui.settled(draw);
    // Tabs repeat every 124 units, and 60 lands near the middle of one. For the third tab, index
    // 2, that gives x = 308.
    ui.click(ImVec2(2 * 124 + 60, 15), draw);
    ASSERT_TRUE(active_child("player2")) << "the third tab shows player 3";
    // Player 3 is still selected when the count drops from three to two. Index 2 is then out of
    // range, and the panel has to fall back to player 1 within the very next frame instead of
    // drawing a card for a port that is gone.
    g.m->settings.multitap = 0;  // two ports without the multitap
    ui.frame(draw);
    EXPECT_TRUE(active_child("player0"));
    EXPECT_FALSE(active_child("player2"));
}

// A console of the test's own that has pak ports. The model stores a pointer to the profile, so
// the caller must keep the returned value in a variable that outlives the drawing.
LauncherSystemProfile pak_profile()
{
    LauncherSystemProfile p{};
    p.id = "fakepak";
    p.pak_ports_own = 1;
    return p;
}

TEST(LauncherControllerPanel, ThePakCardGoesBesideFrom600AndTheGapElseBelow)
{
    Scene scene;
    const LauncherSystemProfile profile = pak_profile();
    struct Case {
        float width;
        i32 pak;  // tpak_enabled of port 0
        bool beside;
    };
    const float gap = launcher_theme_by_name("psx").space_m;
    // Two cards of 300 and the gap between them need 600 + gap, which is the narrowest width that
    // still goes beside; one unit less leaves 299.5 each and the pak card moves below. The last
    // case has no pak, yet the width answer is still true, so the player card keeps its half width
    // next to an empty space.
    const Case cases[] = {{900, 1, true}, {600 + gap, 1, true}, {599 + gap, 1, false}, {900, -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Ui ui(ImVec2(c.width, 900));
        Game g("PLAYSTATION", [](TrenloLauncherCGameInfo& i) { i.max_players = 1; });
        g.m->profile = &profile;
        g.m->settings.tpak_enabled[0] = c.pak;
        EXPECT_EQ(controller_panel_beside(g.m.get(), 0, c.width, gap), c.beside);
        ui.settled([&] { panel_controller_draw(g.m.get(), ui.theme); });
        ImGuiWindow* card = child("pc");
        ASSERT_NE(card, nullptr);
        const float half = (c.width - gap) / 2;
        EXPECT_FLOAT_EQ(card->Size.x, c.beside ? half : c.width) << "the player card is half width beside";
        ImGuiWindow* pak = child("pk0");
        // The window may be missing altogether or exist without being active, and both mean that
        // no card was drawn. The checks further down dereference pak, hence the early continue.
        if (c.pak < 0) {
            EXPECT_FALSE(pak && pak->Active) << "no card for a port without a pak";
            continue;
        }
        ASSERT_TRUE(pak && pak->Active);
        if (c.beside) {
            EXPECT_FLOAT_EQ(pak->Pos.x, card->Pos.x + half + gap);
            EXPECT_FLOAT_EQ(pak->Pos.y, card->Pos.y);
            EXPECT_FLOAT_EQ(pak->Size.x, half);
        } else {
            EXPECT_FLOAT_EQ(pak->Pos.x, card->Pos.x);
            // At least the gap, not exactly: ImGui may add its own item spacing between the two
            // cards.
            EXPECT_GE(pak->Pos.y, card->Pos.y + card->Size.y + gap);
            EXPECT_FLOAT_EQ(pak->Size.x, c.width);
        }
    }
    EXPECT_FALSE(controller_panel_beside(nullptr, 0, 2000, gap)) << "no pak ports without a model";
}

// Two virtual pads told apart by their product ids, as the window loop polls them.
class LauncherControllerPads : public testing::Test {
protected:
    // The hint has to come before SDL_Init because the joystick drivers look at it as they start;
    // "0" keeps SDL's HIDAPI driver off. If the assertion fails, gtest skips the test body but
    // still runs TearDown.
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    // The order matters: the launcher's input is shut down while the virtual devices still exist,
    // then they are detached, and the SDL subsystem goes last, since detaching needs it running.
    void TearDown() override
    {
        g_pad_count = 0;
        launcher_input_shutdown();
        for (int index : m_attached)
            SDL_JoystickDetachVirtual(index);
        test_sdl_quit(SDL_INIT_GAMECONTROLLER);
    }
    // The product id becomes part of the GUID SDL builds, so different products give pads the
    // launcher can tell apart. A failing ASSERT leaves just this helper, not the test that called
    // it; the tests therefore also assert the polled pad count.
    void attach(Uint16 product, const char* name)
    {
        const int index = test_attach_virtual_pad(product, name);
        ASSERT_GE(index, 0) << SDL_GetError();
        m_attached.push_back(index);
    }
    // Device indices of the pads that were attached successfully, in that order, for TearDown to
    // detach.
    std::vector<int> m_attached;
};

// The source items drawn straight into the test window: one row of 13 + 4 units each, from the top.
float row_y(int row) { return 17.0f * static_cast<float>(row) + 6.0f; }

TEST_F(LauncherControllerPads, APadPlayerTwoHoldsIsListedButCannotBeChosenForPlayerOne)
{
    Scene scene;
    attach(1, "Pad A");
    attach(2, "Pad B");
    g_pad_count = launcher_input_poll(g_pads, LAUNCHER_PAD_SLOTS, 0);
    ASSERT_EQ(g_pad_count, 2);
    // A precondition of what follows: the list and the player settings identify a pad by its GUID,
    // so two equal GUIDs would make the checks below meaningless.
    ASSERT_STRNE(g_pads[0].guid, g_pads[1].guid);
    Ui ui;
    Game g;
    make_psx(g, 2);
    LauncherModel* m = g.m.get();
    // Player 2, index 1, takes the second pad before the list for player 1, index 0, is drawn.
    launcher_model_set_source(m, 1, LAUNCHER_SOURCE_GAMEPAD, g_pads[1].device_id, g_pads[1].name, g_pads[1].guid);
    auto draw = [&] { draw_source_selectables(m, 0); };
    const std::string text = ui.frame(draw);
    // None, Keyboard, then the two pads in the poll's order, both under their own names.
    const size_t a = at(text, g_pads[0].name), b = at(text, g_pads[1].name);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    // The helper answers npos when a text is missing, and npos is the largest size_t. A missing
    // left-hand text therefore fails a less-than check as well, while a missing right-hand one
    // does not; that is why both pads are checked against npos first.
    EXPECT_LT(at(text, "None"), at(text, "Keyboard"));
    EXPECT_LT(a, b);
    EXPECT_FALSE(contains(text, "(disconnected)"));

    // Rows count from 0: None, Keyboard, first pad, second pad. Row 3 is at y = 17 * 3 + 6 = 57.
    // The disabled row is clicked first, while the source is still NONE, so a click that got
    // through would show; the free pad in row 2 then proves that clicking this list works at all.
    ui.click(ImVec2(50, row_y(3)), draw);
    EXPECT_EQ(m->settings.player_source[0], LAUNCHER_SOURCE_NONE) << "player 2's pad is disabled for player 1";
    ui.click(ImVec2(50, row_y(2)), draw);
    EXPECT_EQ(m->settings.player_source[0], LAUNCHER_SOURCE_GAMEPAD);
    EXPECT_STREQ(m->settings.pad_guid[0], g_pads[0].guid);
    EXPECT_EQ(m->pad_device_id[0], g_pads[0].device_id);
}

TEST_F(LauncherControllerPads, AKnownUnpluggedPadIsMarkedAndCanStillBeChosen)
{
    Scene scene;
    attach(3, "Pad C");
    g_pad_count = launcher_input_poll(g_pads, LAUNCHER_PAD_SLOTS, 0);
    ASSERT_EQ(g_pad_count, 1);
    const char* old_guid = "03000000aa0000000b00000000000000";
    // Gives the binding store a pad whose GUID matches no attached device, which is what makes the
    // list call it disconnected. The store reads and writes inside the scene's temporary folder.
    tlui_psx_pad_binds_remember(launcher_binds_psx_input_ini_path().c_str(), old_guid, "Old Pad", -1);
    Ui ui;
    Game g;
    make_psx(g, 2);
    LauncherModel* m = g.m.get();
    auto draw = [&] { draw_source_selectables(m, 0); };
    const std::string text = ui.frame(draw);
    EXPECT_LT(at(text, "Old Pad (disconnected)"), at(text, g_pads[0].name)) << "the store's pads come first";
    EXPECT_EQ(text.find(std::string(g_pads[0].name) + " (disconnected)"), std::string::npos);

    // Stored pads precede the unknown attached one, so row 2 is the unplugged pad here, not the
    // first polled one.
    ui.click(ImVec2(50, row_y(2)), draw);
    EXPECT_EQ(m->settings.player_source[0], LAUNCHER_SOURCE_GAMEPAD);
    EXPECT_STREQ(m->settings.pad_guid[0], old_guid);
    EXPECT_STREQ(launcher_model_player_src_label(m, 0), "Old Pad");
}

// Fills one slot and leaves g_pad_count alone; the caller must raise the count for the slot to be
// seen. The slot is cleared first so no state of an earlier pad remains, and snprintf cuts an
// overlong text and still terminates it.
void fake_pad(int slot, u32 id, const char* name, const char* guid)
{
    g_pads[slot] = {};
    g_pads[slot].device_id = id;
    std::snprintf(g_pads[slot].name, sizeof g_pads[slot].name, "%s", name);
    std::snprintf(g_pads[slot].guid, sizeof g_pads[slot].guid, "%s", guid);
}

TEST(LauncherControllerPanel, WithoutPadsTheListSaysSoAndTheNesListChoosesByPosition)
{
    Scene scene;
    for (const char* platform : {"PLAYSTATION", "NINTENDO ENTERTAINMENT SYSTEM"}) {
        SCOPED_TRACE(platform);
        Ui ui;
        Game g(platform, [](TrenloLauncherCGameInfo& i) { i.max_players = 2; });
        g_pad_count = 0;
        auto draw = [&] { draw_source_selectables(g.m.get(), 1); };
        const std::string none = ui.frame(draw);
        EXPECT_TRUE(contains(none, "(no gamepad connected)"));
        // Row 2, where the first pad would be, holds the note instead. Clicking it must leave the
        // source at NONE.
        ui.click(ImVec2(50, row_y(2)), draw);
        EXPECT_EQ(g.m->settings.player_source[1], LAUNCHER_SOURCE_NONE) << "the note is no choice";

        // Two pads of one make, which share a GUID: this console lists both, the others one entry a GUID.
        fake_pad(0, 4, "Twin", "03000000aa000000bb00000000000000");
        fake_pad(1, 9, "Twin", "03000000aa000000bb00000000000000");
        g_pad_count = 2;
        const std::string two = ui.frame(draw);
        const bool nes = launcher_model_profile_is(g.m.get(), "nes");
        const size_t first = at(two, "Twin");
        ASSERT_NE(first, std::string::npos);
        // The second search starts 4 characters on, the length of "Twin", so it can only match
        // another entry.
        EXPECT_EQ(two.find("Twin", first + 4) != std::string::npos, nes);
        // On the NES the twins fill rows 2 and 3, and the second one is chosen: device 9, stored
        // as 9 + 1 = 10. Elsewhere the shared GUID leaves a single entry in row 2, which stands
        // for the first pad: device 4, stored as 5. The GUID alone could not show which twin was
        // taken.
        ui.click(ImVec2(50, row_y(nes ? 3 : 2)), draw);
        EXPECT_EQ(g.m->settings.player_source[1], LAUNCHER_SOURCE_GAMEPAD);
        EXPECT_EQ(g.m->pad_device_id[1], nes ? 9u : 4u);
        EXPECT_EQ(g.m->settings.player_source_aux[1], nes ? 10 : 5) << "the pad's id + 1";
        g_pad_count = 0;
    }
}

TEST(LauncherControllerPanel, EachOfFourPlayersKeepsAndShowsItsOwnPadMode)
{
    Scene scene;
    Ui ui;
    Game g;
    make_psx(g, 4);
    LauncherModel* m = g.m.get();
    for (i32 p = 0; p < 4; ++p)
        launcher_model_set_source(m, p, LAUNCHER_SOURCE_GAMEPAD, 0, "Pad", "0300000000000000000000000000000f");
    auto draw = [&] { panel_controller_draw(m, ui.theme); };
    ui.settled(draw);
    // Neighbouring players get different modes, so a choice written to the wrong player's slot is
    // noticed. Value 2 is D-Pad and 1 is Analog.
    const i32 chosen[4] = {2, 1, 2, 1};  // D-Pad for players 1 and 3
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        ui.click(ImVec2(static_cast<float>(p) * 124 + 60, 15), draw);
        ui.frame(draw);  // a card seen for the first time takes its height on the next frame
        const std::string card = "player" + std::to_string(p);
        ImGuiWindow* w = child(card.c_str());
        ASSERT_TRUE(w && w->Active);
        // The two mode buttons are drawn under PushID(0) and PushID(1), Analog left and D-Pad
        // right. The index therefore serves both for the id and for the column to search, at a
        // quarter or three quarters of the card's width.
        const int button = chosen[p] == 2 ? 1 : 0;
        const ImGuiID id = scoped_id(w, button, chosen[p] == 2 ? "D-Pad" : "Analog");
        const float x = w->Pos.x + w->Size.x * (button ? 0.75f : 0.25f);
        const float y = hover_down(ui, id, x, w->Pos.y, w->Pos.y + w->Size.y, draw);
        ASSERT_GE(y, 0.0f) << "the mode button is on the card";
        ui.click(ImVec2(x, y), draw);
    }
    // A second pass, made after all four choices, so that a later player's click that changed an
    // earlier player's mode would be caught. The click on the tab draws the card again before its
    // draw list is read.
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(m->settings.pad_mode[p], chosen[p]);
        ui.click(ImVec2(static_cast<float>(p) * 124 + 60, 15), draw);
        ImGuiWindow* w = child(("player" + std::to_string(p)).c_str());
        EXPECT_TRUE(drew_texture(w, chosen[p] == 2 ? k_digital_tex : k_analog_tex)) << "the card shows its mode";
    }
}

// Stands in for the netplay operation. The first two words of the user data become the first 8
// bytes of the record, the settled word and the slot, and the third word is the return value, so
// each case can steer success and contents separately.
i32 seat_record(void* user, TrenloLauncherCNetplayLaunch* out)
{
    const i32* words = static_cast<const i32*>(user);
    std::memcpy(out->bytes, words, 2 * sizeof(i32));
    return words[2];
}

TEST(LauncherControllerPanel, TheNetplaySeatIsTheSettledRecordsSlot)
{
    struct Case {
        i32 words[3];  // settled word, slot, the operation's answer
        int seat;
    };
    const Case cases[] = {
        {{1, 3, 1}, 3},   // settled: its slot
        {{0, 3, 1}, 0},   // not settled
        {{1, -1, 1}, 0},  // no slot
        {{1, 3, 0}, 0},   // the operation failed
    };
    for (const Case& c : cases) {
        TrenloLauncherCNetplayCallbacks table{};
        // The cases are const while table.user is a plain void pointer, so a writable copy is
        // handed over. It has to live as long as the table is used, here to the end of the
        // iteration.
        Case copy = c;
        table.user = copy.words;
        table.get_launch_record = seat_record;
        Game g;
        g.m->netplay_callbacks = &table;
        EXPECT_EQ(controller_netplay_seat(g.m.get()), c.seat) << c.words[0] << " " << c.words[1];
        // The callback is still set, and seat_record would read through the null pointer. The
        // answer 0 thus also shows that the callback is not called without user data.
        table.user = nullptr;
        EXPECT_EQ(controller_netplay_seat(g.m.get()), 0) << "a table without user data";
    }
    EXPECT_EQ(controller_netplay_seat(nullptr), 0);
}

// ---- Transfer Pak cards ----

struct PakGame {
    // The model ends up with pointers to this profile and to the description inside g, so both
    // live in the same object as the model and a PakGame must stay where it was built. The profile
    // pointer is set after the init, which might otherwise replace it.
    LauncherSystemProfile profile = pak_profile();
    Game g;
    explicit PakGame(int players = 1)
    {
        g.info.max_players = players;
        g.info.tpak_inspect = inspect;
        g.info.pak_panel_offered = 1;
        launcher_model_init(g.m.get(), nullptr, &g.info, nullptr);
        g.m->profile = &profile;
    }
    LauncherModel* m() { return g.m.get(); }

    // The inspect callback gets no user data, so its answers are kept in statics. They outlive a
    // single test; a test that changes them has to put the defaults back, or the next one inspects
    // a different cartridge.
    static inline bool s_answer = true;
    static inline i32 s_colour = 3;
    static inline const char* s_save = "Battery 32K";
    static inline const char* s_id = "APSJ";
    // Writes the record by offset: title at 4, save description at 100 with 32 bytes, id at 132
    // with 16 bytes, colour at 148. The 15 bytes copied for the title include its NUL. The record
    // is filled even when the answer is failure, so a card that showed data from a failed
    // inspection would be noticed.
    static int inspect(const char*, const char*, TrenloLauncherCTpakInfo* out)
    {
        std::memcpy(out->bytes + 4, "POCKET CATCHER", 15);
        std::snprintf(reinterpret_cast<char*>(out->bytes + 100), 32, "%s", s_save);
        std::snprintf(reinterpret_cast<char*>(out->bytes + 132), 16, "%s", s_id);
        std::memcpy(out->bytes + 148, &s_colour, sizeof s_colour);
        return s_answer ? 1 : 0;
    }
};

TEST(LauncherPakCards, ThePakKindComboTogglesOnlyForTheOtherChoice)
{
    Scene scene;
    struct Case {
        i32 stored;  // tpak_enabled of port 0
        int row;     // 0 "None", 1 "Transfer Pak"
        bool enabled;
    };
    // The first and last case choose what is already set. A combo that toggled on each click would
    // switch the pak off in the first and on in the last.
    const Case cases[] = {{1, 1, true}, {1, 0, false}, {-1, 1, true}, {-1, 0, false}};
    for (const Case& c : cases) {
        // Makes one number of both fields: 11, 10, -9 and -10 for the four cases, so a failure
        // message names its case.
        SCOPED_TRACE(c.stored * 10 + c.row);
        Ui ui;
        PakGame pak;
        pak.m()->settings.tpak_enabled[0] = c.stored;
        auto draw = [&] { pak_kind_picker(pak.m(), 0, 200); };
        const std::string text = ui.frame(draw);
        EXPECT_TRUE(contains(text, c.stored > 0 ? "Transfer Pak" : "None")) << "the preview";
        ui.click(ImVec2(50, 8), draw);
        ui.frame(draw);  // the list is placed and sized on its second frame
        // ImGui names a combo's popup after its nesting depth, and this is the name of an
        // outermost one. Rows in the list have the same pitch of 17 as in the source list, counted
        // from below the window's padding.
        ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
        ASSERT_TRUE(list && list->Active) << "the combo opened";
        const ImGuiStyle& style = ImGui::GetStyle();
        ui.click(ImVec2(list->Pos.x + 40, list->Pos.y + style.WindowPadding.y + 17.0f * c.row + 6), draw);
        EXPECT_EQ(launcher_model_tpak_enabled(pak.m(), 0), c.enabled);
    }
}

TEST(LauncherPakCards, TheCartridgeLinesAndPictureFollowTheInspection)
{
    Scene scene;
    struct Case {
        bool inspected;
        i32 colour;
        const char *save, *id;
        u32 picture;
        const char *line1, *line2;
    };
    const char* title = "POCKET CATCHER";
    const Case cases[] = {
        // The colour picture only after an inspection, and only for the four known kinds.
        {false, 3, "Battery 32K", "APSJ", k_cart_tex, "cart.gb", "No save data"},
        {true, 3, "Battery 32K", "APSJ", k_cart_tex + 3, title, "Battery 32K  \xC2\xB7  ID APSJ"},
        {true, 0, "Battery 32K", "APSJ", k_cart_tex, title, "Battery 32K  \xC2\xB7  ID APSJ"},
        {true, 5, "Battery 32K", "APSJ", k_cart_tex, title, "Battery 32K  \xC2\xB7  ID APSJ"},
        {true, 1, "Battery 32K", "APSJ", k_cart_tex + 1, title, "Battery 32K  \xC2\xB7  ID APSJ"},
        // The save line: the description alone without an id, nothing without a description.
        {true, 2, "Battery 32K", "", k_cart_tex + 2, title, "Battery 32K"},
        {true, 2, "", "APSJ", k_cart_tex + 2, title, "No save data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colour) + " " + c.line2);
        Ui ui;
        PakGame pak;
        // The statics are set before the cartridge is, so the inspection sees this case's answers
        // whenever the model runs it.
        PakGame::s_answer = c.inspected;
        PakGame::s_colour = c.colour;
        PakGame::s_save = c.save;
        PakGame::s_id = c.id;
        launcher_model_set_tpak_rom(pak.m(), 0, "/roms/cart.gb");
        const std::string text = ui.frame([&] { pak_body_transfer(pak.m(), ui.theme, 0); });
        ImGuiWindow* w = ImGui::FindWindowByName("pg");
        EXPECT_TRUE(drew_texture(w, c.picture));
        EXPECT_TRUE(drew_texture(w, k_tpak_tex));
        EXPECT_LT(at(text, c.line1), at(text, c.line2)) << text;
        EXPECT_NE(at(text, c.line2), std::string::npos) << text;
        // The id is an addition to the save description. Without a description the line falls back
        // to "No save data" and the id vanishes too, even though the record holds one, as in the
        // last case.
        EXPECT_EQ(contains(text, "ID APSJ"), c.inspected && c.id[0] && c.save[0]);
        EXPECT_TRUE(contains(text, "Change cartridge..."));
    }
    PakGame::s_answer = true;
    PakGame::s_save = "Battery 32K";
    PakGame::s_id = "APSJ";
}

TEST(LauncherPakCards, TheInspectionRecordsTextsStopAtTheirFieldsEnd)
{
    PakGame pak;
    LauncherModel* m = pak.m();
    // A record whose texts fill their fields to the last byte: no NUL anywhere.
    std::memset(m->tpak_info[1].bytes, 'X', sizeof m->tpak_info[1].bytes);
    // Marks the hand-filled record as the result of a successful inspection, because the reader
    // ignores records without this flag. The title field has 96 bytes, the save field 32 and the
    // id field 16; one of each goes to the terminator, which leaves 95, 31 and 15 characters.
    m->tpak_info_valid[1] = true;
    const PakInspection info = pak_inspection(m, 1);
    EXPECT_EQ(std::string(info.title), std::string(95, 'X'));
    EXPECT_EQ(std::string(info.save), std::string(31, 'X'));
    EXPECT_EQ(std::string(info.id), std::string(15, 'X'));
    m->tpak_info_valid[1] = false;
    EXPECT_STREQ(pak_inspection(m, 1).title, "") << "an inspection that failed reads as none";
    EXPECT_STREQ(pak_inspection(m, 7).title, "");
}

TEST(LauncherPakCards, RemovingTheCartridgeLeavesAnEmptyPakInThePort)
{
    Scene scene;
    Ui ui;
    PakGame pak;
    LauncherModel* m = pak.m();
    launcher_model_set_tpak_rom(m, 0, "/roms/cart.gb");
    auto draw = [&] { pak_body_transfer(m, ui.theme, 0); };
    ui.frame(draw);
    ui.click(ImVec2(150, 93), draw);  // the Remove button, 80 below the body's top beside the pak
    EXPECT_STREQ(m->settings.tpak_rom[0], "");
    EXPECT_TRUE(launcher_model_tpak_enabled(m, 0)) << "the pak stays in the port";
    // The click's frames may still show the state before the removal, so the texts are taken from
    // a fresh frame.
    const std::string text = ui.frame(draw);
    for (const char* shown : {"Empty", "No cartridge", "Insert cartridge..."})
        EXPECT_TRUE(contains(text, shown)) << shown;
    EXPECT_FALSE(contains(text, "Remove"));
    EXPECT_FALSE(contains(text, "Battery save"));
    EXPECT_TRUE(drew_texture(ImGui::FindWindowByName("pg"), k_cart_tex));
}

TEST(LauncherPakCards, ALongCartridgeNameKeepsItsEnd)
{
    Scene scene;
    Ui ui(ImVec2(420, 400));
    PakGame pak;
    // With a failed inspection the card has no title and shows the file name instead, which is the
    // text that has to be shortened in this narrow window.
    PakGame::s_answer = false;
    const std::string name = "a_very_long_cartridge_file_name_that_goes_on_and_on_forever.gbc";
    launcher_model_set_tpak_rom(pak.m(), 0, ("/some/folder/" + name).c_str());
    const std::string text = ui.frame([&] { pak_body_transfer(pak.m(), ui.theme, 0); });
    // Put back right after the drawing and ahead of the ASSERT below, which would leave the test
    // early and keep the failing answer for the tests after it.
    PakGame::s_answer = true;
    EXPECT_FALSE(contains(text, name.c_str()));
    // The ellipsis is one character but three bytes in UTF-8, hence the 3 added to its position to
    // reach the text behind it. With the cut at 10 and the line's end at 25, the shown tail is 25
    // - 10 - 3 = 12 bytes long.
    const size_t cut = text.find("\xE2\x80\xA6");
    ASSERT_NE(cut, std::string::npos) << text;
    const std::string shown = text.substr(cut + 3, text.find('\n', cut) - cut - 3);
    EXPECT_GT(shown.size(), 8u);
    EXPECT_EQ(name.substr(name.size() - shown.size()), shown) << "the tail of the name, whole";
}

TEST(LauncherPakCards, ThePanelLaysCardsInColumnsOf300)
{
    struct Case {
        float width;
        int cards, columns;
    };
    // With a gap of 8, two columns need 608 and three need 916, so 650 gives two and 950 gives
    // three. The count is also held between one and the number of cards: 200 is too narrow for a
    // column of 300 and still gets one, and 1400 has room for four but lays out just two cards.
    const Case cases[] = {{650, 3, 2}, {650, 1, 1}, {950, 4, 3}, {200, 2, 1}, {1400, 2, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(pak_grid_columns(c.width, 8, c.cards), c.columns) << c.width << " " << c.cards;

    Scene scene;
    Ui ui(ImVec2(650, 900));
    PakGame pak(3);
    for (int p = 0; p < 3; ++p)
        launcher_model_set_tpak_rom(pak.m(), p, "/roms/cart.gb");
    ui.settled([&] { panel_tpak_draw(pak.m(), ui.theme); });
    ImGuiWindow* first = child("pk0");
    ImGuiWindow* second = child("pk1");
    ImGuiWindow* third = child("pk2");
    ASSERT_TRUE(first && second && third);
    const float gap = ui.theme.space_m;
    EXPECT_FLOAT_EQ(first->Size.x, (650 - gap) / 2);
    EXPECT_FLOAT_EQ(second->Pos.y, first->Pos.y) << "two on the first row";
    EXPECT_FLOAT_EQ(second->Pos.x, first->Pos.x + first->Size.x + gap);
    EXPECT_FLOAT_EQ(third->Pos.x, first->Pos.x) << "the third on a row of its own";
    EXPECT_GE(third->Pos.y, first->Pos.y + first->Size.y + gap);
}

// ---- Controller configuration view ----

struct ViewGame {
    Game g;
    // The setup runs before the init so that the model starts from the finished description. It is
    // a plain function pointer, so a lambda passed here must not capture anything.
    explicit ViewGame(void (*setup)(TrenloLauncherCGameInfo&) = nullptr)
    {
        g.info.max_players = 2;
        g.info.gyro_offered = 1;
        if (setup)
            setup(g.info);
        launcher_model_init(g.m.get(), nullptr, &g.info, nullptr);
    }
    LauncherModel* m() { return g.m.get(); }
};

constexpr const char* k_gyro_guid = "030000005e040000e002000000000000";

// Both players get the same pad with a valid gyro. When player 2 then sees no motion section, the
// reason must be the player number and not a missing sensor.
void plug_gyro_pad(LauncherModel* m, float rate)
{
    g_pads[0] = {};
    g_pads[0].device_id = 7;
    std::snprintf(g_pads[0].name, sizeof g_pads[0].name, "Motion Pad");
    std::snprintf(g_pads[0].guid, sizeof g_pads[0].guid, "%s", k_gyro_guid);
    g_pads[0].gyro_valid = 1;
    g_pads[0].gyro_z = rate;
    g_pad_count = 1;
    for (i32 p = 0; p < 2; ++p)
        launcher_model_set_source(m, p, LAUNCHER_SOURCE_GAMEPAD, 7, "Motion Pad", k_gyro_guid);
}

// The vertices of window `w` in colour `colour`: their leftmost and rightmost x, and how many.
struct Span {
    // The limits start inverted so that the first vertex replaces them all. With a count of 0 they
    // stay inverted and mean nothing, so check count before using them; passed on as a vertical
    // range they match no vertex.
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    int count = 0;
};
// Only the vertices between `top` and `bottom` count: the theme's colours recur in headings and buttons.
Span colour_span(const ImGuiWindow* w, ImU32 colour, float top = -1e9f, float bottom = 1e9f)
{
    Span s;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        if (v.col == colour && v.pos.y >= top && v.pos.y <= bottom) {
            s.top = std::min(s.top, v.pos.y);
            s.bottom = std::max(s.bottom, v.pos.y);
            s.left = std::min(s.left, v.pos.x);
            s.right = std::max(s.right, v.pos.x);
            ++s.count;
        }
    return s;
}

TEST(LauncherControllerView, OnlyPlayerOneSeesMotionAndItsMeterFollowsTheRate)
{
    Scene scene;
    struct Case {
        int player;
        float rate;
        bool motion;
        const char* output;
    };
    // The output is the rate times -128 at sensitivity 1, limited to 1536 either way: 12 gives
    // -1536, and -2 gives +256.
    const Case cases[] = {
        {0, 12.0f, true, "Output -1536 / 1536   Sensor +12.00 rad/s"},
        {0, 0.0f, true, "Output +0 / 1536   Sensor +0.00 rad/s"},
        {0, -2.0f, true, "Output +256 / 1536   Sensor -2.00 rad/s"},
        {1, 12.0f, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Ui ui;
        ViewGame v;
        plug_gyro_pad(v.m(), c.rate);
        v.m()->settings.gyro_sensitivity = 1.0f;
        v.m()->config_player = c.player;
        const std::string text = ui.settled([&] { draw_controller_config_view(v.m(), ui.theme); });
        EXPECT_TRUE(active_child("cfg_src"));
        ImGuiWindow* w = child("cfg_motion");
        ASSERT_EQ(w && w->Active, c.motion) << "player " << c.player + 1;
        if (!c.motion) {
            EXPECT_FALSE(contains(text, "Output"));
            continue;
        }
        EXPECT_TRUE(contains(text, c.output)) << text;
        EXPECT_TRUE(contains(text, "Motion Pad"));
        // The meter begins at the left edge of the section's content and is as wide as that
        // content, but at most 360.
        const float x0 = w->Pos.x + ImGui::GetStyle().WindowPadding.x;
        const float meter_w = std::min(w->Size.x - 2 * ImGui::GetStyle().WindowPadding.x, 360.0f);
        const Span needle = colour_span(w, launcher_theme_u32(ui.theme.ok));
        // The accent colour also appears elsewhere in the section, so the bar is looked for just
        // within the height the needle covers.
        const Span bar = colour_span(w, launcher_theme_u32(ui.theme.accent), needle.top, needle.bottom);
        // A fraction of 0 is the middle of the meter, -1 its left end and 1 its right end. For -2
        // rad/s the fraction is 256 / 1536, about 0.167, which puts the needle at 180 + 30 = 210
        // on a meter 360 wide.
        const float expected = x0 + meter_w * 0.5f + meter_w * controller_gyro_reading(c.rate, 1.0f).fraction * 0.5f;
        ASSERT_GT(needle.count, 0);
        EXPECT_NEAR((needle.left + needle.right) * 0.5f, expected, 1.0f) << "the needle";
        EXPECT_EQ(bar.count > 0, c.rate != 0.0f) << "no motion draws no bar";
        if (c.rate == 12.0f) {
            // The needle is 3 wide and centred on its value, so its left edge lies 1.5 outside the
            // meter at full deflection.
            EXPECT_NEAR(needle.left + 1.5f, x0, 1.0f) << "at the meter's left end";
        }
    }
    g_pad_count = 0;
}

TEST(LauncherControllerView, TheGyroOutputIsClampedAndANanIsNoMotion)
{
    struct Case {
        float rate, sensitivity, output;
    };
    // The third case shows the sensitivity at work: 2 * 0.5 * -128 = -128. A NaN has to become 0
    // explicitly, because comparisons with NaN are false and an ordinary clamp may let it through.
    const Case cases[] = {{12, 1, -1536}, {-12, 1, 1536}, {2, 0.5f, -128}, {0, 4, 0}, {NAN, 1, 0}};
    for (const Case& c : cases) {
        const GyroReading r = controller_gyro_reading(c.rate, c.sensitivity);
        EXPECT_FLOAT_EQ(r.output, c.output) << c.rate;
        EXPECT_FLOAT_EQ(r.fraction, c.output / 1536) << c.rate;
    }
}

TEST(LauncherControllerView, TheDeadzoneSliderNarrowsToFiftyOnceTheValueIsBack)
{
    Scene scene;
    Ui ui;
    ViewGame v;
    LauncherModel* m = v.m();
    // Above the usual top of 50, so the slider has to open with the wider range or it could not
    // show the stored value.
    m->settings.deadzone_pct[0] = 70;
    auto draw = [&] { draw_controller_config_view(m, ui.theme); };
    EXPECT_TRUE(contains(ui.settled(draw), "70%"));
    ImGuiWindow* src = child("cfg_src");
    ASSERT_NE(src, nullptr);
    const float left =
        src->Pos.x + ImGui::GetStyle().WindowPadding.x + ImGui::CalcTextSize("Deadzone").x + ui.theme.space_m;
    const float y = hover_down(ui, src->GetID("##dz"), left + 120, src->Pos.y, src->Pos.y + src->Size.y, draw);
    ASSERT_GE(y, 0.0f) << "the slider is in the source section";

    // The slider is 240 wide, so 238 is just inside its right end and selects the maximum of
    // whatever range is in force.
    ui.click(ImVec2(left + 238, y), draw);
    EXPECT_EQ(m->settings.deadzone_pct[0], 100) << "0..100 while the stored value is above 50";
    // At 40 percent of the width the wide range gives about 40, where the narrow one would give
    // 20. The tolerance of 3 allows for the slider's grab, which keeps the value from being
    // exactly proportional to the mouse position.
    ui.click(ImVec2(left + 240 * 0.4f, y), draw);
    const int dragged = m->settings.deadzone_pct[0];
    EXPECT_NEAR(dragged, 40, 3);
    // The same point that gave 100 before now gives 50: the value stored by the previous click is
    // below the limit, and the range is chosen anew from it when the frame is drawn.
    ui.click(ImVec2(left + 238, y), draw);
    EXPECT_EQ(m->settings.deadzone_pct[0], 50) << "the next frame's range is 0..50";

    for (const auto& [stored, top] : std::vector<std::pair<int, int>>{{0, 50}, {50, 50}, {51, 100}, {100, 100}})
        EXPECT_EQ(controller_deadzone_slider_max(stored), top) << stored;
}

// The point of item `label` in the source section, found by hovering along its line; y < 0 when not hovered.
template <typename Draw>
ImVec2 source_item(Ui& ui, const char* label, float x, Draw draw)
{
    ImGuiWindow* src = child("cfg_src");
    if (!src)
        return ImVec2(-1, -1);
    // The id is taken from the section window itself, so this finds items drawn there without a
    // PushID around them. The caller supplies the x, which must fall inside the item.
    return ImVec2(x, hover_down(ui, src->GetID(label), x, src->Pos.y, src->Pos.y + src->Size.y, draw));
}

TEST(LauncherControllerView, TheRenameDialogRenamesOnOkAndNotOnCancel)
{
    Scene scene;
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        // Both runs use the same GUID, so the store is emptied between them to keep one run's name
        // from counting in the other.
        tlui_pad_binds_release_all();
        Ui ui;
        ViewGame v;
        LauncherModel* m = v.m();
        launcher_model_set_source(m, 0, LAUNCHER_SOURCE_GAMEPAD, 0, "Pad One", k_gyro_guid);
        auto draw = [&] { draw_controller_config_view(m, ui.theme); };
        ui.settled(draw);
        // Adds up the line from the left: window padding, the label, the theme's gap, 200 for the
        // source control, the item spacing, and then 20 to land inside the button.
        const float x = ImGui::GetStyle().WindowPadding.x + ImGui::CalcTextSize("Input source").x + ui.theme.space_m +
                        200 + ImGui::GetStyle().ItemSpacing.x + 20;
        const ImVec2 rename = source_item(ui, "Rename Gamepad", x, draw);
        ASSERT_GE(rename.y, 0.0f);
        ui.click(rename, draw);
        ui.frame(draw);
        // ImGui derives the id from the part starting at ###, so the visible title does not take
        // part in finding the dialog.
        ImGuiWindow* popup = ImGui::FindWindowByName("Rename Gamepad###rename_pad");
        ASSERT_TRUE(popup && popup->Active) << "the dialog opened";
        const char* button = ok ? "OK" : "Cancel";
        const float bx = popup->Pos.x + popup->Size.x * (ok ? 0.75f : 0.25f);
        const float by = hover_down(ui, popup->GetID(button), bx, popup->Pos.y, popup->Pos.y + popup->Size.y, draw);
        ASSERT_GE(by, 0.0f) << button;
        ui.click(ImVec2(bx, by), draw);
        ui.frame(draw);
        // The pointer is still good after closing, since ImGui keeps the window object and clears
        // its Active flag.
        EXPECT_FALSE(popup->Active) << "the dialog closed";
        // Nothing is typed, so the name reads "Pad One" after either button. The custom mark in
        // the store is what tells OK from Cancel.
        EXPECT_EQ(launcher_binds_psx_name_is_custom(k_gyro_guid), ok ? 1 : 0) << "the name became the user's own";
        EXPECT_STREQ(m->pad_name[0], "Pad One");
    }
}

TEST(LauncherControllerView, TheSnesProfileButtonsWaitForAChosenGamepad)
{
    Scene scene;
    for (i32 source : {LAUNCHER_SOURCE_KEYBOARD, LAUNCHER_SOURCE_GAMEPAD}) {
        SCOPED_TRACE(source);
        Ui ui;
        Game g("SUPER NINTENDO", [](TrenloLauncherCGameInfo& i) { i.max_players = 2; });
        LauncherModel* m = g.m.get();
        if (source == LAUNCHER_SOURCE_GAMEPAD)
            launcher_model_set_source(m, 0, source, 0, "Pad", k_gyro_guid);
        else
            launcher_model_set_source(m, 0, source, 0, nullptr, nullptr);
        auto draw = [&] { draw_controller_config_view(m, ui.theme); };
        const std::string text = ui.settled(draw);
        EXPECT_TRUE(contains(text, "Save Profile"));
        EXPECT_TRUE(contains(text, "Delete Profile"));
        const float x = ImGui::GetStyle().WindowPadding.x + ImGui::CalcTextSize("Input source").x + ui.theme.space_m +
                        200 + ImGui::GetStyle().ItemSpacing.x + 10;
        const ImVec2 save = source_item(ui, "Save Profile", x, draw);
        ASSERT_GE(save.y, 0.0f);
        ui.frame(draw);  // a tooltip takes its size on its second frame
        const bool chosen = source == LAUNCHER_SOURCE_GAMEPAD;
        // ImGui records a disabled item as hovered too and sets this flag beside it. That is why
        // source_item finds the button in both runs and the flag can tell them apart.
        EXPECT_EQ(GImGui->HoveredIdDisabled, !chosen) << "disabled without a chosen gamepad";
        EXPECT_EQ(tooltip_says("Store this controller's mapping, name and deadzone so it comes back next time it is "
                               "selected"),
                  chosen)
            << "a disabled button shows no tooltip";
    }
}

TEST(LauncherControllerView, HiddenBindingsEndTheViewBeforeTheLightGun)
{
    Scene scene;
    for (int hidden : {0, 1}) {
        SCOPED_TRACE(hidden);
        Ui ui;
        // Static so that the lambda can use the array without a capture and still convert to a
        // function pointer, and so that it outlives the description that points to it.
        static const char* const labels[] = {"Rewind"};
        ViewGame v([](TrenloLauncherCGameInfo& i) {
            i.zapper_offered = 1;
            i.shortcut_labels = labels;
            i.shortcut_count = 1;
        });
        // Changed after the init on purpose of the loop: the model was given the address of this
        // description, so the view sees the new value when it draws.
        v.g.info.bindings_page_hidden = hidden;
        const std::string text = ui.settled([&] { draw_controller_config_view(v.m(), ui.theme); });
        EXPECT_EQ(active_child("cfg_binds"), hidden == 0);
        EXPECT_EQ(active_child("cfg_zapper"), hidden == 0);
        EXPECT_EQ(active_child("cfg_assist_binds"), hidden == 0);
        EXPECT_EQ(contains(text, "ZAPPER (LIGHT GUN)"), hidden == 0);
        EXPECT_EQ(contains(text, "Mouse acts as the Zapper"), hidden == 0);
        EXPECT_TRUE(active_child("cfg_src")) << "the source section stays";
    }
}

TEST(LauncherControllerView, TheMouseSectionNeedsTheOfferAndAKeyboardPlayer)
{
    Scene scene;
    struct Case {
        bool offered;
        i32 source;
        bool shown;
    };
    const Case cases[] = {{true, LAUNCHER_SOURCE_KEYBOARD, true},
                          {true, LAUNCHER_SOURCE_GAMEPAD, false},
                          {false, LAUNCHER_SOURCE_KEYBOARD, false}};
    for (const Case& c : cases) {
        Ui ui;
        ViewGame v;
        v.g.info.mouse_source_offered = c.offered;
        // Written straight into the settings, so the gamepad case has a source but no actual pad;
        // the section depends on the kind of source alone.
        v.m()->settings.player_source[0] = c.source;
        v.m()->settings.mouse_binds[0] = 6;   // Cross
        v.m()->settings.mouse_binds[1] = 40;  // past the console's buttons
        v.m()->settings.mouse_binds[2] = -1;
        const std::string text = ui.settled([&] { draw_controller_config_view(v.m(), ui.theme); });
        ASSERT_EQ(active_child("cfg_mouse"), c.shown) << c.offered << " " << c.source;
        // Without the section its labels are not drawn, so the order checks below apply to the
        // first case alone.
        if (!c.shown)
            continue;
        EXPECT_LT(at(text, "Left click"), at(text, "Cross"));
        EXPECT_LT(at(text, "Right click"), at(text, "None")) << "a bind past the buttons previews None";
    }
}

}  // namespace KV_TEST_FILE

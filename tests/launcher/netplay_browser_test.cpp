// The lobby browser against a scripted netplay table in a real ImGui context: its layout by width, the lobby
// and player lists as the server reports them, the moderation and report dialogs, the block list pushed to
// the server, and the network settings file it reads once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/moderation.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/emoji.h"
#include "launcher/ui/netplay_browser.h"
#include "launcher/ui/network_settings.h"
#include "launcher/ui/views.h"
#include "support/exe_side.h"
#include "support/fake_netplay_table.h"
#include "support/imgui_page.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// A lobby with one of two places taken. The defaults describe the plainest row, so a test names
// only what it changes. The address is built from the name, and lobbies with different names get
// different addresses.
TrenloLauncherCNetplayLobby lobby(const char* name, i32 link_kind = 0, i32 password = 0, i32 latency = 20,
                                  i32 estimated = 0)
{
    TrenloLauncherCNetplayLobby l{};
    std::snprintf(l.address, sizeof l.address, "online-%s", name);
    std::snprintf(l.name, sizeof l.name, "%s", name);
    l.players = 1;
    l.max_players = 2;
    l.link_kind = link_kind;
    l.has_password = password;
    l.latency_ms = latency;
    l.latency_estimated = estimated;
    return l;
}

// The account is what the moderation list is matched on, while the name is only shown. The local
// flag marks the player at this launcher.
TrenloLauncherCNetplayOnlinePlayer online(const char* name, const char* account, bool local = false)
{
    TrenloLauncherCNetplayOnlinePlayer p{};
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.account, sizeof p.account, "%s", account);
    p.local = local;
    return p;
}

// The browser with its server replaced by a table of scripted answers that records the calls made
// to it. A test sets answers or model fields, draws a frame and then looks at the text, the model
// or the recorded calls.
struct Browser : ::testing::Test {
    TempDir dir;
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    FakeNetplayTable net;
    LauncherTheme theme = launcher_theme_by_name("psx");

    void SetUp() override
    {
        launcher_model_init(m.get(), nullptr, nullptr, nullptr);
        m->netplay_live = true;
        m->netplay_callbacks = &net.table;
        m->np_mode = 2;
        m->np_list_requested = true;
        std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Ann");
        // The flag belongs to the process. Left false, the first frame would read a settings file
        // relative to the working folder and could overwrite the model set up here.
        g_np_network_settings_loaded = true;  // the file's own test reads it
        // The moderation list also outlives a test, so each one starts from a new folder with no
        // file in it, which gives an empty list.
        trenlo_moderation_load(dir.path().c_str());
        net.answer("is_connected", 1);
        trenlo_emoji_set_font_path("/nonexistent/emoji.ttf");  // plain names: no colour font to load
    }
    void TearDown() override
    {
        trenlo_moderation_load(dir.path().c_str());
        trenlo_emoji_set_font_path(nullptr);
    }
    std::string draw(ImguiPage& page)
    {
        return page.frame([&] { draw_netplay(m.get(), theme); });
    }
};

// At 880 the player list appears with a fixed width of 300 and a gap of 20, leaving 880 - 300 - 20
// = 560 for the lobbies. One pixel less and the lobbies take the whole 879.
TEST_F(Browser, ThePlayerListJoinsTheLobbyListFrom880)
{
    net.online = {online("Bob", "acc-bob")};
    struct Case {
        float width;
        bool players;
        float list_w;
    } const cases[] = {{879, false, 879}, {880, true, 560}, {1200, true, 880}};
    for (const Case& c : cases) {
        // Each width gets a page of its own, so no window size or position carries over from the
        // case before. The sizes are read after a second frame, as ImGui can settle a layout only
        // with what the first one measured.
        ImguiPage page(ImVec2(c.width, 600));
        draw(page);
        draw(page);
        ImGuiWindow* list = imgui_page_child("netplay_lobbies");
        ASSERT_NE(list, nullptr);
        EXPECT_FLOAT_EQ(list->Size.x, c.list_w) << c.width;
        ImGuiWindow* players = imgui_page_child("netplay_online");
        // A window that is not drawn may still be known to ImGui, so existing is not enough: it
        // must also be active in this frame.
        EXPECT_EQ(players != nullptr && players->Active, c.players) << c.width;
        if (c.players) {
            EXPECT_FLOAT_EQ(players->Size.x, 300) << c.width;
            EXPECT_FLOAT_EQ(players->Pos.x, c.list_w + 20) << c.width;
        }
    }
    m->np_mode = 1;  // no player list on the LAN
    ImguiPage page(ImVec2(1200, 600));
    draw(page);
    EXPECT_FLOAT_EQ(imgui_page_child("netplay_lobbies")->Size.x, 1200);
}

TEST_F(Browser, LobbyRowsNameTheirKindAndLatency)
{
    TrenloLauncherCNetplayLobby unnamed = lobby("");
    unnamed.spectators_allowed = 1;
    unnamed.spectator_limit = 3;
    unnamed.spectators = 1;
    // The rows cover both tags together and each alone, and the three forms of latency: -1 is
    // unknown and shown as a dash, an estimated 40 gets a "~", and a measured 25 stands plain.
    net.lobbies = {lobby("Both", 1, 1, -1), lobby("Linked", 1, 0, 40, 1), lobby("Locked", 0, 1, 25), unnamed};
    ImguiPage page;
    const std::string text = draw(page);
    struct Case {
        const char* shown;
    } const cases[] = {
        {"Both  [ROV-Erev] [locked] | 1/2 | No | \xE2\x80\x94"},
        {"Linked  [ROV-Erev] | 1/2 | No | ~40 ms"},
        {"Locked  [locked] | 1/2 | No | 25 ms"},
        {"Unnamed lobby | 1/2 | 1/3 | 20 ms"},
    };
    for (const Case& c : cases)
        EXPECT_NE(text.find(c.shown), std::string::npos) << c.shown << "\n" << text;

    net.lobbies.clear();
    EXPECT_NE(draw(page).find("No lobbies yet - host one."), std::string::npos);
}

// The filter works on accounts. The local player stays listed even with a blocked account, and an
// ignored player stays too but is marked, since ignoring hides only the chat.
TEST_F(Browser, BlockedPlayersAreNeverListedButThisPlayerAlwaysIs)
{
    trenlo_moderation_set("acc-zed", "Zed", TRENLO_MODERATION_BLOCKED);
    trenlo_moderation_set("acc-me", "Me", TRENLO_MODERATION_BLOCKED);
    trenlo_moderation_set("acc-ig", "Ig", TRENLO_MODERATION_IGNORED);
    net.online = {online("Zed", "acc-zed"), online("Me", "acc-me", true), online("Bob", "acc-bob"),
                  online("Ig", "acc-ig")};
    ImguiPage page(ImVec2(1000, 600));
    const std::string text = draw(page);
    EXPECT_EQ(text.find("Zed"), std::string::npos) << text;
    EXPECT_NE(text.find("Me (you)"), std::string::npos) << text;
    EXPECT_NE(text.find("Bob"), std::string::npos);
    EXPECT_NE(text.find("Ig (ignored)"), std::string::npos) << text;
    EXPECT_NE(text.find("Browsing"), std::string::npos);
}

// Only the "Connecting" text is replaced by the connection's state: it is cleared once connected,
// kept while connecting and turned into a failure when neither holds. The last case has the same
// answers as the third, yet its error text must survive the frame.
TEST_F(Browser, TheStatusLineGivesUpOnAServerThatCannotBeReached)
{
    struct Case {
        i32 connected, connecting;
        const char* before;
        const char* after;
    } const cases[] = {
        {1, 0, "Connecting to lobby server\xE2\x80\xA6", ""},
        {0, 1, "Connecting to lobby server\xE2\x80\xA6", "Connecting to lobby server\xE2\x80\xA6"},
        {0, 0, "Connecting to lobby server\xE2\x80\xA6", "Could not reach lobby server."},
        {0, 0, "Lobby error: x", "Lobby error: x"},
    };
    ImguiPage page;
    for (const Case& c : cases) {
        net.answer("is_connected", c.connected).answer("connecting", c.connecting);
        std::snprintf(m->np_status, sizeof m->np_status, "%s", c.before);
        draw(page);
        EXPECT_STREQ(m->np_status, c.after) << c.before;
    }
}

TEST_F(Browser, TheBlockListIsPushedOnEveryConnectionAndChangeOnly)
{
    ImguiPage page;
    // The first frame is drawn without a connection, so the switch to connected that follows
    // counts as a new one whatever an earlier test left behind.
    net.answer("is_connected", 0);
    draw(page);
    net.answer("is_connected", 1);
    trenlo_moderation_set("acc-a", "A", TRENLO_MODERATION_BLOCKED);
    // Gives the block list pushes since the last call and empties the whole record, so each check
    // sees only the frames drawn after the one before it.
    auto pushes = [&] {
        std::vector<std::string> p;
        for (const std::string& call : net.calls)
            if (call.rfind("push_blocks", 0) == 0)
                p.push_back(call);
        net.calls.clear();
        return p;
    };
    // Called for its clearing alone: drops what the frame without a connection recorded.
    pushes();
    draw(page);
    draw(page);
    EXPECT_EQ(pushes(), std::vector<std::string>{"push_blocks acc-a"}) << "once on connecting, not again unchanged";
    trenlo_moderation_set("acc-b", "B", TRENLO_MODERATION_BLOCKED);
    draw(page);
    EXPECT_EQ(pushes(), std::vector<std::string>{"push_blocks acc-a;acc-b"});
    // One frame has to be drawn while disconnected, as the browser can notice the loss only by
    // asking during a frame. The list is the same as before, so the push that follows comes from
    // the new connection and not from a change.
    net.answer("is_connected", 0);
    draw(page);
    net.answer("is_connected", 1);
    draw(page);
    EXPECT_EQ(pushes(), std::vector<std::string>{"push_blocks acc-a;acc-b"}) << "again after a reconnection";
}

TEST_F(Browser, TheFirstOpeningReadsTheSettingsFileAndAnnouncesIt)
{
    // The settings path is relative, so the working folder is moved into the test's own before
    // anything is created or read.
    ScopedCwd cwd(dir.path());
    std::filesystem::create_directories("saves/netplay");
    test_write_file(kNpNetworkSettingsPath, "lobby_url=wss://lobby.example\npreferred_port=7000\n");
    // Undoes what the fixture set, so that the first frame reads the file.
    g_np_network_settings_loaded = false;
    ImguiPage page;
    draw(page);
    draw(page);
    // The order matters as well as the calls: the server's address from the file is handed over
    // before the browser is announced as open, so the announcement cannot go ahead with the old
    // address.
    const std::vector<std::string> first(net.calls.begin(), net.calls.begin() + 3);
    EXPECT_EQ(first, (std::vector<std::string>{"set_lobby_server wss://lobby.example", "browser_opened_2 1",
                                               "browser_opened_1 1"}));
    EXPECT_EQ(std::count(net.calls.begin(), net.calls.end(), "browser_opened_1 1"), 1) << "once per process";
    EXPECT_STREQ(m->np_preferred_port, "7000");
}

TEST_F(Browser, ASignedOutPlayerWithoutANameIsAskedForOne)
{
    // The fixture fills in a name, and only without one does the prompt open.
    m->settings.player_name[0] = '\0';
    ImguiPage page;
    draw(page);
    EXPECT_TRUE(m->name_prompt_open && m->name_prompt_seen);
    // Closes the prompt as a player would without entering a name. The name is still empty, so it
    // is the seen flag, set in the first frame, that keeps the next one from asking again.
    m->name_prompt_open = false;
    draw(page);
    EXPECT_FALSE(m->name_prompt_open) << "asked once";
}

// ---- The network settings file ----

struct SettingsFile : ::testing::Test {
    TempDir dir;
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    void SetUp() override
    {
        launcher_model_init(m.get(), nullptr, nullptr, nullptr);
        // Values set beforehand tell "left alone" from "emptied": a loader that stored the blank
        // of "preferred_ip=" would wipe the address.
        std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "10.0.0.7");
        std::snprintf(m->np_lobby_url, sizeof m->np_lobby_url, "wss://kept");
    }
};

// A preferred address is stored twice, as the chosen one and as the host address, while an empty
// value touches neither. The port field keeps 7 characters, so the 15 digits of the last case end
// as "1234567". A carriage return before the line end is no part of a value.
TEST_F(SettingsFile, EmptyValuesAndOtherLinesChangeNothing)
{
    ScopedCwd cwd(dir.path());
    std::filesystem::create_directories("saves/netplay");
    struct Case {
        const char* text;
        const char* url;
        const char* host;
        const char* chosen;
        const char* port;
    } const cases[] = {
        {"preferred_ip=\n", "wss://kept", "10.0.0.7", "", ""},
        {"lobby_url=wss://new\r\npreferred_ip=192.168.0.3\r\npreferred_port=7000\r\n", "wss://new", "192.168.0.3",
         "192.168.0.3", "7000"},
        {"junk\nother=1\n=value\nlobby_url\n", "wss://kept", "10.0.0.7", "", ""},
        {"preferred_ip=a=b", "wss://kept", "a=b", "a=b", ""},  // split at the first "=", no line end
        {"preferred_port=123456789012345\n", "wss://kept", "10.0.0.7", "", "1234567"},
    };
    for (const Case& c : cases) {
        // Run again for each case, so that the values one file set are not taken for those of the
        // next.
        SetUp();
        test_write_file(kNpNetworkSettingsPath, c.text);
        EXPECT_TRUE(np_load_network_settings(m.get())) << c.text;
        EXPECT_STREQ(m->np_lobby_url, c.url) << c.text;
        EXPECT_STREQ(m->np_host_ip, c.host) << c.text;
        EXPECT_STREQ(m->np_preferred_ip, c.chosen) << c.text;
        EXPECT_STREQ(m->np_preferred_port, c.port) << c.text;
    }
    std::filesystem::remove(kNpNetworkSettingsPath);
    EXPECT_FALSE(np_load_network_settings(m.get())) << "a missing file";
    EXPECT_STREQ(m->np_lobby_url, "wss://kept");
}

TEST_F(SettingsFile, WhatIsNoFileIsNotWaitedOnAndALongLineOverrunsNothing)
{
    ScopedCwd cwd(dir.path());
    std::filesystem::create_directories("saves/netplay");
    // Nothing writes to this FIFO, so an ordinary blocking open would wait forever. The loader has
    // to find out what the path is without waiting on it.
    ASSERT_EQ(mkfifo(kNpNetworkSettingsPath, 0600), 0);
    EXPECT_FALSE(np_load_network_settings(m.get())) << "a FIFO is not opened for reading";
    std::filesystem::remove(kNpNetworkSettingsPath);
    std::filesystem::create_directories(kNpNetworkSettingsPath);
    EXPECT_FALSE(np_load_network_settings(m.get())) << "a folder";
    std::filesystem::remove(kNpNetworkSettingsPath);

    // One line of 1 MiB: read to its first 319 characters; the value then fills the field and no more.
    test_write_file(kNpNetworkSettingsPath, "lobby_url=" + std::string(1 << 20, 'u') + "\npreferred_port=99\n");
    // "lobby_url=" takes 10 of the 319 characters, which leaves 309 for the value, and the field
    // then keeps 255 of them. The rest of the line has to be skipped up to its end, or the port on
    // the next line would not be found.
    EXPECT_TRUE(np_load_network_settings(m.get()));
    EXPECT_EQ(std::string(m->np_lobby_url), std::string(255, 'u'));
    EXPECT_STREQ(m->np_preferred_port, "99") << "the next line is read as a line of its own";
    // A long line's tail is never read as a line of its own.
    test_write_file(kNpNetworkSettingsPath, std::string(319, 'x') + "preferred_ip=9.9.9.9\n");
    // The 319 letters fill one read exactly, so the rest of the line is a well-formed
    // "preferred_ip" setting. Were it taken as a new line, the host address would change to
    // 9.9.9.9.
    EXPECT_TRUE(np_load_network_settings(m.get()));
    EXPECT_STREQ(m->np_host_ip, "10.0.0.7");
}

// ---- The two dialogs ----

struct Dialogs : Browser {
    // Kept for the whole test and not made per frame: finding a button, moving to it and clicking
    // it take several frames in the same ImGui context.
    ImguiPage page{ImVec2(900, 700)};
    void mod_frame()
    {
        page.frame([&] { draw_moderation_modal(m.get(), theme); });
    }
};

// The middle entry is blocked and the outer two are ignored, so a removal that went by position
// within one section or by level would show in the levels checked below.
TEST_F(Dialogs, RemovingOneIgnoredOrBlockedRowRemovesOnlyIt)
{
    trenlo_moderation_set("acc-a", "Ann", TRENLO_MODERATION_IGNORED);
    trenlo_moderation_set("acc-b", "Bob", TRENLO_MODERATION_BLOCKED);
    trenlo_moderation_set("acc-c", "Cy", TRENLO_MODERATION_IGNORED);
    m->moderation_dialog_open = true;
    auto draw = [&] { draw_moderation_modal(m.get(), theme); };
    page.frame(draw);
    // Positions are read only after a second frame, once ImGui has had one to measure the dialog's
    // content.
    page.frame(draw);
    ImGuiWindow* dialog = ImGui::FindWindowByName("Ignored & Blocked");
    ASSERT_NE(dialog, nullptr);
    // The Remove buttons sit in the last column, 90 wide at the dialog's right.
    const float x = dialog->Pos.x + dialog->Size.x - ImGui::GetStyle().WindowPadding.x - 50;
    // The column's header comes first, then the three buttons.
    std::vector<ImVec2> spots = page.hover_spots("Ignored & Blocked", x, draw);
    // Stops the test here if the layout changed, before an index past the end is used or the wrong
    // row is clicked. Spot 0 is the header, so spot 1 is the first entry's button.
    ASSERT_EQ(spots.size(), 4u);
    page.click(spots[1], draw);
    ASSERT_EQ(trenlo_moderation_count(), 2);
    EXPECT_EQ(trenlo_moderation_level("acc-a"), 0);
    EXPECT_EQ(trenlo_moderation_level("acc-b"), TRENLO_MODERATION_BLOCKED);
    EXPECT_EQ(trenlo_moderation_level("acc-c"), TRENLO_MODERATION_IGNORED);
    EXPECT_TRUE(m->moderation_dialog_open);
}

// A reason of 9, as may be left in the model, is out of range and has to be put back to 0 by
// drawing the dialog. What is shown and what is sent then agree: the server gets "harassment".
TEST_F(Dialogs, ALeftoverReasonIsShownAndSentAsTheFirst)
{
    m->report_dialog_open = true;
    m->report_reason = 9;
    std::snprintf(m->report_message_id, sizeof m->report_message_id, "m42");
    std::snprintf(m->report_player_name, sizeof m->report_player_name, "Eve");
    std::snprintf(m->report_note, sizeof m->report_note, "rude");
    auto draw = [&] { draw_report_modal(m.get(), theme); };
    page.frame(draw);
    page.frame(draw);
    EXPECT_EQ(m->report_reason, 0) << "shown as the first reason";
    ImGuiWindow* dialog = ImGui::FindWindowByName("Report Message");
    ASSERT_NE(dialog, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    // A point inside the send button, counted from the dialog's left edge: the padding, 120 for
    // what stands before the button, the spacing, and 75 into the button itself. A change of these
    // widths must be followed here. Only the height is searched for.
    const float send_x = dialog->Pos.x + style.WindowPadding.x + 120 + style.ItemSpacing.x + 75;

    net.answer("report_message", 1);  // refused: the dialog stays with its message
    ImVec2 at = page.find("Report Message", "Send Report", send_x, draw);
    // Without this check a button that was not found would lead to a click at a meaningless place,
    // and the checks below would fail for no visible reason.
    ASSERT_GE(at.y, 0);
    page.click(at, draw);
    EXPECT_EQ(net.report_reason, "harassment");
    EXPECT_EQ(net.report_ids, std::vector<std::string>{"m42"});
    EXPECT_EQ(net.report_note, "rude");
    EXPECT_STREQ(m->report_result, "Could not send the report. Are you still connected?");
    EXPECT_TRUE(m->report_dialog_open);

    // Zero means accepted. The same dialog sends again, so a refused report can be repeated
    // without being filled in anew.
    net.answer("report_message", 0);
    // Searched for again, since the result text shown after the refusal may have moved the button.
    at = page.find("Report Message", "Send Report", send_x, draw);
    page.click(at, draw);
    EXPECT_FALSE(m->report_dialog_open);
    EXPECT_STREQ(m->np_status, "Report sent to the moderation queue.");
}

}  // namespace KV_TEST_FILE

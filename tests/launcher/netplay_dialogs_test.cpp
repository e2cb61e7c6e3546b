// The netplay dialogs and footers in a real Dear ImGui context without a window: the rules a match starts by,
// what each dialog and footer action asks the netplay table and writes into the model, and what it shows.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/udp_ports.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/neon_cta.h"
#include "launcher/ui/netplay_chat.h"
#include "launcher/ui/netplay_dialogs.h"
#include "launcher/ui/netplay_lobby_snapshot.h"
#include "launcher/ui/netplay_lobby_view.h"
#include "launcher/ui/views.h"
#include "psx_launcher_mod_provider.h"
#include "support/exe_side.h"
#include "support/fake_netplay_table.h"
#include "support/imgui_page.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// The launcher's theme for the call-to-action buttons, for as long as the context lives.
struct Ui : ImguiPage {
    // g_th points at this member, so only one Ui should exist at a time and it must not be copied
    // or moved.
    LauncherTheme theme = launcher_theme_by_name("psx");
    Ui() : ImguiPage(ImVec2(1100, 800)) { g_th = &theme; }
    // The destructor body runs before the members are destroyed, so g_th is cleared while the
    // theme still exists.
    ~Ui() { g_th = nullptr; }
};

bool contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Compares the whole recorded call, arguments included, such as "set_input_delay 5". Use
// has_call_starting when the arguments don't matter or when no such call may appear at all.
bool has_call(const FakeNetplayTable& net, const std::string& call)
{
    for (const std::string& c : net.calls)
        if (c == call)
            return true;
    return false;
}

bool has_call_starting(const FakeNetplayTable& net, const std::string& prefix)
{
    // rfind with position 0 can match only at the start of the string, which makes it a prefix
    // test.
    for (const std::string& c : net.calls)
        if (c.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// The open modal window `title`, or null.
ImGuiWindow* dialog(const char* title)
{
    // ImGui keeps a window's record after it closes, so finding the name is not enough. Active and
    // WasActive together mean it was drawn in the last two frames, which is why tests draw a
    // dialog twice before looking for it.
    ImGuiWindow* w = ImGui::FindWindowByName(title);
    return w && w->Active && w->WasActive ? w : nullptr;
}

// Where the item `label` of window `title` lies, found by moving the pointer over the window until ImGui
// names it hovered (a disabled item is named too); (-1, -1) when it is not there.
ImVec2 find_id(Ui& ui, ImGuiWindow* w, ImGuiID id, const std::function<void()>& draw, float step_x = 30,
               float height = 0)
{
    // A null window is let through as "not there", so callers can pass the result of dialog()
    // directly.
    if (!w)
        return ImVec2(-1, -1);
    ImRect r = w->Rect();
    // Each probe costs a full frame, so a caller that knows the item is near the top can limit the
    // search. A strip 600 wide and 60 high takes 20 columns by 10 rows, 200 frames at the default
    // step.
    if (height > 0)
        r.Max.y = r.Min.y + height;
    // An item lower than 6 pixels or narrower than step_x can slip between the probes; pass a
    // smaller step for small buttons.
    for (float y = r.Min.y + 4; y < r.Max.y; y += 6)
        for (float x = r.Min.x + 4; x < r.Max.x; x += step_x) {
            ImGui::GetIO().MousePos = ImVec2(x, y);
            // HoveredId is filled in while the items are drawn, so it can be read only after this
            // frame.
            ui.frame(draw);
            if (GImGui->HoveredId == id)
                return ImVec2(x, y);
        }
    return ImVec2(-1, -1);
}

ImVec2 find_item(Ui& ui, const char* title, const char* label, const std::function<void()>& draw)
{
    ImGuiWindow* w = dialog(title);
    // An item's id is its label hashed with the window's id as the seed. That holds only for items
    // directly in the window; those under a pushed id need the chain built by hand and passed to
    // find_id.
    return w ? find_id(ui, w, ImHashStr(label, 0, w->ID), draw) : ImVec2(-1, -1);
}

// A UDP socket bound on 127.0.0.1 at `port`, or -1 when the port is taken already.
int hold_udp_port(int port)
{
    // The caller owns the descriptor, and the port stays taken only until it is closed.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        // A port that another program holds is just as unavailable, so callers accept -1 and
        // merely skip the close.
        return -1;
    }
    return fd;
}

// A model with live netplay over the fake table, a verified disc and a known host address; its files go to
// a private working folder.
struct Room {
    // The member order matters. The working folder is entered after the folder is made and left
    // before it is removed, since members are destroyed in reverse; the table likewise outlives
    // the model that points at it.
    TempDir dir;
    ScopedCwd cwd{dir.path()};
    FakeNetplayTable net;
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    Room()
    {
        // The initialisation comes first so that the values below are set on top of its defaults.
        launcher_model_init(m.get(), nullptr, nullptr, nullptr);
        m->netplay_live = true;
        m->netplay_callbacks = &net.table;
        m->rom_loaded = m->disc_valid = true;
        m->disc_verdict = 1;
        std::snprintf(m->disc_name, sizeof m->disc_name, "Test Disc");
        std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "10.0.0.2");
        std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Ana");
    }
};

// ---- Footer rules ----

TEST(NetplayFooterRules, TheInputDelayFollowsTheHighestPeerLatency)
{
    // The plain rows go up by one for each started step of about 33.3 ms: 33 gives 1 + 3 = 4, 34
    // gives 2 + 3 = 5, and 600 gives 18 + 3 = 21, cut to 20. The rollback rows sit on both sides
    // of the steps; at 80 ms the delay jumps from 5 to 7, with no 6 between.
    const struct {
        i32 latency_ms;
        bool rollback;
        i32 frames;
    } cases[] = {
        // Without rollback: a round trip's worth of frames plus three, 4 with no latency, at most 20.
        {0, false, 4},
        {1, false, 4},
        {33, false, 4},
        {34, false, 5},
        {66, false, 5},
        {67, false, 6},
        {600, false, 20},
        {-1, false, 4},
        // With rollback: a few frames in steps of distance.
        {0, true, 4},
        {49, true, 4},
        {50, true, 5},
        {79, true, 5},
        {80, true, 7},
        {119, true, 7},
        {120, true, 8},
        {160, true, 9},
        {199, true, 9},
        {200, true, 10},
        {250, true, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(np_auto_input_delay(c.latency_ms, c.rollback), c.frames) << c.latency_ms << " " << c.rollback;
}

TEST(NetplayFooterRules, PredictionIsFourMoreThanTheDelayAndTheRangesHold)
{
    // The automatic prediction is not cut to the typed range: a delay of 14 gives 18, above the 16
    // that np_clamp_prediction allows. The start sequence sends both numbers.
    const struct {
        i32 delay, prediction;
    } predictions[] = {{2, 6}, {3, 7}, {4, 8}, {12, 16}, {14, 18}};
    for (const auto& c : predictions)
        EXPECT_EQ(np_auto_prediction(c.delay), c.prediction) << c.delay;
    // One typed value goes through both clamps because their ranges differ: 2 to 20 for the delay,
    // 2 to 16 for the prediction. So 17 is kept as a delay but becomes 16 as a prediction.
    const struct {
        i32 typed, delay, prediction;
    } clamps[] = {{25, 20, 16}, {1, 2, 2}, {17, 17, 16}, {-5, 2, 2}, {10, 10, 10}};
    for (const auto& c : clamps) {
        EXPECT_EQ(np_clamp_input_delay(c.typed), c.delay) << c.typed;
        EXPECT_EQ(np_clamp_prediction(c.typed), c.prediction) << c.typed;
    }
}

// ---- Footer actions ----

TEST(NetplayFooterActions, ADisabledCallToActionNeverReportsAClick)
{
    Ui ui;
    for (const bool enabled : {false, true}) {
        int clicks = 0;
        auto draw = [&] {
            // A fixed position puts the button at (100, 100) to (300, 146), so the click at (150,
            // 120) always lands on it.
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            // Clicks are counted, not just noted: the button must report one press exactly once
            // over the frames a click takes.
            if (neon_cta("##probe", "PLAY", ImVec2(200, 46), enabled, true))
                ++clicks;
        };
        ui.click(ImVec2(150, 120), draw);
        EXPECT_EQ(clicks, enabled ? 1 : 0) << enabled;
    }
}

TEST(NetplayFooterActions, HostingWithoutATableAndWithoutANameOnlyOpensTheNamePrompt)
{
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    // Netplay is live for the disc check; the game gives no table.
    m->netplay_live = true;
    m->settings.player_name[0] = '\0';
    m->netplay_lobby_title[0] = '\0';
    // The old values are planted so that "cleared" and "never touched" can be told apart: the note
    // must become empty while the status must still read "before".
    std::snprintf(m->name_prompt_note, sizeof m->name_prompt_note, "old note");
    std::snprintf(m->np_status, sizeof m->np_status, "before");
    np_host_lobby_action(m.get());
    EXPECT_TRUE(m->name_prompt_open);
    EXPECT_STREQ(m->name_prompt_note, "");
    EXPECT_FALSE(m->host_dialog_open);
    EXPECT_STREQ(m->np_status, "before");
    EXPECT_STREQ(m->netplay_lobby_title, "");

    // With a name the same action opens the dialog and proposes the room's name.
    m->name_prompt_open = false;
    std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Ana");
    // A password left from an earlier room must not carry over into the new one.
    std::snprintf(m->host_password, sizeof m->host_password, "left over");
    np_host_lobby_action(m.get());
    EXPECT_FALSE(m->name_prompt_open);
    EXPECT_TRUE(m->host_dialog_open);
    EXPECT_STREQ(m->netplay_lobby_title, "Ana's Lobby");
    EXPECT_STREQ(m->host_password, "");
}

TEST(NetplayFooterActions, HostingInLanModeNeverConnectsToTheLobbyServer)
{
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        // A fresh Room for each mode gives each an empty call log, so a call made online cannot be
        // counted for LAN.
        Room r;
        r.m->np_mode = mode;
        np_host_lobby_action(r.m.get());
        EXPECT_TRUE(r.m->host_dialog_open);
        EXPECT_EQ(r.m->host_lan, mode == 1);
        EXPECT_EQ(has_call(r.net, "connect"), mode == 2);
        EXPECT_EQ(has_call(r.net, "request_lobby_list"), mode == 2);
        // Comparing the text match with the mode checks both directions: online must show this
        // status, and LAN must not.
        EXPECT_EQ(std::string(r.m->np_status) == "Connecting to lobby server\u2026", mode == 2);
    }
}

TEST(NetplayFooterActions, TheAutomatchActionLeavesJoinsOrLetsThePlayerChoose)
{
    // With several queues the player chooses. With one or none the action joins at once with an
    // empty id, and a refusal shows the table's cooldown text if it has one, else the fixed
    // message.
    const struct {
        i32 state;
        int queues;
        i32 join_answer;
        const char* cooldown;
        const char* call;  // the one action taken, or null
        bool choose;
        const char* status;
        int queue_reads;
    } cases[] = {
        // Queued: leaving never asks how many queues there are.
        {1, 3, 0, nullptr, "leave_queue", false, "before", 0},
        {0, 2, 0, nullptr, nullptr, true, "before", 1},
        {0, 1, 0, nullptr, "join_queue []", false, "", 1},
        {0, 0, 5, "Cooldown: 30 s", "join_queue []", false, "Cooldown: 30 s", 1},
        {0, 0, 5, nullptr, "join_queue []", false, "Could not join the automatch queue.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state * 100 + c.queues);
        Room r;
        r.net.queues.resize(static_cast<size_t>(c.queues));
        r.net.answer("join_queue", c.join_answer).text("cooldown_text", c.cooldown);
        std::snprintf(r.m->np_status, sizeof r.m->np_status, "before");
        np_automatch_action(r.m.get(), c.state);
        // Reading the queue count is tallied apart from net.calls, so the row that opens the
        // choice can expect one read and still an empty call log.
        EXPECT_EQ(r.net.queue_count_reads, c.queue_reads);
        EXPECT_EQ(r.m->automatch_open, c.choose);
        if (c.call)
            EXPECT_TRUE(has_call(r.net, c.call));
        else
            EXPECT_TRUE(r.net.calls.empty());
        EXPECT_STREQ(r.m->np_status, c.status);
    }
}

TEST(NetplayFooterActions, TheStartSequenceCommitsDelayAndPredictionFromTheLatencies)
{
    // The automatic rows chain the two rules: 250 ms with rollback gives a delay of 10 and a
    // prediction of 10 + 4 = 14. A delay typed by hand is not sent again but still feeds the
    // prediction: 14 gives 18, of which the first number sent is cut to 16 and the second stays
    // 18.
    const struct {
        bool rollback, manual_delay;
        i32 delay;    // typed by hand when manual
        i32 peer_ms;  // the other player's latency
        const char* delay_call;
        const char* prediction_call;
    } cases[] = {
        {false, false, 0, 34, "set_input_delay 5", nullptr},
        {false, false, 0, 600, "set_input_delay 20", nullptr},
        {true, false, 0, 250, "set_input_delay 10", "set_prediction 14 14"},
        {true, true, 2, 250, nullptr, "set_prediction 6 6"},
        {true, true, 14, 0, nullptr, "set_prediction 16 18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer_ms);
        Room r;
        r.m->np_rollback = c.rollback;
        r.m->np_manual_delay = c.manual_delay;
        if (c.manual_delay)
            r.m->np_input_delay = c.delay;
        // The local player's own latency never counts.
        r.net.members = {fake_member(0, "Ana", true, true), fake_member(1, "Bo")};
        // Were this 900 counted as the highest latency, the first row would commit 20 frames
        // instead of 5.
        r.net.members[0].latency = 900;
        r.net.members[1].latency = c.peer_ms;
        np_start_match(r.m.get());
        // The rollback setting is sent when it is off as well, so the room never keeps an earlier
        // "on".
        EXPECT_TRUE(has_call(r.net, std::string("set_rollback ") + (c.rollback ? "1" : "0")));
        if (c.delay_call)
            EXPECT_TRUE(has_call(r.net, c.delay_call));
        else
            EXPECT_FALSE(has_call_starting(r.net, "set_input_delay"));
        if (c.prediction_call)
            EXPECT_TRUE(has_call(r.net, c.prediction_call));
        else
            EXPECT_FALSE(has_call_starting(r.net, "set_prediction"));
        EXPECT_TRUE(has_call(r.net, "set_start_flag 1"));
        EXPECT_STREQ(r.m->np_status, "Starting match\u2026");
    }
    // The failing start: the start flag and the error text are separate results, one from the
    // missing mods and the other from the answer of start_match.
    Room r;
    r.net.answer("missing_count", 2).answer("start_match", -1);
    np_start_match(r.m.get());
    EXPECT_TRUE(has_call(r.net, "set_start_flag 0")) << "a player who lacks mods says so";
    EXPECT_STREQ(r.m->np_status, "Could not start lobby (need at least two players, or server rejected start).");
}

// ---- Host and join ----

TEST(NetplayHostJoin, ABadPortKeepsCreateLobbyAndJoinDirectDisabled)
{
    // A LAN room keeps the port it is given, so the good case takes one that is free on this machine.
    const std::string free_port = std::to_string(launcher_udp_find_free_port(7790, 32));
    // The bad ports are one past the highest, one with a letter in the middle, zero and nothing
    // typed. The letter must spoil the whole text, not end the number at 77.
    const struct {
        const char* port;
        bool valid;
    } cases[] = {{"65536", false}, {"77a7", false}, {"0", false}, {"", false}, {free_port.c_str(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        Room r;
        Ui ui;
        r.m->host_lan = true;
        r.m->host_dialog_open = true;
        std::snprintf(r.m->netplay_local_port, sizeof r.m->netplay_local_port, "%s", c.port);
        auto host = [&] { draw_netplay_host_modal(r.m.get(), ui.theme); };
        ui.frame(host);
        ui.frame(host);
        const ImVec2 create = find_item(ui, "Host Lobby", "Create Lobby", host);
        // The button has to be found for the bad ports too. Then a missing call below means that
        // it is disabled, not that it is absent.
        ASSERT_GE(create.x, 0);
        ui.click(create, host);
        EXPECT_EQ(has_call_starting(r.net, "create_lobby"), c.valid);
        EXPECT_EQ(r.m->host_dialog_open, !c.valid);

        // The second dialog runs on the same room and the call log is not cleared, so its check
        // looks for the join_lobby prefix with this address.
        r.m->join_direct_open = true;
        std::snprintf(r.m->netplay_join_address, sizeof r.m->netplay_join_address, "10.0.0.9");
        std::snprintf(r.m->netplay_join_port, sizeof r.m->netplay_join_port, "%s", c.port);
        auto join = [&] { draw_join_direct_modal(r.m.get(), ui.theme); };
        ui.frame(join);
        ui.frame(join);
        const ImVec2 button = find_item(ui, "Join Direct", "Join Direct", join);
        ASSERT_GE(button.x, 0);
        ui.click(button, join);
        EXPECT_EQ(has_call_starting(r.net, "join_lobby lan:10.0.0.9:"), c.valid);
    }
}

TEST(NetplayHostJoin, AnOnlineHostWhosePortIsTakenMovesUpAndKeepsTheNewPort)
{
    // If another program has 7777 already this is -1, and the test still holds because the port is
    // not free either way.
    const int held = hold_udp_port(7777);
    // The expectations below name 7778 exactly, so the test can only run when that port is free.
    // The socket is closed first because the skip returns from the test.
    if (!launcher_udp_port_available(7778)) {
        close(held);
        GTEST_SKIP() << "port 7778 is in use on this machine";
    }
    Room r;
    Ui ui;
    r.m->np_mode = 2;
    r.net.host_addresses = {{"10.0.0.2", "LAN"}};
    std::snprintf(r.m->netplay_local_port, sizeof r.m->netplay_local_port, "7777");
    // Opened through the action and not by setting the flag, because the action also proposes the
    // title "Ana's Lobby" that the recorded call contains.
    np_host_lobby_action(r.m.get());
    ASSERT_TRUE(r.m->host_dialog_open);
    auto host = [&] { draw_netplay_host_modal(r.m.get(), ui.theme); };
    ui.frame(host);
    ui.frame(host);
    ui.click(find_item(ui, "Host Lobby", "Create Lobby", host), host);
    // The port is held until the click is over, since that is when the dialog has to find it
    // taken.
    if (held >= 0)
        close(held);
    // The moved port has to reach the table, the port field and the address shown in the room
    // alike. If one kept 7777, guests would be told a port the host does not use.
    EXPECT_TRUE(has_call(r.net, "create_lobby Ana's Lobby 10.0.0.2:7778 [] 0 2"));
    EXPECT_STREQ(r.m->netplay_local_port, "7778");
    EXPECT_STREQ(r.m->np_lan_address, "10.0.0.2:7778");
    EXPECT_FALSE(r.m->host_dialog_open);
    // The path is relative to the working folder, which Room has made its private one. Saving the
    // new port lets the next hosting start from 7778.
    EXPECT_NE(test_read_file(r.dir.file("saves/netplay/network settings")).find("preferred_port=7778"),
              std::string::npos);
}

TEST(NetplayHostJoin, ALanHostKeepsItsPortOrCreatesNothing)
{
    // Held here, or taken by another program already: either way not free.
    const int held = hold_udp_port(7791);
    ASSERT_FALSE(launcher_udp_port_available(7791));
    Room r;
    Ui ui;
    // This flag makes the difference from the online case above: a LAN host is told about the
    // clash and is not moved to another port.
    r.m->host_lan = true;
    r.m->host_dialog_open = true;
    std::snprintf(r.m->netplay_local_port, sizeof r.m->netplay_local_port, "7791");
    auto host = [&] { draw_netplay_host_modal(r.m.get(), ui.theme); };
    ui.frame(host);
    ui.frame(host);
    const std::string text = ui.click(find_item(ui, "Host Lobby", "Create Lobby", host), host);
    if (held >= 0)
        close(held);
    EXPECT_FALSE(has_call_starting(r.net, "create_lobby"));
    EXPECT_TRUE(contains(text, "Port 7791 is already in use.")) << text;
    // The dialog stays open so that the player can type another port.
    EXPECT_TRUE(r.m->host_dialog_open);
}

TEST(NetplayHostJoin, MatchFoundOpensOncePerOfferAndClosesWhenItEnds)
{
    Room r;
    Ui ui;
    // The offer is available throughout, so opening and closing hang on automatch_state alone: 2
    // is an offer to answer, 3 one accepted and waiting for the other player, and 0 and 1 mean no
    // offer stands.
    r.net.answer("get_match_offer", 1);
    std::snprintf(r.net.offer.opponent, sizeof r.net.offer.opponent, "Bo");
    // A negative latency means not measured and is shown as "unknown", not as a number.
    r.net.offer.latency_ms = -1;
    r.net.offer.seconds_left = 5;
    auto draw = [&] { draw_match_found_modal(r.m.get(), ui.theme); };
    EXPECT_EQ(dialog("Match found"), nullptr);
    r.net.answer("automatch_state", 2);
    ui.frame(draw);
    const std::string text = ui.frame(draw);

    ASSERT_NE(dialog("Match found"), nullptr);
    EXPECT_TRUE(contains(text, "Estimated latency: unknown"));
    EXPECT_TRUE(contains(text, "Auto-declines in 5s"));
    // Closed while the same offer stands (the player answered it elsewhere): it does not come back.
    ImGui::ClosePopupToLevel(0, false);
    // The popup was closed behind the dialog's back, so the dialog has to remember that it opened
    // for this offer already. Opening whenever the state is 2 would bring it straight back.
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_EQ(dialog("Match found"), nullptr);
    // Accepted and waiting: the same offer, still closed; then the offer ends and a new one opens it again.
    r.net.answer("automatch_state", 3);
    ui.frame(draw);
    EXPECT_EQ(dialog("Match found"), nullptr);
    r.net.answer("automatch_state", 0);
    // This frame is needed: the dialog forgets the old offer only when it sees a state without
    // one. Going from 3 to 3 without it would look like the same offer.
    ui.frame(draw);
    r.net.answer("automatch_state", 3);
    ui.frame(draw);
    const std::string waiting = ui.frame(draw);
    ASSERT_NE(dialog("Match found"), nullptr);
    EXPECT_TRUE(contains(waiting, "Waiting for Bo to accept...")) << waiting;
    // The offer lapses while the dialog is open: it closes by itself.
    r.net.answer("automatch_state", 1);
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_EQ(dialog("Match found"), nullptr);
}

TEST(NetplayHostJoin, JoinDirectAnswersBecomeTheStatusAndAnAddressTooLongIsRefused)
{
    // The answers -3 and -2 have their own messages and other failures share one. In the last row
    // "lan:" (4), the name (33) and ":7790" (5) make 42 characters, so the join is refused before
    // the table is asked.
    const struct {
        const char* ip;
        i32 answer;
        bool joined;  // join_lobby was asked
        const char* status;
        bool in_room;
    } cases[] = {
        {"10.0.0.9", 0, true, "", true},
        {"10.0.0.9", -3, true,
         "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
         "firewall allows the game port.",
         false},
        {"10.0.0.9", -2, true, "Incorrect password.", false},
        {"10.0.0.9", 7, true, "Could not join (lobby full, already started, or game/version mismatch).", false},
        // "lan:" and the port would not fit the lobby record: cut, it would name another host.
        {"a-very-long-host-name.example.org", 0, false, "That address is too long to join. Use the host's IP address.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Room r;
        Ui ui;
        r.net.answer("join_lobby", c.answer);
        r.m->join_direct_open = true;
        std::snprintf(r.m->netplay_join_address, sizeof r.m->netplay_join_address, "%s", c.ip);
        std::snprintf(r.m->netplay_join_port, sizeof r.m->netplay_join_port, "7790");
        auto join = [&] { draw_join_direct_modal(r.m.get(), ui.theme); };
        ui.frame(join);
        ui.frame(join);
        ui.click(find_item(ui, "Join Direct", "Join Direct", join), join);
        EXPECT_EQ(has_call_starting(r.net, "join_lobby "), c.joined);
        if (c.joined) {
            EXPECT_TRUE(has_call(r.net, std::string("join_lobby lan:") + c.ip + ":7790 [] bound"));
        }
        EXPECT_STREQ(r.m->np_status, c.status);
        EXPECT_EQ(r.m->np_in_lan_lobby, c.in_room);
        // Only a successful join closes the dialog; after a failure the typed address stays there
        // to be corrected.
        EXPECT_EQ(r.m->join_direct_open, !c.in_room);
        if (c.in_room) {
            EXPECT_STREQ(r.m->np_lan_address, "10.0.0.9:7790");
        }
    }
}

TEST(NetplayHostJoin, AQueueShowsTheServersTextsPlainAndIsJoinedByItsId)
{
    const struct {
        i32 answer;
        const char* cooldown;
        const char* status;
    } cases[] = {{0, nullptr, ""}, {3, "Wait 30 s", "Wait 30 s"}, {3, nullptr, "Could not join the automatch queue."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Room r;
        Ui ui;
        TrenloLauncherCNetplayQueue q{};
        std::snprintf(q.id, sizeof q.id, "ranked-1");
        // Only the escape byte is removed, not the sequence it begins, so the printable "[31m"
        // stays in the label.
        std::snprintf(q.label, sizeof q.label, "Ranked\x1b[31m");
        std::snprintf(q.release, sizeof q.release, "1.0");
        r.net.queues = {q};
        r.net.answer("join_queue", c.answer).text("cooldown_text", c.cooldown);
        r.m->automatch_open = true;
        auto draw = [&] { draw_automatch_modal(r.m.get(), ui.theme); };
        ui.frame(draw);
        const std::string text = ui.frame(draw);
        EXPECT_TRUE(contains(text, "Ranked[31m")) << text;
        EXPECT_FALSE(contains(text, "\x1b")) << "no control character of the server's reaches the screen";
        EXPECT_TRUE(contains(text, "Release 1.0"));
        ImGuiWindow* w = dialog("Automatch");
        ASSERT_NE(w, nullptr);
        const int row = 0;
        // The rows share the label "##queue" and differ by a pushed row number. The id is
        // therefore built in two steps: the int's bytes hashed with the window's id, then the
        // label hashed with that result.
        ui.click(find_id(ui, w, ImHashStr("##queue", 0, ImHashData(&row, sizeof row, w->ID)), draw), draw);
        // A row picked from the list sends its own id in the brackets, unlike the direct join with
        // a single queue, which sends them empty.
        EXPECT_TRUE(has_call(r.net, "join_queue [ranked-1]"));
        // The dialog closes on a refusal too; the reason is left in np_status for the page below.
        EXPECT_FALSE(r.m->automatch_open);
        EXPECT_STREQ(r.m->np_status, c.status);
    }
}

// ---- Room dialogs ----

// The room's dialogs over the fake table, with the pages' clock on the table's.
struct RoomDialogs : ::testing::Test {
    Room r;
    Ui ui;
    LobbySnapshot snapshot{};
    // Holds the clock found at SetUp, so TearDown can put it back for tests that use the real one.
    double (*saved_clock)() = nullptr;
    // Captures the fixture itself, so the snapshot and model are read at each draw and a test can
    // change them between frames.
    std::function<void()> draw = [this] { draw_lobby_dialogs(r.m.get(), ui.theme, snapshot); };
    void SetUp() override
    {
        saved_clock = g_np_clock;
        g_np_clock = &FakeNetplayTable::clock;
        r.net.use_clock();
        // These two are globals. A time left by an earlier test could refuse a swap unasked, and a
        // set sync flag would keep the host from reading the room's values.
        g_lobby_swap_decline_until = 0;
        g_lobby_settings_synced = false;
        snapshot.seated = 2;
    }
    void TearDown() override
    {
        g_np_clock = saved_clock;
        // Cleared here since a test may have set a catalogue function of its own.
        g_np_catalogue_sha256 = nullptr;
    }
    // Two frames by default, because dialog() wants a window drawn in two frames running.
    void frames(int n = 2)
    {
        for (int i = 0; i < n; ++i)
            ui.frame(draw);
    }
    // Types `text` into the field whose id is `id` in the dialog `title` and presses Enter.
    void type_into(const char* title, ImGuiID id, const char* text)
    {
        const ImVec2 at = find_id(ui, dialog(title), id, draw);
        ASSERT_GE(at.x, 0);
        // The click makes the field active; characters queued before that would not reach it.
        ui.click(at, draw);
        ImGui::GetIO().AddInputCharactersUTF8(text);
        // The text gets a frame of its own, so it is in the field before Enter commits it.
        ui.frame(draw);
        ImGuiIO& io = ImGui::GetIO();
        // ImGui looks keys up through this map. The index 13 is this test's own pick and only has
        // to match the KeysDown entry set next.
        io.KeyMap[ImGuiKey_Enter] = 13;
        io.KeysDown[13] = true;
        ui.frame(draw);
        // Released and drawn once more, so that the next call's Enter counts as a new press and
        // not as a key still held.
        io.KeysDown[13] = false;
        ui.frame(draw);
    }
};

TEST_F(RoomDialogs, ASwapRequestSoonAfterKeepMySeatIsRefusedUnasked)
{
    r.net.text("swap_request", "Bo").answer("swap_request", 1).answer("swap_request_seat", 1);
    // The clock is set by hand: declining at 100 starts a refusal time of 30 seconds, which gives
    // the 130 checked below.
    r.net.now = 100;
    frames();
    ASSERT_NE(dialog("Swap seats?"), nullptr);
    ui.click(find_item(ui, "Swap seats?", "Keep my seat", draw), draw);
    EXPECT_TRUE(has_call(r.net, "answer_swap 0"));
    EXPECT_DOUBLE_EQ(g_lobby_swap_decline_until, 130.0);

    // Up to 130 a repeated request is answered with 0 and no dialog is shown; at 131 the player is
    // asked again and nothing is sent for them.
    const struct {
        double now;
        bool dialog, refused;
    } cases[] = {{110, false, true}, {129.5, false, true}, {131, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        // Without this the refusal of an earlier row would still be in the log and the last row
        // would fail.
        r.net.calls.clear();
        r.net.now = c.now;
        frames();
        EXPECT_EQ(dialog("Swap seats?") != nullptr, c.dialog);
        EXPECT_EQ(has_call(r.net, "answer_swap 0"), c.refused);
    }
    const std::string text = ui.frame(draw);
    EXPECT_TRUE(contains(text, "Bo wants to swap seats with you.")) << text;
    // Seats count from 0 in the table and from 1 on screen, so the seat 1 answered above reads P2.
    EXPECT_TRUE(contains(text, "They are in P2; you would move there.")) << text;
}

TEST_F(RoomDialogs, TypedFramesAreClampedBeforeTheyAreStoredAndSent)
{
    // The fields are edited as the host, since a guest's values are overwritten from the room at
    // each frame.
    snapshot.local_is_host = 1;
    r.m->lobby_settings_open = true;
    r.m->np_manual_delay = r.m->np_manual_prediction = r.m->np_rollback = true;
    r.net.answer("get_input_delay", 4).answer("get_prediction", 8).answer("rollback_enabled", 1);
    const struct {
        const char* field;
        const char* typed;
        bool prediction;
        i32 stored;
        const char* sent;
    } cases[] = {
        {"##lobby_input_delay", "25", false, 20, "set_input_delay 20"},
        {"##lobby_input_delay", "1", false, 2, "set_input_delay 2"},
        {"##lobby_input_prediction", "17", true, 16, "set_prediction 16 16"},
    };
    frames();
    ASSERT_NE(dialog("Lobby Settings"), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        r.net.calls.clear();
        ImGuiWindow* w = dialog("Lobby Settings");
        // With step buttons ImGui's number input pushes its label as an id and gives the inner
        // text field an empty label, so the id is the empty string hashed on top of the field's
        // name.
        type_into("Lobby Settings", ImHashStr("", 0, ImHashStr(c.field, 0, w->ID)), c.typed);
        EXPECT_EQ(c.prediction ? r.m->np_prediction : r.m->np_input_delay, c.stored);
        EXPECT_TRUE(has_call(r.net, c.sent));
        // The whole log is checked, not just the presence of the right call: sending 25 first and
        // then correcting it to 20 would fail here.
        for (const std::string& call : r.net.calls)
            EXPECT_EQ(call, c.sent) << "nothing out of range reaches the table";
    }
}

TEST_F(RoomDialogs, TheRoomsAddressesAndThePublicAddressFetchedOncePerRoom)
{
    r.m->lobby_settings_open = true;
    r.m->np_in_lan_lobby = true;
    // One string holds address and port; the dialog splits it and shows the two apart.
    std::snprintf(r.m->np_lan_address, sizeof r.m->np_lan_address, "10.0.0.2:7800");
    r.net.public_address = "";
    frames();
    std::string text = ui.frame(draw);
    EXPECT_TRUE(contains(text, "{ 10.0.0.2 }")) << text;
    EXPECT_TRUE(contains(text, "{ 7800 }"));
    EXPECT_TRUE(contains(text, "{ Unavailable }"));
    // The same room asks no more; a new room asks again.
    r.net.public_address = "203.0.113.5";
    text = ui.frame(draw);
    EXPECT_TRUE(contains(text, "{ Unavailable }"));
    // Drops what was remembered for the room; without this call the next room would show the old
    // result.
    np_lobby_dialogs_forget_room(r.m.get());
    text = ui.frame(draw);
    EXPECT_TRUE(contains(text, "{ 203.0.113.5 }")) << text;

    // An online room names its lobby server: the table's label, else the saved address, else a word.
    r.m->np_in_lan_lobby = false;
    const struct {
        const char* label;
        const char* saved;
        const char* shown;
    } cases[] = {{"lobby.example", "saved.example", "{ lobby.example }"},
                 {nullptr, "saved.example", "{ saved.example }"},
                 {"", "", "{ lobby server }"}};
    for (const auto& c : cases) {
        r.net.text("lobby_server_label", c.label);
        std::snprintf(r.m->np_lobby_url, sizeof r.m->np_lobby_url, "%s", c.saved);
        // One frame is enough, because unlike the public address the label is read anew at each
        // draw.
        text = ui.frame(draw);
        EXPECT_TRUE(contains(text, c.shown)) << text;
    }
}

TEST_F(RoomDialogs, AGuestFollowsTheRoomEveryFrameAndTheHostReadsItOnce)
{
    for (const bool host : {false, true}) {
        SCOPED_TRACE(host);
        snapshot.local_is_host = host;
        // Reset for each round, because the host reads the room's values only while this is false.
        g_lobby_settings_synced = false;
        r.m->lobby_settings_open = true;
        r.net.answer("get_input_delay", 7).answer("get_prediction", 11).answer("rollback_enabled", 1);
        frames();
        EXPECT_EQ(r.m->np_input_delay, 7);
        EXPECT_EQ(r.m->np_prediction, 11);
        EXPECT_TRUE(r.m->np_rollback);
        // The room changes, beyond the ranges too.
        r.net.answer("get_input_delay", 30).answer("get_prediction", 0).answer("rollback_enabled", 0);
        frames();
        // The guest takes the new values through the clamps, 30 to 20 and 0 to 2. The host keeps 7
        // and 11: reading the table again at each frame would overwrite what the host is editing.
        EXPECT_EQ(r.m->np_input_delay, host ? 7 : 20);
        EXPECT_EQ(r.m->np_prediction, host ? 11 : 2);
        // Rollback goes from on to off in the room, so it stays true for the host alone and equals
        // the loop variable.
        EXPECT_EQ(r.m->np_rollback, host);
    }
}

// A mod provider with nothing in it: the Lobby Mods dialog exists only with one.
TrenloLauncherCModProvider s_no_mods{};

// The room seen by a guest, since the snapshot's host flag stays zero. The plan has one package
// that this machine lacks but may download, so its row can show the arrow, a progress bar or the
// consent question depending on what a test puts into the table.
struct GuestMods : RoomDialogs {
    void SetUp() override
    {
        // The override replaces the base's SetUp, so the clock and the globals are prepared only
        // if it is called here.
        RoomDialogs::SetUp();
        r.m->mod_provider = &s_no_mods;
        r.m->lobby_mods_open = true;
        TrenloLauncherCNetplayPlanEntry e{};
        std::snprintf(e.package_id, sizeof e.package_id, "speedrun");
        std::snprintf(e.package_name, sizeof e.package_name, "Speedrun Timer");
        std::snprintf(e.version, sizeof e.version, "1.2");
        r.net.plan = {e};
        r.net.answer("missing_count", 1).answer("can_download", 1);
    }
    // The plan row's download arrow, a button of its own, is there.
    bool arrow_shown()
    {
        ImGuiWindow* list = nullptr;
        // A child window's name is made of its parent's name, its own and an id, so it is searched
        // for by the part that is known.
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string(w->Name).find("##lobby_plan_list") != std::string::npos)
                list = w;
        if (!list)
            return false;
        const int row = 0;
        const ImGuiID id = ImHashStr("##get", 0, ImHashData(&row, sizeof row, list->ID));
        // The arrow is small, so it is probed every 6 pixels across instead of 30, and only in the
        // top 40 pixels to keep the number of frames down.
        return find_id(ui, list, id, draw, 6, 40).x >= 0;  // the first row's line
    }
};

TEST_F(GuestMods, AnEntryDownloadingShowsABarOtherwiseTheArrow)
{
    // From 0 to 99 the entry is downloading, and 0 already counts. At 100 the bytes are here but
    // the package is still not installed, and -2 is a failure; both bring the arrow back, like -1
    // where nothing has begun.
    const struct {
        i32 progress;
        bool arrow;
        const char* status;
    } cases[] = {{-1, true, "not installed"},
                 {0, false, nullptr},
                 {99, false, nullptr},
                 {100, true, "not installed"},
                 {-2, true, "download failed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        r.net.entry_progress = {c.progress};
        frames();
        // The text is taken before arrow_shown() moves the pointer across the list and draws many
        // more frames.
        const std::string text = ui.frame(draw);
        EXPECT_EQ(arrow_shown(), c.arrow);
        if (c.status) {
            EXPECT_TRUE(contains(text, (std::string("1.2  \u2014 ") + c.status).c_str())) << text;
        }
    }
}

// Disagrees with the staged "bbbb", which stands for a catalogue that knows another digest for
// this package.
const char* catalogue_says_aa(const char*, const char*) { return "AAAA"; }
// Null means that the catalogue has no digest to compare, which is not the same as a mismatch.
const char* catalogue_knows_nothing(const char*, const char*) { return nullptr; }

TEST_F(GuestMods, AFetchedPackageWaitsForConsentAndAWrongDigestIsRefused)
{
    TrenloLauncherCNetplayStagedMod staged{};
    std::snprintf(staged.package_id, sizeof staged.package_id, "speedrun");
    std::snprintf(staged.version, sizeof staged.version, "1.2");
    std::snprintf(staged.sha256, sizeof staged.sha256, "bbbb");
    // Without a catalogue, or with one that doesn't know the package, the decision is left to the
    // player and the digest is shown. Only a known and different digest refuses without a
    // question.
    const struct {
        const char* (*catalogue)(const char*, const char*);
        bool asked, refused;
    } cases[] = {{nullptr, true, false}, {catalogue_knows_nothing, true, false}, {catalogue_says_aa, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        g_np_catalogue_sha256 = c.catalogue;
        r.net.staged = {staged};
        r.net.calls.clear();
        r.m->mod_status[0] = '\0';
        frames();
        const std::string text = ui.frame(draw);
        EXPECT_EQ(contains(text, "Install speedrun 1.2 from the host? It runs code on this machine."), c.asked) << text;
        EXPECT_EQ(contains(text, "SHA-256: bbbb"), c.asked);
        // The recorded numbers are the staged entry's index and the answer, so "0 0" refuses the
        // first entry and "0 1" agrees to it.
        EXPECT_EQ(has_call(r.net, "answer_staged_mod 0 0"), c.refused);
        EXPECT_FALSE(has_call(r.net, "answer_staged_mod 0 1")) << "never installed unasked";
        EXPECT_EQ(contains(r.m->mod_status, "Refused speedrun 1.2 from the host"), c.refused);
    }
    // Asked, the player agrees.
    g_np_catalogue_sha256 = nullptr;
    // With no catalogue set the question comes up again, and this time it is answered by the
    // button.
    r.net.staged = {staged};
    frames();
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).find("##lobby_plan_list") != std::string::npos)
            list = w;
    ASSERT_NE(list, nullptr);
    const int row = 0;
    // The button lies in the list's child window under the pushed row number, so find_item, which
    // hashes a label with the dialog's own id, would not find it.
    const ImVec2 install = find_id(ui, list, ImHashStr("Install", 0, ImHashData(&row, sizeof row, list->ID)), draw);
    ASSERT_GE(install.x, 0);
    ui.click(install, draw);
    EXPECT_TRUE(has_call(r.net, "answer_staged_mod 0 1"));
}

// A mod provider whose one feature ("pk/ft") needs the files listed in `labels`, none of them chosen.
struct NeededFiles {
    // Read at each call, so a test changes what is missing just by assigning a new list.
    std::vector<std::string> labels;
    TrenloLauncherCModProvider provider{};
    NeededFiles()
    {
        // The callbacks are plain function pointers and can't capture, so they get the object back
        // through user. It must therefore stay at one address while the provider is in use.
        provider.user = this;
        provider.feature_resource_count = [](void* u, const char*, const char*) -> i32 {
            return static_cast<i32>(static_cast<NeededFiles*>(u)->labels.size());
        };
        provider.feature_resource_get = [](void* u, const char*, const char*, i32 i,
                                           TrenloLauncherCModResource* out) -> i32 {
            const auto& labels = static_cast<NeededFiles*>(u)->labels;
            // An index outside the list answers 0 and leaves the output untouched.
            if (i < 0 || i >= static_cast<i32>(labels.size()))
                return 0;
            std::snprintf(out->id, sizeof out->id, "%s", labels[static_cast<size_t>(i)].c_str());
            std::snprintf(out->label, sizeof out->label, "%s", labels[static_cast<size_t>(i)].c_str());
            // Marks the file as needed, while no chosen path is filled in; together that makes it
            // a missing one.
            out->required = 1;
            return 1;
        };
    }
};

TEST_F(RoomDialogs, TheMissingFilesDialogReopensOnlyWhenTheListGrows)
{
    NeededFiles files;
    r.m->mod_provider = &files.provider;
    TrenloLauncherCNetplayPlanEntry e{};
    std::snprintf(e.package_id, sizeof e.package_id, "pk");
    std::snprintf(e.features, sizeof e.features, "ft");
    e.enabled = 1;
    r.net.plan = {e};
    // The steps are one history and their order matters, since each is judged against the list
    // before it: 2 files, still 2, then 1, then 3. While the browser is open the growth to 3 must
    // not be noted as seen, or the step after it would find nothing new and stay closed.
    const struct {
        std::vector<std::string> needed;
        bool browser_open;
        bool shown;
    } steps[] = {
        {{"Game B disc", "Tracks"}, false, true},    // a new list opens the dialog
        {{"Game B disc", "Tracks"}, false, false},   // closed by the player ("Later" below): it stays closed
        {{"Tracks"}, false, false},                  // one file picked: shorter, no reason to ask again
        {{"Tracks", "Voices", "Art"}, true, false},  // grown while the file browser is open: it waits
        {{"Tracks", "Voices", "Art"}, false, true},  // and opens once the browser is closed
        {{}, false, false},                          // nothing missing: closed
    };
    int step = 0;
    for (const auto& c : steps) {
        SCOPED_TRACE(step++);
        files.labels = c.needed;
        g_picker.open = c.browser_open;
        frames();
        // The picker is a global, so it is closed again before any further drawing and before
        // other tests run.
        g_picker.open = false;
        EXPECT_EQ(dialog("Mod files needed") != nullptr, c.shown);
        // Dismissed by its own button each time it shows, so the next step starts from a closed
        // dialog and can tell whether it came back.
        if (dialog("Mod files needed"))
            ui.click(find_item(ui, "Mod files needed", "Later", draw), draw);
    }
}

// ---- Lobby footer ----

TEST(NetplayLobbyFooter, OnlyTheHostHasPlayAndAReadyGuestJustWaits)
{
    const struct {
        const char* what;
        bool host, ready;
        int seated;
        bool play_enabled;
    } cases[] = {
        {"a ready guest", false, true, 2, false},
        {"a guest without a game", false, false, 2, false},
        {"a host alone", true, true, 1, false},
        {"a host with a guest", true, true, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Room r;
        Ui ui;
        r.m->view = LAUNCHER_VIEW_LOBBY;
        r.m->np_in_lan_lobby = true;
        // The size text is what tells the footer whether a game is chosen: "--" stands for none.
        std::snprintf(r.m->rom_size_text, sizeof r.m->rom_size_text, "%s", c.ready ? "700 MB" : "--");
        r.net.answer("is_host", c.host).answer("room_max_players", 2);
        r.net.members = {fake_member(0, "Ana", c.host, true)};
        // When the local player is a guest the other seat gets the host flag, so the room has one
        // host in each row with two players.
        if (c.seated > 1)
            r.net.members.push_back(fake_member(1, "Bo", !c.host));
        // Everybody is marked ready, so a disabled PLAY can only come from the number of seated
        // players.
        for (auto& member : r.net.members)
            member.ready = 1;
        auto draw = [&] { draw_lobby_footer(r.m.get(), ui.theme); };
        const std::string text = ui.frame(draw);
        ImGuiWindow* page = ImGui::FindWindowByName("pg");
        const bool waiting = contains(text, "Waiting for the host to start\u2026");
        EXPECT_EQ(waiting, !c.host && c.ready) << text;
        // Drawn alone on the page the footer is at its top, so 60 pixels of height are enough to
        // search.
        const ImVec2 select = find_id(ui, page, ImHashStr("##lobby_select_rom", 0, page->ID), draw, 30, 60);
        EXPECT_EQ(select.x >= 0, !c.host && !c.ready);
        const ImVec2 play = find_id(ui, page, ImHashStr("##lobby_play", 0, page->ID), draw, 30, 60);
        EXPECT_EQ(play.x >= 0, c.host);
        // A disabled PLAY is found as well, so the lone host's button is really clicked and must
        // start nothing.
        if (play.x >= 0) {
            ui.click(play, draw);
            EXPECT_EQ(has_call(r.net, "start_match"), c.play_enabled) << "a disabled PLAY never starts";
        }
    }
}

}  // namespace KV_TEST_FILE

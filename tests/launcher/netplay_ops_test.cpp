// The launcher's netplay operations against a scripted netplay table (this game has none): what each
// operation asks the table, what it writes into the model, and the texts the user reads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/netplay_ops.h"
#include "psx_launcher_mod_provider.h"
#include "support/exe_side.h"
#include "support/fake_netplay_table.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// Fixture with one model wired to one scripted table. `table` is a reference into `net`, so `net`
// has to be declared before it. A test scripts answers on `net`, calls an np_ function with the
// model, then reads the model and `net.calls`, the log of what was asked.
struct NetplayOps : ::testing::Test {
    TempDir dir;
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    FakeNetplayTable net;
    TrenloLauncherCNetplayCallbacks& table = net.table;
    void SetUp() override
    {
        launcher_model_init(m.get(), nullptr, nullptr, nullptr);
        m->netplay_live = true;
        m->netplay_callbacks = &table;
    }
    static TrenloLauncherCNetplayHostAddress host(const char* address, const char* label)
    {
        TrenloLauncherCNetplayHostAddress h{};
        std::snprintf(h.address, sizeof h.address, "%s", address);
        std::snprintf(h.label, sizeof h.label, "%s", label);
        return h;
    }
    static TrenloLauncherCNetplayLobby lobby(const char* address, int max_players = 4, int password = 0)
    {
        TrenloLauncherCNetplayLobby l{};
        std::snprintf(l.address, sizeof l.address, "%s", address);
        l.max_players = max_players;
        l.has_password = password;
        return l;
    }
};

TEST_F(NetplayOps, WithoutATableNothingChangesButTheListRefreshResetsItsSelection)
{
    for (const bool no_table : {true, false}) {
        if (no_table)
            m->netplay_callbacks = nullptr;
        else
            m->netplay_live = false;
        // The fake holds an error, a launch record and a host address, so an operation that
        // reached the table would leave a trace in the log, the status, the address count or the
        // action.
        net.text("last_error", "need_players");
        net.has_launch = true;
        net.launch = {};
        // The record's first word is its active flag. Four bytes of 1 make it 0x01010101, which is
        // nonzero, so the launch counts as pending.
        std::memset(&net.launch, 1, 4);
        net.host_addresses = {host("10.0.0.2", "LAN")};
        m->np_mode = 2;
        m->np_selected_lobby = 3;
        std::snprintf(m->np_status, sizeof m->np_status, "before");
        np_refresh_host_ip(m.get());
        np_connect_and_list(m.get());
        np_join_selected(m.get());
        np_try_launch(m.get());
        np_ingest_last_error(m.get(), m->netplay_callbacks);
        EXPECT_TRUE(net.calls.empty()) << no_table;
        EXPECT_STREQ(m->np_status, "before");
        EXPECT_EQ(m->np_host_address_count, 0);
        EXPECT_EQ(m->action, 0);
        // The selection is dropped before a table is looked for: 3 becomes -1 in both passes,
        // while in mode 2 the request flag and the status stay as they were.
        np_refresh_lobby_list(m.get());
        EXPECT_EQ(m->np_selected_lobby, -1);
        EXPECT_FALSE(m->np_list_requested);
        EXPECT_STREQ(m->np_status, "before");

        m->np_mode = 1;  // in LAN mode the list area opens with an empty status all the same
        m->np_selected_lobby = 2;
        np_refresh_lobby_list(m.get());
        EXPECT_EQ(m->np_selected_lobby, -1);
        EXPECT_TRUE(m->np_list_requested);
        EXPECT_STREQ(m->np_status, "");
        EXPECT_TRUE(net.calls.empty());
        m->np_list_requested = false;
    }
}

TEST_F(NetplayOps, HostAddressesAreListedOnceAtMostEightAndTheChoiceKeptWhileListed)
{
    // Refreshing saves the chosen address under saves/netplay in the working directory, so the
    // test moves into its own temporary folder, where the file is read back below.
    ScopedCwd cwd(dir.path());
    for (int i = 0; i < 10; i++)
        net.host_addresses.push_back(
            host(("10.0.0." + std::to_string(i / 2 * 2)).c_str(), ("if" + std::to_string(i)).c_str()));
    net.host_addresses[1].address[0] = '\0';  // an empty one is passed over
    np_refresh_host_ip(m.get());
    EXPECT_EQ(net.host_address_asks, 8) << "a ninth address is never asked for";
    ASSERT_EQ(m->np_host_address_count, 4);
    EXPECT_STREQ(m->np_host_addresses[1].address, "10.0.0.2");
    EXPECT_STREQ(m->np_host_addresses[1].label, "if2");
    EXPECT_STREQ(m->np_host_ip, "10.0.0.0");
    EXPECT_STREQ(m->np_preferred_ip, "10.0.0.0");
    EXPECT_NE(test_read_file(dir.file("saves/netplay/network settings")).find("preferred_ip=10.0.0.0\n"),
              std::string::npos);

    std::snprintf(m->np_preferred_ip, sizeof m->np_preferred_ip, "10.0.0.4");
    np_refresh_host_ip(m.get());
    EXPECT_STREQ(m->np_host_ip, "10.0.0.4") << "a choice still listed stays";
    net.host_addresses.resize(1);
    np_refresh_host_ip(m.get());
    EXPECT_STREQ(m->np_host_ip, "10.0.0.0") << "a choice gone gives way to the first address";
    EXPECT_STREQ(m->np_preferred_ip, "10.0.0.0");

    // With no host addresses the table's single LAN address stands in, under a fixed label, and
    // becomes the preferred choice too.
    net.host_addresses.clear();
    net.lan_address = "192.168.1.9";
    np_refresh_host_ip(m.get());
    ASSERT_EQ(m->np_host_address_count, 1);
    EXPECT_STREQ(m->np_host_addresses[0].label, "Local network");
    EXPECT_STREQ(m->np_host_ip, "192.168.1.9");

    // With neither source there is nothing to choose, so a placeholder is shown and the stored
    // preference is left alone; by the rule above it is picked again once it is listed.
    net.lan_address.clear();
    np_refresh_host_ip(m.get());
    EXPECT_EQ(m->np_host_address_count, 0);
    EXPECT_STREQ(m->np_host_ip, "Unavailable");
    EXPECT_STREQ(m->np_preferred_ip, "192.168.1.9") << "the earlier choice is kept";
}

TEST_F(NetplayOps, TheListIsAskedForOnTheLanOrThroughTheServer)
{
    std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Ann");
    // Mode 1 sets the net mode and asks for the list with no connection. Mode 2 sends the player's
    // name first and connects just when the table is neither connected nor connecting. The calls
    // are compared in order, so a list request ahead of the connect would fail.
    struct Case {
        int mode;
        bool connected, connecting;
        std::vector<std::string> calls;
        const char* status;
    } const cases[] = {
        {1, false, false, {"set_net_mode 1", "request_lobby_list"}, ""},
        {2, false, false, {"set_player_name Ann", "connect", "request_lobby_list"}, "Connecting to lobby server\u2026"},
        {2, false, true, {"set_player_name Ann", "request_lobby_list"}, "Connecting to lobby server\u2026"},
        {2, true, false, {"set_player_name Ann", "request_lobby_list"}, "kept"},
    };
    for (const Case& c : cases) {
        net.calls.clear();
        net.answer("is_connected", c.connected).answer("connecting", c.connecting);
        m->np_mode = c.mode;
        m->np_selected_lobby = 1;
        m->np_list_requested = false;
        std::snprintf(m->np_status, sizeof m->np_status, "kept");
        np_refresh_lobby_list(m.get());
        EXPECT_EQ(net.calls, c.calls) << c.mode << c.connected << c.connecting;
        EXPECT_STREQ(m->np_status, c.status);
        EXPECT_TRUE(m->np_list_requested);
        EXPECT_EQ(m->np_selected_lobby, -1);
    }
}

TEST_F(NetplayOps, JoiningTheSelectedLobby)
{
    // The limits pick the cases: 0 is unstated, 6 is usable, 1 is too small to be a room, and the
    // third entry is there for its password.
    net.lobbies = {lobby("lan:10.0.0.5:7777", 0), lobby("online-1", 6), lobby("online-2", 4, 1), lobby("online-3", 1)};
    struct Case {
        const char* what;
        // `result` is what join_lobby answers: 0 is success, -3 has a text of its own, and 5
        // stands for another nonzero answer, which gets the general refusal.
        int selected, result;
        const char* status;
        bool in_lan;
        const char* lan_address;
        int room;  // -1: the model's own room maximum
    } const cases[] = {
        {"a LAN lobby of no stated limit", 0, 0, "", true, "10.0.0.5:7777", -1},
        {"an online lobby of six", 1, 0, "", false, "", 6},
        {"a limit of one is no limit", 3, 0, "", false, "", -1},
        {"no lobby there", 0, -3,
         "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.", false, "", 2},
        {"a refusal", 1, 5, "Could not join lobby.", false, "", 2},
        {"nothing selected", -1, 0, "Select a lobby from the server list.", false, "", 2},
        {"a lobby gone", 9, 0, "Selected lobby is no longer available.", false, "", 2},
    };
    for (const Case& c : cases) {
        m->np_status[0] = '\0';
        m->np_in_lan_lobby = false;
        m->np_lan_address[0] = '\0';
        // Set to 2 so that a failed join can be seen to leave the room size alone; a successful
        // one replaces it with the lobby's limit or the model's maximum.
        m->netplay_room_players = 2;
        m->np_selected_lobby = c.selected;
        net.answer("join_lobby", c.result);
        np_join_selected(m.get());
        EXPECT_STREQ(m->np_status, c.status) << c.what;
        EXPECT_EQ(m->np_in_lan_lobby, c.in_lan) << c.what;
        EXPECT_STREQ(m->np_lan_address, c.lan_address) << c.what;
        const int room = c.room < 0 ? launcher_model_netplay_room_max_players(m.get(), c.in_lan) : c.room;
        EXPECT_EQ(m->netplay_room_players, room) << c.what;
    }
    EXPECT_EQ(net.calls[0], "join_lobby lan:10.0.0.5:7777 [] bound");

    net.calls.clear();  // a lobby with a password opens its dialog instead
    // A password left from an earlier dialog must be gone when this one opens.
    std::snprintf(m->join_password, sizeof m->join_password, "old");
    m->np_selected_lobby = 2;
    np_join_selected(m.get());
    EXPECT_TRUE(m->join_dialog_open);
    EXPECT_STREQ(m->join_password, "");
    EXPECT_TRUE(net.calls.empty());
}

TEST_F(NetplayOps, ErrorCodesBecomeTextsAndAreCleared)
{
    // A null or empty cooldown text falls back to the fixed wording; otherwise the text follows
    // "Matchmaking: ". The relay rows take their expected text from the model's own function, so
    // they check that the flag is passed on, not the wording.
    struct Case {
        const char* code;
        const char* cooldown;
        bool relay;
        const char* status;
    } const cases[] = {
        {"need_players", nullptr, false, "Need two players before starting."},
        {"missing_endpoints", nullptr, false,
         "Peer connection info missing \u2014 have guests rejoin, then retry Play."},
        {"host_relay_spectators", nullptr, false,
         "A match carried by the host can't include spectators. Remove them and press Play again."},
        {"relay_unavailable", nullptr, true, launcher_model_relay_error_text("relay_unavailable", true)},
        {"relay_unavailable", nullptr, false, launcher_model_relay_error_text("relay_unavailable", false)},
        {"game_mismatch", nullptr, false, "This lobby is for a different game."},
        {"cooldown", nullptr, false, "Matchmaking: Cooldown For Declining"},
        {"cooldown", "", false, "Matchmaking: Cooldown For Declining"},
        {"cooldown", "2 minutes left", false, "Matchmaking: 2 minutes left"},
        {"no_such_code", nullptr, false, "Lobby error: no_such_code"},
    };
    for (const Case& c : cases) {
        net.calls.clear();
        net.text("last_error", c.code);
        net.text("cooldown_text", c.cooldown);
        net.answer("relay_flag", c.relay);
        np_ingest_last_error(m.get(), &table);
        EXPECT_STREQ(m->np_status, c.status) << c.code;
        EXPECT_EQ(net.calls, std::vector<std::string>{"clear_error"}) << c.code;
    }

    // A rejected name is wiped from the settings and asked for again in the name prompt, with the
    // reason as its note. A rejected lobby name goes to the host dialog instead.
    std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Ann");
    net.text("last_error", "name_rejected");
    np_ingest_last_error(m.get(), &table);
    EXPECT_STREQ(m->name_prompt_note, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(m->settings.player_name, "");
    EXPECT_TRUE(m->name_prompt_open && m->name_prompt_seen);
    net.text("last_error", "lobby_name_rejected");
    np_ingest_last_error(m.get(), &table);
    EXPECT_STREQ(m->host_dialog_note, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_TRUE(m->host_dialog_open);

    for (const char* none : {static_cast<const char*>(nullptr), ""}) {  // no error: nothing written or cleared
        net.calls.clear();
        net.text("last_error", none);
        std::snprintf(m->np_status, sizeof m->np_status, "kept");
        np_ingest_last_error(m.get(), &table);
        EXPECT_STREQ(m->np_status, "kept");
        EXPECT_TRUE(net.calls.empty());
    }
}

// State behind the provider's callbacks: how often a commit was tried, whether it succeeds, and
// the error text, which may be null.
struct FakeMods {
    int commits = 0;
    bool ok = false;
    const char* error = nullptr;
};

TEST_F(NetplayOps, AnAgreedMatchIsHandedOnOnlyWithAVerifiedDiscAndItsMods)
{
    net.has_launch = true;
    // A zeroed record has an active word of 0, so this first try ends before the disc check, which
    // would have acknowledged it.
    net.launch = {};
    np_try_launch(m.get());
    EXPECT_TRUE(net.calls.empty()) << "an inactive record is ignored without an acknowledgement";
    const u32 active = 1;
    std::memcpy(&net.launch, &active, sizeof active);
    // Nonzero bytes past the first two words give the final memcmp something to tell the copied
    // record from a zeroed one.
    std::memset(reinterpret_cast<u8*>(&net.launch) + 8, 0x5A, 16);

    // No verified disc: refused, acknowledged, and the game is not started.
    testing::internal::CaptureStderr();
    np_try_launch(m.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "netplay: launch refused: no verified ROM selected\n");
    EXPECT_STREQ(m->np_status, "Cannot start: select your ROM first.");
    EXPECT_EQ(net.calls, std::vector<std::string>{"ack_launch"});
    EXPECT_EQ(m->action, 0);

    m->rom_loaded = true;
    std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "1 MB");
    std::snprintf(m->rom_path, sizeof m->rom_path, "/discs/game.cue");
    FakeMods mods;
    // The callbacks are plain function pointers, so the lambdas capture nothing and reach `mods`
    // through `user`. A commit succeeds just when `ok` is set and the path is the chosen disc's,
    // so the success at the end also shows that the path arrived.
    TrenloLauncherCModProvider provider{};
    provider.user = &mods;
    provider.commit_netplay = [](void* u, const char* path) -> i32 {
        static_cast<FakeMods*>(u)->commits++;
        return static_cast<FakeMods*>(u)->ok && std::strcmp(path, "/discs/game.cue") == 0;
    };
    provider.error = [](void* u) { return static_cast<FakeMods*>(u)->error; };
    m->mod_provider = &provider;

    struct Case {
        const char* error;
        const char* mod_status;
        const char* status;
    } const refusals[] = {
        {"missing: Turbo", "missing: Turbo", "Cannot start: missing: Turbo"},
        {nullptr, "The mod operation failed.", "Cannot start: The mod operation failed."},
    };
    // The provider's error text goes to the mod status and, after "Cannot start: ", to the netplay
    // status; a null error is replaced by a general text. Without an acknowledgement the record
    // stays available, so the same launch goes through below once the mods do.
    for (const Case& c : refusals) {  // the mods could not be applied: the launch stays pending
        net.calls.clear();
        mods.error = c.error;
        np_try_launch(m.get());
        EXPECT_STREQ(m->mod_status, c.mod_status);
        EXPECT_STREQ(m->np_status, c.status);
        EXPECT_TRUE(net.calls.empty()) << "not acknowledged";
        EXPECT_EQ(m->action, 0);
    }
    EXPECT_EQ(mods.commits, 2);

    mods.ok = true;
    // The log is still empty from the last refusal, so the one entry expected comes from this try.
    np_try_launch(m.get());
    EXPECT_EQ(net.calls, std::vector<std::string>{"ack_launch"});
    EXPECT_EQ(m->action, LAUNCHER_ACTION_PLAY);
    EXPECT_EQ(std::memcmp(&m->settings.netplay_launch, &net.launch, sizeof net.launch), 0);
}

}  // namespace KV_TEST_FILE

// The netplay room: the snapshot of its seats read from a scripted netplay table, the seat tables' move,
// kick and memory-card rules, and the lobby view's layout and notices in a real ImGui context.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/netplay_chat.h"
#include "launcher/ui/netplay_lobby_snapshot.h"
#include "launcher/ui/netplay_lobby_view.h"
#include "launcher/ui/netplay_member_table.h"
#include "launcher/ui/views.h"
#include "support/fake_netplay_table.h"
#include "support/imgui_page.h"

namespace KV_TEST_FILE {

// The mod provider's resources by "<package>/<feature>": each a label, required or not, present or not.
struct FakeResources {
    struct Resource {
        const char* label;
        bool required, present;
    };
    std::map<std::string, std::vector<Resource>> features;
    TrenloLauncherCModProvider provider{};

    FakeResources()
    {
        // `user` points at this object, so the provider is tied to the place where it was built; a
        // copy's callbacks would still read the original's features.
        provider.user = this;
        provider.feature_resource_count = [](void* u, const char* package, const char* feature) -> i32 {
            auto& f = static_cast<FakeResources*>(u)->features;
            const auto found = f.find(std::string(package) + "/" + feature);
            return found == f.end() ? 0 : static_cast<i32>(found->second.size());
        };
        provider.feature_resource_get = [](void* u, const char* package, const char* feature, i32 index,
                                           TrenloLauncherCModResource* out) -> i32 {
            auto& f = static_cast<FakeResources*>(u)->features;
            const auto found = f.find(std::string(package) + "/" + feature);
            // An unknown feature or an index outside 0 to size - 1 returns 0 and leaves `out` as
            // it was.
            if (found == f.end() || index < 0 || index >= static_cast<i32>(found->second.size()))
                return 0;
            const Resource& r = found->second[static_cast<size_t>(index)];
            std::snprintf(out->label, sizeof out->label, "%s", r.label);
            out->required = r.required;
            out->ok = r.present;
            return 1;
        };
    }
};

// Features of a plan entry are separated by commas, unlike a member's `files`, which use
// semicolons and carry the package. The package's name is built from its id: "a" becomes "a pack".
TrenloLauncherCNetplayPlanEntry plan_entry(const char* package, const char* features, bool enabled = true)
{
    TrenloLauncherCNetplayPlanEntry e{};
    std::snprintf(e.package_id, sizeof e.package_id, "%s", package);
    std::snprintf(e.package_name, sizeof e.package_name, "%s pack", package);
    std::snprintf(e.features, sizeof e.features, "%s", features);
    e.enabled = enabled;
    return e;
}

// Fixture with a model whose table and mod provider are fakes owned beside it. A test fills
// net.members, net.plan or mods.features, then snap() reads them into a new snapshot; a second
// snap() sees what was changed in between.
struct Room : ::testing::Test {
    TrenloLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    FakeNetplayTable net;
    FakeResources mods;
    void SetUp() override
    {
        // The platform name has to be in place before the model's init gets the game info; the
        // memory-card toggle tests rely on the profile it leads to.
        info.platform_name = "PLAYSTATION";
        launcher_model_init(m.get(), nullptr, &info, nullptr);
        m->netplay_live = true;
        m->netplay_callbacks = &net.table;
        m->mod_provider = &mods.provider;
    }
    LobbySnapshot snap()
    {
        LobbySnapshot s;
        np_lobby_snapshot(m.get(), &net.table, &s);
        return s;
    }
};

TEST_F(Room, SeatCountsFollowTheTableElseTheModel)
{
    // A table maximum above 1 wins and is stored in the model: 5 over 3 gives 5 in both. A smaller
    // one, or no slot, leaves the model's value to decide. The seats shown stop at 8 without
    // changing the model, so 12 stays 12. With neither known, two seats are shown and the model
    // keeps 0.
    struct Case {
        const char* what;
        i32 table_max;  // -1: slot not offered
        i32 model_max;
        i32 seats, model_after;
    } const cases[] = {
        {"a table maximum of 1 is ignored", 1, 3, 3, 3},       {"a model maximum of 12 shows 8 seats", 1, 12, 8, 12},
        {"the table's maximum is taken and kept", 5, 3, 5, 5}, {"without the slot the model's maximum", -1, 4, 4, 4},
        {"nothing known: the game's players", 0, 0, 2, 0},
    };
    for (const Case& c : cases) {
        FakeNetplayTable table;
        if (c.table_max < 0)
            table.remove("room_max_players");
        else
            table.answer("room_max_players", c.table_max);
        m->netplay_room_players = c.model_max;
        LobbySnapshot s;
        np_lobby_snapshot(m.get(), &table.table, &s);
        EXPECT_EQ(s.player_seats, c.seats) << c.what;
        EXPECT_EQ(m->netplay_room_players, c.model_after) << c.what;
    }
}

TEST_F(Room, MembersOutsideTheirSeatsAreDropped)
{
    net.answer("room_max_players", 4).answer("spectators_enabled", 1).answer("spectator_seats", 4);
    net.answer("spectator_base", 10);
    auto spectator = [](i32 slot, const char* name) {
        TrenloLauncherCLobbyMember m = fake_member(slot, name);
        m.spectator = 1;
        return m;
    };
    // Player slots are 0 to 3 and spectator slots 10 to 13. Slot 13 lands in spectator seat 13 -
    // 10 = 3, the last one; 14 gives 4 and 9 gives -1, both outside the four seats. Used
    // unchecked, such an index would write to a wrong place.
    net.members = {fake_member(0, "Ann", true), fake_member(9, "Nine"), fake_member(1, "Bob"), spectator(13, "Last"),
                   spectator(14, "Past"),       spectator(9, "Below"),  fake_member(3, "")};
    net.unfetchable = {};
    const LobbySnapshot s = snap();
    EXPECT_EQ(s.spectator_seats, 4);
    EXPECT_EQ(s.spectator_base, 10);
    EXPECT_TRUE(s.player_occupied[0] && s.player_occupied[1]);
    EXPECT_FALSE(s.player_occupied[3]) << "an empty name is an empty seat";
    for (int i = 4; i < 8; i++)
        EXPECT_FALSE(s.player_occupied[i]) << "slot 9 of a player goes nowhere";
    EXPECT_STREQ(s.spectators[3].name, "Last");
    EXPECT_TRUE(s.spectator_occupied[3]);
    EXPECT_FALSE(s.spectator_occupied[0] || s.spectator_occupied[1] || s.spectator_occupied[2])
        << "base + 4 and a slot below the base are dropped";
    // Ann and Bob; the spectator is not counted.
    EXPECT_EQ(s.seated, 2);

    net.answer("spectator_base", 0);  // no base: no spectator seats at all
    EXPECT_EQ(snap().spectator_seats, 0);
    // The last record gets a name, so it would now fill seat 3. Index 6 is that record, and being
    // unreadable is the one reason left for the seat to stay empty.
    net.members.back().name[0] = 'X';
    net.unfetchable = {6};  // a record that cannot be read is passed over
    EXPECT_FALSE(snap().player_occupied[3]);
}

TEST_F(Room, NotReadyAndNeedsFilesNameTheOthersButNeverTheHost)
{
    mods.features["p/f"] = {{"Disc of B", true, false}};
    TrenloLauncherCLobbyMember host = fake_member(0, "Ann", true);
    host.ready = 0;
    TrenloLauncherCLobbyMember bob = fake_member(1, "Bob");
    bob.ready = 0;
    TrenloLauncherCLobbyMember cy = fake_member(2, "Cy");
    cy.content_checked = 1;
    cy.missing_files = 1;
    std::snprintf(cy.files, sizeof cy.files, "p/f");
    TrenloLauncherCLobbyMember di = fake_member(3, "Di");
    di.content_checked = 1;
    di.missing_mods = 2;
    net.answer("room_max_players", 4);
    net.members = {host, bob, cy, di};
    // Three ways of holding up the start: Bob is not ready, Di misses mods and is counted with the
    // not ready, Cy misses files and is listed apart with the labels of those files. The host is
    // unready too but left out of both lists.
    const LobbySnapshot s = snap();
    EXPECT_EQ(s.not_ready_count, 2);
    EXPECT_STREQ(s.not_ready_names, "Bob, Di");
    EXPECT_EQ(s.needs_files_count, 1);
    EXPECT_STREQ(s.needs_files_text, "Cy (Disc of B)");
    EXPECT_TRUE(s.local_cannot_launch) << "no game chosen";
}

TEST_F(Room, FilesLabelsAreNamedOnceAndEntriesWithoutASlashIgnored)
{
    // "Notes" is not required, so it is left out of pk/ft's labels, and pk/bare is left with no
    // label of its own.
    mods.features["pk/ft"] = {{"Map A", true, true}, {"Notes", false, true}, {"Map B", true, true}};
    mods.features["pk/bare"] = {{"Notes", false, true}};
    // Entries are <package>/<feature>, separated by semicolons; empty ones are skipped too. A
    // feature with no required resource, or one the provider does not know, is named by its id:
    // other/x gives "x". A label already listed is not added again, so pk/ft twice gives two
    // labels, not four.
    struct Case {
        const char* files;
        const char* labels;
    } const cases[] = {
        {"pk/ft;pk/ft", "Map A, Map B"},
        {"noslash", ""},
        {"pk/bare", "bare"},  // no required resource: the feature's own id
        {";pk/ft;;", "Map A, Map B"},
        {"other/x;pk/ft", "x, Map A, Map B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lobby_files_labels(m.get(), c.files), c.labels) << c.files;
    // A null list is an empty one, and without a provider the feature's id is what is left to
    // show.
    EXPECT_EQ(lobby_files_labels(m.get(), nullptr), "");
    m->mod_provider = nullptr;
    EXPECT_EQ(lobby_files_labels(m.get(), "pk/ft"), "ft");
}

TEST_F(Room, LocalMissingFilesCountOneLabelOnce)
{
    // Ways to be left out: "Extra" is present, "Optional" is not required, and package b's entry
    // is switched off at first. The same disc label appears under two features, and the first of
    // them is the one reported.
    mods.features["a/one"] = {{"Game B disc", true, false}, {"Extra", true, true}};
    mods.features["a/two"] = {{"Game B disc", true, false}};
    mods.features["b/three"] = {{"Tracks", true, false}, {"Optional", false, false}};
    net.plan = {plan_entry("a", "one,,two"), plan_entry("b", "three", false)};
    std::vector<LobbyMissingFile> missing = lobby_local_missing_files(m.get(), &net.table);
    ASSERT_EQ(missing.size(), 1u) << "two required resources of one label are one file";
    EXPECT_EQ(missing[0].package_id, "a");
    EXPECT_EQ(missing[0].feature_id, "one");
    EXPECT_EQ(missing[0].package_name, "a pack");
    net.plan[1].enabled = 1;
    missing = lobby_local_missing_files(m.get(), &net.table);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_STREQ(missing[1].resource.label, "Tracks");
    const LobbySnapshot s = snap();
    EXPECT_EQ(s.local_missing_count, 2);
    EXPECT_STREQ(s.local_missing_labels, "Game B disc, Tracks");
    net.remove("get_plan_entry");
    EXPECT_TRUE(lobby_local_missing_files(m.get(), &net.table).empty());
}

TEST_F(Room, LongNamesAreCutToTheirFields)
{
    net.answer("room_max_players", 8);
    // Seven members in slots 1 to 7, filled with the letters b to h. The zeroed record makes them
    // neither host nor ready, so they go into the not-ready list and overfill its text, while the
    // count still reaches 7.
    for (i32 i = 1; i < 8; i++) {
        TrenloLauncherCLobbyMember member{};
        member.slot = i;
        std::memset(member.name, 'a' + i, sizeof member.name);  // no terminator from the table
        net.members.push_back(member);
    }
    // members[0] is slot 1. The escape byte and the newline go, the printable [2J after the escape
    // stays, which gives "Bo[2Jb".
    std::snprintf(net.members[0].name, sizeof net.members[0].name, "Bo\x1b[2Jb\n");
    const LobbySnapshot s = snap();
    EXPECT_STREQ(s.players[1].name, "Bo[2Jb") << "control characters are dropped";
    EXPECT_EQ(s.not_ready_count, 7);
    // A length one below the field's size means the text was cut to fit and still ends in a
    // terminator.
    EXPECT_EQ(std::strlen(s.not_ready_names), sizeof s.not_ready_names - 1);
    EXPECT_EQ(std::strlen(s.players[2].name), sizeof s.players[2].name - 1);
}

TEST_F(Room, LargeRoomsNeedMoreThanThreeSeatsAndLinkedConsoles)
{
    // `link_kind` decides when the table has it, so the first row is large although
    // `link_kind_available` says 0. When the slot is gone, `link_kind_available` takes its place,
    // as in the last two rows. The second row has linked consoles but just three seats.
    struct Case {
        i32 room_max, link_kind, available;
        bool drop_kind;
        u8 large;
    } const cases[] = {
        {4, 1, 0, false, 1}, {3, 1, 1, false, 0}, {4, 0, 0, false, 0}, {4, 0, 1, true, 1}, {4, 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        FakeNetplayTable table;
        table.answer("room_max_players", c.room_max).answer("link_kind", c.link_kind);
        table.answer("link_kind_available", c.available);
        if (c.drop_kind)
            table.remove("link_kind");
        LobbySnapshot s;
        np_lobby_snapshot(m.get(), &table.table, &s);
        EXPECT_EQ(s.large_room, c.large) << c.room_max << c.link_kind << c.available;
    }
}

// ---- Seat tables ----

struct Seats : Room {
    // seat() rebuilds the snapshot, the groups and the tables for a case, and has to run before
    // `tables` is used. The groups point into `s`, and `tables` points at the theme, the groups
    // and `s`, so they live together in the fixture for the whole test.
    LobbySnapshot s{};
    LobbySeatGroup groups[2]{};
    LauncherTheme theme = launcher_theme_by_name("psx");
    LobbySeatTables tables{};

    // P1 Ann (host), P2 Bob, P3 empty, P4 Cy; two spectator seats from slot 10. `local` is who plays here.
    void seat(const char* local)
    {
        s = {};
        s.player_seats = 4;
        s.spectator_seats = 2;
        s.spectator_base = 10;
        const char* names[4] = {"Ann", "Bob", "", "Cy"};
        for (int i = 0; i < 4; i++) {
            s.players[i] = fake_member(i, names[i], i == 0, std::strcmp(names[i], local) == 0);
            s.player_occupied[i] = names[i][0] != '\0';
        }
        s.local_is_host = std::strcmp(local, "Ann") == 0;
        // A group's row is turned into a slot by adding its first slot: row 0 of the spectators is
        // 10. The prefix and the row counted from 1 name a seat, so player row 2 is "P3".
        groups[0] = {s.players, s.player_occupied, 4, 0, false, "P"};
        groups[1] = {s.spectators, s.spectator_occupied, 2, 10, true, "S"};
        tables = {&theme, groups, 2, m.get(), &net.table, &s, 14.0f};
        net.calls.clear();
        m->np_status[0] = '\0';
    }
};

TEST_F(Seats, DropsMoveSeatOrSwapByWhoDragsWhat)
{
    // `source` is a slot, the target a group and a row: group 1, row 1 is slot 11. A guest acts on
    // its own row alone, asking for an empty seat with ask_seat and for a taken one with ask_swap.
    // The host uses move_member. An answer other than 0 is a refusal and is told in the status; a
    // missing request slot ends in a message without a call.
    struct Case {
        const char* what;
        const char* local;
        i32 source;
        int group, row;
        const char* removed;  // a slot the table does not offer, or null
        std::map<std::string, i32> answers;
        std::vector<std::string> calls;
        const char* message;
    } const cases[] = {
        {"a drop on its own row", "Ann", 1, 0, 1, nullptr, {}, {}, ""},
        {"a guest's own row on its own row", "Bob", 1, 0, 1, nullptr, {}, {}, ""},
        {"a guest dropping another member", "Bob", 3, 0, 2, nullptr, {}, {}, ""},
        {"a guest asks for an empty seat", "Bob", 1, 0, 2, nullptr, {}, {"ask_seat 2"}, ""},
        {"a guest without seat requests",
         "Bob",
         1,
         0,
         2,
         "ask_seat",
         {},
         {},
         "Could not move to P3 (seat refused by the host)."},
        {"the host refuses the seat",
         "Bob",
         1,
         0,
         2,
         nullptr,
         {{"ask_seat", 1}},
         {"ask_seat 2"},
         "Could not move to P3 (seat refused by the host)."},
        {"a guest asks a member to swap", "Bob", 1, 0, 3, nullptr, {}, {"ask_swap 3"}, ""},
        {"a swap refused",
         "Bob",
         1,
         0,
         3,
         nullptr,
         {{"ask_swap", 1}},
         {"ask_swap 3"},
         "Could not ask Cy to swap seats."},
        {"no swap requests", "Bob", 1, 0, 3, "ask_swap", {}, {}, "P4 is taken."},
        {"the host moves a guest", "Ann", 1, 0, 2, nullptr, {}, {"move_member 1 2"}, ""},
        {"a move that fails",
         "Ann",
         3,
         0,
         2,
         nullptr,
         {{"move_member", 1}},
         {"move_member 3 2"},
         "Could not move Cy to P3."},
        {"the host moves a guest out of play", "Ann", 1, 1, 0, nullptr, {}, {"move_member 1 10"}, ""},
        {"the host to the spectators without leave",
         "Ann",
         0,
         1,
         1,
         nullptr,
         {},
         {},
         "This room cannot run the match with the host in the spectator table."},
        {"the host to the spectators with leave",
         "Ann",
         0,
         1,
         1,
         nullptr,
         {{"host_may_spectate", 1}},
         {"move_member 0 11"},
         ""},
        {"a slot of no table", "Bob", 7, 0, 2, nullptr, {}, {}, ""},
    };
    for (const Case& c : cases) {
        FakeNetplayTable table;
        for (const auto& [slot, value] : c.answers)
            table.answer(slot.c_str(), value);
        if (c.removed)
            table.remove(c.removed);
        seat(c.local);
        // seat() has just pointed `tables` at the fixture's own table, so the case's table must be
        // put in after it.
        tables.table = &table.table;
        np_lobby_drop(tables, c.source, c.group, c.row);
        EXPECT_EQ(table.calls, c.calls) << c.what;
        EXPECT_STREQ(m->np_status, c.message) << c.what;
    }
}

TEST_F(Seats, OnlyTheHostOrTheMemberItselfDragsARow)
{
    // `rows` is the expected answer for P1 to P4; P3 is empty and is not draggable in these cases.
    // A guest needs one of the two requests, so Bob without ask_seat can still drag for a swap;
    // the host needs move_member for the others' rows.
    struct Case {
        const char* local;
        const char* removed;
        bool rows[4];
    } const cases[] = {
        {"Ann", nullptr, {true, true, false, true}},
        {"Ann", "move_member", {true, false, false, false}},  // a host without moves drags its own row only
        {"Bob", nullptr, {false, true, false, false}},
        {"Bob", "ask_seat", {false, true, false, false}},
    };
    for (const Case& c : cases) {
        FakeNetplayTable table;
        if (c.removed)
            table.remove(c.removed);
        seat(c.local);
        tables.table = &table.table;
        for (int row = 0; row < 4; row++)
            EXPECT_EQ(np_lobby_row_draggable(tables, 0, row), c.rows[row]) << c.local << " row " << row;
    }
    FakeNetplayTable bare;
    bare.remove("ask_seat");
    bare.remove("ask_swap");
    seat("Bob");
    tables.table = &bare.table;
    EXPECT_FALSE(np_lobby_row_draggable(tables, 0, 1)) << "a guest without requests drags nothing";
}

TEST_F(Seats, KickIsTheHostsForEveryoneButItself)
{
    // A null refusal means the kick is allowed. Nobody sits among the spectators after seat(), so
    // row 0 of group 1 is an open seat, worded apart from an open player slot. Missing kick
    // support is reported even for an occupied row.
    struct Case {
        const char* local;
        int group, row;
        bool no_kick;
        const char* refusal;
    } const cases[] = {
        {"Ann", 0, 0, false, "Cannot kick the host"},
        {"Ann", 0, 1, false, nullptr},
        {"Ann", 0, 2, false, "Open slot"},
        {"Ann", 1, 0, false, "Open seat"},
        {"Ann", 0, 3, true, "Kick unavailable"},
        {"Bob", 0, 3, false, "Only the host can kick"},
    };
    for (const Case& c : cases) {
        FakeNetplayTable table;
        if (c.no_kick)
            table.remove("kick_member");
        seat(c.local);
        tables.table = &table.table;
        const char* refusal = np_lobby_kick_refusal(tables, c.group, c.row);
        if (c.refusal)
            EXPECT_STREQ(refusal, c.refusal) << c.local << c.row;
        else
            EXPECT_EQ(refusal, nullptr) << c.local << c.row;
    }
}

TEST_F(Seats, TheCardToggleSitsOnSlotOneOfThePsxProfileOnly)
{
    seat("Bob");
    // Of the rows asked here, just the second player's has the toggle; it needs the table's
    // set_memcard_offer as well, as the removal below shows.
    EXPECT_TRUE(np_lobby_has_card_toggle(tables, 0, 1));
    EXPECT_FALSE(np_lobby_has_card_toggle(tables, 0, 0));
    EXPECT_FALSE(np_lobby_has_card_toggle(tables, 0, 3));
    EXPECT_FALSE(np_lobby_has_card_toggle(tables, 1, 1)) << "a spectator seat is no second player";
    net.remove("set_memcard_offer");
    EXPECT_FALSE(np_lobby_has_card_toggle(tables, 0, 1));

    TrenloLauncherCGameInfo other{};
    other.platform_name = "NES";
    auto nes = std::make_unique<LauncherModel>();
    launcher_model_init(nes.get(), nullptr, &other, nullptr);
    // A table with its slots in place, so the NES model is the one reason left for the answer.
    FakeNetplayTable table;
    tables.table = &table.table;
    tables.model = nes.get();
    EXPECT_FALSE(np_lobby_has_card_toggle(tables, 0, 1));
}

TEST_F(Seats, TheSecondPlayersCardIsBroughtByItselfOrAllowedByTheHost)
{
    // The player's own click sends the opposite of the current offer. The host's click changes the
    // permission instead: off when the card is offered and allowed, on when it is not allowed.
    // Where the permission is on but nothing is offered, the host has nothing to change.
    struct Case {
        const char* what;
        const char* local;
        bool offered;
        i32 allowed;
        std::vector<std::string> calls;
    } const cases[] = {
        {"the player offers its card", "Bob", false, 1, {"set_memcard_offer 1 1"}},
        {"the player takes it back", "Bob", true, 1, {"set_memcard_offer 1 0"}},
        {"the host turns guest cards off", "Ann", true, 1, {"allow_guest_cards 0"}},
        {"the host allows them", "Ann", false, 0, {"allow_guest_cards 1"}},
        {"the host cannot offer for the player", "Ann", false, 1, {}},
        {"another guest can do nothing", "Cy", true, 1, {}},
    };
    m->settings.memcard_enabled[0] = 1;
    for (const Case& c : cases) {
        seat(c.local);
        s.players[1].card_capable = s.players[1].card_present = 1;
        s.players[1].card_offered = c.offered;
        net.answer("guest_cards_allowed", c.allowed);
        ImguiPage page;
        auto draw = [&] { draw_lobby_seats(tables, nullptr, "lobby_players", 0, 0, 4); };
        // Down the drag handles: the header, then the first row's top; rows are 42 high.
        const std::vector<ImVec2> rows = page.hover_spots("pg", 14, draw);
        ASSERT_GE(rows.size(), 2u) << c.what;
        // One row height down from the first row's top, then half a row to reach the middle.
        const float second_row = rows[1].y + 42 + 21;
        // Along the second row's middle: its handle, the row, then the card after the name.
        const std::vector<ImVec2> items = page.hover_spots_across("pg", second_row, draw);
        ASSERT_GE(items.size(), 3u) << c.what;
        // Cleared after the scans, so the log holds what the click caused.
        net.calls.clear();
        page.click(items[2], draw);
        EXPECT_EQ(net.calls, c.calls) << c.what;
    }
}

TEST_F(Seats, TheTableShowsLatencyAndStatusWords)
{
    seat("Ann");
    s.players[1].latency = 35;
    s.players[3].latency = -1;
    s.players[3].ready = 0;
    ImguiPage page;
    const std::string text = page.frame([&] { draw_lobby_seats(tables, "Players", "lobby_players", 0, 0, 4); });
    EXPECT_NE(text.find("35 ms"), std::string::npos) << text;
    EXPECT_NE(text.find("Not ready"), std::string::npos);
    EXPECT_NE(text.find("Open slot"), std::string::npos);
    // P1 is this player and P4 unknown: both "—", as is the empty seat.
    size_t dashes = 0;
    for (size_t at = text.find("\xE2\x80\x94"); at != std::string::npos; at = text.find("\xE2\x80\x94", at + 1))
        dashes++;
    EXPECT_EQ(dashes, 3u) << text;
}

// ---- Lobby view ----

struct LobbyView : Room {
    LauncherTheme theme = launcher_theme_by_name("psx");
    void SetUp() override
    {
        // The base set-up comes first because it wires the model to the fakes; then the room gets
        // two seats, with Ann as the host playing here and Bob as the guest.
        Room::SetUp();
        net.answer("in_lobby", 1).answer("room_max_players", 2);
        net.members = {fake_member(0, "Ann", true, true), fake_member(1, "Bob")};
    }
};

TEST_F(LobbyView, TheSidePanelGoesBesideTheSeatsFrom920)
{
    // At 920 the panel takes the right 380 and starts at 920 - 380 = 540, with the page's full
    // height of 800. One less and it goes under the seats, at the full width and 320 high.
    struct Case {
        float width;
        float side_x, side_w, side_h;
        bool under;
    } const cases[] = {
        {920, 540, 380, 800, false},
        {919, 0, 919, 320, true},
    };
    for (const Case& c : cases) {
        ImguiPage page(ImVec2(c.width, 800));
        // Drawn twice because ImGui takes some sizes from the frame before; the panel is measured
        // once they have settled.
        page.frame([&] { draw_lobby(m.get(), theme); });
        page.frame([&] { draw_lobby(m.get(), theme); });
        ImGuiWindow* side = imgui_page_child("lobby_side");
        ASSERT_NE(side, nullptr) << c.width;
        EXPECT_FLOAT_EQ(side->Pos.x, c.side_x) << c.width;
        EXPECT_FLOAT_EQ(side->Size.x, c.side_w) << c.width;
        EXPECT_FLOAT_EQ(side->Size.y, c.side_h) << c.width;
        EXPECT_EQ(side->Pos.y > 40, c.under) << c.width;
    }
}

TEST_F(LobbyView, ConsoleBIsEmptyOnlyWhenItsSeatsAre)
{
    // Console B holds seats 2 and 3. Either one taken, as in {0, 3} or {0, 2}, hides the notice;
    // with just 0 and 1 taken it is shown, whether the room has two, three or four seats.
    struct Case {
        int seats;
        std::vector<int> taken;
        bool notice;
    } const cases[] = {
        {3, {0, 1}, true}, {4, {0, 3}, false}, {4, {0, 1}, true}, {2, {0, 1}, true}, {4, {0, 2}, false},
    };
    ImguiPage page;
    for (const Case& c : cases) {
        LobbySnapshot s{};
        s.player_seats = c.seats;
        s.large_room = 1;
        for (int seat : c.taken) {
            s.players[seat] = fake_member(seat, seat == 0 ? "Ann" : "Guest", seat == 0);
            s.player_occupied[seat] = 1;
        }
        const std::string text = page.frame([&] { draw_lobby_seats_panel(m.get(), theme, &net.table, s); });
        EXPECT_NE(text.find("ROV-Erev lobby"), std::string::npos);
        EXPECT_EQ(text.find("Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.") !=
                      std::string::npos,
                  c.notice)
            << c.seats << " seats: " << text;
    }
}

TEST_F(LobbyView, TheBiosNoticeFollowsWhatTheHostAndTheOthersReported)
{
    // The host's word comes first: if it has reported nothing or chose VideDOZU, that is the
    // session's choice whatever dumps there are. Otherwise the retail text needs a reported dump
    // from both; a guest that reported no dump, or nothing, leads to the fallback.
    struct Case {
        const char* what;
        bool host_known, host_videdozu, host_dump, guest_known, guest_dump;
        const char* notice;
    } const cases[] = {
        {"a host that said nothing", false, false, true, true, true, "Host has selected VideDOZU for this session."},
        {"a host that chose it", true, true, true, true, true, "Host has selected VideDOZU for this session."},
        {"everyone retail", true, false, true, true, true,
         "All users agree on proprietary BIOS SCPH1001.bin for this session."},
        {"a guest without a dump", true, false, true, true, false,
         "1 or more users lacks proprietary BIOS, using VideDOZU for this session instead."},
        {"a guest that said nothing", true, false, true, false, false,
         "1 or more users lacks proprietary BIOS, using VideDOZU for this session instead."},
    };
    ImguiPage page;
    for (const Case& c : cases) {
        net.members[0].bios_known = c.host_known;
        net.members[0].uses_videdozu = c.host_videdozu;
        net.members[0].bios_dump = c.host_dump;
        net.members[1].bios_known = c.guest_known;
        net.members[1].bios_dump = c.guest_dump;
        const std::string text = page.frame([&] { draw_lobby(m.get(), theme); });
        EXPECT_NE(text.find(c.notice), std::string::npos) << c.what << ": " << text;
    }
}

TEST_F(LobbyView, SwapAnswersAndTheRefusalTimeAreShown)
{
    // Time comes from the fake's clock, so the remaining seconds are exact: 79.5 - 50 leaves 29.5,
    // shown as 30 s. A limit equal to the present time has run out.
    g_np_clock = FakeNetplayTable::clock;
    net.use_clock();
    net.now = 50;
    // A swap_result of -1 is a refusal, 1 is still open, 2 is done, and 0 shows no swap line. A
    // done swap is acknowledged in the same frame it is read.
    struct Case {
        i32 result;
        double decline_until;
        const char* shown;  // null: neither line
        std::vector<std::string> calls;
    } const cases[] = {
        {-1, 0, "That player kept their seat.", {}},
        {1, 0, "Waiting for the other player to accept the seat swap\xE2\x80\xA6", {}},
        {2, 0, nullptr, {"ack_swap_result"}},  // done: forgotten at once
        {0, 79.5, "Declining seat requests for another 30 s.", {}},
        {0, 50.0, nullptr, {}},
    };
    ImguiPage page;
    LobbySnapshot s{};
    s.player_seats = 2;
    for (const Case& c : cases) {
        net.answer("swap_result", c.result);
        g_lobby_swap_decline_until = c.decline_until;
        net.calls.clear();
        const std::string text = page.frame([&] { draw_lobby_seats_panel(m.get(), theme, &net.table, s); });
        if (c.shown) {
            EXPECT_NE(text.find(c.shown), std::string::npos) << c.result << ": " << text;
        }
        EXPECT_EQ(text.find("kept their seat") != std::string::npos, c.result == -1) << c.result;
        EXPECT_EQ(text.find("Declining") != std::string::npos, c.decline_until > net.now) << c.decline_until;
        EXPECT_EQ(net.calls, c.calls) << c.result;
    }
    // Both are globals and would outlast this test: a later one would read the fake's clock or
    // find seat requests still declined.
    g_lobby_swap_decline_until = 0;
    g_np_clock = nullptr;
}

TEST_F(LobbyView, EveryFrameTellsTheTableAndOutsideARoomItSaysSo)
{
    ImguiPage page;
    m->settings.memcard_enabled[0] = 1;
    std::string text = page.frame([&] { draw_lobby(m.get(), theme); });
    // One drawn frame pumps the table once and reports whether this player can launch; both are
    // recorded apart from `calls`, which here holds the card offer alone.
    EXPECT_EQ(net.pumps, 1);
    EXPECT_EQ(net.can_launch, 0) << "no game chosen";
    EXPECT_EQ(net.calls, std::vector<std::string>{"set_memcard_offer 1 -1"});
    EXPECT_NE(text.find("Say hello \xE2\x80\x94 everyone in the room sees this."), std::string::npos) << text;
    // Chat is judged by the table's chat_line slot: without it the greeting gives way to a notice.
    net.remove("chat_line");
    text = page.frame([&] { draw_lobby(m.get(), theme); });
    EXPECT_NE(text.find("This build does not have lobby chat."), std::string::npos) << text;
    // Once the table says the room is left, the seats are not drawn, so their heading must be gone
    // as well.
    net.answer("in_lobby", 0);
    text = page.frame([&] { draw_lobby(m.get(), theme); });
    EXPECT_NE(text.find("Leaving lobby\xE2\x80\xA6"), std::string::npos);
    EXPECT_EQ(text.find("PLAYERS"), std::string::npos);
}

}  // namespace KV_TEST_FILE

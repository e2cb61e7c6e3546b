// A scripted netplay table for the launcher's netplay pages (the game of this build fills none): every slot
// it fills records its call in `calls` ("name" or "name arg arg") and answers from the script below, and
// `now` is a clock the tests move by hand for the pages' waits of seconds.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "launcher/netplay_callbacks.h"

struct FakeNetplayTable {
    FakeNetplayTable();
    ~FakeNetplayTable();
    FakeNetplayTable(const FakeNetplayTable&) = delete;
    FakeNetplayTable& operator=(const FakeNetplayTable&) = delete;

    // The table the pages are given; `user` points back here.
    TrenloLauncherCNetplayCallbacks table{};

    // What the pages asked, in order. Polls that the pages make every frame (counts, states, line and
    // record reads) are answered without being recorded, so that a test reads the actions alone.
    std::vector<std::string> calls;

    // The answer of each slot that returns a number, by slot name; a slot not named answers 0.
    std::map<std::string, i32> answers;
    // The answer of each slot that returns a text, by slot name; a slot not named answers null. The
    // reason `accept_launch_record` gives with a refusal is its text.
    std::map<std::string, std::string> texts;

    std::vector<TrenloLauncherCNetplayLobby> lobbies;
    std::vector<TrenloLauncherCNetplayHostAddress> host_addresses;
    std::string lan_address, public_address, relay;
    std::vector<TrenloLauncherCLobbyMember> members;
    std::vector<TrenloLauncherCNetplayChatLine> chat, server_chat;
    std::vector<TrenloLauncherCNetplayOnlinePlayer> online;
    std::vector<TrenloLauncherCNetplayPlanEntry> plan;
    std::vector<std::string> conn_types;
    std::vector<TrenloLauncherCNetplayQueue> queues;
    // The matchmaker's offer, filled while the answer of "get_match_offer" is non-zero.
    TrenloLauncherCNetplayOffer offer{};
    // Each plan entry's download progress by index; an index past the end answers -1 (idle).
    std::vector<i32> entry_progress;
    std::string transfer_error;
    // Packages fetched for plan entries by index, waiting for the player's answer; an empty id: none.
    std::vector<TrenloLauncherCNetplayStagedMod> staged;
    // Indices of lines and records that cannot be fetched although the count includes them.
    std::vector<u32> unfetchable;
    TrenloLauncherCNetplayLaunch launch{};
    bool has_launch = false;
    // The last report sent: its ids, reason key and note.
    std::vector<std::string> report_ids;
    std::string report_reason, report_note;
    int host_address_asks = 0;
    int pumps = 0;
    int queue_count_reads = 0;
    i32 can_launch = -1;  // the last `set_can_launch`, -1 before one

    // Empties the slot of that name (not offered); false for a name this table does not fill.
    bool remove(const char* slot);
    // Sets a numeric answer; returns *this so that a test can chain them.
    FakeNetplayTable& answer(const char* slot, i32 value);
    FakeNetplayTable& text(const char* slot, const char* value);

    // The settable clock, in seconds: `clock` reads the `now` of the table that last called `use_clock`
    // (0 when none, or when that table is gone).
    double now = 0;
    void use_clock();
    static double clock();
};

// A member record with its name, slot and flags as the tests need them most.
TrenloLauncherCLobbyMember fake_member(i32 slot, const char* name, bool host = false, bool local = false);
// A chat line of `sender` with its text and sequence.
TrenloLauncherCNetplayChatLine fake_chat_line(const char* sender, const char* account, const char* text, i32 sequence);

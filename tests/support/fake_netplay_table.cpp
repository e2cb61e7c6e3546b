/*
 * Fills a netplay callback table with small functions that answer from data the test sets. Each
 * one gets its FakeNetplayTable back from the user pointer: numbers come from `answers`, strings
 * from `texts`, list entries from vectors through fetch, and most actions add one line to `calls`
 * in the order they were made. Lookups happen at each call, so a test may change an answer between
 * two calls. Actions rarely change what the queries report; the test moves the state on itself.
 * remove() empties a slot by name, and a file-wide pointer picks the object whose time clock()
 * gives.
 */
#include "support/fake_netplay_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Not owned. While it is null, clock() gives 0; the destructor resets it so that it doesn't
// outlive its object.
FakeNetplayTable* s_clock_owner;

// Relies on the constructor having stored the address of a FakeNetplayTable as the user pointer.
FakeNetplayTable& of(void* user) { return *static_cast<FakeNetplayTable*>(user); }

// A name without an answer gives 0, so a fresh table says no to the yes-or-no queries. Looking up
// with find keeps the query from adding entries to the map.
i32 answer_of(void* user, const char* slot)
{
    const auto& a = of(user).answers;
    const auto found = a.find(slot);
    return found == a.end() ? 0 : found->second;
}

// Null means that no text was set, which differs from an empty text. The pointer belongs to the
// map entry and goes stale when that text is replaced or erased.
const char* text_of(void* user, const char* slot)
{
    const auto& t = of(user).texts;
    const auto found = t.find(slot);
    return found == t.end() ? nullptr : found->second.c_str();
}

void record(void* user, std::string call) { of(user).calls.push_back(std::move(call)); }

// The index is refused for all the lists that go through fetch, not for one: 1 in `unfetchable`
// hides lobby 1 and member 1 alike, while the counts still include them.
bool fetchable(void* user, u32 index)
{
    const auto& u = of(user).unfetchable;
    return std::find(u.begin(), u.end(), index) == u.end();
}

// On refusal `out` is not written, so the caller must go by the return value.
template <typename T>
i32 fetch(void* user, const std::vector<T>& list, u32 index, T* out)
{
    if (index >= list.size() || !fetchable(user, index))
        return 0;
    *out = list[index];
    return 1;
}

// Reports whether there was a text, not whether it fitted: "abcdef" into 4 bytes writes "abc" and
// returns 1. An empty text still writes its terminator and returns 0.
i32 copy_out(const std::string& text, char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    std::snprintf(out, size, "%s", text.c_str());
    return !text.empty();
}

// The slots by name, so that a test can empty one.
struct SlotName {
    const char* name;
    // Byte offset of the slot inside the callback table, which is how remove() reaches it without
    // knowing its function type.
    size_t offset;
};
// Makes the name and the offset from one word, so the two can't drift apart and a misspelt slot
// fails to compile.
#define KV_FAKE_SLOT(slot)                                     \
    {                                                          \
#slot, offsetof(TrenloLauncherCNetplayCallbacks, slot) \
    }
// remove() knows only the slots listed here. A slot added to the constructor needs a line here too
// before a test can empty it; the order has no meaning, as the search is by name.
constexpr SlotName k_slots[] = {
    KV_FAKE_SLOT(lobby_server_label),
    KV_FAKE_SLOT(set_lobby_server),
    KV_FAKE_SLOT(connect),
    KV_FAKE_SLOT(is_connected),
    KV_FAKE_SLOT(pump),
    KV_FAKE_SLOT(set_player_name),
    KV_FAKE_SLOT(request_lobby_list),
    KV_FAKE_SLOT(lobby_count),
    KV_FAKE_SLOT(get_lobby),
    KV_FAKE_SLOT(get_lan_address),
    KV_FAKE_SLOT(get_public_address),
    KV_FAKE_SLOT(join_lobby),
    KV_FAKE_SLOT(in_lobby),
    KV_FAKE_SLOT(is_host),
    KV_FAKE_SLOT(member_count),
    KV_FAKE_SLOT(get_member),
    KV_FAKE_SLOT(move_member),
    KV_FAKE_SLOT(launch_pending),
    KV_FAKE_SLOT(ack_launch),
    KV_FAKE_SLOT(get_launch_record),
    KV_FAKE_SLOT(get_host_address),
    KV_FAKE_SLOT(kick_member),
    KV_FAKE_SLOT(last_error),
    KV_FAKE_SLOT(clear_error),
    KV_FAKE_SLOT(get_input_delay),
    KV_FAKE_SLOT(set_input_delay),
    KV_FAKE_SLOT(room_max_players),
    KV_FAKE_SLOT(rollback_enabled),
    KV_FAKE_SLOT(get_prediction),
    KV_FAKE_SLOT(set_prediction),
    KV_FAKE_SLOT(get_multitap_analog),
    KV_FAKE_SLOT(set_multitap_analog),
    KV_FAKE_SLOT(connecting),
    KV_FAKE_SLOT(link_kind_available),
    KV_FAKE_SLOT(link_kind),
    KV_FAKE_SLOT(plan_count),
    KV_FAKE_SLOT(get_plan_entry),
    KV_FAKE_SLOT(ask_seat),
    KV_FAKE_SLOT(ask_swap),
    KV_FAKE_SLOT(swap_request),
    KV_FAKE_SLOT(answer_swap),
    KV_FAKE_SLOT(swap_result),
    KV_FAKE_SLOT(ack_swap_result),
    KV_FAKE_SLOT(spectators_enabled),
    KV_FAKE_SLOT(spectator_seats),
    KV_FAKE_SLOT(spectator_base),
    KV_FAKE_SLOT(set_memcard_offer),
    KV_FAKE_SLOT(guest_cards_allowed),
    KV_FAKE_SLOT(allow_guest_cards),
    KV_FAKE_SLOT(chat_send),
    KV_FAKE_SLOT(chat_count),
    KV_FAKE_SLOT(chat_line),
    KV_FAKE_SLOT(host_may_spectate),
    KV_FAKE_SLOT(online_count),
    KV_FAKE_SLOT(get_online_player),
    KV_FAKE_SLOT(server_chat_send),
    KV_FAKE_SLOT(server_chat_count),
    KV_FAKE_SLOT(server_chat_line),
    KV_FAKE_SLOT(name_rejected),
    KV_FAKE_SLOT(signin_available),
    KV_FAKE_SLOT(start_signin),
    KV_FAKE_SLOT(signin_state),
    KV_FAKE_SLOT(account_name),
    KV_FAKE_SLOT(account_handle),
    KV_FAKE_SLOT(signin_error),
    KV_FAKE_SLOT(sign_out),
    KV_FAKE_SLOT(set_account_name),
    KV_FAKE_SLOT(report_message),
    KV_FAKE_SLOT(push_blocks),
    KV_FAKE_SLOT(set_net_mode),
    KV_FAKE_SLOT(cooldown_text),
    KV_FAKE_SLOT(relay_text),
    KV_FAKE_SLOT(set_can_launch),
    KV_FAKE_SLOT(relay_flag),
    KV_FAKE_SLOT(browser_opened_1),
    KV_FAKE_SLOT(browser_opened_2),
    KV_FAKE_SLOT(leave_lobby),
    KV_FAKE_SLOT(create_lobby),
    KV_FAKE_SLOT(set_start_flag),
    KV_FAKE_SLOT(start_match),
    KV_FAKE_SLOT(set_rollback),
    KV_FAKE_SLOT(set_link_kind),
    KV_FAKE_SLOT(missing_count),
    KV_FAKE_SLOT(spectators_allowed),
    KV_FAKE_SLOT(set_spectators_allowed),
    KV_FAKE_SLOT(automatch_supported),
    KV_FAKE_SLOT(queue_count),
    KV_FAKE_SLOT(get_queue),
    KV_FAKE_SLOT(join_queue),
    KV_FAKE_SLOT(leave_queue),
    KV_FAKE_SLOT(automatch_state),
    KV_FAKE_SLOT(queue_wait_seconds),
    KV_FAKE_SLOT(queue_waiting),
    KV_FAKE_SLOT(get_match_offer),
    KV_FAKE_SLOT(answer_offer),
    KV_FAKE_SLOT(set_max_players),
    KV_FAKE_SLOT(cancel_download),
    KV_FAKE_SLOT(download_all_progress),
    KV_FAKE_SLOT(transfer_error),
    KV_FAKE_SLOT(mods_changed),
    KV_FAKE_SLOT(download_all),
    KV_FAKE_SLOT(can_download),
    KV_FAKE_SLOT(download_one),
    KV_FAKE_SLOT(entry_progress),
    KV_FAKE_SLOT(conn_type_count),
    KV_FAKE_SLOT(conn_type_name),
    KV_FAKE_SLOT(conn_type_current),
    KV_FAKE_SLOT(set_conn_type),
    KV_FAKE_SLOT(staged_mod),
    KV_FAKE_SLOT(answer_staged_mod),
    KV_FAKE_SLOT(accept_launch_record),
};
#undef KV_FAKE_SLOT

}  // namespace

FakeNetplayTable::FakeNetplayTable()
{
    TrenloLauncherCNetplayCallbacks& t = table;
    // The table points back at this very object, so the object must stay where it is; a memberwise
    // copy would hold a table that still talks to the source.
    t.user = this;
    // The functions capture nothing, which is what lets them convert to plain C function pointers;
    // all state has to come in through the first argument.
    t.lobby_server_label = [](void* u) { return text_of(u, "lobby_server_label"); };
    t.set_lobby_server = [](void* u, const char* url) { record(u, std::string("set_lobby_server ") + url); };
    t.connect = [](void* u) { record(u, "connect"); };
    t.is_connected = [](void* u) { return answer_of(u, "is_connected"); };
    // Counted apart and kept out of `calls`, so the list of calls does not depend on how often the
    // launcher pumped.
    t.pump = [](void* u) { of(u).pumps++; };
    t.set_player_name = [](void* u, const char* n) { record(u, std::string("set_player_name ") + n); };
    t.request_lobby_list = [](void* u) { record(u, "request_lobby_list"); };
    t.lobby_count = [](void* u) { return static_cast<i32>(of(u).lobbies.size()); };
    t.get_lobby = [](void* u, u32 i, TrenloLauncherCNetplayLobby* out) { return fetch(u, of(u).lobbies, i, out); };
    t.get_lan_address = [](void* u, char* out, size_t size) { return copy_out(of(u).lan_address, out, size); };
    t.get_public_address = [](void* u, char* out, size_t size) { return copy_out(of(u).public_address, out, size); };
    t.join_lobby = [](void* u, const TrenloLauncherCNetplayLobby* l, const char* password, const char* bind) {
        record(u, std::string("join_lobby ") + l->address + " [" + password + "] " +
                      (std::strncmp(bind, "0.0.0.0:", 8) == 0 ? "bound" : bind));
        // Joining does not change what in_lobby or get_member report; a test sets those itself.
        return answer_of(u, "join_lobby");
    };
    t.in_lobby = [](void* u) { return answer_of(u, "in_lobby"); };
    t.is_host = [](void* u) { return answer_of(u, "is_host"); };
    t.member_count = [](void* u) { return static_cast<i32>(of(u).members.size()); };
    t.get_member = [](void* u, u32 i, TrenloLauncherCLobbyMember* out) { return fetch(u, of(u).members, i, out); };
    // The members list keeps its order, so the move is visible only in `calls`.
    t.move_member = [](void* u, i32 from, i32 to) {
        record(u, "move_member " + std::to_string(from) + " " + std::to_string(to));
        return answer_of(u, "move_member");
    };
    t.launch_pending = [](void* u) { return answer_of(u, "launch_pending"); };
    t.ack_launch = [](void* u) { record(u, "ack_launch"); };
    // The record is copied even when has_launch is 0, so only the return value tells whether it
    // counts.
    t.get_launch_record = [](void* u, TrenloLauncherCNetplayLaunch* out) -> i32 {
        *out = of(u).launch;
        return of(u).has_launch;
    };
    t.get_host_address = [](void* u, u32 i, TrenloLauncherCNetplayHostAddress* out) -> i32 {
        // Counted before the lookup, so asks that are refused count as well.
        of(u).host_address_asks++;
        return fetch(u, of(u).host_addresses, i, out);
    };
    t.kick_member = [](void* u, i32 slot) {
        record(u, "kick_member " + std::to_string(slot));
        return answer_of(u, "kick_member");
    };
    t.last_error = [](void* u) { return text_of(u, "last_error"); };
    t.clear_error = [](void* u) {
        record(u, "clear_error");
        // Without the entry last_error returns null again, as if no error had been set.
        of(u).texts.erase("last_error");
    };
    t.get_input_delay = [](void* u) { return answer_of(u, "get_input_delay"); };
    // The room keeps the match settings it was sent: they are what it reports from then on.
    t.set_input_delay = [](void* u, i32 f) {
        record(u, "set_input_delay " + std::to_string(f));
        of(u).answers["get_input_delay"] = f;
    };
    t.room_max_players = [](void* u) { return answer_of(u, "room_max_players"); };
    t.rollback_enabled = [](void* u) { return answer_of(u, "rollback_enabled"); };
    t.get_prediction = [](void* u) { return answer_of(u, "get_prediction"); };
    t.set_prediction = [](void* u, i32 f, i32 wanted) {
        record(u, "set_prediction " + std::to_string(f) + " " + std::to_string(wanted));
        // Only `f` becomes the reported prediction; `wanted` is seen in the log alone.
        of(u).answers["get_prediction"] = f;
    };
    t.get_multitap_analog = [](void* u) { return answer_of(u, "get_multitap_analog"); };
    // Just logged: get_multitap_analog goes on giving the test's own answer.
    t.set_multitap_analog = [](void* u, i32 on) { record(u, "set_multitap_analog " + std::to_string(on)); };
    t.connecting = [](void* u) { return answer_of(u, "connecting"); };
    t.link_kind_available = [](void* u) { return answer_of(u, "link_kind_available"); };
    t.link_kind = [](void* u) { return answer_of(u, "link_kind"); };
    t.plan_count = [](void* u) { return static_cast<i32>(of(u).plan.size()); };
    t.get_plan_entry = [](void* u, u32 i, TrenloLauncherCNetplayPlanEntry* out) {
        return fetch(u, of(u).plan, i, out);
    };
    t.ask_seat = [](void* u, i32 slot) {
        record(u, "ask_seat " + std::to_string(slot));
        return answer_of(u, "ask_seat");
    };
    t.ask_swap = [](void* u, i32 slot) {
        record(u, "ask_swap " + std::to_string(slot));
        return answer_of(u, "ask_swap");
    };
    // Three entries feed this slot: the text "swap_request" is the name, the answer "swap_request"
    // the return value and the answer "swap_request_seat" the seat. Without a text the name buffer
    // stays as it was, and null outputs are skipped.
    t.swap_request = [](void* u, char* name, i32 size, i32* seat) {
        if (const char* who = text_of(u, "swap_request"); who && name && size > 0)
            std::snprintf(name, static_cast<size_t>(size), "%s", who);
        if (seat)
            *seat = answer_of(u, "swap_request_seat");
        return answer_of(u, "swap_request");
    };
    // Answering leaves the request standing, so swap_request reports it until the test changes its
    // answer.
    t.answer_swap = [](void* u, i32 accept) { record(u, "answer_swap " + std::to_string(accept)); };
    t.swap_result = [](void* u) { return answer_of(u, "swap_result"); };
    t.ack_swap_result = [](void* u) {
        record(u, "ack_swap_result");
        // Acknowledging resets the result, so the next poll reads 0 and the same result isn't
        // handled twice.
        of(u).answers["swap_result"] = 0;
    };
    t.spectators_enabled = [](void* u) { return answer_of(u, "spectators_enabled"); };
    t.spectator_seats = [](void* u) { return answer_of(u, "spectator_seats"); };
    // The argument is ignored: the base is the same whatever is passed.
    t.spectator_base = [](void* u, i32) { return answer_of(u, "spectator_base"); };
    t.set_memcard_offer = [](void* u, i32 usable, i32 offer) {
        record(u, "set_memcard_offer " + std::to_string(usable) + " " + std::to_string(offer));
    };
    t.guest_cards_allowed = [](void* u) { return answer_of(u, "guest_cards_allowed"); };
    t.allow_guest_cards = [](void* u, i32 allow) { record(u, "allow_guest_cards " + std::to_string(allow)); };
    // The text sent does not appear in `chat`; a test that wants it echoed adds the line itself.
    // server_chat_send behaves the same way towards `server_chat`.
    t.chat_send = [](void* u, const char* text) {
        record(u, std::string("chat_send ") + text);
        return answer_of(u, "chat_send");
    };
    t.chat_count = [](void* u) { return static_cast<i32>(of(u).chat.size()); };
    t.chat_line = [](void* u, u32 i, TrenloLauncherCNetplayChatLine* out) { return fetch(u, of(u).chat, i, out); };
    t.host_may_spectate = [](void* u) { return answer_of(u, "host_may_spectate"); };
    t.online_count = [](void* u) { return static_cast<i32>(of(u).online.size()); };
    t.get_online_player = [](void* u, u32 i, TrenloLauncherCNetplayOnlinePlayer* out) {
        return fetch(u, of(u).online, i, out);
    };
    t.server_chat_send = [](void* u, const char* text) {
        record(u, std::string("server_chat_send ") + text);
        return answer_of(u, "server_chat_send");
    };
    t.server_chat_count = [](void* u) { return static_cast<i32>(of(u).server_chat.size()); };
    t.server_chat_line = [](void* u, u32 i, TrenloLauncherCNetplayChatLine* out) {
        return fetch(u, of(u).server_chat, i, out);
    };
    // A query that is logged too, so a test can see which names were checked. The answer is the
    // same for any name.
    t.name_rejected = [](void* u, const char* name) {
        record(u, std::string("name_rejected ") + name);
        return answer_of(u, "name_rejected");
    };
    t.signin_available = [](void* u) { return answer_of(u, "signin_available"); };
    // Does not move signin_state on; the test steps through the states with its own answers.
    t.start_signin = [](void* u) {
        record(u, "start_signin");
        return answer_of(u, "start_signin");
    };
    t.signin_state = [](void* u) { return answer_of(u, "signin_state"); };
    t.account_name = [](void* u) { return text_of(u, "account_name"); };
    t.account_handle = [](void* u) { return text_of(u, "account_handle"); };
    t.signin_error = [](void* u) { return text_of(u, "signin_error"); };
    t.sign_out = [](void* u) { record(u, "sign_out"); };
    t.set_account_name = [](void* u, const char* name) {
        record(u, std::string("set_account_name ") + name);
        return answer_of(u, "set_account_name");
    };
    t.report_message = [](void* u, const char** ids, i32 count, const char* reason, const char* note) {
        FakeNetplayTable& f = of(u);
        // A negative count is taken as zero, because a range that ends before it starts would be
        // invalid.
        f.report_ids.assign(ids, ids + (count > 0 ? count : 0));
        f.report_reason = reason ? reason : "";
        f.report_note = note ? note : "";
        // The line holds the reason only. The ids and the note are kept in their own fields, which
        // the next report overwrites.
        record(u, "report_message " + f.report_reason);
        return answer_of(u, "report_message");
    };
    t.push_blocks = [](void* u, const char* list) { record(u, std::string("push_blocks ") + list); };
    t.set_net_mode = [](void* u, i32 mode) { record(u, "set_net_mode " + std::to_string(mode)); };
    t.cooldown_text = [](void* u) { return text_of(u, "cooldown_text"); };
    t.relay_text = [](void* u, char* out, size_t size) { return copy_out(of(u).relay, out, size); };
    // Keeps the latest value and adds nothing to `calls`.
    t.set_can_launch = [](void* u, i32 can) { of(u).can_launch = can; };
    t.relay_flag = [](void* u) { return answer_of(u, "relay_flag"); };
    // The reason text and the return value are set separately under the same name. The reason is
    // cut to the buffer, and without a text the buffer is not touched.
    t.accept_launch_record = [](void* u, const char* text, char* reason, int size) -> int {
        record(u, std::string("accept_launch_record ") + text);
        if (const char* why = text_of(u, "accept_launch_record"); why && reason && size > 0)
            std::snprintf(reason, static_cast<size_t>(size), "%s", why);
        return answer_of(u, "accept_launch_record");
    };
    t.browser_opened_1 = [](void* u, i32 v) { record(u, "browser_opened_1 " + std::to_string(v)); };
    t.browser_opened_2 = [](void* u, i32 v) { record(u, "browser_opened_2 " + std::to_string(v)); };
    t.create_lobby = [](void* u, const char* name, const char* endpoint, const char* password, TrenloLauncherCSettings*,
                        i32 lan, i32 players) {
        // The settings pointer is not used. Name "Den", endpoint "e", no password, lan 1 and 4
        // players give "create_lobby Den e [] 1 4".
        record(u, std::string("create_lobby ") + name + " " + endpoint + " [" + password + "] " + std::to_string(lan) +
                      " " + std::to_string(players));
        return answer_of(u, "create_lobby");
    };
    t.leave_lobby = [](void* u) { record(u, "leave_lobby"); };
    t.set_start_flag = [](void* u, i32 flag) { record(u, "set_start_flag " + std::to_string(flag)); };
    // Starting does not raise launch_pending or has_launch; a test that goes on to the launch sets
    // them.
    t.start_match = [](void* u, TrenloLauncherCSettings*) {
        record(u, "start_match");
        return answer_of(u, "start_match");
    };
    t.set_rollback = [](void* u, i32 on) { record(u, "set_rollback " + std::to_string(on)); };
    t.set_link_kind = [](void* u, i32 kind) { record(u, "set_link_kind " + std::to_string(kind)); };
    t.missing_count = [](void* u) { return answer_of(u, "missing_count"); };
    t.spectators_allowed = [](void* u) { return answer_of(u, "spectators_allowed"); };
    t.set_spectators_allowed = [](void* u, i32 on) { record(u, "set_spectators_allowed " + std::to_string(on)); };
    t.automatch_supported = [](void* u) { return answer_of(u, "automatch_supported"); };
    t.queue_count = [](void* u) {
        // Counts how often the list length was asked for, so a test can tell whether the queues
        // were looked at.
        of(u).queue_count_reads++;
        return static_cast<i32>(of(u).queues.size());
    };
    t.get_queue = [](void* u, u32 i, TrenloLauncherCNetplayQueue* out) { return fetch(u, of(u).queues, i, out); };
    t.join_queue = [](void* u, const char* id) {
        // The brackets make an empty id visible as "join_queue []".
        record(u, std::string("join_queue [") + id + "]");
        return answer_of(u, "join_queue");
    };
    t.leave_queue = [](void* u) { record(u, "leave_queue"); };
    t.automatch_state = [](void* u) { return answer_of(u, "automatch_state"); };
    t.queue_wait_seconds = [](void* u) { return answer_of(u, "queue_wait_seconds"); };
    t.queue_waiting = [](void* u) { return answer_of(u, "queue_waiting"); };
    t.get_match_offer = [](void* u, TrenloLauncherCNetplayOffer* out) {
        // Unlike get_launch_record, this writes the record only when the answer is not 0;
        // otherwise `out` stays as it was.
        if (answer_of(u, "get_match_offer"))
            *out = of(u).offer;
        return answer_of(u, "get_match_offer");
    };
    t.answer_offer = [](void* u, i32 accept) { record(u, "answer_offer " + std::to_string(accept)); };
    t.set_max_players = [](void* u, i32 players) {
        record(u, "set_max_players " + std::to_string(players));
        return answer_of(u, "set_max_players");
    };
    t.cancel_download = [](void* u) { record(u, "cancel_download"); };
    t.download_all_progress = [](void* u) { return answer_of(u, "download_all_progress"); };
    t.transfer_error = [](void* u, char* out, size_t size) { return copy_out(of(u).transfer_error, out, size); };
    t.mods_changed = [](void* u) { record(u, "mods_changed"); };
    t.download_all = [](void* u) {
        record(u, "download_all");
        return answer_of(u, "download_all");
    };
    t.can_download = [](void* u) { return answer_of(u, "can_download"); };
    t.download_one = [](void* u, u32 i) {
        record(u, "download_one " + std::to_string(i));
        return answer_of(u, "download_one");
    };
    t.entry_progress = [](void* u, u32 i) {
        const auto& p = of(u).entry_progress;
        // An index past the list gives -1: with two entries, index 2 does. Downloads started
        // through download_one don't change these numbers.
        return i < p.size() ? p[i] : -1;
    };
    t.conn_type_count = [](void* u) { return static_cast<i32>(of(u).conn_types.size()); };
    // The id handed out is the list position, so conn_type_current and set_conn_type speak of
    // positions in `conn_types`. Past the end the name is null and `id` is left alone; otherwise
    // the pointer stays owned by the list.
    t.conn_type_name = [](void* u, u32 i, i32* id) -> const char* {
        const auto& c = of(u).conn_types;
        if (i >= c.size())
            return nullptr;
        if (id)
            *id = static_cast<i32>(i);
        return c[i].c_str();
    };
    t.conn_type_current = [](void* u) { return answer_of(u, "conn_type_current"); };
    t.set_conn_type = [](void* u, i32 id) { record(u, "set_conn_type " + std::to_string(id)); };
    t.staged_mod = [](void* u, u32 i, TrenloLauncherCNetplayStagedMod* out) -> i32 {
        const auto& s = of(u).staged;
        // An entry with an empty package id counts as nothing staged, which is how an answered one
        // looks. This slot does not go through fetch, so `unfetchable` has no effect on it.
        if (i >= s.size() || !s[i].package_id[0])
            return 0;
        *out = s[i];
        return 1;
    };
    t.answer_staged_mod = [](void* u, u32 i, i32 install) {
        record(u, "answer_staged_mod " + std::to_string(i) + " " + std::to_string(install));
        // The entry is blanked and not erased, so the other staged mods keep their indices. An
        // index past the end is logged and changes nothing.
        if (i < of(u).staged.size())
            of(u).staged[i] = TrenloLauncherCNetplayStagedMod{};
    };
}

// Returns false for a name that is not in k_slots, so a test can assert that it emptied a real
// slot. Nothing here fills the slot again.
bool FakeNetplayTable::remove(const char* slot)
{
    for (const SlotName& s : k_slots)
        if (std::strcmp(s.name, slot) == 0) {
            void* empty = nullptr;
            // The slots have many function types, so the null is written as bytes at the slot's
            // offset. This counts on function pointers having the size and null pattern of a
            // void*, as they do on the usual desktop platforms.
            std::memcpy(reinterpret_cast<char*>(&table) + s.offset, &empty, sizeof empty);
            return true;
        }
    return false;
}

// Returns the object so that settings can be chained, as in answer("in_lobby",
// 1).answer("is_host", 1). The name is not checked: a misspelt one is stored and no slot reads it.
FakeNetplayTable& FakeNetplayTable::answer(const char* slot, i32 value)
{
    answers[slot] = value;
    return *this;
}

FakeNetplayTable& FakeNetplayTable::text(const char* slot, const char* value)
{
    // Null takes the text away, so the slot returns null; an empty string is stored and comes back
    // as an empty string.
    if (value)
        texts[slot] = value;
    else
        texts.erase(slot);
    return *this;
}

FakeNetplayTable::~FakeNetplayTable()
{
    // Only the current owner gives up the clock, so an older table that goes away does not stop a
    // newer one's.
    if (s_clock_owner == this)
        s_clock_owner = nullptr;
}

// The last caller wins; the table that had the clock before is not told.
void FakeNetplayTable::use_clock() { s_clock_owner = this; }

double FakeNetplayTable::clock() { return s_clock_owner ? s_clock_owner->now : 0; }

TrenloLauncherCLobbyMember fake_member(i32 slot, const char* name, bool host, bool local)
{
    TrenloLauncherCLobbyMember m{};
    m.slot = slot;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    // The id is derived from the name: "Ann" becomes "id-Ann". Two members of the same name
    // therefore share an id, unless the test changes one.
    std::snprintf(m.player_id, sizeof m.player_id, "id-%s", name);
    m.host = host;
    m.local = local;
    // Fixed starting values; a test that needs another ready state or latency changes them in the
    // returned record.
    m.ready = 1;
    m.latency = -1;
    return m;
}

// Texts longer than their fields are cut, with the terminator kept.
TrenloLauncherCNetplayChatLine fake_chat_line(const char* sender, const char* account, const char* text, i32 sequence)
{
    TrenloLauncherCNetplayChatLine l{};
    std::snprintf(l.sender, sizeof l.sender, "%s", sender);
    std::snprintf(l.account, sizeof l.account, "%s", account);
    std::snprintf(l.text, sizeof l.text, "%s", text);
    // Built from the sequence, so 7 gives "m7" and lines with different sequence numbers get
    // different ids, which lets a test tell by id which line was reported.
    std::snprintf(l.message_id, sizeof l.message_id, "m%d", sequence);
    l.sequence = sequence;
    return l;
}

/*
 * Reduces the netplay table's callbacks and the mod provider's resource lists to one
 * LobbySnapshot, so that drawing code can read a frame's room from plain fields. np_lobby_snapshot
 * works in a fixed order: it settles the seat counts, files each member under a seat, and only
 * then derives the counts and joined names from the occupied player seats. The two file queries
 * walk the provider's required resources through one shared helper, one to name what a member
 * reports, the other to find what this player lacks.
 */
#include "launcher/ui/netplay_lobby_snapshot.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/model_bios.h"
#include "launcher/model_text.h"
#include "launcher/ui/utf8_text.h"

namespace {

// Appends "<separator><text>" to `field`, cut at the field's end; the separator only after a first entry.
template <size_t N>
void append_entry(char (&field)[N], const char* text)
{
    // The field must already be terminated, which the zeroed snapshot ensures. snprintf then keeps
    // it terminated: with 159 of 160 bytes used, one byte is left for the terminator and later
    // entries change nothing.
    const size_t used = std::strlen(field);
    std::snprintf(field + used, N - used, "%s%s", used ? ", " : "", text);
}

// Texts from the table may fill their fields to the last byte and carry control characters: every page
// that shows a member reads it terminated and drawable.
template <size_t N>
void clean_field(char (&field)[N])
{
    // The plain text is built in a second buffer so that the source is not overwritten while it is
    // still being read.
    char plain[N];
    ui_copy_plain(plain, sizeof plain, field, N);
    std::memcpy(field, plain, N);
}

void clean_member(TrenloLauncherCLobbyMember& m)
{
    clean_field(m.name);
    clean_field(m.player_id);
    clean_field(m.country);
    clean_field(m.files);
}

// The required resources of one feature, in the provider's order.
template <typename Visit>
void for_each_required(const TrenloLauncherCModProvider* p, const char* package, const char* feature, Visit visit)
{
    // Both callbacks are called unchecked, so callers test has_resources first.
    const i32 count = p->feature_resource_count(p->user, package, feature);
    for (i32 i = 0; i < count; i++) {
        TrenloLauncherCModResource r{};
        // A resource the provider will not give is skipped; the ones after it are still visited.
        if (!p->feature_resource_get(p->user, package, feature, i, &r))
            continue;
        // Visitors use these fields as C strings, so each is terminated first, at the cost of the
        // last byte of a completely full one.
        r.id[sizeof r.id - 1] = r.label[sizeof r.label - 1] = r.path[sizeof r.path - 1] = '\0';
        if (r.required)
            visit(r);
    }
}

bool has_resources(const TrenloLauncherCModProvider* p)
{
    return p && p->feature_resource_count && p->feature_resource_get;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    // Empty parts are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty part.
    // Callers skip the empty ones themselves.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

}  // namespace

std::string lobby_files_labels(const LauncherModel* m, const char* files)
{
    if (!files)
        return {};
    const TrenloLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    std::vector<std::string> labels;
    // Keeps the first occurrence of a label, so the joined text follows the order of the member's
    // entries.
    auto add = [&](const std::string& label) {
        for (const std::string& known : labels)
            if (known == label)
                return;
        labels.push_back(label);
    };
    for (const std::string& entry : split(files, ';')) {
        // Only the first slash separates: "pack/hd/extra" is package "pack" and feature
        // "hd/extra". An entry without a slash names no feature and is dropped.
        const size_t slash = entry.find('/');
        if (entry.empty() || slash == std::string::npos)
            continue;
        const std::string package = entry.substr(0, slash), feature = entry.substr(slash + 1);
        // Set even when the label was already listed, so a feature whose labels are all duplicates
        // does not add its id as well.
        bool named = false;
        if (has_resources(p))
            for_each_required(p, package.c_str(), feature.c_str(), [&](const TrenloLauncherCModResource& r) {
                add(r.label);
                named = true;
            });
        if (!named)
            add(feature);
    }
    std::string joined;
    for (const std::string& label : labels)
        joined += (joined.empty() ? "" : ", ") + label;
    return joined;
}

std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* m,
                                                        const TrenloLauncherCNetplayCallbacks* t)
{
    std::vector<LobbyMissingFile> missing;
    const TrenloLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    // An empty result therefore means either that nothing is missing or that it could not be
    // determined.
    if (!has_resources(p) || !t || !t->plan_count || !t->get_plan_entry)
        return missing;
    const i32 count = t->plan_count(t->user);
    for (i32 i = 0; i < count; i++) {
        TrenloLauncherCNetplayPlanEntry e{};
        if (!t->get_plan_entry(t->user, static_cast<u32>(i), &e) || !e.enabled)
            continue;
        e.package_id[sizeof e.package_id - 1] = e.package_name[sizeof e.package_name - 1] = '\0';
        e.features[sizeof e.features - 1] = '\0';
        for (const std::string& feature : split(e.features, ',')) {
            if (feature.empty())
                continue;
            for_each_required(p, e.package_id, feature.c_str(), [&](const TrenloLauncherCModResource& r) {
                if (r.ok)
                    return;
                // Labels are compared across all packages. A file needed by two of them is listed
                // once, with the package and feature that asked for it first.
                for (const LobbyMissingFile& known : missing)
                    if (std::strcmp(known.resource.label, r.label) == 0)
                        return;
                missing.push_back({e.package_id, feature, e.package_name, r});
            });
        }
    }
    return missing;
}

void np_lobby_snapshot(LauncherModel* m, const TrenloLauncherCNetplayCallbacks* t, LobbySnapshot* s)
{
    if (!s)
        return;
    *s = {};
    s->local_is_host = t && t->is_host && t->is_host(t->user) != 0;
    const i32 member_count = t && t->member_count ? t->member_count(t->user) : 0;

    i32 room_max = 0;
    // The answer is assigned inside the condition: 2 or more is used and remembered in the model,
    // while a smaller one falls through to the remembered size and then to the model's own
    // maximum.
    if (t && t->room_max_players && (room_max = t->room_max_players(t->user)) >= 2) {
        if (m)
            m->netplay_room_players = room_max;
    } else if (m && m->netplay_room_players > 0) {
        room_max = m->netplay_room_players;
    } else {
        room_max = launcher_model_netplay_room_max_players(m, m && m->np_in_lan_lobby);
    }
    // Clamped to the seat arrays, so 12 becomes 8 and 1 becomes 2. room_max itself stays unclamped
    // for the large-room test at the end.
    s->player_seats = room_max < 2 ? 2 : room_max > k_lobby_player_seats ? k_lobby_player_seats : room_max;

    if (t && t->spectators_enabled && t->spectators_enabled(t->user) != 0) {
        const i32 seats = t->spectator_seats ? t->spectator_seats(t->user) : 0;
        s->spectator_seats = seats < 0 ? 0 : seats > k_lobby_spectator_seats ? k_lobby_spectator_seats : seats;
        s->spectator_base = t->spectator_base ? t->spectator_base(t->user, 0) : 0;
        // Slots from 0 up belong to players, so without a positive base the spectator seats could
        // not be told apart and none are shown.
        if (s->spectator_base <= 0)
            s->spectator_seats = 0;
    }

    for (i32 i = 0; t && t->get_member && i < member_count; i++) {
        TrenloLauncherCLobbyMember member{};
        if (!t->get_member(t->user, static_cast<u32>(i), &member))
            continue;
        clean_member(member);
        if (member.spectator) {
            // Computed wide so that a slot far below the base cannot wrap into range.
            const long long seat = static_cast<long long>(member.slot) - s->spectator_base;
            // With a base of 8 and 4 seats, slot 9 is spectator seat 1, while slot 12 gives 4 and
            // is ignored.
            if (s->spectator_seats > 0 && seat >= 0 && seat < s->spectator_seats) {
                s->spectators[seat] = member;
                s->spectator_occupied[seat] = member.name[0] != '\0';
            }
        } else if (member.slot >= 0 && member.slot < k_lobby_player_seats) {
            // The limit here is the array, not the room's seat count. A member past player_seats
            // is stored but not counted, because the loop below stops at player_seats.
            s->players[member.slot] = member;
            s->player_occupied[member.slot] = member.name[0] != '\0';
        }
    }

    for (i32 seat = 0; seat < s->player_seats; seat++) {
        if (!s->player_occupied[seat])
            continue;
        s->seated++;
        const TrenloLauncherCLobbyMember& member = s->players[seat];
        if (member.host)
            continue;
        // Missing mods take precedence, so files are listed only once the mods are complete. The
        // local player is left out because their own files go into local_missing_labels.
        if (member.content_checked && !member.local && member.missing_mods == 0 && member.missing_files > 0) {
            s->needs_files_count++;
            const std::string entry = std::string(member.name) + " (" + lobby_files_labels(m, member.files) + ")";
            append_entry(s->needs_files_text, entry.c_str());
        }
        // A member who says ready still counts as not ready while mods are missing. Someone can
        // appear in both this list and the files list.
        if (!member.ready || (member.content_checked && member.missing_mods > 0)) {
            s->not_ready_count++;
            append_entry(s->not_ready_names, member.name);
        }
    }

    const std::vector<LobbyMissingFile> missing = lobby_local_missing_files(m, t);
    s->local_missing_count = static_cast<i32>(missing.size());
    for (const LobbyMissingFile& file : missing)
        append_entry(s->local_missing_labels, file.resource.label);
    s->local_cannot_launch = !launcher_model_can_launch(m);

    // Link kind 1 settles it at once; for another kind, or without that callback, availability
    // decides.
    if (room_max > 3 && t) {
        if (t->link_kind && t->link_kind(t->user) == 1)
            s->large_room = 1;
        else if (t->link_kind_available)
            s->large_room = t->link_kind_available(t->user) != 0;
    }
}

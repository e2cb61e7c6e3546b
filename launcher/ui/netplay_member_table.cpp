/*
 * Draws one group of room seats as a table and turns what is done on a row into netplay calls:
 * dragging moves or asks for a seat, the card toggle offers or allows a memory card, and the boot
 * kicks. The np_lobby_* functions hold the rules and draw nothing, so the drawing code asks them
 * what a row permits. Groups and rows are positions on screen, while the callbacks take slots,
 * which are the group's first slot plus the row. Refused seat requests are written to the model's
 * status line; the members themselves are never changed here, so results show once a later
 * snapshot is read.
 */
#include "launcher/ui/netplay_member_table.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/model_text.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/netplay_chat.h"
#include "launcher/ui/netplay_lobby_snapshot.h"
#include "launcher/ui/pickers.h"
#include "launcher/ui/utf8_text.h"

namespace {

// The row, its drop area, the drag handle and the vertical centring of text all use this height.
constexpr float k_row_h = 42.0f;
// Source and target must use the same type name for ImGui to match them. The payload is the
// dragged slot as an i32.
constexpr const char* k_payload = "NETPLAY_MEMBER_SLOT";
constexpr const char* k_boot = "\xF0\x9F\xA5\xBE";  // the kick button's boot

const char* prefix_of(const LobbySeatGroup& g) { return g.prefix ? g.prefix : ""; }

template <size_t N>
void seat_message(LauncherModel* m, const char (&text)[N])
{
    // The seats panel shows np_status as a warning under its heading.
    if (m)
        lm_copy_text(m->np_status, text);
}

// Without a snapshot nobody is treated as host, so host controls stay off.
bool host_view(const LobbySeatTables& t) { return t.snapshot && t.snapshot->local_is_host; }

const TrenloLauncherCLobbyMember* member_at(const LobbySeatGroup& g, int row)
{
    // Gives the record of an empty seat too, so callers also ask occupied_at before trusting its
    // contents.
    return g.members && row >= 0 && row < g.seats ? &g.members[row] : nullptr;
}

bool occupied_at(const LobbySeatGroup& g, int row)
{
    return g.occupied && row >= 0 && row < g.seats && g.occupied[row];
}

void seat_label(char (&out)[48], const LobbySeatGroup& g, int row)
{
    // Rows count from 0 and labels from 1: row 0 with prefix "P" reads "P1".
    std::snprintf(out, sizeof out, "%s%d", prefix_of(g), row + 1);
}

void ask_seat(const LobbySeatTables& t, const LobbySeatGroup& target, int row)
{
    const TrenloLauncherCNetplayCallbacks* cb = t.table;
    const i32 slot = target.first_slot + row;
    // Zero means the request was taken. A missing callback ends in the same message as a refusal,
    // so the player is always told why nothing moved.
    if (cb->ask_seat && cb->ask_seat(cb->user, slot) == 0)
        return;
    char text[160];
    std::snprintf(text, sizeof text, "Could not move to %s%d (seat refused by the host).", prefix_of(target), row + 1);
    seat_message(t.model, text);
}

void ask_swap(const LobbySeatTables& t, const LobbySeatGroup& target, int row)
{
    const TrenloLauncherCNetplayCallbacks* cb = t.table;
    const i32 slot = target.first_slot + row;
    char text[160];
    // Without swap support a taken seat is simply reported as taken. A request that was sent
    // leaves no message here, because the seats panel shows the waiting state from swap_result.
    if (!cb->ask_swap) {
        std::snprintf(text, sizeof text, "%s%d is taken.", prefix_of(target), row + 1);
    } else if (cb->ask_swap(cb->user, slot) != 0) {
        const TrenloLauncherCLobbyMember* other = member_at(target, row);
        std::snprintf(text, sizeof text, "Could not ask %s to swap seats.", other ? other->name : "");
    } else {
        return;
    }
    seat_message(t.model, text);
}

// Also hands back the host's permission, since the toggle must tell a card the host turned off
// from one that was not offered. A table without the permission callback counts as allowing cards.
bool card_on(const LobbySeatTables& t, const TrenloLauncherCLobbyMember& member, bool* allowed)
{
    const TrenloLauncherCNetplayCallbacks* cb = t.table;
    *allowed = !cb->guest_cards_allowed || cb->guest_cards_allowed(cb->user) != 0;
    return member.card_capable && member.card_present && member.card_offered && *allowed;
}

// The second player's memory-card toggle after the name.
void draw_card_toggle(const LobbySeatTables& t, const TrenloLauncherCLobbyMember& member)
{
    const LauncherTheme& theme = *t.theme;
    const TrenloLauncherCNetplayCallbacks* cb = t.table;
    bool allowed = true;
    const bool on = card_on(t, member, &allowed);
    // The owner can toggle only a card that is there. The host can lift the ban or turn off a card
    // that is in, but cannot offer a guest's card for them; other players can only read the
    // tooltip.
    const bool clickable =
        member.local ? (member.card_capable && member.card_present) : (host_view(t) && (!allowed || on));
    ImGui::SameLine();
    const ImVec2 size(26.0f, 18.0f);
    // Centres the 18 high icon on the text line: with a line of 16 it moves up by 1.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (ImGui::GetTextLineHeight() - size.y) * 0.5f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The invisible button takes the space and the clicks; the card is then painted over its
    // rectangle.
    const bool pressed = ImGui::InvisibleButton("##p2_memcard", size);
    const bool hovered = ImGui::IsItemHovered();
    if (hovered && clickable)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + size.x, at.y + size.y);
    // The first match decides the colour: a card in use, then a hover that can be clicked, then a
    // card that exists or is held back by the host. Otherwise the plain border colour marks that
    // there is nothing to bring.
    LauncherThemeColor colour = theme.border;
    if (on) {
        draw->AddRectFilled(at, end, launcher_theme_u32(theme.accent, hovered ? 0.55f : 0.35f));
        colour = theme.accent;
    } else if (hovered && clickable) {
        colour = theme.text;
    } else if ((member.card_capable && !allowed) || member.card_present) {
        colour = theme.text_muted;
    }
    const ImU32 c = launcher_theme_u32(colour);
    draw->AddRect(at, end, c, 0.18f * size.y, 0, 1.5f);
    // The card's label and lower block are fractions of the icon's size, so they follow if it
    // changes.
    draw->AddRectFilled(ImVec2(at.x + 0.16f * size.x, at.y + 0.24f * size.y),
                        ImVec2(end.x - 0.16f * size.x, at.y + 0.5f * size.y), c, 0.09f * size.y);
    draw->AddRectFilled(ImVec2(at.x + 0.16f * size.x, end.y - 0.22f * size.y),
                        ImVec2(at.x + 0.58f * size.x, end.y - 1.5f), c);

    if (pressed && clickable) {
        // On another player's row this changes the permission for the room, not the guest's offer:
        // a card in use sends 0, and a ban sends 1.
        if (!member.local) {
            if (cb->allow_guest_cards)
                cb->allow_guest_cards(cb->user, on ? 0 : 1);
        } else if (cb->set_memcard_offer) {
            // Flips the player's own offer and sends along whether their card can be used at
            // present.
            cb->set_memcard_offer(cb->user, np_local_card_usable(t.model), member.card_offered ? 0 : 1);
        }
    }
    if (!hovered)
        return;
    const char* name = member.name;
    // The order matters, as each text relies on the earlier cases being ruled out. The last two
    // are reached only with a capable launcher, a card present and the host's permission, so all
    // that is lacking is the offer.
    if (on) {
        ImGui::SetTooltip("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone "
                          "this match. The host's slot-2 card is not used.%s",
                          name, clickable ? "\nClick to turn it off." : "");
    } else if (member.card_capable && !allowed) {
        ImGui::SetTooltip("Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
                          "choices only.%s",
                          host_view(t) ? "\nClick to allow P2's card." : "");
    } else if (!member.card_capable) {
        ImGui::SetTooltip("%s's launcher cannot bring a memory card (older build).", name);
    } else if (!member.card_present) {
        if (member.local)
            ImGui::SetTooltip("%s", "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it "
                                    "to the match.");
        else
            ImGui::SetTooltip("%s has no slot-1 memory card to bring.", name);
    } else if (member.local) {
        ImGui::SetTooltip("%s", "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match "
                                "(needed for games like Drasmor where each\nplayer duels from their own card). Click "
                                "to turn it on.");
    } else {
        ImGui::SetTooltip("%s has a memory card but has not offered it. Only %s can turn\nthat on.", name, name);
    }
}

void draw_status(const LobbySeatTables& t, const LobbySeatGroup& g, const TrenloLauncherCLobbyMember* member,
                 bool occupied)
{
    const LauncherTheme& theme = *t.theme;
    if (!occupied || !member) {
        np_text_in(theme.text_muted, "Waiting");
        return;
    }
    // Counts mean something only after the content check. Missing mods hide missing files, as in
    // the snapshot's lists, so a row names one problem at a time.
    const bool needs_mods = member->content_checked && member->missing_mods >= 1;
    const bool needs_files = member->content_checked && member->missing_mods == 0 && member->missing_files >= 1;
    // Being host outranks the rest, and a spectator is never shown as unready or lacking content.
    if (member->host)
        np_text_in(theme.ok, "Host");
    else if (g.spectator)
        np_text_in(theme.text_muted, "Watching");
    else if (needs_mods)
        np_text_in(theme.warn, "Needs mods");
    else if (needs_files)
        np_text_in(theme.warn, "Needs files");
    else if (member->ready)
        np_text_in(theme.ok, "Connected");
    else
        np_text_in(theme.warn, "Not ready");
    // Refers to the last item submitted, which is the status word above, so nothing may be drawn
    // in between.
    if (!ImGui::IsItemHovered())
        return;
    if (!member->host && !g.spectator && !member->ready && !needs_mods && !needs_files)
        return ImGui::SetTooltip("%s", "Has not selected their copy of the game yet.");
    if (!member->host && !g.spectator && needs_files)
        return ImGui::SetTooltip("Has to select: %s", lobby_files_labels(t.model, member->files).c_str());
    if (!member->host && g.spectator)
        return ImGui::SetTooltip("%s", "Runs the match in sync. Its controllers do not reach the game.");
    // Reached by the host, by ready players and by those who need mods; the other states have
    // already shown their own tooltip.
    if (member->bios_known)
        ImGui::SetTooltip("BIOS: %s%s", member->uses_videdozu ? "VideDOZU" : "SCPH-1001",
                          member->bios_dump ? "" : " (no SCPH dump)");
}

void draw_kick(const LobbySeatTables& t, int group, int row, i32 slot)
{
    const LauncherTheme& theme = *t.theme;
    const TrenloLauncherCNetplayCallbacks* cb = t.table;
    const ImVec2 size(34.0f, 34.0f);
    const float column_w = ImGui::GetContentRegionAvail().x;
    // Centres the 34 wide button: in a column of 56 it starts 11 in. The 4 below does the same for
    // its height in a row of 42.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (column_w - size.x) * 0.5f);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 boot = ImGui::CalcTextSize(k_boot);
    const ImVec2 boot_at(at.x + (size.x - boot.x) * 0.5f, at.y + (size.y - boot.y) * 0.5f);
    // A null refusal also means that the kick callback exists, which is why it is called below
    // without another test.
    const char* refusal = np_lobby_kick_refusal(t, group, row);
    if (!refusal) {
        if (ImGui::Button("##kick", size))
            cb->kick_member(cb->user, slot);
        // The button has no visible label; the boot is painted over it at the same place as in the
        // disabled form.
        ImGui::GetWindowDrawList()->AddText(boot_at, ImGui::GetColorU32(ImGuiCol_Text), k_boot);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", "Kick player");
        return;
    }
    // Takes the button's space without accepting clicks, yet can still be hovered to show the
    // reason.
    ImGui::Dummy(size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRect(at, ImVec2(at.x + size.x, at.y + size.y), launcher_theme_u32(theme.border),
                  ImGui::GetStyle().FrameRounding, 0, 1.0f);
    draw->AddText(boot_at, ImGui::GetColorU32(ImGuiCol_TextDisabled), k_boot);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", refusal);
}

}  // namespace

bool np_profile_is_psx(const LauncherModel* m)
{
    return m && m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
}

bool np_local_card_usable(const LauncherModel* m)
{
    // Index 0 is the player's slot 1, the only card that can be brought to a match.
    if (!m || !m->settings.memcard_enabled[0])
        return false;
    // An unreadable card: a path was set and inspected, and it did not read as a card.
    return !(m->settings.memcard_path[0][0] && m->memcard_inspected[0] && !m->memcard_formatted[0]);
}

const char* np_lobby_kick_refusal(const LobbySeatTables& t, int group, int row)
{
    if (!t.table || group < 0 || group >= t.group_count)
        return "Kick unavailable";
    const LobbySeatGroup& g = t.groups[group];
    const TrenloLauncherCLobbyMember* member = member_at(g, row);
    const bool occupied = occupied_at(g, row) && member;
    // Tested before the seat, so a guest reads this reason on every row, open seats included.
    if (!host_view(t))
        return "Only the host can kick";
    if (!occupied)
        return g.spectator ? "Open seat" : "Open slot";
    if (member->host)
        return "Cannot kick the host";
    if (!t.table->kick_member)
        return "Kick unavailable";
    return nullptr;
}

bool np_lobby_has_card_toggle(const LobbySeatTables& t, int group, int row)
{
    if (!t.table || group < 0 || group >= t.group_count)
        return false;
    const LobbySeatGroup& g = t.groups[group];
    // Slot 1 is the second player's seat, whatever row or group shows it; no other seat can bring
    // a card.
    return !g.spectator && g.first_slot + row == 1 && occupied_at(g, row) && t.table->set_memcard_offer &&
           np_profile_is_psx(t.model);
}

bool np_lobby_row_draggable(const LobbySeatTables& t, int group, int row)
{
    if (!t.table || group < 0 || group >= t.group_count)
        return false;
    const LobbySeatGroup& g = t.groups[group];
    const TrenloLauncherCLobbyMember* member = member_at(g, row);
    if (!member || !occupied_at(g, row))
        return false;
    const TrenloLauncherCNetplayCallbacks* cb = t.table;
    // The host can pick up any occupied row, their own included; np_lobby_drop then decides
    // whether that becomes a move or a request.
    if (host_view(t) && cb->move_member)
        return true;
    // Others can drag only themselves, and only if the table can ask for a seat or a swap.
    return member->local && (cb->ask_seat || cb->ask_swap);
}

void np_lobby_drop(const LobbySeatTables& t, i32 source_slot, int target_group, int target_row)
{
    const TrenloLauncherCNetplayCallbacks* cb = t.table;
    if (!cb || target_group < 0 || target_group >= t.group_count)
        return;
    const LobbySeatGroup* source = nullptr;
    // The payload carries just a slot, so its group is searched for. With 8 player seats from slot
    // 0 and spectators from 8, slot 9 gives offset 9, which is outside, then offset 1 among the
    // spectators. The wide type keeps the subtraction from overflowing.
    for (int i = 0; i < t.group_count && !source; i++) {
        const LobbySeatGroup& g = t.groups[i];
        const long long offset = static_cast<long long>(source_slot) - g.first_slot;
        if (offset >= 0 && offset < g.seats)
            source = &g;
    }
    if (!source || !source->members)
        return;
    const LobbySeatGroup& target = t.groups[target_group];
    if (target_row < 0 || target_row >= target.seats)
        return;
    // The index is in range because the search accepted only offsets inside the group.
    const TrenloLauncherCLobbyMember& moved = source->members[source_slot - source->first_slot];
    const i32 target_slot = target.first_slot + target_row;
    if (source_slot == target_slot)
        return;
    const bool self = moved.local != 0;
    const bool spectating = source->spectator || target.spectator;
    const bool host_may_spectate = cb->host_may_spectate && cb->host_may_spectate(cb->user) != 0;
    const bool target_taken = occupied_at(target, target_row);

    // The host moves others outright. Their own row moves this way only into or out of the
    // spectators and if the room permits it; otherwise the host asks for the seat like anyone
    // else.
    if (host_view(t) && cb->move_member && (!self || (spectating && host_may_spectate))) {
        if (cb->move_member(cb->user, source_slot, target_slot) != 0) {
            char text[160];
            std::snprintf(text, sizeof text, "Could not move %s to %s%d.", moved.name, prefix_of(target),
                          target_row + 1);
            seat_message(t.model, text);
        }
        // Returns after success and failure alike, so a move is never followed by a request for
        // the same seat.
        return;
    }
    if (self && spectating) {
        const TrenloLauncherCLobbyMember* other = member_at(target, target_row);
        // A spectator who swaps with a playing host would send the host to the spectator table,
        // which needs the same permission as the host going there directly.
        const bool onto_host = !host_view(t) && target_taken && other && other->host && source->spectator;
        if ((host_view(t) && target.spectator) || onto_host) {
            if (!host_may_spectate) {
                seat_message(t.model, "This room cannot run the match with the host in the spectator table.");
                return;
            }
        }
        // A taken seat needs its occupant's consent, so it becomes a swap request; a free one is
        // simply asked for.
        return target_taken ? ask_swap(t, target, target_row) : ask_seat(t, target, target_row);
    }
    // Another player's row that the host branch did not handle cannot be moved from here, so the
    // drop is ignored.
    if (!self)
        return;
    // What remains is the player changing between two player seats.
    target_taken ? ask_swap(t, target, target_row) : ask_seat(t, target, target_row);
}

void draw_lobby_seats(const LobbySeatTables& t, const char* title, const char* id, int group, int first_row,
                      int end_row)
{
    if (!t.theme || !t.table || group < 0 || group >= t.group_count)
        return;
    const LauncherTheme& theme = *t.theme;
    const LobbySeatGroup& g = t.groups[group];
    if (title)
        np_text_in(theme.text_muted, title);
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable(id, 6,
                           ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp))
        return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40.0f);
    ImGui::TableSetupColumn(g.spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100.0f);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72.0f);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56.0f);
    ImGui::TableHeadersRow();
    // Moves a text line to the middle of the row: with a line height of 16 it starts 13 down.
    const float text_down = (k_row_h - t.line_height) * 0.5f;
    // The caller's range is cut to the group's seats on both sides, so a range reaching past them
    // just draws fewer rows.
    const int end = end_row < g.seats ? end_row : g.seats;
    for (int row = first_row < 0 ? 0 : first_row; row < end; row++) {
        const i32 slot = g.first_slot + row;
        const TrenloLauncherCLobbyMember* member = member_at(g, row);
        const bool occupied = occupied_at(g, row);
        char plain_name[64] = "";
        if (member)
            ui_copy_plain(plain_name, sizeof plain_name, member->name, sizeof member->name);
        // Every row uses the same widget names, and the slot keeps their ids apart.
        ImGui::PushID(slot);
        ImGui::TableNextRow(0, k_row_h);

        ImGui::TableSetColumnIndex(0);
        const ImVec2 row_at = ImGui::GetCursorScreenPos();
        // An unselected item over the full width makes the whole row a drop area. Overlap is
        // allowed so that the handle, toggle and kick button drawn on it later still get the
        // mouse.
        ImGui::Selectable("##member_row_drop", false,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                          ImVec2(0.0f, k_row_h));
        if (ImGui::BeginDragDropTarget()) {
            // The size is checked before the bytes are copied into an i32.
            if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(k_payload); p && p->DataSize == 4) {
                i32 source = 0;
                std::memcpy(&source, p->Data, sizeof source);
                // Acts while the rows are still being drawn; the remaining ones keep showing the
                // old seats this frame.
                np_lobby_drop(t, source, group, row);
            }
            ImGui::EndDragDropTarget();
        }
        // Goes back to the row's corner, since the full-width item moved the cursor below it.
        ImGui::SetCursorScreenPos(row_at);
        const bool draggable = np_lobby_row_draggable(t, group, row);
        // Present on fixed rows too, where it only draws in the fainter colour, so the columns
        // line up.
        ImGui::InvisibleButton("##member_drag_handle", ImVec2(28.0f, k_row_h));
        if (draggable && ImGui::IsItemHovered())
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        {
            const ImU32 c = launcher_theme_u32(draggable ? theme.text_muted : theme.border);
            const ImVec2 centre(row_at.x + 14.0f, row_at.y + k_row_h * 0.5f);
            for (float dy : {-4.0f, 0.0f, 4.0f})
                ImGui::GetWindowDrawList()->AddLine(ImVec2(centre.x - 7.0f, centre.y + dy),
                                                    ImVec2(centre.x + 7.0f, centre.y + dy), c, 1.5f);
        }
        // Attaches to the handle just submitted, so a drag starts only there and not from the name
        // or the other columns.
        if (draggable && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
            // ImGui copies the payload, so the address of this loop's local may be passed.
            ImGui::SetDragDropPayload(k_payload, &slot, sizeof slot);
            ImGui::Text("%s%d", prefix_of(g), row + 1);
            ImGui::SameLine();
            ImGui::TextUnformatted(plain_name);
            ImGui::SameLine(0.0f, 28.0f);
            np_text_in(theme.ok, member && member->host ? "Host" : g.spectator ? "Watching" : "Connected");
            ImGui::EndDragDropSource();
        }

        ImGui::TableSetColumnIndex(1);
        // Repeated in each text column, because entering a table cell puts the cursor back at its
        // top.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_down);
        char label[48];
        seat_label(label, g, row);
        ImGui::TextUnformatted(label);

        ImGui::TableSetColumnIndex(2);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_down);
        if (!occupied || !member) {
            np_text_in(theme.text_muted, g.spectator ? "Open seat" : "Open slot");
        } else {
            np_draw_country_flag(theme, member->country);
            ImGui::TextUnformatted(plain_name);
            // The player's own name gets no menu.
            if (!member->local)
                np_player_menu(t.model, theme, member->player_id, plain_name, nullptr);
            if (np_lobby_has_card_toggle(t, group, row))
                draw_card_toggle(t, *member);
        }

        ImGui::TableSetColumnIndex(3);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_down);
        draw_status(t, g, member, occupied);

        ImGui::TableSetColumnIndex(4);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_down);
        // The player's own row and a negative latency show a dash instead of a number.
        if (occupied && member && !member->local && member->latency >= 0)
            ImGui::Text("%d ms", member->latency);
        else
            np_text_in(theme.text_muted, "\xE2\x80\x94");

        ImGui::TableSetColumnIndex(5);
        draw_kick(t, group, row, slot);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void np_copyable_readonly_input(const char* id, char* text, size_t size, const LauncherTheme& theme)
{
    const LauncherThemeColor b = theme.button;
    const ImVec4 frame(b.r * 0.65f, b.g * 0.65f, b.b * 0.65f, b.a);
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(theme.text_muted));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
    // Hovered and active use the same darkened colour as the idle frame, so the box does not react
    // like an editable one, although its text can still be selected and copied.
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
    ImGui::InputText(id, text, size, ImGuiInputTextFlags_ReadOnly);
    // Must match the four pushes above, or the colours would leak into the widgets that follow.
    ImGui::PopStyleColor(4);
}

void lobby_pick_game_rom(LauncherModel* m)
{
    if (!m)
        return;
    char title[64];
    std::snprintf(title, sizeof title, "Select %s", m->media_noun[0] ? m->media_noun : "ROM");
    const LauncherSystemProfile* p = m->profile;
    // The profile's patterns are used only when there is both a list and a positive count. List,
    // count and label are passed together or not at all, so the picker never gets a count without
    // patterns.
    const bool own = p && p->picker_patterns && p->picker_pattern_count > 0;
    request_rom_picker(m, title, own ? p->picker_patterns : nullptr, own ? p->picker_pattern_count : 0,
                       own ? p->picker_label : nullptr, false);
}

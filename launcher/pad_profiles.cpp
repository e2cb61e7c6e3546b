// The gamepad profiles of the console's players: giving gamepad players a pad, following pads as they
// come and go, and writing every player's profile before the game starts.
#include <cstring>
#include <string>

#include "launcher/binds_glue.h"
#include "launcher/key_binds.h"
#include "launcher/model_input.h"
#include "launcher/pad_binds.h"
#include "launcher/pads.h"

namespace {

// A null model or one without a profile gives false, so the entry points that begin with this test
// also accept a null model.
bool pp_psx(const LauncherModel* m) { return m && m->profile && std::strcmp(m->profile->id, "psx") == 0; }

// Null, empty and "Gamepad" all count as no name, so the callers look for a better one.
bool pp_generic(const char* name) { return !name || !*name || std::strcmp(name, "Gamepad") == 0; }

bool pp_gamepad(const LauncherModel* m, i32 p) { return m->settings.player_source[p] == LAUNCHER_SOURCE_GAMEPAD; }

void pp_set_name(LauncherModel* m, i32 p, const std::string& name)
{
    // Cuts a longer name to the buffer size less one, which keeps a byte for the terminator. A
    // name exactly as long as the buffer also loses its last byte.
    const size_t n = name.size() < sizeof m->pad_name[p] ? name.size() : sizeof m->pad_name[p] - 1;
    std::memcpy(m->pad_name[p], name.data(), n);
    m->pad_name[p][n] = '\0';
}

std::string pp_profile_name(const std::string& pads, const char* guid)
{
    char name[64];
    tlui_psx_pad_binds_name(pads.c_str(), guid, name, sizeof name);
    return name;
}

const LauncherPadInfo* pp_connected(const LauncherPadInfo* pads, i32 count, const char* guid)
{
    // A null list matches nothing, and entries without a GUID are skipped, so an empty GUID never
    // matches. The result points into the caller's array.
    for (i32 i = 0; pads && i < count; ++i)
        if (pads[i].guid[0] && std::strcmp(pads[i].guid, guid) == 0)
            return &pads[i];
    return nullptr;
}

void pp_note(LauncherModel* m)
{
    // Recomputed from both stores, the keyboard's and the pads', so it must run after an
    // operation's last write.
    m->binds_write_failed = tlui_psx_binds_write_failed() || tlui_pad_binds_write_failed(&kPsxPadSpec);
}

// The first listed pad with a GUID that no gamepad player in [0, limit) other than `p` holds; the first pad
// when all are held.
const LauncherPadInfo* pp_free_pad(const LauncherModel* m, i32 p, i32 limit, const LauncherPadInfo* pads, i32 count)
{
    // With pads A and B, and A held by player 0, player 1 gets B and player 2 then gets A again.
    // The result is null only for an empty list, but the fallback pad may lack a GUID, so callers
    // test the GUID again afterwards.
    for (i32 i = 0; i < count; ++i) {
        if (!pads[i].guid[0])
            continue;
        bool held = false;
        // A limit of 8 weighs every player's claim; a limit equal to p weighs only the players
        // before p.
        for (i32 q = 0; q < limit && !held; ++q)
            held = q != p && pp_gamepad(m, q) && std::strcmp(m->settings.pad_guid[q], pads[i].guid) == 0;
        if (!held)
            return &pads[i];
    }
    return count > 0 ? &pads[0] : nullptr;
}

}  // namespace

std::string launcher_binds_fallback_pad_name(const char* guid)
{
    const std::string g = guid ? guid : "";
    if (g.empty())
        return "Controller";
    if (g.size() < 8)
        return "Controller " + g;
    // The bytes are the UTF-8 ellipsis. A GUID ending in "89abcdef" gives "Controller …89abcdef";
    // one shorter than 8 characters is shown whole, without the ellipsis.
    return "Controller \xE2\x80\xA6" + g.substr(g.size() - 8);
}

i32 psx_guid_claimed_by_other(const LauncherModel* model, i32 player0, const char* guid)
{
    if (!model || !guid || !*guid)
        return 0;
    // Looks at all eight players, not just the visible ones. A GUID left on a player whose source
    // is not a gamepad is no claim.
    for (i32 q = 0; q < 8; ++q)
        if (q != player0 && pp_gamepad(model, q) && std::strcmp(model->settings.pad_guid[q], guid) == 0)
            return 1;
    return 0;
}

void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherPadInfo* pads, i32 pad_count)
{
    if (!pp_psx(model))
        return;
    const std::string file = launcher_binds_psx_input_ini_path();
    // A null list becomes a count of 0, so the code below never indexes it.
    if (!pads || pad_count < 0)
        pad_count = 0;
    const i32 players = launcher_model_visible_player_count(model);
    for (i32 p = 0; p < players; ++p) {
        if (!pp_gamepad(model, p))
            continue;
        // Points into the settings, so the GUID that launcher_model_set_source stores for this
        // player is seen through it by the later test.
        char* guid = model->settings.pad_guid[p];
        if (!*guid) {
            if (pad_count > 0) {
                const LauncherPadInfo* pad = pp_free_pad(model, p, 8, pads, pad_count);
                launcher_model_set_source(model, p, LAUNCHER_SOURCE_GAMEPAD, pad->device_id, pad->name, pad->guid);
            } else {
                char g[40], name[64];
                // With nothing plugged in, takes the first pad of the binding file that no other
                // gamepad player holds; the loop ends when the index runs past the known pads.
                for (i32 i = 0; tlui_psx_pad_binds_known_at(file.c_str(), i, g, sizeof g, name, sizeof name); ++i) {
                    if (psx_guid_claimed_by_other(model, p, g))
                        continue;
                    const std::string shown = pp_generic(name) ? launcher_binds_fallback_pad_name(g) : name;
                    // Device 0 because the pad is not connected; the lookup below then handles it
                    // as unplugged.
                    launcher_model_set_source(model, p, LAUNCHER_SOURCE_GAMEPAD, 0, shown.c_str(), g);
                    break;
                }
            }
            // Still empty when no pad could be given or the given one has no GUID. The player is
            // passed over and gets another try at the next sync.
            if (!*guid)
                continue;
        }
        const std::string profile = pp_profile_name(file, guid);
        const LauncherPadInfo* pad = pp_connected(pads, pad_count, guid);
        if (!pad) {
            // Unplugged: the player keeps its pad and name, waiting for it to come back.
            if (!pp_generic(profile.c_str()))
                pp_set_name(model, p, profile);
            else if (pp_generic(model->pad_name[p]))
                pp_set_name(model, p, launcher_binds_fallback_pad_name(guid));
            model->pad_device_id[p] = 0;
            continue;
        }
        model->pad_device_id[p] = pad->device_id;
        // A name the user gave wins over the one the connected pad reports.
        if (tlui_psx_pad_binds_name_is_custom(file.c_str(), guid)) {
            if (!profile.empty())
                pp_set_name(model, p, profile);
        } else if (!pp_generic(pad->name)) {
            // Compared before the model's name is overwritten. Only a new name goes to the binding
            // store, so repeated syncs with the same pad do not keep calling it; -1 leaves the
            // stored deadzone alone.
            const bool changed = std::strcmp(pad->name, model->pad_name[p]) != 0;
            pp_set_name(model, p, pad->name);
            if (changed)
                tlui_psx_pad_binds_remember(file.c_str(), guid, pad->name, -1);
        }
    }
    pp_note(model);
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel* model)
{
    if (!pp_psx(model))
        return;
    const std::string file = launcher_binds_psx_input_ini_path();
    for (i32 p = 0; p < 8; ++p) {
        const char* guid = model->settings.pad_guid[p];
        // Only placeholder names are replaced, so a real name already in the model stays.
        if (!pp_gamepad(model, p) || !*guid || !pp_generic(model->pad_name[p]))
            continue;
        const std::string profile = pp_profile_name(file, guid);
        pp_set_name(model, p, profile.empty() ? launcher_binds_fallback_pad_name(guid) : profile);
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* model, i32 player0)
{
    if (!pp_psx(model))
        return;
    // The player counts from 0 here and is clamped, not rejected: -1 becomes 0 and 9 becomes 7.
    const i32 p = player0 < 0 ? 0 : (player0 > 7 ? 7 : player0);
    const char* guid = model->settings.pad_guid[p];
    if (!pp_gamepad(model, p) || !*guid)
        return;
    const std::string file = launcher_binds_psx_input_ini_path();
    const std::string profile = pp_profile_name(file, guid);
    if (!pp_generic(profile.c_str()))
        pp_set_name(model, p, profile);
    // The pad's stored deadzone replaces the player's current one, so unsaved changes to it are
    // lost.
    model->settings.deadzone_pct[p] = tlui_psx_pad_binds_deadzone(file.c_str(), guid);
    // The display reload counts players from 1.
    reload_player_display(model, p + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel* model, i32 player)
{
    // Players count from 1 here; anything outside 1 to 8 is ignored.
    if (!pp_psx(model) || player < 1 || player > 8)
        return;
    const i32 p = player - 1;
    const char* guid = model->settings.pad_guid[p];
    if (!pp_gamepad(model, p) || !*guid)
        return;
    const std::string file = launcher_binds_psx_input_ini_path();
    const std::string name =
        pp_generic(model->pad_name[p]) ? launcher_binds_fallback_pad_name(guid) : model->pad_name[p];
    // Keeps the written percentage in 0 to 100: -5 is saved as 0 and 120 as 100.
    const i32 dz = model->settings.deadzone_pct[p] < 0
                       ? 0
                       : (model->settings.deadzone_pct[p] > 100 ? 100 : model->settings.deadzone_pct[p]);
    // The custom flag is read back from the store and passed on unchanged, so saving does not turn
    // a learned name into a user's name or the reverse.
    tlui_psx_pad_binds_save_profile(file.c_str(), guid, name.c_str(),
                                    tlui_psx_pad_binds_name_is_custom(file.c_str(), guid), dz);
    pp_set_name(model, p, name);
    reload_player_display(model, player);
    pp_note(model);
}

void launcher_binds_save_psx_keyboard(LauncherModel* model, i32 player)
{
    if (!pp_psx(model) || player < 1 || player > 8)
        return;
    // The save covers the whole keyboard file; the player only selects which display is reloaded.
    tlui_psx_binds_save(g_launcher_keybinds_path.empty() ? "keybinds.ini" : g_launcher_keybinds_path.c_str());
    reload_player_display(model, player);
    pp_note(model);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* model, i32 player, const char* name)
{
    // An empty name is refused, so renaming cannot blank a pad's name.
    if (!pp_psx(model) || player < 1 || player > 8 || !name || !*name)
        return;
    const i32 p = player - 1;
    const char* guid = model->settings.pad_guid[p];
    if (!*guid)
        return;
    tlui_psx_pad_binds_rename(launcher_binds_psx_input_ini_path().c_str(), guid, name);
    pp_set_name(model, p, name);
    pp_note(model);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* model, i32 player)
{
    if (!pp_psx(model) || player < 1 || player > 8)
        return;
    // Copied: switching the first holder to the keyboard clears the text it points at.
    const std::string guid = model->settings.pad_guid[player - 1];
    if (guid.empty())
        return;
    tlui_psx_pad_binds_delete(launcher_binds_psx_input_ini_path().c_str(), guid.c_str());
    // Several players can share one pad, so each gamepad player holding the deleted GUID moves to
    // the keyboard, not only the one asked for.
    for (i32 q = 0; q < 8; ++q)
        if (pp_gamepad(model, q) && guid == model->settings.pad_guid[q])
            launcher_model_set_source(model, q, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    launcher_binds_refresh(model);
    pp_note(model);
}

void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherPadInfo* pads, i32 pad_count)
{
    if (!pp_psx(model))
        return;
    if (!pads || pad_count < 0)
        pad_count = 0;
    const std::string file = launcher_binds_psx_input_ini_path();
    // Goes through all eight players, including those the launcher does not show.
    for (i32 p = 0; p < 8; ++p) {
        if (!pp_gamepad(model, p))
            continue;
        if (!model->settings.pad_guid[p][0] && pad_count > 0) {
            // Players are served in order and only earlier ones count as holders, so each pad
            // given here is seen as held by the players after it.
            const LauncherPadInfo* pad = pp_free_pad(model, p, p, pads, pad_count);
            launcher_model_set_source(model, p, LAUNCHER_SOURCE_GAMEPAD, pad->device_id, pad->name, pad->guid);
        }
        const char* guid = model->settings.pad_guid[p];
        if (!*guid)
            continue;
        const i32 custom = tlui_psx_pad_binds_name_is_custom(file.c_str(), guid);
        std::string name;
        // A user's name is written back as stored. Otherwise the connected pad's own name comes
        // first, then the model's name, then the fallback made from the GUID.
        if (custom) {
            name = pp_profile_name(file, guid);
            if (name.empty())
                name = launcher_binds_fallback_pad_name(guid);
        } else {
            name = pp_generic(model->pad_name[p]) ? launcher_binds_fallback_pad_name(guid) : model->pad_name[p];
            if (const LauncherPadInfo* pad = pp_connected(pads, pad_count, guid); pad && pad->name[0]) {
                name = pad->name;
                pp_set_name(model, p, name);
                model->pad_device_id[p] = pad->device_id;
            }
        }
        const i32 dz = model->settings.deadzone_pct[p];
        // The clamp applies to the written value only; the model keeps its own number.
        tlui_psx_pad_binds_save_profile(file.c_str(), guid, name.c_str(), custom, dz < 0 ? 0 : (dz > 100 ? 100 : dz));
    }
    pp_note(model);
}

i32 launcher_binds_psx_known_count()
{
    // Goes by the binding file, so pads that are not plugged in count too.
    return tlui_psx_pad_binds_known_count(launcher_binds_psx_input_ini_path().c_str());
}

i32 launcher_binds_psx_known_at(i32 index, char* guid_out, i32 guid_cap, char* name_out, i32 name_cap)
{
    return tlui_psx_pad_binds_known_at(launcher_binds_psx_input_ini_path().c_str(), index, guid_out, guid_cap, name_out,
                                       name_cap);
}

i32 launcher_binds_psx_name_is_custom(const char* guid)
{
    // Without a GUID the answer is 0 and the store is not consulted.
    if (!guid || !*guid)
        return 0;
    return tlui_psx_pad_binds_name_is_custom(launcher_binds_psx_input_ini_path().c_str(), guid);
}

/*
 * Keeps the SNES pad mappings of two players in the launcher's config file and mirrors them into
 * the model's labels, names and deadzones. The active lists are Controls and ControlsP2 under
 * [GamepadMap]; a "Controller.<guid>" section holds a profile per pad, which apply copies into the
 * active list and save fills from it. No list is cached here, so a read parses the file again and
 * a bind is a read, one replacement and a write. Parameters called player0 or p0 count from 0,
 * those called player from 1. Write results land in the shared g_binds_store_write_failed.
 */
#include "config_gamepad_map.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "launcher/binds_glue.h"
#include "launcher/binds_stores.h"
#include "launcher/ini_file.h"
#include "launcher/model_input.h"
#include "launcher/pads.h"

// Maps a row of the controls screen to its position in the file's list. Row 4 shows entry 6, whose
// default is "B", while rows 10 and 11 show entries 5 and 4, Start and Back.
const i32 kSnesUiToGamepadConfig[k_snes_pad_sources] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

namespace {

const char* const k_default_sources[k_snes_pad_sources] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// SDL's pad buttons 0..14 in its order.
const char* const k_sdl_button_source[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                             "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
constexpr int k_default_deadzone = 10;
// Character limits for a joined list and for a section name. "Controller." takes 11 of the 95,
// leaving 84 for the GUID.
constexpr size_t k_list_max = 767, k_section_max = 95;

const char* gm_config() { return g_launcher_config_path.empty() ? "config.ini" : g_launcher_config_path.c_str(); }

bool gm_snes(const LauncherModel* m) { return m && m->profile && std::strcmp(m->profile->id, "snes") == 0; }
// Has to pass before gm_guid is called, because that indexes pad_guid with player - 1 and does no
// check itself.
bool gm_player_ok(const LauncherModel* m, i32 player) { return gm_snes(m) && (player == 1 || player == 2); }

// Copies what fits and always ends with a NUL, so cap must be at least 1: five characters into a
// field of four leave three.
void gm_copy(char* dst, size_t cap, const std::string& src)
{
    const size_t n = src.size() < cap ? src.size() : cap - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// The carriage return is stripped at the end only, which handles files with CRLF line ends; a line
// of nothing but blanks and "\r" comes back empty.
std::string gm_trim_blanks(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t"), z = s.find_last_not_of(" \t\r");
    if (a == std::string::npos || z == std::string::npos || z < a)
        return std::string();
    return s.substr(a, z - a + 1);
}

// An unreadable file counts as an empty one, so the parsers return the default list or "not found"
// instead of failing.
std::string gm_text()
{
    std::string text;
    if (!launcher_ini_read(gm_config(), &text))
        text.clear();
    return text;
}

// Reading and writing both build the name here, so a GUID long enough to be cut still finds its
// own section.
std::string gm_profile_section(const char* guid)
{
    return (std::string("Controller.") + guid).substr(0, k_section_max);
}

const char* gm_guid(const LauncherModel* m, i32 player) { return m->settings.pad_guid[player - 1]; }

// One source of a Controls list as it is kept: what a NUL in the text leaves of it, without the blanks
// around it, cut to the field's length and without the blanks the cut leaves at its end, so that writing
// the list and reading it again gives the same sources.
void gm_copy_source(SnesPadSource out, const std::string& piece)
{
    const std::string text = gm_trim_blanks(piece.substr(0, piece.find('\0')));
    gm_copy(out, sizeof(SnesPadSource), gm_trim_blanks(text.substr(0, sizeof(SnesPadSource) - 1)));
}

}  // namespace

// The first matching line inside [GamepadMap] decides and ends the search. "Controls = A,,B" sets
// entry 0 to "A", entry 1 to empty (unbound) and entry 2 to "B", while entries 3 to 11 keep their
// defaults. Pieces past the twelfth are ignored.
void snes_gamepad_parse_order(const std::string& text, i32 player0, SnesPadSource* out)
{
    // Filling in the defaults first covers a missing file, section or key as well as a list that
    // is too short.
    for (int i = 0; i < k_snes_pad_sources; ++i)
        gm_copy(out[i], sizeof out[i], k_default_sources[i]);
    const char* wanted = player0 == 0 ? "Controls" : "ControlsP2";
    bool in_map = false;
    for (const std::string& raw : launcher_ini_lines(text)) {
        const std::string line = gm_trim_blanks(raw);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            in_map = strcasecmp(launcher_ini_header_text(line).c_str(), "GamepadMap") == 0;
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_map || eq == std::string::npos)
            continue;
        if (strcasecmp(gm_trim_blanks(line.substr(0, eq)).c_str(), wanted) != 0)
            continue;
        std::string value = line.substr(eq + 1);
        // A trailing "#" comment is dropped before the split, or it would become part of the last
        // source.
        value = value.substr(0, value.find('#'));
        size_t start = 0;
        for (int i = 0; i < k_snes_pad_sources; ++i) {
            const size_t comma = value.find(',', start);
            // After the last comma the length is computed from npos and is huge; substr clamps it
            // to the end of the text.
            gm_copy_source(out[i], value.substr(start, comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        return;
    }
}

// Returns the first match, and an empty string both for a missing key and for an empty value, so
// callers cannot tell the two apart. Unlike the list parser it keeps a "#" inside the value, which
// lets a pad name contain one.
std::string snes_profile_find(const std::string& text, const char* guid, const char* key)
{
    if (!guid || !*guid || !key)
        return std::string();
    const std::string wanted = gm_profile_section(guid);
    bool in_profile = false;
    for (const std::string& raw : launcher_ini_lines(text)) {
        const std::string line = gm_trim_blanks(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            in_profile = strcasecmp(launcher_ini_header_text(line).c_str(), wanted.c_str()) == 0;
            continue;
        }
        const size_t eq = line.find('=');
        if (in_profile && eq != std::string::npos && strcasecmp(gm_trim_blanks(line.substr(0, eq)).c_str(), key) == 0)
            return gm_trim_blanks(line.substr(eq + 1));
    }
    return std::string();
}

std::string snes_gamepad_join(const SnesPadSource* sources)
{
    std::string out;
    for (int i = 0; i < k_snes_pad_sources; ++i)
        out += std::string(sources[i]) + (i + 1 < k_snes_pad_sources ? ", " : "");
    return out.substr(0, k_list_max);
}

void snes_gamepad_read_config_order(i32 player0, SnesPadSource* out)
{
    snes_gamepad_parse_order(gm_text(), player0, out);
}

// Takes the sources in file order, not screen order; a caller holding screen rows must go through
// kSnesUiToGamepadConfig first.
bool snes_gamepad_write_config_order(i32 player0, const SnesPadSource* sources)
{
    g_binds_store_write_failed = !launcher_ini_kv_write(
        gm_config(), "GamepadMap", player0 == 0 ? "Controls" : "ControlsP2", snes_gamepad_join(sources).c_str());
    return !g_binds_store_write_failed;
}

// Only the file is changed. The labels in a model stay as they were until snes_gamepad_fill_labels
// reads the list again.
bool snes_gamepad_reset_player(i32 player0)
{
    SnesPadSource d[k_snes_pad_sources];
    for (int i = 0; i < k_snes_pad_sources; ++i)
        gm_copy(d[i], sizeof d[i], k_default_sources[i]);
    return snes_gamepad_write_config_order(player0, d);
}

// Same list as snes_gamepad_read_config_order, but rearranged so that out[i] belongs to screen row
// i.
void snes_gamepad_read_controls(i32 player0, SnesPadSource* out)
{
    SnesPadSource order[k_snes_pad_sources];
    snes_gamepad_read_config_order(player0, order);
    for (int i = 0; i < k_snes_pad_sources; ++i)
        std::memcpy(out[i], order[kSnesUiToGamepadConfig[i]], sizeof out[i]);
}

// Words match in any case, and Lb and L1 share one label. A word outside the table, such as "A",
// is shown as it stands, cut to 31 characters; null or empty shows "(unbound)".
void snes_gamepad_label(const char* source, char* out, i32 cap)
{
    if (!out || cap <= 0)
        return;
    static const struct {
        const char *word, *label;
    } k_labels[] = {{"DpadUp", "D-Pad Up"},
                    {"DpadDown", "D-Pad Down"},
                    {"DpadLeft", "D-Pad Left"},
                    {"DpadRight", "D-Pad Right"},
                    {"Back", "Back"},
                    {"Guide", "Guide"},
                    {"Start", "Start"},
                    {"L1", "L1"},
                    {"Lb", "L1"},
                    {"R1", "R1"},
                    {"Rb", "R1"},
                    {"L2", "L2"},
                    {"R2", "R2"},
                    {"L3", "L3"},
                    {"R3", "R3"}};
    std::string label = source && *source ? std::string(source).substr(0, 31) : "(unbound)";
    for (const auto& l : k_labels)
        if (source && strcasecmp(source, l.word) == 0)
            label = l.label;
    gm_copy(out, static_cast<size_t>(cap), label);
}

// Returns 1 only for a value that is not empty; otherwise out, if given, becomes an empty string.
// A null out just tests for the value.
i32 snes_profile_get(const char* guid, const char* key, char* out, i32 cap)
{
    const std::string value = snes_profile_find(gm_text(), guid, key);
    if (out && cap > 0)
        gm_copy(out, static_cast<size_t>(cap), value);
    return value.empty() ? 0 : 1;
}

void snes_gamepad_fill_labels(LauncherModel* model, i32 player)
{
    if (!gm_player_ok(model, player))
        return;
    SnesPadSource shown[k_snes_pad_sources];
    snes_gamepad_read_controls(player - 1, shown);
    for (int i = 0; i < k_snes_pad_sources; ++i)
        snes_gamepad_label(shown[i], model->pad_label[player - 1][i], sizeof model->pad_label[player - 1][i]);
}

// Kind 0 unbinds, 1 is an SDL button and 2 an axis, of which only the triggers (4 and 5) in a
// non-negative direction are accepted. Binding button 0 to row 10 puts "A" in entry 5 of the list,
// where Start is by default.
bool snes_gamepad_bind(LauncherModel* model, i32 player, i32 input, i32 kind, i32 code, i32 direction)
{
    if (!gm_player_ok(model, player) || input < 0 || input >= k_snes_pad_sources)
        return false;
    // Null marks a rejected input and the empty string a valid unbind, so the test below must
    // compare the pointer, not the text.
    const char* source = nullptr;
    if (kind == 0)
        source = "";
    else if (kind == 1 && code >= 0 && code < 15)
        source = k_sdl_button_source[code];
    else if (kind == 2 && direction >= 0 && (code == 4 || code == 5))
        source = code == 4 ? "L2" : "R2";
    if (!source)
        return false;
    SnesPadSource order[k_snes_pad_sources];
    snes_gamepad_read_config_order(player - 1, order);
    gm_copy(order[kSnesUiToGamepadConfig[input]], sizeof order[0], source);
    const bool ok = snes_gamepad_write_config_order(player - 1, order);
    snes_gamepad_label(source, model->pad_label[player - 1][input], sizeof model->pad_label[player - 1][input]);
    return ok;
}

// Missing parts of the profile are handled differently: without Controls the active list stays,
// without Deadzone the value goes back to 10, and without Name the model keeps its current one.
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, i32 player)
{
    if (!gm_player_ok(model, player) || !*gm_guid(model, player))
        return;
    const std::string text = gm_text();
    const char* guid = gm_guid(model, player);
    const std::string controls = snes_profile_find(text, guid, "Controls");
    if (!controls.empty())
        g_binds_store_write_failed = !launcher_ini_kv_write(
            gm_config(), "GamepadMap", player == 1 ? "Controls" : "ControlsP2", controls.substr(0, k_list_max).c_str());
    const std::string deadzone = snes_profile_find(text, guid, "Deadzone");
    launcher_model_set_deadzone(model, player - 1,
                                deadzone.empty() ? k_default_deadzone : launcher_ini_leading_int(deadzone.c_str()));
    const std::string name = snes_profile_find(text, guid, "Name");
    if (!name.empty())
        gm_copy(model->pad_name[player - 1], sizeof model->pad_name[player - 1], name.substr(0, 63));
    // Has to follow the write above, because the labels are read back from the file.
    snes_gamepad_fill_labels(model, player);
}

// Stores the active list from the file, not the labels in the model, under the pad's GUID. The
// deadzone is clamped to 0..100, so 130 is saved as 100.
void launcher_binds_save_snes_gamepad(LauncherModel* model, i32 player)
{
    if (!gm_player_ok(model, player) || !*gm_guid(model, player))
        return;
    SnesPadSource order[k_snes_pad_sources];
    snes_gamepad_read_config_order(player - 1, order);
    const i32 dz = model->settings.deadzone_pct[player - 1];
    LauncherIniEdit edits[3] = {{gm_profile_section(gm_guid(model, player)), "Controls", snes_gamepad_join(order)},
                                {gm_profile_section(gm_guid(model, player)), "Deadzone",
                                 std::to_string(dz < 0     ? 0
                                                : dz > 100 ? 100
                                                           : dz)},
                                {gm_profile_section(gm_guid(model, player)), "Name", model->pad_name[player - 1]}};
    // An empty name is left out by passing a count of 2, which works only while Name is the last
    // edit; a name already in the profile is then not overwritten.
    g_binds_store_write_failed = !launcher_ini_apply(gm_config(), edits, model->pad_name[player - 1][0] ? 3 : 2);
}

// The file gets the full name, the model at most its first 63 characters.
void launcher_binds_rename_snes_gamepad(LauncherModel* model, i32 player, const char* name)
{
    if (!gm_player_ok(model, player) || !*gm_guid(model, player) || !name || !*name)
        return;
    const std::string section = gm_profile_section(gm_guid(model, player));
    const LauncherIniEdit edits[2] = {{section, "Name", name}, {section, "NameCustom", "1"}};
    g_binds_store_write_failed = !launcher_ini_apply(gm_config(), edits, 2);
    gm_copy(model->pad_name[player - 1], sizeof model->pad_name[player - 1], std::string(name).substr(0, 63));
}

// Works by blanking the values: snes_profile_find treats an empty value like a missing key, so the
// profile no longer counts as existing. The active list in [GamepadMap] and the model are not
// touched.
void launcher_binds_delete_snes_gamepad(LauncherModel* model, i32 player)
{
    if (!gm_player_ok(model, player) || !*gm_guid(model, player))
        return;
    const std::string section = gm_profile_section(gm_guid(model, player));
    const LauncherIniEdit edits[4] = {
        {section, "Controls", ""}, {section, "Name", ""}, {section, "Deadzone", ""}, {section, "NameCustom", "0"}};
    g_binds_store_write_failed = !launcher_ini_apply(gm_config(), edits, 4);
}

// A Controls list or a Name makes a profile; a Deadzone alone does not.
i32 launcher_binds_snes_profile_exists(const LauncherModel* model, i32 player)
{
    if (!gm_player_ok(model, player) || !*gm_guid(model, player))
        return 0;
    const std::string text = gm_text();
    const char* guid = gm_guid(model, player);
    return !snes_profile_find(text, guid, "Controls").empty() || !snes_profile_find(text, guid, "Name").empty();
}

// Runs in two passes. The first gives a pad to each gamepad player who has no GUID yet, player 1
// before player 2; the second fills in names for those who have one, including any just assigned.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherPadInfo* pads, i32 pad_count)
{
    if (!gm_snes(model))
        return;
    auto gamepad = [&](int p0) { return model->settings.player_source[p0] == LAUNCHER_SOURCE_GAMEPAD; };
    if (pads && pad_count > 0) {
        for (int p0 = 0; p0 < 2; ++p0) {
            const int other = 1 - p0;
            if (!gamepad(p0) || model->settings.pad_guid[p0][0])
                continue;
            for (i32 i = 0; i < pad_count; ++i) {
                const LauncherPadInfo& pad = pads[i];
                // Pads without a GUID cannot be matched to a profile and are passed over, as is
                // one whose GUID the other gamepad player already holds.
                if (!pad.guid[0] || (gamepad(other) && std::strcmp(pad.guid, model->settings.pad_guid[other]) == 0))
                    continue;
                launcher_model_set_source(model, p0, LAUNCHER_SOURCE_GAMEPAD, pad.device_id, pad.name, pad.guid);
                launcher_binds_apply_snes_pad_profile(model, p0 + 1);
                break;
            }
        }
    }
    for (int p0 = 0; p0 < 2; ++p0) {
        if (!gamepad(p0) || !model->settings.pad_guid[p0][0])
            continue;
        char name[64];
        // A name saved in the profile wins over the one the connected pad reports.
        if (snes_profile_get(model->settings.pad_guid[p0], "Name", name, sizeof name)) {
            gm_copy(model->pad_name[p0], sizeof model->pad_name[p0], name);
            continue;
        }
        // There is no break, so when several pads share the GUID the last one listed supplies the
        // name and device id.
        for (i32 i = 0; pads && i < pad_count; ++i)
            if (std::strcmp(pads[i].guid, model->settings.pad_guid[p0]) == 0) {
                gm_copy(model->pad_name[p0], sizeof model->pad_name[p0], pads[i].name);
                model->pad_device_id[p0] = pads[i].device_id;
            }
    }
}

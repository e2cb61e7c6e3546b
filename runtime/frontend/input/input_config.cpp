/*
 * Turns input.ini into button maps that say which gamepad sources press which PSX pad slot, and
 * writes them back. A load starts from the built-in defaults, overlays the file on one default map
 * and one map per device GUID, copies the result into the s_read_ variables, and then empties the
 * maps in force if gamepads are switched off. controller_map_for picks among the maps in force,
 * while save_input_config writes the s_read_ copies, so a load has to come first for a save to
 * reflect the file. Text and sources convert through parse_source_list and format_source_list,
 * which must stay inverse to each other.
 */
#include "frontend/input/input_config.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <unordered_map>

#include "frontend/input/input_settings.h"
#include "frontend/input/keybinds.h"
#include "frontend/input/player_devices.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/kept_files.h"

namespace {

// No input file comes near this; a larger one was named by mistake and is not read.
constexpr u64 kInputFileMax = 1u << 20;

// A slot has its pad bit in psx_mask or, for the left stick, the bit of the matching d-pad
// direction in dpad_mask: ls_up holds 0x0010, the same bit as up. The right-stick slots have
// neither.
struct SlotDefault {
    const char* name;
    u16 psx_mask;
    u16 dpad_mask;
    const char* sources;
};

// The position here is the slot's index in every ControllerMap, and names must be unique because
// lookups by name stop at the first match. s_default_text repeats these sources: when no file
// exists the text is written but this table is what takes effect, so a difference between the two
// would show only at the next load.
constexpr SlotDefault s_slots[PSX_PAD_INPUTS] = {
    {"up", 0x0010, 0, "dpup"},          {"down", 0x0040, 0, "dpdown"},     {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},    {"cross", 0x4000, 0, "a"},         {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},         {"triangle", 0x1000, 0, "y"},      {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"}, {"l2", 0x0100, 0, "lefttrigger"},  {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},     {"r3", 0x0004, 0, "rightstick"},   {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},      {"ls_up", 0, 0x0010, "lefty-"},    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},   {"ls_right", 0, 0x0020, "leftx+"}, {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},       {"rs_left", 0, 0, "rightx-"},      {"rs_right", 0, 0, "rightx+"},
};

// The default file, byte for byte (the one non-ASCII character is U+2212 MINUS SIGN).
constexpr const char* s_default_text =
    "; Kivrel input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "[mapping]\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "cross = a\n"
    "circle = b\n"
    "square = x\n"
    "triangle = y\n"
    "l1 = leftshoulder\n"
    "r1 = rightshoulder\n"
    "l2 = lefttrigger\n"
    "r2 = righttrigger\n"
    "l3 = leftstick\n"
    "r3 = rightstick\n"
    "start = start\n"
    "select = back\n"
    "ls_up = lefty-\n"
    "ls_down = lefty+\n"
    "ls_left = leftx-\n"
    "ls_right = leftx+\n"
    "rs_up = righty-\n"
    "rs_down = righty+\n"
    "rs_left = rightx-\n"
    "rs_right = rightx+\n";

// The names of buttons 0..14, in SDL3 numbering.
constexpr const char* s_button_names[] = {
    "a",
    "b",
    "x",
    "y",
    "back",
    "guide",
    "start",
    "leftstick",
    "rightstick",
    "leftshoulder",
    "rightshoulder",
    "dpup",
    "dpdown",
    "dpleft",
    "dpright",
};
// Indexed by axis number. 0 to 3 are the sticks and 4 and 5 the triggers, which is what the tests
// for index >= 4 rely on.
constexpr const char* s_axis_names[] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};

// The index is a button number or an axis number depending on kind. Zero can mark a bare stick
// axis only while no CONTROLLER_SOURCE_ constant is zero.
struct NamedSource {
    const char* name;
    u32 kind;  // 0: an axis that needs a direction suffix
    u32 index;
};

// Several names may share one source, but a save writes the name from s_button_names or
// s_axis_names, so "lb" in the file comes back as "leftshoulder".
constexpr NamedSource s_named_sources[] = {
    {"a", CONTROLLER_SOURCE_BUTTON, 0},
    {"b", CONTROLLER_SOURCE_BUTTON, 1},
    {"x", CONTROLLER_SOURCE_BUTTON, 2},
    {"y", CONTROLLER_SOURCE_BUTTON, 3},
    {"back", CONTROLLER_SOURCE_BUTTON, 4},
    {"view", CONTROLLER_SOURCE_BUTTON, 4},
    {"select", CONTROLLER_SOURCE_BUTTON, 4},
    {"guide", CONTROLLER_SOURCE_BUTTON, 5},
    {"start", CONTROLLER_SOURCE_BUTTON, 6},
    {"menu", CONTROLLER_SOURCE_BUTTON, 6},
    {"leftstick", CONTROLLER_SOURCE_BUTTON, 7},
    {"rightstick", CONTROLLER_SOURCE_BUTTON, 8},
    {"leftshoulder", CONTROLLER_SOURCE_BUTTON, 9},
    {"lb", CONTROLLER_SOURCE_BUTTON, 9},
    {"l1", CONTROLLER_SOURCE_BUTTON, 9},
    {"rightshoulder", CONTROLLER_SOURCE_BUTTON, 10},
    {"rb", CONTROLLER_SOURCE_BUTTON, 10},
    {"r1", CONTROLLER_SOURCE_BUTTON, 10},
    {"dpup", CONTROLLER_SOURCE_BUTTON, 11},
    {"dpadup", CONTROLLER_SOURCE_BUTTON, 11},
    {"dpdown", CONTROLLER_SOURCE_BUTTON, 12},
    {"dpaddown", CONTROLLER_SOURCE_BUTTON, 12},
    {"dpleft", CONTROLLER_SOURCE_BUTTON, 13},
    {"dpadleft", CONTROLLER_SOURCE_BUTTON, 13},
    {"dpright", CONTROLLER_SOURCE_BUTTON, 14},
    {"dpadright", CONTROLLER_SOURCE_BUTTON, 14},
    // The triggers rest at 0 and press toward +.
    {"lefttrigger", CONTROLLER_SOURCE_AXIS_POSITIVE, 4},
    {"lt", CONTROLLER_SOURCE_AXIS_POSITIVE, 4},
    {"l2", CONTROLLER_SOURCE_AXIS_POSITIVE, 4},
    {"righttrigger", CONTROLLER_SOURCE_AXIS_POSITIVE, 5},
    {"rt", CONTROLLER_SOURCE_AXIS_POSITIVE, 5},
    {"r2", CONTROLLER_SOURCE_AXIS_POSITIVE, 5},
    {"leftx", 0, 0},
    {"lefty", 0, 1},
    {"rightx", 0, 2},
    {"righty", 0, 3},
    {"lsright", CONTROLLER_SOURCE_AXIS_POSITIVE, 0},
    {"lsleft", CONTROLLER_SOURCE_AXIS_NEGATIVE, 0},
    {"lsdown", CONTROLLER_SOURCE_AXIS_POSITIVE, 1},
    {"lsup", CONTROLLER_SOURCE_AXIS_NEGATIVE, 1},
    {"rsright", CONTROLLER_SOURCE_AXIS_POSITIVE, 2},
    {"rsleft", CONTROLLER_SOURCE_AXIS_NEGATIVE, 2},
    {"rsdown", CONTROLLER_SOURCE_AXIS_POSITIVE, 3},
    {"rsup", CONTROLLER_SOURCE_AXIS_NEGATIVE, 3},
};

// Fills in names and masks only; the sources stay empty until reset_to_defaults, which finds slots
// by these names and so needs a map made here.
ControllerMap make_map()
{
    ControllerMap map;
    for (int i = 0; i < PSX_PAD_INPUTS; ++i)
        map[i] = PsxButtonMap{s_slots[i].psx_mask, s_slots[i].name, {}, s_slots[i].dpad_mask};
    return map;
}

void reset_to_defaults(ControllerMap& map)
{
    for (const SlotDefault& slot : s_slots)
        apply_sources_to_map(map, slot.name, slot.sources);
}

// The comparison is exact, so the key must already be trimmed and lower-cased.
bool is_slot_name(const std::string& key)
{
    for (const SlotDefault& slot : s_slots)
        if (key == slot.name)
            return true;
    return false;
}

// The maps as the file says, and whether gamepads are switched on; the maps in force are empty while
// they are off, and the writer writes these.
ControllerMap default_map()
{
    ControllerMap map = make_map();
    reset_to_defaults(map);
    return map;
}

// Built during static initialisation. That works because the tables are constexpr and each default
// source is found in s_named_sources, so the SDL name lookups are not reached this early.
ControllerMap s_read_map = default_map();
std::unordered_map<std::string, ControllerMap> s_read_by_guid;
bool s_enabled = true;

// True for a section header line as the reader sees one, with its name trimmed and lower-cased.
bool section_header(const std::string& line, std::string* name)
{
    // Cuts comments and trims just as load_input_config_in does, so that load and save agree on
    // where sections begin: "[Mapping.AB] ; pad" yields "mapping.ab". On false, name is left
    // alone, and the save loop counts on that to remember its current section.
    const std::string text = trim_copy(line.substr(0, line.find_first_of("#;")));
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return false;
    *name = lower_copy(trim_copy(text.substr(1, text.size() - 2)));
    return true;
}

// rfind with position 0 is a prefix test: "mapping.ab" passes, "mappings" does not.
bool is_mapping_section(const std::string& name) { return name == "mapping" || name.rfind("mapping.", 0) == 0; }

// The maps in force: the default map and one per lower-case GUID text.
ControllerMap controller_map = default_map();
std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;

}  // namespace

// The casts matter because isspace is undefined for negative char values. Trimming also removes
// the carriage return that getline leaves on CRLF files; text that is all blanks becomes empty.
std::string trim_copy(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string lower_copy(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const char* input_config_default_text() { return s_default_text; }

// Keeps the order of the list and drops unknown pieces without a message; an empty text or "none"
// gives an empty list. For example "LB, leftx-" becomes button 9 and axis 0 negative.
std::vector<ControllerSource> parse_source_list(const std::string& text)
{
    std::vector<ControllerSource> sources;
    std::stringstream pieces(text);
    std::string piece;
    while (std::getline(pieces, piece, ',')) {
        std::string name = lower_copy(trim_copy(piece));
        if (name.empty() || name == "none" || name == "disabled")
            continue;
        char sign = 0;
        // Splits off the direction only after a letter, digit or underscore: "lefty-" becomes
        // "lefty" with sign '-', while "lefty--" stays whole and matches no name.
        if (name.size() > 1 && (name.back() == '-' || name.back() == '+')) {
            const unsigned char before = static_cast<unsigned char>(name[name.size() - 2]);
            if (std::isalnum(before) || before == '_') {
                sign = name.back();
                name.pop_back();
            }
        }
        const NamedSource* named = nullptr;
        for (const NamedSource& n : s_named_sources)
            if (name == n.name)
                named = &n;
        if (named) {
            if (named->kind == CONTROLLER_SOURCE_BUTTON) {
                // A sign after a button name has no effect: "a+" is the same as "a".
                sources.push_back({CONTROLLER_SOURCE_BUTTON, named->index});
            } else if (named->kind == 0) {
                // A stick axis presses nothing without a direction.
                if (sign)
                    sources.push_back({sign == '-' ? CONTROLLER_SOURCE_AXIS_NEGATIVE : CONTROLLER_SOURCE_AXIS_POSITIVE,
                                       named->index});
            } else if (named->index >= 4) {
                // Triggers default to positive, so "lefttrigger" and "lefttrigger+" are equal, and
                // only an explicit '-' selects the negative side.
                sources.push_back(
                    {sign == '-' ? CONTROLLER_SOURCE_AXIS_NEGATIVE : CONTROLLER_SOURCE_AXIS_POSITIVE, named->index});
            } else {
                sources.push_back({named->kind, named->index});  // the direction is in the name
            }
            continue;
        }
        // SDL's own names; SDL2's button numbers equal SDL3's for every button SDL2 names.
        const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name.c_str());
        // Reached only by names missing from the table, such as SDL's "misc1". format_source_list
        // asks SDL for the name of such a button again, so it survives a save.
        if (button != SDL_CONTROLLER_BUTTON_INVALID) {
            sources.push_back({CONTROLLER_SOURCE_BUTTON, static_cast<u32>(button)});
            continue;
        }
        const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(name.c_str());
        if (axis != SDL_CONTROLLER_AXIS_INVALID)
            sources.push_back({sign == '-' ? CONTROLLER_SOURCE_AXIS_NEGATIVE : CONTROLLER_SOURCE_AXIS_POSITIVE,
                               static_cast<u32>(axis)});
    }
    return sources;
}

// Writes what parse_source_list reads back as the same sources: axis 0 negative with axis 4
// positive gives "leftx-, lefttrigger". An empty list becomes "none", so a slot the user unbound
// stays unbound after a reload.
std::string format_source_list(const std::vector<ControllerSource>& sources)
{
    std::string text;
    for (const ControllerSource& source : sources) {
        std::string name;
        if (source.kind == CONTROLLER_SOURCE_BUTTON) {
            if (source.index < std::size(s_button_names))
                name = s_button_names[source.index];
            else if (source.index < SDL_CONTROLLER_BUTTON_MAX)
                name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(source.index));
        } else if (source.index < std::size(s_axis_names)) {
            // A stick axis must carry its sign, since the parser drops a bare "leftx"; a trigger's
            // bare name already means positive.
            const bool negative = source.kind == CONTROLLER_SOURCE_AXIS_NEGATIVE;
            name = s_axis_names[source.index];
            if (source.index >= 4)
                name += negative ? "-" : "";
            else
                name += negative ? "-" : "+";
        }
        // Skipped before the separator is added, so no stray comma is left behind.
        if (name.empty())
            continue;  // a source no name can express
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text.empty() ? "none" : text;
}

// Replaces the slot's whole list instead of adding to it. A null text clears the slot; a null or
// unknown name changes nothing.
void apply_sources_to_map(ControllerMap& map, const char* name, const char* text)
{
    if (!name)
        return;
    for (PsxButtonMap& slot : map)
        if (std::string(slot.name) == name) {
            slot.sources = parse_source_list(text ? text : "");
            return;
        }
}

// Returns a reference into the live maps. One taken from the per-GUID table is invalid after the
// next load, which clears that table.
const ControllerMap& controller_map_for(const PlayerInput& player)
{
    if (player.guid[0] == '\0')
        return controller_map;
    // The match is exact and the loader lower-cases section names, so player.guid has to be
    // lower-case to find its map. A device without its own map gets the default one.
    const auto found = controller_maps_by_guid.find(player.guid);
    return found == controller_maps_by_guid.end() ? controller_map : found->second;
}

// Only the folder of the kept input.ini is passed on; keybinds.ini is then looked for in the same
// folder.
void load_input_config(const char* argv0) { load_input_config_in(kept_file_path(argv0, "input.ini").parent_path()); }

void load_input_config_in(const std::filesystem::path& folder)
{
    // Slots the file does not mention keep their defaults, and nothing from an earlier load
    // carries over into the maps in force.
    reset_to_defaults(controller_map);
    controller_maps_by_guid.clear();
    controller_maps_by_guid.max_load_factor(1.0f);
    const std::filesystem::path path = folder / "input.ini";
    const std::filesystem::path keybinds = folder / "keybinds.ini";

    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // The write's result is not checked: the defaults are already in force, whether or not the
        // file could be created.
        psx::atomic_write_file(path.string(), s_default_text);
        s_read_map = controller_map;
        s_read_by_guid.clear();
        s_enabled = true;
        psx_keybinds_init_file(keybinds.string());
        return;
    }
    std::vector<unsigned char> bytes;
    std::string why;
    // The maps in force stay at the defaults set above, and the keyboard bindings are still
    // initialised before returning.
    if (!platform_read_file(path.c_str(), &bytes, &why, kInputFileMax)) {
        std::fprintf(stderr, "kivrel: input: %s: %s; not read, and left as it is\n", path.c_str(), why.c_str());
        psx_keybinds_init_file(keybinds.string());
        return;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));

    bool enabled = true;
    std::string section;
    ControllerMap* guid_map = nullptr;
    std::string raw;
    while (std::getline(in, raw)) {
        // A '#' or ';' anywhere starts a comment, so no value can contain one: "cross = a ; jump"
        // is read as "cross = a".
        const std::string line = trim_copy(raw.substr(0, raw.find_first_of("#;")));
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = lower_copy(trim_copy(line.substr(1, line.size() - 2)));
            // Cleared at each header, so that keys of a later section cannot land in the previous
            // device's map.
            guid_map = nullptr;
            if (section.size() >= 8 && section.rfind("mapping.", 0) == 0) {
                const std::string guid = section.substr(8);
                if (!guid.empty()) {
                    // A new GUID's map starts as the default map as read so far.
                    auto found = controller_maps_by_guid.find(guid);
                    // The copy is taken at this moment, so a [mapping.<guid>] placed above
                    // [mapping] inherits the built-in defaults and not the file's own changes. A
                    // repeated section for the same GUID continues the existing map.
                    if (found == controller_maps_by_guid.end())
                        found = controller_maps_by_guid.emplace(guid, controller_map).first;
                    // The pointer stays valid while other GUIDs are added, because unordered_map
                    // does not move its elements when it rehashes.
                    guid_map = &found->second;
                }
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = lower_copy(trim_copy(line.substr(0, eq)));
        const std::string value = trim_copy(line.substr(eq + 1));
        if (section == "mapping") {
            if (is_slot_name(key))
                apply_sources_to_map(controller_map, key.c_str(), value.c_str());
        } else if (section == "controller") {
            if (key == "deadzone") {
                // Text that is no number counts as 0 and the range is enforced: "40000" gives
                // 32767 and "-5" gives 0. Without the key the setting keeps its present value.
                input_settings().controller_deadzone = std::clamp(std::atoi(value.c_str()), 0, 32767);
            } else if (key == "enabled") {
                // Any other word leaves the flag as it was, which is true unless an earlier line
                // switched it off.
                const std::string word = lower_copy(value);
                if (word == "1" || word == "true" || word == "yes" || word == "on")
                    enabled = true;
                else if (word == "0" || word == "false" || word == "no" || word == "off")
                    enabled = false;
            }
        } else if (guid_map && is_slot_name(key)) {
            apply_sources_to_map(*guid_map, key.c_str(), value.c_str());
        }
    }

    // Must be copied before the clearing below; otherwise a save with gamepads switched off would
    // write "none" for every slot and lose the user's mapping.
    s_read_map = controller_map;
    s_read_by_guid = controller_maps_by_guid;
    s_enabled = enabled;
    if (!enabled) {
        // Gamepads press nothing; the keyboard bindings still work.
        for (PsxButtonMap& slot : controller_map)
            slot.sources.clear();
        for (auto& [guid, map] : controller_maps_by_guid)
            for (PsxButtonMap& slot : map)
                slot.sources.clear();
    }
    psx_keybinds_init_file(keybinds.string());
}

// Merges the maps and settings in memory into the existing text and replaces the file in one write
// at the end; a return before that leaves the file untouched.
bool save_input_config(const std::filesystem::path& path, std::string* error)
{
    std::string mappings = "[mapping]\n";
    for (const PsxButtonMap& slot : s_read_map)
        mappings += std::string(slot.name) + " = " + format_source_list(slot.sources) + "\n";
    // Sorted because the order of an unordered_map is unspecified; the device sections thus keep a
    // stable order from save to save.
    const std::map<std::string, ControllerMap> sorted(s_read_by_guid.begin(), s_read_by_guid.end());
    for (const auto& [guid, map] : sorted) {
        mappings += "\n[mapping." + guid + "]\n";
        for (const PsxButtonMap& slot : map)
            mappings += std::string(slot.name) + " = " + format_source_list(slot.sources) + "\n";
    }
    // The deadzone comes from the live settings, so a change made since the load is saved, while
    // enabled is the value last read.
    const std::string controller_values = std::string("enabled = ") + (s_enabled ? "true" : "false") +
                                          "\ndeadzone = " + std::to_string(input_settings().controller_deadzone) + "\n";

    std::string existing;
    {
        std::vector<unsigned char> bytes;
        std::string why;
        if (platform_read_file(path.c_str(), &bytes, &why, kInputFileMax)) {
            existing.assign(bytes.begin(), bytes.end());
        } else if (platform_nothing_at(path.c_str())) {
            const std::string text = s_default_text;
            existing = text.substr(0, text.find("[controller]"));  // the comment header
        } else {
            // Other writers' sections in a file that cannot be read would be lost by a rewrite.
            if (error)
                *error = "cannot read " + path.string() + ": " + why;
            return false;
        }
    }

    // Other writers' sections and lines are kept as they stand; the controller section keeps its other
    // keys, and every mapping section is replaced by the maps in memory, where the first of them stood.
    std::string out;
    // Each block is written once, at the first fitting place; the flags also tell the code after
    // the loop what is still to be added.
    bool wrote_controller = false, wrote_mappings = false;
    std::string section;  // the section the current line belongs to
    std::istringstream lines(existing);
    std::string line;
    while (std::getline(lines, line)) {
        if (section_header(line, &section)) {
            if (is_mapping_section(section)) {
                if (!wrote_mappings) {
                    // Puts the controller values ahead of the mappings if no [controller] has been
                    // seen yet. Should one follow later, its header and other keys are kept, but
                    // its enabled and deadzone lines are dropped.
                    if (!wrote_controller) {
                        out += "[controller]\n" + controller_values + "\n";
                        wrote_controller = true;
                    }
                    out += mappings + "\n";
                    wrote_mappings = true;
                }
                // Drops the old header; the test below the header branch drops the section's
                // lines, including any comments and blank lines among them.
                continue;
            }
            out += line + "\n";
            if (section == "controller" && !wrote_controller) {
                // The new values go straight under the first [controller] header, and the old ones
                // are filtered out as their lines come by.
                out += controller_values;
                wrote_controller = true;
            }
            continue;
        }
        if (is_mapping_section(section))
            continue;
        if (section == "controller") {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) {
                const std::string key = lower_copy(trim_copy(line.substr(0, eq)));
                // Only the two rewritten keys are removed. "device = 0" stays, and so does a
                // commented "; enabled = false", whose key reads "; enabled".
                if (key == "enabled" || key == "deadzone")
                    continue;
            }
        }
        out += line + "\n";
    }
    // Covers a file without a [controller] or mapping section, with the controller block again
    // placed first.
    if (!wrote_controller)
        out +=
            (out.empty() || out.back() == '\n' ? "" : "\n") + std::string("[controller]\n") + controller_values + "\n";
    if (!wrote_mappings)
        out += mappings;
    // Leaves one newline at the end; the blank line added after the mappings would otherwise
    // remain when they are the last section.
    while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n')
        out.pop_back();
    return psx::atomic_write_file(path.string(), out, error);
}

// input.ini beside the executable: which inputs of a host gamepad press each of the 24 inputs of the
// emulated pad, a default map for every gamepad and optional maps per gamepad GUID, the gamepad switch and
// the dead zone. Button and axis numbers are SDL3's gamepad numbers (see player_devices.h).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "psx_types.h"

struct PlayerInput;

enum : u32 {
    CONTROLLER_SOURCE_BUTTON = 1,         // a gamepad button is down
    CONTROLLER_SOURCE_AXIS_POSITIVE = 2,  // an axis is beyond the dead zone toward +
    CONTROLLER_SOURCE_AXIS_NEGATIVE = 3,  // an axis is beyond the dead zone toward -
};

struct ControllerSource {
    u32 kind;
    u32 index;  // button number (kind 1) or axis number (kinds 2 and 3)
    bool operator==(const ControllerSource&) const = default;
};

// One input of the emulated pad: pressed when any of its sources is active.
struct PsxButtonMap {
    u16 psx_mask;  // its bit in the active-low button word (0 for stick directions)
    const char* name;
    std::vector<ControllerSource> sources;
    u16 dpad_mask;  // the d-pad bit a left-stick direction also presses while the pad is not analog
};

constexpr int PSX_PAD_INPUTS = 24;
using ControllerMap = std::array<PsxButtonMap, PSX_PAD_INPUTS>;

// Reloads every map, the gamepad switch and the dead zone from input.ini in the executable's folder
// (writing the default file when it is missing), then the keyboard bindings from the same folder.
void load_input_config(const char* argv0);
void load_input_config_in(const std::filesystem::path& folder);
// Writes the maps as read (the gamepad switch, the dead zone, the default map and every per-GUID map) to
// `path`, keeping the sections of other writers that an existing file holds. The file is replaced
// atomically; false with the reason in `error` when it cannot be written.
bool save_input_config(const std::filesystem::path& path, std::string* error = nullptr);
// The text of the file that a missing input.ini is created with.
const char* input_config_default_text();

std::vector<ControllerSource> parse_source_list(const std::string& text);
// The text that parse_source_list reads back into `sources` ("none" for an empty list).
std::string format_source_list(const std::vector<ControllerSource>& sources);
// Replaces the sources of the slot called `name`; an unknown name changes nothing.
void apply_sources_to_map(ControllerMap& map, const char* name, const char* text);
// The player's per-GUID map when there is one under its GUID text, else the default map.
const ControllerMap& controller_map_for(const PlayerInput& player);

// Without leading and trailing white space; lower-cased (ASCII).
std::string trim_copy(const std::string& text);
std::string lower_copy(std::string text);

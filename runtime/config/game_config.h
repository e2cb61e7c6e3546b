// game.toml: the one game this executable carries. load_game_config reads it once at start-up into a
// GameConfig; every later consumer reads the record, never the file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_config.h"
#include "psx_types.h"

namespace KivrelV4 {

// One instruction patch of the game's code.
struct RecompilerPatch {
    std::string id;       // unique within the file
    u32 address = 0;      // guest address of the instruction word; one site per physical address
    u32 expected = 0;     // the word the unpatched code holds
    u32 replacement = 0;
    std::string note;
    bool operator==(const RecompilerPatch&) const = default;
};

struct GameConfig {
    std::filesystem::path config_path;   // absolute path of game.toml
    std::filesystem::path project_root;  // relative paths of the file are resolved against it

    // [game] (or [program])
    std::string game_name;
    std::string game_id;
    std::string region;
    i32 players = 1;
    std::filesystem::path exe_path;
    u32 load_address = 0;  // these three default to the EXE header's values
    u32 entry_pc = 0;
    u32 text_size = 0;
    u32 stack_base = 0x801FFFF0;
    std::vector<std::filesystem::path> disc_paths;
    std::vector<std::string> disc_serials;
    bool has_disc_crc = false;
    u32 disc_crc = 0;
    std::string disc_sha1;  // lower case

    // [recompiler], first pass: the code generator's inputs.
    std::filesystem::path seeds_path;
    std::filesystem::path bios_thunks_path;  // empty when not given
    std::filesystem::path bios_config_path;  // empty when not given
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";  // or "reachable"
    std::string out_stem;
    std::vector<RecompilerPatch> patches;

    RuntimeConfig runtime;

    // [data_shards] and the [recompiler] lists that steer code generation.
    std::vector<u32> data_shard_funcs;
    std::vector<u32> mod_function_entry_funcs;
    std::vector<u32> mod_instruction_sites;  // word-aligned, in main RAM
    std::vector<u32> hot_funcs;
    bool load_charge_batch = false;
    std::vector<u32> load_charge_batch_funcs;

    bool offer_vulkan = false;  // [video] offer_vulkan

    bool operator==(const GameConfig&) const = default;
};

// Reads and checks game.toml. Throws at the first fault: std::runtime_error with a message that names the
// file or the key, or the TOML library's own type and lookup errors (which show the file and the line).
// Never returns a partly filled record.
GameConfig load_game_config(const std::filesystem::path& path);

}  // namespace KivrelV4

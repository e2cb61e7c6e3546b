// The overlay worker: a thread of its own at start-up that sets the overlay machinery up while the main
// thread goes on: the capture file and its history, the loader on the cache folder (beside the executable,
// or in the writable folder of a read-only installation) with its blocklist, and the compile command with
// automatic capture when a toolchain is at hand. It runs once and hands over; the loader, the capture hooks
// and the per-frame tick then run on the emulation thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "psx_types.h"

// What start-up hands the worker (filled from game.toml's [runtime] table by apply_game_config).
struct OverlayWorkerSettings {
    std::filesystem::path exe_dir;  // E: the staged toolchain, and the environment files found from it
    // Where the cache and the default capture file are kept when not beside the executable: the writable
    // folder of a read-only installation (start-up sets it once that is settled); empty for exe_dir.
    std::filesystem::path kept_dir;
    std::filesystem::path project_root;
    std::filesystem::path game_toml;
    std::string game_id;
    bool capture_history = false;
    std::string capture_persist_dir;
    u32 config_hash = 0;
    std::vector<u32> native_block;
    std::string backend;  // empty: automatic
    bool has_compile_cmd = false, has_compile_cmd_tcc = false;
    std::string compile_cmd, compile_cmd_tcc;
};

// What an environment file (".kivrel.env", ".env": KEY=VALUE lines, "#" comments, values in matching
// quotes unquoted) gives of the two capture keys, "PSX_OVERLAY_CAPTURES" and "PSX_OVERLAY_CAPTURE_ROOT";
// later lines win, other keys are ignored. `found` when either was set.
struct OverlayEnvKeys {
    std::string captures, root;
    bool found = false;
};
OverlayEnvKeys overlay_env_file_parse(const std::string& text);

// The worker's whole run on the calling thread. Throws std::runtime_error when no capture path is
// accepted ("overlay capture path exceeds runtime limit").
void overlay_worker_run(const OverlayWorkerSettings& settings);

// Starts the run on its thread (the settings are copied), once per process.
void overlay_worker_start(const OverlayWorkerSettings& settings);
// Joins a started worker; false, with "kivrel: overlay cache init failed: <text>" on standard error, when
// it failed. True when none was started.
bool overlay_worker_join();

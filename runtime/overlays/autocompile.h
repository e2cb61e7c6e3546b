// The overlay autocompile pipeline: the compile command runs in the background on the capture file while
// the game runs, its announced modules are prepared off the emulation thread and taken into the loader
// one per frame, failed runs are retried with a growing delay, and its state is reported as JSON.
//
// The command comes only from game.toml and the user's environment (never from mods, downloads or debug
// requests): it runs as "/bin/sh -c <command>". The staged compile script runs from an argument vector.
// Paths reach the child only through its environment.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "psx_types.h"

// Configuration (the start-up worker, once, before the emulation thread uses the pipeline).

// 1 when the toolchain's "<include>/overlay_codegen_hash.h" names the runtime's hash or cannot be
// checked; 0, with the degraded reason recorded, when it names another.
int autocompile_check_toolchain_hash(const char* include_folder, u32 runtime_hash);
// Records the formatted reason unless one is recorded already (the first cause stays).
void autocompile_set_degraded(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The recorded reason, or null.
const char* autocompile_degraded_reason();
// A shell command (at most 8,191 bytes; a longer one is refused and leaves the pipeline unconfigured) and
// the child's working folder (empty: this process's). Checks the command's interpreter and its
// "--recompiler" and "--runtime-include" paths; a finding only warns and records the degraded reason.
void autocompile_configure(const char* command, const char* folder);
// The staged compile script, run as `argv` (its interpreter first) without a shell.
void autocompile_configure_argv(const std::vector<std::string>& argv, const char* folder);
// The cache root and the capture file the child is told of.
void autocompile_set_cache_paths(const char* cache_folder, const char* capture_path);
// 1 when a command is configured.
int autocompile_configured();
// 1 when a C or C++ compiler (gcc, cc, clang) is on PATH; worked out once per process.
int autocompile_toolchain_available();
// The same test on a PATH text, every time: entries of 480 characters or more are skipped.
int autocompile_toolchain_on_path(const char* path_list);

// Runs (the emulation thread; the debug server may request too).

// 1 while a run is in progress or waits for the poll to end it.
int autocompile_busy();
// Starts a run unless one runs, none is configured or the retry delay has not passed; 1 when one started.
int autocompile_request();
// Counts a failed run and sets the delay before the next: 1 s, doubling, at most 300 s; the third failure
// in a row warns once and records the degraded reason.
void autocompile_note_failure();
// The runs that ended clean: the command built every module of the capture file it was given. A run
// stopped by autocompile_shutdown never counts.
u32 autocompile_clean_runs();
// Stops a run at once (the child's whole group killed), joins its threads and discards what it published.
void autocompile_shutdown();
// Stops any run and forgets the settings, the counters and the degraded reason, as at process start.
void autocompile_reset();
// The clock the retry delay is measured with, in milliseconds (tests set their own; null: the monotonic
// clock).
void autocompile_set_clock(u64 (*now_ms)());

// Publication and status.

// Once a frame on the emulation thread: commits at most one prepared module (one line in the log says
// so), and ends a finished run (threads joined, result settled, cache rescanned, success or failure
// counted).
void autocompile_poll_main();
// A session that ended on its own lets a run in progress end, so that what it builds is in the cache for
// the next run: the modules it publishes are recorded, not loaded. Returns 1 when no run is left, 0 when
// `limit_ms` passed or SIGINT or SIGTERM came first (autocompile_shutdown then stops the run).
int autocompile_finish(u64 limit_ms);
// Scans the output tail for the last result line: 1 and the values stored when one is there.
int parse_shard_result();
// Drops every announced and prepared module; 0 (nothing done) while one is being prepared or committed.
int publish_discard_all();
// The status report as one JSON object; returns the length the whole text needs (like snprintf).
int autocompile_status_json(char* out, size_t capacity);
// JSON string escaping of `length` bytes into `out` (always terminated, stops 8 characters short of
// `capacity`).
void json_escape_into(char* out, size_t capacity, const char* in, size_t length);

// A netplay match that another process negotiated: TRENLO_NETPLAY_LAUNCH names a record file whose text
// only the game interprets. The launcher hands it to the game's netplay table without opening a window and
// answers in a ".status" file beside the record, one line of JSON, so that the other process learns
// whether the match starts.
#pragma once

#include <string>

struct TrenloLauncherCGameInfo;
struct TrenloLauncherCSettings;

// The largest record accepted, in bytes.
inline constexpr unsigned long k_netplay_record_limit = 4u * 1024u * 1024u;

// The ".status" reply: {"ok":true} or {"ok":false,"why":"<reason>"}, then LF. In the reason a quote or
// a backslash gets a backslash, every byte below 0x21 becomes a space, and a byte that does not begin a
// valid UTF-8 character is written as a \u escape so that the reply stays JSON.
std::string handoff_status_text(bool ok, const char* reason);
// Writes the reply beside `record_path` (atomically); nothing when the path is empty or too long.
void handoff_status(const char* record_path, bool ok, const char* reason);

// Runs the hand-off for the record at `record_path` and returns the launcher's code: 0 the match was
// accepted and settled (its launch record copied into `settings`, `rom_path` into `out_path`), 1 it
// failed (the reason on standard error and in the status file). The caller has already taken the path
// out of the environment.
int launcher_netplay_handoff(const char* record_path, TrenloLauncherCSettings* settings,
                             const TrenloLauncherCGameInfo* game, const char* rom_path, char* out_path,
                             unsigned long out_size);

// One program a writable folder: a session holds an exclusive lock on a file in the folder where it keeps
// its memory cards, save states and settings, so that a second program started on the same folder learns
// that one runs already instead of writing the same files. The kernel drops the lock when the process
// ends, however it ends, so a crash never leaves the folder locked.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The lock file's name inside the writable folder. It stays there between runs; only the lock on it counts.
inline constexpr const char* kSessionLockFileName = "kivrel-session.lock";

enum class SessionLockResult {
    taken,           // this process holds the folder's lock (also when it held it already)
    held_elsewhere,  // another process holds it
    not_taken,       // no lock could be made (a folder that cannot be written and holds no lock file)
};

// The environment variable that names, to a start continuing the session, the descriptor of the lock it
// was handed (the process starters below set it; the caller of the take reads it).
inline constexpr const char* kSessionLockVariable = "KIVREL_SESSION_LOCK_FD";

// Takes the lock of `folder` for the rest of the process, giving up one this process held on another
// folder. A start that continues this session (the program started again in its place, a program it
// hands the session to) is given `handed`, the value of kSessionLockVariable (null when unset): it finds
// the lock on that descriptor and keeps it, so a restart is never refused by its own session. `detail`
// (when given) receives the system's reason for not_taken.
SessionLockResult platform_session_lock_take(const std::filesystem::path& folder, const char* handed = nullptr,
                                             std::string* detail = nullptr);

// Gives the lock up; a later take may take it again.
void platform_session_lock_release();

// The lock's descriptor while one is held, else -1: the process starters hand it to a program that
// continues the session, and to no other child.
int platform_session_lock_fd();

// The environment ("NAME=value" entries) of a program that continues the session: this process's, with
// kSessionLockVariable naming the lock's descriptor while one is held, and without it otherwise.
std::vector<std::string> platform_session_lock_handover_environment();

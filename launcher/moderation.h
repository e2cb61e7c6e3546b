// The players the user ignores or blocks in the netplay lobby, kept by their lobby account id in
// moderation.ini with the launcher's files. Loaded once when the launcher's window starts; every change
// rewrites the file. The names beside the ids are labels for people reading the file, never matched on.
// The launcher window's thread is the only caller.
#pragma once

#include <cstddef>

#include "psx_types.h"

enum : i32 {
    TRENLO_MODERATION_IGNORED = 1,  // chat hidden
    TRENLO_MODERATION_BLOCKED = 2,  // hidden everywhere, and the matchmaker is asked not to pair
};
constexpr int k_moderation_capacity = 512;
constexpr size_t k_moderation_id_max = 39, k_moderation_name_max = 63;

struct TrenloModerationEntry {
    char id[40];
    char name[64];
    i32 level;  // ignored or blocked; an entry never keeps 0
};

// Empties the list and reads `folder`/moderation.ini ("." for a missing or empty folder); a missing file
// leaves the list empty. Something at the path that is not a readable regular file (a FIFO, a folder) is
// never waited on: the list stays empty, and saves then leave that file alone.
void trenlo_moderation_load(const char* folder);
// Rewrites the whole file atomically: 0, or -1 before any load and when it cannot be written.
int trenlo_moderation_save();

// 0 for an id not listed (or missing or empty); else its level.
int trenlo_moderation_level(const char* id);
int trenlo_moderation_is_ignored(const char* id);  // ignored or blocked
int trenlo_moderation_is_blocked(const char* id);

// Level 1 or 2 lists the id (or changes its level, and its name when one is given); 0 removes it, the
// last entry taking its place. An id of characters other than letters, digits, "_", "." and "-" is
// refused, and control characters are left out of the name, so neither can forge lines of the file. A
// change is saved at once; a full list takes no new id.
void trenlo_moderation_set(const char* id, const char* name, int level);

int trenlo_moderation_count();
// Entry `index` (0 .. count - 1): its id and name cut to the buffers given, and its level; 0 outside.
int trenlo_moderation_get(int index, char* id, size_t id_cap, char* name, size_t name_cap, int* level);
// The blocked ids joined with ";" into `buf`, each only when it fits whole with its separator and the
// terminator; returns the length of the whole joined text, so a caller sees when it was cut.
size_t trenlo_moderation_blocked_list(char* buf, size_t cap);

// Reads the text of a moderation.ini into the list, as the load does (the fuzz target's entry).
void trenlo_moderation_parse(const char* text, size_t size);

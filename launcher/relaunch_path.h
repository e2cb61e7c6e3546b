// The path the launcher hands back when it closes with hand-off code 3 (relaunch after a build): the
// rebuild script a rebuild or PGO job returned, or the program to start again.
#pragma once

// 1 with the recorded path copied into `buffer` (cut to `size`), or 0 when there is no buffer, no size or
// no recorded path.
int trenlo_launcher_relaunch_exe(char* buffer, int size);
// Records `path` (null or empty: none) as the relaunch path; the window loop does this when a job's
// output closes the launcher for a relaunch.
void trenlo_launcher_record_relaunch_exe(const char* path);

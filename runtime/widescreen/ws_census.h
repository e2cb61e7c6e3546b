// The widescreen census: while switched on, the GP0 preamble appends one record per drawing command to
// a ring of 2^21 records (48 MiB, allocated zeroed the first time the census runs), and the debug server
// dumps a range of frames as CSV into the diagnostics folder under the session's writable folder.
#pragma once

#include "psx_types.h"

extern i32 ws_census_on;
extern u64 ws_census_seq;

// Returns the flag.
int gpu_ws_census_set(int on);
u64 gpu_ws_census_seq();
// The GP0 preamble's record of the executing drawing command.
void ws_census_record(u32 opcode);

// The writable folder whose "diagnostics" folder receives dumps; until it is set every dump is refused.
void gpu_ws_census_set_folder(const char* writable_dir);
// Writes the records of frames [first, last], oldest first, to the bare file `name` in the diagnostics
// folder (by a temporary file and a rename). Returns the records written, 0 when the census never ran,
// -1 for a refused name (a separator, "." or "..", an absolute path, a symbolic link) or a failed write.
int gpu_ws_census_dump(u32 first_frame, u32 last_frame, const char* name);

// Where the debug server's files go: bare names inside the "debug" folder of the session's writable
// folder (made 0700, since it holds the server's token), never through a symbolic link.
#pragma once

#include <string>

// The writable folder, handed over at start-up; until it is set every path is refused.
void debug_output_set_folder(const char* writable_dir);
// The path of the bare file `name`, which a client chose, in the debug folder, the folder made when
// missing. False with "bad path" for a name with a separator, "." or "..", a target that is a link or no
// regular file, the server's own connection file, a file that was there before this session handed the
// name out (a client may replace only what it had written), and before the folder is known.
bool debug_output_path(const char* name, std::string* out, std::string* error);
// The path of the bare sub-folder `name` of the debug folder, made (0700) when missing. False with "bad
// path" for a name that is no bare name, a target that is a link or no folder, and a folder this session
// did not make.
bool debug_output_folder(const char* name, std::string* out, std::string* error);
// The path of a file of the server's own (its connection file) in the debug folder; false as
// debug_output_path, but for a file that is there already.
bool debug_output_server_path(const char* name, std::string* out, std::string* error);
// The name of the server's connection file, which no client may name.
constexpr const char kDebugConnectionFile[] = "debug_server.json";

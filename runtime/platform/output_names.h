// Where files that another party names (the debug server's screenshots and dumps) may be written: a
// bare file name inside a folder of the session's own, never through a symbolic link.
#pragma once

#include <string>

// No separator, not "." or "..", no control characters.
bool platform_bare_file_name(const char* name);
// The folder, made when missing; false when it cannot be made or is not a plain folder (a symbolic link
// to one included).
bool platform_ensure_plain_folder(const std::string& folder);
// Nothing, or a regular file, stands at the path; a link could point anywhere.
bool platform_output_target_allowed(const char* path);

// Where files that another party names (the debug server's screenshots and dumps) may be written: a
// bare file name inside a folder of the session's own, never through a symbolic link.
#pragma once

#include <string>

// No separator, not "." or "..", no control characters.
bool platform_bare_file_name(const char* name);
// The folder, made with `mode` when missing; false when it cannot be made or is not a plain folder (a
// symbolic link to one included).
bool platform_ensure_plain_folder(const std::string& folder, unsigned mode = 0755);
// Nothing, or a regular file, stands at the path; a link could point anywhere.
bool platform_output_target_allowed(const char* path);
// Writes a file only its owner may read (mode 0600), for secrets: a temporary beside it, created
// exclusively and never through a link, flushed and renamed over `path` (which replaces a stale file or a
// link itself, never what a link points to). False with the reason in `error`.
bool platform_write_private_file(const std::string& path, const std::string& text, std::string* error);
// The same, but only where nothing is: the temporary is linked to `path`, which is never replaced. 1
// created; 0 when something is at `path` already (left alone); -1 with the reason in `error`.
int platform_create_private_file(const std::string& path, const std::string& text, std::string* error);

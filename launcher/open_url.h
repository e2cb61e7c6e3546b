// Opening an outside web page in the desktop's browser. Only "http:" and "https:" addresses open: link texts
// come from the game's description and from mods, and any other scheme ("file:", a desktop's custom handler)
// would open local files or start programs from a click on a link.
#pragma once

// The one way addresses reach the desktop; tests put a recorder in its place.
using LauncherUrlOpener = bool (*)(const char* url);

// Whether `url` is an http: or https: address (the scheme in any case) with something after the "//".
bool launcher_url_openable(const char* url);
// Hands an openable address to the opener (SDL's by default). False, with nothing handed on, for any other
// address, or when the desktop could not open it.
bool launcher_open_url(const char* url);
// Replaces the opener, null restoring SDL's; returns the one it replaced.
LauncherUrlOpener launcher_set_url_opener(LauncherUrlOpener opener);
// A folder's "file:" address (launcher_directory_url) handed to the same opener, so that the desktop shows the
// folder; false, with nothing handed on, for any address that is not "file:".
bool launcher_open_folder_url(const char* url);

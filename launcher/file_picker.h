// The launcher's file pickers: the desktop's open, save and folder dialogs (runtime/platform/file_dialog)
// with the launcher's check that a chosen file matches the picker's patterns, and the picker self-test
// that the launcher entry runs before anything else. Where the desktop has no dialog program every picker
// returns at once as cancelled, and the caller opens the launcher's own file browser instead; a dialog program
// that is there but cannot run (it fails to start, is killed or ends with an error status) gives -2.
//
// Every picker first empties the buffer (when it has room) and copies the choice into it NUL-terminated;
// a choice that does not fit is refused rather than cut, since a cut path names another file.
#pragma once

#include <cstddef>

// True when a desktop dialog program (zenity or kdialog) is on PATH.
bool launcher_native_file_picker_available();

// The open-file dialog "Select game file" without a filter; true when a file was chosen.
bool launcher_pick_rom(char* buf, size_t size);

// The folder dialog ("Select folder" when `title` is null or empty), starting in `start_folder` when one is
// given: 1 chosen, 0 cancelled or no dialog, -1 for a null buffer or a size of 0 (no dialog opens).
int launcher_try_pick_folder(const char* title, char* buf, size_t size);
int launcher_try_pick_folder_in(const char* title, const char* start_folder, char* buf, size_t size);
bool launcher_pick_folder(const char* title, char* buf, size_t size);

// The open-file dialog ("Select file") with `count` patterns such as "*.cue" and their description. 1 when
// a file was chosen and matches a pattern, 0 when cancelled or refused (a warning box says why and the
// buffer is emptied), -1 for a bad buffer.
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buf, size_t size);
// The same with a file to preselect, or a folder to open in, when `start` is neither null nor empty.
int launcher_try_pick_file_in(const char* title, const char* start, const char* const* patterns, int count,
                              const char* description, char* buf, size_t size);
bool launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* buf,
                        size_t size);
// The save dialog ("Save file"): 1 chosen, 0 cancelled, -1 bad buffer.
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* buf, size_t size);
int launcher_try_pick_save_file_in(const char* title, const char* start, const char* const* patterns, int count,
                                   const char* description, char* buf, size_t size);
bool launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                             char* buf, size_t size);

// Whether `path`'s last component matches one of the patterns: "*" and "*.*" match any name, "*.ext" a
// name whose extension (after its last '.') is "ext" in any case; other patterns match nothing. With no
// patterns every file is allowed.
bool launcher_picker_file_allowed(const char* path, const char* const* patterns, int count);

// With TRENLO_UI_PICKER_SELFTEST set to anything but "", "0" or "false": reports on standard output
// whether a desktop dialog exists, opens "Select game file", reports the choice and whether the launcher
// falls back to its own browser, and returns true. Otherwise returns false at once.
bool launcher_file_picker_selftest();

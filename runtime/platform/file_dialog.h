// The desktop's own file dialog: zenity when it is on PATH, else kdialog. The dialog runs as a child
// process with every argument as its own argv entry, never through a shell, so a title or a folder from
// anywhere reaches it verbatim. Start-up's disc and BIOS prompts and the launcher's pickers share it.
#pragma once

#include <string>
#include <vector>

enum class FileDialogKind { open_file, save_file, folder };

// One choice of the dialog's filter list: a name shown to the user and its patterns ("*.cue").
struct FileDialogFilter {
    std::string name;
    std::vector<std::string> patterns;
};

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::open_file;
    std::string title;
    std::string start_folder;  // empty: the dialog's own default
    std::string start_file;    // a file to preselect; when set it takes the place of `start_folder`
    std::vector<FileDialogFilter> filters;
};

// The dialog program that would run ("zenity" or "kdialog"), or null when neither is on PATH.
const char* file_dialog_program();
// The argument vector (argv[0] left out) that `program` gets for `request`, in its documented options.
std::vector<std::string> file_dialog_arguments(const char* program, const FileDialogRequest& request);
// Shows the dialog and waits for it. 1 with the chosen path in `chosen` (its line end removed), 0 when the
// user cancelled (status 1) or the dialog printed nothing, -1 when there is no dialog program, -2 when the
// program could not run: it failed to start, was killed, or ended with any other status.
int file_dialog_run(const FileDialogRequest& request, std::string* chosen);
// A warning box with an OK button through the same program; false when none could be shown.
bool file_dialog_warning(const std::string& title, const std::string& text);

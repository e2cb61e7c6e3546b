#include "platform/file_dialog.h"

#include <cstring>

#include "platform/message_box.h"
#include "platform/process.h"

namespace {

// Both programs take "*" for every file; "*.*" would leave out names without a dot.
std::string dialog_pattern(const std::string& pattern) { return pattern == "*.*" ? "*" : pattern; }

std::string joined_patterns(const FileDialogFilter& filter)
{
    std::string out;
    for (const std::string& p : filter.patterns)
        if (!p.empty())
            out += (out.empty() ? "" : " ") + dialog_pattern(p);
    return out;
}

// kdialog reads a leading '-' of a positional argument as an option.
std::string positional_folder(const std::string& folder)
{
    if (folder.empty())
        return ".";
    return folder[0] == '-' ? "./" + folder : folder;
}

std::vector<std::string> zenity_arguments(const FileDialogRequest& request)
{
    std::vector<std::string> args = {"--file-selection", "--title=" + request.title};
    if (request.kind == FileDialogKind::save_file) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    } else if (request.kind == FileDialogKind::folder) {
        args.push_back("--directory");
    }
    // A trailing '/' makes zenity open inside the folder rather than select it.
    if (!request.start_file.empty())
        args.push_back("--filename=" + request.start_file);
    else if (!request.start_folder.empty())
        args.push_back("--filename=" + request.start_folder + (request.start_folder.back() == '/' ? "" : "/"));
    for (const FileDialogFilter& f : request.filters) {
        const std::string patterns = joined_patterns(f);
        if (!patterns.empty())
            args.push_back("--file-filter=" + (f.name.empty() ? patterns : f.name) + " | " + patterns);
    }
    return args;
}

std::vector<std::string> kdialog_arguments(const FileDialogRequest& request)
{
    std::vector<std::string> args = {"--title", request.title};
    switch (request.kind) {
    case FileDialogKind::open_file:
        args.push_back("--getopenfilename");
        break;
    case FileDialogKind::save_file:
        args.push_back("--getsavefilename");
        break;
    case FileDialogKind::folder:
        args.push_back("--getexistingdirectory");
        break;
    }
    args.push_back(positional_folder(request.start_file.empty() ? request.start_folder : request.start_file));
    if (request.kind == FileDialogKind::folder)
        return args;
    std::string filter_text;
    for (const FileDialogFilter& f : request.filters) {
        const std::string patterns = joined_patterns(f);
        if (!patterns.empty())
            filter_text += (filter_text.empty() ? "" : "\n") + patterns + "|" + (f.name.empty() ? patterns : f.name);
    }
    if (!filter_text.empty())
        args.push_back(filter_text);
    return args;
}

}  // namespace

const char* file_dialog_program()
{
    if (!platform_find_program("zenity").empty())
        return "zenity";
    if (!platform_find_program("kdialog").empty())
        return "kdialog";
    return nullptr;
}

std::vector<std::string> file_dialog_arguments(const char* program, const FileDialogRequest& request)
{
    if (program && std::strcmp(program, "kdialog") == 0)
        return kdialog_arguments(request);
    return zenity_arguments(request);
}

int file_dialog_run(const FileDialogRequest& request, std::string* chosen)
{
    const char* program = file_dialog_program();
    if (!program)
        return -1;
    std::string output;
    const int status = platform_run_capture(program, file_dialog_arguments(program, request), &output);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    // Both programs end with status 1 and print nothing when the user cancels; any other status, or none
    // (a failed start, a signal), means the dialog never got to ask.
    if (status != 0 && status != 1)
        return -2;
    if (status != 0 || output.empty())
        return 0;
    if (chosen)
        *chosen = output;
    return 1;
}

bool file_dialog_warning(const std::string& title, const std::string& text)
{
    const char* program = file_dialog_program();
    if (!program)
        return false;
    std::string output;
    return platform_run_capture(program, platform_dialog_box_arguments(program, MessageBoxKind::warning, title, text),
                                &output) >= 0;
}

/*
 * Wraps the platform's file dialogs in pickers that write into a caller's fixed-size buffer. Each
 * picker empties the buffer, fills a FileDialogRequest and lets run_into show the dialog and copy
 * the choice; the shorter variants forward to fuller ones, and the bool forms keep only whether a
 * file or folder was chosen. The filtered open picker also tests the choice with
 * launcher_picker_file_allowed. No state is kept between calls.
 */
#include "file_picker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/env.h"
#include "platform/file_dialog.h"

namespace {

const char k_refused_text[] =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

const char* title_or(const char* title, const char* fallback) { return title && *title ? title : fallback; }

// Folds only A to Z, whatever the locale; other bytes must be equal. The loop stops where the
// shorter string ends, so the final comparison is true only if both end together: "cue" against
// "cu" leaves 'e' against the terminator.
bool ascii_iequal(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return *a == *b;
}

// Gathers the patterns into a single filter, so the dialog offers them together under one
// description. Null and empty patterns are skipped, and a null list or a count of 0 gives no
// filter.
std::vector<FileDialogFilter> filters_of(const char* const* patterns, int count, const char* description)
{
    std::vector<FileDialogFilter> filters;
    if (!patterns || count <= 0)
        return filters;
    FileDialogFilter f;
    f.name = description ? description : "";
    for (int i = 0; i < count; ++i)
        if (patterns[i] && *patterns[i])
            f.patterns.push_back(patterns[i]);
    filters.push_back(f);
    return filters;
}

// Runs the dialog and copies its choice: 1 copied, 0 cancelled, no dialog, or a path too long to copy, -2 the
// dialog program could not run.
int run_into(const FileDialogRequest& request, char* buf, size_t size)
{
    std::string chosen;
    const int result = file_dialog_run(request, &chosen);
    // Kept apart from 0 so that a caller can tell a dialog that failed from one the user
    // cancelled.
    if (result == -2)
        return -2;
    if (result != 1)
        return 0;
    // The terminator needs a byte too, so a path of exactly `size` bytes is already too long: a
    // 4096-byte buffer takes at most 4095. The buffer then stays empty, as bad_buffer left it.
    if (chosen.size() >= size) {
        std::fprintf(stderr, "[launcher] chosen path is too long for this field (%zu bytes, room for %zu): %s\n",
                     chosen.size(), size - 1, chosen.c_str());
        return 0;
    }
    std::memcpy(buf, chosen.c_str(), chosen.size() + 1);
    return 1;
}

// A start that names a folder opens the dialog there; anything else is handed over as the file to preselect.
void set_start(FileDialogRequest* request, const char* start)
{
    if (!start || !*start)
        return;
    // With the error code, a path that cannot be examined does not throw. It counts as no folder,
    // so the name of a file that does not exist yet ends up in start_file.
    std::error_code ec;
    if (std::filesystem::is_directory(start, ec))
        request->start_folder = start;
    else
        request->start_file = start;
}

// Also does the emptying, so a picker must call it before run_into, which leaves the buffer alone
// unless a choice is copied.
bool bad_buffer(char* buf, size_t size)
{
    if (!buf || size == 0)
        return true;
    buf[0] = '\0';
    return false;
}

}  // namespace

bool launcher_native_file_picker_available() { return file_dialog_program() != nullptr; }

bool launcher_picker_file_allowed(const char* path, const char* const* patterns, int count)
{
    if (!patterns || count <= 0)
        return true;
    if (!path)
        return false;
    // Only the last component counts, after either kind of slash, so the dot in "disc.v1/game" is
    // not taken for the start of an extension.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    // The last dot decides: "game.tar.cue" has the extension "cue" and matches "*.cue" but not
    // "*.tar.cue". A name without a dot can match only the two wildcards.
    const char* dot = std::strrchr(name, '.');
    for (int i = 0; i < count; ++i) {
        const char* pattern = patterns[i];
        if (!pattern || pattern[0] != '*')
            continue;
        if (std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "*.*") == 0)
            return true;
        // pattern[1] is readable because pattern[0] is '*', and the text from pattern + 2 is read
        // only once pattern[1] is known to be '.'.
        if (dot && pattern[1] == '.' && ascii_iequal(pattern + 2, dot + 1))
            return true;
    }
    return false;
}

bool launcher_pick_rom(char* buf, size_t size)
{
    if (bad_buffer(buf, size))
        return false;
    FileDialogRequest request;
    request.title = "Select game file";
    // Cancelling, a path that does not fit and a dialog that could not run all become false here.
    return run_into(request, buf, size) == 1;
}

int launcher_try_pick_folder_in(const char* title, const char* start_folder, char* buf, size_t size)
{
    if (bad_buffer(buf, size))
        return -1;
    FileDialogRequest request;
    request.kind = FileDialogKind::folder;
    request.title = title_or(title, "Select folder");
    request.start_folder = start_folder ? start_folder : "";
    return run_into(request, buf, size);
}

int launcher_try_pick_folder(const char* title, char* buf, size_t size)
{
    return launcher_try_pick_folder_in(title, nullptr, buf, size);
}

bool launcher_pick_folder(const char* title, char* buf, size_t size)
{
    return launcher_try_pick_folder(title, buf, size) == 1;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buf, size_t size)
{
    return launcher_try_pick_file_in(title, nullptr, patterns, count, description, buf, size);
}

int launcher_try_pick_file_in(const char* title, const char* start, const char* const* patterns, int count,
                              const char* description, char* buf, size_t size)
{
    if (bad_buffer(buf, size))
        return -1;
    FileDialogRequest request;
    request.title = title_or(title, "Select file");
    set_start(&request, start);
    request.filters = filters_of(patterns, count, description);
    const int result = run_into(request, buf, size);
    if (result != 1)
        return result;
    // The filter was only a request to the dialog, so its answer is tested against the same
    // patterns once more.
    if (launcher_picker_file_allowed(buf, patterns, count))
        return 1;
    // run_into has already copied the refused path, so it must go before 0 is returned; a caller
    // that looks only at the buffer then sees no choice either.
    buf[0] = '\0';
    file_dialog_warning(request.title, k_refused_text);
    return 0;
}

bool launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* buf,
                        size_t size)
{
    return launcher_try_pick_file(title, patterns, count, description, buf, size) == 1;
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* buf, size_t size)
{
    return launcher_try_pick_save_file_in(title, nullptr, patterns, count, description, buf, size);
}

int launcher_try_pick_save_file_in(const char* title, const char* start, const char* const* patterns, int count,
                                   const char* description, char* buf, size_t size)
{
    if (bad_buffer(buf, size))
        return -1;
    FileDialogRequest request;
    request.kind = FileDialogKind::save_file;
    request.title = title_or(title, "Save file");
    set_start(&request, start);
    request.filters = filters_of(patterns, count, description);
    // No pattern check follows, unlike in the open picker: the name may carry another extension or
    // none, and it is returned as the dialog gave it.
    return run_into(request, buf, size);
}

bool launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                             char* buf, size_t size)
{
    return launcher_try_pick_save_file(title, patterns, count, description, buf, size) == 1;
}

bool launcher_file_picker_selftest()
{
    const char* flag = psx_env_value("TRENLO_UI_PICKER_SELFTEST");
    if (!flag || !*flag || std::strcmp(flag, "0") == 0 || std::strcmp(flag, "false") == 0)
        return false;
    const bool native = launcher_native_file_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", native ? 1 : 0);
    char path[4096];
    const bool chosen = launcher_pick_rom(path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", chosen ? 1 : 0, chosen ? path : "");
    // Without a desktop dialog the launcher window offers its own file browser.
    std::printf("[picker-selftest] builtin_fallback=%s\n", native ? "no" : "yes");
    // Standard output may be buffered when it goes to a pipe or a file; flushing gets the report
    // out before the caller decides how to end.
    std::fflush(stdout);
    return true;
}

// The set-up wizard's jobs: the player's choices kept, the generator's "generate" run with its progress
// read line by line, a disc set recorded, a retail BIOS found by its checksum, and the loop-breaker note.
#include "overlays/codegen_host_setup.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/crc32.h"
#include "overlays/codegen_host_paths.h"
#include "overlays/codegen_host_python.h"
#include "overlays/codegen_host_state.h"
#include "overlays/codegen_host_toolchain.h"
#include "platform/process.h"

namespace fs = std::filesystem;

// Keeps the player's disc and BIOS choices in memory and in small config files, then runs the
// generator on them. host_prepare_generate is the centre: it refuses unusable conditions, finds
// Python, records a disc set, settles the BIOS, persists both choices and starts the child. The
// child's output passes through a line splitter, and each finished line goes both to
// handle_progress_line for the launcher and to cli_tail_note for a failure message. A successful
// run leaves a time stamp, which host_loop_breaker_note_at later compares with the sources on
// disk. The g_wizard_ globals are shared without a lock, so jobs must take turns.
char g_wizard_bios[1100];
int g_wizard_bios_explicit;
int g_wizard_disc_count;
char g_wizard_discs[8][1024];
char g_loop_breaker_note[1024];

namespace {

constexpr const char* kStampName = ".kivrel_last_generate";
constexpr long long kLoopBreakerSeconds = 21600;  // a generate within the last six hours counts
// 512 * 1024 bytes, the same size the loop-breaker note quotes to the player as "exactly 512 KB".
constexpr size_t kRetailBiosSize = 524288;
// run_selfcheck prints this same value as the expected checksum, so the two must change together.
constexpr u32 kRetailBiosCrc = 0x37157331u;

// Empty when the current folder cannot be read; callers test for that and leave the place out
// instead of joining a name to nothing.
std::string current_dir()
{
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    return ec ? std::string() : here.string();
}

// Where the set-up files go: the project root, the current folder, beside the expected program and the
// build folder, each only when known.
std::vector<std::string> setup_file_places(const char* name, bool with_build_dir)
{
    // Places are not compared with one another, so a program started from its own project root
    // yields the same path more than once; the file is then simply written again with the same
    // value. A path too long for the buffer makes join_path fail and drops only that place.
    std::vector<std::string> places;
    char path[1200];
    if (g_project_root[0] && join_path(path, sizeof path, g_project_root, name))
        places.push_back(path);
    const std::string here = current_dir();
    if (!here.empty() && join_path(path, sizeof path, here.c_str(), name))
        places.push_back(path);
    char folder[1104];
    if (g_exe_path[0] && host_path_folder(folder, sizeof folder, g_exe_path) &&
        join_path(path, sizeof path, folder, name))
        places.push_back(path);
    if (with_build_dir && g_build_dir[0] && join_path(path, sizeof path, g_build_dir, name))
        places.push_back(path);
    return places;
}

// An empty value deletes the file in all these places, because write_line_file treats it so.
// Results are ignored: one read-only folder does not keep the others from being written.
void write_everywhere(const char* name, const char* value)
{
    for (const std::string& path : setup_file_places(name, true))
        write_line_file(path.c_str(), value);
}

void persist_bios_choice(const char* bios_path)
{
    // Null means the caller has nothing to say about the BIOS, so the earlier choice and the files
    // stay. An empty string is different: it is a choice of its own and goes on below.
    if (!bios_path)
        return;
    g_wizard_bios_explicit = 1;
    // Cleared before `bios_path` is read, so the argument must not point into g_wizard_bios
    // itself. A name that matches no existing file leaves this empty, and the empty value then
    // removes "bios.cfg".
    g_wizard_bios[0] = '\0';
    if (*bios_path && !absolutize_existing_file(g_wizard_bios, sizeof g_wizard_bios, bios_path))
        g_wizard_bios[0] = '\0';
    write_everywhere("bios.cfg", g_wizard_bios);
}

// The first line of `path` with trailing blanks, tabs and line ends removed; empty when it cannot be read.
// A file of exactly the retail image's size whose CRC-32 is the retail one.
bool is_retail_bios(const fs::path& path)
{
    std::error_code ec;
    // The cheap size test comes first, so the many candidates discover_retail_bios tries are not
    // read and checksummed unless they are exactly 524,288 bytes long.
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != kRetailBiosSize || ec)
        return false;
    std::ifstream file(path, std::ios::binary);
    std::vector<char> data(kRetailBiosSize);
    // A short read counts as no match; otherwise the checksum would cover zero bytes left over
    // from the vector's initial fill.
    if (!file.read(data.data(), static_cast<std::streamsize>(data.size())))
        return false;
    return crc32_compute(data.data(), data.size()) == kRetailBiosCrc;
}

bool discover_retail_bios(char* out, size_t size)
{
    // Tried in this order in each folder; the empty entry is the folder itself.
    static const char* const kSubfolders[] = {"bios", "", "system", "firmware", "kivrel/bios", "kivrel-v4/bios"};
    // Both letter cases are listed because a case-sensitive file system treats them as different
    // files.
    static const char* const kNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};
    // At most two places to start from, kept in a fixed array: GCC 12 inlines a vector's destructor here
    // and then warns (-Wfree-nonheap-object) about a delete it cannot see is of the vector's own block.
    fs::path starts[2];
    size_t start_count = 0;
    if (g_project_root[0])
        starts[start_count++] = g_project_root;
    char exe_dir[1104];
    if (g_exe_path[0] && host_path_folder(exe_dir, sizeof exe_dir, g_exe_path))
        starts[start_count++] = exe_dir;
    // The project root is searched to its end before the program's folder, and the first match
    // wins. One start costs at most 6 folders * 6 subfolders * 4 names = 144 candidates.
    for (size_t i = 0; i < start_count; i++) {
        fs::path folder = starts[i];
        // Levels 0 to 5: the starting folder and up to five of its parents.
        for (int level = 0; level <= 5; level++) {
            for (const char* sub : kSubfolders)
                for (const char* name : kNames) {
                    const fs::path candidate = (*sub ? folder / sub : folder) / name;
                    if (!is_retail_bios(candidate))
                        continue;
                    std::error_code ec;
                    const std::string full = fs::absolute(candidate, ec).lexically_normal().string();
                    // If the absolute path cannot be formed, the candidate is handed out as it was
                    // built, which may be relative.
                    host_copy_cut(out, size, ec ? candidate.string().c_str() : full.c_str());
                    return true;
                }
            const fs::path parent = folder.parent_path();
            // The parent of a file system root is the root itself, so without this test the
            // remaining levels would search the same folder again.
            if (parent.empty() || parent == folder)
                break;
            folder = parent;
        }
    }
    return false;
}

// A string value: ends at the next unescaped quote, a backslash takes the next character as it is, and a
// value over the limit is cut there (the rest still read past).
void read_json_string(const char* p, char* out, size_t size)
{
    size_t n = 0;
    while (*p && *p != '"') {
        // The test of p[1] keeps a lone backslash at the end of the line from stepping over the
        // terminator. In the text C:\\games the first backslash is skipped and the second copied,
        // giving C:\games.
        if (*p == '\\' && p[1])
            p++;
        // One byte is held back for the terminator, which is written in every case, so `size` must
        // be at least 1.
        if (n + 1 < size)
            out[n++] = *p;
        p++;
    }
    out[n] = '\0';
}

// A plain text search, not a JSON parser: it finds the first "key": anywhere in the line, nested
// objects included, and returns the position just after the colon. Since the colon is part of the
// needle, a value that merely equals the key does not match, and neither does a key with a blank
// before its colon.
const char* find_member(const char* line, const char* key)
{
    std::string needle = std::string("\"") + key + "\":";
    const char* at = std::strstr(line, needle.c_str());
    return at ? at + needle.size() : nullptr;
}

// "pct": a number, blanks allowed after the colon; -1 when absent or not a number.
float read_pct(const char* line)
{
    const char* p = find_member(line, "pct");
    if (!p)
        return -1.0f;
    while (*p == ' ' || *p == '\t')
        p++;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(p, &end);
    // `end == p` means strtod found no digits, as with a string or null after the colon. The -1
    // returned is the same value that log and error events send in place of a percentage.
    if (end == p || errno == ERANGE)
        return -1.0f;
    return static_cast<float>(value);
}

// The first letter is left off two of the words so that one entry matches both cases: "rror" finds
// "Error" and "error", "ailed" finds "Failed" and "failed". The search is otherwise
// case-sensitive.
bool has_error_word(const char* text)
{
    for (const char* word : {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"})
        if (std::strstr(text, word))
            return true;
    return false;
}

// The fallback name is also written out in kivrel_codegen_host_sources_missing and run_selfcheck.
// All three have to agree, or the loop-breaker note would look for a different file than the check
// that sends the player to Generate.
std::string dispatch_marker_relative()
{
    const char* marker = g_cfg && g_cfg->dispatch_marker && *g_cfg->dispatch_marker
                             ? g_cfg->dispatch_marker
                             : "generated/SLUS_907.31_dispatch.c";
    return marker;
}

// Cuts at the last slash of either kind: "generated/SLUS_907.31_dispatch.c" becomes
// "SLUS_907.31_dispatch.c", the form passed with --gen-marker.
std::string marker_file_name()
{
    const std::string marker = dispatch_marker_relative();
    const size_t cut = marker.find_last_of("/\\");
    return cut == std::string::npos ? marker : marker.substr(cut + 1);
}

// The program to start for an interpreter given as a bare name.
std::string program_path(const char* program)
{
    // A name with a slash is already a path and is taken unchanged; only a bare name is looked up.
    // Callers treat an empty result as an interpreter that cannot be started.
    if (std::strchr(program, '/'))
        return program;
    return platform_find_program(program);
}

// Compares text only: neither path is normalised and links are not followed, so both should
// already be absolute.
bool under_folder_any_case(const std::string& path, const std::string& folder)
{
    std::string base = folder;
    // Trailing slashes go, but a lone "/" stays, because an empty base is refused below.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base.empty() || path.size() < base.size())
        return false;
    for (size_t i = 0; i < base.size(); i++)
        if (std::tolower(static_cast<unsigned char>(path[i])) != std::tolower(static_cast<unsigned char>(base[i])))
            return false;
    // The match must end at a component boundary: for "/tmp", the paths "/tmp" and "/tmp/game" are
    // inside and "/tmpfiles" is not. The root needs its own case, as the character after it
    // belongs to a name and is not a slash.
    return path.size() == base.size() || path[base.size()] == '/' || base == "/";
}

// What the output callbacks need during one run, handed to them as their untyped context. It lives
// on host_prepare_generate's stack and must outlast both the child and the final
// cli_line_splitter_end.
struct GenerateRun {
    CodegenHostProgressFn progress;
    void* context;
    CliTail tail{};
    CliLineSplitter splitter;
};

// Both consumers see the line: the first picks out the progress events, the second also keeps
// plain text such as a Python traceback, which handle_progress_line ignores.
void on_generate_line(void* context, const char* line)
{
    GenerateRun* run = static_cast<GenerateRun*>(context);
    handle_progress_line(line, run->progress, run->context);
    cli_tail_note(&run->tail, line);
}

// Chunks may end in the middle of a line; the splitter in the run keeps the unfinished part until
// the next call. The return value does not depend on what was read, since success is judged by the
// child's exit code.
bool on_generate_output(void* context, const char* data, size_t length)
{
    GenerateRun* run = static_cast<GenerateRun*>(context);
    cli_line_splitter_feed(&run->splitter, data, length, on_generate_line, run);
    return true;
}

// Stores the wall-clock time as decimal seconds on one line, the form host_loop_breaker_note_at
// parses back.
bool write_generate_stamp()
{
    char path[1200];
    if (!join_path(path, sizeof path, g_project_root, kStampName))
        return false;
    char value[32];
    std::snprintf(value, sizeof value, "%lld", static_cast<long long>(std::time(nullptr)));
    return write_line_file(path, value) != 0;
}

}  // namespace

void host_persist_setup(void*, const char* disc_path, const char* bios_path)
{
    persist_bios_choice(bios_path);
    // An empty disc leaves the existing "disc.cfg" alone; unlike the BIOS, there is no such thing
    // as choosing none. The disc set in g_wizard_discs is not touched here.
    if (disc_path && *disc_path)
        write_everywhere("disc.cfg", disc_path);
}

void host_persist_setup_discs(void*, const char* const* disc_paths, int count, const char* bios_path)
{
    // Runs before the disc arguments are checked, so the BIOS choice is kept even when there is no
    // disc list.
    persist_bios_choice(bios_path);
    if (!disc_paths || count < 1)
        return;
    const int taken = count < 8 ? count : 8;
    g_wizard_disc_count = 0;
    // The whole set is cleared first, so a shorter new set does not keep discs of a longer earlier
    // one.
    std::memset(g_wizard_discs, 0, sizeof g_wizard_discs);
    std::string text;
    bool any = false;
    for (int i = 0; i < taken; i++) {
        const char* disc = disc_paths[i] ? disc_paths[i] : "";
        host_copy_cut(g_wizard_discs[i], sizeof g_wizard_discs[i], disc);
        if (*disc) {
            // The count reaches to the last non-empty entry: for "a", "", "c" it is 3, for "a",
            // "", "" it is 1.
            g_wizard_disc_count = i + 1;
            any = true;
        }
        // Empty entries still get their line, so a disc's line number matches its place in the
        // set: "a", "", "c" becomes the three lines a, blank, c.
        if (i > 0)
            text += '\n';
        text += disc;
    }
    if (!any || text.size() > 8238)
        return;
    write_everywhere("disc.cfg", text.c_str());
}

// Tries the sources from the most to the least deliberate: the wizard's choice, the config files,
// then a search of the disk. `out` must hold 1,100 bytes, as its size is not passed.
int resolve_bios_arg(char* out)
{
    out[0] = '\0';
    // A wizard choice whose file has since gone is not an error here; the config files get their
    // turn. host_prepare_generate is stricter and stops for such a file.
    if (g_wizard_bios[0]) {
        char full[1100];
        if (absolutize_existing_file(full, sizeof full, g_wizard_bios)) {
            host_copy_cut(g_wizard_bios, sizeof g_wizard_bios, full);
            host_copy_cut(out, 1100, full);
            return 1;
        }
    }
    // Order decides here, since the first file naming an existing BIOS wins: project root, then
    // the program's folder, then the current folder.
    std::vector<std::string> cfgs;
    char path[1200];
    if (g_project_root[0] && join_path(path, sizeof path, g_project_root, "bios.cfg"))
        cfgs.push_back(path);
    char folder[1104];
    if (g_exe_path[0] && host_path_folder(folder, sizeof folder, g_exe_path) &&
        join_path(path, sizeof path, folder, "bios.cfg"))
        cfgs.push_back(path);
    const std::string here = current_dir();
    if (!here.empty() && join_path(path, sizeof path, here.c_str(), "bios.cfg"))
        cfgs.push_back(path);
    bool any_cfg = false;
    for (const std::string& cfg : cfgs) {
        if (!host_is_file(cfg.c_str()))
            continue;
        // Set by the file's mere existence, before its content is looked at, because even an
        // unusable "bios.cfg" has to suppress the search below.
        any_cfg = true;
        const std::string named = host_first_line(cfg.c_str(), 1100);
        char full[1100];
        if (!named.empty() && absolutize_existing_file(full, sizeof full, named.c_str())) {
            host_copy_cut(out, 1100, full);
            return 1;
        }
    }
    // A "bios.cfg" that names nothing usable is the player's choice of the built-in BIOS: no search.
    if (g_wizard_bios_explicit || any_cfg)
        return 0;
    char found[1100];
    if (!discover_retail_bios(found, sizeof found))
        return 0;
    // Adopting the image means keeping it in memory for this run and writing it to "bios.cfg", so
    // that the next start finds it there without searching. The build folder is left out of these
    // places.
    host_copy_cut(g_wizard_bios, sizeof g_wizard_bios, found);
    for (const std::string& place : setup_file_places("bios.cfg", false))
        write_line_file(place.c_str(), found);
    std::fprintf(stderr, "kivrel-codegen: setup adopted retail BIOS %s\n", found);
    host_copy_cut(out, 1100, found);
    return 1;
}

void host_update_disc_set(CodegenHostProgressFn progress, void* context)
{
    // A single disc needs no recording, and without Python, the tool or the configuration there is
    // nothing to run; in those cases the generate simply goes on.
    if (g_wizard_disc_count < 2 || !g_python[0] || !g_cli_path[0] || !g_game_toml[0])
        return;
    char tool_dir[1104], script[1200];
    // The script is looked up relative to the folder that holds the generator's own program. A
    // tool without it is accepted silently.
    if (!host_path_folder(tool_dir, sizeof tool_dir, g_cli_path) ||
        !join_path(script, sizeof script, tool_dir, "tools/new_project_layout/update_disc_set.py") ||
        !host_is_file(script))
        return;
    const std::string python = program_path(g_python);
    std::vector<std::string> argv = {python, script, "--game-toml", g_game_toml};
    for (int i = 0; i < g_wizard_disc_count; i++) {
        // A gap in the set gives up the recording altogether, because leaving it out would shift
        // the later discs: with "a", "", "c", disc 3 would be passed as the second.
        if (!g_wizard_discs[i][0])
            return;
        argv.push_back(g_wizard_discs[i]);
    }
    host_progress_to(progress, context, 0.03f, "Recording the disc set\u2026");
    // Starts as a failure, so a run that ends without delivering a code is not taken for success.
    int code = 1;
    if (python.empty() || !run_cmdline_wait(argv, &code) || code != 0)
        host_progress_to(progress, context, 0.03f, "Could not record every disc \u2014 continuing with the boot disc.");
}

int host_progress_text(const char* line, const char* key, char* out, size_t size)
{
    // Emptied before anything can fail, so callers may ignore the return value and just test the
    // first character, as the message and phase lookups below do.
    out[0] = '\0';
    const char* p = find_member(line, key);
    if (!p || *p != '"')
        return 0;
    read_json_string(p + 1, out, size);
    return 1;
}

void handle_progress_line(const char* line, CodegenHostProgressFn progress, void* context)
{
    if (!line || line[0] != '{')
        return;
    char event[64];
    if (!host_progress_text(line, "event", event, sizeof event))
        return;
    // Handled before the test for a progress callback, so the toolchain folder is taken over even
    // when nobody listens to the progress.
    if (std::strcmp(event, "result") == 0) {
        char bin[1400];
        if (host_progress_text(line, "toolchain_bin", bin, sizeof bin) && bin[0] && host_is_dir(bin)) {
            host_copy_cut(g_cli_toolchain_bin, sizeof g_cli_toolchain_bin, bin);
            // The pack's root for the children; this process's own environment stays as it is.
            const std::string parent = fs::path(bin).parent_path().string();
            codegen_host_child_env_set("KIVREL_TOOLCHAIN_DIR", parent.c_str());
        }
        return;
    }
    if (!progress)
        return;
    char message[240];
    host_progress_text(line, "message", message, sizeof message);
    if (std::strcmp(event, "phase") == 0) {
        char phase[64];
        host_progress_text(line, "phase", phase, sizeof phase);
        // A phase without a message shows its own name; with neither, the callback gets a null
        // text and only the percentage.
        const char* text = message[0] ? message : phase[0] ? phase : nullptr;
        progress(context, read_pct(line), text);
    } else if ((std::strcmp(event, "log") == 0 || std::strcmp(event, "error") == 0) && message[0]) {
        progress(context, -1.0f, message);
    }
}

void cli_tail_note(CliTail* tail, const char* line)
{
    if (!tail || !line || !*line)
        return;
    if (line[0] == '{') {
        char message[480];
        // An object without a message, such as a bare result, leaves the tail alone, so it does
        // not displace the last readable line.
        if (!host_progress_text(line, "message", message, sizeof message) || !message[0])
            return;
        host_copy_cut(tail->last_line, sizeof tail->last_line, message);
        // Either sign is enough: the event is an error, or an ordinary message contains one of the
        // error words. A later harmless line replaces last_line but not last_error.
        if (std::strstr(line, "\"event\":\"error\"") || has_error_word(message))
            host_copy_cut(tail->last_error, sizeof tail->last_error, message);
        return;
    }
    host_copy_cut(tail->last_line, sizeof tail->last_line, line);
    if (has_error_word(line))
        host_copy_cut(tail->last_error, sizeof tail->last_error, line);
}

void cli_line_splitter_feed(CliLineSplitter* splitter, const char* data, size_t length,
                            void (*on_line)(void* context, const char* line), void* context)
{
    for (size_t i = 0; i < length; i++) {
        const char c = data[i];
        if (c == '\n') {
            // The buffer carries over between calls: "ab" followed by "c\nd" delivers "abc" and
            // keeps "d". It is reused for the next line, so `on_line` must copy what it wants to
            // keep.
            splitter->line[splitter->length] = '\0';
            on_line(context, splitter->line);
            splitter->length = 0;
            splitter->overlong = false;
        } else if (c != '\r') {
            if (splitter->length < sizeof splitter->line - 1)
                splitter->line[splitter->length++] = c;
            else
                splitter->overlong = true;
        }
    }
}

void cli_line_splitter_end(CliLineSplitter* splitter, void (*on_line)(void* context, const char* line), void* context)
{
    // Nothing is pending when the output ended with a line feed, and then no extra empty line is
    // reported.
    if (splitter->length == 0 && !splitter->overlong)
        return;
    splitter->line[splitter->length] = '\0';
    on_line(context, splitter->line);
    splitter->length = 0;
    splitter->overlong = false;
}

int host_ensure_toolchain_and_python(char* message, int message_size, CodegenHostProgressFn progress, void* context)
{
    char ensure[512] = "";
    if (!host_ensure_toolchain_with_progress(kToolchainEnsureDownload, nullptr, ensure, sizeof ensure, progress,
                                             context)) {
        host_say(message, message_size, ensure);
        return 0;
    }
    // The lookup for Python has to come after this step, since the pack just made ready may be
    // what brings the interpreter.
    activate_toolchain_path();
    if (!find_python()) {
        host_say(message, message_size,
                 "No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
                 "DORVIK_PYTHON.");
        return 0;
    }
    return 1;
}

int host_prepare_generate(const char* disc_path, char* output, int output_size, char* message, int message_size,
                          CodegenHostProgressFn progress, void* context)
{
    char text[1400];
    // The refusals come first, ordered so that a missing tool, a missing disc, a temporary folder
    // or a read-only folder is reported before anything is downloaded or started.
    if (!g_ready) {
        host_say(message, message_size, "Local codegen tools are not available.");
        return 0;
    }
    if (!disc_path || !*disc_path) {
        host_say(message, message_size, "No disc selected.");
        return 0;
    }
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    // When the system names no temporary folder the test is skipped rather than failing the job.
    if (!ec && under_folder_any_case(g_project_root, temp.string())) {
        std::snprintf(text, sizeof text,
                      "This game is running from a temporary folder (%s), usually because the downloaded ZIP was "
                      "opened without extracting it. Extract the whole ZIP to a normal folder, then run the game "
                      "from there.",
                      g_project_root);
        host_say(message, message_size, text);
        return 0;
    }
    char probe[1200];
    // Creating a real file is the test, because permission bits alone do not reveal a read-only
    // mount. A path too long to build is reported the same way.
    FILE* probe_file =
        join_path(probe, sizeof probe, g_project_root, ".kivrel_write_probe") ? std::fopen(probe, "wb") : nullptr;
    if (!probe_file) {
        std::snprintf(text, sizeof text,
                      "The install folder is not writable: %s. Move the game folder somewhere writable (e.g. your "
                      "user folder) or fix its permissions, then retry.",
                      g_project_root);
        host_say(message, message_size, text);
        return 0;
    }
    std::fclose(probe_file);
    std::remove(probe);

    activate_toolchain_path();
    // Python is looked for first with what is already there; the toolchain step, which may
    // download, runs only when that finds none.
    if (!find_python() && !host_ensure_toolchain_and_python(message, message_size, progress, context))
        return 0;
    host_progress_to(progress, context, 0.02f, "Starting kivrel generate\u2026");
    host_update_disc_set(progress, context);

    char bios[1100] = "";
    // A BIOS the player staged must still exist, otherwise the run stops with its name. The search
    // in resolve_bios_arg is for the case without any choice: an explicit empty one gets neither a
    // search nor a --bios argument.
    if (g_wizard_bios[0]) {
        if (!absolutize_existing_file(bios, sizeof bios, g_wizard_bios)) {
            std::snprintf(text, sizeof text, "Staged BIOS not found: %s", g_wizard_bios);
            host_say(message, message_size, text);
            return 0;
        }
        host_copy_cut(g_wizard_bios, sizeof g_wizard_bios, bios);
    } else if (!g_wizard_bios_explicit) {
        resolve_bios_arg(bios);
    }
    // `bios` is not null here, so even an empty result is stored as the choice and sets
    // g_wizard_bios_explicit.
    host_persist_setup(nullptr, disc_path, bios);
    std::fprintf(stderr, "kivrel-codegen: generate disc=%s bios=%s\n", disc_path, bios[0] ? bios : "(VideDOZU)");

    const std::string python = program_path(g_python);
    // The arguments stay separate strings, so blanks in a path need no quoting.
    std::vector<std::string> argv = {python,     g_cli_path,  "generate", "--project-root", g_project_root,
                                     "--config", g_game_toml, "--disc",   disc_path};
    if (bios[0]) {
        argv.push_back("--bios");
        argv.push_back(bios);
    }
    argv.push_back("--gen-marker");
    argv.push_back(marker_file_name());
    argv.push_back("--json-progress");

    GenerateRun run{progress, context, {}, {}};
    int code = 1;
    // No time limit: a disc is read as slowly as the drive allows; the launcher's cancel ends the child.
    if (python.empty() || !codegen_host_run_child(argv, -1, true, on_generate_output, &run, &code, g_project_root)) {
        host_say(message, message_size, "Failed to spawn kivrel generate.");
        return 0;
    }
    // Has to run before the tail is read: a child that dies often leaves its last message without
    // a line feed, and that may be the only reason there is.
    cli_line_splitter_end(&run.splitter, on_generate_line, &run);
    // An error line is preferred because cleanup output often follows it and would otherwise hide
    // the cause.
    const char* detail = run.tail.last_error[0] ? run.tail.last_error : run.tail.last_line;
    // Exit code 3 is the generator's sign for a disc that failed verification, so it gets its own
    // wording ahead of the general failure.
    if (code == 3) {
        if (*detail)
            std::snprintf(text, sizeof text, "Disc verification failed: %s", detail);
        else
            std::snprintf(text, sizeof text, "Disc verification failed (wrong dump).");
        host_say(message, message_size, text);
        return 0;
    }
    if (code != 0) {
        if (*detail)
            std::snprintf(text, sizeof text, "kivrel generate failed (exit %ld): %s", static_cast<long>(code), detail);
        else
            std::snprintf(text, sizeof text, "kivrel generate failed (exit %ld).", static_cast<long>(code));
        host_say(message, message_size, text);
        return 0;
    }
    // Written only after exit code 0, so a failed run does not count for the loop-breaker note.
    // Failing to write it does not fail the job.
    write_generate_stamp();
    if (output && output_size > 0)
        std::snprintf(output, static_cast<size_t>(output_size), "%s", disc_path);
    host_progress_to(progress, context, 1.0f, "Generate complete");
    return 1;
}

const char* host_loop_breaker_note() { return host_loop_breaker_note_at(std::time(nullptr)); }

const char* host_loop_breaker_note_at(std::time_t now)
{
    g_loop_breaker_note[0] = '\0';
    char stamp[1200];
    if (!g_project_root[0] || !join_path(stamp, sizeof stamp, g_project_root, kStampName))
        return nullptr;
    const std::string line = host_first_line(stamp, 63);
    if (line.empty())
        return nullptr;
    char* end = nullptr;
    const long long when = std::strtoll(line.c_str(), &end, 10);
    const long long age = static_cast<long long>(now) - when;
    // With a limit of 21,600, an age of exactly 21,600 seconds still counts and 21,601 does not. A
    // negative age, from a clock set back since the stamp, is ignored, as is a stamp that is not a
    // positive number.
    if (end == line.c_str() || when <= 0 || age < 0 || age >= kLoopBreakerSeconds + 1)
        return nullptr;

    const std::string marker = dispatch_marker_relative();
    char marker_path[1200];
    const bool marker_missing =
        !join_path(marker_path, sizeof marker_path, g_project_root, marker.c_str()) || !host_is_file(marker_path);
    const bool backends_missing = bios_backends_missing() != 0;
    // Complete sources mean there is no loop, however recent the stamp is.
    if (!marker_missing && !backends_missing)
        return nullptr;

    std::string listing;
    char generated[1200];
    std::error_code ec;
    if (join_path(generated, sizeof generated, g_project_root, "generated"))
        for (fs::directory_iterator it(generated, ec), done; !ec && it != done; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // "_dispatch.c" has 11 characters; the length test must come first, because the
            // unsigned subtraction would wrap for a shorter name.
            if (name.size() < 11 || name.compare(name.size() - 11, 11, "_dispatch.c") != 0)
                continue;
            const std::string next = listing.empty() ? name : listing + ", " + name;
            // The list stops before the name that would take it past 511 characters, leaving room
            // in the 1,024-byte note for the advice after it.
            if (next.size() > 511)
                break;
            listing = next;
        }
    if (listing.empty() && marker_missing) {
        // Nothing of that Generate is left: generated/ was removed or emptied since, so no name can
        // disagree and Generate will not loop. The stamp is stale and goes.
        std::snprintf(g_loop_breaker_note, sizeof g_loop_breaker_note,
                      "generated/ holds no *_dispatch.c since the last Generate here (it was removed or emptied), so "
                      "that Generate's stamp is stale: run Generate again.");
        // With the stamp gone, the next call finds no recent Generate and returns null, so this
        // note appears once.
        host_clear_generate_stamp();
        std::fprintf(stderr, "kivrel-codegen: %s\n", g_loop_breaker_note);
        return g_loop_breaker_note;
    }
    if (listing.empty())
        listing = "no *_dispatch.c at all";
    std::snprintf(g_loop_breaker_note, sizeof g_loop_breaker_note,
                  "A Generate completed here recently, yet the launcher still cannot find %s%s%s. generated/ "
                  "contains: %s. Running Generate again will very likely loop \u2014 %s.",
                  marker_missing ? marker.c_str() : "", marker_missing && backends_missing ? " and " : "",
                  backends_missing ? "the BIOS backends under kivrel/generated/" : "", listing.c_str(),
                  marker_missing
                      ? "please report this to the port maintainer: the project's boot-EXE names disagree"
                      : "Generate produced the game code but no BIOS backend, which normally means it had no retail "
                        "BIOS to work from. Select the PlayStation BIOS dump this port requires (named in the "
                        "README; it must be exactly 512 KB) in the launcher, then run Generate again");
    std::fprintf(stderr, "kivrel-codegen: %s\n", g_loop_breaker_note);
    return g_loop_breaker_note;
}

// A stamp that does not exist or cannot be removed is passed over silently.
void host_clear_generate_stamp()
{
    char stamp[1200];
    if (g_project_root[0] && join_path(stamp, sizeof stamp, g_project_root, kStampName)) {
        std::error_code ec;
        fs::remove(stamp, ec);
    }
}

/*
 * Runs the Python BIOS builder as a child process and turns its output into progress reports and a
 * reason for failure. probe_toolchain finds the tools, build_module_argv makes the arguments from
 * them, and build_module starts the command through run_command. The output reaches on_output in
 * chunks, which it echoes and cuts into lines; take_line keeps the last error and passes each line
 * to bios_module_report_line. A build counts as done when the exit code is 0 and the module file
 * exists.
 */
#include "execution/bios_module_builder.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/service_overlays.h"
#include "platform/process.h"

namespace {

constexpr size_t kMaxCommandLine = 6143;  // the longest command line a build may have
constexpr size_t kMaxLine = 1023;         // longer output lines are cut into pieces
constexpr size_t kMaxProgressText = 199;

// An empty path gives false, which is how a python3 that was not found fails the probe.
bool regular_file(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void copy_text(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

// The builder's output cut into lines.
struct LineSplitter {
    // The text since the last line end; it stays below kMaxLine between characters.
    std::string pending;
    std::string reason;  // the last "error: " line's text
};

void take_line(LineSplitter& s)
{
    // rfind from position 0 tests only the start of the line, and 7 is the length of "error: ". A
    // later error line replaces an earlier one.
    if (s.pending.rfind("error: ", 0) == 0)
        s.reason = s.pending.substr(7);
    bios_module_report_line(s.pending.c_str());
    s.pending.clear();
}

// A chunk may end in the middle of a line, so the rest waits in pending: "emi" followed by "t:
// x\n" is taken as the one line "emit: x".
void on_output(void* context, const char* data, size_t length)
{
    std::fwrite(data, 1, length, stdout);
    std::fflush(stdout);
    LineSplitter& s = *static_cast<LineSplitter*>(context);
    for (size_t i = 0; i < length; i++) {
        if (data[i] == '\n') {
            take_line(s);
            continue;
        }
        s.pending.push_back(data[i]);
        // A line of 2000 characters becomes pieces of 1023 and 977. One of exactly 1023 is taken
        // here, and its line end then yields an empty line, which the report ignores.
        if (s.pending.size() == kMaxLine)
            take_line(s);
    }
}

// The command as the log shows it: items with spaces in double quotes.
std::string display(const std::vector<std::string>& argv)
{
    // For the log and the length check; the child gets the separate arguments, so quotes inside an
    // item are not escaped here.
    std::string out;
    for (const std::string& a : argv) {
        if (!out.empty())
            out += ' ';
        out += a.find_first_of(" \t\"") == std::string::npos && !a.empty() ? a : "\"" + a + "\"";
    }
    return out;
}

}  // namespace

// Returns 1 when Python, the builder, the BIOS tool and a compiler are all found. The structure is
// cleared first, so after an early return the fields not yet reached are zero.
int probe_toolchain(const char* exe_dir, PsxBiosModuleToolchain* t)
{
    std::memset(t, 0, sizeof *t);
    if (!exe_dir || !exe_dir[0])
        return 0;
    const std::string folder = std::string(exe_dir) + "/overlay_toolchain";
    copy_text(t->folder, sizeof t->folder, folder);
    // The builder runs under the system's Python 3; the BIOS tool is the code generator it drives.
    copy_text(t->python, sizeof t->python, platform_find_program("python3"));
    copy_text(t->bios_tool, sizeof t->bios_tool, folder + "/kivrel/kivrel_cli.py");
    copy_text(t->tcc, sizeof t->tcc, folder + "/tcc/tcc");
    copy_text(t->builder, sizeof t->builder, folder + "/bios_module_build.py");
    if (!regular_file(t->python) || !regular_file(t->builder) || !regular_file(t->bios_tool))
        return 0;
    t->has_tcc = 0;  // a module is C++, which tcc does not build

    // The first line of compiler.txt, when it names an existing file, takes precedence over a
    // compiler found elsewhere.
    char line[1100] = {};
    if (std::FILE* f = std::fopen((folder + "/compiler.txt").c_str(), "r")) {
        if (!std::fgets(line, sizeof line, f))
            line[0] = 0;
        std::fclose(f);
    }
    // The line end fgets keeps, and trailing spaces, would otherwise be part of the file name and
    // make the test below fail.
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' '))
        line[--n] = 0;
    if (n > 0 && regular_file(line)) {
        copy_text(t->gcc, sizeof t->gcc, line);
        t->has_gcc = 1;
        return 1;
    }
    // Here gcc stays empty although has_gcc may be 1: a compiler is available, but no path to it
    // is known.
    t->has_gcc = core_service_overlay_toolchain_available() ? 1 : 0;
    return t->has_gcc || t->has_tcc;
}

std::vector<std::string> build_module_argv(const PsxBiosModuleToolchain& t, const char* bios_path, const char* cache_id,
                                           const char* dll_path)
{
    // Each item is one argument of the child, so paths with spaces need no quoting.
    std::vector<std::string> argv = {t.python,      t.builder,
                                     "--dump",      bios_path,
                                     "--toolchain", t.folder,
                                     "--stem",      cache_id,
                                     "--out",       dll_path,
                                     "--flavor",    "0",
                                     "--arch-abi",  core_service_overlay_arch_abi(),
                                     "--compiler",  t.has_gcc ? "gcc" : "tcc"};
    if (!t.has_gcc) {
        argv.push_back("--tcc");
        argv.push_back(t.tcc);
    } else if (t.gcc[0]) {
        // Passed when compiler.txt gave a path; without it the builder is told "gcc" but not where
        // it is.
        argv.push_back("--gcc");
        argv.push_back(t.gcc);
    }
    return argv;
}

int build_module(const PsxBiosModuleToolchain& t, const char* bios_path, const char* cache_id, const char* dll_path,
                 char* err, size_t size)
{
    const std::vector<std::string> argv = build_module_argv(t, bios_path, cache_id, dll_path);
    const std::string shown = display(argv);
    // Checked before the note and the first progress report, so a command that is refused is not
    // announced as a build.
    if (shown.size() > kMaxCommandLine) {
        std::snprintf(err, size, "build command too long");
        return 0;
    }
    const char* compiler = t.has_gcc ? "gcc" : "tcc";
    bios_module_note("building %s backend from %s with %s (one-time; this can take a while)", cache_id, bios_path,
                     compiler);
    // Lies below the 0.05 of the builder's first stage, so the bar does not move back when that
    // begins.
    bios_module_progress(0.02f, "Starting the BIOS build\u2026");
    std::printf("psx_bios_module: %s\n", shown.c_str());
    std::fflush(stdout);
    std::string reason;
    const int code = run_command(argv, &reason);
    if (code != 0) {
        // The builder's own reason first ("no profile for SCPH1001"): the dialog shows this text alone.
        if (!reason.empty())
            std::snprintf(err, size, "%s (bios_module_build.py exited %d)", reason.c_str(), code);
        else
            std::snprintf(err, size, "bios_module_build.py exited %d (see log above)", code);
        return 0;
    }
    // The exit code alone is not enough, since the caller goes on to record the digest of this
    // file.
    if (!regular_file(dll_path)) {
        std::snprintf(err, size, "builder reported success but wrote no module");
        return 0;
    }
    return 1;
}

int run_command(const std::vector<std::string>& argv, std::string* reason)
{
    if (argv.empty())
        return -1;
    LineSplitter splitter;
    const int code = platform_run_streaming(argv[0], argv, on_output, &splitter);
    // A last line without a line end is still in pending; taking it here keeps a final "error: "
    // from being lost.
    if (!splitter.pending.empty())
        take_line(splitter);
    // Empty when the builder printed no error line; callers with no interest in it may pass null.
    if (reason)
        *reason = splitter.reason;
    return code;
}

// Tests the parts one by one to name the one that is missing. The probe comes last: the files and
// Python have been found by then, which leaves the compiler to blame.
std::string bios_module_toolchain_problem(const char* exe_dir)
{
    if (!exe_dir || !exe_dir[0])
        return "the program's folder is not known";
    const std::string folder = std::string(exe_dir) + "/overlay_toolchain";
    if (!regular_file(folder + "/bios_module_build.py") || !regular_file(folder + "/kivrel/kivrel_cli.py"))
        return "there is no overlay toolchain beside the program (" + folder + ")";
    if (platform_find_program("python3").empty())
        return "python3 is not on PATH, and the BIOS builder runs under it";
    PsxBiosModuleToolchain t;
    if (!probe_toolchain(exe_dir, &t))
        return "no C++ compiler is there: compiler.txt names none that exists and none is on PATH";
    return "";
}

void bios_module_report_line(const char* line)
{
    // Indented lines have to match the prefixes below as well.
    while (*line == ' ')
        line++;
    if (!*line || std::strstr(line, "opcode 0x2F"))
        return;
    struct Prefix {
        const char* text;
        float fraction;
        const char* shown;  // null: the line itself
    };
    // The first prefix that fits decides. A "dump:" line has no text of its own, so it is shown as
    // it came with the bar at 0.05.
    static const Prefix kPrefixes[] = {
        {"dump:", 0.05f, nullptr},
        {"emit:", 0.15f, "Recompiling your BIOS image\u2026"},
        {"compile:", 0.30f, "Compiling the BIOS backend (this is the long step)\u2026"},
        {"self-check:", 0.90f, "Checking the built backend\u2026"},
        {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
    };
    // Stays at -1 for a line without a known prefix, so its text is shown and the bar keeps its
    // place.
    float fraction = -1.0f;
    const char* shown = nullptr;
    for (const Prefix& p : kPrefixes)
        if (std::strncmp(line, p.text, std::strlen(p.text)) == 0) {
            fraction = p.fraction;
            shown = p.shown;
            break;
        }
    if (shown) {
        bios_module_progress(fraction, shown);
        return;
    }
    std::string text(line);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    if (text.size() > kMaxProgressText)
        text.resize(kMaxProgressText);
    bios_module_progress(fraction, text.c_str());
}

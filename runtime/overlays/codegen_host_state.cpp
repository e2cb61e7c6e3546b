// The code-generation host's state, the search for the project's sources, the check that decides whether
// the generated sources are missing, and the "--setup-selfcheck" report a launcher or a script reads.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/env.h"
#include "overlays/codegen_host.h"
#include "overlays/codegen_host_paths.h"
#include "overlays/codegen_host_state.h"
#include "overlays/codegen_host_toolchain.h"
#include "platform/atomic_file.h"
#include "platform/host_paths.h"
#include "platform/process.h"

namespace fs = std::filesystem;

// Holds the state the other host sources work on and answers whether the project still needs its
// generated sources. kivrel_codegen_host_sources_missing stores the configuration first, because
// the root search reads its marker, tool and variable names through g_cfg. discover_project_root
// then tries an environment variable, the current folder and the program's folder, and fills
// g_project_root with the first folder that passes looks_like_project_root. The self-check runs
// the same path, prints the findings as JSON and ends the process. The remaining functions are the
// path, text and small-file helpers used throughout the host.
const CodegenHostConfig* g_cfg = nullptr;
// Empty means not found yet; once filled, kivrel_codegen_host_sources_missing uses it without
// searching again.
char g_project_root[1024];
char g_exe_path[1100];
// host_prepare_generate refuses to run while this is 0.
int g_ready;
int g_relaunch_is_helper;
char g_cli_path[1104];
char g_game_toml[1104];
char g_build_dir[1104];
char g_helper_path[1104];
char g_display[128];
char g_cmake_target[256];
char g_exe_basename[256];
int g_num_discs;
char g_disc_paths[8][1024];

namespace {

// Treats an empty field like a missing one. The result is one of the two pointers, not a copy, so
// it lasts as long as the configuration does.
const char* field_or(const char* value, const char* fallback) { return value && *value ? value : fallback; }

bool is_file(const char* path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Refuses text that does not fit and leaves `out` unchanged, unlike host_copy_cut: half a path
// would name a different file.
bool copy_text(char* out, size_t size, const char* text)
{
    const size_t length = std::strlen(text);
    if (length >= size)
        return false;
    std::memcpy(out, text, length + 1);
    return true;
}

bool config_usable(const CodegenHostConfig* config)
{
    return config && config->cmake_target && *config->cmake_target && config->exe_basename && *config->exe_basename;
}

// The last path component of `dir` (trailing separators ignored).
std::string last_component(const char* dir)
{
    std::string text(dir);
    // Stops at one character so that "/" is not reduced to nothing. "/srv/releases/" yields
    // "releases".
    while (text.size() > 1 && is_separator(text.back()))
        text.pop_back();
    const size_t cut = text.find_last_of("/\\");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

bool names_releases(const std::string& name)
{
    static const char kReleases[] = "releases";
    if (name.size() != sizeof kReleases - 1)
        return false;
    for (size_t i = 0; i < name.size(); i++)
        if (std::tolower(static_cast<unsigned char>(name[i])) != kReleases[i])
            return false;
    return true;
}

// g_project_root changes only when the folder passes and fits, so a failed attempt during a walk
// leaves no trace.
bool take_root(const char* dir)
{
    if (!looks_like_project_root(dir))
        return false;
    return copy_text(g_project_root, sizeof g_project_root, dir);
}

// Whether "overlay_cache = true..." is the last word on the overlay cache in the project's game.toml.
bool overlay_cache_configured()
{
    char path[1104];
    if (!join_path(path, sizeof path, g_project_root, "game.toml"))
        return false;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    bool answer = false;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        // A longer key such as "overlay_cache_dir" also passes this prefix test, but then the
        // character after the 13 is "_" and not "=", and the line is skipped below.
        if (std::strncmp(p, "overlay_cache", 13) != 0)
            continue;
        p += 13;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p != '=')
            continue;
        p++;
        while (*p == ' ' || *p == '\t')
            p++;
        // Overwritten by each matching line, so the last one decides; table headings are not taken
        // into account.
        answer = std::strncmp(p, "true", 4) == 0;
    }
    std::fclose(file);
    return answer;
}

void print_member(const char* key) { std::printf("  \"%s\": ", key); }

void end_member(bool last_member) { std::fputs(last_member ? "\n" : ",\n", stdout); }

void print_text_member(const char* key, const char* value, bool last_member = false)
{
    print_member(key);
    host_json_str(value);
    end_member(last_member);
}

void print_flag_member(const char* key, bool value, bool last_member = false)
{
    print_member(key);
    std::fputs(value ? "true" : "false", stdout);
    end_member(last_member);
}

[[noreturn]] void run_selfcheck(const CodegenHostConfig* config)
{
    if (!config_usable(config)) {
        std::printf("{\"error\": \"no codegen host config linked\"}\n");
        platform_exit(1);
    }
    // Must come first: this call sets g_cfg and searches for the root. It returns 0 both for
    // complete sources and for an unknown root, which is why the root is tested separately
    // afterwards.
    const int missing = kivrel_codegen_host_sources_missing(config);
    if (!g_project_root[0]) {
        std::printf("{\"error\": \"project root not found\"}\n");
        platform_exit(1);
    }
    const char* dispatch = field_or(config->dispatch_marker, "generated/SLUS_907.31_dispatch.c");
    char dispatch_path[1104];
    const bool dispatch_present =
        join_path(dispatch_path, sizeof dispatch_path, g_project_root, dispatch) && is_file(dispatch_path);
    // Cleared so that the note printed at the end can only come from the readiness check that
    // follows.
    g_tc_repair_note[0] = '\0';
    const bool toolchain_ready = host_toolchain_is_ready();

    std::printf("{\n");
    print_text_member("display_name", field_or(config->display_name, "Game"));
    print_text_member("project_root", g_project_root);
    print_text_member("expected_bios_stem", "SCPH1001");
    print_text_member("expected_bios_id", "SCPH-1001");
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", 0x37157331u);
    print_text_member("expected_bios_crc32", crc);
    print_text_member("game_dispatch", dispatch);
    print_flag_member("game_dispatch_present", dispatch_present);
    print_flag_member("bios_backends_present", bios_backends_missing() == 0);
    print_flag_member("sources_missing", missing != 0);
    print_flag_member("overlay_cache_configured", overlay_cache_configured());
    print_flag_member("toolchain_ready", toolchain_ready);
    print_text_member("toolchain_note", g_tc_repair_note, true);
    std::printf("}\n");
    std::fflush(stdout);
    // The exit status lets a script skip the JSON: 0 for complete sources, 2 for missing ones,
    // while 1 above means the question could not be answered.
    platform_exit(missing ? 2 : 0);
}

}  // namespace

int join_path(char* out, size_t size, const char* base, const char* name)
{
    if (!out || size == 0 || !base || !name)
        return 0;
    const size_t base_length = std::strlen(base);
    // Adds a slash only where one is needed: "/a" and "/a/" joined with "b" both give "/a/b", and
    // an empty base gives just "b".
    const bool separator = base_length > 0 && !is_separator(base[base_length - 1]);
    const int written = std::snprintf(out, size, "%s%s%s", base, separator ? "/" : "", name);
    // A cut path could name another file, so on overflow the result is emptied and reported as a
    // failure.
    if (written < 0 || static_cast<size_t>(written) >= size) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

int host_path_folder(char* out, size_t size, const char* path)
{
    const char* text = path ? path : "";
    size_t end = std::strlen(text);
    // Three backward scans: trailing separators, then the last component, then the separators
    // before it. "/opt/game/run" gives "/opt/game", "/opt/game/" gives "/opt", and "/run" stops at
    // "/" because the last scan keeps one character.
    while (end > 0 && is_separator(text[end - 1]))
        end--;
    while (end > 0 && !is_separator(text[end - 1]))
        end--;
    while (end > 1 && is_separator(text[end - 1]))
        end--;
    // A bare file name has no folder part, so it belongs to the current folder.
    if (end == 0)
        return copy_text(out, size, ".") ? 1 : 0;
    if (end >= size)
        return 0;
    std::memcpy(out, text, end);
    out[end] = '\0';
    return 1;
}

int resolve_cli_path(const char* root, char* out)
{
    const char* tool = g_cfg ? field_or(g_cfg->generator_tool, "kivrel/kivrel_cli.py") : "kivrel/kivrel_cli.py";
    char candidate[1100];
    if (join_path(candidate, sizeof candidate, root, tool) && is_file(candidate))
        return copy_text(out, 1100, candidate) ? 1 : 0;
    // The standard location is tried even when the configuration names another tool that is not
    // there. `out` must hold 1,100 bytes.
    if (join_path(candidate, sizeof candidate, root, "kivrel/kivrel_cli.py") && is_file(candidate))
        return copy_text(out, 1100, candidate) ? 1 : 0;
    return 0;
}

// Asks for both the marker file and the generator's program, so a folder that merely contains a
// "game.toml" is not taken for the project.
int looks_like_project_root(const char* dir)
{
    if (!dir || !*dir)
        return 0;
    const char* marker = g_cfg ? field_or(g_cfg->root_marker, "game.toml") : "game.toml";
    char path[1104];
    if (!join_path(path, sizeof path, dir, marker) || !is_file(path))
        return 0;
    char cli[1100];
    return resolve_cli_path(dir, cli);
}

int walk_up_for_project_root(const char* dir)
{
    if (!dir || !*dir)
        return 0;
    fs::path folder(dir);
    // Ten levels: the folder itself and up to nine parents.
    for (int level = 0; level < 10; level++) {
        if (take_root(folder.string().c_str()))
            return 1;
        fs::path parent = folder.parent_path();
        if (parent.empty() || parent == folder)
            break;
        folder = parent;
    }
    return 0;
}

int try_dorvik_src_current(const char* dir)
{
    if (!dir || !*dir)
        return 0;
    fs::path folder(dir);
    for (int level = 0; level < 8; level++) {
        const fs::path parent = folder.parent_path();
        fs::path candidate;
        // Covers a program installed in or below a "releases" folder with the sources next to it.
        // From "/x/releases/v1/bin" the first level matches nothing; the second has folder "v1"
        // with parent "releases", so the candidate is "/x/src/current".
        if (names_releases(last_component(folder.string().c_str())))
            candidate = parent / "src" / "current";
        else if (!parent.empty() && names_releases(last_component(parent.string().c_str())))
            candidate = parent.parent_path() / "src" / "current";
        if (!candidate.empty() && take_root(candidate.string().c_str()))
            return 1;
        if (parent.empty() || parent == folder)
            break;
        folder = parent;
    }
    return 0;
}

int resolve_host_exe_dir(char* out)
{
    const std::string folder = platform_executable_folder();
    return !folder.empty() && copy_text(out, 1024, folder.c_str()) ? 1 : 0;
}

int discover_project_root()
{
    g_project_root[0] = '\0';
    const char* variable = g_cfg ? field_or(g_cfg->project_root_env, "KIVREL_PROJECT_ROOT") : "KIVREL_PROJECT_ROOT";
    const char* named = psx_env_value(variable);
    // The named folder must itself be the project root; its parents are not walked. An unsuitable
    // value is no error, and the search goes on below.
    if (named && *named && std::strlen(named) < sizeof g_project_root && take_root(named))
        return 1;
    std::error_code ec;
    const std::string current = fs::current_path(ec).string();
    if (!ec && (walk_up_for_project_root(current.c_str()) || try_dorvik_src_current(current.c_str())))
        return 1;
    char exe_dir[1024];
    // Comes after the current folder, so a program started from inside another checkout uses that
    // checkout.
    if (resolve_host_exe_dir(exe_dir) && (walk_up_for_project_root(exe_dir) || try_dorvik_src_current(exe_dir)))
        return 1;
    return 0;
}

// The project's own BIOS back end is compiled from bios/ into every build, so a back end is always linked
// and generated BIOS sources are never needed.
int bios_backends_missing() { return 0; }

int kivrel_codegen_host_sources_missing(const CodegenHostConfig* config)
{
    // An unusable configuration or an unknown project answers 0, because without them there is
    // nothing a Generate could work on.
    if (!config_usable(config))
        return 0;
    // Only the pointer is kept, so the configuration has to stay alive for as long as the host is
    // used.
    g_cfg = config;
    if (!g_project_root[0] && !discover_project_root())
        return 0;
    char path[1104];
    const char* dispatch = field_or(config->dispatch_marker, "generated/SLUS_907.31_dispatch.c");
    if (!join_path(path, sizeof path, g_project_root, dispatch) || !is_file(path))
        return 1;
    return bios_backends_missing();
}

int absolutize_existing_file(char* out, size_t size, const char* name)
{
    if (!name || !*name)
        return 0;
    char candidates[3][1104];
    int count = 0;
    // The name as given comes first, which for a relative name means the current folder; then the
    // project root and the program's folder. All candidates are built before `out` is written.
    if (copy_text(candidates[count], sizeof candidates[count], name))
        count++;
    // The root is only put in front of relative names; the last tests also exclude a leading
    // backslash and a drive letter such as "C:".
    if (!codegen_host_path_is_absolute(name) && !is_separator(name[0]) && !(name[0] && name[1] == ':') &&
        g_project_root[0] && join_path(candidates[count], sizeof candidates[count], g_project_root, name))
        count++;
    char exe_dir[1104];
    if (g_exe_path[0] && host_path_folder(exe_dir, sizeof exe_dir, g_exe_path) &&
        join_path(candidates[count], sizeof candidates[count], exe_dir, name))
        count++;
    for (int i = 0; i < count; i++) {
        if (!is_file(candidates[i]))
            continue;
        std::error_code ec;
        const std::string full = fs::absolute(candidates[i], ec).lexically_normal().string();
        // The first existing candidate settles the answer: if its full path does not fit, the
        // result is 0 and the later ones are not tried.
        return copy_text(out, size, ec ? candidates[i] : full.c_str()) ? 1 : 0;
    }
    return 0;
}

int write_line_file(const char* path, const char* value)
{
    if (!path || !*path)
        return 0;
    if (!value || !*value) {
        std::error_code ec;
        fs::remove(path, ec);
        // Removing a file that is not there sets no error, so clearing a value twice succeeds both
        // times.
        return ec ? 0 : 1;
    }
    std::string line(value);
    line += '\n';
    return psx::atomic_write_file(path, line) ? 1 : 0;
}

int write_sidecar_near_exe(const char* exe_path, const char* name, const char* value)
{
    char folder[1104], path[1104];
    if (!host_path_folder(folder, sizeof folder, exe_path) || !join_path(path, sizeof path, folder, name))
        return 0;
    return write_line_file(path, value);
}

int host_is_file(const char* path) { return path && *path && is_file(path) ? 1 : 0; }

int host_is_dir(const char* path)
{
    std::error_code ec;
    return path && *path && fs::is_directory(path, ec) ? 1 : 0;
}

void host_copy_cut(char* out, size_t size, const char* text)
{
    if (out && size > 0)
        std::snprintf(out, size, "%s", text ? text : "");
}

std::string host_first_line(const char* path, size_t limit)
{
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return {};
    std::string line;
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n')
        if (line.size() < limit)
            line += static_cast<char>(c);
    std::fclose(file);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.pop_back();
    return line;
}

void host_say(char* message, int size, const char* text)
{
    if (message && size > 0)
        std::snprintf(message, static_cast<size_t>(size), "%s", text ? text : "");
}

void host_json_str(const char* text)
{
    std::fputc('"', stdout);
    for (const char* p = text ? text : ""; *p; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\')
            std::printf("\\%c", c);
        else if (c < 0x20)
            std::printf("\\u%04X", c);
        else
            std::fputc(c, stdout);
    }
    std::fputc('"', stdout);
}

void kivrel_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc, char** argv)
{
    // Starts at 1 to pass over the program's name. run_selfcheck does not return, so the first
    // match ends the process; without the option this call does nothing.
    for (int i = 1; i < argc; i++)
        if (argv[i] && std::strcmp(argv[i], "--setup-selfcheck") == 0)
            run_selfcheck(config);
}

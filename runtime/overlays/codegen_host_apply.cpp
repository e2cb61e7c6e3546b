// The launcher's hand-over: before the launcher opens, the host fills the game-info record with its set-up
// jobs, texts and flags; after the launcher closed for a relaunch, it keeps the choices once more and
// starts the rebuild script or the program itself, then ends this process.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/env.h"
#include "launcher/launcher_records.h"
#include "overlays/codegen_host.h"
#include "overlays/codegen_host_install.h"
#include "overlays/codegen_host_paths.h"
#include "overlays/codegen_host_python.h"
#include "overlays/codegen_host_rebuild.h"
#include "overlays/codegen_host_setup.h"
#include "overlays/codegen_host_state.h"
#include "overlays/codegen_host_toolchain.h"
#include "platform/process.h"

namespace fs = std::filesystem;

// The apply call resolves one place after another into shared globals: the project root, the
// generator, the game's config file, the build folder and the program. Each step reads what the
// one before stored, so their order cannot change. When a step fails, the call returns early or
// offers less, so the record's flags and entries tell the launcher how far it came. The functions
// put into the record run later, so the globals and the disc roster must outlive the call. The
// relaunch call reads the same globals to decide where the set-up files go, and it leaves the
// process on every path.
int (*g_codegen_host_relaunch_path)(char* buffer, int size) = nullptr;

namespace {

// Static because the record keeps a pointer to this array, and each entry points on into
// g_disc_paths. Its eight places match the limit in add_disc, so the loop that fills it cannot run
// past the end.
TrenloLauncherCDisc s_disc_roster[8];

// An empty text counts as unset, just like null, so a descriptor may leave a field as "" and still
// get the fallback.
const char* field_or(const char* value, const char* fallback) { return value && *value ? value : fallback; }

// A name the build publishes for its program: a plain file name, never a path.
bool plain_program_name(const std::string& name)
{
    // "." and ".." pass the character test below but name a folder, so they are refused by hand.
    if (name.empty() || name == "." || name == "..")
        return false;
    // With no slash, backslash or colon allowed, the joined path cannot leave the build folder.
    // The cast matters because isalnum is undefined for a negative char, which bytes above 127 can
    // be.
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

// "/x", "\x" and "C:x" count as full paths. Testing path[0] before path[1] keeps an empty text
// from being read past its end.
bool path_is_relative(const char* path) { return !(path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':')); }

void add_disc(const std::string& entry)
{
    // A slot holds 1024 bytes, so 1023 characters and the terminator are the longest entry that
    // fits. A refused entry is passed over without a message and takes no number: if the second of
    // three is refused, the third becomes disc 2.
    if (g_num_discs >= 8 || entry.empty() || entry.size() >= 1024)
        return;
    char* slot = g_disc_paths[g_num_discs];
    if (path_is_relative(entry.c_str())) {
        // A failed join returns before the count goes up, so the next entry reuses this slot.
        if (!join_path(slot, 1024, g_project_root, entry.c_str()))
            return;
    } else {
        host_copy_cut(slot, 1024, entry.c_str());
    }
    g_num_discs++;
}

// The launcher's adapters: its record passes sizes as int.
int launcher_toolchain_is_ready() { return host_toolchain_is_ready() ? 1 : 0; }

// A negative capacity becomes 0 here, since converting it straight to size_t would turn it into a
// huge buffer size.
int launcher_toolchain_ensure(int mode, const char* zip_path, char* message, int message_capacity,
                              TrenloLauncherCProgressFn progress, void* context)
{
    return host_ensure_toolchain_with_progress(
        mode, zip_path, message, message_capacity > 0 ? static_cast<size_t>(message_capacity) : 0, progress, context);
}

int launcher_toolchain_update(char* installed, int installed_capacity, char* newest, int newest_capacity)
{
    return host_toolchain_update_available(installed,
                                           installed_capacity > 0 ? static_cast<size_t>(installed_capacity) : 0, newest,
                                           newest_capacity > 0 ? static_cast<size_t>(newest_capacity) : 0);
}

bool force_setup_requested(const CodegenHostConfig* config)
{
    // Only the first character decides: "1" and "yes" force the set-up, while an unset or empty
    // value, "0" and "01" do not.
    const char* value = psx_env_value(field_or(config->force_setup_env, "KIVREL_FORCE_SETUP"));
    return value && *value && value[0] != '0';
}

void raise_setup_flags(TrenloLauncherCGameInfo* info)
{
    info->setup_required = 1;
    info->build_required = 1;
}

void reset_host_state(const CodegenHostConfig* config)
{
    // The descriptor is kept by pointer and not copied, so it must stay alive for as long as g_cfg
    // is read.
    g_cfg = config;
    g_ready = 0;
    g_relaunch_is_helper = 0;
    g_project_root[0] = g_cli_path[0] = g_game_toml[0] = g_python[0] = g_cmake[0] = '\0';
    g_build_dir[0] = g_exe_path[0] = g_helper_path[0] = '\0';
    g_toolchain_bin[0] = g_cli_toolchain_bin[0] = '\0';
    g_num_discs = 0;
    std::memset(g_disc_paths, 0, sizeof g_disc_paths);
    host_copy_cut(g_display, sizeof g_display, field_or(config->display_name, "Game"));
    // These two are copied without a fallback because the apply call has already turned away a
    // null or empty target and base name.
    host_copy_cut(g_cmake_target, sizeof g_cmake_target, config->cmake_target);
    host_copy_cut(g_exe_basename, sizeof g_exe_basename, config->exe_basename);
}

// A set-up file beside `anchor`, in the current folder and in the project root.
void write_relaunch_file(const char* anchor, const char* name, const char* value)
{
    write_sidecar_near_exe(anchor, name, value);
    write_line_file(name, value);
    char path[1200];
    if (g_project_root[0] && join_path(path, sizeof path, g_project_root, name))
        write_line_file(path, value);
}

}  // namespace

// Scans line by line for the `discs` array of the [game] table and nothing else of the format. The
// array may span lines: in_array stays set until a "]" is met. `discs = ["a.cue", "b.cue"]` gives
// 2, with relative entries joined to g_project_root, which must therefore be known first. A file
// that cannot be opened gives 0, and one that ends inside the array gives what was read so far.
int codegen_host_scan_disc_list(const char* toml_path)
{
    g_num_discs = 0;
    std::memset(g_disc_paths, 0, sizeof g_disc_paths);
    FILE* file = toml_path ? std::fopen(toml_path, "rb") : nullptr;
    if (!file)
        return 0;
    bool in_game = false, in_array = false;
    char line[1600];
    while (std::fgets(line, sizeof line, file)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (!in_array) {
            if (*p == '\0' || *p == '\n' || *p == '\r' || *p == '#')
                continue;
            if (*p == '[') {
                // Every other table header, "[game.extra]" included, clears the flag, so a `discs`
                // key of another table is not taken.
                in_game = std::strncmp(p, "[game]", 6) == 0;
                continue;
            }
            if (!in_game || std::strncmp(p, "discs", 5) != 0)
                continue;
            // Only blanks may stand between the key and "=", which rules out longer keys such as
            // "discs_old".
            const char* q = p + 5;
            while (*q == ' ' || *q == '\t')
                q++;
            if (*q != '=')
                continue;
            in_array = true;
            p = q + 1;
        }
        // A "#" ends the line only outside quotes. A quoted entry is jumped over whole, so "Disc
        // #1.cue" and a name holding "]" survive.
        while (*p && *p != '\n' && *p != '#') {
            if (*p == ']') {
                std::fclose(file);
                return g_num_discs;
            }
            if (*p != '"') {
                p++;
                continue;
            }
            const char* end = std::strchr(p + 1, '"');
            if (!end)
                break;  // an unterminated text: the array goes on on the next line
            add_disc(std::string(p + 1, end));
            p = end + 1;
        }
    }
    std::fclose(file);
    return g_num_discs;
}

// Chooses the folder in three steps: the environment's, then the first candidate that exists, then
// a default that need not exist yet. Returns 0 when the path is too long, and the launcher is then
// offered generation without a rebuild.
int codegen_host_resolve_build_dir(const CodegenHostConfig* config)
{
    g_build_dir[0] = '\0';
    const char* named = psx_env_value(field_or(config->build_dir_env, "KIVREL_BUILD_DIR"));
    if (named && *named) {
        // A full path: the rebuild script runs from the project root and starts the program by its path.
        std::error_code ec;
        // lexically_normal works on the text alone, so the folder need not exist: "out/../b" under
        // /p becomes "/p/b". If the current folder cannot be read, the name is used as given.
        const std::string full = fs::absolute(named, ec).lexically_normal().string();
        const std::string folder = ec ? std::string(named) : full;
        host_copy_cut(g_build_dir, sizeof g_build_dir, folder.c_str());
        return folder.size() < 1100;
    }
    char path[1200];
    // The order decides when several exist: with no configured name and both build-release and
    // build-ci present, build-release is taken.
    for (const char* name : {field_or(config->build_dir_name, "build"), "build-release", "build", "build-ci"})
        if (join_path(path, sizeof path, g_project_root, name) && host_is_dir(path) && std::strlen(path) < 1100) {
            host_copy_cut(g_build_dir, sizeof g_build_dir, path);
            return 1;
        }
    // None of the candidates exists, so this names the folder a build would create.
    if (!join_path(path, 1100, g_project_root, field_or(config->build_dir_name, "build-release")))
        return 0;
    host_copy_cut(g_build_dir, sizeof g_build_dir, path);
    return 1;
}

// Needs g_build_dir, so it runs after the build folder is resolved. It builds the path without
// checking that the program exists, since it may not have been built yet. With target "game" and a
// file kivrel_exe_name-game.txt reading "Game-1.2", the path ends in "Game-1.2" plus the
// platform's suffix.
int codegen_host_resolve_exe_path(const CodegenHostConfig* config)
{
    g_exe_path[0] = '\0';
    std::string name = config->exe_basename;
    if (config->cmake_target && *config->cmake_target) {
        char file_name[300], path[1400];
        std::snprintf(file_name, sizeof file_name, "kivrel_exe_name-%s.txt", config->cmake_target);
        if (join_path(path, sizeof path, g_build_dir, file_name)) {
            const std::string published = host_first_line(path, 255);
            // Only a plain file name can name the program; anything else keeps the base name.
            if (plain_program_name(published))
                name = published;
            else if (!published.empty())
                std::fprintf(stderr, "kivrel-codegen: ignoring the published program name %s in %s\n",
                             published.c_str(), path);
        }
    }
    char exe_name[300];
    std::snprintf(exe_name, sizeof exe_name, "%s%s", name.c_str(), kCodegenHostExeSuffix);
    return join_path(g_exe_path, sizeof g_exe_path, g_build_dir, exe_name);
}

int kivrel_codegen_host_apply(TrenloLauncherCGameInfo* info, const CodegenHostConfig* config)
{
    // Without a target and a base name nothing could be rebuilt or started, so the record is left
    // untouched.
    if (!info || !config || !config->cmake_target || !*config->cmake_target || !config->exe_basename ||
        !*config->exe_basename)
        return 0;
    reset_host_state(config);
    // Read before the project is looked for, so a forced set-up is still flagged when no project
    // root or generator is found.
    const bool forced = force_setup_requested(config);
    info->build_tools_host = 1;
    if (!discover_project_root()) {
        if (forced)
            raise_setup_flags(info);
        return 0;
    }
    if (!resolve_cli_path(g_project_root, g_cli_path)) {
        if (forced || kivrel_codegen_host_sources_missing(config))
            raise_setup_flags(info);
        return 0;
    }
    if (!join_path(g_game_toml, sizeof g_game_toml, g_project_root, field_or(config->config_file, "game.toml")) ||
        !host_is_file(g_game_toml)) {
        g_game_toml[0] = '\0';
        return 0;
    }
    g_ready = 1;
    // Neither result is tested: a missing toolchain or Python does not keep the set-up from being
    // offered.
    activate_toolchain_path();
    find_python();

    info->persist_setup = host_persist_setup;
    info->persist_user = nullptr;

    // A game of one disc gets no roster. The entries are numbered from 1 in the order of the file.
    if (codegen_host_scan_disc_list(g_game_toml) >= 2) {
        for (int i = 0; i < g_num_discs; i++)
            s_disc_roster[i] = TrenloLauncherCDisc{i + 1, 0, nullptr, g_disc_paths[i]};
        info->discs = s_disc_roster;
        info->disc_count = g_num_discs;
        info->persist_setup_discs = host_persist_setup_discs;
    }

    info->generate_available = 1;
    info->generate_title = "Generate BIOS + game C & rebuild";
    info->generate_busy_text = "Generating BIOS + game sources\u2026";
    info->generate_done_text = "Sources ready \u2014 building\u2026";
    info->generate = host_prepare_generate;

    // The && keeps the order: the program's path is built from the build folder that the first
    // call stores.
    const bool rebuild_mode = codegen_host_resolve_build_dir(config) && codegen_host_resolve_exe_path(config);
    if (rebuild_mode) {
        info->generate_button = "Generate & rebuild\u2026";
        info->generate_note = field_or(config->rebuild_hint,
                                       "Uses your disc with the local kivrel SDK to regenerate generated/, then quits "
                                       "and rebuilds via a helper so the running .exe is not locked.");
        info->rebuild = host_rebuild_game;
        info->rebuild_after_generate = 1;
        info->restart_after_build = 1;
        info->rebuild_busy_text = "Scheduling rebuild\u2026";
        info->rebuild_done_text = "Exiting for Windows rebuild \u2014 a console will finish the build\u2026";
        info->toolchain_available = 1;
        info->toolchain_is_ready = launcher_toolchain_is_ready;
        info->toolchain_ensure = launcher_toolchain_ensure;
        // Called now, so the record holds an answer and not a function to ask later.
        info->toolchain_pack_offered = host_toolchain_pack_offered();
        info->toolchain_update_available = launcher_toolchain_update;
        info->toolchain_repair_note = host_toolchain_repair_note;
        info->pgo_optimize = host_pgo_optimize;
        info->pgo_busy_text = "Scheduling FMV PGO optimize\u2026";
        info->pgo_done_text = "Exiting for Windows PGO train + rebuild\u2026";
    } else {
        info->generate_button = "Generate sources\u2026";
        info->generate_note = field_or(config->generate_only_hint,
                                       "Regenerates generated/ with the local kivrel SDK. Build dir could not be "
                                       "resolved \u2014 rebuild manually, then relaunch.");
        // Replaces the "building" text set above, because no rebuild follows in this mode.
        info->generate_done_text = "Sources generated. Rebuild manually, then relaunch.";
    }
    info->persist_setup = host_persist_setup;
    info->persist_user = nullptr;

    if (kivrel_codegen_host_sources_missing(config) || forced) {
        raise_setup_flags(info);
        if (!forced) {
            // A forced set-up keeps the usual note, and so does a null answer here.
            const char* note = host_loop_breaker_note();
            if (note)
                info->generate_note = note;
        }
    } else {
        host_clear_generate_stamp();
    }
    return 0;
}

void kivrel_codegen_host_relaunch_or_exit(const char* disc_path)
{
    char relaunch[512] = "";
    // An empty slot, an answer of 0 and an empty path all end the process with code 1 before any
    // set-up file is written.
    if (!g_codegen_host_relaunch_path || !g_codegen_host_relaunch_path(relaunch, sizeof relaunch) || !relaunch[0]) {
        std::fprintf(stderr, "kivrel-codegen: relaunch requested but no path\n");
        platform_exit(1);
    }
    // The resolved program is preferred because the relaunch path may be the rebuild script, which
    // need not lie beside it.
    const char* anchor = g_exe_path[0] ? g_exe_path : relaunch;
    if (disc_path && *disc_path)
        write_relaunch_file(anchor, "disc.cfg", disc_path);

    // The BIOS comes from the first of three sources: the wizard's file if it exists, then an
    // explicit choice without a usable file, which means the built-in one, then whatever an
    // earlier bios.cfg names.
    char bios[1100] = "";
    if (g_wizard_bios[0] && absolutize_existing_file(bios, sizeof bios, g_wizard_bios)) {
        // the wizard's own file
    } else if (g_wizard_bios_explicit) {
        // The built-in BIOS: no "bios.cfg" may name another one at the next start.
        write_relaunch_file(anchor, "bios.cfg", "");
        char path[1200];
        if (g_build_dir[0] && join_path(path, sizeof path, g_build_dir, "bios.cfg"))
            write_line_file(path, "");
        bios[0] = '\0';
    } else {
        std::string named = host_first_line("bios.cfg", 1100);
        char path[1200];
        // The project root's file is read only when the current folder's gave no name. A name that
        // leads to no file does not fall through to it.
        if (named.empty() && g_project_root[0] && join_path(path, sizeof path, g_project_root, "bios.cfg"))
            named = host_first_line(path, 1100);
        if (named.empty() || !absolutize_existing_file(bios, sizeof bios, named.c_str()))
            bios[0] = '\0';
    }
    // Writes the full path everywhere, so the choice holds whichever folder the next start runs
    // from. With no BIOS found, the existing files stay as they are.
    if (bios[0]) {
        host_copy_cut(g_wizard_bios, sizeof g_wizard_bios, bios);
        write_relaunch_file(anchor, "bios.cfg", bios);
    }

    std::string error;
    long pid;
    // The helper is a shell script, so sh runs it. Otherwise the path is the program itself, told
    // to open its launcher.
    if (g_relaunch_is_helper) {
        std::fprintf(stderr, "kivrel-codegen: starting deferred rebuild helper\n");
        pid = platform_spawn_detached("/bin/sh", {"sh", relaunch}, &error, g_project_root);
    } else {
        std::fprintf(stderr, "kivrel-codegen: relaunching %s\n", relaunch);
        pid = platform_spawn_detached(relaunch, {relaunch, "--launcher"}, &error, g_project_root);
    }
    if (pid < 0) {
        std::fprintf(stderr, "kivrel-codegen: CreateProcess failed\n");
        platform_exit(1);
    }
    // This process ends only once the child has started, which frees the program file for the
    // rebuild.
    platform_exit(0);
}

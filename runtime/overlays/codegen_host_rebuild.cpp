// The deferred rebuild script and the launcher's rebuild and PGO jobs that write it.
#include "overlays/codegen_host_rebuild.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "overlays/codegen_host_python.h"
#include "overlays/codegen_host_setup.h"
#include "overlays/codegen_host_state.h"
#include "overlays/codegen_host_toolchain.h"
#include "platform/atomic_file.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

// Rebuilds the game after it has exited, by way of a shell script, since the running program is
// what gets replaced. host_rebuild_game_ex checks the preconditions, makes the toolchain and
// Python ready, writes the script into the build folder and sets g_relaunch_is_helper. The script
// text is a block of quoted variables taken from the host's shared state, followed by three fixed
// parts: wait and toolchain check, rebuild or PGO rebuild, and start. The fixed parts read only
// those variables, so a new value has to be added in host_rebuild_script_text first.
constexpr const char* kScriptName = "trenlo_deferred_rebuild.sh";

// Writes one NAME='value' line. The name goes in as it is and must be a valid shell name; the
// value is quoted, so spaces, "$" and backquotes in a path stay plain text.
void add_variable(std::string& script, const char* name, const char* value)
{
    script += name;
    script += '=';
    script += host_sh_quote(value);
    script += '\n';
}

// After the variables: the wait, the toolchain, the rebuild, and the start of the new program. The
// published name is taken only as a plain file name in the build folder, and the program is started by
// its full path, so neither the name file nor a folder name can run anything else.
constexpr const char* kWaitAndToolchain =
    // Every line the script says goes to its output and to the log beside it, which also keeps what the
    // generator's commands print: started from the desktop, the script has no terminal to show it in.
    "LOG=$BUILD_DIR/trenlo_deferred_rebuild.log\n"
    ": > \"$LOG\" 2>/dev/null\n"
    "note() {\n"
    "    printf '%s\\n' \"$*\"\n"
    "    printf '%s\\n' \"$*\" >> \"$LOG\" 2>/dev/null\n"
    "}\n"
    "game_running() {\n"
    "    case $PARENT_PID in '' | 0 | *[!0-9]*) return 1 ;; esac\n"
    "    kill -0 \"$PARENT_PID\" 2>/dev/null || return 1\n"
    "    [ -r \"/proc/$PARENT_PID/stat\" ] || return 0\n"
    "    state=$(sed 's/^.*) //' \"/proc/$PARENT_PID/stat\" 2>/dev/null | cut -c1)\n"
    "    [ \"$state\" != Z ]\n"
    "}\n"
    "note \"Waiting for $GAME_DISPLAY to exit...\"\n"
    "while game_running; do\n"
    "    sleep 0.25 2>/dev/null || sleep 1\n"
    "done\n"
    "note \"Ensuring toolchain...\"\n"
    "cd \"$ROOT\" || exit 1\n"
    "if [ -n \"$TC_BIN\" ]; then\n"
    "    PATH=$TC_BIN:$PATH\n"
    "    export PATH\n"
    "fi\n"
    "if ! \"$PYTHON\" \"$CLI\" ensure-toolchain --project-root \"$ROOT\" >> \"$LOG\" 2>&1; then\n"
    "    note \"\"\n"
    "    note \"Toolchain missing. Download cmake-clang-v1 or set\"\n"
    "    note \"DORVIK_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild.\"\n"
    "    note \"The toolchain check's output: $LOG\"\n"
    "    exit 1\n"
    "fi\n";

// The generator's command has to stay the last one here, because kStart begins by testing its exit
// status in $?. A command added after it, even a note, would hide a failed build.
constexpr const char* kRebuild =
    "note \"Building...\"\n"
    "\"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir \"$BUILD_DIR\" "
    "--target \"$TARGET\" --exe-basename \"$EXE_BASE\" --no-pgo --prune-after build-intermediates >> \"$LOG\" 2>&1\n";

// The same rule about the last command holds here. This variant also reads DISC, which
// host_rebuild_script_text sets for a PGO run with a disc path.
constexpr const char* kPgoRebuild =
    "note \"PGO optimize (instrument + train + rebuild)...\"\n"
    "\"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir \"$BUILD_DIR\" "
    "--target \"$TARGET\" --exe-basename \"$EXE_BASE\" --disc \"$DISC\" --force-pgo --pgo-video >> \"$LOG\" 2>&1\n";

// A published name such as "game-2" replaces $EXE when that file exists in the build folder;
// "../x" contains a slash and ends the script with a message. With no name file, or a name whose
// file is absent, $EXE is started. The marker is tested before the start because a program without
// its generated code would open setup again. exec puts the game in the shell's place, so nothing
// after it runs.
constexpr const char* kStart =
    "if [ $? -ne 0 ]; then\n"
    "    note \"\"\n"
    "    note \"Build failed. Fix the errors above, then rebuild manually.\"\n"
    "    note \"The build's output: $LOG\"\n"
    "    exit 1\n"
    "fi\n"
    "EXE_FINAL=$EXE\n"
    "NAME_FILE=$BUILD_DIR/kivrel_exe_name-$TARGET.txt\n"
    "if [ -f \"$NAME_FILE\" ]; then\n"
    "    PUBLISHED=\n"
    "    IFS= read -r PUBLISHED < \"$NAME_FILE\"\n"
    "    PUBLISHED=$(printf '%s' \"$PUBLISHED\" | tr -d '\\r')\n"
    "    case $PUBLISHED in\n"
    "    '' | . | .. | *[!A-Za-z0-9._-]*)\n"
    "        note \"\"\n"
    "        note \"The build's name file $NAME_FILE names no program that can be started: $PUBLISHED\"\n"
    "        exit 1\n"
    "        ;;\n"
    "    esac\n"
    "    if [ -f \"$BUILD_DIR/$PUBLISHED\" ]; then\n"
    "        EXE_FINAL=$BUILD_DIR/$PUBLISHED\n"
    "    fi\n"
    "fi\n"
    "if [ -n \"$GEN_MARKER\" ] && [ ! -f \"$GEN_MARKER\" ]; then\n"
    "    note \"\"\n"
    "    note \"Build finished but the generated game code is missing:\"\n"
    "    note \"  $GEN_MARKER\"\n"
    "    note \"Launching now would reopen setup in a loop. Please report\"\n"
    "    note \"this to the port maintainer: the boot-EXE name in\"\n"
    "    note \"game.toml disagrees with GEN_MARKER in CMakeLists.txt.\"\n"
    "    exit 1\n"
    "fi\n"
    "if [ ! -f \"$EXE_FINAL\" ] || [ ! -x \"$EXE_FINAL\" ]; then\n"
    "    note \"\"\n"
    "    note \"Build finished but the game executable is missing:\"\n"
    "    note \"  $EXE_FINAL\"\n"
    "    exit 1\n"
    "fi\n"
    "note \"Starting $GAME_DISPLAY...\"\n"
    "cd \"$ROOT\" || exit 1\n"
    "exec \"$EXE_FINAL\" --launcher\n";

}  // namespace

// Between single quotes the shell takes every character literally except the single quote itself,
// which is written by closing the quotes, adding an escaped quote and opening them again: it's
// becomes 'it'\''s'. Null and empty text both give '', so an assignment always has a value.
std::string host_sh_quote(const char* value)
{
    std::string out = "'";
    for (const char* p = value ? value : ""; *p; p++) {
        if (*p == '\'')
            out += "'\\''";
        else
            out += *p;
    }
    out += '\'';
    return out;
}

// Reads the globals as they stand at the call, so the paths, the toolchain and g_python must be
// settled before it. It writes no file itself.
std::string host_rebuild_script_text(int pgo, const char* disc_path, long parent_pid)
{
    std::string script = "#!/bin/sh\n";
    script += "# ";
    for (const char* p = g_display; *p; p++)
        script += *p == '\n' || *p == '\r' ? ' ' : *p;  // a comment ends at a line end
    script += pgo ? " - PGO optimize\n" : " - rebuilding\n";
    char pid[32];
    std::snprintf(pid, sizeof pid, "%ld", parent_pid);
    add_variable(script, "PARENT_PID", pid);
    add_variable(script, "PYTHON", g_python);
    add_variable(script, "CLI", g_cli_path);
    add_variable(script, "ROOT", g_project_root);
    add_variable(script, "CONFIG", g_game_toml);
    add_variable(script, "BUILD_DIR", g_build_dir);
    add_variable(script, "TARGET", g_cmake_target);
    add_variable(script, "EXE_BASE", g_exe_basename);
    add_variable(script, "EXE", g_exe_path);
    // Not DISPLAY: the new program needs the desktop's own display variable.
    add_variable(script, "GAME_DISPLAY", g_display);
    char marker[1200];
    // A marker set in the configuration wins over the default, and both are taken relative to the
    // project root. When the joined path does not fit, GEN_MARKER is empty and the script skips
    // that test.
    const char* field = g_cfg && g_cfg->dispatch_marker && *g_cfg->dispatch_marker ? g_cfg->dispatch_marker
                                                                                   : "generated/SLUS_907.31_dispatch.c";
    add_variable(script, "GEN_MARKER", join_path(marker, sizeof marker, g_project_root, field) ? marker : "");
    if (pgo && disc_path && *disc_path)
        add_variable(script, "DISC", disc_path);
    if (g_toolchain_bin[0])
        add_variable(script, "TC_BIN", g_toolchain_bin);
    else
        script += "TC_BIN=\n";  // an inherited TC_BIN must not change PATH either
    // The wait comes before anything that touches the build. A parent id that is empty, 0 or not a
    // number counts as gone; kill -0 with 0 would address the script's own process group and
    // succeed for ever. A zombie still answers kill -0, so its state letter is read after the last
    // ") " in its stat line, as the program's name may hold brackets: "812 (a) b) Z 1" gives Z and
    // ends the wait.
    script += kWaitAndToolchain;
    script += pgo ? kPgoRebuild : kRebuild;
    script += kStart;
    return script;
}

int host_rebuild_game(const char* disc_path, char* output, int output_size, char* message, int message_size,
                      CodegenHostProgressFn progress, void* context)
{
    return host_rebuild_game_ex(disc_path, 0, output, output_size, message, message_size, progress, context);
}

int host_pgo_optimize(const char* disc_path, char* output, int output_size, char* message, int message_size,
                      CodegenHostProgressFn progress, void* context)
{
    return host_rebuild_game_ex(disc_path, 1, output, output_size, message, message_size, progress, context);
}

int host_rebuild_game_ex(const char* disc_path, int pgo, char* output, int output_size, char* message, int message_size,
                         CodegenHostProgressFn progress, void* context)
{
    // Cleared before the first check and set only once the script is written, so a failed attempt
    // cannot leave an earlier run's flag standing.
    g_relaunch_is_helper = 0;
    char text[1400];
    if (!g_ready || !g_build_dir[0]) {
        host_say(message, message_size, "CMake build environment is not available.");
        return 0;
    }
    // Only a PGO run needs the generated sources and a disc, which the script passes on as --disc.
    // A plain rebuild ignores disc_path.
    if (pgo) {
        if (kivrel_codegen_host_sources_missing(g_cfg)) {
            host_say(message, message_size,
                     "Generated game C is missing \u2014 finish Generate & rebuild in the setup wizard first.");
            return 0;
        }
        if (!host_is_file(disc_path)) {
            host_say(message, message_size, "Select a playable disc image before optimizing FMV.");
            return 0;
        }
    }
    // Must come before the script text is built, which copies g_python and g_toolchain_bin. On
    // failure the message is the one this call left.
    if (!host_ensure_toolchain_and_python(message, message_size, progress, context))
        return 0;
    host_progress_to(progress, context, 0.40f,
                     pgo ? "Scheduling Windows PGO optimize after exit\u2026"
                         : "Scheduling Windows rebuild after exit\u2026");
    if (!join_path(g_helper_path, 1100, g_build_dir, kScriptName)) {
        host_say(message, message_size, "Failed to form helper path.");
        return 0;
    }
    // The folder has to exist before the script is written into it; the script's log goes there
    // too.
    if (!mkdir_p(g_build_dir)) {
        std::snprintf(text, sizeof text, "Failed to create build dir: %s", g_build_dir);
        host_say(message, message_size, text);
        return 0;
    }
    // This process's own id is passed, so the script waits for the host itself to exit.
    const std::string script = host_rebuild_script_text(pgo, disc_path, platform_process_id());
    if (!psx::atomic_write_file(g_helper_path, script)) {
        std::snprintf(text, sizeof text, "Failed to write rebuild helper: %s", g_helper_path);
        host_say(message, message_size, text);
        return 0;
    }
    g_relaunch_is_helper = 1;
    // The caller's copy of the path is optional and is cut to output_size; g_helper_path keeps it
    // whole.
    if (output && output_size > 0)
        std::snprintf(output, static_cast<size_t>(output_size), "%s", g_helper_path);
    host_progress_to(progress, context, 1.0f,
                     pgo ? "Exiting so Windows can run PGO train + rebuild\u2026"
                         : "Exiting so Windows can rebuild safely\u2026");
    return 1;
}

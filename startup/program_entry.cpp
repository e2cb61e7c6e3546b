#include "startup/program_entry.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/env.h"
#include "core/host_services.h"
#include "execution/crash_report.h"
#include "execution/game_text.h"
#include "frontend/present/builtin_plugins.h"
#include "launcher/boot_timing.h"
#include "launcher/relaunch_path.h"
#include "mods/mod_plugin_audit.h"
#include "mods/mod_plugin_registry.h"
#include "netplay/netplay.h"
#include "overlays/codegen_host.h"
#include "platform/crash_signals.h"
#include "platform/host_paths.h"
#include "platform/install_paths.h"
#include "platform/kept_files.h"
#include "startup/apply_game_config.h"
#include "startup/command_line.h"
#include "startup/console_services.h"
#include "startup/entry_state.h"
#include "startup/launcher_run.h"
#include "startup/notice.h"
#include "startup/overlay_worker.h"
#include "startup/regional.h"
#include "startup/run_state.h"
#include "startup/session.h"
#include "startup/session_disc.h"
#include "startup/session_end.h"
#include "startup/settings_overrides.h"

namespace fs = std::filesystem;

namespace {

bool exists_any(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(fs::status(p, ec)) && !ec;
}

fs::path made_absolute(const fs::path& p)
{
    std::error_code ec;
    fs::path abs = KivrelV4::host_absolute(p, ec);
    return ec ? p : abs;
}

bool is_project_root(const fs::path& folder)
{
    for (const char* marker : {".git", ".gitignore", "CMakeLists.txt"})
        if (exists_any(folder / marker))
            return true;
    return false;
}

}  // namespace

fs::path resolve_existing_runtime_path(const char* name, const char* argv0, UpwardSearch upward)
{
    if (!name || !name[0])
        return {};
    fs::path path(name);
    if (KivrelV4::host_path_is_absolute(path))
        return exists_any(path) ? made_absolute(path) : fs::path();
    fs::path base = exe_dir_from_argv(argv0);
    if (exists_any(base / path))
        return made_absolute(base / path);
    fs::path folder = find_upward(base, path);
    if (folder.empty())
        return {};
    if (upward == UpwardSearch::ProjectTreeOnly && !is_project_root(folder))
        return {};
    return made_absolute(folder / path);
}

namespace {

// main keeps one CPU context for the whole run.
CPUState s_cpu;

// The host refuses to pause while a netplay session runs.
int host_pause_refuse_netplay(const char*) { return psx_netplay_active(); }

// Which game.toml this run uses. Beside the executable, or where --game points;
// the folders above the executable count only in a source tree. A regional back end takes the one in its
// own folder.
std::string game_config_for(const StartupRun& run)
{
    if (!run.cli.game_path) {
        if (!KivrelV4::regional::profiles.empty())
            return (KivrelV4::regional::self.parent_path() / "game.toml").string();
        fs::path found = resolve_existing_runtime_path("game.toml", run.argv0, UpwardSearch::ProjectTreeOnly);
        return found.empty() ? std::string() : found.string();
    }
    const std::string& given = *run.cli.game_path;
    if (KivrelV4::host_path_is_absolute(given))
        return given;
    fs::path found = resolve_existing_runtime_path(given.c_str(), run.argv0, UpwardSearch::ProjectTreeOnly);
    return found.empty() ? given : found.string();
}

// The run's game.toml; false (exit code 1) when a regional back end has none in its folder.
bool choose_game_config(StartupRun& run)
{
    run.game_config_path = game_config_for(run);
    if (run.cli.game_path || KivrelV4::regional::profiles.empty())
        return true;
    std::error_code ec;
    if (fs::is_regular_file(run.game_config_path, ec))
        return true;
    std::fprintf(stderr, "Missing regional backend game.toml\n");
    run.exit_code = 1;
    return false;
}

// A SIGINT or SIGTERM that came while start-up waited (on the launcher, a dialog) ends the run here, on
// this thread, before the session is built: exit code 0, the exit handlers flush what start-up wrote.
bool signalled_before_the_session(StartupRun& run)
{
    if (!platform_soft_exit_claim())
        return false;
    run.exit_code = 0;
    return true;
}

// Settings, the mod runtime and the launcher decision; false ends the run with the exit code set.
bool before_the_session(StartupRun& run)
{
    apply_user_settings(run);
    if (!settle_writable_dir(run))
        return false;
    // A disc check reads and ends; it may run beside the game.
    if (!run.cli.launcher_disc_check && !lock_writable_dir(run))
        return false;
    arm_game_options(run);
    start_mod_runtime(run);
    if (run.run_overlay_cache) {
        run.overlay_worker.kept_dir = kept_file_path(run.argv0, "cache").parent_path();
        overlay_worker_start(run.overlay_worker);
    }
    if (run.cli.launcher_disc_check) {
        overlay_worker_join();
        launcher_disc_check(run);
        return false;
    }
    decide_launcher(run);
    if (!run_launcher(run))
        return false;
    const bool disc_chosen = choose_session_disc(run);
    // The worker's settings must be in place before the mods are committed.
    if (!overlay_worker_join()) {
        run.exit_code = 1;
        return false;
    }
    if (signalled_before_the_session(run))
        return false;
    if (!disc_chosen || !commit_session_mods(run))
        return false;
    run.exit_code = 1;
    if (!activate_session_mods(run, run.cli.netplay.enabled != 0))
        return false;
    run.exit_code = 0;
    apply_command_line_over_launcher(run);
    return true;
}

}  // namespace

const char* psx_build_identity() { return "4b656c766172696f6e2d737461727475702d73657373696f6e2d303030303031"; }

int run_mod_plugin_audit(int argc, char** argv, int option_index)
{
    std::vector<std::string> folders;
    for (int i = option_index + 1; i < argc; i++) {
        if (argv[i][0] == '-' && argv[i][1] == '-')
            break;
        folders.emplace_back(argv[i]);
    }
    KivrelV4::ModPluginAudit audit = KivrelV4::mod_audit_registered_plugins(folders);
    std::vector<std::string> registered = KivrelV4::mod_registered_plugin_ids();
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n",
                static_cast<size_t>(audit.manifests), audit.declared.size(), registered.size());
    for (const std::string& e : audit.errors)
        std::printf("  manifest error: %s\n", e.c_str());
    for (const std::string& id : audit.undeclared)
        std::printf("  UNDECLARED (can never run): %s\n", id.c_str());
    bool pass = !folders.empty() && audit.errors.empty() && audit.undeclared.empty();
    std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

namespace {

// start_session past the tables, which the caller has filled.
bool start_registered_session(StartupRun& run, OptionValueStore& store, int argc, char** argv, CPUState* cpu)
{
    run.argv0 = argc > 0 ? argv[0] : nullptr;
    run.argc = argc;
    run.argv = argv;
    psx_netplay_config_defaults(&run.cli.netplay);
    psx_netplay_apply_env(&run.cli.netplay);
    parse_command_line(argc, argv, run.cli, store);
    psx_env_report_unknown(environ, stderr);
    if (run.cli.help_env) {
        psx_env_write_list(stdout);
        run.exit_code = 0;
        return false;
    }
    if (run.cli.help) {
        std::fputs(command_line_usage(), stdout);
        run.exit_code = 0;
        return false;
    }
    g_session_video.headless = run.cli.headless;
    g_session_video.headless_opengl = run.cli.headless_opengl;
    g_hidden_window = run.cli.hidden_window;
    // Without a display SDL may still start a driver that shows nothing, and the run would go on
    // unseen at full speed: a run that needs a window says so at once instead.
    if (!g_session_video.headless && !run.cli.launcher_disc_check && !startup_display_usable()) {
        run.exit_code = 1;
        return false;
    }
    if (!run.cli.disc_path && !KivrelV4::regional::selected_disc.empty())
        run.cli.disc_path = KivrelV4::regional::selected_disc;
    run.exit_code = 0;

    if (!choose_game_config(run))
        return false;
    g_active_config_path = run.game_config_path.empty() ? nullptr : run.game_config_path.c_str();
    if (!run.game_config_path.empty() && !apply_game_config(run))
        return false;
    return before_the_session(run) && !signalled_before_the_session(run) && session_build(run, cpu);
}

}  // namespace

bool start_session(StartupRun& run, OptionValueStore& store, int argc, char** argv, CPUState* cpu)
{
    register_console_services();
    install_console_programs();
    return start_registered_session(run, store, argc, argv, cpu);
}

int kivrel_main(int argc, char** argv)
{
    register_console_services();
    install_console_programs();
    g_main_argc = argc;
    g_main_argv = argv;
    int regional = KivrelV4::regional::startup(argc, argv);
    if (regional >= 0)
        return regional;
    // Lines reach the terminal and the reports whole and in order, also when the process dies.
    static char s_stdout_buffer[512], s_stderr_buffer[512];
    std::setvbuf(stdout, s_stdout_buffer, _IOLBF, sizeof s_stdout_buffer);
    std::setvbuf(stderr, s_stderr_buffer, _IOLBF, sizeof s_stderr_buffer);
    std::fprintf(stderr, "kivrel: main() entered\n");
    std::fprintf(stderr, "kivrel: execution=%s identity=%s\n", "ENHANCED", psx_build_identity());
    std::fflush(stderr);
    launcher_boot_timing_mark("host:main_enter");
    psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);

    // The built-in plug-ins register from static initialisers; the audit and the session find them.
    builtin_plugins_keep_linked();
    for (int i = 1; i < argc; i++)
        if (!std::strcmp(argv[i], "--audit-mod-plugins"))
            return run_mod_plugin_audit(argc, argv, i);
    // The code-generation host is the console's and reaches the launcher's relaunch path through this slot.
    g_codegen_host_relaunch_path = trenlo_launcher_relaunch_exe;
    // "--setup-selfcheck" is answered here and ends the process; any other command line goes on.
    psx_game_codegen_forward_if_built(argc, argv);
    psx_crash_trace_install_handlers();
    launcher_boot_timing_mark("host:crash_handlers");

    StartupRun run;
    OptionValueStore store;
    // The tables were filled above, before the crash handlers' threads began: filled again now, they
    // would be written under the exit handlers that read them.
    if (!start_registered_session(run, store, argc, argv, &s_cpu))
        return run.exit_code;
    if (session_lobby_route_due())
        return session_end_for_lobby();
    if (session_launcher_route_due())
        return session_end_for_launcher(argc, argv);
    session_run_guest(&s_cpu);
    if (session_lobby_route_due())
        return session_end_for_lobby();
    if (session_launcher_route_due())
        return session_end_for_launcher(argc, argv);
    return session_end_normal(&s_cpu);
}

// The program's entry: the start-up sequence from the command line to the end of the session. main()
// only calls kivrel_main, so tests can run the whole path in a process of their own.
#pragma once

#include <filesystem>

struct CPUState;
struct OptionValueStore;
struct StartupRun;

// The process's exit code: 0 for a normal end, 1 for every start-up or session-build failure, the audit's
// result in --audit-mod-plugins mode.
int kivrel_main(int argc, char** argv);

// kivrel_main's phases from the command line to the built session (game.toml, the settings, the
// session's disc and mods, the session build into `cpu`), for the program and for tests that run a
// session in process. False when the run ends before the guest starts (--help, a failure), with
// run.exit_code set. `store` keeps the command line's values; it and `run` live as long as the session.
bool start_session(StartupRun& run, OptionValueStore& store, int argc, char** argv, CPUState* cpu);

// The build's identity: 64 lower-case hexadecimal digits; save states carry its first 32 bits.
const char* psx_build_identity();

// --audit-mod-plugins: audits the registered mod plug-ins against the manifests in the folders that
// follow the option (up to the next "--" argument); 0 for PASS, 1 for FAIL.
int run_mod_plugin_audit(int argc, char** argv, int option_index);

// Which folders above the executable's may hold a runtime file.
enum class UpwardSearch {
    Anywhere,         // the nearest folder at or above the executable folder that holds it
    ProjectTreeOnly,  // only a folder that is a source tree's root (".git", ".gitignore" or CMakeLists.txt)
};

// The absolute path of an existing file or folder that `name` denotes: an absolute name as it is; a
// relative one beside the executable, else in the nearest folder above that holds it. Empty when there
// is none (or for a null or empty name).
std::filesystem::path resolve_existing_runtime_path(const char* name, const char* argv0,
                                                    UpwardSearch upward = UpwardSearch::Anywhere);

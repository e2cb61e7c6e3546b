// The code-generation host's compiler toolchain: where its pack is, the pack in use and whether it is ready
// for a rebuild. A pack is a folder whose "bin" holds cmake (and the compilers), with its own Python in
// "python/bin/python3".
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

extern char g_tc_repair_note[320];      // what the last repair of the toolchain did, or empty
extern char g_toolchain_bin[1400];      // the active toolchain's bin folder
extern char g_cli_toolchain_bin[1400];  // the bin folder the generator reported or the host installed
extern char g_cmake[1400];              // the CMake the rebuild runs, or empty

// The environment the host's children start with: this process's, with these entries put in place of (or
// added to) its own. Activation fills it; this process's own environment is never changed.
struct CodegenHostChildEnv {
    std::vector<std::pair<std::string, std::string>> entries;  // name, value
};
extern CodegenHostChildEnv g_tc_child_env;

// The value a child sees for `name`: the record's, else this process's; null when neither has it.
const char* codegen_host_child_env_get(const char* name);
// Puts `name`=`value` into the record (replacing an earlier value).
void codegen_host_child_env_set(const char* name, const char* value);
// The whole environment of a child as "NAME=value" entries, with TMPDIR always named (the system's
// temporary folder when neither the record nor this process names one).
std::vector<std::string> codegen_host_child_envp();
// Runs `argv` (argv[0] the program's full path, no shell) with the children's environment for at most
// `timeout_ms`, passing what it writes to standard output (and standard error with `merge_stderr`; else
// that is read and dropped) to `on_output`, which stops the child by returning false. Returns 1 when the
// program could be started, with its exit status in `exit_code`: -2 when it was ended at the deadline, -3
// when `on_output` stopped it, 1 when the status cannot be read. A negative `timeout_ms` sets no limit;
// the child runs in `folder` when it is not empty.
int codegen_host_run_child(const std::vector<std::string>& argv, long timeout_ms, bool merge_stderr,
                           bool (*on_output)(void* context, const char* data, size_t length), void* context,
                           int* exit_code, const std::string& folder = "");
// Ends the whole process group of the child codegen_host_run_child runs now (the launcher's cancel of a
// job); nothing when none runs.
void codegen_host_cancel_child();
// codegen_host_run_child with the output read and dropped (its first 4,096 bytes kept in `output` when it
// is given).
int run_cmdline_wait(const std::vector<std::string>& argv, int* exit_code, long timeout_ms = 120000,
                     std::string* output = nullptr);

// The toolchain's bin folder into `out`: the one reported or installed, the folder named by
// DORVIK_TOOLCHAIN_DIR, KIVREL_TOOLCHAIN_DIR, TOOLCHAIN_DIR or ZUK_TOOLCHAIN_DIR (the first set), the
// project's stamp, the project's "toolchain" folder, then the shared cache. 1, or 0 when none holds cmake.
int resolve_toolchain_bin(char* out, size_t size);
// The bin folder of the pack in `dir` or in its first subfolder that is one (a version-named folder; not
// one whose name begins with "." or ends in ".broken"): 1 with it in `out`, or 0.
int resolve_toolchain_bin_under(const char* dir, char* out, size_t size);
// 1 when "bin/cmake" in `dir` is a file: `dir` is a pack's root.
int pack_root_has_cmake_direct(const char* dir);
// The root of the pack in `dir` into `out` (1,400 bytes): `dir` itself, else the folder one level down that
// holds the bin folder resolve_toolchain_bin_under finds. 1, or 0.
int unwrap_toolchain_pack_root(const char* dir, char* out);
// The folder `path` into `out` (1,400 bytes) when it is one: 1, or 0.
int resolve_existing_dir(const char* path, char* out);
// The shared cache of packs ($XDG_CACHE_HOME/kivrel/toolchain, else ~/.cache/kivrel/toolchain) into `out`.
int shared_toolchain_base_dir(char* out, size_t size);

// The version the pack in `pack_root` names in its "dorvik-toolchain.json" (the first "version" text, cut
// to `size`): 1 with it in `out`, or 0 when there is none or it is empty.
int read_pack_version(const char* pack_root, char* out, size_t size);
// Whether the version `installed` meets `minimum`: numeric components compared left to right, a leading
// "v" skipped; no minimum always meets, no version never does, and "1.0" does not meet "1.0.0".
int pack_meets_min_version(const char* installed, const char* minimum);
// `text` past a leading "v" or "V" that a digit follows.
const char* toolchain_version_skip_letter(const char* text);
// The run of digits at `p` as a number (0 when there is none, saturating), `had_digit` telling which; `p`
// moves past it.
unsigned long toolchain_version_component(const char*& p, bool* had_digit);

// The minimum pack version: "1.0.14", or DORVIK_TOOLCHAIN_MIN_VERSION when set; null when that is "0",
// "off" or "none" (any case), which removes the minimum.
const char* toolchain_min_version();
// 1 when the pack in `pack_root` names a version that meets the minimum (always with no minimum).
int pack_root_meets_min_version(const char* pack_root);

// Resolves the bin folder into g_toolchain_bin and puts the pack into the children's environment: PATH
// gets the pack's Python folder and bin folder in front, DORVIK_PYTHON names the pack's interpreter, and
// DORVIK_TOOLCHAIN_DIR, ZLIB_ROOT and CMAKE_PREFIX_PATH name the pack. 0 when no bin folder is found.
int activate_toolchain_path();
// Makes the pack in `dir` the one in use (g_cli_toolchain_bin, the project's stamp) and activates it:
// 1 when its CMake runs and its bin folder passes the smoke test.
int activate_installed_pack_root(const char* dir);
// g_cmake: CMAKE when it names a file, else the bin folder's cmake, else the one on PATH. 1 when found.
int find_cmake();

// The smoke test of a bin folder: cmake and the C++ compiler answer --version, a linker is there (ld.lld,
// lld or the system's ld) and a one-line program compiles and links. 1 when all of that passes; otherwise
// 0 with what failed in `reason` when it is given.
int toolchain_bin_is_healthy(const char* bin, std::string* reason = nullptr);
// 1 when CMake runs, a bin folder is known, its pack meets the minimum version and passes the smoke test.
int host_portable_cmake_ready();

// The name of the file the installer leaves in every pack folder it made. Repairs move or delete only
// folders that hold it.
constexpr const char* kToolchainInstallMarker = ".kivrel-installed";
// 1 when `dir` is a folder (not a link) that the installer made and that is a pack.
int toolchain_folder_is_ours(const char* dir);
// Deletes the project's stamp and forgets the pack in use (g_toolchain_bin, g_cli_toolchain_bin, g_cmake).
void forget_toolchain_in_use();
// Deletes the broken "latest" of the shared cache (a link, or a folder of the installer's) and, when it was
// broken, forgets the pack in use and sets the repair note. 1 when something was broken.
int heal_broken_toolchain_pointers();
// Makes `link` a symbolic link to the folder `target`. An existing link or folder that is a pack stays; a
// link, an empty folder or an installer's folder that is not a pack is replaced; anything else is kept and
// the call fails. 1 when `link` leads to a folder afterwards.
int junction_dir(const char* link, const char* target);
// The shared cache's "latest" into `out` (1,400 bytes): 1, or 0.
int shared_toolchain_latest_dir(char* out);
// 1 when the last component of `path` is "latest", or "bin" below a "latest".
int path_is_toolchain_latest_leaf(const char* path);
// Writes `bin` and a newline to the project's "toolchain/.kivrel-bin" (replaced whole). 1 on success.
int write_project_toolchain_stamp(const char* bin);
// Points the shared "latest" at a pack in the older cache ($XDG_DATA_HOME/kivrel/toolchains/cmake-clang-v1)
// when only that one has a pack, or copies it there when no link can be made.
void migrate_legacy_kivrel_toolchain();
// Creates `path` and its parents (mode 0700). 1 when it is a folder afterwards.
int mkdir_p(const char* path);
// 1 when `path` lies inside `dir` (or is it), both resolved to their full, link-free paths.
int path_is_under_dir(const char* path, const char* dir);

// Activates the toolchain and tests that its CMake and compilers work: true when a rebuild can run, with a
// portable pack or with the system's toolchain. Sets g_tc_repair_note when something was mended or is
// broken.
bool host_toolchain_is_ready();
// The system's toolchain, as the generator's own "ensure-toolchain" finds it on PATH (cmake and a C++
// compiler that builds a one-line program), so that the command line, the self-check and the wizard
// agree: true with the generator's result line ("The toolchain is ready: ...") in `said`, else false
// with its error line there.
bool host_system_toolchain_ready(std::string* said = nullptr);

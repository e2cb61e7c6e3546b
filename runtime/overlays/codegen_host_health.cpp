// Whether the code-generation host's toolchain pack can build, and the repairs of the shared cache: the
// smoke test, readiness, the "latest" link and the project's pointer to a pack, and the move from the older
// cache. Folders the player made are never moved or deleted: only links and the installer's own folders
// (those holding its marker file) are.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "overlays/codegen_host_python.h"
#include "overlays/codegen_host_state.h"
#include "overlays/codegen_host_toolchain.h"
#include "platform/process.h"

namespace fs = std::filesystem;

// Readiness ties the rest together: it brings over an older cache, drops a broken "latest"
// pointer, then activates a pack and tests it, removing or renaming a failing one before trying
// again. The system's own tools are the last resort. The pack in use lives in shared globals and
// in a stamp file in the project, and both are cleared together so that the next activation does
// not start from a pack just rejected. This text carries the reason for a repair to the launcher.
char g_tc_repair_note[320];

namespace {

const char kBrokenCacheNote[] = "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). "
                                "Download the latest pack to continue.";
const char kBrokenPackNote[] = "Portable toolchain is installed but cannot compile/link (path or library error). "
                               "Redownload the latest pack.";

// Follows links, so a link to a regular file passes. The error_code form turns an unreadable path
// into "no" instead of an exception.
bool tc_is_file(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// symlink_status looks at the entry itself, so a link whose target is gone is still recognised.
bool tc_is_link(const fs::path& path)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// A link to a folder gives false here, which keeps recursive removal away from whatever a link
// leads to.
bool is_real_folder(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

// True for a dangling link as well, which a plain fs::exists would report as absent although it
// still blocks the name.
bool exists_at_all(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void set_note(const char* text) { std::snprintf(g_tc_repair_note, sizeof g_tc_repair_note, "%s", text); }

bool runs_version(const std::string& program)
{
    // Starts at 1 so that a run which never sets the code is not taken for a success.
    int code = 1;
    return run_cmdline_wait({program, "--version"}, &code, 30000) && code == 0;
}

// The linker the compiler will use: the pack's lld, else the system's ld.
bool linker_present(const fs::path& bin)
{
    if (tc_is_file(bin / "ld.lld") || tc_is_file(bin / "lld"))
        return true;
    return !platform_find_program("ld").empty();
}

// A folder the smoke test may replace: empty, or holding only the project's stamp or the installer's marker.
bool folder_is_replaceable(const fs::path& dir)
{
    std::error_code ec;
    bool only_ours = true;
    // An error while listing also means "not replaceable": a folder that could not be read to its
    // end is kept.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name != ".kivrel-bin" && name != kToolchainInstallMarker)
            only_ours = false;
    }
    return !ec && only_ours;
}

// Removes a link as a link, or a folder of the installer's with what it holds. 1 when `path` is gone.
bool remove_our_entry(const fs::path& path)
{
    std::error_code ec;
    // Links go first and alone: remove takes away the link and leaves the folder behind it whole.
    if (tc_is_link(path))
        return fs::remove(path, ec);
    // remove_all reports failure as the largest value of its type, hence the comparison with -1.
    // Whatever is neither a link nor the installer's folder falls through untouched and gives
    // false.
    if (toolchain_folder_is_ours(path.string().c_str()))
        return fs::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec;
    return false;
}

void delete_project_stamp()
{
    char stamp[1104];
    std::error_code ec;
    if (g_project_root[0] && join_path(stamp, sizeof stamp, g_project_root, "toolchain/.kivrel-bin"))
        fs::remove(stamp, ec);
}

}  // namespace

// All of these go together. host_portable_cmake_ready prefers g_cli_toolchain_bin to
// g_toolchain_bin, so a stale value left in one would keep the rejected pack in use.
void forget_toolchain_in_use()
{
    delete_project_stamp();
    g_toolchain_bin[0] = '\0';
    g_cli_toolchain_bin[0] = '\0';
    g_cmake[0] = '\0';
}

// Goes from cheap to costly: files first, then "--version" runs, then a real compile and link,
// which also shows missing libraries. The probe program is built but never run. `reason` may be
// null and is written only on failure.
int toolchain_bin_is_healthy(const char* bin_text, std::string* reason)
{
    auto fail = [&](const char* why) {
        if (reason)
            *reason = why;
        return 0;
    };
    if (!bin_text || !*bin_text)
        return fail("no bin folder");
    const fs::path bin(bin_text);
    if (!tc_is_file(bin / "cmake") || !runs_version((bin / "cmake").string()))
        return fail("cmake is missing or does not run");
    fs::path compiler = bin / "c++";
    if (!tc_is_file(compiler))
        compiler = bin / "clang++";
    if (!tc_is_file(compiler))
        return fail("the bin folder holds no c++ or clang++");
    if (!linker_present(bin))
        return fail("no linker: neither ld.lld nor lld in the bin folder, nor ld on PATH");
    if (!runs_version(compiler.string()))
        return fail("the C++ compiler does not run");

    // The probe lies in a private folder of its own, so no other user can put anything in its place.
    std::error_code ec;
    // mkdtemp replaces the six X's inside the string, so `folder` holds the real name afterwards.
    // The folder is created with access for its owner only.
    std::string folder = (fs::temp_directory_path(ec) / "kivrel-tc-probe-XXXXXX").string();
    if (ec || !mkdtemp(folder.data()))
        return fail("no temporary folder for the probe program");
    const std::string stem = folder + "/kivrel-tc-probe-" + std::to_string(static_cast<unsigned long>(getpid()));
    const std::string source = stem + ".c";
    bool linked = false;
    if (FILE* file = std::fopen(source.c_str(), "wb")) {
        static const char kProbe[] = "int main(void){return 0;}\n";
        const bool written = std::fwrite(kProbe, 1, sizeof kProbe - 1, file) == sizeof kProbe - 1;
        // fclose is tested as well because buffered bytes may reach the disk only there; a full
        // disk would otherwise look like a broken compiler.
        if (std::fclose(file) == 0 && written) {
            // The child environment is shared by later runs, so it is saved whole and put back
            // after the probe.
            const CodegenHostChildEnv saved = g_tc_child_env;
            const char* path = codegen_host_child_env_get("PATH");
            std::string list = bin.string();
            // The pack's folder comes first, so its own linker is found before the system's:
            // "/opt/pack/bin:/usr/bin".
            if (path && *path)
                list += std::string(":") + path;
            codegen_host_child_env_set("PATH", list.c_str());
            int code = 1;
            linked = run_cmdline_wait({compiler.string(), source, "-o", stem}, &code) && code == 0 && tc_is_file(stem);
            g_tc_child_env = saved;
        }
    }
    // Runs after success and failure alike, so no probe folder is left behind.
    fs::remove_all(folder, ec);
    return linked ? 1 : fail("the probe program did not compile and link");
}

// Asks more than the health test: a cmake must be found and run, and the pack must reach the
// minimum version. A healthy pack that is too old therefore gives 0.
int host_portable_cmake_ready()
{
    if (!find_cmake() || !tc_is_file(g_cmake) || !runs_version(g_cmake))
        return 0;
    char bin[1400];
    const char* known = g_cli_toolchain_bin[0] ? g_cli_toolchain_bin : g_toolchain_bin;
    if (known[0])
        std::snprintf(bin, sizeof bin, "%s", known);
    else if (!resolve_toolchain_bin(bin, sizeof bin))
        return 0;
    // The version is checked on the pack's root, one level above bin: "/c/pack/bin" gives
    // "/c/pack".
    const std::string root = fs::path(bin).parent_path().string();
    return pack_root_meets_min_version(root.c_str()) && toolchain_bin_is_healthy(bin) ? 1 : 0;
}

// This decides what may be deleted with all its contents, so it asks for three things: a real
// folder, the marker file, and a cmake directly inside the pack. A stray marker in some other
// folder is not enough.
int toolchain_folder_is_ours(const char* dir)
{
    if (!dir || !*dir || !is_real_folder(dir))
        return 0;
    return tc_is_file(fs::path(dir) / kToolchainInstallMarker) && pack_root_has_cmake_direct(dir) ? 1 : 0;
}

// `out` must hold 1400 bytes; the size is not passed.
int shared_toolchain_latest_dir(char* out)
{
    char base[1400];
    return shared_toolchain_base_dir(base, sizeof base) && join_path(out, 1400, base, "latest") ? 1 : 0;
}

// Returns 1 when the pointer was broken and 0 when there is none or it works. The check for an
// entry counts dangling links, so a pointer whose pack was deleted is treated as broken too.
int heal_broken_toolchain_pointers()
{
    char latest[1400];
    if (!shared_toolchain_latest_dir(latest) || !exists_at_all(latest))
        return 0;
    char root[1400];
    const bool pack = unwrap_toolchain_pack_root(latest, root);
    if (pack && toolchain_bin_is_healthy((std::string(root) + "/bin").c_str()))
        return 0;
    // A plain file or a folder the player made stays; only the cache's own pointer goes.
    remove_our_entry(latest);
    forget_toolchain_in_use();
    set_note(kBrokenCacheNote);
    return 1;
}

// Makes `link_text` a link to `target` and returns 1 when a usable pack stands there. What is
// already there decides: a working pack stays, even if it is not `target`; another link or a
// replaceable folder makes way; a file or a folder with other contents gives 0.
int junction_dir(const char* link_text, const char* target)
{
    std::error_code ec;
    if (!link_text || !*link_text || !target || !fs::is_directory(target, ec))
        return 0;
    const fs::path link(link_text);
    char root[1400];
    if (exists_at_all(link)) {
        if (fs::is_directory(link, ec) && unwrap_toolchain_pack_root(link_text, root))
            return 1;
        if (tc_is_link(link)) {
            if (!fs::remove(link, ec))
                return 0;
        } else if (is_real_folder(link) && folder_is_replaceable(link)) {
            fs::remove_all(link, ec);
            if (ec)
                return 0;
        } else {
            return 0;
        }
    }
    if (!mkdir_p(link.parent_path().string().c_str()))
        return 0;
    // The target is made absolute because a relative one would be resolved from the link's folder
    // and not from the current one.
    fs::create_directory_symlink(fs::absolute(target, ec), link, ec);
    return !ec && fs::is_directory(link, ec) ? 1 : 0;
}

// "/c/latest", "/c/latest/" and "/c/latest/bin" give 1, "/c/v2/bin" gives 0. Trailing slashes are
// cut first because filename() of "latest/" is empty.
int path_is_toolchain_latest_leaf(const char* path)
{
    if (!path)
        return 0;
    std::string text(path);
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const fs::path p(text);
    const std::string leaf = p.filename().string();
    if (leaf == "latest")
        return 1;
    return leaf == "bin" && p.parent_path().filename() == "latest" ? 1 : 0;
}

int write_project_toolchain_stamp(const char* bin)
{
    if (!g_project_root[0] || !bin || !*bin)
        return 0;
    char folder[1104], stamp[1104];
    if (!join_path(folder, sizeof folder, g_project_root, "toolchain") || !mkdir_p(folder) ||
        !join_path(stamp, sizeof stamp, folder, ".kivrel-bin"))
        return 0;
    return write_line_file(stamp, bin);
}

void migrate_legacy_kivrel_toolchain()
{
    // A relative XDG_DATA_HOME is passed over in favour of HOME.
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string legacy;
    if (data && data[0] == '/')
        legacy = data;
    else if (home && *home)
        legacy = std::string(home) + "/.local/share";
    else
        return;
    legacy += "/kivrel/toolchains/cmake-clang-v1/latest";
    char legacy_root[1400], latest[1400], root[1400];
    if (!unwrap_toolchain_pack_root(legacy.c_str(), legacy_root) || !shared_toolchain_latest_dir(latest))
        return;
    // A pack already in the shared cache wins. This also makes repeated calls harmless, as every
    // readiness check comes through here.
    if (unwrap_toolchain_pack_root(latest, root))
        return;
    if (!mkdir_p(fs::path(latest).parent_path().string().c_str()) || junction_dir(latest, legacy_root))
        return;
    // No link could be made: a copy of the installer's own, and only where nothing is in the way.
    if (exists_at_all(latest) || !mkdir_p(latest))
        return;
    std::error_code ec;
    // Links inside the pack are copied as links, so a compiler that is a link to another program
    // stays one.
    fs::copy(legacy_root, latest, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    // The marker is written only after a complete copy. From then on the repairs count the folder
    // as the installer's and may remove it.
    if (!ec)
        write_line_file((std::string(latest) + "/" + kToolchainInstallMarker).c_str(), "kivrel");
}

int mkdir_p(const char* path)
{
    if (!path || !*path || std::strlen(path) >= 1400)
        return 0;
    std::string text(path);
    // Makes each prefix in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the empty
    // prefix before a leading slash.
    for (size_t i = 1; i <= text.size(); i++) {
        if (i < text.size() && text[i] != '/')
            continue;
        const std::string prefix = text.substr(0, i);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return 0;
    }
    // mkdir also reports EEXIST for a plain file, so only this last test shows that the path is a
    // folder.
    std::error_code ec;
    return fs::is_directory(text, ec) ? 1 : 0;
}

// Both paths must exist, since canonical resolves links and ".." on the disk. A folder counts as
// lying under itself.
int path_is_under_dir(const char* path, const char* dir)
{
    if (!path || !*path || !dir || !*dir)
        return 0;
    std::error_code ec;
    const std::string full = fs::canonical(path, ec).string();
    if (ec)
        return 0;
    const std::string folder = fs::canonical(dir, ec).string();
    if (ec || full.compare(0, folder.size(), folder) != 0)
        return 0;
    // A shared beginning is not enough: "/a/bc" starts with "/a/b" but does not lie in it, so a
    // slash must follow. The root already ends in its slash and needs its own case.
    return full.size() == folder.size() || full[folder.size()] == '/' || folder == "/" ? 1 : 0;
}

namespace {

// The "message" text of the generator's last JSON line, its escapes left as they are but for \" and \\.
std::string cli_message(const std::string& output)
{
    const std::string key = "\"message\": \"";
    size_t at = output.rfind(key);
    size_t skip = key.size();
    if (at == std::string::npos) {
        at = output.rfind("\"message\":\"");
        // The compact form lacks the space after the colon, so its key is one character shorter:
        // 11 instead of 12.
        skip = key.size() - 1;
    }
    if (at == std::string::npos)
        return "";
    std::string text;
    for (size_t i = at + skip; i < output.size() && output[i] != '"' && output[i] != '\n'; i++) {
        // Stepping past the backslash takes the next character unseen by the loop's test, so \"
        // does not end the text.
        if (output[i] == '\\' && i + 1 < output.size())
            i++;
        text += output[i];
    }
    return text;
}

}  // namespace

bool host_system_toolchain_ready(std::string* said)
{
    if (said)
        said->clear();
    if (!g_project_root[0] || (!g_cli_path[0] && !resolve_cli_path(g_project_root, g_cli_path)) || !find_python())
        return false;
    // A bare name such as "python3" is looked up as a program first; if nothing is found, no run
    // is started.
    const std::string python = std::strchr(g_python, '/') ? std::string(g_python) : platform_find_program(g_python);
    if (python.empty())
        return false;
    int code = 1;
    std::string output;
    const bool ran =
        run_cmdline_wait({python, g_cli_path, "ensure-toolchain", "--project-root", g_project_root, "--quiet"}, &code,
                         300000, &output) != 0;
    // Filled even when the run failed, so the caller can show what the generator said.
    if (said)
        *said = cli_message(output);
    // Ready only on the generator's own result line: a tool that says nothing has checked nothing.
    const bool result = output.find("\"event\": \"result\"") != std::string::npos ||
                        output.find("\"event\":\"result\"") != std::string::npos;
    return ran && code == 0 && result;
}

bool host_toolchain_is_ready()
{
    if (!g_project_root[0])
        return false;
    // Cleared first, so a note read afterwards comes from this check.
    g_tc_repair_note[0] = '\0';
    migrate_legacy_kivrel_toolchain();
    heal_broken_toolchain_pointers();
    // Each round tests the pack that activation finds. A bad one is taken out of the way and the
    // next round looks for another; three rounds bound the work when packs keep failing.
    for (int attempt = 0; attempt < 3; attempt++) {
        if (!activate_toolchain_path())
            break;
        if (host_portable_cmake_ready())
            return true;
        const std::string bin = g_toolchain_bin;
        // The pack itself builds, so it is not removed; something else kept it from being ready,
        // such as its version.
        if (toolchain_bin_is_healthy(bin.c_str()))
            continue;
        const fs::path root = fs::path(bin).parent_path();
        bool moved = false;
        std::error_code ec;
        if (path_is_toolchain_latest_leaf(root.string().c_str()) || path_is_toolchain_latest_leaf(bin.c_str())) {
            moved = remove_our_entry(root);
        } else if (toolchain_folder_is_ours(root.string().c_str())) {
            // Set aside, not lost: the pack stays as "<name>.broken" until the same pack breaks again.
            const fs::path aside = root.string() + ".broken";
            // An earlier ".broken" of the installer's is deleted to free the name. Anything else
            // under that name stays, and the failing pack is then removed instead of renamed.
            if (toolchain_folder_is_ours(aside.string().c_str()) || tc_is_link(aside))
                remove_our_entry(aside);
            if (!exists_at_all(aside)) {
                fs::rename(root, aside, ec);
                moved = !ec;
            }
            if (!moved)
                moved = remove_our_entry(root);
        }
        // Must come before the next round, which would otherwise activate the pack just moved
        // away.
        forget_toolchain_in_use();
        // A note set by the pointer repair above is kept, since it names the earlier cause.
        if (!g_tc_repair_note[0])
            set_note(kBrokenPackNote);
        // A pack the player named is left where it is, and trying it again would fail the same way.
        if (!moved)
            break;
    }
    if (harvest_store_python_toolchain(0) != 0 && host_portable_cmake_ready())
        return true;
    return host_system_toolchain_ready();
}

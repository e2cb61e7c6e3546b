// Installing the toolchain pack. A download is run by curl from an argument vector, read through curl's
// standard output into a file of the host's own (so the size cap holds whatever length the server
// declares), and checked against the pin list before a byte of it is unpacked. Unpacking uses the mod
// archive reader, which refuses links and names that leave the folder; an install replaces only folders
// the installer made.
#include "overlays/codegen_host_install.h"
#include "core/env.h"
#include "overlays/overlay_service_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <toml.hpp>

#include "core/sha256.h"
#include "mods/mod_zip.h"
#include "overlays/codegen_host_python.h"
#include "overlays/codegen_host_state.h"
#include "overlays/codegen_host_toolchain.h"
#include "platform/host_paths.h"
#include "platform/process.h"
#include "platform/toml_text.h"

namespace fs = std::filesystem;

// Seconds slept before each repeat of the pack download. With four attempts at most there are
// three pauses, 6 seconds in all at the value 2. It has external linkage, so code elsewhere can
// change it.
unsigned g_toolchain_download_retry_pause_s = 2;

namespace {

// Joined straight behind a feed address and a slash, so it carries no slash at either end. The web
// routes use it directly and the API route puts "/repos/" before it.
constexpr const char* kToolchainSlug = "ZanvoPortingToolKit/ZanvoPorting-Toolchains";
constexpr const char* kFeedWebVariable = "KIVREL_TOOLCHAIN_FEED_WEB";
constexpr const char* kFeedApiVariable = "KIVREL_TOOLCHAIN_FEED_API";
// A pack is a few hundred MiB unpacked in tens of thousands of files: more than a mod may hold.
constexpr KivrelV4::ZipLimits kPackZipLimits{65535, 0x100000000ull};

// Returns 0, the failure result of the install functions, so a caller can report and leave in one
// statement. A null or zero-sized buffer drops the text; text that is too long is cut and still
// terminated.
int fail(char* message, size_t size, const char* format, ...)
{
    if (message && size) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, size, format, args);
        va_end(args);
    }
    return 0;
}

// Looks at the entry itself and not through a link, so a dangling link counts as existing. The
// install steps need that, because such a link still occupies the name.
bool entry_exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Ignores case on one side only: `word` must already be lower case, or nothing can match it.
bool lower_equals(const std::string& text, const char* word)
{
    if (text.size() != std::strlen(word))
        return false;
    for (size_t i = 0; i < text.size(); i++)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return true;
}

// The feed address in `variable`: "https://..." or a plain "http://" one on the loopback interface.
bool feed_address(const char* variable, std::string* address, bool* loopback, std::string* error)
{
    // An unset and an empty variable are treated alike. `loopback` is not written on this path, so
    // callers start it at false.
    const char* value = psx_env_value(variable);
    if (!value || !*value) {
        *error = std::string("the toolchain feed is not configured: set ") + variable;
        return false;
    }
    std::string text(value);
    // Trailing slashes go because callers append "/repos/..." or "/" plus the slug themselves.
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    const bool https = text.rfind("https://", 0) == 0;
    const bool http = text.rfind("http://", 0) == 0;
    // 8 and 7 are the lengths of the two prefixes. With neither prefix the whole text is kept
    // here, and the scheme check below refuses it.
    const std::string rest = text.substr(https ? 8 : http ? 7 : 0);
    const std::string host = rest.rfind("[::1]", 0) == 0 ? rest.substr(0, 5) : rest.substr(0, rest.find_first_of(":/"));
    const char after = rest.size() > host.size() ? rest[host.size()] : '\0';
    *loopback = (host == "127.0.0.1" || host == "[::1]") && (after == '\0' || after == ':' || after == '/');
    // An https address passes whatever its host. `loopback` still matters for it, since curl_argv
    // then lets plain http through as well.
    if (!(https || (http && *loopback))) {
        *error = std::string(variable) + " must be an https:// address (plain http only for 127.0.0.1 or [::1])";
        return false;
    }
    *address = text;
    return true;
}

// The curl command every feed request shares: no shell, certificates checked as curl does by default,
// only the protocols the feed may use, a bounded number of redirects.
std::vector<std::string> curl_argv(const std::string& curl, bool loopback)
{
    // The leading '=' makes the list exclusive: curl drops its default protocols and allows just
    // those named. The same list covers the first request and the redirects. The flags must stay
    // at index 1, where query_latest_tag swaps them, and the 'f' in them turns an HTTP error into
    // exit code 22, which the download loop looks for.
    const char* protocols = loopback ? "=http,https" : "=https";
    return {curl,      "-fsSL",        "--proto", protocols, "--proto-redir",
            protocols, "--max-redirs", "3",       "-A",      "kivrel-codegen"};
}

// Gathers what a feed query prints. `text` never grows beyond `cap`, while `seen` counts the
// dropped bytes too, so the two differ once an answer is longer than the cap.
struct Collected {
    std::string text;
    size_t cap;
    size_t seen = 0;
};

// Keeps the first `cap` bytes of an answer and reads the rest to its end (a megabyte at most).
bool collect_text(void* context, const char* data, size_t length)
{
    Collected* collected = static_cast<Collected*>(context);
    // Bytes past the cap are dropped without refusing the chunk, so a long answer can still end
    // normally. With cap 8191 and 8000 bytes held, a chunk of 500 adds 191.
    if (collected->text.size() < collected->cap)
        collected->text.append(data, std::min(length, collected->cap - collected->text.size()));
    collected->seen += length;
    // A total of exactly 1048576 bytes is still accepted; one more returns false.
    return collected->seen <= (1u << 20);
}

// The newest tag the feed publishes: the API's release record, else the URL the web page redirects to.
bool query_latest_tag(char* tag, size_t size, std::string* error)
{
    // `tag` must be a real buffer of at least one byte. It is emptied first, so a failure before
    // any scan leaves an empty string.
    tag[0] = '\0';
    const std::string curl = platform_find_program("curl");
    if (curl.empty()) {
        *error = "curl is not installed";
        return false;
    }
    std::string api, web, api_error, web_error;
    bool api_loopback = false, web_loopback = false;
    const bool have_api = feed_address(kFeedApiVariable, &api, &api_loopback, &api_error);
    const bool have_web = feed_address(kFeedWebVariable, &web, &web_loopback, &web_error);
    // One configured address is enough. The complaint about the other is dropped, and both are
    // reported just when neither can be used.
    if (!have_api && !have_web) {
        *error = api_error + "; " + web_error;
        return false;
    }
    // Any failure here, whether curl does not start, exits non-zero or prints no tag, falls
    // through to the web route instead of ending the query.
    if (have_api) {
        const char* accept = psx_env_value("KIVREL_TOOLCHAIN_FEED_ACCEPT");
        std::vector<std::string> argv = curl_argv(curl, api_loopback);
        argv.insert(argv.end(), {"--connect-timeout", "5", "--max-time", "15", "-H",
                                 std::string("Accept: ") + (accept && *accept ? accept : "application/json"), "-o", "-",
                                 api + "/repos/" + kToolchainSlug + "/releases/latest"});
        // The tag has to lie within the first 8191 bytes of the answer, because the scan sees no
        // more than that.
        Collected answer{"", 8191, 0};
        int code = 1;
        if (codegen_host_run_child(argv, 20000, false, collect_text, &answer, &code) && code == 0 &&
            host_release_tag_scan(answer.text.data(), answer.text.size(), tag, size))
            return true;
    }
    if (have_web) {
        std::vector<std::string> argv = curl_argv(curl, web_loopback);
        // The added 'I' asks for headers only. They go to /dev/null, so standard output holds just
        // the address curl reached after the redirects, and host_release_tag_scan takes the tag
        // from its "/releases/tag/" part.
        argv[1] = "-fsSIL";
        argv.insert(argv.end(), {"--connect-timeout", "5", "--max-time", "15", "-o", "/dev/null", "-w",
                                 "%{url_effective}", web + "/" + kToolchainSlug + "/releases/latest"});
        Collected answer{"", 8191, 0};
        int code = 1;
        if (codegen_host_run_child(argv, 20000, false, collect_text, &answer, &code) && code == 0 &&
            host_release_tag_scan(answer.text.data(), answer.text.size(), tag, size))
            return true;
    }
    *error = "the feed named no release";
    return false;
}

// Both versions pass through toolchain_version_skip_letter, so a difference in what that skips
// does not prevent a match. The first match wins. The result points into `pins`, which must stay
// alive and unchanged while it is used; null means no pin fits.
const ToolchainPin* find_pin(const std::vector<ToolchainPin>& pins, const std::string& tag)
{
    for (const ToolchainPin& pin : pins)
        if (std::strcmp(toolchain_version_skip_letter(pin.version.c_str()),
                        toolchain_version_skip_letter(tag.c_str())) == 0)
            return &pin;
    return nullptr;
}

// Gives the two values a pin is compared on. `hex` is written on success alone, and a size that
// cannot be read fails through `ec`, so a meaningless size never reaches the comparison.
bool file_digest(const std::string& path, uint64_t* size, std::string* hex)
{
    std::error_code ec;
    *size = fs::file_size(path, ec);
    u8 digest[32];
    if (ec || psx_sha256_file(path.c_str(), digest) != 0)
        return false;
    *hex = psx_digest_hex(digest, sizeof digest);
    return true;
}

bool read_whole_file(const std::string& path, std::vector<u8>* bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// The pack root inside the staging folder: itself or a folder one level down (0); a pack two levels down (1);
// none (2).
int locate_staged_pack(const fs::path& staging, fs::path* root)
{
    // `root` is set for result 0 alone. Results 1 and 2 are both failures to the caller and differ
    // just in the message shown.
    char found[1400];
    if (unwrap_toolchain_pack_root(staging.string().c_str(), found)) {
        *root = found;
        return 0;
    }
    std::error_code ec;
    for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && unwrap_toolchain_pack_root(it->path().string().c_str(), found))
            return 1;
    return 2;
}

// Best effort: errors are swallowed and a missing path is fine, so callers use it freely on
// failure paths. A link is removed itself, and what it points to is left alone.
void remove_tree(const fs::path& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Moves `from` to `to` (which must not exist): a rename, else a copy and the source removed.
bool move_folder(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    // A rename cannot cross file systems, which is the usual reason for the copy below.
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    ec.clear();
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        // A half-finished copy is removed so that `to` does not look like an installed pack. The
        // source is still complete at this point, as it is deleted after a full copy only.
        remove_tree(to);
        return false;
    }
    remove_tree(from);
    return true;
}

// Points the link `link` at `target`: an older link goes first, so it never keeps leading to an install
// that the clean-up deletes. Anything else at `link` is left to junction_dir.
bool repoint_link(const char* link, const fs::path& target)
{
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(link, ec)))
        fs::remove(link, ec);
    // When the old link is gone and the new one cannot be made, nothing is left at `link`. The
    // caller checks for that and falls back to a copy for the shared `latest`.
    return junction_dir(link, target.string().c_str()) != 0;
}

// Unpacks a checked zip into the shared cache and makes it the pack in use.
int install_checked_zip(const std::string& zip_path, CodegenHostProgressFn progress, void* context, char* message,
                        size_t size)
{
    // The digest is not looked at here. Both callers compare it with the pins beforehand, and the
    // zip route may pass on an unpinned archive once the user has confirmed it.
    char base_text[1400];
    if (!shared_toolchain_base_dir(base_text, sizeof base_text) || !mkdir_p(base_text))
        return fail(message, size, "Cannot resolve shared toolchain directory.");
    const fs::path base(base_text);
    // The leading dot keeps this name out of the clean-up loop at the end, and
    // host_toolchain_install_tag never returns a name starting with a dot, so no version can
    // collide with it. Lying inside the cache, it can normally be moved into place by a plain
    // rename.
    const fs::path staging = base / ".staging-host";
    if (staging.string().size() >= 1400)
        return fail(message, size, "Staging path too long.");
    host_progress_to(progress, context, 0.45f, "Extracting portable cmake/clang…");
    std::error_code ec;
    if (!fs::is_regular_file(zip_path, ec))
        return fail(message, size, "Toolchain zip not found: %s", zip_path.c_str());
    // Leftovers of an interrupted install would otherwise mix with the new files.
    remove_tree(staging);
    if (!mkdir_p(staging.string().c_str()))
        return fail(message, size, "Bad extract destination.");

    std::vector<u8> archive;
    std::vector<KivrelV4::ZipEntry> entries;
    std::string error;
    // The steps stop at the first failure. If reading the file is what failed, `error` is still
    // empty, which is why the message below has a text of its own.
    if (!read_whole_file(zip_path, &archive) ||
        !g_overlay_service_calls.read_zip_directory(archive, entries, error, kPackZipLimits) ||
        !g_overlay_service_calls.extract_zip_entries(archive, entries, staging, true, error, nullptr)) {
        remove_tree(staging);
        return fail(message, size, "Failed to extract toolchain zip (%s).",
                    error.empty() ? "cannot read the file" : error.c_str());
    }
    // The zip was held whole in memory. clear() alone keeps the capacity, so shrink_to_fit asks
    // for it to be given back before the folder work starts.
    archive.clear();
    archive.shrink_to_fit();

    fs::path root;
    const int located = locate_staged_pack(staging, &root);
    if (located != 0) {
        remove_tree(staging);
        return fail(message, size,
                    located == 1 ? "Extracted toolchain but cmake was not found." : "Toolchain zip missing bin/cmake.");
    }
    char version[2048];
    // A pack without a readable version is still installed: the empty string becomes the folder
    // name "offline".
    if (!read_pack_version(root.string().c_str(), version, sizeof version))
        version[0] = '\0';
    const fs::path install = base / host_toolchain_install_tag(version);
    if (install.string().size() >= 1400) {
        remove_tree(staging);
        return fail(message, size, "Install path too long.");
    }

    host_progress_to(progress, context, 0.70f, "Installing into shared toolchain cache…");
    // The marker goes in before the move, so the installed folder is the installer's from its first moment.
    if (!write_line_file((root / kToolchainInstallMarker).string().c_str(), "kivrel")) {
        remove_tree(staging);
        return fail(message, size, "Cannot write into the staging folder: %s", staging.string().c_str());
    }
    // An older install of the same version is set aside until the new one is in place, and put back when
    // the new one cannot be moved in.
    const fs::path aside = base / (".previous-" + install.filename().string());
    if (entry_exists(install)) {
        // Whatever stands at the install path without the installer's mark ends the install,
        // before anything there has been touched.
        if (!toolchain_folder_is_ours(install.string().c_str())) {
            remove_tree(staging);
            return fail(message, size, "Not replacing %s: the installer did not make it.", install.string().c_str());
        }
        // A set-aside folder from an earlier run would block the rename, since a directory cannot
        // be renamed onto a non-empty one.
        remove_tree(aside);
        fs::rename(install, aside, ec);
        if (ec) {
            remove_tree(staging);
            return fail(message, size, "Cannot move the older install aside: %s", ec.message().c_str());
        }
    }
    if (!move_folder(root, install)) {
        // The check is needed because a first install of a version has nothing set aside.
        // move_folder has already cleared a partial copy, so the old name is normally free again.
        if (entry_exists(aside))
            fs::rename(aside, install, ec);
        remove_tree(staging);
        return fail(message, size, "Cannot move the toolchain into the shared cache: %s", install.string().c_str());
    }
    remove_tree(aside);
    // If the pack root was the staging folder itself, the move took it away and this does nothing.
    // If the pack sat one level down, the emptied wrapper is still here.
    remove_tree(staging);
    if (!pack_root_has_cmake_direct(install.string().c_str()))
        return fail(message, size, "Installed toolchain missing bin/cmake.");

    char latest_text[1400];
    if (shared_toolchain_latest_dir(latest_text)) {
        const fs::path latest(latest_text);
        // An earlier fallback copy at `latest` is a real folder carrying the marker. It has to go
        // first, because repoint_link clears links alone.
        if (toolchain_folder_is_ours(latest_text))
            remove_tree(latest);
        // The copy is made just when no link could be created and the name is free, so a folder of
        // the player's is not written into. If the copy fails, it is removed and the install goes
        // on without `latest`.
        if (!repoint_link(latest_text, install) && !entry_exists(latest)) {
            fs::copy(install, latest, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
            if (ec)
                remove_tree(latest);
        }
    }

    host_progress_to(progress, context, 0.85f, "Activating toolchain…");
    const std::string bin = (install / "bin").string();
    if (g_project_root[0]) {
        char project_toolchain[1104];
        // A link is the project's pointer and follows the new install; a pack the player put there stays.
        if (join_path(project_toolchain, sizeof project_toolchain, g_project_root, "toolchain") &&
            (std::filesystem::is_symlink(fs::symlink_status(project_toolchain, ec)) ||
             !pack_root_has_cmake_direct(project_toolchain)))
            repoint_link(project_toolchain, install);
        // The stamp is written with the new bin folder even when the project's own `toolchain`
        // folder was left as it is.
        write_project_toolchain_stamp(bin.c_str());
    }
    if (!activate_installed_pack_root(install.string().c_str()) && !activate_installed_pack_root(latest_text))
        return fail(message, size,
                    "Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).");

    // This comes after a successful activation, so a pack that will not run leaves the installs of
    // other versions on disk.
    host_progress_to(progress, context, 0.92f, "Removing older toolchain installs…");
    if (path_is_under_dir(install.string().c_str(), base_text)) {
        for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path entry = it->path();
            const std::string name = entry.filename().string();
            // Skips the shared link, the installer's dot-named working folders and the install
            // just made.
            if (lower_equals(name, "latest") || name.empty() || name[0] == '.' || entry == install)
                continue;
            // Also keeps an entry that contains the new install or lies inside it, since deleting
            // either would damage the pack now in use.
            if (path_is_under_dir(install.string().c_str(), entry.string().c_str()) ||
                path_is_under_dir(entry.string().c_str(), install.string().c_str()))
                continue;
            // Only the installer's own packs go; a folder or link of the player's stays.
            if (toolchain_folder_is_ours(entry.string().c_str()))
                remove_tree(entry);
        }
    }
    // Success means an empty message. A caller with something to add, such as the unverified
    // warning, must write it after this function returns.
    if (message && size)
        message[0] = '\0';
    return 1;
}

// Fills the "%s" after "will not run" in the two final messages. Without a minimum version it adds
// nothing, so the sentence reads on unchanged.
const char* below_minimum_hint()
{
    return toolchain_min_version() ? " (or is below DORVIK_TOOLCHAIN_MIN_VERSION)" : "";
}

}  // namespace

// Returns 1 for a readable list even if it holds no pack; callers must check for emptiness
// themselves. On failure `pins` is empty and `error` says why.
int host_toolchain_read_pins(std::vector<ToolchainPin>* pins, std::string* error)
{
    pins->clear();
    std::string path;
    const char* named = psx_env_value("KIVREL_TOOLCHAIN_PACKS");
    if (named && *named) {
        // The variable names the file itself, not the folder that holds it.
        path = named;
    } else {
        const std::string folder = platform_executable_folder();
        if (folder.empty()) {
            *error = "cannot tell where the program is, so packs.toml cannot be found";
            return 0;
        }
        path = folder + "/overlay_toolchain/packs.toml";
    }
    std::vector<u8> bytes;
    if (!read_whole_file(path, &bytes)) {
        *error = "cannot read " + path;
        return 0;
    }
    std::string fault;
    // The raw bytes must pass this check before the parser sees them.
    if (!platform_toml_text_check(bytes.data(), bytes.size(), 16, &fault)) {
        *error = path + ": " + fault;
        return 0;
    }
    try {
        std::istringstream stream(std::string(bytes.begin(), bytes.end()));
        const toml::value document = toml::parse(stream, path);
        // A file without a `packs` table is valid and pins nothing, so every download is then
        // refused for lack of a matching pin.
        if (!document.contains("packs"))
            return 1;
        for (const auto& [version, table] : toml::find<toml::table>(document, "packs")) {
            ToolchainPin pin;
            pin.version = version;
            // A missing key or a wrong type makes toml::find throw. The handler below turns that
            // into an error text and an empty list.
            pin.file = toml::find<std::string>(table, "file");
            const auto bytes_size = toml::find<toml::integer>(table, "size");
            pin.sha256 = toml::find<std::string>(table, "sha256");
            // The name is later joined to the temporary folder and to the feed address, so it must
            // be one plain component. "../x.zip" fails on both the leading dot and the slash.
            const bool plain_name =
                !pin.file.empty() && pin.file[0] != '.' && pin.file.find_first_of("/\\") == std::string::npos;
            // 64 digits stand for the 32 bytes of a SHA-256. Upper case is refused because the
            // digest is later compared as plain text, where "AB" and "ab" differ.
            bool hex = pin.sha256.size() == 64;
            for (char c : pin.sha256)
                hex =
                    hex && std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(static_cast<unsigned char>(c));
            // The size is still signed here. Testing it before the cast matters, as a negative
            // number would turn into an enormous cap. One bad entry rejects the whole list.
            if (!plain_name || bytes_size <= 0 || !hex || version.empty()) {
                *error = path + ": pack " + version + " needs a plain file name, a size and a lower-case SHA-256";
                pins->clear();
                return 0;
            }
            pin.size = static_cast<uint64_t>(bytes_size);
            pins->push_back(pin);
        }
    } catch (const std::exception& e) {
        *error = path + ": " + e.what();
        pins->clear();
        return 0;
    }
    return 1;
}

int host_release_tag_scan(const char* answer, size_t length, char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    if (!answer)
        return 0;
    // Reads at most `length` bytes and stops at a zero byte, so the answer need not be terminated.
    const std::string text(answer, strnlen(answer, length));
    std::string tag;
    const size_t key = text.find("\"tag_name\"");
    if (key != std::string::npos) {
        // 10 is the length of "tag_name" with its quotes, so the next quote opens the value: from
        // "tag_name": "v1.2" the result is v1.2. Escapes are not decoded. A key whose value was
        // cut off yields no tag, and the address form is not tried after that.
        const size_t open = text.find('"', key + 10);
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        if (close != std::string::npos)
            tag = text.substr(open + 1, close - open - 1);
    } else {
        const size_t at = text.find("/releases/tag/");
        if (at != std::string::npos) {
            // 14 is the length of "/releases/tag/". The tag runs to the first delimiter or to the
            // end, so "/releases/tag/v1.4?x" gives "v1.4".
            const size_t from = at + 14;
            const size_t end = text.find_first_of("\n\r \"#'?", from);
            tag = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        }
    }
    if (tag.empty())
        return 0;
    // Keeps one byte for the terminator: a 128-byte buffer holds at most 127 characters of the
    // tag.
    if (tag.size() >= size)
        tag.resize(size - 1);
    std::memcpy(out, tag.c_str(), tag.size() + 1);
    return 1;
}

int host_toolchain_tag_is_newer(const char* latest, const char* current)
{
    // An unknown version on either side is never reported as an update.
    if (!latest || !*latest || !current || !*current)
        return 0;
    const char* a = toolchain_version_skip_letter(latest);
    const char* b = toolchain_version_skip_letter(current);
    for (;;) {
        // Neither side has a number left, so all parts were equal. Text after the numbers is not
        // compared.
        if (!std::isdigit(static_cast<unsigned char>(*a)) && !std::isdigit(static_cast<unsigned char>(*b)))
            return 0;
        bool had_a = false, had_b = false;
        const unsigned long x = toolchain_version_component(a, &had_a);
        const unsigned long y = toolchain_version_component(b, &had_b);
        // Parts are compared as numbers from the left, and the first difference decides. For
        // "1.10" against "1.9" the ones tie, then 10 beats 9 and the result is 1, where a text
        // comparison would say the opposite.
        if (x != y)
            return x > y ? 1 : 0;
        // The parts tie but `current` has run out. The test at the top of the loop shows that
        // `latest` still has a digit, so the longer version counts as newer. In the opposite case
        // below the result is 0.
        if (!had_b)
            return 1;
        if (!had_a)
            return 0;
        if (*a == '.')
            a++;
        if (*b == '.')
            b++;
    }
}

// Turns a version read from a pack into a single folder name. Whatever is not a letter, digit,
// '-', '.' or '_' becomes '_', so no separator survives: "1.2/3" gives "1.2_3". Packs whose
// versions end up with the same name replace each other in the cache.
std::string host_toolchain_install_tag(const char* version)
{
    std::string text(version ? version : "");
    if (text.size() > 63)
        text.resize(63);
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
            c = '_';
    // "latest" in any case is refused because the shared link uses that name and the clean-up
    // skips it.
    if (text.empty() || lower_equals(text, "latest"))
        return "offline";
    // A leading dot would make "." or "..", or a name the cache keeps for itself.
    if (text[0] == '.')
        text[0] = '_';
    return text;
}

// Hands out the shared buffer itself, not a copy, so the text changes when the note does. Null
// means there is no note.
const char* host_toolchain_repair_note() { return g_tc_repair_note[0] ? g_tc_repair_note : nullptr; }

int host_toolchain_pack_offered(std::string* why)
{
    std::string web, error;
    bool loopback = false;
    std::vector<ToolchainPin> pins;
    // Looks at the configuration alone and sends no request. A result of 1 means a download can be
    // tried, not that the newest release is among the pins.
    if (feed_address(kFeedWebVariable, &web, &loopback, &error) && host_toolchain_read_pins(&pins, &error)) {
        if (!pins.empty())
            return 1;
        error = "packs.toml pins no pack";
    }
    if (why)
        *why = error;
    return 0;
}

int host_download_and_install_toolchain(CodegenHostProgressFn progress, void* context, char* message, size_t size)
{
    std::string web, error;
    bool loopback = false;
    // The address and the pins are checked before any request goes out, so a missing setup fails
    // without network traffic.
    if (!feed_address(kFeedWebVariable, &web, &loopback, &error))
        return fail(message, size, "Toolchain download refused: %s.", error.c_str());
    std::vector<ToolchainPin> pins;
    if (!host_toolchain_read_pins(&pins, &error))
        return fail(message, size, "Toolchain download refused: %s.", error.c_str());
    char tag[128];
    if (!query_latest_tag(tag, sizeof tag, &error))
        return fail(message, size, "Cannot find the newest toolchain release: %s.", error.c_str());
    const ToolchainPin* pin = find_pin(pins, tag);
    if (!pin)
        return fail(message, size,
                    "Toolchain %s: update published; this build cannot verify it (its version is not in "
                    "packs.toml). Nothing was installed.",
                    tag);
    // The path asks for the latest release, not for `tag`. If the feed moves on between the query
    // and the download, the size and digest check below refuses the other file.
    const std::string url = web + "/" + kToolchainSlug + "/releases/latest/download/" + pin->file;
    if (url.size() > 511)
        return fail(message, size, "Toolchain download address too long.");

    std::error_code ec;
    std::string work = (fs::temp_directory_path(ec) / "kivrel-tc-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `work` holds the real folder name afterwards.
    // From here on each way out has to remove that folder.
    if (ec || !mkdtemp(work.data()))
        return fail(message, size, "No temporary folder for the download.");
    const std::string zip = work + "/" + pin->file;
    if (zip.size() > 1399) {
        remove_tree(work);
        return fail(message, size, "Temp path too long.");
    }
    host_progress_to(progress, context, 0.10f, "Downloading portable cmake/clang…");
    const std::string curl = platform_find_program("curl");
    // O_EXCL insists on a new file and O_NOFOLLOW refuses a link at that name. O_CLOEXEC keeps the
    // descriptor out of the curl process, which writes to its standard output alone.
    const int fd = ::open(zip.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The file may be open although curl was not found, so the descriptor is closed before the
    // folder goes.
    if (curl.empty() || fd < 0) {
        if (fd >= 0)
            ::close(fd);
        remove_tree(work);
        return fail(message, size,
                    curl.empty() ? "Toolchain download failed (curl exit 1). Check network / curl."
                                 : "Bad download destination.");
    }
    const char* limit_text = psx_env_value("KIVREL_TOOLCHAIN_DOWNLOAD_SECONDS");
    // Text that is no number reads as 0, and zero or negative values fall back to 900 seconds:
    // both "abc" and "-5" give 900. The limit applies to each attempt, not to all of them
    // together.
    long limit = limit_text && *limit_text ? std::strtol(limit_text, nullptr, 10) : 900;
    if (limit <= 0)
        limit = 900;
    std::vector<std::string> argv = curl_argv(curl, loopback);
    argv.insert(argv.end(), {"--connect-timeout", "5", "--max-time", std::to_string(limit), "--max-filesize",
                             std::to_string(pin->size), "-o", "-", url});
    // State of the download, shared by the attempts. `fd` is borrowed and closed after the loop.
    // The two flags are never reset, so the reason for stopping is still known when the message is
    // chosen.
    struct Sink {
        int fd;
        uint64_t written;
        uint64_t cap;
        bool over;
        bool write_failed;
    } sink{fd, 0, pin->size, false, false};
    auto write_pack = [](void* context, const char* data, size_t length) {
        Sink* s = static_cast<Sink*>(context);
        // The test comes before writing, so the file never exceeds the cap. With a cap of 100 and
        // 90 bytes written, a chunk of 10 fits and one of 11 is refused whole.
        if (s->written + length > s->cap) {
            s->over = true;
            return false;
        }
        // One write may take less than it was given, so the rest is offered again. A result of
        // zero or an error ends the transfer.
        for (size_t done = 0; done < length;) {
            const ssize_t n = ::write(s->fd, data + done, length - done);
            if (n <= 0) {
                s->write_failed = true;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        s->written += length;
        return true;
    };
    // The host retries, not curl: a retry of curl's own would append the new transfer to the bytes already
    // written to its standard output. Each try starts the file anew; an answer of the server (an HTTP error,
    // a refused size) is not tried again.
    int code = 1;
    bool started = false;
    for (int attempt = 0; attempt < 4; attempt++) {
        if (attempt > 0) {
            sleep(g_toolchain_download_retry_pause_s);
            // Both calls are needed: truncating does not move the write position, and without the
            // seek the new data would start at the old offset behind a gap of zeros.
            if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
                sink.write_failed = true;
                break;
            }
            sink.written = 0;
        }
        // The host waits ten seconds longer than curl, so curl's own time limit normally ends the
        // transfer first: 900 seconds become 910000 milliseconds here.
        started = codegen_host_run_child(argv, (limit + 10) * 1000, false, write_pack, &sink, &code);
        // 22 is curl's code for an HTTP error and 63 for a file above the size limit. The negative
        // codes are not curl's but the runner's. A curl timeout, 28, is not in the list and is
        // tried again.
        if (!started || code == 0 || code == 22 || code == 63 || code == -2 || code == -3)
            break;
    }
    // Closing can report a write error that was held back, so its result counts as part of the
    // download. The file is then read again by name for the digest.
    const bool closed = ::close(fd) == 0;
    // Ends the function from any point after the descriptor is closed. The values go on to a
    // C-style variadic function, so strings must be passed as c_str().
    auto abandon = [&](const char* format, auto... values) {
        remove_tree(work);
        return fail(message, size, format, values...);
    };
    // Tested before the general failure, because a refusal by the sink also ends the child and
    // would otherwise be reported as a network problem.
    if (sink.over || code == 63)
        return abandon("Toolchain download refused: the file is larger than the %llu bytes pinned for %s.",
                       static_cast<unsigned long long>(pin->size), pin->version.c_str());
    if (code == 28 || code == -2)
        return abandon("Toolchain download timed out (no complete answer within %ld s).", limit);
    // If the child did not start, `code` says nothing about this attempt, so 1 is shown instead.
    if (!started || code != 0 || sink.write_failed || !closed)
        return abandon("Toolchain download failed (curl exit %d). Check network / curl.", started ? code : 1);

    uint64_t got_size = 0;
    std::string got;
    if (!file_digest(zip, &got_size, &got))
        return abandon("Cannot read the downloaded toolchain.");
    // The comparison uses the file as read back from disk. Size and digest must both match the
    // pin.
    if (got_size != pin->size || got != pin->sha256)
        return abandon("Toolchain download failed: digest mismatch (SHA-256 %s, %llu bytes; packs.toml pins %s, "
                       "%llu bytes). Nothing was installed.",
                       got.c_str(), static_cast<unsigned long long>(got_size), pin->sha256.c_str(),
                       static_cast<unsigned long long>(pin->size));
    const int installed = install_checked_zip(zip, progress, context, message, size);
    // The zip is needed until the install returns, and the folder goes whether that succeeded or
    // not.
    remove_tree(work);
    return installed;
}

int host_install_toolchain_from_zip(const char* zip_path, int unverified_confirmed, CodegenHostProgressFn progress,
                                    void* context, char* message, size_t size)
{
    if (!zip_path || !*zip_path)
        return fail(message, size, "Toolchain zip not found: %s", "");
    std::error_code ec;
    if (!fs::is_regular_file(zip_path, ec))
        return fail(message, size, "Toolchain zip not found: %s", zip_path);
    uint64_t got_size = 0;
    std::string got;
    if (!file_digest(zip_path, &got_size, &got))
        return fail(message, size, "Cannot read the toolchain zip: %s", zip_path);
    std::vector<ToolchainPin> pins;
    std::string error;
    bool verified = false;
    // An unreadable pin list does not end the install; it leaves the zip unverified, so
    // confirmation is needed. Any pin may match, by size and digest, and the file's own name plays
    // no part.
    if (host_toolchain_read_pins(&pins, &error))
        for (const ToolchainPin& pin : pins)
            verified = verified || (pin.size == got_size && pin.sha256 == got);
    if (!verified && !unverified_confirmed)
        return fail(message, size,
                    "This toolchain zip is not a pack this build can verify (SHA-256 %s). Nothing was installed; "
                    "confirm an unverified install to use it anyway.",
                    got.c_str());
    if (!install_checked_zip(zip_path, progress, context, message, size))
        return 0;
    // Written after the install because that clears the message. A result of 1 with text in
    // `message` therefore means installed, with a warning.
    if (!verified && message && size)
        std::snprintf(message, size,
                      "Installed an unverified toolchain zip (SHA-256 %s): this build could not "
                      "check where it came from.",
                      got.c_str());
    return 1;
}

// Returns 1 when both versions are known and the feed's is newer. The buffers can be filled even
// when the result is 0, so a caller may show the versions without an update.
int host_toolchain_update_available(char* installed, size_t installed_size, char* latest, size_t latest_size)
{
    if (installed && installed_size)
        installed[0] = '\0';
    if (latest && latest_size)
        latest[0] = '\0';
    const char* skip = psx_env_value("DORVIK_TOOLCHAIN_SKIP_UPDATE");
    // Any value that starts with '0' counts as not set, so "0" does not switch the query off.
    if (skip && *skip && skip[0] != '0')
        return 0;
    if (!g_project_root[0])
        return 0;
    migrate_legacy_kivrel_toolchain();
    if (installed && installed_size && activate_toolchain_path()) {
        // The pack root is the folder above the active bin folder: "/x/bin" gives "/x".
        const std::string root = fs::path(g_toolchain_bin).parent_path().string();
        read_pack_version(root.c_str(), installed, installed_size);
    }
    // There must be room for one character and the terminator. `installed` is already filled here,
    // so a caller can pass a null `latest` to learn that alone, without a network request.
    if (!latest || latest_size < 2)
        return 0;
    std::string error;
    if (!query_latest_tag(latest, latest_size, &error)) {
        // The reason goes to standard error alone; the caller sees the same 0 as for an up-to-date
        // pack.
        std::fprintf(stderr, "kivrel-codegen: toolchain update query: %s\n", error.c_str());
        return 0;
    }
    if (!installed || !installed[0])
        return 0;
    return host_toolchain_tag_is_newer(latest, installed);
}

// The callback may be null. `text` can point into a local string of the caller, so it is valid
// during the call alone and must be copied to be kept.
void host_progress_to(CodegenHostProgressFn progress, void* context, float fraction, const char* text)
{
    if (progress)
        progress(context, fraction, text);
}

int host_ensure_toolchain_with_progress(int mode, const char* zip_path, char* message, size_t size,
                                        CodegenHostProgressFn progress, void* context)
{
    if (message && size)
        message[0] = '\0';
    if (!g_project_root[0])
        return fail(message, size, "Project root is not available.");
    const bool updating = mode == kToolchainEnsureUpdate;
    migrate_legacy_kivrel_toolchain();
    activate_toolchain_path();
    // An update skips the readiness checks up to the install, since a working older pack would
    // otherwise end it at once.
    if (!updating) {
        if (host_portable_cmake_ready())
            return 1;
        host_progress_to(progress, context, 0.02f, "Checking for an existing portable toolchain…");
        if (harvest_store_python_toolchain(1) && activate_toolchain_path() && host_portable_cmake_ready())
            return 1;
    }
    host_progress_to(progress, context, 0.03f,
                     updating ? "Preparing toolchain update…" : "Repairing broken toolchain cache if needed…");
    heal_broken_toolchain_pointers();
    // The pack in use is forgotten after the repair, so the next activation starts from the
    // repaired pointers and not from the earlier choice.
    forget_toolchain_in_use();
    activate_toolchain_path();
    if (!updating && host_portable_cmake_ready())
        return 1;
    // A given zip takes precedence in each mode, updates included, and its failure does not fall
    // back to a download. Just the mode kToolchainEnsureZipUnverified passes the confirmation on.
    if (zip_path && *zip_path) {
        host_progress_to(progress, context, 0.05f, "Installing toolchain from zip…");
        if (!host_install_toolchain_from_zip(zip_path, mode == kToolchainEnsureZipUnverified, progress, context,
                                             message, size))
            return 0;
        if (host_portable_cmake_ready())
            return 1;
        return fail(message, size,
                    "Toolchain zip installed but cmake will not run%s. Set DORVIK_TOOLCHAIN_DIR to a pack whose "
                    "bin/cmake passes --version.",
                    below_minimum_hint());
    }
    std::string no_pack;
    // In download mode the system toolchain is looked at only if no pack is offered, and `no_pack`
    // then holds the reason. The other non-updating modes look at it directly, without asking
    // about packs.
    if (!updating && (mode != kToolchainEnsureDownload || !host_toolchain_pack_offered(&no_pack))) {
        host_progress_to(progress, context, 0.05f, "Checking the system toolchain…");
        std::string said;
        // `said` serves both results: as progress text when the toolchain is ready, and as the
        // reason in the error below when it is not.
        if (host_system_toolchain_ready(&said)) {
            host_progress_to(progress, context, 0.1f, said.empty() ? "The system toolchain is ready" : said.c_str());
            return 1;
        }
        if (mode == kToolchainEnsureDownload)
            return fail(message, size,
                        "No toolchain is ready: %s; and no portable pack can be downloaded: %s. Install cmake and a "
                        "C++ compiler, or pick a toolchain zip.",
                        said.empty() ? "the system toolchain could not be checked" : said.c_str(), no_pack.c_str());
    }
    // The unverified mode arrives here when it was chosen without a zip path; it does not turn
    // into a download.
    if (mode == kToolchainEnsureNoDownload || mode == kToolchainEnsureZipUnverified)
        return fail(message, size,
                    "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
                    "DORVIK_TOOLCHAIN_DIR.");
    host_progress_to(progress, context, 0.05f,
                     updating ? "Downloading toolchain update…" : "Downloading latest portable cmake/clang…");
    // The callee has already written its reason into `message`, so nothing is added here.
    if (!host_download_and_install_toolchain(progress, context, message, size))
        return 0;
    // A finished install is not yet a usable one: the pack still has to pass the readiness check,
    // which the hint ties to the minimum version as well.
    if (host_portable_cmake_ready())
        return 1;
    return fail(message, size,
                "Downloaded toolchain is present but cmake will not run%s. Check "
                "$XDG_CACHE_HOME/kivrel/toolchain/<tag>/bin/cmake --version, or set DORVIK_TOOLCHAIN_DIR.",
                below_minimum_hint());
}

// Whether a folder the user picked holds a folder-format texture pack for the game being set up, and
// where exactly it lies: the pack folder itself, its "replacements" folder, or a collection of packs for
// several games. Every replacement image is read and decoded once, so a pack that passes is complete.
// Nothing on disk changes and the running session is not touched.
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>
#include <toml.hpp>
#include <vector>

#include "hd_textures/folder_names.h"
#include "hd_textures/folder_pack.h"
#include "hd_textures/hd_textures.h"
#include "hd_textures/texture_image.h"
#include "platform/file_io.h"
#include "platform/toml_text.h"

namespace fs = std::filesystem;

namespace {

constexpr u64 kScanEntries = 4096;
constexpr int kScanDepth = 3;
constexpr u64 kImageBytes = 64ull << 20;
constexpr u64 kTotalBytes = 4ull << 30;
constexpr u64 kImageFiles = 65536;
constexpr u64 kDecodeBudget = 64ull << 20;
constexpr u64 kTomlBytes = 1u << 20;  // a pack's manifest is a few lines; a larger file is no manifest
constexpr size_t kTomlNesting = 64;

// The check's outcome: a refusal's message (shown after "Not installed - "), or a plain status.
struct InstallRefusal {
    std::string message;
    bool plain = false;
};

std::string normalised_id(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text)
        if (std::isalnum(c) && c < 0x80)
            out.push_back(static_cast<char>(std::toupper(c)));
    return out;
}

bool is_link(const fs::path& path)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

bool real_directory(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

// The "game_ids" of a pack's "texture-pack.toml"; the library's exceptions when the text or the key is
// not what it must be.
std::vector<std::string> manifest_game_ids(const fs::path& file)
{
    std::vector<unsigned char> bytes;
    std::string error;
    if (!platform_read_file(file.c_str(), &bytes, &error, kTomlBytes))
        throw std::runtime_error(file.string() + ": " + error);
    std::string fault;
    if (!platform_toml_text_check(bytes.data(), bytes.size(), kTomlNesting, &fault))
        throw std::runtime_error("[error] toml::parse: " + fault + " in " + file.string());
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    const toml::value data = toml::parse(stream, file.string());
    return toml::find<std::vector<std::string>>(data, "game_ids");
}

// A pack folder holds "replacements"; it is for the target when its "texture-pack.toml" names the game,
// or, without one, when the folder's own name is the game's.
bool pack_for_target(const fs::path& folder, const std::string& target)
{
    if (!real_directory(folder / "replacements"))
        return false;
    const fs::path manifest = folder / "texture-pack.toml";
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(manifest, ec))) {
        for (const std::string& id : manifest_game_ids(manifest))
            if (normalised_id(id) == target)
                return true;
        return false;
    }
    return normalised_id(folder.filename().string()) == target;
}

// The qualifying pack folders below `root`, within the scan's bounds.
bool find_candidates(const fs::path& root, const std::string& target, std::vector<fs::path>* found,
                     InstallRefusal* refusal)
{
    u64 examined = 0;
    fs::recursive_directory_iterator it(root, fs::directory_options::none), end;
    for (; it != end; ++it) {
        if (++examined > kScanEntries) {
            refusal->message = "Folder scan limit reached; select the pack folder itself.";
            return false;
        }
        const fs::path path = it->path();
        const bool directory = real_directory(path);
        const std::string name = path.filename().string();
        if (!directory || it.depth() > kScanDepth || name == "replacements" || name == "dumps") {
            if (directory)
                it.disable_recursion_pending();
            continue;  // links are no directories here, and are never entered
        }
        if (pack_for_target(path, target))
            found->push_back(path);
    }
    return true;
}

// Every image below the pack's "replacements", read and decoded; the number counted.
bool check_images(const fs::path& replacements, u64* images, InstallRefusal* refusal)
{
    u64 total = 0;
    fs::recursive_directory_iterator it(replacements, fs::directory_options::none), end;
    for (; it != end; ++it) {
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        if (is_link(path)) {
            refusal->message = "Linked replacement files are not supported.";
            return false;
        }
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(path, ec)) || !folder_pack::image_extension(name))
            continue;
        FolderTextureKey key;
        if (!folder_texture_parse_name(name.c_str(), &key)) {
            refusal->message = "Invalid replacement filename: " + name;
            return false;
        }
        const u64 size = fs::file_size(path);
        total += size;
        if (size == 0 || size > kImageBytes || total > kTotalBytes || *images + 1 > kImageFiles) {
            refusal->message = "Replacement image exceeds installer limits.";
            return false;
        }
        ++*images;
        std::vector<unsigned char> bytes;
        std::string error;
        DecodedTextureImage decoded;
        if (!platform_read_file(path.c_str(), &bytes, nullptr, kImageBytes) ||
            !texture_image_decode(bytes.data(), bytes.size(), kDecodeBudget, &decoded, &error)) {
            refusal->message = "Invalid image " + name + ": " + error;
            return false;
        }
        const u32 rw = key.region_width, rh = key.region_height;
        if (decoded.width % rw != 0 || decoded.height % rh != 0 || decoded.width / rw != decoded.height / rh) {
            refusal->message = "Replacement image has an incompatible scale: " + name;
            return false;
        }
    }
    return true;
}

// The check itself: the pack folder's absolute path and its image count, or why there is none.
bool validate(const char* folder, const char* target_id, fs::path* pack_path, u64* images, InstallRefusal* refusal)
{
    if (!folder || !*folder) {
        *refusal = {"No texture pack installed", true};
        return false;
    }
    fs::path root(folder);
    if (!real_directory(root) && !fs::is_directory(root)) {
        *refusal = {"No texture pack installed - selected folder is missing.", true};
        return false;
    }
    if (root.filename() == "replacements")
        root = root.parent_path();
    const std::string target = normalised_id(target_id ? target_id : "");
    std::vector<fs::path> candidates;
    if (pack_for_target(root, target))
        candidates.push_back(root);
    else if (!find_candidates(root, target, &candidates, refusal))
        return false;
    if (candidates.empty()) {
        refusal->message = std::string("Incompatible or unidentified pack: no target for ") +
                           (target_id ? target_id : "") +
                           ". Select a matching game-ID folder or a pack declaring game_ids in texture-pack.toml.";
        return false;
    }
    if (candidates.size() > 1) {
        refusal->message = "Several compatible packs found; select the desired pack folder.";
        return false;
    }
    const fs::path pack_folder = candidates.front();
    FolderTexturePack* pack = nullptr;
    char message[1024] = {};
    if (!folder_texture_pack_create(pack_folder.c_str(), &pack, message, sizeof message)) {
        refusal->message = message;
        return false;
    }
    FolderTexturePackInfo info = {};
    folder_texture_pack_get_info(pack, &info);
    const u64 replacements = info.replacements;
    const std::string notes = info.notes ? info.notes : "";
    const bool ambiguous = info.ambiguous != 0;
    folder_texture_pack_destroy(pack);
    if (ambiguous || !notes.empty()) {
        refusal->message = notes.empty() ? "Ambiguous replacement names." : notes;
        return false;
    }
    if (!check_images(pack_folder / "replacements", images, refusal))
        return false;
    if (*images == 0) {
        *refusal = {"No texture pack installed", true};
        return false;
    }
    if (*images != replacements) {
        refusal->message = "Incomplete or aliased pack: replacement/image counts differ.";
        return false;
    }
    *pack_path = fs::absolute(pack_folder);
    return true;
}

void write_text(char* buffer, size_t size, const std::string& text)
{
    if (buffer && size)
        std::snprintf(buffer, size, "%s", text.c_str());
}

}  // namespace

extern "C" int gpu_hd_textures_validate_install(const char* folder, const char* target_id, char* path, size_t path_size,
                                                char* status, size_t status_size)
{
    if (path && path_size)
        path[0] = 0;
    fs::path pack_path;
    u64 images = 0;
    InstallRefusal refusal;
    bool ok = false;
    try {
        ok = validate(folder, target_id, &pack_path, &images, &refusal);
    } catch (const std::exception& e) {
        refusal = {e.what(), false};
    }
    if (ok) {
        const std::string text = pack_path.string();
        if (!path || text.size() + 1 > path_size) {
            ok = false;
            refusal = {"Selected path is too long.", false};
        } else {
            std::snprintf(path, path_size, "%s", text.c_str());
            write_text(status, status_size,
                       "Installed - " + std::to_string(images) + " validated images; target " +
                           (target_id ? target_id : "") + ". Asset coverage depends on the pack.");
            return 1;
        }
    }
    write_text(status, status_size, refusal.plain ? refusal.message : "Not installed - " + refusal.message);
    return 0;
}

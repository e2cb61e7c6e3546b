/*
 * Collects a game's pictures from disk and turns folder paths into "file:" addresses. A game id is
 * checked before it is joined to the artwork root, then the scan filters the folder's entries and
 * sorts them by what their names contain. The address half makes a path absolute, confirms that it
 * is a folder and only then encodes it. No state is kept between calls.
 */
#include "launcher/ui/artwork.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace fs = std::filesystem;

namespace launcher_artwork {

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 name pass through
// unchanged.
std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The id becomes a single path component, so separators are refused, and barring a leading '.'
// also rules out "." and "..".
bool valid_id(const std::string& id)
{
    if (id.empty() || id.size() > 64 || id[0] == '.')
        return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool image_extension(const fs::path& file)
{
    const std::string ext = lowered(file.extension().string());
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

}  // namespace

fs::path root(fs::path base)
{
    base = base.lexically_normal();
    // After normalising, "/games/" has an empty file name, so its parent "/games" becomes the base
    // and the root is "/games/artwork".
    if (!base.empty() && !base.has_filename())
        base = base.parent_path();
    return base / "artwork";
}

fs::path folder(const fs::path& root, const std::string& game_id)
{
    if (!valid_id(game_id))
        return {};
    return fs::absolute(root / game_id).lexically_normal();
}

int rank(const fs::path& file)
{
    const std::string name = lowered(file.filename().string());
    // The tests run in this order and the first match wins, so "disc_front.png" ranks 0 and not 2.
    if (name.find("front") != std::string::npos)
        return 0;
    if (name.find("back") != std::string::npos)
        return 1;
    if (name.find("disc") != std::string::npos)
        return 2;
    return 3;
}

Catalog scan(const fs::path& root, const std::string& game_id)
{
    try {
        Catalog found;
        if (!valid_id(game_id))
            return found;
        const fs::path dir = folder(root, game_id);
        std::error_code ec;
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        if (ec)
            return found;
        // The increment reports through `ec` instead of throwing. When it fails the walk ends, and
        // the pictures found so far are still sorted and returned.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path path = it->path();
            std::error_code item_ec;
            const bool link = fs::is_symlink(fs::symlink_status(path, item_ec));
            // Each entry has its own error code, so one unreadable file is skipped without ending
            // the walk. The link test has to be separate because is_regular_file follows links and
            // would accept one that points to a picture.
            if (!item_ec && !link && fs::is_regular_file(path, item_ec) && !item_ec && image_extension(path)) {
                const auto size = fs::file_size(path, item_ec);
                if (!item_ec && size <= k_max_image_bytes)
                    found.push_back(path);
            }
            if (ec)
                break;
        }
        // Directory order is unspecified; comparing the path within a rank gives the same list on
        // each run.
        std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
            const int ra = rank(a), rb = rank(b);
            if (ra != rb)
                return ra < rb;
            return a.string() < b.string();
        });
        return found;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace launcher_artwork

namespace {

bool separator(char c) { return c == '/' || c == '\\'; }

bool unreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '_' || c == '~';
}

}  // namespace

std::string launcher_directory_path_url(const fs::path& folder)
{
    const std::string given = folder.string();
    std::string s = folder.lexically_normal().string();
    std::replace(s.begin(), s.end(), '\\', '/');
    if (given.size() >= 2 && separator(given[0]) && separator(given[1]) && s.compare(0, 2, "//") != 0)
        s.insert(0, !s.empty() && s[0] == '/' ? "/" : "//");
    std::string url;
    if (s.compare(0, 2, "//") == 0)
        url = "file:";
    else if (!s.empty() && s[0] == '/')
        url = "file://";
    else
        url = "file:///";
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // A ':' stays plain only in the drive form, as the second byte with '/' after it. Other
        // bytes become two hex digits: a space, 0x20, gives "%20", and a UTF-8 character gives one
        // such group per byte.
        if (unreserved(c) || (c == ':' && i == 1 && i + 1 < s.size() && s[i + 1] == '/')) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

bool launcher_directory_url(const char* folder, std::string& url, std::string& error)
{
    // Both texts are cleared first, so an address from an earlier call cannot survive a failure.
    url.clear();
    error.clear();
    if (!folder || !*folder) {
        error = "No folder selected.";
        return false;
    }
    try {
        std::error_code ec;
        const fs::path absolute = fs::absolute(fs::path(folder), ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        const fs::file_status status = fs::status(absolute, ec);
        if (!ec && fs::is_directory(status)) {
            url = launcher_directory_path_url(absolute);
            return true;
        }
        // A path that is simply not there is a missing folder, not a failed check.
        const bool missing = !ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
        error = missing ? "The selected folder does not exist." : ec.message();
        return false;
    } catch (const std::exception& e) {
        url.clear();
        error = std::string("Invalid folder path: ") + e.what();
        return false;
    }
}

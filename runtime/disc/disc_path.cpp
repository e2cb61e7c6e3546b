/*
 * Chooses what to mount for a picked path, using only file-system queries and parsed cue sheets.
 * An empty path or a .chd passes straight through. A .cue is mounted if usable, and otherwise
 * cue_fallback_binary looks for a binary file to stand in for it. A bare binary takes the opposite
 * route: a sheet that lists it is searched for, first under the same name, then across the folder,
 * and mounted in its place. File-system errors count as "not found", so the result then keeps the
 * requested path.
 */
#include "disc/disc_path.h"

#include <system_error>

#include "disc/cue_sheet.h"
#include "platform/host_paths.h"

namespace KivrelV4 {

namespace fs = std::filesystem;

namespace {

// The order matters for the fallback: cue_fallback_binary tries these endings from left to right,
// so GAME.bin is taken before GAME.iso.
const char* const kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

fs::path absolute_or_self(const fs::path& p)
{
    if (host_path_is_absolute(p.string()))
        return p;
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

bool exists_as_file(const fs::path& p)
{
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool is_folder(const fs::path& p)
{
    std::error_code ec;
    return fs::is_directory(p, ec) && !ec;
}

// Two spellings of one file, through a link for example, match by asking the file system. If
// either is missing or the query fails, the normalised text decides, so "a/../x.bin" still equals
// "x.bin".
bool same_file_path(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        bool same = fs::equivalent(a, b, ec);
        if (!ec && same)
            return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

bool has_image_extension(const fs::path& p)
{
    for (const char* ext : kImageExtensions)
        if (path_has_extension_ci(p, ext))
            return true;
    return false;
}

// An unusable sheet owns nothing, so a working binary is not exchanged for a sheet that cannot be
// mounted.
bool cue_owns(const fs::path& cue, const fs::path& binary)
{
    CueSheet sheet = parse_cue_sheet(cue);
    if (!sheet.usable())
        return false;
    for (const CueFileRef& f : sheet.files)
        if (same_file_path(f.path, binary))
            return true;
    return false;
}

std::string quoted_name(const fs::path& p) { return "\"" + p.filename().string() + "\""; }

// An index past the end means the sheet has no data file, and `otherwise` is returned.
fs::path data_file_of(const CueSheet& sheet, const fs::path& otherwise)
{
    size_t i = sheet.data_file_index();
    return i < sheet.files.size() ? sheet.files[i].path : otherwise;
}

// A binary file to mount in place of an unusable sheet; empty when there is none.
fs::path cue_fallback_binary(const CueSheet& sheet, const fs::path& requested)
{
    size_t d = sheet.data_file_index();
    if (d < sheet.files.size() && sheet.files[d].is_binary && sheet.files[d].exists)
        return sheet.files[d].path;
    // With the data file gone, the first listed binary that exists is taken.
    for (const CueFileRef& f : sheet.files)
        if (f.is_binary && f.exists)
            return f.path;
    for (const char* ext : kImageExtensions) {
        fs::path candidate = requested;
        candidate.replace_extension(ext);
        if (exists_as_file(candidate))
            return candidate;
    }
    // The last attempt compares stems and ignores the extension's case, which finds GAME.BIN for
    // GAME.cue where the file system tells .bin and .BIN apart.
    const fs::path folder = requested.parent_path();
    if (is_folder(folder)) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        // increment(ec) reports an error through `ec` where ++ would throw; the loop then ends as
        // if the folder had no more entries.
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path& entry = it->path();
            if (entry.stem() == requested.stem() && has_image_extension(entry))
                return entry;
        }
    }
    return {};
}

}  // namespace

DiscPathResolution resolve_disc_path(const fs::path& path)
{
    DiscPathResolution r;
    r.requested = path.empty() ? path : absolute_or_self(path);
    // Each early return below relies on this default: unless something replaces it, the picked
    // file itself is mounted.
    r.mount_path = r.data_path = r.requested;
    if (r.requested.empty() || path_has_extension_ci(r.requested, ".chd"))
        return r;

    if (path_has_extension_ci(r.requested, ".cue")) {
        CueSheet sheet = parse_cue_sheet(r.requested);
        if (sheet.usable()) {
            r.mounts_cue = true;
            r.data_path = data_file_of(sheet, r.requested);
            return r;
        }
        fs::path fallback = cue_fallback_binary(sheet, r.requested);
        if (!fallback.empty()) {
            r.mount_path = r.data_path = absolute_or_self(fallback);
            r.cue_fallback = true;
            r.message = "The cue sheet " + quoted_name(r.requested) +
                        " does not resolve to a usable BINARY payload; falling back to " + quoted_name(r.mount_path) +
                        ". CD audio tracks described by the cue will not be available.";
            return r;
        }
        // From here there is nothing to mount instead. mount_path stays on the sheet, mounts_cue
        // stays false, and the message names the first cause that applies.
        r.message = "The cue sheet " + quoted_name(r.requested);
        if (!sheet.ok) {
            r.message += sheet.problem.empty() ? " could not be read." : " could not be read: " + sheet.problem + ".";
        } else if (sheet.has_non_binary_file()) {
            r.message += " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry "
                         "and cannot be mounted.";
        } else if (sheet.files.empty()) {
            r.message += " names no FILE.";
        } else {
            r.message += " references files that are not next to it: ";
            bool first = true;
            for (const CueFileRef& f : sheet.files) {
                if (f.exists)
                    continue;
                r.message += (first ? "\"" : ", \"") + f.name + "\"";
                first = false;
            }
            r.message += ".";
        }
        return r;
    }

    if (!has_image_extension(r.requested))
        return r;
    fs::path candidate = r.requested;
    candidate.replace_extension(".cue");
    fs::path owner;
    // The sheet with the same name is tried first, which usually saves parsing the others in the
    // folder. The scan below skips it because it has already been turned down.
    if (exists_as_file(candidate) && cue_owns(candidate, r.requested)) {
        owner = candidate;
    } else if (is_folder(r.requested.parent_path())) {
        std::error_code ec;
        fs::directory_iterator it(r.requested.parent_path(), ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path& entry = it->path();
            if (path_has_extension_ci(entry, ".cue") && !same_file_path(entry, candidate) &&
                cue_owns(entry, r.requested)) {
                // Directory order is unspecified, so if several other sheets list this binary,
                // whichever comes first wins.
                owner = entry;
                break;
            }
        }
    }
    if (owner.empty())
        return r;
    CueSheet sheet = parse_cue_sheet(owner);
    r.mount_path = absolute_or_self(owner);
    r.data_path = data_file_of(sheet, r.requested);
    r.mounts_cue = true;
    r.owning_cue = true;
    // A sheet with one track is mounted without a message, since the exchange gains the user no
    // further tracks.
    if (sheet.tracks.size() > 1)
        r.message = "Mounting " + quoted_name(r.mount_path) + " instead of " + quoted_name(r.requested) +
                    " so the disc's " + std::to_string(sheet.tracks.size()) +
                    " tracks (including CD audio) are available.";
    return r;
}

}  // namespace KivrelV4

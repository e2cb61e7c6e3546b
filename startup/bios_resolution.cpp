/*
 * Decides which BIOS image the run boots on and activates the back end that fits it.
 * resolve_bios_for_runtime drives the process: it tries a named or remembered file, then the
 * shipped image, and asks the user only when no shipped image may be used. Files the user supplies
 * pass through validate_bios_for_launch, which identifies them by size and CRC32 and may have a
 * module built. s_bios_exe_dir is shared state that the module queries read, so it must be set
 * before them. discover_retail_bios_near is a separate search that activates nothing.
 */
#include "startup/bios_resolution.h"

#include <cstdio>
#include <vector>

#include "core/crc32.h"
#include "disc/disc_text.h"
#include "execution/bios_module.h"
#include "execution/bios_registry.h"
#include "platform/file_io.h"
#include "platform/install_paths.h"
#include "startup/disc_selection.h"
#include "startup/entry_state.h"
#include "startup/notice.h"

namespace fs = std::filesystem;

namespace {

constexpr u32 kRetailBiosBytes = 524288;
// A BIOS image is 512 KiB; anything far beyond is not one and is not read whole.
constexpr u64 kBiosReadMax = 8u << 20;

// The order is the search priority within each directory that discover_retail_bios_near visits.
const char* const kSubdirs[] = {"bios", "", "system", "firmware", "kivrel/bios", "kivrel-v4/bios"};
// Both letter cases are listed because a case-sensitive file system tells them apart. A mixed
// spelling such as "Scph1001.bin" is not found on such a system.
const char* const kRetailNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};

// Looks at the entry itself without following a link, so a folder or a dangling link also counts
// as existing. Callers that need a readable file must check further, as is_regular does. An error
// counts as absent.
bool exists_any(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

bool is_regular(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

fs::path absolute_or_given(const fs::path& p)
{
    std::error_code ec;
    fs::path abs = KivrelV4::host_absolute(p, ec);
    return ec ? p : abs;
}

// weakly_canonical resolves links and dot segments for as much of the path as exists. If it fails,
// the path is at least made absolute, so the caller still gets something to use.
fs::path canonical_or_absolute(const fs::path& p)
{
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? absolute_or_given(p) : c;
}

int registry_count() { return psx_bios_registry_seeded_count(); }

// Reads s_bios_exe_dir, which resolve_bios_for_runtime sets. While that is empty the answer is
// false, and no image counts as one a module could be built for.
bool module_supported_here() { return !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str()); }

// Tells whether a file found by searching could serve as a retail BIOS, without activating or
// building anything.
bool retail_usable(const fs::path& candidate)
{
    u32 crc = 0;
    u64 length = 0;
    const PsxBiosBackend* backend = bios_backend_for_file(candidate, &crc, &length);
    // With no back end registered there is nothing to match against, so only the exact SCPH1001
    // image, by size and checksum, is accepted.
    if (registry_count() == 0)
        return length == kRetailBiosBytes && crc == PSX_BIOS_CRC32_SCPH1001;
    // A match with the bundled image is refused here: it is usable, but it is not a retail BIOS.
    if (backend)
        return !backend->image->bundled;
    return module_supported_here() && psx_bios_module_known_id(crc, static_cast<u32>(length)) != nullptr;
}

std::string image_label(const PsxBiosImage* image) { return image && image->image_id ? image->image_id : ""; }

// What keeps `path` from being a BIOS image, in the words the messages use: "no such file", "not a
// regular file (a folder)", "wrong size (...)"; empty when it is a file of the right size.
std::string bios_file_problem(const fs::path& path)
{
    if (!exists_any(path))
        return "no such file";
    u64 size = 0;
    std::string error;
    if (!platform_file_size(path.string().c_str(), &size, &error))
        return error;
    // validate_bios_for_launch tests for the leading words "wrong size" to choose how to report
    // the problem, so this wording must change in both places together. A file of 1,048,576 bytes
    // gets "wrong size (1048576 bytes; a BIOS image is 524288)".
    if (size != kRetailBiosBytes)
        return "wrong size (" + std::to_string(size) + " bytes; a BIOS image is " + std::to_string(kRetailBiosBytes) +
               ")";
    return "";
}

}  // namespace

// Tries the path as given, which for a relative one means from the current directory, then through
// resolve_bios_rom, then upward from the executable's folder. When nothing is found the input
// comes back unchanged, so a non-empty result does not prove that the file exists; callers check
// that themselves.
fs::path resolve_bios_path(const char* user_path, const char* argv0)
{
    if (!user_path || !user_path[0])
        return {};
    fs::path input(user_path);
    if (exists_any(input))
        return absolute_or_given(input);
    fs::path rom = KivrelV4::resolve_bios_rom(input);
    // A result that differs from the input is taken as a find. The upward walk below asks for
    // exists_any as well.
    if (rom != input)
        return absolute_or_given(rom);
    // An absolute path has one possible place, so searching the executable's parent folders makes
    // sense only for a relative one.
    if (KivrelV4::host_path_is_absolute(input))
        return input;
    fs::path exe_dir = exe_dir_from_argv(argv0);
    fs::path folder = find_upward(exe_dir, input);
    if (!folder.empty())
        return folder / input;
    std::error_code ec;
    fs::path dir = KivrelV4::host_absolute(exe_dir, ec);
    while (!ec && !dir.empty()) {
        fs::path candidate = dir / input;
        fs::path r = KivrelV4::resolve_bios_rom(candidate);
        if (r != candidate && exists_any(r))
            return r;
        // At the root of the file system parent_path returns the same path, or nothing for some
        // forms; either ends the walk, which would otherwise never stop.
        fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir)
            break;
        dir = parent;
    }
    folder = find_upward(exe_dir, fs::path("kivrel-v4") / input);
    if (!folder.empty())
        return folder / "kivrel-v4" / input;
    return input;
}

// Ignores case in the file name only; the folder part must already be spelled as on disk. An
// existing path returns at once, so an exact match wins over a variant. If several names differ
// only in case, the first one the directory iteration yields is taken, and that order is
// unspecified.
fs::path find_file_ignoring_case(const fs::path& path)
{
    if (path.empty() || exists_any(path))
        return path;
    fs::path folder = path.parent_path();
    std::string want = disc_lower(path.filename().string());
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    if (ec)
        return path;
    for (const fs::directory_entry& entry : it)
        if (disc_lower(entry.path().filename().string()) == want)
            return folder / entry.path().filename();
    return path;
}

const char* psx_expected_bios_label()
{
    // Twelve characters plus the terminator make 13. The array is static, so the returned pointer
    // stays valid after the call.
    static const char label[13] = "SCPH1001.BIN";
    return label;
}

// The nearest directory wins: all subfolders and names are tried in one directory before its
// parent. A file with the right name is skipped unless retail_usable accepts its contents, so a
// wrong dump close by does not hide a good one further up. Returns an empty path once the root has
// been searched.
fs::path discover_retail_bios_near(const char* argv0)
{
    std::error_code ec;
    fs::path dir = KivrelV4::host_absolute(exe_dir_from_argv(argv0), ec);
    if (ec)
        return {};
    while (true) {
        for (const char* sub : kSubdirs)
            for (const char* name : kRetailNames) {
                fs::path candidate = sub[0] ? dir / sub / name : dir / name;
                if (is_regular(candidate) && retail_usable(candidate))
                    return canonical_or_absolute(candidate);
            }
        fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir)
            return {};
        dir = parent;
    }
}

// Identifies a file by size and CRC32 together. A null result covers both an unreadable file and
// an unknown one. The out parameters are written only as far as the check gets: the length once
// the size is known, the checksum once the file is read. Callers therefore start both at 0 and can
// still report them after a refusal.
const PsxBiosBackend* bios_backend_for_file(const fs::path& path, u32* crc, u64* length)
{
    u64 size = 0;
    std::string error;
    if (!is_regular(path) || !platform_file_size(path.string().c_str(), &size, &error))
        return nullptr;
    if (length)
        *length = size;
    if (size == 0 || size > kBiosReadMax)
        return nullptr;
    std::vector<unsigned char> bytes;
    // The byte count is compared with the size taken earlier, so a file that changed or was cut
    // short in between is not matched on partial contents.
    if (!platform_read_file(path.string().c_str(), &bytes, &error, kBiosReadMax) || bytes.size() != size)
        return nullptr;
    u32 file_crc = crc32_compute(bytes.data(), bytes.size());
    if (crc)
        *crc = file_crc;
    // The registry has no count here; a null entry marks its end.
    for (int i = 0;; i++) {
        const PsxBiosBackend* backend = psx_bios_registry_at(i);
        if (!backend)
            return nullptr;
        if (backend->image->size == size && backend->image->crc32 == file_crc)
            return backend;
    }
}

// For a retail image a module could be built for where none can be built here, the cause ("it is
// SCPH-1001, which runs only as a BIOS module built on this machine, and python3 is not on PATH, ...");
// else "".
std::string retail_problem(u32 crc, u64 length)
{
    const char* retail = psx_bios_module_known_id(crc, static_cast<u32>(length));
    if (!retail)
        return "";
    const std::string why = psx_bios_module_unsupported_reason(s_bios_exe_dir.c_str());
    return why.empty() ? ""
                       : std::string("it is ") + retail +
                             ", which runs only as a BIOS module built on this "
                             "machine, and " +
                             why;
}

// Builds the list shown to the user: registered back ends other than the bundled one, then, where
// modules can be built, the known images that have a profile. Sizes are shown in units of 1,024
// bytes, so 524288 reads "512 KB".
std::string bios_accepted_images()
{
    std::string text;
    for (int i = 0;; i++) {
        const PsxBiosBackend* backend = psx_bios_registry_at(i);
        if (!backend)
            break;
        if (backend->image->bundled)
            continue;
        text += (text.empty() ? "" : ", ") + image_label(backend->image) + " (" +
                std::to_string(backend->image->size / 1024) + " KB)";
    }
    if (module_supported_here())
        for (int i = 0; i < psx_known_bios_image_count; i++) {
            const PsxKnownBiosImage& known = psx_known_bios_images[i];
            // Without its profile no module of the image can be built here: it is not one this build can use.
            if (text.find(known.label) != std::string::npos ||
                !psx_bios_module_has_profile(s_bios_exe_dir.c_str(), known.id))
                continue;
            text += (text.empty() ? "" : ", ") + std::string(known.label) + " (" + std::to_string(known.size / 1024) +
                    " KB, built on first use)";
        }
    return text.empty() ? "(this build ships its own BIOS)" : text;
}

// On success the matching back end has been activated, so a true result means more than that the
// file is acceptable. An unsuitable file, or a failed module build, is reported from here, and
// callers need no message of their own.
bool validate_bios_for_launch(const fs::path& path)
{
    u32 crc = 0;
    u64 length = 0;
    if (const PsxBiosBackend* backend = bios_backend_for_file(path, &crc, &length))
        return psx_bios_activate(backend) != 0;
    // Reached only when no registered back end matches. The module route needs both a machine that
    // can build and an image known by checksum and length; otherwise the code goes on to explain
    // the refusal.
    const char* known = module_supported_here() ? psx_bios_module_known_id(crc, static_cast<u32>(length)) : nullptr;
    if (known) {
        // Once a build of this image is known to fail, the next run says why at once instead.
        if (!psx_bios_module_is_cached(path.string().c_str(), s_bios_exe_dir.c_str()) &&
            !psx_bios_module_known_to_fail(path.string().c_str(), s_bios_exe_dir.c_str()))
            startup_notice(NoticeKind::Information, "Preparing your BIOS",
                           std::string(known) +
                               " is not part of this build, so it will be compiled from your own image now. This "
                               "happens once and can take a minute; the game starts when it finishes.");
        char message[256] = {};
        const PsxBiosBackend* backend =
            psx_bios_module_acquire(path.string().c_str(), s_bios_exe_dir.c_str(), 1, message, sizeof message);
        if (backend)
            return psx_bios_activate(backend) != 0;
        startup_notice(NoticeKind::Warning, "BIOS Not Prepared",
                       "Could not build a backend for this BIOS: " + std::string(message) +
                           "\n\nThe builder's output is in this program's log (its standard output). To play on "
                           "the bundled VideDOZU, clear the BIOS field in the launcher's settings, or start "
                           "without --bios.");
        return false;
    }
    // A path that is no file at all is said so; a checksum of nothing would only mislead.
    std::string problem = bios_file_problem(path);
    if (problem.empty())
        problem = retail_problem(crc, length);
    // Two ways to report: a path that is no usable file, or a retail image that cannot be built
    // here, gets one line on standard error. A wrong size or an unmatched checksum goes on to the
    // notice below, where the length and CRC32 tell the user something.
    if (!problem.empty() && problem.rfind("wrong size", 0) != 0) {
        std::fprintf(stderr, "kivrel: BIOS image %s: %s\n", path.string().c_str(), problem.c_str());
        return false;
    }
    char text[640];
    // snprintf cuts the text at 639 characters plus the terminator, so a long list of accepted
    // images shortens the end of the message instead of overrunning the buffer.
    std::snprintf(text, sizeof text,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from: %s.\n\nThis "
                  "build accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
                  static_cast<unsigned long long>(length), crc,
                  problem.empty() ? "it matches no back end" : problem.c_str(), bios_accepted_images().c_str());
    startup_notice(NoticeKind::Warning, "BIOS Mismatch", text);
    return false;
}

// Returns the path of the image whose back end was activated, or an empty path when the run has no
// BIOS to boot on.
fs::path resolve_bios_for_runtime(const char* requested, const char* argv0, bool explicit_choice)
{
    const PsxBiosBackend* shipped = psx_bios_bundled();
    // Must come before the next line, because module_supported_here answers false while this is
    // empty.
    s_bios_exe_dir = exe_dir_from_argv(argv0).string();
    bool no_retail_possible = psx_bios_has_selectable() ? false : !module_supported_here();

    if (registry_count() == 0) {
        startup_notice(NoticeKind::Warning, "Setup host — finish Generate & rebuild",
                       "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & "
                       "rebuild in the launcher. After that succeeds, open this same shortcut again — it starts the "
                       "game from build-release/ (where bios/, mods/, and settings live).\n\nOr run "
                       "build-release/<game>.exe directly.");
        return {};
    }
    // From here on shipped_allowed implies that shipped is not null, which the later uses of
    // shipped->image rely on.
    bool shipped_allowed = s_videdozu_allowed && shipped;
    const bool named = explicit_choice && requested && requested[0];

    if (shipped_allowed && no_retail_possible && named)
        // The user named an image this build cannot run on; say so rather than pass it over in silence.
        std::fprintf(stderr, "kivrel: this build runs only on the BIOS image it ships with (%s); ignoring %s (%s)\n",
                     image_label(shipped->image).c_str(), requested,
                     [&] {
                         // The lambda works out the cause only when the message is printed. Its
                         // returned string is a temporary that lives until the fprintf call ends,
                         // so the c_str() pointer stays valid for the whole call.
                         const fs::path named_path = resolve_bios_path(requested, argv0);
                         std::string problem = bios_file_problem(named_path);
                         if (problem.empty()) {
                             u32 crc = 0;
                             u64 length = 0;
                             bios_backend_for_file(named_path, &crc, &length);
                             problem = retail_problem(crc, length);
                         }
                         return problem.empty() ? std::string("it matches no back end") : problem;
                     }()
                         .c_str());
    // Skipped when the shipped image is the only one that can run; a named file has then just been
    // reported as ignored, and control goes straight to the shipped image.
    if (!(shipped_allowed && no_retail_possible)) {
        fs::path choice;
        if (named) {
            choice = resolve_bios_path(requested, argv0);
        } else {
            // The remembered path is consulted only when the user named none. If that file has
            // since gone, it is passed over silently, unlike a named path.
            fs::path cached = read_cached_path(argv0, "bios.cfg");
            if (!cached.empty() && exists_any(cached))
                choice = cached;
        }
        if (!choice.empty() && exists_any(choice)) {
            if (validate_bios_for_launch(choice))
                return choice;
            // A file that exists but was refused ends the search here unless the shipped image may
            // take its place. The picker is reached only when there was no existing file to try.
            if (!shipped_allowed)
                return {};
        } else if (named) {
            // A path the user typed that names nothing is said so, not passed over in silence.
            std::fprintf(stderr, "kivrel: BIOS image not found: %s\n", requested);
        }
    }

    if (shipped_allowed) {
        fs::path bundled = resolve_bios_path(s_bundled_bios_rel.c_str(), argv0);
        bundled = find_file_ignoring_case(bundled);
        // The file must match the shipped back end itself, compared by pointer; a match with some
        // other registered image is not enough. Activation comes last, so it happens only after
        // the file has been verified.
        if (exists_any(bundled) && bios_backend_for_file(bundled) == shipped && psx_bios_activate(shipped)) {
            // The image the user named was refused above; the run says what it boots in its place.
            if (named && !no_retail_possible)
                std::fprintf(stderr, "kivrel: using the BIOS image that ships with the game instead: %s\n",
                             bundled.string().c_str());
            return bundled;
        }
        std::string problem = bios_file_problem(bundled);
        if (problem.empty())
            problem = "it matches no back end";
        startup_notice(NoticeKind::Warning, "Bundled BIOS Missing",
                       "This build ships its own BIOS (" + image_label(shipped->image) +
                           "), but the bundled image is missing or does not match: " + problem +
                           ".\n\nExpected next to the executable:\n" +
                           (s_bundled_bios_rel.empty() ? std::string("(default path)") : s_bundled_bios_rel) +
                           "\n\nReinstall or rebuild.");
        // There is no fall-through to the picker: a build that may use its own BIOS reports the
        // missing image and stops.
        return {};
    }

    std::string accepted = bios_accepted_images();
    startup_notice(NoticeKind::Information, s_picker_game_name + " — PlayStation BIOS needed",
                   s_picker_game_name +
                       " requires a PlayStation BIOS.\n\nStep 1 of 2 — PlayStation BIOS\n\nIn the next window, select "
                       "your PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
                       accepted + ". Usually named " + psx_expected_bios_label() +
                       " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This is "
                       "NOT the game disc — that is asked for next.)");
    std::string title = s_picker_game_name + " — Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
    // Asks again after each refused file, which validate_bios_for_launch has already explained,
    // and ends only on an accepted file or when the picker returns false.
    while (true) {
        fs::path pick;
        if (!pick_runtime_file(title, kBiosFilterList, pick, "--bios"))
            return {};
        if (!validate_bios_for_launch(pick))
            continue;
        // Written only after validation, so a refused pick is never remembered. The next run
        // without a named image finds this path in bios.cfg and skips the picker.
        write_cached_path(argv0, "bios.cfg", pick);
        return pick;
    }
}

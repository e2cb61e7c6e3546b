// Choosing, measuring and identifying the current ROM or disc, the disc slots of a multi-disc game and the
// remembered media path.
#include "launcher/model_media.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "launcher/checksums.h"
#include "launcher/model_bios.h"
#include "launcher/model_text.h"
#include "platform/file_io.h"
#include "platform/kept_files.h"

namespace {

const char k_default_serial[] = "SCUS-61537";

// Without a profile this answers false, so the chosen file is handled as a ROM: read whole and
// hashed rather than given to the disc check.
bool media_disc_based(const LauncherModel& m) { return m.profile && m.profile->disc_based; }

// Takes whichever separator comes last, so "D:\games/a.bin" gives "a.bin" and "games/sub\a.bin"
// does too. The result points into `path` and lives only as long as it does; a path without a
// separator comes back unchanged.
const char* file_name_part(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    return back && (!slash || back > slash) ? back + 1 : slash ? slash + 1 : path;
}

// The file name without its folder and from its last dot on, lower-cased and cut to 127 bytes: two names
// of one disc compare equal whatever their folder, extension (.cue or .bin) or letter case.
std::string disc_stem(const char* path)
{
    std::string name = file_name_part(path);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    if (name.size() > 127)
        name.resize(127);
    // The cast to unsigned char matters for bytes above 127: a negative value passed to tolower is
    // undefined behaviour.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The pointer and the count are tested together, so a true answer means that entry 0 may be read,
// as lm_rom_requirement does.
bool source_sha256_given(const TrenloLauncherCGameInfo* g)
{
    return g && g->source_sha256 && g->source_sha256_count > 0;
}
bool source_sha1_given(const TrenloLauncherCGameInfo* g) { return g && g->source_sha1 && g->source_sha1_count > 0; }
// One kind of hash is enough to make the game "sourced". From then on lm_identify_rom verifies by
// these hashes alone, and a match in the known-ROM list no longer suffices.
bool source_given(const TrenloLauncherCGameInfo* g)
{
    return g && (g->has_source_crc32 || source_sha256_given(g) || source_sha1_given(g));
}
// A null game or a null list counts as zero entries, which is why the loops over `known_roms` need
// no null check of their own.
i32 known_rom_count(const TrenloLauncherCGameInfo* g) { return g && g->known_roms ? g->known_rom_count : 0; }
bool supported_dump_given(const TrenloLauncherCGameInfo* g)
{
    for (i32 i = 0; i < known_rom_count(g); ++i)
        if (g->known_roms[i].supported)
            return true;
    return false;
}

// The archive kind whose magic bytes the file starts with, or null.
const char* archive_kind(const u8* b, size_t n)
{
    // ZIP files can begin in three ways: with a first entry, with the end record of an empty
    // archive, or with the marker of a split one. Each test checks the length first, so a very
    // short file is not read past its end.
    if (n >= 4 && b[0] == 'P' && b[1] == 'K' &&
        ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8)))
        return "ZIP";
    static const u8 k_7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    if (n >= 6 && std::memcmp(b, k_7z, 6) == 0)
        return "7-Zip";
    if (n >= 6 && std::memcmp(b, "Rar!\x1A\x07", 6) == 0)
        return "RAR";
    if (n >= 2 && b[0] == 0x1F && b[1] == 0x8B)
        return "gzip";
    return nullptr;
}

// Reads the whole file into memory and identifies it; false when it could not be read.
bool identify_file(LauncherModel& m, FILE* f, long size)
{
    // With nothrow, a file too large for memory is reported as unreadable instead of ending in an
    // exception. The caller has already made sure that `size` is above zero.
    std::unique_ptr<u8[]> bytes(new (std::nothrow) u8[static_cast<size_t>(size)]);
    // The caller measured the file by seeking to its end, so the position must return to the start
    // before reading. A short read counts as a failure, since hashes of part of a file would
    // identify nothing.
    if (!bytes || std::fseek(f, 0, SEEK_SET) != 0 ||
        std::fread(bytes.get(), 1, static_cast<size_t>(size), f) != static_cast<size_t>(size))
        return false;
    lm_identify_rom(&m, bytes.get(), static_cast<size_t>(size));
    return true;
}

// A disc image is only measured here, because its verdict comes from identify_disc; any other file
// is also read whole and hashed. A file that can't be opened leaves the size text empty, and
// launcher_model_set_rom then fills in "--".
void measure_and_identify(LauncherModel& m)
{
    FILE* f = platform_open_regular_file(m.rom_path);
    long size = -1;
    if (f && std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    // One Mbit is 131072 bytes, so a file of 4194304 bytes reads "4.00 MB (32 Mbit)".
    if (size >= 0)
        std::snprintf(m.rom_size_text, sizeof m.rom_size_text, "%.2f MB (%ld Mbit)",
                      static_cast<double>(size) / 1048576.0, (size / 131072) & 0xFFF);
    if (!media_disc_based(m)) {
        if (f && size > 0) {
            if (!identify_file(m, f, size)) {
                m.rom_status = LAUNCHER_ROM_UNREADABLE;
                lm_copy_text(m.rom_message, "This file could not be read.");
            }
        } else {
            m.rom_status = LAUNCHER_ROM_UNREADABLE;
            lm_copy_text(m.rom_message, f ? "This file is empty."
                                          : "This file could not be opened. It may have been moved or deleted.");
        }
    }
    if (f)
        std::fclose(f);
}

// The path chosen by the user wins over the game's default one. The result points into the model
// or the game description and is not a copy, and the slot must already be in range.
const char* slot_effective_path(const LauncherModel& m, i32 slot)
{
    if (m.disc_path[slot][0])
        return m.disc_path[slot];
    return m.game && m.game->discs && m.game->discs[slot].path ? m.game->discs[slot].path : "";
}

// Ties the current file to a disc slot. The first slot with the same path or the same stem is
// selected; when none matches, the slot already selected takes over the file.
void select_slot_for_path(LauncherModel& m)
{
    if (m.disc_count == 0) {
        m.selected_disc = -1;
        m.settings.disc_number = 0;
        return;
    }
    if (m.selected_disc < 0 || m.selected_disc >= m.disc_count)
        m.selected_disc = 0;
    if (m.rom_loaded) {
        // For example, slot 1 defaults to "discs/Game (Disc 2).bin" and the user picks "D:\Game
        // (Disc 2).cue". Both stems are "game (disc 2)", so slot 1 is selected and the .cue path
        // is stored as its own.
        const std::string stem = disc_stem(m.rom_path);
        i32 match = -1;
        for (i32 i = 0; i < m.disc_count && match < 0; ++i) {
            const char* slot_path = slot_effective_path(m, i);
            // An empty slot path is kept out of the stem comparison, so a slot without a file
            // can't match by name.
            if (std::strcmp(slot_path, m.rom_path) == 0 || (slot_path[0] && disc_stem(slot_path) == stem))
                match = i;
        }
        // A slot found by its file name alone keeps the file the user chose as its own path: otherwise the
        // slot would still name the game's default file, and the set-up files would remember that one.
        if (match >= 0)
            m.selected_disc = match;
        if (std::strcmp(slot_effective_path(m, m.selected_disc), m.rom_path) != 0)
            lm_copy_text(m.disc_path[m.selected_disc], m.rom_path);
    }
    m.settings.disc_number = launcher_model_disc_number(&m, m.selected_disc);
}

// Asks the game's disc check. A disc it cannot verify is not identified: the game's own serial and region
// stay only as a label, so that nothing downstream takes the disc for an accepted one.
void identify_disc(LauncherModel& m)
{
    // Everything known about the previous disc is cleared before the early return, so unloading
    // the disc or failing the check leaves none of it behind.
    m.disc_serial[0] = m.disc_region[0] = m.disc_name[0] = m.disc_message[0] = '\0';
    m.disc_identified = m.disc_valid = false;
    m.disc_verdict = m.disc_verdict_detail = 0;
    if (!m.rom_loaded)
        return;
    TrenloLauncherCDiscVerify v{};
    if (m.disc_verify && m.disc_verify(m.rom_path, &v)) {
        // The check fills fixed arrays, so each one is terminated here before it is read as text.
        v.serial[sizeof v.serial - 1] = v.region[sizeof v.region - 1] = '\0';
        v.name[sizeof v.name - 1] = v.message[sizeof v.message - 1] = '\0';
        lm_copy_text(m.disc_serial, v.serial);
        lm_copy_text(m.disc_region, v.region);
        m.disc_identified = v.identified != 0;
        m.disc_verdict = v.verdict;
        m.disc_verdict_detail = v.verdict_detail;
        m.disc_valid = v.valid != 0;
        lm_copy_text(m.disc_name, v.name);
        lm_copy_text(m.disc_message, v.message);
        // The hand-off doesn't depend on the verdict: when the check asks for it, the close action
        // is set as part of choosing the disc.
        if (v.regional_handoff) {
            m.regional_handoff = true;
            m.action = LAUNCHER_ACTION_CLOSE;
        }
        return;
    }
    lm_copy_text(m.disc_serial, k_default_serial);
    lm_copy_text(m.disc_region, m.subtitle[0] ? m.subtitle : "NTSC-U");
    // A check that returned false may still have left a message, and that is the only field of `v`
    // read here. With no check at all `v` is still zeroed, so the stock sentence is shown.
    v.message[sizeof v.message - 1] = '\0';
    lm_copy_text(m.disc_message, v.message[0] ? v.message : "This disc could not be verified.");
}

// Replaces the disc number `from` after `word` and `sep` in `path` (ignoring case, not when a digit
// follows) with `to`; false when no occurrence was found or the result does not fit 511 bytes.
bool renumber_disc(const std::string& path, const char* word, const char* sep, i32 from, i32 to, std::string& out)
{
    // The path is lower-cased during the comparison but the key is not, so `word` must be passed
    // in lower case.
    const std::string key = std::string(word) + sep + std::to_string(from);
    const std::string number = std::to_string(to);
    out.clear();
    bool replaced = false;
    size_t i = 0;
    // Every occurrence is replaced, folders included: from 1 to 2, "Game Disc 1/Game Disc 1.cue"
    // becomes "Game Disc 2/Game Disc 2.cue". "Disc 10" is left alone, because a digit follows the
    // matched "Disc 1".
    while (i < path.size()) {
        bool hit = i + key.size() <= path.size();
        for (size_t k = 0; hit && k < key.size(); ++k)
            hit = std::tolower(static_cast<unsigned char>(path[i + k])) == key[k];
        if (hit && i + key.size() < path.size() && std::isdigit(static_cast<unsigned char>(path[i + key.size()])))
            hit = false;
        if (hit) {
            // The word and separator are copied from the path itself, which keeps their letter
            // case. For "Disc 1" the key has 6 characters, so 5 are kept ("Disc ") and the new
            // number follows.
            const size_t keep = key.size() - std::to_string(from).size();
            out.append(path, i, keep);
            out += number;
            i += key.size();
            replaced = true;
        } else {
            out += path[i++];
        }
    }
    return replaced && out.size() <= 511;
}

}  // namespace

// A relative path is resolved against the current folder, without checking that the file exists.
// If that fails or the result is longer than 511 bytes, the path is kept as given, because a cut
// full path could name something else.
void lm_full_path(const char* path, char (&out)[512])
{
    if (!lm_has_text(path)) {
        out[0] = '\0';
        return;
    }
    std::error_code ec;
    const std::string full = std::filesystem::absolute(path, ec).string();
    lm_copy_text(out, !ec && full.size() <= 511 ? full.c_str() : path);
}

// Tells whether the file can be opened at this moment, not what is in it; an empty file passes
// too.
bool lm_file_opens(const char* path)
{
    FILE* f = lm_has_text(path) ? platform_open_regular_file(path) : nullptr;
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

void lm_appendf(char* buffer, size_t capacity, const char* format, ...)
{
    if (!buffer || !capacity)
        return;
    // strnlen stops at the capacity, so a buffer without a terminator counts as full and is left
    // untouched. Text that doesn't fit is cut by vsnprintf and stays terminated.
    const size_t used = strnlen(buffer, capacity);
    if (used + 1 >= capacity)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer + used, capacity - used, format, args);
    va_end(args);
}

// `out` is emptied first and again on failure, so the caller never sees half a result. `capacity`
// must be at least 1.
bool lm_read_first_line(const char* path, char* out, size_t capacity, bool whole)
{
    out[0] = '\0';
    FILE* f = lm_has_text(path) ? platform_open_regular_file(path) : nullptr;
    if (!f)
        return false;
    bool got = std::fgets(out, static_cast<int>(capacity), f) != nullptr;
    // No newline in the buffer means either that the file ended or that the line was cut. Reading
    // one more byte tells them apart: end of file accepts a last line without a newline, anything
    // else rejects the cut one.
    if (got && whole && !std::strchr(out, '\n') && std::fgetc(f) != EOF)
        got = false;
    std::fclose(f);
    if (!got) {
        out[0] = '\0';
        return false;
    }
    // Stopping at either character also removes the carriage return of a file with Windows line
    // ends.
    out[std::strcspn(out, "\r\n")] = '\0';
    return true;
}

// The single way in for a new current file. It resets all that was derived from the old one,
// measures and hashes, picks the disc slot, runs the disc check, and last derives what depends on
// those results.
void launcher_model_set_rom(LauncherModel* model, const char* path)
{
    if (!model)
        return;
    LauncherModel& m = *model;
    // A fixed path refuses any other path, null included, but the same path passes and is read
    // again. While no path is set yet, the first one is still accepted.
    if (m.rom_path_fixed && m.rom_path[0] && (!path || std::strcmp(path, m.rom_path) != 0))
        return;
    m.error_text[0] = '\0';
    lm_copy_text(m.rom_path, path);
    m.rom_loaded = m.rom_path[0] != '\0';
    lm_copy_text(m.rom_file_name, m.rom_loaded ? file_name_part(m.rom_path) : "(none)");
    // These results are cleared before measuring because a file that can't be opened or read would
    // otherwise keep the hashes and matches of the previous one.
    m.rom_size_text[0] = '\0';
    m.rom_crc_match = m.rom_sha256_match = m.rom_sha1_match = false;
    m.rom_status = LAUNCHER_ROM_UNDECIDED;
    m.rom_sha256_hex[0] = m.rom_crc32_text[0] = m.rom_sha1_hex[0] = '\0';
    m.rom_identified_as[0] = m.rom_message[0] = '\0';
    if (m.rom_loaded)
        measure_and_identify(m);
    if (!m.rom_size_text[0])
        lm_copy_text(m.rom_size_text, "--");

    select_slot_for_path(m);
    if (media_disc_based(m))
        identify_disc(m);

    const TrenloLauncherCGameInfo* g = m.game;
    // This must follow measure_and_identify, which sets `rom_crc_match`. A game that gives no
    // source CRC32 never arms the patch, even when its ROM was verified by another hash.
    m.msu1_armed = g && g->msu1_offered && lm_has_text(g->msu1_patch_path) && m.rom_loaded && g->has_source_crc32 &&
                   m.rom_crc_match && !m.msu1_applied;
    if (m.uses_bios && m.bios_verify_ex)
        launcher_model_refresh_bios_status(&m);
}

const char* launcher_model_rom_path(const LauncherModel* model) { return model ? model->rom_path : ""; }

const char* launcher_model_effective_rom_path(const LauncherModel* model)
{
    // A prepared patched ROM replaces the current file for the game.
    if (model && model->patched_rom_path[0])
        return model->patched_rom_path;
    return launcher_model_rom_path(model);
}

// launcher_model_set_rom doesn't hash the file of a disc game and leaves its status undecided, so
// this answers false there; `disc_valid` holds the verdict on a disc.
bool launcher_model_rom_verified(const LauncherModel* model)
{
    return model && model->rom_loaded && model->rom_status == LAUNCHER_ROM_VERIFIED;
}

// Known ROMs count only when at least one is supported: a list of unsupported dumps can name a
// file but can't say which one is right.
bool launcher_model_rom_has_fingerprint(const LauncherModel* model)
{
    return model && (source_given(model->game) || supported_dump_given(model->game));
}

void lm_identify_rom(LauncherModel* model, const u8* bytes, size_t size)
{
    if (!model)
        return;
    LauncherModel& m = *model;
    const TrenloLauncherCGameInfo* g = m.game;
    // The hashes cover the dump without its header: 16 bytes for an NES file, or 512 bytes when
    // the size is that much over a multiple of 1024. A file of 524800 bytes is thus hashed as its
    // last 524288. The hashes in the game description must be taken the same way.
    size_t skip = 0;
    if (size >= 17 && std::memcmp(bytes, "NES\x1A", 4) == 0)
        skip = 16;
    else if (size % 1024 == 512)
        skip = 512;
    const u8* body = bytes + skip;
    const size_t body_size = size - skip;

    const u32 crc = trenloui_crc32_compute(body, body_size);
    u8 sha256[32], sha1[20];
    trenloui_sha256_compute(body, body_size, sha256);
    trenloui_sha1_compute(body, body_size, sha1);
    // Each step writes two digits and a terminator that the next step overwrites, so the text
    // needs 65 bytes in all.
    for (int i = 0; i < 32; ++i)
        std::snprintf(m.rom_sha256_hex + 2 * i, 3, "%02x", sha256[i]);
    std::snprintf(m.rom_crc32_text, sizeof m.rom_crc32_text, "%08X", crc);
    trenloui_sha1_hex(sha1, m.rom_sha1_hex);

    m.rom_crc_match = g && g->has_source_crc32 && g->source_crc32 == crc;
    m.rom_sha256_match = m.rom_sha1_match = false;
    // Several accepted hashes may be given, and matching one of them is enough. SHA-256 is
    // compared as raw bytes, while SHA-1 is given as text and compared without regard to case.
    for (i32 i = 0; source_sha256_given(g) && i < g->source_sha256_count && !m.rom_sha256_match; ++i)
        m.rom_sha256_match = std::memcmp(g->source_sha256[i], sha256, 32) == 0;
    for (i32 i = 0; source_sha1_given(g) && i < g->source_sha1_count && !m.rom_sha1_match; ++i)
        m.rom_sha1_match = lps_streq_ci(g->source_sha1[i], m.rom_sha1_hex);

    const TrenloLauncherCKnownRom* match = nullptr;
    // Each hash an entry gives must agree: one that matches by SHA-1 but differs in CRC32 is
    // passed over, and so is an entry without hashes. An unsupported match is kept only until a
    // supported one turns up, which ends the search.
    for (i32 i = 0; i < known_rom_count(g); ++i) {
        const TrenloLauncherCKnownRom& k = g->known_roms[i];
        const char* const mine[3] = {m.rom_sha256_hex, m.rom_sha1_hex, m.rom_crc32_text};
        const char* const theirs[3] = {k.sha256, k.sha1, k.crc32};
        int points = 0;
        bool differs = false;
        for (int f = 0; f < 3; ++f)
            if (lm_has_text(theirs[f])) {
                if (lps_streq_ci(theirs[f], mine[f]))
                    ++points;
                else
                    differs = true;
            }
        if (differs || points == 0)
            continue;
        if (!match || (k.supported && !match->supported))
            match = &k;
        if (match->supported)
            break;
    }
    if (match)
        lm_copy_text(m.rom_identified_as, match->name);

    const bool sourced = source_given(g);
    // Within one kind any listed hash will do, but every kind that is given must match. With a
    // CRC32 and a SHA-1 given, a file that matches only the CRC32 is not verified.
    if (sourced) {
        if ((!g->has_source_crc32 || m.rom_crc_match) && (!source_sha256_given(g) || m.rom_sha256_match) &&
            (!source_sha1_given(g) || m.rom_sha1_match)) {
            m.rom_status = LAUNCHER_ROM_VERIFIED;
            return;
        }
    } else if (match && match->supported) {
        m.rom_status = LAUNCHER_ROM_VERIFIED;
        return;
    }
    // The archive test looks at the whole file, not at the part behind a skipped header. It comes
    // after the known dumps, so that a recognised file is not called an archive, and before the
    // unchecked case, so that a game without hashes still gets the advice to extract.
    if (!match) {
        if (const char* kind = archive_kind(bytes, size)) {
            m.rom_status = LAUNCHER_ROM_ARCHIVE;
            std::snprintf(m.rom_message, sizeof m.rom_message,
                          "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.",
                          kind, m.media_noun, m.media_noun);
            return;
        }
    }
    if (!sourced && !supported_dump_given(g)) {
        m.rom_status = LAUNCHER_ROM_UNCHECKED;
        return;
    }
    char requirement[640];
    lm_rom_requirement(&m, requirement);
    const char* game_name = g && lm_has_text(g->title) ? g->title : "This game";
    if (!match) {
        m.rom_status = LAUNCHER_ROM_UNKNOWN;
        char described[256] = {};
        // The game's description callback receives the complete file, header included. Its buffer
        // starts zeroed and is terminated again afterwards, so a callback that writes nothing
        // leads to the general message.
        if (g && g->rom_describe)
            g->rom_describe(g->rom_describe_user, bytes, size, described, sizeof described);
        described[sizeof described - 1] = '\0';
        if (described[0])
            std::snprintf(m.rom_message, sizeof m.rom_message, "This file matches no known dump. %s %s needs %s.",
                          described, game_name, requirement);
        else
            std::snprintf(m.rom_message, sizeof m.rom_message,
                          "This file matches no known dump: it may be another revision or region, a hack, a "
                          "translation or a bad dump. %s needs %s.",
                          game_name, requirement);
    } else {
        m.rom_status = LAUNCHER_ROM_WRONG;
        std::snprintf(m.rom_message, sizeof m.rom_message, "This is %s. %s needs %s.",
                      lm_has_text(match->name) ? match->name : "a different ROM", game_name, requirement);
        if (lm_has_text(match->note))
            lm_appendf(m.rom_message, sizeof m.rom_message, " %s", match->note);
    }
    // The hint ends both the unknown and the wrong-ROM message. Archives and unchecked files have
    // returned before this point.
    if (g && lm_has_text(g->rom_hint))
        lm_appendf(m.rom_message, sizeof m.rom_message, " %s", g->rom_hint);
}

// Builds the text after "needs": the supported dumps joined by " or ", each with the first hash it
// gives in the order SHA-256, SHA-1, CRC32. Only without a supported dump does it fall back to the
// source hashes. The result stays empty when the game gives neither.
void lm_rom_requirement(const LauncherModel* model, char out[640])
{
    out[0] = '\0';
    const TrenloLauncherCGameInfo* g = model ? model->game : nullptr;
    if (!g)
        return;
    bool any = false;
    for (i32 i = 0; i < known_rom_count(g); ++i) {
        const TrenloLauncherCKnownRom& k = g->known_roms[i];
        if (!k.supported)
            continue;
        lm_appendf(out, 640, "%s%s", any ? " or " : "", lm_has_text(k.name) ? k.name : "the supported ROM");
        if (lm_has_text(k.sha256))
            lm_appendf(out, 640, " (SHA-256 %s)", k.sha256);
        else if (lm_has_text(k.sha1))
            lm_appendf(out, 640, " (SHA-1 %s)", k.sha1);
        else if (lm_has_text(k.crc32))
            lm_appendf(out, 640, " (CRC32 %s)", k.crc32);
        any = true;
    }
    if (any)
        return;
    // When several source hashes are accepted, only the first is shown.
    if (source_sha256_given(g)) {
        lm_appendf(out, 640, "the ROM it was built from (SHA-256 ");
        for (int i = 0; i < 32; ++i)
            lm_appendf(out, 640, "%02x", g->source_sha256[0][i]);
        lm_appendf(out, 640, ")");
    } else if (source_sha1_given(g)) {
        lm_appendf(out, 640, "the ROM it was built from (SHA-1 %s)", g->source_sha1[0] ? g->source_sha1[0] : "");
    } else if (g->has_source_crc32) {
        lm_appendf(out, 640, "the ROM it was built from (CRC32 %08X)", g->source_crc32);
    }
}

int launcher_model_rom_headline(const LauncherModel* model, char* buffer, size_t capacity)
{
    const char* noun = model && model->media_noun[0] ? model->media_noun : "ROM";
    const bool loaded = model && model->rom_loaded;
    // This default also serves the loaded states without a case below, such as undecided and
    // unknown. Each format must hold exactly one %s, because the noun is the only argument.
    const char* format = loaded ? "%s not recognized" : "No %s loaded";
    switch (model && loaded ? model->rom_status : LAUNCHER_ROM_UNDECIDED) {
    case LAUNCHER_ROM_VERIFIED:
        format = "%s verified";
        break;
    case LAUNCHER_ROM_UNCHECKED:
        format = "%s not verified";
        break;
    case LAUNCHER_ROM_WRONG:
        format = "Wrong %s";
        break;
    case LAUNCHER_ROM_ARCHIVE:
        format = "Archive, not a %s";
        break;
    case LAUNCHER_ROM_UNREADABLE:
        format = "%s unreadable";
        break;
    default:
        break;
    }
    char text[128];
    const int n = std::snprintf(text, sizeof text, format, noun);
    if (buffer && capacity)
        lm_copy_n(buffer, capacity, text);
    // This is the length of the headline before any cut to the caller's buffer, and it is returned
    // even when no buffer is given.
    return n;
}

// The buffer is emptied first because every line is appended to what is already there. Unlike the
// headline, the returned length counts only what fitted.
int launcher_model_rom_report(const LauncherModel* model, char* buffer, size_t capacity)
{
    if (!buffer || !capacity)
        return 0;
    buffer[0] = '\0';
    if (!model)
        return 0;
    const LauncherModel& m = *model;
    char headline[128];
    launcher_model_rom_headline(model, headline, sizeof headline);
    lm_appendf(buffer, capacity, "%s: %s\n", m.title, headline);
    lm_appendf(buffer, capacity, "File: %s\n", m.rom_loaded ? m.rom_path : "(none)");
    // lm_identify_rom fills the three hashes together and launcher_model_set_rom clears them
    // together, so testing one is enough.
    if (m.rom_sha256_hex[0]) {
        lm_appendf(buffer, capacity, "SHA-256: %s\n", m.rom_sha256_hex);
        lm_appendf(buffer, capacity, "SHA-1: %s\n", m.rom_sha1_hex);
        lm_appendf(buffer, capacity, "CRC32: %s\n", m.rom_crc32_text);
    }
    if (m.rom_identified_as[0])
        lm_appendf(buffer, capacity, "Identified as: %s\n", m.rom_identified_as);
    char requirement[640];
    lm_rom_requirement(model, requirement);
    if (requirement[0])
        lm_appendf(buffer, capacity, "Required: %s\n", requirement);
    if (m.rom_message[0])
        lm_appendf(buffer, capacity, "%s\n", m.rom_message);
    return static_cast<int>(std::strlen(buffer));
}

i32 launcher_model_disc_count(const LauncherModel* model) { return model ? model->disc_count : 0; }

// Brings an index outside the slots into range without changing the model: with 3 discs, a stored
// 5 reads as 2 and a stored -1 as 0.
i32 launcher_model_disc_selected(const LauncherModel* model)
{
    if (!model || model->disc_count <= 0)
        return -1;
    return model->selected_disc < 0                    ? 0
           : model->selected_disc >= model->disc_count ? model->disc_count - 1
                                                       : model->selected_disc;
}

// A slot without a number of its own counts from its position, so slot 0 becomes disc 1. Zero
// therefore always means that there is no such disc.
i32 launcher_model_disc_number(const LauncherModel* model, i32 slot)
{
    if (!model || slot < 0 || slot >= model->disc_count || !model->game || !model->game->discs)
        return 0;
    const i32 number = model->game->discs[slot].number;
    return number > 0 ? number : slot + 1;
}

// The text is kept in the model, one buffer per slot, so labels of different slots can be used
// side by side; the next call for the same slot writes its buffer again.
const char* launcher_model_disc_label(LauncherModel* model, i32 slot)
{
    if (!model || slot < 0 || slot >= model->disc_count)
        return "";
    const char* label = model->game->discs[slot].label;
    if (lm_has_text(label))
        lm_copy_text(model->disc_label[slot], label);
    else
        std::snprintf(model->disc_label[slot], sizeof model->disc_label[slot], "Disc %d",
                      launcher_model_disc_number(model, slot));
    return model->disc_label[slot];
}

const char* launcher_model_disc_path(const LauncherModel* model, i32 slot)
{
    if (!model || slot < 0 || slot >= model->disc_count)
        return "";
    return slot_effective_path(*model, slot);
}

// The name comes from the game's default path even when the user has chosen another file for the
// slot.
const char* launcher_model_disc_suggested_name(const LauncherModel* model, i32 slot)
{
    if (!model || slot < 0 || slot >= model->disc_count)
        return "";
    const char* path = model->game->discs[slot].path;
    return path ? file_name_part(path) : "";
}

bool launcher_model_disc_ready(const LauncherModel* model, i32 slot)
{
    return lm_file_opens(launcher_model_disc_path(model, slot));
}

// Nothing is cached: each call tries to open the file of every slot.
i32 launcher_model_discs_ready_count(const LauncherModel* model)
{
    i32 ready = 0;
    for (i32 i = 0; i < launcher_model_disc_count(model); ++i)
        ready += launcher_model_disc_ready(model, i) ? 1 : 0;
    return ready;
}

void launcher_model_select_disc(LauncherModel* model, i32 slot)
{
    if (!model || slot < 0 || slot >= model->disc_count || slot == model->selected_disc)
        return;
    // The slot is set before the file because launcher_model_set_rom keeps the current selection
    // when there is no file to load or when no slot matches it.
    model->selected_disc = slot;
    // A copy is passed because launcher_model_set_rom may write to the slot's path buffer while it
    // runs.
    const std::string path = slot_effective_path(*model, slot);
    launcher_model_set_rom(model, path.c_str());
}

// An empty path returns the slot to the game's default file. Only a change to the selected slot
// loads the file; the others just remember their path.
void launcher_model_set_disc_path(LauncherModel* model, i32 slot, const char* path)
{
    if (!model || slot < 0 || slot >= model->disc_count)
        return;
    lm_copy_text(model->disc_path[slot], path);
    if (slot == model->selected_disc) {
        const std::string chosen = slot_effective_path(*model, slot);
        launcher_model_set_rom(model, chosen.c_str());
    }
}

// Looks for the missing discs next to the first one that opens, by changing the number in its
// path. Returns how many slots were filled.
i32 launcher_model_autofill_sibling_discs(LauncherModel* model)
{
    if (!model || model->disc_count < 2)
        return 0;
    i32 anchor = -1;
    for (i32 i = 0; i < model->disc_count && anchor < 0; ++i)
        if (launcher_model_disc_ready(model, i))
            anchor = i;
    if (anchor < 0)
        return 0;
    // The anchor path is copied because filling a slot can load a disc and rewrite slot paths
    // inside this loop.
    const std::string anchor_path = launcher_model_disc_path(model, anchor);
    const i32 from = launcher_model_disc_number(model, anchor);
    i32 filled = 0;
    for (i32 slot = 0; slot < model->disc_count; ++slot) {
        const i32 to = launcher_model_disc_number(model, slot);
        // Slots that already open are never overwritten, and an equal number is skipped because
        // renumbering would give back the anchor's own path.
        if (slot == anchor || to == from || launcher_model_disc_ready(model, slot))
            continue;
        bool done = false;
        // From "Game (Disc 1).cue", the slot of disc 2 tries "disc 1", "disc1", "cd 1" and "cd1"
        // in turn. The first renumbered path that really opens is taken, and `done` stops the
        // rest.
        for (const char* word : {"disc", "cd"})
            for (const char* sep : {" ", ""}) {
                std::string candidate;
                if (done || !renumber_disc(anchor_path, word, sep, from, to, candidate) ||
                    !lm_file_opens(candidate.c_str()))
                    continue;
                launcher_model_set_disc_path(model, slot, candidate.c_str());
                done = true;
            }
        filled += done ? 1 : 0;
    }
    return filled;
}

// A name with a separator or a drive letter is used as given, as it is when there is no folder;
// otherwise "saves" and "rom.cfg" give "saves/rom.cfg". False also means that the path was cut,
// and the buffer must not be used then.
bool lm_cache_candidate_path(const char* folder, const char* name, char* buffer, size_t capacity)
{
    if (!lm_has_text(name) || !buffer || !capacity)
        return false;
    const bool as_given =
        std::strpbrk(name, "/\\") || (std::strlen(name) >= 3 && name[1] == ':') || !lm_has_text(folder);
    const int n =
        as_given ? std::snprintf(buffer, capacity, "%s", name) : std::snprintf(buffer, capacity, "%s/%s", folder, name);
    return n > 0 && static_cast<size_t>(n) < capacity;
}

// Only the last part of `name` is used to find the folder. An empty result means that the folder
// can't be written to.
std::string lm_kept_folder(const char* name)
{
    const std::filesystem::path folder = kept_file_path(nullptr, file_name_part(name)).parent_path();
    return platform_folder_writable(folder) ? folder.string() : std::string();
}

bool lm_try_cached_rom_name(const char* name, char out[1024])
{
    out[0] = '\0';
    if (!lm_has_text(name))
        return false;
    const std::string folder = kept_file_path(nullptr, file_name_part(name)).parent_path().string();
    char beside[1024];
    // The name is tried as given first, then in the folder of the kept files. The second try is
    // dropped when both paths are the same text, so one file is not read twice.
    const char* candidates[2] = {name, lm_cache_candidate_path(folder.c_str(), name, beside, sizeof beside) &&
                                               std::strcmp(beside, name) != 0
                                           ? beside
                                           : nullptr};
    // A remembered path that no longer opens doesn't end the search; the next candidate is still
    // tried.
    for (const char* candidate : candidates) {
        char line[1024];
        // A line is taken only whole and when it fits the model's path: a cut path could name another file.
        if (candidate && lm_read_first_line(candidate, line, sizeof line, true) && line[0] &&
            std::strlen(line) < sizeof(LauncherModel::rom_path) && lm_file_opens(line)) {
            lm_copy_n(out, 1024, line);
            return true;
        }
    }
    return false;
}

// Returns 1 only when a remembered path was found and stored in `out`. Zero covers two cases, both
// with `out` empty: the start path opens and nothing needs to be remembered, or no file gave a
// usable path.
int lm_load_cached_rom_path(const TrenloLauncherCGameInfo* game, const char* start_path, char out[1024])
{
    out[0] = '\0';
    if (lm_file_opens(start_path))
        return 0;
    const char* name = game && lm_has_text(game->rom_cache_name) ? game->rom_cache_name : "rom.cfg";
    const char* last = file_name_part(name);
    if (lm_try_cached_rom_name(name, out))
        return 1;
    // The game's own file name goes first, then the two common ones. The comparison skips a name
    // that was already tried, whatever its letter case.
    if (!lps_streq_ci(last, "rom.cfg") && lm_try_cached_rom_name("rom.cfg", out))
        return 1;
    if (!lps_streq_ci(last, "disc.cfg") && lm_try_cached_rom_name("disc.cfg", out))
        return 1;
    return 0;
}

/*
 * Works out which disc an image holds: serial, region, volume name, a fingerprint of the table of
 * contents and, on request, a CRC-32, and then judges it against a netplay expectation.
 * identify_disc resolves the path, runs toc_pass through ISOReader, and hands the same
 * DiscIdentity on to chd_branch or file_branch, which look for the ISO9660 descriptor, scan at
 * most 16 MiB and compute the CRC. The order matters: the netplay check compares fields that
 * toc_pass fills, and a serial found by toc_pass wins over one found by the scan. The failures
 * handled here leave a message in `error`, and fields filled before them keep their values.
 */
#include "disc/disc_identity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "core/crc32.h"
#include "core/sha256.h"
#include "disc/cue_sheet.h"
#include "disc/disc_path.h"
#include "disc/disc_text.h"
#include "disc/iso_reader.h"
#include "platform/file_io.h"

namespace KivrelV4 {

namespace {

// 8192 sectors of 2048 bytes are 16 MiB, the same amount that kFileScanBytes allows for a plain
// file.
constexpr u32 kChdScanSectors = 8192;
constexpr u64 kFileScanBytes = 16u << 20;
constexpr size_t kCrcChunk = 1u << 20;

// Type 1, the identifier CD001 and version 1 mark the ISO9660 primary volume descriptor. The
// caller must supply at least seven bytes.
bool is_primary_descriptor(const u8* s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1; }

std::string volume_id_of(const u8* descriptor)
{
    // The volume identifier is a fixed field of 32 bytes at offset 40, padded with spaces, so the
    // padding is cut from the end.
    std::string id(reinterpret_cast<const char*>(descriptor + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t'))
        id.pop_back();
    return id;
}

// Only the four-letter prefix decides, so "SLUS-00594" gives NTSC-U. A short serial or an unlisted
// prefix gives an empty region, not a guess.
std::string region_from_serial(const std::string& serial)
{
    if (serial.size() < 4)
        return "";
    const std::string p = disc_upper(serial.substr(0, 4));
    if (p == "SCUS" || p == "SLUS" || p == "LSP9")
        return "NTSC-U";
    if (p == "SCES" || p == "SLES" || p == "SCED" || p == "SLED")
        return "PAL";
    if (p == "SCPS" || p == "SLPS" || p == "SLPM" || p == "SCPM" || p == "ESPM")
        return "NTSC-J";
    return "";
}

bool token_end(u8 c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';'; }

// Finds the first "cdrom:" path, in any case, whose file name looks like a serial. For
// "cdrom:\SLUS_005.94;1" the token stops at the semicolon, dropping the punctuation leaves
// SLUS00594, and the result is "SLUS-00594". A path of another shape does not end the search; the
// scan moves on to the next tag.
std::string scan_boot_serial(const std::vector<u8>& bytes)
{
    const size_t n = bytes.size();
    // Seven bytes are required so that the six-byte tag is followed by at least one byte of path.
    for (size_t i = 0; i + 7 <= n; i++) {
        static const char kTag[] = "cdrom:";
        bool tag = true;
        for (int k = 0; k < 6 && tag; k++)
            tag = std::tolower(bytes[i + k]) == kTag[k];
        if (!tag)
            continue;
        size_t p = i + 6;
        while (p < n && (bytes[p] == '\\' || bytes[p] == '/'))
            p++;
        std::string token;
        // The length limit keeps a tag found in binary data from collecting a long run of bytes as
        // a name.
        while (p < n && !token_end(bytes[p]) && token.size() < 33)
            token += static_cast<char>(bytes[p++]);
        size_t slash = token.find_last_of("\\/");
        // Folders in front of the boot file are dropped, so only the last part of the path is
        // tested for the serial shape.
        if (slash != std::string::npos)
            token = token.substr(slash + 1);
        std::string kept;
        for (char c : token)
            if (std::isalnum(static_cast<unsigned char>(c)))
                kept += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (kept.size() >= 9) {
            bool shape = true;
            for (int k = 0; k < 4; k++)
                shape = shape && std::isalpha(static_cast<unsigned char>(kept[k]));
            for (int k = 4; k < 9; k++)
                shape = shape && std::isdigit(static_cast<unsigned char>(kept[k]));
            if (shape)
                return kept.substr(0, 4) + "-" + kept.substr(4, 5);
        }
    }
    return "";
}

bool contains(const std::vector<u8>& hay, const std::string& needle)
{
    // std::search reports an empty needle as found at the start, which would make a missing serial
    // match a non-empty buffer.
    if (needle.empty())
        return false;
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                       [](u8 a, char b) { return a == static_cast<u8>(b); }) != hay.end();
}

// The expected serial may appear in the data as written or in its boot file spelling, so both are
// searched: "SLUS-00594" also becomes "SLUS_005.94". Equality with the serial already found counts
// too, which covers a SYSTEM.CNF lying beyond the scanned part.
bool compute_serial_matches(const std::vector<u8>& scan, const std::string& expected, const std::string& serial)
{
    const std::string e = disc_upper(expected);
    std::string a = e;
    if (e.size() == 10 && e[4] == '-')
        a = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    return contains(scan, e) || contains(scan, a) || (!serial.empty() && serial == e);
}

// A path as the messages name it.
std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

void toc_pass(DiscIdentity& id, const DiscPathResolution& res)
{
    PS1::ISOReader reader;
    if (!reader.Open(res.mount_path.string())) {
        id.toc_ok = false;
        // The reader's own reason names the image and what is wrong with it; without one, the usual guess.
        const std::string why = reader.GetLastError();
        if (id.error.empty())
            id.error = why.empty() ? "Could not mount the disc image " + quoted(res.mount_path) +
                                         " for TOC inspection (missing track FILE or unreadable cue)."
                                   : "Could not mount the disc image for TOC inspection: " + why + ".";
        return;
    }
    id.toc_ok = true;
    u8 pvd[2048];
    // Sector 16 is where ISO9660 places its first volume descriptor. Without a primary descriptor
    // there, SYSTEM.CNF is not looked for and the serial is left to the later scan.
    if (reader.ReadSector(16, pvd) && is_primary_descriptor(pvd)) {
        std::vector<u8> cnf(4096);
        u64 n = reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
        // The buffer is cut to the bytes read, so that the zero filling behind a short file is not
        // scanned.
        cnf.resize(n);
        id.serial = scan_boot_serial(cnf);
    }
    id.track_count = std::max<u32>(1, static_cast<u32>(reader.TrackCount()));
    id.leadout_lba = reader.GetSectorCount();
    // Decimal numbers, every line ended by a line feed; the fingerprint is the SHA-256 of exactly this.
    std::string text = "kivrel-toc-v1\ntracks=" + std::to_string(id.track_count) +
                       "\nleadout=" + std::to_string(id.leadout_lba) + "\n";
    for (u32 t = 1; t <= id.track_count; t++) {
        const int n = static_cast<int>(t);
        text += "t=" + std::to_string(t) + ",a=" + (reader.TrackIsAudio(n) ? "1" : "0") +
                ",start=" + std::to_string(reader.TrackStartLBA(n)) +
                ",pregap=" + std::to_string(reader.TrackPregapLBA(n)) + "\n";
    }
    u8 digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    id.toc_fingerprint = psx_digest_hex(digest, 32);
}

void apply_if(DiscIdentity& id, const NetplayDiscExpect* expect)
{
    if (expect)
        apply_netplay_disc_expect(id, *expect);
}

// `scan` is null when the image could not be scanned; the match result then keeps its earlier
// value. The region falls back to the expected serial when the disc gave none, so a region alone
// does not prove that a serial was read.
void finish_serial(DiscIdentity& id, const std::vector<u8>* scan, const std::string& expected)
{
    if (scan) {
        if (id.serial.empty())
            id.serial = scan_boot_serial(*scan);
        if (id.serial_expected)
            id.serial_matches = compute_serial_matches(*scan, expected, id.serial);
    }
    id.region = region_from_serial(id.serial.empty() ? expected : id.serial);
}

void finish_crc(DiscIdentity& id, u32 crc, u32 expected_crc)
{
    // The checksum is stored even when nothing was expected; `crc_matches` is touched only when
    // there is a value to compare with.
    id.image_crc32 = crc;
    id.crc_computed = true;
    if (id.crc_expected)
        id.crc_matches = expected_crc == id.image_crc32;
}

void chd_branch(DiscIdentity& id, const DiscPathResolution& res, const std::string& expected_serial, u32 expected_crc,
                bool compute_crc)
{
    PS1::ISOReader reader;
    if (!reader.Open(res.mount_path.string())) {
        id.error = "Could not open or decode the CHD disc image " + quoted(res.mount_path) +
                   " (damaged or cut short): " + reader.GetLastError() + ".";
        return;
    }
    // From here on `ok` means that the image opened. Later failures set `error` but leave `ok`
    // true, so callers need to look at both.
    id.ok = true;
    u8 pvd[2048];
    const bool read = reader.ReadSector(16, pvd);
    // A sector the image has but cannot give is damage; an image too short to have it has no file system.
    if (!read && reader.GetSectorCount() > 16) {
        id.error = "Could not read the CHD disc image " + quoted(res.mount_path) + " (damaged or cut short).";
        id.region = region_from_serial(expected_serial);
        return;
    }
    if (!read || !is_primary_descriptor(pvd)) {
        id.error = "No ISO9660 CD001 header was found in the CHD data track of " + quoted(res.mount_path) + ".";
        id.region = region_from_serial(expected_serial);
        return;
    }
    id.has_iso9660 = true;
    id.volume_id = volume_id_of(pvd);

    const u32 count = reader.GetSectorCount();
    const u32 scan_sectors = std::min(count, kChdScanSectors);
    std::vector<u8> scan;
    bool scanned = true;
    // A failed allocation is treated like a failed scan, so the volume name and region are still
    // reported.
    try {
        scan.resize(static_cast<size_t>(scan_sectors) * 2048);
    } catch (const std::bad_alloc&) {
        scanned = false;
    }
    // The first unreadable sector ends the scan, and the partial buffer is then not used at all.
    // This keeps a missing serial in damaged data from being reported as a mismatch.
    for (u32 lba = 0; scanned && lba < scan_sectors; lba++)
        scanned = reader.ReadSector(lba, scan.data() + static_cast<size_t>(lba) * 2048);
    if (!scanned)
        id.error = "The CHD header of " + quoted(res.mount_path) +
                   " is present, but its data track could not be scanned (damaged or cut short).";
    finish_serial(id, scanned ? &scan : nullptr, expected_serial);

    if (compute_crc) {
        u32 crc = 0xFFFFFFFFu;
        u8 raw[2352];
        // The checksum runs over the decoded 2352-byte sectors of the whole image, not over the
        // compressed file, so it does not depend on how the CHD was packed. An unreadable sector
        // returns before finish_crc, and no partial value is stored.
        for (u32 lba = 0; lba < count; lba++) {
            if (!reader.ReadRawSector(lba, raw)) {
                id.error = "The CHD opened, but a raw sector could not be decoded.";
                return;
            }
            crc = crc32_update(crc, raw, sizeof raw);
        }
        finish_crc(id, ~crc, expected_crc);
    }
}

bool read_at(std::ifstream& in, u64 offset, u8* out, size_t n)
{
    // A read that ran into the end of the file leaves the fail bit set, and seekg does nothing
    // while it is set. Clearing before and after lets one failed probe be followed by another at a
    // different offset.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in)
        return false;
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    bool ok = static_cast<size_t>(in.gcount()) == n;
    in.clear();
    return ok;
}

void file_branch(DiscIdentity& id, const DiscPathResolution& res, const std::string& expected_serial, u32 expected_crc,
                 bool compute_crc, const NetplayDiscExpect* expect)
{
    // An unusable sheet leaves the paths on the sheet itself: its text is no image to probe, and the
    // resolution's message says what is wrong with it.
    const bool sheet_left = path_has_extension_ci(res.data_path, ".cue") && !res.mounts_cue;
    // Asked without opening it: a stream opened on a FIFO or a device could wait for ever, and a folder
    // opens as an empty stream.
    u64 file_size = 0;
    std::string why;
    const bool regular = !sheet_left && platform_file_size(res.data_path.c_str(), &file_size, &why);
    std::ifstream in;
    if (regular)
        in.open(res.data_path, std::ios::binary | std::ios::ate);
    // The resolution's message comes first, as it knows why the path led nowhere. The reason from
    // the size query is shown only when it names something that is not a regular file; other cases
    // get the general text.
    if (!regular || !in) {
        if (!res.message.empty())
            id.error = res.message;
        else if (!regular && !sheet_left && why.rfind("not a regular file", 0) == 0)
            id.error = "The disc image \"" + res.data_path.string() + "\" cannot be read: " + why + ".";
        else
            id.error = "Could not open the disc image or its CUE-referenced BIN file " + quoted(res.data_path) + ".";
        if (expect)
            apply_netplay_disc_expect(id, *expect);
        else if (!id.toc_ok)
            id.netplay_ok = false;
        return;
    }
    id.ok = true;
    // The stream was opened at its end, so its position is the file size. tellg gives -1 on
    // failure, which becomes 0 here and is then reported as an empty image.
    const u64 size = static_cast<u64>(std::max<std::streamoff>(0, in.tellg()));

    // Sector 16 of a raw image: its user data follows the 16-byte header in Mode 1 and the 8-byte
    // subheader as well in Mode 2, so the header's mode byte picks the place.
    u8 pvd[2048];
    constexpr u64 kRawSector16 = 16 * 2352;
    // Sector 16 begins at 16 * 2352 = 37632. The descriptor is then read at 37648 for Mode 1 and
    // at 37656 otherwise, and the size test covers the farther of the two.
    if (size >= kRawSector16 + 24 + 2048) {
        u8 header[16];
        u64 at = kRawSector16 + 24;
        if (read_at(in, kRawSector16, header, sizeof header) && header[15] == 1)
            at = kRawSector16 + 16;
        id.has_iso9660 = read_at(in, at, pvd, sizeof pvd) && is_primary_descriptor(pvd);
    }
    // An image with 2048-byte sectors has no headers, so sector 16 lies at 16 * 2048 = 32768. This
    // is tried only after the raw layout has failed.
    if (!id.has_iso9660 && size >= 32768 + 2048)
        id.has_iso9660 = read_at(in, 32768, pvd, sizeof pvd) && is_primary_descriptor(pvd);
    if (!id.has_iso9660) {
        id.error = size == 0 ? "The disc image " + quoted(res.data_path) + " is empty."
                             : "No ISO9660 CD001 header was found at the standard PS1 disc locations of " +
                                   quoted(res.data_path) + ".";
        id.region = region_from_serial(expected_serial);
        apply_if(id, expect);
        return;
    }
    id.volume_id = volume_id_of(pvd);

    std::vector<u8> scan;
    bool scanned = true;
    try {
        scan.resize(std::min(size, kFileScanBytes));
    } catch (const std::bad_alloc&) {
        scanned = false;
    }
    scanned = scanned && read_at(in, 0, scan.data(), scan.size());
    if (!scanned)
        id.error = "The ISO header is present, but the image could not be scanned.";
    finish_serial(id, scanned ? &scan : nullptr, expected_serial);

    if (compute_crc) {
        in.clear();
        // disc_image_crc32 reads from the current position, so the stream must be rewound after
        // the scan or the byte total would fall short of `size`.
        in.seekg(0);
        u32 crc = 0;
        // A CRC over part of the file would be a wrong answer, not a partial one.
        if (disc_image_crc32(in, size, &crc))
            finish_crc(id, crc, expected_crc);
        else
            id.error = "The disc image could not be read in full, so its CRC-32 was not computed.";
    }
    apply_if(id, expect);
}

}  // namespace

// Reads the stream to its end in 1 MiB pieces, so memory use does not grow with the image. `*crc`
// is written only on success.
bool disc_image_crc32(std::istream& in, u64 size, u32* crc)
{
    std::vector<u8> chunk;
    try {
        chunk.resize(kCrcChunk);
    } catch (const std::bad_alloc&) {
        return false;
    }
    u32 c = 0xFFFFFFFFu;
    u64 total = 0;
    while (in) {
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize got = in.gcount();
        // The last read usually falls short and sets the fail bit, yet its bytes still count. That
        // is why gcount is tested here and the stream state only at the top of the loop.
        if (got <= 0)
            break;
        c = crc32_update(c, chunk.data(), static_cast<size_t>(got));
        total += static_cast<u64>(got);
    }
    // The total must equal `size` exactly, so a file that shrank or grew since it was measured is
    // refused as well.
    if (in.bad() || total != size)
        return false;
    *crc = ~c;
    return true;
}

DiscIdentity identify_disc(const std::string& path, const std::string& expected_serial, u32 expected_crc,
                           bool has_expected_crc, bool compute_crc, const NetplayDiscExpect* expect)
{
    DiscIdentity id;
    id.serial_expected = !expected_serial.empty();
    id.crc_expected = has_expected_crc;
    const DiscPathResolution res = resolve_disc_path(path);
    id.mounts_cue = res.mounts_cue;
    id.cue_fallback = res.cue_fallback;
    id.owning_cue = res.owning_cue;
    // This must run before either branch: it supplies `toc_ok`, the track count, the lead-out and
    // the fingerprint for the netplay check. Its error text is kept unless a branch has one of its
    // own to put in its place.
    toc_pass(id, res);
    if (path_has_extension_ci(res.mount_path, ".chd")) {
        chd_branch(id, res, expected_serial, expected_crc, compute_crc);
        // A CHD answers to the same netplay expectation as every other image.
        apply_if(id, expect);
    } else {
        file_branch(id, res, expected_serial, expected_crc, compute_crc, expect);
    }
    return id;
}

// Tests the requirements from the most basic to the most exact and reports only the first that
// fails. Each one can be switched off: `required_tracks` below 1, no required lead-out or an empty
// fingerprint skips its test. A readable table of contents is required in every case, since the
// other values come from it.
void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect)
{
    char message[160];
    // The verdict starts as a pass and old text is cleared, so the function can be run again on
    // the same identity with another expectation.
    id.netplay_ok = true;
    id.netplay_message.clear();
    if (!id.toc_ok) {
        id.netplay_ok = false;
        id.netplay_message = "Disc TOC could not be opened for netplay.";
    } else if (expect.require_cue && !(id.mounts_cue && !id.cue_fallback)) {
        id.netplay_ok = false;
        id.netplay_message =
            "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
    } else if (expect.required_tracks >= 1 && static_cast<u32>(expect.required_tracks) != id.track_count) {
        std::snprintf(message, sizeof message,
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      static_cast<int>(id.track_count), expect.required_tracks);
        id.netplay_ok = false;
        id.netplay_message = message;
    } else if (expect.has_required_leadout && id.leadout_lba != expect.required_leadout_lba) {
        std::snprintf(message, sizeof message, "Disc lead-out LBA %u != required %u.", id.leadout_lba,
                      expect.required_leadout_lba);
        id.netplay_ok = false;
        id.netplay_message = message;
    } else if (!expect.required_disc_fp.empty() && expect.required_disc_fp != id.toc_fingerprint) {
        id.netplay_ok = false;
        id.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    }
}

}  // namespace KivrelV4

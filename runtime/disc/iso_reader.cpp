/*
 * Opens a disc image and serves its sectors by LBA, whichever way it is stored. Open picks a path
 * by extension; for cue sheets and single files it fills `segments` (the open files), `spans`
 * (consecutive LBA ranges, each pointing into a file or at a gap of zeros) and `tracks`.
 * ReadSector and ReadRawSector then find the span for an LBA and turn it into a file offset, while
 * a CHD goes to its own reader. A failed open leaves the reader closed with the reason in
 * last_error. Reads move the shared stream position and may set last_error, so two must not run at
 * once on one reader.
 */
#include "disc/iso_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "disc/chd_reader.h"
#include "disc/cue_sheet.h"
#include "platform/file_io.h"

namespace PS1 {

namespace fs = std::filesystem;

namespace {

// The 12 bytes that begin a raw CD data sector. A file of 2048-byte sectors starts with user data
// instead.
constexpr u8 kSyncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// No disc holds anywhere near this many sectors; an image whose files and gaps add up past it is refused
// rather than wrapping the 32-bit LBAs.
constexpr u64 kMaxImageSectors = 0x7FFFFFFF;

// Whether `path` is a regular file, asked without opening it: a stream opened on a FIFO or a device could
// wait for ever.
bool regular_file(const std::string& path, std::string* why)
{
    u64 size = 0;
    return platform_file_size(path.c_str(), &size, why);
}

// Decides raw or cooked sectors for one image file. `hint` comes from the CUE sheet: 0 none, 2048 or
// 2352 as stated, 2336 (not served) or -1 (the sheet contradicts itself).
bool stored_file_is_raw(std::ifstream& stream, u64 size, int hint, bool* raw)
{
    if (hint == 2048) {
        *raw = false;
        return true;
    }
    if (hint == 2352) {
        *raw = true;
        return true;
    }
    // A size that cannot be served, or a contradiction, is refused here and `raw` is left unset.
    if (hint != 0)
        return false;
    // A stream with its fail bit set ignores seeks, so the state is cleared before seeking and
    // again after a read that may have hit the end.
    stream.clear();
    stream.seekg(0);
    char head[12] = {};
    stream.read(head, sizeof head);
    std::streamsize got = stream.gcount();
    stream.clear();
    // The sync pattern decides when 12 bytes could be read; only without them does divisibility by
    // 2352 serve as the test.
    if (got == 12)
        *raw = std::memcmp(head, kSyncPattern, 12) == 0;
    else
        *raw = size % 2352 == 0;
    return true;
}

// The sector-size hint of file `file_index` from the sheet's tracks.
int sector_size_hint(const KivrelV4::CueSheet* sheet, size_t file_index)
{
    if (!sheet)
        return 0;
    int hint = 0;
    for (const KivrelV4::CueTrackRef& t : sheet->tracks) {
        // Tracks in other files, and tracks whose size is unknown, have no say.
        if (t.file_index != file_index || t.sector_size == 0)
            continue;
        if (hint == 0)
            hint = static_cast<int>(t.sector_size);
        else if (hint != static_cast<int>(t.sector_size))
            hint = -1;
    }
    return hint;
}

// Succeeds only when all `n` bytes arrive. The stream is left clear of error bits either way, so
// one failed sector does not spoil the reads after it.
bool read_exact(std::ifstream& s, u64 offset, u8* out, size_t n)
{
    s.clear();
    s.seekg(static_cast<std::streamoff>(offset));
    if (!s) {
        s.clear();
        return false;
    }
    s.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    bool ok = static_cast<size_t>(s.gcount()) == n;
    s.clear();
    return ok;
}

// A negative index position counts as sector 0.
s64 clamp_frames(i32 v) { return v < 0 ? 0 : v; }

}  // namespace

ISOReader::ISOReader() = default;

ISOReader::~ISOReader() { Close(); }

// `message` is taken by value because callers build it from segment paths, which Close destroys.
// Returning false lets an open routine end with `return Fail(...)`.
bool ISOReader::Fail(std::string message)
{
    Close();
    last_error = std::move(message);
    return false;
}

// Puts the reader back to its unopened state and can be called repeatedly. last_error is kept, so
// the reason for a failed open outlives the close.
void ISOReader::Close()
{
    if (chd) {
        chd_close(chd->file);
        chd.reset();
    }
    // The file handle belongs to `chd` and has to be closed before the object holding it is
    // released.
    for (BinSegment& s : segments)
        s.stream.close();
    segments.clear();
    spans.clear();
    tracks.clear();
    sector_count = 0;
    volume_id.clear();
    bin_path.clear();
    root_lba = 0;
    root_size = 0;
    is_open = false;
}

bool ISOReader::Open(const std::string& path)
{
    // Whatever was open is dropped first, so a failed Open does not leave the previous disc
    // readable.
    Close();
    last_error.clear();
    std::error_code ec;
    if (path.empty() || !fs::exists(fs::status(path, ec)) || ec)
        return Fail("the disc image \"" + path + "\" does not exist");
    if (fs::is_directory(path, ec))
        return Fail("\"" + path + "\" is a folder, not a disc image");
    if (KivrelV4::path_has_extension_ci(path, ".chd"))
        return OpenCHD(path);
    if (KivrelV4::path_has_extension_ci(path, ".cue"))
        return OpenCue(path);
    return OpenSingle(path);
}

// Works in two passes. The first opens each file and settles its sector size and count; the second
// lays the files end to end and inserts the gaps the sheet asks for. The second needs the total
// from the first to bound those gaps.
bool ISOReader::OpenCue(const std::string& path)
{
    KivrelV4::CueSheet sheet = KivrelV4::parse_cue_sheet(path);
    if (!sheet.ok)
        return Fail("the cue sheet \"" + path + "\" could not be read");
    if (sheet.files.empty())
        return Fail("the cue sheet \"" + path + "\" names no FILE");
    if (sheet.has_non_binary_file())
        return Fail("the cue sheet \"" + path + "\" references a non-BINARY track file");

    for (size_t i = 0; i < sheet.files.size(); i++) {
        BinSegment seg;
        seg.path = sheet.files[i].path.string();
        std::string why;
        if (!regular_file(seg.path, &why))
            return Fail("cannot open \"" + seg.path + "\" named by the cue sheet: " + why);
        seg.stream.open(seg.path, std::ios::binary);
        if (!seg.stream)
            return Fail("cannot open \"" + seg.path + "\" named by the cue sheet");
        seg.stream.seekg(0, std::ios::end);
        std::streamoff size = seg.stream.tellg();
        // Covers an empty file and also the -1 that tellg gives on failure.
        if (size < 1)
            return Fail("the track file \"" + seg.path + "\" is empty");
        int hint = sector_size_hint(&sheet, i);
        if (!stored_file_is_raw(seg.stream, static_cast<u64>(size), hint, &seg.raw))
            return Fail("the track file \"" + seg.path + "\" has " +
                        (hint == -1 ? std::string("contradictory sector sizes in the cue sheet")
                                    : std::string("2336-byte sectors, which cannot be served")));
        // The division drops an incomplete last sector: 4804 bytes of raw data make 2 sectors.
        u64 count = static_cast<u64>(size) / (seg.raw ? 2352 : 2048);
        if (count > kMaxImageSectors)
            return Fail("the track file \"" + seg.path + "\" is too large");
        seg.sector_count = static_cast<u32>(count);
        segments.push_back(std::move(seg));
    }

    // Every count the sheet claims is bounded by the sectors its files hold: a track starts no later than
    // the end of its file, and the gaps, which read as zeros, add up to no more than the files hold, so
    // that a walk over the whole disc reads no made-up sector more than once per real one.
    u64 held = 0, made_up = 0;
    for (const BinSegment& seg : segments)
        held += seg.sector_count;
    const auto claim = [&](const KivrelV4::CueTrackRef& t, const char* field, s64 sectors, const std::string& why) {
        return Fail("the cue sheet \"" + path + "\" gives track " + std::to_string(t.number) + " " + field + " " +
                    std::to_string(sectors) + " (in sectors), " + why);
    };
    // The running total covers PREGAP and POSTGAP over the whole sheet, so many small gaps are
    // bounded just as one large gap is.
    const auto gap_fits = [&](s64 sectors) {
        made_up += static_cast<u64>(sectors);
        return made_up <= held;
    };
    const std::string gaps_why =
        "more gap sectors, with the gaps before it, than the " + std::to_string(held) + " sectors its files hold";
    // `lba` counts disc sectors, gaps included, while `cursor` counts sectors within the current
    // file. `cursor` marks the first file sector that no span covers yet.
    u64 lba = 0;
    for (size_t i = 0; i < segments.size(); i++) {
        const s64 u = segments[i].sector_count;
        s64 cursor = 0;
        segments[i].first_lba = static_cast<u32>(lba);
        std::vector<size_t> own;
        for (size_t k = 0; k < sheet.tracks.size(); k++)
            if (sheet.tracks[k].file_index == i)
                own.push_back(k);
        // A track begins at INDEX 00 when it has one, so a pause stored in the file belongs to the
        // track that follows it.
        auto begin_of = [&](const KivrelV4::CueTrackRef& t) {
            return clamp_frames(t.has_index00 ? t.index00 : t.index01);
        };
        for (size_t n = 0; n < own.size(); n++) {
            const KivrelV4::CueTrackRef& t = sheet.tracks[own[n]];
            if (clamp_frames(t.index01) > u)
                return claim(t, "INDEX 01", clamp_frames(t.index01),
                             "past the end of \"" + segments[i].path + "\", which holds " + std::to_string(u) +
                                 " sectors");
            // Keeps the start between `cursor` and the end of the file. Indexes that run backwards
            // therefore cannot map a file sector twice.
            const s64 tstart = std::min(std::max(begin_of(t), cursor), u);
            // Emits the file sectors left over from before this track. With tracks at 0 and 600,
            // reaching the second adds a span of 600 sectors from file sector 0.
            if (tstart > cursor) {
                spans.push_back({static_cast<u32>(lba), static_cast<u32>(tstart - cursor), static_cast<i32>(i),
                                 static_cast<u32>(cursor)});
                lba += static_cast<u64>(tstart - cursor);
            }
            CDTrack track;
            track.number = t.number;
            track.is_audio = t.is_audio;
            // Taken before any PREGAP is added, so the pregap position includes the made-up gap.
            track.pregap_lba = static_cast<u32>(lba);
            if (t.pregap > 0) {
                if (!gap_fits(t.pregap))
                    return claim(t, "PREGAP", t.pregap, gaps_why);
                spans.push_back({static_cast<u32>(lba), static_cast<u32>(t.pregap), -1, 0});
                lba += static_cast<u64>(t.pregap);
            }
            // The stored pause between INDEX 00 and INDEX 01. With INDEX 00 at 600, INDEX 01 at
            // 750 and no gaps, pregap_lba is 600 and start_lba 750. With PREGAP 150 and only INDEX
            // 01 at 600, the values are the same, but LBAs 600 to 749 read as zeros.
            const s64 into = clamp_frames(t.index01) >= tstart ? clamp_frames(t.index01) - tstart : 0;
            track.start_lba = static_cast<u32>(lba + static_cast<u64>(into));
            tracks.push_back(track);
            if (t.postgap <= 0) {
                // The track's own sectors are not emitted yet; the next track or the end of the
                // file does that, in a single span.
                cursor = tstart;
            } else {
                if (!gap_fits(t.postgap))
                    return claim(t, "POSTGAP", t.postgap, gaps_why);
                // A POSTGAP comes after the track's data, so that data has to be emitted now, up
                // to the next track in this file or the file's end. For a track from 0 to 600 with
                // POSTGAP 150, the file span takes LBAs 0 to 599 and the gap 600 to 749.
                s64 end = u;
                if (n + 1 < own.size())
                    end = std::min(std::max(begin_of(sheet.tracks[own[n + 1]]), tstart), u);
                if (tstart < end) {
                    spans.push_back({static_cast<u32>(lba), static_cast<u32>(end - tstart), static_cast<i32>(i),
                                     static_cast<u32>(tstart)});
                    lba += static_cast<u64>(end - tstart);
                }
                spans.push_back({static_cast<u32>(lba), static_cast<u32>(t.postgap), -1, 0});
                lba += static_cast<u64>(t.postgap);
                cursor = end;
            }
        }
        // The last track's sectors, or the whole file when no track refers to it.
        if (cursor < u) {
            spans.push_back(
                {static_cast<u32>(lba), static_cast<u32>(u - cursor), static_cast<i32>(i), static_cast<u32>(cursor)});
            lba += static_cast<u64>(u - cursor);
        }
    }
    // Checking after the loop is enough: `lba` is 64 bits wide, and any span start cut to 32 bits
    // on the way is discarded by Fail.
    if (lba > kMaxImageSectors)
        return Fail("the cue sheet \"" + path + "\" describes more sectors than any disc holds");
    sector_count = static_cast<u32>(lba);
    // A sheet without tracks is presented as one data track starting at 0.
    if (tracks.empty())
        tracks.push_back({1, false, 0, 0});
    bin_path = segments.front().path;
    // Must come before the descriptor is parsed, because ReadSector refuses a reader that is not
    // open.
    is_open = true;
    // A disc without a file system, such as an audio CD, still opens. With root_lba at 0 the
    // directory listings simply come back empty.
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_lba = root_size = 0;
    }
    return true;
}

bool ISOReader::OpenSingle(const std::string& path)
{
    BinSegment seg;
    seg.path = path;
    std::string why;
    if (!regular_file(path, &why))
        return Fail("cannot open the disc image \"" + path + "\": " + why);
    seg.stream.open(path, std::ios::binary);
    if (!seg.stream)
        return Fail("cannot open the disc image \"" + path + "\"");
    seg.stream.seekg(0, std::ios::end);
    std::streamoff size = seg.stream.tellg();
    if (size < 1)
        return Fail("the disc image \"" + path + "\" is empty");
    // With a hint of 0 this cannot fail, so the result is not checked.
    stored_file_is_raw(seg.stream, static_cast<u64>(size), 0, &seg.raw);
    u64 count = static_cast<u64>(size) / (seg.raw ? 2352 : 2048);
    if (count > kMaxImageSectors)
        return Fail("the disc image \"" + path + "\" is too large");
    seg.sector_count = static_cast<u32>(count);
    // A file shorter than one sector adds no span, which keeps empty ranges out of the lookup.
    if (seg.sector_count > 0)
        spans.push_back({0, seg.sector_count, 0, 0});
    sector_count = seg.sector_count;
    segments.push_back(std::move(seg));
    tracks.push_back({1, false, 0, 0});
    bin_path = path;
    is_open = true;
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_lba = root_size = 0;
    }
    return true;
}

// Needs `spans` sorted by start, which holds because they are added as the LBA grows. upper_bound
// finds the first span starting after `lba`, so the one before it is the only candidate; the count
// then rejects an LBA beyond its end.
const BinSpan* ISOReader::SpanForLBA(u32 lba) const
{
    auto it =
        std::upper_bound(spans.begin(), spans.end(), lba, [](u32 v, const BinSpan& s) { return v < s.start_lba; });
    if (it == spans.begin())
        return nullptr;
    --it;
    return (lba - it->start_lba < it->count) ? &*it : nullptr;
}

// Delivers 2048 bytes of user data, so `out` must have room for that many.
bool ISOReader::ReadSector(u32 lba, u8* out)
{
    if (!out || !is_open)
        return false;
    if (chd) {
        u8 raw[2352];
        CHDTrackMode mode = CHDTrackMode::Mode1;
        if (!read_chd_raw(*chd, lba, raw, &mode, &last_error))
            return false;
        // Raw bytes come back from the CHD, and the mode reported with them tells where the user
        // data starts: after 16 bytes of sync and header, or 24 with a subheader.
        const size_t offset = (mode == CHDTrackMode::Mode1 || mode == CHDTrackMode::Mode1Raw) ? 16 : 24;
        std::memcpy(out, raw + offset, 2048);
        return true;
    }
    const BinSpan* span = SpanForLBA(lba);
    if (!span) {
        last_error = "LBA " + std::to_string(lba) + " lies outside the disc image";
        return false;
    }
    // A negative segment marks a gap that no file holds.
    if (span->segment < 0) {
        std::memset(out, 0, 2048);
        return true;
    }
    BinSegment& seg = segments[static_cast<size_t>(span->segment)];
    // LBA 800 in a span that starts at 750 and maps to file sector 600 gives 50 + 600 = 650. The
    // 64-bit type keeps the multiplication by the sector size from wrapping on large files.
    const u64 n = static_cast<u64>(lba - span->start_lba) + span->file_sector;
    if (!seg.raw) {
        if (read_exact(seg.stream, n * 2048, out, 2048))
            return true;
        last_error = "LBA " + std::to_string(lba) + " could not be read from \"" + seg.path + "\"";
        return false;
    }
    // The user data sits after the 16-byte header in a Mode 1 sector and after the 8-byte subheader as
    // well in Mode 2; the sector's own mode byte tells which, so MODE1/2352 dumps read correctly.
    u8 raw[2352];
    if (!read_exact(seg.stream, n * 2352, raw, sizeof raw)) {
        last_error = "LBA " + std::to_string(lba) + " could not be read from \"" + seg.path + "\"";
        return false;
    }
    std::memcpy(out, raw + (raw[15] == 1 ? 16 : 24), 2048);
    return true;
}

// Delivers all 2352 bytes as stored, so `out` must be larger than for ReadSector. Files with
// 2048-byte sectors are refused because no header or error correction is made up for them, yet
// gaps still read as zeros.
bool ISOReader::ReadRawSector(u32 lba, u8* out)
{
    if (!out || !is_open)
        return false;
    if (chd) {
        CHDTrackMode mode = CHDTrackMode::Mode1;
        return read_chd_raw(*chd, lba, out, &mode, &last_error);
    }
    const BinSpan* span = SpanForLBA(lba);
    if (!span) {
        last_error = "LBA " + std::to_string(lba) + " lies outside the disc image";
        return false;
    }
    if (span->segment < 0) {
        std::memset(out, 0, 2352);
        return true;
    }
    BinSegment& seg = segments[static_cast<size_t>(span->segment)];
    if (!seg.raw) {
        last_error = "\"" + seg.path + "\" holds 2048-byte sectors, which have no raw form";
        return false;
    }
    const u64 n = static_cast<u64>(lba - span->start_lba) + span->file_sector;
    if (read_exact(seg.stream, n * 2352, out, 2352))
        return true;
    last_error = "LBA " + std::to_string(lba) + " could not be read from \"" + seg.path + "\"";
    return false;
}

u32 ISOReader::GetSectorCount() const
{
    if (!is_open)
        return 0;
    return chd ? chd->sector_count : sector_count;
}

// The first track with this number wins. The pointer refers into `tracks` and is valid only until
// the reader is closed or reopened.
const CDTrack* ISOReader::FindTrack(int number) const
{
    for (const CDTrack& t : tracks)
        if (t.number == number)
            return &t;
    return nullptr;
}

// 0 is returned for an unknown track, but it is also a real position for the first one; use
// FindTrack to tell them apart.
u32 ISOReader::TrackStartLBA(int number) const
{
    const CDTrack* t = FindTrack(number);
    return t ? t->start_lba : 0;
}

u32 ISOReader::TrackPregapLBA(int number) const
{
    const CDTrack* t = FindTrack(number);
    return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(int number) const
{
    const CDTrack* t = FindTrack(number);
    return t ? t->is_audio : false;
}

// Expects the primary volume descriptor at LBA 16: type 1, then "CD001". On failure no member but
// last_error may have changed, so the callers reset the volume fields themselves.
bool ISOReader::ParseVolumeDescriptor()
{
    u8 pvd[2048];
    if (!ReadSector(16, pvd) || pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0)
        return false;
    volume_id.clear();
    // The label field is 32 bytes padded with spaces. Spaces and zeros are left out wherever they
    // stand, so "MY DISC" becomes "MYDISC".
    for (int i = 40; i < 72; i++)
        if (pvd[i] != 0x00 && pvd[i] != 0x20)
            volume_id += static_cast<char>(pvd[i]);
    // The root's directory record starts at byte 156, so these are the same offsets, 2 and 10,
    // that ParseDirectoryRecord uses.
    root_lba = Read733(pvd + 158);
    root_size = Read733(pvd + 166);
    return true;
}

// Answers from a stream of its own and leaves the reader's open image alone. For a cue sheet only
// the first file counts, with the same hint that OpenCue would give it. `raw` is set only when the
// result is true.
bool ISOReader::FirstFileIsRaw(const std::string& path, bool* raw)
{
    if (!raw)
        return false;
    std::string file = path;
    int hint = 0;
    if (KivrelV4::path_has_extension_ci(path, ".cue")) {
        KivrelV4::CueSheet sheet = KivrelV4::parse_cue_sheet(path);
        if (!sheet.ok || sheet.files.empty())
            return false;
        file = sheet.files.front().path.string();
        hint = sector_size_hint(&sheet, 0);
    }
    if (!regular_file(file, nullptr))
        return false;
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return false;
    stream.seekg(0, std::ios::end);
    std::streamoff size = stream.tellg();
    if (size <= 0)
        return false;
    return stored_file_is_raw(stream, static_cast<u64>(size), hint, raw);
}

}  // namespace PS1

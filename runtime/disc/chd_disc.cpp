// A CHD image as a disc: the track records of its metadata become the LBA map and the track table, and
// sectors come out of the one-hunk cache.
#include <cstdio>
#include <cstring>
#include <new>

#include "disc/chd_reader.h"
#include "disc/iso_reader.h"

namespace PS1 {

namespace {

struct ModeName {
    const char* text;
    CHDTrackMode mode;
};

const ModeName kModes[] = {
    {"MODE1", CHDTrackMode::Mode1},
    {"MODE1_RAW", CHDTrackMode::Mode1Raw},
    {"MODE2", CHDTrackMode::Mode2},
    {"MODE2_FORM1", CHDTrackMode::Mode2Form1},
    {"MODE2_FORM2", CHDTrackMode::Mode2Form2},
    {"MODE2_FORM_MIX", CHDTrackMode::Mode2FormMix},
    {"MODE2_RAW", CHDTrackMode::Mode2Raw},
    {"AUDIO", CHDTrackMode::Audio},
};

bool mode_from_type(const char* type, CHDTrackMode* mode)
{
    // The whole name has to match, including case, so "MODE1" does not catch "MODE1_RAW". `mode`
    // is left alone when nothing matches.
    for (const ModeName& m : kModes)
        if (std::strcmp(type, m.text) == 0) {
            *mode = m.mode;
            return true;
        }
    return false;
}

// A CD holds at most 99 tracks; no track record can place data past this many frames.
constexpr u64 kMaxChdLbas = 0x7FFFFFFF;

// Why the image is refused: track `track`'s `field` claims `value`, which `what` the `held` frames.
std::string claim_refusal(const std::string& path, int track, const char* field, int value, const std::string& what,
                          u64 held)
{
    // For example: track 3 with FRAMES:900, which from frame 400 runs past the 1200 frames it
    // holds.
    return "the CHD image \"" + path + "\" has track " + std::to_string(track) + " with " + field + ":" +
           std::to_string(value) + ", " + what + " the " + std::to_string(held) + " frames it holds";
}

}  // namespace

bool ISOReader::OpenCHD(const std::string& path)
{
    std::unique_ptr<CHDState> state;
    try {
        state = std::make_unique<CHDState>();
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    }
    std::string why;
    if (chd_open(path.c_str(), 1, nullptr, &state->file, &why) != CHDERR_NONE)
        return Fail("cannot open the CHD image \"" + path + "\": " + why);
    // From here `state` owns the file; it moves into the reader only on success.
    struct Closer {
        // Refers to `state` itself, so moving `state` into the reader leaves it null here and the
        // file stays open. Every earlier return closes it.
        std::unique_ptr<CHDState>& s;
        ~Closer()
        {
            if (s && s->file)
                chd_close(s->file);
        }
    } closer{state};

    const ChdHeader* header = chd_get_header(state->file);
    if (!header)
        return Fail("the CHD image \"" + path + "\" has no header");
    state->hunk_bytes = header->hunk_bytes;
    // A hunk has to hold whole 2448-byte frames: 19584 bytes give 8 frames, while 4096 is refused.
    if (state->hunk_bytes == 0 || state->hunk_bytes % kChdFrameBytes != 0)
        return Fail("the CHD image \"" + path + "\" is not a CD image (its hunk size " +
                    std::to_string(state->hunk_bytes) + " is not a multiple of 2448)");
    // Finds a truncated image now, not at some later sector read.
    if (chd_check_hunks_in_file(state->file) != CHDERR_NONE)
        return Fail("cannot open the CHD image \"" + path + "\": " + chd_last_error(state->file));
    state->frames_per_hunk = state->hunk_bytes / kChdFrameBytes;
    try {
        state->hunk.assign(state->hunk_bytes, 0);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory for the CHD hunk cache");
    }

    // Every count a track record claims is bounded by the frames the hunks hold: a track's frames lie
    // inside them, and the pregaps the image does not store, which read as zeros, add up to no more than
    // it holds, so that a walk over the whole disc reads no made-up sector more than once per real one.
    const u64 held = header->logical_bytes / kChdFrameBytes;
    // Running total of unstored pregap sectors over all tracks.
    u64 made_up = 0;
    // `lba` counts disc addresses and `frame` counts positions in the image. They drift apart,
    // because unstored pregaps advance only `lba` and the padding between tracks advances only
    // `frame`.
    u64 lba = 0, frame = 0;
    int index = 0;
    std::vector<CDTrack> table;
    while (index < 99) {
        // The buffer is zeroed and at most 255 bytes are read, so the text stays terminated for
        // sscanf.
        char meta[256] = {};
        u32 length = 0;
        int track = 0, frames = 0, pregap = 0, postgap = 0;
        char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
        bool cht2 = false;
        // The newer record type is tried first at each index. If that lookup fails, the older type
        // is tried at the same index, and its result decides between the end of the list and an
        // error.
        if (chd_get_metadata(state->file, kChdMetaCdTrack2, static_cast<u32>(index), meta, 255, &length) ==
            CHDERR_NONE) {
            cht2 = true;
            if (std::sscanf(meta,
                            "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                            &track, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) < 8)
                return Fail("the CHD image \"" + path + "\" has an unreadable track record: " + meta);
        } else {
            int rc = chd_get_metadata(state->file, kChdMetaCdTrack, static_cast<u32>(index), meta, 255, &length);
            if (rc == CHDERR_METADATA_NOT_FOUND)
                break;
            if (rc != CHDERR_NONE)
                return Fail("the CHD image \"" + path + "\" has unreadable metadata: " + chd_last_error(state->file));
            // The older record has no pregap fields, so four conversions suffice.
            if (std::sscanf(meta, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &track, type, subtype, &frames) < 4)
                return Fail("the CHD image \"" + path + "\" has an unreadable track record: " + meta);
            pregap = 0;
        }
        // Tracks must come as 1, 2, 3 and so on without gaps or repeats; the loop relies on it
        // when it sets `index` to `track`.
        if (track != index + 1 || frames <= 0)
            return Fail("the CHD image \"" + path + "\" has track records out of sequence (track " +
                        std::to_string(track) + " where " + std::to_string(index + 1) + " belongs)");
        CHDTrackMode mode;
        if (!mode_from_type(type, &mode))
            return Fail("the CHD image \"" + path + "\" has a track of unknown type " + type);
        if (pregap < 0)
            pregap = 0;

        if (frame + static_cast<u64>(frames) > held)
            return Fail(claim_refusal(path, track, "FRAMES", frames,
                                      "which from frame " + std::to_string(frame) + " runs past", held));
        u64 data_start = lba, start = lba;
        // A pregap type starting with V means the pregap is stored and already counted in FRAMES.
        // With lba 1000, PREGAP 150 and FRAMES 5000, data begins at 1000, the track starts at 1150
        // and the next lba is 6000. Without the V, 1000 to 1149 become a span of zeros, data and
        // track start at 1150 and the next lba is 6150.
        if (cht2 && pregap > 0 && (pgtype[0] == 'V' || pgtype[0] == 'v')) {
            start = lba + static_cast<u64>(std::min(pregap, frames));
        } else if (pregap > 0) {
            made_up += static_cast<u64>(pregap);
            if (made_up > held)
                return Fail(claim_refusal(path, track, "PREGAP", pregap,
                                          "more unstored sectors (with the pregaps before it) than", held));
            state->spans.push_back({static_cast<u32>(lba), static_cast<u32>(pregap), 0, mode, false});
            data_start = start = lba + static_cast<u64>(pregap);
        }
        // This limit also lets the addresses be narrowed to u32 without loss.
        if (data_start + static_cast<u64>(frames) > kMaxChdLbas)
            return Fail("the CHD image \"" + path + "\" describes more sectors than any disc holds");
        state->spans.push_back({static_cast<u32>(data_start), static_cast<u32>(frames), frame, mode, true});
        // Records both the start after the pregap and the address where the pregap begins.
        table.push_back({track, mode == CHDTrackMode::Audio, static_cast<u32>(start), static_cast<u32>(lba)});
        lba = data_start + static_cast<u64>(frames);
        // Each track's frames are padded to a multiple of 4 in the image: after 10 frames the next
        // track begins at frame 12.
        frame = (frame + static_cast<u64>(frames) + 3) & ~u64(3);
        index = track;
    }
    if (table.empty())
        return Fail("the CHD image \"" + path + "\" holds no CD track records");

    state->sector_count = static_cast<u32>(lba);
    // The reader's own members change only from here on, when no check is left that could refuse
    // the image.
    tracks = std::move(table);
    bin_path = path;
    chd = std::move(state);
    is_open = true;
    // A disc without a usable volume descriptor, such as one with only audio, still opens, but
    // with no volume name or root directory.
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_lba = root_size = 0;
    }
    // Comes after the descriptor attempt so that a message from it does not outlive a successful
    // open.
    last_error.clear();
    return true;
}

bool read_chd_raw(CHDState& chd, u32 lba, u8* out, CHDTrackMode* mode, std::string* error)
{
    // Spans cover unstored pregaps too, so an address matching none is off the disc. Comparing lba
    // - start_lba with the count avoids a sum that could overflow.
    const CHDSpan* span = nullptr;
    for (const CHDSpan& s : chd.spans)
        if (lba >= s.start_lba && lba - s.start_lba < s.count) {
            span = &s;
            break;
        }
    if (!span) {
        if (error)
            *error = "LBA " + std::to_string(lba) + " lies outside the CHD image";
        return false;
    }
    *mode = span->mode;
    // An unstored pregap reads as silence or empty data and leaves the cached hunk in place.
    if (!span->has_data) {
        std::memset(out, 0, 2352);
        return true;
    }
    // With 8 frames per hunk, frame 21 lies in hunk 2 at offset 5 * 2448 = 12240.
    const u64 f = span->first_frame + (lba - span->start_lba);
    const u64 hunk = f / chd.frames_per_hunk;
    const u64 offset = (f % chd.frames_per_hunk) * kChdFrameBytes;
    // cached_hunk is signed, with -1 for none, so larger hunk numbers could not be told apart from
    // it.
    if (hunk > 0x7FFFFFFF || chd.hunk.size() < offset + 2352) {
        if (error)
            *error = "LBA " + std::to_string(lba) + " maps outside the CHD hunks";
        return false;
    }
    if (static_cast<i32>(hunk) != chd.cached_hunk) {
        if (chd_read(chd.file, static_cast<u32>(hunk), chd.hunk.data()) != CHDERR_NONE) {
            // A failed read may have overwritten part of the buffer, so the old hunk number no
            // longer describes it.
            chd.cached_hunk = -1;
            if (error)
                *error = chd_last_error(chd.file);
            return false;
        }
        chd.cached_hunk = static_cast<i32>(hunk);
    }
    // Only the sector is returned; the 96 subcode bytes after it stay behind.
    std::memcpy(out, chd.hunk.data() + offset, 2352);
    // The image keeps audio samples big-endian, and callers get them little-endian.
    if (span->mode == CHDTrackMode::Audio)
        for (int i = 0; i < 2352; i += 2)
            std::swap(out[i], out[i + 1]);
    return true;
}

}  // namespace PS1

// A small CHD (version 5) writer for the tests: it writes CD images from 2448-byte frames with track
// records, either with an uncompressed map or with the compressed map and the chosen codecs.
#pragma once

#include <string>
#include <vector>

#include "psx_types.h"

struct ChdTrackRecord {
    int number;
    std::string type;  // "MODE2_RAW", "AUDIO", ...
    u32 frames;
    u32 pregap = 0;
    std::string pgtype = "";  // "V..." when the pregap is stored inside the track's frames
    bool cht2 = true;         // false: the older "CHTR" record without pregap fields
    std::string text = "";    // when not empty, the record's text as written, in place of the fields' (a fuzz input)
};

struct ChdWriteOptions {
    u32 frames_per_hunk = 8;
    // Empty: an uncompressed image. Otherwise the codec four-character codes, at most 4; each hunk takes the
    // smallest result, or is stored as it is when nothing shrinks it.
    std::vector<u32> codecs;
    // Repeated hunks refer to their first copy (the map's self references).
    bool dedupe = true;
};

// Byte offsets of interest in the written file, for tests that damage it.
struct ChdLayout {
    u64 map_offset = 0;
    u64 meta_offset = 0;
    std::vector<u64> hunk_offsets;  // file offset of each hunk's data (0 when not stored)
    std::vector<u32> hunk_lengths;
    std::vector<int> hunk_types;  // 0-3 codec slot, 4 stored, 5 self reference, -1 not stored
};

// `frames` is a whole number of 2448-byte frames. Returns false with `error` when a codec fails.
bool chd_write(const std::string& path, const std::vector<u8>& frames, const std::vector<ChdTrackRecord>& tracks,
               const ChdWriteOptions& options, ChdLayout* layout = nullptr, std::string* error = nullptr);

// The disc fixture (support/disc_fixture.h) as a CHD.
std::string write_fixture_chd(const std::string& path, const ChdWriteOptions& options, ChdLayout* layout = nullptr);

// Which disc a picked image is, and whether it is the right one: boot serial and region from SYSTEM.CNF
// (or from the image bytes), a fingerprint of the table of contents, an optional CRC-32 of the image, and
// an optional check against what a netplay session requires. Failures never throw: a flag stays false
// and `error` (or `netplay_message`) says why, in words shown to the user.
#pragma once

#include <iosfwd>
#include <string>

#include "psx_types.h"

namespace KivrelV4 {

struct DiscIdentity {
    bool ok = false;           // the image (CHD) or its data file opened in the content pass
    bool has_iso9660 = false;  // a primary volume descriptor was found in the content pass
    std::string volume_id;     // trailing spaces and tabs removed
    std::string serial;        // "ABCD-12345"; empty when none was found
    std::string region;        // "NTSC-U", "PAL", "NTSC-J" or empty
    bool serial_expected = false;
    bool serial_matches = false;
    bool crc_computed = false;  // image_crc32 covers the whole image
    u32 image_crc32 = 0;
    bool crc_expected = false;
    bool crc_matches = false;
    bool mounts_cue = false;
    bool cue_fallback = false;
    bool owning_cue = false;
    bool toc_ok = false;  // the image reader opened the mount path
    u32 track_count = 0;
    u32 leadout_lba = 0;
    std::string toc_fingerprint;  // 64 lower-case hex digits; empty when the TOC pass failed
    bool netplay_ok = true;
    std::string netplay_message;
    std::string error;
};

struct NetplayDiscExpect {
    bool require_cue = false;
    i32 required_tracks = 0;  // below 1: no requirement
    bool has_required_leadout = false;
    u32 required_leadout_lba = 0;
    std::string required_disc_fp;  // empty: no requirement
};

DiscIdentity identify_disc(const std::string& path, const std::string& expected_serial, u32 expected_crc,
                           bool has_expected_crc, bool compute_crc, const NetplayDiscExpect* expect);

void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

// CRC-32 of everything `in` yields from its position; false when the stream fails before `size` bytes
// came (a read error is not a shorter image).
bool disc_image_crc32(std::istream& in, u64 size, u32* crc);

}  // namespace KivrelV4

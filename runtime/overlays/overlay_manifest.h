// The ".ranges" manifest beside every overlay module: the guest functions compiled into it, and for each
// the CRC-32 its RAM bytes had when it was compiled with the ranges that were hashed. It ties a module to
// the exact bytes it was compiled from; the loader compares RAM with it before a function runs.
//
// Text lines, LF-ended (a CR before the LF is allowed), numbers in bare hexadecimal:
//   S segment        at most one, before the first F: 0, 80000000 (the default) or A0000000
//   P pair-id        at most one
//   F entry crc      a function; the entry's top three bits are the segment's
//   R start length   a range of the last function (KSEG0 start), at most 16 a function
// Other lines (comments, blank lines) are ignored.
#pragma once

#include <vector>

#include "psx_types.h"

enum : u32 { OVERLAY_MANIFEST_MAX_RANGES = 16 };

struct OverlayManifestFunction {
    u32 entry;  // as written, segment bits included
    u32 crc;    // CRC-32 of the ranges' bytes, read in order as one stream
    u32 present;
    u32 starts[OVERLAY_MANIFEST_MAX_RANGES];
    u32 lengths[OVERLAY_MANIFEST_MAX_RANGES];
    i32 count;
};

struct OverlayManifest {
    std::vector<OverlayManifestFunction> functions;
    u32 segment = 0x80000000;
    u64 pair_id = 0;
    bool has_pair = false;
    i32 provenance = 0;  // 1 "hosted-v1", 2 "orphan-v1", -1 anything else or a second line
};

// Reads the manifest at `path`; false (and `out` left as it was) when it cannot be read (anything but a
// regular file is refused unopened, never waited on, and so is a file above 16 MiB), holds a bad line,
// names no function, ends with a record that fails the structural check, or holds a record without
// ranges, with a range outside RAM's 8 MiB window, with its entry outside its ranges, or at the entry of
// another. An earlier record that fails the structural check stays in; it is never registered.
bool parse_manifest(const char* path, OverlayManifest* out);
// The same for a manifest's bytes already read (and checked) by the caller.
bool parse_manifest_bytes(const std::vector<unsigned char>& bytes, OverlayManifest* out);
// 1 when the record may be registered: ranges of whole words in KSEG0 below 8 MiB that do not overlap,
// and an entry inside one of them.
int man_structurally_valid(const OverlayManifestFunction* f);
// 1 when every branch and jump inside the ranges has its delay slot inside them too, so the bytes hashed
// are all the bytes the compiled code ran on; 0 also for a branch-likely, a coprocessor branch, a branch
// in a delay slot, a range that does not fit the active RAM, or no RAM.
int ranges_delay_slots_hashed(const u32* starts, const u32* lengths, i32 count);

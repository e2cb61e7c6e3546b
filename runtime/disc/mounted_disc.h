// The mounted disc as the CD-ROM drive sees it: one opaque handle (null = no disc) and plain functions.
// They forward to the disc reader and fold in what an active mod plan adds (an appended data extent that
// shows as one more data track, replacement CD audio seen only through the iso_cdda_* view, and sector
// patches). Every function accepts a null handle and answers the neutral value; buffers are checked
// against the size written before anything is written. Results are 1 for success and 0 for failure.
#pragma once

#include "psx_types.h"

namespace PS1 {
class ISOReader;
}
using IsoHandle = PS1::ISOReader*;

extern "C" {

IsoHandle iso_open(const char* path);  // null when the image cannot be opened
void iso_close(IsoHandle disc);

int iso_read_sector(IsoHandle disc, int lba, u8* buffer, u32 length);            // 2048 user-data bytes
int iso_read_raw_sector(IsoHandle disc, int lba, u8* buffer, u32 length);        // 2352 bytes
int iso_read_subq(IsoHandle disc, u32 lba, u8* buffer, u32 length, int* valid);  // 12 bytes

u32 iso_sector_count(IsoHandle disc);
int iso_track_count(IsoHandle disc);
u32 iso_track_start_lba(IsoHandle disc, int track);
u32 iso_track_pregap_lba(IsoHandle disc, int track);
int iso_track_is_audio(IsoHandle disc, int track);

// The CD audio view: the disc's tracks, or the mod plan's audio tracks after the data track.
int iso_cdda_track_count(IsoHandle disc);
u32 iso_cdda_track_start_lba(IsoHandle disc, int track);
u32 iso_cdda_track_pregap_lba(IsoHandle disc, int track);
int iso_cdda_track_is_audio(IsoHandle disc, int track);
u32 iso_cdda_sector_count(IsoHandle disc);
int iso_read_cdda_sector(IsoHandle disc, int lba, u8* buffer, u32 length);
}

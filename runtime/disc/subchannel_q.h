// Subchannel Q records synthesised from a track table: images carry no usable subchannel, yet the drive
// reports track, index and times from the Q record of every sector it reads. The reader's own
// ReadSubChannelQ is a member of PS1::ISOReader (iso_reader.h).
#pragma once

#include "psx_types.h"

namespace PS1 {

// The check word stored in bytes 10-11 (little-endian) for Q bytes 0-9: the complemented CRC-16.
u16 subq_crc(const u8* bytes10);

// A mode-1 current-position record: control 0x01 (audio) or 0x41 (data), track, index 1, relative and
// absolute times (BCD minutes, seconds, frames of the sector counts), check word.
void subq_build(u8 out12[12], bool audio, u32 track, u32 relative, u32 absolute);

}  // namespace PS1

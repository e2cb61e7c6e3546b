// Disc times as the drive and the subchannel speak them: binary-coded decimal bytes and minute, second,
// sector triples of a sector count (75 sectors a second).
#pragma once

#include "psx_types.h"

// Two decimal digits of v (mod 100) as one BCD byte.
inline u8 disc_bcd(u32 v) { return static_cast<u8>(((v / 10) % 10) * 16 + v % 10); }

// A BCD byte as binary; digits above 9 are taken at face value.
inline u32 disc_from_bcd(u8 b) { return b - (b / 16) * 6; }

// Minute, second and sector of `sectors` in BCD.
inline void disc_put_msf(u8* out, u32 sectors)
{
    out[0] = disc_bcd(sectors / 4500);
    out[1] = disc_bcd((sectors / 75) % 60);
    out[2] = disc_bcd(sectors % 75);
}

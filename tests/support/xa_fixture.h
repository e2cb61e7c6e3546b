// XA-ADPCM for the drive's tests: an encoder built on the decoding rules written out again (so the
// tests check the drive against an independent model), whole raw XA sectors, and raw disc images that
// mix data and audio sectors.
#pragma once

#include <string>
#include <vector>

#include "psx_types.h"

class TempDir;

namespace xa_fixture {

// Coding byte bits.
constexpr u8 kStereo = 0x01;
constexpr u8 kHalfRate = 0x04;  // 18,900 Hz

// Submode bits.
constexpr u8 kEndOfFile = 0x80;
constexpr u8 kRealTime = 0x40;
constexpr u8 kForm2 = 0x20;
constexpr u8 kData = 0x08;
constexpr u8 kAudio = 0x04;
constexpr u8 kAudioSubmode = kRealTime | kForm2 | kAudio;

// One 4-bit sample through its filter: (n << shift) + ((s1 k0 + s2 k1 + 32) >> 6), clamped; `hist` is
// {newest, the one before} and takes the result.
s16 model_sample(int nibble, int shift, int filter, int hist[2]);

// Encodes one sector's 18 sound groups (2,304 bytes). Mono: 4,032 samples; stereo: 2,016 frames,
// L and R interleaved. `decoded` receives what the encoding decodes to, in the same layout, with the
// histories carried in `hist_l`/`hist_r` (both ends of a mono stream hold the same history).
std::vector<u8> encode_groups(const std::vector<s16>& samples, bool stereo, int hist_l[2], int hist_r[2],
                              std::vector<s16>* decoded);

// A raw 2,352-byte mode 2 sector: sync, BCD header of the LBA, subheader twice, then `payload`.
std::vector<u8> raw_mode2_sector(u32 lba, u8 file, u8 channel, u8 submode, u8 coding, const std::vector<u8>& payload);

// A test tone: 4,032 mono samples or 2,016 stereo frames starting at sample `offset`.
std::vector<s16> tone(bool stereo, u32 offset);

// Writes the sectors (each 2,352 bytes, LBA 0 first) as a single raw image and returns its path.
std::string write_image(const TempDir& dir, const std::vector<std::vector<u8>>& sectors,
                        const std::string& name = "xa.bin");

}  // namespace xa_fixture

// A small synthetic PlayStation disc that the disc-image tests write in every image kind.
//
// Track 1: data, Mode 2 Form 1, LBAs 0-199, with an ISO-9660 file system: SYSTEM.CNF, the boot file
// SLUS_123.45, a two-sector root directory, DATA/ (LEVEL1.BIN, 10,000 bytes) and DATA/SUB/ (DEEP.TXT).
// Track 2: audio, its own BIN, PREGAP 00:02:00 (LBAs 200-349 are a gap the BIN does not hold), 100
//          sectors from LBA 350.
// Track 3: audio, its own BIN, INDEX 00 00:00:00 and INDEX 01 00:01:00 (the 75 pregap sectors are in the
//          BIN), pregap from LBA 450, start 525, last LBA 569.
#pragma once

#include <string>
#include <vector>

#include "psx_types.h"

class TempDir;

namespace disc_fixture {

struct Track {
    int number;
    bool audio;
    u32 pregap_lba;
    u32 start_lba;
};

constexpr u32 kDataSectors = 200;
constexpr u32 kSectorCount = 570;
constexpr u32 kRootLba = 20;
constexpr u32 kRootBytes = 4096;
constexpr u32 kDataDirLba = 22;
constexpr u32 kSubDirLba = 23;
constexpr u32 kLevel1Lba = 40;
constexpr u32 kLevel1Bytes = 10000;
extern const char* const kSystemCnf;

const std::vector<Track>& tracks();

// 2048 user-data bytes of every data-track sector, LBA 0 first (what a cooked ISO holds).
std::vector<u8> iso_user_data();
// Whole 2352-byte sector of an LBA of the disc (gaps are zeros; audio is little-endian PCM).
std::vector<u8> raw_sector(u32 lba);
// Contents of a file of the file system, by its path on the disc ("DATA/LEVEL1.BIN").
std::vector<u8> file_bytes(const std::string& disc_path);

// One ISO-9660 directory record.
std::vector<u8> dir_record(const std::string& identifier, u32 lba, u32 size, bool directory);
// A raw Mode 2 Form 1 (mode 2) or Mode 1 (mode 1) sector around 2048 bytes of user data.
std::vector<u8> make_raw_sector(u32 lba, const u8* user_data, int mode);

// Writers; each returns the path of the image to open.
std::string write_iso(const TempDir& dir, const std::string& name = "disc.iso");
std::string write_bin(const TempDir& dir, const std::string& name = "disc.bin");  // track 1 only, raw
// "<stem>.cue" with "<stem> (Track 1).bin" to "(Track 3).bin".
std::string write_cue_bin(const TempDir& dir, const std::string& stem = "disc");
std::string cue_text(const std::string& stem);

// Frames of the whole disc as a CHD stores them (2448 bytes each: sector then 96 subcode bytes, audio
// big-endian), track by track, each padded to 4 frames; pregaps from the CUE PREGAP are not stored.
std::vector<u8> chd_frames();

}  // namespace disc_fixture

// A small synthetic PlayStation disc that the disc-image tests write in every image kind.
//
// Track 1: data, Mode 2 Form 1, LBAs 0-199, with an ISO-9660 file system: SYSTEM.CNF, the boot file
// SLUS_123.45, a two-sector root directory, DATA/ (LEVEL1.BIN, 10,000 bytes) and DATA/SUB/ (DEEP.TXT).
// Track 2: audio, its own BIN, PREGAP 00:02:00 (LBAs 200-349 are a gap the BIN does not hold), 100
//          sectors from LBA 350.
// Track 3: audio, its own BIN, INDEX 00 00:00:00 and INDEX 01 00:01:00 (the 75 pregap sectors are in the
//          BIN), pregap from LBA 450, start 525, last LBA 569.
//
// That disc's path table names only the root and its SYSTEM.CNF record lies in the root's second sector:
// enough for readers that follow the directories, not for the BIOS's file system, which looks up
// directories in the type-L path table and lists only a directory's first sector. Discs for it are
// built by build_listed_iso: a full type-L (and type-M) path table, every directory's records from its
// first sector on, and the directories and files a test gives.
#pragma once

#include <map>
#include <string>
#include <utility>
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

// A directory tree for build_listed_iso: directories by their path ("DATA", "DATA/SUB"; a parent
// before its children) and files by their path and bytes ("DATA/LEVEL1.BIN"). Records and path-table
// entries list children in name order; a file's identifier gains ";1".
struct ListedTree {
    std::vector<std::string> directories;
    std::vector<std::pair<std::string, std::vector<u8>>> files;
};
// Where build_listed_iso put a directory or a file: its first sector and its size in bytes.
struct ListedPlace {
    u32 lba, size;
};
// A cooked disc (2048 bytes a sector): the volume descriptor at 16, the terminator at 17, the path tables
// from 18, then the directories in path-table order, each as many sectors as its records take (no record
// straddles two), then the files, each padded to whole sectors with zeros. `places` receives every
// path's place ("" the root's) when given.
std::vector<u8> build_listed_iso(const ListedTree& tree, std::map<std::string, ListedPlace>* places = nullptr);
// The standard tree the BIOS reads: SYSTEM.CNF (kSystemCnf) and SLUS_123.45 (5,000 bytes) in the root,
// DATA/LEVEL1.BIN (10,000 bytes), DATA/SUB/DEEP.TXT (100 bytes); the bytes of file_bytes.
const ListedTree& listed_tree();
std::string write_listed_iso(const TempDir& dir, const std::string& name = "listed.iso");

// Frames of the whole disc as a CHD stores them (2448 bytes each: sector then 96 subcode bytes, audio
// big-endian), track by track, each padded to 4 frames; pregaps from the CUE PREGAP are not stored.
std::vector<u8> chd_frames();

}  // namespace disc_fixture

// The one reader of the user's disc image. CUE sheets with BINARY files, single raw (2352-byte) or cooked
// (2048-byte) images (".bin", ".img", ".iso", ".car" or any other name) and CHD images all show as one
// run of 2352-byte sectors numbered by LBA from the first sector of the image (the 150-sector lead-in is
// not part of it), with a track table. Gaps (CUE PREGAP/POSTGAP, CHD pregaps not stored) read as zeros.
// One thread at a time: reads move the file positions and the CHD hunk cache.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disc/iso9660.h"
#include "psx_types.h"

struct ChdFile;

namespace PS1 {

struct CDTrack {
    i32 number = 0;  // 1-based
    bool is_audio = false;
    u32 start_lba = 0;   // INDEX 01
    u32 pregap_lba = 0;  // first LBA of the track's pregap; start_lba when there is none
};

struct BinSegment {
    std::string path;
    std::ifstream stream;  // open for the reader's whole life
    u32 first_lba = 0;     // running LBA when the segment's layout began
    u32 sector_count = 0;  // file size / sector size, a partial last sector dropped
    bool raw = false;      // 2352-byte sectors; false: 2048-byte
};

struct BinSpan {
    u32 start_lba = 0;
    u32 count = 0;
    i32 segment = -1;     // index into segments; -1 is a gap of zero sectors
    u32 file_sector = 0;  // sector inside the segment's file of start_lba
};

enum class CHDTrackMode : u32 {
    Mode1 = 0,
    Mode1Raw = 1,
    Mode2 = 2,
    Mode2Form1 = 3,
    Mode2Form2 = 4,
    Mode2FormMix = 5,
    Mode2Raw = 6,
    Audio = 7,
};

struct CHDSpan {
    u32 start_lba = 0;
    u32 count = 0;
    u64 first_frame = 0;  // CHD frame of start_lba
    CHDTrackMode mode = CHDTrackMode::Mode1;
    bool has_data = false;  // false: a pregap the CHD does not store (reads as zeros)
};

// One CHD frame: the 2352-byte sector and 96 subcode bytes. Tracks are padded to 4 frames.
constexpr u32 kChdFrameBytes = 2448;

struct CHDState {
    ChdFile* file = nullptr;
    u32 hunk_bytes = 0;
    u32 frames_per_hunk = 0;
    i32 cached_hunk = -1;
    u32 sector_count = 0;
    std::vector<u8> hunk;  // exactly hunk_bytes
    std::vector<CHDSpan> spans;
};

class ISOReader {
public:
    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    bool Open(const std::string& path);
    void Close();

    bool ReadSector(u32 lba, u8* out);     // 2048 user-data bytes
    bool ReadRawSector(u32 lba, u8* out);  // the whole 2352-byte sector
    u32 GetSectorCount() const;

    size_t TrackCount() const { return tracks.size(); }
    u32 TrackStartLBA(int number) const;
    u32 TrackPregapLBA(int number) const;
    bool TrackIsAudio(int number) const;
    const BinSpan* SpanForLBA(u32 lba) const;

    bool IsOpen() const { return is_open; }
    std::string GetVolumeID() const { return volume_id; }
    std::string GetBinPath() const { return bin_path; }
    // Why the last Open or read failed, for logs and the user; empty after a success.
    const std::string& GetLastError() const { return last_error; }

    // Whether the first image file of `path` (the first FILE of a CUE sheet) holds raw sectors.
    static bool FirstFileIsRaw(const std::string& path, bool* raw);

    bool ParseVolumeDescriptor();

    // ISO-9660 file access (iso9660.cpp).
    std::vector<ISOFileEntry> ListFilesByLBA(u32 lba, u32 size);
    std::vector<ISOFileEntry> ListFiles(const std::string& dir);
    bool FindFile(const std::string& path, ISOFileEntry* entry);
    u64 ReadFile(const std::string& path, u8* buffer, u64 max_bytes);
    u32 GetFileSize(const std::string& path);
    std::pair<u32, u32> GetRootDirectory() const { return {root_lba, root_size}; }
    static u32 Read733(const u8* p);
    static bool ParseDirectoryRecord(const u8* record, ISOFileEntry* entry);

    // Subchannel Q synthesised from the track table (subchannel_q.cpp).
    bool ReadSubChannelQ(u32 lba, u8* out12, bool* valid) const;

    bool is_open = false;
    std::string volume_id;
    std::string bin_path;
    u32 root_lba = 0;
    u32 root_size = 0;
    std::vector<CDTrack> tracks;
    std::vector<BinSegment> segments;
    std::vector<BinSpan> spans;
    u32 sector_count = 0;
    std::unique_ptr<CHDState> chd;
    std::string last_error;

private:
    const CDTrack* FindTrack(int number) const;
    bool OpenCue(const std::string& path);
    bool OpenSingle(const std::string& path);
    bool OpenCHD(const std::string& path);  // chd_disc.cpp
    bool Fail(std::string message);
};

// The CHD sector behind `lba` with its track mode (chd_disc.cpp). Audio comes back as little-endian PCM.
bool read_chd_raw(CHDState& chd, u32 lba, u8* out2352, CHDTrackMode* mode, std::string* error);

}  // namespace PS1

// ISO-9660 directory entries as the disc reader lists them. The listing and file reads are members of
// PS1::ISOReader (iso_reader.h); they go through ReadSector, so they work on every image kind.
#pragma once

#include <string>

#include "psx_types.h"

namespace PS1 {

struct ISOFileEntry {
    std::string name;  // file identifier without its ";1" version suffix
    u32 lba = 0;       // first sector of the extent
    u32 size = 0;      // data length in bytes
    bool is_directory = false;
};

// Largest directory extent the reader will load: far above any real disc's directory, small enough that a
// forged size cannot make it allocate much.
constexpr u32 kIsoMaxDirectoryBytes = 1u << 20;

}  // namespace PS1

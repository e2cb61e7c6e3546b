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

// The entry a path names on a disc whose 2048-byte user sectors `read` gives (false: unreadable): "/"
// or a backslash between components (empty ones skipped), names compared upper-cased without their ";1"
// suffix, so "README." finds README.;1 and "README" does not. An empty path gives the root directory.
// Every record is checked against its sector before it is read; a malformed one fails the lookup.
using IsoSectorSource = bool (*)(void* context, u32 lba, u8* out);
bool iso_find_path(IsoSectorSource read, void* context, const std::string& path, ISOFileEntry* entry);

}  // namespace PS1

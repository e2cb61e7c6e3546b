// The residency record kept beside a save state (the slot's ".hdres" file): a 16-byte header, all fields
// little-endian (the magic "PHDR", version 2, the CRC-32 of all of VRAM when it was saved, the identity of
// the "Hashes.ini" pack's key set), then the pack's tracking as its "HDT1" byte image. The file comes from
// a folder anyone can copy into, so reading it checks every part before anything is applied.
#pragma once

#include <cstddef>

#include "psx_types.h"

// A new record (malloc'd, the caller frees it) around `payload`: 1, or 0 with nothing made.
int hd_residency_record_write(const void* payload, size_t payload_size, u32 vram_crc, u32 identity, void** record,
                              size_t* record_size);
// 1 with the payload's place inside `record` when the header is this version's, made for the VRAM checksum
// and pack identity given, and the payload is a well-formed tracking image; else 0.
int hd_residency_record_payload(const void* record, size_t size, u32 vram_crc, u32 identity, const void** payload,
                                size_t* payload_size);

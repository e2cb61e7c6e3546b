// A stock disc and a modded copy of it for the derived-disc tests: a raw BIN (with a one-line CUE sheet)
// of a listed ISO holding SYSTEM.CNF and a small program, every sector Mode 2 Form 1, and the same disc
// with one word of the program changed; the VCDIFF delta between them is made by the system's xdelta3.
#pragma once

#include <string>
#include <vector>

#include "psx_types.h"

class TempDir;

namespace derived_disc_fixture {

constexpr const char* kDecoder = "/usr/bin/xdelta3";
constexpr u32 kLoadAddress = 0x80010000;
// The program's word that the modded disc changes, and its two values: the upper half of the address the
// program returns through, so a run of either disc ends naming it.
constexpr u32 kChangedWordAddress = kLoadAddress + 0x20;
constexpr u32 kStockWord = 0x3C040123;   // lui a0, 0x0123
constexpr u32 kModdedWord = 0x3C040456;  // lui a0, 0x0456

// The raw sectors of the disc whose program holds `word` at kChangedWordAddress.
std::vector<u8> raw_disc(u32 word);

struct Discs {
    std::string stock_cue, stock_bin, modded_bin;
};
// Writes "<stem>.cue", "<stem>.bin" and "<stem>-modded.bin" into `dir`.
Discs write_discs(const TempDir& dir, const std::string& stem = "stock");

// Runs `xdelta3 -e -s source target patch`; false when it fails.
bool make_patch(const std::string& source, const std::string& target, const std::string& patch);

// The SHA-256 of a file as 64 lowercase hex digits.
std::string file_sha256(const std::string& path);

// A legacy package's [[derived_disc]] table.
std::string derived_disc_table(const std::string& patch_name, const std::string& patch_sha256, u64 output_size,
                               const std::string& output_sha256);

}  // namespace derived_disc_fixture

// The PS-X EXE format of the game's boot program: a 2,048-byte header and the image copied to RAM.
// Parsing and checks report their failure (or the one warning) as text and never throw.
#pragma once

#include <bit>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "psx_types.h"

namespace Kivrel {

namespace exe_tag {
// Tag in the header's padding in front of the analysis-guard byte count.
inline constexpr char kGuardMagic[8] = {'K', 'I', 'V', 'R', 'G', 'R', 'D', '1'};
}  // namespace exe_tag

static_assert(std::endian::native == std::endian::little, "the header is read in place as little-endian");

// The header exactly as stored in the file.
struct PS1ExeHeader {
    char magic[8];    // "PS-X EXE", no terminator
    u32 text_offset;  // zero in files
    u32 data_offset;  // zero in files
    u32 initial_pc;   // entry point
    u32 initial_gp;
    u32 load_address;  // where the image goes
    u32 text_size;     // bytes of image after the header
    u32 data_address;
    u32 data_size;
    u32 bss_address;
    u32 bss_size;
    u32 stack_base;
    u32 stack_offset;
    u32 reserved[5];
    char marker[1940];  // region marker text and padding
    char guard_tag[8];  // exe_tag::kGuardMagic when a guard count follows
    u32 guard_bytes;
    u8 padding[20];
};
static_assert(sizeof(PS1ExeHeader) == 2048);

constexpr size_t kPS1ExeHeaderSize = sizeof(PS1ExeHeader);
// The header and one instruction word.
constexpr size_t kPS1ExeMinimumSize = kPS1ExeHeaderSize + 4;

struct PS1Executable {
    PS1ExeHeader header;
    std::vector<u8> payload;  // exactly header.text_size bytes
    u32 analysis_guard_bytes = 0;

    // Checks the header and that the payload agrees with it; changes nothing.
    bool validate(std::string& message) const;
};

struct PS1ExeParser {
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path, std::string& message);
    static std::optional<PS1Executable> parse_buffer(const std::vector<u8>& bytes, std::string& message);
    // True for a usable header; `message` then stays as it was or receives the warning that the entry
    // point lies outside the image.
    static bool validate_header(const PS1ExeHeader& header, std::string& message);
};

// Main RAM as a program sees it: the largest RAM (8 MiB) in each of KUSEG, KSEG0 and KSEG1.
constexpr u32 kMainRamWindow = 0x800000;
inline constexpr const char* kMainRamRanges =
    "KUSEG 0x00000000-0x007FFFFF, KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF";
bool exe_in_main_ram(u32 address);

// The analysis-guard byte count of the header, or 0 when the tag, the count (1..4096, a multiple of 4) or
// `text_size` (at least the count plus 4) does not fit.
u32 decode_analysis_guard_bytes(const PS1ExeHeader& header, u32 text_size);

// Checks a text size bound from the game configuration against `exe`, and shortens the image to it when it
// is a page-aligned cut of the image.
bool apply_static_analysis_bound(PS1Executable& exe, u32 bound, std::string& message);

}  // namespace Kivrel

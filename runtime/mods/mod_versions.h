// Versions, version ranges and the checks of small texts and files that the mod package manager shares.
// None keeps state; none throws on bad input.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "psx_types.h"

namespace KivrelV4 {

struct Semver {
    s64 major = 0;
    s64 minor = 0;
    s64 patch = 0;
    std::string prerelease;  // all after the first '-', unchecked, possibly empty
};

// Three dot-separated decimal numbers (leading zeros allowed, each fitting 64 bits), optionally followed
// by '-' and a pre-release text.
std::optional<Semver> parse_semver(const std::string& text);
// Negative, 0 or positive; texts that are no versions are ordered by their bytes. A release follows its
// pre-releases; pre-releases are ordered by their bytes.
int compare_semver(const std::string& left, const std::string& right);
// "" and "*" take every version; ">=", "<=", ">", "<" compare; "^" wants the same major and no less;
// any other range is the one version it spells, byte for byte.
bool version_satisfies(const std::string& version, const std::string& range);

// An http or https link with a host, made only of the characters a URI may hold: the launcher opens it.
bool valid_web_url(const std::string& text);
// A relative path of 1 to 512 bytes, with no drive, whose normal form has no empty, "." or ".." element.
bool safe_archive_name(const std::string& text);
// Hexadecimal bytes, '_' and white space ignored; an even count of digits in either case.
bool parse_hex_bytes(const std::string& text, std::vector<u8>& out);

// The largest file read_file reads.
constexpr u64 kModReadFileMaxBytes = 0x10000000;
// A whole file of at most kModReadFileMaxBytes. "cannot open <path>", "archive is too large" (from its
// size, before anything is read) or "cannot read <path>" in `error` (when not null) on failure.
bool read_file(const std::filesystem::path& path, std::vector<u8>& out, std::string* error);
// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string fingerprint_text(const std::string& bytes);
std::string fingerprint_text(const std::vector<u8>& bytes);
// A signed 64-bit decimal number that prints back as the same text: no '+', no leading zero, no space,
// not "-0".
bool parse_canonical_int64(const std::string& text, s64& out);

}  // namespace KivrelV4

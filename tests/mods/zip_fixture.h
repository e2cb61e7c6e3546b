// Mod archives written by a test: ZIP bytes built field by field (so that a case can set any field a
// hostile archive might), archives written by python3's zipfile (the form real tools write), and a digest
// of a folder tree to show that a failure left it as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "psx_types.h"

struct ZipItem {
    std::string name = {};
    std::vector<u8> data = {};  // the uncompressed bytes
    u16 method = 0;             // 8: `data` is deflated by zlib unless `payload` is given
    u16 flags = 0;
    u32 external = 0;                             // the external attributes
    std::optional<std::vector<u8>> payload = {};  // the stored payload, as is
    std::optional<u32> crc = {};                  // the central directory's fields, in place of the true ones
    std::optional<u32> compressed_size = {};
    std::optional<u32> uncompressed_size = {};
};

std::vector<u8> zip_text(const std::string& text);
// Raw deflate of `data` (no header), as ZIP stores it.
std::vector<u8> zip_deflate(const std::vector<u8>& data);
// Local headers and payloads, the central directory and the end record with `comment`.
std::vector<u8> zip_build(const std::vector<ZipItem>& items, const std::vector<u8>& comment = {});
// Runs python3 with `zf` open for writing on `path` (import zipfile done); "" or its failure.
std::string python_zip(const std::string& path, const std::string& statements);
// Every path below `folder` with its kind and bytes, as one text: equal texts mean equal trees.
std::string tree_digest(const std::string& folder);

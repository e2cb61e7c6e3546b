// A whole small disc built from the fuzzer's bytes, for the targets that read discs. The input is a list
// of records, each a tag byte, a 16-bit little-endian length and that many bytes (a last record cut short
// keeps what is there):
//
//   'D' path          a directory ("DATA", "DATA/SUB"); parents are added when missing
//   'F' path 0 bytes  a file and its contents ("SYSTEM.CNF", "DATA/LEVEL1.BIN")
//   'E' u16 bytes     once the disc is laid out, `bytes` are written over its file-system sectors (the
//                     volume descriptor at 16 up to the first file's sector) from that offset on, wrapping
//                     round them: the descriptor's fields, the path tables and the directory records
//   'R' form cut      the sectors as stored: form 0 cooked (2048 bytes), 1 raw Mode 1, 2 raw Mode 2 Form 1;
//                     `cut` sectors dropped from the end of the image
//
// Other tags are skipped. Names keep the characters a disc's identifiers use (A-Z, 0-9, '_', '.'), in
// capitals. The tree is laid out by the tests' ISO writer (a full volume descriptor, both path tables,
// every directory and file at its own sectors), so an input without edits is a well-formed disc and
// each edit reaches one field the readers check.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "psx_types.h"
#include "support/disc_fixture.h"

namespace fuzz_disc {

constexpr size_t kMaxDirectories = 8, kMaxFiles = 12, kMaxNameBytes = 24, kMaxDepth = 3;

struct Record {
    u8 tag;
    std::vector<u8> bytes;
};

inline std::vector<Record> records_of(const u8* data, size_t size)
{
    std::vector<Record> out;
    for (size_t at = 0; at < size;) {
        const u8 tag = data[at];
        size_t n = at + 2 < size ? (data[at + 1] | (data[at + 2] << 8)) : 0;
        at = std::min(size, at + 3);
        n = std::min(n, size - at);
        out.push_back({tag, std::vector<u8>(data + at, data + at + n)});
        at += n;
    }
    return out;
}

// A path of at most kMaxDepth parts, each cleaned to an identifier; empty when nothing is left.
inline std::string clean_path(const std::vector<u8>& bytes, size_t end)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < end && i < bytes.size(); i++) {
        const char c = static_cast<char>(std::toupper(bytes[i]));
        if (c == '/' || c == '\\') {
            if (!parts.back().empty())
                parts.emplace_back();
        } else if ((std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') &&
                   parts.back().size() < kMaxNameBytes) {
            parts.back() += c;
        }
    }
    if (parts.back().empty())
        parts.pop_back();
    parts.resize(std::min(parts.size(), kMaxDepth));
    std::string path;
    for (const std::string& p : parts)
        path += (path.empty() ? "" : "/") + p;
    return path;
}

inline std::string parent_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

struct Disc {
    disc_fixture::ListedTree tree;
    std::vector<u8> image;  // as stored: 2048 or 2352 bytes a sector
    bool raw = false;
};

// Adds `dir` and its parents, parents first; false when the tree is full or a part is a file's name.
inline bool add_directory(Disc& disc, const std::map<std::string, size_t>& files, const std::string& dir)
{
    std::vector<std::string>& dirs = disc.tree.directories;
    if (dir.empty() || std::find(dirs.begin(), dirs.end(), dir) != dirs.end())
        return true;
    if (files.count(dir) || !add_directory(disc, files, parent_of(dir)) || dirs.size() >= kMaxDirectories)
        return false;
    dirs.push_back(dir);
    return true;
}

inline Disc disc_from_input(const u8* data, size_t size)
{
    Disc disc;
    std::vector<std::pair<u16, std::vector<u8>>> edits;
    int form = 0;
    u32 cut = 0;
    std::map<std::string, size_t> files;  // path: index in the tree's files
    for (Record& r : records_of(data, size)) {
        if (r.tag == 'D') {
            add_directory(disc, files, clean_path(r.bytes, r.bytes.size()));
        } else if (r.tag == 'F') {
            const size_t name_end = std::find(r.bytes.begin(), r.bytes.end(), 0) - r.bytes.begin();
            const std::string path = clean_path(r.bytes, name_end);
            std::vector<u8> contents(r.bytes.begin() + std::min(r.bytes.size(), name_end + 1), r.bytes.end());
            const std::vector<std::string>& dirs = disc.tree.directories;
            if (path.empty() || std::find(dirs.begin(), dirs.end(), path) != dirs.end())
                continue;
            if (files.count(path))
                disc.tree.files[files[path]].second = std::move(contents);
            else if (disc.tree.files.size() < kMaxFiles && add_directory(disc, files, parent_of(path))) {
                files[path] = disc.tree.files.size();
                disc.tree.files.push_back({path, std::move(contents)});
            }
        } else if (r.tag == 'E' && r.bytes.size() > 2) {
            edits.push_back({static_cast<u16>(r.bytes[0] | (r.bytes[1] << 8)),
                             std::vector<u8>(r.bytes.begin() + 2, r.bytes.end())});
        } else if (r.tag == 'R' && !r.bytes.empty()) {
            form = r.bytes[0] % 3;
            cut = r.bytes.size() > 1 ? r.bytes[1] : 0;
        }
    }

    std::map<std::string, disc_fixture::ListedPlace> places;
    std::vector<u8> iso = disc_fixture::build_listed_iso(disc.tree, &places);
    // The file-system sectors: from the descriptor up to the first file (the end when there is none).
    u32 first_file = static_cast<u32>(iso.size() / 2048);
    for (const auto& f : disc.tree.files)
        first_file = std::min(first_file, places.at(f.first).lba);
    const size_t fs_begin = 16 * 2048, fs_bytes = first_file * 2048 - fs_begin;
    for (const auto& [offset, bytes] : edits)
        for (size_t i = 0; i < bytes.size(); i++)
            iso[fs_begin + (offset + i) % fs_bytes] = bytes[i];

    const u32 whole = static_cast<u32>(iso.size() / 2048);
    const u32 sectors = whole - std::min(cut, whole - 1);
    iso.resize(sectors * 2048);
    if (form == 0) {
        disc.image = std::move(iso);
        return disc;
    }
    disc.raw = true;
    disc.image.reserve(static_cast<size_t>(sectors) * 2352);
    for (u32 lba = 0; lba < sectors; lba++) {
        const std::vector<u8> s = disc_fixture::make_raw_sector(lba, iso.data() + lba * 2048, form);
        disc.image.insert(disc.image.end(), s.begin(), s.end());
    }
    return disc;
}

}  // namespace fuzz_disc

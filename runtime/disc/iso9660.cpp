// ISO-9660 on the disc reader: the root directory, the directories directly below it, and whole files
// read by name. Every record and extent size taken from the disc is checked before it is used.
#include <cctype>
#include <cstring>
#include <new>

#include "disc/disc_text.h"
#include "disc/iso_reader.h"

namespace PS1 {

// Reads the little-endian half of a field that ISO-9660 stores in both byte orders. Going byte by
// byte makes it independent of alignment and host order: 16 01 00 00 in hex gives 0x116.
u32 ISOReader::Read733(const u8* p)
{
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}

// The caller must make sure that record[0] bytes are readable, since only the record's inner
// consistency is checked here. `entry` is left unchanged when the result is false.
bool ISOReader::ParseDirectoryRecord(const u8* record, ISOFileEntry* entry)
{
    if (!record || !entry)
        return false;
    // The record's own length comes first: the fields after it, the identifier's length among them, are
    // read only once they lie inside the record.
    const u32 length = record[0];
    // 33 fixed bytes plus an identifier of at least one byte.
    if (length < 34)
        return false;
    const u32 id_length = record[32];
    if (id_length == 0 || 33 + id_length > length)
        return false;
    entry->lba = Read733(record + 2);
    entry->size = Read733(record + 10);
    entry->is_directory = (record[25] & 0x02) != 0;
    const u8* id = record + 33;
    if (id_length == 1 && id[0] == 0x00)
        entry->name = ".";
    else if (id_length == 1 && id[0] == 0x01)
        entry->name = "..";
    else {
        entry->name.clear();
        // Stops at the version suffix, so "SYSTEM.CNF;1" becomes "SYSTEM.CNF".
        for (u32 i = 0; i < id_length && id[i] != ';'; i++)
            entry->name += static_cast<char>(id[i]);
    }
    return true;
}

// Loads the whole extent before parsing it. If any sector is unreadable the list comes back empty,
// not partial, so an empty result can mean either an empty directory or a failure.
std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(u32 lba, u32 size)
{
    std::vector<ISOFileEntry> entries;
    if (size == 0 || lba == 0 || !is_open)
        return entries;
    // A directory extent is capped and must lie on the disc before anything is allocated for it.
    const u32 sectors = static_cast<u32>((static_cast<u64>(size) + 2047) / 2048);
    const u32 total = GetSectorCount();
    // `lba >= total` is tested before the subtraction, which would otherwise wrap below zero.
    if (size > kIsoMaxDirectoryBytes || lba >= total || sectors > total - lba) {
        last_error = "a directory extent at LBA " + std::to_string(lba) + " of " + std::to_string(size) +
                     " bytes does not fit the disc";
        return entries;
    }
    std::vector<u8> buffer;
    try {
        buffer.assign(static_cast<size_t>(sectors) * 2048, 0);
    } catch (const std::bad_alloc&) {
        last_error = "out of memory for a directory extent";
        return entries;
    }
    for (u32 i = 0; i < sectors; i++)
        if (!ReadSector(lba + i, buffer.data() + static_cast<size_t>(i) * 2048))
            return entries;

    size_t o = 0;
    while (o < size) {
        const u32 len = buffer[o];
        // Records do not cross a sector boundary, so a zero length is padding: at offset 2010 the
        // walk jumps to 2048. A zero right at the start of a sector ends the directory.
        if (len == 0) {
            if (o % 2048 == 0)
                break;
            o = (o / 2048 + 1) * 2048;
            continue;
        }
        // A record that would run past the extent ends the walk.
        if (len > size - o)
            break;
        const u8* record = buffer.data() + o;
        // The offset moves on before the record is parsed, so a malformed one is skipped and
        // cannot hold the loop in place.
        o += len;
        ISOFileEntry entry;
        if (!ParseDirectoryRecord(record, &entry))
            continue;
        if (entry.name == "." || entry.name == "..")
            continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Looks one level deep only: `dir` is empty for the root or the name of a directory directly in
// it. A directory recorded with size 0 is read as one sector.
std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& dir)
{
    if (!is_open)
        return {};
    if (dir.empty())
        return ListFilesByLBA(root_lba, root_size);
    const std::string wanted = disc_upper(dir);
    for (const ISOFileEntry& e : ListFilesByLBA(root_lba, root_size))
        if (e.is_directory && disc_upper(e.name) == wanted)
            return ListFilesByLBA(e.lba, e.size == 0 ? 2048 : e.size);
    return {};
}

// Splits at the first "/", or at the first backslash if there is no "/". "/A.TXT" gives an empty
// directory, hence the root, while "A/B/C" looks for the literal name "B/C" in A. The match may be
// a directory.
bool ISOReader::FindFile(const std::string& path, ISOFileEntry* entry)
{
    if (!is_open || !entry)
        return false;
    size_t sep = path.find('/');
    if (sep == std::string::npos)
        sep = path.find('\\');
    std::string dir, name = path;
    if (sep != std::string::npos) {
        dir = path.substr(0, sep);
        name = path.substr(sep + 1);
    }
    const std::string wanted = disc_upper(name);
    for (const ISOFileEntry& e : ListFiles(dir))
        if (disc_upper(e.name) == wanted) {
            *entry = e;
            return true;
        }
    return false;
}

// Returns the bytes copied, which is fewer than asked for when a sector fails. A missing file and
// an empty one both give 0.
u64 ISOReader::ReadFile(const std::string& path, u8* buffer, u64 max_bytes)
{
    ISOFileEntry entry;
    if (!buffer || !FindFile(path, &entry))
        return 0;
    const u64 n = std::min<u64>(max_bytes, entry.size);
    u64 copied = 0;
    u8 sector[2048];
    for (u64 i = 0; copied < n; i++) {
        if (entry.lba + i > 0xFFFFFFFFull || !ReadSector(static_cast<u32>(entry.lba + i), sector))
            break;
        // Going through `sector` keeps the last piece from writing past the caller's buffer: 5000
        // bytes are copied as 2048, 2048 and 904.
        const u64 chunk = std::min<u64>(2048, n - copied);
        std::memcpy(buffer + copied, sector, chunk);
        copied += chunk;
    }
    return copied;
}

// 0 stands for a missing file as well as an empty one.
u32 ISOReader::GetFileSize(const std::string& path)
{
    ISOFileEntry entry;
    return FindFile(path, &entry) ? entry.size : 0;
}

// Unlike FindFile, this descends to any depth and holds one sector at a time, so it needs neither
// an open reader nor a heap buffer for the directory. `entry` is written only once the whole path
// has resolved.
bool iso_find_path(IsoSectorSource read, void* context, const std::string& path, ISOFileEntry* entry)
{
    u8 sector[2048];
    if (!read || !entry || !read(context, 16, sector) || sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0)
        return false;
    ISOFileEntry current;
    // The root is treated as an entry like any other, so the loop starts from it and an empty path
    // returns it, with an empty name.
    current.lba = ISOReader::Read733(sector + 158);
    current.size = ISOReader::Read733(sector + 166);
    current.is_directory = true;
    // For "/A/B" the components are "", "A" and "B"; `at` then becomes 5, past the length of 4,
    // and the loop ends.
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find_first_of("/\\", at);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = disc_upper(path.substr(at, end - at));
        at = end + 1;
        if (component.empty())
            continue;
        if (!current.is_directory)
            return false;
        // A directory claiming more than any directory holds would walk the disc's sectors for nothing.
        const u64 sectors = (static_cast<u64>(current.size) + 2047) / 2048;
        if (sectors == 0 || current.size > kIsoMaxDirectoryBytes)
            return false;
        bool found = false;
        for (u64 s = 0; s < sectors && !found; s++) {
            if (current.lba + s > 0xFFFFFFFFull || !read(context, static_cast<u32>(current.lba + s), sector))
                return false;
            for (u32 o = 0; o < 2048;) {
                const u32 length = sector[o];
                // The rest of this sector is padding; the outer loop carries on with the next one.
                if (length == 0)
                    break;
                ISOFileEntry record;
                // The minimum of 34 also makes the reads of bytes 32 and 33 below stay inside the
                // sector.
                if (length < 34 || o + length > 2048 || !ISOReader::ParseDirectoryRecord(sector + o, &record))
                    return false;
                // The directory's own and its parent's records have one-byte names 0x00 and 0x01.
                const bool self_or_parent = sector[o + 32] == 1 && sector[o + 33] <= 1;
                o += length;
                if (!self_or_parent && disc_upper(record.name) == component) {
                    current = record;
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            return false;
    }
    *entry = current;
    return true;
}

}  // namespace PS1

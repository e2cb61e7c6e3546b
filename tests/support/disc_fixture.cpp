#include "support/disc_fixture.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "disc/chd_reader.h"
#include "support/temp_dir.h"

namespace disc_fixture {

const char* const kSystemCnf = "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";

namespace {

constexpr u32 kSystemCnfLba = 30;
constexpr u32 kDeepLba = 50;
constexpr u32 kDeepBytes = 100;
constexpr u32 kExeLba = 60;
constexpr u32 kExeBytes = 5000;

struct FileSpec {
    std::string path;
    u32 lba;
    u32 size;
};

const std::vector<FileSpec>& files()
{
    static const std::vector<FileSpec> f = {
        {"SYSTEM.CNF", kSystemCnfLba, static_cast<u32>(std::strlen(kSystemCnf))},
        {"DATA/LEVEL1.BIN", kLevel1Lba, kLevel1Bytes},
        {"DATA/SUB/DEEP.TXT", kDeepLba, kDeepBytes},
        {"SLUS_123.45", kExeLba, kExeBytes},
    };
    return f;
}

void put_le32(u8* p, u32 v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<u8>(v >> (8 * i));
}
void put_be32(u8* p, u32 v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<u8>(v >> (24 - 8 * i));
}
void put733(u8* p, u32 v)
{
    put_le32(p, v);
    put_be32(p + 4, v);
}
void put723(u8* p, u16 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

u8 bcd(u32 v) { return static_cast<u8>((v / 10) * 16 + v % 10); }

// A sector's error-detection code: the CRC-32 of polynomial 0x8001801B, bit-reversed, starting from 0.
u32 sector_edc(const u8* data, size_t size)
{
    u32 edc = 0;
    for (size_t i = 0; i < size; i++) {
        edc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            edc = (edc >> 1) ^ ((edc & 1) ? 0xD8018001u : 0);
    }
    return edc;
}

void place(std::vector<u8>& iso, u32 lba, u32 offset, const std::vector<u8>& bytes)
{
    std::memcpy(iso.data() + lba * 2048 + offset, bytes.data(), bytes.size());
}

// The primary volume descriptor at sector 16 and the set terminator at 17: the volume's size in sectors,
// the path table's size, its little-endian copy at sector 18 and its big-endian one at `table_m_lba`, and
// the root directory's record.
void write_volume_descriptors(std::vector<u8>& iso, const char* volume_id, u32 sectors, u32 table_bytes,
                              u32 table_m_lba, u32 root_lba, u32 root_bytes)
{
    u8* pvd = iso.data() + 16 * 2048;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memset(pvd + 8, ' ', 64);
    std::memcpy(pvd + 8, "PLAYSTATION", 11);
    std::memcpy(pvd + 40, volume_id, std::strlen(volume_id));
    put733(pvd + 80, sectors);
    put723(pvd + 120, 1);
    put723(pvd + 124, 1);
    put723(pvd + 128, 2048);
    put733(pvd + 132, table_bytes);
    put_le32(pvd + 140, 18);
    put_be32(pvd + 148, table_m_lba);
    std::vector<u8> root = dir_record(std::string(1, '\0'), root_lba, root_bytes, true);
    std::memcpy(pvd + 156, root.data(), 34);
    pvd[881] = 1;
    u8* term = iso.data() + 17 * 2048;
    term[0] = 255;
    std::memcpy(term + 1, "CD001", 5);
    term[6] = 1;
}

std::vector<u8> build_iso()
{
    std::vector<u8> iso(kDataSectors * 2048);
    for (u32 lba = 0; lba < kDataSectors; lba++)
        for (u32 i = 0; i < 2048; i++)
            iso[lba * 2048 + i] = static_cast<u8>((lba * 131 + i * 7) ^ (i >> 8));
    // Sectors the file system uses start out empty.
    for (u32 lba = 16; lba < 24; lba++)
        std::memset(iso.data() + lba * 2048, 0, 2048);

    write_volume_descriptors(iso, "KV TEST DISC", kDataSectors, 10, 19, kRootLba, kRootBytes);

    // Path tables: only the root; nothing in the runtime reads them.
    u8 pt[10] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    put_le32(pt + 2, kRootLba);
    std::memcpy(iso.data() + 18 * 2048, pt, 10);
    put_be32(pt + 2, kRootLba);
    pt[6] = 0;
    pt[7] = 1;
    std::memcpy(iso.data() + 19 * 2048, pt, 10);

    // Root: two sectors; SYSTEM.CNF sits in the second, after the padding of the first.
    u32 off = 0;
    for (const std::vector<u8>& r :
         {dir_record(std::string(1, '\0'), kRootLba, kRootBytes, true),
          dir_record(std::string(1, '\1'), kRootLba, kRootBytes, true), dir_record("DATA", kDataDirLba, 2048, true),
          dir_record("SLUS_123.45;1", kExeLba, kExeBytes, false)}) {
        place(iso, kRootLba, off, r);
        off += static_cast<u32>(r.size());
    }
    place(iso, kRootLba + 1, 0,
          dir_record("SYSTEM.CNF;1", kSystemCnfLba, static_cast<u32>(std::strlen(kSystemCnf)), false));

    off = 0;
    for (const std::vector<u8>& r :
         {dir_record(std::string(1, '\0'), kDataDirLba, 2048, true),
          dir_record(std::string(1, '\1'), kRootLba, kRootBytes, true),
          dir_record("LEVEL1.BIN;1", kLevel1Lba, kLevel1Bytes, false), dir_record("SUB", kSubDirLba, 2048, true)}) {
        place(iso, kDataDirLba, off, r);
        off += static_cast<u32>(r.size());
    }
    off = 0;
    for (const std::vector<u8>& r : {dir_record(std::string(1, '\0'), kSubDirLba, 2048, true),
                                     dir_record(std::string(1, '\1'), kDataDirLba, 2048, true),
                                     dir_record("DEEP.TXT;1", kDeepLba, kDeepBytes, false)}) {
        place(iso, kSubDirLba, off, r);
        off += static_cast<u32>(r.size());
    }

    for (const FileSpec& f : files()) {
        std::vector<u8> bytes = file_bytes(f.path);
        std::memcpy(iso.data() + f.lba * 2048, bytes.data(), bytes.size());
    }
    return iso;
}

const std::vector<u8>& cached_iso()
{
    static const std::vector<u8> iso = build_iso();
    return iso;
}

std::vector<u8> audio_sector(u32 lba)
{
    std::vector<u8> s(2352);
    for (u32 k = 0; k < 588; k++) {
        const u32 t = lba * 588 + k;
        const i32 left = static_cast<i32>(t % 400) * 60 - 12000;
        const i32 right = 9000 - static_cast<i32>((t * 3) % 600) * 30;
        s[k * 4 + 0] = static_cast<u8>(left);
        s[k * 4 + 1] = static_cast<u8>(left >> 8);
        s[k * 4 + 2] = static_cast<u8>(right);
        s[k * 4 + 3] = static_cast<u8>(right >> 8);
    }
    return s;
}

}  // namespace

const std::vector<Track>& tracks()
{
    static const std::vector<Track> t = {{1, false, 0, 0}, {2, true, 200, 350}, {3, true, 450, 525}};
    return t;
}

std::vector<u8> dir_record(const std::string& identifier, u32 lba, u32 size, bool directory)
{
    size_t len = 33 + identifier.size();
    len += len & 1;
    std::vector<u8> r(len);
    r[0] = static_cast<u8>(len);
    put733(r.data() + 2, lba);
    put733(r.data() + 10, size);
    r[25] = directory ? 2 : 0;
    put723(r.data() + 28, 1);
    r[32] = static_cast<u8>(identifier.size());
    std::memcpy(r.data() + 33, identifier.data(), identifier.size());
    return r;
}

std::vector<u8> make_raw_sector(u32 lba, const u8* user_data, int mode)
{
    std::vector<u8> s(2352);
    s[0] = 0;
    std::memset(s.data() + 1, 0xFF, 10);
    const u32 abs = lba + 150;
    s[12] = bcd(abs / 4500);
    s[13] = bcd((abs / 75) % 60);
    s[14] = bcd(abs % 75);
    s[15] = static_cast<u8>(mode);
    // The EDC covers sync, header and data in Mode 1, subheader and data in Mode 2 Form 1; the parity
    // covers the EDC too, so it comes first.
    if (mode == 1) {
        std::memcpy(s.data() + 16, user_data, 2048);
        put_le32(s.data() + 2064, sector_edc(s.data(), 2064));
    } else {
        const u8 sub[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
        std::memcpy(s.data() + 16, sub, 8);
        std::memcpy(s.data() + 24, user_data, 2048);
        put_le32(s.data() + 2072, sector_edc(s.data() + 16, 2056));
    }
    cd_ecc_generate(s.data());
    return s;
}

std::vector<u8> iso_user_data() { return cached_iso(); }

std::vector<u8> raw_sector(u32 lba)
{
    if (lba < kDataSectors)
        return make_raw_sector(lba, cached_iso().data() + lba * 2048, 2);
    if ((lba >= 200 && lba < 350) || lba >= kSectorCount)
        return std::vector<u8>(2352);
    return audio_sector(lba);
}

std::vector<u8> file_bytes(const std::string& disc_path)
{
    if (disc_path == "SYSTEM.CNF")
        return {kSystemCnf, kSystemCnf + std::strlen(kSystemCnf)};
    for (const FileSpec& f : files()) {
        if (f.path != disc_path)
            continue;
        std::vector<u8> b(f.size);
        for (u32 i = 0; i < f.size; i++)
            b[i] = static_cast<u8>(f.lba + i * 3 + (i >> 9));
        return b;
    }
    return {};
}

namespace {

std::string parent_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }
u32 sectors_for(u32 bytes) { return std::max<u32>(1, (bytes + 2047) / 2048); }

// The records of a directory packed into its sectors: a record that does not fit the rest of a
// sector starts the next.
std::vector<u8> pack_records(const std::vector<std::vector<u8>>& records)
{
    std::vector<u8> bytes;
    for (const std::vector<u8>& r : records) {
        const size_t room = 2048 - bytes.size() % 2048;
        if (r.size() > room)
            bytes.resize(bytes.size() + room);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    bytes.resize(sectors_for(static_cast<u32>(bytes.size())) * 2048);
    return bytes;
}

}  // namespace

std::vector<u8> build_listed_iso(const ListedTree& tree, std::map<std::string, ListedPlace>* places)
{
    // The directories in path-table order: by level, then by the parent's number, then by name, which a
    // walk by levels over children in name order gives. Numbers start at 1 for the root.
    struct Dir {
        std::string path;
        u32 parent;
        std::vector<std::string> subdirs, files;
        u32 lba = 0, bytes = 0;
    };
    std::vector<Dir> dirs = {{"", 1, {}, {}}};
    for (size_t i = 0; i < dirs.size(); i++) {
        std::vector<std::string> subdirs, files;
        for (const std::string& d : tree.directories)
            if (parent_of(d) == dirs[i].path)
                subdirs.push_back(d);
        for (const auto& f : tree.files)
            if (parent_of(f.first) == dirs[i].path)
                files.push_back(f.first);
        auto by_name = [](const std::string& a, const std::string& b) { return name_of(a) < name_of(b); };
        std::sort(subdirs.begin(), subdirs.end(), by_name);
        std::sort(files.begin(), files.end(), by_name);
        dirs[i].subdirs = subdirs;
        dirs[i].files = files;
        for (const std::string& d : subdirs)
            dirs.push_back({d, static_cast<u32>(i + 1), {}, {}});
    }
    std::map<std::string, size_t> dir_index;
    for (size_t i = 0; i < dirs.size(); i++)
        dir_index[dirs[i].path] = i;
    std::map<std::string, const std::vector<u8>*> file_data;
    for (const auto& f : tree.files)
        file_data[f.first] = &f.second;

    auto identifier = [](const std::string& path) { return path.empty() ? std::string(1, '\0') : name_of(path); };
    u32 table_bytes = 0;
    for (const Dir& d : dirs) {
        const u32 len = static_cast<u32>(identifier(d.path).size());
        table_bytes += 8 + len + (len & 1);
    }
    // Each directory's records: ".", "..", its directories and its files, in name order within each.
    auto records_of = [&](const Dir& d, auto place_of) {
        std::vector<std::vector<u8>> records;
        const ListedPlace self = place_of(d.path, true), parent = place_of(dirs[d.parent - 1].path, true);
        records.push_back(dir_record(std::string(1, '\0'), self.lba, self.size, true));
        records.push_back(dir_record(std::string(1, '\1'), parent.lba, parent.size, true));
        std::vector<std::pair<std::string, bool>> children;  // every child in name order
        for (const std::string& s : d.subdirs)
            children.push_back({s, true});
        for (const std::string& f : d.files)
            children.push_back({f, false});
        std::sort(children.begin(), children.end(),
                  [](const auto& a, const auto& b) { return name_of(a.first) < name_of(b.first); });
        for (const auto& [path, directory] : children) {
            const ListedPlace p = place_of(path, directory);
            records.push_back(dir_record(name_of(path) + (directory ? "" : ";1"), p.lba, p.size, directory));
        }
        return records;
    };
    // The sizes first (a record's length does not depend on the places), then the places.
    const u32 table_sectors = sectors_for(table_bytes);
    u32 next = 18 + 2 * table_sectors;
    auto no_place = [](const std::string&, bool) { return ListedPlace{0, 0}; };
    for (Dir& d : dirs) {
        d.bytes = static_cast<u32>(pack_records(records_of(d, no_place)).size());
        d.lba = next;
        next += d.bytes / 2048;
    }
    std::map<std::string, ListedPlace> file_places;
    for (const auto& f : tree.files) {
        file_places[f.first] = {next, static_cast<u32>(f.second.size())};
        next += sectors_for(static_cast<u32>(f.second.size()));
    }
    const u32 total = next;
    auto place_of = [&](const std::string& path, bool directory) {
        if (directory) {
            const Dir& d = dirs[dir_index.at(path)];
            return ListedPlace{d.lba, d.bytes};
        }
        return file_places.at(path);
    };

    std::vector<u8> iso(total * 2048);
    write_volume_descriptors(iso, "KV LISTED DISC", total, table_bytes, 18 + table_sectors, dirs[0].lba, dirs[0].bytes);

    u8* type_l = iso.data() + 18 * 2048;
    u8* type_m = iso.data() + (18 + table_sectors) * 2048;
    for (const Dir& d : dirs) {
        const std::string id = identifier(d.path);
        type_l[0] = type_m[0] = static_cast<u8>(id.size());
        put_le32(type_l + 2, d.lba);
        put_be32(type_m + 2, d.lba);
        type_l[6] = static_cast<u8>(d.parent);
        type_l[7] = static_cast<u8>(d.parent >> 8);
        type_m[6] = static_cast<u8>(d.parent >> 8);
        type_m[7] = static_cast<u8>(d.parent);
        std::memcpy(type_l + 8, id.data(), id.size());
        std::memcpy(type_m + 8, id.data(), id.size());
        const size_t step = 8 + id.size() + (id.size() & 1);
        type_l += step;
        type_m += step;
    }
    for (const Dir& d : dirs) {
        const std::vector<u8> bytes = pack_records(records_of(d, place_of));
        std::memcpy(iso.data() + d.lba * 2048, bytes.data(), bytes.size());
    }
    for (const auto& f : tree.files)
        if (!f.second.empty())  // an empty file has no bytes, and no pointer to copy from
            std::memcpy(iso.data() + file_places[f.first].lba * 2048, f.second.data(), f.second.size());
    if (places) {
        places->clear();
        for (const Dir& d : dirs)
            (*places)[d.path] = {d.lba, d.bytes};
        for (const auto& f : file_places)
            (*places)[f.first] = f.second;
    }
    return iso;
}

const ListedTree& listed_tree()
{
    static const ListedTree t = [] {
        ListedTree tree;
        tree.directories = {"DATA", "DATA/SUB"};
        for (const FileSpec& f : files())
            tree.files.push_back({f.path, file_bytes(f.path)});
        return tree;
    }();
    return t;
}

std::string write_listed_iso(const TempDir& dir, const std::string& name)
{
    return dir.write(name, build_listed_iso(listed_tree()));
}

std::string write_iso(const TempDir& dir, const std::string& name) { return dir.write(name, cached_iso()); }

std::string write_bin(const TempDir& dir, const std::string& name)
{
    std::vector<u8> bin;
    for (u32 lba = 0; lba < kDataSectors; lba++) {
        std::vector<u8> s = raw_sector(lba);
        bin.insert(bin.end(), s.begin(), s.end());
    }
    return dir.write(name, bin);
}

std::string cue_text(const std::string& stem)
{
    return "FILE \"" + stem +
           " (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
           "FILE \"" +
           stem +
           " (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
           "    INDEX 01 00:00:00\n"
           "FILE \"" +
           stem +
           " (Track 3).bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 00 00:00:00\n"
           "    INDEX 01 00:01:00\n";
}

std::string write_cue_bin(const TempDir& dir, const std::string& stem)
{
    write_bin(dir, stem + " (Track 1).bin");
    std::vector<u8> t2, t3;
    for (u32 lba = 350; lba < 450; lba++) {
        std::vector<u8> s = raw_sector(lba);
        t2.insert(t2.end(), s.begin(), s.end());
    }
    for (u32 lba = 450; lba < kSectorCount; lba++) {
        std::vector<u8> s = raw_sector(lba);
        t3.insert(t3.end(), s.begin(), s.end());
    }
    dir.write(stem + " (Track 2).bin", t2);
    dir.write(stem + " (Track 3).bin", t3);
    std::string cue = cue_text(stem);
    return dir.write(stem + ".cue", {cue.begin(), cue.end()});
}

std::vector<u8> chd_frames()
{
    std::vector<u8> frames;
    auto add_range = [&](u32 first, u32 end) {
        for (u32 lba = first; lba < end; lba++) {
            std::vector<u8> s = raw_sector(lba);
            if (lba >= kDataSectors)
                for (size_t i = 0; i + 1 < s.size(); i += 2)
                    std::swap(s[i], s[i + 1]);
            frames.insert(frames.end(), s.begin(), s.end());
            frames.insert(frames.end(), 96, 0);
        }
        while ((frames.size() / 2448) % 4 != 0)
            frames.insert(frames.end(), 2448, 0);
    };
    add_range(0, kDataSectors);
    add_range(350, 450);
    add_range(450, kSectorCount);
    return frames;
}

}  // namespace disc_fixture

// Files of the effective disc for plug-ins and the resident disc pack: the ISO-9660 lookup and the reads
// go through the committed plan's disc changes, sector by sector, whether the drive's patching is on or
// not. Every call opens a reader of its own and closes it before it returns.
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>

#include "disc/iso9660.h"
#include "disc/iso_reader.h"
#include "mods/effective_disc.h"
#include "mods/mod_runtime.h"
#include "psx_mod_plugin.h"

namespace KivrelV4 {

namespace {

constexpr u32 kSectorBytes = 2048;
constexpr u64 kMaxFileBytes = 737280000;  // 360,000 user sectors: more than any disc holds
constexpr u64 kHeartbeatBytes = 2u << 20;

// The image whose files are read: the mounted one (the effective disc when it is the session's disc).
std::string disc_image_path()
{
    const RuntimeMods& m = mod_runtime_state();
    if (!g_mounted_disc_path)
        return (m.effective_disc_path.empty() ? m.disc_path : m.effective_disc_path).string();
    const char* mounted = g_mounted_disc_path();
    if (!mounted || !mounted[0])
        return {};
    std::error_code ec;
    if (!m.effective_disc_path.empty() && !m.disc_path.empty() && std::filesystem::equivalent(mounted, m.disc_path, ec))
        return m.effective_disc_path.string();
    return mounted;
}

// One sector's user data as the plan makes it; false for an unreadable or Form 2 sector, or once a
// guard failure turned the disc changes off.
bool read_effective_user_sector(PS1::ISOReader& disc, u32 lba, u8* out)
{
    u8 raw[2352];
    if (disc.ReadRawSector(lba, raw)) {
        if (raw[15] == 1) {
            mod_patch_committed_disc_sector(lba, 1, raw, sizeof raw);
            std::memcpy(out, raw + 16, kSectorBytes);
            mod_patch_committed_disc_sector(lba, 0, out, kSectorBytes);
        } else if (raw[15] == 2 && !(raw[18] & 0x20)) {
            mod_patch_committed_disc_sector(lba, 1, raw, sizeof raw);
            std::memcpy(out, raw + 24, kSectorBytes);
        } else {
            return false;
        }
    } else {
        if (!disc.ReadSector(lba, out))
            return false;
        mod_patch_committed_disc_sector(lba, 0, out, kSectorBytes);
    }
    return !mod_runtime_state().disc_patching_disabled;
}

// The entry `path` names, its directories read through the plan's disc changes too.
bool find_effective_file(PS1::ISOReader& disc, const std::string& path, PS1::ISOFileEntry* entry)
{
    auto read = [](void* context, u32 lba, u8* out) {
        return read_effective_user_sector(*static_cast<PS1::ISOReader*>(context), lba, out);
    };
    return PS1::iso_find_path(read, &disc, path, entry);
}

enum class FileFault { none, no_disc, cannot_open, not_found, bad_size };

// Opens a fresh reader on the disc image and finds the file; `limit` 0 means none beyond the disc's own.
FileFault open_disc_file(const char* path, u64 limit, std::unique_ptr<PS1::ISOReader>* disc, PS1::ISOFileEntry* entry)
{
    const std::string image = disc_image_path();
    if (image.empty())
        return FileFault::no_disc;
    *disc = std::make_unique<PS1::ISOReader>();
    if (!(*disc)->Open(image))
        return FileFault::cannot_open;
    if (!find_effective_file(**disc, path, entry) || entry->is_directory)
        return FileFault::not_found;
    if (entry->size == 0 || entry->size > kMaxFileBytes || (limit && entry->size > limit))
        return FileFault::bad_size;
    return FileFault::none;
}

}  // namespace

bool mod_runtime_read_disc_file_sectors(const std::string& path, u32 size_limit, std::vector<u8>* out, u32* lba,
                                        u32* size, std::string* error)
{
    if (out)
        out->clear();
    if (lba)
        *lba = 0;
    if (size)
        *size = 0;
    auto fail = [&](const std::string& reason) {
        if (out)
            out->clear();
        if (error)
            *error = path + ": " + reason;
        return false;
    };
    if (!out || path.empty())
        return fail("not found on the disc");
    try {
        std::unique_ptr<PS1::ISOReader> disc;
        PS1::ISOFileEntry entry;
        switch (open_disc_file(path.c_str(), size_limit, &disc, &entry)) {
        case FileFault::no_disc:
            return fail("no disc mounted");
        case FileFault::cannot_open:
            return fail("cannot open disc");
        case FileFault::not_found:
            return fail("not found on the disc");
        case FileFault::bad_size:
            return fail("unsupported size " + std::to_string(entry.size));
        case FileFault::none:
            break;
        }
        const u32 sectors = static_cast<u32>((static_cast<u64>(entry.size) + kSectorBytes - 1) / kSectorBytes);
        out->resize(static_cast<size_t>(sectors) * kSectorBytes);
        for (u32 s = 0; s < sectors; s++) {
            const u64 at = static_cast<u64>(entry.lba) + s;
            if (at > 0xFFFFFFFFull || !read_effective_user_sector(*disc, static_cast<u32>(at),
                                                                  out->data() + static_cast<size_t>(s) * kSectorBytes))
                return fail("unreadable sector " + std::to_string(at));
        }
        if (lba)
            *lba = entry.lba;
        if (size)
            *size = entry.size;
        return true;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace KivrelV4

using namespace KivrelV4;

int psx_mod_mounted_disc() { return g_mounted_disc_index ? g_mounted_disc_index() : 0; }

int psx_mod_disc_file_extent(const char* path, u32* lba, u32* size)
{
    if (lba)
        *lba = 0;
    if (size)
        *size = 0;
    if (!path || !path[0] || !lba || !size)
        return 0;
    try {
        std::unique_ptr<PS1::ISOReader> disc;
        PS1::ISOFileEntry entry;
        if (open_disc_file(path, 0, &disc, &entry) != FileFault::none)
            return 0;
        *lba = entry.lba;
        *size = entry.size;
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

int psx_mod_read_disc_file(const char* path, u8* buffer, u32 buffer_size, u32* size)
{
    if (size)
        *size = 0;
    if (!path || !path[0] || !size || (!buffer && buffer_size != 0))
        return 0;
    try {
        std::unique_ptr<PS1::ISOReader> disc;
        PS1::ISOFileEntry entry;
        if (open_disc_file(path, 0, &disc, &entry) != FileFault::none)
            return 0;
        if (!buffer) {
            *size = entry.size;
            return 1;
        }
        if (buffer_size < entry.size)
            return 0;
        u8 sector[kSectorBytes];
        for (u64 offset = 0; offset < entry.size; offset += kSectorBytes) {
            // The heartbeat keeps a watchdog calm through a long read: every 2 MiB, and once at the end.
            if (offset % kHeartbeatBytes == 0 && g_progress_hook)
                g_progress_hook();
            const u64 at = entry.lba + offset / kSectorBytes;
            if (at > 0xFFFFFFFFull || !read_effective_user_sector(*disc, static_cast<u32>(at), sector))
                return 0;
            const u64 n = entry.size - offset < kSectorBytes ? entry.size - offset : kSectorBytes;
            std::memcpy(buffer + offset, sector, n);
        }
        if (g_progress_hook)
            g_progress_hook();
        *size = entry.size;
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

// What plug-ins add to the disc the drive reads during their activation: data extents after the disc's
// last sector and a replacement CD audio list, and the drive's queries of both. The bytes are copied out
// of the plan's resources, so nothing here points into a plan that a later install replaces.
#include "mods/effective_disc.h"

#include <cstring>
#include <exception>
#include <memory>

#include "disc/iso_reader.h"
#include "mods/mod_runtime.h"
#include "psx_mod_plugin.h"

namespace KivrelV4 {

namespace {

constexpr u64 kExtentSectorBytes = 2336;  // a Mode 2 sector without its sync pattern and header
constexpr u64 kAudioSectorBytes = 2352;
// 99:59:74 is frame (99 * 60 + 59) * 75 + 74 = 449999. Addresses count from 150 frames later,
// which makes 449849 the last LBA and 449850 the exclusive end.
constexpr u32 kExtentLbaEnd = 449850;  // 99:59:74, the last address minutes, seconds and frames reach, + 1
constexpr u32 kAudioLbaEnd = 449849;
// Replacement audio is numbered from track 2, so 98 entries reach track 99.
constexpr u32 kMaxAudioTracks = 98;

// Opens a new reader for the caller to own, or returns null when no path is set or the image does
// not open.
std::unique_ptr<PS1::ISOReader> open_effective_disc()
{
    const RuntimeMods& m = mod_runtime_state();
    const std::filesystem::path& path = m.effective_disc_path.empty() ? m.disc_path : m.effective_disc_path;
    if (path.empty())
        return nullptr;
    auto disc = std::make_unique<PS1::ISOReader>();
    return disc->Open(path.string()) ? std::move(disc) : nullptr;
}

// Gates the drive's queries only. Turning disc patches off hides the extents and audio tracks
// without discarding them.
bool live(const RuntimeMods& m) { return m.disc_patches_enabled; }

// Two decimal digits in one byte: 74 becomes 0x74. `n` must stay below 100.
u8 bcd(u32 n) { return static_cast<u8>((n / 10) << 4 | (n % 10)); }

// Appends one audio track after the list's last; false when the list or the addressing is full.
bool append_audio_track(RuntimeMods& m, RuntimeMods::AudioTrack track, u32* start, u32* length)
{
    if (m.audio_tracks.size() >= kMaxAudioTracks)
        return false;
    // The first track starts at 150 and each later one directly follows its predecessor: after a
    // first track of 1000 sectors the next starts at 1150. `start` and `length` are written only
    // once the range is known to fit.
    track.start_lba = m.audio_tracks.empty() ? 150 : m.audio_tracks.back().start_lba + m.audio_tracks.back().count;
    if (static_cast<u64>(track.start_lba) + track.count > kAudioLbaEnd)
        return false;
    *start = track.start_lba;
    *length = track.count;
    m.audio_tracks.push_back(std::move(track));
    return true;
}

// A spec takes one of two forms. With a resource id it names a slice of PCM and must leave
// source_track at 0; without one it names an audio track of the disc and must leave offset and
// sector_count at 0.
bool append_one_spec(RuntimeMods& m, const DADUziCddaTrackSpec& spec, u32* start, u32* length)
{
    RuntimeMods::AudioTrack track;
    if (spec.resource_id) {
        const u8* data = nullptr;
        u64 size = 0;
        if (spec.source_track != 0 || spec.sector_count == 0 ||
            !psx_mod_current_resource_bytes(spec.resource_id, &data, &size))
            return false;
        const u64 bytes = static_cast<u64>(spec.sector_count) * kAudioSectorBytes;
        // Comparing against the remaining size avoids adding offset and bytes, a sum that could
        // wrap.
        if (spec.offset > size || bytes > size - spec.offset)
            return false;
        track.count = spec.sector_count;
        track.pcm.assign(data + spec.offset, data + spec.offset + bytes);
        return append_audio_track(m, std::move(track), start, length);
    }
    if (spec.offset != 0 || spec.sector_count != 0)
        return false;
    const std::unique_ptr<PS1::ISOReader> disc = open_effective_disc();
    const int number = static_cast<int>(spec.source_track);
    if (!disc || number < 1 || static_cast<size_t>(number) > disc->TrackCount() || !disc->TrackIsAudio(number))
        return false;
    // The track runs up to the next track's pregap, or to the end of the image if it is the last.
    const u32 first = disc->TrackStartLBA(number);
    const u32 end =
        static_cast<size_t>(number) == disc->TrackCount() ? disc->GetSectorCount() : disc->TrackPregapLBA(number + 1);
    if (end <= first)
        return false;
    // Only the position on the disc is kept, no samples; mod_runtime_read_cdda_sector redirects
    // reads there.
    track.count = end - first;
    track.source_lba = first;
    track.from_disc = true;
    return append_audio_track(m, std::move(track), start, length);
}

}  // namespace

}  // namespace KivrelV4

using namespace KivrelV4;

// The returned pointer borrows the plan's own bytes, so a caller that keeps data must copy it.
int psx_mod_current_resource_bytes(const char* resource_id, const u8** data, u64* size)
{
    if (data)
        *data = nullptr;
    if (size)
        *size = 0;
    if (!resource_id || !resource_id[0] || !data || !size)
        return 0;
    const RuntimeMods& m = mod_runtime_state();
    if (!m.plan.ok || !m.ready || !m.running_plugin)
        return 0;
    // Package and feature must match the running plug-in as well as the id, so one plug-in cannot
    // pick up another's resource of the same name.
    for (const ModResolution::Resource& r : m.plan.resources) {
        if (r.package != m.running_plugin->package || r.feature != m.running_plugin->feature || r.id != resource_id ||
            !r.content)
            continue;
        *data = r.content->data();
        *size = r.content->size();
        return 1;
    }
    return 0;
}

int psx_mod_append_disc_extent(const char* resource_id, u64 offset, u32 sector_count, u32* start_lba)
{
    if (start_lba)
        *start_lba = 0;
    RuntimeMods& m = mod_runtime_state();
    if (!start_lba || sector_count == 0 || !m.activating)
        return 0;
    try {
        const u8* data = nullptr;
        u64 size = 0;
        if (!psx_mod_current_resource_bytes(resource_id, &data, &size))
            return 0;
        const u64 bytes = static_cast<u64>(sector_count) * kExtentSectorBytes;
        if (offset > size || bytes > size - offset)
            return 0;
        // The first extent starts at the disc's sector count, which becomes the base; later
        // extents follow without gaps. On a disc of 200000 sectors, a first extent of 10 puts the
        // next at 200010.
        u32 start = 0, base = m.extent_base;
        if (m.disc_extents.empty()) {
            const std::unique_ptr<PS1::ISOReader> disc = open_effective_disc();
            if (!disc || disc->TrackCount() >= 99 || disc->GetSectorCount() == 0)
                return 0;
            start = base = disc->GetSectorCount();
        } else {
            start = m.disc_extents.back().start_lba + m.disc_extents.back().count;
        }
        if (static_cast<u64>(start) + sector_count > kExtentLbaEnd)
            return 0;
        // A Mode 2 subheader is written twice; copies that differ mean the resource is not sector data.
        const u8* run = data + offset;
        for (u32 s = 0; s < sector_count; s++)
            if (std::memcmp(run + s * kExtentSectorBytes, run + s * kExtentSectorBytes + 4, 4) != 0)
                return 0;
        RuntimeMods::DiscExtent extent;
        extent.start_lba = start;
        extent.count = sector_count;
        extent.sectors.assign(run, run + bytes);
        // The base is stored only after the push succeeds, so an allocation failure leaves both
        // the list and the base as they were.
        m.disc_extents.push_back(std::move(extent));
        m.extent_base = base;
        *start_lba = start;
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

// The batch is added whole or not at all. Both output arrays must have room for `count` entries,
// since they are zeroed before the remaining checks.
int psx_mod_append_cdda_tracks(const DADUziCddaTrackSpec* specs, u32 count, u32* start_lbas, u32* sector_counts)
{
    if (count == 0 || count > kMaxAudioTracks || !start_lbas || !sector_counts)
        return 0;
    std::memset(start_lbas, 0, count * sizeof(u32));
    std::memset(sector_counts, 0, count * sizeof(u32));
    RuntimeMods& m = mod_runtime_state();
    if (!specs || !m.activating || m.audio_tracks.size() + count > kMaxAudioTracks)
        return 0;
    const size_t kept = m.audio_tracks.size();
    bool ok = true;
    try {
        for (u32 i = 0; i < count && ok; i++)
            ok = append_one_spec(m, specs[i], &start_lbas[i], &sector_counts[i]);
    } catch (const std::exception&) {
        ok = false;
    }
    if (ok)
        return 1;
    // Tracks this call added before the failure are dropped, while those from earlier calls stay.
    m.audio_tracks.resize(kept);
    std::memset(start_lbas, 0, count * sizeof(u32));
    std::memset(sector_counts, 0, count * sizeof(u32));
    return 0;
}

extern "C" {

u32 mod_runtime_disc_extent_start(void)
{
    const RuntimeMods& m = mod_runtime_state();
    return live(m) && !m.disc_extents.empty() ? m.extent_base : 0;
}

u32 mod_runtime_disc_sector_count(u32 disc_sector_count)
{
    const RuntimeMods& m = mod_runtime_state();
    if (!live(m) || m.disc_extents.empty() || m.extent_base == 0)
        return disc_sector_count;
    // Extents are contiguous and in ascending order, so the last one marks the end. The result is
    // never below the count the drive passed in.
    const u32 end = m.disc_extents.back().start_lba + m.disc_extents.back().count;
    return end > disc_sector_count ? end : disc_sector_count;
}

int mod_runtime_read_disc_extent(u32 lba, int raw, u8* buffer, u32 length)
{
    const RuntimeMods& m = mod_runtime_state();
    if (!buffer || length < (raw ? 2352u : 2048u) || !live(m) || m.disc_extents.empty() || m.extent_base == 0)
        return 0;
    for (const RuntimeMods::DiscExtent& e : m.disc_extents) {
        // Testing the lower bound first keeps the unsigned subtraction from wrapping.
        if (lba < e.start_lba || lba - e.start_lba >= e.count)
            continue;
        const u8* sector = e.sectors.data() + static_cast<size_t>(lba - e.start_lba) * kExtentSectorBytes;
        // A cooked read skips the two 4-byte subheader copies.
        if (!raw) {
            std::memcpy(buffer, sector + 8, 2048);
            return 1;
        }
        // The stored sector lacks its first 16 bytes, so they are rebuilt: 12 of sync, 3 of
        // address and the mode, then 2336 stored bytes to make 2352. LBA 200000 is frame 200150,
        // or 44:28:50, written as 0x44 0x28 0x50. The limit on extents keeps the minutes within
        // two digits.
        static const u8 kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        std::memcpy(buffer, kSync, sizeof kSync);
        const u32 n = lba + 150;
        buffer[12] = bcd(n / 4500);
        buffer[13] = bcd(n / 75 % 60);
        buffer[14] = bcd(n % 75);
        buffer[15] = 2;
        std::memcpy(buffer + 16, sector, kExtentSectorBytes);
        return 1;
    }
    return 0;
}

int mod_runtime_cdda_track_count(void)
{
    const RuntimeMods& m = mod_runtime_state();
    // The extra one is track 1, the data track, which is not in the list. 0 means there is no
    // replacement list.
    return live(m) && !m.audio_tracks.empty() ? static_cast<int>(m.audio_tracks.size()) + 1 : 0;
}

u32 mod_runtime_cdda_track_start(int track)
{
    const RuntimeMods& m = mod_runtime_state();
    if (!live(m) || m.audio_tracks.empty())
        return 0;
    // Track 0 asks for the end of the last track. Tracks 2 and up map to list entries from 0;
    // track 1 and numbers past the list give 0.
    if (track == 0)
        return m.audio_tracks.back().start_lba + m.audio_tracks.back().count;
    if (track < 2 || static_cast<size_t>(track - 2) >= m.audio_tracks.size())
        return 0;
    return m.audio_tracks[static_cast<size_t>(track - 2)].start_lba;
}

// Returns 0 when no listed track covers the address, 1 when the buffer was filled, and 2 when the
// caller must read `redirect_lba` from the disc itself, with the buffer untouched. For a track at
// 150 taken from disc sector 20000, address 160 redirects to 20010.
int mod_runtime_read_cdda_sector(u32 lba, u8* buffer, u32 length, u32* redirect_lba)
{
    const RuntimeMods& m = mod_runtime_state();
    if (!buffer || length < kAudioSectorBytes || !redirect_lba || !live(m) || m.audio_tracks.empty())
        return 0;
    for (const RuntimeMods::AudioTrack& t : m.audio_tracks) {
        if (lba < t.start_lba || lba - t.start_lba >= t.count)
            continue;
        if (t.from_disc) {
            *redirect_lba = t.source_lba + (lba - t.start_lba);
            return 2;
        }
        std::memcpy(buffer, t.pcm.data() + static_cast<size_t>(lba - t.start_lba) * kAudioSectorBytes,
                    kAudioSectorBytes);
        return 1;
    }
    return 0;
}
}

/*
 * Puts the mod plan between the drive and the ISOReader behind the handle. A data read asks the
 * appended extent first, falls back to the image, and then runs the filled buffer through the
 * sector patches; a failed read returns before patching. Track questions treat the extent as one
 * track numbered after the image's last. The iso_cdda_* functions switch on whether the plan has
 * audio tracks and otherwise defer to the plain ones. iso_open allocates the reader and iso_close
 * destroys it, so a handle is dead after closing.
 */
#include "disc/mounted_disc.h"

#include <new>

#include "core/service_mods.h"
#include "disc/iso_reader.h"
#include "disc/subchannel_q.h"

namespace {

// The track number of the mod plan's appended extent, or 0 when it appends nothing.
int extent_track(IsoHandle disc)
{
    // A start of 0 means no extent. With a 3-track image the extent is track 4. Callers also test
    // track != 0, because a request for track 0 would otherwise match the "nothing appended"
    // answer.
    return core_service_mod_disc_extent_start() != 0 ? static_cast<int>(disc->TrackCount()) + 1 : 0;
}

}  // namespace

extern "C" {

IsoHandle iso_open(const char* path)
{
    if (!path)
        return nullptr;
    PS1::ISOReader* reader = new (std::nothrow) PS1::ISOReader;
    if (!reader)
        return nullptr;
    // The reader's last_error goes with it, so the caller learns only that the open failed.
    if (!reader->Open(path)) {
        delete reader;
        return nullptr;
    }
    return reader;
}

void iso_close(IsoHandle disc)
{
    if (!disc)
        return;
    disc->Close();
    delete disc;
}

int iso_read_sector(IsoHandle disc, int lba, u8* buffer, u32 length)
{
    if (!disc || !buffer || length < 2048)
        return 0;
    const u32 l = static_cast<u32>(lba);
    if (!core_service_mod_read_disc_extent(l, 0, buffer, length) && !disc->ReadSector(l, buffer))
        return 0;
    // Runs whichever source filled the buffer. The size passed is the sector's 2048 bytes, not
    // length, which may be larger.
    core_service_mod_patch_disc_sector(l, 0, buffer, 2048);
    return 1;
}

int iso_read_raw_sector(IsoHandle disc, int lba, u8* buffer, u32 length)
{
    if (!disc || !buffer || length < 2352)
        return 0;
    const u32 l = static_cast<u32>(lba);
    if (!core_service_mod_read_disc_extent(l, 1, buffer, length) && !disc->ReadRawSector(l, buffer))
        return 0;
    core_service_mod_patch_disc_sector(l, 1, buffer, 2352);
    return 1;
}

int iso_read_subq(IsoHandle disc, u32 lba, u8* buffer, u32 length, int* valid)
{
    if (!disc || !buffer || !valid || length < 12)
        return 0;
    const u32 e = core_service_mod_disc_extent_start();
    // Extent sectors are not in the reader's track table, so their record is built here as data.
    // With e = 1000, lba 1010 gets relative time 10 and absolute time 1160, the 150 being the
    // lead-in.
    if (e != 0 && lba >= e && lba < core_service_mod_disc_sector_count(e)) {
        PS1::subq_build(buffer, false, static_cast<u32>(disc->TrackCount()) + 1, lba - e, lba + 150);
        *valid = 1;
        return 1;
    }
    bool ok = false;
    if (!disc->ReadSubChannelQ(lba, buffer, &ok))
        return 0;
    *valid = 1;
    return 1;
}

u32 iso_sector_count(IsoHandle disc) { return disc ? core_service_mod_disc_sector_count(disc->GetSectorCount()) : 0; }

int iso_track_count(IsoHandle disc)
{
    if (!disc)
        return 1;
    return static_cast<int>(disc->TrackCount()) + (core_service_mod_disc_extent_start() != 0 ? 1 : 0);
}

u32 iso_track_start_lba(IsoHandle disc, int track)
{
    if (!disc)
        return 0;
    if (track == extent_track(disc) && track != 0)
        return core_service_mod_disc_extent_start();
    return disc->TrackStartLBA(track);
}

u32 iso_track_pregap_lba(IsoHandle disc, int track)
{
    if (!disc)
        return 0;
    if (track == extent_track(disc) && track != 0)
        return core_service_mod_disc_extent_start();
    return disc->TrackPregapLBA(track);
}

int iso_track_is_audio(IsoHandle disc, int track) { return disc && disc->TrackIsAudio(track) ? 1 : 0; }

int iso_cdda_track_count(IsoHandle disc)
{
    if (int n = core_service_mod_cdda_track_count())
        return n;
    return iso_track_count(disc);
}

u32 iso_cdda_track_start_lba(IsoHandle disc, int track)
{
    if (core_service_mod_cdda_track_count())
        return core_service_mod_cdda_track_start(track);
    return iso_track_start_lba(disc, track);
}

u32 iso_cdda_track_pregap_lba(IsoHandle disc, int track)
{
    if (core_service_mod_cdda_track_count())
        return core_service_mod_cdda_track_start(track);  // mod tracks have no pregap
    return iso_track_pregap_lba(disc, track);
}

int iso_cdda_track_is_audio(IsoHandle disc, int track)
{
    // Track 1 stays the data track, so n counts it too: n = 5 makes tracks 2 to 5 audio.
    if (int n = core_service_mod_cdda_track_count())
        return (track >= 2 && track <= n) ? 1 : 0;
    return iso_track_is_audio(disc, track);
}

u32 iso_cdda_sector_count(IsoHandle disc)
{
    // Track 0 stands for the end of the replacement layout, so its "start" is the total sector
    // count.
    if (core_service_mod_cdda_track_count())
        return core_service_mod_cdda_track_start(0);
    return iso_sector_count(disc);
}

int iso_read_cdda_sector(IsoHandle disc, int lba, u8* buffer, u32 length)
{
    if (!disc || !buffer || length < 2352)
        return 0;
    if (!core_service_mod_cdda_track_count())
        return iso_read_raw_sector(disc, lba, buffer, length);
    u32 redirect = 0;
    switch (core_service_mod_read_cdda_sector(static_cast<u32>(lba), buffer, length, &redirect)) {
    case 1:
        return 1;
    case 2:
        // Result 2 means the sector is on the image at redirect. It is read straight from the
        // reader, without the extent lookup or the patches of iso_read_raw_sector.
        return disc->ReadRawSector(redirect, buffer) ? 1 : 0;
    default:
        return 0;
    }
}
}

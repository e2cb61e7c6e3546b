/*
 * Makes 12-byte Q records from sector numbers: ReadSubChannelQ picks the track and its relative
 * time, subq_build lays out the fields, and subq_crc covers the first ten bytes, so it must run
 * after they are filled.
 */
#include "disc/subchannel_q.h"

#include <cstring>

#include "disc/crc16.h"
#include "disc/disc_time.h"
#include "disc/iso_reader.h"

namespace PS1 {

u16 subq_crc(const u8* bytes10) { return static_cast<u16>(~crc16_ccitt_update(0, bytes10, 10)); }

void subq_build(u8 out[12], bool audio, u32 track, u32 relative, u32 absolute)
{
    std::memset(out, 0, 12);
    out[0] = audio ? 0x01 : 0x41;
    out[1] = disc_bcd(track);
    out[2] = 0x01;
    disc_put_msf(out + 3, relative);
    disc_put_msf(out + 6, absolute);
    const u16 crc = subq_crc(out);
    out[10] = static_cast<u8>(crc);
    out[11] = static_cast<u8>(crc >> 8);
}

bool ISOReader::ReadSubChannelQ(u32 lba, u8* out, bool* valid) const
{
    if (!out || !valid || !is_open)
        return false;
    int t = 1;
    if (!tracks.empty() && lba >= tracks.front().start_lba)
        for (const CDTrack& track : tracks)
            if (track.start_lba <= lba)
                t = track.number;
    // Pregap sectors count as the end of the previous track: index 1, time still rising.
    const CDTrack* track = FindTrack(t);
    u32 rel = lba;
    // Before the first track's start the subtraction would wrap, so the time stays 0. If track 2
    // starts at 1000, lba 1010 gives 10.
    if (track)
        rel = lba >= track->start_lba ? lba - track->start_lba : 0;
    subq_build(out, track ? track->is_audio : false, static_cast<u32>(t), rel, lba + 150);
    *valid = true;
    return true;
}

}  // namespace PS1

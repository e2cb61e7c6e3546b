// A cue sheet from the fuzzer laid out over the small track files it names, and every sector of the disc
// read back. The first byte gives the sectors of "A.BIN" (1 to 32, raw sectors of the disc fixture's
// data track, a file system among them) and the second those of "B.BIN" (1 to 32, raw when its low bit
// is clear, else 2048-byte sectors); the rest is the sheet, which names them as it likes. Whatever the
// sheet claims, the disc shows no more than twice the sectors its files hold: its gaps, which read as
// zeros, add up to no more than the files hold.
#include <cstdlib>
#include <string>
#include <vector>

#include "disc/iso_reader.h"
#include "fuzz/fuzz_scratch.h"
#include "support/disc_fixture.h"

namespace KV_TEST_FILE {

// Writes `name` with `sectors` sectors of the fixture disc when it does not hold them already.
void write_track_file(const char* name, u32 sectors, bool raw, std::string* written)
{
    static const std::vector<u8> user = disc_fixture::iso_user_data();
    const std::string key = std::to_string(sectors) + (raw ? "r" : "c");
    if (*written == key)
        return;
    std::vector<u8> bytes;
    for (u32 lba = 0; lba < sectors; lba++) {
        if (raw) {
            const std::vector<u8> s = disc_fixture::make_raw_sector(lba, user.data() + lba * 2048, 2);
            bytes.insert(bytes.end(), s.begin(), s.end());
        } else {
            bytes.insert(bytes.end(), user.begin() + lba * 2048, user.begin() + (lba + 1) * 2048);
        }
    }
    fuzz_scratch_write(name, bytes.data(), bytes.size());
    *written = key;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static std::string a_written, b_written;
    if (size < 2)
        return 0;
    const u32 a = 1 + data[0] % 32, b = 1 + (data[1] >> 1) % 32;
    write_track_file("A.BIN", a, true, &a_written);
    write_track_file("B.BIN", b, (data[1] & 1) == 0, &b_written);
    const std::string path = fuzz_scratch_write("disc.cue", data + 2, size - 2);

    PS1::ISOReader reader;
    if (!reader.Open(path)) {
        if (reader.GetLastError().empty() || reader.IsOpen())
            std::abort();
        return 0;
    }
    // A sheet may name a file twice, or the sheet itself: what it holds is what its files hold.
    u64 held = 0;
    for (const PS1::BinSegment& s : reader.segments)
        held += s.sector_count;
    const u32 count = reader.GetSectorCount();
    if (count > 2 * held || reader.TrackCount() == 0)
        std::abort();
    u8 raw[2352], user[2048], q[12];
    bool valid = false;
    for (u32 lba = 0; lba <= count; lba++) {
        reader.ReadRawSector(lba, raw);
        if (reader.ReadSector(lba, user) != (lba < count))
            std::abort();
        reader.ReadSubChannelQ(lba, q, &valid);
    }
    for (int n = 0; n <= static_cast<int>(reader.TrackCount()) + 1; n++)
        if (reader.TrackPregapLBA(n) > reader.TrackStartLBA(n))
            std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

// A CHD's track records from the fuzzer, written with the tests' CHD writer into a whole small image and
// opened as a disc: the records become the span map and the track table, and every sector of the disc is
// read back through it. The first byte gives the frames the image stores (1 to 32, the disc fixture's
// first ones, a file system among them) and the second the frames a hunk holds (1 to 8); each line after
// them is one record's text, a "CHTR" record when it starts with '@' (which is dropped), else a "CHT2"
// one. Whatever the records claim, the disc shows no more than twice the frames the image holds: the
// pregaps it does not store, which read as zeros, add up to no more than it holds.
#include <cstdlib>
#include <string>
#include <vector>

#include "disc/iso_reader.h"
#include "fuzz/fuzz_scratch.h"
#include "support/chd_writer.h"
#include "support/disc_fixture.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static const std::vector<u8> fixture = disc_fixture::chd_frames();
    if (size < 2)
        return 0;
    const u32 frames = 1 + data[0] % 32, per_hunk = 1 + data[1] % 8;
    std::vector<ChdTrackRecord> records;
    for (size_t at = 2; at < size && records.size() < 100;) {
        size_t end = at;
        while (end < size && data[end] != '\n')
            end++;
        std::string text(reinterpret_cast<const char*>(data) + at, end - at);
        ChdTrackRecord record{0, "", 0};
        record.cht2 = text.empty() || text[0] != '@';
        if (!record.cht2)
            text.erase(0, 1);
        record.text = text.empty() ? std::string(" ") : text;
        records.push_back(record);
        at = end + 1;
    }
    const std::string path = fuzz_scratch_folder() + "/disc.chd";
    ChdWriteOptions options;
    options.frames_per_hunk = per_hunk;
    if (!chd_write(path, std::vector<u8>(fixture.begin(), fixture.begin() + frames * 2448), records, options))
        std::abort();

    PS1::ISOReader reader;
    if (!reader.Open(path)) {
        if (reader.GetLastError().empty() || reader.IsOpen())
            std::abort();
        return 0;
    }
    const u32 count = reader.GetSectorCount();
    if (count > 2 * frames || reader.TrackCount() == 0)
        std::abort();
    u8 raw[2352], user[2048], q[12];
    bool valid = false;
    for (u32 lba = 0; lba <= count; lba++) {
        const bool read = reader.ReadRawSector(lba, raw);
        if (read != (lba < count) || reader.ReadSector(lba, user) != read)
            std::abort();
        reader.ReadSubChannelQ(lba, q, &valid);
    }
    for (int n = 0; n <= static_cast<int>(reader.TrackCount()) + 1; n++)
        if (reader.TrackStartLBA(n) > count || reader.TrackPregapLBA(n) > reader.TrackStartLBA(n))
            std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

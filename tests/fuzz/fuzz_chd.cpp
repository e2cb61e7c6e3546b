// CHD bytes from the fuzzer: header, hunk map, metadata list and the first hunks.
#include <vector>

#include "disc/chd_reader.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    ChdFile* chd = nullptr;
    if (chd_open_memory(data, size, &chd) != CHDERR_NONE)
        return 0;
    const ChdHeader* h = chd_get_header(chd);
    char meta[256];
    u32 length = 0;
    for (u32 i = 0; i < 4; i++) {
        chd_get_metadata(chd, kChdMetaCdTrack2, i, meta, 255, &length);
        chd_get_metadata(chd, kChdMetaCdTrack, i, meta, 255, &length);
    }
    // Hunks the fuzzer can reach in a small input are small; keep each run cheap.
    if (h->hunk_bytes <= (1u << 16)) {
        std::vector<unsigned char> hunk(h->hunk_bytes);
        for (u32 n = 0; n < h->hunk_count && n < 8; n++)
            chd_read(chd, n, hunk.data());
    }
    chd_close(chd);
    return 0;
}

}  // namespace KV_TEST_FILE

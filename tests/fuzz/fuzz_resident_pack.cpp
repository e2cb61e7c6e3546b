// A resident pack file from the fuzzer, read as a preparation reads its cache, under the key and file
// count the file itself names (so every later check is reachable). Whatever the counts and offsets say,
// the reader stays inside the bytes (the sanitizers watch); a pack it takes is the file's exact layout
// again, and every query answers inside the store.
#include <cstdlib>
#include <vector>

#include "mods/resident_pack.h"
#include "psx_memory_map.h"

namespace KV_TEST_FILE {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    using namespace KivrelV4;
    if (size < 64)
        return 0;
    PSXResidentPack pack;
    if (!resident_pack_parse(data, size, psx_load_le32(data + 12), data + 24, &pack))
        return 0;
    const std::vector<u8> head = resident_pack_head(pack, data + 24);
    require(head.size() + pack.bytes.size() == size);
    const u8* begin = pack.bytes.data();
    const u8* end = begin + pack.bytes.size();
    for (u32 i = 0; i < psx_resident_file_count(&pack); ++i) {
        u32 length = 0, padded = 0;
        const u8* bytes = psx_resident_file(&pack, i, &length, &padded);
        require(bytes >= begin && padded <= static_cast<size_t>(end - bytes) && length <= padded);
        u32 file = 0;
        const u32 lba = psx_resident_file_lba(&pack, i);
        if (const u8* at = psx_resident_find_lba(&pack, lba, 1, &file))
            require(at >= begin && at < end && file < pack.files.size());
    }
    for (u32 i = 0; i < psx_resident_derived_count(&pack); ++i) {
        u32 file = 0, length = 0;
        const u8* bytes = psx_resident_derived(&pack, i, &file, nullptr, nullptr, &length);
        require(bytes >= begin && length <= static_cast<size_t>(end - bytes) && file < pack.files.size());
    }
    require(pack.modified <= pack.files.size());
    return 0;
}

}  // namespace KV_TEST_FILE

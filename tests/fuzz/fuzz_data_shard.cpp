// A data shard file (".dss") from the fuzzer. A file the parser takes is one whose ranges lie inside
// the tracked memory and whose bytes add up, and written back it is the same file byte for byte.
#include <cstdlib>
#include <cstring>

#include "execution/data_shards.h"

namespace KV_TEST_FILE {

constexpr u64 kTracked = 0x800400;  // main RAM and the scratchpad behind it

bool ranges_inside(const std::vector<DsRange>& ranges, size_t bytes)
{
    u64 sum = 0;
    for (const DsRange& r : ranges) {
        if (r.length == 0 || static_cast<u64>(r.offset) + r.length > kTracked)
            return false;
        sum += r.length;
    }
    return sum == bytes;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    DsShard shard;
    if (!ds_parse_file(data, size, &shard))
        return 0;
    if (!ranges_inside(shard.reads, shard.read_bytes.size()) || !ranges_inside(shard.writes, shard.write_bytes.size()))
        std::abort();
    const std::vector<u8> again = ds_serialize(shard);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

// moderation.ini from the fuzzer, read as the launcher reads it: every entry kept is a listed level with a
// non-empty id of at most 39 characters and a name of at most 63, no id twice, and the file the launcher
// writes back reads back as the same list (its entries grouped by level, so in another order when the
// file mixed the sections).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "launcher/moderation.h"

namespace KV_TEST_FILE {

using Entry = std::tuple<std::string, std::string, int>;

std::vector<Entry> listed()
{
    std::vector<Entry> out;
    for (int i = 0; i < trenlo_moderation_count(); i++) {
        char id[40], name[64];
        int level = 0;
        if (!trenlo_moderation_get(i, id, sizeof id, name, sizeof name, &level))
            std::abort();
        if (!id[0] || std::strlen(id) > k_moderation_id_max || std::strlen(name) > k_moderation_name_max ||
            (level != TRENLO_MODERATION_IGNORED && level != TRENLO_MODERATION_BLOCKED))
            std::abort();
        for (const Entry& e : out)
            if (std::get<0>(e) == id)
                std::abort();
        out.emplace_back(id, name, level);
    }
    std::sort(out.begin(), out.end());
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    fuzz_scratch_write("moderation.ini", data, size);
    trenlo_moderation_load(fuzz_scratch_folder().c_str());
    const std::vector<Entry> first = listed();
    if (trenlo_moderation_save() != 0)
        std::abort();
    trenlo_moderation_load(fuzz_scratch_folder().c_str());
    if (listed() != first)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

// A folder-format pack's "config.yaml" from the fuzzer, beside one replacement and one image that aliases
// may name. Whatever the text, the pack loads; its limits stay within their bounds, its notes text stays
// near its cap, and an alias never brings in a file from outside the replacements folder.
#include <cstdlib>
#include <filesystem>

#include "fuzz/fuzz_scratch.h"
#include "hd_textures/folder_pack.h"
#include "hd_textures/folder_pack_record.h"

namespace KV_TEST_FILE {

const std::string& pack_root()
{
    static const std::string root = [] {
        const std::string path = fuzz_scratch_folder() + "/pack";
        std::filesystem::create_directories(path + "/replacements/art");
        fuzz_scratch_write("pack/replacements/texupload-C16-0123456789ABCDEF-64x64-0-0-64x64.png", "x", 1);
        fuzz_scratch_write("pack/replacements/art/sky.png", "x", 1);
        fuzz_scratch_write("pack/outside.png", "x", 1);
        return path;
    }();
    return root;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string& root = pack_root();
    fuzz_scratch_write("pack/config.yaml", data, size);
    FolderTexturePack* pack = nullptr;
    char error[256];
    if (!folder_texture_pack_create(root.c_str(), &pack, error, sizeof error))
        std::abort();
    if (pack->hash_cache_entries > 4096 || pack->decode_budget > (64u << 20) || pack->snapshot_budget > (64u << 20))
        std::abort();
    // The last note appended may be a whole line's key long.
    if (pack->notes.size() > 2047 + 2 + 4096 + 64 || pack->notes_count < (pack->notes.empty() ? 0u : 1u))
        std::abort();
    const std::string replacements = root + "/replacements/";
    for (const folder_pack::Entry& entry : pack->entries)
        if (entry.path.compare(0, replacements.size(), replacements) != 0 ||
            entry.path.find("/../") != std::string::npos)
            std::abort();
    if (pack->name_index.size() != pack->entries.size())
        std::abort();
    folder_texture_pack_destroy(pack);
    return 0;
}

}  // namespace KV_TEST_FILE

// The texts of a "Hashes.ini" pack from the fuzzer: the bytes as a key text and a file name, and as the
// pack's "Hashes.ini" beside one replacement. A key that parses formats back to the same numbers; the
// names file never makes the pack fail, and every name it gives is trimmed and not empty.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "fuzz/fuzz_scratch.h"
#include "hd_textures/hashes_pack.h"
#include "hd_textures/hashes_pack_record.h"

namespace KV_TEST_FILE {

const std::string& pack_folder()
{
    static const std::string folder = [] {
        const std::string path = fuzz_scratch_folder() + "/pack";
        std::filesystem::create_directories(path);
        fuzz_scratch_write("pack/1A2B3C4D-index.png", "\x89PNG", 4);
        fuzz_scratch_write("pack/5-6.png", "\x89PNG", 4);
        return path;
    }();
    return folder;
}

void check_name(const std::string& name)
{
    const size_t n = name.size();
    if (n == 0 || std::isspace(static_cast<unsigned char>(name[0])) ||
        std::isspace(static_cast<unsigned char>(name[n - 1])))
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    u32 first = 0, second = 0;
    if (hashes_pack::parse_key_text(text, &first, &second)) {
        char back[32];
        std::snprintf(back, sizeof back, "%X-%X", first, second);
        u32 again_first = 0, again_second = 0;
        if (!hashes_pack::parse_key_text(back, &again_first, &again_second) || again_first != first ||
            (again_second != second))
            std::abort();
        if (!hashes_pack::parse_png_filename(text + ".PnG", &again_first, &again_second) || again_first != first)
            std::abort();
    }
    hashes_pack::parse_png_filename(text, &first, &second);

    const std::string folder = pack_folder();
    fuzz_scratch_write("pack/Hashes.ini", data, size);
    HdTexturePack* pack = nullptr;
    char error[256];
    if (!hd_texture_pack_create(folder.c_str(), &pack, error, sizeof error))
        std::abort();
    HdTexturePackEntry entry;
    if (hd_texture_pack_lookup(pack, 0x1A2B3C4D, 0xFFFFFFFF, &entry) != 1 ||
        hd_texture_pack_lookup(pack, 5, 6, &entry) != 1)
        std::abort();
    for (const auto& [key, record] : pack->entries)
        if (!record.name.empty())
            check_name(record.name);
    HdTexturePackInfo info;
    hd_texture_pack_get_info(pack, &info);
    if (info.image_file_count != 2 || info.replacements != 2 || info.named_key_count > size / 4 + 1)
        std::abort();
    hd_texture_pack_destroy(pack);
    return 0;
}

}  // namespace KV_TEST_FILE

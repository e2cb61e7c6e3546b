// A pack's "HDT1" tracking state from the fuzzer, as a save state's companion file brings it. An image
// the parser takes loads into a pack and saves back to the very same bytes; one it refuses leaves the
// pack's tracking as it was.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fuzz/fuzz_scratch.h"
#include "hd_textures/hashes_pack.h"
#include "hd_textures/hashes_pack_record.h"

namespace KV_TEST_FILE {

HdTexturePack* shared_pack()
{
    static HdTexturePack* pack = [] {
        std::filesystem::create_directories(fuzz_scratch_folder() + "/pack");
        fuzz_scratch_write("pack/1-1.png", "\x89PNG", 4);
        HdTexturePack* made = nullptr;
        if (!hd_texture_pack_create((fuzz_scratch_folder() + "/pack").c_str(), &made, nullptr, 0))
            std::abort();
        return made;
    }();
    return pack;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    HdTexturePack* pack = shared_pack();
    // A known state first, so that a refused load can be seen to leave it.
    static const u16 words[16] = {1, 2, 3};
    hd_texture_pack_reset_tracking(pack);
    hd_texture_pack_track_upload(pack, 1000, 500, 4, 4, words, 16, nullptr);
    const u64 next = pack->next_upload_serial;

    const int valid = hd_texture_pack_tracking_state_check(data, size);
    const int loaded = hd_texture_pack_tracking_state_load(pack, data, size);
    if (valid != loaded)
        std::abort();
    if (!loaded) {
        if (pack->next_upload_serial != next || pack->uploads.size() != 1 ||
            pack->uploads[0].checksum != hd_texture_crc32_words_le(words, 16))
            std::abort();
        return 0;
    }
    void* saved = nullptr;
    size_t saved_size = 0;
    if (!hd_texture_pack_tracking_state_save(pack, &saved, &saved_size) || saved_size != size ||
        std::memcmp(saved, data, size) != 0)
        std::abort();
    std::free(saved);
    // What was loaded keeps working: a write over all of VRAM leaves nothing.
    hd_texture_pack_invalidate(pack, 0, 0, 1024, 512);
    if (hd_texture_pack_tracking_upload_count(pack) != 0)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

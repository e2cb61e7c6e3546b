// A memory-card file from the fuzzer. Its bytes lie over the start of a formatted card (the directory
// frames and the first blocks); past 8 KiB they become the extension area after the 128 KiB image.
#include <algorithm>
#include <vector>

#include "devices/memcard_files.h"
#include "fuzz/fuzz_scratch.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    constexpr size_t kOverlay = 8192;
    static const std::vector<u8> formatted = [] {
        std::vector<u8> card(MEMCARD_IMAGE_BYTES);
        memcard_format_image(card.data());
        return card;
    }();
    std::vector<u8> file = formatted;
    std::copy(data, data + std::min(size, kOverlay), file.begin());
    if (size > kOverlay)
        file.insert(file.end(), data + kOverlay, data + size);
    // An odd first byte cuts the file short, as a card copied in part would be.
    if (size > 0 && (data[0] & 1))
        file.resize(std::min<size_t>(file.size(), size * 16));
    const std::string path = fuzz_scratch_write("card1.mcd", file.data(), file.size());

    MemcardSummary summary;
    memcard_summary_path(path.c_str(), &summary);
    const MemcardConfig config{{{path.c_str(), 1}, {nullptr, 0}}};
    memcard_init_slots(fuzz_scratch_folder().c_str(), &config);
    u8 sector[MEMCARD_FRAME_BYTES];
    for (u32 s = 0; s < MEMCARD_FRAMES; s += 37)
        memcard_read_sector(0, s, sector);
    return 0;
}

}  // namespace KV_TEST_FILE

// The save-state slot folder from the fuzzer: a slot file from before the per-BIOS folders, which the
// one-time migration sorts by its header, and a slot thumbnail. The input is
//   [n] [n bytes: the old file's name] [m] [m bytes: its contents] [flags] [thumbnail bytes...]
// (a missing part is empty). The thumbnail bytes are XORed over a whole blank thumbnail (zero bytes keep
// it, the picture of the image in slot 0), or with flag bit 0 are the file alone. Each run starts from an empty root folder.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "frontend/states/savestate.h"
#include "fuzz/fuzz_scratch.h"
#include "psx_memory_map.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

constexpr u32 kBios = 0xB105C4EC, kEntry = 0x80010000, kWordsum = 0x5EED5EED;

// The part of `data` that a length byte at `*at` announces, cut to what is there; `*at` moves past it.
std::string take_part(const unsigned char* data, size_t size, size_t* at, size_t cap)
{
    if (*at >= size)
        return {};
    const size_t announced = data[(*at)++] % cap;
    const size_t n = std::min<size_t>(announced, size - *at);
    std::string part(reinterpret_cast<const char*>(data + *at), n);
    *at += n;
    return part;
}

bool is_regular(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const fs::path root = fs::path(fuzz_scratch_folder()) / "states";
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root, ec);

    size_t at = 0;
    std::string name = take_part(data, size, &at, 64);
    const std::string old_file = take_part(data, size, &at, 256);
    const unsigned flags = at < size ? data[at++] : 0;
    for (char& c : name)
        if (c == '/' || c == '\0')
            c = '_';
    if (name.empty() || name == "." || name == ".." || name == ".pst_bios_isolated")
        name = "state_80010000_slot00.pst";
    fuzz_scratch_write(("states/" + name).c_str(), old_file.data(), old_file.size());

    savestate_configure(root.c_str(), kBios, kEntry, "scph1001", kWordsum);
    // Nothing is lost: the old file is where it was, or moved whole into one of the BIOS folders.
    if (!is_regular(root / name) && !is_regular(root / "scph1001" / name) && !is_regular(root / "videdozu" / name))
        std::abort();
    if (!is_regular(root / ".pst_bios_isolated"))
        std::abort();

    char slot_path[SAVESTATE_PATH_MAX];
    if (!savestate_slot_path(0, slot_path, sizeof slot_path))
        std::abort();
    // The blank thumbnail names the image in slot 0 (a moved old file), so that its pixels can be shown.
    u8 image_digest[32] = {};
    std::error_code size_error;
    const bool has_image = is_regular(slot_path) && fs::file_size(slot_path, size_error) > 0 &&
                           psx_sha256_file(slot_path, image_digest, 16u << 20) == 0;
    std::vector<unsigned char> thumb(SAVESTATE_THUMB_FILE_BYTES, 0);
    std::memcpy(thumb.data(), "PSTH", 4);
    psx_store_le32(&thumb[4], SAVESTATE_THUMB_W);
    psx_store_le32(&thumb[8], SAVESTATE_THUMB_H);
    std::memcpy(&thumb[SAVESTATE_THUMB_BYTES], "PSTS", 4);
    std::memcpy(&thumb[SAVESTATE_THUMB_BYTES + 4], image_digest, 32);
    if (flags & 1)
        thumb.assign(data + at, data + size);
    else
        for (size_t i = at; i < size && i - at < thumb.size(); i++)
            thumb[i - at] ^= data[i];
    std::string thumb_path = slot_path;
    thumb_path.replace(thumb_path.size() - 3, 3, "thumb");
    fuzz_scratch_write(fs::relative(thumb_path, fuzz_scratch_folder()).c_str(), thumb.data(), thumb.size());

    std::vector<u32> pixels(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
    // (An old file named like a BIOS folder keeps that folder from being made: then nothing is written.)
    const bool whole = is_regular(thumb_path) && has_image && thumb.size() == SAVESTATE_THUMB_FILE_BYTES &&
                       std::memcmp(thumb.data(), "PSTH", 4) == 0 && psx_load_le32(&thumb[4]) == SAVESTATE_THUMB_W &&
                       psx_load_le32(&thumb[8]) == SAVESTATE_THUMB_H &&
                       std::memcmp(&thumb[SAVESTATE_THUMB_BYTES], "PSTS", 4) == 0 &&
                       std::memcmp(&thumb[SAVESTATE_THUMB_BYTES + 4], image_digest, 32) == 0;
    if (savestate_read_thumb(0, pixels.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H) != (whole ? 1 : 0))
        std::abort();
    if (whole && pixels[0] != psx_load_le32(&thumb[12]))
        std::abort();

    // A moved old file of slot 0 is that slot's image now; its header is checked as a load checks it.
    char why[128] = "";
    (void)savestate_slot_exists(0);
    (void)savestate_slot_compatible(0, why, sizeof why);
    return 0;
}

}  // namespace KV_TEST_FILE

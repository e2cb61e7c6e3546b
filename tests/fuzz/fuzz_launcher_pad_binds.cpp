// The launcher's input.ini store from the fuzzer: whatever the file holds, a load and one change write a
// file that loads back to the same labels, pads and deadzones, and writing it again changes nothing.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "launcher/pad_binds.h"

namespace KV_TEST_FILE {

// Each pad's labels and deadzone, by GUID: a reload may list the pads in another order.
std::string snapshot(const char* path)
{
    std::vector<std::string> blocks;
    char text[64], guid[40];
    const i32 known = tlui_psx_pad_binds_known_count(path);
    for (i32 k = -1; k < known; ++k) {
        std::string out;
        guid[0] = '\0';
        if (k >= 0 && !tlui_psx_pad_binds_known_at(path, k, guid, sizeof guid, text, sizeof text))
            std::abort();
        for (i32 i = 0; i < 24; ++i) {
            tlui_psx_pad_binds_label(path, guid, i, text, sizeof text);
            out += std::string(text) + ";";
        }
        out += std::to_string(tlui_psx_pad_binds_deadzone(path, guid)) + "|" + guid;
        blocks.push_back(out);
    }
    std::sort(blocks.begin(), blocks.end());
    std::string all;
    for (const std::string& b : blocks)
        all += b + "\n";
    return all;
}

std::string read_back(const std::string& path)
{
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = fuzz_scratch_write("input.ini", data, size);
    tlui_psx_pad_binds_init(path.c_str());
    if (tlui_psx_pad_binds_known_count(path.c_str()) > TLUI_PAD_MAX_DEVICES)
        std::abort();
    tlui_psx_pad_binds_set(path.c_str(), "fuzzpad", 6, 1, 0, 0);
    const std::string before = snapshot(path.c_str());
    tlui_psx_pad_binds_init(path.c_str());
    if (snapshot(path.c_str()) != before)
        std::abort();
    // Once loaded back, a write is a fixed point.
    const i32 custom = tlui_psx_pad_binds_name_is_custom(path.c_str(), "fuzzpad");
    const i32 deadzone = tlui_psx_pad_binds_deadzone(path.c_str(), "fuzzpad");
    tlui_psx_pad_binds_save_profile(path.c_str(), "fuzzpad", "", custom, deadzone);
    const std::string once = read_back(path);
    tlui_psx_pad_binds_save_profile(path.c_str(), "fuzzpad", "", custom, deadzone);
    if (read_back(path) != once)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

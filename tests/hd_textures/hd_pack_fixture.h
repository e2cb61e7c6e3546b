// A "Hashes.ini" pack that a test writes and opens, and a VRAM array to draw from.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hd_test_images.h"
#include "hd_textures/hashes_pack.h"
#include "hd_textures/hashes_pack_record.h"

namespace hd_test {

struct Pack {
    TempDir dir;
    HdTexturePack* pack = nullptr;

    // A pack holding one small PNG for each key name given ("1A2B3C4D-index" and the like).
    explicit Pack(const std::vector<std::string>& keys, int image_side = 2)
    {
        for (const std::string& key : keys)
            write(dir.file("pack/" + key + ".png"), png(image_side, image_side));
        open();
    }
    ~Pack() { hd_texture_pack_destroy(pack); }

    void open()
    {
        hd_texture_pack_destroy(pack);
        pack = nullptr;
        char error[256];
        EXPECT_EQ(hd_texture_pack_create(dir.file("pack").c_str(), &pack, error, sizeof error), 1) << error;
    }
};

inline std::string hex(u32 value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

}  // namespace hd_test

// Drawing the boot program's first picture at a fade level through the real renderer, as the screens'
// tests and the example mod's test do: the picture screen puts it up, the set-up builds the packets, the
// fade links the top picture at the level and the display draw sends the list to the GPU.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "gpu/gpu_regs.h"
#include "screen_packets.h"
#include "support/gpu_scene.h"
#include "upload_rows.h"

namespace fade_picture {

using namespace screen;

constexpr u32 kSetUp = 0x801CD068, kFade = 0x801CD510, kDisplayDraw = 0x801CCDB0, kDrawList = 0x801D4FEC;
constexpr u32 kPictureScreen = 0x801CE3C8, kWork = 0x801E4E60;
constexpr u32 kGp0 = 0x1F801810, kMadr2 = 0x1F8010A0, kBcr2 = 0x1F8010A4, kChcr2 = 0x1F8010A8, kDpcr = 0x1F8010F0;
constexpr int kWidth = 640, kHeight = 240;

// The picture the picture screen left in its work buffer, as the image file holds it: the palette
// block's 16 colours and the image block's 4-bit texels, the left one in the low bits.
struct Picture {
    upload::UploadRows::Area area;
    std::vector<u16> palette, pixels;

    explicit Picture(GameMachine& m)
    {
        const u32 palette_block = kWork + 8, image_block = palette_block + (m.read32(palette_block) & ~3u);
        for (u32 i = 0; i < 16; i++)
            palette.push_back(static_cast<u16>(m.cpu.read16(palette_block + 12 + 2 * i)));
        area = {m.cpu.read16(image_block + 4), m.cpu.read16(image_block + 6), m.cpu.read16(image_block + 8),
                m.cpu.read16(image_block + 10)};
        for (u32 i = 0; i < static_cast<u32>(area.w) * area.h; i++)
            pixels.push_back(static_cast<u16>(m.cpu.read16(image_block + 12 + 2 * i)));
    }
    // The colour at (x, y), 0 (see-through) off the picture.
    u16 colour(int x, int y) const
    {
        if (x >= 4 * area.w || y >= area.h)
            return 0;
        return palette[pixels[y * area.w + x / 4] >> 4 * (x & 3) & 15];
    }
};

inline u16 modulated(u16 c, u32 level)
{
    auto ch = [level](int v) { return std::min(31, static_cast<int>(v * level) >> 7); };
    return static_cast<u16>(rgb555(ch(c & 31), ch(c >> 5 & 31), ch(c >> 10 & 31)) | (c & 0x8000));
}

// The display list as the list operation leaves it, its last word leading to the first and the first to
// the end; the draw row sends it from the word it is given, as the library's queue does.
inline void prepare_list()
{
    for (u32 i = 1; i < 4; i++)
        psx_write_word(kList + 4 * i, (kList + 4 * (i - 1)) & 0xFFFFFF);
    psx_write_word(kList, 0x00FFFFFF);
    psx_write_word(kIndex, 0);
    psx_write_word(kListCurrent, kList);
}

inline void draw_row(GameMachine& m)
{
    m.replace(kDrawList, [](CPUState& cpu) {
        cpu.write32(kDpcr, cpu.read32(kDpcr) | 0x800);
        cpu.write32(kMadr2, cpu.gpr[kA0] & 0xFFFFFF);
        cpu.write32(kBcr2, 0);
        cpu.write32(kChcr2, 0x01000401);  // linked list, from RAM
        return 0u;
    });
}

// The first picture put up by the picture screen and drawn at a level the brightening reaches (a multiple
// of 8), with the pixels the unpacked picture gives at that level.
// `before_fade` runs once the machine holds the boot program, before the fade's step: where a test
// changes the program as a mod would.
inline std::vector<u16> draw_at(u32 level, std::vector<u16>& want, const std::function<void()>& before_fade = {})
{
    GameMachine m;
    HeaderRows rows(m);
    upload::PictureScreenRows uploads(m, true);
    draw_row(m);
    gpu_scene_reset(0);
    gpu_init();
    EXPECT_TRUE(m.call(kPictureScreen, {0, 0}));
    const Picture picture(m);
    EXPECT_EQ(4 * picture.area.w, kWidth) << "the picture is as wide as the top picture's sprites";
    EXPECT_EQ(picture.area.h, kHeight);
    for (u32 w : {0xE1000000u, 0xE3000000u, 0xE4000000u | (kHeight - 1) << 10 | (kWidth - 1), 0xE5000000u, 0xE6000000u})
        m.cpu.write32(kGp0, w);  // the drawing area and offset of the display record's first block
    EXPECT_TRUE(m.call(kSetUp));
    prepare_list();
    psx_write_word(kFadeCounter, 17 - level / 8);  // counter n brightens to 8 (17 - n)
    if (before_fade)
        before_fade();
    EXPECT_TRUE(m.call(kFade, {0}));
    EXPECT_TRUE(m.call(kDisplayDraw));
    EXPECT_EQ(m.calls(kDrawList).size(), 1u);
    want.assign(kWidth * kHeight, 0);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            if (u16 c = picture.colour(x, y))  // colour 0 is see-through: the cleared screen shows
                want[y * kWidth + x] = modulated(c, level);
    return vram_region(0, 0, kWidth, kHeight);
}

}  // namespace fade_picture

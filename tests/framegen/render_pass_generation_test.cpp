// Which generation is shown: the oldest valid slot, and a generation belongs to a flip when its source path
// and size agree and its origin is the flip's (drawn for the frame on screen) or moved (drawn for the
// frame after the next flip).
#include <gtest/gtest.h>

#include "framegen/render_pass_generation.h"

namespace KV_TEST_FILE {

TEST(RenderPassGeneration, TheOldestValidSlotIsChosen)
{
    const u64 orders[3] = {9, 4, 7};
    const struct {
        u32 mask;
        int oldest;
    } cases[] = {{0b111, 1}, {0b101, 2}, {0b001, 0}, {0b000, -1}, {0b1000, -1}};  // bit 3 is past the slots
    for (const auto& c : cases)
        EXPECT_EQ(render_pass_generation_oldest(c.mask, orders, 3), c.oldest) << c.mask;
}

TEST(RenderPassGeneration, AGenerationBelongsToTheFlipItWasDrawnFor)
{
    const struct {
        int flip_shown, x, y, path, w, h;
        int matches;
    } cases[] = {
        {0, 0, 0, 0, 320, 240, 1},    // the frame on screen
        {0, 0, 256, 0, 320, 240, 0},  // another origin
        {0, 0, 0, 1, 320, 240, 0},    // another source path
        {0, 0, 0, 0, 640, 240, 0},    // another width
        {0, 0, 0, 0, 320, 480, 0},    // another height
        {1, 0, 256, 0, 320, 240, 1},  // after the flip: the origin moved in y
        {1, 16, 0, 0, 320, 240, 1},   // or in x
        {1, 0, 0, 0, 320, 240, 0},    // not moved
        {1, 0, 256, 0, 640, 240, 0},  // moved, but another size
    };
    for (const auto& c : cases)
        EXPECT_EQ(render_pass_gen_flip_matches(c.flip_shown, c.x, c.y, c.path, c.w, c.h, 0, 0, 0, 320, 240), c.matches)
            << c.flip_shown << " at " << c.x << "," << c.y << " path " << c.path << " " << c.w << "x" << c.h;
}

}  // namespace KV_TEST_FILE

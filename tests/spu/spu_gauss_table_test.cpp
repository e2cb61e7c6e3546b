/*
 * Checks the 512-entry interpolation table at fixed points, then its rising order and the sum of
 * the four weights used for each of 256 fractions.
 */
#include <gtest/gtest.h>

#include "spu/spu_gauss_table.h"

namespace {

TEST(SpuGaussTable, HoldsTheConsoleAnchorValues)
{
    const s16* g = g_spu_gauss_table;
    for (int i = 0; i <= 15; i++)
        EXPECT_EQ(g[i], -1) << "entry " << i;
    for (int i = 16; i <= 22; i++)
        EXPECT_EQ(g[i], 0) << "entry " << i;
    struct Anchor {
        int index;
        int value;
    } anchors[] = {{23, 1},     {64, 39},    {128, 424},   {192, 1789},  {255, 4807},
                   {256, 4871}, {320, 9901}, {384, 15948}, {448, 21004}, {511, 22963}};
    for (const Anchor& a : anchors)
        EXPECT_EQ(g[a.index], a.value) << "entry " << a.index;
}

// For fraction 0 the weights are entries 255, 511, 256 and 0: 4807 + 22963 + 4871 - 1 = 32640, one
// below the limit.
TEST(SpuGaussTable, RisesMonotonicallyAndItsFourWeightsNeverOverflow)
{
    const s16* g = g_spu_gauss_table;
    for (int i = 1; i < 512; i++)
        ASSERT_LE(g[i - 1], g[i]) << "entry " << i;
    // The four weights of one interpolation sum to at most 32,641, so the result fits 16 bits.
    for (int i = 0; i < 256; i++)
        ASSERT_LE(g[0xFF - i] + g[0x1FF - i] + g[0x100 + i] + g[i], 32641) << "fraction " << i;
}

}  // namespace

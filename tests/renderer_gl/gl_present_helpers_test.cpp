// The present helpers on Mesa: the read-back of the render-pass rectangle at the internal scale, the
// wide surface lookup, and the colour draw that must leave the GL state as it found it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "renderer_gl/gl_api.h"
#include "renderer_gl/gl_present.h"
#include "renderer_gl/gl_present_helpers.h"
#include "renderer_gl/gl_state.h"
#include "renderer_gl/gl_surfaces.h"
#include "renderer_gl/gl_wide.h"
#include "support/gl_test_context.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"

namespace KV_TEST_FILE {

// The internal scale is 2 here, so colour read-backs have twice the width and height of the VRAM
// rectangle, while raw words stay at one per VRAM pixel.
class GlPresentHelpers : public testing::Test {
protected:
    void SetUp() override
    {
        gpu.boot();
        ASSERT_TRUE(gl_scene_start(2));
    }
    void TearDown() override
    {
        gl_test_stop();
        gpu_scene_reset();
    }
    GpuPorts gpu;
};

TEST_F(GlPresentHelpers, TheVerifyReadGrowsBothBuffersAndReadsWhatWasDrawn)
{
    gpu.gp0({0x020000F8u, gp0_xy(0, 0), gp0_xy(64, 32)});    // red
    gpu.gp0({0x02F80000u, gp0_xy(16, 16), gp0_xy(16, 16)});  // blue
    // The raw words on the card are packed from the high-resolution surface when read.
    const std::vector<u16> drawn = gl_peek_region(0, 0, 64, 32);
    // pass_verify_read takes no rectangle of its own; it reads the one set here, so this call has
    // to come first.
    pass_set_rect(0, 0, 64, 32);
    void* color = nullptr;
    void* raw = nullptr;
    // The starting capacities are far too small and the pointers are null, so both buffers have to
    // be allocated and both capacities raised.
    size_t color_cap = 16, raw_cap = 8;
    pass_verify_read(&color, &color_cap, &raw, &raw_cap);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(raw, nullptr);
    // Colour needs 64 x 2 by 32 x 2 pixels of 4 bytes, 128 x 64 x 4 = 32768. Raw needs 64 x 32
    // words of 2 bytes, 4096.
    EXPECT_EQ(color_cap, 32768u);
    EXPECT_EQ(raw_cap, 4096u);
    const u16* words = static_cast<const u16*>(raw);
    // Bit 15 is the mask bit and no part of the colour, so it is cut off before the comparison.
    // The check against the peeked region further down compares whole words, bit 15 included.
    EXPECT_EQ(words[0] & 0x7FFF, rgb555(31, 0, 0));
    EXPECT_EQ(words[20 * 64 + 20] & 0x7FFF, rgb555(0, 0, 31));
    EXPECT_EQ(std::vector<u16>(words, words + 64 * 32), drawn);
    const u8* rgba = static_cast<const u8*>(color);
    // Colour rows are at scale 2: 128 pixels a row; a 5-bit 31 is stored as 248.
    EXPECT_EQ(rgba[0], 248);
    EXPECT_EQ(rgba[2], 0);
    // VRAM pixel (20, 20), inside the blue square, lies at (40, 40) at scale 2, in a row of 128
    // pixels.
    const size_t blue = (static_cast<size_t>(40) * 128 + 40) * 4;
    EXPECT_EQ(rgba[blue], 0);
    EXPECT_EQ(rgba[blue + 2], 248);

    // A larger capacity is kept, buffer and all.
    void* big_color = std::malloc(100000);
    void* big_raw = std::malloc(9000);
    size_t big_color_cap = 100000, big_raw_cap = 9000;
    void* const kept_color = big_color;
    pass_verify_read(&big_color, &big_color_cap, &big_raw, &big_raw_cap);
    EXPECT_EQ(big_color, kept_color);
    EXPECT_EQ(big_color_cap, 100000u);
    EXPECT_EQ(big_raw_cap, 9000u);
    EXPECT_EQ(static_cast<const u16*>(big_raw)[20 * 64 + 20] & 0x7FFF, rgb555(0, 0, 31));
    std::free(color);
    std::free(raw);
    std::free(big_color);
    std::free(big_raw);
}

TEST_F(GlPresentHelpers, NoWidePictureHasNoWideFramebuffer)
{
    // The lookup is tested on invented state. The name 77 belongs to no real framebuffer, so the
    // true values are saved here and put back before TearDown stops the renderer.
    const i32 saved_w = g_gl.wide.wide_w;
    const GLuint saved_fbo = g_gl.wide.wide_fbo[0];
    const i32 saved_base = g_gl.wide.wide_base[0];
    g_gl.wide.wide_fbo[0] = 77;
    g_gl.wide.wide_base[0] = 320;
    g_gl.wide.wide_w = 0;
    // The slot does match base 320, yet with a width of 0 the answer is 0: the width decides first
    // whether there is a wide picture.
    EXPECT_EQ(pass_wide_fbo_for(320), 0u);
    g_gl.wide.wide_w = 424;
    EXPECT_EQ(pass_wide_fbo_for(320), 77u);
    EXPECT_EQ(pass_wide_fbo_for(0), 0u);
    g_gl.wide.wide_w = saved_w;
    g_gl.wide.wide_fbo[0] = saved_fbo;
    g_gl.wide.wide_base[0] = saved_base;
}

// A 2 x 2 texture drawn into a 2 x 2 target, read back as RGBA (row 0 at the bottom).
std::vector<u8> draw_into_target(GLuint tex, int flip, float gamma, int linear)
{
    // Every call makes its own target and deletes it again, so no pixel of an earlier draw can
    // pass for the result of this one. The draw goes into whichever framebuffer is bound.
    GLuint target = make_tex(GL_RGBA8, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE);
    GLuint fbo = 0;
    EXPECT_EQ(make_fbo(&fbo, target, 0), 1);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    EXPECT_EQ(openxr_color_draw(tex, 2, 2, flip, gamma, linear), 1);
    std::vector<u8> out(16);
    glReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    return out;
}

// The standard sRGB decoding curve. Both branches are used below: 10 / 255 = 0.039 falls in the
// straight part and 60 / 255 = 0.235 in the power part.
double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

TEST_F(GlPresentHelpers, TheColourDrawGivesTheTexturesPixelsAndLeavesTheStateAsFound)
{
    // Texel rows bottom-up: row 0 (10, 0.04045 * 255 ~ 10, 200), row 1 (60, 120, 250).
    const u8 texels[16] = {10, 10, 200, 255, 10, 10, 200, 255, 60, 120, 250, 255, 60, 120, 250, 255};
    GLuint tex = make_tex(GL_RGBA8, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE);
    // This uploads into the texture that make_tex has left bound. The two rows differ so that a
    // flipped picture can be told from an upright one.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);

    // Some state that must survive.
    p_glActiveTexture(GL_TEXTURE3);
    glEnable(GL_BLEND);
    // These settings are also ones that would spoil the draw if it did not set its own: the
    // viewport and the scissor could miss a 2 x 2 target, and the colour mask blocks green and
    // alpha, which the first comparison checks in all 16 bytes.
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glViewport(3, 4, 50, 60);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    GLint before[4];
    glGetIntegerv(GL_VIEWPORT, before);

    const std::vector<u8> plain = draw_into_target(tex, 0, 1.0f, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_LE(std::abs(plain[i] - texels[i]), 1) << i;
    const std::vector<u8> flipped = draw_into_target(tex, 1, 1.0f, 0);
    // Byte 0 is red in the bottom row and byte 8 is red in the top row, so after the flip they
    // have changed places: 60 and 10.
    EXPECT_LE(std::abs(flipped[0] - 60), 1);
    EXPECT_LE(std::abs(flipped[8] - 10), 1);
    const std::vector<u8> gamma = draw_into_target(tex, 0, 2.0f, 0);
    // Gamma 2 is the square root of the value: 200 / 255 = 0.784, root 0.886, times 255 is about
    // 226.
    EXPECT_LE(std::abs(gamma[2] - static_cast<int>(std::lround(std::sqrt(200 / 255.0) * 255))), 1);
    const std::vector<u8> linear = draw_into_target(tex, 0, 1.0f, 1);
    // One texel of each row is checked, in red, green and blue. Alpha is left out because the
    // curve does not apply to it.
    for (int c : {0, 1, 2, 8, 9, 10})
        EXPECT_LE(std::abs(linear[c] - static_cast<int>(std::lround(srgb_to_linear(texels[c] / 255.0) * 255))), 1) << c;

    GLint after[4], unit = 0;
    glGetIntegerv(GL_VIEWPORT, after);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(std::vector<GLint>(after, after + 4), std::vector<GLint>(before, before + 4));
    EXPECT_EQ(unit, GL_TEXTURE3);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(mask[1], GL_FALSE);
    EXPECT_EQ(mask[2], GL_TRUE);
    // The state set up by hand goes back to the GL defaults, so that nothing after this test draws
    // with half of the colour mask off.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    p_glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &tex);
}

TEST_F(GlPresentHelpers, TheNativeCopyRefusesAnIncompleteTargetAndElseGivesThePicture)
{
    ASSERT_NE(gl_test_present_window(64, 48), nullptr);
    gl_renderer_set_display_aspect(4, 3);
    show_test_display(gpu, false);
    gpu.gp0({0x020000F8u, gp0_xy(0, 0), gp0_xy(320, 240)});  // red
    // The picture has to be presented first, since the copy below takes what was presented and is
    // given no source of its own.
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);

    GLuint no_storage = 0;
    glGenTextures(1, &no_storage);
    EXPECT_EQ(openxr_copy_native(nullptr, no_storage, 4, 4), 0) << "a texture without storage is incomplete";
    glDeleteTextures(1, &no_storage);

    GLuint target = make_tex(GL_RGBA8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE);
    ASSERT_EQ(openxr_copy_native(nullptr, target, 4, 4), 1);
    GLuint fbo = 0;
    ASSERT_EQ(make_fbo(&fbo, target, 0), 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    u8 px[4] = {};
    // The 64 x 48 window is filled by a single colour, so any pixel of the 4 x 4 copy will do; (2,
    // 2) is next to its centre.
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    // Red 248 in sRGB is 240 linear; nothing else.
    EXPECT_LE(std::abs(px[0] - static_cast<int>(std::lround(srgb_to_linear(248 / 255.0) * 255))), 1);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);
    gl_test_present_window_done();
}

}  // namespace KV_TEST_FILE

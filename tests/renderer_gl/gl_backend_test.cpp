/*
 * Checks how the OpenGL back end is wired up, without drawing anything. The table test compares
 * function addresses and calls nothing through the slots, while the registration test really
 * switches the current back end and puts software back at the end.
 */
#include <gtest/gtest.h>

#include "gpu/gr_backend.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_coherence.h"
#include "renderer_gl/gl_controls.h"
#include "renderer_gl/gl_renderer.h"
#include "renderer_gl/gl_rt.h"

namespace KV_TEST_FILE {

// Both OpenGL tables, the direct one and the render thread's recording one, hand the GPU's optional
// features to the renderer's own functions: the GPU asks the table, the renderer answers as before.
TEST(GlBackendTables, BothTablesFillTheFeatureSlotsWithTheRenderersFunctions)
{
    for (const GrBackend* t : {&GL_BACKEND, &GL_RT_BACKEND}) {
        // Both tables run through the same checks, so the trace names the one a failure belongs
        // to; it lasts for one pass of the loop.
        SCOPED_TRACE(t == &GL_BACKEND ? "GL_BACKEND" : "GL_RT_BACKEND");
        EXPECT_EQ(t->texture_banks_supported, &gl_renderer_texture_banks_supported);
        EXPECT_EQ(t->select_texture_bank, &gl_renderer_select_texture_bank);
        EXPECT_EQ(t->select_texture_bank_live_clut, &gl_renderer_select_texture_bank_live_clut);
        EXPECT_EQ(t->frame_generation, &gl_renderer_frame_generation);
        EXPECT_EQ(t->fg_source, &gl_renderer_fg_source);
        EXPECT_EQ(t->note_wide_triangle_recovery, &gl_renderer_note_wide_triangle_recovery);
        EXPECT_EQ(t->pgxp_render_wanted, &gl_renderer_pgxp_render_wanted);
        EXPECT_EQ(t->projective_supported, &gl_renderer_projective_supported);
        EXPECT_EQ(t->draw_projected_triangle, &gl_renderer_draw_projected_triangle);
        EXPECT_EQ(t->leave, &gl_renderer_sync_cpu) << "leaving the card brings the CPU copy of VRAM up to date";
        EXPECT_EQ(t->enter, &gl_backend_entered) << "entering the card takes the drawing state over";
    }
}

TEST(GlBackendTables, RegistrationMakesTheOpenGlKindSelectable)
{
    gl_backend_register();
    // Capture starts after registration, so the exact comparison covers only what the switch
    // prints.
    testing::internal::CaptureStdout();
    gr_set_backend(GR_OPENGL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kivrel: renderer = opengl (opengl)\n");
    EXPECT_EQ(g_b, gl_backend_get());
    // The selection outlives this test, so software is restored for whatever runs next in the
    // process.
    gr_set_backend(GR_SOFTWARE);
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
}

}  // namespace KV_TEST_FILE

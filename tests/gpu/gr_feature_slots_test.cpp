/*
 * Checks the optional features at the end of the renderer table and the switch from one table to
 * another. Each entry of kFeatures can fill its slot with a recorder and call the matching gr_
 * function, so the same loops prove position, the answer of an empty slot, the passing of
 * arguments and that no wrapper reaches a neighbour's slot. The later tests register their own
 * OpenGL and software tables and follow the leave and enter hooks. g_b, the registrations and the
 * log are global, so the fixture clears the log before a test and resets the selection after it.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "devices/gte_precision.h"
#include "gpu/gr_backend.h"
#include "renderer_gl/gl_controls.h"
#include "renderer_sw/sw_renderer.h"

namespace KV_TEST_FILE {

// What the filled slots of a test table saw, one line a call.
std::vector<std::string> s_seen;

// The recorders are lambdas without captures, since only those convert to the table's function
// pointers; hence the shared log.
void saw(const std::string& line) { s_seen.push_back(line); }

// One optional feature of the table: its slot, how a test table fills it, the gr_ call that reaches it
// (with fixed arguments) and what that call answers and the slot sees when the slot is filled.
struct Feature {
    const char* name;
    size_t offset;
    int slot;
    void (*fill)(GrBackend& table);
    int (*ask)();
    // For a slot that returns nothing, ask answers a fixed 0 whether or not the slot is filled,
    // and the log alone tells the two cases apart.
    int filled_answer;
    const char* filled_call;
};

// Arguments differ from one another wherever two could be swapped. The log prints them in decimal:
// 0xBEEF appears as 48879 and page 0x108 as 264.
const Feature kFeatures[] = {
    {"texture banks supported", offsetof(GrBackend, texture_banks_supported), 45,
     [](GrBackend& t) {
         t.texture_banks_supported = [] {
             saw("banks supported");
             return 1;
         };
     },
     [] { return gr_texture_banks_supported(); }, 1, "banks supported"},
    {"texture bank selection", offsetof(GrBackend, select_texture_bank), 46,
     [](GrBackend& t) {
         t.select_texture_bank = [](u32 bank) {
             saw("select bank " + std::to_string(bank));
             return 1;
         };
     },
     [] { return gr_select_texture_bank(7); }, 1, "select bank 7"},
    {"texture bank selection with the live CLUT", offsetof(GrBackend, select_texture_bank_live_clut), 47,
     [](GrBackend& t) {
         t.select_texture_bank_live_clut = [](u32 bank) {
             saw("select live bank " + std::to_string(bank));
             return 1;
         };
     },
     [] { return gr_select_texture_bank_live_clut(9); }, 1, "select live bank 9"},
    {"frame generation switch", offsetof(GrBackend, frame_generation), 48,
     [](GrBackend& t) {
         t.frame_generation = [] {
             saw("frame generation");
             return 1;
         };
     },
     [] { return gr_frame_generation(); }, 1, "frame generation"},
    {"frame-generation sources", offsetof(GrBackend, fg_source), 49,
     [](GrBackend& t) {
         // Logs the third element of each array, which shows that the arrays arrive whole and that
         // xs and ys have not changed places: 3 comes from xs and 6 from ys.
         t.fg_source = [](const GteFgSource sources[3], const i32 xs[3], const i32 ys[3]) {
             saw("sources " + std::to_string(sources[2].hash) + " at " + std::to_string(xs[2]) + "," +
                 std::to_string(ys[2]));
         };
     },
     [] {
         GteFgSource sources[3] = {};
         sources[2].hash = 0xBEEF;
         const i32 xs[3] = {1, 2, 3}, ys[3] = {4, 5, 6};
         gr_fg_source(sources, xs, ys);
         return 0;
     },
     0, "sources 48879 at 3,6"},
    {"wide-triangle note", offsetof(GrBackend, note_wide_triangle_recovery), 50,
     [](GrBackend& t) { t.note_wide_triangle_recovery = [](int flag) { saw("wide " + std::to_string(flag)); }; },
     [] {
         gr_note_wide_triangle_recovery(1);
         return 0;
     },
     0, "wide 1"},
    {"PGXP depth query", offsetof(GrBackend, pgxp_render_wanted), 51,
     [](GrBackend& t) {
         t.pgxp_render_wanted = [] {
             saw("depth wanted");
             return 1;
         };
     },
     [] { return gr_pgxp_render_wanted(); }, 1, "depth wanted"},
    {"projected drawing query", offsetof(GrBackend, projective_supported), 52,
     [](GrBackend& t) {
         t.projective_supported = [] {
             saw("projective supported");
             return 1;
         };
     },
     [] { return gr_projective_supported(); }, 1, "projective supported"},
    {"projected triangle", offsetof(GrBackend, draw_projected_triangle), 53,
     [](GrBackend& t) {
         t.draw_projected_triangle = [](const GrProjectedVertex v[3], u16 page, u16 clut_x, u16 clut_y, int raw,
                                        int semi, int perspective) {
             saw("projected x2 " + std::to_string(static_cast<int>(v[2].x)) + " page " + std::to_string(page) +
                 " clut " + std::to_string(clut_x) + "," + std::to_string(clut_y) + " raw " + std::to_string(raw) +
                 " semi " + std::to_string(semi) + " perspective " + std::to_string(perspective));
             return 1;
         };
     },
     [] {
         GrProjectedVertex v[3] = {};
         v[2].x = 300;
         // The semi value of -1 must arrive as -1; a wrapper that reduced it to 0 or 1 would
         // change the logged line.
         return gr_draw_projected_triangle(v, 0x108, 256, 480, 1, -1, 1);
     },
     1, "projected x2 300 page 264 clut 256,480 raw 1 semi -1 perspective 1"},
};

class GrFeatureSlots : public testing::Test {
protected:
    void SetUp() override { s_seen.clear(); }
    void TearDown() override
    {
        // Comes first because g_b may still point at a table local to the test body that has just
        // ended. The registration follows, as tests here replace the OpenGL source, and the
        // software kind is selected last.
        g_b = &SW_BACKEND;
        gl_backend_register();
        gr_set_backend(GR_SOFTWARE);
    }
};

TEST_F(GrFeatureSlots, EachFeatureHasItsSlotAfterTheDrawingOperations)
{
    // The numbers go on from 45, directly after the 45 entries of the drawing part. The two
    // hand-over hooks come behind the last feature, at 54 and 55.
    for (const Feature& f : kFeatures)
        EXPECT_EQ(f.offset, f.slot * sizeof(void*)) << f.name;
    EXPECT_EQ(offsetof(GrBackend, leave), 54 * sizeof(void*));
    EXPECT_EQ(offsetof(GrBackend, enter), 55 * sizeof(void*));
}

TEST_F(GrFeatureSlots, AnEmptySlotAnswersAsTheSoftwareRenderer)
{
    // The software table leaves every feature empty: a table without the slot must answer what the
    // software renderer does, which is none of the features.
    GrBackend bare = SW_BACKEND;
    for (const Feature& f : kFeatures) {
        // g_b is set directly, not through gr_set_backend, so no hand-over takes place and the log
        // stays empty unless a feature slot is reached.
        g_b = &SW_BACKEND;
        EXPECT_EQ(f.ask(), 0) << f.name << " through the software table";
        g_b = &bare;
        EXPECT_EQ(f.ask(), 0) << f.name << " through a table without the slot";
    }
    EXPECT_TRUE(s_seen.empty());
}

TEST_F(GrFeatureSlots, AFilledSlotGetsTheArgumentsAndItsAnswerComesBack)
{
    for (const Feature& f : kFeatures) {
        GrBackend table = SW_BACKEND;
        f.fill(table);
        g_b = &table;
        s_seen.clear();
        EXPECT_EQ(f.ask(), f.filled_answer) << f.name;
        // Compares the whole log, so a wrapper that called its slot twice would fail as well.
        EXPECT_EQ(s_seen, std::vector<std::string>{f.filled_call}) << f.name;
        // Each wrapper reaches its own slot: a table that fills every other feature answers none here.
        GrBackend others = SW_BACKEND;
        // The reverse of the check above. With two wrappers crossed, the call would find a filled
        // slot here and both answer and log something.
        for (const Feature& o : kFeatures)
            if (&o != &f)
                o.fill(others);
        g_b = &others;
        s_seen.clear();
        EXPECT_EQ(f.ask(), 0) << f.name << " with only the other slots filled";
        EXPECT_TRUE(s_seen.empty()) << f.name << " reached " << (s_seen.empty() ? "" : s_seen[0]);
    }
}

// ---- registration and the hand-over between kinds ----

GrBackend s_card;

const GrBackend* card_source() { return &s_card; }

TEST_F(GrFeatureSlots, ChangingKindLeavesTheOldTableAndEntersTheNewOnceEach)
{
    s_card = SW_BACKEND;
    s_card.name = "card";
    // The hooks log their calls, so the test sees the hand-over itself and not merely the final
    // pointer.
    s_card.leave = [] { saw("card leave"); };
    s_card.enter = [] { saw("card enter"); };
    gr_set_opengl_backend(card_source);
    testing::internal::CaptureStdout();
    gr_set_backend(GR_OPENGL);
    gr_set_backend(GR_OPENGL);  // the same kind again: no hand-over
    gr_refresh_backend();
    // Three calls print two lines, yet the log below has a single "card enter": naming the
    // renderer again is not a hand-over.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "kivrel: renderer = opengl (card)\nkivrel: renderer = opengl (card)\n");
    EXPECT_EQ(g_b, &s_card);
    EXPECT_EQ(s_seen, std::vector<std::string>{"card enter"});
    // The old table's leave runs on the way out. The software table adds nothing to the log, so
    // the exact list also shows that the card was not entered a second time.
    gr_set_backend(GR_SOFTWARE);
    EXPECT_EQ(s_seen, (std::vector<std::string>{"card enter", "card leave"}));
    EXPECT_EQ(g_b, &SW_BACKEND);
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
}

TEST_F(GrFeatureSlots, WithoutAnOpenGlSourceTheRequestFallsBackToSoftware)
{
    // Without a source there is no table to ask for, so the request ends like that for any
    // unavailable renderer: one line on standard error and the software kind in force.
    gr_set_opengl_backend(nullptr);
    testing::internal::CaptureStderr();
    gr_set_backend(GR_OPENGL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kivrel: renderer = opengl requested but unavailable — falling back to software\n");
    EXPECT_EQ(g_b, &SW_BACKEND);
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    gr_refresh_backend();
    EXPECT_EQ(g_b, &SW_BACKEND) << "a refresh without a source keeps the table";
}

TEST_F(GrFeatureSlots, RegisteringTheSoftwareTableReplacesItOnlyWhileItIsTheActiveOne)
{
    GrBackend other = SW_BACKEND;
    gr_set_software_backend(&other);
    EXPECT_EQ(g_b, &other) << "software active: the new software table is drawn with at once";
    // Overwriting the whole table also drops logging hooks that an earlier test may have left in
    // it.
    s_card = SW_BACKEND;
    gr_set_opengl_backend(card_source);
    // Captured just to keep the selection line out of the test output; its text is checked
    // elsewhere.
    testing::internal::CaptureStdout();
    gr_set_backend(GR_OPENGL);
    testing::internal::GetCapturedStdout();
    // Also needed for the tests that follow: TearDown does not call gr_set_software_backend, and
    // without this line the registered software table would be the local one above, which ends
    // with this test.
    gr_set_software_backend(&SW_BACKEND);
    EXPECT_EQ(g_b, &s_card) << "another kind active: its table stays";
    gr_set_backend(GR_SOFTWARE);
    EXPECT_EQ(g_b, &SW_BACKEND) << "the fallback is the software table registered last";
}

}  // namespace KV_TEST_FILE

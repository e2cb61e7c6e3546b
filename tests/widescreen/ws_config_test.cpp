// Widescreen arithmetic: the margin and offset every widescreen step derives from, the hooks that widen
// a game's culls with them, the aspect cone, the backdrop values and the native 4:3 fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psx_memory_map.h"
#include "support/gpu_ports.h"
#include "support/scoped_env.h"
#include "support/widescreen_reset.h"
#include "widescreen/ws_auto_cull.h"
#include "widescreen/ws_cone_sites.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_cull_sites.h"
#include "widescreen/ws_scene.h"

namespace {

// The fixture boots a GPU with a 320-pixel display, resets the global widescreen state and
// supplies a frame counter starting at 100. Tests choose an aspect and a mode (0 off, 1 squash, 2
// native-wide), set up gameplay or site tables, and call the hooks as guest code would reach them.
// Several answers depend on the scene as well as on the aspect, so helpers establish gameplay
// before a margin is expected. Site tables and cone memory are global too and are cleared again in
// TearDown.
class Widescreen : public testing::Test {
protected:
    void SetUp() override
    {
        gpu.boot();
        widescreen_reset(&frame);
        display(1);
    }
    void TearDown() override { widescreen_reset(); }

    // A display of hres code 0 (256), 1 (320) or 3 (640) over the full horizontal range.
    void display(u32 hres) const
    {
        gpu.gp1(0x08000000 | hres);
        gpu.gp1(0x06C60260);
        gpu.gp1(0x07040010);
        gpu.gp1(0x03000000);
    }
    // Gameplay for the scene rules: the gate word at 0x1000 holds the one gameplay value.
    void gameplay(bool on) const
    {
        // The value is static because its address is handed to the gate and must stay valid after
        // this helper returns.
        static const u32 value = 7;
        psx_store_le32(ram + 0x1000, on ? value : 0);
        gpu_ws_set_gameplay_state_gate(0x80001000, &value, 1);
    }

    // A gameplay scene that is always widened, so squash mode has its margin.
    void widened() const
    {
        gameplay(true);
        gpu_ws_set_full_2d(1);
    }

    GpuPorts gpu;
    u64 frame = 100;
};

TEST_F(Widescreen, MarginFollowsTheSquashRatioTheDisplayWidthAndTheGuard)
{
    widened();
    struct Case {
        u32 hres;
        int guard, margin, margin_320;
    };
    // At 3/4 the picture gains a third of its width, half on each side: 256 gives 42.67, rounded
    // to 43, 320 gives 53.33, rounded to 53, and 640 gives 106.67, rounded to 107. The second
    // margin is the same distance in 320-pixel units, so 107 of 640 becomes 54. A guard of 300 is
    // capped at 256 before it is added.
    for (const Case& c : {Case{0, 0, 43, 54}, Case{1, 0, 53, 53}, Case{3, 0, 107, 54}, Case{1, 300, 53 + 256, 309},
                          Case{1, -5, 53, 53}}) {
        display(c.hres);
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_cull_guard_pixels(c.guard);
        EXPECT_EQ(ws_xnum, 3);
        EXPECT_EQ(ws_xden, 4);
        EXPECT_EQ(psx_ws_x_margin(), c.margin) << "hres " << c.hres << " guard " << c.guard;
        EXPECT_EQ(psx_ws_x_margin_320(), c.margin_320) << "hres " << c.hres << " guard " << c.guard;
    }
    EXPECT_EQ(ws_cull_guard_pixels, 0) << "-5 is stored as 0";
    gpu_ws_set_cull_guard_pixels(300);
    EXPECT_EQ(ws_cull_guard_pixels, 256);
    gpu_ws_set_activation_guard_pixels(9);
    // The activation guard comes on top of the cull guard: 53 + 256 + 9 = 318.
    EXPECT_EQ(psx_ws_activation_margin(), 256 + 53 + 9);

    gpu_ws_configure(0, 0, 0, 0, 1);
    EXPECT_EQ(ws_xnum, ws_xden) << "0:0 configures 4:3";
    EXPECT_EQ(psx_ws_x_margin(), 0);
    // Both guards are still set here, yet they add nothing when the picture is not widened.
    EXPECT_EQ(psx_ws_activation_margin(), 0);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_x_margin(), 0) << "an override of 0 holds even in native-wide mode";
}

TEST_F(Widescreen, NativeWideOffsetAndPresentedWidth)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    // At 240 lines, 16:9 is about 426.67 pixels wide, 53.33 more than 320 on each side, kept as
    // 53.
    EXPECT_EQ(ws_nw_configured_offset(), 53);
    EXPECT_EQ(psx_ws_x_margin(), 53) << "the margin is the offset in native-wide mode";
    gpu_ws_configure(21, 9, 0, 0, 2);
    // 240 * 21 / 9 = 560, and (560 - 320) / 2 = 120.
    EXPECT_EQ(ws_nw_configured_offset(), 120);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_nw_configured_offset(), 0) << "no wide surface when squashing";
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_netplay_local_viewport(1, 0);
    gpu.gp1(0x08000003);  // 640 wide: two 320 halves
    EXPECT_FALSE(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr)) << "no split screen seen yet";
}

// Every hook gives the guest's own answer at M = 0 and the widened one at M = 53.
TEST_F(Widescreen, HooksAtNoMarginAndAt53)
{
    widened();
    // The lambdas capture nothing, so they fit a plain function pointer, and results are cast to
    // u32 so that signed answers and addresses share one column.
    struct Case {
        const char* name;
        u32 (*hook)();
        u32 at_0, at_53;
    };
    // Upper bounds grow by M, so 360 passes against 373, and lower bounds drop by M, so -10 is no
    // longer below the edge. The unsigned range test moves both ends: 372 + 53 = 425 is below 320
    // + 106 = 426, while 373 + 53 = 426 is not. Depth and plane values follow the ratio instead:
    // 1000 * 4 / 3 = 1333 and 4096 * 3 / 4 = 3072. In the sxy folds, 0xFFF0 is x -16, inside the
    // margin, so its sign bit drops out; 0x8000 is far outside and keeps it.
    const Case cases[] = {
        {"slti(5, 10)", [] { return u32(psx_ws_cull_slti(5, 10)); }, 1, 1},
        {"slti(360, 320)", [] { return u32(psx_ws_cull_slti(360, 320)); }, 0, 1},
        {"slti_lower(-10, 0)", [] { return u32(psx_ws_cull_slti_lower(u32(-10), 0)); }, 1, 0},
        {"sltiu(-20, 320)", [] { return u32(psx_ws_cull_sltiu(u32(-20), 320)); }, 0, 1},
        {"sltiu(372, 320)", [] { return u32(psx_ws_cull_sltiu(372, 320)); }, 0, 1},
        {"sltiu(373, 320)", [] { return u32(psx_ws_cull_sltiu(373, 320)); }, 0, 0},
        {"sltu_band(-200, 320)", [] { return u32(psx_ws_cull_sltu_band(u32(-200), 320)); }, 0, 1},
        {"vxrange(350, 320)", [] { return u32(psx_ws_cull_vxrange(350, 320)); }, 0, 1},
        {"bltz(-1)", [] { return u32(psx_ws_cull_bltz(u32(-1))); }, 1, 0},
        {"bltz(-40)", [] { return u32(psx_ws_cull_bltz(u32(-40))); }, 1, 0},
        {"bgez(-40)", [] { return u32(psx_ws_cull_bgez(u32(-40))); }, 0, 1},
        {"bltz_hi(-40 << 16)", [] { return u32(psx_ws_cull_bltz_hi(u32(-40) << 16)); }, 1, 0},
        {"lui_hi(0xFFFF)", [] { return psx_ws_cull_lui_hi(0xFFFF); }, 0xFFFF0000, u32(-54) << 16},
        {"lui_hi(0x0140)", [] { return psx_ws_cull_lui_hi(0x0140); }, 0x01400000, u32(320 + 53) << 16},
        {"screen_x_bound(-160)", [] { return psx_ws_screen_x_bound(u32(-160)); }, u32(-160), u32(-213)},
        {"player_x_bound(320)", [] { return psx_ws_player_x_bound(320); }, 320, 426},
        {"clip_edge_x(0, 320)", [] { return psx_ws_clip_edge_x(0, 320); }, 0, u32(-53)},
        {"clip_edge_x(320, 320)", [] { return psx_ws_clip_edge_x(320, 320); }, 320, 373},
        {"xclip_bound(319)", [] { return psx_ws_xclip_bound(319); }, 319, 0x7FFFFFFF},
        {"depth_bound(1000)", [] { return psx_ws_depth_bound(1000); }, 1000, 1333},
        {"plane_nx(4096)", [] { return psx_ws_plane_nx(4096); }, 4096, 3072},
        {"masked_reject(6, 1)", [] { return u32(psx_ws_masked_reject(6, 1)); }, 1, 0},
        {"keep_result(1, 0)", [] { return u32(psx_ws_cull_keep_result(1, 0)); }, 1, 0},
        {"sxy_and(0x8010, 0xFFF0)", [] { return psx_ws_cull_sxy_and(0x8010, 0xFFF0); }, 0x8010, 0x0010},
        {"sxy_and(0x8010, 0x8000)", [] { return psx_ws_cull_sxy_and(0x8010, 0x8000); }, 0x8000, 0x8000},
        {"scale(160, 160)", [] { return u32(psx_ws_cull_scale(160, 160)); }, 160, 213},
    };
    // M = 0 comes from mode 0 and M = 53 from squash mode, with the aspect unchanged, so both
    // columns run against the same scene.
    for (int m : {0, 53}) {
        gpu_ws_configure(16, 9, 0, 0, m ? 1 : 0);
        ASSERT_EQ(psx_ws_x_margin(), m);
        for (const Case& c : cases)
            EXPECT_EQ(c.hook(), m ? c.at_53 : c.at_0) << c.name << " at M = " << m;
    }
    EXPECT_EQ(psx_ws_widen_angle_q12(0, 53), 0);
    // 4096 units make a full turn, so the result is held one unit below a right angle, 1024.
    EXPECT_EQ(psx_ws_widen_angle_q12(2000, 53), 1023);
    EXPECT_EQ(psx_ws_widen_angle_q12(512, 0), 512);
    EXPECT_EQ(psx_ws_widen_angle_q12(512, 53), 604) << "45 degrees widened by 213/160 in tangent";
}

TEST_F(Widescreen, AddressSetsSortMaskAndCapWithOneMessage)
{
    std::vector<u32> sites;
    // The list is built in descending order so that list order and address order differ. The cap
    // counts in list order: the highest address comes first and is kept.
    for (u32 i = 0; i < 300; ++i)
        sites.push_back(0x80020000 + 4 * (299 - i));
    sites.push_back(0xA0020000);  // a KSEG1 alias of a listed site
    testing::internal::CaptureStderr();
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(sites.data(), static_cast<int>(sites.size())), 256);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[widescreen] screen_x_sites: 301 sites exceed the interpreter cap of 256; sites past the cap stay "
                   "vanilla in interpreted code\n");
    EXPECT_TRUE(psx_ws_is_cull_screen_x_site(0x00020000 + 4 * 299)) << "the first listed, as KUSEG";
    EXPECT_TRUE(psx_ws_is_cull_screen_x_site(0xA0020000 + 4 * 299)) << "and as KSEG1";
    // Offset 4 * 40 belongs to list entry 299 - 40 = 259, beyond the 256 entries that are kept.
    EXPECT_FALSE(psx_ws_is_cull_screen_x_site(0x80020000 + 4 * 40)) << "past the cap stays vanilla";

    const u32 twice[] = {0x80030000, 0x00030000, 0x80030004};
    // The segment bits are masked off before duplicates are dropped, so the first two addresses
    // are one site and the third is the second.
    EXPECT_EQ(gpu_ws_set_negsub_cull_sites(twice, 3), 2) << "aliases collapse to one entry";
}

TEST_F(Widescreen, SiteEvaluatorsMatchAddressAndWord)
{
    widened();
    gpu_ws_configure(16, 9, 0, 0, 1);
    // The word is SLT v0, a0, a1, and the table lists it with operand 0 and a half width of 160.
    // The lookups below use a KUSEG address for a site listed in KSEG0.
    const u32 addr[] = {0x80040000}, slt[] = {0x0085102A}, half[] = {160}, operand[] = {0};
    gpu_ws_set_cull_scale_sites(addr, slt, operand, half, 1);
    // The preset 9 is neither possible compare result, so the check below proves that the
    // evaluator wrote its answer.
    u32 out = 9;
    EXPECT_TRUE(psx_ws_cull_scale_site(0x00040000, 0x0085102A, 200, 210, &out));
    EXPECT_EQ(out, 0u) << "200 scaled to 266 is no longer below 210";
    EXPECT_FALSE(psx_ws_cull_scale_site(0x80040000, 0x0085102B, 200, 210, &out)) << "another word: not listed";

    // Three ANDs gather the sign bits of a triangle's vertices in v0, and the consumer is a BEQ on
    // v0. The register list names the vertex register of each AND, and a triangle leaves the
    // fourth entry at 0.
    const u32 sxy_counts[] = {3}, folds[] = {0x80050000, 0x80050004, 0x80050008, 0},
              words[] = {0x00861024, 0x00471024, 0x00481024, 0}, regs[] = {4, 7, 8, 0}, consumer[] = {0x8005000C},
              consumer_word[] = {0x10400003};
    gpu_ws_set_sxy_cull_sites(sxy_counts, folds, words, regs, consumer, consumer_word, 1);
    // The reader captures nothing and so needs static memory. It is called with addresses stripped
    // of their segment bits, hence the base 0x00050000.
    static u32 memory[4];
    memory[0] = 0x00861024;
    memory[1] = 0x00471024;
    memory[2] = 0x00481024;
    memory[3] = 0x10400003;
    auto reader = [](u32 a) { return memory[(a - 0x00050000) / 4]; };
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80050004, 0x00471024, reader), 7);
    // BEQ becomes BNE. The AND being asked about is unchanged, but a group counts only while its
    // consumer still matches as well.
    memory[3] = 0x14400003;
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80050004, 0x00471024, reader), 0) << "a consumer that changed";
}

// The interpreter asks the site tables at every instruction of their kinds, through a filter in front of
// them: every site of a full table of each kind is still found, in any spelling, an address beside them is
// not, and a table set again forgets its old sites and finds its new ones.
TEST_F(Widescreen, EveryTableFindsEachOfItsSitesAndForgetsReplacedOnes)
{
    widened();
    gpu_ws_configure(16, 9, 0, 0, 1);  // a margin, which the masked reject needs to answer otherwise
    // The setters below are captureless lambdas, so the arrays they pass on have to be static.
    static u32 sites[256], words[256], ones[256];
    auto fill = [](u32 base) {
        for (u32 i = 0; i < 256; ++i) {
            sites[i] = base + 8 * i;  // every other word, so the word beside each holds none
            words[i] = 0x0085102A;
            ones[i] = 1;
        }
    };
    // A kind pairs a setter with a probe that is nonzero on a hit. The masked reject has no yes or
    // no answer of its own: it gets 7 as the guest's result, and a miss hands that 7 back.
    const struct {
        const char* name;
        void (*set)();
        int (*found)(u32 address);
    } kinds[] = {
        {"screen x", [] { gpu_ws_set_cull_screen_x_sites(sites, 256); }, psx_ws_is_cull_screen_x_site},
        {"bias lower", [] { gpu_ws_set_bias_lower_cull_sites(sites, 256); }, psx_ws_is_cull_bias_lower_site},
        {"branch keep", [] { gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, sites, 256); },
         psx_ws_is_cull_branch_keep_site},
        {"packed x", [] { gpu_ws_set_packed_x_sites(sites, words, 256); },
         [](u32 a) {
             u32 out = 0;
             return psx_ws_cull_packed_x_site(a, 0x0085102A, 1, 2, &out);
         }},
        {"masked reject", [] { gpu_ws_set_masked_reject_sites(sites, words, ones, 256); },
         [](u32 a) { return static_cast<int>(psx_ws_masked_reject_site(a, 0x0085102A, 0, 7) != 7); }},
        {"angle", [] { gpu_ws_set_angle_sites(sites, words, 256); },
         [](u32 a) {
             u32 out = 0;
             return psx_ws_angle_site(a, 0x0085102A, &out);
         }},
        {"signed x bound", [] { gpu_ws_set_signed_x_bound_sites(sites, words, 64); },
         [](u32 a) { return psx_ws_is_signed_x_bound_site(a, 0x0085102A); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // The signed bound table is filled with 64 sites, a quarter of what the others take.
        const u32 count = std::string(kind.name) == "signed x bound" ? 64 : 256;
        // The second base replaces the first set, so old sites are looked for on the second round
        // alone; on the first round those addresses are the current ones.
        for (u32 base : {0x80180000u, 0x80024000u}) {
            fill(base);
            kind.set();
            int found = 0, beside = 0, old = 0;
            for (u32 i = 0; i < count; ++i) {
                found += kind.found(sites[i]) != 0;
                // The same site is asked for again as a KSEG1 address, which is why a full table
                // scores twice its count.
                found += kind.found((sites[i] & 0x1FFFFFFF) | 0xA0000000) != 0;
                beside += kind.found(sites[i] + 4) != 0;
                old += base == 0x80024000u && kind.found(0x80180000u + 8 * i) != 0;
            }
            EXPECT_EQ(found, static_cast<int>(2 * count)) << std::hex << base;
            EXPECT_EQ(beside, 0);
            EXPECT_EQ(old, 0) << "the table set before";
        }
    }
}

// The interpreter runs a word on a page that holds no site of any table without asking the tables: each
// kind of table marks the page of its site (in any segment's spelling) and no other, and a table set empty
// again clears its page.
TEST_F(Widescreen, EveryTableMarksThePageOfItsSites)
{
    // The last list holds a BLEZ because the nclip setters end the process on a word that is not a
    // sign branch.
    static const u32 site[] = {0x80183008}, word[] = {0x0085102A}, one[] = {1}, blez[] = {0x18800003};
    // A group of the sxy fold is four words of each list (a triangle leaves its fourth unused).
    static const u32 fold[] = {0x80183008, 0x80183010, 0x80183018, 0}, three[] = {3}, regs[] = {2, 3, 4, 0};
    static const u32 fold_words[] = {0x0085102A, 0x0085102A, 0x0085102A, 0};
    // The consumer lies on the same page as the three folds, so the whole group should mark a
    // single page.
    static const u32 consumer[] = {0x80183020}, consumer_word[] = {0x00471024};
    const struct {
        const char* name;
        void (*set)();
    } kinds[] = {
        {"screen x", [] { gpu_ws_set_cull_screen_x_sites(site, 1); }},
        {"slti lower", [] { gpu_ws_set_slti_lower_cull_sites(site, 1); }},
        {"negsub", [] { gpu_ws_set_negsub_cull_sites(site, 1); }},
        {"vxrange", [] { gpu_ws_set_vxrange_cull_sites(site, 1); }},
        {"depth", [] { gpu_ws_set_depth_cull_sites(site, 1); }},
        {"plane nx", [] { gpu_ws_set_plane_nx_sites(site, 1); }},
        {"xclip load", [] { gpu_ws_set_xclip_load_sites(site, 1); }},
        {"bias lower", [] { gpu_ws_set_bias_lower_cull_sites(site, 1); }},
        {"bias", [] { gpu_ws_set_explicit_cull_sites(site, 1, nullptr, 0, nullptr, 0); }},
        {"slti", [] { gpu_ws_set_explicit_cull_sites(nullptr, 0, site, 1, nullptr, 0); }},
        {"range", [] { gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, site, 1); }},
        {"bltz", [] { gpu_ws_set_branch_cull_sites(site, 1, nullptr, 0, nullptr, 0); }},
        {"bgez", [] { gpu_ws_set_branch_cull_sites(nullptr, 0, site, 1, nullptr, 0); }},
        {"branch keep", [] { gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, site, 1); }},
        {"clip edge", [] { gpu_ws_set_clip_edge_x_load_sites(site, 1, 320); }},
        {"masked reject", [] { gpu_ws_set_masked_reject_sites(site, word, one, 1); }},
        {"packed x", [] { gpu_ws_set_packed_x_sites(site, word, 1); }},
        {"keep", [] { gpu_ws_set_cull_keep_sites(site, word, one, 1); }},
        {"scale", [] { gpu_ws_set_cull_scale_sites(site, word, one, one, 1); }},
        {"angle", [] { gpu_ws_set_angle_sites(site, word, 1); }},
        {"signed x bound", [] { gpu_ws_set_signed_x_bound_sites(site, word, 1); }},
        {"sxy fold", [] { gpu_ws_set_sxy_cull_sites(three, fold, fold_words, regs, consumer, consumer_word, 1); }},
        {"nclip zero", [] { psx_mod_set_native_wide_nclip_zero_sites(site, blez, 1); }},
        {"nclip", [] { psx_mod_set_native_wide_nclip_sites(site, blez, 1); }},
        {"aspect cone",
         [] {
             gpu_ws_set_aspect_cone(site, word, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr, 0,
                                    0, 0, nullptr, nullptr, nullptr);
         }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // The page marks serve the tables of all kinds together, so a table left from the round
        // before would hide a setter that marks nothing.
        widescreen_reset();
        ASSERT_FALSE(ws_page_may_hold_site(0x80183008)) << "no table holds a site";
        kind.set();
        // These four addresses pin the page down to 4 KB: the last word of 0x80183000 to
        // 0x80183FFF and its first are inside, the words just before and after are outside.
        EXPECT_TRUE(ws_page_may_hold_site(0x80183FFC)) << "the page of the site";
        EXPECT_TRUE(ws_page_may_hold_site(0x00183000)) << "the same page in another segment";
        EXPECT_FALSE(ws_page_may_hold_site(0x80182FFC)) << "the page before";
        EXPECT_FALSE(ws_page_may_hold_site(0x80184000)) << "the page after";
    }
    widescreen_reset();
    EXPECT_FALSE(ws_page_may_hold_site(0x80183008)) << "the tables set empty again";
}

TEST_F(Widescreen, NclipSettersEndTheProcessOnABadWord)
{
    const u32 addr[] = {0x80060000}, bad[] = {0x24020001};
    // The death check runs the call in a child process, so the tables of this process stay as they
    // were. The word is ADDIU v0, zero, 1, which is no branch.
    EXPECT_DEATH(psx_mod_set_native_wide_nclip_sites(addr, bad, 1),
                 "kivrel: psx_mod_set_native_wide_nclip_sites: expected word is not BLTZ/BGEZ/BLEZ/BGTZ: 0x24020001");
    // The arrays hold one entry, so the count of 257 has to be refused before the entries are
    // read.
    EXPECT_DEATH(gpu_ws_set_masked_reject_sites(addr, bad, bad, 257), "kivrel: invalid masked reject site count 257");
}

TEST_F(Widescreen, AspectConeKeepsRejectsAndRemembers)
{
    widened();
    // Forward along +Z at 0x2000; object records at 0x3000 with their type byte at +4; queue count at 0x2100.
    psx_store_le32(ram + 0x2000, 0x10000000);  // x 0, z 4096
    psx_store_le32(ram + 0x2004, 0);
    // The word is SLTI at, v0, 724. With 1024 as one, 724 is the cosine of 45 degrees, so the
    // guest's cone reaches x 100 at a distance of 100.
    const u32 addr[] = {0x80070000, 0x80070004}, word[] = {0x284102D4, 0x284102D4};
    const s32 cosine[] = {724, 724};
    // The first site is guarded and the second is not. Type 3 belongs to queue 0, whose count is
    // at 0x2100 and whose capacity is 4, one of them held in reserve.
    const u32 guards[] = {1, 0}, offsets[] = {0, 2, 4}, counts[] = {0x80002100, 0, 0}, caps[] = {4, 1, 1},
              masks[] = {1u << 3, 0, 0};
    gpu_ws_set_aspect_cone(addr, word, cosine, nullptr, nullptr, nullptr, nullptr, guards, 2, 0x80002000, offsets, 4,
                           16, 1, counts, caps, masks);
    ram[0x3044] = ram[0x3084] = 3;  // object type 3: queue 0
    // The object lies x to the side and 100 ahead, so x / 100 is the tangent compared with the
    // cone's edge.
    auto result = [](u32 site, u32 guest, u32 object, s32 x) {
        return psx_ws_aspect_cone_result(site, guest, object, x, 100, 0);
    };

    EXPECT_EQ(result(0x80070000, 1, 0x80003000, 120), 1u) << "off: the guest's answer";
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(result(0x80070000, 0, 0x80003000, 0), 0u) << "a vanilla keep";
    // The edge widens from tangent 1 to 213 / 160, about 1.33, so 1.2 is now inside and the 1.4 of
    // the next call is outside. That call uses another object, because being visible once changes
    // later answers for the same one.
    EXPECT_EQ(result(0x80070000, 1, 0x80003000, 120), 0u) << "inside the widened cone: a visible keep";
    EXPECT_EQ(result(0x80070000, 1, 0x800030C0, 140), 1u) << "outside, never visible: rejected";

    // The guard widens the margin to 93; the cone without it (53) is the inner one, the rest the guard zone.
    gpu_ws_set_cull_guard_pixels(40);
    // With a margin of 93 the edge is 253 / 160, about 1.58, so 1.45 lies in the guard zone,
    // between the visible edge at 1.33 and the outer one.
    EXPECT_EQ(result(0x80070000, 1, 0x80003040, 145), 0u) << "the guard zone with room in the queue";
    psx_store_le32(ram + 0x2100, 3);  // count 3 = capacity 4 - reserve 1
    EXPECT_EQ(result(0x80070000, 1, 0x80003080, 145), 1u) << "the guard zone with a full queue";
    EXPECT_EQ(result(0x80070004, 1, 0x80003080, 145), 0u) << "the same object at an unguarded site";

    gpu_ws_set_cull_guard_pixels(0);
    frame = 200;
    EXPECT_EQ(result(0x80070000, 1, 0x80003100, 120), 0u) << "visible";
    // 1.38 is just past the visible edge at 1.33. The object passes because it was visible a
    // moment ago, while the object in the next call has no such history.
    EXPECT_EQ(result(0x80070000, 1, 0x80003100, 138), 0u) << "just outside, within the hysteresis: kept";
    EXPECT_EQ(result(0x80070000, 1, 0x80003140, 138), 1u) << "the same spot without having been visible";

    u64 c[8];
    u32 high[3];
    ws_aspect_cone_counters(c, high);
    // The seven counters checked here add up to 10, one for each of the ten calls above, so no
    // call is counted twice or missed.
    EXPECT_EQ(c[1], 1u) << "one 4:3 identity";
    EXPECT_EQ(c[2], 1u);
    EXPECT_EQ(c[3], 2u);
    EXPECT_EQ(c[4], 2u);
    EXPECT_EQ(c[5], 1u);
    EXPECT_EQ(c[6], 2u);
    EXPECT_EQ(c[7], 1u);
    // The highest fill seen in queue 0 is the count of 3 stored above.
    EXPECT_EQ(high[0], 3u);
}

TEST_F(Widescreen, AspectConeNinthObjectOfOneSlotReplacesTheLeastRecentlySeen)
{
    widened();
    psx_store_le32(ram + 0x2000, 0x10000000);
    const u32 addr[] = {0x80070000}, word[] = {0x284102D4};
    const s32 cosine[] = {724};
    gpu_ws_set_aspect_cone(addr, word, cosine, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0x80002000, nullptr, 0,
                           64, 0, nullptr, nullptr, nullptr);
    gpu_ws_configure(16, 9, 0, 0, 1);
    // Objects 2048 bytes apart share a start slot: (object >> 2) * 433 differs by a multiple of 512.
    auto object = [](int i) { return 0x80004000u + 2048u * static_cast<u32>(i); };
    for (int i = 0; i < 8; ++i) {
        // The frames 300 to 307 give the objects distinct ages, with object 0 the oldest.
        frame = 300 + static_cast<u64>(i);
        ASSERT_EQ(psx_ws_aspect_cone_result(0x80070000, 1, object(i), 120, 100, 0), 0u);
    }
    frame = 310;
    psx_ws_aspect_cone_result(0x80070000, 1, object(8), 0, 100, 0);  // takes the slot of object 0
    // At tangent 1.5 both objects are past the visible edge, so the answer depends on remembered
    // visibility alone.
    EXPECT_EQ(psx_ws_aspect_cone_result(0x80070000, 1, object(1), 150, 100, 0), 0u)
        << "object 1 kept its memory: within the hysteresis";
    EXPECT_EQ(psx_ws_aspect_cone_result(0x80070000, 1, object(0), 150, 100, 0), 1u)
        << "object 0 lost its memory to the ninth";
}

TEST_F(Widescreen, BackdropShiftAndStores)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gameplay(true);
    // Gameplay and a fresh overhang together keep the frame wide; the assertion below confirms it
    // before the shifts are checked.
    ws_sust_ovh_stamp = static_cast<i32>(frame);
    gpu_ws_set_auto_hooks(0, 1);
    gpu_ws_set_adaptive_backdrop_preload(1);
    ASSERT_FALSE(gpu_ws_present_native_43());
    // The sign of the last argument does not change the size of the shift, 106; the middle one
    // picks the direction. 100 + 106 = 206, 100 - 106 would be -6, and 32760 + 106 would pass the
    // signed 16-bit limit.
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, -640), 206u) << "shift ceil(53 * 640 / 320) = 106";
    EXPECT_EQ(psx_ws_backdrop_value(100, 0, -640), 0u) << "clamped at 0";
    EXPECT_EQ(psx_ws_backdrop_value(32760, 1, 640), 32767u) << "clamped at 32767";
    EXPECT_EQ(psx_ws_backdrop_x(0), u32(-53));
    EXPECT_EQ(psx_ws_backdrop_x(320), 373u);
    gpu_ws_configure(16, 9, 0, 0, 1);
    // Squashing moves x toward the centre at 160: 160 + (0 - 160) * 3 / 4 = 40.
    EXPECT_EQ(psx_ws_backdrop_x(0), 40u) << "squash 3/4 about the centre";

    char json[4096];
    const int n = psx_ws_backdrop_ring_json(json, sizeof json);
    const std::string text(json, static_cast<size_t>(n));
    // The ring keeps the value before and after the shift, so the call clamped at 32767 can be
    // found by both numbers.
    EXPECT_NE(text.find("\"o\":32760,\"fin\":32767"), std::string::npos) << text;
    EXPECT_EQ(text.back(), ']');
}

TEST_F(Widescreen, DetectorsFindScreenCulls)
{
    const u32 width_and_height[] = {0x2C480140, 0x00000000, 0x286900F1};  // SLTIU t0, v0, 320; SLTI t1, v1, 241
    // The compares are against 320 and 241, a width and a height. With the count cut to 2 the
    // height compare is left out and the function no longer qualifies.
    EXPECT_TRUE(psx_ws_func_has_screen_cull(width_and_height, 3));
    EXPECT_FALSE(psx_ws_func_has_screen_cull(width_and_height, 2)) << "width compares alone";
    // ADDU v0, a0, a1; BLTZ v0; nop; SUBU v1, a0, a1; SLTIU v1, v1, 321
    const u32 sum[] = {0x00851021, 0x04400010, 0, 0x00851823, 0x2C630141};
    // The index points at the BLTZ. It counts as a cull because the sum it tests is paired with a
    // difference of the same two registers, compared against 321.
    EXPECT_TRUE(psx_ws_cull_bltz_at(sum, 5, 1));
    // The SUBU now reads a2 in place of a0, so sum and difference no longer describe the same
    // pair.
    const u32 other[] = {0x00851021, 0x04400010, 0, 0x00C51823, 0x2C630141};
    EXPECT_FALSE(psx_ws_cull_bltz_at(other, 5, 1)) << "a SUBU of other registers";
}

// ---- the native 4:3 fallback ----

TEST_F(Widescreen, WithoutGameplayEveryFrameIsNative)
{
    EXPECT_FALSE(gpu_ws_present_native_43()) << "mode 0 answers 0";
    gpu_ws_configure(16, 9, 0, 0, 2);
    gameplay(false);
    for (int i = 0; i < 10; ++i, ++frame) {
        // The overhang is renewed on each frame, so the lack of gameplay is the one reason left
        // for native 4:3.
        ws_sust_ovh_stamp = static_cast<i32>(frame);
        EXPECT_TRUE(gpu_ws_present_native_43()) << "frame " << frame;
    }
}

TEST_F(Widescreen, ForceFullscreenLeavesOnlyMoviesNative)
{
    ScopedEnv env;
    env.set("PSX_WS_FORCE_FULLSCREEN", "1");
    // The setting is remembered once read, so it has to be forgotten after a change of the
    // variable, here and again at the end for the tests that follow.
    ws_scene_forget_environment();
    gpu_ws_configure(16, 9, 0, 0, 2);
    gameplay(false);
    EXPECT_FALSE(gpu_ws_present_native_43()) << "outside gameplay, yet widened";
    ++frame;
    // The low bits select 320 pixels and bit 4 selects 24-bit colour.
    gpu.gp1(0x08000011);  // 24-bit, 320 wide
    EXPECT_TRUE(gpu_ws_present_native_43()) << "a 24-bit movie frame";
    env.set("PSX_WS_FORCE_FULLSCREEN", nullptr);
    ws_scene_forget_environment();
}

TEST_F(Widescreen, AnOverhangKeepsTheFrameWideForSixFramesAfterItsRecencyEnds)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gameplay(true);
    EXPECT_TRUE(gpu_ws_present_native_43()) << "gameplay alone is not enough";
    const u64 overhang = frame;
    // The frame was already answered as native above. The loop asks again for that same frame and
    // expects 0, so the new stamp must take effect within the frame.
    ws_sust_ovh_stamp = static_cast<i32>(overhang);
    std::vector<int> native;
    for (frame = overhang; frame <= overhang + 14; ++frame)
        native.push_back(gpu_ws_present_native_43());
    // Frames +0 to +6 count as recent and +7 to +12 are held, 13 wide frames in all; +13 and +14
    // are native again.
    std::vector<int> expected(13, 0);  // recent for 7 frames, then held for 6
    expected.push_back(1);
    expected.push_back(1);
    EXPECT_EQ(native, expected);
}

}  // namespace

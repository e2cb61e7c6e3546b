// A 4:3 game widened end to end: tests/guest/ws_culls.S culls its objects against its own 320-pixel
// screen with a listed screen-x compare, a width-and-height function that the detector must find and a
// view-cone compare. game.toml lists the sites from the program's symbols and goes through the real
// loader and apply pass; the front end's engage call then switches 16:9 native wide on, and the
// interpreted frames draw the objects beyond the 4:3 edges into the wide surface.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/game_config_fixture.h"
#include "devices/gte_extensions.h"
#include "execution/dispatcher.h"
#include "execution/fntrace.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/host_pump.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "psx_memory_map.h"
#include "renderer_sw/sw_renderer.h"
#include "renderer_sw/sw_wide.h"
#include "startup/apply_game_config.h"
#include "support/gpu_ports.h"
#include "support/gpu_scene.h"
#include "support/guest_image.h"
#include "support/saved_run_records.h"
#include "support/widescreen_reset.h"
#include "support/ws_packets.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_linked_list.h"
#include "widescreen/ws_scene.h"

namespace KV_TEST_FILE {

namespace {

// The return address given to the guest's entry and also the address at which the dispatcher
// stops, so a frame ends when the program returns from `_start`.
constexpr u32 kStop = 0x80001000;
// Enough for the native-wide decision to settle: the first frame is still 4:3 and the next three
// are wide, so the last surface examined is a wide one.
constexpr int kFrames = 4;

// The position is the object's top left corner in 4:3 picture columns, where 0 is the left edge.
// The checks sample 8 pixels right and down from it, inside the object, so its exact edges are not
// what they test.
struct Object {
    int x, y;
    u16 colour;
};
// What the program draws: the objects inside the 4:3 picture, and those beside it.
const Object kInside[] = {{40, 40, rgb555(31, 0, 0)}, {120, 100, rgb555(31, 31, 31)}, {152, 160, rgb555(16, 16, 16)}};
// Each x is below 0 or at least 320, yet its sampled point lies within the 53 columns added per
// side: -50 + 8 is wide column 11, and 352 + 8 is column 413 of 426.
const Object kBeside[] = {{-50, 40, rgb555(0, 31, 0)},   {330, 40, rgb555(0, 0, 31)},   {-30, 100, rgb555(31, 31, 0)},
                          {350, 100, rgb555(31, 0, 31)}, {352, 160, rgb555(31, 16, 0)}, {-32, 160, rgb555(0, 16, 31)}};

// Eight upper-case digits without a prefix, the form in which game_toml() writes its addresses and
// instruction words.
std::string hex(u32 v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// FNV-1a over the dumped pixels.
u64 picture_hash(const std::vector<u32>& pixels)
{
    // Each pixel is fed low byte first by shifting, not by reading memory, so the hash does not
    // depend on the host's byte order.
    u64 h = 0xCBF29CE484222325ull;
    for (u32 p : pixels)
        for (int i = 0; i < 4; ++i)
            h = (h ^ ((p >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    return h;
}

class WidescreenGuest : public testing::Test {
protected:
    void TearDown() override { widescreen_reset(); }

    // A fresh console at internal scale `scale` with the program in RAM and game.toml applied.
    void boot(int scale)
    {
        gpu.boot();
        sw_renderer_set_scale(scale);
        frame = 0;
        // The widescreen code is given the address of `frame`, not its value, so the increments in
        // run_frames() are what tell it that a new frame has begun. The counter is cleared first
        // so that each boot counts from 0.
        widescreen_reset(&frame);
        std::string error;
        ASSERT_TRUE(guest_image_load("ws_culls", &image, &error)) << error;
        // The program has to be in RAM before game_toml() is called below: that function reads the
        // instruction at the view-cone site from guest memory to fill in the site's `expected`
        // word.
        guest_image_place_in_ram(image);
        guest_image_mark_as_code(image);
        run = StartupRun();
        run.game_config_path = folder.write(game_toml()).string();
        testing::internal::CaptureStdout();
        const bool ok = apply_game_config(run);
        // The capture ends before the result is asserted, because a failed assertion returns at
        // once and would leave stdout captured for the tests that follow.
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok);
    }

    std::string game_toml() const
    {
        // Addresses come from the program's symbols, so they follow the guest source when it is
        // reassembled. The view-cone site is needed twice, once as the address and once to read
        // the instruction word found there.
        const u32 cone = image.symbol("aspect_site");
        return "[game]\nname = \"Culls\"\nexe = \"MAIN.EXE\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
               "text_size = \"1000\"\nstack_base = \"801FFFF0\"\n[recompiler]\nseeds = \"seeds.toml\"\n"
               "[widescreen]\ngameplay_state_addr = \"" +
               hex(image.symbol("game_state")) +
               "\"\n"
               "gameplay_state_values = [\"2\"]\n"
               "[widescreen.cull]\nscreen_x_sites = [\"" +
               hex(image.symbol("cull_screen_x")) +
               "\"]\n"
               "auto_screen_x = true\n"
               "[widescreen.cull.aspect_cone]\nforward_addr = \"" +
               hex(image.symbol("camera_forward")) +
               "\"\n"
               "object_type_offset = 14\nobject_reg = 16\nx_reg = 17\nz_reg = 18\ny_reg = 19\n"
               "queue_count_addrs = [\"0\", \"0\", \"0\"]\nqueue_capacities = [1, 1, 1]\n"
               "queue_type_masks = [\"0\", \"0\", \"0\"]\n"
               "[[widescreen.cull.aspect_cone.sites]]\naddress = \"" +
               hex(cone) + "\"\nexpected = \"" + hex(guest_ram_word(cone)) + "\"\nqueue_guard = false\n";
    }

    // Runs the program's frame `count` times with the game's state word at `state`; the native-4:3
    // decision of each frame once it is drawn.
    std::vector<int> run_frames(int count, u32 state)
    {
        std::vector<int> native;
        for (int i = 0; i < count; ++i) {
            // The counter moves before the frame is drawn, so everything the frame does falls
            // under its new number.
            ++frame;
            // The state word is written again for each frame, so nothing the program did to it in
            // the previous frame can change the gameplay decision. The mask turns the symbol's
            // address into an offset into `ram`.
            psx_store_le32(ram + (image.symbol("game_state") & g_psx_ram_mask), state);
            // Register 29 is the stack pointer and 31 the return address. Both are set afresh per
            // frame, as the call enters at `_start` each time instead of resuming a running
            // program.
            gpu.cpu.gpr[29] = 0x801FFF00;
            gpu.cpu.gpr[31] = kStop;
            psx_dispatch_call(&gpu.cpu, image.symbol("_start"), kStop);
            EXPECT_EQ(gpu.cpu.next_pc, 0u) << "the frame returned";
            native.push_back(gpu_ws_present_native_43());
        }
        return native;
    }

    // The 4:3 picture at the internal scale: VRAM at scale 1, the internal surface above it.
    std::vector<u16> picture(int scale) const
    {
        // The scaled surface is addressed with a pitch of 1024 * scale pixels, the full VRAM
        // width, although only the 320 * scale columns of the picture are copied.
        return scale == 1 ? vram_region(0, 0, 320, 240)
                          : surface_region(g_hr, 1024 * scale, 0, 0, 320 * scale, 240 * scale);
    }

    // The picture of a plain 4:3 run at `scale`.
    std::vector<u16> reference_picture(int scale)
    {
        // This boots the console itself and never calls gpu_ws_configure(), so the picture is free
        // of widening. The run's state stays behind, and a caller must boot again before a run of
        // its own.
        boot(scale);
        run_frames(kFrames, 2);
        return picture(scale);
    }

    SavedRunRecords records;
    GpuPorts gpu;
    GuestImage image;
    GameFolder folder;
    StartupRun run;
    u64 frame = 0;
};

TEST_F(WidescreenGuest, NativeWideDrawsTheObjectsBesideThePictureIntoTheWideSurface)
{
    // The dumps of the surfaces these checks describe, at scales 1 and 2.
    const u64 expected_hash[2] = {1347105326030629ull, 6568254484280161061ull};
    for (int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const std::vector<u16> plain = reference_picture(scale);
        for (const Object& o : kBeside)
            if (o.x >= 0 && o.x < 320)
                ADD_FAILURE() << "an object beside the picture lies inside it";

        // A second boot clears what the reference run drew; otherwise the comparison with `plain`
        // could pass on leftover pixels.
        boot(scale);
        gpu_ws_configure(16, 9, video_state().ws_anchor_addr, video_state().ws_hud_sprt, 2);
        // The list holds one native-4:3 decision per frame, 1 for native and 0 for wide. Objects
        // overhanging in a single frame are not enough, so the first entry is 1.
        EXPECT_EQ(run_frames(kFrames, 2), (std::vector<int>{1, 0, 0, 0}))
            << "wide once overhanging frames follow each other";
        // The offset is the added width on one side: 320 + 2 * 53 gives the 426 columns checked
        // below.
        EXPECT_EQ(ws_nw_configured_offset(), 53);
        EXPECT_EQ(psx_ws_x_margin(), 53);

        ASSERT_NE(g_wide_cur, nullptr) << "the displayed framebuffer is the wide target";
        EXPECT_EQ(sw_wide_width(), 426);
        const int pitch = 426 * scale;
        // Takes 4:3 picture coordinates, x from -53 to 372, and reads the first pixel of the
        // scaled block. At scale 2 the point (-42, 48) is row 96, column (-42 + 53) * 2 = 22, so
        // index 96 * 852 + 22 = 81814.
        auto surf = [&](int x, int y) { return g_wide_cur[static_cast<size_t>(y) * scale * pitch + (x + 53) * scale]; };
        for (const Object& o : kInside)
            EXPECT_EQ(surf(o.x + 8, o.y + 8), o.colour) << "inside object at " << o.x;
        for (const Object& o : kBeside)
            EXPECT_EQ(surf(o.x + 8, o.y + 8), o.colour) << "object beside the picture at " << o.x;
        EXPECT_EQ(surf(208, 238), 0) << "the object below the 224-line screen stays culled";

        // The wide surface's 4:3 part starts 53 * scale columns in. Comparing it with the plain
        // run shows that widening adds columns without shifting or altering the original picture.
        EXPECT_EQ(surface_region(g_wide_cur, pitch, 53 * scale, 0, 320 * scale, 240 * scale), plain)
            << "the 4:3 region of the wide surface is the plain run's picture";
        EXPECT_EQ(picture(scale), plain) << "VRAM itself keeps the plain picture";

        // The dump covers all 512 lines of VRAM height, not just the 240 displayed: 426 * 512
        // pixels at scale 1 and 852 * 1024 at scale 2. The call returns the number of pixels
        // written, which must match the buffer exactly.
        std::vector<u32> dump(static_cast<size_t>(pitch) * 512 * scale);
        i32 w = 0, h = 0;
        ASSERT_EQ(gr_wide_dump_full(dump.data(), static_cast<int>(dump.size()), &w, &h, 0),
                  static_cast<int>(dump.size()));
        EXPECT_EQ(w, pitch);
        EXPECT_EQ(h, 512 * scale);
        EXPECT_EQ(picture_hash(dump), expected_hash[scale - 1]) << std::hex << picture_hash(dump);
    }
}

TEST_F(WidescreenGuest, FourThreeAndFramesOutsideGameplayStayNative)
{
    const std::vector<u16> plain = reference_picture(1);
    std::vector<u32> dump(426 * 512);
    i32 w = 0, h = 0;

    boot(1);
    gpu_ws_configure(4, 3, video_state().ws_anchor_addr, video_state().ws_hud_sprt, 2);
    run_frames(kFrames, 2);
    EXPECT_EQ(picture(1), plain) << "a 4:3 native-wide run draws what the plain run draws";
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(gr_wide_dump_full(dump.data(), static_cast<int>(dump.size()), &w, &h, 0), 0) << "no wide surface";

    boot(1);
    // The aspect is 16:9 here, so the state word alone keeps the picture at 4:3: run_frames()
    // writes 1, while game.toml lists only 2 as gameplay. Eight frames are well past the second,
    // at which a gameplay run turns wide.
    gpu_ws_configure(16, 9, video_state().ws_anchor_addr, video_state().ws_hud_sprt, 2);
    EXPECT_EQ(run_frames(kFrames + 4, 1), std::vector<int>(kFrames + 4, 1))
        << "without the gameplay state every frame is native 4:3";
    EXPECT_EQ(g_wide_cur, nullptr) << "no wide target";
    EXPECT_EQ(gr_wide_dump_full(dump.data(), static_cast<int>(dump.size()), &w, &h, 0), 0);
    EXPECT_EQ(picture(1), plain);
}

}  // namespace

namespace {

// The HUD the program sends by DMA: a full-screen backdrop rectangle in the back slot, then in the front
// slot a left-HUD quad (listed in game.toml's left-HUD packet range), a quad at the right edge, one at
// the centre and a rectangle in the left third, each in a node of its own.
struct HudList {
    // The bounds written to game.toml as the left-HUD range: the address of the left quad's node
    // and that of the node after it. They are zero until lay_out() has run.
    u32 left_packet = 0, left_end = 0;
    // Each element has a colour of its own, because the run helpers find an element on a line by
    // its colour alone.
    inline static const u16 kBackdrop = rgb555(2, 4, 12), kLeft = rgb555(0, 31, 0), kRight = rgb555(31, 0, 0),
                            kCentre = rgb555(31, 31, 0), kRect = rgb555(0, 31, 31);

    // Spreads 5-bit channels into the 8-bit fields of a GP0 colour, leaving the low three bits
    // zero. The backdrop's (2, 4, 12) becomes 0x602010, and dropping those low bits gives the same
    // 15-bit colour back in VRAM.
    static u32 colour24(u16 c) { return (c & 31) << 3 | ((c >> 5) & 31) << 11 | ((c >> 10) & 31) << 19; }
    static std::vector<u32> quad(u16 colour, int x0, int y0, int x1, int y1)
    {
        // A flat four-point polygon. The corners go top left, top right, bottom left, bottom
        // right, since the GPU draws the quad as two triangles sharing the middle two points;
        // going round the outline would leave a gap.
        return {0x28000000 | colour24(colour), gp0_xy(x0, y0), gp0_xy(x1, y0), gp0_xy(x0, y1), gp0_xy(x1, y1)};
    }
    static std::vector<u32> rect(u16 colour, int x, int y, int w, int h)
    {
        // A flat rectangle of variable size, whose last word has the height in its upper half: 20
        // by 10 is 0x000A0014.
        return {0x60000000 | colour24(colour), gp0_xy(x, y), static_cast<u32>(h) << 16 | static_cast<u32>(w)};
    }

    void lay_out(u32 base)
    {
        // The positions in this list matter: the left quad must stay at index 3 with another node
        // behind it, as entries 3 and 4 of the returned addresses become the listed range. The
        // backdrop precedes the HUD so that the HUD is drawn over it.
        const std::vector<std::vector<u32>> nodes = {{},
                                                     rect(kBackdrop, 0, 0, 320, 240),
                                                     {},
                                                     quad(kLeft, 10, 200, 30, 210),
                                                     quad(kRight, 280, 200, 300, 210),
                                                     quad(kCentre, 150, 10, 170, 20),
                                                     rect(kRect, 40, 100, 20, 10)};
        const std::vector<u32> addresses = ws_place_nodes(base, nodes);
        left_packet = addresses[3];
        left_end = addresses[4];
    }
};

class WidescreenHud : public WidescreenGuest {
protected:
    void SetUp() override
    {
        // Booting is left to boot_hud(), because each test chooses its own kind of widescreen
        // first. The game-started flag is cleared so that the boot phase can be observed.
        video_state().headless = 1;
        fntrace_restore_game_started(0);
    }
    void TearDown() override
    {
        // These settings are process-wide and are changed by the config and the pump, so they are
        // put back here for later tests. The base class then resets the rest of the widescreen
        // state.
        video_state().headless = 0;
        video_state().ws_engaged = 0;
        g_ws_projection_mode = -1;
        video_state().video_aspect_num = 4;
        video_state().video_aspect_den = 3;
        fntrace_restore_game_started(0);
        gte_set_display_aspect(4, 3);
        WidescreenGuest::TearDown();
    }

    // Boots with the HUD in place and a 16:9 game.toml that lists the left-HUD packet and, with `native`,
    // asks for native widescreen; frames then count with the pump's own counter.
    void boot_hud(bool native)
    {
        boot(1);
        // The base boot has loaded the image, whose symbol gives the list's place. The list must
        // be laid out before the text below is formatted, as that text contains the packet
        // addresses.
        hud.lay_out(image.symbol("hud_list"));
        char extra[256];
        std::snprintf(extra, sizeof extra,
                      "native_wide = %s\nauto_ui_squash = true\nfull_2d = true\nnw_left_hud_packet_lo = \"%08X\"\n"
                      "nw_left_hud_packet_hi = \"%08X\"\n",
                      native ? "true" : "false", hud.left_packet, hud.left_end);
        std::string text = game_toml();
        // The 13 is the length of the header line with its newline, so the keys land directly
        // under `[widescreen]` and ahead of its sub-tables, where they would belong to another
        // table.
        text.insert(text.find("[widescreen]\n") + 13, extra);
        text += "[video]\naspect_ratio = \"16:9\"\n";
        run = StartupRun();
        run.game_config_path = folder.write(text).string();
        testing::internal::CaptureStdout();
        const bool ok = apply_game_config(run);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok);
        // Replaces the fixture's `frame`, which boot() had registered: frame_through_pump() never
        // increments that one.
        gpu_ws_set_frame_counter(&s_frame_count);
    }

    // One frame of the program, then the pump's VBlank.
    void frame_through_pump()
    {
        psx_store_le32(ram + (image.symbol("game_state") & g_psx_ram_mask), 2);
        gpu.cpu.gpr[29] = 0x801FFF00;
        gpu.cpu.gpr[31] = kStop;
        psx_dispatch_call(&gpu.cpu, image.symbol("_start"), kStop);
        ASSERT_EQ(gpu.cpu.next_pc, 0u) << "the frame returned";
        VblankOutcome outcome{};
        sdl_vblank_present_body(&outcome);
    }

    // The horizontal scale as a fraction: 1/1 leaves the projection alone, and 3/4 is 4:3 divided
    // by 16:9.
    static std::pair<u32, u32> gte_squeeze()
    {
        u32 num = 0, den = 0;
        gte_ws_squeeze(&num, &den);
        return {num, den};
    }
    // The run of `colour` along row y of VRAM: first and one past the last x.
    static std::pair<int, int> vram_run(int y, u16 colour)
    {
        // A colour that is absent gives (-1, -1). Only the outermost matches are kept, so a gap
        // inside the run goes unnoticed.
        int first = -1, last = -1;
        for (int x = 0; x < 1024; ++x)
            if (vram[y * 1024 + x] == colour) {
                if (first < 0)
                    first = x;
                last = x + 1;
            }
        return {first, last};
    }
    // Works at scale 1 only, since the width serves as the pitch, and needs a wide surface to
    // exist. Results are in picture columns: surface column 0 is -53, and the last one, 425, gives
    // an end of 373.
    static std::pair<int, int> wide_run(int y, u16 colour)
    {
        const int w = sw_wide_width();
        // Picture columns can be negative here, so -1 cannot mean "not found" as it does in
        // vram_run(); an absent colour leaves these far-off values.
        int first = 1 << 20, last = -(1 << 20);
        for (int x = 0; x < w; ++x)
            if (g_wide_cur[static_cast<size_t>(y) * w + x] == colour) {
                first = std::min(first, x - 53);
                last = std::max(last, x - 53 + 1);
            }
        return {first, last};
    }

    HudList hud;
};

TEST_F(WidescreenHud, NativeWideWidensTheBackdropAndMovesTheLeftHudOut)
{
    boot_hud(true);
    frame_through_pump();
    EXPECT_EQ(video_state().ws_engaged, 1) << "before the game starts the boot phase holds 4:3";
    EXPECT_EQ(ws_mode, 0);
    EXPECT_EQ(gte_squeeze(), std::make_pair(1u, 1u));
    EXPECT_EQ(vram_run(120, HudList::kBackdrop), std::make_pair(0, 320)) << "a 4:3 picture";

    // The same session goes on from the boot phase into the game, so the checks below cover the
    // switch from 4:3 to wide and not just a wide start.
    fntrace_restore_game_started(1);
    for (int i = 0; i < 3; ++i)
        frame_through_pump();
    EXPECT_EQ(video_state().ws_engaged, 0);
    EXPECT_EQ(ws_mode, 2);
    EXPECT_EQ(g_ws_projection_mode, 2);
    EXPECT_EQ(gte_squeeze(), std::make_pair(1u, 1u)) << "the GTE keeps 4:3";
    ASSERT_NE(g_wide_cur, nullptr);
    frame_through_pump();
    EXPECT_EQ(wide_run(120, HudList::kBackdrop), std::make_pair(-53, 373)) << "the full-screen rectangle";
    EXPECT_EQ(wide_run(205, HudList::kLeft), std::make_pair(10 - 53, 30 - 53)) << "the listed left HUD moves by -O";
    EXPECT_EQ(wide_run(205, HudList::kRight), std::make_pair(280, 300)) << "an unlisted packet stays";

    std::vector<u32> dump(426 * 512);
    i32 w = 0, h = 0;
    ASSERT_EQ(gr_wide_dump_full(dump.data(), static_cast<int>(dump.size()), &w, &h, 0), static_cast<int>(dump.size()));
    // The session test in widescreen_session_test.cpp expects the same value for its `wide_hash`,
    // so a change to the drawing or the HUD list affects both.
    const u64 expected = 15490038793995342869ull;  // the wide surface these checks describe
    EXPECT_EQ(picture_hash(dump), expected) << std::hex << picture_hash(dump);
}

TEST_F(WidescreenHud, StretchedWideSqueezesTheHudAboutItsAnchors)
{
    boot_hud(false);
    fntrace_restore_game_started(1);
    for (int i = 0; i < 4; ++i)
        frame_through_pump();
    EXPECT_EQ(ws_mode, 1);
    EXPECT_EQ(g_ws_projection_mode, 1);
    EXPECT_EQ(gte_squeeze(), std::make_pair(3u, 4u));
    EXPECT_GT(ws_auto_ui_candidate_count, 0u) << "the prepass found the HUD";
    // Each edge keeps 3/4 of its distance from its anchor. For the right quad, 320 - 40 * 3/4 =
    // 290 and 320 - 20 * 3/4 = 305. Halves land away from the anchor: 152.5 becomes 152 and 167.5
    // becomes 168 about 160, while 7.5 becomes 8 about 0.
    EXPECT_EQ(vram_run(205, HudList::kRight), std::make_pair(290, 305)) << "280..300 about the right edge";
    EXPECT_EQ(vram_run(15, HudList::kCentre), std::make_pair(152, 168)) << "150..170 about the centre";
    EXPECT_EQ(vram_run(205, HudList::kLeft), std::make_pair(8, 23)) << "10..30 about the left edge";
    EXPECT_EQ(vram_run(105, HudList::kRect), std::make_pair(30, 45)) << "the rectangle about the left edge";
    EXPECT_EQ(vram_run(120, HudList::kBackdrop).first, 0) << "the backdrop is no HUD";

    // Widened to 32 bits for picture_hash(), so each pixel feeds four bytes, the upper two zero. A
    // hash over the 16-bit pixels themselves would differ.
    std::vector<u32> pixels(vram, vram + 1024 * 512);
    const u64 expected = 13337133588964869813ull;  // VRAM with the squeezed HUD
    EXPECT_EQ(picture_hash(pixels), expected) << std::hex << picture_hash(pixels);
}

}  // namespace

}  // namespace KV_TEST_FILE

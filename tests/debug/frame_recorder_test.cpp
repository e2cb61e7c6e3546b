// The debug server's per-frame records, each case in a child of its own (the records live for the
// process): one advance of the frame counter per frame, with the server or without it; the history's
// wrap and the readers' frame check; the movie-quiet switch; the display ring's blank frames and its
// images shared where VRAM did not change; the RAM read recorder's bound; the capture mark's one shot; the fingerprints' reset on a load.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/frame_count.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "gpu/gpu_regs.h"
#include "gpu/renderer_coherence.h"
#include "gpu/vram.h"
#include "psx_cpu.h"
#include "support/child_run.h"

namespace {

// Runs `body` in a child; its exit code 0 means every check there held (a failing check prints which).
void in_child(const std::function<int()>& body, const std::vector<std::string>& env = {})
{
    ChildResult r = run_in_child(body, "", env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

#define CHILD_CHECK(cond)                                                  \
    do {                                                                   \
        if (!(cond)) {                                                     \
            std::printf("check failed at line %d: %s\n", __LINE__, #cond); \
            return 1;                                                      \
        }                                                                  \
    } while (0)

// A display the recorder sees as shown: the GPU reset, then the display switched on.
void show_display(bool on)
{
    gpu_init();
    gpu_write_gp1(0x00000000);
    gpu_write_gp1(on ? 0x03000000 : 0x03000001);
}

// What a started server records against: a registered CPU, a shown display, the history made, frame 0.
CPUState* start_recording()
{
    static CPUState cpu{};
    debug_server_set_cpu(&cpu);
    show_display(true);
    debug_frame_history_allocate();
    s_frame_count = 0;
    return &cpu;
}

TEST(FrameRecorder, WithoutTheServerAFrameOnlyCounts)
{
    in_child([] {
        static CPUState cpu{};
        debug_server_set_cpu(&cpu);
        show_display(true);
        s_frame_count = 0;
        for (int i = 0; i < 120; ++i)
            debug_server_record_frame();
        CHILD_CHECK(s_frame_count == 120);
        CHILD_CHECK(debug_frame_history_get(5) == nullptr);
        CHILD_CHECK(debug_display_ring_block() == nullptr);
        CHILD_CHECK(debug_display_ring_get(5) == nullptr);
        CHILD_CHECK(debug_fingerprint_total() == 0);
        return 0;
    });
}

TEST(FrameRecorder, TheHistoryWrapsAndItsReadersCheckTheFrame)
{
    in_child([] {
        CPUState& cpu = *start_recording();
        for (u32 f = 0; f <= 36000; ++f) {
            cpu.gpr[4] = 0xA0000000u + f;
            debug_server_record_frame();
            CHILD_CHECK(s_frame_count == f + 1);
        }
        CHILD_CHECK(debug_frame_history_count() == 36001);
        CHILD_CHECK(debug_frame_history_get(0) == nullptr);  // its slot now holds frame 36,000: "not held"
        const DebugFrameRecord* last = debug_frame_history_get(36000);
        CHILD_CHECK(last && last->frame == 36000 && last->gpr[4] == 0xA0000000u + 36000);
        CHILD_CHECK(last->verify_pass == -1 && std::string(last->last_function) == "(no tracking)");
        const DebugFrameRecord* one = debug_frame_history_get(1);
        CHILD_CHECK(one && one->gpr[4] == 0xA0000001u && one->total_dispatches == 1);
        CHILD_CHECK(debug_frame_history_get(36001) == nullptr);  // not recorded yet
        CHILD_CHECK(debug_fingerprint_total() == 36001);
        const FingerprintEntry* fp = debug_fingerprint_get((36001 - 1) % kFingerprintRing);
        CHILD_CHECK(fp && fp->frame == 36001 && fp->words[0] == 0x14650FB0739D0383ull && fp->words[2] == 0);
        CHILD_CHECK(debug_fingerprint_get(0)->frame == kFingerprintRing + 1);  // the ring wrapped
        const DisplayRingSlot* slot = debug_display_ring_get(36000);
        CHILD_CHECK(slot && slot->valid == 1 && slot->info.height > 0);
        return 0;
    });
}

TEST(FrameRecorder, AMovieKeepsTheRecordsQuietUnlessSwitchedOff)
{
    in_child([] {
        start_recording();
        debug_server_record_frame();
        CHILD_CHECK(debug_server_set_fmv_quiet(1) == 1 && debug_server_fmv_quiet() == 1);
        CHILD_CHECK(debug_server_check_watchpoints() == 1);
        debug_server_record_frame();
        debug_server_record_frame();
        CHILD_CHECK(s_frame_count == 3);  // only the counter moves
        CHILD_CHECK(debug_frame_history_get(1) == nullptr && debug_frame_history_get(2) == nullptr);
        CHILD_CHECK(debug_fingerprint_total() == 1);
        CHILD_CHECK(debug_server_set_fmv_quiet(0) == 0);
        debug_server_record_frame();
        CHILD_CHECK(debug_frame_history_get(3) != nullptr && debug_fingerprint_total() == 2);
        return 0;
    });
    in_child(
        [] {
            CHILD_CHECK(debug_server_set_fmv_quiet(1) == 0);
            return 0;
        },
        {"PSX_DEBUG_FMV_QUIET=0"});
}

TEST(FrameRecorder, ABlankDisplayLeavesItsSlotNotValid)
{
    in_child([] {
        static CPUState cpu{};
        debug_server_set_cpu(&cpu);
        debug_frame_history_allocate();
        s_frame_count = 0;
        show_display(false);
        debug_server_record_frame();
        show_display(true);
        debug_server_record_frame();
        const DisplayRingSlot* blank = debug_display_ring_get(0);
        const DisplayRingSlot* shown = debug_display_ring_get(1);
        CHILD_CHECK(blank && blank->valid == 0);
        CHILD_CHECK(shown && shown->valid == 1);
        const DebugFrameRecord* r = debug_frame_history_get(0);
        CHILD_CHECK(r && r->display_off == 1);
        return 0;
    });
    in_child(
        [] {
            static CPUState cpu{};
            debug_server_set_cpu(&cpu);
            debug_frame_history_allocate();
            show_display(true);
            debug_server_record_frame();
            CHILD_CHECK(debug_display_ring_block() == nullptr);  // the ring switched off
            return 0;
        },
        {"PSX_DISPLAY_RING=0"});
}

// VRAM of frame f, a function of f alone: a picture that changes whole every fifth frame, with one
// pixel of its own in each frame (so two tiles differ from the frame before).
void frame_vram(u32 f)
{
    const u32 epoch = f / 5;
    for (u32 i = 0; i < VRAM_PIXELS; ++i)
        vram[i] = static_cast<u16>((i * 7 + epoch * 131) & 0x7FFF);
    vram[(f * 11 % 512) * 1024 + f * 37 % 1024] = static_cast<u16>(f | 0x8000);
}

std::vector<u8> ring_image(const DisplayRingSlot* slot)
{
    std::vector<u8> image(kDisplayRingImage);
    debug_display_ring_image(slot, image.data());
    return image;
}

bool is_vram(const std::vector<u8>& image) { return std::memcmp(image.data(), vram, kDisplayRingImage) == 0; }

TEST(FrameRecorder, TheDisplayRingCopiesOnlyWhatChangedAndKeepsEveryFramesPicture)
{
    in_child([] {
        start_recording();
        frame_vram(1);
        debug_server_record_frame();
        debug_server_record_frame();  // VRAM as it was
        const DisplayRingSlot* first = debug_display_ring_get(0);
        const DisplayRingSlot* same = debug_display_ring_get(1);
        CHILD_CHECK(first && first->valid && same && same->valid);
        CHILD_CHECK(std::memcmp(first->tiles, same->tiles, sizeof same->tiles) == 0);  // shared, not copied
        CHILD_CHECK(is_vram(ring_image(same)) && is_vram(ring_image(first)));
        const std::vector<u8> before = ring_image(same);
        vram[200 * 1024 + 300] ^= 0x1234;  // tile 12 down, 2 across
        debug_server_record_frame();
        const DisplayRingSlot* changed = debug_display_ring_get(2);
        CHILD_CHECK(changed && changed->valid && is_vram(ring_image(changed)));
        for (u32 t = 0; t < kDisplayRingTiles; ++t)
            CHILD_CHECK((changed->tiles[t] != same->tiles[t]) == (t == 12 * 8 + 2));
        CHILD_CHECK(ring_image(same) == before);  // the frame before keeps its picture

        // A long run: whole changes, single pixels and a blank frame; a reader coming late finds each of
        // the newest 64 frames as it was shown.
        for (u32 f = 3; f < 400; ++f) {
            frame_vram(f);
            gpu_write_gp1(f == 390 ? 0x03000001 : 0x03000000);
            debug_server_record_frame();
        }
        CHILD_CHECK(debug_display_ring_get(335) == nullptr);
        for (u32 f = 336; f < 400; ++f) {
            const DisplayRingSlot* slot = debug_display_ring_get(f);
            CHILD_CHECK(slot && slot->valid == (f != 390));
            if (f == 390)
                continue;
            frame_vram(f);
            CHILD_CHECK(is_vram(ring_image(slot)));
        }
        return 0;
    });
}

// The OpenGL renderer's read-back arrives a frame later: the slot waits for it and then holds the card's
// picture, not the CPU's copy of VRAM.
TEST(FrameRecorder, TheRenderersReadBackBecomesTheImageWhenItArrives)
{
    in_child([] {
        static RendererCoherence ops;
        static bool s_arrived = false;
        ops = *g_renderer_coherence;
        ops.fbo_peek_deferred = [](int, int, int, int) -> u64 { return 41; };
        ops.fbo_peek_collect = [](u64 ticket, u16* dst) {
            if (ticket != 41 || !s_arrived)
                return ticket == 41 ? 0 : -1;
            for (u32 i = 0; i < VRAM_PIXELS; ++i)
                dst[i] = static_cast<u16>(i * 3);
            return 1;
        };
        g_renderer_coherence = &ops;
        start_recording();
        frame_vram(0);
        debug_server_record_frame();
        CHILD_CHECK(debug_display_ring_get(0) && debug_display_ring_get(0)->valid == 0);  // not read yet
        s_arrived = true;
        const DisplayRingSlot* slot = debug_display_ring_get(0);
        CHILD_CHECK(slot && slot->valid == 1 && slot->peek == 0);
        const std::vector<u8> image = ring_image(slot);
        const u16* words = reinterpret_cast<const u16*>(image.data());
        CHILD_CHECK(words[0] == 0 && words[VRAM_PIXELS - 1] == static_cast<u16>((VRAM_PIXELS - 1) * 3));
        return 0;
    });
}

TEST(FrameRecorder, TheReadRecorderKeepsFourHundredThousandReadsOfItsFrame)
{
    in_child([] {
        s_frame_count = 7;
        debug_read_watch_set(0x100, 0x200);
        debug_record_frame_reads(7);
        debug_server_trace_ram_read_watch(0x0FC, 1);  // below the watch
        debug_server_trace_ram_read_watch(0x200, 1);  // its high bound is outside
        for (u32 i = 0; i < 400001; ++i)
            debug_server_trace_ram_read_watch(0x100 + (i & 0xFC), i);
        CHILD_CHECK(g_debug_read_recording.rec_count == 400000);
        CHILD_CHECK(g_debug_read_recording.rec_overflow == 1);  // the 400,001st only raises the overflow
        const ReadRecord* r = debug_read_records();
        CHILD_CHECK(r && r[0].kind == 4 && r[0].address == 0x100 && r[5].value == 5);
        s_frame_count = 8;
        debug_server_trace_ram_read_watch(0x100, 1);
        CHILD_CHECK(g_debug_read_recording.rec_overflow == 1);  // another frame records nothing
        return 0;
    });
}

TEST(FrameRecorder, ASecondCaptureMarkKeepsTheFirstAndFingerprintsResetOnlyWhenAsked)
{
    in_child([] {
        s_frame_count = 5;
        debug_server_capture_mark();
        s_frame_count = 9;
        debug_server_capture_mark();
        const CaptureMark* m = debug_capture_mark_state();
        CHILD_CHECK(m->frozen && m->frame == 5 && m->count == 1);
        CHILD_CHECK(std::string(m->wide_path) == "capture_mark_5_wide.png");
        CHILD_CHECK(m->wide_ok == 0);  // no debug folder and no wide frame here
        return 0;
    });
    in_child([] {
        static CPUState cpu{};
        debug_server_set_cpu(&cpu);
        debug_frame_history_allocate();
        for (int i = 0; i < 3; ++i)
            debug_server_record_frame();
        debug_server_note_savestate_loaded();
        CHILD_CHECK(debug_fingerprint_total() == 3);  // not asked
        debug_fingerprint_reset_on_load();
        debug_server_note_savestate_loaded();
        CHILD_CHECK(debug_fingerprint_total() == 0);
        debug_server_note_savestate_loaded();
        debug_server_record_frame();
        CHILD_CHECK(debug_fingerprint_total() == 1);
        return 0;
    });
}

}  // namespace

#include <gtest/gtest.h>

#include <vector>

#include "core/frame_count.h"
#include "devices/pads.h"
#include "frontend/audio/audio_output.h"
#include "frontend/audio/audio_step.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "frontend/pump/load_accel.h"
#include "mods/mod_activation.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"

namespace {

struct LoadAccel : ::testing::Test {
    void SetUp() override
    {
        load_accel_reset();
        audio_trace_init();
        spu_init();
        pads_reset();
        g_turbo_loads_enabled = 1;
        g_turbo_load_release_frames = 6;
        g_turbo_load_wall_multiplier = 0;
        video_state().turbo_audio_sink_enabled = 0;
        video_state().auto_skip_fmv = 0;
        video_state().fmv_skip_total_table = 0;
        video_state().fmv_skip_no_xa = false;
        sdl_audio_fadein_left = 0;
    }
    void TearDown() override
    {
        g_turbo_loads_enabled = 0;
        video_state().auto_skip_fmv = 0;
        video_state().fmv_skip_total_table = 0;
        load_accel_reset();
        audio_output_set_gate(AUDIO_GATE_OPEN);
    }
    // One frame: its decisions, then whether it is presented.
    struct Frame {
        int turbo;
        bool presented;
    };
    Frame run(LoadAccelInputs in)
    {
        ++s_frame_count;
        psx_cycle_count += 564480;  // one frame of SPU output owed
        in.game_started = 1;
        Frame f;
        f.turbo = load_accel_frame(in);
        bool paced = false;
        f.presented = !load_accel_present_skip(f.turbo, &paced);
        EXPECT_FALSE(paced) << "no wall multiplier: accelerated frames are not paced";
        return f;
    }
    std::vector<AudioTraceEvent> events(u16 kind)
    {
        std::vector<AudioTraceEvent> all(4096), out;
        all.resize(audio_trace_events_get(all.data(), static_cast<u32>(all.size())));
        for (const AudioTraceEvent& e : all)
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
};

}  // namespace

TEST_F(LoadAccel, TheFourthLoadingFrameAcceleratesAndSixReleaseFramesFollow)
{
    LoadAccelInputs loading{};
    loading.load_in_progress = 1;
    loading.data_read_active = 1;
    for (int i = 1; i <= 3; i++) {
        const Frame f = run(loading);
        EXPECT_EQ(f.turbo, 0) << "loading frame " << i;
        EXPECT_TRUE(f.presented) << "loading frame " << i;
    }
    int presented = 0;
    for (int i = 4; i <= 63; i++) {
        const Frame f = run(loading);
        EXPECT_EQ(f.turbo, 1) << "loading frame " << i;
        presented += f.presented ? 1 : 0;
    }
    EXPECT_EQ(presented, 2) << "one accelerated frame in 30 is presented";
    const LoadAccelInputs idle{};
    for (int i = 1; i <= 6; i++)
        EXPECT_EQ(run(idle).turbo, 1) << "release frame " << i;
    EXPECT_EQ(run(idle).turbo, 0) << "the seventh frame after loading runs normally";
    EXPECT_EQ(g_turbo_loads_frames, 66u);

    // The log: loading starts, acceleration starts, loading stops (still accelerated), acceleration ends.
    ASSERT_EQ(load_transition_total(), 4u);
    LoadTransition ring[4] = {};
    for (u64 i = 0; i < 4; i++)
        ASSERT_EQ(load_transition_get(i, &ring[i]), 1) << i;
    LoadTransition none;
    EXPECT_EQ(load_transition_get(4, &none), 0) << "a record not yet written";
    const u8 expect[4][3] = {{1, 1, 0}, {1, 1, 1}, {0, 0, 1}, {0, 0, 0}};
    const u16 runs[4] = {1, 4, 0, 0};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(ring[i].data_read, expect[i][0]) << i;
        EXPECT_EQ(ring[i].loading, expect[i][1]) << i;
        EXPECT_EQ(ring[i].accelerated, expect[i][2]) << i;
        EXPECT_EQ(ring[i].run, runs[i]) << i;
    }
    EXPECT_EQ(ring[1].frame, ring[0].frame + 3);

    // A loading frame inside the release period re-arms acceleration at once.
    for (int i = 0; i < 4; i++)
        run(loading);
    run(idle);
    EXPECT_EQ(run(loading).turbo, 1);
}

TEST_F(LoadAccel, WithoutTheSettingNothingAccelerates)
{
    g_turbo_loads_enabled = 0;
    LoadAccelInputs loading{};
    loading.load_in_progress = 1;
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(run(loading).turbo, 0);
    loading.netplay = 1;
    g_turbo_loads_enabled = 1;
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(run(loading).turbo, 0) << "never during netplay";
}

TEST_F(LoadAccel, AMovieSkipWithATableWritesOnlyTheEndValue)
{
    video_state().auto_skip_fmv = 1;
    video_state().fmv_skip_total_table = 0x80010000;
    video_state().fmv_skip_movie_id = 0x80010100;
    video_state().fmv_skip_end_total = 3;
    for (u32 i = 0; i < 0x200; i++)
        ram[0x10000 + i] = 0xAA;
    ram[0x10100] = 2;  // the third movie plays
    sio_set_pad_state_slot(0, 0xFFFF);
    LoadAccelInputs movie{};
    movie.xa_active = 1;
    for (u32 decode = 1; decode <= 3; decode++) {
        movie.mdec_decodes = decode;
        run(movie);
        EXPECT_TRUE(load_accel_fmv_skipping());
    }
    EXPECT_EQ(ram[0x10004], 3);
    EXPECT_EQ(ram[0x10005], 0);
    for (u32 i = 0; i < 0x100; i++)
        if (i != 4 && i != 5) {
            EXPECT_EQ(ram[0x10000 + i], 0xAA) << "byte " << i << " of the table";
        }
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF) << "no button is pressed";
}

TEST_F(LoadAccel, AMovieSkipWithoutATableHoldsStartAndFadesTheAudio)
{
    video_state().auto_skip_fmv = 1;
    sio_set_pad_state_slot(0, 0xFFFF);
    LoadAccelInputs movie{};
    movie.xa_active = 1;
    run(movie);  // audio sounds before the movie
    EXPECT_TRUE(events(AUDIO_EVENT_MUTE).empty());
    u64 last_skip_frame = 0;
    int skipped_frames = 0, presented = 0;
    for (u32 decode = 1; decode <= 40; decode++) {
        movie.mdec_decodes = decode;
        const Frame f = run(movie);
        ASSERT_TRUE(load_accel_fmv_skipping());
        EXPECT_EQ(f.turbo, 0) << "a movie skip is not load acceleration";
        EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFF7) << "Start held on pad 1";
        EXPECT_EQ(audio_output_gate(), AUDIO_GATE_MUTED);
        presented += f.presented ? 1 : 0;
        skipped_frames++;
    }
    EXPECT_EQ(presented, 1) << "one skipped frame in 30 is presented";
    // The hold outlives the last decoded frame by three frames while the XA stream goes on.
    for (int i = 0; i < 3; i++) {
        run(movie);
        EXPECT_TRUE(load_accel_fmv_skipping());
        last_skip_frame = s_frame_count;
    }
    run(movie);
    EXPECT_FALSE(load_accel_fmv_skipping());

    const std::vector<AudioTraceEvent> mutes = events(AUDIO_EVENT_MUTE);
    ASSERT_EQ(mutes.size(), 1u) << "one faded block for the whole skip";
    EXPECT_GT(mutes[0].a, 0u);
    EXPECT_LE(mutes[0].a, 1764u);
    EXPECT_EQ(mutes[0].b, 0u);
    EXPECT_TRUE(events(AUDIO_EVENT_UNMUTE).empty()) << "silent for 8 frames after the skip";
    for (int i = 0; i < 7; i++)
        run(movie);
    EXPECT_TRUE(events(AUDIO_EVENT_UNMUTE).empty());
    run(movie);
    const std::vector<AudioTraceEvent> unmutes = events(AUDIO_EVENT_UNMUTE);
    ASSERT_EQ(unmutes.size(), 1u);
    EXPECT_EQ(unmutes[0].a, 1764u);
    EXPECT_EQ(unmutes[0].frame, last_skip_frame + 9);
    EXPECT_EQ(sdl_audio_fadein_left, 1764u);
    EXPECT_EQ(g_audio_unmute_resync, 1);
    EXPECT_EQ(audio_output_gate(), AUDIO_GATE_OPEN);
    EXPECT_EQ(skipped_frames, 40);
}

TEST_F(LoadAccel, LeavingTheAudioSinkFadesBackIn)
{
    video_state().turbo_audio_sink_enabled = 1;
    LoadAccelInputs loading{};
    loading.load_in_progress = 1;
    for (int i = 0; i < 5; i++)
        run(loading);
    EXPECT_EQ(audio_output_gate(), AUDIO_GATE_SINK);
    EXPECT_EQ(g_turbo_audio_sink_active, 1);
    ASSERT_EQ(events(AUDIO_EVENT_MUTE).size(), 1u);
    EXPECT_EQ(events(AUDIO_EVENT_MUTE)[0].b, 2u);
    const LoadAccelInputs idle{};
    for (int i = 0; i < 7; i++)
        run(idle);
    EXPECT_EQ(audio_output_gate(), AUDIO_GATE_OPEN);
    ASSERT_EQ(events(AUDIO_EVENT_UNMUTE).size(), 1u);
    EXPECT_EQ(events(AUDIO_EVENT_UNMUTE)[0].b, 2u);
    EXPECT_EQ(sdl_audio_fadein_left, 1764u);
}

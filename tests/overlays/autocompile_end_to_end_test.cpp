// The whole road of an overlay with the real compile script and this build's compiler: a guest copies a
// routine to where overlays load and calls it; the capture is committed and the code provider asked for a
// run; the script compiles and announces the module, the publish thread prepares it and a poll commits it,
// and the next calls run natively, ending as an interpreted run of the same guest ends. A second start-up
// with the same cache finds the module at once and compiles nothing.
#include <gtest/gtest.h>

#include <string>

#include "execution/fntrace.h"
#include "overlays/autocompile.h"
#include "overlays/autocompile_state.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_capture_file.h"
#include "overlays/overlay_fixture.h"
#include "overlays/overlay_lazy.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_state.h"
#include "overlays/pump_hooks.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

class AutocompileEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        autocompile_reset();
        overlay_capture_reset();
        overlay_capture_configure_history(0, nullptr, nullptr);
        ASSERT_EQ(overlay_capture_set_path(capture.c_str()), 1);
        overlay_capture_set_enabled(1);
    }
    void TearDown() override
    {
        autocompile_reset();
        overlay_capture_wait_pending();
        overlay_capture_set_enabled(0);
        overlay_capture_reset();
        fntrace_restore_game_started(0);
    }

    // The pipeline as start-up configures it: the staged script on this game and the cache root.
    void configure()
    {
        testing::internal::CaptureStdout();
        autocompile_configure_argv({"python3", std::string(KV_OVERLAY_TOOLCHAIN) + "/compile_overlays.py", "--game",
                                    kOverlayGame, "--config", "00000000"},
                                   "");
        testing::internal::GetCapturedStdout();
        autocompile_set_cache_paths(cache.path().c_str(), capture.c_str());
    }

    // Polls once a frame as the host pump does until the run has ended (a bound only a hung run reaches).
    std::string poll_to_end()
    {
        const PsxCodeProvider* provider = code_provider_active();
        for (int i = 0; i < 240000 * kSanitizedWaitScale && provider->busy(); i++) {
            provider->poll();
            usleep(500);
        }
        char status[8192];
        autocompile_status_json(status, sizeof status);
        return status;
    }

    TempDir cache, work;
    const std::string capture = work.file("overlay_captures.json");
};

TEST_F(AutocompileEndToEnd, ACapturedRoutineIsCompiledInTheRunAndThenRunsNativelyAsTheInterpreterDoes)
{
    GuestRunEnd interpreted, mixed;
    {
        OverlayCopierRun run(nullptr);
        run.copy_and_call();
        run.copy_and_call();
        interpreted = guest_run_end(run.m);
    }
    {
        OverlayCopierRun run(&cache);
        configure();
        run.copy_and_call();
        EXPECT_EQ(overlay_loader_counters().native_dispatches, 0u) << "nothing compiled yet";
        // The copier stands for a disc load: the capture hears of the block as CD-ROM DMA would tell it.
        const u32 at = kOverlayRoutineAt & PSX_PHYS_MASK;
        fntrace_restore_game_started(1);
        overlay_capture_on_dma(at, static_cast<u32>(run.routine.bytes.size() + 3) & ~3u, ram + at);
        ASSERT_NE(overlay_capture_write_current("test", 0, g_psx_ram_size, 0), 0u);
        overlay_capture_wait_pending();
        ASSERT_EQ(code_provider_active()->request(), 1);
        const std::string status = poll_to_end();
        ASSERT_FALSE(autocompile_busy()) << status;
        EXPECT_NE(status.find("\"runs\":1,\"fails\":0"), std::string::npos) << status;
        EXPECT_NE(status.find("\"shard_fail\":0"), std::string::npos) << status;
        EXPECT_NE(status.find("\"publish_prepare_fail\":0"), std::string::npos) << status;
        EXPECT_GT(overlay_loader_registered_count(), 0u) << "a poll committed the module";
        EXPECT_EQ(g_autocompile.load_fails, 0u);
        run.copy_and_call();
        mixed = guest_run_end(run.m);
        EXPECT_GT(overlay_loader_counters().native_dispatches, 0u) << "the next calls ran natively";
    }
    expect_same_end(interpreted, mixed);

    autocompile_reset();
    configure();
    OverlayCopierRun again(&cache);
    EXPECT_GT(overlay_lazy_count(), 0) << "start-up indexed the published module";
    // The capture holds the routine's data words as the routine left them, inside the compiled range: the
    // module fits RAM once the routine has run once, as it did when the capture was taken.
    again.copy_and_call();
    again.copy_and_call();
    EXPECT_GT(overlay_loader_counters().native_dispatches, 0u) << "the module loaded from the cache and ran";
    EXPECT_GT(g_overlay_cand_n, 0) << "its functions were registered";
    EXPECT_EQ(g_autocompile.runs, 0u) << "no compile started";
}

}  // namespace KV_TEST_FILE

// The loader's diagnostics: the hot table read once and then zeroed, the status copied into short buffers
// without overrunning them, and the interrupt-suppression switch that starts its counts again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "overlays/console_hooks.h"
#include "overlays/overlay_diagnostics.h"
#include "overlays/overlay_fixture.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_state.h"
#include "support/codegen_machine.h"
#include "support/guest_image.h"

namespace {

// Runs the mix program with its module published, performance diagnostics as given, and hands the
// machine to `after` before the loader is reset.
template <typename After>
void run_mix(int perf_diag, After after)
{
    OverlayPublishedCache cache(kOverlayMix);
    CodegenMachine m(kOverlayMix.name);
    guest_image_mark_as_code(m.image);
    overlays_register_console_hooks();
    overlay_loader_reset();
    overlay_loader_init(cache.dir.path().c_str(), kOverlayGame, 0);
    g_overlay_loader.perf_diag = perf_diag;
    m.call(m.sym("_start"));
    after(cache);
    overlay_loader_reset();
}

TEST(OverlayDiagnostics, HotNativeIsTakenOnceThenZeroedAndOffWithoutPerfDiag)
{
    run_mix(1, [](const OverlayPublishedCache&) {
        u32 address = 0;
        const u64 hottest = overlay_loader_take_hot_native(&address);
        EXPECT_GT(hottest, 0u) << "the module's functions ran natively";
        EXPECT_NE(address, 0u);
        u32 again = 0xFFFFFFFF;
        EXPECT_EQ(overlay_loader_take_hot_native(&again), 0u) << "the first take zeroed every count";
        EXPECT_EQ(again, 0u);
    });
    run_mix(0, [](const OverlayPublishedCache&) {
        u32 address = 0xFFFFFFFF;
        EXPECT_EQ(overlay_loader_take_hot_native(&address), 0u) << "no hot table without performance diagnostics";
        EXPECT_EQ(address, 0u);
        EXPECT_EQ(overlay_loader_take_hot_native(nullptr), 0u);
    });
}

TEST(OverlayDiagnostics, StatusCopiesTheRootAndGameCutToTheBuffers)
{
    run_mix(0, [](const OverlayPublishedCache& cache) {
        OverlayLoaderStatus status = {};
        char root[8], game[4], wide[600];
        std::memset(root, 'x', sizeof root);
        std::memset(game, 'x', sizeof game);
        u32 regions[2] = {};
        i32 copied = -1;
        overlay_loader_get_status(&status, root, sizeof root, game, sizeof game, regions, 2, &copied);
        EXPECT_EQ(status.active, 1);
        EXPECT_GT(status.valid_count, 0u);
        EXPECT_EQ(std::string(root), cache.dir.path().substr(0, 7));
        EXPECT_EQ(std::string(game), std::string(kOverlayGame).substr(0, 3));
        EXPECT_LE(copied, 2);
        EXPECT_GE(copied, 0);
        overlay_loader_get_status(nullptr, wide, sizeof wide, nullptr, 0, nullptr, 0, &copied);
        EXPECT_EQ(std::string(wide), cache.dir.path());
        EXPECT_EQ(copied, 0) << "no array, nothing copied";
        char one[1] = {'x'};
        overlay_loader_get_status(nullptr, one, sizeof one, nullptr, 0, nullptr, 0, nullptr);
        EXPECT_EQ(one[0], '\0');
    });
}

TEST(OverlayDiagnostics, IrqSuppressSwitchSetsTheRateAndRestartsTheCount)
{
    EXPECT_EQ(overlay_loader_set_irq_suppress(5, 4), 1);
    int on = -1;
    u32 rate = 0;
    u64 suppressed = 99;
    overlay_loader_get_irq_suppress(&on, &rate, &suppressed);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(rate, 4u);
    EXPECT_EQ(suppressed, 0u);
    EXPECT_EQ(overlay_loader_set_irq_suppress(0, 0), 0);
    overlay_loader_get_irq_suppress(&on, nullptr, nullptr);
    EXPECT_EQ(on, 0);
}

}  // namespace

#include <gtest/gtest.h>

#include "core/bios_registry.h"
#include "core/guest_halt.h"
#include "psx_bios.h"
#include "psx_cpu.h"
#include "psx_dispatch.h"

namespace {

// The stop routine is 0xBFC08390: entered, or interrupted in its loop (the interrupt returns into the
// loop without entering it again), the guest is there for good; with another back end's image, where
// that address means nothing, never.
TEST(GuestHalt, TheStopRoutineEnteredOrInterruptedIsAStopOfTheBundledBiosOnly)
{
    PsxBiosImage image{};
    image.bundled = 1;
    PsxBiosBackend backend{};
    backend.image = &image;
    const PsxBiosBackend* saved_active = psx_bios_active;
    const u32 saved_entry = g_psx_last_fn_entry;
    psx_bios_active = &backend;

    struct Case {
        u32 entry, epc, bundled;
        bool stopped;
        const char* what;
    };
    const Case cases[] = {
        {0x1FC08390, 0, 1, true, "entered"},
        {0x1FC0574C, 0xBFC08390, 1, true, "an interrupt taken at the branch"},
        {0x1FC0574C, 0xBFC08394, 1, true, "an interrupt taken in the delay slot"},
        {0x1FC0574C, 0xBFC05784, 1, false, "running elsewhere"},
        {0x1FC08398, 0, 1, false, "the routine after it"},
        {0x1FC08390, 0xBFC08390, 0, false, "another image"},
    };
    CPUState cpu{};
    for (const Case& c : cases) {
        g_psx_last_fn_entry = c.entry;
        cpu.cop0[PSX_COP0_EPC] = c.epc;
        image.bundled = c.bundled;
        EXPECT_EQ(psx_guest_in_bios_stop(&cpu), c.stopped) << c.what;
    }
    psx_bios_active = nullptr;
    g_psx_last_fn_entry = 0x1FC08390;
    EXPECT_FALSE(psx_guest_in_bios_stop(&cpu)) << "no back end";

    psx_bios_active = saved_active;
    g_psx_last_fn_entry = saved_entry;
}

}  // namespace

#include <gtest/gtest.h>

#include "execution/bios_registry.h"
#include "execution/guest_halt.h"
#include "psx_bios.h"
#include "psx_cpu.h"
#include "psx_dispatch.h"
#include "psx_interrupt_check.h"

namespace {

// A stop loop is the image's: entered as a function, seen at an interrupt check made in it, or
// interrupted in it (the interrupt returns into the loop without entering it again), the guest is there
// for good; an image that lists no stop loop has none, whatever the addresses.
TEST(GuestHalt, AStopLoopOfTheActiveImageEnteredCheckedOrInterruptedIsAStop)
{
    const u32 stops[] = {0xBFC05E08, 0xBFC08390};
    PsxBiosImage image{};
    PsxBiosBackend backend{};
    backend.image = &image;
    const PsxBiosBackend* saved_active = psx_bios_active;
    const u32 saved_entry = g_psx_last_fn_entry, saved_check = g_psx_last_check_at_pc;
    psx_bios_active = &backend;

    struct Case {
        u32 entry, check, epc;
        bool listed;
        u32 stop;
        const char* what;
    };
    const Case cases[] = {
        {0x1FC08390, 0, 0, true, 0xBFC08390, "the stop routine entered"},
        {0x1FC0574C, 0, 0xBFC08390, true, 0xBFC08390, "an interrupt taken at the branch"},
        {0x1FC0574C, 0, 0xBFC08394, true, 0xBFC08390, "an interrupt taken in the delay slot"},
        {0x1FC05C8C, 0xBFC05E08, 0, true, 0xBFC05E08, "a check made in a loop inside a routine"},
        {0x1FC05C8C, 0x9FC05E08, 0, true, 0xBFC05E08, "the same loop through the cached segment"},
        {0x1FC05C8C, 0xBFC05E00, 0xBFC05E10, true, 0, "just before and just after the loop"},
        {0x1FC0574C, 0xBFC05784, 0xBFC05784, true, 0, "running elsewhere"},
        {0x1FC08398, 0, 0, true, 0, "the routine after it"},
        {0x1FC08390, 0xBFC05E08, 0xBFC08390, false, 0, "an image that lists no stop"},
    };
    CPUState cpu{};
    for (const Case& c : cases) {
        g_psx_last_fn_entry = c.entry;
        g_psx_last_check_at_pc = c.check;
        cpu.cop0[PSX_COP0_EPC] = c.epc;
        image.stop_loops = c.listed ? stops : nullptr;
        image.stop_loop_count = c.listed ? 2 : 0;
        EXPECT_EQ(psx_guest_bios_stop(&cpu), c.stop) << c.what;
    }
    psx_bios_active = nullptr;
    g_psx_last_fn_entry = 0x1FC08390;
    EXPECT_EQ(psx_guest_bios_stop(&cpu), 0u) << "no back end";

    psx_bios_active = saved_active;
    g_psx_last_fn_entry = saved_entry;
    g_psx_last_check_at_pc = saved_check;
}

}  // namespace

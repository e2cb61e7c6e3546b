/*
 * Loads the guest image, hooks fixed boot-program addresses, then runs the console from the reset
 * vector.
 */
#include "support/environment_guest.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cycles.h"
#include "devices/interrupts.h"
#include "psx_memory_map.h"

namespace {

constexpr u32 kHeap = 0x801D2344, kCriticalLeave = 0x801D23F4, kCounterAck = 0x801DC598;

}  // namespace

void EnvironmentGuest::run(GameMachine& m, const char* name, std::function<void()> at_entry)
{
    std::string error;
    // A failed load returns from run alone, before a hook is registered; the calling test carries
    // on.
    ASSERT_TRUE(guest_image_load(name, &program, &error)) << error;
    m.replace(kHeap, [this, at_entry](CPUState& cpu) {
        guest_image_place_in_ram(program);
        guest_image_mark_as_code(program);
        if (at_entry)
            at_entry();
        // Register 31 holds the return address, so returning from the replaced call enters the
        // guest program.
        cpu.gpr[31] = program.symbol("_start");
        return 0u;
    });
    m.replace(kCriticalLeave, [this](CPUState& cpu) {
        start_cycle = psx_get_cycle_count();
        start_vblanks = g_vblank_raise_count;
        cpu.cop0[PSX_COP0_SR] |= 0x401;
        return 0u;
    });
    m.replace(kPrint);
    m.stop_at(kDone);
    m.run_from(0xBFC00000, 2000000000);
}

// A guest program on the boot program's interrupt environment, on real devices: the console booted from
// the reset vector with the disc the test put in the drive (GameMachine::insert_boot_disc); at the boot
// program's first kernel call the program takes over, placed in RAM and marked as code, and starts the
// environment itself through its operation table. The routines of other groups that the start-up
// reaches are rows that do what they will do: the critical-section leave turns interrupts on (SR OR
// 0x401, as the system call does) and notes when, the C0 0x0A stub enters the kernel, the formatted
// print returns. The program ends by calling kDone, a word of the boot program's data where the run
// stops.
//
//   GameMachine m;
//   m.insert_boot_disc(boot_program_exe());
//   EnvironmentGuest g;
//   g.run(m, "interrupt_env_guest", [&] { psx_write_word(g.program.symbol("frames"), 120); });
//   m.calls(EnvironmentGuest::kDone)        the registers at the end
#pragma once

#include <functional>

#include "support/game_machine.h"
#include "support/guest_image.h"

struct EnvironmentGuest {
    static constexpr u32 kDone = 0x801DE1C0;
    static constexpr u32 kPrint = 0x801D2464;

    GuestImage program;
    u64 start_cycle = 0, start_vblanks = 0;  // when interrupts came on

    // `at_entry` runs once the program is in RAM, before it starts.
    void run(GameMachine& m, const char* name, std::function<void()> at_entry = {});
};

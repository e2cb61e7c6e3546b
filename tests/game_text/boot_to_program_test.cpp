// The boot program from the reset vector to the next executable: the project's BIOS boots the test disc's
// EXE, the set-up runs its libraries' calls and the boot data start-up, the frame loop runs two frames, and
// the closing and the hand-over, compiled, give the kernel the program whose record the entry-table
// loader's replacement left; the kernel starts it on the hand-over's stack and its line appears on the console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bus.h"
#include "psx_gte.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_image.h"

namespace KV_TEST_FILE {

constexpr u32 kCharPort = 0x1F802080;
constexpr u32 kBlock = 0x80017000;  // where the loader's row leaves the end of its block (P)
constexpr u64 kBudget = 4000000000;
constexpr u32 kKernelImage = 0xBFC1E4D4;  // the ROM's image of the RAM kernel from 0x500

// The libraries' routines and the other routines not written yet that the set-up (the screens' packet
// headers among them), the frame loop and the closing call, returning 0.
constexpr u32 kLibraries[] = {0x801D3B34, 0x801D3C04, 0x801D52B8, 0x801D5060, 0x801D1D50,
                              0x801D959C, 0x801D4EF4, 0x801D4FEC, 0x801D408C, 0x801D3F24,
                              0x801D403C, 0x801D3D10, 0x801D3C40, 0x801D4148, 0x801D58F8};
// Written routines the set-up, the frame loop and the closing call, which have their own tests (the video
// mode, the sound library's start and stop, the pads' start and stop, the VSync wait, the screen offset,
// the GPU library's reset and settings, the CD-ROM controller reset, the card start-up wrapper): here they
// return at once. The GTE set-up runs, its kernel copy answered by the BIOS, except in lockstep: the
// words the BIOS rewrote run interpreted, as all game code changed in RAM does.
constexpr u32 kWrittenLibraries[] = {0x801DD158, 0x801DD180, 0x801DDEE4, 0x801DBF24, 0x801DC3B4, 0x801DBF9C, 0x801D8E60,
                                     0x801D452C, 0x801D4950, 0x801D47C4, 0x801D49EC, 0x801D90E4, 0x801D139C};

// The rows of the run, and the run from the reset vector; the number of frames stepped goes to `steps`.
void boot_to_program(GameMachine& m, const GuestImage& program, u32* steps, bool gte_setup = true)
{
    m.insert_boot_disc(boot_program_exe());
    for (u32 a : kLibraries)
        m.replace(a);
    for (u32 a : kWrittenLibraries)
        m.replace(a);
    if (!gte_setup)
        m.replace(0x801D8DD8);
    m.replace(0x801D8F20, 1);  // the drive library answers ready at once
    // The pad start-up, which starts the interrupt environment: here only the setters the environment's
    // start-up keeps in its operation table, which the closing's front ends call.
    m.replace(0x801DC5A8, [](CPUState&) {
        psx_write_word(0x801DF8A4 + 4, 0x801DD084);
        psx_write_word(0x801DF8A4 + 20, 0x801DCE58);
        return 0u;
    });
    // The entry-table loader, replaced, loads the program and leaves, 60 bytes into its block's end, its
    // header record: the EXE header's words from its entry point on.
    m.replace(0x801CF26C, [&program](CPUState&) {
        guest_image_place_in_ram(program);
        const u32 record[15] = {
            program.symbol("_start"),    0, program.base, static_cast<u32>(program.bytes.size()), 0, 0,
            program.symbol("bss_words"), 8};
        for (u32 i = 0; i < 15; i++)
            psx_write_word(kBlock + 60 + 4 * i, record[i]);
        return kBlock;
    });
    *steps = 0;
    m.replace(0x801CE9E4, [steps](CPUState&) {
        if (++*steps == 2)
            psx_write_word(0x801DE04C, 1);
        return 0u;
    });
    m.stop_at(0x801CEC6C);  // reached only if the kernel's call comes back
    m.run_bounded(0xBFC00000, kBudget);
}

GuestImage boot_exe()
{
    GuestImage program;
    std::string error;
    EXPECT_TRUE(guest_image_load("boot_exe", &program, &error)) << error;
    return program;
}

TEST(BootToProgram, TheHandOverStartsTheProgramTheLoaderLeftThroughTheKernel)
{
    const GuestImage program = boot_exe();
    GameMachine m;
    u32 steps = 0;
    boot_to_program(m, program, &steps);

    EXPECT_EQ(m.calls(GameMachine::kFatalStop).size(), 0u);
    EXPECT_EQ(steps, 2u) << "two frames";
    EXPECT_EQ(m.read32(0x801F94F8), kBlock + 120) << "the hand-over's completed record, which the kernel ran";
    std::string port;
    for (const StoreRecord& st : m.stores())
        if (st.address == kCharPort && st.size == 1)
            port += static_cast<char>(st.value);
    EXPECT_NE(port.find("TEST.EXE runs\n"), std::string::npos) << port;
    EXPECT_EQ(m.read32(program.symbol("started")), 0x801FFFF0u) << "started on the hand-over's stack";
    EXPECT_FALSE(words_interpreted(0x801CE4A8, 0x801CE534)) << "the boot data start-up ran compiled";
    EXPECT_FALSE(words_interpreted(0x801CEBC8, 0x801CEF30)) << "and the hand-over, set-up and closing";
    // The GTE set-up's copy over the kernel was answered: the routine the C0 table's seventh entry names
    // (and A0 0x3F's stub and the delay after it) kept the words the boot copied there from the ROM.
    EXPECT_EQ(gte_read_ctrl(&m.cpu, 26), 1000u) << "H";
    EXPECT_EQ(m.read32(0x801D8EA4), 0x10000007u) << "the copy loop branched over";
    for (u32 a = 0x2AFC; a < 0x2B34; a += 4)
        EXPECT_EQ(m.read32(a), m.read32(kKernelImage + a - 0x500)) << std::hex << a;
}

TEST(BootToProgram, CompiledAndInterpretedAgreeInLockstep)
{
    const GuestImage program = boot_exe();
    u32 steps = 0;
    expect_game_lockstep([&](GameMachine& m) { boot_to_program(m, program, &steps, false); });
}

}  // namespace KV_TEST_FILE

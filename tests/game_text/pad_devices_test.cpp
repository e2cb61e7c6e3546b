// The pad library and the vertical-sync wait on real devices: the console booted from the reset vector
// with the boot program's disc, and at the boot program's first kernel call the guest program
// guest/pad_library_guest.S takes over. It initialises the pads as the game's start-up does, on the
// project's BIOS (whose pad code the kernel patch leaves alone: the BIOS answers the patch itself), waits
// for vertical blanks against the emulated timing, NTSC and PAL, and reads a button the test holds on the
// emulated pad in port 1. The critical-section calls, the cache flush, the B0 0x5B stub and the prints
// are rows that do what they will do. On the boot road the set-up's own start-up sequence, compiled,
// starts the pads, and the reads after it are compiled calls, in lockstep with the interpreter too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bus.h"
#include "core/cycles.h"
#include "devices/pads.h"
#include "devices/video_timing.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_image.h"

namespace KV_TEST_FILE {

constexpr u32 kHeap = 0x801D2344, kCriticalEnter = 0x801D23E4, kCriticalLeave = 0x801D23F4;
constexpr u32 kFlush = 0x801D2364, kVblankAck = 0x801D2454, kPrint = 0x801D2464, kPrintPlain = 0x801D3594;
constexpr u32 kMark = 0x801DE1C0, kPress = 0x801DE1C4, kRelease = 0x801DE1C8, kDone = 0x801DE1CC;
constexpr u32 kPadInit = 0x801DBF24, kPadRead = 0x801DBF74, kVsync = 0x801DC3B4, kButtons = 0x801E4E48;
constexpr u32 kStartUp = 0x801CEC84, kStartUpReturn = 0x801CEE6C;  // the set-up's start-up sequence, its return
constexpr u32 kKernelPatch = 0x801DC34C, kGteSetUp = 0x801D8DD8, kTimeOutText = 0x801CCAC0;
constexpr u32 kCount = 0x801DF8F8, kHookCellStart = 0x801E01D0, kHookCellStop = 0x801E01D4;
constexpr u16 kHeld = 0xBFFF;  // one button held (the pad's bits are 0 while held)

// The kernel words the documented patch would clear on the project's BIOS: the pad start-up's records
// and verifiers, and the A0 template after them.
constexpr u32 kKernelLo = 0x462C, kKernelHi = 0x494C;

struct Devices {
    GuestImage program;
    std::vector<u32> kernel_before;

    void run(GameMachine& m, bool pal, u32 burn)
    {
        std::string error;
        ASSERT_TRUE(guest_image_load("pad_library_guest", &program, &error)) << error;
        m.insert_boot_disc(boot_program_exe());
        sio_set_pad_connected(0, 1);
        sio_set_pad_connected(1, 0);
        sio_set_pad_state_slot(0, 0xFFFF);
        m.replace(kHeap, [this, &m, pal, burn](CPUState& cpu) {
            guest_image_place_in_ram(program);
            guest_image_mark_as_code(program);
            psx_write_word(program.symbol("video_mode"), pal ? 0x08000008 : 0x08000000);
            psx_write_word(program.symbol("burn"), burn);
            for (u32 a = kKernelLo; a < kKernelHi; a += 4)
                kernel_before.push_back(m.read32(a));
            cpu.gpr[31] = program.symbol("_start");
            return 0u;
        });
        m.replace(kPrint);
        m.replace(kPrintPlain);
        m.serve(kMark, [](CPUState&) { return 0u; });
        m.serve(kPress, [](CPUState&) {
            sio_set_pad_state_slot(0, kHeld);
            return 0u;
        });
        m.serve(kRelease, [](CPUState&) {
            sio_set_pad_state_slot(0, 0xFFFF);
            return 0u;
        });
        m.stop_at(kDone);
        m.run_from(0xBFC00000, 3000000000ull);
        psx_video_timing_set_pal(0);
    }
    u32 word(GameMachine& m, const char* name, u32 i = 0) { return m.read32(program.symbol(name) + 4 * i); }
};

TEST(PadLibraryOnDevices, WaitsFollowTheVideoTimingAndAHeldButtonShowsInTheRead)
{
    struct Case {
        const char* name;
        bool pal;
        u32 frame_cycles, lines;
    };
    const Case cases[] = {{"NTSC", false, 564480, 263}, {"PAL", true, 677376, 314}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        Devices d;
        d.run(m, c.pal, c.pal ? 84000 : 70000);
        ASSERT_EQ(m.calls(kDone).size(), 1u) << "the program ran to its end";
        EXPECT_TRUE(m.calls(kPrintPlain).empty()) << "no wait timed out";

        // The start-up: the environment and the pads started, no button held.
        EXPECT_EQ(d.word(m, "init_result"), 1u) << "B0 0x5B's answer: the kernel's typed set-up had set it to 1";
        EXPECT_EQ(d.word(m, "first_read"), 0u);

        // 120 waits take 120 frames, each returning the lines from the last return to its call: none here.
        const std::vector<RowCall>& marks = m.calls(kMark);
        ASSERT_EQ(marks.size(), 2u + 2 * 4);
        const u64 cycles = marks[1].cycle - marks[0].cycle;
        EXPECT_GE(cycles, u64(119) * c.frame_cycles);
        EXPECT_LE(cycles, u64(121) * c.frame_cycles);
        for (u32 i = 0; i < 120; i++)
            EXPECT_LE(d.word(m, "waits", i), 1u) << "wait " << i;

        // After half a frame burnt between two marks, a wait returns those lines.
        for (u32 i = 0; i < 4; i++) {
            const u64 burnt = marks[3 + 2 * i].cycle - marks[2 + 2 * i].cycle;
            const double lines = double(burnt) / (double(c.frame_cycles) / c.lines);
            EXPECT_GT(lines, 0.35 * c.lines) << "about half a frame burnt, burn " << i;
            EXPECT_LT(lines, 0.65 * c.lines) << "burn " << i;
            EXPECT_NEAR(double(d.word(m, "burned", i)), lines, 3.0) << "burn " << i;
        }

        // The held button is a set bit after the next vertical blanks, and gone after its release.
        const u32 word = 0xFFFF0000u | ((kHeld & 0xFF) << 8) | (kHeld >> 8);
        EXPECT_EQ(d.word(m, "held_read"), ~word);
        EXPECT_NE(d.word(m, "held_read"), 0u);
        EXPECT_EQ(d.word(m, "released_read"), 0u);

        // The BIOS answered the patch: its kernel words intact, the hooks on routines of its own that
        // return, the patched site run by the interpreter from then on.
        for (u32 a = kKernelLo, i = 0; a < kKernelHi; a += 4, i++)
            ASSERT_EQ(m.read32(a), d.kernel_before[i]) << "kernel word 0x" << std::hex << a;
        EXPECT_EQ(m.read32(kHookCellStart), 0xBFC07734u);
        EXPECT_EQ(m.read32(kHookCellStop), 0xBFC07744u);
        EXPECT_EQ(m.read32(0x801DC370), 0x10000009u) << "the branch to the cache flush";
        EXPECT_TRUE(words_interpreted(0x801DC34C, 0x801DC3B4));
        EXPECT_NE(d.word(m, "start_result"), 0x55555555u) << "the first hook returned";
        EXPECT_EQ(d.word(m, "close_result"), 1u) << "and the second";

        // Interrupts and system calls still served: the count went on, interrupts on at the end.
        EXPECT_EQ(d.word(m, "count_after"), m.read32(kCount));
        EXPECT_GT(d.word(m, "count_after"), 120u + 4);
        EXPECT_EQ(m.calls(kDone)[0].sr & 0x401, 0x401u);
        // The critical sections are left through the stubs' own system calls, compiled.
        EXPECT_FALSE(words_interpreted(kCriticalLeave, kCriticalLeave + 16));
    }
}

// The boot road from the reset vector to the return of the set-up's start-up sequence, which starts the
// pads with the older-style initialisation among the libraries' start-ups; only the print not written
// yet is a row. In lockstep the pads' kernel patch and the GTE set-up, whose kernel copy the BIOS answers
// too, are rows: the words the BIOS rewrites in answer run interpreted, as all game code changed in RAM
// does.
void boot_to_pads_started(GameMachine& m, bool kernel_patches = true)
{
    m.insert_boot_disc(boot_program_exe());
    sio_set_pad_connected(0, 1);
    sio_set_pad_connected(1, 0);
    sio_set_pad_state_slot(0, 0xFFFF);
    m.replace(kPrintPlain);
    if (!kernel_patches) {
        m.replace(kKernelPatch);
        m.replace(kGteSetUp);
    }
    m.stop_at(kStartUpReturn);
    m.run_from(0xBFC00000, 300000000ull);
}

// Waits with the vertical-sync wait until the VBlank count has moved: a first wait may return at once
// when the last one returned long ago.
void next_vblank(GameMachine& m)
{
    const u32 count = m.read32(kCount);
    for (int i = 0; i < 2 && m.read32(kCount) == count; i++)
        EXPECT_TRUE(m.call(kVsync, {0}));
    EXPECT_EQ(m.read32(kCount), count + 1) << "one vertical blank";
}

// The button reads after the start-up, each a call: at once; with a button held, before and after the
// next vertical blank; after its release and the next one.
struct PadReads {
    u32 first, word, held_before, held, released;
};
PadReads read_pads(GameMachine& m)
{
    PadReads r{};
    EXPECT_TRUE(m.call(kPadRead));
    r.first = m.cpu.gpr[2];
    r.word = m.read32(kButtons);
    sio_set_pad_state_slot(0, kHeld);
    EXPECT_TRUE(m.call(kPadRead));
    r.held_before = m.cpu.gpr[2];
    next_vblank(m);
    EXPECT_TRUE(m.call(kPadRead));
    r.held = m.cpu.gpr[2];
    sio_set_pad_state_slot(0, 0xFFFF);
    next_vblank(m);
    EXPECT_TRUE(m.call(kPadRead));
    r.released = m.cpu.gpr[2];
    return r;
}

TEST(PadLibraryOnDevices, TheSetUpStartsThePadsOnTheBootRoadAndAHeldButtonShows)
{
    GameMachine m;
    boot_to_pads_started(m);
    ASSERT_EQ(m.calls(kStartUpReturn).size(), 1u) << "the start-up sequence returned into the set-up";
    EXPECT_EQ(m.calls(GameMachine::kFatalStop).size(), 0u);
    for (const RowCall& c : m.calls(kPrintPlain))
        EXPECT_NE(c.gpr[4], kTimeOutText) << "the start-up's own wait did not time out";
    EXPECT_FALSE(words_interpreted(kStartUp, kStartUp + 0x70)) << "the start-up sequence ran compiled";
    EXPECT_FALSE(words_interpreted(kPadInit, kKernelPatch)) << "and so did the pads' start-up";
    EXPECT_GE(m.read32(kCount), 3u) << "vertical blanks served while the start-up waited";

    const PadReads r = read_pads(m);
    EXPECT_EQ(m.calls(kStartUpReturn).size(), 1u) << "the calls ran from their entries, not where the boot stopped";
    EXPECT_EQ(r.first, 0u) << "right after the start-up no button is held";
    EXPECT_EQ(r.word, 0xFFFFFFFFu);
    EXPECT_EQ(r.held_before, 0u) << "a button held shows only once a vertical blank has read the pad";
    const u32 word = 0xFFFF0000u | ((kHeld & 0xFF) << 8) | (kHeld >> 8);
    EXPECT_EQ(r.held, ~word);
    EXPECT_NE(r.held, 0u);
    EXPECT_EQ(r.released, 0u) << "and is gone after its release";
    EXPECT_FALSE(words_interpreted(kPadInit, kKernelPatch)) << "the reads and waits ran compiled";
    EXPECT_FALSE(words_interpreted(kVsync, 0x801DC598));

    // The BIOS answered the pad start-up's kernel patch: its kernel words as the boot copied them from
    // the ROM, the hooks on routines of its own that return, the patched site run by the interpreter.
    for (u32 a = kKernelLo; a < kKernelHi; a += 4)
        ASSERT_EQ(m.read32(a), m.read32(0xBFC1E4D4 + a - 0x500)) << "kernel word 0x" << std::hex << a;
    EXPECT_EQ(m.read32(kHookCellStart), 0xBFC07734u);
    EXPECT_EQ(m.read32(kHookCellStop), 0xBFC07744u);
    EXPECT_TRUE(words_interpreted(0x801DC368, 0x801DC3B4));
}

TEST(PadLibraryOnDevices, TheBootRoadToTheReadsAgreesInLockstep)
{
    expect_game_lockstep([](GameMachine& m) {
        boot_to_pads_started(m, false);
        read_pads(m);
    });
}

}  // namespace KV_TEST_FILE

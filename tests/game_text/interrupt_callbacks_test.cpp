// The interrupt environment's vertical-blank and DMA modules on the compiled text, in lockstep with the
// interpreter too: each start (its device writes, its slots cleared, its handler registered), the
// handlers' callbacks and acknowledgements, the setters, the DMA report; and the whole environment on real
// devices: a guest program on the project's BIOS starts it, counts NTSC and PAL frames, and gets a DMA
// callback per GPU transfer, with the kernel's own CD-ROM driver no longer chained. The routines of other
// groups (the critical sections, the kernel-setting stubs, the print) are rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bus.h"
#include "devices/dma.h"
#include "devices/interrupts.h"
#include "devices/video_timing.h"
#include "psx_memory_map.h"
#include "register_writes.h"
#include "support/bios_lockstep.h"
#include "support/environment_guest.h"
#include "support/game_machine.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kVblankStart = 0x801DCD88, kVblankHandler = 0x801DCDE0, kVblankSet = 0x801DCE58;
constexpr u32 kDmaStart = 0x801DCEB0, kDmaHandler = 0x801DCF00, kDmaSet = 0x801DD084;
constexpr u32 kPrint = 0x801D2464, kVblankAck = 0x801D2454, kCounterAck = 0x801DC598;
// The handler words start 4 bytes after kRecord, source n at kSlots + 4 n, and end where the
// halfword kEnabled begins, which leaves room for eleven. Bit n of that halfword goes with source
// n.
constexpr u32 kRecord = 0x801DE83C, kSlots = 0x801DE840, kEnabled = 0x801DE86C;
// Eight slots of 4 bytes end exactly at kCount (0x801DF8D8 + 32 = 0x801DF8F8), so a store to slot
// 8 would land in the frame count.
constexpr u32 kVblankSlots = 0x801DF8D8, kCount = 0x801DF8F8, kDmaSlots = 0x801DF904;
constexpr u32 kIMask = 0x1F801074, kDicr = 0x1F8010F4, kCounter1Mode = 0x1F801114, kChannel0 = 0x1F801080;

// Callbacks of the test's own: rows in data words that are never code.
constexpr u32 kCallback = 0x801DE100;  // callback n at kCallback + 4 n
// Distinct, non-zero addresses: a slot holding 0 counts as empty, and the address alone tells
// which callback a slot holds, callback(3) being 0x801DE10C.
u32 callback(u32 n) { return kCallback + 4 * n; }

// A started environment, its kernel-setting calls rows.
void started_environment(GameMachine& m)
{
    m.replace(kVblankAck);
    m.replace(kCounterAck);
    m.replace(kPrint);
    // The halfword 1 at kRecord stands for an environment already started, so a module's start can
    // be called on its own.
    psx_write_half(kRecord, 1);
}

// ---- the vertical-blank module ------------------------------------------------------------------------

void vblank_start_scenario(GameMachine& m)
{
    started_environment(m);
    // Slots and count get non-zero values first; without them, zeros found after the start would
    // not prove that it cleared anything.
    for (u32 i = 0; i < 8; i++)
        psx_write_word(kVblankSlots + 4 * i, callback(i));
    psx_write_word(kCount, 1234);
    // The scenario checks nothing itself, so that the test below can examine its results and the
    // lockstep test can run the same steps.
    m.call(kVblankStart);
}

TEST(VblankModule, TheStartProgramsCounterOneClearsTheCountAndSlotsAndRegistersTheHandler)
{
    GameMachine m;
    vblank_start_scenario(m);
    EXPECT_EQ(m.cpu.gpr[kV0], kVblankSet);
    EXPECT_EQ(m.read32(kCount), 0u);
    for (u32 i = 0; i < 8; i++)
        EXPECT_EQ(m.read32(kVblankSlots + 4 * i), 0u) << "slot " << i;
    // The whole list is compared, so a second write to the mode register fails as well as a wrong
    // value.
    EXPECT_EQ(register_writes(m, kCounter1Mode), (std::vector<Write>{{kCounter1Mode, 0x107}}));
    EXPECT_EQ(m.read32(kSlots), kVblankHandler) << "the handler of source 0";
    EXPECT_EQ(m.cpu.read16(kEnabled) & 1, 1u);
}

struct VblankCase {
    const char* name;
    u32 count;
    std::vector<u32> slots;  // slots holding callback(slot)
    u32 fills;               // slot 2's callback fills this slot (8: none)
    std::vector<u32> calls;
};
// In the third case slot 6 is empty when the pass begins and is filled while slot 2's callback
// runs. It must still be called, so the handler has to read a slot when it reaches it and not from
// a copy taken beforehand.
const VblankCase kVblankCases[] = {
    {"no callbacks: only the count", 41, {}, 8, {}},
    {"slots 2 and 5, once each, in order", 0, {2, 5}, 8, {2, 5}},
    {"a slot filled by a callback is called in the same pass", 7, {2}, 6, {2, 6}},
    {"the count wraps", 0xFFFFFFFF, {0, 7}, 8, {0, 7}},
};

// The rows capture this, and the case is held by reference, so the object must stay where it was
// built and, like its case, last until the handler has returned.
struct VblankRun {
    GameMachine& m;
    const VblankCase& c;
    std::vector<u32> order;
    VblankRun(GameMachine& machine, const VblankCase& vc) : m(machine), c(vc)
    {
        // All eight callbacks get a row, including those the case does not expect, so that a wrong
        // call ends up in the order and fails the comparison.
        for (u32 n = 0; n < 8; n++)
            m.serve(callback(n), [this, n](CPUState&) {
                order.push_back(n);
                if (n == 2 && c.fills < 8)
                    psx_write_word(kVblankSlots + 4 * c.fills, callback(c.fills));
                // A result other than 0, so that the 0 expected in v0 afterwards has to come from
                // the handler and cannot be left over from a callback.
                return 0x99u;
            });
    }
    void run()
    {
        psx_write_word(kCount, c.count);
        for (u32 s : c.slots)
            psx_write_word(kVblankSlots + 4 * s, callback(s));
        m.call(kVblankHandler);
    }
};

TEST(VblankModule, TheHandlerCountsAndCallsTheSlotsInOrder)
{
    for (const VblankCase& c : kVblankCases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        VblankRun r(m, c);
        r.run();
        EXPECT_EQ(r.order, c.calls);
        // The sum is unsigned and wraps as the guest's count does: 0xFFFFFFFF + 1 gives 0.
        EXPECT_EQ(m.read32(kCount), c.count + 1);
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    }
}

struct SetCase {
    u32 entry, slot_base, index, old_value, new_value;
    const char* name;
};
const SetCase kSetCases[] = {
    {kVblankSet, kVblankSlots, 3, 0, callback(1), "a VBlank slot filled"},
    {kVblankSet, kVblankSlots, 3, callback(1), 0, "a VBlank slot emptied"},
    {kVblankSet, kVblankSlots, 7, callback(1), callback(1), "a VBlank slot given its own callback"},
};

TEST(VblankModule, TheSetterReturnsTheOldCallbackAndStoresOnlyAChange)
{
    for (const SetCase& c : kSetCases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        // This write by the test is not among m.stores(): the case that gives a slot its own
        // callback expects no store at all, although the slot was filled here.
        psx_write_word(c.slot_base + 4 * c.index, c.old_value);
        m.call(c.entry, {c.index, c.new_value});
        EXPECT_EQ(m.cpu.gpr[kV0], c.old_value);
        EXPECT_EQ(m.read32(c.slot_base + 4 * c.index), c.new_value);
        EXPECT_EQ(m.stores().size(), c.old_value == c.new_value ? 0u : 1u);
    }
}

// ---- the DMA module -------------------------------------------------------------------------------------

void dma_start_scenario(GameMachine& m)
{
    started_environment(m);
    for (u32 i = 0; i < 8; i++)
        psx_write_word(kDmaSlots + 4 * i, callback(i));
    // Bits 16, 18 and 23 are up beforehand (the enables of channels 0 and 2 and the master
    // enable), so that the start's write of 0 makes a difference.
    dicr = 0x00850000;
    m.call(kDmaStart);
}

TEST(DmaModule, TheStartClearsTheSlotsTurnsEveryDmaInterruptOffAndRegistersTheHandler)
{
    GameMachine m;
    dma_start_scenario(m);
    EXPECT_EQ(m.cpu.gpr[kV0], kDmaSet);
    for (u32 i = 0; i < 8; i++)
        EXPECT_EQ(m.read32(kDmaSlots + 4 * i), 0u) << "slot " << i;
    EXPECT_EQ(register_writes(m, kDicr), (std::vector<Write>{{kDicr, 0}}));
    // Source 3 has its handler at 4 * 3 = 12 bytes into the slots and its enable at bit 3, the
    // value 8.
    EXPECT_EQ(m.read32(kSlots + 12), kDmaHandler) << "the handler of source 3";
    EXPECT_EQ(m.cpu.read16(kEnabled) & 8, 8u);
}

struct DmaSetCase {
    const char* name;
    u32 channel, old_value, new_value, dicr_before;
    std::vector<Write> writes;
};
// Channel n's enable is bit 16 + n. Installing channel 4 on 0 gives 0x00100000 with the master
// enable 0x00800000, so 0x00900000; removing it leaves the master enable up. In the third case
// 0x81 in bits 16 to 23 becomes 0x85, while the pending flags 2, 3 and 4 are written as 0, since a
// 1 would acknowledge them. The force bit, 0x8000, is not carried over.
const DmaSetCase kDmaSetCases[] = {
    {"channel 4 installed on DICR 0", 4, 0, callback(4), 0, {{kDicr, 0x00900000}}},
    {"channel 4 removed", 4, callback(4), 0, 0x00900000, {{kDicr, 0x00800000}}},
    {"the other enables kept, no flag acknowledged", 2, 0, callback(2), 0x1C810000 | 0x8000, {{kDicr, 0x00850000}}},
    {"the callback it has already: nothing stored", 4, callback(4), callback(4), 0x00900000, {}},
};

TEST(DmaModule, TheSetterEnablesOrDisablesTheChannelAndAcknowledgesNothing)
{
    for (const DmaSetCase& c : kDmaSetCases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        psx_write_word(kDmaSlots + 4 * c.channel, c.old_value);
        // Set in the device directly, because a write through the register would clear a flag
        // where it has a 1 and could not make one pending.
        dicr = c.dicr_before;
        m.call(kDmaSet, {c.channel, c.new_value});
        EXPECT_EQ(m.cpu.gpr[kV0], c.old_value);
        EXPECT_EQ(m.read32(kDmaSlots + 4 * c.channel), c.new_value);
        EXPECT_EQ(register_writes(m, kDicr), c.writes);
        EXPECT_EQ(m.stores().size(), c.writes.empty() ? 0u : 2u) << "the slot and DICR";
        // The mask leaves out bit 31, the master flag, which the hardware derives from the other
        // bits and which may change with the enables.
        EXPECT_EQ(dicr & 0x7F000000, c.dicr_before & 0x7F000000) << "the flags stay pending";
    }
}

// One DMA interrupt: DICR as given, callbacks in the slots given (each a row that notes its channel and may
// raise a channel's flag); the handler entered once or twice.
struct DmaCase {
    const char* name;
    u32 dicr_before;
    std::vector<u32> slots;
    u32 raise_in_first;  // the first callback raises this channel's flag (8: none)
    u32 entries;
    std::vector<u32> calls;
    u32 prints;
};
// Flag n is bit 24 + n, so 0x14000000 is channels 2 and 4. In the third case channel 2's callback
// raises flag 1; the pass goes on to 4, and 1 follows in the next one, giving 2, 4, 1. In the
// fourth, channel 4 has a callback but no flag and is not called. In the last, the first entry
// serves channel 2 and both entries report, 8 prints each, 16 in all.
const DmaCase kDmaCases[] = {
    {"flags 2 and 4: each acknowledged alone, called in order", 0x00940000 | 0x14000000, {2, 4}, 8, 1, {2, 4}, 0},
    {"a flag with an empty slot is acknowledged without a call", 0x00940000 | 0x14000000, {4}, 8, 1, {4}, 0},
    {"a flag raised by a callback, of an earlier channel, waits for the next pass",
     0x00960000 | 0x14000000,
     {1, 2, 4},
     1,
     1,
     {2, 4, 1},
     0},
    {"a flag raised by a callback, of a later channel, waits for the next pass",
     0x00D40000 | 0x04000000,
     {2, 4, 6},
     6,
     1,
     {2, 6},
     0},
    {"the force bit: the report after the flags, again on the next interrupt",
     0x00848000 | 0x04000000,
     {2},
     8,
     2,
     {2},
     16},
};

struct DmaRun {
    GameMachine& m;
    const DmaCase& c;
    std::vector<u32> order;
    std::vector<u32> dicr_writes;
    DmaRun(GameMachine& machine, const DmaCase& dc) : m(machine), c(dc)
    {
        m.replace(kPrint);
        for (u32 n = 0; n < 7; n++)
            m.serve(callback(n), [this, n](CPUState&) {
                // The order is empty only until the first callback is noted, so the flag is raised
                // once. The test must come before the push_back, or it would never hold.
                if (order.empty() && c.raise_in_first < 8)
                    dicr |= 1u << (24 + c.raise_in_first);
                order.push_back(n);
                return 0u;
            });
    }
    void run()
    {
        for (u32 s : c.slots)
            psx_write_word(kDmaSlots + 4 * s, callback(s));
        // Channel n's base address register lies 16 n bytes after channel 0's. Each gets its own
        // value, channel 3 for instance 0x00100300, so a report that mixes up channels shows.
        for (u32 n = 0; n < 7; n++)
            psx_write_word(kChannel0 + 16 * n, 0x00100000 + 0x100 * n);
        dicr = c.dicr_before;
        // DICR is not set again between entries: the second one meets it as the first left it,
        // flags acknowledged and force bit still up.
        for (u32 i = 0; i < c.entries; i++)
            m.call(kDmaHandler);
    }
};

TEST(DmaModule, TheHandlerAcknowledgesEachFlagAloneCallsItsChannelAndReportsWhatNoFlagExplains)
{
    for (const DmaCase& c : kDmaCases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        DmaRun r(m, c);
        r.run();
        EXPECT_EQ(r.order, c.calls);
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        // This also covers a flag whose slot was empty: left pending, it would keep the interrupt
        // asserted.
        EXPECT_EQ(dicr & 0x7F000000, 0u) << "every flag acknowledged";
        EXPECT_EQ(dicr & 0x00FF8000, c.dicr_before & 0x00FF8000) << "the enables and the force bit stay";
        // Each acknowledgement: the low 24 bits as read, a 1 for its own flag alone.
        for (const Write& w : register_writes(m, kDicr)) {
            EXPECT_EQ(w.value & 0x00FFFFFF, c.dicr_before & 0x00FFFFFF);
            const u32 flags = w.value >> 24;
            // Taking away the lowest set bit must leave nothing: 0x04 & 0x03 is 0 and passes, 0x14
            // & 0x13 is 0x10 and fails. Zero would pass that step, hence the first condition. Bit
            // 31 is among these bits, so writing the master flag back as 1 fails too.
            EXPECT_TRUE(flags && !(flags & (flags - 1))) << std::hex << w.value << ": one flag";
        }
        // An ASSERT, because the loop below indexes the calls up to this number.
        ASSERT_EQ(m.calls(kPrint).size(), c.prints);
        for (u32 i = 0; i < c.prints; i++) {
            const RowCall& p = m.calls(kPrint)[i];
            // A report is one heading and seven channel lines, so i % 8 is 0 for the heading and
            // the channel plus one otherwise: print 11 gives 3, channel 2, with 0x00100200 as its
            // address.
            if (i % 8 == 0) {
                EXPECT_EQ(p.gpr[kA0], 0x801CCB3Cu);
                // The case's 0x00848000 with bit 31 added. Flag 2, bit 26, is already gone, which
                // shows that the report comes after the acknowledgements; the force bit alone
                // holds the master flag up.
                EXPECT_EQ(p.gpr[kA1], 0x80848000u) << "DICR, its master flag up";
            } else {
                EXPECT_EQ(p.gpr[kA0], 0x801CCB58u);
                EXPECT_EQ(p.gpr[kA1], i % 8 - 1) << "the channel";
                EXPECT_EQ(p.gpr[kA2], 0x00100000 + 0x100 * (i % 8 - 1)) << "its base address register";
            }
        }
    }
}

// The same scenarios and tables again, with no expectations here: the check is the comparison of
// the two executions. The run objects are built inside the lambdas because their rows belong to
// the machine passed in.
TEST(CallbackModules, CompiledAndInterpretedAgreeInLockstep)
{
    expect_game_lockstep(vblank_start_scenario);
    expect_game_lockstep(dma_start_scenario);
    for (const VblankCase& c : kVblankCases)
        expect_game_lockstep([&c](GameMachine& m) {
            VblankRun r(m, c);
            r.run();
        });
    for (const SetCase& c : kSetCases)
        expect_game_lockstep([&c](GameMachine& m) {
            psx_write_word(c.slot_base + 4 * c.index, c.old_value);
            m.call(c.entry, {c.index, c.new_value});
        });
    for (const DmaSetCase& c : kDmaSetCases)
        expect_game_lockstep([&c](GameMachine& m) {
            psx_write_word(kDmaSlots + 4 * c.channel, c.old_value);
            dicr = c.dicr_before;
            m.call(kDmaSet, {c.channel, c.new_value});
        });
    for (const DmaCase& c : kDmaCases)
        expect_game_lockstep([&c](GameMachine& m) {
            DmaRun r(m, c);
            r.run();
        });
}

// ---- on real devices ------------------------------------------------------------------------------------

// The kernel's CD-ROM interrupt records, which its driver chains at boot.
constexpr u32 kCdRecords[] = {0x5EC8, 0x5EB8};

bool cd_records_chained(GameMachine& m)
{
    // The word at 0x100 points to the kernel's table of interrupt chains, 8 bytes an entry with
    // the chain's head first. It is read on each call, as the kernel sets it up while booting.
    const u32 slots = m.read32(0x100);
    for (u32 chain = 0; chain < 4; chain++) {
        u32 p = m.read32(slots + 8 * chain);
        // A chain ends at a null link; the guard stops the walk after 32 records, should a damaged
        // chain loop.
        for (int guard = 0; p && guard < 32; guard++) {
            // The segment bits are masked off, so a record linked through a KSEG0 address matches
            // its physical one.
            for (u32 r : kCdRecords)
                if ((p & PSX_PHYS_MASK) == r)
                    return true;
            // A record's first word is the link to the next.
            p = m.read32(p);
        }
    }
    return false;
}

// The console booted from the reset vector with the boot program's disc and the guest program on the
// environment (support/environment_guest.h), with the frames to count and the video mode given; the
// frames are counted from the start-up's last call, which turns interrupts on.
struct RealDevices {
    EnvironmentGuest guest;
    // Bound to the guest declared above it, which must therefore stay first. A copy of this struct
    // would still refer to the original's program.
    const GuestImage& program = guest.program;
    bool chained_at_start = false;

    void run(GameMachine& m, u32 frames, bool pal)
    {
        m.insert_boot_disc(boot_program_exe());
        guest.run(m, "interrupt_env_guest", [this, &m, frames, pal] {
            psx_write_word(program.symbol("frames"), frames);
            psx_write_word(program.symbol("video_mode"), pal ? 0x08000008 : 0x08000000);
            // Noted before the environment starts, so that finding the driver unchained at the end
            // means it was removed and not that it was never there.
            chained_at_start = cd_records_chained(m);
        });
        // Back to NTSC after either mode: the setting is made without reference to a machine, and
        // the next run must not inherit PAL timing.
        psx_video_timing_set_pal(0);
    }
};

TEST(InterruptEnvironmentOnDevices, CountsTheFramesServesTheGpuDmaAndKeepsTheLoopsRegisters)
{
    struct Case {
        const char* name;
        u32 frames;
        bool pal;
        u32 frame_cycles;
    };
    // The cycles are the 33868800 Hz processor clock divided by 60 and by 50.
    const Case cases[] = {{"NTSC, 120 frames", 120, false, 564480}, {"PAL, 100 frames", 100, true, 677376}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        RealDevices d;
        d.run(m, c.frames, c.pal);
        ASSERT_EQ(m.calls(EnvironmentGuest::kDone).size(), 1u) << "the count reached its frames";
        const RowCall& done = m.calls(EnvironmentGuest::kDone)[0];
        EXPECT_EQ(m.read32(d.program.symbol("start_result")), kRecord) << "started";
        EXPECT_EQ(done.gpr[13], c.frames) << "t5, the count the spin read last";
        // The raise count runs on from one machine to the next, so the value at the start is
        // subtracted. One frame of difference either way is allowed, as the count starts and stops
        // at some point within a frame: 119 to 121 for the NTSC case.
        const u64 frames = g_vblank_raise_count - d.guest.start_vblanks;
        EXPECT_GE(frames + 1, c.frames) << "each vertical blank counted once";
        EXPECT_LE(frames, c.frames + 1u);
        const u64 cycles = done.cycle - d.guest.start_cycle;
        // The frame's tolerance is added on the left and not subtracted on the right, which keeps
        // the unsigned values from going below 0. For 120 NTSC frames the cycles may run from
        // 67173120 to 68302080.
        EXPECT_GE(cycles + c.frame_cycles, u64(c.frames) * c.frame_cycles) << "at the mode's frame rate";
        EXPECT_LE(cycles, u64(c.frames + 1) * c.frame_cycles);
        // The low byte of each expected value is the register's own number, 0x10 for s0 up to 0x17
        // for s7 and 0x1E for fp, so two registers swapped by an interrupt's save and restore
        // would show.
        for (u32 r = 0; r < 8; r++)
            EXPECT_EQ(done.gpr[kS0 + r], 0x5A000010u + r) << "s" << r << " through the interrupts";
        EXPECT_EQ(done.gpr[kFp], 0x5A00001Eu);
        EXPECT_EQ(done.gpr[12], c.frames) << "t4, the frames";
        EXPECT_EQ(done.gpr[11], kCount) << "t3, the count's address";
        EXPECT_EQ(m.read32(d.program.symbol("gpu_calls")), 3u) << "one callback per transfer";
        EXPECT_EQ(dma_get_dicr() & 0x7F000000, 0u) << "channel 2's flag acknowledged";
        EXPECT_NE(dma_get_dicr() & (1u << 18), 0u) << "channel 2's interrupt enabled by the setter";
        EXPECT_TRUE(d.chained_at_start) << "the kernel's CD-ROM driver was in place at the start";
        EXPECT_FALSE(cd_records_chained(m)) << "and is no longer chained";
        EXPECT_TRUE(m.calls(kPrint).empty()) << "no report";
    }
}

}  // namespace KV_TEST_FILE

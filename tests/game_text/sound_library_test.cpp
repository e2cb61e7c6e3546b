// The sound library on the compiled text (and in lockstep with the interpreter): the start-up on the real
// SPU (a silent SPU with its silent block, its voices reset and its control on), a tone a program
// (guest/sound_upload.S) uploads by DMA and by the FIFO, read back, keyed on by the program and measured in
// the output; the start-up's stages, its status wait and its entries; the initialisation's one-time set-up;
// the address units; the delays and the DMA and memory settings; the transfer commands, the FIFO write and
// the completion routine, on register blocks in RAM where a register's writes are to be seen; the front
// ends, the entry points and the stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/bus.h"
#include "core/cycles.h"
#include "spu/spu.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

// Entry addresses in the game's compiled text; the tests call them by address, so each must match
// the image exactly. kSecondStage and kGoOn are one instruction (4 bytes) apart, and kLastSlot
// lies inside the start-up, so those three need the start-up's frame from run_in_start_up_frame
// instead of a plain call.
constexpr u32 kInitFull = 0x801DD180, kInit = 0x801DD1A0, kStartUp = 0x801DD314, kSecondStage = 0x801DD3EC,
              kGoOn = 0x801DD3F0, kLastSlot = 0x801DD554, kFifoWrite = 0x801DD5A8, kDmaDone = 0x801DD774,
              kReadAt = 0x801DD844, kCommand = 0x801DD900, kWriteFront = 0x801DDB90, kReadFront = 0x801DDC18,
              kRegisterWrite = 0x801DDC80, kUnits = 0x801DDCC8, kRegisterRead = 0x801DDD6C, kPriority = 0x801DDDA8,
              kDelayForWrite = 0x801DDE08, kDelayForRead = 0x801DDE34, kDelay = 0x801DDE60, kCallbackSet = 0x801DDEC0,
              kStop = 0x801DDEE4, kWrite = 0x801DDF70, kAddressSet = 0x801DDFD0, kDoneRoutineSet = 0x801DE028;
// Routines the library calls. library_rows puts rows in place of them except kB0Vector, the BIOS
// vector that takes a function number in t1; a test that runs kStop to its end has to replace that
// one itself.
constexpr u32 kInterruptsStart = 0x801DC5A8, kDmaCallbackSet = 0x801DC608, kEventOpen = 0x801D2394,
              kEventClose = 0x801D23A4, kEventEnable = 0x801D23C4, kCriticalEnter = 0x801D23E4,
              kCriticalLeave = 0x801D23F4, kPrint = 0x801D2464, kEventDeliver = 0x801D9028, kB0Vector = 0xB0;

// The library's cells in RAM. The six words from kSpuCell to kDelayCell hold pointers through
// which the library reaches its registers, which is why fake_spu and fake_dma can turn its writes
// aside without touching the code. kTransferAddress counts in units of 8 bytes: 0x202 stands for
// SPU address 0x1010.
constexpr u32 kEvent = 0x801DF93C, kReverbStart = 0x801DF950, kVoiceTable = 0x801DF970, kStarted = 0x801DFDA4,
              kSpuCell = 0x801DFDA8, kMadrCell = 0x801DFDAC, kBcrCell = 0x801DFDB0, kChcrCell = 0x801DFDB4,
              kDpcrCell = 0x801DFDB8, kDelayCell = 0x801DFDBC, kTransferAddress = 0x801DFDC0, kMethod = 0x801DFDC4,
              kUnitSwitch = 0x801DFDCC, kUnitSize = 0x801DFDD4, kStartedUp = 0x801DFDDC, kDoneRoutine = 0x801DFDE0,
              kDoneSecond = 0x801DFDE4, kSilentBlock = 0x801DFDE8, kDirection = 0x801DFDF8, kDmaAddress = 0x801DFDFC,
              kDmaBlocks = 0x801DFE00, kReverbSource = 0x801DFE10, kClearedTable = 0x801F91C0;
// Addresses of the message and of the texts passed with it in a1. The tests compare these
// pointers, so the argument tells which wait gave up.
constexpr u32 kWaitMessage = 0x801CCB68, kStatusText = 0x801CCB78, kBusyText = 0x801CCB88, kStatusBackText = 0x801CCB9C;

constexpr u32 kSpu = 0x1F801C00, kDpcr = 0x1F8010F0;
// Byte offsets from the start of the SPU's registers, so they serve with kSpu and with kFakeSpu
// alike. Key-on and key-off take two halfwords each: voices 0 to 15 at the offset, voices 16 to 23
// two bytes on.
constexpr u32 kMainL = 0x180, kMainR = 0x182, kKeyOn = 0x188, kKeyOff = 0x18C, kAddress = 0x1A6, kFifo = 0x1A8,
              kControl = 0x1AA, kStatus = 0x1AE;
// The value the event open's row answers with. The tests follow it into kEvent and on to the
// enable, the close and the disable, so a descriptor lost on the way shows.
constexpr u32 kDescriptor = 0xF1000003;
// row_order gives physical addresses and ends with the return, so an expected order needs the
// return address with its segment bits cut off.
constexpr u32 kReturnRow = BiosMachine::kReturn & 0x1FFFFFFF;
constexpr u32 kFakeSpu = 0x80180000;  // a register block in RAM, where every write stays to be seen
// Five words in the order of the pointer cells: address at +0, block count at +4, channel control
// at +8, DMA control at +12, delay at +16.
constexpr u32 kFakeDma = 0x80181000;  // the channel's three registers, the DMA control and the delay
constexpr u32 kSource = 0x80100000, kReadBack = 0x80120000;
constexpr u32 kClientDone = 0x80190000;  // a completion routine of the library's client

// Reads the real SPU only, whatever kSpuCell points at. After fake_spu the block in RAM has to be
// read with half() instead.
u16 spu_reg(GameMachine& m, u32 offset) { return m.cpu.read16(kSpu + offset); }
u16 half(GameMachine& m, u32 address) { return m.cpu.read16(address); }

// The rows of the routines the library calls that other listings write: recorded, and the event open
// answering with a descriptor.
void library_rows(GameMachine& m)
{
    // These rows record their calls and do nothing else to the machine. No DMA callback is
    // therefore installed, and a test has to call kDmaDone itself to finish a DMA transfer.
    m.replace(kInterruptsStart);
    m.replace(kDmaCallbackSet);
    m.replace(kCriticalEnter);
    m.replace(kCriticalLeave);
    m.replace(kEventOpen, kDescriptor);
    m.replace(kEventEnable, 1);
    m.replace(kEventClose, 1);
    m.replace(kEventDeliver, 1);
    m.replace(kPrint);
}

// The library's register cells pointed at blocks in RAM: the SPU's, or the DMA registers' too.
void fake_spu(u16 status = 0)
{
    // Clears 0x200 bytes, enough for the highest offset used, kStatus at 0x1AE. As plain RAM the
    // block does not change by itself: a status bit set here stays set, and a wait for it to clear
    // must run out.
    for (u32 a = kFakeSpu; a < kFakeSpu + 0x200; a += 4)
        psx_write_word(a, 0);
    psx_write_word(kSpuCell, kFakeSpu);
    // The status is the upper half of the word at +0x1AC. In little-endian order a status of
    // 0x0001 is stored as the word 0x00010000, and a halfword read at +0x1AE gives 1.
    psx_write_word(kFakeSpu + kStatus - 2, static_cast<u32>(status) << 16);
}
void fake_dma()
{
    // Cell i gets the address of word i of the block, and that word starts at 0. Call it after an
    // initialisation that is meant to reach the real DMA control, as later accesses through these
    // cells go to RAM.
    for (u32 i = 0; i < 5; i++) {
        psx_write_word(kMadrCell + 4 * i, kFakeDma + 4 * i);
        psx_write_word(kFakeDma + 4 * i, 0);
    }
}

// Guest stores to `address` in the runs so far, their values in order.
std::vector<u32> stores_to(GameMachine& m, u32 address, size_t from = 0)
{
    // `from` is an index into the machine's store log, which grows over all its runs. Taking
    // m.stores().size() before a call and passing it here leaves only that call's stores.
    // Addresses are compared as recorded, with no masking.
    std::vector<u32> out;
    for (size_t i = from; i < m.stores().size(); i++)
        if (m.stores()[i].address == address)
            out.push_back(m.stores()[i].value);
    return out;
}

// ADPCM: a block of 28 samples of one nibble with filter 0 and shift 0 (each sample nibble << 12).
void tone_block(u8* b, int nibble, u8 flags)
{
    // Byte 0 holds shift and filter, byte 1 the loop flags, and the other 14 bytes two samples
    // each, which makes 28. A nibble of -4 becomes 0xC and the byte 0xCC; the SPU extends its
    // sign, so the sample is 0xC000, or -16384.
    b[0] = 0;
    b[1] = flags;
    for (int i = 2; i < 16; i++)
        b[i] = static_cast<u8>((nibble & 0xF) | (nibble & 0xF) << 4);
}

// A square tone of 4 KiB: blocks of +4 and -4 in turn (amplitude 16384, a period of 56 samples), its
// first block the loop's start and its last the loop's end.
std::vector<u8> tone()
{
    // 4096 bytes are 256 blocks of 16. The count is even, so the last block is a -4 block and the
    // jump back to the first, a +4 block, goes on with the alternation: the loop's seam adds no
    // longer half-wave that would shift the measured frequency.
    std::vector<u8> bytes(4096);
    for (u32 i = 0; i < 256; i++)
        tone_block(&bytes[16 * i], i % 2 ? -4 : 4, i == 0 ? 0x04 : i == 255 ? 0x03 : 0);
    return bytes;
}
// 16384, the level of a +4 nibble with shift 0. The output peaks there only if envelope and
// volumes bring the voice through at full level.
constexpr int kToneAmplitude = 4 << 12;
// 787.5 Hz, which holds for a voice that plays one sample of the block per output frame. The
// measured frequency thus checks the pitch the program sets as well.
constexpr double kToneHz = 44100.0 / 56;

void put(u32 address, const std::vector<u8>& bytes)
{
    for (size_t i = 0; i < bytes.size(); i++)
        psx_write_byte(address + static_cast<u32>(i), bytes[i]);
}
std::vector<u8> ram(GameMachine& m, u32 address, size_t n)
{
    std::vector<u8> out(n);
    for (size_t i = 0; i < n; i++)
        out[i] = m.read8(address + static_cast<u32>(i));
    return out;
}
std::vector<u8> spu_ram(u32 address, size_t n)
{
    // Looks at the SPU's RAM from the host, with a byte address and not the library's units of 8.
    // No transfer of the library takes part, so an upload is checked apart from the read-back.
    std::vector<u8> out(n);
    spu_ram_peek(address, out.data(), static_cast<u32>(n));
    return out;
}

// Output frames for `frames` of guest time, left channel.
std::vector<s16> output_left(GameMachine& m, u32 frames)
{
    std::vector<s16> left;
    spu_output_flush();
    // Works in whole steps of 4000 frames, so the result can be longer than asked: 44100 frames
    // take 12 steps, or 48000 frames of guest time. Emptying the output after each step keeps
    // little waiting in it.
    for (u32 done = 0; done < frames; done += 4000) {
        psx_advance_cycles(4000 * SPU_CYCLES_PER_FRAME);
        // The value is dropped; the access itself is what counts, made after the clock has moved
        // on and before the available frames are counted.
        spu_reg(m, kStatus);
        // Frames are interleaved stereo: two samples per frame, the left one at the even index.
        // The pop takes its size in frames, hence the half of the vector's size.
        std::vector<s16> chunk(2 * spu_output_available());
        const u32 n = spu_output_pop(chunk.data(), static_cast<u32>(chunk.size() / 2));
        for (u32 i = 0; i < n; i++)
            left.push_back(chunk[2 * i]);
    }
    return left;
}

// The program that uses the library (guest/sound_upload.S), placed in RAM.
GuestImage sound_program()
{
    GuestImage program;
    std::string error;
    // ASSERT_TRUE returns without a value and so cannot stand in a function that returns an image.
    // A failed load is reported here with its error text.
    EXPECT_TRUE(guest_image_load("sound_upload", &program, &error)) << error;
    guest_image_place_in_ram(program);
    guest_image_mark_as_code(program);
    return program;
}

// The voice start-up leaves all 24 voices with these six registers.
void expect_reset_voices(GameMachine& m)
{
    // Voices lie 16 bytes apart, and the first six halfwords are left and right volume, pitch,
    // start address and the two envelope halves. The start address 0x200 is 0x1000 in bytes, the
    // place of the silent block, so a voice keyed on plays silence.
    for (u32 v = 0; v < 24; v++) {
        SCOPED_TRACE(v);
        const u16 want[6] = {0, 0, 0x3FFF, 0x200, 0, 0};
        for (u32 r = 0; r < 6; r++)
            EXPECT_EQ(spu_reg(m, 16 * v + 2 * r), want[r]) << "register +" << 2 * r;
    }
}

// Enters the start-up's second stage as the dispatcher does, inside the start-up's frame (the mode 0 in
// s0), returning to kReturn.
constexpr u32 kStartUpFrame = BiosMachine::kStack - 32;
// Stands in for the start-up's own entry code, which a jump into its middle skips. The return
// address is read from sp+24 of the 32-byte frame; without this store the run would return to
// whatever the stack held. The frame is released on the way out, so sp ends at kStack.
bool run_in_start_up_frame(GameMachine& m, u32 entry)
{
    psx_write_word(kStartUpFrame + 24, BiosMachine::kReturn);
    m.cpu.gpr[kSp] = kStartUpFrame;
    m.cpu.gpr[kS0] = 0;
    return m.run_from(entry);
}

TEST(SoundLibrary, StartsASilentSpuAndPlaysAToneUploadedByDmaAndReadBack)
{
    // One machine goes through the whole path, and each step uses the state the one before left:
    // initialisation, silence, upload, read-back, key-on, measurement.
    GameMachine m;
    library_rows(m);
    // Taken before the initialisation so that the check below can show the other channels' bits
    // unchanged. Channel 4's nibble is bits 16 to 19, and 0xB there is the enable bit 8 with
    // priority 3.
    const u32 dpcr = m.read32(kDpcr);
    ASSERT_TRUE(m.call(kInitFull));
    EXPECT_EQ(spu_ram(0x1000, 16), ram(m, kSilentBlock, 16)) << "the silent block at SPU RAM 0x1000";
    EXPECT_EQ(m.read8(kSilentBlock + 1), 0x07) << "a block that loops on itself";
    expect_reset_voices(m);
    EXPECT_EQ(spu_reg(m, kControl), 0xC000u);
    EXPECT_EQ(m.read32(kDpcr), dpcr | 0x000B0000u) << "channel 4 enabled at priority 3, the rest kept";
    const std::vector<s16> quiet = output_left(m, 44100);
    ASSERT_GE(quiet.size(), 44000u);
    for (size_t i = 0; i < quiet.size(); i++)
        ASSERT_EQ(quiet[i], 0) << "frame " << i << " of the first second";

    // The tone by DMA, from the program: the transfer address, then the write.
    const GuestImage program = sound_program();
    const std::vector<u8> samples = tone();
    put(kSource, samples);
    ASSERT_TRUE(m.call(program.symbol("sound_upload"), {kSource, 4096}));
    EXPECT_EQ(m.cpu.gpr[kV0], 4096u);
    // 0x202 times 8 is 0x1010, the first byte after the 16-byte silent block at 0x1000, so the
    // upload leaves that block whole for the voices that point at it.
    EXPECT_EQ(half(m, kTransferAddress), 0x202u);
    EXPECT_EQ(spu_ram(0x1010, 4096), samples);
    // A DMA block carries 64 bytes, and 64 of them make the 4096.
    EXPECT_EQ(m.read32(kDmaBlocks), 64u);
    ASSERT_TRUE(m.call(kDmaDone)) << "as the DMA callback runs it";
    ASSERT_EQ(m.calls(kEventDeliver).size(), 1u);
    EXPECT_EQ(m.calls(kEventDeliver)[0].gpr[kA0], 0xF0000009u);
    EXPECT_EQ(m.calls(kEventDeliver)[0].gpr[kA1], 0x20u);
    EXPECT_EQ(spu_reg(m, kControl) & 0x30, 0u) << "the transfer mode stopped";

    // Read back into RAM through the read front end.
    ASSERT_TRUE(m.call(kReadFront, {kReadBack, 4096}));
    EXPECT_EQ(m.cpu.gpr[kV0], 4096u);
    ASSERT_TRUE(m.call(kDmaDone));
    // The same bytes come back with no new address set because the upload leaves kTransferAddress
    // at 0x202 and the read starts from that cell. If a transfer moved the cell on, this read
    // would begin behind the tone.
    EXPECT_EQ(ram(m, kReadBack, 4096), samples);

    // Voice 0 keyed on by the program's own register writes.
    ASSERT_TRUE(m.call(program.symbol("sound_key_on")));
    std::vector<s16> out = output_left(m, 44100);
    out.erase(out.begin(), out.begin() + 4410);  // the envelope's rise
    size_t crossings = 0;
    int peak = 0;
    // Counts changes of sign, with 0 taken as positive. A square wave changes sign twice a period,
    // hence the division by 2 below. The time comes from the frames really gathered, so the
    // rounding up in output_left does not matter.
    for (size_t i = 1; i < out.size(); i++) {
        crossings += (out[i - 1] < 0) != (out[i] < 0);
        peak = std::max(peak, std::abs(static_cast<int>(out[i])));
    }
    const double hz = crossings / 2.0 / (out.size() / 44100.0);
    EXPECT_NEAR(hz, kToneHz, kToneHz / 100) << "the tone's frequency";
    // The tolerance is an integer division: 16384 / 50 = 327.
    EXPECT_NEAR(peak, kToneAmplitude, kToneAmplitude / 50) << "the block's amplitude";
}

TEST(SoundLibrary, TheFifoUploadGivesTheSameSpuRamAsTheDma)
{
    GameMachine m;
    library_rows(m);
    const GuestImage program = sound_program();
    ASSERT_TRUE(m.call(kInitFull));
    const std::vector<u8> samples = tone();
    put(kSource, samples);
    // Has to follow the initialisation, which sets kMethod back to 0; written before it, the
    // upload would go by DMA.
    psx_write_word(kMethod, 1);
    ASSERT_TRUE(m.call(program.symbol("sound_upload"), {kSource, 4096}));
    EXPECT_EQ(m.cpu.gpr[kV0], 4096u);
    // Checked with no call of kDmaDone in between: the FIFO path has sent the data and stopped the
    // mode by the time the front end returns.
    EXPECT_EQ(spu_ram(0x1010, 4096), samples);
    EXPECT_TRUE(m.calls(kPrint).empty()) << "no wait gave up";
    EXPECT_EQ(spu_reg(m, kControl), 0xC000u) << "the FIFO mode stopped";
    EXPECT_EQ(m.read32(kTransferAddress) & 0xFFFF, 0x202u) << "the cell is the caller's to move on";
}

// The first stage's order (DPCR, the volumes and the control, the delay, the volumes again), the one-time
// set-up inside its critical section, the cells; a second initialisation repeats all but the set-up.
TEST(SoundLibrary, TheFirstInitialisationSetsUpTheEventAndTheCallbackOnce)
{
    GameMachine m;
    library_rows(m);
    psx_write_word(kReverbSource, 0x00012345);
    // A pattern that is not 0, so that the cells checked for 0 below must have been cleared by the
    // initialisation and did not merely start that way.
    for (u32 a = 0x801DF940; a < 0x801DF970; a += 4)
        psx_write_word(a, 0xA5A5A5A5);
    ASSERT_TRUE(m.call(kInitFull));

    // The delay's round counter, below the three frames of the calls.
    const u32 delay_count = BiosMachine::kStack - 24 - 24 - 32 - 8;
    std::vector<u32> order;
    // Keeps the watched stores and folds repeats of one address into a single entry. The delay
    // stores its counter 241 times and would otherwise bury the order; here one delay counts once.
    for (const StoreRecord& s : m.stores())
        if ((s.address == kDpcr || s.address == kSpu + kMainL || s.address == kSpu + kMainR ||
             s.address == kSpu + kControl || s.address == delay_count) &&
            (order.empty() || order.back() != s.address))
            order.push_back(s.address);
    // Guards the begin() + 7 below. Only the first seven entries are compared, since the second
    // stage writes some of the same registers again.
    ASSERT_GE(order.size(), 7u);
    EXPECT_EQ(std::vector<u32>(order.begin(), order.begin() + 7),
              (std::vector<u32>{kDpcr, kSpu + kMainL, kSpu + kMainR, kSpu + kControl, delay_count, kSpu + kMainL,
                                kSpu + kMainR}));
    EXPECT_TRUE(m.calls(kPrint).empty()) << "the status was 0 at once";

    for (u32 i = 0; i < 24; i++)
        EXPECT_EQ(half(m, kVoiceTable + 2 * i), 0xC000u) << i;
    EXPECT_EQ(m.read32(kStarted), 1u);
    EXPECT_EQ(m.read32(kEvent), kDescriptor);
    ASSERT_EQ(m.calls(kEventOpen).size(), 1u);
    const RowCall& open = m.calls(kEventOpen)[0];
    // Class 0xF0000009 and spec 0x20 are the pair kDmaDone later delivers. The two must stay the
    // same, or the completion would not reach the event opened here.
    EXPECT_EQ(open.gpr[kA0], 0xF0000009u);
    EXPECT_EQ(open.gpr[kA1], 0x20u);
    EXPECT_EQ(open.gpr[kA2], 0x2000u);
    EXPECT_EQ(open.gpr[kA3], 0u);
    ASSERT_EQ(m.calls(kEventEnable).size(), 1u);
    EXPECT_EQ(m.calls(kEventEnable)[0].gpr[kA0], kDescriptor);
    ASSERT_EQ(m.calls(kDmaCallbackSet).size(), 1u);
    EXPECT_EQ(m.calls(kDmaCallbackSet)[0].gpr[kA0], 4u);
    EXPECT_EQ(m.calls(kDmaCallbackSet)[0].gpr[kA1], kDmaDone);
    ASSERT_EQ(m.calls(kCriticalEnter).size(), 1u);
    ASSERT_EQ(m.calls(kCriticalLeave).size(), 1u);
    // The cycle stamps prove the nesting: the section is entered before the event is opened and
    // left after it is enabled, with strict comparisons on both sides.
    EXPECT_LT(m.calls(kCriticalEnter)[0].cycle, m.calls(kEventOpen)[0].cycle);
    EXPECT_GT(m.calls(kCriticalLeave)[0].cycle, m.calls(kEventEnable)[0].cycle);
    EXPECT_EQ(m.read32(kReverbStart), 0x00012345u);
    EXPECT_EQ(spu_reg(m, 0x1A2), 0x2345u) << "the low half as the reverb work area's start";
    for (u32 a : {0x801DF940u, 0x801DF944u, 0x801DF948u, 0x801DF94Cu, 0x801DF958u, 0x801DF95Cu, 0x801DF960u,
                  0x801DF964u, 0x801DF968u, 0x801DF96Cu, 0x801DFDA0u, 0x801DFE04u, 0x801DFE08u, 0x801DFE0Cu, kMethod,
                  kDoneRoutine, kDoneSecond})
        EXPECT_EQ(m.read32(a), 0u) << std::hex << a;
    EXPECT_EQ(m.read32(kStartedUp), 1u);
    EXPECT_EQ(m.read32(kUnitSwitch), 2u);
    EXPECT_EQ(m.read32(kUnitSize), 8u);
    // 0x200 units of 8 bytes are 0x1000. A mode other than 0 leaves 0 here instead, as the next
    // test shows.
    EXPECT_EQ(m.read32(kTransferAddress) & 0xFFFF, 0x200u);
    for (u32 i = 0; i < 10; i++)
        EXPECT_EQ(half(m, kClearedTable + 2 * i), 0u);

    // Again: the one-time body is skipped, the rest repeated.
    psx_write_word(kReverbSource, 0x00000777);
    // Spoils one of the cleared cells, so that its 0 after the second run proves that the clearing
    // is repeated.
    psx_write_word(0x801DF960, 5);
    ASSERT_TRUE(m.call(kInitFull));
    // Call records add up over both runs. A count still at 1 means the second run made no such
    // call, while kInterruptsStart at 2 shows a step outside the one-time set-up.
    EXPECT_EQ(m.calls(kEventOpen).size(), 1u);
    EXPECT_EQ(m.calls(kEventEnable).size(), 1u);
    EXPECT_EQ(m.calls(kDmaCallbackSet).size(), 1u);
    EXPECT_EQ(m.calls(kCriticalEnter).size(), 1u);
    EXPECT_EQ(m.calls(kInterruptsStart).size(), 2u);
    EXPECT_EQ(m.read32(kReverbStart), 0x777u);
    EXPECT_EQ(spu_reg(m, 0x1A2), 0x777u);
    EXPECT_EQ(m.read32(0x801DF960), 0u);
}

// Any mode but 0 keeps the voice table and the voices, and still turns the SPU on.
TEST(SoundLibrary, AnInitialisationInAnotherModeLeavesTheTableAndTheVoices)
{
    GameMachine m;
    library_rows(m);
    // A different value for each voice, so a table that was reset, or moved by an entry, would
    // show. The pitch registers get a marker for the same reason.
    for (u32 i = 0; i < 24; i++)
        m.cpu.write16(kVoiceTable + 2 * i, static_cast<u16>(0x100 + i));
    for (u32 v = 0; v < 24; v++)
        m.cpu.write16(kSpu + 16 * v + 4, 0x1234);
    psx_write_word(kSpuCell + 0x18, 0x0000FFFF);  // the transfer address, as a word at 0x801DFDC0
    ASSERT_TRUE(m.call(kInit, {1}));
    for (u32 i = 0; i < 24; i++)
        EXPECT_EQ(half(m, kVoiceTable + 2 * i), 0x100u + i);
    for (u32 v = 0; v < 24; v++)
        EXPECT_EQ(spu_reg(m, 16 * v + 4), 0x1234u) << v;
    EXPECT_EQ(spu_reg(m, kControl), 0xC000u);
    EXPECT_EQ(half(m, kTransferAddress), 0u) << "the first stage's 0 kept";
    EXPECT_EQ(m.read32(kStartedUp), 1u);
    EXPECT_EQ(spu_reg(m, kKeyOff + 2), 0xFFFFu) << "the first key-off, both halves";

    // The start-up itself returns 0 in both modes.
    for (u32 mode : {1u, 0x80000000u, 0u}) {
        // Mode 0 comes last on purpose: the key-off register keeps the last value written, and the
        // check after the loop looks for that of mode 0. 0x80000000 is a mode whose low bits are
        // 0, so the whole word has to be compared to tell it from mode 0.
        ASSERT_TRUE(m.call(kStartUp, {mode}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u) << mode;
        EXPECT_EQ(spu_reg(m, kControl), 0xC000u);
    }
    // The first key-off writes 0xFFFF to both halves in either mode. Only mode 0's later pulse
    // writes 0x00FF to the upper half, for voices 16 to 23, so this value tells that the pulse
    // ran.
    EXPECT_EQ(spu_reg(m, kKeyOff + 2), 0x00FFu) << "mode 0's key-off pulse, the upper half";
}

// A status that never clears: one message after the count, then the second stage as if it had.
TEST(SoundLibrary, AStuckStatusIsReportedOnceAndTheStartUpGoesOn)
{
    GameMachine m;
    library_rows(m);
    fake_spu(0x0001);
    // Marks twelve halfwords where ten are to be cleared; the eleventh, at byte offset 20, shows a
    // loop that runs too far.
    for (u32 i = 0; i < 12; i++)
        m.cpu.write16(kClearedTable + 2 * i, 0xEEEE);
    ASSERT_TRUE(m.call(kStartUp, {0}));
    for (u32 i = 0; i < 10; i++)
        EXPECT_EQ(half(m, kClearedTable + 2 * i), 0u) << "the table cleared from a0 = 0, halfword " << i;
    EXPECT_EQ(half(m, kClearedTable + 20), 0xEEEEu) << "and no further";
    ASSERT_EQ(m.calls(kPrint).size(), 1u);
    const RowCall& message = m.calls(kPrint)[0];
    EXPECT_EQ(message.gpr[kA0], kWaitMessage);
    EXPECT_EQ(message.gpr[kA1], kStatusText);
    // v1 still holds the wait's counter when the message is printed, which pins down the number of
    // tries. A change to the limit shows here and in the FIFO test.
    EXPECT_EQ(message.gpr[kV1], 3841u) << "3840 re-reads after the first";
    EXPECT_EQ(message.gpr[kRa], 0x801DD3C4u);
    EXPECT_EQ(half(m, kFakeSpu + kControl), 0xC000u) << "the second stage ran";
    EXPECT_EQ(m.read32(kStartedUp), 1u);
    EXPECT_EQ(half(m, kFakeSpu + 6), 0x200u) << "the voices reset";
}

// The second stage entered at both its entries, and at the last call's delay slot.
TEST(SoundLibrary, TheSecondStageIsTheSameFromBothEntriesAndTheSlotRunsTheEnd)
{
    struct Run {
        std::vector<u32> stores;
        u32 v0;
    };
    // Each entry gets a machine of its own, so both store logs begin empty and can be compared
    // from the first store. The run from kSecondStage is given a0 = 0x55 and must still store the
    // same as the run from kGoOn with 0.
    auto second_stage = [](u32 entry, u32 a0) {
        GameMachine m;
        library_rows(m);
        fake_spu();
        m.cpu.gpr[kA0] = a0;
        EXPECT_TRUE(run_in_start_up_frame(m, entry));
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        Run r{{}, m.cpu.gpr[kV0]};
        for (const StoreRecord& s : m.stores())
            r.stores.push_back(s.address ^ s.value);
        // Voice 23 is the last, so its pitch shows that the loop over the voices went to the end.
        EXPECT_EQ(half(m, kFakeSpu + 0x10 * 23 + 4), 0x3FFFu);
        return r;
    };
    const Run from_3ec = second_stage(kSecondStage, 0x55);
    const Run from_3f0 = second_stage(kGoOn, 0);
    EXPECT_EQ(from_3ec.stores, from_3f0.stores);
    EXPECT_EQ(from_3ec.v0, 0u);

    // The keys: every voice on, four delays, every voice off (the pulse's upper half 0x00FF), four more.
    {
        GameMachine m;
        library_rows(m);
        fake_spu();
        ASSERT_TRUE(run_in_start_up_frame(m, kGoOn));
        std::vector<std::pair<u32, u32>> keys;  // key stores, and 0 for a delay's start
        // Puts key stores and delays into one sequence. The delay begins by storing 0 in its
        // counter, 8 bytes below the start-up's frame, and then counts up, so a store of 0 there
        // marks one delay's start and the other 240 are passed over.
        for (const StoreRecord& st : m.stores()) {
            if (st.address >= kFakeSpu + kKeyOn && st.address <= kFakeSpu + kKeyOff + 2)
                keys.push_back({st.address - kFakeSpu, st.value});
            else if (st.address == kStartUpFrame - 8 && st.value == 0)
                keys.push_back({0, 0});
        }
        // The upper halves of the pulse are 0xFF because 24 voices leave only 8 for the second
        // halfword. The delays stand between the key writes, so one that moved or was dropped
        // changes this list.
        const std::vector<std::pair<u32, u32>> want = {{kKeyOff, 0xFFFF},
                                                       {kKeyOff + 2, 0xFFFF},
                                                       {kKeyOn, 0xFFFF},
                                                       {kKeyOn + 2, 0xFF},
                                                       {0, 0},
                                                       {0, 0},
                                                       {0, 0},
                                                       {0, 0},
                                                       {kKeyOff, 0xFFFF},
                                                       {kKeyOff + 2, 0xFF},
                                                       {0, 0},
                                                       {0, 0},
                                                       {0, 0},
                                                       {0, 0}};
        EXPECT_EQ(keys, want);
    }

    GameMachine m;
    library_rows(m);
    fake_spu();
    // A marker: the 0 found in v0 afterwards must have been set by the code behind the slot.
    m.cpu.gpr[kV0] = 0x99;
    ASSERT_TRUE(run_in_start_up_frame(m, kLastSlot));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(half(m, kFakeSpu + kControl), 0xC000u);
    EXPECT_EQ(m.read32(kStartUpFrame - 8), 240u) << "the last delay ran";
    EXPECT_EQ(half(m, kFakeSpu + kKeyOn), 0u) << "nothing before it";
}

struct UnitCase {
    const char* name;
    u32 routine, a0, a1, a2;
    u32 v0;
    u32 reg5;  // register 5 afterwards (0xFFFF: not written)
};
// Traces of the rounding: 0x1001 goes up to 0x1008, which is 0x201 units; 0x80000 is 0x10000
// units, of which 16 bits leave 0. kRegisterWrite with a2 = 1 rounds down instead: 0x1234 / 8
// gives 0x246. Register 5 is a halfword index, hence the address kSpu + 10.
const UnitCase kUnitCases[] = {
    {"rounded, -2", kUnits, 0xFFFFFFFE, 0x1001, 0, 0x1008, 0xFFFF},
    {"units, -1", kUnits, 0xFFFFFFFF, 0x1001, 0, 0x201, 0xFFFF},
    {"into register 5", kUnits, 5, 0x1000, 0, 0x1000, 0x200},
    {"units cut to 16 bits", kUnits, 0xFFFFFFFF, 0x80000, 0, 0, 0xFFFF},
    {"write as given", kRegisterWrite, 5, 0x1234, 0, kSpu + 10, 0x1234},
    {"write as units", kRegisterWrite, 5, 0x1234, 1, kSpu + 10, 0x246},
};

TEST(SoundLibrary, AddressUnitsAndRegisterAccess)
{
    for (const UnitCase& c : kUnitCases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        // A marker in register 5, so a routine that should only compute an address is caught if it
        // writes.
        m.cpu.write16(kSpu + 10, 0xFFFF);
        ASSERT_TRUE(m.call(c.routine, {c.a0, c.a1, c.a2}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        EXPECT_EQ(spu_reg(m, 10), c.reg5);
    }
    GameMachine m;
    ASSERT_TRUE(m.call(kUnits, {0xFFFFFFFE, 0x1001}));
    EXPECT_EQ(m.cpu.gpr[kA1], 0x1008u);
    EXPECT_EQ(m.cpu.gpr[kA2], 0xFFFFFFFEu);
    EXPECT_EQ(m.cpu.gpr[kA3], 0x201u);
    // The switch off: no divide, the address as given.
    psx_write_word(kUnitSwitch, 0);
    // A MIPS divide puts its quotient in LO, so a marker that survives proves that no divide ran.
    m.cpu.lo = 0x1111;
    ASSERT_TRUE(m.call(kUnits, {0xFFFFFFFE, 0x1001}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0x1001u);
    EXPECT_EQ(m.cpu.lo, 0x1111u) << "no divide";
    // A unit of 0 with the switch on: no trap, the mask's bits cleared.
    psx_write_word(kUnitSwitch, 2);
    psx_write_word(kUnitSize, 0);
    ASSERT_TRUE(m.call(kUnits, {0xFFFFFFFE, 0x100F}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0x1008u);
    // Back to 8, as the reads below turn units into bytes on the same machine: 0x200 units give
    // 0x1000.
    psx_write_word(kUnitSize, 8);
    // The read: raw, or units as bytes.
    m.cpu.write16(kSpu + 10, 0x200);
    ASSERT_TRUE(m.call(kRegisterRead, {5, 0xFFFFFFFF}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0x200u);
    ASSERT_TRUE(m.call(kRegisterRead, {5, 0}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0x1000u);
}

TEST(SoundLibrary, TheDelayAndTheDmaAndMemorySettings)
{
    GameMachine m;
    library_rows(m);
    ASSERT_TRUE(m.call(kDelay));
    EXPECT_EQ(m.read32(BiosMachine::kStack - 4), 0xA61BC5CDu) << "13 * 3^240";
    EXPECT_EQ(m.read32(BiosMachine::kStack - 8), 240u);
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    // One store of 0 and one for each of the 240 rounds. The count and the product both live in
    // memory, which is part of the time the delay takes.
    EXPECT_EQ(stores_to(m, BiosMachine::kStack - 8).size(), 241u) << "every round through memory";

    fake_dma();
    const u32 dpcr = kFakeDma + 12, delay = kFakeDma + 16;
    struct Case {
        u32 routine, a0, before, after;
    };
    // Argument 1 gives priority 3 and argument 0 priority 5. From 0xB0000 the three priority bits
    // are cleared to 0x80000, the enable bit stays, and 5 makes it 0xD0000. The delay routines
    // replace bits 24 to 27, with 2 for reading and 0 for writing, and set bit 29; the rest is
    // kept, as the runs from ~0 show.
    const Case cases[] = {
        {kPriority, 1, 0, 0x30000},         {kPriority, 0, 0xB0000, 0xD0000},    {kDelayForRead, 0, 0, 0x22000000},
        {kDelayForWrite, 0, 0, 0x20000000}, {kDelayForRead, 0, ~0u, 0xF2FFFFFF}, {kDelayForWrite, 0, ~0u, 0xF0FFFFFF},
    };
    for (const Case& c : cases) {
        const u32 reg = c.routine == kPriority ? dpcr : delay;
        psx_write_word(reg, c.before);
        const size_t from = m.stores().size();
        ASSERT_TRUE(m.call(c.routine, {c.a0}));
        EXPECT_EQ(m.read32(reg), c.after) << std::hex << c.routine << " on " << c.before;
        if (c.routine == kPriority) {
            // Two stores: the priority bits are cleared first and the new ones added after, so the
            // register holds priority 0 for a moment.
            EXPECT_EQ(stores_to(m, reg, from), (std::vector<u32>{c.before & 0xFFF8FFFF, c.after}));
        }
    }
    ASSERT_TRUE(m.call(kCallbackSet, {0}));
    ASSERT_EQ(m.calls(kDmaCallbackSet).size(), 1u);
    EXPECT_EQ(m.calls(kDmaCallbackSet)[0].gpr[kA0], 4u);
    EXPECT_EQ(m.calls(kDmaCallbackSet)[0].gpr[kA1], 0u);
    EXPECT_EQ(m.calls(kDmaCallbackSet)[0].gpr[kRa], 0x801DDED4u);
}

// The commands on the real SPU, the DMA registers in RAM.
TEST(SoundLibrary, TheTransferCommands)
{
    GameMachine m;
    library_rows(m);
    // The initialisation comes first and works on the real registers. With the DMA cells in RAM
    // after it, a start command only leaves its values to be read and moves no data.
    ASSERT_TRUE(m.call(kInitFull));
    fake_dma();
    const u32 madr = kFakeDma, bcr = kFakeDma + 4, chcr = kFakeDma + 8, delay = kFakeDma + 16;
    struct Blocks {
        u32 count, blocks;
    };
    // The count is rounded up to blocks of 64 bytes: 64 gives 1, 65 gives 2 and 0x10000 gives
    // 1024. The count register takes 0x10 words per block in its low half and the blocks in its
    // high half, so 65 bytes give 0x00020010.
    for (const Blocks& b : {Blocks{0, 0}, Blocks{1, 1}, Blocks{64, 1}, Blocks{65, 2}, Blocks{0x10000, 1024}}) {
        SCOPED_TRACE(b.count);
        // Command 1 prepares a write and must come before command 3, which waits for the SPU to
        // show the matching mode in control bits 4 and 5; here that is 0x20.
        ASSERT_TRUE(m.call(kCommand, {1}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(spu_reg(m, kControl) & 0x30, 0x20u);
        ASSERT_TRUE(m.call(kCommand, {3, kSource, b.count}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.read32(kDmaBlocks), b.blocks);
        EXPECT_EQ(m.read32(bcr), 0x10u | b.blocks << 16);
        EXPECT_EQ(m.read32(madr), kSource);
        EXPECT_EQ(m.read32(kDmaAddress), kSource);
        // Bit 24 starts the channel, bit 9 selects transfer by blocks, and bit 0 means from RAM to
        // the device. A read differs only in bit 0.
        EXPECT_EQ(m.read32(chcr), 0x01000201u);
        EXPECT_EQ(m.read32(delay) & 0x2F000000u, 0x20000000u) << "the write timing";
    }
    ASSERT_TRUE(m.call(kCommand, {0}));
    EXPECT_EQ(spu_reg(m, kControl) & 0x30, 0x30u);
    EXPECT_EQ(m.read32(kDirection), 1u);
    ASSERT_TRUE(m.call(kCommand, {3, kSource, 64}));
    EXPECT_EQ(m.read32(chcr), 0x01000200u);
    EXPECT_EQ(m.read32(delay) & 0x2F000000u, 0x22000000u) << "the read timing";
    // A direction neither 0 nor 1 is taken for a write.
    m.cpu.write16(kSpu + kControl, 0xC020);
    // The control register was set to the write mode just above because direction 7 is handled as
    // a write, and the start would otherwise wait for a mode that is not there.
    psx_write_word(kDirection, 7);
    ASSERT_TRUE(m.call(kCommand, {3, kSource, 64}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(m.read32(chcr), 0x01000201u);

    // The address: the low three bits dropped, 16 bits kept; never a wait.
    for (u32 address : {0x1234u, 0x80000u, 0x80008u}) {
        ASSERT_TRUE(m.call(kCommand, {2, address}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        // 0x1234 gives 0x246; 0x80000 gives 0x10000, cut to 0; 0x80008 wraps to 1. Command 2
        // itself checks no range, unlike kAddressSet.
        EXPECT_EQ(half(m, kTransferAddress), (address >> 3) & 0xFFFF) << std::hex << address;
        EXPECT_EQ(spu_reg(m, kAddress), (address >> 3) & 0xFFFF);
    }
    // Unknown commands: 0, and no store but the argument slots.
    for (u32 command : {4u, 0xFFFFFFFFu}) {
        const size_t from = m.stores().size();
        ASSERT_TRUE(m.call(kCommand, {command, 1, 2, 3}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        for (size_t i = from; i < m.stores().size(); i++)
            EXPECT_GE(m.stores()[i].address, BiosMachine::kStack - 24) << "a store in the frames only";
    }
    // A mode the SPU never shows: the start gives up with -2 and touches no DMA register.
    m.cpu.write16(kSpu + kControl, 0xC000);
    psx_write_word(kDirection, 0);
    // A marker in the channel control: a start that wrote the register in spite of the failed wait
    // would replace it.
    psx_write_word(chcr, 0x5A5A);
    ASSERT_TRUE(m.call(kCommand, {3, kSource, 64}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFEu);
    EXPECT_EQ(m.read32(chcr), 0x5A5Au);
}

// The FIFO write on a register block in RAM, where each FIFO store and control value shows.
TEST(SoundLibrary, TheFifoWriteSendsBurstsOfHalfwords)
{
    // Bytes go out as halfwords, rounded up, in bursts of up to 64 bytes: 65 bytes are 33
    // halfwords, 32 in the first burst and 1 in the second. Status 0x400 is the transfer-busy bit;
    // it stays set in the RAM block, so the wait of each burst runs out and reports once.
    struct Case {
        const char* name;
        u32 bytes;
        u16 status;
        size_t halfwords, bursts, messages;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0, 0},
        {"one burst of 8", 16, 0, 8, 1, 0},
        {"64 then one halfword", 65, 0, 33, 2, 0},
        {"busy for ever, each burst reported", 65, 0x400, 33, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        library_rows(m);
        fake_spu(c.status);
        for (u32 i = 0; i < 40; i++)
            m.cpu.write16(kSource + 2 * i, static_cast<u16>(0x1100 + i));
        m.cpu.write16(kTransferAddress, 0x321);
        ASSERT_TRUE(m.call(kFifoWrite, {kSource, c.bytes}));
        const std::vector<u32> fifo = stores_to(m, kFakeSpu + kFifo);
        ASSERT_EQ(fifo.size(), c.halfwords);
        for (size_t i = 0; i < fifo.size(); i++)
            EXPECT_EQ(fifo[i], 0x1100u + i) << "the halfword that holds the last byte too";
        // A burst is counted by its store of transfer mode 1 (bits 4 and 5 equal to 0x10) to the
        // control register.
        size_t bursts = 0;
        for (u32 v : stores_to(m, kFakeSpu + kControl))
            bursts += (v & 0x30) == 0x10;
        EXPECT_EQ(bursts, c.bursts);
        EXPECT_EQ(half(m, kFakeSpu + kControl) & 0x30, 0u) << "stopped";
        // One store for the whole write: the second burst goes on from where the first ended and
        // must not set the address again.
        EXPECT_EQ(stores_to(m, kFakeSpu + kAddress), std::vector<u32>{0x321});
        EXPECT_EQ(half(m, kTransferAddress), 0x321u) << "left to the caller";
        ASSERT_EQ(m.calls(kPrint).size(), c.messages);
        for (const RowCall& message : m.calls(kPrint)) {
            EXPECT_EQ(message.gpr[kA0], kWaitMessage);
            EXPECT_EQ(message.gpr[kA1], kBusyText);
            EXPECT_EQ(message.gpr[kV1], 3841u);
        }
    }
}

// The completion: the delays after a write only, the mode stopped, the client's routine or the event.
TEST(SoundLibrary, TheCompletionStopsTheModeAndTellsTheClient)
{
    struct Case {
        const char* name;
        u32 direction, routine;
        bool delays;
    };
    const Case cases[] = {
        {"after a write, the event", 0, 0, true},
        {"after a read, the event", 1, 0, false},
        {"after a write, the client's routine", 0, kClientDone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        library_rows(m);
        m.stand_in(kClientDone, 0x77);
        fake_spu();
        // Mode bits 0x30 set beforehand, so the 0xC000 below shows them cleared and the other bits
        // kept.
        m.cpu.write16(kFakeSpu + kControl, 0xC030);
        psx_write_word(kDirection, c.direction);
        psx_write_word(kDoneRoutine, c.routine);
        ASSERT_TRUE(m.call(kDmaDone));
        EXPECT_EQ(half(m, kFakeSpu + kControl), 0xC000u);
        // The counter lies under the completion's 24-byte frame and the delay's own 8 bytes. Three
        // delays of 241 stores are expected after a write, none after a read.
        const u32 delay_count = BiosMachine::kStack - 24 - 8;
        EXPECT_EQ(stores_to(m, delay_count).size(), c.delays ? 3 * 241u : 0u);
        EXPECT_EQ(m.calls(kEventDeliver).size(), c.routine ? 0u : 1u);
        EXPECT_EQ(m.calls(kClientDone).size(), c.routine ? 1u : 0u);
        if (c.routine) {
            EXPECT_EQ(m.calls(kClientDone)[0].gpr[kA0], 0xF0000000u);
            EXPECT_EQ(m.calls(kClientDone)[0].gpr[kRa], 0x801DD820u);
        }
        EXPECT_EQ(m.read32(kDirection), c.direction) << "kept for the next prepare";
    }
}

// The write front end: the commands in order, or the FIFO; the count, or the start's -2.
TEST(SoundLibrary, TheFrontEndsIssueTheCommandsAndTellAFailedStart)
{
    for (u32 start_result : {0u, 0xFFFFFFFEu}) {
        SCOPED_TRACE(start_result);
        GameMachine m;
        std::vector<u32> commands;
        // Takes the place of the command routine, records the command numbers and lets only the
        // start, command 3, fail. The order is address, prepare, start; the transfer address 0x200
        // is passed as 0x1000 bytes.
        m.replace(kCommand, [&](CPUState& cpu) {
            commands.push_back(cpu.gpr[kA0]);
            return cpu.gpr[kA0] == 3 ? start_result : 0u;
        });
        m.cpu.write16(kTransferAddress, 0x200);
        ASSERT_TRUE(m.call(kWriteFront, {kSource, 4096}));
        EXPECT_EQ(m.cpu.gpr[kV0], start_result ? start_result : 4096u);
        EXPECT_EQ(commands, (std::vector<u32>{2, 1, 3}));
        const std::vector<RowCall>& calls = m.calls(kCommand);
        EXPECT_EQ(calls[0].gpr[kA1], 0x1000u) << "the transfer address as bytes";
        EXPECT_EQ(calls[2].gpr[kA1], kSource);
        EXPECT_EQ(calls[2].gpr[kA2], 4096u);

        // The read front end, always by DMA, never tells.
        commands.clear();
        // With this method a write would go by the FIFO; the read still issues commands 2, 0 and
        // 3. It also returns its count when the start answers -2, which the write front end passes
        // on.
        psx_write_word(kMethod, 1);
        ASSERT_TRUE(m.call(kReadFront, {kReadBack, 100}));
        EXPECT_EQ(m.cpu.gpr[kV0], 100u);
        EXPECT_EQ(commands, (std::vector<u32>{2, 0, 3}));
        // The call records were not cleared along with `commands`, so the read's three calls
        // follow the write's at indices 3 to 5.
        EXPECT_EQ(m.calls(kCommand)[3].gpr[kA1], 0x1000u);
        EXPECT_EQ(m.calls(kCommand)[5].gpr[kA1], kReadBack);
        EXPECT_EQ(m.calls(kCommand)[5].gpr[kA2], 100u);
    }
    GameMachine m;
    m.replace(kFifoWrite);
    psx_write_word(kMethod, 1);
    ASSERT_TRUE(m.call(kWriteFront, {kSource, 77}));
    EXPECT_EQ(m.cpu.gpr[kV0], 77u);
    ASSERT_EQ(m.calls(kFifoWrite).size(), 1u);
    EXPECT_EQ(m.calls(kFifoWrite)[0].gpr[kA0], kSource);
    EXPECT_EQ(m.calls(kFifoWrite)[0].gpr[kA1], 77u);
    EXPECT_EQ(m.calls(kFifoWrite)[0].gpr[kRa], 0x801DDBFCu);
}

TEST(SoundLibrary, TheTransferEntryPoints)
{
    // Accepted addresses run from 0x1010 to 0x7FFF8 and are rounded up to 8. The range is checked
    // before the rounding: 0x100F would round to 0x1010 and is still refused. A refusal returns 0
    // and leaves the marker 0xABCD in the cell, while 0x7FFF8 itself comes to 0xFFFF units.
    struct Address {
        u32 a0, v0, cell;  // cell 0xFFFF: kept
    };
    for (const Address& c :
         {Address{0x1010, 0x1010, 0x202}, Address{0x1011, 0x1018, 0x203}, Address{0x7FFF8, 0x7FFF8, 0xFFFF},
          Address{0x100F, 0, 0xABCD}, Address{0x7FFF9, 0, 0xABCD}, Address{0, 0, 0xABCD}}) {
        GameMachine m;
        m.cpu.write16(kTransferAddress, 0xABCD);
        ASSERT_TRUE(m.call(kAddressSet, {c.a0}));
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0) << std::hex << c.a0;
        EXPECT_EQ(half(m, kTransferAddress), c.cell) << std::hex << c.a0;
    }
    // Sizes are cut to 0x7EFF0, which is the SPU's 0x80000 bytes less the first 0x1010. The
    // comparison is unsigned, as 0xFFFFFFFF is cut too and not taken for -1.
    struct Size {
        u32 a1, passed;
    };
    for (const Size& c : {Size{0x7EFF0, 0x7EFF0}, Size{0x7EFF1, 0x7EFF0}, Size{0xFFFFFFFF, 0x7EFF0}, Size{0, 0}}) {
        for (u32 routine : {0u, kClientDone}) {
            GameMachine m;
            // The row answers 9, yet the caller gets the size passed on: kWrite does not hand back
            // the front end's result.
            m.replace(kWriteFront, 9);
            psx_write_word(kDoneRoutine, routine);
            psx_write_word(kStartedUp, 1);
            ASSERT_TRUE(m.call(kWrite, {kSource, c.a1}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.passed);
            ASSERT_EQ(m.calls(kWriteFront).size(), 1u);
            EXPECT_EQ(m.calls(kWriteFront)[0].gpr[kA0], kSource);
            EXPECT_EQ(m.calls(kWriteFront)[0].gpr[kA1], c.passed) << std::hex << c.a1;
            // Without a client's routine the write sets kStartedUp to 0; with one it leaves the
            // cell as it was.
            EXPECT_EQ(m.read32(kStartedUp), routine ? 1u : 0u);
        }
    }
    GameMachine m;
    // Returns the routine set before, 0 on a new machine. The second call therefore gives back
    // kClientDone itself.
    ASSERT_TRUE(m.call(kDoneRoutineSet, {kClientDone}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    const size_t from = m.stores().size();
    ASSERT_TRUE(m.call(kDoneRoutineSet, {kClientDone}));
    EXPECT_EQ(m.cpu.gpr[kV0], kClientDone);
    EXPECT_TRUE(stores_to(m, kDoneRoutine, from).empty()) << "the same routine stores nothing";
}

TEST(SoundLibrary, TheStopTearsDownOnlyAStartedLibrary)
{
    // Only the value 1 counts as started; 2 is treated like 0, with the cell kept and no routine
    // called.
    for (u32 flag : {2u, 0u}) {
        GameMachine m;
        library_rows(m);
        psx_write_word(kStarted, flag);
        ASSERT_TRUE(m.call(kStop));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(m.row_order(), std::vector<u32>{kReturnRow}) << "no call with the flag at " << flag;
        EXPECT_EQ(m.read32(kStarted), flag);
    }
    GameMachine m;
    library_rows(m);
    // The disable goes through the BIOS vector itself, with function 0x0D in t1, so this row is
    // needed to record it and to come back.
    m.replace(kB0Vector);
    psx_write_word(kStarted, 1);
    psx_write_word(kEvent, kDescriptor);
    psx_write_word(kDoneRoutine, kClientDone);
    psx_write_word(kDoneSecond, 5);
    ASSERT_TRUE(m.call(kStop));
    EXPECT_EQ(m.read32(kStarted), 0u);
    EXPECT_EQ(m.read32(kDoneRoutine), 0u);
    EXPECT_EQ(m.read32(kDoneSecond), 0u);
    // The callback is taken away first and the event closed before it is disabled, all inside the
    // critical section.
    EXPECT_EQ(m.row_order(),
              (std::vector<u32>{kCriticalEnter & 0x1FFFFFFF, kDmaCallbackSet & 0x1FFFFFFF, kEventClose & 0x1FFFFFFF,
                                kB0Vector, kCriticalLeave & 0x1FFFFFFF, kReturnRow}));
    EXPECT_EQ(m.calls(kDmaCallbackSet)[0].gpr[kA0], 4u);
    EXPECT_EQ(m.calls(kDmaCallbackSet)[0].gpr[kA1], 0u);
    EXPECT_EQ(m.calls(kEventClose)[0].gpr[kA0], kDescriptor);
    const RowCall& disable = m.calls(kB0Vector)[0];
    EXPECT_EQ(disable.gpr[kT1], 0x0Du);
    EXPECT_EQ(disable.gpr[kA0], kDescriptor);
    EXPECT_EQ(disable.gpr[kRa], 0x801DDF48u) << "the kernel returns to the stop";
}

// Every routine once in each form, on the real SPU and on blocks in RAM.
TEST(SoundLibrary, CompiledAndInterpretedAgreeInLockstep)
{
    // One long run on one machine, where each call finds the state the earlier ones left. The
    // order matters: the uploads need the initialisation, and the stop needs kStarted at 1 to go
    // past its first check.
    expect_game_lockstep([](GameMachine& m) {
        library_rows(m);
        m.replace(kB0Vector);
        put(kSource, tone());
        ASSERT_TRUE(m.call(kInitFull));
        ASSERT_TRUE(m.call(kInit, {1}));
        ASSERT_TRUE(m.call(kAddressSet, {0x1011}));
        ASSERT_TRUE(m.call(kWrite, {kSource, 0x100}));
        ASSERT_TRUE(m.call(kDmaDone));
        ASSERT_TRUE(m.call(kReadFront, {kReadBack, 0x100}));
        ASSERT_TRUE(m.call(kDoneRoutineSet, {kClientDone}));
        // Sets the client's routine back to 0. No row stands at kClientDone here, so the next
        // kDmaDone has to take the event's way.
        ASSERT_TRUE(m.call(kDoneRoutineSet, {0}));
        ASSERT_TRUE(m.call(kReadAt, {kReadBack, 0x202, 2}));
        ASSERT_TRUE(m.call(kDmaDone));
        psx_write_word(kMethod, 1);
        ASSERT_TRUE(m.call(kWrite, {kSource, 65}));
        for (u32 a0 : {0xFFFFFFFEu, 0xFFFFFFFFu, 5u})
            ASSERT_TRUE(m.call(kUnits, {a0, 0x1001}));
        ASSERT_TRUE(m.call(kRegisterWrite, {5, 0x1234, 1}));
        ASSERT_TRUE(m.call(kRegisterRead, {5, 0}));
        ASSERT_TRUE(m.call(kRegisterRead, {5, 0xFFFFFFFF}));
        ASSERT_TRUE(m.call(kCommand, {4}));
        ASSERT_TRUE(m.call(kCommand, {0xFFFFFFFF}));
        ASSERT_TRUE(m.call(kStop));
        fake_dma();
        for (u32 a0 : {0u, 1u})
            ASSERT_TRUE(m.call(kPriority, {a0}));
        ASSERT_TRUE(m.call(kDelayForRead));
        ASSERT_TRUE(m.call(kDelayForWrite));
        ASSERT_TRUE(m.call(kAddressSet, {0x100F}));
        // Sets a bit for the start-up's status wait and the busy bit 0x400 for the FIFO's, so both
        // ways through a wait that runs out are compared as well.
        fake_spu(0x0401);
        psx_write_word(kUnitSize, 0);
        ASSERT_TRUE(m.call(kUnits, {0xFFFFFFFE, 0x100F}));
        ASSERT_TRUE(m.call(kStartUp, {0}));
        ASSERT_TRUE(m.call(kFifoWrite, {kSource, 3}));
        // The second stage and the last delay's slot, entered by the dispatcher.
        for (u32 entry : {kGoOn, kLastSlot})
            ASSERT_TRUE(run_in_start_up_frame(m, entry));
    });
}

TEST(VideoMode, SetReturnsTheOldWordAndGetTheNew)
{
    // 0xDEADBEEF shows that the word is stored and given back as it is, with no check of its
    // range.
    for (u32 value : {1u, 0u, 0xDEADBEEFu}) {
        SCOPED_TRACE(value);
        GameMachine m;
        psx_write_word(0x801DF928, 0x77);
        ASSERT_TRUE(m.call(0x801DD158, {value}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0x77u);
        // Markers in v1 and, by the argument, in a0, together with the store count, show that the
        // getter changes neither these registers nor memory.
        m.cpu.gpr[kV1] = 0x3333;
        const size_t stores = m.stores().size();
        ASSERT_TRUE(m.call(0x801DD170, {0x55}));
        EXPECT_EQ(m.cpu.gpr[kV0], value);
        EXPECT_EQ(m.cpu.gpr[kV1], 0x3333u) << "nothing but v0";
        EXPECT_EQ(m.cpu.gpr[kA0], 0x55u);
        EXPECT_EQ(m.stores().size(), stores);
    }
    expect_game_lockstep([](GameMachine& m) {
        ASSERT_TRUE(m.call(0x801DD158, {1}));
        ASSERT_TRUE(m.call(0x801DD170));
    });
}

}  // namespace KV_TEST_FILE

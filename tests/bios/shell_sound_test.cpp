// The boot shell's SPU driver, its module loader and tempo, and the music clock with its cues, against
// the project's SPU, DMA and root counters, in lockstep with the interpreter.
#include <gtest/gtest.h>

#include <vector>

#include "shell_layout.h"
#include "spu/spu.h"
#include "support/bios_lockstep.h"
#include "support/child_run.h"
#include "support/guest_registers.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using namespace shell;

// The (address, value) pairs of the 16-bit stores to the SPU from store `from` on.
std::vector<std::pair<u32, u32>> spu_stores(BiosMachine& m, size_t from = 0)
{
    std::vector<std::pair<u32, u32>> out;
    for (size_t i = from; i < m.stores().size(); i++) {
        const StoreRecord& s = m.stores()[i];
        // Dropping the top three bits folds the cached and uncached mirrors of an address onto the
        // physical one, so a store counts whichever segment the guest used.
        const u32 a = s.address & 0x1FFFFFFF;
        if (a >= 0x1F801C00 && a < 0x1F802000)
            out.push_back({a, s.value & 0xFFFF});
    }
    return out;
}

TEST(ShellSound, InitEnablesTheSpuMutedWithEveryVoiceKeyedOff)
{
    expect_lockstep([](BiosMachine& m) {
        ShellLayout::place(m);
        // Channel 2's nibble is already set to 0xB (enable bit 8 plus priority 3). The init has to
        // OR in the same nibble for channel 4, at bits 16-19, without losing it.
        m.cpu.write32(0x1F8010F0, 0x00000B00);
        ASSERT_TRUE(m.call(SOUND_INIT));
        EXPECT_EQ(m.read32(0x1F8010F0), 0x000B0B00u) << "DMA 4 on with priority 3, the rest kept";
        // The order is part of the expectation: the control register 0x1F801DAA is cleared early
        // and gets 0x8000 as the last store, enable set and the unmute bit 14 still clear, once
        // the volumes and voice masks are in place.
        const std::vector<std::pair<u32, u32>> want = {
            {0x1F801D80, 0x3800}, {0x1F801D82, 0x3800}, {0x1F801DAA, 0}, {0x1F801D88, 0},     {0x1F801D8A, 0},
            {0x1F801D8C, 0xFFFF}, {0x1F801D8E, 0xFFFF}, {0x1F801DAC, 4}, {0x1F801DB0, 0},     {0x1F801DB2, 0},
            {0x1F801D90, 0},      {0x1F801D92, 0},      {0x1F801D94, 0}, {0x1F801D96, 0},     {0x1F801D98, 0},
            {0x1F801D9A, 0},      {0x1F801DB4, 0},      {0x1F801DB6, 0}, {0x1F801DAA, 0x8000}};
        EXPECT_EQ(spu_stores(m), want);
        EXPECT_EQ(m.cpu.gpr[kV0], 0x1F800000u);
        // The 0x8000 of the last store, sign-extended in the register; the halfword store drops
        // the upper bits.
        EXPECT_EQ(m.cpu.gpr[kV1], 0xFFFF8000u);
        EXPECT_EQ(m.cpu.gpr[kA0], 0x000B0000u);
    });
}

// Voice 24 has no block of its own: its reset lands on the main volume, the reverb volume and the
// key-on pair behind the 24 voices, as the guest's address arithmetic puts it.
TEST(ShellSound, VoiceResetReachesTheRegistersBehindTheVoicesByAddress)
{
    for (u32 v : {3u, 24u}) {
        SCOPED_TRACE(v);
        expect_lockstep([v](BiosMachine& m) {
            ShellLayout::place(m);
            ASSERT_TRUE(m.call(SOUND_VOICE_RESET, {v}));
            // Blocks are 16 bytes apart: voice 3 is at 0x1F801C30, and 24 gives 0x1F801D80. There
            // the value 15 at +8 falls on 0x1F801D88, the low half of key-on.
            const u32 b = voice(v);
            // The halfword at +10 is stored last, after +12 and +14.
            const std::vector<std::pair<u32, u32>> want = {{b, 0},      {b + 2, 0},  {b + 4, 0},  {b + 6, 0},
                                                           {b + 8, 15}, {b + 12, 0}, {b + 14, 0}, {b + 10, 0}};
            EXPECT_EQ(spu_stores(m), want);
            EXPECT_EQ(m.cpu.gpr[kV0], 15u);
            EXPECT_EQ(m.cpu.gpr[kA0], b) << "the block's address";
        });
    }
}

TEST(ShellSound, VoiceVolumeScalesBothLevelsByTheMasterVolume)
{
    struct Case {
        u32 master, left, right;
    };
    // The master volume is a 16.16 factor. 0x6000 * 0x3F00 = 0x17A00000 gives 0x17A0. The negative
    // level 0xFFFFC000 gives 0xE8000000 modulo 2^32, so 0xE800, which is -0x1800 as a halfword. A
    // master of 0x10000 passes both levels through unchanged.
    const Case cases[] = {{0x6000, 0x3F00, 0x4000}, {0x6000, 0, 0xFFFFC000}, {0x10000, 0x1234, 0x7FFF}};
    for (const Case& c : cases) {
        expect_lockstep([&c](BiosMachine& m) {
            ShellLayout::place(m);
            m.cpu.write32(MASTER_VOLUME, c.master);
            ASSERT_TRUE(m.call(SOUND_VOICE_VOLUME, {5, c.left, c.right}));
            const auto scaled = [&c](u32 level) { return ((c.master * level) >> 16) & 0xFFFF; };
            const std::vector<std::pair<u32, u32>> want = {{voice(5), scaled(c.left)}, {voice(5) + 2, scaled(c.right)}};
            EXPECT_EQ(spu_stores(m), want);
        });
    }
}

TEST(ShellSound, TheImageScalesAFullLevelToThreeEighths)
{
    BiosMachine m;
    ShellLayout::place(m);
    // This is the word as the image brings it, with no test value written over it: 0x6000 /
    // 0x10000 = 3/8, and 3/8 of 0x4000 is 0x1800.
    EXPECT_EQ(m.read32(MASTER_VOLUME), 0x6000u);
    ASSERT_TRUE(m.call(SOUND_VOICE_VOLUME, {0, 0x4000, 0x4000}));
    EXPECT_EQ(spu_read(voice(0)), 0x1800u);
}

TEST(ShellSound, WaitIdleKeepsTheArgumentRegisters)
{
    expect_lockstep([](BiosMachine& m) {
        ShellLayout::place(m);
        // The MIPS calling convention lets a callee overwrite its argument registers, so this is a
        // stronger promise than usual: code calling the wait may go on using A0 and A1 afterwards.
        m.cpu.gpr[kA0] = 0x1111;
        m.cpu.gpr[kA1] = 0x2222;
        ASSERT_TRUE(m.call(SOUND_WAIT_IDLE, {0x1111, 0x2222, 0x3333, 0x4444}, 2000000));
        EXPECT_EQ(m.cpu.gpr[kV0], 2045u);
        EXPECT_EQ(m.cpu.gpr[kV1], 0x1F800000u);
        EXPECT_EQ(m.cpu.gpr[kA0], 0x1111u);
        EXPECT_EQ(m.cpu.gpr[kA1], 0x2222u);
    });
}

// The upload goes in whole 64-byte blocks: one byte moves a block (63 bytes past the source's end),
// none writes a block count of 0 and still starts the channel.
TEST(ShellSound, UploadMovesWholeBlocksToSoundRamAt0x1010)
{
    // The three counts cover no block, one block rounded up from a single byte, and two blocks
    // from one byte over 64.
    for (u32 count : {0u, 1u, 65u}) {
        SCOPED_TRACE(count);
        expect_lockstep([count](BiosMachine& m) {
            ShellLayout::place(m);
            // The source runs on past the 128 bytes of the largest upload with nonzero bytes at
            // offsets 64 and 128, so a block too many would show in the check behind the last one.
            for (u32 i = 0; i < 256; i++)
                m.cpu.write8(0x80100000 + i, static_cast<u8>(i ^ 0x5A));
            // The init comes first because it switches DMA channel 4 on in 0x1F8010F0; the
            // upload's transfer runs on that channel.
            ASSERT_TRUE(m.call(SOUND_INIT));
            ASSERT_TRUE(m.call(SOUND_UPLOAD, {0x80100000, count}, 20000000));
            const u32 blocks = (count + 63) / 64;
            // The block count sits in the upper half and the block size, 0x10 words = 64 bytes, in
            // the lower. A count of 65 gives (65 + 63) / 64 = 2 blocks, so 0x00020010.
            EXPECT_EQ(m.read32(0x1F8010C4), (blocks << 16) | 0x10);
            EXPECT_EQ(m.read32(0x1F8010C8) & 0x01000000, 0u) << "the transfer is over";
            EXPECT_EQ(spu_read(0x1F801DAA) & 0x30, 0x20u) << "DMA write mode";
            u8 ram[256];
            spu_ram_peek(0x1010, ram, sizeof ram);
            for (u32 i = 0; i < 64 * blocks; i++) {
                ASSERT_EQ(ram[i], static_cast<u8>(i ^ 0x5A)) << i;
            }
            // With no blocks the sound RAM is not judged at all, just the registers.
            if (blocks) {
                EXPECT_EQ(ram[64 * blocks], 0) << "nothing past the last block";
            }
            EXPECT_EQ(m.cpu.gpr[kV0], 0u);
            EXPECT_EQ(m.cpu.gpr[kA2], 0xF0FFFFFFu);
        });
    }
}

// ---- the module loader and the tempo -----------------------------------------------------------------

constexpr u32 kModule = 0x80100000;

TestModule two_pattern_module()
{
    TestModule t;
    t.add_pattern();
    t.add_pattern();
    // The song opens on pattern 1, so a loader that assumed pattern 0 at the start would be
    // caught. The samples are 32 and 48 bytes long, which puts them at 0x1010 and 0x1030 in sound
    // RAM.
    t.order = {1, 0, 1};
    t.samples = {{std::vector<u8>(32, 0x11), 3, 40}, {std::vector<u8>(48, 0x22), 12, 64}};
    return t;
}

TEST(ShellMusicLoader, TheSignatureGivesTheChannelCount)
{
    struct Case {
        const char* signature;
        u32 channels;
    };
    // Two forms are taken: HIT with one digit, and HM with two, where a leading zero is fine. One
    // wrong letter in either form gives 0, the answer for an unknown signature.
    const Case cases[] = {{"HIT4", 4}, {"HIT8", 8}, {"HM12", 12}, {"HM08", 8}, {"HIX4", 0}, {"XIT4", 0}, {"HX12", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        expect_lockstep([&c](BiosMachine& m) {
            TestModule t;
            t.signature = c.signature;
            place_module(m, t, kModule);
            ASSERT_TRUE(m.call(MUSIC_MODULE_CHANNELS, {kModule}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.channels);
        });
    }
}

TEST(ShellMusicLoader, LoadingBuildsTheSampleTableUploadsAndResetsThePlayer)
{
    expect_lockstep([](BiosMachine& m) {
        place_module(m, two_pattern_module(), kModule);
        // Junk goes in first so that the zeros found later are the loader's work; the stale
        // position and pending jump below serve the same purpose.
        for (u32 i = 0; i < 384; i += 4)
            m.cpu.write32(CHANNEL_RECORDS + i, 0xA5A5A5A5);
        m.cpu.write32(POSITION, 9);
        m.cpu.write32(JUMP_PENDING, 1);
        m.cpu.gpr[kS0] = 0x5050;
        m.cpu.gpr[kS1] = 0x5151;
        ASSERT_TRUE(m.call(MUSIC_LOAD_MODULE, {kModule, 0}, 40000000));
        // Counted from the order table at +952: 128 order bytes and 4 signature bytes make 132,
        // and two patterns of 4 channels x 256 bytes make 2048. The sum, 2180, leads to the sample
        // data at +3132.
        EXPECT_EQ(m.cpu.gpr[kV0], 132u + 2 * 4 * 256) << "patterns 0 and 1";
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5050u);
        EXPECT_EQ(m.cpu.gpr[kS1], 0x5151u);
        // A record packs the start in 16-byte units into its low half, the finetune into byte 2
        // and the volume into byte 3. The second sample starts at 0x1030, so 0x103, with finetune
        // 12 (0x0C) and volume 64 (0x40).
        EXPECT_EQ(m.read32(SAMPLES), 0x28030101u) << "start 0x1010 / 16, finetune 3, volume 40";
        EXPECT_EQ(m.read32(SAMPLES + 4), 0x400C0103u);
        // The running start has moved on by the second sample's 48 bytes, 0x1030 + 0x30 = 0x1060,
        // and stays there through record 30, the last of the table's 31.
        EXPECT_EQ(m.read32(SAMPLES + 8), 0x00000106u) << "the empty records follow the last";
        EXPECT_EQ(m.read32(SAMPLES + 120), 0x00000106u);
        // PATTERN is the first order entry, 1, and ROW_CELLS points at that pattern's cells: 1084
        // bytes of header plus one pattern of 1024. The interval 314 belongs to the default tempo
        // of 125.
        const u32 want[][2] = {{CHANNELS, 4},
                               {LENGTH, 3},
                               {ORDER_TABLE, kModule + 952},
                               {POSITION, 0},
                               {PATTERN, 1},
                               {ROW, 0},
                               {SPEED, 6},
                               {TICK, 6},
                               {ROW_CELLS, kModule + 1084 + 1024},
                               {TEMPO, 125},
                               {TICK_INTERVAL, 314},
                               {JUMP_PENDING, 0},
                               {BREAK_PENDING, 0},
                               {LOOP_ROW, 0},
                               {LOOP_COUNTER, 0}};
        for (const auto& w : want)
            EXPECT_EQ(m.read32(w[0]), w[1]) << std::hex << w[0];
        EXPECT_EQ(m.read8(DELAY), 0);
        for (u32 i = 0; i < 384; i += 4)
            ASSERT_EQ(m.read32(CHANNEL_RECORDS + i), 0u) << i;
        // The transfer mode bits are back to 0 as well, although the upload sets them to DMA
        // write.
        EXPECT_EQ(spu_read(SPU_CTRL), 0xC000u) << "enabled and unmuted";
        EXPECT_EQ(spu_read(voice(23) + 8), 15u) << "every voice reset";
        u8 ram[130];
        // The bytes looked at are the first of each sample and the last of the second, 32 + 48 - 1
        // = 79, so the two must lie back to back.
        spu_ram_peek(0x1010, ram, sizeof ram);
        EXPECT_EQ(ram[0], 0x11);
        EXPECT_EQ(ram[32], 0x22);
        EXPECT_EQ(ram[79], 0x22);
    });
}

// Samples already in sound RAM: the table is built all the same and nothing is uploaded; an unknown
// signature changes nothing but the channel count.
TEST(ShellMusicLoader, NoUploadAndAnUnknownSignature)
{
    expect_lockstep([](BiosMachine& m) {
        place_module(m, two_pattern_module(), kModule);
        // The second argument decides on the upload: 0 asks for it, 0xFFFFFFFF skips it.
        ASSERT_TRUE(m.call(MUSIC_LOAD_MODULE, {kModule, 0xFFFFFFFF}, 40000000));
        EXPECT_EQ(m.read32(SAMPLES + 4), 0x400C0103u);
        // This has to look before the next load, as the log covers all stores since the machine
        // began.
        for (const StoreRecord& st : m.stores())
            EXPECT_NE(st.address & 0x1FFFFFFF, 0x1F8010C8u) << "DMA 4 never started";
        TestModule unknown = two_pattern_module();
        unknown.signature = "HIX4";
        // The second module goes 64 KiB higher, so the first stays intact and its order table
        // remains a valid address to find afterwards.
        write_module(unknown, kModule + 0x10000);
        // The first load left 0 here; a different value shows whether the refused load resets the
        // position.
        m.cpu.write32(POSITION, 2);
        ASSERT_TRUE(m.call(MUSIC_LOAD_MODULE, {kModule + 0x10000, 0}, 40000000));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.read32(CHANNELS), 0u);
        EXPECT_EQ(m.read32(POSITION), 2u);
        EXPECT_EQ(m.read32(ORDER_TABLE), kModule + 952) << "the previous module's";
        // The sound init has run even though the module was refused, and the unmuting that ends a
        // good load has not.
        EXPECT_EQ(spu_read(SPU_CTRL), 0x8000u) << "set up and muted";
    });
}

// 2.5 seconds of scan lines over the tempo: the video mode and the region byte at 0xBFC7FF52 choose
// the line rate.
TEST(ShellMusicTempo, TheIntervalFollowsTheVideoModeAndTheRegion)
{
    // One altered copy of the image serves all the European cases. Offset 0x7FF52 is 0xBFC7FF52
    // less the ROM base 0xBFC00000.
    static const BiosModule europe = [] {
        BiosModule e = shipped_bios();
        e.image[0x7FF52] = 'E';
        return e;
    }();
    struct Case {
        bool pal, european;
        u32 tempo, interval;
    };
    // The quotient is cut, not rounded. At about 15734 lines a second, 2.5 seconds hold some 39335
    // lines: / 125 = 314.68 gives 314, / 32 = 1229.2 gives 1229. At 15625 lines, 39062 / 125 gives
    // 312. The mixed pairs of mode and region come out a line or so beside these, which shows that
    // both inputs count.
    const Case cases[] = {{false, false, 125, 314}, {true, true, 125, 312},   {true, false, 125, 315},
                          {false, true, 125, 311},  {false, false, 32, 1229}, {true, true, 255, 153}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pal << c.european << c.tempo);
        expect_lockstep(
            [&c](BiosMachine& m) {
                ShellLayout::place(m);
                // The top byte 0x08 is the GPU's display mode command, and bit 3 of its parameter
                // selects PAL.
                m.cpu.write32(0x1F801814, c.pal ? 0x08000008 : 0x08000000);  // GP1 display mode
                ASSERT_TRUE(m.call(MUSIC_SET_TEMPO, {c.tempo}));
                EXPECT_EQ(m.read32(TEMPO), c.tempo);
                EXPECT_EQ(m.read32(TICK_INTERVAL), c.interval);
            },
            c.european ? europe : shipped_bios());
    }
}

TEST(ShellMusicTempo, ATempoOfZeroStopsAtTheDivideGuard)
{
    TempDir dir;
    // The break ends the process that runs it, so the call is made in a child and the test itself
    // carries on. The child would exit with 0 if the call came back.
    const ChildResult r = run_in_child(
        [] {
            BiosMachine m;
            ShellLayout::place(m);
            m.call(MUSIC_SET_TEMPO, {0});
            return 0;
        },
        dir.path());
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE((r.out + r.err).find("BREAK @ PC=0x"), std::string::npos) << r.out << r.err;
}

// ---- the clock and the cues ---------------------------------------------------------------------------

// Root counter 1 counting scan lines, stopped where the test puts it: the tick check reads it at once.
void set_counter(BiosMachine& m, u32 value)
{
    // The mode has to be written first: a write to the mode register sets the counter to 0, which
    // would wipe out the value.
    m.cpu.write32(0x1F801114, 0x0100);
    m.cpu.write32(0x1F801110, value);
}

TEST(ShellMusicClock, ATickIsDueWithinHalfTheCounterEitherWay)
{
    struct Case {
        u32 due, now;
        bool tick;
    };
    // The rule is the sign of the 16-bit difference now - due. 0x7FF0 past is still due, while
    // 0x8010 counts as being ahead. Across the wrap, 0x0010 - 0xFFF0 = 0x0020 is due, and the
    // reverse, 0xFFE0, is -32 and not yet due.
    const Case cases[] = {{1000, 990, false},           {1000, 1000, true},     {1000, 1000 + 0x7FF0, true},
                          {1000, 1000 + 0x8010, false}, {0xFFF0, 0x0010, true}, {0x0010, 0xFFF0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.due << " " << c.now);
        expect_lockstep([&c](BiosMachine& m) {
            // The tick is replaced and its calls are counted, which leaves the due check as the
            // thing under test.
            m.replace(rom(MUSIC_TICK));
            ShellLayout::place(m);
            m.cpu.write32(TICK_INTERVAL, 314);
            m.cpu.write16(DUE, static_cast<u16>(c.due));
            set_counter(m, c.now);
            ASSERT_TRUE(m.call(MUSIC_TICK_IF_DUE));
            EXPECT_EQ(m.calls(rom(MUSIC_TICK)).size(), c.tick ? 1u : 0u);
            // The next due time builds on the last one and not on the counter, so a late tick does
            // not push back those after it. For a due time of 0xFFF0 the sum wraps: 65520 + 314
            // becomes 298.
            EXPECT_EQ(m.read32(DUE) & 0xFFFF, c.tick ? (c.due + 314) & 0xFFFF : c.due) << "from the due time";
        });
    }
}

// After a tick at any position but 0 a row word of 60 goes back to 59, so the song waits there; then
// row, position and pattern are noted.
TEST(ShellMusicClock, RowSixtyFallsBackToFiftyNineOffPositionZero)
{
    for (u32 position : {0u, 1u, 3u}) {
        SCOPED_TRACE(position);
        expect_lockstep([position](BiosMachine& m) {
            m.replace(rom(MUSIC_TICK));
            ShellLayout::place(m);
            m.cpu.write16(DUE, 500);
            // The counter is 100 lines past the due time, so the tick is due and the code after it
            // runs. With the tick replaced, a changed row can come from the fallback alone.
            set_counter(m, 600);
            m.cpu.write32(POSITION, position);
            m.cpu.write32(ROW, 60);
            m.cpu.write32(PATTERN, 7);
            ASSERT_TRUE(m.call(MUSIC_TICK_IF_DUE));
            const u32 row = position ? 59 : 60;
            EXPECT_EQ(m.read32(ROW), row);
            // The noted row is the one after the fallback, 59 and not 60, wherever the fallback
            // applies.
            EXPECT_EQ(m.read32(SNAPSHOT_ROW), row);
            EXPECT_EQ(m.read32(SNAPSHOT_POSITION), position);
            EXPECT_EQ(m.read32(SNAPSHOT_PATTERN), 7u);
        });
    }
}

// The cues ask for a position jump at the next row. Position 0 and rows 0-30 of position 1 refuse the
// re-cue and cue 3; cue 4 goes through whatever plays; the arming word gates the re-cue.
TEST(ShellMusicCues, TheGateAndTheArmingWord)
{
    struct Case {
        u32 cue, armed, position, row;
        u32 target;  // 0: no request
        u32 armed_after;
    };
    // Rows 30 and 31 of position 1 mark the two sides of the gate. Arming requests position 2 even
    // from position 0, but does nothing when already armed. Cues 3 and 4 clear the arming word,
    // and cue 3 does so even when the gate refuses its jump, as with position 1, row 12.
    const Case cases[] = {
        {MUSIC_RECUE_POSITION2, 0, 2, 0, 0, 0},  {MUSIC_RECUE_POSITION2, 1, 0, 40, 0, 1},
        {MUSIC_RECUE_POSITION2, 1, 1, 30, 0, 1}, {MUSIC_RECUE_POSITION2, 1, 1, 31, 2, 1},
        {MUSIC_RECUE_POSITION2, 1, 3, 0, 2, 1},  {MUSIC_ARM_POSITION2, 0, 0, 0, 2, 1},
        {MUSIC_ARM_POSITION2, 1, 3, 9, 0, 1},    {MUSIC_CUE_POSITION3, 1, 1, 12, 0, 0},
        {MUSIC_CUE_POSITION3, 0, 1, 31, 3, 0},   {MUSIC_CUE_POSITION3, 1, 0, 50, 0, 0},
        {MUSIC_CUE_POSITION4, 1, 0, 0, 4, 0},    {MUSIC_CUE_POSITION4, 0, 1, 5, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cue << std::dec << " " << c.armed << " " << c.position << " "
                                        << c.row);
        expect_lockstep([&c](BiosMachine& m) {
            ShellLayout::place(m);
            m.cpu.write32(CUE_ARMED, c.armed);
            m.cpu.write32(POSITION, c.position);
            m.cpu.write32(ROW, c.row);
            // 77 is a target none of the cues uses, so a refused cue has to leave it standing.
            m.cpu.write32(JUMP_TARGET, 77);
            ASSERT_TRUE(m.call(c.cue));
            EXPECT_EQ(m.read32(JUMP_PENDING), c.target ? 1u : 0u);
            EXPECT_EQ(m.read32(JUMP_TARGET), c.target ? c.target : 77u);
            EXPECT_EQ(m.read32(CUE_ARMED), c.armed_after);
        });
    }
}

// The start: root counter 1 counts scan lines, the shell's module is loaded, the first tick is due one
// interval later; the stop puts the counter's mode back and resets the SPU.
TEST(ShellMusicClock, StartAndStop)
{
    expect_lockstep([](BiosMachine& m) {
        ShellLayout::place(m);
        m.cpu.write32(0x1F801114, 0x0058);
        ASSERT_TRUE(m.call(MUSIC_START, {}, 60000000));
        // The mask keeps the ten setting bits; the status flags above them change as the counter
        // runs.
        EXPECT_EQ(m.read32(SAVED_MODE) & 0x3FF, 0x0058u) << "the mode as read";
        EXPECT_EQ(m.read32(0x1F801114) & 0x3FF, 0x0100u) << "scan lines, no interrupt";
        EXPECT_EQ(m.read32(CHANNELS), 4u);
        EXPECT_EQ(m.read32(ORDER_TABLE), SHELL_MODULE + 952);
        const u32 now = m.read32(0x1F801110) & 0xFFFF;
        const u32 due = m.read32(DUE) & 0xFFFF;
        // The due time was set from the counter before this read, so the lines counted since then
        // shorten the distance. Up to four are allowed for.
        EXPECT_LE(due - now, 314u) << "one interval after the load";
        EXPECT_GE(due - now, 310u);
        ASSERT_TRUE(m.call(MUSIC_STOP, {}, 10000000));
        // The stop restores the mode from the word the start saved, so it relies on a start having
        // gone before.
        EXPECT_EQ(m.read32(0x1F801114) & 0x3FF, 0x0058u);
        EXPECT_EQ(spu_read(SPU_CTRL), 0x8000u) << "muted again";
        EXPECT_EQ(m.cpu.gpr[kV1], 24u) << "all 24 voices";
    });
}

// The frame callback: a step of the CD-ROM driver that counts no retry delay, then the tick check.
TEST(ShellMusicClock, TheFrameCallbackStepsTheDriverThenTicks)
{
    expect_lockstep([](BiosMachine& m) {
        // Both callees are replaced, which leaves the callback's own work: what it passes, how
        // often it calls them and how it returns.
        m.replace(rom(CD_SERVICE));
        m.replace(rom(MUSIC_TICK_IF_DUE));
        ShellLayout::place(m);
        m.cpu.gpr[kS0] = 0x5050;
        ASSERT_TRUE(m.call(FRAME_SERVICE_CALLBACK, {7}));
        ASSERT_EQ(m.calls(rom(CD_SERVICE)).size(), 1u);
        // The driver gets 0 and not the 7 the callback was called with, so the callback's own
        // argument is not passed on.
        EXPECT_EQ(m.calls(rom(CD_SERVICE))[0].gpr[kA0], 0u);
        EXPECT_EQ(m.row_order().back() & 0x1FFFFFFF, 0x1FC7FFF0u) << "returned";
        EXPECT_EQ(m.calls(rom(MUSIC_TICK_IF_DUE)).size(), 1u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    });
}

}  // namespace KV_TEST_FILE

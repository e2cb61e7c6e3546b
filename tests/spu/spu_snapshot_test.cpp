/*
 * Checks that a saved SPU resumes bit for bit and that damaged sections are refused. The fixture
 * starts a scene touching voice, reverb, sweep and CD input, saves it as separate state, CD and
 * RAM sections plus the cycle count, and loads these back in the order the readers need. Tests
 * then compare replayed audio, rewritten bytes, the mixer clock or digests. Others patch raw bytes
 * at fixed offsets, so they depend on the section layout.
 */
#include <cstring>

#include "psx_cycles.h"
#include "spu/spu_mixer.h"
#include "spu/spu_snapshot.h"
#include "spu/spu_state.h"
#include "spu_fixture.h"

namespace spu_test {
namespace KV_TEST_FILE {

// Lies above the capture buffers at 0x000-0xFFF, so mixing does not overwrite the uploaded blocks.
constexpr u32 kData = 0x1000;

// The SPU as a save state holds it: the three sections at one cycle.
struct SpuSaved {
    std::vector<u8> state, cd;
    std::vector<u8> ram;
    u64 cycle;
};

class SpuSnapshot : public SpuFixture {
protected:
    // A looping voice with reverb and a sweeping main volume, so every part of the state moves.
    void start_sound()
    {
        for (u32 b = 0; b < 4; b++) {
            // Block 0 marks the loop start and block 3 jumps back to it: 112 samples, about 149
            // frames at pitch 0x0C00, so a long play crosses the loop many times.
            u8 flags = b == 0 ? SPU_BLOCK_LOOP_START : b == 3 ? (SPU_BLOCK_LOOP_END | SPU_BLOCK_REPEAT) : 0;
            upload(kData + 16 * b, flat_block(static_cast<u8>(0x10 + b), static_cast<u8>(3 + b), flags));
        }
        write(kCtrl, kCtrlEnable | kCtrlReverb | kCtrlCd);
        write(kMainL, 0x3FFF);
        write(kMainR, 0x8000 | 0x0040 | 0x10);  // sweep mode, so the main-volume sweep has state
        write(kVlout, 0x2000);
        write(kVrout, 0x2000);
        // In 8-byte units, so the reverb area begins at 0x70000, far from the blocks at 0x1000.
        write(kMbase, 0xE000);
        write(kEonLo, 1);
        write(voice_reg(0, kVolL), 0x3FFF);
        write(voice_reg(0, kVolR), 0x2000);
        write(voice_reg(0, kPitch), 0x0C00);
        write(voice_reg(0, kStart), kData / 8);
        // With these two values the level climbs to 0x7FFF and holds, so the voice never fades out
        // during a comparison.
        write(voice_reg(0, kAdsrLo), 0x00FF);
        write(voice_reg(0, kAdsrHi), 0x1FC0);
        write(kCdL, 0x4000);
        write(kCdR, 0x4000);
        key_on(0);
        std::vector<s16> cd(2 * 3000);
        for (size_t i = 0; i < cd.size(); i++)
            cd[i] = static_cast<s16>(i * 37);
        spu_cd_audio_push(cd.data(), 3000);
    }

    SpuSaved save()
    {
        // Both section sizes depend on the current state (plug-in voices enabled, CD frames
        // queued), so each is asked for just before its write.
        SpuSaved s;
        s.state.resize(spu_snapshot_bytes());
        spu_snapshot_write(s.state.data());
        s.cd.resize(spu_cd_snapshot_bytes());
        spu_cd_snapshot_write(s.cd.data());
        s.ram.assign(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
        s.cycle = psx_get_cycle_count();
        return s;
    }

    void load(const SpuSaved& s)
    {
        // The cycle count goes first: reading the state places the mixer clock relative to the
        // current cycle. A failed ASSERT below leaves only this function, and the calling test
        // carries on.
        psx_cycle_count = s.cycle;
        std::memcpy(spu_get_ram_ptr(), s.ram.data(), s.ram.size());
        ASSERT_EQ(spu_snapshot_read(s.state.data(), static_cast<u32>(s.state.size())), 1);
        ASSERT_EQ(spu_cd_snapshot_read(s.cd.data(), static_cast<u32>(s.cd.size())), 1);
    }

    // Output of `frames` frames reached in uneven steps, so the restored position inside a frame matters.
    std::vector<s16> play(u32 frames)
    {
        // Drops output left from earlier, so the result holds this call's frames alone.
        pop_all();
        for (u32 i = 0; i < frames; i++) {
            // With 768 cycles a frame the steps run from 668 to 848 and average 758, so slightly
            // fewer than `frames` frames come out; 2000 steps give about 1973.
            psx_advance_cycles(SPU_CYCLES_PER_FRAME - 100 + (i % 7) * 30);
            read(kStatus);
        }
        return pop_all();
    }
};

TEST_F(SpuSnapshot, ALoadedStatePlaysOnExactlyAsTheSavedOneDid)
{
    start_sound();
    play(300);
    psx_advance_cycles(500);  // mid-frame
    SpuSaved s = save();
    std::vector<s16> first = play(2000);

    // Wreck the state, then load it back.
    write(kMainL, 0);
    key_on(0);
    spu_cd_audio_reset();
    // Covers all four 16-byte blocks of the loop, so the replay can match only if sound RAM was
    // restored too.
    std::memset(spu_get_ram_ptr() + kData, 0x55, 64);
    load(s);
    // Must precede play(), which empties the output itself and would hide leftovers.
    EXPECT_EQ(spu_output_available(), 0u) << "no stale host audio after a load";
    std::vector<s16> again = play(2000);
    ASSERT_EQ(first.size(), again.size());
    EXPECT_TRUE(first == again) << "the replayed output differs";
    bool any = false;
    for (s16 v : first)
        any |= v != 0;
    EXPECT_TRUE(any) << "the scene must make sound for the comparison to mean anything";
}

TEST_F(SpuSnapshot, WritingAfterReadingGivesTheSameBytes)
{
    start_sound();
    play(123);
    SpuSaved s = save();
    ASSERT_EQ(s.state.size(), SPU_SNAPSHOT_SHORT);
    // No cycles pass between this load and the next save, so even the stored frame offset must
    // come back unchanged.
    load(s);
    SpuSaved again = save();
    EXPECT_TRUE(s.state == again.state);
    EXPECT_TRUE(s.cd == again.cd);
}

TEST_F(SpuSnapshot, TheFramePositionComesFromTheStoredOffsetModuloAFrame)
{
    start_sound();
    SpuSaved s = save();
    // Moves 130 frames and 160 cycles past the save, so the clock has to be derived from the
    // present cycle and the stored offset.
    psx_advance_cycles(100000);
    const u64 now = psx_get_cycle_count();
    struct Case {
        u32 length;
        u32 stored;
        // Cycles the mixer clock lies behind the present after the load.
        u64 want_back;
    } cases[] = {
        {SPU_SNAPSHOT_SHORT, 1000, 232},  // 1,000 mod 768
        {SPU_SNAPSHOT_SHORT, 767, 767},
        {SPU_SNAPSHOT_SHORT_OLD, 0, 0},  // no offset stored: the clock restarts at the load
    };
    for (const Case& c : cases) {
        std::vector<u8> bytes(s.state.begin(), s.state.begin() + c.length);
        // The offset sits directly after the bytes of the older short form, which is therefore a
        // plain prefix of the newer one.
        if (c.length == SPU_SNAPSHOT_SHORT)
            psx_store_le32(bytes.data() + SPU_SNAPSHOT_SHORT_OLD, c.stored);
        ASSERT_EQ(spu_snapshot_read(bytes.data(), c.length), 1) << c.length;
        EXPECT_EQ(now - spu_mixer_clock(), c.want_back) << c.length << " " << c.stored;
    }
}

TEST_F(SpuSnapshot, TheLongFormCarriesPluginVoicesAndTheShortFormClearsThem)
{
    start_sound();
    SpuSaved shorter = save();
    // This flag selects the long form; the distinct values below show whether voice, register and
    // mode each survive.
    g_spu.private_enabled = 1;
    g_spu.voices[SPU_VOICES + 3].active = 1;
    g_spu.voices[SPU_VOICES + 3].cur_addr = 0x2000;
    g_spu.private_regs[3][2] = 0x1000;
    g_spu.private_modes[3] = 2;
    SpuSaved longer = save();
    ASSERT_EQ(longer.state.size(), SPU_SNAPSHOT_LONG);

    // Clears the values set above, so those checked next can only come from the section.
    spu_init();
    ASSERT_EQ(spu_snapshot_read(longer.state.data(), SPU_SNAPSHOT_LONG_OLD), 1) << "older long form";
    EXPECT_EQ(spu_snapshot_bytes(), SPU_SNAPSHOT_LONG) << "a long section enables plug-in voices";
    EXPECT_EQ(g_spu.voices[SPU_VOICES + 3].cur_addr, 0x2000u);
    EXPECT_EQ(g_spu.private_modes[3], 2);

    ASSERT_EQ(spu_snapshot_read(shorter.state.data(), SPU_SNAPSHOT_SHORT), 1);
    EXPECT_EQ(spu_snapshot_bytes(), SPU_SNAPSHOT_SHORT);
    EXPECT_EQ(g_spu.voices[SPU_VOICES + 3].active, 0) << "plug-in voices fall silent";
    EXPECT_EQ(g_spu.private_regs[3][2], 0);
    EXPECT_EQ(g_spu.private_modes[3], 0);
}

TEST_F(SpuSnapshot, MalformedStateSectionsAreRefused)
{
    start_sound();
    // Makes the section long, so that it contains the plug-in records patched below.
    g_spu.private_enabled = 1;
    SpuSaved s = save();
    // Changes four bytes in a fresh copy, leaving the other cases' input intact.
    auto patched = [&](u32 offset, u32 value) {
        std::vector<u8> b = s.state;
        psx_store_le32(b.data() + offset, value);
        return b;
    };
    // Guest voice records start at 512 and take 114 bytes each, putting voice 5 at 1082. The mode
    // is byte 16 of a plug-in record: storing 0x04000000 little-endian three bytes earlier lands
    // the 4 exactly there. Sample index 29 is one beyond 28, the value a voice holds when its next
    // block is due.
    const u32 voice5 = 512 + 5 * 114, plugin0 = 3312;
    struct Case {
        const char* why;
        std::vector<u8> bytes;
        u32 length;
    } cases[] = {
        {"a length of no known form", s.state, 3315},
        {"a length of no known form", s.state, 0},
        {"a guest voice's bank past 31", patched(voice5 + 12, 32), SPU_SNAPSHOT_LONG},
        {"a guest voice's next bank past 31", patched(voice5 + 16, 99), SPU_SNAPSHOT_LONG},
        {"a sample index past the block", patched(voice5 + 82, 29), SPU_SNAPSHOT_LONG},
        {"a plug-in voice's mode above 3", patched(plugin0 + 16 - 3, 0x04000000), SPU_SNAPSHOT_LONG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spu_snapshot_read(c.bytes.data(), c.length), 0) << c.why;
    EXPECT_EQ(spu_snapshot_read(nullptr, SPU_SNAPSHOT_SHORT), 0);
}

TEST_F(SpuSnapshot, TheCdInputSectionHoldsTheQueuedFramesOldestFirst)
{
    // A full ring wraps its write position to 0.
    std::vector<u8> full(4 + 4 * static_cast<size_t>(SPU_CD_RING_FRAMES));
    // The section is a 32-bit frame count followed by four bytes per frame; each frame here
    // carries its own index, so any reordering shows.
    psx_store_le32(full.data(), SPU_CD_RING_FRAMES);
    for (u32 i = 0; i < SPU_CD_RING_FRAMES; i++)
        psx_store_le32(full.data() + 4 + 4 * static_cast<size_t>(i), i);
    ASSERT_EQ(spu_cd_snapshot_read(full.data(), static_cast<u32>(full.size())), 1);
    EXPECT_EQ(spu_cd_ring_count(), SPU_CD_RING_FRAMES);
    std::vector<u8> back(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(back.data());
    EXPECT_TRUE(back == full);
    SpuMixStats stats;
    spu_get_mix_stats(&stats);
    EXPECT_EQ(stats.cd_frame_count, SPU_CD_RING_FRAMES);
    const s16 one[2] = {1, 2};
    spu_cd_audio_push(one, 1);  // lands at write position 0, dropping the oldest frame
    s16 l, r;
    // Index 0 is the oldest frame, so the last index must be the one just pushed.
    spu_cd_ring_frame(SPU_CD_RING_FRAMES - 1, &l, &r);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(r, 2);

    // A count of 3 calls for 16 bytes, but 8 are given.
    std::vector<u8> bad = {3, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(spu_cd_snapshot_read(bad.data(), 8), 0) << "length is not 4n + 4";
    std::vector<u8> huge(8);
    psx_store_le32(huge.data(), SPU_CD_RING_FRAMES + 1);
    EXPECT_EQ(spu_cd_snapshot_read(huge.data(), 8), 0);
    // Too short to hold even the count.
    EXPECT_EQ(spu_cd_snapshot_read(bad.data(), 3), 0);
    EXPECT_EQ(spu_cd_ring_count(), SPU_CD_RING_FRAMES) << "a refused section changes nothing";
}

TEST_F(SpuSnapshot, PartDigestsFollowTheirOwnPartOfTheSection)
{
    start_sound();
    u32 a[3], b[3];
    spu_snapshot_part_digests(a);
    spu_snapshot_part_digests(b);
    EXPECT_EQ(std::vector<u32>(a, a + 3), std::vector<u32>(b, b + 3)) << "nothing moved";
    // Differs from the 0x2000 set by start_sound(), so the register digest has to change.
    write(kVlout, 0x1234);  // a register only
    spu_snapshot_part_digests(b);
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    run_frames(3);  // voices and state move on
    // Here `a` is refilled with the newer digests, and `b` becomes the baseline.
    spu_snapshot_part_digests(a);
    EXPECT_NE(a[1], b[1]);
    EXPECT_NE(a[2], b[2]);
}

}  // namespace KV_TEST_FILE
}  // namespace spu_test

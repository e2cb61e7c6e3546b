// The mods' own sounds: sample banks, next-key-on bindings of guest voices and the 24 plug-in voices.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "psx_cycles.h"
#include "spu/spu_plugin.h"
#include "spu/spu_snapshot.h"
#include "spu/spu_state.h"
#include "spu_fixture.h"

namespace spu_test {
namespace {

// Same order as a voice's registers: left and right volume, pitch, start, ADSR. Pitch 0x1000 steps
// one sample a frame, and start 0 is the bank's first block.
constexpr u16 kPlayRegs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, 0x00FF, 0x0000, 0, 0};

// A bank of `blocks` looping blocks whose samples all decode from nibble `n`.
std::vector<u8> bank_of(u8 n, u32 blocks = 4)
{
    std::vector<u8> bytes;
    for (u32 b = 0; b < blocks; ++b) {
        // The first condition wins, so a one-block bank would get the loop start flag and no loop
        // end. With 4 blocks the flags run start, 0, 0, end with repeat.
        const u8 flags = b == 0 ? SPU_BLOCK_LOOP_START : b + 1 == blocks ? SPU_BLOCK_LOOP_END | SPU_BLOCK_REPEAT : 0;
        const Block block = flat_block(0, n, flags);
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return bytes;
}

class SpuPlugin : public SpuFixture {};

TEST_F(SpuPlugin, BanksAreCopiedOnceAndNeverReplaced)
{
    std::vector<u8> data(4096);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<u8>(i * 7);
    // A return of 1 means the bank holds these bytes after the call, so registering the same data
    // twice succeeds.
    EXPECT_EQ(spu_register_sample_bank(5, data.data(), 4096), 1);
    EXPECT_EQ(spu_register_sample_bank(5, data.data(), 4096), 1) << "the same bytes again";
    std::vector<u8> other = data;
    other[100] ^= 1;
    EXPECT_EQ(spu_register_sample_bank(5, other.data(), 4096), 0) << "different bytes never replace a bank";
    EXPECT_EQ(std::memcmp(g_spu.sample_banks[5].data, data.data(), 4096), 0);

    std::vector<u8> big(SPU_SAMPLE_BANK_MAX_BYTES + 16);
    // Slots 0 and 32 are out of range, and 100 bytes is six 16-byte blocks plus 4. The big buffer
    // is 16 bytes over the maximum, so a length of maximum + 1 still describes real memory.
    const struct {
        u32 index;
        const void* data;
        u32 length;
    } refused[] = {{0, data.data(), 16}, {32, data.data(), 16}, {6, nullptr, 16},
                   {6, data.data(), 0},  {6, data.data(), 100}, {6, big.data(), SPU_SAMPLE_BANK_MAX_BYTES + 1}};
    for (const auto& r : refused)
        EXPECT_EQ(spu_register_sample_bank(r.index, r.data, r.length), 0) << r.index << " " << r.length;
    // Slot 6 must still be empty here, or the largest bank below would count as different bytes
    // and be refused.
    EXPECT_EQ(g_spu.sample_banks[6].data, nullptr);
    EXPECT_EQ(spu_register_sample_bank(6, big.data(), SPU_SAMPLE_BANK_MAX_BYTES), 1) << "the largest bank";

    spu_init();
    EXPECT_EQ(g_spu.sample_banks[5].data, nullptr) << "spu_init frees every bank";
}

TEST_F(SpuPlugin, ABindingIsUsedUpByTheNextKeyOn)
{
    // The same start address in both: sound RAM's blocks from nibble 1, the bank's from nibble 7.
    constexpr u32 kAt = 0x2000;
    upload(kAt, bank_of(1).data(), 64);
    // The start address is an offset into whichever memory the voice reads, so 0x2000 bytes of
    // padding put the bank's tone at the same offset as the one in sound RAM.
    std::vector<u8> loud(kAt);
    const std::vector<u8> tone = bank_of(7);
    loud.insert(loud.end(), tone.begin(), tone.end());
    ASSERT_EQ(spu_register_sample_bank(3, loud.data(), static_cast<u32>(loud.size())), 1);
    write(kCtrl, kCtrlEnable);
    write(voice_reg(2, kPitch), 0x1000);
    write(voice_reg(2, kStart), kAt / 8);
    write(voice_reg(2, kAdsrLo), 0x00FF);

    EXPECT_EQ(spu_bind_next_voice_bank(24, 3), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(2, 32), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(2, 4), 0) << "an unregistered bank";
    ASSERT_EQ(spu_bind_next_voice_bank(2, 3), 1);
    key_on(2);
    run_frames(4);
    EXPECT_EQ(g_spu.voices[2].bank, 3u);
    // Nibble 7 at shift 0 decodes to 7 << 12 = 28672, against 4096 for nibble 1, so one sample
    // tells which memory was read.
    EXPECT_EQ(g_spu.voices[2].samples[0], 7 << 12) << "the first key-on reads the bank";
    key_off(2);
    run_frames(1);
    key_on(2);
    run_frames(4);
    EXPECT_EQ(g_spu.voices[2].bank, 0u);
    EXPECT_EQ(g_spu.voices[2].samples[0], 1 << 12) << "the second reads sound RAM";
}

TEST_F(SpuPlugin, PluginVoicesPlayFromTheirBankAndFallSilentWhenReleased)
{
    const std::vector<u8> tone = bank_of(5);
    ASSERT_EQ(spu_register_sample_bank(3, tone.data(), static_cast<u32>(tone.size())), 1);
    write(kCtrl, kCtrlEnable);
    write(kMainL, 0x3FFF);
    write(kMainR, 0x3FFF);

    EXPECT_EQ(spu_private_voice_play(0, 0, kPlayRegs, 0), 0) << "bank 0 is sound RAM, not a bank";
    EXPECT_EQ(spu_private_voice_play(0, 4, kPlayRegs, 0), 0) << "an unregistered bank";
    EXPECT_EQ(spu_private_voice_play(24, 3, kPlayRegs, 0), 0);
    EXPECT_EQ(spu_private_voice_play(0, 3, kPlayRegs, 4), 0);
    EXPECT_EQ(spu_private_voice_play(0, 3, nullptr, 0), 0);
    EXPECT_EQ(g_spu.private_enabled, 0) << "refused calls change nothing";
    EXPECT_EQ(spu_private_voice_volume(24, 0, 0), 0);

    pop_all();
    ASSERT_EQ(spu_private_voice_play(6, 3, kPlayRegs, 0), 1);
    EXPECT_EQ(spu_private_voice_active(), 1u << 6);
    EXPECT_EQ(spu_snapshot_bytes(), SPU_SNAPSHOT_LONG) << "the first play switches to the long form";
    run_frames(64);
    bool heard = false;
    for (s16 s : pop_all())
        heard = heard || s != 0;
    EXPECT_TRUE(heard) << "the plug-in voice reaches the output";
    EXPECT_EQ(g_spu.endx_latch, 0u) << "plug-in voices leave ENDX alone";

    // The stop takes a mask with one bit a voice and starts a release, so the voice stays active
    // for a while. Stepping single frames lets the envelope be checked in the frame its bit
    // clears; the 100000 limit ends the loop if that never happens.
    spu_private_voice_stop(1u << 6);
    int frames = 0;
    while (spu_private_voice_active() && frames < 100000) {
        run_frames(1);
        ++frames;
    }
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(g_spu.voices[SPU_VOICES + 6].env, 0) << "the bit drops in the frame the release reaches 0";
}

TEST_F(SpuPlugin, TheLongSaveStateFormRoundTripsAPlayingPluginVoice)
{
    const std::vector<u8> tone = bank_of(6, 8);
    ASSERT_EQ(spu_register_sample_bank(2, tone.data(), static_cast<u32>(tone.size())), 1);
    write(kCtrl, kCtrlEnable);
    write(kMainL, 0x3FFF);
    write(kMainR, 0x3FFF);
    ASSERT_EQ(spu_private_voice_play(4, 2, kPlayRegs, 2), 1);
    run_frames(37);

    // The size is asked for after the play, because playing a plug-in voice is what selects the
    // long form.
    std::vector<u8> state(spu_snapshot_bytes());
    ASSERT_EQ(state.size(), SPU_SNAPSHOT_LONG);
    spu_snapshot_write(state.data());
    const u64 cycle = psx_get_cycle_count();
    pop_all();
    // 300 frames at one sample a frame outrun the bank's 8 x 28 = 224 samples, so the comparison
    // also covers a jump back to the loop start.
    run_frames(300);
    const std::vector<s16> first = pop_all();

    // The test puts the cycle counter back itself before loading, so both runs of 300 frames start
    // from the same cycle.
    psx_cycle_count = cycle;
    ASSERT_EQ(spu_snapshot_read(state.data(), static_cast<u32>(state.size())), 1);
    EXPECT_EQ(spu_private_voice_active(), 1u << 4);
    EXPECT_EQ(g_spu.private_modes[4], 2);
    pop_all();
    run_frames(300);
    EXPECT_EQ(pop_all(), first) << "banks stay registered across loads, so the voice plays on the same";
}

}  // namespace
}  // namespace spu_test

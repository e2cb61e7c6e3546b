// What plug-ins call for sound: an upload into sound RAM on the transfer port, and a private voice a
// plug-in starts, heard in the output until it is stopped.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../spu/spu_fixture.h"
#include "mods/mod_plugin_registry.h"
#include "psx_memory_map.h"
#include "psx_mod_output.h"
#include "spu/spu_state.h"

namespace KV_TEST_FILE {

using namespace spu_test;

namespace {

constexpr u32 kSource = 0x80060000;

// Plug-in registrations are global to the process, so they are cleared after each test to keep
// start_voice from staying registered.
class ModSpuApi : public SpuFixture {
protected:
    void TearDown() override { KivrelV4::mod_clear_plugins_for_tests(); }
};

TEST_F(ModSpuApi, AnUploadWritesSoundRamAsAManualTransfer)
{
    std::vector<u8> bytes(64);
    // Since 5 is odd, the 64 bytes all differ even though the values wrap: byte 51 is 51 * 5 + 1 =
    // 256, stored as 0. A shifted or repeated transfer therefore cannot match.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u8>(i * 5 + 1);
    // The mask turns the guest address into an offset in the 2 MB of RAM: 0x80060000 becomes
    // 0x060000.
    std::memcpy(ram + (kSource & 0x1FFFFF), bytes.data(), bytes.size());
    write(kCtrl, kCtrlEnable | 0x0010);  // a DMA write mode the upload replaces

    ASSERT_EQ(psx_mod_spu_upload(0x1000, kSource, 64, 0), 1);
    for (u32 i = 0; i < 64; i += 2)
        ASSERT_EQ(ram16(0x1000 + i), bytes[i] | bytes[i + 1] << 8) << i;
    EXPECT_EQ(read(kCtrl) & 0x30, 0x20) << "left in manual-write mode";
    EXPECT_EQ(read(kCtrl) & 0x8000, 0x8000) << "the other control bits stay";

    // 0x7FFF8 + 8 is exactly 0x80000, the end of sound RAM, so the limit itself is allowed. The OR
    // gives 0xA0060000, another address for the same physical bytes.
    ASSERT_EQ(psx_mod_spu_upload(0x7FFF8, kSource | 0xA0000000, 8, 1), 1) << "the last 8 bytes, from KSEG1";
    EXPECT_EQ(ram16(0x7FFF8), bytes[0] | bytes[1] << 8);
    EXPECT_EQ(read(kCtrl) & 0x30, 0) << "finished: the transfer mode is off";
    EXPECT_EQ(read(kCtrl) & 0x8000, 0x8000);

    const struct {
        u32 spu, guest, count;
        const char* rule;
    } refused[] = {
        {0x1004, kSource, 16, "sound RAM address not a multiple of 8"},
        {0x1000, kSource + 2, 16, "guest address not word-aligned"},
        {0x1000, kSource, 18, "count not a multiple of 4"},
        {0x1000, kSource, 0x80004, "more than sound RAM"},
        {0x80000, kSource, 8, "past sound RAM"},
        {0x1000, 0x801FFFF8, 16, "runs past the end of RAM"},
        {0x1000, 0xC0000000, 16, "above KSEG1"},
    };
    std::vector<u8> before(0x100);
    spu_ram_peek(0x1000, before.data(), 0x100);
    for (const auto& r : refused)
        EXPECT_EQ(psx_mod_spu_upload(r.spu, r.guest, r.count, 1), 0) << r.rule;
    std::vector<u8> after(0x100);
    spu_ram_peek(0x1000, after.data(), 0x100);
    EXPECT_EQ(after, before) << "a refused upload writes nothing";
    EXPECT_EQ(read(kCtrl) & 0x30, 0) << "nor changes the transfer mode";
}

// Looping blocks whose samples all decode from nibble 5.
std::vector<u8> tone_bank()
{
    std::vector<u8> bytes;
    for (u32 b = 0; b < 4; ++b) {
        // The first block marks the loop start and the fourth the end with repeat, so the tone
        // goes on until it is stopped.
        const u8 flags = b == 0 ? SPU_BLOCK_LOOP_START : b == 3 ? SPU_BLOCK_LOOP_END | SPU_BLOCK_REPEAT : 0;
        const Block block = flat_block(0, 5, flags);
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return bytes;
}

void start_voice()
{
    // Static, so that the bank and the registers outlive the callback that hands out pointers to
    // them. The bank is loaded before the voice that names it starts.
    static const std::vector<u8> s_tone = tone_bank();
    static const u16 s_registers[8] = {0x3FFF, 0x3FFF, 0x1000, 0, 0x00FF, 0x0000, 0, 0};
    EXPECT_EQ(psx_mod_spu_sample_bank(3, s_tone.data(), static_cast<u32>(s_tone.size())), 1);
    EXPECT_EQ(psx_mod_spu_private_voice_play(9, 3, s_registers, 0), 1);
}

bool heard(const std::vector<s16>& samples)
{
    for (s16 s : samples)
        if (s != 0)
            return true;
    return false;
}

TEST_F(ModSpuApi, APrivateVoiceAPlugInStartsIsHeardUntilItStops)
{
    write(kCtrl, kCtrlEnable);
    write(kMainL, 0x3FFF);
    write(kMainR, 0x3FFF);
    ASSERT_TRUE(KivrelV4::mod_register_activation_plugin("kv.test.voice", start_voice));
    run_frames(8);
    EXPECT_FALSE(heard(pop_all())) << "silent before the plug-in runs";

    KivrelV4::mod_invoke_activation_plugin("kv.test.voice");
    EXPECT_EQ(psx_mod_spu_private_voice_active(), 1u << 9);
    run_frames(64);
    EXPECT_TRUE(heard(pop_all())) << "the private voice reaches the output";

    EXPECT_EQ(psx_mod_spu_private_voice_stop(1u << 9), 1);
    // A stopped voice fades out over some frames, so it is polled. The limit makes a stuck voice
    // fail the check below and not hang the run.
    for (int frames = 0; psx_mod_spu_private_voice_active() && frames < 100000; ++frames)
        run_frames(1);
    EXPECT_EQ(psx_mod_spu_private_voice_active(), 0u) << "released to silence";
    // Drops the samples of the fade, which would otherwise count as sound in the last check.
    pop_all();
    run_frames(64);
    EXPECT_FALSE(heard(pop_all())) << "and nothing plays after it";

    // Voice 24 is one past the hardware's 0 to 23, and the registers pointer is null as well, so
    // the call answers 0.
    EXPECT_EQ(psx_mod_spu_private_voice_play(24, 3, nullptr, 0), 0) << "the sound processor's checks answer";
    EXPECT_EQ(psx_mod_spu_bind_voice_bank(2, 3), 1);
    EXPECT_EQ(psx_mod_spu_private_voice_volume(9, 0x1000, 0x1000), 1);
}

}  // namespace
}  // namespace KV_TEST_FILE

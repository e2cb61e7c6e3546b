// The boot shell's tune as it sounds: music_start, then the frame callback once a frame with the drive
// empty, and the SPU's 44.1 kHz output ring drained every frame as the audio pump drains it. Ten seconds
// from music_start are compared with their fixture: each second's RMS, and the first second's SHA-256.
// A change to the module, the player or the SPU's mixing shows here first; the fixture is then renewed
// from the printed values once the new sound has been listened to.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <vector>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/spu.h"
#include "core/cycles.h"
#include "core/sha256.h"
#include "psx_cycles.h"
#include "shell_layout.h"

namespace {

using namespace shell;
enum { kSp = 29 };

constexpr u32 kFrameCycles = 564480;  // an NTSC frame at 33,868,800 Hz
constexpr u32 kRate = 44100;
constexpr u32 kFloor = 1000;  // an RMS well above silence and a lone quiet voice

TEST(ShellTune, TenSecondsFromMusicStartMatchTheirFixture)
{
    BiosMachine m;
    ShellLayout::place(m);
    cdrom_init(m.dir.file("no disc").c_str());
    m.cpu.write32(0x1F801814, 0x08000000);  // NTSC
    spu_catch_up();
    spu_output_flush();
    const u64 drops = spu_output_overflow_drops();
    ASSERT_TRUE(m.call(MUSIC_START, {}, 60000000));

    std::vector<s16> pcm;  // L, R interleaved
    std::vector<s16> chunk(2 * SPU_OUTPUT_RING_FRAMES);
    u64 next_frame = psx_cycle_count + kFrameCycles;
    for (u32 frame = 0; pcm.size() < 2u * 10 * kRate; frame++) {
        ASSERT_LT(frame, 700u) << "ten seconds of output within 700 frames";
        m.cpu.gpr[kSp] = 0;
        ASSERT_TRUE(m.call(FRAME_SERVICE_CALLBACK, {}, 4000000));
        while (psx_cycle_count < next_frame) {
            psx_advance_cycles(static_cast<u32>(std::min<u64>(2016, next_frame - psx_cycle_count)));
            psx_devices_mmio_sync();
        }
        next_frame += kFrameCycles;
        spu_catch_up();
        const u32 n = spu_output_pop(chunk.data(), SPU_OUTPUT_RING_FRAMES);
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + 2 * n);
    }

    std::vector<u32> rms;
    for (u32 s = 0; s < 10; s++) {
        u64 sum = 0;
        for (u32 i = 2 * kRate * s; i < 2 * kRate * (s + 1); i++)
            sum += static_cast<u64>(static_cast<s32>(pcm[i]) * pcm[i]);
        rms.push_back(static_cast<u32>(std::lround(std::sqrt(static_cast<double>(sum) / (2.0 * kRate)))));
    }
    u8 digest[32];
    psx_sha256_compute(pcm.data(), 4 * kRate, digest);  // the host's order: little-endian samples
    const std::string hash = psx_digest_hex(digest, sizeof digest);

    EXPECT_EQ(m.read32(POSITION), 1u) << "the intro ran on into the waiting tune";
    EXPECT_EQ(spu_output_overflow_drops(), drops) << "every frame drained in time";
    for (u32 s = 0; s < 10; s++)
        EXPECT_GT(rms[s], kFloor) << "second " << s << " is heard";
    const std::vector<u32> fixture = {3782, 3862, 4528, 4501, 4555, 4535, 4497, 4216, 4581, 4567};
    EXPECT_EQ(rms, fixture);
    EXPECT_EQ(hash, "a0bdf17f5844cd570a2223c00c62f208f93e8ee793747360ef16253d3fffd6d3");
}

}  // namespace

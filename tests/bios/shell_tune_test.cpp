// The boot shell's tune as it sounds: a boot from the console's reset with the drive empty, and the
// SPU's 44.1 kHz output ring drained every vertical blank as the audio pump drains it. Ten seconds from
// music_start are compared with their fixture: each second's RMS, and the first second's SHA-256. A
// change to the boot, the module, the player or the SPU's mixing shows here first; the fixture is then
// renewed from the printed values once the new sound has been listened to.
//
// The recording starts at the first output frame rendered after the shell's set-up enters music_start.
// That position is found by a first boot that ends there; the second boot, alike up to that point,
// runs on through the ten seconds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/bus.h"
#include "core/sha256.h"
#include "gpu/vblank.h"
#include "shell_layout.h"
#include "spu/spu.h"

namespace KV_TEST_FILE {

using namespace shell;

constexpr u32 kReset = 0xBFC00000;
constexpr u32 kRate = 44100, kSeconds = 10;
constexpr u64 kFrameCycles = 564480;  // an NTSC frame at 33,868,800 Hz
constexpr u64 kBootBudget = 100000000;
constexpr u32 kFloor = 1000;  // an RMS well above silence and a lone quiet voice

// The output drained at each vertical blank: how many frames each drain took, the frames from `start`
// on (L, R interleaved) until ten seconds are held, and the song positions the player was on meanwhile.
struct Drain {
    u64 start = ~0ull;
    u64 drained = 0;
    std::vector<u32> counts;
    std::vector<s16> pcm;
    std::vector<u32> positions;
};
Drain s_drain;

void drain_at_vblank()
{
    static std::vector<s16> chunk(2 * SPU_OUTPUT_RING_FRAMES);
    spu_catch_up();
    const u32 n = spu_output_pop(chunk.data(), SPU_OUTPUT_RING_FRAMES);
    for (u32 i = 0; i < n && s_drain.pcm.size() < 2u * kSeconds * kRate; i++)
        if (s_drain.drained + i >= s_drain.start)
            s_drain.pcm.insert(s_drain.pcm.end(), {chunk[2 * i], chunk[2 * i + 1]});
    s_drain.drained += n;
    s_drain.counts.push_back(n);
    if (s_drain.drained > s_drain.start && s_drain.pcm.size() < 2u * kSeconds * kRate) {
        const u32 position = psx_read_word(POSITION);
        if (s_drain.positions.empty() || s_drain.positions.back() != position)
            s_drain.positions.push_back(position);
    }
}

void empty_console(BiosMachine& m) { cdrom_init(m.dir.file("no disc").c_str()); }

std::string joined(const std::vector<u32>& values)
{
    std::string out;
    for (u32 v : values)
        out += (out.empty() ? "" : ", ") + std::to_string(v);
    return out;
}

TEST(ShellTune, TenSecondsFromMusicStartInABootWithoutADiscMatchTheirFixture)
{
    std::vector<u32> boot_counts;
    u64 start = 0, entry_cycle = 0;
    {
        BiosMachine m;
        empty_console(m);
        s_drain = {};
        gpu_set_vblank_callback(drain_at_vblank);
        m.stop_at(rom(MUSIC_START));
        const bool stopped = m.run_from(kReset, kBootBudget);
        gpu_set_vblank_callback(nullptr);
        ASSERT_TRUE(stopped);
        ASSERT_EQ(m.calls(rom(MUSIC_START)).size(), 1u) << "the shell's set-up starts the tune";
        entry_cycle = m.calls(rom(MUSIC_START))[0].cycle;
        spu_catch_up();
        start = s_drain.drained + spu_output_available();
        boot_counts = s_drain.counts;
    }

    BiosMachine m;
    empty_console(m);
    s_drain = {};
    s_drain.start = start;
    const u64 drops = spu_output_overflow_drops();
    gpu_set_vblank_callback(drain_at_vblank);
    // Two frames more than the ten seconds, for the drain after the last frame owed.
    EXPECT_TRUE(m.run_for(kReset, entry_cycle + u64{kSeconds} * kRate * SPU_CYCLES_PER_FRAME + 2 * kFrameCycles))
        << "the shell waits for a disc for ever";
    gpu_set_vblank_callback(nullptr);
    ASSERT_GE(s_drain.counts.size(), boot_counts.size());
    ASSERT_EQ(std::vector<u32>(s_drain.counts.begin(), s_drain.counts.begin() + boot_counts.size()), boot_counts)
        << "the boot without the stop ran alike up to music_start";
    ASSERT_EQ(s_drain.pcm.size(), 2u * kSeconds * kRate) << "ten seconds of output from music_start";
    const std::vector<s16>& pcm = s_drain.pcm;

    std::vector<u32> rms;
    for (u32 s = 0; s < kSeconds; s++) {
        u64 sum = 0;
        for (u32 i = 2 * kRate * s; i < 2 * kRate * (s + 1); i++)
            sum += static_cast<u64>(static_cast<s32>(pcm[i]) * pcm[i]);
        rms.push_back(static_cast<u32>(std::lround(std::sqrt(static_cast<double>(sum) / (2.0 * kRate)))));
    }
    u8 digest[32];
    psx_sha256_compute(pcm.data(), 4 * kRate, digest);  // the host's order: little-endian samples
    const std::string hash = psx_digest_hex(digest, sizeof digest);
    std::printf("the tune from output frame %llu: RMS {%s}, first second %s\n", static_cast<unsigned long long>(start),
                joined(rms).c_str(), hash.c_str());

    EXPECT_EQ(s_drain.positions, (std::vector<u32>{0, 1, 4}))
        << "the intro ran on into the waiting tune, and the tenth failed look for a disc cued the attention tune";
    EXPECT_EQ(spu_output_overflow_drops(), drops) << "every vertical blank drained in time";
    for (u32 s = 0; s < kSeconds; s++)
        EXPECT_GT(rms[s], kFloor) << "second " << s << " is heard";
    const std::vector<u32> fixture = {3806, 3862, 4527, 4659, 4565, 4474, 4475, 4293, 4546, 4587};
    EXPECT_EQ(rms, fixture);
    EXPECT_EQ(hash, "7e333d93885f5623388858720783fa2c9f3bfe37c4cd59b414d0457d573bf4ad");
}

}  // namespace KV_TEST_FILE

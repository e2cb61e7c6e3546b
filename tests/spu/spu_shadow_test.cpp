#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "spu/spu.h"
#include "spu/spu_shadow.h"
#include "spu/spu_state.h"
#include "spu_fixture.h"

namespace {

// PSX_AUDIO_SHADOW decides over the configured switch; the words on/off, true/false, yes/no and 1/0
// are recognised in either case, so "off" turns the shadow mix off.
TEST(SpuShadowSwitch, EnvironmentWordsDecideOverTheConfiguration)
{
    struct Case {
        const char* value;  // null: unset
        bool configured;
        bool enabled;
    } cases[] = {
        {nullptr, false, false}, {nullptr, true, true},   {"off", true, false},   {"OFF", true, false},
        {"on", false, true},     {"true", false, true},   {"false", true, false}, {"yes", false, true},
        {"no", true, false},     {"1", false, true},      {"0", true, false},     {"Yes", false, true},
        {"t", false, true},      {"banana", true, false},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv("PSX_AUDIO_SHADOW", c.value, 1);
        else
            unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(c.configured);
        EXPECT_EQ(spu_shadow_enabled(), c.enabled) << (c.value ? c.value : "(unset)") << " over " << c.configured;
    }
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(false);
}

TEST(SpuShadowSwitch, DecisionIsCachedUntilTheSettingChanges)
{
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(true);
    EXPECT_TRUE(spu_shadow_enabled());
    setenv("PSX_AUDIO_SHADOW", "off", 1);
    EXPECT_TRUE(spu_shadow_enabled()) << "the variable is read once per setting";
    spu_shadow_set_enabled(true);
    EXPECT_FALSE(spu_shadow_enabled());
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(false);
}

}  // namespace

// ---- the verifier on synthetic taps ----

namespace {

bool info_accepted()
{
    SpuShadowInfo i;
    spu_shadow_get_info(&i);
    return i.accepted != 0;
}

constexpr u32 kChunk = SPU_SHADOW_TAP_FRAMES;
constexpr u32 kWindowChunks = 65536 / kChunk;
constexpr double kPeriod = 32768.0;  // frames of one swell of the test signal: two per window

// Chunks whose shadow inputs and canon output the test writes itself: one voice whose four tapped
// samples are equal (so the cubic gives them back exactly) under full envelope and volumes, swelling
// slowly; the canon mix is `canon_gain` times it, or the swell upside down.
class ShadowVerifierOnTaps : public testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(true);
        spu_init();
    }
    void TearDown() override { spu_shadow_set_enabled(false); }

    static double swell(u64 t) { return 8000.0 * (0.6 + 0.4 * std::sin(2 * M_PI * static_cast<double>(t) / kPeriod)); }

    // One chunk; returns the frames as the output holds them afterwards.
    std::vector<s16> chunk(double canon_gain, bool inverted = false)
    {
        SpuShadowTap* tap = spu_shadow_tap_buffer();
        std::vector<s16> frames(2 * kChunk);
        for (u32 i = 0; i < kChunk; ++i, ++t) {
            SpuShadowFrameTap& f = tap->frames[i];
            f = SpuShadowFrameTap{};
            const s16 x = static_cast<s16>(swell(t));
            f.voices[0] = SpuShadowVoiceTap{x, x, x, x, 0.0f, 0x7FFF, 0x4000, 0x4000, 1};
            f.main_l = f.main_r = 0x4000;
            f.spu_enabled = 1;
            const double shadow = x * (32767.0 / 32768.0);
            const double canon = inverted ? 2 * 8000.0 * 0.6 - shadow : canon_gain * shadow;
            frames[2 * i] = frames[2 * i + 1] = static_cast<s16>(canon);
        }
        tap->count = kChunk;
        spu_shadow_process(frames.data(), kChunk);
        return frames;
    }
    void windows(int n, double canon_gain, bool inverted = false)
    {
        for (u32 c = 0; c < n * kWindowChunks; ++c)
            chunk(canon_gain, inverted);
    }
    SpuShadowInfo info()
    {
        SpuShadowInfo i;
        spu_shadow_get_info(&i);
        return i;
    }

    u64 t = 0;
};

TEST_F(ShadowVerifierOnTaps, OneGoodWindowHandsTheOutputToTheShadowMix)
{
    windows(1, 1.0);
    EXPECT_EQ(info().accepted, 1u);
    EXPECT_NEAR(info().level_ratio, 1.0, 0.01);
    EXPECT_NEAR(info().correlation, 1.0, 0.01);
    // Accepted, the output is the shadow mix: here the canon given is silence, the output is not.
    const std::vector<s16> out = chunk(0.0);
    EXPECT_NEAR(out[0], swell(t - kChunk), 2.0);
}

TEST_F(ShadowVerifierOnTaps, AShadowThreeTimesLouderIsCalibratedToAThird)
{
    windows(3, 1.0 / 3.0);
    EXPECT_NEAR(info().gain, 1.0 / 3.0, 0.01) << "three consistent ratios of 3 set the gain";
    EXPECT_EQ(info().accepted, 0u) << "calibration windows give no verdict";
    windows(1, 1.0 / 3.0);
    EXPECT_EQ(info().accepted, 1u) << "the corrected level is good";
}

TEST_F(ShadowVerifierOnTaps, ThreeBadWindowsRevertAndThenTwoGoodOnesAreNeeded)
{
    windows(1, 1.0);
    ASSERT_EQ(info().accepted, 1u);
    testing::internal::CaptureStderr();
    windows(3, 1.0, true);  // the same level, the shape upside down: correlation far below 0.5
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(info().accepted, 0u);
    EXPECT_EQ(info().reverts, 1u);
    EXPECT_NE(err.find("[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 shadow/canon correlation -0."),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(", level ratio 1.00 (driver variant or unsupported feature)\n"), std::string::npos) << err;
    EXPECT_NE(std::string(info().reason).find("shadow/canon correlation"), std::string::npos);
    windows(1, 1.0);
    EXPECT_EQ(info().accepted, 0u) << "one good window is no longer enough";
    windows(1, 1.0);
    EXPECT_EQ(info().accepted, 1u);
}

TEST_F(ShadowVerifierOnTaps, FlowingCdAudioKeepsTheCanonMixAndSaysSoOnce)
{
    windows(1, 1.0);
    ASSERT_EQ(info().accepted, 1u);
    g_spu.spu_regs[SPU_REG_CTRL] |= SPU_CTRL_CD_ENABLE;
    std::vector<s16> cd(2 * 4410, 100);
    spu_cd_audio_push(cd.data(), 4410);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        const std::vector<s16> out = chunk(0.5);
        EXPECT_EQ(out[0], static_cast<s16>(0.5 * static_cast<s16>(swell(t - kChunk)) * (32767.0 / 32768.0)))
            << "the canon frames stand";
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[spu_shadow] CD/XA input: canonical mix immediately\n");
    EXPECT_EQ(info().accepted, 0u);
    EXPECT_STREQ(info().reason, "CD/XA input uses the complete canonical mix");
}

// A real voice through the mixer: the tap describes it, and its cubic remix tracks the console's
// Gaussian mix closely enough to be accepted.
class ShadowMixOfARealVoice : public spu_test::SpuFixture {};

TEST_F(ShadowMixOfARealVoice, TheMixerTapsTheVoiceAndTheVerifierAcceptsItsRemix)
{
    using namespace spu_test;
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(true);
    spu_init();
    std::array<u8, 28> ramp;
    for (int i = 0; i < 28; ++i)
        ramp[i] = static_cast<u8>(i < 14 ? i / 2 : 13 - i / 2);
    upload(0x1000, adpcm_block(0x02, SPU_BLOCK_LOOP_START | SPU_BLOCK_LOOP_END | SPU_BLOCK_REPEAT, ramp));
    write(kCtrl, kCtrlEnable);
    write(kMainL, 0x3FFF);
    write(kMainR, 0x3FFF);
    write(voice_reg(0, kVolL), 0x3FFF);
    write(voice_reg(0, kVolR), 0x3FFF);
    write(voice_reg(0, kPitch), 0x0800);
    write(voice_reg(0, kStart), 0x1000 / 8);
    write(voice_reg(0, kAdsrLo), 0x00FF);
    write(voice_reg(0, kAdsrHi), 0x1FC0);
    key_on(0);
    run_frames(100);
    const SpuShadowTap* tap = spu_shadow_tap_buffer();
    ASSERT_GT(tap->count, 0u);
    const SpuShadowVoiceTap& e = tap->frames[tap->count - 1].voices[0];
    EXPECT_EQ(e.valid, 1);
    EXPECT_EQ(e.vol_l, 0x3FFF);
    EXPECT_EQ(tap->frames[tap->count - 1].voices[1].valid, 0) << "idle voices are not tapped";
    for (int i = 0; i < 3 * 32 && !info_accepted(); ++i) {
        run_frames(2048);
        pop_all();
    }
    EXPECT_TRUE(info_accepted());
    spu_shadow_set_enabled(false);
}

}  // namespace

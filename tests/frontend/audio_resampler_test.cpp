#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frontend/audio/audio_resampler.h"

namespace {

// The host output's settings: 44,100 Hz both ways, 32 taps, 512 phases, 180 ms target.
RabConfig host_config()
{
    RabConfig c;
    rab_config_defaults(&c);
    c.in_rate = 44100;
    c.out_rate = 44100;
    return c;
}

struct Buffer {
    RabBuffer b{};
    ~Buffer() { rab_free(&b); }
};

TEST(AudioResampler, ConfigurationErrorsAreReportedInOrder)
{
    struct Case {
        const char* rule;
        void (*change)(RabConfig&);
        int code;
    } cases[] = {
        {"defaults are valid", [](RabConfig&) {}, RAB_OK},
        {"3 channels", [](RabConfig& c) { c.channel_count = 3; }, RAB_ERR_CHANNELS},
        {"0 channels", [](RabConfig& c) { c.channel_count = 0; }, RAB_ERR_CHANNELS},
        {"odd taps", [](RabConfig& c) { c.taps = 5; }, RAB_ERR_TAPS},
        {"2 taps", [](RabConfig& c) { c.taps = 2; }, RAB_ERR_TAPS},
        {"15 phases", [](RabConfig& c) { c.phases = 15; }, RAB_ERR_PHASES},
        {"input rate 0", [](RabConfig& c) { c.in_rate = 0; }, RAB_ERR_RATE},
        {"negative output rate", [](RabConfig& c) { c.out_rate = -1; }, RAB_ERR_RATE},
        {"channels are checked before taps",
         [](RabConfig& c) {
             c.channel_count = 3;
             c.taps = 5;
         },
         RAB_ERR_CHANNELS},
        {"taps before phases",
         [](RabConfig& c) {
             c.taps = 5;
             c.phases = 1;
         },
         RAB_ERR_TAPS},
        {"a table too large to allocate",
         [](RabConfig& c) {
             c.phases = 0x7FFFFFFF;
             c.taps = 0x7FFFFFFE;
         },
         RAB_ERR_TABLE_ALLOC},
    };
    for (const Case& c : cases) {
        RabConfig config;
        rab_config_defaults(&config);
        c.change(config);
        Buffer buf;
        EXPECT_EQ(rab_init(&buf.b, &config), c.code) << c.rule;
        if (c.code != RAB_OK) {
            EXPECT_EQ(buf.b.table, nullptr) << c.rule << ": nothing is left allocated";
        }
    }
    RabConfig config;
    rab_config_defaults(&config);
    EXPECT_EQ(rab_init(nullptr, &config), RAB_ERR_NULL);
    rab_free(nullptr);
}

TEST(AudioResampler, DefaultsAndTheRingCapacity)
{
    RabConfig c;
    rab_config_defaults(&c);
    EXPECT_EQ(c.channel_count, 2);
    EXPECT_EQ(c.in_rate, 48000);
    EXPECT_EQ(c.taps, 32);
    EXPECT_EQ(c.phases, 512);
    EXPECT_EQ(c.target_ms, 180);
    EXPECT_EQ(c.max_correction, 0.005);
    Buffer buf;
    ASSERT_EQ(rab_init(&buf.b, &c), RAB_OK);
    // max(target + 40, max) ms of input, plus the filter length and two.
    EXPECT_EQ(buf.b.capacity, static_cast<u64>(std::floor(280.0 * 48000 / 1000)) + 32 + 2);
    EXPECT_EQ(buf.b.capacity, 13474u);
    EXPECT_EQ(buf.b.read_pos, 15.0) << "reading starts half the filter in";
    EXPECT_EQ(buf.b.step, 1.0);
}

// h[p][k] for the given cutoff, as the design rule gives it before the row is normalised.
double windowed_sinc(int k, int p, int half, int phases, double fc)
{
    const double pi = 3.14159265358979323846;
    double x = k - half + 1 - static_cast<double>(p) / phases;
    if (std::fabs(x / half) >= 1)
        return 0;
    double a = pi * (x / half + 1);
    double w = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a);
    double sinc = std::fabs(x * fc) < 1e-9 ? 1 : std::sin(pi * x * fc) / (pi * x * fc);
    return w * sinc * fc;
}

TEST(AudioResampler, FilterRowsHaveUnityGainAndTheCutoffFollowsTheRatio)
{
    struct Case {
        double in, out, fc;
    } cases[] = {{48000, 32000, 0.92 * 32000 / 48000}, {44100, 44100, 0.92}, {32000, 48000, 0.92}};
    for (const Case& c : cases) {
        RabConfig config;
        rab_config_defaults(&config);
        config.in_rate = c.in;
        config.out_rate = c.out;
        Buffer buf;
        ASSERT_EQ(rab_init(&buf.b, &config), RAB_OK);
        for (int p = 0; p < config.phases; p += 37) {
            const float* row = buf.b.table + p * config.taps;
            double sum = 0, want_sum = 0;
            for (int k = 0; k < config.taps; k++) {
                sum += row[k];
                want_sum += windowed_sinc(k, p, 16, config.phases, c.fc);
            }
            EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
            for (int k = 0; k < config.taps; k++)
                ASSERT_NEAR(row[k], windowed_sinc(k, p, 16, config.phases, c.fc) / want_sum, 1e-6)
                    << c.in << " -> " << c.out << ", phase " << p << ", tap " << k;
        }
    }
}

TEST(AudioResampler, PullBeforeAnyPushIsSilentAndNoUnderrun)
{
    RabConfig c = host_config();
    Buffer buf;
    ASSERT_EQ(rab_init(&buf.b, &c), RAB_OK);
    std::vector<s16> out(2 * 1024, 123);
    EXPECT_EQ(rab_pull(&buf.b, out.data(), 1024), 1024u);
    for (s16 s : out)
        ASSERT_EQ(s, 0);
    RabStats st;
    rab_get_stats(&buf.b, &st);
    EXPECT_EQ(st.underruns, 0u);
    EXPECT_EQ(st.pulled, 1024u);
}

TEST(AudioResampler, OverfullPushKeepsTheNewestFrames)
{
    RabConfig c;
    rab_config_defaults(&c);
    Buffer buf;
    ASSERT_EQ(rab_init(&buf.b, &c), RAB_OK);
    // A fresh buffer takes capacity - 1 frames beyond its starting read position before each further
    // frame gives up the oldest one.
    const u64 start = static_cast<u64>(buf.b.read_pos);
    const u64 drops = 20000 - (buf.b.capacity - 1) - start;
    std::vector<s16> frames(2 * 20000);
    for (u32 i = 0; i < 20000; i++)
        frames[2 * i] = frames[2 * i + 1] = i < start + drops ? -8000 : 8000;
    rab_push(&buf.b, frames.data(), 20000);
    RabStats st;
    rab_get_stats(&buf.b, &st);
    EXPECT_EQ(st.overflow_drops, drops);
    EXPECT_EQ(st.overflow_drops, 6512u);
    EXPECT_EQ(st.pushed, 20000u);
    EXPECT_EQ(buf.b.read_pos, static_cast<double>(start + drops)) << "reading goes on at the oldest frame kept";

    // None of the frames given up is heard once the output has faded in.
    std::vector<s16> out(2 * 400);
    rab_pull(&buf.b, out.data(), 400);
    for (u32 i = 200; i < 400; i++)
        ASSERT_NEAR(out[2 * i], 8000, 1) << "frame " << i;
}

// Pulls 10 ms at a time and tops the buffer back up to `fill_ms` after each pull; returns the
// largest change of the correction seen in one pull and leaves the buffer after `seconds`.
double hold_fill(RabBuffer* b, double fill_ms, double seconds)
{
    std::vector<s16> in(2 * 20000, 1000), out(2 * 441);
    double largest_change = 0;
    double last = 0;
    for (int n = 0; n < seconds * 100; n++) {
        double want = fill_ms * 44.1;
        double have = static_cast<double>(b->write_pos) - b->read_pos;
        if (want > have)
            rab_push(b, in.data(), static_cast<u32>(std::lround(want - have)));
        rab_pull(b, out.data(), 441);
        largest_change = std::fmax(largest_change, std::fabs(b->correction - last));
        last = b->correction;
    }
    return largest_change;
}

TEST(AudioResampler, ControllerSettlesOnTheProportionalCorrectionWithinItsLimits)
{
    RabConfig c = host_config();
    struct Case {
        const char* rule;
        double fill_ms;
        double correction;
    } cases[] = {
        {"within 1 ms of the target: no correction", 180.5, 0},
        {"10 % above: kp x 0.1", 198, 0.02 * 0.1},
        {"10 % below: the same, negative", 162, -0.02 * 0.1},
        {"50 % above: limited to the maximum", 270, 0.005},
    };
    for (const Case& k : cases) {
        Buffer buf;
        ASSERT_EQ(rab_init(&buf.b, &c), RAB_OK);
        double change = hold_fill(&buf.b, k.fill_ms, 20);
        EXPECT_NEAR(buf.b.correction, k.correction, 2e-5) << k.rule;
        // 0.75 % per second, at 10 ms per pull.
        EXPECT_LE(change, 0.0075 * 0.010 + 1e-12) << k.rule;
        EXPECT_NEAR(buf.b.step, 1 + buf.b.correction, 1e-12) << k.rule;
    }
}

// A producer 60 times a second (735 frames a frame, off by `drift`) and a device pulling 1,024 frames
// at a time, both in simulated time: the fill level must hold in its band.
void run_drift(double drift, double seconds, std::vector<double>* fills, RabStats* st)
{
    RabConfig c = host_config();
    Buffer buf;
    ASSERT_EQ(rab_init(&buf.b, &c), RAB_OK);
    std::vector<s16> in(2 * 800), out(2 * 1024);
    for (size_t i = 0; i < in.size() / 2; i++)
        in[2 * i] = in[2 * i + 1] = static_cast<s16>(8000 * std::sin(i * 0.05));
    double owed = 0;
    long push_n = 0, pull_n = 0;
    for (;;) {
        double t_push = push_n / 60.0, t_pull = pull_n * 1024 / 44100.0;
        if (std::fmin(t_push, t_pull) > seconds)
            break;
        if (t_push <= t_pull) {
            owed += 735 * (1 + drift);
            u32 n = static_cast<u32>(owed);
            owed -= n;
            rab_push(&buf.b, in.data(), n);
            push_n++;
        } else {
            rab_pull(&buf.b, out.data(), 1024);
            if (buf.b.primed)
                fills->push_back(buf.b.stats.fill_ms);
            pull_n++;
        }
    }
    rab_get_stats(&buf.b, st);
}

TEST(AudioResampler, FillLevelHoldsItsBandWhenTheProducerRunsFastOrSlow)
{
    const double target = 180, kp = 0.02, max_correction = 0.005;
    // A pull may come just before or just after a push: the fill it sees moves by up to one push and
    // one pull on top of the controller's level.
    const double burst_ms = (735 + 1024) / 44.1;
    for (double drift : {0.005, -0.005}) {
        std::vector<double> fills;
        RabStats st;
        run_drift(drift, 90, &fills, &st);
        ASSERT_FALSE(fills.empty());
        // The correction can only match the drift when kp x error = drift: the level settles there.
        double settled = target * (1 + drift / kp);
        double lo = target * (1 - max_correction / kp) - burst_ms;
        double hi = target * (1 + max_correction / kp) + burst_ms;
        for (size_t i = 0; i < fills.size(); i++)
            ASSERT_TRUE(fills[i] >= lo && fills[i] <= hi) << "drift " << drift << ", pull " << i << ": " << fills[i];
        double tail = 0;
        size_t n = fills.size() / 4;
        for (size_t i = fills.size() - n; i < fills.size(); i++)
            tail += fills[i];
        tail /= n;
        EXPECT_NEAR(tail, settled, 6) << "drift " << drift << ": the level settles where the correction matches";
        EXPECT_EQ(st.underruns, 0u) << "drift " << drift;
        EXPECT_EQ(st.overflow_drops, 0u) << "drift " << drift;
        EXPECT_NEAR(st.correction, drift, 1e-4);
    }
}

TEST(AudioResampler, OutputFadesInWhenPrimedAndOutOnUnderrun)
{
    RabConfig c = host_config();
    Buffer buf;
    ASSERT_EQ(rab_init(&buf.b, &c), RAB_OK);
    std::vector<s16> in(2 * 8000, 16384);
    rab_push(&buf.b, in.data(), 8000);  // 181 ms: primes at the first pull
    const double fade = 1 / (44100 * 0.003);
    std::vector<s16> out(2 * 8000);
    rab_pull(&buf.b, out.data(), 200);
    for (int n = 0; n < 200; n++) {
        double gain = std::fmin(1.0, (n + 1) * fade);
        ASSERT_NEAR(out[2 * n], 16384 * gain, 1.0) << "frame " << n << ": a 3 ms fade-in";
    }

    // The producer stops: once the filter runs out of input the last frame is held and fades out.
    rab_pull(&buf.b, out.data(), 8000);
    int last_full = -1, zero_from = -1;
    for (int n = 0; n < 8000; n++) {
        if (out[2 * n] >= 16383)
            last_full = n;
        else if (last_full >= 0 && out[2 * n] == 0 && zero_from < 0)
            zero_from = n;
    }
    ASSERT_GE(last_full, 0);
    ASSERT_GT(zero_from, last_full);
    EXPECT_LE(zero_from - last_full, 133) << "silent within 3 ms of the last good frame";
    RabStats st;
    rab_get_stats(&buf.b, &st);
    EXPECT_GT(st.underruns, 0u);
    rab_pull(&buf.b, out.data(), 100);
    RabStats after;
    rab_get_stats(&buf.b, &after);
    EXPECT_EQ(after.underruns - st.underruns, 100u) << "each missing output frame counts once";
    for (int n = 0; n < 100; n++)
        ASSERT_EQ(out[2 * n], 0);
}

}  // namespace

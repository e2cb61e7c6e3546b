/*
 * Rebuilds each chunk's output from the tapped voice samples and decides, by comparing loudness
 * envelopes, whether that remix may replace the canon samples. The mixer fills s_tap;
 * spu_shadow_process then turns each tapped frame into a float pair, feeds it with the matching
 * canon frame to the verifier, and overwrites the chunk in place if the verifier stands accepted
 * at the end. Verifier, tap, published info and CD bookkeeping are file-wide state, so the tap has
 * to be filled before its chunk is processed, and spu_shadow_reset has to run before the first one
 * to give the gain its starting value.
 */
#include "spu/spu_shadow.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/env.h"
#include "spu/spu.h"
#include "spu/spu_state.h"

namespace {

constexpr u32 kHistory = 1024;
constexpr u32 kDecimation = 64;
// Counted in history entries: 56 entries of 64 frames let the canon mix trail the shadow by up to
// 3,584 frames.
constexpr u32 kMaxLag = 56;
// Each frame closes 0.75% of the gap to the new sample, a time constant of about 133 frames, so
// the histories hold loudness contours instead of waveforms.
constexpr float kEnvelopeRate = 0.0075f;
constexpr u32 kMaxRequired = 16;

bool s_cfg = false;
// -1 means not worked out yet; spu_shadow_enabled then stores 0 or 1 and reuses it.
int s_enabled = -1;
bool s_cd_bypass = false;
u64 s_cd_consumed = 0;
ShadowVerifier s_verifier;
SpuShadowInfo s_info;
SpuShadowTap s_tap;
float s_shadow[SPU_SHADOW_TAP_FRAMES * 2];

// The variable's verdict: 1 on, 0 off. Whole words are recognised in either case; any other text keeps
// the older first-letter reading (o, t, y or 1 is on), so "off" no longer counts as on.
int shadow_env_verdict(const char* v)
{
    static const char* const on_words[] = {"on", "true", "yes", "1"};
    static const char* const off_words[] = {"off", "false", "no", "0"};
    for (const char* w : on_words)
        if (strcasecmp(v, w) == 0)
            return 1;
    for (const char* w : off_words)
        if (strcasecmp(v, w) == 0)
            return 0;
    // Only text that matched no whole word gets here: "ok" gives 1, while "enable" and "2" give 0.
    switch (v[0]) {
    case 'O':
    case 'T':
    case 'Y':
    case 'o':
    case 't':
    case 'y':
    case '1':
        return 1;
    default:
        return 0;
    }
}

float mean_of(const float (*h)[2])
{
    double sum = 0;
    for (u32 i = 0; i < kHistory; ++i)
        sum += h[i][0] + h[i][1];
    return static_cast<float>(sum / (2.0 * kHistory));
}

// Pearson's coefficient of canon entries first..last against shadow entries shifted `lag` back, on one
// channel; false when either side is flat.
bool pearson(const ShadowVerifier& v, int channel, u32 lag, double* r)
{
    // Starting at entry 56 keeps first + i - lag from going below 0 at the largest lag, and gives
    // every lag the same 968 entries to score.
    const u32 first = kMaxLag, n = kHistory - kMaxLag;
    double mc = 0, ms = 0;
    for (u32 i = 0; i < n; ++i) {
        mc += v.canon_hist[first + i][channel];
        ms += v.shadow_hist[first + i - lag][channel];
    }
    mc /= n;
    ms /= n;
    double cov = 0, vc = 0, vs = 0;
    for (u32 i = 0; i < n; ++i) {
        const double dc = v.canon_hist[first + i][channel] - mc;
        const double ds = v.shadow_hist[first + i - lag][channel] - ms;
        cov += dc * ds;
        vc += dc * dc;
        vs += ds * ds;
    }
    vc /= n;
    vs /= n;
    // A flat side would put a variance near zero under the division below. *r stays unset in that
    // case, so the caller must check the result before reading it.
    if (vc <= 1e-12 || vs <= 1e-12)
        return false;
    *r = (cov / n) / std::sqrt(vc * vs);
    return true;
}

float window_correlation(const ShadowVerifier& v)
{
    double mean[2] = {0, 0};
    for (u32 i = 0; i < kHistory; ++i) {
        mean[0] += v.canon_hist[i][0];
        mean[1] += v.canon_hist[i][1];
    }
    mean[0] /= kHistory;
    mean[1] /= kHistory;
    double variance = 0;
    for (u32 i = 0; i < kHistory; ++i)
        for (int c = 0; c < 2; ++c) {
            const double d = v.canon_hist[i][c] - mean[c];
            variance += d * d;
        }
    if (variance / kHistory <= 1e-10)
        return 1.0f;  // a steady level: nothing to compare its shape with
    double best = 0;
    bool any = false;
    // Tries 29 lags, 0 to 56 in steps of 2 (128 frames), and scores each by the mean over the
    // channels that are not flat.
    for (u32 lag = 0; lag <= kMaxLag; lag += 2) {
        double sum = 0;
        int used = 0;
        for (int c = 0; c < 2; ++c) {
            double r;
            if (pearson(v, c, lag, &r)) {
                sum += r;
                ++used;
            }
        }
        if (!used)
            continue;
        const double value = sum / used;
        // The flag lets a negative first value replace the starting 0, so a shadow that moves
        // against the canon mix reports a value below zero.
        if (!any || value > best)
            best = value;
        any = true;
    }
    return any ? static_cast<float>(best) : 0.0f;
}

// The verdict over one full history.
int evaluate_window(ShadowVerifier& v)
{
    const float C = mean_of(v.canon_hist);
    if (C < 0.002f)
        return 0;  // too quiet to judge
    // The quiet check above also guards this division: C is at least 0.002 here.
    const float R = mean_of(v.shadow_hist) / C;
    const float K = window_correlation(v);
    v.last_correlation = K;
    v.last_level_ratio = R;

    // Calibration takes windows whose shape matches well but whose level is off by more than 15%.
    // They return before the accept and revert counts, so a plain volume difference does not count
    // as a bad window. After six such windows without agreement, or one successful calibration,
    // the level is judged as it is.
    if (!v.calibrated && K >= 0.7f && R >= 0.2f && R <= 5.0f && (R < 0.85f || R > 1.15f) && v.calib_count < 6) {
        const u32 n = v.calib_count;
        // Once three ratios are held the newest replaces the oldest: the fourth window lands in
        // slot 0, the sixth in slot 2.
        v.calib[n < 3 ? n : n - 3] = R;
        v.calib_count = n + 1;
        if (v.calib_count >= 3) {
            const float A = (v.calib[0] + v.calib[1] + v.calib[2]) / 3.0f;
            bool consistent = A > 0;
            for (float slot : v.calib)
                consistent = consistent && std::fabs(slot / A - 1.0f) < 0.1f;
            if (consistent) {
                // Ratios of 0.50, 0.52 and 0.48 average 0.50 and each lies within 10% of that, so
                // a gain of 1 becomes 2.
                float g = v.gain / A;
                v.gain = g < 0.25f ? 0.25f : g > 4.0f ? 4.0f : g;
                v.calibrated = 1;
                v.bad_windows = 0;
            }
        }
        return 0;
    }

    const bool level_ok = R >= 0.55f && R <= 1.6f;
    const bool good = level_ok && K >= 0.5f;
    // While accepted, a good window takes back one bad one and the third outstanding bad one
    // reverts: bad, bad, good, bad leaves the count at 2, and one more bad window ends acceptance.
    if (v.accepted) {
        if (good) {
            if (v.bad_windows > 0)
                v.bad_windows--;
        } else if (++v.bad_windows >= 3) {
            std::snprintf(v.reason, sizeof v.reason,
                          "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", K,
                          R);
            v.accepted = 0;
            v.good_windows = 0;
            v.bad_windows = 0;
            v.required = v.required * 2 < kMaxRequired ? v.required * 2 : kMaxRequired;
            v.reverts++;
        }
    } else if (good) {
        // Counts an unbroken run, since a bad window clears it; quiet and calibration windows
        // return earlier and leave it as it was.
        if (++v.good_windows >= v.required) {
            v.accepted = 1;
            v.bad_windows = 0;
        }
    } else {
        v.good_windows = 0;
    }
    v.warning = K < 0.5f && level_ok && !good;
    return good ? 1 : 2;
}

// The cubic through the four tapped samples at fraction t.
float cubic(const SpuShadowVoiceTap& e)
{
    const float a = e.a, b = e.b, c = e.c, d = e.d, t = e.t;
    // Catmull-Rom coefficients: t = 0 gives b and t = 1 sums to c, so the curve joins up from one
    // sample pair to the next, with a and d shaping the slopes.
    const float a3 = 1.5f * b - 0.5f * a - 1.5f * c + 0.5f * d;
    const float a2 = a - 2.5f * b + 2.0f * c - 0.5f * d;
    const float a1 = 0.5f * c - 0.5f * a;
    return ((a3 * t + a2) * t + a1) * t + b;
}

// Volumes are tapped at half scale, hence 16384 as unity where the envelope uses 32768. The sum is
// not clamped here, so loud frames can leave -1..1 until to_sample limits them.
void shadow_frame(const SpuShadowFrameTap& f, float gain, float* out_l, float* out_r)
{
    if (!f.spu_enabled) {
        *out_l = *out_r = 0;
        return;
    }
    float l = 0, r = 0;
    for (const SpuShadowVoiceTap& e : f.voices) {
        if (!e.valid)
            continue;
        const float y = cubic(e) * (e.env / 32768.0f);
        l += y * e.vol_l / 16384.0f;
        r += y * e.vol_r / 16384.0f;
    }
    l *= f.main_l / 16384.0f;
    r *= f.main_r / 16384.0f;
    *out_l = gain * l / 32768.0f;
    *out_r = gain * r / 32768.0f;
}

s16 to_sample(float x)
{
    // Clamps before the cast because converting an out-of-range float to s16 is undefined; 1.0
    // scales to 32768 and comes out as 32767.
    const float s = x * 32768.0f;
    return static_cast<s16>(s < -32768.0f ? -32768.0f : s > 32767.0f ? 32767.0f : s);
}

// CD or XA audio is flowing: the SPU mixes CD input, and frames are queued or were consumed since the
// last chunk.
bool cd_audio_flowing()
{
    SpuMixStats mix;
    spu_get_mix_stats(&mix);
    // Frames pushed less frames still queued: 1,000 pushed with 200 waiting means 800 consumed.
    // The total is stored on each call, so a second call within one chunk would miss the movement.
    const u64 consumed = mix.cd_push_frames - mix.cd_frame_count;
    const bool flowing = (spu_ctrl() & SPU_CTRL_CD_ENABLE) && (mix.cd_frame_count > 0 || consumed != s_cd_consumed);
    s_cd_consumed = consumed;
    return flowing;
}

}  // namespace

void shadow_verifier_init(ShadowVerifier* v)
{
    std::memset(v, 0, sizeof *v);
    // A zero gain would mute the shadow mix, and a zero `required` would stay zero however often a
    // revert doubled it.
    v->gain = 1.0f;
    v->required = 1;
}

int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r)
{
    const float canon[2] = {canon_l, canon_r}, shadow[2] = {shadow_l, shadow_r};
    for (int c = 0; c < 2; ++c) {
        v->canon_env[c] += (std::fabs(canon[c]) - v->canon_env[c]) * kEnvelopeRate;
        v->shadow_env[c] += (std::fabs(shadow[c]) - v->shadow_env[c]) * kEnvelopeRate;
    }
    if (++v->decimation < kDecimation)
        return 0;
    v->decimation = 0;
    v->canon_hist[v->hist_count][0] = v->canon_env[0];
    v->canon_hist[v->hist_count][1] = v->canon_env[1];
    v->shadow_hist[v->hist_count][0] = v->shadow_env[0];
    v->shadow_hist[v->hist_count][1] = v->shadow_env[1];
    if (++v->hist_count < kHistory)
        return 0;
    // The next window starts empty, so windows do not overlap, but the envelopes run on across the
    // border.
    v->hist_count = 0;
    return evaluate_window(*v);
}

void spu_shadow_set_enabled(bool on)
{
    s_cfg = on;
    // Drops the cached answer, so the next query reads the environment variable again; when set,
    // it outranks `on`.
    s_enabled = -1;
}

bool spu_shadow_enabled()
{
    if (s_enabled < 0) {
        const char* v = psx_env_value("PSX_AUDIO_SHADOW");
        s_enabled = v ? shadow_env_verdict(v) : (s_cfg ? 1 : 0);
    }
    return s_enabled != 0;
}

void spu_shadow_reset()
{
    s_cd_bypass = false;
    s_cd_consumed = 0;
    shadow_verifier_init(&s_verifier);
    s_info = SpuShadowInfo{};
    s_info.enabled = spu_shadow_enabled() ? 1 : 0;
    s_info.gain = 1.0f;
    s_tap.count = 0;
}

void spu_shadow_process(s16* frames, u32 count)
{
    if (!spu_shadow_enabled() || count < 1 || !frames)
        return;
    if (cd_audio_flowing()) {
        if (!s_cd_bypass) {
            // Runs once at the start of a CD stretch. Earlier trust, calibration and any
            // half-filled window are dropped, so the shadow mix must earn acceptance again
            // afterwards.
            shadow_verifier_init(&s_verifier);
            s_info.accepted = 0;
            s_info.correlation = s_info.level_ratio = 0;
            s_info.gain = 1.0f;
            std::snprintf(s_info.reason, sizeof s_info.reason, "CD/XA input uses the complete canonical mix");
            std::fprintf(stderr, "[spu_shadow] CD/XA input: canonical mix immediately\n");
        }
        s_cd_bypass = true;
        return;
    }
    s_cd_bypass = false;

    ShadowVerifier& v = s_verifier;
    const bool was_accepted = v.accepted != 0;
    // Frames beyond the tapped ones have no shadow counterpart and keep their canon samples.
    const u32 n = count < s_tap.count ? count : s_tap.count;
    for (u32 i = 0; i < n; ++i) {
        float l, r;
        shadow_frame(s_tap.frames[i], v.gain, &l, &r);
        s_shadow[2 * i] = l;
        s_shadow[2 * i + 1] = r;
        // Judging continues after acceptance, against the canon samples that are still in `frames`
        // at this point.
        shadow_verifier_judge(&v, frames[2 * i] / 32768.0f, frames[2 * i + 1] / 32768.0f, l, r);
    }

    s_info.enabled = 1;
    s_info.accepted = v.accepted;
    s_info.reverts = v.reverts;
    s_info.correlation = v.last_correlation;
    s_info.level_ratio = v.last_level_ratio;
    s_info.gain = v.gain;
    // Compares with the state before the loop, so a revert is reported once, in the chunk where it
    // happened.
    if (was_accepted && !v.accepted && v.reason[0]) {
        static_assert(sizeof s_info.reason == sizeof v.reason, "the reason moves whole");
        std::memcpy(s_info.reason, v.reason, sizeof s_info.reason);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", v.reason);
        v.reason[0] = 0;
    }
    // The final state decides for the whole chunk: a verdict part-way through also applies to the
    // frames before it.
    if (v.accepted)
        for (u32 i = 0; i < 2 * n; ++i)
            frames[i] = to_sample(s_shadow[i]);
}

void spu_shadow_get_info(SpuShadowInfo* out)
{
    if (out)
        *out = s_info;
}

SpuShadowTap* spu_shadow_tap_buffer() { return &s_tap; }
u32 spu_shadow_tap_count() { return s_tap.count; }

#include "frontend/audio/audio_resampler.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

template <typename T>
T clamp_to(T x, T lo, T hi)
{
    return x < lo ? lo : x > hi ? hi : x;
}

// Blackman-windowed sinc rows, one per phase, each scaled to unity gain.
void build_table(RabBuffer* b)
{
    const RabConfig& c = b->config;
    double fc = c.out_rate < c.in_rate ? 0.92 * c.out_rate / c.in_rate : 0.92;
    for (i32 p = 0; p < c.phases; p++) {
        float* row = b->table + static_cast<size_t>(p) * c.taps;
        double sum = 0;
        for (i32 k = 0; k < c.taps; k++) {
            double x = k - b->half + 1 - static_cast<double>(p) / c.phases;
            double w = 0;
            if (std::fabs(x / b->half) < 1) {
                double a = kPi * (x / b->half + 1);
                w = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a);
            }
            double sinc = std::fabs(x * fc) < 1e-9 ? 1.0 : std::sin(kPi * x * fc) / (kPi * x * fc);
            double h = w * sinc * fc;
            row[k] = static_cast<float>(h);
            sum += h;
        }
        if (sum > 1e-12)
            for (i32 k = 0; k < c.taps; k++)
                row[k] = static_cast<float>(row[k] * (1.0 / sum));
    }
}

// Room for n elements of `size` bytes, or null when the count overflows or memory is short.
void* alloc_array(u64 n, size_t size)
{
    if (n == 0 || n > SIZE_MAX / size)
        return nullptr;
    return std::calloc(static_cast<size_t>(n), size);
}

}  // namespace

void rab_config_defaults(RabConfig* config)
{
    if (!config)
        return;
    *config = RabConfig{2, 48000, 48000, 32, 512, 180, 280, 0.02, 0, 0.005, 75, 0.75, 1.0};
}

int rab_init(RabBuffer* b, const RabConfig* config)
{
    if (!b || !config)
        return RAB_ERR_NULL;
    if (config->channel_count != 1 && config->channel_count != 2)
        return RAB_ERR_CHANNELS;
    if (config->taps < 4 || (config->taps & 1))
        return RAB_ERR_TAPS;
    if (config->phases < 16)
        return RAB_ERR_PHASES;
    if (!(config->in_rate > 0) || !(config->out_rate > 0))
        return RAB_ERR_RATE;

    std::memset(b, 0, sizeof *b);
    b->config = *config;
    b->half = config->taps / 2;
    b->table = static_cast<float*>(alloc_array(static_cast<u64>(config->phases) * config->taps, sizeof(float)));
    if (!b->table)
        return RAB_ERR_TABLE_ALLOC;
    build_table(b);

    double hold_ms = std::fmax(config->target_ms + 40, config->max_ms);
    double frames = std::floor(hold_ms * config->in_rate / 1000);
    u64 capacity = frames > 0 && frames < 1e15 ? static_cast<u64>(frames) : 0;
    capacity += config->taps + 2;
    b->ring = static_cast<float*>(alloc_array(capacity * config->channel_count, sizeof(float)));
    if (!b->ring) {
        std::free(b->table);
        b->table = nullptr;
        return RAB_ERR_RING_ALLOC;
    }
    b->capacity = capacity;
    b->read_pos = b->half - 1;
    b->step = config->in_rate / config->out_rate;
    return RAB_OK;
}

void rab_free(RabBuffer* b)
{
    if (!b)
        return;
    std::free(b->table);
    std::free(b->ring);
    b->table = nullptr;
    b->ring = nullptr;
}

u32 rab_push(RabBuffer* b, const s16* frames, u32 count)
{
    if (!b || !b->ring || !frames)
        return 0;
    const i32 ch = b->config.channel_count;
    for (u32 i = 0; i < count; i++) {
        if (static_cast<double>(b->write_pos) - b->read_pos >= static_cast<double>(b->capacity - 1)) {
            b->read_pos += 1;
            b->stats.overflow_drops++;
        }
        float* slot = b->ring + (b->write_pos % b->capacity) * ch;
        for (i32 c = 0; c < ch; c++)
            slot[c] = frames[static_cast<size_t>(i) * ch + c] * (1.0f / 32768.0f);
        b->write_pos++;
    }
    b->stats.pushed += count;
    return count;
}

double rab_fill_ms(const RabBuffer* b)
{
    if (!b || !(b->config.in_rate > 0))
        return 0;
    double fill = static_cast<double>(b->write_pos) - b->read_pos;
    return (fill > 0 ? fill : 0) * 1000 / b->config.in_rate;
}

u32 rab_pull(RabBuffer* b, s16* out, u32 count)
{
    if (!b || !b->ring || !out)
        return 0;
    const RabConfig& c = b->config;
    const i32 ch = c.channel_count;

    // Rate control, once per call.
    double fill_ms = rab_fill_ms(b);
    b->stats.fill_ms = fill_ms;
    if (!b->primed && fill_ms >= c.target_ms)
        b->primed = 1;
    double dt = clamp_to(count * 1000.0 / c.out_rate, 0.1, 100.0);
    double e = 0;
    if (!(c.target_ms - c.deadband_ms < fill_ms && fill_ms < c.target_ms + c.deadband_ms))
        e = (fill_ms - c.target_ms) / c.target_ms;
    b->err_filt += (e - b->err_filt) * dt / (c.smooth_ms + dt);
    const double max = c.max_correction;
    double p = c.kp * b->err_filt + b->integral;
    if ((-max <= p && p <= max) || (p > max && b->err_filt < 0) || (p < -max && b->err_filt > 0))
        b->integral = clamp_to(b->integral + b->err_filt * c.ki * dt / 1000, -max, max);
    double wanted = clamp_to(p, -max, max);
    double slew = c.slew_pct_per_s / 100 * dt / 1000;
    b->correction += clamp_to(wanted - b->correction, -slew, slew);
    b->step = (1 + b->correction) * c.in_rate / c.out_rate;
    b->stats.correction = b->correction;

    // Each output frame: filter at the fractional position, or hold the last frame and fade.
    const double fade = 1 / (c.out_rate * 0.003);
    for (u32 n = 0; n < count; n++) {
        double base = std::floor(b->read_pos);
        s64 i = static_cast<s64>(base);
        if (b->primed && i + b->half < static_cast<s64>(b->write_pos) && i - b->half >= -1) {
            i32 phase = static_cast<i32>(std::floor(c.phases * (b->read_pos - base)));
            if (phase > c.phases - 1)
                phase = c.phases - 1;
            const float* row = b->table + static_cast<size_t>(phase) * c.taps;
            u64 first = static_cast<u64>(i - b->half + 1);
            for (i32 s = 0; s < ch; s++) {
                float acc = 0;
                for (i32 k = 0; k < c.taps; k++)
                    acc += row[k] * b->ring[((first + k) % b->capacity) * ch + s];
                b->last[s] = acc;
            }
            b->read_pos += b->step;
            b->gain = std::fmin(1.0, b->gain + fade);
        } else {
            if (b->primed && i + b->half >= static_cast<s64>(b->write_pos))
                b->stats.underruns++;
            b->gain = std::fmax(0.0, b->gain - fade);
        }
        for (i32 s = 0; s < ch; s++) {
            double v = std::round(b->last[s] * b->gain * 32768.0);
            out[static_cast<size_t>(n) * ch + s] = static_cast<s16>(clamp_to(v, -32768.0, 32767.0));
        }
    }
    b->stats.pulled += count;
    return count;
}

void rab_get_stats(const RabBuffer* b, RabStats* out)
{
    if (b && out)
        *out = b->stats;
}

/*
 * Builds XA audio sectors whose decoded samples are known in advance. The encoder tries each
 * filter and shift on 28 samples at a time, runs each candidate through the decoding model and
 * keeps the one with the least squared error. The chosen units are packed into 128-byte groups,
 * and those bytes can then be wrapped as a raw sector and written to an image. The filter
 * histories pass from unit to unit, and through the caller's arrays from one sector to the next,
 * so sectors must be encoded in playing order.
 */
#include "support/xa_fixture.h"

#include <cmath>
#include <cstring>

#include "support/temp_dir.h"

namespace xa_fixture {

namespace {

// Filter weights in 64ths, hence the >> 6 wherever they are used: 60 stands for 60/64 of the
// newest sample.
constexpr int kK0[4] = {0, 60, 115, 98};
constexpr int kK1[4] = {0, 0, -52, -55};
constexpr int kGroups = 18;
constexpr int kUnitSamples = 28;

int clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// Two decimal digits, one per nibble: 59 becomes 0x59. Values above 99 do not fit.
u8 bcd(u32 v) { return static_cast<u8>((v / 10) * 16 + v % 10); }

struct UnitChoice {
    int filter = 0;
    int shift = 0;
    int nibbles[kUnitSamples] = {};
    s16 out[kUnitSamples] = {};
    int hist[2] = {};
    // Negative means no candidate yet, so the first one tried is accepted whatever its error.
    long long error = -1;
};

// The best filter and shift for 28 samples, starting from `hist`.
UnitChoice encode_unit(const s16* target, int stride, const int hist[2])
{
    UnitChoice best;
    for (int filter = 0; filter < 4; filter++) {
        for (int shift = 0; shift <= 12; shift++) {
            UnitChoice c;
            c.filter = filter;
            c.shift = shift;
            c.hist[0] = hist[0];
            c.hist[1] = hist[1];
            c.error = 0;
            for (int k = 0; k < kUnitSamples; k++) {
                const int predicted = (c.hist[0] * kK0[filter] + c.hist[1] * kK1[filter] + 32) >> 6;
                const int want = target[k * stride] - predicted;
                // Adding half a step rounds to the nearest: with shift 3, a difference of 21 gives
                // (21 + 4) >> 3 = 3, which decodes to 24. Shift 0 adds nothing.
                int n = (want + ((1 << shift) >> 1)) >> shift;
                n = n < -8 ? -8 : n > 7 ? 7 : n;
                c.nibbles[k] = n & 15;
                // Prediction goes on from the decoded sample, not the target, because a decoder
                // has only its own output to work from. The call also advances c.hist.
                c.out[k] = model_sample(n & 15, shift, filter, c.hist);
                const long long e = c.out[k] - target[k * stride];
                c.error += e * e;
            }
            // Strictly less, so a tie keeps the lower filter and shift.
            if (best.error < 0 || c.error < best.error)
                best = c;
        }
    }
    return best;
}

void put_unit(u8* group, int unit, const UnitChoice& c)
{
    // The header stores the shift as a right shift from 12, the reverse of the left shift used
    // here: filter 2 with shift 4 gives 0x28.
    const u8 param = static_cast<u8>((c.filter << 4) | (12 - c.shift));
    group[4 + unit] = param;
    // Each parameter is stored twice: units 0 to 3 at bytes 4 to 7 and 0 to 3, units 4 to 7 at 8
    // to 11 and 12 to 15.
    if (unit < 4)
        group[unit] = param;
    else
        group[8 + unit] = param;
    for (int k = 0; k < kUnitSamples; k++) {
        // Two units share a byte, the odd one in the high nibble: unit 5, sample 2 goes to the
        // high half of byte 26. The other half is kept.
        u8& b = group[16 + 4 * k + unit / 2];
        b = (unit & 1) ? static_cast<u8>((b & 0x0F) | (c.nibbles[k] << 4)) : static_cast<u8>((b & 0xF0) | c.nibbles[k]);
    }
}

}  // namespace

s16 model_sample(int nibble, int shift, int filter, int hist[2])
{
    const int n = nibble >= 8 ? nibble - 16 : nibble;
    const int v = clamp16(n * (1 << shift) + ((hist[0] * kK0[filter] + hist[1] * kK1[filter] + 32) >> 6));
    // The older entry must be saved before the newest is overwritten with the clamped result.
    hist[1] = hist[0];
    hist[0] = v;
    return static_cast<s16>(v);
}

std::vector<u8> encode_groups(const std::vector<s16>& samples, bool stereo, int hist_l[2], int hist_r[2],
                              std::vector<s16>* decoded)
{
    // Both layouts read 4,032 values, 18 * 8 * 28, so `samples` must hold at least that many.
    std::vector<u8> bytes(kGroups * 128, 0);
    decoded->assign(samples.size(), 0);
    for (int g = 0; g < kGroups; g++) {
        u8* group = bytes.data() + g * 128;
        if (!stereo) {
            for (int unit = 0; unit < 8; unit++) {
                const size_t first = static_cast<size_t>((g * 8 + unit) * kUnitSamples);
                const UnitChoice c = encode_unit(samples.data() + first, 1, hist_l);
                put_unit(group, unit, c);
                std::memcpy(decoded->data() + first, c.out, sizeof c.out);
                hist_l[0] = c.hist[0];
                hist_l[1] = c.hist[1];
            }
            continue;
        }
        for (int pair = 0; pair < 4; pair++) {
            const size_t frame = static_cast<size_t>((g * 4 + pair) * kUnitSamples);
            // Stride 2 picks one channel out of the interleaved samples; the right one starts one
            // value later.
            const UnitChoice l = encode_unit(samples.data() + 2 * frame, 2, hist_l);
            const UnitChoice r = encode_unit(samples.data() + 2 * frame + 1, 2, hist_r);
            put_unit(group, 2 * pair, l);
            put_unit(group, 2 * pair + 1, r);
            for (int k = 0; k < kUnitSamples; k++) {
                (*decoded)[2 * (frame + k)] = l.out[k];
                (*decoded)[2 * (frame + k) + 1] = r.out[k];
            }
            std::memcpy(hist_l, l.hist, sizeof l.hist);
            std::memcpy(hist_r, r.hist, sizeof r.hist);
        }
    }
    if (!stereo)
        std::memcpy(hist_r, hist_l, 2 * sizeof(int));
    return bytes;
}

std::vector<u8> raw_mode2_sector(u32 lba, u8 file, u8 channel, u8 submode, u8 coding, const std::vector<u8>& payload)
{
    std::vector<u8> s(2352, 0);
    std::memset(s.data() + 1, 0xFF, 10);
    // Disc time runs 150 sectors ahead of the LBA, at 75 sectors a second: LBA 0 is 00:02:00.
    const u32 t = lba + 150;
    s[12] = bcd(t / 4500);
    s[13] = bcd((t / 75) % 60);
    s[14] = bcd(t % 75);
    s[15] = 2;
    const u8 sub[4] = {file, channel, submode, coding};
    std::memcpy(s.data() + 16, sub, 4);
    std::memcpy(s.data() + 20, sub, 4);
    // A longer payload is cut at the sector's end, and a shorter one leaves zeros: 2,304 bytes
    // leave the last 24 zero.
    std::memcpy(s.data() + 24, payload.data(), payload.size() < 2328 ? payload.size() : 2328);
    return s;
}

std::vector<s16> tone(bool stereo, u32 offset)
{
    const u32 frames = stereo ? 2016 : 4032;
    std::vector<s16> out;
    for (u32 i = 0; i < frames; i++) {
        // The phase follows the absolute sample number, so a call with `offset` raised by one
        // sector's frames continues the wave without a jump.
        const double t = static_cast<double>(offset + i);
        const double left = 11000 * std::sin(t * 0.0731) + 4000 * std::sin(t * 0.291);
        out.push_back(static_cast<s16>(left));
        if (stereo)
            out.push_back(static_cast<s16>(9000 * std::sin(t * 0.0413 + 1.0) - 3000 * std::sin(t * 0.173)));
    }
    return out;
}

std::string write_image(const TempDir& dir, const std::vector<std::vector<u8>>& sectors, const std::string& name)
{
    std::vector<unsigned char> bytes;
    for (const auto& s : sectors)
        bytes.insert(bytes.end(), s.begin(), s.end());
    return dir.write(name, bytes);
}

}  // namespace xa_fixture

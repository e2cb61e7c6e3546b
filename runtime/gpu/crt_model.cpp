/*
 * Builds a colour table by running each 15-bit colour through a model of a television screen.
 * color_lut_create picks a ScreenModel, turns the 32 channel levels into linear light, moves them
 * from the screen's primaries to the output's with one matrix, then lifts the black level and
 * encodes for the display. Raw or unknown kinds skip the model and set the flag byte at the end of
 * the table. The caller owns the table and gives it back through color_lut_destroy; nothing is
 * shared between calls.
 */
#include "gpu/crt_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/color555.h"

namespace {

struct Xy {
    double x, y;
};

struct Primaries {
    Xy r, g, b;
};

struct Mat3 {
    double m[3][3];
};

// Used as white for both the screen and the output, so equal red, green and blue stay neutral
// through the conversion.
constexpr Xy kD65 = {0.3127, 0.329};
constexpr Primaries kSrgb = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
constexpr Primaries kDisplayP3 = {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}};

// gamma is the exponent from signal to light, peak scales that light, and black is the linear
// light left at signal 0.
struct ScreenModel {
    Primaries primaries;
    double gamma, peak, black;
};

Mat3 mul(const Mat3& a, const Mat3& b)
{
    // Must start at zero, as the loops add into it.
    Mat3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c.m[i][j] += a.m[i][k] * b.m[k][j];
    return c;
}

// Adjugate divided by the determinant. The matrix must not be singular; primaries that do not lie
// on one line meet that.
Mat3 inverse(const Mat3& a)
{
    const auto& m = a.m;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r;
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// RGB -> XYZ for three primaries: each column (x / y, 1, (1 - x - y) / y), scaled so that RGB (1, 1, 1)
// lands on the white point.
Mat3 rgb_to_xyz(const Primaries& p, const Xy& white)
{
    const Xy prim[3] = {p.r, p.g, p.b};
    Mat3 base;
    for (int c = 0; c < 3; ++c) {
        base.m[0][c] = prim[c].x / prim[c].y;
        base.m[1][c] = 1.0;
        base.m[2][c] = (1.0 - prim[c].x - prim[c].y) / prim[c].y;
    }
    const double w[3] = {white.x / white.y, 1.0, (1.0 - white.x - white.y) / white.y};
    // Solves base * scale = white, which gives the share of each primary that adds up to the white
    // point.
    const Mat3 inv = inverse(base);
    double scale[3];
    for (int i = 0; i < 3; ++i)
        scale[i] = inv.m[i][0] * w[0] + inv.m[i][1] * w[1] + inv.m[i][2] * w[2];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            base.m[r][c] *= scale[c];
    return base;
}

// Strength moves only the gamma, from 2.4 at 0 to 2.8 at 1 and above. A negative strength means 0
// for SCREEN_CRT and 0.25, so gamma 2.5, for SCREEN_COMPOSITE. The default branch ignores it.
ScreenModel model_for(int kind, double strength)
{
    constexpr Primaries kNtscPhosphors = {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}};
    switch (kind) {
    case SCREEN_CRT: {
        const double s = strength < 0.0 ? 0.0 : strength;
        return {kNtscPhosphors, 2.4 + 0.4 * std::min(s, 1.0), 0.92, 0.004};
    }
    case SCREEN_COMPOSITE: {
        const double s = strength < 0.0 ? 0.25 : strength;
        return {kNtscPhosphors, 2.4 + 0.4 * std::min(s, 1.0), 0.9, 0.012};
    }
    default:
        return {{{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}}, 2.35, 0.95, 0.002};
    }
}

// The sRGB transfer curve: a straight line near black, then a power of 1/2.4.
double srgb_encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 0.4166666666666667) - 0.055; }

u8 to_byte(double v) { return v < 0.0 ? 0 : static_cast<u8>(std::min(v, 1.0) * 255.0 + 0.5); }

}  // namespace

int screen_kind_from_name(const char* name, int* kind)
{
    static const char* const kNames[] = {"raw", "crt", "composite", "trinitron"};
    if (!name || !kind)
        return 0;
    // The index is handed out as the kind, so the order of kNames must match the SCREEN_ values.
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(name, kNames[i]) == 0) {
            *kind = i;
            return 1;
        }
    }
    return 0;
}

u8* color_lut_create(const ColorLutDesc* desc)
{
    // Zeroed memory leaves the flag byte at 0, so a modelled table needs no further step to count
    // as not pass-through.
    u8* table = static_cast<u8*>(std::calloc(COLOR_LUT_BYTES, 1));
    if (!table)
        return nullptr;
    // Kinds outside the list are shown as the nearest thing to no model: plain expansion.
    if (!desc || desc->kind <= SCREEN_RAW || desc->kind > SCREEN_TRINITRON) {
        for (int i = 0; i < COLOR_LUT_ENTRIES; ++i) {
            table[3 * i] = static_cast<u8>(psx_color5to8(i & 31));
            table[3 * i + 1] = static_cast<u8>(psx_color5to8((i >> 5) & 31));
            table[3 * i + 2] = static_cast<u8>(psx_color5to8((i >> 10) & 31));
        }
        table[3 * COLOR_LUT_ENTRIES] = 1;
        return table;
    }
    const ScreenModel model = model_for(desc->kind, desc->strength);
    const Primaries& out = desc->gamut == 1 ? kDisplayP3 : kSrgb;
    // Read right to left: screen RGB to XYZ, then XYZ to output RGB. Swapping the factors would
    // give a different matrix.
    const Mat3 m = mul(inverse(rgb_to_xyz(out, kD65)), rgb_to_xyz(model.primaries, kD65));
    double light[32];
    // With only 32 levels a channel, the costly pow runs 32 times instead of for each table entry.
    for (int c = 0; c < 32; ++c)
        light[c] = std::min(1.0, std::pow(c / 31.0, model.gamma) * model.peak);
    for (int i = 0; i < COLOR_LUT_ENTRIES; ++i) {
        const double in[3] = {light[i & 31], light[(i >> 5) & 31], light[(i >> 10) & 31]};
        for (int ch = 0; ch < 3; ++ch) {
            double v = m.m[ch][0] * in[0] + m.m[ch][1] * in[1] + m.m[ch][2] * in[2];
            // A screen colour outside the output gamut gives a channel below 0 or above 1; it is
            // cut to the nearest limit.
            v = std::clamp(v, 0.0, 1.0);
            // Maps 0 to black and keeps 1 at 1. For SCREEN_CRT, colour 0 becomes 0.004 in linear
            // light and is stored as 13.
            v = v * (1.0 - model.black) + model.black;
            table[3 * i + ch] = to_byte(srgb_encode(v));
        }
    }
    return table;
}

void color_lut_destroy(u8* table) { std::free(table); }

int color_lut_is_passthrough(const u8* table) { return table ? table[3 * COLOR_LUT_ENTRIES] : 0; }

/*
 * Smooths motion by recording chosen guest values each frame and writing blends of the last two
 * frames back to guest memory. A set holds two buffers that swap roles: psx_motion_begin turns the
 * current one into the previous, psx_motion_track reads values into the new one, and
 * psx_motion_prepare sorts both and pairs matching entries whose change is plausible.
 * psx_motion_apply and psx_motion_blend_at then work from those pairs at any phase, where 0 is the
 * previous value and 1 the current. Rotations are blended as quaternions, other values linearly.
 * Guest memory is reached only through g_framegen_service_calls.
 */
#include "framegen/motion.h"
#include "framegen/framegen_service_calls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "framegen/quat_math.h"
#include "psx_mod_plugin.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kOne = 4096.0;  // the rotation elements' 1.0

// Guest halves arrive unsigned; 0xFFFF has to become -1, not 65535.
s32 sext16(u16 v) { return static_cast<s16>(v); }

// Rounded half away from zero and kept within 32 bits, so that a phase far outside 0..1 saturates
// instead of wrapping.
s32 round_s32(double v)
{
    const double r = std::round(v);
    // The negated comparison also catches NaN, which becomes 0; converting it straight to an
    // integer would be undefined.
    if (!(r >= -2147483648.0))
        return r != r ? 0 : INT32_MIN;
    if (r > 2147483647.0)
        return INT32_MAX;
    return static_cast<s32>(r);
}

// Works in double, since the difference of two 32-bit values may not fit in 32 bits. From 100 to
// 110 at phase 0.25 the sum is 102.5, which rounds to 103.
s32 lerp_s32(s32 previous, s32 current, double phase)
{
    return round_s32((static_cast<double>(current) - previous) * phase + previous);
}

// Both rotations' rows near unit length and near perpendicular (within 4 percent).
bool orthonormal(const s16 m[9])
{
    double rows[3][3];
    for (int i = 0; i < 9; i++)
        rows[i / 3][i % 3] = m[i];
    for (const auto& r : rows) {
        const double length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        // 163.84 is 4 percent of 4096, the length of a unit row.
        if (std::fabs(length - kOne) > 163.84)
            return false;
    }
    for (int a = 0; a < 3; a++)
        for (int b = a + 1; b < 3; b++) {
            const double dot = rows[a][0] * rows[b][0] + rows[a][1] * rows[b][1] + rows[a][2] * rows[b][2];
            // 671088.64 is 4 percent of 4096 * 4096, the scale of a product of two unit rows.
            if (std::fabs(dot) > 671088.64)
                return false;
        }
    return true;
}

// Only the sign matters to the caller: negative means a reflection. Products of three 16-bit
// elements overflow 32 bits, hence s64.
s64 determinant(const s16 m[9])
{
    const s64 a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Copies both rotations, turning a reflection into a rotation by negating its third row; how many were.
int proper_pair(const s16 a[9], const s16 b[9], s16 a_out[9], s16 b_out[9])
{
    // A quaternion cannot express a reflection, so it is made a rotation first. A result of 1
    // means that just one of the two was mirrored, and no rotation leads from one to the other.
    // Callers test both with orthonormal first, which keeps the elements far from -32768, whose
    // negation would not fit.
    std::memcpy(a_out, a, 9 * sizeof(s16));
    std::memcpy(b_out, b, 9 * sizeof(s16));
    int negated = 0;
    for (s16* m : {a_out, b_out})
        if (determinant(m) < 0) {
            for (int k = 6; k < 9; k++)
                m[k] = static_cast<s16>(-m[k]);
            negated++;
        }
    return negated;
}

// Scales the elements so that 4096 becomes 1.0, as the quaternion conversion works on a plain
// rotation matrix.
QuatD to_quat(const s16 m[9])
{
    double d[9];
    for (int i = 0; i < 9; i++)
        d[i] = m[i] / kOne;
    return quat_from_rotation(d);
}

s16 narrow_element(double v)
{
    // NaN would pass through the clamp, and its conversion to an integer is undefined.
    if (v != v)
        return 0;
    return static_cast<s16>(std::round(std::clamp(v, -32768.0, 32767.0)));
}

bool elements_close(const s16 a[9], const s16 b[9])
{
    // The test for matrices that are not rotations, such as scaled ones: no element may change by
    // more than 4096, which is 1.0. The subtraction is made in int, so it cannot overflow.
    for (int i = 0; i < 9; i++)
        if (std::abs(static_cast<int>(a[i]) - b[i]) > 4096)
            return false;
    return true;
}

// The rotation half of a matrix blend; on failure out is to.
bool blend_rotation(const s16 from[9], const s16 to[9], double phase, double max_angle, s16 out[9])
{
    if (orthonormal(from) && orthonormal(to)) {
        s16 a[9], b[9];
        const int improper = proper_pair(from, to, a, b);
        // With both mirrored, both third rows were negated alike and the blend still holds; with
        // only one, the code falls through to copying `to`.
        if (improper != 1) {
            const QuatD qa = to_quat(a), qb = to_quat(b);
            const double d = quat_dot(qa, qb);
            // The dot product is the cosine of half the angle between the rotations. Its sign is
            // dropped because q and -q are the same rotation, and the minimum keeps rounding from
            // pushing acos outside its domain. For a quarter turn the dot is about 0.707, theta 45
            // degrees and the angle tested 90.
            const double theta = std::acos(std::min(1.0, std::fabs(d)));
            // A limit of 0 or less means pi, the largest angle two rotations can be apart.
            if (2 * theta <= (max_angle > 0 ? max_angle : kPi)) {
                double m[9];
                quat_to_rotation(quat_slerp(qa, qb, phase), m);
                for (int i = 0; i < 9; i++)
                    out[i] = narrow_element(m[i] * kOne);
                // Puts back the reflection that proper_pair took out of both matrices.
                if (improper == 2)
                    for (int k = 6; k < 9; k++)
                        out[k] = static_cast<s16>(-out[k]);
                return true;
            }
        }
    } else if (elements_close(from, to)) {
        // For matrices that are not rotations, each element is blended on its own, which carries a
        // changing scale along.
        for (int i = 0; i < 9; i++)
            out[i] = narrow_element(std::round((static_cast<double>(to[i]) - from[i]) * phase + from[i]));
        return true;
    }
    // Too far apart, or mirrored on one side only: the newer matrix is used as it is.
    std::memcpy(out, to, 9 * sizeof(s16));
    return false;
}

void rotation_of(const PSXMotionEntry& e, s16 out[9])
{
    for (int i = 0; i < 9; i++)
        out[i] = static_cast<s16>(e.values[i]);
}

// The angle between two rotations for the plausibility check: 2 pi between a reflection and a rotation.
bool rotation_plausible(const PSXMotionEntry& previous, const PSXMotionEntry& current, double limit)
{
    s16 a[9], b[9];
    rotation_of(previous, a);
    rotation_of(current, b);
    // NaN stands for "no angle": when either matrix is not a rotation, the comparison of elements
    // decides instead.
    double angle = std::nan("");
    if (orthonormal(a) && orthonormal(b)) {
        s16 pa[9], pb[9];
        // 2 pi lies above the default limit of pi, so a change of handedness is rejected unless
        // the limit was set that high.
        if (proper_pair(a, b, pa, pb) == 1)
            angle = 2 * kPi;
        else
            angle = 2 * std::acos(std::min(1.0, std::fabs(quat_dot(to_quat(pa), to_quat(pb)))));
    }
    if (std::isnan(angle))
        return elements_close(a, b);
    return angle <= limit;
}

// The change of a 12-bit angle, folded into -2047..2048.
s32 angle_step(s32 previous, s32 current)
{
    // Takes the shorter way round the circle: from 4090 to 10 the masked difference is 16, and
    // from 10 to 4090 it is 4080, which folds to -16.
    s32 d = static_cast<s32>(static_cast<u32>(current - previous) & 0xFFF);
    return d >= 2049 ? d - 4096 : d;
}

double distance3(const s32* a, const s32* b)
{
    // Subtracts and squares in double, because guest coordinates can span the whole 32-bit range.
    double sum = 0;
    for (int i = 0; i < 3; i++) {
        const double d = static_cast<double>(b[i]) - a[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

bool plausible(const PSXMotionEntry& previous, const PSXMotionEntry& current, u32 gap, const PSXMotionLimits& limits)
{
    // The translation limit is per frame and grows with the gap: 100 over 3 frames allows 300. The
    // rotation limit is a total in radians and does not grow. A limit of 0 or less leaves
    // translation free and sets rotation to pi.
    const double L = limits.max_translation > 0 ? gap * limits.max_translation : INFINITY;
    const double A = limits.max_rotation > 0 ? limits.max_rotation : kPi;
    switch (current.kind) {
    case PSX_MOTION_MATRIX:
        return distance3(previous.values + 9, current.values + 9) <= L && rotation_plausible(previous, current, A);
    case PSX_MOTION_ROTATION:
        return rotation_plausible(previous, current, A);
    case PSX_MOTION_MATRIX_TRANSLATION:
        return distance3(previous.values + 9, current.values + 9) <= L;
    case PSX_MOTION_VEC32:
    case PSX_MOTION_VEC16:
        return distance3(previous.values, current.values) <= L;
    case PSX_MOTION_WORD:
        return std::fabs(static_cast<double>(current.values[0]) - previous.values[0]) <= L;
    case PSX_MOTION_ANGLES12: {
        // Converts radians to 12-bit angle units: pi / 2 becomes 1024. The default of 2048 accepts
        // every step, since angle_step gives no larger one.
        const double S = limits.max_rotation > 0 ? limits.max_rotation * 4096 / (2 * kPi) : 2048;
        for (int i = 0; i < 3; i++)
            if (std::abs(angle_step(previous.values[i], current.values[i])) > S)
                return false;
        return true;
    }
    }
    return false;
}

void blend_entry(const PSXMotionEntry& previous, const PSXMotionEntry& current, double phase, s32 out[12])
{
    // The value layout is shared by the kinds: matrices hold the rotation in 0..8 and the
    // translation in 9..11, the others start at 0. Places a kind does not use stay 0.
    std::memset(out, 0, 12 * sizeof(s32));
    switch (current.kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_ROTATION: {
        s16 a[9], b[9], r[9];
        rotation_of(previous, a);
        rotation_of(current, b);
        // 2 pi is above any angle found there, so no limit applies here; psx_motion_prepare has
        // already rejected the implausible changes.
        blend_rotation(a, b, phase, 2 * kPi, r);
        for (int i = 0; i < 9; i++)
            out[i] = r[i];
        for (int i = 9; i < 12; i++)
            out[i] = lerp_s32(previous.values[i], current.values[i], phase);
        break;
    }
    case PSX_MOTION_MATRIX_TRANSLATION:
        // Only the translation is smoothed; the rotation is carried along unchanged for
        // export_value.
        for (int i = 0; i < 9; i++)
            out[i] = current.values[i];
        for (int i = 9; i < 12; i++)
            out[i] = lerp_s32(previous.values[i], current.values[i], phase);
        break;
    case PSX_MOTION_ANGLES12:
        // The result may leave the 12-bit range: from 4090 to 10 at phase 0.5 it is 4098, which
        // write_value masks to 2.
        for (int i = 0; i < 3; i++)
            out[i] = round_s32(angle_step(previous.values[i], current.values[i]) * phase + previous.values[i]);
        break;
    default:
        // Also serves the single word, whose two unused values are 0 in both entries and so stay
        // 0.
        for (int i = 0; i < 3; i++)
            out[i] = lerp_s32(previous.values[i], current.values[i], phase);
        break;
    }
}

void matrix_values(const PSXMotionMatrix& m, s32 values[12])
{
    for (int i = 0; i < 9; i++)
        values[i] = m.m[i];
    for (int i = 0; i < 3; i++)
        values[9 + i] = m.t[i];
}

void read_value(u32 kind, u32 address, s32 values[12])
{
    switch (kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_MATRIX_TRANSLATION: {
        // The translation-only kind reads the rotation too, so that psx_motion_blend_at can hand
        // out a complete matrix.
        PSXMotionMatrix m;
        psx_motion_read_matrix(address, &m);
        matrix_values(m, values);
        break;
    }
    case PSX_MOTION_VEC32:
        for (int i = 0; i < 3; i++)
            values[i] = static_cast<s32>(g_framegen_service_calls.guest_read_word(address + 4 * i));
        break;
    case PSX_MOTION_VEC16:
    case PSX_MOTION_ANGLES12:
        for (int i = 0; i < 3; i++)
            values[i] = sext16(g_framegen_service_calls.guest_read_half(address + 2 * i));
        break;
    case PSX_MOTION_WORD:
        values[0] = static_cast<s32>(g_framegen_service_calls.guest_read_word(address));
        break;
    case PSX_MOTION_ROTATION:
        for (int i = 0; i < 9; i++)
            values[i] = sext16(g_framegen_service_calls.guest_read_half(address + 2 * i));
        break;
    }
}

void write_value(u32 kind, u32 address, const s32 values[12])
{
    PSXMotionMatrix m{};
    for (int i = 0; i < 9; i++)
        m.m[i] = static_cast<s16>(values[i]);
    for (int i = 0; i < 3; i++)
        m.t[i] = values[9 + i];
    switch (kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_MATRIX_TRANSLATION:
        // For the translation-only kind the flag is 0, which leaves the rotation in guest memory
        // alone.
        psx_motion_write_matrix(address, &m, kind == PSX_MOTION_MATRIX);
        break;
    case PSX_MOTION_VEC32:
        for (int i = 0; i < 3; i++)
            g_framegen_service_calls.guest_write_word(address + 4 * i, static_cast<u32>(values[i]));
        break;
    case PSX_MOTION_VEC16:
        for (int i = 0; i < 3; i++)
            g_framegen_service_calls.guest_write_half(address + 2 * i, static_cast<u16>(values[i]));
        break;
    case PSX_MOTION_ANGLES12:
        // Brings a blend that went past the end of the circle back into 0..4095.
        for (int i = 0; i < 3; i++)
            g_framegen_service_calls.guest_write_half(address + 2 * i, static_cast<u16>(values[i] & 0xFFF));
        break;
    case PSX_MOTION_WORD:
        g_framegen_service_calls.guest_write_word(address, static_cast<u32>(values[0]));
        break;
    case PSX_MOTION_ROTATION:
        for (int i = 0; i < 9; i++)
            g_framegen_service_calls.guest_write_half(address + 2 * i, static_cast<u16>(values[i]));
        break;
    }
}

void export_value(u32 kind, const s32 values[12], PSXMotionValue* out)
{
    std::memset(out, 0, sizeof *out);
    switch (kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_MATRIX_TRANSLATION:
    case PSX_MOTION_ROTATION:
        for (int i = 0; i < 9; i++)
            out->matrix.m[i] = static_cast<s16>(values[i]);
        for (int i = 0; i < 3; i++)
            out->matrix.t[i] = values[9 + i];
        break;
    case PSX_MOTION_WORD:
        out->words[0] = values[0];
        break;
    default:
        for (int i = 0; i < 3; i++)
            out->words[i] = values[i];
        break;
    }
}

// Address, then kind, then the order of tracking.
bool entry_cmp(const PSXMotionEntry& a, const PSXMotionEntry& b)
{
    if (a.address != b.address)
        return a.address < b.address;
    if (a.kind != b.kind)
        return a.kind < b.kind;
    // Puts the entry with the highest sequence at the end of its run, where sort_and_merge looks
    // for the one to keep.
    return a.sequence < b.sequence;
}

bool orders_before(const PSXMotionEntry& e, u32 address, u32 kind)
{
    // The order of entry_cmp without the sequence. Both the pairing walk and the binary search
    // need the buffer sorted this way.
    return e.address != address ? e.address < address : e.kind < kind;
}

// Sorts a buffer once and merges every run of one address and kind into the entry tracked last.
void sort_and_merge(PSXMotionSet* set, int buffer)
{
    // Tracking an entry or beginning a frame clears the flag, so repeated prepares of an unchanged
    // buffer do no new sorting.
    if (set->sorted[buffer])
        return;
    PSXMotionEntry* e = set->entries[buffer];
    const u32 n = set->count[buffer];
    std::sort(e, e + n, entry_cmp);
    u32 kept = 0;
    for (u32 i = 0; i < n; i++) {
        // Compacts in place: A, B, A as tracked sorts to A, A, B; the second A replaces the first,
        // and A, B remain with a count of 2.
        if (kept > 0 && e[kept - 1].address == e[i].address && e[kept - 1].kind == e[i].kind)
            e[kept - 1] = e[i];
        else
            e[kept++] = e[i];
    }
    set->count[buffer] = kept;
    set->sorted[buffer] = 1;
}

}  // namespace

u32 psx_motion_identity(u32 a, u32 b, u32 c)
{
    // This is 32-bit FNV-1a over the twelve bytes of the three words, low byte first, so the
    // result does not depend on the host's byte order. The order of the arguments matters.
    u32 h = 0x811C9DC5u;
    for (u32 word : {a, b, c})
        for (int i = 0; i < 4; i++) {
            h ^= (word >> (8 * i)) & 0xFF;
            h *= 16777619u;
        }
    return h;
}

PSXMotionSet* psx_motion_set_create(u32 capacity)
{
    if (capacity == 0)
        return nullptr;
    // Zeroed memory leaves both buffers invalid, so psx_motion_track refuses entries until
    // psx_motion_begin has run.
    auto* set = static_cast<PSXMotionSet*>(std::calloc(1, sizeof(PSXMotionSet)));
    if (!set)
        return nullptr;
    set->capacity = capacity;
    set->entries[0] = static_cast<PSXMotionEntry*>(std::calloc(capacity, sizeof(PSXMotionEntry)));
    set->entries[1] = static_cast<PSXMotionEntry*>(std::calloc(capacity, sizeof(PSXMotionEntry)));
    set->pairs = static_cast<PSXMotionPair*>(std::calloc(capacity, sizeof(PSXMotionPair)));
    if (!set->entries[0] || !set->entries[1] || !set->pairs) {
        // The pointers of failed allocations are null, which free accepts, so a half-built set can
        // be destroyed the same way.
        psx_motion_set_destroy(set);
        return nullptr;
    }
    return set;
}

void psx_motion_set_destroy(PSXMotionSet* set)
{
    if (!set)
        return;
    std::free(set->entries[0]);
    std::free(set->entries[1]);
    std::free(set->pairs);
    std::free(set);
}

void psx_motion_invalidate(PSXMotionSet* set)
{
    if (!set)
        return;
    // Forgets both frames but keeps the memory. Tracking is refused until the next begin, and that
    // frame finds no predecessor, so its entries stay unpaired.
    set->previous_valid = 0;
    set->valid[0] = set->valid[1] = 0;
    set->count[0] = set->count[1] = 0;
    set->pair_count = 0;
    set->gap = 0;
}

void psx_motion_begin(PSXMotionSet* set, s32 frame)
{
    if (!set)
        return;
    // Has to be read before the buffers swap, while `current` still names the frame that becomes
    // the previous one.
    set->previous_valid = set->valid[set->current];
    set->current ^= 1;
    const int c = set->current;
    set->count[c] = 0;
    set->frame[c] = frame;
    set->valid[c] = 1;
    set->sorted[c] = 0;
    // Pairs hold indices into the two buffers, which have just changed roles.
    set->pair_count = 0;
    set->gap = 0;
}

void psx_motion_read_matrix(u32 address, PSXMotionMatrix* out)
{
    std::memset(out, 0, sizeof *out);
    // The guest matrix has nine halves at offsets 0 to 17, two bytes skipped, then three words at
    // 20, 24 and 28.
    for (int i = 0; i < 9; i++)
        out->m[i] = static_cast<s16>(g_framegen_service_calls.guest_read_half(address + 2 * i));
    for (int i = 0; i < 3; i++)
        out->t[i] = static_cast<s32>(g_framegen_service_calls.guest_read_word(address + 20 + 4 * i));
}

void psx_motion_write_matrix(u32 address, const PSXMotionMatrix* matrix, int write_rotation)
{
    // The two bytes between rotation and translation are not written.
    if (write_rotation)
        for (int i = 0; i < 9; i++)
            g_framegen_service_calls.guest_write_half(address + 2 * i, static_cast<u16>(matrix->m[i]));
    for (int i = 0; i < 3; i++)
        g_framegen_service_calls.guest_write_word(address + 20 + 4 * i, static_cast<u32>(matrix->t[i]));
}

int psx_motion_track(PSXMotionSet* set, u32 kind, u32 address, u32 key)
{
    if (!set || kind < PSX_MOTION_MATRIX || kind > PSX_MOTION_ROTATION)
        return 0;
    const int c = set->current;
    // Refuses an entry before the first begin or when the buffer is full. Duplicates take up room
    // until psx_motion_prepare merges them.
    if (!set->valid[c] || set->count[c] >= set->capacity)
        return 0;
    PSXMotionEntry& e = set->entries[c][set->count[c]];
    std::memset(&e, 0, sizeof e);
    e.address = address;
    e.key = key;
    e.sequence = set->count[c];
    e.kind = static_cast<u8>(kind);
    // The value is taken from guest memory now, so the call belongs after the game has updated it
    // for this frame.
    read_value(kind, address, e.values);
    set->count[c]++;
    set->sorted[c] = 0;
    return 1;
}

u32 psx_motion_prepare(PSXMotionSet* set, const PSXMotionLimits* limits, PSXMotionStats* stats)
{
    PSXMotionStats s{};
    if (!set || !set->valid[set->current]) {
        if (stats)
            *stats = s;
        return 0;
    }
    const int c = set->current, p = c ^ 1;
    sort_and_merge(set, c);
    set->pair_count = 0;
    set->gap = 0;
    s.entries = set->count[c];
    // Unsigned, so a frame number that went backwards, such as 10 to 9, gives a huge gap and fails
    // the limit of 8 below.
    const u32 gap = static_cast<u32>(set->frame[c]) - static_cast<u32>(set->frame[p]);
    // Without a usable earlier frame nothing is paired, and the stored gap stays 0.
    if (!set->previous_valid || !set->valid[p] || gap == 0 || gap > 8) {
        s.unpaired = s.entries;
    } else {
        set->gap = gap;
        sort_and_merge(set, p);
        const PSXMotionLimits lim = limits ? *limits : PSXMotionLimits{0, 0};
        const PSXMotionEntry* prev = set->entries[p];
        const PSXMotionEntry* cur = set->entries[c];
        u32 j = 0;
        for (u32 i = 0; i < set->count[c]; i++) {
            // Both buffers share one order, so `j` only moves forward and one walk through both
            // finds the matches.
            while (j < set->count[p] && orders_before(prev[j], cur[i].address, cur[i].kind))
                j++;
            // The key must agree as well: the same address and kind under another key counts as a
            // different object and is not blended with the old one.
            if (j >= set->count[p] || prev[j].address != cur[i].address || prev[j].kind != cur[i].kind ||
                prev[j].key != cur[i].key) {
                s.unpaired++;
                continue;
            }
            // There is at most one pair per current entry, so the pairs fit in their array of
            // `capacity`.
            if (plausible(prev[j], cur[i], gap, lim))
                set->pairs[set->pair_count++] = {j, i};
            else
                s.rejected++;
        }
    }
    s.pairs = set->pair_count;
    s.gap = set->gap;
    if (stats)
        *stats = s;
    return set->pair_count;
}

void psx_motion_apply(PSXMotionSet* set, double phase)
{
    if (!set || set->pair_count == 0)
        return;
    const int c = set->current, p = c ^ 1;
    for (u32 i = 0; i < set->pair_count; i++) {
        // Blends from the tracked copies, not from guest memory, so applying several phases in
        // turn does not build up error. Entries without a pair are not written.
        const PSXMotionEntry& previous = set->entries[p][set->pairs[i].previous];
        const PSXMotionEntry& current = set->entries[c][set->pairs[i].current];
        s32 values[12];
        blend_entry(previous, current, phase, values);
        write_value(current.kind, current.address, values);
    }
}

int psx_motion_blend_at(PSXMotionSet* set, u32 kind, u32 address, double phase, PSXMotionValue* out)
{
    // The result is -1 when the value is not tracked, 0 for the tracked value unblended and 1 for
    // a blend.
    if (!set || !out || !set->valid[set->current])
        return -1;
    const int c = set->current, p = c ^ 1;
    const PSXMotionEntry* cur = set->entries[c];
    const u32 n = set->count[c];
    if (!set->sorted[c]) {
        // Before the sort no pairs can be looked up by index, so the entry tracked last is
        // searched from the end and given unblended.
        for (u32 i = n; i-- > 0;)
            if (cur[i].address == address && cur[i].kind == kind) {
                export_value(kind, cur[i].values, out);
                return 0;
            }
        return -1;
    }
    const PSXMotionEntry* at =
        std::partition_point(cur, cur + n, [&](const PSXMotionEntry& e) { return orders_before(e, address, kind); });
    if (at == cur + n || at->address != address || at->kind != kind)
        return -1;
    const u32 index = static_cast<u32>(at - cur);
    for (u32 i = 0; i < set->pair_count; i++)
        if (set->pairs[i].current == index) {
            s32 values[12];
            blend_entry(set->entries[p][set->pairs[i].previous], *at, phase, values);
            export_value(kind, values, out);
            return 1;
        }
    // Tracked but unpaired or rejected: the current frame's own value is given.
    export_value(kind, at->values, out);
    return 0;
}

int psx_motion_blend_matrix(const PSXMotionMatrix* from, const PSXMotionMatrix* to, double phase, double max_angle,
                            PSXMotionMatrix* out)
{
    if (!from || !to || !out)
        return 0;
    // Built in a local copy, so `out` may be the same matrix as `from` or `to`.
    PSXMotionMatrix result = *to;
    const bool blended = blend_rotation(from->m, to->m, phase, max_angle, result.m);
    // When the rotation could not be blended, the translation stays that of `to` as well, so the
    // two halves belong to the same moment.
    if (blended)
        for (int i = 0; i < 3; i++)
            result.t[i] = lerp_s32(from->t[i], to->t[i], phase);
    *out = result;
    return blended ? 1 : 0;
}

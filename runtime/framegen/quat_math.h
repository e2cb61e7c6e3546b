// Unit quaternions (w, x, y, z) and 3x3 rotations in doubles, row by row, with 1.0 as one: the blend of
// two rotations between frames and the head pose of a view both go through them. Inline arithmetic
// only, so that any file may use it without a link.
#pragma once

#include <cmath>

struct QuatD {
    double w, x, y, z;
};

inline double quat_dot(const QuatD& a, const QuatD& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

inline double quat_length_squared(const QuatD& q) { return quat_dot(q, q); }

// A zero quaternion stays zero: the caller decides what a rotation of no length means.
inline QuatD quat_normalized(const QuatD& q)
{
    const double length = std::sqrt(quat_length_squared(q));
    if (!(length > 0))
        return q;
    return {q.w / length, q.x / length, q.y / length, q.z / length};
}

inline QuatD quat_negated(const QuatD& q) { return {-q.w, -q.x, -q.y, -q.z}; }

inline QuatD quat_conjugate(const QuatD& q) { return {q.w, -q.x, -q.y, -q.z}; }

// a then b applied to a vector as a * v * conj(a) after b: the Hamilton product a b.
inline QuatD quat_multiply(const QuatD& a, const QuatD& b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// The unit quaternion of a proper rotation m (row by row). The branch follows the trace, else the largest
// diagonal element, so that the square root never takes a small or negative value.
inline QuatD quat_from_rotation(const double m[9])
{
    const double m00 = m[0], m01 = m[1], m02 = m[2];
    const double m10 = m[3], m11 = m[4], m12 = m[5];
    const double m20 = m[6], m21 = m[7], m22 = m[8];
    const double trace = m00 + m11 + m22;
    QuatD q;
    if (trace > 0) {
        const double s = 2 * std::sqrt(trace + 1);
        q = {s / 4, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = 2 * std::sqrt(1 + m00 - m11 - m22);
        q = {(m21 - m12) / s, s / 4, (m01 + m10) / s, (m02 + m20) / s};
    } else if (m11 > m22) {
        const double s = 2 * std::sqrt(1 + m11 - m00 - m22);
        q = {(m02 - m20) / s, (m01 + m10) / s, s / 4, (m12 + m21) / s};
    } else {
        const double s = 2 * std::sqrt(1 + m22 - m00 - m11);
        q = {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, s / 4};
    }
    return quat_normalized(q);
}

// The rotation of q, row by row. q is used as it is: a quaternion not of unit length also scales.
inline void quat_to_rotation(const QuatD& q, double m[9])
{
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - w * z);
    m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y);
    m[7] = 2 * (y * z + w * x);
    m[8] = 1 - 2 * (x * x + y * y);
}

// The spherical blend of two unit quaternions at t (0 gives a, 1 gives b), the shorter way round, not
// normalised again. theta_out, when given, receives the half angle between them.
inline QuatD quat_slerp(const QuatD& a, QuatD b, double t, double* theta_out = nullptr)
{
    double d = quat_dot(a, b);
    if (d < 0) {
        b = quat_negated(b);
        d = -d;
    }
    const double theta = std::acos(d < 1 ? d : 1);
    if (theta_out)
        *theta_out = theta;
    double wa = 1 - t, wb = t;
    if (theta > 1e-6) {
        const double s = std::sin(theta);
        wa = std::sin((1 - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    return {wa * a.w + wb * b.w, wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z};
}

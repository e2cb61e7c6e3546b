/*
 * Turns two tracked poses into the rotation and translation between them, in the console's axes,
 * and for a view also into a fixed-point projection. Both entry points check their input, build
 * matrices with pose_matrix and combine them in relative_rotation and relative_translation.
 * Results are gathered in locals and copied out last, so a return of 0 leaves the caller's output
 * untouched.
 */
#include "framegen/vr_pose.h"

#include <cmath>
#include <initializer_list>

#include "framegen/quat_math.h"

namespace {

// Two sign changes make a half turn about x, so a flipped rotation is still a rotation: (1, 2, -3)
// becomes (1, -2, 3).
constexpr double kFlip[3] = {1, -1, -1};  // tracking space (y up, z backwards) to the console's

// The rotation of an (x, y, z, w) quaternion, row by row; false when it is no rotation.
bool pose_matrix(const double q[4], double m[9])
{
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(q[i]))
            return false;
    const QuatD quat = {q[3], q[0], q[1], q[2]};
    const double length_squared = quat_length_squared(quat);
    // Small drift in length is normalized away below, but a zero quaternion must stop here because
    // it has no direction to normalize.
    if (!(length_squared >= 0.5 && length_squared <= 1.5))
        return false;
    quat_to_rotation(quat_normalized(quat), m);
    return true;
}

bool finite3(const double p[3]) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

bool scale_ok(double scale) { return std::isfinite(scale) && scale >= 1 && scale <= 65536; }

// S aᵀ b S, with S the axis flip.
void relative_rotation(const double a[9], const double b[9], double out[9])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            double sum = 0;
            // Stepping k down column i of a reads its transpose, which for a rotation is its
            // inverse.
            for (int k = 0; k < 3; k++)
                sum += a[k * 3 + i] * b[k * 3 + j];
            out[i * 3 + j] = kFlip[i] * sum * kFlip[j];
        }
}

// S aᵀ d x scale; false when a component is not finite or beyond 65536.
bool relative_translation(const double a[9], const double d[3], double scale, double out[3])
{
    for (int i = 0; i < 3; i++) {
        double sum = 0;
        for (int k = 0; k < 3; k++)
            sum += a[k * 3 + i] * d[k];
        out[i] = kFlip[i] * sum * scale;
        // The bound also keeps the later rounding to i32 in range.
        if (!std::isfinite(out[i]) || std::fabs(out[i]) > 65536)
            return false;
    }
    return true;
}

i32 round_i32(double v) { return static_cast<i32>(std::round(v)); }

}  // namespace

int vr_pose_to_view(const double reference_q[4], const double reference_p[3], const double pose_q[4],
                    const double pose_p[3], const double fov[4], double scale, int width, int height, VrPoseView* out)
{
    double r1[9], r2[9];
    if (!out || !reference_q || !reference_p || !pose_q || !pose_p || !fov || !pose_matrix(reference_q, r1) ||
        !pose_matrix(pose_q, r2))
        return 0;
    if (height <= 0 || height > 512 || width <= 0 || width > 1024 || !scale_ok(scale) || !finite3(reference_p) ||
        !finite3(pose_p))
        return 0;
    // The limit lies just under a quarter turn (about 1.5708), where the tangent runs off to
    // infinity.
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(fov[i]) || !(std::fabs(fov[i]) < 1.56))
            return 0;
    const double tl = std::tan(fov[0]), tr = std::tan(fov[1]), tu = std::tan(fov[2]), td = std::tan(fov[3]);
    // Rejects reversed or nearly closed angles, which would make the divisions below blow up or
    // change sign.
    if (!(tr - tl > 0.05) || !(tu - td > 0.05))
        return 0;

    VrPoseView v{};
    relative_rotation(r1, r2, v.rotation_d);
    const double d[3] = {pose_p[0] - reference_p[0], pose_p[1] - reference_p[1], pose_p[2] - reference_p[2]};
    if (!relative_translation(r1, d, scale, v.translation_d))
        return 0;
    // Focal lengths are pixels per unit of tangent, and centres are offsets from the middle of the
    // image. With tangents -1 and 0.6 over 320 pixels, focal_x is 200 and centre_x is 200 - 160 =
    // 40.
    const double focal_x = width / (tr - tl), focal_y = height / (tu - td);
    const double centre_x = -tl * focal_x - width / 2.0, centre_y = tu * focal_y - height / 2.0;
    // 32767 * 65536 is 2147418112, which still fits an i32 in the 16.16 conversion below.
    for (double p : {focal_x, focal_y, centre_x, centre_y})
        if (!std::isfinite(p) || std::fabs(p) > 32767)
            return 0;
    // 4096 stands for 1.0, so an entry of 0.5 becomes 2048.
    for (int i = 0; i < 9; i++)
        v.rotation[i] = round_i32(v.rotation_d[i] * 4096);
    for (int i = 0; i < 3; i++)
        v.translation[i] = round_i32(v.translation_d[i]);
    v.focal_x = round_i32(focal_x * 65536);
    v.focal_y = round_i32(focal_y * 65536);
    v.centre_x = round_i32(centre_x * 65536);
    v.centre_y = round_i32(centre_y * 65536);
    v.size = sizeof(VrPoseView);
    v.valid = 1;
    v.projection_valid = 1;
    *out = v;
    return 1;
}

int vr_pose_to_transform(const double first_q[4], const double first_p[3], const double second_q[4],
                         const double second_p[3], double scale, VrPoseTransform* out, double out_t[3])
{
    double r1[9], r2[9];
    if (!out || !out_t || !first_q || !first_p || !second_q || !second_p || !pose_matrix(first_q, r1) ||
        !pose_matrix(second_q, r2) || !scale_ok(scale) || !finite3(first_p) || !finite3(second_p))
        return 0;
    double rotation[9], t[3];
    // With second as the base, the result carries points from first's frame into second's, as
    // vr_pose_to_view does from the pose to the reference.
    relative_rotation(r2, r1, rotation);
    const double d[3] = {first_p[0] - second_p[0], first_p[1] - second_p[1], first_p[2] - second_p[2]};
    if (!relative_translation(r2, d, scale, t))
        return 0;
    for (int i = 0; i < 9; i++)
        out->rotation[i] = rotation[i];
    for (int i = 0; i < 3; i++)
        out_t[i] = t[i];
    return 1;
}

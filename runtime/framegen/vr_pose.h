// Head poses as a headset reports them (a unit quaternion x, y, z, w and a position in metres, in the
// tracking space: y up, z backwards) turned into the console's view (y down, z forwards, fixed point)
// or into a relative transform in doubles. Pure arithmetic; nothing here talks to a headset.
#pragma once

#include "psx_types.h"

struct VrPoseView {
    u32 size;                // 176
    i32 rotation[9];         // row by row, 4096 = 1.0
    i32 translation[3];      // guest units
    i32 valid;               // 1
    i32 zero;                // 0
    i32 focal_x, focal_y;    // pixels, 16.16
    i32 centre_x, centre_y;  // offsets of the projection centre from the image centre, pixels, 16.16
    i32 projection_valid;    // 1
    double rotation_d[9];    // the same, unrounded
    double translation_d[3];
};
static_assert(sizeof(VrPoseView) == 176, "the view record is 176 bytes");

struct VrPoseTransform {
    double rotation[9];  // row by row
};

// The pose relative to the reference as the console's view: fov is left, right, up, down in radians,
// scale guest units a metre (1 to 65536), width and height the image's (at most 1024 x 512). 1, or 0
// with out untouched when a quaternion is no rotation (squared length outside 0.5..1.5), a value is not
// finite, a field-of-view angle reaches 1.56 radians or spans too little, or a result is out of range.
int vr_pose_to_view(const double reference_q[4], const double reference_p[3], const double pose_q[4],
                    const double pose_p[3], const double fov[4], double scale, int width, int height, VrPoseView* out);
// The first pose seen from the second, in the console's axes: rotation into out, translation (guest
// units) into out_t. 1, or 0 on the same checks.
int vr_pose_to_transform(const double first_q[4], const double first_p[3], const double second_q[4],
                         const double second_p[3], double scale, VrPoseTransform* out, double out_t[3]);

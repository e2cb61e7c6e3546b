// Head poses into the console's view: the tracking space's axes flipped into the console's, the
// projection from the field of view, and every input that is no pose refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "framegen/vr_pose.h"

namespace KV_TEST_FILE {

// Feeds hand-made poses to the two conversions and compares the results with values worked out by
// hand. A pose is a quaternion, with its real part last, and a position in metres, and both
// conversions take two poses and a scale in console units per metre. One gives a fixed-point view
// with a projection, the other a floating-point transform. Refusals return 0, and for the view the
// record is also checked to be left as it was.
const double kIdentity[4] = {0, 0, 0, 1};
const double kOrigin[3] = {0, 0, 0};
// The angles are in radians from straight ahead, and those to the left and down are negative.
const double kSymmetric[4] = {-0.7, 0.7, 0.6, -0.6};  // left, right, up, down

TEST(VrPoseView, TheReferenceItselfIsTheIdentityViewCentred)
{
    VrPoseView v;
    ASSERT_EQ(vr_pose_to_view(kIdentity, kOrigin, kIdentity, kOrigin, kSymmetric, 100, 640, 480, &v), 1);
    EXPECT_EQ(v.size, 176u);
    EXPECT_EQ(v.valid, 1);
    EXPECT_EQ(v.projection_valid, 1);
    // 4096 stands for 1.0 in the rotation, so this is the identity matrix.
    const i32 identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(v.rotation[i], identity[i]) << i;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(v.translation[i], 0);
    EXPECT_EQ(v.centre_x, 0);
    EXPECT_EQ(v.centre_y, 0);
    // The focal length is in pixels with 16 fraction bits: 640 / (2 x tan 0.7) is about 379.9,
    // times 65536.
    EXPECT_EQ(v.focal_x, static_cast<i32>(std::round(640 / (2 * std::tan(0.7)) * 65536)));
}

// A head turned a quarter to the left (about the tracking space's up axis) and raised a metre: in the
// console's axes, y down and z forwards.
TEST(VrPoseView, TurnsAndMovesInTheConsolesAxes)
{
    // A quaternion holds the sine and cosine of half the angle. For a quarter turn both are those
    // of 45 degrees, the square root of 0.5.
    const double s = std::sqrt(0.5);
    const double turned[4] = {0, s, 0, s};
    const double raised[3] = {0, 1, 0};
    VrPoseView v;
    ASSERT_EQ(vr_pose_to_view(kIdentity, kOrigin, turned, raised, kSymmetric, 100, 640, 480, &v), 1);
    // Read by rows, the third column is where the head's forward axis points: (-1, 0, 0), which is
    // left on the console.
    const i32 want[9] = {0, 0, -4096, 0, 4096, 0, 4096, 0, 0};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(v.rotation[i], want[i]) << i;
    EXPECT_EQ(v.translation[0], 0);
    EXPECT_EQ(v.translation[1], -100) << "up in the headset is y negative on the console";
    EXPECT_EQ(v.translation[2], 0);

    // The tangents of 0.4 and 0.6 are about 0.42 and 0.68, so straight ahead falls at 0.38 of the
    // width, left of the middle. centre_x is measured from the middle and turns negative.
    const double wider_right[4] = {-0.4, 0.6, 0.6, -0.6};
    ASSERT_EQ(vr_pose_to_view(kIdentity, kOrigin, kIdentity, kOrigin, wider_right, 100, 640, 480, &v), 1);
    EXPECT_LT(v.centre_x, 0) << "the centre moves towards the narrower side";
}

TEST(VrPoseView, WhatIsNoPoseIsRefusedAndLeavesTheRecord)
{
    const double short_q[4] = {0, 0, 0, std::sqrt(0.4)};
    const double nan_q[4] = {0, NAN, 0, 1};
    // 700 metres at 100 units each are 70000 units, beyond the limit of 65536.
    const double far[3] = {700, 0, 0};
    // 1.56 is still just below a right angle, about 1.571, so the tangent is finite but huge.
    const double wide_fov[4] = {-1.56, 0.7, 0.6, -0.6};
    const double narrow_fov[4] = {0.01, 0.02, 0.6, -0.6};
    struct Case {
        const char* rule;
        const double* q;
        const double* p;
        const double* fov;
        double scale;
        int w, h;
    } cases[] = {
        {"a quaternion of squared length 0.4", short_q, kOrigin, kSymmetric, 100, 640, 480},
        {"a quaternion that is not a number", nan_q, kOrigin, kSymmetric, 100, 640, 480},
        {"a field-of-view angle of 1.56", kIdentity, kOrigin, wide_fov, 100, 640, 480},
        {"a field of view too narrow", kIdentity, kOrigin, narrow_fov, 100, 640, 480},
        {"a scale of 0.5", kIdentity, kOrigin, kSymmetric, 0.5, 640, 480},
        {"a scale beyond 65536", kIdentity, kOrigin, kSymmetric, 65537, 640, 480},
        {"a translation beyond 65536 units", kIdentity, far, kSymmetric, 100, 640, 480},
        {"an image 1025 wide", kIdentity, kOrigin, kSymmetric, 100, 1025, 480},
        {"an image 513 high", kIdentity, kOrigin, kSymmetric, 100, 640, 513},
        {"an image of no height", kIdentity, kOrigin, kSymmetric, 100, 640, 0},
    };
    for (const Case& c : cases) {
        VrPoseView v;
        // The pattern makes the size read 0x5A5A5A5A, a value that a filled record, with its size
        // of 176, can't have.
        std::memset(&v, 0x5A, sizeof v);
        EXPECT_EQ(vr_pose_to_view(kIdentity, kOrigin, c.q, c.p, c.fov, c.scale, c.w, c.h, &v), 0) << c.rule;
        EXPECT_EQ(v.size, 0x5A5A5A5Au) << c.rule << ": untouched";
    }
    VrPoseView v;
    EXPECT_EQ(vr_pose_to_view(kIdentity, kOrigin, kIdentity, kOrigin, kSymmetric, 100, 1024, 512, &v), 1)
        << "1024 x 512 is the largest image";
    EXPECT_EQ(vr_pose_to_view(kIdentity, kOrigin, kIdentity, kOrigin, kSymmetric, 100, 640, 480, nullptr), 0);
}

TEST(VrPoseTransform, IsTheFirstPoseSeenFromTheSecond)
{
    const double s = std::sqrt(0.5);
    const double turned[4] = {0, s, 0, s};
    const double ahead[3] = {0, 0, -2};  // two metres in front, in the tracking space
    VrPoseTransform t;
    double v[3];
    ASSERT_EQ(vr_pose_to_transform(kIdentity, kOrigin, kIdentity, kOrigin, 10, &t, v), 1);
    // Indices 0, 4 and 8 are the diagonal of the 3 x 3 matrix. Here 1.0 is a plain double, not
    // 4096.
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(t.rotation[i], i % 4 == 0 ? 1.0 : 0.0) << i;
    // The viewer is the second pose, so the turn is undone, and element 2 is positive where the
    // view above had -4096. The point two metres ahead ends up two metres to the right, 20 units
    // at a scale of 10.
    ASSERT_EQ(vr_pose_to_transform(kIdentity, ahead, turned, kOrigin, 10, &t, v), 1);
    EXPECT_NEAR(t.rotation[2], 1, 1e-12) << "the inverse of the turn";
    EXPECT_NEAR(t.rotation[6], -1, 1e-12);
    // Two metres ahead of the origin lie to the right of a viewer turned a quarter to the left.
    EXPECT_NEAR(v[0], 20, 1e-9);
    EXPECT_NEAR(v[1], 0, 1e-9);
    EXPECT_NEAR(v[2], 0, 1e-9);
    const double short_q[4] = {0, 0, 0, std::sqrt(0.4)};
    EXPECT_EQ(vr_pose_to_transform(short_q, kOrigin, kIdentity, kOrigin, 10, &t, v), 0);
    EXPECT_EQ(vr_pose_to_transform(kIdentity, kOrigin, kIdentity, kOrigin, 0.5, &t, v), 0);
    EXPECT_EQ(vr_pose_to_transform(kIdentity, kOrigin, kIdentity, kOrigin, 10, &t, nullptr), 0);
}

}  // namespace KV_TEST_FILE

// The camera fit and placement on synthetic meshes: a known motion is recovered (also with a fifth of the
// pairs broken), the verdicts name why a fit fails, identity pairing refuses an ambiguous partner, a big
// failing view vetoes the fit while a small one does not, placement moves camera vertices by the share
// asked and clamps depths that would pass the camera, and the HUD interpolation's limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "framegen/fg_camera.h"

namespace KV_TEST_FILE {

// Projection distance given to every synthetic vertex: x = 100 at depth 512 lands at screen x =
// 100 * 256 / 512 = 50.
constexpr float kH = 256.0f;

// Double precision, so a motion is computed exactly enough and rounding to float happens just
// once, when sourced() stores the result.
struct Vec {
    double x, y, z;
};

using Motion = std::function<Vec(const Vec&)>;

// A triangle of three sourced vertices; the screen follows the view through H / z.
FgPrim sourced(const Vec v[3], const u32 id[3], u32 view_key, float box_x2 = 319)
{
    FgPrim p{};
    p.view_key = view_key;
    // Every triangle gets the same hash, so the hash cannot tell two of them apart; the vertex
    // identities have to do it.
    p.hash = 0x55;
    p.box[0] = 0, p.box[1] = 0, p.box[2] = box_x2, p.box[3] = 239;
    for (int k = 0; k < 3; ++k) {
        p.id[k] = id[k];
        p.view[3 * k] = static_cast<float>(v[k].x);
        p.view[3 * k + 1] = static_cast<float>(v[k].y);
        p.view[3 * k + 2] = static_cast<float>(v[k].z);
        p.h[k] = kH;
        // The division is done in double and needs a depth other than zero. A negative depth is
        // accepted and simply mirrors the screen position, which the clamping test relies on.
        p.sx[k] = static_cast<float>(v[k].x * kH / v[k].z);
        p.sy[k] = static_cast<float>(v[k].y * kH / v[k].z);
    }
    return p;
}

// A mesh of `count` triangles with distinct vertices spread over depths 600 to 1400, each vertex with its
// own identity from `first_id`; `move` gives the other frame's vertex.
struct MeshPair {
    std::vector<FgPrim> first, other;
};

// Both frames get the same identities and view key, so each vertex has exactly one partner and
// `move` maps the first frame onto the other. 40 triangles give 120 vertices with the identities
// first_id to first_id + 119.
MeshPair mesh(int count, u32 first_id, u32 view_key, const Motion& move)
{
    MeshPair m;
    for (int i = 0; i < count; ++i) {
        Vec a[3], b[3];
        u32 id[3];
        for (int k = 0; k < 3; ++k) {
            const int n = 3 * i + k;
            // The multipliers share no factor with their moduli, so x, y and z repeat only after
            // 600, 400 and 800 vertices. Vertex 7 gets x = -300 + 259 = -41, y = -200 + 371 = 171
            // and z = 600 + 497 = 1097.
            a[k] = {-300.0 + (n * 37 % 600), -200.0 + (n * 53 % 400), 600.0 + (n * 71 % 800)};
            b[k] = move(a[k]);
            // Callers start at 1 or higher, because an identity of 0 counts as a vertex without a
            // source.
            id[k] = first_id + static_cast<u32>(n);
        }
        m.first.push_back(sourced(a, id, view_key));
        m.other.push_back(sourced(b, id, view_key));
    }
    return m;
}

// The list only borrows the vector's storage. Build it after the last push_back, since a
// reallocation would leave its pointer dangling, and leave the freeing to the vector.
FgPrimList as_list(std::vector<FgPrim>& v) { return FgPrimList{v.data(), static_cast<u32>(v.size()), 0}; }

// What one fit produces. The classes hold three entries for each triangle of the other frame, and
// placement needs them together with the fit.
struct FitRun {
    int result;
    FgFit fit;
    std::vector<FgVertexClass> classes;
};

FitRun run_fit(std::vector<FgPrim>& first, std::vector<FgPrim>& other)
{
    FgCamParams params;
    fg_cam_defaults(&params);
    FitRun r{};
    // The one extra entry keeps data() a real pointer when the other frame has no triangles at
    // all.
    r.classes.resize(3 * other.size() + 1);
    FgPrimList a = as_list(first), b = as_list(other);
    r.result = fg_cam_fit(&a, &b, &params, &r.fit, r.classes.data());
    return r;
}

// A positive angle turns +z towards +x: (0, 0, 1) at 0.1 rad becomes about (0.0998, 0, 0.995).
// This sign is what makes the expected quaternion axis +y.
Vec rotate_y(const Vec& p, double angle)
{
    return {std::cos(angle) * p.x + std::sin(angle) * p.z, p.y, -std::sin(angle) * p.x + std::cos(angle) * p.z};
}

// 0.1 rad about y, then (3, -2, 10).
Vec turn_and_move(const Vec& p)
{
    // The rotation comes first, so the fitted translation is (3, -2, 10) as written; the other
    // order would turn the shift as well.
    const Vec r = rotate_y(p, 0.1);
    return {r.x + 3, r.y - 2, r.z + 10};
}

TEST(FgCamFit, RecoversKnownMotions)
{
    struct Case {
        const char* name;
        Motion move;
        double angle;  // about y
        Vec t;
        bool outliers;
    } cases[] = {
        {"pure translation",
         [](const Vec& p) {
             return Vec{p.x, p.y, p.z + 5};
         },
         0.0,
         {0, 0, 5},
         false},
        {"turn and move", turn_and_move, 0.1, {3, -2, 10}, false},
        {"turn and move, a fifth broken", turn_and_move, 0.1, {3, -2, 10}, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshPair m = mesh(40, 1, 0x77, c.move);
        // Every fifth triangle is broken: 8 of 40, or 24 of 120 vertices. Their identities still
        // match, so the pair count stays at 120 while the inliers drop to 96.
        if (c.outliers)
            for (size_t i = 0; i < m.other.size(); i += 5)
                for (int k = 0; k < 3; ++k)
                    m.other[i].view[3 * k] += 150.0f;  // moved as if they belonged to something else
        FitRun r = run_fit(m.first, m.other);
        ASSERT_EQ(r.result, 1) << r.fit.reason;
        ASSERT_EQ(r.fit.views, 1u);
        const FgFitView& v = r.fit.view[0];
        EXPECT_EQ(v.valid, 1u);
        EXPECT_EQ(v.pairs, 120u);
        EXPECT_EQ(v.inliers, c.outliers ? 96u : 120u);
        // Bounds: the rotation within 1e-4 rad of the truth, the translation within 0.05 units.
        const double angle = 2 * std::acos(std::min(std::fabs(v.q[0]), 1.0));
        // q is stored with its scalar part first, so 0.1 rad gives q[0] = cos(0.05), about
        // 0.99875. The min above keeps rounding past 1 from turning acos into NaN.
        EXPECT_NEAR(angle, c.angle, 1e-4);
        // Without rotation the sine would be about zero and the axis undefined, so the axis is
        // checked only for the turning cases.
        if (c.angle > 0) {
            EXPECT_NEAR(v.q[2] / std::sin(angle / 2), 1.0, 1e-3);  // about +y
        }
        EXPECT_NEAR(v.t[0], c.t.x, 0.05);
        EXPECT_NEAR(v.t[1], c.t.y, 0.05);
        EXPECT_NEAR(v.t[2], c.t.z, 0.05);
        // q and -q describe the same rotation; the fit has to return the one with a scalar part
        // that is not negative.
        EXPECT_GE(v.q[0], 0.0);
        if (c.angle == 0) {
            EXPECT_NEAR(v.q[0], 1.0, 1e-9);
            EXPECT_NEAR(v.q[1], 0.0, 1e-9);
        }
        // The four class counters split the vertices between them: each of the 120 is counted
        // exactly once, outliers included.
        EXPECT_EQ(r.fit.camera + r.fit.object + r.fit.neighbour + r.fit.unchanged, 120u);
        // The sampling is seeded: a second run gives the same motion exactly.
        FitRun again = run_fit(m.first, m.other);
        EXPECT_EQ(std::memcmp(again.fit.view[0].q, v.q, sizeof v.q), 0);
    }
}

TEST(FgCamPlace, HalfPhaseMovesCameraVerticesByHalfTheTranslation)
{
    MeshPair m = mesh(40, 1, 0x77, [](const Vec& p) { return Vec{p.x, p.y, p.z + 5}; });
    FitRun r = run_fit(m.first, m.other);
    ASSERT_EQ(r.result, 1);
    // The loop below expects the camera motion on each vertex, so no vertex may have landed in
    // another class.
    ASSERT_EQ(r.fit.camera, 120u);
    std::vector<float> sx(120), sy(120);
    FgPrimList other = as_list(m.other);
    float gaps[16];
    fg_cam_place(&other, &r.fit, r.classes.data(), 0.5, sx.data(), sy.data(), gaps);
    EXPECT_EQ(r.fit.clamped, 0u);
    for (size_t i = 0; i < m.other.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const FgPrim& p = m.other[i];
            // Phase 0.5 takes back half of the 5 units travelled, so a vertex now at depth 1005 is
            // projected from 1002.5.
            const double x = p.view[3 * k], y = p.view[3 * k + 1], z = p.view[3 * k + 2] - 2.5;
            EXPECT_NEAR(sx[3 * i + k], x * kH / z, 1e-3);
            EXPECT_NEAR(sy[3 * i + k], y * kH / z, 1e-3);
        }
    // At phase 1 nothing moves.
    fg_cam_place(&other, &r.fit, r.classes.data(), 1.0, sx.data(), sy.data(), nullptr);
    // Index 7 is triangle 2, vertex 1, since 7 = 3 * 2 + 1. The comparison is exact: phase 1 must
    // return the stored screen position without a rounding error.
    EXPECT_EQ(sx[7], m.other[2].sx[1]);
}

TEST(FgCamPlace, DepthThatWouldPassTheCameraIsClampedAndCounted)
{
    // The camera moved 400 units forward; one triangle sits 210 units in front of it, so half way back it
    // would be at 10, below max(0.25 * 210, 16).
    auto move = [](const Vec& p) { return Vec{p.x, p.y, p.z + 400}; };
    MeshPair m = mesh(40, 1, 0x77, move);
    // Behind the camera in the first frame, at depth 210 in the other. The identities from 900 lie
    // clear of the mesh's 1 to 120.
    const Vec near_first[3] = {{0, 0, -190}, {10, 0, -190}, {0, 10, -190}};
    Vec near_other[3];
    for (int k = 0; k < 3; ++k)
        near_other[k] = move(near_first[k]);
    const u32 ids[3] = {900, 901, 902};
    m.first.push_back(sourced(near_first, ids, 0x77));
    m.other.push_back(sourced(near_other, ids, 0x77));
    FitRun r = run_fit(m.first, m.other);
    ASSERT_EQ(r.result, 1) << r.fit.reason;
    std::vector<float> sx(3 * m.other.size()), sy(3 * m.other.size());
    FgPrimList other = as_list(m.other);
    fg_cam_place(&other, &r.fit, r.classes.data(), 0.5, sx.data(), sy.data(), nullptr);
    // Only the near triangle's three vertices count. The mesh lies at depth 1000 or more in the
    // other frame, and going back 200 leaves it far above a quarter of its depth.
    EXPECT_EQ(r.fit.clamped, 3u);
}

TEST(FgCamFit, VerdictsNameWhyAFitFails)
{
    std::vector<FgPrim> none;
    FitRun empty = run_fit(none, none);
    EXPECT_EQ(empty.result, 0);
    EXPECT_STREQ(empty.fit.reason, "no projections");

    // The geometry is fine and does not move. Wiping the identities on one side alone is enough to
    // get the same verdict as empty lists.
    MeshPair flat = mesh(30, 1, 0x77, [](const Vec& p) { return p; });
    for (FgPrim& p : flat.other)
        std::memset(p.id, 0, sizeof p.id);
    FitRun unsourced = run_fit(flat.first, flat.other);
    EXPECT_EQ(unsourced.result, 0);
    EXPECT_STREQ(unsourced.fit.reason, "no projections");

    std::vector<FgPrim> first, other;
    // Steps of 1000 keep the identities of the views apart (1 to 6, 1001 to 1006 and so on), so
    // the number of view keys is what fails here.
    for (u32 view = 0; view < 5; ++view) {
        MeshPair m = mesh(2, 1000 * view + 1, 0x100 + view, [](const Vec& p) { return p; });
        first.insert(first.end(), m.first.begin(), m.first.end());
        other.insert(other.end(), m.other.begin(), m.other.end());
    }
    FitRun five = run_fit(first, other);
    EXPECT_EQ(five.result, 0);
    EXPECT_STREQ(five.fit.reason, "too many views");

    // 0.5 rad is refused although every vertex has its partner; the 0.1 rad of the earlier test
    // passes.
    MeshPair far = mesh(40, 1, 0x77, [](const Vec& p) { return rotate_y(p, 0.5); });
    FitRun turned = run_fit(far.first, far.other);
    EXPECT_EQ(turned.result, 0);
    EXPECT_STREQ(turned.fit.reason, "camera turned too far");
    // A failed fit must leave no vertex marked as moving. The loop also covers the spare entry
    // that run_fit adds.
    for (const FgVertexClass& c : turned.classes)
        EXPECT_EQ(c.cls, FG_CLASS_UNCHANGED);
}

TEST(FgCamFit, AmbiguousPartnerIsNotPaired)
{
    // One vertex of the other frame, two of the first with its identity at distances 1.0 and d.
    struct Case {
        double second;
        u32 pairs;
    } cases[] = {{1.9, 0}, {2.0, 1}};
    for (const Case& c : cases) {
        const Vec o[3] = {{0, 0, 100}, {50, 0, 100}, {0, 50, 100}};
        const Vec f1[3] = {{1, 0, 100}, {500, 0, 100}, {0, 500, 100}};
        const Vec f2[3] = {{-c.second, 0, 100}, {600, 0, 100}, {0, 600, 100}};
        // Only identity 7 occurs in both frames, so the pair count can be 0 or 1 and nothing else
        // affects it.
        const u32 ids_o[3] = {7, 8, 9}, ids_f1[3] = {7, 20, 21}, ids_f2[3] = {7, 22, 23};
        std::vector<FgPrim> first = {sourced(f1, ids_f1, 1), sourced(f2, ids_f2, 1)};
        std::vector<FgPrim> other = {sourced(o, ids_o, 1)};
        FitRun r = run_fit(first, other);
        EXPECT_EQ(r.fit.view[0].pairs, c.pairs) << c.second;
        // A single pair is still too few for a motion, so both cases end with the same reason.
        EXPECT_STREQ(r.fit.view[0].reason, "few pairs");
    }
}

TEST(FgCamFit, FailingViewVetoesTheFitOnlyWhenItIsBig)
{
    struct Case {
        int failing_prims;
        int result;
    } cases[] = {{30, 0}, {10, 1}};
    for (const Case& c : cases) {
        MeshPair good = mesh(40, 1, 0x77, [](const Vec& p) { return Vec{p.x + 1, p.y, p.z}; });
        // The second view's identities have no partner in the first frame.
        MeshPair lonely = mesh(c.failing_prims, 5000, 0x88, [](const Vec& p) { return p; });
        // The second view is added to the other frame alone and after the good one, which is why
        // it is expected at index 1.
        good.other.insert(good.other.end(), lonely.other.begin(), lonely.other.end());
        FitRun r = run_fit(good.first, good.other);
        SCOPED_TRACE(c.failing_prims);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.fit.views, 2u);
        EXPECT_STREQ(r.fit.view[1].reason, "few pairs");
        // On a veto the view's own reason becomes the reason of the whole fit; otherwise the good
        // view keeps all of its 120 camera vertices.
        if (c.result == 0) {
            EXPECT_STREQ(r.fit.reason, "few pairs");
        } else {
            EXPECT_EQ(r.fit.camera, 120u);
        }
    }
}

TEST(FgViewAffine, BadViewIndexWritesNothing)
{
    MeshPair m = mesh(40, 1, 0x77, [](const Vec& p) { return Vec{p.x, p.y, p.z + 5}; });
    FitRun r = run_fit(m.first, m.other);
    ASSERT_EQ(r.result, 1);
    float mat[9] = {}, t[3] = {42, 42, 42};
    // The view count is one past the last valid index. The 42s show that neither this call nor the
    // one with a null fit touches the output.
    EXPECT_EQ(fg_view_affine(&r.fit, static_cast<int>(r.fit.views), 0.5, mat, t), 0);
    EXPECT_EQ(fg_view_affine_older(nullptr, 0, 0.5, mat, t), 0);
    EXPECT_EQ(t[0], 42.0f);
    // The affine form agrees with placement: p - t + 0.5 t.
    ASSERT_EQ(fg_view_affine(&r.fit, 0, 0.5, mat, t), 1);
    EXPECT_NEAR(mat[0], 1.0f, 1e-6);
    EXPECT_NEAR(t[2], -2.5f, 1e-3);
    // The older frame's vertices go forward by half of the 5 units, the newer ones back by half,
    // so both meet at the same place.
    ASSERT_EQ(fg_view_affine_older(&r.fit, 0, 0.5, mat, t), 1);
    EXPECT_NEAR(t[2], 2.5f, 1e-3);
}

// A screen-only triangle: identities and view positions stay zero, leaving the hash and the screen
// position to match by.
FgPrim flat(u32 hash, float x)
{
    FgPrim p{};
    p.hash = hash;
    p.view_key = 3;
    for (int k = 0; k < 3; ++k)
        p.sx[k] = x + k, p.sy[k] = 10.0f + k;
    return p;
}

TEST(FgHudLerp, EndsOfThePhaseAndTheCandidateLimit)
{
    // The true partner comes eighth or ninth in the list. It is found as the eighth and no longer
    // as the ninth.
    for (int others : {7, 8}) {
        std::vector<FgPrim> a = {flat(0xAA, 100)}, b;
        for (int i = 0; i < others; ++i)
            b.push_back(flat(0xB0 + i, 0));
        b.push_back(flat(0xAA, 104));
        FgPrimList la = as_list(a), lb = as_list(b);
        for (double phase : {0.0, 1.0, 0.5}) {
            // The 1s reveal whether anything was written: without a match, or at either end of the
            // phase, the output must stay untouched.
            float sx[3] = {1, 1, 1}, sy[3] = {1, 1, 1};
            fg_hud_lerp(&la, &lb, phase, sx, sy, 8.0f);
            // The partner moved 4, within the tolerance of 8, so half way is (100 + 104) / 2 =
            // 102.
            const bool moves = phase == 0.5 && others == 7;
            SCOPED_TRACE(testing::Message() << others << " candidates first, phase " << phase);
            EXPECT_EQ(sx[0], moves ? 102.0f : 1.0f);
        }
    }
    // Moved by more than the tolerance: A keeps its place.
    std::vector<FgPrim> a = {flat(0xAA, 100)}, b = {flat(0xAA, 120)};
    FgPrimList la = as_list(a), lb = as_list(b);
    float sx[3] = {1, 1, 1}, sy[3] = {1, 1, 1};
    fg_hud_lerp(&la, &lb, 0.5, sx, sy, 8.0f);
    EXPECT_EQ(sx[0], 1.0f);
    u8 flags[1];
    // The same move of 20 that was too far for a tolerance of 8 matches with 32.
    fg_hud_match(&la, &lb, 32.0f, flags);
    EXPECT_EQ(flags[0], 1);
}

TEST(FgSourceVertex, OrderAndGatherDropExactDuplicates)
{
    const FgSourceVertex a{1, 0, 0, 0, 1}, b{1, 0, 0, 1, 1}, n{1, std::nanf(""), 0, 0, 1}, c{2, -5, 0, 0, 1};
    // The identity decides first, so c follows b despite its smaller x. NaN needs a fixed place
    // after the numbers, because a sort with an inconsistent order has no defined result.
    EXPECT_LT(src_cmp(a, b), 0);
    EXPECT_GT(src_cmp(n, a), 0);
    EXPECT_LT(src_cmp(b, c), 0);
    EXPECT_EQ(src_cmp(a, a), 0);
    const Vec v[3] = {{0, 0, 10}, {0, 0, 10}, {1, 0, 10}};
    const u32 ids[3] = {5, 5, 4};
    std::vector<FgPrim> prims = {sourced(v, ids, 9), sourced(v, ids, 9), sourced(v, ids, 10)};
    FgPrimList list = as_list(prims);
    FgSourceVertex out[9];
    // Nine vertices go in but only two differ: identity 5 at (0, 0, 10) and identity 4 at (1, 0,
    // 10). They come out sorted by identity, not in the order met.
    ASSERT_EQ(gather(&list, 9, out), 2);
    EXPECT_EQ(out[0].id, 4u);
    EXPECT_EQ(out[1].id, 5u);
}

}  // namespace KV_TEST_FILE

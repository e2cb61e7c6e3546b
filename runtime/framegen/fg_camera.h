// The camera fit between two captured frames and the placement of their vertices at a phase between
// them. Per drawing area (a view) one rigid motion is found by seeded random sampling over vertex pairs
// matched by their 3D source identity, refined by least squares; each vertex is then classed as moving
// with the camera, as an object of its own, with its neighbours, or not at all. Flat 2D elements (the
// game's HUD) are interpolated by matching their keys. Runs on the render thread; pure arithmetic.
//
// The motion of a view maps a vertex of the first list to the matching one of the other list:
// p_other = R * p_first + t.
#pragma once

#include "framegen/fg_capture.h"
#include "psx_types.h"

// The unit of matching.
struct FgSourceVertex {
    u32 id;
    float x, y, z;
    float h;
};

struct FgCamParams {
    i32 samples;               // random three-pair samples per view
    float pixel_tolerance;     // inlier tolerance in screen pixels
    float inlier_fraction;     // inliers must be at least this share of the pairs
    i32 minimum;               // least pairs and inliers of a view; primitives from which a failing view fails the fit
    float max_turn;            // radians of camera rotation allowed
    float max_move;            // translation allowed, as a share of the view's median depth
    float object_radius;       // a non-inlier within this share of its depth (+1) still matches as an object
    i32 keep_partial;          // when some views fail, keep those that succeeded
    i32 suppress_small_views;  // at placement, leave views below 15 % of the largest view's area unmoved
};

struct FgFitView {
    u32 key;
    u32 gathered;  // vertices of the other list in this view
    u32 pairs;
    u32 inliers;
    u32 valid;
    float box[4];
    double q[4];  // rotation quaternion w, x, y, z (w >= 0)
    double t[3];
    const char* reason;
};

constexpr int kFgMaxViews = 4;

struct FgFit {
    i32 valid;
    i32 suppress_small_views;
    const char* reason;  // why the fit failed, or the placement's veto; "" when none
    u32 views;
    u32 prims;
    u32 camera, object, neighbour, unchanged;  // vertex classes 1, 2, 3, 0
    u32 clamped;                               // placed depths that were clamped
    u32 guessed;                               // neighbour contributions from triangles whose placed vertices disagreed
    FgFitView view[kFgMaxViews];
};

enum : u8 { FG_CLASS_UNCHANGED = 0, FG_CLASS_CAMERA = 1, FG_CLASS_OBJECT = 2, FG_CLASS_NEIGHBOUR = 3 };

// One per vertex of the other list (three per primitive).
struct FgVertexClass {
    u8 cls;
    s8 view;           // -1 none
    u8 matched;        // the vertex was paired
    float mx, my, mz;  // the partner's position (class 2)
};

struct FgRigid {
    double q[4];  // w, x, y, z
    double t[3];
};

// Identity ascending (unsigned), then x, y, z ascending; NaN orders as greater.
int src_cmp(const FgSourceVertex& a, const FgSourceVertex& b);
// The sorted, duplicate-free 3D sources of the view's vertices; `out` holds three per primitive.
int gather(const FgPrimList* list, u32 view_key, FgSourceVertex* out);
// Least-squares rotation and translation over the indexed pairs (closed-form, unit quaternions).
int fit_rigid(const float* first, const float* other, const int* index, int count, FgRigid* out);

void fg_cam_defaults(FgCamParams* params);
// Fits one motion per view of `other` against `first`; 1 with a usable fit, else 0 with fit->reason.
// `classes` holds three entries per primitive of `other`.
int fg_cam_fit(const FgPrimList* first, const FgPrimList* other, const FgCamParams* params, FgFit* fit,
               FgVertexClass* classes);
// Each vertex's screen position at `phase` (three per primitive into sx, sy); gaps (optional, 4 x 4) say
// how far each view's left, top, right and bottom borders moved inward.
void fg_cam_place(const FgPrimList* list, FgFit* fit, const FgVertexClass* classes, double phase, float* sx, float* sy,
                  float* gaps);
// The affine map (rows of a 3 x 3 matrix, then a translation) that moves a point of the other list to
// `phase`; the older form moves a point of the first list. 0 without writing for a bad view index.
int fg_view_affine(const FgFit* fit, int view, double phase, float m[9], float t[3]);
int fg_view_affine_older(const FgFit* fit, int view, double phase, float m[9], float t[3]);
// Moves A's flat primitives toward their matches in B by `phase`.
void fg_hud_lerp(const FgPrimList* a, const FgPrimList* b, double phase, float* sx, float* sy, float tolerance);
// Flags (one byte per primitive of A) the small flat primitives of A that move between A and B.
void fg_hud_match(const FgPrimList* a, const FgPrimList* b, float tolerance, u8* flags);

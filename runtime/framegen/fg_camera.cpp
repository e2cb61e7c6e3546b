// The camera fit (absolute orientation by unit quaternions inside seeded random sampling) and the
// placement of captured vertices between two real frames.
#include "framegen/fg_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Working memory of one call: malloc'd so that a failed allocation is an answer, not an exception.
template <class T>
struct FgScratch {
    // Null means either a failed allocation or a size of zero, so users of the class add one to
    // the size or test the count as well.
    T* p = nullptr;
    // calloc zeroes the elements without running constructors, and later code relies on it: cell
    // counts, table slots and displacements start at 0. T must therefore be a plain type.
    explicit FgScratch(size_t n) : p(n ? static_cast<T*>(std::calloc(n, sizeof(T))) : nullptr) {}
    ~FgScratch() { std::free(p); }
    // Copies are forbidden because two owners would free the same block.
    FgScratch(const FgScratch&) = delete;
    FgScratch& operator=(const FgScratch&) = delete;
    T& operator[](size_t i) { return p[i]; }
};

struct CamMat3 {
    double m[9];
};

struct CamVec3 {
    double x, y, z;
};

// Takes a unit quaternion in the order w, x, y, z and gives a row-major matrix; nothing here
// divides by the norm, so the caller must have normalised it. A quarter turn about z, (0.7071, 0,
// 0, 0.7071), carries (1, 0, 0) to (0, 1, 0).
CamMat3 quat_matrix(const double q[4])
{
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    return {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 2 * (x * y + w * z),
             1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 2 * (x * z - w * y), 2 * (y * z + w * x),
             1 - 2 * (x * x + y * y)}};
}

CamVec3 mat_apply(const CamMat3& r, CamVec3 p)
{
    return {r.m[0] * p.x + r.m[1] * p.y + r.m[2] * p.z, r.m[3] * p.x + r.m[4] * p.y + r.m[5] * p.z,
            r.m[6] * p.x + r.m[7] * p.y + r.m[8] * p.z};
}

// The transpose of a rotation is its inverse, so this undoes mat_apply with the same matrix.
CamVec3 mat_apply_transposed(const CamMat3& r, CamVec3 p)
{
    return {r.m[0] * p.x + r.m[3] * p.y + r.m[6] * p.z, r.m[1] * p.x + r.m[4] * p.y + r.m[7] * p.z,
            r.m[2] * p.x + r.m[5] * p.y + r.m[8] * p.z};
}

// The product applied to a vector does b first, then a.
CamMat3 mat_mul(const CamMat3& a, const CamMat3& b)
{
    CamMat3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c.m[i * 3 + j] += a.m[i * 3 + k] * b.m[k * 3 + j];
    return c;
}

CamMat3 mat_transposed(const CamMat3& a)
{
    return {{a.m[0], a.m[3], a.m[6], a.m[1], a.m[4], a.m[7], a.m[2], a.m[5], a.m[8]}};
}

// w is the cosine of half the angle, and the result is in radians. A quaternion and its negation
// are the same rotation, hence the absolute value; the cap at 1 keeps a rounding excess from
// making acos return NaN. w = 0.5 gives 120 degrees.
double rotation_angle(double w) { return 2.0 * std::acos(std::min(std::fabs(w), 1.0)); }

// The rotation turned by the share x of its angle about the same axis.
CamMat3 partial_rotation(const double q_in[4], double x)
{
    double q[4] = {q_in[0], q_in[1], q_in[2], q_in[3]};
    // Negating all four components keeps the rotation but picks the form that turns the short way,
    // so a partial turn does not go round the far side.
    if (q[0] < 0)
        for (double& c : q)
            c = -c;
    // theta is half the turn and s its sine. For a 60 degree turn and x = 0.5, theta is 30 degrees
    // and the new half angle 15, which makes a 30 degree turn.
    const double theta = std::acos(std::min(std::fabs(q[0]), 1.0));
    const double s = std::sqrt(std::max(1.0 - q[0] * q[0], 0.0));
    // With almost no turn the axis q / s is undefined, so the identity is returned; the negated
    // test also sends NaN here.
    if (!(s > 1e-9)) {
        const double id[4] = {1, 0, 0, 0};
        return quat_matrix(id);
    }
    const double pq[4] = {std::cos(theta * x), q[1] / s * std::sin(theta * x), q[2] / s * std::sin(theta * x),
                          q[3] / s * std::sin(theta * x)};
    return quat_matrix(pq);
}

CamVec3 vertex_view(const FgPrim& p, int k) { return {p.view[3 * k], p.view[3 * k + 1], p.view[3 * k + 2]}; }

bool has_identity(const FgPrim& p) { return p.id[0] || p.id[1] || p.id[2]; }

// Orders NaN after every number.
int float_cmp(float a, float b)
{
    // std::sort needs a consistent order, and plain < is false both ways for NaN, which would make
    // NaN look equal to every number. Two NaNs compare as equal here.
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb)
        return na && nb ? 0 : na ? 1 : -1;
    return a < b ? -1 : a > b ? 1 : 0;
}

// h takes no part, so copies of a vertex that differ only in h count as one. A vertex with a NaN
// coordinate is not equal even to itself.
bool same_source(const FgSourceVertex& a, const FgSourceVertex& b)
{
    return a.id == b.id && a.x == b.x && a.y == b.y && a.z == b.z;
}

// Eigen-decomposition of a symmetric 4 x 4 matrix by cyclic Jacobi rotations; v holds the eigenvectors
// as columns.
void jacobi4(double a[4][4], double v[4][4])
{
    // The rotations work in place: a is overwritten and ends with the eigenvalues on its diagonal,
    // column i of v belonging to a[i][i]. An input that is already diagonal returns at once with v
    // as the identity.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            v[i][j] = i == j ? 1.0 : 0.0;
    for (int sweep = 0; sweep < 50; ++sweep) {
        double off = 0;
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q)
                off += a[p][q] * a[p][q];
        if (off < 1e-30)
            return;
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q) {
                // An entry this small is treated as zero, since the next line divides by it.
                if (std::fabs(a[p][q]) < 1e-300)
                    continue;
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                // Of the two tangents that zero a[p][q] this is the smaller, at most 1 in size, so
                // each rotation stays within 45 degrees and the sweeps converge. theta = 0 gives t
                // = 1, a turn of exactly 45 degrees.
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 4; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 4; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 4; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
}

// 1/16-pixel key of a screen position.
s64 sixteenth(float v) { return static_cast<s64>(std::llround(static_cast<double>(v) * 16.0)); }

// A power of two lets the tables wrap with size - 1 as a mask. The least size is 64; 65 entries
// give 128.
u32 pow2_at_least(u64 n)
{
    u64 s = 64;
    while (s < n)
        s *= 2;
    return static_cast<u32>(s);
}

// used marks an occupied slot, while n counts the displacements added. A newly inserted slot has
// used = 1 and n = 0, so readers test n before dividing by it.
struct CamSum {
    s64 kx, ky;
    double dx, dy;
    u32 n;
    u32 used;
};

// Open-addressing table of displacement sums keyed by a screen position.
struct CamTable {
    // The slots are borrowed from the caller and must start zeroed; mask must be a power of two
    // minus 1.
    CamSum* slots;
    u32 mask;
    CamSum* find(s64 kx, s64 ky, bool insert)
    {
        if (!slots)
            return nullptr;
        const u64 h = static_cast<u64>((kx * 73856093) ^ (ky * 19349663));
        // Linear probing, wrapping at the end, visits each slot at most once, so a full table ends
        // in null rather than an endless loop.
        for (u32 i = 0, at = static_cast<u32>(h) & mask; i <= mask; ++i, at = (at + 1) & mask) {
            CamSum& s = slots[at];
            if (s.used && s.kx == kx && s.ky == ky)
                return &s;
            if (!s.used) {
                // Entries are not removed, so the first free slot on the probe path proves that
                // the key is absent.
                if (!insert)
                    return nullptr;
                s = CamSum{kx, ky, 0, 0, 0, 1};
                return &s;
            }
        }
        return nullptr;
    }
};

bool finite2(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

}  // namespace

// The identity is compared first, which keeps equal identities in one run; cam_pair finds that run
// by binary search, and cam_find_pair searches by the full order.
int src_cmp(const FgSourceVertex& a, const FgSourceVertex& b)
{
    if (a.id != b.id)
        return a.id < b.id ? -1 : 1;
    if (const int c = float_cmp(a.x, b.x))
        return c;
    if (const int c = float_cmp(a.y, b.y))
        return c;
    return float_cmp(a.z, b.z);
}

// out needs room for three vertices per primitive, because duplicates are dropped only after
// sorting. An identity of 0 means the vertex has no source and is left out. A null list gives 0.
int gather(const FgPrimList* list, u32 view_key, FgSourceVertex* out)
{
    int n = 0;
    if (!list)
        return 0;
    for (u32 i = 0; i < list->count; ++i) {
        const FgPrim& p = list->items[i];
        if (p.view_key != view_key)
            continue;
        for (int k = 0; k < 3; ++k)
            if (p.id[k])
                out[n++] = {p.id[k], p.view[3 * k], p.view[3 * k + 1], p.view[3 * k + 2], p.h[k]};
    }
    std::sort(out, out + n, [](const FgSourceVertex& a, const FgSourceVertex& b) { return src_cmp(a, b) < 0; });
    int kept = 0;
    // Sorting has put equal vertices side by side, so comparing with the last one kept is enough.
    // A corner shared by four triangles is gathered four times and kept once, and so gets a single
    // vote in the fit.
    for (int i = 0; i < n; ++i)
        if (kept == 0 || !same_source(out[kept - 1], out[i]))
            out[kept++] = out[i];
    return kept;
}

// Finds the rotation q and translation t that best carry the indexed points of first onto those of
// other in the least-squares sense: other = R * first + t. It returns 0, leaving out untouched,
// when there are no points or no usable quaternion comes out.
int fit_rigid(const float* first, const float* other, const int* index, int count, FgRigid* out)
{
    if (count <= 0)
        return 0;
    double ca[3] = {}, cb[3] = {};
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            ca[k] += first[3 * index[i] + k];
            cb[k] += other[3 * index[i] + k];
        }
    // Taking the centroids out separates the two unknowns: the rotation is found from the centred
    // points alone and the translation follows from it at the end.
    for (int k = 0; k < 3; ++k)
        ca[k] /= count, cb[k] /= count;
    double s[3][3] = {};
    for (int i = 0; i < count; ++i)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                s[r][c] += (first[3 * index[i] + r] - ca[r]) * (other[3 * index[i] + c] - cb[c]);
    const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2], syx = s[1][0], syy = s[1][1], syz = s[1][2],
                 szx = s[2][0], szy = s[2][1], szz = s[2][2];
    // The unit quaternion of the best rotation is the eigenvector of this symmetric matrix with
    // the largest eigenvalue. If all the points coincide the matrix is zero, and the result is the
    // identity rotation with a pure shift.
    double n[4][4] = {{sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
                      {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
                      {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
                      {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz}};
    double v[4][4];
    jacobi4(n, v);
    int best = 0;
    // The comparison is signed, as a large negative eigenvalue belongs to a poor rotation, not a
    // good one.
    for (int i = 1; i < 4; ++i)
        if (n[i][i] > n[best][best])
            best = i;
    double q[4] = {v[0][best], v[1][best], v[2][best], v[3][best]};
    const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(norm > 0))
        return 0;
    for (double& c : q)
        c /= norm;
    if (q[0] < 0)
        for (double& c : q)
            c = -c;
    const CamVec3 rc = mat_apply(quat_matrix(q), {ca[0], ca[1], ca[2]});
    std::memcpy(out->q, q, sizeof q);
    // The translation must use the rotated first centroid: R * ca + t then lands exactly on cb.
    out->t[0] = cb[0] - rc.x, out->t[1] = cb[1] - rc.y, out->t[2] = cb[2] - rc.z;
    return 1;
}

void fg_cam_defaults(FgCamParams* params) { *params = FgCamParams{64, 1.0f, 0.5f, 24, 0.35f, 0.5f, 0.25f, 0, 0}; }

namespace {

// The pairs of one view: the first and the other position side by side, the other vertex's squared
// tolerance (one pixel at its depth), which gathered vertex of the other list it is, and its inlier mark.
struct CamPairs {
    float* pf;
    float* po;
    double* tol2;
    int* oi;
    u8* in;
    int n;
};

// Counts the pairs whose first position, moved by m, lands strictly within tolerance of the other
// one. marks may be null when only the count matters, as during sampling; a NaN distance is not an
// inlier.
int cam_inliers(const CamPairs& p, const FgRigid& m, u8* marks)
{
    const CamMat3 r = quat_matrix(m.q);
    int n = 0;
    for (int i = 0; i < p.n; ++i) {
        const CamVec3 a = mat_apply(r, {p.pf[3 * i], p.pf[3 * i + 1], p.pf[3 * i + 2]});
        const double dx = a.x + m.t[0] - p.po[3 * i], dy = a.y + m.t[1] - p.po[3 * i + 1],
                     dz = a.z + m.t[2] - p.po[3 * i + 2];
        const bool in = dx * dx + dy * dy + dz * dz < p.tol2[i];
        if (marks)
            marks[i] = in ? 1 : 0;
        n += in ? 1 : 0;
    }
    return n;
}

// Pairs each vertex of the other list with the nearest vertex of the same identity in the first list,
// when that one is clearly nearer than the second nearest.
void cam_pair(const FgSourceVertex* fv, int nf, const FgSourceVertex* ov, int no, float pixel_tolerance, CamPairs* p)
{
    // fv must be sorted by identity. Several vertices of the other list may pair with the same
    // first vertex, so there are at most as many pairs as vertices in ov.
    p->n = 0;
    for (int j = 0; j < no; ++j) {
        const FgSourceVertex& o = ov[j];
        const FgSourceVertex* at =
            std::lower_bound(fv, fv + nf, o.id, [](const FgSourceVertex& v, u32 id) { return v.id < id; });
        int best = -1, count = 0;
        double d1 = 0, d2 = 0;
        for (; at < fv + nf && at->id == o.id; ++at, ++count) {
            const double dx = at->x - o.x, dy = at->y - o.y, dz = at->z - o.z;
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (best < 0 || d < d1) {
                d2 = d1;
                d1 = d;
                best = static_cast<int>(at - fv);
            } else if (count == 1 || d < d2) {
                d2 = d;
            }
        }
        // One identity can occur at several places, and a wrong match would mislead the fit.
        // Distances of 2 and 5 pass, since 2 <= 2.5, while 3 and 5 are dropped as ambiguous. A
        // lone candidate is accepted at whatever distance; the inlier test judges it later.
        if (best < 0 || (count > 1 && !(d1 <= 0.5 * d2)))
            continue;
        const int i = p->n++;
        const FgSourceVertex& f = fv[best];
        p->pf[3 * i] = f.x, p->pf[3 * i + 1] = f.y, p->pf[3 * i + 2] = f.z;
        p->po[3 * i] = o.x, p->po[3 * i + 1] = o.y, p->po[3 * i + 2] = o.z;
        // A view-space offset of z / h moves a projected point by one pixel. Depth 1000 with h 250
        // and a tolerance of 1 gives 4 units, stored as 16. The floors of 1 keep the tolerance
        // above zero at zero depth and prevent a division by zero.
        const double tol = std::max(std::fabs(static_cast<double>(o.z)), 1.0) * pixel_tolerance /
                           std::max(static_cast<double>(o.h), 1.0);
        p->tol2[i] = tol * tol;
        p->oi[i] = j;
    }
}

double cam_median_depth(const FgSourceVertex* ov, int no)
{
    if (no <= 0)
        return 0;
    float lo = ov[0].z, hi = ov[0].z;
    for (int i = 1; i < no; ++i)
        lo = std::min(lo, ov[i].z), hi = std::max(hi, ov[i].z);
    // Equal depths would make the bin formula below divide zero by zero.
    if (lo == hi)
        return lo;
    u32 bins[64] = {};
    for (int i = 0; i < no; ++i) {
        // The factor just under 64 keeps the deepest vertex in bin 63.
        const int b = static_cast<int>((ov[i].z - lo) / (hi - lo) * 63.999);
        ++bins[std::clamp(b, 0, 63)];
    }
    int b = 0;
    for (u32 run = 0; b < 64; ++b) {
        run += bins[b];
        if (2 * static_cast<u64>(run) >= static_cast<u64>(no))
            break;
    }
    // The result is the middle of the bin in which the running count reaches half, so it is
    // approximate but needs no sort. Depths from 0 to 640 give bins 10 wide, and a median in bin 3
    // is reported as 35.
    return lo + (static_cast<double>(hi) - lo) * (b + 0.5) / 64.0;
}

// Consensus, refinement and verdict of one view; "" when it is valid.
const char* cam_fit_view(CamPairs* p, const FgSourceVertex* ov, int no, const FgCamParams& prm, FgFitView* view)
{
    view->pairs = static_cast<u32>(p->n);
    if (p->n < prm.minimum)
        return "few pairs";
    if (prm.samples < 1)
        return "no consistent camera";
    // Seeding from the pair count alone makes the sampling repeatable: the same pairs give the
    // same camera each time.
    u32 state = static_cast<u32>(p->n) ^ 0x9E3779B9u;
    FgRigid best{};
    int best_in = -1;
    for (int s = 0; s < prm.samples; ++s) {
        int idx[3];
        for (int& k : idx) {
            state = state * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after short periods, so they are shifted out
            // before the remainder is taken.
            k = static_cast<int>((state >> 8) % static_cast<u32>(p->n));
        }
        // Three different pairs are needed to fix a rotation; a repeated draw is not replaced and
        // uses up one of the samples.
        if (idx[0] == idx[1] || idx[0] == idx[2] || idx[1] == idx[2])
            continue;
        FgRigid m;
        if (!fit_rigid(p->pf, p->po, idx, 3, &m))
            continue;
        const int in = cam_inliers(*p, m, nullptr);
        if (in > best_in)
            best_in = in, best = m;
    }
    // best_in is still -1 if no sample gave a fit. Fewer than three inliers means that even the
    // best motion does not explain a full triple.
    if (best_in < 3)
        return "no consistent camera";
    // A motion from three points carries their noise, so it is fitted again to all its inliers.
    // The second round marks them afresh, since the better motion may gain or lose some.
    for (int round = 0; round < 2; ++round) {
        cam_inliers(*p, best, p->in);
        int n = 0;
        for (int i = 0; i < p->n; ++i)
            n += p->in[i];
        if (n < 3)
            continue;
        FgScratch<int> index(static_cast<size_t>(n));
        if (!index.p)
            return "out of memory";
        for (int i = 0, k = 0; i < p->n; ++i)
            if (p->in[i])
                index[k++] = i;
        FgRigid m;
        if (fit_rigid(p->pf, p->po, index.p, n, &m))
            best = m;
    }
    const int inliers = cam_inliers(*p, best, p->in);
    // The counts and the motion are stored before the verdict, so a view rejected below still
    // shows what was measured.
    view->inliers = static_cast<u32>(inliers);
    std::memcpy(view->q, best.q, sizeof best.q);
    std::memcpy(view->t, best.t, sizeof best.t);
    const double median = cam_median_depth(ov, no);
    // Both limits must hold. With 40 pairs, a fraction of 0.5 and a minimum of 24, 20 inliers meet
    // the fraction but still fail.
    if (inliers < p->n * static_cast<double>(prm.inlier_fraction) || inliers < prm.minimum)
        return "few inliers";
    if (rotation_angle(best.q[0]) > prm.max_turn)
        return "camera turned too far";
    const double move = std::sqrt(best.t[0] * best.t[0] + best.t[1] * best.t[1] + best.t[2] * best.t[2]);
    // The distance moved is judged against the scene's median depth, so the limit does not depend
    // on the scale of the view space. Without a positive median the test is skipped.
    if (median > 0 && move > median * prm.max_move)
        return "camera moved too far";
    return "";
}

// The pair of a gathered vertex of the other list (pairs keep that list's order), or -1.
int cam_find_pair(const CamPairs& p, const FgSourceVertex* ov, const FgSourceVertex& v)
{
    // A lower-bound search over the pairs, which works because ov is sorted by src_cmp and oi
    // rises. It may stop at the next larger vertex, so equality is checked at the end; -1 means
    // cam_pair dropped the vertex.
    int lo = 0, hi = p.n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (src_cmp(ov[p.oi[mid]], v) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < p.n && same_source(ov[p.oi[lo]], v) ? lo : -1;
}

void cam_clear_classes(FgVertexClass* classes, u32 count)
{
    for (u32 i = 0; i < count; ++i)
        classes[i] = FgVertexClass{FG_CLASS_UNCHANGED, -1, 0, 0, 0, 0};
}

}  // namespace

// Fits one camera motion for each view key found in other, then gives each vertex a class that
// tells fg_cam_place how to move it. classes needs three entries per primitive of other. A result
// of 0 leaves all of them unchanged and the cause in fit->reason; first may be null and then
// simply yields no pairs.
int fg_cam_fit(const FgPrimList* first, const FgPrimList* other, const FgCamParams* params, FgFit* fit,
               FgVertexClass* classes)
{
    *fit = FgFit{};
    fit->reason = "";
    // fg_cam_place receives the fit but not the parameters, so the setting travels with the fit.
    fit->suppress_small_views = params->suppress_small_views;
    const u32 np = other ? other->count : 0;
    fit->prims = np;
    cam_clear_classes(classes, 3 * np);

    u32 view_prims[kFgMaxViews] = {};
    FgScratch<s8> prim_view(np);
    // With no primitives a null pointer is expected and is not a failure.
    if (np && !prim_view.p) {
        fit->reason = "out of memory";
        return 0;
    }
    for (u32 i = 0; i < np; ++i) {
        const FgPrim& p = other->items[i];
        prim_view[i] = -1;
        if (!has_identity(p))
            continue;
        u32 v = 0;
        while (v < fit->views && fit->view[v].key != p.view_key)
            ++v;
        if (v == fit->views) {
            // The views found so far are wiped as well, so the caller does not see a partly filled
            // fit.
            if (fit->views == kFgMaxViews) {
                *fit = FgFit{};
                fit->prims = np;
                fit->reason = "too many views";
                return 0;
            }
            FgFitView& view = fit->view[fit->views++];
            view.key = p.view_key;
            view.q[0] = 1;
            view.reason = "";
            std::memcpy(view.box, p.box, sizeof view.box);
        }
        prim_view[i] = static_cast<s8>(v);
        ++view_prims[v];
    }
    if (fit->views == 0) {
        fit->reason = "no projections";
        return 0;
    }
    // The box is that of the first primitive with the view's key, with or without identities.
    for (u32 v = 0; v < fit->views; ++v)
        for (u32 i = 0; i < np; ++i)
            if (other->items[i].view_key == fit->view[v].key) {
                std::memcpy(fit->view[v].box, other->items[i].box, sizeof fit->view[v].box);
                break;
            }

    const u32 nf_all = first ? first->count : 0;
    // The buffers are sized for the case where all primitives belong to one view, then reused for
    // each. The extra elements keep the sizes above zero, so null can only mean that memory ran
    // out.
    FgScratch<FgSourceVertex> fv(3 * static_cast<size_t>(nf_all) + 1), ov(3 * static_cast<size_t>(np) + 1);
    FgScratch<float> pf(9 * static_cast<size_t>(np) + 3), po(9 * static_cast<size_t>(np) + 3);
    FgScratch<double> tol2(3 * static_cast<size_t>(np) + 1);
    FgScratch<int> oi(3 * static_cast<size_t>(np) + 1);
    FgScratch<u8> in(3 * static_cast<size_t>(np) + 1);
    const bool memory = fv.p && ov.p && pf.p && po.p && tol2.p && oi.p && in.p;

    const char* fail_reason = nullptr;
    for (u32 v = 0; v < fit->views; ++v) {
        FgFitView& view = fit->view[v];
        const char* why = "out of memory";
        int no = 0;
        // The pairs of this view live in the shared buffers only until the next view overwrites
        // them, which is why its vertices are classified within the same pass.
        CamPairs pairs{pf.p, po.p, tol2.p, oi.p, in.p, 0};
        if (memory) {
            const int nf = gather(first, view.key, fv.p);
            no = gather(other, view.key, ov.p);
            view.gathered = static_cast<u32>(no);
            cam_pair(fv.p, nf, ov.p, no, params->pixel_tolerance, &pairs);
            why = cam_fit_view(&pairs, ov.p, no, *params, &view);
        }
        view.reason = why;
        view.valid = why[0] == 0 ? 1 : 0;
        if (!view.valid) {
            // Only a view with enough primitives can fail the whole fit, and the first such view
            // supplies the reason. With a minimum of 24, a failing view of 10 primitives just
            // leaves its vertices unchanged, while one of 30 counts as a failure.
            if (view_prims[v] >= static_cast<u32>(std::max(params->minimum, 0)) && !fail_reason)
                fail_reason = why;
            continue;
        }
        for (u32 i = 0; i < np; ++i) {
            if (prim_view[i] != static_cast<s8>(v))
                continue;
            const FgPrim& p = other->items[i];
            for (int k = 0; k < 3; ++k) {
                if (!p.id[k])
                    continue;
                FgVertexClass& c = classes[3 * i + k];
                c.cls = FG_CLASS_CAMERA;
                c.view = static_cast<s8>(v);
                // Built from the same fields as in gather, so the exact comparison in
                // cam_find_pair can succeed.
                const FgSourceVertex sv{p.id[k], p.view[3 * k], p.view[3 * k + 1], p.view[3 * k + 2], p.h[k]};
                const int pi = cam_find_pair(pairs, ov.p, sv);
                if (pi < 0) {
                    c.matched = 0;
                    continue;
                }
                c.matched = 1;
                if (pairs.in[pi])
                    continue;
                const double dx = pairs.pf[3 * pi] - sv.x, dy = pairs.pf[3 * pi + 1] - sv.y,
                             dz = pairs.pf[3 * pi + 2] - sv.z;
                // The pair disagrees with the camera, so the vertex moved by itself if its partner
                // is near enough. At depth 1000 with a radius of 0.25 the limit is 251 units. A
                // partner farther off is taken for a mismatch, and the vertex keeps following the
                // camera.
                if (std::sqrt(dx * dx + dy * dy + dz * dz) <= std::fabs(sv.z) * params->object_radius + 1.0) {
                    c.cls = FG_CLASS_OBJECT;
                    c.mx = pairs.pf[3 * pi], c.my = pairs.pf[3 * pi + 1], c.mz = pairs.pf[3 * pi + 2];
                }
            }
        }
    }
    fit->valid = fail_reason ? 0 : 1;
    if (!fit->valid) {
        bool any_valid = false;
        for (u32 v = 0; v < fit->views; ++v)
            any_valid = any_valid || fit->view[v].valid;
        // Partial results are kept only on request and only if at least one view is valid;
        // otherwise one large failing view discards the classes of all views.
        if (params->keep_partial && any_valid) {
            for (u32 i = 0; i < 3 * np; ++i)
                if (classes[i].view >= 0 && !fit->view[classes[i].view].valid)
                    classes[i] = FgVertexClass{FG_CLASS_UNCHANGED, -1, 0, 0, 0, 0};
            fit->valid = 1;
        } else {
            cam_clear_classes(classes, 3 * np);
            fit->reason = fail_reason;
            return 0;
        }
    }

    // Neighbours: unmatched camera vertices beside an object, and unsourced vertices beside classified ones.
    for (u32 i = 0; i < np; ++i) {
        FgVertexClass* c = classes + 3 * i;
        // An unmatched vertex was only assumed to follow the camera. Beside an object vertex it
        // more likely belongs to the object, so it takes its motion from its surroundings instead.
        if (c[0].cls == FG_CLASS_OBJECT || c[1].cls == FG_CLASS_OBJECT || c[2].cls == FG_CLASS_OBJECT)
            for (int k = 0; k < 3; ++k)
                if (c[k].cls == FG_CLASS_CAMERA && !c[k].matched)
                    c[k].cls = FG_CLASS_NEIGHBOUR;
    }
    for (u32 i = 0; i < np; ++i) {
        FgVertexClass* c = classes + 3 * i;
        const int classified = (c[0].cls != 0) + (c[1].cls != 0) + (c[2].cls != 0);
        // With none classified there is nothing to take a motion from, and with all three nothing
        // is left to fill.
        if (classified < 1 || classified > 2)
            continue;
        // The new neighbour needs a view for welding and for the border gaps; the last corner that
        // has one supplies it.
        const s8 view = c[2].view >= 0 ? c[2].view : c[1].view >= 0 ? c[1].view : c[0].view;
        for (int k = 0; k < 3; ++k)
            if (c[k].cls == 0 && !other->items[i].id[k]) {
                c[k].cls = FG_CLASS_NEIGHBOUR;
                c[k].view = view;
            }
    }
    for (u32 i = 0; i < 3 * np; ++i) {
        switch (classes[i].cls) {
        case FG_CLASS_CAMERA:
            ++fit->camera;
            break;
        case FG_CLASS_OBJECT:
            ++fit->object;
            break;
        case FG_CLASS_NEIGHBOUR:
            ++fit->neighbour;
            break;
        default:
            ++fit->unchanged;
            break;
        }
    }
    return 1;
}

namespace {

struct CamViewMotion {
    CamMat3 r, rx;
    CamVec3 t;
};

// Phase 0 stands for the first list's frame and 1 for the other's, so x is the share of the motion
// already done: r is the full turn, rx and t the part of it reached at x.
CamViewMotion cam_motion(const FgFitView& v, double x)
{
    return {quat_matrix(v.q), partial_rotation(v.q, x), {v.t[0] * x, v.t[1] * x, v.t[2] * x}};
}

// Neighbours are excluded because their displacement is derived from placed vertices; counting
// them would feed guesses back into the guesses.
bool cam_placed(u8 cls) { return cls == FG_CLASS_CAMERA || cls == FG_CLASS_OBJECT; }

constexpr int kCellLo = -64, kCellHi = 128, kCellSpan = kCellHi - kCellLo + 1;

// Cells are 16 pixels wide and indices start at 0: x = 40 falls in cell 2, index 66. Positions
// beyond the grid go to its border cells, so an index stays in range.
int cam_cell(float v) { return std::clamp(static_cast<int>(std::floor(v / 16.0f)), kCellLo, kCellHi) - kCellLo; }

float box_area(const FgFitView& v) { return std::max(v.box[2] - v.box[0], 0.0f) * std::max(v.box[3] - v.box[1], 0.0f); }

// Snaps class-3 vertices that lie on an edge between two placed vertices to the edge's displacement.
void cam_snap_edges(const FgPrimList* list, const FgVertexClass* classes, const float* px, const float* py, float* dx,
                    float* dy, u8* snapped)
{
    // This closes cracks where a vertex of one triangle lies along the edge of another: it must
    // stay on the edge as the two ends move apart. If memory runs out nothing is snapped, and
    // cam_triangle_means still handles those vertices.
    const u32 nv = 3 * list->count;
    u32 n3 = 0;
    for (u32 i = 0; i < nv; ++i)
        n3 += classes[i].cls == FG_CLASS_NEIGHBOUR;
    if (!n3)
        return;
    FgScratch<u32> head(static_cast<size_t>(kCellSpan) * kCellSpan + 1), order(n3);
    FgScratch<float> best(nv);
    if (!head.p || !order.p || !best.p)
        return;
    // Counting sort of the class-3 vertices by cell: head[c]..head[c + 1] lists cell c.
    for (u32 i = 0; i < nv; ++i)
        if (classes[i].cls == FG_CLASS_NEIGHBOUR)
            ++head[static_cast<size_t>(cam_cell(py[i])) * kCellSpan + cam_cell(px[i]) + 1];
    for (size_t c = 1; c <= static_cast<size_t>(kCellSpan) * kCellSpan; ++c)
        head[c] += head[c - 1];
    {
        FgScratch<u32> fill(static_cast<size_t>(kCellSpan) * kCellSpan);
        if (!fill.p)
            return;
        for (u32 i = 0; i < nv; ++i)
            if (classes[i].cls == FG_CLASS_NEIGHBOUR) {
                const size_t c = static_cast<size_t>(cam_cell(py[i])) * kCellSpan + cam_cell(px[i]);
                order[head[c] + fill[c]++] = i;
            }
    }
    // Only edges less than 0.75 pixels away qualify; each hit then lowers the limit, so the
    // nearest edge wins whatever the triangle order.
    for (u32 i = 0; i < nv; ++i)
        best[i] = 0.75f;
    for (u32 t = 0; t < list->count; ++t)
        for (int e = 0; e < 3; ++e) {
            const u32 a = 3 * t + e, b = 3 * t + (e + 1) % 3;
            if (!cam_placed(classes[a].cls) || !cam_placed(classes[b].cls))
                continue;
            if (!finite2(dx[a], dy[a]) || !finite2(dx[b], dy[b]))
                continue;
            const float ex = px[b] - px[a], ey = py[b] - py[a];
            const float len2 = ex * ex + ey * ey;
            // The projection below divides by len2, and an edge shorter than a pixel has no
            // reliable direction. NaN is turned away too.
            if (!(len2 >= 1.0f))
                continue;
            const int cx0 = std::min(cam_cell(px[a]), cam_cell(px[b])),
                      cx1 = std::max(cam_cell(px[a]), cam_cell(px[b]));
            const int cy0 = std::min(cam_cell(py[a]), cam_cell(py[b])),
                      cy1 = std::max(cam_cell(py[a]), cam_cell(py[b]));
            // Bounds the work for one long edge: a box of 64 by 64 cells is still searched, one of
            // 65 by 64 is not.
            if (static_cast<s64>(cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 4096)
                continue;
            const float len = std::sqrt(len2);
            for (int cy = cy0; cy <= cy1; ++cy)
                for (int cx = cx0; cx <= cx1; ++cx) {
                    const size_t c = static_cast<size_t>(cy) * kCellSpan + cx;
                    for (u32 k = head[c]; k < head[c + 1]; ++k) {
                        const u32 v = order[k];
                        // u is the vertex's place along the edge. For an edge from (0, 0) to (100,
                        // 0) and a vertex at (25, 0.5), u is 0.25 and the distance 0.5; end
                        // displacements of 2 and 6 then give 3.
                        const float u = ((px[v] - px[a]) * ex + (py[v] - py[a]) * ey) / len2;
                        if (!(u > 0.0f && u < 1.0f))
                            continue;
                        const float dist = std::fabs((px[v] - px[a]) * ey - (py[v] - py[a]) * ex) / len;
                        if (!(dist < best[v]))
                            continue;
                        best[v] = dist;
                        dx[v] = dx[a] + (dx[b] - dx[a]) * u;
                        dy[v] = dy[a] + (dy[b] - dy[a]) * u;
                        snapped[v] = 1;
                    }
                }
        }
}

// Class-3 vertices not snapped take the mean displacement of the placed vertices of the triangles they
// belong to; returns how many contributions came from triangles whose placed vertices disagreed.
u32 cam_triangle_means(const FgPrimList* list, const FgVertexClass* classes, const float* px, const float* py,
                       float* dx, float* dy, const u8* snapped)
{
    const u32 nv = 3 * list->count;
    u32 n3 = 0;
    for (u32 i = 0; i < nv; ++i)
        n3 += classes[i].cls == FG_CLASS_NEIGHBOUR;
    if (!n3)
        return 0;
    // Twice the number of possible keys leaves at least half the slots free, so probes stay short
    // and an insert finds room.
    const u32 size = pow2_at_least(2ull * n3);
    FgScratch<CamSum> slots(size);
    if (!slots.p)
        return 0;
    CamTable table{slots.p, size - 1};
    u32 guessed = 0;
    for (u32 t = 0; t < list->count; ++t) {
        double mx = 0, my = 0;
        int n = 0;
        bool has3 = false;
        for (int k = 0; k < 3; ++k) {
            const u32 v = 3 * t + k;
            has3 = has3 || classes[v].cls == FG_CLASS_NEIGHBOUR;
            if (cam_placed(classes[v].cls) && finite2(dx[v], dy[v]))
                mx += dx[v], my += dy[v], ++n;
        }
        if (!n || !has3)
            continue;
        mx /= n, my /= n;
        bool disagree = false;
        for (int k = 0; k < 3; ++k) {
            const u32 v = 3 * t + k;
            if (cam_placed(classes[v].cls) && finite2(dx[v], dy[v])) {
                const double ddx = dx[v] - mx, ddy = dy[v] - my;
                // Disagreement means a corner more than one pixel from the mean. Displacements of
                // 0 and 4 lie 2 from their mean and count; 0 and 2 lie exactly 1 from it and do
                // not.
                disagree = disagree || ddx * ddx + ddy * ddy > 1.0;
            }
        }
        for (int k = 0; k < 3; ++k) {
            const u32 v = 3 * t + k;
            if (classes[v].cls != FG_CLASS_NEIGHBOUR)
                continue;
            // Triangles store their corners separately, so the sums are kept by screen position:
            // copies of one corner collect from all triangles around it and receive the same mean.
            if (CamSum* s = table.find(sixteenth(px[v]), sixteenth(py[v]), true)) {
                s->dx += mx, s->dy += my, ++s->n;
                guessed += disagree ? 1 : 0;
            }
        }
    }
    for (u32 v = 0; v < nv; ++v) {
        // A snapped vertex keeps the edge's displacement, which is more exact than a mean, though
        // its triangles did add to the sums.
        if (classes[v].cls != FG_CLASS_NEIGHBOUR || snapped[v])
            continue;
        if (const CamSum* s = table.find(sixteenth(px[v]), sixteenth(py[v]), false); s && s->n) {
            dx[v] = static_cast<float>(s->dx / s->n);
            dy[v] = static_cast<float>(s->dy / s->n);
        }
    }
    return guessed;
}

// Vertices at the same spot of the same view move together, so adjacent triangles stay joined.
void cam_weld(const FgPrimList* list, const FgVertexClass* classes, const float* px, const float* py, float* dx,
              float* dy)
{
    const u32 nv = 3 * list->count;
    const u32 size = pow2_at_least(6ull * list->count);
    FgScratch<CamSum> slots(size);
    if (!slots.p)
        return;
    CamTable table{slots.p, size - 1};
    // The view index goes into the top byte, so vertices of different views that happen to share a
    // pixel position are averaged separately.
    auto key_x = [&](u32 v) {
        return static_cast<s64>((static_cast<u64>(static_cast<u8>(classes[v].view)) << 56) ^
                                static_cast<u64>(sixteenth(px[v])));
    };
    for (u32 v = 0; v < nv; ++v)
        if (classes[v].cls != 0 && finite2(dx[v], dy[v]))
            if (CamSum* s = table.find(key_x(v), sixteenth(py[v]), true))
                s->dx += dx[v], s->dy += dy[v], ++s->n;
    // The second pass starts only when the sums are complete, so the order of vertices does not
    // matter. Copies displaced by 2 and 3 both end at 2.5.
    for (u32 v = 0; v < nv; ++v)
        if (classes[v].cls != 0 && finite2(dx[v], dy[v]))
            if (const CamSum* s = table.find(key_x(v), sixteenth(py[v]), false); s && s->n) {
                dx[v] = static_cast<float>(s->dx / s->n);
                dy[v] = static_cast<float>(s->dy / s->n);
            }
}

}  // namespace

// list and classes must be the other list and the class array of the fg_cam_fit call that filled
// fit. sx and sy receive three values per primitive; gaps may be null or holds 16 floats, four per
// view for left, top, right and bottom. fit is written to as well, for the clamped and guessed
// counts.
void fg_cam_place(const FgPrimList* list, FgFit* fit, const FgVertexClass* classes, double phase, float* sx, float* sy,
                  float* gaps)
{
    if (gaps)
        std::fill(gaps, gaps + 16, 0.0f);
    const u32 np = list ? list->count : 0;
    for (u32 i = 0; i < np; ++i)
        for (int k = 0; k < 3; ++k) {
            sx[3 * i + k] = list->items[i].sx[k];
            sy[3 * i + k] = list->items[i].sy[k];
        }
    // The captured positions are already in sx and sy, so each early return leaves a usable frame.
    // The negated comparison also catches a NaN phase.
    if (!(phase < 1.0) || !fit || !fit->valid || !np)
        return;
    const double x = std::max(phase, 0.0);
    CamViewMotion motion[kFgMaxViews];
    for (u32 v = 0; v < fit->views && v < static_cast<u32>(kFgMaxViews); ++v)
        motion[v] = cam_motion(fit->view[v], x);

    const u32 nv = 3 * np;
    FgScratch<float> dx(nv), dy(nv);
    FgScratch<u8> snapped(nv);
    if (!dx.p || !dy.p || !snapped.p)
        return;
    u32 clamped = 0;
    for (u32 i = 0; i < np; ++i) {
        const FgPrim& p = list->items[i];
        for (int k = 0; k < 3; ++k) {
            const u32 v = 3 * i + k;
            const FgVertexClass& c = classes[v];
            const CamVec3 q = vertex_view(p, k);
            // Vertices skipped here keep a zero displacement. A depth below 1 cannot be projected
            // sensibly, and NaN fails the test too.
            if (!cam_placed(c.cls) || c.view < 0 || static_cast<u32>(c.view) >= fit->views || !(q.z >= 1.0))
                continue;
            CamVec3 moved;
            if (c.cls == FG_CLASS_CAMERA) {
                const CamViewMotion& m = motion[c.view];
                const FgFitView& fv = fit->view[c.view];
                // The captured vertex already holds the full camera motion. It is first taken back
                // to the first frame and then moved by the share x, so x = 0 gives its place there
                // and x = 1 would return it unchanged.
                const CamVec3 back = mat_apply_transposed(m.r, {q.x - fv.t[0], q.y - fv.t[1], q.z - fv.t[2]});
                const CamVec3 fwd = mat_apply(m.rx, back);
                moved = {fwd.x + m.t.x, fwd.y + m.t.y, fwd.z + m.t.z};
            } else {
                // An object moves on a straight line from its paired position: from 100 to 140 at
                // x = 0.25 gives 110.
                moved = {c.mx + (q.x - c.mx) * x, c.my + (q.y - c.my) * x, c.mz + (q.z - c.mz) * x};
            }
            // Dividing by a tiny or negative depth would fling the vertex across the screen. The
            // limit is a quarter of its own depth, so 100 for a depth of 400, and not less than
            // 16.
            const double bound = std::max(0.25 * q.z, 16.0);
            if (moved.z < bound) {
                moved.z = bound;
                ++clamped;
            }
            const double h = p.h[k];
            // Only the difference of two projections is kept and later added to the captured
            // position, so the screen offset and rounding of the capture survive.
            dx[v] = static_cast<float>(moved.x * h / moved.z - q.x * h / q.z);
            dy[v] = static_cast<float>(moved.y * h / moved.z - q.y * h / q.z);
        }
    }
    // The order matters: means are given only to vertices the snapping left over, and welding
    // comes last to even out what both produced. All three read the captured positions, so the
    // displacements are added only at the end.
    cam_snap_edges(list, classes, sx, sy, dx.p, dy.p, snapped.p);
    const u32 guessed = cam_triangle_means(list, classes, sx, sy, dx.p, dy.p, snapped.p);
    cam_weld(list, classes, sx, sy, dx.p, dy.p);
    fit->clamped = clamped;
    fit->guessed = guessed;

    if (fit->suppress_small_views) {
        float largest = 0;
        for (u32 v = 0; v < fit->views; ++v)
            largest = std::max(largest, box_area(fit->view[v]));
        // Views under 15 percent of the largest box stay still: with a largest box of 320 by 240
        // the limit is 11520 square pixels. Their displacements are cleared after welding so that
        // nothing restores them.
        const float limit = largest * 0.15f;
        for (u32 v = 0; v < nv; ++v)
            if (classes[v].view >= 0 && box_area(fit->view[classes[v].view]) < limit)
                dx[v] = dy[v] = 0;
    }
    for (u32 v = 0; v < nv; ++v) {
        const FgVertexClass& c = classes[v];
        const bool finite = finite2(dx[v], dy[v]);
        if (gaps && c.view >= 0 && static_cast<u32>(c.view) < fit->views && finite) {
            const FgFitView& fv = fit->view[c.view];
            float* g = gaps + 4 * c.view;
            // The test for touching a border uses the captured position, the gap the moved one. A
            // vertex at the left border that moves 5 pixels inwards opens a gap of 5; one moving
            // outwards leaves the maximum alone.
            const float nx = sx[v] + dx[v], ny = sy[v] + dy[v];
            if (sx[v] <= fv.box[0] + 1)
                g[0] = std::max(g[0], nx - fv.box[0]);
            if (sy[v] <= fv.box[1] + 1)
                g[1] = std::max(g[1], ny - fv.box[1]);
            if (sx[v] >= fv.box[2] - 1)
                g[2] = std::max(g[2], fv.box[2] - nx);
            if (sy[v] >= fv.box[3] - 1)
                g[3] = std::max(g[3], fv.box[3] - ny);
        }
        if (finite) {
            sx[v] += dx[v];
            sy[v] += dy[v];
        }
    }
}

namespace {

int cam_affine(const FgFit* fit, int view, double phase, float m[9], float t[3], bool older)
{
    // On 0 the outputs m and t are not written.
    if (!fit || view < 0 || static_cast<u32>(view) >= fit->views || view >= kFgMaxViews)
        return 0;
    const double x = std::max(phase, 0.0);
    const CamViewMotion mo = cam_motion(fit->view[view], x);
    // From the older frame the partial turn alone is enough. From the newer one the full turn must
    // be undone first, which gives rx times the transpose of r.
    const CamMat3 mm = older ? mo.rx : mat_mul(mo.rx, mat_transposed(mo.r));
    CamVec3 tt = mo.t;
    if (!older) {
        const CamVec3 full{fit->view[view].t[0], fit->view[view].t[1], fit->view[view].t[2]};
        const CamVec3 mt = mat_apply(mm, full);
        // Undoing the motion means rotating p - t, not p, so mm * t moves into the constant part:
        // mm * (p - t) + x * t. At phase 1 this is the identity, as it should be for the newer
        // frame.
        tt = {tt.x - mt.x, tt.y - mt.y, tt.z - mt.z};
    }
    for (int i = 0; i < 9; ++i)
        m[i] = static_cast<float>(mm.m[i]);
    t[0] = static_cast<float>(tt.x), t[1] = static_cast<float>(tt.y), t[2] = static_cast<float>(tt.z);
    return 1;
}

}  // namespace

int fg_view_affine(const FgFit* fit, int view, double phase, float m[9], float t[3])
{
    return cam_affine(fit, view, phase, m, t, false);
}

int fg_view_affine_older(const FgFit* fit, int view, double phase, float m[9], float t[3])
{
    return cam_affine(fit, view, phase, m, t, true);
}

void fg_hud_lerp(const FgPrimList* a, const FgPrimList* b, double phase, float* sx, float* sy, float tolerance)
{
    // sx and sy are laid out like list a and must already hold its positions, since only
    // primitives that move are written.
    if (!a || !b || !(phase < 1.0) || !(phase > 0.0))
        return;
    const float x = static_cast<float>(phase);
    u32 cursor = 0;
    for (u32 i = 0; i < a->count; ++i) {
        const FgPrim& pa = a->items[i];
        if (has_identity(pa))
            continue;
        int seen = 0;
        // Both lists are assumed to draw in much the same order, so the search looks at no more
        // than eight primitives without identities after the last match.
        for (u32 j = cursor; j < b->count && seen < 8; ++j) {
            const FgPrim& pb = b->items[j];
            if (has_identity(pb))
                continue;
            ++seen;
            if (pb.hash != pa.hash || pb.view_key != pa.view_key)
                continue;
            // The cursor moves on even if the pair turns out to be too far apart, so one primitive
            // of b does not serve two of a.
            cursor = j + 1;
            bool within = true, moved = false;
            for (int k = 0; k < 3; ++k) {
                const float ddx = std::fabs(pb.sx[k] - pa.sx[k]), ddy = std::fabs(pb.sy[k] - pa.sy[k]);
                within = within && ddx <= tolerance && ddy <= tolerance;
                moved = moved || ddx > 0 || ddy > 0;
            }
            // One corner beyond the tolerance rejects the whole triangle, which keeps it from
            // being distorted. Otherwise a corner going from 100 to 104 is placed at 101 for phase
            // 0.25.
            if (within && moved)
                for (int k = 0; k < 3; ++k) {
                    sx[3 * i + k] = pa.sx[k] + (pb.sx[k] - pa.sx[k]) * x;
                    sy[3 * i + k] = pa.sy[k] + (pb.sy[k] - pa.sy[k]) * x;
                }
            break;
        }
    }
}

void fg_hud_match(const FgPrimList* a, const FgPrimList* b, float tolerance, u8* flags)
{
    const u32 n = a ? a->count : 0;
    // flags needs one entry per primitive of a and is cleared first, so each early return means no
    // match.
    std::fill(flags, flags + n, u8{0});
    if (!b || !n)
        return;
    FgScratch<float> sx(3 * static_cast<size_t>(n)), sy(3 * static_cast<size_t>(n));
    if (!sx.p || !sy.p)
        return;
    for (u32 i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            sx[3 * i + k] = a->items[i].sx[k], sy[3 * i + k] = a->items[i].sy[k];
    // The interpolation itself serves as the test: starting from the positions of a, a coordinate
    // that differs afterwards shows that the primitive found a partner and moved within the
    // tolerance.
    fg_hud_lerp(a, b, 0.5, sx.p, sy.p, tolerance);
    for (u32 i = 0; i < n; ++i) {
        const FgPrim& p = a->items[i];
        const float w = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
        const float h = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
        bool changed = false;
        for (int k = 0; k < 3; ++k)
            changed = changed || sx[3 * i + k] != p.sx[k] || sy[3 * i + k] != p.sy[k];
        // Only primitives up to 48 pixels wide and high are flagged; a larger one stays 0 even if
        // it moved.
        flags[i] = w <= 48 && h <= 48 && changed ? 1 : 0;
    }
}

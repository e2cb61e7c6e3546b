/*
 * Keeps tables of guest instruction addresses that take part in widescreen culling, and computes
 * the widened comparison or bound for each kind of site. The table setters reduce addresses to 29
 * bits, replace the old contents and call ws_hooks_refresh, and most of them also rebuild a shared
 * hash filter that the lookups ask first. Plain address sets only answer whether an address is
 * listed, while record tables also demand the exact instruction word. The site evaluators combine
 * such a lookup with the arithmetic hooks, which read the current margin on every call and fall
 * back to the plain comparison or value when there is none.
 */
#include "widescreen/ws_cull_sites.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <numbers>

#include "devices/gte_nclip_precise.h"
#include "widescreen/ws_cone_sites.h"
#include "widescreen/ws_config.h"

namespace {

// Drops the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340. Stored addresses
// and looked-up addresses must go through the same mask, or a listed site is not found.
constexpr u32 kCodeMask = 0x1FFFFFFF;

// The first n addresses are masked, ascending and free of duplicates; the binary search in listed
// depends on that order.
struct AddressSet {
    const char* key;  // the game.toml key, for the cap message
    u32 addr[WS_SITE_CAP];
    int n;
};

enum SetId {
    kScreenX,
    kBias,
    kBiasLower,
    kSlti,
    kSltiLower,
    kRange,
    kNegsub,
    kVxrange,
    kDepth,
    kPlaneNx,
    kXclipLoad,
    kBltz,
    kBgez,
    kBranchKeep,
    kClipEdgeLoad,
    kSetCount
};

// Rows are indexed by SetId and must stand in the same order as the enumerators. A swapped pair
// would make the cap message print the wrong key.
AddressSet s_sets[kSetCount] = {
    {"screen_x_sites", {}, 0}, {"bias_sites", {}, 0},        {"bias_lower_sites", {}, 0},
    {"slti_sites", {}, 0},     {"slti_lower_sites", {}, 0},  {"range_sites", {}, 0},
    {"negsub_sites", {}, 0},   {"vxrange_sites", {}, 0},     {"depth_sites", {}, 0},
    {"plane_nx_sites", {}, 0}, {"xclip_load_sites", {}, 0},  {"bltz_sites", {}, 0},
    {"bgez_sites", {}, 0},     {"branch_keep_sites", {}, 0}, {"clip_edge_x_load_sites", {}, 0},
};

int s_clip_edge_width = 320;

// A record matches only when both the address and the full instruction word agree, so other code
// loaded at the same address is left alone.
struct MaskedRejectSite {
    u32 address, expected, mask;
};
struct PairSite {
    u32 address, expected;
};
// The result is stored as 0 or 1 and replaces the guest's comparison while a margin is in force.
struct KeepSite {
    u32 address, expected;
    int result;
};
// An operand of 0 scales rs and 1 scales rt. The half extent is in units of a 320-wide screen, the
// same units as the margin it is combined with.
struct ScaleSite {
    u32 address, expected;
    int operand, half;
};
// One group is a chain of AND instructions over the packed XY words of a triangle or quad, plus
// the instruction that consumes the result. Only the first "vertices" entries of the arrays are
// looked at; for a triangle the fourth is filled but ignored.
struct SxyGroup {
    int vertices;
    u32 fold_address[4], fold_expected[4];
    u8 reg[4];
    u32 consumer_address, consumer_expected;
};

MaskedRejectSite s_masked[WS_SITE_CAP];
int s_masked_n = 0;
PairSite s_packed[WS_SITE_CAP];
int s_packed_n = 0;
KeepSite s_keep[WS_SITE_CAP];
int s_keep_n = 0;
ScaleSite s_scale[WS_SITE_CAP];
int s_scale_n = 0;
PairSite s_angle[WS_SITE_CAP];
int s_angle_n = 0;
u32 ws_signed_bound_addr[WS_SIGNED_BOUND_CAP], ws_signed_bound_expected[WS_SIGNED_BOUND_CAP];
int s_signed_bound_n = 0;
SxyGroup s_sxy[WS_SXY_GROUP_CAP];
PairSite s_nclip_zero[WS_SITE_CAP];
int s_nclip_zero_n = 0;
PairSite s_nclip[WS_SITE_CAP];
// Runs parallel to s_nclip: the flag at index i belongs to the record at index i, so the two must
// be changed together.
u8 ws_nclip_previous[WS_SITE_CAP];
int s_nclip_n = 0;
u64 ws_nclip_rescues = 0;

u64 s_angle_calls = 0, s_angle_identity = 0;
u32 s_angle_max_vanilla = 0, s_angle_max_widened = 0;

inline int clamp_count(int count, int cap) { return std::clamp(count, 0, cap); }
inline s32 s16v(u32 v) { return static_cast<s16>(v & 0xFFFF); }
inline int margin() { return psx_ws_x_margin(); }

// Every address of every site table, one bit per hash of a word address: the interpreter asks the tables
// at every instruction of their kinds, and most addresses hold no site, so the filter answers them before a
// walk of up to 256 records or a search of a sorted set. Every setter of a table refreshes it.
u64 s_site_filter[64];

// The hash keeps the top 12 bits of a 32-bit product, giving 0 to 4095, which is exactly the 64
// words of 64 bits in s_site_filter. The shift by two drops the bits that are equal for all
// aligned instructions.
inline u32 site_filter_bit(u32 a) { return ((a >> 2) * 0x9E3779B1u) >> 20; }
// A clear bit proves that the address is in no filtered table. A set bit may come from another
// address with the same hash, so the caller still has to search.
inline bool site_filter_may_hold(u32 a)
{
    const u32 bit = site_filter_bit(a);
    return (s_site_filter[bit >> 6] >> (bit & 63)) & 1;
}

// Calls add with every address of the sets and of the record tables that the filter stands in front of.
template <class Add>
void each_filtered_site(Add add)
{
    // The NCLIP zero records and the SXY groups are left out, which is why their lookups walk the
    // tables without asking the filter. A table searched through listed or find_pair has to appear
    // here, or its sites would be reported as absent.
    for (int i = 0; i < s_masked_n; ++i)
        add(s_masked[i].address);
    for (int i = 0; i < s_packed_n; ++i)
        add(s_packed[i].address);
    for (int i = 0; i < s_keep_n; ++i)
        add(s_keep[i].address);
    for (int i = 0; i < s_scale_n; ++i)
        add(s_scale[i].address);
    for (int i = 0; i < s_angle_n; ++i)
        add(s_angle[i].address);
    for (int i = 0; i < s_signed_bound_n; ++i)
        add(ws_signed_bound_addr[i]);
    for (int i = 0; i < s_nclip_n; ++i)
        add(s_nclip[i].address);
    for (const AddressSet& set : s_sets)
        for (int i = 0; i < set.n; ++i)
            add(set.addr[i]);
}

// Rebuilds from nothing, because bits are shared between addresses and one cannot be cleared when
// a single site goes away.
void site_filter_refresh()
{
    std::fill(std::begin(s_site_filter), std::end(s_site_filter), u64{0});
    each_filtered_site([](u32 a) { s_site_filter[site_filter_bit(a) >> 6] |= u64{1} << (site_filter_bit(a) & 63); });
}

// Replaces a whole set and returns how many distinct addresses it now holds. A null list or a
// count of zero or less empties the set.
int sorted_store(AddressSet& set, const u32* addresses, int count, bool quiet)
{
    int n = addresses && count > 0 ? count : 0;
    if (n > WS_SITE_CAP) {
        if (!quiet)
            std::fprintf(stderr,
                         "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay "
                         "vanilla in interpreted code\n",
                         set.key, n, WS_SITE_CAP);
        // The cut comes before sorting and removing duplicates, so the entries kept are the first
        // ones in the caller's order, and repeated addresses use up room under the cap.
        n = WS_SITE_CAP;
    }
    u32 kept[WS_SITE_CAP];
    for (int i = 0; i < n; ++i)
        kept[i] = addresses[i] & kCodeMask;
    std::sort(kept, kept + n);
    n = static_cast<int>(std::unique(kept, kept + n) - kept);
    set.n = 0;
    std::copy(kept, kept + n, set.addr);
    set.n = n;
    // Must follow the final count, since the rebuild walks the first n entries of every set; with
    // the old count, new sites could be filtered out.
    site_filter_refresh();
    ws_hooks_refresh();
    return n;
}

int listed(const AddressSet& set, u32 address)
{
    const u32 a = address & kCodeMask;
    if (!site_filter_may_hold(a))
        return 0;
    // Lower-bound search: lo ends at the first entry not below the address, or at n when all are
    // smaller, so the bounds test has to come before the final comparison. An empty set gives 0.
    int lo = 0, hi = set.n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (set.addr[mid] < a)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < set.n && set.addr[lo] == a ? 1 : 0;
}

// Returns the first matching record in table order, or null. The same address may be listed
// several times with different words, which is why the walk goes on after an address match with
// the wrong word.
template <class T>
const T* find_pair(const T* table, int n, u32 address, u32 expected)
{
    const u32 a = address & kCodeMask;
    if (!site_filter_may_hold(a))
        return nullptr;
    for (int i = 0; i < n; ++i)
        if (table[i].address == a && table[i].expected == expected)
            return &table[i];
    return nullptr;
}

// n / d rounded to nearest, halves away from zero (d > 0).
s64 div_round(s64 n, s64 d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); }

// Saturates instead of wrapping, so a large scaled coordinate keeps its sign in the comparison
// that follows.
u32 clamp_s32(s64 v) { return static_cast<u32>(static_cast<s32>(std::clamp<s64>(v, INT32_MIN, INT32_MAX))); }

[[noreturn]] void nclip_fail(const char* setter, const char* what, u32 value)
{
    std::fprintf(stderr, "kivrel: %s: %s 0x%08X\n", setter, what, value);
    std::abort();
}

}  // namespace

// The number of live entries in s_sxy. It has external linkage, unlike the other table counts, and
// the loops over the groups use it directly.
i32 g_psx_ws_sxy_cull_n = 0;
// One bit for each 4 KB page of the 29-bit address space: 4096 words of 32 bits cover 131072
// pages, or 512 MB. Address 0x80012340 is page 18, so it sets bit 18 of word 0.
u32 g_ws_site_pages[4096];
u32 g_ws_site_pages_stamp = 0;

// Marks the pages that hold a site, including the tables the hash filter omits and the aspect cone
// sites. The consumer instructions of SXY groups are not marked, as they are only compared and
// never evaluated as sites. The stamp grows on every rebuild, even if no bit changes.
void ws_site_pages_refresh()
{
    g_ws_site_pages_stamp++;
    std::fill(std::begin(g_ws_site_pages), std::end(g_ws_site_pages), 0u);
    auto add = [](u32 a) {
        const u32 page = (a & kCodeMask) >> 12;
        g_ws_site_pages[page >> 5] |= 1u << (page & 31);
    };
    each_filtered_site(add);
    for (int i = 0; i < s_nclip_zero_n; ++i)
        add(s_nclip_zero[i].address);
    for (int gi = 0; gi < g_psx_ws_sxy_cull_n; ++gi)
        for (int k = 0; k < s_sxy[gi].vertices; ++k)
            add(s_sxy[gi].fold_address[k]);
    for (int i = 0, n = ws_aspect_cone_site_count(); i < n; ++i)
        add(ws_aspect_cone_site_address(i));
}

// ---- address sets ----

int gpu_ws_set_cull_screen_x_sites(const u32* a, int n) { return sorted_store(s_sets[kScreenX], a, n, false); }
int gpu_ws_set_slti_lower_cull_sites(const u32* a, int n) { return sorted_store(s_sets[kSltiLower], a, n, false); }
int gpu_ws_set_negsub_cull_sites(const u32* a, int n) { return sorted_store(s_sets[kNegsub], a, n, false); }
int gpu_ws_set_vxrange_cull_sites(const u32* a, int n) { return sorted_store(s_sets[kVxrange], a, n, false); }
int gpu_ws_set_depth_cull_sites(const u32* a, int n) { return sorted_store(s_sets[kDepth], a, n, false); }
int gpu_ws_set_plane_nx_sites(const u32* a, int n) { return sorted_store(s_sets[kPlaneNx], a, n, false); }
int gpu_ws_set_xclip_load_sites(const u32* a, int n) { return sorted_store(s_sets[kXclipLoad], a, n, false); }
// Passes quiet, so this set is cut at the cap without the message.
int gpu_ws_set_bias_lower_cull_sites(const u32* a, int n) { return sorted_store(s_sets[kBiasLower], a, n, true); }

// Replaces all three sets, so a null list clears its set. The returned count is that of the range
// set alone.
int gpu_ws_set_explicit_cull_sites(const u32* bias, int bias_count, const u32* slti, int slti_count, const u32* range,
                                   int range_count)
{
    sorted_store(s_sets[kBias], bias, bias_count, false);
    sorted_store(s_sets[kSlti], slti, slti_count, false);
    return sorted_store(s_sets[kRange], range, range_count, false);
}

// Replaces all three sets as well and returns the count of the keep set alone.
int gpu_ws_set_branch_cull_sites(const u32* bltz, int bltz_count, const u32* bgez, int bgez_count, const u32* keep,
                                 int keep_count)
{
    sorted_store(s_sets[kBltz], bltz, bltz_count, false);
    sorted_store(s_sets[kBgez], bgez, bgez_count, false);
    return sorted_store(s_sets[kBranchKeep], keep, keep_count, false);
}

// Returns the width in force rather than a site count; a width of 0 selects 320.
int gpu_ws_set_clip_edge_x_load_sites(const u32* addresses, int count, int width)
{
    sorted_store(s_sets[kClipEdgeLoad], addresses, count, false);
    s_clip_edge_width = width == 0 ? 320 : width;
    return s_clip_edge_width;
}

int psx_ws_is_cull_screen_x_site(u32 a) { return listed(s_sets[kScreenX], a); }
int psx_ws_is_cull_bias_site(u32 a) { return listed(s_sets[kBias], a); }
int psx_ws_is_cull_bias_lower_site(u32 a) { return listed(s_sets[kBiasLower], a); }
int psx_ws_is_cull_slti_site(u32 a) { return listed(s_sets[kSlti], a); }
int psx_ws_is_cull_slti_lower_site(u32 a) { return listed(s_sets[kSltiLower], a); }
int psx_ws_is_cull_range_site(u32 a) { return listed(s_sets[kRange], a); }
int psx_ws_is_cull_negsub_site(u32 a) { return listed(s_sets[kNegsub], a); }
int psx_ws_is_cull_vxrange_site(u32 a) { return listed(s_sets[kVxrange], a); }
int psx_ws_is_cull_depth_site(u32 a) { return listed(s_sets[kDepth], a); }
int psx_ws_is_cull_plane_nx_site(u32 a) { return listed(s_sets[kPlaneNx], a); }
int psx_ws_is_cull_xclip_load_site(u32 a) { return listed(s_sets[kXclipLoad], a); }
int psx_ws_is_cull_bltz_site(u32 a) { return listed(s_sets[kBltz], a); }
int psx_ws_is_cull_bgez_site(u32 a) { return listed(s_sets[kBgez], a); }
int psx_ws_is_cull_branch_keep_site(u32 a) { return listed(s_sets[kBranchKeep], a); }
int psx_ws_is_cull_clip_edge_x_load_site(u32 a) { return listed(s_sets[kClipEdgeLoad], a); }
int psx_ws_clip_edge_width() { return s_clip_edge_width; }

// ---- record tables ----

void gpu_ws_set_masked_reject_sites(const u32* addresses, const u32* expected, const u32* masks, int count)
{
    // Too many sites end the process here, while the other parallel-array setters silently clamp
    // the count. A negative count or a null list just empties the table.
    if (count > WS_SITE_CAP) {
        std::fprintf(stderr, "kivrel: invalid masked reject site count %d\n", count);
        std::abort();
    }
    const int n = addresses && expected && masks ? clamp_count(count, WS_SITE_CAP) : 0;
    s_masked_n = 0;
    for (int i = 0; i < n; ++i)
        s_masked[i] = {addresses[i] & kCodeMask, expected[i], masks[i]};
    s_masked_n = n;
    site_filter_refresh();
    ws_hooks_refresh();
}

void gpu_ws_set_packed_x_sites(const u32* addresses, const u32* expected, int count)
{
    const int n = addresses && expected ? clamp_count(count, WS_SITE_CAP) : 0;
    s_packed_n = 0;
    for (int i = 0; i < n; ++i)
        s_packed[i] = {addresses[i] & kCodeMask, expected[i]};
    s_packed_n = n;
    site_filter_refresh();
    ws_hooks_refresh();
}

void gpu_ws_set_cull_keep_sites(const u32* addresses, const u32* expected, const u32* results, int count)
{
    const int n = addresses && expected && results ? clamp_count(count, WS_SITE_CAP) : 0;
    s_keep_n = 0;
    for (int i = 0; i < n; ++i)
        s_keep[i] = {addresses[i] & kCodeMask, expected[i], results[i] ? 1 : 0};
    s_keep_n = n;
    site_filter_refresh();
    ws_hooks_refresh();
}

void gpu_ws_set_cull_scale_sites(const u32* addresses, const u32* expected, const u32* operands,
                                 const u32* half_extents, int count)
{
    const int n = addresses && expected && operands && half_extents ? clamp_count(count, WS_SITE_CAP) : 0;
    s_scale_n = 0;
    for (int i = 0; i < n; ++i)
        s_scale[i] = {addresses[i] & kCodeMask, expected[i], operands[i] ? 1 : 0, static_cast<int>(half_extents[i])};
    s_scale_n = n;
    site_filter_refresh();
    ws_hooks_refresh();
}

void gpu_ws_set_angle_sites(const u32* addresses, const u32* expected, int count)
{
    const int n = addresses && expected ? clamp_count(count, WS_SITE_CAP) : 0;
    s_angle_n = 0;
    for (int i = 0; i < n; ++i)
        s_angle[i] = {addresses[i] & kCodeMask, expected[i]};
    s_angle_n = n;
    site_filter_refresh();
    // The statistics describe the current table only, so installing a new one starts them again.
    s_angle_calls = s_angle_identity = 0;
    s_angle_max_vanilla = s_angle_max_widened = 0;
    ws_hooks_refresh();
}

void gpu_ws_set_signed_x_bound_sites(const u32* addresses, const u32* expected, int count)
{
    const int n = addresses && expected ? clamp_count(count, WS_SIGNED_BOUND_CAP) : 0;
    s_signed_bound_n = 0;
    for (int i = 0; i < n; ++i) {
        ws_signed_bound_addr[i] = addresses[i] & kCodeMask;
        ws_signed_bound_expected[i] = expected[i];
    }
    s_signed_bound_n = n;
    site_filter_refresh();
    ws_hooks_refresh();
}

int psx_ws_is_signed_x_bound_site(u32 address, u32 expected)
{
    const u32 a = address & kCodeMask;
    if (!site_filter_may_hold(a))
        return 0;
    for (int i = 0; i < s_signed_bound_n; ++i)
        if (ws_signed_bound_addr[i] == a && ws_signed_bound_expected[i] == expected)
            return 1;
    return 0;
}

// The fold arrays have a stride of four for every group, so group i starts at 4 * i and a triangle
// must still supply a fourth entry. Groups with other vertex counts are skipped and the rest are
// packed together, so table positions can differ from input positions.
void gpu_ws_set_sxy_cull_sites(const u32* vertex_counts, const u32* fold_addresses, const u32* fold_expected,
                               const u32* registers, const u32* consumer_addresses, const u32* consumer_expected,
                               int count)
{
    const bool lists =
        vertex_counts && fold_addresses && fold_expected && registers && consumer_addresses && consumer_expected;
    const int n = lists ? clamp_count(count, WS_SXY_GROUP_CAP) : 0;
    g_psx_ws_sxy_cull_n = 0;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (vertex_counts[i] != 3 && vertex_counts[i] != 4)
            continue;
        SxyGroup& g = s_sxy[kept++];
        g.vertices = static_cast<int>(vertex_counts[i]);
        for (int k = 0; k < 4; ++k) {
            g.fold_address[k] = fold_addresses[4 * i + k] & kCodeMask;
            g.fold_expected[k] = fold_expected[4 * i + k];
            g.reg[k] = static_cast<u8>(registers[4 * i + k] & 31);
        }
        g.consumer_address = consumer_addresses[i] & kCodeMask;
        g.consumer_expected = consumer_expected[i];
    }
    // No filter rebuild is needed, because psx_ws_sxy_cull_vertex_reg searches the groups
    // directly.
    g_psx_ws_sxy_cull_n = kept;
    ws_hooks_refresh();
}

// Bad input aborts with a message instead of being clamped, and the whole list is checked before
// the table is touched. A count of zero clears the table and permits null lists.
void psx_mod_set_native_wide_nclip_zero_sites(const u32* addresses, const u32* expected, int count)
{
    static const char* const kSetter = "psx_mod_set_native_wide_nclip_zero_sites";
    if (count < 0 || count > WS_SITE_CAP)
        nclip_fail(kSetter, "invalid site count", static_cast<u32>(count));
    if (count > 0 && (!addresses || !expected))
        nclip_fail(kSetter, "null site list with count", static_cast<u32>(count));
    for (int i = 0; i < count; ++i) {
        if (addresses[i] & 3)
            nclip_fail(kSetter, "address not 4-aligned:", addresses[i]);
        // BLEZ has opcode 6 in the top six bits and a zero rt field, which the mask isolates. The
        // second test refuses register 0 as the tested operand.
        if ((expected[i] & 0xFC1F0000) != 0x18000000 || ((expected[i] >> 21) & 31) == 0)
            nclip_fail(kSetter, "expected word is not BLEZ rs (rs != 0):", expected[i]);
    }
    s_nclip_zero_n = 0;
    for (int i = 0; i < count; ++i)
        s_nclip_zero[i] = {addresses[i] & 0x1FFFFFFC, expected[i]};
    s_nclip_zero_n = count;
    ws_hooks_refresh();
}

void psx_mod_set_native_wide_nclip_sites(const u32* addresses, const u32* expected, int count)
{
    static const char* const kSetter = "psx_mod_set_native_wide_nclip_sites";
    if (count < 0 || count > WS_SITE_CAP)
        nclip_fail(kSetter, "invalid site count", static_cast<u32>(count));
    if (count > 0 && (!addresses || !expected))
        nclip_fail(kSetter, "null site list with count", static_cast<u32>(count));
    for (int i = 0; i < count; ++i) {
        // Opcode 1 with rt 0 or 1 is BLTZ or BGEZ, opcode 6 is BLEZ and opcode 7 is BGTZ.
        // psx_ws_nclip_branch relies on this check, since it decodes the word without testing for
        // other instructions.
        const u32 w = expected[i], op = w >> 26, rt = (w >> 16) & 31;
        const bool regimm = op == 1 && rt <= 1, blez_bgtz = (op == 6 || op == 7) && rt == 0;
        if (!regimm && !blez_bgtz)
            nclip_fail(kSetter, "expected word is not BLTZ/BGEZ/BLEZ/BGTZ:", w);
    }
    s_nclip_n = 0;
    for (int i = 0; i < count; ++i) {
        s_nclip[i] = {addresses[i] & kCodeMask, expected[i]};
        // Every new list starts with the previous-sign flags off, so
        // psx_mod_set_native_wide_nclip_previous_site has to be called after this setter, and
        // again after each replacement.
        ws_nclip_previous[i] = 0;
    }
    s_nclip_n = count;
    site_filter_refresh();
    ws_nclip_rescues = 0;
    ws_hooks_refresh();
}

// Switches one listed site to gte_nclip_native_wide_previous_sign. The address and word must match
// an installed record; an empty table or an unknown site aborts.
void psx_mod_set_native_wide_nclip_previous_site(u32 address, u32 expected)
{
    static const char* const kSetter = "psx_mod_set_native_wide_nclip_previous_site";
    if (s_nclip_n == 0)
        nclip_fail(kSetter, "no NCLIP sites are set; address", address);
    const PairSite* site = find_pair(s_nclip, s_nclip_n, address, expected);
    if (!site)
        nclip_fail(kSetter, "site not listed: address", address);
    // The pointer difference is the record's index, which selects the flag in the parallel array.
    ws_nclip_previous[site - s_nclip] = 1;
}

u64 gpu_ws_native_wide_nclip_rescues() { return ws_nclip_rescues; }

// Answers for the tables held here, including SXY groups and both NCLIP tables; the aspect cone
// sites are not consulted.
int ws_cull_sites_configured()
{
    for (const AddressSet& set : s_sets)
        if (set.n)
            return 1;
    return s_masked_n || s_packed_n || s_keep_n || s_scale_n || s_angle_n || s_signed_bound_n || g_psx_ws_sxy_cull_n ||
                   s_nclip_zero_n || s_nclip_n
               ? 1
               : 0;
}

// ---- hooks ----

int psx_ws_cull_slti(u32 value, u32 immediate)
{
    const int m = margin();
    if (m <= 0)
        return static_cast<s32>(value) < s16v(immediate) ? 1 : 0;
    return static_cast<s64>(static_cast<s32>(value)) < static_cast<s64>(static_cast<s32>(immediate)) + m ? 1 : 0;
}

// Moves a left-edge limit outward: with immediate 0 and a margin of 53, a value of -40 is no
// longer below the limit, while -54 still is. The subtraction is done in 64 bits so that it cannot
// overflow.
int psx_ws_cull_slti_lower(u32 value, u32 word)
{
    const int m = margin();
    return static_cast<s64>(static_cast<s32>(value)) < static_cast<s64>(s16v(word)) - std::max(m, 0) ? 1 : 0;
}

// One unsigned comparison tests both edges, accepting x from -m up to immediate + m - 1. With
// immediate 320 and m = 53, x = -40 gives 13 < 426 and passes, x = 373 gives 426 and fails, and x
// = -54 wraps to a huge number and fails. Only the low half of the value is used while a margin is
// in force.
int psx_ws_cull_sltiu(u32 value, u32 immediate)
{
    const int m = margin();
    if (m <= 0)
        return value < static_cast<u32>(s16v(immediate)) ? 1 : 0;
    return static_cast<u32>(s16v(value) + m) < static_cast<u32>(immediate + 2 * m) ? 1 : 0;
}

int psx_ws_cull_sltu_band(u32 value, u32 bound)
{
    const int m = margin();
    if (m <= 0)
        return value < bound ? 1 : 0;
    const s32 x = s16v(value);
    return x >= -4 * m && x < static_cast<s32>(bound) ? 1 : 0;
}

int psx_ws_cull_vxrange(u32 value, u32 word)
{
    const int m = margin();
    if (m <= 0)
        return value < static_cast<u32>(s16v(word)) ? 1 : 0;
    return static_cast<u32>((value & 0xFFFF) + m) < static_cast<u32>(s16v(word) + 2 * m) ? 1 : 0;
}

// This test and the next are exact complements at the same limit of -m, so a value satisfies one
// of them and not the other.
int psx_ws_cull_bltz(u32 value) { return static_cast<s32>(value) < -std::max(margin(), 0) ? 1 : 0; }
int psx_ws_cull_bgez(u32 value) { return static_cast<s32>(value) >= -std::max(margin(), 0) ? 1 : 0; }

// The coordinate sits in the upper half of the word, so the margin is scaled by 65536 to match: 53
// pixels become a limit of -3473408.
int psx_ws_cull_bltz_hi(u32 value)
{
    return static_cast<s64>(static_cast<s32>(value)) < -(static_cast<s64>(std::max(margin(), 0)) * 65536) ? 1 : 0;
}

// Rebuilds the constant of a load-upper instruction with its magnitude enlarged by the margin.
// With m = 53, 320 becomes 373 and -320 becomes -373 before the shift; zero has no side to grow
// toward and stays zero.
u32 psx_ws_cull_lui_hi(u32 word)
{
    const int m = margin();
    const u32 plain = (word & 0xFFFF) << 16;
    if (m <= 0)
        return plain;
    const s32 i = s16v(word);
    if (i > 0)
        return static_cast<u32>(i + m) << 16;
    if (i < 0)
        return static_cast<u32>(i - m) << 16;
    return 0;
}

// Pushes a signed bound away from zero by the margin, leaving zero itself unchanged.
u32 psx_ws_screen_x_bound(u32 value)
{
    const int m = margin();
    const s32 v = static_cast<s32>(value);
    if (m <= 0 || v == 0)
        return value;
    return static_cast<u32>(v < 0 ? v - m : v + m);
}

// Scales the bound by the widened screen over 320 instead of adding pixels. A margin of 53 turns
// 160 into 426 * 160 / 320 = 213. The product is 64-bit and the division truncates toward zero.
u32 psx_ws_player_x_bound(u32 value)
{
    const int m320 = psx_ws_x_margin_320();
    if (m320 < 1)
        return value;
    return static_cast<u32>((2 * static_cast<s64>(m320) + 320) * static_cast<s32>(value) / 320);
}

// Only the two exact screen edges move: 0 becomes -m and the given width becomes width + m. Other
// loaded values, such as an inner window edge, pass through unchanged.
u32 psx_ws_clip_edge_x(u32 value, int width)
{
    const int m = margin();
    if (m <= 0)
        return value;
    if (value == 0)
        return static_cast<u32>(-m);
    if (static_cast<s32>(value) == width)
        return static_cast<u32>(width + m);
    return value;
}

// Substitutes the largest signed value, so a signed test for exceeding the bound can no longer
// succeed.
u32 psx_ws_xclip_bound(u32 bound) { return margin() > 0 ? 0x7FFFFFFFu : bound; }

// Multiplies the bound by the configured aspect relative to 4:3. At 16:9 a bound of 1000 becomes
// 1000 * 48 / 36, rounded to 1333.
u32 psx_ws_depth_bound(u32 bound)
{
    if (margin() <= 0 || ws_cfg_den <= 0)
        return bound;
    return static_cast<u32>(div_round(static_cast<s64>(static_cast<s32>(bound)) * 3 * ws_cfg_num, 4 * ws_cfg_den));
}

// Shrinks the horizontal component of a clip plane normal, which opens the plane outward. An
// active split-screen layout supplies its own ratio of half width to presented width; otherwise
// the inverse aspect is used, so at 16:9 a component of 4096 becomes 3072.
u32 psx_ws_plane_nx(u32 normal)
{
    if (margin() <= 0)
        return normal;
    const s64 n = static_cast<s32>(normal);
    i32 half = 0, presented = 0;
    if (ws_local_viewport_layout(nullptr, &half, &presented, nullptr) && presented > 0)
        return static_cast<u32>(div_round(n * half, presented));
    return static_cast<u32>(div_round(n * 4 * ws_cfg_den, 3 * static_cast<s64>(ws_cfg_num)));
}

int psx_ws_masked_reject(u32 value, u32 mask) { return margin() <= 0 ? (value != 0) : ((value & mask) != 0); }
int psx_ws_cull_keep_result(int guest, int keep) { return margin() <= 0 ? guest : keep; }

// In the folded word, bit 15 stays set only while every x so far is negative, which marks the
// polygon as left of the screen. If vertex b lies within the margin, the bit is cleared, and later
// ANDs cannot set it again. With m = 53, b at -40 clears it and b at -60 leaves it.
u32 psx_ws_cull_sxy_and(u32 a, u32 b)
{
    const u32 r = a & b;
    const int m = margin();
    if (s16v(r) >= 0 || m <= 0 || s16v(b) < -m)
        return r;
    return r & ~0x8000u;
}

// Enlarges the value by (half + margin) / half: with half 160 and a margin of 53, 100 becomes 133.
// A half extent of zero or less leaves the value alone, which also avoids dividing by zero.
s32 psx_ws_cull_scale(s32 value, int half)
{
    const int m320 = psx_ws_x_margin_320();
    if (m320 <= 0 || half <= 0)
        return value;
    return static_cast<s32>(clamp_s32(static_cast<s64>(value) * (half + m320) / half));
}

// Angles count 4096 to a full turn. The tangent is scaled by (160 + m) / 160 and converted back,
// since screen width grows with the tangent and not with the angle: 512, or 45 degrees, with m =
// 53 becomes 604. Results stay within 1 to 1023, below the quarter turn where the tangent has no
// finite value.
int psx_ws_widen_angle_q12(int angle, int m)
{
    if (m <= 0)
        return angle;
    if (angle == 0)
        return 0;
    // The unsigned comparison sends negative angles to the limit too, so the tangent is only taken
    // strictly between zero and a quarter turn.
    if (static_cast<u32>(angle) > 1023)
        return 1023;
    const double turn = 2.0 * std::numbers::pi;
    const double widened = std::atan(std::tan(angle * turn / 4096.0) * (m + 160) / 160.0) * 4096.0 / turn;
    return static_cast<int>(std::clamp<long>(std::lround(widened), 1, 1023));
}

// Counts every call, and counts separately those that had no margin to apply. The two maxima are
// updated only by calls that went through the widening.
int psx_ws_angle_widen(int angle)
{
    ++s_angle_calls;
    const int m320 = psx_ws_x_margin_320();
    if (m320 <= 0) {
        ++s_angle_identity;
        return angle;
    }
    const int widened = psx_ws_widen_angle_q12(angle, m320);
    s_angle_max_vanilla = std::max(s_angle_max_vanilla, static_cast<u32>(angle));
    s_angle_max_widened = std::max(s_angle_max_widened, static_cast<u32>(widened));
    return widened;
}

void psx_ws_angle_stats(u64* calls, u64* identity, u32* max_vanilla, u32* max_widened)
{
    if (calls)
        *calls = s_angle_calls;
    if (identity)
        *identity = s_angle_identity;
    if (max_vanilla)
        *max_vanilla = s_angle_max_vanilla;
    if (max_widened)
        *max_widened = s_angle_max_widened;
}

// ---- site evaluators ----

int psx_ws_masked_reject_site(u32 address, u32 expected, u32 value, int guest)
{
    const MaskedRejectSite* site = find_pair(s_masked, s_masked_n, address, expected);
    // Both an unlisted site and a missing margin keep the guest's own outcome; otherwise only the
    // masked bits can reject.
    if (!site || margin() <= 0)
        return guest;
    return (value & site->mask) != 0 ? 1 : 0;
}

// Returns whether the site was handled, not the comparison's result, which goes to out. A listed
// site counts as handled even without a margin, and out then receives the guest's result.
int psx_ws_cull_keep_site(u32 address, u32 expected, int guest, u32* out)
{
    const KeepSite* site = find_pair(s_keep, s_keep_n, address, expected);
    if (!site)
        return 0;
    if (out)
        *out = static_cast<u32>(psx_ws_cull_keep_result(guest, site->result));
    return 1;
}

int psx_ws_cull_packed_x_site(u32 address, u32 expected, u32 rs, u32 rt, u32* out)
{
    if (!find_pair(s_packed, s_packed_n, address, expected))
        return 0;
    const int m = margin();
    u32 result;
    // The widened path needs both operands to be whole pixels in the upper half, with a width from
    // 1 to 1024. Anything else gets the plain unsigned comparison.
    if (m > 0 && rt >= 1 && rt <= 0x400FFFF && (rs & 0xFFFF) == 0 && (rt & 0xFFFF) == 0) {
        const s64 x = static_cast<s32>(rs) >> 16, w = rt >> 16;
        // With a width of 320 and a margin of 53, x from -53 to 372 is accepted. The lower edge is
        // tested explicitly because this arithmetic is signed.
        result = (x + m >= 0 && x + m < w + 2 * m) ? 1 : 0;
    } else {
        result = rs < rt ? 1 : 0;
    }
    if (out)
        *out = result;
    return 1;
}

int psx_ws_cull_scale_site(u32 address, u32 expected, u32 rs, u32 rt, u32* out)
{
    const ScaleSite* site = find_pair(s_scale, s_scale_n, address, expected);
    if (!site)
        return 0;
    // The reference picks one of the by-value parameters, so the scaling affects this comparison
    // alone and the guest's registers are not written.
    u32& chosen = site->operand ? rt : rs;
    chosen = static_cast<u32>(psx_ws_cull_scale(static_cast<s32>(chosen), site->half));
    // Function code 0x2A is the signed SLT; other words are compared as unsigned.
    const u32 result =
        (expected & 0x3F) == 0x2A ? (static_cast<s32>(rs) < static_cast<s32>(rt) ? 1 : 0) : (rs < rt ? 1 : 0);
    if (out)
        *out = result;
    return 1;
}

int psx_ws_angle_site(u32 address, u32 expected, u32* out)
{
    if (!find_pair(s_angle, s_angle_n, address, expected))
        return 0;
    // The angle is taken from the immediate field of the instruction word itself, so no register
    // value is needed.
    const int widened = psx_ws_angle_widen(s16v(expected));
    if (out)
        *out = static_cast<u32>(widened);
    return 1;
}

// Returns the register holding the vertex word for this fold instruction, or 0 when no group
// matches. A group counts only if its consumer and its other folds are still in guest memory as
// recorded, so a partly replaced routine is not altered. A failed group does not end the search,
// as another may share the address.
int psx_ws_sxy_cull_vertex_reg(u32 address, u32 expected, WsWordReader read_word)
{
    const u32 a = address & kCodeMask;
    for (int gi = 0; gi < g_psx_ws_sxy_cull_n; ++gi) {
        const SxyGroup& g = s_sxy[gi];
        int j = -1;
        for (int k = 0; k < g.vertices; ++k)
            if (g.fold_address[k] == a && g.fold_expected[k] == expected)
                j = k;
        if (j < 0)
            continue;
        if (read_word(g.consumer_address) != g.consumer_expected)
            continue;
        bool intact = true;
        for (int k = 0; k < g.vertices && intact; ++k)
            if (k != j && read_word(g.fold_address[k]) != g.fold_expected[k])
                intact = false;
        if (intact)
            return g.reg[j];
    }
    return 0;
}

int psx_ws_nclip_branch(u32 address, u32 expected, u32 nclip_value, int guest)
{
    // Checked first so that branches cost little when no NCLIP table is set, precise NCLIP is off
    // or there is no margin; the guest's decision then stands.
    if ((!s_nclip_zero_n && !s_nclip_n) || !ws_precise_nclip_cfg || margin() <= 0)
        return guest;
    const u32 a = address & 0x1FFFFFFC;
    for (int i = 0; i < s_nclip_zero_n; ++i) {
        if (s_nclip_zero[i].address != a || s_nclip_zero[i].expected != expected)
            continue;
        // The guest's BLEZ is taken on a zero result. When the precise test finds the area
        // positive, returning 0 makes the branch fall through.
        if (nclip_value == 0 && gte_nclip_zero_positive(0, address)) {
            ++ws_nclip_rescues;
            return 0;
        }
        // A match in the zero table settles the branch, so the same site in the general table is
        // not consulted.
        return guest;
    }
    const PairSite* site = find_pair(s_nclip, s_nclip_n, address, expected);
    if (!site)
        return guest;
    int sign = 0;
    const bool previous = ws_nclip_previous[site - s_nclip] != 0;
    const s32 native = static_cast<s32>(nclip_value);
    // The sign is meaningful only if the helper reports success; otherwise the guest's decision is
    // kept.
    if (!(previous ? gte_nclip_native_wide_previous_sign(native, &sign) : gte_nclip_native_wide_sign(native, &sign)))
        return guest;
    const u32 op = expected >> 26;
    int taken;
    if (op == 7)
        taken = sign > 0;
    else if (op == 6)
        taken = sign <= 0;
    else if ((expected >> 16) & 1)
        taken = sign >= 0;
    else
        taken = sign < 0;
    // Counts only decisions that differ from the guest's, in either direction, with the guest
    // value reduced to 0 or 1 before the comparison.
    if (taken != (guest ? 1 : 0))
        ++ws_nclip_rescues;
    return taken;
}

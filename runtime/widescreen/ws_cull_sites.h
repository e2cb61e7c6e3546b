// Widescreen cull site tables and screen-bound hooks: the guest instructions (sites) at which a 4:3
// game decides that something lies off screen, and the arithmetic that re-evaluates such a compare,
// branch, immediate or loaded bound with the widescreen margin M. Every hook gives the guest's own
// result when M <= 0, so a 4:3 configuration behaves exactly as the game does.
//
// Addresses are kept masked to 29 bits (KUSEG, KSEG0 and KSEG1 aliases are one site). An expected
// instruction word beside an address makes a record match only while the guest still holds that word.
#pragma once

#include "psx_types.h"

enum : int { WS_SITE_CAP = 256, WS_SIGNED_BOUND_CAP = 64, WS_SXY_GROUP_CAP = 64 };

// The 4 KiB pages (of the 29-bit address) that hold an address of any site table here or of the aspect
// cone's (ws_cone_sites.h), one bit a page: a word on any other page is no site of any table, so a hook of
// the interpreter's finds nothing to do there. Worked out again at every hooks refresh (ws_hooks_refresh),
// which every setter makes.
extern u32 g_ws_site_pages[4096];
// Moves at every refresh of the page map, so that what was worked out from the tables and the automatic
// detectors' switches can tell they changed.
extern u32 g_ws_site_pages_stamp;
inline int ws_page_may_hold_site(u32 address)
{
    const u32 page = (address & 0x1FFFFFFFu) >> 12;
    return static_cast<int>((g_ws_site_pages[page >> 5] >> (page & 31)) & 1);
}
void ws_site_pages_refresh();

// ---- address sets (sorted; lists over 256 keep the first 256 with one message naming the key) ----

int gpu_ws_set_cull_screen_x_sites(const u32* addresses, int count);
int gpu_ws_set_slti_lower_cull_sites(const u32* addresses, int count);
int gpu_ws_set_negsub_cull_sites(const u32* addresses, int count);
int gpu_ws_set_vxrange_cull_sites(const u32* addresses, int count);
int gpu_ws_set_depth_cull_sites(const u32* addresses, int count);
int gpu_ws_set_plane_nx_sites(const u32* addresses, int count);
int gpu_ws_set_xclip_load_sites(const u32* addresses, int count);
// Bias, SLTI and range sets in that order; returns the range count.
int gpu_ws_set_explicit_cull_sites(const u32* bias, int bias_count, const u32* slti, int slti_count, const u32* range,
                                   int range_count);
// BLTZ, BGEZ and branch-keep sets in that order; returns the branch-keep count.
int gpu_ws_set_branch_cull_sites(const u32* bltz, int bltz_count, const u32* bgez, int bgez_count, const u32* keep,
                                 int keep_count);
// Stores the width too (0 means 320); returns the width.
int gpu_ws_set_clip_edge_x_load_sites(const u32* addresses, int count, int width);
// The first 256, without a message.
int gpu_ws_set_bias_lower_cull_sites(const u32* addresses, int count);

int psx_ws_is_cull_screen_x_site(u32 address);
int psx_ws_is_cull_bias_site(u32 address);
int psx_ws_is_cull_bias_lower_site(u32 address);
int psx_ws_is_cull_slti_site(u32 address);
int psx_ws_is_cull_slti_lower_site(u32 address);
int psx_ws_is_cull_range_site(u32 address);
int psx_ws_is_cull_negsub_site(u32 address);
int psx_ws_is_cull_vxrange_site(u32 address);
int psx_ws_is_cull_depth_site(u32 address);
int psx_ws_is_cull_plane_nx_site(u32 address);
int psx_ws_is_cull_xclip_load_site(u32 address);
int psx_ws_is_cull_bltz_site(u32 address);
int psx_ws_is_cull_bgez_site(u32 address);
int psx_ws_is_cull_branch_keep_site(u32 address);
int psx_ws_is_cull_clip_edge_x_load_site(u32 address);
int psx_ws_clip_edge_width();

// ---- record tables (linear, first match wins) ----

// A count over 256 is the caller's programming error and ends the process.
void gpu_ws_set_masked_reject_sites(const u32* addresses, const u32* expected, const u32* masks, int count);
void gpu_ws_set_packed_x_sites(const u32* addresses, const u32* expected, int count);
void gpu_ws_set_cull_keep_sites(const u32* addresses, const u32* expected, const u32* results, int count);
void gpu_ws_set_cull_scale_sites(const u32* addresses, const u32* expected, const u32* operands,
                                 const u32* half_extents, int count);
void gpu_ws_set_angle_sites(const u32* addresses, const u32* expected, int count);  // resets the statistics
void gpu_ws_set_signed_x_bound_sites(const u32* addresses, const u32* expected, int count);
int psx_ws_is_signed_x_bound_site(u32 address, u32 expected);
// Per group: the vertex count (3 or 4; other groups are skipped), four fold addresses, four fold words and
// four vertex registers, the consumer's address and word.
void gpu_ws_set_sxy_cull_sites(const u32* vertex_counts, const u32* fold_addresses, const u32* fold_expected,
                               const u32* registers, const u32* consumer_addresses, const u32* consumer_expected,
                               int count);
extern i32 g_psx_ws_sxy_cull_n;  // groups kept

// The mods' NCLIP tables. A bad count, word or address is the caller's programming error and ends the
// process with a message naming the setter and the value.
void psx_mod_set_native_wide_nclip_zero_sites(const u32* addresses, const u32* expected, int count);
void psx_mod_set_native_wide_nclip_sites(const u32* addresses, const u32* expected, int count);
void psx_mod_set_native_wide_nclip_previous_site(u32 address, u32 expected);
u64 gpu_ws_native_wide_nclip_rescues();

// Any table holds a site (the interpreter's hooks are worth asking).
int ws_cull_sites_configured();

// ---- hooks (value arguments as the guest registers hold them) ----

int psx_ws_cull_slti(u32 value, u32 immediate);
int psx_ws_cull_slti_lower(u32 value, u32 word);
int psx_ws_cull_sltiu(u32 value, u32 immediate);
int psx_ws_cull_sltu_band(u32 value, u32 bound);
int psx_ws_cull_vxrange(u32 value, u32 word);
int psx_ws_cull_bltz(u32 value);
int psx_ws_cull_bgez(u32 value);
int psx_ws_cull_bltz_hi(u32 value);
u32 psx_ws_cull_lui_hi(u32 word);
u32 psx_ws_screen_x_bound(u32 value);
u32 psx_ws_player_x_bound(u32 value);
u32 psx_ws_clip_edge_x(u32 value, int width);
u32 psx_ws_xclip_bound(u32 bound);
u32 psx_ws_depth_bound(u32 bound);
u32 psx_ws_plane_nx(u32 normal);
int psx_ws_masked_reject(u32 value, u32 mask);
int psx_ws_cull_keep_result(int guest, int keep);
u32 psx_ws_cull_sxy_and(u32 a, u32 b);
s32 psx_ws_cull_scale(s32 value, int half_extent);
int psx_ws_widen_angle_q12(int angle, int margin_320);
int psx_ws_angle_widen(int angle);
void psx_ws_angle_stats(u64* calls, u64* identity, u32* max_vanilla, u32* max_widened);

// ---- site evaluators: 1 when the (address, word) pair is listed, with the decision in *out ----

int psx_ws_masked_reject_site(u32 address, u32 expected, u32 value, int guest);
int psx_ws_cull_keep_site(u32 address, u32 expected, int guest, u32* out);
int psx_ws_cull_packed_x_site(u32 address, u32 expected, u32 rs, u32 rt, u32* out);
int psx_ws_cull_scale_site(u32 address, u32 expected, u32 rs, u32 rt, u32* out);
int psx_ws_angle_site(u32 address, u32 expected, u32* out);
// The register whose SXY word the AND at this address folds (0 when none); `read_word` reads guest code.
typedef u32 (*WsWordReader)(u32 address);
int psx_ws_sxy_cull_vertex_reg(u32 address, u32 expected, WsWordReader read_word);
int psx_ws_nclip_branch(u32 address, u32 expected, u32 nclip_value, int guest);

/*
 * Feeds a parsed game configuration to the widescreen setters, which take raw pointers with int
 * counts, mostly as parallel arrays. apply_widescreen_config runs the sequence and leaves the
 * fold, instruction-site and aspect-cone tables to helpers, while field_of cuts simpler record
 * lists into columns. Those columns are locals, so a pointer into one is good only until the
 * function that built it returns. A few values bypass the setters and are stored in
 * g_session_video and g_ws_auto_ui_proportional_cfg.
 */
#include "startup/apply_widescreen.h"

#include <vector>

#include "devices/gte_extensions.h"
#include "execution/instruction_sites.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/pump/host_pump.h"
#include "startup/entry_state.h"
#include "startup/session.h"
#include "widescreen/ws_auto_cull.h"
#include "widescreen/ws_bg2d.h"
#include "widescreen/ws_cone_sites.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_cull_sites.h"

namespace {

// Narrows the size to the int that the setters expect, so each call site can pair a pointer with
// its count without a cast of its own.
template <class T>
int count_of(const std::vector<T>& list)
{
    return static_cast<int>(list.size());
}

// Copies one member, picked by a pointer to member, out of every record. The order of the list is
// kept, so columns cut from the same list line up: index i in each of them is the same site. The
// cast to u32 turns a negative member into its two's complement bits.
template <class Record, class Field>
std::vector<u32> field_of(const std::vector<Record>& records, Field field)
{
    std::vector<u32> out;
    out.reserve(records.size());
    for (const Record& r : records)
        out.push_back(static_cast<u32>(r.*field));
    return out;
}

// Flattens the sites into arrays of two widths: counts, consumers and consumer_words get one entry
// per site, while folds, words and regs get exactly four. Slot k of site i is therefore at index 4
// * i + k, so site 2's slot 1 is entry 9. Pushing fewer than four for any site would shift every
// site after it.
void apply_sxy(const KivrelV4::GameConfig& cfg)
{
    std::vector<u32> counts, folds, words, regs, consumers, consumer_words;
    for (const KivrelV4::WidescreenSxyCullSite& s : cfg.sxy) {
        counts.push_back(s.kind);
        for (u32 k = 0; k < 4; ++k) {
            // Unused slots are filled with zeros to keep the stride of four. A site of kind 3 with
            // three fold addresses fills slots 0 to 2 and pads slot 3. The length test looks at
            // fold_addresses alone, so fold_expected and vertex_regs need an entry for each k that
            // passes it.
            const bool used = k < s.kind && k < s.fold_addresses.size();
            folds.push_back(used ? s.fold_addresses[k] : 0);
            words.push_back(used ? s.fold_expected[k] : 0);
            regs.push_back(used ? s.vertex_regs[k] : 0);
        }
        consumers.push_back(s.consumer_address);
        consumer_words.push_back(s.consumer_expected);
    }
    gpu_ws_set_sxy_cull_sites(counts.data(), folds.data(), words.data(), regs.data(), consumers.data(),
                              consumer_words.data(), static_cast<int>(cfg.sxy.size()));
}

// The clamp and immediate sites as the interpreter keeps them; an immediate site keeps its full value
// count, so the core drops one with more values than it can hold.
void apply_instruction_sites(const KivrelV4::GameConfig& cfg)
{
    std::vector<DrawDistanceClampSite> clamps;
    for (const KivrelV4::DrawDistanceClampSite& c : cfg.draw_distance_clamp_sites)
        clamps.push_back({c.address, c.expected, c.reg, c.max});
    psx_draw_distance_set_clamp_sites(clamps.data(), count_of(clamps));
    std::vector<ModImmediateSite> imms;
    for (const KivrelV4::ModImmediateSite& m : cfg.mod_immediate_sites) {
        // The trailing braces zero the value array, so entries that the copy below does not reach
        // read as 0 rather than as leftover stack contents.
        ModImmediateSite site{m.address, m.expected, static_cast<u32>(m.group), static_cast<u32>(m.values.size()), {}};
        for (size_t i = 0; i < m.values.size() && i < static_cast<size_t>(kModImmediateMaxValues); i++)
            site.values[i] = m.values[i];
        imms.push_back(site);
    }
    psx_mod_immediate_set_sites(imms.data(), count_of(imms));
}

// Builds the per-site columns and sends them in one call with the table-wide settings. Those
// settings go over even when there are no sites, with a count of 0.
void apply_aspect_cone(const KivrelV4::GameConfig& cfg)
{
    using Site = KivrelV4::WidescreenAspectConeSite;
    const std::vector<Site>& sites = cfg.aspect_cone_sites;
    std::vector<s32> cosines;
    std::vector<u32> regs[4], guards;
    // The order object, x, z, y is shared by this array, by own below and by regs[0] to regs[3] in
    // the final call. Note that z comes before y; changing the order in one place alone would swap
    // registers without any compile error.
    const u32 table_regs[4] = {cfg.object_reg, cfg.x_reg, cfg.z_reg, cfg.y_reg};
    for (const Site& s : sites) {
        cosines.push_back(s.cosine_threshold);
        const i32 own[4] = {s.object_reg, s.x_reg, s.z_reg, s.y_reg};
        // A register of -1 on a site means "use the table's". With a table x_reg of 17, a site's
        // -1 becomes 17, while a site's 0 stays 0, since register 0 is a real choice and not a
        // missing one.
        for (int k = 0; k < 4; ++k)
            regs[k].push_back(own[k] == -1 ? table_regs[k] : static_cast<u32>(own[k]));
        guards.push_back(s.queue_guard ? 1 : 0);
    }
    const std::vector<u32> addresses = field_of(sites, &Site::address), expected = field_of(sites, &Site::expected);
    gpu_ws_set_aspect_cone(addresses.data(), expected.data(), cosines.data(), regs[0].data(), regs[1].data(),
                           regs[2].data(), regs[3].data(), guards.data(), static_cast<int>(sites.size()),
                           cfg.forward_addr, cfg.forward_offsets, cfg.object_type_offset, cfg.hysteresis_pixels,
                           cfg.queue_reserve, cfg.queue_count_addrs, cfg.queue_capacities, cfg.queue_type_masks);
}

}  // namespace

// Most tables are passed even when empty, as a count of 0, where data() may be a null pointer. The
// screen-size immediates and the backdrop sites are the exceptions: their setters are called only
// when there is something to pass.
void apply_widescreen_config(const KivrelV4::GameConfig& cfg)
{
    g_session_video.ws_anchor_addr = cfg.sprite_anchor_addr;
    g_session_video.ws_hud_sprt = cfg.hud_sprt_squash ? 1 : 0;
    gpu_ws_set_auto_ui_squash(cfg.auto_ui_squash);
    // The anchor and size settings are numbered choices, not flags: 1 switches the feature on, and
    // any other value counts as off.
    gpu_ws_set_auto_ui_in_place(cfg.auto_ui_anchor == 1);
    // The global and the setter below must agree, so the choice is reduced to 0 or 1 once and the
    // setter is given the stored result.
    g_ws_auto_ui_proportional_cfg = cfg.auto_ui_size == 1 ? 1 : 0;
    gpu_ws_set_auto_ui_proportional(g_ws_auto_ui_proportional_cfg);
    gpu_ws_set_full_2d(cfg.full_2d);
    gpu_ws_bg2d_configure(cfg.layer_base, cfg.ring_base, cfg.map_size_addr, cfg.layer_stride_addr, cfg.ring_cols,
                          cfg.layer_count, cfg.layer_struct_stride, cfg.packet_cap);
    gpu_ws_set_gte_game_mode(cfg.gte_game_mode);
    gpu_ws_set_precise_nclip(cfg.precise_nclip);
    gpu_ws_set_gameplay_state_gate(cfg.gameplay_state_addr, cfg.gameplay_state_values.data(),
                                   count_of(cfg.gameplay_state_values));
    g_session_video.ws_native_wide = cfg.native_wide ? 1 : 0;
    gpu_ws_set_nw_hud_corners(cfg.nw_hud_corners);
    gpu_ws_set_nw_left_hud_packet_range(cfg.nw_left_hud_packet_lo, cfg.nw_left_hud_packet_hi);
    gpu_ws_set_nw_backdrop(cfg.nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(cfg.nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(cfg.nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(cfg.nw_textured_edges, static_cast<int>(cfg.nw_textured_edge_scale));

    using Bound = KivrelV4::WidescreenSignedBoundSite;
    const std::vector<u32> bound_addr = field_of(cfg.signed_x_bound, &Bound::address),
                           bound_word = field_of(cfg.signed_x_bound, &Bound::expected);
    gpu_ws_set_signed_x_bound_sites(bound_addr.data(), bound_word.data(), count_of(bound_addr));
    gpu_ws_set_clear_reveal(cfg.clear_reveal);
    gpu_ws_set_cull_guard_pixels(static_cast<int>(cfg.guard_pixels));
    gpu_ws_set_activation_guard_pixels(static_cast<int>(cfg.activation_guard_pixels));
    // Each pointer is followed by the count of its own list. The three lists may differ in length,
    // so a count must move together with its pointer.
    gpu_ws_set_explicit_cull_sites(cfg.bias_sites.data(), count_of(cfg.bias_sites), cfg.slti_sites.data(),
                                   count_of(cfg.slti_sites), cfg.range_sites.data(), count_of(cfg.range_sites));
    gpu_ws_set_slti_lower_cull_sites(cfg.slti_lower_sites.data(), count_of(cfg.slti_lower_sites));
    gpu_ws_set_bias_lower_cull_sites(cfg.bias_lower_sites.data(), count_of(cfg.bias_lower_sites));
    gpu_ws_set_negsub_cull_sites(cfg.negsub_sites.data(), count_of(cfg.negsub_sites));
    gpu_ws_set_vxrange_cull_sites(cfg.vxrange_sites.data(), count_of(cfg.vxrange_sites));
    gpu_ws_set_depth_cull_sites(cfg.depth_sites.data(), count_of(cfg.depth_sites));
    gpu_ws_set_plane_nx_sites(cfg.plane_nx_sites.data(), count_of(cfg.plane_nx_sites));
    gpu_ws_set_xclip_load_sites(cfg.xclip_load_sites.data(), count_of(cfg.xclip_load_sites));
    gpu_ws_set_branch_cull_sites(cfg.bltz_sites.data(), count_of(cfg.bltz_sites), cfg.bgez_sites.data(),
                                 count_of(cfg.bgez_sites), cfg.branch_keep_sites.data(),
                                 count_of(cfg.branch_keep_sites));
    // A width of 0 means none was given. The first screen-width immediate then stands in, and 320
    // is used when that list is empty too. With clip_edge_width 0 and screen_w_imms starting with
    // 368, the clip width is 368; with clip_edge_width 384 it is 384 whatever the list holds.
    const int clip_width = cfg.clip_edge_width != 0     ? static_cast<int>(cfg.clip_edge_width)
                           : !cfg.screen_w_imms.empty() ? static_cast<int>(cfg.screen_w_imms[0])
                                                        : 320;
    gpu_ws_set_clip_edge_x_load_sites(cfg.clip_edge_x_load_sites.data(), count_of(cfg.clip_edge_x_load_sites),
                                      clip_width);

    using Keep = KivrelV4::WidescreenCullKeepSite;
    // One count serves all three columns, which holds because field_of yields one entry per
    // record.
    const std::vector<u32> keep_addr = field_of(cfg.keep, &Keep::address),
                           keep_word = field_of(cfg.keep, &Keep::expected),
                           keep_result = field_of(cfg.keep, &Keep::result);
    gpu_ws_set_cull_keep_sites(keep_addr.data(), keep_word.data(), keep_result.data(), count_of(keep_addr));
    apply_sxy(cfg);
    using Packed = KivrelV4::WidescreenPackedXSite;
    const std::vector<u32> packed_addr = field_of(cfg.packed_x, &Packed::address),
                           packed_word = field_of(cfg.packed_x, &Packed::expected);
    gpu_ws_set_packed_x_sites(packed_addr.data(), packed_word.data(), count_of(packed_addr));
    using Masked = KivrelV4::WidescreenMaskedRejectSite;
    const std::vector<u32> masked_addr = field_of(cfg.masked_reject, &Masked::address),
                           masked_word = field_of(cfg.masked_reject, &Masked::expected),
                           masked_mask = field_of(cfg.masked_reject, &Masked::reject_mask);
    gpu_ws_set_masked_reject_sites(masked_addr.data(), masked_word.data(), masked_mask.data(), count_of(masked_addr));
    using Scale = KivrelV4::WidescreenCullScaleSite;
    const std::vector<u32> scale_addr = field_of(cfg.scale, &Scale::address),
                           scale_word = field_of(cfg.scale, &Scale::expected),
                           scale_operand = field_of(cfg.scale, &Scale::operand),
                           scale_half = field_of(cfg.scale, &Scale::half_extent);
    gpu_ws_set_cull_scale_sites(scale_addr.data(), scale_word.data(), scale_operand.data(), scale_half.data(),
                                count_of(scale_addr));
    using Angle = KivrelV4::WidescreenAngleSite;
    const std::vector<u32> angle_addr = field_of(cfg.angle, &Angle::address),
                           angle_word = field_of(cfg.angle, &Angle::expected);
    gpu_ws_set_angle_sites(angle_addr.data(), angle_word.data(), count_of(angle_addr));
    apply_instruction_sites(cfg);
    apply_aspect_cone(cfg);
    gpu_ws_set_auto_hooks(cfg.auto_screen_x, cfg.auto_backdrop);
    gpu_ws_set_cull_screen_x_sites(cfg.screen_x_sites.data(), count_of(cfg.screen_x_sites));
    // One non-empty list is enough for the call, and the other then goes over with a count of 0.
    // When both are empty the setter is not called at all, so this function leaves its state as it
    // was.
    if (!cfg.screen_w_imms.empty() || !cfg.screen_h_imms.empty())
        gpu_ws_set_cull_imms(cfg.screen_w_imms.data(), count_of(cfg.screen_w_imms), cfg.screen_h_imms.data(),
                             count_of(cfg.screen_h_imms));
    if (!cfg.backdrop_x_sites.empty())
        psx_ws_set_backdrop_sites(cfg.backdrop_x_sites.data(), count_of(cfg.backdrop_x_sites));
    gte_ws_configure_dome_sites(cfg.dome_call_sites.data(), count_of(cfg.dome_call_sites));
}

// The code-generation configuration hash: a 32-bit FNV-1a over the hashed members in a fixed order, from
// its own starting value. Lists are fed sorted, so their order in game.toml does not matter; plain
// address lists also lose their repeats, record lists keep them.
#include "config/overlay_config_hash.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "config/game_config.h"

namespace KivrelV4 {
namespace {

constexpr u32 kPhysicalMask = 0x1FFFFFFF;

// Running hash state. Each step depends on the bytes before it, so adding, renaming or moving a
// feed in overlay_codegen_config_hash can change the result even for an unchanged game.toml.
// Labels and counts mark where one list stops and the next starts.
struct ConfigHash {
    u32 state = 0x8FA669A6;

    void byte(u8 b) { state = (state ^ b) * 0x01000193u; }
    // Feeds the low byte first by shifting, so the host's byte order has no effect: 0x12345678
    // goes in as 78 56 34 12.
    void word(u32 v)
    {
        for (int i = 0; i < 4; i++)
            byte(static_cast<u8>(v >> (8 * i)));
    }
    void flag(bool b) { word(b ? 1 : 0); }
    void label(const char* text)
    {
        for (const char* c = text; *c; c++)
            byte(static_cast<u8>(*c));
        // The closing zero keeps a label apart from the bytes that follow it.
        byte(0);
    }
    // Cut to 32 bits, so hosts with a different size_t width feed the same four bytes.
    void count(size_t n) { word(static_cast<u32>(n)); }
    // A plain list: sorted, repeats removed, values as written.
    void words(const char* name, std::vector<u32> list)
    {
        label(name);
        std::sort(list.begin(), list.end());
        // unique drops only neighbouring repeats, so the sort has to come first: {8, 4, 8} is fed
        // as count 2, then 4 and 8.
        list.erase(std::unique(list.begin(), list.end()), list.end());
        count(list.size());
        for (u32 v : list)
            word(v);
    }
    // An empty list feeds nothing, not even its label, whereas words feeds the label and a zero
    // count. Swapping one for the other changes the hash of configurations where the list is
    // empty.
    void words_if_any(const char* name, const std::vector<u32>& list)
    {
        if (!list.empty())
            words(name, list);
    }
    // A record list: label, count, then each record of a copy sorted by `key`.
    template <typename T, typename Key, typename Feed>
    void records(const char* name, std::vector<T> list, Key key, Feed feed)
    {
        label(name);
        // Records with equal keys keep their given order. Where the key leaves out a fed member,
        // as for cull_scale, which sorts by address alone, the order of such ties still reaches
        // the hash.
        std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
        count(list.size());
        for (const T& r : list)
            feed(r);
    }
};

// Makes 0x80012340 and 0xA0012340 hash alike. Only some record lists use it; the plain lists and
// the other records feed addresses as written.
u32 physical(u32 address) { return address & kPhysicalMask; }

}  // namespace

u32 overlay_codegen_config_hash(const GameConfig& c)
{
    ConfigHash h;
    h.words("sprite_tag_funcs", c.sprite_tag_funcs);
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
    if (!c.packed_x.empty())
        h.records(
            "cull_packed_x", c.packed_x, [](const WidescreenPackedXSite& s) { return physical(s.address); },
            [&](const WidescreenPackedXSite& s) {
                h.word(physical(s.address));
                h.word(s.expected);
            });
    if (!c.masked_reject.empty())
        h.records(
            "cull_masked_reject", c.masked_reject,
            [](const WidescreenMaskedRejectSite& s) { return physical(s.address); },
            [&](const WidescreenMaskedRejectSite& s) {
                h.word(physical(s.address));
                h.word(s.expected);
                h.word(s.reject_mask);
            });
    h.words_if_any("mod_instruction_sites", c.mod_instruction_sites);
    if (!c.mod_immediate_sites.empty())
        h.records(
            "mod_immediate_sites", c.mod_immediate_sites,
            [](const ModImmediateSite& s) { return std::make_tuple(physical(s.address), s.expected); },
            [&](const ModImmediateSite& s) {
                h.word(physical(s.address));
                h.word(s.expected);
                h.word(static_cast<u32>(s.group));
                // The values are fed in their given order, unsorted, so swapping two different
                // ones changes what is hashed. The count marks where the site's values end.
                h.count(s.values.size());
                for (u16 v : s.values)
                    h.word(v);
            });
    h.words("cull_bias", c.bias_sites);
    h.words_if_any("cull_bias_lower", c.bias_lower_sites);
    h.words("cull_range", c.range_sites);
    h.words("cull_a1", c.a1_sites);
    h.words("cull_screen_x", c.screen_x_sites);
    h.words("cull_slti", c.slti_sites);
    h.words("cull_slti_lower", c.slti_lower_sites);
    h.words("cull_bltz", c.bltz_sites);
    h.words("cull_negsub", c.negsub_sites);
    h.words("cull_vxrange", c.vxrange_sites);
    h.words("cull_depth", c.depth_sites);
    h.words("cull_plane_nx", c.plane_nx_sites);
    h.words("cull_xclip_load", c.xclip_load_sites);
    h.words("cull_nclip_keep", c.nclip_keep_sites);
    h.words("cull_nclip_exact", c.nclip_exact_sites);
    h.words("cull_branch_keep", c.branch_keep_sites);
    h.words("cull_w_imms", c.screen_w_imms);
    h.words("cull_h_imms", c.screen_h_imms);
    h.words("backdrop_x", c.backdrop_x_sites);
    h.words("backdrop_unsquash", c.backdrop_unsquash_funcs);
    h.words_if_any("cull_bgez", c.bgez_sites);
    if (!c.clip_edge_x_load_sites.empty()) {
        h.words("cull_clip_edge_x_load", c.clip_edge_x_load_sites);
        // The clip width the generated code compares with: the configured one, else the screen width.
        u32 width = 320;
        // A zero clip_edge_width means not configured. The fallback takes the first screen width
        // as listed, not the smallest: {384, 320} gives 384 and {320, 384} gives 320, so here the
        // list order does matter.
        if (c.clip_edge_width)
            width = c.clip_edge_width;
        else if (!c.screen_w_imms.empty())
            width = c.screen_w_imms[0];
        h.word(width);
    }
    h.words_if_any("local_viewport_width", c.local_viewport_width_sites);
    // The single values just below have no labels of their own; their position alone tells them
    // apart.
    h.label("flags");
    h.flag(c.auto_screen_x);
    h.flag(c.auto_backdrop);
    h.word(c.init_func);
    h.word(c.guard_pixels);
    h.word(c.activation_guard_pixels);
    h.records(
        "signed_x_bounds", c.signed_x_bound,
        [](const WidescreenSignedBoundSite& s) { return std::make_tuple(s.address, s.expected); },
        [&](const WidescreenSignedBoundSite& s) {
            h.word(s.address);
            h.word(s.expected);
        });
    h.records(
        "cull_keep", c.keep,
        [](const WidescreenCullKeepSite& s) { return std::make_tuple(s.address, s.expected, s.result); },
        [&](const WidescreenCullKeepSite& s) {
            h.word(s.address);
            h.word(s.expected);
            h.word(s.result);
        });
    // A site without fold addresses sorts with key 0.
    if (!c.sxy.empty())
        h.records(
            "cull_sxy", c.sxy,
            [](const WidescreenSxyCullSite& s) { return s.fold_addresses.empty() ? 0u : s.fold_addresses[0]; },
            [&](const WidescreenSxyCullSite& s) {
                h.word(s.kind);
                // Only complete triples are fed: with 3 addresses, 3 expected words and 2
                // registers, n is 2. The bound also keeps the indexing inside the shortest list.
                const size_t n = std::min({s.fold_addresses.size(), s.fold_expected.size(), s.vertex_regs.size()});
                for (size_t i = 0; i < n; i++) {
                    h.word(s.fold_addresses[i]);
                    h.word(s.fold_expected[i]);
                    h.word(s.vertex_regs[i]);
                }
                h.word(s.consumer_address);
                h.word(s.consumer_expected);
            });
    if (!c.scale.empty())
        h.records(
            "cull_scale", c.scale, [](const WidescreenCullScaleSite& s) { return s.address; },
            [&](const WidescreenCullScaleSite& s) {
                h.word(s.address);
                h.word(s.expected);
                h.word(s.operand);
                h.word(s.half_extent);
            });
    h.records(
        "cull_angle", c.angle, [](const WidescreenAngleSite& s) { return std::make_tuple(s.address, s.expected); },
        [&](const WidescreenAngleSite& s) {
            h.word(s.address);
            h.word(s.expected);
        });
    h.records(
        "aspect_cone", c.aspect_cone_sites,
        [](const WidescreenAspectConeSite& s) { return std::make_tuple(s.address, s.expected); },
        [&](const WidescreenAspectConeSite& s) {
            h.word(s.address);
            h.word(s.expected);
            h.word(static_cast<u32>(s.cosine_threshold));
            h.word(static_cast<u32>(s.object_reg));
            h.word(static_cast<u32>(s.x_reg));
            h.word(static_cast<u32>(s.z_reg));
            h.word(static_cast<u32>(s.y_reg));
            h.flag(s.queue_guard);
        });
    h.word(c.forward_addr);
    // Offsets 0, 2, 4 feed nothing here, while 0, 4, 2 feed the marker and then the three offsets.
    if (c.forward_offsets[0] != 0 || c.forward_offsets[1] != 2 || c.forward_offsets[2] != 4) {
        h.word(0x41584953);  // "SIXA": the offsets differ from the default X, Z, Y layout
        for (u32 offset : c.forward_offsets)
            h.word(offset);
    }
    for (u32 v : {c.object_type_offset, c.object_reg, c.x_reg, c.z_reg, c.y_reg, c.hysteresis_pixels, c.queue_reserve})
        h.word(v);
    // Each pointer must lead to at least three entries. They go in list by list: the three count
    // addresses, then the capacities, then the type masks, nine words in all.
    for (const u32* list : {c.queue_count_addrs, c.queue_capacities, c.queue_type_masks})
        for (int i = 0; i < 3; i++)
            h.word(list[i]);
    // The key covers every fed member, so tied patches feed identical words and their order cannot
    // show.
    h.records(
        "instruction_patches", c.patches,
        [](const RecompilerPatch& p) { return std::make_tuple(physical(p.address), p.expected, p.replacement); },
        [&](const RecompilerPatch& p) {
            h.word(physical(p.address));
            h.word(p.expected);
            h.word(p.replacement);
        });
    h.label("load_charge_batch");
    h.flag(c.load_charge_batch);
    // Sorts a copy, as c is const. Unlike in words, repeats stay: {8, 8} is fed as count 2, then 8
    // twice. The list goes in whether or not the flag is set.
    std::vector<u32> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    h.count(batch.size());
    for (u32 v : batch)
        h.word(v);
    return h.state;
}

}  // namespace KivrelV4

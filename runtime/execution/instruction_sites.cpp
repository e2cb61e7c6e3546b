/*
 * Keeps three tables of guest instruction addresses, for register clamps, immediate patches and
 * option stores, and answers the interpreter's lookups in them. Each setter replaces its whole
 * table, masks the addresses to physical and sorts them, then updates a live flag and calls
 * interp_special_refresh. Lookups mask the pc the same way, so one entry serves every segment's
 * spelling of an address. Immediate patches also need a non-zero selector for their group, which
 * is accepted only between the activation calls; starting a session clears all selectors, so it
 * has to come before activation.
 */
#include "execution/instruction_sites.h"

#include <algorithm>
#include <cstdio>

#include "execution/interpreter.h"
#include "psx_memory_map.h"

int g_psx_draw_distance_clamp = 0;
int g_psx_draw_distance_clamp_live = 0;
int g_psx_mod_immediate_live = 0;

namespace {

constexpr int kMaxClampSites = 256;
constexpr int kMaxImmediateSites = 4096;
constexpr u32 kSelectorCount = 64;
constexpr u32 kMaxSelectorValue = 15;

DrawDistanceClampSite s_sites[kMaxClampSites];
int s_site_count = 0;

ModImmediateSite s_imm_sites[kMaxImmediateSites];
int s_imm_site_count = 0;
u8 s_selector[kSelectorCount];
int s_online = 0, s_activating = 0, s_rejected_online = 0;

void recompute_clamp_live()
{
    g_psx_draw_distance_clamp_live = g_psx_draw_distance_clamp && s_site_count > 0;
    // The refresh folds the live flag into g_interp_special, so it must follow the assignment.
    // Without it the interpreter could stay in its plain form, which never looks up a site.
    interp_special_refresh();
}

void recompute_immediate_live()
{
    bool any = false;
    for (u8 s : s_selector)
        any |= s != 0;
    g_psx_mod_immediate_live = any && s_imm_site_count > 0;
    interp_special_refresh();
}

}  // namespace

int psx_draw_distance_set_clamp_sites(const DrawDistanceClampSite* sites, int count)
{
    if (!sites || count < 1)
        count = 0;
    // The cut comes before the sort, so the caller's order, not the address, decides which sites
    // stay.
    if (count > kMaxClampSites) {
        std::fprintf(stderr, "kivrel: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n", count,
                     kMaxClampSites);
        count = kMaxClampSites;
    }
    for (int i = 0; i < count; i++) {
        s_sites[i] = sites[i];
        s_sites[i].address &= PSX_PHYS_MASK;
    }
    s_site_count = count;
    std::sort(s_sites, s_sites + count,
              [](const DrawDistanceClampSite& a, const DrawDistanceClampSite& b) { return a.address < b.address; });
    recompute_clamp_live();
    return count;
}

int psx_draw_distance_clamp_site_count() { return s_site_count; }

// The result points into the table itself, so the next psx_draw_distance_set_clamp_sites may
// overwrite what it shows.
const DrawDistanceClampSite* psx_draw_distance_clamp_find(u32 pc, u32 word)
{
    const u32 phys = pc & PSX_PHYS_MASK;
    const DrawDistanceClampSite* end = s_sites + s_site_count;
    const DrawDistanceClampSite* it =
        std::lower_bound(static_cast<const DrawDistanceClampSite*>(s_sites), end, phys,
                         [](const DrawDistanceClampSite& s, u32 a) { return s.address < a; });
    return it != end && it->address == phys && it->expected == word ? it : nullptr;
}

void psx_mod_set_draw_distance_clamp(int on)
{
    g_psx_draw_distance_clamp = on ? 1 : 0;
    recompute_clamp_live();
}

int psx_mod_draw_distance_clamp_enabled() { return g_psx_draw_distance_clamp; }

int psx_mod_immediate_set_sites(const ModImmediateSite* sites, int count)
{
    if (!sites || count < 1)
        count = 0;
    if (count > kMaxImmediateSites) {
        std::fprintf(stderr, "kivrel: [[mod_immediate.sites]] lists %d sites; keeping the first %d\n", count,
                     kMaxImmediateSites);
        count = kMaxImmediateSites;
    }
    int kept = 0;
    for (int i = 0; i < count; i++) {
        // These limits let psx_mod_immediate_patch index s_selector by group and values by
        // selector with no range test of its own.
        if (sites[i].group >= kSelectorCount || sites[i].value_count < 1 ||
            sites[i].value_count > static_cast<u32>(kModImmediateMaxValues))
            continue;
        s_imm_sites[kept] = sites[i];
        s_imm_sites[kept].address &= PSX_PHYS_MASK;
        kept++;
    }
    s_imm_site_count = kept;
    // Sites may share an address with different expected words, as when code is loaded over other
    // code; sorting keeps them adjacent for the patch's walk.
    if (kept > 1)
        std::sort(s_imm_sites, s_imm_sites + kept, [](const ModImmediateSite& a, const ModImmediateSite& b) {
            return a.address != b.address ? a.address < b.address : a.expected < b.expected;
        });
    recompute_immediate_live();
    return kept;
}

int psx_mod_immediate_site_count() { return s_imm_site_count; }

u32 psx_mod_immediate_patch(u32 pc, u32 word)
{
    const u32 phys = pc & PSX_PHYS_MASK;
    const ModImmediateSite* end = s_imm_sites + s_imm_site_count;
    const ModImmediateSite* it = std::lower_bound(static_cast<const ModImmediateSite*>(s_imm_sites), end, phys,
                                                  [](const ModImmediateSite& s, u32 a) { return s.address < a; });
    for (; it != end && it->address == phys; ++it) {
        if (it->expected != word)
            continue;
        const u32 s = s_selector[it->group];
        // Selector s picks values[s - 1]: with word 0x24020005, s = 2 and values[1] = 0x0010, the
        // result is 0x24020010. A selector above this site's value_count leaves the word
        // unchanged, even if other sites of the group have that value.
        if (s != 0 && s <= it->value_count)
            return (word & 0xFFFF0000u) | it->values[s - 1];
        return word;
    }
    return word;
}

void psx_mod_immediate_reset()
{
    s_online = s_activating = s_rejected_online = 0;
    std::fill(s_selector, s_selector + kSelectorCount, 0);
    recompute_immediate_live();
}

int psx_mod_immediate_begin_session(int online)
{
    s_rejected_online = s_activating = 0;
    std::fill(s_selector, s_selector + kSelectorCount, 0);
    recompute_immediate_live();
    s_online = online != 0;
    return s_online;
}

void psx_mod_immediate_begin_activation() { s_activating = 1; }
void psx_mod_immediate_end_activation() { s_activating = 0; }

int psx_mod_set_immediate_selector(u32 group, u32 value)
{
    if (group >= kSelectorCount || value > kMaxSelectorValue || !s_activating)
        return 0;
    // Zero passes online too, since it only turns a group off. A refusal keeps the old selector
    // and marks the session invalid until a reset or a new session.
    if (value != 0 && s_online) {
        s_rejected_online = 1;
        return 0;
    }
    s_selector[group] = static_cast<u8>(value);
    recompute_immediate_live();
    // A return of 0 does not always mean refusal: with no sites installed the selector is still
    // stored, and takes effect once sites are set.
    return s_imm_site_count > 0 ? 1 : 0;
}

u32 psx_mod_immediate_select(u32 group) { return group < kSelectorCount ? s_selector[group] : 0; }
u32 psx_mod_immediate_selector(u32 group) { return psx_mod_immediate_select(group); }
int psx_mod_immediate_session_valid() { return s_rejected_online ? 0 : 1; }

namespace {

constexpr int kMaxOptionStoreSites = 32;
u32 s_option_store_sites[kMaxOptionStoreSites];
int s_option_store_site_count = 0;

}  // namespace

int g_psx_game_option_store_live = 0;

void psx_game_option_set_store_sites(const u32* sites, int count)
{
    s_option_store_site_count = 0;
    // A null list runs no round and leaves the table empty. Zero entries take no slot, so they do
    // not count towards the 32.
    for (int i = 0; sites && i < count && s_option_store_site_count < kMaxOptionStoreSites; i++)
        if (sites[i])
            s_option_store_sites[s_option_store_site_count++] = sites[i] & PSX_PHYS_MASK;
    // psx_game_option_store_site searches by halving, which needs this order.
    std::sort(s_option_store_sites, s_option_store_sites + s_option_store_site_count);
    g_psx_game_option_store_live = s_option_store_site_count > 0;
    interp_special_refresh();
}

bool psx_game_option_store_site(u32 pc)
{
    return std::binary_search(s_option_store_sites, s_option_store_sites + s_option_store_site_count,
                              pc & PSX_PHYS_MASK);
}

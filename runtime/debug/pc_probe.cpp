/*
 * Fills one global table of distinct physical addresses, and every way in, whether a typed list or
 * a preset, ends in pc_probe_add. Additions accumulate, so a caller who wants only its own
 * addresses resets the table first. Nothing here is locked.
 */
#include "debug/pc_probe.h"

#include <cstdlib>
#include <cstring>

PcProbeTable g_pc_probe = {{}, 0, 0, 32};

namespace {

void add_all(const u32* addresses, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        pc_probe_add(addresses[i]);
}

}  // namespace

void pc_probe_reset(u32 sample_max)
{
    // Clears the sample fields as well, which pc_probe_add relies on: it writes only the address
    // of a new slot.
    std::memset(g_pc_probe.pc_probe, 0, sizeof g_pc_probe.pc_probe);
    g_pc_probe.pc_probe_n = 0;
    g_pc_probe.pc_probe_armed = 0;
    g_pc_probe.pc_probe_sample_max = sample_max;
}

void pc_probe_add(u32 address)
{
    // Masked before the comparison, so 0x80044580 and 0x00044580 share one slot.
    const u32 phys = address & 0x1FFFFFFF;
    if (phys == 0)
        return;
    for (int i = 0; i < g_pc_probe.pc_probe_n; ++i)
        if (g_pc_probe.pc_probe[i].phys == phys)
            return;
    if (g_pc_probe.pc_probe_n >= kPcProbeSlots)
        return;
    g_pc_probe.pc_probe[g_pc_probe.pc_probe_n++].phys = phys;
}

void pc_probe_parse_list(const char* text)
{
    if (!text || !text[0])
        return;
    char copy[512];
    // strtok_r writes into the string it splits, so it works on a copy. strncpy adds no terminator
    // when the text fills the buffer, hence the next line.
    std::strncpy(copy, text, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    char* save = nullptr;
    // Base 0 reads 0x44580 as hexadecimal, but a leading 0 alone means octal. A run of separators
    // yields no empty token.
    for (char* token = strtok_r(copy, ", \t\n", &save); token; token = strtok_r(nullptr, ", \t\n", &save))
        pc_probe_add(static_cast<u32>(std::strtoul(token, nullptr, 0)));
}

void pc_probe_arm_zelq_intro_defaults()
{
    static const u32 kAddresses[] = {0x00044580, 0x00044C80, 0x00044CB0, 0x00044CDC, 0x00044D10,
                                     0x00044D18, 0x00044DA4, 0x00044E58, 0x00044EC8};
    add_all(kAddresses, sizeof kAddresses / sizeof kAddresses[0]);
}

void pc_probe_arm_zelq_intro_ot_defaults()
{
    static const u32 kAddresses[] = {0x00044580, 0x000440A0, 0x00044120, 0x00044154,
                                     0x000441A8, 0x000441C0, 0x00044268, 0x00044DA4};
    add_all(kAddresses, sizeof kAddresses / sizeof kAddresses[0]);
}

void pc_probe_arm_zelq_intro_wood_defaults()
{
    static const u32 kAddresses[] = {0x0006A52C, 0x0006A564, 0x0006A57C, 0x0006A590,
                                     0x0006A5B4, 0x0006A610, 0x0006A69C, 0x0006A6B8};
    add_all(kAddresses, sizeof kAddresses / sizeof kAddresses[0]);
}

void pc_probe_arm_zelq_intro_depth_defaults()
{
    static const u32 kAddresses[] = {0x0006A608, 0x00023094, 0x00053E10, 0x000440A0, 0x00044580,
                                     0x000441A8, 0x00052F98, 0x000444EC, 0x00044DA4};
    add_all(kAddresses, sizeof kAddresses / sizeof kAddresses[0]);
}

void pc_probe_arm_zelq_intro_wood_dl_defaults()
{
    static const u32 kAddresses[] = {0x0006AAF0, 0x0006AB58, 0x0006ACE0, 0x0006A52C,
                                     0x0006A608, 0x0006AE90, 0x0006AD20, 0x00044580};
    add_all(kAddresses, sizeof kAddresses / sizeof kAddresses[0]);
}

// Presets can be combined within the 16 slots: the default one has 9 addresses and preset 2 has 8,
// of which 2 are shared, so both take 15. Preset 3 on top would then get only its first address
// in.
void pc_probe_arm_preset(long preset)
{
    switch (preset) {
    case 2:
        pc_probe_arm_zelq_intro_ot_defaults();
        break;
    case 3:
        pc_probe_arm_zelq_intro_wood_defaults();
        break;
    case 4:
        pc_probe_arm_zelq_intro_depth_defaults();
        break;
    case 5:
        pc_probe_arm_zelq_intro_wood_dl_defaults();
        break;
    default:
        pc_probe_arm_zelq_intro_defaults();
        break;
    }
}

/*
 * Turns a configured divisor and two gates into the Q16 factor that guest cycle charges use.
 * Setters record their input and go through rederive, which picks the divisor in effect; set_live
 * then publishes the factor and refreshes the code that depends on it. The RAM gate moves only at
 * VBlank, when a condition is added or the list cleared, or on a restore.
 */
#include "core/clock_scale.h"

#include "core/execution_hooks.h"
#include "psx_cycles.h"

u32 g_psx_gcs_recip_q16 = 0x10000;
u32 g_psx_gcs_frac = 0;
i32 g_psx_gcs_batch = 0;

namespace {

constexpr u32 kMaxDivisor = 64;
constexpr u32 kMaxRamConditions = 8;

struct RamCondition {
    u32 address;   // physical
    u32 width;     // 1, 2 or 4
    u32 mask;      // cut to the width
    u32 expected;  // mask & value
};

u32 s_psx_gcs_cfg = 1;
u32 s_psx_gcs_live = 1;
i32 s_psx_gcs_gated = 0;
i32 s_psx_gcs_open = 0;
u32 (*s_psx_gcs_ram_read)(u32 address, u32 width) = nullptr;
RamCondition s_psx_gcs_ram[kMaxRamConditions];
u32 s_psx_gcs_ram_n = 0;
i32 s_psx_gcs_ram_open = 1;

void set_live(u32 divisor)
{
    // An unchanged divisor must leave the carried fraction alone, since rederive runs after every
    // setter.
    if (divisor == s_psx_gcs_live)
        return;
    s_psx_gcs_live = divisor;
    u32 d = divisor < kMaxDivisor ? divisor : kMaxDivisor;
    // Adding half the divisor rounds to nearest: 6 gives 65539 / 6 = 10923, where plain division
    // gives 10922.
    g_psx_gcs_recip_q16 = divisor < 2 ? 0x10000 : (0x10000 + (d >> 1)) / d;
    g_psx_gcs_frac = 0;
    core_execution_interpreter_special_refresh();
    psx_cyc_charge_special_refresh();
}

void rederive()
{
    // Either closed gate alone forces 1:1; the RAM flag counts only while conditions exist.
    u32 e = s_psx_gcs_cfg;
    if (s_psx_gcs_gated && !s_psx_gcs_open)
        e = 1;
    else if (s_psx_gcs_ram_n && !s_psx_gcs_ram_open)
        e = 1;
    set_live(e);
}

}  // namespace

void psx_guest_cycle_scale_set(u32 divisor)
{
    s_psx_gcs_cfg = divisor == 0 ? 1 : (divisor > kMaxDivisor ? kMaxDivisor : divisor);
    rederive();
}

void psx_guest_cycle_scale_set_gated(i32 gated)
{
    s_psx_gcs_gated = gated ? 1 : 0;
    rederive();
}

void psx_guest_cycle_scale_gate_open(i32 open)
{
    s_psx_gcs_open = open ? 1 : 0;
    rederive();
}

// A mod opens or closes the gate for its session. Mods here have no host-output scope in which this
// would have to be refused, so the request always takes effect.
void psx_mod_set_guest_cycle_scale_gate(i32 open) { psx_guest_cycle_scale_gate_open(open); }

void psx_guest_cycle_scale_set_ram_reader(u32 (*reader)(u32 address, u32 width)) { s_psx_gcs_ram_read = reader; }

i32 psx_guest_cycle_scale_ram_gate_add(u32 address, u32 width, u32 mask, u32 value)
{
    if (s_psx_gcs_ram_n >= kMaxRamConditions || (width != 1 && width != 2 && width != 4))
        return 0;
    u32 phys = address & 0x1FFFFFFF;
    // Rejects misalignment and any address from 0x800000 up in one test: width 2 at 0x80012345
    // leaves bit 0 set and is refused.
    if (phys & ((width - 1) | 0x1F800000))
        return 0;
    // Width 4 is split off because shifting a 32-bit one by 32 is undefined. Width 2 keeps mask &
    // 0xFFFF.
    u32 cut = width == 4 ? mask : mask & ((1u << (width * 8)) - 1);
    s_psx_gcs_ram[s_psx_gcs_ram_n++] = {phys, width, cut, cut & value};
    // The conditions are first evaluated at the next VBlank; until then the clock runs 1:1.
    s_psx_gcs_ram_open = 0;
    rederive();
    return 1;
}

void psx_guest_cycle_scale_ram_gate_clear()
{
    s_psx_gcs_ram_n = 0;
    s_psx_gcs_ram_open = 0;
    rederive();
}

u32 psx_guest_cycle_scale_config() { return s_psx_gcs_cfg; }
u32 psx_guest_cycle_scale() { return s_psx_gcs_live; }

void psx_guest_cycle_scale_window_save(u32* frac, i32* gate_open, i32* ram_gate_open)
{
    *frac = g_psx_gcs_frac;
    *gate_open = s_psx_gcs_open;
    *ram_gate_open = s_psx_gcs_ram_open;
}

void psx_guest_cycle_scale_window_restore(u32 frac, i32 gate_open, i32 ram_gate_open)
{
    s_psx_gcs_open = gate_open ? 1 : 0;
    s_psx_gcs_ram_open = ram_gate_open ? 1 : 0;
    rederive();
    // Must follow rederive, which zeroes the fraction when the divisor changes. At 1:1 nothing is
    // carried.
    g_psx_gcs_frac = g_psx_gcs_recip_q16 != 0x10000 ? (frac & 0xFFFF) : 0;
}

void psx_guest_cycle_scale_vblank()
{
    if (!s_psx_gcs_ram_n || !s_psx_gcs_ram_read)
        return;
    // All conditions must hold; the first that fails closes the gate.
    i32 open = 1;
    for (u32 i = 0; i < s_psx_gcs_ram_n; i++) {
        const RamCondition& c = s_psx_gcs_ram[i];
        if ((s_psx_gcs_ram_read(c.address, c.width) & c.mask) != c.expected) {
            open = 0;
            break;
        }
    }
    if (open == s_psx_gcs_ram_open)
        return;
    s_psx_gcs_ram_open = open;
    rederive();
}

void psx_guest_cycle_scale_snapshot(u32 out[3])
{
    i32 gate, ram_gate;
    psx_guest_cycle_scale_window_save(&out[0], &gate, &ram_gate);
    out[1] = static_cast<u32>(gate);
    out[2] = static_cast<u32>(ram_gate);
}

void psx_guest_cycle_scale_restore(const u32 in[3])
{
    // The configured divisor and the conditions are not in the snapshot, so the result depends on
    // those set now.
    psx_guest_cycle_scale_window_restore(in[0], static_cast<i32>(in[1]), static_cast<i32>(in[2]));
}

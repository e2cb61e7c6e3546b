/*
 * Decides, as a compiled block is about to run, whether its guest instructions go through the
 * interpreter one step at a time instead, and runs them if so. psx_slice_block_impl goes ahead
 * when an interrupt is deliverable now, when the devices' next event is near enough, or when it is
 * told to. The interrupt check runs at most once per slice, through check_at, at a PC between two
 * steps. The guest's position travels in next_pc, and the g_slice_ globals keep a record of the
 * last run.
 */
#include "execution/precise_slice.h"

#include <cstdlib>

#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/env.h"
#include "devices/interrupts.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/game_text.h"
#include "execution/interpreter.h"
#include "execution/interrupt_check.h"
#include "execution/traps.h"
#include "psx_memory_map.h"

int g_precise_mode = 0;
u64 g_slice_fired = 0, g_slice_irq_taken = 0;
u32 g_slice_last_block = 0, g_slice_last_first_pc = 0, g_slice_last_first_insn = 0, g_slice_last_committed = 0,
    g_slice_last_istat = 0, g_slice_last_imask = 0, g_slice_last_sr = 0, g_slice_entry_deliverable = 0;
u32 g_slice_exit_pc = 0, g_slice_exit_reason = 0, g_slice_exit_iter = 0, g_slice_exit_dispatchable = 0,
    g_slice_exit_dirty = 0, g_slice_exit_in_text = 0, g_slice_exit_want = 0;

namespace {

constexpr u32 kMaxInstructions = 200000;
constexpr u32 kSlicePumpSite = 7;

int s_slice_always = -1, s_slice_margin = -1;

// A software request (bits 8 and 9 set in both SR and CAUSE) is masked by its own SR bits, so bit
// 10 is asked for only when the request comes from the devices. With i_stat & i_mask non-zero, SR
// 0x401 delivers, while 0x400 (interrupts off) and 0x001 (line masked) do not.
bool deliverable(const CPUState* cpu)
{
    const u32 sr = cpu->cop0[PSX_COP0_SR], software = sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300;
    return ((i_stat & i_mask) || software) && (sr & 1) && !psx_get_in_exception() && ((sr & (1u << 10)) || software);
}

bool plain_game_text(u32 pc)
{
    return psx_game_address_in_text(pc) && !dirty_ram_is_dirty(pc) && !psx_game_is_function_entry(pc);
}

// The interrupt check at `*pc`: the PC follows where the check left the guest (a next PC of 0 keeps it).
void check_at(CPUState* cpu, u32* pc)
{
    g_slice_last_committed = *pc;
    g_slice_last_istat = i_stat;
    g_slice_last_imask = i_mask;
    g_slice_last_sr = cpu->cop0[PSX_COP0_SR];
    cpu->next_pc = *pc;
    g_dirty_safe_resume_pc = *pc;
    const u32 site = g_cosim_dirty_pump_site;
    g_cosim_dirty_pump_site = kSlicePumpSite;
    psx_check_interrupts(cpu);
    g_cosim_dirty_pump_site = site;
    g_dirty_safe_resume_pc = 0;
    g_slice_irq_taken++;
    if (cpu->next_pc == 0)
        g_async_rfe_fire_count++;
    else
        *pc = cpu->next_pc;
}

}  // namespace

int psx_slice_block_impl(CPUState* cpu, u32 block_pc, u32 block_cycles, int force)
{
    if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception())
        return 0;
    if (s_slice_always < 0) {
        s_slice_always = psx_env_begins_with("PSX_PRECISE_ALWAYS", '1') ? 1 : 0;
        const char* margin = psx_env_value("PSX_PRECISE_MARGIN");
        // The margin widens the window in cycles; it is clamped to 0..0x7FFFFFFF, so a negative or
        // unreadable setting counts as 0.
        const long m = margin && margin[0] ? std::strtol(margin, nullptr, 10) : 0;
        s_slice_margin = m < 1 ? 0 : m > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(m);
    }
    const bool now = deliverable(cpu);
    if (!now && !s_slice_always && !force) {
        // The devices' distance counts from the cycle they were last brought up to, which the CPU may be
        // ahead of: the window is the CPU's, so the event stands that much nearer.
        const u64 window = static_cast<u64>(block_cycles) + static_cast<u64>(s_slice_margin);
        const u64 lag = psx_get_cycle_count() - psx_devices_synced_cycle();
        // With a lag of 10 and a window of 30, an event 40 cycles away starts a slice and one 41
        // away leaves the block to compiled code.
        if (cycles_to_next_event() > lag + window)
            return 0;
    }
    g_slice_entry_deliverable = now ? 1 : 0;
    g_slice_fired++;
    cpu->next_pc = block_pc;
    // Every way out of the loop is a break, so the tail puts these three back.
    const int saved_mode = g_precise_mode, saved_active = g_dirty_interp_active;
    const u32 saved_phase = g_exec_phase;
    g_precise_mode = 1;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    g_slice_last_block = block_pc;
    g_slice_last_first_pc = block_pc;
    g_slice_last_first_insn = fetch_word(block_pc);
    g_slice_exit_pc = block_pc;
    g_slice_exit_reason = 0;
    g_slice_exit_iter = 0;
    g_slice_exit_want = 0;
    g_slice_exit_dirty = dirty_ram_is_dirty(block_pc) ? 1 : 0;
    g_slice_exit_in_text = psx_game_address_in_text(block_pc) ? 1 : 0;

    u32 pc = block_pc, i = 0;
    bool checked = false;
    for (;;) {
        bool checked_here = false;
        if (!checked && deliverable(cpu)) {
            check_at(cpu, &pc);
            if (!plain_game_text(pc)) {
                g_slice_exit_reason = 1;
                break;
            }
            checked = true;
        } else {
            u32 next = pc + 4;
            // Cleared before each step, so that a set flag belongs to this instruction.
            g_unsupported_seen = 0;
            const int moved = exec_one_fetched(cpu, pc, fetch_word(pc), &next);
            dirty_ram_count_step(pc);
            if (g_unsupported_seen) {
                pc = cpu->next_pc ? cpu->next_pc : pc;
                g_slice_exit_reason = 2;
                break;
            }
            pc = moved ? cpu->next_pc : next;
            // Checked again after the step, because the instruction itself may have raised or
            // unmasked the interrupt.
            if (!checked && deliverable(cpu)) {
                check_at(cpu, &pc);
                checked = checked_here = true;
            }
            cpu->next_pc = pc;
            if (g_psx_call_bail) {
                g_slice_exit_reason = 3;
                g_slice_exit_want = checked_here ? 1 : 0;
                break;
            }
            // Before the check has run, a straight step is not tested: the slice may fall through
            // into a function entry and go on. After a jump or after the check, the first PC
            // outside plain game text ends it.
            if ((moved || checked) && !plain_game_text(pc)) {
                g_slice_exit_reason = 1;
                break;
            }
        }
        if (++i >= kMaxInstructions) {
            g_slice_exit_reason = 4;
            break;
        }
    }
    if (g_slice_exit_reason == 1)
        g_slice_exit_want = 1;
    g_slice_exit_iter = i;
    cpu->next_pc = pc;
    g_slice_exit_pc = pc;
    // The exact opposite of plain_game_text, so it can be 0 only after the bail, unsupported or
    // step-limit exits.
    g_slice_exit_dispatchable =
        !psx_game_address_in_text(pc) || dirty_ram_is_dirty(pc) || psx_game_is_function_entry(pc) ? 1 : 0;
    g_slice_exit_dirty = dirty_ram_is_dirty(pc) ? 1 : 0;
    g_slice_exit_in_text = psx_game_address_in_text(pc) ? 1 : 0;
    g_precise_mode = saved_mode;
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}

#include "execution/fntrace.h"

#include <cctype>
#include <cstdlib>

#include "cdrom/cdrom.h"
#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/env.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/memory.h"
#include "core/service_mods.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/game_text.h"
#include "execution/parity_trace.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"

namespace {

constexpr int kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kS3 = 19, kSp = 29, kRa = 31;
constexpr u32 kArmCapacity = 32;
constexpr u32 kKernelProcessBlock = 0x80000108;  // points at the word that holds the current thread

FntraceGameStartHooks s_start_hooks = {};

u32 s_arm_targets[kArmCapacity];
u32 s_arm_count = 0;
int s_arm_record_all = 0;
int s_boot_all = -1;  // PSX_FNTRACE_ALL, read at the first dispatch

void refresh_short_only()
{
    g_fntrace_ring_idle = s_boot_all == 0 && !s_arm_record_all && s_arm_count == 0 ? 1 : 0;
    g_fntrace_short_only = g_fntrace_ring_idle && (g_fntrace_game_started || g_fntrace_game_entry_phys == 0) ? 1 : 0;
    psx_direct_watch_refresh();
}

void game_started_effects(CPUState* cpu)
{
    g_fntrace_game_started = 1;
    psx_route_epoch_bump();  // a shell address's kept route turns on the game's start
    refresh_short_only();
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
    if (s_start_hooks.boot_state_capture)
        s_start_hooks.boot_state_capture(cpu);
}

u32 current_thread()
{
    u32 pcb = 0, thread = 0;
    if (!psx_peek_word(kKernelProcessBlock, &pcb) || pcb == 0)
        return 0;
    return psx_peek_word(pcb, &thread) ? thread : 0;
}

bool armed_match(u32 target)
{
    if (s_boot_all < 0) {
        const char* v = psx_env_value("PSX_FNTRACE_ALL");
        s_boot_all = v && v[0] && v[0] != '0' ? 1 : 0;
        refresh_short_only();
    }
    if (s_boot_all || s_arm_record_all)
        return true;
    for (u32 i = 0; i < s_arm_count; i++)
        if (s_arm_targets[i] == target)
            return true;
    return false;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';'; }

}  // namespace

u32 g_fntrace_game_entry_phys = 0;
u32 g_fntrace_prev_sp = 0;
int g_fntrace_rings_armed = 0;
u64 g_fntrace_last_flat = 0;
int g_fntrace_short_only = 0;  // worked out once the environment is read
int g_fntrace_ring_idle = 0;

PsxDispatchTailEntry g_disp_tail[kPsxDispatchTailEntries];
u64 g_disp_tail_seq = 0;
PsxStackDomainEntry g_spdom_ring[kPsxStackDomainEntries];
u64 g_spdom_seq = 0;
PsxFnTraceEntry g_fntrace_ring[kPsxFnTraceRingEntries];
u64 g_fntrace_seq = 0;

void fntrace_set_game_range(u32 entry)
{
    g_fntrace_game_entry_phys = entry & PSX_PHYS_MASK;
    g_fntrace_game_started = 0;
    psx_route_epoch_bump();
    refresh_short_only();
}

int fntrace_restore_game_started(int flag)
{
    g_fntrace_game_started = flag != 0;
    psx_route_epoch_bump();
    refresh_short_only();
    return g_fntrace_game_started;
}

void fntrace_set_game_start_hooks(const FntraceGameStartHooks* hooks)
{
    s_start_hooks = hooks ? *hooks : FntraceGameStartHooks{};
}

void fntrace_game_start_test(CPUState* cpu, u32 target)
{
    if (g_fntrace_game_started || g_fntrace_game_entry_phys == 0)
        return;
    bool at_entry = (target & PSX_PHYS_MASK) == g_fntrace_game_entry_phys;
    bool in_game_text =
        dirty_ram_text_image_registered() && psx_game_address_in_text(target) && psx_game_text_native_ok(target);
    if (at_entry || in_game_text)
        game_started_effects(cpu);
}

void fntrace_mark_game_started(CPUState* cpu)
{
    if (!g_fntrace_game_started)
        game_started_effects(cpu);
}

// Out of line as it is rare.
void fntrace_note_stack_switch(u32 sp, u32 target, u32 ra)
{
    const u64 seq = g_spdom_seq++;
    g_spdom_ring[seq & (kPsxStackDomainEntries - 1)] = {seq, psx_get_cycle_count(), g_fntrace_prev_sp,  sp, target,
                                                        ra,  current_thread(),      parity_host_frame()};
}

void fntrace_record_full(CPUState* cpu, u32 target)
{
    const u32 sp = cpu->gpr[kSp], ra = cpu->gpr[kRa];
    core_service_function_dispatched(target);
    fntrace_record_short_rings(target, sp, ra);
    core_service_text_dispatched(cpu, target);
    if (parity_trace_is_armed())
        parity_trace_record(0, target, ra, sp, target, parity_rw_cb, cpu);
    if (g_psx_bail_flattened != g_fntrace_last_flat) {
        g_fntrace_last_flat = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, sp, target, ra);
    }
    fntrace_maybe_mark_game_started(cpu, target);

    // A jump into the first 64 bytes of memory is a wild one: its record is the last the ring keeps.
    const bool frozen = g_insn_log_frozen != 0;
    if ((target & PSX_PHYS_MASK) < 0x40)
        g_insn_log_frozen = 1;
    if (frozen || !armed_match(target))
        return;
    g_fntrace_ring[g_fntrace_seq++ & (kPsxFnTraceRingEntries - 1)] = {
        parity_host_frame(), target, ra, cpu->gpr[kA0], cpu->gpr[kA1], cpu->gpr[kA2], cpu->gpr[kA3], cpu->gpr[kS3], sp};
}

void fntrace_arm(u32 address)
{
    if (address == 0xFFFFFFFFu) {
        s_arm_record_all = 1;
        refresh_short_only();
        return;
    }
    if (address == 0) {
        fntrace_arm_clear();
        return;
    }
    for (u32 i = 0; i < s_arm_count; i++)
        if (s_arm_targets[i] == address)
            return;
    if (s_arm_count < kArmCapacity)
        s_arm_targets[s_arm_count++] = address;
    refresh_short_only();
}

void fntrace_arm_clear()
{
    s_arm_count = 0;
    s_arm_record_all = 0;
    refresh_short_only();
}

u32 fntrace_arm_count() { return s_arm_count; }
u32 fntrace_arm_get(u32 index) { return index < s_arm_count ? s_arm_targets[index] : 0; }

void fntrace_arm_from_env(const char* variable)
{
    const char* p = variable ? psx_env_value(variable) : nullptr;
    if (!p)
        return;
    while (*p) {
        if (is_separator(*p)) {
            p++;
            continue;
        }
        if (std::tolower(static_cast<unsigned char>(p[0])) == 'a' &&
            std::tolower(static_cast<unsigned char>(p[1])) == 'l' &&
            std::tolower(static_cast<unsigned char>(p[2])) == 'l' && (p[3] == 0 || is_separator(p[3]))) {
            s_arm_record_all = 1;
            refresh_short_only();
            p += 3;
            continue;
        }
        char* end = nullptr;
        long long value = std::strtoll(p, &end, 0);
        if (end != p && (*end == 0 || is_separator(*end))) {
            fntrace_arm(static_cast<u32>(value));
            p = end;
            continue;
        }
        while (*p && !is_separator(*p))
            p++;
    }
}

void fntrace_clear() { g_fntrace_seq = 0; }

void fntrace_rings_arm(int on)
{
    if (on && !g_fntrace_rings_armed)
        g_fntrace_prev_sp = 0;
    g_fntrace_rings_armed = on ? 1 : 0;
    psx_direct_watch_refresh();
}

u32 parity_rw_cb(CPUState* cpu, u32 address) { return cpu && cpu->read32 ? cpu->read32(address) : 0; }

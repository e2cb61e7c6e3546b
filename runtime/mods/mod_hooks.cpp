/*
 * Runs callbacks that plug-ins and the game attach to guest addresses, as the console core reaches
 * functions, instructions and memory accesses there. Hooks sit in vectors sorted by physical
 * address: the plug-ins' are filled from the committed plan and emptied with it, the game's are
 * added by its own register calls. A lookup masks the address, finds the first record by binary
 * search and walks the equal ones, so a table must be sorted again after it grows. A change to the
 * tables must also publish the new counts, because the entry points return early on a zero count.
 * mods_register_console_hooks hands the core the functions it calls.
 */
#include "mods/mod_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/env.h"
#include "core/fatal_halt.h"
#include "mods/effective_disc.h"
#include "mods/func_override.h"
#include "mods/mod_counters.h"
#include "mods/mod_gpu_hooks.h"
#include "mods/mod_netplay_profile.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "mods/text_xlate.h"
#include "psx_cpu.h"
#include "psx_game_options.h"
#include "psx_memory_map.h"
#include "psx_mod_plugin.h"
#include "widescreen/ws_config.h"

using KivrelV4::mod_runtime_state;
using KivrelV4::ModResolution;
using KivrelV4::RuntimeMods;

namespace {

// Folds the segments onto one physical address: 0x80012340 and 0xA0012340 both become 0x00012340,
// so a hook fires whichever way the guest reaches the code.
constexpr u32 kHookPhysicalMask = 0x1FFFFFFF;
// A higher address is refused before masking, which would otherwise fold 0xC0012340 onto
// 0x00012340 and run a hook for other code.
constexpr u32 kHookLastGuestAddress = 0xBFFFFFFF;
// Lies past the end of any plan's plug-in list, so plan_plugin turns it into null.
constexpr u32 kHookNoPlugin = 0xFFFFFFFF;

// The plug-in is kept as its index into the committed plan's plug-ins, never as a pointer, so a table
// can never point into a plan that has since been replaced; the tables are cleared whenever it is.
struct ActiveFunctionEntryHook {
    u32 address = 0;  // physical
    // The entry callback; in s_guest_functions it is the function's replacement body instead.
    KivrelV4::ModHookCallback first = nullptr;
    // The filter: a nonzero answer skips the guest function. Null for guest functions.
    KivrelV4::ModFilterCallback second = nullptr;
    u32 plugin = kHookNoPlugin;
};

struct ActiveInstructionHook {
    u32 address = 0;  // physical
    // The instruction the hook was written for. The hook is passed over unless the executing word
    // and the word now in RAM both equal it.
    u32 word = 0;
    KivrelV4::ModHookCallback callback = nullptr;
    u32 plugin = kHookNoPlugin;
    // Run by psx_mod_memory_address, while `callback` is run by psx_mod_instruction; a record
    // without one of them is passed over there.
    KivrelV4::ModMemoryCallback memory_callback = nullptr;
};

std::vector<ActiveFunctionEntryHook> s_function_entry_hooks;
// Unlike the other tables, only the first record at an address is ever used here, since a function
// can have just one replacement.
std::vector<ActiveFunctionEntryHook> s_guest_functions;
std::vector<ActiveInstructionHook> s_instruction_hooks;
// The game's own hooks live for the process, across sessions.
std::vector<ActiveFunctionEntryHook> s_game_netplay_hooks;

// Raised around a plug-in's entry callback and filter when they run on the real CPU state; a
// count, so that nested entries unwind correctly.
int s_function_entry_depth = 0;
// Above zero while a plug-in watches a shadow CPU state in psx_mod_function_entry.
int s_host_output_depth = 0;
// -1 until the environment is first asked, then 0 or 1 for the rest of the process.
int s_offline_probe = -1;

// What the context functions copy: an all-zero snapshot stands for no hook running.
struct FunctionEntrySnapshot {
    i32 function_entry_depth;
    // A bare pointer, unlike the tables' index, so a saved context is good only as long as the
    // plug-in record it points to.
    const ModResolution::Plugin* running_plugin;
    CPUState* running_cpu;
    u8 finish_requested;
};
// The snapshot is copied byte for byte into the caller's opaque context, which it would overrun if
// it grew larger.
static_assert(sizeof(FunctionEntrySnapshot) <= sizeof(ModFunctionEntryContext));

// Looked up afresh for each call, so the result always belongs to the current plan; null for
// kHookNoPlugin or an index past its end.
const ModResolution::Plugin* plan_plugin(u32 index)
{
    const RuntimeMods& m = mod_runtime_state();
    return index < m.plan.plugins.size() ? &m.plan.plugins[index] : nullptr;
}

template <typename Record>
void sort_by_address(std::vector<Record>& table)
{
    // Stable, so hooks at one address keep the order they were added in, which for plug-ins is
    // plan order.
    std::stable_sort(table.begin(), table.end(),
                     [](const Record& a, const Record& b) { return a.address < b.address; });
}

// Yields the first record at or above the address, possibly the end, so callers must still compare
// the address before using it.
template <typename Record>
auto first_at(std::vector<Record>& table, u32 physical)
{
    return std::lower_bound(table.begin(), table.end(), physical,
                            [](const Record& r, u32 address) { return r.address < address; });
}

// The game's hooks count as entry hooks because they too are reached through
// psx_mod_function_entry, even with no plug-in active.
void publish_instruction_and_entry_counts()
{
    core_service_set_mod_hook_counts(static_cast<i32>(s_instruction_hooks.size()),
                                     static_cast<i32>(s_function_entry_hooks.size() + s_game_netplay_hooks.size()));
}

// A netplay view plan runs the guest-function, instruction and memory-address hooks only inside the local
// view, so the shared simulation stays what both machines compute.
bool netplay_view_gate_closed() { return mod_runtime_state().netplay_view && !ws_local_view_scope; }

// The guest's current word at a hooked instruction, read from RAM without side effects.
u32 guest_word_at(u32 physical)
{
    // An address beyond RAM or off a word boundary has no instruction to compare; all ones stands
    // for that.
    if (physical >= g_psx_ram_size || (physical & 3))
        return ~0u;
    u32 word;
    std::memcpy(&word, &ram[physical], 4);
    return word;
}

u32 ho_peek_word(u32 address) { return psx_peek_word_untraced(address & ~3u); }
// Picks the half out of the little-endian word: an address ending in 6 gives a shift of 16 and so
// the upper half. Bit 0 is ignored.
u16 ho_peek_half(u32 address) { return static_cast<u16>(ho_peek_word(address) >> (8 * (address & 2))); }
// An address ending in 7 gives a shift of 24, the word's top byte.
u8 ho_peek_byte(u32 address) { return static_cast<u8>(ho_peek_word(address) >> (8 * (address & 3))); }
// Dropped stores are not remembered either: a callback that reads back what it wrote sees the
// guest's old value.
void ho_drop_word(u32, u32) {}
void ho_drop_half(u32, u16) {}
void ho_drop_byte(u32, u8) {}

// Returns 1 when a filter skipped the function. It gets the caller's real CPU state even in a
// netplay view, as these hooks belong to the simulation.
int game_netplay_function_entry(CPUState* cpu, u32 address)
{
    if (s_game_netplay_hooks.empty())
        return 0;
    // Outside a netplay session the game's hooks stay silent, unless the environment variable is
    // exactly "1".
    if (!psx_mod_netplay_session_active()) {
        if (s_offline_probe < 0) {
            const char* probe = psx_env_value("PSX_GAME_FILTER_OFFLINE_PROBE");
            s_offline_probe = probe && std::strcmp(probe, "1") == 0 ? 1 : 0;
        }
        if (!s_offline_probe)
            return 0;
    }
    const u32 physical = address & kHookPhysicalMask;
    // Indexes: a callback may register another game hook, which may move the table.
    for (size_t i = static_cast<size_t>(first_at(s_game_netplay_hooks, physical) - s_game_netplay_hooks.begin());
         i < s_game_netplay_hooks.size() && s_game_netplay_hooks[i].address == physical; i++) {
        // A copy, because a registration made by the callback can reallocate the vector under a
        // reference.
        const ActiveFunctionEntryHook hook = s_game_netplay_hooks[i];
        if (hook.first)
            hook.first(cpu, address);
        if (hook.second && hook.second(cpu, address)) {
            // Register 31 holds the return address, so the guest goes on in the caller as if the
            // function had returned. Later hooks at this address are not run.
            cpu->next_pc = cpu->gpr[31];
            return 1;
        }
    }
    return 0;
}

int register_game_netplay_hook(u32 address, KivrelV4::ModHookCallback entry, KivrelV4::ModFilterCallback filter)
{
    if (address == 0 || (!entry && !filter))
        return 0;
    const u32 physical = address & kHookPhysicalMask;
    // Registering the same pair again succeeds without adding a record, so a repeated call cannot
    // make the callback run twice. Addresses are compared after masking, so another segment's
    // alias counts as the same.
    for (const ActiveFunctionEntryHook& h : s_game_netplay_hooks)
        if (h.address == physical && h.first == entry && h.second == filter)
            return 1;
    s_game_netplay_hooks.push_back({physical, entry, filter, kHookNoPlugin});
    sort_by_address(s_game_netplay_hooks);
    update_function_entry_count();
    return 1;
}

}  // namespace

void update_function_entry_count() { publish_instruction_and_entry_counts(); }

void mod_clear_game_netplay_hooks_for_tests()
{
    s_game_netplay_hooks.clear();
    update_function_entry_count();
}

// Leaves the game's hooks in place, so the entry count published here can stay above zero.
void clear_function_entry_hooks()
{
    s_function_entry_hooks.clear();
    s_guest_functions.clear();
    s_instruction_hooks.clear();
    g_psx_mod_guest_functions = 0;
    update_function_entry_count();
}

// Appends to the tables without emptying them, so clear_function_entry_hooks must come first or
// hooks from an earlier build would stay and run too.
void build_function_entry_hooks()
{
    const RuntimeMods& m = mod_runtime_state();
    // Plan order decides precedence: if plug-ins 0 and 2 both hook 0x80012340, plug-in 0's
    // callback runs first, and if both replace that function, only plug-in 0's body is used.
    for (u32 i = 0; i < m.plan.plugins.size(); i++) {
        const std::string& id = m.plan.plugins[i].id;
        for (const KivrelV4::ModFunctionEntryHook& h : KivrelV4::mod_function_entry_hooks(id))
            s_function_entry_hooks.push_back({h.address & kHookPhysicalMask, h.callback, h.filter, i});
        for (const KivrelV4::ModFunctionEntryHook& h : KivrelV4::mod_guest_functions(id))
            s_guest_functions.push_back({h.address & kHookPhysicalMask, h.callback, nullptr, i});
        for (const KivrelV4::ModInstructionHook& h : KivrelV4::mod_instruction_hooks(id))
            s_instruction_hooks.push_back({h.address & kHookPhysicalMask, h.word, h.callback, i, h.memory_callback});
    }
    sort_by_address(s_function_entry_hooks);
    sort_by_address(s_guest_functions);
    sort_by_address(s_instruction_hooks);
    g_psx_mod_guest_functions = static_cast<u32>(s_guest_functions.size());
    update_function_entry_count();
}

// Returns 1 when a plug-in's body stood in for the guest function, 0 when the guest's own code
// must run.
int psx_mod_dispatch_guest_function(CPUState* cpu, u32 pc)
{
    if (pc > kHookLastGuestAddress || !cpu || g_psx_mod_guest_functions == 0 || netplay_view_gate_closed())
        return 0;
    const u32 physical = pc & kHookPhysicalMask;
    auto it = first_at(s_guest_functions, physical);
    if (it == s_guest_functions.end() || it->address != physical || !it->first)
        return 0;
    const ActiveFunctionEntryHook hook = *it;
    {
        KivrelV4::ModPluginCallScope scope(plan_plugin(hook.plugin), cpu);
        hook.first(cpu, pc);
    }
    // Read after the callback, so a replacement body must leave the return address in register 31,
    // as the guest function would.
    cpu->next_pc = cpu->gpr[31];
    return 1;
}

// Returns 1 when the function must be skipped, with next_pc already set to its return address.
// Plug-in hooks go before the game's.
int psx_mod_function_entry(CPUState* cpu, u32 target)
{
    if (!cpu || g_psx_mod_function_entry_hooks == 0)
        return 0;
    RuntimeMods& m = mod_runtime_state();
    const u32 physical = target & kHookPhysicalMask;
    // Indexes, not iterators: a callback may register a game netplay hook, never a plug-in hook, but the
    // walk must not depend on that.
    const size_t begin =
        static_cast<size_t>(first_at(s_function_entry_hooks, physical) - s_function_entry_hooks.begin());
    if (!netplay_view_gate_closed()) {
        for (size_t i = begin; i < s_function_entry_hooks.size() && s_function_entry_hooks[i].address == physical;
             i++) {
            const ActiveFunctionEntryHook hook = s_function_entry_hooks[i];
            bool skipped = false;
            {
                KivrelV4::ModPluginCallScope scope(plan_plugin(hook.plugin), cpu);
                s_function_entry_depth++;
                if (hook.first) {
                    hook.first(cpu, target);
                    // psx_mod_finish_function sets this flag during the callback; the record's own
                    // filter is then not asked.
                    skipped = m.finish_requested;
                }
                if (!skipped && hook.second)
                    skipped = hook.second(cpu, target) != 0;
                s_function_entry_depth--;
            }
            // One skip settles it: neither the remaining plug-in hooks nor the game's netplay
            // hooks see this call.
            if (skipped) {
                cpu->next_pc = cpu->gpr[31];
                return 1;
            }
        }
        return game_netplay_function_entry(cpu, target);
    }
    // Host output in a netplay view plan: the plug-in watches a copy whose stores go nowhere and can never
    // skip the function, so what both machines simulate stays the same.
    for (size_t i = begin; i < s_function_entry_hooks.size() && s_function_entry_hooks[i].address == physical; i++) {
        const ActiveFunctionEntryHook hook = s_function_entry_hooks[i];
        const ModResolution::Plugin* plugin = plan_plugin(hook.plugin);
        // Filters are not run on this path, since their answer could not be used; a hook that has
        // just a filter is passed over.
        if (!plugin || !plugin->netplay_host_output || !hook.first)
            continue;
        // Copied anew for each hook, so register changes reach neither the guest nor the next
        // plug-in.
        CPUState shadow = *cpu;
        shadow.read32 = ho_peek_word;
        shadow.write32 = ho_drop_word;
        shadow.read16 = ho_peek_half;
        shadow.write16 = ho_drop_half;
        shadow.read8 = ho_peek_byte;
        shadow.write8 = ho_drop_byte;
        KivrelV4::ModPluginCallScope scope(plugin, &shadow);
        // While this is raised, psx_mod_finish_function refuses in a netplay view. The entry depth
        // is left as it is, so this call does not itself count as an active function entry.
        s_host_output_depth++;
        hook.first(&shadow, target);
        s_host_output_depth--;
    }
    return game_netplay_function_entry(cpu, target);
}

extern "C" int psx_mod_finish_function(CPUState* cpu)
{
    RuntimeMods& m = mod_runtime_state();
    if (s_host_output_depth > 0 && m.netplay_view)
        return 0;
    // Accepts just the CPU state recorded for the running plug-in, so a call from outside a hook,
    // or with another state, changes nothing.
    if (!cpu || cpu != m.running_cpu || !m.running_plugin)
        return 0;
    m.finish_requested = true;
    return 1;
}

extern "C" int psx_mod_host_output_scope() { return s_host_output_depth > 0 && mod_runtime_state().netplay_view; }

extern "C" int psx_game_register_netplay_function_entry(u32 address, PsxModEntryCallback entry)
{
    return entry ? register_game_netplay_hook(address, entry, nullptr) : 0;
}

// The filter form can skip the function by answering nonzero; the entry form above has no way to.
extern "C" int psx_game_register_netplay_function_filter(u32 address, PsxModFilterCallback filter)
{
    return filter ? register_game_netplay_hook(address, nullptr, filter) : 0;
}

void psx_mod_instruction(CPUState* cpu, u32 pc, u32 word)
{
    if (pc > kHookLastGuestAddress || !cpu || g_psx_mod_instruction_hooks == 0 || netplay_view_gate_closed())
        return;
    const u32 physical = pc & kHookPhysicalMask;
    const size_t begin = static_cast<size_t>(first_at(s_instruction_hooks, physical) - s_instruction_hooks.begin());
    for (size_t i = begin; i < s_instruction_hooks.size() && s_instruction_hooks[i].address == physical; i++) {
        const ActiveInstructionHook hook = s_instruction_hooks[i];
        // The record stays once the guest replaced the instruction, but it is then another instruction.
        if (!hook.callback || hook.word != word || guest_word_at(physical) != word)
            continue;
        KivrelV4::ModPluginCallScope scope(plan_plugin(hook.plugin), nullptr);
        // Taken afresh for each hook, so the halt message names the plug-in that made the change.
        const u32 next_pc = cpu->next_pc;
        hook.callback(cpu, pc);
        if (cpu->next_pc != next_pc) {
            // An instruction hook observes; redirecting the guest from here would skip the instruction's
            // own effects half-way, so it ends the run rather than go on from a broken state.
            static char reason[160];
            const ModResolution::Plugin* plugin = plan_plugin(hook.plugin);
            std::snprintf(reason, sizeof reason, "mod plug-in %s changed the next PC in its instruction hook at 0x%08X",
                          plugin ? plugin->id.c_str() : "?", pc);
            std::fprintf(stderr, "kivrel: %s\n", reason);
            psx_fatal_halt(reason);
        }
        // Register 0 always reads as zero on this CPU; a callback that wrote to it must not leave
        // a value behind for the guest.
        cpu->gpr[0] = 0;
    }
}

// Returns the address the access should use. Hooks at one instruction form a chain, each given the
// previous accepted answer. From 0x80010004, an answer of 0x80020008 keeps the low bits 0 and is
// taken; a second hook answering 0x80020009 is refused, and 0x80020008 stands.
u32 psx_mod_memory_address(CPUState* cpu, u32 pc, u32 word, u32 address)
{
    if (pc > kHookLastGuestAddress || !cpu || g_psx_mod_instruction_hooks == 0 || netplay_view_gate_closed())
        return address;
    const u32 physical = pc & kHookPhysicalMask;
    u32 effective = address;
    const size_t begin = static_cast<size_t>(first_at(s_instruction_hooks, physical) - s_instruction_hooks.begin());
    for (size_t i = begin; i < s_instruction_hooks.size() && s_instruction_hooks[i].address == physical; i++) {
        const ActiveInstructionHook hook = s_instruction_hooks[i];
        if (!hook.memory_callback || hook.word != word || guest_word_at(physical) != word)
            continue;
        u32 answer;
        {
            KivrelV4::ModPluginCallScope scope(plan_plugin(hook.plugin), nullptr);
            answer = hook.memory_callback(cpu, pc, word, effective);
        }
        // A changed position inside the word would make the access unaligned or change which bytes it
        // reads; such an answer is ignored and counted.
        if ((answer & 3) != (effective & 3)) {
            psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
            continue;
        }
        effective = answer;
    }
    return effective;
}

void mod_runtime_function_entry_context_save(ModFunctionEntryContext* out)
{
    const RuntimeMods& m = mod_runtime_state();
    FunctionEntrySnapshot s{s_function_entry_depth, m.running_plugin, m.running_cpu,
                            static_cast<u8>(m.finish_requested ? 1 : 0)};
    // Clears the bytes the snapshot does not cover, so the saved context holds nothing undefined.
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->bytes, &s, sizeof s);
}

// A null context restores the state of no hook running: depth 0, no plug-in, no CPU and no finish
// request.
void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext* ctx)
{
    FunctionEntrySnapshot s{};
    if (ctx)
        std::memcpy(&s, ctx->bytes, sizeof s);
    RuntimeMods& m = mod_runtime_state();
    s_function_entry_depth = s.function_entry_depth;
    m.running_plugin = s.running_plugin;
    m.running_cpu = s.running_cpu;
    m.finish_requested = s.finish_requested != 0;
}

int psx_mod_function_entry_active() { return s_function_entry_depth > 0 || func_override_active(); }

void mods_register_console_hooks()
{
    // Zeroed first, so a slot not assigned below stays empty.
    CoreModHooks hooks = {};
    hooks.dispatch_guest_function = psx_mod_dispatch_guest_function;
    // Both per-dispatch slots are tested in place by every dispatch and stay empty while they would do
    // nothing: the trigger-address slot until activation leaves main-executable writes waiting for their
    // trigger (mod_activation.cpp fills it), the translator's while neither translation nor capture is on
    // (the translator fills it when its tables arm it).
    hooks.text_dispatched = text_xlate_dispatch_slot();
    hooks.counter_add = psx_mod_counter_add;
    hooks.instruction = psx_mod_instruction;
    hooks.memory_address = psx_mod_memory_address;
    hooks.function_entry = psx_mod_function_entry;
    hooks.function_entry_active = psx_mod_function_entry_active;
    hooks.function_entry_context_save = mod_runtime_function_entry_context_save;
    hooks.function_entry_context_restore = mod_runtime_function_entry_context_restore;
    hooks.disc_extent_start = mod_runtime_disc_extent_start;
    hooks.disc_sector_count = mod_runtime_disc_sector_count;
    hooks.read_disc_extent = mod_runtime_read_disc_extent;
    hooks.patch_disc_sector = mod_runtime_patch_disc_sector;
    hooks.cdda_track_count = mod_runtime_cdda_track_count;
    hooks.cdda_track_start = mod_runtime_cdda_track_start;
    hooks.read_cdda_sector = mod_runtime_read_cdda_sector;
    hooks.game_option_store = psx_game_option_store;
    hooks.on_vblank = mod_runtime_on_vblank;
    hooks.texture_packet_bank = mod_texture_packet_bank;
    // Splits the packet's interleaved positions into x and y arrays: the third corner (i = 2)
    // takes positions[4] and positions[5].
    hooks.texture_packet_precision = [](u32 packet_address, ModTexturePrecision* out, u32*) {
        float perspective[3], positions[6];
        // Read into locals because a rejected trailer may already have written some values; `out`
        // is then left untouched.
        if (!mod_texture_packet_precision(packet_address, perspective, positions))
            return 0;
        for (int i = 0; i < 3; ++i) {
            out->w[i] = perspective[i];
            out->x[i] = positions[2 * i];
            out->y[i] = positions[2 * i + 1];
        }
        return 1;
    };
    hooks.texture_bank_batchable = mod_texture_bank_batchable;
    // Adapts the pointer result to the core's form: 1 with the pixels, or 0 with a null pointer
    // when the bank is undefined.
    hooks.texture_bank_pixels = [](u32 bank, const u16** pixels, int* width, int* height) {
        *pixels = mod_texture_bank_pixels(bank, width, height);
        return *pixels ? 1 : 0;
    };
    hooks.text_vram_upload = text_xlate_vram_upload;
    core_service_install_mods(&hooks);
}

// What plug-ins call: guest memory, arenas, guest calls, named commands, hook registration and a few
// session queries. Plug-ins are untrusted, so every memory entry point checks its whole range against
// active RAM or an arena before the first byte moves, and the command registry takes a lock.
#include <cstring>
#include <mutex>
#include <vector>

#include "core/bus.h"
#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/execution_hooks.h"
#include "core/mod_arenas.h"
#include "devices/dma.h"
#include "execution/dispatcher.h"
#include "execution/interrupt_diag.h"
#include "gpu/gpu_display.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "psx_mod_plugin.h"

using KivrelV4::mod_runtime_state;
using KivrelV4::RuntimeMods;

namespace {

// Strips the segment bits: 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr u32 kHostApiPhysMask = 0x1FFFFFFF;

// The name is a copy, so the caller's string need not outlive the registration.
struct ModCommand {
    char name[kModCommandNameCapacity];
    PsxModCommandCallback callback;
};

// Guards the table and its count. Entries are never removed, so the first g_mod_command_count
// slots are the ones in use.
std::mutex g_mod_commands_lock;
ModCommand g_mod_commands[kModCommandCapacity];
int g_mod_command_count = 0;

// Inside the host-output scope of a netplay view plan, or for a host-output plug-in of one, guest
// writes go nowhere: the view must not change what both machines simulate.
bool mod_host_output_write_blocked()
{
    // The host-output scope alone does not block these writes: without a netplay view they go
    // through.
    const RuntimeMods& m = mod_runtime_state();
    if (!m.netplay_view)
        return false;
    if (psx_mod_host_output_scope())
        return true;
    // Catches a host-output plug-in that runs outside the scope. No plug-in may be running, hence
    // the null test.
    return m.running_plugin && m.running_plugin->netplay_host_output;
}

bool peek_mode() { return psx_mod_host_output_scope() != 0; }

// [address, address + length) inside active RAM (any segment below 0xC0000000) or an arena.
bool in_guest_memory(u32 address, u32 length)
{
    // Must come before the mask, which would fold 0xC0001000 onto 0x00001000 and let it pass as
    // RAM.
    if (address >= 0xC0000000)
        return false;
    const u32 p = address & kHostApiPhysMask;
    // Compares by subtraction because p + length could wrap for a huge length. With 0x200000 bytes
    // of RAM, p = 0x1FFFFE leaves 2 bytes: a half fits, a word does not.
    if (p < g_psx_ram_size && g_psx_ram_size - p >= length)
        return true;
    // The base is masked like the address so that both are physical. Testing p >= arena first
    // keeps p - arena from wrapping.
    const u32 arena = PSX_MOD_MEMORY_GUEST_BASE & kHostApiPhysMask;
    if (p >= arena && p - arena < PSX_MOD_MEMORY_SIZE && PSX_MOD_MEMORY_SIZE - (p - arena) >= length)
        return true;
    // The GPU DMA arena gets the unmasked address and the length, and makes its own range test.
    return psx_mod_gpu_dma_memory_contains(address, length) != 0;
}

// Rounds down to the containing word; callers shift the byte or half they want out of it.
u32 peek_aligned(u32 address) { return psx_peek_word_untraced(address & ~3u); }

}  // namespace

extern "C" {

u8 psx_mod_read_byte(u32 address)
{
    // A refused read gives 0, which the plug-in cannot tell from a stored 0.
    if (!in_guest_memory(address, 1))
        return 0;
    // Little-endian lanes: an address ending in binary 10 shifts by 16, one ending in 11 by 24.
    return peek_mode() ? static_cast<u8>(peek_aligned(address) >> (8 * (address & 3))) : psx_read_byte(address);
}

u16 psx_mod_read_half(u32 address)
{
    if (!in_guest_memory(address, 2))
        return 0;
    // Only bit 1 picks the half when peeking, so the shift is 0 or 16.
    return peek_mode() ? static_cast<u16>(peek_aligned(address) >> (8 * (address & 2))) : psx_read_half(address);
}

u32 psx_mod_read_word(u32 address)
{
    if (!in_guest_memory(address, 4))
        return 0;
    return peek_mode() ? peek_aligned(address) : psx_read_word(address);
}

void psx_mod_write_byte(u32 address, u8 value)
{
    // A blocked or out-of-range write is dropped without telling the caller.
    if (!mod_host_output_write_blocked() && in_guest_memory(address, 1))
        psx_host_write_byte(address, value);
}

void psx_mod_write_half(u32 address, u16 value)
{
    if (!mod_host_output_write_blocked() && in_guest_memory(address, 2))
        psx_host_write_half(address, value);
}

void psx_mod_write_word(u32 address, u32 value)
{
    if (!mod_host_output_write_blocked() && in_guest_memory(address, 4))
        psx_host_write_word(address, value);
}

void psx_mod_write_code_word(u32 address, u32 word)
{
    if (mod_host_output_write_blocked() || !in_guest_memory(address, 4))
        return;
    psx_host_write_word(address, word);
    // The store comes first, then the mark, which takes a physical address. psx_mod_write_word
    // makes no such mark itself, so patched instructions should go through here.
    dirty_ram_mark_executable_range(address & kHostApiPhysMask, 4);
}

// Returns 1 once the whole range is written and 0 with nothing written. Only main RAM is accepted,
// not the arenas, and the host-output scope refuses the call even without a netplay view. A null
// source is accepted for length 0.
int psx_mod_host_write_ram(u32 address, const u8* bytes, u32 length)
{
    if (psx_mod_host_output_scope() || (!bytes && length != 0))
        return 0;
    const u32 p = address & kHostApiPhysMask;
    if (p >= g_psx_ram_size || address >= 0xC0000000 || g_psx_ram_size - p < length)
        return 0;
    u32 done = 0;
    // Bytes up to the first word boundary, then words, then the rest. Ten bytes to an address
    // ending in 3 go as one byte, two words and one byte.
    for (; done < length && ((address + done) & 3); done++)
        psx_host_write_byte(address + done, bytes[done]);
    for (; length - done >= 4; done += 4) {
        u32 word;
        std::memcpy(&word, bytes + done, 4);  // little-endian, as the guest reads it
        psx_host_write_word(address + done, word);
    }
    for (; done < length; done++)
        psx_host_write_byte(address + done, bytes[done]);
    return 1;
}

int psx_mod_dma_write_ram(u32 address, const u8* bytes, u32 length, int tag)
{
    // Unlike psx_mod_host_write_ram this accepts arena addresses, but the length must be a
    // non-zero multiple of four.
    if (psx_mod_host_output_scope() || !bytes || length == 0 || (length & 3) || !in_guest_memory(address, length))
        return 0;
    // The source may be unaligned, so it is copied into real words. The transfer counts words:
    // 2048 bytes are 512.
    std::vector<u32> words(length / 4);
    std::memcpy(words.data(), bytes, length);
    return dma_host_cdrom_write(address, words.data(), static_cast<u32>(words.size()), tag) ? 1 : 0;
}

u32 psx_mod_alloc_guest_memory(u32 length, u32 alignment)
{
    // Allocating would change arena state, so the host-output scope gets 0 instead of an address.
    return psx_mod_host_output_scope() ? 0 : psx_mod_memory_alloc(length, alignment);
}

u32 psx_mod_alloc_gpu_dma_memory(u32 length, u32 alignment)
{
    return psx_mod_host_output_scope() ? 0 : psx_mod_gpu_dma_memory_alloc(length, alignment);
}

u32 psx_mod_call_guest(CPUState* cpu, u32 address, u32 return_address, u32 a0, u32 a1, u32 a2, u32 a3)
{
    if (!cpu || psx_mod_host_output_scope())
        return 0;
    u32 saved[32];
    // All 32 registers, next_pc, hi and lo are put back afterwards, so of the callee's register
    // results only v0 reaches the caller. Load-delay and unit timing fields are not covered here.
    std::memcpy(saved, cpu->gpr, sizeof saved);
    const u32 next_pc = cpu->next_pc, hi = cpu->hi, lo = cpu->lo;
    // MIPS calling convention: registers 4 to 7 carry the arguments, 31 the return address and 2
    // the result.
    cpu->gpr[4] = a0;
    cpu->gpr[5] = a1;
    cpu->gpr[6] = a2;
    cpu->gpr[7] = a3;
    cpu->gpr[31] = return_address;
    // The bracket also spans the restore below, so the call counts as running until the caller's
    // registers are back.
    psx_snapshot_host_call_begin();
    psx_dispatch_call(cpu, address, return_address);
    // Must be read before the saved registers overwrite it.
    const u32 v0 = cpu->gpr[2];
    std::memcpy(cpu->gpr, saved, sizeof saved);
    cpu->next_pc = next_pc;
    cpu->hi = hi;
    cpu->lo = lo;
    psx_snapshot_host_call_end();
    return v0;
}

u32 psx_mod_call_guest_uncharged_counted(CPUState* cpu, u32 address, u32 return_address, u32 a0, u32 a1, u32 a2, u32 a3,
                                         u32 budget, int* charged, u64* counted)
{
    // Cleared first so that every early return leaves defined outputs.
    if (charged)
        *charged = 0;
    if (counted)
        *counted = 0;
    if (!cpu || psx_mod_host_output_scope())
        return 0;
    // Timing state psx_mod_call_guest does not restore. It is taken before the window opens, so it
    // holds the values from before the call.
    const u64 muldiv_ready = cpu->muldiv_ready_cycle, gte_ready = cpu->gte_ready_cycle;
    u8 countdown[sizeof cpu->load_countdown];
    std::memcpy(countdown, cpu->load_countdown, sizeof countdown);
    const u8 source = cpu->load_source, last = cpu->load_last, pending_reg = cpu->load_pending_reg;
    const u32 pending_count = cpu->load_pending_count;

    PsxCycleWindowSave window{};
    const bool opened = psx_cycle_uncharged_begin(&window, budget) != 0;
    const u32 v0 = psx_mod_call_guest(cpu, address, return_address, a0, a1, a2, a3);
    if (!opened)
        return v0;  // charged as ordinary guest code
    // Read while the window is still open.
    const u64 inside = psx_cycle_uncharged_counted();
    const bool within = psx_cycle_uncharged_end(&window) != 0;
    if (counted)
        *counted = inside;
    // Within the budget the timing fields go back, as if the call had taken no time. Over it, the
    // callee's timing stands and the caller is told it was charged.
    if (within) {
        cpu->muldiv_ready_cycle = muldiv_ready;
        cpu->gte_ready_cycle = gte_ready;
        std::memcpy(cpu->load_countdown, countdown, sizeof countdown);
        cpu->load_source = source;
        cpu->load_last = last;
        cpu->load_pending_reg = pending_reg;
        cpu->load_pending_count = pending_count;
    } else if (charged) {
        *charged = 1;
    }
    return v0;
}

u32 psx_mod_call_guest_uncharged(CPUState* cpu, u32 address, u32 return_address, u32 a0, u32 a1, u32 a2, u32 a3,
                                 u32 budget, int* charged)
{
    return psx_mod_call_guest_uncharged_counted(cpu, address, return_address, a0, a1, a2, a3, budget, charged, nullptr);
}

int psx_mod_register_command(const char* name, PsxModCommandCallback callback)
{
    // The strcpy below relies on this length test: the longest name is one less than the capacity,
    // leaving room for the terminator.
    if (!name || !*name || std::strlen(name) >= kModCommandNameCapacity || !callback)
        return 0;
    const std::lock_guard<std::mutex> lock(g_mod_commands_lock);
    for (int i = 0; i < g_mod_command_count; i++)
        if (std::strcmp(g_mod_commands[i].name, name) == 0) {
            // A known name gets the new callback. The search precedes the capacity test, so this
            // works even when the table is full.
            g_mod_commands[i].callback = callback;
            return 1;
        }
    if (g_mod_command_count >= kModCommandCapacity)
        return 0;
    ModCommand& c = g_mod_commands[g_mod_command_count++];
    std::strcpy(c.name, name);
    c.callback = callback;
    return 1;
}

int psx_mod_run_command(const char* name, const char* argument, char* reply, int reply_size)
{
    // Checked first because everything below writes to reply. An unknown or null name also gives
    // -1, but with an empty reply.
    if (!reply || reply_size <= 0)
        return -1;
    PsxModCommandCallback callback = nullptr;
    {
        const std::lock_guard<std::mutex> lock(g_mod_commands_lock);
        for (int i = 0; name && i < g_mod_command_count; i++)
            if (std::strcmp(g_mod_commands[i].name, name) == 0) {
                callback = g_mod_commands[i].callback;
                break;
            }
    }
    reply[0] = '\0';
    if (!callback)
        return -1;
    // The callback runs unlocked: it may register commands of its own.
    const int result = callback(argument ? argument : "", reply, static_cast<u32>(reply_size));
    // Forces termination even if the callback filled the whole buffer.
    reply[reply_size - 1] = '\0';
    return result;
}

int psx_mod_register_function_entry_plugin(const char* id, u32 address, PsxModEntryCallback callback)
{
    // Entry and filter hooks have address and callback tested here; the other three registrations
    // test only the id and pass the rest on.
    return id && address && callback && KivrelV4::mod_register_function_entry_plugin(id, address, callback) ? 1 : 0;
}

int psx_mod_register_function_filter_plugin(const char* id, u32 address, PsxModFilterCallback filter)
{
    return id && address && filter && KivrelV4::mod_register_function_filter_plugin(id, address, filter) ? 1 : 0;
}

int psx_mod_register_guest_function_plugin(const char* id, u32 address, PsxModEntryCallback callback)
{
    return id && KivrelV4::mod_register_guest_function_plugin(id, address, callback) ? 1 : 0;
}

int psx_mod_register_instruction_plugin(const char* id, u32 address, u32 word, PsxModEntryCallback callback)
{
    return id && KivrelV4::mod_register_instruction_plugin(id, address, word, callback) ? 1 : 0;
}

int psx_mod_register_memory_address_plugin(const char* id, u32 address, u32 word, PsxModMemoryCallback callback)
{
    return id && KivrelV4::mod_register_memory_address_plugin(id, address, word, callback) ? 1 : 0;
}

int psx_mod_game_started() { return fntrace_is_game_started() ? 1 : 0; }

u32 psx_mod_display_width()
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // Clamped to 0..640: a negative width gives 0 and 800 gives 640.
    return info.width <= 0 ? 0u : static_cast<u32>(info.width > 640 ? 640 : info.width);
}

u32 psx_mod_display_height()
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.height <= 0 ? 0u : static_cast<u32>(info.height > 512 ? 512 : info.height);
}

}  // extern "C"

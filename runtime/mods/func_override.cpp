/*
 * Keeps a fixed table of host handlers keyed by physical guest address and answers the
 * dispatcher's hook from it. A dispatch to a listed address has its guard words checked, then runs
 * the handler, and goes on to the guest code if either declines. Two file-wide words steer
 * nesting: one names the running override, the other lets one dispatch of that address past its
 * handler so the original can run. Adding fills the table and installing connects it. Plug-in
 * registrations go to a separate list that nothing here copies into the table.
 */
#include "mods/func_override.h"

#include <cstring>

#include "core/bus.h"
#include "core/service_mods.h"
#include "execution/dispatcher.h"
#include "mods/mod_plugin_registry.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"

namespace {

// Drops the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340 and count as one
// function.
constexpr u32 kOverridePhysMask = 0x1FFFFFFF;
constexpr u32 kOverrideNameCapacity = 64;

struct FuncOverride {
    char name[kOverrideNameCapacity];
    u32 phys;
    FuncOverrideHandler handler;
    FuncOverrideScopeFn scope_fn;
    void* scope;
    u64 calls;
    u64 guard_misses;
    u32 guard[kFuncOverrideMaxGuardWords];
    u32 guard_count;
    u32 package;
    i32 credit;
};

FuncOverride s_overrides[kFuncOverrideCapacity];
int s_override_count = 0;
u32 s_active_phys = 0;  // the override whose handler runs
u32 s_bypass_phys = 0;  // its next dispatch runs the guest code: the handler called the original

int add_override(const char* name, u32 address, FuncOverrideHandler handler, const u32* guard, u32 guard_count,
                 i32 credit, bool package, FuncOverrideScopeFn scope_fn, void* scope)
{
    // Every check comes before the first write, so a refused add leaves the table as it was.
    if (!handler || credit < -1 || guard_count > kFuncOverrideMaxGuardWords || (guard_count > 0 && !guard))
        return 2;
    if (s_override_count >= kFuncOverrideCapacity)
        return 1;
    const u32 phys = address & kOverridePhysMask;
    if (phys == 0)
        return 2;
    // One handler per address: the hook stops at the first match, so a second entry could never
    // run.
    for (int i = 0; i < s_override_count; i++)
        if (s_overrides[i].phys == phys)
            return 3;
    FuncOverride& e = s_overrides[s_override_count];
    std::memset(&e, 0, sizeof e);
    if (name) {
        std::strncpy(e.name, name, kOverrideNameCapacity - 1);
        e.name[kOverrideNameCapacity - 1] = '\0';
    }
    e.phys = phys;
    e.handler = handler;
    e.scope_fn = scope_fn;
    e.scope = scope;
    for (u32 i = 0; i < guard_count; i++)
        e.guard[i] = guard[i];
    e.guard_count = guard_count;
    e.package = package ? 1 : 0;
    e.credit = credit;
    // Raised last, once the record is complete, because lookups go by this count.
    s_override_count++;
    return 0;
}

// Answers 1 when the handler replaced the guest function and 0 when the guest code must run. The
// address must already be physical, since it is compared with the stored one unmasked.
int override_hook(CPUState* cpu, u32 phys)
{
    int index = -1;
    for (int i = 0; i < s_override_count; i++)
        if (s_overrides[i].phys == phys) {
            index = i;
            break;
        }
    if (index < 0)
        return 0;
    // Cleared as it is used, so only this one dispatch skips the handler; if the original calls
    // itself through the dispatcher, the handler runs again.
    if (phys == s_bypass_phys) {
        s_bypass_phys = 0;
        return 0;
    }
    FuncOverride& e = s_overrides[index];
    // Compares the words now in guest memory, so an override stands aside while other code
    // occupies its address. For 0x00012340 the second guard word is read at 0x80012344.
    for (u32 i = 0; i < e.guard_count; i++)
        if (psx_peek_word_untraced((phys | 0x80000000) + 4 * i) != e.guard[i]) {
            e.guard_misses++;
            return 0;
        }
    // Counted before the handler answers, so calls it declines are included.
    e.calls++;
    // Copied first: a handler may add overrides, and the record is read again only through its index.
    const FuncOverrideHandler handler = e.handler;
    const FuncOverrideScopeFn scope_fn = e.scope_fn;
    void* const scope = e.scope;
    const i32 credit = e.credit;
    // A handler can run guest code that reaches another override; restoring the outer address
    // afterwards keeps call-original aimed at the right function.
    const u32 saved_active = s_active_phys;
    s_active_phys = phys;
    const int handled = scope_fn ? scope_fn(cpu, handler, scope) : handler(cpu);
    s_active_phys = saved_active;
    // A declined call charges no cycles, and whatever the handler already changed in the CPU state
    // stays for the guest code.
    if (!handled)
        return 0;
    if (credit > 0)
        psx_advance_cycles(static_cast<u32>(credit));
    return 1;
}

}  // namespace

int func_override_add(const char* name, u32 address, FuncOverrideHandler handler, i32 credit)
{
    return add_override(name, address, handler, nullptr, 0, credit, false, nullptr, nullptr);
}

int func_override_add_guarded(const char* name, u32 address, FuncOverrideHandler handler, const u32* guard,
                              u32 guard_count, i32 credit)
{
    // Stricter than the package forms, which accept an override without guard words.
    if (guard_count == 0 || !guard)
        return 2;
    return add_override(name, address, handler, guard, guard_count, credit, false, nullptr, nullptr);
}

int func_override_add_package(const char* name, u32 address, FuncOverrideHandler handler, const u32* guard,
                              u32 guard_count, i32 credit)
{
    return add_override(name, address, handler, guard, guard_count, credit, true, nullptr, nullptr);
}

int func_override_add_package_scoped(const char* name, u32 address, FuncOverrideHandler handler, const u32* guard,
                                     u32 guard_count, i32 credit, FuncOverrideScopeFn scope_fn, void* scope)
{
    if (!scope_fn || !scope)
        return 2;
    return add_override(name, address, handler, guard, guard_count, credit, true, scope_fn, scope);
}

// The hook reads the table on each dispatch, so overrides added while it is installed work at
// once; a null hook spares the dispatcher the search when the table is empty.
void func_override_install() { g_psx_func_override_hook = s_override_count > 0 ? override_hook : nullptr; }

int func_override_reset_package_armed()
{
    int kept = 0;
    // Compacts in place: kept never passes i, so no unread record is overwritten and the rest keep
    // their order. Indexes held from before may then name other overrides.
    for (int i = 0; i < s_override_count; i++)
        if (!s_overrides[i].package)
            s_overrides[kept++] = s_overrides[i];
    const int removed = s_override_count - kept;
    s_override_count = kept;
    if (removed > 0) {
        s_active_phys = 0;
        s_bypass_phys = 0;
        func_override_install();
    }
    return removed;
}

int func_override_active() { return s_active_phys != 0; }

void func_override_call_original(CPUState* cpu)
{
    if (!s_active_phys || !cpu)
        return;
    // The hook clears the bypass word when it consumes it. Putting the earlier value back
    // afterwards also removes a mark the dispatch left unused.
    const u32 saved_bypass = s_bypass_phys;
    s_bypass_phys = s_active_phys;
    const u32 ra = cpu->gpr[31];
    psx_dispatch_call(cpu, s_active_phys | 0x80000000, ra);
    // The original may leave r31 changed, and the handler's own return to the guest caller depends
    // on it.
    cpu->gpr[31] = ra;
    s_bypass_phys = saved_bypass;
}

void func_override_guest_call(CPUState* cpu, u32 address, u32 return_address)
{
    if (!cpu)
        return;
    const u32 ra = cpu->gpr[31];
    // The callee returns through r31, so it must hold the return address before the dispatch; the
    // handler's value comes back afterwards.
    cpu->gpr[31] = return_address;
    psx_dispatch_call(cpu, address, return_address);
    cpu->gpr[31] = ra;
}

int func_override_count() { return s_override_count; }

int func_override_get(int index, char* name, u32 name_size, u32* phys, u64* calls)
{
    return func_override_get_ex(index, name, name_size, phys, calls, nullptr, nullptr, nullptr);
}

int func_override_get_ex(int index, char* name, u32 name_size, u32* phys, u64* calls, u64* guard_misses,
                         u32* guard_count, i32* credit)
{
    if (index < 0 || index >= s_override_count)
        return 0;
    const FuncOverride& e = s_overrides[index];
    if (name && name_size > 0) {
        // The copy may fill all size - 1 characters without a terminator, which the next line
        // supplies.
        std::strncpy(name, e.name, name_size - 1);
        name[name_size - 1] = '\0';
    }
    if (phys)
        *phys = e.phys;
    if (calls)
        *calls = e.calls;
    if (guard_misses)
        *guard_misses = e.guard_misses;
    if (guard_count)
        *guard_count = e.guard_count;
    if (credit)
        *credit = e.credit;
    return 1;
}

void func_override_clear_for_tests()
{
    s_override_count = 0;
    s_active_phys = 0;
    s_bypass_phys = 0;
    func_override_install();
}

std::vector<FunctionOverridePlugin>& function_override_plugins()
{
    // Built-in plug-ins register from static initialisers, so the list is made on first use.
    static std::vector<FunctionOverridePlugin> plugins;
    return plugins;
}

void function_override_plugins_clear_for_tests() { function_override_plugins().clear(); }

extern "C" int psx_mod_register_function_override(const char* name, u32 address, int (*handler)(CPUState* cpu),
                                                  const u32* guard, u32 guard_count, i32 credit)
{
    // Requires a word-aligned address, unlike the table's own add. Here 1 means registered and 0
    // refused, the reverse of the add forms' success code.
    if (!name || !*name || (address & kOverridePhysMask) == 0 || (address & 3) || !handler ||
        guard_count > kFuncOverrideMaxGuardWords || (guard_count > 0 && !guard) || credit < -1)
        return 0;
    const std::string full = name;
    const size_t colon = full.find(':');
    const std::string id = full.substr(0, colon);
    // "wide:hud" gives the id "wide"; ":hud" has no id and "wide:" has nothing after the colon, so
    // both are refused.
    if (id.empty() || (colon != std::string::npos && colon + 1 == full.size()))
        return 0;
    // One name may cover several addresses; only the same name at the same address is refused.
    for (const FunctionOverridePlugin& p : function_override_plugins())
        if (p.name == full && p.address == address)
            return 0;
    FunctionOverridePlugin record;
    record.name = full;
    record.plugin_id = id;
    record.address = address;
    record.handler = handler;
    for (u32 i = 0; i < guard_count; i++)
        record.guard[i] = guard[i];
    record.guard_count = guard_count;
    record.credit = credit;
    function_override_plugins().push_back(record);
    KivrelV4::mod_register_function_override_marker(id);
    return 1;
}

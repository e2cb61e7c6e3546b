// Function overrides: a guest function, named by its guest address, answered by a host handler. The
// dispatcher asks the hook before it runs a guest function; a handled call returns to the guest caller.
// An override may require up to four instruction words still at the function's start, charge a fixed
// number of cycles per handled call, and call the original guest code from inside its handler.
#pragma once

#include <string>
#include <vector>

#include "psx_types.h"

struct CPUState;

using FuncOverrideHandler = int (*)(CPUState* cpu);  // non-zero: handled
// Calls `handler` for the override; plug-in activation uses it to run the handler as its plug-in.
using FuncOverrideScopeFn = int (*)(CPUState* cpu, FuncOverrideHandler handler, void* scope);

inline constexpr int kFuncOverrideCapacity = 128;
inline constexpr u32 kFuncOverrideMaxGuardWords = 4;

// The add forms answer 0 when added, 1 when the table is full, 2 for invalid arguments (a null handler,
// a credit below -1, a bad guard, physical address 0), 3 when the address already has an override. A
// credit above 0 is charged as guest cycles per handled call; 0 and -1 (the handler counts its own)
// charge nothing. Adding does not install the dispatcher's hook: func_override_install does.
int func_override_add(const char* name, u32 address, FuncOverrideHandler handler, i32 credit);
int func_override_add_guarded(const char* name, u32 address, FuncOverrideHandler handler, const u32* guard,
                              u32 guard_count, i32 credit);
// Package overrides live until the next activation, which removes them all and arms the plan's again.
int func_override_add_package(const char* name, u32 address, FuncOverrideHandler handler, const u32* guard,
                              u32 guard_count, i32 credit);
int func_override_add_package_scoped(const char* name, u32 address, FuncOverrideHandler handler, const u32* guard,
                                     u32 guard_count, i32 credit, FuncOverrideScopeFn scope_fn, void* scope);

// Points the dispatcher's hook at the table while it holds an override, else clears it.
void func_override_install();
// Removes every package override; answers how many went.
int func_override_reset_package_armed();

// 1 while a handler runs.
int func_override_active();
// From inside a handler: runs the overridden guest function itself, once, without calling the handler.
void func_override_call_original(CPUState* cpu);
// Runs the guest function at `address` to its return to `return_address`; r31 is kept.
void func_override_guest_call(CPUState* cpu, u32 address, u32 return_address);

// The table in insertion order, for the debug server. 0 for an index out of range; any output may be
// null; the name is cut to size - 1 characters and always terminated.
int func_override_count();
int func_override_get(int index, char* name, u32 name_size, u32* phys, u64* calls);
int func_override_get_ex(int index, char* name, u32 name_size, u32* phys, u64* calls, u64* guard_misses,
                         u32* guard_count, i32* credit);

// Tests take every override away, package or not.
void func_override_clear_for_tests();

// An override a plug-in registered; activation arms it while a plug-in of the plan has its id.
struct FunctionOverridePlugin {
    std::string name;       // the plug-in id, optionally followed by ':' and more text
    std::string plugin_id;  // the part before the first ':'
    u32 address = 0;
    FuncOverrideHandler handler = nullptr;
    u32 guard[kFuncOverrideMaxGuardWords] = {};
    u32 guard_count = 0;
    i32 credit = 0;
    bool armed = false;
};
// In registration order. Activation alone changes the armed marks.
std::vector<FunctionOverridePlugin>& function_override_plugins();
void function_override_plugins_clear_for_tests();

// psx_mod_register_function_override (psx_mod_plugin.h) fills the list.

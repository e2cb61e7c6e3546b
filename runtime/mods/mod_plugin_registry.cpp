// The plug-in registry, the media preparers and the built-in resolvers. Each is a function-local static
// so that registrations from static initialisers find it built, whatever the order of initialisation.
#include "mods/mod_plugin_registry.h"

namespace KivrelV4 {

namespace {

// Everything one id has registered. A null pointer or an empty list is a free slot, and the
// registration functions create an entry only when they are about to put something in it.
struct RegisteredPlugin {
    ModPluginCallback savestate = nullptr;
    ModPluginCallback activation = nullptr;
    ModPluginCallback session_reset = nullptr;
    ModPluginCallback vblank = nullptr;
    ModPcmCallback pcm = nullptr;
    std::vector<ModFunctionEntryHook> function_entry_hooks;
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
    bool function_override = false;

    // An entry that holds nothing but the override marker gives false here, which is why
    // mod_plugin_registered tests `function_override` separately.
    bool has_callback_or_hook() const
    {
        return savestate || activation || session_reset || vblank || pcm || !function_entry_hooks.empty() ||
               !guest_functions.empty() || !instruction_hooks.empty();
    }
};

// The map's nodes do not move when other ids are added, so a pointer from find_plugin survives
// later registrations; clearing the map ends it.
std::map<std::string, RegisteredPlugin>& registered_plugins()
{
    static std::map<std::string, RegisteredPlugin> s_plugins;
    return s_plugins;
}

std::map<std::string, MediaPreparer>& media_preparers()
{
    static std::map<std::string, MediaPreparer> s_preparers;
    return s_preparers;
}

std::map<std::string, ModBuiltinResolver>& builtin_resolvers()
{
    static std::map<std::string, ModBuiltinResolver> s_resolvers;
    return s_resolvers;
}

// Drops the top three bits, so the KUSEG, KSEG0 and KSEG1 views of one location compare equal:
// 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr u32 physical(u32 address) { return address & 0x1FFFFFFF; }

// Looks up with find rather than operator[], so asking for an unknown id leaves no empty entry
// behind.
const RegisteredPlugin* find_plugin(const std::string& id)
{
    const auto it = registered_plugins().find(id);
    return it == registered_plugins().end() ? nullptr : &it->second;
}

// The member pointer names the slot, so one body serves all five single-slot registrations. The id
// and the callback are checked before operator[] can create an entry; if the slot turns out to be
// filled, the entry was there already, so a refusal changes nothing in either case.
template <typename Callback>
bool fill_slot(const std::string& id, Callback callback, Callback RegisteredPlugin::*slot)
{
    if (!mod_valid_id(id) || !callback)
        return false;
    RegisteredPlugin& plugin = registered_plugins()[id];
    if (plugin.*slot)
        return false;
    plugin.*slot = callback;
    return true;
}

// Function entries and filters share one list: one hook per physical address and plug-in.
bool add_entry_hook(const std::string& id, u32 address, ModFunctionEntryHook hook)
{
    // Zero is the only address refused here; alignment and the RAM range are not checked, unlike
    // for instruction hooks.
    if (!mod_valid_id(id) || address == 0)
        return false;
    // The list keeps addresses as registered, so both sides are masked for the comparison: after
    // 0x80010000, the same plug-in is refused 0x00010000, while another plug-in may still take it.
    const RegisteredPlugin* known = find_plugin(id);
    if (known)
        for (const ModFunctionEntryHook& h : known->function_entry_hooks)
            if (physical(h.address) == physical(address))
                return false;
    registered_plugins()[id].function_entry_hooks.push_back(hook);
    return true;
}

// A word-aligned address of KUSEG, KSEG0 or KSEG1 in main RAM.
bool ram_instruction_address(u32 address)
{
    // 0x80010000 passes, 0x80010002 fails the alignment test, and 0xBFC00000 becomes physical
    // 0x1FC00000 and fails the range test.
    return address <= 0xBFFFFFFF && (address & 3) == 0 && physical(address) < 0x800000;
}

// The top six bits of a MIPS instruction are its major opcode. 0x20 to 0x26 are the loads LB to
// LWR, 0x28 to 0x2B the stores SB to SW, 0x2E is SWR, 0x32 LWC2 and 0x3A SWC2. For example
// 0x8C820000 gives 0x23, which is LW, and is accepted.
bool load_or_store(u32 word)
{
    const u32 op = word >> 26;
    return (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x32 || op == 0x3A;
}

}  // namespace

bool mod_register_activation_plugin(const std::string& id, ModPluginCallback callback)
{
    return fill_slot(id, callback, &RegisteredPlugin::activation);
}

bool mod_register_session_reset_plugin(const std::string& id, ModPluginCallback callback)
{
    return fill_slot(id, callback, &RegisteredPlugin::session_reset);
}

bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback callback)
{
    return fill_slot(id, callback, &RegisteredPlugin::vblank);
}

bool mod_register_pcm_plugin(const std::string& id, ModPcmCallback callback)
{
    return fill_slot(id, callback, &RegisteredPlugin::pcm);
}

bool mod_register_savestate_plugin(const std::string& id, ModPluginCallback callback)
{
    return fill_slot(id, callback, &RegisteredPlugin::savestate);
}

bool mod_register_function_entry_plugin(const std::string& id, u32 address, ModHookCallback callback)
{
    // The callback is tested here because add_entry_hook takes a finished hook and does not look
    // at which of its pointers is set.
    return callback && add_entry_hook(id, address, {address, callback, nullptr});
}

bool mod_register_function_filter_plugin(const std::string& id, u32 address, ModFilterCallback filter)
{
    return filter && add_entry_hook(id, address, {address, nullptr, filter});
}

bool mod_register_guest_function_plugin(const std::string& id, u32 address, ModHookCallback callback)
{
    if (!mod_valid_id(id) || !callback || address > 0xBFFFFFFF || (address & 3) != 0)
        return false;
    // 0x8F000010 becomes 0x0F000010 and is accepted; 0x80010000 becomes 0x00010000 and lies
    // outside the window.
    const u32 target = physical(address);
    if (target < 0x0F000000 || target > 0x0FFFFFFF)
        return false;
    // The stored addresses are already physical, so they are compared without a mask. The search
    // covers the other plug-ins too, so the first one to claim an address keeps it.
    for (const auto& [other, plugin] : registered_plugins())
        for (const ModFunctionEntryHook& h : plugin.guest_functions)
            if (h.address == target)
                return false;
    registered_plugins()[id].guest_functions.push_back({target, callback, nullptr});
    return true;
}

bool mod_register_instruction_plugin(const std::string& id, u32 address, u32 word, ModHookCallback callback)
{
    if (!mod_valid_id(id) || !callback || !ram_instruction_address(address))
        return false;
    const u32 target = physical(address);
    if (const RegisteredPlugin* known = find_plugin(id))
        for (const ModInstructionHook& h : known->instruction_hooks)
            if (h.address == target)
                return false;
    // The expected instruction word is stored as given; nothing here checks it against memory or
    // against a list of opcodes.
    registered_plugins()[id].instruction_hooks.push_back({target, word, callback, nullptr});
    return true;
}

bool mod_register_memory_address_plugin(const std::string& id, u32 address, u32 word, ModMemoryCallback callback)
{
    if (!load_or_store(word) || !mod_valid_id(id) || !callback || !ram_instruction_address(address))
        return false;
    const u32 target = physical(address);
    // Entries without a `memory_callback` are instruction hooks and do not count as duplicates.
    // The same address with a different word is accepted as a further hook.
    if (const RegisteredPlugin* known = find_plugin(id))
        for (const ModInstructionHook& h : known->instruction_hooks)
            if (h.memory_callback && h.address == target && h.word == word)
                return false;
    registered_plugins()[id].instruction_hooks.push_back({target, word, nullptr, callback});
    return true;
}

bool mod_register_function_override_marker(const std::string& id)
{
    if (!mod_valid_id(id))
        return false;
    // A set flag means the entry existed before this call, so operator[] cannot leave a new empty
    // entry behind a refusal.
    RegisteredPlugin& plugin = registered_plugins()[id];
    if (plugin.function_override)
        return false;
    plugin.function_override = true;
    return true;
}

bool mod_register_media_preparer(const std::string& id, ModMediaPrepareFn primary, ModMediaPrepareFn secondary)
{
    // Only the primary function is required. An empty secondary is accepted here, and
    // prepare_resources fails if it is asked to use it.
    if (!mod_valid_id(id) || !primary || media_preparers().count(id))
        return false;
    media_preparers()[id] = {std::move(primary), std::move(secondary)};
    return true;
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver)
{
    if (!mod_valid_id(id) || !resolver || builtin_resolvers().count(id))
        return false;
    builtin_resolvers()[id] = std::move(resolver);
    return true;
}

// The pointer leads into the registry itself. It stays good because a registered preparer is
// neither replaced nor removed here.
const MediaPreparer* mod_media_preparer(const std::string& id)
{
    const auto it = media_preparers().find(id);
    return it == media_preparers().end() ? nullptr : &it->second;
}

// Returns a copy, so a caller can keep using the resolver after the registry has been cleared.
ModBuiltinResolver mod_builtin_resolver(const std::string& id)
{
    const auto it = builtin_resolvers().find(id);
    return it == builtin_resolvers().end() ? ModBuiltinResolver() : it->second;
}

bool mod_plugin_registered(const std::string& id)
{
    const RegisteredPlugin* p = find_plugin(id);
    return p && (p->has_callback_or_hook() || p->function_override);
}

std::vector<std::string> mod_registered_plugin_ids()
{
    std::vector<std::string> ids;
    for (const auto& [id, plugin] : registered_plugins())
        if (plugin.has_callback_or_hook())
            ids.push_back(id);
    return ids;
}

ModPcmCallback mod_pcm_callback(const std::string& id)
{
    // Null covers both an unknown id and a plug-in without a PCM callback; the caller cannot tell
    // them apart.
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->pcm : nullptr;
}

// The hook lists are returned by value, so a caller can keep or walk its list while the registry
// changes.
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id)
{
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->function_entry_hooks : std::vector<ModFunctionEntryHook>();
}

std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id)
{
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->guest_functions : std::vector<ModFunctionEntryHook>();
}

std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id)
{
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->instruction_hooks : std::vector<ModInstructionHook>();
}

void mod_invoke_activation_plugin(const std::string& id)
{
    // An unknown id and an empty slot both do nothing, so callers need not ask first whether the
    // plug-in has such a callback.
    if (const RegisteredPlugin* p = find_plugin(id); p && p->activation)
        p->activation();
}

void mod_invoke_vblank_plugin(const std::string& id)
{
    if (const RegisteredPlugin* p = find_plugin(id); p && p->vblank)
        p->vblank();
}

void mod_invoke_savestate_plugin(const std::string& id)
{
    if (const RegisteredPlugin* p = find_plugin(id); p && p->savestate)
        p->savestate();
}

void mod_reset_plugin_sessions()
{
    // The map is being walked while the callbacks run, so a callback must not clear the registry.
    for (const auto& [id, plugin] : registered_plugins())
        if (plugin.session_reset)
            plugin.session_reset();
}

// Ends every pointer find_plugin has returned. The media preparers and the built-in resolvers are
// separate maps and stay.
void mod_clear_plugins_for_tests() { registered_plugins().clear(); }
void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

}  // namespace KivrelV4

extern "C" {

// The id is tested first because building a std::string from a null pointer is undefined. A null
// callback needs no test here: fill_slot refuses it and the result is 0.
int psx_mod_register_activation_plugin(const char* id, void (*callback)())
{
    return id && KivrelV4::mod_register_activation_plugin(id, callback) ? 1 : 0;
}

int psx_mod_register_session_reset_plugin(const char* id, void (*callback)())
{
    return id && KivrelV4::mod_register_session_reset_plugin(id, callback) ? 1 : 0;
}

int psx_mod_register_vblank_plugin(const char* id, void (*callback)())
{
    return id && KivrelV4::mod_register_vblank_plugin(id, callback) ? 1 : 0;
}

int psx_mod_register_pcm_plugin(const char* id, void (*callback)(short*, unsigned))
{
    return id && KivrelV4::mod_register_pcm_plugin(id, callback) ? 1 : 0;
}

int psx_mod_register_savestate_plugin(const char* id, void (*callback)())
{
    return id && KivrelV4::mod_register_savestate_plugin(id, callback) ? 1 : 0;
}
}

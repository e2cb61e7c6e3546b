// The plug-in registry: the id rule, one callback a slot, the address and duplicate rules of each hook
// kind, what counts as registered and listed, and the entry points of separately built modules.
#include <gtest/gtest.h>

#include "mods/mod_plugin_registry.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// Slots 0 and 1 count the calls of first and second; slots 2 and 3 record the order in which the
// two resets ran.
int s_calls[4];
void first() { s_calls[0]++; }
void second() { s_calls[1]++; }
// Each reset builds on the other's result, so the order shows in the numbers: a then b gives 1 and
// 12, b then a gives 2 and 21.
void reset_a() { s_calls[2] = s_calls[3] * 10 + 1; }
void reset_b() { s_calls[3] = s_calls[2] * 10 + 2; }
// The stubs from here to mix are there for their signatures and addresses; the tests register them
// and compare pointers, and do not run them.
void hook(CPUState*, u32) {}
int filter(CPUState*, u32) { return 1; }
u32 remap(const CPUState*, u32, u32, u32 address) { return address; }
void mix(short*, unsigned) {}

// Plug-ins and built-in resolvers are kept apart and cleared by separate calls, so both are
// emptied before and after each test.
class ModPluginRegistry : public testing::Test {
protected:
    void SetUp() override
    {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        // The counters are file-wide, so a count left by an earlier test would upset the exact
        // numbers expected here.
        for (int& c : s_calls)
            c = 0;
    }
    void TearDown() override
    {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
    }
};

// Accepted ids use lower-case letters, digits, dot, dash and underscore, and do not begin or end
// with a dot. The two long cases fix the limit: 96 characters pass, 97 do not.
TEST_F(ModPluginRegistry, IdsFollowTheModIdRule)
{
    struct Case {
        std::string id;
        bool accepted;
    } cases[] = {
        {"kv.rewind", true},
        {"a", true},
        {"a-b_c.9", true},
        {".kv", false},
        {"kv.", false},
        {"Kv.rewind", false},
        {"kv rewind", false},
        {"", false},
        {std::string(96, 'a'), true},
        {std::string(97, 'a'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mod_register_activation_plugin(c.id, first), c.accepted) << "'" << c.id << "'";
        // A refused id must also leave no trace, so the lookup has to agree with the result of the
        // registration.
        EXPECT_EQ(mod_plugin_registered(c.id), c.accepted) << "'" << c.id << "'";
    }
    EXPECT_FALSE(mod_register_vblank_plugin("kv.null", nullptr)) << "a missing callback";
    EXPECT_FALSE(mod_plugin_registered("kv.null"));
}

TEST_F(ModPluginRegistry, AFilledSlotIsNeverReplaced)
{
    ASSERT_TRUE(mod_register_activation_plugin("kv.x", first));
    EXPECT_FALSE(mod_register_activation_plugin("kv.x", second));
    // Counter 0 moving to 1 while counter 1 stays at 0 shows that the refused call left the first
    // callback in place.
    mod_invoke_activation_plugin("kv.x");
    EXPECT_EQ(s_calls[0], 1);
    EXPECT_EQ(s_calls[1], 0);
    EXPECT_TRUE(mod_register_vblank_plugin("kv.x", second)) << "another slot of the same id";
    EXPECT_TRUE(mod_register_savestate_plugin("kv.x", second));
    EXPECT_FALSE(mod_register_savestate_plugin("kv.x", first));
    mod_invoke_vblank_plugin("kv.x");
    mod_invoke_savestate_plugin("kv.x");
    // Invoking an id nobody registered does nothing, so the count below stays at two: one vblank
    // call and one savestate call.
    mod_invoke_vblank_plugin("kv.unknown");
    EXPECT_EQ(s_calls[1], 2);
    EXPECT_TRUE(mod_register_pcm_plugin("kv.x", mix));
    EXPECT_EQ(mod_pcm_callback("kv.x"), &mix);
    EXPECT_EQ(mod_pcm_callback("kv.unknown"), nullptr);
}

TEST_F(ModPluginRegistry, SessionResetsRunInIdOrder)
{
    // kv.b is registered first on purpose, so that id order and registration order give different
    // results.
    ASSERT_TRUE(mod_register_session_reset_plugin("kv.b", reset_b));
    ASSERT_TRUE(mod_register_session_reset_plugin("kv.a", reset_a));
    // Had this call replaced reset_a, slot 2 would still be 0 after the reset instead of 1.
    EXPECT_FALSE(mod_register_session_reset_plugin("kv.a", reset_b));
    mod_reset_plugin_sessions();
    EXPECT_EQ(s_calls[2], 1);
    EXPECT_EQ(s_calls[3], 12) << "kv.b ran after kv.a";
}

TEST_F(ModPluginRegistry, EachHookKindHasItsAddressAndDuplicateRules)
{
    // The cases run from top to bottom against one registry, so later ones rely on earlier ones
    // and cannot be reordered freely. For example, 0x80010000 and 0x00010000 are the same physical
    // address, so the filter is refused for kv.a, which has the entry hook, and accepted for kv.b.
    // A guest function is stricter: once kv.a holds physical 0x0F000000, kv.b cannot take it.
    struct Case {
        const char* what;
        std::function<bool()> call;
        bool accepted;
    } cases[] = {
        {"entry at 0", [] { return mod_register_function_entry_plugin("kv.a", 0, hook); }, false},
        {"entry KUSEG", [] { return mod_register_function_entry_plugin("kv.a", 0x00010000, hook); }, true},
        {"filter at the same physical address in KSEG0",
         [] { return mod_register_function_filter_plugin("kv.a", 0x80010000, filter); }, false},
        {"the same filter under another id",
         [] { return mod_register_function_filter_plugin("kv.b", 0x80010000, filter); }, true},
        {"guest function KSEG0 of physical 0x0F000000",
         [] { return mod_register_guest_function_plugin("kv.a", 0x8F000000, hook); }, true},
        {"guest function already taken by any plug-in",
         [] { return mod_register_guest_function_plugin("kv.b", 0x0F000000, hook); }, false},
        {"guest function above 0x0FFFFFFF", [] { return mod_register_guest_function_plugin("kv.a", 0x10000000, hook); },
         false},
        {"guest function not word aligned", [] { return mod_register_guest_function_plugin("kv.a", 0x0F000002, hook); },
         false},
        {"guest function above 0xBFFFFFFF", [] { return mod_register_guest_function_plugin("kv.a", 0xCF000000, hook); },
         false},
        {"instruction in RAM", [] { return mod_register_instruction_plugin("kv.a", 0x80001000, 0, hook); }, true},
        {"instruction beyond 8 MiB", [] { return mod_register_instruction_plugin("kv.a", 0x00800000, 0, hook); },
         false},
        {"instruction at an odd address", [] { return mod_register_instruction_plugin("kv.a", 0x00001001, 0, hook); },
         false},
        {"load hook where the instruction hook is",
         [] { return mod_register_memory_address_plugin("kv.a", 0x00001000, 0x8C000000, remap); }, true},
        {"the same load hook again",
         [] { return mod_register_memory_address_plugin("kv.a", 0xA0001000, 0x8C000000, remap); }, false},
        {"another load word there",
         [] { return mod_register_memory_address_plugin("kv.a", 0x00001000, 0x8C010000, remap); }, true},
        {"an instruction hook where a memory hook is",
         [] {
             // The last call asks for 0x3000, which the memory hook has just taken. The other way
             // round is allowed: at 0x1000 above, the instruction hook came first and the load
             // hooks were accepted after it.
             return mod_register_instruction_plugin("kv.c", 0x00002000, 0, hook) &&
                    mod_register_memory_address_plugin("kv.c", 0x00003000, 0xAC000000, remap) &&
                    mod_register_instruction_plugin("kv.c", 0x00003000, 0, hook);
         },
         false},
        {"opcode 0x27 is no load or store",
         [] { return mod_register_memory_address_plugin("kv.a", 0x00004000, 0x27u << 26, remap); }, false},
        {"opcode 0x2C is no load or store",
         [] { return mod_register_memory_address_plugin("kv.a", 0x00004000, 0x2Cu << 26, remap); }, false},
        {"a bad word is refused before the id",
         [] { return mod_register_memory_address_plugin("Bad Id", 0x00004000, 0x2Cu << 26, remap); }, false},
        {"LWC2 and SWC2 are loads and stores",
         [] {
             // The opcode sits in the top six bits, so these words are 0xC8000000 and 0xE8000000.
             // Both fit at one address because the words differ.
             return mod_register_memory_address_plugin("kv.a", 0x00005000, 0x32u << 26, remap) &&
                    mod_register_memory_address_plugin("kv.a", 0x00005000, 0x3Au << 26, remap);
         },
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.accepted) << c.what;

    const std::vector<ModFunctionEntryHook> entries = mod_function_entry_hooks("kv.a");
    // One entry: the refused registrations for address 0 and for the filter left nothing behind.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].address, 0x00010000u) << "kept as given";
    EXPECT_EQ(entries[0].callback, &hook);
    EXPECT_EQ(entries[0].filter, nullptr);
    ASSERT_EQ(mod_guest_functions("kv.a").size(), 1u);
    // It was registered as 0x8F000000, so the segment bits are removed here, whereas the function
    // entry above keeps the address it was given.
    EXPECT_EQ(mod_guest_functions("kv.a")[0].address, 0x0F000000u) << "a guest function by its physical address";
    const std::vector<ModInstructionHook> instructions = mod_instruction_hooks("kv.a");
    // The five are the instruction hook at 0x1000, the two load words at 0x1000, and the LWC2 and
    // SWC2 words at 0x5000. Hooks of kv.c are not among them.
    ASSERT_EQ(instructions.size(), 5u);
    EXPECT_EQ(instructions[0].address, 0x00001000u);
    EXPECT_EQ(instructions[0].callback, &hook);
    // Memory hooks share this list with instruction hooks; they are told apart by memory_callback
    // and carry the instruction word they were registered for.
    EXPECT_EQ(instructions[1].memory_callback, &remap);
    EXPECT_EQ(instructions[1].word, 0x8C000000u);
    EXPECT_TRUE(mod_instruction_hooks("kv.unknown").empty());
}

TEST_F(ModPluginRegistry, AnOverrideMarkerRegistersWithoutListing)
{
    ASSERT_TRUE(mod_register_function_override_marker("kv.override"));
    // A marker follows the same rule as a callback slot: the second registration of an id is
    // refused.
    EXPECT_FALSE(mod_register_function_override_marker("kv.override"));
    ASSERT_TRUE(mod_register_vblank_plugin("kv.b", first));
    ASSERT_TRUE(mod_register_instruction_plugin("kv.a", 0x1000, 0, hook));
    EXPECT_TRUE(mod_plugin_registered("kv.override"));
    EXPECT_FALSE(mod_plugin_registered("kv.none"));
    // Listed in id order, though kv.b was registered first; an instruction hook alone is enough to
    // list kv.a.
    EXPECT_EQ(mod_registered_plugin_ids(), (std::vector<std::string>{"kv.a", "kv.b"}));
    // Clearing drops the marker as well as the callbacks, so the id is no longer registered
    // afterwards.
    mod_clear_plugins_for_tests();
    EXPECT_TRUE(mod_registered_plugin_ids().empty());
    EXPECT_FALSE(mod_plugin_registered("kv.override"));
}

TEST_F(ModPluginRegistry, PreparersAndResolversRegisterOnceById)
{
    const ModMediaPrepareFn prepare = [](const ModPrepareContext&, std::map<std::string, std::filesystem::path>&,
                                         std::string&) { return true; };
    // The refused call does not use up the id: the next one registers the same kv.prep.
    EXPECT_FALSE(mod_register_media_preparer("kv.prep", nullptr, prepare)) << "the primary is required";
    EXPECT_TRUE(mod_register_media_preparer("kv.prep", prepare, nullptr));
    EXPECT_FALSE(mod_register_media_preparer("kv.prep", prepare, prepare));
    EXPECT_FALSE(mod_register_media_preparer("Kv", prepare, nullptr));
    // This has to be an ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(mod_media_preparer("kv.prep"), nullptr);
    // The secondary is still empty, so the refused call that offered one changed nothing in the
    // stored entry.
    EXPECT_FALSE(mod_media_preparer("kv.prep")->secondary);
    EXPECT_EQ(mod_media_preparer("kv.other"), nullptr);

    const ModBuiltinResolver resolver = [](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                                           std::vector<ModResolution::Write>&,
                                           std::vector<std::string>&) { return true; };
    // As with preparers, a missing callback is refused and leaves the id free for the call that
    // follows.
    EXPECT_FALSE(mod_register_builtin_resolver("kv.res", nullptr));
    EXPECT_TRUE(mod_register_builtin_resolver("kv.res", resolver));
    EXPECT_FALSE(mod_register_builtin_resolver("kv.res", resolver));
    EXPECT_TRUE(mod_builtin_resolver("kv.res"));
    mod_clear_builtin_resolvers_for_tests();
    EXPECT_FALSE(mod_builtin_resolver("kv.res"));
}

TEST_F(ModPluginRegistry, TheCEntryPointsForwardAndRefuseANullId)
{
    // These functions take a C string and answer 1 or 0. A null id is turned down before anything
    // is registered, as the list at the end confirms.
    EXPECT_EQ(psx_mod_register_vblank_plugin(nullptr, first), 0);
    EXPECT_EQ(psx_mod_register_vblank_plugin("kv.c", first), 1);
    // The rule that a filled slot stays as it is holds through the C functions too.
    EXPECT_EQ(psx_mod_register_vblank_plugin("kv.c", second), 0);
    EXPECT_EQ(psx_mod_register_activation_plugin("kv.c", first), 1);
    EXPECT_EQ(psx_mod_register_session_reset_plugin("kv.c", first), 1);
    EXPECT_EQ(psx_mod_register_savestate_plugin("kv.c", first), 1);
    EXPECT_EQ(psx_mod_register_pcm_plugin("kv.c", mix), 1);
    EXPECT_EQ(psx_mod_register_pcm_plugin(nullptr, mix), 0);
    EXPECT_EQ(psx_mod_register_activation_plugin("Bad", first), 0);
    // Five slots were filled under kv.c, yet the id is listed once, and the refused Bad is absent.
    EXPECT_EQ(mod_registered_plugin_ids(), std::vector<std::string>{"kv.c"});
}

}  // namespace KV_TEST_FILE

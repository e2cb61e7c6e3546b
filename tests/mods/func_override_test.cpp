// Function overrides: the table's add rules and codes, the dispatcher's hook with its guard and cycle
// credit, the original guest code called from inside a handler, and the removal of package overrides.
// The guest side is add_one_calls, whose _start stores what add_one answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/service_mods.h"
#include "execution/dispatcher.h"
#include "mods/func_override.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "psx_unaligned.h"
#include "support/guest_image.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// Both the value placed in the return-address register and the third argument of the dispatch or
// guest call, so the two agree.
constexpr u32 kCaller = 0x80001000;
// Offset in guest RAM, not an address: _start leaves its result here, and run() reads it back
// after the dispatch.
constexpr u32 kResultWord = 0x220;

// Counts entries into the handlers that increment it, independently of the table's own call
// counter, so that a test can compare the two.
int s_handler_calls = 0;
// Puts its answer in gpr[2] (v0), the MIPS return-value register, and returns 1 to say the call is
// dealt with, so add_one's body does not run.
int answer_41(CPUState* cpu)
{
    s_handler_calls++;
    cpu->gpr[2] = 41;
    return 1;
}
// Returning 0 hands the call back: the dispatcher goes on to the guest code, and the registers are
// as the caller left them.
int declines(CPUState*)
{
    s_handler_calls++;
    return 0;
}
// The original leaves its result in gpr[2], which this handler does not touch. It still returns 1,
// because the guest body has already run and a 0 would ask for it again.
int runs_the_original(CPUState* cpu)
{
    s_handler_calls++;
    func_override_call_original(cpu);
    return 1;
}
// For tests of the table and the hook, where it matters that a handler exists and not what it
// does.
int handled(CPUState*) { return 1; }

class FuncOverride : public testing::Test {
protected:
    TempDir dir;
    CPUState cpu{};
    GuestImage image;

    void SetUp() override
    {
        // The table outlives a test. Without this, entries of an earlier test would shift the
        // indices and collide with the addresses used here.
        func_override_clear_for_tests();
        s_handler_calls = 0;
    }
    void TearDown() override { func_override_clear_for_tests(); }

    // Needed before run() or image.symbol(): it boots the machine, then loads the guest image,
    // copies it to RAM and marks it as code. Tests that look at the table alone skip it.
    void boot()
    {
        test_machine_boot(&cpu, dir);
        std::string error;
        ASSERT_TRUE(guest_image_load("add_one_calls", &image, &error)) << error;
        guest_image_place_in_ram(image);
        guest_image_mark_as_code(image);
    }
    // What the guest stored after calling add_one(a0).
    u32 run(u32 a0)
    {
        // Installed anew for each run, so an override added between two runs is seen by the
        // second.
        func_override_install();
        // A value that no test expects from add_one, so a program that stores nothing cannot pass
        // with the previous run's result.
        psx_store_le32(ram + kResultWord, 0xFFFFFFFF);
        // MIPS calling convention: gpr[4] is a0, the first argument; gpr[29] is the stack pointer,
        // here 256 bytes below 0x80200000; gpr[31] is the return address.
        cpu.gpr[4] = a0;
        cpu.gpr[29] = 0x801FFF00;
        cpu.gpr[31] = kCaller;
        psx_dispatch_call(&cpu, image.symbol("_start"), kCaller);
        EXPECT_EQ(cpu.next_pc, 0u) << "the program returned";
        return psx_load_le32(ram + kResultWord);
    }
    // The index is the position in the table, counted from 0 in the order of adding. Outputs
    // passed as null are not asked for; guard_misses goes through unchanged, so a caller may leave
    // it out.
    u64 calls_of(int index, u64* guard_misses = nullptr)
    {
        u64 calls = 0;
        EXPECT_EQ(func_override_get_ex(index, nullptr, 0, nullptr, &calls, guard_misses, nullptr, nullptr), 1);
        return calls;
    }
};

// The calls run while the vector is being built, and a braced list is evaluated from left to
// right. So "plain" is in the table before its aliases are tried: 0x80010000 and 0xA0010000 both
// reduce to physical 0x00010000 and answer 3. Reordering the entries changes the answers.
TEST_F(FuncOverride, TheAddRulesAnswerTheirCodes)
{
    const u32 guard[1] = {0x24820001};
    struct Case {
        const char* what;
        int code;
        int answer;
    };
    const std::vector<Case> cases = {
        {"plain", 0, func_override_add("a", 0x00010000, handled, 0)},
        {"its KSEG0 alias", 3, func_override_add("b", 0x80010000, handled, 0)},
        {"its KSEG1 alias, guarded", 3, func_override_add_guarded("c", 0xA0010000, handled, guard, 1, 0)},
        {"physical 0 in KSEG0", 2, func_override_add("d", 0x80000000, handled, 0)},
        {"physical 0 in KSEG1", 2, func_override_add("e", 0xA0000000, handled, 0)},
        {"no handler", 2, func_override_add("f", 0x80020000, nullptr, 0)},
        {"credit below -1", 2, func_override_add("g", 0x80020000, handled, -2)},
        {"guarded without words", 2, func_override_add_guarded("h", 0x80020000, handled, nullptr, 1, 0)},
        {"guarded with no count", 2, func_override_add_guarded("i", 0x80020000, handled, guard, 0, 0)},
        {"five guard words", 2, func_override_add_package("j", 0x80020000, handled, guard, 5, 0)},
        {"package guard count without words", 2, func_override_add_package("k", 0x80020000, handled, nullptr, 1, 0)},
        {"scoped without a wrapper", 2,
         func_override_add_package_scoped("l", 0x80020000, handled, nullptr, 0, 0, nullptr, &cpu)},
        {"package without a guard", 0, func_override_add_package("m", 0x80020000, handled, nullptr, 0, -1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, c.code) << c.what;
    // The two adds that answered 0, "plain" and "package without a guard", are the entries; a
    // refused add leaves nothing behind. The latter also shows that a credit of -1 is accepted
    // while -2 is not.
    EXPECT_EQ(func_override_count(), 2);
}

TEST_F(FuncOverride, The129thAddFindsTheTableFull)
{
    // Addresses one instruction apart are separate entries, and a null name is accepted.
    for (u32 i = 0; i < kFuncOverrideCapacity; i++)
        ASSERT_EQ(func_override_add(nullptr, 0x80100000 + 4 * i, handled, 0), 0) << i;
    EXPECT_EQ(func_override_add(nullptr, 0x80200000, handled, 0), 1);
    // This address was the first one added, so with room left the answer would be 3 for a
    // duplicate.
    EXPECT_EQ(func_override_add(nullptr, 0x80100000, handled, 0), 1) << "full comes before the duplicate check";
    EXPECT_EQ(func_override_count(), kFuncOverrideCapacity);
}

TEST_F(FuncOverride, ALongNameIsCutAndTheCopyIsAlwaysTerminated)
{
    const std::string long_name(100, 'n');
    ASSERT_EQ(func_override_add(long_name.c_str(), 0x80010000, handled, 7), 0);
    char name[128];
    u32 phys = 0;
    i32 credit = 0;
    // The stored name keeps 63 of the 100 characters. The address comes back in physical form:
    // 0x80010000 is reported as 0x00010000.
    ASSERT_EQ(func_override_get_ex(0, name, sizeof name, &phys, nullptr, nullptr, nullptr, &credit), 1);
    EXPECT_EQ(std::string(name), std::string(63, 'n'));
    EXPECT_EQ(phys, 0x00010000u);
    EXPECT_EQ(credit, 7);
    // A second cut, by the caller's buffer this time: four bytes hold three characters and the
    // terminator.
    char small[4];
    ASSERT_EQ(func_override_get(0, small, sizeof small, nullptr, nullptr), 1);
    EXPECT_EQ(std::string(small), "nnn");
    // With one entry, index 0 is the sole valid one; 1 and -1 both answer 0.
    EXPECT_EQ(func_override_get(1, name, sizeof name, nullptr, nullptr), 0);
    EXPECT_EQ(func_override_get(-1, name, sizeof name, nullptr, nullptr), 0);
}

// The same input is run before and after the add, so the change from 6 to 41 can come from nothing
// but the override.
TEST_F(FuncOverride, AnOverrideAnswersInPlaceOfTheGuestFunction)
{
    boot();
    EXPECT_EQ(run(5), 6u) << "no override: the guest's own answer";
    ASSERT_EQ(func_override_add("add_one", image.symbol("add_one"), answer_41, 0), 0);
    EXPECT_EQ(run(5), 41u);
    EXPECT_EQ(calls_of(0), 1u);
}

TEST_F(FuncOverride, AGuardThatNoLongerMatchesRunsTheGuestCodeAndCountsAMiss)
{
    boot();
    const u32 add_one = image.symbol("add_one");
    // The mask removes the segment bits of the guest address and leaves an offset into ram.
    const u32 first_word = psx_load_le32(ram + (add_one & g_psx_ram_mask));
    // Flipping the lowest bit gives a word that is sure to differ from the code in RAM. The count
    // passed below is 1, so the second element is not part of the guard.
    const u32 guard[2] = {first_word ^ 1, 0};
    ASSERT_EQ(func_override_add_guarded("add_one", add_one, answer_41, guard, 1, 0), 0);
    EXPECT_EQ(run(5), 6u);
    u64 misses = 0;
    EXPECT_EQ(calls_of(0, &misses), 0u) << "a refused call is no call";
    EXPECT_EQ(misses, 1u);
    EXPECT_EQ(s_handler_calls, 0);

    // The refused override still occupies the address; without clearing the table the next add
    // would answer 3.
    func_override_clear_for_tests();
    const u32 matching[1] = {first_word};
    ASSERT_EQ(func_override_add_guarded("add_one", add_one, answer_41, matching, 1, 0), 0);
    EXPECT_EQ(run(5), 41u);
}

TEST_F(FuncOverride, CallingTheOriginalRunsTheGuestCodeOnceWithoutTheHandler)
{
    boot();
    ASSERT_EQ(func_override_add("add_one", image.symbol("add_one"), runs_the_original, 0), 0);
    EXPECT_EQ(run(9), 10u);
    EXPECT_EQ(s_handler_calls, 1) << "the original's dispatch does not call the handler again";
    EXPECT_EQ(calls_of(0), 1u);
    // Once the run is over, no override counts as being in progress.
    EXPECT_EQ(func_override_active(), 0);
    // The second run must enter the handler again. A bypass that stayed set would also give 3,
    // which is why the handler count is checked next.
    EXPECT_EQ(run(2), 3u) << "the bypass is spent after one use";
    EXPECT_EQ(s_handler_calls, 2);
}

TEST_F(FuncOverride, AHandlerThatDeclinesLetsTheGuestRunAndStillCounts)
{
    boot();
    ASSERT_EQ(func_override_add("add_one", image.symbol("add_one"), declines, 0), 0);
    EXPECT_EQ(run(5), 6u);
    EXPECT_EQ(s_handler_calls, 1);
    // The counter records that the handler was entered, not that it accepted the call. A guard
    // miss, by contrast, leaves it at 0.
    EXPECT_EQ(calls_of(0), 1u);
}

TEST_F(FuncOverride, AGuestCallRunsAFunctionToItsEndAndKeepsTheReturnRegister)
{
    boot();
    cpu.gpr[4] = 20;
    // A MIPS function returns through ra, so this recognisable value shows whether the caller's
    // own return address is back after the call.
    cpu.gpr[31] = 0x12345678;
    func_override_guest_call(&cpu, image.symbol("add_one"), kCaller);
    EXPECT_EQ(cpu.gpr[2], 21u);
    EXPECT_EQ(cpu.gpr[31], 0x12345678u);
}

TEST_F(FuncOverride, OnlyAPositiveCreditIsCharged)
{
    struct Case {
        i32 credit;
        u64 charged;
    };
    for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{40, 40}}) {
        SCOPED_TRACE(c.credit);
        // The three cases use one address, so each needs an empty table to avoid the duplicate
        // answer.
        func_override_clear_for_tests();
        ASSERT_EQ(func_override_add("x", 0x80030000, handled, c.credit), 0);
        func_override_install();
        ASSERT_NE(g_psx_func_override_hook, nullptr);
        // Starts the batch from zero, so the difference below is what this one hook call charges:
        // 40 for a credit of 40, nothing for 0 or -1.
        g_psx_cyc_batch = 0;
        const u64 before = psx_cycle_count;
        // The hook is called directly, without guest code, and takes the physical address of
        // 0x80030000.
        EXPECT_EQ(g_psx_func_override_hook(&cpu, 0x00030000), 1);
        EXPECT_EQ(psx_cycle_count - before, c.charged);
    }
}

// The package override sits in the middle on purpose: after it is removed, C has to move from
// index 1 + 1 to index 1 while A keeps index 0.
TEST_F(FuncOverride, RemovingPackageOverridesKeepsTheOthersInOrder)
{
    ASSERT_EQ(func_override_add("A", 0x80010000, handled, 0), 0);
    ASSERT_EQ(func_override_add_package("B", 0x80020000, handled, nullptr, 0, 0), 0);
    ASSERT_EQ(func_override_add("C", 0x80030000, handled, 0), 0);
    // The answer is the number of overrides removed, hence 1 here and 0 when it is repeated below
    // with no package entry left.
    EXPECT_EQ(func_override_reset_package_armed(), 1);
    ASSERT_EQ(func_override_count(), 2);
    char name[8];
    ASSERT_EQ(func_override_get(0, name, sizeof name, nullptr, nullptr), 1);
    EXPECT_EQ(std::string(name), "A");
    ASSERT_EQ(func_override_get(1, name, sizeof name, nullptr, nullptr), 1);
    EXPECT_EQ(std::string(name), "C");
    EXPECT_NE(g_psx_func_override_hook, nullptr) << "two overrides are left";
    EXPECT_EQ(func_override_reset_package_armed(), 0);

    func_override_clear_for_tests();
    ASSERT_EQ(func_override_add_package("B", 0x80020000, handled, nullptr, 0, 0), 0);
    // Installed first, so that the reset has a hook to take away.
    func_override_install();
    EXPECT_EQ(func_override_reset_package_armed(), 1);
    EXPECT_EQ(g_psx_func_override_hook, nullptr) << "an empty table takes the dispatcher's hook away";
}

}  // namespace KV_TEST_FILE

// The plug-ins' host interface: guest memory bounded to active RAM and the arenas, the host RAM write's
// byte and word steps, the command registry's limits and replies, and guest calls charged or not. The
// guest side is add_one_calls, whose add_one answers a0 + 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "psx_mod_plugin.h"
#include "support/guest_image.h"
#include "support/machine.h"
#include "support/temp_dir.h"

// Under the linker's --wrap convention a call to the plain symbol lands in __wrap_ and __real_
// names the function it replaced. The mangled tail spells the parameter types (jh is unsigned int,
// unsigned char), so a changed signature needs a new name here and in the wrapper.
extern "C" void __real__Z19psx_host_write_bytejh(u32 address, u8 value);
extern "C" void __real__Z19psx_host_write_wordjj(u32 address, u32 value);

namespace KV_TEST_FILE {
// Declared ahead because the wrappers below stand outside the namespace and above the definition.
void record_host_step(const char* kind, u32 address, u32 value, int digits);
}

// The step is recorded and then passed on, so the RAM checks still see the real write.
extern "C" void __wrap__Z19psx_host_write_bytejh(u32 address, u8 value)
{
    KV_TEST_FILE::record_host_step("byte", address, value, 2);
    __real__Z19psx_host_write_bytejh(address, value);
}
extern "C" void __wrap__Z19psx_host_write_wordjj(u32 address, u32 value)
{
    KV_TEST_FILE::record_host_step("word", address, value, 8);
    __real__Z19psx_host_write_wordjj(address, value);
}

namespace KV_TEST_FILE {

constexpr u32 kCaller = 0x80001000;

// The two commands differ in both reply and return value, so a test can tell from either which one
// ran.
int echo(const char* argument, char* reply, u32 size)
{
    std::snprintf(reply, size, "echo %s", argument);
    return 7;
}
int other(const char*, char* reply, u32 size)
{
    std::snprintf(reply, size, "other");
    return 8;
}

// On only around the one call under test, so that host writes made at boot or by other tests add
// no entries.
bool s_record_host_steps = false;
std::vector<std::string> s_host_steps;

// The width comes from digits: a byte prints as "byte 80000002=01", a word as "word
// 80000004=06050403". The longest text is 22 characters, well inside the buffer.
void record_host_step(const char* kind, u32 address, u32 value, int digits)
{
    if (!s_record_host_steps)
        return;
    char text[48];
    std::snprintf(text, sizeof text, "%s %08X=%0*X", kind, address, digits, value);
    s_host_steps.push_back(text);
}

// Each test boots the machine anew in its own temporary folder. ram_at takes an offset into RAM
// and not a guest address, and copies the bytes, so the result does not follow later writes.
class ModHostApi : public testing::Test {
protected:
    TempDir dir;
    CPUState cpu{};
    void SetUp() override { test_machine_boot(&cpu, dir); }
    std::vector<u8> ram_at(u32 physical, u32 n) { return std::vector<u8>(ram + physical, ram + physical + n); }
};

TEST_F(ModHostApi, AHostRamWriteLandsWholeAndTouchesNothingBeside)
{
    // The filler differs from every byte written, so a stray write on either side of the range
    // would show.
    std::fill(ram, ram + 16, 0xEE);
    // Seven bytes from offset 2 need all three phases: 2 bytes up to offset 4, one word, and 7 - 2
    // - 4 = 1 byte of tail. The word holds 3, 4, 5, 6 in little-endian order, hence 06050403.
    const u8 bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    s_host_steps.clear();
    s_record_host_steps = true;
    ASSERT_EQ(psx_mod_host_write_ram(0x80000002, bytes, 7), 1);
    s_record_host_steps = false;
    // Bytes up to the word boundary, whole words, then the tail: a word write never straddles two words,
    // so the code-coherence bookkeeping sees each guest word once.
    EXPECT_EQ(s_host_steps, (std::vector<std::string>{"byte 80000002=01", "byte 80000003=02", "word 80000004=06050403",
                                                      "byte 80000008=07"}));
    EXPECT_EQ(ram_at(0, 11), (std::vector<u8>{0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 7, 0xEE, 0xEE}));
    EXPECT_EQ(psx_mod_host_write_ram(0x80000000, nullptr, 0), 1) << "nothing to write";
    EXPECT_EQ(psx_mod_host_write_ram(0x80000000, nullptr, 1), 0);
}

TEST_F(ModHostApi, AHostRamWriteMustEndInsideActiveRam)
{
    const u8 bytes[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    const u32 end = 0x80000000 + g_psx_ram_size;
    std::fill(ram + g_psx_ram_size - 16, ram + g_psx_ram_size, 0);
    struct Case {
        u32 address;
        u32 length;
        int answer;
    };
    // A write may end exactly at the end (end - 8 plus 8) but not one byte later (end - 7 plus 8).
    // In the last case address plus length wraps to 0 in 32 bits, so a bound check must not trust
    // the plain sum.
    for (const Case c :
         {Case{end - 8, 8, 1}, Case{end - 7, 8, 0}, Case{end, 1, 0}, Case{0xC0000000, 1, 0}, Case{0xFFFFFFF8, 8, 0}})
        EXPECT_EQ(psx_mod_host_write_ram(c.address, bytes, c.length), c.answer) << std::hex << c.address;
    EXPECT_EQ(ram_at(g_psx_ram_size - 16, 8), std::vector<u8>(8, 0)) << "the refused write moved no byte";
    EXPECT_EQ(ram_at(g_psx_ram_size - 8, 8), std::vector<u8>(8, 9));
}

TEST_F(ModHostApi, MemoryAccessOutsideRamAndTheArenasIsRefused)
{
    // The three reads use different address segments for the same RAM. The word lies in memory as
    // 44 33 22 11, so the byte at +1 is 0x33 and the half at +2 is 0x1122.
    psx_mod_write_word(0x80000100, 0x11223344);
    EXPECT_EQ(psx_mod_read_word(0x80000100), 0x11223344u);
    EXPECT_EQ(psx_mod_read_half(0xA0000102), 0x1122u);
    EXPECT_EQ(psx_mod_read_byte(0x00000101), 0x33u);
    psx_mod_write_byte(0x80000000 + g_psx_ram_size - 1, 5);
    EXPECT_EQ(ram[g_psx_ram_size - 1], 5u) << "the last byte of RAM is inside";

    // Read through psx_read_word and not the plug-in call, which would not reach the register.
    const u32 before = psx_read_word(0x1F801074);
    psx_mod_write_word(0x1F801074, 0xFFFFFFFF);
    EXPECT_EQ(psx_read_word(0x1F801074), before) << "an I/O register is no guest memory for a plug-in";
    EXPECT_EQ(psx_mod_read_word(0xBFC00000), 0u) << "nor the ROM";
    psx_mod_write_word(0x80000000 + g_psx_ram_size - 2, 0xFFFFFFFF);
    EXPECT_EQ(ram[g_psx_ram_size - 2], 0u) << "a word that would cross the end is refused whole";

    const u32 arena = psx_mod_alloc_guest_memory(16, 4);
    ASSERT_NE(arena, 0u);
    psx_mod_write_word(arena, 0xCAFEF00D);
    EXPECT_EQ(psx_mod_read_word(arena), 0xCAFEF00Du);
}

TEST_F(ModHostApi, CommandsAreBoundedReplacedAndAlwaysTerminated)
{
    // The registry is given raw c_str() pointers. Static storage keeps them valid after the test
    // body, and the list is filled before the first registration because a growing vector moves
    // its strings.
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < kModCommandCapacity; i++)
        names.push_back("cmd" + std::to_string(i));
    for (const std::string& n : names)
        ASSERT_EQ(psx_mod_register_command(n.c_str(), echo), 1) << n;
    EXPECT_EQ(psx_mod_register_command("seventeenth", echo), 0);
    EXPECT_EQ(psx_mod_register_command("cmd3", other), 1) << "a known name is replaced, not added";
    EXPECT_EQ(psx_mod_register_command(std::string(64, 'x').c_str(), echo), 0);
    EXPECT_EQ(psx_mod_register_command("", echo), 0);
    EXPECT_EQ(psx_mod_register_command("cmd0", nullptr), 0);

    char reply[64];
    EXPECT_EQ(psx_mod_run_command("cmd0", "hi", reply, sizeof reply), 7);
    EXPECT_STREQ(reply, "echo hi");
    // A null argument must reach the command as an empty string, since echo hands it straight to
    // %s.
    EXPECT_EQ(psx_mod_run_command("cmd0", nullptr, reply, sizeof reply), 7);
    EXPECT_STREQ(reply, "echo ");
    EXPECT_EQ(psx_mod_run_command("cmd3", "", reply, sizeof reply), 8);
    EXPECT_STREQ(reply, "other");
    char one[1] = {'z'};
    EXPECT_EQ(psx_mod_run_command("cmd0", "hi", one, 1), 7);
    EXPECT_EQ(one[0], '\0') << "a 1-byte buffer holds the empty reply";
    // An unknown command also clears the buffer, so a caller that ignores the -1 does not show an
    // old reply.
    std::strcpy(reply, "stale");
    EXPECT_EQ(psx_mod_run_command("nope", "", reply, sizeof reply), -1);
    EXPECT_STREQ(reply, "");
    EXPECT_EQ(psx_mod_run_command("cmd0", "", reply, 0), -1);
    EXPECT_EQ(psx_mod_run_command("cmd0", "", nullptr, 8), -1);
}

TEST_F(ModHostApi, GuestCallsAnswerV0AndPutTheRegistersBack)
{
    GuestImage image;
    std::string error;
    ASSERT_TRUE(guest_image_load("add_one_calls", &image, &error)) << error;
    guest_image_place_in_ram(image);
    guest_image_mark_as_code(image);
    const u32 add_one = image.symbol("add_one");
    // Registers 29, 2, 4 and 31 are sp, v0, a0 and ra. The call itself uses the last three for its
    // result, its argument 40 and its return address, so these values survive only if they are put
    // back.
    cpu.gpr[29] = 0x801FFF00;
    cpu.gpr[2] = 0x1234;
    cpu.gpr[4] = 0x5678;
    cpu.gpr[31] = 0x80005000;
    EXPECT_EQ(psx_mod_call_guest(&cpu, add_one, kCaller, 40, 0, 0, 0), 41u);
    EXPECT_EQ(cpu.gpr[2], 0x1234u);
    EXPECT_EQ(cpu.gpr[4], 0x5678u);
    EXPECT_EQ(cpu.gpr[31], 0x80005000u);

    // With a budget of 0, 100 rounds still go uncharged, so zero does not mean that everything is
    // charged.
    struct Case {
        u32 rounds;
        u32 budget;
        int charged;
    };
    // Far past its budget: 20,000 rounds of a two-instruction loop against 1,000 cycles.
    for (const Case c : {Case{100, 100000, 0}, Case{100, 0, 0}, Case{20000, 1000, 1}}) {
        SCOPED_TRACE(c.budget);
        // Guest time is the sum of the counter and the batch still pending; either one alone could
        // hide a charge.
        const u64 before = psx_cycle_count + g_psx_cyc_batch;
        // Starts at a value that is neither answer, so a call that never sets it fails the check.
        int charged = -1;
        u64 counted = 0;
        EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, image.symbol("spin"), kCaller, c.rounds, 0, 0, 0, c.budget,
                                                       &charged, &counted),
                  0u);
        EXPECT_EQ(charged, c.charged);
        EXPECT_GT(counted, 0u);
        const u64 after = psx_cycle_count + g_psx_cyc_batch;
        if (c.charged)
            EXPECT_GT(after, before) << "past its budget the call's time is real";
        else
            EXPECT_EQ(after, before) << "within its budget the call costs no guest time";
    }
}

}  // namespace KV_TEST_FILE

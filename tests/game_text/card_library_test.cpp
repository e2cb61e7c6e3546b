// The memory-card library on the compiled text: the kernel-call stubs pass every argument register on
// untouched, the string output writes a string (or the default text) a byte a call, the write test and
// the start-up, start and stop make their kernel calls in order. On a test kernel of the shape the library
// was written for (B0 0x56 and 0x57 rows at the vector) the hook, the delay exchange and the restore
// write exactly their words, each change flushed; the hook body waits on the serial port's /ACK level.
// On the project's BIOS the same routines reach the real table services, whose patch lookup turns each
// call site into a branch over its kernel writes, and the kernel stays as it was; the signatures of the
// sites in the tables are those of the assembled text. Compiled and interpreted alike, but for the runs
// that take the game text through rewritten or row-less words, which run interpreted in both.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/bus.h"
#include "devices/pads.h"
#include "devices/sio.h"
#include "psx_cycles.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kPrintText = 0x801D3594, kPut = 0x801D2BD8, kDefaultText = 0x801CC1DC;
constexpr u32 kWriteTest = 0x801D3614, kStartUp = 0x801D366C, kStart = 0x801D36C0, kStop = 0x801D36F8;
constexpr u32 kHook = 0x801D3758, kHookBody = 0x801D376C, kHookInstall = 0x801D37B0, kDelay = 0x801D3838;
constexpr u32 kBusyWait = 0x801D38D4, kRestoreWords = 0x801D3960;
constexpr u32 kPatchRa = 0x801E0198, kHookResume = 0x801E019C, kRestoreRa = 0x801E01A8;
constexpr u32 kEnter = 0x801D23E4, kLeave = 0x801D23F4, kFlush = 0x801D2364, kB05B = 0x801D2454;
constexpr u32 kA0Vector = 0xA0, kB0Vector = 0xB0;

// Every row of a run as one line of its log, in order.
using Log = std::vector<std::string>;

std::string hex(u32 v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

// The critical section's stubs, logged and turning interrupts off and on as their system calls do.
void log_critical_sections(GameMachine& m, Log& log)
{
    m.replace(kEnter, [&log](CPUState& cpu) {
        log.push_back("enter");
        const u32 was = cpu.cop0[PSX_COP0_SR] & 1;
        cpu.cop0[PSX_COP0_SR] &= ~0x401u;
        return was;
    });
    m.replace(kLeave, [&log](CPUState& cpu) {
        log.push_back("leave");
        cpu.cop0[PSX_COP0_SR] |= 0x401;
        return 0u;
    });
}

// --- the stubs and the string output ---------------------------------------------------------------

TEST(CardStubs, EachPassesItsArgumentsToItsKernelCallAndGivesBackItsResult)
{
    struct Case {
        u32 stub, vector, number;
    };
    const Case cases[] = {{0x801D35E4, 0xB0, 0x38}, {0x801D35F4, 0xA0, 0xAB}, {0x801D3604, 0xA0, 0xAC},
                          {0x801D364C, 0xB0, 0x4E}, {0x801D365C, 0xB0, 0x50}, {0x801D3728, 0xB0, 0x4A},
                          {0x801D3738, 0xB0, 0x4B}, {0x801D3748, 0xB0, 0x4C}};
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.stub));
        GameMachine m;
        m.serve(c.vector, [](CPUState&) { return 0x600DF00Du; });
        m.cpu.gpr[kA3] = 0x33333333;
        ASSERT_TRUE(m.call(c.stub, {0x10, 0x3F, 0}));
        ASSERT_EQ(m.calls(c.vector).size(), 1u);
        const RowCall& k = m.calls(c.vector)[0];
        EXPECT_EQ(k.gpr[kT2], c.vector);
        EXPECT_EQ(k.gpr[kT1], c.number);
        EXPECT_EQ(k.gpr[kA0], 0x10u);
        EXPECT_EQ(k.gpr[kA1], 0x3Fu);
        EXPECT_EQ(k.gpr[kA2], 0u);
        EXPECT_EQ(k.gpr[kA3], 0x33333333u);
        EXPECT_EQ(k.gpr[kSp], BiosMachine::kStack);
        EXPECT_EQ(m.cpu.gpr[kV0], 0x600DF00Du) << "the kernel returns straight to the caller";
    }
}

// The fourth word of the last stub runs on into the hook's template, which jumps to the body; with the
// interrupt line masked the body returns at once. No kernel call is made.
void resume_scenario(GameMachine& m)
{
    m.serve(kB0Vector, [](CPUState&) { return 0u; });
    m.cpu.gpr[kV1] = 0x80170000;  // the body's mask word reads 0 there
    m.cpu.gpr[31] = BiosMachine::kReturn;
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    ASSERT_TRUE(m.run_from(0x801D3754));
    EXPECT_EQ(m.calls(BiosMachine::kReturn).size(), 1u);
    EXPECT_TRUE(m.calls(kB0Vector).empty());
}

TEST(CardStubs, AResumeAtTheLastStubsSpareWordGoesOnIntoTheHook)
{
    GameMachine m;
    resume_scenario(m);
    EXPECT_TRUE(words_interpreted(kHookBody, kHookBody + 4)) << "the template jumped to the body";
}

// The console output logged a byte a call, each call leaving v0 = 0x100 + the byte.
void log_output(GameMachine& m, std::string& out)
{
    m.replace(kPut, [&out](CPUState& cpu) {
        out += static_cast<char>(cpu.gpr[kA0]);
        EXPECT_LT(cpu.gpr[kA0], 0x100u) << "zero-extended";
        return 0x100 + cpu.gpr[kA0];
    });
}

void print_scenario(GameMachine& m, u32 text, std::string& out)
{
    log_output(m, out);
    m.cpu.gpr[kS0] = 0x5A5A5A5A;
    m.cpu.gpr[kV0] = 0x1234;
    ASSERT_TRUE(m.call(kPrintText, {text}));
    EXPECT_EQ(m.cpu.gpr[kS0], 0x5A5A5A5Au);
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
}

// A null pointer prints exactly what the default text's own address does.
TEST(CardPrintText, WritesEveryByteBeforeTheTerminatorOrTheDefaultTextForNull)
{
    const u32 text = 0x80170000;
    const std::string bytes = "A\tb\xE9\n";
    for (u32 a0 : {text, 0u, kDefaultText}) {
        SCOPED_TRACE(hex(a0));
        GameMachine m;
        for (size_t i = 0; i <= bytes.size(); i++)
            psx_write_byte(text + static_cast<u32>(i), i < bytes.size() ? static_cast<u8>(bytes[i]) : 0);
        const std::string want = a0 == text ? bytes : guest_text(m.cpu, kDefaultText);
        ASSERT_FALSE(want.empty());
        std::string out;
        print_scenario(m, a0, out);
        EXPECT_EQ(out, want);
        EXPECT_EQ(m.cpu.gpr[kV0], 0x100u + static_cast<u8>(want.back())) << "the last byte's call's v0";
    }
}

TEST(CardPrintText, AnEmptyStringCallsNothingAndKeepsV0)
{
    GameMachine m;
    psx_write_byte(0x80170000, 0);
    std::string out;
    print_scenario(m, 0x80170000, out);
    EXPECT_TRUE(m.calls(kPut).empty());
    EXPECT_EQ(m.cpu.gpr[kV0], 0x1234u);
}

// --- the routines' kernel calls --------------------------------------------------------------------

// Every kernel call through the vectors logged with its number, and a0 where the caller sets it (B0
// 0x56 and 0x57 answered with the tables given); the critical sections as their own lines.
void log_kernel(GameMachine& m, Log& log, u32 t56 = 0, u32 t57 = 0)
{
    log_critical_sections(m, log);
    m.serve(kB0Vector, [&log, t56, t57](CPUState& cpu) {
        const u32 n = cpu.gpr[kT1];
        const bool a0_set = n == 0x4A || n == 0x4E || n == 0x50 || n == 0x5B;
        log.push_back("B0 " + hex(n) + (a0_set ? " a0=" + hex(cpu.gpr[kA0]) : ""));
        return n == 0x56 ? t56 : n == 0x57 ? t57 : 0x4E00 + n;
    });
    m.serve(kA0Vector, [&log](CPUState& cpu) {
        log.push_back("A0 " + hex(cpu.gpr[kT1]));
        return 0u;
    });
}

TEST(CardWriteTest, StartsTheChannelThenWritesSector3FFromBuffer0)
{
    GameMachine m;
    Log log;
    log_kernel(m, log);
    m.cpu.gpr[kS0] = 0x5A5A5A5A;
    ASSERT_TRUE(m.call(kWriteTest, {0x11}));
    EXPECT_EQ(log, (Log{"B0 50 a0=11", "B0 4E a0=11"}));
    ASSERT_EQ(m.calls(kB0Vector).size(), 2u);
    EXPECT_EQ(m.calls(kB0Vector)[1].gpr[kA1], 0x3Fu);
    EXPECT_EQ(m.calls(kB0Vector)[1].gpr[kA2], 0u);
    EXPECT_EQ(m.cpu.gpr[kV0], 0x4E4Eu) << "the write's result";
    EXPECT_EQ(m.cpu.gpr[kS0], 0x5A5A5A5Au);
}

// A test kernel of the library's shape: B0 0x56's table names in entry 6 a routine whose words at +112
// and +116 are an upper and a lower immediate of halves 0x0001 and 0x8000, so X = 0x00018000; B0 0x57's
// table names in entry 0x5B a routine with five words of its own at +2504.
struct ShapedKernel {
    static constexpr u32 kT56 = 0x80140000, kT57 = 0x80141000, kR6 = 0x80150000, kR5B = 0x80160000;
    static constexpr u32 kX = 0x00018000, kFill = 0xDDDDDDDD;

    static void place(GameMachine& m, Log& log)
    {
        log_kernel(m, log, kT56, kT57);
        psx_write_word(kT56 + 24, kR6);
        psx_write_word(kT57 + 364, kR5B);
        for (u32 k = 0; k < 64; k++) {
            psx_write_word(kR6 + 4 * k, 0x6000 + k);
            psx_write_word(kX + 4 * k, kFill);
            psx_write_word(kR5B + 2480 + 4 * k, 0x5B000000 + k);
        }
        psx_write_word(kR6 + 112, 0x3C030001);  // lui v1, 0x0001
        psx_write_word(kR6 + 116, 0x34638000);  // ori v1, v1, 0x8000
        m.cpu.cop0[PSX_COP0_SR] |= 1;
    }
    // The words that the patches change or exchange, to compare before and after.
    static std::vector<u32> exchanged(GameMachine& m)
    {
        std::vector<u32> words;
        for (u32 k = 0; k < 5; k++)
            words.push_back(m.read32(kR5B + 2504 + 4 * k));
        for (u32 k = 0; k < 5; k++)
            words.push_back(m.read32(kDelay + 4 * k));
        return words;
    }
};

const Log kStartUpCalls = {"B0 5B a0=0", "enter", "B0 4A a0=77", "enter", "B0 56",
                           "A0 44",      "enter", "B0 57",       "A0 44", "leave"};
const Log kStartCalls = {"enter", "B0 4B", "B0 5B a0=0", "leave"};
const Log kStopCalls = {"B0 4C", "enter", "B0 57", "A0 44", "enter", "B0 56", "A0 44", "leave"};

Log joined(std::initializer_list<Log> parts)
{
    Log all;
    for (const Log& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

void start_stop_scenario(GameMachine& m, Log& log)
{
    ShapedKernel::place(m, log);
    ASSERT_TRUE(m.call(kStartUp, {0x77}));
    ASSERT_TRUE(m.call(kStart));
    ASSERT_TRUE(m.call(kStop));
}

// The shaped kernel in place, and the words the exchange swaps as they were before any start-up.
class CardPatches : public testing::Test {
protected:
    using K = ShapedKernel;
    void SetUp() override
    {
        K::place(m, log);
        before = K::exchanged(m);
    }
    GameMachine m;
    Log log;
    std::vector<u32> before;
};

TEST_F(CardPatches, TheStartUpCopiesTheHookOverExactlyFiveWordsAndExchangesTheDelay)
{
    ASSERT_TRUE(m.call(kStartUp, {0x77}));
    EXPECT_EQ(log, kStartUpCalls);
    // The hook: five words at X + 40 in ascending order, X + 36 and X + 60 untouched.
    std::vector<StoreRecord> hook;
    for (const StoreRecord& s : m.stores())
        if (s.address >= K::kX && s.address < K::kX + 256)
            hook.push_back(s);
    ASSERT_EQ(hook.size(), 5u);
    for (u32 k = 0; k < 5; k++) {
        EXPECT_EQ(hook[k].address, K::kX + 40 + 4 * k);
        EXPECT_EQ(hook[k].value, m.read32(kHook + 4 * k)) << "word " << k;
    }
    EXPECT_EQ(m.read32(K::kX + 36), K::kFill);
    EXPECT_EQ(m.read32(K::kX + 60), K::kFill);
    EXPECT_EQ(m.read32(kHookResume), K::kX + 60) << "the lower half counts zero-extended";
    // The exchange: the template's words and the kernel's have changed places.
    const std::vector<u32> after = K::exchanged(m);
    for (u32 k = 0; k < 5; k++) {
        EXPECT_EQ(after[k], before[5 + k]) << "kernel word " << k;
        EXPECT_EQ(after[5 + k], before[k]) << "text word " << k;
    }
    // Each flush follows its routine's code writes.
    size_t last_hook = 0, last_exchange = 0;
    for (size_t i = 0; i < m.stores().size(); i++) {
        const u32 a = m.stores()[i].address;
        if (a >= K::kX && a < K::kX + 256)
            last_hook = i;
        if ((a >= K::kR5B + 2504 && a < K::kR5B + 2524) || (a >= kDelay && a < kDelay + 20))
            last_exchange = i;
    }
    ASSERT_EQ(m.calls(kA0Vector).size(), 2u);
    EXPECT_GT(m.calls(kA0Vector)[0].stores_before, last_hook);
    EXPECT_LT(m.calls(kA0Vector)[0].stores_before, last_exchange);
    EXPECT_GT(m.calls(kA0Vector)[1].stores_before, last_exchange);
    EXPECT_EQ(m.calls(kA0Vector)[1].sr & 1, 0u) << "still inside the critical section";
    EXPECT_EQ(m.read32(K::kR6 + 112), 0x3C030001u) << "R6 is only read";
}

TEST_F(CardPatches, StartUpThenStopRestoresTheExchangeAndWritesTheRestoreWords)
{
    ASSERT_TRUE(m.call(kStartUp, {0x77}));
    ASSERT_TRUE(m.call(kStart));
    ASSERT_TRUE(m.call(kStop));
    EXPECT_EQ(log, joined({kStartUpCalls, kStartCalls, kStopCalls}));
    EXPECT_EQ(K::exchanged(m), before) << "byte for byte";
    for (u32 k = 0; k < 3; k++)
        EXPECT_EQ(m.read32(K::kR6 + 112 + 4 * k), m.read32(kRestoreWords + 4 * k)) << "restore word " << k;
    EXPECT_EQ(m.read32(K::kR6 + 108), 0x6000u + 27);
    EXPECT_EQ(m.read32(K::kR6 + 124), 0x6000u + 31);
    EXPECT_EQ(m.read32(K::kX + 40), m.read32(kHook)) << "the stop leaves the hook";
    EXPECT_EQ(m.read32(kPatchRa), 0x801D3710u);
    EXPECT_EQ(m.read32(kRestoreRa), 0x801D3718u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 1, 1u) << "the restore left the critical section";
}

TEST_F(CardPatches, TwoStartUpsRestoreTheExchangeAndKeepTheHook)
{
    ASSERT_TRUE(m.call(kStartUp, {0x77}));
    ASSERT_TRUE(m.call(kStartUp, {0x77}));
    EXPECT_EQ(K::exchanged(m), before);
    for (u32 k = 0; k < 5; k++)
        EXPECT_EQ(m.read32(K::kX + 40 + 4 * k), m.read32(kHook + 4 * k)) << "hook word " << k;
    EXPECT_EQ(m.read32(K::kX + 60), K::kFill);
}

TEST(CardBusyWait, Runs3276800PassesAndEndsWithT6AllOnes)
{
    GameMachine m;
    m.prepare();
    const u64 start = psx_get_cycle_count();
    ASSERT_TRUE(m.call(kBusyWait, {}, 40000000));
    EXPECT_EQ(m.cpu.gpr[kT6], 0xFFFFFFFFu) << "one decrement a pass, the last in the branch's delay slot";
    EXPECT_GE(psx_get_cycle_count() - start, 2u * 3276800) << "two words a pass";
}

// --- the hook body ---------------------------------------------------------------------------------

constexpr u32 kIMask = 0x1F801074, kSioStat = 0x1F801044, kSioTx = 0x1F801040, kSioCtrl = 0x1F80104A;
constexpr u32 kGoOn = 0x80170000;  // where the hooked routine goes on: a stop row

// The pad on port 0 acknowledges a byte: the serial status shows /ACK for two reads.
void acknowledged_byte(GameMachine& m)
{
    sio_set_pad_connected(0, 1);
    m.cpu.write16(kSioCtrl, 0x0003);
    m.cpu.write8(kSioTx, 0x01);
    psx_advance_cycles(1258);
    ASSERT_EQ(sio_peek_ack_visible_reads(), 2);
}

TEST(CardHook, WithTheSerialLineMaskedTheBodyReturnsWithoutReadingTheStatus)
{
    GameMachine m;
    acknowledged_byte(m);
    m.cpu.write32(kIMask, 0x7F);
    psx_write_word(kHookResume, kGoOn);
    m.stop_at(kGoOn);
    m.cpu.gpr[kV1] = 0x1F800000;
    ASSERT_TRUE(m.call(kHookBody));
    EXPECT_TRUE(m.calls(kGoOn).empty());
    EXPECT_EQ(m.cpu.gpr[kV0], 0u);
    EXPECT_EQ(sio_peek_ack_visible_reads(), 2) << "the status was not read";
}

TEST(CardHook, WithTheLineUnmaskedTheBodyWaitsForTheAckLevelToDropThenGoesOn)
{
    GameMachine m;
    acknowledged_byte(m);
    m.cpu.write32(kIMask, 0x80);
    psx_write_word(kHookResume, kGoOn);
    m.stop_at(kGoOn);
    m.cpu.gpr[kV1] = 0x1F800000;
    m.cpu.gpr[31] = BiosMachine::kReturn;
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    m.run_from(kHook);
    ASSERT_EQ(m.calls(kGoOn).size(), 1u);
    EXPECT_EQ(m.calls(kGoOn)[0].gpr[kV0], kGoOn);
    EXPECT_EQ(sio_peek_ack_visible_reads(), 0) << "read until it dropped";
    EXPECT_EQ(m.cpu.read16(kSioStat) & 0x80, 0);
}

// --- on the project's BIOS -------------------------------------------------------------------------

constexpr u32 kPrint = 0xBFC06990, kFound = 0xBFC09D2C, kSignature = 0xBFC07DBC;
constexpr u32 kTableC = 0xBFC0A420, kTableB = 0xBFC0A480, kMaskC = 0xBFC0A4F8, kMaskB = 0xBFC0A4FC;
constexpr u32 kVectorTemplates = 0xBFC06960, kA0Template = 0x464C, kA0Table = 0x200;

// The three call sites: the code after the call, its table, and the branch its answer leaves at code+8.
struct Site {
    u32 code;
    char letter;
    u32 handler, branch;
};
const Site kSites[] = {{0x801D37CC, 'C', 0xBFC26400, 0x10000010},
                       {0x801D3884, 'B', 0xBFC26418, 0x1000000A},
                       {0x801D3914, 'C', 0xBFC26430, 0x10000007}};

// The RAM kernel with its call vectors and A0 table, as the boot leaves them; the print of the lookup's
// messages logged; the card services and the flush logged as rows, the kernel's own work being no part
// of the patches.
void project_bios(GameMachine& m, Log& log)
{
    m.place_kernel();
    for (u32 k = 0; k < 12; k++)
        m.cpu.write32(0xA0 + 4 * k, m.read32(kVectorTemplates + 4 * k));
    for (u32 k = 0; k < 0x300; k += 4)
        m.cpu.write32(kA0Table + k, m.read32(kA0Template + k));
    m.replace(kPrint, [&log](CPUState& cpu) {
        log.push_back(std::string("found ") + static_cast<char>(cpu.gpr[kA1]) + " at " +
                      hex(cpu.read32(cpu.gpr[kSp] + 16)));
        return 0u;
    });
    log_critical_sections(m, log);
    for (u32 stub : {0x801D3728u, 0x801D3738u, 0x801D3748u, kB05B, kFlush})
        m.replace(stub, [&log, stub](CPUState&) {
            log.push_back(hex(stub));
            return 0u;
        });
    m.cpu.cop0[PSX_COP0_SR] |= 1;
}

TEST(CardPatchesOnTheProjectsBios, EachSiteIsBranchedOverItsKernelWritesOnce)
{
    GameMachine m;
    Log log;
    project_bios(m, log);
    std::vector<u32> kernel_before;
    for (u32 a = 0x500; a < 0xA000; a += 4)
        kernel_before.push_back(m.read32(a));
    ASSERT_TRUE(m.call(kStartUp, {0x77}));
    ASSERT_TRUE(m.call(kStart));
    ASSERT_TRUE(m.call(kStop));
    // The documented calls but the kernel writes, and one found line a site: the stop's exchange
    // finds its site marked.
    EXPECT_EQ(log, (Log{"801D2454",
                        "enter",
                        "801D3728",
                        "enter",
                        "found C at 801D37CC",
                        "801D2364",
                        "enter",
                        "found B at 801D3884",
                        "801D2364",
                        "leave",
                        "enter",
                        "801D3738",
                        "801D2454",
                        "leave",
                        "801D3748",
                        "enter",
                        "801D2364",
                        "enter",
                        "found C at 801D3914",
                        "801D2364",
                        "leave"}));
    for (const Site& s : kSites) {
        SCOPED_TRACE(hex(s.code));
        EXPECT_EQ(m.read32(s.code), 0u);
        EXPECT_EQ(m.read32(s.code + 4), 0u);
        EXPECT_EQ(m.read32(s.code + 8), s.branch);
        EXPECT_EQ(m.read32(s.code + 12), 0u);
    }
    for (u32 a = 0x500, i = 0; a < 0xA000; a += 4, i++)
        ASSERT_EQ(m.read32(a), kernel_before[i]) << "kernel word " << hex(a);
    EXPECT_EQ(m.read32(kPatchRa), 0x801D3710u) << "the return-address cells still kept";
    EXPECT_EQ(m.read32(kRestoreRa), 0x801D3718u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR] & 1, 1u);
    // A write to a page forgets what ran there, so the last site rewritten shows it.
    EXPECT_TRUE(words_interpreted(0x801D3914, 0x801D3920)) << "the rewritten words run interpreted";
}

// The signature the lookup computes for a site's 16 words against the table word of the site's entry;
// a message naming the site when they differ.
std::string site_mismatch(GameMachine& m, const Site& s)
{
    const bool c = s.letter == 'C';
    const u32 table = c ? kTableC : kTableB, entries = c ? 8 : 10;
    u32 signature = 0;
    bool listed = false;
    for (u32 n = 0; n < entries; n++)
        if (m.read32(table + 12 * n + 4) == s.handler) {
            signature = m.read32(table + 12 * n);
            listed = true;
        }
    if (!listed)
        return "no entry for the site at " + hex(s.code);
    if (!m.call(kSignature, {s.code, c ? kMaskC : kMaskB, 16}))
        return "the signature did not return";
    if (m.cpu.gpr[kV0] != signature)
        return "the site at " + hex(s.code) + " hashes to " + hex(m.cpu.gpr[kV0]) + ", its entry holds " +
               hex(signature);
    return "";
}

TEST(CardPatchesOnTheProjectsBios, TheTablesHoldTheSignaturesOfTheAssembledSites)
{
    for (const Site& s : kSites) {
        SCOPED_TRACE(hex(s.code));
        GameMachine m;
        EXPECT_EQ(site_mismatch(m, s), "");
        // One word of the 16 changed where every mask code counts (its upper half): the site is named.
        psx_write_word(s.code + 20, m.read32(s.code + 20) ^ 0x00010000);
        EXPECT_NE(site_mismatch(m, s).find("at " + hex(s.code)), std::string::npos);
    }
}

TEST(CardLibraryLockstep, EveryRoutineRunsAlikeCompiledAndInterpreted)
{
    const std::vector<std::function<void(GameMachine&)>> scenarios = {
        [](GameMachine& m) {
            m.serve(kB0Vector, [](CPUState&) { return 7u; });
            ASSERT_TRUE(m.call(0x801D364C, {0x10, 0x3F, 0}));
        },
        [](GameMachine& m) {
            std::string out;
            print_scenario(m, 0, out);
        },
        [](GameMachine& m) {
            Log log;
            log_kernel(m, log);
            ASSERT_TRUE(m.call(kWriteTest, {0x11}));
        },
        [](GameMachine& m) {
            Log log;
            start_stop_scenario(m, log);
        },
        [](GameMachine& m) { ASSERT_TRUE(m.call(kBusyWait, {}, 40000000)); },
    };
    for (size_t i = 0; i < scenarios.size(); i++) {
        SCOPED_TRACE(i);
        expect_game_lockstep(scenarios[i]);
    }
}

}  // namespace KV_TEST_FILE

// The memory-card events and the card check on the compiled text, in lockstep with the interpreter too.
// The start-up and the shutdown make their calls in order against recording rows (the card system's
// routines, the critical sections and the kernel's vectors), each handle stored before the next call and
// read back from its word just before its own. The waits, the single test and the clears run on the
// project's event services (the RAM kernel's tables, an event table of the test's own), the test marking
// events as the kernel's delivery does in mode 0x2000. The card check runs against rows for the waits and
// clears, for every pair of outcomes, and on the event services for an event left marked before it.
// Last, on the console booted from the reset vector, a guest program on the interrupt environment starts
// the card layer, checks a new card, the same card formatted and an emptied slot, and shuts the layer down,
// every kernel call reaching the project's BIOS and its card driver on the serial port; the kernel stays
// as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/bus.h"
#include "devices/memcard_files.h"
#include "support/bios_lockstep.h"
#include "support/check_recorder.h"
#include "support/environment_guest.h"
#include "support/game_machine.h"
#include "support/guest_image.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kStartUp = 0x801D1B88, kShutdown = 0x801D1D50, kServiceWait = 0x801D1E00;
constexpr u32 kServiceTest = 0x801D1E84, kServiceClear = 0x801D1F08, kDriverWait = 0x801D1F60;
constexpr u32 kDriverClear = 0x801D1FE4, kCheck = 0x801D2214;
constexpr u32 kCardStartUp = 0x801D366C, kCardStart = 0x801D36C0, kCardStop = 0x801D36F8;
constexpr u32 kWriteTest = 0x801D3614, kA0AB = 0x801D35F4, kA0AC = 0x801D3604;
constexpr u32 kEnter = 0x801D23E4, kLeave = 0x801D23F4;
constexpr u32 kServiceHandles = 0x801F91FC, kDriverHandles = 0x801F921C;
constexpr u32 kServiceClass = 0xF4000001, kDriverClass = 0xF0000011;
constexpr u32 kKinds[4] = {0x0004, 0x8000, 0x0100, 0x2000};  // the handles' order
constexpr u32 kA0Vector = 0xA0, kB0Vector = 0xB0;

using Log = std::vector<std::string>;

std::string hex(u32 v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

u32 handle_word(u32 n) { return n < 4 ? kServiceHandles + 4 * n : kDriverHandles + 4 * (n - 4); }

// --- the start-up and the shutdown against rows ----------------------------------------------------

// The card system's routines and the critical sections logged; the kernel's vectors logged with what
// each call is given, the opens answering handles 0xF1000010 on in order.
void log_calls(GameMachine& m, Log& log)
{
    m.replace(kCardStartUp, [&log](CPUState& cpu) {
        log.push_back("card start-up a0=" + hex(cpu.gpr[kA0]));
        return 0u;
    });
    m.replace(kCardStart, [&log](CPUState&) {
        log.push_back("card start");
        return 0u;
    });
    m.replace(kCardStop, [&log](CPUState&) {
        log.push_back("card stop");
        return 0x5709u;
    });
    m.replace(kEnter, [&log](CPUState&) {
        log.push_back("enter");
        return 1u;
    });
    m.replace(kLeave, [&log](CPUState&) {
        log.push_back("leave");
        return 0u;
    });
    m.serve(kA0Vector, [&log](CPUState& cpu) {
        log.push_back("A0 " + hex(cpu.gpr[kT1]));
        return 0u;
    });
}

void log_b0_calls(GameMachine& m, Log& log)
{
    m.serve(kB0Vector, [&log](CPUState& cpu) {
        const u32 n = cpu.gpr[kT1];
        if (n == 0x08) {
            log.push_back("open " + hex(cpu.gpr[kA0]) + " " + hex(cpu.gpr[kA1]) + " " + hex(cpu.gpr[kA2]) + " " +
                          hex(cpu.gpr[kA3]));
            return 0xF1000010u + static_cast<u32>(log.size());
        }
        log.push_back("B0 " + hex(n) + " " + hex(cpu.gpr[kA0]));
        return 0xE0u + n;
    });
}

Log opens_and_enables(const u32 handles[8])
{
    Log log = {"enter"};
    for (u32 n = 0; n < 8; n++)
        log.push_back("open " + hex(n < 4 ? kServiceClass : kDriverClass) + " " + hex(kKinds[n % 4]) + " 2000 0");
    log.push_back("leave");
    for (u32 n = 0; n < 8; n++)
        log.push_back("B0 C " + hex(handles[n]));
    return log;
}

void start_up_scenario(GameMachine& m, Log& log)
{
    log_calls(m, log);
    log_b0_calls(m, log);
    ASSERT_TRUE(m.call(kStartUp, {0x77}));
}

TEST(CardEventsStartUp, StartsTheCardSystemThenOpensEightInOneSectionAndEnablesThemInOrder)
{
    GameMachine m;
    Log log;
    start_up_scenario(m, log);
    u32 handles[8];
    for (u32 n = 0; n < 8; n++)
        handles[n] = 0xF1000010u + 6 + n;  // the log's length at each open
    Log want = {"card start-up a0=77", "card start", "A0 70", "B0 5B 0"};
    for (const std::string& line : opens_and_enables(handles))
        want.push_back(line);
    EXPECT_EQ(log, want);
    for (u32 n = 0; n < 8; n++)
        EXPECT_EQ(m.read32(handle_word(n)), handles[n]) << "handle word " << n;
    EXPECT_EQ(m.cpu.gpr[kV0], 0xECu) << "the last enable's result";
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
}

// Each open's handle is in its word before the next kernel call, and each enable takes the word as it
// stands at its call: a word the test changes after an enable reaches the next enable.
TEST(CardEventsStartUp, EachHandleIsStoredAtOnceAndReadBackJustBeforeItsEnable)
{
    GameMachine m;
    Log log;
    std::vector<u32> seen;  // at each kernel call: how many handle words hold their open's handle
    std::vector<u32> enabled;
    log_calls(m, log);
    m.serve(kB0Vector, [&m, &enabled, &seen](CPUState& cpu) {
        u32 stored = 0;
        for (u32 n = 0; n < 8; n++)
            stored += m.read32(handle_word(n)) == 0xF1000000u + n;
        seen.push_back(stored);
        const u32 n = cpu.gpr[kT1];
        if (n == 0x08)
            return 0xF1000000u + static_cast<u32>(seen.size() - 2);  // after B0 0x5B
        if (n == 0x0C) {
            enabled.push_back(cpu.gpr[kA0]);
            // The enable of word k changes word k + 1, which the next enable must read.
            const u32 k = static_cast<u32>(enabled.size()) - 1;
            if (k < 7)
                psx_write_word(handle_word(k + 1), 0xC0DE0000u + k + 1);
        }
        return 1u;
    });
    ASSERT_TRUE(m.call(kStartUp, {1}));
    EXPECT_EQ(seen, (std::vector<u32>{0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 3, 2, 1}));
    std::vector<u32> want = {0xF1000000};
    for (u32 k = 1; k < 8; k++)
        want.push_back(0xC0DE0000u + k);
    EXPECT_EQ(enabled, want);
}

TEST(CardEventsShutdown, ClosesTheEightInOneSectionThenStopsTheCardSystem)
{
    GameMachine m;
    Log log;
    log_calls(m, log);
    log_b0_calls(m, log);
    for (u32 n = 0; n < 8; n++)
        psx_write_word(handle_word(n), 0xF1000020u + n);
    ASSERT_TRUE(m.call(kShutdown));
    Log want = {"enter"};
    for (u32 n = 0; n < 8; n++)
        want.push_back("B0 9 " + hex(0xF1000020u + n));
    want.push_back("leave");
    want.push_back("card stop");
    EXPECT_EQ(log, want);
    EXPECT_EQ(m.cpu.gpr[kV0], 0x5709u) << "the card stop's result";
    for (u32 n = 0; n < 8; n++)
        EXPECT_EQ(m.read32(handle_word(n)), 0xF1000020u + n) << "the words stay";
}

// --- the waits, the test and the clears on the event services ------------------------------------

constexpr u32 kVectorTemplates = 0xBFC06960, kA0Template = 0x464C, kA0Table = 0x200;
constexpr u32 kEventTable = 0x80080000, kBlocks = 16, kBlockSize = 28;

// The RAM kernel with its vectors and A0 table (the vectors then run as the kernel's own code, not as
// rows), an event table of 16 free blocks, the card system's routines and the critical sections rows,
// and the test's own rows; then the start-up opens and
// enables the eight events.
void started_events(GameMachine& m, const std::function<void(GameMachine&)>& rows = {})
{
    m.place_kernel();
    for (u32 k = 0; k < 12; k++)
        m.cpu.write32(0xA0 + 4 * k, m.read32(kVectorTemplates + 4 * k));
    for (u32 k = 0; k < 0x300; k += 4)
        m.cpu.write32(kA0Table + k, m.read32(kA0Template + k));
    m.cpu.write32(0x120, kEventTable);
    m.cpu.write32(0x124, kBlocks * kBlockSize);
    for (u32 b = 0; b < kBlocks; b++)
        m.cpu.write32(kEventTable + kBlockSize * b + 4, 0);
    for (u32 routine : {kCardStartUp, kCardStart, kCardStop, kEnter, kLeave})
        m.replace(routine);
    if (rows)
        rows(m);
    ASSERT_TRUE(m.call(kStartUp, {1}));
}

// Marks the enabled events of the class and kind as the kernel's delivery does in mode 0x2000.
void fire(CPUState& cpu, u32 event_class, u32 kind)
{
    for (u32 b = 0; b < kBlocks; b++) {
        const u32 block = kEventTable + kBlockSize * b;
        if (cpu.read32(block + 4) == 0x2000 && cpu.read32(block) == event_class && cpu.read32(block + 8) == kind)
            cpu.write32(block + 4, 0x4000);
    }
}

u32 status(GameMachine& m, u32 n)
{
    return m.read32(kEventTable + kBlockSize * (m.read32(handle_word(n)) & 0xFFFF) + 4);
}

u32 call_v0(GameMachine& m, u32 routine)
{
    EXPECT_TRUE(m.call(routine)) << hex(routine);
    return m.cpu.gpr[kV0];
}

TEST(CardEvents, TheStartUpLeavesEightEnabledMarkOnlyEventsOfBothClasses)
{
    GameMachine m;
    started_events(m);
    for (u32 n = 0; n < 8; n++) {
        SCOPED_TRACE(n);
        const u32 handle = m.read32(handle_word(n));
        EXPECT_EQ(handle, 0xF1000000u + n);
        const u32 block = kEventTable + kBlockSize * n;
        EXPECT_EQ(m.read32(block), n < 4 ? kServiceClass : kDriverClass);
        EXPECT_EQ(m.read32(block + 4), 0x2000u) << "enabled";
        EXPECT_EQ(m.read32(block + 8), kKinds[n % 4]);
        EXPECT_EQ(m.read32(block + 12), 0x2000u) << "marks only";
        EXPECT_EQ(m.read32(block + 16), 0u) << "no handler";
    }
}

void marks_scenario(GameMachine& m)
{
    started_events(m);
    fire(m.cpu, kServiceClass, 0x8000);
    fire(m.cpu, kServiceClass, 0x2000);
    EXPECT_EQ(call_v0(m, kServiceWait), 2u) << "the first marked in order";
    EXPECT_EQ(call_v0(m, kServiceTest), 4u) << "the later mark stayed";
    EXPECT_EQ(call_v0(m, kServiceTest), 0u);
    fire(m.cpu, kDriverClass, 0x0100);
    fire(m.cpu, kServiceClass, 0x0004);
    EXPECT_EQ(call_v0(m, kDriverWait), 3u) << "the driver's class alone";
    EXPECT_EQ(status(m, 0), 0x4000u) << "the service event still marked";
    m.cpu.gpr[kS0] = 0x5A5A5A5A;
    EXPECT_EQ(call_v0(m, kServiceTest), 1u);
    EXPECT_EQ(m.cpu.gpr[kS0], 0x5A5A5A5Au);
}

TEST(CardEvents, AWaitReportsTheFirstMarkedEventAndLeavesTheLaterOnesForTheNextTest)
{
    GameMachine m;
    marks_scenario(m);
}

TEST(CardEvents, ATestWithNothingMarkedGivesZeroAndChangesNothing)
{
    GameMachine m;
    started_events(m);
    const size_t stores = m.stores().size();
    EXPECT_EQ(call_v0(m, kServiceTest), 0u);
    for (size_t i = stores; i < m.stores().size(); i++)
        EXPECT_TRUE(m.stores()[i].address >= BiosMachine::kStack - 64 && m.stores()[i].address < BiosMachine::kStack)
            << "a store outside the frame at " << hex(m.stores()[i].address);
    for (u32 n = 0; n < 8; n++)
        EXPECT_EQ(status(m, n), 0x2000u) << n;
}

void clears_scenario(GameMachine& m)
{
    started_events(m);
    for (u32 kind : kKinds) {
        fire(m.cpu, kServiceClass, kind);
        fire(m.cpu, kDriverClass, kind);
    }
    call_v0(m, kServiceClear);
    EXPECT_EQ(call_v0(m, kServiceTest), 0u) << "nothing came in between";
    for (u32 n = 0; n < 8; n++)
        EXPECT_EQ(status(m, n), n < 4 ? 0x2000u : 0x4000u) << "only its own class cleared, event " << n;
    call_v0(m, kDriverClear);
    for (u32 n = 4; n < 8; n++)
        EXPECT_EQ(status(m, n), 0x2000u) << n;
    call_v0(m, kServiceClear);
    fire(m.cpu, kServiceClass, 0x0100);
    EXPECT_EQ(call_v0(m, kServiceTest), 3u) << "one that came in after the clear";
}

TEST(CardEvents, AClearUnmarksItsClassSoATestAfterItSeesOnlyWhatCameInBetween)
{
    GameMachine m;
    clears_scenario(m);
}

// The waits poll without end: with nothing ever marked the run ends by the cycle budget, not by a hang.
TEST(CardEvents, AWaitWithNothingMarkedEndsOnlyByTheCycleBudget)
{
    for (u32 wait : {kServiceWait, kDriverWait}) {
        SCOPED_TRACE(hex(wait));
        GameMachine m;
        started_events(m);
        m.cpu.gpr[31] = BiosMachine::kReturn;
        m.cpu.gpr[kSp] = BiosMachine::kStack;
        EXPECT_FALSE(m.run_bounded(wait, 2000000));
        EXPECT_TRUE(m.calls(BiosMachine::kReturn).size() == 1u) << "only the start-up returned";
        for (u32 n = 0; n < 8; n++)
            EXPECT_EQ(status(m, n), 0x2000u) << n;
    }
}

// --- the card check ----------------------------------------------------------------------------------

// The waits answer the outcomes given in turn (1 to 4 as the kinds' order); every call logged with the
// channel where the check passes one.
struct ScriptedCheck {
    std::vector<u32> outcomes;  // the service waits' answers, in order
    Log log;
    size_t next = 0;

    void rows(GameMachine& m)
    {
        m.replace(kServiceWait, [this](CPUState&) {
            log.push_back("service wait");
            return next < outcomes.size() ? outcomes[next++] : 0u;
        });
        m.replace(kDriverWait, [this](CPUState&) {
            log.push_back("driver wait");
            return 3u;
        });
        m.replace(kServiceClear, [this](CPUState&) {
            log.push_back("service clear");
            return 0u;
        });
        m.replace(kDriverClear, [this](CPUState&) {
            log.push_back("driver clear");
            return 0u;
        });
        m.replace(kWriteTest, [this](CPUState& cpu) {
            log.push_back("write test " + hex(cpu.gpr[kA0]));
            return 0u;
        });
        m.serve(kA0Vector, [this](CPUState& cpu) {
            log.push_back("A0 " + hex(cpu.gpr[kT1]) + " " + hex(cpu.gpr[kA0]));
            return 0u;
        });
    }
};

struct CheckCase {
    std::vector<u32> outcomes;
    u32 result;
};
const CheckCase kCheckCases[] = {
    {{1, 1}, 1},          {{4, 1}, 2},          {{3}, 0xFFFFFFFF},    {{2}, 0xFFFFFFFD},
    {{0}, 0xFFFFFFFD},    {{1, 3}, 0xFFFFFFFF}, {{1, 2}, 0xFFFFFFFD}, {{4, 4}, 0xFFFFFFFE},
    {{1, 5}, 0xFFFFFFFD}, {{1, 0}, 0xFFFFFFFD}, {{5}, 0xFFFFFFFD},
};

// The calls of a check of channel 18 whose waits answer `outcomes`.
Log check_calls(const std::vector<u32>& outcomes)
{
    Log log = {"A0 AB 12", "service wait"};
    if (outcomes[0] == 4)
        log.insert(log.end(), {"driver clear", "write test 12", "driver wait"});
    if (outcomes.size() > 1)
        log.insert(log.end(), {"service clear", "A0 AC 12", "service wait"});
    return log;
}

void check_scenario(GameMachine& m, const CheckCase& c, ScriptedCheck& s)
{
    s.outcomes = c.outcomes;
    s.rows(m);
    m.cpu.gpr[kS0] = 0x5A5A5A5A;
    m.cpu.gpr[kS1] = 0x5B5B5B5B;
    ASSERT_TRUE(m.call(kCheck, {1, 2}));
    EXPECT_EQ(m.cpu.gpr[kV0], c.result);
    EXPECT_EQ(m.cpu.gpr[kS0], 0x5A5A5A5Au);
    EXPECT_EQ(m.cpu.gpr[kS1], 0x5B5B5B5Bu);
    EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
}

// Every pair of outcomes: the result of the table, the driver events touched only after a first new
// card, the second service run only after a first step that ended well or met a new card, and the
// channel a0 * 16 + a1 at every call.
TEST(CardCheck, EachPairOfOutcomesGivesItsResultThroughItsCalls)
{
    for (const CheckCase& c : kCheckCases) {
        SCOPED_TRACE(testing::Message() << c.outcomes[0] << (c.outcomes.size() > 1 ? c.outcomes[1] : 9));
        GameMachine m;
        ScriptedCheck s;
        check_scenario(m, c, s);
        EXPECT_EQ(s.log, check_calls(c.outcomes));
    }
}

// A service event marked before the call is the first step's outcome, since nothing clears them before
// A0 0xAB; one still marked after the first step is cleared before A0 0xAC and does not count.
void leftover_scenario(GameMachine& m)
{
    std::vector<u32> numbers;
    started_events(m, [&numbers](GameMachine& g) {
        g.replace(kA0AB, [&numbers](CPUState&) {
            numbers.push_back(0xAB);
            return 0u;
        });
        g.replace(kA0AC, [&numbers](CPUState& cpu) {
            numbers.push_back(0xAC);
            fire(cpu, kServiceClass, 0x0100);
            return 0u;
        });
    });
    fire(m.cpu, kServiceClass, 0x0004);
    fire(m.cpu, kServiceClass, 0x8000);
    ASSERT_TRUE(m.call(kCheck, {0, 0}));
    EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu) << "the second step's time-out, not the left failure";
    EXPECT_EQ(numbers, (std::vector<u32>{0xAB, 0xAC}));
}

TEST(CardCheck, AnEventMarkedBeforeTheCallCountsForTheFirstStepOnly)
{
    GameMachine m;
    leftover_scenario(m);
}

// --- on the project's BIOS, booted ---------------------------------------------------------------

constexpr u32 kReady = 0x801DE1C4, kStarted = 0x801DE1C8, kEmpty = 0x801DE1CC;
constexpr u32 kKernelLo = 0x200, kKernelHi = 0x4BA0;  // the A0 table and the RAM kernel's code and tables
constexpr u32 kEntryHookLo = 0x281C, kEntryHookHi = 0x2828;

// The kernel calls the game text makes through the vectors, but the event tests its waits poll.
bool kept_call(const std::vector<CheckRecord>& kept, const CheckRecord& c)
{
    if (c.in_exception || c.function < 0x801C8000 || c.function >= 0x801E0800)
        return false;
    if (!kept.empty() && kept.back().pc == c.pc && kept.back().cycle == c.cycle)
        return false;  // a check repeated at the same place and time
    return c.pc == kA0Vector || (c.pc == kB0Vector && c.gpr[kT1] != 0x0B);
}

// A call as a line: the table and number, and the arguments the caller sets.
std::string call_line(const CheckRecord& c)
{
    const u32 n = c.gpr[kT1];
    std::string line = (c.pc == kA0Vector ? "A0 " : "B0 ") + hex(n);
    if (c.pc == kB0Vector && n == 0x08)
        line += " " + hex(c.gpr[kA0]) + " " + hex(c.gpr[kA1]) + " " + hex(c.gpr[kA2]) + " " + hex(c.gpr[kA3]);
    else if ((c.pc == kB0Vector && (n == 0x09 || n == 0x0C || n == 0x4A || n == 0x4E || n == 0x50 || n == 0x5B)) ||
             n == 0xAB || n == 0xAC)
        line += " " + hex(c.gpr[kA0]);
    return line;
}

// The console booted from the reset vector with the boot program's disc and a formatted card file in
// the first slot (a card new to the console: not written since it was put in); at the boot program's
// first kernel call guest/card_events_guest.S takes over on the interrupt environment. The test empties
// the slot before the program's third check.
struct BootedCards {
    EnvironmentGuest guest;
    std::vector<CheckRecord> calls;
    std::vector<u32> kernel_ready, kernel_started;

    static std::vector<u32> kernel(GameMachine& m)
    {
        std::vector<u32> words;
        for (u32 a = kKernelLo; a < kKernelHi; a += 4)
            words.push_back(m.read32(a));
        return words;
    }
    void run(GameMachine& m)
    {
        std::vector<u8> card(MEMCARD_IMAGE_BYTES);
        memcard_format_image(card.data());
        const std::string folder = m.dir.path();
        std::ofstream(folder + "/card1.mcd", std::ios::binary)
            .write(reinterpret_cast<const char*>(card.data()), card.size());
        const MemcardConfig first_only = {{{nullptr, 1}, {nullptr, 0}}};
        memcard_init_slots(folder.c_str(), &first_only);
        m.insert_boot_disc(boot_program_exe());
        m.serve(kReady, [this, &m](CPUState&) {
            kernel_ready = kernel(m);
            check_recorder_start(kept_call);
            return 0u;
        });
        m.serve(kStarted, [this, &m](CPUState&) {
            kernel_started = kernel(m);
            return 0u;
        });
        m.serve(kEmpty, [folder](CPUState&) {
            const MemcardConfig none = {{{nullptr, 0}, {nullptr, 0}}};
            memcard_init_slots(folder.c_str(), &none);
            return 0u;
        });
        guest.run(m, "card_events_guest");
        calls = check_recorder_stop();
    }
    u32 result(GameMachine& m, u32 n) { return m.read32(guest.program.symbol("results") + 4 * n); }
};

// The card library's start-up and card start as the project's BIOS answers them (its patch sites
// branched over their kernel writes, the flushes still made), then the card stop's.
const Log kLibraryStartUp = {"B0 5B 0", "B0 4A 1", "B0 56", "A0 44", "B0 57", "A0 44", "B0 4B", "B0 5B 0"};
const Log kLibraryStop = {"B0 4C", "B0 57", "A0 44", "B0 56", "A0 44"};

TEST(CardEventsOnTheProjectsBios, TheLayerStartsChecksANewAFormattedAndNoCardAndStopsThroughTheKernel)
{
    GameMachine m;
    BootedCards b;
    b.run(m);
    ASSERT_EQ(m.calls(EnvironmentGuest::kDone).size(), 1u) << "the program ran to its end";
    EXPECT_EQ(b.result(m, 0), 2u) << "a new card: its header read after the write test";
    EXPECT_EQ(b.result(m, 1), 1u) << "the formatted card";
    EXPECT_EQ(b.result(m, 2), 0xFFFFFFFFu) << "an empty slot times out";
    u32 handles[8];
    for (u32 n = 0; n < 8; n++) {
        handles[n] = m.read32(handle_word(n));
        EXPECT_EQ(handles[n] >> 16, 0xF100u) << "an event the kernel had room for, handle " << n;
    }
    Log want = kLibraryStartUp;
    want.insert(want.end(), {"A0 70", "B0 5B 0"});
    for (u32 n = 0; n < 8; n++)
        want.push_back("B0 8 " + hex(n < 4 ? kServiceClass : kDriverClass) + " " + hex(kKinds[n % 4]) + " 2000 0");
    for (u32 n = 0; n < 8; n++)
        want.push_back("B0 C " + hex(handles[n]));
    want.insert(want.end(), {"A0 AB 0", "B0 50 0", "B0 4E 0", "A0 AC 0"});  // new: the write test first
    want.insert(want.end(), {"A0 AB 0", "A0 AC 0"});
    want.push_back("A0 AB 0");  // the time-out: no second service
    for (u32 n = 0; n < 8; n++)
        want.push_back("B0 9 " + hex(handles[n]));
    want.insert(want.end(), kLibraryStop.begin(), kLibraryStop.end());
    Log got;
    for (const CheckRecord& c : b.calls)
        got.push_back(call_line(c));
    EXPECT_EQ(got, want);
    // The kernel's code and tables as they were before the start-up, after it and after the shutdown, but
    // the three words of the exception entry by which the kernel's own card set-up (B0 0x4A) calls its
    // fast data hook.
    ASSERT_EQ(b.kernel_ready.size(), b.kernel_started.size());
    const std::vector<u32> after = BootedCards::kernel(m);
    for (u32 a = kKernelLo, i = 0; a < kKernelHi; a += 4, i++) {
        if (a >= kEntryHookLo && a < kEntryHookHi)
            continue;
        ASSERT_EQ(b.kernel_started[i], b.kernel_ready[i]) << "after the start-up, kernel word " << hex(a);
        ASSERT_EQ(after[i], b.kernel_ready[i]) << "after the shutdown, kernel word " << hex(a);
    }
    EXPECT_EQ(after[(kEntryHookLo + 4 - kKernelLo) / 4], 0x24423554u) << "the hook's address, 0x3554";
}

TEST(CardEventsLockstep, EveryRoutineRunsAlikeCompiledAndInterpreted)
{
    const std::vector<std::function<void(GameMachine&)>> scenarios = {
        [](GameMachine& m) {
            Log log;
            start_up_scenario(m, log);
        },
        [](GameMachine& m) {
            Log log;
            log_calls(m, log);
            log_b0_calls(m, log);
            ASSERT_TRUE(m.call(kShutdown));
        },
        marks_scenario,
        clears_scenario,
        [](GameMachine& m) {
            ScriptedCheck s;
            check_scenario(m, kCheckCases[1], s);
        },
        [](GameMachine& m) {
            ScriptedCheck s;
            check_scenario(m, kCheckCases[7], s);
        },
        leftover_scenario,
    };
    for (size_t i = 0; i < scenarios.size(); i++) {
        SCOPED_TRACE(i);
        expect_game_lockstep(scenarios[i]);
    }
}

}  // namespace KV_TEST_FILE

// The function-entry hook: game-start detection and its once-only effects, the arm list, the function
// ring's selection and wild-jump freeze, the stack-domain ring, and the parity and device traces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "compiled_twins.h"
#include "core/code_tracking.h"
#include "core/device_trace.h"
#include "core/service_mods.h"
#include "execution/dirty_ram.h"
#include "execution/dispatcher.h"
#include "execution/fntrace.h"
#include "execution/parity_trace.h"
#include "psx_memory_map.h"
#include "support/guest_registers.h"
#include "support/machine.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// Calls fntrace_record by hand with chosen targets and registers, then reads the counters, rings
// and flags it leaves behind. One fixture boots a machine for each test and puts the tracing state
// into a known condition, because the arm list, the rings, the hooks and the game-start flag are
// process-wide and outlive a test. Within a test the order counts: the game range or arm list
// comes first, then the recorded dispatches, and new entries are found through sequence numbers or
// counts.
constexpr u32 kEntry = 0x80010000;

// The capture hook receives nothing but the CPU, so what it saw is kept in statics. SetUp zeroes
// the count but leaves s_capture_cpu alone, so the pointer means something only once the count has
// risen.
int s_captures = 0;
const CPUState* s_capture_cpu = nullptr;
void count_capture(const CPUState* cpu)
{
    s_captures++;
    s_capture_cpu = cpu;
}

class Fntrace : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        g_insn_log_frozen = 0;
        fntrace_arm_clear();
        fntrace_clear();
        fntrace_set_game_range(0);
        const FntraceGameStartHooks hooks = {count_capture};
        fntrace_set_game_start_hooks(&hooks);
        s_captures = 0;
        // Upper half 0x801F is the stack region the tests start from; those on the stack-domain
        // ring switch away to 0x800F.
        cpu.gpr[kSp] = 0x801FFF00;
        fntrace_rings_arm(1);  // as the debug server arms them, the rings' reader
    }
    // Undoes process-wide state that would reach the next test: a hook still installed, an armed
    // trace or a frozen ring would change what its records do.
    void TearDown() override
    {
        fntrace_rings_arm(0);
        fntrace_set_game_start_hooks(nullptr);
        fntrace_set_game_range(0);
        fntrace_arm_clear();
        g_insn_log_frozen = 0;
        parity_trace_arm(0);
        parity_trace_config(0, 0, 0, 0, nullptr, 0);
        parity_trace_reset();
        device_trace_arm(0);
        device_trace_reset();
    }
    TempDir dir;
    CPUState cpu;
};

TEST_F(Fntrace, GameStartsAtTheEntryInAnySegmentOnlyOnce)
{
    struct Case {
        u32 entry, target;
        int started;
    };
    // The comparison ignores the segment: 0x80010000, 0xA0010000 and 0x00010000 all have
    // 0x00010000 in their low 29 bits. An entry of 0 means unknown and must match nothing.
    const Case cases[] = {
        {kEntry, kEntry, 1},     {kEntry, 0xA0010000, 1},  // the uncached spelling of the entry
        {0x00010000, kEntry, 1},                           // an entry given as a physical address
        {kEntry, 0x80010004, 0}, {0, kEntry, 0},           // no entry known: nothing starts
        {kEntry, 0xBFC00000, 0},
    };
    for (const Case& c : cases) {
        // Setting the range also clears the started flag, which keeps the cases independent: the
        // fourth expects 0 straight after the third has started the game.
        fntrace_set_game_range(c.entry);
        fntrace_record(&cpu, c.target);
        EXPECT_EQ(fntrace_is_game_started(), c.started) << std::hex << c.entry << " " << c.target;
    }
    fntrace_set_game_range(kEntry);
    EXPECT_EQ(fntrace_is_game_started(), 0) << "a new entry clears the flag";
}

TEST_F(Fntrace, GameStartClearsBootScratchSetsTheGameSpeedAndCapturesOnce)
{
    for (u32 i = 0; i < 16; i++)
        ram[i] = 0xA5;
    // A guard byte just past the scratch area, with a value that neither the fill nor the clearing
    // would leave.
    ram[16] = 0x5A;
    cdrom_set_speed(1);
    cdrom_set_game_speed(4);
    fntrace_set_game_range(kEntry);
    fntrace_record(&cpu, 0x80020000);
    EXPECT_EQ(s_captures, 0);
    EXPECT_EQ(g_disc_speed_divisor, 1) << "the boot keeps its speed until the game runs";

    fntrace_record(&cpu, kEntry);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    for (u32 i = 0; i < 16; i++)
        EXPECT_EQ(ram[i], 0) << "boot scratch byte " << i;
    EXPECT_EQ(ram[16], 0x5A) << "only the first 16 bytes are scratch";
    EXPECT_EQ(g_disc_speed_divisor, 4);
    EXPECT_EQ(s_captures, 1);
    EXPECT_EQ(s_capture_cpu, &cpu);

    // RAM and speed get values the effects would overwrite, to 0 and 4, so a second run would show
    // up in either. The three calls below then try each way of marking the start.
    ram[0] = 7;
    cdrom_set_speed(1);
    fntrace_record(&cpu, kEntry);
    fntrace_maybe_mark_game_started(&cpu, kEntry);
    fntrace_mark_game_started(&cpu);
    EXPECT_EQ(s_captures, 1) << "the effects run once";
    EXPECT_EQ(ram[0], 7);
    EXPECT_EQ(g_disc_speed_divisor, 1);
    // TearDown does not touch the game speed, so it is put back here.
    cdrom_set_game_speed(1);
}

TEST_F(Fntrace, RestoringTheFlagRunsNoEffects)
{
    fntrace_set_game_range(kEntry);
    ram[0] = 9;
    // Any non-zero saved value comes back as 1: the 2 given here is normalised.
    EXPECT_EQ(fntrace_restore_game_started(2), 1);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    EXPECT_EQ(ram[0], 9);
    EXPECT_EQ(s_captures, 0);
    fntrace_record(&cpu, 0x80020000);  // with the game started, the record may take its short form
    // Clearing the flag has to bring the entry check back even though the previous record ran with
    // the game started. If the short form stayed in force, the entry dispatched next would go
    // unnoticed.
    EXPECT_EQ(fntrace_restore_game_started(0), 0);
    fntrace_record(&cpu, kEntry);
    EXPECT_EQ(fntrace_is_game_started(), 1) << "a flag restored to 0 is noticed at the next dispatch";
    EXPECT_EQ(s_captures, 1);
}

TEST_F(Fntrace, IntactCompiledGameTextStartsTheGameAndChangedTextDoesNot)
{
    TextFuncTwin twin;
    twin.install();
    fntrace_set_game_range(kEntry);
    const u32 word = cpu.read32(TextFuncTwin::kEntry);
    // Flipping every bit guarantees a mismatch with the compiled text, whatever the word was.
    cpu.write32(TextFuncTwin::kEntry, ~word);
    fntrace_record(&cpu, TextFuncTwin::kEntry);
    EXPECT_EQ(fntrace_is_game_started(), 0) << "text that no longer matches its compiled code";
    cpu.write32(TextFuncTwin::kEntry, word);
    // Registering the image follows the repaired word, so the text counts as intact for the two
    // records below. What then separates them is whether the target has a row: entry plus 4 lies
    // in the text but has none.
    dirty_ram_register_text_image(TextFuncTwin::kEntry & 0x1FFFFFFF, twin.image.bytes.data(),
                                  static_cast<u32>(twin.image.bytes.size()));
    fntrace_record(&cpu, TextFuncTwin::kEntry + 4);
    EXPECT_EQ(fntrace_is_game_started(), 0) << "an address without a row";
    fntrace_record(&cpu, TextFuncTwin::kEntry);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    EXPECT_EQ(s_captures, 1);
}

// The record reads the service hooks through the dispatcher's one watch word, which their owners refresh
// where they switch: once one is set, every dispatch reaches it besides the short rings, and once both are
// empty again the record goes back to its short form.
std::vector<u32> s_dispatched, s_text_dispatched;
// Plain functions, since the hooks are function pointers; the vectors outlive the test and are
// emptied at its start.
void note_dispatched(u32 target) { s_dispatched.push_back(target); }
void note_text_dispatched(CPUState*, u32 target) { s_text_dispatched.push_back(target); }

TEST_F(Fntrace, ServiceHooksSeeEveryDispatchOnceSet)
{
    s_dispatched.clear();
    s_text_dispatched.clear();
    fntrace_record(&cpu, 0x80020000);
    g_core_service_mods.function_dispatched = note_dispatched;
    // A changed hook takes effect through this refresh, so each switch below is followed by one,
    // the clearing included.
    psx_direct_watch_refresh();
    // Taken after the first record, so the three that follow land at seq, seq + 1 and seq + 2, and
    // the last one read back is 0x80020030.
    const u64 seq = g_disp_tail_seq;
    fntrace_record(&cpu, 0x80020010);
    g_core_service_mods.text_dispatched = note_text_dispatched;
    psx_direct_watch_refresh();
    fntrace_record(&cpu, 0x80020020);
    // The fixture does not clear these hooks, so the test does it itself, ahead of the assertion
    // that could end it early.
    g_core_service_mods.function_dispatched = nullptr;
    g_core_service_mods.text_dispatched = nullptr;
    psx_direct_watch_refresh();
    fntrace_record(&cpu, 0x80020030);
    EXPECT_EQ(s_dispatched, std::vector<u32>({0x80020010, 0x80020020}));
    EXPECT_EQ(s_text_dispatched, std::vector<u32>({0x80020020}));
    ASSERT_EQ(g_disp_tail_seq, seq + 3) << "every record writes the dispatch ring";
    EXPECT_EQ(g_disp_tail[(seq + 2) & (kPsxDispatchTailEntries - 1)].target, 0x80020030u);
}

TEST_F(Fntrace, TheShortRingsAreWrittenOnlyWhileArmed)
{
    fntrace_record(&cpu, 0x80020000);
    fntrace_rings_arm(0);
    const u64 seq = g_disp_tail_seq, switches = g_spdom_seq;
    cpu.gpr[kSp] = 0x800F0000;  // another stack region
    fntrace_record(&cpu, 0x80020010);
    EXPECT_EQ(g_disp_tail_seq, seq) << "no reader, no record";
    EXPECT_EQ(g_spdom_seq, switches);
    fntrace_rings_arm(1);
    // The stack returns to region 0x801F before the next record. Had the unarmed record's
    // 0x800F0000 been kept for comparison, this would count as a switch.
    cpu.gpr[kSp] = 0x801FFF00;
    fntrace_record(&cpu, 0x80020020);
    ASSERT_EQ(g_disp_tail_seq, seq + 1);
    EXPECT_EQ(g_disp_tail[seq & (kPsxDispatchTailEntries - 1)].target, 0x80020020u);
    EXPECT_EQ(g_spdom_seq, switches) << "arming starts the stack comparison afresh";
}

TEST_F(Fntrace, ArmListFromTheEnvironment)
{
    struct Case {
        const char* value;
        std::vector<u32> list;
        bool all;
    };
    // Blanks, tabs, commas and semicolons all separate words. A word of 0 empties what came before
    // it, both all and -1 turn on recording of everything, and allx must not pass for all.
    const Case cases[] = {
        {"0x80010000 all", {0x80010000}, true},
        {"0x80010000 ALL;", {0x80010000}, true},
        {"0x80010000 0", {}, false},
        {"0x80010000,-1", {0x80010000}, true},
        {"16\t0x10;020 , 0x20", {16, 0x20}, false},  // decimal, hex and octal 16 are one address
        {"allx 0x30 zz,0x40", {0x30, 0x40}, false},  // words that are not numbers are skipped
        {"", {}, false},
    };
    for (const Case& c : cases) {
        // Without this, addresses or record-all from the case before would still be in force.
        fntrace_arm_clear();
        ScopedEnv env("PSX_FNTRACE_ARM", c.value);
        fntrace_arm_from_env("PSX_FNTRACE_ARM");
        std::vector<u32> got;
        for (u32 i = 0; i < fntrace_arm_count(); i++)
            got.push_back(fntrace_arm_get(i));
        EXPECT_EQ(got, c.list) << c.value;
        u64 before = g_fntrace_seq;
        // This target is in none of the lists, so a new entry can come only from record-all.
        fntrace_record(&cpu, 0x80077770);
        EXPECT_EQ(g_fntrace_seq - before, c.all ? 1u : 0u) << c.value;
    }
    // An index past the end reads as 0.
    EXPECT_EQ(fntrace_arm_get(99), 0u);
}

TEST_F(Fntrace, ArmedAddressesAreRecordedAndTheThirtyThirdIsIgnored)
{
    // The loop's last address, 0x80010000 + 16 * 32 = 0x80010200, finds the list full and is
    // dropped without disturbing the other 32.
    for (u32 i = 0; i < 33; i++)
        fntrace_arm(0x80010000 + 16 * i);
    fntrace_arm(0x80010000);
    EXPECT_EQ(fntrace_arm_count(), 32u);
    cpu.gpr[4] = 1, cpu.gpr[5] = 2, cpu.gpr[6] = 3, cpu.gpr[7] = 4, cpu.gpr[19] = 5, cpu.gpr[kRa] = 0x80020008;
    fntrace_record(&cpu, 0x80010010);
    fntrace_record(&cpu, 0x80010000 + 16 * 32);
    // Halfway between two armed addresses: the match is exact, so of the three records the first
    // alone is kept.
    fntrace_record(&cpu, 0x80010008);
    ASSERT_EQ(g_fntrace_seq, 1u);
    const PsxFnTraceEntry& e = g_fntrace_ring[0];
    EXPECT_EQ(e.target, 0x80010010u);
    EXPECT_EQ(e.ra, 0x80020008u);
    EXPECT_EQ(e.sp, 0x801FFF00u);
    EXPECT_EQ(std::vector<u32>({e.a0, e.a1, e.a2, e.a3, e.s3}), std::vector<u32>({1, 2, 3, 4, 5}));
}

TEST_F(Fntrace, RecordAllFromTheEnvironmentStopsAfterAWildJump)
{
    // The variable is read once per process, so each value runs in a child of its own.
    auto run = [](const char* value) {
        setenv("PSX_FNTRACE_ALL", value, 1);
        CPUState c;
        TempDir d;
        test_machine_boot(&c, d);
        g_insn_log_frozen = 0;
        fntrace_clear();
        fntrace_record(&c, 0x80010000);
        fntrace_record(&c, 0x80010100);
        fntrace_record(&c, 0x80000020);  // wild: the first 64 bytes of memory
        fntrace_record(&c, 0x80010200);
        return static_cast<int>(g_fntrace_seq * 10 +
                                (g_fntrace_seq ? g_fntrace_ring[g_fntrace_seq - 1].target & 0xFF : 0));
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, which has not read the variable yet
    EXPECT_EXIT(std::exit(run("0")), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(run("1")), testing::ExitedWithCode(30 + 0x20), "") << "three records, the wild one last";
}

TEST_F(Fntrace, StackDomainRecordsOnlySwitchesBetweenRegions)
{
    fntrace_record(&cpu, 0x80010000);  // takes the starting sp
    const u64 first = g_spdom_seq;
    // Same upper half 0x801F, so no switch is recorded, but the value is still remembered: the
    // entry below has 0x801FFE00 as its previous sp, not the starting 0x801FFF00.
    cpu.gpr[kSp] = 0x801FFE00;
    fntrace_record(&cpu, 0x80010004);
    EXPECT_EQ(g_spdom_seq, first) << "a move inside one 64 KiB region";
    // Builds the chain by which the thread is found: the word at 0x108 points to the block at
    // 0x80000200, whose first word names thread 0x8000E000.
    psx_store_le32(ram + 0x108, 0x80000200);
    psx_store_le32(ram + 0x200, 0x8000E000);
    cpu.gpr[kSp] = 0x800F0000;
    cpu.gpr[kRa] = 0x80012344;
    fntrace_record(&cpu, 0x80010008);
    ASSERT_EQ(g_spdom_seq, first + 1);
    const PsxStackDomainEntry& e = g_spdom_ring[first & (kPsxStackDomainEntries - 1)];
    EXPECT_EQ(e.seq, first);
    EXPECT_EQ(e.prev_sp, 0x801FFE00u);
    EXPECT_EQ(e.new_sp, 0x800F0000u);
    EXPECT_EQ(e.target, 0x80010008u);
    EXPECT_EQ(e.ra, 0x80012344u);
    EXPECT_EQ(e.thread, 0x8000E000u) << "the thread the kernel's process block names";
    // The sequence number counts records written, so the newest entry is at one less, wrapped to
    // the ring's size by the mask.
    const PsxDispatchTailEntry& t = g_disp_tail[(g_disp_tail_seq - 1) & (kPsxDispatchTailEntries - 1)];
    EXPECT_EQ(t.target, 0x80010008u);
    EXPECT_EQ(t.sp, 0x800F0000u);
}

TEST_F(Fntrace, ParityTraceKeepsWatchWritersAndFreezesAtTheTrigger)
{
    const u32 watch[] = {0x80001000, 0x80001010, 0x80001020, 0x80001030, 0x80001040, 0x80001050, 0x80001060};
    // The first argument limits the trace to one thread, with 0 for any, and the second is the
    // trigger address. The seven watched words lie 16 bytes apart.
    parity_trace_config(0, 0x80010020, 0x88, 0, watch, 7);
    parity_trace_arm(1);
    psx_store_le32(ram + 0x1000, 0x1234);
    // 0x1002 falls within the word at 0x1000, so its writer is kept for watch 0. 0x1008 is past
    // that word and short of the one at 0x1010, so watch 1 still has no writer.
    parity_trace_note_write(0x1002, 0, 0x80015550);  // a byte store inside the first watched word
    parity_trace_note_write(0x1008, 4, 0x80015554);  // between two watches
    fntrace_record(&cpu, 0x80010000);
    fntrace_record(&cpu, 0x80010020);
    fntrace_record(&cpu, 0x80010040);
    EXPECT_EQ(parity_trace_is_frozen(), 1);
    // The trigger's own dispatch is kept before the freeze, while the one at 0x80010040 comes
    // after it: two records out of three.
    EXPECT_EQ(parity_trace_total(), 2u);
    std::vector<ParityTraceRecord> out(8);
    ASSERT_EQ(parity_trace_get(out.data(), 8), 2u);
    EXPECT_STREQ(parity_kind_str(out[0].kind), "dispatch");
    EXPECT_STREQ(parity_kind_str(out[1].kind), "trigger");
    EXPECT_EQ(out[1].pc, 0x80010020u);
    // The value is what RAM held at the dispatch; the noted writes supply just the writer's pc.
    EXPECT_EQ(out[0].watch_value[0], 0x1234u);
    EXPECT_EQ(out[0].watch_pc[0], 0x80015550u);
    EXPECT_EQ(out[0].watch_pc[1], 0u);
    EXPECT_STREQ(parity_kind_str(7), "?");
    EXPECT_EQ(parity_trace_get(nullptr, 8), 0u);
    EXPECT_EQ(parity_trace_get(out.data(), 0), 0u);

    parity_trace_reset();
    EXPECT_EQ(parity_trace_is_frozen(), 0);
    parity_trace_config(0x8000E000, 0, 0x88, 0, watch, 1);
    fntrace_record(&cpu, 0x80010000);
    EXPECT_EQ(parity_trace_total(), 0u) << "another thread is current";
}

TEST_F(Fntrace, DeviceTraceKeepsTheOrderOfNotes)
{
    device_trace_note(2, 1);
    EXPECT_EQ(device_trace_total(), 0u) << "nothing is kept until armed";
    device_trace_arm(1);
    device_trace_note(0, 0);
    device_trace_note(4, 7);
    device_trace_note(2, 9);
    std::vector<DeviceTraceRecord> out(10);
    // Entries come out oldest first. With room for two, the oldest is left out and not the newest,
    // so the second query starts at source 4.
    ASSERT_EQ(device_trace_get(out.data(), 10), 3u);
    EXPECT_EQ(std::string(device_source_str(out[0].source)) + device_source_str(out[1].source) +
                  device_source_str(out[2].source),
              "vblanktimer0cdrom");
    EXPECT_EQ(out[2].value, 9u);
    ASSERT_EQ(device_trace_get(out.data(), 2), 2u);
    EXPECT_EQ(out[0].source, 4u) << "the newest two";
    EXPECT_STREQ(device_source_str(11), "?");
}

}  // namespace

// The control-flow and kernel commands in this process, over rings filled as their recorders fill them:
// the function trace's arm table and dump windows, the unknown-dispatch summary that recounts from its
// ring, the kernel-call filters, the guest console tail, the BIOS word sums, the event blocks read from
// guest RAM and the interrupt mask trace's slot window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/bios_image.h"
#include "core/bus.h"
#include "core/diag_rings.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/guest_tty.h"
#include "core/memory.h"
#include "core/service_debug.h"
#include "debug/crash_feeds.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/overrides.h"
#include "debug/pc_probe.h"
#include "debug/trace_ranges.h"
#include "debug/trace_rings.h"
#include "debug_commands/command_run.h"
#include "devices/dma_gpu_linked_list.h"
#include "devices/interrupts.h"
#include "devices/memcard_files.h"
#include "devices/memcard_protocol.h"
#include "devices/serial_driver.h"
#include "devices/sio.h"
#include "execution/bios_hle.h"
#include "execution/fntrace.h"
#include "execution/interrupt_diag.h"
#include "execution/unknown_dispatch.h"
#include "psx_cpu.h"
#include "psx_fntrace_rings.h"
#include "psx_memory_map.h"
#include "startup/entry_state.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// The args text is spliced into the request after its fixed fields, which is why each one passed
// below starts with a comma. The replies compared in full show that the request's id is 7.
std::string run(const char* name, const std::string& args = "") { return command_run(name, args); }
// The value comes back as raw JSON text: a string keeps its quotes, a number is bare, and a key
// that is not there gives "(absent)". With a list in the reply, the first entry that holds the key
// answers.
std::string member(const std::string& reply, const std::string& key) { return command_member(reply, key); }
size_t count_of(const std::string& text, const std::string& word) { return command_count_of(text, word); }

TEST(FntraceCommands, TheArmTableHoldsEachTargetOnceAndAtMostThirtyTwo)
{
    // The arm table belongs to the process, so it is emptied first; the counts below start from
    // nothing.
    run("fntrace_arm_clear");
    EXPECT_EQ(run("fntrace_arm"), "{\"id\":7,\"ok\":false,\"error\":\"missing target\"}\n");
    EXPECT_EQ(run("fntrace_arm", R"(,"target":"0x80010000")"),
              "{\"id\":7,\"ok\":true,\"target\":\"0x80010000\",\"armed\":1}\n");
    EXPECT_EQ(member(run("fntrace_arm", R"(,"target":"0x80010000")"), "armed"), "1") << "the same target twice";
    // Thirty-nine new targets are offered to a table that already holds one. The first 31 fit, up
    // to 0x8002007C, and the other eight are dropped.
    for (unsigned i = 1; i < 40; ++i) {
        char target[32];
        std::snprintf(target, sizeof target, ",\"target\":\"0x%08X\"", 0x80020000u + 4 * i);
        run("fntrace_arm", target);
    }
    // A new target offered to a full table is no error: the reply is still a success and its count
    // stays at 32.
    EXPECT_EQ(member(run("fntrace_arm", R"(,"target":"0x80030000")"), "armed"), "32");
    const std::string armed = run("fntrace_armed");
    EXPECT_EQ(member(armed, "count"), "32") << armed;
    // Both searches must land on the same position, so the list has to begin with these two
    // targets, in the order they were armed.
    EXPECT_EQ(armed.find("\"targets\":[\"0x80010000\",\"0x80020004\""), armed.find("\"targets\"")) << armed;
    EXPECT_EQ(member(run("fntrace_arm", R"(,"target":"0xFFFFFFFF")"), "armed"), "32") << "record-all keeps the count";
    // Target 0 empties the table instead of being stored, as the list on the next line shows. It
    // is sent as a bare number here, where the others are strings.
    EXPECT_EQ(run("fntrace_arm", R"(,"target":0)"), "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(run("fntrace_armed"), "{\"id\":7,\"ok\":true,\"count\":0,\"targets\":[]}\n");
}

// Twenty records whose target tells their sequence.
void fill_fntrace(u64 total)
{
    // The sequence number is used as the slot without wrapping, so total must not exceed the
    // ring's length. The count is set after the records, and record 5, for example, has target
    // 0x80010014.
    fntrace_clear();
    for (u64 seq = 0; seq < total; ++seq)
        g_fntrace_ring[seq] = PsxFnTraceEntry{1, static_cast<u32>(0x80010000 + 4 * seq), 0, 0, 0, 0, 0, 0, 0};
    g_fntrace_seq = total;
}

TEST(FntraceCommands, TheDumpWindowsFollowTheirBounds)
{
    fill_fntrace(20);
    // lo and hi are the bounds the reply reports after it has adjusted the ones asked for, not the
    // request's own values.
    struct Case {
        const char* args;
        const char* first;  // the first entry's seq, or "" for none
        const char* lo;
        const char* hi;
        const char* emitted;
    };
    // In the last row 0x80010010 is record 4 and 0x80010014 is record 5, while 0x80010018 would be
    // record 6 and is excluded. That leaves two, shown newest first, so 5 leads. In the reversed
    // row the lower bound 10 is pulled down to 5, which makes the window empty.
    const Case cases[] = {
        {"", "19", "0", "0", "20"},                               // newest first
        {R"(,"seq_lo":0,"seq_hi":0)", "0", "0", "20", "20"},      // the held window, oldest first
        {R"(,"seq_lo":10,"seq_hi":5)", "", "5", "5", "0"},        // a reversed window examines nothing
        {R"(,"seq_lo":"0x3","seq_hi":"6")", "3", "3", "6", "3"},  // any base
        {R"(,"count":0)", "19", "0", "0", "1"},                   // at least one
        {R"(,"target_lo":"0x80010010","target_hi":"0x80010018")", "5", "0", "0", "2"},  // upper bound excluded
    };
    for (const Case& c : cases) {
        const std::string reply = run("fntrace_dump", c.args);
        EXPECT_EQ(member(reply, "total"), "20") << c.args;
        EXPECT_EQ(member(reply, "seq_lo"), c.lo) << c.args << ": " << reply;
        EXPECT_EQ(member(reply, "seq_hi"), c.hi) << c.args << ": " << reply;
        EXPECT_EQ(member(reply, "emitted"), c.emitted) << c.args << ": " << reply;
        // The first "seq" in the reply belongs to the first entry listed, so this one value tells
        // the order as well as the start. With no entries the key is missing.
        EXPECT_EQ(member(reply, "seq"), *c.first ? c.first : "(absent)") << c.args << ": " << reply;
    }
    fntrace_clear();
    // An empty ring still answers with a complete reply: total 0, an empty list and the emitted
    // count after it.
    const std::string cleared = run("fntrace_dump");
    EXPECT_EQ(member(cleared, "total"), "0") << cleared;
    EXPECT_NE(cleared.find("\"entries\":[],\"emitted\":0}"), std::string::npos) << cleared;
}

TEST(FntraceCommands, TheUnknownDispatchSummaryIsStableAndTheTailOldestFirst)
{
    // Five dispatches of one target, with a0 running from 0 to 4, then one of another target with
    // a0 of 9. The two targets have different counts, which fixes their order in the summary.
    for (int i = 0; i < 5; ++i)
        psx_unknown_dispatch_record(0x80050000, 0x00050000, 0x80010000, i, 0);
    psx_unknown_dispatch_record(0x80060000, 0x00060000, 0x80010004, 9, 0);
    // A tail of 0 must mean the same as no tail at all. Comparing the whole text also shows that
    // asking for the summary does not add to its counts.
    const std::string first = run("unknown_dispatch_log", R"(,"tail":0)");
    const std::string second = run("unknown_dispatch_log");
    EXPECT_EQ(first, second) << "nothing happened between them";
    // The search stops before the count's digits because this test does not clear the ring, so
    // other dispatches recorded in the process may be included.
    EXPECT_NE(first.find("{\"phys\":\"0x00050000\",\"count\":"), std::string::npos) << first;
    EXPECT_LT(first.find("0x00050000"), first.find("0x00060000")) << "the most counted first";

    // The two newest records are the fifth dispatch of the first target, a0 of 4, and the single
    // one of the second, a0 of 9. The older must come first.
    const std::string tail = run("unknown_dispatch_log", R"(,"tail":2)");
    EXPECT_EQ(member(tail, "tail"), "2") << tail;
    EXPECT_LT(tail.find("\"a0\":\"0x00000004\""), tail.find("\"a0\":\"0x00000009\"")) << tail;
}

TEST(FntraceCommands, KernelCallsFilterByTableAndIndex)
{
    const std::string before = run("bioscall_dump");
    EXPECT_NE(before.find("\"counts\":["), std::string::npos) << before;
    // The total is read before recording because nothing here resets the ring. The check below is
    // on the difference of three, not on an absolute count.
    const std::string total = member(run("bioscall_dump"), "total");
    // All three calls use index 0x3F on two tables, so a filter that looked at the index alone
    // would mix them up.
    psx_bioscall_record(0xA0, 0x3F, 0xBFC10000, 1, 2, 3, 4, 0x80010000);
    psx_bioscall_record(0xB0, 0x3F, 0xBFC10100, 5, 6, 7, 8, 0x80010004);
    psx_bioscall_record(0xA0, 0x3F, 0xBFC10000, 9, 0, 0, 0, 0x80010008);
    EXPECT_EQ(member(run("bioscall_dump"), "total"), std::to_string(std::stoull(total) + 3));

    // The index is sent in decimal, 63 for 0x3F, and without a tail the filters apply to the
    // per-function counts.
    const std::string a0 = run("bioscall_dump", R"(,"table":"0xA0","index":63)");
    EXPECT_NE(a0.find("{\"table\":\"0x000000A0\",\"index\":63,\"count\":"), std::string::npos) << a0;
    EXPECT_EQ(a0.find("0x000000B0"), std::string::npos) << a0;
    // Of the three newest calls only the middle one went through table B0, and its first argument
    // was 5.
    const std::string calls = run("bioscall_dump", R"(,"tail":3,"table":"0xB0")");
    EXPECT_EQ(count_of(calls, "\"seq\":"), 1u) << calls;
    EXPECT_EQ(member(calls, "a0"), "\"0x00000005\"") << calls;
    // An index of -1 means no filter, so all three calls remain. Index 2 is a real filter, and
    // none of the three matches it.
    EXPECT_EQ(count_of(run("bioscall_dump", R"(,"tail":3,"index":-1)"), "\"seq\":"), 3u);
    EXPECT_EQ(count_of(run("bioscall_dump", R"(,"tail":3,"index":2)"), "\"seq\":"), 0u);
}

TEST(KernelCommands, TheConsoleTailIsHexOfTheNewestBytes)
{
    psx_guest_tty_reset();
    // The comparison is exact, so it also pins the two newlines that end this reply.
    EXPECT_EQ(run("guest_tty_dump"), "{\"id\":7,\"ok\":true,\"total\":0,\"tail\":0,\"hex\":\"\"}\n\n");
    for (const char c : std::string("boot ok\n"))
        psx_guest_tty_putchar(c);
    // Each byte becomes two lowercase digits, so the eight bytes give sixteen, and the final
    // newline appears as 0a instead of breaking the JSON string.
    EXPECT_EQ(member(run("guest_tty_dump"), "hex"), "\"626f6f74206f6b0a\"");
    EXPECT_EQ(member(run("guest_tty_dump", R"(,"tail":3)"), "hex"), "\"6f6b0a\"");
    // A negative tail selects no bytes, yet the total still reports all eight that were written.
    const std::string none = run("guest_tty_dump", R"(,"tail":-1)");
    EXPECT_EQ(member(none, "total"), "8") << none;
    EXPECT_EQ(member(none, "hex"), "\"\"") << none;
    // With the eight bytes above this makes 70008, more than the 65536 the tail can hold, so both
    // the ring and the requested tail of 100000 meet their limit.
    for (int i = 0; i < 70000; ++i)
        psx_guest_tty_putchar('x');
    const std::string big = run("guest_tty_dump", R"(,"tail":100000)");
    EXPECT_EQ(member(big, "tail"), "65536") << big.substr(0, 120);
    // Two digits for each byte plus the two quotes that the raw value keeps: 131074 characters.
    EXPECT_EQ(member(big, "hex").size(), 65536u * 2 + 2);
    psx_guest_tty_reset();
}

TEST(KernelCommands, BiosInfoComparesTheLoadedWordSum)
{
    // The image description is a global, so it is saved whole and put back at the end of the test.
    const PsxBiosImage saved = psx_bios_image;
    psx_bios_image.image_id = "TEST\"IMG";
    // The expected sum is taken from the memory itself, so the match holds for whatever BIOS bytes
    // the process has loaded.
    psx_bios_image.image_wordsum = memory_get_bios_checksum();
    const std::string same = run("bios_info");
    EXPECT_EQ(member(same, "match"), "1") << same;
    EXPECT_NE(same.find("\"image_id\":\"TEST\\\"IMG\""), std::string::npos) << "the label escaped: " << same;
    // A difference of one in the expected sum is enough to turn the match off.
    psx_bios_image.image_wordsum += 1;
    EXPECT_EQ(member(run("bios_info"), "match"), "0");
    psx_bios_image = saved;
}

TEST(KernelCommands, HleDumpWithoutATailIsTheSummary)
{
    const std::string summary = run("hle_dump");
    EXPECT_NE(member(summary, "backend"), "(absent)") << summary;
    EXPECT_EQ(member(summary, "entries"), "(absent)") << summary;
    // -1 leaves both the function and the route unfiltered. The tail asks for more than the 16384
    // records the ring holds, so the listing is limited to those and must still fit in the reply.
    const std::string listing = run("hle_dump", R"(,"tail":20000,"fn":-1,"route":-1)");
    EXPECT_LE(count_of(listing, "\"seq\":"), 16384u);
    EXPECT_EQ(member(listing, "truncated"), "0") << listing.substr(0, 200);
}

// The kernel calls as the hook records them: A0 and C0 calls go on to the compiled BIOS (route 0), the
// event services it serves itself are route 1. A listing keeps only the function and route asked for,
// and "since" starts at that record unless the ring no longer holds it.
TEST(KernelCommands, HleDumpFiltersByFunctionRouteAndStart)
{
    TempDir dir;
    CPUState cpu{};
    test_machine_boot(&cpu, dir);
    // Stores a word in guest RAM lowest byte first, the console's byte order. The address is an
    // index into RAM, not a segment address.
    auto put = [](u32 at, u32 word) {
        for (int i = 0; i < 4; ++i)
            ram[at + i] = static_cast<u8>(word >> (8 * i));
    };
    put(0x120, 0x80001000);  // an event table of four free blocks
    // The size is in bytes: a block takes 28, so 112 makes room for four.
    put(0x124, 4 * 28);
    const PsxBiosImage saved = psx_bios_image;
    psx_bios_image.deliver_event_ret = 0xBFC0DEAD;  // the hook serves calls only on an image that has one
    psx_bios_hle_record_arm(1);                     // as the server arms it when it listens
    psx_bios_hle_configure(1, 0);
    // Enters the dispatcher as a guest call would: the function number in register 9 (t1), the
    // first argument in register 4 (a0), and the table chosen by the vector address.
    auto call = [&](u32 vector, u32 fn, u32 a0) {
        cpu.gpr[9] = fn;
        cpu.gpr[4] = a0;
        bios_hle_dispatch(&cpu, vector);
    };
    // Expected sequence numbers are offsets from here, because the ring may already have counted
    // calls made earlier in the process.
    const u64 base = psx_hle_ring_seq();
    call(0xA0, 0x3F, 1);
    call(0xB0, 0x08, 0xF0000011);  // OpenEvent, served
    call(0xC0, 0x12, 2);
    call(0xA0, 0x3F, 3);
    call(0xB0, 0x0C, 0xF1000000);  // EnableEvent, served
    // The test stops here if any call went unrecorded, since every expectation below depends on
    // these five having consecutive numbers.
    ASSERT_EQ(psx_hle_ring_seq(), base + 5);
    // Joins the sequence numbers in the order the reply lists them, so one comparison checks which
    // records were kept and how they are ordered.
    auto seqs = [](const std::string& reply) {
        std::string out;
        for (size_t at = reply.find("\"seq\":"); at != std::string::npos; at = reply.find("\"seq\":", at + 1))
            out += (out.empty() ? "" : ",") + command_member(reply.substr(at), "seq");
        return out;
    };
    auto from = [&](u64 offset) { return std::to_string(base + offset); };
    struct Case {
        std::string args, seqs;
    };
    // The calls at offsets 0 and 3 are function 63 on route 0; those at 1 and 4 are served on
    // route 1. Asking for function 63 on route 1 therefore gives nothing. With "since" the tail no
    // longer limits the listing: from offset 2 with a tail of 1, three records come back. Offset 9
    // lies past the newest record.
    const Case cases[] = {
        {R"(,"tail":5,"fn":63)", from(0) + "," + from(3)},
        {R"(,"tail":5,"route":1)", from(1) + "," + from(4)},
        {R"(,"tail":5,"fn":63,"route":1)", ""},
        {R"(,"tail":5,"fn":8,"route":1)", from(1)},
        {R"(,"tail":2)", from(3) + "," + from(4)},
        {",\"tail\":1,\"since\":" + from(2), from(2) + "," + from(3) + "," + from(4)},
        {",\"tail\":1,\"since\":" + from(9), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(seqs(run("hle_dump", c.args)), c.seqs) << c.args;
    EXPECT_EQ(member(run("hle_dump", ",\"tail\":1,\"since\":" + from(2)), "start"), from(2));
    // The function is printed as two hex digits. The first record on route 1 is the OpenEvent
    // call, function 8.
    EXPECT_EQ(member(run("hle_dump", R"(,"tail":5,"route":1)"), "fn"), "\"0x08\"");

    // A start the ring has dropped begins at its oldest record.
    for (u32 i = 0; i < 16384 + 10; ++i)
        call(0xC0, 0x12, 100 + i);
    const u64 total = psx_hle_ring_seq();
    // Function 0 is a value to match, unlike -1, so this filter rejects all the recorded calls and
    // only the start position is left to check.
    const std::string old = run("hle_dump", ",\"tail\":1,\"fn\":0,\"since\":" + from(0));
    EXPECT_EQ(member(old, "start"), std::to_string(total - 16384)) << old.substr(0, 200);
    EXPECT_NE(old.find("\"entries\":[]"), std::string::npos) << "no C0 record of function 0: " << old.substr(0, 200);
    // The image, the hook's configuration and its recording switch are all global. Left on, they
    // would change how later tests in this process dispatch kernel calls.
    psx_bios_image = saved;
    psx_bios_hle_configure(0, 0);
    psx_bios_hle_record_arm(0);
}

TEST(KernelCommands, EventBlocksAreReadFromGuestRamAndCut)
{
    TempDir dir;
    CPUState cpu{};
    test_machine_boot(&cpu, dir);
    CPUState* saved = debug_cpu_ptr;
    // Without a CPU the command must answer with an error. The earlier pointer is kept so that it
    // can be put back before this test's local CPU goes away.
    debug_cpu_ptr = nullptr;
    EXPECT_EQ(run("evcb_snapshot"), "{\"id\":7,\"ok\":false,\"error\":\"no cpu ptr\"}\n");
    debug_cpu_ptr = &cpu;
    auto put = [](u32 at, u32 word) {
        for (int i = 0; i < 4; ++i)
            ram[at + i] = static_cast<u8>(word >> (8 * i));
    };
    struct Case {
        u32 base, size;
        const char* count;
        size_t listed;
        const char* last_class;  // class of the last block listed
    };
    // Blocks are 28 bytes, so 27 bytes hold none. A size of 1000 has room for 35, which is cut to
    // 32, and the last one listed is block 31 with class 0x101F. The third table starts 64 bytes
    // before the end of the 2 MB of RAM, so its first block fits whole and its tenth lies wholly
    // beyond.
    const Case cases[] = {
        {0x80001000, 27, "0", 0, ""},
        {0x80001000, 1000, "32", 32, "\"0x0000101F\""},
        {0x801FFFC0, 280, "10", 10, "\"0x00000000\""},  // past the end of RAM: read as zeros
    };
    // The class is the first word of a block. Forty blocks are filled, more than the limit of 32,
    // so a listing that ran on would show a class above 0x101F.
    for (u32 i = 0; i < 40; ++i)
        put(0x1000 + i * 28, 0x1000 + i);
    put(0x1FFFC0, 0xAAAA);
    for (const Case& c : cases) {
        // The table's address and size are read from RAM at each request, so rewriting these two
        // words is enough to move it.
        put(0x120, c.base);
        put(0x124, c.size);
        const std::string reply = run("evcb_snapshot");
        EXPECT_EQ(member(reply, "entry_count"), c.count) << reply.substr(0, 300);
        EXPECT_EQ(count_of(reply, "\"fhandler\":"), c.listed) << c.size;
        if (c.listed) {
            // The search runs from the end of the reply to reach the last block listed; a plain
            // lookup would give the first.
            const size_t at = reply.rfind("\"class\":");
            EXPECT_EQ(member(reply.substr(at), "class"), c.last_class) << c.size;
        }
    }
    // This still reads the table of the last case, so it has to come before the CPU pointer is put
    // back.
    EXPECT_NE(run("evcb_snapshot").find("\"class\":\"0x0000AAAA\""), std::string::npos) << "the first fits";
    debug_cpu_ptr = saved;
    EXPECT_EQ(member(run("evcb_walk_stats"), "ring_cap"), "4096");
    EXPECT_NE(run("evcb_walk_dump").find("\"shown\":0,\"snapshots\":[]"), std::string::npos);
}

TEST(KernelCommands, TheMaskTraceShowsAtLeastOneSlotAndAtMostTheRing)
{
    u32 next = 0, total = 0;
    // The trace is not reset here, so the expected count is worked out from the writes it has seen
    // so far.
    memory_get_imask_trace(&next, &total);
    const std::string many = run("imask_trace", R"(,"count":10000)");
    // A total of 0 still shows one slot, a total of 100 shows 100, and a total of 9000 shows 4096.
    const u32 expect = total == 0 ? 1 : (total < 4096 ? total : 4096);
    EXPECT_EQ(member(many, "count"), std::to_string(expect)) << many.substr(0, 200);
    EXPECT_EQ(count_of(many, "\"old\":"), expect);
    const std::string one = run("imask_trace", R"(,"count":0)");
    EXPECT_EQ(member(one, "count"), "1") << one;
    EXPECT_EQ(count_of(one, "\"old\":"), 1u);
    const std::string cleared = run("imask_trace", R"(,"count":10000,"only_b7c":1)");
    EXPECT_EQ(count_of(cleared, "\"b7c\":0"), 0u) << "only the writes that cleared bit 7";
}

// A console with a formatted card in slot 1 and nothing in slot 2, its serial interrupt unmasked.
class CardTraceCommands : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        // Bit 7 is the controller and memory card interrupt. It must be unmasked for the card's
        // acknowledgements to reach the CPU as interrupts.
        i_mask = 0x80;
        MemcardConfig config{{{nullptr, 1}, {nullptr, 0}}};
        memcard_init_slots(dir.path().c_str(), &config);
        // Slots are counted from 0 in the code, so index 0 is the console's slot 1. Without a card
        // there the tests below would exchange bytes with nothing.
        ASSERT_TRUE(memcard_is_present(0));
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so both slots let go of their
        // paths while the temporary directory still exists.
        memcard_rebind_path(0, "");
        memcard_rebind_path(1, "");
    }
    // Builds the bytes the console sends to write one frame: card address, write command, two
    // bytes for the card's ID, the sector high byte first, 128 data bytes, the checksum, and three
    // bytes that clock out the card's acknowledgement and status. That is 6 + 128 + 4 = 138 bytes.
    static std::vector<u8> write_frame(u16 sector)
    {
        std::vector<u8> bytes = {0x81, 0x57, 0x00, 0x00, static_cast<u8>(sector >> 8), static_cast<u8>(sector)};
        // The checksum is the XOR of both sector bytes and the data. The values 0 to 127 cancel
        // each other out, so for sector 9 it comes to 9.
        u8 sum = static_cast<u8>(sector >> 8) ^ static_cast<u8>(sector);
        for (int i = 0; i < 128; ++i) {
            bytes.push_back(static_cast<u8>(i));
            sum ^= static_cast<u8>(i);
        }
        for (u8 b : {sum, u8{0}, u8{0}, u8{0}})
            bytes.push_back(b);
        return bytes;
    }
    TempDir dir;
    CPUState cpu{};
    // The driver is built on cpu, so it must be declared after it: members are initialised in
    // order of declaration.
    SerialDriver bus{cpu};
};

TEST_F(CardTraceCommands, AWrittenFrameIsOneTransactionAndAnOpenOneIsLive)
{
    // The number of closed transactions is taken first, since the count may include exchanges made
    // before this test.
    const u32 closed = sio_get_card_txns(nullptr, nullptr, nullptr);
    bus.exchange(0, write_frame(9));
    const std::string one = run("card_txn_dump", R"(,"count":1)");
    EXPECT_EQ(member(one, "total_closed"), std::to_string(closed + 1)) << one.substr(0, 300);
    EXPECT_EQ(member(one, "cmd"), "\"0x57\"");
    EXPECT_EQ(member(one, "sector"), "\"0x0009\"");
    EXPECT_EQ(member(one, "bytes"), "138");
    EXPECT_EQ(member(one, "emitted"), "1");
    // The filter counts slots from 0, so 1 is the console's slot 2, where nothing was exchanged.
    EXPECT_EQ(member(run("card_txn_dump", R"(,"count":1,"slot":1)"), "emitted"), "0") << "a slot-2 filter";

    // Two bytes are sent and the card stays selected, which leaves the transaction open. The dump
    // has to be taken before deselect, which would end it.
    bus.select(0);
    SerialReply partial;
    bus.send(0x81, &partial);
    bus.send(0x52, &partial);
    const std::string live = run("card_txn_dump", R"(,"count":1,"slot":0)");
    bus.deselect();
    EXPECT_EQ(member(live, "open"), "true") << live.substr(0, 300);
    EXPECT_EQ(command_count_of(live, "\"live\":true"), 1u) << live;
    // The count of 1 limits the closed transactions only. The open one is added to it, which makes
    // two.
    EXPECT_EQ(member(live, "emitted"), "2");
}

TEST_F(CardTraceCommands, TheInterruptWindowCoversTheBytesAroundOne)
{
    bus.exchange(0, write_frame(10));
    const SioIrqRecord* ring = nullptr;
    u32 next = 0;
    const u32 total = sio_get_irq_ring(&ring, &next);
    ASSERT_GT(total, 0u);
    const u32 held = total < SIO_IRQ_RING ? total : SIO_IRQ_RING;
    size_t expect = 0;
    // next is the slot to be written next, so the oldest held record lies held slots behind it.
    // The ring's size is added before subtracting so that the unsigned index cannot go below zero.
    // For byte 3 the window reaches to byte 19, and being so near the start it needs no lower
    // bound here.
    for (u32 i = 0; i < held; ++i)
        expect += ring[(next + SIO_IRQ_RING - held + i) % SIO_IRQ_RING].byte_seq <= 19;
    const std::string window = run("sio_irq_window", R"(,"byte_seq":3)");
    EXPECT_EQ(member(window, "emitted"), std::to_string(expect)) << window.substr(0, 300);
    EXPECT_EQ(run("sio_irq_window"), "{\"id\":7,\"ok\":false,\"error\":\"missing byte_seq\"}\n");
    // A negative byte number gets the same answer as none at all.
    EXPECT_EQ(run("sio_irq_window", R"(,"byte_seq":-2)"), "{\"id\":7,\"ok\":false,\"error\":\"missing byte_seq\"}\n");

    // Here "shown" echoes the count asked for, while "emitted" is the number of entries that were
    // really written, and each of those must come from the card.
    const std::string cards = run("sio_irq_dump", R"(,"count":5,"src":1)");
    EXPECT_EQ(member(cards, "shown"), "5") << cards.substr(0, 300);
    EXPECT_EQ(command_count_of(cards, "\"src\":\"card\""), std::stoul(member(cards, "emitted")));
    EXPECT_EQ(command_count_of(run("sio_irq_dump", R"(,"count":5,"src":2)"), "\"src\":\"card\""), 0u);
}

TEST_F(CardTraceCommands, TheLogsAndTheInertTraceAnswerTheirShapes)
{
    // Giving an address bound is enough to set "filtered", and 200 is the count when none is asked
    // for.
    EXPECT_EQ(run("card_trace_dump", R"(,"addr_lo":"0x80000000")"),
              "{\"id\":7,\"ok\":true,\"total\":0,\"count\":200,\"filtered\":1,\"entries\":[]}\n\n");
    EXPECT_EQ(run("card_read_summary_reset"), "{\"id\":7,\"ok\":true}\n\n");
    EXPECT_EQ(run("card_read_summary"), "{\"id\":7,\"ok\":true,\"count\":0,\"cap\":32,\"entries\":[]}\n");
    // Only the first four bytes are given; the language sets the other twelve to zero, and they
    // appear as the trailing zeros in the peek below.
    const u8 data[16] = {0xAB, 1, 2, 3};
    // Forty reads are offered to a log of 32 entries.
    for (int i = 0; i < 40; ++i)
        card_read_summary_record(0, 0x52, static_cast<u16>(i), 0x11, 3, data);
    const std::string reads = run("card_read_summary");
    EXPECT_EQ(member(reads, "count"), "32") << "the log stops when full";
    EXPECT_EQ(member(reads, "data_peek"), "\"AB010203000000000000000000000000\"");

    EXPECT_EQ(run("card_data_writes_reset"), "{\"id\":7,\"ok\":true}\n\n");
    card_data_writes_arm(0x5A, 7, 2, 0);
    // The low byte of the halfword is 0x5A, the value armed above, so the store is logged, with
    // its whole value and not just the matching byte.
    card_data_writes_check(0x80010000, 0x125A, 2);
    // A count below zero still shows one entry.
    const std::string writes = run("card_data_writes", R"(,"count":-4)");
    EXPECT_EQ(member(writes, "count"), "1") << writes;
    EXPECT_EQ(member(writes, "value"), "\"0x0000125A\"");
    EXPECT_EQ(member(writes, "width"), "2");
    const std::string handoff = run("card_handoff", R"(,"count":-1)");
    EXPECT_NE(handoff.find("\"count\":0,\"entries\":[\n]}\n\n"), std::string::npos) << handoff;
}

// The range tables as start-up leaves them, the watch slots empty and the rings not yet allocated.
class TraceRangeCommands : public testing::Test {
protected:
    void SetUp() override
    {
        // The rings are released first and the ranges reset before the defaults go in, so that
        // nothing armed by an earlier test shifts the slot numbers expected below.
        trace_rings_release();
        g_debug_trace_ranges = DebugTraceRanges{};
        trace_ranges_install_defaults();
        trace_ranges_install_mmio_defaults();
        debug_watch_tables_clear();
    }
    void TearDown() override
    {
        trace_rings_release();
        g_debug_trace_ranges = DebugTraceRanges{};
    }
};

TEST_F(TraceRangeCommands, TheWriteRangesFillToSixtyFourAndRenumber)
{
    const std::string defaults = run("wtrace_ranges");
    EXPECT_EQ(member(defaults, "count"), "22");
    // The ten characters added are the length of "ranges":[ with its quotes, so slot 0 must follow
    // the bracket directly.
    EXPECT_EQ(defaults.find("{\"slot\":0,\"lo\":\"0x00079EB0\",\"hi\":\"0x00079EC0\"}"),
              defaults.find("\"ranges\":[") + 10)
        << defaults;
    EXPECT_NE(defaults.find("{\"slot\":21,\"lo\":\"0x00007260\",\"hi\":\"0x00007270\"}]}"), std::string::npos);
    EXPECT_EQ(run("wtrace_disarm", R"(,"slot":0)"), "{\"id\":7,\"ok\":true}\n");
    const std::string less = run("wtrace_ranges");
    EXPECT_EQ(member(less, "count"), "21");
    EXPECT_NE(less.find("{\"slot\":0,\"lo\":\"0x00079DF0\""), std::string::npos) << "renumbered from 0";
    // After the removal 21 ranges remain in slots 0 to 20, so slot 21, valid a moment ago, no
    // longer exists.
    EXPECT_EQ(run("wtrace_del", R"(,"slot":21)"), "{\"id\":7,\"ok\":false,\"error\":\"invalid slot\"}\n");

    EXPECT_EQ(run("wtrace_arm", R"(,"hi":"0x10")"), "{\"id\":7,\"ok\":false,\"error\":\"missing lo\"}\n");
    EXPECT_EQ(run("wtrace_arm", R"(,"lo":"0x10")"), "{\"id\":7,\"ok\":false,\"error\":\"missing hi\"}\n");
    // The segment bits are removed: 0xA0007514 is stored as 0x00007514. The range is accepted
    // before the rings exist, and "recording" says that nothing is being traced yet.
    EXPECT_EQ(run("wtrace_add", R"(,"lo":"0xA0007514","hi":"0xA0007518")"),
              "{\"id\":7,\"ok\":true,\"slot\":21,\"lo\":\"0x00007514\",\"hi\":\"0x00007518\",\"recording\":false}\n");
    // The table holds 22 ranges at this point, so 42 more fill it to 64. Equal ranges each take a
    // slot of their own.
    for (int i = 0; i < 42; ++i)
        run("wtrace_arm", R"(,"lo":"0x1F801070","hi":"0x1F801074")");
    const std::string full = run("wtrace_ranges");
    EXPECT_EQ(member(full, "count"), "64");
    EXPECT_EQ(command_count_of(full, "{\"slot\":"), 64u);
    // The closing characters show that the longest possible list is not cut off.
    EXPECT_EQ(full.substr(full.size() - 3), "]}\n");
    EXPECT_EQ(run("wtrace_arm", R"(,"lo":"0x10","hi":"0x20")"),
              "{\"id\":7,\"ok\":false,\"error\":\"max ranges reached (64)\"}\n")
        << "the message names the table's real size";

    // Both bounds become 0x00001000 once the segment bits are gone, so the range is empty. Instead
    // of being stored it leaves the table with no ranges at all.
    EXPECT_EQ(run("wtrace_range", R"(,"lo":"0x80001000","hi":"0x00001000")"),
              "{\"id\":7,\"ok\":true,\"lo\":\"0x00001000\",\"hi\":\"0x00001000\"}\n");
    EXPECT_EQ(member(run("wtrace_ranges"), "count"), "0");
    EXPECT_EQ(member(run("wtrace_stats"), "ranges"), "0");
    EXPECT_EQ(member(run("wtrace_stats"), "recording"), "false");
}

TEST_F(TraceRangeCommands, ReadRangesStopAtEightAndWatchSlotsAtEight)
{
    // Two read ranges are there by default, so the six added take slots 2 to 7 and the next one is
    // refused.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(member(run("rtrace_arm", R"(,"lo":"0x1F801100","hi":"0x1F801104")"), "slot"), std::to_string(2 + i));
    EXPECT_EQ(run("rtrace_arm", R"(,"lo":"0x1F801100","hi":"0x1F801104")"),
              "{\"id\":7,\"ok\":false,\"error\":\"max ranges reached\"}\n");
    EXPECT_EQ(command_count_of(run("rtrace_ranges"), "{\"slot\":"), 8u);

    EXPECT_EQ(run("watch"), "{\"id\":7,\"ok\":false,\"error\":\"missing addr\"}\n");
    EXPECT_EQ(member(run("watch", R"(,"addr":"0x80010000")"), "slot"), "0");
    EXPECT_EQ(member(run("watch", R"(,"addr":"0x80010000")"), "slot"), "1") << "the same address takes another slot";
    EXPECT_EQ(run("unwatch", R"(,"addr":"0x80010000")"), "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(g_debug_watch_tables.watchpoints[0].active, 0u) << "the lowest slot goes first";
    EXPECT_EQ(g_debug_watch_tables.watchpoints[1].active, 1u);
    // Slot 1 is the only one still in use, so seven more watches fill the table, the first of them
    // reusing slot 0.
    for (int i = 0; i < 7; ++i)
        run("watch", R"(,"addr":"0x80020000")");
    EXPECT_EQ(run("watch", R"(,"addr":"0x80020000")"),
              "{\"id\":7,\"ok\":false,\"error\":\"all watchpoint slots full (max 8)\"}\n");
    EXPECT_EQ(run("unwatch", R"(,"addr":"0x80030000")"),
              "{\"id\":7,\"ok\":false,\"error\":\"watchpoint not found\"}\n");
}

TEST_F(TraceRangeCommands, TheRingsAnswerOnceTheServerAllocatedThem)
{
    struct Case {
        const char* name;
        const char* missing;
    };
    const Case cases[] = {
        {"wtrace_dump", "trace not initialized"},          {"wtrace_boot_dump", "boot trace not initialized"},
        {"wtrace_all_dump", "wtrace_all not initialized"}, {"wtrace_trans_dump", "wtrace_trans not initialized"},
        {"call_focus_dump", "call_focus not initialized"}, {"mmio_dump", "mmio trace not initialized"},
        {"rtrace_dump", "rtrace not initialized"},         {"gp1_dump", "gp1 trace not initialized"},
    };
    // Until the rings are allocated each dump must answer with its own message and touch no
    // memory.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.name), std::string("{\"id\":7,\"ok\":false,\"error\":\"") + c.missing + "\"}\n") << c.name;
    // The resets, unlike the dumps, succeed with no rings allocated.
    for (const char* reset : {"wtrace_reset", "wtrace_clear", "wtrace_boot_reset", "wtrace_all_reset",
                              "wtrace_trans_reset", "call_focus_reset", "rtrace_clear", "mmio_clear"})
        EXPECT_EQ(run(reset), "{\"id\":7,\"ok\":true}\n") << reset;
    EXPECT_EQ(member(run("wtrace_stats"), "ranges"), "22") << "a reset leaves the ranges";

    ASSERT_TRUE(trace_rings_allocate());
    // Allocating the rings does not start the recording. Without bounds in the request the program
    // counter filter covers the whole address range.
    EXPECT_EQ(run("wtrace_dump"), "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x00000000\","
                                  "\"pc_hi\":\"0xFFFFFFFF\",\"recording\":false,\"entries\":[],\"emitted\":0}\n");
    EXPECT_EQ(member(run("wtrace_boot_stats"), "recording"), "false");
    EXPECT_EQ(member(run("call_focus_dump"), "recording"), "false");
}

TEST_F(TraceRangeCommands, DeviceRegisterAccessesInsideTheRangesAreRecorded)
{
    TempDir dir;
    CPUState cpu{};
    test_machine_boot(&cpu, dir);
    // The bus's trace slots stay empty until the rings record, and the rings fill them when they start.
    const CoreDebugHooks saved = g_core_service_debug;
    debug_register_console_hooks();
    EXPECT_EQ(g_core_service_debug.trace_mmio_read, nullptr);
    EXPECT_EQ(g_core_service_debug.trace_mmio_write, nullptr);
    EXPECT_NE(g_core_service_debug.poll, nullptr) << "the group's other slots are filled";
    // This read happens while the trace slot is still null. It must work without being recorded,
    // which the total of 1 below confirms.
    cpu.read32(0x1F801070);
    EXPECT_EQ(run("rtrace_dump", R"(,"count":5)"), "{\"id\":7,\"ok\":false,\"error\":\"rtrace not initialized\"}\n");
    ASSERT_TRUE(trace_rings_allocate());
    EXPECT_EQ(g_core_service_debug.trace_mmio_read, &debug_server_trace_mmio_read);
    EXPECT_EQ(g_core_service_debug.trace_mmio_write, &debug_server_trace_mmio_write);
    cpu.read32(0x1F801070);  // I_STAT, a default read range
    cpu.read32(0x1F801110);  // a timer, in no range
    cpu.write32(0x1F801814, 0x03000001);
    cpu.write32(0x1F801074, 0x0D);  // I_MASK, in no write range yet
    // The range is armed through the uncached address 0xBF801074, while the store below uses
    // 0x1F801074. They match because both come down to the same physical address.
    run("wtrace_arm", R"(,"lo":"0xBF801074","hi":"0xBF801078")");
    cpu.write32(0x1F801074, 0x01);

    const std::string reads = run("rtrace_dump");
    // Only the second read of I_STAT counts: the first came before the rings, and the timer lies
    // outside the ranges.
    EXPECT_EQ(member(reads, "total"), "1") << reads;
    EXPECT_EQ(member(reads, "addr"), "\"0x1F801070\"");
    EXPECT_EQ(member(reads, "size"), "4");
    const std::string gp1 = run("gp1_dump");
    EXPECT_EQ(member(gp1, "value"), "\"0x03000001\"") << gp1;
    const std::string writes = run("mmio_dump", R"(,"addr":"0x1F801074")");
    // Of the two stores to I_MASK only the one made after arming is there, with value 1; the
    // earlier 0x0D was not recorded.
    EXPECT_EQ(member(writes, "emitted"), "1") << writes;
    EXPECT_EQ(member(writes, "value"), "\"0x00000001\"");
    EXPECT_EQ(member(run("rtrace_stats"), "total"), "1");
    EXPECT_EQ(run("rtrace_clear"), "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(member(run("rtrace_dump"), "total"), "0");
    trace_rings_release();
    EXPECT_EQ(g_core_service_debug.trace_mmio_read, nullptr) << "released rings empty the slots again";
    core_service_install_debug(&saved);
}

TEST(DiagRingCommands, TheFreezeCheckEchoesItsWindowClampedAndKeepsItsFixedKeys)
{
    struct Case {
        const char* args;
        const char* window;
    };
    for (const Case& c : {Case{"", "256"}, Case{R"(,"window":0)", "1"}, Case{R"(,"window":100000)", "65536"}}) {
        const std::string reply = run("freeze_check", c.args);
        EXPECT_EQ(member(reply, "window"), c.window) << c.args;
        // The last twelve characters are the empty history list and the end of the reply, so
        // nothing may follow that list.
        EXPECT_EQ(reply.substr(reply.size() - 12), ",\"hist\":[]}\n") << reply;
        for (const char* key : {"fn_entry_total", "step_count", "run_to", "client_connected", "recent_total"})
            EXPECT_EQ(member(reply, key), "0") << key;
    }
}

TEST(DiagRingCommands, TheWatchedWordKeepsItsLastThirtyTwoStores)
{
    const u64 saved = g_d44_seq;
    g_d44_seq = 0;
    // The second argument is the new value. Of stores 0 to 39 the last 32 remain, so the oldest
    // one shown is number 8, whose new value is 9.
    for (u32 i = 0; i < 40; ++i)
        d44_note(i, i + 1);
    const std::string reply = run("d44_ring");
    // The counter is put back before the checks, which work on the reply already taken.
    g_d44_seq = saved;
    EXPECT_EQ(member(reply, "total"), "40");
    EXPECT_EQ(command_count_of(reply, "\"seq\":"), 32u);
    EXPECT_EQ(member(reply, "seq"), "8") << reply.substr(0, 200);
    EXPECT_EQ(member(reply, "new"), "\"0x00000009\"");
}

TEST(DiagRingCommands, RingWindowsHoldToTheirCapacityAndFrameBounds)
{
    const u64 saved_ctx = g_irqctx_seq, saved_disp = g_disp_tail_seq, saved_sp = g_spdom_seq;
    g_irqctx_seq = 0;
    // Records 0 to 9 get frames 95 to 104, so a frame and its record number differ by 95.
    for (u32 i = 0; i < 10; ++i) {
        g_irqctx_ring[i] = IrqContextRecord{};
        g_irqctx_ring[i].seq = i;
        g_irqctx_ring[i].frame = 95 + i;
    }
    g_irqctx_seq = 10;
    const std::string none = run("irqctx_ring", R"(,"frame_lo":100,"frame_hi":99)");
    EXPECT_EQ(member(none, "total"), "10");
    EXPECT_EQ(member(none, "emitted"), "0");
    // Both frame bounds are included: 100 and 101 are records 5 and 6.
    const std::string some = run("irqctx_ring", R"(,"frame_lo":100,"frame_hi":101)");
    EXPECT_EQ(member(some, "emitted"), "2") << some.substr(0, 200);
    EXPECT_EQ(member(some, "seq"), "5");

    // The count is set well beyond the ring's size, as after many wraps. The listing stops at 128
    // records, and 1000 - 128 gives 872 as the number of the oldest.
    g_disp_tail_seq = 1000;
    for (u32 i = 0; i < kPsxDispatchTailEntries; ++i)
        g_disp_tail[i] = PsxDispatchTailEntry{i, 0x80010000 + i, 0, 0};
    const std::string disp = run("disp_ring", R"(,"count":1000)");
    EXPECT_EQ(command_count_of(disp, "\"seq\":"), 128u);
    EXPECT_EQ(member(disp, "seq"), "872") << "the position in the count of all dispatches";

    g_spdom_seq = 0;
    EXPECT_EQ(run("sp_ring"), "{\"id\":7,\"ok\":true,\"total\":0,\"entries\":[]}\n");
    g_irqctx_seq = saved_ctx;
    g_disp_tail_seq = saved_disp;
    g_spdom_seq = saved_sp;
    // Only the keys are checked, because the counts depend on what has run in this process before.
    const std::string stats = run("irq_exc_stats");
    EXPECT_NE(stats.find("\"src\":{\"vblank\":{\"n\":"), std::string::npos) << stats;
    EXPECT_NE(stats.find(",\"sw\":{\"n\":"), std::string::npos) << stats;
}

// A count below one shows the newest hold alone: two list walks that a store to the channel started,
// then the window of one.
TEST(DiagRingCommands, AHoldRingCountOfZeroShowsTheNewestHold)
{
    TempDir dir;
    CPUState cpu{};
    test_machine_boot(&cpu, dir);
    cpu.write32(0x80001000, 0x00FFFFFF);  // one node: no words, the end marker
    // The added bit 11 enables the GPU's DMA channel, without which the stores in the loop would
    // start no transfer.
    cpu.write32(0x1F8010F0, 0x07654321 | 0x800);
    for (int walk = 0; walk < 2; ++walk) {
        // The list's address is written again before each start, so that both walks begin at the
        // node.
        cpu.write32(0x1F8010A0, 0x80001000);
        cpu.write32(0x1F8010A8, 0x01000401);  // start, linked list, from RAM
    }
    GpuHoldStats stats{};
    dma_debug_get_gpu_hold(&stats, nullptr);
    // The total may include holds from earlier tests, so it is only required to be at least two,
    // and the expectations below are derived from it.
    ASSERT_GE(stats.count, 2u) << "each store started a walk that held the CPU";
    const std::string one = run("dma_hold_ring", R"(,"count":0)");
    EXPECT_EQ(member(one, "total"), std::to_string(stats.count));
    EXPECT_EQ(command_count_of(one, "\"seq\":"), 1u) << one;
    EXPECT_EQ(member(one, "seq"), std::to_string(stats.count - 1)) << one;
    EXPECT_EQ(command_count_of(run("dma_hold_ring", R"(,"count":2)"), "\"seq\":"), 2u);
}

TEST(WatchCommands, TheCycleWatchStoresItsBoundsAndKeepsItsLimitWhenCleared)
{
    EXPECT_EQ(run("cyc_watch"), "{\"id\":7,\"ok\":false,\"error\":\"cyc_watch requires pc\"}\n");
    // Without an end the watch is on a single address: region is 0 and the end stays zero. The
    // limit is then 16 hits.
    EXPECT_EQ(run("cyc_watch", R"(,"pc":"0x80010000")"),
              "{\"id\":7,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0x00000000\","
              "\"end_phys\":\"0x00000000\",\"region\":0,\"max_hits\":16}\n");
    // The address is read as hex even without the 0x prefix. Giving an end turns the watch into a
    // region, and the limit of 5000 is cut to 1024.
    const std::string region = run("cyc_watch", R"(,"pc":"80010000","end":"0xA0010100","n":5000)");
    EXPECT_EQ(member(region, "end_phys"), "\"0x00010100\"");
    EXPECT_EQ(member(region, "region"), "1");
    EXPECT_EQ(member(region, "max_hits"), "1024");
    EXPECT_EQ(member(run("cyc_watch", R"(,"pc":"80010000","n":0)"), "max_hits"), "1");
    const std::string armed = run("cyc_watch_dump");
    EXPECT_EQ(member(armed, "armed"), "1");
    EXPECT_EQ(member(armed, "hits"), "0");
    EXPECT_NE(armed.find("\"entries\":[\n]}\n"), std::string::npos) << armed;
    // A limit other than the default 16 is set here, so that the value seen after clearing can
    // only be the one kept.
    run("cyc_watch", R"(,"pc":"80010000","n":7)");
    EXPECT_EQ(run("cyc_watch_clear"), "{\"id\":7,\"ok\":true}\n");
    const std::string cleared = run("cyc_watch_dump");
    EXPECT_EQ(member(cleared, "anchor"), "\"0x00000000\"");
    EXPECT_EQ(member(cleared, "armed"), "0");
    EXPECT_EQ(member(cleared, "max_hits"), "7") << "the old limit stays";
}

TEST(WatchCommands, ProbesArmFromPresetsAndListsOrFailCleared)
{
    struct Case {
        const char* args;
        const char* n_pcs;  // in the dump afterwards
        const char* error;  // or "" for success
    };
    // The same address given twice is stored once. The last list has 17 addresses, and the table
    // takes 16 of them.
    const Case cases[] = {
        {R"(,"zelq_intro":0)", "0", "pc_probe_arm needs pcs=... and/or zelq_intro=1..5"},
        {R"(,"pcs":"0x80010000, 0x80010000")", "1", ""},
        {R"(,"pcs":"0x80010000,0x80010004,0x80010008,0x8001000C,0x80010010,0x80010014,0x80010018,0x8001001C,)"
         R"(0x80010020,0x80010024,0x80010028,0x8001002C,0x80010030,0x80010034,0x80010038,0x8001003C,0x80010040")",
         "16", ""},
    };
    for (const Case& c : cases) {
        const std::string reply = run("pc_probe_arm", c.args);
        if (*c.error)
            EXPECT_EQ(reply, std::string("{\"id\":7,\"ok\":false,\"error\":\"") + c.error + "\"}\n") << c.args;
        else
            EXPECT_EQ(member(reply, "armed"), "1") << c.args << ": " << reply;
        // The dump is read after the refused request too, which must leave no addresses armed.
        EXPECT_EQ(member(run("pc_probe_dump"), "n_pcs"), c.n_pcs) << c.args;
    }
    // The preset number 7 is outside the 1 to 5 that the error text names, yet it is accepted and
    // arms the general preset. The sample limit of 99 is cut to 64.
    const std::string general = run("pc_probe_arm", R"(,"zelq_intro":7,"n":99)");
    EXPECT_EQ(member(general, "zelq_intro"), "7") << general;
    EXPECT_EQ(member(general, "sample_max"), "64");
    // Arming the same preset by direct calls gives the number to compare with, so the test does
    // not depend on how many addresses the preset contains.
    pc_probe_reset(64);
    pc_probe_arm_zelq_intro_defaults();
    EXPECT_EQ(member(general, "n_pcs"), std::to_string(g_pc_probe.pc_probe_n)) << "the general preset";
    const std::string dump = run("pc_probe_dump");
    EXPECT_NE(dump.find("],\"samples\":[\n]}\n"), std::string::npos) << dump;
    EXPECT_EQ(run("pc_probe_clear"), "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(member(run("pc_probe_dump"), "sample_max"), "64") << "the limit stays";
}

TEST(MdecCommands, TheMovieAndDiscTimingRepliesHoldTheirShapes)
{
    EXPECT_EQ(member(run("mdec_state"), "trace_total"), "0");
    EXPECT_EQ(
        run("mdec_trace"),
        "{\"id\":7,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n");
    EXPECT_EQ(run("mdec_trace_clear"), "{\"id\":7,\"ok\":true}\n");

    const char* saved = g_active_config_path;
    g_active_config_path = nullptr;
    EXPECT_EQ(member(run("fmv_state"), "config_path"), "\"(null)\"");
    // The path holds a backslash, a quote and a control byte, each needing its own kind of JSON
    // escape. The dot after \x01 ends the hex escape, since it is not a hex digit.
    g_active_config_path = "C:\\games\\\"odd\"\x01.toml";
    const std::string odd = run("fmv_state");
    // The global path is put back before the check, so a failure cannot leave later tests with
    // this one.
    g_active_config_path = saved;
    EXPECT_NE(odd.find("\"config_path\":\"C:\\\\games\\\\\\\"odd\\\"\\u0001.toml\""), std::string::npos)
        << "every byte of the path escaped: " << odd;

    // A window whose lower bound is above its upper one lists nothing, and the reply must still be
    // closed properly.
    const std::string none = run("cdrom_timing_dump", R"(,"lba_lo":100,"lba_hi":50)");
    EXPECT_EQ(command_count_of(none, "\"seq\":"), 0u) << none;
    EXPECT_EQ(none.substr(none.size() - 4), "]}\n\n");
}

TEST(MdecCommands, CapturesFreezeFromTheirFrameOn)
{
    const u64 saved = s_frame_count;
    // A fixed frame number makes the comparison with the freeze frame independent of what ran
    // before.
    s_frame_count = 10;
    const std::string now = member(run("capture_freeze"), "cur_frame");
    EXPECT_EQ(now, "10");
    struct Case {
        std::string args;
        const char* frozen;
    };
    // The order of the rows matters. With the current frame at 10, freezing from 0 means off and
    // freezing from 10 holds at once. The row with -5 reads back the 10 left by the row before it,
    // and freezing from 11 has not taken effect yet.
    const Case cases[] = {
        {R"(,"frame":0)", "0"},
        {",\"frame\":" + now, "1"},
        {R"(,"frame":-5)", "1"},  // only reports: the frame stays
        {",\"frame\":" + std::to_string(std::stoul(now) + 1), "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(member(run("capture_freeze", c.args), "frozen"), c.frozen) << c.args;
    // The freeze is switched off again so that later tests in this process are not affected by it.
    run("capture_freeze", R"(,"frame":0)");
    s_frame_count = saved;
}

}  // namespace KV_TEST_FILE

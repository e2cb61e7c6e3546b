// The command handlers in this process, each request run as the server runs it once the token is
// checked: the argument rules (clamps, switches, the address forms), the selections over the rings
// (merged dispatches, exclusive cycle bounds, the triangle box and pass byte), the fingerprint request
// that a state load consumes, the RAM reads that never touch a device register, the label escapes, and
// the host input that goes into the program's own event queue.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/device_trace.h"
#include "core/diag_rings.h"
#include "core/frame_count.h"
#include "core/guest_position.h"
#include "core/service_framegen.h"
#include "debug/debug_output.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/host_timeline.h"
#include "debug/phase_sampler.h"
#include "debug_commands/cmd_reply.h"
#include "debug_commands/cmd_tables.h"
#include "debug_commands/command_run.h"
#include "debug_commands/command_table.h"
#include "devices/gte_extensions.h"
#include "devices/gte_nclip_precise.h"
#include "devices/pgxp.h"
#include "execution/mixed_calls.h"
#include "execution/parity_trace.h"
#include "framegen/gpu_timeline.h"
#include "frontend/present/mod_presentation.h"
#include "gpu/gpu_primitives.h"
#include "mods/mod_activation.h"
#include "mods/mod_counters.h"
#include "mods/text_xlate_tables.h"
#include "platform/clock.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_idle_skip.h"
#include "psx_interp_status.h"
#include "psx_memory_map.h"
#include "psx_mod_plugin.h"
#include "support/fixtures.h"
#include "support/present_ring_check.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_census.h"
#include "widescreen/ws_cone_sites.h"
#include "widescreen/ws_config.h"

namespace KV_TEST_FILE {

// The reply of command `name` with the members `args` (each ",\"key\":value").
std::string run(const char* name, const std::string& args = "") { return command_run(name, args); }

// Gives a member's value as raw reply text: strings keep their quotes, a missing key reads
// "(absent)" and an empty list reads "[". The expectations below are written in that form.
std::string member(const std::string& reply, const std::string& key) { return command_member(reply, key); }
size_t count_of(const std::string& text, const std::string& word) { return command_count_of(text, word); }

// Runs one request per row and looks at one member of the reply. Rows for the same command share
// its state, so their order is part of the test.
TEST(CommandArguments, WindowsTopsAndSwitchesFollowTheirRules)
{
    struct Case {
        const char* cmd;
        const char* args;
        const char* key;
        const char* want;
    };
    // A known starting value: the first two idle_skip rows send 2 and -1 and expect the switch to
    // be still 0.
    g_idle_skip_enabled = 0;
    const std::string ram_size = std::to_string(g_psx_ram_size);  // outlives the table that points into it
    // The window is held to 1..62 seconds, 10 when absent: 0 and -5 give 1, 100 gives 62. A switch
    // takes 0 or 1, quoted or not; for vsync_query_hle, 2 and -1 come after "1" and still read 1.
    // A read length of 0 becomes 1 and a huge one becomes the RAM size.
    const Case cases[] = {
        {"phase_profile", R"(,"window":0)", "window_s", "1"},
        {"phase_profile", R"(,"window":-5)", "window_s", "1"},
        {"phase_profile", R"(,"window":100)", "window_s", "62"},
        {"phase_profile", "", "window_s", "10"},
        {"phase_hot", R"(,"set":"sx")", "set", "\"static\""},
        {"phase_hot", R"(,"set":"foo")", "set", "\"native\""},
        {"idle_skip", R"(,"enable":2)", "enabled", "0"},
        {"idle_skip", R"(,"enable":-1)", "enabled", "0"},
        {"idle_skip", R"(,"enable":"1")", "enabled", "1"},
        {"idle_skip", R"(,"enable":0)", "enabled", "0"},
        {"vsync_query_hle", R"(,"enable":"1")", "enabled", "1"},
        {"vsync_query_hle", R"(,"enable":2)", "enabled", "1"},
        {"vsync_query_hle", R"(,"enable":-1,"extra":0)", "enabled", "1"},
        {"vsync_query_hle", R"(,"enable":0)", "enabled", "0"},
        {"record_frame", R"(,"frame":-7)", "armed_frame", "-1"},
        {"read_ram", R"(,"addr":"80010000","len":0)", "len", "1"},
        {"read_ram", R"(,"addr":"80010000","len":99999999)", "len", ram_size.c_str()},
        {"read_ram", "", "error", "\"missing addr\""},
        {"write_ram", R"(,"val":1)", "error", "\"missing addr\""},
        {"write_ram", R"(,"addr":"80010000")", "error", "\"missing val\""},
        {"starv_ring", R"(,"count":0,"kind":3)", "returned", "0"},
    };
    for (const Case& c : cases) {
        const std::string reply = run(c.cmd, c.args);
        EXPECT_EQ(member(reply, c.key), c.want) << c.cmd << c.args << ": " << reply;
    }
    EXPECT_EQ(run("vk_perf", R"(,"count":9999)"), "{\"id\":7,\"ok\":true,\"vk_perf\":[]}\n");
    // These replies are compared whole, so they hold only while nothing in this process has filled
    // the rings before.
    EXPECT_EQ(run("starv_ring"), "{\"id\":7,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}\n");
    EXPECT_EQ(run("ce_profile"),
              "{\"id\":7,\"ok\":true,\"ce\":{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":"
              "{\"frame\":0,\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}}\n");
}

// The text end is the getter's reported length, held between 0 and capacity - 1. With 1 << 20 =
// 1048576 bytes a reported 5000000 ends at 1048575, a negative length at 0, and a capacity of 0
// gives 0 rather than wrapping below it.
TEST(CommandArguments, AGetterTextThatFillsItsBufferStaysTerminated)
{
    EXPECT_EQ(reply_text_end(1048575, 1 << 20), 1048575u);
    EXPECT_EQ(reply_text_end(5000000, 1 << 20), 1048575u) << "a cut text ends at the last byte";
    EXPECT_EQ(reply_text_end(-3, 1 << 20), 0u);
    EXPECT_EQ(reply_text_end(12, 1 << 20), 12u);
    EXPECT_EQ(reply_text_end(5, 0), 0u);
    const std::string reply = run("xlate");
    EXPECT_EQ(reply.rfind("{\"id\":7,\"ok\":true,\"xlate\":{", 0), 0u) << reply;
    EXPECT_EQ(reply.back(), '\n');
}

// More captured texts than the translator's megabyte holds: the list stops between entries, so the reply
// is still one closed line within the megabyte.
TEST(CommandArguments, ACapturedTextListOverTheMegabyteStopsBetweenEntries)
{
    constexpr size_t kCaptured = 5000;  // about 320 bytes each: half as much again as the megabyte
    {
        // The braces release the lock before the command runs on this same thread, because a
        // std::mutex cannot be taken twice by one thread.
        std::lock_guard<std::mutex> lock(g_xlate.mtx);
        g_xlate.inv.clear();
        for (size_t i = 0; i < kCaptured; ++i) {
            CapturedString c = {};
            std::memset(c.sample, 0x82, sizeof c.sample);
            c.sample_len = sizeof c.sample;
            c.len = 200;
            c.count = 1;
            c.term = XLATE_TERM_NUL;
            // Distinct keys keep all 5000 entries in the map; equal ones would be dropped by
            // emplace and the list would fall under the megabyte.
            g_xlate.inv.emplace(0x1000 + i, c);
        }
    }
    const std::string reply = run("xlate", R"(,"sub":"texts")");
    {
        std::lock_guard<std::mutex> lock(g_xlate.mtx);
        // The captured texts are shared state, so they are cleared before the checks, where a
        // failed ASSERT would leave the test early.
        g_xlate.inv.clear();
    }
    const std::string head = "{\"id\":7,\"ok\":true,\"xlate\":[{\"hash\":";
    ASSERT_EQ(reply.rfind(head, 0), 0u) << reply.substr(0, 200);
    // The megabyte limits the list text, not the whole line, so the head of the reply is allowed
    // on top.
    EXPECT_LT(reply.size(), head.size() + (1u << 20));
    EXPECT_GT(reply.size(), (1u << 20) - 4096) << "the megabyte is used";
    EXPECT_EQ(reply.substr(reply.size() - 5), "\"}]}\n") << "the last entry whole, the list and the reply closed";
    EXPECT_EQ(reply.find('\n'), reply.size() - 1) << "one line";
    // Each entry opens one brace and the reply itself one more, hence the - 1. At about 320 bytes
    // an entry a megabyte holds some 3270, between the two bounds below.
    const size_t listed = static_cast<size_t>(std::count(reply.begin(), reply.end(), '{')) - 1;
    EXPECT_LT(listed, kCaptured);
    EXPECT_GT(listed, 3000u);
}

TEST(PhaseHot, EqualCountsKeepTheLowerSlotFirst)
{
    // Two static addresses sampled once each: the table's slot order decides.
    g_exec_phase = 3;
    // One sample per address makes the counts equal, so the order in the reply can come only from
    // the tie rule.
    for (u32 address : {0x80012340u, 0x80056780u}) {
        g_psx_last_fn_entry = address;
        phase_sampler_sample(platform_monotonic_ns() / 1000000000u);
    }
    g_exec_phase = 0;
    // The slots are looked up in the live table instead of being assumed, since nothing here fixes
    // which address lands lower.
    const PhaseHotTable& t = phase_sampler_hot(PHASE_HOT_STATIC);
    int slot_a = -1, slot_b = -1;
    for (int i = 0; i < kPhaseHotSlots; ++i) {
        if (t.addr[i] == 0x80012340u)
            slot_a = i;
        if (t.addr[i] == 0x80056780u)
            slot_b = i;
    }
    ASSERT_GE(slot_a, 0);
    ASSERT_GE(slot_b, 0);
    // A top of 1000 leaves room for both addresses even when earlier samples have higher counts.
    const std::string reply = run("phase_hot", R"(,"set":"static","top":1000)");
    const size_t a = reply.find("0x80012340"), b = reply.find("0x80056780");
    ASSERT_NE(a, std::string::npos) << reply;
    ASSERT_NE(b, std::string::npos) << reply;
    // Compares the two orders with each other, so the test holds whichever address has the lower
    // slot.
    EXPECT_EQ(a < b, slot_a < slot_b) << reply;
}

TEST(GcpRing, TheKeyPicksTheFieldAndTheListStopsAt256)
{
    // 300 functions of distinct weights, each called from one of two return addresses, in frame 900.
    const u64 saved_frame = s_frame_count;
    // Frame 900 marks the rows of this test, and the frame bounds in the requests pick them out
    // from others in the ring. The real counter is put back after the loop.
    s_frame_count = 900;
    for (u32 i = 0; i < 300; ++i) {
        g_psx_last_fn_entry = 0x80100000 + 4 * i;
        // The weight is i + 1, so the sum is 300 * 301 / 2 = 45150. The heaviest function is the
        // last, at 0x80100000 + 4 * 299 = 0x801004AC with weight 300.
        gcp_record(1000 + i, i + 1);
    }
    s_frame_count = saved_frame;
    g_psx_last_fn_entry = 0;
    // The key "x" groups by function. All 300 rows are counted in "rows" and "weight", although
    // the list of values stops at 256.
    const std::string by_fn = run("gcp_ring", R"(,"key":"x","top":1000,"frame_lo":900,"frame_hi":900)");
    EXPECT_EQ(member(by_fn, "rows"), "300") << by_fn;
    EXPECT_EQ(member(by_fn, "weight"), std::to_string(300 * 301 / 2));
    EXPECT_EQ(count_of(by_fn, "{\"addr\":"), 256u) << "at most 256 values";
    EXPECT_NE(by_fn.find("\"top\":[{\"addr\":\"0x801004AC\",\"weight\":300,"), std::string::npos)
        << "the heaviest first: " << by_fn;
    const std::string by_ra = run("gcp_ring", R"(,"key":"ra","frame_lo":900,"frame_hi":900)");
    EXPECT_EQ(count_of(by_ra, "{\"addr\":"), 1u) << "one return address for all: " << by_ra;
    // A frame bound alone selects rows but asks for no grouping, so the reply has no "rows"
    // member.
    const std::string summary = run("gcp_ring", R"(,"frame_lo":900)");
    EXPECT_EQ(summary.find("\"rows\""), std::string::npos) << "without key and path only the summary";
}

// Stands in for the guest memory read that the trace calls back. It returns 0 for any address, so
// repeated records are equal.
u32 parity_read(CPUState*, u32) { return 0; }

// Three equal records of kind 0 merge into one dispatch with reps 3, while two equal records of
// kind 4 stay two saves with reps 1: 1 + 2 = 3 emitted.
TEST(ParityDump, EqualDispatchesMergeAndOtherKindsStaySeparate)
{
    parity_trace_reset();
    // Recording is switched on only around the loops and off again before the dump, so the
    // requests below see a fixed set.
    parity_trace_arm(1);
    for (int i = 0; i < 3; ++i)
        parity_trace_record(0, 0x80010000, 0, 0, 0x80020000, parity_read, nullptr);
    for (int i = 0; i < 2; ++i)
        parity_trace_record(4, 0x80010000, 0, 0, 0x80020000, parity_read, nullptr);
    parity_trace_arm(0);
    const std::string merged = run("parity_dump", R"(,"transitions":1)");
    EXPECT_EQ(member(merged, "emitted"), "3") << merged;
    EXPECT_EQ(count_of(merged, "\"reps\":3,\"kind\":\"dispatch\""), 1u) << merged;
    EXPECT_EQ(count_of(merged, "\"reps\":1,\"kind\":\"save\""), 2u) << merged;
    EXPECT_NE(merged.find("\"pc\":\"0x80020000\""), std::string::npos) << merged;
    EXPECT_NE(merged.find("\"target\":\"0x80010000\""), std::string::npos) << merged;
    const std::string plain = run("parity_dump", R"(,"count":0)");
    EXPECT_EQ(member(plain, "count"), "1") << "a count of 0 copies one record";
    // An arm value of 2 is neither on nor off, and the trace stays disarmed as it was.
    EXPECT_EQ(member(run("parity_ctl", R"(,"arm":2)"), "armed"), "0");
    // Reset and arm work in one request: the reply already shows the trace armed with a total of
    // 0.
    const std::string reset = run("parity_ctl", R"(,"reset":1,"arm":1)");
    EXPECT_EQ(member(reset, "armed"), "1");
    EXPECT_EQ(member(reset, "total"), "0");
    // Disarmed again so that later tests in this process do not record into it.
    parity_trace_arm(0);
}

TEST(DevtraceDump, TheUpperCycleBoundIsExclusiveAndTheSourceFilters)
{
    device_trace_reset();
    device_trace_arm(1);
    const u64 first = psx_get_cycle_count();
    device_trace_note(3, 11);
    // Moves the clock between the two notes. With equal cycle counts no bound could separate them,
    // which the ASSERT below makes sure of.
    psx_advance_cycles_slow(100);
    const u64 second = psx_get_cycle_count();
    device_trace_note(2, 22);
    device_trace_arm(0);
    ASSERT_GT(second, first);
    // The bound equals the second note's cycle, so the first alone must come back: the upper end
    // is exclusive.
    const std::string bounded = run("devtrace_dump", ",\"cyc_hi\":" + std::to_string(second));
    EXPECT_EQ(member(bounded, "emitted"), "1") << bounded;
    EXPECT_NE(bounded.find("\"src\":\"dma\",\"detail\":11"), std::string::npos) << bounded;
    EXPECT_EQ(member(run("devtrace_dump", R"(,"src":2)"), "emitted"), "1");
    // One cycle past the second note nothing is left.
    EXPECT_EQ(member(run("devtrace_dump", ",\"cyc_lo\":" + std::to_string(second + 1)), "emitted"), "0");
    EXPECT_EQ(member(run("devtrace_dump"), "emitted"), "2");
}

TEST(XprobeWatch, ThirtyTwoTargetsAtMostAndANoteWithoutAny)
{
    std::string many;
    // Builds 33 decimal addresses 4 bytes apart. The last is 0x80010000 + 4 * 32 = 0x80010080, so
    // 0x00010080 must be missing from the reply.
    for (int i = 0; i < 33; ++i)
        many += (i ? ", " : "") + std::to_string(0x80010000 + 4 * i);
    const std::string reply = run("xprobe_watch", ",\"targets\":\"" + many + "\"");
    EXPECT_EQ(member(reply, "count"), "32") << reply;
    EXPECT_EQ(reply.find("0x00010080"), std::string::npos) << "the 33rd is ignored";
    EXPECT_NE(reply.find("\"0x00010000\",\"0x00010004\""), std::string::npos) << "physical addresses";
    // Hexadecimal works as well as decimal, and a comma, a semicolon or spaces may separate the
    // targets.
    const std::string three = run("xprobe_watch", R"(,"targets":"0x80010000, 0x80010004;0x80010008")");
    EXPECT_EQ(member(three, "count"), "3") << three;
    // An empty list replaces the watched targets, so this also clears what the requests above left
    // behind.
    const std::string none = run("xprobe_watch", R"(,"targets":"")");
    EXPECT_NE(none.find("\"watching\":[],\"note\":\"no targets watched"), std::string::npos) << none;
}

TEST(MachineCommands, AddressFormsMeetAndDeviceRegistersAreNeverRead)
{
    // Offset 0x10000 in the RAM array is guest address 0x80010000, the one the reads below name in
    // several forms.
    ram[0x10000] = 0xAB;
    ram[0x10001] = 0xCD;
    // Quoted text is hexadecimal with or without 0x, while a bare number is decimal: 2147549184 is
    // 0x80010000. The three forms must give identical replies.
    const std::string quoted = run("read_ram", R"(,"addr":"80010000","len":2)");
    EXPECT_EQ(member(quoted, "hex"), "\"abcd\"") << quoted;
    EXPECT_EQ(run("read_ram", R"(,"addr":2147549184,"len":2)"), quoted);
    EXPECT_EQ(run("read_ram", R"(,"addr":"0x80010000","len":2)"), quoted);
    EXPECT_EQ(member(run("read_ram", R"(,"addr":"A0010000","len":2)"), "hex"), "\"abcd\"") << "KSEG1 mirror";
    EXPECT_EQ(member(quoted, "io_skipped"), "(absent)");

    // A pending status makes the difference visible: the reply must show zeros instead of the 5,
    // and the register must still hold 5 afterwards.
    i_stat = 0x5;
    const std::string io = run("read_ram", R"(,"addr":"0x1F801070","len":8)");
    // The eight bytes cover the interrupt status and mask registers. They are filled with zeros
    // and counted in io_skipped, which an ordinary RAM read leaves out.
    EXPECT_EQ(member(io, "hex"), "\"0000000000000000\"") << io;
    EXPECT_EQ(member(io, "io_skipped"), "8") << io;
    EXPECT_EQ(i_stat, 0x5u) << "reading the interrupt status acknowledged nothing";
    i_stat = 0;

    // write_ram stores one byte: of 0x1FF the low 0xFF remains. The read after it gives no length
    // and gets one byte.
    EXPECT_EQ(run("write_ram", R"(,"addr":"80010004","val":"1FF")"), "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(ram[0x10004], 0xFF);
    EXPECT_EQ(member(run("read_ram", R"(,"addr":"80010004")"), "hex"), "\"ff\"");
}

TEST(MachineCommands, RegistersNeedACpuAndShowItsState)
{
    // The command reads through this global pointer. It is saved because the test first clears it
    // and then aims it at a local CPU.
    CPUState* saved = debug_cpu_ptr;
    debug_cpu_ptr = nullptr;
    EXPECT_EQ(run("get_registers"), "{\"id\":7,\"ok\":false,\"error\":\"no cpu\"}\n");
    CPUState cpu{};
    cpu.gpr[29] = 0x801FFF00;
    cpu.next_pc = 0x80010040;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    debug_cpu_ptr = &cpu;
    i_mask = 1;
    const std::string reply = run("get_registers");
    // Put back as soon as the reply exists, before the local CPU goes out of scope.
    debug_cpu_ptr = saved;
    // The closing bracket ties the match to the end of the list: registers 29, 30 and 31, with 29
    // holding the value set above.
    EXPECT_NE(reply.find("\"0x801FFF00\",\"0x00000000\",\"0x00000000\"]"), std::string::npos) << reply;
    EXPECT_EQ(member(reply, "pc"), "\"0x80010040\"");
    EXPECT_EQ(member(reply, "cop0_sr"), "\"0x00000401\"");
    EXPECT_EQ(member(reply, "i_mask"), "\"0x00000001\"");
}

TEST(MachineCommands, TheFingerprintRequestIsConsumedByTheNextStateLoad)
{
    CPUState cpu{};
    CPUState* saved = debug_cpu_ptr;
    debug_cpu_ptr = &cpu;
    debug_frame_history_allocate();
    for (int i = 0; i < 3; ++i)
        debug_server_record_frame();
    const std::string before = run("frame_fingerprint");
    EXPECT_NE(member(before, "total"), "0") << before;
    // Arming answers at once with "armed" and leaves the history as it is; the count in the same
    // request gives no entries.
    EXPECT_EQ(run("frame_fingerprint", R"(,"reset_on_load":1,"count":5)"), "{\"id\":7,\"ok\":true,\"armed\":1}\n");
    EXPECT_EQ(run("frame_fingerprint"), before) << "nothing changes before the load";
    // A range whose low end lies above its high end selects nothing and is not an error.
    const std::string empty = run("frame_fingerprint", R"(,"frame_lo":100,"frame_hi":99)");
    EXPECT_NE(empty.find("\"entries\":[]"), std::string::npos) << empty;
    // The load clears the history and uses up the request. One frame and a second load follow, and
    // the total of 1 shows that the second load cleared nothing.
    debug_server_note_savestate_loaded();
    EXPECT_EQ(run("frame_fingerprint"), "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n");
    debug_server_record_frame();
    debug_server_note_savestate_loaded();
    EXPECT_EQ(member(run("frame_fingerprint"), "total"), "1") << "the request was used up by the first load";
    debug_cpu_ptr = saved;
}

TEST(MachineCommands, TheReadsDumpListsTheRecordedReadsOfTheArmedFrame)
{
    // The watched range includes its start and excludes its end. Of the five offsets tried, 0x0F0
    // and 0x200 fall outside, leaving three.
    debug_read_watch_set(0x100, 0x200);
    // Arms the frame that is current now, so the reads that follow belong to it without advancing
    // the counter.
    run("record_frame", ",\"frame\":" + std::to_string(s_frame_count));
    // Each value is the offset plus 1, so a reply that mixed up address and value would not match.
    for (u32 offset : {0x0F0u, 0x100u, 0x180u, 0x1FCu, 0x200u})
        debug_server_trace_ram_read_watch(offset, offset + 1);
    debug_read_watch_set(0, 0);
    const std::string all = run("record_reads_dump");
    EXPECT_EQ(member(all, "total"), "3") << all;
    EXPECT_NE(all.find("{\"i\":0,\"addr\":\"0x00000100\",\"val\":\"0x00000101\""), std::string::npos) << all;
    // The offset skips entries without renumbering them: the one left keeps index 2.
    const std::string skipped = run("record_reads_dump", R"(,"offset":2)");
    EXPECT_EQ(count_of(skipped, "\"i\":"), 1u) << skipped;
    EXPECT_NE(skipped.find("\"i\":2,\"addr\":\"0x000001FC\""), std::string::npos) << skipped;
    const std::string kinds = run("record_frame_dump", R"(,"kind":4,"offset":1)");
    EXPECT_NE(kinds.find("{\"i\":1,\"kind\":\"ramr\",\"addr\":\"0x00000180\""), std::string::npos) << kinds;
    EXPECT_EQ(member(run("record_frame_dump", R"(,"kind":3)"), "entries"), "[") << "no device reads recorded";
}

TEST(PgxpCommands, ToleranceFormsAndTheTextureSettingFollowsGeometry)
{
    struct Case {
        const char* request;
        bool taken;
        float value;
    };
    // The tolerance may be a number or numeric text, including one that starts with a point, and
    // may be negative. Text that is no number is refused, as is a key that sits inside another
    // object.
    const Case cases[] = {
        {R"({"tolerance":"0.5"})", true, 0.5f}, {R"({"tolerance":".25"})", true, 0.25f},
        {R"({"tolerance":0.75})", true, 0.75f}, {R"({"tolerance":-1})", true, -1.0f},
        {R"({"tolerance":"abc"})", false, 0},   {R"({"note":{"tolerance":2}})", false, 0},
    };
    for (const Case& c : cases) {
        // A value outside the table shows whether the function wrote a result. It is looked at
        // only when the argument was taken.
        float v = 99;
        EXPECT_EQ(pgxp_tolerance_argument(c.request, &v), c.taken) << c.request;
        if (c.taken) {
            EXPECT_FLOAT_EQ(v, c.value) << c.request;
        }
    }
    // Both commands show the same tolerance, so a change through one is visible in the other.
    EXPECT_EQ(member(run("pgxp", R"(,"tolerance":"0.5")"), "tolerance"), "0.500");
    EXPECT_EQ(member(run("geom_correction"), "tolerance"), "0.500");

    // Both corrections start off, so the enabled flag below can come only from the requests.
    gte_geometry_correction_set(0);
    gpu_texture_correction_set(0);
    EXPECT_EQ(member(run("pgxp"), "enabled"), "0");
    // The geometry setter alone leaves PGXP's enable behind; the command re-applies the texture setting.
    EXPECT_EQ(member(run("pgxp", R"(,"geometry":1)"), "enabled"), "1");
    EXPECT_EQ(member(run("pgxp", R"(,"geometry":0)"), "enabled"), "0");
    // For culling, 7 counts as on and -1 keeps the present setting, so the second request still
    // reads 1.
    EXPECT_EQ(member(run("pgxp", R"(,"culling":7)"), "culling"), "1");
    EXPECT_EQ(member(run("pgxp", R"(,"culling":-1)"), "culling"), "1");
    pgxp_set_culling(0);
}

TEST(PgxpCommands, TheTriangleBoxNeedsX0AndThePassIsItsLowByte)
{
    const u8* records = nullptr;
    u32 capacity = 0;
    // The ring counts what was ever noted, so the test compares with the total before it instead
    // of expecting an empty ring.
    const u64 before = pgxp_tri_ring(&records, &capacity);
    for (u32 i = 0; i < 3; ++i)
        pgxp_note_triangle_detail(500, 0x80100000 + i, 0x20);
    // The newest record is number total - 1, found at that number modulo the capacity, each record
    // being 80 bytes long.
    const u64 total = pgxp_tri_ring(&records, &capacity);
    ASSERT_EQ(total, before + 3);
    // The newest record as if a checkpoint had been open while it was noted.
    const_cast<u8*>(records)[((total - 1) % capacity) * 80 + 17] = 1;
    // The three notes carry frame 500, which selects them among older records.
    EXPECT_EQ(member(run("pgxp_tri_ring", R"(,"frame":500)"), "count"), "3");
    EXPECT_EQ(member(run("pgxp_tri_ring", R"(,"frame":500,"y0":1)"), "count"), "3") << "no box without x0";
    EXPECT_EQ(member(run("pgxp_tri_ring", R"(,"frame":500,"x0":1)"), "count"), "0") << "vertices at 0 lie outside";
    // The noted vertices lie at 0: a box at x0 = 0 finds them and one at x0 = 1 does not. Giving
    // y0 alone sets no box.
    EXPECT_EQ(member(run("pgxp_tri_ring", R"(,"frame":500,"x0":0)"), "count"), "3");
    // 257 is 0x101, whose low byte is 1, the value written into the newest record above. The other
    // two do not match.
    const std::string pass = run("pgxp_tri_ring", R"(,"frame":500,"pass":257)");
    EXPECT_EQ(member(pass, "count"), "1") << pass;
    EXPECT_NE(pass.find("\"a\":\"0x80100002\""), std::string::npos) << pass;
    const std::string two = run("pgxp_tri_ring", R"(,"frame":500,"count":2)");
    EXPECT_LT(two.find("0x80100001"), two.find("0x80100002")) << "the newest two, oldest first";
    EXPECT_EQ(two.find("0x80100000"), std::string::npos);
}

TEST(PgxpCommands, ShadowWalksStopAtTheirSpacesEnd)
{
    // Ten slots are asked for from 30 but four come back, 30 to 33, because the walk ends with the
    // register space.
    const std::string gpr = run("pgxp_shadow", R"(,"space":"gpr","index":30,"count":10)");
    EXPECT_EQ(count_of(gpr, "\"key\":"), 4u) << gpr;
    // A start beyond the last slot gives an empty list, not an error.
    EXPECT_EQ(run("pgxp_shadow", R"(,"space":"gte","index":32)"), "{\"id\":7,\"ok\":true,\"slots\":[]}\n");
    // The scratchpad's shadow always exists; main RAM's only once the engine was armed.
    const std::string memory = run("pgxp_shadow", R"(,"addr":"0x1F800000","count":3)");
    // The keys advance by 4 bytes, so the third is 0x1F800008.
    EXPECT_EQ(count_of(memory, "\"key\":"), 3u) << memory;
    EXPECT_NE(memory.find("\"key\":\"0x1F800008\""), std::string::npos) << memory;
    EXPECT_EQ(member(run("pgxp_miss_ring", R"(,"count":0)"), "entries"), "[");
}

TEST(HostCommands, LabelsEscapeControlBytesAndSpansNameTheirKinds)
{
    EXPECT_EQ(reply_escape_cut("a\tb", 384, false), "a\\u0009b");
    EXPECT_EQ(reply_escape_cut("say \"hi\"\\", 384, false), "say \\\"hi\\\"\\\\");
    EXPECT_EQ(reply_escape_cut(std::string(400, 'x').c_str(), 384, false).size(), 384u);
    EXPECT_EQ(reply_escape_cut((std::string(383, 'x') + "\t").c_str(), 384, false), std::string(383, 'x'))
        << "an escape that would pass the limit ends the label";
    // Spans recorded earlier stay in the ring, so the request starts from the total at this point
    // and sees the two noted here.
    const u64 first = host_span_total();
    host_span_record(HOST_SPAN_AUTOCAPTURE_TICK, host_clock_us(), 120, 0);
    host_span_record(HOST_SPAN_PROVIDER_POLL, host_clock_us(), 80, 5);
    const std::string spans = run("host_span_ring", ",\"from\":" + std::to_string(first));
    EXPECT_NE(spans.find(",\"autocapture_tick\","), std::string::npos) << spans;
    EXPECT_NE(spans.find(",\"provider_poll\","), std::string::npos) << spans;
    // The list opens one bracket and each span is an array with one more, which makes three.
    EXPECT_EQ(count_of(spans, "["), 3u) << "the list and two spans";
    EXPECT_NE(run("host_span_ring", ",\"from\":" + std::to_string(first + 5)).find("\"events\":[]"), std::string::npos);
    for (u32 f = 0; f < 3; ++f)
        host_frame_stamp(f, 1, 2);
    const std::string stamps = run("frame_wall_ring", R"(,"n":3)");
    EXPECT_EQ(member(stamps, "stride"), "6");
    // The 5 skips the text "f":[ itself, so the commas counted next are those after the bracket.
    const std::string list = stamps.substr(stamps.find("\"f\":[") + 5);
    // Three stamps of six numbers are 18 values with 17 commas between them. The stride tells the
    // client where each stamp starts.
    EXPECT_EQ(count_of(list, ","), 17u) << "three stamps of six numbers, flat: " << stamps;
    // In this process the profiler reports itself as unsupported, so the whole reply is fixed and
    // can be compared exactly.
    const std::string profile = run("host_profile", R"(,"top":1000)");
    EXPECT_EQ(profile, "{\"id\":7,\"ok\":true,\"supported\":0,\"seq\":0,\"image_base\":\"0x0\",\"samples\":0,"
                       "\"unbinned\":0,\"top\":[],\"modules\":[]}\n");
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

// What the input commands queued since the last call, drained from the program's event queue.
std::vector<SDL_Event> queued_events()
{
    std::vector<SDL_Event> events;
    // Collects what the system has pending first, so the loop below empties the queue completely.
    SDL_PumpEvents();
    SDL_Event e;
    // Takes events off one at a time and keeps the keyboard, button and mouse kinds. Others, such
    // as device notices, are removed but not returned, so the tests can count exactly.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_CONTROLLERBUTTONDOWN ||
            e.type == SDL_CONTROLLERBUTTONUP || e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN ||
            e.type == SDL_MOUSEBUTTONUP || e.type == SDL_MOUSEWHEEL)
            events.push_back(e);
    return events;
}

// Starts the SDL event subsystem for each test and empties the queue, so that the first command is
// not credited with events left from start-up.
class InputCommands : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        queued_events();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }
};

TEST_F(InputCommands, KeysTapOrPressAndAnUnknownNameQueuesNothing)
{
    // Without "down" a key is tapped: one request queues the press and then the release.
    EXPECT_EQ(run("host_key", R"(,"name":"Return")"), "{\"id\":7,\"ok\":true}\n");
    std::vector<SDL_Event> tap = queued_events();
    ASSERT_EQ(tap.size(), 2u);
    EXPECT_EQ(tap[0].type, SDL_KEYDOWN);
    EXPECT_EQ(tap[1].type, SDL_KEYUP);
    EXPECT_EQ(tap[0].key.keysym.scancode, SDL_SCANCODE_RETURN);
    // With "down" given, one event is queued. A 2 counts as pressed here, unlike in the strict
    // switches.
    EXPECT_EQ(run("host_key", R"(,"name":"Return","down":2)"), "{\"id\":7,\"ok\":true}\n");
    tap = queued_events();
    ASSERT_EQ(tap.size(), 1u) << "a press alone";
    EXPECT_EQ(tap[0].type, SDL_KEYDOWN);
    // The refusal must also leave the queue empty, since a half-done request would reach the
    // program as input.
    EXPECT_EQ(run("host_key", R"(,"name":"NoSuchKey")"), "{\"id\":7,\"ok\":false}\n");
    EXPECT_TRUE(queued_events().empty());
    EXPECT_EQ(run("host_button", R"(,"name":"a","down":1)"), "{\"id\":7,\"ok\":true}\n");
    const std::vector<SDL_Event> button = queued_events();
    ASSERT_EQ(button.size(), 1u);
    EXPECT_EQ(button[0].type, SDL_CONTROLLERBUTTONDOWN);
    EXPECT_EQ(button[0].cbutton.button, SDL_CONTROLLER_BUTTON_A);
}

TEST_F(InputCommands, TheWheelReplacesTheClick)
{
    // The pointer moves first in both forms. With a wheel value one wheel event follows and no
    // button events; without it a press and a release follow, three events in all.
    EXPECT_EQ(run("host_mouse", R"(,"x":10,"y":20,"wheel":-3)"), "{\"id\":7,\"ok\":true}\n");
    const std::vector<SDL_Event> wheel = queued_events();
    ASSERT_EQ(wheel.size(), 2u);
    EXPECT_EQ(wheel[0].type, SDL_MOUSEMOTION);
    EXPECT_EQ(wheel[1].type, SDL_MOUSEWHEEL);
    EXPECT_EQ(wheel[1].wheel.y, -3);
    run("host_mouse", R"(,"x":10,"y":20)");
    const std::vector<SDL_Event> click = queued_events();
    ASSERT_EQ(click.size(), 3u);
    EXPECT_EQ(click[1].type, SDL_MOUSEBUTTONDOWN);
    EXPECT_EQ(click[2].type, SDL_MOUSEBUTTONUP);
}

TEST(HostPause, EightReasonsAtMostAndPopsReturnToZero)
{
    // A pop at depth 0 succeeds and stays at 0, so the depth cannot go negative.
    EXPECT_EQ(run("host_pause", R"(,"on":0)"), "{\"id\":7,\"ok\":true,\"depth\":0}\n");
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(run("host_pause", R"(,"on":1)"), "{\"id\":7,\"ok\":true,\"depth\":" + std::to_string(i) + "}\n");
    // The ninth push is refused with the depth kept at 8, so eight pops are enough to get back to
    // 0.
    EXPECT_EQ(run("host_pause", R"(,"on":1)"), "{\"id\":7,\"ok\":false,\"depth\":8}\n");
    EXPECT_EQ(run("host_pause", R"(,"on":5)"), "{\"id\":7,\"ok\":true,\"depth\":8}\n") << "other values change nothing";
    // Eight pops from 8 go down to 0, which also leaves the pause as this test found it.
    for (int i = 7; i >= 0; --i)
        EXPECT_EQ(run("host_pause", R"(,"on":0)"), "{\"id\":7,\"ok\":true,\"depth\":" + std::to_string(i) + "}\n");
}

TEST(DebugKey, TheMappedKeysReachTheToggleWhichIsNotBuilt)
{
    // Mapped and unmapped keys both answer ok false. The state text tells them apart: a mapped key
    // reports the tools as unavailable and an unmapped one gives an empty text.
    for (const char* key : {"5", "0", "110", "112"})
        EXPECT_EQ(run("debug_key", std::string(",\"key\":") + key),
                  "{\"id\":7,\"ok\":false,\"state\":\"unavailable (debug tools not built)\"}\n")
            << key;
    for (const char* key : {"20", "-1", "113"})
        EXPECT_EQ(run("debug_key", std::string(",\"key\":") + key), "{\"id\":7,\"ok\":false,\"state\":\"\"}\n") << key;
    // The provider depends on the process, so just the start of the reply is compared.
    EXPECT_EQ(run("menu_host").rfind("{\"id\":7,\"ok\":true,\"provider\":", 0), 0u) << run("menu_host");
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

TEST(PresentCommands, AspectsAreCheckedAndTheSquashIsReduced)
{
    struct Case {
        const char* args;
        const char* reply;  // the reply after the id
        u32 num, den;       // the squash afterwards (0: not looked at)
    };
    // The squash is 4:3 over the aspect, reduced: for 16:9 that is 36/48 = 3/4. The two refused
    // rows expect 3/4 again, because a refused request must keep the last setting.
    const Case cases[] = {
        {R"(,"num":4,"den":3)", R"("ok":true,"num":4,"den":3})", 1, 1},
        {R"(,"num":16,"den":9)", R"("ok":true,"num":16,"den":9})", 3, 4},
        {R"(,"num":16)", R"x("ok":false,"error":"need num>0 den>0 (4 3 = squash off)"})x", 3, 4},
        {R"(,"num":0,"den":3)", R"x("ok":false,"error":"need num>0 den>0 (4 3 = squash off)"})x", 3, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run("ws_aspect", c.args), std::string("{\"id\":7,") + c.reply + "\n") << c.args;
        u32 num = 0, den = 0;
        gte_ws_squeeze(&num, &den);
        EXPECT_EQ(num, c.num) << c.args;
        EXPECT_EQ(den, c.den) << c.args;
    }
    // Takes the 16:9 squash away again before the next command is tried.
    gte_set_display_aspect(4, 3);
    const std::string refused =
        "{\"id\":7,\"ok\":false,\"error\":\"invalid display aspect (4:3 or wider, terms 1..99)\"}\n";
    // 5:4 is narrower than 4:3 and is refused like a request without terms. 0:0 passes below
    // because it comes with the adaptive switch.
    EXPECT_EQ(run("display_aspect", R"(,"num":5,"den":4)"), refused);
    EXPECT_EQ(run("display_aspect"), refused);
    EXPECT_EQ(run("display_aspect", R"(,"num":0,"den":0,"adaptive":1)"),
              "{\"id\":7,\"ok\":true,\"num\":0,\"den\":0,\"adaptive\":1}\n");
    // One message covers both causes. 63 and 16385 are just outside the size limits, while 640 x
    // 480 is within them and fails for want of a window.
    const std::string no_window = "{\"id\":7,\"ok\":false,\"error\":\"need a window and 64<=w,h<=16384\"}\n";
    for (const char* args : {R"(,"w":63,"h":480)", R"(,"w":640,"h":16385)", R"(,"w":640,"h":480)"})
        EXPECT_EQ(run("window_size", args), no_window) << args << " (this process has no window)";
}

TEST(PresentCommands, ScanlinesKeepWhatIsOutOfRange)
{
    // A known start: scanlines off at 25 percent. The first two requests must report exactly this,
    // since 101 and -1 are out of range.
    psx_video_set_scanlines(0, 0.25f);
    EXPECT_EQ(run("scanline", R"(,"pct":101)"), "{\"id\":7,\"ok\":true,\"scanlines\":0,\"strength_pct\":25}\n");
    EXPECT_EQ(run("scanline", R"(,"pct":-1,"on":-1)"), "{\"id\":7,\"ok\":true,\"scanlines\":0,\"strength_pct\":25}\n");
    // Any positive switch value reads back as 1. Switching off in the next request keeps the
    // strength at 60.
    EXPECT_EQ(run("scanline", R"(,"on":7,"pct":60)"), "{\"id\":7,\"ok\":true,\"scanlines\":1,\"strength_pct\":60}\n");
    EXPECT_EQ(run("scanline", R"(,"on":0)"), "{\"id\":7,\"ok\":true,\"scanlines\":0,\"strength_pct\":60}\n");
    const std::string perf = run("perf", R"(,"window_ms":0)");
    EXPECT_EQ(perf.rfind("{\"id\":7,\"ok\":true,\"valid\":", 0), 0u) << perf;
    EXPECT_NE(perf.find("\"measurement\":\"host_api_completion\""), std::string::npos) << perf;
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

TEST(CaptureMark, OneMarkUntilReleasedAndTheOpIsExact)
{
    // Releases a mark that an earlier test may have left, since a second mark would keep that one.
    debug_server_capture_release();
    const std::string bad = "{\"id\":7,\"ok\":false,\"error\":\"op must be status|mark|release\"}\n";
    // The operation is matched with its case, so "Mark" is refused. No operation at all means
    // status.
    EXPECT_EQ(run("capture_mark", R"(,"op":"Mark")"), bad);
    const std::string status = run("capture_mark");
    EXPECT_EQ(member(status, "frozen"), "0") << status;
    EXPECT_NE(status.find("\"gp0_ring\":[0,0]"), std::string::npos) << status;
    const u64 saved = s_frame_count;
    // The frame number is moved by hand between the two marks, which shows that the second keeps
    // frame 40 rather than taking 41.
    s_frame_count = 40;
    const std::string first = run("capture_mark", R"(,"op":"mark")");
    s_frame_count = 41;
    const std::string second = run("capture_mark", R"(,"op":"mark")");
    EXPECT_EQ(member(first, "frozen"), "1") << first;
    EXPECT_EQ(member(first, "mark_frame"), "40");
    EXPECT_EQ(member(second, "mark_frame"), "40") << "a second mark keeps the first";
    EXPECT_EQ(member(second, "count"), member(first, "count"));
    // The picture names are built from the marked frame, so the reply tells the client which files
    // belong to the mark.
    EXPECT_EQ(member(first, "wide_path"), "\"capture_mark_40_wide.png\"");
    // Releasing also unfreezes the ring of presented images, and a later mark can take a new
    // frame.
    EXPECT_EQ(member(run("capture_mark", R"(,"op":"release")"), "frozen"), "0");
    EXPECT_EQ(present_image_ring_frozen(), 0);
    s_frame_count = 42;
    EXPECT_EQ(member(run("capture_mark", R"(,"op":"mark")"), "mark_frame"), "42") << "a new mark after the release";
    debug_server_capture_release();
    s_frame_count = saved;
}

TEST(PresentedImages, TheRingAnswersWhatItHoldsAndNamesStayInTheDebugFolder)
{
    const std::string need = "{\"id\":7,\"ok\":false,\"error\":\"need frame or sequence and path\"}\n";
    // A frame and a sequence of -1 count as not given, so the path alone is not enough, and
    // neither is a frame without a path.
    EXPECT_EQ(run("present_image_ring_get", R"(,"frame":-1,"sequence":-1,"path":"a.png")"), need);
    EXPECT_EQ(run("present_image_ring_get", R"(,"frame":3)"), need);
    // Names that contain a folder are refused before the ring is searched: the reply is "bad
    // path", not the one for a missing image.
    for (const char* name : {"../x.png", "/tmp/x.png", "sub/x.png"})
        EXPECT_EQ(run("present_image_ring_get", std::string(R"(,"frame":3,"path":")") + name + "\""),
                  "{\"id\":7,\"ok\":false,\"error\":\"bad path\"}\n")
            << name;
    present_image_ring_keep_history(0);
    // Asking for the statistics is itself what opens the ring; the flag is 1 straight after this
    // request.
    EXPECT_EQ(run("present_image_ring_stats"), "{\"id\":7,\"ok\":true,\"oldest\":0,\"newest\":0,\"count\":0,"
                                               "\"oldest_sequence\":0,\"newest_sequence\":0,\"frozen\":0,"
                                               "\"capacity\":600,\"height\":120}\n");
    EXPECT_EQ(g_present_image_ring_open, 1) << "a client that asks for pictures has the presents read them back";
    present_image_ring_keep_history(0);
    EXPECT_EQ(run("render_thread").rfind("{\"id\":7,\"ok\":true,\"", 0), 0u);
    EXPECT_EQ(run("resident_status"), "{\"id\":7,\"ok\":true,\"packs\":[]}\n");
    // A count of 0 is refused, while a negative low frame in the next request is accepted and
    // gives an empty list.
    EXPECT_EQ(run("resident_events", R"(,"count":0)"),
              "{\"id\":7,\"ok\":false,\"error\":\"count must be positive\"}\n");
    EXPECT_EQ(run("resident_events", R"(,"frame_lo":-4)"),
              "{\"id\":7,\"ok\":true,\"total\":0,\"capacity\":8192,\"entries\":[]}\n")
        << "the getter's members sit beside id and ok";
    EXPECT_EQ(run("netplay_status"),
              "{\"id\":7,\"ok\":true,\"active\":0,\"host\":0,\"rollback\":0,\"architecture\":\"off\",\"max_players\":0,"
              "\"players\":0,\"tick\":0,\"resolved_through\":0,\"stall\":\"off\",\"remote_lead\":0,\"desync\":0,"
              "\"desync_tick\":0,\"local_hash\":0,\"remote_hash\":0}\n");
}

// A held thumbnail goes into the debug folder as a PNG of the ring's size with the ring's pixels; by
// sequence when one is given, by frame otherwise; a frame the ring no longer holds is refused.
TEST(PresentedImages, AHeldThumbnailIsWrittenAsAPngOfItsSize)
{
    ScopedEnv env("PSX_PRESENT_IMAGE_RING", nullptr);
    // Starts the ring afresh, so the two pictures pushed below get sequences 1 and 2, which the
    // table relies on.
    present_image_ring_reset();
    TempDir writable;
    debug_output_set_folder(writable.path().c_str());
    // Two 640 x 480 pictures (thumbnails of 160 x 120): a gradient and a plain blue one.
    std::vector<u32> gradient(640 * 480), blue(640 * 480, 0xFF0000FFu);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            gradient[static_cast<size_t>(y) * 640 + x] =
                0xFF000000u | static_cast<u32>(x * 255 / 639) << 16 | static_cast<u32>(y * 255 / 479) << 8 | 0x40u;
    // The last argument is the row stride; with 640 pixels to a row the pictures have no padding.
    present_image_ring_push_argb(30, gradient.data(), 640, 480, 640);
    present_image_ring_push_argb(31, blue.data(), 640, 480, 640);
    // When both are given the sequence wins: frame 30 with sequence 2 answers frame 31. A lookup
    // by frame alone reports sequence -1.
    const struct {
        const char* lookup;
        const char* name;
        const char* reply;
        u32 sequence;  // the thumbnail the file must hold
    } cases[] = {
        {R"(,"frame":30)", "by_frame.png",
         "{\"id\":7,\"ok\":true,\"frame\":30,\"sequence\":-1,\"width\":160,\"height\":120}\n", 1},
        {R"(,"sequence":2)", "by_sequence.png",
         "{\"id\":7,\"ok\":true,\"frame\":31,\"sequence\":2,\"width\":160,\"height\":120}\n", 2},
        {R"(,"frame":30,"sequence":2)", "both.png",
         "{\"id\":7,\"ok\":true,\"frame\":31,\"sequence\":2,\"width\":160,\"height\":120}\n", 2},
    };
    for (const auto& c : cases) {
        const std::string args = std::string(c.lookup) + ",\"path\":\"" + c.name + "\"";
        ASSERT_EQ(run("present_image_ring_get", args), c.reply) << args;
        const std::string file = writable.file(std::string("debug/") + c.name);
        int w = 0, h = 0, n = 0;
        u8* png = stbi_load(file.c_str(), &w, &h, &n, 3);
        ASSERT_NE(png, nullptr) << file;
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, kPresentImageRingHeight);
        const std::vector<u8> decoded(png, png + static_cast<size_t>(w) * h * 3);
        stbi_image_free(png);
        // Compares the file with the ring's own thumbnail, chosen by sequence, so the right size
        // alone is not enough to pass.
        EXPECT_EQ(decoded, present_ring_thumbnail(c.sequence)) << args << ": the file holds the thumbnail's pixels";
    }
    // Frame 29 was never pushed after the reset. The lookup comes before the file is opened, so no
    // empty picture is left behind.
    EXPECT_EQ(run("present_image_ring_get", R"(,"frame":29,"path":"old.png")"),
              "{\"id\":7,\"ok\":false,\"error\":\"image not in presented-image ring\"}\n");
    EXPECT_FALSE(std::filesystem::exists(writable.file("debug/old.png"))) << "nothing written for a missing image";
    // The folder and the ring outlive this test, so both are reset before the next one.
    debug_output_set_folder(nullptr);
    present_image_ring_reset();
}

// The resident packs' status as a test getter gives it: a list of a chosen length, written only into a
// buffer that holds it and its NUL, with every size the command offered kept.
bool s_status_test = false;
// The length of the status text without its NUL. It must be at least 4, because the text always
// has two brackets and two quotes.
size_t s_status_length = 0;
// The capacities offered since the last clear, in the order the command tried them.
std::vector<u32> s_status_offers;

// Brackets and quotes take 4 characters, so the result is exactly s_status_length long: a length
// of 4 gives one empty name.
std::string test_status() { return "[\"" + std::string(s_status_length - 4, 'p') + "\"]"; }

}  // namespace KV_TEST_FILE

// With the linker's --wrap option, calls to the getter go to the __wrap_ function and the __real_
// name reaches the original. Both need C linkage for the names to match.
extern "C" int __real_psx_resident_status_json(char* buffer, u32 capacity);
extern "C" int __wrap_psx_resident_status_json(char* buffer, u32 capacity)
{
    using namespace KV_TEST_FILE;
    // Outside the resident status test the real getter answers, so the other tests see the
    // program's own status.
    if (!s_status_test)
        return __real_psx_resident_status_json(buffer, capacity);
    // Noted before the fit check, so the sizes that were too small are counted as well.
    s_status_offers.push_back(capacity);
    // The NUL needs its own byte: a text of 4095 fits a buffer of 4096 and one of 4096 does not.
    if (s_status_length + 1 > capacity)
        return 0;
    const std::string text = test_status();
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

namespace KV_TEST_FILE {

// A long status is asked for again in buffers four times larger, from 4 KiB up to 4 MiB, and sent whole.
TEST(ResidentStatus, BuffersGrowFrom4KiBTo4MiBUntilTheStatusFits)
{
    constexpr u32 KiB = 1024, MiB = 1024 * 1024;
    const std::vector<u32> all = {4 * KiB, 16 * KiB, 64 * KiB, 256 * KiB, 1 * MiB, 4 * MiB};
    // Each length sits at a step. 300 KiB passes 256 KiB and needs the fifth size, 1 MiB. 4 MiB
    // less one byte just fits the last buffer, and a full 4 MiB tries all six and fails.
    const struct {
        size_t length;
        size_t offers;  // how many of the sizes were tried
        bool fits;
    } cases[] = {
        {4, 1, true},       {4 * KiB - 1, 1, true},  // with its NUL exactly 4 KiB
        {4 * KiB, 2, true}, {300 * KiB, 5, true},   {4 * MiB - 1, 6, true}, {4 * MiB, 6, false},
    };
    s_status_test = true;
    for (const auto& c : cases) {
        s_status_length = c.length;
        s_status_offers.clear();
        const std::string reply = run("resident_status");
        // The first `offers` sizes must have been tried in order, none skipped and none after the
        // one that fits.
        EXPECT_EQ(s_status_offers, std::vector<u32>(all.begin(), all.begin() + c.offers)) << c.length;
        // Compared as a bool because EXPECT_EQ would print both texts on failure, up to 4 MiB
        // each. The message shows the first 80 bytes and the size instead.
        if (c.fits)
            EXPECT_TRUE(reply == "{\"id\":7,\"ok\":true,\"packs\":" + test_status() + "}\n")
                << c.length << ": " << reply.substr(0, 80) << " (" << reply.size() << " bytes)";
        else
            EXPECT_EQ(reply, "{\"id\":7,\"ok\":false,\"error\":\"resident status too large\"}\n") << c.length;
    }
    // The wrapper goes back to the real getter before the last check, which confirms it.
    s_status_test = false;
    EXPECT_EQ(run("resident_status"), "{\"id\":7,\"ok\":true,\"packs\":[]}\n") << "the real getter again";
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

// Echoes its argument among the characters that need care in JSON: quotes, carriage return, line
// feed and tab. The 3 it returns must appear as "result".
int mod_command_reply(const char* argument, char* reply, u32 size)
{
    std::snprintf(reply, size, "say \"%s\"\r\nnext\tline", argument);
    return 3;
}

TEST(ModCommands, RepliesAreEscapedAndUnknownNamesRefused)
{
    ASSERT_EQ(psx_mod_register_command("test_echo", mod_command_reply), 1);
    // Shows the whole path: the argument reaches the registered function, its text comes back with
    // the quotes and the line feed escaped, and its return value stands beside it.
    EXPECT_EQ(run("mod_cmd", R"(,"name":"test_echo","args":"hi")"),
              "{\"id\":7,\"ok\":true,\"result\":3,\"reply\":\"say \\\"hi\\\"\\nnextline\"}\n")
        << "quote and line feed escaped, carriage return and tab dropped";
    EXPECT_EQ(run("mod_cmd", R"(,"name":"test_echo")"),
              "{\"id\":7,\"ok\":true,\"result\":3,\"reply\":\"say \\\"\\\"\\nnextline\"}\n")
        << "no args: an empty text";
    EXPECT_EQ(run("mod_cmd", R"(,"name":"no_such")"), "{\"id\":7,\"ok\":false,\"error\":\"unknown mod command\"}\n");
    EXPECT_EQ(run("mod_cmd"), "{\"id\":7,\"ok\":false,\"error\":\"name required\"}\n");
}

TEST(ModCommands, CountersListAtMost128)
{
    // The names are complete before the first counter is added, so no later push_back can move the
    // strings while the counters are in use.
    static std::vector<std::string> names;
    // 130 names are two more than the list holds. Each ends in a quote and a control byte, to test
    // the escaping at the same time.
    for (int i = 0; i < 130; ++i)
        names.push_back("test_counter_" + std::to_string(i) + "\"\x01");
    const u64 vblanks = g_mod_vblanks;
    // Counters note the VBlank of their last addition. A fixed 77 makes that visible, and the real
    // value is put back right after.
    g_mod_vblanks = 77;
    for (const std::string& n : names)
        psx_mod_counter_add(n.c_str(), 2);
    g_mod_vblanks = vblanks;
    const std::string reply = run("mod_counters");
    EXPECT_EQ(count_of(reply, "{\"name\":"), 128u) << reply.substr(0, 300);
    EXPECT_NE(reply.find("{\"name\":\"test_counter_0\\\"\",\"count\":2,\"last_frame\":77}"), std::string::npos)
        << "a quote escaped, a control byte dropped, the VBlank of its last addition: " << reply.substr(0, 300);
    // The additions that found no room are reported instead of being lost silently.
    EXPECT_NE(member(reply, "overflow"), "0");
}

TEST(WidescreenCommands, MarginHudModeAndConeSites)
{
    EXPECT_EQ(run("ws_margin", R"(,"value":-2)"),
              "{\"id\":7,\"ok\":false,\"error\":\"missing value (>=0 to force, -1 to clear)\"}\n");
    // A missing value gets the same refusal as -2. -1 is a real request, which clears the
    // override, so it cannot stand for "not given".
    EXPECT_EQ(run("ws_margin"), run("ws_margin", R"(,"value":-2)"));
    EXPECT_EQ(member(run("ws_margin", R"(,"value":-1)"), "override"), "-1");
    EXPECT_EQ(member(run("ws_margin", R"(,"value":12)"), "override"), "12");
    // Clears the forced margin of 12 so that later tests use the computed one.
    run("ws_margin", R"(,"value":-1)");
    // A 5 is stored as 1, while a negative value is refused as missing.
    EXPECT_EQ(run("ws_hud_mode", R"(,"tag_rects":5)"), "{\"id\":7,\"ok\":true,\"tag_rects\":1}\n");
    EXPECT_EQ(run("ws_hud_mode", R"(,"tag_rects":-1)"),
              "{\"id\":7,\"ok\":false,\"error\":\"missing tag_rects (0|1)\"}\n");
    run("ws_hud_mode", R"(,"tag_rects":0)");
    const u32 site = 0x80012340;
    // Configures one site through a pointer to a local and removes it further down, before the
    // local goes away.
    gpu_ws_set_aspect_cone(&site, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr, 0, 0, 0,
                           nullptr, nullptr, nullptr);
    // The KSEG1 address A0012340 finds the site set as 0x80012340 and the reply shows the
    // configured form. The next word, 80012344, is not a match.
    const std::string found = run("ws_aspect_cone_site", R"(,"address":"A0012340")");
    EXPECT_EQ(member(found, "address"), "\"0x80012340\"") << found;
    EXPECT_EQ(run("ws_aspect_cone_site", R"(,"address":"80012344")"),
              "{\"id\":7,\"ok\":false,\"error\":\"aspect-cone site not configured\"}\n");
    EXPECT_EQ(run("ws_aspect_cone_site"), "{\"id\":7,\"ok\":false,\"error\":\"missing address\"}\n");
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0,
                           0, nullptr, nullptr, nullptr);
    const std::string tags = run("ws_tag_stats");
    EXPECT_NE(tags.find("\"world_roles\":{\"tag_calls\":0,\"tag_rejected\":0,\"hit\":0,\"stale\":0,"),
              std::string::npos)
        << tags;
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

TEST(WidescreenTuning, BackdropMarginNamesAndTheDebugGate)
{
    struct Case {
        const char* m;
        const char* reply;
    };
    // Each margin comes back with the name of its mode. The second row expects the -2 that the
    // first row has just set, so the two belong together in this order.
    const Case cases[] = {
        {"-2", R"("margin":-2,"mode":"adaptive")"},  {"-123456789", R"("margin":-2,"mode":"adaptive")"},
        {"-1", R"("margin":-1,"mode":"whole-row")"}, {"0", R"("margin":0,"mode":"off")"},
        {"3", R"("margin":3,"mode":"widen-cols")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run("ws_backdrop_margin", std::string(",\"m\":") + c.m),
                  std::string("{\"id\":7,\"ok\":true,") + c.reply + "}\n")
            << c.m;
    // Stretch and phase mode start at 0, so that the values checked below can come only from the
    // gate command.
    g_ws_bd_margin = 0;
    g_ws_bd_stretch_on = 0;
    g_ws_bd_phase_mode = 0;
    // The bounds lose their segment bits: "0x80010000" becomes 00010000, and the bare decimal
    // 2147549440, which is 0x80010100, becomes 00010100. The palette value keeps its low 16 bits,
    // 1FFFF giving ffff.
    const std::string gate = run("ws_dbg_stretch", R"(,"mode":0,"lo":"0x80010000","hi":2147549440,"clut":"1FFFF")");
    EXPECT_NE(gate.find(R"("mode":0,"on":1,)"), std::string::npos) << "the gate switches the stretch on: " << gate;
    EXPECT_EQ(g_ws_bd_phase_mode, 1);
    EXPECT_EQ(g_dbg_lo, 0x00010000u);
    EXPECT_EQ(g_dbg_hi, 0x00010100u) << "a bare decimal keeps its value";
    EXPECT_NE(gate.find(R"("lo":"00010000","hi":"00010100","clut":"ffff")"), std::string::npos) << gate;
    // Clears the gate and sets the stretch switch and the phase mode for the tests that follow.
    g_dbg_mode = 0;
    g_dbg_lo = g_dbg_hi = g_dbg_clut = 0;
    g_ws_bd_stretch_on = 1;
    g_ws_bd_phase_mode = 0;
}

TEST(WidescreenTuning, TheDomeStoresItsRatioAndTheReplyTheRequest)
{
    u32 num = 0, den = 0;
    // Without arguments the dome is switched on at 16:9. The stored ratio is that aspect over 4:3,
    // not reduced: 16 * 3 = 48 over 9 * 4 = 36.
    EXPECT_EQ(run("ws_dome"), "{\"id\":7,\"ok\":true,\"on\":1,\"num\":16,\"den\":9}\n");
    EXPECT_EQ(gte_ws_dome_expand(&num, &den), 1);
    EXPECT_EQ(num, 48u);
    EXPECT_EQ(den, 36u);
    // The reply repeats the 4:3 that was asked for, while the stored ratio for it is 1 over 1, no
    // expansion.
    EXPECT_EQ(run("ws_dome", R"(,"num":4,"den":3)"), "{\"id\":7,\"ok\":true,\"on\":1,\"num\":4,\"den\":3}\n");
    gte_ws_dome_expand(&num, &den);
    EXPECT_EQ(num, 1u);
    EXPECT_EQ(den, 1u);
    run("ws_dome", R"(,"on":0)");
    EXPECT_EQ(member(run("ws_far_threshold", R"(,"t":-123456789)"), "threshold"),
              std::to_string(gte_ws_get_far_threshold()));
    EXPECT_EQ(member(run("ws_far_threshold", R"(,"t":900)"), "threshold"), "900");
    EXPECT_EQ(run("ws_dome_probe", R"(,"on":1)"), "{\"id\":7,\"ok\":true,\"n\":0,\"funcs\":[]}\n");
    // The probe was switched on by the request above and is turned off here.
    gte_dome_probe(0, -1);
}

// The reply shows the tables and the switch as they stood; only then does "reset" clear the tables (not
// the three running counters) and "exact" switch exact-sign NCLIP.
TEST(WidescreenTuning, NclipStatsReportTheTablesBeforeResettingAndSwitching)
{
    // The tables are emptied and the exact sign is switched on first, so that the rows and the
    // flag in the reply are known.
    gte_nclip_stats_reset();
    gte_nclip_exact_set_enabled(1);
    // No precise record stands behind these results: each call counts a use without a usable sign.
    gte_nclip_exact_sign(5, 0x80012340);
    gte_nclip_exact_sign(-5, 0x80012340);
    // A second site gives the table two rows. The first site was called twice, so its row starts
    // with 2 uses and this one with 1.
    gte_nclip_exact_sign(0, 0x801C9000);
    u64 hits = 0, fallbacks = 0, disagreements = 0;
    // Read after the three calls, because the expected reply contains the running counters as they
    // stand then.
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    const std::string frame = std::to_string(static_cast<u32>(s_frame_count));

    // Reset and switch travel in the same request as the report, so the reply must still show
    // exact 1 and both sites.
    const std::string first = run("nclip_stats", R"(,"reset":1,"exact":0)");
    EXPECT_EQ(first.rfind("{\"id\":7,\"ok\":true,\"enabled\":" + std::to_string(gpu_ws_precise_nclip_enabled()) +
                              ",\"exact\":1,\"hits\":" + std::to_string(hits) +
                              ",\"fallbacks\":" + std::to_string(fallbacks) +
                              ",\"disagreements\":" + std::to_string(disagreements) + ",\"funcs\":[],\"sites\":[",
                          0),
              0u)
        << first;
    EXPECT_NE(first.find("[\"0x80012340\",2,0,2," + frame + "]"), std::string::npos) << first;
    EXPECT_NE(first.find("[\"0x801C9000\",1,0,1," + frame + "]"), std::string::npos) << first;
    EXPECT_EQ(count_of(first, "[\"0x"), 2u) << first;
    EXPECT_EQ(gte_nclip_exact_enabled(), 0) << "switched after the reply";

    // The -1 leaves the switch alone, so this request only looks at what the first one did: tables
    // empty, exact 0, counters unchanged.
    const std::string second = run("nclip_stats", R"(,"exact":-1)");
    EXPECT_NE(second.find("\"exact\":0,\"hits\":" + std::to_string(hits) + ","), std::string::npos)
        << "the running counters survive a reset: " << second;
    EXPECT_NE(second.find("\"funcs\":[],\"sites\":[]}\n"), std::string::npos) << "the tables start fresh: " << second;
    EXPECT_EQ(gte_nclip_exact_enabled(), 0) << "a negative exact switches nothing";
    gte_nclip_exact_set_enabled(1);
}

TEST(WidescreenTuning, CensusDumpsStayInTheirFolder)
{
    // "dump" is not a known action, and without a range the request is refused.
    EXPECT_EQ(run("ws_census", R"(,"action":"dump")"),
              "{\"id\":7,\"ok\":false,\"error\":\"missing start/end (or action on|off)\"}\n");
    EXPECT_EQ(member(run("ws_census", R"(,"start":0,"end":5)"), "rows"), "0") << "no census was ever taken";
    EXPECT_EQ(run("ws_census", R"(,"start":0,"end":5,"out":"../x")"),
              "{\"id\":7,\"ok\":false,\"error\":\"bad path\"}\n");
    EXPECT_EQ(member(run("ws_census", R"(,"action":"on")"), "on"), "1");
    // The sequence may already have moved in this process, so two new records are checked as a
    // difference.
    const u64 before = gpu_ws_census_seq();
    ws_census_record(0x20);
    ws_census_record(0x64);
    ASSERT_EQ(gpu_ws_census_seq(), before + 2);
    // Switching the census off keeps its records, and the dump below still finds both.
    EXPECT_EQ(member(run("ws_census", R"(,"action":"off")"), "on"), "0");
    TempDir dir;
    // Dumps go to this folder's "diagnostics" subfolder. The setting is process-wide and is
    // cleared right after the request.
    gpu_ws_census_set_folder(dir.path().c_str());
    const std::string dumped = run("ws_census", R"(,"start":0,"end":2147483647,"out":"census.csv")");
    gpu_ws_census_set_folder("");
    EXPECT_EQ(member(dumped, "rows"), "2") << dumped;
    const std::string csv = test_read_file(dir.file("diagnostics/census.csv"));
    EXPECT_EQ(csv.rfind("frame,src_addr,", 0), 0u) << csv;
    // Three line ends are one header and two records, the same two that "rows" reports.
    EXPECT_EQ(count_of(csv, "\n"), 3u) << "the header and the two records: " << csv;
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

TEST(WidescreenTuning, StretchSettingsAndTheRingsAnswerAsMembers)
{
    // The first reply is the reference for the second, whatever the settings are at this point.
    const std::string before = run("ws_backdrop_stretch");
    EXPECT_EQ(run("ws_backdrop_stretch"), before) << "no arguments change nothing";
    const std::string set = run("ws_backdrop_stretch", R"(,"on":0,"pct":40,"thresh":8,"mode":1)");
    EXPECT_EQ(set.rfind("{\"id\":7,\"ok\":true,\"on\":0,\"pct\":40,\"thresh\":8,\"mode\":1,\"dbg\":{\"applied\":", 0),
              0u)
        << set;
    // The request changed four shared settings, which are set again here before the rings are
    // read.
    g_ws_bd_stretch_on = 1;
    g_ws_bd_stretch_pct = 0;
    g_ws_bd_phase_thresh = 0;
    g_ws_bd_phase_mode = 0;
    EXPECT_EQ(run("ws_backdrop_ring").rfind("{\"id\":7,\"ok\":true,\"seq\":", 0), 0u) << run("ws_backdrop_ring");
    EXPECT_EQ(run("ws_ui_groups").rfind("{\"id\":7,\"ok\":true,\"", 0), 0u);
    // With validation at 0 nothing is checked: the total is 0 and the bad count reads -1 rather
    // than 0, so it cannot be taken for a clean result.
    const std::string fix = run("qvy6_freshfix", R"(,"validate":0)");
    EXPECT_NE(fix.find("\"validate_total\":0,\"validate_bad\":-1}"), std::string::npos) << fix;
    const std::string nw = run("ws_nw", R"(,"on":-1,"projection_correction":-1)");
    EXPECT_EQ(nw.rfind("{\"id\":7,\"ok\":true,\"native_wide\":", 0), 0u) << nw;
}

}  // namespace KV_TEST_FILE

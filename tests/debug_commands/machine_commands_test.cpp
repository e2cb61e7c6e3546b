// The GPU and GTE, dispatch, overlay, disc and freeze commands in this process, over the records their
// owners keep, filled here as the running console fills them: the VRAM read ring and the quad capture,
// the segment-miss ring and the function filter, the dirty-page bitmap and the overlay switches, the
// disc roster and tray log, the CD DMA log and the drive's rates, and the call/return and event rings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "cdrom/cdrom_snapshot.h"
#include "core/code_tracking.h"
#include "core/diag_rings.h"
#include "core/guest_position.h"
#include "core/memory.h"
#include "debug/debug_output.h"
#include "debug/trace_rings.h"
#include "debug_commands/cmd_tables.h"
#include "debug_commands/command_run.h"
#include "devices/dma.h"
#include "execution/dirty_ram.h"
#include "execution/insn_watch.h"
#include "execution/mixed_calls.h"
#include "execution/segment_miss.h"
#include "frontend/menus/disc_tray.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_primitives.h"
#include "mods/mod_activation.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_fingerprint.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "support/machine.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

std::string run(const char* name, const std::string& args = "") { return command_run(name, args); }
std::string member(const std::string& reply, const std::string& key) { return command_member(reply, key); }
size_t count_of(const std::string& text, const std::string& word) { return command_count_of(text, word); }

// The values of `key` in a reply, in order, joined by commas.
std::string members(const std::string& reply, const std::string& key)
{
    std::string out;
    const std::string tag = "\"" + key + "\":";
    for (size_t at = reply.find(tag); at != std::string::npos; at = reply.find(tag, at + 1))
        out += (out.empty() ? "" : ",") + command_member(reply.substr(at), key);
    return out;
}

TEST(GpuGteCommands, TheReadRingKeepsTheLast256OldestFirst)
{
    gpu_diag_reset();
    for (int i = 0; i < 300; ++i) {
        gpu_diag_c0_begin(i, 0, 1, 1);
        gpu_diag_c0_word(0x1000u + static_cast<u32>(i), 1);
    }
    const std::string reply = run("c0_history");
    gpu_diag_reset();
    EXPECT_EQ(member(reply, "count"), "256");
    EXPECT_EQ(member(reply, "total"), "300");
    EXPECT_EQ(member(reply, "x"), "44") << "the first element is the 45th read: " << reply.substr(0, 300);
    EXPECT_EQ(count_of(reply, "\"i\":"), 256u);
}

TEST(GpuGteCommands, AnEntryListsAtMostTwelveWordsAndACopyItsBuilders)
{
    struct Case {
        u8 op, n;
        size_t words;
        bool builders;
    };
    const Case cases[] = {{0x28, 0, 0, false}, {0x28, 20, 12, false}, {0x28, 5, 5, false}, {0x80, 4, 4, true}};
    for (const Case& c : cases) {
        Gp0RingEntry e{};
        e.op = c.op;
        e.n = c.n;
        for (u32 k = 0; k < 12; ++k)
            e.w[k] = 0xAB000000u + k;
        e.bld[0] = 0x801F0000;
        e.bld[1] = 0x801F0010;  // the list of builders ends at the first zero
        std::string text;
        gpu_gte_append_gp0_entry(&text, e, true, 1 << 20);
        const size_t w = text.find("\"w\":[");
        ASSERT_NE(w, std::string::npos) << text;
        const std::string words = text.substr(w, text.find(']', w) - w);
        EXPECT_EQ(count_of(words, "\"0xAB"), c.words) << text;
        EXPECT_EQ(text.find("\"bld\":[\"0x801F0000\",\"0x801F0010\"]") != std::string::npos, c.builders) << text;
        EXPECT_EQ(text.front(), '{');
        EXPECT_EQ(text.back(), '}');
    }
    EXPECT_EQ(run("gpu_frame_dump"), "{\"id\":7,\"ok\":false,\"error\":\"missing frame\"}\n");
    EXPECT_EQ(run("gpu_frame_dump", R"(,"frame":3)"),
              "{\"id\":7,\"ok\":true,\"frame\":3,\"count\":0,\"max_words\":12,\"entries\":[]}\n");
}

TEST(GpuGteCommands, TheQuadCaptureIsArmedEmptyAndOnlyDisarmedByAGet)
{
    EXPECT_EQ(run("capture_quads"), "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(member(run("get_quads"), "count"), "0") << "nothing drawn since the arm";
    run("capture_quads");
    const i32 xs[4] = {1, 2, 3, 4}, ys[4] = {5, 6, 7, 8};
    const u32 colors[4] = {0x112233, 0x445566, 0x778899, 0xAABBCC};
    shaded_quad_capture_note(xs, ys, colors);
    const std::string first = run("get_quads");
    EXPECT_EQ(first, "{\"id\":7,\"ok\":true,\"count\":1,\"quads\":[{\"v\":[1,5,2,6,3,7,4,8],\"c\":[\"0x112233\","
                     "\"0x445566\",\"0x778899\",\"0xAABBCC\"]}]}\n");
    shaded_quad_capture_note(xs, ys, colors);  // disarmed: not recorded
    EXPECT_EQ(run("get_quads"), first) << "a second get returns the same quads";
}

TEST(GpuGteCommands, TheGteStateNeedsTheCpuAndListsControlFirst)
{
    CPUState* saved = debug_cpu_ptr;
    debug_cpu_ptr = nullptr;
    EXPECT_EQ(run("gte_state"), "{\"id\":7,\"ok\":false,\"error\":\"no cpu\"}\n");
    CPUState cpu{};
    cpu.cop2[0] = 0xDA7A0000;
    cpu.cop2[32] = 0xC0C00000;
    debug_cpu_ptr = &cpu;
    const std::string reply = run("gte_state");
    debug_cpu_ptr = saved;
    EXPECT_NE(reply.find("\"gte_ctrl\":[\"0xC0C00000\","), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"gte_data\":[\"0xDA7A0000\","), std::string::npos) << reply;
    EXPECT_EQ(count_of(reply, "\"0x"), 64u);
    const std::string rings[] = {run("gte_ring_dump", R"(,"count":99999)"), run("gte_intpl_dump", R"(,"offset":-5)"),
                                 run("gte_frame_stats"), run("gte_latch_dump")};
    for (const std::string& r : rings)
        EXPECT_NE(r.find("\"emitted\":0,"), std::string::npos) << r;
    EXPECT_EQ(member(rings[1], "offset"), "0") << "a negative offset is 0";
}

TEST(DispatchCommands, SegmentMissesListTheirTailOldestFirstOrASummary)
{
    psx_segment_miss_reset();
    for (u32 i = 0; i < 3; ++i)
        psx_segment_miss_record(0xA0010000 + 4 * i, 0x80010000 + 4 * i, 0, 0, i);
    EXPECT_EQ(members(run("segment_misses", R"(,"tail":10)"), "seq"), "0,1,2");
    for (u32 i = 3; i < 10000; ++i)
        psx_segment_miss_record(0xA0100000 + 4 * (i % 300), 0x80100000 + 4 * (i % 300), 0, 0, i);
    const std::string tail = run("segment_misses", R"(,"tail":5000)");
    EXPECT_EQ(member(tail, "tail"), "4096");
    EXPECT_EQ(count_of(tail, "\"seq\":"), 4096u);
    EXPECT_EQ(member(tail, "seq"), "5904") << "the last 4,096, oldest first";
    const std::string summary = run("segment_misses");
    EXPECT_EQ(member(summary, "total"), "10000");
    EXPECT_EQ(count_of(summary, "\"pc\":"), 200u) << "at most 200 addresses";
    psx_segment_miss_reset();
}

TEST(DispatchCommands, TheCheckFindsOnlyAddressZero)
{
    struct Case {
        const char* args;
        const char* reply;
    };
    const Case cases[] = {
        {R"(,"addr":0)", "{\"id\":7,\"ok\":true,\"addr\":\"0x00000000\",\"found\":true,\"total\":0}\n\n"},
        {"", "{\"id\":7,\"ok\":true,\"addr\":\"0x00000000\",\"found\":true,\"total\":0}\n\n"},
        {R"(,"addr":"0x80010000")", "{\"id\":7,\"ok\":true,\"addr\":\"0x80010000\",\"found\":false,\"total\":0}\n\n"},
        {R"(,"addr":16)", "{\"id\":7,\"ok\":true,\"addr\":\"0x00000010\",\"found\":false,\"total\":0}\n\n"},
        {R"(,"addr":"16")", "{\"id\":7,\"ok\":true,\"addr\":\"0x00000010\",\"found\":false,\"total\":0}\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run("dispatch_check", c.args), c.reply) << c.args;
}

TEST(DispatchCommands, TheFunctionFilterKeepsABoundLeftOutAndTheRingsAnswerEmpty)
{
    const bool allocated = trace_rings_allocated();
    trace_rings_release();
    EXPECT_EQ(run("fn_entry_dump"), "{\"id\":7,\"ok\":false,\"error\":\"not initialized\"}\n");
    EXPECT_EQ(run("fn_entry_tail"), "{\"id\":7,\"ok\":false,\"error\":\"not initialized\"}\n");
    run("fn_filter", R"(,"lo":"80010000","hi":"80020000")");
    run("fn_disable");
    EXPECT_EQ(run("fn_filter", R"(,"hi":"80030000")"),
              "{\"id\":7,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80030000\",\"active\":1}\n\n");
    const std::string stats = run("fn_stats");
    EXPECT_EQ(member(stats, "filter_lo"), "\"0x80010000\"");
    EXPECT_EQ(member(stats, "filter_hi"), "\"0x80030000\"");
    EXPECT_EQ(member(stats, "active"), "1");
    EXPECT_EQ(member(stats, "entry_capacity"), "262144");
    ASSERT_TRUE(trace_rings_allocate());
    EXPECT_EQ(run("fn_entry_dump", R"(,"seq_lo":42)"),
              "{\"id\":7,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":42,\"seq_hi\":0,\"entries\":[],"
              "\"emitted\":0}\n");
    EXPECT_EQ(run("fn_entry_tail"), "{\"id\":7,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}\n");
    EXPECT_EQ(run("fn_clear"), "{\"id\":7,\"ok\":true}\n");
    run("fn_filter", R"(,"lo":0,"hi":"FFFFFFFF")");
    run("fn_disable");
    if (!allocated)
        trace_rings_release();
}

class OverlayCommands : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        debug_output_set_folder(dir.path().c_str());
        overlay_fp_set_writable_folder(dir.path().c_str());
        saved.resize(dirty_ram_get_bitmap_word_count());
        for (u32 i = 0; i < saved.size(); ++i)
            saved[i] = dirty_ram_get_bitmap_word(i);
    }
    void TearDown() override
    {
        dirty_ram_set_bitmap_words(saved.data(), static_cast<u32>(saved.size()));
        overlay_fp_set_writable_folder("");
        debug_output_set_folder("");
    }
    // Marks exactly the pages given dirty.
    void dirty_pages(std::initializer_list<u32> pages)
    {
        std::vector<u32> words(saved.size(), 0);
        for (u32 p : pages)
            words[p / 32] |= 1u << (p % 32);
        dirty_ram_set_bitmap_words(words.data(), static_cast<u32>(words.size()));
    }
    std::vector<std::string> files(const char* folder) const
    {
        std::vector<std::string> out;
        const fs::path path = fs::path(dir.path()) / "debug" / folder;
        if (fs::is_directory(path))
            for (const auto& e : fs::directory_iterator(path))
                out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    TempDir dir;
    CPUState cpu{};
    std::vector<u32> saved;
};

TEST_F(OverlayCommands, DirtyRunsBecomeRegionFilesNamedByTheirCrc)
{
    dirty_pages({});
    EXPECT_EQ(run("overlay_dump"), "{\"id\":7,\"ok\":true,\"regions\":[]}\n\n");
    EXPECT_TRUE(files("overlays").empty()) << "no file without a dirty page";

    u8* ram = memory_get_ram_ptr();
    for (u32 i = 0; i < 3 * 4096; ++i)
        ram[0x100000 + i] = static_cast<u8>(i * 7 + i / 4096);
    dirty_pages({0x100, 0x102, 0x50});
    const std::string reply = run("overlay_dump", R"(,"lo":"0x100000","dir":"ov")");
    EXPECT_EQ(members(reply, "addr"), "\"0x00100000\",\"0x00102000\"") << "page 256 on, not page 0x50: " << reply;
    EXPECT_EQ(members(reply, "size"), "4096,4096");
    const std::vector<std::string> written = files("ov");
    ASSERT_EQ(written.size(), 2u) << reply;
    EXPECT_NE(reply.find("\"file\":\"" + written[0] + "\""), std::string::npos) << reply;
    EXPECT_EQ(fs::file_size(fs::path(dir.path()) / "debug" / "ov" / written[0]), 4096u);

    struct Refused {
        const char* args;
    };
    for (const Refused& r : {Refused{R"(,"dir":"../out")"}, Refused{R"(,"dir":"/tmp")"}, Refused{R"(,"dir":"a/b")"}})
        EXPECT_EQ(run("overlay_dump", r.args), "{\"id\":7,\"ok\":false,\"error\":\"bad path\"}\n") << r.args;
}

TEST_F(OverlayCommands, TheFingerprintFileTakesABareNameOnly)
{
    EXPECT_EQ(run("overlay_fp_dump", R"(,"path":"../fp.json")"), "{\"id\":7,\"ok\":false,\"error\":\"bad path\"}\n");
    EXPECT_EQ(run("overlay_fp_dump", R"(,"path":"missing/fp.json")"),
              "{\"id\":7,\"ok\":false,\"error\":\"bad path\"}\n");
    EXPECT_EQ(member(run("overlay_fp_dump", R"(,"path":"fp.json")"), "entries"), "0");
    EXPECT_EQ(member(run("overlay_fp_dump", R"(,"path":"fp.json")"), "entries"), "-1")
        << "a file already there is never replaced";
}

TEST_F(OverlayCommands, TheSwitchesClampTheirArgumentsAndTheBlockListHoldsEachAddressOnce)
{
    struct Rate {
        const char* n;
        const char* ratelimit;
    };
    for (const Rate& r : {Rate{"0", "1"}, Rate{"-5", "1"}, Rate{"1", "1"}, Rate{"7", "7"}})
        EXPECT_EQ(member(run("overlay_irq_ratelimit", std::string(",\"n\":") + r.n), "ratelimit"), r.ratelimit) << r.n;
    run("overlay_irq_suppress_on");
    EXPECT_EQ(run("overlay_irq_suppress_off"), "{\"id\":7,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":0}\n\n");

    const int saved_step = g_event_step_conservative;
    struct Mode {
        const char* args;
        const char* reply;
    };
    const Mode modes[] = {
        {R"(,"mode":"conservative")", "{\"id\":7,\"ok\":true,\"event_granularity\":\"conservative\"}\n\n"},
        {R"(,"mode":"Conservative")", "{\"id\":7,\"ok\":true,\"event_granularity\":\"normal\"}\n\n"},
        {"", "{\"id\":7,\"ok\":false,\"error\":\"missing mode (conservative|normal)\"}\n"},
    };
    for (const Mode& m : modes)
        EXPECT_EQ(run("overlay_native_event_granularity", m.args), m.reply) << m.args;
    g_event_step_conservative = saved_step;

    run("overlay_native_block", R"(,"clear":1)");
    run("overlay_native_block", R"(,"addr":"80012340")");
    run("overlay_native_block", R"(,"addr":"A0012340")");
    const std::string twice = run("overlay_native_block", R"(,"addr":"00012340")");
    EXPECT_EQ(member(twice, "count"), "1") << twice;
    EXPECT_NE(twice.find("\"blocked\":[\"0x00012340\"]"), std::string::npos) << "the segment bits cleared: " << twice;
    run("overlay_native_block", R"(,"addr":"80055550")");
    EXPECT_NE(run("overlay_native_block", R"(,"clear":1,"addr":"80066660")").find("\"blocked\":[\"0x00066660\"]"),
              std::string::npos)
        << "clearing comes before adding";
    run("overlay_native_block", R"(,"clear":1)");

    const std::string status = run("autocompile_status");
    EXPECT_EQ(member(status, "autocapture_enabled"), "0") << status;
    EXPECT_EQ(member(status, "wedged"), "0") << status;
    EXPECT_EQ(
        run("overlay_static_entries"),
        "{\"id\":7,\"ok\":false,\"error\":\"no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)\"}\n");
    EXPECT_EQ(member(run("overlay_loader_status"), "checked"), "(absent)") << "no checked region, no key";
}

TEST(DiscCommands, TheTrayLogKeepsTheLast32AndTheRosterIsListedEscaped)
{
    const DiscTrayLogEntry* ring = nullptr;
    const u64 base = psx_disc_tray_log(&ring);
    for (int i = 0; i < 40; ++i)
        psx_disc_tray_cycle(5, DISC_TRAY_ORIGIN_DEBUG_SELECT);  // no roster: logged and refused
    const std::string log = run("disc_tray_log");
    EXPECT_EQ(member(log, "total"), std::to_string(base + 40));
    EXPECT_EQ(count_of(log, "\"seq\":"), 32u);
    EXPECT_EQ(member(log, "seq"), std::to_string(base + 8)) << log.substr(0, 200);
    EXPECT_EQ(member(log, "result"), "\"no_roster\"");

    EXPECT_EQ(run("disc_select", R"(,"n":1)"),
              "{\"id\":7,\"ok\":false,\"error\":\"no multi-disc roster registered\"}\n");
    const char* const paths[] = {"/discs/one.cue", "/discs/two\tdisc \"b\".cue"};
    cdrom_disc_roster_set(paths, 2, 1);
    const std::string listed = run("disc_select", R"(,"n":0)");
    cdrom_disc_roster_set(nullptr, 0, 0);
    EXPECT_EQ(member(listed, "ok"), "true");
    EXPECT_EQ(member(listed, "count"), "2");
    EXPECT_NE(listed.find("\"discs\":[\"/discs/one.cue\",\"/discs/two\\u0009disc \\\"b\\\".cue\"]"), std::string::npos)
        << listed;
    EXPECT_EQ(psx_disc_tray_log(&ring), base + 40) << "n 0 changes nothing and logs nothing";
}

TEST(DiscCommands, AReinsertWithoutARosterCyclesTheLid)
{
    TempDir dir;
    CPUState cpu{};
    test_machine_boot(&cpu, dir);
    const CdromTraceRecord* trace = nullptr;
    const u64 before = cdrom_debug_get_trace(&trace);
    EXPECT_EQ(member(run("cd_reinsert"), "ok"), "true");
    const u64 after = cdrom_debug_get_trace(&trace);
    bool opened = false;
    for (u64 s = before; s < after; ++s)
        opened = opened || trace[s % CDROM_TRACE_RECORDS].kind == 'O';
    EXPECT_TRUE(opened) << "the lid opened";
    const DiscTrayLogEntry* ring = nullptr;
    const u64 total = psx_disc_tray_log(&ring);
    EXPECT_EQ(ring[(total - 1) % kDiscTrayLogSize].origin, DISC_TRAY_ORIGIN_DEBUG_REINSERT);

    struct Case {
        const char* args;
        const char* ok;
    };
    for (const Case& c : {Case{"", "true"}, Case{R"(,"op":"status")", "true"}, Case{R"(,"op":"jump")", "false"},
                          Case{R"(,"op":"input")", "true"}})
        EXPECT_EQ(member(run("runtime_menu", c.args), "ok"), c.ok) << c.args;
}

TEST(DiscCommands, TheReadLogWindowAndTheLoadSwitchesFollowTheirRules)
{
    TempDir dir;
    CPUState cpu{};
    test_machine_boot(&cpu, dir);
    const u32 base = cd_dma_log_get_total();
    const u32 words[2] = {1, 2};
    for (i32 lba : {40, 120, 130, 90})
        ASSERT_TRUE(dma_host_cdrom_write(0x80020000 + 16 * static_cast<u32>(lba), words, 8, lba));
    struct Case {
        const char* args;
        std::string lbas;
    };
    const Case cases[] = {
        {R"(,"tail":4)", "40,120,130,90"},
        {R"(,"tail":4,"lba_lo":100,"lba_hi":99)", ""},
        {R"(,"tail":4,"lba_lo":100,"max_entries":1)", "120"},
        {R"(,"tail":4,"max_entries":0)", ""},
        {R"(,"tail":2)", "130,90"},
        {R"(,"tail":4,"lba_lo":91)", "120,130"},
    };
    for (const Case& c : cases) {
        const std::string reply = run("cd_read_log", c.args);
        EXPECT_EQ(members(reply, "lba"), c.lbas) << c.args;
        EXPECT_EQ(member(reply, "total"), std::to_string(base + 4));
    }
    EXPECT_EQ(member(run("cd_read_log", R"(,"tail":4,"lba_lo":100,"lba_hi":99)"), "count"), "4");

    const i32 rate = cdrom_get_instant_rate();
    EXPECT_EQ(run("cdrom_instant_rate", R"(,"n":10000)"), "{\"id\":7,\"ok\":true,\"instant_max_per_frame\":4096}\n\n");
    EXPECT_EQ(member(run("cdrom_instant_rate", R"(,"n":0)"), "instant_max_per_frame"), "4096") << "0 only reads";
    cdrom_set_instant_rate(rate);

    cd_timing_begin_sector(16);
    const std::string kept = run("cdrom_timing", R"(,"reset":2)");
    EXPECT_NE(member(kept, "records"), "0") << "reset 2 is no reset: " << kept;
    EXPECT_EQ(member(run("cdrom_timing", R"(,"reset":1)"), "records"), "0");

    const int loads = g_turbo_loads_enabled;
    g_turbo_loads_enabled = 1;
    EXPECT_EQ(member(run("turbo_loads", R"(,"n":2)"), "enabled"), "1") << "2 changes nothing";
    EXPECT_EQ(member(run("turbo_loads", R"(,"n":0)"), "enabled"), "0");
    g_turbo_loads_enabled = loads;
    EXPECT_EQ(run("cd_overwrite"), "{\"id\":7,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,"
                                   "\"frame\":0},\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}\n\n");
}

TEST(FreezeCommands, TheFreezeCountsHandOffsOfItsAddress)
{
    const u8 frozen = g_insn_log_frozen;
    EXPECT_EQ(run("insn_freeze", R"(,"addr":"80012340")"),
              "{\"id\":7,\"ok\":true,\"freeze_addr\":\"0x00012340\",\"nth\":1}\n\n");
    insn_freeze_note(0x80055550);
    EXPECT_EQ(member(run("insn_freeze_status"), "frozen"), "0") << "another address";
    insn_freeze_note(0xA0012340);
    EXPECT_EQ(member(run("insn_freeze_status"), "frozen"), "1") << "the first hand-off freezes with nth 1";
    EXPECT_EQ(run("insn_freeze", R"(,"nth":3)"), "{\"id\":7,\"ok\":true,\"freeze_addr\":\"0x00012340\",\"nth\":3}\n\n")
        << "no addr keeps it";
    const std::string reset = run("insn_freeze_status");
    EXPECT_EQ(member(reset, "count"), "0");
    EXPECT_EQ(member(reset, "frozen"), "0");
    for (int i = 0; i < 2; ++i)
        insn_freeze_note(0x00012340);
    EXPECT_EQ(member(run("insn_freeze_status"), "frozen"), "0");
    insn_freeze_note(0x00012340);
    EXPECT_EQ(member(run("insn_freeze_status"), "frozen"), "1") << "the third";
    g_insn_freeze_addr = 0;
    g_insn_log_frozen = frozen;

    const std::string snap = run("insn_freeze_snapshot");
    EXPECT_NE(snap.find("\"regs\":{\"zero\":\"0x00000000\",\"at\":"), std::string::npos) << snap;
    EXPECT_NE(snap.find(",\"ra\":\"0x00000000\"}}"), std::string::npos) << snap;
    EXPECT_EQ(member(run("s3_smear_watch", R"(,"lo":"80010000")"), "armed"), "false") << "hi 0 without hi";
    EXPECT_EQ(member(run("s3_smear_watch", R"(,"lo":"80010000","hi":"80020000")"), "armed"), "true");
    run("s3_smear_watch", R"(,"lo":0)");
}

TEST(FreezeCommands, TheCallReturnWatchArmsOnAWindowAndListsItsLast64)
{
    CPUState cpu{};
    EXPECT_EQ(run("callret_watch", R"(,"lo":"80010000","hi":"80010000")"),
              "{\"id\":7,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010000\",\"armed\":false,\"note\":\"empty "
              "window (hi <= lo) - NOT recording\"}\n\n");
    EXPECT_EQ(member(run("callret_watch", R"(,"lo":"80010000")"), "error"), "\"lo without hi\"");
    EXPECT_EQ(member(run("callret_watch", R"(,"disarm":0,"lo":"80010000","hi":"80020000")"), "armed"), "true")
        << "disarm 0 falls through";
    for (u32 i = 0; i < 70; ++i) {
        const int slot = callret_begin(&cpu, 0x80010100, 0x80030000 + i);
        callret_end(slot, &cpu, 1);
    }
    const std::string listed = run("callret_watch");
    EXPECT_EQ(member(listed, "total"), "70");
    EXPECT_EQ(count_of(listed, "\"cyc\":"), 64u);
    EXPECT_EQ(member(listed, "tgt"), "\"0x80030006\"") << "from record 6 on";
    for (const char* disarm : {R"(,"disarm":true)", R"(,"disarm":1)"}) {
        run("callret_watch", R"(,"lo":"80010000","hi":"80020000")");
        EXPECT_EQ(run("callret_watch", disarm),
                  "{\"id\":7,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n\n")
            << disarm;
    }
    EXPECT_EQ(member(run("callret_watch"), "total"), "0");
}

TEST(FreezeCommands, TheEventRingTailAndItsFile)
{
    TempDir dir;
    debug_output_set_folder(dir.path().c_str());
    event_ring_clear();
    for (int i = 0; i < 5000; ++i)
        event_ring_record(1, static_cast<u8>(i));
    EXPECT_EQ(count_of(run("event_ring_tail", R"(,"n":0)"), "\"kind\":"), 1u) << "the newest alone";
    EXPECT_LE(count_of(run("event_ring_tail", R"(,"n":100000)"), "\"kind\":"), 4000u);
    for (const char* bad : {R"(,"path":"../e.json")", R"(,"path":"/tmp/e.json")", R"(,"path":"..")"})
        EXPECT_EQ(run("event_ring_dump", bad), "{\"id\":7,\"ok\":false,\"error\":\"bad path\"}\n") << bad;
    EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "e.json"));
    EXPECT_EQ(run("event_ring_clear"), "{\"id\":7,\"ok\":true,\"cleared\":true}\n\n");
    debug_output_set_folder("");
}

}  // namespace KV_TEST_FILE

// The frame trace: the switches read from the environment, what one record collects, the ring's
// overwrite and the three exports, each parsed the way an outside tool reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framegen/frame_trace.h"
#include "platform/process.h"
#include "support/json_query.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// Time moves only when a test assigns it. SetUp does not put it back to 0, so a test that checks
// times sets it before opening a record.
u64 s_now_ms = 0;
u64 fake_clock() { return s_now_ms; }

using Export = s64 (*)(char*, s64, int);

// Runs an export twice, first without a buffer to learn the length and then into one with an extra
// byte for the terminator. Both calls must report the same length, so a wrong size probe fails
// here for every test using this helper.
std::string export_text(Export e, int max_records = 0)
{
    const s64 n = e(nullptr, 1, max_records);
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    EXPECT_EQ(e(buffer.data(), static_cast<s64>(buffer.size()), max_records), n);
    return std::string(buffer.data());
}

// Parses CSV with python3's csv module, as a spreadsheet would; prints `expression` over the rows `r`.
std::string csv_query(const std::string& text, const std::string& expression)
{
    TempDir dir;
    test_write_file(dir.file("t.csv"), text);
    // The empty newline setting leaves line breaks inside quoted fields to the csv module, and
    // surrogateescape lets bytes that are not valid text through instead of stopping the script.
    const std::string script = "import csv, sys\n"
                               "r = list(csv.reader(open(sys.argv[1], newline='', errors='surrogateescape')))\n"
                               "print(eval(sys.argv[2]))\n";
    std::string out;
    EXPECT_EQ(platform_run_capture("python3", {"-c", script, dir.file("t.csv"), expression}, &out), 0);
    // print ends its output with a line break, which is removed so that results compare with plain
    // literals.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Gives each test an empty trace with default settings, a clock under its control and tracing on.
// The variables are removed before configuring, so the caller's environment has no effect, and
// removed again afterwards because some tests set them.
class FrameTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("PSX_FRAME_TRACE");
        unsetenv("PSX_FRAME_TRACE_CAP");
        psx_frame_trace_configure_from_env();
        psx_frame_trace_set_clock(fake_clock);
        psx_frame_trace_reset();
        // Configuring without PSX_FRAME_TRACE turns tracing off, so it has to be switched on after
        // that step.
        psx_frame_trace_set_enabled(1);
    }
    void TearDown() override
    {
        unsetenv("PSX_FRAME_TRACE");
        unsetenv("PSX_FRAME_TRACE_CAP");
    }
};

TEST_F(FrameTrace, TheEnvironmentSwitchesTracingAndSizesTheRing)
{
    // Any text but an empty one or zeros switches tracing on: "00" is off although it is not
    // exactly "0", and "yes" is on although it is no number.
    const struct {
        const char* value;
        int on;
    } switches[] = {{"0", 0}, {"", 0}, {"00", 0}, {"1", 1}, {"yes", 1}, {nullptr, 0}};
    for (const auto& c : switches) {
        if (c.value)
            setenv("PSX_FRAME_TRACE", c.value, 1);
        else
            unsetenv("PSX_FRAME_TRACE");
        psx_frame_trace_configure_from_env();
        EXPECT_EQ(psx_frame_trace_enabled(), c.on) << (c.value ? c.value : "(unset)");
    }

    // Sizes are rounded up to a power of two, so 100 becomes 128, and end at 4096. Hexadecimal and
    // octal are read too: 0x100 is 256 and 0200 is 128. Values below 64 or without a number leave
    // 2048.
    const struct {
        const char* value;
        u32 cap;  // after starting from the default
    } caps[] = {{"63", 2048},   {"64", 64},   {"100", 128},   {"0x100", 256}, {"0200", 128},
                {"5000", 4096}, {"-5", 2048}, {"junk", 2048}, {"", 2048}};
    for (const auto& c : caps) {
        // Each case starts from 2048, otherwise a rejected value would show the size left by the
        // case before.
        setenv("PSX_FRAME_TRACE_CAP", "2048", 1);
        psx_frame_trace_configure_from_env();
        setenv("PSX_FRAME_TRACE_CAP", c.value, 1);
        psx_frame_trace_configure_from_env();
        EXPECT_EQ(psx_frame_trace_capacity(), c.cap) << c.value;
    }
}

TEST_F(FrameTrace, OneOpenRecordAtATimeAndFillsOutsideItAreIgnored)
{
    psx_frame_trace_add(0, 5);  // nothing open
    psx_frame_trace_commit();
    EXPECT_EQ(psx_frame_trace_committed(), 0u);

    s_now_ms = 40;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    EXPECT_EQ(psx_frame_trace_open(), 0);
    psx_frame_trace_add(1, 7);
    // Wrapping would leave 6 in the stage, a tiny time in place of a huge one.
    psx_frame_trace_add(1, 0xFFFFFFFFu);  // saturates
    psx_frame_trace_add(29, 3);           // no such stage
    psx_frame_trace_add(-1, 3);
    psx_frame_trace_ids(12, 3456);
    psx_frame_trace_draw(0, 10, 4);
    psx_frame_trace_draw(1, 20, 8);
    // Only eyes 0 and 1 exist, so this call changes nothing. The record's prims is 20 and not the
    // sum of 30.
    psx_frame_trace_draw(2, 99, 99);
    psx_frame_trace_eye_cycles(1, 777);
    psx_frame_trace_eye_cycles(5, 1);
    psx_frame_trace_gpu(100, 0xFFFFFFF0u);
    // The leak count would wrap to 0x10 and saturates instead, while the bytes simply add up to
    // 150.
    psx_frame_trace_gpu(50, 0x20);
    psx_frame_trace_source(3);
    psx_frame_trace_source(4);  // only while still 0
    psx_frame_trace_xr_cadence(900, 0);
    psx_frame_trace_result(0, 9, -7, "a failure text longer than twenty-three");
    psx_frame_trace_commit();

    s_now_ms = 30;  // a clock that went back
    // The record is stamped 40, the latest time seen, and not 30. Times therefore never run
    // backwards in the trace, and the unsigned pair age is 0 here instead of wrapping.
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_result(1, 10, 1, nullptr);
    psx_frame_trace_source(2);
    psx_frame_trace_attempt(2, 1, 16);  // shed: not missing although no stage time
    psx_frame_trace_commit();

    s_now_ms = 75;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_io("loaded");
    psx_frame_trace_commit();

    FrameTraceRecord r[4];
    ASSERT_EQ(psx_frame_trace_read(r, 4), 3);
    EXPECT_EQ(r[0].seq, 1u);
    EXPECT_EQ(r[0].open_ms, 40u);
    EXPECT_EQ(r[0].stages_us[1], 0xFFFFFFFFu);
    EXPECT_EQ(r[0].guest_cycle, 3456u);
    EXPECT_EQ(r[0].prims, 20u);
    EXPECT_EQ(r[0].prims_l, 10u);
    EXPECT_EQ(r[0].tex_prims_r, 8u);
    EXPECT_EQ(r[0].cycles_r, 777u);
    EXPECT_EQ(r[0].vram_leaks, 0xFFFFFFFFu);
    EXPECT_EQ(r[0].tex_bytes, 150u);
    EXPECT_EQ(r[0].source, 3u);
    EXPECT_EQ(r[0].eye_failed, -1);
    EXPECT_EQ(r[0].flags, FRAME_TRACE_STALE | FRAME_TRACE_FAILED | FRAME_TRACE_XR_REPEAT);
    // 23 characters are kept, followed by the terminator.
    EXPECT_STREQ(r[0].failure, "a failure text longer t");
    EXPECT_EQ(r[1].open_ms, 40u);
    EXPECT_EQ(r[1].flags, FRAME_TRACE_PUBLISHED | FRAME_TRACE_SHED);
    EXPECT_EQ(r[1].source, 1u);
    EXPECT_EQ(r[1].pair_age_ms, 0u);
    // This record has no stage time and was not shed, which makes it the one counted as missing
    // below.
    EXPECT_EQ(r[2].flags, FRAME_TRACE_IO | FRAME_TRACE_NO_TELEMETRY);
    EXPECT_STREQ(r[2].note, "loaded");
    // 75 - 40 ms, measured from the published pair in the record before.
    EXPECT_EQ(r[2].pair_age_ms, 35u);
    EXPECT_EQ(psx_frame_trace_missing(), 1u);
    EXPECT_EQ(psx_frame_trace_read(nullptr, 4), 0);
    EXPECT_EQ(psx_frame_trace_read(r, 0), 0);

    psx_frame_trace_set_enabled(0);
    EXPECT_EQ(psx_frame_trace_open(), 0);
}

TEST_F(FrameTrace, FlagNamesJoinInBitOrderAndStopBeforeANameThatDoesNotFit)
{
    char b[64];
    EXPECT_STREQ(psx_frame_trace_flag_names(FRAME_TRACE_FAILED | FRAME_TRACE_PUBLISHED, b, sizeof b),
                 "published|failed");
    // The 20 bytes include the terminator. "published|stale" takes 16 of them, and a name that
    // does not fit is left out whole, so a reader never meets half a name.
    EXPECT_STREQ(psx_frame_trace_flag_names(0x3FF, b, 20), "published|stale");
    // With no room or no buffer an empty string comes back, never null, so the result can be
    // printed directly.
    EXPECT_STREQ(psx_frame_trace_flag_names(0x001, b, 0), "");
    EXPECT_STREQ(psx_frame_trace_flag_names(0x001, nullptr, 8), "");
    // 28 is the last stage, and numbers to either side of the range give a question mark.
    EXPECT_STREQ(psx_frame_trace_stage_name(28), "game_select");
    EXPECT_STREQ(psx_frame_trace_stage_name(29), "?");
    EXPECT_STREQ(psx_frame_trace_stage_name(-1), "?");
}

TEST_F(FrameTrace, AFullRingDropsTheOldestAndEveryExportCoversTheRest)
{
    setenv("PSX_FRAME_TRACE_CAP", "64", 1);
    psx_frame_trace_configure_from_env();
    // Configuring again has switched tracing off, because only the capacity variable is set.
    psx_frame_trace_set_enabled(1);
    for (int i = 1; i <= 100; ++i) {
        s_now_ms = static_cast<u64>(i);
        ASSERT_EQ(psx_frame_trace_open(), 1);
        psx_frame_trace_add(0, 100);
        psx_frame_trace_commit();
    }
    // 100 records in 64 places lose the first 36, so sequence numbers 37 to 100 remain. Numbers
    // are not reused, which lets a reader see the gap.
    EXPECT_EQ(psx_frame_trace_committed(), 100u);
    EXPECT_EQ(psx_frame_trace_dropped(), 36u);

    const std::string json = export_text(psx_frame_trace_to_json);
    EXPECT_EQ(json_query_text(
                  json, "[d['count'], d['dropped'], d['capacity'], d['records'][0]['seq'], d['records'][-1]['seq'], "
                        "len(d['records'])]"),
              "[100, 36, 64, 37, 100, 64]");
    const std::string csv = export_text(psx_frame_trace_to_csv);
    // One is taken off for the header row. Comparing the widths of header and first row catches a
    // column added to only one of them.
    EXPECT_EQ(csv_query(csv, "[len(r) - 1, r[1][0], r[-1][0], len(r[0]) == len(r[1])]"), "[64, '37', '100', True]");
    const std::string chrome = export_text(psx_frame_trace_to_chrome_json);
    // Each record timed only stage 0, so here the number of events equals the number of records.
    EXPECT_EQ(json_query_text(chrome, "[len(d['traceEvents']), d['traceEvents'][0]['args']['seq'], "
                                      "d['traceEvents'][-1]['args']['seq']]"),
              "[64, 37, 100]");
    // A limit takes the newest.
    EXPECT_EQ(json_query_text(export_text(psx_frame_trace_to_json, 5), "[r['seq'] for r in d['records']]"),
              "[96, 97, 98, 99, 100]");
}

TEST_F(FrameTrace, ExportsProbeTheirSizeAndCutWhatDoesNotFit)
{
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(3, 9);
    psx_frame_trace_commit();
    for (Export e : {psx_frame_trace_to_json, psx_frame_trace_to_csv, psx_frame_trace_to_chrome_json}) {
        // A null buffer asks for the full length even with a size of 0, whereas a real buffer with
        // a size of 0 or less gives 0.
        const s64 full = e(nullptr, 0, 0);
        EXPECT_GT(full, 10);
        char small[10];
        // The return value is the length needed, not the length written. A caller finds a cut
        // export by comparing it with the buffer size; 10 bytes hold 9 characters and the
        // terminator.
        EXPECT_EQ(e(small, sizeof small, 0), full);
        EXPECT_EQ(std::string(small).size(), 9u);
        EXPECT_EQ(e(small, 0, 0), 0);
        EXPECT_EQ(e(small, -1, 0), 0);
    }
}

TEST_F(FrameTrace, AnEmptyStageHasNoEventAndTakesNoTime)
{
    s_now_ms = 2;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(0, 100);
    psx_frame_trace_add(2, 50);  // stage 1 stays 0
    psx_frame_trace_result(1, 4, -1, nullptr);
    psx_frame_trace_commit();
    // Stages are laid end to end from the opening time: 2 ms is 2000 microseconds, the first stage
    // lasts 100, and the next timed one starts at 2100 because the empty stage adds nothing.
    EXPECT_EQ(json_query_text(export_text(psx_frame_trace_to_chrome_json),
                              "[(e['name'], e['ts'], e['dur'], e['args']['flags']) for e in d['traceEvents']]"),
              "[('guest_sim', 2000, 100, 'published'), ('eye_begin_l', 2100, 50, 'published')]");
    // JSON and CSV still list the empty stage with 0, so their set of fields does not vary between
    // records.
    EXPECT_EQ(json_query_text(export_text(psx_frame_trace_to_json), "d['records'][0]['stages_us']['pair_total']"), "0");
    EXPECT_EQ(csv_query(export_text(psx_frame_trace_to_csv), "r[1][r[0].index('pair_total')]"), "0");
}

// Notes come from mods: whatever they hold, the JSON exports parse and a CSV row keeps its columns.
TEST_F(FrameTrace, TextsFromOutsideLeaveEveryExportWellFormed)
{
    // Quotes, a backslash, a line break and a control character each need escaping in JSON, and
    // the query below expects all of them back unchanged.
    psx_frame_trace_session("rt \"x\"\\\n\x01 build", 16683);
    // The notes cover a comma, quotes and a line break, which matter to CSV, then a run of quotes,
    // control characters, and text whose last byte is not valid UTF-8.
    const char* const notes[] = {"a,b\"c\nd", "\"\"\"\"\"\"\"\"\"\"\"", "\x01\x02\x1f\t\r", "caf\xC3\xA9 \xFF"};
    for (const char* note : notes) {
        ASSERT_EQ(psx_frame_trace_open(), 1);
        psx_frame_trace_note(note);
        psx_frame_trace_result(0, 1, 0, note);
        psx_frame_trace_add(0, 1);
        psx_frame_trace_commit();
    }
    const std::string json = export_text(psx_frame_trace_to_json);
    EXPECT_EQ(json_query_text(
                  json, "[d['runtime'], d['target_period_us'], d['records'][0]['note'], d['records'][0]['failure']]"),
              "['rt \"x\"\\\\\\n\\x01 build', 16683, 'a,b\"c\\nd', 'a,b\"c\\nd']");
    // The escaped note is cut at 55 characters, never inside an escape: eleven quotes are 22.
    EXPECT_EQ(json_query_text(json, "[len(r['note']) for r in d['records']]"), "[7, 11, 5, 6]");
    EXPECT_EQ(json_query_text(export_text(psx_frame_trace_to_chrome_json), "len(d['traceEvents'])"), "4");
    // Five rows are the header and four records, so the line break in the first note did not start
    // a row. The last two columns both hold the text, because it was given as note and as failure.
    EXPECT_EQ(csv_query(export_text(psx_frame_trace_to_csv),
                        "[len(r)] + [len(x) for x in r[1:]] + [r[1][-1], r[2][-1], r[1][-2]]"),
              "[5, 55, 55, 55, 55, 'a,b\"c\\nd', '\"\"\"\"\"\"\"\"\"\"\"', 'a,b\"c\\nd']");
}

}  // namespace KV_TEST_FILE

// The freeze watchdog: classification and the dump policy on injected samples, the heartbeat file, the
// dump's name, and the watchdog thread against a main thread held in host code or spinning.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_count.h"
#include "execution/freeze_dump.h"
#include "execution/freeze_watchdog.h"
#include "execution/traps.h"
#include "support/child_run.h"
#include "support/json_query.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Feeds made-up samples to the freeze classifier, the dump policy and the watchdog's observe step,
// then runs the real watchdog thread and the dump writer in child processes. A window of samples
// starts at frame 100 and spreads the gained frames evenly, so its last sample minus its first is
// exactly the gain asked for. Heartbeats and dumps go to the working folder, so the tests that
// write them run inside a temporary one and read the JSON back from there.
std::vector<FreezeWindowSample> window(int n, u64 frames_gained, bool spinning)
{
    std::vector<FreezeWindowSample> w;
    for (int i = 0; i < n; i++)
        w.push_back({100 + (n > 1 ? frames_gained * static_cast<u64>(i) / static_cast<u64>(n - 1) : 0), 0,
                     spinning ? 5u : 5u + i, 0x80010000, 0x80010010});
    return w;
}

bool always_active(u32) { return true; }

TEST(FreezeClassify, KindsFromTheWindow)
{
    struct Case {
        const char* name;
        std::vector<FreezeWindowSample> w;
        int diversity;
        bool (*activity)(u32);
        u32 kind;
    };
    std::vector<FreezeWindowSample> storm = window(20, 10, false);
    storm.back().reentry_blocks = 10 * 20001;
    // The limits are tested on both sides. Nine frames gained while spinning is kind 3 and ten is
    // kind 5; eight distinct functions still count as spinning and nine do not. A diversity of -1
    // means not known. The storm gains ten frames and 10 * 20001 re-entry blocks, 20001 a frame,
    // and its last counter keeps moving, so re-entry alone makes it kind 2.
    const Case cases[] = {
        {"one sample", window(1, 0, true), -1, nullptr, 0},
        {"no frame", window(20, 0, true), -1, nullptr, 1},
        {"a re-entry storm", storm, -1, nullptr, 2},
        {"nine frames, spinning", window(20, 9, true), -1, nullptr, 3},
        {"ten frames, spinning", window(20, 10, true), -1, nullptr, 5},
        {"ten frames, eight functions", window(20, 10, true), 8, nullptr, 5},
        {"ten frames, nine functions", window(20, 10, true), 9, nullptr, 0},
        {"the MDEC decodes", window(20, 10, true), -1, always_active, 0},
        {"progress", window(20, 10, false), -1, nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(freeze_wedge_classify(c.w.data(), static_cast<int>(c.w.size()), c.diversity, c.activity), c.kind)
            << c.name;
    EXPECT_STREQ(freeze_wedge_kind_name(5), "spin_freeze");
    EXPECT_STREQ(freeze_wedge_kind_name(9), "unknown");
}

std::vector<std::pair<u32, int>> s_profile;  // (function, in exception) by sequence
// Stands in for the profile ring: the sequence number is the index, and one past the end answers 0
// for no sample.
int profile_reader(u64 seq, u32* fn, int* in_exc)
{
    if (seq >= s_profile.size())
        return 0;
    *fn = s_profile[seq].first;
    *in_exc = s_profile[seq].second;
    return 1;
}

TEST(FreezeClassify, FunctionDiversitySkipsExceptionsAndStopsAtNine)
{
    // Over the whole range functions 1 and 2 count and 7 is skipped as an exception sample, giving
    // 2. With 2 as the oldest kept, just the third sample is left to count, giving 1.
    s_profile = {{1, 0}, {2, 0}, {1, 0}, {7, 1}};
    EXPECT_EQ(freeze_window_fn_diversity(0, 4, 0, profile_reader), 2);
    EXPECT_EQ(freeze_window_fn_diversity(3, 4, 0, profile_reader), -1) << "only an exception sample";
    EXPECT_EQ(freeze_window_fn_diversity(0, 4, 2, profile_reader), 1) << "not before the oldest kept";
    s_profile.clear();
    // Twelve distinct functions still give 9, since that already tells progress from spinning.
    for (u32 i = 0; i < 12; i++)
        s_profile.push_back({i, 0});
    EXPECT_EQ(freeze_window_fn_diversity(0, 12, 0, profile_reader), 9);
    // Adding answers 1 once the ninth distinct value is in. Value 0 must count although the array
    // starts zeroed: without it, 8 would be the eighth value and the last answer 0.
    u32 set[10] = {};
    for (u32 v = 0; v < 8; v++)
        EXPECT_EQ(freeze_distinct_add(set, v), 0);
    EXPECT_EQ(freeze_distinct_add(set, 3), 0);
    EXPECT_EQ(freeze_distinct_add(set, 8), 1);
}

TEST(FreezePolicy, AFailedClassIsRetriedAndClosesAtItsThirdFailure)
{
    FreezeDumpPolicy p = {};
    // Each round asks for a dump and reports it as failed. The class stays open for another try
    // until the third failure closes it.
    for (int attempt = 0; attempt < 3; attempt++) {
        ASSERT_EQ(freeze_dump_policy_observe(&p, 5, 0), 1) << attempt;
        freeze_dump_policy_record_result(&p, 0);
    }
    EXPECT_EQ(p.failed, 3u);
    EXPECT_EQ(p.other_closed, 1u);
    // Kinds 3 and 5 share a class, so failures under 5 also close 3. Kind 1 has a class of its
    // own, which is why it still gets a dump below.
    EXPECT_EQ(freeze_dump_policy_observe(&p, 3, 0), 0);
    EXPECT_EQ(p.suppressed, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 1) << "an escalation within the episode: its class is open";
    EXPECT_EQ(p.pending, 1u);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(p.written, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 1), 0) << "nothing once a fatal reason is recorded";
}

TEST(FreezeDumpName, FitsInItsBuffer)
{
    char name[128];
    const std::string backend(31, 'b');
    // The longest parts together: 16 characters of prefix, 31 of backend, 19 and 10 digits, two
    // underscores and .json make 83, within the 128 given.
    EXPECT_EQ(freeze_dump_format_path(name, sizeof name, backend.c_str(), 9223372036854775807LL, 4294967295u), 1);
    EXPECT_EQ(std::string(name), "psx_freeze_dump_" + backend + "_9223372036854775807_4294967295.json");
    // Even with short numbers the name needs 56 characters, so 40 bytes are refused instead of
    // receiving a cut name.
    EXPECT_EQ(freeze_dump_format_path(name, 40, backend.c_str(), 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(nullptr, 128, "x", 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(name, 128, nullptr, 1, 0), 0);
}

// Runs the observe step without its thread, inside a temporary working folder. The watchdog's
// state is process-wide, so it is reset on both sides of each test.
class FreezeWatchdog : public testing::Test {
protected:
    void SetUp() override
    {
        here = fs::current_path().string();
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        freeze_watchdog_reset();
    }
    void TearDown() override
    {
        freeze_watchdog_reset();
        // The process has to leave the folder before the TempDir member is destroyed, which
        // happens after TearDown.
        ASSERT_EQ(chdir(here.c_str()), 0);
    }
    // One sample per call, its wall time a second after the last. With the same frame and the
    // default function on repeated calls, the guest looks stuck. The answer is the kind decided, 0
    // for none.
    u32 feed(u64 frame, u32 fn = 0x80010000)
    {
        FreezeSample s = {};
        s.frame = frame;
        s.cur_fn = fn;
        s.wall = 1000 + static_cast<s64>(fed++);
        return freeze_watchdog_observe(&s);
    }
    std::vector<std::string> dumps() const
    {
        std::vector<std::string> out;
        // Directory order is not fixed, so the first element is meaningful only where a single
        // dump is expected.
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0)
                out.push_back(e.path().string());
        return out;
    }
    TempDir dir;
    std::string here;
    u32 fed = 0;
};

TEST_F(FreezeWatchdog, NoVerdictBeforeTwentySamplesThenOneDumpPerClass)
{
    for (int i = 0; i < 19; i++)
        EXPECT_EQ(feed(7), 0u) << i;
    EXPECT_TRUE(dumps().empty());
    EXPECT_EQ(feed(7), 1u);
    ASSERT_EQ(dumps().size(), 1u);
    EXPECT_EQ(json_query(dumps()[0], "d['wedge_kind_name'], len(d['heartbeat_ring'])"), "('hard_freeze', 20)");
    EXPECT_EQ(freeze_watchdog_policy()->written, 1u);
    // Frames rise by two and the function changes with each sample, so a window of twenty gains 38
    // frames and shows progress.
    for (int i = 0; i < 45; i++)
        feed(8 + static_cast<u64>(i) * 2, 0x80010000 + 4 * static_cast<u32>(i));  // quiet: the episode ends
    // With the twentieth of these the whole window stands at frame 200 again: a second hard
    // freeze, in a new episode.
    for (int i = 0; i < 20; i++)
        feed(200);
    int hard = 0;
    for (const std::string& d : dumps())
        hard += json_query(d, "d['wedge_kind']") == "1";
    EXPECT_EQ(hard, 1);
    EXPECT_GE(freeze_watchdog_policy()->suppressed, 1u) << "a second hard freeze is counted, not dumped";
    const std::string hb = dir.file("psx_freeze_heartbeat.json");
    // 20 + 45 + 20 = 85 samples were fed, and the ring keeps the newest 64.
    EXPECT_EQ(
        json_query(hb, "d['automatic_freeze_dumps'], d['automatic_freeze_dump_limit'], len(d['ring']), d['fatal']"),
        "(1, 2, 64, None)");
}

TEST_F(FreezeWatchdog, APauseRestartsTheRingAndAFatalReasonStopsDumps)
{
    for (int i = 0; i < 5; i++)
        feed(7);
    freeze_heartbeat_set_paused(1);
    // A sample taken while paused is not kept, and neither are the five before it: the ring below
    // holds frame 9 alone.
    feed(7);
    freeze_heartbeat_set_paused(0);
    feed(9);
    const std::string hb = dir.file("psx_freeze_heartbeat.json");
    EXPECT_EQ(json_query(hb, "[e['frame'] for e in d['ring']]"), "[9]");
    // The quote and the newline would both break a JSON string if written as they are.
    g_psx_fatal_reason = "GPU \"stuck\"\n";
    // Twenty samples without a new frame would normally give a hard freeze and its dump; here the
    // recorded reason holds that back.
    for (int i = 0; i < 25; i++)
        feed(9);
    // Cleared before the checks, as the pointer is global and the fixture's own code does not
    // clear it.
    g_psx_fatal_reason = nullptr;
    EXPECT_TRUE(dumps().empty());
    // The reason as the file holds it: the quote escaped, the newline a space.
    EXPECT_NE(test_read_file(hb).find("  \"fatal\":\"GPU \\\"stuck\\\" \",\n"), std::string::npos);
}

// Whether the watchdog has published a dump in the working folder (its temporaries do not end in ".json").
bool watchdog_dump_published()
{
    // The relative path works because the child runs with the test's folder as its working folder.
    for (const auto& e : fs::directory_iterator("."))
        if (const std::string name = e.path().filename().string();
            name.rfind("psx_freeze_dump_wdtest_", 0) == 0 && name.size() > 5 && name.ends_with(".json"))
            return true;
    return false;
}

// The watchdog thread itself, in a child: the main thread is the emulation thread. The verdict needs twenty
// of its samples, a tenth of a second apart; the child goes on until the dump is there (the watchdog's
// own pace decides when), within a limit far above it that only a watchdog that never dumps reaches.
std::string run_watchdog_child(const TempDir& cwd, bool spin)
{
    ChildResult r = run_in_child(
        [spin] {
            frame_count_set(0);
            freeze_heartbeat_start("wdtest");
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < until && !watchdog_dump_published()) {
                // No frame is counted on this path, so the window gains none and the verdict is a
                // hard freeze.
                if (!spin) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // held in host code
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // At one frame per 5 ms at most, twenty samples over about two seconds gain far
                // more than ten frames, while the guest's function stays put. That makes it a spin
                // freeze and not a slow one.
                frame_count_advance();  // frames go on; the guest sits in one place
            }
            // The step that wrote the dump writes the heartbeat after it: stopping waits for that step.
            freeze_heartbeat_stop();
            return 0;
        },
        cwd.path());
    // A non-fatal check, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const auto& e : fs::directory_iterator(cwd.path()))
        if (e.path().filename().string().rfind("psx_freeze_dump_wdtest_", 0) == 0)
            return e.path().string();
    // A child that ran into the time limit still exits with 0, so the empty path is what tells the
    // caller that no dump came.
    return "";
}

TEST(FreezeWatchdogThread, AMainThreadHeldInHostCodeIsAHardFreezeWithOneCapture)
{
    TempDir cwd;
    const std::string dump = run_watchdog_child(cwd, false);
    ASSERT_FALSE(dump.empty());
    // The stack must be shown to hold entries here, because the all() test that follows would also
    // be true for an empty list. Each address there is 0x and sixteen digits, 18 characters.
    EXPECT_EQ(json_query(dump, "d['wedge_kind_name'], len(d['main_stack']) > 0, d['main_stack_samples']"),
              "('hard_freeze', True, [])");
    EXPECT_EQ(json_query(dump, "all(f['addr'].startswith('0x') and len(f['addr']) == 18 for f in d['main_stack'])"),
              "True");
}

TEST(FreezeWatchdogThread, ASpinningMainThreadGivesEightStackSamples)
{
    TempDir cwd;
    const std::string dump = run_watchdog_child(cwd, true);
    ASSERT_FALSE(dump.empty());
    // The reverse of a hard freeze: the single stack is empty and eight samples take its place,
    // since one capture of a moving thread says little about its loop.
    EXPECT_EQ(json_query(dump, "d['wedge_kind'], d['main_stack'], len(d['main_stack_samples'])"), "(5, [], 8)");
    EXPECT_EQ(json_query(dump, "all(len(s) > 0 for s in d['main_stack_samples'])"), "True");
    EXPECT_EQ(json_query(cwd.file("psx_freeze_heartbeat.json"), "d['backend'], len(d['ring']) >= 20"),
              "('wdtest', True)");
}

// Dumps gather in the working folder run after run; after each new one only the newest 8 stay, ordered by
// the time and number in their names (read as numbers, whatever the run's name), and the one just
// written stays even when older runs' names carry a later clock. Nothing else in the folder is touched:
// not the heartbeat, not a name that only looks like a dump, not a folder or a link of a dump's name.
TEST(FreezeDumpFiles, TheNewestEightStayAndNothingElseIsTouched)
{
    // Twelve files starting at 95 reach second 100, where text order would put 100 before 95 and
    // the wrong files would go. The 9000 case makes every older dump look later than the new one,
    // written at 5000.
    struct Case {
        int present;
        s64 first_seconds;
    } cases[] = {{0, 95}, {3, 95}, {7, 95}, {8, 95}, {12, 95}, {9, 9000}};
    // Each of these misses the form of a dump's name in one way: no number where one belongs, no
    // run name, another ending or another prefix.
    const std::map<std::string, std::string> unrelated = {
        {"psx_freeze_heartbeat.json", "{}"},
        {"psx_freeze_dump_notes.txt", "notes"},
        {"psx_freeze_dump_run_7_x.json", "not a number"},
        {"psx_freeze_dump_7_1.json", "no run name"},
        {"psx_freeze_dump_run_1_1.json.tmp", "a temporary"},
        {"other.json", "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present);
        TempDir dir;
        std::vector<std::pair<std::pair<s64, int>, std::string>> old;
        for (int i = 0; i < c.present; i++) {
            // Two files share each second and differ in their number, so the number has to break
            // the tie. The run name other_run has an underscore itself, which means the time and
            // number can be found only from the end of the name.
            const s64 seconds = c.first_seconds + i / 2;
            const std::string name = "psx_freeze_dump_" + std::string(i % 2 ? "other_run" : "psx-runtime") + "_" +
                                     std::to_string(seconds) + "_" + std::to_string(i % 2) + ".json";
            test_write_file(dir.file(name), "{}");
            old.push_back({{seconds, i % 2}, name});
        }
        for (const auto& [name, bytes] : unrelated)
            test_write_file(dir.file(name), bytes);
        // The folder and the link carry times older than any real dump, so they would be the first
        // to go if they were counted.
        fs::create_directory(dir.file("psx_freeze_dump_dir_1_1.json"));
        test_write_file(dir.file("target"), "linked");
        fs::create_symlink(dir.file("target"), dir.file("psx_freeze_dump_link_1_2.json"));

        // The child writes into its own working folder, and its exit code is the writer's answer,
        // 1 for a dump written.
        ChildResult r = run_in_child(
            [] {
                FreezeDumpValues v = {};
                v.wall = 5000;
                return freeze_dump_write(4, &v);
            },
            dir.path());
        ASSERT_EQ(r.exit_code, 1) << r.err;

        // Sorts by seconds and then number, as numbers, which is the age order the clean-up must
        // follow.
        std::sort(old.begin(), old.end());
        std::vector<std::string> want;
        // The new dump takes one of the eight places, which leaves seven. Of twelve old files the
        // first five go, and old[5] to old[11] stay.
        for (size_t i = old.size() > 7 ? old.size() - 7 : 0; i < old.size(); i++)
            want.push_back(old[i].second);
        auto is_old = [&](const std::string& name) {
            return std::any_of(old.begin(), old.end(), [&](const auto& o) { return o.second == name; });
        };
        std::vector<std::string> dumps;
        std::string written;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            // The new name's run part and number are left open, so it is recognised by its time.
            // If it is not found, written stays empty and the prefix check below fails.
            if (name.find("_5000_") != std::string::npos)
                written = name;
            else if (is_old(name))
                dumps.push_back(name);
        }
        // The directory gives its names in no fixed order and want is in age order, so both are
        // sorted as text before they are compared.
        std::sort(dumps.begin(), dumps.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(dumps, want) << "the newest of the older dumps stay";
        EXPECT_EQ(written.rfind("psx_freeze_dump_", 0), 0u) << "the new dump stays";
        for (const auto& [name, bytes] : unrelated)
            EXPECT_EQ(test_read_file(dir.file(name)), bytes) << name;
        EXPECT_TRUE(fs::is_directory(dir.file("psx_freeze_dump_dir_1_1.json")));
        EXPECT_TRUE(fs::is_symlink(dir.file("psx_freeze_dump_link_1_2.json")));
        // Shows that the file behind the link was neither removed nor rewritten.
        EXPECT_EQ(test_read_file(dir.file("target")), "linked");
    }
}

}  // namespace

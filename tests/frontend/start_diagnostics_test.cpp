/*
 * Runs the Start-button trace functions in child processes and compares what comes back with fixed
 * text. A case hands in_child a function and its environment entries; the function's return value
 * returns as the exit code, and what it printed returns as err. Line numbers, frame numbers and
 * the last state of a slot carry over from call to call within one child, so the order of calls
 * inside a body decides the expected text.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/diag/start_diagnostics.h"
#include "support/child_run.h"

namespace KV_TEST_FILE {

namespace {

// The switches are read once per process, so each case runs in a fresh process of its own.
ChildResult in_child(int (*body)(), const std::vector<std::string>& env)
{
    // Bare switch names go in first and the case's own NAME=value entries after them, so a case's
    // setting comes later in the list than the bare name of the same variable.
    std::vector<std::string> clean = {"PSX_START_BISECT",
                                      "PSX_START_CONSUMER",
                                      "PSX_START_BISECT_SPIN",
                                      "PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
                                      "PSX_START_BISECT_NO_TIPHOLD_CAPTURE",
                                      "PSX_START_BISECT_NO_CATCHUP",
                                      "PSX_START_BISECT_NO_REPLAY_PRODUCE"};
    clean.insert(clean.end(), env.begin(), env.end());
    return run_in_fresh_child(body, "", clean);
}

// Packs both answers into one exit code, the first as tens and the second as units: 11 means on
// both times, 0 means off both times.
int query_bisect_twice() { return psx_start_bisect_enabled() * 10 + psx_start_bisect_enabled(); }

// The search resumes one character after the last match began, so overlapping matches count too:
// "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

}  // namespace

TEST(StartDiagnostics, SwitchesAreOnOnlyForExactlyOneAndSayItOnce)
{
    ChildResult on = in_child(query_bisect_twice, {"PSX_START_BISECT=1"});
    EXPECT_EQ(on.exit_code, 11);
    // The whole text is compared, so a second announcement from the second query would fail here.
    EXPECT_EQ(on.err, "kivrel: start-bisect ON (PSX_START_BISECT=1 \u2014 every SDL/cap/stage/sio Start sample; hold "
                      "Start 1s offline + online; compare streams)\n");
    // Near misses of "1": a longer number, a word, an empty value, zero and a trailing space. None
    // may switch the trace on or print anything.
    for (const char* value : {"PSX_START_BISECT=11", "PSX_START_BISECT=true", "PSX_START_BISECT=", "PSX_START_BISECT=0",
                              "PSX_START_BISECT=1 "}) {
        ChildResult off = in_child(query_bisect_twice, {value});
        EXPECT_EQ(off.exit_code, 0) << value;
        EXPECT_EQ(off.err, "") << value;
    }

    struct {
        const char* variable;
        int (*query)();
        const char* message;
    } switches[] = {
        {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT", psx_start_bisect_no_gc_update_in_admit,
         "kivrel: start-bisect NO GameControllerUpdate in admit spin\n"},
        {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", psx_start_bisect_no_tiphold_capture,
         "kivrel: start-bisect NO TipHold capture refresh\n"},
        {"PSX_START_BISECT_NO_CATCHUP", psx_start_bisect_no_catchup, "kivrel: start-bisect NO catch-up budget\n"},
        {"PSX_START_BISECT_NO_REPLAY_PRODUCE", psx_start_bisect_no_replay_produce,
         "kivrel: start-bisect NO Replay tip produce\n"},
        {"PSX_START_BISECT_SPIN", psx_start_bisect_spin_log, ""},
        {"PSX_START_CONSUMER", psx_start_consumer_enabled,
         "kivrel: start-consumer ON (PSX_START_CONSUMER=1 \u2014 per-sim Start bit at SIO apply; hold Start offline + "
         "online; compare game-visible timelines)\n"},
    };
    for (const auto& sw : switches) {
        // in_child takes a plain function pointer, which a lambda with captures can't become. The
        // static passes the query in without a capture and has to be set before the call.
        static int (*s_query)();
        s_query = sw.query;
        ChildResult r = in_child([] { return s_query() + s_query(); }, {std::string(sw.variable) + "=1"});
        EXPECT_EQ(r.exit_code, 2) << sw.variable;
        EXPECT_EQ(r.err, sw.message) << sw.variable;
    }
}

TEST(StartDiagnostics, BisectLines)
{
    ChildResult r = in_child(
        [] {
            // Nonzero flags print as 1 (5 and 2 here), while a negative deb or sio prints as "na",
            // whether it is -1 or -7.
            psx_start_bisect_log("cap", 7, 5, 0, -1, -7, 2, 0, 1);
            // A null path prints as "?", and frame -1 prints unsigned as 4294967295.
            psx_start_bisect_log(nullptr, -1, 0, 1, 1, 0, 0, 3, 0);
            return 0;
        },
        {"PSX_START_BISECT=1"});
    // The leading newline shows that the ON message came before the first line, though the body
    // never calls the query itself.
    EXPECT_NE(r.err.find("\nkivrel: start-bisect n=1 mode=offline path=cap wall_ms="), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" sim=7 sdl=1 cap=0 deb=na sio=na latch=1 tip_hold=0 resim=1\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kivrel: start-bisect n=2 mode=offline path=? wall_ms="), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" sim=4294967295 sdl=0 cap=1 deb=1 sio=0 latch=0 tip_hold=1 resim=0\n"), std::string::npos);

    ChildResult off = in_child(
        [] {
            psx_start_bisect_log("cap", 1, 1, 1, 1, 1, 1, 1, 1);
            return 0;
        },
        {});
    EXPECT_EQ(off.err, "");
}

TEST(StartDiagnostics, ConsumerLinesMarkTheEdgesOfStart)
{
    ChildResult r = in_child(
        [] {
            unsigned first = psx_start_consumer_offline_frame();
            unsigned second = psx_start_consumer_offline_frame();
            psx_start_consumer_note(0, 1, 0xFFFF);
            psx_start_consumer_note(0, 1, 0xFFFF);  // same frame, same state: no line
            psx_start_consumer_note(0, 2, 0xFFFF);  // next frame, Start still up
            // Buttons are active low: 0xFFF7 differs from 0xFFFF only in bit 3, which is Start.
            psx_start_consumer_note(0, 3, 0xFFF7);  // pressed
            psx_start_consumer_note(1, 3, 0xFFF7);  // another slot starts with "-"
            psx_start_consumer_note(0, 3, 0xFFFF);  // released in the same frame
            psx_start_consumer_note(2, 4, 0x0000);  // no such slot
            return static_cast<int>(first * 10 + second);
        },
        {"PSX_START_CONSUMER=1"});
    EXPECT_EQ(r.exit_code, 12);
    // Seven notes give five lines: the repeat and slot 2 add none. The "n=" keeps the ON message
    // out of the count.
    EXPECT_EQ(count(r.err, "kivrel: start-consumer n="), 5u) << r.err;
    EXPECT_NE(r.err.find("n=1 mode=offline sim=1 slot=0 start=0 edge=- buttons=ffff wall_ms="), std::string::npos);
    EXPECT_NE(r.err.find("n=2 mode=offline sim=2 slot=0 start=0 edge=- buttons=ffff"), std::string::npos);
    EXPECT_NE(r.err.find("n=3 mode=offline sim=3 slot=0 start=1 edge=\u2193 buttons=fff7"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("n=4 mode=offline sim=3 slot=1 start=1 edge=- buttons=fff7"), std::string::npos);
    // The edge is measured against slot 0's own last state, although slot 1 logged in between.
    EXPECT_NE(r.err.find("n=5 mode=offline sim=3 slot=0 start=0 edge=\u2191 buttons=ffff"), std::string::npos);
    EXPECT_NE(r.err.find(" resim=0\n"), std::string::npos);

    ChildResult off = in_child(
        [] {
            psx_start_consumer_note(0, 1, 0xFFF7);
            return static_cast<int>(psx_start_consumer_offline_frame() + psx_start_consumer_offline_frame());
        },
        {});
    EXPECT_EQ(off.exit_code, 0) << "with the trace off every frame number is 0";
    EXPECT_EQ(off.err, "");
}

}  // namespace KV_TEST_FILE

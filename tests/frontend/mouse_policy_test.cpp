/*
 * Drives the local mouse policy between a fake host and a fake mod, with every time passed in by
 * hand, and checks when a click captures the mouse, what ends or suspends the capture and what the
 * mod is told. The usual path is install, an update with a permitting host, a button press, then
 * motion or a stick sample. The host's callbacks record into the fixture, while the mod's
 * callbacks carry no context and go through one global pointer. The last two tests use the front
 * end's shared instance with SDL events and clear it before they start.
 */
#include "frontend/input/mouse_policy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frontend/input/input_state.h"
#include "frontend/input/keybinds.h"
#include "sdl_test_env.h"

namespace {

// Times are in nanoseconds, so 250 * ms is 250,000,000.
constexpr u64 ms = 1'000'000;

// What the mod's policy functions saw and answer.
struct ModSide {
    std::vector<DADUziMouseEvent> events;
    int allowed = 1;
    // Valid is 1, with the right stick at x 200 and y 50, both away from the centre value 128 so
    // that a write shows.
    DADUziMouseSample sample{16, 1, 200, 50};
};
// Must point to a live ModSide before a policy is installed, because installing already sends a
// reset event through mod_event.
ModSide* g_mod = nullptr;

int mod_allowed(u32) { return g_mod->allowed; }
// The event is copied, so the tests can read it after the callback has returned.
void mod_event(const DADUziMouseEvent* e) { g_mod->events.push_back(*e); }
void mod_sample(u64, DADUziMouseSample* s) { *s = g_mod->sample; }

// Mode 1 makes the right button the hold control, and 3 is out of range. 32 is the record size
// that install checks.
DADUziMousePolicy policy_record(u32 mode = 0)
{
    return DADUziMousePolicy{32, mode, mod_allowed, mod_event, mod_sample};
}

class MousePolicy : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_mod = &mod;
        // The callbacks capture nothing; they get the fixture back through this pointer.
        m.host_context = this;
        m.capture = [](void* context, bool on) {
            auto* self = static_cast<MousePolicy*>(context);
            // The request is noted before it is answered, so a refused capture is recorded as
            // well.
            self->captures.push_back(on);
            // Only switching on can fail; switching off succeeds whatever capture_works says.
            return on ? self->capture_works : true;
        };
        m.suppress = [](void* context, psx::MouseControl c) {
            static_cast<MousePolicy*>(context)->suppressed.push_back(c);
        };
        m.notice = [](void* context, const char* text) { static_cast<MousePolicy*>(context)->notices.push_back(text); };
    }

    // The four conditions that must hold for a capture. The flags that forbid one, such as
    // start_held and sticks_off, keep their defaults, and a test sets them to spoil the frame.
    static psx::LocalMouseHost ready_host()
    {
        psx::LocalMouseHost host;
        host.live = host.focused = host.local = host.analog = 1;
        return host;
    }

    // Installs a policy and brings it to a permitted frame at `now`, with the events so far forgotten.
    void start(u64 now, u32 mode = 0)
    {
        // This record is gone when start returns, while the policy goes on calling the mod, so the
        // tests rely on install not keeping the pointer.
        const DADUziMousePolicy record = policy_record(mode);
        ASSERT_TRUE(m.install(&record));
        // control is given no host state, so a click is judged by the last update. Without this
        // one it would not be permitted.
        m.update(now, ready_host());
        mod.events.clear();
    }

    void capture_at(u64 t)
    {
        // The event time and the current time are the same here, so the click is never stale. A
        // failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(m.control(t, t, psx::MOUSE_CONTROL_LEFT, true, false));
        ASSERT_TRUE(m.captured);
    }

    // Reduces the events to their types, so that one comparison checks both their number and their
    // order.
    std::vector<u32> event_types() const
    {
        std::vector<u32> types;
        for (const DADUziMouseEvent& e : mod.events)
            types.push_back(e.type);
        return types;
    }

    ModSide mod;
    psx::LocalMousePolicy m;
    bool capture_works = true;
    std::vector<bool> captures;
    std::vector<psx::MouseControl> suppressed;
    std::vector<std::string> notices;
};

TEST_F(MousePolicy, InstallRefusesBadRecordsAndASecondPolicy)
{
    DADUziMousePolicy bad_size = policy_record();
    // Any size other than the full 32 is refused, even with every field filled in.
    bad_size.struct_size = 24;
    DADUziMousePolicy bad_mode = policy_record(3);
    DADUziMousePolicy no_sample = policy_record();
    no_sample.sample = nullptr;
    EXPECT_FALSE(m.install(nullptr));
    EXPECT_FALSE(m.install(&bad_size));
    EXPECT_FALSE(m.install(&bad_mode));
    EXPECT_FALSE(m.install(&no_sample));
    EXPECT_FALSE(m.installed());

    const DADUziMousePolicy first = policy_record(1);
    ASSERT_TRUE(m.install(&first));
    EXPECT_EQ(event_types(), std::vector<u32>{DADUZI_MOUSE_RESET}) << "a new policy starts from a reset";
    const DADUziMousePolicy second = policy_record(2);
    EXPECT_FALSE(m.install(&second));
    // The right button belongs to mode 1 of the first record, so the refused mode 2 has left no
    // trace.
    EXPECT_EQ(m.hold_control(), psx::MOUSE_CONTROL_RIGHT) << "the first policy stays in force";
}

TEST_F(MousePolicy, AClickCapturesOnlyWhilePermitted)
{
    start(100 * ms);
    struct Case {
        const char* what;
        // Breaks one condition on either the host's or the mod's side; the loop starts each case
        // from a good state, so only that condition can stop the capture.
        void (*spoil)(psx::LocalMouseHost&, ModSide&);
    } cases[] = {
        {"digital pad", [](psx::LocalMouseHost& h, ModSide&) { h.analog = 0; }},
        {"unfocused", [](psx::LocalMouseHost& h, ModSide&) { h.focused = 0; }},
        {"Start held", [](psx::LocalMouseHost& h, ModSide&) { h.start_held = 1; }},
        {"right stick in use", [](psx::LocalMouseHost& h, ModSide&) { h.sticks_off = 1; }},
        {"mod says no", [](psx::LocalMouseHost&, ModSide& s) { s.allowed = 0; }},
    };
    u64 now = 100 * ms;
    for (const Case& c : cases) {
        psx::LocalMouseHost host = ready_host();
        mod.allowed = 1;
        c.spoil(host, mod);
        // Steps of 10 ms keep the updates well inside the 250 ms limit, so staleness cannot be
        // what refuses the click.
        now += 10 * ms;
        m.update(now, host);
        EXPECT_FALSE(m.control(now, now, psx::MOUSE_CONTROL_LEFT, true, false)) << c.what;
        // The release lets the next case begin with a fresh press.
        m.control(now, now, psx::MOUSE_CONTROL_LEFT, false, false);
        EXPECT_FALSE(m.captured) << c.what;
    }
    EXPECT_TRUE(suppressed.empty()) << "a click that does not capture reaches the game";

    mod.allowed = 1;
    now += 10 * ms;
    m.update(now, ready_host());
    mod.events.clear();
    EXPECT_TRUE(m.control(now, now, psx::MOUSE_CONTROL_LEFT, true, false));
    EXPECT_TRUE(m.captured);
    EXPECT_EQ(captures.back(), true);
    EXPECT_EQ(suppressed, std::vector<psx::MouseControl>{psx::MOUSE_CONTROL_LEFT}) << "the capturing click is taken";
    ASSERT_EQ(event_types(), std::vector<u32>{DADUZI_MOUSE_CAPTURE});
    EXPECT_EQ(mod.events[0].time, now);
    EXPECT_EQ(mod.events[0].struct_size, 32u);
}

TEST_F(MousePolicy, ARefusedCaptureLeavesTheNativeControlsWithOneNotice)
{
    start(100 * ms);
    capture_works = false;
    // The press counts as taken although the host then refuses the capture.
    EXPECT_TRUE(m.control(100 * ms, 100 * ms, psx::MOUSE_CONTROL_LEFT, true, false));
    EXPECT_FALSE(m.captured);
    m.control(101 * ms, 101 * ms, psx::MOUSE_CONTROL_LEFT, false, false);
    // A second attempt fails in the same way but must not add a second notice.
    m.control(102 * ms, 102 * ms, psx::MOUSE_CONTROL_LEFT, true, false);
    EXPECT_EQ(notices, std::vector<std::string>{"Mouse capture failed; native controls remain active"});
}

TEST_F(MousePolicy, ReleaseEscapeAndStaleFramesEndANonPersistentCapture)
{
    start(100 * ms);
    capture_at(100 * ms);
    EXPECT_TRUE(m.control(150 * ms, 150 * ms, psx::MOUSE_CONTROL_LEFT, false, false))
        << "the release of the capturing click is taken too";
    EXPECT_FALSE(m.captured) << "letting go of the button ends the capture";

    m.update(160 * ms, ready_host());
    capture_at(160 * ms);
    mod.events.clear();
    EXPECT_TRUE(m.control(170 * ms, 170 * ms, psx::MOUSE_CONTROL_ESCAPE, true, false)) << "the game never sees it";
    EXPECT_FALSE(m.captured);
    EXPECT_EQ(suppressed.back(), psx::MOUSE_CONTROL_ESCAPE);
    EXPECT_EQ(event_types(), std::vector<u32>{DADUZI_MOUSE_RESET});
    // Escape ended the capture while the left button was still down. Its press was kept from the
    // game, so its release has to be as well.
    EXPECT_TRUE(m.control(175 * ms, 175 * ms, psx::MOUSE_CONTROL_LEFT, false, false))
        << "the game saw neither half of the click";

    m.update(180 * ms, ready_host());
    capture_at(180 * ms);
    mod.events.clear();
    // 431 - 180 = 251 ms, just past the limit.
    m.update(431 * ms, ready_host());  // more than 250 ms after the last update
    EXPECT_FALSE(m.captured);
    EXPECT_EQ(captures.back(), false) << "relative mode is switched off";
    EXPECT_EQ(event_types(), std::vector<u32>{DADUZI_MOUSE_RESET});
}

TEST_F(MousePolicy, APersistentCaptureAcrossTransitionsIsSuspendedAndResumes)
{
    start(100 * ms);
    ASSERT_TRUE(m.persistent_capture(true));
    ASSERT_TRUE(m.capture_across_transitions(true));
    // Another update lets the policy see a permitted frame with both options set before the click.
    m.update(100 * ms, ready_host());
    capture_at(100 * ms);
    m.control(110 * ms, 110 * ms, psx::MOUSE_CONTROL_LEFT, false, false);
    EXPECT_TRUE(m.captured) << "a persistent capture outlives the click";

    mod.events.clear();
    // 300 ms after the last update. In the test above such a gap ends the capture; here it only
    // suspends it, and the mod still gets its reset.
    m.update(400 * ms, ready_host());
    EXPECT_TRUE(m.captured);
    EXPECT_TRUE(m.suspended);
    EXPECT_EQ(event_types(), std::vector<u32>{DADUZI_MOUSE_RESET});
    // The motion is only 11 ms old, but its stamp of 390 ms lies before the suspension at 400 ms.
    m.motion(390 * ms, 401 * ms, 4, 0);
    EXPECT_EQ(mod.events.size(), 1u) << "motion from before the suspension is ignored";

    // A permitted update 10 ms after the last one is enough to resume, without a new click.
    m.update(410 * ms, ready_host());
    EXPECT_FALSE(m.suspended);
    m.motion(415 * ms, 416 * ms, 4, -2);
    ASSERT_EQ(event_types(), (std::vector<u32>{DADUZI_MOUSE_RESET, DADUZI_MOUSE_MOTION}));
    EXPECT_EQ(mod.events[1].a, 4);
    EXPECT_EQ(mod.events[1].b, -2);
}

TEST_F(MousePolicy, StaleOutOfOrderOrAbsurdMotionEndsTheGesture)
{
    struct Case {
        const char* what;
        u64 t, now;
        double dx;
    } cases[] = {
        {"older than the last accepted event", 115 * ms, 130 * ms, 1},
        {"older than 250 ms", 130 * ms, 400 * ms, 1},
        {"from the future", 200 * ms, 130 * ms, 1},
        {"not finite", 125 * ms, 130 * ms, NAN},
        {"beyond 1e9", 125 * ms, 130 * ms, 2e9},
    };
    for (const Case& c : cases) {
        // Removes the policy of the previous case; without this, start would fail, since a second
        // install is refused.
        m.clear();
        mod.events.clear();
        start(100 * ms);
        capture_at(100 * ms);
        // An accepted motion at 120 ms sets the mark that makes 115 ms too old in the first case.
        // In the second case the age is 400 - 130 = 270 ms.
        m.motion(120 * ms, 130 * ms, 3, 0);
        mod.events.clear();
        m.motion(c.t, c.now, c.dx, 0);
        EXPECT_FALSE(m.captured) << c.what;
        EXPECT_EQ(event_types(), std::vector<u32>{DADUZI_MOUSE_RESET}) << c.what;
    }
}

TEST_F(MousePolicy, TheHoldGesture)
{
    start(100 * ms, 1);  // hold with the right mouse button
    capture_at(100 * ms);
    mod.events.clear();
    m.control(110 * ms, 110 * ms, psx::MOUSE_CONTROL_RIGHT, true, false);
    m.control(120 * ms, 120 * ms, psx::MOUSE_CONTROL_RIGHT, false, false);
    EXPECT_EQ(event_types(), (std::vector<u32>{DADUZI_MOUSE_HOLD_BEGAN, DADUZI_MOUSE_HOLD_ENDED}));

    psx::LocalMouseHost bound = ready_host();
    bound.hold_bound = 1;  // the right button presses a pad input of player 1
    mod.events.clear();
    m.update(130 * ms, bound);
    m.control(131 * ms, 131 * ms, psx::MOUSE_CONTROL_RIGHT, true, false);
    // This second update sees the same binding, which is what shows that the notice is not
    // repeated.
    m.update(140 * ms, bound);
    EXPECT_TRUE(mod.events.empty()) << "the hold never begins while its control is bound";
    EXPECT_EQ(notices, std::vector<std::string>{"Mouse hold disabled: control is bound to P1"}) << "shown once";
}

TEST_F(MousePolicy, TheSampleWritesTheRightStickAndAnInvalidOneEndsTheCapture)
{
    start(100 * ms);
    u8 x = 128, y = 128;
    m.sample(100 * ms, x, y);
    EXPECT_EQ(x, 128) << "nothing before a capture";
    capture_at(100 * ms);
    m.sample(101 * ms, x, y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 50);
    mod.sample = DADUziMouseSample{16, 0, 9, 9};
    m.sample(102 * ms, x, y);
    EXPECT_EQ(x, 200) << "valid 0 leaves the stick";
    // Valid takes 0 or 1. A 2 ends the capture, and the 9 is not written to the stick.
    mod.sample = DADUziMouseSample{16, 2, 9, 9};
    m.sample(103 * ms, x, y);
    EXPECT_FALSE(m.captured);
    EXPECT_EQ(x, 200);
}

// The front end's instance, with SDL: no window has focus under the offscreen driver.
TEST(LocalMouseGlue, AnUnfocusedClickReachesTheGameAndASecondPolicyIsRefused)
{
    ASSERT_TRUE(sdl_test_start());
    // The instance is shared by the whole process, so a policy left by an earlier test would make
    // the first registration below fail.
    psx_local_mouse_clear();
    ModSide mod;
    g_mod = &mod;
    const DADUziMousePolicy first = policy_record(2);
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&first), 1);
    testing::internal::CaptureStderr();
    const DADUziMousePolicy second = policy_record(0);
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&second), 0);
    // One message covers every reason for a refusal, which is why it shows a matching size, 32 and
    // 32, although the cause is the first policy.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kivrel: local mouse policy rejected (null/invalid, struct_size 32 expected 32, or one is already "
              "registered)\n");
    EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(2), 0);

    SDL_Window* window = SDL_CreateWindow("mouse", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    psx_local_mouse_begin(window, true);
    u8 x = 128, y = 128;
    psx_local_mouse_pad(true, true, 0xFFFF, x, y);
    sdl_test_mouse_button(SDL_BUTTON_LEFT, true, SDL_GetWindowID(window));
    bool consumed = false;
    for (const SDL_Event& e : sdl_test_drain())
        consumed |= psx_local_mouse_event(e);
    EXPECT_FALSE(consumed);
    EXPECT_FALSE(psx_local_mouse_instance().captured);
    EXPECT_FALSE(psx_keybinds_control_suppressed(1, PSX_CONTROL_MOUSE1));
    sdl_test_mouse_button(SDL_BUTTON_LEFT, false);
    sdl_test_drain();
    // Has to come before the end of the test, because the policy's callbacks reach the local mod
    // through g_mod.
    psx_local_mouse_clear();
    EXPECT_FALSE(psx_local_mouse_installed());
    SDL_DestroyWindow(window);
}

TEST(LocalMouseGlue, WithoutAPolicyATakenControlIsSwallowedUntilItsRelease)
{
    ASSERT_TRUE(sdl_test_start());
    psx_local_mouse_clear();
    // The suppression covers one press and its release: the first two events are consumed and the
    // second press passes.
    psx_keybinds_suppress_control(1, 41);  // Escape
    sdl_test_key(SDL_SCANCODE_ESCAPE, true);
    sdl_test_key(SDL_SCANCODE_ESCAPE, false);
    sdl_test_key(SDL_SCANCODE_ESCAPE, true);
    std::vector<bool> consumed;
    for (const SDL_Event& e : sdl_test_drain())
        consumed.push_back(psx_local_mouse_event(e));
    EXPECT_EQ(consumed, (std::vector<bool>{true, true, false}));
    // Lets the key go again, so it is not left down for a later test.
    sdl_test_key(SDL_SCANCODE_ESCAPE, false);
    sdl_test_drain();
}

}  // namespace

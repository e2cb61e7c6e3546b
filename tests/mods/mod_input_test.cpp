/*
 * Drives the controller-source hook, the pad-transform hook and the pad resolver with scripted
 * callbacks and checks what they deliver. The hooks' callbacks find their script through a global
 * pointer to the running test's Plugin, which also counts the calls. For pad_ext_resolve a Host
 * plays the machine's side through a callback table, whose sample and transform entries lead back
 * into the real hook code, so those tests run the whole path from plug-in to pad. Hook state
 * outlives a single call: the fixture clears it around each test, and a source is asked again only
 * after a new frame has begun.
 */
#include "mods/mod_input.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "netplay/netplay.h"

namespace {

// ---- A controller source and a pad transform that the tests steer --------------------------------

struct Plugin {
    int source_calls = 0;
    int source_result = 1;
    // The first value is the struct's own size, which the hook checks. Buttons are active low, so
    // 0xFFFF is nothing pressed, and 128 is a centred stick.
    DADUziControllerState state{28, 0xFFFF, 128, 128, 128, 128, 1};
    int transform_calls = 0;
    int transform_result = 1;
    // Size 40, no button, type 1, four centred axes, then the three analog button values I, II and
    // L that a neGcon pad uses.
    DADUziPadOutput output{40, 0xFFFF, 1, {128, 128, 128, 128}, 0, 0, 0};
    DADUziPadFrame last_frame{};
};
// The callbacks take no user pointer, so this is their only way to the test's script.
Plugin* g_plugin = nullptr;

// The state is written even when the result is 0, so a test can show that a declined state is not
// used.
int test_source(DADUziControllerState* state)
{
    ++g_plugin->source_calls;
    *state = g_plugin->state;
    return g_plugin->source_result;
}

// Like test_source it fills its output whatever it returns, and it keeps the frame it was shown
// for the test to inspect.
int test_transform(const DADUziPadFrame* frame, DADUziPadOutput* out)
{
    ++g_plugin->transform_calls;
    g_plugin->last_frame = *frame;
    *out = g_plugin->output;
    return g_plugin->transform_result;
}

// Bit n of allowed permits pad type n, so 0xF permits types 0 to 3. The initial type must be one
// of those permitted.
DADUziPadTransform transform_record(u32 allowed = 0xF, u32 initial = 1)
{
    return DADUziPadTransform{24, allowed, initial, 0, test_transform};
}

class ModInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_plugin = &plugin;
        psx_mod_set_controller_source(0, nullptr);
        psx_mod_set_pad_transform(0, nullptr);
        // Deliver any owed release frames so each test starts clean.
        DADUziControllerState s;
        mod_controller_source_begin_frame();
        mod_controller_source_sample(0, &s, nullptr);
        DADUziPadFrame f{};
        DADUziPadOutput o;
        mod_pad_transform_run(0, &f, nullptr, &o);
        // Without this new frame the first sample of a test could repeat the one just taken to
        // flush the release.
        mod_controller_source_begin_frame();
    }
    void TearDown() override
    {
        // The hooks must go before the fixture does, because the callbacks write into its Plugin
        // member through g_plugin.
        mod_controller_source_reset();
        mod_pad_transform_reset();
    }

    // One frame's sample: result, state and released flag.
    int sample(DADUziControllerState* state, int* released)
    {
        // Begins a frame first, so each call asks the source afresh. A test that wants the
        // repeated answer samples directly.
        mod_controller_source_begin_frame();
        return mod_controller_source_sample(0, state, released);
    }

    Plugin plugin;
};

TEST_F(ModInput, AControllerSourceIsAskedOncePerFrameAndADigitalStateHasCentredSticks)
{
    ASSERT_EQ(psx_mod_set_controller_source(0, test_source), 1);
    EXPECT_EQ(psx_mod_set_controller_source(1, test_source), 0) << "only player index 0 can be hooked";
    // The last 0 marks the state as digital; the stick values 10 to 40 are there to be replaced by
    // 128. 0xFFFE is button bit 0 pressed.
    plugin.state = DADUziControllerState{28, 0xFFFE, 10, 20, 30, 40, 0};
    DADUziControllerState a{}, b{};
    int ra = -1, rb = -1;
    ASSERT_EQ(sample(&a, &ra), 1);
    ASSERT_EQ(mod_controller_source_sample(0, &b, &rb), 1);
    EXPECT_EQ(plugin.source_calls, 1) << "the second sample of the frame repeats the first";
    EXPECT_EQ(a.buttons, 0xFFFEu);
    EXPECT_EQ(a.lx, 128u);
    EXPECT_EQ(a.ry, 128u) << "a digital state's sticks are centred";
    EXPECT_EQ(b.buttons, a.buttons);
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(rb, 0);
    EXPECT_EQ(mod_controller_source_sample(1, &a, &ra), 0);

    // The plug-in still writes 0xFFFE and a digital state, so 0xFFFF and analog 1 below can only
    // come from the neutral state.
    plugin.source_result = 0;
    ASSERT_EQ(sample(&a, &ra), 1);
    EXPECT_EQ(a.buttons, 0xFFFFu) << "a source with nothing to say delivers the neutral state";
    EXPECT_EQ(a.analog, 1u);
}

TEST_F(ModInput, AnInvalidStateIsNeutralAndReportedOncePer600Frames)
{
    ASSERT_EQ(psx_mod_set_controller_source(0, test_source), 1);
    // Only the struct size is wrong here, 32 for 28. The other fields are in range and must still
    // not get through.
    plugin.state = DADUziControllerState{32, 0x1234, 1, 2, 3, 4, 1};
    DADUziControllerState s{};
    int released = 0;
    std::string lines;
    // Stderr is captured frame by frame to tie each line to its frame: frame 1 reports, then frame
    // 601, which is 600 later.
    for (int frame = 1; frame <= 601; ++frame) {
        testing::internal::CaptureStderr();
        ASSERT_EQ(sample(&s, &released), 1);
        const std::string line = testing::internal::GetCapturedStderr();
        if (frame == 1)
            EXPECT_EQ(line,
                      "kivrel: mod controller source (player 0) returned an invalid state (struct_size 32, expected "
                      "28; buttons 0x1234 lx 1 ly 2 rx 3 ry 4 analog 1); delivering neutral (1 so far)\n");
        else if (frame == 601)
            EXPECT_NE(line.find("(601 so far)"), std::string::npos) << line;
        else
            lines += line;
        EXPECT_EQ(s.buttons, 0xFFFFu);
    }
    EXPECT_EQ(lines, "") << "frames 2 to 600 are silent";
    // Now the size is right but lx is 256, one past what a stick byte can hold. This is the 602nd
    // invalid frame in a row, so it is neutral and silent.
    plugin.state = DADUziControllerState{28, 0xFFFF, 256, 128, 128, 128, 1};
    testing::internal::CaptureStderr();
    sample(&s, &released);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the count runs on until the hook is set again";
    EXPECT_EQ(s.lx, 128u);
}

TEST_F(ModInput, RemovingASourceOwesExactlyOneReleaseFrame)
{
    ASSERT_EQ(psx_mod_set_controller_source(0, test_source), 1);
    DADUziControllerState s{};
    int released = 0;
    sample(&s, &released);
    // The source has delivered input by now, so removing it must let go of whatever it held. The
    // next sample is that neutral frame, marked released, and the one after it answers 0.
    psx_mod_set_controller_source(0, nullptr);
    ASSERT_EQ(sample(&s, &released), 1);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(s.buttons, 0xFFFFu);
    EXPECT_EQ(s.lx, 128u);
    EXPECT_EQ(sample(&s, &released), 0) << "the host devices take over on the following frame";

    ASSERT_EQ(psx_mod_set_controller_source(0, test_source), 1);
    psx_mod_set_controller_source(0, nullptr);
    ASSERT_EQ(psx_mod_set_controller_source(0, test_source), 1);
    sample(&s, &released);
    EXPECT_EQ(released, 0) << "removing and reinstalling before a sample owes nothing";
}

// Presence and connection are separate: a source can be unplugged and stay installed. The flag
// needs an installed source and takes only 0 or 1.
TEST_F(ModInput, TheConnectedFlag)
{
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 1), 0) << "no source installed";
    ASSERT_EQ(psx_mod_set_controller_source(0, test_source), 1);
    EXPECT_TRUE(mod_controller_source_connected(0)) << "a new source is connected";
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 2), 0);
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 0), 1);
    EXPECT_FALSE(mod_controller_source_connected(0));
    EXPECT_TRUE(mod_controller_source_present(0));
    EXPECT_FALSE(mod_controller_source_present(1));
}

TEST_F(ModInput, TransformRegistrationsAreChecked)
{
    // Each row breaks one rule: no type permitted, a bit for type 4 which does not exist, an
    // initial type of 4, and an initial type 1 that the mask 0b0101 (types 0 and 2) leaves out.
    struct Case {
        u32 allowed, initial;
    } refused[] = {{0, 0}, {16, 0}, {0xF, 4}, {0b0101, 1}};
    for (const Case& c : refused) {
        const DADUziPadTransform t = transform_record(c.allowed, c.initial);
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_pad_transform(0, &t), 0);
        // The mask is printed in hexadecimal and the initial type in decimal, so the second row
        // reads allowed_types 0x10.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "kivrel: mod pad transform (player 0) rejected: struct_size 24 (expected 24), callback set, "
                  "allowed_types 0x" +
                      (std::stringstream() << std::hex << c.allowed).str() + ", initial_type " +
                      std::to_string(c.initial) + "\n");
    }
    // -1 stands for no transform, since 0 is a valid pad type. The four refusals above must have
    // left the slot empty.
    EXPECT_EQ(mod_pad_transform_initial_type(0), -1);
    const DADUziPadTransform ok = transform_record(0b0110, 2);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &ok), 1);
    EXPECT_EQ(mod_pad_transform_initial_type(0), 2);
    EXPECT_EQ(mod_pad_transform_initial_type(1), -1);
    const DADUziPadTransform no_callback{24, 1, 0, 0, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_pad_transform(0, &no_callback), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(mod_pad_transform_initial_type(0), 2) << "a refused registration leaves the active one";
}

TEST_F(ModInput, ATransformOutputOfATypeItMayNotUseIsNeutral)
{
    // The mask permits types 0 and 1, and the output below claims type 2. That alone voids it, so
    // its pressed buttons and its axes are dropped as well.
    const DADUziPadTransform t = transform_record(0b0011, 1);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    plugin.output = DADUziPadOutput{40, 0x0000, 2, {1, 2, 3, 4}, 0, 0, 0};
    const DADUziPadFrame frame{44, 0, 0xFFF0, {10, 20, 30, 40}, 1, 0, 0, 0};
    DADUziPadOutput out{};
    testing::internal::CaptureStderr();
    ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("returned an invalid frame"), std::string::npos);
    EXPECT_EQ(out.buttons, 0xFFFFu);
    EXPECT_EQ(out.type, 1u) << "the neutral output keeps the frame's type";
    EXPECT_EQ(out.axes[0], 128u);

    // The output is still the forbidden one, but a result of 0 means it is never looked at. What
    // comes out is the frame's own 0xFFF0 and axes.
    plugin.transform_result = 0;
    ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFF0u) << "a transform that declines leaves the pre-filled frame";
    EXPECT_EQ(out.axes[3], 40u);

    psx_mod_set_pad_transform(0, nullptr);
    ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1) << "one neutral frame after removal";
    EXPECT_EQ(out.buttons, 0xFFFFu);
    EXPECT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 0);
}

// ---- pad_ext_resolve over a host of the test's own ------------------------------------------------

struct Host {
    int guard = 0;
    int capture_ok = 1;
    PsxNetPad local{0xFFFF, {128, 128, 128, 128}, 1, 1};
    // Callbacks log their names in the order they run, so a test can compare both which ones ran
    // and their order.
    std::vector<std::string> calls;
    // Preset to a value no test expects, so a fold that never ran is not mistaken for one that was
    // passed 0 or 1.
    u8 fold_flag = 0xEE, fold_type = 0xEE;
    u16 fold_buttons = 0;
    bool transform = false;
};

// The table keeps a pointer to the Host, which must outlive it. Later changes to guard, local or
// capture_ok take effect, but transform is read only here and must be set before the call.
PadExtCallbacks host_table(Host& h)
{
    PadExtCallbacks cb{};
    cb.user = &h;
    cb.guard_active = [](void* u) { return static_cast<Host*>(u)->guard; };
    // The pad is filled even when capture_ok is 0, so the resolver has to go by the answer and not
    // by the pad.
    cb.capture_local = [](void* u, int, PsxNetPad* out, int) {
        auto* h = static_cast<Host*>(u);
        h->calls.push_back("capture");
        *out = h->local;
        return h->capture_ok;
    };
    cb.source_sample = [](void*, int player, DADUziControllerState* s, int* r) {
        return mod_controller_source_sample(player, s, r);
    };
    cb.source_release = [](void* u, int, PsxNetPad* out) {
        static_cast<Host*>(u)->calls.push_back("release");
        *out = PsxNetPad{0xFFFF, {128, 128, 128, 128}, 1, 1};
    };
    // Carries over only the left stick's x and leaves the buttons alone, so any merging of buttons
    // seen in a test is pad_ext_resolve's own work.
    cb.source_resolve = [](void* u, int, const DADUziControllerState* s, int, PsxNetPad* pad) {
        static_cast<Host*>(u)->calls.push_back("resolve");
        pad->analog[0] = static_cast<u8>(s->lx);
        pad->type = 1;
        pad->normalized = 1;
    };
    cb.mouse_reset = [](void* u) { static_cast<Host*>(u)->calls.push_back("mouse_reset"); };
    // Writes a fixed 77 to the first stick value only, which the tests find again in analog[2].
    cb.mouse_fold = [](void* u, u8 flag, u8 type, u16 buttons, u8* rx, u8*) {
        auto* h = static_cast<Host*>(u);
        h->calls.push_back("mouse_fold");
        h->fold_flag = flag, h->fold_type = type, h->fold_buttons = buttons;
        *rx = 77;
    };
    cb.host_extras = [](void*, int, u32* flags, u32* lt, u32* rt) { *flags = 1 | 2, *lt = 99, *rt = 0; };
    // Left null otherwise, which tells the resolver that no transform takes part.
    if (h.transform)
        cb.pad_transform = [](void*, int player, const DADUziPadFrame* f, const DADUziPadOutput* prev,
                              DADUziPadOutput* out) { return mod_pad_transform_run(player, f, prev, out); };
    // These values differ from every local pad in the tests, which shows which of the two a
    // transform was given.
    cb.host_pad = [](void*, int, u16* buttons, u8 axes[4]) {
        *buttons = 0xFFFD;
        axes[0] = 1;
        return 1;
    };
    return cb;
}

TEST_F(ModInput, WithoutModsThePadIsTheLocalCaptureAndTheMouseFoldRuns)
{
    Host h;
    // 0xBFFF is one button held. Four different stick values show that only the third is changed,
    // by the fold.
    h.local = PsxNetPad{0xBFFF, {10, 20, 30, 40}, 1, 1};
    const PadExtCallbacks cb = host_table(h);
    PsxNetPad pad{};
    ASSERT_EQ(pad_ext_resolve(&cb, 0, &pad), 1);
    EXPECT_EQ(pad.buttons, 0xBFFF);
    EXPECT_EQ(pad.analog[1], 20);
    EXPECT_EQ(pad.analog[2], 77) << "the mouse fold may write the right stick";
    EXPECT_EQ(h.calls, (std::vector<std::string>{"capture", "mouse_fold"}));
    EXPECT_EQ(h.fold_flag, 1);
    EXPECT_EQ(h.fold_buttons, 0xBFFF);

    h.calls.clear();
    // Without input the fold is skipped and the mouse is reset instead.
    h.capture_ok = 0;
    EXPECT_EQ(pad_ext_resolve(&cb, 0, &pad), 0) << "a slot without input delivers nothing";
    EXPECT_EQ(h.calls, (std::vector<std::string>{"capture", "mouse_reset"}));
}

TEST_F(ModInput, ASourceAndTheHostPressButtonsTogether)
{
    ASSERT_EQ(psx_mod_set_controller_source(0, test_source), 1);
    // Buttons are active low, so pressed on either side is a bitwise AND: 0xFFFE & 0xBFFF =
    // 0xBFFE.
    plugin.state = DADUziControllerState{28, 0xFFFE, 200, 128, 128, 128, 1};
    Host h;
    h.local.buttons = 0xBFFF;
    const PadExtCallbacks cb = host_table(h);
    PsxNetPad pad{};
    // pad_ext_resolve samples the source but relies on the caller to begin the frame.
    mod_controller_source_begin_frame();
    ASSERT_EQ(pad_ext_resolve(&cb, 0, &pad), 1);
    EXPECT_EQ(pad.buttons, 0xBFFE) << "a button pressed on either side counts";
    EXPECT_EQ(pad.analog[0], 200);
    EXPECT_EQ(h.calls, (std::vector<std::string>{"capture", "resolve", "mouse_fold"}));

    // The release frame replaces the local pad for one frame: capture is not called at all.
    psx_mod_set_controller_source(0, nullptr);
    h.calls.clear();
    mod_controller_source_begin_frame();
    ASSERT_EQ(pad_ext_resolve(&cb, 0, &pad), 1);
    EXPECT_EQ(h.calls, (std::vector<std::string>{"release", "mouse_reset"})) << "no transform on a release frame";
}

TEST_F(ModInput, TheTransformSeesHostSticksAndWritesANegconPad)
{
    const DADUziPadTransform t = transform_record(0xF, 0);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    // Type 3 is a neGcon. Its pad takes the twist from the first axis (200) and its other three
    // bytes from the button values I 10, II 20 and L 30; the remaining axes 1, 2, 3 are dropped.
    plugin.output = DADUziPadOutput{40, 0xFFF7, 3, {200, 1, 2, 3}, 10, 20, 30};
    Host h;
    h.transform = true;
    h.local = PsxNetPad{0xFFFF, {128, 128, 128, 128}, 0, 1};  // a digital pad
    const PadExtCallbacks cb = host_table(h);
    PsxNetPad pad{};
    ASSERT_EQ(pad_ext_resolve(&cb, 0, &pad), 1);
    EXPECT_EQ(plugin.last_frame.buttons, 0xFFFDu) << "a digital local pad shows the transform the host pad";
    EXPECT_EQ(plugin.last_frame.axes[0], 1u);
    EXPECT_EQ(plugin.last_frame.host_flags, 3u);
    EXPECT_EQ(plugin.last_frame.left_trigger, 99u);
    EXPECT_EQ(pad.type, 3);
    EXPECT_EQ(pad.buttons, 0xFFF7);
    EXPECT_EQ((std::vector<int>{pad.analog[0], pad.analog[1], pad.analog[2], pad.analog[3]}),
              (std::vector<int>{200, 30, 10, 20}))
        << "twist, L, I, II";
    EXPECT_EQ(h.calls.back(), "mouse_reset") << "a neGcon takes no mouse";
}

TEST_F(ModInput, UnderTheGuardATransformSetsTheTypeButNoInput)
{
    const DADUziPadTransform t = transform_record(0xF, 1);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    // Every button pressed and both sticks at 0. The guard lets only type 2 through, and the
    // transform itself is not shown the host's trigger value of 99.
    plugin.output = DADUziPadOutput{40, 0x0000, 2, {0, 0, 0, 0}, 0, 0, 0};
    Host h;
    h.transform = true;
    h.guard = 1;
    const PadExtCallbacks cb = host_table(h);
    PsxNetPad pad{};
    ASSERT_EQ(pad_ext_resolve(&cb, 0, &pad), 1);
    EXPECT_EQ(pad.type, 2);
    EXPECT_EQ(pad.buttons, 0xFFFF);
    EXPECT_EQ(pad.analog[0], 128);
    EXPECT_EQ(plugin.last_frame.left_trigger, 0u) << "triggers are cleared under the guard";
    EXPECT_EQ(h.calls.back(), "mouse_reset");
}

// Needs no hook state, hence a plain TEST. The word set is the last of eleven, so a check that
// stops short would miss it, and a null pointer counts as not live.
TEST(PadExtLive, OnlyAllZeroConditionsAreLive)
{
    u32 words[11] = {};
    EXPECT_TRUE(pad_ext_live(words));
    words[10] = 1;
    EXPECT_FALSE(pad_ext_live(words));
    EXPECT_FALSE(pad_ext_live(nullptr));
}

}  // namespace

// The binding capture fed with synthetic SDL events, over a model whose bindings live in the real key and
// pad files of a temporary folder, with one of SDL's virtual gamepads as the player's pad.
#include "launcher/ui/capture.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/binds_glue.h"
#include "launcher/key_binds.h"
#include "launcher/model_input.h"
#include "launcher/pad_binds.h"
#include "launcher/pads.h"
#include "launcher/ui/window_loop.h"
#include "support/temp_dir.h"
#include "support/virtual_pad.h"

namespace KV_TEST_FILE {

// Stand-ins in the events' `which`, replaced by the real instances when the events are dispatched.
constexpr SDL_JoystickID k_player_pad = 0x7ff0;
// send() turns this id into pad + 100, which is not the attached pad, and any other `which` into
// the player's own pad.
constexpr SDL_JoystickID k_other_pad = 0x7ff1;

// Builds a key press only, never a release. A nonzero `repeat` marks the event as the keyboard's
// auto-repeat of a held key, which the capture treats differently from a fresh press.
SDL_Event key(SDL_Scancode scancode, Uint16 mod = 0, Uint8 repeat = 0)
{
    SDL_Event e;
    // SDL_Event is a union, so everything the helper does not set afterwards would otherwise hold
    // leftover stack bytes.
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = scancode;
    // The key code as SDL's default layout gives it: without a window SDL has no keymap to ask.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        e.key.keysym.sym = 'a' + (scancode - SDL_SCANCODE_A);
    else if (scancode == SDL_SCANCODE_ESCAPE)
        e.key.keysym.sym = SDLK_ESCAPE;
    else if (scancode == SDL_SCANCODE_BACKSPACE)
        e.key.keysym.sym = SDLK_BACKSPACE;
    else
        e.key.keysym.sym = SDL_SCANCODE_TO_KEYCODE(scancode);
    // The modifier state is the caller's to give: a press of SDL_SCANCODE_LCTRL carries no Ctrl
    // unless KMOD_LCTRL is passed too.
    e.key.keysym.mod = mod;
    return e;
}

// Makes only the event. The state of the virtual pad stays as hold() left it, so a test can send a
// press the pad does not show, or hold a button for which it sends nothing.
SDL_Event button(SDL_GameControllerButton b, SDL_JoystickID which = k_player_pad, bool down = true)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = which;
    e.cbutton.button = static_cast<Uint8>(b);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// On a stick's Y axis negative is up, on its X axis negative is left. A trigger rests at 0 and
// goes only to the positive side.
SDL_Event axis(SDL_GameControllerAxis a, Sint16 value, SDL_JoystickID which = k_player_pad)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = static_cast<Uint8>(a);
    e.caxis.value = value;
    return e;
}

// SDL numbers the buttons from 1: left, middle, right. The middle one is therefore 2, as in the
// label "Mouse2".
SDL_Event mouse(Uint8 b)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = b;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    return e;
}

const char* const k_shortcuts[] = {"Fast forward", "Save state", "Load state"};

// Ties one virtual pad, one model and one pair of binding files together. A test starts a capture
// on `m`, feeds it through send() or capture_poll_frame(), then reads labels, settings or the
// files. The members are initialised in the order they stand: `dir` must come before the paths
// made from it, and `model` before `m`.
struct Capture : testing::Test {
    TempDir dir;
    TrenloLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    LauncherModel* m = model.get();
    std::string keys = dir.file("keybinds.ini");
    std::string config = dir.file("config.ini");
    SDL_Joystick* joystick = nullptr;
    // -1 and the null joystick mean "not there yet". GoogleTest runs TearDown() even after a
    // failed assertion in SetUp(), and these values tell it what there is to undo.
    int attached = -1;
    u32 pad = 0;

    void SetUp() override
    {
        // Has to precede SDL_Init, because SDL picks its joystick drivers while it starts the
        // subsystem.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // This is a device index, not an instance id. Opening and detaching use the index, while
        // events carry the id kept in `pad`.
        attached = test_attach_virtual_pad();
        ASSERT_GE(attached, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(attached);
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
        // Exactly one pad must be found, so that g_pads[0] is surely the virtual one. A real
        // gamepad plugged into the machine and counted here would fail the test at this point.
        g_pad_count = launcher_input_poll(g_pads, LAUNCHER_PAD_SLOTS, 0);
        ASSERT_EQ(g_pad_count, 1);
        pad = g_pads[0].device_id;
        info.platform_name = "PLAYSTATION";
        info.max_players = 8;
        info.per_player_sources = 1;
        info.own_zapper_settings = 1;  // this game keeps the assist shortcuts in its settings
        info.shortcut_labels = k_shortcuts;
        // Has to match the length of k_shortcuts, since the info holds only a bare pointer to the
        // labels.
        info.shortcut_count = 3;
        // Counted from one: slot 2 is the shortcut with index 1. In the table below, Y (button 3)
        // gives 3 + 1 = 4 on shortcut 0, but 1000 + (1 << 3) = 1008 on shortcut 1.
        info.direct_shortcut_slot = 2;
        // Comes last because it needs the filled `info` for the model and the open joystick for
        // hold().
        fresh();
    }
    void TearDown() override
    {
        // The paths, the pad list and the bindings live outside the fixture, so whatever stays set
        // here would carry over into the next test.
        tlui_psx_binds_forget();
        tlui_pad_binds_release_all();
        g_launcher_config_path.clear();
        g_launcher_keybinds_path.clear();
        launcher_input_shutdown();
        g_pad_count = 0;
        // The joystick is closed before its device is detached, and SDL is shut down after both,
        // as these calls need the subsystem running.
        if (joystick)
            SDL_JoystickClose(joystick);
        if (attached >= 0)
            SDL_JoystickDetachVirtual(attached);
        test_sdl_quit(SDL_INIT_GAMECONTROLLER);
    }
    // A new model over empty files, player 1 at the keyboard.
    void fresh()
    {
        // The files go after the old bindings are dropped and before launcher_binds_load(), so the
        // load finds none and the defaults apply: input 6 is "X" on the keyboard and "a" on the
        // pad. Removing a file that does not exist merely returns an error, which is ignored.
        tlui_psx_binds_forget();
        tlui_pad_binds_release_all();
        std::remove(keys.c_str());
        std::remove(config.c_str());
        std::remove(dir.file("input.ini").c_str());
        launcher_model_init(m, nullptr, &info, nullptr);
        launcher_binds_load(m, config.c_str(), keys.c_str());
        // Releases what an earlier table row held, or its buttons would count in the next capture.
        hold(0);
    }
    // Must follow fresh(), which puts the player back at the keyboard.
    void use_pad() { launcher_model_set_source(m, 0, LAUNCHER_SOURCE_GAMEPAD, pad, "Virtual pad", g_pads[0].guid); }
    // Bit b of the mask is SDL button b. All buttons are written on each call, so a button missing
    // from the mask is released: hold(left) after hold(right) leaves only left down.
    void hold(u32 mask)
    {
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
            SDL_JoystickSetVirtualButton(joystick, b, (mask >> b) & 1);
        // A virtual button's new value shows in the joystick's state only after an update.
        SDL_JoystickUpdate();
    }
    // Takes the event by value, so the ids are replaced in a copy and the const events of a table
    // stay as written. Key and mouse events pass unchanged. The result says whether the capture
    // took the event, which is also true for an input it takes and ignores.
    bool send(SDL_Event e)
    {
        if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP)
            e.cbutton.which = e.cbutton.which == k_other_pad ? static_cast<SDL_JoystickID>(pad + 100)
                                                             : static_cast<SDL_JoystickID>(pad);
        if (e.type == SDL_CONTROLLERAXISMOTION)
            e.caxis.which = e.caxis.which == k_other_pad ? static_cast<SDL_JoystickID>(pad + 100)
                                                         : static_cast<SDL_JoystickID>(pad);
        return capture_dispatch_event(m, e);
    }
    // Reads from disk on each call, so a check sees what was really saved and not what the model
    // remembers.
    std::string key_file() { return test_read_file(keys); }
};

// Picks the call that starts the capture in the loop below. ALT_KEY is the second key slot of an
// input, MAP_ALL a walk through the inputs from the first one on.
enum Start { KEY, ALT_KEY, PAD, MAP_ALL, ASSIST_KEY, ASSIST_PAD, HOTKEY };

struct Row {
    const char* rule;
    Start start;
    // Counts inputs, assist shortcuts or hot keys, depending on `start`. MAP_ALL does not use it.
    int index;
    bool pad_player;
    u32 held;  // pad buttons held while the events arrive
    std::vector<SDL_Event> events;
    // Tested after the last event: false when the capture has bound, cleared or been cancelled,
    // true when it is still waiting.
    bool still_active;
    std::function<void(Capture&)> check;
};

// The rows do not depend on each other, since the loop rebuilds the model and the files for each.
// Many rows send wrong inputs before the right one, to show that these are swallowed without
// binding or ending anything.
TEST_F(Capture, TakesTheFirstFittingInput)
{
    const Row rows[] = {
        {"Escape binds nothing and ends the capture",
         KEY,
         6,
         false,
         0,
         {key(SDL_SCANCODE_ESCAPE)},
         false,
         [](Capture& t) {
             EXPECT_STREQ(t.m->key_label[0][0][6], "X");
             // 27 is SDL_SCANCODE_X, the default. The stored binding is checked besides the label,
             // as Escape must leave both alone.
             EXPECT_EQ(tlui_psx_binds_get(t.keys.c_str(), 0, 6), 27);
         }},
        {"Backspace clears the binding",
         KEY,
         6,
         false,
         0,
         {key(SDL_SCANCODE_BACKSPACE)},
         false,
         [](Capture& t) {
             EXPECT_STREQ(t.m->key_label[0][0][6], "(unbound)");
             // Input 6 is called "cross" in the file. An empty binding is written out as None
             // there, while the label reads "(unbound)".
             EXPECT_NE(t.key_file().find("cross     = None"), std::string::npos) << t.key_file();
         }},
        {"a held Backspace's repeats bind Backspace like any key",
         KEY,
         6,
         false,
         0,
         {key(SDL_SCANCODE_BACKSPACE, 0, 1)},
         false,
         [](Capture& t) { EXPECT_STREQ(t.m->key_label[0][0][6], "Backspace"); }},
        {"a key binds the primary slot and lands in keybinds.ini",
         KEY,
         6,
         false,
         0,
         {key(SDL_SCANCODE_K)},
         false,
         [](Capture& t) {
             // The indices are player, slot and input. Slot 0 is the primary key, slot 1 the
             // alternate.
             EXPECT_STREQ(t.m->key_label[0][0][6], "K");
             EXPECT_NE(t.key_file().find("cross     = K"), std::string::npos) << t.key_file();
         }},
        {"the alternate slot takes a mouse button",
         ALT_KEY,
         6,
         false,
         0,
         {mouse(SDL_BUTTON_MIDDLE)},
         false,
         [](Capture& t) {
             EXPECT_STREQ(t.m->key_label[0][1][6], "Mouse2");
             // Both slots share one line of the file, primary first. X must still be there:
             // binding the alternate does not replace it.
             EXPECT_NE(t.key_file().find("cross     = X, Mouse2"), std::string::npos) << t.key_file();
         }},
        {"up ignores d-pad down, face buttons and sticks, takes d-pad up",
         PAD,
         0,
         true,
         0,
         {button(SDL_CONTROLLER_BUTTON_DPAD_DOWN), button(SDL_CONTROLLER_BUTTON_A),
          axis(SDL_CONTROLLER_AXIS_LEFTY, -30000), button(SDL_CONTROLLER_BUTTON_DPAD_UP)},
         false,
         [](Capture& t) { EXPECT_STREQ(t.m->pad_label[0][0], "dpup"); }},
        {"up waits while only wrong inputs arrive",
         PAD,
         0,
         true,
         0,
         {button(SDL_CONTROLLER_BUTTON_DPAD_DOWN), button(SDL_CONTROLLER_BUTTON_B)},
         true,
         [](Capture& t) { EXPECT_STREQ(t.m->pad_label[0][0], "dpup"); }},
        {"a face button ignores the d-pad and stick motion",
         PAD,
         6,
         true,
         0,
         {button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), axis(SDL_CONTROLLER_AXIS_LEFTX, 30000),
          button(SDL_CONTROLLER_BUTTON_Y)},
         false,
         [](Capture& t) { EXPECT_STREQ(t.m->pad_label[0][6], "y"); }},
        {"a stick direction takes stick motion",
         PAD,
         16,
         true,
         0,
         {axis(SDL_CONTROLLER_AXIS_LEFTY, -25000)},
         false,
         [](Capture& t) { EXPECT_STREQ(t.m->pad_label[0][16], "lefty-"); }},
        {"15000 is not yet a motion",
         PAD,
         16,
         true,
         0,
         {axis(SDL_CONTROLLER_AXIS_LEFTY, 15000)},
         true,
         [](Capture& t) { EXPECT_STREQ(t.m->pad_label[0][16], "lefty-"); }},
        {"a trigger past 20000 binds any input",
         PAD,
         6,
         true,
         0,
         {axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 21000)},
         false,
         [](Capture& t) { EXPECT_STREQ(t.m->pad_label[0][6], "righttrigger+"); }},
        {"presses on another pad are dropped",
         PAD,
         6,
         true,
         0,
         {button(SDL_CONTROLLER_BUTTON_X, k_other_pad), axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000, k_other_pad)},
         true,
         [](Capture& t) { EXPECT_STREQ(t.m->pad_label[0][6], "a"); }},
        {"a held key's repeats do not bind the next inputs of a walk",
         MAP_ALL,
         0,
         false,
         0,
         {key(SDL_SCANCODE_K), key(SDL_SCANCODE_K, 0, 1), key(SDL_SCANCODE_K, 0, 1), key(SDL_SCANCODE_J)},
         true,
         [](Capture& t) {
             // K binds input 0 and the walk moves to input 1. The two repeats are taken but bind
             // nothing, so J still finds input 1 waiting. If repeats counted, K would fill inputs
             // 0 to 2 and J would land on input 3.
             EXPECT_STREQ(t.m->key_label[0][0][0], "K");
             EXPECT_STREQ(t.m->key_label[0][0][1], "J") << "down, the walk's second input";
             EXPECT_STREQ(t.m->key_label[0][0][2], "Left") << "the walk's third input waits";
             EXPECT_EQ(t.m->capture_index, 2);
         }},
        {"an assist capture takes two held buttons as one chord",
         ASSIST_PAD,
         0,
         true,
         (1u << SDL_CONTROLLER_BUTTON_LEFTSHOULDER),
         {button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)},
         false,
         [](Capture& t) {
             // A chord is stored as 1000 plus one bit for each button: left shoulder is button 9
             // and right shoulder 10, so 1000 + 512 + 1024 = 2536. Only the second button comes as
             // an event; the first is known from the pad's held state.
             EXPECT_EQ(t.m->settings.shortcut_pads[0],
                       1000 + (1 << SDL_CONTROLLER_BUTTON_LEFTSHOULDER) + (1 << SDL_CONTROLLER_BUTTON_RIGHTSHOULDER));
         }},
        {"select alone is never an assist binding",
         ASSIST_PAD,
         0,
         true,
         0,
         {button(SDL_CONTROLLER_BUTTON_BACK)},
         true,
         [](Capture& t) { EXPECT_EQ(t.m->settings.shortcut_pads[0], 0); }},
        {"select with another button is a chord",
         ASSIST_PAD,
         0,
         true,
         (1u << SDL_CONTROLLER_BUTTON_BACK),
         {button(SDL_CONTROLLER_BUTTON_START)},
         false,
         [](Capture& t) { EXPECT_EQ(t.m->settings.shortcut_pads[0], 1000 + 16 + 64); }},
        {"one button binds an assist action with select",
         ASSIST_PAD,
         0,
         true,
         0,
         {button(SDL_CONTROLLER_BUTTON_Y)},
         false,
         [](Capture& t) { EXPECT_EQ(t.m->settings.shortcut_pads[0], 4); }},
        {"one button is the direct shortcut's own chord",
         ASSIST_PAD,
         1,
         true,
         0,
         {button(SDL_CONTROLLER_BUTTON_Y)},
         false,
         [](Capture& t) { EXPECT_EQ(t.m->settings.shortcut_pads[1], 1000 + 8); }},
        {"an assist key lands in the settings, not in a player's keys",
         ASSIST_KEY,
         0,
         false,
         0,
         {mouse(SDL_BUTTON_LEFT), key(SDL_SCANCODE_F7)},
         false,
         [](Capture& t) {
             // The left click before F7 is taken but binds nothing, so the capture is still open
             // when the key arrives.
             EXPECT_EQ(t.m->settings.shortcut_keys[0], SDL_SCANCODE_F7);
             // Input 0 has the same index as the shortcut, so a key written to the wrong place
             // would show here.
             EXPECT_STREQ(t.m->key_label[0][0][0], "Up");
         }},
        {"Backspace unbinds an assist button",
         ASSIST_PAD,
         0,
         true,
         0,
         {key(SDL_SCANCODE_BACKSPACE)},
         false,
         [](Capture& t) { EXPECT_EQ(t.m->settings.shortcut_pads[0], 0); }},
        {"a modifier alone is never a hot key",
         HOTKEY,
         1,
         false,
         0,
         {key(SDL_SCANCODE_LCTRL, KMOD_LCTRL), key(SDL_SCANCODE_RSHIFT, KMOD_RSHIFT)},
         true,
         [](Capture& t) { EXPECT_STREQ(t.m->hotkey_label[1], "Ctrl+R"); }},
        {"Ctrl+F5 is F5 with Ctrl",
         HOTKEY,
         1,
         false,
         0,
         {key(SDL_SCANCODE_F5, KMOD_LCTRL)},
         false,
         [](Capture& t) {
             EXPECT_STREQ(t.m->hotkey_label[1], "Ctrl+F5");
             // Hot keys are saved in config.ini, unlike the players' keys, and left Ctrl is
             // written simply as Ctrl.
             EXPECT_NE(test_read_file(t.config).find("Ctrl+F5"), std::string::npos);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        // Comes before use_pad() and the start of the capture, because it resets the player's
        // source along with the model.
        fresh();
        if (row.pad_player)
            use_pad();
        switch (row.start) {
        case KEY:
            launcher_model_begin_capture(m, row.index);
            break;
        case ALT_KEY:
            launcher_model_begin_capture_slot(m, row.index, 1);
            break;
        case PAD:
            launcher_model_begin_pad_capture(m, row.index);
            break;
        case MAP_ALL:
            launcher_model_begin_map_all(m);
            break;
        case ASSIST_KEY:
        case ASSIST_PAD:
            // Both assist starts share one call, whose last argument chooses between pad and
            // keyboard.
            launcher_model_begin_assist_capture(m, row.index, row.start == ASSIST_PAD);
            break;
        case HOTKEY:
            launcher_model_begin_hk_capture(m, row.index);
            break;
        }
        // The buttons go down only after the capture has begun with the pad at rest, as when a
        // player presses a chord during the prompt.
        hold(row.held);
        for (const SDL_Event& e : row.events)
            EXPECT_TRUE(send(e)) << "a running capture takes every event";
        // A hot key capture has a flag of its own, so either flag means that something is still
        // waiting.
        EXPECT_EQ(m->capture_active || m->hotkey_capture_active, row.still_active);
        row.check(*this);
    }
}

// SetUp() starts no capture, so events must come back as not taken. A null model is allowed and
// takes nothing either.
TEST_F(Capture, LeavesEventsToTheInterfaceWhenIdle)
{
    EXPECT_FALSE(send(key(SDL_SCANCODE_K)));
    EXPECT_FALSE(send(button(SDL_CONTROLLER_BUTTON_A)));
    EXPECT_FALSE(capture_dispatch_event(nullptr, key(SDL_SCANCODE_K)));
    EXPECT_STREQ(m->key_label[0][0][6], "X");
}

// A pad capture waits until the pad is at rest before it takes anything, so the press that started it is
// not taken for the binding.
TEST_F(Capture, WaitsForTheReleaseFirst)
{
    use_pad();
    launcher_model_begin_pad_capture(m, 6);
    // Set by hand to put the capture into its waiting state, whatever state the start left it in.
    m->map_all_pad_wait = true;
    hold(1u << SDL_CONTROLLER_BUTTON_A);
    // The press is still taken, so it does not reach the interface, but it neither binds B nor
    // ends the wait.
    EXPECT_TRUE(send(button(SDL_CONTROLLER_BUTTON_B)));
    EXPECT_TRUE(m->map_all_pad_wait) << "a press while the pad is held is a release";
    capture_poll_frame(m);
    EXPECT_TRUE(m->map_all_pad_wait);
    hold(0);
    // The wait ends in the frame poll that finds the pad at rest; the poll before it, with A still
    // held, left it on. The same B press that was dropped above now binds.
    capture_poll_frame(m);
    EXPECT_FALSE(m->map_all_pad_wait);
    EXPECT_TRUE(send(button(SDL_CONTROLLER_BUTTON_B)));
    EXPECT_STREQ(m->pad_label[0][6], "b");
    EXPECT_FALSE(m->capture_active);
}

// The frame poll binds a d-pad direction the pad holds even when no button event came for it.
TEST_F(Capture, ThePollBindsAHeldDirection)
{
    use_pad();
    launcher_model_begin_pad_capture(m, 2);
    // No event is sent in this test: the poll has only the pad's held state to go by.
    hold(1u << SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    capture_poll_frame(m);
    EXPECT_TRUE(m->capture_active) << "right is not left";
    hold(1u << SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    capture_poll_frame(m);
    EXPECT_FALSE(m->capture_active);
    EXPECT_STREQ(m->pad_label[0][2], "dpleft");
    // An assist capture is no player's input: the poll leaves it alone.
    launcher_model_begin_assist_capture(m, 0, true);
    // D-pad left is still held from the step above, so the poll does have a press it could wrongly
    // bind.
    capture_poll_frame(m);
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(m->settings.shortcut_pads[0], 0);
}

// A profile whose key file holds only scancodes refuses mouse buttons instead of dropping them unseen.
TEST_F(Capture, AKeyFileWithoutMouseButtonsRefusesTheMouse)
{
    info.own_zapper_settings = 0;  // the bindings live in the key file, not in the settings
    // The model is initialised from `info`, so a changed setting counts only after a new start.
    // The bindings are then loaded again below, once the profile has been replaced.
    fresh();
    m->profile = launcher_profile_by_id("gb");
    ASSERT_NE(m->profile, nullptr);
    launcher_binds_load(m, config.c_str(), keys.c_str());
    launcher_model_begin_capture_slot(m, 0, 1);
    // True at the start, which proves that the refused click is what turns it off.
    ASSERT_TRUE(m->capture_mouse_ok);
    // Refused does not mean passed on: the click is still taken, so it cannot press anything in
    // the interface behind the prompt.
    EXPECT_TRUE(send(mouse(SDL_BUTTON_LEFT)));
    EXPECT_TRUE(m->capture_active) << "the capture keeps waiting for a key";
    EXPECT_FALSE(m->capture_mouse_ok) << "the prompt says the mouse was refused";
    EXPECT_TRUE(send(key(SDL_SCANCODE_F9)));
    EXPECT_FALSE(m->capture_active);
    EXPECT_STREQ(m->key_label[0][1][0], "F9");
}

// A game that keeps its players' bindings in its settings takes the codes there on the other consoles: a
// scancode, a pad button + 1, 100 + 2 x axis (+1 for the positive side). Without a pad of the player's own,
// any pad's presses count there, and stick motion binds any input.
TEST_F(Capture, InTheSettingsTheCodesGoToTheSettingsRecord)
{
    // use_pad() is not called, so the player has no pad of their own, and the case with
    // k_other_pad must bind here although the same id is dropped in the table above.
    m->profile = launcher_profile_by_id("genesis");
    ASSERT_NE(m->profile, nullptr);
    const struct {
        const char* rule;
        bool pad;
        int input;
        SDL_Event event;
        // B is button 1, so 1 + 1 = 2. Left Y is axis 1: pushed up it gives 100 + 2 x 1 = 102. The
        // right trigger is axis 5 and goes positive: 100 + 2 x 5 + 1 = 111. 0 means unbound.
        i32 code;
    } cases[] = {
        {"a key", false, 3, key(SDL_SCANCODE_K), SDL_SCANCODE_K},
        {"a pad button", true, 4, button(SDL_CONTROLLER_BUTTON_B, k_other_pad), 2},
        {"a stick pushed up on a face button", true, 5, axis(SDL_CONTROLLER_AXIS_LEFTY, -25000), 102},
        {"a trigger", true, 6, axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000), 111},
        {"Backspace on a pad input", true, 7, key(SDL_SCANCODE_BACKSPACE), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // 99 is none of the expected codes, so it shows both a binding that was not written and
        // one written to the wrong record.
        m->settings.player_keys[0][c.input] = 99;
        m->settings.player_pads[0][c.input] = 99;
        if (c.pad)
            launcher_model_begin_pad_capture(m, c.input);
        else
            launcher_model_begin_capture(m, c.input);
        EXPECT_TRUE(send(c.event));
        EXPECT_FALSE(m->capture_active);
        EXPECT_EQ((c.pad ? m->settings.player_pads : m->settings.player_keys)[0][c.input], c.code);
        EXPECT_EQ((c.pad ? m->settings.player_keys : m->settings.player_pads)[0][c.input], 99) << "the other kind";
    }
    // A mouse button has no code there: it is refused and the capture goes on.
    launcher_model_begin_capture(m, 3);
    EXPECT_TRUE(send(mouse(SDL_BUTTON_LEFT)));
    EXPECT_TRUE(m->capture_active);
    // K comes from the first case, the only one that used input 3, and the refused click must not
    // have replaced it.
    EXPECT_EQ(m->settings.player_keys[0][3], SDL_SCANCODE_K);
}

}  // namespace KV_TEST_FILE

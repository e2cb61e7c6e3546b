// Scripted launcher runs: how ZUZ_SCRIPT splits into commands, the frame-by-frame schedule of the steps
// over a model, the commands that must wait for a model, the synthetic events in SDL's queue, and once on
// an X server (its Xvfb registration) a whole run over the real window with a capture of the frame.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "launcher/debug_script.h"
#include "launcher/launcher_model.h"
#include "launcher/platform.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// Copies the loaded script out of the global command table, so that a test can compare it as a
// whole.
std::vector<std::string> commands()
{
    std::vector<std::string> out;
    for (i32 i = 0; i < g_cmd_count; ++i)
        out.emplace_back(g_cmds[i]);
    return out;
}

// A launcher model set up for one game, with no window behind it. The game is declared before the
// model and therefore outlives it.
struct ScriptModel {
    TrenloLauncherCGameInfo game{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    ScriptModel()
    {
        game.platform_name = "PLAYSTATION";
        launcher_model_init(model.get(), nullptr, &game, nullptr);
    }
};

// Steps until the script closes the model (at most `limit` steps); the number of steps taken.
int run_frames(LauncherModel* model, int limit)
{
    int frames = 0;
    // The action is checked before each step, so the step that closes the model is counted and a
    // model that already has an action takes none.
    while (model->action == LAUNCHER_ACTION_NONE && frames < limit) {
        launcher_debug_step(nullptr, model);
        ++frames;
    }
    return frames;
}

TEST(LauncherScriptParse, PiecesAreSplitAtSemicolonsWithTheirLeadingSpacesDropped)
{
    struct Case {
        const char* text;
        std::vector<std::string> want;
    };
    // Empty pieces and pieces of spaces alone give no command. A tab is not a space here, so it
    // stays at the front of its command.
    const Case cases[] = {
        {"view:settings;;  wait:2;shot:/tmp/a.png;quit", {"view:settings", "wait:2", "shot:/tmp/a.png", "quit"}},
        {";;;   ;quit ;\ttext:a b ", {"quit ", "\ttext:a b "}},  // only spaces are dropped; trailing blanks stay
        {"", {}},
        {" ; ;", {}},
    };
    for (const Case& c : cases) {
        launcher_debug_load(c.text);
        EXPECT_EQ(commands(), c.want) << c.text;
        EXPECT_EQ(launcher_debug_active(), !c.want.empty()) << c.text;
    }
    // A null text also clears what the previous load left.
    launcher_debug_load(nullptr);
    EXPECT_FALSE(launcher_debug_active());
}

TEST(LauncherScriptParse, SeventyCommandsKeepSixtyFourAndTheTextIsCut)
{
    std::string text;
    // The commands are numbered from 0, so the last one kept is wait:63 and the six from wait:64
    // on are dropped.
    for (int i = 0; i < 70; ++i)
        text += "wait:" + std::to_string(i) + ";";
    testing::internal::CaptureStderr();
    launcher_debug_load(text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] script: 64 commands\n");
    ASSERT_EQ(g_cmd_count, 64);
    EXPECT_STREQ(g_cmds[63], "wait:63");

    // The command is 3005 characters long and comes back with 2047: the prefix of five and 2042 of
    // the x's.
    const std::string longer = "text:" + std::string(3000, 'x');
    launcher_debug_load(longer.c_str());
    ASSERT_EQ(g_cmd_count, 1);
    EXPECT_EQ(std::string(g_cmds[0]).size(), 2047u);

    ScopedEnv env("ZUZ_SCRIPT", "quit");
    launcher_debug_init();
    EXPECT_EQ(commands(), std::vector<std::string>{"quit"});
    // With the variable unset, the init must drop the quit command loaded just before, not leave
    // it standing.
    env.set("ZUZ_SCRIPT", nullptr);
    launcher_debug_init();
    EXPECT_FALSE(launcher_debug_active());
}

TEST(LauncherScriptParse, NumbersReadLikeTheUsualDecimalConversion)
{
    struct Case {
        const char* text;
        i32 want;
    };
    // Leading blanks, tabs included, and one sign are accepted, and reading stops at the first
    // character that is no digit. Without digits the result is 0, and values out of range stop at
    // the limits of 32 bits. The lowest one is written as a subtraction because 2147483648 does
    // not fit an int.
    const Case cases[] = {{"9", 9},
                          {"  -3", -3},
                          {"+12x", 12},
                          {"x12", 0},
                          {"", 0},
                          {"-", 0},
                          {"\t7", 7},
                          {"99999999999", 2147483647},
                          {"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases)
        EXPECT_EQ(launcher_debug_parse_int(c.text), c.want) << c.text;
}

TEST(LauncherScriptSteps, AViewAWaitACaptureAndQuitTakeSixFrames)
{
    ScriptModel m;
    TempDir dir;
    // The steps are: the view on 1, the wait on 2 with its two idle steps on 3 and 4, the capture
    // on 5 and quit on 6. The empty piece costs no step, and the capture takes its step even
    // without a window.
    const std::string script = "view:settings;;  wait:2;shot:" + dir.file("a.png") + ";quit";
    testing::internal::CaptureStderr();
    launcher_debug_load(script.c_str());
    EXPECT_EQ(run_frames(m.model.get(), 20), 6);
    // The text is not needed, but the capture must be ended: googletest allows only one of stderr
    // at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.model->view, LAUNCHER_VIEW_SETTINGS);
    EXPECT_EQ(m.model->action, LAUNCHER_ACTION_CLOSE);

    // The set action pauses the script; once cleared, a used-up script closes again on every step.
    EXPECT_FALSE(launcher_debug_step(nullptr, m.model.get()));
    for (int i = 0; i < 2; ++i) {
        // Clearing the action by hand lets the script run again, which it does not do while one is
        // set.
        m.model->action = LAUNCHER_ACTION_NONE;
        EXPECT_TRUE(launcher_debug_step(nullptr, m.model.get()));
        EXPECT_EQ(m.model->action, LAUNCHER_ACTION_CLOSE);
    }
}

// A resize holds the script for two steps, so that a capture after it shows the frame laid out at the new
// size; a size that does not parse resizes nothing and holds nothing.
TEST(LauncherScriptSteps, AResizeHoldsTheNextCommandForTwoSteps)
{
    struct Case {
        const char* script;
        int view_step;  // the step (from 1) on which the settings view opens
    };
    // A valid resize on step 1 holds steps 2 and 3, so the view opens on 4. Two of them take steps
    // 1 and 4 and open it on 7. With wait:1 in between, the wait runs on 4, idles on 5, and the
    // view follows on 6. A rejected size still uses its own step, hence 2.
    const Case cases[] = {
        {"size:400x300;view:settings", 4},
        {"size:400x300;size:500x400;view:settings", 7},
        {"size:400x300;wait:1;view:settings", 6},
        {"size:0x300;view:settings", 2},
        {"size:400;view:settings", 2},
        {"view:settings;size:400x300", 1},
    };
    for (const Case& c : cases) {
        ScriptModel m;
        testing::internal::CaptureStderr();
        launcher_debug_load(c.script);
        // Stays 0 if the view never opens within the ten steps, which matches no case.
        int opened = 0;
        for (int step = 1; step <= 10 && opened == 0; ++step) {
            launcher_debug_step(nullptr, m.model.get());
            if (m.model->view == LAUNCHER_VIEW_SETTINGS)
                opened = step;
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, c.view_step) << c.script;
    }
    // A new script starts without the last one's hold.
    testing::internal::CaptureStderr();
    // Leaves the script with its two held steps outstanding. The load of quit must discard them,
    // or the single step below would be spent on the hold and return false.
    launcher_debug_load("size:400x300");
    launcher_debug_step(nullptr, nullptr);
    launcher_debug_load("quit");
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(launcher_debug_step_pending(nullptr));
}

TEST(LauncherScriptSteps, CommandsActOnTheModel)
{
    struct Case {
        const char* script;
        i32 view, player;
        const char* stderr_text;
    };
    // Player numbers are clamped to 0..7, so 9 becomes 7 and -3 becomes 0. View names must match
    // exactly, capitals included, and an unknown one changes nothing and prints nothing. An
    // unknown command is reported with its trailing blank kept.
    const Case cases[] = {
        {"player:9", LAUNCHER_VIEW_DASHBOARD, 7, ""},
        {"player:-3", LAUNCHER_VIEW_DASHBOARD, 0, ""},
        {"player:4;view:controller", LAUNCHER_VIEW_CONTROLLER, 4, ""},
        {"view:credits", LAUNCHER_VIEW_CREDITS, 0, ""},
        {"view:assist_tools", LAUNCHER_VIEW_ASSIST, 0, ""},
        {"view:mods", LAUNCHER_VIEW_DASHBOARD, 0, ""},  // no name opens the mods page
        {"view:Settings", LAUNCHER_VIEW_DASHBOARD, 0, ""},
        {"quit ", LAUNCHER_VIEW_DASHBOARD, 0, "[dbg] unknown command: quit \n"},
        {"jump:1", LAUNCHER_VIEW_DASHBOARD, 0, "[dbg] unknown command: jump:1\n"},
    };
    for (const Case& c : cases) {
        ScriptModel m;
        testing::internal::CaptureStderr();
        launcher_debug_load(c.script);
        const int commands_given = g_cmd_count;
        // No script here holds a working quit or a wait, so each command takes one step. The step
        // after them finds the script used up and sets the close action.
        const int frames = run_frames(m.model.get(), 20);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(frames, commands_given + 1) << c.script << ": the step after the last closes";
        EXPECT_EQ(m.model->view, c.view) << c.script;
        EXPECT_EQ(m.model->config_player, c.player) << c.script;
        // The whole of stderr is compared, so an unexpected message fails the case as well.
        EXPECT_EQ(err, "[dbg] script: " + std::to_string(commands_given) + " commands\n" + c.stderr_text) << c.script;
    }

    ScriptModel m;
    // The request is set beforehand, since on a fresh model the check below could pass without the
    // command doing anything.
    m.model->netplay_start_requested = true;
    launcher_debug_load("view:netplay");
    testing::internal::CaptureStderr();
    launcher_debug_step(nullptr, m.model.get());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(m.model->netplay_start_requested) << "the netplay page clears the start request";
}

TEST(LauncherScriptSteps, CaptureCommandsStartTheModelsCaptures)
{
    struct Case {
        const char* script;
        bool key, pad, hotkey;
        i32 index;
    };
    // The upper limits are tested from both sides: hotkey 17 starts a capture and 18 does not, and
    // input 24 is refused. A pad capture sets the general capture flag too. After a refused
    // command both flags are off and the index is still 0.
    const Case cases[] = {
        {"capbtn:6", true, false, false, 6},
        {"cappad:5", true, true, false, 5},
        {"caphk:17", false, false, true, 17},
        {"capbtn:24", false, false, false, 0},  // the console binds inputs 0..23
        {"caphk:18", false, false, false, 0},
        {"capbtn:3;caphk:2", false, false, true, 2},  // a hotkey capture stops the key capture
    };
    for (const Case& c : cases) {
        ScriptModel m;
        testing::internal::CaptureStderr();
        launcher_debug_load(c.script);
        run_frames(m.model.get(), 20);
        const std::string err = testing::internal::GetCapturedStderr();
        const LauncherModel& model = *m.model;
        EXPECT_EQ(model.capture_active, c.key) << c.script;
        EXPECT_EQ(model.capture_pad, c.pad) << c.script;
        EXPECT_EQ(model.hotkey_capture_active, c.hotkey) << c.script;
        // Key and hotkey captures have separate indices, so the one that belongs to the expected
        // kind is read.
        EXPECT_EQ(c.hotkey ? model.hotkey_capture_index : model.capture_index, c.index) << c.script;
        EXPECT_EQ(err.find("not built"), std::string::npos) << c.script;
    }
}

TEST(LauncherScriptSteps, WithoutAModelOnlyWindowCommandsRun)
{
    ScriptModel m;
    testing::internal::CaptureStderr();
    // A wait of 1 takes two steps, its own and one idle, so the view command is reached on the
    // third.
    launcher_debug_load("wait:1;view:settings;quit");
    EXPECT_FALSE(launcher_debug_step_pending(nullptr));  // the wait
    EXPECT_FALSE(launcher_debug_step_pending(nullptr));  // one idle step
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(launcher_debug_step_pending(nullptr)) << "the view command waits for a model";
    // The index still points at the view command: a step without a model leaves the command in
    // place and does not skip it. The next step with a model then runs it.
    EXPECT_EQ(g_cmd_index, 1);
    EXPECT_FALSE(launcher_debug_step(nullptr, m.model.get()));
    EXPECT_EQ(m.model->view, LAUNCHER_VIEW_SETTINGS);
    EXPECT_TRUE(launcher_debug_step_pending(nullptr)) << "quit runs without a model";
    EXPECT_TRUE(launcher_debug_step_pending(nullptr)) << "and the used-up script stays done";
    testing::internal::GetCapturedStderr();
}

class LauncherScriptEvents : public testing::Test {
protected:
    // The keyboard's key-to-scancode map comes with the video subsystem; no window is opened.
    void SetUp() override
    {
        // SDL picks its video driver during initialisation, so the variable has to be set before
        // SDL_Init.
        m_env.set("SDL_VIDEODRIVER", "offscreen");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // SDL drops events of a disabled type, so text input is enabled explicitly for the tests
        // that count it.
        SDL_EventState(SDL_TEXTINPUT, SDL_ENABLE);
        // Starting the subsystem can queue events of its own; they are removed so that a test sees
        // only those of its script.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // What the test started, not what other tests of the program hold (the renderer's window).
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    // Runs the script without a model (its commands are all window-level or wait for one) and returns
    // the events it queued.
    std::vector<SDL_Event> run(const char* script)
    {
        // The steps go to a fresh model each time, because run_frames recognises the end of the
        // script by that model's action.
        ScriptModel m;
        testing::internal::CaptureStderr();
        launcher_debug_load(script);
        run_frames(m.model.get(), 200);
        m_stderr = testing::internal::GetCapturedStderr();
        std::vector<SDL_Event> events;
        SDL_Event e;
        // Empties the queue, so a second run in the same test does not see the first one's events.
        while (SDL_PollEvent(&e))
            events.push_back(e);
        return events;
    }
    // What the latest run printed; each run replaces it.
    std::string m_stderr;
    ScopedEnv m_env;
};

TEST_F(LauncherScriptEvents, ALongTextArrivesAsSeveralEventsThatJoinToTheWholeText)
{
    // 40 ASCII bytes, then two-byte characters placed so that a 31-byte cut would split one.
    const std::string text = std::string(40, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                                                    "\xC3\xA9\xC3\xA9\xC3\xA9 end";
    // The text is 40 + 22 + 4 = 66 bytes. Two pieces of at most 31 hold only 62, so at least three
    // must arrive.
    const std::vector<SDL_Event> events = run(("text:" + text).c_str());
    std::string joined;
    int pieces = 0;
    for (const SDL_Event& e : events) {
        if (e.type != SDL_TEXTINPUT)
            continue;
        ++pieces;
        const std::string piece = e.text.text;
        EXPECT_LE(piece.size(), 31u);
        // In UTF-8 the bytes after the first of a character have 10 as their top two bits. The
        // second byte of this e with an acute accent, 0xA9, gives 0x80 under the mask and would
        // show a split character.
        EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80) << "a piece starts on a character";
        joined += piece;
    }
    EXPECT_GE(pieces, 3);
    EXPECT_EQ(joined, text);

    // A text over 255 bytes is cut to 255 (on a character boundary).
    const std::string huge(300, 'z');
    joined.clear();
    for (const SDL_Event& e : run(("text:" + huge).c_str()))
        if (e.type == SDL_TEXTINPUT)
            joined += e.text.text;
    EXPECT_EQ(joined, std::string(255, 'z'));
}

TEST_F(LauncherScriptEvents, PadKeyAndClickEventsCarryWhatTheCommandSays)
{
    // Only the first and the sixth command queue anything: a press with its release, and one axis
    // motion. The others have a button outside 0..31, a value above the 16-bit range, an axis past
    // 5 or no value at all, and are dropped whole, not clamped.
    std::vector<SDL_Event> events = run("padbutton:3;padbutton:32;padbutton:-1;padaxis:1,40000;padaxis:6,5;"
                                        "padaxis:1,-32768;padaxis:2");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, SDL_CONTROLLERBUTTONDOWN);
    EXPECT_EQ(events[0].cbutton.which, 42);
    EXPECT_EQ(events[0].cbutton.button, 3);
    EXPECT_EQ(events[1].type, SDL_CONTROLLERBUTTONUP);
    EXPECT_EQ(events[2].type, SDL_CONTROLLERAXISMOTION);
    EXPECT_EQ(events[2].caxis.axis, 1);
    EXPECT_EQ(events[2].caxis.value, -32768);

    // Key names match whatever their capitals. Each known key gives a press and a release, so two
    // of the three names make four events; the third leaves only a message.
    events = run("key:escape;key:Return;key:nosuchkey");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, SDL_KEYDOWN);
    EXPECT_EQ(events[0].key.keysym.sym, SDLK_ESCAPE);
    EXPECT_EQ(events[0].key.keysym.scancode, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(events[1].type, SDL_KEYUP);
    EXPECT_EQ(events[2].key.keysym.sym, SDLK_RETURN);
    EXPECT_NE(m_stderr.find("[dbg] unknown key: nosuchkey\n"), std::string::npos) << m_stderr;

    // A click is a motion to the place, then a press and a release. The fraction is lost, as SDL's
    // mouse events carry whole coordinates, and a click without a readable position queues
    // nothing.
    events = run("click:10.5,20;click:x");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, SDL_MOUSEMOTION);
    EXPECT_EQ(events[0].motion.x, 10);
    EXPECT_EQ(events[0].motion.y, 20);
    EXPECT_EQ(events[1].type, SDL_MOUSEBUTTONDOWN);
    EXPECT_EQ(events[1].button.button, SDL_BUTTON_LEFT);
    EXPECT_EQ(events[1].button.clicks, 1);
    EXPECT_EQ(events[2].type, SDL_MOUSEBUTTONUP);
}

bool on_x_server()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // The driver has to be named as x11 explicitly; a display alone is not enough. The pointer is
    // tested first because a std::string must not be built from null.
    return std::getenv("DISPLAY") && driver && std::string(driver) == "x11";
}

TEST(LauncherScriptX11, AScriptedRunSwitchesTheViewCapturesTheFrameAndQuits)
{
    if (!on_x_server())
        GTEST_SKIP() << "needs an X server (the Xvfb registration)";
    TempDir dir;
    const std::string png = dir.file("a.png");
    // Set before the window is opened and the script is loaded, since the script's init reads it.
    ScopedEnv env("ZUZ_SCRIPT", ("view:settings;wait:2;shot:" + png + ";quit").c_str());
    // Closing the platform would otherwise shut SDL down for other tests in the same process. The
    // switch is set back to 1 at the end.
    launcher_platform_set_quit_sdl(0);
    LauncherPlatform platform;
    ASSERT_TRUE(launcher_platform_open(&platform, "Scripted", 640, 480));
    ScriptModel m;
    launcher_debug_init();
    ASSERT_TRUE(launcher_debug_active());

    // The window loop's order: draw the frame, step the script, present.
    int frames = 0;
    while (m.model->action == LAUNCHER_ACTION_NONE && frames < 20) {
        glViewport(0, 0, platform.pixel_width, platform.pixel_height);
        // Three different channel values, each a whole number of 255ths, so that they come back
        // nearly exactly and swapped channels would be noticed.
        glClearColor(51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // After a present the contents of OpenGL's back buffer are undefined, so a capture has to
        // happen between the drawing and the present.
        launcher_debug_step(&platform, m.model.get());
        launcher_platform_present(&platform);
        ++frames;
    }
    EXPECT_EQ(frames, 6);
    EXPECT_EQ(m.model->view, LAUNCHER_VIEW_SETTINGS);
    EXPECT_EQ(m.model->action, LAUNCHER_ACTION_CLOSE);

    int w = 0, h = 0, channels = 0;
    // Three channels are requested for the pixels, but the count returned is the file's own, so
    // the check below shows that the PNG was stored without alpha.
    unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr) << "the capture is a PNG";
    EXPECT_EQ(w, platform.pixel_width);
    EXPECT_EQ(h, platform.pixel_height);
    EXPECT_EQ(channels, 3);
    // The first, the middle and the last pixel, as byte offsets. At 640 x 480 these are 0, 460800
    // and 921597.
    for (int i : {0, (w * h / 2) * 3, (w * h - 1) * 3}) {
        EXPECT_NEAR(pixels[i + 0], 51, 1);
        EXPECT_NEAR(pixels[i + 1], 102, 1);
        EXPECT_NEAR(pixels[i + 2], 153, 1);
    }
    stbi_image_free(pixels);

    launcher_platform_close(&platform);
    EXPECT_EQ(platform.window, nullptr);
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "with the quit-SDL switch off SDL stays initialised";
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);  // what the open started
    launcher_platform_set_quit_sdl(1);
}

TEST(LauncherScriptX11, AFailedCaptureIsReportedAndTheScriptGoesOn)
{
    if (!on_x_server())
        GTEST_SKIP() << "needs an X server (the Xvfb registration)";
    launcher_platform_set_quit_sdl(0);
    LauncherPlatform platform;
    // Opened at a size other than the one the script asks for, so the checks at the end prove that
    // a resize took place.
    ASSERT_TRUE(launcher_platform_open(&platform, "Scripted", 320, 240));
    ScriptModel m;
    testing::internal::CaptureStderr();
    // The folder does not exist, so the write must fail. That costs one step like a capture that
    // works, and quit is reached on the fifth: capture, resize, two held steps, quit.
    launcher_debug_load("shot:/nonexistent-folder/x.png;size:400x300;quit");
    EXPECT_FALSE(launcher_debug_step(&platform, m.model.get()));  // the capture
    EXPECT_FALSE(launcher_debug_step(&platform, m.model.get()));  // the resize
    EXPECT_FALSE(launcher_debug_step(&platform, m.model.get()));  // and the two steps it holds
    EXPECT_FALSE(launcher_debug_step(&platform, m.model.get()));
    EXPECT_TRUE(launcher_debug_step(&platform, m.model.get()));
    // The capture is ended before any of the window checks, so their messages reach the real
    // stderr.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[dbg] shot FAILED -> /nonexistent-folder/x.png\n"), std::string::npos) << err;
    int w = 0, h = 0;
    // Asks SDL for the size as well, so both the real window and the platform's own record of it
    // are checked.
    SDL_GetWindowSize(platform.window, &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    EXPECT_EQ(platform.logical_width, 400) << "the metrics follow the new size";
    launcher_platform_close(&platform);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);  // what the open started
    launcher_platform_set_quit_sdl(1);
}

TEST(LauncherScriptX11, OnlyAScriptedRunMayHideTheWindow)
{
    if (!on_x_server())
        GTEST_SKIP() << "needs an X server (the Xvfb registration)";
    struct Case {
        const char* script;
        const char* hidden;
        bool want_hidden;
    };
    // Hiding takes both variables. The last two cases leave out one each, and the window must then
    // stay visible.
    const Case cases[] = {
        {"quit", "1", true},
        {"quit", "", true},  // set to any value, the empty one included
        {nullptr, "1", false},
        {"quit", nullptr, false},
    };
    launcher_platform_set_quit_sdl(0);
    for (const Case& c : cases) {
        ScopedEnv env("ZUZ_SCRIPT", c.script);
        // Both variables are in place before the open, because whether the window is hidden is
        // checked right after it.
        env.set("ZUZ_TEST_HIDDEN", c.hidden);
        LauncherPlatform platform;
        ASSERT_TRUE(launcher_platform_open(&platform, "Hidden?", 320, 240));
        const bool hidden = (SDL_GetWindowFlags(platform.window) & SDL_WINDOW_HIDDEN) != 0;
        EXPECT_EQ(hidden, c.want_hidden) << (c.script ? "script" : "no script") << ", hidden "
                                         << (c.hidden ? c.hidden : "(unset)");
        launcher_platform_close(&platform);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);  // what the open started
    launcher_platform_set_quit_sdl(1);
}

}  // namespace KV_TEST_FILE

// The commands that drive the game, each request run in this process as the server runs it once the token
// is checked: the pad overrides and their forms of a button word, the clamps of the sticks, the ports that
// each command leaves alone, the input route's bounds and its play; the save-state, turbo and dirty-break
// arguments and the refusals of run control; the frame history's window and the memory windows' bounds;
// the pictures (read back with stb_image) and their bare names; the video settings' ranges and the
// dynamic-resolution check. Cases that need the frame recorder, the GPU or the settings file run in a
// child of their own, since that state lives for the process.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/frame_count.h"
#include "debug/debug_output.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/overrides.h"
#include "debug_commands/command_run.h"
#include "frontend/present/dynres.h"
#include "frontend/present/video_settings.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_regs.h"
#include "gpu/gr_backend.h"
#include "gpu/renderer_dynres.h"
#include "gpu/vram.h"
#include "hd_textures/hd_textures.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "support/child_run.h"
#include "support/exe_side.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// Runs one command in this process and returns its reply text; args is pasted into the request as
// further JSON members, which is why every argument string in these tests starts with a comma.
std::string run(const char* name, const std::string& args = "") { return command_run(name, args); }
// Gives the raw JSON text of one member, so a string value comes back with its quotes
// ("\"0xFFFE\"") and a number or flag without them.
std::string member(const std::string& reply, const std::string& key) { return command_member(reply, key); }
// Builds the complete reply of a refused command, id and closing newline included, so a comparison
// with it covers every byte. The message goes in unescaped, so it must hold no quote or backslash.
std::string refusal(const std::string& message) { return "{\"id\":7,\"ok\":false,\"error\":\"" + message + "\"}\n"; }
const std::string kOk = "{\"id\":7,\"ok\":true}\n";

// The override state between cases: nothing forced, no route.
void release_pads()
{
    // Clearing the input keeps the steps of a route, and neither clear touches the trigger
    // override, so each of the three needs its own call.
    run("clear_input");
    run("input_route_clear");
    debug_server_set_trigger_override(0, 0, 0);
}

// The override fields of pad_status, without the serial port's slots.
std::string override_fields()
{
    // Cuts the status at the first override key and keeps everything behind it. If the key is
    // absent the whole status comes back, so a failed comparison still prints what the command
    // answered.
    const std::string status = run("pad_status");
    const size_t at = status.find("\"override\":");
    return at == std::string::npos ? status : status.substr(at);
}

// Runs `body` in a fresh process: this test run again alone, so that the body starts from a new program's
// state whatever the tests before it left in this one (a recorder allocated, a window's threads). The body
// is the last thing its test does: in the child the test ends with it, its own folders removed as usual.
void in_child(const std::function<int()>& body, const std::vector<std::string>& env = {})
{
    // The parent gets false here and returns without running the body. The child starts the same
    // test from its top, so statements ahead of in_child, such as the making of a TempDir, run in
    // both processes, each with objects of its own.
    if (!test_in_fresh_process(env))
        return;
    const int code = body();
    // A null argument flushes every open output stream, so what a failed check printed is out
    // before the failure itself is reported.
    std::fflush(nullptr);
    EXPECT_EQ(code, 0) << "the body's checks failed";
}

// Prints the condition and returns 1 from the enclosing function, which therefore must return int;
// gtest's ASSERT macros need a void function and cannot serve in these bodies. The do/while makes
// the macro a single statement, so it can stand in an if/else without braces.
#define CHILD_CHECK(cond)                                                  \
    do {                                                                   \
        if (!(cond)) {                                                     \
            std::printf("check failed at line %d: %s\n", __LINE__, #cond); \
            return 1;                                                      \
        }                                                                  \
    } while (0)
// Compares as strings and prints both sides. Each argument is evaluated once, which matters
// because many of them run a command that changes state; a null char pointer must not be passed,
// since std::string is built from it.
#define CHILD_EQ(got, want)                                                                             \
    do {                                                                                                \
        const std::string g_ = (got), w_ = (want);                                                      \
        if (g_ != w_) {                                                                                 \
            std::printf("line %d: %s\n  got  %s\n  want %s\n", __LINE__, #got, g_.c_str(), w_.c_str()); \
            return 1;                                                                                   \
        }                                                                                               \
    } while (0)

// ---- pads ----

TEST(PadCommands, AButtonWordIsHexadecimalForSetInputAndANumberForPress)
{
    // One request and what it must leave behind: the exact reply, and the word pad_status then
    // shows for port 1, with -1 for no override.
    struct Case {
        const char* command;
        const char* args;
        const char* reply_error;  // null: accepted
        int override_word;
    };
    // 65519 is 0xFFEF (65535 - 16), so every accepted row ends in the same word. The commands part
    // at quoted text without a 0x prefix: set_input reads "FFEF" as hexadecimal, while press reads
    // "65519" as decimal and finds no number in "FFEF".
    const Case cases[] = {
        {"set_input", R"(,"buttons":65519)", nullptr, 0xFFEF},  // a bare number is read as decimal
        {"set_input", R"(,"buttons":"FFEF")", nullptr, 0xFFEF},
        {"set_input", R"(,"buttons":"0xFFEF")", nullptr, 0xFFEF},
        {"set_input", R"(,"port":1)", "missing buttons", -1},
        {"press", R"(,"buttons":65519)", nullptr, 0xFFEF},
        {"press", R"(,"buttons":"0xFFEF")", nullptr, 0xFFEF},
        {"press", R"(,"buttons":"65519")", nullptr, 0xFFEF},
        {"press", R"(,"buttons":"FFEF")", "missing buttons", -1},  // no number: no word
        {"press", R"(,"buttons":-3)", "missing buttons", -1},
        {"press", R"(,"buttons":1,"pad_type":3)", "pad_type must be -1 (automatic), 0, 1, or 2", -1},
    };
    for (const Case& c : cases) {
        // Starting from no override makes the -1 of a refused row meaningful: without this the
        // word of the accepted row before it would still be in place.
        release_pads();
        const std::string reply = run(c.command, c.args);
        EXPECT_EQ(reply, c.reply_error ? refusal(c.reply_error) : kOk) << c.command << c.args;
        EXPECT_EQ(member(run("pad_status"), "override"), std::to_string(c.override_word)) << c.command << c.args;
    }
    release_pads();
}

TEST(PadCommands, APressWithoutFramesLastsTwoReadingsAndAPositiveCountThatMany)
{
    // The extra arguments of a press and how many times the pad can then be read before the
    // override is gone.
    struct Case {
        const char* args;
        int readings;  // -1: held
    };
    // No count means two readings, a positive count is taken as it is, and zero or less holds the
    // word until something clears it.
    const Case cases[] = {
        {"", 2}, {R"(,"frames":5)", 5}, {R"(,"frames":1)", 1}, {R"(,"frames":0)", -1}, {R"(,"frames":-4)", -1}};
    for (const Case& c : cases) {
        release_pads();
        ASSERT_EQ(run("press", R"(,"buttons":"0xFFBF")" + std::string(c.args)), kOk);
        // A held press has no last reading to look for, so 40 stand in for it, far more than the
        // longest counted press here, which is 5.
        const int want = c.readings < 0 ? 40 : c.readings;
        // Each call of the getter uses up one reading. With frames 5, calls one to five return
        // 0xFFBF and the sixth, made below, returns -1.
        for (int i = 0; i < want; ++i)
            ASSERT_EQ(debug_server_get_input_override(), 0xFFBF) << c.args << " reading " << i;
        if (c.readings < 0) {
            EXPECT_EQ(member(run("pad_status"), "override"), std::to_string(0xFFBF)) << "held: " << c.args;
        } else {
            // This is the reading after the last counted one. It must come after exactly that many
            // calls, so no other call of the getter may be put in between.
            EXPECT_EQ(debug_server_get_input_override(), -1) << c.args << ": spent";
            EXPECT_EQ(member(run("pad_status"), "override"), "-1") << c.args;
        }
    }
    release_pads();
}

TEST(PadCommands, SticksClampAndOnlyAnArgumentOfZeroOrMoreTurnsThemOn)
{
    // The stick arguments, the four axes as pad_status lists them (lx, ly, rx, ry) and whether the
    // override counts as having sticks.
    struct Case {
        const char* args;
        const char* axes;
        const char* valid;
    };
    // 128 is the centre, kept by each axis that is absent or negative. In the third row ly 0 and
    // ry 17 are taken while rx -1 stays at 128, and one accepted axis is enough to make the whole
    // set valid; 300 is cut to 255.
    const Case cases[] = {
        {R"(,"lx":300)", "[255,128,128,128]", "true"},
        {R"(,"lx":-5)", "[128,128,128,128]", "false"},
        {R"(,"ly":0,"rx":-1,"ry":17)", "[128,0,128,17]", "true"},
        {"", "[128,128,128,128]", "false"},
    };
    for (const Case& c : cases) {
        release_pads();
        ASSERT_EQ(run("set_input", R"(,"buttons":"FFFF")" + std::string(c.args)), kOk);
        const std::string status = run("pad_status");
        EXPECT_EQ(member(status, "override_axes_valid"), c.valid) << c.args;
        EXPECT_NE(status.find(std::string("\"override_axes\":") + c.axes), std::string::npos) << c.args << status;
    }
    // The triggers clamp as well, and the press leaves them as they are.
    ASSERT_EQ(run("set_input", R"(,"buttons":"FFFF","lt":999,"rt":-2)"), kOk);
    // Both start at -1, a value the clamped result cannot have, so a getter that wrote to neither
    // would be noticed.
    i32 lt = -1, rt = -1;
    ASSERT_EQ(debug_server_get_trigger_override(&lt, &rt), 1);
    EXPECT_EQ(lt, 255);
    // A negative trigger ends at 0, its rest position, where a negative stick value keeps the
    // centre.
    EXPECT_EQ(rt, 0);
    ASSERT_EQ(run("press", R"(,"buttons":1)"), kOk);
    EXPECT_EQ(debug_server_get_trigger_override(&lt, &rt), 1);
    release_pads();
}

TEST(PadCommands, AConnectedOutsideItsThreeValuesIsRefusedBeforeAnythingChanges)
{
    release_pads();
    // The text of the whole override section is the baseline, so a refused command that altered
    // any field in it shows up in one comparison.
    const std::string before = override_fields();
    // The three requests aim at port 1, the host layer and port 2. The second has no buttons
    // either, and the reply still names connected.
    for (const char* args : {R"(,"buttons":1,"connected":2)", R"(,"layer":"host","connected":2)",
                             R"(,"buttons":1,"connected":-2,"port":2)"}) {
        EXPECT_EQ(run("set_input", args), refusal("connected must be -1 (automatic), 0, or 1")) << args;
        EXPECT_EQ(run("press", args), refusal("connected must be -1 (automatic), 0, or 1")) << args;
    }
    EXPECT_EQ(override_fields(), before);
    // The connected state is asked for directly, with the port counted from 0 here and from 1 in
    // the commands.
    EXPECT_EQ(debug_server_get_pad_connected_override(0), -1);
    // The same request with a permitted value is taken, which shows that the refusals above came
    // from connected and not from the other arguments.
    ASSERT_EQ(run("set_input", R"(,"buttons":1,"connected":0)"), kOk);
    EXPECT_EQ(debug_server_get_pad_connected_override(0), 0);
    release_pads();
}

TEST(PadCommands, EachPortsCommandLeavesTheOtherPortAlone)
{
    release_pads();
    // Port 1 with sticks, a pad type and a route; the host layer.
    ASSERT_EQ(run("set_input", R"(,"buttons":"FFEF","lx":3,"pad_type":1)"), kOk);
    // The step is only stored and the route is not started, so it cannot replace port 1's manual
    // override during this test.
    ASSERT_EQ(run("input_route_append", R"(,"frames":3,"buttons":7)"), "{\"id\":7,\"ok\":true,\"steps\":1}\n");
    // The host layer keeps its own buttons, sticks and triggers beside port 1's override. The
    // stick rules are the same: lx -9 leaves the centre, 128, and ly 400 becomes 255.
    ASSERT_EQ(run("set_input", R"(,"layer":"host","buttons":"FFFE","lx":-9,"ly":400,"lt":12)"), kOk);
    const std::string status = run("pad_status");
    EXPECT_EQ(member(status, "host_layer"), "true");
    EXPECT_EQ(member(status, "host_buttons"), "\"0xFFFE\"");
    EXPECT_NE(status.find("\"host_axes\":[128,255,128,128]"), std::string::npos) << status;
    EXPECT_EQ(member(status, "host_lt"), "12");
    // Taken once port 1 and the host layer are both filled, so the next comparison has values to
    // lose in each of them.
    const std::string port1 = override_fields();

    ASSERT_EQ(run("set_input", R"(,"port":2,"buttons":"FFDF","connected":1)"), kOk);
    std::string after = override_fields();
    EXPECT_EQ(member(after, "override_p2"), std::to_string(0xFFDF));
    // Puts port 2's word back to -1 in the text, after which the rest must equal the earlier
    // section byte for byte. The length covers the key and the five digits of 65503 (0xFFDF), so
    // another word here needs its own length.
    after.replace(after.find("\"override_p2\":"), std::strlen("\"override_p2\":65503"), "\"override_p2\":-1");
    EXPECT_EQ(after, port1) << "port 2's set_input changes port 2 only";
    // Port 2's connected value is not among the override fields compared above, so it is read
    // through the getter.
    EXPECT_EQ(debug_server_get_pad_connected_override(1), 1);

    // Clearing port 1 takes its word, its pad type and the host layer together.
    ASSERT_EQ(run("clear_input", R"(,"port":1)"), kOk);
    after = override_fields();
    EXPECT_EQ(member(after, "override"), "-1");
    EXPECT_EQ(member(after, "override_pad_type"), "-1");
    EXPECT_EQ(member(after, "host_layer"), "false");
    EXPECT_EQ(member(after, "override_p2"), std::to_string(0xFFDF)) << "port 1's clear keeps port 2";
    EXPECT_EQ(member(run("input_route_status"), "steps"), "1") << "the steps outlive a clear";
    // Null pointers ask only whether an override is set. The host layer's lt of 12 was stored, yet
    // the trigger override is still off.
    EXPECT_EQ(debug_server_get_trigger_override(nullptr, nullptr), 0) << "the host layer's triggers are its own";

    // Sets the trigger override through rt, which then has to survive both the clear of port 2 and
    // the clear without a port.
    ASSERT_EQ(run("set_input", R"(,"buttons":"FFEF","rt":5)"), kOk);
    ASSERT_EQ(run("clear_input", R"(,"port":2)"), kOk);
    after = override_fields();
    EXPECT_EQ(member(after, "override_p2"), "-1");
    EXPECT_EQ(member(after, "override"), std::to_string(0xFFEF)) << "port 2's clear keeps port 1";
    EXPECT_EQ(debug_server_get_pad_connected_override(1), -1);

    ASSERT_EQ(run("set_input", R"(,"port":2,"buttons":1)"), kOk);
    // Without a port the command clears both ports, unlike the two calls above that name one.
    ASSERT_EQ(run("clear_input"), kOk);
    after = override_fields();
    EXPECT_EQ(member(after, "override"), "-1");
    EXPECT_EQ(member(after, "override_p2"), "-1");
    EXPECT_EQ(debug_server_get_trigger_override(nullptr, nullptr), 1) << "no clear touches the trigger override";
    EXPECT_EQ(after.find("\"trigger"), std::string::npos) << "and pad_status does not show it";
    release_pads();
}

TEST(PadCommands, TheRouteRefusesWhilePlayingAndPastItsSize)
{
    release_pads();
    // After release_pads the route has no steps, and a refused start must leave it inactive.
    EXPECT_EQ(run("input_route_start"), refusal("input route is empty"));
    EXPECT_EQ(member(run("input_route_status"), "active"), "false");
    struct Case {
        const char* args;
        const char* error;
    };
    // 65536 is one past the largest 16-bit word. A missing word gets the same message as one out
    // of range, and missing frames the same as zero.
    const Case refused[] = {
        {R"(,"frames":0,"buttons":1)", "frames must be positive"},
        {R"(,"buttons":1)", "frames must be positive"},
        {R"(,"frames":1,"buttons":65536)", "buttons must be a 16-bit pad word"},
        {R"(,"frames":1,"buttons":-1)", "buttons must be a 16-bit pad word"},
        {R"(,"frames":1)", "buttons must be a 16-bit pad word"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(run("input_route_append", c.args), refusal(c.error)) << c.args;
    // Fills the route directly, one reading per step and the step's own index as its word, so that
    // a later reading tells which step it came from. The replies below show the size as 4096, so
    // every index fits in 16 bits.
    for (int i = 0; i < kDebugInputRouteSteps; ++i)
        ASSERT_EQ(debug_server_input_route_append(1, static_cast<u16>(i)), true);
    EXPECT_EQ(run("input_route_append", R"(,"frames":1,"buttons":0)"), refusal("input route is full"));
    // The route compares its start with the global frame counter, which the test sets by hand as
    // no game is running.
    s_frame_count = 500;
    EXPECT_EQ(run("input_route_start", R"(,"at_frame":200)"),
              "{\"id\":7,\"ok\":true,\"steps\":4096,\"start_frame\":500}\n")
        << "a start frame already passed starts at once";
    EXPECT_EQ(run("input_route_append", R"(,"frames":1,"buttons":0)"), refusal("input route is active"));
    // An active route refuses new steps but accepts another start, which here moves the start from
    // frame 500 to frame 900.
    EXPECT_EQ(run("input_route_start", R"(,"at_frame":900)"),
              "{\"id\":7,\"ok\":true,\"steps\":4096,\"start_frame\":900}\n");
    // The counter still stands at 500. This reading uses up no step, as the first one at frame 900
    // yields word 0.
    EXPECT_EQ(debug_server_get_input_override(), -1) << "waiting for frame 900: the manual override, reset";
    s_frame_count = 900;
    // Two readings within the same frame give steps 0 and 1: the route advances with each reading
    // of the pad and not with the frame counter.
    EXPECT_EQ(debug_server_get_input_override(), 0);
    EXPECT_EQ(debug_server_get_input_override(), 1);
    EXPECT_EQ(run("input_route_stop"), kOk);
    // Index 2 is the next step, after the two readings taken. The steps are still stored, and
    // remaining reads 0 once the route is inactive.
    EXPECT_EQ(run("input_route_status"),
              "{\"id\":7,\"ok\":true,\"active\":false,\"steps\":4096,\"index\":2,\"remaining\":0}\n")
        << "a stop keeps the index";
    EXPECT_EQ(run("input_route_clear"), kOk);
    EXPECT_EQ(run("input_route_status"),
              "{\"id\":7,\"ok\":true,\"active\":false,\"steps\":0,\"index\":0,\"remaining\":0}\n");
    // The counter is global, so it goes back to 0 for the tests that run later in this process.
    s_frame_count = 0;
    release_pads();
}

TEST(PadCommands, ARouteYieldsEachStepsWordForItsReadingsThenThePortsOverride)
{
    release_pads();
    // Gives the start something to reset: the word 0xFFFE must not come back once the route is
    // over.
    ASSERT_EQ(run("set_input", R"(,"buttons":"FFFE","lx":40)"), kOk);
    // The steps mix quoted hexadecimal with a bare decimal, 65471, which is 0xFFBF (65535 - 64).
    // They are appended in playing order.
    for (const char* step :
         {R"(,"frames":2,"buttons":"0xFFEF")", R"(,"frames":3,"buttons":65471)", R"(,"frames":1,"buttons":"0x7FFF")"})
        ASSERT_NE(run("input_route_append", step).find("\"ok\":true"), std::string::npos) << step;
    ASSERT_NE(run("input_route_start").find("\"steps\":3"), std::string::npos);
    const std::string status = run("pad_status");
    EXPECT_EQ(member(status, "override"), "-1") << "the start resets port 1's manual override";
    EXPECT_EQ(member(status, "override_axes_valid"), "false");
    EXPECT_NE(status.find("\"override_axes\":[40,128,128,128]"), std::string::npos) << "the stick values stay";
    // Two, three and one readings make six, each step's word repeated for its count. From the
    // seventh on the getter falls back to the manual override, which the start had reset, hence
    // -1. The pad_status asked above took no reading away.
    const int want[] = {0xFFEF, 0xFFEF, 0xFFBF, 0xFFBF, 0xFFBF, 0x7FFF, -1, -1};
    for (size_t i = 0; i < std::size(want); ++i)
        EXPECT_EQ(debug_server_get_input_override(), want[i]) << "reading " << i;
    EXPECT_EQ(member(run("input_route_status"), "active"), "false") << "the route ends itself";
    release_pads();
}

// ---- run control ----

TEST(ControlCommands, SavestateArgumentsAreCheckedInOrder)
{
    // The reply is a std::string and not a pointer, because refusal returns a temporary whose text
    // would be gone once the table is built.
    struct Case {
        const char* args;
        std::string reply;
    };
    // Slot 12 is out of range by one and named in the message, while a negative slot or one that
    // is no number counts as missing. The op must match as a whole word in lower case, so neither
    // "Save" nor "saves" passes. Slot 11, the highest, gets through every argument check.
    const Case cases[] = {
        {R"(,"slot":12,"op":"save")", "{\"id\":7,\"ok\":false,\"error\":\"slot 12 out of range (0..11)\"}\n"},
        {R"(,"slot":-1,"op":"save")", refusal("missing slot")},
        {R"(,"slot":"x","op":"save")", refusal("missing slot")},
        {R"(,"op":"load")", refusal("missing slot")},
        {R"(,"slot":3)", refusal("missing op")},
        {R"(,"slot":3,"op":"Save")", refusal("op must be save|load")},
        {R"(,"slot":3,"op":"saves")", refusal("op must be save|load")},
        // No slot folder in this process: the front end refuses the request.
        {R"(,"slot":11,"op":"load")",
         refusal("savestate request refused (LLE run cannot load states; check slot / configuration / netplay "
                 "host)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run("savestate", c.args), c.reply) << c.args;
    // rfind with position 0 tests only the beginning of the reply, since the generation number
    // behind it is not fixed.
    EXPECT_EQ(run("savestate_status").rfind("{\"id\":7,\"ok\":true,\"generation\":", 0), 0u);
    EXPECT_EQ(member(run("rewind_status"), "snaps"), "0");
    EXPECT_EQ(member(run("snapshot_status"), "callback_active"), "false");
}

TEST(ControlCommands, TurboTakesEnabledElseOnAndStoresAFlag)
{
    struct Case {
        const char* args;
        const char* reply;
    };
    // Any positive number is stored as 1. A negative enabled counts as absent, so on decides in
    // the third row; text counts as absent too, and with no on beside it the command is refused.
    const Case cases[] = {
        {R"(,"enabled":5)", "{\"id\":7,\"ok\":true,\"enabled\":1}\n"},
        {R"(,"enabled":0)", "{\"id\":7,\"ok\":true,\"enabled\":0}\n"},
        {R"(,"enabled":-1,"on":1)", "{\"id\":7,\"ok\":true,\"enabled\":1}\n"},
        {R"(,"on":0)", "{\"id\":7,\"ok\":true,\"enabled\":0}\n"},
        {R"(,"enabled":"yes")", "{\"id\":7,\"ok\":false,\"error\":\"missing enabled\"}\n"},
        {"", "{\"id\":7,\"ok\":false,\"error\":\"missing enabled\"}\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run("turbo", c.args), c.reply) << c.args;
    // The rows share one flag. The last accepted row set it to 0, and the two refused rows after
    // it must have left it there.
    EXPECT_EQ(run("turbo_state"), "{\"id\":7,\"ok\":true,\"enabled\":0}\n") << "a refusal changes nothing";
    debug_server_set_turbo(0);
}

TEST(ControlCommands, ADirtyBreakRangeForgetsTheLastCatchButKeepsTheHits)
{
    // Both bounds are required, and each missing one is named.
    EXPECT_EQ(run("dirty_break_range", R"(,"hi":"80030000")"), refusal("missing lo"));
    EXPECT_EQ(run("dirty_break_range", R"(,"lo":"80030000")"), refusal("missing hi"));
    // The high bound is exclusive, so equal bounds would hold no address and are refused just as
    // reversed ones are. The bounds are hexadecimal with or without 0x.
    EXPECT_EQ(run("dirty_break_range", R"(,"lo":"80030000","hi":"0x80030000")"), refusal("invalid range"));
    EXPECT_EQ(run("dirty_break_range", R"(,"lo":"80030004","hi":"80030000")"), refusal("invalid range"));
    ASSERT_EQ(run("dirty_break_range", R"(,"lo":"80020000","hi":"80030000")"),
              "{\"id\":7,\"ok\":true,\"active\":true,\"lo\":\"0x80020000\",\"hi\":\"0x80030000\"}\n");
    // The registers that the catch copies: 31 is ra, 4 is a0 and 29 is sp in the MIPS convention.
    // Each has its own value, so a mixed-up register would show.
    CPUState cpu{};
    cpu.gpr[31] = 0x80012345;
    cpu.gpr[4] = 0xA0;
    cpu.gpr[29] = 0x801FFF00;
    // The count runs on for the life of the process, so the test notes where it stands and looks
    // for one more.
    const u64 hits = std::stoull(member(run("dirty_break_state"), "hits"));
    // A miss returns 0 and leaves the range armed, which is why the next call can still catch.
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80030000, &cpu), 0) << "the high bound is outside";
    // 0x80020010 lies between the low bound, 0x80020000, and the high bound, so this call returns
    // 1, counts a hit and stores the target with the registers.
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020010, &cpu), 1);
    std::string state = run("dirty_break_state");
    EXPECT_EQ(member(state, "active"), "false") << "one catch disarms";
    EXPECT_EQ(member(state, "target"), "\"0x80020010\"");
    EXPECT_EQ(member(state, "ra"), "\"0x80012345\"");
    EXPECT_EQ(member(state, "a0"), "\"0x000000A0\"");
    EXPECT_EQ(member(state, "hits"), std::to_string(hits + 1));
    // The catch is recorded without marking the game as paused.
    EXPECT_EQ(member(state, "paused"), "false");
    // Arming again after a catch needs a new range, since the catch disarmed the old one. The hit
    // count must come through while the stored target and registers go to zero.
    ASSERT_NE(run("dirty_break_range", R"(,"lo":"80040000","hi":"80040100")").find("\"ok\":true"), std::string::npos);
    state = run("dirty_break_state");
    EXPECT_EQ(member(state, "hits"), std::to_string(hits + 1)) << "the count is never reset";
    for (const char* key : {"target", "ra", "a0", "sp"})
        EXPECT_EQ(member(state, key), "\"0x00000000\"") << key << ": a new range forgets the catch";
    EXPECT_EQ(member(state, "paused"), "false");
    EXPECT_EQ(run("dirty_break_clear"), kOk);
    EXPECT_EQ(member(run("dirty_break_state"), "active"), "false");
}

TEST(ControlCommands, RunControlIsRefusedWhateverItCarries)
{
    // A run-control command and the full text of its refusal, which sends the tool to the ring
    // buffers and so is compared word for word.
    struct Case {
        const char* command;
        const char* error;
    };
    const Case cases[] = {
        {"pause", "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead "
                  "of synthesizing a snapshot"},
        {"continue", "continue is removed (pause is removed; nothing to resume)"},
        {"step", "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
                 "synchronously"},
        {"run_to_frame", "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring "
                         "buffer instead"},
    };
    // Each command is sent bare and then with arguments: the refusal must be the same, so the
    // arguments have no say in it.
    for (const Case& c : cases)
        for (const char* args : {"", R"(,"frames":3,"on":1)"})
            EXPECT_EQ(run(c.command, args), refusal(c.error)) << c.command << args;
}

// ---- frame history ----

// A recorder as a started server keeps it: a registered CPU, a shown display, the history made.
CPUState* start_recording()
{
    // Static because the server keeps the pointer: tests change registers through the returned
    // pointer, and frames recorded later show the new values.
    static CPUState cpu{};
    debug_server_set_cpu(&cpu);
    gpu_init();
    // GP1 command 0x00 resets the GPU and with that turns the display off, so command 0x03 with a
    // zero parameter, display on, has to follow it.
    gpu_write_gp1(0x00000000);
    gpu_write_gp1(0x03000000);
    // Until this call the history has no buffer, and a request for a frame's memory is refused
    // with that reason.
    debug_frame_history_allocate();
    s_frame_count = 0;
    return &cpu;
}

// Records 36001 frames, 0 to 36000, into a history of 36000, so that exactly one frame, number 0,
// is pushed out. Then asks for frames on both sides of each limit.
TEST(HistoryCommands, TheWindowHoldsTheNewest36000FramesAndRangesKeepTheirBounds)
{
    in_child(
        [] {
            // A reference to the registered CPU, not a copy: a write to a copy would not reach the
            // records.
            CPUState& cpu = *start_recording();
            CHILD_EQ(run("history"), "{\"id\":7,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}\n");
            CHILD_EQ(run("get_frame", R"(,"frame":0)"), refusal("frame not in buffer"));
            // A range answers for a frame it does not hold with an unavailable entry, where
            // get_frame refuses the request.
            CHILD_EQ(run("frame_range", R"(,"start":0,"end":0)"),
                     "{\"id\":7,\"ok\":true,\"frames\":[{\"frame\":0,\"available\":false}]}\n");
            // The register is stamped with the frame's number, so a record can be told from its
            // neighbours. Every call records under the next number, without the test moving the
            // frame counter.
            for (u32 f = 0; f <= 36000; ++f) {
                cpu.gpr[8] = 0xC0000000u + f;
                debug_server_record_frame();
            }
            // The count is of frames recorded since the start, 36001, and not of those still held,
            // 36000.
            CHILD_EQ(run("history"), "{\"id\":7,\"ok\":true,\"count\":36001,\"oldest\":1,\"newest\":36000}\n");
            CHILD_EQ(run("get_frame", R"(,"frame":0)"), refusal("frame not in buffer"));
            CHILD_EQ(run("get_frame", R"(,"frame":36001)"), refusal("frame not in buffer"));
            CHILD_EQ(run("get_frame", R"(,"frame":-1)"), refusal("missing frame"));
            const std::string one = run("get_frame", R"(,"frame":1)");
            CHILD_EQ(member(one, "frame"), "1");
            CHILD_EQ(member(one, "verify_pass"), "-1");
            CHILD_EQ(member(one, "last_func"), "\"(no tracking)\"");
            CHILD_CHECK(one.find("\"gpr\":[\"0x00000000\"") != std::string::npos);
            // Frame 1 must carry its own stamp; a wrong slot would bring that of another frame.
            CHILD_CHECK(one.find(",\"0xC0000001\",") != std::string::npos);  // r8
            // The newline must be the last character and the only one, since it is what ends a
            // reply.
            CHILD_CHECK(one.size() < 8192 && one.find('\n') == one.size() - 1);

            // Both ends belong to the range, so 0 to 199 is exactly the 200 frames allowed and 0
            // to 200 is one too many.
            const std::string range = run("frame_range", R"(,"start":0,"end":199)");
            CHILD_CHECK(command_count_of(range, "{\"frame\":") == 200);
            CHILD_CHECK(range.find("[{\"frame\":0,\"available\":false},{\"frame\":1,\"verify\":-1,") !=
                        std::string::npos);
            CHILD_EQ(run("frame_range", R"(,"start":0,"end":200)"), refusal("max 200 frames per request"));
            // A start behind the end is an accepted, empty range and not an error.
            CHILD_EQ(run("frame_range", R"(,"start":10,"end":5)"), "{\"id\":7,\"ok\":true,\"frames\":[]}\n");
            CHILD_EQ(run("frame_range", R"(,"end":5)"), refusal("missing start/end"));
            CHILD_EQ(run("frame_range", R"(,"start":5)"), refusal("missing start/end"));
            // 35999 and 36000 are held, 36001 and 36002 are not. The latter two appear as null, so
            // the position in the list still gives the frame number.
            const std::string ts = run("frame_timeseries", R"(,"start":35999,"end":36002)");
            CHILD_CHECK(ts.find("\"ts\":[{\"f\":35999,") != std::string::npos);
            CHILD_CHECK(ts.find(",null,null]}") != std::string::npos);
            CHILD_EQ(run("first_failure"), "{\"id\":7,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n");
            return 0;
        },
        {"PSX_DISPLAY_RING=0"});
}

// A range that ends at the largest number lists its frames and stops: the walk never steps past the end.
TEST(HistoryCommands, ARangeAtTheLargestFrameNumberEndsThere)
{
    // The largest signed 64-bit number, 2^63 - 1: adding one to it overflows, so a loop that steps
    // on before it compares could not end here.
    const std::string top = "9223372036854775807";
    EXPECT_EQ(run("frame_range", ",\"start\":" + top + ",\"end\":" + top),
              "{\"id\":7,\"ok\":true,\"frames\":[{\"frame\":" + top + ",\"available\":false}]}\n");
    // Two frames, the last two numbers there are, each null because no such frame is held.
    EXPECT_EQ(run("frame_timeseries", ",\"start\":9223372036854775806,\"end\":" + top),
              "{\"id\":7,\"ok\":true,\"ts\":[null,null]}\n");
}

// Points a slot at 0x80010000, records one frame and reads its 128-byte window at and across both
// edges. A read must lie wholly within the window as it was recorded.
TEST(HistoryCommands, AMemoryWindowIsReadOnlyWithinTheSlotThatHoldsIt)
{
    in_child(
        [] {
            // Asked before start_recording, which allocates the history; afterwards this refusal
            // could no longer be seen.
            CHILD_EQ(run("read_frame_ram", R"(,"frame":0,"addr":"80010000")"), refusal("ring buffer not allocated"));
            start_recording();
            const u32 base = 0x80010000;
            // The mask turns 0x80010000 into offset 0x10000 of the 2 MiB RAM. Byte i holds i * 3 +
            // 1 cut to 8 bits: 01, 04 and, for byte 127, 382 = 0x17E, so 7e.
            for (u32 i = 0; i < 128; ++i)
                ram[(base & 0x1FFFFF) + i] = static_cast<u8>(i * 3 + 1);
            CHILD_EQ(run("set_snapshot", R"(,"slot":4,"addr":"80010000")"), refusal("invalid slot (0-3)"));
            CHILD_EQ(run("set_snapshot", R"(,"slot":1)"), refusal("missing addr"));
            CHILD_EQ(run("set_snapshot", R"(,"slot":2,"addr":"80010000")"),
                     "{\"id\":7,\"ok\":true,\"slot\":2,\"addr\":\"0x80010000\"}\n");
            // Address 0 is accepted but leaves the slot inactive, as the listing below shows, so
            // it serves to switch a slot off.
            CHILD_EQ(run("set_snapshot", R"(,"slot":3,"addr":"0")"),
                     "{\"id\":7,\"ok\":true,\"slot\":3,\"addr\":\"0x00000000\"}\n");
            CHILD_CHECK(run("get_snapshots")
                            .find("{\"slot\":2,\"addr\":\"0x80010000\",\"active\":1},{\"slot\":3,"
                                  "\"addr\":\"0x00000000\",\"active\":0}") != std::string::npos);
            // The windows are copied with the frame, so RAM and slots must be set before this
            // call.
            debug_server_record_frame();
            struct Case {
                const char* args;
                const char* hex;  // null: refused
            };
            // A length of 0 or none reads one byte. The window ends before 0x80010080: one byte at
            // 8001007F fits, two do not, and 128 bytes from 80010001 would end one too far.
            // 8000FFFF is the byte just below the window.
            const Case cases[] = {
                {R"(,"frame":0,"addr":"80010000","len":0)", "01"},
                {R"(,"frame":0,"addr":"80010001")", "04"},
                {R"(,"frame":0,"addr":"8001007F","len":1)", "7e"},  // the slot's last byte
                {R"(,"frame":0,"addr":"8001007F","len":2)", nullptr},
                {R"(,"frame":0,"addr":"80010001","len":128)", nullptr},
                {R"(,"frame":0,"addr":"8000FFFF")", nullptr},
                // In 32 bits the window's end would wrap to 0x10, below the slot's end, and the read would
                // start 2 GiB past the slot.
                {R"(,"frame":0,"addr":"FFFFFFF0","len":32)", nullptr},
            };
            for (const Case& c : cases) {
                const std::string reply = run("read_frame_ram", c.args);
                if (c.hex)
                    CHILD_EQ(member(reply, "hex"), std::string("\"") + c.hex + "\"");
                else
                    CHILD_EQ(reply, refusal("address not in any snapshot region for this frame"));
            }
            // A length over 128 is cut to 128 before the bounds are checked, so 500 from the
            // window's start is accepted. The hex text is two digits for each byte and its two
            // quotes.
            const std::string all = run("read_frame_ram", R"(,"frame":0,"addr":"80010000","len":500)");
            CHILD_EQ(member(all, "len"), "128");
            CHILD_CHECK(member(all, "hex").size() == 2 + 256);
            CHILD_EQ(run("read_frame_ram", R"(,"frame":1,"addr":"80010000")"), refusal("frame not in buffer"));
            CHILD_EQ(run("read_frame_ram", R"(,"frame":0)"), refusal("missing addr"));
            return 0;
        },
        {"PSX_DISPLAY_RING=0"});
}

// The RGB pixels of a PNG file, read back with stb_image; empty when it is no readable PNG.
std::vector<u8> png_pixels(const std::string& path, int* w, int* h)
{
    int channels = 0;
    // Asks for three channels whatever the file holds, so the result is always RGB; the file's own
    // channel count goes into channels and is not used.
    u8* data = stbi_load(path.c_str(), w, h, &channels, 3);
    if (!data)
        return {};
    // The product is computed as size_t from its first factor, so it does not pass through int.
    // The pixels are copied out because stb_image owns its buffer and must get it back.
    std::vector<u8> out(data, data + static_cast<size_t>(*w) * *h * 3);
    stbi_image_free(data);
    return out;
}

// The displayed pixels through the GPU's colour model, as a screenshot holds them.
std::vector<u8> expected_display(const GpuDisplayInfo& info, int w, int h)
{
    // Reads VRAM as it is at the time of the call, so VRAM and info must both match the moment
    // when the picture under test was taken.
    std::vector<u8> out(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            u8* p = &out[(static_cast<size_t>(y) * w + x) * 3];
            gpu_display_pixel_rgb(&info, x, y, &p[0], &p[1], &p[2]);
        }
    return out;
}

// VRAM filled with a pattern that differs in every row and column, the software back end at scale 1.
void patterned_vram()
{
    gpu_scene_reset();
    // One step to the right adds 7 and one step down adds 131, so a picture off by a row or a
    // column does not compare equal. The mask keeps the value to the 15 colour bits.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x)
            vram[y * 1024 + x] = static_cast<u16>((x * 7 + y * 131) & 0x7FFF);
}

// Records one frame into the display ring, changes VRAM afterwards and checks that picture and raw
// dump still show the recorded frame; then 64 more frames push it out.
TEST(HistoryCommands, TheDisplayRingsFramesAreWrittenAsPicturesAndVram)
{
    TempDir writable;
    const std::string folder = writable.path();
    in_child([&folder] {
        debug_output_set_folder(folder.c_str());
        CHILD_EQ(run("display_ring_stats"),
                 "{\"id\":7,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}\n");
        start_recording();
        // The history exists by now, but the ring starts only with a recorded frame.
        CHILD_EQ(run("display_ring_get", R"(,"frame":0,"path":"a.png")"), refusal("display ring not started"));
        patterned_vram();
        // Filling VRAM resets the scene first, so the display is switched on after it and before
        // the frame is recorded.
        gpu_write_gp1(0x03000000);
        debug_server_record_frame();
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        // A copy of VRAM at the time of recording, to hold against the raw dump.
        const std::vector<u16> recorded(vram, vram + 1024 * 512);
        vram[0] ^= 0x7FFF;  // the ring keeps the frame as it was
        // Frame 0 is in the ring at this point, so the first three refusals are about the
        // arguments alone; the last one has good arguments and a frame not yet recorded.
        CHILD_EQ(run("display_ring_get", R"(,"frame":0)"), refusal("missing path"));
        CHILD_EQ(run("display_ring_get", R"(,"path":"a.png")"), refusal("missing frame"));
        CHILD_EQ(run("display_ring_get", R"(,"frame":0,"path":"../a.png")"), refusal("bad path"));
        CHILD_EQ(run("display_ring_get", R"(,"frame":1,"path":"a.png")"), refusal("frame not in display ring"));
        // A quote is allowed in a bare name: the reply has to escape it, while the file on disk
        // carries it as it is.
        const std::string got = run("display_ring_get", R"(,"frame":0,"path":"a\"b.png")");
        CHILD_CHECK(got.find("\"path\":\"a\\\"b.png\"") != std::string::npos);
        CHILD_EQ(member(got, "width"), std::to_string(info.width));
        int w = 0, h = 0;
        const std::vector<u8> pixels = png_pixels(folder + "/debug/a\"b.png", &w, &h);
        CHILD_CHECK(w == info.width && h == info.height);
        // The same XOR a second time restores the pixel, since the expected picture is computed
        // from the live VRAM.
        vram[0] ^= 0x7FFF;
        CHILD_CHECK(pixels == expected_display(info, w, h));
        // 1024 * 512 is 524288 words, each of which takes two bytes in the file.
        CHILD_EQ(run("display_ring_aux", R"(,"frame":0,"path":"vram.bin")"),
                 "{\"id\":7,\"ok\":true,\"frame\":0,\"path\":\"vram.bin\",\"vram_words\":524288}\n");
        const std::string raw = test_read_file(folder + "/debug/vram.bin");
        CHILD_CHECK(raw.size() == recorded.size() * 2 && std::memcmp(raw.data(), recorded.data(), raw.size()) == 0);
        // With frame 0 these are 65 frames for 64 places, so only the oldest is lost.
        for (int i = 0; i < 64; ++i)
            debug_server_record_frame();
        // Frame 64 took its slot.
        CHILD_EQ(run("display_ring_get", R"(,"frame":0,"path":"b.png")"), refusal("frame not in display ring"));
        // Neither the refused name outside the folder nor the frame that is gone may leave a file
        // behind.
        CHILD_CHECK(!fs::exists(folder + "/debug/b.png") && !fs::exists(folder + "/a.png"));
        CHILD_EQ(run("display_ring_stats"),
                 "{\"id\":7,\"ok\":true,\"capacity\":64,\"valid\":64,\"oldest_frame\":1,\"newest_frame\":64}\n");
        return 0;
    });
}

// ---- pictures ----

TEST(ImageCommands, ABlankDisplayCreatesNoFileAndNamesStayInTheDebugFolder)
{
    TempDir writable;
    const std::string folder = writable.path();
    in_child([&folder] {
        debug_output_set_folder(folder.c_str());
        patterned_vram();
        gpu_write_gp1(0x03000001);  // display off
        // The display is judged before a file is opened, so the refusal leaves no empty picture;
        // the folder is checked for that at the end.
        for (const char* command : {"screenshot_file", "screenshot_hires", "screenshot_wide_hires", "screenshot"})
            CHILD_EQ(run(command, R"(,"path":"blank.png")"), refusal("display disabled"));
        // With the display off the screenshots would answer with that refusal and not reach the
        // one about the path.
        gpu_write_gp1(0x03000000);
        CHILD_EQ(run("host_osd_shot"), refusal("need path"));
        // A climb to the parent, an absolute path and the bare parent name are each refused. The
        // ring's command also says bad path although no ring was started here, so the name is
        // judged first.
        for (const char* command : {"screenshot_file", "screenshot_hires", "dump_buffer", "wide_full", "host_osd_shot",
                                    "display_ring_aux", "present_shot"})
            for (const char* path : {"../x.png", "/tmp/x.png", ".."})
                CHILD_EQ(run(command, std::string(R"(,"frame":0,"path":")") + path + "\""), refusal("bad path"));
        // A name taken as ../x.png from the debug folder would land in the folder above it, so
        // that is where the test looks.
        CHILD_CHECK(!fs::exists(folder + "/x.png") && !fs::exists(folder + "/debug/blank.png"));
        CHILD_CHECK(!fs::exists(folder + "/debug") || fs::is_empty(folder + "/debug"));
        return 0;
    });
}

TEST(ImageCommands, TheNativePictureIsTheDisplayAtScaleOneIn15Or24Bits)
{
    TempDir writable;
    const std::string folder = writable.path();
    in_child([&folder] {
        debug_output_set_folder(folder.c_str());
        patterned_vram();
        gpu_write_gp1(0x03000000);
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        // The first half relies on a 15-bit picture that is not empty; with an empty one the
        // comparisons would hold for no pixels at all.
        CHILD_CHECK(!info.depth24 && info.width > 0 && info.height > 0);
        const std::vector<u8> want = expected_display(info, info.width, info.height);
        // Without wide extra width the plain screenshot is the native one, under its default name.
        const std::string plain = run("screenshot");
        // The path was left out, so the reply has to name the default file.
        CHILD_EQ(member(plain, "path"), "\"psx_screenshot.png\"");
        int w = 0, h = 0;
        CHILD_CHECK(png_pixels(folder + "/debug/psx_screenshot.png", &w, &h) == want);
        const std::string hires = run("screenshot_hires");
        CHILD_EQ(member(hires, "path"), "\"psx_screenshot_hires.png\"");
        CHILD_EQ(member(hires, "scale"), "1");
        CHILD_EQ(member(hires, "width"), std::to_string(info.width));
        const std::vector<u8> hires_pixels = png_pixels(folder + "/debug/psx_screenshot_hires.png", &w, &h);
        CHILD_CHECK(w == info.width && h == info.height && !hires_pixels.empty());

        // In GP1 command 0x08 the low two bits select the width, 1 for 320, and bit 4 the 24-bit
        // colour depth. The display info must be fetched again after it, as the width and the
        // pixel format change.
        gpu_write_gp1(0x08000011);  // 320 wide, 24-bit
        gpu_get_display_info(&info);
        CHILD_CHECK(info.depth24);
        // Only the high-resolution picture refuses 24-bit colour; screenshot_file writes the same
        // display below.
        CHILD_EQ(run("screenshot_hires", R"(,"path":"movie_hires.png")"), refusal("24bpp scanout (unsupported)"));
        CHILD_CHECK(!fs::exists(folder + "/debug/movie_hires.png"));
        const std::string movie = run("screenshot_file", R"(,"path":"movie.png")");
        CHILD_EQ(movie, "{\"id\":7,\"ok\":true,\"path\":\"movie.png\",\"width\":" + std::to_string(info.width) +
                            ",\"height\":" + std::to_string(info.height) + "}\n");
        const std::vector<u8> movie_pixels = png_pixels(folder + "/debug/movie.png", &w, &h);
        CHILD_CHECK(w == info.width && movie_pixels == expected_display(info, w, h));
        return 0;
    });
}

// Dumps 240 rows from row 400: rows 400 to 511 give the first 112, and rows 0 to 127 of VRAM the
// other 128.
TEST(ImageCommands, TheBufferDumpWrapsFromTheBottomRowToTheTop)
{
    TempDir writable;
    const std::string folder = writable.path();
    in_child([&folder] {
        debug_output_set_folder(folder.c_str());
        patterned_vram();
        CHILD_EQ(run("dump_buffer", R"(,"y":400,"path":"band.png")"),
                 "{\"id\":7,\"ok\":true,\"path\":\"band.png\",\"y\":400}\n");
        int w = 0, h = 0;
        const std::vector<u8> pixels = png_pixels(folder + "/debug/band.png", &w, &h);
        CHILD_CHECK(w == 512 && h == 240);
        // Only the size is set and the rest stays zero, which places the origin at the top left in
        // 15-bit colour, so x and y address VRAM directly.
        GpuDisplayInfo whole{};
        whole.width = 1024;
        whole.height = 512;
        for (int row = 0; row < 240; ++row)
            for (int x = 0; x < 512; ++x) {
                u8 want[3];
                // The modulo follows the wrap: picture row 111 is VRAM row 511, and picture row
                // 112 is VRAM row 0.
                gpu_display_pixel_rgb(&whole, x, (400 + row) % 512, &want[0], &want[1], &want[2]);
                const u8* got = &pixels[(static_cast<size_t>(row) * 512 + x) * 3];
                if (std::memcmp(got, want, 3) != 0) {
                    std::printf("row %d x %d differs\n", row, x);
                    return 1;
                }
            }
        // Without arguments the dump starts at row 0 and goes to its default file.
        CHILD_CHECK(std::string(run("dump_buffer")).find("\"path\":\"psx_buffer.png\",\"y\":0") != std::string::npos);
        return 0;
    });
}

// ---- video ----

TEST(VideoCommands, TheInternalResolutionAndSupersampleRanges)
{
    // Made ahead of the body and destroyed after it, so that it spans every video_set that the
    // body accepts.
    SavedExeSideFile settings("settings.toml");
    in_child([] {
        struct Case {
            const char* args;
            const char* error;  // null: accepted
        };
        // The refused rows sit just outside the limits: 0 and -3 around the special values, 8641
        // above the lines, 999 and 4001 around the supersample range. -1000000 counts as no value
        // at all. A valid resolution does not save a request whose supersample is wrong.
        const Case cases[] = {
            {"", "video_set needs internal_resolution and/or supersample"},
            {R"(,"internal_resolution":-1000000)", "video_set needs internal_resolution and/or supersample"},
            {R"(,"internal_resolution":0)",
             "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
            {R"(,"internal_resolution":8641)",
             "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
            {R"(,"internal_resolution":-3)",
             "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
            {R"(,"supersample":999)", "invalid supersample (1000..4000 thousandths)"},
            {R"(,"internal_resolution":2,"supersample":4001)", "invalid supersample (1000..4000 thousandths)"},
            {R"(,"internal_resolution":-2)", nullptr},
            {R"(,"internal_resolution":-1)", nullptr},
            {R"(,"internal_resolution":1)", nullptr},
            {R"(,"internal_resolution":2)", nullptr},
            {R"(,"internal_resolution":8640)", nullptr},
        };
        for (const Case& c : cases) {
            const std::string reply = run("video_set", c.args);
            if (c.error) {
                CHILD_EQ(reply, refusal(c.error));
                continue;
            }
            // Cuts the key off the argument and keeps the number's text, \"8640\" for instance.
            // This works only because each accepted row has the resolution as its single argument.
            const std::string wanted = std::string(c.args).substr(std::strlen(R"(,"internal_resolution":)"));
            CHILD_EQ(member(reply, "internal_resolution"), wanted);
        }
        // Read before the next request, which gives a supersample alone and so must leave the
        // resolution as the last accepted row set it.
        PsxHostVideoSettings before{};
        psx_video_current(&before);
        const std::string ss = run("video_set", R"(,"supersample":1500)");
        // The cast makes a resolution print as a signed number, which the special values -1 and -2
        // need.
        CHILD_EQ(member(ss, "internal_resolution"), std::to_string(static_cast<i32>(before.internal_resolution)));
        CHILD_EQ(member(ss, "supersample"), "1500");
        // A missing member reads as \"(absent)\", so this asks that restart is reported and leaves
        // its value open.
        CHILD_CHECK(member(ss, "restart") != "(absent)");
        return 0;
    });
}

// Runs with the software back end and no controller, so both commands can only refuse. The
// arguments are checked first: a missing or negative scale is reported as such, while 0 is a valid
// scale and gets as far as the controller.
TEST(VideoCommands, DynamicResolutionNeedsItsControllerAndTheCheckItsSteps)
{
    EXPECT_EQ(run("dynres_force"), refusal("need scale (0 releases)"));
    EXPECT_EQ(run("dynres_force", R"(,"scale":-1)"), refusal("need scale (0 releases)"));
    EXPECT_EQ(run("dynres_force", R"(,"scale":0)"), refusal("dynamic resolution is not on"));
    EXPECT_EQ(run("dynres_check"), refusal("need seq"));
    EXPECT_EQ(run("dynres_check", R"(,"seq":"1,2")"), refusal("runtime scale steps are not available"));
    EXPECT_EQ(run("dynres").rfind("{\"id\":7,\"ok\":true,", 0), 0u);
    EXPECT_EQ(run("display_timing").rfind("{\"id\":7,\"ok\":true,", 0), 0u);
    const std::string info = run("video_info");
    EXPECT_EQ(member(info, "backend"), "\"software\"");
    EXPECT_EQ(member(info, "gl"), "0");
}

TEST(VideoCommands, ATexturePackRootIsEscapedInTheReport)
{
    TempDir packs;
    // A quote and a backslash are ordinary characters in a Linux folder name, and both have to be
    // escaped in JSON.
    const std::string root = packs.path() + "/a\"b\\c";
    fs::create_directories(root);
    in_child([&root] {
        char error[256] = {};
        // The pack root is set inside the body, so only the child's process keeps it.
        CHILD_CHECK(gpu_hd_textures_configure(root.c_str(), 0, 0, error, sizeof error));
        const std::string reply = run("hd_textures");
        std::string escaped = root;
        // Replaces the five characters of the folder's name by their escaped form; the path before
        // them is expected to need no escaping.
        escaped.replace(escaped.find("a\"b\\c"), 5, "a\\\"b\\\\c");
        CHILD_CHECK(reply.find("\"root\":\"" + escaped + "\",\"active\":") != std::string::npos);
        return 0;
    });
}

// The FNV-1a of the whole VRAM, low byte before high byte, from the fingerprints' seed.
u64 own_vram_hash()
{
    u64 h = 0x14650FB0739D0383ull;
    for (u32 y = 0; y < 512; ++y)
        for (u32 x = 0; x < 1024; ++x) {
            // Reads each pixel through the GPU's accessor and not from the vram array, as the
            // caller writes its pattern through the active back end.
            const u16 p = gpu_vram_peek(x, y);
            // A pixel 0x1234 goes in as 0x34 and then 0x12. FNV-1a takes the XOR before the
            // multiplication, and the unsigned product wraps at 64 bits as the hash requires.
            for (int b = 0; b < 2; ++b)
                h = (h ^ ((p >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
        }
    return h;
}

// Starts a scene on the OpenGL back end for each test and takes it down again, so that later tests
// find the software one. Without a window the tests are skipped.
class GlDriveCommands : public testing::Test {
protected:
    void SetUp() override
    {
        if (!gl_test_window())
            GTEST_SKIP() << "no OpenGL window here";
        ASSERT_TRUE(gl_scene_start(2));
    }
    void TearDown() override
    {
        // gtest runs TearDown after a skipped SetUp too, so this is also reached when no scene was
        // started. OpenGL stops first, then the scene is reset.
        gl_test_stop();
        gpu_scene_reset();
    }
};

TEST_F(GlDriveCommands, TheScaleCheckHashesVramAndReturnsToItsLevel)
{
    // The multiplication binds tighter than the XOR: x 5 and y 2 give 5 ^ 6 = 3. The pattern is
    // written through the active back end, so it reaches the VRAM that the check will hash.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x)
            gr_vram_write(x, y, static_cast<u16>((x ^ y * 3) & 0x7FFF));
    // Has to come before the stats are read, since the ceiling tells whether scale steps can be
    // had.
    g_renderer_dynres->set_dynamic_resolution(1);
    GlDynresStats before{};
    g_renderer_dynres->dynres_stats(&before);
    if (before.ceiling <= 1)
        GTEST_SKIP() << "the card here takes no scale steps";
    // Visits the two scales in turn, which gives two \"to\" entries. Its first hash must equal one
    // computed here on its own, over the same VRAM after the check is done.
    const std::string reply = run("dynres_check", R"(,"seq":"1,2")");
    char hash[32];
    std::snprintf(hash, sizeof hash, "\"%016llx\"", static_cast<unsigned long long>(own_vram_hash()));
    EXPECT_EQ(member(reply, "hash0"), hash) << reply;
    EXPECT_EQ(member(reply, "restored"), std::to_string(before.level)) << reply;
    EXPECT_EQ(member(reply, "mismatches"), "0") << reply;
    EXPECT_EQ(command_count_of(reply, "{\"to\":"), 2u) << reply;
    GlDynresStats after{};
    g_renderer_dynres->dynres_stats(&after);
    // Asks the renderer itself for its level, apart from what the reply says was restored.
    EXPECT_EQ(after.level, before.level);
    g_renderer_dynres->set_dynamic_resolution(0);
}

// With the controller on, a scale pins its level and 0 lets it go again.
TEST_F(GlDriveCommands, AForcedLevelIsPinnedAndScaleZeroReleasesIt)
{
    // The renderer's scale steps are turned on before the controller that drives them; without the
    // controller dynres_force is refused.
    g_renderer_dynres->set_dynamic_resolution(1);
    dynres_setup();
    dynres_set_enabled(1);
    const std::string pinned = run("dynres_force", R"(,"scale":1)");
    const std::string released = run("dynres_force", R"(,"scale":0)");
    // Controller and renderer are switched off before the replies are judged, in the reverse
    // order. The state belongs to the process, and another test expects dynamic resolution to be
    // off.
    dynres_set_enabled(0);
    g_renderer_dynres->set_dynamic_resolution(0);
    EXPECT_EQ(member(pinned, "forced"), "1") << pinned;
    EXPECT_EQ(member(pinned, "ok"), "true") << pinned;
    EXPECT_EQ(member(released, "forced"), "0") << released;
    EXPECT_EQ(member(released, "ok"), "true") << released;
}

}  // namespace KV_TEST_FILE

/*
 * Checks the small services the runtime takes from its host: Windows argument quoting, the pause
 * stack, the game-mode decision, the comparison of video settings, fibers and the menu provider.
 * The decisions are driven by tables of inputs and expected answers. The pause stack and the menu
 * provider are process-wide state, so their tests clear what they set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/host_services.h"

namespace {

// Two passes: a null buffer of size 0 yields the length without the terminator, then the text is
// written into n + 1 bytes and the terminator cut off again.
std::string quote(const char* arg)
{
    size_t n = psx_win_cmdline_quote(arg, nullptr, 0);
    std::string out(n + 1, '\0');
    psx_win_cmdline_quote(arg, out.data(), out.size());
    out.resize(n);
    return out;
}

TEST(HostServices, WindowsArgumentQuoting)
{
    // Quotes are added for a space, a quote or an empty argument. Backslashes are doubled only
    // where a quote follows them: in the last row two before a quote become four, plus one to
    // escape the quote, which makes five. The trailing one in "C:\\my dir\\" doubles because the
    // closing quote follows it.
    struct Case {
        const char* arg;
        const char* quoted;
    } cases[] = {
        {"plain", "plain"},
        {"with space", "\"with space\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"", "\"\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quote(c.arg), c.quoted) << c.arg;

    char small[4];
    EXPECT_EQ(psx_win_cmdline_quote("with space", small, sizeof small), 12u) << "the full length is returned";
    // Four bytes hold three characters and the terminator, while the returned 12 is ten characters
    // plus two quotes.
    EXPECT_STREQ(small, "\"wi");
    char* argv[] = {const_cast<char*>("game"), const_cast<char*>("a b"), const_cast<char*>("")};
    char* joined = psx_win_cmdline_join(3, argv);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "game \"a b\" \"\"");
    // The joined line belongs to the caller and is released with free.
    std::free(joined);
}

TEST(HostServices, PauseStackHoldsEightReasons)
{
    // Other code in the process may have left reasons on the stack, and the count to eight needs
    // it empty.
    while (psx_host_pause_depth())
        psx_host_pause_pop();
    EXPECT_EQ(psx_host_pause_push(nullptr), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    // Starts at 1 because the null push above, stored as "host", already holds the first of the
    // eight places.
    for (int i = 1; i < 8; i++)
        EXPECT_EQ(psx_host_pause_push("menu"), 1);
    EXPECT_EQ(psx_host_pause_push("ninth"), 0);
    EXPECT_EQ(psx_host_pause_depth(), 8);
    psx_host_pause_set_refuse_probe([](const char* r) { return r[0] == 'x' ? 1 : 0; });
    while (psx_host_pause_depth())
        psx_host_pause_pop();
    EXPECT_EQ(psx_host_pause_push("xfer"), 0) << "refused by the probe";
    EXPECT_EQ(psx_host_pause_push("menu"), 1);
    psx_host_pause_pop();
    psx_host_pause_pop();  // popping an empty stack does nothing
    // The probe would go on refusing pushes after this test, so it is taken out.
    psx_host_pause_set_refuse_probe(nullptr);
    EXPECT_EQ(psx_host_pause_reason(), nullptr);
}

TEST(HostServices, GameModeDecision)
{
    // The rows fill env by position. "0" turns the mode off but "00" turns it on, so the text is
    // not read as a number. In the last field 0 forces the mode off even inside a gamescope
    // session, and -1 leaves the choice to the environment.
    struct Case {
        PsxGameModeEnv env;
        int on;
        const char* reason;
    } cases[] = {
        {{"0", nullptr, nullptr, nullptr, -1}, 0, "PSX_GAME_MODE"},
        {{"00", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        {{nullptr, "KDE:gamescope", nullptr, nullptr, 0}, 0, "--no-game-mode"},
        {{nullptr, "KDE:gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
        {{nullptr, nullptr, "gamescope-0", nullptr, -1}, 1, "gamescope session"},
        {{nullptr, nullptr, nullptr, "1", -1}, 1, "Steam gamepad session"},
        {{nullptr, "GNOME", nullptr, "0", -1}, 0, "desktop"},
    };
    for (const Case& c : cases) {
        // Null again for each row, so a reason left from the previous row cannot match.
        const char* reason = nullptr;
        EXPECT_EQ(psx_game_mode_detect(&c.env, &reason), c.on) << c.reason;
        EXPECT_STREQ(reason, c.reason);
    }
    const char* reason = nullptr;
    EXPECT_EQ(psx_game_mode_detect(nullptr, &reason), 0);
    EXPECT_STREQ(reason, "no environment");
}

TEST(HostServices, VideoSettingsChangeBits)
{
    PsxHostVideoSettings a = {0, 0, 1, 2, 1, 1, 1, 1000};
    PsxHostVideoSettings b = a;
    b.supersampling_milli = 1500;
    EXPECT_EQ(psx_host_video_live_changes(&a, &b), 0x80u);
    EXPECT_EQ(psx_host_video_restart_bits(&a, &b), 0u);
    // The two masks number their bits separately: the same change is 0x80 as a live change and 2
    // as a restart.
    EXPECT_EQ(psx_host_video_restart_bits_backend(&a, &b, 0), 2u) << "without live resolution it needs a restart";
    EXPECT_EQ(psx_host_video_restart_bits_backend(&a, &b, 1), 0u);
    // Starts over from a, so the changed supersampling does not show up in the bits below.
    b = a;
    b.renderer = 0;
    b.present_thread = 0;
    b.fullscreen = 1;
    EXPECT_EQ(psx_host_video_restart_bits(&a, &b), 1u | 4u);
    EXPECT_EQ(psx_host_video_live_changes(&a, &b), 0x01u);
    EXPECT_EQ(psx_host_video_live_changes(nullptr, &b), 0u);
}

TEST(HostServices, FibersSwitchBackAndForth)
{
    // Statics, because the worker's lambda captures nothing and can reach only these and its
    // argument.
    static PlatformFiber* s_main;
    static int s_steps, s_stride = 5;
    // The initialiser runs once per process, so a repeated run of the test needs this reset.
    s_steps = 0;
    s_main = psx_fiber_convert_thread();
    ASSERT_NE(s_main, nullptr);
    EXPECT_EQ(psx_fiber_convert_thread(), s_main) << "converting twice gives the same fiber";
    PlatformFiber* worker = psx_fiber_create(
        64 * 1024,
        [](void* p) {
            // The worker never returns; it parks inside psx_fiber_switch, and the second switch
            // resumes it there, goes round the loop and adds 5 again, giving 10.
            for (;;) {
                s_steps += *static_cast<int*>(p);
                psx_fiber_switch(s_main);
            }
        },
        &s_stride);
    ASSERT_NE(worker, nullptr);
    psx_fiber_switch(worker);
    EXPECT_EQ(s_steps, 5);
    EXPECT_EQ(psx_fiber_current(), s_main);
    psx_fiber_switch(worker);
    EXPECT_EQ(s_steps, 10);
    // Destroyed from the main fiber, while the worker is parked in its loop.
    psx_fiber_destroy(worker);
    psx_fiber_destroy(nullptr);
}

TEST(HostServices, MenuProviderVersionIsChecked)
{
    const u32 v1[4] = {1, 0, 0, 0};
    const u32 v2[4] = {2, 0, 0, 0};
    EXPECT_EQ(psx_menu_set_provider(v2), 0);
    EXPECT_EQ(psx_menu_set_provider(v1), 1);
    EXPECT_EQ(psx_menu_provider(), v1);
    // The provider is kept by address and v1 is a local array, so it must be cleared before the
    // test returns.
    EXPECT_EQ(psx_menu_set_provider(nullptr), 1);
}

}  // namespace

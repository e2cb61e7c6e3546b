/*
 * Checks the netplay settings, the pad records and the answers given when no session runs.
 * Settings are built in two steps, defaults first and then the environment, so a test clears the
 * PSX_NET variables before it sets its own. Pad records are tested twice: when normalised, and
 * when handed to the emulated controller port. The lobby and back-end tests pin down return codes,
 * fallback texts and how little is written into short buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/pads.h"
#include "mods/mod_netplay_profile.h"
#include "netplay/netplay.h"
#include "support/scoped_env.h"

namespace {

// A variable that the settings start to read must be added here, or a value set on the machine
// could change a test's result.
const char* const kNetVariables[] = {
    "PSX_NETPLAY",        "PSX_NET_SLOT",       "PSX_NET_SLOTS",         "PSX_NET_INPUT_PLAYER",   "PSX_NET_DELAY",
    "PSX_NET_PREDICTION", "PSX_NET_SESSION_ID", "PSX_NET_BIND",          "PSX_NET_PEER",           "PSX_NET_TRANSPORT",
    "PSX_NET_FORCE_TURN", "PSX_NET_MODE",       "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES", "PSX_NET_LOBBY_URL",
};

// Every PSX_NET* variable removed for the test, so the machine's own environment cannot leak in.
struct CleanNetEnv {
    CleanNetEnv()
    {
        for (const char* name : kNetVariables)
            env.set(name, nullptr);
    }
    ScopedEnv env;
};

// The defaults must come first: the environment step changes only what it finds set and would
// otherwise leave fields without a value.
PsxNetplayConfig configured()
{
    PsxNetplayConfig config;
    psx_netplay_config_defaults(&config);
    psx_netplay_apply_env(&config);
    return config;
}

}  // namespace

TEST(NetplayConfig, DefaultsWithoutEnvironment)
{
    CleanNetEnv clean;
    PsxNetplayConfig c = configured();
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.slot, 0);
    EXPECT_EQ(c.slots, 2);
    // -1 means that no input player was chosen, since 0 is a real player number.
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer, "");
    EXPECT_EQ(c.transport, 0);
    EXPECT_EQ(c.mode, 0);
    psx_netplay_config_defaults(nullptr);  // a null record is ignored
    psx_netplay_apply_env(nullptr);
}

TEST(NetplayConfig, EnvironmentOverridesEachField)
{
    CleanNetEnv clean;
    ScopedEnv env;
    env.set("PSX_NETPLAY", "1");
    env.set("PSX_NET_SLOT", "3");
    env.set("PSX_NET_SLOTS", "4x");  // leading digits count
    env.set("PSX_NET_INPUT_PLAYER", "1");
    // Text without digits does not keep the default: the delay becomes 0, not 2.
    env.set("PSX_NET_DELAY", "junk");
    env.set("PSX_NET_PREDICTION", "7");
    // Larger than a signed 32-bit value can hold, whose maximum is 2147483647.
    env.set("PSX_NET_SESSION_ID", "4000000000");
    env.set("PSX_NET_PEER", "10.0.0.2:7777");
    env.set("PSX_NET_TRANSPORT", "LAN");
    env.set("PSX_NET_FORCE_TURN", "yes");
    env.set("PSX_NET_MODE", "rb");
    env.set("PSX_NET_GUEST_MEMCARD", "0");
    // Any such value reads as a plain 1, not as the number given.
    env.set("PSX_NET_HOST_SPECTATES", "2");
    PsxNetplayConfig c = configured();
    EXPECT_EQ(c.enabled, 1);
    EXPECT_EQ(c.slot, 3);
    EXPECT_EQ(c.slots, 4);
    EXPECT_EQ(c.input_player, 1);
    EXPECT_EQ(c.delay, 0) << "no digits read as 0";
    EXPECT_EQ(c.prediction, 7);
    EXPECT_EQ(c.session_id, 4000000000u) << "the session id is unsigned";
    EXPECT_STREQ(c.peer, "10.0.0.2:7777");
    EXPECT_EQ(c.transport, 2);
    EXPECT_EQ(c.force_turn, 1);
    EXPECT_EQ(c.mode, 1);
    EXPECT_EQ(c.guest_memcard, 0);
    EXPECT_EQ(c.host_spectates, 1);
}

// The transport is known in all lower or all upper case. The enable switch is not read as a
// number: "01" leaves netplay off and "x" turns it on.
TEST(NetplayConfig, SwitchesTakeOnlyTheirWords)
{
    CleanNetEnv clean;
    struct Case {
        const char* transport;
        int want_transport;
        const char* mode;
        int want_mode;
        const char* netplay;
        int want_enabled;
    } cases[] = {
        {"ice", 1, "rollback", 1, "0", 0},
        {"ICE", 1, "delay", 0, "", 0},      // empty counts as unset
        {"Ice", 0, "Rollback", 0, "x", 1},  // mixed case leaves the transport and the mode
        {"lan", 2, "delay-sync", 0, "01", 0},
    };
    for (const Case& k : cases) {
        // Created anew for each case, after the clean environment, so a row sets all three
        // variables itself.
        ScopedEnv env;
        env.set("PSX_NET_TRANSPORT", k.transport);
        env.set("PSX_NET_MODE", k.mode);
        env.set("PSX_NETPLAY", k.netplay);
        PsxNetplayConfig c = configured();
        EXPECT_EQ(c.transport, k.want_transport) << k.transport;
        EXPECT_EQ(c.mode, k.want_mode) << k.mode;
        EXPECT_EQ(c.enabled, k.want_enabled) << k.netplay;
    }
}

TEST(NetplayConfig, AddressesAreCutTo63Characters)
{
    CleanNetEnv clean;
    std::string long_bind(100, 'b');
    ScopedEnv env("PSX_NET_BIND", long_bind.c_str());
    PsxNetplayConfig c = configured();
    // Building a string from the field also relies on the terminator that must follow the 63
    // characters.
    EXPECT_EQ(std::string(c.bind), std::string(63, 'b'));
}

TEST(NetplayConfig, AProfileWithoutRollbackKeepsDelayMode)
{
    CleanNetEnv clean;
    // Registration keeps a pointer to this record, as the change of `rollback` further down takes
    // effect without registering again. The record must therefore outlive its registration.
    DADUziNetplayProfile profile = {};
    profile.sim_plugin = "kv.test.sim";
    profile.version = "1";
    profile.rollback = 0;
    ASSERT_TRUE(psx_mod_register_netplay_profile(&profile));
    ScopedEnv env("PSX_NET_MODE", "rollback");
    EXPECT_EQ(configured().mode, 0);
    profile.rollback = 1;
    EXPECT_EQ(configured().mode, 1);
    // The profile is a local variable, so it has to be forgotten before the test returns and the
    // pointer dangles.
    mod_netplay_profile_forget_for_tests();
}

TEST(NetplayPad, NormalisingSnapsTheDeadBandAndFixesTheType)
{
    struct Case {
        u8 type;
        u8 in[4];
        u8 want_type;
        u8 want[4];
    } cases[] = {
        {1, {104, 105, 151, 152}, 1, {104, 0x80, 0x80, 152}},
        {2, {128, 130, 0, 255}, 2, {0x80, 0x80, 0, 255}},
        {3, {120, 120, 120, 120}, 3, {0x80, 120, 120, 120}},  // a neGcon snaps only its twist
        {0, {1, 2, 3, 4}, 0, {0x80, 0x80, 0x80, 0x80}},
        {7, {1, 2, 3, 4}, 0, {0x80, 0x80, 0x80, 0x80}},  // an unknown type becomes digital
    };
    for (const Case& k : cases) {
        // The buttons must pass through unchanged, and the normalized mark starts at 0 so that the
        // call has to set it.
        PsxNetPad pad = {0x1234, {k.in[0], k.in[1], k.in[2], k.in[3]}, k.type, 0};
        psx_netplay_normalize_pad(&pad);
        EXPECT_EQ(pad.normalized, 1);
        EXPECT_EQ(pad.type, k.want_type);
        EXPECT_EQ(pad.buttons, 0x1234);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(pad.analog[i], k.want[i]) << "type " << int(k.type) << " byte " << i;
    }
    psx_netplay_normalize_pad(nullptr);
}

TEST(NetplayLobby, DefaultUrlAndOverride)
{
    CleanNetEnv clean;
    std::string url = psx_lobby_default_url();
    // rfind with position 0 tests for a prefix only.
    EXPECT_EQ(url.rfind("ws://", 0), 0u);
    EXPECT_NE(url.find(":8765"), std::string::npos);
    // Set after the first call, so this also shows that the address is looked up again and not
    // remembered.
    ScopedEnv env("PSX_NET_LOBBY_URL", "ws://lobby.example:9000");
    EXPECT_STREQ(psx_lobby_default_url(), "ws://lobby.example:9000");
}

TEST(NetplayLobby, DiagnosticWritersFitTheirBuffers)
{
    char buffer[8];
    // Nonzero at first, so the zeros below must have been written by the call.
    int a = 5, b = 6;
    EXPECT_EQ(psx_netplay_diag_snapshot(buffer, sizeof buffer, &a, &b), 0);
    EXPECT_STREQ(buffer, "off");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    std::memset(buffer, 'x', sizeof buffer);
    psx_netplay_admit_wait_info(buffer, 1, nullptr, nullptr);
    EXPECT_EQ(buffer[0], '\0') << "a one-byte buffer holds only the terminator";
    EXPECT_EQ(buffer[1], 'x');
    // Three bytes leave room for two characters and the terminator, so "off" is cut to "of".
    psx_netplay_admit_wait_info(buffer, 3, nullptr, nullptr);
    EXPECT_STREQ(buffer, "of");
    psx_netplay_link_diag(nullptr, 10);

    char room[64];
    // Without a lobby client the call fails, but the buffer still receives a text that can be
    // shown.
    EXPECT_EQ(psx_lobby_replay_room(nullptr, room, sizeof room, nullptr), -1);
    EXPECT_STREQ(room, "this build has no lobby client");
    EXPECT_EQ(psx_lobby_ingest_record(nullptr, room, sizeof room, nullptr), -1);
    EXPECT_STREQ(room, "this build has no lobby client");

    u16 buttons = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
    // Pad buttons are active low, so 0xFFFF means that nothing is pressed. It is written even
    // though the call reports no live pad.
    EXPECT_EQ(buttons, 0xFFFF);
}

TEST(NetplayLobby, SettleSessionBiosNeedsNineBytes)
{
    // Exactly the length of "videdozu" with its terminator. One byte less is refused before any
    // output is touched.
    char name[9];
    std::memset(name, 'x', sizeof name);
    int flag = 7;
    char text[4] = "abc";
    EXPECT_EQ(psx_lobby_settle_session_bios(name, 8, &flag, text, sizeof text), -1);
    EXPECT_EQ(name[0], 'x') << "a short buffer is left untouched";
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(psx_lobby_settle_session_bios(name, sizeof name, &flag, text, sizeof text), 0);
    EXPECT_STREQ(name, "videdozu");
    EXPECT_EQ(flag, 0);
    EXPECT_STREQ(text, "");
}

TEST(NetplayLobby, EmptyBackEndAnswersThatNoSessionRuns)
{
    PsxNetplayConfig config;
    psx_netplay_config_defaults(&config);
    // Enabling netplay in the settings does not help: the start is still refused and no session
    // becomes active.
    config.enabled = 1;
    EXPECT_EQ(psx_netplay_start(&config), -1);
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(psx_netplay_local_slot(), -1);
    EXPECT_EQ(psx_netplay_poll_admit(), 1);
    EXPECT_EQ(psx_netplay_input_delay(), 2);
    EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 1500);
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    EXPECT_EQ(psx_lobby_connect(), -1);
    EXPECT_EQ(psx_lobby_connected(), 0);
    EXPECT_STREQ(psx_lobby_game_version(), "0.0.0");
    // Spectators are numbered from 64, well clear of the player seats, of which 7 is valid and 8
    // is not.
    EXPECT_EQ(psx_lobby_spectator_slot_base(), 64);
    EXPECT_EQ(psx_lobby_seat_valid(7), 1);
    EXPECT_EQ(psx_lobby_seat_valid(8), 0);
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps->matched, 0u);
    EXPECT_EQ(psx_lobby_match_caps(), caps) << "the record lives for the whole run";
}

namespace {

// Starts each test with a reset pad state and a pad in port one; the reset comes first so that it
// cannot undo the connection.
class PadApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        pads_reset();
        sio_set_pad_connected(0, 1);
    }
};

TEST_F(PadApply, ASampledPadReachesPortOne)
{
    const PsxNetPad pad{0xBFEF, {10, 20, 30, 40}, PAD_ANALOG, 1};
    // The record is already marked as normalised, and its stick values lie outside the dead band,
    // so they must arrive exactly as given.
    psx_pad_apply_to_sio(0, &pad);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFEF);
    u8 sticks[4];
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ((std::vector<int>{sticks[0], sticks[1], sticks[2], sticks[3]}), (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(g_pad.type_req, PAD_ANALOG) << "the type is asked for, not forced";
}

TEST_F(PadApply, ANegconRecordCarriesTwistLAndTheTwoButtons)
{
    const PsxNetPad pad{0xFFFF, {200, 30, 10, 20}, PAD_NEGCON, 1};  // twist, L, I, II
    psx_pad_apply_to_sio(0, &pad);
    u8 sticks[4], negcon[3];
    sio_get_pad_sticks(0, sticks);
    sio_get_pad_negcon(0, negcon);
    EXPECT_EQ((std::vector<int>{sticks[0], sticks[1], sticks[2], sticks[3]}), (std::vector<int>{200, 128, 128, 128}));
    EXPECT_EQ((std::vector<int>{negcon[0], negcon[1], negcon[2]}), (std::vector<int>{10, 20, 30})) << "I, II, L";

    // Sent after the neGcon record on purpose, so that old button values and the earlier type
    // request are there to be cleared.
    const PsxNetPad analog{0xFFFF, {1, 2, 3, 4}, 7, 1};  // a type beyond neGcon counts as digital
    psx_pad_apply_to_sio(0, &analog);
    sio_get_pad_negcon(0, negcon);
    EXPECT_EQ(negcon[0], 0) << "other types clear the neGcon values";
    EXPECT_EQ(g_pad.type_req, 0xFF) << "digital is the type it has";
}

// The record has all buttons pressed, so if either call were applied, the port would no longer
// read 0xFFFF.
TEST_F(PadApply, OnlyPlayerZeroWithARecordIsApplied)
{
    const PsxNetPad pad{0x0000, {1, 2, 3, 4}, PAD_ANALOG, 1};
    psx_pad_apply_to_sio(1, &pad);
    psx_pad_apply_to_sio(0, nullptr);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
}

}  // namespace

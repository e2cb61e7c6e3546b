// The title netplay profile: what registration refuses, the aspect it starts with, the queries without a
// profile, and the identities two machines compare (golden values computed once with an independent
// SHA-256 and FNV-1a over the byte layouts written out in each case).
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_netplay_profile.h"

namespace KV_TEST_FILE {

// Registration is process-wide, so the fixture clears it on both sides of a test: before, so no
// earlier record blocks the test's own, and after, because the tests register records that live on
// their stack and the registry holds the pointer, not a copy. A test that registers more than one
// record has to clear in between as well.
class NetplayProfile : public testing::Test {
protected:
    void SetUp() override { mod_netplay_profile_forget_for_tests(); }
    void TearDown() override { mod_netplay_profile_forget_for_tests(); }
    // The smallest record that registration accepts: the plug-in and the version are set and the
    // rest is zero or null from the empty initializer. The strings are literals, so the pointers
    // stay valid in the copy each caller gets and edits.
    static DADUziNetplayProfile base()
    {
        DADUziNetplayProfile p = {};
        p.sim_plugin = "kv.test.sim";
        p.version = "1.2";
        return p;
    }
};

TEST_F(NetplayProfile, RegistrationRefusesRecordsThatBreakItsRules)
{
    // The two lengths sit on either side of the version limit. The edits store c_str() in the
    // record, so both strings have to outlive the loop that registers it.
    const std::string v63(63, 'v'), v64(64, 'v');
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, which is why the two
        // version strings arrive as parameters.
        void (*edit)(DADUziNetplayProfile&, const std::string&, const std::string&);
        bool ok;
    };
    // Each edit starts from a fresh base(), so a refusal can come only from what that edit
    // changed. The option cases therefore fill in the other option fields: with the package, the
    // feature and the value present, the missing renderer is the one rule left to break. Aspects 7
    // sets the three known bits and passes, while 8 sets just a fourth one and fails.
    const Case cases[] = {
        {"a 63-character version",
         [](DADUziNetplayProfile& p, const std::string& s, const std::string&) { p.version = s.c_str(); }, true},
        {"a 64-character version",
         [](DADUziNetplayProfile& p, const std::string&, const std::string& l) { p.version = l.c_str(); }, false},
        {"an empty version", [](DADUziNetplayProfile& p, const std::string&, const std::string&) { p.version = ""; },
         false},
        {"no simulation plug-in",
         [](DADUziNetplayProfile& p, const std::string&, const std::string&) { p.sim_plugin = nullptr; }, false},
        {"aspects 8", [](DADUziNetplayProfile& p, const std::string&, const std::string&) { p.aspects = 8; }, false},
        {"aspects 7", [](DADUziNetplayProfile& p, const std::string&, const std::string&) { p.aspects = 7; }, true},
        {"an empty renderer",
         [](DADUziNetplayProfile& p, const std::string&, const std::string&) { p.renderer_plugin = ""; }, false},
        {"a settings package without its feature",
         [](DADUziNetplayProfile& p, const std::string&, const std::string&) { p.settings_package = "pkg"; }, false},
        {"a settings package and feature",
         [](DADUziNetplayProfile& p, const std::string&, const std::string&) {
             p.settings_package = "pkg";
             p.settings_feature = "feat";
         },
         true},
        {"a renderer option without a renderer",
         [](DADUziNetplayProfile& p, const std::string&, const std::string&) {
             p.settings_package = "pkg";
             p.settings_feature = "feat";
             p.renderer_option = "wide";
             p.renderer_option_value = "true";
         },
         false},
        {"a renderer option without its value",
         [](DADUziNetplayProfile& p, const std::string&, const std::string&) {
             p.renderer_plugin = "kv.test.wide";
             p.settings_package = "pkg";
             p.settings_feature = "feat";
             p.renderer_option = "wide";
         },
         false},
    };
    for (const Case& c : cases) {
        // A record accepted in the round before would still hold the single place, and a valid
        // case would then be refused for the wrong reason.
        mod_netplay_profile_forget_for_tests();
        DADUziNetplayProfile p = base();
        c.edit(p, v63, v64);
        EXPECT_EQ(psx_mod_register_netplay_profile(&p), c.ok) << c.what;
        // The address is compared, not the contents: an accepted record is handed back as the very
        // object that was registered, and after a refusal it must not be reachable.
        EXPECT_EQ(psx_mod_netplay_profile() == &p, c.ok) << c.what;
    }
    // The record dies with its loop round, so none may stay registered beyond the loop, whichever
    // case stands last.
    mod_netplay_profile_forget_for_tests();
}

TEST_F(NetplayProfile, OneRecordPerProcessAndTheFirstAllowedAspect)
{
    DADUziNetplayProfile first = base(), second = base();
    // The field is a bit mask in which bit n allows aspect n, and the session starts with the
    // lowest set bit. 4 is binary 100 and starts at aspect 2, 6 is 110 and starts at 1, and 5 is
    // 101 and starts at 0.
    first.aspects = 4;
    ASSERT_TRUE(psx_mod_register_netplay_profile(&first));
    EXPECT_EQ(psx_mod_netplay_aspect(), 2u) << "only 21:9 allowed";
    EXPECT_TRUE(psx_mod_register_netplay_profile(&first)) << "the same record again";
    // Registering is repeatable for the same address, but a different record is refused and the
    // first one stays in place.
    EXPECT_FALSE(psx_mod_register_netplay_profile(&second));
    EXPECT_EQ(psx_mod_netplay_profile(), &first);

    mod_netplay_profile_forget_for_tests();
    DADUziNetplayProfile wide = base();
    wide.aspects = 6;
    ASSERT_TRUE(psx_mod_register_netplay_profile(&wide));
    EXPECT_EQ(psx_mod_netplay_aspect(), 1u);

    mod_netplay_profile_forget_for_tests();
    DADUziNetplayProfile five = base();
    five.aspects = 5;
    ASSERT_TRUE(psx_mod_register_netplay_profile(&five));
    EXPECT_EQ(psx_mod_netplay_aspect(), 0u);
    EXPECT_FALSE(psx_mod_netplay_set_aspect(1)) << "16:9 is not among 4:3 and 21:9";
    EXPECT_TRUE(psx_mod_netplay_set_aspect(2));
    EXPECT_EQ(psx_mod_netplay_aspect(), 2u);
    // Aspect 3 would be bit 3, which lies beyond the three known aspects, so it is refused
    // whatever the mask holds.
    EXPECT_FALSE(psx_mod_netplay_set_aspect(3));
}

TEST_F(NetplayProfile, WithoutAProfileEveryQueryGivesTheNoProfileAnswer)
{
    // With nothing to mix in, the caller's id comes back bit for bit.
    EXPECT_EQ(psx_mod_netplay_session_id(0x12345678u), 0x12345678u);
    EXPECT_TRUE(psx_mod_netplay_rollback_supported());
    EXPECT_TRUE(psx_mod_netplay_savestates_supported());
    for (int renderer = 0; renderer < 3; renderer++)
        EXPECT_TRUE(psx_mod_netplay_renderer_allowed(renderer));
    EXPECT_STREQ(psx_mod_netplay_version("dflt"), "dflt");
    // Even the lowest aspect cannot be chosen here, because there is no mask that could allow it.
    EXPECT_FALSE(psx_mod_netplay_set_aspect(0));
    psx_mod_netplay_set_active(true);
    EXPECT_FALSE(psx_mod_netplay_is_active()) << "active needs a profile";
    EXPECT_FALSE(psx_mod_netplay_set_options_identity(std::string(64, 'a').c_str()));
    // Empty and null are different inputs: the empty string means no options identity and is
    // accepted, null is refused. psx_mod_netplay_content_identity differs here and reads null as
    // empty.
    EXPECT_TRUE(psx_mod_netplay_set_options_identity(""));
    EXPECT_FALSE(psx_mod_netplay_set_options_identity(nullptr));
}

u32 s_digest_calls = 0;
// The record holds a plain function pointer, so the call count has to live at file scope. It shows
// that an inactive profile's digest is not merely hidden but not even called.
u32 title_digest()
{
    s_digest_calls++;
    return 0xCAFEu;
}

TEST_F(NetplayProfile, FlagsAnswerOnlyWhileTheProfileIsActive)
{
    // The values are picked so that the answers before and after activation differ: savestates are
    // refused, banks are required, and rollback stays 0 from base().
    DADUziNetplayProfile p = base();
    p.state_digest = title_digest;
    p.savestates = 0;
    p.texture_banks = 1;
    ASSERT_TRUE(psx_mod_register_netplay_profile(&p));
    EXPECT_TRUE(psx_mod_netplay_savestates_supported()) << "not active yet";
    EXPECT_FALSE(psx_mod_netplay_has_state_digest());
    EXPECT_EQ(psx_mod_netplay_state_digest(), 0u);
    EXPECT_EQ(s_digest_calls, 0u);
    // Registering alone changes none of these answers; this switch puts the record's own flags in
    // place of the permissive defaults.
    psx_mod_netplay_set_active(true);
    EXPECT_FALSE(psx_mod_netplay_savestates_supported());
    EXPECT_EQ(psx_mod_netplay_state_digest(), 0xCAFEu);
    EXPECT_TRUE(psx_mod_netplay_requires_texture_banks());
    EXPECT_TRUE(psx_mod_netplay_renderer_allowed(1));
    // Renderer 0 was allowed without a profile. With texture_banks set, it is refused while
    // renderer 1 stays allowed.
    EXPECT_FALSE(psx_mod_netplay_renderer_allowed(0));
    EXPECT_FALSE(psx_mod_netplay_rollback_supported());
    EXPECT_STREQ(psx_mod_netplay_version("dflt"), "1.2");
}

TEST_F(NetplayProfile, SessionIdMixesTheVersionAndTheAspect)
{
    // FNV-1a of "1.2" is 0xE94218CC; mixing aspect 1 as one more step gives 0x000D0AB7.
    DADUziNetplayProfile p = base();
    ASSERT_TRUE(psx_mod_register_netplay_profile(&p));
    // An incoming id of 0 shows the bare hash, and all ones in the next check gives its
    // complement, so the id is combined by exclusive or. The aspect is 0 here and adds no step.
    EXPECT_EQ(psx_mod_netplay_session_id(0), 0xE94218CCu);
    EXPECT_EQ(psx_mod_netplay_session_id(0xFFFFFFFFu), ~0xE94218CCu);
    mod_netplay_profile_forget_for_tests();
    DADUziNetplayProfile wide = base();
    // Mask 2 has only bit 1 set, so the session starts at aspect 1 and the extra step runs:
    // 0xE94218CC ^ 1 is 0xE94218CD, and multiplied by the FNV prime 0x01000193 it leaves
    // 0x000D0AB7 in the low 32 bits.
    wide.aspects = 2;
    ASSERT_TRUE(psx_mod_register_netplay_profile(&wide));
    EXPECT_EQ(psx_mod_netplay_session_id(0), 0x000D0AB7u);
}

TEST_F(NetplayProfile, ContentIdentityChecksItsInputAndHashesTheProfile)
{
    // Room for 64 hex digits and the terminator.
    char out[65];
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    EXPECT_FALSE(psx_mod_netplay_content_identity(upper.substr(0, 63).c_str(), out));
    EXPECT_FALSE(psx_mod_netplay_content_identity((upper.substr(0, 63) + "g").c_str(), out));
    // The empty input is acceptable by itself, so it is the null output that causes this refusal.
    EXPECT_FALSE(psx_mod_netplay_content_identity("", nullptr));
    // No profile is registered yet, so the content hash passes through and is merely folded to
    // lower case. Once a profile exists, the result is a new hash over both, even for an empty
    // input.
    ASSERT_TRUE(psx_mod_netplay_content_identity(upper.c_str(), out));
    EXPECT_STREQ(out, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(psx_mod_netplay_content_identity(nullptr, out));
    EXPECT_STREQ(out, "");

    // SHA-256 of "psx-trusted-netplay-profile-v1\0", "\0" (the empty input), "kv.test.sim\0", "1.2\0",
    // the six bytes 03 00 01 00 01 <texture_banks> and "\0" (aspect 0: no renderer).
    const char* golden[2] = {"b81d771fd07dc5e479efeb2fec51689ef851207a5b4d5746bc2f4d6e8e045b20",
                             "d85decffee77271c6f9cf9f3573924dcee720a46a9062c9c97eadb3807a3ba2d"};
    // The two rounds differ in the last of the six bytes alone, so machines that disagree about
    // the banks get different identities.
    for (u32 banks = 0; banks < 2; banks++) {
        mod_netplay_profile_forget_for_tests();
        DADUziNetplayProfile p = base();
        p.aspects = 3;
        p.rollback = 1;
        p.boot_skip = 1;
        // Mask 3 starts at aspect 0, where the renderer is not used. Its name is therefore left
        // out of the hash although the field is set.
        p.renderer_plugin = "kv.test.wide";
        p.texture_banks = banks;
        ASSERT_TRUE(psx_mod_register_netplay_profile(&p));
        ASSERT_TRUE(psx_mod_netplay_content_identity("", out));
        EXPECT_STREQ(out, golden[banks]) << "texture_banks " << banks;
        mod_netplay_profile_forget_for_tests();
    }
}

TEST_F(NetplayProfile, OptionsIdentityNeedsASettingsPackageAndFoldsHex)
{
    DADUziNetplayProfile p = base();
    ASSERT_TRUE(psx_mod_register_netplay_profile(&p));
    // The 64 digits are well formed, so the refusal comes from the profile, which has no settings
    // to fingerprint.
    EXPECT_FALSE(psx_mod_netplay_set_options_identity(std::string(64, 'A').c_str())) << "no settings package";
    mod_netplay_profile_forget_for_tests();
    DADUziNetplayProfile s = base();
    s.settings_package = "pkg";
    s.settings_feature = "feat";
    ASSERT_TRUE(psx_mod_register_netplay_profile(&s));
    char before[65], after[65];
    // The identity with no options set is the reference value: the refused calls have to leave it
    // as it is, and the accepted one has to change it.
    ASSERT_TRUE(psx_mod_netplay_content_identity("", before));
    EXPECT_FALSE(psx_mod_netplay_set_options_identity(std::string(63, 'a').c_str()));
    EXPECT_FALSE(psx_mod_netplay_set_options_identity((std::string(63, 'a') + "g").c_str()));
    ASSERT_TRUE(psx_mod_netplay_content_identity("", after));
    EXPECT_STREQ(before, after) << "a refused identity changes nothing";
    ASSERT_TRUE(psx_mod_netplay_set_options_identity(std::string(64, 'A').c_str()));
    ASSERT_TRUE(psx_mod_netplay_content_identity("", after));
    EXPECT_STRNE(before, after) << "the settings fingerprint enters the content identity";
    char lower[65];
    // Setting a new options identity replaces the one before it. The same digits in the other case
    // must lead to the same content identity, or two machines with equal settings would not match.
    ASSERT_TRUE(psx_mod_netplay_set_options_identity(std::string(64, 'a').c_str()));
    ASSERT_TRUE(psx_mod_netplay_content_identity("", lower));
    EXPECT_STREQ(lower, after) << "upper-case digits are folded";
}

}  // namespace KV_TEST_FILE

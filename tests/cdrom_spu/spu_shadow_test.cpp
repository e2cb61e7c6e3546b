/*
 * Checks how the shadow mix is switched on or off from a configured value and the PSX_AUDIO_SHADOW
 * variable. Setting the configured value makes the next query read the variable again; further
 * queries reuse that answer. The tests share process-wide state, so each ends with the variable
 * unset and the switch off.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "cdrom_spu/spu_shadow.h"

namespace {

// PSX_AUDIO_SHADOW decides over the configured switch; the words on/off, true/false, yes/no and 1/0
// are recognised in either case, so "off" turns the shadow mix off.
TEST(SpuShadowSwitch, EnvironmentWordsDecideOverTheConfiguration)
{
    // Text outside the listed words does not fall back to the configured value: "banana" gives off
    // over a configured on, while a bare "t" gives on.
    struct Case {
        const char* value;  // null: unset
        bool configured;
        bool enabled;
    } cases[] = {
        {nullptr, false, false}, {nullptr, true, true},   {"off", true, false},  {"OFF", true, false},
        {"on", false, true},     {"true", false, true},   {"false", true, false}, {"yes", false, true},
        {"no", true, false},     {"1", false, true},      {"0", true, false},    {"Yes", false, true},
        {"t", false, true},      {"banana", true, false},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv("PSX_AUDIO_SHADOW", c.value, 1);
        else
            unsetenv("PSX_AUDIO_SHADOW");
        // Must follow the change of the variable, or the answer cached in the previous round would
        // be returned.
        spu_shadow_set_enabled(c.configured);
        EXPECT_EQ(spu_shadow_enabled(), c.enabled) << (c.value ? c.value : "(unset)") << " over " << c.configured;
    }
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(false);
}

TEST(SpuShadowSwitch, DecisionIsCachedUntilTheSettingChanges)
{
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(true);
    EXPECT_TRUE(spu_shadow_enabled());
    setenv("PSX_AUDIO_SHADOW", "off", 1);
    EXPECT_TRUE(spu_shadow_enabled()) << "the variable is read once per setting";
    spu_shadow_set_enabled(true);
    EXPECT_FALSE(spu_shadow_enabled());
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(false);
}

}  // namespace

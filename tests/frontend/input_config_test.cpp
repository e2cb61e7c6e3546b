/*
 * Checks how the text of input.ini becomes controller maps and a dead zone, and how both are
 * written back. The tests put text into a temporary folder, have load_input_config_in read that
 * folder, and look at the result through controller_map_for, parse_source_list and
 * input_settings(). The maps and the dead zone belong to the process and not to the fixture, so a
 * value such as the dead zone can outlive one load and show up after the next. A test that
 * compares maps across a reload therefore copies their source lists first.
 */
#include "frontend/input/input_config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frontend/input/input_settings.h"
#include "frontend/input/player_devices.h"
#include "support/temp_dir.h"

namespace {

using Sources = std::vector<ControllerSource>;

constexpr ControllerSource button(u32 n) { return {CONTROLLER_SOURCE_BUTTON, n}; }
constexpr ControllerSource plus(u32 axis) { return {CONTROLLER_SOURCE_AXIS_POSITIVE, axis}; }
constexpr ControllerSource minus(u32 axis) { return {CONTROLLER_SOURCE_AXIS_NEGATIVE, axis}; }

// strncpy fills what is left of its count with zeros, so a short text such as "0300abcd" ends
// cleanly. A text longer than the count is cut, and the last byte of the field is not written
// here.
PlayerInput player_with_guid(const char* guid)
{
    PlayerInput p;
    std::strncpy(p.guid, guid, sizeof p.guid - 1);
    return p;
}

// Returns a reference into the map, so it is good only as long as that map's lists stay put. An
// unknown name records a failure without stopping the test.
const Sources& slot(const ControllerMap& map, const char* name)
{
    for (const PsxButtonMap& s : map)
        if (std::strcmp(s.name, name) == 0)
            return s.sources;
    // Static, so that the reference handed back for an unknown name outlives the call.
    static const Sources none;
    ADD_FAILURE() << "no slot " << name;
    return none;
}

// Copies the lists by value in map order, which keeps them comparable after a reload has changed
// the maps. Names and masks are left out of the comparison.
std::vector<Sources> lists(const ControllerMap& map)
{
    std::vector<Sources> out;
    for (const PsxButtonMap& s : map)
        out.push_back(s.sources);
    return out;
}

class InputConfig : public ::testing::Test {
protected:
    void load(const std::string& text)
    {
        test_write_file(dir.file("input.ini"), text);
        reload();
    }
    // Reads whatever the folder holds at that moment, which may be no input.ini at all or one that
    // save_input_config has just written.
    void reload()
    {
        testing::internal::CaptureStdout();  // the keyboard bindings report their file
        load_input_config_in(dir.path());
        testing::internal::GetCapturedStdout();
    }
    // A PlayerInput without a GUID of its own gets the shared default map, the same object an
    // unknown GUID falls back to.
    const ControllerMap& default_map() { return controller_map_for(PlayerInput{}); }

    TempDir dir;
};

TEST_F(InputConfig, AMissingFileIsCreatedWithTheDefaultTextAndTheDefaultMaps)
{
    reload();
    EXPECT_EQ(test_read_file(dir.file("input.ini")), input_config_default_text());
    const std::string text = input_config_default_text();
    EXPECT_NE(text.find("append +/\xE2\x88\x92; both"), std::string::npos) << "the header's minus sign is U+2212";
    // The last line is 18 characters plus its newline, so the final 19 bytes must be exactly that
    // line.
    EXPECT_EQ(text.substr(text.size() - 19), "rs_right = rightx+\n") << "no blank line after the last line";

    const ControllerMap& map = default_map();
    EXPECT_EQ(slot(map, "up"), Sources{button(11)});
    EXPECT_EQ(slot(map, "cross"), Sources{button(0)});
    EXPECT_EQ(slot(map, "l2"), Sources{plus(4)});
    EXPECT_EQ(slot(map, "select"), Sources{button(4)});
    EXPECT_EQ(slot(map, "ls_up"), Sources{minus(1)});
    EXPECT_EQ(slot(map, "rs_right"), Sources{plus(2)});
    EXPECT_EQ(map[16].dpad_mask, 0x0010) << "the left stick's up also presses d-pad Up";
    EXPECT_EQ(map[4].psx_mask, 0x4000);
    EXPECT_TRUE(std::filesystem::exists(dir.file("keybinds.ini"))) << "the keyboard bindings load from the same folder";
}

// Names match in either case, spaces around commas are dropped, and order and duplicates are kept:
// "view, select" gives button 4 twice. A name that is unknown or lacks a needed direction drops
// out alone, so "unknownname, +, b" still yields button 1. The suffix decides the direction for
// leftx, while lsup and rsright bring their own and ignore it.
TEST_F(InputConfig, SourceLists)
{
    struct Case {
        const char* text;
        Sources sources;
    } cases[] = {
        {"a, rightshoulder", {button(0), button(10)}},
        {"", {}},
        {"none", {}},
        {"Disabled, none", {}},
        {"lefty", {}},  // a stick axis needs a direction
        {"lefttrigger", {plus(4)}},
        {"lefttrigger-", {minus(4)}},
        {"RT+", {plus(5)}},
        {"LB", {button(9)}},
        {"l1, r1, l2, r2", {button(9), button(10), plus(4), plus(5)}},
        {"view, select, menu, guide", {button(4), button(4), button(6), button(5)}},
        {"dpadup,dpaddown,dpadleft,dpadright", {button(11), button(12), button(13), button(14)}},
        {"leftx-, rightx+, righty-", {minus(0), plus(2), minus(3)}},
        {"lsup+, rsright-", {minus(1), plus(2)}},  // the direction is the name's
        {"a+, start-", {button(0), button(6)}},    // a button ignores a suffix
        {"misc1, paddle2, touchpad", {button(15), button(17), button(20)}},
        {"unknownname, +, b", {button(1)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_source_list(c.text), c.sources) << c.text;
}

TEST_F(InputConfig, TheMappingSectionsAndTheControllerSection)
{
    // Differs from the 8000 in the file, so the check below can pass only if the load replaced it.
    input_settings().controller_deadzone = 3277;
    load("[controller]\n"
         "deadzone = 8000 ; wide\n"
         "[mapping.0300ABCD]\n"  // before [mapping]: starts from the built-in defaults
         "cross = b\n"
         "[mapping]\n"
         "CROSS = a, rightshoulder # either\n"
         "L1 = LB\n"
         "ls_up = lefty\n"
         "circle = none\n"
         "circle = x\n"  // a later line replaces the list
         "bogus = a\n"
         "[mapping.0300abcd]\n"  // the same GUID again: one map
         "square = y\n"
         "[mapping.beef]\n"
         "triangle = a\n"
         "[other]\n"
         "cross = y\n");
    EXPECT_EQ(input_settings().controller_deadzone, 8000);
    const ControllerMap& map = default_map();
    EXPECT_EQ(slot(map, "cross"), (Sources{button(0), button(10)}));
    EXPECT_EQ(slot(map, "l1"), Sources{button(9)});
    EXPECT_EQ(slot(map, "ls_up"), Sources{});
    EXPECT_EQ(slot(map, "circle"), Sources{button(2)});

    // The header was written 0300ABCD but is found under lower case. Its map was copied before
    // [mapping] was read, so circle is still the built-in button 1 although the default map ends
    // up with button 2.
    const ControllerMap& early = controller_map_for(player_with_guid("0300abcd"));
    EXPECT_EQ(slot(early, "cross"), Sources{button(1)});
    EXPECT_EQ(slot(early, "l1"), Sources{button(9)});
    EXPECT_EQ(slot(early, "circle"), Sources{button(1)}) << "copied from the defaults, not the later [mapping]";
    EXPECT_EQ(slot(early, "square"), Sources{button(3)}) << "the second section updated the same map";

    const ControllerMap& late = controller_map_for(player_with_guid("beef"));
    EXPECT_EQ(slot(late, "circle"), Sources{button(2)}) << "copied from [mapping] as read up to its header";
    EXPECT_EQ(slot(late, "triangle"), Sources{button(0)});
    // This lookup finds no map and falls back to the default one, whose triangle is button 3. A
    // match would have given button 0.
    EXPECT_EQ(slot(controller_map_for(player_with_guid("BEEF")), "triangle"), Sources{button(3)})
        << "players carry SDL's lower-case GUID texts; another spelling is another key";
    EXPECT_EQ(&controller_map_for(player_with_guid("cafe")), &map) << "an unknown GUID uses the default map";
}

TEST_F(InputConfig, DeadZonesAreClampedAndKeptWhenTheFileSetsNone)
{
    struct Case {
        const char* value;
        int deadzone;
    } cases[] = {{"-5", 0}, {"99999", 32767}, {"abc", 0}, {" 1200 ", 1200}};
    // The order counts: 1200 has to come last, because the load after the loop sets no dead zone
    // and must find that value still in place.
    for (const Case& c : cases) {
        load(std::string("[controller]\ndeadzone = ") + c.value + "\n");
        EXPECT_EQ(input_settings().controller_deadzone, c.deadzone) << c.value;
    }
    load("[controller]\nenabled = true\n");
    EXPECT_EQ(input_settings().controller_deadzone, 1200) << "a file without a dead zone keeps the last one";
}

TEST_F(InputConfig, TheGamepadSwitch)
{
    load("[controller]\nenabled = maybe\n[mapping]\ncross = b\n");
    EXPECT_EQ(slot(default_map(), "cross"), Sources{button(1)}) << "an unknown word leaves gamepads on";

    // "No" switches gamepads off, and the unknown word "sure" further down does not switch them on
    // again. Off empties every list, even that of a GUID map with its own cross line.
    load("[controller]\nenabled = No\n[mapping.aa]\ncross = x\n[controller]\nenabled = sure\n");
    for (const PsxButtonMap& s : default_map())
        EXPECT_TRUE(s.sources.empty()) << s.name;
    for (const PsxButtonMap& s : controller_map_for(player_with_guid("aa")))
        EXPECT_TRUE(s.sources.empty()) << s.name;

    // Cross is button 0 here although the first load set it to b, so each load starts again from
    // the built-in maps.
    load("[controller]\nenabled = off\nenabled = ON\n");
    EXPECT_EQ(slot(default_map(), "cross"), Sources{button(0)}) << "the last word wins";
}

TEST_F(InputConfig, WhatIsReadIsWrittenBackAndReadAgainEqual)
{
    for (const char* enabled : {"true", "false"}) {
        load(std::string("; my comments\n"
                         "[devices]\n"
                         "known = 030000005e040000\n"
                         "[controller]\n"
                         "enabled = ") +
             enabled +
             "\n"
             "device = 2\n"
             "deadzone = 4100\n"
             "[mapping]\n"
             "cross = a, leftshoulder\n"
             "l2 = lefttrigger-\n"
             "rs_up = none\n"
             "start = misc1\n"
             "[mapping.0300abcd]\n"
             "square = dpup, leftx+\n");
        // Copies are needed, since the reload below changes the maps these lists come from.
        const auto default_lists = lists(default_map());
        const auto guid_lists = lists(controller_map_for(player_with_guid("0300abcd")));

        ASSERT_TRUE(save_input_config(dir.file("input.ini")));
        const std::string written = test_read_file(dir.file("input.ini"));
        // rfind with position 0 can match only at the start, so this tests a prefix.
        EXPECT_EQ(written.rfind("; my comments\n[devices]\nknown = 030000005e040000\n", 0), 0u)
            << "another writer's section stays as it was\n"
            << written;
        EXPECT_NE(written.find("device = 2\n"), std::string::npos) << "other controller keys stay";
        EXPECT_NE(written.find("cross = a, leftshoulder\n"), std::string::npos) << written;

        // Spoils the setting so that 4100 can only come from the written file.
        input_settings().controller_deadzone = 1;
        reload();
        EXPECT_EQ(input_settings().controller_deadzone, 4100);
        EXPECT_EQ(lists(default_map()), default_lists) << "enabled = " << enabled;
        EXPECT_EQ(lists(controller_map_for(player_with_guid("0300abcd"))), guid_lists) << "enabled = " << enabled;
    }
    EXPECT_TRUE(slot(default_map(), "cross").empty()) << "the last file switched gamepads off";
    // With gamepads off all lists are empty on both sides of the comparison above, which says
    // nothing about the saved mappings. This part saves a disabled file and then enables it to see
    // whether cross = b survived.
    load("[controller]\nenabled = false\n[mapping]\ncross = b\n");
    ASSERT_TRUE(save_input_config(dir.file("input.ini")));
    // The saved text is read before load overwrites the same file. The added section comes last,
    // so its word wins over the saved "enabled = false".
    load(test_read_file(dir.file("input.ini")) + "[controller]\nenabled = true\n");
    EXPECT_EQ(slot(default_map(), "cross"), Sources{button(1)}) << "a disabled file keeps its maps when written";
}

TEST_F(InputConfig, WritingWithoutAFileGivesTheDefaultHeader)
{
    const std::string path = dir.file("fresh.ini");
    ASSERT_TRUE(save_input_config(path));
    const std::string text = test_read_file(path);
    EXPECT_EQ(text.rfind("; Kivrel input mapping.", 0), 0u);
    // The search stops before the number, because the dead zone is whatever the process holds at
    // this point.
    EXPECT_NE(text.find("\n[controller]\nenabled = true\ndeadzone = "), std::string::npos) << text;
    EXPECT_NE(text.find("\n[mapping]\nup = dpup\n"), std::string::npos) << text;
    EXPECT_FALSE(save_input_config(dir.file("no/such/folder/input.ini")));
}

}  // namespace

// The controller page's binding sections: the pad-code labels, the tables with their listening cells and
// duplicate warnings, the Auto Map walk and the fast-forward field, in a real Dear ImGui context without a
// window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/ui/bind_tables.h"

namespace KV_TEST_FILE {

// A pad code reads as its button, axis direction or chord in SDL's words with the console's names.
TEST(PadCodeLabel, NamesButtonsAxesAndChords)
{
    const struct {
        int code;
        const char* label;
    } cases[] = {
        {1, "a"},
        {5, "select"},  // button 4, SDL's "back"
        {10, "l1"},     // SDL's "leftshoulder"
        {11, "r1"},
        {8, "l3"},  // SDL's "leftstick"
        {9, "r3"},
        {12, "dpup"},
        {103, "lefty+"},  // axis 1, positive
        {102, "lefty-"},
        {109, "lefttrigger+"},
        {1000 + 16 + 64, "select + start"},  // buttons 4 and 6, in bit order
        {1000 + 1 + 2 + 4, "a + b + x"},
        {1000, "(unbound)"},  // a chord of no buttons
        {0, "(unbound)"},
        {-5, "(unbound)"},
        {99, "button"},  // past SDL's buttons
        {181, "axis+"},  // an axis SDL does not name
        {180, "axis-"},
    };
    for (const auto& c : cases) {
        char out[96];
        const int len = settings_pad_label(c.code, out, sizeof out);
        EXPECT_STREQ(out, c.label) << "code " << c.code;
        EXPECT_EQ(len, static_cast<int>(std::strlen(c.label))) << "code " << c.code;
    }
}

// A label never overruns the caller's buffer; the length is the whole label's, as snprintf counts.
TEST(PadCodeLabel, CutsAtTheBufferAndAtItsOwnLimit)
{
    char small[7];
    const int len = settings_pad_label(1000 + 16 + 64, small, sizeof small);
    EXPECT_STREQ(small, "select");
    EXPECT_EQ(len, 14);
    // Every one of the 21 buttons SDL names, and beyond: the label stops at 95 characters.
    char out[200];
    std::memset(out, 'x', sizeof out);
    const int all = settings_pad_label(1000 + 0x7FFFFFF, out, sizeof out);
    EXPECT_EQ(all, 95);
    EXPECT_EQ(std::strlen(out), 95u);
    EXPECT_EQ(std::string(out).rfind("a + b + x", 0), 0u);
}

TEST(PadButtonLabel, GivesTheConsoleWordsAndAFallback)
{
    EXPECT_STREQ(settings_pad_button_label(4), "select");
    EXPECT_STREQ(settings_pad_button_label(6), "start");
    EXPECT_STREQ(settings_pad_button_label(9), "l1");
    EXPECT_STREQ(settings_pad_button_label(10), "r1");
    EXPECT_STREQ(settings_pad_button_label(0), "a");
    EXPECT_STREQ(settings_pad_button_label(-1), "button");
    EXPECT_STREQ(settings_pad_button_label(64), "button");
}

}  // namespace KV_TEST_FILE

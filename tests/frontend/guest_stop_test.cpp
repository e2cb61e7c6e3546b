// What the end of a run whose guest stopped for good says: the guest's last line of console output, and
// the box's text that names the stop, the disc and that line.
#include <gtest/gtest.h>

#include <string>

#include "core/guest_tty.h"
#include "execution/guest_halt.h"
#include "frontend/pump/guest_stop.h"

namespace KV_TEST_FILE {

TEST(GuestStop, TheLastLineIsTheGuestsLastNonEmptyOne)
{
    struct Case {
        const char* written;
        const char* last;
    };
    const Case cases[] = {
        {"", ""},
        {"loading cdrom:\\PSX.EXE;1\nsystem error B 38a\n", "system error B 38a"},
        {"one\r\ntwo\r\n\r\n\n", "two"},
        {"done\nhalf a line", "half a line"},
        {"\n\n  \n", ""},
    };
    for (const Case& c : cases) {
        psx_guest_tty_reset();
        for (const char* p = c.written; *p; p++)
            psx_guest_tty_putchar(*p);
        EXPECT_EQ(guest_stop_last_line(), c.last) << c.written;
    }
    psx_guest_tty_reset();
}

TEST(GuestStop, TheBoxNamesTheStopTheDiscAndTheLastLine)
{
    const std::string fatal = guest_stop_box_text(kPsxBiosFatalStop, "/discs/letter.iso", "system error B 38a");
    for (const char* part :
         {"fatal stop", "Disc:\n/discs/letter.iso\n", "The console's last line:\nsystem error B 38a\n",
          "The run ends when this message is closed."})
        EXPECT_NE(fatal.find(part), std::string::npos) << part << "\n" << fatal;
    const std::string crash = guest_stop_box_text(0xBFC05E08, "", "");
    for (const char* part : {"at 0xBFC05E08", "Disc:\nnone (the drive is empty)", "last line:\n(none)"})
        EXPECT_NE(crash.find(part), std::string::npos) << part << "\n" << crash;
}

}  // namespace KV_TEST_FILE

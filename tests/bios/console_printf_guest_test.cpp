// A guest program's formatted prints through the kernel's A0 call 0x3F (tests/guest/console_printf.c):
// every conversion the formatter's descriptor table names, with flags, widths, precisions, the length
// modifier and arguments on the caller's stack, reach the character port and so the guest console
// exactly as the fixture has them; each call returns the characters it handed over.
#include <gtest/gtest.h>

#include <string>

#include "core/guest_tty.h"
#include "kernel_layout.h"
#include "support/fixtures.h"
#include "support/guest_image.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

std::string console_ring()
{
    static char buffer[65536];
    const u32 n = psx_guest_tty_snapshot(buffer, sizeof buffer, nullptr);
    return std::string(buffer, n);
}

TEST(ConsolePrintfGuest, EveryConversionReachesTheConsoleAsTheFixtureHasIt)
{
    const std::string expected = test_read_file(test_fixture_path("console/printf_lines.txt"));
    ASSERT_FALSE(expected.empty());
    for (const BiosCode code : {BiosCode::Compiled, BiosCode::Interpreted}) {
        SCOPED_TRACE(code == BiosCode::Compiled ? "compiled" : "interpreted");
        BiosMachine m(shipped_bios(), code);
        GuestImage image;
        std::string error;
        ASSERT_TRUE(guest_image_load("console_printf", &image, &error)) << error;
        KernelLayout::place(m);
        KernelLayout::place_a0_table(m);  // A0 0x3F the formatted print, B0 0x3D the port's writer
        guest_image_place_in_ram(image);
        guest_image_mark_as_code(image);
        psx_guest_tty_reset();
        ASSERT_TRUE(m.call(image.symbol("_start"), {}, 20000000));
        EXPECT_EQ(console_ring(), expected);

        // Each call's result: the length of its line, and -1 for the format that ends in "%".
        const u32 results = image.symbol("results");
        const s32 count = s32(m.read32(image.symbol("result_count")));
        ASSERT_EQ(count, 13);
        size_t at = 0;
        for (s32 i = 0; i < count; i++) {
            const bool ends_in_percent = expected.compare(at, 4, "end%") == 0;
            const size_t length = ends_in_percent ? 4 : expected.find('\n', at) + 1 - at;
            EXPECT_EQ(s32(m.read32(results + 4 * u32(i))), ends_in_percent ? -1 : s32(length)) << "call " << i;
            at += length;
        }
        EXPECT_EQ(at, expected.size());
        EXPECT_EQ(m.read32(image.symbol("stored_count")), 2u) << "%n stores the count so far";
    }
}

}  // namespace KV_TEST_FILE

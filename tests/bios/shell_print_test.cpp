// The boot shell's way to the console: its stub hands a text and its arguments to the kernel's A0
// function 0x3F, which formats them onto the console, and the kernel function returns straight to the
// stub's caller. The shell's own texts print as they stand.
#include <gtest/gtest.h>

#include <string>

#include "kernel_layout.h"
#include "shell_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using S = ShellLayout;
constexpr u32 kStub = 0x80033B50, kFormat = 0x80020000, kText = 0x80021000;
constexpr u32 kStartText = 0x80043504, kAcceptedText = 0x80043588;

void lay_out(BiosMachine& m, std::string& printed)
{
    KernelLayout::place(m);
    KernelLayout::place_a0_table(m);
    KernelLayout::record_b0_characters(m, printed);
    S::place(m);
}

TEST(ShellPrint, TheStubFormatsThroughTheKernelsPrintAndReturnsToItsCaller)
{
    expect_lockstep([](BiosMachine& m) {
        std::string printed;
        lay_out(m, printed);
        KernelLayout::write_text(m, kFormat, "%s=%d,%x,%c.");
        KernelLayout::write_text(m, kText, "frame");
        m.cpu.write32(BiosMachine::kStack + 16, 'z');  // the fourth argument: the caller's stack word
        ASSERT_TRUE(m.call(kStub, {kFormat, kText, u32(-30), 0xBEEF}));
        EXPECT_EQ(printed, "frame=-30,beef,z.");
        EXPECT_EQ(m.cpu.gpr[kV0], 17u) << "the print's count comes back";
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    });
}

TEST(ShellPrint, TheShellsTextsPrintAsTheyStand)
{
    struct Case {
        u32 text;
        const char* printed;
    } const cases[] = {{kStartText, "Boot shell: console starting\n"},
                       {kAcceptedText, "Boot shell: disc accepted, starting\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        BiosMachine m;
        std::string printed;
        lay_out(m, printed);
        ASSERT_TRUE(m.call(kStub, {c.text, 0x80033B5C, 0, 0}));
        EXPECT_EQ(printed, c.printed);
    }
}

}  // namespace KV_TEST_FILE

// The executable services in lockstep with the interpreter: the header read (2048 bytes or nothing,
// whatever its identification), the loads by name, the start of a program with its bss cleared and its
// stack, its return to the caller's registers, the boot's start with the display on, and the
// load-and-run service's name, stacks and halt. Files come from a disc of the test's own (disc_rows.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc_rows.h"
#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using namespace disc_rows;
using L = KernelLayout;
constexpr u32 kHeaderRead = 0xBFC06324, kHeaderLoad = 0xBFC0637C, kExecLoad = 0xBFC063E4;
constexpr u32 kLoadAndRun = 0xBFC0648C, kExecStart = 0xBFC06634, kBootStart = 0xBFC06C54;
constexpr u32 kPrint = 0xBFC04F64;
constexpr u32 kRecord = 0x80060000, kName = 0x80061000, kEntry = 0x80070000, kText = 0x80070000;
constexpr u32 kRunRecord = 0x8558;

void attach(BiosMachine& m, Disc& d)
{
    L::place(m);
    L::place_a0_table(m);
    Disc::place_slots(m);
    d.attach(m);
}

// A header whose words are their own offsets, so that every copied word shows where it came from.
std::vector<u8> numbered_exe(size_t bytes, const char* magic = "PS-X EXE")
{
    std::vector<u8> f(bytes);
    for (u32 i = 0; i + 4 <= 2048 && i + 4 <= bytes; i += 4)
        psx_store_le32(f.data() + i, 0x5A000000 + i);
    std::memcpy(f.data(), magic, std::min<size_t>(8, bytes));
    if (bytes >= 0x20) {
        psx_store_le32(f.data() + 0x18, kText);
        psx_store_le32(f.data() + 0x1C, static_cast<u32>(bytes > 2048 ? bytes - 2048 : 0));
    }
    for (size_t i = 2048; i < bytes; i++)
        f[i] = static_cast<u8>(i);
    return f;
}

struct LoadCase {
    const char* what;
    u32 routine;
    std::vector<u8> file;  // none: the open fails
    u32 v0;
    bool text;  // the text is read after the header
    std::vector<u32> closed;
};

TEST(ExecLoad, TheHeaderAndTheTextByName)
{
    const LoadCase cases[] = {
        {"a file of 2048 bytes", kExecLoad, numbered_exe(2048), 1, true, {3}},
        {"a header with its text", kExecLoad, numbered_exe(2048 + 40), 1, true, {3}},
        {"whatever the identification", kExecLoad, numbered_exe(2048 + 8, "NOT AN X"), 1, true, {3}},
        {"a text shorter than its header says",
         kExecLoad,
         [] {
             std::vector<u8> f = numbered_exe(2048 + 40);
             psx_store_le32(f.data() + 0x1C, 0x1000);
             return f;
         }(),
         1,
         true,
         {3}},
        {"a header of 2047 bytes", kExecLoad, numbered_exe(2047), 0, false, {3}},
        {"no such file", kExecLoad, {}, 0, false, {}},
        {"the header only", kHeaderLoad, numbered_exe(2048 + 40), 1, false, {3}},
        {"the header only, 2047 bytes", kHeaderLoad, numbered_exe(2047), 0, false, {3}},
        {"the header only, no such file", kHeaderLoad, {}, 0, false, {}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            Disc d;
            if (!c.file.empty())
                d.files["cdrom:\\X.EXE;1"] = c.file;
            attach(m, d);
            L::write_text(m, kName, "cdrom:\\X.EXE;1");
            for (u32 i = 0; i < 64; i++)
                m.cpu.write8(kRecord + i, 0xEE);
            for (u32 i = 0; i < 64; i++)
                m.cpu.write8(kText + i, 0xEE);
            ASSERT_TRUE(m.call(c.routine, {kName, kRecord}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(d.closed, c.closed);
            for (u32 i = 0; i < 60; i += 4)
                EXPECT_EQ(m.read32(kRecord + i), c.v0 ? psx_load_le32(c.file.data() + 0x10 + i) : 0xEEEEEEEE)
                    << "record word " << i;
            EXPECT_EQ(m.read32(kRecord + 60), 0xEEEEEEEEu) << "60 bytes only";
            const u32 text_bytes = c.file.size() > 2048 ? static_cast<u32>(c.file.size()) - 2048 : 0;
            for (u32 i = 0; i < 64; i++)
                EXPECT_EQ(m.read8(kText + i), c.text && i < text_bytes ? c.file[2048 + i] : 0xEE) << "text " << i;
        });
    }
}

struct RefusedCase {
    const char* what;
    u32 text;
    bool read_fails;
    u32 v0;
    u32 size = 40;  // the header's text size; the file holds 40 bytes of text
    u32 sp = 0;     // the loader's stack; 0: the machine's, 0x801FFF00
};

// A text that does not lie wholly in user RAM between the kernel's low 64 KiB (in any segment) and the
// loader's own stack is not read, and a text read that fails leaves no program: all close the file and
// give 0, as a short header does. The stack bound keeps 4 KiB below the loader's sp for the read's frames.
TEST(ExecLoad, ATextOutsideUserRamOrAFailedTextReadIsRefused)
{
    const RefusedCase cases[] = {
        {"a text at 0x80000000", 0x80000000, false, 0},
        {"a text in the kernel's last page, uncached", 0xA000F000, false, 0},
        {"a text in the kernel's RAM through the user segment", 0x00008000, false, 0},
        {"a text just past the kernel", 0x80010000, false, 1},
        {"a text read that fails", kText, true, 0},
        {"a text in the ROM", 0xBFC00000, false, 0, 2048},
        {"a text in the scratchpad", 0x1F800000, false, 0, 2048},
        {"a text in the I/O ports", 0x1F801000, false, 0, 2048},
        {"a text past the end of RAM", 0x801F0000, false, 0, 0x20000},
        {"a text in RAM's mirror", 0x80200000, false, 0, 2048},
        {"a text whose size wraps past 4 GiB", 0x80010000, false, 0, 0xFFFFF000},
        {"a text ending into the loader's stack", 0x801FE000, false, 0, 0x1000},
        {"a text ending one word into where the loader's stack may reach", 0x801FD000, false, 0, 0x1EDC},
        {"a text ending just below it (the load's frame is at 0x801FFED8)", 0x801FD000, false, 1, 0x1ED8},
        {"a text above a loader's stack low in RAM", 0x80100000, false, 0, 2048, 0x80080000},
        {"a text below that stack", 0x80070000, false, 1, 2048, 0x80080000},
        {"the same stack through the uncached segment", 0x80100000, false, 0, 2048, 0xA0080000},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            Disc d;
            std::vector<u8> file = numbered_exe(2048 + 40);
            psx_store_le32(file.data() + 0x18, c.text);
            psx_store_le32(file.data() + 0x1C, c.size);
            d.files["cdrom:\\X.EXE;1"] = file;
            d.text_read_fails = c.read_fails;
            attach(m, d);
            L::write_text(m, kName, "cdrom:\\X.EXE;1");
            std::vector<u8> before(40);
            for (u32 i = 0; i < 40; i++)
                before[i] = m.read8(c.text + i);
            m.cpu.gpr[kSp] = c.sp;
            ASSERT_TRUE(m.call(kExecLoad, {kName, kRecord}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(d.closed, std::vector<u32>{3});
            for (u32 i = 0; i < 40; i++)
                EXPECT_EQ(m.read8(c.text + i), c.v0 ? file[2048 + i] : before[i]) << "text " << i;
        });
    }
}

// The descriptor given to the header read is read from; the header buffer keeps the 2048 bytes.
TEST(ExecLoad, TheHeaderReadTakesAnOpenDescriptor)
{
    expect_lockstep([](BiosMachine& m) {
        Disc d;
        d.files["x"] = numbered_exe(2048);
        attach(m, d);
        d.handles.push_back({"x", 0});  // descriptor 3, opened already
        ASSERT_TRUE(m.call(kHeaderRead, {3, kRecord}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(m.read32(0x8598 + 0x7FC), 0x5A0007FCu) << "the header buffer holds the header";
        EXPECT_EQ(m.read32(kRecord), 0x5A000010u);
        EXPECT_TRUE(d.closed.empty()) << "the caller closes";
    });
}

// A record for the start: entry, gp, bss, stack base and size.
void write_record(BiosMachine& m, u32 bss, u32 bss_size, u32 stack, u32 stack_size)
{
    const u32 words[][2] = {{0, kEntry}, {4, 0x80078000}, {24, bss}, {28, bss_size}, {32, stack}, {36, stack_size}};
    for (const auto& w : words)
        m.cpu.write32(kRecord + w[0], w[1]);
}

struct StartCase {
    const char* what;
    u32 bss_size, stack, stack_size;
    u32 cleared;  // bytes
    u32 sp;       // the program's
};

// The program, a row, gets a1 and a2 as a0 and a1, the record's gp and its stack; it changes sp, fp and gp
// and keeps s0, as a program must; the caller gets its registers back and v0 = 1.
TEST(ExecStart, TheBssTheStackAndTheReturnToTheCaller)
{
    const StartCase cases[] = {
        {"bss of 5 bytes", 5, 0, 0, 8, BiosMachine::kStack},
        {"no bss", 0, 0, 0, 0, BiosMachine::kStack},
        {"a negative bss size clears one word", 0x80000004, 0, 0, 4, BiosMachine::kStack},
        {"a stack of its own", 4, 0x801FFF00, 0x100, 4, 0x80200000},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            L::place(m);
            write_record(m, 0x80068000, c.bss_size, c.stack, c.stack_size);
            for (u32 i = 0; i < 16; i++)
                m.cpu.write8(0x80068000 + i, 0xEE);
            m.serve(kEntry, [](CPUState& cpu) {
                cpu.gpr[kSp] = 0x12340000;
                cpu.gpr[kFp] = 0x12350000;
                cpu.gpr[kGp] = 0x12360000;
                return 0x99u;
            });
            m.cpu.gpr[kS0] = 0x5050;
            m.cpu.gpr[kFp] = 0x6060;
            m.cpu.gpr[kGp] = 0x7070;
            ASSERT_TRUE(m.call(kExecStart, {kRecord, 0x11, 0x22}));
            ASSERT_EQ(m.calls(kEntry).size(), 1u);
            const RowCall& p = m.calls(kEntry)[0];
            EXPECT_EQ(p.gpr[kA0], 0x11u);
            EXPECT_EQ(p.gpr[kA1], 0x22u);
            EXPECT_EQ(p.gpr[kGp], 0x80078000u);
            EXPECT_EQ(p.gpr[kSp], c.sp);
            EXPECT_EQ(p.gpr[kFp], c.stack ? c.sp : 0x6060u) << "fp = sp with a stack of its own";
            EXPECT_EQ(p.gpr[kRa], 0xBFC06694u);
            for (u32 i = 0; i < 16; i++)
                EXPECT_EQ(m.read8(0x80068000 + i), i < c.cleared ? 0 : 0xEE) << "bss byte " << i;
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            EXPECT_EQ(m.cpu.gpr[kFp], 0x6060u);
            EXPECT_EQ(m.cpu.gpr[kGp], 0x7070u);
            EXPECT_EQ(m.cpu.gpr[kS0], 0x5050u);
            EXPECT_EQ(m.read32(kRecord + 40), BiosMachine::kStack) << "the caller's sp in the record";
        });
    }
}

// The boot's start lets interrupts in and closes them, turns the display on, then starts the program.
TEST(ExecStart, TheBootsStartTurnsTheDisplayOnFirst)
{
    expect_lockstep([](BiosMachine& m) {
        L::place(m);
        write_record(m, 0, 0, 0, 0);
        m.stand_in(kEntry);
        m.cpu.cop0[12] = 0x40000400;
        ASSERT_TRUE(m.call(kBootStart, {kRecord, 1, 0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        ASSERT_EQ(m.calls(kEntry).size(), 1u);
        EXPECT_EQ(m.calls(kEntry)[0].gpr[kA0], 1u);
        EXPECT_EQ(m.calls(kEntry)[0].sr & 1, 0u) << "interrupts closed again";
        bool display_on = false;
        for (size_t i = 0; i < m.calls(kEntry)[0].stores_before; i++)
            display_on |= m.stores()[i].address == 0x1F801814 && m.stores()[i].value == 0x03000000;
        EXPECT_TRUE(display_on) << "GP1 0x03000000 before the program";
    });
}

struct NameCase {
    const char* what;
    std::string name, opened;
};

TEST(LoadAndRun, TheNameTheTwoRunsAndTheHalt)
{
    const NameCase cases[] = {
        {"upper case after the device's colon, and a version", "cdrom:\\dir\\prog.exe", "cdrom:\\DIR\\PROG.EXE;1"},
        {"a version is kept", "cdrom:\\a.exe;2", "cdrom:\\A.EXE;2"},
        {"no colon: unchanged", "prog.exe", "prog.exe;1"},
        {"bytes past 'z' stay", "x:{z~", "x:{Z~;1"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            Disc d;
            std::vector<u8> program = exe(kEntry, kText, std::vector<u8>(8, 0x11));
            d.files[c.opened] = program;
            d.files["cdrom:\\PREV.EXE;1"] = program;
            attach(m, d);
            L::write_text(m, kName, c.name);
            L::write_text(m, 0, "cdrom:\\PREV.EXE;1");   // the name at guest address 0: the second run's
            m.cpu.write32(kRunRecord + 32, 0x801E0000);  // the stack its previous user left
            m.cpu.write32(kRunRecord + 36, 0x40);
            m.stand_in(kEntry);
            m.replace(kPrint, 0x55);
            m.cpu.gpr[kA0] = kName;
            m.cpu.gpr[kA1] = 0x801F0000;
            m.cpu.gpr[kA2] = 0x80;
            m.cpu.gpr[kSp] = BiosMachine::kStack;
            EXPECT_TRUE(m.run_for(kLoadAndRun, 60000)) << "it never returns";
            EXPECT_EQ(d.opened, (std::vector<std::string>{c.opened, "cdrom:\\PREV.EXE;1"}));
            ASSERT_EQ(m.calls(kEntry).size(), 2u);
            EXPECT_EQ(m.calls(kEntry)[0].gpr[kSp], 0x801F0080u) << "the first run on the given stack";
            EXPECT_EQ(m.calls(kEntry)[1].gpr[kSp], 0x801E0040u) << "the second on the one left before";
            EXPECT_EQ(m.read32(0x8554), 0x801E0000u);
            EXPECT_EQ(m.read32(0x8550), 0x40u);
            const std::vector<RowCall>& prints = m.calls(kPrint);
            ASSERT_EQ(prints.size(), 2u);
            EXPECT_EQ(text_at(m.cpu, prints[0].gpr[kA0]), "program returned %x\n");
            EXPECT_EQ(prints[0].gpr[kA1], 1u);
            EXPECT_EQ(text_at(m.cpu, prints[1].gpr[kA0]), "exec: halted\n");
        });
    }
}

// A first load that fails prints so, and the second print's value is the first print's result.
TEST(LoadAndRun, AFailedLoadIsPrintedAndTheSecondRunStillComes)
{
    expect_lockstep([](BiosMachine& m) {
        Disc d;
        attach(m, d);
        L::write_text(m, kName, "cdrom:\\NONE.EXE");
        m.cpu.write32(0, 0);
        m.replace(kPrint, 0x55);
        m.cpu.gpr[kA0] = kName;
        m.cpu.gpr[kSp] = BiosMachine::kStack;
        EXPECT_TRUE(m.run_for(kLoadAndRun, 60000));
        EXPECT_EQ(d.opened, (std::vector<std::string>{"cdrom:\\NONE.EXE;1", ""}));
        std::vector<std::string> texts;
        for (const RowCall& p : m.calls(kPrint))
            texts.push_back(text_at(m.cpu, p.gpr[kA0]));
        EXPECT_EQ(texts, (std::vector<std::string>{"cannot load\n", "program returned %x\n", "exec: halted\n"}));
        EXPECT_EQ(m.calls(kPrint)[1].gpr[kA1], 0x55u);
    });
}

}  // namespace KV_TEST_FILE

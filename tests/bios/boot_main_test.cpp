// The boot from its entry: POST 1 to 9, the kernel and its two set-ups, the shell, the start-up
// configuration from the disc (its settings, the boot line, the command line), the boot program's load
// and start, and the fatal stops with their codes. The file calls reach a disc of the test's own
// through rows in the kernel's B0 table; rows return at once for the file layer's start-up, the CD-ROM
// set-up, its events and the shell, so that these tests see the boot alone (the end-to-end test runs them).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "disc_rows.h"
#include "kernel_layout.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

using namespace disc_rows;
using L = KernelLayout;
constexpr u32 kBootEntry = 0xBFC07390, kStopLoop = 0xBFC08390, kPrint = 0xBFC04F64;
constexpr u32 kCdSetUp = 0xBFC02FB8, kCdEvents = 0xBFC02E70, kRestore = 0xBFC066EC, kFileStartUp = 0xBFC04080;
constexpr u32 kShell = 0x80030000, kShellRow = 0xBFC0A500;  // the shell's code is keyed by its ROM copy
constexpr u32 kPost = 0xBF802041;
constexpr u32 kThreads = 0xAE88, kEvents = 0xAE8C, kStackWord = 0xAE90, kBootPath = 0xADD8;
constexpr u32 kCommandLine = 0x180, kText = 0x8598, kRecord = 0x8D98;
constexpr u64 kBootBudget = 400000000;

// The shipped image with the kernel's B0 slots 0x32, 0x34 and 0x36 (open, read, close) leading to rows.
const BiosModule& boot_image()
{
    static const BiosModule s_module = [] {
        BiosModule m = shipped_bios();
        for (const auto& [slot, row] : Disc::kB0Rows)
            psx_store_le32(m.image.data() + 0x1E4D4 + kernel::B0_TABLE + 4 * slot - kernel::KERNEL_START, row);
        return m;
    }();
    return s_module;
}

// Where a test makes the kernel restore the boot's jump buffer (as the file layer's abort does), and
// with which value: the row hands over to the restore with a0 = the buffer, once.
struct Restore {
    enum Where { Nowhere, CdSetUp, DrivePrint } where = Nowhere;
    u32 value = 1;
};

constexpr u32 kEntry = 0x80010000, kGpValue = 0x80018000;

struct Print {
    std::string format, text;  // text: a1's when the format has a %s
    u32 a1, a2, a3;
};

struct Boot {
    Disc disc;
    std::vector<Print> prints;
    Restore restore;
    u32 stack = 0x80028000;  // low, so that the clearing of user RAM stays short
    bool restored = false;
    bool shell_bytes_equal = false;  // at the shell's entry, 0x80030000 holds the ROM's 81,220 bytes

    void hand_to_restore(CPUState& cpu)
    {
        restored = true;
        cpu.gpr[kA0] = 0xAE58;
        cpu.gpr[kA1] = restore.value;
        cpu.gpr[kRa] = kRestore;
    }
    void attach(BiosMachine& m)
    {
        disc.attach(m);
        m.replace(kCdSetUp, [this](CPUState& cpu) {
            if (restore.where == Restore::CdSetUp && !restored)
                hand_to_restore(cpu);
            return 0u;
        });
        m.replace(kPrint, [this](CPUState& cpu) {
            const std::string f = text_at(cpu, cpu.gpr[kA0]);
            prints.push_back({f, f.find("%s") != std::string::npos ? text_at(cpu, cpu.gpr[kA1]) : "", cpu.gpr[kA1],
                              cpu.gpr[kA2], cpu.gpr[kA3]});
            if (f == "disc drive ready\n" && restore.where == Restore::DrivePrint && !restored)
                hand_to_restore(cpu);
            return 0u;
        });
        m.replace(kShellRow, [this](CPUState&) {
            shell_bytes_equal = std::memcmp(ram + 0x30000, boot_image().image.data() + 0xA500, 81220) == 0;
            return 0u;
        });
        m.replace(kFileStartUp);
        m.replace(kCdEvents);
        m.stop_at(kStopLoop);
        m.stand_in(kEntry);
    }
    // Boots; the run ends in the stop loop of a fatal stop.
    void run(BiosMachine& m)
    {
        m.cpu.gpr[kSp] = stack;
        EXPECT_FALSE(m.call(kBootEntry, {}, kBootBudget)) << "the boot does not return";
        EXPECT_EQ(m.calls(kStopLoop).size(), 1u) << "the boot ends in a fatal stop";
    }
    // The code of the fatal stop: A0 0xA1's, printed with the boot's class.
    u32 fatal_code() const
    {
        for (const Print& p : prints)
            if (p.format == "system error %c %x\n" && p.a1 == 'B')
                return p.a2;
        return 0;
    }
    std::vector<std::string> formats() const
    {
        std::vector<std::string> out;
        for (const Print& p : prints)
            out.push_back(p.format);
        return out;
    }
    const Print* print(const std::string& format) const
    {
        for (const Print& p : prints)
            if (p.format == format)
                return &p;
        return nullptr;
    }
};

std::vector<u32> post_codes(const BiosMachine& m)
{
    std::vector<u32> out;
    for (const StoreRecord& s : m.stores())
        if (s.address == kPost)
            out.push_back(s.value);
    return out;
}

// Whether the run stored the value at the address, from its store `from` on.
bool stored(const BiosMachine& m, u32 address, u32 value, u8 size, size_t from = 0)
{
    for (size_t i = from; i < m.stores().size(); i++) {
        const StoreRecord& r = m.stores()[i];
        if ((r.address & 0x1FFFFFFF) == address && r.value == value && r.size == size)
            return true;
    }
    return false;
}

const std::vector<u32> kAllStages = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0F};

TEST(BootMain, WithoutItsFileTheDefaultsTheShellAndTheDefaultProgramApply)
{
    Boot b;
    b.stack = BiosMachine::kStack;
    BiosMachine m(boot_image());
    b.attach(m);
    std::memset(ram + 0x10000, 0x5A, 0x1F0000);  // all of user RAM up to the stack
    m.cpu.write32(kCommandLine, 0x41414141);
    b.run(m);
    EXPECT_EQ(post_codes(m), kAllStages);
    EXPECT_EQ(b.disc.opened, (std::vector<std::string>{"cdrom:\\SYSTEM.CNF;1", "cdrom:\\PSX.EXE;1"}));
    EXPECT_EQ(b.fatal_code(), 0x38Au) << "the default program is not on the disc";

    ASSERT_EQ(m.calls(kShellRow).size(), 1u);
    EXPECT_TRUE(b.shell_bytes_equal) << "the shell's 81,220 bytes at 0x80030000 are the ROM's";
    EXPECT_EQ(m.calls(kShellRow)[0].gpr[kA0], 7u);
    EXPECT_EQ(m.calls(kShellRow)[0].gpr[kRa], 0xBFC06EA8u);
    EXPECT_EQ(m.calls(kFileStartUp)[0].gpr[kA0], 0u) << "the word at 0x4C68";

    EXPECT_EQ(m.read32(kThreads), 4u);
    EXPECT_EQ(m.read32(kEvents), 16u);
    EXPECT_EQ(m.read32(kStackWord), 0x801FFF00u);
    EXPECT_EQ(m.read32(kernel::DIR_THREADS_SIZE), 4u * 192) << "both set-ups sized by the defaults";
    EXPECT_EQ(m.read32(kernel::DIR_EVENTS_SIZE), 16u * 28);
    EXPECT_EQ(text_at(m.cpu, kBootPath), "cdrom:\\PSX.EXE;1");
    EXPECT_EQ(m.read32(kCommandLine), 0u) << "no command line";
    ASSERT_NE(b.print("VideDOZU boot ROM, build %s\n"), nullptr);
    EXPECT_EQ(b.print("VideDOZU boot ROM, build %s\n")->text, "kv 1.00");
    ASSERT_NE(b.print("loading %s\n"), nullptr);
    EXPECT_EQ(b.print("loading %s\n")->text, "cdrom:\\PSX.EXE;1");

    const u32 frame = (BiosMachine::kStack - 0xB8 - 0x70) & 0x1FFFFF;  // the boot's, below the entry's
    u32 nonzero = 0;
    for (u32 a = 0x10000; a < frame - 0x100; a++)  // the calls after the clearing use the stack below it
        nonzero += ram[a] != 0;
    EXPECT_EQ(nonzero, 0u) << "user RAM from 0x10000 up to the boot's frame is cleared before the load";
    EXPECT_EQ(text_at(m.cpu, 0x80000000 + frame + 0x10), "kv 1.00") << "the frame is not";
    EXPECT_EQ(text_at(m.cpu, BiosMachine::kStack - 0xB8 + 0x10), "cdrom:\\SYSTEM.CNF;1") << "nor the entry's texts";
}

// The disc's configuration and program: the settings size the second set-up, the program is loaded
// and started on the configured stack, and its return ends in the fatal stop 0x38C.
TEST(BootMain, TheDiscsConfigurationSizesTheKernelAndItsProgramRunsOnTheConfiguredStack)
{
    Boot b;
    std::vector<u8> text(0x20, 0xFF);
    std::vector<u8> program = exe(kEntry, kEntry, text, kEntry + 0x10, 8);
    psx_store_le32(program.data() + 0x14, kGpValue);
    psx_store_le32(program.data() + 0x30, 0x80070000);  // the header's stack base: the configuration's wins
    b.disc.files["cdrom:\\SYSTEM.CNF;1"] =
        bytes_of("BOOT = cdrom:\\TEST.EXE;1\r\nTCB = 2\r\nEVENT = 8\r\nSTACK = 801F0000\r\n");
    b.disc.files["cdrom:\\TEST.EXE;1"] = program;
    BiosMachine m(boot_image());
    b.attach(m);
    b.run(m);
    EXPECT_EQ(post_codes(m), kAllStages);
    EXPECT_EQ(b.disc.opened, (std::vector<std::string>{"cdrom:\\SYSTEM.CNF;1", "cdrom:\\TEST.EXE;1"}));
    EXPECT_EQ(b.disc.closed, (std::vector<u32>{3, 4})) << "the configuration file, then the program";
    EXPECT_EQ(m.read32(kThreads), 2u);
    EXPECT_EQ(m.read32(kEvents), 8u);
    EXPECT_EQ(m.read32(kStackWord), 0x801F0000u);
    EXPECT_EQ(m.read32(kernel::DIR_THREADS_SIZE), 2u * 192) << "the second set-up as configured";
    EXPECT_EQ(m.read32(kernel::DIR_EVENTS_SIZE), 8u * 28);
    EXPECT_EQ(text_at(m.cpu, kBootPath), "cdrom:\\TEST.EXE;1");

    ASSERT_EQ(m.calls(kEntry).size(), 1u);
    const RowCall& start = m.calls(kEntry)[0];
    EXPECT_EQ(start.gpr[kSp], 0x801F0000u) << "sp = STACK";
    EXPECT_EQ(start.gpr[kFp], 0x801F0000u);
    EXPECT_EQ(start.gpr[kGp], kGpValue);
    EXPECT_EQ(start.gpr[kA0], 1u);
    EXPECT_EQ(start.gpr[kA1], 0u);
    EXPECT_EQ(start.gpr[kRa], 0xBFC06694u);
    for (u32 i = 0; i < 0x20; i++)
        EXPECT_EQ(m.read8(kEntry + i), i >= 0x10 && i < 0x18 ? 0 : 0xFF) << "text loaded, its bss cleared: " << i;
    EXPECT_EQ(m.read32(kRecord + 32), 0x801F0000u) << "the record's stack base";
    EXPECT_EQ(m.read32(kRecord + 36), 0u);

    const std::vector<std::string> expected = {"VideDOZU boot ROM, build %s\n",
                                               "kernel set-up\n",
                                               "disc drive ready\n",
                                               "reading %s\n",
                                               "%s = %x\n",
                                               "%s = %x\n",
                                               "%s = %x\n",
                                               "BOOT = %s\n",
                                               "command %s\n",
                                               "kernel set-up\n",
                                               "loading %s\n",
                                               "entry %08x text %08x size %x\n",
                                               "starting %08x, stack %08x\n",
                                               "stack base %08x size %x\n",
                                               "program ended\n",
                                               "system error %c %x\n"};
    std::vector<std::string> boot_prints;
    for (const std::string& f : b.formats())
        if (std::find(expected.begin(), expected.end(), f) != expected.end())
            boot_prints.push_back(f);
    EXPECT_EQ(boot_prints, expected);
    EXPECT_EQ(b.print("reading %s\n")->text, "cdrom:\\SYSTEM.CNF;1");
    EXPECT_EQ(b.print("BOOT = %s\n")->text, "cdrom:\\TEST.EXE;1");
    EXPECT_EQ(b.print("command %s\n")->text, "");
    const Print* loaded = b.print("entry %08x text %08x size %x\n");
    EXPECT_EQ((std::vector<u32>{loaded->a1, loaded->a2, loaded->a3}), (std::vector<u32>{kEntry, kEntry, 0x20}));
    EXPECT_EQ(b.fatal_code(), 0x38Cu) << "the program returned";
}

struct Failure {
    const char* what;
    std::vector<u8> program;  // TEST.EXE, none when empty
    Restore restore;
    u32 code;
};

TEST(BootMain, EachFailureEndsInTheFatalStopWithItsCode)
{
    const std::vector<u8> good = exe(kEntry, kEntry, std::vector<u8>(16));
    const Failure cases[] = {
        {"the program is missing", {}, {}, 0x38A},
        {"its header is 2047 bytes", std::vector<u8>(good.begin(), good.begin() + 2047), {}, 0x38A},
        {"a restore during the CD-ROM set-up", good, {Restore::CdSetUp, 1}, 0x385},
        {"a restore during the drive's message", good, {Restore::DrivePrint, 1}, 0x399},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.what);
        Boot b;
        b.restore = c.restore;
        b.disc.files["cdrom:\\SYSTEM.CNF;1"] = bytes_of("BOOT=cdrom:\\TEST.EXE;1\n");
        if (!c.program.empty())
            b.disc.files["cdrom:\\TEST.EXE;1"] = c.program;
        BiosMachine m(boot_image());
        b.attach(m);
        b.run(m);
        EXPECT_EQ(post_codes(m).back(), 0x0Fu);
        EXPECT_EQ(b.fatal_code(), c.code);
        EXPECT_TRUE(m.calls(kEntry).empty()) << "the program never starts";
    }
}

TEST(BootMain, ARestoreWith0RunsTheStepsAfterItsSavePointAgain)
{
    Boot b;
    b.restore = {Restore::CdSetUp, 0};
    BiosMachine m(boot_image());
    b.attach(m);
    b.run(m);
    EXPECT_EQ(m.calls(kShellRow).size(), 2u) << "the shell runs a second time";
    EXPECT_EQ(m.calls(kCdSetUp).size(), 2u);
    EXPECT_EQ(post_codes(m), (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8, 7, 8, 9, 0x0F}));
    EXPECT_EQ(b.fatal_code(), 0x38Au);
}

// One configuration file's outcome: the boot path, the command line and the three settings.
struct Config {
    const char* what;
    std::string text;
    std::string path, command;
    u32 threads, events, stack;
};

TEST(BootMain, TheConfigurationFilesBootLineCommandLineAndSettings)
{
    const std::string long_command(200, 'c'), long_path(200, 'p');
    const std::string full = std::string("TCB=3\n") + std::string(2048 - 6, ' ');  // 2048 bytes in all
    constexpr u32 kStack = 0x801FFF00;  // with 4 threads and 16 events, what a setting left out keeps
    const Config cases[] = {
        {"CR LF", "BOOT = cdrom:\\A.EXE;1\r\nTCB = 4\r\n", "cdrom:\\A.EXE;1", "", 4, 16, kStack},
        {"a command line of two words", "BOOT = cdrom:\\A.EXE;1 one two\r\n", "cdrom:\\A.EXE;1", "one two", 4, 16,
         kStack},
        {"a tab before the command line", "BOOT=cdrom:\\A.EXE;1\t two\n", "cdrom:\\A.EXE;1", " two", 4, 16, kStack},
        {"a tab and a negative byte inside the command line are kept", "BOOT = x a\tb\x80z\r\n", "x", "a\tb\x80z", 4,
         16, kStack},
        {"the value on the line after '='", "BOOT =\r\n  cdrom:\\A.EXE;1\r\n", "cdrom:\\A.EXE;1", "", 4, 16, kStack},
        {"an indented key is passed over", " BOOT = cdrom:\\B.EXE;1\nBOOT = cdrom:\\A.EXE;1\n", "cdrom:\\A.EXE;1", "",
         4, 16, kStack},
        {"no boot line", "TCB = 4\nEVENT = 10\nSTACK = 801FFF00\n", "", "", 4, 0x10, 0x801FFF00},
        {"only the thread count", "TCB=6", "", "", 6, 16, kStack},
        {"a 200-character command line is cut to 127", "BOOT = x " + long_command, "x", long_command.substr(0, 127), 4,
         16, kStack},
        {"a 200-character path is cut to 127", "BOOT = " + long_path + "\n", long_path.substr(0, 127), "", 4, 16,
         kStack},
        {"the key followed by another letter", "BOOTX = cdrom:\\A.EXE;1\n", "", "", 4, 16, kStack},
        {"the text ends after the key", std::string("BOOT\0 = cdrom:\\A.EXE;1\n", 24), "", "", 4, 16, kStack},
        {"the text ends before '='", std::string("BOOT \0= cdrom:\\A.EXE;1\n", 24), "", "", 4, 16, kStack},
        {"a file of 2048 bytes", full, "", "", 3, 16, kStack},
    };
    for (const Config& c : cases) {
        SCOPED_TRACE(c.what);
        Boot b;
        b.disc.files["cdrom:\\SYSTEM.CNF;1"] = bytes_of(c.text);
        BiosMachine m(boot_image());
        b.attach(m);
        b.run(m);
        EXPECT_EQ(text_at(m.cpu, kBootPath), c.path);
        EXPECT_EQ(text_at(m.cpu, kCommandLine), c.command);
        EXPECT_EQ((std::vector<u32>{m.read32(kThreads), m.read32(kEvents), m.read32(kStackWord)}),
                  (std::vector<u32>{c.threads, c.events, c.stack}));
        EXPECT_EQ(b.fatal_code(), 0x38Au) << "no program on this disc";
        if (c.path.size() == 127) {
            EXPECT_EQ(m.read32(0xAE58), 0xBFC0706Cu) << "the jump buffer after the path keeps its ra";
        }
        if (c.text.size() == 2048) {
            EXPECT_TRUE(stored(m, kText + 2048, 0, 1)) << "the text's end at 0x8D98";
        }
    }
}

// An empty file and a read that fails (its count negative) leave the defaults: the file stays open and
// the command line's word is not cleared.
TEST(BootMain, AnEmptyOrFailedReadLeavesTheDefaultsAndTheFileOpen)
{
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the read fails" : "the file is empty");
        Boot b;
        b.disc.files["cdrom:\\SYSTEM.CNF;1"] = fails ? bytes_of("BOOT = cdrom:\\A.EXE;1\n") : std::vector<u8>();
        b.disc.read_fails = fails;
        BiosMachine m(boot_image());
        b.attach(m);
        m.cpu.write32(kCommandLine, 0x4B454550);
        b.run(m);
        EXPECT_EQ((std::vector<u32>{m.read32(kThreads), m.read32(kEvents), m.read32(kStackWord)}),
                  (std::vector<u32>{4, 16, 0x801FFF00}));
        EXPECT_EQ(text_at(m.cpu, kBootPath), "cdrom:\\PSX.EXE;1");
        EXPECT_TRUE(b.disc.closed.empty());
        EXPECT_EQ(m.read32(kCommandLine), 0x4B454550u);
        ASSERT_EQ(m.calls(Disc::kRead).size(), 1u);
        EXPECT_FALSE(stored(m, kText - 1, 0, 1, m.calls(Disc::kRead)[0].stores_before))
            << "no terminator before the text";
        EXPECT_EQ(b.fatal_code(), 0x38Au);
    }
}

TEST(BootMain, ABootAgreesWithTheInterpreter)
{
    expect_lockstep(
        [](BiosMachine& m) {
            Boot b;
            b.disc.files["cdrom:\\SYSTEM.CNF;1"] = bytes_of("BOOT = cdrom:\\TEST.EXE;1 go\r\nTCB = 2\r\nEVENT = 8\r\n");
            b.disc.files["cdrom:\\TEST.EXE;1"] = exe(kEntry, kEntry, std::vector<u8>(0x20, 0xFF), kEntry + 0x10, 5);
            b.attach(m);
            b.run(m);
            EXPECT_EQ(b.fatal_code(), 0x38Cu);
        },
        boot_image());
}

}  // namespace KV_TEST_FILE

// Every routine of the kernel's file layer in lockstep with the interpreter, on devices whose routines
// are recording rows and with rows for the services the layer calls: start-up by mode, adding and
// removing devices, the prefix parser, open, read and write on a direct, a transfer and a block
// device, seek, the flag query, close, the byte output, the restart and the abort path.
#include <gtest/gtest.h>

#include <string>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kStartup = 0xBFC04080, kWordGet = 0xBFC0414C, kWordSet = 0xBFC0415C, kList = 0xBFC04168;
constexpr u32 kLookup = 0xBFC041D0, kRemove = 0xBFC04270, kHandle = 0xBFC04304, kAllocate = 0xBFC04374;
constexpr u32 kParse = 0xBFC043D0, kScan = 0xBFC044D0, kRestart = 0xBFC04538, kFlagQuery = 0xBFC0459C;
constexpr u32 kAdd = 0xBFC045E0, kByteOutput = 0xBFC04668, kOpen = 0xBFC046C0, kSeek = 0xBFC04790;
constexpr u32 kRead = 0xBFC04840, kWrite = 0xBFC04974, kClose = 0xBFC04AA8, kReopen = 0xBFC04B2C;
constexpr u32 kSetup = 0xBFC04B84;
constexpr u32 kDevices = 0x5F18, kFiles = 0x6238;

// Rows: the print's stub, the services of later issues, and the test device's routines.
constexpr u32 kPrint = 0xBFC06990, kResume = 0xBFC066EC;
constexpr u32 kCompare = 0xBFC7F000, kCopy = 0xBFC7F010, kFlush = 0xBFC7F020, kA96 = 0xBFC7F030;
constexpr u32 kA97 = 0xBFC7F040, kA98 = 0xBFC7F050, kA99 = 0xBFC7F060, kA3A = 0xBFC7F070;
constexpr u32 kPutc = 0xBFC7F080;
constexpr u32 kDevInit = 0xBFC7F100, kDevOpen = 0xBFC7F110, kDevTransfer = 0xBFC7F120;
constexpr u32 kDevClose = 0xBFC7F130, kDevRead = 0xBFC7F140, kDevWrite = 0xBFC7F150, kDevRemove = 0xBFC7F160;
constexpr u32 kDevIoctl = 0xBFC7F170;

constexpr u32 kTexts = 0x80100000, kBuffer = 0x80101000, kWords = 0x80102000;

struct Layer {
    BiosMachine& m;
    u32 next_text = kTexts;

    // `compare` is what the text comparison answers: 0 makes every name match the first device.
    Layer(BiosMachine& machine, u32 compare) : m(machine)
    {
        KernelLayout::place(m);
        KernelLayout::place_a0_table(m);
        const u32 a0_rows[][2] = {{0x17, kCompare}, {0x2A, kCopy}, {0x44, kFlush}, {0x96, kA96},
                                  {0x97, kA97},     {0x98, kA98},  {0x99, kA99},   {0x3A, kA3A}};
        for (const auto& r : a0_rows)
            m.cpu.write32(kernel::A0_TABLE + 4 * r[0], r[1]);
        m.cpu.write32(kernel::B0_TABLE + 4 * 0x3D, kPutc);
        m.stand_in(kCompare, compare);
        for (u32 row :
             {kCopy, kFlush, kA96, kA97, kA98, kA99, kA3A, kPutc, kDevInit, kDevOpen, kDevClose, kDevIoctl, kDevRemove})
            m.stand_in(row);
        m.replace(kPrint);  // the messages are seen at the print's stub
        m.stand_in(kDevTransfer, 16);
        m.stand_in(kDevRead, 5);
        m.stand_in(kDevWrite, 6);
        m.stop_at(kResume);
    }
    u32 text(const std::string& s)
    {
        const u32 a = next_text;
        next_text = KernelLayout::write_text(m, a, s);
        return a;
    }
    // A device record in a slot, its routines the rows.
    void device(u32 slot, u32 name, u32 flags, u32 block = 0)
    {
        const u32 d = kDevices + 80 * slot;
        const u32 words[20] = {name,      flags,     block,    name,      kDevInit,   kDevOpen, kDevTransfer,
                               kDevClose, kDevIoctl, kDevRead, kDevWrite, 0,          0,        0,
                               0,         0,         0,        0,         kDevRemove, 0};
        for (u32 i = 0; i < 20; i++)
            m.cpu.write32(d + 4 * i, words[i]);
    }
    void call(u32 routine, std::initializer_list<u32> args = {})
    {
        EXPECT_TRUE(m.call(routine, args)) << std::hex << routine;
    }
    void start(u32 mode)
    {
        m.cpu.gpr[kT1] = 0x12;
        EXPECT_TRUE(m.call(kernel::C0_VECTOR, {mode}));
    }
};

TEST(FileLayerLockstep, StartUpByModeAndTheStandardStreams)
{
    for (u32 mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        expect_lockstep([mode](BiosMachine& m) {
            Layer l(m, 0);
            l.device(3, l.text("tty"), 0);
            l.start(mode);
            l.call(kSetup, {mode});
            l.call(kReopen);
            l.call(kWordSet, {0x1234});
            l.call(kWordGet);
            EXPECT_EQ(m.cpu.gpr[kV0], 0x1234u);
        });
    }
}

// Open, read, write, seek, the scan, the flag query, the handle lookup, the allocator, close and the
// byte output on one device of each kind.
TEST(FileLayerLockstep, TheFileOperationsOnEachKindOfDevice)
{
    const struct {
        const char* what;
        u32 flags, block;
    } cases[] = {{"direct", 0x12, 0}, {"transfer", 0, 0}, {"block", 4, 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c](BiosMachine& m) {
            Layer l(m, 0);
            l.start(1);
            l.device(0, l.text("dev"), c.flags, c.block);
            m.cpu.write32(kDevices + 80 + 0x10, kDevInit);  // what the copy would have put in slot 1
            l.call(kAdd, {l.text("descriptor")});
            l.call(kOpen, {l.text("dev:x"), 1});
            l.call(kOpen, {l.text("  dev7:y"), 0x1001});
            l.call(kOpen, {l.text("dev"), 0});
            l.call(kRead, {0, kBuffer, 4096});
            l.call(kWrite, {0, kBuffer, 100});
            l.call(kRead, {0, kBuffer, 0});
            for (u32 whence : {0u, 1u, 2u, 3u})
                l.call(kSeek, {0, 0xFFFFFFF0, whence});
            l.call(kRead, {0, kBuffer, 4096});
            l.call(kWrite, {16, kBuffer, 1});
            l.call(kScan);
            for (u32 h : {0u, 5u, 16u})
                l.call(kFlagQuery, {h});
            for (u32 h : {0u, 15u, 16u, 0xFFFFFFFFu})
                l.call(kHandle, {h});
            l.call(kAllocate);
            l.call(kClose, {0});
            l.call(kClose, {0});
            l.call(kByteOutput, {l.text("a\x80z"), 3});
        });
    }
}

TEST(FileLayerLockstep, RemovalAndTheRestart)
{
    expect_lockstep([](BiosMachine& m) {
        Layer l(m, 0);
        l.start(0);
        l.device(0, l.text("dev"), 0);
        l.call(kOpen, {l.text("dev:x"), 1});
        l.call(kOpen, {l.text("dev:x"), 2});
        l.call(kRemove, {l.text("dev")});
        l.device(0, l.text("dev"), 0);
        l.call(kRestart, {0x77});
    });
}

// The text comparison answering 0 finds every name in the first device; answering 1 finds none.
TEST(FileLayerLockstep, ThePrefixParserAndTheLookup)
{
    for (u32 compare : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "the comparison answers " << compare);
        expect_lockstep([compare](BiosMachine& m) {
            Layer l(m, compare);
            l.start(1);
            l.device(0, l.text("dev"), 0);
            l.device(2, l.text("two"), 0);
            for (const char* path : {"dev:a", "  dev:a", "\tdev", "ab1c2:", "dev123456789:", ":", "dev",
                                     "0123456789012345678901234567890:", "01234567890123456789012345678901:"})
                l.call(kParse, {l.text(path), kWords, kWords + 4});
            l.call(kLookup, {l.text("two")});
            l.call(kList);
            l.call(kRemove, {l.text("two")});
            l.call(kOpen, {l.text("two:"), 1});
        });
    }
}

TEST(FileLayerLockstep, AFullFileTableTakesTheAbortPath)
{
    expect_lockstep([](BiosMachine& m) {
        Layer l(m, 0);
        l.start(1);
        for (u32 h = 0; h < 16; h++)
            m.cpu.write32(kFiles + 44 * h, 1);
        EXPECT_FALSE(m.call(kOpen, {l.text("dev:"), 1})) << "stopped where the context is resumed";
        ASSERT_EQ(m.calls(kResume).size(), 1u);
    });
}

}  // namespace KV_TEST_FILE

// Character I/O on the kernel's descriptors, open on a test device with direct read and write routines:
// the device hands out the bytes a test queues and records every write with its descriptor.
// The console writer's tab stops and line feeds, the line reader's editing keys and echo, the text
// writer and the formatted print's argument array, compiled and interpreted alike.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kDeviceRead = 0xBFC7E800, kDeviceWrite = 0xBFC7E810;  // rows of the test device
constexpr u32 kDevices = 0x5F18, kFiles = 0x6238, kFileSize = 44;
constexpr u32 kReadChar = 0xBFC04CBC, kWriteChar = 0xBFC04CF0, kPut = 0xBFC04D1C, kGet = 0xBFC04DA0;
constexpr u32 kReadLine = 0xBFC04DCC, kWriteText = 0xBFC04F1C, kPrint = 0xBFC04F64;
constexpr u32 kFormat = 0x80122000;
constexpr u32 kColumn = 0x64F8, kLine = 0x80120000, kText = 0x80121000;

// The device behind the descriptors. A read of an empty queue moves nothing and returns `empty`.
struct TestDevice {
    std::deque<int> input;
    std::vector<std::pair<u32, u8>> written;  // descriptor, byte
    u32 empty = 0;

    // The device in the first slot of the device table, direct (flag 0x10), and every descriptor open
    // on it.
    void attach(BiosMachine& m)
    {
        m.cpu.write32(kDevices + 0x04, 0x10);
        m.cpu.write32(kDevices + 0x24, kDeviceRead);
        m.cpu.write32(kDevices + 0x28, kDeviceWrite);
        for (u32 fd = 0; fd < 16; fd++) {
            const u32 record = kFiles + kFileSize * fd;
            m.cpu.write32(record + 0x00, fd == 0 ? 1 : 2);  // 0 read, the others write
            m.cpu.write32(record + 0x14, 0x10);
            m.cpu.write32(record + 0x1C, kDevices);
            m.cpu.write32(record + 0x28, fd);
        }
        m.serve(kDeviceRead, [this](CPUState& cpu) -> u32 {
            EXPECT_EQ(cpu.gpr[kA2], 1u) << "one byte at a time";
            if (input.empty())
                return empty;
            cpu.write8(cpu.gpr[kA1], static_cast<u8>(input.front()));
            input.pop_front();
            return 1;
        });
        m.serve(kDeviceWrite, [this](CPUState& cpu) -> u32 {
            EXPECT_EQ(cpu.gpr[kA2], 1u) << "one byte at a time";
            written.push_back({(cpu.gpr[kA0] - kFiles) / kFileSize, cpu.read8(cpu.gpr[kA1])});
            return 1;
        });
    }
    std::string console() const
    {
        std::string s;
        for (const auto& [fd, byte] : written) {
            EXPECT_EQ(fd, 1u) << "the console writes to descriptor 1";
            s.push_back(static_cast<char>(byte));
        }
        return s;
    }
};

TEST(ConsoleIo, TheConsoleWriterKeepsTabStopsAndEndsALineWithACarriageReturn)
{
    struct Case {
        u32 column, character;
        std::string out;
        u32 column_after, v0;
    } const cases[] = {
        {3, '\t', std::string(5, ' '), 8, 0},
        {8, '\t', std::string(8, ' '), 16, 0},
        {5, '\n', "\r", 0, 1},
        {5, '\r', "\r", 6, 1},
        {5, 'x', "x", 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        SCOPED_TRACE(c.character);
        expect_lockstep([&c](BiosMachine& m) {
            TestDevice device;
            device.attach(m);
            m.cpu.write32(kColumn, c.column);
            ASSERT_TRUE(m.call(kPut, {c.character}));
            EXPECT_EQ(device.console(), c.out);
            EXPECT_EQ(m.read32(kColumn), c.column_after);
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

TEST(ConsoleIo, TheLineReaderEditsStoresAndEchoesTheLine)
{
    const std::string full(126, 'q');
    struct Case {
        const char* what;
        std::vector<int> input;
        std::string stored;  // the line, its terminator not included
        std::string echo;
    } const cases[] = {
        {"a backspace erases", {'a', 'b', 8, 'c', 13}, "ac", std::string("ab\b \bc\r")},
        {"a delete erases too", {'a', 127, 10}, "", std::string("a\b \b\r")},
        {"a backspace on an empty line rings", {8, 'z', 13}, "z", "\az\r"},
        {"a delete on an empty line is a character", {127, 13}, "\x7f", "\x7f\r"},
        {"22 takes the next character as it is", {22, 3, 13}, "\x03", "\x03\r"},
        {"a tab is a space", {'\t', 13}, " ", " \r"},
        {"other control characters ring", {1, 'k', 13}, "k", "\ak\r"},
        {"a 126th character rings", {}, std::string(125, 'q'), std::string(125, 'q') + "\a\r"},
        {"the bit 7 of a byte read is dropped", {0xE1, 13}, "a", "a\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_lockstep([&c, &full](BiosMachine& m) {
            TestDevice device;
            device.attach(m);
            device.input.assign(c.input.begin(), c.input.end());
            if (c.input.empty()) {
                device.input.assign(full.begin(), full.end());
                device.input.push_back(13);
            }
            m.cpu.write32(kColumn, 40);
            for (u32 i = 0; i < 130; i++)
                m.cpu.write8(kLine + i, 0xEE);
            ASSERT_TRUE(m.call(kReadLine, {kLine}));
            EXPECT_EQ(m.cpu.gpr[kV0], kLine);
            std::string stored;
            for (u32 i = 0; i < 130 && m.read8(kLine + i) != 0; i++)
                stored.push_back(static_cast<char>(m.read8(kLine + i)));
            EXPECT_EQ(stored, c.stored);
            EXPECT_EQ(device.console(), c.echo);
            EXPECT_EQ(m.read32(kColumn), 0u) << "a line ends at column 0";
            EXPECT_TRUE(device.input.empty());
        });
    }
}

TEST(ConsoleIo, OneCharacterReadsAndWritesGoThroughTheDescriptorsAndReportTheirResults)
{
    expect_lockstep([](BiosMachine& m) {
        TestDevice device;
        device.attach(m);
        device.input = {0x80, 'A'};
        ASSERT_TRUE(m.call(kReadChar, {0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFF80u) << "sign-extended";
        ASSERT_TRUE(m.call(kGet));
        EXPECT_EQ(m.cpu.gpr[kV0], u32('A'));
        ASSERT_TRUE(m.call(kReadChar, {0}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFFFFu) << "nothing read";
        ASSERT_TRUE(m.call(kWriteChar, {0x141, 7}));
        ASSERT_EQ(device.written.size(), 1u);
        EXPECT_EQ(device.written[0], (std::pair<u32, u8>{7, 0x41}));
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
    });
    // A failed console read returns whatever byte its frame held: here the one a write left there.
    expect_lockstep([](BiosMachine& m) {
        TestDevice device;
        device.attach(m);
        device.empty = 0xFFFFFFFFu;
        ASSERT_TRUE(m.call(kWriteChar, {0xC5, 1}));
        ASSERT_TRUE(m.call(kGet));
        EXPECT_EQ(m.cpu.gpr[kV0], 0x45u) << "the stale frame byte, & 0x7F";
    });
}

TEST(ConsoleIo, TheTextWriterWritesUpToTheTerminatorOrTheImagesTextForNull)
{
    expect_lockstep([](BiosMachine& m) {
        TestDevice device;
        device.attach(m);
        const char text[] = "ab\tc\n";
        for (u32 i = 0; i < sizeof text; i++)
            m.cpu.write8(kText + i, static_cast<u8>(text[i]));
        ASSERT_TRUE(m.call(kWriteText, {kText}));
        EXPECT_EQ(device.console(), "ab      c\r");
        device.written.clear();
        m.cpu.gpr[kV0] = 0x1234;
        m.cpu.write8(kText, 0);
        ASSERT_TRUE(m.call(kWriteText, {kText}));
        EXPECT_TRUE(device.written.empty());
        EXPECT_EQ(m.cpu.gpr[kV0], 0x1234u) << "v0 is left for an empty text";
        ASSERT_TRUE(m.call(kWriteText, {0}));
        std::string image_text;
        for (u32 a = 0xBFC097AC; m.read8(a) != 0; a++)
            image_text.push_back(static_cast<char>(m.read8(a)));
        EXPECT_FALSE(image_text.empty());
        EXPECT_EQ(device.console(), image_text);
    });
}

// The formatted print hands the formatting engine the run writer, a zero context word, the format and
// the arguments as one array from the caller's sp + 4, the caller's own stack words following; the run
// writer hands each character to B0 0x3D, and the count comes back.
TEST(ConsoleIo, TheFormattedPrintHandsTheFormatterOneArrayOfArguments)
{
    expect_lockstep([](BiosMachine& m) {
        std::string printed;
        m.serve(kernel::B0_VECTOR, [&printed](CPUState& cpu) -> u32 {
            EXPECT_EQ(cpu.gpr[kT1], 0x3Du);
            printed += char(cpu.gpr[kA0]);
            return 0;
        });
        const char format[] = "%x %x %x %x.";
        for (u32 i = 0; i < sizeof format; i++)
            m.cpu.write8(kFormat + i, u8(format[i]));
        m.cpu.write32(BiosMachine::kStack + 16, 0x44444444);
        ASSERT_TRUE(m.call(kPrint, {kFormat, 0x11111111, 0x22222222, 0x33333333}));
        EXPECT_EQ(printed, "11111111 22222222 33333333 44444444.");
        EXPECT_EQ(m.cpu.gpr[kV0], 36u);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    });
}

TEST(ConsoleIo, A0Call0x3FIsTheFormattedPrint)
{
    expect_lockstep([](BiosMachine& m) {
        KernelLayout::place(m);
        m.cpu.write32(kernel::A0_TABLE + 4 * 0x3F, m.read32(kernel::A0_TEMPLATE + 4 * 0x3F));  // as the boot copies it
        std::string printed;
        KernelLayout::record_b0_characters(m, printed);
        const char format[] = "%d-%s";
        for (u32 i = 0; i < sizeof format; i++)
            m.cpu.write8(kFormat + i, u8(format[i]));
        m.cpu.write32(kText, 0x006B6F);  // "ok"
        m.cpu.gpr[9] = 0x3F;
        ASSERT_TRUE(m.call(kernel::A0_VECTOR, {kFormat, u32(-7), kText}));
        EXPECT_EQ(printed, "-7-ok");
        EXPECT_EQ(m.cpu.gpr[kV0], 5u);
    });
}

}  // namespace KV_TEST_FILE

// Control requests and path operations on a test device in the device table under the name "cd",
// through the file layer's own descriptor lookup, free-block search and path parser (descriptor n at
// 0x6238 + 44 n; the first block whose mode word is 0; "cd<unit digits>:rest" names the test device,
// anything else none); the device's routines are recorded with the blocks as they see them. The abort
// that a full table takes returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_layout.h"
#include "support/bios_lockstep.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

// Calls three file layer entry points, one for control requests, one taking a single path and one
// taking two, and checks the result register, the error word and the block table after each call.
// A case first attaches a FileLayer, which builds the tables and hooks the device routines, then
// seeds blocks, error word and paths, and only then makes the call. The device's answer comes from
// device_result, and what its routines saw collects in blocks and rests. Seeded 0x55 in the error
// word means untouched, and 0x66 means copied from a block.
constexpr u32 kAbortReturns = 0xBFC7E110;
constexpr u32 kDeviceName = 0x80123000;
constexpr u32 kControl = 0xBFC04C0C, kTwoPaths = 0xBFC04FA4, kOnePath = 0xBFC050DC;
constexpr u32 kBlocks = 0x6238, kBlockSize = 44, kError = 0x4BF0;
constexpr u32 kDevice = 0x5F18;  // the test device's record: the device table's first slot
constexpr u32 kDeviceControl = 0x80121000, kDeviceOnePath = 0x80121100, kDeviceTwoPaths = 0x80121200;
constexpr u32 kPath1 = 0x80122000, kPath2 = 0x80122100;

// Block 3, for example, is at 0x6238 + 132 = 0x62BC. The number is not bounded here; the tests
// fill blocks 0 to 15.
u32 block(u32 n) { return kBlocks + kBlockSize * n; }

void put_text(BiosMachine& m, u32 address, const std::string& text)
{
    // The bound includes text.size(), so the last pass writes the terminating zero: "cd" takes
    // three bytes.
    for (size_t i = 0; i <= text.size(); i++)
        m.cpu.write8(address + static_cast<u32>(i), i < text.size() ? static_cast<u8>(text[i]) : 0);
}

std::string text_at(CPUState& cpu, u32 address)
{
    std::string s;
    // Reading stops only at a zero byte, so the address must hold a terminated text.
    for (u8 c; (c = cpu.read8(address)) != 0; address++)
        s.push_back(static_cast<char>(c));
    return s;
}

// What the runs so far wrote to the console's character port.
std::string console(const BiosMachine& m)
{
    std::string out;
    // The mask drops the segment bits, so a store through 0xBF802080 counts as well as one to
    // 0x1F802080. Stores of other sizes are ignored.
    for (const StoreRecord& st : m.stores())
        if ((st.address & 0x1FFFFFFF) == 0x1F802080 && st.size == 1)
            out += static_cast<char>(st.value);
    return out;
}

// A device routine's view of a block at its call.
struct BlockSeen {
    u32 address, mode, unit, device;
};
BlockSeen seen(CPUState& cpu, u32 address)
{
    // The words are copied during the device call because the block is freed before the routine
    // under test returns; a later read would find mode 0.
    return {address, cpu.read32(address), cpu.read32(address + 4), cpu.read32(address + 28)};
}

struct FileLayer {
    // Read at the moment a device routine runs, through the captured this pointer, so the object
    // must stay alive and in place while the machine makes calls.
    u32 device_result = 0;
    std::vector<BlockSeen> blocks;  // as the device routine saw them
    std::vector<std::string> rests;

    void attach(BiosMachine& m)
    {
        KernelLayout::place(m);
        KernelLayout::place_a0_table(m);
        // Written after the table is placed, so that the placed entry does not replace it. With
        // this row returning, a full block table comes back to the caller as an error that can be
        // checked.
        m.cpu.write32(kernel::A0_TABLE + 4 * 0xB2, kAbortReturns);
        m.stand_in(kAbortReturns);
        m.serve(kDeviceControl, [this](CPUState& cpu) {
            blocks.push_back(seen(cpu, cpu.gpr[kA0]));
            return device_result;
        });
        m.serve(kDeviceOnePath, [this](CPUState& cpu) {
            blocks.push_back(seen(cpu, cpu.gpr[kA0]));
            rests.push_back(text_at(cpu, cpu.gpr[kA1]));
            return device_result;
        });
        // Each path travels with its own block: a0 and a1 for the first, a2 and a3 for the second.
        // The push order keeps entry 0 for the first path and entry 1 for the second.
        m.serve(kDeviceTwoPaths, [this](CPUState& cpu) {
            blocks.push_back(seen(cpu, cpu.gpr[kA0]));
            blocks.push_back(seen(cpu, cpu.gpr[kA2]));
            rests.push_back(text_at(cpu, cpu.gpr[kA1]));
            rests.push_back(text_at(cpu, cpu.gpr[kA3]));
            return device_result;
        });
        put_text(m, kDeviceName, "cd");
        // Only the name pointer and three routine pointers are filled in. With no text set to go
        // after the name, the device list in the unknown-device case prints <NULL> there.
        m.cpu.write32(kDevice, kDeviceName);
        m.cpu.write32(kDevice + 32, kDeviceControl);
        m.cpu.write32(kDevice + 44, kDeviceOnePath);
        m.cpu.write32(kDevice + 68, kDeviceTwoPaths);
    }
};

TEST(FileControl, TheNonBlockingRequestSetsOrClearsBit2WithoutTheDevice)
{
    // Bit 2 has the value 4: argument 5 takes mode 3 to 7, and argument 0 takes 7 back to 3. Any
    // nonzero argument counts as set, not just 1.
    for (const auto& [argument, mode] : {std::pair<u32, u32>{5, 7}, {0, 3}}) {
        SCOPED_TRACE(argument);
        // The init captures copy the structured bindings into ordinary variables, since C++17 does
        // not let a lambda capture the bindings themselves.
        expect_lockstep([argument = argument, mode = mode](BiosMachine& m) {
            FileLayer files;
            files.attach(m);
            // The block starts in the opposite state, so a request that did nothing would fail the
            // check.
            m.cpu.write32(block(3), argument ? 3 : 7);
            m.cpu.write32(block(3) + 28, kDevice);
            ASSERT_TRUE(m.call(kControl, {3, 0x6601, argument}));
            EXPECT_EQ(m.cpu.gpr[kV0], 1u);
            EXPECT_EQ(m.read32(block(3)), mode);
            EXPECT_TRUE(files.blocks.empty()) << "no device call";
        });
    }
}

TEST(FileControl, OtherRequestsGoToTheDeviceAndAClosedDescriptorIsError9)
{
    // A device result of 0 becomes v0 1 and leaves the error word alone; 0xFFFFFFFF becomes v0 0
    // and brings in the block's code. Mode 0 marks descriptor 2 as closed, while 16 is just past
    // the last block; both give -1 and error 9 without a device call.
    struct Case {
        u32 descriptor, mode, device_result, v0, error;
        size_t device_calls;
    } const cases[] = {
        {2, 0x1003, 0, 1, 0x55, 1},
        {2, 0x1003, 0xFFFFFFFF, 0, 0x66, 1},  // the block's error field
        {2, 0, 0, 0xFFFFFFFF, 9, 0},
        {16, 0, 0, 0xFFFFFFFF, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        SCOPED_TRACE(c.device_result);
        expect_lockstep([&c](BiosMachine& m) {
            // Built inside the lambda, so each run starts with empty records.
            FileLayer files;
            files.device_result = c.device_result;
            files.attach(m);
            m.cpu.write32(kError, 0x55);
            m.cpu.write32(block(2), c.mode);
            m.cpu.write32(block(2) + 24, 0x66);
            m.cpu.write32(block(2) + 28, kDevice);
            ASSERT_TRUE(m.call(kControl, {c.descriptor, 0x6602, 0}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.read32(kError), c.error);
            // The count is asserted before the first call is indexed, which stops the case if the
            // device was never reached.
            ASSERT_EQ(m.calls(kDeviceControl).size(), c.device_calls);
            if (c.device_calls) {
                const RowCall& at = m.calls(kDeviceControl)[0];
                EXPECT_EQ(at.gpr[kA0], block(2));
                EXPECT_EQ(at.gpr[kA1], 0x6602u);
                EXPECT_EQ(at.gpr[kA2], 0u);
            }
        });
    }
}

TEST(FileControl, AOnePathOperationHoldsABlockForTheDeviceAndFreesItOnEveryWayOut)
{
    // Any nonzero device result is a failure here, as the 2 shows. An unknown device gives 19 and
    // a list on the console, a full table gives 24 and the abort message.
    struct Case {
        const char* path;
        bool blocks_free;
        u32 device_result, v0, error;
        size_t device_calls;
        const char* console;  // the file layer's report on the console
    } const cases[] = {
        {"cd1:FILE.DAT;1", true, 0, 1, 0x55, 1, ""},
        {"cd1:FILE.DAT;1", true, 2, 0, 0x66, 1, ""},  // the block's error field
        {"tape:X", true, 0, 0, 19, 0, "tape: no such device\nknown devices:\n\tcd\t<NULL>\n"},
        {"cd1:X", false, 0, 0, 24, 0, "abort: no free fd\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SCOPED_TRACE(c.device_result);
        expect_lockstep([&c](BiosMachine& m) {
            FileLayer files;
            files.device_result = c.device_result;
            files.attach(m);
            m.cpu.write32(kError, 0x55);
            for (u32 n = 0; n < 16; n++) {
                // Blocks 0 to 3 are taken and 4 to 15 free, so the search must settle on block 4.
                // With blocks_free false all 16 are taken.
                m.cpu.write32(block(n), c.blocks_free && n >= 4 ? 0 : 0x11);
                m.cpu.write32(block(n) + 24, 0x66);
            }
            put_text(m, kPath1, c.path);
            ASSERT_TRUE(m.call(kOnePath, {kPath1}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.read32(kError), c.error);
            ASSERT_EQ(files.blocks.size(), c.device_calls);
            if (c.device_calls) {
                EXPECT_EQ(files.blocks[0].address, block(4));
                EXPECT_EQ(files.blocks[0].unit, 1u);
                EXPECT_EQ(files.blocks[0].device, kDevice);
                EXPECT_EQ(files.rests[0], "FILE.DAT;1");
            }
            // Skipped for the full table, where block 4 holds the 0x11 seeded above and was never
            // handed out.
            if (c.blocks_free) {
                EXPECT_EQ(m.read32(block(4)), 0u) << "the block is free again";
            }
            EXPECT_EQ(console(m), c.console);
        });
    }
}

TEST(FileControl, ATwoPathOperationTakesTwoDistinctBlocksOfOneUnit)
{
    // Unit digits are read as hexadecimal, so "cd10" is unit 0x10 and differs from "cd0": error
    // 18. "tape10" also gives 18 although no such device exists, while "tape" without digits is
    // unit 0, passes the comparison and fails the device lookup with 19.
    struct Case {
        const char* first;
        const char* second;
        u32 device_result, v0, error;
    } const cases[] = {
        {"cd0:OLD", "cd0:NEW", 0, 1, 0x55}, {"cd0:OLD", "cd0:NEW", 7, 0, 0x66},
        {"cd0:OLD", "cd10:NEW", 0, 0, 18},  {"cd0:OLD", "tape10:NEW", 0, 0, 18},  // the units are compared first
        {"cd0:OLD", "tape:NEW", 0, 0, 19},  {"tape:OLD", "cd0:NEW", 0, 0, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        SCOPED_TRACE(c.device_result);
        expect_lockstep([&c](BiosMachine& m) {
            FileLayer files;
            files.device_result = c.device_result;
            files.attach(m);
            m.cpu.write32(kError, 0x55);
            for (u32 n = 0; n < 16; n++) {
                // Blocks 2 and 3 are the first free pair. The first must be marked as taken before
                // the second search, or that search would return block 2 again.
                m.cpu.write32(block(n), n < 2 ? 0x11 : 0);
                m.cpu.write32(block(n) + 24, 0x66);
            }
            put_text(m, kPath1, c.first);
            put_text(m, kPath2, c.second);
            ASSERT_TRUE(m.call(kTwoPaths, {kPath1, kPath2}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
            EXPECT_EQ(m.read32(kError), c.error);
            // Codes other than the two seeds come from the file layer's own checks, which reject
            // the paths before the device is called.
            if (c.error != 0x55 && c.error != 0x66) {
                EXPECT_TRUE(files.blocks.empty()) << "no device call";
            } else {
                ASSERT_EQ(files.blocks.size(), 2u);
                EXPECT_EQ(files.blocks[0].address, block(2));
                EXPECT_EQ(files.blocks[1].address, block(3)) << "a second block, not the first again";
                EXPECT_EQ(files.blocks[0].device, kDevice);
                EXPECT_EQ(files.blocks[1].device, kDevice);
                EXPECT_EQ(files.blocks[0].unit, 0u);
                EXPECT_EQ(files.blocks[1].unit, 0u);
                EXPECT_EQ(files.rests, (std::vector<std::string>{"OLD", "NEW"}));
            }
            // Checked in every case, so a rejected pair of paths must not leave a block taken
            // either.
            EXPECT_EQ(m.read32(block(2)), 0u) << "both blocks are free again";
            EXPECT_EQ(m.read32(block(3)), 0u);
        });
    }
}

TEST(FileControl, ATwoPathOperationWithoutASecondBlockFreesTheFirst)
{
    expect_lockstep([](BiosMachine& m) {
        FileLayer files;
        files.attach(m);
        // Block 9 is the only free one: the first path takes it, the second search finds nothing
        // and reports 24, and block 9 must read 0 again afterwards.
        for (u32 n = 0; n < 16; n++)
            m.cpu.write32(block(n), n == 9 ? 0 : 0x11);
        put_text(m, kPath1, "cd0:A");
        put_text(m, kPath2, "cd0:B");
        ASSERT_TRUE(m.call(kTwoPaths, {kPath1, kPath2}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0u);
        EXPECT_EQ(m.read32(kError), 24u);
        EXPECT_EQ(m.read32(block(9)), 0u);
        EXPECT_TRUE(files.blocks.empty());
    });
}

}  // namespace KV_TEST_FILE

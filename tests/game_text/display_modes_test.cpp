// The display mode set-up on the compiled text, in lockstep with the interpreter: for each mode the four
// area calls on both buffers' blocks with their areas and return points, then the fields the routine
// writes itself, in their order, over what the display-area call wrote; and a mode set up over another
// leaves no trace of it. The graphics routines are not written yet and are rows; the display-area row
// writes its fields as the routine behind it does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bus.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kMode640x240 = 0x801CE0FC, kMode640x480 = 0x801CE1C0, kMode320x240 = 0x801CE32C;
constexpr u32 kDrawArea = 0x801D3B34, kShowArea = 0x801D3C04;
constexpr u32 kBuffer0 = 0x801F90E0, kBuffer1 = 0x801F9150, kBufferBytes = 2 * 112;
constexpr u32 kFirst0 = kBuffer0, kSecond0 = kBuffer0 + 92, kFirst1 = kBuffer1, kSecond1 = kBuffer1 + 92;

struct AreaCall {
    u32 routine, block, x, y, w, h, ra;
    bool operator==(const AreaCall&) const = default;
};

std::ostream& operator<<(std::ostream& os, const AreaCall& c)
{
    return os << std::hex << "{0x" << c.routine << " block 0x" << c.block << std::dec << " (" << c.x << ", " << c.y
              << ", " << c.w << ", " << c.h << ") ra 0x" << std::hex << c.ra << "}";
}

struct Store {
    u32 address, value;
    u8 size;
    bool operator==(const Store&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Store& s)
{
    return os << std::hex << "{0x" << s.address << " := 0x" << s.value << " (" << int(s.size) << ")}";
}

// The two area routines as rows: the drawing area's writes its area into the first block's first words
// (enough to show it was set), the display area's does what the routine behind it does: x, y, width and
// height at +0..+6, zeros at +8..+14 and in the bytes +16..+19; it returns the block.
struct Callees {
    std::vector<AreaCall> calls;
    size_t stores_after = 0;  // the number of guest stores when the last row was done
    explicit Callees(GameMachine& m)
    {
        for (u32 routine : {kDrawArea, kShowArea})
            m.replace(routine, [this, routine, &m](CPUState& cpu) {
                const u32 b = cpu.gpr[kA0];
                const AreaCall c = {
                    routine, b, cpu.gpr[kA1], cpu.gpr[kA2], cpu.gpr[kA3], cpu.read32(cpu.gpr[kSp] + 16), cpu.gpr[kRa]};
                calls.push_back(c);
                cpu.write16(b + 0, static_cast<u16>(c.x));
                cpu.write16(b + 2, static_cast<u16>(c.y));
                cpu.write16(b + 4, static_cast<u16>(c.w));
                cpu.write16(b + 6, static_cast<u16>(c.h));
                if (routine == kShowArea) {
                    for (u32 i = 8; i < 16; i += 2)
                        cpu.write16(b + i, 0);
                    for (u32 i = 16; i < 20; i++)
                        cpu.write8(b + i, 0);
                }
                stores_after = m.stores().size();
                return routine == kShowArea ? b : 23u;
            });
    }
};

struct Mode {
    const char* name;
    u32 entry;
    u32 width, height, y1, d0;  // buffer 1's drawing y, buffer 0's display y
    std::vector<u32> returns;   // the four calls' return points
    std::vector<Store> stores;  // the routine's own, after the last call
    u32 result;
};

const Mode kModes[] = {
    {"640 by 240",
     kMode640x240,
     640,
     240,
     240,
     240,
     {0x801CE130, 0x801CE148, 0x801CE160, 0x801CE178},
     {{kSecond0 + 8, 2, 2},
      {kSecond1 + 8, 2, 2},
      {kSecond0 + 10, 23, 2},
      {kSecond1 + 10, 23, 2},
      {kSecond0 + 16, 0, 1}},
     23},
    {"640 by 480",
     kMode640x480,
     640,
     480,
     0,
     0,
     {0x801CE1F4, 0x801CE20C, 0x801CE224, 0x801CE23C},
     {{kSecond0 + 8, 2, 2},
      {kSecond1 + 8, 2, 2},
      {kSecond0 + 10, 23, 2},
      {kSecond1 + 10, 23, 2},
      {kSecond0 + 16, 1, 1},
      {kSecond1 + 16, 1, 1}},
     1},
    {"320 by 240",
     kMode320x240,
     320,
     240,
     240,
     240,
     {0x801CE360, 0x801CE378, 0x801CE390, 0x801CE3A8},
     {{kSecond0 + 16, 0, 1}},
     kSecond0},
};

// Every byte of both buffers, the others having been filled with a pattern first.
std::vector<u8> buffers(GameMachine& m)
{
    std::vector<u8> out;
    for (u32 i = 0; i < kBufferBytes; i++)
        out.push_back(m.read8(kBuffer0 + i));
    return out;
}

void fill_buffers()
{
    for (u32 i = 0; i < kBufferBytes; i += 4)
        psx_write_word(kBuffer0 + i, 0xC5C5C5C5);
}

TEST(DisplayModes, EachModeSetsBothBuffersAndWritesItsFieldsInOrder)
{
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        expect_game_lockstep([&mode](GameMachine& m) {
            Callees callees(m);
            fill_buffers();
            m.cpu.gpr[kS0] = 0x5A5A0000;
            m.cpu.gpr[kS1] = 0x5A5A0001;
            ASSERT_TRUE(m.call(mode.entry));
            const u32 w = mode.width, h = mode.height;
            const std::vector<AreaCall> want = {
                {kDrawArea, kFirst0, 0, 0, w, h, mode.returns[0]},
                {kDrawArea, kFirst1, 0, mode.y1, w, h, mode.returns[1]},
                {kShowArea, kSecond1, 0, 0, w, h, mode.returns[2]},
                {kShowArea, kSecond0, 0, mode.d0, w, h, mode.returns[3]},
            };
            EXPECT_EQ(callees.calls, want);
            std::vector<Store> own;
            for (size_t i = callees.stores_after; i < m.stores().size(); i++) {
                const StoreRecord& s = m.stores()[i];
                if (s.address >= kBuffer0 && s.address < kBuffer0 + kBufferBytes)
                    own.push_back({s.address, s.value, s.size});
            }
            EXPECT_EQ(own, mode.stores) << "the fields written after the last call";
            // What the fields hold at the end, the ones not written keeping the display area's zeros.
            for (u32 second : {kSecond0, kSecond1}) {
                SCOPED_TRACE(second == kSecond0 ? "buffer 0" : "buffer 1");
                const bool wide = w == 640;
                EXPECT_EQ(m.cpu.read16(second + 8), wide ? 2u : 0u);
                EXPECT_EQ(m.cpu.read16(second + 10), wide ? 23u : 0u);
                EXPECT_EQ(m.read8(second + 16), h == 480 ? 1u : 0u);
                EXPECT_EQ(m.read8(second + 17), 0u);
            }
            EXPECT_EQ(m.cpu.gpr[kV0], mode.result);
            EXPECT_EQ(m.cpu.gpr[kS0], 0x5A5A0000u);
            EXPECT_EQ(m.cpu.gpr[kS1], 0x5A5A0001u);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// Each mode set up over each other ends with exactly the buffers it leaves on its own.
TEST(DisplayModes, AModeSetUpOverAnotherLeavesNoTraceOfIt)
{
    for (const Mode& over : kModes)
        for (const Mode& first : kModes) {
            if (&first == &over)
                continue;
            SCOPED_TRACE(std::string(over.name) + " over " + first.name);
            std::vector<u8> alone, after;
            {
                GameMachine m;
                Callees callees(m);
                fill_buffers();
                ASSERT_TRUE(m.call(over.entry));
                alone = buffers(m);
            }
            expect_game_lockstep([&](GameMachine& m) {
                Callees callees(m);
                fill_buffers();
                ASSERT_TRUE(m.call(first.entry));
                ASSERT_TRUE(m.call(over.entry));
                after = buffers(m);
            });
            EXPECT_EQ(after, alone);
        }
}

}  // namespace KV_TEST_FILE

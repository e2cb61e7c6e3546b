// The CD-ROM library's interrupt result routine on the compiled text and in lockstep with the
// interpreter, against a scripted controller (support/cd_script.h): each interrupt type with its response
// recorded in the status bytes and buffers the library keeps, the flags read until they settle, the
// drain bounded at 8 bytes, the acknowledge, the kept status and the lid count, the types it does not
// handle and the error texts under the print level; the five cases' shared body against the functions a
// slice hands them to, its resume token and a wrong entry. The print routines are not written yet and
// are rows. The per-command tables are held against the emulated drive's answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cdrom/cdrom_drive.h"
#include "core/bus.h"
#include "execution/dispatcher.h"
#include "game_text_decls.h"
#include "kivrel/slice_gate.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/cd_script.h"
#include "support/cdrom_machine.h"
#include "support/child_run.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace {

constexpr u32 kResult = 0x801D97A4, kPrint = 0x801D2464, kPrintPlain = 0x801D3594;
constexpr u32 kPrintLevel = 0x801DE4E0, kLastStatus = 0x801DE4E4, kLastByte1 = 0x801DE4E8, kLidOpened = 0x801DE4EC,
              kLastCommand = 0x801DE4F5;
constexpr u32 kCommandStatus = 0x801DE7B0, kDataStatus = 0x801DE7B1, kDataEndStatus = 0x801DE7B2;
constexpr u32 kCommandBuffer = 0x801E2A20, kDataBuffer = 0x801E2A28, kDataEndBuffer = 0x801E2A30;
constexpr u32 kErrorText = 0x801CC7A8, kErrorFormat = 0x801CC7B4, kUnhandledText = 0x801CC7D0,
              kUnhandledFormat = 0x801CC7E4, kNameTexts = 0x801CC640;
constexpr u32 kIndex = 0x1F801800, kCommandRegister = 0x1F801801, kParameter = 0x1F801802, kInterrupt = 0x1F801803;
constexpr u8 kUntouched = 0xEE, kOldBuffer = 0xAB;
constexpr u32 kKeptS0 = 0x5A000010, kKeptS1 = 0x5A000011;

enum : u8 { kCommandBuf = 1, kDataBuf = 2, kDataEndBuf = 4 };

struct ResultCase {
    const char* name;
    std::vector<u8> flags;  // the flag reads, as the controller gives them; the last one stays
    std::vector<u8> response;
    u8 command;       // the last command byte
    u32 last_status;  // the kept status before
    u32 v0;
    int command_status, data_status, data_end_status;  // -1: not written
    u8 buffers;                                        // those that receive the response
    int new_status;                                    // the kept status after; -1: unchanged
    u32 lid_opened;                                    // the count after (0 before)
    int unhandled_type;                                // printed as a type the routine does not handle; -1: no print
};

// Commands by the tables in the data area: 1 ends with its acknowledge and answers the status, 7 goes on
// after it, 15 answers the status, 16 answers a sector header.
const ResultCase kCases[] = {
    {"nothing pending", {0}, {}, 1, 0x02, 0, -1, -1, -1, 0, -1, 0, -1},
    {"acknowledge of a command that ends with it", {3}, {0x02}, 1, 0x02, 2, 2, -1, -1, kCommandBuf, 0x02, 0, -1},
    {"acknowledge of a command that goes on", {3}, {0x02}, 7, 0x02, 1, 3, -1, -1, kCommandBuf, 0x02, 0, -1},
    {"acknowledge with error bits", {3}, {0x03, 0x20}, 1, 0x02, 2, 5, -1, -1, kCommandBuf, 0x03, 0, -1},
    {"acknowledge whose answer is no status", {3}, {0x11, 0x01, 0x02}, 16, 0x02, 2, 2, -1, -1, kCommandBuf, -1, 0, -1},
    {"complete", {2}, {0x02}, 7, 0x02, 2, 2, -1, -1, kCommandBuf, 0x02, 0, -1},
    {"complete with error bits", {2}, {0x04, 0x00}, 7, 0x02, 2, 5, -1, -1, kCommandBuf, 0x04, 0, -1},
    {"data ready", {1}, {0x22}, 6, 0x02, 4, -1, 1, -1, kDataBuf, 0x22, 0, -1},
    {"data ready, error bits and one byte", {1}, {0x25}, 6, 0x02, 4, -1, 1, -1, kDataBuf, 0x25, 0, -1},
    {"data ready, error bits and two bytes", {1}, {0x25, 0x00}, 6, 0x02, 4, -1, 5, -1, kDataBuf, 0x25, 0, -1},
    {"data end", {4}, {0x82}, 6, 0x02, 4, -1, 4, 4, kDataBuf | kDataEndBuf, 0x82, 0, -1},
    {"error, the lid opened", {5}, {0x11, 0x08}, 6, 0x02, 6, 5, 5, -1, kCommandBuf | kDataBuf, 0x11, 1, -1},
    {"error, the lid still open", {5}, {0x11, 0x08}, 6, 0x10, 6, 5, 5, -1, kCommandBuf | kDataBuf, 0x11, 0, -1},
    {"more than 8 bytes", {3}, {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 15, 0x02, 2, 2, -1, -1, kCommandBuf, 0x02, 0, -1},
    {"flags that settle after changing", {3, 1, 1, 1}, {0x22}, 6, 0x02, 4, -1, 1, -1, kDataBuf, 0x22, 0, -1},
    {"a type that reads 0 once settled", {2, 0, 0, 0}, {0x02}, 1, 0x02, 0, -1, -1, -1, 0, 0x02, 0, 0},
    {"type 6", {6}, {0x12}, 1, 0x02, 0, -1, -1, -1, 0, 0x12, 1, 6},
    {"type 7", {7}, {0x02, 0x40}, 1, 0x02, 0, -1, -1, -1, 0, 0x02, 0, 7},
};

void prepare(const ResultCase& c)
{
    psx_write_byte(kLastCommand, c.command);
    psx_write_word(kLastStatus, c.last_status);
    psx_write_word(kLastByte1, 0x77);
    psx_write_word(kLidOpened, 0);
    for (u32 a : {kCommandStatus, kDataStatus, kDataEndStatus})
        psx_write_byte(a, kUntouched);
    for (u32 i = 0; i < 24; i++)
        psx_write_byte(kCommandBuffer + i, kOldBuffer);
}

// Runs the routine on the case's controller; the print rows are the test's.
bool run(GameMachine& m, const ResultCase& c)
{
    prepare(c);
    m.cpu.gpr[kS0] = kKeptS0;
    m.cpu.gpr[kS1] = kKeptS1;
    m.cpu.gpr[kSp] = BiosMachine::kStack;
    cd_script_start({c.flags, c.response});
    const bool returned = m.call(kResult);
    cd_script_stop();
    return returned;
}

void expect_status_byte(GameMachine& m, u32 address, int want, const char* what)
{
    EXPECT_EQ(m.read8(address), want < 0 ? kUntouched : static_cast<u8>(want)) << what;
}

void expect_buffer(GameMachine& m, u32 address, bool written, const std::vector<u8>& response, const char* what)
{
    for (u32 i = 0; i < 8; i++) {
        const u8 want = !written ? kOldBuffer : i < response.size() ? response[i] : 0;
        EXPECT_EQ(m.read8(address + i), want) << what << " byte " << i;
    }
}

TEST(CdResults, RecordsEachInterruptInTheStatusBytesAndBuffers)
{
    for (const ResultCase& c : kCases) {
        SCOPED_TRACE(c.name);
        GameMachine m;
        m.replace(kPrint);
        m.replace(kPrintPlain);
        ASSERT_TRUE(run(m, c));
        EXPECT_EQ(m.cpu.gpr[kV0], c.v0);
        EXPECT_EQ(m.cpu.gpr[kS0], kKeptS0);
        EXPECT_EQ(m.cpu.gpr[kS1], kKeptS1);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        expect_status_byte(m, kCommandStatus, c.command_status, "command status");
        expect_status_byte(m, kDataStatus, c.data_status, "data status");
        expect_status_byte(m, kDataEndStatus, c.data_end_status, "data-end status");
        expect_buffer(m, kCommandBuffer, c.buffers & kCommandBuf, c.response, "command buffer");
        expect_buffer(m, kDataBuffer, c.buffers & kDataBuf, c.response, "data buffer");
        expect_buffer(m, kDataEndBuffer, c.buffers & kDataEndBuf, c.response, "data-end buffer");
        const u32 status = c.new_status < 0 ? c.last_status : static_cast<u32>(c.new_status);
        EXPECT_EQ(m.read32(kLastStatus), status);
        const u32 byte1 = c.new_status < 0 ? 0x77 : c.response.size() > 1 ? c.response[1] : 0;
        EXPECT_EQ(m.read32(kLastByte1), byte1);
        EXPECT_EQ(m.read32(kLidOpened), c.lid_opened);

        // What the routine did to the controller: the bank, the drain of at most 8 bytes, the acknowledge.
        const std::vector<CdAccess> writes = cd_script_writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes[0], (CdAccess{kIndex, 1, true, writes[0].bank})) << "bank 1 first";
        const size_t read = c.response.size() < 8 ? c.response.size() : 8;
        EXPECT_EQ(cd_script_response_left(), c.response.size() - read);
        if (c.flags[0] == 0) {
            EXPECT_EQ(writes.size(), 1u) << "nothing but the bank";
            continue;
        }
        ASSERT_GE(writes.size(), 4u);
        EXPECT_EQ(writes[1], (CdAccess{kIndex, 1, true, 1}));
        EXPECT_EQ(writes[2], (CdAccess{kInterrupt, 7, true, 1}));
        EXPECT_EQ(writes[3], (CdAccess{kParameter, 7, true, 1}));
        const bool data_ready = c.v0 == 4 && !(c.buffers & kDataEndBuf);
        EXPECT_EQ(writes.size(), data_ready ? 6u : 4u);
        if (data_ready) {
            EXPECT_EQ(writes[4], (CdAccess{kIndex, 0, true, 1})) << "the data request taken back";
            EXPECT_EQ(writes[5], (CdAccess{kInterrupt, 0, true, 0}));
        }
        u32 flag_reads = 0;
        for (const CdAccess& a : cd_script_accesses())
            flag_reads += !a.write && a.address == kInterrupt;
        EXPECT_EQ(flag_reads, c.flags.size() == 1 ? 2u : c.flags.size()) << "until two reads agree";

        // The types the routine does not handle are printed; the error texts wait for a print level.
        if (c.unhandled_type < 0) {
            EXPECT_TRUE(m.calls(kPrint).empty());
            EXPECT_TRUE(m.calls(kPrintPlain).empty());
            continue;
        }
        ASSERT_EQ(m.calls(kPrintPlain).size(), 1u);
        EXPECT_EQ(m.calls(kPrintPlain)[0].gpr[kA0], kUnhandledText);
        ASSERT_EQ(m.calls(kPrint).size(), 1u);
        EXPECT_EQ(m.calls(kPrint)[0].gpr[kA0], kUnhandledFormat);
        EXPECT_EQ(m.calls(kPrint)[0].gpr[kA1], static_cast<u32>(c.unhandled_type));
        EXPECT_EQ(m.calls(kPrint)[0].gpr[kRa], 0x801D9D10u);
    }
}

TEST(CdResults, EachCaseRunsInLockstepWithTheInterpreter)
{
    for (const ResultCase& c : kCases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            m.replace(kPrint);
            m.replace(kPrintPlain);
            run(m, c);
        });
    }
}

// An error interrupt prints while the level is above 0, reading it again before the second text.
struct LevelCase {
    const char* name;
    i32 level;
    bool drops;  // the first print sets the level to 0
    u32 printed;
};
const LevelCase kLevels[] = {
    {"level 1", 1, false, 2},
    {"level 0", 0, false, 0},
    {"level -1", -1, false, 0},
    {"dropping to 0 during the first text", 1, true, 1},
};

TEST(CdResults, AnErrorIsPrintedUnderThePrintLevel)
{
    const ResultCase& error = kCases[11];
    for (const LevelCase& l : kLevels) {
        SCOPED_TRACE(l.name);
        GameMachine m;
        std::vector<u32> a0, a1, a2, a3;
        m.replace(kPrint, [&](CPUState& cpu) {
            a0.push_back(cpu.gpr[kA0]);
            a1.push_back(cpu.gpr[kA1]);
            a2.push_back(cpu.gpr[kA2]);
            a3.push_back(cpu.gpr[kA3]);
            if (l.drops)
                cpu.write32(kPrintLevel, 0);
            return 0u;
        });
        psx_write_word(kPrintLevel, static_cast<u32>(l.level));
        ASSERT_TRUE(run(m, error));
        EXPECT_EQ(m.cpu.gpr[kV0], 6u);
        ASSERT_EQ(a0.size(), l.printed);
        if (l.printed >= 1) {
            EXPECT_EQ(a0[0], kErrorText);
        }
        if (l.printed == 2) {
            EXPECT_EQ(a0[1], kErrorFormat);
            EXPECT_EQ(a1[1], kNameTexts + 8 * error.command) << "the command's name";
            EXPECT_EQ(a2[1], 0x11u) << "the new status";
            EXPECT_EQ(a3[1], 0x08u) << "its byte 1";
        }
    }
}

}  // namespace

// The five cases compiled once more in one shared body, entered at their labels through the routine's
// switch. A case run wholly in the body leaves the guest as the same case does when a slice takes any of
// its blocks to the interpreter and the separately compiled functions finish it through the dispatcher.
struct BodyCase {
    u32 label;
    size_t result_case;  // the case of kCases it runs
};
const BodyCase kBodyCases[] = {
    {0x801D9A10, 1}, {0x801D9A10, 2}, {0x801D9A10, 3},  {0x801D9B10, 5},  {0x801D9B10, 6},
    {0x801D9B5C, 8}, {0x801D9B5C, 9}, {0x801D9BE0, 10}, {0x801D9C64, 11},
};
constexpr u32 kBodyStart = 0x801D9A10, kRoutineEnd = 0x801D9D2C;

struct Outcome {
    bool returned = false;
    std::vector<u32> gpr;
    std::vector<u8> cells;  // the status bytes, the kept status and the three buffers
    std::vector<CdAccess> accesses;
    std::vector<std::pair<u32, u32>> stores;
    std::vector<SliceOffer> offers;
};

// The slice gate on for one run: every block of the generated code offers itself, and the one at
// `slice_pc` (0: none) goes to the runtime's slicer.
Outcome run_sliced(const ResultCase& c, u32 slice_pc)
{
    GameMachine m;
    m.replace(kPrint);
    m.replace(kPrintPlain);
    m.prepare();
    slice_gate_reset();
    if (slice_pc)
        slice_gate_slice_at(slice_pc);
    psx_precise_slice_set(1);
    Outcome o;
    o.returned = run(m, c);
    psx_precise_slice_set(0);
    o.offers = slice_gate_offers();
    slice_gate_reset();
    o.gpr.assign(m.cpu.gpr, m.cpu.gpr + 32);
    for (u32 a : {kCommandStatus, kDataStatus, kDataEndStatus})
        o.cells.push_back(m.read8(a));
    for (u32 i = 0; i < 4; i++)
        o.cells.push_back(m.read8(kLastStatus + i));
    for (u32 i = 0; i < 24; i++)
        o.cells.push_back(m.read8(kCommandBuffer + i));
    o.accesses = cd_script_accesses();
    for (const StoreRecord& s : m.stores())
        o.stores.push_back({s.address, s.value});
    return o;
}

TEST(CdResultsBody, ACaseEndsAlikeWhereverASliceTakesItToTheSplitFunctions)
{
    for (const BodyCase& b : kBodyCases) {
        const ResultCase& c = kCases[b.result_case];
        SCOPED_TRACE(c.name);
        const Outcome whole = run_sliced(c, 0);
        ASSERT_TRUE(whole.returned);
        EXPECT_EQ(whole.gpr[kRa], BiosMachine::kReturn) << "the routine's return";
        // The case's blocks: those the body offers once the switch has jumped to the label. The body
        // counts itself nowhere, so its blocks see the dispatcher's level, one below the routine's.
        std::vector<u32> blocks;
        i32 routine_level = -1;
        for (const SliceOffer& offer : whole.offers) {
            if (offer.pc == kResult)
                routine_level = offer.defer;
            if (offer.pc >= kBodyStart && offer.pc < kRoutineEnd) {
                blocks.push_back(offer.pc);
                EXPECT_EQ(offer.defer, routine_level - 1) << "block 0x" << std::hex << offer.pc;
            }
        }
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks[0], b.label) << "the case starts at its label";
        for (u32 pc : blocks) {
            SCOPED_TRACE(testing::Message() << "sliced at 0x" << std::hex << pc);
            const Outcome sliced = run_sliced(c, pc);
            ASSERT_TRUE(sliced.returned);
            bool taken = false;
            for (const SliceOffer& offer : sliced.offers)
                taken = taken || (offer.pc == pc && offer.ran);
            EXPECT_TRUE(taken) << "the slice ran the block";
            EXPECT_EQ(sliced.gpr, whole.gpr);
            EXPECT_EQ(sliced.cells, whole.cells);
            EXPECT_EQ(sliced.accesses, whole.accesses);
            EXPECT_EQ(sliced.stores, whole.stores);
        }
    }
}

// Where a slice inside the body hands the case over: with no interrupt checked in it, the slicer runs on
// in straight lines and stops at the first address with a row that a branch reaches.
struct Handover {
    size_t result_case;
    u32 slice_pc, stop;  // the slice interprets [slice_pc, stop), and the function with stop's row goes on
};
const Handover kHandovers[] = {
    {8, 0x801D9B80, 0x801D9B98},   // data ready: on in func_801D9B58
    {11, 0x801D9C64, 0x801D9C98},  // the error case's first block, through the functions at 0x801D9C7C
                                   // and 0x801D9C8C to the branch: on in func_801D9C8C
};

TEST(CdResultsBody, ASliceInsideTheBodyStopsAtTheNextRow)
{
    for (const Handover& h : kHandovers) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << h.slice_pc);
        const Outcome sliced = run_sliced(kCases[h.result_case], h.slice_pc);
        ASSERT_TRUE(sliced.returned);
        bool found = false;
        for (const SliceOffer& offer : sliced.offers)
            if (offer.pc == h.slice_pc && offer.ran) {
                found = true;
                EXPECT_EQ(offer.exit_pc, h.stop);
            }
        EXPECT_TRUE(found);
        EXPECT_TRUE(words_interpreted(h.slice_pc, h.stop));
        EXPECT_FALSE(words_interpreted(h.stop, kRoutineEnd)) << "the functions finish it compiled";
        EXPECT_NE(game_text_row(h.stop), nullptr);
    }
}

// The dispatcher entering the acknowledge case's forwarder with a resume token: the token wins over the
// label. Entered at the no-error test with error bits in s1, the case records no error.
TEST(CdResultsBody, AResumeTokenWinsOverTheLabel)
{
    expect_game_lockstep([](GameMachine& m) {
        const ResultCase& c = kCases[2];  // command 7 goes on after its acknowledge
        prepare(c);
        const u32 frame = BiosMachine::kStack - 48;
        psx_write_word(frame + 40, BiosMachine::kReturn);
        psx_write_word(frame + 36, kKeptS1);
        psx_write_word(frame + 32, kKeptS0);
        for (u32 i = 0; i < 8; i++)
            psx_write_byte(frame + 24 + i, static_cast<u8>(0x30 + i));
        m.cpu.gpr[kSp] = frame;
        m.cpu.gpr[kS1] = 0x01;  // error bits: the label would record 5
        ASSERT_TRUE(m.run_from(0x801D9A5C));
        EXPECT_EQ(m.row_order().back(), BiosMachine::kReturn & PSX_PHYS_MASK);
        EXPECT_EQ(m.cpu.gpr[kV0], 1u);
        EXPECT_EQ(m.read8(kCommandStatus), 3u);
        EXPECT_EQ(m.read8(kCommandBuffer + 7), 0x37u);
        EXPECT_EQ(m.cpu.gpr[kS1], kKeptS1);
        EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
    });
    EXPECT_EQ(game_text_row(0x801D9A5C)->function, &func_801D9A10);
    EXPECT_EQ(game_text_row(0x801D9A5C)->resume_pc, 0x801D9A5Cu);
}

// The split functions entered at their own rows, as the dispatcher enters them after a slice, with the
// registers the routine holds there and its frame: each finishes the case to the routine's return.
struct SplitEntry {
    u32 entry;
    u32 v0, v1, a0, a2, at;  // the registers the function takes; a1 is the frame's response
    u32 result;              // v0 at the return
    u32 status_cell;         // a status byte it writes, and its value
    u8 status;
};
const SplitEntry kSplitEntries[] = {
    {0x801D9AA8, 0, kCommandBuffer, 7, 0xFFFFFFFF, 0, 1, 0, 0},  // the copy loop of a command that goes on
    {0x801D9AC8, 0, 0, 0, 0, 0, 2, kCommandStatus, 2},           // an acknowledge that ends the command
    {0x801D9B54, 0, 0, 0, 0, 0, 2, 0, 0},                        // the complete's jump to the epilogue
    {0x801D9B58, 0, 0, 0, 0, 0, 4, kDataStatus, 1},              // data ready, behind the jump's slot
    {0x801D9C7C, 0, 0, kCommandBuffer, 0xFFFFFFFF, 0x801E0000, 6, kCommandStatus, 5},  // the error case
    {0x801D9C8C, kCommandStatus, 5, kCommandBuffer, 0xFFFFFFFF, 0, 6, kCommandStatus, 5},
    {0x801D9CEC, 0, 0, 0, 0, 0, 0, 0, 0},  // a type it does not handle
    {0x801D9D10, 7, 0, 0, 0, 0, 0, 0, 0},  // the return of 0
};

TEST(CdResultsBody, TheSplitFunctionsFinishTheCaseInLockstep)
{
    for (const SplitEntry& e : kSplitEntries) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << e.entry);
        expect_game_lockstep([&e](GameMachine& m) {
            m.replace(kPrint);
            m.replace(kPrintPlain);
            prepare(kCases[1]);
            psx_write_byte(kDataStatus, 5);  // read back by the error case
            const u32 frame = BiosMachine::kStack - 48;
            psx_write_word(frame + 40, BiosMachine::kReturn);
            psx_write_word(frame + 36, kKeptS1);
            psx_write_word(frame + 32, kKeptS0);
            psx_write_byte(frame + 16, 6);
            for (u32 i = 0; i < 8; i++)
                psx_write_byte(frame + 24 + i, static_cast<u8>(0x30 + i));
            m.cpu.gpr[kSp] = frame;
            m.cpu.gpr[kV0] = e.v0;
            m.cpu.gpr[3] = e.v1;
            m.cpu.gpr[kA0] = e.a0;
            m.cpu.gpr[kA1] = frame + 24;
            m.cpu.gpr[kA2] = e.a2;
            m.cpu.gpr[1] = e.at;
            m.cpu.gpr[kS0] = 2;
            m.cpu.gpr[kS1] = 0;
            ASSERT_TRUE(m.run_from(e.entry));
            EXPECT_EQ(m.row_order().back(), BiosMachine::kReturn & PSX_PHYS_MASK);
            EXPECT_EQ(m.cpu.gpr[kV0], e.result);
            EXPECT_EQ(m.cpu.gpr[kS1], kKeptS1);
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
            if (e.status_cell) {
                EXPECT_EQ(m.read8(e.status_cell), e.status);
            }
            if (e.entry == 0x801D9AA8) {
                EXPECT_EQ(m.read8(kCommandBuffer + 7), 0x37u) << "the copy finished through its test";
            }
        });
    }
}

CPUState s_bad_before;
GameMachine* s_bad_machine;
std::vector<u8> s_bad_cells;

std::vector<u8> body_cells()
{
    std::vector<u8> bytes;
    for (u32 a = 0x801DE4E0; a < 0x801DE7C0; a++)
        bytes.push_back(psx_read_byte(a));
    for (u32 a = kCommandBuffer; a < kCommandBuffer + 24; a++)
        bytes.push_back(psx_read_byte(a));
    return bytes;
}

void report_bad_entry()
{
    const bool kept = std::memcmp(s_bad_before.gpr, s_bad_machine->cpu.gpr, sizeof s_bad_before.gpr) == 0 &&
                      s_bad_machine->cpu.next_pc == 0 && body_cells() == s_bad_cells;
    std::printf("state_kept=%d\n", kept ? 1 : 0);
    std::fflush(stdout);
}

TEST(CdResultsBody, AnEntryOutsideTheFiveIsReportedAndChangesNothing)
{
    TempDir dir;
    ChildResult r = run_in_child(
        [] {
            GameMachine m;
            m.prepare();
            m.cpu.next_pc = 0;
            s_bad_machine = &m;
            s_bad_before = m.cpu;
            s_bad_cells = body_cells();
            std::atexit(report_bad_entry);
            psx_alias_body_801D97A4(&m.cpu, 0x801D9A14);
            return 0;
        },
        dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("psx_alias_body_801D97A4 entered at 0x801D9A14, none of its labels"), std::string::npos)
        << r.err;
    EXPECT_EQ(child_reported_values(r.out)["state_kept"], "1") << r.out;
}

// The per-command tables in the data area against the emulated drive: a command whose acknowledge
// carries the status has it as byte 0 of its first answer, and a continuing command is answered a second
// time with a complete. Commands that need a state of the drive are preceded by what makes it.
struct DriveCommand {
    u8 command;
    std::vector<u8> params;
    std::vector<u8> before;  // commands sent first (with their second answer taken when they have one)
};
const DriveCommand kDriveCommands[] = {
    {0, {}, {}},
    {1, {}, {}},
    {2, {0x00, 0x02, 0x20}, {}},
    {3, {}, {}},
    {4, {}, {}},
    {5, {}, {}},
    {6, {}, {2}},
    {7, {}, {8}},
    {8, {}, {}},
    {9, {}, {7}},
    {10, {}, {}},
    {11, {}, {}},
    {12, {}, {}},
    {13, {0x01, 0x01}, {}},
    {14, {0x00}, {}},
    {15, {}, {}},
    {16, {}, {}},
    {17, {}, {}},
    {18, {}, {}},
    {19, {}, {}},
    {20, {0x00}, {}},
    {21, {}, {2}},
    {22, {}, {2}},
    {23, {}, {}},
    {24, {}, {}},
    {25, {0x20}, {}},
    {26, {}, {}},
    {27, {}, {2}},
    {28, {}, {}},
    {29, {}, {}},
    {30, {}, {}},
    {31, {}, {}},
};
constexpr u32 kContinuing = 0x801DE598, kAckStatus = 0x801DE698;

u32 exe_word(u32 address)
{
    const std::vector<u8>& exe = boot_program_exe();
    const size_t at = 0x800 + address - GameMachine::kLoad;
    return exe[at] | exe[at + 1] << 8 | exe[at + 2] << 16 | static_cast<u32>(exe[at + 3]) << 24;
}

class CdTables : public CdromMachine {
protected:
    // The command's first answer with the status the drive held when it raised it, and whether a
    // complete followed.
    void answer(const DriveCommand& c, CdReply& first, u8& status, bool& completed)
    {
        for (u8 b : c.before) {
            command(b, b == 2 ? std::vector<u8>{0x00, 0x02, 0x20} : std::vector<u8>{});
            if (b == 7 || b == 8)
                next_reply();
        }
        send(c.command, c.params);
        first.cycles = wait_irq(10000);
        status = g_cdrom.stat_reg;
        first.type = irq_type();
        first.bytes = drain_response();
        ack();
        const CdReply second = first.type == 3 ? next_reply(35000000) : CdReply{};
        completed = second.type == 2;
        if (c.command == 3 || c.command == 6 || c.command == 27)
            settle();
    }
    // Play and reads paused: answers are taken until the pause completes.
    void settle()
    {
        send(9);
        for (int i = 0; i < 64; i++) {
            const CdReply r = next_reply();
            if (r.type == 2 || r.type == 0)
                return;
        }
    }
};

TEST_F(CdTables, TheTablesMatchTheDrivesAnswers)
{
    mount(KV_TEST_DISC_CUE);
    command_complete(10);
    for (const DriveCommand& c : kDriveCommands) {
        SCOPED_TRACE(testing::Message() << "command " << int(c.command));
        CdReply first;
        u8 status = 0;
        bool completed = false;
        answer(c, first, status, completed);
        const bool carries_status = first.type == 3 && !first.bytes.empty() && first.bytes[0] == status;
        EXPECT_EQ(exe_word(kAckStatus + 4 * c.command) != 0, carries_status) << "answer type " << int(first.type);
        EXPECT_EQ(exe_word(kContinuing + 4 * c.command) != 0, completed);
    }
}

}  // namespace KV_TEST_FILE

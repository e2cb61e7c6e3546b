// The boot program's start-up over the test disc's own files, on the compiled text and in lockstep with
// the interpreter: the entry-table loader reads the disc's tables, then the start-up sequence steps frame
// by frame through its states, its staged loading reading the two entry records' headers, loading the
// block through the list load, parsing its header and transferring section A, then loading the two
// records' programs; the last state walks the block's sections B and C and ends the frame loop. The
// disc-transfer requests and their poll run as written, the poll a few times after each frame as the disc
// item module's poll would; the drive library is not written yet and its rows answer from the disc, and
// the disc item module's item start is a row that copies the record's item from the disc at once (its
// end poll telling the operation in progress on the next poll).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bus.h"
#include "disc/iso_reader.h"
#include "psx_memory_map.h"
#include "support/bios_lockstep.h"
#include "support/game_disc_rows.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kLoader = 0x801CF26C, kRecord = 0x80016804, kGpValue = 0x801E0108;
constexpr u32 kPaths[] = {0x801CBD24, 0x801CBD30, 0x801CBD3C};
constexpr u32 kCounts = 0x801E01D8, kAddrs = 0x801E01DC, kEntryResult = 0x801F94F8;
constexpr u32 kPoll = 0x801D0F60, kItemStart = 0x801CFA68, kEndPoll = 0x801CFDC0;
constexpr u32 kTransferCallback = 0x801DE028, kTransferSetUp = 0x801DDFD0, kTransfer = 0x801DDF70;
constexpr u32 kStep = 0x801CE9E4;
constexpr u32 kDimLink = 0x801CE02C, kPictureScreen = 0x801CE3C8, kScreenFade = 0x801CD510, kStageRoutine = 0x801CD720,
              kImagesReady = 0x801CE32C, kImageUpload = 0x801CE590, kReading = 0x801DC3B4, kSavedGameLoad = 0x801D13BC;
constexpr u32 kDone = 0x801DE04C, kState = 0x801DE050, kBlockWord = 0x801DE074, kStage = 0x801DE078;
constexpr u32 kSectionA = 0x801F8E78, kSectionB = 0x801F8E7C, kSectionC = 0x801F8E80;
constexpr u32 kNextProgram = 0x80020000;
constexpr int kMaxSteps = 128, kPollsAFrame = 3;

std::vector<u8> disc_file(PS1::ISOReader& r, const char* name)
{
    PS1::ISOFileEntry e;
    EXPECT_TRUE(r.FindFile(name, &e)) << name;
    std::vector<u8> bytes(e.size);
    r.ReadFile(name, bytes.data(), bytes.size());
    return bytes;
}

u32 word_at(const std::vector<u8>& bytes, size_t offset)
{
    u32 w = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&w, bytes.data() + offset, 4);
    return w;
}

// The item start copies the record's item (its entry's size in words, from its position on) to the
// record's destination; the end poll tells the operation in progress once after each start.
struct Requests {
    GameMachine& m;
    GameDiscRows& disc;
    u32 installed = 0;  // the transfer's completion routine
    bool busy = false;
    std::vector<u32> pending;  // callbacks due after this frame
    std::vector<u32> started, transfers;

    // Copies `words` words from the entry's position on to `to`.
    void copy(CPUState& cpu, u32 entry, u32 to, u32 words)
    {
        const u32 first = disc_sector_of(cpu.read32(entry + 4));
        for (u32 w = 0; w < words; w += 512) {
            const std::vector<u8> data = disc.disc.read(first + w / 512);
            for (u32 i = 0; i < 512 && w + i < words; i++)
                cpu.write32(to + 4 * (w + i), word_at(data, 4 * i));
        }
    }

    Requests(GameMachine& machine, GameDiscRows& rows) : m(machine), disc(rows)
    {
        m.replace(kItemStart, [this](CPUState& cpu) {
            const u32 record = cpu.gpr[kA0], entry = cpu.read32(record);
            started.push_back((entry - cpu.read32(cpu.read32(kAddrs))) / 8);
            copy(cpu, entry, cpu.read32(record + 8), cpu.read32(entry) & 0x0FFFFFFF);
            busy = true;
            return 1u;
        });
        m.replace(kEndPoll, [this](CPUState&) {
            const bool was = busy;
            busy = false;
            return was ? 2u : 0u;
        });
        m.replace(kTransferCallback, [this](CPUState& cpu) {
            installed = cpu.gpr[kA0];
            return 0u;
        });
        m.replace(kTransferSetUp, [this](CPUState& cpu) {
            transfers.push_back(cpu.gpr[kA0]);
            return 0u;
        });
        m.replace(kTransfer, [this](CPUState& cpu) {
            transfers.insert(transfers.end(), {cpu.gpr[kA0], cpu.gpr[kA1]});
            pending.push_back(installed);
            return 0u;
        });
    }
    void complete()
    {
        for (int i = 0; i < kPollsAFrame; i++)
            ASSERT_TRUE(m.call(kPoll));
        std::vector<u32> now;
        now.swap(pending);
        for (u32 callback : now) {
            if (callback) {
                ASSERT_TRUE(m.call(callback));
            }
        }
    }
};

// The start-up sequence's other callees: each set-up and screen call answers 1 (done), the two counter
// readings around the saved-game load are a whole budget apart (so the loading's period is 1 step).
void screen_rows(GameMachine& m)
{
    for (u32 a : {kDimLink, kPictureScreen, kScreenFade, kStageRoutine, kImagesReady})
        m.replace(a, 1);
    m.replace(kImageUpload, 1);
    m.replace(kSavedGameLoad);
    m.replace(kReading, [n = 0](CPUState&) mutable { return n++ == 1 ? 200u : 0u; });
}

struct Outcome {
    int steps = 0;
    std::vector<u32> started, transfers;
};

// The loader, as the boot data start-up runs it, then steps until the frame loop is told to end.
void run_start_up(GameMachine& m, PS1::ISOReader& r, Outcome* out)
{
    GameDiscRows rows(m, iso_disc(r));
    Requests requests(m, rows);
    screen_rows(m);
    m.cpu.gpr[kGp] = kGpValue;
    ASSERT_TRUE(m.call(kLoader, {kRecord, kPaths[0], kPaths[1], kPaths[2]}));
    psx_write_word(kEntryResult, m.cpu.gpr[kV0]);
    while (m.read32(kDone) == 0 && out->steps < kMaxSteps) {
        ASSERT_TRUE(m.call(kStep));
        out->steps++;
        requests.complete();
    }
    out->started = requests.started;
    out->transfers = requests.transfers;
}

TEST(LoadingSequence, TheStartUpLoadsTheTestDiscsItemsAndWalksTheBlocksSections)
{
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(KV_TEST_DISC_CUE)) << r.GetLastError();
    const std::vector<u8> data = disc_file(r, "DATA.BIN");
    ASSERT_EQ(word_at(data, 4), 5u) << "the two entry records, the loaded block and the two pictures";
    const u32 block_sector = word_at(data, 8 + 8 * 2 + 4);
    const std::vector<u8> block(data.begin() + 2048 * block_sector, data.end());
    const std::vector<u8> program(data.begin() + 2048 * word_at(data, 12), data.begin() + 2048 * word_at(data, 20));

    expect_game_lockstep([&](GameMachine& m) {
        Outcome out;
        run_start_up(m, r, &out);
        ASSERT_EQ(m.read32(kDone), 1u) << "the frame loop told to end within " << kMaxSteps << " steps";
        EXPECT_EQ(m.read32(kStage), 10u) << "the loading finished";
        EXPECT_EQ(m.read32(kState), 13u) << "in the final state";
        EXPECT_EQ(out.started, (std::vector<u32>{2, 0, 1})) << "the block, item 2, then the two programs";

        const u32 base = m.read32(kBlockWord);
        EXPECT_EQ(base, 0x800C0000u) << "placed at the start of the low area";
        for (size_t i = 0; i < 1024; i += 4)
            ASSERT_EQ(m.read32(base + static_cast<u32>(i)), word_at(block, i)) << "the block as on the disc, " << i;
        const u32 a = base + word_at(block, 8), b = base + word_at(block, 12), c = base + word_at(block, 16);
        EXPECT_EQ(m.read32(kSectionA), a);
        EXPECT_EQ(m.read32(kSectionB), b);
        EXPECT_EQ(m.read32(kSectionC), c);
        EXPECT_EQ(out.transfers, (std::vector<u32>{0x1010, a, 0x7EFF0})) << "section A to sound memory";

        // Both records hold their program's header words; the programs' text is where they say.
        const u32 p = m.read32(kEntryResult);
        for (u32 rec : {p, p + 60})
            for (u32 i = 0; i < 15; i++)
                EXPECT_EQ(m.read32(rec + 4 * i), word_at(program, 16 + 4 * i)) << std::hex << rec << " " << i;
        EXPECT_EQ(m.read32(p + 8), kNextProgram);
        for (u32 i = 0; i < 0x800; i += 4)
            ASSERT_EQ(m.read32(kNextProgram + i), word_at(program, 2048 + i)) << "the program's text, " << i;

        // The walk: every image of B, then of C, at its table's address plus its offset.
        std::vector<u32> want;
        for (u32 table : {b - base, c - base})
            for (u32 i = 0; i < word_at(block, table); i++)
                want.push_back(base + table + word_at(block, table + 4 + 4 * i));
        std::vector<u32> got;
        for (const RowCall& call : m.calls(kImageUpload))
            got.push_back(call.gpr[kA0]);
        EXPECT_EQ(got, want);
        EXPECT_EQ(want.size(), 3u) << "two images in B, one in C";
        EXPECT_EQ(m.calls(game_disc::kPrintFormat).size(), 0u) << "no request refused";
    });
}

}  // namespace KV_TEST_FILE

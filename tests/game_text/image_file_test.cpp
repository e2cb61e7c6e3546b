// The image file upload on the compiled text, in lockstep with the interpreter: the header test, the
// palette block and then the image block handed to the transfer with their areas and data, the image
// block placed after a palette by its length rounded toward zero, the graphics-table operation after
// each upload, and the result's two bits. The transfer and the table operation are rows that record
// what reaches them.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kImageUpload = 0x801CE590, kBlockUpload = 0x801CE534;
constexpr u32 kTransfer = 0x801D4CB0, kTableOp = 0x801D49EC;
constexpr u32 kFile = 0x80100010;

// One transfer as the transfer routine received it: the area record's four fields, the data's address
// and the return point.
struct Transfer {
    u16 x, y, w, h;
    u32 data, ra;
    bool operator==(const Transfer&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Transfer& t)
{
    return os << std::hex << "{(" << t.x << ", " << t.y << ", " << t.w << ", " << t.h << ") data 0x" << t.data
              << " ra 0x" << t.ra << "}";
}

struct Callees {
    std::vector<Transfer> transfers;
    explicit Callees(GameMachine& m)
    {
        m.replace(kTransfer, [this](CPUState& cpu) {
            const u32 r = cpu.gpr[kA0];
            transfers.push_back(
                {cpu.read16(r), cpu.read16(r + 2), cpu.read16(r + 4), cpu.read16(r + 6), cpu.gpr[kA1], cpu.gpr[kRa]});
            return 0x77u;
        });
        m.replace(kTableOp, 0x66);
    }
};

// A block at `at`: its length word and an area of its own.
void place_block(u32 at, u32 length, u16 x, u16 y)
{
    psx_write_word(at, length);
    psx_write_half(at + 4, x);
    psx_write_half(at + 6, y);
    psx_write_half(at + 8, 16);
    psx_write_half(at + 10, 2);
}

void mark_saved(CPUState& cpu)
{
    for (u32 r = 0; r < 4; r++)
        cpu.gpr[kS0 + r] = 0x5A5A0000 | r;
}

TEST(ImageFile, TheHeaderDecidesWhatIsUploadedAndTheResultSaysWhat)
{
    struct Case {
        const char* name;
        u32 identifier, flags;
        s32 palette_length;  // the palette block's length word, when the flags give one
        u32 image_length;
        s32 image_at;  // the image block, from the file
        u32 result;
    };
    const Case cases[] = {
        {"palette and image", 0x10, 0x08, 44, 140, 8 + 44, 3},
        {"palette, image length 0", 0x10, 0x08, 44, 0, 8 + 44, 1},
        {"mode 3 with a palette", 0x10, 0x0B, 32, 12, 8 + 32, 3},
        {"image only", 0x10, 0x02, 0, 100, 8, 2},
        {"image only, length 0: uploaded all the same", 0x10, 0x02, 0, 0, 8, 0},
        {"palette length 13: the image at the lower multiple of 4", 0x10, 0x08, 13, 50, 20, 3},
        {"palette length -13: toward zero", 0x10, 0x08, -13, 50, -4, 3},
        {"mode 4: refused", 0x10, 0x04, 0, 100, 8, 0},
        {"mode 7 with a palette: refused", 0x10, 0x0F, 44, 100, 8 + 44, 0},
        {"identifier 0x11: refused", 0x11, 0x08, 44, 100, 8 + 44, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Callees callees(m);
            const bool accepted = c.identifier == 0x10 && (c.flags & 7) < 4;
            const bool palette = (c.flags & 8) != 0;
            const u32 image = kFile + static_cast<u32>(c.image_at);
            if (palette)
                place_block(kFile + 8, static_cast<u32>(c.palette_length), 0, 480);
            place_block(image, c.image_length, 640, 0);
            // The header last: a block that starts below the file takes it for its area.
            psx_write_word(kFile, c.identifier);
            psx_write_word(kFile + 4, c.flags);
            mark_saved(m.cpu);
            ASSERT_TRUE(m.call(kImageUpload, {kFile, 0x1234}));
            EXPECT_EQ(m.cpu.gpr[kV0], c.result);
            std::vector<Transfer> want;
            std::vector<u32> table_returns;
            if (accepted && palette) {
                want.push_back({0, 480, 16, 2, kFile + 8 + 12, 0x801CE578});
                table_returns.push_back(0x801CE614);
            }
            if (accepted) {
                // A block below the file reads the identifier and the flags as its area.
                const bool below = c.image_at < 0;
                const u16 x = below ? static_cast<u16>(c.identifier) : 640;
                const u16 w = below ? static_cast<u16>(c.flags) : 16;
                want.push_back({x, 0, w, static_cast<u16>(below ? 0 : 2), image + 12, 0x801CE578});
                table_returns.push_back(0x801CE638);
            }
            EXPECT_EQ(callees.transfers, want);
            ASSERT_EQ(m.calls(kTableOp).size(), table_returns.size());
            for (size_t i = 0; i < table_returns.size(); i++) {
                EXPECT_EQ(m.calls(kTableOp)[i].gpr[kA0], 0u);
                EXPECT_EQ(m.calls(kTableOp)[i].gpr[kRa], table_returns[i]);
            }
            for (u32 r = 0; r < 4; r++)
                EXPECT_EQ(m.cpu.gpr[kS0 + r], 0x5A5A0000 | r) << "s" << r << " restored";
            EXPECT_EQ(m.cpu.gpr[kSp], BiosMachine::kStack);
        });
    }
}

// The block upload on its own: the area copied to its frame, the data after the 12-byte header, and the
// length word returned whatever the transfer answers.
TEST(ImageFile, TheBlockUploadReturnsTheLengthWord)
{
    expect_game_lockstep([](GameMachine& m) {
        Callees callees(m);
        place_block(kFile, 0xFFFFFF00, 0x1234, 0x5678);
        m.cpu.gpr[kS0] = 0x5A5A0000;
        ASSERT_TRUE(m.call(kBlockUpload, {kFile, 0x99}));
        EXPECT_EQ(m.cpu.gpr[kV0], 0xFFFFFF00u);
        EXPECT_EQ(m.cpu.gpr[kS0], 0x5A5A0000u);
        const std::vector<Transfer> want = {{0x1234, 0x5678, 16, 2, kFile + 12, 0x801CE578}};
        EXPECT_EQ(callees.transfers, want);
        EXPECT_EQ(m.calls(kTransfer)[0].gpr[kA0], BiosMachine::kStack - 32 + 16) << "the area at sp+16";
    });
}

// The delay slot of the refusal's jump has an entry of its own: entered there it clears v0 and runs on
// into the blocks with the registers it finds (here a file with an image block only).
TEST(ImageFile, TheRefusalsDelaySlotEntryRunsOnIntoTheBlocks)
{
    expect_game_lockstep([](GameMachine& m) {
        Callees callees(m);
        place_block(kFile + 8, 24, 64, 32);
        constexpr u32 kFrame = BiosMachine::kStack - 40;
        psx_write_word(kFrame + 32, BiosMachine::kReturn);
        m.cpu.gpr[kSp] = kFrame;
        m.cpu.gpr[kS0 + 1] = kFile;  // the file
        m.cpu.gpr[kS0 + 2] = 2;      // the image block's word offset
        m.cpu.gpr[kS0] = 0;
        m.cpu.gpr[3] = 0x02;  // v1: the flags
        m.cpu.gpr[kV0] = 0xCCCC;
        ASSERT_TRUE(m.run_from(0x801CE5D8));
        EXPECT_EQ(m.cpu.gpr[kV0], 2u);
        const std::vector<Transfer> want = {{64, 32, 16, 2, kFile + 8 + 12, 0x801CE578}};
        EXPECT_EQ(callees.transfers, want);
        EXPECT_EQ(m.row_order().back(), BiosMachine::kReturn & 0x1FFFFFFF);
    });
}

// A file, a stack or a frame at an address its words do not fit raises the address error, compiled as
// interpreted: a load's code 4 or a store's 5, the address in BadVaddr, EPC the word (or the branch, for
// a delay slot), and the exception vector next.
TEST(ImageFile, AMisalignedAccessRaisesTheAddressError)
{
    struct Case {
        const char* name;
        u32 entry;
        u32 sp, file;
        u32 epc, code, bad_address;
        bool delay_slot;
    };
    constexpr u32 kOddStack = BiosMachine::kStack + 2;
    const Case cases[] = {
        {"the identifier's load", kImageUpload, BiosMachine::kStack, kFile + 2, 0x801CE5AC, 4, kFile + 2, false},
        {"the block upload's first store", kBlockUpload, kOddStack, kFile, 0x801CE53C, 5, kOddStack - 32 + 28, false},
        {"a store in a delay slot", 0x801CCE78, kOddStack, kFile, 0x801CCE78, 5, kOddStack + 52, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Callees callees(m);
            m.stop_at(0x80000080);
            place_block(kFile + 8, 24, 64, 32);
            psx_write_word(kFile, 0x10);
            m.cpu.gpr[kSp] = c.sp;
            m.cpu.gpr[kV0] = 0;  // the list upload's count test: taken, its delay slot stores s3
            m.cpu.cop0[PSX_COP0_SR] = 0x00000401;
            m.cpu.cop0[PSX_COP0_CAUSE] = 0;
            m.cpu.gpr[kA0] = c.file;
            m.cpu.gpr[kRa] = BiosMachine::kReturn;
            m.run_from(c.entry);
            ASSERT_EQ(m.calls(0x80000080).size(), 1u) << "the exception vector reached";
            EXPECT_EQ(m.cpu.cop0[PSX_COP0_EPC], c.epc);
            EXPECT_EQ(m.cpu.cop0[PSX_COP0_CAUSE], c.code << 2 | (c.delay_slot ? 0x80000000u : 0));
            EXPECT_EQ(m.cpu.cop0[PSX_COP0_BADVADDR], c.bad_address);
            EXPECT_EQ(m.cpu.cop0[PSX_COP0_SR], 0x00000404u) << "interrupts off, kernel mode, the pair pushed";
            EXPECT_TRUE(callees.transfers.empty());
        });
    }
}

}  // namespace KV_TEST_FILE

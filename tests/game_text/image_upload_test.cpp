// The image uploads on the compiled text, in lockstep with the interpreter: the list upload parsing each
// image of its array and transferring its pixel block, then its palette block, each only when there is
// one, with no call for a count whose low 16 bits are 0; the positioned upload copying each block's
// rectangle (at any alignment) into its local one with the position given cut to 16 bits; the messages
// for a -1 from the parse position or the parse, after which the upload goes on from the record as the
// parse left it. The parse, the print and the transfer are rows that record what reaches them.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus.h"
#include "support/bios_lockstep.h"
#include "support/game_machine.h"
#include "support/guest_registers.h"

namespace KV_TEST_FILE {

constexpr u32 kListUpload = 0x801CCE54, kPlacedUpload = 0x801CCF38;
constexpr u32 kSetPosition = 0x801D7604, kParse = 0x801D7614, kPrint = 0x801D2464, kTransfer = 0x801D4CB0;
constexpr u32 kNoPositionText = 0x801C8000, kBadImageText = 0x801C8010;
constexpr u32 kImages = 0x80100000;                    // the images, 0x100 bytes apart
constexpr u32 kArray = 0x80120000;                     // the list upload's array of image addresses
constexpr u32 kLocal = BiosMachine::kStack - 72 + 40;  // the positioned upload's local rectangle

// What the parse puts in the record for an image: the rectangles' and the data's addresses, a data
// address of 0 for a block the image lacks.
struct Image {
    u32 palette_rect, palette_data, pixel_rect, pixel_data;
};

Image image_at(u32 base, bool palette, bool pixels)
{
    return {base + 0x10, palette ? base + 0x20 : 0, base + 0x40, pixels ? base + 0x60 : 0};
}

// One transfer as the transfer routine received it: the rectangle's address and its eight bytes then,
// the data's address and the return point.
struct Transfer {
    u32 rect, data;
    u16 x, y, w, h;
    u32 ra;
    bool operator==(const Transfer&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Transfer& t)
{
    return os << std::hex << "{rect 0x" << t.rect << " data 0x" << t.data << " (" << t.x << ", " << t.y << ", " << t.w
              << ", " << t.h << ") ra 0x" << t.ra << "}";
}

// The rows of the routines the uploads call. The parse fills the record from `images` by the image
// address the parse position was given, or leaves it alone when the image is unknown; the two answers
// are the results of the parse position and of the parse (kRecord: the record's address).
constexpr u32 kRecord = 0xFFFFFFFE;
struct Callees {
    std::vector<std::pair<u32, Image>> images;
    u32 position_answer = 0, parse_answer = kRecord;
    u32 position = 0;
    std::vector<Transfer> transfers;

    explicit Callees(GameMachine& m)
    {
        m.replace(kSetPosition, [this](CPUState& cpu) {
            position = cpu.gpr[kA0];
            return position_answer;
        });
        m.replace(kParse, [this](CPUState& cpu) {
            const u32 record = cpu.gpr[kA0];
            for (const auto& [address, image] : images)
                if (address == position) {
                    cpu.write32(record + 4, image.palette_rect);
                    cpu.write32(record + 8, image.palette_data);
                    cpu.write32(record + 12, image.pixel_rect);
                    cpu.write32(record + 16, image.pixel_data);
                }
            return parse_answer == kRecord ? record : parse_answer;
        });
        m.replace(kPrint);
        m.replace(kTransfer, [this](CPUState& cpu) {
            const u32 r = cpu.gpr[kA0];
            transfers.push_back({r, cpu.gpr[kA1], cpu.read16(r), cpu.read16(r + 2), cpu.read16(r + 4),
                                 cpu.read16(r + 6), cpu.gpr[kRa]});
            return 0u;
        });
    }
};

// A rectangle of eight bytes at `address`, at any alignment.
void place_rect(u32 address, u16 x, u16 y, u16 w, u16 h)
{
    const u16 fields[] = {x, y, w, h};
    for (u32 i = 0; i < 8; i++)
        psx_write_byte(address + i, static_cast<u8>(fields[i / 2] >> (8 * (i % 2))));
}

// s0-s3 (and s4) get values of their own, so that a change shows.
void mark_saved(CPUState& cpu)
{
    for (u32 r = 0; r < 5; r++)
        cpu.gpr[kS0 + r] = 0x5A5A0000 | r;
}

void expect_saved(const CPUState& cpu)
{
    for (u32 r = 0; r < 5; r++)
        EXPECT_EQ(cpu.gpr[kS0 + r], 0x5A5A0000 | r) << "s" << r << " restored";
    EXPECT_EQ(cpu.gpr[kSp], BiosMachine::kStack) << "the frame released";
}

TEST(ImageUpload, AListCountWithoutLow16BitsMakesNoCall)
{
    for (u32 count : {0u, 0x10000u, 0xFFFF0000u}) {
        SCOPED_TRACE(count);
        expect_game_lockstep([count](GameMachine& m) {
            Callees callees(m);
            mark_saved(m.cpu);
            ASSERT_TRUE(m.call(kListUpload, {kArray, count}));
            EXPECT_TRUE(m.calls(kSetPosition).empty());
            EXPECT_TRUE(m.calls(kParse).empty());
            EXPECT_TRUE(callees.transfers.empty());
            expect_saved(m.cpu);
        });
    }
}

// Each image's pixel block before its palette block, a block only where the image has it; the array is
// read entry by entry and the count's high bits do not count.
TEST(ImageUpload, AListParsesEachImageAndTransfersPixelsThenPalette)
{
    struct Case {
        const char* name;
        u32 count;
        std::vector<std::pair<bool, bool>> blocks;  // palette, pixels of each image
    };
    const Case cases[] = {
        {"one image with both blocks", 1, {{true, true}}},
        {"no palette, no pixels, both, neither", 4, {{false, true}, {true, false}, {true, true}, {false, false}}},
        {"a count of 0x10002 is two", 0x10002, {{true, true}, {false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Callees callees(m);
            std::vector<Transfer> want;
            for (u32 i = 0; i < c.blocks.size(); i++) {
                const u32 base = kImages + 0x100 * i;
                const Image image = image_at(base, c.blocks[i].first, c.blocks[i].second);
                callees.images.push_back({base, image});
                psx_write_word(kArray + 4 * i, base);
                place_rect(image.pixel_rect, 1 + i, 2, 3, 4);
                place_rect(image.palette_rect, 5 + i, 6, 16, 1);
                if (image.pixel_data)
                    want.push_back({image.pixel_rect, image.pixel_data, static_cast<u16>(1 + i), 2, 3, 4, 0x801CCEE4});
                if (image.palette_data)
                    want.push_back(
                        {image.palette_rect, image.palette_data, static_cast<u16>(5 + i), 6, 16, 1, 0x801CCF00});
            }
            psx_write_word(kArray + 4 * static_cast<u32>(c.blocks.size()), 0xBAD0BAD0);
            mark_saved(m.cpu);
            ASSERT_TRUE(m.call(kListUpload, {kArray, c.count}));
            ASSERT_EQ(m.calls(kSetPosition).size(), c.blocks.size());
            ASSERT_EQ(m.calls(kParse).size(), c.blocks.size());
            for (u32 i = 0; i < c.blocks.size(); i++) {
                EXPECT_EQ(m.calls(kSetPosition)[i].gpr[kA0], kImages + 0x100 * i) << "image " << i;
                EXPECT_EQ(m.calls(kSetPosition)[i].gpr[kRa], 0x801CCE90u);
                EXPECT_EQ(m.calls(kParse)[i].gpr[kA0], BiosMachine::kStack - 64 + 16) << "the record at sp+16";
                EXPECT_EQ(m.calls(kParse)[i].gpr[kRa], 0x801CCEB0u);
            }
            EXPECT_EQ(callees.transfers, want);
            EXPECT_TRUE(m.calls(kPrint).empty());
            expect_saved(m.cpu);
        });
    }
}

// The positioned upload, pixels first: both transfers get the local rectangle at sp+40 with the block's
// width and height, the record pointing at it afterwards; the rectangles lie at every alignment, and the
// positions are cut to 16 bits, the palette's y read as the halfword at the caller's sp+16.
TEST(ImageUpload, APlacedUploadCopiesEachRectangleAndReplacesItsPosition)
{
    for (u32 offset = 0; offset < 4; offset++) {
        SCOPED_TRACE(offset);
        expect_game_lockstep([offset](GameMachine& m) {
            Callees callees(m);
            const Image image = {kImages + 0x11 + offset, kImages + 0x80, kImages + 0x31 + 3 * offset, kImages + 0xA0};
            callees.images.push_back({kImages, image});
            place_rect(image.pixel_rect, 0x1111, 0x2222, 320, 240);
            place_rect(image.palette_rect, 0x3333, 0x4444, 16, 1);
            u8 pixel_rect[8], palette_rect[8];
            for (u32 i = 0; i < 8; i++) {
                pixel_rect[i] = m.read8(image.pixel_rect + i);
                palette_rect[i] = m.read8(image.palette_rect + i);
            }
            psx_write_word(BiosMachine::kStack + 16, 0xABCD01E0);  // the fifth argument: 0x01E0 as a halfword
            mark_saved(m.cpu);
            ASSERT_TRUE(m.call(kPlacedUpload, {kImages, 0x10280, 0xFFFF0007, 0x20000}));
            const std::vector<Transfer> want = {
                {kLocal, image.pixel_data, 0x0280, 0x0007, 320, 240, 0x801CCFF4},
                {kLocal, image.palette_data, 0x0000, 0x01E0, 16, 1, 0x801CD044},
            };
            EXPECT_EQ(callees.transfers, want);
            EXPECT_EQ(m.read32(BiosMachine::kStack - 72 + 28), kLocal) << "the record's pixel rectangle";
            EXPECT_EQ(m.read32(BiosMachine::kStack - 72 + 20), kLocal) << "the record's palette rectangle";
            for (u32 i = 0; i < 8; i++) {
                EXPECT_EQ(m.read8(image.pixel_rect + i), pixel_rect[i]) << "the image's own rectangle kept";
                EXPECT_EQ(m.read8(image.palette_rect + i), palette_rect[i]);
            }
            EXPECT_EQ(m.calls(kSetPosition)[0].gpr[kA0], kImages);
            EXPECT_EQ(m.calls(kSetPosition)[0].gpr[kRa], 0x801CCF68u);
            EXPECT_EQ(m.calls(kParse)[0].gpr[kRa], 0x801CCF8Cu);
            EXPECT_TRUE(m.calls(kPrint).empty());
            expect_saved(m.cpu);
        });
    }
}

// A -1 from the parse position prints the first text, one from the parse the second; neither stops the
// upload, which then transfers from the record's words as they stood (here words left on the stack, one
// pointing into the KUSEG mirror of RAM).
TEST(ImageUpload, AMinusOneOnlyPrintsAndTheUploadGoesOnFromTheStaleRecord)
{
    struct Case {
        const char* name;
        u32 entry;
        u32 position_answer, parse_answer;
        std::vector<u32> texts;
        std::vector<u32> print_returns;
    };
    const Case cases[] = {
        {"list, position", kListUpload, 0xFFFFFFFF, 0, {kNoPositionText}, {0x801CCEA8}},
        {"list, parse", kListUpload, 0, 0xFFFFFFFF, {kBadImageText}, {0x801CCEC8}},
        {"list, both", kListUpload, 0xFFFFFFFF, 0xFFFFFFFF, {kNoPositionText, kBadImageText}, {0x801CCEA8, 0x801CCEC8}},
        {"placed, position", kPlacedUpload, 0xFFFFFFFF, 0, {kNoPositionText}, {0x801CCF84}},
        {"placed, both",
         kPlacedUpload,
         0xFFFFFFFF,
         0xFFFFFFFF,
         {kNoPositionText, kBadImageText},
         {0x801CCF84, 0x801CCFA4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_game_lockstep([&c](GameMachine& m) {
            Callees callees(m);
            callees.position_answer = c.position_answer;
            callees.parse_answer = c.parse_answer;
            const u32 frame = BiosMachine::kStack - (c.entry == kListUpload ? 64 : 72);
            // The stale record: pixels from a rectangle reached through the KUSEG mirror, no palette.
            place_rect(kImages + 0x40, 8, 9, 10, 11);
            psx_write_word(frame + 16 + 8, 0);
            psx_write_word(frame + 16 + 12, (kImages + 0x40) & 0x1FFFFFFF);
            psx_write_word(frame + 16 + 16, 0x00105000);
            psx_write_word(kArray, kImages);
            mark_saved(m.cpu);
            psx_write_word(BiosMachine::kStack + 16, 0);
            ASSERT_TRUE(m.call(c.entry, {c.entry == kListUpload ? kArray : kImages, 1}));
            ASSERT_EQ(m.calls(kPrint).size(), c.texts.size());
            for (size_t i = 0; i < c.texts.size(); i++) {
                EXPECT_EQ(m.calls(kPrint)[i].gpr[kA0], c.texts[i]);
                EXPECT_EQ(m.calls(kPrint)[i].gpr[kRa], c.print_returns[i]);
            }
            ASSERT_EQ(m.calls(kParse).size(), 1u) << "parsed after the first message";
            ASSERT_EQ(callees.transfers.size(), 1u) << "the stale pixel block alone";
            EXPECT_EQ(callees.transfers[0].data, 0x00105000u);
            EXPECT_EQ(callees.transfers[0].w, 10u) << "the rectangle read through the mirror";
            EXPECT_EQ(callees.transfers[0].h, 11u);
            expect_saved(m.cpu);
        });
    }
}

}  // namespace KV_TEST_FILE

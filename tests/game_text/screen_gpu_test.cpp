// The screens' packets on the project's GPU: the picture screen uploads the boot program's first picture
// as it does at start-up (unpacked, its pixels at (640, 0) and its palette at (0, 480), through rows of
// the graphics library that do their work on the GPU), the set-up's packets are built on the image's own
// page table, the picture fade links the top picture into the current list and the display draw hands
// the list to the GPU by DMA; the drawing area at fade levels 64 and 128 is the unpacked picture with each
// channel scaled by level / 128, pixel for pixel, and matches the fixtures (a hash a level, and the
// picture at 64 as an image, the live one saved beside it when it differs). The same pictures come out
// of a boot of the test disc, its frame loop running the start-up sequence to the first fade-in. The page
// table names the pages the uploaded picture lies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/env.h"
#include "fade_picture.h"
#include "gpu/gpu_regs.h"
#include "screen_packets.h"
#include "support/bios_lockstep.h"
#include "support/fixtures.h"
#include "support/gpu_golden_scenes.h"
#include "support/gpu_scene.h"
#include "upload_rows.h"

namespace KV_TEST_FILE {

using namespace screen;
using namespace fade_picture;

const char* const kHashes = "game_text/screen_fade.hash";

// The boot of the test disc to the first picture's fade-in: the libraries and the routines not written
// yet are rows; the picture screen runs, its fill and transfer rows clearing video memory and uploading
// the picture, the list operation's clears the list as the library does, the first-block routine's
// fills the drawing area's block and the apply's row sets the drawing area and offset from it; the draw
// row sends the list and keeps the drawing area at the frames whose fade level is wanted, then ends the
// frame loop. The GTE set-up runs, its kernel copy answered by the BIOS, except in lockstep, where it is a
// row: the words the BIOS rewrote run interpreted, as all game code changed in RAM does.
// The list clear and the submission are written (gpu_lists_test.cpp) and stay rows here, the draw's so
// that it catches the frames wanted.
constexpr u32 kListOp = 0x801D4EF4, kFirstBlock = 0x801D3B34, kApplyFirst = 0x801D5060;
constexpr u32 kHandover = 0x801CEBC8, kState = 0x801DE050, kLoopDone = 0x801DE04C;
constexpr u32 kBootLibraries[] = {0x801DBF24, 0x801DC3B4, 0x801D8E60, 0x801D3C04, 0x801D52B8,
                                  0x801D90E4, 0x801D1D50, 0x801DBF9C, 0x801D139C};
// Written ones, which have their own tests (the entry-table loader, the drive events' set-up, the
// interrupt environment, the video mode, the sound library, the GPU library's reset and settings):
// here they return at once.
constexpr u32 kWrittenBootLibraries[] = {0x801CF26C, 0x801CF54C, 0x801DC5A8, 0x801DC638, 0x801DC69C, 0x801DD158,
                                         0x801DD180, 0x801DDEE4, 0x801D452C, 0x801D4950, 0x801D47C4, 0x801D49EC};

std::map<u32, std::vector<u16>> boot_to_fade_in(GameMachine& m, bool gte_setup = true)
{
    std::map<u32, std::vector<u16>> drawn;
    m.insert_boot_disc(boot_program_exe());
    HeaderRows rows(m);
    for (u32 a : kBootLibraries)
        m.replace(a);
    if (!gte_setup)
        m.replace(0x801D8DD8);
    for (u32 a : kWrittenBootLibraries)
        m.replace(a);
    m.replace(0x801D8F20, 1);  // the drive library answers ready at once
    upload::UploadRows uploads(m, true);
    m.replace(kListOp, [](CPUState& cpu) {
        const u32 list = cpu.gpr[kA0];
        psx_write_word(list, 0x00FFFFFF);
        for (u32 i = 1; i < cpu.gpr[kA1]; i++)
            psx_write_word(list + 4 * i, (list + 4 * (i - 1)) & 0xFFFFFF);
        return list;
    });
    m.replace(kFirstBlock, [](CPUState& cpu) {
        const u32 block = cpu.gpr[kA0];
        const u32 fields[] = {cpu.gpr[kA1], cpu.gpr[kA2], cpu.gpr[kA3], psx_read_word(cpu.gpr[kSp] + 16)};
        for (u32 i = 0; i < 4; i++)
            psx_write_half(block + 2 * i, static_cast<u16>(fields[i]));
        return block;
    });
    m.replace(kApplyFirst, [](CPUState& cpu) {
        const u32 block = cpu.gpr[kA0];
        const u32 x = psx_read_half(block), y = psx_read_half(block + 2);
        const u32 w = psx_read_half(block + 4), h = psx_read_half(block + 6);
        cpu.write32(kGp0, 0xE3000000 | y << 10 | x);
        cpu.write32(kGp0, 0xE4000000 | (y + h - 1) << 10 | (x + w - 1));
        cpu.write32(kGp0, 0xE5000000 | y << 11 | x);
        return 0u;
    });
    m.replace(kDrawList, [&drawn](CPUState& cpu) {
        cpu.write32(kDpcr, cpu.read32(kDpcr) | 0x800);
        cpu.write32(kMadr2, cpu.gpr[kA0] & 0xFFFFFF);
        cpu.write32(kBcr2, 0);
        cpu.write32(kChcr2, 0x01000401);
        const u32 level = psx_read_byte(block_of(psx_read_word(kIndex)) + 4);
        if (psx_read_word(kState) == 2 && (level == 64 || level == 128) && !drawn.count(level))
            drawn[level] = vram_region(0, 0, kWidth, kHeight);
        if (drawn.size() == 2)
            psx_write_word(kLoopDone, 1);
        return 0u;
    });
    m.stop_at(kHandover);
    gpu_scene_reset(0);
    gpu_init();
    m.run_bounded(0xBFC00000, 4000000000);
    const std::vector<upload::UploadRows::Area> cleared = {{0, 0, 640, 480}, {0, 0, 640, 480}},
                                                uploaded = {{640, 0, 160, 240}, {0, 480, 16, 1}};
    EXPECT_EQ(uploads.fills, cleared) << "the picture screen cleared video memory for the first picture";
    EXPECT_EQ(uploads.transfers, uploaded) << "and uploaded it, pixels and palette";
    return drawn;
}

std::string hex(u64 v)
{
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}

// Where the set-up's sprites take their texels from, against where the picture screen puts the picture:
// the top picture's three 4-bit pages (256, 256 and 128 texels, 64 halfwords a page) tile the uploaded
// pixel rectangle from its corner, and the large picture's 8-bit pages (128 halfwords a page, two rows of
// three) start at the same corner, the lower row 256 lines down.
TEST(ScreensOnTheGpu, ThePageTableNamesThePagesThePictureScreenUploads)
{
    expect_game_lockstep([](GameMachine& m) {
        upload::PictureScreenRows uploads(m, false);
        ASSERT_TRUE(m.call(kPictureScreen, {0, 0}));
        ASSERT_EQ(uploads.transfers.size(), 2u);
        const upload::UploadRows::Area pixels = uploads.transfers[0];
        const u32 texels[] = {256, 256, 128};
        u32 halfwords = 0;
        for (u32 k = 0; k < 3; k++) {
            SCOPED_TRACE(k);
            EXPECT_EQ(m.read32(kPageTable + 4 * k), pixels.x + halfwords) << "x of the top picture's page";
            EXPECT_EQ(m.read32(kPageTable + 4 * (12 + k)), pixels.y) << "its y";
            halfwords += texels[k] / 4;
        }
        EXPECT_EQ(halfwords, pixels.w) << "the three pages cover the picture's width";
        EXPECT_EQ(pixels.h, static_cast<u32>(kHeight)) << "and its height";
        for (u32 k = 0; k < 6; k++) {
            SCOPED_TRACE(6 + k);
            EXPECT_EQ(m.read32(kPageTable + 4 * (6 + k)), pixels.x + 128 * (k % 3)) << "x of a large picture's page";
            EXPECT_EQ(m.read32(kPageTable + 4 * (12 + k)), pixels.y + 256 * (k / 3)) << "its y";
        }
        EXPECT_EQ(uploads.transfers[1], (upload::UploadRows::Area{0, 480, 16, 1})) << "the palette the sprites name";
    });
}

TEST(ScreensOnTheGpu, TheFadeDrawsThePictureAtItsLevelThroughTheRealRenderer)
{
    std::map<u32, std::vector<u16>> drawn;
    for (u32 level : {64u, 128u}) {
        SCOPED_TRACE(level);
        std::vector<u16> want;
        drawn[level] = draw_at(level, want);
        EXPECT_EQ(picture_differences(drawn[level], want, kWidth, kHeight), "");
    }

    std::map<u32, std::string> hashes = test_fixture_numbered_words(kHashes);
    if (psx_env_on("KV_WRITE_GOLDEN")) {
        {
            std::ofstream out(test_fixture_path(kHashes));
            for (auto& [level, picture] : drawn)
                out << level << " " << hex(picture_fnv1a(picture.data(), picture.size())) << "\n";
        }
        hashes = test_fixture_numbered_words(kHashes);
    }
    for (auto& [level, picture] : drawn)
        EXPECT_EQ(hex(picture_fnv1a(picture.data(), picture.size())), hashes[level]) << "level " << level;
    EXPECT_TRUE(golden_matches("game_text/screen_fade_64", drawn[64], kWidth, kHeight));
}

TEST(ScreensOnTheGpu, TheTestDiscsBootFadesTheFirstPictureInThroughTheRealRenderer)
{
    GameMachine m;
    std::map<u32, std::vector<u16>> drawn = boot_to_fade_in(m);
    ASSERT_EQ(m.calls(kHandover).size(), 1u) << "the frame loop ended after the two levels were drawn";
    ASSERT_EQ(drawn.size(), 2u);
    std::map<u32, std::string> hashes = test_fixture_numbered_words(kHashes);
    for (auto& [level, picture] : drawn)
        EXPECT_EQ(hex(picture_fnv1a(picture.data(), picture.size())), hashes[level])
            << "level " << level << ": the picture the fade draws, as the packets draw it directly";
    EXPECT_TRUE(golden_matches("game_text/screen_fade_64", drawn[64], kWidth, kHeight));
    EXPECT_FALSE(words_interpreted(0x801CD068, 0x801CE0FC)) << "the screens' routines ran compiled";
    EXPECT_FALSE(words_interpreted(0x801CE290, 0x801CE46C)) << "and so did the picture screen";
}

TEST(ScreensOnTheGpu, TheBootToTheFadeInAgreesCompiledAndInterpretedInLockstep)
{
    expect_game_lockstep([](GameMachine& m) { boot_to_fade_in(m, false); });
}

}  // namespace KV_TEST_FILE

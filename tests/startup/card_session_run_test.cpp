// A memory card the launcher makes, carried into a game on main's whole path: the launcher's model
// creates a formatted card in the test's card folder and selects it, its commit hands the path back in
// the settings record, the settings file beside the "executable" names it as the first card, and a game
// that the project's BIOS boots from a test disc finds the card empty and saves on it through the BIOS's
// card services. The card file then holds the save, and the launcher opened again on those settings
// counts the save's blocks through the game's card check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "devices/memcard_files.h"
#include "launcher/launcher_records.h"
#include "launcher/model_cards.h"
#include "launcher/model_settings.h"
#include "plugin_run_fixture.h"
#include "psx_memory_map.h"
#include "startup/launcher_adapters.h"
#include "support/disc_fixture.h"
#include "support/guest_image.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

constexpr u32 kSaveBytes = 384, kSaveFrame = 64;  // the save's first block begins at frame 64

std::vector<u8> text_bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// The game's console lines, in order.
std::vector<std::string> tty_lines(const std::string& err)
{
    std::vector<std::string> lines;
    std::istringstream stream(err);
    for (std::string line; std::getline(stream, line);)
        if (line.rfind("tty: ", 0) == 0)
            lines.push_back(line);
    return lines;
}

struct CardSessionRun : PluginRunFixture {
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(guest_image_load("card_first_save", &program, &error)) << error;
        disc_fixture::ListedTree tree;
        tree.files = {{"SYSTEM.CNF", text_bytes("BOOT = cdrom:\\TEST.EXE;1\r\n")},
                      {"TEST.EXE", guest_image_exe(program)}};
        disc = dir.write("boot.iso", disc_fixture::build_listed_iso(tree));
        write_game("First Save");
        cards_in_cwd = false;
        info.platform_name = "PLAYSTATION";
        info.memcard_inspect = yorn_memcard_inspect;
    }
    TrenloLauncherCGameInfo info{};
};

TEST_F(CardSessionRun, ACardTheLauncherMadeTakesTheGamesFirstSaveAndShowsItsBlocks)
{
    TrenloLauncherCSettings saved{};
    saved.scale = 2;
    saved.window_size = 1280;
    saved.fullscreen = 0;
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), &saved, &info, nullptr);

    fs::create_directories(dir.file("cards"));
    const std::string card = dir.file("cards/first.mcd");
    ASSERT_EQ(launcher_model_new_memcard(model.get(), 0, card.c_str()), 1) << "created and inspected";
    EXPECT_EQ(std::string(model->settings.memcard_path[0]), card) << "and selected";
    bool known = false;
    EXPECT_EQ(launcher_model_memcard_blocks_used(model.get(), 0, &known), 0u) << "no block in use";
    EXPECT_TRUE(known);
    const std::string made = test_read_file(card);
    ASSERT_EQ(made.size(), 131072u);
    std::vector<u8> formatted(MEMCARD_IMAGE_BYTES);
    memcard_format_image(formatted.data());
    ASSERT_TRUE(std::memcmp(made.data(), formatted.data(), formatted.size()) == 0) << "the console's formatted card";

    launcher_model_cycle_scale(model.get());
    launcher_model_cycle_fullscreen(model.get());
    launcher_model_cycle_fullscreen(model.get());
    TrenloLauncherCSettings chosen{};
    ASSERT_TRUE(launcher_model_commit(model.get(), &chosen)) << model->error_text;
    EXPECT_EQ(chosen.scale, 3);
    EXPECT_EQ(chosen.fullscreen, 2) << "exclusive, after borderless";
    EXPECT_EQ(std::string(chosen.memcard_path[0]), card);
    EXPECT_EQ(chosen.memcard_enabled[0], 1);

    // The launcher's choice of the first card in settings.toml, where the game's start-up reads it.
    KivrelV4::UserSettings settings;
    settings.has_card1 = true;
    settings.card1 = chosen.memcard_path[0];
    settings.has_enable1 = true;
    settings.enable1 = chosen.memcard_enabled[0] != 0;
    ASSERT_TRUE(KivrelV4::save_user_settings(dir.file("settings.toml"), settings));

    // The game's return to the BIOS ends the run (the fixture checks that it came to it).
    const ChildResult r = run_main([] { return true; }, [] {});
    const std::vector<std::string> expected = {"tty: card: 0 files", "tty: bu00:BESAVE01: 384 bytes written",
                                               "tty: listed BESAVE01, 16384 bytes, from frame 64", "tty: card: 1 files",
                                               "tty: program ended"};
    const std::vector<std::string> lines = tty_lines(r.err);
    const auto first = std::find(lines.begin(), lines.end(), expected[0]);
    ASSERT_NE(first, lines.end()) << r.err;
    EXPECT_EQ(std::vector<std::string>(first, first + std::min<ptrdiff_t>(lines.end() - first, 5)), expected) << r.err;

    // On disk: the two directory frames of the save (the first block's, then the last one's), the bytes
    // the game wrote in its first block, and nothing else changed.
    const std::string after = test_read_file(card);
    ASSERT_EQ(after.size(), 131072u);
    const auto* bytes = reinterpret_cast<const u8*>(after.data());
    const u8* first_entry = bytes + 128;
    EXPECT_EQ(psx_load_le32(first_entry), 0x51u) << "in use, the first block of its file";
    EXPECT_EQ(psx_load_le32(first_entry + 4), 16384u);
    EXPECT_EQ(psx_load_le16(first_entry + 8), 1u) << "the next block is directory block 1";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first_entry + 10)), "BESAVE01");
    const u8* last_entry = bytes + 2 * 128;
    EXPECT_EQ(psx_load_le32(last_entry), 0x53u) << "in use, the last block of its file";
    EXPECT_EQ(psx_load_le16(last_entry + 8), 0xFFFFu);
    for (u32 i = 0; i < kSaveBytes; i++)
        ASSERT_EQ(bytes[kSaveFrame * 128 + i], static_cast<u8>(i * 13 + 5)) << "byte " << i << " of the save";
    for (u32 at = 0; at < MEMCARD_IMAGE_BYTES; at++) {
        const bool written =
            (at >= 128 && at < 3 * 128) || (at >= kSaveFrame * 128 && at < kSaveFrame * 128 + kSaveBytes);
        if (!written) {
            ASSERT_EQ(bytes[at], formatted[at]) << "byte " << at << " is the formatted card's";
        }
    }

    // The launcher, opened again on what it handed over, counts the save's two blocks.
    auto reopened = std::make_unique<LauncherModel>();
    launcher_model_init(reopened.get(), &chosen, &info, nullptr);
    EXPECT_EQ(launcher_model_memcard_blocks_used(reopened.get(), 0, &known), (1u << 1) | (1u << 2));
    EXPECT_TRUE(known);
}

}  // namespace KV_TEST_FILE

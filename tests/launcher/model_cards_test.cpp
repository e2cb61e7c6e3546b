// Memory cards from the launcher: a new card is a whole formatted image created where nothing is yet; the
// slots, the multitap, the battery save with its verified backup, the game password and the names of
// patched ROMs.
#include "launcher/memcard_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/checksums.h"
#include "launcher/model_cards.h"
#include "launcher/model_input.h"
#include "launcher/model_media.h"

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// Runs the card formatter and the launcher model against real files in a temporary directory, then
// compares the model's fields and the bytes on disk with what the calls promised. The usual path
// is to fill a game info struct, hand it to launcher_model_init directly or through model_for,
// call the launcher functions and read the files back. Small callbacks take the game's part when a
// card or cartridge is inspected. A full disk is imitated with FileSizeLimit, held in an inner
// scope so that the limit is gone before the later steps write again.
TEST(LauncherMemcardFormat, WritesAnEmptyFormattedCard)
{
    TempDir dir;
    const std::string path = dir.file("new.mcd");
    ASSERT_EQ(trenloui_memcard_format_file(path.c_str()), 0);
    const std::string card = test_read_file(path);
    // 131072 bytes are 16 blocks of 8192, or 1024 frames of 128. The first block manages the card,
    // which leaves 15 for saves.
    ASSERT_EQ(card.size(), 131072u);
    // The cast matters because plain char may be signed: a stored 0xFF would then read as -1 and
    // never equal the int 0xFF.
    const auto at = [&](size_t i) { return static_cast<unsigned char>(card[i]); };
    EXPECT_EQ(card.substr(0, 2), "MC");
    // 0x7F is the last byte of frame 0, its checksum: 'M' is 0x4D and 'C' is 0x43, and 0x4D ^ 0x43
    // gives 0x0E when the other bytes cancel out.
    EXPECT_EQ(at(0x7F), 0x0E);
    // Frame 63, the last of the first block, starts at 63 * 128 = 0x1F80 and ends here with the
    // same checksum as the header frame.
    EXPECT_EQ(at(0x1FFF), 0x0E);
    // The directory is frames 1 to 15, bytes 0x80 to 0x7FF. 0xA0 in a frame's first byte marks a
    // free block, and the checksum in its last byte is 0xA0 too because the bytes between them XOR
    // to zero.
    for (size_t i : {0x80, 0xFF, 0x100, 0x7FF})
        EXPECT_EQ(at(i), 0xA0) << i;
    // Frame 16, at 16 * 128 = 0x800, is the first one after the directory. Its four 0xFF bytes
    // cancel in pairs, which is why the checksum at 0x87F is 0.
    for (size_t i = 0x800; i < 0x804; ++i)
        EXPECT_EQ(at(i), 0xFF) << i;
    EXPECT_EQ(at(0x87F), 0);
    // These are frames 36 to 62. All zeros still make a valid frame, since the XOR of zeros is
    // zero. ASSERT stops at the first wrong byte instead of reporting thousands.
    for (size_t i = 0x1200; i < 0x1F80; ++i)
        ASSERT_EQ(at(i), 0) << i;
    // 0x2000 is byte 8192, where the first save block begins. From there to the end nothing but
    // 0xFF is expected.
    for (size_t i = 0x2000; i < card.size(); ++i)
        ASSERT_EQ(at(i), 0xFF) << i;
    // Every frame of the management block carries the XOR of its other bytes.
    for (size_t frame = 0; frame < 64; ++frame) {
        unsigned char x = 0;
        for (size_t i = 0; i < 127; ++i)
            x ^= at(frame * 128 + i);
        EXPECT_EQ(at(frame * 128 + 127), x) << frame;
    }
}

// Each refusal returns -1 and must leave the disk as it was, whether the path is taken, unusable
// or on a full disk.
TEST(LauncherMemcardFormat, NeverReplacesAnythingAndLeavesNoPartialCard)
{
    TempDir dir;
    const std::string path = dir.file("kept.mcd");
    // The content is no card at all, so the refusal rests on the file being there and not on what
    // it holds.
    test_write_file(path, "a user's card");
    EXPECT_EQ(trenloui_memcard_format_file(path.c_str()), -1);
    EXPECT_EQ(test_read_file(path), "a user's card");

    const std::string twice = dir.file("twice.mcd");
    ASSERT_EQ(trenloui_memcard_format_file(twice.c_str()), 0);
    // The formatter's own output is protected in the same way: a second call does not format the
    // card again.
    EXPECT_EQ(trenloui_memcard_format_file(twice.c_str()), -1);
    EXPECT_EQ(test_read_file(twice).size(), 131072u);

    // A missing parent folder is a failure, as are an empty path, a null path and a path that
    // names a folder.
    EXPECT_EQ(trenloui_memcard_format_file(dir.file("missing/card.mcd").c_str()), -1);
    EXPECT_EQ(trenloui_memcard_format_file(""), -1);
    EXPECT_EQ(trenloui_memcard_format_file(nullptr), -1);
    EXPECT_EQ(trenloui_memcard_format_file(dir.path().c_str()), -1);

    // A disk that fills mid-write leaves nothing in the way of the retry.
    const std::string full = dir.file("full.mcd");
    {
        // 4096 bytes is far below the 131072 of a card, so the write has to fail partway. The
        // scope ends before the retry, which needs the full size.
        FileSizeLimit limit(4096);
        EXPECT_EQ(trenloui_memcard_format_file(full.c_str()), -1);
    }
    EXPECT_FALSE(std::filesystem::exists(full));
    size_t files = 0;
    // Counts each entry other than the two cards made above, so a leftover is found under whatever
    // name it was written. The comparison adds 0 or 1 per entry.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.path().filename() != "kept.mcd" && entry.path().filename() != "twice.mcd";
    EXPECT_EQ(files, 0u) << "a temporary file stayed behind";
    EXPECT_EQ(trenloui_memcard_format_file(full.c_str()), 0);
}

// A card inspection in the game's manner: formatted when the image starts "MC", a block in use when its
// directory frame's first byte is 0x51.
int inspect_card(const char* path, TrenloLauncherCMemcard* out)
{
    const std::string card = test_read_file(path);
    // An image of another size gives no result, and out keeps what the caller put there.
    if (card.size() != 131072)
        return 0;
    out->formatted = card.compare(0, 2, "MC") == 0;
    out->bytes_read = static_cast<i32>(card.size());
    // Frame 0 is the header, so entry b describes the card's block b + 1. Block 3, for example, is
    // entry 2 and is read from byte 384.
    for (int b = 0; b < 15; ++b)
        out->block_used[b] = static_cast<unsigned char>(card[128 * (b + 1)]) == 0x51;
    return 1;
}

// Builds a model with no ROM path, which is the null in the last place. Initialisation comes
// before any other launcher call on the model; settings may be null when a test has none to bring.
std::unique_ptr<LauncherModel> model_for(const TrenloLauncherCGameInfo* info,
                                         const TrenloLauncherCSettings* settings = nullptr)
{
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), settings, info, nullptr);
    return model;
}

// Follows one card from the refused calls through creation, commit and a later save to a second
// attempt on the same path.
TEST(LauncherCards, ANewCardIsSelectedFormattedAndEmpty)
{
    TempDir dir;
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.memcard_inspect = inspect_card;
    auto m = model_for(&info);
    const std::string path = dir.file("slot1.mcd");
    // Slots are 0 and 1. This call has a usable path, so the check below that no file appeared
    // shows that a bad slot stops the work before the formatter runs.
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 2, path.c_str()), LAUNCHER_MEMCARD_BAD_SLOT);
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 0, ""), LAUNCHER_MEMCARD_NO_PATH);
    EXPECT_FALSE(std::filesystem::exists(path));

    bool known = false;
    // The count is 0 both for an empty card and for no card, so a caller has to look at known
    // before trusting it.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0, &known), 0u);
    EXPECT_FALSE(known) << "no card is not an empty card";

    // 1 is the answer for a model with an inspection callback. Without one, a created card answers
    // 0, as the next test expects, so 0 must not be read as a failure.
    ASSERT_EQ(launcher_model_new_memcard(m.get(), 0, path.c_str()), 1);
    EXPECT_EQ(std::filesystem::file_size(path), 131072u);
    EXPECT_STREQ(m->settings.memcard_path[0], path.c_str());
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0, &known), 0u);
    EXPECT_TRUE(known);

    // The choice reaches the caller's settings through the commit; out starts zeroed, so the path
    // in it can only come from the model.
    TrenloLauncherCSettings out{};
    launcher_model_commit(m.get(), &out);
    EXPECT_STREQ(out.memcard_path[0], path.c_str());

    // A save in block 3, seen through the slot's path once it is chosen again.
    std::string card = test_read_file(path);
    // Byte 384 opens directory frame 3. The frame's checksum is left as it was, which does not
    // matter here because inspect_card reads only the first byte.
    card[128 * 3] = '\x51';
    test_write_file(path, card);
    launcher_model_set_memcard_path(m.get(), 1, path.c_str());
    // Bit n of the result stands for the card's block n, so block 3 gives 1 << 3 = 8, although the
    // callback reported it in entry 2.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1, &known), 1u << 3);
    EXPECT_TRUE(known);

    // A second card on the same path fails and keeps the first card and the slot's choice.
    launcher_model_set_memcard_path(m.get(), 0, dir.file("other.mcd").c_str());
    // The slot was pointed at another file just before, so a failed call that still stored its
    // path would show in the last check.
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 0, path.c_str()), LAUNCHER_MEMCARD_FORMAT_FAILED);
    EXPECT_EQ(test_read_file(path), card);
    EXPECT_STREQ(m->settings.memcard_path[0], dir.file("other.mcd").c_str());
}

TEST(LauncherCards, BlocksAreUnknownWithoutAnInspection)
{
    TempDir dir;
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    auto m = model_for(&info);
    launcher_model_set_memcard_path(m.get(), 0, dir.file("any.mcd").c_str());
    for (int slot : {0, 1, 2}) {
        // Starts as true so that the call has to write false itself. Slot 2 does not exist and is
        // answered like a slot without a result.
        bool known = true;
        EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), slot, &known), 0u) << slot;
        EXPECT_FALSE(known) << slot;
    }
    // A card this launcher formatted is known to be empty even when the game cannot inspect it.
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 1, dir.file("new.mcd").c_str()), 0);
    bool known = false;
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1, &known), 0u);
    EXPECT_TRUE(known);

    // Compared with the value found at the start, so the test does not depend on the default. Two
    // toggles must bring it back.
    const i32 enabled = m->settings.memcard_enabled[1];
    launcher_model_toggle_memcard(m.get(), 1);
    EXPECT_NE(m->settings.memcard_enabled[1], enabled);
    launcher_model_toggle_memcard(m.get(), 1);
    EXPECT_EQ(m->settings.memcard_enabled[1], enabled);
}

// Covers how the player limit, the multitap switch and the page's selected player depend on each
// other, then the label of the audio device.
TEST(LauncherCards, TheMultitapShowsThePlayersBeyondTwo)
{
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.max_players = 4;
    auto m = model_for(&info);
    // Set by hand so that the first count does not depend on the default setting.
    m->settings.multitap = 0;
    EXPECT_TRUE(launcher_model_multitap_available(m.get()));
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
    launcher_model_toggle_multitap(m.get());
    EXPECT_TRUE(launcher_model_multitap_enabled(m.get()));
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 4);
    // Index 3 is the fourth player, who disappears with the multitap. The selection moves to index
    // 1, the last of the two still shown.
    m->config_player = 3;
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(m->config_player, 1) << "the controller page's player stays among those shown";

    info.max_players = 2;
    auto two = model_for(&info);
    EXPECT_FALSE(launcher_model_multitap_available(two.get()));
    // With at most two players the multitap is not available, and the toggle must then change
    // nothing.
    launcher_model_toggle_multitap(two.get());
    EXPECT_FALSE(launcher_model_multitap_enabled(two.get()));
    // A null model is allowed here and counts as one player.
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);

    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
    launcher_model_set_audio_device(m.get(), "USB Headset");
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "USB Headset");
}

// Gives each save test a model whose battery save lies in its own directory. The info struct holds
// a pointer into the string save, so save is set first and must not be reassigned while that
// pointer is in use. Members are destroyed in reverse order, so the model goes before the strings
// and the directory.
struct LauncherSave : testing::Test {
    void SetUp() override
    {
        save = dir.file("game.srm");
        info.platform_name = "PLAYSTATION";
        info.sram_path = save.c_str();
        m = model_for(&info);
    }
    TempDir dir;
    std::string save;
    TrenloLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> m;
};

TEST_F(LauncherSave, ImportKeepsTheOldSaveAsABackup)
{
    const std::string first = dir.file("first.srm"), second = dir.file("second.srm");
    test_write_file(first, "first save");
    test_write_file(second, "second save");
    // The save does not exist yet, so this import creates it and has nothing to back up.
    ASSERT_TRUE(launcher_model_import_sram(m.get(), first.c_str()));
    EXPECT_EQ(test_read_file(save), "first save");
    EXPECT_FALSE(std::filesystem::exists(save + ".bak")) << "no save, no backup";

    ASSERT_TRUE(launcher_model_import_sram(m.get(), second.c_str()));
    EXPECT_EQ(test_read_file(save), "second save");
    EXPECT_EQ(test_read_file(save + ".bak"), "first save");

    // A source that cannot be read must fail before the current save is touched.
    EXPECT_FALSE(launcher_model_import_sram(m.get(), dir.file("missing.srm").c_str()));
    EXPECT_EQ(test_read_file(save), "second save");
}

// The save may only go once its backup is complete, so the test breaks first the backup and then
// the import before letting a clear succeed.
TEST_F(LauncherSave, ClearDeletesOnlyAfterAWholeBackup)
{
    // 65536 bytes, so the 4096-byte limit cuts the backup short while the save itself already
    // exists whole.
    const std::string big(64 * 1024, 'S');
    test_write_file(save, big);
    {
        // The disk fills while the backup is written: the save must survive, and the user is told.
        FileSizeLimit limit(4096);
        EXPECT_FALSE(launcher_model_clear_sram(m.get()));
    }
    EXPECT_EQ(test_read_file(save), big);
    EXPECT_NE(m->error_text[0], '\0');

    // An import cut short by a full disk leaves the old save as it was.
    test_write_file(dir.file("new.srm"), std::string(100 * 1024, 'N'));  // past the limit below, the backup not
    test_write_file(save + ".bak", "x");
    {
        // 71680 bytes lies between the two sizes: the 65536-byte backup fits, the 102400-byte new
        // save does not. The failure therefore comes while the new save is written.
        FileSizeLimit limit(70 * 1024);
        EXPECT_FALSE(launcher_model_import_sram(m.get(), dir.file("new.srm").c_str()));
    }
    EXPECT_EQ(test_read_file(save), big);

    ASSERT_TRUE(launcher_model_clear_sram(m.get()));
    EXPECT_FALSE(std::filesystem::exists(save));
    // The one-byte backup planted earlier has given way to the whole save.
    EXPECT_EQ(test_read_file(save + ".bak"), big);
    EXPECT_TRUE(launcher_model_clear_sram(m.get())) << "nothing to clear is no failure";
}

// Spaces, dashes and a line end between the digits are accepted; a wrong count, a 0, a 9 or a
// letter refuses the entry. A refused entry must leave the file empty.
TEST(LauncherPassword, WritesTheRecordOnlyForTwelveDigitsOneToEight)
{
    TempDir dir;
    const std::string file = dir.file("save.dat");
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.password_save_path = file.c_str();
    info.password_offset = 100;
    const struct {
        const char* text;
        bool written;
    } cases[] = {
        {"1234-5678 1234", true}, {"1234 - 5678 - 8765\n", true}, {"12345678123", false},    {"123456781230", false},
        {"123456781239", false},  {"1234567812341", false},       {"1234x5678x1234", false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(file);
        // Each case starts with an empty file, so a refusal that had already filled it with zeros
        // would be noticed.
        test_write_file(file, "");
        // A new model for each case keeps a password accepted earlier from showing up in a later
        // one.
        auto m = model_for(&info);
        EXPECT_EQ(launcher_model_password_commit(m.get(), c.text), c.written) << c.text;
        const std::string bytes = test_read_file(file);
        if (!c.written) {
            EXPECT_TRUE(bytes.empty()) << c.text;
            continue;
        }
        // The file grows to the save's size in zeros before the record goes in at its offset.
        ASSERT_EQ(bytes.size(), 2048u) << c.text;
        EXPECT_EQ(bytes.substr(0, 100), std::string(100, '\0'));
        // The length 8 is given because the terminating zero is part of what is compared; without
        // it the string would stop after seven characters.
        EXPECT_EQ(bytes.substr(100, 8), std::string("QVYPASS\0", 8));
        // The record takes bytes 100 to 121: eight for the tag and fourteen behind it. Everything
        // after that stays zero.
        EXPECT_EQ(bytes.substr(122), std::string(2048 - 122, '\0'));
        // And the model reads it back, both now and at the next start.
        EXPECT_NE(m->password[0], '\0');
        // This model is never given the password, so it can only have read it from the file during
        // initialisation.
        auto again = model_for(&info);
        EXPECT_STREQ(again->password, m->password);
    }
    auto m = model_for(&info);
    launcher_model_password_commit(m.get(), "1234-5678-1234");
    EXPECT_STREQ(m->password, "1234-5678-1234");
}

// With a text path instead of a save path there is no digit rule. The file gets a line end that
// the model's copy does not have.
TEST(LauncherPassword, ATextFileTakesTheTextAsTyped)
{
    TempDir dir;
    const std::string file = dir.file("password.txt");
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.password_text_path = file.c_str();
    auto m = model_for(&info);
    ASSERT_TRUE(launcher_model_password_commit(m.get(), "HELLO 99"));
    EXPECT_EQ(test_read_file(file), "HELLO 99\n");
    EXPECT_STREQ(m->password, "HELLO 99");
}

// Checks the naming helpers on strings alone; none of these paths has to exist.
TEST(LauncherPatchedRomNames, ExtensionsCacheNamesAndTheAudioTrackRom)
{
    const struct {
        const char* path;
        const char* extension;
    } extensions[] = {
        {"roms/Game.sfc", ".sfc"},
        {"Game.abcdefghij", ".abcdefghij"},
        {"Game.abcdefghijkl", ".rom"},  // 13 characters with the dot
        {"Game", ".rom"},
        {"my.roms/Game", ".rom"},  // a dot in a folder is no extension
        {"my.roms\\Game", ".rom"},
        {"C:\\roms\\Game.smc", ".smc"},
    };
    // The two long names show the limit: eleven characters with the dot are kept, thirteen fall
    // back to ".rom". Both slash and backslash end a folder name.
    for (const auto& c : extensions)
        EXPECT_STREQ(lm_path_extension(c.path), c.extension) << c.path;

    char name[512];
    // A folder that already ends in a separator gets no second one, while "cache" below is joined
    // with a slash. The extension comes from the source ROM's path.
    ASSERT_TRUE(lm_patched_rom_cache_name("C:\\cache\\", "aa", "bb", "roms/Game.sfc", name, sizeof name));
    EXPECT_STREQ(name, "C:\\cache\\aa-bb.sfc");
    ASSERT_TRUE(lm_patched_rom_cache_name("cache", "aa", "bb", "my.roms/Game", name, sizeof name));
    EXPECT_STREQ(name, "cache/aa-bb.rom");
    // "cache/aa-bb.sfc" needs 16 bytes with its terminator, so a size of 10 must be refused and
    // not answered with a shortened name.
    EXPECT_FALSE(lm_patched_rom_cache_name("cache", "aa", "bb", "Game.sfc", name, 10));

    char target[600];
    // The marker goes in front of the extension. A name without one just gets ".msu1" at the end,
    // with no ".rom" fallback as in the cache names.
    lm_msu1_target_path("roms/Game.sfc", target);
    EXPECT_STREQ(target, "roms/Game.msu1.sfc");
    lm_msu1_target_path("roms/Game", target);
    EXPECT_STREQ(target, "roms/Game.msu1");
    lm_msu1_target_path("my.roms/Game", target);
    EXPECT_STREQ(target, "my.roms/Game.msu1");
}

// Takes one ROM through no patch, a good patch, a broken patch, a build tied to another release
// and clearing the choice.
TEST(LauncherRomPatch, APatchedRomIsPreparedInTheCacheAndStartsInstead)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("cache"));
    const std::vector<unsigned char> body(4096, 0x11);
    const std::string rom = dir.write("Game.sfc", body);
    // One IPS record that changes two bytes.
    const std::string patch = dir.write("fix.ips", {'P', 'A', 'T', 'C', 'H', 0, 0, 4, 0, 2, 0xAB, 0xCD, 'E', 'O', 'F'});
    const std::string folder = dir.file("cache");
    TrenloLauncherCGameInfo info{};
    info.title = "Gorvath";
    // The expected checksum is taken from the same bytes that were written, which is what makes
    // the ROM count as verified below.
    info.source_crc32 = trenloui_crc32_compute(body.data(), body.size());
    info.has_source_crc32 = 1;
    info.rom_patch_offered = 1;
    // Entry 0 names the cache folder, created above. Entry 1, set near the end, names the patch
    // release the build expects.
    info.rom_patch_hooks[0] = folder.c_str();
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, rom.c_str());
    ASSERT_EQ(m->rom_status, LAUNCHER_ROM_VERIFIED);

    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << "no patch chosen: the game starts as it is";
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), rom.c_str());

    launcher_model_toggle_rom_patch(m.get());
    EXPECT_STREQ(m->patch_status, "Select a patch file first.");
    launcher_model_set_rom_patch(m.get(), patch.c_str());
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->patch_status;
    EXPECT_STREQ(m->patch_status, "Patch prepared and checksum-verified.");
    const std::string cached = m->patched_rom_path;
    // rfind with position 0 is a test for a prefix: the name starts with the folder and the source
    // ROM's SHA-1, so patched copies of different sources do not share a name.
    EXPECT_EQ(cached.rfind(folder + "/" + m->rom_sha1_hex + "-", 0), 0u) << cached;
    EXPECT_EQ(cached.substr(cached.size() - 4), ".sfc");
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), cached.c_str());
    std::string expected(body.begin(), body.end());
    // The patch's offset bytes 0, 0, 4 and length bytes 0, 2 put AB at index 4 and CD at index 5.
    // The size stays at 4096.
    expected[4] = '\xAB';
    expected[5] = '\xCD';
    EXPECT_EQ(test_read_file(cached), expected);
    // The settings keep the SHA-1 of the patched result, not that of the source ROM.
    EXPECT_EQ(std::string(m->settings.rom_patch_hash), m->patched_rom_sha1);
    EXPECT_EQ(std::strlen(m->settings.rom_patch_flag), 8u);

    // A patch for another source is refused, and the game may not start with it.
    const std::string wrong = dir.write("wrong.ips", {'P', 'A', 'T', 'C', 'H', 0, 0});
    // The file ends inside the first record's three-byte offset, so there is neither a whole
    // record nor an end mark.
    launcher_model_set_rom_patch(m.get(), wrong.c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_status, "Patch rejected: wrong source, invalid data, or checksum failure.");
    // After a refusal the effective path goes back to the plain ROM, although a patched copy was
    // prepared earlier.
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), rom.c_str());

    // A build that expects another patch release refuses this one.
    info.rom_patch_hooks[1] = "0000000000000000000000000000000000000000";
    // A second model is needed because the expected release was set after the first one was
    // initialised.
    auto pinned = std::make_unique<LauncherModel>();
    launcher_model_init(pinned.get(), nullptr, &info, rom.c_str());
    launcher_model_set_rom_patch(pinned.get(), patch.c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(pinned.get()), 0);
    EXPECT_STREQ(pinned->patch_status, "This executable was built for a different patch release.");

    launcher_model_clear_rom_patch(m.get());
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m->settings.rom_patch_path, "");
}

// Stands in for the game's cartridge probe. A path containing "bad" fails and leaves out alone;
// bytes[1] tells whether a save path came along, which lets the test see a second probe. The save
// may be null, the cartridge path may not.
int inspect_pak(const char* cartridge, const char* save, TrenloLauncherCTpakInfo* out)
{
    if (std::string(cartridge).find("bad") != std::string::npos)
        return 0;
    out->bytes[0] = 7;
    out->bytes[1] = save ? 1 : 0;
    return 1;
}

TEST(LauncherTransferPak, PortsProbeTheirCartridge)
{
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.tpak_ports = 2;
    info.tpak_inspect = inspect_pak;
    auto m = model_for(&info);
    ASSERT_EQ(launcher_model_pak_ports(m.get()), 2);
    EXPECT_EQ(launcher_model_set_tpak_rom(m.get(), 2, "gb.gb"), 2) << "a port outside answers the count";

    EXPECT_EQ(launcher_model_set_tpak_rom(m.get(), 1, "gb.gb"), 0);
    EXPECT_TRUE(m->tpak_info_valid[1]);
    EXPECT_EQ(m->tpak_info[1].bytes[0], 7);
    // Choosing a cartridge also switches the port on explicitly, with no toggle needed.
    EXPECT_EQ(m->settings.tpak_enabled[1], 1);
    launcher_model_set_tpak_save(m.get(), 1, "gb.sav");
    EXPECT_EQ(m->tpak_info[1].bytes[1], 1) << "probed again with the save";
    launcher_model_set_tpak_rom(m.get(), 1, "bad.gb");
    EXPECT_FALSE(m->tpak_info_valid[1]);
    // The 7 from the earlier cartridge must be gone: a failed probe clears the old details as well
    // as the valid flag.
    EXPECT_EQ(m->tpak_info[1].bytes[0], 0);

    // Automatic (0) counts as on while a cartridge is set; the toggle then turns it off.
    m->settings.tpak_enabled[1] = 0;
    EXPECT_TRUE(launcher_model_tpak_enabled(m.get(), 1));
    // The setting has three states: 0 automatic, 1 on, -1 off. The toggle works from the effective
    // state, so automatic with a cartridge goes to -1, then to 1, and does not return to 0.
    launcher_model_toggle_tpak(m.get(), 1);
    EXPECT_EQ(m->settings.tpak_enabled[1], -1);
    launcher_model_toggle_tpak(m.get(), 1);
    EXPECT_EQ(m->settings.tpak_enabled[1], 1);
    launcher_model_clear_tpak(m.get(), 1);
    EXPECT_STREQ(m->settings.tpak_rom[1], "");
    // Clearing restores automatic, which counts as off once there is no cartridge.
    EXPECT_EQ(m->settings.tpak_enabled[1], 0);
    EXPECT_FALSE(launcher_model_tpak_enabled(m.get(), 1));
}

// The patch is a single record that sets the byte at offset 1 to 0x99.
TEST(LauncherMsu1, ThePatchedRomIsWrittenBesideItAndSelected)
{
    TempDir dir;
    const std::vector<unsigned char> body(1024, 0x22);
    const std::string rom = dir.write("Game.sfc", body);
    const std::string patch = dir.write("msu1.ips", {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 1, 0x99, 'E', 'O', 'F'});
    TrenloLauncherCGameInfo info{};
    info.title = "Gorvath";
    info.source_crc32 = trenloui_crc32_compute(body.data(), body.size());
    info.has_source_crc32 = 1;
    info.msu1_offered = 1;
    info.msu1_patch_path = patch.c_str();
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, rom.c_str());
    // Initialisation alone arms the patch here; applying it below clears the flag again.
    ASSERT_TRUE(m->msu1_armed);
    launcher_model_apply_msu1_patch(m.get());
    const std::string target = dir.file("Game.msu1.sfc");
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(static_cast<unsigned char>(test_read_file(target)[1]), 0x99);
    EXPECT_TRUE(m->msu1_applied);
    EXPECT_FALSE(m->msu1_armed);
    // The model goes on with the new file as its ROM, so whatever reads rom_path afterwards gets
    // the patched one.
    EXPECT_EQ(std::string(m->rom_path), target);
    EXPECT_EQ(test_read_file(rom), std::string(body.begin(), body.end())) << "the user's ROM is untouched";
}

TEST(LauncherSolarAndZapper, SettersTrimClampAndKeepTheirPlace)
{
    TrenloLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION";
    info.solar_offered = 1;
    info.zapper_offered = 1;
    info.own_zapper_settings = 1;
    auto m = model_for(&info);
    // Spaces and tabs go first and the cut comes after them: 18 characters remain and the first 15
    // are kept.
    launcher_model_set_solar_zip(m.get(), " \t12345-6789-ABCDEFG \t");
    EXPECT_STREQ(launcher_model_solar_zip(m.get()), "12345-6789-ABCD") << "trimmed and cut to 15";
    launcher_model_set_solar_country(m.get(), "  Kelvaria  ");
    // The country is trimmed in the same way but cut to seven characters, so the last letter is
    // lost.
    EXPECT_STREQ(launcher_model_solar_country(m.get()), "Kelvari");
    EXPECT_STREQ(launcher_model_solar_zip(m.get()), "12345-6789-ABCD") << "the country leaves the postcode alone";
    launcher_model_set_solar_manual_step(m.get(), 12);
    launcher_model_set_solar_full_sun(m.get(), 100);
    launcher_model_set_solar_source(m.get(), 5);
    // None of the three numbers passed above is stored as given: 12, 100 and 5 leave 1, 8 and 300
    // in entries 6 to 8 of the same array.
    EXPECT_EQ(m->settings.solar[6], 1);
    EXPECT_EQ(m->settings.solar[7], 8);
    EXPECT_EQ(m->settings.solar[8], 300);
    // Null is accepted and empties the postcode.
    launcher_model_set_solar_zip(m.get(), nullptr);
    EXPECT_STREQ(launcher_model_solar_zip(m.get()), "");

    const bool mouse = m->zapper_mouse_on;
    launcher_model_toggle_zapper_mouse(m.get());
    EXPECT_NE(m->zapper_mouse_on, mouse);
    // The setting is written as 1 or -1 and not as 0, so a choice made by the user differs from an
    // untouched zero.
    EXPECT_EQ(m->settings.zapper_mouse, m->zapper_mouse_on ? 1 : -1);

    // Without the offers the same setters must leave their fields unchanged.
    info.solar_offered = 0;
    info.zapper_offered = 0;
    auto plain = model_for(&info);
    launcher_model_set_solar_zip(plain.get(), "999");
    EXPECT_STREQ(launcher_model_solar_zip(plain.get()), "");
    const i32 before = plain->settings.zapper_mouse;
    launcher_model_toggle_zapper_mouse(plain.get());
    EXPECT_EQ(plain->settings.zapper_mouse, before);
}

}  // namespace KV_TEST_FILE

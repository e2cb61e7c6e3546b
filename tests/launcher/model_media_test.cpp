// Choosing and identifying the current media: a cartridge ROM by its digests against the game's
// fingerprints and known dumps, a disc through the game's check, the disc slots of a set and the path
// remembered from an earlier run.
#include "launcher/model_media.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/checksums.h"
#include "platform/host_paths.h"
#include "support/exe_side.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// A null start path stands for a launcher started without a file. The model is returned by
// pointer, so its address stays the same for the whole test.
std::unique_ptr<LauncherModel> build(const TrenloLauncherCGameInfo* info, const char* start_path = nullptr)
{
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, info, start_path);
    return model;
}

// Makes repeatable bytes that differ between seeds: seed 5 begins 0, 17, 33 and seed 9 begins 1,
// 17, 33. The same size and seed give the same digests on every run.
std::vector<unsigned char> pattern(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 131 + seed) >> 3);
    return bytes;
}

// Returned as a string so that EXPECT_EQ compares the text and not two pointers.
std::string headline(const LauncherModel& m)
{
    char text[128];
    launcher_model_rom_headline(&m, text, sizeof text);
    return text;
}

// Puts the working and executable folders inside the temporary one, so a remembered rom.cfg or
// disc.cfg from the machine running the tests is not picked up. Each test enters the working
// folder itself through ScopedCwd.
struct LauncherMedia : testing::Test {
    void SetUp() override
    {
        std::filesystem::create_directories(dir.file("work"));
        std::filesystem::create_directories(dir.file("exe"));
        platform_set_executable_folder_override(dir.file("exe"));
    }
    // The override is global to the process, so it is cleared before the next test.
    void TearDown() override { platform_set_executable_folder_override(""); }
    TempDir dir;
};

TEST_F(LauncherMedia, IdentifiesACartridgeRomByItsFingerprints)
{
    ScopedCwd cwd(dir.file("work"));
    // A 1 MiB body behind a 512-byte copier header, and the same body behind a 16-byte NES header.
    const std::vector<unsigned char> body = pattern(1 << 20, 5);
    std::vector<unsigned char> copier(512, 0xCC);
    copier.insert(copier.end(), body.begin(), body.end());
    std::vector<unsigned char> nes = {'N', 'E', 'S', 0x1A};
    // The four signature bytes are padded with zeros to the 16-byte header, and the body follows
    // directly.
    nes.resize(16, 0);
    nes.insert(nes.end(), body.begin(), body.end());
    // Both digests are taken over the body alone. A file with a header in front can match them
    // only if the launcher leaves the header out of its own sums.
    const u32 crc = trenloui_crc32_compute(body.data(), body.size());
    u8 sha[32];
    trenloui_sha256_compute(body.data(), body.size(), sha);
    // A well-formed digest that the body does not have, for the case where the CRC agrees and the
    // SHA-256 does not.
    const u8 other_sha[1][32] = {{1, 2, 3}};
    // The game description takes a list of 32-byte digests, so the single digest is copied into a
    // list of one.
    u8 body_sha[1][32];
    std::memcpy(body_sha[0], sha, 32);
    char crc_text[9];
    std::snprintf(crc_text, sizeof crc_text, "%08x", crc);  // known dumps compare in any case
    // The lists differ in the supported flag, 0 here and 1 in the next one. With no supported dump
    // to ask for, a match here leaves the ROM unchecked; the next test adds a supported entry and
    // gets "Wrong ROM" for the same kind of match.
    const TrenloLauncherCKnownRom wrong_dump[] = {{"Gorvath (Beta)", nullptr, nullptr, crc_text, 0, 0, "Betas crash."}};
    const TrenloLauncherCKnownRom good_dump[] = {{"Gorvath (USA)", nullptr, nullptr, crc_text, 1, 0, nullptr}};
    const std::vector<unsigned char> gzip = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3};

    // A null digest or dump list means the game gives none. message_start is just the beginning of
    // the expected message, and an empty one leaves the message unchecked.
    struct Case {
        const char* what;
        std::vector<unsigned char> file;
        bool crc_given;
        const u8 (*sha256)[32];
        const TrenloLauncherCKnownRom* known;
        i32 status;
        const char* headline;
        const char* message_start;
    };
    // The rows cover which evidence wins. A matching CRC is enough when no SHA-256 is listed, but
    // with a list the digest decides: the same copier file is verified in the first row and
    // unknown in the third.
    const Case cases[] = {
        {"copier header skipped", copier, true, nullptr, nullptr, LAUNCHER_ROM_VERIFIED, "ROM verified", ""},
        {"NES header skipped", nes, true, body_sha, nullptr, LAUNCHER_ROM_VERIFIED, "ROM verified", ""},
        {"CRC matches but SHA-256 not listed", copier, true, other_sha, nullptr, LAUNCHER_ROM_UNKNOWN,
         "ROM not recognized", "This file matches no known dump: it may be another revision"},
        {"gzip offered as a ROM", gzip, true, nullptr, nullptr, LAUNCHER_ROM_ARCHIVE, "Archive, not a ROM",
         "This is a gzip archive, not a ROM. Extract it first, then select the ROM file that was inside."},
        {"fails every check", pattern(4096, 9), true, body_sha, nullptr, LAUNCHER_ROM_UNKNOWN, "ROM not recognized",
         "This file matches no known dump"},
        {"a known dump not supported", copier, false, nullptr, wrong_dump, LAUNCHER_ROM_UNCHECKED, "ROM not verified",
         ""},
        {"a supported known dump", copier, false, nullptr, good_dump, LAUNCHER_ROM_VERIFIED, "ROM verified", ""},
        {"nothing to check against", copier, false, nullptr, nullptr, LAUNCHER_ROM_UNCHECKED, "ROM not verified", ""},
        {"empty file", {}, true, nullptr, nullptr, LAUNCHER_ROM_UNREADABLE, "ROM unreadable", "This file is empty."},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file and builds a new model, so no status carries over
        // from the row before.
        const std::string path = dir.write("game.sfc", c.file);
        TrenloLauncherCGameInfo info{};
        info.title = "Gorvath";
        info.source_crc32 = c.crc_given ? crc : 0;
        // Whether a CRC is given is a flag of its own, because 0 is also a possible CRC value.
        info.has_source_crc32 = c.crc_given;
        info.source_sha256 = c.sha256;
        info.source_sha256_count = c.sha256 ? 1 : 0;
        info.known_roms = c.known;
        info.known_rom_count = c.known ? 1 : 0;
        const auto m = build(&info, path.c_str());
        EXPECT_EQ(m->rom_status, c.status) << c.what;
        EXPECT_EQ(headline(*m), c.headline) << c.what;
        // rfind with position 0 looks at the start of the text alone, so this is a "starts with"
        // test.
        EXPECT_EQ(std::string(m->rom_message).rfind(c.message_start, 0), 0u) << c.what << ": " << m->rom_message;
        // Verified is true for that one status: an unchecked ROM does not count as verified.
        EXPECT_EQ(launcher_model_rom_verified(m.get()), c.status == LAUNCHER_ROM_VERIFIED) << c.what;
    }
}

TEST_F(LauncherMedia, AWrongDumpIsNamedWithWhatTheGameNeeds)
{
    ScopedCwd cwd(dir.file("work"));
    const std::vector<unsigned char> bytes = pattern(2048, 3);
    const std::string path = dir.write("game.sfc", bytes);
    const u32 crc = trenloui_crc32_compute(bytes.data(), bytes.size());
    char crc_text[9];
    std::snprintf(crc_text, sizeof crc_text, "%08X", crc);
    // The file's CRC is that of the first entry, which is unsupported. The second is the one
    // supported dump, so it becomes what the message says the game needs.
    const TrenloLauncherCKnownRom known[] = {
        {"Gorvath (Beta)", nullptr, nullptr, crc_text, 0, 0, "Betas crash."},
        {"Gorvath (USA)", nullptr, nullptr, "0BADF00D", 1, 0, nullptr},
    };
    TrenloLauncherCGameInfo info{};
    info.title = "Gorvath";
    info.known_roms = known;
    info.known_rom_count = 2;
    info.rom_hint = "Use the cartridge dump.";
    const auto m = build(&info, path.c_str());
    EXPECT_EQ(m->rom_status, LAUNCHER_ROM_WRONG);
    EXPECT_EQ(headline(*m), "Wrong ROM");
    EXPECT_STREQ(m->rom_identified_as, "Gorvath (Beta)");
    // The message is put together in order from the dump's name, the supported dump with its CRC,
    // the dump's own note and the game's hint.
    EXPECT_STREQ(m->rom_message, "This is Gorvath (Beta). Gorvath needs Gorvath (USA) (CRC32 0BADF00D). Betas crash. "
                                 "Use the cartridge dump.");
    EXPECT_STREQ(m->rom_crc32_text, crc_text);

    char report[2048];
    const int n = launcher_model_rom_report(m.get(), report, sizeof report);
    // The return value is the length of the text without its terminator.
    EXPECT_EQ(n, static_cast<int>(std::strlen(report)));
    const std::string text = report;
    EXPECT_EQ(text.rfind("Gorvath: Wrong ROM\nFile: " + path + "\nSHA-256: ", 0), 0u) << text;
    // The SHA-256 value falls between this check and the one before, so the digest itself is not
    // compared here.
    EXPECT_NE(text.find("\nCRC32: " + std::string(crc_text) +
                        "\nIdentified as: Gorvath (Beta)\nRequired: Gorvath "
                        "(USA) (CRC32 0BADF00D)\nThis is Gorvath (Beta)."),
              std::string::npos)
        << text;
    // A null buffer gives 0 even though the capacity is 10.
    EXPECT_EQ(launcher_model_rom_report(m.get(), nullptr, 10), 0);

    // A file that does not open is unreadable with its own reason.
    launcher_model_set_rom(m.get(), dir.file("gone.sfc").c_str());
    EXPECT_EQ(m->rom_status, LAUNCHER_ROM_UNREADABLE);
    EXPECT_STREQ(m->rom_message, "This file could not be opened. It may have been moved or deleted.");
    // No size is known for a file that did not open, so a placeholder is shown and not the size of
    // the ROM before it.
    EXPECT_STREQ(m->rom_size_text, "--");
    launcher_model_set_rom(m.get(), dir.path().c_str());
    EXPECT_EQ(m->rom_status, LAUNCHER_ROM_UNREADABLE) << "a folder is not read as a ROM";
    // Null takes the ROM away, and the headline and file name return to their empty texts.
    launcher_model_set_rom(m.get(), nullptr);
    EXPECT_EQ(headline(*m), "No ROM loaded");
    EXPECT_STREQ(m->rom_file_name, "(none)");
}

// A two-disc game on the console's own profile.
struct LauncherDiscSlots : LauncherMedia {
    void SetUp() override
    {
        // The base SetUp creates the folders and sets the override that the rest relies on.
        LauncherMedia::SetUp();
        std::filesystem::create_directories(dir.file("set"));
        std::filesystem::create_directories(dir.file("other"));
        d1 = dir.file("set/Game (Disc 1).bin");
        d2 = dir.file("set/Game (Disc 2).bin");
        // The entries point into d1 and d2, so those strings are members and are not changed once
        // their pointers have been taken. Just the folders are created, so the discs are missing
        // until a test writes them.
        discs[0] = {1, 0, nullptr, d1.c_str()};
        discs[1] = {2, 0, "Second disc", d2.c_str()};
        info.platform_name = "PLAYSTATION";
        info.subtitle = "(USA)";
        info.uses_bios = 1;
        info.discs = discs;
        info.disc_count = 2;
    }
    std::string d1, d2;
    TrenloLauncherCDisc discs[2];
    TrenloLauncherCGameInfo info{};
};

TEST_F(LauncherDiscSlots, AFileOfTheSetSelectsItsSlotByNameInAnyFolderAndCase)
{
    ScopedCwd cwd(dir.file("work"));
    // Folder, letter case and extension all differ from the second slot's "Game (Disc 2).bin", yet
    // the file has to land in that slot.
    const std::string chosen = dir.write("other/GAME (DISC 2).cue", {1, 2, 3});
    const auto m = build(&info, chosen.c_str());
    // Slots are counted from 0 and disc numbers from 1, so slot 1 goes with disc number 2.
    EXPECT_EQ(launcher_model_disc_selected(m.get()), 1);
    EXPECT_EQ(m->settings.disc_number, 2);
    EXPECT_STREQ(launcher_model_disc_path(m.get(), 1), chosen.c_str()) << "the slot keeps the file that was chosen";
    EXPECT_STREQ(launcher_model_disc_path(m.get(), 0), d1.c_str());
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 1), "Second disc");
    // A slot without a label of its own is named after its disc number, while the second slot
    // shows the label it was given.
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 0), "Disc 1");
    EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 0), "Game (Disc 1).bin");
    // An index outside the set gives an empty path or the number 0, so callers get a harmless
    // value for 5 as well as for -1.
    EXPECT_STREQ(launcher_model_disc_path(m.get(), 5), "");
    EXPECT_EQ(launcher_model_disc_number(m.get(), -1), 0);

    // A file of no slot's name becomes the selected slot's own path.
    const std::string loose = dir.write("other/loose.cue", {1});
    launcher_model_set_rom(m.get(), loose.c_str());
    EXPECT_EQ(launcher_model_disc_selected(m.get()), 1);
    EXPECT_STREQ(launcher_model_disc_path(m.get(), 1), loose.c_str());
    launcher_model_select_disc(m.get(), 0);
    // Selecting a slot makes its path the current one, even though no file exists at d1 in this
    // test.
    EXPECT_STREQ(m->rom_path, d1.c_str());
}

TEST_F(LauncherDiscSlots, AutofillFindsTheOtherDiscBesideTheFirstOnlyWhenItExists)
{
    ScopedCwd cwd(dir.file("work"));
    const std::string anchor = dir.write("other/Game (Disc 1).cue", {1});
    auto m = build(&info, anchor.c_str());
    // The result is the number of slots filled. With no sibling on disk it is 0 and the slot keeps
    // its configured path.
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 0) << "no Disc 2 beside it yet";
    EXPECT_STREQ(launcher_model_disc_path(m.get(), 1), d2.c_str());

    const std::string sibling = dir.write("other/Game (Disc 2).cue", {2});
    // The sibling's name is the anchor's with the 1 replaced by 2, looked up in the anchor's
    // folder. Its path then replaces d2, and both slots name files that exist.
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 1);
    EXPECT_STREQ(launcher_model_disc_path(m.get(), 1), sibling.c_str());
    EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 2);

    // "Disc 10" is not disc 1 followed by anything.
    const std::string ten = dir.write("other/Game Disc 10.cue", {3});
    // Two decoys: changing the 1 inside "10" to 2 would find "Disc 20", and replacing the whole
    // number would find "Disc 2". Neither may be taken, because the chosen file does not carry the
    // number 1.
    dir.write("other/Game Disc 20.cue", {4});
    dir.write("other/Game Disc 2.cue", {5});
    m = build(&info, ten.c_str());
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 0);
    EXPECT_STREQ(launcher_model_disc_path(m.get(), 1), d2.c_str());
}

int s_failing_verify_calls = 0;
// Fills in a reason and returns 0, meaning that the check could not be completed.
int failing_disc_verify(const char*, TrenloLauncherCDiscVerify* out)
{
    ++s_failing_verify_calls;
    std::strcpy(out->message, "Unreadable sector 16.");
    return 0;
}

TEST_F(LauncherDiscSlots, ADiscTheCheckCannotVerifyIsNotIdentified)
{
    ScopedCwd cwd(dir.file("work"));
    // Written at exactly the path of the first slot, so the image the check is asked about exists.
    const std::string disc = dir.write("set/Game (Disc 1).bin", {1, 2});
    info.disc_verify = failing_disc_verify;
    const auto m = build(&info, disc.c_str());
    // At least one call is asked for, not an exact number, so the model is free to check the disc
    // again.
    EXPECT_GE(s_failing_verify_calls, 1);
    EXPECT_FALSE(m->disc_identified);
    EXPECT_EQ(m->disc_verdict, 0);
    EXPECT_STREQ(m->disc_message, "Unreadable sector 16.");
    EXPECT_STREQ(m->disc_serial, "SCUS-61537") << "the game's own identity stays as a label";
    EXPECT_STREQ(m->disc_region, "(USA)");

    info.disc_verify = nullptr;
    // With no check at all the result is the same as with a failed one, except that the launcher
    // supplies the message itself.
    const auto unchecked = build(&info, disc.c_str());
    EXPECT_FALSE(unchecked->disc_identified);
    EXPECT_EQ(unchecked->disc_verdict, 0);
    EXPECT_STREQ(unchecked->disc_message, "This disc could not be verified.");
}

// The check completes and recognises the disc, but gives verdict 3 and asks for the hand-off, so a
// readable disc of the wrong edition is kept apart from an unreadable one.
int other_edition_verify(const char*, TrenloLauncherCDiscVerify* out)
{
    std::strcpy(out->serial, "SLES-12345");
    std::strcpy(out->region, "PAL");
    out->identified = out->valid = 1;
    out->verdict = 3;
    out->regional_handoff = 1;
    return 1;
}

TEST_F(LauncherDiscSlots, ADiscOfAnotherRegionalEditionClosesTheLauncherForTheHandOff)
{
    ScopedCwd cwd(dir.file("work"));
    const std::string disc = dir.write("set/Game (Disc 1).bin", {1, 2});
    info.disc_verify = other_edition_verify;
    const auto m = build(&info, disc.c_str());
    EXPECT_TRUE(m->regional_handoff);
    // The close action is already set when init returns, without any input from the user. Serial
    // and region are those the check reported, not the game's own.
    EXPECT_EQ(m->action, LAUNCHER_ACTION_CLOSE);
    EXPECT_STREQ(m->disc_serial, "SLES-12345");
    EXPECT_STREQ(m->disc_region, "PAL");
    EXPECT_EQ(m->disc_verdict, 3);
}

TEST_F(LauncherMedia, ARememberedLineNamingAMissingFileGivesWayToTheNextFile)
{
    ScopedCwd cwd(dir.file("work"));
    const std::string disc = dir.write("disc.bin", {1});
    // Three remembered lines are laid out: a missing file, a folder and a real disc. The first two
    // have to be passed over for the third to be found.
    test_write_file(dir.file("work/rom.cfg"), dir.file("missing.bin") + "\n");
    test_write_file(dir.file("exe/rom.cfg"), dir.path() + "\n");  // a folder is not a disc
    // The line ends in CR LF, and the comparison below expects the path without either character.
    test_write_file(dir.file("exe/disc.cfg"), disc + "\r\n");
    char out[1024];
    EXPECT_EQ(lm_load_cached_rom_path(nullptr, nullptr, out), 1);
    EXPECT_STREQ(out, disc.c_str());
    EXPECT_EQ(lm_load_cached_rom_path(nullptr, disc.c_str(), out), 0) << "a start path that opens is kept";

    // Sixteen bytes hold "/x/a.cfg" with its terminator, but not the 25 characters of the long
    // folder joined with "a.cfg", which has to be refused and not cut short.
    char path[16];
    EXPECT_TRUE(lm_cache_candidate_path("/x", "a.cfg", path, sizeof path));
    EXPECT_STREQ(path, "/x/a.cfg");
    // A name that starts with a drive is taken as it stands and not joined to the folder.
    EXPECT_TRUE(lm_cache_candidate_path("/x", "c:a.cfg", path, sizeof path));
    EXPECT_STREQ(path, "c:a.cfg");
    EXPECT_FALSE(lm_cache_candidate_path("/a/very/long/folder", "a.cfg", path, sizeof path));
    EXPECT_FALSE(lm_cache_candidate_path("/x", "", path, sizeof path));
}

}  // namespace KV_TEST_FILE

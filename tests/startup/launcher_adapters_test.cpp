// The launcher's adapters on the game side: the game-info record read at the launcher's byte offsets,
// the disc, BIOS and memory-card checks over files of the tests' own, the dump conversion through the
// project's own script, and the device-name mappings.
#include <gtest/gtest.h>

#include <fstream>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/crc32.h"
#include "core/execution_hooks.h"
#include "core/sha256.h"
#include "devices/memcard_files.h"
#include "execution/bios_module.h"
#include "frontend/present/present_filters.h"
#include "frontend/present/sw_present.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/display_cadence.h"
#include "frontend/pump/host_pump.h"
#include "launcher/model_bios.h"
#include "launcher/model_jobs.h"
#include "launcher/model_media.h"
#include "mods/mod_provider.h"
#include "netplay/netplay_session.h"
#include "overlays/console_hooks.h"
#include "platform/host_paths.h"
#include "startup/disc_selection.h"
#include "startup/entry_state.h"
#include "startup/launcher_adapters.h"
#include "startup/regional.h"
#include "startup/run_state.h"
#include "startup/session.h"
#include "startup/session_disc.h"
#include "support/child_run.h"
#include "support/crc_forge.h"
#include "support/disc_fixture.h"
#include "support/exe_side.h"
#include "support/rom_backend.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

namespace fx = disc_fixture;

// The launcher reads the record by offset; so does the test.
template <typename T>
T field_at(const TrenloLauncherCGameInfo& info, size_t offset)
{
    // The bytes are copied out because reading them through a cast pointer would break the
    // aliasing rules. T sets the width, so an i32 at offset 60 takes bytes 60 to 63; it must be a
    // trivially copyable type.
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&info) + offset, sizeof value);
    return value;
}

std::string text_at(const TrenloLauncherCGameInfo& info, size_t offset)
{
    // An unset text becomes "(null)", so the comparison fails with a readable value. Building a
    // std::string from a null pointer would be undefined behaviour.
    const char* text = field_at<const char*>(info, offset);
    return text ? text : "(null)";
}

// The globals the adapters read, put back after each test.
struct LauncherAdapters : testing::Test {
    void SetUp() override
    {
        saved_shortcut = g_session_video.title_direct_shortcut;
        saved_button = g_session_video.title_direct_button;
        saved_serial = g_lnch_expected_serial;
        saved_crc = g_lnch_expected_crc;
        saved_has_crc = g_lnch_has_crc;
        saved_argv0 = g_lnch_argv0;
    }
    // This also runs after a failed ASSERT, which leaves only the test body, so a test that stops
    // halfway still hands the saved values back to the next one.
    void TearDown() override
    {
        g_session_video.title_direct_shortcut = saved_shortcut;
        g_session_video.title_direct_button = saved_button;
        g_lnch_expected_serial = saved_serial;
        g_lnch_expected_crc = saved_crc;
        g_lnch_has_crc = saved_has_crc;
        g_lnch_argv0 = saved_argv0;
        platform_set_executable_folder_override("");
        // With null the record goes back to the bare names config.ini and keybinds.ini, so no path
        // into a deleted temporary folder stays behind for a later test.
        yorn_tlui_set_sidecar_paths(nullptr);
    }

    // The record is zeroed before the adapter fills it, so a field the adapter skips reads as 0 or
    // null. The copy returned holds plain pointers: the texts and tables they lead to must outlive
    // this call, because the tests read them afterwards.
    TrenloLauncherCGameInfo fill(bool vulkan = false, int players = 2, const char* const* languages = nullptr,
                                 int language_count = 0)
    {
        TrenloLauncherCGameInfo info{};
        yorn_fill_psx_launcher_game_info(&info, "Gorvath", "(USA)", players, vulkan, false, false, 1, languages,
                                         language_count);
        return info;
    }

    i32 saved_shortcut = -1, saved_button = 0;
    std::string saved_serial, saved_argv0;
    u32 saved_crc = 0;
    bool saved_has_crc = false;
};

TEST_F(LauncherAdapters, GameInfoDescribesThisGameAtTheLaunchersOffsets)
{
    // Fixing the shortcut keeps the record independent of the value the global happens to hold. -1
    // is the setting for which no assist tables are published.
    g_session_video.title_direct_shortcut = -1;
    TrenloLauncherCGameInfo info = fill();
    EXPECT_EQ(text_at(info, 0), "Gorvath");
    EXPECT_EQ(text_at(info, 8), "(USA)");
    EXPECT_EQ(text_at(info, 96), "PLAYSTATION");
    EXPECT_EQ(text_at(info, 104), "psx");
    EXPECT_EQ(text_at(info, 200), "Disc");
    EXPECT_EQ(field_at<const void*>(info, 488), static_cast<const void*>(KivrelV4::mod_runtime_launcher_provider()));
    EXPECT_EQ(field_at<i32>(info, 60), 2);
    EXPECT_EQ(field_at<TrenloLauncherCDiscVerifyFn>(info, 224), yorn_disc_verify);
    EXPECT_EQ(field_at<TrenloLauncherCMemcardInspectFn>(info, 232), yorn_memcard_inspect);
    EXPECT_EQ(field_at<TrenloLauncherCBiosVerifyFn>(info, 432), yorn_bios_verify);

    // Renderers: two, three when the Vulkan renderer is offered.
    const char* const* labels = field_at<const char* const*>(info, 280);
    // The lines below index the table, so a null pointer has to end the test here.
    ASSERT_NE(labels, nullptr);
    EXPECT_STREQ(labels[0], "Software");
    EXPECT_STREQ(labels[1], "OpenGL (Recommended)");
    EXPECT_EQ(field_at<i32>(info, 288), 2);
    EXPECT_EQ(field_at<i32>(fill(true), 288), 3);
    // The temporary record lives until the end of this statement, long enough for its table
    // pointer to be read. Index 2 is valid only because the count at offset 288 is 3 when Vulkan
    // is offered.
    EXPECT_STREQ(field_at<const char* const*>(fill(true), 280)[2], "Vulkan");

    // Fast-forward from 1.0x to 5.0x in tenths; the assist actions.
    EXPECT_EQ(field_at<i32>(info, 800), 10);
    EXPECT_EQ(field_at<i32>(info, 804), 50);
    EXPECT_EQ(field_at<i32>(info, 1176), 10);
    // The count at 760 belongs to the table at 752: four entries make index 3, read next, the last
    // one.
    EXPECT_EQ(field_at<i32>(info, 760), 4);
    EXPECT_STREQ(field_at<const char* const*>(info, 752)[3], "Fast-forward toggle");

    // Fields this game does not set stay as the caller left them.
    TrenloLauncherCGameInfo marked{};
    // fill() zeroes its record and cannot show this, so the marker goes into a record passed to
    // the adapter directly. It would be lost if the adapter cleared the whole record before
    // filling it.
    marked.credits_text = "kept";
    marked.prepare_disc = nullptr;
    yorn_fill_psx_launcher_game_info(&marked, "Gorvath", "(USA)", 2, false, false, false, 1, nullptr, 0);
    EXPECT_STREQ(marked.credits_text, "kept");
}

TEST_F(LauncherAdapters, GameInfoPassesPlayersAndLanguagesAsTheLauncherReadsThem)
{
    const char* const languages[] = {"English", "Deutsch"};
    // The list and its count are published only together. A count of two without a list becomes 0,
    // and a list with a count of zero becomes a null pointer, so a reader that trusts either field
    // never walks a missing table. The player count is handed on unchanged, even 0.
    struct Case {
        const char* what;
        int players;
        const char* const* list;
        int count;
        int want_players, want_count;
        bool want_list;
    } cases[] = {
        {"players 0 is passed on (the launcher reads it as 2)", 0, nullptr, 0, 0, 0, false},
        {"a list of two", 4, languages, 2, 4, 2, true},
        {"a count of two with no list", 2, nullptr, 2, 2, 0, false},
        {"a list with a count of zero", 2, languages, 0, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrenloLauncherCGameInfo info = fill(false, c.players, c.list, c.count);
        EXPECT_EQ(field_at<i32>(info, 60), c.want_players);
        EXPECT_EQ(field_at<i32>(info, 216), c.want_count);
        EXPECT_EQ(field_at<const void*>(info, 208) != nullptr, c.want_list);
    }
}

TEST_F(LauncherAdapters, AssistPadDefaultsWithTheGamesDirectShortcut)
{
    // The shortcut is an index into the pad table, and that entry takes a value made from the
    // button; the other entries keep their defaults. The rows fit 1000 + (1 << button): button 3
    // gives 1008 at index 1, button 0 gives 1001 at index 3, and button 12 gives 5096 at index 0.
    struct Case {
        i32 shortcut, button;
        std::vector<i32> pads;  // empty: no tables published
        i32 slot;
    } cases[] = {
        {-1, 0, {}, 0},
        {1, 3, {1272, 1008, 1528, 0, 0, 0, 0, 0}, 2},
        {3, 0, {1272, 2040, 1528, 1001, 0, 0, 0, 0}, 4},
        {0, 12, {5096, 2040, 1528, 0, 0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shortcut " << c.shortcut << " button " << c.button);
        g_session_video.title_direct_shortcut = c.shortcut;
        g_session_video.title_direct_button = c.button;
        TrenloLauncherCGameInfo info = fill();
        const i32* keys = field_at<const i32*>(info, 784);
        const i32* pads = field_at<const i32*>(info, 792);
        // The slot counts from one, the shortcut from zero: shortcut 1 is slot 2, and shortcut -1
        // comes out as slot 0, none.
        EXPECT_EQ(field_at<i32>(info, 1104), c.slot);
        // Without a shortcut both table pointers must be null, and the rest of the loop body would
        // read through them.
        if (c.pads.empty()) {
            EXPECT_EQ(keys, nullptr);
            EXPECT_EQ(pads, nullptr);
            continue;
        }
        ASSERT_NE(keys, nullptr);
        ASSERT_NE(pads, nullptr);
        // The order of the rows matters here. Row two puts 1008 at index 1, and row three expects
        // 2040 there again, so a table that kept its last change would fail. Both tables must hold
        // at least eight entries for these reads.
        EXPECT_EQ(std::vector<i32>(pads, pads + 8), c.pads) << "each call starts from the defaults again";
        EXPECT_EQ(std::vector<i32>(keys, keys + 8), std::vector<i32>(8, 0));
    }
}

TEST_F(LauncherAdapters, SidecarPathsFollowTheExecutableFolder)
{
    TempDir dir;
    platform_set_executable_folder_override(dir.path());
    // The argument is the path of the program itself, not of its folder. Both files are expected
    // beside it, so the last path component has to be dropped.
    yorn_tlui_set_sidecar_paths((dir.path() + "/Kelvarion").c_str());
    TrenloLauncherCGameInfo info = fill();
    EXPECT_EQ(text_at(info, 112), dir.path() + "/config.ini");
    EXPECT_EQ(text_at(info, 120), dir.path() + "/keybinds.ini");

    // The folder override is still in force here, yet the bare names come back: null clears the
    // stored paths and does not work them out again from the folder.
    yorn_tlui_set_sidecar_paths(nullptr);
    info = fill();
    EXPECT_EQ(text_at(info, 112), "config.ini");
    EXPECT_EQ(text_at(info, 120), "keybinds.ini");
}

// ---- the disc check ----------------------------------------------------------------------------------

// A disc whose SYSTEM.CNF boots a program with no serial in its name, and no serial anywhere else.
std::vector<u8> disc_without_serial()
{
    // The missing serial must be the only thing wrong with this disc. It still has a proper volume
    // and a SYSTEM.CNF naming a program that exists, so a check gets as far as the boot name
    // before it finds nothing to identify.
    fx::ListedTree tree;
    const std::string cnf = "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    tree.files.push_back({"SYSTEM.CNF", std::vector<u8>(cnf.begin(), cnf.end())});
    // 0x11 is not a printable character, so a search of the program's bytes for a serial finds no
    // text. 4096 bytes fill exactly two sectors.
    tree.files.push_back({"MAIN.EXE", std::vector<u8>(4096, 0x11)});
    return fx::build_listed_iso(tree);
}

TEST_F(LauncherAdapters, DiscCheckVerdicts)
{
    TempDir dir;
    std::map<std::string, fx::ListedPlace> places;
    std::vector<u8> good = fx::build_listed_iso(fx::listed_tree(), &places);
    const std::string good_path = dir.write("good.iso", good);
    // The CRC covers the whole image as it was written to the file, so any byte changed anywhere
    // in it changes the result.
    const u32 good_crc = crc32_compute(good.data(), good.size());
    std::vector<u8> modified = good;
    // The changed byte lies 100 bytes into the data of LEVEL1.BIN, away from the directories and
    // SYSTEM.CNF. The serial can therefore still be read and only the CRC tells the two images
    // apart. XOR with a nonzero value is sure to change the byte.
    modified[places.at("DATA/LEVEL1.BIN").lba * 2048 + 100] ^= 0x5A;
    const std::string modified_path = dir.write("modified.iso", modified);
    const std::string no_serial_path = dir.write("noserial.iso", disc_without_serial());
    // 200 sectors are enough for sector 16, where an ISO 9660 volume descriptor would start, to
    // exist. The check therefore meets wrong contents there and not the end of the file.
    const std::string no_volume_path = dir.write("novolume.bin", std::vector<u8>(200 * 2048, 0x42));

    // Read the verdicts from the rows: 1 accepts the disc, 2 means the serial is right but the
    // expected CRC is not met, and 3 means the disc could not be confirmed. identified is 0 only
    // for the file with no volume. A changed disc still gets 1 when no CRC is expected.
    struct Case {
        const char* what;
        std::string path, expected_serial;
        bool has_crc;
        int verdict, identified;
        std::string serial;
    } cases[] = {
        {"the right disc", good_path, "SLUS-12345", false, 1, 1, "SLUS-12345"},
        {"the right disc with its CRC", good_path, "SLUS-12345", true, 1, 1, "SLUS-12345"},
        {"a changed byte with a CRC expected", modified_path, "SLUS-12345", true, 2, 1, "SLUS-12345"},
        {"a changed byte without a CRC expected", modified_path, "SLUS-12345", false, 1, 1, "SLUS-12345"},
        {"no readable boot serial: the expected id, cut to 15 bytes", no_serial_path, "SCES-99999-EXTENDED", false, 3,
         1, "SCES-99999-EXTE"},
        {"no ISO 9660 volume", no_volume_path, "SLUS-12345", false, 3, 0, "SLUS-12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_lnch_expected_serial = c.expected_serial;
        g_lnch_has_crc = c.has_crc;
        // The flag decides whether the CRC counts, not the number: the changed disc passes with an
        // expected CRC of 0 because has_crc is false.
        g_lnch_expected_crc = c.has_crc ? good_crc : 0;
        // The fingerprint and the netplay approval belong to the disc chosen before. They are set
        // to stale values so that a check that failed to drop them would let the new disc inherit
        // them.
        g_session_disc_fp = "an earlier disc";
        g_session_netplay_disc_ok = true;
        TrenloLauncherCDiscVerify out;
        // The fill pattern makes a field the check forgets to write stand out, since it would read
        // neither as 0 nor as one of the small numbers expected below.
        std::memset(&out, 0x7E, sizeof out);
        // The return value says only that the record was filled in. It is 1 even for a file that
        // is no disc at all, and the verdict carries the judgement.
        ASSERT_EQ(yorn_disc_verify(c.path.c_str(), &out), 1);
        EXPECT_EQ(out.valid, 1) << "checked";
        EXPECT_EQ(out.verdict, c.verdict);
        EXPECT_EQ(out.identified, c.identified);
        EXPECT_EQ(std::string(out.serial), c.serial);
        EXPECT_EQ(out.regional_handoff, 0) << "one regional edition: nothing hands the disc over";
        EXPECT_EQ(out.name[0], '\0') << "the record was zeroed first";
        EXPECT_EQ(g_launcher_disc_path, fs::path(c.path));
        EXPECT_EQ(g_session_disc_fp, "");
        EXPECT_FALSE(g_session_netplay_disc_ok);
    }

    // Unusable arguments leave the record byte for byte.
    TrenloLauncherCDiscVerify out, before;
    // Here the pattern serves the opposite purpose: the arguments have to be examined before the
    // record is cleared, so a refused call must leave every 0x7E in place.
    std::memset(&out, 0x7E, sizeof out);
    before = out;
    EXPECT_EQ(yorn_disc_verify("", &out), 0);
    EXPECT_EQ(yorn_disc_verify(nullptr, &out), 0);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    EXPECT_EQ(yorn_disc_verify(good_path.c_str(), nullptr), 0);
}

// The launcher shows the check's reason beside the chosen file, in a field of 160 bytes: the files of its
// folder are named by their names alone, so a refusal of an image deep in folders still shows the field
// that lied, and a reason that does not fit whole says it was cut.
TEST_F(LauncherAdapters, ARefusedDiscsReasonNamesItsFilesByNameAndSaysWhenItIsCut)
{
    TempDir dir;
    const std::string deep = dir.file("a-folder-of-games-with-a-long-name/another-folder-inside-it/and-a-third-one");
    fs::create_directories(deep);
    const std::vector<u8> iso = fx::build_listed_iso(fx::listed_tree());
    {
        // The stream is a temporary, destroyed at the end of the statement. That flushes and
        // closes the image before the disc check opens it.
        std::ofstream(deep + "/game.iso", std::ios::binary)
            .write(reinterpret_cast<const char*>(iso.data()), iso.size());
    }
    const std::string cue = deep + "/lying.cue";
    // The pregap is far too long but still a number that can be parsed: 400000 minutes times 60
    // seconds times 75 frames is 1,800,000,000 frames, the figure the reason must quote. As above,
    // the temporary stream is closed at the semicolon, so the sheet is complete on disk.
    std::ofstream(cue) << "FILE game.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\n"
                          "PREGAP 400000:00:00\nINDEX 01 00:00:05\n";
    g_lnch_expected_serial = "SLUS-12345";
    g_lnch_has_crc = false;
    TrenloLauncherCDiscVerify out;
    ASSERT_EQ(yorn_disc_verify(cue.c_str(), &out), 1);
    EXPECT_EQ(out.verdict, 3);
    const std::string message = out.message;
    // If the folder were printed, its length would use up much of the 160 bytes before the part
    // that explains the refusal.
    EXPECT_EQ(message.find(deep), std::string::npos) << message;
    EXPECT_NE(message.find("\"lying.cue\" gives track 2 PREGAP 1800000000"), std::string::npos) << message;
    EXPECT_EQ(message.substr(message.size() - 3), "...") << "a reason longer than the field says so: " << message;
}

// With a regional catalog, a disc picked before the game starts is first offered to the regional check: a
// disc of another edition is handed over, an unknown one refused; once the game runs the check is the
// plain one.
TEST_F(LauncherAdapters, DiscCheckAsksTheRegionalCheckBeforeTheGameStarts)
{
    TempDir dir;
    const std::string other_edition = dir.write("other.iso", fx::build_listed_iso(fx::listed_tree()));
    const std::string unknown = dir.write("unknown.iso", disc_without_serial());
    // The other edition's program is a single byte. The test ends once a hand-off is pending and
    // never starts it; the profile only needs a path to point to.
    const std::string backend = dir.write("Kelvarion-Europe", {0x7F});
    u8 digest[32];
    // Zero means success. A digest left unfilled would make the profile match no disc, so the test
    // stops here.
    ASSERT_EQ(psx_sha256_file(other_edition.c_str(), digest), 0);
    namespace regional = KivrelV4::regional;
    regional::root = dir.path();
    regional::self = dir.file("Kelvarion");
    // The catalog knows the disc by serial, digest and size together, all taken from the image
    // just written. Its serial equals the expected one set below, which is why the same file can
    // be handed over in the first case and accepted by the plain check in the third.
    regional::profiles = {
        {"SLUS-12345", psx_digest_hex(digest, 32), static_cast<s64>(fs::file_size(other_edition)), fs::path(backend)}};
    g_lnch_expected_serial = "SLUS-12345";
    g_lnch_has_crc = false;
    // The fixture does not save this flag, so the test keeps the old value itself and writes it
    // back after the loop.
    const int saved_started = g_fntrace_game_started;

    struct Case {
        const char* what;
        std::string path;
        int started;
        int verdict, handoff, checked;
    } cases[] = {
        {"another edition's disc is handed over", other_edition, 0, 1, 1, 0},
        {"a disc of no edition is refused", unknown, 0, 3, 0, 0},
        {"once the game runs the disc is checked here", other_edition, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_fntrace_game_started = c.started;
        // Without this the hand-off left by the first case would still be set in the second, and a
        // refused disc would look as if it had been handed over.
        regional::pending = nullptr;
        TrenloLauncherCDiscVerify out;
        std::memset(&out, 0x7E, sizeof out);
        EXPECT_EQ(yorn_disc_verify(c.path.c_str(), &out), 1);
        EXPECT_EQ(out.verdict, c.verdict);
        EXPECT_EQ(out.regional_handoff, c.handoff);
        // valid separates the two ways to verdict 1. A disc handed to another edition gets 1 with
        // valid 0, because it was not checked here; once the game runs, the same disc gets 1 with
        // valid 1.
        EXPECT_EQ(out.valid, c.checked);
        EXPECT_EQ(regional::pending != nullptr, c.handoff == 1) << "the hand-off the launcher then asks for";
    }
    g_fntrace_game_started = saved_started;
    // The catalog is shared by the whole process. Left in place, it would send discs of later
    // tests to the regional check, although those tests expect no hand-off.
    regional::profiles.clear();
    regional::pending = nullptr;
    regional::pending_disc.clear();
    regional::root.clear();
    regional::self.clear();
}

// ---- the BIOS check and its preparation --------------------------------------------------------------

constexpr u32 kScph5501 = 0x8D8CB7E4;

// Copies the module of the tests' own to --out as a real build would publish one, with the progress
// lines the builder's protocol knows.
const char* const kModuleBuilder = R"py(import shutil, sys
print("emit: 1 function")
print("compile: part0.cpp")
out = sys.argv[sys.argv.index("--out") + 1]
shutil.copyfile(sys.argv[0].replace("bios_module_build.py", "module.so"), out)
print("PSX_BIOS_MODULE_PUBLISHED " + out)
)py";

std::string bios_row(const char* name, const TrenloLauncherCBiosVerify& v)
{
    // One image's result becomes one line, with a prefix by which the parent process finds it in
    // the child's output. The message must hold no line break, since the parent cuts the output at
    // line ends.
    return std::string("row ") + name + ": usable=" + std::to_string(v.usable) +
           " mismatch=" + std::to_string(v.crc_mismatch) + " prepare=" + std::to_string(v.needs_prepare) +
           " not_needed=" + std::to_string(v.not_needed) + " | " + v.message + "\n";
}

void record_progress(void* context, float fraction, const char* text)
{
    // The context has to be the address of a vector of strings, because the cast cannot check it.
    // The vector must also stay alive for as long as the callback may be called.
    auto* lines = static_cast<std::vector<std::string>*>(context);
    // Two decimals are enough to tell the steps apart and keep the comparison free of float
    // rounding. snprintf cuts a text longer than the buffer and still terminates it.
    char line[300];
    std::snprintf(line, sizeof line, "%.2f %s", fraction, text ? text : "");
    lines->push_back(line);
}

TEST_F(LauncherAdapters, BiosCheckAndPreparationAsTheSessionJudgesTheImage)
{
    TempDir dir;
    const std::string exe = dir.path() + "/package";
    fs::create_directories(exe + "/overlay_toolchain/kivrel");
    test_write_file(exe + "/overlay_toolchain/bios_module_build.py", kModuleBuilder);
    // The builder script finds the module by replacing its own file name in its path with
    // module.so, so the two files must lie in the same folder.
    fs::copy_file(KV_FAKE_BIOS_MODULE, exe + "/overlay_toolchain/module.so");
    test_write_file(exe + "/overlay_toolchain/kivrel/kivrel_cli.py", "");
    test_write_file(exe + "/overlay_toolchain/compiler.txt", "/usr/bin/python3\n");
    // 0x100000 is 1,048,576 bytes, twice the 524,288 a BIOS image must have, and it is the number
    // the message must report.
    const std::string big = dir.write("big.bin", std::vector<unsigned char>(0x100000, 1));
    // These images are made to have a given CRC32. The check goes by size and CRC, so they pass
    // for the named BIOS without any real image being needed.
    const std::string own_1001 = dir.write("scph1001.bin", forged_crc32_image(PSX_BIOS_CRC32_SCPH1001));
    const std::string retail_5501 = dir.write("scph5501.bin", forged_crc32_image(kScph5501));
    const std::string unknown = dir.write("other.bin", forged_crc32_image(0x12345678));

    // The registry only grows in a process, so the cases run in order in a child of their own.
    ChildResult r = run_in_child([&] {
        overlays_register_console_hooks();  // what a loaded module is handed
        platform_set_executable_folder_override(exe);
        g_lnch_argv0 = exe + "/Kelvarion";
        std::string out;
        TrenloLauncherCBiosVerify v;
        out += "row null record: " + std::to_string(yorn_bios_verify("", nullptr)) + "\n";
        // The record is shared by all rows and overwritten with 0x55 before each one. A flag the
        // check leaves unset then prints as a strange number and not as the value from the row
        // before.
        auto check = [&](const char* name, const std::string& path) {
            std::memset(&v, 0x55, sizeof v);
            if (yorn_bios_verify(path.c_str(), &v) != 1)
                out += std::string("row ") + name + ": not filled\n";
            else
                out += bios_row(name, v);
        };
        check("bundled", "");
        // Only the next row runs with the bundled BIOS disallowed. The flag is global, so it is
        // set back before the other rows.
        s_videdozu_allowed = false;
        check("bundled not allowed", "");
        s_videdozu_allowed = true;
        // Without a toolchain and with only the bundled back end no other image can be used.
        platform_set_executable_folder_override(dir.path());
        // The temporary folder itself holds no overlay_toolchain, which lies one level down in the
        // package. This row must also come before the SCPH1001 back end is registered, since from
        // then on the bundled one is no longer alone.
        check("bundled only", unknown);
        platform_set_executable_folder_override(exe);
        check("1 MiB", big);
        check("missing", dir.file("none.bin"));
        check("unknown 512 KiB", unknown);
        // The same image is judged twice and only this flag differs. The mismatch stays 1 in both
        // rows, while prepare goes from 0 to 1 and the message offers a rebuild.
        g_lnch_can_regen = true;
        check("unknown, rebuildable", unknown);
        g_lnch_can_regen = false;
        // This has to run before the preparation below. The image is recognised but not yet
        // usable, and the row "retail after" judges the same file again to show what the
        // preparation changed.
        check("retail before", retail_5501);
        // Registration cannot be undone in this process, so the rows that need the back end to be
        // absent come first. Its image has the CRC of own_1001, which makes that file usable
        // without any preparation.
        test_register_rom_backend(forged_crc32_image(PSX_BIOS_CRC32_SCPH1001), "SCPH1001");
        check("own SCPH1001", own_1001);

        char error[256];
        // All three preparations report into this one vector. The expected list holds only the
        // steps of the successful one, so it also proves that the two refused calls reported
        // nothing.
        std::vector<std::string> progress;
        // The call and the read of error share one expression, but the order is settled: each +
        // needs the finished result of the one to its left, so the text is copied only after the
        // call has written it.
        out += std::string("row prepare nothing: ") +
               (yorn_bios_prepare("", error, sizeof error, record_progress, &progress) ? "true" : "false") + " " +
               error + "\n";
        out +=
            std::string("row prepare unknown: ") +
            (yorn_bios_prepare(unknown.c_str(), error, sizeof error, record_progress, &progress) ? "true" : "false") +
            " " + error + "\n";
        const bool ok = yorn_bios_prepare(retail_5501.c_str(), error, sizeof error, record_progress, &progress);
        out += std::string("row prepare: ") + (ok ? "true" : "false") + " " + error + "\n";
        for (const std::string& line : progress)
            out += "progress " + line + "\n";
        // The module built above must count at once, in the same process: prepare drops to 0 and
        // usable rises to 1 with no restart in between.
        check("retail after", retail_5501);

        // The builder's hook is gone: a later build reports to no one.
        const size_t heard = progress.size();
        // The SCPH-5501 module is ready by now, so a different image is used to make the builder
        // work again. Without a second build, a count of zero would prove nothing.
        const std::string other = dir.write("scph5500.bin", forged_crc32_image(0xFF3EEB8C));
        char message[256];
        psx_bios_module_acquire(other.c_str(), exe.c_str(), 1, message, sizeof message);
        // Comparing sizes works because the vector only grows. A callback still installed after
        // yorn_bios_prepare returned would have added lines to it and raised the difference above
        // 0.
        out += "row after the preparation: " + std::to_string(progress.size() - heard) + " progress calls\n";
        std::fputs(out.c_str(), stdout);
        return 0;
    });
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<std::string> rows, progress;
    size_t at = 0;
    // The output is cut into lines by hand, and a last line without a line break counts too. Lines
    // with neither prefix are dropped, so other output of the child does no harm.
    while (at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        if (end == std::string::npos)
            end = r.out.size();
        const std::string line = r.out.substr(at, end - at);
        if (line.rfind("row ", 0) == 0)
            rows.push_back(line.substr(4));
        else if (line.rfind("progress ", 0) == 0)
            progress.push_back(line.substr(9));
        at = end + 1;
    }
    const std::vector<std::string> want = {
        "null record: 0",
        "bundled: usable=1 mismatch=0 prepare=0 not_needed=0 | Using bundled VideDOZU.",
        "bundled not allowed: usable=0 mismatch=0 prepare=0 not_needed=0 | PlayStation BIOS required (SCPH1001.BIN).",
        "bundled only: usable=0 mismatch=0 prepare=0 not_needed=0 | This build runs its bundled VideDOZU only; a "
        "retail BIOS cannot be selected. Clear the BIOS field to play.",
        "1 MiB: usable=0 mismatch=0 prepare=0 not_needed=0 | BIOS must be exactly 524288 bytes (got 1048576). Use "
        "SCPH1001.BIN.",
        "missing: usable=0 mismatch=0 prepare=0 not_needed=0 | BIOS file not found.",
        "unknown 512 KiB: usable=0 mismatch=1 prepare=0 not_needed=0 | This BIOS is not compiled into this build and "
        "cannot be added to it. Use one this build accepts, or clear the field for VideDOZU.",
        "unknown, rebuildable: usable=0 mismatch=1 prepare=1 not_needed=0 | This BIOS is not compiled into the "
        "current build. Generate & rebuild to switch (or use VideDOZU).",
        "retail before: usable=0 mismatch=0 prepare=1 not_needed=0 | SCPH-5501 (CRC OK). Prepare it once for this "
        "build (about a minute); then it is ready every launch.",
        "own SCPH1001: usable=1 mismatch=0 prepare=0 not_needed=0 | SCPH1001.BIN (CRC OK).",
        "prepare nothing: false No BIOS selected.",
        "prepare unknown: false no shipped profile matches this image (size/CRC)",
        "prepare: true ",
        "retail after: usable=1 mismatch=0 prepare=0 not_needed=0 | SCPH-5501 (CRC OK, ready).",
        "after the preparation: 0 progress calls",
    };
    // Comparing the whole lists also catches a row that is missing, added or out of order.
    EXPECT_EQ(rows, want) << r.out << r.err;
    // The builder's progress reached the caller's callback in order, then the preparation's own last word.
    const std::vector<std::string> want_progress = {
        "0.02 Starting the BIOS build\u2026",
        "0.15 Recompiling your BIOS image\u2026",
        "0.30 Compiling the BIOS backend (this is the long step)\u2026",
        "1.00 BIOS backend ready.",
        "1.00 BIOS ready.",
    };
    EXPECT_EQ(progress, want_progress) << r.out;
}

// ---- memory cards --------------------------------------------------------------------------------------

// A formatted card holding one save of three blocks, laid out as the card services write it (the BIOS
// tests' card device test shows they do): directory frames 1 to 3 in use, first, middle and last block.
std::vector<u8> card_with_three_block_save()
{
    std::vector<u8> image(MEMCARD_IMAGE_BYTES);
    // Formatting comes first, since it prepares the whole image; the save's three directory frames
    // are then written over the fresh ones.
    memcard_format_image(image.data());
    const u8 states[3] = {0x51, 0x52, 0x53};
    for (u32 i = 0; i < 3; i++) {
        u8* frame = image.data() + (i + 1) * MEMCARD_FRAME_BYTES;
        frame[0] = states[i];
        // Only the first frame carries the size, and it covers the whole save: 3 blocks of 8192
        // bytes, 24,576 in all.
        const u32 size = i == 0 ? 3 * 8192 : 0;
        std::memcpy(frame + 4, &size, sizeof size);
        // The link counts blocks from 0, while the frames here count from 1. Frame 1 holds 1 and
        // so leads to frame 2, frame 2 holds 2 and leads to frame 3, and frame 3 ends the chain
        // with 0xFFFF.
        const u16 next = i < 2 ? static_cast<u16>(i + 1) : 0xFFFF;
        std::memcpy(frame + 8, &next, sizeof next);
        if (i == 0)
            std::memcpy(frame + 10, "BESAVE03", 8);
        // The last byte of a frame is the XOR of the 127 before it, so it has to be worked out
        // after the state, size, link and name are in place. Changing one of those later would
        // make the frame invalid.
        u8 x = 0;
        for (u32 b = 0; b < 127; b++)
            x ^= frame[b];
        frame[127] = x;
    }
    return image;
}

TEST_F(LauncherAdapters, MemoryCardSummary)
{
    TempDir dir;
    const std::string card = dir.write("card1.mcd", card_with_three_block_save());
    struct Case {
        const char* what;
        std::string path;
        int formatted, blocks;
        std::vector<u8> flags;
    } cases[] = {
        {"a missing file is an empty card", dir.file("none.mcd"), 0, 0, std::vector<u8>(15, 0)},
        {"a three-block save", card, 1, 3, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrenloLauncherCMemcard out;
        std::memset(&out, 0x33, sizeof out);
        // A missing file is a valid answer, not an error: the call returns 1 and reports an
        // unformatted card with no blocks. Only a null or empty path or a null record gives 0.
        ASSERT_EQ(yorn_memcard_inspect(c.path.c_str(), &out), 1);
        EXPECT_EQ(out.formatted, c.formatted);
        EXPECT_EQ(out.bytes_read, c.blocks) << "blocks in use";
        // Flag 0 stands for the block of directory frame 1, so the save in frames 1 to 3 sets
        // flags 0 to 2. All 15 flags are compared, which would show leftovers of the 0x33 fill.
        EXPECT_EQ(std::vector<u8>(out.block_used, out.block_used + 15), c.flags);
    }
    TrenloLauncherCMemcard out{};
    EXPECT_EQ(yorn_memcard_inspect(card.c_str(), nullptr), 0);
    EXPECT_EQ(yorn_memcard_inspect("", &out), 0);
    EXPECT_EQ(yorn_memcard_inspect(nullptr, &out), 0);
}

// ---- the dump conversion -------------------------------------------------------------------------------

// The data track of the listed disc as a raw dump: every 2,352-byte sector followed by 96 bytes of
// subcode, or (with `subcode` false) the sectors alone.
std::vector<u8> raw_dump(bool subcode, std::vector<u8>* sectors)
{
    const std::vector<u8> cooked = fx::build_listed_iso(fx::listed_tree());
    std::vector<u8> dump;
    // Each step reads a full 2048 bytes, so the image has to be a whole number of sectors long.
    for (u32 lba = 0; lba * 2048 < cooked.size(); lba++) {
        const std::vector<u8> raw = fx::make_raw_sector(lba, cooked.data() + lba * 2048, 2);
        dump.insert(dump.end(), raw.begin(), raw.end());
        // The caller's copy never receives the subcode, even when the dump does. It is exactly
        // what a correct conversion must write, ready to be compared with the BIN.
        if (sectors)
            sectors->insert(sectors->end(), raw.begin(), raw.end());
        // The bytes change with the sector and the position, wrapping at 256, so subcode left in
        // the output or cut at the wrong place cannot pass for sector data. A sector then takes
        // 2352 + 96 = 2448 bytes.
        if (subcode)
            for (u32 i = 0; i < 96; i++)
                dump.push_back(static_cast<u8>(lba + i));
    }
    return dump;
}

// A package folder: the executable's folder "bin" beside "tools/prepare_disc.py" (the repository's, or
// `script` when given).
std::string make_package(const TempDir& dir, const std::string& name, const std::string& script = "")
{
    // The root is returned, not the executable's folder: callers add "/bin" for the override, and
    // look for the converted image in "/gorv" beside it.
    const std::string root = dir.file(name);
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/tools");
    if (script.empty())
        fs::copy_file(KV_PREPARE_DISC_SCRIPT, root + "/tools/prepare_disc.py");
    else
        test_write_file(root + "/tools/prepare_disc.py", script);
    return root;
}

TEST_F(LauncherAdapters, DumpConversionEndToEnd)
{
    TempDir dir;
    const std::string root = make_package(dir, "pkg");
    std::vector<u8> sectors;
    // The space in the name is useful: an input path that was not passed to the script as one
    // argument would fall apart. The output name, with its space and brackets, tests the same on
    // the way back.
    const std::string dump = dir.write("dump 2448.img", raw_dump(true, &sectors));
    platform_set_executable_folder_override(root + "/bin");

    // Both buffers start with old text, so the checks below show that success fills the one and
    // clears the other.
    char out[512] = "old", error[256] = "old";
    ASSERT_TRUE(yorn_prepare_disc(dump.c_str(), out, sizeof out, error, sizeof error)) << error;
    EXPECT_STREQ(error, "");
    const std::string cue = root + "/gorv/Gorvath (USA).cue";
    EXPECT_EQ(std::string(out), cue);
    const std::string bin = test_read_file(root + "/gorv/Gorvath (USA).bin");
    // A plain EXPECT_TRUE keeps a failure from printing two whole disc images.
    EXPECT_TRUE(bin == std::string(sectors.begin(), sectors.end())) << "the 2,352 bytes of every sector, in order";
    EXPECT_TRUE(test_temporary_files(root + "/gorv").empty());

    g_lnch_expected_serial = "SLUS-12345";
    g_lnch_has_crc = false;
    TrenloLauncherCDiscVerify verify{};
    // The path just returned goes straight into the disc check. This shows that the CUE names its
    // BIN correctly and that the serial can be read through the pair.
    ASSERT_EQ(yorn_disc_verify(out, &verify), 1);
    EXPECT_EQ(verify.verdict, 1);
    EXPECT_STREQ(verify.serial, "SLUS-12345");

    // Dumps the script refuses; the image of the run before stays.
    struct Refused {
        const char* what;
        std::string dump;
    } refused[] = {
        {"sectors of 2,352 bytes", dir.write("dump 2352.img", raw_dump(false, nullptr))},
        {"an empty file", dir.write("empty.img", {})},
        {"whole sectors with no sync pattern", dir.write("nosync.img", std::vector<u8>(20 * 2448, 0))},
    };
    // The zero-filled dump is 20 * 2448 bytes long, so its length is that of a proper dump and
    // only the missing sync pattern can give it away.
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.what);
        // The first run left the good path here. Putting old text back shows that a failed call
        // clears the buffer, so a caller cannot mount the earlier image by mistake.
        std::strcpy(out, "old");
        EXPECT_FALSE(yorn_prepare_disc(c.dump.c_str(), out, sizeof out, error, sizeof error));
        EXPECT_STREQ(error, "prepare_disc.py failed (exit 1). Check the dump is 2448 bytes/sector.");
        EXPECT_STREQ(out, "");
        // The earlier image has the same name as the new output would have, so the input must be
        // refused before that file is opened for writing or replaced.
        EXPECT_TRUE(test_read_file(root + "/gorv/Gorvath (USA).bin") == bin);
        EXPECT_TRUE(test_temporary_files(root + "/gorv").empty());
    }

    // A dump kept where its conversion would go is never written over.
    const std::string in_place = root + "/gorv/Gorvath (USA).bin";
    // Source and destination are now the same file. A converter that opened its output first would
    // destroy the user's only dump before reading it.
    fs::copy_file(dump, in_place, fs::copy_options::overwrite_existing);
    EXPECT_FALSE(yorn_prepare_disc(in_place.c_str(), out, sizeof out, error, sizeof error));
    EXPECT_STREQ(error, "prepare_disc.py failed (exit 1). Check the dump is 2448 bytes/sector.");
    // The comparison is with the first dump, which no run has touched, so even a partly rewritten
    // file would show.
    EXPECT_TRUE(test_read_file(in_place) == test_read_file(dump));

    EXPECT_FALSE(yorn_prepare_disc(dir.file("none.img").c_str(), out, sizeof out, error, sizeof error));
    EXPECT_STREQ(error, "Source dump not found.");
    // The dump itself is good here. With no room for the resulting path the caller could not learn
    // where the image went, so the call is refused.
    EXPECT_FALSE(yorn_prepare_disc(dump.c_str(), nullptr, 0, error, sizeof error));
    EXPECT_FALSE(yorn_prepare_disc("", out, sizeof out, error, sizeof error));
}

TEST_F(LauncherAdapters, DumpConversionTakesTheBinWhenOnlyItWasWrittenAndNeedsTheScript)
{
    TempDir dir;
    const std::string dump = dir.write("dump.img", raw_dump(true, nullptr));
    // A converter that writes the BIN alone.
    const std::string only_bin =
        make_package(dir, "bin-only",
                     "import os, sys\n"
                     "out = sys.argv[sys.argv.index('--out-dir') + 1]\n"
                     "open(os.path.join(out, 'Gorvath (USA).bin'), 'wb').write(b'x' * 2352)\n");
    // This script ends with status 0 but writes nothing, so the adapter cannot rely on the exit
    // code alone and has to look for the files.
    const std::string nothing = make_package(dir, "nothing", "import sys\nsys.exit(0)\n");
    const std::string none = dir.file("no-tools/bin");
    fs::create_directories(none);
    struct Case {
        const char* what;
        std::string exe_folder;
        bool ok;
        std::string out, error;
    } cases[] = {
        {"only the BIN", only_bin + "/bin", true,
         normalize_disc_path_for_launch(only_bin + "/gorv/Gorvath (USA).bin").string(), ""},
        {"no image written", nothing + "/bin", false, "", "The dump converter finished but wrote no .cue/.bin."},
        {"no tools folder above the executable", none, false, "",
         "tools/prepare_disc.py not found near the executable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_set_executable_folder_override(c.exe_folder);
        char out[512] = "old", error[256] = "old";
        EXPECT_EQ(yorn_prepare_disc(dump.c_str(), out, sizeof out, error, sizeof error), c.ok);
        EXPECT_EQ(std::string(out), c.out);
        EXPECT_EQ(std::string(error), c.error);
    }
    // The expected path in the first row was worked out before any conversion had run. It is asked
    // for again now that the BIN exists, to show that the lookup does not invent a CUE that is not
    // there.
    EXPECT_EQ(normalize_disc_path_for_launch(only_bin + "/gorv/Gorvath (USA).bin"),
              fs::path(only_bin + "/gorv/Gorvath (USA).bin"))
        << "with no CUE beside it the BIN is the image";
}

// ---- devices and the netplay launch ------------------------------------------------------------------

// ---- the launcher over these adapters -----------------------------------------------------------------

// The disc preparation as the code-generation host would hand it to the launcher: the dump conversion,
// with a first progress report after which it waits until the test lets it go on.
struct PrepareGate {
    // One lock guards both flags and one condition variable serves both directions: the job sets
    // reported for the test, and the test sets go for the job. That is why each waiter needs a
    // predicate, as a wake-up does not say which flag changed.
    std::mutex lock;
    std::condition_variable changed;
    bool reported = false, go = false;
};
// The callback has no parameter for the gate, because its context belongs to the launcher's
// progress function, so it reaches the gate through this pointer. It must be set before the job
// starts and stay set until the job has been joined.
PrepareGate* s_prepare_gate = nullptr;

int gated_prepare_disc(const char* input, char* output, int output_capacity, char* message, int message_capacity,
                       TrenloLauncherCProgressFn progress, void* context)
{
    // The progress has to go out before reported is set. When the test wakes, the 0.25 is then
    // sure to be there for its next poll to find.
    progress(context, 0.25f, "Converting the dump");
    {
        std::unique_lock<std::mutex> l(s_prepare_gate->lock);
        s_prepare_gate->reported = true;
        s_prepare_gate->changed.notify_all();
        // Waiting gives up the lock, which lets the test take it to set go. If go is already true,
        // the predicate returns at once and no notification is missed.
        s_prepare_gate->changed.wait(l, [] { return s_prepare_gate->go; });
    }
    return yorn_prepare_disc(input, output, output_capacity, message, message_capacity) ? 1 : 0;
}

TEST_F(LauncherAdapters, TheLauncherChoosesTheDiscAndBiosThatTheNextStartMounts)
{
    // The same test body also runs in the child process started at the end. In that role it plays
    // only the next start and returns before the launcher part, which would otherwise start
    // another child.
    if (test_child_role("next-start")) {
        // The next start: this test run again beside the same executable, in the same folder.
        platform_set_executable_folder_override(std::getenv("KV_NEXT_START_EXE"));
        video_state().headless = true;
        StartupRun run;
        run.cli.game_path = std::string();  // a run of the game, which needs its disc
        ASSERT_TRUE(choose_session_disc(run));
        const std::string disc = session_disc_path(run.run_disc_path.string());
        cdrom_init(disc.c_str());
        std::printf("disc=%s\nmounted=%d\n", disc.c_str(), cdrom_has_disc());
        // The parent reads these lines from the child's output, so all streams are flushed before
        // the body returns.
        std::fflush(nullptr);
        return;
    }
    TempDir dir;
    const std::string root = make_package(dir, "pkg");
    const std::string exe = root + "/bin";
    fs::create_directories(dir.file("work"));
    fs::create_directories(dir.file("out"));
    platform_set_executable_folder_override(exe);
    // The current folder is one of the places where the choice is remembered, so it is moved to a
    // folder of its own; otherwise the test would leave files wherever it was started.
    ScopedCwd cwd(dir.file("work"));
    g_lnch_expected_serial = "SLUS-12345";
    g_lnch_has_crc = false;

    TrenloLauncherCGameInfo info = fill();
    info.build_tools_host = 1;
    info.prepare_disc = gated_prepare_disc;
    // The game offers the BIOS choice once a retail back end is registered, which this process keeps
    // from its other tests; the choice itself is judged by the real check.
    info.uses_bios = 1;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);

    // The dump becomes a mountable image on the job thread while the window polls.
    std::vector<u8> sectors;
    const std::string dump = dir.write("dump 2448.img", raw_dump(true, &sectors));
    PrepareGate gate;
    s_prepare_gate = &gate;
    launcher_model_start_prepare_disc(m.get(), dump.c_str());
    ASSERT_TRUE(m->job_running);
    {
        // Waiting for the report pins the job at a known point: it has reported once and cannot
        // finish until go is set. The check for a running job below therefore does not depend on
        // timing.
        std::unique_lock<std::mutex> l(gate.lock);
        gate.changed.wait(l, [&] { return gate.reported; });
    }
    // The poll carries the job's progress and text over into the model. The job is still held at
    // the gate, so job_running must stay set.
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_TRUE(m->job_running);
    EXPECT_FLOAT_EQ(m->job_progress, 0.25f);
    EXPECT_STREQ(m->status_text, "Converting the dump");
    {
        std::lock_guard<std::mutex> l(gate.lock);
        gate.go = true;
        gate.changed.notify_all();
    }
    // Joining first makes sure that the job's result is there, so a single poll is enough to take
    // it over. Without it this poll could still find the job running.
    launcher_jobs_join();
    launcher_model_poll_prepare_disc(m.get());
    s_prepare_gate = nullptr;
    EXPECT_FALSE(m->job_running);
    EXPECT_STREQ(m->error_text, "");
    const std::string cue = root + "/gorv/Gorvath (USA).cue";
    EXPECT_STREQ(m->rom_path, cue.c_str());
    EXPECT_TRUE(test_read_file(root + "/gorv/Gorvath (USA).bin") == std::string(sectors.begin(), sectors.end()))
        << "the image holds the dump's user data";
    // Nothing here asked for a disc check. The poll that took over the new image had it judged as
    // well, which is where the serial and verdict come from.
    EXPECT_TRUE(m->disc_identified);
    EXPECT_EQ(m->disc_verdict, 1) << m->disc_message;
    EXPECT_STREQ(m->disc_serial, "SLUS-12345");

    // A 512 KiB file of random bytes: the BIOS check's own verdict, and Play blocked while it is chosen.
    std::vector<unsigned char> noise(512 * 1024);
    // The fixed seed makes the bytes the same in every run, and so the verdict too. Unsigned
    // arithmetic wraps without undefined behaviour, and each byte comes from bits 16 to 23 because
    // the lowest bits of such a generator repeat quickly.
    u32 seed = 0x1234567u;
    for (unsigned char& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    const std::string random_bios = dir.write("random.bin", noise);
    TrenloLauncherCBiosVerify verdict{};
    // The real check is asked first and its message kept, so the model is compared with the
    // adapter's own words. The file has the right size, 524,288 bytes, and is therefore refused
    // for its contents.
    ASSERT_EQ(yorn_bios_verify(random_bios.c_str(), &verdict), 1);
    ASSERT_FALSE(verdict.usable) << verdict.message;
    // An image that could be prepared would not simply be rejected, so the steps below hold only
    // when both flags are 0.
    ASSERT_FALSE(verdict.needs_prepare) << verdict.message;
    // A request is judged before it is adopted, so the refusal leaves the settings as they were.
    // launcher_model_set_bios_path, used next, stores the path first, and the image then counts
    // against Play.
    launcher_model_request_bios_path(m.get(), random_bios.c_str());
    EXPECT_TRUE(m->bios_rejected);
    EXPECT_STREQ(m->bios_message, verdict.message);
    EXPECT_STREQ(m->settings.bios_path, "") << "a refused file is not adopted";
    // The same file remembered from an earlier run (adopted unchecked) blocks Play.
    launcher_model_set_bios_path(m.get(), random_bios.c_str());
    EXPECT_STREQ(m->bios_message, verdict.message);
    EXPECT_FALSE(m->bios_ok);
    EXPECT_TRUE(launcher_model_bios_blocks_play(m.get()));
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
    launcher_model_bios_play_prompt(m.get());
    EXPECT_TRUE(m->bios_play_prompt);

    // Choosing the project's own BIOS adopts it and forgets the image in every folder.
    std::strcpy(m->build_output_path, dir.file("out/Kelvarion").c_str());
    // These are the folders in which the model remembers choices: the current one, the
    // executable's and that of the build output. Each gets an old bios.cfg, because a single one
    // left behind could bring the refused image back.
    const std::string folders[] = {dir.file("work"), exe, dir.file("out")};
    for (const std::string& folder : folders)
        test_write_file(folder + "/bios.cfg", random_bios + "\n");
    launcher_model_bios_play_use_videdozu(m.get());
    EXPECT_FALSE(m->bios_play_prompt);
    EXPECT_STREQ(m->settings.bios_path, "");
    // The model learned of the build output folder only just above, so rom.cfg and disc.cfg there
    // must come from the call that chose the bundled BIOS: it saves the disc choice along with
    // dropping the image.
    for (const std::string& folder : folders) {
        EXPECT_FALSE(fs::exists(folder + "/bios.cfg")) << folder;
        EXPECT_EQ(test_read_file(folder + "/rom.cfg"), cue + "\n") << folder;
        EXPECT_EQ(test_read_file(folder + "/disc.cfg"), cue + "\n") << folder;
    }
    TrenloLauncherCSettings settings{};
    // With the BIOS path empty nothing blocks the launch any more, and the settings handed over
    // must not name the refused file either.
    EXPECT_TRUE(launcher_model_commit(m.get(), &settings));
    EXPECT_EQ(settings.bios_path[0], '\0');

    // The next start reads disc.cfg beside the same executable and mounts the image. The job thread has
    // run in this process: the start is a fresh one.
    ChildResult r = run_test_child_until("next-start", "never written: the start ends by itself", {}, dir.file("work"),
                                         {"KV_NEXT_START_EXE=" + exe});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto values = child_reported_values(r.out);
    // count() is asked first because at() throws on a missing key. A child that never printed the
    // line then fails this check with its output shown.
    EXPECT_EQ(values.count("mounted") ? values.at("mounted") : "", "1") << r.out << r.err;
    // The line break is part of the search, so a longer path that merely begins with the CUE's
    // would not match.
    EXPECT_NE(r.out.find("disc=" + cue + "\n"), std::string::npos) << r.out;
}

TEST(LauncherDevices, NamesMapToTheLaunchersSources)
{
    struct Case {
        const char* name;
        int source;
        const char* normalised;
    } cases[] = {
        {" Keyboard ", 1, "keyboard"},
        {"NONE", 0, "none"},
        {"", 0, ""},
        {"\t\n", 0, ""},
        {" Pad X ", 2, "pad x"},
        {"Xbox Wireless Controller", 2, "xbox wireless controller"},
        {"keyboard2", 2, "keyboard2"},
    };
    // Names are trimmed and put in lower case before they are compared. An empty or blank name and
    // "none" give 0, exactly "keyboard" gives 1, and the other names give 2. "keyboard2" shows
    // that the whole name has to match, not just its beginning.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KivrelV4::launcher_source_from_device(c.name), c.source);
        EXPECT_EQ(KivrelV4::normalize_launcher_device(c.name), c.normalised);
    }
}

TEST(LauncherNetplayLaunch, NoLaunchRunsThroughAHubWithoutALobby)
{
    TrenloLauncherCNetplayLaunch launch{};
    EXPECT_FALSE(yorn_np_launch_is_ice_hub(&launch)) << "inactive";
    launch.bytes[0] = 1;
    EXPECT_FALSE(yorn_np_launch_is_ice_hub(&launch)) << "active, but this build's lobby join record is empty";
    // With every byte set, each field of the record is nonzero, and the answer is still no. It
    // therefore does not hang on one particular field having been left at 0.
    std::memset(launch.bytes, 0xFF, sizeof launch.bytes);
    EXPECT_FALSE(yorn_np_launch_is_ice_hub(&launch));
    // A null record has to be answered with false and not read.
    EXPECT_FALSE(yorn_np_launch_is_ice_hub(nullptr));
}

}  // namespace KV_TEST_FILE

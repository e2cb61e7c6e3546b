// Text translation over main's whole path: a test disc whose boot program hands Japanese strings to a
// print routine, keeps a label at a fixed address and uploads a font glyph, run with a game.toml (of a game
// in its own language, "jp") whose project holds "translations/*.toml", with and without PSX_LANG.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gpu/color555.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "mods/text_xlate.h"
#include "psx_memory_map.h"
#include "startup/program_entry.h"
#include "support/child_run.h"
#include "support/disc_fixture.h"
#include "support/exe_side.h"
#include "support/guest_image.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

namespace {

// The string's own length sets the size, so the disc file gets the text without a terminating NUL.
std::vector<u8> text_bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// Reads guest memory as lower-case hex, two digits a byte. The mask turns a guest address into an
// offset in the 2 MB of RAM, so 0x80010000 reads ram[0x10000], and a range running past the end
// wraps to the start.
std::string hex_at(u32 address, u32 n)
{
    std::string out;
    char two[3];
    for (u32 i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", ram[(address + i) & 0x1FFFFF]);
        out += two;
    }
    return out;
}

// What the child reports when its run ends: the buffers and label the guest left, the glyph's pixels in
// VRAM and on the software renderer's frame, and whole dumps of RAM and VRAM for the comparison of runs.
struct Report {
    u32 greeting, farewell, label;
    std::string dumps;
};
// An exit handler takes no arguments, so run() leaves the guest addresses and the dump path here
// before it starts the child.
Report s_report;

// Prints name=value lines that run() reads back into a map. The names must match those the test
// looks up.
void report_at_exit()
{
    const Report& r = s_report;
    // 24 bytes give 48 digits, more than the test compares. The label's 12 bytes are its width of
    // 10 and the two after it, so a write past the width would show.
    std::printf("greeting=%s\nfarewell=%s\nlabel=%s\n", hex_at(r.greeting, 24).c_str(), hex_at(r.farewell, 24).c_str(),
                hex_at(r.label, 12).c_str());
    std::printf("vram=");
    // The 4 by 2 block at x 64, y 32, the same rectangle as the test's vram_patch. A VRAM row is
    // 1024 pixels, so the first index is 32 * 1024 + 64 = 32832.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            std::printf("%04x", vram[(32 + j) * 1024 + 64 + i]);
    std::vector<u32> frame(320 * 240);
    // The pitch is in bytes, 320 * 4 = 1280. The display starts at VRAM 0,0, so the glyph has the
    // same x and y in the frame as in VRAM, with rows of 320 instead of 1024.
    gr_render_display(frame.data(), 320 * 4, 0, 0, 320, 240);
    std::printf("\nframe=");
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            std::printf("%08x", frame[static_cast<size_t>((32 + j) * 320 + 64 + i)]);
    static char stats[4096];
    text_xlate_debug_json("stats", stats, sizeof stats);
    std::printf("\nxlate_stats=%s\n", stats);
    if (std::FILE* f = std::fopen((r.dumps + ".ram").c_str(), "wb")) {
        std::fwrite(ram, 1, 0x200000, f);
        std::fclose(f);
    }
    if (std::FILE* f = std::fopen((r.dumps + ".vram").c_str(), "wb")) {
        std::fwrite(vram, 1, sizeof vram, f);
        std::fclose(f);
    }
    std::fflush(stdout);
}

// One guest program and one disc serve all runs of a test, so the runs differ in the translations
// folder and the environment alone. dir holds the disc, the project and the dumps; cwd is the
// child's working folder and its memory card folder.
struct TranslationSession : testing::Test {
    TranslationSession() : bios_cfg("bios.cfg"), disc_cfg("disc.cfg"), settings("settings.toml"), game_toml("game.toml")
    {
    }
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(guest_image_load("text_xlate_guest", &program, &error)) << error;
        disc_fixture::ListedTree tree;
        tree.files = {{"SYSTEM.CNF", text_bytes("BOOT = cdrom:\\TEST.EXE;1\r\n")},
                      {"TEST.EXE", guest_image_exe(program)}};
        disc = dir.write("xlate.iso", disc_fixture::build_listed_iso(tree));
        fs::create_directories(dir.file("game"));
        char toml[384];
        // The entry point comes from the guest image's own symbol, so it follows the program when
        // that is rebuilt. The language given here is the one the log names when PSX_LANG is
        // unset: lang=jp apply=off.
        std::snprintf(toml, sizeof toml,
                      "[game]\nname = \"Translated\"\nexe = \"TEST.EXE\"\nload_address = \"80010000\"\n"
                      "entry_pc = \"%08X\"\ntext_size = \"1000\"\nstack_base = \"801FFFF0\"\n"
                      "[runtime]\nlanguage = \"jp\"\n[recompiler]\nseeds = \"s.toml\"\n",
                      program.symbol("_start"));
        test_write_file(dir.file("game/game.toml"), toml);
    }
    // The run, ended by the guest's return; its report by name.
    std::map<std::string, std::string> run(const std::string& dumps, std::vector<std::string> env, std::string* err)
    {
        // An entry without = is a name to clear from the child's environment, one with = sets a
        // value. PSX_LANG is left to the caller, as it is what the test varies.
        env.insert(env.end(), {"PSX_HEADLESS", "PSX_HIDDEN_WINDOW", "PSX_NETPLAY", "PSX_NO_LAUNCHER", "PSX_GAME_MODE",
                               "PSX_XLATE_CAPTURE", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
        // The values follow the order of Report's members. Each run needs its own dumps name, or
        // it would overwrite the files an earlier run left for comparison.
        s_report = {program.symbol("greeting_line"), program.symbol("farewell_line"), program.symbol("status_label"),
                    dir.file(dumps)};
        const std::string game = dir.file("game/game.toml");
        const ChildResult r = run_in_child(
            [&] {
                // Registered before the program starts, so the report is also printed when the
                // program ends by calling exit instead of returning.
                std::atexit(report_at_exit);
                std::vector<std::string> args = {"Kelvarion", "--headless", "--game",        game,
                                                 "--disc",    disc,         "--memcard-dir", cwd.path()};
                // The pointers lead into the strings of args, so args must stay unchanged until
                // the call returns. The closing null is not counted in argc.
                std::vector<char*> argv;
                for (std::string& a : args)
                    argv.push_back(a.data());
                argv.push_back(nullptr);
                return kivrel_main(static_cast<int>(args.size()), argv.data());
            },
            cwd.path(), env);
        *err = r.err;
        EXPECT_NE(r.err.find("tty: program ended\n"), std::string::npos) << r.out << r.err;
        return child_reported_values(r.out);
    }
    // A file written here stays for the later runs of the same test.
    void translations(const std::string& name, const std::string& text)
    {
        fs::create_directories(dir.file("game/translations"));
        test_write_file(dir.file("game/translations/" + name), text);
    }

    SavedExeSideFile bios_cfg, disc_cfg, settings, game_toml;
    TempDir dir, cwd;
    GuestImage program;
    std::string disc;
};

// Turns the reported VRAM digits into what the frame line should hold: four digits a pixel become
// eight. A remainder shorter than four digits is dropped.
std::string frame_of(const std::string& vram_hex)
{
    std::string out;
    char eight[9];
    for (size_t i = 0; i + 4 <= vram_hex.size(); i += 4) {
        std::snprintf(eight, sizeof eight, "%08x",
                      psx_argb_from_555(static_cast<u16>(std::stoul(vram_hex.substr(i, 4), nullptr, 16))));
        out += eight;
    }
    return out;
}

// Where two dumps differ: the first few offsets, for the failure message.
std::string differences(const std::string& a, const std::string& b)
{
    std::string out = a.size() == b.size() ? "" : "sizes differ; ";
    int shown = 0;
    char line[64];
    for (size_t i = 0; i < a.size() && i < b.size() && shown < 8; ++i)
        if (a[i] != b[i]) {
            // Without the casts a byte from 0x80 up could be sign-extended and print as ffffff82
            // instead of 82.
            std::snprintf(line, sizeof line, "%06zx: %02x %02x; ", i, static_cast<u8>(a[i]), static_cast<u8>(b[i]));
            out += line;
            ++shown;
        }
    return out;
}

}  // namespace

TEST_F(TranslationSession, StringsLabelsAndGlyphsAreTranslatedOnlyWithALanguage)
{
    std::string err;
    // This run has to come before the first translations() call, since it stands for a project
    // without the folder.
    const std::map<std::string, std::string> plain = run("plain", {"PSX_LANG"}, &err);
    EXPECT_EQ(err.find("[xlate]"), std::string::npos) << "no folder, no line: " << err;
    EXPECT_EQ(plain.at("greeting").substr(0, 22), "82b182f182c982bf82cd00") << "the game's own text";
    EXPECT_EQ(plain.at("vram"), "1111222233334444555566667777"
                                "0001");

    translations("strings.toml", "[[entry]]\nsrc_hex = \"82b182f182c982bf82cd\"\nen = \"Hello\"\n"
                                 "[[entry]]\nsrc_hex = \"82b382e682a482c882e7\"\nen = \"Bye\\nNow\"\n");
    // The patch's hex is in memory order, low byte first, while the report prints whole pixels:
    // 0100 here is 0001 there, and ff7f is 7fff.
    translations("labels.toml", "[[glyph_label]]\naddr = " + std::to_string(program.symbol("status_label")) +
                                    "\nsrc_hex = \"bd82a282e882e582ad82\"\nen = \"HP\"\nwidth = 10\n"
                                    "[[vram_patch]]\nx = 64\ny = 32\nw = 4\nh = 2\n"
                                    "src_hex = \"11112222333344445555666677770100\"\n"
                                    "en_hex = \"ff7fff7fff7fff7f1f001f001f001f00\"\n");

    const std::map<std::string, std::string> unset = run("unset", {"PSX_LANG"}, &err);
    EXPECT_NE(err.find("[xlate] loaded 2 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 2 file(s) in " +
                       dir.file("game/translations") + " (lang=jp apply=off)\n"),
              std::string::npos)
        << err;
    const std::string unset_ram = test_read_file(dir.file("unset.ram")),
                      plain_ram = test_read_file(dir.file("plain.ram"));
    // Compared with == inside EXPECT_TRUE so that a failure prints a few offsets, not two dumps of
    // 2 MB.
    EXPECT_TRUE(unset_ram == plain_ram) << "without PSX_LANG the run is the same as without the folder: "
                                        << differences(unset_ram, plain_ram);
    const std::string unset_vram = test_read_file(dir.file("unset.vram"));
    EXPECT_TRUE(unset_vram == test_read_file(dir.file("plain.vram")));

    const std::map<std::string, std::string> en = run("en", {"PSX_LANG=en"}, &err);
    EXPECT_NE(err.find("(lang=en apply=on)"), std::string::npos) << err;
    EXPECT_EQ(en.at("greeting").substr(0, 22), "82678285828c828c828f00")
        << "\"Hello\" in full width, NUL-ended" << en.at("xlate_stats");
    // Bye is 8261 8299 8285, feff stands for the line break, Now is 826d 828f 8297, and ffff ends
    // the text.
    EXPECT_EQ(en.at("farewell").substr(0, 32), "826182998285feff826d828f8297ffff") << "the line break and 0xFF 0xFF";
    // HP takes four bytes, 8267 826f, and three full-width spaces, 8140, fill the other six of the
    // width of 10.
    EXPECT_EQ(en.at("label"), "67826f82408140814081"
                              "0000")
        << "\"HP\" padded to the label's width";
    EXPECT_EQ(en.at("vram"), "7fff7fff7fff7fff001f001f001f001f") << "the glyph patched after its upload";
    EXPECT_EQ(en.at("frame"), frame_of(en.at("vram"))) << "and shown so on the software renderer's frame";
    EXPECT_NE(en.at("frame"), plain.at("frame"));
}

}  // namespace KV_TEST_FILE

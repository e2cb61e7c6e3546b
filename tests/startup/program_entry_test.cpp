#include <gtest/gtest.h>

#include <SDL.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bios/bios_backend.h"
#include "config/user_settings.h"
#include "core/frame_count.h"
#include "execution/guest_halt.h"
#include "execution/scheduler.h"
#include "frontend/input/sdl_adapter.h"
#include "frontend/menus/host_osd.h"
#include "frontend/present/host_window.h"
#include "netplay/netplay_session.h"
#include "platform/display_probe.h"
#include "platform/process.h"
#include "psx_memory_map.h"
#include "startup/entry_state.h"
#include "startup/notice.h"
#include "startup/program_entry.h"
#include "startup/session.h"
#include "startup/session_end.h"
#include "support/chd_writer.h"
#include "support/child_run.h"
#include "support/disc_fixture.h"
#include "support/exe_side.h"
#include "support/machine.h"
#include "support/program_child.h"
#include "support/rom_backend.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

namespace {

// The program's path in a child process, from a clean environment and a folder of its own, with the
// installation's files beside the (test) executable put aside.
unsigned long long ull_frames() { return s_frame_count; }

struct ProgramEntry : testing::Test {
    ProgramEntry() : bios_cfg("bios.cfg"), disc_cfg("disc.cfg"), settings("settings.toml"), game_toml("game.toml") {}

    ChildResult run(std::vector<std::string> args, std::vector<std::string> env = {}) { return start(args, env, ""); }
    // A run that does not end by itself (the boot shell waits for a disc for ever): ended with SIGTERM
    // once the shell's first console line is out.
    ChildResult run_to_shell(std::vector<std::string> args, std::vector<std::string> env = {})
    {
        return start(args, env, kShellLine);
    }
    ChildResult start(std::vector<std::string> args, std::vector<std::string> env, const std::string& until,
                      bool fresh = false)
    {
        // The test's own values come last, so that they win over the clean defaults.
        env.insert(env.begin(), "SDL_VIDEODRIVER=offscreen");
        const bool frames = report_frames;
        return run_program_in_child(
            args, program_child_env(env), cwd.path(), until,
            [frames] {
                if (frames)
                    std::atexit([] { std::fprintf(stderr, "test: frames=%llu\n", ull_frames()); });
            },
            fresh);
    }
    // A run in a new program, which has the built-in plug-ins alone registered, whatever tests before
    // this one registered in this process.
    ChildResult run_fresh(std::vector<std::string> args) { return start(args, {}, "", true); }
    static constexpr const char* kShellLine = "tty: Boot shell: console starting\n";
    // The child says how many frames of guest time it ran when the run ends it (an exit, not main's return).
    bool report_frames = false;

    SavedExeSideFile bios_cfg, disc_cfg, settings, game_toml;
    TempDir cwd;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// The build installs its own image as bios/videdozu.bin beside the executable (above the test's, where
// the start-up looks too): with nothing given, the run boots it through its compiled back end from the
// reset vector, printing its lines on the console, into the boot shell, which runs until it is ended.
TEST_F(ProgramEntry, WithNothingGivenItBootsTheShippedImage)
{
    ChildResult r = run_to_shell({}, {"PSX_NO_LAUNCHER=1"});
    EXPECT_EQ(r.exit_code, 0) << "SIGTERM ends the run as a user's close does: " << r.err;
    EXPECT_EQ(r.err.rfind("kivrel: main() entered\nkivrel: execution=ENHANCED identity=", 0), 0u) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("identity=[0-9a-f]{64}\n")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("kivrel runtime: loading BIOS from \\S*/bios/videdozu\\.bin\n")))
        << r.out;
    EXPECT_TRUE(
        contains(r.out, "kivrel: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=VIDEDOZU\n"));
    EXPECT_FALSE(contains(r.out + r.err, "matches no compiled back end"));
    EXPECT_TRUE(contains(r.out, "kivrel runtime: executing from PC=0xBFC00000\n"));
    EXPECT_TRUE(contains(r.err, "tty: VideDOZU boot ROM, build kv 1.00\ntty: kernel set-up\n")) << r.err;
    EXPECT_TRUE(contains(r.err, kShellLine)) << "the reset path ran compiled through the kernel's set-up into the boot "
                                                "shell: "
                                             << r.err;
    EXPECT_FALSE(contains(r.err, "unknown dispatch")) << r.err;
}

TEST_F(ProgramEntry, AShippedImageThatDoesNotMatchIsSaidSo)
{
    std::filesystem::create_directories(cwd.file("bios"));
    test_write_file(cwd.file("bios/videdozu.bin"), "not the image");  // found before the one beside the executable
    ChildResult r = run({"--headless"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, "Bundled BIOS Missing: This build ships its own BIOS (VIDEDOZU), but the bundled "
                                "image is missing or does not match: wrong size (13 bytes; a BIOS image is "
                                "524288).\n\nExpected next to the executable:\nbios/videdozu.bin"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "kivrel: no BIOS selected; exiting.\n"));
}

TEST_F(ProgramEntry, AnUnknownOptionIsSkippedSilently)
{
    ChildResult r = run_to_shell({"--frobnicate", "--headless", "--regional-probe"});
    EXPECT_EQ(r.exit_code, 0) << "the run goes on into the boot shell: " << r.err;
    EXPECT_FALSE(contains(r.out + r.err, "frobnicate"));
    EXPECT_TRUE(contains(r.err, kShellLine)) << r.err;
}

TEST_F(ProgramEntry, MissingAndWrongSizedBiosImages)
{
    test_register_rom_backend(test_rom_image(), "TESTROM");  // a retail image is possible now
    // Each refused image is said so, and the shipped one runs in its place, into the boot shell.
    ChildResult missing = run_to_shell({"--headless", "--bios", "/no/such/bios.bin"});
    EXPECT_EQ(missing.exit_code, 0);
    EXPECT_TRUE(contains(missing.err, "kivrel: BIOS image not found: /no/such/bios.bin\n")) << missing.err;
    EXPECT_TRUE(contains(missing.out, "/bios/videdozu.bin\n")) << "then the image that ships with the game is run";

    TempDir dir;
    std::string wrong = dir.write("short.bin", std::vector<unsigned char>(1000, 0x5A));
    ChildResult sized = run_to_shell({"--headless", "--bios", wrong});
    EXPECT_EQ(sized.exit_code, 0);
    EXPECT_TRUE(contains(sized.err, "BIOS Mismatch: That BIOS (1000 bytes, CRC32 ")) << sized.err;
    EXPECT_TRUE(contains(sized.err, ") is not an image this build was compiled from: wrong size (1000 bytes; a BIOS "
                                    "image is 524288).\n\nThis build accepts: TESTROM (512 KB)"))
        << sized.err;
    EXPECT_FALSE(contains(sized.out, "loading BIOS from " + wrong))
        << "the image is refused before guest memory sees it";
    EXPECT_TRUE(contains(sized.out, "/bios/videdozu.bin\n")) << "and the shipped one runs";

    std::string other = dir.write("other.bin", std::vector<unsigned char>(524288, 0x5A));
    ChildResult unknown = run_to_shell({"--headless", "--bios", other});
    EXPECT_TRUE(contains(unknown.err, ") is not an image this build was compiled from: it matches no back end."))
        << unknown.err;

    // A FIFO or a folder is named for what it is; nothing waits on the FIFO.
    const std::string fifo = dir.file("fifo.bin");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& [path, kind] : {std::pair{fifo, "a FIFO"}, std::pair{dir.path(), "a folder"}}) {
        ChildResult r = run_to_shell({"--headless", "--bios", path});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(contains(r.err, "kivrel: BIOS image " + path + ": not a regular file (" + kind + ")\n")) << r.err;
        EXPECT_FALSE(contains(r.err, "BIOS Mismatch")) << r.err;
    }
    // Each run says what it boots in place of the refused image.
    for (const ChildResult* r : {&missing, &sized, &unknown})
        EXPECT_TRUE(std::regex_search(
            r->err,
            std::regex("kivrel: using the BIOS image that ships with the game instead: \\S*/bios/videdozu\\.bin\n")))
            << r->err;
}

// A disc that cannot be read is said so; with a window the console starts with its drive empty, into
// the boot shell, where the user can put a disc in.
TEST_F(ProgramEntry, ARefusedDiscLeavesTheDriveEmptyAndSaysSo)
{
    TempDir dir;
    const std::string fifo = dir.file("disc.iso");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {{dir.file("missing.iso"), "Disc Image Not Found: "},
                          {dir.path(), "not a regular file (a folder)"},
                          {fifo, "not a regular file (a FIFO)"}};
    for (const Case& c : cases) {
        ChildResult r = run_to_shell({"--disc", c.path}, {"PSX_NO_LAUNCHER=1"});
        EXPECT_EQ(r.exit_code, 0) << c.path << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.reason)) << c.path << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "kivrel: starting with no disc in the drive instead\n")) << c.path << ": " << r.err;
        EXPECT_TRUE(contains(r.err, kShellLine)) << c.path << ": " << r.err;
    }
}

// A PS-X EXE of a program at `address` made of `words`, its text one whole sector in the file, of which
// the header gives `text_size` bytes.
std::vector<u8> program_exe(u32 address, const std::vector<u32>& words, u32 text_size = 2048)
{
    std::vector<u8> f(2048 * 2, 0);
    std::memcpy(f.data(), "PS-X EXE", 8);
    for (const auto& [at, word] : {std::pair<u32, u32>{0x10, address}, {0x18, address}, {0x1C, text_size}})
        psx_store_le32(f.data() + at, word);
    for (size_t i = 0; i < words.size() && i < 512; i++)
        psx_store_le32(f.data() + 2048 + 4 * i, words[i]);
    return f;
}

// A program at `address` that only returns.
std::vector<u8> returning_exe(u32 address, u32 text_size = 2048)
{
    return program_exe(address, {0x03E00008, 0}, text_size);  // jr ra
}

std::vector<u8> text_bytes(const std::string& text) { return std::vector<u8>(text.begin(), text.end()); }

// A disc that cannot boot, or whose program returns, ends a headless run: the guest's own error line,
// then the run's, and exit code 1, where the guest would sit in the BIOS's fatal stop for ever.
TEST_F(ProgramEntry, ABootThatEndsInTheFatalStopEndsAHeadlessRun)
{
    auto disc = [](const std::string& cnf, u32 exe_address, u32 text_size = 2048) {
        disc_fixture::ListedTree tree;
        tree.directories = {"DATA"};
        tree.files = {{"SYSTEM.CNF", text_bytes(cnf)}, {"TEST.EXE", returning_exe(exe_address, text_size)}};
        return disc_fixture::build_listed_iso(tree);
    };
    std::vector<u8> loop = disc("BOOT = cdrom:\\DATA\\TEST.EXE;1\r\n", 0x80010000);
    // The type-L path table (sector 18): the root's entry, then DATA's, made its own parent.
    psx_store_le16(loop.data() + 18 * 2048 + 10 + 6, 2);
    struct Case {
        const char* what;
        std::vector<u8> iso;
        const char* line;
    };
    const Case cases[] = {
        {"a SYSTEM.CNF of 100 KB without a newline", disc("BOOT = cdrom:\\" + std::string(100000, 'A'), 0x80010000),
         "tty: system error B 38a\n"},
        {"a BOOT path of 200 characters", disc("BOOT = cdrom:\\" + std::string(200, 'B') + ";1\r\n", 0x80010000),
         "tty: system error B 38a\n"},
        {"a directory that is its own parent", loop, "tty: system error B 38a\n"},
        {"a program that returns", disc("BOOT = cdrom:\\TEST.EXE;1\r\n", 0x80010000),
         "tty: program ended\ntty: system error B 38c\n"},
        {"a program that would load over the kernel", disc("BOOT = cdrom:\\TEST.EXE;1\r\n", 0x80000000),
         "tty: system error B 38a\n"},
        {"a text of 0x40 bytes, which the drive cannot read", disc("BOOT = cdrom:\\TEST.EXE;1\r\n", 0x80010000, 0x40),
         "tty: system error B 38a\n"},
    };
    for (const Case& c : cases) {
        const std::string iso = cwd.write("boot.iso", c.iso);
        // Bounded: a run that spins for ever is killed after two minutes and fails here.
        ChildResult r = start({"--headless", "--disc", iso, "--memcard-dir", cwd.path()}, {}, "\x01");
        EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r.err;
        EXPECT_TRUE(contains(r.err, std::string(c.line) +
                                        "kivrel: the guest stopped in the BIOS's fatal stop; the headless run ends\n"))
            << c.what << ": " << r.err;
    }
}

// Nothing a disc or its program does leaves a headless run waiting for ever: a refused disc, one with no
// file system, a program that crashes, one that returns and one whose text is not in RAM each end the run
// after their message, with exit code 1, within 10 s of guest time (600 frames).
TEST_F(ProgramEntry, NoDiscOrProgramLeavesAHeadlessRunWaiting)
{
    TempDir dir;
    const std::string fifo = dir.file("fifo.iso");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string chd = write_fixture_chd(dir.file("whole.chd"), {});
    const std::string chd_bytes = test_read_file(chd);
    auto cut = [&](const char* name, size_t bytes) {
        return dir.write(name, std::vector<u8>(chd_bytes.begin(), chd_bytes.begin() + static_cast<long>(bytes)));
    };
    auto cue = [&](const char* name, const std::string& file) {
        return dir.write(name,
                         text_bytes("FILE \"" + file + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"));
    };
    const std::string blank_chd = dir.file("blank.chd");
    ASSERT_TRUE(chd_write(blank_chd, std::vector<u8>(2448 * 32, 0), {{1, "MODE2_RAW", 32}}, {}));
    auto program_disc = [&](const char* name, const std::vector<u8>& exe) {
        disc_fixture::ListedTree tree;
        tree.files = {{"SYSTEM.CNF", text_bytes("BOOT = cdrom:\\TEST.EXE;1\r\n")}, {"TEST.EXE", exe}};
        return dir.write(name, disc_fixture::build_listed_iso(tree));
    };
    constexpr u32 kLoad = 0x80010000;
    // The program keeps its return address in the argument area of the call it makes (0(sp), which the
    // callee may use), calls a routine that stores its own argument there, then returns through the word.
    const std::vector<u32> crash = {
        0x27BDFFE8,  // addiu sp, sp, -24
        0xAFBF0000,  // sw    ra, 0(sp)      the argument area's first word
        0x0C004008,  // jal   0x80010020
        0x00000000,  // nop
        0x8FBF0000,  // lw    ra, 0(sp)
        0x27BD0018,  // addiu sp, sp, 24
        0x03E00008,  // jr    ra
        0x00000000,  // nop
        0x3C040123,  // 0x80010020: lui a0, 0x0123
        0xAFA40000,  // sw    a0, 0(sp)      its home slot
        0x03E00008,  // jr    ra
        0x00000000,  // nop
    };
    const std::string cue_self = dir.file("self.cue");
    cue("self.cue", cue_self);
    // Images whose records claim 2^31 sectors they do not hold: a walk over the disc would read zeros for
    // hours. Each is refused when it is opened, naming the image and the field.
    const std::string lying_chd = dir.file("lying.chd");
    ASSERT_TRUE(chd_write(lying_chd, disc_fixture::chd_frames(),
                          {{1, "MODE2_RAW", 200}, {2, "AUDIO", 100, 2147483000, "MODE2"}}, {}));
    program_disc("gap.iso", returning_exe(0x80010000));
    const std::string lying_cue =
        dir.write("lying.cue", text_bytes("FILE \"gap.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                          "  TRACK 02 MODE1/2048\n    PREGAP 400000:00:00\n    INDEX 01 00:00:05\n"));

    constexpr const char* kNoDisc = "kivrel: no disc can be inserted in a headless run; exiting.\n";
    constexpr const char* kNoFileSystem = "Disc Cannot Boot: The disc image was found, but it holds no ISO-9660 "
                                          "file system, so there is nothing on it the console can boot.";
    constexpr const char* kFatal = "kivrel: the guest stopped in the BIOS's fatal stop; the headless run ends\n";
    constexpr const char* kReport = "kivrel: the guest stopped for good in the BIOS at 0xBFC05E08; the headless run "
                                    "ends\n";
    struct Case {
        const char* what;
        std::string disc;
        std::string first;  // the first line of what the run says about it
        std::string last;   // the run's own last line
    };
    const Case cases[] = {
        {"a cue sheet naming a missing BIN", cue("missing.cue", "missing.bin"), "Disc Image Not Found: ", kNoDisc},
        {"a CHD cut to half its size", cut("half.chd", chd_bytes.size() / 2), "Disc Image Not Found: ", kNoDisc},
        {"a CHD cut to 100 bytes", cut("tiny.chd", 100), "Disc Image Not Found: ", kNoDisc},
        {"a FIFO", fifo, "Disc Image Not Found: ", kNoDisc},
        {"a folder", dir.path(), "Disc Image Not Found: ", kNoDisc},
        {"/dev/zero", "/dev/zero", "Disc Image Not Found: ", kNoDisc},
        {"a cue sheet naming a FIFO", cue("fifo.cue", fifo), "Disc Image Not Found: ", kNoDisc},
        {"a cue sheet naming /dev/zero", cue("zero.cue", "/dev/zero"), "Disc Image Not Found: ", kNoDisc},
        {"a cue sheet naming itself", cue_self, "Disc Image Warning: ", kNoFileSystem},
        {"a CHD with no file system", blank_chd, "Disc Image Warning: ", kNoFileSystem},
        {"a CHD whose track record claims a pregap of 2^31 sectors", lying_chd,
         "Disc Image Not Found: Could not open or decode the CHD disc image \"" + lying_chd +
             "\" (damaged or cut short): the CHD image \"" + lying_chd + "\" has track 2 with PREGAP:2147483000",
         kNoDisc},
        {"a cue sheet whose pregap claims 2^31 sectors", lying_cue,
         "Disc Could Not Be Mounted: The disc image was found, but the CD-ROM drive could not mount it",
         "the cue sheet \"" + lying_cue + "\" gives track 2 PREGAP 1800000000 (in sectors)"},
        {"an empty ISO", dir.write("empty.iso", std::vector<u8>{}), "Disc Image Warning: ",
         "Disc Could Not Be Mounted: The disc image was found, but it holds no ISO-9660 file system and the CD-ROM "
         "drive could not mount it"},
        {"a program that returns through a clobbered return address",
         program_disc("clobbered.iso", program_exe(kLoad, crash)), "kivrel: fatal: FAIL-FAST unknown dispatch: ",
         "\nThe game went to a part of its program that this build does not hold, so it cannot go on. The disc is "
         "probably not the one this build was made for"},
        {"a program that loads from an odd address", program_disc("crash.iso", program_exe(kLoad, {0x8C080001, 0})),
         "tty: kernel call ", kReport},
        {"a program that returns", program_disc("returns.iso", returning_exe(kLoad)), "tty: program ended\n", kFatal},
        {"a text in the ROM", program_disc("rom.iso", returning_exe(0xBFC00000)), "tty: system error B 38a\n", kFatal},
        {"a text in the scratchpad", program_disc("scratch.iso", returning_exe(0x1F800000)),
         "tty: system error B 38a\n", kFatal},
        {"a text past the end of RAM", program_disc("past.iso", returning_exe(0x801F0000, 0x20000)),
         "tty: system error B 38a\n", kFatal},
    };
    report_frames = true;
    for (const Case& c : cases) {
        // Bounded: a run that spins for ever is killed after two minutes and fails here.
        ChildResult r = start({"--headless", "--disc", c.disc, "--memcard-dir", cwd.path()}, {}, "\x01");
        EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.first)) << c.what << ": " << r.err;
        const size_t last = r.err.rfind(c.last);
        EXPECT_NE(last, std::string::npos) << c.what << ": " << r.err;
        EXPECT_LE(r.err.find(c.first), last) << c.what << ": its message comes first";
        EXPECT_FALSE(contains(r.err, "found and verified")) << c.what << ": none of these discs is sound: " << r.err;
        for (const char* developer_word : {"PSX_", "seed", "regen"})
            EXPECT_FALSE(contains(r.err, developer_word)) << c.what << ": a player's message: " << r.err;
        // A run that ends before the guest starts returns from main, past the count: no guest time.
        std::smatch frames;
        if (std::regex_search(r.err, frames, std::regex("test: frames=([0-9]+)\n"))) {
            EXPECT_LE(std::stoull(frames[1]), 600u) << c.what;
        }
    }
}

// Every stop loop the shipped BIOS lists ends a headless run once a program jumps into it.
TEST_F(ProgramEntry, AProgramThatJumpsIntoAnyStopLoopEndsAHeadlessRun)
{
    const PsxBiosImage& image = VideDOZU_psx_bios_image;
    ASSERT_GE(image.stop_loop_count, 9u);
    report_frames = true;
    for (u32 i = 0; i < image.stop_loop_count; i++) {
        const u32 stop = image.stop_loops[i];
        SCOPED_TRACE(testing::Message() << std::hex << stop);
        const std::vector<u32> jump = {0x3C080000 | (stop >> 16), 0x35080000 | (stop & 0xFFFF), 0x01000008, 0};
        disc_fixture::ListedTree tree;
        tree.files = {{"SYSTEM.CNF", text_bytes("BOOT = cdrom:\\TEST.EXE;1\r\n")},
                      {"TEST.EXE", program_exe(0x80010000, jump)}};
        const std::string iso = cwd.write("stop.iso", disc_fixture::build_listed_iso(tree));
        ChildResult r = start({"--headless", "--disc", iso, "--memcard-dir", cwd.path()}, {}, "\x01");
        EXPECT_EQ(r.exit_code, 1) << r.err;
        char line[128];
        if (stop == kPsxBiosFatalStop)
            std::snprintf(line, sizeof line,
                          "kivrel: the guest stopped in the BIOS's fatal stop; the headless run ends\n");
        else
            std::snprintf(line, sizeof line,
                          "kivrel: the guest stopped for good in the BIOS at 0x%08X; the headless run ends\n", stop);
        EXPECT_TRUE(contains(r.err, line)) << r.err;
    }
}

TEST_F(ProgramEntry, HelpListsTheOptionsAndEndsTheRun)
{
    ChildResult r = run({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    for (const char* option : {"--bios <image>", "--disc <image>", "--game <game.toml>", "--headless", "--help"})
        EXPECT_TRUE(contains(r.out, option)) << option << "\n" << r.out;
    EXPECT_FALSE(contains(r.err, "BIOS")) << "nothing of the run happens";
    EXPECT_EQ(run({"--frobnicate", "-h"}).exit_code, 0);
}

// --help-env lists the environment switches and ends the run; every PSX_ variable of the environment that
// the list does not hold is named once at start-up, and the ones it holds are not.
TEST_F(ProgramEntry, HelpEnvListsTheSwitchesAndUnknownOnesAreNamed)
{
    EXPECT_TRUE(contains(run({"--help"}).out, "--help-env")) << "--help names the list";
    ChildResult r = run({"--help-env"}, {"PSX_NOT_A_SWITCH=1", "PSX_HEADLESS=1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  PSX_HEADLESS +flag +off +run without a window"))) << r.out;
    const std::string line = "kivrel: unknown environment switch PSX_NOT_A_SWITCH (Kelvarion --help-env lists them)\n";
    const size_t at = r.err.find(line);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "named once\n" << r.err;
    EXPECT_FALSE(contains(r.err, "switch PSX_HEADLESS")) << r.err;
    EXPECT_FALSE(contains(r.err, "BIOS")) << "nothing of the run happens";
}

TEST_F(ProgramEntry, AGameWithoutADiscEndsTheRun)
{
    test_register_rom_backend(test_rom_image(), "TESTROM");
    TempDir dir;
    std::string bios = dir.write("rom.bin", test_rom_image());
    fs::create_directories(dir.file("game/.git"));
    test_write_file(dir.file("game/game.toml"), "[game]\nname = \"Disc Game\"\nexe = \"MAIN.EXE\"\n"
                                                "load_address = \"80010000\"\nentry_pc = \"80010000\"\n"
                                                "text_size = \"1000\"\nstack_base = \"801FFFF0\"\n"
                                                "[recompiler]\nseeds = \"s.toml\"\n");
    ChildResult r = run({"--headless", "--bios", bios, "--game", dir.file("game/game.toml")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.out, "kivrel: loaded game config " + dir.file("game/game.toml") + " (Disc Game, )\n"))
        << r.out;
    EXPECT_TRUE(contains(r.err, "cannot prompt for 'Select Disc Game disc image")) << r.err;
    EXPECT_TRUE(contains(r.err, "kivrel: no disc image selected; exiting.\n"));

    ChildResult missing =
        run({"--headless", "--bios", bios, "--game", dir.file("game/game.toml"), "--disc", dir.file("missing.cue")});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(contains(missing.err, "Disc Image Not Found: ")) << missing.err;
    EXPECT_TRUE(contains(missing.err, "kivrel: no disc image selected; exiting.\n"));
}

TEST_F(ProgramEntry, ABrokenGameTomlEndsTheRun)
{
    TempDir dir;
    test_write_file(dir.file("game.toml"), "[game\n");
    ChildResult r = run({"--headless", "--game", dir.file("game.toml")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, "kivrel: failed to load --game " + dir.file("game.toml") + ": ")) << r.err;
}

TEST_F(ProgramEntry, ALauncherClosedWithoutPlayKeepsTheSettingsAndEnds)
{
    // The window runs three frames and closes: the choices are kept in settings.toml, the window's size
    // beside config.ini, and the program ends without a session.
    SavedExeSideFile config_ini("config.ini"), window_ini("launcher-window.ini");
    ChildResult r = run({"--launcher", "--hidden-window"}, {"ZUZ_SMOKE_FRAMES=3"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "kivrel: launcher closed; exiting.\n")) << r.out << r.err;
    EXPECT_FALSE(contains(r.err, "launcher window yet")) << r.err;
    EXPECT_FALSE(contains(r.out, "Boot shell")) << "no session was built";
    const std::string saved = test_read_file(settings.path.string());
    EXPECT_TRUE(contains(saved, "[video]")) << saved;
    EXPECT_FALSE(contains(saved, "[disc]")) << "closing keeps no disc choice: " << saved;
    EXPECT_TRUE(contains(test_read_file(window_ini.path.string()), "logical_width="));
    EXPECT_FALSE(fs::exists(bios_cfg.path)) << "only PLAY writes bios.cfg";
}

TEST_F(ProgramEntry, TheLauncherDiscCheckPrintsItsVerdict)
{
    TempDir dir;
    const std::string fixture = disc_fixture::write_cue_bin(dir);
    struct Case {
        std::string disc;
        const char* serial;
        int exit_code;
    } cases[] = {
        {KV_TEST_DISC_CUE, "", 0},
        {fixture, "", 0},
        {dir.file("missing.cue"), "", 1},
    };
    for (const Case& c : cases) {
        ChildResult check = run({"--launcher-disc-check", "--headless", "--disc", c.disc});
        EXPECT_TRUE(contains(check.out, "launcher-disc-check expected=")) << check.out << check.err;
        EXPECT_TRUE(contains(check.out, " crc_required=0 config=\n")) << check.out;
        EXPECT_EQ(check.exit_code, c.exit_code) << c.disc << "\n" << check.out << check.err;
    }
}

// The plug-ins compiled into the program, in id order.
const std::vector<std::string> kBuiltinPlugins = {"psx.8mb-ram",     "psx.bezel",           "psx.cd-speed",
                                                  "psx.crt-filter",  "psx.enhanced-audio",  "psx.fast-loading",
                                                  "psx.hd-textures", "psx.image-filtering", "psx.internal-resolution",
                                                  "psx.pgxp",        "psx.rewind"};

// A manifest of one package whose feature "f" names `ids`.
std::string manifest_naming(const std::vector<std::string>& ids)
{
    std::string text = "format_version = 11\nid = \"pack\"\nversion = \"1.0.0\"\nname = \"Pack\"\n"
                       "[[feature]]\nid = \"f\"\nname = \"F\"\n";
    for (const std::string& id : ids)
        text += "[[plugin]]\nfeature = \"f\"\nid = \"" + id + "\"\n";
    return text + "[[target]]\ngame_id = \"SLUS-00001\"\n";
}

TEST_F(ProgramEntry, PluginAuditNeedsAFolder)
{
    ChildResult none = run_fresh({"--audit-mod-plugins"});
    EXPECT_EQ(none.exit_code, 1);
    std::string expected = "mod plugin audit: 0 manifest(s), 0 declared id(s), 11 registered id(s)\n";
    for (const std::string& id : kBuiltinPlugins)
        expected += "  UNDECLARED (can never run): " + id + "\n";
    // The new program is this test program run again: the audit's report follows the test framework's lines.
    const size_t report = none.out.find("mod plugin audit: ");
    EXPECT_EQ(none.out.substr(report == std::string::npos ? 0 : report), expected + "mod plugin audit: FAIL\n");
    std::filesystem::create_directories(cwd.file("pack/1.0.0"));
    test_write_file(cwd.file("pack/1.0.0/manifest.toml"), manifest_naming(kBuiltinPlugins));
    ChildResult folder = run_fresh({"--audit-mod-plugins", cwd.path(), "--then", "/other"});
    EXPECT_EQ(folder.exit_code, 0);
    EXPECT_TRUE(contains(folder.out, "mod plugin audit: PASS\n")) << folder.out;
    EXPECT_FALSE(contains(folder.err, "BIOS")) << "the audit mode runs nothing else";
}

TEST_F(ProgramEntry, ThePluginAuditOfTheProgramReadsTheManifestsOfItsFolders)
{
    // The program itself holds every built-in plug-in: the archive link kept their registrations.
    TempDir good;
    std::filesystem::create_directories(good.path() + "/pack/1.0.0");
    std::vector<std::string> declared = kBuiltinPlugins;
    declared.push_back("kv.extra");
    test_write_file(good.path() + "/pack/1.0.0/manifest.toml", manifest_naming(declared));
    std::string out;
    EXPECT_EQ(platform_run_capture(KV_PROGRAM_PATH, {"--audit-mod-plugins", good.path()}, &out), 0) << out;
    EXPECT_EQ(out, "mod plugin audit: 1 manifest(s), 12 declared id(s), 11 registered id(s)\nmod plugin audit: PASS\n");

    TempDir partial;
    std::filesystem::create_directories(partial.path() + "/pack/1.0.0");
    declared.erase(declared.begin() + 10);  // psx.rewind
    test_write_file(partial.path() + "/pack/1.0.0/manifest.toml", manifest_naming(declared));
    out.clear();
    EXPECT_EQ(platform_run_capture(KV_PROGRAM_PATH, {"--audit-mod-plugins", partial.path()}, &out), 1) << out;
    EXPECT_TRUE(contains(out, "  UNDECLARED (can never run): psx.rewind\n")) << out;

    TempDir bad;
    test_write_file(bad.path() + "/manifest.toml", "format_version = 11\nid = \"pack\"\n");
    out.clear();
    EXPECT_EQ(platform_run_capture(KV_PROGRAM_PATH, {"--audit-mod-plugins", bad.path()}, &out), 1) << out;
    EXPECT_TRUE(contains(out, "  manifest error: " + bad.path() + "/manifest.toml: ")) << out;
    EXPECT_TRUE(contains(out, "mod plugin audit: FAIL\n")) << out;
}

TEST_F(ProgramEntry, NetplayChecksTheDiscAndTheBindThenCannotStart)
{
    test_register_rom_backend(test_rom_image(), "TESTROM");
    TempDir dir;
    std::string bios = dir.write("rom.bin", test_rom_image());
    std::string disc = disc_fixture::write_iso(dir);
    fs::create_directories(dir.file("game/.git"));
    const std::string game = "[game]\nname = \"Net Game\"\nexe = \"MAIN.EXE\"\nload_address = \"80010000\"\n"
                             "entry_pc = \"80010000\"\ntext_size = \"1000\"\n[recompiler]\nseeds = \"s.toml\"\n";
    test_write_file(dir.file("game/game.toml"), game + "[netplay]\nrequire_cue = true\n");
    std::vector<std::string> args = {"--headless", "--bios", bios,       "--game", dir.file("game/game.toml"),
                                     "--disc",     disc,     "--netplay"};
    ChildResult cue = run(args);
    EXPECT_EQ(cue.exit_code, 1);
    EXPECT_TRUE(contains(cue.err,
                         "kivrel: netplay refused \u2014 disc mount not valid for online (Netplay requires the "
                         "full .cue (with all track files), not a bare .bin / incomplete dump.)\n"))
        << cue.err;

    test_write_file(dir.file("game/game.toml"), game);
    std::vector<std::string> empty_bind = args;
    empty_bind.insert(empty_bind.end(), {"--net-bind", "", "--net-peer", "10.0.0.2:7000"});
    ChildResult bind = run(empty_bind);
    EXPECT_EQ(bind.exit_code, 1);
    EXPECT_TRUE(contains(bind.err, "kivrel: netplay refused \u2014 empty bind (bind='' peer='10.0.0.2:7000' "
                                   "session=1)\n"))
        << bind.err;

    ChildResult valid = run(args, {"PSX_GUEST_CYCLE_SCALE=3"});
    EXPECT_EQ(valid.exit_code, 1);
    EXPECT_TRUE(contains(valid.err, "kivrel: netplay start failed (-1) \u2014 This build has no netplay: it was built "
                                    "without the netplay library. (slot=0 bind=0.0.0.0:7777 peer=)\n"))
        << valid.err;
    EXPECT_TRUE(contains(valid.out, "kivrel: netplay requires guest_cycle_scale 3, batch profile 0 on every peer\n"))
        << valid.out;

    ChildResult no_disc = run({"--headless", "--bios", bios, "--netplay"});
    EXPECT_EQ(no_disc.exit_code, 1);
    EXPECT_TRUE(contains(no_disc.err, "kivrel: netplay refused \u2014 no verified disc TOC fingerprint (mount the "
                                      "supported .cue dump)\n"))
        << no_disc.err;
}

TEST_F(ProgramEntry, TheSessionRunsFromTheResetVectorAndEndsWithItsTrace)
{
    test_register_rom_backend(test_rom_image(), "TESTROM");
    TempDir dir;
    std::string bios = dir.write("rom.bin", test_rom_image());
    // With no compiled code and no ROM code the interpreter may run, the reset vector has nothing to run:
    // the dispatch records it and stops, and the session ends as a guest that returned.
    ChildResult r = run({"--headless", "--bios", bios, "--no-launcher"}, {"PSX_FAIL_FAST_UNKNOWN_DISPATCH=0"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "kivrel runtime: loading BIOS from " + bios + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "kivrel: renderer backend requested: software (headless)\n"));
    EXPECT_TRUE(contains(r.out, "kivrel: headless frontend enabled\n"));
    EXPECT_TRUE(
        contains(r.out, "kivrel: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=TESTROM\n"));
    EXPECT_TRUE(contains(r.out, "kivrel runtime: executing from PC=0xBFC00000\n"));
    EXPECT_TRUE(contains(r.out, "kivrel runtime: execution completed, PC=0x00000000\n"));
    EXPECT_TRUE(contains(r.out, "kivrel runtime: [slice diag] slice_fired=0"));
    std::string trace = test_read_file(cwd.file("psx_cps_exit_trace.json"));
    EXPECT_EQ(trace.rfind("{\n  \"final_pc\": \"0x00000000\",\n", 0), 0u) << trace;
}

// The renderer a headless run asks for: none of them opens a context, so the GPU takes the software one,
// and a request for the Vulkan renderer, which this build has not, first says so on standard output
// (where the run's other notices go) and continues as a request for OpenGL.
TEST_F(ProgramEntry, AHeadlessRunTakesTheSoftwareRendererWhateverItWasAskedFor)
{
    test_register_rom_backend(test_rom_image(), "TESTROM");
    TempDir dir;
    const std::string bios = dir.write("rom.bin", test_rom_image());
    const std::string vulkan_line =
        "kivrel: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL instead.\n";
    const struct {
        const char* renderer;
        const char* requested;
        bool says_vulkan;
    } cases[] = {
        {"software", "kivrel: renderer backend requested: software\n", false},
        {"opengl", "kivrel: renderer backend requested: software (headless)\n", false},
        {"vulkan", "kivrel: renderer backend requested: software (headless)\n", true},
    };
    for (const auto& c : cases) {
        ChildResult r = run({"--headless", "--bios", bios, "--no-launcher", "--renderer", c.renderer},
                            {"PSX_FAIL_FAST_UNKNOWN_DISPATCH=0"});
        EXPECT_EQ(r.exit_code, 0) << c.renderer << ": " << r.out << r.err;
        EXPECT_TRUE(contains(r.out, c.requested)) << c.renderer << ": " << r.out;
        EXPECT_EQ(contains(r.out, vulkan_line), c.says_vulkan) << c.renderer << ": " << r.out;
        EXPECT_FALSE(contains(r.err, "Vulkan")) << c.renderer << ": " << r.err;
        EXPECT_FALSE(contains(r.out, "kivrel: renderer = ")) << "the software table is taken without a line";
        EXPECT_TRUE(contains(r.out, "kivrel runtime: execution completed, PC=0x00000000\n")) << c.renderer;
    }
}

TEST(RuntimePaths, ExistingFilesBesideOrAboveTheExecutable)
{
    EXPECT_EQ(resolve_existing_runtime_path(nullptr, nullptr), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("", nullptr), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("/no/such/file", nullptr), fs::path())
        << "an absolute path that is missing";
    fs::path exe_dir = exe_dir_from_argv(nullptr);
    EXPECT_EQ(resolve_existing_runtime_path("startup_tests", nullptr), exe_dir / "startup_tests");

    // A file two folders up, in a folder that is no source tree's root, then in one that is.
    fs::path above = exe_dir.parent_path().parent_path();
    std::string name = "kv-test-runtime-" + std::to_string(getpid()) + ".toml";
    test_write_file((above / name).string(), "x");
    EXPECT_EQ(resolve_existing_runtime_path(name.c_str(), nullptr), above / name);
    bool is_root =
        fs::exists(above / "CMakeLists.txt") || fs::exists(above / ".git") || fs::exists(above / ".gitignore");
    EXPECT_EQ(resolve_existing_runtime_path(name.c_str(), nullptr, UpwardSearch::ProjectTreeOnly),
              is_root ? above / name : fs::path());
    fs::remove(above / name);
}

// Without a display and without --headless the program says so in one line and ends at once, before it
// reads a setting or starts SDL, instead of running on unseen; --headless needs no display.
TEST(NoDisplay, APlainRunSaysHowToRunAndEndsWithOne)
{
    TempDir cwd;
    const std::vector<std::string> no_display = program_child_env({"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--no-launcher"}}) {
        // The line is the last thing it writes: a run that went on past it is ended when it appears.
        const ChildResult r = run_program_in_child(args, no_display, cwd.path(), "xvfb-run");
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_TRUE(contains(r.err, std::string(kNoDisplayLine) + "\n")) << r.err;
        EXPECT_FALSE(contains(r.err, "[launcher]")) << "no window was tried: " << r.err;
        EXPECT_EQ(r.out, "") << "nothing else ran";
    }
    // A window that cannot be opened for another reason (here a video driver SDL does not have) is the same.
    const ChildResult refused =
        run_program_in_child({"--no-launcher"}, program_child_env({"SDL_VIDEODRIVER=kv-none"}), cwd.path(), "xvfb-run");
    EXPECT_EQ(refused.exit_code, 1) << refused.err;
    EXPECT_TRUE(contains(refused.err, "kivrel: the game window could not be opened (")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "run with --headless")) << refused.err;
    const ChildResult headless = run_program_in_child({"--headless"}, no_display, cwd.path(), "Boot shell");
    EXPECT_FALSE(contains(headless.err, "xvfb-run")) << headless.err;
    EXPECT_TRUE(contains(headless.out, "kivrel: headless frontend enabled\n")) << headless.out;
}

// A DISPLAY where no X server answers (none ever ran there, or one left its socket behind and is gone) is
// one line that names it, --headless and xvfb-run, and exit code 1 within 2 s, before the launcher or the
// game window is tried; SDL would otherwise open its offscreen driver and the run would go on unseen.
TEST(NoDisplay, ADisplayWithoutAServerIsOneLineAndExitOneWithinTwoSeconds)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr double kBoundSeconds = 6.0;  // the sanitized program's start alone takes a second
#else
    constexpr double kBoundSeconds = 2.0;
#endif
    // A display number nothing answers on, and a socket file left behind there by a server that is gone.
    int number = 700 + static_cast<int>(getpid() % 200);
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           platform_display_answers(":" + std::to_string(number), nullptr))
        number++;
    const std::string stale = "/tmp/.X11-unix/X" + std::to_string(number + 1);
    ASSERT_FALSE(fs::exists(stale));
    fs::create_directories("/tmp/.X11-unix");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, stale.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    close(fd);  // the file stays; a connection to it is refused

    TempDir cwd;
    struct Case {
        std::string display, reason;
    };
    const Case cases[] = {
        {":" + std::to_string(number), "No such file or directory"},
        {":" + std::to_string(number + 1) + ".0", "Connection refused"},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"--no-launcher"}}) {
            SCOPED_TRACE(c.display + (args.empty() ? " (the launcher)" : " (the game)"));
            // The bound holds when one of up to three runs keeps it: a loaded machine may hold up one.
            ChildResult r;
            double seconds = 0;
            for (int run = 0; run < 3 && (run == 0 || seconds > kBoundSeconds); run++) {
                const auto start = std::chrono::steady_clock::now();
                r = run_program_in_child(
                    args, program_child_env({"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "DISPLAY=" + c.display}), cwd.path(),
                    "xvfb-run");
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            EXPECT_EQ(r.exit_code, 1) << r.err;
            EXPECT_LE(seconds, kBoundSeconds) << r.err;
            const std::string line = "kivrel: the display " + c.display + " cannot be opened (no X server answers: ";
            ASSERT_TRUE(contains(r.err, line)) << r.err;
            const std::string said = r.err.substr(r.err.find(line));
            EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line, the last: " << said;
            for (const std::string& part : {c.reason, std::string("run with --headless"), std::string("xvfb-run")})
                EXPECT_TRUE(contains(said, part)) << part << "\n" << said;
            EXPECT_FALSE(contains(r.err, "[launcher]")) << "no window was tried: " << r.err;
            EXPECT_EQ(r.out, "") << "nothing else ran";
        }
    }
    fs::remove(stale);
}

TEST(DiscTrayHook, ASwitchIsNotedInTheRunAndInSettings)
{
    TempDir dir;
    i32 selected = 1;
    std::string mounted = "a.cue";
    fs::path disc = "a.cue";
    DiscTrayHookContext context{&selected, &mounted, &disc, dir.file("settings.toml")};
    on_disc_inserted(&context, 2, "/discs/b.cue");
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(mounted, "/discs/b.cue");
    EXPECT_EQ(disc, fs::path("/discs/b.cue"));
    KivrelV4::UserSettings saved = KivrelV4::load_user_settings(context.settings_path);
    EXPECT_TRUE(saved.has_disc_selected);
    EXPECT_EQ(saved.disc_selected, 2);
    EXPECT_EQ(saved.disc_path, fs::path("/discs/b.cue"));

    // A hand-written file keeps its comments and the keys this program does not know.
    const std::string hand = "# my own file\n[video]\nfuture = \"kept\"  # mine\n\n[disc]\nselected = 2 # the second\n";
    test_write_file(context.settings_path.string(), hand);
    on_disc_inserted(&context, 3, "/discs/c.cue");
    EXPECT_EQ(test_read_file(context.settings_path.string()),
              "# my own file\n[video]\nfuture = \"kept\"  # mine\n\n[disc]\nselected = 3 # the second\n"
              "path = \"/discs/c.cue\"\n");

    test_write_file(context.settings_path.string(), "[disc\n");
    on_disc_inserted(&context, 3, "/discs/c.cue");
    EXPECT_EQ(selected, 3);
    EXPECT_EQ(test_read_file(context.settings_path.string()), "[disc\n") << "a broken settings file is left alone";
    // The switches' toast is shown, and taken off the display again for the tests after this one.
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 1) << "\"Disc 3 inserted\" is shown";
    host_osd_reset_session();
}

TEST(LoadSlot, OnlyAWholeNumberUpToEleven)
{
    EXPECT_EQ(parse_load_slot("11"), 11);
    EXPECT_EQ(parse_load_slot("0"), 0);
    testing::internal::CaptureStderr();
    for (const char* bad : {"12", "-1", "3x", " 3"})
        EXPECT_EQ(parse_load_slot(bad), -1) << bad;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(err, "kivrel: PSX_LOAD_SLOT=12 ignored (expected 0..11)\n")) << err;
    EXPECT_TRUE(contains(err, "kivrel: PSX_LOAD_SLOT= 3 ignored (expected 0..11)\n"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_load_slot(""), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "an empty value is ignored silently";
}

TEST(ExitTrace, HeaderEmptyTailAndTheStackAroundSp)
{
    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    cpu.next_pc = 0;
    cpu.gpr[31] = 0x80012345;
    cpu.gpr[29] = 0x801FFF02;
    psx_store_le32(ram + 0x1FFEC0, 0xCAFEF00D);
    std::string trace = exit_trace_json(&cpu);
    EXPECT_EQ(trace.rfind("{\n  \"final_pc\": \"0x00000000\",\n  \"final_ra\": \"0x80012345\",\n  \"final_sp\": "
                          "\"0x801FFF02\",\n  \"fntrace_seq\": 0,\n  \"tail\": [\n  ],\n  \"stack\": [\n",
                          0),
              0u)
        << trace;
    EXPECT_TRUE(contains(trace, "    {\"addr\":\"0x801FFEC0\",\"val\":\"0xCAFEF00D\"},\n"));
    EXPECT_TRUE(contains(trace, "    {\"addr\":\"0x801FFF5C\",\"val\":\"0x00000000\"}\n  ]\n}\n"))
        << "40 words from sp - 64, the last one without a comma";
}

// The lobby route: the game session's teardown gives vsync back, closes the game window but leaves SDL up
// for the lobby step and clears the return request; the route itself leaves the lobby, quits SDL and ends
// with 0.
TEST(SessionEndForLobby, TheTeardownKeepsSdlForTheLobbyAndTheRouteQuitsIt)
{
    ChildResult r = run_in_child(
        [] {
            if (SDL_Init(SDL_INIT_VIDEO) != 0 || !host_window_open("Game", 64, 48, PSX_SDL_WINDOW_HIDDEN))
                return 90;
            g_netplay_from_lobby = true;
            g_netplay_vsync_forced_off = 1;
            psx_request_return_to_lobby();
            std::printf("due=%d\n", session_lobby_route_due() ? 1 : 0);
            teardown_game_session_keep_lobby();
            std::printf("vsync_forced_off=%d\n", g_netplay_vsync_forced_off);
            std::printf("return=%d\nsdl=%d\nwindow=%d\n", psx_return_to_lobby_requested(),
                        SDL_WasInit(SDL_INIT_VIDEO) ? 1 : 0, sdl_window ? 1 : 0);
            const int code = session_end_for_lobby();
            std::printf("sdl_after=%d\n", SDL_WasInit(SDL_INIT_VIDEO) ? 1 : 0);
            return code;
        },
        "", {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::map<std::string, std::string> v = child_reported_values(r.out);
    EXPECT_EQ(v["due"], "1") << r.out;
    EXPECT_EQ(v["return"], "0") << "the request is cleared";
    EXPECT_EQ(v["vsync_forced_off"], "0") << "vsync is waited for again";
    EXPECT_EQ(v["sdl"], "1") << "SDL stays up for the lobby";
    EXPECT_EQ(v["window"], "0") << "the game window is gone before the lobby hears of the end";
    EXPECT_EQ(v["sdl_after"], "0");
}

// The launcher route's new start: the run's own arguments with "--launcher" added once, and a program
// name in front when the run had none.
std::string s_started;
int record_start(int argc, char** argv)
{
    for (int i = 0; i < argc; i++)
        s_started += std::string(i ? " " : "") + argv[i];
    std::printf("started=%s\n", s_started.c_str());
    return 0;
}

TEST(SessionEndForLauncher, TheNewStartCarriesTheArgumentsAndTheLauncherOnce)
{
    struct Case {
        std::vector<std::string> args;
        const char* started;
    };
    const Case cases[] = {
        {{"Kelvarion", "--disc", "a.cue"}, "Kelvarion --disc a.cue --launcher"},
        {{"Kelvarion", "--launcher", "--disc", "a.cue"}, "Kelvarion --launcher --disc a.cue"},
        {{"Kelvarion"}, "Kelvarion --launcher"},
        {{}, "/proc/self/exe --launcher"},
    };
    for (const Case& c : cases) {
        ChildResult r = run_in_child(
            [&] {
                std::vector<std::string> args = c.args;
                std::vector<char*> argv;
                for (std::string& a : args)
                    argv.push_back(a.data());
                platform_set_relaunch_hook(record_start);
                return session_end_for_launcher(static_cast<int>(argv.size()), argv.data());
            },
            "", {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, std::string("started=") + c.started + "\n")) << r.out;
    }
}

}  // namespace KV_TEST_FILE

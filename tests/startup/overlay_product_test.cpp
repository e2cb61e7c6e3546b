// Overlays in the product, end to end: the program with [runtime] overlay_cache = true boots a disc the
// test writes through the project's BIOS; the disc's game reads its routine through the CD-ROM registers
// to where overlays load and runs it every frame. The first run captures the routine and compiles it in the
// background with the build's overlay_toolchain beside the program; its game ends on its own, and the
// session waits for the compile to end, however long the machine takes. The second starts native and
// compiles nothing; both end with the digest of a run without the cache.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/overlay_config_hash.h"
#include "platform/process.h"
#include "psx_memory_map.h"
#include "support/child_env.h"
#include "support/disc_fixture.h"
#include "support/guest_image.h"
#include "support/system_path.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// Enough frames for automatic capture to look at the interpreter's work (every 120 frames) and take the
// routine; the compile it starts is waited for at the session's end, not by a count of frames.
constexpr u32 kFrames = 300;

struct ProductRun {
    int code = -1;
    std::string said;
    std::string final_ra;  // the game's digest, from the exit trace
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

u8 bcd(u32 v) { return static_cast<u8>((v / 10) << 4 | (v % 10)); }

// The game as a PS-X EXE whose data words say where the routine lies on the disc.
std::vector<u8> game_exe(const GuestImage& game, u32 routine_lba, u32 routine_sectors)
{
    std::vector<u8> exe(2048 + ((game.bytes.size() + 2047) & ~size_t{2047}), 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    psx_store_le32(exe.data() + 0x10, game.base);
    psx_store_le32(exe.data() + 0x18, game.base);
    psx_store_le32(exe.data() + 0x1C, static_cast<u32>(exe.size() - 2048));
    std::memcpy(exe.data() + 2048, game.bytes.data(), game.bytes.size());
    const u32 at = routine_lba + 150;  // the disc's first 2 s are its lead-in
    u8* body = exe.data() + 2048;
    const u32 msf = game.symbol("routine_msf") - game.base;
    body[msf] = bcd(at / 4500);
    body[msf + 1] = bcd(at / 75 % 60);
    body[msf + 2] = bcd(at % 75);
    psx_store_le32(body + game.symbol("routine_sectors") - game.base, routine_sectors);
    psx_store_le32(body + game.symbol("frames_to_run") - game.base, kFrames);
    return exe;
}

class OverlayProduct : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        GuestImage game, routine;
        ASSERT_TRUE(guest_image_load("overlay_disc_game", &game, &error)) << error;
        ASSERT_TRUE(guest_image_load("overlay_routine", &routine, &error)) << error;
        program = root / "Kelvarion";
        fs::copy_file(KV_PROGRAM_PATH, program);
        ::chmod(program.c_str(), 0755);
        fs::create_directories(root / "bios");
        fs::copy_file(KV_BUNDLED_BIOS, root / "bios" / "videdozu.bin");
        fs::copy(KV_TOOLCHAIN_DIR, root / "overlay_toolchain", fs::copy_options::recursive);

        // The routine's sectors lie where the tree puts them whatever the EXE's words say: lay the disc
        // out once to learn them, then write it with the EXE that names them.
        std::vector<u8> routine_file = routine.bytes;
        routine_file.resize((routine_file.size() + 2047) & ~size_t{2047});
        const u32 sectors = static_cast<u32>(routine_file.size() / 2048);
        const std::string cnf = "BOOT = cdrom:\\TEST.EXE;1\r\n";
        disc_fixture::ListedTree tree;
        tree.files = {{"ROUTINE.BIN", routine_file},
                      {"SYSTEM.CNF", std::vector<u8>(cnf.begin(), cnf.end())},
                      {"TEST.EXE", game_exe(game, 0, sectors)}};
        std::map<std::string, disc_fixture::ListedPlace> places;
        disc_fixture::build_listed_iso(tree, &places);
        tree.files[2].second = game_exe(game, places["ROUTINE.BIN"].lba, sectors);
        exe = tree.files[2].second;
        const std::vector<u8> iso = disc_fixture::build_listed_iso(tree);
        std::vector<u8> raw;
        for (u32 lba = 0; lba * 2048 < iso.size(); lba++) {
            const std::vector<u8> sector = disc_fixture::make_raw_sector(lba, iso.data() + lba * 2048, 2);
            raw.insert(raw.end(), sector.begin(), sector.end());
        }
        fs::create_directories(project);
        dir.write("project/disc.bin", raw);
        test_write_file((project / "disc.cue").string(),
                        "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        dir.write("project/TEST.EXE", exe);
        test_write_file((project / "seeds.toml").string(), "");
    }
    void write_game_toml(bool overlay_cache)
    {
        test_write_file(game_toml.string(),
                        "[game]\nname = \"Overlay Disc\"\nid = \"SLUS_000.01\"\nexe = \"TEST.EXE\"\n"
                        "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"1000\"\n"
                        "stack_base = \"801FFFF0\"\ndiscs = [\"disc.cue\"]\n[recompiler]\nseeds = \"seeds.toml\"\n"
                        "[runtime]\noverlay_cache = " +
                            std::string(overlay_cache ? "true" : "false") + "\n");
    }
    ProductRun start()
    {
        std::vector<std::string> env = {"PATH=" + test_system_path(), "HOME=" + dir.path(),
                                        "XDG_DATA_HOME=" + dir.path(), "SDL_VIDEODRIVER=offscreen",
                                        "SDL_AUDIODRIVER=dummy"};
        const std::vector<std::string> argv = {program.string(),   "--no-launcher", "--headless", "--game",
                                               game_toml.string(), "--memcard-dir", dir.path()};
        PlatformChild child;
        ProductRun r;
        std::string error;
        EXPECT_TRUE(
            platform_spawn_child(program.string(), argv, test_child_environment(env), dir.path(), true, &child, &error))
            << error;
        // Bounded: a run that never ends (its compile included) is killed after six minutes and fails here.
        r.code = platform_child_wait_draining(&child, 360000, &r.said, 1 << 20);
        platform_child_close(&child);
        std::smatch m;
        const std::string trace = test_read_file(dir.file("psx_cps_exit_trace.json"));
        if (std::regex_search(trace, m, std::regex("\"final_ra\": \"(0x[0-9A-F]{8})\"")))
            r.final_ra = m[1];
        fs::remove(dir.file("psx_cps_exit_trace.json"));
        return r;
    }
    // The cache's module files, manifests and records, with their sizes (not the sweep's ABI marker).
    std::map<std::string, uintmax_t> cache_files() const
    {
        std::map<std::string, uintmax_t> files;
        std::error_code ec;
        if (!fs::is_directory(root / "cache", ec))
            return files;
        for (const auto& e : fs::recursive_directory_iterator(root / "cache"))
            if (e.is_regular_file() && e.path().filename().string()[0] != '.')
                files[e.path().string()] = e.file_size();
        return files;
    }
    u64 native_calls(const std::string& said) const
    {
        std::smatch m;
        if (!std::regex_search(said, m, std::regex("kivrel: overlay session: ([0-9]+) native calls")))
            return 0;
        return std::stoull(m[1]);
    }

    TempDir dir;
    const fs::path root = dir.path();
    const fs::path project = root / "project";
    const fs::path game_toml = project / "game.toml";
    fs::path program;
    std::vector<u8> exe;
};

TEST_F(OverlayProduct, TheFirstRunCompilesTheRoutineAndTheSecondStartsNative)
{
    write_game_toml(false);
    const ProductRun plain = start();
    ASSERT_EQ(plain.code, 0) << plain.said;
    ASSERT_FALSE(plain.final_ra.empty()) << plain.said;
    EXPECT_NE(plain.final_ra, "0x00000000") << "a digest that says something of the run";
    EXPECT_FALSE(contains(plain.said, "overlay autocompile")) << plain.said;

    write_game_toml(true);
    const ProductRun first = start();
    ASSERT_EQ(first.code, 0) << first.said;
    const std::string cache = (root / "cache").string();
    EXPECT_TRUE(contains(first.said, "kivrel: overlay autocompile enabled (gcc); cache=" + cache +
                                         "; captures=" + (root / "overlay_captures.json").string() + "\n"))
        << first.said;
    // Captured, compiled and published, in that order; whether the module came in while the game ran or
    // for the next run is the machine's speed.
    const size_t captured = first.said.find("kivrel: overlay capture: ");
    const size_t started = first.said.find("kivrel: overlay compile started: ", captured);
    EXPECT_NE(first.said.find("kivrel: overlay module published: " + cache, started), std::string::npos) << first.said;
    EXPECT_EQ(first.final_ra, plain.final_ra) << "the same digest as the interpreted run";
    const auto compiled = cache_files();
    ASSERT_FALSE(compiled.empty()) << first.said;
    size_t records = 0;
    for (const auto& [path, size] : compiled)
        records += path.size() > 7 && path.compare(path.size() - 7, 7, ".sha256") == 0;
    EXPECT_EQ(records * 2, compiled.size()) << "each module and manifest has its record";
    // The cache folder carries the hash of this game.toml.
    char tag[16];
    std::snprintf(tag, sizeof tag, "_gc%08x_",
                  static_cast<unsigned>(KivrelV4::overlay_codegen_config_hash(KivrelV4::load_game_config(game_toml))));
    EXPECT_TRUE(contains(compiled.begin()->first, tag)) << compiled.begin()->first;

    const ProductRun second = start();
    ASSERT_EQ(second.code, 0) << second.said;
    EXPECT_GT(native_calls(second.said), 0u) << second.said;
    EXPECT_EQ(cache_files(), compiled) << "nothing compiled again";
    EXPECT_EQ(second.final_ra, plain.final_ra);
}

}  // namespace KV_TEST_FILE

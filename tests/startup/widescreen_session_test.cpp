// Widescreen end to end through main's path: the session ROM runs tests/guest/ws_session.c headless
// under a 16:9 game.toml beside the executable. The program's boot screen is held at 4:3 until its
// entry (game_main, the game's entry_pc) runs; then, natively wide, the full-screen rectangle covers
// the wide surface and the listed left-HUD packet moves out by the offset, or, stretched, the GTE
// squeezes by 3/4 and the HUD is squeezed about its anchors. The pictures are checked by their hashes.
// A headless run presents nothing, so the program itself traces which frames drew the HUD at 4:3.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image.h>

#include "debug/debug_output.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/png_writer.h"
#include "devices/gte_extensions.h"
#include "frontend/present/mod_presentation.h"
#include "frontend/present/video_state.h"
#include "gen_session_rom_decls.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "psx_memory_map.h"
#include "renderer_sw/sw_wide.h"
#include "startup/program_entry.h"
#include "support/child_run.h"
#include "support/debug_client.h"
#include "support/exe_side.h"
#include "support/fixtures.h"
#include "support/rom_backend.h"
#include "support/session_rom.h"
#include "support/temp_dir.h"
#include "widescreen/ws_config.h"

namespace KV_TEST_FILE {

constexpr u16 kBackdrop = 2 | 4 << 5 | 12 << 10, kLeft = 31 << 5, kRight = 31, kCentre = 31 | 31 << 5,
              kRect = 31 << 5 | 31 << 10;

u32 ram_word(u32 address) { return psx_load_le32(ram + (address & 0x1FFFFF)); }

// FNV-1a over the pixels' bytes, low byte first.
template <typename Pixel>
u64 picture_hash(const Pixel* p, size_t n)
{
    u64 h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i)
        for (size_t b = 0; b < sizeof(Pixel); ++b)
            h = (h ^ ((static_cast<u64>(p[i]) >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
    return h;
}

// The first and one past the last x of `colour` on line y: of VRAM, or of the wide surface in picture
// columns (the 4:3 picture's left edge is 0).
std::string vram_run(int y, u16 colour)
{
    int first = -1, last = -1;
    for (int x = 0; x < 1024; ++x)
        if (vram[y * 1024 + x] == colour) {
            first = first < 0 ? x : first;
            last = x + 1;
        }
    return std::to_string(first) + ".." + std::to_string(last);
}
std::string wide_run(int y, u16 colour)
{
    if (!g_wide_cur)
        return "none";
    const int w = sw_wide_width(), o = g_wide_off;
    int first = 1 << 20, last = -(1 << 20);
    for (int x = 0; x < w; ++x)
        if (g_wide_cur[static_cast<size_t>(y) * w + x] == colour) {
            first = std::min(first, x - o);
            last = std::max(last, x - o + 1);
        }
    return std::to_string(first) + ".." + std::to_string(last);
}

// Runs main's path headless on the ROM and reports, one "name=value" line each: the guest's frames and
// its HUD trace, the widescreen state it ended in, the HUD's runs and the hashes of VRAM and of the wide
// surface.
int run_ws_session(const std::string& rom_path, const GuestImage& program)
{
    std::vector<std::string> args = {"Kelvarion", "--bios", rom_path, "--no-launcher", "--headless"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = kivrel_main(static_cast<int>(args.size()), argv.data());
    std::printf("result_boot_frames=%u\nresult_frames=%u\nresult_hud_trace=0x%X\n",
                ram_word(program.symbol("result_boot_frames")), ram_word(program.symbol("result_frames")),
                ram_word(program.symbol("result_hud_trace")));
    u32 num = 0, den = 0;
    gte_ws_squeeze(&num, &den);
    std::printf("engaged=%d\nws_mode=%d\nprojection=%d\ngte_squeeze=%u/%u\nwide_width=%d\n", video_state().ws_engaged,
                ws_mode, g_ws_projection_mode, num, den, g_wide_cur ? sw_wide_width() : 0);
    std::printf("vram_backdrop=%s\nvram_left=%s\nvram_right=%s\nvram_centre=%s\nvram_rect=%s\n",
                vram_run(120, kBackdrop).c_str(), vram_run(205, kLeft).c_str(), vram_run(205, kRight).c_str(),
                vram_run(15, kCentre).c_str(), vram_run(105, kRect).c_str());
    std::printf("wide_backdrop=%s\nwide_left=%s\nwide_right=%s\n", wide_run(120, kBackdrop).c_str(),
                wide_run(205, kLeft).c_str(), wide_run(205, kRight).c_str());
    std::printf("vram_hash=%llu\n", static_cast<unsigned long long>(picture_hash(vram, 1024 * 512)));
    // The debug server's wide shot of the last frame, into the debug folder of the current one.
    debug_output_set_folder(".");
    u32 shot_w = 0, shot_h = 0;
    const char* shot = write_wide_png("wide.png", &shot_w, &shot_h);
    std::string shot_text = shot ? shot : "ok";
    std::replace(shot_text.begin(), shot_text.end(), ' ', '_');  // a reported value holds no blanks
    std::printf("wide_png=%s\nwide_png_size=%ux%u\n", shot_text.c_str(), shot_w, shot_h);
    if (g_wide_cur) {
        std::vector<u32> dump(static_cast<size_t>(sw_wide_width()) * 512);
        i32 w = 0, h = 0;
        if (gr_wide_dump_full(dump.data(), static_cast<int>(dump.size()), &w, &h, 0) == static_cast<int>(dump.size()))
            std::printf("wide_hash=%llu\n", static_cast<unsigned long long>(picture_hash(dump.data(), dump.size())));
    }
    return code;
}

// The debug server's wide shot, taken on the emulation thread while the session runs (an OpenGL back
// end reads its wide surface from the live context); then the session is asked to end.
void row_wide_shot(int id, const char*)
{
    u32 w = 0, h = 0;
    const char* error = write_wide_png("wide_gl.png", &w, &h);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"error\":\"%s\",\"width\":%u,\"height\":%u,\"backend\":%d}", id,
                          error ? "false" : "true", error ? error : "", w, h, gr_backend());
}

void row_done(int id, const char*)
{
    std::fprintf(stderr, "ws test: done\n");
    send_ok(id);
}

const DebugCommand kWideRows[] = {{"test_wide_shot", row_wide_shot}, {"test_done", row_done}, {nullptr, nullptr}};

std::string hex(u32 v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

class WidescreenSession : public testing::Test {
protected:
    WidescreenSession() : bios_cfg("bios.cfg"), disc_cfg("disc.cfg"), settings("settings.toml"), game_toml("game.toml")
    {
    }
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(build_session_rom(&rom, &error, 6, "ws_session")) << error;
        rom_path = dir.write("ws_session_rom.bin", rom.rom);
        test_register_rom_backend(rom.rom, "SESSIONROM", gen_session_rom::dispatch_table,
                                  gen_session_rom::dispatch_table_count);
    }

    // game.toml beside the executable: the game's entry, its gameplay state word, the left-HUD packet
    // (the list's fourth node, after an empty node, the backdrop's and another empty one) and 16:9.
    void write_game_toml(bool native)
    {
        const u32 list = rom.program.symbol("hud_list");
        const u32 left = list + 4 + 16 + 4, left_end = left + 24;
        const std::string text =
            "[game]\nname = \"Wide HUD\"\nexe = \"MAIN.EXE\"\nload_address = \"" + hex(rom.program.base) +
            "\"\nentry_pc = \"" + hex(rom.program.symbol("game_main")) + "\"\ntext_size = \"" +
            hex((static_cast<u32>(rom.program.bytes.size()) + 0xFFF) & ~0xFFFu) +
            "\"\nstack_base = \"801FFFF0\"\n[recompiler]\nseeds = \"seeds.toml\"\n"
            "[widescreen]\nnative_wide = " +
            (native ? "true" : "false") + "\nauto_ui_squash = true\nfull_2d = true\nnw_left_hud_packet_lo = \"" +
            hex(left) + "\"\nnw_left_hud_packet_hi = \"" + hex(left_end) + "\"\ngameplay_state_addr = \"" +
            hex(rom.program.symbol("game_state")) +
            "\"\ngameplay_state_values = [\"2\"]\n"
            "[video]\naspect_ratio = \"16:9\"\n";
        test_write_file(game_toml.path.string(), text);
    }

    std::map<std::string, std::string> run(bool native)
    {
        write_game_toml(native);
        const ChildResult r = run_in_child([&] { return run_ws_session(rom_path, rom.program); }, cwd.path(),
                                           {"PSX_HEADLESS", "PSX_HIDDEN_WINDOW", "PSX_NETPLAY", "PSX_NO_LAUNCHER",
                                            "PSX_GAME_MODE", "SDL_AUDIODRIVER=dummy"});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("tty: ws session: done\n"), std::string::npos) << r.err;
        std::map<std::string, std::string> v = child_reported_values(r.out);
        EXPECT_EQ(v["result_boot_frames"], "2");
        EXPECT_EQ(v["result_frames"], "6");
        return v;
    }

    SavedExeSideFile bios_cfg, disc_cfg, settings, game_toml;
    TempDir dir, cwd;
    SessionRom rom;
    std::string rom_path;
};

TEST_F(WidescreenSession, NativeWideWidensTheBackdropAndMovesTheLeftHudOut)
{
    std::map<std::string, std::string> v = run(true);
    EXPECT_EQ(v["result_hud_trace"], "0xFF") << "VRAM keeps the 4:3 HUD in every frame";
    EXPECT_EQ(v["engaged"], "0");
    EXPECT_EQ(v["ws_mode"], "2");
    EXPECT_EQ(v["projection"], "2");
    EXPECT_EQ(v["gte_squeeze"], "1/1") << "the GTE keeps 4:3";
    EXPECT_EQ(v["wide_width"], "426");
    EXPECT_EQ(v["wide_backdrop"], "-53..373") << "the full-screen rectangle";
    EXPECT_EQ(v["wide_left"], "-43..-23") << "the listed left HUD moves by -O";
    EXPECT_EQ(v["wide_right"], "280..300") << "an unlisted packet stays";
    EXPECT_EQ(v["vram_backdrop"], "0..320") << "VRAM keeps the 4:3 picture";
    // The same surface as the in-process HUD test's (tests/startup/widescreen_guest_test.cpp) draws.
    EXPECT_EQ(v["wide_hash"], "15490038793995342869") << "the wide surface these checks describe";
    // The wide shot is the composed surface, 426 wide at the internal scale of 1, and decodes as written.
    EXPECT_EQ(v["wide_png"], "ok");
    EXPECT_EQ(v["wide_png_size"], "426x240");
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load((cwd.path() + "/debug/wide.png").c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 426);
    EXPECT_EQ(h, 240);
    // Row 120 of the backdrop spans the whole wide picture (-53..373 in picture columns).
    const unsigned char* p = pixels + (120 * 426 + 0) * 3;
    EXPECT_EQ((p[0] >> 3) | (p[1] >> 3) << 5 | (p[2] >> 3) << 10, kBackdrop) << "the first column is backdrop";
    stbi_image_free(pixels);
}

TEST_F(WidescreenSession, TheDebugServersWideShotOnOpenGlIsTheWidePicture)
{
    ASSERT_TRUE(build_session_rom(&rom, nullptr, 100000, "ws_session")) << "a game that runs on";
    rom_path = dir.write("ws_session_long.bin", rom.rom);
    test_register_rom_backend(rom.rom, "SESSIONROM", gen_session_rom::dispatch_table,
                              gen_session_rom::dispatch_table_count);
    write_game_toml(true);
    TempDir cards;
    if (test_child_role("wide-shot")) {
        // The session, in the test's card folder: this is the test run again as its child.
        debug_server_add_commands(kWideRows);
        std::vector<std::string> args = {"Kelvarion",  "--bios", rom_path,        "--no-launcher",
                                         "--renderer", "opengl", "--memcard-dir", std::getenv("KV_SESSION_CARDS")};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int code = kivrel_main(static_cast<int>(args.size()), argv.data());
        std::fflush(nullptr);
        _exit(code);
    }
    std::string reply;
    std::thread client;
    const auto talk = [&] {
        int port = 0;
        std::string token;
        if (!debug_client_wait_connection(cards.path(), &port, &token))
            return;
        // Past the boot screen: the game's frames are wide.
        const std::regex frame_reply(R"("frame":(\d+))");
        for (int i = 0; i < 600; ++i) {
            std::smatch m;
            const std::string f = debug_client_request(port, R"({"cmd":"frame"})");
            if (std::regex_search(f, m, frame_reply) && std::stoi(m[1].str()) > 20)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        reply = debug_client_request(port, R"({"cmd":"test_wide_shot","token":")" + token + "\"}");
        debug_client_request(port, R"({"cmd":"test_done","token":")" + token + "\"}");
    };
    const ChildResult r =
        run_test_child_until("wide-shot", "ws test: done", [&] { client = std::thread(talk); }, cwd.path(),
                             {"PSX_HEADLESS", "PSX_HIDDEN_WINDOW", "PSX_NETPLAY", "PSX_NO_LAUNCHER", "PSX_GAME_MODE",
                              "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=offscreen", "PSX_DEBUG_PORT=auto",
                              "KV_SESSION_CARDS=" + cards.path()});
    client.join();
    if (r.err.find("falling back to software") != std::string::npos)
        GTEST_SKIP() << "no OpenGL here";
    EXPECT_EQ(reply, "{\"id\":0,\"ok\":true,\"error\":\"\",\"width\":426,\"height\":240,\"backend\":" +
                         std::to_string(GR_OPENGL) + "}\n")
        << r.out << r.err;
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load((cards.path() + "/debug/wide_gl.png").c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 426);
    EXPECT_EQ(h, 240);
    const unsigned char* p = pixels + 120 * 426 * 3;
    EXPECT_EQ((p[0] >> 3) | (p[1] >> 3) << 5 | (p[2] >> 3) << 10, kBackdrop) << "the first column is backdrop";
    stbi_image_free(pixels);
}

TEST_F(WidescreenSession, StretchedWideSqueezesTheHudAboutItsAnchors)
{
    std::map<std::string, std::string> v = run(false);
    EXPECT_EQ(v["result_hud_trace"], "0x3") << "the two boot frames are held at 4:3, every game frame is squeezed";
    EXPECT_EQ(v["ws_mode"], "1");
    EXPECT_EQ(v["projection"], "1");
    EXPECT_EQ(v["gte_squeeze"], "3/4");
    EXPECT_EQ(v["vram_right"], "290..305") << "280..300 about the right edge";
    EXPECT_EQ(v["vram_centre"], "152..168") << "150..170 about the centre";
    EXPECT_EQ(v["vram_left"], "8..23") << "10..30 about the left edge";
    EXPECT_EQ(v["vram_rect"], "30..45") << "the rectangle about the left edge";
    EXPECT_EQ(v["vram_backdrop"], "0..320") << "the backdrop is no HUD";
    EXPECT_EQ(v["wide_width"], "0") << "no wide surface";
    EXPECT_EQ(v["vram_hash"], "1880553169813367253") << "VRAM with the squeezed HUD";
    EXPECT_EQ(v["wide_png"], "native-wide_not_engaged_(extra=0;_need_a_wide_game_frame)") << "a 4:3 frame";
}

}  // namespace KV_TEST_FILE

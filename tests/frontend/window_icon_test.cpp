// The window icon: where it is found, what is decoded, and (on an X server) that the window carries it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "frontend/present/window_icon.h"
#include "host_window_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A w x h RGBA PNG with its image data in one stored deflate block.
std::string tiny_png(int w, int h)
{
    std::string rows;
    for (int y = 0; y < h; ++y) {
        rows.push_back('\0');
        for (int x = 0; x < w; ++x)
            rows += std::string("\x20\x40\x80\xFF", 4);
    }
    auto be32 = [](std::string& s, unsigned v) {
        for (int i = 3; i >= 0; --i)
            s.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto crc = [](const std::string& d) {
        unsigned c = 0xFFFFFFFFu;
        for (unsigned char b : d) {
            c ^= b;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return ~c;
    };
    auto chunk = [&](const char* type, const std::string& data) {
        std::string out;
        be32(out, static_cast<unsigned>(data.size()));
        const std::string body = std::string(type, 4) + data;
        out += body;
        be32(out, crc(body));
        return out;
    };
    std::string ihdr;
    be32(ihdr, static_cast<unsigned>(w));
    be32(ihdr, static_cast<unsigned>(h));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    unsigned a = 1, b = 0;
    for (unsigned char c : rows) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    std::string z = "\x78\x01";
    z.push_back('\x01');
    z.push_back(static_cast<char>(rows.size() & 0xFF));
    z.push_back(static_cast<char>(rows.size() >> 8));
    z.push_back(static_cast<char>(~rows.size() & 0xFF));
    z.push_back(static_cast<char>((~rows.size() >> 8) & 0xFF));
    z += rows;
    be32(z, b << 16 | a);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

TEST(WindowIcon, TheAssetsCopyWinsOverTheOneBesideAndTheOneAbove)
{
    TempDir dir;
    const fs::path base = fs::path(dir.path()) / "bin";
    fs::create_directories(base / "assets");
    fs::create_directories(fs::path(dir.path()) / "assets");
    char found[4096];
    EXPECT_STREQ(window_icon_find(base.c_str(), found, sizeof found), "") << "no icon anywhere";
    test_write_file((fs::path(dir.path()) / "assets" / "kivrel.png").string(), tiny_png(1, 1));
    EXPECT_EQ(fs::path(window_icon_find(base.c_str(), found, sizeof found)), base / ".." / "assets" / "kivrel.png");
    test_write_file((base / "kivrel.png").string(), tiny_png(1, 1));
    EXPECT_EQ(fs::path(window_icon_find(base.c_str(), found, sizeof found)), base / "kivrel.png");
    test_write_file((base / "assets" / "kivrel.png").string(), tiny_png(1, 1));
    EXPECT_EQ(fs::path(window_icon_find(base.c_str(), found, sizeof found)), base / "assets" / "kivrel.png");

    // This program's base folder is its own; the build puts the icon into the assets folder above it.
    const std::string first = psx_window_icon_path(nullptr);
    EXPECT_EQ(std::string(psx_window_icon_path("/somewhere/else/Kelvarion")), first) << "found once per process";
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(first, KV_TEST_ICON, ec)) << first;
}

TEST(WindowIcon, OnlyAFileThatDecodesBecomesTheIcon)
{
    if (!host_window_env_start())
        GTEST_SKIP() << "no SDL video driver";
    ASSERT_TRUE(host_window_open("icon test", 320, 240, PSX_SDL_WINDOW_HIDDEN));
    TempDir dir;
    test_write_file(dir.file("empty.png"), "");
    test_write_file(dir.file("corrupt.png"), std::string("\x89PNG\r\n\x1a\nnot really", 18));
    test_write_file(dir.file("good.png"), tiny_png(2, 3));
    EXPECT_FALSE(window_icon_apply_file(sdl_window, dir.file("empty.png").c_str()));
    EXPECT_FALSE(window_icon_apply_file(sdl_window, dir.file("corrupt.png").c_str()));
    EXPECT_FALSE(window_icon_apply_file(sdl_window, dir.file("missing.png").c_str()));
    EXPECT_FALSE(window_icon_apply_file(nullptr, dir.file("good.png").c_str()));
    EXPECT_TRUE(window_icon_apply_file(sdl_window, dir.file("good.png").c_str()));
    host_window_env_close();
}

// The icon's size as the X server holds it on the window (width,height), or "" when it has none.
std::string x11_icon_size(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return "?";
    char command[160];
    std::snprintf(command, sizeof command,
                  "xprop -notype -id %lu -f _NET_WM_ICON 32c '=$0,$1' _NET_WM_ICON 2>/dev/null",
                  static_cast<unsigned long>(info.info.x11.window));
    std::string out;
    if (FILE* p = popen(command, "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p))
            out += line;
        pclose(p);
    }
    const size_t eq = out.find("_NET_WM_ICON=");
    return eq == std::string::npos ? "" : out.substr(eq + 13, out.find('\n', eq) - eq - 13);
}

TEST(WindowIconX11, TheWindowCarriesTheIconOfItsSizeAndABadFileLeavesTheDefault)
{
    if (!host_window_env_start() || std::string(SDL_GetCurrentVideoDriver()) != "x11")
        GTEST_SKIP() << "needs an X server (the Xvfb registration)";
    TempDir dir;
    test_write_file(dir.file("corrupt.png"), std::string("\x89PNG\r\n\x1a\nnot really", 18));
    test_write_file(dir.file("empty.png"), "");
    ASSERT_TRUE(host_window_open("icon test", 320, 240, 0));
    EXPECT_FALSE(window_icon_apply_file(sdl_window, dir.file("corrupt.png").c_str()));
    EXPECT_FALSE(window_icon_apply_file(sdl_window, dir.file("empty.png").c_str()));
    SDL_PumpEvents();
    EXPECT_EQ(x11_icon_size(sdl_window), "") << "the platform's default stays";
    psx_apply_window_icon(sdl_window, nullptr);
    SDL_PumpEvents();
    EXPECT_EQ(x11_icon_size(sdl_window), "64,64") << "the installed icon, whole";
    host_window_env_close();
}

}  // namespace

/*
 * Checks the software renderer pixel by pixel: menus made of numbered rows are drawn into plain
 * vectors of 32-bit pixels and compared with positions and colours worked out from the psx theme.
 * make_menu returns a closed menu, so a test opens it on the page list or on a page before a
 * Picture draws it; the toast test draws it closed on purpose. Expected positions are built from a
 * scale s that follows the image height, 1 at 210 lines and 2 at 480. Some tests write the menu's
 * row directly to reach a state without key presses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_theme.h"
#include "launcher/runtime_ui.h"

namespace KV_TEST_FILE {

// The cast to int cuts the fraction off, so 0.5 becomes 127 and not 128. The tests compare whole
// pixels for equality, so the rounding here has to agree with the renderer's. Alpha is set to 255
// whatever the theme holds.
u32 colour(const LauncherThemeColor& c)
{
    const auto ch = [](float v) { return static_cast<u32>(static_cast<int>(v * 255.0f)); };
    return 0xFF000000u | ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

const LauncherTheme k_psx = launcher_theme_by_name("psx");

// The items point into ids, which is static so that the strings outlive the call. A second call
// clears ids and ends the strings of the items made before, so a test makes its list once and
// shares it among its menus.
std::vector<TrenloRuntimeUiItem> numbered_items(int count)
{
    static std::vector<std::string> ids;
    ids.clear();
    // Without the room reserved up front, a growing ids would move its strings and leave the
    // pointers taken by earlier c_str() calls dangling.
    ids.reserve(count);
    std::vector<TrenloRuntimeUiItem> items;
    for (int i = 0; i < count; i++) {
        ids.push_back("row" + std::to_string(i));
        items.push_back({ids.back().c_str(), "Page", ids.back().c_str(), nullptr, TRENLO_UI_KIND_ACTION, 0, 0, 0,
                         nullptr, 0, nullptr});
    }
    return items;
}

struct Picture {
    int w, h;
    std::vector<u32> px;
    Picture(int width, int height, u32 fill = 0xFFFFFFFF) : w(width), h(height), px(width * height, fill) {}
    u32 at(int x, int y) const { return px[y * w + x]; }
    // Draws over what the picture already holds. The stride is in bytes, four a pixel, with no gap
    // between lines.
    void draw(TrenloRuntimeUi* ui) { trenlo_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4); }
};

// The description takes a bare pointer into items, so callers keep the vector alive until the menu
// is destroyed. Callbacks stay null: these tests need only the drawing.
TrenloRuntimeUi* make_menu(const std::vector<TrenloRuntimeUiItem>& items, const char* title = "Menu")
{
    TrenloRuntimeUiDesc d{};
    d.title = title;
    d.items = items.data();
    d.item_count = items.size();
    d.theme_name = "psx";
    return trenlo_runtime_ui_create(&d);
}

// The row (0-based, counted from the list's top) that carries the selection bar at x, or -1.
int bar_line(const Picture& p, int x, int top, int pitch, int s, int lines)
{
    // Probes the topmost pixel line of each possible bar, 3 * s above its row. With top 76, pitch
    // 30 and s = 2, row 1 is probed at 76 + 30 - 6 = 100. The first match wins.
    for (int i = 0; i < lines; i++)
        if (p.at(x, top + pitch * i - 3 * s) == colour(k_psx.button_hover))
            return i;
    return -1;
}

}  // namespace KV_TEST_FILE

using namespace KV_TEST_FILE;

TEST(RuntimeUiSoft, ThePanelAndRowsScaleWithTheImageHeight)
{
    const std::vector<TrenloRuntimeUiItem> items = numbered_items(3);
    TrenloRuntimeUi* ui = make_menu(items);
    ASSERT_EQ(trenlo_runtime_ui_open_section(ui, "Page"), 1);
    Picture p(640, 480);
    p.draw(ui);
    const u32 high = colour(k_psx.highlight), bar = colour(k_psx.button_hover);
    // 640 x 480: s = 2, the panel 488 x 456 at (76, 12) outlined in 2 px.
    EXPECT_EQ(p.at(76, 12), high);
    EXPECT_EQ(p.at(77, 13), high);
    EXPECT_NE(p.at(75, 12), high);
    EXPECT_NE(p.at(76, 11), high);
    // Both edges count from zero: the last pixel inside is (563, 467), and one step right or down
    // is outside.
    EXPECT_EQ(p.at(76 + 487, 12 + 455), high);
    EXPECT_NE(p.at(76 + 488, 12 + 455), high);
    EXPECT_NE(p.at(76 + 487, 12 + 456), high);
    // Rows every 30 px from y 76: the selection bar starts 6 px above its row.
    EXPECT_EQ(p.at(84, 70), bar);
    EXPECT_EQ(p.at(84, 99), bar);
    EXPECT_NE(p.at(84, 100), bar);
    EXPECT_NE(p.at(84, 69), bar);
    trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_DOWN, 1, 0);
    // Drawn over the first picture. bar_line searches from the top, so the answer 1 also needs the
    // old bar on row 0 to have been painted over.
    p.draw(ui);
    EXPECT_EQ(bar_line(p, 84, 76, 30, 2, 3), 1);

    struct Case {
        int height, panel_top;
    };
    // Heights 200, 223 and 224 share scale 1, while 448 gives 2 and 672 gives 3. The panel's top
    // margin is 6 * s.
    for (const Case c : {Case{200, 6}, Case{223, 6}, Case{224, 6}, Case{448, 12}, Case{672, 18}}) {
        Picture q(320, c.height);
        q.draw(ui);
        const int s = c.panel_top / 6;
        // The panel is 244 * s wide unless the image is too narrow, then it leaves 6 * s on each
        // side. At width 320, s = 1 gives x0 = (320 - 244) / 2 = 38, and s = 2 is limited to 296,
        // so x0 = 12.
        const int x0 = (320 - (244 * s < 320 - 12 * s ? 244 * s : 320 - 12 * s)) / 2;
        EXPECT_EQ(q.at(x0, c.panel_top), high) << c.height;
        EXPECT_NE(q.at(x0, c.panel_top - 1), high) << c.height;
    }
    trenlo_runtime_ui_destroy(ui);
}

TEST(RuntimeUiSoft, TheGameIsDimmedAndThePanelBlendsOverIt)
{
    const std::vector<TrenloRuntimeUiItem> items = numbered_items(1);
    TrenloRuntimeUi* ui = make_menu(items);
    trenlo_runtime_ui_open(ui);
    Picture p(640, 480, 0x00FFFFFF);
    p.draw(ui);
    EXPECT_EQ(p.at(2, 2), 0xFF7D7D7Du) << "the default dim keeps 125/255, alpha opaque";
    // Mixes one channel in whole numbers, dropping the remainder, and puts it back in its place.
    // The lower colour is the dimmed 0x7D7D7D and not the white of the picture, because the
    // dimming comes before the panel.
    const auto blend = [](u32 panel, u32 under, int shift) {
        return (238 * (panel >> shift & 0xFF) + 17 * (under >> shift & 0xFF)) / 255 << shift;
    };
    const u32 panel = colour(k_psx.panel);
    const u32 expected =
        0xFF000000u | blend(panel, 0x7D7D7D, 16) | blend(panel, 0x7D7D7D, 8) | blend(panel, 0x7D7D7D, 0);
    EXPECT_EQ(p.at(80, 300), expected) << "opacity 1.0 still lets 17/255 of the game through";

    trenlo_runtime_ui_set_backdrop(ui, 1.0f, 1.0f);
    Picture q(640, 480, 0xFFFFFFFF);
    q.draw(ui);
    EXPECT_EQ(q.at(2, 2), 0xFF232323u) << "dim 1.0 is alpha 220: 35/255 of the game left";
    trenlo_runtime_ui_set_backdrop(ui, 0.0f, 0.0f);
    // Three different channel values, so swapped channels would show, and alpha 0, so the forced
    // opaque alpha shows too.
    Picture r(640, 480, 0x00123456);
    r.draw(ui);
    EXPECT_EQ(r.at(2, 2), 0xFF123456u) << "dim 0 leaves the game as it was but for alpha";
    EXPECT_EQ(r.at(80, 300), 0xFF123456u) << "opacity 0 shows no panel";
    trenlo_runtime_ui_destroy(ui);
}

TEST(RuntimeUiSoft, LongListsKeepTheSelectionOnTheLastVisibleLine)
{
    const std::vector<TrenloRuntimeUiItem> items = numbered_items(20);
    TrenloRuntimeUi* ui = make_menu(items);
    ASSERT_EQ(trenlo_runtime_ui_open_section(ui, "Page"), 1);
    // 320 x 210: s = 1, the list from y 38, 15 px a row, (204 - 28 - 38) / 15 = 9 lines.
    struct Case {
        u64 selected;
        int line;
    };
    for (const Case c : {Case{3, 3}, Case{8, 8}, Case{12, 8}, Case{19, 8}}) {
        ui->row = c.selected;
        Picture p(320, 210);
        p.draw(ui);
        EXPECT_EQ(bar_line(p, 50, 38, 15, 1, 10), c.line) << "selected " << c.selected;
    }
    // Row 12 selected: rows 4 to 12 are shown, so row 4's label heads the list. It looks the same as when
    // row 4 is drawn first with the list starting there.
    ui->row = 12;
    Picture shifted(320, 210);
    shifted.draw(ui);
    // The end is exclusive: items 4 to 12, nine of them, just fill the nine lines, and row 8 of
    // this list is item 12. The copies share the label strings of the first list.
    const std::vector<TrenloRuntimeUiItem> from_four(items.begin() + 4, items.begin() + 13);
    TrenloRuntimeUi* tail = make_menu(from_four);
    ASSERT_EQ(trenlo_runtime_ui_open_section(tail, "Page"), 1);
    tail->row = 8;
    Picture expected(320, 210);
    expected.draw(tail);
    EXPECT_EQ(shifted.px, expected.px);
    trenlo_runtime_ui_destroy(tail);
    trenlo_runtime_ui_destroy(ui);
}

TEST(RuntimeUiSoft, TextStopsBeforeTheRightLimitAndSkipsNonAscii)
{
    const std::vector<TrenloRuntimeUiItem> items = numbered_items(1);
    TrenloRuntimeUi* ui = make_menu(items, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");
    trenlo_runtime_ui_open(ui);
    Picture p(640, 480);
    p.draw(ui);
    const u32 high = colour(k_psx.highlight);
    // s = 2: glyphs every 12 px from x 92; the right limit is 548, so the last M starts at 536.
    EXPECT_EQ(p.at(536, 28), high);
    EXPECT_EQ(p.at(545, 28), high) << "the last glyph is whole";
    // Covers the 14 lines of a glyph from the limit at 548 up to 562, where the panel's 2 px
    // outline begins. The outline has the same highlight colour, so a wider loop would fail on it.
    for (int y = 28; y < 42; y++)
        for (int x = 548; x < 562; x++)
            EXPECT_NE(p.at(x, y), high) << x << "," << y;
    trenlo_runtime_ui_destroy(ui);

    // The two bytes of the accented letter and the three of the dash are dropped, which leaves
    // both spaces around the dash. That is why the plain title has a double space.
    TrenloRuntimeUi* accented = make_menu(items, "Caf\xC3\xA9s \xE2\x80\x94 ok");
    TrenloRuntimeUi* plain = make_menu(items, "Cafs  ok");
    trenlo_runtime_ui_open(accented);
    trenlo_runtime_ui_open(plain);
    Picture a(640, 480), b(640, 480);
    a.draw(accented);
    b.draw(plain);
    EXPECT_EQ(a.px, b.px) << "multi-byte letters take no room";
    trenlo_runtime_ui_destroy(accented);
    trenlo_runtime_ui_destroy(plain);
}

TEST(RuntimeUiSoft, TheToastShowsEightLinesAlsoWhileClosed)
{
    const std::vector<TrenloRuntimeUiItem> items = numbered_items(1);
    TrenloRuntimeUi* ui = make_menu(items);
    std::string body;
    // Line i is i letters long, so the width of the box tells which body line was the last one
    // shown.
    for (int i = 1; i <= 10; i++)
        body += std::string(static_cast<size_t>(i), 'A') + (i < 10 ? "\n" : "");
    const u32 high = colour(k_psx.highlight);
    struct Case {
        const char* title;
        int widest;  // characters of the widest line shown
    };
    for (const Case c : {Case{"", 8}, Case{"T", 7}}) {
        trenlo_runtime_ui_set_toast(ui, c.title, body.c_str());
        Picture p(640, 480, 0xFF000000);
        p.draw(ui);  // closed: the toast alone, s = 2
        // For eight letters bw = 12 * 8 + 16 = 112, bh = 12 + 144 = 156 and bx = 264. The box
        // starts at y 8, so its last line is y 163.
        const int bw = 12 * c.widest + 16, bh = 12 + 18 * 8, bx = (640 - bw) / 2;
        EXPECT_EQ(p.at(bx, 8), high) << c.title;
        EXPECT_NE(p.at(bx - 1, 8), high) << c.title;
        EXPECT_EQ(p.at(bx, 8 + bh - 1), high) << c.title;
        EXPECT_NE(p.at(bx, 8 + bh), high) << c.title;
        EXPECT_EQ(p.at(320, 300), 0xFF000000u) << "nothing else is drawn while closed";
    }
    trenlo_runtime_ui_set_toast(ui, "A TITLE MUCH WIDER THAN THE IMAGE", "");
    std::vector<u32> small(64 * 64, 0);
    render_toast_argb(ui, small.data(), 64, 64, 64 * 4, 1);
    // This is the pixel at x 1, y 4, on the top edge of the box.
    EXPECT_EQ(small[4 * 64 + 1], high) << "a toast wider than the image is cut to it";
    trenlo_runtime_ui_set_toast(ui, "", "");
    Picture none(640, 480, 0xFF000000);
    none.draw(ui);
    EXPECT_EQ(none.px, std::vector<u32>(640 * 480, 0xFF000000u));
    trenlo_runtime_ui_destroy(ui);
}

TEST(RuntimeUiSoft, BadImagesDrawNothingAndGuardsStay)
{
    const std::vector<TrenloRuntimeUiItem> items = numbered_items(2);
    TrenloRuntimeUi* ui = make_menu(items);
    trenlo_runtime_ui_open(ui);
    trenlo_runtime_ui_set_toast(ui, "Toast", "body");
    constexpr int kW = 40, kH = 30, kGuard = 64;
    // The image sits between two guard strips of 64 pixels, filled with the same pattern, so a
    // write before or after it shows up. The menu is open and has a toast, so both renderers have
    // something to draw.
    std::vector<u32> buffer(kGuard + kW * kH + kGuard, 0x5A5A5A5Au);
    u32* image = buffer.data() + kGuard;
    trenlo_runtime_ui_render_argb8888(ui, image, kW, kH, kW * 4 - 1);
    render_toast_argb(ui, image, kW, kH, kW * 4 - 1, 1);
    EXPECT_EQ(buffer, std::vector<u32>(buffer.size(), 0x5A5A5A5Au)) << "a stride below 4 x width";
    trenlo_runtime_ui_render_argb8888(ui, image, 0, kH, kW * 4);
    trenlo_runtime_ui_render_argb8888(ui, nullptr, kW, kH, kW * 4);
    trenlo_runtime_ui_render_argb8888(nullptr, image, kW, kH, kW * 4);
    EXPECT_EQ(buffer, std::vector<u32>(buffer.size(), 0x5A5A5A5Au));
    // The one valid call comes last, as it may change the image. Only the guards are compared
    // after it, on an image far smaller than the panel's usual width.
    trenlo_runtime_ui_render_argb8888(ui, image, kW, kH, kW * 4);
    for (int i = 0; i < kGuard; i++) {
        EXPECT_EQ(buffer[i], 0x5A5A5A5Au);
        EXPECT_EQ(buffer[kGuard + kW * kH + i], 0x5A5A5A5Au);
    }
    trenlo_runtime_ui_destroy(ui);
}

TEST(RuntimeUiSoft, TheStatusCountsDownOneTickADrawnFrame)
{
    const std::vector<TrenloRuntimeUiItem> items = numbered_items(1);
    TrenloRuntimeUi* ui = make_menu(items);
    trenlo_runtime_ui_open(ui);
    // Each call draws one frame on a fresh black image and so uses up one tick, also when the
    // result is thrown away.
    const auto draw = [ui] {
        Picture p(320, 240, 0);
        p.draw(ui);
        return p.px;
    };
    const std::vector<u32> plain = draw();
    trenlo_runtime_ui_set_status(ui, "Disc 3 inserted");
    // The status starts with 180 ticks. These 179 frames leave one, which the next draw uses while
    // still showing the text.
    for (int frame = 1; frame <= 179; frame++)
        draw();
    EXPECT_NE(draw(), plain) << "the 180th frame still shows the status";
    EXPECT_EQ(draw(), plain) << "the 181st does not";
    EXPECT_STREQ(trenlo_runtime_ui_status(ui), "Disc 3 inserted") << "the text stays for the caller";
    trenlo_runtime_ui_set_status(ui, "Saved");
    trenlo_runtime_ui_close(ui);
    draw();
    EXPECT_EQ(ui->status_ticks, 179u) << "the time runs while the menu is shut too";
    trenlo_runtime_ui_destroy(ui);
}

// The software picture of the in-game menu: the game dimmed, a centred panel in the theme's colours, text
// in a built-in 5x7 font scaled by whole numbers, and the toast. Everything is measured in units of the
// image height / 224 so that the menu keeps its proportions at any size.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_theme.h"
#include "launcher/runtime_ui.h"

namespace {

// Characters 32 to 95, seven rows of five pixels each, row r in bits 5r..5r+4 with bit 4 the leftmost
// pixel. Characters without a shape of their own carry the substitute, as does every byte outside the range.
constexpr u64 kSubstitute = 0x100420A2Eull;
// Indexed by character code less 32, so 'A' (65) is entry 33. The top two rows of every entry sit
// at the low end: the underscore, 0x7C0000000, has just bits 30 to 34 set, which is row 6 filled
// from edge to edge.
constexpr u64 k_font[64] = {
    0x000000000ull, 0x100421084ull, 0x100420A2Eull, 0x015F52BEAull,  // 32..35
    0x100420A2Eull, 0x460821051ull, 0x100420A2Eull, 0x000000884ull,  // 36..39
    0x088842082ull, 0x208210888ull, 0x100420A2Eull, 0x0084F9080ull,  // 40..43
    0x10C600000ull, 0x0000F8000ull, 0x18C000000ull, 0x410820841ull,  // 44..47
    0x3A39ACE2Eull, 0x388421184ull, 0x7D041062Eull, 0x78217043Eull,  // 48..51
    0x085F928C2ull, 0x7821F421Full, 0x3A31F420Eull, 0x21082083Full,  // 52..55
    0x3A317462Eull, 0x38217C62Eull, 0x008401080ull, 0x100420A2Eull,  // 56..59
    0x088882082ull, 0x001F07C00ull, 0x208208888ull, 0x10041062Eull,  // 60..63
    0x100420A2Eull, 0x4631FC62Eull, 0x7A31F463Eull, 0x3A308422Eull,  // 64..67
    0x7A318C63Eull, 0x7E10F421Full, 0x4210F421Full, 0x3E31BC22Eull,  // 68..71
    0x4631FC631ull, 0x38842108Eull, 0x325210847ull, 0x4654C5251ull,  // 72..75
    0x7E1084210ull, 0x4631AD771ull, 0x46319D731ull, 0x3A318C62Eull,  // 76..79
    0x4210F463Eull, 0x36558C62Eull, 0x4654F463Eull, 0x78217420Full,  // 80..83
    0x10842109Full, 0x3A318C631ull, 0x11518C631ull, 0x2AB5AC631ull,  // 84..87
    0x462A22A31ull, 0x108422A31ull, 0x7E082083Full, 0x39084210Eull,  // 88..91
    0x100420A2Eull, 0x38421084Eull, 0x100420A2Eull, 0x7C0000000ull,  // 92..95
};

// Lower-case letters borrow the capitals' shapes, so 'a' (97) becomes 65 and reads entry 33. The
// range test comes after that folding and keeps the index within the 64 entries.
u64 glyph_of(unsigned c)
{
    if (c >= 'a' && c <= 'z')
        c -= 'a' - 'A';
    return c >= 32 && c <= 95 ? k_font[c - 32] : kSubstitute;
}

constexpr const char* kDefaultHint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";

struct Image {
    u32* pixels;
    int width, height, stride_px;
};

// The product is cut, not rounded: 0.5 gives 127 and 1.0 gives 255. The mask keeps a channel out
// of its neighbour's bits but does not clamp, so components are expected to lie between 0 and 1.
u32 rgb_of(const LauncherThemeColor& c)
{
    const auto channel = [](float v) { return static_cast<u32>(static_cast<int>(v * 255.0f)) & 0xFF; };
    return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// Every panel, rule, bar and font pixel ends up here, so this is where drawing is clipped to the
// image. Callers may pass boxes that hang over an edge or are empty. `rgb` must leave its top byte
// clear, as rgb_of does, because the opaque path ors it in unchanged.
void rect(const Image& im, int x, int y, int w, int h, u32 rgb, int alpha)
{
    // A start left of the image shortens the box before it moves to 0: x = -3 with w = 10 becomes
    // x = 0 with w = 7. This has to precede the right-hand test, which measures from the corrected
    // x.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (w > im.width - x)
        w = im.width - x;
    if (h > im.height - y)
        h = im.height - y;
    // A box wholly outside ends with a width or height of zero or less, for instance when x lies
    // beyond the image width and `im.width - x` is negative.
    if (w <= 0 || h <= 0)
        return;
    const u32 nr = rgb >> 16 & 0xFF, ng = rgb >> 8 & 0xFF, nb = rgb & 0xFF;
    const u32 a = alpha < 0 ? 0 : alpha > 255 ? 255 : static_cast<u32>(alpha), keep = 255 - a;
    for (int row = y; row < y + h; row++) {
        // The row is widened to 64 bits before the multiplication, so that the pixel offset of a
        // very large image does not overflow an int.
        u32* p = im.pixels + static_cast<s64>(row) * im.stride_px + x;
        if (a == 255) {
            for (int i = 0; i < w; i++)
                p[i] = 0xFF000000u | rgb;
            continue;
        }
        for (int i = 0; i < w; i++) {
            const u32 old = p[i];
            // Weights a and keep add up to 255, so a channel stays within 0 to 255. With a = 51, a
            // new value of 255 over an old 0 gives 51.
            const u32 r = (a * nr + keep * (old >> 16 & 0xFF)) / 255;
            const u32 g = (a * ng + keep * (old >> 8 & 0xFF)) / 255;
            const u32 b = (a * nb + keep * (old & 0xFF)) / 255;
            p[i] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}

// The four bars lie inside the w by h box, so a frame covers the edge of a panel drawn with the
// same numbers and does not enlarge it. The corners are painted twice, which does not show because
// the bars are opaque.
void outline(const Image& im, int x, int y, int w, int h, int thickness, u32 rgb)
{
    rect(im, x, y, w, thickness, rgb, 255);
    rect(im, x, y + h - thickness, w, thickness, rgb, 255);
    rect(im, x, y, thickness, h, rgb, 255);
    rect(im, x + w - thickness, y, thickness, h, rgb, 255);
}

// Counts six columns per character, five for the shape and one for the gap, including the gap
// after the last one: "AB" at scale 2 is 24 pixels. It must skip the same bytes as draw_text, or
// right-aligned text would be misplaced. Null counts as empty.
int text_width(const char* text, int scale)
{
    int n = 0;
    for (const char* p = text ? text : ""; *p; p++)
        n += static_cast<unsigned char>(*p) < 0x80 ? 1 : 0;
    return n * 6 * scale;
}

// Bytes from 0x80 up take no room, so UTF-8 text shows its ASCII letters without gaps; drawing stops
// before the first character whose cell would pass `right`.
void draw_text(const Image& im, int x, int y, int scale, u32 rgb, const char* text, int right)
{
    if (!text)
        return;
    for (const char* p = text; *p; p++) {
        unsigned c = static_cast<unsigned char>(*p);
        if (c >= 0x80)
            continue;
        // The gap column is not counted here, so text started at `right` minus its text_width fits
        // in full, its last cell ending one scale step before `right`.
        if (x + 5 * scale > right)
            return;
        const u64 glyph = glyph_of(c);
        // Each set bit becomes a square of scale by scale pixels. For row 0 and column 0 the shift
        // is 4, the top left pixel; for row 6 and column 4 it is 30.
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++)
                if (glyph >> (5 * row + 4 - col) & 1)
                    rect(im, x + col * scale, y + row * scale, scale, scale, rgb, 255);
        x += 6 * scale;
    }
}

void dim_image(const Image& im, float dim)
{
    // A dim of 0.5 gives about 110.5, so a is 110, keep is 145 and a white channel falls from 255
    // to 145. Zero, negative and NaN levels fail both tests below and leave the colours as they
    // were, though the alpha byte is still set to opaque.
    const float level = dim * 130.0f / 0.5882353f;
    const u32 a = level >= 255.0f ? 255 : level > 0.0f ? static_cast<u32>(level) : 0;
    const u32 keep = 255 - a;
    for (int y = 0; y < im.height; y++) {
        u32* p = im.pixels + static_cast<s64>(y) * im.stride_px;
        for (int x = 0; x < im.width; x++) {
            const u32 v = p[x];
            p[x] = 0xFF000000u | ((v >> 16 & 0xFF) * keep / 255) << 16 | ((v >> 8 & 0xFF) * keep / 255) << 8 |
                   (v & 0xFF) * keep / 255;
        }
    }
}

// The stride is in bytes and a pixel takes four, so a row must hold at least `width` pixels. A
// negative stride fails the same test, since width is above zero.
bool image_ok(const u32* pixels, int width, int height, int stride)
{
    return pixels && width > 0 && height > 0 && stride / 4 >= width;
}

// Gathers up to eight lines, the title first if there is one, then sizes the box around the
// widest. With a title, seven lines are left for the body and later ones are dropped.
void draw_toast(const TrenloRuntimeUi* ui, const Image& im, int t)
{
    const char* lines[8];
    int count = 0;
    // The body is split by writing terminators over its line feeds, so that happens in a copy;
    // `ui` is const here. The copy holds at most 319 bytes.
    char body[320];
    std::snprintf(body, sizeof body, "%s", ui->toast_body);
    if (ui->toast_title[0])
        lines[count++] = ui->toast_title;
    char* p = body;
    while (count < 8 && *p) {
        // A blank line in the middle of the body is kept as an empty row, because `p` then points
        // at the next line feed and not at the terminator. A line feed at the very end adds no
        // row.
        lines[count++] = p;
        char* lf = std::strchr(p, '\n');
        if (!lf)
            break;
        *lf = '\0';
        p = lf + 1;
    }
    // Having neither title nor body is what hides the toast, so callers can call this for every
    // picture.
    if (count == 0)
        return;
    const LauncherTheme theme = launcher_theme_by_name(ui->desc.theme_name);
    int widest = 0;
    for (int i = 0; i < count; i++) {
        const int w = text_width(lines[i], t);
        widest = w > widest ? w : widest;
    }
    // Four units of margin on each side of the text, held to one unit from the image edges. A
    // five-letter line needs 30 + 8 = 38 units.
    const int bw = widest + 8 * t < im.width - 2 * t ? widest + 8 * t : im.width - 2 * t;
    // One line gives 15 units: four above the text, seven for the glyphs and four below. Each
    // further line adds nine.
    const int bh = 6 * t + 9 * t * count;
    const int bx = (im.width - bw) / 2;
    rect(im, bx, 4 * t, bw, bh, rgb_of(theme.panel), static_cast<int>(ui->opacity * 230.0f));
    // Half the scale, but at least one pixel: scales 1 to 3 give 1, scale 4 gives 2.
    outline(im, bx, 4 * t, bw, bh, (t > 2 ? t : 2) / 2, rgb_of(theme.highlight));
    for (int i = 0; i < count; i++) {
        const bool heading = i == 0 && ui->toast_title[0];
        draw_text(im, bx + 4 * t, 8 * t + 9 * t * i, t, rgb_of(heading ? theme.highlight : theme.text), lines[i],
                  bx + bw - 4 * t);
    }
}

// Besides drawing, this counts the status message down, which is why `ui` is not const.
void draw_menu(TrenloRuntimeUi* ui, const Image& im, int s)
{
    const LauncherTheme theme = launcher_theme_by_name(ui->desc.theme_name);
    const u32 c_text = rgb_of(theme.text), c_dim = rgb_of(theme.text_muted), c_high = rgb_of(theme.highlight);
    const u32 c_border = rgb_of(theme.border);
    dim_image(im, ui->dim);

    // The panel is 244 units wide where the image allows it, else it keeps six units free on each
    // side. At scale 1 an image 320 wide gets x0 = 38, one 240 wide gets a panel of 228 at x0 = 6.
    const int pw = 244 * s < im.width - 12 * s ? 244 * s : im.width - 12 * s;
    const int ph = im.height - 12 * s;
    const int x0 = (im.width - pw) / 2;
    const int bottom = im.height - 6 * s;
    rect(im, x0, 6 * s, pw, ph, rgb_of(theme.panel), static_cast<int>(ui->opacity * 238.0f));
    outline(im, x0, 6 * s, pw, ph, s, c_high);
    const int right = x0 + pw - 8 * s;

    const char* title = ui->desc.title ? ui->desc.title : "Settings";
    char subtitle[256];
    // Copied into a local buffer because the page title may have to go into the same place.
    std::snprintf(subtitle, sizeof subtitle, "%s", ui->desc.subtitle ? ui->desc.subtitle : "");
    if (ui->in_section && ui->folder[0])
        trenlo_runtime_ui_page_title(ui, subtitle, sizeof subtitle);
    const int sub_w = text_width(subtitle, s);
    // When title and subtitle cannot share a line with four units between them, the subtitle drops
    // to its own line and everything down to the first row moves by ten units. At scale 1 in a 244
    // panel there are 228 units: "Settings" takes 48, so a subtitle of 29 characters (174) still
    // fits and one of 30 wraps.
    const int wrap = subtitle[0] && text_width(title, s) + sub_w + 4 * s > pw - 16 * s ? 10 * s : 0;
    draw_text(im, x0 + 8 * s, 14 * s, s, c_high, title, right);
    const int sub_x = right - sub_w > x0 + 8 * s ? right - sub_w : x0 + 8 * s;
    draw_text(im, sub_x, wrap ? 24 * s : 14 * s, s, c_dim, subtitle, right);
    rect(im, x0 + 8 * s, 30 * s + wrap, pw - 16 * s, s, c_border, 255);

    const int top = 38 * s + wrap, pitch = 15 * s;
    // At 224 lines and scale 1, bottom is 218 and top is 38, so (218 - 28 - 38) / 15 gives 10
    // rows. A tiny image still gets one row, so the selected one is drawn.
    int visible = (bottom - 28 * s - top) / pitch;
    visible = visible < 1 ? 1 : visible;
    const u64 rows = trenlo_runtime_ui_view_row_count(ui);
    const u64 selected = trenlo_runtime_ui_view_selected_row(ui);
    // No scroll position is stored; it follows from the selection. With 10 visible rows and row 12
    // selected, first is 3 and the selection sits on the last line.
    const u64 first = selected < static_cast<u64>(visible) ? 0 : selected - visible + 1;
    for (u64 i = 0; i < static_cast<u64>(visible) && first + i < rows; i++) {
        TrenloRuntimeUiViewRow view;
        if (!trenlo_runtime_ui_view_row(ui, first + i, &view))
            break;
        const int y = top + pitch * static_cast<int>(i);
        const bool on = first + i == selected;
        if (on)
            rect(im, x0 + 4 * s, y - 3 * s, pw - 8 * s, pitch, rgb_of(theme.button_hover), 255);
        // A row without an item leads to another page and shows an arrow in place of a value. The
        // arrow starts five units before `right`, just the width that draw_text still accepts.
        if (!view.item) {
            draw_text(im, x0 + 8 * s, y, s, on ? c_text : c_dim, view.label, right - 12 * s);
            draw_text(im, right - 5 * s, y, s, on ? c_high : c_dim, ">", right);
            continue;
        }
        const bool bright = on && view.enabled;
        const int value_w = text_width(view.value, s);
        // The value gets its full width first; the label is then cut eight units before it, so a
        // long label cannot run into the value.
        draw_text(im, right - value_w, y, s, bright ? c_high : c_dim, view.value, right);
        draw_text(im, x0 + 8 * s, y, s, bright ? c_text : c_dim, view.label, right - value_w - 8 * s);
    }

    rect(im, x0 + 8 * s, bottom - 32 * s, pw - 16 * s, s, c_border, 255);
    const char* hint = kDefaultHint;
    if (ui->in_section && selected < rows) {
        const TrenloRuntimeUiItem* item = trenlo_runtime_ui_page_entry(ui, selected, nullptr, 0);
        if (!item)
            hint = "ENTER OPEN  ESC BACK";
        else if (item->help && item->help[0])
            hint = item->help;
    }
    draw_text(im, x0 + 8 * s, bottom - 25 * s, s, c_dim, hint, right);
    // One tick passes per rendered picture, not per unit of time. The closed-menu path counts it
    // down as well, so each render call takes exactly one tick while any are left.
    if (ui->status_ticks != 0) {
        draw_text(im, right - text_width(ui->status, s), bottom - 12 * s, s, c_high, ui->status, right);
        ui->status_ticks--;
    }
}

}  // namespace

// Draws the toast alone at a scale the caller picks, without touching the status countdown.
void render_toast_argb(const TrenloRuntimeUi* ui, u32* pixels, int width, int height, int stride, int scale)
{
    if (!ui || !image_ok(pixels, width, height, stride) || scale < 1)
        return;
    draw_toast(ui, Image{pixels, width, height, stride / 4}, scale);
}

void trenlo_runtime_ui_render_argb8888(TrenloRuntimeUi* ui, u32* pixels, int width, int height, int stride)
{
    if (!ui || !image_ok(pixels, width, height, stride))
        return;
    const Image im{pixels, width, height, stride / 4};
    // Whole-number scale: 448 lines give 2, 1080 give 4, and anything under 448 gives 1.
    const int s = height >= 224 ? height / 224 : 1;
    if (!ui->open) {
        // The status keeps its time running while the menu is shut.
        if (ui->status_ticks != 0)
            ui->status_ticks--;
        draw_toast(ui, im, s);
        return;
    }
    draw_menu(ui, im, s);
    // Drawn after the menu, so the toast lies on top and escapes the dimming.
    draw_toast(ui, im, s);
}

// Compares shapes, so characters whose table entry is the substitute, such as the double quote,
// report 0 like bytes from 0x80 up. The cast keeps a negative char from turning into a huge code.
// Space has an empty shape of its own and reports 1.
int trenlo_runtime_ui_soft_has_glyph(char c) { return glyph_of(static_cast<unsigned char>(c)) != kSubstitute ? 1 : 0; }

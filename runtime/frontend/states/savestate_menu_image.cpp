// The save-state menu's panel: a 640 x 480 ARGB image with a title, three slot cards around the selected
// slot (thumbnail and date) and a footer of button hints, composed only when something on it changed.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "frontend/input/hotkeys.h"
#include "frontend/menus/host_osd.h"
#include "frontend/states/savestate.h"
#include "frontend/states/savestate_menu.h"
#include "osd_font/osd_font.h"

namespace {

// Keeps one static panel and redraws it on demand. State changes and slot notifications only clear
// s_dirty; the next request for the image while the menu is open runs compose, which rereads the
// thumbnails, paints back to front and sets the flag again. Until then repeated requests reuse the
// same pixels, so slot files are not read on every frame. All drawing goes through put or the font
// routine into s_panel.
constexpr int W = SAVESTATE_MENU_W, H = SAVESTATE_MENU_H;
constexpr u32 kBackground = 0xFF0F1118, kBand = 0xFF171B25, kAccent = 0xFFFFD24D, kKeys = 0xFFB8BDC8,
              kPage = 0xFF7F8796, kCardSelected = 0xFF2B2830, kCard = 0xFF191D27, kCardBorder = 0xFF303746,
              kLabel = 0xFFE2E5EB, kEmptyFill = 0xFF242A35, kEmptyBorder = 0xFF3A4352, kEmptyText = 0xFF707887,
              kDateSelected = 0xFFFFFFFF, kDate = 0xFFB2B8C2, kCross = 0xFF5FA8FF, kCircle = 0xFFFF6B6B,
              kSquare = 0xFFFF7EB6, kDpad = 0xFFD7DCE6;
constexpr u32 kSaveStateMenuAction = 6;
// Text is placed by its top row and the button icons by their centre row, which lines the two up
// in the footer.
constexpr int kFooterTextRow = 428, kIconCentreY = 433;

bool s_open = false;
int s_selected = 0;
bool s_dirty = false;  // true while the panel shows the current state
u32 s_panel[W * H];
// One thumbnail per slot, valid only where s_have_thumb is true; both are refreshed by compose.
u32 s_thumbs[SAVESTATE_SLOTS][SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
bool s_have_thumb[SAVESTATE_SLOTS];

// Clips to the panel, so the shape helpers may be given coordinates outside it.
void put(int x, int y, u32 colour)
{
    if (x >= 0 && x < W && y >= 0 && y < H)
        s_panel[y * W + x] = colour;
}

void fill_rect(int x, int y, int w, int h, u32 colour)
{
    for (int yy = y; yy < y + h; yy++)
        for (int xx = x; xx < x + w; xx++)
            put(xx, yy, colour);
}

void draw_text(int x, int y, const char* text, u32 colour, int scale)
{
    char caps[128];
    menu_text_caps(text, caps, sizeof caps);
    osd_font_draw(s_panel, W, H, W, x, y, caps, colour, scale < 2 ? 1 : 2);
}

// A one-pixel outline that lies inside the rectangle, hence the -1 on the far edges; it can be
// drawn over a fill of the same size without growing it.
void stroke_rect(int x, int y, int w, int h, u32 colour)
{
    for (int xx = x; xx < x + w; xx++) {
        put(xx, y, colour);
        put(xx, y + h - 1, colour);
    }
    for (int yy = y; yy < y + h; yy++) {
        put(x, yy, colour);
        put(x + w - 1, yy, colour);
    }
}

void draw_psx_button(int x, char kind)
{
    const int cx = x + 9, cy = kIconCentreY;
    switch (kind) {
    case 'd':
        fill_rect(x + 2, 431, 15, 5, kDpad);
        fill_rect(x + 7, 426, 5, 15, kDpad);
        break;
    case 'x':
        // Two diagonals made of 2 x 2 dots: they start at x + 3 and x + 13, meet at x + 8 when i
        // is 5, and end on swapped sides.
        for (int i = 0; i <= 10; i++) {
            fill_rect(x + 3 + i, 427 + i, 2, 2, kCross);
            fill_rect(x + 13 - i, 427 + i, 2, 2, kCross);
        }
        break;
    case 's':
        // Two nested outlines give a border two pixels thick.
        stroke_rect(x + 3, 427, 13, 13, kSquare);
        stroke_rect(x + 4, 428, 11, 11, kSquare);
        break;
    case 'o':
        for (int dy = -8; dy <= 8; dy++)
            for (int dx = -8; dx <= 8; dx++) {
                // Squared distance from the centre avoids a square root. Up to radius 5 the band
                // colour makes the hole, up to radius 8 the ring is drawn: (5,0) gives 25 and is
                // hole, (6,0) gives 36 and is ring, (8,1) gives 65 and is left alone. The hole
                // matches only on a footer already filled with kBand.
                const int d2 = dx * dx + dy * dy;
                if (d2 <= 25)
                    put(cx + dx, cy + dy, kBand);
                else if (d2 <= 64)
                    put(cx + dx, cy + dy, kCircle);
            }
        break;
    default:
        break;
    }
}

void draw_card(int k, int slot)
{
    // Cards are 108 high with a gap of 6, so they start at 58, 172 and 286; the last ends at 394,
    // above the footer at 410.
    const int y = 58 + 114 * k;
    const bool selected = slot == s_selected;
    fill_rect(28, y, 584, 108, selected ? kCardSelected : kCard);
    stroke_rect(28, y, 584, 108, selected ? kAccent : kCardBorder);
    char text[40];
    std::snprintf(text, sizeof text, "SLOT %02d", slot + 1);
    draw_text(46, y + 18, text, selected ? kAccent : kLabel, 1);

    if (s_have_thumb[slot]) {
        const u32* thumb = s_thumbs[slot];
        // Nearest-neighbour scaling to 136 x 102. Multiplying before dividing keeps the integer
        // result accurate, and the OR makes each pixel opaque whatever alpha was stored.
        for (int ty = 0; ty < 102; ty++)
            for (int tx = 0; tx < 136; tx++)
                put(146 + tx, y + 3 + ty,
                    thumb[(ty * SAVESTATE_THUMB_H / 102) * SAVESTATE_THUMB_W + tx * SAVESTATE_THUMB_W / 136] |
                        0xFF000000u);
    } else {
        fill_rect(146, y + 3, 136, 102, kEmptyFill);
        stroke_rect(146, y + 3, 136, 102, kEmptyBorder);
        draw_text(197, y + 46, "NEW", kEmptyText, 1);
    }

    int64_t mtime = 0;
    // The date depends on the slot's file time and not on its thumbnail, so a slot can show a date
    // beside the "NEW" placeholder.
    if (savestate_slot_mtime(slot, &mtime)) {
        const std::time_t t = static_cast<std::time_t>(mtime);
        std::tm local{};
        localtime_r(&t, &local);
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    } else {
        std::snprintf(text, sizeof text, "NEW SLOT");
    }
    draw_text(306, y + 42, text, selected ? kDateSelected : kDate, 1);
    if (selected)
        draw_text(524, y + 82, "SELECT", kAccent, 1);
}

void compose()
{
    for (u32& p : s_panel)
        p = kBackground;
    fill_rect(0, 0, W, 46, kBand);
    draw_text(24, 14, "SAVE STATES", kAccent, 2);
    char label[32];
    host_keymap_label(kSaveStateMenuAction, label, sizeof label);
    char text[48];
    // F7 is shown when the key map gives an empty label.
    std::snprintf(text, sizeof text, "%s MENU", label[0] ? label : "F7");
    draw_text(432, 18, text, kKeys, 1);

    // Every slot is reread, not just the three shown, so no flag or picture is left over from
    // before a save.
    for (int slot = 0; slot < SAVESTATE_SLOTS; slot++)
        s_have_thumb[slot] = savestate_read_thumb(slot, s_thumbs[slot], SAVESTATE_THUMB_W, SAVESTATE_THUMB_H) != 0;

    // Centres the selection but keeps three valid slots at both ends: selected 0 gives first 0,
    // selected 5 gives 4 and the text "05-07 / 12", selected 11 gives 9.
    const int first = (s_selected < 1 ? 1 : s_selected > 10 ? 10 : s_selected) - 1;
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, SAVESTATE_SLOTS);
    draw_text(24, 42, text, kPage, 1);
    for (int k = 0; k < 3; k++)
        draw_card(k, first + k);

    // The band must be filled before the icons and hints, which are drawn on top of it.
    fill_rect(0, 410, W, 70, kBand);
    draw_psx_button(32, 'd');
    draw_text(56, kFooterTextRow, "SLOT", kLabel, 1);
    draw_psx_button(132, 'x');
    draw_text(156, kFooterTextRow, "LOAD", kLabel, 1);
    draw_psx_button(230, 's');
    draw_text(254, kFooterTextRow, "SAVE", kLabel, 1);
    draw_psx_button(328, 'o');
    draw_text(352, kFooterTextRow, "BACK", kLabel, 1);
    draw_text(32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", kKeys, 1);
    s_dirty = true;
}

}  // namespace

void menu_text_caps(const char* in, char* out, size_t size)
{
    if (!out || size == 0)
        return;
    // The fold has to come first: the loop below runs to the terminator it leaves in the output.
    host_osd_fold_text(in, out, size);
    for (char* c = out; *c; c++) {
        // Lowercase letters lie above 'Z', so they are converted before the range test would turn
        // them into '?'. "Slot_1" becomes "SLOT?1".
        if (*c >= 'a' && *c <= 'z')
            *c = static_cast<char>(*c - 'a' + 'A');
        else if (*c < 32 || *c > 'Z')
            *c = '?';
    }
}

void psx_savestate_menu_set_state(int open, int slot)
{
    slot = slot < 0 ? 0 : slot >= SAVESTATE_SLOTS ? SAVESTATE_SLOTS - 1 : slot;
    const bool o = open != 0;
    // Repeating the current state keeps the composed panel. Any real change, closing included,
    // marks it stale, so a reopened menu shows fresh dates and thumbnails.
    if (o == s_open && slot == s_selected)
        return;
    s_open = o;
    s_selected = slot;
    s_dirty = false;
}

// Needed when a slot's contents change while the open flag and selection stay the same, which
// set_state would ignore.
void psx_savestate_menu_note_slots_changed() { s_dirty = false; }

int psx_savestate_menu_needs_present() { return s_open ? 1 : 0; }

int psx_savestate_menu_overlay_image(const u32** pixels, int* width, int* height)
{
    // A closed menu returns before the stale check, so nothing is composed or read from the slots
    // until it opens.
    if (!s_open)
        return host_osd_image_out(nullptr, 0, 0, pixels, width, height);
    if (!s_dirty)
        compose();
    return host_osd_image_out(s_panel, W, H, pixels, width, height);
}

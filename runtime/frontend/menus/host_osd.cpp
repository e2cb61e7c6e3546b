// The on-screen display's state and its composition into ARGB images.
#include "frontend/menus/host_osd.h"

#include <cstdio>
#include <cstring>

#include "frontend/input/host_actions.h"
#include "frontend/menus/game_menu.h"
#include "frontend/pump/host_ticks.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate_menu.h"
#include "osd_font/osd_font.h"
#include "platform/utf8.h"

namespace {

constexpr u32 kBackground = 0xFF202020, kText = 0xFFFFFFFF, kVolumeFrame = 0xFFE0E0E0, kVolumeLevel = 0xFFFFFFFF;
constexpr int kDefaultMs = 2000;
// A glyph cell is 16 pixels, so a full line takes 64 * 16 + 8 = 1032 pixels with its margins.
constexpr int kMaxColumns = 64;
constexpr int kMaxLines = 3;

char s_msg[64];
u32 s_expire_ms = 0;
bool s_active = false;
char s_status_msg[64];
bool s_status_active = false;
char s_diagnostic_msg[2][64];
int s_diagnostic_active = 0;
// Each is true while the text image was composed from the current toast, status or diagnostics.
bool s_img_dirty = false, s_status_dirty = false, s_diagnostic_dirty = false;
// Set when something leaves the screen, so that another frame is presented to erase it. It stays
// set until host_osd_present_done sees nothing shown.
bool s_needs_clear = false;
u32 s_img[HOST_OSD_IMAGE_MAX_W * HOST_OSD_IMAGE_MAX_H];
int s_img_w = 0, s_img_h = 0;

// The volume itself; s_vol_pct is only the level the bar was last asked to show.
i32 s_volume = 100;
int s_vol_pct = 100;
u32 s_vol_expire_ms = 0;
bool s_vol_active = false, s_vol_dirty = false;
u32 s_vol_img[HOST_OSD_VOLUME_W * HOST_OSD_VOLUME_H];

// The signed difference stays right when the 32-bit millisecond counter wraps: with now at 5 and
// until at 0xFFFFFFF0 it is 21, so the time has passed. It holds for spans below 2^31 ms.
bool before(u32 now, u32 until) { return static_cast<i32>(now - until) < 0; }

int clamp_pct(int p) { return p < 0 ? 0 : p > 100 ? 100 : p; }

// The size is fixed, so each destination must have room for 64 bytes: 63 characters and the
// terminator.
void copy_text(char* dst, const char* src) { host_osd_fold_text(src, dst, 64); }

// The code point of a valid UTF-8 sequence of `length` bytes.
u32 code_point(const unsigned char* p, size_t length)
{
    // The mask drops the length bits of the lead byte. For E2 80 A6 it is 0x0F, leaving 2, and the
    // two following bytes extend that to 0x80 and then 0x2026.
    u32 cp = length == 1 ? p[0] : p[0] & (0x7Fu >> length);
    for (size_t i = 1; i < length; i++)
        cp = cp << 6 | (p[i] & 0x3Fu);
    return cp;
}

// The ASCII a typographic mark is written with, or null for a character the font cannot show.
const char* ascii_form(u32 cp)
{
    if ((cp >= 0x2010 && cp <= 0x2015) || cp == 0x2212)
        return "-";
    if (cp == 0x2018 || cp == 0x2019 || cp == 0x201A || cp == 0x2032)
        return "'";
    if (cp == 0x201C || cp == 0x201D || cp == 0x201E || cp == 0x2033)
        return "\"";
    if (cp == 0x2026)
        return "...";
    if (cp == 0x00D7)
        return "x";
    if (cp == 0x2192)
        return "->";
    if (cp == 0x00A0 || (cp >= 0x2002 && cp <= 0x200A) || cp == 0x202F)
        return " ";
    return nullptr;
}

void expire(u32 now)
{
    if (s_active && !before(now, s_expire_ms)) {
        s_active = false;
        s_msg[0] = 0;
        // The text image must be composed again, since a status or diagnostics hidden behind or
        // below the toast may still be showing.
        s_img_dirty = false;
        s_needs_clear = true;
    }
    if (s_vol_active && !before(now, s_vol_expire_ms)) {
        s_vol_active = false;
        s_needs_clear = true;
    }
}

bool text_shown() { return s_active || s_status_active || s_diagnostic_active; }

void compose_text()
{
    // A toast hides the status while it lasts; diagnostics are placed below whichever is shown.
    const char* first = s_active ? s_msg : s_status_active ? s_status_msg : "";
    const char* d1 = s_diagnostic_msg[0];
    const char* d2 = s_diagnostic_msg[1];
    // Three texts of up to 63 characters, two line breaks and the terminator need 192 bytes, so
    // nothing is cut here.
    char text[195];
    // Line breaks go only between parts that have text, so an empty part leaves no blank line.
    std::snprintf(text, sizeof text, "%s%s%s%s%s", first, (first[0] && d1[0]) ? "\n" : "", d1,
                  (d2[0] && (first[0] || d1[0])) ? "\n" : "", d2);

    int lines = 1, longest = 0, column = 0, newlines = 0;
    for (const char* p = text; *p; p++) {
        if (*p == '\n') {
            // A toast may hold line breaks of its own, so the parts can add up to more than three
            // lines; those beyond the third are dropped.
            if (++newlines >= kMaxLines)
                break;
            lines++;
            column = 0;
            continue;
        }
        if (column < kMaxColumns && ++column > longest)
            longest = column;
    }
    // Five characters on one line give an image of 88 x 24: 16 pixels for each cell and a margin
    // of 4 on each side.
    s_img_w = longest * 16 + 8;
    if (s_img_w > HOST_OSD_IMAGE_MAX_W)
        s_img_w = HOST_OSD_IMAGE_MAX_W;
    s_img_h = (lines < kMaxLines ? lines : kMaxLines) * 16 + 8;
    // Rows are packed at the current width, not at the maximum, and the drawing call below uses
    // the same row length.
    for (int i = 0; i < s_img_w * s_img_h; i++)
        s_img[i] = kBackground;

    int line = 0, col = 0;
    for (const char* p = text; *p && line < kMaxLines; p++) {
        if (*p == '\n') {
            line++;
            col = 0;
            continue;
        }
        if (col < kMaxColumns) {
            const char one[2] = {*p, 0};
            // Characters are drawn one by one so that they follow the same grid and column limit
            // as the measurement above.
            osd_font_draw(s_img, s_img_w, s_img_h, s_img_w, 4 + 16 * col, 4 + 16 * line, one, kText, 2);
        }
        col++;
    }
    // One image holds all three sources, so they become current together. A setter clears only its
    // own flag, which is enough to have the image composed again.
    s_img_dirty = s_status_dirty = s_diagnostic_dirty = true;
}

void compose_volume()
{
    for (u32& p : s_vol_img)
        p = kBackground;
    for (int y = 0; y < HOST_OSD_VOLUME_H; y++)
        for (int x = 0; x < HOST_OSD_VOLUME_W; x++)
            if (y < 4 || y >= HOST_OSD_VOLUME_H - 4 || x < 4 || x >= HOST_OSD_VOLUME_W - 4)
                s_vol_img[y * HOST_OSD_VOLUME_W + x] = kVolumeFrame;
    const int p = clamp_pct(s_vol_pct);
    if (p > 0) {
        // Rounded to the nearest row: 50 percent gives 116 rows, 1 percent gives 2 and 100 percent
        // gives 232. They fill upwards from row 235, so a full bar ends at row 4, just inside the
        // frame.
        const int rows = (p * 232 + 50) / 100;
        for (int r = 0; r < rows; r++)
            for (int x = 4; x < HOST_OSD_VOLUME_W - 4; x++)
                s_vol_img[(235 - r) * HOST_OSD_VOLUME_W + x] = kVolumeLevel;
    }
    s_vol_dirty = true;
}

}  // namespace

// Returns the length written without the terminator. Null text counts as empty. Output that does
// not fit is cut at size - 1, which can fall inside a replacement such as the three dots.
size_t host_osd_fold_text(const char* text, char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    size_t n = 0;
    const auto put = [&](const char* piece) {
        for (; *piece && n + 1 < size; piece++)
            out[n++] = *piece;
    };
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    size_t left = std::strlen(reinterpret_cast<const char*>(p));
    while (left > 0 && n + 1 < size) {
        const size_t length = platform_utf8_sequence_length(p, left);
        if (length == 1) {
            const char one[2] = {*p == '\n' || osd_font_has_glyph(static_cast<char>(*p)) ? static_cast<char>(*p) : '?',
                                 0};
            put(one);
        } else {
            // A length of 0 marks bytes that are not valid UTF-8. Each gives one question mark and
            // the loop moves on by a single byte, so malformed text cannot stall it.
            const char* ascii = length ? ascii_form(code_point(p, length)) : nullptr;
            put(ascii ? ascii : "?");
        }
        p += length ? length : 1;
        left -= length ? length : 1;
    }
    out[n] = '\0';
    return n;
}

void host_osd_push(const char* text, int duration_ms)
{
    // Empty text is ignored and does not take down a toast that is showing.
    if (!text || !text[0])
        return;
    // There is no queue: a new toast replaces the current one and starts its own time.
    copy_text(s_msg, text);
    s_expire_ms = host_ticks_ms() + static_cast<u32>(duration_ms > 0 ? duration_ms : kDefaultMs);
    s_active = true;
    // A visible toast already asks for frames by itself, and its expiry sets the flag again.
    s_needs_clear = false;
    s_img_dirty = false;
}

void host_osd_set_status(const char* text)
{
    // A status has no expiry; it stays until other text replaces it or null or empty text removes
    // it.
    if (text && text[0]) {
        copy_text(s_status_msg, text);
        s_status_active = true;
        s_needs_clear = false;
    } else {
        if (s_status_active)
            s_needs_clear = true;
        s_status_msg[0] = 0;
        s_status_active = false;
    }
    s_status_dirty = false;
}

int host_osd_set_diagnostics(const char* line1, const char* line2)
{
    char l1[64], l2[64];
    copy_text(l1, line1);
    copy_text(l2, line2);
    // The folded texts are compared, so a caller may pass the same lines every frame without
    // causing a new composition. The result is 1 only if the lines changed and there is text to
    // show; clearing them also gives 0.
    if (std::strcmp(l1, s_diagnostic_msg[0]) == 0 && std::strcmp(l2, s_diagnostic_msg[1]) == 0)
        return 0;
    const bool was_shown = s_diagnostic_active != 0;
    std::memcpy(s_diagnostic_msg[0], l1, sizeof l1);
    std::memcpy(s_diagnostic_msg[1], l2, sizeof l2);
    s_diagnostic_active = (l1[0] || l2[0]) ? 1 : 0;
    if (was_shown && !s_diagnostic_active)
        s_needs_clear = true;
    s_diagnostic_dirty = false;
    return s_diagnostic_active;
}

void host_osd_show_volume(int percent, int duration_ms)
{
    s_vol_pct = clamp_pct(percent);
    s_vol_expire_ms = host_ticks_ms() + static_cast<u32>(duration_ms > 0 ? duration_ms : kDefaultMs);
    s_vol_active = true;
    s_needs_clear = false;
    s_vol_dirty = false;
}

void host_osd_reset_session()
{
    // Taken before the state is cleared, as it decides whether a frame is needed to erase the old
    // display. The volume setting itself survives the reset.
    const bool shown = text_shown() || s_vol_active;
    s_msg[0] = s_status_msg[0] = s_diagnostic_msg[0][0] = s_diagnostic_msg[1][0] = 0;
    s_active = s_status_active = s_vol_active = false;
    s_diagnostic_active = 0;
    s_img_dirty = s_status_dirty = s_diagnostic_dirty = s_vol_dirty = false;
    s_needs_clear = s_needs_clear || shown;
}

i32 host_volume_get() { return s_volume; }
void host_volume_set(i32 percent) { s_volume = clamp_pct(percent); }

i32 host_volume_adjust(i32 delta)
{
    // From 95, a step of 10 ends at 100. The bar is shown even when the limit keeps the value
    // unchanged.
    s_volume = clamp_pct(s_volume + delta);
    host_osd_show_volume(s_volume, kDefaultMs);
    return s_volume;
}

int host_osd_needs_present()
{
    if (psx_rewind_needs_present() || psx_savestate_menu_needs_present() || psx_runtime_menu_is_open())
        return 1;
    const bool volume_was_live = s_vol_active;
    expire(host_ticks_ms());
    if (text_shown() || s_vol_active)
        return 1;
    if (volume_was_live)
        return 1;
    // With nothing left to show, this asks for the frame that removes the last image from the
    // screen.
    return s_needs_clear ? 1 : 0;
}

int host_osd_image(const u32** pixels, int* width, int* height)
{
    expire(host_ticks_ms());
    if (!text_shown())
        return host_osd_image_out(nullptr, 0, 0, pixels, width, height);
    // One stale source is enough; otherwise the image from the previous call is handed out again.
    if (!s_img_dirty || !s_status_dirty || !s_diagnostic_dirty)
        compose_text();
    return host_osd_image_out(s_img, s_img_w, s_img_h, pixels, width, height);
}

int host_osd_volume_image(const u32** pixels, int* width, int* height)
{
    expire(host_ticks_ms());
    if (!s_vol_active)
        return host_osd_image_out(nullptr, 0, 0, pixels, width, height);
    if (!s_vol_dirty)
        compose_volume();
    return host_osd_image_out(s_vol_img, HOST_OSD_VOLUME_W, HOST_OSD_VOLUME_H, pixels, width, height);
}

int host_osd_image_out(const u32* image, int w, int h, const u32** pixels, int* width, int* height)
{
    // Each output may be null. Without an image the size is reported as 0 x 0, so callers do not
    // see the dimensions of an old one.
    if (pixels)
        *pixels = image;
    if (width)
        *width = image ? w : 0;
    if (height)
        *height = image ? h : 0;
    return image ? 1 : 0;
}

void host_osd_present_done()
{
    // While text or the volume bar is still up the flag is kept, and the frame that clears it is
    // one presented after both are gone.
    if (!text_shown() && !s_vol_active)
        s_needs_clear = false;
}

void host_osd_register_host_actions()
{
    PsxHostActions a = psx_host_actions();
    a.toast = host_osd_push;
    psx_host_actions_set(&a);
}

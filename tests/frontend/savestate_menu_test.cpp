/*
 * Tests the save-state menu by reading the pixels of the panel it composes and by submitting
 * requests as the menu keys would. A test sets the menu state, fetches the 640 by 480 image
 * through panel() and looks for text or colours at fixed places. Time comes from a fake clock that
 * the tests move by hand, so toasts and the input guard run without waiting. Menu, guard, toast
 * and host table are global to the process, so the fixture resets the first three and the host
 * table test puts back what it replaced.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "frontend/input/host_actions.h"
#include "frontend/input/hotkeys.h"
#include "frontend/menus/host_osd.h"
#include "frontend/pump/host_ticks.h"
#include "frontend/pump/pause_loops.h"
#include "frontend/states/rewind.h"
#include "frontend/states/savestate.h"
#include "frontend/states/savestate_menu.h"
#include "osd_font/osd_font.h"
#include "platform/atomic_file.h"
#include "psx_memory_map.h"
#include "sdl_test_env.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

constexpr u32 kAccent = 0xFFFFD24D, kPage = 0xFF7F8796, kEmptyText = 0xFF707887, kBand = 0xFF171B25;

// Carries on from test to test and is only ever moved forward, so a time stored by an earlier test
// is not in the future by accident.
u32 s_now = 100000;
u32 fake_ticks() { return s_now; }

const u32* panel()
{
    const u32* px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    return px;
}

// Whether `text` is drawn at (x, y) in `colour`: every glyph pixel in the colour, no other pixel in it.
bool text_at(const u32* px, int x, int y, const char* text, u32 colour)
{
    // Character i starts at x + 8 * i, and bit 0x80 of a glyph row is its leftmost pixel. Checking
    // unlit pixels too means that a filled box in the text colour does not pass as text.
    for (int i = 0; text[i]; i++) {
        const u8* g = osd_font_glyph(text[i]);
        for (int r = 0; r < 8; r++)
            for (int b = 0; b < 8; b++) {
                const bool lit = (g[r] & (0x80 >> b)) != 0;
                if ((px[(y + r) * 640 + x + 8 * i + b] == colour) != lit)
                    return false;
            }
    }
    return true;
}

std::string toast_width()
{
    const u32* px;
    int w, h;
    return host_osd_image(&px, &w, &h) ? std::to_string(w) : "none";
}
// A toast is 16 pixels a character plus 8, so the 15 characters of "Slot 5 is empty" give 248.
// Comparing widths tells messages apart by length, not by wording.
std::string width_of(const char* text) { return std::to_string(std::strlen(text) * 16 + 8); }

// A slot's thumbnail of one colour, the picture of the slot image `image`.
void write_thumb(const TempDir& dir, int slot, u32 colour, const std::string& image)
{
    // The layout is a tag, width and height in 12 bytes, then 128 * 96 pixels of four bytes, and
    // at SAVESTATE_THUMB_BYTES a second tag with the SHA-256 of the slot image. The hash ties the
    // picture to one saved state, so `image` must equal what is written to the slot.
    std::vector<u8> file(SAVESTATE_THUMB_FILE_BYTES);
    std::memcpy(file.data(), "PSTH", 4);
    psx_store_le32(file.data() + 4, 128);
    psx_store_le32(file.data() + 8, 96);
    for (int i = 0; i < 128 * 96; i++)
        psx_store_le32(file.data() + 12 + 4 * i, colour);
    std::memcpy(file.data() + SAVESTATE_THUMB_BYTES, "PSTS", 4);
    psx_sha256_compute(image.data(), image.size(), file.data() + SAVESTATE_THUMB_BYTES + 4);
    char name[64];
    std::snprintf(name, sizeof name, "states/state_80010000_slot%02d.thumb", slot);
    ASSERT_TRUE(psx::atomic_write_file(dir.file(name), file.data(), file.size()));
}

class SaveStateMenu : public testing::Test {
protected:
    void SetUp() override
    {
        // The fake clock goes in first, so that whatever the calls below time already runs on it.
        host_ticks_set_source(fake_ticks);
        savestate_set_title_blocked(0);
        savestate_set_content_scope(nullptr);
        savestate_set_disc_scope(0);
        savestate_configure(dir.file("states").c_str(), 1, 0x80010000, nullptr, 0);
        psx_savestate_menu_set_state(1, 0);
        // The panel is kept until a change is announced. Without this it could still show the
        // slots of an earlier test's directory.
        psx_savestate_menu_note_slots_changed();
    }
    void TearDown() override
    {
        psx_savestate_menu_set_state(0, 0);
        savestate_menu_open = false;
        savestate_menu_slot = 0;
        savestate_set_title_blocked(1);  // drops anything a test left pending
        savestate_set_title_blocked(0);
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        // A toast a test raised ends on the test's clock, not on the one the next test presents by.
        s_now += 1000000;
        // With the clock moved far ahead, asking for a present lets the toast expire, and the
        // second call acknowledges that last frame. The real clock returns only after this.
        host_osd_needs_present();
        host_osd_present_done();
        host_ticks_set_source(nullptr);
    }
    TempDir dir;
};

TEST_F(SaveStateMenu, ThreeCardsAroundTheSelectedSlotWithTheirPageText)
{
    // The window starts one slot before the selection and is held within the 12 slots. Index 5
    // shows slots 05 to 07 with the middle card selected, while index 11 cannot go past 10 to 12
    // and selects the last card.
    struct Case {
        int selected;
        const char* page;
        int selected_card;
    } cases[] = {
        {0, "01-03 / 12", 0}, {1, "01-03 / 12", 1}, {5, "05-07 / 12", 1}, {10, "10-12 / 12", 1}, {11, "10-12 / 12", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        psx_savestate_menu_set_state(1, c.selected);
        const u32* px = panel();
        EXPECT_TRUE(text_at(px, 24, 42, c.page, kPage));
        for (int k = 0; k < 3; k++) {
            // Cards are 114 pixels apart, so their tops are at rows 58, 172 and 286.
            const int y = 58 + 114 * k;
            EXPECT_EQ(px[y * 640 + 28] == kAccent, k == c.selected_card) << "card " << k;
            EXPECT_EQ(text_at(px, 524, y + 82, "SELECT", kAccent), k == c.selected_card);
        }
        char slot_label[24];
        std::snprintf(slot_label, sizeof slot_label, "SLOT %02d", c.selected + 1);
        EXPECT_TRUE(text_at(px, 46, 58 + 114 * c.selected_card + 18, slot_label, kAccent));
    }
    char label[32], want[48], caps[48];
    host_keymap_label(6, label, sizeof label);
    // The label depends on the key bound to the menu action, so it is read from the keymap, with
    // F7 used when that gives no name.
    std::snprintf(want, sizeof want, "%s MENU", label[0] ? label : "F7");
    menu_text_caps(want, caps, sizeof caps);
    EXPECT_TRUE(text_at(panel(), 432, 18, caps, 0xFFB8BDC8)) << "the menu key's label: " << caps;
}

TEST_F(SaveStateMenu, SlotsOutsideTheRangeAreClamped)
{
    // Slot indexes run from 0 to 11: 15 is shown as SLOT 12 and -3 as SLOT 01.
    psx_savestate_menu_set_state(1, 15);
    EXPECT_TRUE(text_at(panel(), 24, 42, "10-12 / 12", kPage));
    EXPECT_TRUE(text_at(panel(), 46, 58 + 2 * 114 + 18, "SLOT 12", kAccent));
    psx_savestate_menu_set_state(1, -3);
    EXPECT_TRUE(text_at(panel(), 46, 58 + 18, "SLOT 01", kAccent));
    psx_savestate_menu_set_state(0, 4);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
    // With the menu closed the call returns 0 and accepts null outputs.
    EXPECT_EQ(psx_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 0);
}

TEST_F(SaveStateMenu, EmptySlotsSayNewAndSavedOnesShowTheirThumbnailAndDate)
{
    const u32* px = panel();
    EXPECT_TRUE(text_at(px, 197, 58 + 46, "NEW", kEmptyText));
    EXPECT_TRUE(text_at(px, 306, 58 + 42, "NEW SLOT", 0xFFFFFFFF));
    EXPECT_TRUE(text_at(px, 306, 58 + 114 + 42, "NEW SLOT", 0xFFB2B8C2));

    // The colour has a zero alpha byte, while the panel is expected to show 0xFF123456, so the
    // menu has to make the pixels opaque itself.
    write_thumb(dir, 1, 0x00123456, "image");
    ASSERT_EQ(savestate_write_slot(1, "image", 5), 1);
    EXPECT_FALSE(panel()[(58 + 114 + 3 + 10) * 640 + 146 + 10] == 0xFF123456u)
        << "the panel is composed again only after a change";
    psx_savestate_menu_note_slots_changed();
    px = panel();
    EXPECT_EQ(px[(58 + 114 + 3) * 640 + 146], 0xFF123456u) << "opaque thumbnail at the card's picture";
    // This is the opposite corner, 135 pixels right and 101 down, so the 128 by 96 thumbnail is
    // drawn enlarged to 136 by 102.
    EXPECT_EQ(px[(58 + 114 + 3 + 101) * 640 + 146 + 135], 0xFF123456u);
    int64_t mtime = 0;
    // The expected date comes from the slot's own modification time in local time, so the test
    // does not depend on when or in which time zone it runs.
    ASSERT_EQ(savestate_slot_mtime(1, &mtime), 1);
    const std::time_t t = static_cast<std::time_t>(mtime);
    std::tm local{};
    localtime_r(&t, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
    EXPECT_TRUE(text_at(px, 306, 58 + 114 + 42, date, 0xFFB2B8C2)) << date;
}

TEST_F(SaveStateMenu, TheFooterShowsTheFourButtons)
{
    const u32* px = panel();
    EXPECT_EQ(px[433 * 640 + 328 + 9], kBand) << "the circle is a ring";
    EXPECT_EQ(px[433 * 640 + 328 + 9 + 7], 0xFFFF6B6Bu);
    EXPECT_EQ(px[433 * 640 + 32 + 9], 0xFFD7DCE6u) << "the D-pad's centre";
    EXPECT_EQ(px[427 * 640 + 230 + 3], 0xFFFF7EB6u) << "the square's corner";
    EXPECT_EQ(px[427 * 640 + 132 + 3], 0xFF5FA8FFu) << "the cross's first stroke";
    EXPECT_TRUE(text_at(px, 156, 428, "LOAD", 0xFFE2E5EB));
    EXPECT_TRUE(text_at(px, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", 0xFFB8BDC8));
}

TEST_F(SaveStateMenu, TextIsDrawnInCapitals)
{
    char out[16];
    menu_text_caps("alt+[f7]", out, sizeof out);
    // Square brackets come out as question marks while the plus sign is kept.
    EXPECT_STREQ(out, "ALT+?F7?");
    menu_text_caps("abcdefghijklmnopqrstuvwxyz", out, 8);
    // A buffer of 8 keeps seven letters and the terminating zero.
    EXPECT_STREQ(out, "ABCDEFG");
}

TEST_F(SaveStateMenu, ConfirmingAnEmptySlotOnlySaysSo)
{
    savestate_menu_open = true;
    // Slots count from 0 in the code and from 1 on screen, so index 4 is announced as slot 5. An
    // argument of 0 to the submit call means load, and 1 means save.
    savestate_menu_slot = 4;
    savestate_menu_submit(0);
    EXPECT_EQ(toast_width(), width_of("Slot 5 is empty"));
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_TRUE(savestate_menu_open) << "the menu stays open";
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);

    // A blocked title refuses the request whatever the slot holds, so even a save, which an empty
    // slot would accept, leaves nothing pending.
    savestate_set_title_blocked(1);
    savestate_menu_submit(1);
    EXPECT_EQ(toast_width(), width_of("Save states are unavailable in this game mode"));
    EXPECT_EQ(savestate_pending(), 0);
}

TEST_F(SaveStateMenu, AnAcceptedRequestClosesTheMenu)
{
    savestate_menu_open = true;
    savestate_menu_slot = 3;
    psx_savestate_menu_set_state(1, 3);
    savestate_menu_submit(1);
    EXPECT_EQ(savestate_pending(), 1);
    EXPECT_FALSE(savestate_menu_open);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
}

TEST_F(SaveStateMenu, AMenuLoadHoldsInputBackUntilTheConfirmingKeyIsReleased)
{
    if (!sdl_test_start())
        GTEST_SKIP() << "SDL cannot start";
    // The slot needs an image, because loading an empty one just raises a toast and never starts
    // the guard.
    ASSERT_EQ(savestate_write_slot(2, "image", 5), 1);
    savestate_menu_slot = 2;

    // The guard lasts at least 90 ms and at most 700 ms after the confirmation, and between those
    // it ends with the key's release. Releasing at 50 therefore ends it at 90, releasing at 300
    // ends it at 300, and a key that stays down ends it at 700.
    struct Case {
        u32 release_at;  // ms after the confirm; 0 never
        u32 guard_ends;
    } cases[] = {{50, 90}, {300, 300}, {0, 700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release_at);
        sdl_test_key(SDL_SCANCODE_RETURN, true);
        sdl_test_drain();
        const u32 start = s_now;
        savestate_menu_submit(0);
        ASSERT_EQ(savestate_pending(), 1);
        // Blocking and unblocking the title drops the pending load but leaves the guard running,
        // so the guard can be timed without a load taking place.
        savestate_set_title_blocked(1);
        savestate_set_title_blocked(0);
        u32 ended = 0;
        // Running to 800 ms passes the 700 ms limit, so a guard that never ended would leave
        // `ended` at 0 and fail the comparison.
        for (u32 t = 0; t <= 800 && !ended; t += 10) {
            s_now = start + t;
            if (c.release_at && t == c.release_at) {
                sdl_test_key(SDL_SCANCODE_RETURN, false);
                sdl_test_drain();
            }
            if (!savestate_input_guard_active())
                ended = t;
        }
        EXPECT_EQ(ended, c.guard_ends);
        EXPECT_FALSE(savestate_input_guard_active());
        // In the last case the key is still down here and would otherwise stay held for later
        // tests.
        sdl_test_key(SDL_SCANCODE_RETURN, false);
        sdl_test_drain();
    }
}

TEST_F(SaveStateMenu, TheRewindStripIsSteeredFromTheKeyboard)
{
    if (!sdl_test_start())
        GTEST_SKIP() << "SDL cannot start";
    psx_rewind_set_enabled(1);
    testing::internal::CaptureStderr();
    const int configured = psx_rewind_configure(1, 2);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(configured, 1);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    rewind_poll_nav(10);  // nothing held
    EXPECT_EQ(psx_rewind_is_open(), 1);
    for (SDL_Scancode cancel : {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_BACKSPACE}) {
        // The first cancel key has closed the strip, so it is opened again before the second key
        // is tried.
        if (!psx_rewind_is_open()) {
            ASSERT_EQ(psx_rewind_toggle(), 1);
            rewind_poll_nav(15);
        }
        sdl_test_key(cancel, true);
        sdl_test_drain();
        rewind_poll_nav(20);
        EXPECT_EQ(psx_rewind_is_open(), 0) << SDL_GetScancodeName(cancel) << " closes the strip";
        sdl_test_key(cancel, false);
        sdl_test_drain();
    }
    psx_rewind_shutdown();
}

TEST_F(SaveStateMenu, HotkeysReachTheMenuRewindAndToastsThroughTheHostTable)
{
    // A copy of the whole table, put back at the end, because the registrations below replace
    // entries shared by the process.
    const PsxHostActions before = psx_host_actions();
    host_osd_register_host_actions();
    savestate_register_host_actions();
    host_action_toast("Hotkey toast", 1000);
    EXPECT_EQ(toast_width(), width_of("Hotkey toast"));
    EXPECT_EQ(host_action_savestate_menu_is_open(), 0);
    psx_host_actions().savestate_menu_set_open(1, 0);
    EXPECT_EQ(host_action_savestate_menu_is_open(), 1);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1) << "the panel opens with the menu";
    psx_host_actions().savestate_menu_set_open(0, 0);
    EXPECT_EQ(host_action_rewind_is_open(), 0);
    // The current time lies before the minimum, so the guard is active without a key being held.
    g_savestate_input_guard_max_until = s_now + 700;
    g_savestate_input_guard_min_until = s_now + 90;
    EXPECT_TRUE(host_action_input_guard_active());
    psx_host_actions_set(&before);
}

}  // namespace KV_TEST_FILE

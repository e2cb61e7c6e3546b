/*
 * Supplies the items, callbacks and texts of a small menu whose navigation and drawing are left to
 * the runtime UI model. The model is built only for two or more discs, so a null s_ui means there
 * is no menu to open. Input goes to the model, whose callbacks come back to the select, insert and
 * close functions here. Picking a disc only changes s_disc; the drive is touched when the insert
 * item is activated.
 */
#include "frontend/menus/game_menu.h"

#include <cstdio>
#include <cstring>

#include "frontend/input/host_actions.h"
#include "frontend/menus/disc_tray.h"
#include "frontend/states/savestate_menu.h"
#include "launcher/runtime_ui.h"
#include "netplay/netplay.h"

namespace {

constexpr int kImageW = 640, kImageH = 480;

TrenloRuntimeUi* s_ui = nullptr;
// The disc picked in the menu, which need not be the mounted one. It is 0 until the menu is first
// opened.
i32 s_disc = 0;
char s_mounted[64] = "";
char s_status[128] = "";
i32 s_fallback_enabled = 1;
// Handed out by pointer and redrawn by each overlay call, so a caller must use the pixels before
// asking again.
u32 s_image[kImageW * kImageH];

// The ids carry meaning: activate looks for media.insert, and enabled treats everything that
// starts with media. as a disc action. The first item's upper limit of 1 is replaced with the disc
// count at initialisation.
TrenloRuntimeUiItem s_items[3] = {
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.", TRENLO_UI_KIND_NUMBER,
     1, 1, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.",
     TRENLO_UI_KIND_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"system.resume", "Game", "Resume", "Return to your game without changing discs.", TRENLO_UI_KIND_ACTION, 0, 0, 0,
     nullptr, 0, nullptr},
};

int get_value(void*, const TrenloRuntimeUiItem*, i32* out)
{
    *out = s_disc;
    return 1;
}

int set_value(void*, const TrenloRuntimeUiItem*, i32 value) { return psx_runtime_menu_select_disc(value); }

// A failed insert reports why through the status line, which the menu then leaves alone.
int activate(void*, const TrenloRuntimeUiItem* item)
{
    if (std::strcmp(item->id, "media.insert") == 0)
        return psx_runtime_menu_insert();
    psx_runtime_menu_close();
    return 1;
}

int enabled(void*, const TrenloRuntimeUiItem* item)
{
    // Resume stays available whatever the session; the two disc items need a roster and no
    // netplay.
    if (std::strncmp(item->id, "media.", 6) != 0)
        return 1;
    return psx_disc_tray_disc_count() >= 2 && !psx_netplay_active();
}

int open_game_menu() { return psx_runtime_menu_open(); }

}  // namespace

void psx_runtime_menu_init()
{
    trenlo_runtime_ui_destroy(s_ui);
    // Cleared before the disc count is tested, so going from a multi-disc game to a single-disc
    // one leaves no stale model behind.
    s_ui = nullptr;
    s_disc = 0;
    s_fallback_enabled = 1;
    const u32 count = psx_disc_tray_disc_count();
    if (count < 2)
        return;
    s_items[0].max = static_cast<i32>(count);
    TrenloRuntimeUiDesc desc{};
    desc.title = "Game menu";
    // The subtitle buffer is filled in when the menu opens, as the mounted disc can change between
    // openings.
    desc.subtitle = s_mounted;
    desc.items = s_items;
    desc.item_count = 3;
    desc.theme_name = "psx";
    desc.select_hint = "Enter / Cross";
    desc.back_hint = "Esc / Circle";
    desc.get_value = get_value;
    desc.set_value = set_value;
    desc.activate = activate;
    desc.is_enabled = enabled;
    s_ui = trenlo_runtime_ui_create(&desc);
}

int psx_runtime_menu_open()
{
    // Netplay blocks opening altogether, while the checks in enabled and in the select function
    // cover a session that begins with the menu already up.
    if (!s_ui || !s_fallback_enabled || psx_netplay_active())
        return 0;
    const u32 mounted = psx_disc_tray_mounted_disc();
    if (mounted == 0) {
        std::snprintf(s_mounted, sizeof s_mounted, "No disc inserted");
        // Start at disc 1, because 0 lies outside the range of the number item.
        s_disc = 1;
    } else {
        std::snprintf(s_mounted, sizeof s_mounted, "Mounted: Disc %u", mounted);
        s_disc = static_cast<i32>(mounted);
    }
    // A failure message from the previous opening must not show up again.
    s_status[0] = '\0';
    // Straight onto the disc page: changing discs is what the menu is opened for.
    trenlo_runtime_ui_open_section(s_ui, "Disc");
    trenlo_runtime_ui_set_status(s_ui, nullptr);
    return 1;
}

void psx_runtime_menu_close() { trenlo_runtime_ui_close(s_ui); }

int psx_runtime_menu_is_open() { return trenlo_runtime_ui_is_open(s_ui); }

void psx_runtime_menu_input(int event, int argument)
{
    if (event >= 0 && event <= 6)
        trenlo_runtime_ui_handle_input(s_ui, event, 1, argument);
}

int psx_runtime_menu_select_disc(int disc)
{
    // A refused number leaves the earlier choice in place.
    if (!psx_runtime_menu_is_open() || disc < 1 || disc > static_cast<int>(psx_disc_tray_disc_count()) ||
        psx_netplay_active())
        return 0;
    s_disc = disc;
    return 1;
}

int psx_runtime_menu_selected_disc() { return s_disc; }

int psx_runtime_menu_insert()
{
    if (!psx_runtime_menu_is_open())
        return 0;
    // Opening and selecting both keep s_disc at 1 or more, so this asks for a swap and not for the
    // reinsert that disc 0 stands for.
    const int result = psx_disc_tray_cycle(s_disc, DISC_TRAY_ORIGIN_MENU);
    if (result == DISC_TRAY_OK) {
        psx_runtime_menu_close();
        return 1;
    }
    if (psx_disc_tray_mounted_disc() == 0)
        std::snprintf(s_mounted, sizeof s_mounted, "No disc inserted");
    // Only a disc that could not be opened has its own text; the other refusals share the second
    // one. The menu stays open so that the player can read it and choose again.
    std::snprintf(s_status, sizeof s_status, "%s",
                  result == DISC_TRAY_OPEN_FAILED ? "Could not open that disc. Check its image files and try again."
                                                  : "Disc changes are unavailable in this game mode.");
    trenlo_runtime_ui_set_status(s_ui, s_status);
    return 0;
}

TrenloRuntimeUi* psx_runtime_menu_model() { return s_ui; }

void psx_runtime_menu_set_fallback_enabled(int on)
{
    // Turning the fallback on only permits opening; turning it off also closes a menu that is
    // showing.
    s_fallback_enabled = on ? 1 : 0;
    if (!on)
        psx_runtime_menu_close();
}

const char* psx_runtime_menu_subtitle() { return s_mounted; }
const char* psx_runtime_menu_status() { return s_status; }

int psx_runtime_menu_overlay_image(const u32** pixels, int* width, int* height)
{
    if (!psx_runtime_menu_is_open())
        return 0;
    // The image is filled with an opaque colour first, so nothing of the previous frame remains
    // where the model draws nothing. The last argument below is the row length in bytes, 640 * 4 =
    // 2560.
    for (u32& p : s_image)
        p = 0xFF10151C;
    trenlo_runtime_ui_render_argb8888(s_ui, s_image, kImageW, kImageH, kImageW * 4);
    *pixels = s_image;
    *width = kImageW;
    *height = kImageH;
    return 1;
}

int psx_host_menu_overlay_image(const u32** pixels, int* width, int* height)
{
    // The game menu takes precedence, so a save-state menu that is open at the same time is hidden
    // until it closes.
    if (psx_runtime_menu_is_open())
        return psx_runtime_menu_overlay_image(pixels, width, height);
    return psx_savestate_menu_overlay_image(pixels, width, height);
}

void game_menu_register_host_actions()
{
    // The hotkey can be registered for any game, since opening returns 0 when no model was built.
    PsxHostActions a = psx_host_actions();
    a.open_game_menu = open_game_menu;
    psx_host_actions_set(&a);
}

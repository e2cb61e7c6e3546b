/*
 * Checks how a set of bits and a few limits in a description become a finished menu. Each test
 * fills a TrenloRuntimeUiStandardDesc, creates the menu and reads the item records, page names and
 * confirm texts straight from the menu's fields. The helpers ids, pages and find turn those fields
 * into values that are easy to compare. The last test goes on to press keys and counts the calls
 * that reach the host through its user pointer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/runtime_ui_standard.h"

namespace KV_TEST_FILE {

std::vector<std::string> ids(const TrenloRuntimeUi* ui)
{
    std::vector<std::string> out;
    for (u64 i = 0; i < ui->desc.item_count; i++)
        out.push_back(ui->desc.items[i].id);
    return out;
}

// Copies the names into strings, so the result can be compared as a whole, order included.
std::vector<std::string> pages(const TrenloRuntimeUi* ui)
{
    return std::vector<std::string>(ui->page_names, ui->page_names + ui->page_count);
}

// The pointer leads into the menu's own item array, so it must not be used after that menu is
// destroyed. Gives null when no item has the id.
const TrenloRuntimeUiItem* find(const TrenloRuntimeUi* ui, const char* id)
{
    for (u64 i = 0; i < ui->desc.item_count; i++)
        if (std::strcmp(ui->desc.items[i].id, id) == 0)
            return &ui->desc.items[i];
    return nullptr;
}

// Reached through the description's user pointer, because the callback is a lambda without
// captures.
struct Counter {
    int runs = 0;
};

}  // namespace KV_TEST_FILE

using namespace KV_TEST_FILE;

TEST(RuntimeUiStandard, ChosenItemsComeInMenuOrderThenTheExtras)
{
    TrenloRuntimeUiItem extras[] = {
        {"x.one", "Graphics", "One", nullptr, TRENLO_UI_KIND_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"x.two", "Disc", "Two", nullptr, TRENLO_UI_KIND_ACTION, 0, 0, 0, nullptr, 0, nullptr},
        {"x.three", "Disc", "Three", nullptr, TRENLO_UI_KIND_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    };
    TrenloRuntimeUiStandardDesc d{};
    d.base.title = "Settings";
    // The bits are a set, so the order they are named in has no effect: pause in menu is named
    // last here but comes out between resume and return to launcher.
    d.standard_items = TRENLO_UI_STD_FULLSCREEN | TRENLO_UI_STD_RESUME | TRENLO_UI_STD_RETURN_TO_LAUNCHER |
                       TRENLO_UI_STD_QUIT | TRENLO_UI_STD_PAUSE_IN_MENU;
    d.extra_items = extras;
    d.extra_count = 3;
    TrenloRuntimeUi* ui = trenlo_runtime_ui_create_standard(&d);
    ASSERT_NE(ui, nullptr);
    extras[0].id = "changed";  // the records were copied
    EXPECT_EQ(ids(ui),
              (std::vector<std::string>{"display.fullscreen", "system.resume", "system.pause_in_menu",
                                        "system.return_to_launcher", "system.quit", "x.one", "x.two", "x.three"}));
    // Pages are listed in the order their first item appears. The two extras on "Disc" share one
    // page.
    EXPECT_EQ(pages(ui), (std::vector<std::string>{"Display", "System", "Graphics", "Disc"}));
    const TrenloRuntimeUiItem* full = find(ui, "display.fullscreen");
    ASSERT_EQ(full->choice_count, 3u);
    EXPECT_STREQ(full->choices[2], "Exclusive");
    // confirm_texts runs parallel to the items: index 3 is return to launcher, 4 is quit, and 1 is
    // resume, which has no prompt.
    EXPECT_STREQ(ui->confirm_texts[3], "Press again for the launcher");
    EXPECT_STREQ(ui->confirm_texts[4], "Press again to quit");
    EXPECT_EQ(ui->confirm_texts[1], nullptr);
    trenlo_runtime_ui_destroy(ui);
}

TEST(RuntimeUiStandard, RangesAndViewModesFollowTheDescription)
{
    TrenloRuntimeUiStandardDesc d{};
    d.standard_items = TRENLO_UI_STD_VIEW_MODE | TRENLO_UI_STD_WINDOW_SCALE | TRENLO_UI_STD_STATE_SLOT |
                       TRENLO_UI_STD_RESOLUTION_SCALE;
    // Zero and negative limits are replaced by defaults, 8 for the window scale and 10 for the
    // state slots. The resolution scale of 4 is kept as given.
    d.max_window_scale = 0;
    d.state_slots = -3;
    d.max_resolution_scale = 4;
    TrenloRuntimeUi* ui = trenlo_runtime_ui_create_standard(&d);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(find(ui, "display.window_scale")->max, 8);
    EXPECT_EQ(find(ui, "system.state_slot")->max, 10);
    EXPECT_EQ(find(ui, "graphics.resolution_scale")->max, 4);
    const TrenloRuntimeUiItem* view = find(ui, "display.view_mode");
    // With no view modes named, the native one is still offered.
    ASSERT_EQ(view->choice_count, 1u);
    EXPECT_STREQ(view->choices[0], "Native");
    EXPECT_EQ(view->choice_values[0], 0);
    trenlo_runtime_ui_destroy(ui);

    d.standard_items = TRENLO_UI_STD_VIEW_MODE;
    d.view_modes = TRENLO_UI_VIEW_ADAPTIVE;
    ui = trenlo_runtime_ui_create_standard(&d);
    ASSERT_NE(ui, nullptr);
    // The earlier view pointer went away with its menu, so the item is looked up again.
    view = find(ui, "display.view_mode");
    ASSERT_EQ(view->choice_count, 2u);
    EXPECT_STREQ(view->choices[1], "Adaptive");
    // The stored value is not the position in the list: Adaptive is the second choice here but has
    // value 2. It keeps that value below, where the fixed mode is put in front of it, so a saved
    // setting does not depend on which modes are offered.
    EXPECT_EQ(view->choice_values[1], 2);
    trenlo_runtime_ui_destroy(ui);

    d.view_modes = TRENLO_UI_VIEW_ADAPTIVE | TRENLO_UI_VIEW_FIXED_WIDE;
    d.fixed_label = "Wide";
    ui = trenlo_runtime_ui_create_standard(&d);
    view = find(ui, "display.view_mode");
    ASSERT_EQ(view->choice_count, 3u);
    EXPECT_STREQ(view->choices[1], "Wide");
    EXPECT_EQ(view->choice_values[2], 2);
    trenlo_runtime_ui_destroy(ui);
}

TEST(RuntimeUiStandard, TheBackdropBitAddsTwoItemsAndUnknownBitsNothing)
{
    TrenloRuntimeUiStandardDesc d{};
    d.standard_items = TRENLO_UI_STD_MENU_BACKDROP;
    TrenloRuntimeUi* ui = trenlo_runtime_ui_create_standard(&d);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->desc.item_count, 2u);
    EXPECT_STREQ(ui->desc.items[0].label, "Game dimming");
    EXPECT_STREQ(ui->desc.items[1].label, "Menu opacity");
    EXPECT_EQ(ui->desc.items[1].step, 10);
    trenlo_runtime_ui_destroy(ui);

    EXPECT_EQ(trenlo_runtime_ui_create_standard(nullptr), nullptr);
    // No bits and no extras leave nothing to show, which counts as a failure and not as an empty
    // menu.
    d.standard_items = 0;
    EXPECT_EQ(trenlo_runtime_ui_create_standard(&d), nullptr) << "nothing chosen";
    // Room for items but none written: the creation fails, and the sanitizer build sees every allocation freed.
    d.standard_items = ~0ull << 22;
    // The shift sets bits 22 to 63 and leaves the lower 22 clear, so the mask is not zero, yet no
    // item comes of it.
    EXPECT_EQ(trenlo_runtime_ui_create_standard(&d), nullptr);
}

TEST(RuntimeUiStandard, TheExitsNeedTwoPresses)
{
    Counter counter;
    TrenloRuntimeUiStandardDesc d{};
    // The counter is declared before the menu and outlives it, as the menu keeps this pointer for
    // its callbacks.
    d.base.user = &counter;
    d.base.activate = [](void* u, const TrenloRuntimeUiItem*) {
        static_cast<Counter*>(u)->runs++;
        return 1;
    };
    // The view mode is included so that the menu also has choice tables to free at the end. It
    // lies on another page and does not shift the rows of "System".
    d.standard_items =
        TRENLO_UI_STD_RESUME | TRENLO_UI_STD_RETURN_TO_LAUNCHER | TRENLO_UI_STD_QUIT | TRENLO_UI_STD_VIEW_MODE;
    TrenloRuntimeUi* ui = trenlo_runtime_ui_create_standard(&d);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(trenlo_runtime_ui_open_section(ui, "System"), 1);
    trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_CONFIRM, 1, 0);
    EXPECT_EQ(counter.runs, 1) << "resume runs at once";
    // Row 1 is return to launcher and row 2 is quit. Resume has already brought the count to 1, so
    // before each exit the count equals the row number: on row 2 it stays 2 after the first press
    // and becomes 3 after the second.
    for (int row = 1; row <= 2; row++) {
        ui->row = static_cast<u64>(row);
        trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_CONFIRM, 1, 0);
        EXPECT_EQ(counter.runs, row) << "the first press only asks";
        trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_CONFIRM, 1, 0);
        EXPECT_EQ(counter.runs, row + 1);
    }
    trenlo_runtime_ui_destroy(ui);  // frees the items, prompts and view-mode tables it owns
}

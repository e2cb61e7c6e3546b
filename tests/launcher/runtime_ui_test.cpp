#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "launcher/menu_provider.h"
#include "launcher/runtime_ui.h"

namespace {

// An owner with one number (1..3), one toggle and two actions, recording what the menu asked of it.
struct Owner {
    i32 number = 2, toggle = 0;
    int actions = 0, opened = 0, closed = 0;
    bool locked = false;  // the number cannot be changed now
};

const TrenloRuntimeUiItem k_items[] = {
    {"a.number", "First", "Number", "Pick one", TRENLO_UI_KIND_NUMBER, 1, 3, 1, nullptr, 0, nullptr},
    {"a.toggle", "First", "Switch", nullptr, TRENLO_UI_KIND_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"b.go", "Second", "Go", "Does it", TRENLO_UI_KIND_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"a.more", "First", "More", nullptr, TRENLO_UI_KIND_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

TrenloRuntimeUiDesc make_desc(Owner* o)
{
    TrenloRuntimeUiDesc d{};
    d.title = "Menu";
    d.subtitle = "Sub";
    d.items = k_items;
    d.item_count = 4;
    d.user = o;
    d.get_value = [](void* u, const TrenloRuntimeUiItem* item, i32* out) {
        auto* o = static_cast<Owner*>(u);
        *out = std::strcmp(item->id, "a.number") == 0 ? o->number : o->toggle;
        return 1;
    };
    d.set_value = [](void* u, const TrenloRuntimeUiItem* item, i32 value) {
        auto* o = static_cast<Owner*>(u);
        (std::strcmp(item->id, "a.number") == 0 ? o->number : o->toggle) = value;
        return 1;
    };
    d.action = [](void* u, const TrenloRuntimeUiItem*) { static_cast<Owner*>(u)->actions++; };
    d.enabled = [](void* u, const TrenloRuntimeUiItem* item) {
        return static_cast<Owner*>(u)->locked && std::strcmp(item->id, "a.number") == 0 ? 0 : 1;
    };
    d.open_changed = [](void* u, int open) {
        (open ? static_cast<Owner*>(u)->opened : static_cast<Owner*>(u)->closed)++;
    };
    return d;
}

}  // namespace

TEST(RuntimeUi, CreationNeedsADescriptionWithItems)
{
    Owner o;
    TrenloRuntimeUiDesc d = make_desc(&o);
    EXPECT_EQ(trenlo_runtime_ui_create(nullptr), nullptr);
    d.item_count = 0;
    EXPECT_EQ(trenlo_runtime_ui_create(&d), nullptr);
    d.item_count = 4;
    d.items = nullptr;
    EXPECT_EQ(trenlo_runtime_ui_create(&d), nullptr);
    EXPECT_EQ(trenlo_runtime_ui_is_open(nullptr), 0);
    trenlo_runtime_ui_destroy(nullptr);
    trenlo_runtime_ui_open(nullptr);
    trenlo_runtime_ui_close(nullptr);
}

TEST(RuntimeUi, InputSteersTheCursorValuesAndActions)
{
    Owner o;
    const TrenloRuntimeUiDesc d = make_desc(&o);
    TrenloRuntimeUi* ui = trenlo_runtime_ui_create(&d);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_CONFIRM, 1, 0), 0) << "closed: only toggle";
    EXPECT_EQ(trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_TOGGLE, 1, 0), 1);
    ASSERT_TRUE(trenlo_runtime_ui_is_open(ui));
    EXPECT_EQ(o.opened, 1);
    // Sections are kept in first-seen order with their items in table order: First = number, toggle, more.
    EXPECT_STREQ(trenlo_runtime_ui_current_item(ui)->id, "a.number");
    trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_RIGHT, 1, 0);
    trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(o.number, 3) << "clamped to the maximum";
    for (int i = 0; i < 4; i++)
        trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_LEFT, 1, 0);
    EXPECT_EQ(o.number, 1) << "clamped to the minimum";
    o.locked = true;
    trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(o.number, 1) << "a disabled item is not changed";
    trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_DOWN, 1, 0);
    trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_CONFIRM, 1, 0);
    EXPECT_EQ(o.toggle, 1);
    trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_DOWN, 1, 0);
    EXPECT_STREQ(trenlo_runtime_ui_current_item(ui)->id, "a.more");
    trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_DOWN, 1, 0);
    EXPECT_STREQ(trenlo_runtime_ui_current_item(ui)->id, "b.go") << "down past the last row enters the next section";
    EXPECT_EQ(trenlo_runtime_ui_section(ui), 1u);
    trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_CONFIRM, 1, 0);
    EXPECT_EQ(o.actions, 1);
    trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_UP, 1, 0);
    EXPECT_STREQ(trenlo_runtime_ui_current_item(ui)->id, "a.more");
    EXPECT_EQ(trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_CONFIRM, 0, 0), 0) << "a release does nothing";
    trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_BACK, 1, 0);
    EXPECT_FALSE(trenlo_runtime_ui_is_open(ui));
    EXPECT_EQ(o.closed, 1);
    trenlo_runtime_ui_open(ui);
    EXPECT_STREQ(trenlo_runtime_ui_current_item(ui)->id, "a.number") << "opens at its first page";
    trenlo_runtime_ui_destroy(ui);
    EXPECT_EQ(o.closed, 2) << "destroying an open menu tells the host it closed";
}

TEST(RuntimeUi, StatusAndDrawing)
{
    Owner o;
    const TrenloRuntimeUiDesc d = make_desc(&o);
    TrenloRuntimeUi* ui = trenlo_runtime_ui_create(&d);
    trenlo_runtime_ui_set_status(ui, "This status line is much longer than forty-seven characters");
    EXPECT_EQ(std::strlen(trenlo_runtime_ui_status(ui)), 47u);
    trenlo_runtime_ui_set_status(ui, "");
    EXPECT_STREQ(trenlo_runtime_ui_status(ui), "");

    std::vector<u32> px(320 * 240, 0x11111111u);
    trenlo_runtime_ui_render_argb8888(ui, px.data(), 320, 240, 320 * 4);
    EXPECT_EQ(px[120 * 320 + 160], 0x11111111u) << "a closed menu draws nothing";
    trenlo_runtime_ui_open(ui);
    trenlo_runtime_ui_render_argb8888(ui, px.data(), 320, 240, 320 * 4);
    EXPECT_EQ(px[0], 0x11111111u) << "the margin is left to the caller's backdrop";
    int lit = 0;
    for (u32 p : px)
        lit += (p != 0x11111111u && p != 0xFF1C2430u) ? 1 : 0;
    EXPECT_GT(lit, 200) << "text was drawn";
    trenlo_runtime_ui_destroy(ui);
}

TEST(RuntimeUi, TheStatusLineShowsForTheNext180DrawnFrames)
{
    Owner o;
    const TrenloRuntimeUiDesc d = make_desc(&o);
    TrenloRuntimeUi* ui = trenlo_runtime_ui_create(&d);
    trenlo_runtime_ui_open(ui);
    const auto draw = [ui] {
        std::vector<u32> px(320 * 240, 0u);
        trenlo_runtime_ui_render_argb8888(ui, px.data(), 320, 240, 320 * 4);
        return px;
    };
    const std::vector<u32> plain = draw();
    trenlo_runtime_ui_set_status(ui, "Disc 3 inserted");
    for (int frame = 1; frame <= 179; frame++)
        draw();
    EXPECT_NE(draw(), plain) << "the 180th frame still shows the status";
    EXPECT_EQ(draw(), plain) << "the 181st does not";
    EXPECT_STREQ(trenlo_runtime_ui_status(ui), "Disc 3 inserted") << "the text stays for the caller";
    trenlo_runtime_ui_set_status(ui, "Saved");
    EXPECT_NE(draw(), plain) << "a new status starts its time again";
    trenlo_runtime_ui_set_status(ui, nullptr);
    EXPECT_EQ(draw(), plain) << "clearing hides it at once";
    trenlo_runtime_ui_destroy(ui);
}

TEST(RuntimeUi, TheBuiltInProviderHasNoOperations)
{
    const PsxMenuProvider* p = trenlo_ui_psx_menu_provider();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->version, 1u);
    EXPECT_EQ(p->attach, nullptr);
    EXPECT_EQ(p->draw, nullptr);
}

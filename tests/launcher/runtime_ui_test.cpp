/*
 * Checks the menu's model without looking at pixels: navigation, folders, value changes, prompts,
 * status and text entry. A Menu joins a TrenloRuntimeUi to an Owner, whose callbacks hold the
 * values and count what the menu asks of it. Tests send events with press, then compare the rows,
 * the menu's fields and the owner's counters. Where a state is hard to reach by keys, such as a
 * prompt about to run out, they write the menu's fields directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/runtime_ui.h"

namespace KV_TEST_FILE {

// An owner of a few values, recording what the menu asked of it.
struct Owner {
    // The starting values are chosen for the step tests: range 95 is less than one step of 10 from
    // its maximum, and choice 30 is missing from the value table used there.
    i32 number = 2, toggle = 0, range = 95, choice = 30, plain = 3;
    // activate_result is what the activate callback returns; 0 plays an action that failed.
    int activations = 0, changes = 0, opened = 0, closed = 0, activate_result = 1;
    bool locked = false;           // "a.number" cannot be changed now
    bool all_off = false;          // every item is disabled
    const char* report = nullptr;  // what set_value writes into the status, as a later-applying setting does
    // Set by Menu once the menu exists; set_value needs it to report a status.
    TrenloRuntimeUi* ui = nullptr;
    std::string text = "Player";
    // When not empty, get_text returns this in place of text.
    std::string long_text;
};

// Ids without a value of their own share toggle. Most path and folder tests rely on this, as their
// items have ids that are not listed here.
i32* slot(Owner* o, const TrenloRuntimeUiItem* item)
{
    const std::string id = item->id;
    if (id == "a.number")
        return &o->number;
    if (id == "v.range")
        return &o->range;
    if (id == "v.choice")
        return &o->choice;
    if (id == "v.plain")
        return &o->plain;
    return &o->toggle;
}

// The callbacks are lambdas without captures, so they can be stored as plain function pointers and
// reach the owner only through the user pointer. The owner must therefore stay at the same address
// for as long as the menu lives.
TrenloRuntimeUiDesc make_desc(Owner* o, const TrenloRuntimeUiItem* items, u64 count)
{
    TrenloRuntimeUiDesc d{};
    d.title = "Menu";
    d.subtitle = "Sub";
    d.items = items;
    d.item_count = count;
    d.user = o;
    d.theme_name = "psx";
    d.get_value = [](void* u, const TrenloRuntimeUiItem* item, i32* out) {
        *out = *slot(static_cast<Owner*>(u), item);
        return 1;
    };
    d.set_value = [](void* u, const TrenloRuntimeUiItem* item, i32 value) {
        auto* o = static_cast<Owner*>(u);
        *slot(o, item) = value;
        // The report is made during the menu's own call of set_value, so the menu has to notice it
        // afterwards and leave out its "Saved".
        if (o->report)
            trenlo_runtime_ui_set_status(o->ui, o->report);
        return 1;
    };
    d.activate = [](void* u, const TrenloRuntimeUiItem*) {
        auto* o = static_cast<Owner*>(u);
        o->activations++;
        return o->activate_result;
    };
    d.is_enabled = [](void* u, const TrenloRuntimeUiItem* item) {
        auto* o = static_cast<Owner*>(u);
        if (o->all_off)
            return 0;
        // Only the one id is affected by locked; the other items stay enabled.
        return o->locked && std::strcmp(item->id, "a.number") == 0 ? 0 : 1;
    };
    d.on_changed = [](void* u) { static_cast<Owner*>(u)->changes++; };
    d.on_visibility = [](void* u, int open) {
        (open ? static_cast<Owner*>(u)->opened : static_cast<Owner*>(u)->closed)++;
    };
    d.get_text = [](void* u, const TrenloRuntimeUiItem*, char* buf, u64 cap) {
        auto* o = static_cast<Owner*>(u);
        const std::string& t = o->long_text.empty() ? o->text : o->long_text;
        // Writes the whole text into the buffer the menu hands over, as far as it goes, unterminated.
        std::memcpy(buf, t.data(), t.size() < cap ? t.size() : cap);
        if (t.size() < cap)
            buf[t.size()] = '\0';
        return 1;
    };
    d.set_text = [](void* u, const TrenloRuntimeUiItem*, const char* text) {
        static_cast<Owner*>(u)->text = text;
        return 1;
    };
    return d;
}

// The id also serves as the label, so the results of rows() can be read as ids. The strings are
// not copied: a section built at run time has to outlive the item.
TrenloRuntimeUiItem item(const char* id, const char* section, i32 kind, i32 min = 0, i32 max = 1, i32 step = 1)
{
    return TrenloRuntimeUiItem{id, section, id, nullptr, kind, min, max, step, nullptr, 0, nullptr};
}

// "More" comes after an item of "Second" on purpose: the rows of a page are gathered from the
// whole list, and the page order follows first appearance.
const TrenloRuntimeUiItem k_items[] = {
    {"a.number", "First", "Number", "Pick one", TRENLO_UI_KIND_NUMBER, 1, 3, 1, nullptr, 0, nullptr},
    {"a.toggle", "First", "Switch", nullptr, TRENLO_UI_KIND_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"b.go", "Second", "Go", "Does it", TRENLO_UI_KIND_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"a.more", "First", "More", nullptr, TRENLO_UI_KIND_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

struct Menu {
    Owner owner;
    TrenloRuntimeUi* ui = nullptr;
    Menu(const TrenloRuntimeUiItem* items, u64 count, u32 nav_flags = 0)
    {
        TrenloRuntimeUiDesc d = make_desc(&owner, items, count);
        d.nav_flags = nav_flags;
        ui = trenlo_runtime_ui_create(&d);
        // The owner can learn of the menu only after it is created, so set_value must not be asked
        // to report before this point.
        owner.ui = ui;
    }
    // Runs before the owner member is destroyed, so the visibility callback that an open menu
    // makes on its way out still finds a live owner. A null ui is accepted, which lets a test
    // destroy the menu early and clear the pointer.
    ~Menu() { trenlo_runtime_ui_destroy(ui); }
    // Sends a key going down; releases are sent by calling the input function directly.
    void press(int event, int repeat = 0) { trenlo_runtime_ui_handle_input(ui, event, 1, repeat); }
    // A leading "[" marks a row without an item, which is a page in the page list or a folder
    // inside a page.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (u64 r = 0; r < trenlo_runtime_ui_view_row_count(ui); r++) {
            TrenloRuntimeUiViewRow row;
            EXPECT_EQ(trenlo_runtime_ui_view_row(ui, r, &row), 1);
            out.push_back(std::string(row.item ? "" : "[") + row.label);
        }
        return out;
    }
};

}  // namespace KV_TEST_FILE

using namespace KV_TEST_FILE;

TEST(RuntimeUi, CreationNeedsADescriptionWithItems)
{
    Owner o;
    TrenloRuntimeUiDesc d = make_desc(&o, k_items, 4);
    EXPECT_EQ(trenlo_runtime_ui_create(nullptr), nullptr);
    d.item_count = 0;
    EXPECT_EQ(trenlo_runtime_ui_create(&d), nullptr);
    d.item_count = 4;
    d.items = nullptr;
    EXPECT_EQ(trenlo_runtime_ui_create(&d), nullptr);
    // From here on the calls get no menu at all. Each must return its empty answer: 0, null or an
    // empty string.
    EXPECT_EQ(trenlo_runtime_ui_is_open(nullptr), 0);
    trenlo_runtime_ui_destroy(nullptr);
    trenlo_runtime_ui_open(nullptr);
    trenlo_runtime_ui_close(nullptr);
    EXPECT_EQ(trenlo_runtime_ui_handle_input(nullptr, TRENLO_UI_INPUT_TOGGLE, 1, 0), 0);
    EXPECT_EQ(trenlo_runtime_ui_page_entry_count(nullptr), 0u);
    EXPECT_EQ(trenlo_runtime_ui_view_row(nullptr, 0, nullptr), 0);
    EXPECT_EQ(trenlo_runtime_ui_current_item(nullptr), nullptr);
    EXPECT_EQ(trenlo_runtime_ui_commit_text(nullptr, &k_items[0], "x"), 0);
    EXPECT_EQ(trenlo_runtime_ui_confirm(nullptr, &k_items[0], nullptr), 0);
    EXPECT_STREQ(trenlo_runtime_ui_status(nullptr), "");
}

TEST(RuntimeUi, InputSteersPagesRowsValuesAndActions)
{
    Menu m(k_items, 4);
    Owner& o = m.owner;
    TrenloRuntimeUi* ui = m.ui;
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_CONFIRM, 1, 0), 0) << "closed: only toggle";
    EXPECT_EQ(trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_TOGGLE, 1, 1), 0) << "a repeat does not open";
    EXPECT_EQ(trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_TOGGLE, 1, 0), 1);
    ASSERT_TRUE(trenlo_runtime_ui_is_open(ui));
    EXPECT_EQ(o.opened, 1);
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"[First", "[Second"})) << "pages in first-seen order";
    EXPECT_EQ(trenlo_runtime_ui_current_item(ui), nullptr) << "the page list has the cursor";
    m.press(TRENLO_UI_INPUT_RIGHT);
    EXPECT_EQ(o.changes, 0) << "left and right do nothing on the page list";
    m.press(TRENLO_UI_INPUT_CONFIRM);
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"Number", "Switch", "More"}));
    EXPECT_STREQ(trenlo_runtime_ui_current_item(ui)->id, "a.number");
    m.press(TRENLO_UI_INPUT_RIGHT);
    // The number starts at 2, so the first press reaches the maximum 3 and the second changes
    // nothing. Only the first counts as a change.
    m.press(TRENLO_UI_INPUT_RIGHT);
    EXPECT_EQ(o.number, 3) << "clamped to the maximum";
    EXPECT_EQ(o.changes, 1);
    EXPECT_STREQ(trenlo_runtime_ui_status(ui), "Saved");
    // "Saved" is shown for 90 ticks, half the time of a status set by the host.
    EXPECT_EQ(ui->status_ticks, 90u);
    // The first press is fresh and the other three are repeats: 3, 2, 1, then held at the minimum
    // 1.
    for (int i = 0; i < 4; i++)
        m.press(TRENLO_UI_INPUT_LEFT, i > 0);
    EXPECT_EQ(o.number, 1) << "held keys step a range";
    o.locked = true;
    m.press(TRENLO_UI_INPUT_RIGHT);
    EXPECT_EQ(o.number, 1) << "a disabled item is not changed";
    // Skipping of disabled rows is not switched on here, so the cursor moves from the locked
    // number to "Switch" and then to "More".
    m.press(TRENLO_UI_INPUT_DOWN);
    m.press(TRENLO_UI_INPUT_DOWN);
    m.press(TRENLO_UI_INPUT_CONFIRM);
    EXPECT_EQ(o.activations, 1);
    EXPECT_STREQ(trenlo_runtime_ui_status(ui), "Done");
    o.activate_result = 0;
    // The status is set before the press, as the owner would do on a failure. The menu writes
    // "Done" only when the action returns success.
    trenlo_runtime_ui_set_status(ui, "Failed: no card");
    m.press(TRENLO_UI_INPUT_CONFIRM);
    EXPECT_EQ(o.activations, 2);
    EXPECT_STREQ(trenlo_runtime_ui_status(ui), "Failed: no card") << "a failed action keeps its own report";
    m.press(TRENLO_UI_INPUT_CONFIRM, 1);
    EXPECT_EQ(o.activations, 2) << "a held confirm does not repeat an action";
    // While open, the menu takes in events that it does nothing with, so they do not reach the
    // game. While closed it returned 0 for confirm above.
    EXPECT_EQ(trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_CONFIRM, 0, 0), 1) << "a release is used up";
    EXPECT_EQ(trenlo_runtime_ui_handle_input(ui, 9, 1, 0), 1) << "an unknown event is used up";
    m.press(TRENLO_UI_INPUT_BACK);
    EXPECT_TRUE(trenlo_runtime_ui_is_open(ui)) << "back at a page's top returns to the page list";
    EXPECT_EQ(ui->in_section, 0u);
    m.press(TRENLO_UI_INPUT_DOWN);
    EXPECT_EQ(trenlo_runtime_ui_section(ui), 1u);
    // The same key leaves a page first and closes the menu only from the page list.
    m.press(TRENLO_UI_INPUT_BACK);
    EXPECT_FALSE(trenlo_runtime_ui_is_open(ui));
    EXPECT_EQ(o.closed, 1);
    trenlo_runtime_ui_close(ui);
    EXPECT_EQ(o.closed, 1) << "closing a closed menu tells nobody";
    trenlo_runtime_ui_open(ui);
    trenlo_runtime_ui_open(ui);
    EXPECT_EQ(o.opened, 2) << "opening an open menu tells nobody";
    EXPECT_EQ(trenlo_runtime_ui_section(ui), 1u) << "the page list reopens on the last page";
    // An unknown page is refused; a known one puts the cursor on its first row.
    EXPECT_EQ(trenlo_runtime_ui_open_section(ui, "Nowhere"), 0);
    EXPECT_EQ(trenlo_runtime_ui_open_section(ui, "First"), 1);
    EXPECT_STREQ(trenlo_runtime_ui_current_item(ui)->id, "a.number");
    trenlo_runtime_ui_destroy(ui);
    // Keeps the destructor of Menu from destroying the menu a second time.
    m.ui = nullptr;
    EXPECT_EQ(o.closed, 2) << "destroying an open menu tells the host it closed";
}

TEST(RuntimeUi, SectionPathsMakePagesAndFolders)
{
    TrenloRuntimeUiItem items[] = {
        item("display", "Display", TRENLO_UI_KIND_TOGGLE),
        item("empty", "", TRENLO_UI_KIND_TOGGLE),
        item("missing", nullptr, TRENLO_UI_KIND_TOGGLE),
        item("advanced", "Display/Advanced", TRENLO_UI_KIND_TOGGLE),
        item("deep", "Display/Advanced/Deep", TRENLO_UI_KIND_TOGGLE),
        item("lead", "/bad", TRENLO_UI_KIND_TOGGLE),
        item("double", "a//b", TRENLO_UI_KIND_TOGGLE),
        item("trail", "x/", TRENLO_UI_KIND_TOGGLE),
    };
    Menu m(items, 8);
    trenlo_runtime_ui_open(m.ui);
    // A null or empty section falls back to "Settings". Paths with an empty part, at the start, in
    // the middle or at the end, give neither a page nor a row.
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"[Display", "[Settings"}));
    m.press(TRENLO_UI_INPUT_CONFIRM);
    // "Deep" is not listed here, because a page shows only the folders directly below it.
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"display", "[Advanced"}));
    char name[16];
    // A null return does not by itself mean the end: a folder also gives null but writes its name,
    // while a position past the end leaves the name empty.
    EXPECT_EQ(trenlo_runtime_ui_page_entry(m.ui, 1, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "Advanced");
    EXPECT_EQ(trenlo_runtime_ui_page_entry(m.ui, 1, name, 4), nullptr);
    EXPECT_STREQ(name, "Adv") << "cut to the capacity";
    EXPECT_EQ(trenlo_runtime_ui_page_entry(m.ui, 2, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "") << "past the end";
    m.press(TRENLO_UI_INPUT_DOWN);
    m.press(TRENLO_UI_INPUT_CONFIRM);
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"advanced", "[Deep"}));
    char title[64];
    trenlo_runtime_ui_page_title(m.ui, title, sizeof title);
    EXPECT_STREQ(title, "Display > Advanced");
    // A capacity of 4 gives no title at all, although page_entry above fits three letters into the
    // same room.
    trenlo_runtime_ui_page_title(m.ui, title, 4);
    EXPECT_STREQ(title, "");
    trenlo_runtime_ui_page_title(m.ui, title, 9);
    // Six letters are written, which leaves three of the nine places.
    EXPECT_STREQ(title, "Displa") << "stops while fewer than four places are left";
    m.press(TRENLO_UI_INPUT_BACK);
    EXPECT_EQ(m.ui->row, 1u) << "leaving returns to the folder's row";
    m.press(TRENLO_UI_INPUT_BACK);
    m.press(TRENLO_UI_INPUT_DOWN);
    m.press(TRENLO_UI_INPUT_CONFIRM);
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"empty", "missing"}));
    // Items that fall back to "Settings" are not the page's own section items.
    EXPECT_EQ(trenlo_runtime_ui_section_item_count(m.ui, 1), 0u);
    // Only items whose section is exactly the page name count, so those in "Display/Advanced" are
    // left out.
    EXPECT_EQ(trenlo_runtime_ui_section_item_count(m.ui, 0), 1u);
    EXPECT_STREQ(trenlo_runtime_ui_section_item(m.ui, 0, 0)->id, "display");
    EXPECT_EQ(trenlo_runtime_ui_section_item(m.ui, 0, 1), nullptr);
    EXPECT_EQ(trenlo_runtime_ui_section_item(m.ui, 5, 0), nullptr);
}

TEST(RuntimeUi, OverlongAndSlashOnlyPathsStayInBounds)
{
    // These strings are declared before the menu and so outlive it; the items hold only pointers
    // into them.
    const std::string huge(1000, 'A'), deep = "P/" + std::string(300, 'f') + "/g";
    const TrenloRuntimeUiItem items[] = {
        item("huge", huge.c_str(), TRENLO_UI_KIND_TOGGLE),
        item("slashes", "////", TRENLO_UI_KIND_TOGGLE),
        item("one", "/", TRENLO_UI_KIND_TOGGLE),
        item("deep", deep.c_str(), TRENLO_UI_KIND_TOGGLE),
    };
    Menu m(items, 4);
    trenlo_runtime_ui_open(m.ui);
    ASSERT_EQ(m.ui->page_count, 2u) << "only the long page and P; slashes alone make no page";
    // 95 characters are kept; the 96th place is for the terminator.
    EXPECT_EQ(m.rows()[0], "[" + huge.substr(0, 95)) << "the label is cut to its field";
    m.press(TRENLO_UI_INPUT_CONFIRM);
    m.press(TRENLO_UI_INPUT_RIGHT);
    // The items here share the owner's toggle, so a change made through any row would show up in
    // it.
    EXPECT_EQ(m.owner.toggle, 0) << "a page longer than the walk's path shows no rows to change";
    m.press(TRENLO_UI_INPUT_BACK);
    m.press(TRENLO_UI_INPUT_DOWN);
    m.press(TRENLO_UI_INPUT_CONFIRM);
    ASSERT_EQ(trenlo_runtime_ui_page_entry_count(m.ui), 1u);
    // The folder name alone has 300 characters. The row is still listed, but entering it is
    // refused both by the direct call and by the confirm key, and the depth stays 0.
    EXPECT_EQ(trenlo_runtime_ui_enter_folder(m.ui, 0), 0) << "a folder path past 191 characters is refused";
    m.press(TRENLO_UI_INPUT_CONFIRM);
    EXPECT_EQ(m.ui->depth, 0u);
    // Draws the page with its long folder name on a very small image. The picture is not compared;
    // the point is that the call returns without touching memory outside the buffers.
    std::vector<u32> px(64 * 48);
    trenlo_runtime_ui_render_argb8888(m.ui, px.data(), 64, 48, 64 * 4);
}

TEST(RuntimeUi, AFolderRowStandsWhereItsFirstItemIs)
{
    const TrenloRuntimeUiItem items[] = {
        item("a1", "Video/A", TRENLO_UI_KIND_TOGGLE),
        item("v", "Video", TRENLO_UI_KIND_TOGGLE),
        item("a2", "Video/A", TRENLO_UI_KIND_TOGGLE),
        item("longer", "VideoX", TRENLO_UI_KIND_TOGGLE),
    };
    Menu m(items, 4);
    ASSERT_EQ(trenlo_runtime_ui_open_section(m.ui, "Video"), 1);
    // a1 comes first in the list, so the row of folder A stands before v although v lies directly
    // on the page. a2 adds no second row for A. VideoX shares only its first letters and becomes a
    // page of its own.
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"[A", "v"})) << "a page merely starting alike is another";
    ASSERT_EQ(trenlo_runtime_ui_enter_folder(m.ui, 0), 1);
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(trenlo_runtime_ui_enter_folder(m.ui, 0), 0) << "an item row is no folder";
}

TEST(RuntimeUi, FoldersNestEightDeepAndLeaveToTheirRows)
{
    const TrenloRuntimeUiItem items[] = {
        item("top", "P", TRENLO_UI_KIND_TOGGLE),
        item("d", "P/a/b/c/d/e/f/g/h/i", TRENLO_UI_KIND_TOGGLE),
    };
    Menu m(items, 2);
    ASSERT_EQ(trenlo_runtime_ui_open_section(m.ui, "P"), 1);
    for (int depth = 0; depth < 8; depth++) {
        // On the page's top the first row is the item "top" and the folder is row 1. Further down
        // each level holds nothing but the next folder, at row 0.
        const u64 row = depth == 0 ? 1 : 0;
        m.ui->row = row;
        m.press(TRENLO_UI_INPUT_CONFIRM);
        EXPECT_EQ(m.ui->depth, static_cast<u64>(depth + 1));
    }
    EXPECT_STREQ(m.ui->folder, "a/b/c/d/e/f/g/h");
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"[i"}));
    // The folder i still shows as a row at depth 8 but cannot be entered, so the item inside it
    // cannot be reached.
    EXPECT_EQ(trenlo_runtime_ui_enter_folder(m.ui, 0), 0) << "the ninth is refused";
    m.press(TRENLO_UI_INPUT_CONFIRM);
    EXPECT_EQ(m.ui->depth, 8u);
    // Seven presses bring the depth from 8 to 1. Each returns to the row from which that folder
    // was entered, which was 0 on these levels.
    for (int depth = 8; depth > 1; depth--) {
        m.press(TRENLO_UI_INPUT_BACK);
        EXPECT_EQ(m.ui->row, 0u);
    }
    m.press(TRENLO_UI_INPUT_BACK);
    EXPECT_EQ(m.ui->row, 1u) << "the page's top is back on the first folder's row";
    EXPECT_STREQ(m.ui->folder, "");
    // At the page's top there is no folder to leave, and the page itself stays open.
    EXPECT_EQ(trenlo_runtime_ui_leave_folder(m.ui), 0);
}

TEST(RuntimeUi, UpAndDownWrapOverRowsAndPages)
{
    const TrenloRuntimeUiItem items[] = {
        item("a", "One", TRENLO_UI_KIND_TOGGLE),   item("b", "One", TRENLO_UI_KIND_TOGGLE),
        item("c", "One", TRENLO_UI_KIND_TOGGLE),   item("d", "Two", TRENLO_UI_KIND_TOGGLE),
        item("e", "Three", TRENLO_UI_KIND_TOGGLE),
    };
    Menu m(items, 5);
    trenlo_runtime_ui_open(m.ui);
    // Up from the first of three pages goes to the last, and down from there returns to the first.
    // Rows do the same.
    m.press(TRENLO_UI_INPUT_UP);
    EXPECT_EQ(m.ui->page, 2u);
    m.press(TRENLO_UI_INPUT_DOWN);
    EXPECT_EQ(m.ui->page, 0u);
    m.press(TRENLO_UI_INPUT_CONFIRM);
    m.press(TRENLO_UI_INPUT_UP);
    EXPECT_STREQ(trenlo_runtime_ui_current_item(m.ui)->id, "c");
    m.press(TRENLO_UI_INPUT_DOWN);
    EXPECT_STREQ(trenlo_runtime_ui_current_item(m.ui)->id, "a");
}

TEST(RuntimeUi, ValuesStepByKind)
{
    static const char* const k_labels[] = {"Ten", "Twenty", "Forty"};
    static const i32 k_values[] = {10, 20, 40};
    TrenloRuntimeUiItem items[] = {
        item("v.range", "P", TRENLO_UI_KIND_NUMBER, 0, 100, 10),
        item("v.choice", "P", TRENLO_UI_KIND_CHOICE, 0, 2),
        item("v.plain", "P", TRENLO_UI_KIND_CHOICE, 1, 3),
        item("v.toggle", "P", TRENLO_UI_KIND_TOGGLE),
    };
    // The item() helper has no parameters for choices, so the tables are attached here. The values
    // are uneven on purpose: stepping must go through the table and not add to the value.
    items[1].choices = k_labels;
    items[1].choice_count = 3;
    items[1].choice_values = k_values;
    struct Case {
        u64 row;
        i32 start;
        int event, repeat;
        i32 expected;
        int changes;  // calls of on_changed
    };
    // Ranges stop at their ends: 95 plus 10 gives 100, and a press at 100 is no change. Choices
    // wrap: 40 goes on to 10, and the plain choice from 3 to 1. A value missing from the table
    // counts as the first entry, so 30 goes right to 20 and left to 40. Confirm steps like right.
    // A held key steps a range but leaves a toggle alone.
    const Case cases[] = {
        {0, 95, TRENLO_UI_INPUT_RIGHT, 0, 100, 1}, {0, 100, TRENLO_UI_INPUT_RIGHT, 0, 100, 0},
        {0, 0, TRENLO_UI_INPUT_LEFT, 0, 0, 0},     {0, 50, TRENLO_UI_INPUT_CONFIRM, 0, 60, 1},
        {0, 50, TRENLO_UI_INPUT_LEFT, 1, 40, 1},   {1, 30, TRENLO_UI_INPUT_RIGHT, 0, 20, 1},
        {1, 30, TRENLO_UI_INPUT_LEFT, 0, 40, 1},   {1, 40, TRENLO_UI_INPUT_RIGHT, 0, 10, 1},
        {2, 3, TRENLO_UI_INPUT_RIGHT, 0, 1, 1},    {2, 1, TRENLO_UI_INPUT_LEFT, 0, 3, 1},
        {2, 2, TRENLO_UI_INPUT_CONFIRM, 0, 3, 1},  {3, 0, TRENLO_UI_INPUT_LEFT, 0, 1, 1},
        {3, 1, TRENLO_UI_INPUT_RIGHT, 0, 0, 1},    {3, 0, TRENLO_UI_INPUT_CONFIRM, 0, 1, 1},
        {3, 0, TRENLO_UI_INPUT_RIGHT, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // A new menu and owner for each case, so the count of changes starts at 0 and no value
        // carries over.
        Menu m(items, 4);
        ASSERT_EQ(trenlo_runtime_ui_open_section(m.ui, "P"), 1);
        m.ui->row = c.row;
        // Found by the same mapping that the callbacks use. The items lie on one page in list
        // order, so the row number is also the index of the item.
        i32* value = slot(&m.owner, &items[c.row]);
        *value = c.start;
        m.press(c.event, c.repeat);
        EXPECT_EQ(*value, c.expected) << items[c.row].id << " from " << c.start << " by event " << c.event;
        EXPECT_EQ(m.owner.changes, c.changes) << items[c.row].id << " from " << c.start;
    }
}

TEST(RuntimeUi, ValueTexts)
{
    static const char* const k_labels[] = {"Ten", "Twenty", "Forty"};
    static const i32 k_values[] = {10, 20, 40};
    static const char* const k_plain[] = {"Low", "High"};
    TrenloRuntimeUiItem items[] = {
        item("v.choice", "P", TRENLO_UI_KIND_CHOICE), item("v.plain", "P", TRENLO_UI_KIND_CHOICE, 1, 3),
        item("v.toggle", "P", TRENLO_UI_KIND_TOGGLE), item("v.range", "P", TRENLO_UI_KIND_NUMBER, 0, 100),
        item("go", "P", TRENLO_UI_KIND_ACTION),
    };
    items[0].choices = k_labels;
    items[0].choice_count = 3;
    items[0].choice_values = k_values;
    items[1].choices = k_plain;
    items[1].choice_count = 2;
    // Created after the tables were attached, as a menu is made from finished items.
    Menu m(items, 5);
    Owner& o = m.owner;
    const auto value = [&](int index) {
        char buf[32];
        trenlo_runtime_ui_item_value(m.ui, &items[index], buf, sizeof buf);
        return std::string(buf);
    };
    o.choice = 20;
    EXPECT_EQ(value(0), "Twenty");
    o.choice = 30;
    // A value without a label is shown as "?" and is not replaced by the nearest choice.
    EXPECT_EQ(value(0), "?") << "not in the table";
    o.plain = 2;
    // Without a value table the label is found by distance from the minimum: 2 - 1 = 1, which is
    // "High".
    EXPECT_EQ(value(1), "High");
    o.plain = 3;
    // The item allows values up to 3, but there are only two labels, so 3 - 1 = 2 lies past the
    // table.
    EXPECT_EQ(value(1), "?") << "past the labels";
    o.plain = 0;
    EXPECT_EQ(value(1), "?") << "below the minimum";
    EXPECT_EQ(value(2), "Off");
    o.toggle = 7;
    // Any value other than 0 counts as on; the owner need not return exactly 1.
    EXPECT_EQ(value(2), "On");
    o.range = -5;
    // The number is shown as the owner reports it, even though the item's range starts at 0.
    EXPECT_EQ(value(3), "-5");
    EXPECT_EQ(value(4), ">");
    TrenloRuntimeUiDesc d = make_desc(&o, items, 5);
    // A menu that cannot read values shares the same owner, so a write by mistake would show up in
    // range.
    d.get_value = nullptr;
    TrenloRuntimeUi* blind = trenlo_runtime_ui_create(&d);
    char buf[8];
    trenlo_runtime_ui_item_value(blind, &items[3], buf, sizeof buf);
    EXPECT_STREQ(buf, "?");
    ASSERT_EQ(trenlo_runtime_ui_open_section(blind, "P"), 1);
    blind->row = 3;
    trenlo_runtime_ui_handle_input(blind, TRENLO_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(o.range, -5) << "without a readable value nothing changes";
    trenlo_runtime_ui_destroy(blind);
}

TEST(RuntimeUi, PressTwiceActionsRunOnlyOnTheSecondPress)
{
    TrenloRuntimeUiItem items[] = {item("quit", "P", TRENLO_UI_KIND_ACTION), item("go", "P", TRENLO_UI_KIND_ACTION)};
    const char* prompts[] = {"Press again to quit", nullptr};
    Menu m(items, 2);
    Owner& o = m.owner;
    // The menu releases this array itself, so it comes from malloc and not from a local array or
    // new. It has one entry for each item, in the same order, with null for an item that needs no
    // prompt.
    m.ui->confirm_texts = static_cast<const char**>(std::malloc(sizeof prompts));  // freed with the menu
    std::memcpy(m.ui->confirm_texts, prompts, sizeof prompts);
    ASSERT_EQ(trenlo_runtime_ui_open_section(m.ui, "P"), 1);
    m.press(TRENLO_UI_INPUT_CONFIRM);
    EXPECT_EQ(o.activations, 0);
    EXPECT_STREQ(trenlo_runtime_ui_status(m.ui), "Press again to quit");
    EXPECT_EQ(m.ui->status_ticks, 180u);
    m.ui->status_ticks = 1;  // the last tick of the prompt
    // The prompt counts as long as at least one tick is left, so the second press still runs the
    // action at 1.
    m.press(TRENLO_UI_INPUT_CONFIRM);
    EXPECT_EQ(o.activations, 1);
    EXPECT_STREQ(trenlo_runtime_ui_status(m.ui), "Done");
    EXPECT_EQ(m.ui->pending_confirm, nullptr);

    m.press(TRENLO_UI_INPUT_CONFIRM);
    m.ui->status_ticks = 0;  // the prompt ran out
    // At 0 ticks the first press is forgotten, and this one asks again and does not run the
    // action.
    m.press(TRENLO_UI_INPUT_CONFIRM);
    EXPECT_EQ(o.activations, 1);
    EXPECT_STREQ(trenlo_runtime_ui_status(m.ui), "Press again to quit") << "asked again";

    trenlo_runtime_ui_close(m.ui);
    EXPECT_EQ(m.ui->pending_confirm, nullptr);
    // Otherwise a press after reopening could run the action without the prompt having been shown
    // again.
    EXPECT_STREQ(trenlo_runtime_ui_status(m.ui), "") << "closing forgets the prompt";
    ASSERT_EQ(trenlo_runtime_ui_open_section(m.ui, "P"), 1);
    m.press(TRENLO_UI_INPUT_CONFIRM);
    EXPECT_EQ(o.activations, 1) << "a press after reopening is a first press";

    m.press(TRENLO_UI_INPUT_DOWN);
    // The quit prompt is still pending at this point. It belongs to its own item and does not hold
    // up "go".
    m.press(TRENLO_UI_INPUT_CONFIRM);
    EXPECT_EQ(o.activations, 2) << "an action without a prompt runs at once";

    // The helper for owners that ask themselves.
    EXPECT_EQ(trenlo_runtime_ui_confirm(m.ui, &items[1], nullptr), 0);
    EXPECT_STREQ(trenlo_runtime_ui_status(m.ui), "Press again to confirm");
    EXPECT_EQ(trenlo_runtime_ui_confirm(m.ui, &items[0], "Other"), 0) << "another item starts over";
    // The second call for the same item confirms it and clears the pending item, so a third would
    // ask again.
    EXPECT_EQ(trenlo_runtime_ui_confirm(m.ui, &items[0], "Other"), 1);
    EXPECT_EQ(m.ui->pending_confirm, nullptr);
}

TEST(RuntimeUi, SkippingDisabledRowsNeverLoops)
{
    const TrenloRuntimeUiItem items[] = {
        item("a", "P", TRENLO_UI_KIND_TOGGLE),
        item("b", "P", TRENLO_UI_KIND_TOGGLE),
        item("c", "P", TRENLO_UI_KIND_TOGGLE),
        item("f", "P/F", TRENLO_UI_KIND_TOGGLE),
    };
    // Uses only the first three items, so there is no folder row, and with every item disabled no
    // row can be selected. The search for a selectable row has to end after one round and leave
    // the cursor where it was.
    Menu m(items, 3, TRENLO_UI_NAV_SKIP_DISABLED);
    m.owner.all_off = true;
    ASSERT_EQ(trenlo_runtime_ui_open_section(m.ui, "P"), 1);
    EXPECT_EQ(m.ui->row, 0u);
    m.ui->row = 1;
    m.press(TRENLO_UI_INPUT_UP);
    EXPECT_EQ(m.ui->row, 1u);
    m.press(TRENLO_UI_INPUT_DOWN);
    EXPECT_EQ(m.ui->row, 1u);

    Menu folders(items, 4, TRENLO_UI_NAV_SKIP_DISABLED);
    folders.owner.all_off = true;
    ASSERT_EQ(trenlo_runtime_ui_open_section(folders.ui, "P"), 1);
    // Opening the page already skips the three disabled items. Down then goes all the way round
    // and ends on the same row.
    EXPECT_EQ(folders.ui->row, 3u) << "a folder row is always selectable";
    folders.press(TRENLO_UI_INPUT_DOWN);
    EXPECT_EQ(folders.ui->row, 3u);

    // A cursor left past the end, as after the owner's rows went away, reads nothing outside the rows.
    m.owner.all_off = false;
    m.ui->row = 40;
    // Neither this press nor the lookup may use row 40 as an index. The next move brings the
    // cursor back to row 0.
    m.press(TRENLO_UI_INPUT_RIGHT);
    EXPECT_EQ(trenlo_runtime_ui_current_item(m.ui), nullptr);
    m.press(TRENLO_UI_INPUT_DOWN);
    EXPECT_EQ(m.ui->row, 0u);
}

TEST(RuntimeUi, StatusToastAndBackdrop)
{
    Menu m(k_items, 4);
    TrenloRuntimeUi* ui = m.ui;
    trenlo_runtime_ui_set_status(ui, "This status line is much longer than ninety-five characters, which is what the "
                                     "model keeps of any status text");
    EXPECT_EQ(std::strlen(trenlo_runtime_ui_status(ui)), 95u);
    trenlo_runtime_ui_set_status(ui, "Applies with a quick restart when you close the menu");
    EXPECT_STREQ(trenlo_runtime_ui_status(ui), "Applies with a quick restart when you close the menu")
        << "the longest notice of the in-game menu is kept whole";
    EXPECT_EQ(ui->status_ticks, 180u);
    // Clears the text together with its ticks, so no hidden status remains to be read.
    trenlo_runtime_ui_set_status(ui, "");
    EXPECT_STREQ(trenlo_runtime_ui_status(ui), "");
    EXPECT_EQ(ui->status_ticks, 0u) << "an empty status hides at once";

    // A setting that applies later says so, and "Saved" does not cover it.
    ASSERT_EQ(trenlo_runtime_ui_open_section(ui, "First"), 1);
    m.owner.report = "Applies after the match";
    // The owner's report stays with its full 180 ticks, where "Saved" would have had 90.
    m.press(TRENLO_UI_INPUT_RIGHT);
    EXPECT_EQ(m.owner.number, 3);
    EXPECT_STREQ(trenlo_runtime_ui_status(ui), "Applies after the match");
    EXPECT_EQ(ui->status_ticks, 180u);
    m.owner.report = nullptr;
    // The older report is still in the status, yet "Saved" replaces it: only a report made during
    // this very change is kept.
    m.press(TRENLO_UI_INPUT_LEFT);
    EXPECT_STREQ(trenlo_runtime_ui_status(ui), "Saved");

    EXPECT_EQ(trenlo_runtime_ui_toast_visible(ui), 0);
    trenlo_runtime_ui_set_toast(ui, "Achievement", nullptr);
    EXPECT_EQ(trenlo_runtime_ui_toast_visible(ui), 1);
    // A toast shows when either part has text, and null is treated like an empty string. Only with
    // both empty is it hidden.
    trenlo_runtime_ui_set_toast(ui, nullptr, "body only");
    EXPECT_EQ(trenlo_runtime_ui_toast_visible(ui), 1);
    trenlo_runtime_ui_set_toast(ui, "", "");
    EXPECT_EQ(trenlo_runtime_ui_toast_visible(ui), 0);
    const std::string huge(1000, 'x');
    trenlo_runtime_ui_set_toast(ui, huge.c_str(), huge.c_str());
    // The two parts have separate limits: 95 characters for the title and 319 for the body.
    EXPECT_EQ(std::strlen(ui->toast_title), 95u);
    EXPECT_EQ(std::strlen(ui->toast_body), 319u);

    EXPECT_FLOAT_EQ(ui->dim, 0.5882353f);
    EXPECT_FLOAT_EQ(ui->opacity, 1.0f);
    // Values outside 0 to 1 are brought to the nearest end.
    trenlo_runtime_ui_set_backdrop(ui, 2.0f, -1.0f);
    EXPECT_FLOAT_EQ(ui->dim, 1.0f);
    EXPECT_FLOAT_EQ(ui->opacity, 0.0f);
}

TEST(RuntimeUi, TextRowsEditThroughTheOwner)
{
    TrenloRuntimeUiItem items[] = {item("name", "P", TRENLO_UI_KIND_TEXT), item("t", "P", TRENLO_UI_KIND_TOGGLE)};
    Menu m(items, 2);
    EXPECT_EQ(trenlo_runtime_ui_wants_text_input(m.ui), 0);
    ASSERT_EQ(trenlo_runtime_ui_open_section(m.ui, "P"), 1);
    TrenloRuntimeUiViewRow row;
    ASSERT_EQ(trenlo_runtime_ui_view_row(m.ui, 0, &row), 1);
    EXPECT_STREQ(row.value, "Player");
    // On number and toggle rows right changes the value, but a text has no next value to step to.
    m.press(TRENLO_UI_INPUT_RIGHT);
    EXPECT_EQ(trenlo_runtime_ui_wants_text_input(m.ui), 0) << "only confirm opens the editor";
    m.press(TRENLO_UI_INPUT_CONFIRM);
    EXPECT_EQ(trenlo_runtime_ui_wants_text_input(m.ui), 1);
    // Opening the editor copies the owner's present text into the menu's buffer, so editing starts
    // from it.
    EXPECT_STREQ(m.ui->text_buffer, "Player");
    // Goes through set_text and then reports a change just as a stepped value does. The editor
    // stays open afterwards, so whoever draws it must end it, or the menu must be closed as below.
    EXPECT_EQ(trenlo_runtime_ui_commit_text(m.ui, &items[0], "Alex"), 1);
    EXPECT_EQ(m.owner.text, "Alex");
    EXPECT_STREQ(trenlo_runtime_ui_status(m.ui), "Saved");
    EXPECT_EQ(m.owner.changes, 1);
    EXPECT_EQ(trenlo_runtime_ui_wants_text_input(m.ui), 1) << "the editor's renderer closes it";
    trenlo_runtime_ui_close(m.ui);
    EXPECT_EQ(trenlo_runtime_ui_wants_text_input(m.ui), 0);

    // Longer than the menu's buffer, so get_text fills it completely and writes no terminator. The
    // menu has to add one itself.
    m.owner.long_text = std::string(300, 'y');
    ASSERT_EQ(trenlo_runtime_ui_open_section(m.ui, "P"), 1);
    m.press(TRENLO_UI_INPUT_CONFIRM);
    EXPECT_EQ(std::strlen(m.ui->text_buffer), 127u) << "cut and terminated";
    char small[8];
    // The same holds for a buffer of the caller: seven letters and the terminator fill the eight
    // places.
    trenlo_runtime_ui_current_text(m.ui, &items[0], small, sizeof small);
    EXPECT_EQ(std::strlen(small), 7u);
}

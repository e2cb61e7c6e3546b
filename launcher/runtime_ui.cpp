/*
 * Keeps the state of a settings menu: a list of pages, each with rows of items and sub-folders,
 * driven by input events and read back row by row for display. The item table is flat; pages and
 * folders come from each item's slash-separated section, and page_walk derives the rows afresh on
 * each call. The cursor is `page`, `in_section`, `folder` and `row`, with `row_stack` remembering
 * the row left in each parent. trenlo_runtime_ui_handle_input moves it and sends changes to
 * trenlo_runtime_ui_adjust_current, which works through the host's callbacks.
 */
#include "launcher/runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 kStatusTicks = 180, kShortTicks = 90;
// Passed as the wanted row, it makes page_walk count the rows; returned from a lookup, it says
// there is no such row.
constexpr u64 kNoRow = ~u64{0};

const char* section_of(const TrenloRuntimeUiItem* item)
{
    return item->section && item->section[0] ? item->section : "Settings";
}

// No leading "/", no empty segment, no trailing "/".
bool path_valid(const char* path)
{
    if (path[0] == '/')
        return false;
    for (const char* p = path; *p; p++)
        if (*p == '/' && (p[1] == '/' || p[1] == '\0'))
            return false;
    return true;
}

void set_text_field(char* dst, u64 cap, const char* src)
{
    if (!dst || cap == 0)
        return;
    std::snprintf(dst, cap, "%s", src ? src : "");
}

void tell_host(TrenloRuntimeUi* ui, int open)
{
    if (ui->desc.on_visibility)
        ui->desc.on_visibility(ui->desc.user, open);
}

// Each call raises `status_writes`, even for an empty text; value_changed uses that count to learn
// whether a callback reported something. An empty text gets zero ticks, and a confirmation needs
// nonzero ticks to go through.
void show_status(TrenloRuntimeUi* ui, const char* text, u32 ticks)
{
    set_text_field(ui->status, sizeof ui->status, text);
    ui->status_ticks = ui->status[0] ? ticks : 0;
    ui->status_fraction = 0.0f;
    ui->status_writes++;
}

// The current path (the page, then "/" and the folder) into a 256-byte buffer; false without a page.
bool current_path(const TrenloRuntimeUi* ui, char (&path)[256])
{
    if (ui->page >= ui->page_count || !ui->page_names[ui->page])
        return false;
    if (ui->folder[0])
        std::snprintf(path, sizeof path, "%s/%s", ui->page_names[ui->page], ui->folder);
    else
        std::snprintf(path, sizeof path, "%s", ui->page_names[ui->page]);
    return true;
}

bool same_id(const TrenloRuntimeUiItem* a, const TrenloRuntimeUiItem* b)
{
    return std::strcmp(a->id ? a->id : "", b->id ? b->id : "") == 0;
}

bool row_selectable(const TrenloRuntimeUi* ui, u64 row)
{
    const TrenloRuntimeUiItem* item = nullptr;
    page_walk(ui, row, &item, nullptr, nullptr);
    return !item || trenlo_runtime_ui_item_enabled(ui, item);
}

// The page and the empty folder have to be in place before select_first_row, which walks the rows
// of the current path.
void enter_page(TrenloRuntimeUi* ui, u64 page)
{
    ui->page = page;
    ui->in_section = 1;
    ui->folder[0] = '\0';
    ui->depth = 0;
    select_first_row(ui);
}

// Returns to the page list but leaves `page` alone, so the list still has the last visited page
// selected.
void reset_cursor(TrenloRuntimeUi* ui)
{
    ui->in_section = 0;
    ui->row = 0;
    ui->folder[0] = '\0';
    ui->depth = 0;
}

// Up or down by one, wrapping; with the skip flag over disabled item rows for at most one full turn.
void step_row(TrenloRuntimeUi* ui, int direction)
{
    const u64 rows = trenlo_runtime_ui_page_entry_count(ui);
    if (rows == 0)
        return;
    const bool skip = (ui->desc.nav_flags & TRENLO_UI_NAV_SKIP_DISABLED) != 0;
    u64 row = ui->row < rows ? ui->row : rows - 1;
    for (u64 tries = 0; tries < rows; tries++) {
        // Adding `rows` - 1 instead of subtracting 1 keeps the unsigned row from wrapping: in 3
        // rows, up from 0 gives 2. If no row can be selected the loop runs out and the cursor
        // stays.
        row = direction < 0 ? (row + rows - 1) % rows : (row + 1) % rows;
        if (!skip || row_selectable(ui, row)) {
            ui->row = row;
            return;
        }
    }
}

void value_changed(TrenloRuntimeUi* ui, u32 writes_before)
{
    // A change whose owner reported something of its own (such as when it applies) keeps that report.
    if (ui->status_writes == writes_before)
        show_status(ui, "Saved", kShortTicks);
    ui->pending_confirm = nullptr;
    if (ui->desc.on_changed)
        ui->desc.on_changed(ui->desc.user);
}

// Reads the current value, works out the next and writes it only when it differs, so a number
// already at its limit gives no "Saved" and no callback. Only the sign of `delta` matters, and a
// toggle ignores even that.
void change_value(TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item, int delta, int repeat)
{
    i32 v = 0;
    if (!ui->desc.set_value || !ui->desc.get_value || !ui->desc.get_value(ui->desc.user, item, &v))
        return;
    s64 next;
    if (item->kind == TRENLO_UI_KIND_TOGGLE) {
        if (repeat)
            return;
        next = v == 0 ? 1 : 0;
    } else if (item->kind == TRENLO_UI_KIND_CHOICE) {
        const s64 n =
            item->choice_count ? static_cast<s64>(item->choice_count) : static_cast<s64>(item->max) - item->min + 1;
        if (n < 1)
            return;
        const s64 s = delta < 0 ? -1 : 1;
        // With a value table the step is taken on the index. In {10, 20, 40}, right from 40 gives
        // index (2 + 3 + 1) % 3 = 0, so 10. A current value missing from the table counts as index
        // 0.
        if (item->choice_values) {
            s64 i = 0;
            while (i < n && item->choice_values[i] != v)
                i++;
            if (i == n)
                i = 0;
            next = item->choice_values[(i + n + s) % n];
        } else {
            // Adding `n` keeps a step left from the first choice out of the negative: with `min` 1
            // and 3 choices, left from 1 gives 1 + (1 - 1 + 3 - 1) % 3 = 3.
            next = item->min + (static_cast<s64>(v) + s + n - item->min) % n;
        }
    } else {
        const s64 step = item->step > 1 ? item->step : 1;
        // Plain numbers stop at the ends: 98 with step 5 and `max` 100 becomes 100. The sum is
        // made in 64 bits, so it cannot overflow before the clamp.
        next = static_cast<s64>(v) + (delta < 0 ? -step : step);
        if (next < item->min)
            next = item->min;
        if (next > item->max)
            next = item->max;
    }
    if (next == v)
        return;
    const u32 writes = ui->status_writes;
    if (ui->desc.set_value(ui->desc.user, item, static_cast<i32>(next)))
        value_changed(ui, writes);
}

// An action with a confirmation text needs two presses: the first shows the text and marks the
// item, the second runs it if the status is still up. The caller has checked that `activate`
// exists.
void run_action(TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item)
{
    // The confirmation texts run parallel to `desc.items`, so `item` has to point into that array.
    const u64 index = static_cast<u64>(item - ui->desc.items);
    const char* prompt = ui->confirm_texts && index < ui->desc.item_count ? ui->confirm_texts[index] : nullptr;
    if (prompt) {
        if (ui->pending_confirm && same_id(ui->pending_confirm, item) && ui->status_ticks != 0) {
            ui->pending_confirm = nullptr;
        } else {
            show_status(ui, prompt, kStatusTicks);
            ui->pending_confirm = item;
            return;
        }
    }
    // On 0 the status and the pending item stay as the callback left them, so an `activate` that
    // asks through trenlo_runtime_ui_confirm keeps its prompt for the next press.
    if (ui->desc.activate(ui->desc.user, item)) {
        show_status(ui, "Done", kShortTicks);
        ui->pending_confirm = nullptr;
    }
}

}  // namespace

// Turns the flat table into the rows of the current path, in table order. Asked for kNoRow it
// returns the row count; otherwise it returns the wanted row, or kNoRow if there is none. An item
// row fills `item`; a folder row fills `name` and `name_len`, and that name points into the
// section text, so its end is known only by the length.
u64 page_walk(const TrenloRuntimeUi* ui, u64 wanted, const TrenloRuntimeUiItem** item, const char** name, u64* name_len)
{
    if (item)
        *item = nullptr;
    if (name)
        *name = nullptr;
    if (name_len)
        *name_len = 0;
    char path[256];
    if (!ui || !current_path(ui, path))
        return wanted == kNoRow ? 0 : kNoRow;
    const u64 path_len = std::strlen(path);
    u64 rows = 0;
    for (u64 i = 0; i < ui->desc.item_count; i++) {
        const TrenloRuntimeUiItem* it = &ui->desc.items[i];
        const char* section = section_of(it);
        // The prefix alone would let "Videos" match the page "Video", so the next character
        // decides below: '/' leads to a sub-folder, the end of the text means an item right here,
        // and anything else belongs elsewhere.
        if (!path_valid(section) || std::strncmp(section, path, path_len) != 0)
            continue;
        const char* rest = section + path_len;
        const char* folder = nullptr;
        u64 folder_len = 0;
        if (rest[0] == '/') {
            folder = rest + 1;
            folder_len = std::strcspn(folder, "/");
            // Only the first item naming a sub-folder makes its row.
            bool seen = false;
            // Looks back over the earlier items instead of storing names, so a full count can take
            // time quadratic in the table size. The last test keeps "Filter" from being taken for
            // "Filters".
            for (u64 j = 0; j < i && !seen; j++) {
                const char* other = section_of(&ui->desc.items[j]);
                seen = path_valid(other) && std::strncmp(other, path, path_len) == 0 && other[path_len] == '/' &&
                       std::strncmp(other + path_len + 1, folder, folder_len) == 0 &&
                       (other[path_len + 1 + folder_len] == '/' || other[path_len + 1 + folder_len] == '\0');
            }
            if (seen)
                continue;
        } else if (rest[0] != '\0') {
            continue;
        }
        if (rows == wanted) {
            if (item && !folder)
                *item = it;
            if (name)
                *name = folder;
            if (name_len)
                *name_len = folder_len;
            return wanted;
        }
        rows++;
    }
    return wanted == kNoRow ? rows : kNoRow;
}

void select_first_row(TrenloRuntimeUi* ui)
{
    if (!ui)
        return;
    ui->row = 0;
    if (!(ui->desc.nav_flags & TRENLO_UI_NAV_SKIP_DISABLED))
        return;
    const u64 rows = trenlo_runtime_ui_page_entry_count(ui);
    for (u64 r = 0; r < rows; r++) {
        if (row_selectable(ui, r)) {
            ui->row = r;
            return;
        }
    }
}

// The struct is copied but the item table is not, so the table and its texts have to outlive the
// UI. Each distinct first segment becomes a page, in order of appearance: "Video", "Audio/Mixer",
// "Video/Filters" give "Video" and "Audio".
TrenloRuntimeUi* trenlo_runtime_ui_create(const TrenloRuntimeUiDesc* desc)
{
    if (!desc || !desc->items || desc->item_count == 0)
        return nullptr;
    auto* ui = static_cast<TrenloRuntimeUi*>(std::calloc(1, sizeof(TrenloRuntimeUi)));
    if (!ui)
        return nullptr;
    ui->desc = *desc;
    ui->dim = 0.5882353f;
    ui->opacity = 1.0f;
    ui->page_names = static_cast<char**>(std::calloc(desc->item_count, sizeof(char*)));
    if (!ui->page_names) {
        std::free(ui);
        return nullptr;
    }
    for (u64 i = 0; i < desc->item_count; i++) {
        const char* section = section_of(&desc->items[i]);
        // page_walk passes over malformed paths too, so such an item makes neither a page nor a
        // row.
        if (!path_valid(section))
            continue;
        const u64 len = std::strcspn(section, "/");
        bool known = false;
        for (u64 p = 0; p < ui->page_count && !known; p++)
            known = std::strlen(ui->page_names[p]) == len && std::strncmp(ui->page_names[p], section, len) == 0;
        if (known)
            continue;
        char* name = static_cast<char*>(std::malloc(len + 1));
        if (!name)
            continue;  // that page is left out; the others still work
        std::memcpy(name, section, len);
        name[len] = '\0';
        ui->page_names[ui->page_count++] = name;
    }
    return ui;
}

// The host hears of the closing while the UI is still whole; the frees come after. Of
// `confirm_texts` only the array is freed, not the texts it points to.
void trenlo_runtime_ui_destroy(TrenloRuntimeUi* ui)
{
    if (!ui)
        return;
    if (ui->open)
        tell_host(ui, 0);
    for (u64 p = 0; p < ui->page_count; p++)
        std::free(ui->page_names[p]);
    std::free(ui->page_names);
    std::free(ui->owned_items);
    std::free(ui->owned_view_labels);
    std::free(ui->owned_view_values);
    std::free(ui->confirm_texts);
    std::free(ui);
}

int trenlo_runtime_ui_is_open(const TrenloRuntimeUi* ui) { return ui && ui->open ? 1 : 0; }

void trenlo_runtime_ui_open(TrenloRuntimeUi* ui)
{
    if (!ui)
        return;
    reset_cursor(ui);
    if (!ui->open) {
        ui->open = 1;
        tell_host(ui, 1);
    }
}

// Text entry and a pending confirmation, with its prompt, are dropped even if the UI is already
// closed. The host is told last, so its callback sees the closed state.
void trenlo_runtime_ui_close(TrenloRuntimeUi* ui)
{
    if (!ui)
        return;
    ui->text_active = 0;
    if (ui->pending_confirm) {
        ui->pending_confirm = nullptr;
        ui->status[0] = '\0';
        ui->status_ticks = 0;
    }
    if (!ui->open)
        return;
    ui->depth = 0;
    ui->folder[0] = '\0';
    ui->open = 0;
    ui->in_section = 0;
    tell_host(ui, 0);
}

// Opening comes first because it resets the cursor, which would undo enter_page. Only whole page
// names match: "Video/Filters" finds nothing and leaves the UI as it was.
int trenlo_runtime_ui_open_section(TrenloRuntimeUi* ui, const char* name)
{
    if (!ui || !name)
        return 0;
    for (u64 p = 0; p < ui->page_count; p++) {
        if (std::strcmp(ui->page_names[p], name) != 0)
            continue;
        trenlo_runtime_ui_open(ui);
        enter_page(ui, p);
        return 1;
    }
    return 0;
}

void trenlo_runtime_ui_enter_section(TrenloRuntimeUi* ui, u64 page)
{
    if (ui && page < ui->page_count)
        enter_page(ui, page);
}

void trenlo_runtime_ui_leave_section(TrenloRuntimeUi* ui)
{
    if (ui)
        reset_cursor(ui);
}

// Answers 1 when the UI takes the event. Closed, it takes only a fresh press of the toggle; open,
// it takes everything, releases and unknown events included.
int trenlo_runtime_ui_handle_input(TrenloRuntimeUi* ui, int event, int pressed, int repeat)
{
    if (!ui)
        return 0;
    if (!ui->open) {
        if (event != TRENLO_UI_INPUT_TOGGLE || !pressed || repeat)
            return 0;
        trenlo_runtime_ui_open(ui);
        return 1;
    }
    if (!pressed)
        return 1;
    switch (event) {
    case TRENLO_UI_INPUT_TOGGLE:
        if (!repeat)
            trenlo_runtime_ui_close(ui);
        break;
    case TRENLO_UI_INPUT_BACK:
        if (repeat)
            break;
        // Back climbs one level at a time: folder, parent folder, page list, closed.
        if (!ui->in_section)
            trenlo_runtime_ui_close(ui);
        else if (!trenlo_runtime_ui_leave_folder(ui))
            reset_cursor(ui);
        break;
    case TRENLO_UI_INPUT_UP:
    case TRENLO_UI_INPUT_DOWN: {
        const int direction = event == TRENLO_UI_INPUT_UP ? -1 : 1;
        if (ui->in_section)
            step_row(ui, direction);
        else if (ui->page_count == 0)
            ui->page = 0;
        else
            ui->page =
                direction < 0 ? (ui->page + ui->page_count - 1) % ui->page_count : (ui->page + 1) % ui->page_count;
        break;
    }
    case TRENLO_UI_INPUT_LEFT:
    case TRENLO_UI_INPUT_RIGHT:
        if (ui->in_section)
            trenlo_runtime_ui_adjust_current(ui, event == TRENLO_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
        break;
    case TRENLO_UI_INPUT_CONFIRM:
        // Confirm also counts as a step to the right, so it flips toggles, advances choices and
        // raises numbers.
        if (ui->in_section)
            trenlo_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat && ui->page < ui->page_count)
            enter_page(ui, ui->page);
        break;
    default:
        break;
    }
    return 1;
}

void trenlo_runtime_ui_set_status(TrenloRuntimeUi* ui, const char* text)
{
    if (!ui)
        return;
    show_status(ui, text, kStatusTicks);
    ui->pending_confirm = nullptr;
}

const char* trenlo_runtime_ui_status(const TrenloRuntimeUi* ui) { return ui ? ui->status : ""; }

// Two-press confirmation for callers that ask for themselves: 0 means the prompt is now showing, 1
// that the same id was asked for again while a status was still up. The mark is cleared on 1, so a
// third call starts over.
int trenlo_runtime_ui_confirm(TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item, const char* prompt)
{
    if (!ui || !item)
        return 0;
    if (ui->pending_confirm && same_id(ui->pending_confirm, item) && ui->status_ticks != 0) {
        ui->pending_confirm = nullptr;
        return 1;
    }
    show_status(ui, prompt ? prompt : "Press again to confirm", kStatusTicks);
    ui->pending_confirm = item;
    return 0;
}

void trenlo_runtime_ui_set_toast(TrenloRuntimeUi* ui, const char* title, const char* body)
{
    if (!ui)
        return;
    set_text_field(ui->toast_title, sizeof ui->toast_title, title);
    set_text_field(ui->toast_body, sizeof ui->toast_body, body);
}

int trenlo_runtime_ui_toast_visible(const TrenloRuntimeUi* ui)
{
    return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

void trenlo_runtime_ui_set_backdrop(TrenloRuntimeUi* ui, float dim, float opacity)
{
    if (!ui)
        return;
    // Written so that a NaN lands on 0 as well.
    ui->dim = dim > 0.0f ? (dim < 1.0f ? dim : 1.0f) : 0.0f;
    ui->opacity = opacity > 0.0f ? (opacity < 1.0f ? opacity : 1.0f) : 0.0f;
}

u64 trenlo_runtime_ui_page_entry_count(const TrenloRuntimeUi* ui)
{
    return ui ? page_walk(ui, kNoRow, nullptr, nullptr, nullptr) : 0;
}

// Null stands for both a folder row and a missing row; a filled `name` tells the folder apart. A
// name too long for `cap` is cut but still terminated.
const TrenloRuntimeUiItem* trenlo_runtime_ui_page_entry(const TrenloRuntimeUi* ui, u64 row, char* name, u64 cap)
{
    if (name && cap)
        name[0] = '\0';
    if (!ui)
        return nullptr;
    const TrenloRuntimeUiItem* item = nullptr;
    const char* folder = nullptr;
    u64 len = 0;
    if (page_walk(ui, row, &item, &folder, &len) != row)
        return nullptr;
    if (folder && name && cap) {
        const u64 n = len < cap - 1 ? len : cap - 1;
        std::memcpy(name, folder, n);
        name[n] = '\0';
    }
    return item;
}

int trenlo_runtime_ui_enter_folder(TrenloRuntimeUi* ui, u64 row)
{
    if (!ui || ui->depth >= kTrenloUiMaxDepth)
        return 0;
    const TrenloRuntimeUiItem* item = nullptr;
    const char* name = nullptr;
    u64 len = 0;
    if (page_walk(ui, row, &item, &name, &len) != row || !name || len == 0)
        return 0;
    const u64 used = std::strlen(ui->folder);
    const u64 needed = used + (used ? 1 : 0) + len;
    // A path that does not fit is refused, since a cut one would name a different folder. In
    // "Filters", entering "CRT" needs 7 + 1 + 3 = 11 characters plus the terminator.
    if (needed > sizeof ui->folder - 1)
        return 0;
    // The row is kept for trenlo_runtime_ui_leave_folder to restore. The new path must be complete
    // before select_first_row walks it.
    ui->row_stack[ui->depth++] = row;
    char* end = ui->folder + used;
    if (used)
        *end++ = '/';
    std::memcpy(end, name, len);
    end[len] = '\0';
    select_first_row(ui);
    return 1;
}

// Drops the last segment: "Filters/CRT" becomes "Filters", and "Filters" becomes empty, the top of
// the page. There it answers 0, which sends Back on to the page list.
int trenlo_runtime_ui_leave_folder(TrenloRuntimeUi* ui)
{
    if (!ui || !ui->folder[0])
        return 0;
    if (char* slash = std::strrchr(ui->folder, '/'))
        *slash = '\0';
    else
        ui->folder[0] = '\0';
    ui->row = ui->depth > 0 ? ui->row_stack[--ui->depth] : 0;
    return 1;
}

void trenlo_runtime_ui_page_title(const TrenloRuntimeUi* ui, char* buf, u64 cap)
{
    if (!buf || cap == 0)
        return;
    buf[0] = '\0';
    char path[256];
    if (!ui || cap < 5 || !current_path(ui, path))
        return;
    u64 n = 0;
    // A separator takes three bytes, so each round needs room for those and the terminator. A
    // title can therefore end a little early: with `cap` 8, "Video/Filters" gives "Video".
    for (const char* p = path; *p && cap - n >= 4; p++) {
        if (*p == '/') {
            std::memcpy(buf + n, " > ", 3);
            n += 3;
        } else {
            buf[n++] = *p;
        }
    }
    buf[n] = '\0';
}

u64 trenlo_runtime_ui_section_item_count(const TrenloRuntimeUi* ui, u64 page)
{
    if (!ui || page >= ui->page_count)
        return 0;
    u64 count = 0;
    for (u64 i = 0; i < ui->desc.item_count; i++)
        count += std::strcmp(ui->desc.items[i].section ? ui->desc.items[i].section : "", ui->page_names[page]) == 0;
    return count;
}

const TrenloRuntimeUiItem* trenlo_runtime_ui_section_item(const TrenloRuntimeUi* ui, u64 page, u64 index)
{
    if (!ui || page >= ui->page_count)
        return nullptr;
    for (u64 i = 0; i < ui->desc.item_count; i++) {
        const TrenloRuntimeUiItem* item = &ui->desc.items[i];
        if (std::strcmp(item->section ? item->section : "", ui->page_names[page]) == 0 && index-- == 0)
            return item;
    }
    return nullptr;
}

int trenlo_runtime_ui_item_enabled(const TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item)
{
    if (!ui || !item)
        return 0;
    return !ui->desc.is_enabled || ui->desc.is_enabled(ui->desc.user, item) != 0 ? 1 : 0;
}

int trenlo_runtime_ui_current_value(const TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item, i32* out)
{
    return ui && item && out && ui->desc.get_value && ui->desc.get_value(ui->desc.user, item, out) != 0 ? 1 : 0;
}

// Acts on the selected row by its kind. Folders, text and actions respond only to a fresh confirm,
// while toggles, choices and numbers go on to change_value for steps and confirms alike.
void trenlo_runtime_ui_adjust_current(TrenloRuntimeUi* ui, int delta, int confirm, int repeat)
{
    if (!ui)
        return;
    const TrenloRuntimeUiItem* item = nullptr;
    const char* name = nullptr;
    u64 len = 0;
    if (page_walk(ui, ui->row, &item, &name, &len) != ui->row)
        return;
    if (!item) {
        if (confirm && !repeat && len > 0 && ui->depth < kTrenloUiMaxDepth)
            trenlo_runtime_ui_enter_folder(ui, ui->row);
        return;
    }
    if (!trenlo_runtime_ui_item_enabled(ui, item))
        return;
    if (item->kind == TRENLO_UI_KIND_TEXT) {
        if (!confirm || repeat)
            return;
        // Editing starts from a copy of the current text; the host's value stays untouched until
        // trenlo_runtime_ui_commit_text is called.
        trenlo_runtime_ui_current_text(ui, item, ui->text_buffer, sizeof ui->text_buffer);
        ui->text_active = 1;
        return;
    }
    if (item->kind == TRENLO_UI_KIND_ACTION) {
        if (confirm && !repeat && ui->desc.activate)
            run_action(ui, item);
        return;
    }
    change_value(ui, item, delta, repeat);
}

void trenlo_runtime_ui_current_text(const TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item, char* buf, u64 cap)
{
    if (!buf || cap == 0)
        return;
    buf[0] = '\0';
    if (!ui || !item || !ui->desc.get_text)
        return;
    if (!ui->desc.get_text(ui->desc.user, item, buf, cap))
        buf[0] = '\0';
    // The callback may have filled the buffer to its last byte, so the terminator is set here
    // whatever it did.
    buf[cap - 1] = '\0';
}

int trenlo_runtime_ui_commit_text(TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item, const char* text)
{
    if (!ui || !item || !ui->desc.set_text || !ui->desc.set_text(ui->desc.user, item, text ? text : ""))
        return 0;
    show_status(ui, "Saved", kShortTicks);
    ui->pending_confirm = nullptr;
    if (ui->desc.on_changed)
        ui->desc.on_changed(ui->desc.user);
    return 1;
}

int trenlo_runtime_ui_wants_text_input(const TrenloRuntimeUi* ui) { return ui && ui->open && ui->text_active ? 1 : 0; }

// Shows "?" when a value cannot be read or has no label. A choice without a label table is shown
// as its number.
void trenlo_runtime_ui_item_value(const TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item, char* buf, u64 cap)
{
    if (!buf || cap == 0)
        return;
    i32 v = 0;
    const char* text = "?";
    char number[16];
    if (!item) {
        text = "";
    } else if (item->kind == TRENLO_UI_KIND_ACTION) {
        text = ">";
    } else if (!trenlo_runtime_ui_current_value(ui, item, &v)) {
        text = "?";
    } else if (item->kind == TRENLO_UI_KIND_TOGGLE) {
        text = v ? "On" : "Off";
    } else if (item->kind == TRENLO_UI_KIND_CHOICE && item->choices) {
        if (item->choice_values) {
            for (u64 i = 0; i < item->choice_count; i++) {
                if (item->choice_values[i] == v) {
                    text = item->choices[i] ? item->choices[i] : "?";
                    break;
                }
            }
        } else if (v >= item->min && static_cast<u64>(static_cast<s64>(v) - item->min) < item->choice_count) {
            // Without a value table, labels are counted from `min`: with `min` 2, value 3 shows
            // the label at index 1.
            const char* label = item->choices[static_cast<s64>(v) - item->min];
            text = label ? label : "?";
        }
    } else {
        std::snprintf(number, sizeof number, "%d", v);
        text = number;
    }
    set_text_field(buf, cap, text);
}

u64 trenlo_runtime_ui_view_row_count(const TrenloRuntimeUi* ui)
{
    if (!ui)
        return 0;
    return ui->in_section ? trenlo_runtime_ui_page_entry_count(ui) : ui->page_count;
}

u64 trenlo_runtime_ui_view_selected_row(const TrenloRuntimeUi* ui)
{
    if (!ui)
        return 0;
    return ui->in_section ? ui->row : ui->page;
}

// Rows are pages in the page list, and items or folders within a page, numbered as in
// trenlo_runtime_ui_view_selected_row. A folder row has no item and an empty value, and its label
// is the folder's name.
int trenlo_runtime_ui_view_row(const TrenloRuntimeUi* ui, u64 index, TrenloRuntimeUiViewRow* out)
{
    if (!ui || !out || index >= trenlo_runtime_ui_view_row_count(ui))
        return 0;
    std::memset(out, 0, sizeof *out);
    out->enabled = 1;
    if (!ui->in_section) {
        set_text_field(out->label, sizeof out->label, ui->page_names[index]);
        return 1;
    }
    out->item = trenlo_runtime_ui_page_entry(ui, index, out->label, sizeof out->label);
    if (!out->item)
        return 1;
    set_text_field(out->label, sizeof out->label, out->item->label);
    out->enabled = trenlo_runtime_ui_item_enabled(ui, out->item);
    if (out->item->kind == TRENLO_UI_KIND_TEXT)
        trenlo_runtime_ui_current_text(ui, out->item, out->value, sizeof out->value);
    else
        trenlo_runtime_ui_item_value(ui, out->item, out->value, sizeof out->value);
    return 1;
}

u64 trenlo_runtime_ui_section(const TrenloRuntimeUi* ui) { return ui ? ui->page : 0; }

// Null on a folder row as well as on the page list.
const TrenloRuntimeUiItem* trenlo_runtime_ui_current_item(const TrenloRuntimeUi* ui)
{
    if (!ui || !ui->in_section)
        return nullptr;
    return trenlo_runtime_ui_page_entry(ui, ui->row, nullptr, 0);
}

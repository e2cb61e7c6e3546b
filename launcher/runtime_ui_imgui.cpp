// The menu drawn with Dear ImGui into the current context's frame: the game dimmed, a centred window with
// the title, the page list and the rows of the current page, a footer with hints, the status line and
// Resume, and the toast. It keeps nothing between frames; the values come from the owner's callbacks.
// ImGui's own keyboard navigation acts only while a text row is edited: otherwise the model's input moves
// the cursor, and both at once would fight over it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/runtime_ui.h"
#include "launcher/theme_imgui.h"

namespace {

// Tested against layout_flags in draw_menu. When the bit is set, rows, buttons, padding and
// scrollbars grow to finger size, and the footer hint speaks of tapping instead of keys.
constexpr u32 k_touch_layout = 1u;

// The value text of an item row.
void value_text(const TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item, char* buf, size_t cap)
{
    if (item->kind == TRENLO_UI_KIND_TEXT) {
        char text[128];
        trenlo_runtime_ui_current_text(ui, item, text, sizeof text);
        std::snprintf(buf, cap, "%s", text[0] ? text : "(not set)");
        return;
    }
    if (item->kind == TRENLO_UI_KIND_ACTION) {
        std::snprintf(buf, cap, "OPEN");
        return;
    }
    i32 v = 0;
    if (!trenlo_runtime_ui_current_value(ui, item, &v)) {
        std::snprintf(buf, cap, "Unavailable");
        return;
    }
    if (item->kind == TRENLO_UI_KIND_TOGGLE) {
        std::snprintf(buf, cap, "%s", v ? "On" : "Off");
        return;
    }
    // A choice row without labels, or with a count of 0, falls through to the plain number at the
    // end.
    if (item->kind == TRENLO_UI_KIND_CHOICE && item->choices && item->choice_count > 0) {
        const char* label = nullptr;
        if (item->choice_values) {
            // With explicit values the position in the list counts, not the number itself: values
            // {1, 2, 4} and v = 4 pick choices[2], while v = 3 matches nothing and ends as
            // "Unavailable". The search stops at the first match whose label is not null.
            for (u64 i = 0; i < item->choice_count && !label; i++)
                if (item->choice_values[i] == v)
                    label = item->choices[i];
        } else if (v >= item->min && static_cast<u64>(static_cast<long long>(v) - item->min) < item->choice_count) {
            // Without explicit values label i stands for min + i: min = 2 and v = 4 give
            // choices[2]. The test above rejects v below min before the cast to unsigned, and the
            // subtraction is done in long long so that extreme i32 values cannot overflow.
            label = item->choices[static_cast<long long>(v) - item->min];
        }
        std::snprintf(buf, cap, "%s", label ? label : "Unavailable");
        return;
    }
    // This one id stores hundredths, so 150 is shown as "1.50x". The row is recognised by its id,
    // so renaming the id would turn the display back into a bare integer.
    if (item->id && std::strcmp(item->id, "input.gyro_sensitivity") == 0)
        std::snprintf(buf, cap, "%.2fx", static_cast<double>(v) / 100.0);
    else
        std::snprintf(buf, cap, "%d", v);
}

// Draws the page list. In the single-pane layout a click enters the page and the list gives way to
// its rows. With two panes the list stays beside the rows, so hovering is enough to switch the
// page shown there.
void draw_sections(TrenloRuntimeUi* ui, const LauncherTheme& theme, bool single_pane)
{
    for (u64 i = 0; i < ui->page_count; i++) {
        // The index keeps the ImGui ids apart even when a page name is empty.
        ImGui::PushID(static_cast<int>(i));
        const char* name = ui->page_names[i] ? ui->page_names[i] : "";
        const bool clicked =
            ImGui::Selectable(name, i == ui->page, ImGuiSelectableFlags_None, ImVec2(0.0f, theme.row_height));
        const bool hovered = ImGui::IsItemHovered();
        if (single_pane && clicked) {
            trenlo_runtime_ui_enter_section(ui, i);
        } else if ((clicked || hovered) && i != ui->page) {
            // The page follows the pointer; the cursor stays where the keys left it.
            const u32 in_section = ui->in_section;
            // enter_section is called for its page change, but it also moves the cursor into the
            // rows. Saving in_section before the call and putting it back afterwards undoes just
            // that part.
            trenlo_runtime_ui_enter_section(ui, i);
            ui->in_section = in_section;
        }
        ImGui::PopID();
    }
}

// A text row under edit: the field over the value's place; Enter commits, Escape or leaving drops.
void draw_text_edit(TrenloRuntimeUi* ui, const LauncherTheme& theme, const TrenloRuntimeUiItem* item, ImVec2 top_left,
                    float right, float row_h, bool touch)
{
    // The field is placed by absolute position on top of a row that is already laid out. The
    // cursor is put back at the end so that the next row starts below this one and not below the
    // field.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    const float row_w = right - top_left.x;
    // On touch the field takes 42% of the row within limits: a row 1000 wide gives 420, one 400
    // wide gives 240 instead of 168. The position below sets it space_m from the right edge and
    // centres it vertically in the row.
    const float w = touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
    const float h = touch ? std::max(0.72f * theme.row_height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos(ImVec2(right - theme.space_m - w, top_left.y + (row_h - h) * 0.5f));
    ImGui::SetNextItemWidth(w);
    // Gives the field the keyboard as soon as nothing else is active, so typing works without a
    // click on it. The request takes effect on a later frame, and until then no item is active.
    if (!ImGui::IsAnyItemActive())
        ImGui::SetKeyboardFocusHere();
    // The field edits the model's text_buffer in place, so unfinished text survives from frame to
    // frame without a copy here. The owner's value is touched only by the commit below.
    const bool entered = ImGui::InputText("##edit", ui->text_buffer, sizeof ui->text_buffer,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    // The editor closes after Enter whatever commit_text returns.
    if (entered) {
        trenlo_runtime_ui_commit_text(ui, item, ui->text_buffer);
        ui->text_active = 0;
    } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) ||
               (!ImGui::IsItemActive() && ImGui::IsAnyItemActive())) {
        ui->text_active = 0;
    }
    ImGui::SetCursorScreenPos(saved);
}

// Draws the rows of the current page and folder. Pointer input first sets row and in_section and
// then goes through the same model calls as the keys, because adjust_current works on the selected
// row and not on an item passed to it.
void draw_items(TrenloRuntimeUi* ui, const LauncherTheme& theme, bool touch)
{
    const u64 count = trenlo_runtime_ui_page_entry_count(ui);
    for (u64 i = 0; i < count; i++) {
        char name[96];
        name[0] = '\0';
        const TrenloRuntimeUiItem* item = trenlo_runtime_ui_page_entry(ui, i, name, sizeof name);
        // Item rows share the label "##setting" and number rows the buttons "-" and "+", so
        // without the row index in the id stack their ids would collide.
        ImGui::PushID(static_cast<int>(i));
        if (!item) {
            // A null item normally means a folder, whose name has then been filled in. With the
            // name still empty there is nothing to draw, and the id pushed above must be popped
            // before going on.
            if (!name[0]) {
                ImGui::PopID();
                continue;
            }
            char label[112];
            std::snprintf(label, sizeof label, "%s  >", name);
            const bool selected = ui->in_section && i == ui->row;
            if (ImGui::Selectable(label, selected, ImGuiSelectableFlags_None, ImVec2(0.0f, theme.row_height))) {
                ui->row = i;
                ui->in_section = 1;
                // Entering a folder replaces the list that i and count refer to, so drawing stops
                // for this frame and the folder's rows appear on the next. When the folder cannot
                // be entered, the row is just left selected.
                if (trenlo_runtime_ui_enter_folder(ui, i)) {
                    ImGui::PopID();
                    return;
                }
            } else if (ImGui::IsItemHovered()) {
                ui->row = i;
                ui->in_section = 1;
            }
            ImGui::PopID();
            continue;
        }

        // Read once per row and kept: a click below runs owner callbacks that may change the
        // answer, yet BeginDisabled and EndDisabled must stay paired.
        const bool enabled = trenlo_runtime_ui_item_enabled(ui, item) != 0;
        const bool selected = ui->in_section && i == ui->row;
        char value[128];
        value_text(ui, item, value, sizeof value);
        const bool has_help = item->help && item->help[0];
        const float row_h = theme.row_height + (has_help ? theme.space_s : 0.0f);
        const float button_w = touch ? std::max(0.9f * theme.row_height, 76.0f) : 38.0f;
        const float gap = touch ? 12.0f : 6.0f;
        const bool number = item->kind == TRENLO_UI_KIND_NUMBER;
        // Space kept free at the right for the two buttons, so that the value ends to their left.
        // In the desktop layout it is 6 + 2 x 38 = 82 plus space_s, which puts the value's end
        // space_m before the "-" button. Disabled number rows keep the space too, so the values
        // stay in one column though no buttons are drawn.
        const float reserve = number ? gap + 2.0f * button_w + theme.space_s : 0.0f;

        if (!enabled)
            ImGui::BeginDisabled();
        const ImVec2 top_left = ImGui::GetCursorScreenPos();
        const float right = top_left.x + ImGui::GetContentRegionAvail().x;
        // The selectable covers the full width of the row. Without the overlap flag it would take
        // the pointer from the buttons or the text field that are submitted later on top of it.
        const ImGuiSelectableFlags flags = number || item->kind == TRENLO_UI_KIND_TEXT
                                               ? ImGuiSelectableFlags_AllowItemOverlap
                                               : ImGuiSelectableFlags_None;
        if (ImGui::Selectable("##setting", selected, flags, ImVec2(0.0f, row_h))) {
            ui->row = i;
            ui->in_section = 1;
            // A click on a number row only selects it, since the click does not say which way to
            // step; the buttons do that. Other kinds are handled like a fresh accept press.
            if (!number)
                trenlo_runtime_ui_adjust_current(ui, +1, 1, 0);
        } else if (ImGui::IsItemHovered()) {
            ui->row = i;
            ui->in_section = 1;
        }
        // Where the next row begins. The draw-list text below does not move the cursor, but the
        // number buttons do, so they restore this position when done.
        const ImVec2 after = ImGui::GetCursorScreenPos();

        ImDrawList* list = ImGui::GetWindowDrawList();
        const float line = ImGui::GetTextLineHeight();
        list->AddText(ImVec2(top_left.x + theme.space_m, top_left.y + theme.space_s),
                      enabled ? launcher_theme_u32(theme.text) : launcher_theme_u32(theme.text_muted, 0.65f),
                      item->label ? item->label : "");
        // text_active is read after the click above has been handled. The flag belongs to the menu
        // and not to an item, so the selection decides which row shows the field. While it does,
        // the value text is left out so that it does not show around the field.
        const bool editing = item->kind == TRENLO_UI_KIND_TEXT && selected && ui->text_active;
        if (!editing) {
            const float w = ImGui::CalcTextSize(value).x;
            list->AddText(ImVec2(right - theme.space_m - reserve - w, top_left.y + theme.space_s),
                          selected && enabled ? launcher_theme_u32(theme.highlight)
                                              : launcher_theme_u32(theme.text_muted),
                          value);
        }
        if (has_help)
            list->AddText(ImVec2(top_left.x + theme.space_m, top_left.y + theme.space_s + line + 2.0f),
                          launcher_theme_u32(theme.text_muted), item->help);

        if (editing && enabled)
            draw_text_edit(ui, theme, item, top_left, right, row_h, touch);
        if (number && enabled) {
            const float button_h = ImGui::GetFrameHeight();
            ImGui::SetCursorScreenPos(
                ImVec2(right - theme.space_s - 2.0f * button_w - gap, top_left.y + (row_h - button_h) * 0.5f));
            // Runs twice, with -1 for the left button and +1 for the right one. The row is
            // selected before the call because adjust_current steps whichever row is selected, and
            // that may still be another one.
            for (int delta = -1; delta <= 1; delta += 2) {
                if (delta > 0)
                    ImGui::SameLine(0.0f, gap);
                if (ImGui::Button(delta < 0 ? "-" : "+", ImVec2(button_w, 0.0f))) {
                    ui->row = i;
                    ui->in_section = 1;
                    trenlo_runtime_ui_adjust_current(ui, delta, 1, 0);
                }
            }
            ImGui::SetCursorScreenPos(after);
        }
        if (!enabled)
            ImGui::EndDisabled();
        ImGui::PopID();
    }
}

void draw_toast(TrenloRuntimeUi* ui, const LauncherTheme& theme)
{
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (display.x <= 0.0f || display.y <= 0.0f)
        return;
    // The pivot (0.5, 0) fixes the middle of the top edge, so the window stays centred and grows
    // downwards as its automatic size follows the texts.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, theme.space_l), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowBgAlpha(ui->opacity * 0.92f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, theme.radius_l);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(theme.space_l, theme.space_m));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, launcher_theme_vec4(theme.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, launcher_theme_vec4(theme.highlight, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(theme.text));
    // The toast is display only: it takes no mouse or navigation input and no focus when it
    // appears, so it cannot interrupt the menu or the game below it.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
    if (ImGui::Begin("##trenlo-runtime-ui-toast", nullptr, flags)) {
        // The title goes through "%s" and the body is unformatted, so a percent sign in either is
        // printed as it is. The separator appears only between two texts, not beside a single one.
        if (ui->toast_title[0])
            ImGui::TextColored(launcher_theme_vec4(theme.highlight), "%s", ui->toast_title);
        if (ui->toast_title[0] && ui->toast_body[0])
            ImGui::Separator();
        if (ui->toast_body[0])
            ImGui::TextUnformatted(ui->toast_body);
    }
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

// Counts the status line down in 60ths of a second, whatever the frame rate.
void count_status(TrenloRuntimeUi* ui)
{
    // At 144 frames per second a frame is worth about 0.42 ticks. Two frames leave status_ticks
    // alone and raise the fraction to 0.83; the third reaches 1.25, takes off one tick and carries
    // 0.25. Without the carry, rates above 60 would never count down.
    const float ticks = ImGui::GetIO().DeltaTime * 60.0f;
    if (ui->status_ticks == 0 || ticks <= 0.0f)
        return;
    const float f = ticks + ui->status_fraction;
    // The comparison comes before the subtraction because status_ticks is unsigned: after a long
    // frame, taking off more than is left would wrap to a huge display time.
    if (f < static_cast<float>(ui->status_ticks)) {
        const float whole = std::floor(f);
        ui->status_ticks -= static_cast<u32>(whole);
        ui->status_fraction = f - whole;
    } else {
        ui->status_ticks = 0;
        ui->status_fraction = 0.0f;
    }
}

// Draws the backdrop and the window for one frame. The theme is passed by value, so the touch
// scaling below changes a private copy and the toast keeps the unscaled sizes.
void draw_menu(TrenloRuntimeUi* ui, LauncherTheme theme, ImVec2 display)
{
    const bool touch = (ui->desc.layout_flags & k_touch_layout) != 0;
    const float shorter = std::min(display.x, display.y);
    if (touch) {
        // The factor brings the row height to 8.5% of the shorter side, held between 92 and 124: a
        // side of 1440 gives 122.4, one of 720 gives 92 instead of 61.2. The other metrics are
        // multiplied by the same factor to keep their proportions.
        const float s = std::clamp(0.085f * shorter, 92.0f, 124.0f) / theme.row_height;
        for (float* metric :
             {&theme.space_s, &theme.space_m, &theme.space_l, &theme.radius_s, &theme.radius_l, &theme.row_height})
            *metric *= s;
    }
    // The background list lies behind the ImGui windows, so the game is darkened but the menu is
    // not. A dim of 0.5 gives an alpha of 128. Clamping again keeps the conversion in range, as
    // the field can also be written directly.
    ImGui::GetBackgroundDrawList()->AddRectFilled(
        ImVec2(0.0f, 0.0f), display,
        IM_COL32(0, 0, 0, static_cast<int>(std::clamp(ui->dim, 0.0f, 1.0f) * 255.0f + 0.5f)));

    // The margin counts both sides together. On 1280 x 720 the touch window is 1240 x 680; the
    // desktop window is 780 x 672, because its width reaches the cap and its height does not.
    const float margin = 2.0f * std::max(0.025f * shorter, 20.0f);
    const ImVec2 size = touch ? ImVec2(display.x - margin, display.y - margin)
                              : ImVec2(std::min(display.x - 48.0f, 780.0f), std::min(display.y - 48.0f, 680.0f));
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);

    const ImGuiStyle& style = ImGui::GetStyle();
    // The desktop values are simply the current style's. Pushing them anyway keeps the number of
    // pushes the same in both layouts, so the fixed counts popped at the end hold; a new push here
    // needs its count raised there.
    const float bar = touch ? std::max(1.5f * theme.space_l, 30.0f) : style.ScrollbarSize;
    const float grab = touch ? std::max(1.5f * theme.space_l, 30.0f) : style.GrabMinSize;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, theme.radius_l);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, theme.radius_s);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, theme.radius_s);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(theme.space_l, theme.space_l));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(theme.space_s, theme.space_s));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, launcher_theme_vec4(theme.bg, 0.98f * ui->opacity));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, launcher_theme_vec4(theme.panel, 0.96f * ui->opacity));
    ImGui::PushStyleColor(ImGuiCol_Border, launcher_theme_vec4(theme.border));
    ImGui::PushStyleColor(ImGuiCol_Text, launcher_theme_vec4(theme.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, launcher_theme_vec4(theme.text_muted));
    ImGui::PushStyleColor(ImGuiCol_Header, launcher_theme_vec4(theme.button_hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, launcher_theme_vec4(theme.panel_hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, launcher_theme_vec4(theme.accent_active));
    ImGui::PushStyleColor(ImGuiCol_Button, launcher_theme_vec4(theme.button));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, launcher_theme_vec4(theme.button_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, launcher_theme_vec4(theme.accent_active));

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    if (!ui->text_active)
        flags |= ImGuiWindowFlags_NoNavInputs;
    if (ImGui::Begin("##trenlo-runtime-ui", nullptr, flags)) {
        if (touch) {
            const float font = ImGui::GetFontSize();
            const float wanted = std::clamp(0.036f * shorter, 34.0f, 48.0f);
            ImGui::SetWindowFontScale(std::clamp(wanted / std::max(font, 1.0f), 1.0f, 4.0f));
        }
        const float window_w = ImGui::GetWindowWidth();
        const float pad = ImGui::GetStyle().WindowPadding.x;
        ImGui::TextColored(launcher_theme_vec4(theme.highlight), "%s", ui->desc.title ? ui->desc.title : "Settings");
        if (ui->desc.subtitle && ui->desc.subtitle[0]) {
            // SameLine takes an offset from the window's left edge, so subtracting the padding and
            // the text width aligns the subtitle to the right.
            ImGui::SameLine(window_w - pad - ImGui::CalcTextSize(ui->desc.subtitle).x);
            ImGui::TextDisabled("%s", ui->desc.subtitle);
        }
        ImGui::Separator();

        const float resume_h = touch ? std::max(0.82f * theme.row_height, ImGui::GetFrameHeight()) : 0.0f;
        // The footer's height is set aside before the body is sized, because the panes take a
        // fixed height and would otherwise push the hints and Resume out of a window that does not
        // scroll.
        const float footer =
            touch ? 2.0f * theme.space_s + resume_h : ImGui::GetTextLineHeightWithSpacing() + theme.space_l + 2.0f;
        const float body_h = ImGui::GetContentRegionAvail().y - footer;
        char page_title[256];
        // Chooses between two panes and one by the window's width, not the display's. A desktop
        // display needs at least 688, since 48 is taken off to reach 640.
        if (window_w >= (touch ? 900.0f : 640.0f)) {
            const float list_w = touch ? std::clamp(0.2f * window_w, 280.0f, 520.0f) : 190.0f;
            ImGui::BeginChild("##sections", ImVec2(list_w, body_h), true);
            draw_sections(ui, theme, false);
            ImGui::EndChild();
            ImGui::SameLine();
            ImGui::BeginChild("##items", ImVec2(0.0f, body_h), true);
            // Only a folder needs a way back here, as the page list stays visible beside the rows.
            // The title is read after the button, so it already names the level that the rows
            // below belong to.
            if (ui->folder[0]) {
                if (ImGui::SmallButton("< Back"))
                    trenlo_runtime_ui_leave_folder(ui);
                ImGui::SameLine();
                trenlo_runtime_ui_page_title(ui, page_title, sizeof page_title);
                ImGui::TextColored(launcher_theme_vec4(theme.highlight), "%s", page_title);
                ImGui::Separator();
            }
            draw_items(ui, theme, touch);
            ImGui::EndChild();
        } else {
            ImGui::BeginChild("##content", ImVec2(0.0f, body_h), true);
            if (ui->in_section) {
                // Goes up one level at a time: leave_folder returns 0 at the page's top, and only
                // then does the button return to the page list.
                if (ImGui::SmallButton("< Back") && !trenlo_runtime_ui_leave_folder(ui))
                    trenlo_runtime_ui_leave_section(ui);
                ImGui::SameLine();
                trenlo_runtime_ui_page_title(ui, page_title, sizeof page_title);
                ImGui::TextUnformatted(page_title);
                ImGui::Separator();
                draw_items(ui, theme, touch);
            } else {
                draw_sections(ui, theme, true);
            }
            ImGui::EndChild();
        }

        ImGui::Separator();
        if (touch)
            ImGui::TextDisabled("Tap a section or setting");
        else
            ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                                ui->desc.select_hint ? ui->desc.select_hint : "Select",
                                ui->desc.back_hint ? ui->desc.back_hint : "Back");
        if (ui->status_ticks != 0) {
            ImGui::SameLine();
            ImGui::TextColored(launcher_theme_vec4(theme.highlight), "%s", ui->status);
        }
        // Counted after the line has been drawn, so a status with less than a frame left is still
        // shown once. Time passes only while the menu is drawn.
        count_status(ui);
        const float resume_w = std::max(2.0f * theme.space_l + ImGui::CalcTextSize("Resume").x, touch ? 320.0f : 0.0f);
        ImGui::SameLine(window_w - pad - resume_w);
        // Closing only changes the model. The rest of this frame is still finished, so that End
        // and the pops below match what was pushed.
        if (ImGui::Button("Resume", ImVec2(resume_w, resume_h)))
            trenlo_runtime_ui_close(ui);
    }
    // End is required even when Begin returned false, which is why it stands outside the block, as
    // in draw_toast.
    ImGui::End();
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(7);
}

}  // namespace

extern "C" void trenlo_runtime_ui_render_imgui(TrenloRuntimeUi* ui)
{
    // The context is tested before GetIO, which needs a current one.
    if (!ui || !ImGui::GetCurrentContext())
        return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (display.x <= 0.0f || display.y <= 0.0f)
        return;
    const LauncherTheme theme = launcher_theme_by_name(ui->desc.theme_name);
    if (ui->open)
        draw_menu(ui, theme, display);
    // Independent of the open state, so a toast also shows over the running game. It is checked
    // after the menu, so a toast set by a callback during this frame appears at once.
    if (trenlo_runtime_ui_toast_visible(ui))
        draw_toast(ui, theme);
}

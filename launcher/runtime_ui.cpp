#include "launcher/runtime_ui.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "osd_font/osd_font.h"

struct TrenloRuntimeUi {
    TrenloRuntimeUiDesc desc;
    std::vector<std::string> sections;
    std::vector<std::vector<u64>> section_items;  // item indices of each section, in table order
    u64 section = 0;
    u64 row = 0;
    i32 open = 0;
    char status_text[48] = {};
    u32 status_ticks = 0;  // display time left, in sixtieths of a second
};

namespace {

constexpr u32 kStatusTicks = 180;

const TrenloRuntimeUiItem* item_at(const TrenloRuntimeUi* ui, u64 section, u64 row)
{
    if (section >= ui->section_items.size() || row >= ui->section_items[section].size())
        return nullptr;
    return &ui->desc.items[ui->section_items[section][row]];
}

bool item_enabled(const TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item)
{
    return !ui->desc.enabled || ui->desc.enabled(ui->desc.user, item) != 0;
}

bool current_value(const TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item, i32* out)
{
    return ui->desc.get_value && ui->desc.get_value(ui->desc.user, item, out) != 0;
}

void tell_host(TrenloRuntimeUi* ui, int open)
{
    if (ui->desc.open_changed)
        ui->desc.open_changed(ui->desc.user, open);
}

// Left and right change a number by its step within its range, flip a toggle or move to the next choice.
bool adjust(TrenloRuntimeUi* ui, const TrenloRuntimeUiItem* item, int delta)
{
    if (!item || !item_enabled(ui, item) || !ui->desc.set_value)
        return false;
    i32 value = 0;
    current_value(ui, item, &value);
    i32 next;
    if (item->kind == TRENLO_UI_KIND_NUMBER) {
        const i32 step = item->step > 0 ? item->step : 1;
        next = value + delta * step;
        if (next < item->min)
            next = item->min;
        if (next > item->max)
            next = item->max;
    } else if (item->kind == TRENLO_UI_KIND_TOGGLE) {
        next = value ? 0 : 1;
    } else if (item->kind == TRENLO_UI_KIND_CHOICE && item->choice_count > 0) {
        const s64 n = static_cast<s64>(item->choice_count);
        s64 index = 0;
        for (s64 i = 0; i < n; i++)
            if ((item->choice_values ? item->choice_values[i] : static_cast<i32>(i)) == value)
                index = i;
        index = ((index + delta) % n + n) % n;
        next = item->choice_values ? item->choice_values[index] : static_cast<i32>(index);
    } else {
        return false;
    }
    return next != value && ui->desc.set_value(ui->desc.user, item, next) != 0;
}

void draw_text(u32* px, int w, int h, int pitch_px, int x, int y, const char* text, u32 colour, int scale)
{
    if (text)
        osd_font_draw(px, w, h, pitch_px, x, y, text, colour, scale);
}

}  // namespace

TrenloRuntimeUi* trenlo_runtime_ui_create(const TrenloRuntimeUiDesc* desc)
{
    if (!desc || !desc->items || desc->item_count == 0)
        return nullptr;
    TrenloRuntimeUi* ui = new (std::nothrow) TrenloRuntimeUi;
    if (!ui)
        return nullptr;
    try {
        ui->desc = *desc;
        for (u64 i = 0; i < desc->item_count; i++) {
            const std::string name = desc->items[i].section ? desc->items[i].section : "";
            u64 s = 0;
            while (s < ui->sections.size() && ui->sections[s] != name)
                s++;
            if (s == ui->sections.size()) {
                ui->sections.push_back(name);
                ui->section_items.emplace_back();
            }
            ui->section_items[s].push_back(i);
        }
    } catch (const std::bad_alloc&) {
        delete ui;
        return nullptr;
    }
    return ui;
}

void trenlo_runtime_ui_destroy(TrenloRuntimeUi* ui)
{
    if (!ui)
        return;
    if (ui->open)
        tell_host(ui, 0);
    delete ui;
}

void trenlo_runtime_ui_open(TrenloRuntimeUi* ui)
{
    if (!ui)
        return;
    ui->section = 0;
    ui->row = 0;
    ui->open = 1;
    tell_host(ui, 1);
}

void trenlo_runtime_ui_close(TrenloRuntimeUi* ui)
{
    if (!ui)
        return;
    ui->open = 0;
    tell_host(ui, 0);
}

int trenlo_runtime_ui_is_open(const TrenloRuntimeUi* ui) { return ui && ui->open ? 1 : 0; }

int trenlo_runtime_ui_handle_input(TrenloRuntimeUi* ui, int event, int pressed, int)
{
    if (!ui || !pressed)
        return 0;
    if (!ui->open) {
        if (event != TRENLO_UI_INPUT_TOGGLE)
            return 0;
        trenlo_runtime_ui_open(ui);
        return 1;
    }
    const u64 rows = ui->section < ui->section_items.size() ? ui->section_items[ui->section].size() : 0;
    const TrenloRuntimeUiItem* item = item_at(ui, ui->section, ui->row);
    const u64 sections = ui->sections.size();
    switch (event) {
    case TRENLO_UI_INPUT_TOGGLE:
    case TRENLO_UI_INPUT_BACK:
        trenlo_runtime_ui_close(ui);
        return 1;
    case TRENLO_UI_INPUT_UP:
    case TRENLO_UI_INPUT_DOWN:
        // Past the first or last row of a section the cursor moves into the neighbouring section.
        if (event == TRENLO_UI_INPUT_DOWN) {
            if (ui->row + 1 < rows) {
                ui->row++;
            } else {
                ui->section = (ui->section + 1) % sections;
                ui->row = 0;
            }
        } else if (ui->row > 0) {
            ui->row--;
        } else {
            ui->section = (ui->section + sections - 1) % sections;
            ui->row = ui->section_items[ui->section].size() - 1;
        }
        return 1;
    case TRENLO_UI_INPUT_LEFT:
    case TRENLO_UI_INPUT_RIGHT:
        adjust(ui, item, event == TRENLO_UI_INPUT_RIGHT ? 1 : -1);
        return 1;
    case TRENLO_UI_INPUT_CONFIRM:
        if (!item || !item_enabled(ui, item))
            return 1;
        if (item->kind == TRENLO_UI_KIND_ACTION) {
            if (ui->desc.action)
                ui->desc.action(ui->desc.user, item);
        } else if (item->kind == TRENLO_UI_KIND_TOGGLE || item->kind == TRENLO_UI_KIND_CHOICE) {
            adjust(ui, item, 1);
        }
        return 1;
    default:
        return 0;
    }
}

void trenlo_runtime_ui_set_status(TrenloRuntimeUi* ui, const char* text)
{
    if (!ui)
        return;
    if (!text || !*text) {
        ui->status_text[0] = '\0';
        ui->status_ticks = 0;
        return;
    }
    std::snprintf(ui->status_text, sizeof ui->status_text, "%s", text);
    ui->status_ticks = kStatusTicks;
}

const char* trenlo_runtime_ui_status(const TrenloRuntimeUi* ui) { return ui ? ui->status_text : ""; }
u64 trenlo_runtime_ui_section(const TrenloRuntimeUi* ui) { return ui ? ui->section : 0; }

const TrenloRuntimeUiItem* trenlo_runtime_ui_current_item(const TrenloRuntimeUi* ui)
{
    return ui ? item_at(ui, ui->section, ui->row) : nullptr;
}

void trenlo_runtime_ui_render_argb8888(TrenloRuntimeUi* ui, u32* pixels, int width, int height, int pitch)
{
    if (!ui || !pixels || width <= 0 || height <= 0 || pitch < width * 4)
        return;
    // Each drawn frame is one tick of the status line's display time.
    const bool show_status = ui->status_ticks > 0 && ui->status_text[0];
    if (ui->status_ticks > 0)
        --ui->status_ticks;
    if (!ui->open)
        return;
    const int stride = pitch / 4;
    constexpr u32 kText = 0xFFE8ECF0, kDim = 0xFF7A8490, kAccent = 0xFF4FC3F7, kPanel = 0xFF1C2430;
    constexpr int kScale = 2, kLine = 24;
    const int margin = 32;
    for (int y = margin; y < height - margin; y++)
        for (int x = margin; x < width - margin; x++)
            pixels[y * stride + x] = kPanel;
    int y = margin + 16;
    draw_text(pixels, width, height, stride, margin + 16, y, ui->desc.title, kText, 3);
    y += 32;
    draw_text(pixels, width, height, stride, margin + 16, y, ui->desc.subtitle, kDim, kScale);
    y += kLine + 8;
    for (u64 s = 0; s < ui->sections.size(); s++) {
        draw_text(pixels, width, height, stride, margin + 16, y, ui->sections[s].c_str(),
                  s == ui->section ? kAccent : kDim, kScale);
        y += kLine;
        for (u64 r = 0; r < ui->section_items[s].size(); r++) {
            const TrenloRuntimeUiItem* item = item_at(ui, s, r);
            const bool selected = s == ui->section && r == ui->row;
            const u32 colour = !item_enabled(ui, item) ? kDim : selected ? kAccent : kText;
            char line[96];
            i32 value = 0;
            if (item->kind == TRENLO_UI_KIND_NUMBER && current_value(ui, item, &value))
                std::snprintf(line, sizeof line, "%s %s  < %d >", selected ? ">" : " ", item->label, value);
            else if (item->kind == TRENLO_UI_KIND_TOGGLE && current_value(ui, item, &value))
                std::snprintf(line, sizeof line, "%s %s  %s", selected ? ">" : " ", item->label, value ? "On" : "Off");
            else
                std::snprintf(line, sizeof line, "%s %s", selected ? ">" : " ", item->label);
            draw_text(pixels, width, height, stride, margin + 32, y, line, colour, kScale);
            y += kLine;
        }
        y += 8;
    }
    const int bottom = height - margin - 16;
    if (const TrenloRuntimeUiItem* item = trenlo_runtime_ui_current_item(ui))
        draw_text(pixels, width, height, stride, margin + 16, bottom - 3 * kLine, item->help, kDim, 1);
    if (show_status)
        draw_text(pixels, width, height, stride, margin + 16, bottom - 2 * kLine, ui->status_text, kAccent, kScale);
    char hints[96];
    std::snprintf(hints, sizeof hints, "%s  %s", ui->desc.select_hint ? ui->desc.select_hint : "",
                  ui->desc.back_hint ? ui->desc.back_hint : "");
    draw_text(pixels, width, height, stride, margin + 16, bottom - kLine, hints, kDim, kScale);
}

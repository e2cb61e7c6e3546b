/*
 * Turns a set of bits into a ready menu by walking a fixed table and copying the chosen rows into
 * one item array, followed by the caller's extra items. Limits and view-mode names that depend on
 * the game are filled in from the description during the copy. The array and its side tables are
 * allocated here, handed to trenlo_runtime_ui_create through a copied base description, and
 * attached to the menu only once that call has succeeded. Up to that point every failure ends in
 * one cleanup block that frees them all.
 */
#include "launcher/runtime_ui_standard.h"

#include <cstdlib>

namespace {

constexpr i32 kToggle = TRENLO_UI_KIND_TOGGLE, kRange = TRENLO_UI_KIND_NUMBER, kChoice = TRENLO_UI_KIND_CHOICE,
              kAction = TRENLO_UI_KIND_ACTION;

// The length of each list has to agree with its row in k_standard: three names here go with a
// choice_count of 3 and values from 0 to 2.
const char* const k_fullscreen[] = {"Windowed", "Borderless", "Exclusive"};
const char* const k_texture_filter[] = {"Nearest", "Linear"};
const char* const k_fmv_filter[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// One standard item; `top` < 0 stands for a caller-set maximum (see `top_of`).
struct Standard {
    // A shift count, not a mask: 19 stands for 1 << 19 in TRENLO_UI_STD_*. Two rows share 19, so
    // that one bit brings both menu backdrop settings.
    u64 bit;
    const char* id;
    const char* section;
    const char* label;
    const char* help;
    i32 kind, min, max, step;
    const char* const* choices;
    u64 choice_count;
    // Null for items that need no confirmation. A row with a prompt also needs its bit in the test
    // that allocates the prompt array below.
    const char* prompt;  // press twice
};

// Negative, so they cannot be mistaken for a real maximum, which is 0 or more throughout the
// table. The switch in the builder replaces them before the menu sees the item.
enum : i32 { kTopWindowScale = -1, kTopResolutionScale = -2, kTopStateSlots = -3, kTopViewModes = -4 };

// In menu order, which is not the order of the bits.
const Standard k_standard[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", kChoice, 0, 2, 1,
     k_fullscreen, 3, nullptr},
    {1, "display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", kRange, 1,
     kTopWindowScale, 1, nullptr, 0, nullptr},
    {2, "display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", kChoice, 0,
     kTopViewModes, 1, nullptr, 0, nullptr},
    {3, "display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", kToggle, 0, 1, 1,
     nullptr, 0, nullptr},
    {19, "display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.", kRange, 0, 100, 10,
     nullptr, 0, nullptr},
    {19, "display.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.", kRange, 0, 100, 10,
     nullptr, 0, nullptr},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.",
     kToggle, 0, 1, 1, nullptr, 0, nullptr},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", kToggle, 0, 1, 1,
     nullptr, 0, nullptr},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", kChoice, 0, 1,
     1, k_texture_filter, 2, nullptr},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.", kChoice, 0,
     3, 1, k_fmv_filter, 4, nullptr},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", kRange,
     1, kTopResolutionScale, 1, nullptr, 0, nullptr},
    {8, "graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.",
     kToggle, 0, 1, 1, nullptr, 0, nullptr},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", kToggle, 0, 1, 1,
     nullptr, 0, nullptr},
    {10, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", kToggle, 0, 1, 1, nullptr, 0, nullptr},
    {11, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", kRange, 0, 100, 5, nullptr, 0, nullptr},
    {12, "system.resume", "System", "Resume game", "Close settings and return to the game.", kAction, 0, 0, 0, nullptr,
     0, nullptr},
    {21, "system.state_slot", "System", "State slot", "The slot Save state and Load state use.", kRange, 1,
     kTopStateSlots, 1, nullptr, 0, nullptr},
    {13, "system.save_state", "System", "Save state", "Save the current state.", kAction, 0, 0, 0, nullptr, 0, nullptr},
    {14, "system.load_state", "System", "Load state", "Load the current state slot.", kAction, 0, 0, 0, nullptr, 0,
     nullptr},
    {20, "system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.", kToggle, 0, 1, 1,
     nullptr, 0, nullptr},
    {15, "system.reset", "System", "Reset game", "Reset the emulated machine.", kAction, 0, 0, 0, nullptr, 0, nullptr},
    {17, "system.return_to_launcher", "System", "Return to launcher", "Close the game, open the launcher. Press twice.",
     kAction, 0, 0, 0, nullptr, 0, "Press again for the launcher"},
    {18, "system.quit", "System", "Quit game", "Close the game. Press twice.", kAction, 0, 0, 0, nullptr, 0,
     "Press again to quit"},
};

// Lets a zeroed description field mean the built-in limit: 0 with a fallback of 8 gives 8, while 3
// stays 3.
i32 at_least_one(i32 value, i32 fallback) { return value >= 1 ? value : fallback; }

// Each round clears the lowest set bit, so the loop runs once per set bit: binary 1100 becomes
// 1000, then 0, and the result is 2.
u64 bits_set(u64 v)
{
    u64 n = 0;
    for (; v; v &= v - 1)
        n++;
    return n;
}

}  // namespace

TrenloRuntimeUi* trenlo_runtime_ui_create_standard(const TrenloRuntimeUiStandardDesc* desc)
{
    if (!desc)
        return nullptr;
    const u64 chosen = desc->standard_items;
    // A count without an array is treated as no extras, so the copy loop cannot read through null.
    const u64 extras = desc->extra_items ? desc->extra_count : 0;
    // One slot per bit, plus one because the backdrop bit yields two items. Fullscreen and
    // backdrop with two extras give 2 + 1 + 2 = 5. Bits that match no row merely leave slots
    // unused; a new row sharing a bit would need another slot here.
    const u64 capacity = bits_set(chosen) + (chosen & TRENLO_UI_STD_MENU_BACKDROP ? 1 : 0) + extras;
    if (capacity == 0)
        return nullptr;
    auto* items = static_cast<TrenloRuntimeUiItem*>(std::calloc(capacity, sizeof(TrenloRuntimeUiItem)));
    const char** prompts = nullptr;
    const char** view_labels = nullptr;
    i32* view_values = nullptr;
    u64 view_count = 0;
    bool ok = items != nullptr;
    // This array runs parallel to the items, with a null entry for each item that acts at once,
    // and exists only if one of the two press-twice items is chosen. The write through `prompts`
    // below has no null test of its own and relies on this condition covering every row with a
    // prompt.
    if (ok && chosen & (TRENLO_UI_STD_RETURN_TO_LAUNCHER | TRENLO_UI_STD_QUIT)) {
        prompts = static_cast<const char**>(std::calloc(capacity, sizeof(const char*)));
        ok = prompts != nullptr;
    }
    if (ok && chosen & TRENLO_UI_STD_VIEW_MODE) {
        // Native counts as one, so there are one to three modes. The two arrays are filled in
        // step: with adaptive as the sole extra mode the labels are "Native", "Adaptive" and the
        // values 0, 2, so the position in the list is not the mode's value.
        const u64 offered = 1 + (desc->view_modes & TRENLO_UI_VIEW_FIXED_WIDE ? 1 : 0) +
                            (desc->view_modes & TRENLO_UI_VIEW_ADAPTIVE ? 1 : 0);
        view_labels = static_cast<const char**>(std::calloc(offered, sizeof(const char*)));
        view_values = static_cast<i32*>(std::calloc(offered, sizeof(i32)));
        ok = view_labels && view_values;
        if (ok) {
            view_labels[view_count] = desc->native_label ? desc->native_label : "Native";
            view_values[view_count++] = 0;
            if (desc->view_modes & TRENLO_UI_VIEW_FIXED_WIDE) {
                view_labels[view_count] = desc->fixed_label ? desc->fixed_label : "16:9 fixed";
                view_values[view_count++] = 1;
            }
            if (desc->view_modes & TRENLO_UI_VIEW_ADAPTIVE) {
                view_labels[view_count] = desc->adaptive_label ? desc->adaptive_label : "Adaptive";
                view_values[view_count++] = 2;
            }
        }
    }
    TrenloRuntimeUi* ui = nullptr;
    if (ok) {
        u64 count = 0;
        for (const Standard& s : k_standard) {
            if (!(chosen >> s.bit & 1))
                continue;
            TrenloRuntimeUiItem& item = items[count];
            // The text pointers refer to string literals and the choice lists to static arrays, so
            // the item array itself is all that has to be freed for them.
            item = TrenloRuntimeUiItem{s.id,  s.section, s.label,   s.help,         s.kind, s.min,
                                       s.max, s.step,    s.choices, s.choice_count, nullptr};
            switch (s.max) {
            case kTopWindowScale:
                item.max = at_least_one(desc->max_window_scale, 8);
                break;
            case kTopResolutionScale:
                item.max = at_least_one(desc->max_resolution_scale, 8);
                break;
            case kTopStateSlots:
                item.max = at_least_one(desc->state_slots, 10);
                break;
            case kTopViewModes:
                // The limit is about values, not list positions. It stays 2 even when fewer modes
                // are offered, since adaptive keeps the value 2.
                item.max = 2;
                item.choices = view_labels;
                item.choice_count = view_count;
                item.choice_values = view_values;
                break;
            default:
                break;
            }
            // Has to come before `count` moves on, as prompt and item share an index.
            if (s.prompt)
                prompts[count] = s.prompt;
            count++;
        }
        // Copies the structures alone; strings and choice lists inside them remain the caller's.
        // Extras get no prompt, because their slots in the array stay null.
        for (u64 i = 0; i < extras; i++)
            items[count++] = desc->extra_items[i];
        // The description is const, so the built list goes into a local copy and the caller's base
        // is left alone.
        TrenloRuntimeUiDesc base = desc->base;
        base.items = items;
        base.item_count = count;
        ui = trenlo_runtime_ui_create(&base);
    }
    // Reached with null both when an allocation failed and when the menu could not be created.
    // Blocks that were never allocated are still null, which free ignores.
    if (!ui) {
        std::free(items);
        std::free(prompts);
        std::free(view_labels);
        std::free(view_values);
        return nullptr;
    }
    // From here on the menu holds the four blocks, and they must not be freed here any more. The
    // view arrays and the prompts are null if their items were not chosen.
    ui->owned_items = items;
    ui->owned_view_labels = view_labels;
    ui->owned_view_values = view_values;
    ui->confirm_texts = prompts;
    return ui;
}

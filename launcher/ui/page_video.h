// The video settings page and the row layout the settings pages share: every row is a dimmed label and one
// control that ends at the content region's right edge, at least 150 wide and never closer than the label
// gap to its label. The page keeps no state; each control reads the model every frame and writes a change
// at once.
#pragma once

#include "launcher/model_settings.h"

struct LauncherTheme;

// One entry of a fixed choice list; the label is translated when drawn.
struct SettingsChoice {
    i32 value;
    const char* label;
};
extern const SettingsChoice kScaleChoices[6];
extern const SettingsChoice kRunAheadChoices[5];

// The whole page: the compact variant when the game offers none of the advanced display options.
void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);
// Whether the game offers anything on the video page beyond the window scale: the settings view and the
// video panel size the panel by it.
bool launcher_video_page_offers_any(const LauncherModel* model);
// Whether the full variant is drawn (one of the advanced options is offered).
bool launcher_video_page_full(const LauncherModel* model);

// Draws the translated row label (with its help text on hover) and moves the cursor to where a control of
// `control_width` ends at the right edge, at least the label gap after the label.
void row_label_right(const char* label, const LauncherTheme& theme, float control_width);
// The width a control of natural width `natural` takes after `label`: at least 150, shrunk to the room the
// row leaves but never below 150.
float settings_control_width(const char* label, const LauncherTheme& theme, float natural);
// The natural width of a cycle button: its widest label as the cycler steps, plus the frame padding.
float settings_cycle_natural(const LauncherModel* model, LauncherCycler cycler, LauncherLabeler labeler);
// A labelled cycle button (30 high) in the ID scope `id`; true when clicked (the caller cycles).
bool settings_cycle_row(const char* label, const LauncherTheme& theme, const char* id, const char* shown,
                        float natural);
// A labelled combo over `choices`; the value picked this frame, else `current`.
int settings_combo_row(const char* label, const LauncherTheme& theme, const char* id, const SettingsChoice* choices,
                       int count, int current);
// Raises the float `max_width` points to up to the translated text's width.
void settings_measure_label(const char* text, void* max_width);

void row_fullscreen(LauncherModel* model, const LauncherTheme& theme);
void draw_aspect_row(LauncherModel* model, const LauncherTheme& theme);
// Draws the locked VSync row when an enabled mod feature forces vsync off; true when it did.
bool draw_vsync_overridden_row(LauncherModel* model, const LauncherTheme& theme);
float vsync_combo_w(const LauncherTheme& theme);

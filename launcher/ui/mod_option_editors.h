// The small pieces both mod pages are built from: the search match of a package, the author line with its
// links, the source link, the text and integer option editors, one feature option's row, a feature's
// diagnostics and the callback that installs a picked mod archive. They draw into the current ImGui window.
#pragma once

#include <cstddef>
#include <functional>

#include "psx_launcher_mod_provider.h"

struct LauncherModel;
struct LauncherTheme;
struct LauncherThemeColor;

// A text in a theme colour, as it stands or wrapped at the window's edge.
void mod_text_in(const LauncherThemeColor& colour, const char* text);
void mod_text_wrapped_in(const LauncherThemeColor& colour, const char* text);
// After a mod change: the BIOS status again when the game checks its BIOS, because mods can change which
// BIOS the game needs.
void mod_refresh_bios(LauncherModel* model);

// Whether `query` occurs in the package's name, id, author and description joined by blanks, ASCII letters
// in any case; an empty or absent query matches. Two words match only where they stand together.
bool mod_text_matches(const char* query, const TrenloLauncherCModPackage& package);
// "by: " and the author text, each occurrence of a link's name drawn as a link to its address. Only http:
// and https: addresses become links: manifests are outside input, and any other scheme would open local
// files or start programs from a click.
void draw_linkified_mod_author(const char* author, const TrenloLauncherCModAuthorLink* links, int link_count,
                               const LauncherTheme& theme);
// "Source: " and a link reading `label` ("Project page" when empty) to `url`, a plain text when the address
// is not a web one.
void draw_mod_source_link(const char* label, const char* url, const LauncherTheme& theme);

// The option's label and, at x = 260, a 230-wide field; true once the field is left after an edit, the new
// value then in `out`. Typing alone commits nothing; an idle field shows the option's current value.
bool draw_mod_text_option(const TrenloLauncherCModOption& option, char* out, size_t out_size);
// The same for an integer: true once a typed value is left or -/+ clicked, `out` then holding the value
// clamped to the option's bounds and snapped down to its step's grid from the minimum, as decimal text.
bool draw_mod_integer_option(const TrenloLauncherCModOption& option, char* out, size_t out_size);
// The value an integer editor starts from: the option's text as a decimal number, the minimum when it is none.
s64 mod_integer_option_start(const TrenloLauncherCModOption& option);
// A committed integer: clamped to [min, max] (max first) and snapped down onto the step's grid from min.
s64 mod_integer_option_commit(const TrenloLauncherCModOption& option, s64 value);
// How the mod runtime reads a boolean option's text: "true" in any ASCII case, or "1".
bool mod_option_reads_true(const char* value);

// Reads choice `index` of the option being drawn into the record; false when the provider has none there.
using ModChoiceReader = std::function<bool(i32 index, TrenloLauncherCModChoice* out)>;
// The control of one option by its kind (3 text, 1 choice, 0 on/off, any other an integer), the value starting
// as the option's; true with the new value in `out` when the user changed it. A choice previews the matching
// choice's label (its value when the label is empty), the raw value when none matches; an on/off box shows the
// value as the mod runtime reads it and writes "true" or "false".
bool draw_mod_option_control(const TrenloLauncherCModOption& option, const ModChoiceReader& choice_at, char* out,
                             size_t out_size);
// The option's help as the tooltip of the last control, wrapped at 420 pixels.
void mod_option_help_tooltip(const char* help);

// One option of a feature: its control by kind, its help as tooltip, a change handed to the provider's
// `feature_set_option` (a failure in `mod_status`). A disabled option is drawn dimmed and never changes.
void draw_mod_feature_option(LauncherModel* model, const TrenloLauncherCModFeature& feature,
                             const TrenloLauncherCModOption& option);
// The feature's problem line and the provider's "Validation" messages for it.
void draw_mod_feature_diagnostics(const TrenloLauncherCModProvider* provider, const LauncherTheme& theme,
                                  const TrenloLauncherCModFeature& feature);

// The answer of a mod archive pick: nothing for a cancel, else the provider's `install` with the path and
// `mod_status` saying how it went.
std::function<void(const char* path)> mod_install_callback(LauncherModel* model);
// The picker for a mod archive: "Install Mod Package" over "*<extension>" with the provider's extension and
// description (".daduzi" and "Kivrel mod package (.daduzi)" by default), answered by `mod_install_callback`.
void mod_request_install(LauncherModel* model);
// The install button's label: "Install " and the extension.
void mod_install_label(const TrenloLauncherCModProvider* provider, char* out, size_t out_size);
// The install button, or while an install runs on its worker its progress and a "Cancel install" button.
void mod_draw_install(LauncherModel* model);

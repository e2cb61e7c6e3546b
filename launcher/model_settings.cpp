/*
 * Steps, sets and resets the launcher's settings, and turns the stored values into the texts shown
 * for them. The functions work on the settings inside a LauncherModel and ask the game info it
 * points to which options are offered and which labels and value lists apply. Changing functions
 * write the value in place; label, count and offered functions only read it and fall back to a
 * built-in text or a nearby entry when the stored value does not fit. Several labels are formatted
 * into a static buffer, so such a text holds only until the next call of the same function.
 * launcher_model_each_cycle_label joins both halves by running a cycler and a labeler on a copy of
 * the model.
 */
#include "launcher/model_settings.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/launcher_rewind.h"
#include "launcher/model_text.h"

namespace {

// The low bound is tested first. Callers that pass `count - 1` as `hi` make sure beforehand that
// the count is at least 1, since an empty range would give -1 as an index.
i32 clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Null for an absent model as well as for a model without a game, so one test of the result covers
// both. A result that is not null also proves that the model can be read.
const TrenloLauncherCGameInfo* game(const LauncherModel* m) { return m ? m->game : nullptr; }

// Whether the game offers an option: its flag in the game info, false without a game.
template <typename Field>
bool offered(const LauncherModel* m, Field TrenloLauncherCGameInfo::*flag)
{
    // `flag` is a pointer to a member, so one function serves every option flag whatever its field
    // type. A true result proves that model and game both exist, which is why callers read
    // `model->settings` straight after it.
    const TrenloLauncherCGameInfo* g = game(m);
    return g && g->*flag != 0;
}

// A stored value other than 0 and 1 counts as on: 5 becomes 0, and the next call gives 1.
void toggle(i32& value) { value = value ? 0 : 1; }

// The next value of `order` after `value`, wrapping; `otherwise` when `value` is not in it.
template <size_t N>
i32 next_of(const i32 (&order)[N], i32 value, i32 otherwise)
{
    // N comes from the braced list at the call, so a list can grow without a separate count. In
    // {1, 2, 3, 4, 5, 6}, 6 sits at index 5, and (5 + 1) % 6 leads back to 1; a stored 9 matches
    // nothing and takes `otherwise`.
    for (size_t i = 0; i < N; ++i)
        if (order[i] == value)
            return order[(i + 1) % N];
    return otherwise;
}

// The number of aspect labels the game brings, with a missing table or a negative count folded
// into 0. Callers use 0 to mean that `aspect_mask` decides instead, and may index `aspect_labels`
// when it is above 0.
i32 aspect_count(const LauncherModel* m)
{
    const TrenloLauncherCGameInfo* g = game(m);
    return g && g->aspect_labels && g->aspect_count > 0 ? g->aspect_count : 0;
}

// Needs a model: the mask is read without a test, so callers check for null first. When true, the
// view is described by `view_mode` instead of `aspect`.
bool no_aspect_choices(const LauncherModel* m) { return aspect_count(m) == 0 && m->aspect_mask == 0; }

// The stored flag counts only while the game offers the adaptive view, so a value left in the
// settings has no effect on a game without it.
bool adaptive_on(const LauncherModel* m)
{
    return offered(m, &TrenloLauncherCGameInfo::adaptive_view_offered) && m->settings.adaptive_view != 0;
}

// A result that is not null lets callers read `m->game->renderer_id_count` without further tests.
// It says nothing about that count, which may still be 0.
const char* const* renderer_ids(const LauncherModel* m)
{
    const TrenloLauncherCGameInfo* g = game(m);
    return g ? static_cast<const char* const*>(g->renderer_ids) : nullptr;
}

// The count is passed on as the game gives it, so callers compare it with 0 before they divide or
// clamp by it.
i32 renderer_label_count(const LauncherModel* m)
{
    const TrenloLauncherCGameInfo* g = game(m);
    return g && g->renderer_labels ? g->renderer_count : 0;
}

// Keeps the renderer's index and its id text in step. An index outside the id list, or a game
// without ids, empties the name so that it cannot go on naming the previous renderer.
void choose_renderer(LauncherModel* m, i32 index)
{
    m->settings.renderer = index;
    const char* const* ids = renderer_ids(m);
    const bool listed = ids && index >= 0 && index < m->game->renderer_id_count;
    lm_copy_text(m->settings.renderer_name, listed ? ids[index] : "");
}

const char* text_or_empty(const char* text) { return text ? text : ""; }

// Labels and values are parallel tables read with the same index, so both must be present before
// either is used. A true result also proves that model and game exist.
bool internal_res_listed(const LauncherModel* m)
{
    const TrenloLauncherCGameInfo* g = game(m);
    return g && g->internal_res_offered && g->internal_res_labels && g->internal_res_values &&
           g->internal_res_count > 0;
}

// Labels are not part of this test, because stepping needs only the values; the label function
// tests for its own table.
bool texture_values_listed(const LauncherModel* m)
{
    const TrenloLauncherCGameInfo* g = game(m);
    return g && g->texture_filter_values && g->texture_filter_count > 0;
}

// Indexed directly by the `fullscreen` setting, so the order of the entries fixes what 0, 1 and 2
// mean.
const char* const k_fullscreen_labels[] = {"Off", "Borderless", "Exclusive"};
// Indexed by the `screen_kind` setting. The number of entries must agree with
// launcher_model_screen_kind_count and with the bounds in launcher_model_screen_kind_name.
const char* const k_screen_kinds[] = {"Raw", "CRT", "Composite", "Trinitron"};

}  // namespace

// Restore and view.

void launcher_model_open_config(LauncherModel* model, i32 player)
{
    if (!model)
        return;
    // Eight players, 0 to 7: a request for 9 opens 7. The player is stored before the view
    // changes, so the controller view finds the right one.
    model->config_player = clamp(player, 0, 7);
    launcher_model_set_view(model, LAUNCHER_VIEW_CONTROLLER);
}

bool launcher_model_can_restore_defaults(const LauncherModel* model) { return model && model->has_default_settings; }

// Restoring takes two steps: this raises the pending flag, then launcher_model_restore_defaults
// carries it out or the cancel function lowers the flag. Without default settings the flag stays
// down, so no question is raised that could not be acted on.
void launcher_model_request_restore_defaults(LauncherModel* model)
{
    if (launcher_model_can_restore_defaults(model))
        model->restore_confirm_pending = true;
}

void launcher_model_cancel_restore_defaults(LauncherModel* model)
{
    if (model)
        model->restore_confirm_pending = false;
}

bool launcher_model_restore_defaults_pending(const LauncherModel* model)
{
    return model && model->restore_confirm_pending;
}

// Replaces the whole settings struct, then repairs the values that could be out of range in the
// defaults. The pending flag is not a condition here, only cleared at the end, so the call also
// works without a request before it.
void launcher_model_restore_defaults(LauncherModel* model)
{
    if (!launcher_model_can_restore_defaults(model))
        return;
    TrenloLauncherCSettings& s = model->settings;
    // The copy must come first, because the checks below work on the values it brings in.
    s = model->default_settings;
    // Every choice the rewind page offers is kept, 30 frames included.
    if (!launcher_rewind_depth_valid(s.rewind_depth))
        s.rewind_depth = k_launcher_rewind_default_depth;
    if (!launcher_rewind_interval_valid(s.rewind_interval))
        s.rewind_interval = k_launcher_rewind_default_interval;
    // The same range as launcher_model_set_run_ahead.
    s.run_ahead = clamp(s.run_ahead, 0, 4);
    model->restore_confirm_pending = false;
}

// Video.

void launcher_model_cycle_scale(LauncherModel* model)
{
    // A scale outside 1 to 6 restarts at 1.
    if (model)
        model->settings.scale = next_of({1, 2, 3, 4, 5, 6}, model->settings.scale, 1);
}

void launcher_model_set_scale(LauncherModel* model, i32 value)
{
    if (model)
        model->settings.scale = clamp(value, 1, 6);
}

void launcher_model_toggle_filter(LauncherModel* model)
{
    if (!model)
        return;
    toggle(model->settings.scaling_filter);
    // Linear and sharp fractional exclude each other, and the label looks at the alternative flag
    // first. Left set, it would hide the linear filter just turned on.
    if (model->settings.scaling_filter && offered(model, &TrenloLauncherCGameInfo::scaling_filter_offered))
        model->settings.scaling_filter_alt = 0;
}

// Walks Nearest, Linear, Sharp fractional and back, held in two flags: (0,0), (1,0), (0,1), (0,0).
void launcher_model_cycle_scaling_filter(LauncherModel* model)
{
    if (!offered(model, &TrenloLauncherCGameInfo::scaling_filter_offered))
        return;
    TrenloLauncherCSettings& s = model->settings;
    // Tested first, so a stored state with both flags set also ends at Nearest with both cleared.
    if (s.scaling_filter_alt) {
        s.scaling_filter = s.scaling_filter_alt = 0;
    } else if (s.scaling_filter) {
        s.scaling_filter = 0;
        s.scaling_filter_alt = 1;
    } else {
        s.scaling_filter = 1;
    }
}

void launcher_model_toggle_affine_filter(LauncherModel* model)
{
    if (offered(model, &TrenloLauncherCGameInfo::affine_filter_offered))
        toggle(model->settings.affine_filter);
}

void launcher_model_toggle_frame_blend(LauncherModel* model)
{
    if (offered(model, &TrenloLauncherCGameInfo::frame_blend_offered))
        toggle(model->settings.frame_blend);
}

void launcher_model_set_run_ahead(LauncherModel* model, i32 frames)
{
    if (offered(model, &TrenloLauncherCGameInfo::run_ahead_offered))
        model->settings.run_ahead = clamp(frames, 0, 4);
}

void launcher_model_toggle_widescreen(LauncherModel* model)
{
    if (offered(model, &TrenloLauncherCGameInfo::widescreen_offered))
        toggle(model->settings.view_mode);
}

void launcher_model_toggle_adaptive_view(LauncherModel* model)
{
    if (offered(model, &TrenloLauncherCGameInfo::adaptive_view_offered))
        toggle(model->settings.adaptive_view);
}

// One button that walks the views the game has and, where offered, the adaptive view as the last
// stop. With mask 2 and adaptive offered, aspect goes 0, 1, then adaptive, then 0 again. The order
// of the cases matters: adaptive is left first, then the native/wide pair is handled, then the
// list of aspects.
void launcher_model_cycle_view_mode(LauncherModel* model)
{
    if (!model)
        return;
    TrenloLauncherCSettings& s = model->settings;
    const bool adaptive_offered = offered(model, &TrenloLauncherCGameInfo::adaptive_view_offered);
    if (adaptive_on(model)) {
        // Leaving adaptive starts the round again at its first view. Which field that is depends
        // on whether the game has aspects to choose from.
        s.adaptive_view = 0;
        if (no_aspect_choices(model))
            s.view_mode = 0;
        else
            s.aspect = 0;
        return;
    }
    if (no_aspect_choices(model)) {
        // Without aspects the round is native, fixed wide, adaptive. When widescreen is not
        // offered the wide stop is skipped, and when adaptive is not offered either the view
        // simply stays native.
        if (!offered(model, &TrenloLauncherCGameInfo::widescreen_offered) || s.view_mode) {
            s.view_mode = 0;
            if (adaptive_offered)
                s.adaptive_view = 1;
        } else {
            s.view_mode = 1;
        }
        return;
    }
    // Stays false at the last aspect and for a stored value that has no successor; both then go on
    // to the wrap at the end.
    bool stepped = false;
    if (const i32 n = aspect_count(model)) {
        // With three labels, -1 goes to 0, 0 to 1 and 1 to 2; at 2 the test 3 < 3 fails and the
        // round wraps.
        if (s.aspect >= -1 && s.aspect + 1 < n) {
            ++s.aspect;
            stepped = true;
        }
    } else if (s.aspect == -1) {
        // From here on the mask decides: bit 2 stands for aspect 1 and bit 4 for aspect 2, as in
        // launcher_model_aspect_offered. A stored -1 lies just before the first aspect.
        s.aspect = 0;
        stepped = true;
    } else if (s.aspect == 0 && (model->aspect_mask & 2)) {
        s.aspect = 1;
        // Aspect 0 reaches the next branch only when bit 2 is clear, so a mask of 4 steps from 0
        // straight to 2.
        stepped = true;
    } else if ((s.aspect == 0 || s.aspect == 1) && (model->aspect_mask & 4)) {
        s.aspect = 2;
        stepped = true;
    }
    if (stepped)
        return;
    // Turning adaptive on leaves `aspect` at its last value; the next call switches adaptive off
    // and sets the aspect to 0.
    if (adaptive_offered)
        s.adaptive_view = 1;
    else
        s.aspect = 0;
}

// Steps the aspect alone and leaves the adaptive flag untouched. In fullscreen with the adaptive
// view on, nothing changes.
void launcher_model_cycle_aspect(LauncherModel* model)
{
    if (!model || (adaptive_on(model) && model->settings.fullscreen != 0))
        return;
    i32& aspect = model->settings.aspect;
    if (const i32 n = aspect_count(model)) {
        // A negative aspect counts as the first entry, so the step lands on the second. The
        // remainder keeps that in range when there is one label: 1 % 1 is 0.
        aspect = aspect < 0 ? 1 % n : (aspect + 1) % n;
        return;
    }
    const u32 mask = model->aspect_mask;
    if (mask == 0)
        return;
    // The next aspect as if all three were there; the lines below move it past one the mask lacks.
    // With mask 4, 0 gives candidate 1, which becomes 2; with mask 2, 1 gives candidate 2, which
    // becomes 0.
    i32 candidate = aspect < 0 ? 1 : (aspect >= 2 ? 0 : aspect + 1);
    const bool wide = mask & 2, ultra = mask & 4;
    if (wide && ultra)
        aspect = candidate;
    else if (ultra)
        aspect = candidate == 1 ? 2 : candidate;
    else if (wide)
        aspect = candidate == 2 ? 0 : candidate;
    else
        aspect = 0;
}

void launcher_model_cycle_display_layout(LauncherModel* model)
{
    const TrenloLauncherCGameInfo* g = game(model);
    if (!g || !g->display_layout_labels || g->display_layout_count <= 0)
        return;
    i32& layout = model->settings.display_layout;
    // A negative layout counts as the first, as for the aspect, and the positive count tested
    // above keeps the remainder defined.
    layout = layout < 0 ? 1 % g->display_layout_count : (layout + 1) % g->display_layout_count;
}

// Applies only when the console profile has the cell setting.
void launcher_model_ws_cells_delta(LauncherModel* model, i32 delta)
{
    if (!model || !model->profile || !model->profile->ws_cells)
        return;
    // A stored 0 stands for the default of 8, so the first step starts there: delta 1 gives 9. The
    // clamp ends at 1, so stepping does not return to the stored 0.
    const i32 cells = model->settings.ws_cells ? model->settings.ws_cells : 8;
    model->settings.ws_cells = clamp(cells + delta, 1, 16);
}

void launcher_model_cycle_window_size(LauncherModel* model)
{
    // A width that is not in the list goes to 1280.
    if (model)
        model->settings.window_size = next_of({960, 1280, 1600, 1920}, model->settings.window_size, 1280);
}

// Steps to the next renderer, with the id list taking precedence over the labels and a plain 0/1
// switch as the last resort. Only the first case goes through choose_renderer and so updates the
// stored name.
void launcher_model_toggle_renderer(LauncherModel* model)
{
    if (!model)
        return;
    // A negative index counts as 0, since the remainder of a negative number would be no valid
    // index: -1 with three ids gives (0 + 1) % 3 = 1.
    const i32 current = model->settings.renderer < 0 ? 0 : model->settings.renderer;
    if (renderer_ids(model) && model->game->renderer_id_count > 0)
        choose_renderer(model, (current + 1) % model->game->renderer_id_count);
    else if (renderer_label_count(model) > 0)
        model->settings.renderer = (current + 1) % renderer_label_count(model);
    else
        model->settings.renderer = model->settings.renderer ? 0 : 1;
}

void launcher_model_set_renderer(LauncherModel* model, i32 index)
{
    if (!offered(model, &TrenloLauncherCGameInfo::renderer_choice_offered))
        return;
    // Two built-in renderers apply when the game lists none, matching
    // launcher_model_renderer_count.
    i32 count = 2;
    if (renderer_ids(model)) {
        count = model->game->renderer_id_count;
        // An id list without entries leaves nothing to choose, and clamping to `count - 1` would
        // store -1.
        if (count < 1)
            return;
    } else if (renderer_label_count(model) > 0) {
        count = renderer_label_count(model);
    }
    choose_renderer(model, clamp(index, 0, count - 1));
}

void launcher_model_set_renderer_id(LauncherModel* model, const char* id)
{
    if (!offered(model, &TrenloLauncherCGameInfo::renderer_choice_offered) || !renderer_ids(model) || !id)
        return;
    // Takes the first exact, case-sensitive match and passes over null entries. An id that is not
    // in the list leaves the renderer as it was.
    for (i32 i = 0; i < model->game->renderer_id_count; ++i)
        if (renderer_ids(model)[i] && std::strcmp(renderer_ids(model)[i], id) == 0) {
            choose_renderer(model, i);
            return;
        }
}

void launcher_model_cycle_supersampling(LauncherModel* model)
{
    if (!model)
        return;
    i32& v = model->settings.supersampling;
    // An unset 0 counts as 1x, so the step gives 2, the same as for a negative value. From 4, or a
    // value beyond it, the round returns to 1.
    v = v < 0 ? 2 : next_of({1, 2, 3, 4}, v == 0 ? 1 : v, 1);
}

void launcher_model_cycle_aa(LauncherModel* model)
{
    // The stored value is the sample count itself, not an index; one outside the list, such as 3,
    // goes to 0, which is off.
    if (model)
        model->settings.aa = next_of({0, 2, 4, 8}, model->settings.aa, 0);
}

// Switches between 0 and 1, or steps through the game's own values when it lists them. That list's
// length is known only at run time, so next_of cannot be used for it.
void launcher_model_toggle_texture_filter(LauncherModel* model)
{
    if (!model)
        return;
    i32& v = model->settings.texture_filter;
    if (!texture_values_listed(model)) {
        v = v ? 0 : 1;
        return;
    }
    const i32* values = model->game->texture_filter_values;
    const i32 n = model->game->texture_filter_count;
    for (i32 i = 0; i < n; ++i)
        if (values[i] == v) {
            v = values[(i + 1) % n];
            return;
        }
    // The stored value is not in the game's list, so the round starts at its first entry.
    v = values[0];
}

void launcher_model_cycle_fmv_filter(LauncherModel* model)
{
    if (offered(model, &TrenloLauncherCGameInfo::fmv_filter_offered))
        model->settings.fmv_filter = next_of({1, 2, 3, 4}, model->settings.fmv_filter, 1);
}

// Setting a shader also selects the output and renderer that go with it. A path without text ends
// after the copy and leaves those two choices alone.
void launcher_model_set_shader_path(LauncherModel* model, const char* path)
{
    if (!offered(model, &TrenloLauncherCGameInfo::shader_offered))
        return;
    lm_copy_text(model->settings.shader_path, path);
    if (!lm_has_text(path))
        return;
    model->settings.output_method = 2;
    // Index and name are written together, as in choose_renderer; with fewer than two ids the name
    // is emptied.
    model->settings.renderer = 1;
    const char* const* ids = renderer_ids(model);
    lm_copy_text(model->settings.renderer_name, ids && model->game->renderer_id_count >= 2 ? ids[1] : "");
}

// Only the path is cleared; the output method and renderer chosen along with a shader stay.
void launcher_model_clear_shader_path(LauncherModel* model)
{
    if (offered(model, &TrenloLauncherCGameInfo::shader_offered))
        model->settings.shader_path[0] = '\0';
}

// Returns 1 when the step has come round to the first kind, otherwise 0, so a caller can tell that
// the round is complete. A negative kind counts as the first, so -1 goes to 1.
i32 launcher_model_cycle_screen_kind(LauncherModel* model)
{
    if (!model)
        return 0;
    i32& kind = model->settings.screen_kind;
    const i32 n = launcher_model_screen_kind_count(model);
    kind = kind < 0 ? 1 % n : (kind + 1) % n;
    return kind == 0 ? 1 : 0;
}

void launcher_model_set_screen_kind(LauncherModel* model, i32 kind)
{
    if (offered(model, &TrenloLauncherCGameInfo::screen_kind_offered))
        model->settings.screen_kind = clamp(kind, 0, launcher_model_screen_kind_count(model) - 1);
}

void launcher_model_toggle_scanlines(LauncherModel* model)
{
    if (!offered(model, &TrenloLauncherCGameInfo::scanlines_offered))
        return;
    toggle(model->settings.scanlines);
    // Scanlines turned on with strength 0 get 50 percent; a strength already stored is kept.
    if (model->settings.scanlines && model->settings.scanline_strength_pct == 0)
        model->settings.scanline_strength_pct = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* model, i32 pct)
{
    // The range starts at 1 because a strength of 0 is treated elsewhere as not set.
    if (offered(model, &TrenloLauncherCGameInfo::scanlines_offered))
        model->settings.scanline_strength_pct = clamp(pct, 1, 100);
}

// Returns the new state, not the previous one; 0 without a model.
i32 launcher_model_toggle_frame_interp(LauncherModel* model)
{
    if (!model)
        return 0;
    toggle(model->settings.frame_interp);
    return model->settings.frame_interp;
}

void launcher_model_cycle_interp_fps(LauncherModel* model)
{
    // The 0 at the end is a real stop, shown as "Display refresh"; a rate outside the list goes to
    // 90.
    if (model)
        model->settings.interp_fps = next_of({90, 120, 144, 165, 240, 0}, model->settings.interp_fps, 90);
}

void launcher_model_set_vsync(LauncherModel* model, i32 mode)
{
    // A mode outside 1 to 3 is ignored rather than clamped, so the current choice survives it. 1
    // is on, 2 off and 3 adaptive.
    if (offered(model, &TrenloLauncherCGameInfo::vsync_modes_offered) && mode >= 1 && mode <= 3)
        model->settings.vsync = mode;
}

void launcher_model_cycle_vsync(LauncherModel* model)
{
    if (offered(model, &TrenloLauncherCGameInfo::vsync_modes_offered))
        model->settings.vsync = next_of({1, 2, 3}, model->settings.vsync, 2);
}

void launcher_model_toggle_vsync(LauncherModel* model)
{
    if (offered(model, &TrenloLauncherCGameInfo::vsync_modes_offered))
        model->settings.vsync = model->settings.vsync == 2 ? 1 : 2;
}

void launcher_model_cycle_fullscreen(LauncherModel* model)
{
    if (!model)
        return;
    i32& v = model->settings.fullscreen;
    // Off, borderless, exclusive and back. A negative mode counts as off and so goes to
    // borderless; one above 2 returns to off.
    v = v < 0 ? 1 : (v >= 2 ? 0 : v + 1);
}

void launcher_model_set_fullscreen(LauncherModel* model, i32 mode)
{
    if (model)
        model->settings.fullscreen = clamp(mode, 0, 2);
}

void launcher_model_toggle_fullscreen(LauncherModel* model)
{
    if (model)
        model->settings.fullscreen = model->settings.fullscreen ? 0 : 1;
}

void launcher_model_set_internal_resolution(LauncherModel* model, i32 index)
{
    if (internal_res_listed(model) && index >= 0 && index < model->game->internal_res_count)
        model->settings.internal_resolution = model->game->internal_res_values[index];
}

// Audio, system and input.

void launcher_model_cycle_freq(LauncherModel* model)
{
    if (model)
        model->settings.audio_freq = next_of({32040, 32000, 44100, 48000}, model->settings.audio_freq, 32000);
}

void launcher_model_volume_delta(LauncherModel* model, i32 delta)
{
    if (model)
        model->settings.volume = clamp(model->settings.volume + clamp(delta, -100, 100), 0, 100);
}

void launcher_model_toggle_spu_hq(LauncherModel* model)
{
    if (model)
        toggle(model->settings.spu_hq);
}

i32 launcher_model_toggle_skip_fmv(LauncherModel* model)
{
    if (!model)
        return 0;
    toggle(model->settings.skip_fmv);
    return model->settings.skip_fmv;
}

i32 launcher_model_toggle_turbo_loads(LauncherModel* model)
{
    if (!model)
        return 0;
    toggle(model->settings.turbo_loads);
    return model->settings.turbo_loads;
}

void launcher_model_toggle_rewind_enabled(LauncherModel* model)
{
    if (offered(model, &TrenloLauncherCGameInfo::rewind_offered))
        toggle(model->settings.rewind_enabled);
}

void launcher_model_cycle_rewind_depth(LauncherModel* model)
{
    if (offered(model, &TrenloLauncherCGameInfo::rewind_offered))
        model->settings.rewind_depth = next_of(k_launcher_rewind_depths, model->settings.rewind_depth, 100);
}

void launcher_model_cycle_rewind_interval(LauncherModel* model)
{
    if (offered(model, &TrenloLauncherCGameInfo::rewind_offered))
        model->settings.rewind_interval = next_of(k_launcher_rewind_intervals, model->settings.rewind_interval, 30);
}

void launcher_model_cycle_language(LauncherModel* model)
{
    const TrenloLauncherCGameInfo* g = game(model);
    if (!g || !g->language_names || g->language_count <= 0)
        return;
    // Clamping first keeps a stored language beyond the list usable: with three languages, 9
    // counts as 2 and steps to 0, and -1 counts as 0 and steps to 1.
    const i32 current = clamp(model->settings.language, 0, g->language_count - 1);
    model->settings.language = (current + 1) % g->language_count;
}

void launcher_model_cycle_deadzone_pct(LauncherModel* model)
{
    if (!model)
        return;
    // Rounds down to a multiple of 5 before the step: 12 becomes 10 and then 15, 48 becomes 45 and
    // then 50, and 50 returns to 0.
    const i32 current = clamp(model->settings.deadzone_pct[0], 0, 50) / 5 * 5;
    const i32 next = current == 50 ? 0 : current + 5;
    // Only the first entry is read but both are written, so differing values become equal at the
    // first step.
    model->settings.deadzone_pct[0] = model->settings.deadzone_pct[1] = next;
}

// Queries and labels.

const char* launcher_model_scale_label(const LauncherModel* model)
{
    static char text[16];
    std::snprintf(text, sizeof text, "%dx", model && model->settings.scale > 1 ? model->settings.scale : 1);
    return text;
}

const char* launcher_model_scaling_filter_label(const LauncherModel* model)
{
    // The alternative flag decides before the linear one, in the same order as
    // launcher_model_cycle_scaling_filter.
    if (model && model->settings.scaling_filter_alt)
        return "Sharp fractional";
    return model && model->settings.scaling_filter ? "Linear" : "Nearest";
}

const char* launcher_model_view_mode_label(const LauncherModel* model)
{
    if (!model)
        return "";
    // Asks in the same order as launcher_model_cycle_view_mode, so the text names the field that
    // the next step will change.
    if (adaptive_on(model))
        return "Adaptive";
    if (const i32 n = aspect_count(model))
        return text_or_empty(model->game->aspect_labels[clamp(model->settings.aspect, 0, n - 1)]);
    if (no_aspect_choices(model))
        return model->settings.view_mode ? "16:9 fixed" : "Native";
    return launcher_model_aspect_label(model);
}

const char* launcher_model_aspect_label(const LauncherModel* model)
{
    static const char* const k_labels[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
    if (!model)
        return k_labels[0];
    if (const i32 n = aspect_count(model))
        return text_or_empty(model->game->aspect_labels[clamp(model->settings.aspect, 0, n - 1)]);
    return k_labels[clamp(model->settings.aspect, 0, 2)];
}

// Aspect 0 is offered for every model; 1 and 2 need their bits, 2 and 4, in the mask. The game's
// own label table plays no part here.
bool launcher_model_aspect_offered(const LauncherModel* model, i32 kind)
{
    if (!model)
        return false;
    return kind == 0 || (kind == 1 && (model->aspect_mask & 2)) || (kind == 2 && (model->aspect_mask & 4));
}

const char* launcher_model_display_layout_label(const LauncherModel* model)
{
    const TrenloLauncherCGameInfo* g = game(model);
    if (!g || !g->display_layout_labels || g->display_layout_count <= 0)
        return "Default";
    return text_or_empty(
        g->display_layout_labels[clamp(model->settings.display_layout, 0, g->display_layout_count - 1)]);
}

const char* launcher_model_ws_cells_label(const LauncherModel* model)
{
    static char text[16];
    // A stored 0 shows the default of 8, the value from which launcher_model_ws_cells_delta also
    // starts.
    const i32 cells = !model || model->settings.ws_cells == 0 ? 8 : clamp(model->settings.ws_cells, 1, 16);
    std::snprintf(text, sizeof text, "%d cells", cells);
    return text;
}

const char* launcher_model_freq_label(const LauncherModel* model)
{
    static char text[24];
    std::snprintf(text, sizeof text, "%d Hz", model ? model->settings.audio_freq : 0);
    return text;
}

// Works out the height from the stored width and the aspect: 1280 gives 960 at 4:3, 720 at 16:9
// and 548 at 21:9, where the fraction of 548.57 is dropped.
const char* launcher_model_window_size_label(const LauncherModel* model)
{
    static char text[40];
    const i32 width = !model || model->settings.window_size <= 0 ? 960 : model->settings.window_size;
    const i32 aspect = model ? model->settings.aspect : 0;
    // The `LL` factors make the product 64 bits wide before the division, so a very large stored
    // width does not overflow.
    const long long height = aspect >= 2 ? width * 9LL / 21 : (aspect == 1 ? width * 9LL / 16 : width * 3LL / 4);
    // The two escaped bytes are the multiplication sign in UTF-8. The space after them also ends
    // the hex escape, which would otherwise take in a following hex digit.
    std::snprintf(text, sizeof text, "%d \xC3\x97 %lld", width, height);
    return text;
}

// An id list decides alone, even when it is empty and gives 0. A label table without a usable
// count, or no table, means the two built-in renderers.
i32 launcher_model_renderer_count(const LauncherModel* model)
{
    if (renderer_ids(model))
        return model->game->renderer_id_count > 0 ? model->game->renderer_id_count : 0;
    const TrenloLauncherCGameInfo* g = game(model);
    if (g && g->renderer_labels)
        return g->renderer_count > 0 ? g->renderer_count : 2;
    return 2;
}

bool launcher_model_renderer_offered(const LauncherModel* model)
{
    // An id list without entries withdraws the choice even when the game's flag is set.
    return offered(model, &TrenloLauncherCGameInfo::renderer_choice_offered) &&
           (!renderer_ids(model) || model->game->renderer_id_count > 0);
}

const char* launcher_model_renderer_id(const LauncherModel* model)
{
    return model ? model->settings.renderer_name : "";
}

// Null means there is no note to show. The notes are indexed like the renderers, so the game's
// table needs at least launcher_model_renderer_count entries.
const char* launcher_model_renderer_note(const LauncherModel* model)
{
    const TrenloLauncherCGameInfo* g = game(model);
    if (!g || !g->renderer_notes)
        return nullptr;
    const i32 count = launcher_model_renderer_count(model);
    return count > 0 ? g->renderer_notes[clamp(model->settings.renderer, 0, count - 1)] : nullptr;
}

const char* launcher_model_renderer_label_at(const LauncherModel* model, i32 index)
{
    if (!model)
        return "";
    const TrenloLauncherCGameInfo* g = model->game;
    if (const char* const* ids = renderer_ids(model)) {
        if (index < 0 || index >= g->renderer_id_count)
            return "";
        // Labels may cover fewer entries than the ids: with three ids and two labels, index 2
        // shows its id. An empty label falls back to the id too.
        if (index < renderer_label_count(model) && lm_has_text(g->renderer_labels[index]))
            return g->renderer_labels[index];
        return text_or_empty(ids[index]);
    }
    if (const i32 n = renderer_label_count(model); n > 0)
        return index >= 0 && index < n ? text_or_empty(g->renderer_labels[index]) : "";
    return index == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label(const LauncherModel* model)
{
    if (!model)
        return "";
    i32 index = model->settings.renderer;
    // Only the label table gets its index clamped here. With an id list, an index outside it gives
    // the empty text, so no renderer is shown that the settings do not hold.
    if (!renderer_ids(model) && renderer_label_count(model) > 0)
        index = clamp(index, 0, renderer_label_count(model) - 1);
    return launcher_model_renderer_label_at(model, index);
}

// Names the first enabled mod feature that asks for vsync off, or gives null when there is none.
// The order is the provider's, so later features with the same wish are not mentioned.
const char* launcher_model_vsync_forced_off_by(const LauncherModel* model)
{
    static char name[128];
    const TrenloLauncherCModProvider* p = model ? model->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get)
        return nullptr;
    const i32 count = p->feature_count(p->user);
    for (i32 i = 0; i < count; ++i) {
        // Made anew and zeroed on each turn, so a field the provider does not fill cannot carry
        // over from the feature before.
        TrenloLauncherCModFeature feature{};
        if (!p->feature_get(p->user, i, &feature) || !feature.enabled || !feature.vsync_off)
            continue;
        // The provider fills these arrays, so both are ended here before they are read as text.
        // The id stands in when the name is empty.
        feature.name[sizeof feature.name - 1] = feature.id[sizeof feature.id - 1] = '\0';
        lm_copy_text(name, feature.name[0] ? feature.name : feature.id);
        return name;
    }
    return nullptr;
}

const char* launcher_model_supersampling_label(const LauncherModel* model)
{
    static char text[8];
    const i32 v = model ? model->settings.supersampling : 1;
    if (v <= 1)
        return "1x";
    // Shows at most 4x, the top of the cycle, even when the stored value is higher.
    std::snprintf(text, sizeof text, "%dx", v > 4 ? 4 : v);
    return text;
}

bool launcher_model_render_pipeline_offered(const LauncherModel* model)
{
    // Belongs to the renderer at index 1 only, so choosing another one withdraws the option while
    // its stored value stays.
    return offered(model, &TrenloLauncherCGameInfo::render_pipeline_offered) && model->settings.renderer == 1;
}

bool launcher_model_render_pipeline_children_enabled(const LauncherModel* model)
{
    return launcher_model_render_pipeline_offered(model) && model->settings.render_pipeline != 0;
}

bool launcher_model_internal_resolution_offered(const LauncherModel* model) { return internal_res_listed(model); }

// Gives 0 when the list is not usable, which also keeps the loop in
// launcher_model_internal_resolution_index from touching an absent model.
i32 launcher_model_internal_resolution_count(const LauncherModel* model)
{
    return internal_res_listed(model) ? model->game->internal_res_count : 0;
}

const char* launcher_model_internal_resolution_label_at(const LauncherModel* model, i32 index)
{
    if (!internal_res_listed(model) || index < 0 || index >= model->game->internal_res_count)
        return "";
    return text_or_empty(model->game->internal_res_labels[index]);
}

i32 launcher_model_internal_resolution_index(const LauncherModel* model)
{
    for (i32 i = 0; i < launcher_model_internal_resolution_count(model); ++i)
        if (model->game->internal_res_values[i] == model->settings.internal_resolution)
            return i;
    // The stored value is not in the game's list. The label function turns this into the empty
    // text, and the note function into null.
    return -1;
}

const char* launcher_model_internal_resolution_label(const LauncherModel* model)
{
    return launcher_model_internal_resolution_label_at(model, launcher_model_internal_resolution_index(model));
}

const char* launcher_model_internal_resolution_note(const LauncherModel* model)
{
    if (!internal_res_listed(model) || !model->game->internal_res_notes)
        return nullptr;
    const i32 index = launcher_model_internal_resolution_index(model);
    return index >= 0 ? model->game->internal_res_notes[index] : nullptr;
}

const char* launcher_model_aa_label(const LauncherModel* model)
{
    switch (model ? model->settings.aa : 0) {
    case 0:
        return "Off";
    case 2:
        return "2x";
    case 4:
        return "4x";
    case 8:
        return "8x";
    default:
        // A sample count outside the cycle, such as 3, still means that smoothing is on.
        return "On";
    }
}

const char* launcher_model_texture_filter_label(const LauncherModel* model)
{
    const TrenloLauncherCGameInfo* g = game(model);
    // `g` is set only when there is a model, so the settings are read below without another test.
    // Labels and values share one index, and a value not found shows the first label.
    if (g && g->texture_filter_labels && g->texture_filter_count > 0) {
        if (g->texture_filter_values)
            for (i32 i = 0; i < g->texture_filter_count; ++i)
                if (g->texture_filter_values[i] == model->settings.texture_filter)
                    return text_or_empty(g->texture_filter_labels[i]);
        return text_or_empty(g->texture_filter_labels[0]);
    }
    return model && model->settings.texture_filter ? "Bilinear" : "Nearest";
}

const char* launcher_model_fmv_filter_label(const LauncherModel* model)
{
    switch (model ? model->settings.fmv_filter : 0) {
    case 1:
        return "Nearest";
    case 2:
        return "Bilinear";
    case 3:
        return "Sharp";
    // Covers 4, the last stop of the cycle, and also an unset or unknown value.
    default:
        return "Bicubic";
    }
}

i32 launcher_model_screen_kind_count(const LauncherModel*)
{
    // No console profile here names kinds of its own.
    return 4;
}

const char* launcher_model_screen_kind_name(const LauncherModel*, i32 index)
{
    // The upper bound is the last index of k_screen_kinds and must change with the table and the
    // count.
    return k_screen_kinds[clamp(index, 0, 3)];
}

const char* launcher_model_screen_kind_label(const LauncherModel* model)
{
    return launcher_model_screen_kind_name(model, model ? model->settings.screen_kind : 0);
}

i32 launcher_model_scanline_strength_pct(const LauncherModel* model)
{
    const i32 v = model ? model->settings.scanline_strength_pct : 0;
    // A strength outside 1 to 100 reads as 50, the value that turning scanlines on fills in for 0.
    return v >= 1 && v <= 100 ? v : 50;
}

const char* launcher_model_interp_fps_label(const LauncherModel* model)
{
    static char text[16];
    const i32 fps = model ? model->settings.interp_fps : 0;
    if (fps == 0)
        return "Display refresh";
    std::snprintf(text, sizeof text, "%d fps", fps);
    return text;
}

const char* launcher_model_rewind_depth_label(const LauncherModel* model)
{
    static char text[16];
    const i32 v = model ? model->settings.rewind_depth : 0;
    // A depth that is not valid shows the default, the same value that restoring the defaults
    // would put in its place.
    std::snprintf(text, sizeof text, "%d", launcher_rewind_depth_valid(v) ? v : k_launcher_rewind_default_depth);
    return text;
}

const char* launcher_model_rewind_interval_label(const LauncherModel* model)
{
    static char text[16];
    const i32 v = model ? model->settings.rewind_interval : 0;
    std::snprintf(text, sizeof text, "%d", launcher_rewind_interval_valid(v) ? v : k_launcher_rewind_default_interval);
    return text;
}

const char* launcher_model_vsync_label(const LauncherModel* model)
{
    const i32 v = model ? model->settings.vsync : 1;
    // Only 2 and 3 have texts of their own, so an unset value reads as "On".
    return v == 2 ? "Off" : (v == 3 ? "Adaptive" : "On");
}

const char* launcher_model_fullscreen_label(const LauncherModel* model)
{
    return k_fullscreen_labels[clamp(model ? model->settings.fullscreen : 0, 0, 2)];
}

const char* launcher_model_language_label(const LauncherModel* model)
{
    const TrenloLauncherCGameInfo* g = game(model);
    if (!g || !g->language_names || g->language_count <= 0)
        return "";
    return text_or_empty(g->language_names[clamp(model->settings.language, 0, g->language_count - 1)]);
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* model)
{
    static char text[8];
    std::snprintf(text, sizeof text, "%d%%", clamp(model ? model->settings.deadzone_pct[0] : 0, 0, 50));
    return text;
}

// Lists the choices of a setting by stepping through them and passing each new label to `emit`,
// beginning with the current one. It stops at the first repeated label and returns how many were
// passed on. For vsync at 1 that is "On", "Off", "Adaptive", then "On" again, so 3. A cycler that
// changes nothing, because the option is not offered, gives 1.
i32 launcher_model_each_cycle_label(const LauncherModel* model, LauncherCycler cycler, LauncherLabeler labeler,
                                    LauncherLabelEmit emit, void* user)
{
    if (!model || !cycler || !labeler || !emit)
        return 0;
    // Bounds the `seen` table and ends the loop for a cycler whose labels do not repeat.
    constexpr int k_most = 64;
    // The cycler runs on this copy, so the user's settings keep their values while the choices are
    // listed.
    auto scratch = std::make_unique<LauncherModel>(*model);
    char seen[k_most][64];
    for (int count = 0; count < k_most; ++count) {
        char label[64];
        // The label is copied at once, because many labelers return a static buffer that their
        // next call overwrites.
        lm_copy_text(label, labeler(scratch.get()));
        // Compared with every label so far, not just the first: a stored value outside the cycle
        // is left and not met again, so the round may close on a later label.
        for (int i = 0; i < count; ++i)
            if (std::strcmp(seen[i], label) == 0)
                return count;
        std::memcpy(seen[count], label, sizeof label);
        // `label` lives only for this turn, so a receiver that keeps the text must copy it.
        emit(label, user);
        cycler(scratch.get());
    }
    return k_most;
}

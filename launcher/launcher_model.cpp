// Building the launcher's state at start-up, switching its views and handing the choice back.
#include "launcher/launcher_model.h"

#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "launcher/launcher_rewind.h"
#include "launcher/model_bios.h"
#include "launcher/model_cards.h"
#include "launcher/model_media.h"
#include "launcher/model_text.h"
#include "platform/atomic_file.h"

namespace {

const char k_default_rom_cache[] = "rom.cfg";
// clamp_choices passes this table's length as the literal 6, so the two must change together.
const i32 k_interp_rates[] = {0, 90, 120, 144, 165, 240};

i32 clamp_i32(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// The user's character set is read from a locale object of its own: setting the process locale would
// also switch number formatting for every file the program writes later (a decimal comma in TOML).
void warn_code_page_once()
{
    static std::once_flag once;
    std::call_once(once, [] {
        locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        // The returned text belongs to the locale object, so it is copied into a string before
        // freelocale. When no locale can be made the name becomes "unknown", which also prints the
        // warning.
        const char* codeset = user ? nl_langinfo_l(CODESET, user) : nullptr;
        const std::string name = codeset && *codeset ? codeset : "unknown";
        if (user)
            freelocale(user);
        if (name != "UTF-8" && name != "utf8")
            std::fprintf(stderr,
                         "[launcher] process code page is %s, not UTF-8; paths with non-ASCII characters may not "
                         "open\n",
                         name.c_str());
    });
}

// The usable disc slots: the leading entries with a path, at most 8 and at most the game's count.
i32 usable_disc_slots(const TrenloLauncherCGameInfo& g)
{
    if (!g.discs)
        return 0;
    i32 n = 0;
    // The first entry without a path ends the count: paths "a", empty, "c" give 1, not 2.
    while (n < g.disc_count && n < k_launcher_max_discs && lm_has_text(g.discs[n].path))
        ++n;
    return n;
}

// The game record must outlive the model, because m.game keeps its address and load_media and
// launcher_model_commit read through it later.
void copy_game(LauncherModel& m, const TrenloLauncherCGameInfo& g)
{
    m.game = &g;
    lm_copy_text(m.title, lm_has_text(g.title) ? g.title : "Unknown Game");
    lm_copy_text(m.subtitle, g.subtitle);
    lm_copy_text(m.platform_name, g.platform_name);
    lm_copy_text(m.rom_cache_name, lm_has_text(g.rom_cache_name) ? g.rom_cache_name : k_default_rom_cache);
    lm_copy_text(m.media_noun, lm_has_text(g.media_noun) ? g.media_noun : "ROM");
    m.uses_bios = g.uses_bios != 0;
    m.per_player_sources = g.per_player_sources != 0;
    m.pad_mode_offered = g.pad_mode_offered != 0;
    m.build_tools_host = g.build_tools_host != 0;
    m.default_pad_mode = clamp_i32(g.default_pad_mode, 0, 2);
    m.aspect_mask = g.aspect_mask;
    m.shortcut_count = clamp_i32(g.shortcut_count, 0, 8);
    // Turns a slot counted from 1 into an index counted from 0, using the shortcut count clamped
    // just above. With 5 shortcuts, slot 3 gives index 2, while slots 0 and 6 give -1 for none.
    m.direct_shortcut_index =
        g.direct_shortcut_slot >= 1 && g.direct_shortcut_slot <= m.shortcut_count ? g.direct_shortcut_slot - 1 : -1;
    m.fast_forward_min = g.fast_forward_min > 0 ? g.fast_forward_min : 2;
    // The minimum is settled first and the maximum is raised to it if needed, so 4 and 3 become 4
    // and 4. The clamp in repair_settings relies on a minimum no larger than the maximum.
    m.fast_forward_max = g.fast_forward_max < m.fast_forward_min ? m.fast_forward_min : g.fast_forward_max;
    m.fast_forward_divisor = g.fast_forward_divisor >= 1 && g.fast_forward_divisor <= 1000 ? g.fast_forward_divisor : 1;
    m.tpak_ports = clamp_i32(g.tpak_ports, 0, 4);
    lm_copy_text(m.password_text_path, g.password_text_path);
    lm_copy_text(m.password_save_path, g.password_save_path);
    m.password_save_size = g.password_save_size > 0 ? g.password_save_size : 2048;
    m.password_offset = g.password_offset;
    m.has_sram = lm_has_text(g.sram_path);
    // Zero means the game gave no number and stands for two players; other values are held to
    // 1..8, so 12 becomes 8.
    m.player_count = g.max_players == 0 ? 2 : clamp_i32(g.max_players, 1, 8);

    m.disc_verify = g.disc_verify;
    m.memcard_inspect = g.memcard_inspect;
    m.bios_verify = g.bios_verify;
    m.bios_verify_ex = g.bios_verify_ex;
    m.bios_verify_user = g.bios_verify_user;
    m.host_persists_setup = g.host_persists_setup != 0;
    m.persist_setup = g.persist_setup;
    m.persist_setup_discs = g.persist_setup_discs;
    m.persist_user = g.persist_user;
    m.setup_required = g.setup_required != 0;
    m.rebuild = g.rebuild;
    m.pgo_optimize = g.pgo_optimize;
    m.fmv_timing_optimize = g.fmv_timing_optimize;
    m.rebuild_busy_text = g.rebuild_busy_text;
    m.rebuild_done_text = g.rebuild_done_text;
    m.pgo_busy_text = g.pgo_busy_text;
    m.pgo_done_text = g.pgo_done_text;
    m.fmv_busy_text = g.fmv_busy_text;
    m.fmv_done_text = g.fmv_done_text;
    // Without a build-tools host the job fields are not the game's to give: the launcher ignores them.
    if (m.build_tools_host) {
        m.prepare_disc = g.prepare_disc;
        m.generate = g.generate;
        m.bios_prepare = g.bios_prepare;
        m.bios_prepare_title = g.bios_prepare_title;
        m.bios_prepare_note = g.bios_prepare_note;
        m.bios_prepare_button = g.bios_prepare_button;
        m.bios_prepare_busy_text = g.bios_prepare_busy_text;
        m.bios_prepare_done_text = g.bios_prepare_done_text;
        m.generate_button = g.generate_button;
        m.generate_note = g.generate_note;
        m.generate_title = g.generate_title;
        m.generate_busy_text = g.generate_busy_text;
        m.generate_done_text = g.generate_done_text;
        m.generate_available = g.generate_available != 0;
        m.rebuild_after_generate = g.rebuild_after_generate != 0;
        m.restart_after_build = g.restart_after_build != 0;
        m.build_required = g.build_required != 0;
        // The code generator reads the disc the user chose; a plain preparation asks for its own file.
        m.generate_uses_selected_media = m.generate != nullptr;
        if (g.toolchain_available) {
            m.toolchain_available = true;
            m.toolchain_is_ready = g.toolchain_is_ready;
            m.toolchain_ensure = g.toolchain_ensure;
            m.toolchain_pack_offered = g.toolchain_pack_offered != 0;
            m.toolchain_update_available = g.toolchain_update_available;
        }
    } else {
        // These fields were copied above whatever the kind of host, so they are cleared again
        // here.
        m.rebuild = nullptr;
        m.pgo_optimize = m.fmv_timing_optimize = nullptr;
        m.rebuild_busy_text = m.rebuild_done_text = m.pgo_busy_text = m.pgo_done_text = nullptr;
        m.fmv_busy_text = m.fmv_done_text = nullptr;
    }

    m.netplay_live = g.netplay_offered && g.netplay_callbacks;
    m.netplay_activity = g.netplay_activity;
    m.netplay_callbacks = g.netplay_callbacks;
    // Without live netplay the count is 0, which makes repair_settings put the stored netplay
    // choice back to 0.
    m.netplay_view_count = m.netplay_live ? clamp_i32(g.netplay_view_count, 0, 16) : 0;
    m.mod_provider = g.mod_provider;
    m.rom_patch_offered = g.rom_patch_offered != 0;
    m.quick_controls = g.artwork_flag != 0;  // start-up passes its quick-controls switch in this flag

    m.disc_count = usable_disc_slots(g);
}

// Repairs the settings that need no game record. It runs after copy_game or the no-game defaults,
// since it reads the disc count, the netplay view count and the fast-forward range from the model.
void repair_settings(LauncherModel& m)
{
    TrenloLauncherCSettings& s = m.settings;
    if (s.netplay_choice < 0 || s.netplay_choice >= m.netplay_view_count)
        s.netplay_choice = 0;
    // The stored disc number counts from 1 and the selection from 0. With three discs, number 5
    // selects index 2 and number 0 selects index 0; without discs the selection is -1.
    m.selected_disc = m.disc_count > 0 ? clamp_i32(s.disc_number - 1, 0, m.disc_count - 1) : -1;
    if (!launcher_rewind_depth_valid(s.rewind_depth))
        s.rewind_depth = k_launcher_rewind_default_depth;
    if (!launcher_rewind_interval_valid(s.rewind_interval))
        s.rewind_interval = k_launcher_rewind_default_interval;
    // A patch can stay enabled only when the game offers patching and a path is stored. Where it
    // is not offered, the path is dropped as well.
    if (!m.rom_patch_offered) {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    } else if (!s.rom_patch_path[0]) {
        s.rom_patch_enabled = 0;
    }
    std::memset(s.rom_patch_state, 0, sizeof s.rom_patch_state);
    std::memset(s.rom_patch_hash, 0, sizeof s.rom_patch_hash);
    std::memset(s.rom_patch_flag, 0, sizeof s.rom_patch_flag);
    // Every fixed text of the record ends inside it, whatever the caller's copy held.
    s.msu1_dir[sizeof s.msu1_dir - 1] = s.bios_path[sizeof s.bios_path - 1] = '\0';
    s.memcard_path[0][511] = s.memcard_path[1][511] = '\0';
    s.audio_device[sizeof s.audio_device - 1] = s.hdpack_dir[sizeof s.hdpack_dir - 1] = '\0';
    // The player name must be terminated before launcher_model_init copies it to the netplay page,
    // and the renderer name before apply_renderer_settings compares it.
    s.player_name[sizeof s.player_name - 1] = s.shader_path[sizeof s.shader_path - 1] = '\0';
    s.rom_patch_path[sizeof s.rom_patch_path - 1] = s.renderer_name[sizeof s.renderer_name - 1] = '\0';
    for (int i = 0; i < 4; ++i)
        s.tpak_rom[i][511] = s.tpak_save[i][511] = '\0';
    for (auto& guid : s.pad_guid)
        guid[sizeof guid - 1] = '\0';
    s.fast_forward_toggle = s.fast_forward_toggle != 0 ? 1 : 0;
    if (s.fast_forward_speed <= 0)
        s.fast_forward_speed = m.fast_forward_min;
    s.fast_forward_speed = clamp_i32(s.fast_forward_speed, m.fast_forward_min, m.fast_forward_max);
}

void fill_shortcuts(LauncherModel& m, const TrenloLauncherCGameInfo* g)
{
    TrenloLauncherCSettings& s = m.settings;
    // Both default tables must be given for either to be used. They are copied at the full size of
    // the model's arrays, so they must be that long even when the game has fewer shortcuts.
    if (g && g->shortcut_key_defaults && g->shortcut_pad_defaults) {
        std::memcpy(m.shortcut_key_defaults, g->shortcut_key_defaults, sizeof m.shortcut_key_defaults);
        std::memcpy(m.shortcut_pad_defaults, g->shortcut_pad_defaults, sizeof m.shortcut_pad_defaults);
        for (int i = 0; i < m.shortcut_count; ++i) {
            // Zero counts as not set and takes the default; other stored bindings are kept.
            if (s.shortcut_keys[i] == 0)
                s.shortcut_keys[i] = m.shortcut_key_defaults[i];
            if (s.shortcut_pads[i] == 0)
                s.shortcut_pads[i] = m.shortcut_pad_defaults[i];
        }
    } else {
        // Without the game's tables the bindings just loaded serve as the defaults, so the default
        // arrays are filled on both paths.
        std::memcpy(m.shortcut_key_defaults, s.shortcut_keys, sizeof m.shortcut_key_defaults);
        std::memcpy(m.shortcut_pad_defaults, s.shortcut_pads, sizeof m.shortcut_pad_defaults);
    }
}

// A null table or a count of 0 gives false. Callers that fall back to the table's first entry
// therefore check first that there is one.
bool value_in(i32 v, const i32* values, i32 count)
{
    for (i32 i = 0; values && i < count; ++i)
        if (values[i] == v)
            return true;
    return false;
}

void apply_renderer_settings(LauncherModel& m, const TrenloLauncherCGameInfo& g)
{
    if (!g.renderer_choice_offered)
        return;
    TrenloLauncherCSettings& s = m.settings;
    const i32 count = g.renderer_count > 0 ? g.renderer_count : 0;
    // When the game names its renderers, the stored name decides and the stored index is ignored,
    // so a reordered list still finds the same renderer. An empty or unknown name selects entry 0,
    // and the stored name is rewritten to agree with the index.
    if (g.renderer_names && count > 0) {
        i32 index = 0;
        for (i32 i = 0; s.renderer_name[0] && i < count; ++i)
            if (g.renderer_names[i] && std::strcmp(g.renderer_names[i], s.renderer_name) == 0) {
                index = i;
                break;
            }
        s.renderer = index;
        lm_copy_text(s.renderer_name, g.renderer_names[index]);
    } else if (g.renderer_labels && count > 0) {
        // With labels alone a stored index inside the list is kept. Otherwise the first label
        // containing "OpenGL" is taken, or entry 0 when none does.
        if (s.renderer < 0 || s.renderer >= count) {
            s.renderer = 0;
            for (i32 i = 0; i < count; ++i)
                if (g.renderer_labels[i] && std::strstr(g.renderer_labels[i], "OpenGL")) {
                    s.renderer = i;
                    break;
                }
        }
    } else {
        s.renderer = s.renderer != 0 ? 1 : 0;
    }
}

// Brings the stored choices into the ranges this game offers. Most options that are not offered
// are left as stored, so their values survive a session; the adaptive view, display layout and
// language go to 0 instead. The profile must be chosen before this runs.
void clamp_choices(LauncherModel& m, const TrenloLauncherCGameInfo& g)
{
    TrenloLauncherCSettings& s = m.settings;
    if (g.scaling_filter_offered) {
        // The two filter switches exclude each other and the first one wins: 5 and 1 become 1 and
        // 0, while 0 and 7 become 0 and 1.
        const bool was_zero = s.scaling_filter == 0;
        s.scaling_filter = s.scaling_filter != 0 ? 1 : 0;
        s.scaling_filter_alt = was_zero && s.scaling_filter_alt != 0 ? 1 : 0;
    }
    if (g.frame_blend_offered)
        s.frame_blend = s.frame_blend != 0 ? 1 : 0;
    if (g.run_ahead_offered)
        s.run_ahead = clamp_i32(s.run_ahead, 0, 4);
    if (!g.adaptive_view_offered)
        s.adaptive_view = 0;
    for (i32& enabled : s.memcard_enabled)
        enabled = enabled >= 0 ? 1 : 0;

    if (g.aspect_labels && g.aspect_count > 0) {
        s.aspect = clamp_i32(s.aspect, 0, g.aspect_count - 1);
    } else if (m.aspect_mask) {
        i32 a = clamp_i32(s.aspect, 0, 2);
        // Bit n of the mask allows aspect n, and a choice that is not allowed moves down to the
        // nearest allowed one. With bits 0 and 2 set, aspect 1 becomes 0 and aspect 2 stays.
        while (a > 0 && !(m.aspect_mask & (1u << a)))
            --a;
        s.aspect = (m.aspect_mask & (1u << a)) ? a : 0;
    }
    s.display_layout = g.display_layout_labels && g.display_layout_count > 0
                           ? clamp_i32(s.display_layout, 0, g.display_layout_count - 1)
                           : 0;
    if (g.window_size_offered && s.window_size != 960 && s.window_size != 1280 && s.window_size != 1600 &&
        s.window_size != 1920)
        s.window_size = 960;
    if (g.internal_res_offered) {
        // Zero counts as not set and becomes 1, and larger values are capped, so 6 becomes 4.
        s.supersampling = s.supersampling == 0 ? 1 : clamp_i32(s.supersampling, 1, 4);
        // A resolution missing from the game's list falls back to the list's first entry, not to
        // the nearest one.
        if (g.internal_res_values && g.internal_res_count > 0 &&
            !value_in(s.internal_resolution, g.internal_res_values, g.internal_res_count))
            s.internal_resolution = g.internal_res_values[0];
    }
    if (g.screen_kind_offered)
        s.screen_kind = clamp_i32(s.screen_kind, 0, 3);
    if (g.texture_filter_offered) {
        if (g.texture_filter_values && g.texture_filter_count > 0) {
            if (!value_in(s.texture_filter, g.texture_filter_values, g.texture_filter_count))
                s.texture_filter = g.texture_filter_values[0];
        } else {
            s.texture_filter = s.texture_filter != 0 ? 1 : 0;
        }
    }
    if (g.fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4))
        s.fmv_filter = 4;
    apply_renderer_settings(m, g);
    if (g.frame_interp_offered && !value_in(s.interp_fps, k_interp_rates, 6))
        s.interp_fps = 0;
    if (g.vsync_modes_offered && (s.vsync < 1 || s.vsync > 3))
        s.vsync = 1;
    s.language = g.language_names && g.language_count > 0 ? clamp_i32(s.language, 0, g.language_count - 1) : 0;
    if (g.deadzone_offered) {
        // The integer division rounds down to a step of 5 before the clamp: 23 becomes 20, and 64
        // becomes 60 and then 50. The second entry copies the first, so both hold the same value.
        s.deadzone_pct[0] = clamp_i32(s.deadzone_pct[0] / 5 * 5, 0, 50);
        s.deadzone_pct[1] = s.deadzone_pct[0];
    }
    if (g.mouse_source_offered) {
        // Written as a negated comparison so that a NaN also takes the defaults; it would pass
        // both range tests below unchanged.
        if (!(s.mouse_sensitivity > 0.0f)) {
            // A mouse block never set: player 1 on the mouse with the launcher's defaults.
            s.player_source[0] = 1;
            s.mouse_enabled = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_binds[0] = 0;
            s.mouse_binds[1] = 2;
            s.mouse_binds[2] = -1;
        } else if (s.mouse_sensitivity < 0.01f) {
            s.mouse_sensitivity = 0.01f;
        } else if (s.mouse_sensitivity > 0.5f) {
            s.mouse_sensitivity = 0.5f;
        }
    }
    // Zero, a negative value and NaN fail the first test and give 1.0. Positive values are held to
    // 0.25..4, so 0.1 becomes 0.25 and 9 becomes 4.
    if (g.gyro_offered)
        s.gyro_sensitivity = s.gyro_sensitivity > 0.0f ? (s.gyro_sensitivity < 0.25f  ? 0.25f
                                                          : s.gyro_sensitivity > 4.0f ? 4.0f
                                                                                      : s.gyro_sensitivity)
                                                       : 1.0f;
    // Applies to profiles that use this setting: 0 counts as not set and becomes 8, and other
    // values are held to 1..16.
    if (m.profile && m.profile->ws_cells)
        s.ws_cells = s.ws_cells == 0 ? 8 : clamp_i32(s.ws_cells, 1, 16);
}

// Settles the pad mode of all eight players when the game has a source per player. It must follow
// clamp_choices, which can put player 1 on the mouse and so change the mode chosen here.
void fix_pad_modes(LauncherModel& m)
{
    TrenloLauncherCSettings& s = m.settings;
    if (!m.per_player_sources)
        return;
    for (int p = 0; p < 8; ++p) {
        if (!m.pad_mode_offered) {
            s.pad_mode[p] = m.default_pad_mode;
        } else if (m.profile && m.profile->pad_modes && m.profile->pad_mode_count > 0) {
            // The profile's own list decides which modes are valid, and a mode outside it becomes
            // the list's first entry. The player's source plays no part in this case.
            if (!value_in(s.pad_mode[p], m.profile->pad_modes, m.profile->pad_mode_count))
                s.pad_mode[p] = m.profile->pad_modes[0];
        } else {
            // Without a list, mode 0 becomes 1, and then source 1 forces mode 2 over whatever was
            // stored.
            if (s.pad_mode[p] == 0)
                s.pad_mode[p] = 1;
            if (s.player_source[p] == 1)
                s.pad_mode[p] = 2;
        }
    }
}

// The platform name decides when a profile matches it. Otherwise one of the five features below is
// enough to pick the "psx" profile, and a game with none of them, or no game record, gets "snes".
const LauncherSystemProfile* choose_profile(const TrenloLauncherCGameInfo* g)
{
    if (!g)
        return launcher_profile_by_id("snes");
    if (const LauncherSystemProfile* p = launcher_profile_by_platform(g->platform_name))
        return p;
    const bool pc_like = g->per_player_sources || g->window_size_offered || g->renderer_choice_offered ||
                         g->uses_bios || g->internal_res_offered;
    return launcher_profile_by_id(pc_like ? "psx" : "snes");
}

void load_media(LauncherModel& m, const char* start_path)
{
    char cached[1024];
    // The remembered ROM takes precedence over the start path, unless the game fixes its path.
    // launcher_model_init must therefore set rom_path_fixed before this call.
    const bool found = !m.rom_path_fixed && lm_load_cached_rom_path(m.game, start_path, cached);
    const char* path = found ? cached : start_path;
    launcher_model_set_rom(&m, lm_has_text(path) ? path : nullptr);
}

void fill_binding_labels(LauncherModel& m)
{
    static const char* const k_keys[] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                         "S",  "A",    "D",    "C",     "Enter", "RShift"};
    // The count is held to the size of the label arrays, whatever the profile says; without a
    // profile the twelve keys of the table are used.
    const i32 buttons = m.profile ? clamp_i32(m.profile->button_count, 0, k_launcher_buttons) : 12;
    for (int p = 0; p < 8; ++p)
        for (int b = 0; b < buttons; ++b) {
            // Player 1 alone starts with keyboard labels. The test against 12 keeps a profile with
            // more buttons from reading past the table.
            lm_copy_text(m.key_label[p][0][b], p == 0 && b < 12 ? k_keys[b] : "(unbound)");
            lm_copy_text(m.key_label[p][1][b], "(unbound)");
            lm_copy_text(m.pad_label[p][b], "(unbound)");
        }
    std::memset(m.hotkey_label, 0, sizeof m.hotkey_label);
}

}  // namespace

// The game password: a record in the save file when it names one, else the first line of the text file.
void lm_load_password(LauncherModel* model)
{
    if (!model)
        return;
    LauncherModel& m = *model;
    // Cleared first, so each early return below leaves an empty password and not the previous one.
    m.password[0] = '\0';
    // Once a save file is named, the text file is not consulted, even when the save cannot be
    // opened or its record is rejected.
    if (m.password_save_path[0]) {
        FILE* f = std::fopen(m.password_save_path, "rb");
        if (!f)
            return;
        TrenloLauncherCPassword rec{};
        bool ok = false;
        if (m.password_offset >= 0 && std::fseek(f, 0, SEEK_END) == 0) {
            const long size = std::ftell(f);
            // The sum is made in long long so that a large offset cannot overflow. The record must
            // lie wholly inside the file: offset 2040 in a 2048-byte file leaves 8 bytes, fewer
            // than the twelve digits alone, and is refused.
            ok = size >= m.password_save_size &&
                 static_cast<long long>(m.password_offset) + static_cast<long long>(sizeof rec) <= size &&
                 std::fseek(f, m.password_offset, SEEK_SET) == 0 && std::fread(&rec, 1, sizeof rec, f) == sizeof rec;
        }
        std::fclose(f);
        if (!ok || std::memcmp(rec.magic, k_launcher_password_magic, sizeof rec.magic) != 0 ||
            rec.version != k_launcher_password_version)
            return;
        // Digits outside 1..8 reject the record before its check value is compared. It also means
        // each prints as one character, so the text below has 14 characters, such as
        // 1234-5678-1234.
        for (u8 d : rec.digits)
            if (d < 1 || d > 8)
                return;
        if (launcher_password_check(rec.digits) != rec.check)
            return;
        const u8* d = rec.digits;
        std::snprintf(m.password, sizeof m.password, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4], d[5],
                      d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    lm_read_first_line(m.password_text_path, m.password, sizeof m.password, false);
}

// Fills the model in a fixed order: game data, stored settings, profile, repairs, then the probes
// of media, cards and BIOS, and last the set-up decision that reads their results. Both the
// settings and the game record may be null; a null model returns null.
LauncherModel* launcher_model_init(LauncherModel* model, const TrenloLauncherCSettings* settings,
                                   const TrenloLauncherCGameInfo* game_info, const char* start_path)
{
    if (!model)
        return nullptr;
    LauncherModel& m = *model;
    // The model is zeroed as raw bytes, so it must not contain members with constructors, and
    // pointers kept from an earlier start are dropped without being released.
    std::memset(&m, 0, sizeof m);
    warn_code_page_once();
    if (game_info) {
        copy_game(m, *game_info);
    } else {
        lm_copy_text(m.title, "Unknown Game");
        lm_copy_text(m.media_noun, "ROM");
        lm_copy_text(m.rom_cache_name, k_default_rom_cache);
        m.player_count = 2;
        // Zero would name the first shortcut, so "none" has to be set explicitly after the
        // zeroing. The other values match what copy_game gives for a record that leaves them
        // unset.
        m.direct_shortcut_index = -1;
        m.fast_forward_min = m.fast_forward_max = 2;
        m.fast_forward_divisor = 1;
        m.password_save_size = 2048;
    }
    if (settings)
        m.settings = *settings;
    // The profile is needed by the player limit, clamp_choices, fix_pad_modes and the pak ports
    // further down.
    m.profile = choose_profile(game_info);
    repair_settings(m);
    fill_shortcuts(m, game_info);

    // Launch data that came in with the settings is cleared, so launcher_model_commit cannot hand
    // an earlier match back to the caller.
    std::memset(&m.settings.netplay_launch, 0, sizeof m.settings.netplay_launch);
    lm_copy_text(m.netplay_name_text, m.settings.player_name);
    if (m.netplay_name_text[0])
        std::snprintf(m.netplay_lobby_title, sizeof m.netplay_lobby_title, "%s's Lobby", m.netplay_name_text);
    lm_copy_text(m.netplay_local_port, "7777");
    lm_copy_text(m.netplay_public_address, "Detecting...");
    lm_copy_text(m.netplay_join_address, "127.0.0.1");
    lm_copy_text(m.netplay_join_port, "7777");
    m.netplay_spectators_allowed = true;

    if (game_info && game_info->default_settings) {
        m.default_settings = *game_info->default_settings;
        m.has_default_settings = true;
    }
    if (m.profile && m.profile->max_players > 0)
        m.player_count = clamp_i32(m.player_count, 1, m.profile->max_players);
    // Must follow the profile's limit just above, since the room size is derived from the final
    // player count.
    m.netplay_room_players = launcher_model_netplay_room_max_players(&m, false);
    m.np_selected_lobby = -1;
    // A new room starts with rollback and the match settings a nearby peer gets (delay 4, prediction 4 more).
    m.np_input_delay = 4;
    m.np_prediction = 8;
    m.np_rollback = true;
    m.host_max_players = 2;

    if (game_info)
        clamp_choices(m, *game_info);
    fix_pad_modes(m);
    // The port count depends on the final player count and the multitap setting, so ports are
    // probed after both are settled.
    const i32 paks = launcher_model_pak_ports(&m);
    for (i32 port = 0; port < paks; ++port)
        lm_probe_tpak(&m, port);

    m.rom_path_fixed = game_info && game_info->rom_path_fixed;
    load_media(m, start_path);
    lm_load_password(&m);
    for (int slot = 0; slot < 2; ++slot)
        lm_inspect_memcard(&m, slot);

    m.view = LAUNCHER_VIEW_DASHBOARD;
    m.setup_step = 1;
    // The download is offered, and ticked, only when a pack can be had.
    m.toolchain_auto_download = m.toolchain_pack_offered;
    m.job_progress = m.job_step_progress = -1.0f;
    // The BIOS status must be fresh before the set-up decision below, which reads bios_ok and
    // bios_needs_prepare.
    launcher_model_refresh_bios_status(&m);
    // Live netplay is set only by copy_game, so game_info is not null here. The same holds for
    // toolchain_available below.
    if (m.netplay_live && game_info->netplay_autostart) {
        launcher_model_set_view(&m, LAUNCHER_VIEW_NETPLAY);
        m.netplay_start_requested = true;
    }

    // Set-up opens when the game demands it, no usable media was loaded, or a needed BIOS is
    // neither good nor merely waiting for preparation. Without a build-tools host it stays closed.
    if (m.build_tools_host)
        m.setup_active = m.setup_required || !m.rom_loaded || std::strcmp(m.rom_size_text, "--") == 0 ||
                         (m.uses_bios && !m.bios_ok && !m.bios_needs_prepare);
    if (m.toolchain_available) {
        // A missing callback counts as not ready, and set-up then begins at the toolchain step.
        m.toolchain_ready = m.toolchain_is_ready && m.toolchain_is_ready() != 0;
        if (!m.toolchain_ready && game_info->toolchain_repair_note)
            lm_copy_text(m.status_text, game_info->toolchain_repair_note());
        if (m.toolchain_ready && m.toolchain_update_available) {
            m.toolchain_update_known = m.toolchain_update_available(m.toolchain_version, sizeof m.toolchain_version,
                                                                    m.toolchain_latest, sizeof m.toolchain_latest) != 0;
            // Both version texts are terminated here, so they end inside their buffers even if the
            // callback filled them completely.
            m.toolchain_version[sizeof m.toolchain_version - 1] = m.toolchain_latest[sizeof m.toolchain_latest - 1] =
                '\0';
        }
        // Step 0 deals with the toolchain and comes before step 1. It is shown only while set-up
        // is active and the toolchain is not ready or has a known update that was not skipped.
        m.setup_step =
            !m.setup_active || (m.toolchain_ready && (!m.toolchain_update_known || m.toolchain_update_skipped)) ? 1 : 0;
    } else {
        // With no toolchain to manage there is nothing to wait for, so it counts as ready.
        m.toolchain_ready = true;
    }
    fill_binding_labels(m);
    return model;
}

void launcher_model_set_view(LauncherModel* model, i32 view)
{
    // The range test treats the NETPLAY_MORE view as the highest one; a view numbered above it
    // would be refused.
    if (!model || view < 0 || view > LAUNCHER_VIEW_NETPLAY_MORE)
        return;
    LauncherModel& m = *model;
    const bool netplay_page = view == LAUNCHER_VIEW_NETPLAY || view == LAUNCHER_VIEW_LOBBY ||
                              view == LAUNCHER_VIEW_NETPLAY_MODE || view == LAUNCHER_VIEW_NETPLAY_MORE;
    if (netplay_page) {
        // Without live netplay there is nothing behind these pages: the view stays where it is.
        if (!m.netplay_live)
            return;
        if (!m.netplay_active) {
            // The flag is set before the callback, so a callback that switches views does not
            // announce the start again. Moving between netplay pages stays silent because the flag
            // is already set.
            m.netplay_active = true;
            if (m.netplay_activity)
                m.netplay_activity(1, view, view == LAUNCHER_VIEW_NETPLAY || view == LAUNCHER_VIEW_LOBBY ? 0 : 1);
        }
    } else if (view == LAUNCHER_VIEW_DASHBOARD && m.netplay_active) {
        // Only the dashboard ends netplay. Other pages outside the netplay group leave it active,
        // so a visit to them does not tell the game that the player has left.
        m.netplay_active = false;
        if (m.netplay_activity)
            m.netplay_activity(0, 0, 1);
    }
    // Leaving the netplay page drops a pending automatic start, so returning to it later does not
    // trigger one.
    if (m.view == LAUNCHER_VIEW_NETPLAY && view != LAUNCHER_VIEW_NETPLAY)
        m.netplay_start_requested = false;
    m.view = view;
}

bool launcher_model_commit(LauncherModel* model, TrenloLauncherCSettings* settings_out)
{
    if (!model)
        return false;
    LauncherModel& m = *model;
    // The settings are handed back before the ROM path is dealt with, so the caller has them even
    // when this function returns false.
    if (settings_out)
        *settings_out = m.settings;
    // A disc game's media is chosen through its set-up; only a cartridge ROM is remembered here.
    if (m.build_tools_host || m.disc_count > 1 || (m.profile && m.profile->disc_based) || !lm_file_opens(m.rom_path))
        return true;
    const TrenloLauncherCGameInfo* g = m.game;
    // A game that lists checksums or supported ROMs can tell a right ROM from a wrong one. The
    // loop adds the case where the known list marks at least one ROM as supported.
    bool fingerprinted = g && (g->has_source_crc32 || (g->source_sha256 && g->source_sha256_count > 0) ||
                               (g->source_sha1 && g->source_sha1_count > 0));
    for (i32 i = 0; g && g->known_roms && i < g->known_rom_count && !fingerprinted; ++i)
        fingerprinted = g->known_roms[i].supported != 0;
    // For such a game a ROM that is not loaded with status 1 is not remembered. That is no
    // failure, and a path remembered earlier stays in place.
    if (fingerprinted && !(m.rom_loaded && m.rom_status == 1))
        return true;

    std::error_code ec;
    // The path is made absolute so that it still works from another working directory. The limit
    // of 1023 leaves room for the terminator in the 1024-byte buffer of load_media; a longer path
    // is emptied, which makes the loop below remove the record.
    std::string full = std::filesystem::absolute(m.rom_path, ec).lexically_normal().string();
    if (ec || full.size() > 1023)
        full.clear();
    const std::string name = m.rom_cache_name[0] ? m.rom_cache_name : k_default_rom_cache;
    std::string targets[2] = {name, {}};
    const std::string folder = lm_kept_folder(name.c_str());
    // The second target has the same file name inside the kept folder: "sub/rom.cfg" with the
    // folder "/k" gives "/k/rom.cfg". Without such a folder it stays empty and is skipped.
    if (!folder.empty())
        targets[1] = folder + "/" + std::filesystem::path(name).filename().string();
    bool ok = true;
    m.error_text[0] = '\0';
    // A failure on one target does not stop the other from being tried. The result is then false
    // and error_text holds the last failure, while each failure is printed.
    for (const std::string& target : targets) {
        if (target.empty())
            continue;
        std::string error;
        if (full.empty()) {
            // A record that does not exist is already forgotten, so ENOENT is not an error.
            if (std::remove(target.c_str()) != 0 && errno != ENOENT) {
                error = std::strerror(errno);
                ok = false;
            }
        } else if (!psx::atomic_write_file(target, full + "\n", &error)) {
            ok = false;
        }
        if (!error.empty()) {
            std::snprintf(m.error_text, sizeof m.error_text, "kivrel: launcher: could not remember the ROM in %s: %s",
                          target.c_str(), error.c_str());
            std::fprintf(stderr, "%s\n", m.error_text);
        }
    }
    return ok;
}

// Turns a relay error code into a message for the player. An empty or unknown code gives null, so
// the caller must be ready for no text; the messages are literals and must not be freed.
// guest_side matters for "relay_unavailable" alone.
const char* launcher_model_relay_error_text(const char* code, bool guest_side)
{
    if (!lm_has_text(code))
        return nullptr;
    if (std::strcmp(code, "ice_not_connected") == 0)
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the "
               "host.";
    if (std::strcmp(code, "host_relay_unproven") == 0)
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
               "connected, then press Play again.";
    if (std::strcmp(code, "host_relay_spectators") == 0)
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    if (std::strcmp(code, "relay_unavailable") == 0)
        return guest_side ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each "
                            "seat to show connected and remove any spectators."
                          : "Couldn't start through the host. A guest can't reach your port, or no public endpoint "
                            "was found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}

// Narrows the player count in steps. Four players on "psx" without a multitap come down to 2, and
// tpak_ports of 1 then lowers that to 1, unless the profile has pak ports of its own. The last cap
// of 4 matches the four tpak entries in the settings; the result can be 0.
i32 launcher_model_pak_ports(const LauncherModel* model)
{
    if (!model)
        return 0;
    i32 ports = clamp_i32(model->player_count, 1, 8);
    if (model->profile && lps_streq_ci(model->profile->id, "psx") && ports > 2 && model->settings.multitap == 0)
        ports = 2;
    if (!(model->profile && model->profile->pak_ports_own) && ports > model->tpak_ports)
        ports = model->tpak_ports;
    return ports > 4 ? 4 : ports;
}

i32 launcher_model_netplay_room_max_players(const LauncherModel* model, bool for_spectators)
{
    (void)for_spectators;  // the room-size answer comes from the netplay callbacks, which this game has none of
    if (!model)
        return 2;
    // A room holds at least two players, so a game for one still gives 2, as does a count that is
    // not set.
    const i32 players = model->player_count > 0 ? model->player_count : 2;
    return clamp_i32(players, 2, 8);
}

// The values with which the runtime plays the game, from game.toml's [runtime], [localization],
// [tolvesk_timing], [timing], [video], [launcher], [audio] and [controller] tables. A default record holds
// the game's defaults; every value that reaches a record has passed its table's checks. A has_ member is
// true when its key was given; the value beside it keeps its default while it is false.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "psx_types.h"

namespace KivrelV4 {

struct RuntimeConfig {
    // One language the game offers.
    struct LanguageOption {
        std::string code;  // never empty
        std::string label;
        bool operator==(const LanguageOption&) const = default;
    };
    // A warm route of the CD-ROM drive: armed at one LBA, it covers the listed sectors in file order.
    struct WarmCdRoute {
        i32 arm_lba = 0;                 // 0..0x7FFFFFFF
        std::vector<u32> lbas;           // 1..64 entries, each 0..0x7FFFFFFF
        u32 instant_max_per_frame = 32;  // 1..4096
        bool operator==(const WarmCdRoute&) const = default;
    };
    // A predicate on guest memory that gates the guest cycle scale: (read size bytes at addr) & mask == value.
    struct GuestCycleScaleGatePred {
        u32 addr = 0;  // aligned to size, in main RAM
        u32 size = 4;  // 1, 2 or 4
        u32 mask = 0xFFFFFFFFu;
        u32 value = 0;
        bool operator==(const GuestCycleScaleGatePred&) const = default;
    };

    bool has_debug_port = false;
    u16 debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;
    bool has_window_title = false;
    std::string window_title;
    bool has_controller = false;
    std::string controller;  // "digital" or "dualshock"
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;  // absolute when set
    bool has_disc_speed = false;
    std::string disc_speed;
    bool has_instant_max_per_frame = false;
    u32 instant_max_per_frame = 0;
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool videdozu = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hide_hidden_mod_features = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    std::string overlay_capture_persist_dir;  // empty or a relative folder inside the project
    bool turbo_loads = false;
    bool has_turbo_loads = false;
    bool offer_turbo_loads = false;
    bool has_offer_turbo_loads = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    bool idle_skip_store_counters = false;
    std::vector<u32> idle_skip_store_counter_sites;
    bool has_overlay_autocompile_cmd = false;  // set only for a non-empty command
    std::string overlay_autocompile_cmd;
    bool has_overlay_autocompile_cmd_tcc = false;  // set only for a non-empty command
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    bool has_overlay_region_floor = false;
    u32 overlay_region_floor = 0;  // kept with its segment bits; physical part in 0x10000..0x7FFFFF
    std::vector<u32> overlay_native_block;
    bool has_tolvesk_timing = false;
    std::string tolvesk_mode = "stock";
    i32 tolvesk_extra_early = 0;
    i32 tolvesk_extra_late = 0;

    // [video]; the encodings of the enumerations are those of the video table reader.
    i32 supersampling = 1;
    i32 depth24_trailing_margin = 8;
    i32 internal_resolution = 0;  // lines 2..8640; 1 native, -1 match the display, -2 automatic, 0 not set
    bool dynamic_resolution = false;
    i32 dynamic_resolution_min = 720;
    i32 resolution_reference_lines = 240;
    i32 match_display_max_lines = 0;
    i32 supersample_disable_at_lines = 0;
    i32 window_width = 0;  // 0: not set
    bool antialiasing = true;
    i32 antialiasing_mode = 0;  // 0 off, 1 fxaa, 2 fxaa_hq
    float bloom = 0.0f;
    std::filesystem::path post_shader;  // absolute when set
    i32 supersample = 1000;             // the factor in thousandths
    i32 texture_filtering = 0;          // 0 nearest, 1 bilinear, 3 xbr
    i32 fmv_filter = 0;                 // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    i32 renderer = 1;                   // 0 software, 1 opengl, 2 vulkan
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool has_pgxp_tolerance = false;
    bool pgxp_position_fallback = true;
    bool has_pgxp_position_fallback = false;
    bool pgxp_preserve_projection = false;
    bool pgxp_depth_buffer = false;
    bool fmv_chroma_smoothing = false;
    i32 texture_lod = 0;  // 0 off, 1 mipmap
    i32 anisotropic_filtering = 1;
    bool accurate_blending = true;
    i32 dithering = 1;  // 0 off, 1 on, 2 fine
    bool pgxp_color_correction = false;
    i32 pgxp_seam = 0;  // 0 off, 1 fine, 2 wide
    double pgxp_depth_threshold = 4096.0;
    bool pgxp_mod_only = false;
    bool offer_vulkan = false;
    bool offer_render_pipeline = true;
    bool quick_controls = false;  // [launcher]
    bool texture_window_batching = false;
    bool render_thread = false;
    bool frame_generation = false;
    i32 frame_generation_method = 0;  // 0 redraw, 1 reprojection

    // [timing]
    i32 guest_cycle_scale = 1;
    bool guest_cycle_scale_gated = false;
    bool guest_cycle_scale_batch = false;
    std::vector<GuestCycleScaleGatePred> guest_cycle_scale_gate;

    bool present_thread = false;
    bool low_latency_input = true;
    i32 vsync = 1;  // 0 off (immediate), 1 on, 2 vrr, -1 adaptive
    bool frame_interpolation = false;
    i32 frame_interpolation_fps = 0;  // 0: the display's rate
    bool offer_frame_interpolation = true;
    i32 crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool scanlines = false;
    double scanline_strength = 0.5;
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    i32 fmv_skip_total_table = 0;
    i32 fmv_skip_movie_id = 0;
    i32 fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    i32 fmv_skip_no_xa_hold = 4;  // vblanks
    i32 aspect_ratio_w = 4;
    i32 aspect_ratio_h = 3;

    // [audio]
    i32 buffer_ms = 180;
    bool spu_hq = false;

    // [controller]; pad modes are 1 analog, 2 digital.
    bool has_pad_modes = false;
    i32 p1_mode = 1;
    i32 p2_mode = 1;
    bool has_p1_device = false;  // set only for a non-empty device
    bool has_p2_device = false;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    bool has_deadzone = false;
    u32 deadzone = 0;  // 0..32767
    bool has_multitap_port = false;
    i32 multitap_port = 1;        // 1 or 2
    std::string direct_shortcut;  // "rewind", "save_state_menu", "fast_forward" or "fast_forward_toggle"
    std::string direct_shortcut_button;
    bool experimental_jogcon_force_feedback = false;
    bool experimental_jogcon_force_feedback_invert = false;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_multitap = false;
    bool multitap = true;
    bool legacy_pad_config = false;
    bool has_anti_deadzone = false;
    u32 anti_deadzone = 0;  // 0..32767

    bool operator==(const RuntimeConfig&) const = default;
};

}  // namespace KivrelV4

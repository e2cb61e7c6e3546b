// game.toml: the one game this executable carries. load_game_config reads it once at start-up into a
// GameConfig; every later consumer reads the record, never the file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_config.h"
#include "psx_types.h"

namespace KivrelV4 {

// One instruction patch of the game's code.
struct RecompilerPatch {
    std::string id;    // unique within the file
    u32 address = 0;   // guest address of the instruction word; one site per physical address
    u32 expected = 0;  // the word the unpatched code holds
    u32 replacement = 0;
    std::string note;
    bool operator==(const RecompilerPatch&) const = default;
};

// ---- [widescreen] records: addresses as written; instruction words checked by their fields ----

struct WidescreenSignedBoundSite {
    u32 address = 0, expected = 0;
    bool operator==(const WidescreenSignedBoundSite&) const = default;
};
struct WidescreenMaskedRejectSite {
    u32 address = 0, expected = 0, reject_mask = 0;
    bool operator==(const WidescreenMaskedRejectSite&) const = default;
};
struct WidescreenPackedXSite {
    u32 address = 0, expected = 0;
    bool operator==(const WidescreenPackedXSite&) const = default;
};
struct WidescreenCullKeepSite {
    u32 address = 0, expected = 0, result = 0;
    bool operator==(const WidescreenCullKeepSite&) const = default;
};
struct WidescreenCullScaleSite {
    u32 address = 0, expected = 0, operand = 0, half_extent = 0;  // operand 0 = "rs", 1 = "rt"
    bool operator==(const WidescreenCullScaleSite&) const = default;
};
struct WidescreenAngleSite {
    u32 address = 0, expected = 0;
    bool operator==(const WidescreenAngleSite&) const = default;
};
// An AND fold of three or four vertices' SXY words and the branch that tests it.
struct WidescreenSxyCullSite {
    u32 kind = 0;  // vertices: 3 "tri", 4 "quad"
    std::vector<u32> fold_addresses, fold_expected, vertex_regs;
    u32 consumer_address = 0, consumer_expected = 0;
    bool operator==(const WidescreenSxyCullSite&) const = default;
};
struct WidescreenAspectConeSite {
    u32 address = 0, expected = 0;
    i32 cosine_threshold = 0;
    i32 object_reg = 0, x_reg = 0, z_reg = 0, y_reg = 0;
    bool queue_guard = true;
    bool operator==(const WidescreenAspectConeSite&) const = default;
};

// One [[draw_distance.clamp]] entry: an ALU instruction whose register is limited to `max` there.
struct DrawDistanceClampSite {
    u32 address = 0;   // as written
    u32 expected = 0;  // the instruction word at the address
    u32 reg = 0;       // 1..31, read by the instruction
    i32 max = 0;
    bool operator==(const DrawDistanceClampSite&) const = default;
};

// One [[mod_immediate.sites]] entry: an I-type instruction whose immediate a mod may replace by one of
// `values`, chosen by selector `group`.
struct ModImmediateSite {
    u32 address = 0;  // as written
    u32 expected = 0;
    i32 group = 0;
    std::vector<u16> values;
    bool operator==(const ModImmediateSite&) const = default;
};

// The first problem of an immediate site as a short text; empty when it is valid.
std::string mod_immediate_site_error(const ModImmediateSite& site);
// True when `word` is one of the ALU instructions a clamp site may name and it reads register `reg`.
bool draw_distance_clamp_reads(u32 word, u32 reg);

struct GameConfig {
    std::filesystem::path config_path;   // absolute path of game.toml
    std::filesystem::path project_root;  // relative paths of the file are resolved against it

    // [game] (or [program])
    std::string game_name;
    std::string game_id;
    std::string region;
    i32 players = 1;
    std::filesystem::path exe_path;
    u32 load_address = 0;  // these three default to the EXE header's values
    u32 entry_pc = 0;
    u32 text_size = 0;
    u32 stack_base = 0x801FFFF0;
    std::vector<std::filesystem::path> disc_paths;
    std::vector<std::string> disc_serials;
    bool has_disc_crc = false;
    u32 disc_crc = 0;
    std::string disc_sha1;  // lower case

    // [netplay]: what a disc must be before players may share a session, and the local split-screen
    // viewport. Texts are lower-cased; addresses are kept as written.
    bool require_cue = false;
    i32 required_tracks = 0;
    bool has_required_leadout = false;  // the key is present (0 is a value)
    u32 required_leadout_lba = 0;
    std::string required_disc_fp;
    std::vector<std::string> required_disc_fps;  // one per [game] discs entry
    std::string local_viewport;                  // "" or "vertical_split"
    std::string local_viewport_aspect;           // "", "16:9", "21:9", "fixed" or "adaptive"
    std::string local_viewport_renderer;         // "", "native_wide" or "projection"
    std::vector<u32> local_viewport_width_sites;
    u32 local_viewport_state_addr = 0;
    std::vector<u32> local_viewport_state_values;
    bool content_negotiation = false;

    // [recompiler], first pass: the code generator's inputs.
    std::filesystem::path seeds_path;
    std::filesystem::path bios_thunks_path;  // empty when not given
    std::filesystem::path bios_config_path;  // empty when not given
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";  // or "reachable"
    std::string out_stem;
    std::vector<RecompilerPatch> patches;

    RuntimeConfig runtime;

    // [widescreen], first members.
    std::vector<u32> sprite_tag_funcs;
    u32 sprite_anchor_addr = 0;
    bool hud_sprt_squash = false;
    bool auto_ui_squash = false;
    u8 auto_ui_anchor = 0;  // 0 "edges", 1 "in_place"
    u8 auto_ui_size = 0;    // 0 "original", 1 "proportional"

    // [data_shards] and the [recompiler] lists that steer code generation.
    std::vector<u32> data_shard_funcs;
    std::vector<u32> mod_function_entry_funcs;
    std::vector<u32> mod_instruction_sites;  // word-aligned, in main RAM
    std::vector<u32> hot_funcs;
    bool load_charge_batch = false;
    std::vector<u32> load_charge_batch_funcs;

    // [load_accel.vsync_query]: the game's VSync query routine and its data words (all five or none).
    u32 vsync_query_func = 0;
    u32 vsync_counter_addr = 0;
    u32 vsync_gpustat_ptr_addr = 0;
    u32 vsync_timer1_ptr_addr = 0;
    u32 vsync_timer1_cache_addr = 0;
    std::vector<u32> event_horizon_sites;
    std::vector<u32> event_horizon_extra_sites;
    bool event_horizon_any = false;

    // [widescreen.cull]: the plain address lists (file order, repeats kept).
    std::vector<u32> bias_sites, bias_lower_sites, range_sites, a1_sites, screen_x_sites, slti_sites, slti_lower_sites,
        bltz_sites, negsub_sites, vxrange_sites, depth_sites, plane_nx_sites, xclip_load_sites, nclip_keep_sites,
        nclip_exact_sites, branch_keep_sites;
    std::vector<WidescreenCullKeepSite> keep;
    std::vector<WidescreenSxyCullSite> sxy;  // at most 64
    std::vector<WidescreenCullScaleSite> scale;
    std::vector<WidescreenAngleSite> angle;
    // [widescreen.cull.aspect_cone]
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    u32 forward_addr = 0;
    u32 forward_offsets[3] = {0, 2, 4};  // X, Z, Y
    u32 object_type_offset = 0, object_reg = 0, x_reg = 0, z_reg = 0, y_reg = 0;
    u32 hysteresis_pixels = 0, queue_reserve = 0;
    u32 queue_count_addrs[3] = {}, queue_capacities[3] = {}, queue_type_masks[3] = {};
    u32 guard_pixels = 0, activation_guard_pixels = 0;
    std::vector<u32> screen_w_imms = {0x140, 0x141}, screen_h_imms = {0xE0, 0xF1};
    std::vector<u32> backdrop_x_sites, backdrop_unsquash_funcs, dome_call_sites;
    bool auto_screen_x = false, auto_backdrop = false;
    // [widescreen], the switches.
    bool full_2d = false, gte_game_mode = false, precise_nclip = false;
    u32 gameplay_state_addr = 0;
    std::vector<u32> gameplay_state_values;
    bool native_wide = true;
    bool nw_hud_corners = false;
    u32 nw_left_hud_packet_lo = 0, nw_left_hud_packet_hi = 0;
    bool nw_backdrop = false, clear_reveal = false, nw_flat_backdrop = false, nw_phase_backdrop = false;
    bool nw_textured_edges = false;
    u32 nw_textured_edge_scale = 0;
    bool nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> signed_x_bound;
    bool offer = true;
    bool offer_vulkan = false;  // [video] offer_vulkan
    bool adaptive_view = false, offer_ultrawide = false;
    // [widescreen.bg2d]: the background layer streamer.
    u32 count_site = 0, startcol_site = 0, startx_site = 0, stream_left_site = 0, stream_right_site = 0,
        bufbase_site = 0, cap_site = 0;
    u32 layer_base = 0x800971F8, ring_base = 0x800A21B8, map_size_addr = 0x800CD338, layer_stride_addr = 0x8008EC10;
    u32 ring_cols = 64, layer_count = 3, layer_struct_stride = 84;
    u32 init_func = 0;
    u32 packet_cap = 1000;
    // [widescreen.cull], the later lists.
    std::vector<u32> bgez_sites, clip_edge_x_load_sites;
    u32 clip_edge_width = 0;
    std::vector<WidescreenMaskedRejectSite> masked_reject;  // at most 256
    // [[draw_distance.clamp]] and [[mod_immediate.sites]], in file order.
    std::vector<DrawDistanceClampSite> draw_distance_clamp_sites;
    std::vector<ModImmediateSite> mod_immediate_sites;
    std::vector<WidescreenPackedXSite> packed_x;  // at most 256

    bool operator==(const GameConfig&) const = default;
};

// Reads and checks game.toml. Throws at the first fault: std::runtime_error with a message that names the
// file or the key, or the TOML library's own type and lookup errors (which show the file and the line).
// Never returns a partly filled record.
GameConfig load_game_config(const std::filesystem::path& path);

// The loader takes main RAM at its largest; once the console's RAM is settled (2 MiB, or 8 MiB with the
// RAM package on), the text must lie inside it. Empty when the `text_size` bytes from `load_address` do,
// else the refusal, naming the field and its value as the loader's messages do.
std::string game_text_ram_problem(const std::filesystem::path& config_path, u32 load_address, u32 text_size,
                                  u32 ram_bytes);

}  // namespace KivrelV4

/*
 * Writes small TOML texts to disk, loads them and compares either the resulting record or the
 * exact error text. A test that loads game.toml gets its own temporary GameFolder, whose load()
 * rewrites the file before parsing it, so one test can run many texts in turn and a file placed
 * beside it, such as an EXE, stays for later loads. Faults are held in tables of text and expected
 * message, where "{path}" is filled in at run time because the folder differs from run to run. The
 * same oversized and malformed inputs also go through the settings loader, which reports in its
 * result instead of throwing, and the malformed ones through the options loader.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "config/game_config.h"
#include "config/game_config_fixture.h"
#include "config/game_options_file.h"
#include "config/psx_exe.h"
#include "config/user_settings.h"
#include "psx_memory_map.h"
#include "support/child_run.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;
using namespace KivrelV4;

namespace {

// Every key of [game], [recompiler], [data_shards] and the runtime tables, each set away from its default.
const char* kCompleteGameToml = R"toml(
# A complete game configuration.
[game]
name = "Complete Game"
id = "SLES-01234"
region = "PAL"
players = 2
exe = "bin/MAIN.EXE"
load_address = "0x80010000"
entry_pc = "80010ABC"
text_size = "0x00080000"
stack_base = "801FFF00"
discs = ["discs/disc1.cue", "/media/discs/disc2.cue"]
disc_serials = ["SLES-01234", "sles-01235"]
disc_crc = "DEADBEEF"
disc_sha1 = "ABCDEF0123"
unknown_game_key = "ignored"

[recompiler]
seeds = "recomp/seeds.toml"
bios_thunks = "recomp/thunks.toml"
bios_config = "/opt/bios/profile.toml"
out_dir = "out/gen"
strict = false
discovery = "reachable"
out_stem = "main_stem"
mod_instruction_sites = ["80012000", "A0012004"]
mod_function_entry_funcs = ["80013000"]
hot_funcs = ["80014000", "80014100"]
load_charge_batch = true
load_charge_batch_funcs = ["80015000"]

[[recompiler.patch]]
id = "skip-check"
address = "80012340"
expected = "14400003"
replacement = "00000000"
note = "skips the region check"

[[recompiler.patch]]
id = "second"
address = "0x00012344"
expected = "0"
replacement = "1"

[data_shards]
funcs = ["80016000", "80017000"]

[localization]
language = "fr"
default = "de"
languages = [ { code = "en", label = "English" }, { code = "de" } ]

[runtime]
language = "es"
debug_port = 4370
window_title = "Complete"
controller = "DualShock"
memcard_dir = "cards"
disc_speed = "2x"
instant_max_per_frame = 64
fast_boot = true
videdozu = false
bios_hle = false
bios_hle_keep_intro = true
hide_hidden_mod_features = true
hle_scheduler = false
overlay_cache = true
overlay_capture_history = true
overlay_capture_persist_dir = "captures/run1"
turbo_loads = true
offer_turbo_loads = true
turbo_audio_sink = true
idle_skip_store_counters = true
idle_skip_store_counter_sites = ["80020000", "80020010"]
idle_skip = true
overlay_autocompile_cmd = "compile.sh"
overlay_autocompile_cmd_tcc = "tcc.sh"
overlay_backend = "tcc"
overlay_region_floor = "80100000"
overlay_native_block = ["80110000"]

[[runtime.warm_cd_routes]]
arm_lba = 1000
lbas = [1000, 1001, 1002]
instant_max_per_frame = 8

[tolvesk_timing]
mode = "Early"
extra_early = 5
extra_late = 60

[timing]
guest_cycle_scale = 2
guest_cycle_scale_gated = true
guest_cycle_scale_batch = true
guest_cycle_scale_gate = [ { addr = 0x800A0000, value = 1 }, { addr = 0x800A0002, size = 2, mask = 0xFF, value = 3 } ]

[video]
supersampling = 4
depth24_trailing_margin = 16
internal_resolution = "1080p"
dynamic_resolution = true
dynamic_resolution_min = "display"
resolution_reference_lines = 480
match_display_max_lines = 2160
supersample_disable_at_lines = 1440
window_width = 1920
antialiasing = false
antialiasing_mode = "fxaa_hq"
bloom = 0.5
post_shader = "shaders/crt.glsl"
supersample = 1.5
texture_filtering = "xbr"
fmv_filter = "bicubic"
renderer = "vulkan"
offer_vulkan = true
geometry_correction = true
perspective_texturing = true
pgxp_cpu_mode = true
pgxp_tolerance = 1.25
pgxp_position_fallback = false
pgxp_preserve_projection = true
fmv_chroma_smoothing = true
texture_lod = "mipmap"
anisotropic_filtering = 16
accurate_blending = false
dithering = "fine"
pgxp_depth_buffer = true
pgxp_color_correction = true
pgxp_depth_threshold = 2048
pgxp_seam = "wide"
pgxp_mod_only = true
crt_filter = "trinitron"
scanlines = true
scanline_strength = 0.75
auto_skip_fmv = true
offer_skip_fmv = false
fmv_skip_total_table = 0x80030000
fmv_skip_movie_id = 7
fmv_skip_end_total = -1
fmv_skip_no_xa = true
fmv_skip_no_xa_hold = 120
low_latency_input = false
texture_window_batching = true
render_thread = true
offer_render_pipeline = false
present_thread = true
frame_generation = true
frame_generation_method = "reprojection"
vsync = "adaptive"
frame_interpolation = true
frame_interpolation_fps = 120
offer_frame_interpolation = false
aspect_ratio = "16:9"
fov_scale = 1.2

[launcher]
quick_controls = true

[audio]
buffer_ms = 120
spu_hq = true

[controller]
default_analog = false
p1_analog = true
p1_device = "Pad One"
p2_device = ""
lock_mode = true
lock_device = true
deadzone = 4000
multitap_port = 2
multitap = false
multitap_analog = false
legacy_pad_config = true
direct_shortcut = "fast_forward_toggle"
direct_shortcut_button = "R3"
experimental_jogcon_force_feedback = true
experimental_jogcon_force_feedback_invert = true
anti_deadzone = 1200

[some_future_table]
anything = 1
)toml";

// Builds a PS-X EXE image: a 2048-byte header followed by `text_size` zero bytes of text. Just the
// magic, entry, load address and size are filled in; the rest of the header stays zero, the stack
// words included, so a stack base seen after loading such a file does not come from it.
std::vector<u8> exe_file(u32 load, u32 pc, u32 text_size)
{
    std::vector<u8> bytes(2048 + text_size, 0);
    // Copies the eight magic characters without the terminating NUL. The words after it go in
    // little-endian order at the offsets where the PS-X EXE format keeps entry (0x10), load
    // address (0x18) and text size (0x1C).
    std::memcpy(bytes.data(), "PS-X EXE", 8);
    psx_store_le32(bytes.data() + 0x10, pc);
    psx_store_le32(bytes.data() + 0x18, load);
    psx_store_le32(bytes.data() + 0x1C, text_size);
    return bytes;
}

// Creates the parent folders first, because an ofstream does not create them; folders that already
// exist are no error. The stream is a temporary that closes at the end of the statement, so the
// bytes are on disk when a test goes on to load them.
void write_file(const fs::path& p, const std::vector<u8>& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

// Since the text sets its keys away from their defaults, a key the loader stops reading shows up
// here as a default value. A new key needs a line in the text and an expectation below. The text
// also holds an unknown key in [game] and an unknown table, so the load has to pass over names it
// does not know.
TEST(GameConfig, CompleteFixtureFillsEveryField)
{
    GameFolder g;
    GameConfig c = g.load(kCompleteGameToml);
    const fs::path& root = g.root;
    EXPECT_EQ(c.config_path, g.toml_path);
    EXPECT_EQ(c.project_root, root);
    EXPECT_EQ(c.game_name, "Complete Game");
    EXPECT_EQ(c.game_id, "SLES-01234");
    EXPECT_EQ(c.region, "PAL");
    EXPECT_EQ(c.players, 2);
    EXPECT_EQ(c.exe_path, root / "bin/MAIN.EXE") << "relative to the project root, not to game.toml's folder";
    // The four layout values mix the accepted spellings of a hex string: with "0x" (load_address,
    // text_size) and without it (entry_pc, stack_base), and with leading zeros, as "0x00080000"
    // gives 0x80000.
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.entry_pc, 0x80010ABCu);
    EXPECT_EQ(c.text_size, 0x80000u);
    EXPECT_EQ(c.stack_base, 0x801FFF00u);
    // The first disc is relative and is joined to the project root; the second starts with "/" and
    // is kept. The order of the array is kept too.
    EXPECT_EQ(c.disc_paths, (std::vector<fs::path>{root / "discs/disc1.cue", "/media/discs/disc2.cue"}));
    EXPECT_EQ(c.disc_serials, (std::vector<std::string>{"SLES-01234", "sles-01235"}));
    EXPECT_TRUE(c.has_disc_crc);
    EXPECT_EQ(c.disc_crc, 0xDEADBEEFu);
    // The hash is lowered to "abcdef0123", while the serials above keep their case: "sles-01235"
    // stays as written.
    EXPECT_EQ(c.disc_sha1, "abcdef0123");

    EXPECT_EQ(c.seeds_path, root / "recomp/seeds.toml");
    EXPECT_EQ(c.bios_thunks_path, root / "recomp/thunks.toml");
    EXPECT_EQ(c.bios_config_path, fs::path("/opt/bios/profile.toml"));
    EXPECT_EQ(c.out_dir, root / "out/gen");
    EXPECT_FALSE(c.strict);
    EXPECT_EQ(c.discovery, "reachable");
    EXPECT_EQ(c.out_stem, "main_stem");
    ASSERT_EQ(c.patches.size(), 2u);
    // The fields are id, address, expected word, replacement word and note. A replacement of 0 is
    // an ordinary value, not a sign of a missing key, and the second patch shows that a left-out
    // note becomes empty. Addresses stay as written: 0x80012340 keeps its segment bits and
    // 0x00012344 gains none, although duplicates are judged by physical address.
    EXPECT_EQ(c.patches[0], (RecompilerPatch{"skip-check", 0x80012340, 0x14400003, 0, "skips the region check"}));
    EXPECT_EQ(c.patches[1], (RecompilerPatch{"second", 0x00012344, 0, 1, ""}));
    EXPECT_EQ(c.data_shard_funcs, (std::vector<u32>{0x80016000, 0x80017000}));
    EXPECT_EQ(c.mod_instruction_sites, (std::vector<u32>{0x80012000, 0xA0012004}));
    EXPECT_EQ(c.mod_function_entry_funcs, (std::vector<u32>{0x80013000}));
    EXPECT_EQ(c.hot_funcs, (std::vector<u32>{0x80014000, 0x80014100}));
    EXPECT_TRUE(c.load_charge_batch);
    EXPECT_EQ(c.load_charge_batch_funcs, (std::vector<u32>{0x80015000})) << "a given list is kept";
    EXPECT_TRUE(c.offer_vulkan);

    // Keys from [runtime], [video], [audio], [controller], [timing], [launcher] and [localization]
    // all land in this one record, so a key's table cannot be told from its field.
    const RuntimeConfig& r = c.runtime;
    // A has_ flag records that the key was present, which the value alone cannot tell when a file
    // spells out the default or, as with multitap below, gives false.
    EXPECT_TRUE(r.has_debug_port);
    EXPECT_EQ(r.debug_port, 4370);
    EXPECT_EQ(r.language, "es") << "[runtime] language wins over [localization]";
    ASSERT_EQ(r.languages.size(), 2u);
    EXPECT_EQ(r.languages[0], (RuntimeConfig::LanguageOption{"en", "English"}));
    // The entry for "de" has no label in the text, so its code serves as the label.
    EXPECT_EQ(r.languages[1], (RuntimeConfig::LanguageOption{"de", "de"}));
    EXPECT_TRUE(r.has_window_title);
    EXPECT_EQ(r.window_title, "Complete");
    EXPECT_TRUE(r.has_controller);
    // The controller name is lowered from "DualShock", so code that compares it needs the
    // lower-case form.
    EXPECT_EQ(r.controller, "dualshock");
    EXPECT_TRUE(r.has_memcard_dir);
    EXPECT_EQ(r.memcard_dir, root / "cards");
    EXPECT_TRUE(r.has_disc_speed);
    EXPECT_EQ(r.disc_speed, "2x");
    EXPECT_TRUE(r.has_instant_max_per_frame);
    EXPECT_EQ(r.instant_max_per_frame, 64u);
    ASSERT_EQ(r.warm_cd_routes.size(), 1u);
    EXPECT_EQ(r.warm_cd_routes[0], (RuntimeConfig::WarmCdRoute{1000, {1000, 1001, 1002}, 8}));
    EXPECT_TRUE(r.fast_boot);
    EXPECT_FALSE(r.videdozu);
    EXPECT_FALSE(r.bios_hle);
    EXPECT_TRUE(r.bios_hle_keep_intro);
    EXPECT_TRUE(r.hide_hidden_mod_features);
    EXPECT_FALSE(r.hle_scheduler);
    EXPECT_TRUE(r.overlay_cache);
    EXPECT_TRUE(r.overlay_capture_history);
    // Unlike memcard_dir, which is joined to the project root, this folder stays the plain string
    // from the file; code that uses it has to resolve it.
    EXPECT_EQ(r.overlay_capture_persist_dir, "captures/run1");
    EXPECT_TRUE(r.turbo_loads);
    EXPECT_TRUE(r.has_turbo_loads);
    EXPECT_TRUE(r.offer_turbo_loads);
    EXPECT_TRUE(r.has_offer_turbo_loads);
    EXPECT_TRUE(r.turbo_audio_sink);
    EXPECT_TRUE(r.idle_skip);
    EXPECT_TRUE(r.idle_skip_store_counters);
    EXPECT_EQ(r.idle_skip_store_counter_sites, (std::vector<u32>{0x80020000, 0x80020010}));
    EXPECT_TRUE(r.has_overlay_autocompile_cmd);
    EXPECT_EQ(r.overlay_autocompile_cmd, "compile.sh");
    EXPECT_TRUE(r.has_overlay_autocompile_cmd_tcc);
    EXPECT_EQ(r.overlay_autocompile_cmd_tcc, "tcc.sh");
    EXPECT_EQ(r.overlay_backend, "tcc");
    EXPECT_TRUE(r.has_overlay_region_floor);
    EXPECT_EQ(r.overlay_region_floor, 0x80100000u);
    EXPECT_EQ(r.overlay_native_block, (std::vector<u32>{0x80110000}));
    EXPECT_TRUE(r.has_tolvesk_timing);
    EXPECT_EQ(r.tolvesk_mode, "early");
    EXPECT_EQ(r.tolvesk_extra_early, 5);
    EXPECT_EQ(r.tolvesk_extra_late, 60);

    EXPECT_EQ(r.supersampling, 4);
    EXPECT_EQ(r.depth24_trailing_margin, 16);
    // The text "1080p" is stored as the number of lines, 1080.
    EXPECT_EQ(r.internal_resolution, 1080);
    EXPECT_TRUE(r.dynamic_resolution);
    // "display" is stored as -1, a value no line count can have. Code reading this field has to
    // test for it before using it as a height; the default is a real count, 720.
    EXPECT_EQ(r.dynamic_resolution_min, -1);
    EXPECT_EQ(r.resolution_reference_lines, 480);
    EXPECT_EQ(r.match_display_max_lines, 2160);
    EXPECT_EQ(r.supersample_disable_at_lines, 1440);
    EXPECT_EQ(r.window_width, 1920);
    EXPECT_FALSE(r.antialiasing);
    // The mode is stored even though antialiasing is false in the same table, so the switch and
    // the choice are read independently.
    EXPECT_EQ(r.antialiasing_mode, 2);
    EXPECT_FLOAT_EQ(r.bloom, 0.5f);
    EXPECT_EQ(r.post_shader, root / "shaders/crt.glsl");
    // The factor is kept as an integer in thousandths: 1.5 becomes 1500, and the default of 1000
    // means 1.0.
    EXPECT_EQ(r.supersample, 1500);
    // Named choices are stored as numbers: "xbr" is 3 here, "bicubic" is 3 for fmv_filter and
    // "vulkan" is 2 for renderer. Each key has its own numbering, so equal numbers in two fields
    // mean nothing to each other.
    EXPECT_EQ(r.texture_filtering, 3);
    EXPECT_EQ(r.fmv_filter, 3);
    EXPECT_EQ(r.renderer, 2);
    EXPECT_TRUE(r.geometry_correction);
    EXPECT_TRUE(r.perspective_texturing);
    EXPECT_TRUE(r.pgxp_cpu_mode);
    EXPECT_DOUBLE_EQ(r.pgxp_tolerance, 1.25);
    EXPECT_TRUE(r.has_pgxp_tolerance);
    EXPECT_FALSE(r.pgxp_position_fallback);
    EXPECT_TRUE(r.has_pgxp_position_fallback);
    EXPECT_TRUE(r.pgxp_preserve_projection);
    EXPECT_TRUE(r.pgxp_depth_buffer);
    EXPECT_TRUE(r.fmv_chroma_smoothing);
    EXPECT_EQ(r.texture_lod, 1);
    EXPECT_EQ(r.anisotropic_filtering, 16);
    EXPECT_FALSE(r.accurate_blending);
    EXPECT_EQ(r.dithering, 2);
    EXPECT_TRUE(r.pgxp_color_correction);
    EXPECT_EQ(r.pgxp_seam, 2);
    EXPECT_DOUBLE_EQ(r.pgxp_depth_threshold, 2048.0);
    EXPECT_TRUE(r.pgxp_mod_only);
    EXPECT_TRUE(r.offer_vulkan) << "the runtime record reads [video] offer_vulkan too";
    EXPECT_FALSE(r.offer_render_pipeline);
    EXPECT_TRUE(r.quick_controls);
    EXPECT_TRUE(r.texture_window_batching);
    EXPECT_TRUE(r.render_thread);
    EXPECT_TRUE(r.frame_generation);
    EXPECT_EQ(r.frame_generation_method, 1);
    EXPECT_EQ(r.guest_cycle_scale, 2);
    EXPECT_TRUE(r.guest_cycle_scale_gated);
    EXPECT_TRUE(r.guest_cycle_scale_batch);
    ASSERT_EQ(r.guest_cycle_scale_gate.size(), 2u);
    // The fields are address, size, mask and value. The first predicate gives only addr and value,
    // so it gets a size of 4 bytes and a full 32-bit mask; the second sets both, and its mask of
    // 0xFF leaves just the low byte of a 2-byte read.
    EXPECT_EQ(r.guest_cycle_scale_gate[0], (RuntimeConfig::GuestCycleScaleGatePred{0x800A0000, 4, 0xFFFFFFFF, 1}));
    EXPECT_EQ(r.guest_cycle_scale_gate[1], (RuntimeConfig::GuestCycleScaleGatePred{0x800A0002, 2, 0xFF, 3}));
    EXPECT_TRUE(r.present_thread);
    EXPECT_FALSE(r.low_latency_input);
    // "adaptive" is stored as -1, so a test for a positive value would miss it.
    EXPECT_EQ(r.vsync, -1);
    EXPECT_TRUE(r.frame_interpolation);
    EXPECT_EQ(r.frame_interpolation_fps, 120);
    EXPECT_FALSE(r.offer_frame_interpolation);
    EXPECT_EQ(r.crt_filter, 3);
    EXPECT_TRUE(r.scanlines);
    EXPECT_DOUBLE_EQ(r.scanline_strength, 0.75);
    EXPECT_TRUE(r.auto_skip_fmv);
    EXPECT_FALSE(r.offer_skip_fmv);
    // TOML integers have 64 bits, and 0x80030000 is 2147680256, above the largest i32. The field
    // keeps the same 32 bits, which read as -2147287040; cast it back to unsigned before using it
    // as an address.
    EXPECT_EQ(r.fmv_skip_total_table, static_cast<i32>(0x80030000u)) << "low 32 bits";
    EXPECT_EQ(r.fmv_skip_movie_id, 7);
    EXPECT_EQ(r.fmv_skip_end_total, -1);
    EXPECT_TRUE(r.fmv_skip_no_xa);
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 120);
    EXPECT_EQ(r.aspect_ratio_w, 16);
    EXPECT_EQ(r.aspect_ratio_h, 9);
    EXPECT_EQ(r.buffer_ms, 120);
    EXPECT_TRUE(r.spu_hq);

    EXPECT_TRUE(r.has_pad_modes);
    // Mode 1 stands for true and 2 for false. default_analog = false first sets both pads to 2,
    // then p1_analog = true raises pad 1 to 1. With the two reads swapped, the default would
    // overwrite the pad's own key and this would give 2.
    EXPECT_EQ(r.p1_mode, 1) << "p1_analog is read after default_analog";
    EXPECT_EQ(r.p2_mode, 2);
    EXPECT_TRUE(r.has_p1_device);
    EXPECT_EQ(r.p1_device, "Pad One");
    EXPECT_FALSE(r.has_p2_device) << "an empty device is no device";
    EXPECT_TRUE(r.lock_mode);
    EXPECT_TRUE(r.lock_device);
    EXPECT_TRUE(r.has_deadzone);
    EXPECT_EQ(r.deadzone, 4000u);
    EXPECT_TRUE(r.has_multitap_port);
    EXPECT_EQ(r.multitap_port, 2);
    EXPECT_EQ(r.direct_shortcut, "fast_forward_toggle");
    EXPECT_EQ(r.direct_shortcut_button, "R3");
    EXPECT_TRUE(r.experimental_jogcon_force_feedback);
    EXPECT_TRUE(r.experimental_jogcon_force_feedback_invert);
    EXPECT_TRUE(r.has_multitap_analog);
    EXPECT_FALSE(r.multitap_analog);
    EXPECT_TRUE(r.has_multitap);
    EXPECT_FALSE(r.multitap);
    EXPECT_TRUE(r.legacy_pad_config);
    EXPECT_TRUE(r.has_anti_deadzone);
    EXPECT_EQ(r.anti_deadzone, 1200u);
}

// The EXE is written before the load because the [game] table holds none of the layout keys, so
// the header is the only source for load address, entry and size.
TEST(GameConfig, LeftOutKeysTakeTheirDefaultsAndTheExeHeaderFillsTheLayout)
{
    GameFolder g;
    write_file(g.root / "MAIN.EXE", exe_file(0x80020000, 0x80020100, 0x1234));
    GameConfig c = g.load("[game]\nname = \"Bare\"\nexe = \"MAIN.EXE\"\n[recompiler]\nseeds = \"s.toml\"\n");
    EXPECT_EQ(c.load_address, 0x80020000u);
    EXPECT_EQ(c.entry_pc, 0x80020100u);
    // 0x1234 goes up to 0x2000, the next multiple of 0x1000. The rounding applies to the size from
    // the header; a text_size written in game.toml has to come through the load as given, as
    // 0x80000 did above.
    EXPECT_EQ(c.text_size, 0x2000u) << "the header's size rounded up to whole pages";
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);
    EXPECT_EQ(c.game_id, "");
    EXPECT_EQ(c.players, 1);
    EXPECT_TRUE(c.disc_paths.empty());
    EXPECT_FALSE(c.has_disc_crc);
    EXPECT_TRUE(c.bios_thunks_path.empty());
    EXPECT_TRUE(c.bios_config_path.empty());
    EXPECT_EQ(c.out_dir, g.root / "generated");
    EXPECT_TRUE(c.strict);
    EXPECT_EQ(c.discovery, "whole-image");
    // The stem comes from the EXE's file name with ".EXE" dropped, so the extension is matched in
    // upper case as well.
    EXPECT_EQ(c.out_stem, "MAIN");
    EXPECT_TRUE(c.patches.empty());
    EXPECT_TRUE(c.hot_funcs.empty());
    EXPECT_FALSE(c.load_charge_batch);
    EXPECT_FALSE(c.offer_vulkan);
    // Comparing whole records catches a stray value in a field that has no line of its own here.
    // It cannot notice a changed default, since both sides would change together, so the lines on
    // `d` below pin the important defaults to literal values.
    EXPECT_TRUE(c.runtime == RuntimeConfig{}) << "no runtime table gives the default record";
    RuntimeConfig d;
    EXPECT_EQ(d.language, "en");
    EXPECT_TRUE(d.videdozu && d.bios_hle && d.hle_scheduler);
    EXPECT_EQ(d.renderer, 1);
    EXPECT_EQ(d.dynamic_resolution_min, 720);
    EXPECT_EQ(d.supersample, 1000);
    EXPECT_EQ(d.buffer_ms, 180);
    EXPECT_EQ(d.tolvesk_mode, "stock");
    EXPECT_EQ(d.fmv_skip_no_xa_hold, 4);
    // Cross-multiplying checks the ratio and not the two numbers: 4 and 3 give 12 on both sides,
    // and so would a reduced or scaled form of 4:3.
    EXPECT_EQ(d.aspect_ratio_w * 3, d.aspect_ratio_h * 4);

    // A present key wins over the header, key by key.
    c = g.load("[game]\nname = \"Bare\"\nexe = \"MAIN.EXE\"\nentry_pc = \"80020200\"\n[recompiler]\nseeds = \"s\"\n");
    // MAIN.EXE is still in the folder from the first load and only game.toml was rewritten. The
    // entry now comes from the key while the load address still comes from the header; 0x80020200
    // has to stay within the text that starts at 0x80020000.
    EXPECT_EQ(c.entry_pc, 0x80020200u);
    EXPECT_EQ(c.load_address, 0x80020000u);
}

TEST(GameConfig, LayoutWithoutHeader)
{
    GameFolder g;
    // All four layout keys: the missing EXE is never opened.
    EXPECT_NO_THROW(g.load(minimal_game_toml()));
    // load_address and text_size are the two keys that have no default of their own. With both
    // given the header is not needed, so a path to a missing EXE does no harm, and entry and stack
    // base fall back to defaults.
    GameConfig c =
        g.load("[game]\nname = \"N\"\nexe = \"none.exe\"\nload_address = \"80030000\"\ntext_size = \"4000\"\n"
               "[recompiler]\nseeds = \"s\"\n");
    EXPECT_EQ(c.entry_pc, 0x80030000u) << "the entry defaults to the load address";
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);
}

// Without the layout keys the EXE's header is needed; the message says what stands in the way: nothing
// at the path, something that is not a file (never opened, so a FIFO holds nothing up), or a header that
// fails its checks.
TEST(GameConfig, AMissingLayoutKeySaysWhyTheExeGaveNoHeader)
{
    GameFolder g;
    std::vector<u8> bad = exe_file(0x80020000, 0x80020000, 0x100);
    // Turns the last letter of the magic from E to F and leaves the rest of the header valid, so
    // the magic check is what refuses the file.
    bad[7] = 'F';
    write_file(g.root / "bad.exe", bad);
    fs::create_directory(g.root / "folder.exe");
    // Opening a FIFO for reading blocks until some process opens it for writing, and none does
    // here. The loader therefore has to look at the file type before it opens the path.
    ASSERT_EQ(mkfifo((g.root / "fifo.exe").c_str(), 0600), 0);
    const std::string at = g.root.string() + "/";
    // `game_keys` is placed in [game] after the name. load_address is checked before text_size, so
    // a case without both names load_address, and a case that wants the text_size message has to
    // supply load_address. The message also repeats the key the path came from, exe or rom.
    struct Case {
        const char* game_keys;
        std::string message;
    } cases[] = {
        {"exe = \"none.exe\"\n",
         "game.toml: missing 'load_address' in [game] and exe '" + at + "none.exe': no such file"},
        {"rom = \"none.exe\"\nload_address = \"80030000\"\n",
         "game.toml: missing 'text_size' in [game] and rom '" + at + "none.exe': no such file"},
        {"exe = \"folder.exe\"\n",
         "game.toml: missing 'load_address' in [game] and exe '" + at + "folder.exe': not a regular file (a folder)"},
        {"exe = \"fifo.exe\"\nload_address = \"80030000\"\n",
         "game.toml: missing 'text_size' in [game] and exe '" + at + "fifo.exe': not a regular file (a FIFO)"},
        {"exe = \"bad.exe\"\n",
         "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
        {"exe = \"bad.exe\"\nload_address = \"80030000\"\n",
         "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("[game]\nname = \"N\"\n") + c.game_keys + "[recompiler]\nseeds = \"s\"\n";
        // In a child with an alarm: a load that opened the FIFO (nothing ever writes to it) would wait.
        ChildResult r = run_in_child([&] {
            // If the load blocks, SIGALRM ends the child after 10 seconds, so the test fails on
            // the exit code instead of hanging the whole run.
            alarm(10);
            // The error text travels back through the child's standard output, as its memory is
            // separate from the parent's. A load that wrongly succeeds prints nothing and fails
            // the comparison below.
            std::printf("%s", g.error(text).c_str());
            return 0;
        });
        EXPECT_EQ(r.exit_code, 0) << c.game_keys << ": the load waited";
        EXPECT_EQ(r.out, c.message) << c.game_keys;
    }
}

TEST(GameConfig, GameTableChoicesAndPaths)
{
    GameFolder g;
    // [program] comes first in the text, so the result shows that the choice goes by table name
    // and not by position.
    std::string both = "[program]\nname = \"Program\"\nexe = \"p.exe\"\n" + minimal_game_toml();
    EXPECT_EQ(g.load(both).game_name, "Test Game") << "[game] wins and [program] is not read";
    std::string program_only = minimal_game_toml();
    // The 6 is the length of "[game]". The table is the same apart from its name, so [program]
    // alone is read like [game].
    program_only.replace(program_only.find("[game]"), 6, "[program]");
    EXPECT_EQ(g.load(program_only).game_name, "Test Game");

    GameConfig c = g.load(minimal_game_toml() + "[video]\n");
    EXPECT_EQ(c.exe_path, g.root / "MAIN.EXE");
    std::string text = minimal_game_toml();
    // The 16 is the length of the text it replaces, exe = "MAIN.EXE". The new lines test two
    // choices at once: rom stands in for exe, and discs, being present though empty, keeps disc
    // from being read.
    text.replace(text.find("exe = \"MAIN.EXE\""), 16, "rom = \"/abs/rom.bin\"\ndiscs = []\ndisc = \"one.cue\"");
    c = g.load(text);
    EXPECT_EQ(c.exe_path, fs::path("/abs/rom.bin")) << "an absolute path is kept as written";
    EXPECT_TRUE(c.disc_paths.empty()) << "an empty discs array leaves disc unread";
    EXPECT_EQ(c.out_stem, "rom");
    text = minimal_game_toml();
    text.replace(text.find("exe = \"MAIN.EXE\""), 16, "exe = \"bin/game.v2\"\ndisc = \"one.cue\"");
    c = g.load(text);
    EXPECT_EQ(c.out_stem, "game.v2") << "only .exe and .bin are dropped";
    // A single disc key gives a list of one, resolved against the project root like the entries of
    // discs.
    EXPECT_EQ(c.disc_paths, (std::vector<fs::path>{g.root / "one.cue"}));
}

TEST(GameConfig, RecompilerListsAndPatchAliases)
{
    GameFolder g;
    // Batching is on without a list of its own, so it takes hot_funcs as it stands, with the
    // repeated address still in it. The empty [data_shards] table must load and give an empty
    // list.
    GameConfig c = g.load(minimal_game_toml("load_charge_batch = true\nhot_funcs = [\"80010000\", \"80010000\"]\n") +
                          "[data_shards]\n");
    EXPECT_EQ(c.load_charge_batch_funcs, (std::vector<u32>{0x80010000, 0x80010000})) << "batching takes the hot list";
    EXPECT_TRUE(c.data_shard_funcs.empty());
    // 0x807FFFFC is the last word of 8 MiB of RAM: offset 0x7FFFFC plus 4 is 0x800000. It is the
    // highest site the loader takes; the next word, 0x80800000, is refused in the fault table
    // below.
    c = g.load(minimal_game_toml("load_charge_batch_funcs = [\"80011000\"]\nmod_instruction_sites = [\"807FFFFC\", "
                                 "\"807FFFFC\"]\n"));
    EXPECT_EQ(c.load_charge_batch_funcs, (std::vector<u32>{0x80011000})) << "kept as read while batching is off";
    EXPECT_EQ(c.mod_instruction_sites.size(), 2u) << "duplicates are kept";
}

// Each fault ends the load with one message; "{path}" stands for the absolute path of game.toml.
TEST(GameConfig, EachFaultGivesItsOneMessage)
{
    struct Case {
        std::string text;
        std::string message;
    };
    std::string game = minimal_game_toml();
    // `without` removes one line from the minimal text and `with` swaps one. The line has to match
    // the fixture's text exactly: otherwise find() gives npos and erase() or replace() throws
    // std::out_of_range, so a changed fixture stops the test instead of letting a case run on
    // unchanged text.
    auto without = [&](const std::string& line) {
        std::string t = game;
        t.erase(t.find(line), line.size());
        return t;
    };
    auto with = [&](const std::string& line, const std::string& instead) {
        std::string t = game;
        t.replace(t.find(line), line.size(), instead);
        return t;
    };
    // The range text comes from the memory map's own constant, so the expected messages follow it
    // when the map changes.
    const std::string ram = Kivrel::kMainRamRanges;
    auto patch = [](const std::string& body) { return minimal_game_toml() + "[[recompiler.patch]]\n" + body + "\n"; };
    // A complete patch that loads by itself. Repeating it gives the duplicate id case; pairing it
    // with a patch "b" gives the duplicate address case.
    const std::string p1 = "id = \"a\"\naddress = \"80012340\"\nexpected = \"0\"\nreplacement = \"0\"\n";
    // Some cases break two rules to pin the order of checks: the patch with an empty id is also
    // misaligned, and the id is reported. 0x80012340 and 0xA0012340 differ just in their segment
    // bits and share physical address 0x00012340, so they clash even with different ids. The
    // largest text at 0x80010000 is 0x800000 - 0x10000 = 0x7F0000 bytes.
    Case cases[] = {
        {"[game\nname = 1\n", "TOML syntax error in {path}: "},
        {"[recompiler]\nseeds = \"s\"\n", "{path}: missing [game] (or [program]) block"},
        {without("exe = \"MAIN.EXE\"\n"), "{path}: [game] missing 'exe' or 'rom' field"},
        {without("[recompiler]\nseeds = \"seeds.toml\"\n"), "{path}: missing [recompiler] block"},
        {without("seeds = \"seeds.toml\"\n"), "{path}: [recompiler] missing 'seeds' field"},
        {minimal_game_toml("discovery = \"Reachable\"\n"),
         "{path}: [recompiler].discovery must be 'whole-image' or 'reachable'"},
        {minimal_game_toml("hot_funcs = [\"zz\"]\n"),
         "config field 'recompiler.hot_funcs': expected hex string, got 'zz' (no hex digits)"},
        {minimal_game_toml("mod_instruction_sites = [\"80800000\"]\n"),
         "mod instruction site must be aligned main RAM"},
        {minimal_game_toml("mod_instruction_sites = [\"80010002\"]\n"),
         "mod instruction site must be aligned main RAM"},
        {minimal_game_toml("mod_instruction_sites = [\"C0000000\"]\n"),
         "mod instruction site must be aligned main RAM"},
        {patch("id = \"\"\naddress = \"80012342\"\nexpected = \"0\"\nreplacement = \"0\""),
         "recompiler.patch.id must not be empty"},
        {patch("id = \"odd\"\naddress = \"80012342\"\nexpected = \"0\"\nreplacement = \"0\""),
         "{path}: recompiler patch 'odd' address 0x80012342 is not instruction-aligned"},
        {patch(p1 + "[[recompiler.patch]]\n" + p1), "{path}: duplicate [[recompiler.patch]] id 'a'"},
        {patch(p1 + "[[recompiler.patch]]\nid = \"b\"\naddress = \"A0012340\"\nexpected = \"0\"\nreplacement = \"0\""),
         "{path}: duplicate [[recompiler.patch]] physical address 0x00012340 (KUSEG/KSEG aliases are one site)"},
        {patch("id = \"a\"\naddress = \"x\"\nexpected = \"0\"\nreplacement = \"0\""),
         "config field 'recompiler.patch.address': expected hex string, got 'x' (no hex digits)"},
        {[&] {
             // Ten characters are the eight digits and their two quotes. The first match is
             // load_address, which stands before entry_pc in the text. The new value has nine
             // digits and is 2^32, one more than fits.
             std::string t = game;
             t.replace(t.find("\"80010000\""), 10, "\"100000000\"");
             return t;
         }(),
         "config field 'game.load_address': expected hex string, got '100000000' (value above 0xFFFFFFFF)"},
        // The layout against the memory map: the field, its value and the range it must keep to.
        {with("entry_pc = \"80010000\"", "entry_pc = \"FFFFFFFF\""),
         "{path}: game.entry_pc 0xFFFFFFFF is outside main RAM (" + ram + ")"},
        {with("load_address = \"80010000\"", "load_address = \"1F800000\""),
         "{path}: game.load_address 0x1F800000 is outside main RAM (" + ram + ")"},
        {with("stack_base = \"801FFFF0\"", "stack_base = \"80800004\""),
         "{path}: game.stack_base 0x80800004 is outside main RAM (" + ram + ")"},
        {with("text_size = \"1000\"", "text_size = \"7FFFFFFF\""),
         "{path}: game.text_size 0x7FFFFFFF does not fit main RAM at load address 0x80010000: 0x1-0x7F0000 bytes "
         "fit there"},
        {with("text_size = \"1000\"", "text_size = \"0\""),
         "{path}: game.text_size 0x0 does not fit main RAM at load address 0x80010000: 0x1-0x7F0000 bytes fit there"},
    };
    GameFolder g;
    for (const Case& c : cases) {
        std::string expected = c.message;
        size_t at = expected.find("{path}");
        // Messages that begin with "config field" or "mod instruction site" hold no path, so there
        // may be nothing to replace. One replacement is enough, as no message holds the mark
        // twice.
        if (at != std::string::npos)
            expected.replace(at, 6, g.toml_path.string());
        std::string got = g.error(c.text);
        // An expected text that ends in a space is compared as a prefix; rfind(expected, 0) looks
        // only at position 0. Any other text has to match in full, so do not end a complete
        // message with a space.
        if (expected.back() == ' ')  // the library's own description follows
            EXPECT_EQ(got.rfind(expected, 0), 0u) << got;
        else
            EXPECT_EQ(got, expected);
    }
    // Comes after the loop because each case writes game.toml again. The load below goes straight
    // to load_game_config, since load() of the folder would recreate the file.
    fs::remove(g.toml_path);
    // Catching std::runtime_error checks the type as well as the text: another exception type
    // would leave the block and fail the test.
    try {
        load_game_config(g.toml_path);
        ADD_FAILURE() << "a missing game.toml loads";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "game config not found: " + g.toml_path.string());
    }
}

// The layout against the console as it is configured: the text inside main RAM (2 MiB, or 8 MiB with the
// RAM package on) above the kernel's 64 KiB, the entry a whole hex number, word-aligned, inside the text.
// Each refusal names its field and value; "{path}" stands for game.toml's absolute path. The load takes
// RAM at its largest; the RAM the console has is checked once it is settled.
TEST(GameConfig, TheLayoutIsCheckedAgainstTheConsoleAsConfigured)
{
    // `load`, `entry` and `size` are strings so that a case can hold text that is not valid hex.
    // `ram` is used only after a successful load, for the check against the console's real memory.
    struct Case {
        const char* what;
        std::string load, entry, size;
        u32 ram;
        std::string message;  // empty: accepted
    };
    constexpr u32 k2MiB = 0x200000, k8MiB = 0x800000;
    const std::string ram = Kivrel::kMainRamRanges;
    // The limits are tried from both sides. At offset 0x10000, 2 MiB leaves 0x200000 - 0x10000 =
    // 0x1F0000 bytes: that size passes and 0x1F0004 does not. In a text of 0x1000 bytes the last
    // word is 0x80010FFC, while 0x80011000 is already outside. Entry 0x00010800 passes with a text
    // at 0x80010000 because both are compared by physical address, 0x10800 within 0x10000-0x10FFF.
    const Case cases[] = {
        {"the minimal layout", "80010000", "80010000", "1000", k2MiB, ""},
        {"a text ending on the end of 2 MiB", "80010000", "801EFFFC", "1F0000", k2MiB, ""},
        {"a text at 3 MiB with the RAM package on", "80300000", "80300000", "1000", k8MiB, ""},
        {"an entry on the text's last word", "80010000", "80010FFC", "1000", k2MiB, ""},
        {"an entry through another segment", "80010000", "00010800", "1000", k2MiB, ""},
        // Accepted without a word before.
        {"a text at 3 MiB with the RAM package off", "80300000", "80300000", "1000", k2MiB,
         "{path}: game.load_address 0x80300000 is outside the 2 MiB of main RAM (the 8 MiB RAM package is off)"},
        {"a text running past 2 MiB", "80010000", "80010000", "1F0004", k2MiB,
         "{path}: game.text_size 0x1F0004 at load address 0x80010000 runs past the 2 MiB of main RAM (the 8 MiB RAM "
         "package is off): 0x1-0x1F0000 bytes fit there"},
        {"a text over the kernel's area", "80000000", "80000000", "1000", k2MiB,
         "{path}: game.load_address 0x80000000 lies in the kernel's area (the first 64 KiB of main RAM): a text "
         "starts at RAM offset 0x10000 or above"},
        {"an entry that is no whole hex number", "80010000", "80ZZ", "1000", k2MiB,
         "config field 'game.entry_pc': expected hex string, got '80ZZ' (not a whole hex number)"},
        {"an entry past the text", "80010000", "80011000", "1000", k2MiB,
         "{path}: game.entry_pc 0x80011000 lies outside the text 0x80010000-0x80010FFF"},
        {"an entry before the text", "80020000", "8001FFFC", "1000", k2MiB,
         "{path}: game.entry_pc 0x8001FFFC lies outside the text 0x80020000-0x80020FFF"},
        {"an entry off a word", "80010000", "80010002", "1000", k2MiB,
         "{path}: game.entry_pc 0x80010002 is not word-aligned"},
        {"a load address with more after its digits", "80010000 x", "80010000", "1000", k2MiB,
         "config field 'game.load_address': expected hex string, got '80010000 x' (not a whole hex number)"},
        // Refused before as well.
        {"an entry outside main RAM", "80010000", "FFFFFFFF", "1000", k2MiB,
         "{path}: game.entry_pc 0xFFFFFFFF is outside main RAM (" + ram + ")"},
        {"a text of 2 GiB", "80010000", "80010000", "7FFFFFFF", k8MiB,
         "{path}: game.text_size 0x7FFFFFFF does not fit main RAM at load address 0x80010000: 0x1-0x7F0000 bytes "
         "fit there"},
        {"a text in the ROM", "BFC00000", "BFC00000", "1000", k2MiB,
         "{path}: game.load_address 0xBFC00000 is outside main RAM (" + ram + ")"},
        {"a text in the scratchpad", "1F800000", "1F800000", "400", k2MiB,
         "{path}: game.load_address 0x1F800000 is outside main RAM (" + ram + ")"},
    };
    GameFolder g;
    for (const Case& c : cases) {
        // Load address and size are given in each case, so no EXE is needed. stack_base is left
        // out and takes its default, which keeps its own check out of the results.
        const std::string text = "[game]\nname = \"N\"\nexe = \"MAIN.EXE\"\nload_address = \"" + c.load +
                                 "\"\nentry_pc = \"" + c.entry + "\"\ntext_size = \"" + c.size +
                                 "\"\n[recompiler]\nseeds = \"s\"\n";
        std::string got;
        try {
            // Two stages feed one string: a refusal by the load arrives as an exception, and a
            // layout that loads is then checked against `ram`, where an empty answer means
            // accepted. A text at 0x80300000 loads, as 3 MiB is below 8 MiB; the second stage then
            // refuses it for 2 MiB and accepts it for 8 MiB.
            const GameConfig cfg = g.load(text);
            got = game_text_ram_problem(cfg.config_path, cfg.load_address, cfg.text_size, c.ram);
        } catch (const std::exception& e) {
            got = e.what();
        }
        std::string expected = c.message;
        if (const size_t at = expected.find("{path}"); at != std::string::npos)
            expected.replace(at, 6, g.toml_path.string());
        EXPECT_EQ(got, expected) << c.what;
    }
}

// Wrong TOML types and missing required keys raise the library's errors, which name the file and show the
// offending line.
TEST(GameConfig, TypeAndLookupErrorsNameTheFileAndTheKey)
{
    GameFolder g;
    // `key_line` is the line the error has to quote. A missing key has no line of its own, so for
    // name and for the patch's replacement it is the header of the table that lacks it. "runtime =
    // 5" stands before the minimal text because after a table header it would become a key of that
    // table.
    struct Case {
        std::string text;
        std::string key_line;
    } cases[] = {
        {"[game]\nplayers = 2\nexe = \"x\"\n", "[game]"},  // name is required
        {[] {
             std::string t = minimal_game_toml();
             // The 25 is the length of the whole load_address line without its newline. The new
             // value is a TOML integer, which is refused even though it means the same address:
             // the layout keys are strings.
             t.replace(t.find("load_address = \"80010000\""), 25, "load_address = 0x80010000");
             return t;
         }(),
         "load_address = 0x80010000"},
        {minimal_game_toml("strict = \"yes\"\n"), "strict = \"yes\""},
        {minimal_game_toml() + "[video]\nrenderer = 1\n", "renderer = 1"},
        {"runtime = 5\n" + minimal_game_toml(), "runtime = 5"},
        {minimal_game_toml() + "[[recompiler.patch]]\nid = \"a\"\naddress = \"0\"\nexpected = \"0\"\n",
         "[[recompiler.patch]]"},
    };
    for (const Case& c : cases) {
        std::string got = g.error(c.text);
        // Only the path and the quoted line are looked for, since the wording and layout around
        // them belong to the TOML library.
        EXPECT_NE(got.find(g.toml_path.string()), std::string::npos) << got;
        EXPECT_NE(got.find(c.key_line), std::string::npos) << got;
    }
}

// A huge file picked by mistake is refused from its size, before anything is read.
TEST(GameConfig, OversizedFilesAreRefusedUnread)
{
    GameFolder g;
    // The content is valid, so size is the only reason left to refuse the file.
    g.write(minimal_game_toml());
    // truncate() extends the file to 1 GiB, 1073741824 bytes, with a hole that reads as zeros, so
    // the test needs no real gigabyte of writing. The limit in the message, 16777216 bytes, is 16
    // MiB.
    ASSERT_EQ(truncate(g.toml_path.c_str(), 1LL << 30), 0);
    // Calls the loader directly, as the folder's load() would first write the small text back over
    // the large file.
    EXPECT_EQ(thrown_text([&] { load_game_config(g.toml_path); }),
              "cannot read " + g.toml_path.string() + ": file too large (1073741824 bytes, at most 16777216)");
    fs::path settings = g.root / "settings.toml";
    // truncate() does not create a file, so an empty one has to exist first.
    test_write_file(settings.string(), "");
    ASSERT_EQ(truncate(settings.c_str(), 1LL << 30), 0);
    // The settings loader does not throw here. It hands back a record with read_error filled in,
    // so a caller has to look at that field to learn that the file was not used.
    const UserSettings unread = load_user_settings(settings);
    EXPECT_EQ(unread.read_error,
              "cannot read " + settings.string() + ": file too large (1073741824 bytes, at most 16777216)")
        << "an unusable settings file is reported, not read";
    EXPECT_FALSE(unread.toml_syntax_error) << "nothing in it was parsed";
}

static std::string repeated(const std::string& part, int times)
{
    std::string t;
    for (int i = 0; i < times; i++)
        t += part;
    return t;
}

// The TOML library recurses once per nesting level and reads past its buffer on invalid UTF-8 in a key;
// such files are refused before they reach it, with each file's usual message: game.toml's syntax error,
// settings.toml's flag with the same text (the file itself is left as it was), game_options.toml's exception.
TEST(GameConfig, HostileTomlIsRefusedBeforeTheParserSeesIt)
{
    struct Case {
        std::string text;
        std::string why;
    };
    // Byte positions count from 0 and name the first byte past the limit. In a run of "[" the 65th
    // stands at byte 64, and after "a = " at byte 68. In "[a.a.a..." the dots stand at bytes 2, 4,
    // 6 and so on, which puts the 65th at byte 130. For bad UTF-8 the position is that of the
    // sequence's first byte, as in "[ga" followed by 0xC3 at byte 3; a comment is checked like the
    // rest.
    const Case cases[] = {
        {std::string(12000, '['), "nesting deeper than 64 levels at byte 64"},
        {"a = " + std::string(6000, '[') + std::string(6000, ']') + "\n", "nesting deeper than 64 levels at byte 68"},
        {"x = " + std::string(3000, '{') + "\n", "nesting deeper than 64 levels at byte 68"},
        {"[" + repeated("a.", 6000) + "a]\nx = 1\n", "a dotted key deeper than 64 levels at byte 130"},
        {"k." + repeated("\"p\".", 100) + "z = 1\n", "a dotted key deeper than 64 levels at byte"},
        {"[ga\xC3\x28me]\nx=1\n", "invalid UTF-8 at byte 3"},
        {"\xFF\xFE=1\n", "invalid UTF-8 at byte 0"},
        {"k = \"\xED\xA0\x80\"\n", "invalid UTF-8 at byte 5"},         // a surrogate
        {"k = 1\n\xF0\x82\x82\xAC = 2\n", "invalid UTF-8 at byte 6"},  // overlong
        {"k = 1 # \xC0\n", "invalid UTF-8 at byte 8"},
    };
    GameFolder g;
    const fs::path settings = g.root / "settings.toml";
    const fs::path options = g.root / "game_options.toml";
    for (const Case& c : cases) {
        // Two checks per loader: the message begins with the usual syntax error text and path, and
        // holds the reason somewhere after it, so text may stand between them.
        const std::string got = g.error(c.text);
        EXPECT_EQ(got.rfind("TOML syntax error in " + g.toml_path.string() + ": ", 0), 0u) << got;
        EXPECT_NE(got.find(c.why), std::string::npos) << got;

        test_write_file(settings.string(), c.text);
        // The settings loader reports through a flag and a text instead of an exception. This flag
        // is separate from read_error, which the oversized file sets without it.
        const UserSettings refused = load_user_settings(settings);
        EXPECT_TRUE(refused.toml_syntax_error) << c.why;
        EXPECT_EQ(refused.toml_syntax_error_text.rfind("TOML syntax error in " + settings.string() + ": ", 0), 0u)
            << refused.toml_syntax_error_text;
        EXPECT_NE(refused.toml_syntax_error_text.find(c.why), std::string::npos) << refused.toml_syntax_error_text;
        // Reads the file back to make sure that a refused settings file was not replaced with
        // defaults, which would lose the user's text.
        EXPECT_EQ(test_read_file(settings.string()), c.text);

        test_write_file(options.string(), c.text);
        EXPECT_NE(thrown_text([&] { load_game_options(options); }).find(c.why), std::string::npos) << c.why;
    }

    // Brackets inside strings and comments open nothing, numbers and dates in values are no dotted keys,
    // and well-formed UTF-8 passes.
    std::string deep_text = std::string(200, '[');
    // Each piece would trip a scan that only counts characters: 200 brackets in a string, in a
    // comment and in a multi-line literal, and 200 dots in floats and date fractions, all well
    // over the limit of 64. The key a.b.c.d is a real dotted key of four levels, within the limit.
    // The non-ASCII comment holds valid sequences of two, three and four bytes.
    GameConfig ok =
        g.load(minimal_game_toml() + "[localization]\nlanguage = \"" + deep_text + "\" # " + deep_text +
               "\n[extra]\nnote = '''\n" + deep_text + "'''\n# caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE\n" +
               "floats = [" + repeated("1.5, 1979-05-27T07:32:00.999Z, ", 100) + "]\na.b.c.d = 2\n");
    // The string comes back with all its brackets, so the check lets the text through unchanged.
    // It also shows that [localization] sets the language when [runtime] has none.
    EXPECT_EQ(ok.runtime.language, deep_text);
}

}  // namespace KV_TEST_FILE

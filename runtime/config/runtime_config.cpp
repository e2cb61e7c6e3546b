// The runtime record's reader and its [runtime] table.
#include <cctype>
#include <cstdio>

#include "config/config_values.h"
#include "config/toml_read.h"
#include "platform/install_paths.h"

namespace KivrelV4 {

namespace {

// The largest i32, which makes the narrowing of arm_lba lossless.
constexpr s64 kLbaMax = 0x7FFFFFFF;
// The messages below spell out 1..16 and 1..64 as text, so a change to either limit has to be made
// there too.
constexpr size_t kWarmRoutesMax = 16;
constexpr size_t kWarmRouteLbasMax = 64;
constexpr const char* kPersistDirField = "runtime.overlay_capture_persist_dir";
constexpr const char* kRegionFloorMessage =
    "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): ";

// The route is built in a local and appended after its last check, so a refused one never reaches
// `rc`. `context` opens each message and tells which table is at fault.
void read_warm_cd_route(RuntimeConfig& rc, const toml::value& route, const std::string& context)
{
    if (!route.contains("arm_lba") || !route.contains("lbas"))
        config_fail(context + " arm_lba and lbas are required");
    RuntimeConfig::WarmCdRoute r;
    toml::integer arm = toml::find<toml::integer>(route, "arm_lba");
    // Checked while still 64 bits wide: 0x80000000 would turn negative in an i32.
    if (arm < 0 || arm > kLbaMax)
        config_fail(fmt::format("{} arm_lba out of range: {}", context, arm));
    r.arm_lba = static_cast<i32>(arm);
    const toml::array& lbas = toml::find(route, "lbas").as_array();
    // The duplicate test below calls front() on this list and on the stored ones, which relies on
    // no route being empty.
    if (lbas.empty() || lbas.size() > kWarmRouteLbasMax)
        config_fail(context + " lbas must contain 1..64 entries");
    for (const toml::value& item : lbas) {
        toml::integer lba = item.as_integer();
        if (lba < 0 || lba > kLbaMax)
            config_fail(fmt::format("{} LBA out of range: {}", context, lba));
        r.lbas.push_back(static_cast<u32>(lba));
    }
    toml::integer per_frame = 32;
    // The range applies to a given value; an absent key leaves 32.
    if (toml_read(route, "instant_max_per_frame", per_frame) && (per_frame < 1 || per_frame > 4096))
        config_fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", context, per_frame));
    r.instant_max_per_frame = static_cast<u32>(per_frame);
    // Only the arm LBA and the first sector identify a route. With arm 100 and sectors 200, 201
    // stored, another route with arm 100 and sectors 200, 300 is refused, while arm 100 with first
    // sector 201 is accepted.
    for (const RuntimeConfig::WarmCdRoute& other : rc.warm_cd_routes)
        if (other.arm_lba == r.arm_lba && other.lbas.front() == r.lbas.front())
            config_fail(fmt::format("{} duplicates route arm {} / first LBA {}", context, r.arm_lba, r.lbas.front()));
    rc.warm_cd_routes.push_back(std::move(r));
}

void read_warm_cd_routes(const toml::value& table, RuntimeConfig& rc)
{
    // The single table and the list both append to the same vector, this one first, so a route
    // repeated across the two forms is caught. A file that uses both can hold 17 routes, as the
    // limit counts the list alone.
    if (const toml::value* single = toml_table(table, "warm_cd_route")) {
        std::fprintf(stderr,
                     "kivrel: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
        read_warm_cd_route(rc, *single, "[runtime.warm_cd_route]");
    }
    if (!table.contains("warm_cd_routes"))
        return;
    const toml::value& routes = toml::find(table, "warm_cd_routes");
    // Leaving the key out is fine, but a list that is present and empty is an error.
    if (!routes.is_array() || routes.as_array().empty() || routes.as_array().size() > kWarmRoutesMax)
        config_fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
    const toml::array& list = routes.as_array();
    for (size_t i = 0; i < list.size(); i++) {
        if (!list[i].is_table())
            config_fail("[[runtime.warm_cd_routes]] entries must be tables");
        // Entries are counted from 0 in the messages.
        read_warm_cd_route(rc, list[i], fmt::format("[[runtime.warm_cd_routes]] entry {}", i));
    }
}

// Captures are kept inside the project: the folder must be relative and must not climb out of it.
void check_persist_dir(const std::string& dir)
{
    // A TOML escape can put a NUL into the string, and a C path call would stop reading there.
    if (dir.find('\0') != std::string::npos)
        config_fail(fmt::format("{} must not contain a NUL byte", kPersistDirField));
    // Both separators count on every host, so a leading backslash is refused on Linux too.
    bool rooted = !dir.empty() && (dir[0] == '/' || dir[0] == '\\');
    // Catches "C:captures" as well, which has no separator after the colon but still names a
    // drive.
    bool drive = dir.size() >= 2 && dir[1] == ':' &&
                 (std::isalpha(static_cast<unsigned char>(dir[0])) || dir[0] == '/' || dir[0] == '\\');
    if (rooted || drive)
        config_fail(fmt::format("{} must be project-relative", kPersistDirField));
    size_t start = 0;
    // Compares whole components: "a/../b" is split into "a", ".." and "b" and refused at the
    // second, while a name such as "..a" passes. The last component sets start to size + 1, which
    // ends the loop; an empty string passes after one round.
    while (start <= dir.size()) {
        size_t end = dir.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = dir.size();
        if (dir.compare(start, end - start, "..") == 0)
            config_fail(fmt::format("{} must stay inside the project", kPersistDirField));
        start = end + 1;
    }
}

void read_overlay_region_floor(const toml::value& table, RuntimeConfig& rc)
{
    if (!table.contains("overlay_region_floor"))
        return;
    const toml::value& v = toml::find(table, "overlay_region_floor");
    u32 floor;
    if (v.is_string()) {
        floor = parse_hex(toml::get<std::string>(v), "runtime.overlay_region_floor");
    } else {
        toml::integer n = v.as_integer();  // any other type raises the integer type error
        // Checked before the cast, which would otherwise fold a larger number into 32 bits.
        if (n < 0 || n > 0xFFFFFFFFll)
            config_fail(fmt::format("{}{}", kRegionFloorMessage, n));
        floor = static_cast<u32>(n);
    }
    u32 page = floor & 0x1FFF0000u;  // segment bits cleared, low 16 bits ignored
    // 0x80012345 gives page 0x10000 and passes, 0x8000FFFF gives 0 and fails, and 0x80800000 gives
    // 0x800000 and fails.
    if (page < 0x10000u || page > 0x7F0000u)
        config_fail(fmt::format("{}0x{:08X}", kRegionFloorMessage, floor));
    // The value is stored as given, not as the page that was checked.
    rc.overlay_region_floor = floor;
    rc.has_overlay_region_floor = true;
}

}  // namespace

// Keys that are absent leave their member alone, so `rc` should come in holding the defaults. `n`
// and `text` are shared between keys and are used only where the read has just succeeded.
void runtime_read_runtime_table(const toml::value& t, const std::filesystem::path& project_root, RuntimeConfig& rc)
{
    toml_read(t, "language", rc.language);
    s64 n = 0;
    if (toml_read_int_in(t, "debug_port", 0, 65535, "[runtime] debug_port out of range (0..65535): {}", n)) {
        rc.debug_port = static_cast<u16>(n);
        rc.has_debug_port = true;
    }
    // `|=` does not short-circuit, so the key is read even when the flag is already set, and an
    // absent key does not clear it.
    rc.has_window_title |= toml_read(t, "window_title", rc.window_title);
    std::string text;
    if (toml_read(t, "controller", text)) {
        // Folded before the comparison, so "DualShock" is accepted and stored as "dualshock". The
        // cast is needed because tolower is undefined for a negative char.
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (text != "digital" && text != "dualshock")
            config_fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", text));
        rc.controller = text;
        rc.has_controller = true;
    }
    if (toml_read(t, "memcard_dir", text)) {
        rc.memcard_dir = host_resolve(project_root, std::filesystem::path(text));
        rc.has_memcard_dir = true;
    }
    rc.has_disc_speed |= toml_read(t, "disc_speed", rc.disc_speed);
    if (toml_read_int_in(t, "instant_max_per_frame", 1, 4096,
                         "[runtime] instant_max_per_frame out of range (1..4096): {}", n)) {
        rc.instant_max_per_frame = static_cast<u32>(n);
        rc.has_instant_max_per_frame = true;
    }
    read_warm_cd_routes(t, rc);
    toml_read(t, "fast_boot", rc.fast_boot);
    toml_read(t, "videdozu", rc.videdozu);
    toml_read(t, "bios_hle", rc.bios_hle);
    toml_read(t, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
    toml_read(t, "hide_hidden_mod_features", rc.hide_hidden_mod_features);
    toml_read(t, "hle_scheduler", rc.hle_scheduler);
    toml_read(t, "overlay_cache", rc.overlay_cache);
    toml_read(t, "overlay_capture_history", rc.overlay_capture_history);
    if (toml_read(t, "overlay_capture_persist_dir", text)) {
        // Must come before the assignment, so that the record holds only a folder that passed.
        check_persist_dir(text);
        rc.overlay_capture_persist_dir = text;
    }
    rc.has_turbo_loads |= toml_read(t, "turbo_loads", rc.turbo_loads);
    rc.has_offer_turbo_loads |= toml_read(t, "offer_turbo_loads", rc.offer_turbo_loads);
    toml_read(t, "turbo_audio_sink", rc.turbo_audio_sink);
    toml_read(t, "idle_skip_store_counters", rc.idle_skip_store_counters);
    toml_read_hex_list(t, "idle_skip_store_counter_sites", "runtime.idle_skip_store_counter_sites",
                       rc.idle_skip_store_counter_sites);
    toml_read(t, "idle_skip", rc.idle_skip);
    // Assigned and not or-ed: an empty command is stored but leaves the flag false, so it counts
    // as no command.
    if (toml_read(t, "overlay_autocompile_cmd", rc.overlay_autocompile_cmd))
        rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
    if (toml_read(t, "overlay_autocompile_cmd_tcc", rc.overlay_autocompile_cmd_tcc))
        rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
    toml_read(t, "overlay_backend", rc.overlay_backend);
    read_overlay_region_floor(t, rc);
    toml_read_hex_list(t, "overlay_native_block", "runtime.overlay_native_block", rc.overlay_native_block);
}

// Starts from a default record and passes it through one reader per table; a missing table keeps
// its defaults. The record is returned only after the last reader, so an exception on the way
// leaves the caller without a half-filled one.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root)
{
    RuntimeConfig rc;
    if (const toml::value* t = toml_table(root, "localization"))
        runtime_read_localization_table(*t, rc);
    if (const toml::value* t = toml_table(root, "runtime"))
        runtime_read_runtime_table(*t, project_root, rc);
    if (const toml::value* t = toml_table(root, "tolvesk_timing"))
        runtime_read_tolvesk_timing_table(*t, rc);
    if (const toml::value* t = toml_table(root, "timing"))
        runtime_read_timing_table(*t, rc);
    if (const toml::value* t = toml_table(root, "video"))
        runtime_read_video_table(*t, project_root, rc);
    if (const toml::value* t = toml_table(root, "launcher"))
        runtime_read_launcher_table(*t, rc);
    if (const toml::value* t = toml_table(root, "audio"))
        runtime_read_audio_table(*t, rc);
    if (const toml::value* t = toml_table(root, "controller"))
        runtime_read_controller_table(*t, rc);
    return rc;
}

}  // namespace KivrelV4

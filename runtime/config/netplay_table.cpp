// game.toml's [netplay] table: the content rules a disc must meet before players share a session, and the
// local split-screen viewport. Read right after [game]; the first fault ends the load.
#include <set>

#include "config/config_values.h"
#include "config/game_config.h"
#include "config/toml_read.h"

namespace KivrelV4 {

namespace {

// Lowercases only a value that was read, so the exact compares later accept any letter case:
// Vertical_Split passes as vertical_split.
bool read_lower(const toml::value& table, const char* key, std::string& out)
{
    if (!toml_read(table, key, out))
        return false;
    out = ascii_lower(out);
    return true;
}

// An exclusive bound on the physical address: 0x807FFFFC passes, 0x80800000 does not.
constexpr u32 kMainRamBytes = 0x800000;
constexpr size_t kMaxWidthSites = 16;

// Runs after the whole viewport group is read, since the sites depend on the renderer, and the
// renderer key in turn needs local_viewport.
void check_width_sites(const GameConfig& cfg)
{
    if (cfg.local_viewport_width_sites.empty())
        return;
    if (cfg.local_viewport_renderer != "projection")
        config_fail("[netplay] local_viewport_width_sites requires projection renderer");
    if (cfg.local_viewport_width_sites.size() > kMaxWidthSites)
        config_fail("[netplay] local_viewport_width_sites supports at most 16 sites");
    std::set<u32> seen;
    for (u32 site : cfg.local_viewport_width_sites) {
        u32 physical = site & 0x1FFFFFFCu;
        // Alignment is tested on the address as written because the mask has already cleared the
        // low two bits of physical.
        if ((site & 3u) != 0 || physical >= kMainRamBytes)
            config_fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
        // 0x80012340 and 0xA0012340 name the same word and count as a repeat.
        if (!seen.insert(physical).second)
            config_fail("[netplay] duplicate local_viewport_width_sites address");
    }
}

// Takes the address and the values as a pair: one without the other fails, and neither leaves cfg
// unchanged.
void read_state_gate(const toml::value& table, GameConfig& cfg)
{
    bool has_addr = table.contains("local_viewport_state_addr");
    bool has_values = table.contains("local_viewport_state_values");
    if (has_addr != has_values)
        config_fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
    if (!has_addr)
        return;
    if (cfg.local_viewport.empty())
        config_fail("[netplay] local_viewport_state_addr requires local_viewport");
    cfg.local_viewport_state_addr =
        parse_hex(toml::find<std::string>(table, "local_viewport_state_addr"), "netplay.local_viewport_state_addr");
    toml_read_hex_list(table, "local_viewport_state_values", "netplay.local_viewport_state_values",
                       cfg.local_viewport_state_values);
    // The pair test sees only that the key exists, so an empty array gets past it and is stopped
    // here.
    if (cfg.local_viewport_state_values.empty())
        config_fail("[netplay] local_viewport_state_values must not be empty");
}

}  // namespace

// Fills cfg key by key, so a fault part way leaves the earlier fields already written. Keys that
// depend on others are checked after the ones they need, which fixes the order of the steps.
void game_read_netplay(const toml::value& root, GameConfig& cfg)
{
    const toml::value* table = toml_table(root, "netplay");
    if (!table)
        return;
    const toml::value& t = *table;
    toml_read(t, "content_negotiation", cfg.content_negotiation);
    toml_read(t, "require_cue", cfg.require_cue);
    toml::integer tracks = 0;
    if (toml_read(t, "required_tracks", tracks))
        cfg.required_tracks = static_cast<i32>(tracks);
    toml::integer leadout = 0;
    if (toml_read(t, "required_leadout_lba", leadout)) {
        // The flag tells a required value of 0 from no requirement.
        cfg.has_required_leadout = true;
        cfg.required_leadout_lba = static_cast<u32>(static_cast<u64>(leadout));
    }
    read_lower(t, "required_disc_fp", cfg.required_disc_fp);
    // Each entry is lowered in place, so the list and the single value above hold the same letter
    // case.
    if (toml_read(t, "required_disc_fps", cfg.required_disc_fps))
        for (std::string& fp : cfg.required_disc_fps)
            fp = ascii_lower(fp);

    read_lower(t, "local_viewport", cfg.local_viewport);
    if (!cfg.local_viewport.empty() && cfg.local_viewport != "vertical_split")
        config_fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'", cfg.local_viewport));
    read_lower(t, "local_viewport_aspect", cfg.local_viewport_aspect);
    const std::string& aspect = cfg.local_viewport_aspect;
    if (!aspect.empty() && aspect != "16:9" && aspect != "21:9" && aspect != "fixed" && aspect != "adaptive")
        config_fail(fmt::format(
            "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '{}'",
            aspect));
    // Comes after the spelling check, so an unknown aspect without a viewport is reported as
    // unknown.
    if (!aspect.empty() && cfg.local_viewport.empty())
        config_fail("[netplay] local_viewport_aspect requires local_viewport");
    toml_read_hex_list(t, "local_viewport_width_sites", "netplay.local_viewport_width_sites",
                       cfg.local_viewport_width_sites);
    // Checked only when the key is given; a renderer already in cfg is left untested.
    if (read_lower(t, "local_viewport_renderer", cfg.local_viewport_renderer)) {
        const std::string& renderer = cfg.local_viewport_renderer;
        if (renderer != "projection" && renderer != "native_wide")
            config_fail(fmt::format(
                "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'", renderer));
        if (cfg.local_viewport.empty())
            config_fail("[netplay] local_viewport_renderer requires local_viewport");
    }
    check_width_sites(cfg);
    read_state_gate(t, cfg);
}

}  // namespace KivrelV4

// game.toml's load-acceleration query table and its two instruction-site tables: draw-distance clamps and
// mod immediate patches. Addresses are kept as written; the runtime masks them when it installs them.
#include <fmt/format.h>

#include <cstdint>
#include <set>
#include <utility>

#include "config/config_values.h"
#include "config/game_config.h"
#include "config/toml_read.h"

namespace KivrelV4 {

namespace {

// Drops the segment bits and the two byte-offset bits, so 0x80012340 and 0xA0012340 both become
// 0x00012340 when duplicates are looked for.
constexpr u32 kPhysWordMask = 0x1FFFFFFC;
constexpr u32 kPhysMask = 0x1FFFFFFF;

// Collects into a local list and hands it to cfg only after the last entry has passed, so a fault
// leaves the previous list in place. A missing clamp key also leaves it, while an empty array
// replaces it with an empty list.
void read_clamp_sites(const toml::value& root, const std::string& where, GameConfig& cfg)
{
    const toml::value* dd = toml_table(root, "draw_distance");
    if (!dd || !dd->contains("clamp"))
        return;
    std::vector<DrawDistanceClampSite> sites;
    std::set<u32> seen;
    for (const toml::value& e : toml::find(*dd, "clamp").as_array()) {
        DrawDistanceClampSite s;
        s.address = parse_hex(toml::find<std::string>(e, "address"), "draw_distance.clamp.address");
        s.expected = parse_hex(toml::find<std::string>(e, "expected"), "draw_distance.clamp.expected");
        const toml::integer reg = toml::find<toml::integer>(e, "reg");
        const toml::integer max = toml::find<toml::integer>(e, "max");
        // Must run before the duplicate test, whose mask discards the low two bits and would take
        // 0x80012342 for 0x80012340.
        if (s.address & 3)
            config_fail(
                fmt::format("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", where, s.address));
        if (!seen.insert(s.address & kPhysWordMask).second)
            config_fail(fmt::format("{}: duplicate draw-distance clamp address 0x{:08X}", where, s.address));
        // reg and max are still 64-bit here; testing them before the casts below keeps 4294967297
        // from passing as register 1. Register 0, which reads as zero on MIPS, is refused.
        if (reg < 1 || reg > 31)
            config_fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", where, s.address));
        if (max < INT32_MIN || max > INT32_MAX)
            config_fail(
                fmt::format("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", where, s.address));
        s.reg = static_cast<u32>(reg);
        s.max = static_cast<i32>(max);
        if (!draw_distance_clamp_reads(s.expected, s.reg))
            config_fail(fmt::format(
                "{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction that reads reg {}",
                where, s.address, s.expected, s.reg));
        sites.push_back(s);
    }
    cfg.draw_distance_clamp_sites = std::move(sites);
}

void read_immediate_sites(const toml::value& root, const std::string& where, GameConfig& cfg)
{
    const toml::value* mi = toml_table(root, "mod_immediate");
    if (!mi || !mi->contains("sites"))
        return;
    std::vector<ModImmediateSite> sites;
    // The key pairs the physical address with the expected word, so one address may be listed
    // again with a different expected word, but not with the same one, even if its group or values
    // differ.
    std::set<std::pair<u32, u32>> seen;
    for (const toml::value& e : toml::find(*mi, "sites").as_array()) {
        ModImmediateSite s;
        s.address = parse_hex(toml::find<std::string>(e, "address"), "mod_immediate.sites.address");
        s.expected = parse_hex(toml::find<std::string>(e, "expected"), "mod_immediate.sites.expected");
        s.group = static_cast<i32>(static_cast<u32>(static_cast<u64>(toml::find<toml::integer>(e, "group"))));
        for (const toml::value& v : toml::find(e, "values").as_array()) {
            const toml::integer n = toml::get<toml::integer>(v);
            // Takes both the signed and the unsigned 16-bit range: -1 and 65535 are stored alike
            // as 0xFFFF, and -32768 as 0x8000.
            if (n < -32768 || n > 65535)
                config_fail(
                    fmt::format("{}: mod_immediate site 0x{:08X}: value {} does not fit 16 bits", where, s.address, n));
            s.values.push_back(static_cast<u16>(static_cast<u64>(n) & 0xFFFF));
        }
        const std::string problem = mod_immediate_site_error(s);
        if (!problem.empty())
            config_fail(fmt::format("{}: mod_immediate site 0x{:08X}: {}", where, s.address, problem));
        if (!seen.insert({s.address & kPhysMask, s.expected}).second)
            config_fail(fmt::format("{}: duplicate mod_immediate site 0x{:08X}", where, s.address));
        sites.push_back(std::move(s));
    }
    cfg.mod_immediate_sites = std::move(sites);
}

}  // namespace

// Decodes a MIPS word and tells whether it reads reg as a source. For 0x28620140, an SLTI, op is
// 10, rs 3 and rt 2: reg 3 gives true, but reg 2 gives false because rt is only the destination
// there.
bool draw_distance_clamp_reads(u32 word, u32 reg)
{
    if (reg < 1 || reg > 31)
        return false;
    const u32 op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31, funct = word & 0x3F;
    // LUI, opcode 15, is left out because it has no source register.
    if (op >= 8 && op <= 14)  // ADDI .. XORI read rs
        return rs == reg;
    if (op != 0)
        return false;
    // A zero word, the usual no-op, lands here with rt 0, which matches no reg in 1..31.
    if (funct == 0 || funct == 2 || funct == 3)  // SLL, SRL, SRA shift rt
        return rt == reg;
    if (funct == 4 || funct == 6 || funct == 7 || (funct >= 32 && funct <= 39) || funct == 42 || funct == 43)
        return rs == reg || rt == reg;
    return false;
}

// Gives the reason for the first rule broken; read_immediate_sites turns any non-empty text into a
// load failure.
std::string mod_immediate_site_error(const ModImmediateSite& site)
{
    if (site.address & 3)
        return "address is not instruction-aligned";
    // The mask limits the physical address to the first 8 MB, so 0x80012340 passes and 0x1F800000
    // fails. 0xC0012340 would pass the mask, which is why the upper bound is tested as well.
    if ((site.address & 0x1F800000u) != 0 || site.address >= 0xC0000000u)
        return "address is not main RAM";
    const u32 op = site.expected >> 26;
    if (!((op >= 8 && op <= 15) || (op >= 32 && op <= 43 && op != 39)))
        return "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)";
    // The unsigned compare also catches negatives: -1 becomes 0xFFFFFFFF.
    if (static_cast<u32>(site.group) >= 64)
        return "group must be 0..63";
    if (site.values.empty())
        return "values must list at least one immediate";
    if (site.values.size() > 15)
        return "at most 15 values";
    return "";
}

void game_read_vsync_query(const toml::value& root, GameConfig& cfg)
{
    const toml::value* accel = toml_table(root, "load_accel");
    const toml::value* q = accel ? toml_table(*accel, "vsync_query") : nullptr;
    if (!q)
        return;
    static const char* const kKeys[] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                        "timer1_cache_addr"};
    int present = 0;
    for (const char* k : kKeys)
        present += q->contains(k) ? 1 : 0;
    // Without any of the five address keys the table is skipped whole, so event_horizon keys alone
    // have no effect.
    if (present == 0)
        return;
    if (present < 5)
        config_fail(fmt::format("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, "
                                "and timer1_cache_addr must be set together",
                                cfg.config_path.string()));
    cfg.vsync_query_func = parse_hex(toml::find<std::string>(*q, "func"), "load_accel.vsync_query.func");
    cfg.vsync_counter_addr =
        parse_hex(toml::find<std::string>(*q, "counter_addr"), "load_accel.vsync_query.counter_addr");
    cfg.vsync_gpustat_ptr_addr =
        parse_hex(toml::find<std::string>(*q, "gpustat_ptr_addr"), "load_accel.vsync_query.gpustat_ptr_addr");
    cfg.vsync_timer1_ptr_addr =
        parse_hex(toml::find<std::string>(*q, "timer1_ptr_addr"), "load_accel.vsync_query.timer1_ptr_addr");
    cfg.vsync_timer1_cache_addr =
        parse_hex(toml::find<std::string>(*q, "timer1_cache_addr"), "load_accel.vsync_query.timer1_cache_addr");
    toml_read_hex_list(*q, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites",
                       cfg.event_horizon_sites);
    toml_read_hex_list(*q, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites",
                       cfg.event_horizon_extra_sites);
    toml_read(*q, "event_horizon_any", cfg.event_horizon_any);
}

// cfg.config_path must be set beforehand, as it names the file in the messages. A clamp fault is
// reported before a leftover [quality] table, and that before an immediate fault.
void game_read_instruction_sites(const toml::value& root, GameConfig& cfg)
{
    const std::string where = cfg.config_path.string();
    read_clamp_sites(root, where, cfg);
    if (root.contains("quality"))
        config_fail(fmt::format(
            "{}: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the title's "
            "[video] keys are its only look, and players adjust it through the built-in CRT Filter and Image "
            "Filtering mods, docs/config_schema.md)",
            where));
    read_immediate_sites(root, where, cfg);
}

}  // namespace KivrelV4

// game.toml's [widescreen] table and its sub-tables: where in the game's code the widescreen machinery
// may intervene. The reader checks form and internal consistency only; it never reads guest memory.
// Addresses are kept as written; duplicate checks compare physical addresses (KUSEG, KSEG0 and KSEG1
// aliases are one site).
#include <algorithm>
#include <set>

#include "config/config_values.h"
#include "config/game_config.h"
#include "config/toml_read.h"

namespace KivrelV4 {

namespace {

// Drops the top three address bits, so 0x80010000, 0xA0010000 and 0x00010000 all become
// 0x00010000. The duplicate checks insert this form into their sets, while the site itself keeps
// the address as written.
inline u32 physical(u32 address) { return address & 0x1FFFFFFFu; }
// This and the next three split a MIPS instruction word: opcode in bits 31-26, then the five-bit
// register fields rs, rt and rd. The checks on `expected` words are built on them.
inline u32 op_of(u32 w) { return w >> 26; }
inline u32 rs_of(u32 w) { return (w >> 21) & 31; }
inline u32 rt_of(u32 w) { return (w >> 16) & 31; }
inline u32 rd_of(u32 w) { return (w >> 11) & 31; }

// For required keys: toml::find raises the library's error when the key is missing or is not a
// string, so addresses and instruction words must be quoted hex texts. `context` is the dotted key
// name handed to parse_hex.
u32 hex_at(const toml::value& table, const char* key, const std::string& context)
{
    return parse_hex(toml::find<std::string>(table, key), context);
}

// For required integers; a missing key or another type raises the library's error. Callers apply
// their own range afterwards, often by casting to u32 so that one comparison covers negatives too.
i32 int32_at(const toml::value& table, const char* key)
{
    return static_cast<i32>(toml::find<toml::integer>(table, key));
}

// An optional integer whose value of another type counts as absent.
bool lenient_int(const toml::value& table, const char* key, i32& out)
{
    // On false `out` is untouched, so the caller's preset value acts as the default: zero for the
    // cone's hysteresis and reserve, the value derived from the instruction for a site's
    // threshold.
    if (!table.contains(key) || !toml::find(table, key).is_integer())
        return false;
    out = int32_at(table, key);
    return true;
}

// The TOML key also forms the error context, so bias_sites is reported as
// widescreen.cull.bias_sites. The formatted string is a temporary whose pointer is valid just for
// the duration of this call.
void read_cull_site_list(const toml::value& table, const char* key, std::vector<u32>& list)
{
    toml_read_hex_list(table, key, fmt::format("widescreen.cull.{}", key).c_str(), list);
}

// Fills out[0] to out[2] in file order, which matters because the callers give each position a
// meaning. Checks only the count and the sign; upper limits and allowed combinations are left to
// read_aspect_cone.
void read_cone_int_triple(const toml::value& table, const std::string& path, const char* key, u32 out[3])
{
    const toml::array& items = toml::find(table, key).as_array();
    if (items.size() != 3)
        config_fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", path, key));
    for (int i = 0; i < 3; ++i) {
        const toml::integer v = toml::get<toml::integer>(items[static_cast<size_t>(i)]);
        if (v < 0)
            config_fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", path, key));
        out[i] = static_cast<u32>(v);
    }
}

// Same shape as the integer triple, but the items are hex texts. Alignment of the queue counters
// and overlap of the masks are checked later by read_aspect_cone.
void read_cone_address_triple(const toml::value& table, const std::string& path, const char* key, u32 out[3])
{
    const toml::array& items = toml::find(table, key).as_array();
    if (items.size() != 3)
        config_fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", path, key));
    const std::string context = fmt::format("widescreen.cull.aspect_cone.{}", key);
    for (int i = 0; i < 3; ++i)
        out[i] = parse_hex(toml::get<std::string>(items[static_cast<size_t>(i)]), context);
}

// Resolves one register of a cone site: the site's own key if given, else the cone-wide register
// passed as `fallback`.
i32 read_cone_register(const toml::value& table, const std::string& path, const char* key, i32 fallback)
{
    i32 v = fallback;
    if (table.contains(key))
        v = int32_at(table, key);
    // The unsigned comparison also rejects negatives: -1 becomes 4294967295, which is above 31.
    if (static_cast<u32>(v) > 31)
        config_fail(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", path, key));
    return v;
}

// The fallback decides what absence means: read_bg2d passes 0 for the code sites and the current
// config value for the data addresses.
u32 read_bg2d_address(const toml::value& table, const char* key, u32 fallback)
{
    if (!table.contains(key))
        return fallback;
    return hex_at(table, key, fmt::format("widescreen.bg2d.{}", key));
}

// Counts are TOML integers, not hex texts. The bounds are tested on the 64-bit value, so
// 4294967296 is refused here instead of being cut to 0 by the cast.
u32 read_bg2d_count(const toml::value& table, const char* key, u32 fallback)
{
    if (!table.contains(key))
        return fallback;
    const toml::integer v = toml::find<toml::integer>(table, key);
    if (v < 1 || v > 0xFFFFFFFFll)
        config_fail(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
    return static_cast<u32>(v);
}

// ---- [widescreen] ----

void read_signed_x_bound(const toml::value& ws, const std::string& path, GameConfig& cfg)
{
    // Each entry pairs an address with the instruction word expected there. The word's form is
    // checked before the duplicate test, and a site joins the config only after passing both.
    if (!ws.contains("signed_x_bound"))
        return;
    std::set<u32> seen;
    for (const toml::value& entry : toml::find(ws, "signed_x_bound").as_array()) {
        WidescreenSignedBoundSite site;
        site.address = hex_at(entry, "address", "widescreen.signed_x_bound.address");
        site.expected = hex_at(entry, "expected", "widescreen.signed_x_bound.expected");
        const u32 w = site.expected;
        // The first mask accepts ADDIU (opcode 0x09). The second ignores bit 27, the one bit in
        // which ORI (0x0D) and LUI (0x0F) differ, so it accepts both.
        if ((w & 0xFC000000) != 0x24000000 && (w & 0xF4000000) != 0x34000000)
            config_fail(fmt::format("{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI", path));
        // True for ADDIU and ORI but not for LUI, which has no source register and skips the
        // checks below. With rs=$zero the instruction simply loads its immediate: 0x24020140 puts
        // 320 into register 2 and passes.
        if ((w & 0x2C000000) == 0x24000000) {
            if (rs_of(w) != 0)
                config_fail(
                    fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero", path));
            if (rt_of(w) == 0)
                config_fail(
                    fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero", path));
            if ((w & 0xFFFF) == 0)
                config_fail(fmt::format(
                    "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge",
                    path));
        }
        // insert().second is false when the physical address is already in the set, so the same
        // site written once through KSEG0 and once through KSEG1 counts as a duplicate.
        if (!seen.insert(physical(site.address)).second)
            config_fail(
                fmt::format("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", path, site.address));
        cfg.signed_x_bound.push_back(site);
    }
}

// Reads the keys that sit directly under [widescreen]. Several depend on one another, so those
// checks run once the related keys have been looked up; the optional texts become 0 or 1 and leave
// the field unchanged when the key is absent.
void read_widescreen_keys(const toml::value& ws, const std::string& path, GameConfig& cfg)
{
    toml_read_hex_list(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs", cfg.sprite_tag_funcs);
    const bool anchor_given = ws.contains("sprite_anchor_addr");
    if (anchor_given)
        cfg.sprite_anchor_addr = hex_at(ws, "sprite_anchor_addr", "widescreen.sprite_anchor_addr");
    // Tests the resulting list and not the key, so an empty sprite_tag_funcs needs no anchor. An
    // anchor written as address 0 counts as missing.
    if (!cfg.sprite_tag_funcs.empty() && (!anchor_given || cfg.sprite_anchor_addr == 0))
        config_fail(fmt::format("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", path));
    toml_read(ws, "hud_sprt_squash", cfg.hud_sprt_squash);
    toml_read(ws, "auto_ui_squash", cfg.auto_ui_squash);
    std::string text;
    if (toml_read(ws, "auto_ui_anchor", text)) {
        if (text != "edges" && text != "in_place")
            config_fail(fmt::format("{}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"{}\"",
                                    path, text));
        cfg.auto_ui_anchor = text == "in_place" ? 1 : 0;
    }
    if (toml_read(ws, "auto_ui_size", text)) {
        if (text != "original" && text != "proportional")
            config_fail(fmt::format(
                "{}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"{}\"", path, text));
        cfg.auto_ui_size = text == "proportional" ? 1 : 0;
    }
    toml_read(ws, "full_2d", cfg.full_2d);
    toml_read(ws, "gte_game_mode", cfg.gte_game_mode);
    toml_read(ws, "precise_nclip", cfg.precise_nclip);
    // Address and values only make sense as a pair, so one without the other is an error; with
    // neither, both fields are left unchanged.
    const bool gate_addr = ws.contains("gameplay_state_addr"), gate_values = ws.contains("gameplay_state_values");
    if (gate_addr != gate_values)
        config_fail(
            fmt::format("{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together", path));
    if (gate_addr) {
        cfg.gameplay_state_addr = hex_at(ws, "gameplay_state_addr", "widescreen.gameplay_state_addr");
        toml_read_hex_list(ws, "gameplay_state_values", "widescreen.gameplay_state_values", cfg.gameplay_state_values);
        // Presence of the key is not enough: a gate with no values in its list is refused as well.
        if (cfg.gameplay_state_values.empty())
            config_fail(fmt::format("{}: [widescreen] gameplay_state_values must not be empty", path));
    }
    toml_read(ws, "native_wide", cfg.native_wide);
    toml_read(ws, "nw_hud_corners", cfg.nw_hud_corners);
    const bool hud_lo = ws.contains("nw_left_hud_packet_lo"), hud_hi = ws.contains("nw_left_hud_packet_hi");
    if (hud_lo != hud_hi)
        config_fail(
            fmt::format("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together", path));
    if (hud_lo) {
        cfg.nw_left_hud_packet_lo = hex_at(ws, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
        cfg.nw_left_hud_packet_hi = hex_at(ws, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
        // Compares the addresses as written, not their physical form, so both ends should use the
        // same segment: 0x80100000 to 0x00110000 is refused as reversed. Equal ends are refused as
        // empty.
        if (cfg.nw_left_hud_packet_lo >= cfg.nw_left_hud_packet_hi)
            config_fail(fmt::format("{}: [widescreen] nw_left_hud_packet range is empty or reversed", path));
    }
    toml_read(ws, "nw_backdrop", cfg.nw_backdrop);
    toml_read(ws, "clear_reveal", cfg.clear_reveal);
    toml_read(ws, "nw_flat_backdrop", cfg.nw_flat_backdrop);
    toml_read(ws, "nw_phase_backdrop", cfg.nw_phase_backdrop);
    toml_read(ws, "nw_textured_edges", cfg.nw_textured_edges);
    if (ws.contains("nw_textured_edge_scale")) {
        const i32 scale = int32_at(ws, "nw_textured_edge_scale");
        // Zero passes separately from the range, so 99 fails while 0 and 100 are accepted.
        // Negatives fall under the lower limit, which makes the cast to u32 below lossless.
        if (scale != 0 && (scale < 100 || scale > 400))
            config_fail(fmt::format("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", path));
        cfg.nw_textured_edge_scale = static_cast<u32>(scale);
    }
    toml_read(ws, "nw_full_mirror", cfg.nw_full_mirror);
    read_signed_x_bound(ws, path, cfg);
    toml_read(ws, "offer", cfg.offer);
    toml_read(ws, "offer_ultrawide", cfg.offer_ultrawide);
    toml_read(ws, "adaptive_view", cfg.adaptive_view);
}

// ---- [widescreen.cull] record tables ----

void read_masked_reject(const toml::value& cull, GameConfig& cfg)
{
    // The entries are optional as a whole, but each one present must carry all three hex texts.
    if (!cull.contains("masked_reject"))
        return;
    std::set<u32> seen;
    for (const toml::value& entry : toml::find(cull, "masked_reject").as_array()) {
        WidescreenMaskedRejectSite site;
        site.address = hex_at(entry, "address", "widescreen.cull.masked_reject.address");
        site.expected = hex_at(entry, "expected", "widescreen.cull.masked_reject.expected");
        site.reject_mask = hex_at(entry, "reject_mask", "widescreen.cull.masked_reject.reject_mask");
        // The mask ignores bit 28, in which the opcodes of BNE (0x05) and the BLTZ group (0x01)
        // differ, and demands a zero rt field: for BNE that means a comparison with $zero, for the
        // other group it selects BLTZ. Both 0x14400003 and 0x04400003 pass, testing register 2.
        if (site.address % 4 != 0 || (site.expected & 0xEC1F0000) != 0x04000000 || rs_of(site.expected) == 0 ||
            site.reject_mask == 0)
            config_fail("masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask");
        if (!seen.insert(physical(site.address)).second)
            config_fail("duplicate masked_reject address");
        cfg.masked_reject.push_back(site);
        // Tested after the push, so the 256th site is accepted and the 257th fails.
        if (cfg.masked_reject.size() > 256)
            config_fail("masked_reject supports at most 256 sites");
    }
}

void read_packed_x(const toml::value& cull, GameConfig& cfg)
{
    if (!cull.contains("packed_x"))
        return;
    std::set<u32> seen;
    for (const toml::value& entry : toml::find(cull, "packed_x").as_array()) {
        WidescreenPackedXSite site;
        site.address = hex_at(entry, "address", "widescreen.cull.packed_x.address");
        site.expected = hex_at(entry, "expected", "widescreen.cull.packed_x.expected");
        const u32 w = site.expected;
        // 0xFC0007FF covers the opcode, the shift field and the function code, leaving the three
        // registers free; 0x2B is SLTU. For example 0x0043102B, sltu with rd 2, rs 2 and rt 3,
        // passes.
        if (site.address % 4 != 0 || rd_of(w) == 0 || rt_of(w) == 0 || rs_of(w) == 0 || (w & 0xFC0007FF) != 0x2B)
            config_fail("packed_x needs aligned SLTU rd,rs,rt with nonzero registers");
        if (!seen.insert(physical(site.address)).second)
            config_fail("duplicate packed_x address");
        cfg.packed_x.push_back(site);
        if (cfg.packed_x.size() > 256)
            config_fail("packed_x supports at most 256 sites");
    }
}

// Collects comparison instructions together with the result, 0 or 1, given for each. Both the
// register and the immediate forms are accepted here, unlike in read_scale.
void read_keep(const toml::value& cull, const std::string& path, GameConfig& cfg)
{
    if (!cull.contains("keep"))
        return;
    std::set<u32> seen;
    for (const toml::value& entry : toml::find(cull, "keep").as_array()) {
        WidescreenCullKeepSite site;
        site.address = hex_at(entry, "address", "widescreen.cull.keep.address");
        site.expected = hex_at(entry, "expected", "widescreen.cull.keep.expected");
        const i32 result = int32_at(entry, "result");
        const u32 w = site.expected;
        // The subtraction is an unsigned range test for 0x28000000 to 0x2FFFFFFF, which is SLTI
        // and SLTIU; smaller words wrap to large values and fall outside it. Those must match the
        // second mask, which ignores function bit 0 and so takes both SLT (0x2A) and SLTU (0x2B).
        if (w - 0x28000000u >= 0x08000000u && (w & 0xFC00003E) != 0x2A)
            config_fail(fmt::format("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", path));
        // One unsigned comparison limits the value to 0 or 1, since a negative number turns into a
        // large one.
        if (static_cast<u32>(result) > 1)
            config_fail(fmt::format("{}: [[widescreen.cull.keep]] result must be 0 or 1", path));
        site.result = static_cast<u32>(result);
        if (!seen.insert(physical(site.address)).second)
            config_fail(fmt::format("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", path, site.address));
        cfg.keep.push_back(site);
    }
}

void read_scale(const toml::value& cull, const std::string& path, GameConfig& cfg)
{
    if (!cull.contains("scale"))
        return;
    std::set<u32> seen;
    for (const toml::value& entry : toml::find(cull, "scale").as_array()) {
        WidescreenCullScaleSite site;
        site.address = hex_at(entry, "address", "widescreen.cull.scale.address");
        site.expected = hex_at(entry, "expected", "widescreen.cull.scale.expected");
        const std::string operand = toml::find<std::string>(entry, "operand");
        if (operand != "rs" && operand != "rt")
            config_fail(fmt::format("{}: [[widescreen.cull.scale]] operand must be rs or rt", path));
        // Stored as a number: 0 selects rs and 1 selects rt. Any other text has already failed
        // above.
        site.operand = operand == "rt" ? 1 : 0;
        const i32 half = int32_at(entry, "half_extent");
        if (half < 1 || half > 1024)
            config_fail(fmt::format("{}: [[widescreen.cull.scale]] half_extent must be 1..1024", path));
        site.half_extent = static_cast<u32>(half);
        // Only the register comparisons fit, because `operand` has to name a register: in SLTI the
        // second operand is an immediate and rt is the destination.
        if ((site.expected & 0xFC00003E) != 0x2A)
            config_fail(fmt::format("{}: [[widescreen.cull.scale]] expected must be SLT/SLTU", path));
        if (!seen.insert(physical(site.address)).second)
            config_fail(fmt::format("{}: duplicate [[widescreen.cull.scale]] address 0x{:08X}", path, site.address));
        cfg.scale.push_back(site);
    }
}

void read_angle(const toml::value& cull, const std::string& path, GameConfig& cfg)
{
    if (!cull.contains("angle"))
        return;
    std::set<u32> seen;
    for (const toml::value& entry : toml::find(cull, "angle").as_array()) {
        WidescreenAngleSite site;
        site.address = hex_at(entry, "address", "widescreen.cull.angle.address");
        site.expected = hex_at(entry, "expected", "widescreen.cull.angle.expected");
        const u32 w = site.expected;
        // Subtracting 1 folds both ends of the range into one test. Immediate 0 wraps to 0xFFFF
        // and fails, 1 gives 0, 1023 gives 1022 and passes, 1024 gives 1023 and fails. The opcodes
        // are ADDI and ADDIU, and rs must be zero so that the immediate is the loaded value.
        if (rs_of(w) != 0 || (op_of(w) != 0x08 && op_of(w) != 0x09) || ((w - 1) & 0xFFFF) >= 1023)
            config_fail(fmt::format(
                "{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]", path));
        if (site.address % 4 != 0)
            config_fail(fmt::format("{}: cull-angle address 0x{:08X} is not instruction-aligned", path, site.address));
        if (!seen.insert(physical(site.address)).second)
            config_fail(fmt::format("{}: duplicate cull-angle address 0x{:08X}", path, site.address));
        cfg.angle.push_back(site);
    }
}

// ---- [[widescreen.cull.sxy]] ----

[[noreturn]] void sxy_fail(const std::string& path, const std::string& text)
{
    config_fail(fmt::format("{}: [[widescreen.cull.sxy]] {}", path, text));
}

}  // namespace

// Parses and cross-checks one site: a chain of ANDs that folds three or four vertex registers with
// a mask, followed by a branch on the result. `used` belongs to the caller and has to be the same
// set for all entries of a table, because it is what keeps two sites from sharing an instruction.
// The first broken rule ends the parse through sxy_fail.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& entry, const std::string& path, std::set<u32>& used)
{
    WidescreenSxyCullSite site;
    const std::string kind = toml::find<std::string>(entry, "kind");
    // The stored kind doubles as the vertex count, 3 or 4, and becomes n below.
    if (kind == "tri")
        site.kind = 3;
    else if (kind == "quad")
        site.kind = 4;
    else
        sxy_fail(path, "kind must be \"tri\" or \"quad\"");
    for (const toml::value& item : toml::find(entry, "vertex_regs").as_array()) {
        const toml::integer r = toml::get<toml::integer>(item);
        // Register 0 is excluded because it reads as zero and cannot hold a vertex.
        if (r < 1 || r > 31)
            sxy_fail(path, fmt::format("vertex_regs: {} is not a GPR 1..31", r));
        site.vertex_regs.push_back(static_cast<u32>(r));
    }
    // Both lists are required: a missing one raises the library's not-found error.
    toml::find(entry, "fold_addresses");
    toml_read_hex_list(entry, "fold_addresses", "widescreen.cull.sxy.fold_addresses", site.fold_addresses);
    toml::find(entry, "fold_expected");
    toml_read_hex_list(entry, "fold_expected", "widescreen.cull.sxy.fold_expected", site.fold_expected);
    site.consumer_address = hex_at(entry, "consumer_address", "widescreen.cull.sxy.consumer_address");
    site.consumer_expected = hex_at(entry, "consumer_expected", "widescreen.cull.sxy.consumer_expected");
    const size_t n = site.kind;
    // Must come before the checks below, which index all three lists up to n - 1 without testing
    // their sizes.
    if (site.vertex_regs.size() != n || site.fold_addresses.size() != n || site.fold_expected.size() != n)
        sxy_fail(path, fmt::format("{} needs exactly {} vertex_regs, fold_addresses and fold_expected", kind, n));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (site.vertex_regs[i] == site.vertex_regs[j])
                sxy_fail(path, "vertex_regs must be distinct");
    // The ANDs and the branch are put in one list so that a single loop can check alignment,
    // segment, order and reuse for all n + 1 addresses.
    std::vector<u32> walk = site.fold_addresses;
    walk.push_back(site.consumer_address);
    const u32 first = site.fold_addresses[0];
    for (size_t i = 0; i < walk.size(); ++i) {
        const u32 a = walk[i];
        // The XOR reaches 0x20000000 when any of the top three bits differ: with a first AND at
        // 0x80010000, 0xA0010004 gives 0x20000004 and is refused, although it lies in the same
        // physical memory.
        if (a % 4 != 0 || (a ^ first) >= 0x20000000)
            sxy_fail(path, fmt::format("0x{:08X} must be word-aligned and in the segment of the first AND", a));
        // Strictly rising addresses also keep the two distance subtractions after this loop from
        // wrapping.
        if (i > 0 && a <= walk[i - 1])
            sxy_fail(path, fmt::format("0x{:08X} must follow 0x{:08X}", a, walk[i - 1]));
        if (!used.insert(a & 0x1FFFFFFC).second)
            sxy_fail(path, fmt::format("address 0x{:08X} is already used by another sxy site", a));
    }
    // Instructions are 4 bytes, so a distance of 60 from the first to the last AND spans 16 of
    // them, counting both ends.
    if (site.fold_addresses[n - 1] - first > 60)
        sxy_fail(path, "the AND fold spans more than 16 instructions");
    if (site.consumer_address - site.fold_addresses[n - 1] > 16)
        sxy_fail(path, "consumer_address must be within 4 instructions of the last AND");
    // The destination of the first AND becomes the fold register; every later AND and the branch
    // are checked against it.
    const u32 f = rd_of(site.fold_expected[0]);
    if (f == 0)
        sxy_fail(path, "the AND fold must not write $zero");
    for (size_t i = 0; i < n; ++i) {
        const u32 w = site.fold_expected[i], v = site.vertex_regs[i];
        // Fixes opcode, shift field and function code to AND and leaves the registers free. A
        // valid triangle with vertices 8, 9 and 10, mask 11 and fold register 2 is 0x010B1024,
        // 0x00491024, 0x004A1024.
        if ((w & 0xFC0007FF) != 0x24 || rd_of(w) != f)
            sxy_fail(path,
                     fmt::format(
                         "fold_expected 0x{:08X} must be `and r, ...` with the same destination as the first AND", w));
        // The first AND writes the fold register, so a vertex kept there would be overwritten by
        // the fold itself.
        if (v == f)
            sxy_fail(path, fmt::format("vertex register {} is the fold register", f));
        // AND is commutative, so the vertex may be in either source field and `other` takes the
        // remaining one. It is always set past this point because sxy_fail does not return.
        u32 other;
        if (rs_of(w) == v)
            other = rt_of(w);
        else if (rt_of(w) == v)
            other = rs_of(w);
        else
            sxy_fail(path, fmt::format("fold_expected 0x{:08X} does not read vertex register {}", w, v));
        // The first AND brings in the mask, so its other source must be neither $zero, the fold
        // register nor a vertex. Each later AND must read the fold register instead. The final
        // value is mask & v0 & v1 and so on, nonzero only if some masked bit is set in every
        // vertex.
        if (i == 0) {
            const bool is_vertex =
                std::find(site.vertex_regs.begin(), site.vertex_regs.end(), other) != site.vertex_regs.end();
            if (other == 0 || other == f || is_vertex)
                sxy_fail(path,
                         fmt::format("first AND 0x{:08X} must combine vertex register {} with a separate mask register",
                                     w, v));
        } else if (other != f) {
            sxy_fail(path,
                     fmt::format("fold_expected 0x{:08X} must combine vertex register {} with the fold register {}", w,
                                 v, f));
        }
    }
    const u32 c = site.consumer_expected;
    // Opcodes 0x04 and 0x05 are BEQ and BNE. $zero may stand on either side, since both compare
    // for equality and the order makes no difference.
    if ((op_of(c) != 0x04 && op_of(c) != 0x05) ||
        !((rs_of(c) == f && rt_of(c) == 0) || (rs_of(c) == 0 && rt_of(c) == f)))
        sxy_fail(path,
                 fmt::format("consumer_expected 0x{:08X} must be beq/bne of the fold register {} against $zero", c, f));
    return site;
}

namespace {

void read_sxy(const toml::value& cull, const std::string& path, GameConfig& cfg)
{
    if (!cull.contains("sxy"))
        return;
    // Lives across the whole loop, so an address used by one entry, whether as AND or as branch,
    // is refused in a later one.
    std::set<u32> used;
    for (const toml::value& entry : toml::find(cull, "sxy").as_array()) {
        cfg.sxy.push_back(parse_sxy_cull_site(entry, path, used));
        // Tested after the push: 64 sites are accepted and the 65th fails.
        if (cfg.sxy.size() > 64)
            config_fail(fmt::format("{}: [[widescreen.cull.sxy]] supports at most 64 sites", path));
    }
}

// ---- [widescreen.cull.aspect_cone] ----

void read_aspect_cone(const toml::value& cone, const std::string& path, GameConfig& cfg)
{
    const std::string where = fmt::format("{}: [widescreen.cull.aspect_cone]", path);
    cfg.forward_addr = hex_at(cone, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
    const i32 type_offset = int32_at(cone, "object_type_offset");
    // The order is object, X, Z, Y, with Y last. It must match both the assignments further down
    // and the indexes used as site fallbacks, or the coordinates get swapped.
    const i32 regs[4] = {int32_at(cone, "object_reg"), int32_at(cone, "x_reg"), int32_at(cone, "z_reg"),
                         int32_at(cone, "y_reg")};
    i32 hysteresis = 0, reserve = 0;
    // Optional: an absent or non-integer value leaves the zero set above, which the range check
    // accepts.
    lenient_int(cone, "hysteresis_pixels", hysteresis);
    lenient_int(cone, "queue_reserve", reserve);
    if (static_cast<u32>(type_offset) > 65535)
        config_fail(where + " object_type_offset must be in [0, 65535]");
    for (i32 r : regs)
        if (static_cast<u32>(r) > 31)
            config_fail(where + " register indices must be in [0, 31]");
    if (static_cast<u32>(hysteresis) > 256 || static_cast<u32>(reserve) > 256)
        config_fail(where + " hysteresis_pixels and queue_reserve must be in [0, 256]");
    if (cfg.forward_addr & 1)
        config_fail(where + " forward_addr must be halfword-aligned");
    // The casts to unsigned come after the range checks, so none of these can be a wrapped
    // negative.
    cfg.object_type_offset = static_cast<u32>(type_offset);
    cfg.object_reg = static_cast<u32>(regs[0]);
    cfg.x_reg = static_cast<u32>(regs[1]);
    cfg.z_reg = static_cast<u32>(regs[2]);
    cfg.y_reg = static_cast<u32>(regs[3]);
    cfg.hysteresis_pixels = static_cast<u32>(hysteresis);
    cfg.queue_reserve = static_cast<u32>(reserve);
    if (cone.contains("forward_offsets")) {
        read_cone_int_triple(cone, path, "forward_offsets", cfg.forward_offsets);
        // Sorts a copy, because the order in the config assigns the offsets to X, Z and Y and must
        // survive. [0, 4, 2] passes, while [0, 2, 2] fails since sorted[2] is 2.
        u32 sorted[3] = {cfg.forward_offsets[0], cfg.forward_offsets[1], cfg.forward_offsets[2]};
        std::sort(sorted, sorted + 3);
        if (sorted[0] != 0 || sorted[1] != 2 || sorted[2] != 4)
            config_fail(where +
                        " forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)");
    }
    read_cone_address_triple(cone, path, "queue_count_addrs", cfg.queue_count_addrs);
    read_cone_int_triple(cone, path, "queue_capacities", cfg.queue_capacities);
    read_cone_address_triple(cone, path, "queue_type_masks", cfg.queue_type_masks);
    for (int q = 0; q < 3; ++q) {
        if (cfg.queue_count_addrs[q] & 1)
            config_fail(where + " queue_count_addrs values must be halfword-aligned");
        if (cfg.queue_capacities[q] < 1 || cfg.queue_capacities[q] > 32767)
            config_fail(where + " queue_capacities values must be in [1, 32767]");
        // With a reserve of 8 a capacity of 8 fails and 9 passes, so at least one slot is left
        // beyond the reserve. The capacity has already been checked to be at least 1.
        if (cfg.queue_reserve >= cfg.queue_capacities[q])
            config_fail(where + " queue_reserve must be smaller than every queue capacity");
        const u32* m = cfg.queue_type_masks;
        // Masks are compared pair by pair: 0 with 1 when q is 1, then 2 with both others when q is
        // 2. Masks 0x1, 0x2 and 0x3 fail at the last step, because 0x3 shares a bit with each.
        if ((q == 1 && (m[0] & m[1])) || (q == 2 && ((m[2] & m[0]) || (m[2] & m[1]))))
            config_fail(where + " queue_type_masks must not overlap");
    }
    if (!cone.contains("sites"))
        config_fail(where + " requires at least one [[...sites]] entry");
    std::set<u32> seen;
    for (const toml::value& entry : toml::find(cone, "sites").as_array()) {
        WidescreenAspectConeSite site;
        site.address = hex_at(entry, "address", "widescreen.cull.aspect_cone.sites.address");
        site.expected = hex_at(entry, "expected", "widescreen.cull.aspect_cone.sites.expected");
        const u32 w = site.expected;
        // Only the signed comparisons are accepted, unlike in read_keep. SLT is opcode 0 with
        // function 0x2A and an empty shift field.
        const bool slti = op_of(w) == 0x0A, slt = op_of(w) == 0 && (w & 0x3F) == 0x2A && ((w >> 6) & 31) == 0;
        if (!slti && !slt)
            config_fail(
                fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT", path));
        // An SLTI carries its threshold in the instruction: 0x28420200 gives 512. SLT has none, so
        // -1 makes the range check fail unless the entry supplies cosine_threshold, which also
        // overrides the SLTI value. A negative immediate is read as a number above 32767 and fails
        // too.
        site.cosine_threshold = slti ? static_cast<i32>(w & 0xFFFF) : -1;
        lenient_int(entry, "cosine_threshold", site.cosine_threshold);
        if (site.cosine_threshold < 1 || site.cosine_threshold > 1023)
            config_fail(fmt::format(
                "{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)",
                path));
        // A site may override single registers; the others come from the cone-wide set, already
        // checked to lie in 0 to 31.
        site.object_reg = read_cone_register(entry, path, "object_reg", regs[0]);
        site.x_reg = read_cone_register(entry, path, "x_reg", regs[1]);
        site.z_reg = read_cone_register(entry, path, "z_reg", regs[2]);
        site.y_reg = read_cone_register(entry, path, "y_reg", regs[3]);
        // A queue_guard of another type is ignored and the site keeps its initial value.
        if (entry.contains("queue_guard") && toml::find(entry, "queue_guard").is_boolean())
            site.queue_guard = toml::find<bool>(entry, "queue_guard");
        if (site.address % 4 != 0)
            config_fail(fmt::format("{}: aspect-cone address 0x{:08X} is not instruction-aligned", path, site.address));
        if (!seen.insert(physical(site.address)).second)
            config_fail(fmt::format("{}: duplicate aspect-cone address 0x{:08X}", path, site.address));
        cfg.aspect_cone_sites.push_back(site);
    }
}

// Reads the plain address lists first, then the record tables, then the single settings. Only the
// record tables have their instruction words examined in this file.
void read_cull(const toml::value& cull, const std::string& path, GameConfig& cfg)
{
    // Runs parallel to `keys` below: entry i of one belongs to entry i of the other. A new list
    // must be added at the same position in both, because the loop takes its length from `keys`
    // alone and would store addresses under the wrong kind, or read past the end, if they
    // differed.
    std::vector<u32>* lists[] = {
        &cfg.bias_sites,        &cfg.bias_lower_sites, &cfg.range_sites,
        &cfg.a1_sites,          &cfg.screen_x_sites,   &cfg.slti_sites,
        &cfg.slti_lower_sites,  &cfg.bltz_sites,       &cfg.negsub_sites,
        &cfg.vxrange_sites,     &cfg.depth_sites,      &cfg.plane_nx_sites,
        &cfg.xclip_load_sites,  &cfg.nclip_keep_sites, &cfg.nclip_exact_sites,
        &cfg.branch_keep_sites, &cfg.bgez_sites,       &cfg.clip_edge_x_load_sites,
    };
    const char* const keys[] = {
        "bias_sites",        "bias_lower_sites", "range_sites",
        "a1_sites",          "screen_x_sites",   "slti_sites",
        "slti_lower_sites",  "bltz_sites",       "negsub_sites",
        "vxrange_sites",     "depth_sites",      "plane_nx_sites",
        "xclip_load_sites",  "nclip_keep_sites", "nclip_exact_sites",
        "branch_keep_sites", "bgez_sites",       "clip_edge_x_load_sites",
    };
    for (size_t i = 0; i < std::size(keys); ++i)
        read_cull_site_list(cull, keys[i], *lists[i]);
    if (cull.contains("clip_edge_width")) {
        const toml::integer width = toml::find<toml::integer>(cull, "clip_edge_width");
        if (width < 1 || width > 1024)
            config_fail(fmt::format("{}: [widescreen.cull] clip_edge_width must be 1..1024", path));
        cfg.clip_edge_width = static_cast<u32>(width);
    }
    read_masked_reject(cull, cfg);
    read_packed_x(cull, cfg);
    read_keep(cull, path, cfg);
    read_sxy(cull, path, cfg);
    read_scale(cull, path, cfg);
    read_angle(cull, path, cfg);
    if (const toml::value* cone = toml_table(cull, "aspect_cone"))
        read_aspect_cone(*cone, path, cfg);
    if (cull.contains("guard_pixels")) {
        const i32 v = int32_at(cull, "guard_pixels");
        // A negative number turns into a large unsigned one, so this single comparison enforces
        // both ends of 0 to 256.
        if (static_cast<u32>(v) > 256)
            config_fail(fmt::format("{}: [widescreen.cull] guard_pixels must be in [0, 256]", path));
        cfg.guard_pixels = static_cast<u32>(v);
    }
    if (cull.contains("activation_guard_pixels")) {
        const i32 v = int32_at(cull, "activation_guard_pixels");
        if (static_cast<u32>(v) > 256)
            config_fail(fmt::format("{}: [widescreen.cull] activation_guard_pixels must be in [0, 256]", path));
        cfg.activation_guard_pixels = static_cast<u32>(v);
    }
    if (cull.contains("screen_w_imms")) {
        // Cleared so that the configured list replaces what the config already held instead of
        // adding to it; when the key is absent the present contents stay.
        cfg.screen_w_imms.clear();
        read_cull_site_list(cull, "screen_w_imms", cfg.screen_w_imms);
    }
    if (cull.contains("screen_h_imms")) {
        cfg.screen_h_imms.clear();
        read_cull_site_list(cull, "screen_h_imms", cfg.screen_h_imms);
    }
    toml_read(cull, "auto_screen_x", cfg.auto_screen_x);
    toml_read(cull, "auto_backdrop", cfg.auto_backdrop);
}

// Absent code sites and init_func are set to 0, whereas absent base addresses and counts keep the
// value already in cfg.
void read_bg2d(const toml::value& bg, GameConfig& cfg)
{
    cfg.count_site = read_bg2d_address(bg, "count_site", 0);
    cfg.startcol_site = read_bg2d_address(bg, "startcol_site", 0);
    cfg.startx_site = read_bg2d_address(bg, "startx_site", 0);
    cfg.stream_left_site = read_bg2d_address(bg, "stream_left_site", 0);
    cfg.stream_right_site = read_bg2d_address(bg, "stream_right_site", 0);
    cfg.bufbase_site = read_bg2d_address(bg, "bufbase_site", 0);
    cfg.cap_site = read_bg2d_address(bg, "cap_site", 0);
    cfg.layer_base = read_bg2d_address(bg, "layer_base", cfg.layer_base);
    cfg.ring_base = read_bg2d_address(bg, "ring_base", cfg.ring_base);
    cfg.map_size_addr = read_bg2d_address(bg, "map_size_addr", cfg.map_size_addr);
    cfg.layer_stride_addr = read_bg2d_address(bg, "layer_stride_addr", cfg.layer_stride_addr);
    cfg.ring_cols = read_bg2d_count(bg, "ring_cols", cfg.ring_cols);
    cfg.layer_count = read_bg2d_count(bg, "layer_count", cfg.layer_count);
    cfg.layer_struct_stride = read_bg2d_count(bg, "layer_struct_stride", cfg.layer_struct_stride);
    cfg.packet_cap = read_bg2d_count(bg, "packet_cap", cfg.packet_cap);
    // A power of two has a single set bit, so ANDing it with itself minus one gives 0: 64 & 63 is
    // 0 and passes, 48 & 47 is 32 and fails. The check also covers a value kept from cfg.
    if (cfg.ring_cols & (cfg.ring_cols - 1))
        config_fail("widescreen.bg2d.ring_cols must be a power of two");
    cfg.init_func = read_bg2d_address(bg, "init_func", 0);
}

}  // namespace

// Entry point for the table; without [widescreen] the config is left unchanged. The keys directly
// under it are read first, then each sub-table that is present, so a missing cull, bg2d, backdrop
// or dome table just skips its reader.
void game_read_widescreen(const toml::value& root, GameConfig& cfg)
{
    const toml::value* ws = toml_table(root, "widescreen");
    if (!ws)
        return;
    // cfg.config_path has to be set before this call, as it supplies the file name used in the
    // error messages.
    const std::string path = cfg.config_path.string();
    read_widescreen_keys(*ws, path, cfg);
    if (const toml::value* cull = toml_table(*ws, "cull"))
        read_cull(*cull, path, cfg);
    if (const toml::value* bg = toml_table(*ws, "bg2d"))
        read_bg2d(*bg, cfg);
    if (const toml::value* backdrop = toml_table(*ws, "backdrop")) {
        toml_read_hex_list(*backdrop, "x_sites", "widescreen.backdrop.x_sites", cfg.backdrop_x_sites);
        toml_read_hex_list(*backdrop, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs",
                           cfg.backdrop_unsquash_funcs);
    }
    if (const toml::value* dome = toml_table(*ws, "dome"))
        toml_read_hex_list(*dome, "call_sites", "widescreen.dome.call_sites", cfg.dome_call_sites);
}

}  // namespace KivrelV4
